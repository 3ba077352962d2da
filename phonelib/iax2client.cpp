/*
 * Runs an IAX2 client on one processing thread. Methods called from any thread post closures to a
 * mutex-guarded queue and wake the thread through an eventfd. Each loop turn runs the queued
 * batch, polls the UDP socket, hands each datagram to the dialog it matches, and then drives
 * retransmission, registration renewal, voice pacing and pings. Registrations sit in a map keyed
 * by id, at most one Call exists, and finished dialogs wait in a closing list so late repeats
 * still get acknowledged. Results reach callers through a callback invoked on the thread, and
 * through atomics, replies and statistics that any thread may read.
 */
#include "iax2client.h"

#include "audioport.h"
#include "iax2dialog.h"

#include <gsm.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>
#include <vector>

namespace iax2 {

float StepLevel(float level, float step)
{
    // Clamps to 0..1: level 0.9 with step 0.2 gives 1.0, and 0.1 with step -0.3 gives 0.
    return std::clamp(level + step, 0.0f, 1.0f);
}

bool ParseDialString(const QString &text, DialString *out)
{
    // Captures four groups: a user without ':', '@' or '/', a password that may be empty, a host
    // that excludes only '/', and a number of digits, '*' and '#'. For "u:p@h:4569/12*" the host
    // is "h:4569".
    static const QRegularExpression pattern(QStringLiteral("^([^:@/]+):([^@/]*)@([^/]+)/([0-9*#]+)$"));
    const QRegularExpressionMatch m = pattern.match(text);
    // On no match, out is left untouched.
    if (!m.hasMatch())
        return false;
    out->user = m.captured(1);
    out->password = m.captured(2);
    out->host = m.captured(3);
    out->number = m.captured(4);
    return true;
}

namespace {

// The refresh period, in seconds, asked of the server in every non-release request.
constexpr int RefreshSeconds = 60;

// One account, owned by the processing thread. dialog is non-null only while a request round is in
// flight, and releasing turns the next round into a release.
struct Registration {
    int id = 0;
    QString user;
    QByteArray password;
    Address server;
    std::unique_ptr<Dialog> dialog;
    bool releasing = false;
    bool registered = false;
    // -1 means no renewal is scheduled. Otherwise timers starts a new round once NowMs passes this
    // value and no dialog is open.
    qint64 renewAt = -1; // a new registration round is due
};

// The single call line. encoder and decoder are created by startVoice and destroyed by endCall.
// voiceTs advances 20 per frame sent, and lastReceivedTs holds the full timestamp rebuilt from
// mini frames.
struct Call {
    std::unique_ptr<Dialog> dialog;
    DialString dial;
    int state = StateFree;
    bool outgoing = false;
    bool up = false; // answered: voice flows
    gsm encoder = nullptr;
    gsm decoder = nullptr;
    quint32 voiceTs = 0;
    bool voiceStarted = false;
    quint32 lastVoiceTs = 0;
    qint64 nextVoiceAt = 0;
    qint64 nextPingAt = 0;
    // Set only by a full voice frame in GSM. Until it is set, mini frames get a VNAK instead of
    // being played.
    bool receiveFormatKnown = false;
    quint32 lastReceivedTs = 0;
};

} // namespace

// Holds two kinds of state: the upper part is shared with caller threads, and the lower part is
// touched only by posted commands and the run loop.
struct Client::Impl {
    // Shared with the callers' threads.
    mutable QMutex mutex;
    std::vector<std::function<void()>> commands;
    // Counts commands posted but not yet finished by the loop. stopProcessingThread waits for it
    // to reach zero.
    std::atomic<int> pendingCommands{0};
    // The number of dialogs with frames awaiting acknowledgement, recomputed at the end of each
    // timers pass.
    std::atomic<int> unacked{0};
    std::function<void(const Event &)> callback;
    // registerAccount stores 0 here when it issues an id, meaning pending.
    std::map<int, int> replies; // registration id -> reply
    Statistics stats;
    std::atomic<bool> initialized{false};
    std::atomic<bool> stopping{false};
    // call() claims this with compare-exchange before queueing, so a second call from any thread
    // fails at once rather than after placeCall runs. endCall clears it.
    std::atomic<bool> lineBusy{false};
    std::atomic<int> currentState{0};
    std::atomic<float> inputLevel{1.0f};
    std::atomic<float> outputLevel{1.0f};
    std::atomic<int> nextRegistrationId{1};
    // Copied into each new dialog. retire also keeps a closing dialog for three times this value.
    int firstRetryMs = 1000;
    int pingPeriodMs = 20000;
    std::thread thread;
    // The eventfd that interrupts poll; -1 while not initialized.
    int wakeFd = -1;

    // The processing thread's own.
    UdpSocket socket;
    std::map<int, Registration> registrations;
    std::unique_ptr<Call> call;
    // Dialogs that sent their last frame: kept until it is acknowledged and a
    // while after, to ACK a repeated last frame of the peer.
    struct Closing {
        std::unique_ptr<Dialog> dialog;
        qint64 until = 0;
    };
    std::vector<Closing> closing;

    // Moves a finished dialog into closing with a deadline three first-retry intervals ahead, for
    // example 3000 ms with the default 1000. A null dialog is ignored.
    void retire(std::unique_ptr<Dialog> dialog)
    {
        if (dialog)
            closing.push_back({std::move(dialog), NowMs() + 3 * firstRetryMs});
    }
    AudioPort audio;
    quint16 nextCallNumber = 1;

    // Queues the command and counts it under the mutex, then writes the eventfd so a poll in
    // progress returns and the batch runs on the next turn.
    void post(std::function<void()> command)
    {
        {
            QMutexLocker lock(&mutex);
            commands.push_back(std::move(command));
            ++pendingCommands;
        }
        wake();
    }

    void wake()
    {
        if (wakeFd >= 0) {
            // An eventfd adds the written 8-byte value to its counter. A failed write only delays
            // the batch, because poll times out within 50 ms anyway.
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
        }
    }

    void notify(const Event &event)
    {
        // The callback is copied under the lock and invoked outside it. A callback that calls
        // registrationReply or statistics therefore does not block on the same mutex.
        std::function<void(const Event &)> cb;
        {
            QMutexLocker lock(&mutex);
            cb = callback;
        }
        if (cb)
            cb(event);
    }

    void setState(int state)
    {
        // Without a call there is no state to change, and no event is sent.
        if (!call)
            return;
        call->state = state;
        currentState = state;
        Event e;
        e.type = EventState;
        e.state = state;
        notify(e);
    }

    void setReply(int id, int reply)
    {
        {
            QMutexLocker lock(&mutex);
            replies[id] = reply;
        }
        Event e;
        e.type = EventRegistration;
        e.registration = id;
        e.reply = reply;
        notify(e);
    }

    quint16 newCallNumber()
    {
        const quint16 n = nextCallNumber;
        // Cycles through 1..32767 and never yields 0, the destination that handleDatagram treats
        // as opening a dialog. For example, 32767 % 32767 + 1 = 1.
        nextCallNumber = quint16(nextCallNumber % 32767 + 1);
        return n;
    }

    std::unique_ptr<Dialog> newDialog(const Address &peer)
    {
        auto dialog = std::make_unique<Dialog>(newCallNumber(), peer);
        dialog->firstRetryMs = firstRetryMs;
        return dialog;
    }

    // ---- registration ----

    Frame registrationRequest(const Registration &r, const QByteArray &token, bool withToken) const
    {
        // A release sends RegRel with no refresh; otherwise RegReq carries RefreshSeconds.
        Frame f = Frame::iax(r.releasing ? RegRel : RegReq);
        f.addText(IeUsername, r.user);
        if (!r.releasing)
            f.add16(IeRefresh, RefreshSeconds);
        if (withToken)
            f.add(IeCallToken, token);
        return f;
    }

    void startRegistration(Registration &r)
    {
        // Each round gets a fresh dialog with a new call number. Setting renewAt to -1 keeps
        // timers from starting a second round while this one is open.
        r.dialog = newDialog(r.server);
        r.renewAt = -1;
        r.dialog->send(registrationRequest(r, {}, true), socket);
    }

    void handleRegistration(Registration &r, const Frame &f)
    {
        Dialog &dialog = *r.dialog;
        // The server demands a token, so the dialog's sequence restarts and the request is resent
        // carrying that token.
        if (f.isIax(CallToken)) {
            // A fresh opening request carrying the server's token; not ACKed.
            dialog.restart();
            dialog.send(registrationRequest(r, f.ie(IeCallToken), true), socket);
            return;
        }
        if (f.isIax(RegAuth)) {
            // Only MD5 is supported. Without it, the round ends as rejected.
            if (!(f.number(IeAuthMethods) & AuthMd5)) {
                dialog.ack(f, socket);
                finishRegistration(r, RegistrationRejected);
                return;
            }
            // The answer repeats the request without a token and adds Md5Result of the challenge
            // and the stored password.
            Frame answer = registrationRequest(r, {}, false);
            answer.add(IeMd5Result, Md5Result(f.ie(IeChallenge), r.password));
            dialog.send(answer, socket);
            return;
        }
        if (f.isIax(RegAck)) {
            dialog.ack(f, socket);
            if (r.releasing) {
                finishRegistration(r, RegistrationAccepted);
                return;
            }
            // A missing refresh IE is taken as 60 s.
            const quint32 granted = f.has(IeRefresh) ? f.number(IeRefresh) : 60;
            r.registered = true;
            retire(std::move(r.dialog));
            // Renews at three quarters of the granted period, using at least 2 s: 60 gives 45000
            // ms, and 0 or 1 gives 1500 ms.
            r.renewAt = NowMs() + qint64(std::max<quint32>(granted, 2)) * 750;
            setReply(r.id, RegistrationAccepted);
            return;
        }
        if (f.isIax(RegRej)) {
            dialog.ack(f, socket);
            finishRegistration(r, RegistrationRejected);
            return;
        }
        // Other full IAX frames are acknowledged, but ACK, VNAK and INVAL never are.
        if (f.full && f.type == TypeIax && !f.isIax(Ack) && !f.isIax(Vnak) && !f.isIax(Inval))
            dialog.ack(f, socket);
    }

    // The dialog ends; a release removes the registration, a refusal keeps it
    // refused without retrying.
    void finishRegistration(Registration &r, int reply)
    {
        if (r.dialog)
            retire(std::move(r.dialog));
        // erase destroys r, so nothing may touch it after this point.
        if (r.releasing) {
            registrations.erase(r.id);
            return;
        }
        r.registered = false;
        setReply(r.id, reply);
    }

    // ---- calls ----

    void startVoice()
    {
        // Runs once per call: the up flag keeps a second answer from creating the codecs again.
        if (!call || call->up)
            return;
        call->up = true;
        call->encoder = gsm_create();
        call->decoder = gsm_create();
        // Outgoing timestamps start at the dialog's current time. The first frame is due now and
        // the first ping one period later.
        call->voiceTs = call->dialog->now();
        call->nextVoiceAt = NowMs();
        call->nextPingAt = NowMs() + pingPeriodMs;
        audio.open();
    }

    void endCall(bool sendHangup, int cause, const QString &text)
    {
        if (!call)
            return;
        // A hangup is sent only while the dialog exists; timers resets a dead dialog before
        // calling here.
        if (sendHangup && call->dialog) {
            Frame h = Frame::iax(Hangup);
            h.addText(IeCause, text);
            h.add8(IeCauseCode, quint8(cause));
            call->dialog->send(h, socket);
        }
        // The dialog, with any hangup in flight, moves to closing so the hangup is still
        // retransmitted and acknowledged after call is gone.
        retire(std::move(call->dialog));
        if (call->encoder)
            gsm_destroy(call->encoder);
        if (call->decoder)
            gsm_destroy(call->decoder);
        audio.close();
        // Must come before call.reset, because setState returns early when there is no call.
        // Listeners therefore see StateFree.
        setState(StateFree);
        call.reset();
        lineBusy = false;
        currentState = 0;
    }

    void placeCall(const DialString &dial, const Address &server)
    {
        call = std::make_unique<Call>();
        call->dial = dial;
        call->outgoing = true;
        call->dialog = newDialog(server);
        // Two state events are sent: active outgoing, then the same with selected.
        setState(StateActive | StateOutgoing);
        setState(StateActive | StateOutgoing | StateSelected);
        // This first NEW carries an empty token IE. A CALLTOKEN reply then makes handleCall resend
        // it with the token.
        call->dialog->send(newRequest({}, false), socket);
    }

    // Reads call->dial, so a call must exist. GSM is the only format and capability offered.
    Frame newRequest(const QByteArray &token, bool withToken) const
    {
        Frame f = Frame::iax(New);
        f.add16(IeVersion, 2);
        f.addText(IeCalledNumber, call->dial.number);
        f.addText(IeCallingNumber, call->dial.user);
        f.addText(IeCallingName, call->dial.user);
        f.addText(IeUsername, call->dial.user);
        f.add32(IeFormat, FormatGsm);
        f.add32(IeCapability, FormatGsm);
        f.add8(IeCallingPres, 0);
        f.add8(IeCallingTon, 0);
        f.add16(IeCallingTns, 0);
        f.add(IeCallToken, withToken ? token : QByteArray());
        f.add32(IeDateTime, DateTimeValue(QDateTime::currentDateTimeUtc()));
        return f;
    }

    void handleCall(const Frame &f)
    {
        // handleCall runs only after dialogFor matched call->dialog, so both are non-null here.
        Dialog &dialog = *call->dialog;
        // IAX frames are acknowledged case by case, since replies such as PONG are sent instead.
        // Other frame types are acknowledged below before dispatch.
        if (f.type == TypeIax) {
            switch (f.subclass) {
            case CallToken:
                dialog.restart();
                dialog.send(newRequest(f.ie(IeCallToken), true), socket);
                return;
            case AuthReq: {
                if (!(f.number(IeAuthMethods) & AuthMd5)) {
                    endCall(true, 29, QStringLiteral("No common authentication method"));
                    return;
                }
                Frame rep = Frame::iax(AuthRep);
                rep.add(IeMd5Result, Md5Result(f.ie(IeChallenge), call->dial.password.toUtf8()));
                dialog.send(rep, socket);
                return;
            }
            case Accept:
                dialog.ack(f, socket);
                // An accept naming a format other than GSM ends the call. An accept without a
                // format IE is kept.
                if (f.has(IeFormat) && f.number(IeFormat) != FormatGsm)
                    endCall(true, 58, QStringLiteral("Bearer capability not available"));
                return;
            case Hangup:
            case Reject:
                dialog.ack(f, socket);
                endCall(false, 0, {});
                return;
            case Ping:
            case Poke: {
                Frame pong = Frame::iax(Pong);
                // The reply carries the request's timestamp back.
                pong.timestamp = f.timestamp;
                dialog.send(pong, socket);
                return;
            }
            case LagRq: {
                Frame lag = Frame::iax(LagRp);
                lag.timestamp = f.timestamp;
                dialog.send(lag, socket);
                return;
            }
            case Pong:
            case LagRp: {
                dialog.ack(f, socket);
                QMutexLocker lock(&mutex);
                // Counts replies to the PING and LAGRQ that timers sends.
                ++(f.subclass == Pong ? stats.pongs : stats.lagReplies);
                return;
            }
            case Ack:
            case Vnak:
                return;
            case Inval:
                endCall(false, 0, {});
                return;
            case New:
                return; // a resent NEW of the current call: already answered
            default:
                // Subclasses numbered up to CallToken are only acknowledged. Higher ones get
                // UNSUPPORT naming the subclass.
                if (f.subclass <= CallToken) {
                    dialog.ack(f, socket); // known, not needed here
                    return;
                }
                Frame unsupported = Frame::iax(Unsupport);
                unsupported.add8(IeIaxUnknown, quint8(f.subclass));
                dialog.send(unsupported, socket);
                return;
            }
        }
        // Control, voice and DTMF frames are acknowledged before they are acted on.
        dialog.ack(f, socket);
        if (f.type == TypeControl) {
            switch (f.subclass) {
            case Ringing:
                setState(call->state | StateRinging);
                return;
            case Answer:
                // Clears the ringing bit, sets complete, and starts voice.
                setState((call->state & ~StateRinging) | StateComplete);
                startVoice();
                return;
            case Busy:
            case Congestion:
                setState(call->state | StateBusy);
                // The busy bit is reported first; endCall then sends the hangup and reports
                // StateFree.
                endCall(true, f.subclass == Busy ? 17 : 34,
                        f.subclass == Busy ? QStringLiteral("User busy") : QStringLiteral("Congestion"));
                return;
            case ControlHangup:
                endCall(false, 0, {});
                return;
            default:
                return;
            }
        }
        if (f.type == TypeVoice) {
            // A full voice frame sets whether following mini frames may be played and
            // resynchronizes the full timestamp.
            call->receiveFormatKnown = f.subclass == FormatGsm;
            call->lastReceivedTs = f.timestamp;
            playVoice(f.payload);
            return;
        }
        if (f.type == TypeDtmf) {
            QMutexLocker lock(&mutex);
            ++stats.dtmfReceived;
        }
    }

    void playVoice(const QByteArray &payload)
    {
        // Voice is ignored until the call is up. A payload that is not a whole number of GSM
        // frames is dropped entirely.
        if (!call || !call->up || payload.size() % GsmFrameBytes != 0)
            return;
        {
            QMutexLocker lock(&mutex);
            ++stats.voiceReceived;
        }
        for (int at = 0; at < payload.size(); at += GsmFrameBytes) {
            gsm_signal samples[GsmFrameSamples];
            QByteArray frame = payload.mid(at, GsmFrameBytes);
            // A frame that does not decode is skipped, and the frames after it still play.
            if (gsm_decode(call->decoder, reinterpret_cast<gsm_byte *>(frame.data()), samples) < 0)
                continue;
            audio.write(samples, GsmFrameSamples, outputLevel);
        }
    }

    void sendVoice()
    {
        // Called by timers on the 20 ms schedule, only while the call is up, so the encoder
        // exists. It reads one frame of samples, encodes it and sends it.
        gsm_signal samples[GsmFrameSamples];
        audio.read(samples, GsmFrameSamples, inputLevel);
        QByteArray payload(GsmFrameBytes, '\0');
        gsm_encode(call->encoder, samples, reinterpret_cast<gsm_byte *>(payload.data()));
        const quint32 ts = call->voiceTs;
        call->voiceTs += 20;
        // The first frame, and any frame NeedsFullVoiceFrame asks for, goes out full and counted;
        // the rest go out as uncounted mini frames.
        if (!call->voiceStarted || NeedsFullVoiceFrame(call->lastVoiceTs, ts)) {
            Frame f;
            f.type = TypeVoice;
            f.subclass = FormatGsm;
            // A full frame's timestamp is never 0.
            f.timestamp = std::max<quint32>(ts, 1);
            f.payload = payload;
            call->dialog->send(f, socket);
            call->voiceStarted = true;
        } else {
            Frame mini;
            mini.full = false;
            mini.timestamp = ts;
            mini.payload = payload;
            call->dialog->sendUncounted(mini, socket);
        }
        call->lastVoiceTs = ts;
        QMutexLocker lock(&mutex);
        ++stats.voiceSent;
    }

    void incomingCall(const Frame &f, const Address &from)
    {
        // A rejection uses its own dialog: it records the caller's call number, takes in the NEW,
        // sends REJECT, and is retired so the REJECT keeps being retransmitted until acknowledged.
        auto reject = [&](int cause, const QString &text) {
            auto dialog = newDialog(from);
            dialog->remote = f.source;
            dialog->receive(f, socket);
            Frame r = Frame::iax(Reject);
            r.addText(IeCause, text);
            r.add8(IeCauseCode, quint8(cause));
            dialog->send(r, socket);
            retire(std::move(dialog));
        };
        // lineBusy also covers an outgoing call claimed by call() whose placeCall has not run yet.
        if (call || lineBusy) {
            reject(17, QStringLiteral("User busy"));
            return;
        }
        // GSM must appear in the capability or in the format.
        if (!((f.number(IeCapability) | f.number(IeFormat)) & FormatGsm)) {
            reject(58, QStringLiteral("Bearer capability not available"));
            return;
        }
        // Claims the line here as well, so call() fails while this incoming call exists.
        lineBusy = true;
        call = std::make_unique<Call>();
        call->dialog = newDialog(from);
        call->dialog->remote = f.source;
        call->dialog->receive(f, socket);
        call->dial.number = f.text(IeCallingNumber);
        Frame accept = Frame::iax(Accept);
        accept.add32(IeFormat, FormatGsm);
        call->dialog->send(accept, socket);
        // ACCEPT in GSM and RINGING go out at once. Answering waits for selectCall.
        call->dialog->send(Frame::control(Ringing), socket);
        setState(StateActive | StateRinging);
    }

    // ---- the loop ----

    Dialog *dialogFor(quint16 local, Registration **reg, bool *isCall)
    {
        *reg = nullptr;
        *isCall = false;
        // Searches by local call number in this order: the call, then registrations, then closing.
        // A closing match leaves reg null and isCall false.
        if (call && call->dialog && call->dialog->local == local) {
            *isCall = true;
            return call->dialog.get();
        }
        for (auto &[id, r] : registrations)
            if (r.dialog && r.dialog->local == local) {
                *reg = &r;
                return r.dialog.get();
            }
        for (auto &c : closing)
            if (c.dialog->local == local)
                return c.dialog.get();
        return nullptr;
    }

    void handleDatagram(const QByteArray &datagram, const Address &from)
    {
        const std::optional<Frame> decoded = Decode(datagram);
        if (!decoded)
            return;
        const Frame &f = *decoded;
        // Mini frames carry no destination, so they are matched to the call by remote call number
        // and address. Any other mini frame is dropped.
        if (!f.full) {
            if (call && call->dialog && call->dialog->remote == f.source && call->dialog->peer == from) {
                if (!call->receiveFormatKnown) {
                    call->dialog->vnak(socket);
                    return;
                }
                // Rebuilds the full timestamp from the frame's low 16 bits and the last known full
                // value.
                call->lastReceivedTs = RebuildTimestamp(call->lastReceivedTs, quint16(f.timestamp));
                playVoice(f.payload);
            }
            return;
        }
        // Destination 0 opens a dialog: a NEW, or a one-off POKE or PING.
        if (f.destination == 0) {
            if (f.isIax(New)) {
                if (call && call->dialog && call->dialog->remote == f.source && call->dialog->peer == from) {
                    call->dialog->receive(f, socket); // a resent NEW: ACKed again
                    return;
                }
                incomingCall(f, from);
            } else if (f.isIax(Poke) || f.isIax(Ping)) {
                // A local dialog answers with PONG and keeps no state. iseq is set to 1, as after
                // receiving that one frame.
                Dialog once(newCallNumber(), from);
                once.remote = f.source;
                Frame pong = Frame::iax(Pong);
                pong.timestamp = f.timestamp;
                once.iseq = 1;
                once.sendUncounted(pong, socket);
            }
            return;
        }
        Registration *reg = nullptr;
        bool isCall = false;
        Dialog *dialog = dialogFor(f.destination, &reg, &isCall);
        // An unknown call number or a different address gets INVAL, with call numbers and sequence
        // numbers swapped. ACK and INVAL are never answered this way.
        if (!dialog || !(dialog->peer == from)) {
            if (!f.isIax(Ack) && !f.isIax(Inval)) {
                Frame inval = Frame::iax(Inval);
                inval.source = f.destination;
                inval.destination = f.source;
                inval.timestamp = f.timestamp;
                inval.oseq = f.iseq;
                inval.iseq = f.oseq;
                socket.send(Encode(inval), from);
            }
            return;
        }
        // The dialog checks the sequence. Only in-order frames (Process) and frames outside
        // sequence checking (NoCheck) go further.
        const SequenceVerdict verdict = dialog->receive(f, socket);
        if (verdict != SequenceVerdict::Process && verdict != SequenceVerdict::NoCheck)
            return;
        // Of NoCheck frames only INVAL is handled further; it ends a call.
        if (verdict == SequenceVerdict::NoCheck && !f.isIax(Inval))
            return; // ACK and VNAK are done with
        if (isCall)
            handleCall(f);
        else if (reg)
            handleRegistration(*reg, f);
        else if (f.full && IsCounted(f))
            dialog->ack(f, socket); // a repeated last frame of a finished dialog
    }

    void timers()
    {
        const qint64 t = NowMs();
        for (auto &[id, r] : registrations) {
            // retransmit returns false once the dialog gives up, which ends the round.
            if (r.dialog && !r.dialog->retransmit(socket)) {
                r.dialog.reset();
                if (r.releasing) {
                    registrations.erase(id);
                    // Breaks after erase because the iterator is now invalid. Other registrations
                    // are handled on the next pass.
                    break;
                }
                r.registered = false;
                // After a timeout the account tries again in 10 s.
                r.renewAt = t + 10000;
                setReply(r.id, RegistrationTimeout);
                break;
            }
            if (!r.dialog && r.renewAt >= 0 && t >= r.renewAt)
                startRegistration(r);
        }
        if (call && call->dialog && !call->dialog->retransmit(socket)) {
            call->dialog.reset(); // dead: nothing more is sent
            endCall(false, 0, {});
        }
        if (call && call->up) {
            int sent = 0;
            // Catches up at most 5 frames (100 ms) per pass. If it is still behind, the schedule
            // moves to 20 ms ahead and skips the gap: a 200 ms stall sends 5 frames and then
            // resets.
            while (call && call->nextVoiceAt <= t && sent < 5) {
                sendVoice();
                call->nextVoiceAt += 20;
                ++sent;
            }
            if (call && call->nextVoiceAt <= t)
                call->nextVoiceAt = t + 20;
            if (call && t >= call->nextPingAt) {
                call->nextPingAt = t + pingPeriodMs;
                // PING and LAGRQ go out together once per period.
                call->dialog->send(Frame::iax(Ping), socket);
                call->dialog->send(Frame::iax(LagRq), socket);
            }
        }
        // A closing dialog is dropped once retransmission gives up, or once it is idle and past
        // its deadline.
        std::erase_if(closing, [&](Closing &c) {
            if (!c.dialog->retransmit(socket))
                return true;
            return c.dialog->idle() && t >= c.until;
        });
        // Counts dialogs still waiting for acknowledgements, including closing ones.
        int waiting = 0;
        for (auto &[id, r] : registrations)
            waiting += r.dialog && !r.dialog->idle();
        waiting += call && call->dialog && !call->dialog->idle();
        for (const Closing &c : closing)
            waiting += !c.dialog->idle();
        unacked = waiting;
    }

    // Finds the poll timeout: the earliest retransmission due time, renewal or next voice frame,
    // capped at 50 ms. Negative times are ignored, and a past due time gives 0.
    int timeoutMs() const
    {
        const qint64 t = NowMs();
        qint64 due = t + 50;
        auto consider = [&](qint64 when) {
            if (when >= 0)
                due = std::min(due, when);
        };
        for (const auto &[id, r] : registrations) {
            if (r.dialog)
                consider(r.dialog->nextDue());
            consider(r.renewAt);
        }
        if (call) {
            if (call->dialog)
                consider(call->dialog->nextDue());
            if (call->up)
                consider(call->nextVoiceAt);
        }
        for (const Closing &c : closing)
            consider(c.dialog->nextDue());
        return int(std::max<qint64>(0, due - t));
    }

    void run()
    {
        while (!stopping) {
            std::vector<std::function<void()>> batch;
            {
                QMutexLocker lock(&mutex);
                // swap takes the whole queue under the lock. Commands then run without the lock,
                // so they may lock the mutex or notify.
                batch.swap(commands);
            }
            for (auto &command : batch)
                command();
            pollfd fds[2] = {{socket.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
            ::poll(fds, 2, timeoutMs());
            if (fds[1].revents & POLLIN) {
                quint64 value = 0;
                // Reading resets the eventfd counter so the next poll can block again.
                [[maybe_unused]] const ssize_t n = ::read(wakeFd, &value, sizeof value);
            }
            QByteArray datagram;
            Address from;
            // Drains every waiting datagram before timers run.
            while (socket.receive(&datagram, &from))
                handleDatagram(datagram, from);
            timers();
            // Counted down only now, once the frames the commands sent are
            // counted as unacknowledged: a stop waits for both.
            pendingCommands -= int(batch.size());
        }
    }
};

Client::Client() : d(std::make_unique<Impl>()) {}

Client::~Client()
{
    // Releases registrations and stops the thread through shutdown.
    shutdown();
}

int Client::initialize(int lines)
{
    if (lines < 1)
        return -1;
    // Calling again shuts the previous session down first.
    if (d->initialized)
        shutdown();
    if (!d->socket.open(0, false))
        return -1;
    d->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // If the eventfd fails, the socket is closed again and the client stays uninitialized.
    if (d->wakeFd < 0) {
        d->socket.close();
        return -1;
    }
    {
        // Replies and counters from an earlier session are cleared.
        QMutexLocker lock(&d->mutex);
        d->replies.clear();
        d->stats = {};
    }
    d->initialized = true;
    return 0;
}

void Client::shutdown()
{
    if (!d->initialized)
        return;
    // Starts the thread if needed so the release rounds can be sent and answered.
    startProcessingThread();
    d->post([this] {
        // Hangs up, then releases each registered account and drops the rest. Ids are copied first
        // because erase would break iteration over the map.
        d->endCall(true, 16, QStringLiteral("Normal Clearing"));
        std::vector<int> ids;
        for (auto &[id, r] : d->registrations)
            ids.push_back(id);
        for (int id : ids) {
            Registration &r = d->registrations[id];
            if (r.registered) {
                r.releasing = true;
                d->startRegistration(r);
            } else {
                d->registrations.erase(id);
            }
        }
    });
    // Waits up to 2 s for this command and the release acknowledgements.
    stopProcessingThread(2000);
    // The thread is joined, so its own state can be cleared from this thread.
    d->registrations.clear();
    d->closing.clear();
    d->call.reset();
    d->audio.close();
    d->socket.close();
    ::close(d->wakeFd);
    d->wakeFd = -1;
    d->lineBusy = false;
    d->currentState = 0;
    d->initialized = false;
}

bool Client::initialized() const
{
    return d->initialized;
}

void Client::setFormats(int, int) {}
void Client::setSilenceThreshold(float) {}

void Client::setEventCallback(std::function<void(const Event &)> callback)
{
    QMutexLocker lock(&d->mutex);
    d->callback = std::move(callback);
}

int Client::startProcessingThread()
{
    // Requires initialize; starting a thread that already runs is a no-op.
    if (!d->initialized)
        return -1;
    if (d->thread.joinable())
        return 0;
    d->stopping = false;
    d->thread = std::thread([this] { d->run(); });
    return 0;
}

int Client::stopProcessingThread(int waitMs)
{
    if (!d->thread.joinable())
        return 0;
    const qint64 until = NowMs() + waitMs;
    // Polls in 5 ms steps until queued commands finish and no frames await acknowledgement, or
    // until waitMs passes, and then stops regardless.
    while (NowMs() < until && (d->pendingCommands > 0 || d->unacked > 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    d->stopping = true;
    // Makes poll return so the loop sees stopping.
    d->wake();
    d->thread.join();
    return 0;
}

int Client::registerAccount(const QString &user, const QString &password, const QString &host)
{
    Address server;
    if (!d->initialized || user.isEmpty() || !ResolveAddress(host, DefaultPort, &server))
        return -1;
    // Ids come from an atomic counter, so concurrent callers get distinct ids. The Registration
    // itself is created later, on the thread.
    const int id = d->nextRegistrationId++;
    {
        QMutexLocker lock(&d->mutex);
        d->replies[id] = 0;
    }
    const QByteArray secret = password.toUtf8();
    // Captures by value so the command stays valid after the caller returns.
    d->post([this, id, user, secret, server] {
        Registration &r = d->registrations[id];
        r.id = id;
        r.user = user;
        r.password = secret;
        r.server = server;
        d->startRegistration(r);
    });
    return id;
}

int Client::unregisterAccount(int id)
{
    if (!d->initialized || id <= 0)
        return -1;
    d->post([this, id] {
        auto it = d->registrations.find(id);
        if (it == d->registrations.end())
            return;
        Registration &r = it->second;
        // Not yet registered: any round in flight is retired and the account is dropped without a
        // release.
        if (!r.registered) {
            if (r.dialog)
                d->retire(std::move(r.dialog));
            d->registrations.erase(it);
            return;
        }
        // Registered: a release round runs. finishRegistration erases it on RegAck, and timers
        // erases it if the release times out.
        r.releasing = true;
        d->startRegistration(r);
    });
    return 0;
}

int Client::registrationReply(int id) const
{
    QMutexLocker lock(&d->mutex);
    const auto it = d->replies.find(id);
    // An unknown id reports 0, the same as pending.
    return it == d->replies.end() ? 0 : it->second;
}

int Client::call(const QString &dialString)
{
    DialString dial;
    Address server;
    if (!d->initialized || !ParseDialString(dialString, &dial) || !ResolveAddress(dial.host, DefaultPort, &server))
        return -1;
    bool expected = false;
    // Fails while any call, outgoing or incoming, holds the line; endCall frees it.
    if (!d->lineBusy.compare_exchange_strong(expected, true))
        return -1;
    d->post([this, dial, server] { d->placeCall(dial, server); });
    return 0;
}

void Client::sendDtmf(char digit)
{
    // Ignored without a call. The subclass is the digit's character code.
    d->post([this, digit] {
        if (!d->call || !d->call->dialog)
            return;
        Frame f;
        f.type = TypeDtmf;
        f.subclass = quint8(digit);
        d->call->dialog->send(f, d->socket);
    });
}

int Client::selectCall(int callNo)
{
    if (callNo != 0)
        return -1;
    d->post([this] {
        // Answers only an incoming call that has not been answered yet.
        if (!d->call || d->call->outgoing || d->call->up)
            return;
        d->call->dialog->send(Frame::control(Answer), d->socket);
        d->setState(StateActive | StateComplete | StateSelected);
        d->startVoice();
    });
    return 0;
}

void Client::dumpCall()
{
    d->post([this] {
        // A hangup is sent only if the dialog is still present.
        if (d->call)
            d->endCall(d->call->dialog != nullptr, 16, QStringLiteral("Normal Clearing"));
    });
}

int Client::callState() const
{
    return d->currentState;
}

float Client::inputLevel() const
{
    return d->inputLevel;
}

float Client::outputLevel() const
{
    return d->outputLevel;
}

int Client::setInputLevel(float level)
{
    // Values outside 0..1 are clamped; the thread reads the level for each frame.
    d->inputLevel = std::clamp(level, 0.0f, 1.0f);
    return 0;
}

int Client::setOutputLevel(float level)
{
    d->outputLevel = std::clamp(level, 0.0f, 1.0f);
    return 0;
}

void Client::setTimings(int firstRetryMs, int pingPeriodMs)
{
    // Posted so the thread applies the values between its own steps. With no thread running, they
    // are also set here at once.
    d->post([this, firstRetryMs, pingPeriodMs] {
        d->firstRetryMs = firstRetryMs;
        d->pingPeriodMs = pingPeriodMs;
    });
    if (!d->thread.joinable()) {
        d->firstRetryMs = firstRetryMs;
        d->pingPeriodMs = pingPeriodMs;
    }
}

Client::Statistics Client::statistics() const
{
    QMutexLocker lock(&d->mutex);
    // Returns a copy taken under the lock.
    return d->stats;
}

quint16 Client::localPort() const
{
    return d->socket.localPort();
}

} // namespace iax2
