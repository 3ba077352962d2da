#pragma once
// The messenger's server link: one TCP connection for the whole login,
// opened directly or through a SOCKS 4, SOCKS 4A, SOCKS 5 or HTTP CONNECT
// proxy; every message is a code byte and a fixed-size record. The link cuts
// what arrives into messages by the code table and hands each to its
// handler on the main thread, one at a time; bytes of unknown codes are
// skipped one by one. A short second connection serves request-and-reply
// lookups.
#include "messenger/engine/messengersettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QTcpSocket;

struct ConnectionSettings {
    QString host;
    quint16 port = 5222;
    int proxyCategory = 0; // 0 none, 1 SOCKS 4, 2 SOCKS 4A, 3 SOCKS 5, 4 HTTP tunnel
    QString proxyHost;
    quint16 proxyPort = 1080;
    QString proxyUser, proxyPassword;
    static ConnectionSettings from(const MessengerSettings &settings);
};

// Connects socket to the server as the settings say, within timeoutMs per
// try; tries counts the attempts (the HTTP tunnel makes one). False when no
// connection stands (the socket is then closed).
bool OpenServerConnection(QTcpSocket &socket, const ConnectionSettings &settings, int timeoutMs, int tries);
// The proxy exchanges on a socket connected to the proxy.
bool Socks4Connect(QTcpSocket &socket, const QString &host, quint16 port, bool socks4a, const QString &user,
                   int timeoutMs);
bool HttpTunnelConnect(QTcpSocket &socket, const QString &host, quint16 port, int timeoutMs);

class TServerLink : public QObject {
    Q_OBJECT
public:
    explicit TServerLink(QObject *parent = nullptr);
    ~TServerLink() override;

    // Opens the main connection (8000 ms; three tries, the HTTP tunnel one).
    bool ConnectServer(const ConnectionSettings &settings);
    bool isOpen() const;
    // Writes code + record in one piece; false when the write failed. It
    // goes out at once, unless a batch is open: then with the batch's end.
    bool send(quint8 code, const QByteArray &record = QByteArray());
    // A record nothing waits on (a copy for the server's archive): it goes
    // out before the next record sent at once, or within DeferMs, or once
    // DeferBytes have gathered, in one write with those deferred meanwhile.
    // False when the link is down.
    bool sendDeferred(quint8 code, const QByteArray &record);
    static constexpr int DeferMs = 5;
    static constexpr qsizetype DeferBytes = 64 << 10;
    // While one lives, the link's messages go out together when it ends
    // (one write for a run of file chunks or acknowledgements).
    class Batch {
    public:
        explicit Batch(TServerLink &link) : m_link(link) { ++m_link.m_batches; }
        ~Batch()
        {
            if (--m_link.m_batches == 0)
                m_link.flush();
        }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        TServerLink &m_link;
    };
    // Closes the connection without reporting it as a disconnect.
    void close();
    quint16 localPort() const;
    QString localAddress() const;

    // Milliseconds since the last heartbeat byte from the server (or since reset).
    qint64 heartbeatAge() const;
    void resetHeartbeat();

    // Feeds bytes as if they had arrived (the framer's own tests).
    void feed(const QByteArray &bytes);

signals:
    // Each whole record where it stands in the link's buffer: from at on,
    // ServerRecordSize(code) bytes. The buffer holds during the call; a
    // receiver may keep a share of it (the link lets go of it, never
    // changes it). A handler may wait in an event loop: what arrives
    // meanwhile is read after it.
    void recordArrived(quint8 code, const QByteArray &buffer, qsizetype at);
    // The same record as bytes of its own, for receivers that keep it; made
    // only while one listens.
    void recordReceived(quint8 code, const QByteArray &record);
    void heartbeatReceived();
    // The server or the network ended the connection.
    void disconnected();

private:
    void readPending();
    void flush();
    // Hands the deferred records to the socket (in order, before what follows).
    void writeDeferred();
    QByteArray m_deferred;
    QTimer m_deferTimer;
    int m_batches = 0;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_buffer;
    // While the records of m_buffer are handed out, it does not change:
    // bytes fed meanwhile wait in m_later, and a close lets it go afterwards.
    bool m_feeding = false;
    bool m_dropBuffer = false;
    QByteArray m_later;
    QElapsedTimer m_heartbeat;
};

// The second connection: opens a connection of its own (2000 ms, two tries;
// the HTTP tunnel 8000 ms), sends frame and reads exactly replySize bytes.
// Empty when the connection, the send or the reply failed.
QByteArray SendWithOtherSock(const ConnectionSettings &settings, const QByteArray &frame, int replySize,
                             int timeoutMs = 5000);
