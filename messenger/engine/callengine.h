#pragma once
// Audio and video calls between two colleagues, started from a chat window.
// One side invites, the other accepts or declines; the signalling goes over
// the server connection, voice (GSM 6.10, four blocks at most a packet) and
// picture pieces over the call's own peer links (direct once proven, else
// relayed). At most one audio and one video call per window; accepting a
// call ends every other call of its kind (one microphone, one camera).
// A timer asks the other side to relay a link that went silent.
//
// The windows are reached through their call views only (callview.h): the
// chat page and the call controls, who a window's calls are with, the
// window's end and its notices; the windows of new calls and the set-up
// wizard through the call windows (callview.h); the devices through the factories below, so that tests and
// machines without hardware use stand-ins. Everything runs on the
// main thread except the picture sender, which compresses and cuts frames
// on its own thread and hands each piece back to the main thread to send.
#include "avdevices.h"
#include "messenger/engine/callrecords.h"
#include "messenger/engine/callview.h"
#include "messenger/engine/chatengine.h"
#include "gsmcodec.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

// What audio and video calls share.
struct TCallHandShake {
    virtual ~TCallHandShake() = default;
    bool video = false;
    int Incoming = 0;
    qint32 PeerId = 0;
    QString PeerName;
    CallView *View = nullptr; // the window it shows in; none once that window is gone
    QString ImageId, ActionId, CallId;
    quint8 InCall = 0;
    quint32 LastAudioTick = 0;
    QDateTime StartTime;
    QString actionText; // the plain text of the block, for the notes appended to it
    // The call's peer links in the order the invitation and the answer carry
    // their endpoints: the voice link first.
    virtual QList<TMySocket *> links() const = 0;
};

struct TAudioHandShake : TCallHandShake {
    std::unique_ptr<TMySocket> Link;
    QList<TMySocket *> links() const override { return {Link.get()}; }
};

// Compresses captured frames on its own thread and hands every piece to
// send (on the main thread), gapMs apart. At most two frames wait: a newer
// frame pushes the oldest waiting one out, so the delay never grows.
class TSendVideo {
public:
    TSendVideo(QObject *context, std::function<void(const QByteArray &record)> send, int gapMs);
    ~TSendVideo();
    // The compressor for width x height; false when it does not open.
    bool open(int width, int height);
    void start(qint32 receiver, qint32 sender);
    void stop();
    void queue(const VideoFrame &frame);
    static constexpr int MaxWaiting = 2;
    // Counters (read after stop, or as a rough figure while running).
    std::atomic<int> framesSent{0}, framesDropped{0}, piecesSent{0};
    int waiting() const;
    VideoEncoder encoder;

private:
    void run();
    QPointer<QObject> m_context;
    std::function<void(const QByteArray &)> m_send;
    int m_gapMs;
    qint32 m_receiver = 0, m_sender = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<VideoFrame> m_queue;
    bool m_stop = false;
};

struct TVideoHandShake : TCallHandShake {
    TVideoHandShake() { video = true; }
    std::unique_ptr<TMySocket> AudioLink, VideoLink;
    QList<TMySocket *> links() const override { return {AudioLink.get(), VideoLink.get()}; }
    FrameAssembler assembler;
    qint64 StatBytes = 0, StatFrames = 0;
    quint32 StatStartTick = 0;
    quint32 LastVideoTick = 0;
    // The decoder of the pictures this peer sends (its format from code 28).
    VideoFormatRecord DecoderIn;
    std::unique_ptr<VideoDecoder> decoder;
    bool ownCamera = false, peerCamera = false, ownVoice = false;
    int framesShown = 0;
};

class TCallEngine : public QObject, public ChatLinkHost {
    Q_OBJECT
public:
    explicit TCallEngine(TChatEngine &chat, QObject *parent = nullptr);
    ~TCallEngine() override;

    TMessengerSession &session;

    // The chat windows (none: no invitation is taken, and the default
    // devices are taken as chosen without a set-up wizard).
    CallWindows *windows = nullptr;
    // The devices (tests and machines without hardware give stand-ins).
    std::function<std::unique_ptr<AudioInput>(int index)> makeAudioInput = CreateAudioInput;
    std::function<std::unique_ptr<AudioOutput>(int index)> makeAudioOutput = CreateAudioOutput;
    std::function<std::unique_ptr<VideoInput>(int index)> makeVideoInput = CreateVideoInput;
    // The millisecond tick (tests give their own).
    std::function<quint32()> tick;
    // Milliseconds: the wait for a new call's links' public endpoints (the
    // invitation or the answer goes at the latest then), between two
    // picture pieces, and of the link check.
    int publicWaitMs = 3000, pieceGapMs = 50;
    QTimer TimeCheckAVError;
    // Size and pace of the own pictures.
    int captureWidth = 160, captureHeight = 120, captureFps = 15;

    // The chat window's entry points (its audio and video buttons): the
    // window's one other participant, else the one selected in its list.
    void StartAudioCallFor(CallView *window);
    void StartVideoCallFor(CallView *window);

    void StartAudioCall(CallView *window, qint32 peerId, const QString &nickname, bool incoming,
                        const PeerEndpoint &lan = {}, const PeerEndpoint &pub = {});
    void StartVideoCall(CallView *window, qint32 peerId, const QString &nickname, bool incoming,
                        const CallInviteRecord *invite = nullptr);
    // The answer, the refusals and the end of a call of either kind; the
    // kind gives the records' codes and the texts.
    void AcceptCall(TCallHandShake *call);
    void DeclineCall(TCallHandShake *call);
    void CancelCall(TCallHandShake *call);
    void EndCall(TCallHandShake *call, qint32 ender);
    // The window closes (or the own user logs out): ended, declined or
    // cancelled, as the call stands.
    void EndCallOnClose(TCallHandShake *call);
    // The peer disconnected: ended by the peer, or cancelled.
    void EndCallOfUser(TCallHandShake *call);
    void AcceptAudioCall(TAudioHandShake *call) { AcceptCall(call); }
    void AcceptVideoCall(TVideoHandShake *call) { AcceptCall(call); }
    // The open call of a kind with the id, with the peer, of the window.
    TCallHandShake *FindCall(bool video, const QString &callId) const;
    TCallHandShake *CallOfPeer(bool video, qint32 userId) const;
    TCallHandShake *CallOfWindow(bool video, const CallView *window) const;
    TAudioHandShake *FindAudioCallOfPeer(qint32 userId) const
    {
        return static_cast<TAudioHandShake *>(CallOfPeer(false, userId));
    }
    TVideoHandShake *FindVideoCallOfPeer(qint32 userId) const
    {
        return static_cast<TVideoHandShake *>(CallOfPeer(true, userId));
    }
    // Calls and invitations of a window (its closing asks before it ends them).
    int CallCountOfWindow(const CallView *window) const;
    // Starts the pictures' codec installer of the program folder, if it has one.
    static void InstallVideoCodec();
    // The default devices count as chosen (what is taken without a set-up wizard).
    static void ChooseDefaultDevices();
    TAudioHandShake *AudioCallOfWindow(const CallView *window) const
    {
        return static_cast<TAudioHandShake *>(CallOfWindow(false, window));
    }
    TVideoHandShake *VideoCallOfWindow(const CallView *window) const
    {
        return static_cast<TVideoHandShake *>(CallOfWindow(true, window));
    }
    // The chat page's call links; true when href was one of them.
    bool HandleLink(CallView *window, const QString &href);
    // The window's end label: its audio call, then its video call, ended by the own user.
    void EndCallsOfWindow(CallView *window);
    // The window's microphone and speaker switches.
    void SetMicrophoneOff(CallView *window, bool off);
    void SetSpeakerOff(CallView *window, bool off);
    void SetVolume(bool speaker, double volume);
    void TimeCheckAVErrorTimer();

    const QList<TAudioHandShake *> &AudioCallList() const { return m_audioCalls; }
    const QList<TVideoHandShake *> &VideoCallList() const { return m_videoCalls; }
    qint32 ActiveAudioPeer = 0, ActiveVideoPeer = 0;
    QPointer<TMySocket> ActiveAudioLink, ActiveVideoLink;
    // The open devices (none while no call is up).
    AudioInput *microphone() const { return m_mic.get(); }
    AudioOutput *speaker() const { return m_speaker.get(); }
    VideoInput *camera() const { return m_camera.get(); }
    TSendVideo *sender() const { return m_sender.get(); }
    // Voice packets sent and played, dropped received ones (for the tests).
    int voiceSent = 0, voicePlayed = 0, voiceDropped = 0;

    // The records that arrive by the calls' links.
    void deliver(quint8 code, const QByteArray &record) override;

    // A record for the calls (from the server or a call link).
    void HandleRecord(quint8 code, const QByteArray &record);

private:
    void receiveInvite(const QByteArray &record, bool video);
    void receiveAnswer(const QByteArray &record, bool video);
    void receiveNotice(quint8 code, const QByteArray &record);
    void receiveAudioPacket(const QByteArray &record);
    void receiveVideoPiece(const QByteArray &record);
    void receiveVideoFormat(const QByteArray &record);
    void receiveVideoCodec(const QByteArray &record);
    void receiveLinkCheck(const QByteArray &record);
    void onPresence(qint32 userId);
    void onWindowGone(CallView *window);
    std::unique_ptr<TMySocket> makeLink(qint32 peerId, const PeerEndpoint &lan, const PeerEndpoint &pub, bool incoming);
    // Runs then once every link of call knows its public endpoint, or once
    // publicWaitMs are over; nothing waits meanwhile. Not run when the call
    // (and so its links) is gone first.
    void whenLinksKnown(TCallHandShake *call, std::function<void()> then);
    // Sends record (an invitation or an answer) with the links' endpoints once they are known.
    template <class Record>
    void sendWhenKnown(TCallHandShake *call, quint8 code, Record record);
    bool ensureSetup();
    void watchWindow(CallView *window);
    // The controls of the window call shows in; none once that window is gone.
    CallControls *controlsOf(const TCallHandShake *call) const;
    // Tells the user of the window call shows in (none once that window is gone).
    void notice(const TCallHandShake *call, const QString &text);
    // The open calls of a kind; whether call is one of them.
    QList<TCallHandShake *> callsOf(bool video) const;
    bool isOpen(const TCallHandShake *call) const;
    // Whether a call may start in the window: no call of a kind that rules
    // it out is open there (refusals: the kind and the message that says so),
    // and the devices are set up for an own invitation.
    bool mayStart(CallView *window, bool incoming, const QList<std::pair<bool, QString>> &refusals);
    // A new call's ids and window; then (its links made) its invitation
    // sent when this side invites, and its block shown.
    void initCall(TCallHandShake *call, CallView *window, qint32 peerId, const QString &nickname, bool incoming);
    void admitCall(TCallHandShake *call);
    // What an accepted video call starts, and what an ended call stops.
    void startMedia(TVideoHandShake *call, CallControls *controls);
    void endMedia(TAudioHandShake *call, CallControls *controls);
    void endMedia(TVideoHandShake *call, CallControls *controls);
    // The call of a window whose voice this side carries, if any.
    TCallHandShake *voiceCallOf(CallView *window) const;
    bool openMicrophone();
    bool openSpeaker();
    void showInvitation(TCallHandShake *call);
    void noteAction(TCallHandShake *call, const QString &note, bool closed);
    void chatLine(TCallHandShake *call, const QString &text, const QString &colour, bool closed);
    void startVoice(TCallHandShake *call, TMySocket *link);
    void stopVoice();
    void captured(const QByteArray &pcm);
    void startPictures(TVideoHandShake *call);
    void stopPictures();
    void removeCall(TCallHandShake *call);
    QString nicknameOf(qint32 id) const;
    qint32 targetOf(CallView *window, QString *nickname) const;

    QList<TAudioHandShake *> m_audioCalls;
    QList<TVideoHandShake *> m_videoCalls;
    std::unique_ptr<AudioInput> m_mic;
    std::unique_ptr<AudioOutput> m_speaker;
    std::unique_ptr<VideoInput> m_camera;
    std::unique_ptr<TSendVideo> m_sender;
    GsmWav49Codec *m_encoder = nullptr, *m_decoder = nullptr;
    QByteArray m_voiceOut;
    int m_micIndex = 0, m_speakerIndex = 0;
    double m_micVolume = 1.0, m_speakerVolume = 1.0;
    QList<CallView *> m_watched;
};
