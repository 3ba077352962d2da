// The gateway peer: one QTcpServer on a thread of its own, one connection
// object per client, and a table of command handlers that work on the shared
// account state under one mutex (gatewaypeercore.h; the handlers are
// gatewaypeercommands.cpp). This file holds the reply protocol: the framing,
// the connections, HTTP, the faults set for a word, and GatewayPeer itself.
//
// A connection starts in text mode unless its first bytes are "POST ", which
// make it one HTTP/1.1 exchange. In text mode requests are cut at "<EOF>",
// except the requests that carry a block of raw bytes, which are cut by the
// length their last text field announces (the block may hold anything,
// "<EOF>" included). Requests of one connection are answered in order: a late
// or piecewise answer holds back the requests behind it.
#include "gatewaypeer.h"
#include "gatewaypeercore.h"

#include "gbk.h"

#include <QDataStream>
#include <QHash>
#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <functional>

using namespace gatewaypeercore;

namespace {

// Beyond these sizes a client is talking nonsense; its connection is closed.
constexpr qsizetype kMaxPending = 8 * 1024 * 1024;
constexpr qsizetype kMaxBlock = 4 * 1024 * 1024;

// Requests that carry a raw block: how many text fields stand before the
// block (the last of them is the block's length) and whether that length
// counts the block's closing "<EOF>". SENDFILE2 announces the chunk without
// it; the multimedia uploads give the length of the whole block. A block whose
// length turns out to follow the other rule is taken all the same.
struct BlockRule {
    int fieldsBeforeBlock;
    bool lengthCountsEof;
};

const QHash<QByteArray, BlockRule> &BlockRules()
{
    static const QHash<QByteArray, BlockRule> rules{
        {"SENDFILE2", {5, false}},  // serial, name, chunks, chunk number, length
        {"SENDMMS2", {6, true}},    // serial, id, file name, blocks, block number, length
        {"SENDMAIL2", {5, true}},   // serial, id, blocks, block number, length
        {"SENDMAIL3", {5, true}},
        {"SENDYUYIN2", {5, true}},
        {"SENDFAX2", {5, true}},
    };
    return rules;
}

bool ParseLength(const QByteArray &field, qsizetype *length)
{
    if (field.isEmpty() || field.size() > 9)
        return false;
    for (char c : field)
        if (c < '0' || c > '9')
            return false;
    *length = field.toLongLong();
    return true;
}

// The first complete request at the front of buf: its size (0 = more bytes
// needed) and, for a block request, where its block starts (else -1).
qsizetype FrameLength(const QByteArray &buf, qsizetype *blockStart)
{
    *blockStart = -1;
    const qsizetype eof = buf.indexOf(kEof);
    const qsizetype plain = eof < 0 ? 0 : eof + kEof.size();
    if (!buf.startsWith('#'))
        return plain;
    const qsizetype wordEnd = buf.indexOf('#', 1);
    if (wordEnd < 0)
        return plain;
    const auto rule = BlockRules().constFind(buf.mid(1, wordEnd - 1));
    if (rule == BlockRules().constEnd())
        return plain;

    // Find the separator that closes the length field.
    qsizetype pos = wordEnd;
    qsizetype fieldStart = -1;
    qsizetype header = -1;
    QByteArray lengthField;
    for (int found = 0; found <= rule->fieldsBeforeBlock; ++found) {
        const qsizetype sep = buf.indexOf(kArgs, pos);
        if (sep < 0 || (eof >= 0 && sep > eof))
            return plain; // the text ended before a block was announced
        if (found == rule->fieldsBeforeBlock) {
            lengthField = buf.mid(fieldStart, sep - fieldStart);
            header = sep + kArgs.size();
        }
        fieldStart = sep + kArgs.size();
        pos = fieldStart;
    }
    qsizetype length = 0;
    if (!ParseLength(lengthField, &length) || length > kMaxBlock)
        return plain;

    const qsizetype avail = buf.size() - header;
    const auto closedAt = [&](qsizetype n) {
        return n >= kEof.size() && avail >= n && buf.mid(header + n - kEof.size(), kEof.size()) == kEof;
    };
    const qsizetype expected = rule->lengthCountsEof ? length : length + kEof.size();
    const qsizetype other = rule->lengthCountsEof ? length + kEof.size() : length;
    if (closedAt(expected)) {
        *blockStart = header;
        return header + expected;
    }
    // The other reading: a shorter block is taken when the expected one has
    // not arrived (the client waits for the answer, so nothing more comes);
    // a longer one once it is complete.
    if (closedAt(other) && (other < expected ? avail < expected : true)) {
        *blockStart = header;
        return header + other;
    }
    if (avail < qMax(expected, other))
        return 0;
    // Neither reading ends in "<EOF>": cut at the next one after the header.
    const qsizetype next = buf.indexOf(kEof, header);
    return next < 0 ? 0 : next + kEof.size();
}

GatewayPeer::Request ParseRequest(const QByteArray &frame, qsizetype blockStart)
{
    GatewayPeer::Request request;
    request.raw = frame;
    QByteArray text;
    if (blockStart >= 0) {
        text = frame.left(blockStart - kArgs.size());
        request.block = frame.mid(blockStart, frame.size() - blockStart - kEof.size());
    } else {
        text = frame.left(frame.size() - kEof.size());
    }
    if (text.startsWith('#'))
        text.remove(0, 1);
    const qsizetype sep = text.indexOf(kArgs);
    // The gateway takes command words without regard to case ("SendSMS" is
    // SENDSMS) and answers with the word in capitals.
    request.word = FromGbk(sep < 0 ? text : text.left(sep)).toUpper();
    if (sep >= 0) {
        // Split the bytes: "#args#" cannot sit inside a GBK character.
        qsizetype from = sep + kArgs.size();
        for (;;) {
            const qsizetype next = text.indexOf(kArgs, from);
            request.fields << FromGbk(next < 0 ? text.mid(from) : text.mid(from, next - from));
            if (next < 0)
                break;
            from = next + kArgs.size();
        }
    }
    return request;
}

// The answer in three pieces: the first half, then up to the middle of the
// closing "<EOF>", then the rest; a reader that stops at the first piece, or
// that looks for "<EOF>" only in the last piece it got, fails.
QList<QByteArray> Pieces(const QByteArray &reply)
{
    QList<QByteArray> pieces;
    const qsizetype n = reply.size();
    if (n < 4) {
        pieces << reply;
        return pieces;
    }
    const qsizetype first = n / 2;
    const qsizetype second = qMax(first + 1, n - 3);
    pieces << reply.left(first) << reply.mid(first, second - first) << reply.mid(second);
    return pieces;
}

// One client connection, on the peer's thread.
class PeerConnection : public QObject {
public:
    PeerConnection(PeerCore *d, QTcpSocket *socket, QObject *parent)
        : QObject(parent), d(d), socket(socket)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
    }

private:
    enum class Mode { Unknown, Text, Http };

    void read()
    {
        if (done)
            return;
        pending += socket->readAll();
        if (pending.size() > kMaxPending) {
            finish();
            return;
        }
        pump();
    }

    void pump()
    {
        while (!busy && !done) {
            if (mode == Mode::Unknown) {
                if (pending.isEmpty())
                    return;
                if (pending.startsWith('P') && pending.size() < 5 && QByteArray("POST ").startsWith(pending))
                    return;
                mode = pending.startsWith("POST ") ? Mode::Http : Mode::Text;
            }
            if (mode == Mode::Http) {
                http();
                return;
            }
            qsizetype blockStart = -1;
            const qsizetype size = FrameLength(pending, &blockStart);
            if (size == 0)
                return;
            // A copy of its own: the transcript keeps it, not the read buffer
            // (16 KB) that left() would share when the frame is all of it.
            const QByteArray frame(pending.constData(), size);
            pending.remove(0, size);
            const PeerCore::Outcome outcome = d->receive(ParseRequest(frame, blockStart), loggedIn);
            answer(outcome, false);
        }
    }

    // Sends an answer as its fault says; an HTTP answer ends the connection.
    void answer(const PeerCore::Outcome &outcome, bool last)
    {
        switch (outcome.fault) {
        case GatewayPeer::Fault::Silent:
        case GatewayPeer::Fault::Lost:
            if (last)
                done = true; // an HTTP client waits in vain
            return;
        case GatewayPeer::Fault::Close:
            finish();
            return;
        case GatewayPeer::Fault::Late:
            busy = true;
            QTimer::singleShot(outcome.delayMs, this, [this, reply = outcome.reply, last] {
                busy = false;
                send(reply, last);
            });
            return;
        case GatewayPeer::Fault::Pieces:
            busy = true;
            sendPieces(Pieces(outcome.reply), outcome.delayMs, last);
            return;
        case GatewayPeer::Fault::Cut:
            send(outcome.reply, true);
            return;
        case GatewayPeer::Fault::Endless:
            busy = true;
            if (last)
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=GBK\r\nConnection: close\r\n\r\n");
            sendEndless();
            return;
        default:
            send(outcome.reply, last);
            return;
        }
    }

    // 64 KiB of text at a time while the client reads, up to 256 MiB.
    void sendEndless()
    {
        if (socket->state() != QAbstractSocket::ConnectedState || endlessSent > (qint64(256) << 20))
            return finish();
        if (socket->bytesToWrite() < (1 << 20)) {
            const QByteArray chunk(1 << 16, 'x');
            socket->write(chunk);
            endlessSent += chunk.size();
        }
        QTimer::singleShot(1, this, [this] { sendEndless(); });
    }

    void sendPieces(QList<QByteArray> pieces, int delayMs, bool last)
    {
        socket->write(pieces.takeFirst());
        socket->flush();
        if (pieces.isEmpty()) {
            busy = false;
            if (last)
                finish();
            else
                pump();
            return;
        }
        QTimer::singleShot(delayMs, this, [this, pieces, delayMs, last] { sendPieces(pieces, delayMs, last); });
    }

    void send(const QByteArray &bytes, bool last)
    {
        socket->write(bytes);
        socket->flush();
        if (last)
            finish();
        else
            pump();
    }

    void finish()
    {
        done = true;
        socket->disconnectFromHost();
    }

    void httpError(const QByteArray &status)
    {
        socket->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        finish();
    }

    // One POST: the body holds the login request and the command request.
    void http()
    {
        const qsizetype headerEnd = pending.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = pending.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
                bool ok = false;
                contentLength = line.mid(colon + 1).trimmed().toLongLong(&ok);
                if (!ok || contentLength < 0 || contentLength > kMaxPending) {
                    httpError("400 Bad Request");
                    return;
                }
            }
        }
        const qsizetype bodyStart = headerEnd + 4;
        if (pending.size() < bodyStart + contentLength)
            return;
        const QByteArray body = pending.mid(bodyStart, contentLength);
        pending.clear();

        // The target may come in absolute form through a proxy.
        QByteArray path = requestLine.size() >= 2 ? requestLine.at(1) : QByteArray();
        if (path.startsWith("http://")) {
            const qsizetype slash = path.indexOf('/', 7);
            path = slash < 0 ? QByteArray("/") : path.mid(slash);
        }
        const qsizetype query = path.indexOf('?');
        if (query >= 0)
            path.truncate(query);
        if (requestLine.size() < 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
            httpError("400 Bad Request");
            return;
        }
        if (path != "/gateway") {
            httpError("404 Not Found");
            return;
        }

        QByteArray rest = body;
        bool httpLoggedIn = false;
        PeerCore::Outcome response;
        response.reply = ToGbk(kBareError);
        GatewayPeer::Fault loginFault = GatewayPeer::Fault::None;
        int loginDelay = 0;
        for (;;) {
            qsizetype blockStart = -1;
            const qsizetype size = FrameLength(rest, &blockStart);
            if (size == 0)
                break;
            GatewayPeer::Request request = ParseRequest(rest.left(size), blockStart);
            rest.remove(0, size);
            request.http = true;
            const bool isLogin = request.word == QLatin1String("LOGIN");
            response = d->receive(request, httpLoggedIn);
            if (isLogin) {
                if (!httpLoggedIn || response.fault == GatewayPeer::Fault::Lost)
                    break; // a refused login answers for the whole request
                loginFault = response.fault;
                loginDelay = response.delayMs;
            } else if (response.fault == GatewayPeer::Fault::None) {
                response.fault = loginFault;
                response.delayMs = loginDelay;
            }
        }
        if (response.fault == GatewayPeer::Fault::Close) {
            finish();
            return;
        }
        // A cut answer announces the length of the whole one and breaks off.
        const qsizetype length = response.reply.size() + (response.fault == GatewayPeer::Fault::Cut ? kEof.size() : 0);
        response.reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=GBK\r\nContent-Length: "
                         + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n" + response.reply;
        answer(response, true);
    }

    PeerCore *d;
    QTcpSocket *socket;
    QByteArray pending;
    Mode mode = Mode::Unknown;
    bool loggedIn = false;
    bool busy = false; // an answer is on its way; later requests wait
    qint64 endlessSent = 0;
    bool done = false;
};

// The listening side, living on the peer's thread.
class PeerServer : public QObject {
public:
    explicit PeerServer(PeerCore *d) : d(d) {}

    bool listen(quint16 port)
    {
        server = new QTcpServer(this);
        connect(server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server->nextPendingConnection())
                new PeerConnection(d, socket, this);
        });
        if (!server->listen(QHostAddress::LocalHost, port)) {
            delete server;
            server = nullptr;
            return false;
        }
        return true;
    }

    quint16 port() const { return server ? server->serverPort() : 0; }

    // Stops listening and drops every connection.
    void shutdown()
    {
        delete server;
        server = nullptr;
        const QObjectList connections = children();
        qDeleteAll(connections);
    }

private:
    PeerCore *d;
    QTcpServer *server = nullptr;
};

} // namespace

PeerCore::Outcome PeerCore::receive(const Request &request, bool &loggedIn)
{
    const Outcome outcome = process(request, loggedIn);
    QMutexLocker running(&actionsRunning);
    QList<std::function<void()>> due;
    {
        QMutexLocker lock(&mutex);
        for (auto it = receivedActions.begin(); it != receivedActions.end();) {
            if (it->word == request.word && received(request.word) >= it->count) {
                due.append(std::move(it->action));
                it = receivedActions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const std::function<void()> &action : due)
        action();
    return outcome;
}

// One request of a connection: the faults set for its word, the login, the
// command's handler or the fixed reply that stands in for it.
PeerCore::Outcome PeerCore::process(Request request, bool &loggedIn)
{
    QMutexLocker lock(&mutex);
    request.loggedIn = loggedIn;
    transcript.append(request);
    const QString &word = request.word;

    Outcome outcome;
    auto rule = faults.find(word);
    if (rule != faults.end() && rule->skip > 0) {
        --rule->skip;
    } else if (rule != faults.end() && rule->count != 0) {
        outcome.fault = rule->fault;
        outcome.delayMs = rule->delayMs;
        if (rule->count > 0 && --rule->count == 0)
            faults.erase(rule);
    }
    switch (outcome.fault) {
    case Fault::Err:
        outcome.reply = ToGbk(kBareError);
        return outcome;
    case Fault::WordErr:
        outcome.reply = ToGbk(Failure(word));
        return outcome;
    case Fault::Lost:
        return outcome;
    default:
        break;
    }

    // A fixed reply stands in for what the request would have answered,
    // once the request is one the connection may make.
    const auto override = replies.constFind(word);
    const bool overridden = override != replies.constEnd();
    QString reply;
    if (word == QLatin1String("LOGIN")) {
        loggedIn = request.fields.size() >= 2 && request.fields.at(0) == serial && request.fields.at(1) == password;
        reply = overridden ? *override : loggedIn ? Success(word) : Failure(word);
    } else {
        const auto command = commands.constFind(word);
        const bool known = command != commands.constEnd();
        if (!known && !overridden)
            reply = kBareError;
        else if (!loggedIn && !(known && command->withoutLogin))
            reply = kBareError;
        else
            reply = overridden ? *override : command->handler(request);
    }
    if (outcome.fault == Fault::LateErr) {
        reply = word == QLatin1String("LOGIN") ? reply : Failure(word);
        outcome.fault = Fault::Late;
    }
    outcome.reply = ToGbk(reply);
    const bool ends = outcome.reply.endsWith(kEof);
    if (outcome.fault == Fault::Padded) {
        outcome.reply.insert(ends ? outcome.reply.size() - kEof.size() : outcome.reply.size(),
                             QByteArray(qMax(0, outcome.delayMs), ' '));
        outcome.fault = Fault::None;
    } else if (outcome.fault == Fault::Cut && ends) {
        outcome.reply.chop(kEof.size());
    }
    return outcome;
}

struct GatewayPeer::Impl {
    PeerCore core;
    // Owned by the controlling thread.
    QThread *thread = nullptr;
    PeerServer *server = nullptr;
};

GatewayPeer::GatewayPeer() : d(std::make_unique<Impl>()) {}

GatewayPeer::~GatewayPeer()
{
    stop();
}

bool GatewayPeer::start(quint16 port)
{
    if (d->thread)
        return false;
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("gatewaypeer"));
    auto *server = new PeerServer(&d->core);
    server->moveToThread(thread);
    thread->start();
    bool listening = false;
    quint16 bound = 0;
    QMetaObject::invokeMethod(
        server,
        [server, port, &listening, &bound] {
            listening = server->listen(port);
            bound = server->port();
        },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        thread->quit();
        thread->wait();
        delete server;
        delete thread;
        return false;
    }
    {
        QMutexLocker lock(&d->core.mutex);
        d->core.port = bound;
    }
    d->thread = thread;
    d->server = server;
    return true;
}

void GatewayPeer::stop()
{
    if (!d->thread)
        return;
    PeerServer *server = d->server;
    QMetaObject::invokeMethod(server, [server] { server->shutdown(); }, Qt::BlockingQueuedConnection);
    d->thread->quit();
    d->thread->wait();
    delete server;
    delete d->thread;
    d->thread = nullptr;
    d->server = nullptr;
    QMutexLocker lock(&d->core.mutex);
    d->core.port = 0;
}

quint16 GatewayPeer::port() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.port;
}

void GatewayPeer::reset()
{
    QMutexLocker lock(&d->core.mutex);
    d->core.resetState();
}

void GatewayPeer::setAccount(const QString &serial, const QString &password, int balance)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.serial = serial;
    d->core.password = password;
    d->core.balance = balance;
}

int GatewayPeer::balance() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.balance;
}

void GatewayPeer::setBalance(int balance)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.balance = balance;
}

void GatewayPeer::setChargeCoefficient(double coefficient)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.coefficient = coefficient;
}

QString GatewayPeer::password() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.password;
}

void GatewayPeer::setSpecialServiceCode(const QString &code)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.specialCode = code;
}

void GatewayPeer::setServerList(const QStringList &servers)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.serverList = servers;
}

void GatewayPeer::setServiceOpen(int service, bool open, const QString &explanation)
{
    QMutexLocker lock(&d->core.mutex);
    if (open)
        d->core.closedServices.remove(service);
    else
        d->core.closedServices.insert(service, explanation);
}

void GatewayPeer::addRechargeCard(const QString &number, const QString &password, int amount)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.cards.insert(number, PeerCore::Card{password, amount});
}

GatewayPeer::Services GatewayPeer::services() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.services;
}

QString GatewayPeer::lastBatch() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.lastBatch;
}

void GatewayPeer::setLastBatch(const QString &identification)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.lastBatch = identification;
}

void GatewayPeer::setRenewingTokens(bool renewing)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.renewingTokens = renewing;
}

void GatewayPeer::setUploadName(const QString &name)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.uploadName = name;
}

QList<GatewayPeer::MediaMessage> GatewayPeer::mediaMessages() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.media;
}

void GatewayPeer::setMediaId(const QString &id)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.mediaId = id;
}

QList<GatewayPeer::FileUpload> GatewayPeer::fileUploads() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.uploads;
}

void GatewayPeer::setFault(const QString &word, Fault fault, int delayMs, int count, int skip)
{
    QMutexLocker lock(&d->core.mutex);
    if (fault == Fault::None || count == 0)
        d->core.faults.remove(word);
    else
        d->core.faults.insert(word, PeerCore::FaultRule{fault, delayMs, count, skip});
}

void GatewayPeer::clearFaults()
{
    QMutexLocker lock(&d->core.mutex);
    d->core.faults.clear();
}

void GatewayPeer::setReply(const QString &word, const QString &reply)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.replies.insert(word, reply);
}

void GatewayPeer::clearReplies()
{
    QMutexLocker lock(&d->core.mutex);
    d->core.replies.clear();
}

QList<GatewayPeer::Request> GatewayPeer::transcript() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.transcript;
}

QByteArray GatewayPeer::record() const
{
    const QList<Request> requests = transcript();
    const QList<FileUpload> uploads = fileUploads();
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint64(requests.size());
    for (const Request &r : requests)
        out << r.word << r.fields << r.raw << r.http << r.loggedIn << r.block;
    out << qint64(uploads.size());
    for (const FileUpload &u : uploads)
        out << u.name << u.text << u.numbers << u.marker << u.data << u.chunks << u.complete;
    return bytes;
}

bool GatewayPeer::ReadRecord(const QByteArray &bytes, QList<Request> *requests, QList<FileUpload> *uploads)
{
    QDataStream in(bytes);
    qint64 count = 0;
    in >> count;
    for (qint64 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        Request r;
        in >> r.word >> r.fields >> r.raw >> r.http >> r.loggedIn >> r.block;
        requests->append(r);
    }
    in >> count;
    for (qint64 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        FileUpload u;
        in >> u.name >> u.text >> u.numbers >> u.marker >> u.data >> u.chunks >> u.complete;
        uploads->append(u);
    }
    return in.status() == QDataStream::Ok && in.atEnd();
}

QStringList GatewayPeer::words() const
{
    QMutexLocker lock(&d->core.mutex);
    QStringList words;
    for (const Request &request : d->core.transcript)
        words << request.word;
    return words;
}

void GatewayPeer::clearTranscript()
{
    QMutexLocker lock(&d->core.mutex);
    d->core.transcript.clear();
}

int GatewayPeer::whenReceived(const QString &word, int count, std::function<void()> action)
{
    QMutexLocker lock(&d->core.mutex);
    const int key = d->core.nextReceivedAction++;
    if (d->core.received(word) < count) {
        d->core.receivedActions.insert(key, PeerCore::ReceivedAction{word, count, std::move(action)});
        return key;
    }
    lock.unlock();
    action();
    return key;
}

void GatewayPeer::dropWhenReceived(int key)
{
    QMutexLocker running(&d->core.actionsRunning);
    QMutexLocker lock(&d->core.mutex);
    d->core.receivedActions.remove(key);
}

void GatewayPeer::queueIncoming(const IncomingSms &sms)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.incoming.append(sms);
}

int GatewayPeer::incomingWaiting() const
{
    QMutexLocker lock(&d->core.mutex);
    return int(d->core.incoming.size());
}

void GatewayPeer::setReceiveBatchSize(int messages)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.receiveBatch = qMax(1, messages);
}

void GatewayPeer::setFeeRules(const QStringList &rows)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.feeRules = rows;
}

void GatewayPeer::queueCharge(const ChargeSms &sms)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.chargeQueue.append(sms);
}

int GatewayPeer::chargeWaiting() const
{
    QMutexLocker lock(&d->core.mutex);
    return int(d->core.chargeQueue.size());
}

void GatewayPeer::setChargeBatchSize(int messages)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.chargeBatch = qMax(1, messages);
}

void GatewayPeer::setPhoneAccount(const QString &server, const QString &user, const QString &password, int shift)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.sipServer = server;
    d->core.sipUser = user;
    d->core.sipPassword = password;
    d->core.sipShift = shift;
}

void GatewayPeer::setPhoneAuthorised(bool authorised)
{
    QMutexLocker lock(&d->core.mutex);
    d->core.phoneAuthorised = authorised;
}

QStringList GatewayPeer::phoneKeepAlives() const
{
    QMutexLocker lock(&d->core.mutex);
    return d->core.keepAlives;
}

QString GatewayPeer::SipAlphabet()
{
    return QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

QString GatewayPeer::ScrambleSipValue(const QString &value, int shift)
{
    const QString alphabet = SipAlphabet();
    QString out = value;
    for (QChar &c : out) {
        const qsizetype at = alphabet.indexOf(c);
        if (at >= 0)
            c = alphabet.at((at + shift) % alphabet.size());
    }
    return out;
}
