#include "windowlink.h"

#include "appfiles.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

// Wire form of one exchange, all integers big-endian (QDataStream):
//   request: quint8 kind ('D' copy-data, 'C' close), quint32 dwData,
//            QString sender title, QByteArray data
//   answer:  qint32 result
namespace {

constexpr quint8 KindCopyData = 'D';
constexpr quint8 KindClose = 'C';

bool readAll(QLocalSocket &socket, QByteArray &buffer, int wanted, QDeadlineTimer deadline)
{
    while (buffer.size() < wanted) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        buffer += socket.readAll();
        if (deadline.hasExpired() && buffer.size() < wanted)
            return false;
    }
    return true;
}

int exchange(const QString &title, quint8 kind, quint32 dwData, const QByteArray &data,
             const QString &senderTitle, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(WindowLinkName(title));
    if (!socket.waitForConnected(qMin(timeoutMs, 2000)))
        return -1;

    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out << kind << dwData << senderTitle << data;
    }
    QByteArray frame;
    {
        QDataStream out(&frame, QIODevice::WriteOnly);
        out << quint32(body.size());
    }
    frame += body;
    socket.write(frame);
    if (!socket.waitForBytesWritten(timeoutMs))
        return -1;

    QByteArray answer;
    if (!readAll(socket, answer, 4, QDeadlineTimer(timeoutMs)))
        return -1;
    QDataStream in(answer);
    qint32 result = -1;
    in >> result;
    return result;
}

} // namespace

QString WindowLinkName(const QString &title)
{
    // Socket names live in the file system: name the link by a digest of the
    // program folder and the title, so that the programs of one folder find
    // each other and never those of another folder. PV_LINK_SCOPE keeps the
    // links of one run apart from others of the same user (tests running side
    // by side).
    const QByteArray scope = qgetenv("PV_LINK_SCOPE");
    QByteArray key = ProgramFolderKey() + '|' + title.toUtf8();
    if (!scope.isEmpty())
        key = scope + '|' + key;
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Md5).toHex();
    return QStringLiteral("pravik-window-") + QString::fromLatin1(digest);
}

WindowLinkServer::WindowLinkServer(QObject *parent) : QObject(parent) {}

WindowLinkServer::~WindowLinkServer()
{
    close();
}

bool WindowLinkServer::listen(const QString &title)
{
    close();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = WindowLinkName(title);
    if (!m_server->listen(name)) {
        // A live owner answers a connection; a socket file left by a copy
        // that died does not, and is removed.
        if (FindWindowByTitle(title)) {
            delete m_server;
            m_server = nullptr;
            return false;
        }
        QLocalServer::removeServer(name);
        if (!m_server->listen(name)) {
            delete m_server;
            m_server = nullptr;
            return false;
        }
    }
    m_title = title;
    connect(m_server, &QLocalServer::newConnection, this, &WindowLinkServer::handleConnection);
    return true;
}

void WindowLinkServer::close()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    m_title.clear();
}

void WindowLinkServer::handleConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer]() {
            *buffer += socket->readAll();
            if (buffer->size() < 4)
                return;
            quint32 length = 0;
            {
                QDataStream in(buffer->left(4));
                in >> length;
            }
            if (length > 64u * 1024 * 1024) {
                socket->abort();
                return;
            }
            if (quint32(buffer->size()) < 4 + length)
                return;
            QDataStream in(buffer->mid(4, int(length)));
            quint8 kind = 0;
            quint32 dwData = 0;
            QString sender;
            QByteArray data;
            in >> kind >> dwData >> sender >> data;
            buffer->clear();

            qint32 result = 0;
            QPointer<QLocalSocket> guard(socket);
            if (kind == KindCopyData && onCopyData)
                result = onCopyData(dwData, data, sender);
            else if (kind == KindClose && onClose)
                onClose();
            if (!guard)
                return;
            QByteArray answer;
            QDataStream out(&answer, QIODevice::WriteOnly);
            out << result;
            guard->write(answer);
            guard->flush();
        });
    }
}

bool FindWindowByTitle(const QString &title)
{
    QLocalSocket socket;
    socket.connectToServer(WindowLinkName(title));
    const bool found = socket.waitForConnected(1000);
    socket.abort();
    return found;
}

int SendCopyData(const QString &title, quint32 dwData, const QByteArray &data,
                 const QString &senderTitle, int timeoutMs)
{
    return exchange(title, KindCopyData, dwData, data, senderTitle, timeoutMs);
}

bool SendClose(const QString &title, int timeoutMs)
{
    return exchange(title, KindClose, 0, QByteArray(), QString(), timeoutMs) >= 0;
}

WindowWatch::WindowWatch(QObject *parent) : QObject(parent) {}

WindowWatch::~WindowWatch()
{
    stop();
}

bool WindowWatch::watch(const QString &title)
{
    stop();
    auto *socket = new QLocalSocket(this);
    socket->connectToServer(WindowLinkName(title));
    if (!socket->waitForConnected(1000)) {
        delete socket;
        return false;
    }
    m_socket = socket;
    // The owner never writes on a connection that sends nothing: the end of
    // the connection is the end of the window.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        if (socket != m_socket)
            return;
        m_socket = nullptr;
        socket->deleteLater();
        if (onGone)
            onGone();
    });
    return true;
}

bool WindowWatch::watching() const
{
    return m_socket != nullptr;
}

void WindowWatch::stop()
{
    if (!m_socket)
        return;
    QLocalSocket *socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
