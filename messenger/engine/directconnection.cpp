/*
 * Wraps a connected descriptor with two socket notifiers, and the notifiers are what drive the
 * signals. The read notifier turns off at each readiness and back on only when the caller reads,
 * so readyRead comes once per read. The write notifier is on only while m_out holds bytes the
 * system refused. A failure silences both notifiers and queues one disconnected. abort closes
 * everything without that signal.
 */
#include "messenger/engine/directconnection.h"

#include <QHostAddress>
#include <QSocketNotifier>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

DirectConnection::DirectConnection(int descriptor, QObject *parent) : QObject(parent), m_fd(descriptor)
{
    // Only an IPv4 peer fills m_peer; any other family leaves it empty.
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0 && address.sin_family == AF_INET)
        m_peer = QHostAddress(ntohl(address.sin_addr.s_addr)).toString();
    m_reading = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    m_writing = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Write, this);
    // Off until write queues leftovers, since an idle socket is almost always writable.
    m_writing->setEnabled(false);
    connect(m_reading, &QSocketNotifier::activated, this, &DirectConnection::onReadable);
    connect(m_writing, &QSocketNotifier::activated, this, &DirectConnection::onWritable);
}

DirectConnection::~DirectConnection()
{
    abort();
}

qint64 DirectConnection::bytesAvailable() const
{
    int n = 0;
    // On a closed connection or a failing ioctl the count is 0.
    return m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &n) == 0 ? n : 0;
}

qint64 DirectConnection::read(char *into, qint64 max)
{
    if (m_fd < 0)
        return -1;
    // Reading again is what lets the next readyRead come.
    if (!m_failing)
        m_reading->setEnabled(true);
    if (max <= 0)
        return 0;
    // recv returning 0 means the peer closed, which falls through to fail.
    const ssize_t n = ::recv(m_fd, into, size_t(max), MSG_DONTWAIT);
    if (n > 0)
        return n;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    fail();
    return -1;
}

void DirectConnection::write(const QByteArray &bytes)
{
    if (m_fd < 0 || bytes.isEmpty())
        return;
    qsizetype sent = 0;
    // New bytes go straight out only when nothing is queued, so they never overtake older ones.
    if (m_out.isEmpty()) {
        const ssize_t n = ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            fail();
            return;
        }
        // If 100 bytes are given and the system takes 60, the other 40 are queued. On EAGAIN n is
        // -1 and all 100 are queued.
        sent = std::max<qsizetype>(n, 0);
    }
    if (sent < bytes.size()) {
        m_out.append(bytes.constData() + sent, bytes.size() - sent);
        m_writing->setEnabled(true);
    }
}

void DirectConnection::abort()
{
    if (m_fd < 0)
        return;
    delete m_reading;
    delete m_writing;
    m_reading = m_writing = nullptr;
    ::close(m_fd);
    m_fd = -1;
    m_out.clear();
}

void DirectConnection::onReadable()
{
    // Until the caller reads, the system's readiness is not reported again;
    // the caller's read finds the end.
    m_reading->setEnabled(false);
    if (!m_failing)
        emit readyRead();
}

void DirectConnection::onWritable()
{
    const ssize_t n = ::send(m_fd, m_out.constData(), size_t(m_out.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            fail();
        return;
    }
    // If 40 are queued and 25 go out, 15 remain and the notifier stays on.
    m_out.remove(0, n);
    if (m_out.isEmpty())
        m_writing->setEnabled(false);
    emit bytesWritten();
}

void DirectConnection::fail()
{
    // Reported once, after the caller's own work: it may free the connection.
    if (m_failing)
        return;
    m_failing = true;
    if (m_reading)
        m_reading->setEnabled(false);
    if (m_writing)
        m_writing->setEnabled(false);
    // Queued, so the handler runs after the current caller returns and may delete this object.
    QMetaObject::invokeMethod(this, &DirectConnection::disconnected, Qt::QueuedConnection);
}
