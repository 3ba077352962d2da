/*
 * Reads and writes a user's POP3 mailbox settings and counts the mailbox's messages. Pop3Talk
 * drives one connection through status lines and commands, each wait bounded by its own deadline
 * and by the caller's stop flag, and Pop3MessageCount strings the greeting, USER, PASS, STAT and
 * QUIT together. PopPollThread runs that count every intervalMs on its own thread, copying the
 * account under its mutex, and keeps previous and current for the main thread, which takes the
 * growth through TakeNewMail. stop wakes the thread from its wait and joins it.
 */
#include "messenger/engine/pop3counter.h"

#include "gbk.h"
#include "messenger/engine/messengercipher.h"
#include "messenger/engine/messengerstore.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <functional>

Pop3Account LoadPop3Account(const QString &userName)
{
    const MessengerStore init(userName + QStringLiteral("\\Init"));
    Pop3Account a;
    a.host = init.read(QStringLiteral("POP3Server")).trimmed();
    // No server means no account: the result is a default Pop3Account with an empty host, which
    // the poll thread shows as "设置".
    if (a.host.isEmpty())
        return {};
    bool ok = false;
    const int port = init.read(QStringLiteral("POP3Port")).trimmed().toInt(&ok);
    // A port that is not a number or lies outside 1..65535 (for example "0", "70000" or "abc")
    // falls back to 110.
    a.port = ok && port > 0 && port <= 65535 ? quint16(port) : 110;
    a.user = init.read(QStringLiteral("POP3User"));
    // The stored text is cipher hex; it is decrypted with the messenger's key and read as GBK, the
    // reverse of StorePop3Account.
    a.password = FromGbk(DesDecryptHex(init.read(QStringLiteral("POP3Pass")), MessengerKey()));
    return a;
}

void StorePop3Account(const QString &userName, const Pop3Account &account)
{
    MessengerStore init(userName + QStringLiteral("\\Init"));
    init.write(QStringLiteral("POP3Server"), account.host);
    init.write(QStringLiteral("POP3Port"), QString::number(account.port));
    init.write(QStringLiteral("POP3User"), account.user);
    init.write(QStringLiteral("POP3Pass"), DesEncryptHex(ToGbk(account.password), MessengerKey()));
}

namespace {

// No status line of a POP3 server comes near this: a server that sends more
// without a line end is no POP3 server, and reading stops there.
constexpr qint64 MaxLineBytes = 1 << 20;

class Pop3Talk {
public:
    Pop3Talk(int timeoutMs, const std::atomic_bool *stop) : m_timeoutMs(timeoutMs), m_stop(stop) {}
    QTcpSocket socket;
    QString error;

    bool wait(const std::function<bool()> &ready, const std::function<bool(int)> &step)
    {
        // Each call gets the whole timeout anew, so a session may take up to one timeout per step.
        const QDeadlineTimer deadline(m_timeoutMs);
        while (!ready()) {
            if (m_stop && m_stop->load()) {
                error = QStringLiteral("stopped");
                return false;
            }
            if (deadline.hasExpired()) {
                error = QStringLiteral("no answer from the server");
                return false;
            }
            // Steps run 100 ms at a time so the stop flag and the deadline are checked between
            // them; a step that returns false ends the wait only when the socket has also lost its
            // connection, otherwise the loop tries again.
            if (!step(100) && socket.state() == QAbstractSocket::UnconnectedState) {
                error = socket.errorString();
                return false;
            }
        }
        return true;
    }

    // One status line; true for "+OK".
    bool reply(QByteArray *line)
    {
        // The wait also ends when a megabyte has gathered without a line end; readLine is then
        // skipped, raw stays empty and the length error below is reported.
        if (!wait([this] { return socket.canReadLine() || socket.bytesAvailable() >= MaxLineBytes; },
                  [this](int ms) { return socket.waitForReadyRead(ms); }))
            return false;
        const QByteArray raw = socket.canReadLine() ? socket.readLine(MaxLineBytes + 1) : QByteArray();
        if (!raw.endsWith('\n')) {
            error = QStringLiteral("a line longer than %1 bytes").arg(MaxLineBytes);
            return false;
        }
        *line = raw.trimmed();
        if (!line->startsWith("+OK")) {
            error = QString::fromLatin1(line->left(200));
            return false;
        }
        return true;
    }

    bool command(const QByteArray &text, QByteArray *line)
    {
        // A user or password holding a line break would otherwise put a second command on the
        // wire.
        if (text.contains('\r') || text.contains('\n')) {
            error = QStringLiteral("line break in a command");
            return false;
        }
        socket.write(text + "\r\n");
        return reply(line);
    }

private:
    int m_timeoutMs;
    const std::atomic_bool *m_stop;
};

} // namespace

int Pop3MessageCount(const Pop3Account &account, int timeoutMs, QString *error, const std::atomic_bool *stop)
{
    Pop3Talk talk(timeoutMs, stop);
    QByteArray line;
    talk.socket.connectToHost(account.host, account.port);
    int count = -1;
    if (talk.wait([&] { return talk.socket.state() == QAbstractSocket::ConnectedState; },
                  [&](int ms) { return talk.socket.waitForConnected(ms); }) &&
        talk.reply(&line) && talk.command("USER " + account.user.toUtf8(), &line) &&
        talk.command("PASS " + account.password.toUtf8(), &line) && talk.command("STAT", &line)) {
        // "+OK count size"
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        // For "+OK 3 1200" the parts are "+OK", "3" and "1200", so n is 3.
        const int n = parts.size() >= 2 ? parts.at(1).toInt(&ok) : -1;
        if (ok && n >= 0)
            count = n;
        else
            talk.error = QStringLiteral("unreadable STAT answer");
        // The QUIT answer does not change the result.
        talk.command("QUIT", &line);
    }
    talk.socket.abort();
    // On success any error text left from the talk is cleared.
    if (error)
        *error = count < 0 ? talk.error : QString();
    return count;
}

PopPollThread::PopPollThread(QObject *parent) : QThread(parent) {}

PopPollThread::~PopPollThread()
{
    stop();
}

void PopPollThread::setAccount(const Pop3Account &account)
{
    QMutexLocker lock(&m_mutex);
    m_account = account;
}

Pop3Account PopPollThread::account() const
{
    QMutexLocker lock(&m_mutex);
    return m_account;
}

void PopPollThread::stop()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_wake.wakeAll();
    }
    // Clearing the flag after the join lets the thread be started again.
    wait();
    m_stop = false;
}

int PopPollThread::TakeNewMail()
{
    // Example: previous 5 and current 8 give 3 and set previous to 8; a current of 4 gives 0 and
    // moves the mark down to 4.
    const int prev = previous.load(), cur = current.load();
    if (prev == -1 || cur == -1)
        return 0;
    previous = cur;
    return prev < cur ? cur - prev : 0;
}

void PopPollThread::run()
{
    previous = -1;
    current = -1;
    while (!m_stop) {
        const Pop3Account a = account();
        if (a.host.isEmpty()) {
            emit labelText(QStringLiteral("设置"));
        } else {
            const int count = Pop3MessageCount(a, timeoutMs, nullptr, &m_stop);
            // A stopped count returns -1; leaving here keeps it from showing as "失败".
            if (m_stop)
                break;
            if (count >= 0) {
                // The window takes the growth since the count it last announced; only the
                // first count after a start or a failure becomes that mark here.
                if (current.load() == -1)
                    previous = count;
                current = count;
                emit labelText(QString::number(count));
            } else {
                // A failure forgets both counts, so the next good count becomes the new mark and
                // announces nothing.
                previous = -1;
                current = -1;
                emit labelText(QStringLiteral("失败"));
            }
        }
        QMutexLocker lock(&m_mutex);
        // The flag is checked under the mutex that stop holds while waking, so a stop between the
        // check and the wait is not lost; the wait ends after intervalMs or at the wake.
        if (!m_stop)
            m_wake.wait(&m_mutex, QDeadlineTimer(intervalMs));
    }
}
