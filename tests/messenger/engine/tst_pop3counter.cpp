// The new-mail counter against a real dovecot POP3 server started by the
// test: counts, refused logins, the poll thread's label texts and the
// new-mail rule, and the mailbox settings in the store.
#include "dovecotserver.h"
#include "localservers.h"
#include "messenger/engine/messengercipher.h"
#include "messenger/engine/messengerstore.h"
#include "messenger/engine/pop3counter.h"
#include "waits.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// A POP3 server of its own thread that answers "+OK" to the first goodLines
// lines it owes (the greeting, then one per command) and then starts a line
// that never ends: it sends until the client goes away, or 256 MiB are out.
class EndlessLineServer {
public:
    explicit EndlessLineServer(int goodLines)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        m_thread = std::thread([this, goodLines] { serve(goodLines); });
    }
    ~EndlessLineServer()
    {
        finish();
        ::close(m_listener);
    }
    // Waits until the server has stopped sending.
    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    static constexpr qint64 Cap = qint64(256) << 20;
    quint16 port = 0;
    std::atomic<qint64> sent{0};

private:
    void serve(int goodLines)
    {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, WaitLimitMs) <= 0)
            return;
        const int client = ::accept(m_listener, nullptr, nullptr);
        const timeval limit{WaitLimitSeconds, 0};
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        for (int owed = 0;; ++owed) {
            if (owed > 0 && !readLine(client))
                break;
            if (owed < goodLines) {
                ::send(client, "+OK\r\n", 5, MSG_NOSIGNAL);
                continue;
            }
            const std::string chunk(1 << 16, 'x');
            ::send(client, "+OK ", 4, MSG_NOSIGNAL);
            while (sent < Cap) {
                const ssize_t n = ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            break;
        }
        ::close(client);
    }
    static bool readLine(int client)
    {
        char c = 0;
        while (::recv(client, &c, 1, 0) == 1)
            if (c == '\n')
                return true;
        return false;
    }

    int m_listener = -1;
    std::thread m_thread;
};

} // namespace

class TestPop3Counter : public QObject {
    Q_OBJECT
    DovecotServer *server = nullptr;
    QTemporaryDir storeDir;

    Pop3Account account(const QString &user, const QString &password) const
    {
        return {QStringLiteral("127.0.0.1"), server->port, user, password};
    }
    // Waits for the poll thread's next label text.
    static QString nextLabel(QSignalSpy &spy)
    {
        if (spy.isEmpty() && !spy.wait(WaitLimitMs))
            return QStringLiteral("(none)");
        return spy.takeFirst().at(0).toString();
    }

private slots:
    void initTestCase()
    {
        server = new DovecotServer;
        QVERIFY2(server->started, qPrintable(server->error));
        server->addUser(QStringLiteral("alice"), QStringLiteral("secret"));
        server->addUser(QStringLiteral("bob"), QStringLiteral("pw"));
        MessengerStore::setPath(storeDir.filePath(QStringLiteral("store.ini")));
    }
    void cleanupTestCase() { delete server; }

    void pollThreadAnnouncesGrowthOnce()
    {
        server->empty(QStringLiteral("alice"));
        server->deliver(QStringLiteral("alice"), 5);
        PopPollThread poll;
        poll.intervalMs = 150;
        poll.timeoutMs = WaitLimitMs;
        poll.setAccount(account(QStringLiteral("alice"), QStringLiteral("secret")));
        QSignalSpy labels(&poll, &PopPollThread::labelText);
        poll.start();
        QCOMPARE(nextLabel(labels), QStringLiteral("5"));
        // The first count after a start gives no notice.
        QCOMPARE(poll.TakeNewMail(), 0);
        QCOMPARE(nextLabel(labels), QStringLiteral("5"));
        QCOMPARE(poll.TakeNewMail(), 0);
        server->deliver(QStringLiteral("alice"), 3);
        QCOMPARE(nextLabel(labels), QStringLiteral("8"));
        QCOMPARE(poll.TakeNewMail(), 3);
        QCOMPARE(poll.TakeNewMail(), 0);
        // A mailbox that shrinks says nothing.
        server->empty(QStringLiteral("alice"));
        server->deliver(QStringLiteral("alice"), 2);
        labels.clear();
        QString text;
        for (int i = 0; i < 5 && text != QStringLiteral("2"); ++i)
            text = nextLabel(labels);
        QCOMPARE(text, QStringLiteral("2"));
        QCOMPARE(poll.TakeNewMail(), 0);
        // A refused login: "失败" and both counts back to -1.
        poll.setAccount(account(QStringLiteral("alice"), QStringLiteral("bad")));
        labels.clear();
        for (int i = 0; i < 5 && text != QStringLiteral("失败"); ++i)
            text = nextLabel(labels);
        QCOMPARE(text, QStringLiteral("失败"));
        QCOMPARE(poll.previous.load(), -1);
        QCOMPARE(poll.current.load(), -1);
        poll.stop();
        QVERIFY(poll.isFinished());
    }

    void noServerAsksForSettings()
    {
        PopPollThread poll;
        poll.intervalMs = 10 * WaitLimitMs;
        QSignalSpy labels(&poll, &PopPollThread::labelText);
        poll.start();
        QCOMPARE(nextLabel(labels), QStringLiteral("设置"));
        // A stop request does not wait out the interval.
        QElapsedTimer clock;
        clock.start();
        poll.stop();
        QVERIFY(clock.elapsed() < WaitLimitMs);
    }

    void mailboxSettings()
    {
        Pop3Account a{QStringLiteral("mail.example.com"), 995, QStringLiteral("u1"), QStringLiteral("口令pw")};
        StorePop3Account(QStringLiteral("张三"), a);
        MessengerStore init(QStringLiteral("张三\\Init"));
        QVERIFY(!init.read(QStringLiteral("POP3Pass")).contains(QStringLiteral("pw")));
        const Pop3Account b = LoadPop3Account(QStringLiteral("张三"));
        QCOMPARE(b.host, a.host);
        QCOMPARE(b.port, a.port);
        QCOMPARE(b.user, a.user);
        QCOMPARE(b.password, a.password);
        // No server: an empty account; a damaged password: the cipher's error.
        QVERIFY(LoadPop3Account(QStringLiteral("nobody")).host.isEmpty());
        init.write(QStringLiteral("POP3Pass"), QStringLiteral("ZZ"));
        QVERIFY_THROWS_EXCEPTION(CipherError, LoadPop3Account(QStringLiteral("张三")));
    }
    void endlessLine_data()
    {
        QTest::addColumn<int>("goodLines");
        QTest::newRow("greeting") << 0;
        QTest::newRow("answer to USER") << 1;
        QTest::newRow("answer to PASS") << 2;
        QTest::newRow("answer to STAT") << 3;
    }
    // A line without an end is cut at 1 MiB: the count fails ("失败" on the
    // label) long before the time-out, and the messenger holds no more of it.
    void endlessLine()
    {
        QFETCH(int, goodLines);
        EndlessLineServer server(goodLines);
        QVERIFY(server.port != 0);
        QString error;
        QCOMPARE(Pop3MessageCount({QStringLiteral("127.0.0.1"), server.port, QStringLiteral("u"), QStringLiteral("p")},
                                  WaitLimitMs, &error),
                 -1);
        QCOMPARE(error, QStringLiteral("a line longer than 1048576 bytes"));
        server.finish();
        QVERIFY2(server.sent < EndlessLineServer::Cap, qPrintable(QString::number(server.sent)));
    }

    void countsAndFailures()
    {
        QString error;
        const int empty = Pop3MessageCount(account(QStringLiteral("bob"), QStringLiteral("pw")), WaitLimitMs, &error);
        QVERIFY2(empty == 0, qPrintable(error + server->log()));
        server->deliver(QStringLiteral("bob"), 3);
        QCOMPARE(Pop3MessageCount(account(QStringLiteral("bob"), QStringLiteral("pw")), WaitLimitMs, &error), 3);
        QVERIFY(error.isEmpty());
        // Nothing listening, a line break smuggled into a command, a refused password, an unknown user
        // (refused logins last: the server slows a client down after each).
        Pop3Account closed = account(QStringLiteral("bob"), QStringLiteral("pw"));
        closed.port = FreeLoopbackPort();
        QCOMPARE(Pop3MessageCount(closed, WaitLimitMs, &error), -1);
        QVERIFY(!error.isEmpty());
        QCOMPARE(Pop3MessageCount(account(QStringLiteral("bob"), QStringLiteral("pw\r\nDELE 1")), WaitLimitMs, &error),
                 -1);
        QCOMPARE(error, QStringLiteral("line break in a command"));
        QCOMPARE(Pop3MessageCount(account(QStringLiteral("bob"), QStringLiteral("wrong")), WaitLimitMs, &error), -1);
        QVERIFY(error.startsWith(QStringLiteral("-ERR")));
        QCOMPARE(Pop3MessageCount(account(QStringLiteral("nobody-here"), QStringLiteral("pw")), WaitLimitMs, &error),
                 -1);
    }
};

QTEST_GUILESS_MAIN(TestPop3Counter)
#include "tst_pop3counter.moc"
