/*
 * Runs the messenger's audio and video calls. TCallEngine keeps the calls in two lists, turns
 * invitation, answer, cancel and end records from the session into calls, and writes each call's
 * progress into its chat window's CallView. An accepted call starts the voice: microphone, GSM
 * encoder, packets on the call's link, then decoder and speaker on the other side. An accepted
 * video call also starts the pictures: camera, TSendVideo's thread, encoded frames cut into
 * pieces, link. At most one voice and one picture stream are active at a time. A five-second timer
 * sends a LinkCheck record for each call that has heard nothing, and the peer's engine then
 * switches that link to relayed.
 */
#include "callengine.h"

#include "chathistory.h"
#include "appfiles.h"
#include "callpanel.h"
#include "chatwindow.h"
#include "messagebox.h"
#include "messengerstore.h"
#include "session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTreeWidget>

#include <chrono>

namespace {
const QString Caption = QStringLiteral("提示");
const QString Red = QStringLiteral("#990000");
const QString Blue = QStringLiteral("#000099");

QString picture(bool video, bool closed)
{
    // For example, picture(true, true) gives "Images/VideoClose.gif" and picture(false, false)
    // gives "Images/Audio.gif".
    return QStringLiteral("Images/%1%2.gif").arg(video ? QStringLiteral("Video") : QStringLiteral("Audio"),
                                                  closed ? QStringLiteral("Close") : QString());
}

// The settings key of the set-up wizard.
MessengerStore avKey()
{
    return MessengerStore(QStringLiteral("AV"));
}

int deviceIndex(const QString &name)
{
    MessengerStore av = avKey();
    // The position the wizard stored. A missing value reads as "0", and a value that is not a
    // number also converts to 0, so both give the first device.
    return av.readDefault(name, QStringLiteral("0")).toInt();
}
} // namespace

// The picture sender.

TSendVideo::TSendVideo(QObject *context, std::function<void(const QByteArray &)> send, int gapMs)
    : m_context(context), m_send(std::move(send)), m_gapMs(gapMs)
{
}

TSendVideo::~TSendVideo()
{
    // Joins the sending thread, so the thread never outlives the object whose members it uses.
    stop();
}

bool TSendVideo::open(int width, int height)
{
    return encoder.open(width, height, 15);
}

void TSendVideo::start(qint32 receiver, qint32 sender)
{
    // Any running thread is joined first, and only then is m_stop cleared, so two threads never
    // share the queue.
    stop();
    m_receiver = receiver;
    m_sender = sender;
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void TSendVideo::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        // Frames still waiting are dropped, not sent.
        m_queue.clear();
    }
    // Wakes both the wait for a frame and the pause between pieces. The join happens outside the
    // lock because the thread needs the lock to see m_stop and leave.
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TSendVideo::queue(const VideoFrame &frame)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After stop, frames are refused until the next start.
        if (m_stop)
            return;
        // With a full queue the oldest frames go first, so the sender always works towards the
        // newest picture, and each dropped frame is counted.
        while (int(m_queue.size()) >= MaxWaiting) {
            m_queue.pop_front();
            ++framesDropped;
        }
        m_queue.push_back(frame);
    }
    m_wake.notify_all();
}

int TSendVideo::waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_queue.size());
}

void TSendVideo::run()
{
    // The counter is local, so each start numbers frames from 0 again. The receiver resets its
    // rate statistics on frame 0, piece 1.
    qint32 frameCounter = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            break;
        const VideoFrame frame = std::move(m_queue.front());
        m_queue.pop_front();
        // The lock is released while encoding, so the camera's queue() calls are not held up by a
        // slow frame.
        lock.unlock();
        bool key = false;
        const QByteArray data = encoder.encode(frame, &key, VideoPieceRecord::MaxFrameBytes);
        const QList<VideoPieceRecord> pieces = CutFrame(data, key, frameCounter, m_receiver, m_sender);
        lock.lock();
        // A frame that yields no pieces does not advance frameCounter or framesSent.
        if (pieces.isEmpty())
            continue;
        for (const VideoPieceRecord &p : pieces) {
            if (m_stop)
                break;
            const QByteArray record = p.encode();
            QPointer<QObject> context = m_context;
            auto send = m_send;
            // Each record is posted to the context's thread. The QPointer copy is checked when the
            // call runs, so send is skipped once the context is gone.
            QMetaObject::invokeMethod(
                context.data(), [context, send, record] {
                    if (context)
                        send(record);
                },
                Qt::QueuedConnection);
            ++piecesSent;
            // Pauses m_gapMs between pieces while releasing the lock, so queue() can still add
            // frames. stop() cuts the pause short.
            m_wake.wait_for(lock, std::chrono::milliseconds(m_gapMs), [this] { return m_stop; });
        }
        ++frameCounter;
        ++framesSent;
    }
}

// The engine.

TCallEngine::TCallEngine(TChatEngine &c, QObject *parent) : QObject(parent), chat(c), session(c.session)
{
    // The clock is a member that can be replaced, so the whole engine's notion of time can be set
    // from outside.
    tick = SystemTick;
    // The five seconds serve both as the check period and as the silence threshold in
    // TimeCheckAVErrorTimer.
    TimeCheckAVError.setInterval(5000);
    connect(&TimeCheckAVError, &QTimer::timeout, this, &TCallEngine::TimeCheckAVErrorTimer);
    connect(&session, &TMessengerSession::otherRecord, this, &TCallEngine::HandleRecord);
    connect(&session, &TMessengerSession::presenceChanged, this, [this](qint32 id, const QString &) { onPresence(id); });
    // The own logout ends every call as closing its window would.
    connect(&session, &TMessengerSession::loggedOut, this, [this] {
        // The lists are copied because each end removes its call from the list being walked.
        for (TAudioHandShake *a : QList<TAudioHandShake *>(m_audioCalls))
            EndAudioCallOnClose(a);
        for (TVideoHandShake *v : QList<TVideoHandShake *>(m_videoCalls))
            EndVideoCallOnClose(v);
    });
}

TCallEngine::~TCallEngine()
{
    // The streams are stopped before the calls are deleted, because ActiveAudioLink and
    // ActiveVideoLink point into the calls' links.
    stopPictures();
    stopVoice();
    qDeleteAll(m_audioCalls);
    qDeleteAll(m_videoCalls);
}

qint32 TCallEngine::ownId() const
{
    return chat.ownId();
}

PeerEndpoint TCallEngine::serverEndpoint() const
{
    return chat.serverEndpoint();
}

QString TCallEngine::localAddress() const
{
    return chat.localAddress();
}

bool TCallEngine::relay(quint8 code, const QByteArray &record)
{
    return chat.relay(code, record);
}

void TCallEngine::deliver(quint8 code, const QByteArray &record)
{
    // Feeds a record in as if the session had delivered it.
    HandleRecord(code, record);
}

void TCallEngine::HandleRecord(quint8 code, const QByteArray &record)
{
    // Codes outside this set are ignored.
    switch (code) {
    case CallCode::AudioPacket: receiveAudioPacket(record); break;
    case CallCode::AudioInvite: receiveInvite(record, false); break;
    case CallCode::VideoInvite: receiveInvite(record, true); break;
    case CallCode::AudioAnswer: receiveAnswer(record, false); break;
    case CallCode::VideoAnswer: receiveAnswer(record, true); break;
    case CallCode::AudioCancel:
    case CallCode::AudioEnd:
    case CallCode::VideoCancel:
    case CallCode::VideoEnd: receiveNotice(code, record); break;
    case CallCode::VideoPiece: receiveVideoPiece(record); break;
    case CallCode::VideoFormat: receiveVideoFormat(record); break;
    case CallCode::VideoCodec: receiveVideoCodec(record); break;
    case CallCode::LinkCheck: receiveLinkCheck(record); break;
    default: break;
    }
}

QString TCallEngine::nicknameOf(qint32 id) const
{
    const EmployeeRecord *e = session.roster.FindContactById(id);
    // Falls back to the number itself for someone missing from the roster.
    return e ? e->nickname : QString::number(id);
}

CallView *TCallEngine::viewOf(const TCallHandShake *call) const
{
    // A call whose window is gone (ChatWindow null) has no view, and every drawing step then falls
    // away.
    return call && call->ChatWindow ? CallViewOf(call->ChatWindow, const_cast<TCallEngine &>(*this)) : nullptr;
}

TAudioHandShake *TCallEngine::FindAudioCall(const QString &callId) const
{
    for (TAudioHandShake *c : m_audioCalls)
        if (c->CallId.compare(callId, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

TAudioHandShake *TCallEngine::FindAudioCallOfPeer(qint32 userId) const
{
    for (TAudioHandShake *c : m_audioCalls)
        if (c->PeerId == userId)
            return c;
    return nullptr;
}

TVideoHandShake *TCallEngine::FindVideoCall(const QString &callId) const
{
    for (TVideoHandShake *c : m_videoCalls)
        if (c->CallId.compare(callId, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

TVideoHandShake *TCallEngine::FindVideoCallOfPeer(qint32 userId) const
{
    for (TVideoHandShake *c : m_videoCalls)
        if (c->PeerId == userId)
            return c;
    return nullptr;
}

int TCallEngine::CallCountOfWindow(const QObject *window) const
{
    // Ranges from 0 to 2: an audio call and a video call can share a window.
    return (AudioCallOfWindow(window) ? 1 : 0) + (VideoCallOfWindow(window) ? 1 : 0);
}

void TCallEngine::CheckVideoCodec(QWidget *parent)
{
    // Only a machine without the codec is offered the installer.
    if (VideoCodec::Available())
        return;
    MsgBox::Show(QStringLiteral("点击 [确定] 开始安装MPEG4解码器"), QStringLiteral("MPEG4"), MsgBox::Ok, MsgBox::Information,
                 parent);
    // Only the program folder's own installer is ever started.
    const QString script = AppFile(QStringLiteral("INSTMPG4.BAT"));
    const QString program = AppFile(QStringLiteral("INSTMPG4.EXE"));
    if (QFileInfo(script).isFile())
        QProcess::startDetached(QStringLiteral("/bin/sh"), {script}, AppDir());
    else if (QFileInfo(program).isExecutable())
        QProcess::startDetached(program, {}, AppDir());
}

TAudioHandShake *TCallEngine::AudioCallOfWindow(const QObject *window) const
{
    for (TAudioHandShake *c : m_audioCalls)
        if (c->windowKey == window)
            return c;
    return nullptr;
}

TVideoHandShake *TCallEngine::VideoCallOfWindow(const QObject *window) const
{
    for (TVideoHandShake *c : m_videoCalls)
        if (c->windowKey == window)
            return c;
    return nullptr;
}

qint32 TCallEngine::targetOf(TChatingForm *window, QString *nickname) const
{
    qint32 target = 0;
    int others = 0;
    for (qint32 id : window->Participants.ids) {
        if (id != ownId()) {
            target = id;
            ++others;
        }
    }
    // With exactly one other participant that one is the target: {own, 7} gives 7. Otherwise the
    // selected entry of the user list decides, and with nothing selected the target is 0.
    if (others != 1) {
        target = 0;
        const QTreeWidgetItem *item = window->TVUserList ? window->TVUserList->currentItem() : nullptr;
        if (item && item->isSelected())
            target = item->data(0, Qt::UserRole).toInt();
    }
    if (target != 0 && nickname)
        *nickname = nicknameOf(target);
    return target;
}

void TCallEngine::StartAudioCallFor(TChatingForm *window)
{
    if (!window)
        return;
    QString nick;
    const qint32 target = targetOf(window, &nick);
    // Checked in this order: own device, chosen person, then the peer's device from the roster.
    if (!session.hasAudioDevice) {
        MsgBox::Show(QStringLiteral("您的机器没有安装声音设备，不能进行音频对话"), Caption, MsgBox::Ok, MsgBox::Information, window);
        return;
    }
    if (target == 0) {
        MsgBox::Show(QStringLiteral("请先在“当前对话列表”中选择您要邀请的开始进行音频对话的人！"), Caption, MsgBox::Ok,
                     MsgBox::Information, window);
        return;
    }
    const EmployeeRecord *e = session.roster.FindContactById(target);
    if (!e || !e->hasAudio) {
        MsgBox::Show(QStringLiteral("对方的机器没有安装声音设备，不能进行音频对话"), Caption, MsgBox::Ok, MsgBox::Information, window);
        return;
    }
    StartAudioCall(window, target, nick, false);
}

void TCallEngine::StartVideoCallFor(TChatingForm *window)
{
    if (!window)
        return;
    // Once a camera has been found the flag stays true; until then the devices are probed again on
    // each try.
    session.hasVideoDevice = session.hasVideoDevice || AvDevices::HasVideoDevice();
    QString nick;
    const qint32 target = targetOf(window, &nick);
    if (target == 0) {
        MsgBox::Show(QStringLiteral("请先在“当前对话列表”中选择您要邀请的开始进行视频对话的人！"), Caption, MsgBox::Ok,
                     MsgBox::Information, window);
        return;
    }
    const EmployeeRecord *e = session.roster.FindContactById(target);
    // A video call needs a camera on at least one side.
    if (!session.hasVideoDevice && (!e || !e->hasVideo)) {
        MsgBox::Show(QStringLiteral("您和 ") + nick + QStringLiteral(" 的机器均没有安装视频捕获设备，不能开启网络摄像机功能"),
                     Caption, MsgBox::Ok, MsgBox::Information, window);
        return;
    }
    StartVideoCall(window, target, nick, false);
}

std::unique_ptr<TMySocket> TCallEngine::makeLink(qint32 peerId, const PeerEndpoint &lan, const PeerEndpoint &pub,
                                                bool incoming)
{
    // The public endpoint may not be known yet when the link is made.
    auto link = std::make_unique<TMySocket>(peerId, false, *this);
    // Until the link knows its public endpoint (about 3 s at most), the window stays alive.
    QElapsedTimer waited;
    waited.start();
    // Events other than user input keep running meanwhile, at most 30 ms per round with a 5 ms
    // sleep, so other records and window closes can be handled during the wait.
    while (!link->Public.known() && waited.elapsed() < publicWaitMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 30);
        QThread::msleep(5);
    }
    // An incoming call already has the peer's endpoints from the invitation and starts hole
    // punching at once. An outgoing call gets them from the answer, in receiveAnswer.
    if (incoming) {
        link->PeerLocal = lan;
        link->PeerPublic = pub;
        link->Punch();
    }
    return link;
}

bool TCallEngine::ensureSetup()
{
    if (avKey().exists())
        return true;
    if (runSetupWizard)
        return runSetupWizard() && avKey().exists();
    // No wizard: the default devices count as chosen.
    MessengerStore av = avKey();
    av.write(QStringLiteral("MicDevice"), QStringLiteral("0"));
    av.write(QStringLiteral("SpeakerDevice"), QStringLiteral("0"));
    av.write(QStringLiteral("VideoDevice"), QStringLiteral("0"));
    return true;
}

void TCallEngine::watchWindow(TChatingForm *window)
{
    // A window is hooked once, however many calls it has over time.
    if (m_watched.contains(window))
        return;
    m_watched.append(window);
    connect(window, &QObject::destroyed, this, [this](QObject *w) { onWindowGone(w); });
}

void TCallEngine::onWindowGone(QObject *window)
{
    m_watched.removeAll(window);
    // The window is being destroyed: it is no chat window any more and its
    // children are gone, so its calls end without drawing in it (a call view
    // asked of it now would be a new panel under a dying parent).
    for (TCallHandShake *call : {static_cast<TCallHandShake *>(AudioCallOfWindow(window)),
                                 static_cast<TCallHandShake *>(VideoCallOfWindow(window))})
        if (call)
            call->ChatWindow = nullptr;
    // With ChatWindow cleared, the ends below still send their notices but draw nothing.
    if (TAudioHandShake *a = AudioCallOfWindow(window))
        EndAudioCallOnClose(a);
    if (TVideoHandShake *v = VideoCallOfWindow(window))
        EndVideoCallOnClose(v);
}

void TCallEngine::showInvitation(TCallHandShake *call)
{
    CallView *view = viewOf(call);
    const bool v = call->video;
    const QString kind = v ? QStringLiteral("视频") : QStringLiteral("音频");
    const QString prefix = v ? QStringLiteral("VH") : QStringLiteral("AH");
    const QString name = call->PeerName.toHtmlEscaped();
    QString html;
    if (call->Incoming) {
        // The hrefs built here, made of prefix plus Accept_, decline_ or Cancel_ plus CallId, are
        // what HandleLink parses back.
        html = name + QStringLiteral(" 邀请您开始") + kind + QStringLiteral("对话，您可以选择 ") +
               LinkHtml(prefix + QStringLiteral("Accept_") + call->CallId, QStringLiteral("接受") + kind + QStringLiteral("对话邀请"),
                    QStringLiteral("接受")) +
               QStringLiteral(" 或 ") +
               LinkHtml(prefix + QStringLiteral("decline_") + call->CallId, QStringLiteral("拒绝") + kind + QStringLiteral("对话邀请"),
                    QStringLiteral("拒绝")) +
               QStringLiteral(" 该邀请。");
        // A plain-text copy of the block, which noteAction escapes and extends with each note.
        call->actionText = call->PeerName + QStringLiteral(" 邀请您开始") + kind + QStringLiteral("对话，您可以选择 接受 或 拒绝 该邀请。");
    } else {
        html = QStringLiteral("您已邀请 ") + name + QStringLiteral(" 开始") + kind + QStringLiteral("对话，请等待回应或 ") +
               LinkHtml(prefix + QStringLiteral("Cancel_") + call->CallId, QStringLiteral("取消") + kind + QStringLiteral("对话邀请"),
                    QStringLiteral("取消")) +
               QStringLiteral(" 该邀请。");
        call->actionText = QStringLiteral("您已邀请 ") + call->PeerName + QStringLiteral(" 开始") + kind +
                           QStringLiteral("对话，请等待回应或 取消 该邀请。");
    }
    if (view)
        view->appendCallBlock(call->ActionId, picture(v, false), html);
}

void TCallEngine::noteAction(TCallHandShake *call, const QString &note, bool closed)
{
    if (CallView *view = viewOf(call))
        view->setCallBlock(call->ActionId, picture(call->video, closed),
                           call->actionText.toHtmlEscaped() + QStringLiteral("<font color=\"%1\">%2</font>").arg(Red, note));
    call->actionText += note;
}

void TCallEngine::chatLine(TCallHandShake *call, const QString &text, const QString &colour, bool closed)
{
    if (CallView *view = viewOf(call))
        view->appendCallLine(picture(call->video, closed),
                             QStringLiteral("<font color=\"%1\">%2</font>").arg(colour, text.toHtmlEscaped()));
}

void TCallEngine::removeCall(TCallHandShake *call)
{
    // The video flag picks the list. Callers remove the call before drawing or sending, so nested
    // ends cannot find it again.
    if (call->video)
        m_videoCalls.removeAll(static_cast<TVideoHandShake *>(call));
    else
        m_audioCalls.removeAll(static_cast<TAudioHandShake *>(call));
}

// Audio calls.

void TCallEngine::StartAudioCall(TChatingForm *window, qint32 peerId, const QString &nickname, bool incoming,
                                 const PeerEndpoint &lan, const PeerEndpoint &pub)
{
    if (!window)
        return;
    // One audio call per window. An existing video call also blocks a new audio call, because the
    // video call carries its own voice.
    if (AudioCallOfWindow(window)) {
        MsgBox::Show(QStringLiteral("当前对话窗口已经打开了音频对话功能！"), Caption, MsgBox::Ok, MsgBox::Information, window);
        return;
    }
    if (VideoCallOfWindow(window)) {
        MsgBox::Show(QStringLiteral("当前对话窗口已经打开了音频视频对话功能！"), Caption, MsgBox::Ok, MsgBox::Information, window);
        return;
    }
    // Only the caller's side needs the set-up here. The invited side is checked when it accepts.
    if (!incoming && !ensureSetup())
        return;
    auto *call = new TAudioHandShake;
    call->Incoming = incoming ? 1 : 0;
    call->PeerId = peerId;
    call->PeerName = nickname;
    call->ChatWindow = window;
    call->windowKey = window;
    // The tick makes repeated calls to the same peer distinct, for example "A42_123456".
    call->CallId = QStringLiteral("A%1_%2").arg(peerId).arg(tick());
    call->ImageId = QStringLiteral("Image_") + call->CallId;
    call->ActionId = QStringLiteral("Action") + call->CallId;
    // makeLink can run events for a few seconds before it returns.
    call->Link = makeLink(peerId, lan, pub, incoming);
    if (!window) { // closed while the link waited
        delete call;
        return;
    }
    if (!incoming) {
        CallInviteRecord r;
        r.invitee = peerId;
        r.inviter = ownId();
        r.block = window->Participants;
        // The invitation carries this side's endpoints in slot 0, the audio slot.
        r.lan[0] = call->Link->Local;
        r.pub[0] = call->Link->Public;
        session.link.send(CallCode::AudioInvite, r.encode(false));
    }
    // The call joins the list only once its link exists, so records never find a half-made call.
    m_audioCalls.append(call);
    watchWindow(window);
    showInvitation(call);
}

void TCallEngine::AcceptAudioCall(TAudioHandShake *call)
{
    // The list check drops pointers that come from stale links or calls that have already ended.
    if (!call || !m_audioCalls.contains(call))
        return;
    // An invited user who cancels the first-run wizard declines the call.
    if (call->Incoming && !ensureSetup()) {
        DeclineAudioCall(call);
        return;
    }
    CallView *view = viewOf(call);
    if (view)
        view->clearTyping();
    call->InCall = 1;
    // Starting the silence clock now keeps the timer from reporting silence at once.
    call->LastAudioTick = tick();
    call->StartTime = QDateTime::currentDateTime();
    if (!TimeCheckAVError.isActive())
        TimeCheckAVError.start();
    // The invited side answers with its own endpoints. The inviting side gets here from
    // receiveAnswer, so it only notes the acceptance.
    if (call->Incoming) {
        CallAnswerRecord r;
        r.inviter = call->PeerId;
        r.invitee = ownId();
        r.accepted = true;
        r.lan[0] = call->Link->Local;
        r.pub[0] = call->Link->Public;
        session.link.send(CallCode::AudioAnswer, r.encode(false));
    } else {
        chatLine(call, call->PeerName + QStringLiteral(" 接受了您的音频对话邀请。"), Blue, false);
    }
    call->actionText = QStringLiteral("正在与 ") + call->PeerName + QStringLiteral(" 进行音频对话...  结束 。");
    if (view)
        view->setCallBlock(call->ActionId, picture(false, false),
                           QStringLiteral("正在与 ") + call->PeerName.toHtmlEscaped() + QStringLiteral(" 进行音频对话... ") +
                               LinkHtml(QStringLiteral("AHStop_") + call->CallId, QStringLiteral("结束音频对话"),
                                    QStringLiteral("结束")) +
                               QStringLiteral(" 。"));
    // Accepting ends every other audio call, so only one voice stream is ever needed.
    for (TAudioHandShake *other : QList<TAudioHandShake *>(m_audioCalls))
        if (other != call)
            EndAudioCallOnClose(other);
    startVoice(call, call->Link.get());
}

void TCallEngine::startVoice(TCallHandShake *call, TMySocket *link)
{
    // Any earlier voice stops first, so at most one microphone and one speaker are open.
    stopVoice();
    ActiveAudioPeer = call->PeerId;
    ActiveAudioLink = link;
    // Read at each start, so a device changed in the wizard applies from the next call on.
    m_micIndex = deviceIndex(QStringLiteral("MicDevice"));
    m_speakerIndex = deviceIndex(QStringLiteral("SpeakerDevice"));
    m_encoder = new GsmWav49Codec;
    m_decoder = new GsmWav49Codec;
    CallView *view = viewOf(call);
    if (view)
        view->showAudioControls(true);
    // A microphone the view has switched off is not opened. SetMicrophoneOff opens it later.
    if (!view || !view->microphoneOff()) {
        m_mic = makeAudioInput(m_micIndex);
        m_mic->setVolume(m_micVolume);
        m_mic->onSamples = [this](const QByteArray &pcm) { captured(pcm); };
        if (!m_mic->open(GsmWav49Codec::SampleRate)) {
            m_mic.reset();
            if (view)
                view->appendCallLine(QStringLiteral("Images/AudioClose.gif"),
                                     QStringLiteral("<font color=\"%1\">打开音频输入设备时出错。</font>").arg(Red));
        }
    }
    if (!view || !view->speakerOff()) {
        m_speaker = makeAudioOutput(m_speakerIndex);
        m_speaker->setVolume(m_speakerVolume);
        if (!m_speaker->open(GsmWav49Codec::SampleRate)) {
            m_speaker.reset();
            if (view)
                view->appendCallLine(QStringLiteral("Images/AudioClose.gif"),
                                     QStringLiteral("<font color=\"%1\">打开音频输出设备时出错。</font>").arg(Red));
        }
    }
}

void TCallEngine::stopVoice()
{
    ActiveAudioPeer = 0;
    ActiveAudioLink = nullptr;
    if (m_mic)
        m_mic->close();
    m_mic.reset();
    if (m_speaker)
        m_speaker->close();
    m_speaker.reset();
    delete m_encoder;
    delete m_decoder;
    m_encoder = m_decoder = nullptr;
    // Encoded bytes left from an earlier call are discarded, so they are never sent to a new peer.
    m_voiceOut.clear();
}

void TCallEngine::captured(const QByteArray &pcm)
{
    if (ActiveAudioPeer == 0 || !m_encoder)
        return;
    m_voiceOut += m_encoder->encode(pcm);
    // Two blocks (640 samples, 58 ms) a packet.
    constexpr int PacketBytes = 2 * GsmWav49Codec::BlockBytes;
    // Only whole packets are sent. Bytes beyond the last whole packet wait in m_voiceOut for the
    // next batch of samples.
    while (m_voiceOut.size() >= PacketBytes) {
        AudioPacketRecord p{ActiveAudioPeer, ownId(), m_voiceOut.left(PacketBytes)};
        m_voiceOut.remove(0, PacketBytes);
        // Only packets the link accepts are counted as sent.
        if (ActiveAudioLink && ActiveAudioLink->SendPacket(CallCode::AudioPacket, p.encode()))
            ++voiceSent;
    }
}

void TCallEngine::SetMicrophoneOff(TChatingForm *window, bool off)
{
    TCallHandShake *call = AudioCallOfWindow(window);
    if (!call)
        call = VideoCallOfWindow(window);
    // Acts only on the call whose voice is the active one. The window's audio call is preferred,
    // then its video call.
    if (!call || !call->InCall || ActiveAudioPeer != call->PeerId)
        return;
    if (off) {
        if (m_mic)
            m_mic->close();
        m_mic.reset();
        return;
    }
    // Reopened with the stored position and volume. A failed open just leaves the microphone off.
    if (!m_mic) {
        m_mic = makeAudioInput(m_micIndex);
        m_mic->setVolume(m_micVolume);
        m_mic->onSamples = [this](const QByteArray &pcm) { captured(pcm); };
        if (!m_mic->open(GsmWav49Codec::SampleRate))
            m_mic.reset();
    }
}

void TCallEngine::SetSpeakerOff(TChatingForm *window, bool off)
{
    TCallHandShake *call = AudioCallOfWindow(window);
    if (!call)
        call = VideoCallOfWindow(window);
    if (!call || !call->InCall || ActiveAudioPeer != call->PeerId)
        return;
    if (off) {
        if (m_speaker)
            m_speaker->close();
        m_speaker.reset();
        return;
    }
    if (!m_speaker) {
        m_speaker = makeAudioOutput(m_speakerIndex);
        m_speaker->setVolume(m_speakerVolume);
        if (!m_speaker->open(GsmWav49Codec::SampleRate))
            m_speaker.reset();
    }
}

void TCallEngine::SetVolume(bool speaker, double volume)
{
    if (speaker) {
        // Stored even with no device open, so the next open uses the value.
        m_speakerVolume = volume;
        if (m_speaker)
            m_speaker->setVolume(volume);
    } else {
        m_micVolume = volume;
        if (m_mic)
            m_mic->setVolume(volume);
    }
}

void TCallEngine::DeclineAudioCall(TAudioHandShake *call)
{
    if (!call || !m_audioCalls.contains(call))
        return;
    // Removed before drawing, so a repeated decline finds nothing.
    removeCall(call);
    // The invited side tells the inviter. The inviting side gets here when the peer's answer said
    // no.
    if (call->Incoming) {
        CallAnswerRecord r;
        r.inviter = call->PeerId;
        r.invitee = ownId();
        session.link.send(CallCode::AudioAnswer, r.encode(false));
        noteAction(call, QStringLiteral("（已拒绝）"), true);
    } else {
        noteAction(call, QStringLiteral("（已被拒绝）"), true);
        chatLine(call, call->PeerName + QStringLiteral(" 拒绝了您的音频对话邀请。"), Red, true);
    }
    delete call;
}

void TCallEngine::CancelAudioCall(TAudioHandShake *call)
{
    if (!call || !m_audioCalls.contains(call))
        return;
    removeCall(call);
    noteAction(call, QStringLiteral("（已取消）"), true);
    // Only the inviter tells the peer about a cancellation. An incoming call is cancelled because
    // of the peer's own notice.
    if (!call->Incoming)
        session.link.send(CallCode::AudioCancel, CallNoticeRecord{call->PeerId, ownId()}.encode());
    delete call;
}

void TCallEngine::EndAudioCall(TAudioHandShake *call, qint32 ender)
{
    if (!call || !m_audioCalls.contains(call))
        return;
    removeCall(call);
    // The ender decides the side effects. This side sends AudioEnd. When the peer ended the call,
    // this side writes the line and, if enabled, a history entry with the length in ms (a call
    // started 90 s ago gives 90000), kind '2' for audio.
    if (ender == ownId()) {
        session.link.send(CallCode::AudioEnd, CallNoticeRecord{call->PeerId, ownId()}.encode());
    } else {
        chatLine(call, call->PeerName + QStringLiteral(" 结束了音频对话。"), Red, true);
        if (session.ReportAudioCalls && call->StartTime.isValid())
            session.SendHistory(call->PeerId, ownId(), qint32(call->StartTime.msecsTo(QDateTime::currentDateTime())),
                                call->StartTime, 0, QString(), '2');
    }
    noteAction(call, QStringLiteral("（已结束）"), true);
    if (CallView *view = viewOf(call))
        view->showAudioControls(false);
    // The voice is stopped only if it runs on this call's link.
    if (ActiveAudioLink == call->Link.get())
        stopVoice();
    delete call;
}

void TCallEngine::EndAudioCallOnClose(TAudioHandShake *call)
{
    if (!call)
        return;
    // For a closing window: a running call is ended by this side, an unanswered incoming
    // invitation is declined, and this side's own invitation is cancelled.
    if (call->InCall)
        EndAudioCall(call, ownId());
    else if (call->Incoming)
        DeclineAudioCall(call);
    else
        CancelAudioCall(call);
}

void TCallEngine::EndAudioCallOfUser(TAudioHandShake *call)
{
    if (!call)
        return;
    // For a peer who is gone: a running call ends as if the peer ended it, so no notice is sent.
    // Otherwise the call is cancelled, which notifies the peer only for this side's own
    // invitation.
    if (call->InCall)
        EndAudioCall(call, call->PeerId);
    else
        CancelAudioCall(call);
}

// Video calls.

void TCallEngine::StartVideoCall(TChatingForm *window, qint32 peerId, const QString &nickname, bool incoming,
                                 const CallInviteRecord *invite)
{
    if (!window)
        return;
    if (VideoCallOfWindow(window)) {
        MsgBox::Show(QStringLiteral("当前对话窗口已经打开了网络摄像机功能！"), Caption, MsgBox::Ok, MsgBox::Information, window);
        return;
    }
    if (!incoming && !ensureSetup())
        return;
    auto *call = new TVideoHandShake;
    call->video = true;
    call->Incoming = incoming ? 1 : 0;
    call->PeerId = peerId;
    call->PeerName = nickname;
    call->ChatWindow = window;
    call->windowKey = window;
    call->CallId = QStringLiteral("V%1_%2").arg(peerId).arg(tick());
    call->ImageId = QStringLiteral("Image_") + call->CallId;
    call->ActionId = QStringLiteral("Action") + call->CallId;
    // Two links are made: slot 0 for voice, slot 1 for pictures. Only an incoming call has the
    // peer's endpoints yet.
    call->AudioLink = makeLink(peerId, invite ? invite->lan[0] : PeerEndpoint{}, invite ? invite->pub[0] : PeerEndpoint{},
                               incoming);
    call->VideoLink = makeLink(peerId, invite ? invite->lan[1] : PeerEndpoint{}, invite ? invite->pub[1] : PeerEndpoint{},
                               incoming);
    if (!window) {
        delete call;
        return;
    }
    if (!incoming) {
        CallInviteRecord r;
        r.invitee = peerId;
        r.inviter = ownId();
        r.block = window->Participants;
        r.lan[0] = call->AudioLink->Local;
        r.pub[0] = call->AudioLink->Public;
        r.lan[1] = call->VideoLink->Local;
        r.pub[1] = call->VideoLink->Public;
        session.link.send(CallCode::VideoInvite, r.encode(true));
    }
    m_videoCalls.append(call);
    watchWindow(window);
    showInvitation(call);
}

void TCallEngine::AcceptVideoCall(TVideoHandShake *call)
{
    if (!call || !m_videoCalls.contains(call))
        return;
    session.hasVideoDevice = session.hasVideoDevice || AvDevices::HasVideoDevice();
    if (call->Incoming && !ensureSetup()) {
        DeclineVideoCall(call);
        return;
    }
    call->InCall = 1;
    // Both silence clocks start now.
    call->LastAudioTick = call->LastVideoTick = tick();
    call->StartTime = QDateTime::currentDateTime();
    if (!TimeCheckAVError.isActive())
        TimeCheckAVError.start();
    if (call->Incoming) {
        CallAnswerRecord r;
        r.inviter = call->PeerId;
        r.invitee = ownId();
        r.accepted = true;
        r.lan[0] = call->AudioLink->Local;
        r.pub[0] = call->AudioLink->Public;
        r.lan[1] = call->VideoLink->Local;
        r.pub[1] = call->VideoLink->Public;
        session.link.send(CallCode::VideoAnswer, r.encode(true));
    } else {
        chatLine(call, call->PeerName + QStringLiteral(" 接受了您的视频对话邀请。"), Blue, false);
    }
    CallView *view = viewOf(call);
    call->actionText = QStringLiteral("正在与 ") + call->PeerName + QStringLiteral(" 进行视频对话...  结束 。");
    if (view)
        view->setCallBlock(call->ActionId, picture(true, false),
                           QStringLiteral("正在与 ") + call->PeerName.toHtmlEscaped() + QStringLiteral(" 进行视频对话... ") +
                               LinkHtml(QStringLiteral("VHStop_") + call->CallId, QStringLiteral("结束视频对话"),
                                    QStringLiteral("结束")) +
                               QStringLiteral(" 。"));
    // Only one video call stays open, matching the single picture stream.
    for (TVideoHandShake *other : QList<TVideoHandShake *>(m_videoCalls))
        if (other != call)
            EndVideoCallOnClose(other);
    // The peer's camera: the remote picture and a fresh decoder (its format comes with codes 28 and 29).
    const EmployeeRecord *peer = session.roster.FindContactById(call->PeerId);
    call->peerCamera = peer && peer->hasVideo;
    // Any decoder is dropped so that the next format and codec records build a fresh one.
    if (call->peerCamera) {
        call->assembler.clear();
        call->decoder.reset();
        if (view)
            view->showRemotePicture(true);
    }
    call->ownCamera = session.hasVideoDevice;
    if (call->ownCamera)
        startPictures(call);
    // If the window already has an audio call, that call keeps the voice. ownVoice records that
    // this call started its own, so EndVideoCall stops only that voice.
    if (session.hasAudioDevice && !AudioCallOfWindow(call->windowKey)) {
        call->ownVoice = true;
        startVoice(call, call->AudioLink.get());
    }
}

void TCallEngine::startPictures(TVideoHandShake *call)
{
    // Only one picture stream runs at a time.
    stopPictures();
    CallView *view = viewOf(call);
    ActiveVideoPeer = call->PeerId;
    ActiveVideoLink = call->VideoLink.get();
    m_sender = std::make_unique<TSendVideo>(
        this,
        [this](const QByteArray &record) {
            // The link is read at send time. Once stopPictures clears it, records still queued on
            // the event loop are dropped.
            if (ActiveVideoLink)
                ActiveVideoLink->SendPacket(CallCode::VideoPiece, record);
        },
        pieceGapMs);
    // If the encoder cannot open, no format or codec is announced and no camera is opened.
    if (!m_sender->open(captureWidth, captureHeight)) {
        m_sender.reset();
        MsgBox::Show(QStringLiteral("您的机器未安装系统所需的MPEG4解码器!"), Caption, MsgBox::Ok, MsgBox::Information,
                     call->ChatWindow);
        return;
    }
    VideoFormatRecord format{call->PeerId, captureWidth, captureHeight, VideoCodec::PreferredFourCC};
    // The format and the codec travel on the server connection before any piece, so the peer can
    // open its decoder.
    session.link.send(CallCode::VideoFormat, format.encode());
    VideoCodecRecord codec;
    codec.receiver = call->PeerId;
    codec.fourcc = VideoCodec::PreferredFourCC;
    session.link.send(CallCode::VideoCodec, codec.encode());
    m_sender->start(call->PeerId, ownId());
    m_camera = makeVideoInput(deviceIndex(QStringLiteral("VideoDevice")));
    // Runs for each captured frame: the frame is queued for sending and drawn as the own picture
    // in the active call's view.
    m_camera->onFrame = [this](const VideoFrame &frame) {
        if (m_sender)
            m_sender->queue(frame);
        if (TVideoHandShake *c = FindVideoCallOfPeer(ActiveVideoPeer))
            if (CallView *v = viewOf(c))
                v->drawOwn(frame);
    };
    if (view)
        view->showOwnPicture(true);
    if (!m_camera->open(captureWidth, captureHeight, captureFps)) {
        m_camera.reset();
        if (view)
            view->appendCallLine(QStringLiteral("Images/VideoClose.gif"),
                                 QStringLiteral("<font color=\"%1\">打开视频捕获设备时出错。</font>").arg(Red));
    }
}

void TCallEngine::stopPictures()
{
    // The camera first, so no frame reaches a sender that is going.
    if (m_camera)
        m_camera->close();
    m_camera.reset();
    if (m_sender)
        m_sender->stop();
    m_sender.reset();
    ActiveVideoPeer = 0;
    // Cleared last, so queued send lambdas that run afterwards send nothing.
    ActiveVideoLink = nullptr;
}

void TCallEngine::DeclineVideoCall(TVideoHandShake *call)
{
    if (!call || !m_videoCalls.contains(call))
        return;
    removeCall(call);
    if (call->Incoming) {
        CallAnswerRecord r;
        r.inviter = call->PeerId;
        r.invitee = ownId();
        session.link.send(CallCode::VideoAnswer, r.encode(true));
        noteAction(call, QStringLiteral("（已拒绝）"), true);
    } else {
        noteAction(call, QStringLiteral("（已被拒绝）"), true);
        chatLine(call, call->PeerName + QStringLiteral(" 拒绝了您的视频对话邀请。"), Red, true);
    }
    delete call;
}

void TCallEngine::CancelVideoCall(TVideoHandShake *call)
{
    if (!call || !m_videoCalls.contains(call))
        return;
    removeCall(call);
    noteAction(call, QStringLiteral("（已取消）"), true);
    if (!call->Incoming)
        session.link.send(CallCode::VideoCancel, CallNoticeRecord{call->PeerId, ownId()}.encode());
    delete call;
}

void TCallEngine::EndVideoCall(TVideoHandShake *call, qint32 ender)
{
    if (!call || !m_videoCalls.contains(call))
        return;
    removeCall(call);
    CallView *view = viewOf(call);
    if (view)
        view->closeVideoForm();
    if (ender == ownId()) {
        session.link.send(CallCode::VideoEnd, CallNoticeRecord{call->PeerId, ownId()}.encode());
    } else {
        chatLine(call, call->PeerName + QStringLiteral(" 结束了视频对话。"), Red, true);
        if (session.ReportVideoCalls && call->StartTime.isValid())
            session.SendHistory(call->PeerId, ownId(), qint32(call->StartTime.msecsTo(QDateTime::currentDateTime())),
                                call->StartTime, 0, QString(), '3');
    }
    noteAction(call, QStringLiteral("（已结束）"), true);
    // Pictures and voice are stopped only when they belong to this call's links, because another
    // call may own them.
    if (ActiveVideoPeer == call->PeerId && ActiveVideoLink == call->VideoLink.get())
        stopPictures();
    if (view) {
        view->showOwnPicture(false);
        view->showRemotePicture(false);
    }
    call->decoder.reset();
    if (call->ownVoice && ActiveAudioPeer == call->PeerId && ActiveAudioLink == call->AudioLink.get()) {
        if (view)
            view->showAudioControls(false);
        stopVoice();
    }
    delete call;
}

void TCallEngine::EndVideoCallOnClose(TVideoHandShake *call)
{
    if (!call)
        return;
    if (call->InCall)
        EndVideoCall(call, ownId());
    else if (call->Incoming)
        DeclineVideoCall(call);
    else
        CancelVideoCall(call);
}

void TCallEngine::EndVideoCallOfUser(TVideoHandShake *call)
{
    if (!call)
        return;
    if (call->InCall)
        EndVideoCall(call, call->PeerId);
    else
        CancelVideoCall(call);
}

// Received records.

void TCallEngine::receiveInvite(const QByteArray &record, bool video)
{
    const CallInviteRecord r = CallInviteRecord::decode(record, video);
    // Accepted only when addressed to this user, not sent by this user, from a roster contact, and
    // with both ids in the participant block, and only when a window-opening hook is set.
    if (r.invitee != ownId() || r.inviter == ownId() || !session.roster.FindContactById(r.inviter) ||
        !r.block.contains(r.inviter) || !r.block.contains(ownId()) || !openWindow)
        return;
    // The hook finds or opens the chat window for that participant block.
    TChatingForm *window = openWindow(r.block);
    if (!window)
        return;
    const QString nick = nicknameOf(r.inviter);
    if (video)
        StartVideoCall(window, r.inviter, nick, true, &r);
    else
        StartAudioCall(window, r.inviter, nick, true, r.lan[0], r.pub[0]);
    if (window)
        ++window->UnreadCount;
}

void TCallEngine::receiveAnswer(const QByteArray &record, bool video)
{
    const CallAnswerRecord r = CallAnswerRecord::decode(record, video);
    if (r.inviter != ownId())
        return;
    TCallHandShake *call = video ? static_cast<TCallHandShake *>(FindVideoCallOfPeer(r.invitee))
                                 : static_cast<TCallHandShake *>(FindAudioCallOfPeer(r.invitee));
    // Only the answer to an invitation of this side that is still open.
    if (!call || call->Incoming || call->InCall)
        return;
    if (video) {
        auto *v = static_cast<TVideoHandShake *>(call);
        if (r.accepted) {
            // The peer's endpoints come only with an acceptance, and they are set before
            // AcceptVideoCall starts sending.
            v->AudioLink->SetPeerEndpoints(r.lan[0], r.pub[0]);
            v->VideoLink->SetPeerEndpoints(r.lan[1], r.pub[1]);
        }
        if (!v->ChatWindow)
            return;
        r.accepted ? AcceptVideoCall(v) : DeclineVideoCall(v);
    } else {
        auto *a = static_cast<TAudioHandShake *>(call);
        if (r.accepted)
            a->Link->SetPeerEndpoints(r.lan[0], r.pub[0]);
        if (!a->ChatWindow)
            return;
        r.accepted ? AcceptAudioCall(a) : DeclineAudioCall(a);
    }
}

void TCallEngine::receiveNotice(quint8 code, const QByteArray &record)
{
    const CallNoticeRecord r = CallNoticeRecord::decode(record);
    // other is the receiving user and own is the sender.
    if (r.other != ownId())
        return;
    switch (code) {
    case CallCode::AudioCancel:
        // A cancel ends only an incoming invitation that is still unanswered. An end applies in
        // any state.
        if (TAudioHandShake *a = FindAudioCallOfPeer(r.own); a && a->ChatWindow && a->Incoming && !a->InCall)
            CancelAudioCall(a);
        break;
    case CallCode::AudioEnd:
        if (TAudioHandShake *a = FindAudioCallOfPeer(r.own); a && a->ChatWindow)
            EndAudioCall(a, r.own);
        break;
    case CallCode::VideoCancel:
        if (TVideoHandShake *v = FindVideoCallOfPeer(r.own); v && v->ChatWindow && v->Incoming && !v->InCall)
            CancelVideoCall(v);
        break;
    case CallCode::VideoEnd:
        if (TVideoHandShake *v = FindVideoCallOfPeer(r.own); v && v->ChatWindow)
            EndVideoCall(v, r.own);
        break;
    default: break;
    }
}

void TCallEngine::receiveAudioPacket(const QByteArray &record)
{
    const AudioPacketRecord p = AudioPacketRecord::decode(record);
    // Every packet that is not played is counted in voiceDropped.
    if (!session.hasAudioDevice || p.other != ownId()) {
        ++voiceDropped;
        return;
    }
    TCallHandShake *call = FindAudioCallOfPeer(p.sender);
    if (!call)
        call = FindVideoCallOfPeer(p.sender);
    if (!call || !call->InCall) {
        ++voiceDropped;
        return;
    }
    // Set before the playback checks, so the silence timer measures arrival and not playback.
    call->LastAudioTick = tick();
    CallView *view = viewOf(call);
    // Only the peer with the active voice is played, and only while the speaker is open and not
    // switched off.
    if (!view || view->speakerOff() || ActiveAudioPeer != p.sender || !m_speaker || !m_decoder || p.data.isEmpty()) {
        ++voiceDropped;
        return;
    }
    // The speaker's queue is bounded, so the delay stays short without cutting gaps into the voice.
    m_speaker->play(m_decoder->decode(p.data));
    ++voicePlayed;
}

void TCallEngine::receiveVideoFormat(const QByteArray &record)
{
    // The format rides on the server connection: the sender is the call's peer.
    const VideoFormatRecord f = VideoFormatRecord::decode(record);
    if (f.receiver != ownId())
        return;
    // Which call: the one whose peer has a camera and no decoder input yet, else the only one.
    for (TVideoHandShake *v : m_videoCalls) {
        // Every video call in progress whose peer has a camera takes the format, and its decoder
        // is dropped so the next codec record opens it at that size.
        if (v->InCall && v->peerCamera) {
            v->DecoderIn = f;
            v->decoder.reset();
        }
    }
}

void TCallEngine::receiveVideoCodec(const QByteArray &record)
{
    const VideoCodecRecord c = VideoCodecRecord::decode(record);
    if (c.receiver != ownId())
        return;
    for (TVideoHandShake *v : m_videoCalls) {
        // Calls that already have a decoder are skipped. A failed attempt leaves the decoder null,
        // so the next codec record tries again.
        if (!v->InCall || !v->peerCamera || v->decoder)
            continue;
        // Only this codec is ever opened for a peer, whatever it names.
        auto decoder = std::make_unique<VideoDecoder>();
        if (c.type.toLower() != "vidc" || !VideoCodec::AcceptsFourCC(c.fourcc) || !VideoCodec::AcceptsFourCC(v->DecoderIn.fourcc) ||
            !decoder->open(v->DecoderIn.width, v->DecoderIn.height)) {
            MsgBox::Show(QStringLiteral("您的机器未安装系统所需的MPEG4解码器!"), Caption, MsgBox::Ok, MsgBox::Information,
                         v->ChatWindow);
            continue;
        }
        v->decoder = std::move(decoder);
        v->assembler.clear();
    }
}

void TCallEngine::receiveVideoPiece(const QByteArray &record)
{
    const VideoPieceRecord p = VideoPieceRecord::decode(record);
    if (p.receiver != ownId())
        return;
    TVideoHandShake *call = FindVideoCallOfPeer(p.sender);
    if (!call)
        return;
    // Set before the window check, so the silence timer sees pieces arriving even while nothing is
    // drawn.
    call->LastVideoTick = tick();
    if (!call->ChatWindow || !call->InCall)
        return;
    // Frame 0, piece 1 marks a restarted sender, so the rate statistics start over.
    if (p.frameNumber == 0 && p.piece == 1) {
        call->StatStartTick = tick();
        call->StatBytes = 0;
        call->StatFrames = 0;
    }
    // Decoding waits until the assembler reports a frame from the pieces and a decoder exists.
    if (!call->assembler.add(p) || !call->decoder)
        return;
    VideoFrame frame;
    if (!call->decoder->decode(call->assembler.frame(), &frame))
        return;
    ++call->framesShown;
    CallView *view = viewOf(call);
    if (view)
        view->drawRemote(frame);
    call->StatBytes += call->assembler.frame().size();
    ++call->StatFrames;
    const quint32 elapsed = tick() - call->StatStartTick;
    // Shown after more than one second, which also keeps the division off zero. For example, 30
    // frames and 61440 bytes in 2000 ms give 15 FPS and 30720 B/s, shown as "30K/S". Rates up to
    // 1024 B/s show "1K/S".
    if (elapsed > 1000) {
        const qint64 fps = call->StatFrames * 1000 / elapsed;
        const qint64 rate = call->StatBytes * 1000 / elapsed;
        const QString rateText = rate > 1024 ? QString::number(rate / 1024) + QStringLiteral("K/S") : QStringLiteral("1K/S");
        if (view)
            view->showFrameRate(QString::number(fps) + QStringLiteral("FPS，") + rateText);
        call->StatStartTick = tick();
        call->StatBytes = 0;
        call->StatFrames = 0;
    }
}

void TCallEngine::TimeCheckAVErrorTimer()
{
    if (m_audioCalls.isEmpty() && m_videoCalls.isEmpty()) {
        // The timer stops itself with no calls left, and the next accept starts it again.
        TimeCheckAVError.stop();
        return;
    }
    const quint32 now = tick();
    const quint32 interval = quint32(TimeCheckAVError.interval());
    for (TAudioHandShake *a : std::as_const(m_audioCalls)) {
        // Unsigned subtraction keeps working when the tick wraps around. Now 20000 against a last
        // tick of 14000 is 6000 ms, more than 5000, so the check is sent.
        if (a->InCall && now - a->LastAudioTick > interval)
            session.link.send(CallCode::LinkCheck, LinkCheckRecord{a->PeerId, ownId(), true, false, false}.encode());
    }
    for (TVideoHandShake *v : std::as_const(m_videoCalls)) {
        if (!v->InCall)
            continue;
        const EmployeeRecord *peer = session.roster.FindContactById(v->PeerId);
        // For video calls, voice and pictures are checked separately, and only if the roster says
        // the peer has that device.
        if (peer && peer->hasAudio && now - v->LastAudioTick > interval)
            session.link.send(CallCode::LinkCheck, LinkCheckRecord{v->PeerId, ownId(), false, true, false}.encode());
        if (peer && peer->hasVideo && now - v->LastVideoTick > interval)
            session.link.send(CallCode::LinkCheck, LinkCheckRecord{v->PeerId, ownId(), false, false, true}.encode());
    }
}

void TCallEngine::receiveLinkCheck(const QByteArray &record)
{
    const LinkCheckRecord r = LinkCheckRecord::decode(record);
    if (r.other != ownId())
        return;
    if (r.audioSilent) {
        for (TAudioHandShake *a : std::as_const(m_audioCalls)) {
            CallView *view = viewOf(a);
            // The peer heard nothing from this side, so the audio link is switched to relayed,
            // unless this side's speaker is off.
            if (a->PeerId == r.own && a->InCall && !(view && view->speakerOff()))
                a->Link->Relayed = true;
        }
        return;
    }
    for (TVideoHandShake *v : std::as_const(m_videoCalls)) {
        if (v->PeerId != r.own || !v->InCall)
            continue;
        CallView *view = viewOf(v);
        // Without the voice flag, the silent link is the picture link. With it, the audio link is
        // switched, again unless this side's speaker is off.
        if (!r.videoVoiceSilent)
            v->VideoLink->Relayed = true;
        else if (!(view && view->speakerOff()))
            v->AudioLink->Relayed = true;
    }
}

void TCallEngine::onPresence(qint32 userId)
{
    const EmployeeRecord *e = session.roster.FindContactById(userId);
    // Calls end only when the contact's presence becomes the disconnected state.
    if (!e || e->presence != QStringLiteral("断开"))
        return;
    EndAudioCallOfUser(FindAudioCallOfPeer(userId));
    EndVideoCallOfUser(FindVideoCallOfPeer(userId));
}

bool TCallEngine::HandleLink(TChatingForm *window, const QString &href)
{
    auto after = [&href](const QString &prefix) { return href.mid(prefix.size()); };
    // Prefixes are matched without case, the rest of the href is the call id, and an unknown id
    // gives a null call, which each action ignores.
    auto is = [&href](const QString &prefix) { return href.startsWith(prefix, Qt::CaseInsensitive); };
    if (is(QStringLiteral("AHAccept_"))) {
        AcceptAudioCall(FindAudioCall(after(QStringLiteral("AHAccept_"))));
    } else if (is(QStringLiteral("AHdecline_"))) {
        DeclineAudioCall(FindAudioCall(after(QStringLiteral("AHdecline_"))));
    } else if (is(QStringLiteral("AHCancel_"))) {
        CancelAudioCall(FindAudioCall(after(QStringLiteral("AHCancel_"))));
    } else if (is(QStringLiteral("VHAccept_"))) {
        AcceptVideoCall(FindVideoCall(after(QStringLiteral("VHAccept_"))));
    } else if (is(QStringLiteral("VHdecline_"))) {
        DeclineVideoCall(FindVideoCall(after(QStringLiteral("VHdecline_"))));
    } else if (is(QStringLiteral("VHCancel_"))) {
        CancelVideoCall(FindVideoCall(after(QStringLiteral("VHCancel_"))));
    } else if (is(QStringLiteral("AHStop_")) || is(QStringLiteral("VHStop_"))) {
        // Either stop link ends all calls of the window, whatever id it carries.
        EndCallsOfWindow(window);
    } else {
        // Other links are left to the caller.
        return false;
    }
    return true;
}

void TCallEngine::EndCallsOfWindow(TChatingForm *window)
{
    // Both calls end as ended by this side, so the peer is notified of each.
    if (TAudioHandShake *a = AudioCallOfWindow(window))
        EndAudioCall(a, ownId());
    if (TVideoHandShake *v = VideoCallOfWindow(window))
        EndVideoCall(v, ownId());
}
