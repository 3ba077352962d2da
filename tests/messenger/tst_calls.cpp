// Audio and video calls between two logged-in messengers through our
// messenger server, with generated (silent or tone) sound and a generated
// camera: invitation, answer, voice and pictures both ways, the texts on
// both chat pages, decline, cancel, end (of either kind, with the records
// they send), the link check, machines without
// devices, and the call controls shown in the chat window.
#include "appfiles.h"
#include "messenger/engine/callengine.h"
#include "callpanel.h"
#include "chatactions.h"
#include "chatwindow.h"
#include "messagebox.h"
#include "messengerclients.h"
#include "messengerfixture.h"
#include "messengerpeer.h"
#include "messenger/engine/messengerstore.h"
#include "messenger/engine/session.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QTest>

namespace {

struct Devices {
    bool mic = true, speaker = true, camera = false;
};

// A client's chat windows, opened and shown for an invitation, and its
// set-up wizard, which takes the default devices unless it is left unfinished.
struct ClientWindows : CallWindows {
    TChatEngine *chat = nullptr;
    bool setupAsked = false, setupFinished = true;
    CallView *callWindow(const ParticipantBlock &block) override
    {
        TChatingForm *w = TChatingForm::FindChatWindow(block, true, *chat);
        if (w)
            w->show();
        return w;
    }
    bool runCallSetup() override
    {
        setupAsked = true;
        if (setupFinished)
            TCallEngine::ChooseDefaultDevices();
        return setupFinished;
    }
};

struct Client : SessionClient {
    std::unique_ptr<TChatEngine> chat;
    std::unique_ptr<TCallEngine> calls;
    ClientWindows windows;
    QList<QPointer<MemoryAudioOutput>> speakers;
    Devices devices;
    Client(quint16 port, const QString &user, const QString &password, Devices d)
        : SessionClient(port, user, password), devices(d)
    {
        session->hasAudioDevice = d.mic || d.speaker;
        session->hasVideoDevice = d.camera;
        chat = std::make_unique<TChatEngine>(*session);
        calls = std::make_unique<TCallEngine>(*chat);
        calls->pieceGapMs = 5;
        windows.chat = chat.get();
        calls->windows = &windows;
        calls->makeAudioInput = [this](int index) -> std::unique_ptr<AudioInput> {
            if (!devices.mic)
                return CreateAudioInput(index + 1000); // none on this machine: open fails
            return std::make_unique<GeneratedAudioInput>(0.0);
        };
        calls->makeAudioOutput = [this](int index) -> std::unique_ptr<AudioOutput> {
            if (!devices.speaker)
                return CreateAudioOutput(index + 1000);
            auto out = std::make_unique<MemoryAudioOutput>();
            speakers.append(out.get());
            return out;
        };
        calls->makeVideoInput = [](int) -> std::unique_ptr<VideoInput> { return std::make_unique<GeneratedVideoInput>(); };
    }
    ~Client()
    {
        for (TChatingForm *w : QList<TChatingForm *>(TChatingForm::openWindows()))
            delete w;
        calls.reset();
    }
    TChatingForm *window(qint32 other)
    {
        TChatingForm *w = TChatingForm::FindChatWindow(ParticipantBlock::of({session->ownId(), other}), true, *chat);
        w->show();
        return w;
    }
    QString page(qint32 other) { return window(other)->MsgContent->toPlainText(); }
    TCallPanel *panel(qint32 other) { return window(other)->findChild<TCallPanel *>(QStringLiteral("CallPanel")); }
};

// Chat windows are kept per program; two clients in one test process share
// the list, so each side's window is found by its own block (own id first).
} // namespace

class TestCalls : public QObject, protected MessengerPeerFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(startMessengerPeer());
    }

    void init() { MsgBox::clearRecorded(); }

    // Invitation, acceptance, voice both ways, end by the inviter.
    void audioCall()
    {
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"), {});
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"), {});
        QVERIFY(a.login());
        QVERIFY(b.login());
        b.session->ReportAudioCalls = true;
        QTRY_VERIFY(a.roster.FindContactById(1002) && a.roster.FindContactById(1002)->hasAudio);
        TChatingForm *wa = a.window(1002);
        a.calls->StartAudioCallFor(wa);
        QCOMPARE(a.calls->AudioCallList().size(), 1);
        QVERIFY(a.page(1002).contains(QStringLiteral("您已邀请 张伟 开始音频对话，请等待回应或 取消 该邀请。")));
        QTRY_COMPARE(b.calls->AudioCallList().size(), 1);
        TAudioHandShake *bc = b.calls->AudioCallList().first();
        QVERIFY(bc->Incoming);
        QVERIFY(b.page(1001).contains(QStringLiteral("演示用户 邀请您开始音频对话，您可以选择 接受 或 拒绝 该邀请。")));
        QVERIFY(b.window(1001)->UnreadCount >= 1);

        // B accepts by the page's link.
        QVERIFY(b.calls->HandleLink(b.window(1001), QStringLiteral("AHAccept_") + bc->CallId));
        QVERIFY(bc->InCall);
        QVERIFY(b.page(1001).contains(QStringLiteral("正在与 演示用户 进行音频对话... 结束 。")));
        QTRY_VERIFY(a.calls->AudioCallList().first()->InCall);
        QVERIFY(a.page(1002).contains(QStringLiteral("张伟 接受了您的音频对话邀请。")));
        QCOMPARE(a.calls->ActiveAudioPeer, 1002);
        QCOMPARE(b.calls->ActiveAudioPeer, 1001);
        // Silence is voice too: packets flow both ways and reach the speakers.
        QTRY_VERIFY(a.calls->voicePlayed > 5 && b.calls->voicePlayed > 5);
        QVERIFY(a.speakers.last() && a.speakers.last()->playedBytes > 0);
        // The call's own links prove a direct path, and voice then takes it.
        TMySocket *la = a.calls->AudioCallList().first()->Link.get();
        TMySocket *lb = bc->Link.get();
        QTRY_VERIFY(!la->Relayed && !lb->Relayed);
        const int direct = lb->dataReceived;
        QTRY_VERIFY(lb->dataReceived > direct + 3);
        QCOMPARE(a.calls->voiceDropped, 0);
        // The audio controls are up in both windows.
        for (TCallPanel *p : {a.panel(1002), b.panel(1001)}) {
            QVERIFY(p && p->isVisible());
            for (QWidget *c : std::initializer_list<QWidget *>{p->ImgSpeaker, p->ImgMic, p->TrackBarSpeaker, p->TrackBarMic, p->LblQuitAudio})
                QVERIFY2(c->isVisible(), qPrintable(c->objectName()));
            QVERIFY(!p->PanelRemoteVideo->isVisible());
        }
        // A second call in the same window is refused.
        a.calls->StartAudioCallFor(wa);
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("当前对话窗口已经打开了音频对话功能！"));

        // A ends it with the window's end label.
        a.panel(1002)->LblQuitAudio->linkActivated(QStringLiteral("#"));
        QVERIFY(a.calls->AudioCallList().isEmpty());
        QCOMPARE(a.calls->ActiveAudioPeer, 0);
        QVERIFY(!a.calls->microphone());
        QVERIFY(a.page(1002).contains(QStringLiteral("结束 。（已结束）")));
        QCOMPARE(a.page(1002).count(QStringLiteral("音频对话")), 2); // the rewritten block and the accept line
        QVERIFY(!a.page(1002).contains(QStringLiteral("结束了音频对话")));
        QTRY_VERIFY(b.calls->AudioCallList().isEmpty());
        QVERIFY(b.page(1001).contains(QStringLiteral("演示用户 结束了音频对话。")));
        QVERIFY(b.page(1001).contains(QStringLiteral("（已结束）")));
        QVERIFY(!b.panel(1001)->PanelAudio->isVisible());
        // The side that did not end it reports the call.
        QTRY_VERIFY(histories('2') == 1);
    }

    // Datagrams blocked: the links' public endpoints never come. A call of
    // either kind is listed and shown at once, its invitation goes out once
    // the wait for the endpoints is over, while the program goes on; the
    // answer does not wait a second time, and voice takes the relay. Once
    // the server has left a registration unanswered for a whole wait, the
    // next call's invitation and answer wait no more.
    void callWithoutDatagrams()
    {
        m_peer.call([](MessengerPeer &p) { p.dropUdp = true; });
        const auto restore = qScopeGuard([this] { m_peer.call([](MessengerPeer &p) { p.dropUdp = false; }); });
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"), Devices{true, true, true});
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"), Devices{true, true, false});
        QVERIFY(a.login());
        QVERIFY(b.login());
        a.calls->publicWaitMs = b.calls->publicWaitMs = 400;
        QTRY_VERIFY(b.roster.FindContactById(1001) && b.roster.FindContactById(1001)->hasVideo);
        QTRY_VERIFY(a.roster.FindContactById(1002) && a.roster.FindContactById(1002)->hasAudio);
        for (bool video : {false, true}) {
            const quint8 inviteCode = video ? CallCode::VideoInvite : CallCode::AudioInvite;
            const quint8 answerCode = video ? CallCode::VideoAnswer : CallCode::AudioAnswer;
            const int invites = relayed(inviteCode);
            if (video) // a wait that would outlast the test's own
                a.calls->publicWaitMs = b.calls->publicWaitMs = 2 * WaitLimitMs;
            TChatingForm *wa = a.window(1002);
            // Nothing waits inside: an event due now runs only after the return.
            bool ranInside = false;
            QTimer::singleShot(0, [&ranInside] { ranInside = true; });
            if (video)
                a.calls->StartVideoCallFor(wa);
            else
                a.calls->StartAudioCallFor(wa);
            QVERIFY(!ranInside);
            TCallHandShake *ac = a.calls->CallOfWindow(video, wa);
            QVERIFY(ac);
            for (TMySocket *link : ac->links())
                QVERIFY(!link->Public.known());
            QVERIFY(a.page(1002).contains(QStringLiteral("您已邀请 张伟 开始%1对话").arg(video ? QStringLiteral("视频") : QStringLiteral("音频"))));
            if (!video)
                QCOMPARE(relayed(inviteCode), invites);
            // A second start meanwhile finds the call.
            const qsizetype boxes = MsgBox::recorded().size();
            if (video)
                a.calls->StartVideoCallFor(wa);
            else
                a.calls->StartAudioCallFor(wa);
            QCOMPARE(MsgBox::recorded().size(), boxes + 1);
            QTRY_COMPARE(relayed(inviteCode), invites + 1);
            TCallHandShake *bc = nullptr;
            QTRY_VERIFY((bc = b.calls->CallOfWindow(video, b.window(1001))));
            // The answer waits for B's links in turn, without holding B up.
            // Here the user answers the voice call late, once B's
            // registration has gone unanswered for longer than its links
            // would wait: that counts as a wait in vain as well, so the video
            // call's answer does not wait again.
            if (!video)
                QTRY_COMPARE(b.calls->registerWatch()->remaining(b.calls->publicWaitMs), 0);
            const int answers = relayed(answerCode);
            ranInside = false;
            QTimer::singleShot(0, [&ranInside] { ranInside = true; });
            QVERIFY(b.calls->HandleLink(b.window(1001), (video ? QStringLiteral("VHAccept_") : QStringLiteral("AHAccept_")) + bc->CallId));
            QVERIFY(!ranInside);
            QVERIFY(bc->InCall);
            QTRY_COMPARE(relayed(answerCode), answers + 1);
            QTRY_VERIFY(ac->InCall);
            QTRY_VERIFY(a.calls->voicePlayed > 3 && b.calls->voicePlayed > 3);
            b.calls->HandleLink(b.window(1001), (video ? QStringLiteral("VHStop_") : QStringLiteral("AHStop_")) + bc->CallId);
            QTRY_VERIFY(!a.calls->CallOfWindow(video, wa));
            a.calls->voicePlayed = b.calls->voicePlayed = 0;
        }
    }

    void declineAndCancel()
    {
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"), {});
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"), {});
        QVERIFY(a.login());
        QVERIFY(b.login());
        QTRY_VERIFY(a.roster.FindContactById(1002) && a.roster.FindContactById(1002)->hasAudio);
        a.calls->StartAudioCallFor(a.window(1002));
        QTRY_COMPARE(b.calls->AudioCallList().size(), 1);
        b.calls->HandleLink(b.window(1001), QStringLiteral("AHdecline_") + b.calls->AudioCallList().first()->CallId);
        QVERIFY(b.calls->AudioCallList().isEmpty());
        QVERIFY(b.page(1001).contains(QStringLiteral("该邀请。（已拒绝）")));
        // The block was rewritten, not repeated.
        QCOMPARE(b.page(1001).count(QStringLiteral("邀请您开始音频对话")), 1);
        QTRY_VERIFY(a.calls->AudioCallList().isEmpty());
        QVERIFY(a.page(1002).contains(QStringLiteral("该邀请。（已被拒绝）")));
        QVERIFY(a.page(1002).contains(QStringLiteral("张伟 拒绝了您的音频对话邀请。")));

        // Cancelled by the inviter: both sides mark it, no chat line.
        a.calls->StartAudioCallFor(a.window(1002));
        QTRY_COMPARE(b.calls->AudioCallList().size(), 1);
        a.calls->HandleLink(a.window(1002), QStringLiteral("AHCancel_") + a.calls->AudioCallList().first()->CallId);
        QTRY_VERIFY(b.calls->AudioCallList().isEmpty());
        QCOMPARE(b.page(1001).count(QStringLiteral("（已取消）")), 1);
        QCOMPARE(a.page(1002).count(QStringLiteral("（已取消）")), 1);

        // A voice packet from a user without a call is dropped.
        const int dropped = b.calls->voiceDropped;
        b.calls->HandleRecord(18, AudioPacketRecord{1001, 1001, QByteArray(130, '\0')}.encode());
        QCOMPARE(b.calls->voiceDropped, dropped + 1);

        // The set-up wizard not completed: no invitation goes out.
        MessengerStore::setPath(m_dir.filePath(QStringLiteral("store2.ini")));
        a.windows.setupFinished = false;
        a.calls->StartAudioCallFor(a.window(1002));
        QVERIFY(a.windows.setupAsked);
        QVERIFY(a.calls->AudioCallList().isEmpty());
        MessengerStore::setPath(m_dir.filePath(QStringLiteral("store.ini")));

        // Closing the window of an invitation asks first; Cancel keeps both,
        // OK cancels the invitation at the other side.
        a.windows.setupFinished = true;
        ChatActions().callCount = [&a](const TChatingForm *w) { return a.calls->CallCountOfWindow(w); };
        auto unhook = qScopeGuard([] { ChatActions().callCount = nullptr; });
        TChatingForm *wa = a.window(1002);
        a.calls->StartAudioCallFor(wa);
        QTRY_COMPARE(b.calls->AudioCallList().size(), 1);
        MsgBox::clearRecorded();
        MsgBox::scriptAnswers({MsgBox::IdCancel});
        QTest::mouseClick(wa->ImgClose, Qt::LeftButton);
        QCOMPARE(MsgBox::recorded().size(), 1);
        QCOMPARE(MsgBox::recorded().constLast().text, QStringLiteral("有 1 个任务在本窗口还未结束，确定要关闭吗！"));
        QCOMPARE(MsgBox::recorded().constLast().buttons, MsgBox::OkCancel);
        QVERIFY(wa->isVisible());
        QCOMPARE(a.calls->AudioCallList().size(), 1);
        QPointer<TChatingForm> closing(wa);
        MsgBox::scriptAnswers({MsgBox::IdOk});
        QTest::mouseClick(wa->ImgClose, Qt::LeftButton);
        QTRY_VERIFY(!closing);
        QVERIFY(a.calls->AudioCallList().isEmpty());
        QTRY_VERIFY(b.calls->AudioCallList().isEmpty());
    }

    void endsOfEitherKind_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("code"); // the record that says so to the other side
        QTest::addColumn<QStringList>("inviterPage");
        QTest::addColumn<QStringList>("inviteePage");
        for (bool video : {false, true}) {
            const QString kind = video ? QStringLiteral("视频") : QStringLiteral("音频");
            const char *name = video ? "video" : "audio";
            QTest::addRow("%s declined", name)
                << video << QStringLiteral("decline") << int(video ? CallCode::VideoAnswer : CallCode::AudioAnswer)
                << QStringList{QStringLiteral("该邀请。（已被拒绝）"), QStringLiteral("张伟 拒绝了您的%1对话邀请。").arg(kind)}
                << QStringList{QStringLiteral("该邀请。（已拒绝）")};
            QTest::addRow("%s cancelled", name)
                << video << QStringLiteral("cancel") << int(video ? CallCode::VideoCancel : CallCode::AudioCancel)
                << QStringList{QStringLiteral("该邀请。（已取消）")} << QStringList{QStringLiteral("该邀请。（已取消）")};
            QTest::addRow("%s ended by the invitee", name)
                << video << QStringLiteral("end") << int(video ? CallCode::VideoEnd : CallCode::AudioEnd)
                << QStringList{QStringLiteral("结束 。（已结束）"), QStringLiteral("张伟 结束了%1对话。").arg(kind)}
                << QStringList{QStringLiteral("结束 。（已结束）")};
        }
    }

    // Declined, cancelled and ended calls of both kinds, by the page's links:
    // the record of their kind goes out once, both pages mark the call, the
    // side that did not end a call reports it, and no call is left.
    void endsOfEitherKind()
    {
        QFETCH(bool, video);
        QFETCH(QString, way);
        QFETCH(int, code);
        QFETCH(QStringList, inviterPage);
        QFETCH(QStringList, inviteePage);
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"), {});
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"), {});
        QVERIFY(a.login());
        QVERIFY(b.login());
        a.session->ReportAudioCalls = a.session->ReportVideoCalls = true;
        const QString prefix = video ? QStringLiteral("VH") : QStringLiteral("AH");
        auto list = [video](Client &c) {
            return video ? QList<TCallHandShake *>(c.calls->VideoCallList().cbegin(), c.calls->VideoCallList().cend())
                         : QList<TCallHandShake *>(c.calls->AudioCallList().cbegin(), c.calls->AudioCallList().cend());
        };
        if (video)
            a.calls->StartVideoCall(a.window(1002), 1002, QStringLiteral("张伟"), false);
        else
            a.calls->StartAudioCall(a.window(1002), 1002, QStringLiteral("张伟"), false);
        QCOMPARE(list(a).size(), 1);
        QTRY_COMPARE(list(b).size(), 1);
        const QString inviterId = list(a).first()->CallId, inviteeId = list(b).first()->CallId;
        QVERIFY(inviterId.startsWith(video ? QLatin1Char('V') : QLatin1Char('A')));
        const int sentBefore = relayed(code);
        const char history = video ? '3' : '2';
        const int historiesBefore = histories(history);
        if (way == QStringLiteral("decline")) {
            QVERIFY(b.calls->HandleLink(b.window(1001), prefix + QStringLiteral("decline_") + inviteeId));
        } else if (way == QStringLiteral("cancel")) {
            QVERIFY(a.calls->HandleLink(a.window(1002), prefix + QStringLiteral("Cancel_") + inviterId));
        } else {
            QVERIFY(b.calls->HandleLink(b.window(1001), prefix + QStringLiteral("Accept_") + inviteeId));
            QTRY_VERIFY(list(a).first()->InCall);
            QVERIFY(b.calls->HandleLink(b.window(1001), prefix + QStringLiteral("Stop_") + inviteeId));
        }
        QTRY_VERIFY(list(a).isEmpty() && list(b).isEmpty());
        QTRY_COMPARE(relayed(code), sentBefore + 1);
        for (const QString &text : std::as_const(inviterPage))
            QVERIFY2(a.page(1002).count(text) == 1, qPrintable(text));
        for (const QString &text : std::as_const(inviteePage))
            QVERIFY2(b.page(1001).count(text) == 1, qPrintable(text));
        // Nothing of the other kind was said.
        const QString other = video ? QStringLiteral("音频对话") : QStringLiteral("视频对话");
        QVERIFY(!a.page(1002).contains(other) && !b.page(1001).contains(other));
        if (way == QStringLiteral("end"))
            QTRY_COMPARE(histories(history), historiesBefore + 1);
        else
            QCOMPARE(histories(history), historiesBefore);
        QCOMPARE(a.calls->ActiveAudioPeer, 0);
        QCOMPARE(b.calls->ActiveAudioPeer, 0);
    }

    // Only the inviter has a camera: pictures flow one way, voice both ways.
    void videoCallOneCamera()
    {
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"), Devices{true, true, true});
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"), Devices{true, true, false});
        QVERIFY(a.login());
        QVERIFY(b.login());
        b.session->ReportVideoCalls = true;
        QTRY_VERIFY(b.roster.FindContactById(1001) && b.roster.FindContactById(1001)->hasVideo);
        a.calls->StartVideoCallFor(a.window(1002));
        QTRY_COMPARE(b.calls->VideoCallList().size(), 1);
        TVideoHandShake *bc = b.calls->VideoCallList().first();
        QVERIFY(b.page(1001).contains(QStringLiteral("演示用户 邀请您开始视频对话，您可以选择 接受 或 拒绝 该邀请。")));
        b.calls->HandleLink(b.window(1001), QStringLiteral("VHAccept_") + bc->CallId);
        QTRY_VERIFY(a.calls->VideoCallList().first()->InCall);
        QVERIFY(a.page(1002).contains(QStringLiteral("张伟 接受了您的视频对话邀请。")));
        // Pictures arrive, are decoded and drawn at B; A sends, B does not.
        QTRY_VERIFY(bc->framesShown >= 3);
        // A frame counts as sent after the pause behind its last piece, so
        // B may draw the third before A has counted it.
        QVERIFY(a.calls->sender());
        QTRY_VERIFY(a.calls->sender()->framesSent >= 3);
        QVERIFY(!b.calls->sender());
        QVERIFY(b.panel(1001)->PanelRemoteVideo->isVisible());
        QVERIFY(!b.panel(1001)->ImgRemoteVideo->pixmap().isNull());
        QVERIFY(!b.panel(1001)->PanelOwnVideo->isVisible());
        QVERIFY(a.panel(1002)->PanelOwnVideo->isVisible());
        QVERIFY(!a.panel(1002)->PanelRemoteVideo->isVisible());
        // The video call carries its own voice.
        QTRY_VERIFY(a.calls->voicePlayed > 3 && b.calls->voicePlayed > 3);
        // A codec description naming another codec is refused: no decoder, a clear message.
        b.calls->HandleRecord(CallCode::VideoFormat, VideoFormatRecord{1002, 160, 120, "h264"}.encode());
        VideoCodecRecord foreign;
        foreign.receiver = 1002;
        foreign.fourcc = "h264";
        b.calls->HandleRecord(CallCode::VideoCodec, foreign.encode());
        QVERIFY(!bc->decoder);
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("您的机器未安装系统所需的MPEG4解码器!"));
        b.calls->HandleRecord(CallCode::VideoFormat, VideoFormatRecord{1002, 160, 120, "div4"}.encode());
        VideoCodecRecord own;
        own.receiver = 1002;
        own.fourcc = "div4";
        b.calls->HandleRecord(CallCode::VideoCodec, own.encode());
        QVERIFY(bc->decoder);
        // The larger video window takes the pictures while it is open.
        b.panel(1001)->BtnEnlarge->click();
        QVERIFY(TVideoForm::instance() && TVideoForm::instance()->isVisible());
        QVERIFY(TVideoForm::instance()->Picture->isVisible());
        QCOMPARE(TVideoForm::instance()->windowTitle(), QStringLiteral("视频窗口"));
        const int shown = bc->framesShown;
        QTRY_VERIFY(bc->framesShown > shown && !TVideoForm::instance()->Picture->pixmap().isNull());

        // B ends the call: A's camera and sender stop, A sees B's line.
        b.calls->HandleLink(b.window(1001), QStringLiteral("VHStop_") + bc->CallId);
        QVERIFY(!TVideoForm::instance());
        QVERIFY(b.calls->VideoCallList().isEmpty());
        QTRY_VERIFY(a.calls->VideoCallList().isEmpty());
        QVERIFY(!a.calls->camera() && !a.calls->sender());
        QVERIFY(a.page(1002).contains(QStringLiteral("张伟 结束了视频对话。")));
        QVERIFY(!b.page(1001).contains(QStringLiteral("结束了视频对话")));
        QVERIFY(!a.panel(1002)->isVisible());
    }

    // No sound device and no camera: clear messages, and a call that goes on without the medium.
    void withoutDevices()
    {
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"), Devices{false, false, false});
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"), Devices{false, false, false});
        a.session->hasAudioDevice = false;
        QVERIFY(a.login());
        QVERIFY(b.login());
        a.calls->StartAudioCallFor(a.window(1002));
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("您的机器没有安装声音设备，不能进行音频对话"));
        a.calls->StartVideoCallFor(a.window(1002));
        QCOMPARE(MsgBox::recorded().last().text,
                 QStringLiteral("您和 张伟 的机器均没有安装视频捕获设备，不能开启网络摄像机功能"));
        QVERIFY(a.calls->AudioCallList().isEmpty() && a.calls->VideoCallList().isEmpty());

        // B announces a sound device it cannot open: the call comes up, the page says so.
        a.session->hasAudioDevice = true;
        a.devices.mic = true;
        a.devices.speaker = true;
        QTRY_VERIFY(a.roster.FindContactById(1002) && a.roster.FindContactById(1002)->hasAudio == false);
        // The peer's roster entry names no sound device: refused with its message.
        a.calls->StartAudioCallFor(a.window(1002));
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("对方的机器没有安装声音设备，不能进行音频对话"));
        // An invitation reaching B all the same: B's devices fail to open, the call stays up.
        a.calls->StartAudioCall(a.window(1002), 1002, QStringLiteral("张伟"), false);
        QTRY_COMPARE(b.calls->AudioCallList().size(), 1);
        b.session->hasAudioDevice = true;
        b.calls->AcceptAudioCall(b.calls->AudioCallList().first());
        QVERIFY(b.page(1001).contains(QStringLiteral("打开音频输入设备时出错。")));
        QVERIFY(b.page(1001).contains(QStringLiteral("打开音频输出设备时出错。")));
        QVERIFY(b.calls->AudioCallList().first()->InCall);
        QTRY_VERIFY(a.calls->AudioCallList().first()->InCall);
        // A's voice reaches B, which has no speaker: dropped without harm.
        QTRY_VERIFY(b.calls->voiceDropped > 2);
        b.calls->EndCallsOfWindow(b.window(1001));
        QTRY_VERIFY(a.calls->AudioCallList().isEmpty());

        // A camera that does not open: the page says so, the call goes on.
        a.session->hasVideoDevice = true;
        a.calls->makeVideoInput = [](int index) { return CreateVideoInput(index + 1000); };
        a.calls->StartVideoCall(a.window(1002), 1002, QStringLiteral("张伟"), false);
        QTRY_COMPARE(b.calls->VideoCallList().size(), 1);
        b.calls->AcceptVideoCall(b.calls->VideoCallList().first());
        QTRY_VERIFY(a.calls->VideoCallList().first()->InCall);
        if (!AvDevices::HasVideoDevice())
            QVERIFY(a.page(1002).contains(QStringLiteral("打开视频捕获设备时出错。")));
        QVERIFY(a.calls->VideoCallList().first()->InCall);
        a.calls->EndCallsOfWindow(a.window(1002));
        QTRY_VERIFY(b.calls->VideoCallList().isEmpty());
    }

    // A silent direction makes the other side relay that link.
    void linkCheck()
    {
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"), {});
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"), {});
        QVERIFY(a.login());
        QVERIFY(b.login());
        QTRY_VERIFY(a.roster.FindContactById(1002) && a.roster.FindContactById(1002)->hasAudio);
        a.calls->TimeCheckAVError.setInterval(300);
        a.calls->StartAudioCallFor(a.window(1002));
        QTRY_COMPARE(b.calls->AudioCallList().size(), 1);
        b.calls->AcceptAudioCall(b.calls->AudioCallList().first());
        QTRY_VERIFY(a.calls->AudioCallList().first()->InCall);
        // B's microphone goes off: A hears nothing and asks B to relay.
        b.panel(1001)->ImgMic->setChecked(true);
        QVERIFY(!b.calls->microphone());
        TMySocket *link = b.calls->AudioCallList().first()->Link.get();
        QTest::qWait(350);
        link->Relayed = false;
        QTRY_VERIFY(link->Relayed);
        int checks = 0;
        m_peer.call([&](MessengerPeer &p) { checks = p.relayed.value(37); });
        QVERIFY(checks > 0);
        // Microphone on again: voice flows again.
        const int played = a.calls->voicePlayed;
        b.panel(1001)->ImgMic->setChecked(false);
        QVERIFY(b.calls->microphone());
        QTRY_VERIFY(a.calls->voicePlayed > played + 2);
        // The peer disconnecting ends the call on this side.
        b.session->ClientLogout();
        QTRY_VERIFY(a.calls->AudioCallList().isEmpty());
        QVERIFY(a.page(1002).contains(QStringLiteral("张伟 结束了音频对话。")));
    }

    // A slow network never makes the picture queue grow.
    void boundedSendQueue()
    {
        QObject context;
        int sent = 0;
        TSendVideo sender(&context, [&sent](const QByteArray &) { ++sent; }, 100);
        QVERIFY(sender.open(160, 120));
        sender.start(2, 1);
        for (int n = 0; n < 60; ++n) {
            sender.queue(GeneratedVideoInput::Picture(160, 120, n));
            QVERIFY(sender.waiting() <= TSendVideo::MaxWaiting);
        }
        QTRY_VERIFY(sent > 0);
        sender.stop();
        QVERIFY(sender.framesDropped >= 50);
        QVERIFY(sender.framesSent <= 10);
    }

private:
    int relayed(int code)
    {
        int n = 0;
        m_peer.call([&](MessengerPeer &p) { n = p.relayed.value(quint8(code)); });
        return n;
    }
    int histories(char kind)
    {
        int n = 0;
        m_peer.call([&](MessengerPeer &p) {
            for (const HistoryRecord &h : p.histories)
                n += h.kind == kind;
        });
        return n;
    }
};

QTEST_MAIN(TestCalls)
#include "tst_calls.moc"
