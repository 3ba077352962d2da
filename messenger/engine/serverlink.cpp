/*
 * Opens the messenger's TCP connection to the server, straight or through a proxy handshake, and
 * frames what goes over it. OpenServerConnection picks the proxy exchange by category and retries.
 * TServerLink owns the resulting socket. It writes each record at once, gathers deferred ones in a
 * buffer flushed by a single-shot timer, or holds writes until an open Batch ends. In feed it cuts
 * arriving bytes into records, and m_buffer, m_later and m_dropBuffer let handlers send, close or
 * reconnect while a record is being handed out. SendWithOtherSock makes a one-off request on a
 * connection of its own.
 */
#include "messenger/engine/serverlink.h"

#include "gateway/gateway.h"
#include "gbk.h"
#include "messenger/engine/messengerrecords.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMetaMethod>
#include <QPointer>
#include <QTcpSocket>

namespace {

// write only buffers the bytes; the loop then waits until the socket has handed all of them on,
// with one deadline shared by all the waits.
bool writeAll(QTcpSocket &socket, const QByteArray &bytes, int timeoutMs)
{
    if (socket.write(bytes) != bytes.size())
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    return true;
}

bool readExactly(QTcpSocket &socket, QByteArray *out, int size, QDeadlineTimer deadline)
{
    while (socket.bytesAvailable() < size) {
        // The wait is at least 1 ms, so a deadline that is nearly spent still gives a real wait
        // rather than 0.
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    *out = socket.read(size);
    return out->size() == size;
}

} // namespace

ConnectionSettings ConnectionSettings::from(const MessengerSettings &s)
{
    ConnectionSettings c;
    c.host = s.serverAddress;
    c.port = s.serverPort;
    c.proxyCategory = s.proxyCategory;
    c.proxyHost = s.proxyAddress;
    c.proxyPort = s.proxyPort;
    c.proxyUser = s.proxyUser;
    c.proxyPassword = s.proxyPassword;
    return c;
}

bool Socks4Connect(QTcpSocket &socket, const QString &host, quint16 port, bool socks4a, const QString &user,
                   int timeoutMs)
{
    QHostAddress address;
    const bool dotted = address.setAddress(host) && address.protocol() == QAbstractSocket::IPv4Protocol;
    // Plain SOCKS 4 carries only an IPv4 address, so a host name needs SOCKS 4A.
    if (!dotted && !socks4a)
        return false;
    const QByteArray userId = ToGbk(user);
    QByteArray request;
    // Version 4 and command 1 (connect), then the port high byte first: 5222 goes as 0x14, 0x66.
    request.append(char(4)).append(char(1));
    request.append(char(port >> 8)).append(char(port & 0xff));
    const quint32 ip = dotted && !socks4a ? address.toIPv4Address() : 1; // 0.0.0.1: the proxy resolves the name
    request.append(char(ip >> 24)).append(char(ip >> 16)).append(char(ip >> 8)).append(char(ip));
    // The user id is GBK text ended by a NUL byte; SOCKS 4A adds the host name after it, also
    // NUL-ended.
    request.append(userId).append('\0');
    if (socks4a)
        request.append(host.toLatin1()).append('\0');
    if (!writeAll(socket, request, timeoutMs))
        return false;
    QByteArray answer;
    // The answer is 8 bytes; a second byte of 0x5A means the proxy granted the connection.
    return readExactly(socket, &answer, 8, QDeadlineTimer(timeoutMs)) && quint8(answer.at(1)) == 0x5A;
}

bool HttpTunnelConnect(QTcpSocket &socket, const QString &host, quint16 port, int timeoutMs)
{
    // A well-formed request: the Host header inside the header block.
    const QByteArray target = host.toLatin1() + ':' + QByteArray::number(port);
    if (!writeAll(socket, "CONNECT " + target + " HTTP/1.0\r\nHost: " + target + "\r\n\r\n", timeoutMs))
        return false;
    // The answer's header block, up to the blank line; nothing of the tunnel after it.
    QDeadlineTimer deadline(timeoutMs);
    QByteArray head;
    // Reading one byte at a time leaves every byte after the blank line in the socket for the
    // link; a header of more than 8192 bytes fails.
    while (!head.endsWith("\r\n\r\n") && !head.endsWith("\n\n")) {
        if (head.size() > 8192)
            return false;
        if (socket.bytesAvailable() == 0 &&
            (deadline.hasExpired() || !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))))
            return false;
        char c;
        if (socket.read(&c, 1) == 1)
            head.append(c);
    }
    const QList<QByteArray> status = head.left(head.indexOf('\n')).trimmed().split(' ');
    // For "HTTP/1.1 200 Connection established" the first two words pass; any other status code
    // fails.
    return status.size() >= 2 && status.at(0).startsWith("HTTP/1.") && status.at(1) == "200";
}

bool OpenServerConnection(QTcpSocket &socket, const ConnectionSettings &s, int timeoutMs, int tries)
{
    const bool tunnel = s.proxyCategory == 4;
    const bool socks = s.proxyCategory >= 1 && s.proxyCategory <= 3;
    const QString connectHost = tunnel || socks ? s.proxyHost : s.host;
    const quint16 connectPort = tunnel || socks ? s.proxyPort : s.port;
    // A tunnel gets one attempt; direct and SOCKS connections get tries attempts, at least one.
    const int attempts = tunnel ? 1 : std::max(1, tries);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Each attempt starts from a closed socket, so a half-done handshake from the last one
        // leaves nothing behind.
        socket.abort();
        socket.connectToHost(connectHost, connectPort);
        if (!socket.waitForConnected(timeoutMs))
            continue;
        // Category 0, and any category outside 1 to 4, connects straight to the server and needs
        // no exchange.
        bool ok = true;
        if (tunnel) {
            ok = HttpTunnelConnect(socket, s.host, s.port, timeoutMs);
        } else if (s.proxyCategory == 1 || s.proxyCategory == 2) {
            ok = Socks4Connect(socket, s.host, s.port, s.proxyCategory == 2, s.proxyUser, timeoutMs);
        } else if (s.proxyCategory == 3) {
            // Authentication is offered only when a proxy user is set.
            ok = Socks5Greeting(socket, !s.proxyUser.isEmpty(), s.proxyUser, s.proxyPassword, timeoutMs) &&
                 Socks5Connect(socket, s.host, s.port, timeoutMs);
        }
        if (ok)
            return true;
        socket.abort();
        if (tunnel)
            break;
    }
    socket.abort();
    return false;
}

TServerLink::TServerLink(QObject *parent) : QObject(parent)
{
    m_heartbeat.start();
    m_deferTimer.setSingleShot(true);
    // When a deferral runs out, what has gathered is written; inside a batch the flush waits for
    // the batch's end.
    connect(&m_deferTimer, &QTimer::timeout, this, [this] {
        writeDeferred();
        if (m_batches == 0)
            flush();
    });
}

TServerLink::~TServerLink()
{
    close();
}

bool TServerLink::ConnectServer(const ConnectionSettings &settings)
{
    // An open link is kept; close then drops any socket that is no longer connected before a new
    // one is made.
    if (isOpen())
        return true;
    close();
    auto *socket = new QTcpSocket(this);
    if (!OpenServerConnection(*socket, settings, 8000, 3)) {
        delete socket;
        return false;
    }
    // Bytes that came with the proxy answer were already read, so they are taken below; while a
    // feed is running they wait in m_later behind the records being handed out.
    m_socket = socket;
    // Records are small and answered at once (receipts, typing): no waiting to fill a segment.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    (m_feeding ? m_later : m_buffer) = socket->readAll();
    connect(socket, &QTcpSocket::readyRead, this, &TServerLink::readPending);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // A disconnect from a socket the link has since replaced is ignored.
        if (m_socket != socket)
            return;
        close();
        emit disconnected();
    });
    resetHeartbeat();
    // Bytes taken above raise no readyRead of their own, so a queued feed hands them out once
    // control returns to the event loop.
    if (!m_buffer.isEmpty() || !m_later.isEmpty())
        QMetaObject::invokeMethod(this, [this] { feed(QByteArray()); }, Qt::QueuedConnection);
    return true;
}

bool TServerLink::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool TServerLink::send(quint8 code, const QByteArray &record)
{
    if (!isOpen())
        return false;
    // Deferred records go first, so the server sees the records in the order they were given.
    writeDeferred();
    const QByteArray frame = Frame(code, record);
    if (m_socket->write(frame) != frame.size())
        return false;
    if (m_batches == 0)
        m_socket->flush();
    return true;
}

bool TServerLink::sendDeferred(quint8 code, const QByteArray &record)
{
    if (!isOpen())
        return false;
    // Room for a whole DeferBytes run plus this record is made once, so the appends do not
    // reallocate again and again.
    if (m_deferred.capacity() < DeferBytes + record.size() + 1)
        m_deferred.reserve(DeferBytes + record.size() + 1);
    m_deferred.append(char(code));
    m_deferred.append(record);
    // Once 65536 bytes have gathered, the run is written at once; otherwise the timer starts only
    // with the first record of a run, so the DeferMs count from that record.
    if (m_deferred.size() >= DeferBytes) {
        writeDeferred();
        if (m_batches == 0)
            flush();
    } else if (!m_deferTimer.isActive()) {
        m_deferTimer.start(DeferMs);
    }
    return true;
}

void TServerLink::writeDeferred()
{
    m_deferTimer.stop();
    if (m_deferred.isEmpty())
        return;
    if (m_socket)
        m_socket->write(m_deferred);
    m_deferred.resize(0); // its room serves the next ones
}

void TServerLink::flush()
{
    if (m_socket)
        m_socket->flush();
}

void TServerLink::close()
{
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    // The member is cleared first, so isOpen is false and send refuses while the socket is wound
    // down; disconnecting its signals keeps disconnected from being emitted.
    m_socket = nullptr;
    socket->disconnect(this);
    // What was deferred goes first, as far as the system takes it at once.
    m_deferTimer.stop();
    if (!m_deferred.isEmpty()) {
        socket->write(m_deferred);
        socket->flush();
        m_deferred.resize(0);
    }
    socket->abort();
    // The socket is deleted later because close may run inside one of that socket's own signals.
    socket->deleteLater();
    m_later.clear();
    // A feed in progress is still reading m_buffer, so it is cleared at the end of that feed
    // instead.
    if (m_feeding)
        m_dropBuffer = true;
    else
        m_buffer.clear();
}

quint16 TServerLink::localPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

QString TServerLink::localAddress() const
{
    return m_socket ? m_socket->localAddress().toString() : QString();
}

qint64 TServerLink::heartbeatAge() const
{
    return m_heartbeat.elapsed();
}

void TServerLink::resetHeartbeat()
{
    m_heartbeat.restart();
}

void TServerLink::readPending()
{
    if (m_socket)
        feed(m_socket->readAll());
}

void TServerLink::feed(const QByteArray &bytes)
{
    if (m_feeding) {
        m_later.append(bytes);
        return;
    }
    m_feeding = true;
    m_buffer.append(bytes);
    // Whether recordReceived has a receiver is checked once per feed, so its copy is made only
    // when one listens.
    static const QMetaMethod received = QMetaMethod::fromSignal(&TServerLink::recordReceived);
    const bool copies = isSignalConnected(received);
    for (;;) {
        // The socket of this round is remembered, to see whether a handler closed or replaced it.
        QPointer<QTcpSocket> socket = m_socket;
        // Whole messages are taken from the front; the buffer is compacted once.
        qsizetype at = 0;
        while (at < m_buffer.size() && !m_dropBuffer) {
            const quint8 code = quint8(m_buffer.at(at));
            const int size = ServerRecordSize(code);
            // An unknown code is skipped by one byte, and the next byte is tried as a code.
            if (size < 0) {
                ++at;
                continue;
            }
            // A record that has not wholly arrived stays in the buffer for the next feed.
            if (m_buffer.size() - at < 1 + size)
                break;
            const qsizetype record = at + 1;
            // For a code whose record is 4 bytes, at moves on by 5; if 2 bytes of a next record
            // are left behind, the buffer is cut down to those 2 bytes.
            at += 1 + size;
            // Heartbeats only restart the heartbeat clock and are not handed out as records.
            if (code == Code::Heartbeat) {
                resetHeartbeat();
                emit heartbeatReceived();
                continue;
            }
            emit recordArrived(code, m_buffer, record);
            if (copies)
                emit recordReceived(code, m_buffer.mid(record, size));
            // A handler that closed the link ends the reading of what is left.
            if (socket != m_socket)
                m_dropBuffer = true;
        }
        // All taken (the usual case): nothing is moved.
        if (m_dropBuffer || at >= m_buffer.size())
            m_buffer.clear();
        else
            m_buffer.remove(0, at);
        m_dropBuffer = false;
        // Bytes fed by handlers during this round are appended and read in a further round, in
        // arrival order.
        if (m_later.isEmpty())
            break;
        m_buffer.append(m_later);
        m_later.clear();
    }
    m_feeding = false;
}

QByteArray SendWithOtherSock(const ConnectionSettings &settings, const QByteArray &frame, int replySize, int timeoutMs)
{
    QTcpSocket socket;
    const bool tunnel = settings.proxyCategory == 4;
    // The tunnel gets 8000 ms per try, other connections 2000 ms, with two tries each.
    if (!OpenServerConnection(socket, settings, tunnel ? 8000 : 2000, 2))
        return QByteArray();
    if (!writeAll(socket, frame, timeoutMs))
        return QByteArray();
    QByteArray reply;
    // Exactly replySize bytes must come within timeoutMs; a shorter answer gives an empty result.
    if (!readExactly(socket, &reply, replySize, QDeadlineTimer(timeoutMs)))
        return QByteArray();
    // The local socket is closed when it goes out of scope here.
    socket.disconnectFromHost();
    return reply;
}
