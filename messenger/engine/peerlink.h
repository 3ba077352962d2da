#pragma once
// The messenger's datagram endpoint and its path to one other user.
//
// TqnUDPSocket owns one UDP socket bound to a local port, with a receive
// buffer that holds bursts (a few megabytes where the system allows) while
// the main thread is busy; every datagram is read on the main thread, one
// at a time, and handed to OnDataRead with its origin. A handler that fails
// on one datagram does not stop the reading.
//
// TMySocket, the peer link: registers its endpoint with the server (code 31)
// and learns its public endpoint from the answer, tells the peer its
// endpoints through the server (code 36), punches a direct path with codes
// 32 to 35, and sends every record through the server connection until a
// code 35 from one of the peer's known endpoints proves the direct path.
// Datagrams are taken only from the server's own endpoint and from the
// peer's known endpoints; data records only from the proven endpoint.
#include "messenger/engine/chatrecords.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <algorithm>
#include <functional>
#include <stdexcept>

class QTcpSocket;
class QSocketNotifier;

// An IPv4 address (host order) in dotted form.
QString DottedAddress(quint32 ip);

// The SOCKS5 proxy a messenger's datagrams go through (login setting proxy
// category 3); use false: straight to the network.
struct UdpProxy {
    bool use = false;
    QString host; // dotted
    quint16 port = 0;
    QString user, password; // a blank user (after trimming): no authentication
};
struct MessengerSettings;
// The login's proxy for datagrams: SOCKS5 (category 3) only, its address resolved to dotted form.
UdpProxy MessengerUdpProxy(const MessengerSettings &settings);

class UdpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TqnUDPSocket : public QObject {
    Q_OBJECT
public:
    explicit TqnUDPSocket(QObject *parent = nullptr);
    ~TqnUDPSocket() override;
    // Opens (binds to any IPv4 address and Port; Port then reports the bound
    // port) or closes. Raises "初始化套接字发生错误，错误码是%d".
    void SetActive(bool on);
    bool Active() const;
    quint16 Port = 0;
    // One datagram to a dotted IPv4 address; raises "无效的远程主机地址!"
    // for anything else (a host name, the broadcast address).
    // With head, the datagram is head followed by data.
    bool SendTo(QByteArrayView data, quint16 port, const QString &ip, QByteArrayView head = {});
    // Set before opening: every datagram then goes through a SOCKS5 UDP
    // association, whose control connection stays open while the socket is.
    // Opening raises "无法连接到代理服务器，错误码是%d",
    // "代理服务器身份验证失败!错误码是%d" or "代理服务器不支持UDP!错误码是%d".
    bool UseProxy = false;
    QString ProxyHost;
    quint16 ProxyPort = 0;
    QString ProxyUser, ProxyPassword;
    int proxyTimeoutMs = 10000;
    // Relay datagrams dropped for a header other than 0,0,0,1 (for the tests).
    int badRelayHeaders = 0;
    std::function<void(QByteArray datagram, const QString &ip, quint16 port)> OnDataRead;
    static constexpr int ReceiveBufferBytes = 4 << 20;

private:
    void readPending();
    void associate();
    void closeSocket();
    // The last destination's address, parsed once; the last origin's text;
    // the buffer datagrams are read into.
    QString m_lastIp, m_lastFromText;
    quint32 m_lastV4 = 0, m_lastFrom = 0;
    QList<QByteArray> m_readSlots;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTcpSocket *m_control = nullptr;
    quint32 m_relayIp = 0;
    quint16 m_relayPort = 0;
};

// What the links of one login have seen of the server's answers to their
// registrations. Where datagrams do not get through, a registration goes
// unanswered; once a link has waited its whole time for its public endpoint
// in vain, or a registration has gone unanswered for longer than a link
// would wait, a new link knows that none will come and waits no more, until
// the server answers again.
class RegisterWatch {
public:
    RegisterWatch() { m_clock.start(); }
    void sent()
    {
        if (m_firstUnanswered < 0)
            m_firstUnanswered = m_clock.elapsed();
    }
    void answered()
    {
        m_firstUnanswered = -1;
        m_gaveUp = false;
    }
    void gaveUp() { m_gaveUp = true; }
    // What is left of a wait of waitMs for a public endpoint: the wait
    // counts from the earliest registration still unanswered.
    int remaining(int waitMs) const
    {
        if (m_gaveUp)
            return 0;
        if (m_firstUnanswered < 0)
            return waitMs;
        return int(std::clamp<qint64>(waitMs - (m_clock.elapsed() - m_firstUnanswered), 0, waitMs));
    }

private:
    QElapsedTimer m_clock;
    qint64 m_firstUnanswered = -1;
    bool m_gaveUp = false;
};

// What a peer link needs of the messenger around it.
class PeerHost {
public:
    virtual ~PeerHost() = default;
    virtual qint32 ownId() const = 0;
    virtual PeerEndpoint serverEndpoint() const = 0;
    // The server's port alone (asked for every datagram; no name resolved).
    virtual int serverPort() const { return serverEndpoint().port; }
    // The own address on the network towards the server (the LAN address).
    virtual QString localAddress() const = 0;
    // Writes code + record to the server connection; false when it is down.
    virtual bool relay(quint8 code, const QByteArray &record) = 0;
    // A record that arrived by the direct path (the same handler as from the server).
    virtual void deliver(quint8 code, const QByteArray &record) = 0;
    // The proxy the link's datagrams take (none unless the login says SOCKS5).
    virtual UdpProxy udpProxy() const { return {}; }
    // The login's record of the server's answers (none: every link waits its whole time).
    virtual RegisterWatch *registerWatch() { return nullptr; }
};

class TMySocket : public QObject {
    Q_OBJECT
public:
    TMySocket(qint32 peerId, bool announce, PeerHost &host, QObject *parent = nullptr);
    ~TMySocket() override;

    const qint32 PeerId;
    bool Relayed = true;
    PeerEndpoint PeerLocal, PeerPublic;
    PeerEndpoint Local, Public;
    PeerEndpoint Peer; // the proven direct endpoint
    bool Announce;
    // Milliseconds between the sends of a punch series.
    int stepMs = 50;

    void RegisterEndpoint();
    // Learns the peer's endpoints (code 36) and starts punching.
    void SetPeerEndpoints(const PeerEndpoint &lan, const PeerEndpoint &pub);
    void Punch();
    // Relayed (or forced): code + record to the server connection; else one
    // datagram to the proven endpoint. False when nothing was sent.
    bool SendPacket(quint8 code, const QByteArray &record, bool forceRelay = false);
    void KeepAlive();
    // Runs then once the link knows its public endpoint (at once when it
    // knows it already), or once waitMs are over without it (sooner when
    // the login's registrations have gone unanswered for a while). Nothing waits
    // meanwhile: the windows go on. Not run when the link is gone first.
    void WhenPublicKnown(int waitMs, std::function<void()> then);
    // One datagram as the socket read it (public for the tests).
    void HandleDatagram(QByteArray datagram, const QString &ip, quint16 port);
    // Datagram records taken and dropped, for the tests.
    int dataReceived = 0, dropped = 0;

signals:
    void directChanged(bool direct);
    // The server told the own public endpoint (Public), or a new one.
    void publicKnown();

private:
    bool fromServer(const PeerEndpoint &origin) const;
    bool knownPeerEndpoint(const PeerEndpoint &e) const;
    bool sendDatagram(quint8 code, const QByteArray &record, const PeerEndpoint &to);
    // Sends each (code, record, target) in turn, stepMs apart.
    struct Step {
        quint8 code;
        QByteArray record;
        PeerEndpoint to;
    };
    void sendSeries(QList<Step> steps);
    void confirmTo(const PeerEndpoint &reached, const PeerEndpoint &origin);
    void punchNow();
    TqnUDPSocket m_udp;
    PeerHost &m_host;
    int m_waitRounds = 0;
    bool m_punchWaiting = false;
};
