#pragma once
// What every IAX2 dialog (a call, one registration transaction) keeps on
// either end: the two call numbers, the sequence counters, its own clock, and
// the queue of sent full frames awaiting acknowledgement with their
// retransmission timers. And the UDP socket under the dialogs, with hooks that
// let a test see or drop datagrams.
#include "iax2frame.h"

#include <chrono>
#include <deque>
#include <functional>

namespace iax2 {

using Clock = std::chrono::steady_clock;
qint64 NowMs();

struct Address {
    quint32 ip = 0; // host order
    quint16 port = 0;
    bool operator==(const Address &o) const { return ip == o.ip && port == o.port; }
    bool valid() const { return port != 0; }
};
// "host[:port]" with a dotted IPv4 address or a name that resolves to one.
bool ResolveAddress(const QString &text, quint16 defaultPort, Address *out);

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;

    // Binds 127.0.0.1 or any address (loopbackOnly false) on port (0 = free one).
    bool open(quint16 port, bool loopbackOnly);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    quint16 localPort() const { return m_port; }

    void send(const QByteArray &datagram, const Address &to);
    // One waiting datagram; false when none waits.
    bool receive(QByteArray *datagram, Address *from);

    // Sees every datagram (outgoing true for ours) before it is sent or
    // handled; returning false drops it. Set before the socket is used.
    std::function<bool(const QByteArray &datagram, const Address &peer, bool outgoing)> filter;

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

class Dialog {
public:
    Dialog(quint16 local, const Address &peer);

    quint16 local = 0;
    quint16 remote = 0;
    Address peer;
    quint8 oseq = 0;
    quint8 iseq = 0;
    // First retransmission after this many ms, doubled per retry up to 10 s;
    // the dialog is dead after retryLimit retransmissions of one frame.
    int firstRetryMs = 1000;
    int retryLimit = 4;

    // ms since the dialog's start, never going backwards.
    quint32 now();
    // Sends a frame that takes a sequence number and keeps it until acknowledged.
    void send(Frame frame, UdpSocket &socket);
    // Sends a frame outside the sequence (ACK, INVAL, VNAK) or a mini frame.
    void sendUncounted(Frame frame, UdpSocket &socket);
    void ack(const Frame &received, UdpSocket &socket);
    void vnak(UdpSocket &socket);

    // Takes a received full frame: releases what it acknowledges, advances
    // iseq for the next in-order frame, resends on VNAK, re-ACKs duplicates
    // and answers gaps with VNAK. Returns Process or NoCheck when the caller
    // should act on the frame.
    SequenceVerdict receive(const Frame &frame, UdpSocket &socket);

    // Sends every unacknowledged frame again now (R=1).
    void resendUnacked(UdpSocket &socket);
    // Resends what is due; false once a frame ran out of retries (the dialog is dead).
    bool retransmit(UdpSocket &socket);
    // When the next retransmission is due (ms of NowMs()); -1 when nothing waits.
    qint64 nextDue() const;
    bool idle() const { return m_unacked.empty(); }
    // A new opening request (call token round): counters and queue back to the start.
    void restart();

private:
    struct Pending {
        Frame frame;
        qint64 due = 0;
        int interval = 0;
        int tries = 0;
    };
    void transmit(Frame &frame, UdpSocket &socket);
    std::deque<Pending> m_unacked;
    Clock::time_point m_start;
    quint32 m_last = 0;
};

} // namespace iax2
