#include "gateway/gateway.h"

#include "data/appglobals.h"
#include "gateway/gatewaywait.h"
#include "gbk.h"
#include "messagebox.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

QString ServerHost;
QString ServerPort = QStringLiteral("11000");
bool UseProxy = false;
QString ProxyHost;
QString ProxyPort;
QString ProxyUser;
QString ProxyPassword;
bool Socks5Auth = false;
bool HttpMode = false;
int BatchSize = 70;
int DefaultBatchSize = 70;
int SelectedServerRow = 0;
int ReplyTimeout = 20;
int LoginTimeout = 20;

namespace {

const QByteArray EndMark = QByteArrayLiteral("<EOF>");

// The kept connection of a running send: the descriptor of the socket that
// logged in, taken over from it (no event loop watches it). Opened only by
// GatewayRequest, closed by GatewayClose; used by one thread at a time: the
// gateway's thread in the work given to it, the window thread while that
// thread has nothing left to do (GatewayThreadIdle).
struct KeptLink {
    int fd = -1;
    // The gateway closed it, or a write failed: a socket no longer connected.
    bool broken = false;
};
KeptLink kept;
// Whether it is open, as the window thread last learnt it: every call that
// waits tells, so that a request can be written without waiting.
bool keptOpen = false;

void show(bool silent, const QString &text)
{
    if (!silent && !text.isEmpty())
        MsgBox::Show(text);
}

// What a call needs of the settings, taken on the window thread as it
// starts: the exchange reads them on the gateway's thread.
struct Endpoint {
    QString serverHost = ServerHost;
    QString serverPort = ServerPort;
    bool useProxy = UseProxy;
    QString proxyHost = ProxyHost;
    QString proxyPort = ProxyPort;
    QString proxyUser = ProxyUser;
    QString proxyPassword = ProxyPassword;
    bool socks5Auth = Socks5Auth;
    QByteArray login;
    int replyTimeout = ReplyTimeout;
    int loginTimeout = LoginTimeout;
};

// What an exchange brought back to the window thread: the reply, what
// became of the request, and the message to show (empty: none).
struct Outcome {
    QString reply;
    struct {
        bool sent = false;         // the command went out on a connection that logged in (or was kept)
        bool loginRefused = false; // the gateway answered the login "#LOGIN#ERR#<EOF>"
        bool overLong = false;     // no "<EOF>" began within MaxReplyBytes
        bool complete = false;     // the reply arrived with its "<EOF>"
    } state;
    QString message;
};

// Runs an exchange's work on the gateway's thread (inputs by value, the
// outcome by reference: RunOnGatewayThread); the window thread learns
// whether the kept connection is still open.
void runExchange(const std::function<void()> &work)
{
    bool open = false;
    RunOnGatewayThread([&] {
        work();
        open = kept.fd >= 0;
    });
    keptOpen = open;
}

// Work on the kept connection alone that does not wait: on the calling
// thread when the gateway's thread has nothing left to do, else after that.
void runOnKept(const std::function<void()> &work)
{
    if (!GatewayThreadIdle()) {
        runExchange(work);
        return;
    }
    work();
    keptOpen = kept.fd >= 0;
}

// Reads until the buffer holds at least `wanted` bytes, or the deadline passes.
bool readAtLeast(QTcpSocket &socket, QByteArray &buffer, int wanted, QDeadlineTimer deadline)
{
    while (buffer.size() < wanted) {
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        buffer += socket.readAll();
        if (buffer.size() < wanted && deadline.hasExpired())
            return false;
    }
    return true;
}

enum class ReadResult { Complete, TimedOut, Closed, TooLarge };

// Takes what the socket holds into message, never more than a message may
// hold: MaxReplyBytes and a mark that begins within them. True when the
// message has its "<EOF>" there; *full when it has not and can take no more.
bool takeMessage(QTcpSocket &socket, QByteArray &message, bool *full)
{
    const qsizetype most = MaxReplyBytes + EndMark.size() - 1;
    const qsizetype before = message.size();
    if (socket.bytesAvailable() > 0 && before < most)
        message += socket.read(most - before);
    // A mark may straddle two pieces.
    const qsizetype end = message.indexOf(EndMark, qMax<qsizetype>(0, before - (EndMark.size() - 1)));
    *full = (end < 0 || end >= MaxReplyBytes) && message.size() >= MaxReplyBytes;
    return end >= 0 && end < MaxReplyBytes;
}

// Reads one message up to and including "<EOF>", which must begin within
// MaxReplyBytes bytes. A peer that closes the connection ends the message
// with what it sent.
ReadResult readMessage(QTcpSocket &socket, QByteArray &message, int timeoutSeconds)
{
    QDeadlineTimer deadline(qint64(timeoutSeconds) * 1000);
    message.clear();
    bool full = false;
    for (;;) {
        if (takeMessage(socket, message, &full))
            return ReadResult::Complete;
        if (full)
            return ReadResult::TooLarge;
        if (socket.state() != QAbstractSocket::ConnectedState)
            return ReadResult::Closed;
        if (deadline.hasExpired())
            return ReadResult::TimedOut;
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (takeMessage(socket, message, &full))
                return ReadResult::Complete;
            if (full)
                return ReadResult::TooLarge;
            if (socket.state() != QAbstractSocket::ConnectedState ||
                socket.error() == QAbstractSocket::RemoteHostClosedError)
                return ReadResult::Closed;
            if (deadline.hasExpired())
                return ReadResult::TimedOut;
        }
    }
}

// ---- The kept connection's descriptor ----------------------------------------

// Waits until fd is ready for events or the deadline passes.
bool pollFor(int fd, short events, QDeadlineTimer deadline)
{
    for (;;) {
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, int(qBound<qint64>(0, deadline.remainingTime(), qint64(INT_MAX))));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Writes what goes at once; the bytes written, -1 when the connection failed.
qsizetype writeNow(int fd, const char *bytes, qsizetype size)
{
    qsizetype sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, bytes + sent, size_t(size - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            return -1;
    }
    return sent;
}

// Writes all of bytes from `from` on before the deadline.
bool writeKept(const QByteArray &bytes, qsizetype from, QDeadlineTimer deadline)
{
    while (kept.fd >= 0 && !kept.broken) {
        const qsizetype n = writeNow(kept.fd, bytes.constData() + from, bytes.size() - from);
        if (n < 0)
            kept.broken = true;
        else if ((from += n) == bytes.size())
            return true;
        else if (!pollFor(kept.fd, POLLOUT, deadline))
            return false;
    }
    return false;
}

// Reads what the kept connection holds into message, never more than a
// message may hold (as takeMessage); false when there was nothing to read.
bool readKept(QByteArray &message, qsizetype most)
{
    char buffer[16384];
    bool read = false;
    while (!kept.broken && message.size() < most) {
        const size_t wanted = size_t(qMin<qsizetype>(sizeof buffer, most - message.size()));
        const ssize_t n = ::recv(kept.fd, buffer, wanted, MSG_DONTWAIT);
        if (n > 0) {
            message.append(buffer, n);
            read = true;
            // Less than asked for: the socket holds no more for now.
            if (size_t(n) < wanted)
                break;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Closed by the gateway, or failed; or nothing more to read now.
            kept.broken = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
    }
    return read;
}

// Reads one message on the kept connection as readMessage does, going on
// with what message holds already (a look that ended at its own deadline).
ReadResult readKeptMessage(QByteArray &message, QDeadlineTimer deadline)
{
    const qsizetype most = MaxReplyBytes + EndMark.size() - 1;
    for (;;) {
        const qsizetype before = message.size();
        readKept(message, most);
        // A mark may straddle two pieces.
        const qsizetype end = message.indexOf(EndMark, qMax<qsizetype>(0, before - (EndMark.size() - 1)));
        if (end >= 0 && end < MaxReplyBytes)
            return ReadResult::Complete;
        if (message.size() >= MaxReplyBytes)
            return ReadResult::TooLarge;
        if (kept.broken)
            return ReadResult::Closed;
        if (deadline.hasExpired() || !pollFor(kept.fd, POLLIN, deadline))
            return ReadResult::TimedOut;
    }
}

// Drops what a timed-out command's late answer left on the kept connection,
// so that it is not taken for the next reply.
void dropStale()
{
    QByteArray stale;
    while (readKept(stale, 1 << 16))
        stale.clear();
}

void closeKept()
{
    if (kept.fd >= 0)
        ::close(kept.fd);
    kept = KeptLink();
}

// ---- Replies -------------------------------------------------------------------

// The text of a reply: its bytes up to its first "<EOF>" (included) and
// before any NUL, decoded. Whatever follows the first "<EOF>" belongs to no
// request of ours.
QString replyText(const QByteArray &bytes)
{
    QByteArray reply = bytes;
    const qsizetype end = reply.indexOf(EndMark);
    if (end >= 0)
        reply.truncate(end + EndMark.size());
    const qsizetype nul = reply.indexOf('\0');
    if (nul >= 0)
        reply.truncate(nul);
    return FromGbk(reply);
}

bool sendAll(QTcpSocket &socket, const QByteArray &bytes, int timeoutMs)
{
    if (socket.write(bytes) != bytes.size())
        return false;
    // Most requests leave at once; the wait is for the rest.
    socket.flush();
    QDeadlineTimer deadline(timeoutMs);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    return true;
}

bool connectTo(QTcpSocket &socket, const QString &host, const QString &port, int timeoutMs)
{
    // Addresses are dotted IPv4 texts; no host name is ever resolved.
    QHostAddress address;
    bool portOk = false;
    const uint portNumber = port.trimmed().toUInt(&portOk);
    if (!address.setAddress(host.trimmed()) || address.protocol() != QAbstractSocket::IPv4Protocol || !portOk ||
        portNumber == 0 || portNumber > 65535)
        return false;
    socket.connectToHost(address, quint16(portNumber));
    return socket.waitForConnected(timeoutMs);
}

// What the read of a reply brought, into out; a cut reply is kept
// (out.state.overLong) for the caller that asked to learn of it.
void takeReply(ReadResult read, QByteArray &answer, bool onKept, Outcome &out)
{
    if (read == ReadResult::TooLarge) {
        // No gateway reply is this large: the call failed, and whatever the
        // connection still brings is not read as a later reply.
        if (onKept)
            closeKept();
        out.state.overLong = true;
        answer.truncate(MaxReplyBytes);
        out.reply = replyText(answer);
        return;
    }
    if (read == ReadResult::TimedOut) {
        // A time-out gives an empty reply, never the login reply. Its answer
        // may still come: a kept connection is closed, so that the late
        // answer is never read as the reply to the next request; the caller
        // logs in again on a new one.
        if (onKept)
            closeKept();
        out.message = QStringLiteral("连接超时");
        return;
    }
    out.state.complete = read == ReadResult::Complete;
    out.reply = replyText(answer);
}

// Writes a request on the kept connection: what goes at once on the calling
// thread, the rest on the gateway's thread (at once when called there). A
// failed write shows nothing by itself: the reply wait finds the connection
// closed and the reply stays empty.
void sendOnKept(const QByteArray &request, int replyTimeout)
{
    if (kept.fd < 0)
        return;
    dropStale();
    const qsizetype sent = kept.broken ? -1 : writeNow(kept.fd, request.constData(), request.size());
    if (sent < 0)
        kept.broken = true;
    else if (sent < request.size())
        PostToGatewayThread([request, sent, replyTimeout] {
            writeKept(request, sent, QDeadlineTimer(qMax(1, replyTimeout) * 1000));
        });
}

// Reads the kept connection's reply into out. The window thread looks for
// it for a glance when the gateway's thread has nothing left to do (most
// answers are there by then), and leaves the rest of the wait to that
// thread, while the windows draw.
void awaitKeptReply(int replyTimeout, Outcome &out)
{
    const QDeadlineTimer deadline(qint64(replyTimeout) * 1000);
    QByteArray answer;
    if (kept.fd >= 0 && GatewayThreadIdle()) {
        const QDeadlineTimer glance(GatewayGlanceMs, Qt::PreciseTimer);
        const ReadResult read = readKeptMessage(answer, qMin(deadline, glance));
        if (read != ReadResult::TimedOut || deadline.hasExpired()) {
            takeReply(read, answer, true, out);
            keptOpen = kept.fd >= 0;
            return;
        }
    }
    runExchange([&out, &answer, deadline] {
        if (kept.fd >= 0)
            takeReply(readKeptMessage(answer, deadline), answer, true, out);
        else
            out.message = QStringLiteral("连接超时");
    });
}

// Connects (through the proxy when set), logs in unless noLogin, and sends
// request unless loginOnly, which keeps the connection instead; on the
// gateway's thread. A failure leaves out.reply empty with its message.
void exchange(const Endpoint &e, const QByteArray &request, bool noLogin, bool loginOnly, Outcome &out)
{
    auto socket = std::make_unique<QTcpSocket>();
    const int connectMs = qMax(1, e.loginTimeout) * 1000;
    if (e.useProxy) {
        if (!connectTo(*socket, e.proxyHost, e.proxyPort, connectMs)) {
            out.message = QStringLiteral("连接socket5失败,错误号：") + QString::number(SocketErrorNumber(*socket));
            return;
        }
        // A proxy that does not answer in time has refused nothing.
        if (!Socks5Greeting(*socket, e.socks5Auth, e.proxyUser, e.proxyPassword, connectMs)) {
            out.message = Socks5TimedOut(*socket) ? QStringLiteral("连接超时") : QStringLiteral("权限验证失败");
            return;
        }
        if (!Socks5Connect(*socket, e.serverHost, quint16(e.serverPort.trimmed().toUInt()), connectMs)) {
            out.message = Socks5TimedOut(*socket) ? QStringLiteral("连接超时") : QStringLiteral("无法连接到服务器");
            return;
        }
    } else if (!connectTo(*socket, e.serverHost, e.serverPort, connectMs)) {
        out.message = QStringLiteral("连接socket5失败,错误号：") + QString::number(SocketErrorNumber(*socket));
        return;
    }

    if (!noLogin) {
        QByteArray loginReply;
        sendAll(*socket, e.login, connectMs);
        const ReadResult read = readMessage(*socket, loginReply, e.loginTimeout);
        if (read == ReadResult::TimedOut) {
            out.message = QStringLiteral("连接超时");
            return;
        }
        if (read == ReadResult::TooLarge) {
            out.message = QStringLiteral("登陆失败");
            return;
        }
        // Only an explicit refusal stops the request; the gateway itself
        // refuses the command of a connection that is not logged in.
        if (replyText(loginReply) == QLatin1String("#LOGIN#ERR#<EOF>")) {
            out.state.loginRefused = true;
            out.message = QStringLiteral("登陆失败");
            return;
        }
    }

    if (loginOnly) {
        // A new kept connection replaces the one before. It keeps the
        // socket's connection under a descriptor of its own, which outlives
        // the socket.
        closeKept();
        kept.fd = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        if (kept.fd < 0) {
            kept = KeptLink();
            // The number of a socket that found no room (SocketResourceError).
            out.message = QStringLiteral("连接socket5失败,错误号：10055");
            return;
        }
        out.reply = QStringLiteral("OK");
        return;
    }
    out.state.sent = true;
    sendAll(*socket, request, qMax(1, e.replyTimeout) * 1000);
    QByteArray answer;
    takeReply(readMessage(*socket, answer, e.replyTimeout), answer, false, out);
}

} // namespace

bool Socks5TimedOut(const QTcpSocket &socket)
{
    return socket.state() == QAbstractSocket::ConnectedState && socket.error() == QAbstractSocket::SocketTimeoutError;
}

int SocketErrorNumber(const QTcpSocket &socket)
{
    // The numbers users know from the gateway's help pages (Windows sockets).
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10054;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::NetworkError: return 10051;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    case QAbstractSocket::UnknownSocketError:
    default: return 10049;
    }
}

bool Socks5Greeting(QTcpSocket &socket, bool withPassword, const QString &user, const QString &password,
                    int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QByteArray answer;
    if (!withPassword) {
        if (!sendAll(socket, QByteArray("\x05\x01\x00", 3), timeoutMs))
            return false;
        return readAtLeast(socket, answer, 2, deadline) && answer.at(1) == 0x00;
    }
    // GBK, as every other text of the gateway exchange.
    const QByteArray name = ToGbk(user);
    const QByteArray secret = ToGbk(password);
    // The user/password sub-negotiation carries each in a one-byte length.
    if (name.size() > 255 || secret.size() > 255)
        return false;
    if (!sendAll(socket, QByteArray("\x05\x02\x00\x02", 4), timeoutMs))
        return false;
    if (!readAtLeast(socket, answer, 2, deadline) || answer.at(1) != 0x02)
        return false;
    QByteArray auth;
    auth.append(char(0x01));
    auth.append(char(name.size()));
    auth.append(name);
    auth.append(char(secret.size()));
    auth.append(secret);
    if (!sendAll(socket, auth, timeoutMs))
        return false;
    answer.clear();
    return readAtLeast(socket, answer, 2, deadline) && answer.at(1) == 0x00;
}

bool Socks5Connect(QTcpSocket &socket, const QString &host, quint16 port, int timeoutMs)
{
    return Socks5Request(socket, 0x01, host, port, timeoutMs);
}

bool Socks5Request(QTcpSocket &socket, quint8 command, const QString &host, quint16 port, int timeoutMs,
                   quint32 *boundIp, quint16 *boundPort)
{
    QHostAddress address;
    if (!address.setAddress(host.trimmed()) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 ip = address.toIPv4Address();
    QByteArray request("\x05\x00\x00\x01", 4);
    request[1] = char(command);
    request.append(char(ip >> 24)).append(char(ip >> 16)).append(char(ip >> 8)).append(char(ip));
    request.append(char(port >> 8)).append(char(port & 0xff));
    if (!sendAll(socket, request, timeoutMs))
        return false;
    // The whole answer is read, bound address included, so that none of it
    // is taken for the gateway's first reply.
    QDeadlineTimer deadline(timeoutMs);
    QByteArray answer;
    if (!readAtLeast(socket, answer, 5, deadline) || answer.at(0) != 0x05 || answer.at(1) != 0x00)
        return false;
    int length = 0;
    switch (answer.at(3)) {
    case 0x01: length = 4 + 4 + 2; break;
    case 0x04: length = 4 + 16 + 2; break;
    case 0x03: length = 4 + 1 + int(quint8(answer.at(4))) + 2; break;
    default: return false;
    }
    if (!readAtLeast(socket, answer, length, deadline))
        return false;
    const auto byte = [&answer](int i) { return quint32(quint8(answer.at(i))); };
    if (boundIp)
        *boundIp = answer.at(3) == 0x01 ? byte(4) << 24 | byte(5) << 16 | byte(6) << 8 | byte(7) : 0;
    if (boundPort)
        *boundPort = quint16(byte(length - 2) << 8 | byte(length - 1));
    return true;
}

QString BuildGatewayCommand(const QString &word, const QStringList &fields, bool *refused)
{
    bool bad = !IsSafeGatewayField(word);
    QString command = QLatin1Char('#') + word;
    for (const QString &field : fields) {
        bad = bad || !IsSafeGatewayField(field);
        command += QStringLiteral("#args#") + field;
    }
    if (refused)
        *refused = bad;
    return bad ? QString() : command + QStringLiteral("<EOF>");
}

bool IsSafeGatewayField(const QString &field)
{
    return !field.contains(QLatin1String("#args#"), Qt::CaseInsensitive) &&
           !field.contains(QLatin1String("<EOF>"), Qt::CaseInsensitive) && !field.contains(QChar(0));
}

QString ReplyMid(const QString &reply, int position, int length)
{
    const QByteArray bytes = ToGbk(reply);
    if (position < 1)
        position = 1;
    return FromGbk(length < 0 ? bytes.mid(position - 1) : bytes.mid(position - 1, length));
}

int ReplyPos(const QString &what, const QString &reply)
{
    return int(ToGbk(reply).indexOf(ToGbk(what))) + 1;
}

bool GatewayKept()
{
    bool connected = false;
    runOnKept([&connected] { connected = kept.fd >= 0 && !kept.broken; });
    return connected;
}

bool GatewayClose()
{
    runOnKept(closeKept);
    return true;
}

void GatewayRequest(const QString &command, bool noLogin, bool silent, bool keepOpen, bool loginOnly,
                    int blockLength, const char *block, QString &reply, GatewayExchange *info)
{
    reply.clear();
    if (info)
        *info = GatewayExchange();

    // The whole request must fit the send buffer; a request that does not
    // fit is refused, never cut.
    QByteArray request = ToGbk(command);
    const int nul = request.indexOf('\0');
    if (nul >= 0)
        request.truncate(nul);
    if (blockLength > 0 && block)
        request.append(block, blockLength);
    const auto reportEarly = [&](const QString &message) {
        show(silent, message);
        if (info) {
            info->reported = true;
            info->message = message;
        }
    };
    if (request.size() > SendBufferSize) {
        reportEarly(QStringLiteral("发送内容超过%1字节，未发送").arg(SendBufferSize));
        return;
    }

    Endpoint endpoint;
    if (!keepOpen) {
        endpoint.login = ToGbk(QStringLiteral("#LOGIN#args#") + AccountSerial + QStringLiteral("#args#") +
                               AccountPassword + QStringLiteral("<EOF>"));
        if (!noLogin && endpoint.login.size() >= LoginBufferSize) {
            reportEarly(QStringLiteral("登陆失败"));
            return;
        }
    }
    Outcome out;
    if (!keepOpen) {
        runExchange([&out, endpoint, request, noLogin, loginOnly] {
            exchange(endpoint, request, noLogin, loginOnly, out);
        });
    } else {
        runOnKept([&out, &request, replyTimeout = endpoint.replyTimeout] {
            // No kept connection: the reply stays empty, as for a connection that failed.
            if (kept.fd < 0) {
                out.message = QStringLiteral("连接超时");
                return;
            }
            out.state.sent = true;
            sendOnKept(request, replyTimeout);
        });
        if (out.state.sent)
            awaitKeptReply(endpoint.replyTimeout, out);
    }
    show(silent, out.message);
    if (info) {
        info->reported = !out.message.isEmpty();
        info->message = out.message;
        info->overLong = out.state.overLong;
        if (out.state.loginRefused)
            info->outcome = GatewayOutcome::LoginRefused;
        else if (out.state.sent)
            info->outcome = ReplyOutcome(RequestWord(command), out.reply, out.state.complete);
        else if (loginOnly && out.reply == QLatin1String("OK"))
            info->outcome = GatewayOutcome::Accepted;
        else
            info->outcome = GatewayOutcome::NotReached;
    } else if (out.state.overLong) {
        return; // a cut reply is a failed exchange to a caller that did not ask
    }
    reply = out.reply;
}

QString RequestWord(const QString &request)
{
    if (!request.startsWith(QLatin1Char('#')))
        return QString();
    const qsizetype end = request.indexOf(QLatin1Char('#'), 1);
    const qsizetype eof = request.indexOf(QLatin1String("<EOF>"), 1);
    const qsizetype stop = end < 0 ? eof : (eof < 0 ? end : qMin(end, eof));
    return stop < 0 ? QString() : request.mid(1, stop - 1);
}

GatewayOutcome ReplyOutcome(const QString &word, const QString &reply, bool complete)
{
    if (complete && !word.isEmpty()) {
        // "#" + word + "#SUC#"; GETRET's separator after "#SUC" is any one character.
        const QString success = QLatin1Char('#') + word + QStringLiteral("#SUC");
        if (reply.size() > success.size() && reply.startsWith(success) &&
            (reply.at(success.size()) == QLatin1Char('#') || word == QLatin1String("GETRET")))
            return GatewayOutcome::Accepted;
        if (reply == QLatin1Char('#') + word + QStringLiteral("#ERR#<EOF>") || reply == GatewayMark::BareError)
            return GatewayOutcome::Refused;
    }
    return GatewayOutcome::Unknown;
}

bool GatewaySendKept(const QByteArray &request, bool silent)
{
    if (request.size() > SendBufferSize) {
        show(silent, QStringLiteral("发送内容超过%1字节，未发送").arg(SendBufferSize));
        return false;
    }
    if (!keptOpen) {
        show(silent, QStringLiteral("连接超时"));
        return false;
    }
    // Written at once, while the caller prepares its next request, or after
    // what the gateway's thread still does; the reply's wait comes after it.
    if (GatewayThreadIdle())
        sendOnKept(request, ReplyTimeout);
    else
        PostToGatewayThread([request, replyTimeout = ReplyTimeout] { sendOnKept(request, replyTimeout); });
    return true;
}

void GatewayAwaitKept(bool silent, QString &reply)
{
    reply.clear();
    Outcome out;
    awaitKeptReply(ReplyTimeout, out);
    show(silent, out.message);
    // A reply too large to be one is no reply.
    if (!out.state.overLong)
        reply = out.reply;
}
