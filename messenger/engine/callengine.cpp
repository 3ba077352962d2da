/*
 * Runs two-party audio and video calls: it exchanges invitation, answer, notice and check records
 * over the session's server link, and carries voice and camera pictures over each call's own
 * links. Open calls live in one list per kind; handlers look a call up there by peer, id or
 * window, and AcceptCall, DeclineCall, CancelCall and EndCall act only on a call that isOpen still
 * finds. A call starts as an invitation block in its chat window; accepting starts the microphone,
 * speaker, camera and picture sender, and declining, cancelling or ending removes it from its
 * list, notes the outcome in the window and deletes it. Only one voice and one picture stream run
 * at a time, tracked by ActiveAudioPeer/Link and ActiveVideoPeer/Link. TSendVideo encodes frames
 * on its own thread and posts each piece back to the engine's thread to be sent.
 */
#include "messenger/engine/callengine.h"

#include "messenger/engine/chathistory.h"
#include "appfiles.h"
#include "messenger/engine/messengerstore.h"
#include "messenger/engine/session.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#include <chrono>

namespace {
const QString Red = QStringLiteral("#990000");
const QString Blue = QStringLiteral("#000099");

// What the two kinds of call differ in: the codes of their records, their
// name in the texts, the prefix of their links and the kind of their history record.
struct CallKind {
    // Record codes the engine sends for this kind; receiveNotice compares incoming codes against
    // cancel and end to tell the two apart.
    quint8 invite, answer, cancel, end;
    // name is put into every text shown about the call; link is the prefix of the call's hrefs,
    // which HandleLink matches against.
    QString name, link;
    // Passed unchanged to SendHistory as the kind of the report written when the peer ends a call.
    char history;
};

// Both kinds are built once as function statics and returned by reference, so callers may keep the
// reference.
const CallKind &callKind(bool video)
{
    static const CallKind audio{CallCode::AudioInvite, CallCode::AudioAnswer, CallCode::AudioCancel, CallCode::AudioEnd,
                                QStringLiteral("音频"), QStringLiteral("AH"), '2'};
    static const CallKind pictures{CallCode::VideoInvite, CallCode::VideoAnswer, CallCode::VideoCancel, CallCode::VideoEnd,
                                   QStringLiteral("视频"), QStringLiteral("VH"), '3'};
    // The audio entry uses the "AH" link prefix and the video entry uses "VH". HandleLink relies
    // on these two prefixes to tell audio links from video links.
    return video ? pictures : audio;
}

// The call's link endpoints into an invitation or an answer.
template <class Record>
void putEndpoints(Record &r, const TCallHandShake *call)
{
    // The i-th link's own local and public endpoints go into lan[i] and pub[i]. For an audio call
    // this is only the single Link.
    const QList<TMySocket *> links = call->links();
    for (qsizetype i = 0; i < links.size(); ++i) {
        r.lan[i] = links.at(i)->Local;
        r.pub[i] = links.at(i)->Public;
    }
}

// The settings key of the set-up wizard.
MessengerStore avKey()
{
    // Every use builds a fresh handle on the "AV" key. ensureSetup treats the key's mere existence
    // as proof that setup has run.
    return MessengerStore(QStringLiteral("AV"));
}

// Reads a device number stored by setup or by ChooseDefaultDevices. A missing entry reads as "0",
// and so does text that is not a number, since toInt then returns 0.
int deviceIndex(const QString &name)
{
    MessengerStore av = avKey();
    return av.readDefault(name, QStringLiteral("0")).toInt();
}
} // namespace

// Examples: video with closed gives "Images/VideoClose.gif"; audio without closed gives
// "Images/Audio.gif". The closed form marks blocks of calls that have finished.
QString CallPictureName(bool video, bool closed)
{
    return QStringLiteral("Images/%1%2.gif").arg(video ? QStringLiteral("Video") : QStringLiteral("Audio"),
                                                  closed ? QStringLiteral("Close") : QString());
}

// The picture sender.

TSendVideo::TSendVideo(QObject *context, std::function<void(const QByteArray &)> send, int gapMs)
    : m_context(context), m_send(std::move(send)), m_gapMs(gapMs)
{
}

// Joins the worker thread before the members it uses are destroyed.
TSendVideo::~TSendVideo()
{
    stop();
}

bool TSendVideo::open(int width, int height)
{
    // The encoder is opened at 15 frames a second; start must follow a successful open for the
    // frames to encode.
    return encoder.open(width, height, 15);
}

void TSendVideo::start(qint32 receiver, qint32 sender)
{
    // Stopping first joins any earlier worker, so at most one thread runs. The receiver and sender
    // ids are then set while no thread reads them.
    stop();
    m_receiver = receiver;
    m_sender = sender;
    m_stop = false;
    // The thread captures this, so the object must outlive it; stop and the destructor join the
    // thread before that ends.
    m_thread = std::thread([this] { run(); });
}

void TSendVideo::stop()
{
    {
        // The queue is cleared under the lock, so no frame waiting at the stop is encoded
        // afterwards.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    // Wakes the worker from either of its waits, the wait for a frame or the gap between pieces,
    // so join does not wait out a gap.
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TSendVideo::queue(const VideoFrame &frame)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Once stopped, frames are refused until start clears the flag again.
        if (m_stop)
            return;
        // Bounded by dropping from the front: with MaxWaiting at 3 and three frames waiting, the
        // oldest is discarded and counted before the new one goes in, so the latest pictures win.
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
    // Numbers the frames of this run from 0. A receiver resets its rate statistics on frame 0,
    // piece 1.
    qint32 frameCounter = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            break;
        const VideoFrame frame = std::move(m_queue.front());
        m_queue.pop_front();
        // Encoding runs without the lock, so queue() can keep adding frames meanwhile. It also
        // means the queue may have changed by the time the lock is taken back.
        lock.unlock();
        bool key = false;
        // Asks for a frame no larger than one piece record may carry; CutFrame then splits the
        // data into records addressed to the receiver.
        const QByteArray data = encoder.encode(frame, &key, VideoPieceRecord::MaxFrameBytes);
        const QList<VideoPieceRecord> pieces = CutFrame(data, key, frameCounter, m_receiver, m_sender);
        lock.lock();
        // A frame that yields no pieces is skipped and does not advance frameCounter.
        if (pieces.isEmpty())
            continue;
        for (const VideoPieceRecord &p : pieces) {
            if (m_stop)
                break;
            const QByteArray record = p.encode();
            // Each piece is posted to the context object's thread; the QPointer check drops the
            // send if that object has been destroyed before the queued call runs.
            QPointer<QObject> context = m_context;
            auto send = m_send;
            QMetaObject::invokeMethod(
                context.data(), [context, send, record] {
                    if (context)
                        send(record);
                },
                Qt::QueuedConnection);
            ++piecesSent;
            // Paces the pieces m_gapMs apart while releasing the lock; a stop ends the wait at
            // once, and the loop check above then leaves the remaining pieces unsent.
            m_wake.wait_for(lock, std::chrono::milliseconds(m_gapMs), [this] { return m_stop; });
        }
        ++frameCounter;
        ++framesSent;
    }
}

// The engine.

TCallEngine::TCallEngine(TChatEngine &c, QObject *parent) : QObject(parent), ChatLinkHost(c), session(c.session)
{
    // tick supplies the millisecond counter used for call ids and for the silence and frame-rate
    // measurements.
    tick = SystemTick;
    // The same 5000 ms interval is also the silence limit that TimeCheckAVErrorTimer compares each
    // call's last packet time against.
    TimeCheckAVError.setInterval(5000);
    connect(&TimeCheckAVError, &QTimer::timeout, this, &TCallEngine::TimeCheckAVErrorTimer);
    connect(&session, &TMessengerSession::otherRecord, this, &TCallEngine::HandleRecord);
    connect(&session, &TMessengerSession::presenceChanged, this, [this](qint32 id, const QString &) { onPresence(id); });
    // The own logout ends every call as closing its window would.
    connect(&session, &TMessengerSession::loggedOut, this, [this] {
        // callsOf returns a copy, so ending calls while iterating does not disturb the loop.
        for (bool video : {false, true})
            for (TCallHandShake *c : callsOf(video))
                EndCallOnClose(c);
    });
}

TCallEngine::~TCallEngine()
{
    // Stops pictures and voice before deleting the calls, because both hold raw pointers to those
    // calls' links. Calls deleted here send no notices and write nothing into their windows.
    stopPictures();
    stopVoice();
    qDeleteAll(m_audioCalls);
    qDeleteAll(m_videoCalls);
}

void TCallEngine::deliver(quint8 code, const QByteArray &record)
{
    // A public entry into the same dispatch as records that arrive from the session.
    HandleRecord(code, record);
}

void TCallEngine::HandleRecord(quint8 code, const QByteArray &record)
{
    // Codes not listed are ignored. The four cancel and end codes share one handler, which works
    // out the kind from the code itself.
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
    // An unknown id falls back to the number as text; for example 1234 gives "1234".
    return e ? e->nickname : QString::number(id);
}

CallControls *TCallEngine::controlsOf(const TCallHandShake *call) const
{
    // A call with no window gets no controls, so every drawing step below is skipped for calls
    // whose window is gone or was never set.
    return call && call->View ? call->View->callControls(const_cast<TCallEngine &>(*this)) : nullptr;
}

void TCallEngine::notice(const TCallHandShake *call, const QString &text)
{
    if (call->View)
        call->View->callNotice(text);
}

QList<TCallHandShake *> TCallEngine::callsOf(bool video) const
{
    // Returns copies of the lists, so callers may end and delete calls while iterating over the
    // result.
    return video ? QList<TCallHandShake *>(m_videoCalls.cbegin(), m_videoCalls.cend())
                 : QList<TCallHandShake *>(m_audioCalls.cbegin(), m_audioCalls.cend());
}

bool TCallEngine::isOpen(const TCallHandShake *call) const
{
    // By address alone: call may be one that has ended.
    return call && (callsOf(false).contains(call) || callsOf(true).contains(call));
}

TCallHandShake *TCallEngine::FindCall(bool video, const QString &callId) const
{
    // Ids are compared without regard to case, matching the case-insensitive prefix test in
    // HandleLink.
    for (TCallHandShake *c : callsOf(video))
        if (c->CallId.compare(callId, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

TCallHandShake *TCallEngine::CallOfPeer(bool video, qint32 userId) const
{
    // The first call of the kind with that peer wins. AcceptCall ends every other call of the
    // kind, so at most one of them is in progress.
    for (TCallHandShake *c : callsOf(video))
        if (c->PeerId == userId)
            return c;
    return nullptr;
}

TCallHandShake *TCallEngine::CallOfWindow(bool video, const CallView *window) const
{
    if (!window)
        return nullptr;
    for (TCallHandShake *c : callsOf(video))
        if (c->View == window)
            return c;
    return nullptr;
}

int TCallEngine::CallCountOfWindow(const CallView *window) const
{
    // Counts 0, 1 or 2, one for each kind of call that is open in the window.
    return (AudioCallOfWindow(window) ? 1 : 0) + (VideoCallOfWindow(window) ? 1 : 0);
}

void TCallEngine::InstallVideoCodec()
{
    // Only the program folder's own installer is ever started.
    const QString script = AppFile(QStringLiteral("INSTMPG4.BAT"));
    const QString program = AppFile(QStringLiteral("INSTMPG4.EXE"));
    // The script is preferred and is run through /bin/sh. Otherwise the program is started if it
    // is executable, and if neither exists nothing happens. Both start detached in the program
    // folder.
    if (QFileInfo(script).isFile())
        QProcess::startDetached(QStringLiteral("/bin/sh"), {script}, AppDir());
    else if (QFileInfo(program).isExecutable())
        QProcess::startDetached(program, {}, AppDir());
}

qint32 TCallEngine::targetOf(CallView *window, QString *nickname) const
{
    qint32 target = 0;
    int others = 0;
    // If exactly one participant besides oneself is in the conversation, that one is the target.
    // For example, ids {own, 17} give 17, while {own, 17, 23} fall through to the selected
    // participant.
    for (qint32 id : window->callConversation().ids) {
        if (id != ownId()) {
            target = id;
            ++others;
        }
    }
    // With zero or several others, the window's selection decides; 0 means nobody was chosen.
    if (others != 1)
        target = window->selectedParticipant();
    if (target != 0 && nickname)
        *nickname = nicknameOf(target);
    return target;
}

void TCallEngine::StartAudioCallFor(CallView *window)
{
    if (!window)
        return;
    QString nick;
    const qint32 target = targetOf(window, &nick);
    // The checks run in this order, each with its own notice: own sound device, then a chosen
    // target, then the target's sound device from the roster.
    if (!session.hasAudioDevice) {
        window->callNotice(QStringLiteral("您的机器没有安装声音设备，不能进行音频对话"));
        return;
    }
    if (target == 0) {
        window->callNotice(QStringLiteral("请先在“当前对话列表”中选择您要邀请的开始进行音频对话的人！"));
        return;
    }
    const EmployeeRecord *e = session.roster.FindContactById(target);
    if (!e || !e->hasAudio) {
        window->callNotice(QStringLiteral("对方的机器没有安装声音设备，不能进行音频对话"));
        return;
    }
    StartAudioCall(window, target, nick, false);
}

void TCallEngine::StartVideoCallFor(CallView *window)
{
    if (!window)
        return;
    // Once a camera has been found the flag stays set; otherwise the devices are probed again on
    // each attempt.
    session.hasVideoDevice = session.hasVideoDevice || AvDevices::HasVideoDevice();
    QString nick;
    const qint32 target = targetOf(window, &nick);
    if (target == 0) {
        window->callNotice(QStringLiteral("请先在“当前对话列表”中选择您要邀请的开始进行视频对话的人！"));
        return;
    }
    const EmployeeRecord *e = session.roster.FindContactById(target);
    // Refused only when neither side has a camera, since a call where one side has one can still
    // show pictures one way.
    if (!session.hasVideoDevice && (!e || !e->hasVideo)) {
        window->callNotice(QStringLiteral("您和 ") + nick + QStringLiteral(" 的机器均没有安装视频捕获设备，不能开启网络摄像机功能"));
        return;
    }
    StartVideoCall(window, target, nick, false);
}

std::unique_ptr<TMySocket> TCallEngine::makeLink(qint32 peerId, const PeerEndpoint &lan, const PeerEndpoint &pub,
                                                bool incoming)
{
    auto link = std::make_unique<TMySocket>(peerId, false, *this);
    // An incoming link already knows the inviter's endpoints from the invitation and punches at
    // once. An outgoing link receives them later through SetPeerEndpoints when an accepting answer
    // arrives.
    if (incoming) {
        link->PeerLocal = lan;
        link->PeerPublic = pub;
        link->Punch();
    }
    return link;
}

void TCallEngine::whenLinksKnown(TCallHandShake *call, std::function<void()> then)
{
    // One wait for all the call's links: they learn their endpoints side by side.
    const QDeadlineTimer deadline(publicWaitMs);
    // The links are visited one after another; each gets what is left of one shared deadline. If
    // the first takes 300 ms of the wait, the second has 300 ms less.
    const QList<TMySocket *> links = call->links();
    // The chain refers to itself only weakly; the shared pointer locked into each pending callback
    // keeps it alive after this function returns, and it is freed when the last callback goes.
    auto next = std::make_shared<std::function<void(qsizetype)>>();
    *next = [links, deadline, then = std::move(then), weak = std::weak_ptr(next)](qsizetype i) {
        // A call with no links runs then at once.
        if (i == links.size()) {
            then();
            return;
        }
        // The links go with the call: a call ended meanwhile runs nothing.
        links.at(i)->WhenPublicKnown(int(deadline.remainingTime()), [i, self = weak.lock()] { (*self)(i + 1); });
    };
    (*next)(0);
}

template <class Record>
void TCallEngine::sendWhenKnown(TCallHandShake *call, quint8 code, Record record)
{
    // The record is copied into the callback, and the endpoints are filled in only when the wait
    // ends, so they are the ones the links know by then.
    whenLinksKnown(call, [this, call, code, record]() mutable {
        putEndpoints(record, call);
        session.link.send(code, record.encode(call->video));
    });
}

bool TCallEngine::ensureSetup()
{
    // Setup counts as done once the "AV" key exists, whatever it holds.
    if (avKey().exists())
        return true;
    // With a window host, setup succeeds only if the wizard reports success and the key exists
    // afterwards. Without one, default devices are written and setup always succeeds.
    if (windows)
        return windows->runCallSetup() && avKey().exists();
    ChooseDefaultDevices();
    return true;
}

void TCallEngine::ChooseDefaultDevices()
{
    MessengerStore av = avKey();
    // Device 0 is chosen for the microphone, the speaker and the camera alike. deviceIndex reads
    // these same entries back.
    av.write(QStringLiteral("MicDevice"), QStringLiteral("0"));
    av.write(QStringLiteral("SpeakerDevice"), QStringLiteral("0"));
    av.write(QStringLiteral("VideoDevice"), QStringLiteral("0"));
}

void TCallEngine::watchWindow(CallView *window)
{
    // Each window is connected to once, however many calls it hosts.
    if (m_watched.contains(window))
        return;
    m_watched.append(window);
    // The window pointer is captured as a plain value and used only to look up and detach calls,
    // never dereferenced once the object is destroyed.
    connect(window->viewObject(), &QObject::destroyed, this, [this, window] { onWindowGone(window); });
}

void TCallEngine::onWindowGone(CallView *window)
{
    m_watched.removeAll(window);
    // The window is being destroyed: it is no chat window any more and its
    // children are gone, so its calls end without drawing in it (call
    // controls asked of it now would be a new panel under a dying parent).
    QList<TCallHandShake *> calls;
    for (bool video : {false, true})
        if (TCallHandShake *c = CallOfWindow(video, window))
            calls.append(c);
    // Clearing View first makes controlsOf return null, so the notes and lines written while the
    // calls end are skipped.
    for (TCallHandShake *c : std::as_const(calls))
        c->View = nullptr;
    for (TCallHandShake *c : std::as_const(calls))
        EndCallOnClose(c);
}

void TCallEngine::showInvitation(TCallHandShake *call)
{
    CallControls *controls = controlsOf(call);
    const bool v = call->video;
    const QString kind = callKind(v).name;
    const QString prefix = callKind(v).link;
    // The name is escaped for the HTML block; actionText keeps the plain name, because noteAction
    // escapes actionText as a whole.
    const QString name = call->PeerName.toHtmlEscaped();
    QString html;
    if (call->Incoming) {
        // Each link is the kind's prefix, an action and the call id, for example
        // "VHAccept_V1234_5000", which HandleLink parses back into a call.
        html = name + QStringLiteral(" 邀请您开始") + kind + QStringLiteral("对话，您可以选择 ") +
               LinkHtml(prefix + QStringLiteral("Accept_") + call->CallId, QStringLiteral("接受") + kind + QStringLiteral("对话邀请"),
                    QStringLiteral("接受")) +
               QStringLiteral(" 或 ") +
               LinkHtml(prefix + QStringLiteral("decline_") + call->CallId, QStringLiteral("拒绝") + kind + QStringLiteral("对话邀请"),
                    QStringLiteral("拒绝")) +
               QStringLiteral(" 该邀请。");
        // A plain-text copy of the block without its links; noteAction later redraws the block
        // from this text.
        call->actionText = call->PeerName + QStringLiteral(" 邀请您开始") + kind + QStringLiteral("对话，您可以选择 接受 或 拒绝 该邀请。");
    } else {
        html = QStringLiteral("您已邀请 ") + name + QStringLiteral(" 开始") + kind + QStringLiteral("对话，请等待回应或 ") +
               LinkHtml(prefix + QStringLiteral("Cancel_") + call->CallId, QStringLiteral("取消") + kind + QStringLiteral("对话邀请"),
                    QStringLiteral("取消")) +
               QStringLiteral(" 该邀请。");
        call->actionText = QStringLiteral("您已邀请 ") + call->PeerName + QStringLiteral(" 开始") + kind +
                           QStringLiteral("对话，请等待回应或 取消 该邀请。");
    }
    if (controls)
        controls->appendCallBlock(call->ActionId, CallPictureName(v, false), html);
}

void TCallEngine::noteAction(TCallHandShake *call, const QString &note, bool closed)
{
    // The block is redrawn from actionText with the note added in red, and with the closed picture
    // when the call has finished.
    if (CallControls *controls = controlsOf(call))
        controls->setCallBlock(call->ActionId, CallPictureName(call->video, closed),
                           call->actionText.toHtmlEscaped() + QStringLiteral("<font color=\"%1\">%2</font>").arg(Red, note));
    // Notes build up in actionText, so a later note is shown after any earlier ones.
    call->actionText += note;
}

void TCallEngine::chatLine(TCallHandShake *call, const QString &text, const QString &colour, bool closed)
{
    if (CallControls *controls = controlsOf(call))
        controls->appendCallLine(CallPictureName(call->video, closed),
                             QStringLiteral("<font color=\"%1\">%2</font>").arg(colour, text.toHtmlEscaped()));
}

void TCallEngine::removeCall(TCallHandShake *call)
{
    // Only unlinks the call from its list, without deleting it; after this, isOpen is false for
    // it, so a repeated accept, decline or end of the same pointer is ignored.
    if (call->video)
        m_videoCalls.removeAll(static_cast<TVideoHandShake *>(call));
    else
        m_audioCalls.removeAll(static_cast<TAudioHandShake *>(call));
}

// Either kind of call.

bool TCallEngine::mayStart(CallView *window, bool incoming, const QList<std::pair<bool, QString>> &refusals)
{
    // refusals pairs a kind with its notice: the first kind the window already has a call of stops
    // the start and shows that notice.
    if (!window)
        return false;
    for (const auto &[video, text] : refusals) {
        if (CallOfWindow(video, window)) {
            window->callNotice(text);
            return false;
        }
    }
    // An incoming call skips setup here; AcceptCall runs it when the user accepts.
    return incoming || ensureSetup();
}

void TCallEngine::initCall(TCallHandShake *call, CallView *window, qint32 peerId, const QString &nickname, bool incoming)
{
    // Example: a video call to peer 1234 at tick 5000 gets CallId "V1234_5000", ImageId
    // "Image_V1234_5000" and ActionId "ActionV1234_5000".
    call->Incoming = incoming ? 1 : 0;
    call->PeerId = peerId;
    call->PeerName = nickname;
    call->View = window;
    call->CallId = QStringLiteral("%1%2_%3").arg(call->video ? QLatin1Char('V') : QLatin1Char('A')).arg(peerId).arg(tick());
    call->ImageId = QStringLiteral("Image_") + call->CallId;
    call->ActionId = QStringLiteral("Action") + call->CallId;
}

void TCallEngine::admitCall(TCallHandShake *call)
{
    CallView *window = call->View;
    // A call with no window is deleted before it enters any list, so nothing else can reach it.
    if (!window) { // no window to show it in
        delete call;
        return;
    }
    if (!call->Incoming) {
        // The invitation names the links' public endpoints: it goes once the
        // server has told them, or without them once the wait is over.
        CallInviteRecord r;
        r.invitee = call->PeerId;
        r.inviter = ownId();
        r.block = window->callConversation();
        // The call pointer is captured for the deferred send. The record is filled with the
        // conversation now, while the endpoints are added only when the wait ends.
        sendWhenKnown(call, callKind(call->video).invite, r);
    }
    if (call->video)
        m_videoCalls.append(static_cast<TVideoHandShake *>(call));
    else
        m_audioCalls.append(static_cast<TAudioHandShake *>(call));
    // The window is watched so its destruction ends the calls it hosts.
    watchWindow(window);
    showInvitation(call);
}

void TCallEngine::AcceptCall(TCallHandShake *call)
{
    // Also guards against a null call, since HandleLink passes whatever FindCall returned.
    if (!isOpen(call))
        return;
    const CallKind &kind = callKind(call->video);
    if (call->video)
        session.hasVideoDevice = session.hasVideoDevice || AvDevices::HasVideoDevice();
    // Only an incoming call runs setup here; if setup fails, the call is declined.
    if (call->Incoming && !ensureSetup()) {
        DeclineCall(call);
        return;
    }
    CallControls *controls = controlsOf(call);
    if (controls && !call->video)
        controls->clearTyping();
    // The last-packet times start now, so the silence check waits a full interval before its first
    // link check.
    call->InCall = 1;
    call->LastAudioTick = tick();
    if (call->video)
        static_cast<TVideoHandShake *>(call)->LastVideoTick = call->LastAudioTick;
    call->StartTime = QDateTime::currentDateTime();
    // The timer is started by the first accepted call and stops itself when no calls remain.
    if (!TimeCheckAVError.isActive())
        TimeCheckAVError.start();
    if (call->Incoming) {
        CallAnswerRecord r;
        r.inviter = call->PeerId;
        r.invitee = ownId();
        r.accepted = true;
        // Only the invitee answers; the inviter learns of acceptance from that answer, so on its
        // side only a line is shown.
        sendWhenKnown(call, kind.answer, r);
    } else {
        chatLine(call, call->PeerName + QStringLiteral(" 接受了您的") + kind.name + QStringLiteral("对话邀请。"), Blue, false);
    }
    call->actionText = QStringLiteral("正在与 ") + call->PeerName + QStringLiteral(" 进行") + kind.name + QStringLiteral("对话...  结束 。");
    if (controls)
        controls->setCallBlock(call->ActionId, CallPictureName(call->video, false),
                           QStringLiteral("正在与 ") + call->PeerName.toHtmlEscaped() + QStringLiteral(" 进行") + kind.name +
                               QStringLiteral("对话... ") +
                               LinkHtml(kind.link + QStringLiteral("Stop_") + call->CallId,
                                        QStringLiteral("结束") + kind.name + QStringLiteral("对话"), QStringLiteral("结束")) +
                               QStringLiteral(" 。"));
    // One microphone, one camera: every other call of the kind ends.
    for (TCallHandShake *other : callsOf(call->video))
        if (other != call)
            EndCallOnClose(other);
    // A video call may also take the voice in startMedia. An audio call sends voice over its
    // single link.
    if (call->video)
        startMedia(static_cast<TVideoHandShake *>(call), controls);
    else
        startVoice(call, call->links().constFirst());
}

void TCallEngine::DeclineCall(TCallHandShake *call)
{
    if (!isOpen(call))
        return;
    // The call leaves its list before the notes are drawn and is deleted at the end.
    removeCall(call);
    if (call->Incoming) {
        CallAnswerRecord r;
        r.inviter = call->PeerId;
        r.invitee = ownId();
        // An answer record whose accepted flag stays at its default is the refusal; the inviter's
        // receiveAnswer then declines on its side.
        session.link.send(callKind(call->video).answer, r.encode(call->video));
        noteAction(call, QStringLiteral("（已拒绝）"), true);
    } else {
        noteAction(call, QStringLiteral("（已被拒绝）"), true);
        chatLine(call, call->PeerName + QStringLiteral(" 拒绝了您的") + callKind(call->video).name + QStringLiteral("对话邀请。"),
                 Red, true);
    }
    delete call;
}

void TCallEngine::CancelCall(TCallHandShake *call)
{
    if (!isOpen(call))
        return;
    removeCall(call);
    noteAction(call, QStringLiteral("（已取消）"), true);
    // Only the inviter tells the peer. Cancelling a received invitation sends nothing.
    if (!call->Incoming)
        session.link.send(callKind(call->video).cancel, CallNoticeRecord{call->PeerId, ownId()}.encode());
    delete call;
}

void TCallEngine::EndCall(TCallHandShake *call, qint32 ender)
{
    if (!isOpen(call))
        return;
    const CallKind &kind = callKind(call->video);
    removeCall(call);
    // The controls are fetched after removeCall, so they still resolve through the call's View.
    CallControls *controls = controlsOf(call);
    if (controls && call->video)
        controls->closeVideoForm();
    // When this side ends the call, the peer is told. When the peer ended it, a line is shown
    // instead, and a history record is written if reporting for the kind is on and the call had
    // started.
    if (ender == ownId()) {
        session.link.send(kind.end, CallNoticeRecord{call->PeerId, ownId()}.encode());
    } else {
        chatLine(call, call->PeerName + QStringLiteral(" 结束了") + kind.name + QStringLiteral("对话。"), Red, true);
        const bool report = call->video ? session.ReportVideoCalls : session.ReportAudioCalls;
        if (report && call->StartTime.isValid())
            session.SendHistory(call->PeerId, ownId(), qint32(call->StartTime.msecsTo(QDateTime::currentDateTime())),
                                call->StartTime, 0, QString(), kind.history);
    }
    noteAction(call, QStringLiteral("（已结束）"), true);
    // The video call's media is stopped only if it still owns the active streams; see the two
    // endMedia overloads.
    if (call->video)
        endMedia(static_cast<TVideoHandShake *>(call), controls);
    else
        endMedia(static_cast<TAudioHandShake *>(call), controls);
    delete call;
}

// Ends a call the way closing its window would: end it if in progress, decline a received
// invitation, cancel one this side sent.
void TCallEngine::EndCallOnClose(TCallHandShake *call)
{
    if (!call)
        return;
    if (call->InCall)
        EndCall(call, ownId());
    else if (call->Incoming)
        DeclineCall(call);
    else
        CancelCall(call);
}

// Reacts to the peer going away: a call in progress ends as ended by the peer; a call not yet in
// progress is cancelled.
void TCallEngine::EndCallOfUser(TCallHandShake *call)
{
    if (!call)
        return;
    if (call->InCall)
        EndCall(call, call->PeerId);
    else
        CancelCall(call);
}

// Audio calls.

void TCallEngine::StartAudioCall(CallView *window, qint32 peerId, const QString &nickname, bool incoming,
                                 const PeerEndpoint &lan, const PeerEndpoint &pub)
{
    // An audio call is refused when the window already has either kind of call, since a video call
    // may already carry the voice.
    if (!mayStart(window, incoming,
                  {{false, QStringLiteral("当前对话窗口已经打开了音频对话功能！")},
                   {true, QStringLiteral("当前对话窗口已经打开了音频视频对话功能！")}}))
        return;
    auto *call = new TAudioHandShake;
    initCall(call, window, peerId, nickname, incoming);
    call->Link = makeLink(peerId, lan, pub, incoming);
    admitCall(call);
}

void TCallEngine::startVoice(TCallHandShake *call, TMySocket *link)
{
    // Any earlier voice stops first, so its devices and codecs are closed and freed before new
    // ones are made.
    stopVoice();
    ActiveAudioPeer = call->PeerId;
    ActiveAudioLink = link;
    // Device numbers are read anew at each start, so a change made in setup applies to the next
    // call.
    m_micIndex = deviceIndex(QStringLiteral("MicDevice"));
    m_speakerIndex = deviceIndex(QStringLiteral("SpeakerDevice"));
    m_encoder = new GsmWav49Codec;
    m_decoder = new GsmWav49Codec;
    CallControls *controls = controlsOf(call);
    if (controls)
        controls->showAudioControls(true);
    // Each device is opened unless its control is switched off; a failure is reported in the
    // window but does not end the call.
    if ((!controls || !controls->microphoneOff()) && !openMicrophone() && controls)
        controls->appendCallLine(QStringLiteral("Images/AudioClose.gif"),
                             QStringLiteral("<font color=\"%1\">打开音频输入设备时出错。</font>").arg(Red));
    if ((!controls || !controls->speakerOff()) && !openSpeaker() && controls)
        controls->appendCallLine(QStringLiteral("Images/AudioClose.gif"),
                             QStringLiteral("<font color=\"%1\">打开音频输出设备时出错。</font>").arg(Red));
}

bool TCallEngine::openMicrophone()
{
    m_mic = makeAudioInput(m_micIndex);
    // The stored volume is applied before opening, so a change made during an earlier call carries
    // over.
    m_mic->setVolume(m_micVolume);
    // Captured samples go to captured, which encodes them and sends them to ActiveAudioPeer.
    m_mic->onSamples = [this](const QByteArray &pcm) { captured(pcm); };
    if (m_mic->open(GsmWav49Codec::SampleRate))
        return true;
    // On failure m_mic is left empty; SetMicrophoneOff(false) may try again later.
    m_mic.reset();
    return false;
}

bool TCallEngine::openSpeaker()
{
    m_speaker = makeAudioOutput(m_speakerIndex);
    m_speaker->setVolume(m_speakerVolume);
    if (m_speaker->open(GsmWav49Codec::SampleRate))
        return true;
    m_speaker.reset();
    return false;
}

void TCallEngine::stopVoice()
{
    // Clearing the active peer makes captured ignore samples delivered from here on. m_voiceOut is
    // emptied, so the next call starts with no bytes left over.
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
    m_voiceOut.clear();
}

void TCallEngine::captured(const QByteArray &pcm)
{
    if (ActiveAudioPeer == 0 || !m_encoder)
        return;
    // Encoded bytes collect in m_voiceOut and go out in whole packets; a remainder shorter than a
    // packet waits for the next capture.
    m_voiceOut += m_encoder->encode(pcm);
    // Two blocks (640 samples, 58 ms) a packet.
    constexpr int PacketBytes = 2 * GsmWav49Codec::BlockBytes;
    while (m_voiceOut.size() >= PacketBytes) {
        AudioPacketRecord p{ActiveAudioPeer, ownId(), m_voiceOut.left(PacketBytes)};
        m_voiceOut.remove(0, PacketBytes);
        // voiceSent counts only packets the link reports as sent.
        if (ActiveAudioLink && ActiveAudioLink->SendPacket(CallCode::AudioPacket, p.encode()))
            ++voiceSent;
    }
}

TCallHandShake *TCallEngine::voiceCallOf(CallView *window) const
{
    // The window's audio call is preferred; its video call counts only when there is none. Either
    // way the call must be in progress and hold the active voice.
    TCallHandShake *call = AudioCallOfWindow(window);
    if (!call)
        call = VideoCallOfWindow(window);
    return call && call->InCall && ActiveAudioPeer == call->PeerId ? call : nullptr;
}

void TCallEngine::SetMicrophoneOff(CallView *window, bool off)
{
    // Windows whose call does not hold the voice are ignored. Switching on a device that is
    // already open does nothing.
    if (!voiceCallOf(window))
        return;
    if (off) {
        if (m_mic)
            m_mic->close();
        m_mic.reset();
    } else if (!m_mic) {
        openMicrophone();
    }
}

void TCallEngine::SetSpeakerOff(CallView *window, bool off)
{
    if (!voiceCallOf(window))
        return;
    if (off) {
        if (m_speaker)
            m_speaker->close();
        m_speaker.reset();
    } else if (!m_speaker) {
        openSpeaker();
    }
}

void TCallEngine::SetVolume(bool speaker, double volume)
{
    if (speaker) {
        // The volume is stored for the next open and applied now if the device is open.
        m_speakerVolume = volume;
        if (m_speaker)
            m_speaker->setVolume(volume);
    } else {
        m_micVolume = volume;
        if (m_mic)
            m_mic->setVolume(volume);
    }
}

void TCallEngine::endMedia(TAudioHandShake *call, CallControls *controls)
{
    if (controls)
        controls->showAudioControls(false);
    // Voice stops only if it runs over this call's link; otherwise another call holds it.
    if (ActiveAudioLink == call->Link.get())
        stopVoice();
}

// Video calls.

void TCallEngine::StartVideoCall(CallView *window, qint32 peerId, const QString &nickname, bool incoming,
                                 const CallInviteRecord *invite)
{
    if (!mayStart(window, incoming, {{true, QStringLiteral("当前对话窗口已经打开了网络摄像机功能！")}}))
        return;
    auto *call = new TVideoHandShake;
    initCall(call, window, peerId, nickname, incoming);
    // For an incoming call the audio link takes the invitation's first endpoints and the video
    // link the second; an outgoing call starts both links empty.
    call->AudioLink = makeLink(peerId, invite ? invite->lan[0] : PeerEndpoint{}, invite ? invite->pub[0] : PeerEndpoint{},
                               incoming);
    call->VideoLink = makeLink(peerId, invite ? invite->lan[1] : PeerEndpoint{}, invite ? invite->pub[1] : PeerEndpoint{},
                               incoming);
    admitCall(call);
}

void TCallEngine::startMedia(TVideoHandShake *call, CallControls *controls)
{
    // The peer's camera: the remote picture and a fresh decoder (its format comes with codes 28 and 29).
    const EmployeeRecord *peer = session.roster.FindContactById(call->PeerId);
    // The peer's camera comes from the roster. Without one, no remote picture is shown and no
    // decoder is prepared.
    call->peerCamera = peer && peer->hasVideo;
    if (call->peerCamera) {
        call->assembler.clear();
        call->decoder.reset();
        if (controls)
            controls->showRemotePicture(true);
    }
    call->ownCamera = session.hasVideoDevice;
    if (call->ownCamera)
        startPictures(call);
    // A video call carries the voice only when its window has no audio call and this machine has a
    // sound device; ownVoice records this for endMedia.
    if (session.hasAudioDevice && !AudioCallOfWindow(call->View)) {
        call->ownVoice = true;
        startVoice(call, call->AudioLink.get());
    }
}

void TCallEngine::startPictures(TVideoHandShake *call)
{
    stopPictures();
    CallControls *controls = controlsOf(call);
    ActiveVideoPeer = call->PeerId;
    ActiveVideoLink = call->VideoLink.get();
    m_sender = std::make_unique<TSendVideo>(
        this,
        [this](const QByteArray &record) {
            if (ActiveVideoLink)
                ActiveVideoLink->SendPacket(CallCode::VideoPiece, record);
        },
        pieceGapMs);
    // If the encoder does not open, no format or codec record goes out and the camera stays
    // closed; the call goes on without own pictures.
    if (!m_sender->open(captureWidth, captureHeight)) {
        m_sender.reset();
        notice(call, QStringLiteral("您的机器未安装系统所需的MPEG4解码器!"));
        return;
    }
    VideoFormatRecord format{call->PeerId, captureWidth, captureHeight, VideoCodec::PreferredFourCC};
    // Format and codec go over the server link, before any piece goes over the video link.
    session.link.send(CallCode::VideoFormat, format.encode());
    VideoCodecRecord codec;
    codec.receiver = call->PeerId;
    codec.fourcc = VideoCodec::PreferredFourCC;
    session.link.send(CallCode::VideoCodec, codec.encode());
    m_sender->start(call->PeerId, ownId());
    m_camera = makeVideoInput(deviceIndex(QStringLiteral("VideoDevice")));
    // Each frame is queued for sending and drawn as the own picture. It finds its call through
    // ActiveVideoPeer, so frames are not drawn once pictures have stopped.
    m_camera->onFrame = [this](const VideoFrame &frame) {
        if (m_sender)
            m_sender->queue(frame);
        if (TVideoHandShake *c = FindVideoCallOfPeer(ActiveVideoPeer))
            if (CallControls *v = controlsOf(c))
                v->drawOwn(frame);
    };
    if (controls)
        controls->showOwnPicture(true);
    if (!m_camera->open(captureWidth, captureHeight, captureFps)) {
        m_camera.reset();
        if (controls)
            controls->appendCallLine(QStringLiteral("Images/VideoClose.gif"),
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
    ActiveVideoLink = nullptr;
}

void TCallEngine::endMedia(TVideoHandShake *call, CallControls *controls)
{
    // Pictures stop only if they belong to this call's peer and video link.
    if (ActiveVideoPeer == call->PeerId && ActiveVideoLink == call->VideoLink.get())
        stopPictures();
    if (controls) {
        controls->showOwnPicture(false);
        controls->showRemotePicture(false);
    }
    // The remote decoder belongs to the call and is freed even when the call never held the active
    // pictures.
    call->decoder.reset();
    // The call's own voice only (an audio call of the window carries the voice otherwise).
    if (call->ownVoice && ActiveAudioPeer == call->PeerId && ActiveAudioLink == call->AudioLink.get()) {
        if (controls)
            controls->showAudioControls(false);
        stopVoice();
    }
}

// Received records.

void TCallEngine::receiveInvite(const QByteArray &record, bool video)
{
    // The invitation is ignored unless it is addressed to this side, comes from someone else in
    // the roster, names a conversation holding both parties, and a window host exists.
    const CallInviteRecord r = CallInviteRecord::decode(record, video);
    if (r.invitee != ownId() || r.inviter == ownId() || !session.roster.FindContactById(r.inviter) ||
        !r.block.contains(r.inviter) || !r.block.contains(ownId()) || !windows)
        return;
    // The window may close while the call's links wait for their endpoints.
    CallView *window = windows->callWindow(r.block);
    if (!window)
        return;
    // Taken before the call starts, so the invitation is counted only if the window object still
    // exists afterwards.
    const QPointer<QObject> alive = window->viewObject();
    const QString nick = nicknameOf(r.inviter);
    if (video)
        StartVideoCall(window, r.inviter, nick, true, &r);
    else
        StartAudioCall(window, r.inviter, nick, true, r.lan[0], r.pub[0]);
    // Unread; a window that is not on screen waits in the list of unread conversations.
    if (alive)
        window->countInvitation();
}

void TCallEngine::receiveAnswer(const QByteArray &record, bool video)
{
    const CallAnswerRecord r = CallAnswerRecord::decode(record, video);
    // Answers for invitations sent by other users are ignored.
    if (r.inviter != ownId())
        return;
    TCallHandShake *call = CallOfPeer(video, r.invitee);
    // Only the answer to an invitation of this side that is still open.
    if (!call || call->Incoming || call->InCall)
        return;
    if (r.accepted) {
        // Only an acceptance carries the invitee's endpoints; each link takes the pair at its own
        // index.
        const QList<TMySocket *> links = call->links();
        for (qsizetype i = 0; i < links.size(); ++i)
            links.at(i)->SetPeerEndpoints(r.lan[i], r.pub[i]);
    }
    // Without a window the endpoints are kept, but the call stays pending.
    if (!call->View)
        return;
    r.accepted ? AcceptCall(call) : DeclineCall(call);
}

void TCallEngine::receiveNotice(quint8 code, const QByteArray &record)
{
    const CallNoticeRecord r = CallNoticeRecord::decode(record);
    if (r.other != ownId())
        return;
    // The kind of call follows from the code; the record's own field is the peer that sent it.
    const bool video = code == CallCode::VideoCancel || code == CallCode::VideoEnd;
    TCallHandShake *call = CallOfPeer(video, r.own);
    if (!call || !call->View)
        return;
    // A cancel only ends an invitation this side received and has not accepted; an end notice ends
    // the call as ended by that peer.
    if (code == callKind(video).cancel) {
        if (call->Incoming && !call->InCall)
            CancelCall(call);
    } else if (code == callKind(video).end) {
        EndCall(call, r.own);
    }
}

void TCallEngine::receiveAudioPacket(const QByteArray &record)
{
    const AudioPacketRecord p = AudioPacketRecord::decode(record);
    // Each path that drops a packet counts it in voiceDropped; only played packets count in
    // voicePlayed.
    if (!session.hasAudioDevice || p.other != ownId()) {
        ++voiceDropped;
        return;
    }
    // An audio call with the sender comes first; otherwise the packet belongs to a video call that
    // carries the voice.
    TCallHandShake *call = FindAudioCallOfPeer(p.sender);
    if (!call)
        call = FindVideoCallOfPeer(p.sender);
    if (!call || !call->InCall) {
        ++voiceDropped;
        return;
    }
    // The packet time is updated before the speaker checks, so a muted speaker does not make the
    // call look silent to the link check.
    call->LastAudioTick = tick();
    CallControls *controls = controlsOf(call);
    if (!controls || controls->speakerOff() || ActiveAudioPeer != p.sender || !m_speaker || !m_decoder || p.data.isEmpty()) {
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
        // Every video call in progress whose peer has a camera takes the format. Its decoder is
        // dropped, so the next codec record opens one for the new size.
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
        // Only calls still waiting for a decoder are handled, so a repeated codec record does not
        // replace a decoder already working.
        if (!v->InCall || !v->peerCamera || v->decoder)
            continue;
        // Only this codec is ever opened for a peer, whatever it names.
        auto decoder = std::make_unique<VideoDecoder>();
        // The type must read "vidc" in any case, both the announced and the earlier format's codes
        // must be accepted, and the decoder must open at the announced size. Otherwise a notice is
        // shown and no decoder is set, so a later codec record may try again.
        if (c.type.toLower() != "vidc" || !VideoCodec::AcceptsFourCC(c.fourcc) || !VideoCodec::AcceptsFourCC(v->DecoderIn.fourcc) ||
            !decoder->open(v->DecoderIn.width, v->DecoderIn.height)) {
            notice(v, QStringLiteral("您的机器未安装系统所需的MPEG4解码器!"));
            continue;
        }
        v->decoder = std::move(decoder);
        // Pieces collected before the decoder existed are discarded, so decoding begins with a
        // fresh frame.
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
    // Arriving pieces keep the call from looking silent even when it has no window or is not yet
    // in progress.
    call->LastVideoTick = tick();
    if (!call->View || !call->InCall)
        return;
    // The first piece of frame 0 marks a fresh stream from the sender, so the rate figures start
    // over.
    if (p.frameNumber == 0 && p.piece == 1) {
        call->StatStartTick = tick();
        call->StatBytes = 0;
        call->StatFrames = 0;
    }
    // Decoding goes on only when add returns true and a decoder is open.
    if (!call->assembler.add(p) || !call->decoder)
        return;
    VideoFrame frame;
    if (!call->decoder->decode(call->assembler.frame(), &frame))
        return;
    ++call->framesShown;
    CallControls *controls = controlsOf(call);
    if (controls)
        controls->drawRemote(frame);
    call->StatBytes += call->assembler.frame().size();
    ++call->StatFrames;
    // Unsigned subtraction gives the right elapsed time even when the tick counter wraps.
    const quint32 elapsed = tick() - call->StatStartTick;
    if (elapsed > 1000) {
        // Figures are refreshed a little over once a second. Example: 12 frames and 48000 bytes in
        // 1200 ms give 10 FPS and 40000 bytes a second, shown as "39K/S"; any rate up to 1024 is
        // shown as "1K/S".
        const qint64 fps = call->StatFrames * 1000 / elapsed;
        const qint64 rate = call->StatBytes * 1000 / elapsed;
        const QString rateText = rate > 1024 ? QString::number(rate / 1024) + QStringLiteral("K/S") : QStringLiteral("1K/S");
        if (controls)
            controls->showFrameRate(QString::number(fps) + QStringLiteral("FPS，") + rateText);
        call->StatStartTick = tick();
        call->StatBytes = 0;
        call->StatFrames = 0;
    }
}

void TCallEngine::TimeCheckAVErrorTimer()
{
    // The timer runs only while calls exist and stops itself on the first tick with none.
    if (m_audioCalls.isEmpty() && m_videoCalls.isEmpty()) {
        TimeCheckAVError.stop();
        return;
    }
    const quint32 now = tick();
    const quint32 interval = quint32(TimeCheckAVError.interval());
    // An in-progress call with no packet for longer than the interval sends the peer a check. The
    // flags tell which stream is silent: audio call, video call's voice, or video call's pictures.
    for (TAudioHandShake *a : std::as_const(m_audioCalls)) {
        if (a->InCall && now - a->LastAudioTick > interval)
            session.link.send(CallCode::LinkCheck, LinkCheckRecord{a->PeerId, ownId(), true, false, false}.encode());
    }
    for (TVideoHandShake *v : std::as_const(m_videoCalls)) {
        if (!v->InCall)
            continue;
        const EmployeeRecord *peer = session.roster.FindContactById(v->PeerId);
        // A video call's streams are checked only where the roster says the peer has that device,
        // so a peer without a camera does not trigger picture checks.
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
    // An audio check marks the audio link Relayed for calls with that peer unless the speaker is
    // muted; the video calls are then left alone.
    if (r.audioSilent) {
        for (TAudioHandShake *a : std::as_const(m_audioCalls)) {
            CallControls *controls = controlsOf(a);
            if (a->PeerId == r.own && a->InCall && !(controls && controls->speakerOff()))
                a->Link->Relayed = true;
        }
        return;
    }
    for (TVideoHandShake *v : std::as_const(m_videoCalls)) {
        if (v->PeerId != r.own || !v->InCall)
            continue;
        CallControls *controls = controlsOf(v);
        // For a video call, a check not flagged as voice marks the video link; a voice check marks
        // the audio link unless the speaker is muted.
        if (!r.videoVoiceSilent)
            v->VideoLink->Relayed = true;
        else if (!(controls && controls->speakerOff()))
            v->AudioLink->Relayed = true;
    }
}

void TCallEngine::onPresence(qint32 userId)
{
    const EmployeeRecord *e = session.roster.FindContactById(userId);
    // Only a presence of exactly "断开" ends calls; any other change leaves them running.
    if (!e || e->presence != QStringLiteral("断开"))
        return;
    for (bool video : {false, true})
        EndCallOfUser(CallOfPeer(video, userId));
}

bool TCallEngine::HandleLink(CallView *window, const QString &href)
{
    for (bool video : {false, true}) {
        const QString prefix = callKind(video).link;
        // Prefix and action are matched without regard to case, and the rest of the href is taken
        // as the call id. For "VHAccept_V1234_5000", mid(2 + 7) gives "V1234_5000".
        auto is = [&](const QString &action) { return href.startsWith(prefix + action, Qt::CaseInsensitive); };
        auto call = [&](const QString &action) { return FindCall(video, href.mid(prefix.size() + action.size())); };
        if (is(QStringLiteral("Accept_")))
            AcceptCall(call(QStringLiteral("Accept_")));
        else if (is(QStringLiteral("decline_")))
            DeclineCall(call(QStringLiteral("decline_")));
        else if (is(QStringLiteral("Cancel_")))
            CancelCall(call(QStringLiteral("Cancel_")));
        else if (is(QStringLiteral("Stop_")))
            EndCallsOfWindow(window);
        else
            continue;
        // A matched link counts as handled even if its call is no longer open; the actions
        // themselves then do nothing.
        return true;
    }
    return false;
}

void TCallEngine::EndCallsOfWindow(CallView *window)
{
    for (bool video : {false, true})
        if (TCallHandShake *c = CallOfWindow(video, window))
            EndCall(c, ownId());
}
