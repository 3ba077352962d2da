/*
 * An IAX2 peer for tests that runs on its own thread. It answers registrations, incoming calls,
 * pokes and pings on one UDP socket, can call registered users, echoes voice, and logs the full
 * frames it lets through. The IaxPeer methods run on the test's thread: they read the shared
 * records under the mutex, or post commands that the peer's thread runs at the top of its loop,
 * woken through an eventfd. Each datagram passes the socket filter (drops, log, capture), then
 * datagram() routes it to opening() or to a dialog's handle(). timers() drives retransmission, the
 * scheduled answers and hangups, and forgetting ended dialogs.
 */
#include "iaxpeer.h"

#include "iax2dialog.h"
#include "iax2frame.h"

#include <QFile>
#include <QMutex>
#include <QRandomGenerator>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

using namespace iax2;

namespace {

// What opened a dialog. Only the two call kinds are counted by activeCalls and reached by
// hangupCalls and pingCalls.
enum class Kind { Registration, Release, IncomingCall, OutgoingCall };

// Per-dialog state, touched only on the peer's thread (the run loop and posted commands), so it is
// not guarded by the mutex.
struct PeerDialog {
    std::unique_ptr<Dialog> dialog;
    Kind kind = Kind::Registration;
    QString user;
    // The nine-digit challenge sent in RegAuth or AuthReq; the MD5 result of the next request is
    // checked against it.
    QByteArray challenge;
    bool authenticated = false;
    bool accepted = false;
    bool answered = false;
    bool ended = false;
    // Time in NowMs() milliseconds at which timers() answers a ringing call; -1 means none is
    // scheduled, and answer() resets it to -1.
    qint64 answerAt = -1;
    qint64 hangupAt = -1;
    qint64 endAt = -1; // forgotten after this (lingers for repeated frames)
    bool voiceStarted = false;
    // Timestamp of the next echoed voice frame: set from the dialog's clock at answer, then 20
    // more per echoed frame.
    quint32 voiceTs = 0;
    // Timestamp of the previous echoed frame, which NeedsFullVoiceFrame uses to choose between a
    // full frame and a mini frame.
    quint32 lastVoiceTs = 0;
};

// Big-endian: 0x1234 is appended as 0x12 then 0x34.
void Put16(QByteArray &out, quint16 v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

void Put32(QByteArray &out, quint32 v)
{
    Put16(out, quint16(v >> 16));
    Put16(out, quint16(v & 0xFFFF));
}

// Little-endian, as the capture headers are written: 0xa1b2c3d4 is appended as d4 c3 b2 a1.
void PutLe32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

// users through commands are read and written under mutex by both threads; socket through
// tokenCounter belong to the peer's thread while it runs.
struct IaxPeer::Impl {
    mutable QMutex mutex;
    Options options;
    std::map<QString, QString> users;
    // User to the address of its last accepted RegReq; an accepted RegRel removes it, and callUser
    // reads it.
    std::map<QString, Address> registered;
    QList<Record> log;
    QString lastCalled;
    QString dtmf;
    int voiceIn = 0;
    int voiceOut = 0;
    int answeredCount = 0;
    // Describe() text to the number of such full frames still to drop in that direction; a count
    // of 2 drops the next two.
    std::map<QString, int> dropIn, dropOut;
    QFile capture;
    std::vector<std::function<void()>> commands;

    UdpSocket socket;
    std::thread thread;
    std::atomic<bool> stopping{false};
    int wakeFd = -1;
    std::map<quint16, PeerDialog> dialogs; // by our call number
    std::set<QByteArray> tokens;
    quint16 nextCall = 100;
    int tokenCounter = 0;

    // The command is queued under the lock, then the eventfd is written so that poll() returns at
    // once instead of after its 10 ms timeout. Before start(), wakeFd is -1 and the command only
    // waits in the queue.
    void post(std::function<void()> command)
    {
        {
            QMutexLocker lock(&mutex);
            commands.push_back(std::move(command));
        }
        if (wakeFd >= 0) {
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
        }
    }

    void writeCapture(const QByteArray &datagram, const Address &peer, bool outgoing)
    {
        if (!capture.isOpen())
            return;
        const quint32 local = 0x7F000001;
        const quint32 src = outgoing ? local : peer.ip;
        const quint32 dst = outgoing ? peer.ip : local;
        const quint16 sport = outgoing ? socket.localPort() : peer.port;
        const quint16 dport = outgoing ? peer.port : socket.localPort();
        QByteArray packet;
        // 20 bytes of IPv4 header, 8 of UDP header, then the datagram: a 12-byte frame gives 40.
        const int total = 20 + 8 + int(datagram.size());
        // Version 4 with a five-word header; TTL 64 and protocol 17 (UDP) follow.
        packet.append(char(0x45));
        packet.append(char(0));
        Put16(packet, quint16(total));
        Put16(packet, 0);
        Put16(packet, 0);
        packet.append(char(64));
        packet.append(char(17));
        Put16(packet, 0);
        Put32(packet, src);
        Put32(packet, dst);
        // Ones' complement sum of the ten header words, taken while the checksum field is still
        // zero; the carries are folded back, and the inverse goes into bytes 10 and 11.
        quint32 sum = 0;
        for (int i = 0; i < 20; i += 2)
            sum += (quint8(packet[i]) << 8) | quint8(packet[i + 1]);
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        const quint16 checksum = quint16(~sum);
        packet[10] = char(checksum >> 8);
        packet[11] = char(checksum & 0xFF);
        Put16(packet, sport);
        Put16(packet, dport);
        Put16(packet, quint16(8 + datagram.size()));
        // A zero UDP checksum means none is given.
        Put16(packet, 0);
        packet.append(datagram);
        // Record header: seconds, microseconds, captured length, full length. The clock counts
        // milliseconds, so the microseconds are always a multiple of 1000.
        const qint64 us = NowMs() * 1000;
        QByteArray record;
        PutLe32(record, quint32(us / 1000000));
        PutLe32(record, quint32(us % 1000000));
        PutLe32(record, quint32(packet.size()));
        PutLe32(record, quint32(packet.size()));
        capture.write(record + packet);
        capture.flush();
    }

    // Sees every datagram: the capture, the log and the faults.
    bool filter(const QByteArray &datagram, const Address &peer, bool outgoing)
    {
        // Decoding happens before the lock. Only full frames can be dropped or logged; mini frames
        // and undecodable datagrams are always passed and captured.
        const std::optional<Frame> f = Decode(datagram);
        QMutexLocker lock(&mutex);
        if (f && f->full) {
            const QString what = Describe(*f);
            auto &drops = outgoing ? dropOut : dropIn;
            auto rule = drops.find(what);
            // A dropped datagram is neither logged nor captured; once the count reaches 0, frames
            // of that description pass again.
            if (rule != drops.end() && rule->second > 0) {
                --rule->second;
                return false;
            }
            Record r;
            r.incoming = !outgoing;
            r.what = what;
            r.retransmission = f->retransmission;
            r.source = f->source;
            r.destination = f->destination;
            r.oseq = f->oseq;
            r.iseq = f->iseq;
            r.timestamp = f->timestamp;
            log.append(r);
        }
        writeCapture(datagram, peer, outgoing);
        return true;
    }

    // Hands out numbers from 100 to 32000, then starts over: after 32000, 32000 % 32000 + 1 is 1,
    // which is raised to 100.
    quint16 newCallNumber()
    {
        const quint16 n = nextCall;
        nextCall = quint16(nextCall % 32000 + 1);
        if (nextCall < 100)
            nextCall = 100;
        return n;
    }

    // The map slot is reset with PeerDialog{}, so nothing is left from an earlier dialog under the
    // same number. remote is the caller's source call number.
    PeerDialog &openDialog(const Frame &f, const Address &from, Kind kind)
    {
        const quint16 local = newCallNumber();
        PeerDialog &p = dialogs[local];
        p = PeerDialog{};
        p.dialog = std::make_unique<Dialog>(local, from);
        p.dialog->remote = f.source;
        p.dialog->firstRetryMs = options.firstRetryMs;
        p.kind = kind;
        return p;
    }

    // Matches on the sender's address and its source call number, and skips ended dialogs, so a
    // new call from the same source is not taken for one that has ended.
    PeerDialog *findOpen(const Address &from, quint16 source)
    {
        for (auto &[local, p] : dialogs)
            if (p.dialog->peer == from && p.dialog->remote == source && !p.ended)
                return &p;
        return nullptr;
    }

    // An ended dialog stays for 2000 ms, so that late or resent frames are still acked by handle()
    // rather than answered with Inval.
    void end(PeerDialog &p)
    {
        p.ended = true;
        p.endAt = NowMs() + 2000;
    }

    static QByteArray Challenge()
    {
        // bounded() excludes its upper limit, so the challenge is a nine-digit number from
        // 100000000 to 999999998.
        return QByteArray::number(QRandomGenerator::global()->bounded(100000000, 999999999));
    }

    // A token round: true when the request may go on.
    bool tokenAccepted(const Frame &f, const Address &from)
    {
        // With callTokens off, every request passes. With it on, a request without a CallToken
        // element is ignored. An empty token gets a CallToken reply carrying a fresh token and the
        // request is dropped; the resent request must carry that token, which is used up on
        // acceptance.
        if (!options.callTokens)
            return true;
        if (!f.has(IeCallToken))
            return false;
        const QByteArray token = f.ie(IeCallToken);
        if (token.isEmpty()) {
            const QByteArray issued = "token-" + QByteArray::number(++tokenCounter) + "-" + Challenge();
            tokens.insert(issued);
            Frame reply = Frame::iax(CallToken);
            reply.add(IeCallToken, issued);
            // The reply is sent outside any dialog: source 0 and iseq 1 acknowledge the single
            // frame, and the request's timestamp is echoed.
            reply.source = 0;
            reply.destination = f.source;
            reply.timestamp = f.timestamp;
            reply.oseq = 0;
            reply.iseq = 1;
            socket.send(Encode(reply), from);
            return false;
        }
        return tokens.erase(token) > 0; // a bad or used token is dropped silently
    }

    void opening(const Frame &f, const Address &from)
    {
        // The dialog's sequence check decides: a new frame goes on to handle(), while a duplicate
        // makes our unacked frames go out again.
        if (PeerDialog *existing = findOpen(from, f.source)) {
            // A resent request is ACKed again; a caller that hangs up before it
            // learnt our call number sends its HANGUP with destination 0.
            const SequenceVerdict verdict = existing->dialog->receive(f, socket);
            if (verdict == SequenceVerdict::Process)
                handle(*existing, f, from);
            else if (verdict == SequenceVerdict::Duplicate)
                existing->dialog->resendUnacked(socket); // our answer was lost: it goes again
            return;
        }
        // The token round applies only to frames that would open a dialog.
        if (!tokenAccepted(f, from))
            return;
        // First round of a registration or release: a RegAuth with an MD5 challenge. The answer to
        // that challenge comes back through handle().
        if (f.isIax(RegReq) || f.isIax(RegRel)) {
            PeerDialog &p = openDialog(f, from, f.isIax(RegReq) ? Kind::Registration : Kind::Release);
            p.dialog->receive(f, socket);
            p.user = f.text(IeUsername);
            p.challenge = Challenge();
            Frame auth = Frame::iax(RegAuth);
            auth.addText(IeUsername, p.user);
            auth.add16(IeAuthMethods, AuthMd5);
            auth.add(IeChallenge, p.challenge);
            p.dialog->send(auth, socket);
        } else if (f.isIax(New)) {
            PeerDialog &p = openDialog(f, from, Kind::IncomingCall);
            p.dialog->receive(f, socket);
            p.user = f.text(IeUsername);
            {
                QMutexLocker lock(&mutex);
                lastCalled = f.text(IeCalledNumber);
            }
            // The caller must offer GSM in its capability or its format; otherwise it gets Reject
            // with cause 58.
            if (!((f.number(IeCapability) | f.number(IeFormat)) & FormatGsm)) {
                reject(p, 58, QStringLiteral("Bearer capability not available"));
                return;
            }
            // Authenticated calls wait for an AuthRep, which handle() checks before proceed();
            // otherwise the call goes on at once.
            if (options.authenticateCalls) {
                p.challenge = Challenge();
                Frame auth = Frame::iax(AuthReq);
                auth.addText(IeUsername, p.user);
                auth.add16(IeAuthMethods, AuthMd5);
                auth.add(IeChallenge, p.challenge);
                p.dialog->send(auth, socket);
            } else {
                proceed(p);
            }
        } else if (f.isIax(Poke) || f.isIax(Ping)) {
            // Poke and Ping get a Pong from a throwaway dialog that is not kept in dialogs; its
            // iseq of 1 acknowledges the one frame received.
            Dialog once(newCallNumber(), from);
            once.remote = f.source;
            once.iseq = 1;
            Frame pong = Frame::iax(Pong);
            pong.timestamp = f.timestamp;
            once.sendUncounted(pong, socket);
        }
    }

    bool passwordMatches(const QString &user, const QByteArray &challenge, const QByteArray &result)
    {
        QMutexLocker lock(&mutex);
        const auto it = users.find(user);
        // An unknown user always fails; a known user matches when the MD5 of the challenge and the
        // stored password equals the result sent.
        return it != users.end() && Md5Result(challenge, it->second.toUtf8()) == result;
    }

    // Sends Reject with the cause text and code, then ends the dialog; the Reject itself is still
    // sent through the dialog.
    void reject(PeerDialog &p, int cause, const QString &text)
    {
        Frame r = Frame::iax(Reject);
        r.addText(IeCause, text);
        r.add8(IeCauseCode, quint8(cause));
        p.dialog->send(r, socket);
        end(p);
    }

    void proceed(PeerDialog &p)
    {
        // Answer::Reject refuses with cause 21 without sending Accept; every other option accepts
        // GSM first.
        if (options.answer == Answer::Reject) {
            reject(p, 21, QStringLiteral("Call rejected"));
            return;
        }
        Frame accept = Frame::iax(Accept);
        accept.add32(IeFormat, FormatGsm);
        p.dialog->send(accept, socket);
        p.accepted = true;
        switch (options.answer) {
        case Answer::Busy:
            p.dialog->send(Frame::control(Busy), socket);
            break;
        case Answer::Answer:
            answer(p);
            break;
        // timers() answers once ringMs have passed.
        case Answer::RingThenAnswer:
            p.dialog->send(Frame::control(Ringing), socket);
            p.answerAt = NowMs() + options.ringMs;
            break;
        // Rings until the caller hangs up or hangupCalls() is called.
        case Answer::Ring:
            p.dialog->send(Frame::control(Ringing), socket);
            break;
        case Answer::Reject:
            break;
        }
    }

    void answer(PeerDialog &p)
    {
        p.dialog->send(Frame::control(iax2::Answer), socket);
        p.answered = true;
        p.answerAt = -1;
        // Echoed voice is stamped from the moment of the answer on the dialog's clock; a positive
        // hangupAfterMs makes timers() hang up after that delay.
        p.voiceTs = p.dialog->now();
        if (options.hangupAfterMs > 0)
            p.hangupAt = NowMs() + options.hangupAfterMs;
        QMutexLocker lock(&mutex);
        ++answeredCount;
    }

    void hangup(PeerDialog &p)
    {
        Frame h = Frame::iax(Hangup);
        h.addText(IeCause, QStringLiteral("Normal Clearing"));
        h.add8(IeCauseCode, 16);
        p.dialog->send(h, socket);
        end(p);
    }

    // Every voice payload received is counted, even if none is echoed; the echo needs the option,
    // an answered call and a dialog not ended.
    void echo(PeerDialog &p, const QByteArray &payload)
    {
        {
            QMutexLocker lock(&mutex);
            ++voiceIn;
        }
        if (!options.echo || !p.answered || p.ended)
            return;
        const quint32 ts = p.voiceTs;
        p.voiceTs += 20;
        // The first echoed frame, and any that NeedsFullVoiceFrame asks for, goes as a counted
        // full voice frame with a timestamp of at least 1; the rest go as mini frames outside the
        // sequence.
        if (!p.voiceStarted || NeedsFullVoiceFrame(p.lastVoiceTs, ts)) {
            Frame v;
            v.type = TypeVoice;
            v.subclass = FormatGsm;
            v.timestamp = std::max<quint32>(ts, 1);
            v.payload = payload;
            p.dialog->send(v, socket);
            p.voiceStarted = true;
        } else {
            Frame mini;
            mini.full = false;
            mini.timestamp = ts;
            mini.payload = payload;
            p.dialog->sendUncounted(mini, socket);
        }
        p.lastVoiceTs = ts;
        QMutexLocker lock(&mutex);
        ++voiceOut;
    }

    void handle(PeerDialog &p, const Frame &f, const Address &from)
    {
        Dialog &dialog = *p.dialog;
        // An ended dialog only acks counted frames, so that the other side stops resending them.
        if (p.ended) {
            if (IsCounted(f))
                dialog.ack(f, socket);
            return;
        }
        if (f.type == TypeIax) {
            switch (f.subclass) {
            case RegReq:
            case RegRel: {
                // Second round: the MD5 result must match the challenge of the RegAuth. A refusal
                // gets RegRej with cause 29; a success gets RegAck and updates the registered
                // users. Either way the dialog ends.
                const bool ok = passwordMatches(p.user, p.challenge, f.ie(IeMd5Result));
                if (!ok) {
                    Frame rej = Frame::iax(RegRej);
                    rej.addText(IeCause, QStringLiteral("Registration Refused"));
                    rej.add8(IeCauseCode, 29);
                    dialog.send(rej, socket);
                } else {
                    Frame ack = Frame::iax(RegAck);
                    ack.addText(IeUsername, p.user);
                    ack.add32(IeDateTime, DateTimeValue(QDateTime::currentDateTimeUtc()));
                    ack.add(IeApparentAddr, ApparentAddress(from.ip, from.port));
                    ack.add16(IeRefresh, quint16(options.refreshSeconds));
                    dialog.send(ack, socket);
                    QMutexLocker lock(&mutex);
                    if (f.isIax(RegReq))
                        registered[p.user] = from;
                    else
                        registered.erase(p.user);
                }
                end(p);
                return;
            }
            case AuthRep:
                // A bad answer to the call challenge rejects the call with cause 29; a good one
                // goes on as an unauthenticated call would.
                if (!passwordMatches(p.user, p.challenge, f.ie(IeMd5Result))) {
                    reject(p, 29, QStringLiteral("Authentication failed"));
                    return;
                }
                p.authenticated = true;
                proceed(p);
                return;
            case Hangup:
            case Reject:
                dialog.ack(f, socket);
                end(p);
                return;
            // The answer to a New that callUser() sent.
            case Accept:
                dialog.ack(f, socket);
                p.accepted = true;
                return;
            case Ping: {
                Frame pong = Frame::iax(Pong);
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
            // Inval ends the dialog without an ack.
            case Inval:
                end(p);
                return;
            // These get no answer here.
            case Ack:
            case Vnak:
                return;
            default:
                dialog.ack(f, socket);
                return;
            }
        }
        // Every frame that is not IAX is acked first. A DTMF frame's subclass is the digit's
        // character.
        dialog.ack(f, socket);
        if (f.type == TypeDtmf) {
            QMutexLocker lock(&mutex);
            dtmf += QChar(char(f.subclass));
        } else if (f.type == TypeVoice) {
            echo(p, f.payload);
        } else if (f.type == TypeControl && f.subclass == iax2::Answer && p.kind == Kind::OutgoingCall) {
            p.answered = true;
            p.voiceTs = dialog.now();
            QMutexLocker lock(&mutex);
            ++answeredCount;
        }
    }

    void datagram(const QByteArray &bytes, const Address &from)
    {
        const std::optional<Frame> decoded = Decode(bytes);
        if (!decoded)
            return;
        const Frame &f = *decoded;
        // Mini frames carry no destination, so the dialog is found by the sender's address and
        // source call number; they are echoed without any sequence check.
        if (!f.full) {
            for (auto &[local, p] : dialogs)
                if (!p.ended && p.dialog->peer == from && p.dialog->remote == f.source) {
                    echo(p, f.payload);
                    break;
                }
            return;
        }
        // A destination of 0 means the sender does not yet know our call number: a new request or
        // a resend of one.
        if (f.destination == 0) {
            opening(f, from);
            return;
        }
        auto it = dialogs.find(f.destination);
        // An unknown call number, or a known one from another address, gets Inval with source and
        // destination swapped. Ack and Inval themselves get none, so two peers cannot trade Invals
        // forever.
        if (it == dialogs.end() || !(it->second.dialog->peer == from)) {
            if (!f.isIax(Ack) && !f.isIax(Inval)) {
                Frame inval = Frame::iax(Inval);
                inval.source = f.destination;
                inval.destination = f.source;
                inval.timestamp = f.timestamp;
                socket.send(Encode(inval), from);
            }
            return;
        }
        PeerDialog &p = it->second;
        const SequenceVerdict verdict = p.dialog->receive(f, socket);
        // Inval is handled even when the sequence check does not pass it on, so it always ends the
        // dialog.
        if (verdict == SequenceVerdict::Process || f.isIax(Inval))
            handle(p, f, from);
    }

    void timers()
    {
        const qint64 t = NowMs();
        for (auto it = dialogs.begin(); it != dialogs.end();) {
            PeerDialog &p = it->second;
            // retransmit() returning false means the dialog is dead, and it is erased at once.
            if (!p.dialog->retransmit(socket)) {
                it = dialogs.erase(it); // dead: nothing more is sent
                continue;
            }
            if (!p.ended && p.answerAt >= 0 && t >= p.answerAt)
                answer(p);
            if (!p.ended && p.hangupAt >= 0 && t >= p.hangupAt)
                hangup(p);
            // An ended dialog is forgotten only when nothing of ours is left unacked and its
            // linger time has passed.
            if (p.ended && p.dialog->idle() && t >= p.endAt) {
                it = dialogs.erase(it);
                continue;
            }
            ++it;
        }
    }

    void run()
    {
        // Each pass runs the posted commands, waits up to 10 ms for a datagram or a wake-up,
        // empties the eventfd, handles every waiting datagram, then runs the timers. So timers run
        // about every 10 ms even when nothing arrives.
        while (!stopping) {
            std::vector<std::function<void()>> batch;
            {
                QMutexLocker lock(&mutex);
                batch.swap(commands);
            }
            for (auto &command : batch)
                command();
            pollfd fds[2] = {{socket.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
            ::poll(fds, 2, 10);
            if (fds[1].revents & POLLIN) {
                quint64 value = 0;
                [[maybe_unused]] const ssize_t n = ::read(wakeFd, &value, sizeof value);
            }
            QByteArray bytes;
            Address from;
            while (socket.receive(&bytes, &from))
                datagram(bytes, from);
            timers();
        }
    }
};

IaxPeer::IaxPeer() : d(std::make_unique<Impl>())
{
    // Installed before the socket is opened, so the filter sees every datagram from the first one
    // on.
    d->socket.filter = [this](const QByteArray &datagram, const Address &peer, bool outgoing) {
        return d->filter(datagram, peer, outgoing);
    };
}

IaxPeer::~IaxPeer()
{
    stop();
}

void IaxPeer::addUser(const QString &user, const QString &password)
{
    QMutexLocker lock(&d->mutex);
    d->users[user] = password;
}

void IaxPeer::setOptions(const Options &options)
{
    // While the thread runs, the options change on it between datagrams; before start() they are
    // set directly.
    if (d->thread.joinable())
        d->post([this, options] { d->options = options; });
    else
        d->options = options;
}

IaxPeer::Options IaxPeer::options() const
{
    return d->options;
}

void IaxPeer::setCaptureFile(const QString &path)
{
    QMutexLocker lock(&d->mutex);
    d->capture.close();
    if (path.isEmpty())
        return;
    d->capture.setFileName(path);
    if (!d->capture.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // Capture file header: the magic number, version 2.4, zone and accuracy 0, a snapshot length
    // of 65535, link type 101. An empty path or a failed open leaves the capture closed, and
    // writeCapture() then writes nothing.
    QByteArray header;
    PutLe32(header, 0xa1b2c3d4);
    header.append(char(2));
    header.append(char(0));
    header.append(char(4));
    header.append(char(0));
    PutLe32(header, 0);
    PutLe32(header, 0);
    PutLe32(header, 65535);
    PutLe32(header, 101); // raw IPv4
    d->capture.write(header);
    d->capture.flush();
}

bool IaxPeer::start(quint16 port)
{
    // A second start() returns true without opening anything.
    if (d->thread.joinable())
        return true;
    if (!d->socket.open(port, true))
        return false;
    d->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    d->stopping = false;
    d->thread = std::thread([this] { d->run(); });
    return true;
}

void IaxPeer::stop()
{
    if (!d->thread.joinable())
        return;
    // The empty command only wakes poll() so the loop sees stopping; the socket and eventfd are
    // closed after the join. Dialogs are dropped without sending a hangup.
    d->stopping = true;
    d->post([] {});
    d->thread.join();
    d->socket.close();
    ::close(d->wakeFd);
    d->wakeFd = -1;
    d->dialogs.clear();
    QMutexLocker lock(&d->mutex);
    d->capture.close();
}

quint16 IaxPeer::port() const
{
    return d->socket.localPort();
}

void IaxPeer::dropIncoming(const QString &what, int count)
{
    QMutexLocker lock(&d->mutex);
    // Replaces any count set earlier for that description.
    d->dropIn[what] = count;
}

void IaxPeer::dropOutgoing(const QString &what, int count)
{
    QMutexLocker lock(&d->mutex);
    d->dropOut[what] = count;
}

QList<IaxPeer::Record> IaxPeer::log() const
{
    QMutexLocker lock(&d->mutex);
    return d->log;
}

// Descriptions of the logged incoming frames, in the order they arrived.
QStringList IaxPeer::received() const
{
    QStringList out;
    for (const Record &r : log())
        if (r.incoming)
            out << r.what;
    return out;
}

QStringList IaxPeer::registeredUsers() const
{
    QMutexLocker lock(&d->mutex);
    QStringList out;
    for (const auto &[user, address] : d->registered)
        out << user;
    return out;
}

QString IaxPeer::lastCalledNumber() const
{
    QMutexLocker lock(&d->mutex);
    return d->lastCalled;
}

QString IaxPeer::dtmf() const
{
    QMutexLocker lock(&d->mutex);
    return d->dtmf;
}

int IaxPeer::voiceReceived() const
{
    QMutexLocker lock(&d->mutex);
    return d->voiceIn;
}

int IaxPeer::voiceSent() const
{
    QMutexLocker lock(&d->mutex);
    return d->voiceOut;
}

int IaxPeer::activeCalls() const
{
    // Read on the peer's thread, where the dialogs live.
    std::atomic<int> count{-1};
    // count is captured by reference, so this waits until the command has run. If the thread is
    // not running, the loop ends at once and -1 becomes 0.
    d->post([this, &count] {
        int n = 0;
        for (const auto &[local, p] : d->dialogs)
            n += (p.kind == Kind::IncomingCall || p.kind == Kind::OutgoingCall) && !p.ended;
        count = n;
    });
    while (count < 0 && d->thread.joinable())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::max(0, count.load());
}

int IaxPeer::answeredCalls() const
{
    QMutexLocker lock(&d->mutex);
    return d->answeredCount;
}

void IaxPeer::hangupCalls()
{
    // Runs later on the peer's thread; this returns before any Hangup has been sent.
    d->post([this] {
        for (auto &[local, p] : d->dialogs)
            if ((p.kind == Kind::IncomingCall || p.kind == Kind::OutgoingCall) && !p.ended)
                d->hangup(p);
    });
}

void IaxPeer::pingCalls()
{
    d->post([this] {
        for (auto &[local, p] : d->dialogs)
            if ((p.kind == Kind::IncomingCall || p.kind == Kind::OutgoingCall) && !p.ended) {
                p.dialog->send(Frame::iax(Ping), d->socket);
                p.dialog->send(Frame::iax(LagRq), d->socket);
            }
    });
}

// Fails only for a user not registered; otherwise it returns true before the New, which offers
// GSM, has been sent.
bool IaxPeer::callUser(const QString &user, const QString &number)
{
    Address to;
    {
        QMutexLocker lock(&d->mutex);
        const auto it = d->registered.find(user);
        if (it == d->registered.end())
            return false;
        to = it->second;
    }
    d->post([this, to, number] {
        const quint16 local = d->newCallNumber();
        PeerDialog &p = d->dialogs[local];
        p = PeerDialog{};
        p.dialog = std::make_unique<Dialog>(local, to);
        p.dialog->firstRetryMs = d->options.firstRetryMs;
        p.kind = Kind::OutgoingCall;
        Frame f = Frame::iax(New);
        f.add16(IeVersion, 2);
        f.addText(IeCalledNumber, number);
        f.addText(IeCallingNumber, QStringLiteral("10000"));
        f.addText(IeCallingName, QStringLiteral("peer"));
        f.add32(IeFormat, FormatGsm);
        f.add32(IeCapability, FormatGsm);
        p.dialog->send(f, d->socket);
    });
    return true;
}
