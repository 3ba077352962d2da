#include "messenger/engine/peerlink.h"

#include "gateway/gateway.h"
#include "messenger/engine/messengersettings.h"

#include <QHostAddress>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <QVarLengthArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

QString DottedAddress(quint32 ip)
{
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return QString::fromLatin1(text, n);
}

TqnUDPSocket::TqnUDPSocket(QObject *parent) : QObject(parent) {}

TqnUDPSocket::~TqnUDPSocket()
{
    SetActive(false);
}

bool TqnUDPSocket::Active() const
{
    return m_fd >= 0;
}

void TqnUDPSocket::closeSocket()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void TqnUDPSocket::SetActive(bool on)
{
    if (on == Active())
        return;
    if (!on) {
        closeSocket();
        delete m_control;
        m_control = nullptr;
        return;
    }
    const auto fail = [this](int code) {
        closeSocket();
        throw UdpError(QStringLiteral("初始化套接字发生错误，错误码是%1").arg(code).toStdString());
    };
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        fail(errno);
    const int yes = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(Port);
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
        fail(errno);
    socklen_t length = sizeof local;
    ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &length);
    Port = ntohs(local.sin_port);
    // Room for bursts while the main thread is busy elsewhere: what the
    // system grants (beyond its limit where the program may).
    const int receiveBuffer = ReceiveBufferBytes, sendBuffer = 1 << 20;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof receiveBuffer) != 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    if (UseProxy) {
        try {
            associate();
        } catch (...) {
            closeSocket();
            throw;
        }
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TqnUDPSocket::readPending);
}

UdpProxy MessengerUdpProxy(const MessengerSettings &settings)
{
    UdpProxy p;
    if (settings.proxyCategory != 3)
        return p;
    p.use = true;
    p.host = ResolveToDotted(settings.proxyAddress.trimmed());
    p.port = settings.proxyPort;
    p.user = settings.proxyUser;
    p.password = settings.proxyPassword;
    return p;
}

void TqnUDPSocket::associate()
{
    const auto fail = [this](const char *text, int code) {
        delete m_control;
        m_control = nullptr;
        throw UdpError(QString::fromUtf8(text).arg(code).toStdString());
    };
    delete m_control;
    m_control = new QTcpSocket(this);
    QHostAddress proxy;
    if (!proxy.setAddress(ProxyHost.trimmed()))
        fail("无法连接到代理服务器，错误码是%1", 11001);
    m_control->connectToHost(proxy, ProxyPort);
    if (!m_control->waitForConnected(proxyTimeoutMs))
        fail("无法连接到代理服务器，错误码是%1", SocketErrorNumber(*m_control));
    const bool withUser = !ProxyUser.trimmed().isEmpty();
    if (!Socks5Greeting(*m_control, withUser, ProxyUser, ProxyPassword, proxyTimeoutMs))
        fail("代理服务器身份验证失败!错误码是%1", SocketErrorNumber(*m_control));
    quint32 relayIp = 0;
    quint16 relayPort = 0;
    // The socket is bound to any address: the association names 0.0.0.0 and the bound port.
    if (!Socks5Request(*m_control, 0x03, QStringLiteral("0.0.0.0"), Port, proxyTimeoutMs, &relayIp, &relayPort) ||
        relayPort == 0)
        fail("代理服务器不支持UDP!错误码是%1", SocketErrorNumber(*m_control));
    // A relay of 0.0.0.0 is the proxy's own address (RFC 1928).
    m_relayIp = relayIp ? relayIp : proxy.toIPv4Address();
    m_relayPort = relayPort;
}

bool TqnUDPSocket::SendTo(QByteArrayView data, quint16 port, const QString &ip, QByteArrayView head)
{
    // The destination is parsed once while it stays the same.
    if (m_lastIp.isEmpty() || ip != m_lastIp) {
        QHostAddress address;
        const QStringList parts = ip.split(QLatin1Char('.'));
        if (parts.size() != 4 || !address.setAddress(ip) || address.protocol() != QAbstractSocket::IPv4Protocol ||
            address == QHostAddress::Broadcast)
            throw UdpError(QStringLiteral("无效的远程主机地址!").toStdString());
        m_lastIp = ip;
        m_lastV4 = address.toIPv4Address();
    }
    if (m_fd < 0)
        return false;
    const quint32 v4 = m_lastV4;
    // Through the association the 10-byte request header goes first, however large the datagram is.
    char wrap[10] = {0, 0, 0, 1, char(v4 >> 24), char(v4 >> 16), char(v4 >> 8), char(v4), char(port >> 8), char(port & 0xff)};
    iovec pieces[3];
    int n = 0;
    if (m_control)
        pieces[n++] = iovec{wrap, sizeof wrap};
    if (!head.isEmpty())
        pieces[n++] = iovec{const_cast<char *>(head.data()), size_t(head.size())};
    pieces[n++] = iovec{const_cast<char *>(data.data()), size_t(data.size())};
    const size_t total = (m_control ? sizeof wrap : 0) + size_t(head.size()) + size_t(data.size());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(m_control ? m_relayIp : v4);
    to.sin_port = htons(m_control ? m_relayPort : port);
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = pieces;
    message.msg_iovlen = size_t(n);
    ssize_t sent;
    do {
        sent = ::sendmsg(m_fd, &message, MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    const int error = sent == ssize_t(total) ? 0 : (sent < 0 ? errno : EMSGSIZE);
    if (m_control && error)
        throw UdpError(QStringLiteral("发送数据错误!错误号是%1").arg(error).toStdString());
    return error == 0;
}

void TqnUDPSocket::readPending()
{
    // A handler may free the link that owns this socket.
    QPointer<TqnUDPSocket> self = this;
    // Up to a batch of datagrams in one call, each with room for the largest
    // record and a relay header (a longer one is no record of ours). A large
    // datagram is handed on in the buffer it was read into, and its slot gets
    // a fresh one; a small one is copied out and the slot kept. A handler
    // that reads again, in an event loop of its own, takes buffers of its own.
    constexpr int Batch = 8, Room = 8192 + 16;
    QList<QByteArray> buffers = std::exchange(m_readSlots, {});
    buffers.resize(Batch);
    const auto keep = qScopeGuard([&] {
        if (self)
            m_readSlots = std::move(buffers);
    });
    // What is waiting now, and no more: datagrams arriving meanwhile wait for the next round.
    for (int round = 0; round < 32 && self && m_fd >= 0; ++round) {
        mmsghdr messages[Batch];
        iovec pieces[Batch];
        sockaddr_in from[Batch];
        for (int i = 0; i < Batch; ++i) {
            QByteArray &slot = buffers[i];
            if (slot.size() != Room || !slot.isDetached())
                slot = QByteArray(Room, Qt::Uninitialized);
            pieces[i] = iovec{slot.data(), size_t(Room)};
            messages[i] = mmsghdr{};
            messages[i].msg_hdr.msg_name = &from[i];
            messages[i].msg_hdr.msg_namelen = sizeof from[i];
            messages[i].msg_hdr.msg_iov = &pieces[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = ::recvmmsg(m_fd, messages, Batch, MSG_DONTWAIT, nullptr);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // A pending error (an unreachable port) is read and so cleared; then on.
                int error = 0;
                socklen_t size = sizeof error;
                ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size);
                continue;
            }
            return;
        }
        struct Datagram {
            QByteArray data;
            quint32 v4;
            quint16 port;
        };
        QVarLengthArray<Datagram, Batch> taken;
        for (int i = 0; i < got; ++i) {
            if (messages[i].msg_hdr.msg_flags & MSG_TRUNC)
                continue;
            quint32 v4 = ntohl(from[i].sin_addr.s_addr);
            quint16 port = ntohs(from[i].sin_port);
            const char *data = buffers[i].constData();
            qsizetype skip = 0, size = qsizetype(messages[i].msg_len);
            if (m_control) {
                // Through the association only the relay's datagrams count, and
                // their origin is the one their header names.
                if (v4 != m_relayIp || port != m_relayPort || size < 10 || std::memcmp(data, "\0\0\0\x01", 4) != 0) {
                    ++badRelayHeaders;
                    continue;
                }
                const auto byte = [data](int k) { return quint32(quint8(data[k])); };
                v4 = byte(4) << 24 | byte(5) << 16 | byte(6) << 8 | byte(7);
                port = quint16(byte(8) << 8 | byte(9));
                skip = 10;
                size -= 10;
            }
            if (size < Room / 2) {
                taken.append(Datagram{QByteArray(data + skip, size), v4, port});
                continue;
            }
            QByteArray whole = std::move(buffers[i]);
            whole.truncate(skip + size);
            whole.remove(0, skip); // the front moves, nothing is copied
            taken.append(Datagram{std::move(whole), v4, port});
        }
        for (Datagram &d : taken) {
            if (!self || !OnDataRead)
                return;
            // The origin's text, made once while it stays the same.
            if (d.v4 != m_lastFrom || m_lastFromText.isEmpty()) {
                m_lastFrom = d.v4;
                m_lastFromText = DottedAddress(d.v4);
            }
            try {
                OnDataRead(std::move(d.data), m_lastFromText, d.port);
            } catch (const std::exception &) {
                // One datagram that could not be handled; the next ones still are.
            }
        }
        // Fewer than a batch: nothing more was waiting.
        if (got < Batch)
            return;
    }
}

TMySocket::TMySocket(qint32 peerId, bool announce, PeerHost &host, QObject *parent)
    : QObject(parent), PeerId(peerId), Announce(announce), m_udp(this), m_host(host)
{
    m_udp.OnDataRead = [this](QByteArray d, const QString &ip, quint16 port) { HandleDatagram(std::move(d), ip, port); };
    try {
        const UdpProxy proxy = m_host.udpProxy();
        m_udp.UseProxy = proxy.use;
        m_udp.ProxyHost = proxy.host;
        m_udp.ProxyPort = proxy.port;
        m_udp.ProxyUser = proxy.user;
        m_udp.ProxyPassword = proxy.password;
        m_udp.SetActive(true);
        Local = PeerEndpoint{m_host.localAddress(), m_udp.Port};
        RegisterEndpoint();
    } catch (const std::exception &) {
        // Without a socket the link relays.
    }
}

TMySocket::~TMySocket() = default;

bool TMySocket::fromServer(const PeerEndpoint &origin) const
{
    // Both address and port: another host's port 5222 is not the server.
    // The port first: the peers' datagrams need no look at the server's name.
    return origin.port == m_host.serverPort() && origin == m_host.serverEndpoint();
}

bool TMySocket::knownPeerEndpoint(const PeerEndpoint &e) const
{
    return e.known() && (e == PeerLocal || e == PeerPublic);
}

bool TMySocket::sendDatagram(quint8 code, const QByteArray &record, const PeerEndpoint &to)
{
    if (!to.known())
        return false;
    try {
        return m_udp.SendTo(Frame(code, record), quint16(to.port), to.ip);
    } catch (const std::exception &) {
        return false;
    }
}

void TMySocket::sendSeries(QList<Step> steps)
{
    if (steps.isEmpty())
        return;
    const Step first = steps.takeFirst();
    const bool sent = sendDatagram(first.code, first.record, first.to);
    if (steps.isEmpty())
        return;
    // A failed send skips its own wait.
    QPointer<TMySocket> self = this;
    QTimer::singleShot(sent ? stepMs : 0, this, [self, steps] {
        if (self)
            self->sendSeries(steps);
    });
}

void TMySocket::RegisterEndpoint()
{
    if (PeerId == 0 || !m_udp.Active())
        return;
    RegisterRecord r;
    r.userId = m_host.ownId();
    r.lan = Local;
    if (sendDatagram(PeerCode::Register, r.encode(), m_host.serverEndpoint()))
        if (RegisterWatch *watch = m_host.registerWatch())
            watch->sent();
}

void TMySocket::SetPeerEndpoints(const PeerEndpoint &lan, const PeerEndpoint &pub)
{
    PeerLocal = lan;
    PeerPublic = pub;
    Punch();
}

void TMySocket::Punch()
{
    if (!Relayed || m_punchWaiting)
        return;
    m_waitRounds = 0;
    punchNow();
}

void TMySocket::punchNow()
{
    // The own public endpoint first (about 3 s at most), then the series whatever came.
    if (!Public.known() && m_waitRounds < 100) {
        ++m_waitRounds;
        m_punchWaiting = true;
        QPointer<TMySocket> self = this;
        QTimer::singleShot(30, this, [self] {
            if (self)
                self->punchNow();
        });
        return;
    }
    m_punchWaiting = false;
    if (!Relayed)
        return;
    LinkRecord r;
    r.recipient = PeerId;
    r.sender = m_host.ownId();
    r.ep[0] = PeerPublic;
    r.ep[1] = Local;
    r.ep[2] = Public;
    QList<Step> steps;
    for (const PeerEndpoint &to : {PeerLocal, PeerPublic, m_host.serverEndpoint()}) {
        r.ep[3] = to;
        steps.append(Step{PeerCode::Punch, r.encode(PeerCode::Punch), to});
    }
    sendSeries(steps);
}

bool TMySocket::SendPacket(quint8 code, const QByteArray &record, bool forceRelay)
{
    if (Relayed || forceRelay)
        return m_host.relay(code, record);
    try {
        const char head = char(code);
        return m_udp.SendTo(record, quint16(Peer.port), Peer.ip, QByteArrayView(&head, 1));
    } catch (const std::exception &) {
        return false;
    }
}

void TMySocket::KeepAlive()
{
    RegisterEndpoint();
    if (!Relayed) {
        try {
            m_udp.SendTo(QByteArray(1, char(PeerCode::KeepAlive)), quint16(Peer.port), Peer.ip);
        } catch (const std::exception &) {
        }
    }
}

void TMySocket::WhenPublicKnown(int waitMs, std::function<void()> then)
{
    if (RegisterWatch *watch = m_host.registerWatch()) {
        const int left = watch->remaining(waitMs);
        // A registration unanswered for longer than this link would wait is
        // a wait in vain as much as one this link sits through.
        if (left <= 0 && waitMs > 0 && !Public.known())
            watch->gaveUp();
        waitMs = left;
    }
    if (Public.known() || waitMs <= 0) {
        then();
        return;
    }
    // Whichever comes first runs it; the other finds it done.
    auto pending = std::make_shared<std::function<void()>>(std::move(then));
    const auto run = [pending] {
        if (*pending)
            std::exchange(*pending, nullptr)();
    };
    connect(this, &TMySocket::publicKnown, this, run, Qt::SingleShotConnection);
    QTimer::singleShot(waitMs, this, [this, run] {
        if (!Public.known())
            if (RegisterWatch *watch = m_host.registerWatch())
                watch->gaveUp();
        run();
    });
}

void TMySocket::confirmTo(const PeerEndpoint &reached, const PeerEndpoint &origin)
{
    LinkRecord c;
    c.recipient = PeerId;
    c.sender = m_host.ownId();
    c.ep[0] = PeerPublic;
    c.ep[1] = reached;
    c.ep[2] = origin;
    LinkRecord toServer = c;
    toServer.ep[2] = m_host.serverEndpoint();
    sendSeries({Step{PeerCode::Confirm, c.encode(PeerCode::Confirm), origin},
                Step{PeerCode::Confirm, toServer.encode(PeerCode::Confirm), m_host.serverEndpoint()}});
}

void TMySocket::HandleDatagram(QByteArray datagram, const QString &ip, quint16 port)
{
    if (datagram.isEmpty())
        return;
    const PeerEndpoint origin{ip, port};
    const quint8 code = quint8(datagram.at(0));
    // The record behind the code byte: the front moves, nothing is copied.
    QByteArray record = std::move(datagram);
    record.remove(0, 1);
    const bool server = fromServer(origin);
    const qint32 own = m_host.ownId();

    if (code == PeerCode::Register) {
        if (!server || record.size() < RegisterRecord::Size)
            return;
        const RegisterRecord r = RegisterRecord::decode(record);
        if (r.userId != own)
            return;
        if (RegisterWatch *watch = m_host.registerWatch())
            watch->answered();
        const bool changed = r.pub.port != Public.port || r.pub.ip != Public.ip;
        Public = r.pub;
        if (changed && Public.known())
            emit publicKnown();
        if (Announce && changed) {
            LinkRecord a;
            a.recipient = PeerId;
            a.sender = own;
            a.ep[0] = Local;
            a.ep[1] = Public;
            m_host.relay(PeerCode::Endpoints, a.encode(PeerCode::Endpoints));
        }
        return;
    }
    const int linkSize = LinkRecord::size(code);
    if (linkSize > 0 && code != PeerCode::Endpoints) {
        if (record.size() < linkSize)
            return;
        const LinkRecord r = LinkRecord::decode(code, record);
        if (r.sender != PeerId || r.recipient != own)
            return;
        LinkRecord out;
        out.recipient = PeerId;
        out.sender = own;
        switch (code) {
        case PeerCode::Punch:
            if (server) {
                PeerLocal = r.ep[1];
                PeerPublic = r.ep[2];
                LinkRecord probe = out;
                QList<Step> steps;
                probe.ep[0] = PeerLocal;
                steps.append(Step{PeerCode::Probe, probe.encode(PeerCode::Probe), PeerLocal});
                probe.ep[0] = PeerPublic;
                steps.append(Step{PeerCode::Probe, probe.encode(PeerCode::Probe), PeerPublic});
                LinkRecord back = out;
                back.ep[0] = PeerPublic;
                steps.append(Step{PeerCode::ProbeBack, back.encode(PeerCode::ProbeBack), origin});
                steps.append(Step{PeerCode::ProbeBack, back.encode(PeerCode::ProbeBack), m_host.serverEndpoint()});
                sendSeries(steps);
            } else if (knownPeerEndpoint(origin)) {
                confirmTo(r.ep[3], origin);
            } else {
                ++dropped;
            }
            return;
        case PeerCode::ProbeBack: {
            if (!server && !knownPeerEndpoint(origin)) {
                ++dropped;
                return;
            }
            LinkRecord probe = out;
            probe.ep[0] = PeerLocal;
            Step a{PeerCode::Probe, probe.encode(PeerCode::Probe), PeerLocal};
            probe.ep[0] = PeerPublic;
            sendSeries({a, Step{PeerCode::Probe, probe.encode(PeerCode::Probe), PeerPublic}});
            return;
        }
        case PeerCode::Probe:
            if (!knownPeerEndpoint(origin)) {
                ++dropped;
                return;
            }
            confirmTo(r.ep[0], origin);
            return;
        case PeerCode::Confirm: {
            if (!Relayed)
                return;
            // The direct endpoint is where the peer's datagrams come from, and
            // it must be one the peer told us (through the server) it has.
            const PeerEndpoint direct = server ? r.ep[1] : origin;
            if (!knownPeerEndpoint(direct)) {
                ++dropped;
                return;
            }
            Relayed = false;
            Peer = direct;
            emit directChanged(true);
            if (!server) {
                LinkRecord c = out;
                c.ep[0] = PeerPublic;
                c.ep[1] = r.ep[2];
                c.ep[2] = origin;
                sendSeries({Step{PeerCode::Confirm, c.encode(PeerCode::Confirm), origin},
                            Step{PeerCode::Confirm, c.encode(PeerCode::Confirm), m_host.serverEndpoint()}});
            }
            return;
        }
        default:
            return;
        }
    }
    // Data records: only by the proven path, whole, and from the peer.
    int size = -1;
    if (code == Code::Chat)
        size = ChatRecord::Size;
    else if (code == Code::ChatReceipt)
        size = ReceiptRecord::Size;
    else if (code == 30)
        size = TypingRecord::Size;
    else if (code == 11 || code == 12)
        size = code == 11 ? 1408 : 104; // file chunk and acknowledgement: no sender id at 4
    else if (code == 18 || code == 27)
        size = ServerRecordSize(code); // voice and picture pieces of a call's own link
    if (size < 0)
        return; // keep-alive and codes of later features
    const bool senderNamed = code != 11 && code != 12;
    if (Relayed || !(origin == Peer) || record.size() != size || (senderNamed && Wire::Int32(record, 4) != PeerId) ||
        Wire::Int32(record, 0) != own) {
        ++dropped;
        return;
    }
    ++dataReceived;
    m_host.deliver(code, record);
}
