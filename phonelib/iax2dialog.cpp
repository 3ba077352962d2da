/*
 * Runs each IAX2 dialog's reliability layer over a nonblocking IPv4 UDP socket whose optional
 * filter sees every datagram in both directions. Dialog stamps outgoing frames with call numbers,
 * sequence counters and a timestamp that never goes backwards. Counted frames go through send,
 * which transmits them and queues them in m_unacked. receive drops queue entries that the peer's
 * iseq or an ACK covers, and retransmit resends the entries that are due. The caller feeds each
 * decoded incoming full frame to receive, and calls retransmit once the time from nextDue passes;
 * restart resets counters and queue for a new opening request.
 */
#include "iax2dialog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace iax2 {

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

bool ResolveAddress(const QString &text, quint16 defaultPort, Address *out)
{
    QString host = text.trimmed();
    quint16 port = defaultPort;
    const int colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        const uint p = host.mid(colon + 1).toUInt(&ok);
        if (!ok || p == 0 || p > 65535)
            return false;
        port = quint16(p);
        host.truncate(colon);
    }
    if (host.isEmpty())
        return false;
    in_addr addr{};
    const QByteArray h = host.toLatin1();
    // Dotted form is tried first; otherwise the name is looked up for IPv4 datagram use only, and
    // the first result is taken.
    if (::inet_pton(AF_INET, h.constData(), &addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo *found = nullptr;
        if (::getaddrinfo(h.constData(), nullptr, &hints, &found) != 0 || !found)
            return false;
        addr = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    // Stored in host order; send converts it back with htonl.
    out->ip = ntohl(addr.s_addr);
    out->port = port;
    return true;
}

UdpSocket::~UdpSocket()
{
    close();
}

bool UdpSocket::open(quint16 port, bool loopbackOnly)
{
    // Reopening releases any earlier descriptor first.
    close();
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    socklen_t length = sizeof a;
    // getsockname reads back the bound port, so open(0, ...) reports the port the kernel chose; on
    // any failure m_fd ends as -1.
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &length) != 0) {
        close();
        return false;
    }
    m_port = ntohs(a.sin_port);
    return true;
}

void UdpSocket::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_port = 0;
}

void UdpSocket::send(const QByteArray &datagram, const Address &to)
{
    // The filter gets outgoing true; a false return drops the datagram without a trace, and sendto
    // errors are ignored too.
    if (m_fd < 0 || (filter && !filter(datagram, to, true)))
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(to.port);
    a.sin_addr.s_addr = htonl(to.ip);
    [[maybe_unused]] const ssize_t sent =
        ::sendto(m_fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

bool UdpSocket::receive(QByteArray *datagram, Address *from)
{
    while (m_fd >= 0) {
        char buffer[2048];
        sockaddr_in a{};
        socklen_t length = sizeof a;
        // On the nonblocking socket this returns -1 when nothing waits, which ends the call with
        // false; bytes of a datagram past 2048 are lost.
        const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&a), &length);
        if (n < 0)
            return false;
        *datagram = QByteArray(buffer, int(n));
        from->ip = ntohl(a.sin_addr.s_addr);
        from->port = ntohs(a.sin_port);
        // A datagram the filter drops is skipped, and the loop reads the next one.
        if (filter && !filter(*datagram, *from, false))
            continue;
        return true;
    }
    return false;
}

Dialog::Dialog(quint16 local, const Address &peer) : local(local), peer(peer), m_start(Clock::now()) {}

quint32 Dialog::now()
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
    // m_last keeps the largest value handed out, so no later stamp is smaller than an earlier one.
    m_last = std::max(m_last, quint32(elapsed));
    return m_last;
}

void Dialog::transmit(Frame &frame, UdpSocket &socket)
{
    frame.source = local;
    // remote is 0 until receive learns the peer's call number from its first frame.
    frame.destination = remote;
    socket.send(Encode(frame), peer);
}

void Dialog::send(Frame frame, UdpSocket &socket)
{
    // Timestamp 0 means "stamp now"; a caller's nonzero timestamp is kept.
    if (frame.timestamp == 0)
        frame.timestamp = now();
    // oseq is 8-bit and wraps from 255 to 0; the queued copy keeps this oseq and timestamp, so
    // every resend reuses them.
    frame.oseq = oseq++;
    frame.iseq = iseq;
    transmit(frame, socket);
    Pending p;
    p.frame = frame;
    p.interval = firstRetryMs;
    p.due = NowMs() + p.interval;
    m_unacked.push_back(p);
}

void Dialog::sendUncounted(Frame frame, UdpSocket &socket)
{
    if (frame.full) {
        if (frame.timestamp == 0)
            frame.timestamp = now();
        // Uncounted full frames carry the current oseq without advancing it.
        frame.oseq = oseq;
        frame.iseq = iseq;
        transmit(frame, socket);
    } else {
        // A mini frame gets no stamp here, so the caller must set its timestamp; only the source
        // is filled.
        frame.source = local;
        socket.send(Encode(frame), peer);
    }
}

void Dialog::ack(const Frame &received, UdpSocket &socket)
{
    Frame a = Frame::iax(Ack);
    // The ACK echoes the received timestamp, because the peer matches ACKs against its queue by
    // timestamp, as this class does when ACKs arrive.
    a.timestamp = received.timestamp;
    a.oseq = oseq;
    a.iseq = iseq;
    transmit(a, socket);
}

void Dialog::vnak(UdpSocket &socket)
{
    sendUncounted(Frame::iax(Vnak), socket);
}

SequenceVerdict Dialog::receive(const Frame &frame, UdpSocket &socket)
{
    if (remote == 0 && frame.source != 0)
        remote = frame.source;
    // Whatever the peer's iseq covers has arrived.
    std::erase_if(m_unacked, [&](const Pending &p) { return Acknowledges(frame.iseq, p.frame.oseq); });
    if (frame.isIax(Ack)) {
        // Every queued frame sharing the ACK's timestamp is released, not just one.
        std::erase_if(m_unacked, [&](const Pending &p) { return p.frame.timestamp == frame.timestamp; });
    } else if (frame.isIax(Vnak)) {
        // Resend everything still unacknowledged, from the frame the peer misses.
        resendUnacked(socket);
    }
    // ACK, VNAK and other uncounted frames come back NoCheck and leave iseq alone.
    const SequenceVerdict verdict = CheckSequence(iseq, frame);
    switch (verdict) {
    case SequenceVerdict::Process:
        // Only the in-order counted frame advances iseq, so the next ACK or sent frame
        // acknowledges it.
        ++iseq;
        break;
    case SequenceVerdict::Duplicate:
        // A frame seen before is ACKed again so the peer can stop resending it.
        ack(frame, socket);
        break;
    case SequenceVerdict::Gap:
        // On a gap iseq stays put, and the VNAK asks the peer to resend from there.
        vnak(socket);
        break;
    case SequenceVerdict::NoCheck:
        break;
    }
    return verdict;
}

void Dialog::resendUnacked(UdpSocket &socket)
{
    for (Pending &p : m_unacked) {
        Frame again = p.frame;
        again.retransmission = true;
        // Resends carry the current iseq, not the one from the first send.
        again.iseq = iseq;
        transmit(again, socket);
    }
}

bool Dialog::retransmit(UdpSocket &socket)
{
    const qint64 t = NowMs();
    for (Pending &p : m_unacked) {
        if (p.due > t)
            continue;
        // Returns at the first due frame that has used up its retries, leaving later frames
        // unhandled. With the defaults the intervals run 1000, 2000, 4000, 8000, then 10000
        // (capped) ms, so a frame is given up 25 s after its first send.
        if (p.tries >= retryLimit)
            return false;
        ++p.tries;
        p.interval = std::min(p.interval * 2, 10000);
        p.due = t + p.interval;
        Frame again = p.frame;
        again.retransmission = true;
        again.iseq = iseq;
        transmit(again, socket);
    }
    return true;
}

qint64 Dialog::nextDue() const
{
    // -1 when the queue is empty.
    qint64 due = -1;
    for (const Pending &p : m_unacked)
        if (due < 0 || p.due < due)
            due = p.due;
    return due;
}

void Dialog::restart()
{
    // Clearing remote lets the next peer frame set it anew.
    remote = 0;
    oseq = 0;
    iseq = 0;
    m_unacked.clear();
}

} // namespace iax2
