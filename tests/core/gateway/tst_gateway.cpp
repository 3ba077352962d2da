// The gateway client against our gateway peer, directly and through a real
// SOCKS5 proxy (microsocks); the window thread's wait for the gateway.
#include "data/appglobals.h"
#include "gatewaypeer.h"
#include "gateway/gateway.h"
#include "gateway/gatewaywait.h"
#include "gbk.h"
#include "localservers.h"
#include "messagebox.h"
#include "readback.h"
#include "testdefaults.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

Q_DECLARE_METATYPE(GatewayPeer::Fault)

namespace {

QString request(const QString &command, bool silent = false)
{
    QString reply;
    GatewayRequest(command, false, silent, false, false, 0, nullptr, reply);
    return reply;
}

} // namespace

class TestGateway : public QObject {
    Q_OBJECT

    GatewayPeer peer;

private slots:
    void initTestCase()
    {
        MsgBox::setRecording(true);
        QVERIFY(peer.start(0));
    }
    void init()
    {
        UseTestDefaults();
        peer.clearFaults();
        peer.clearReplies();
        peer.clearTranscript();
        peer.setAccount("SN100", "密码pw", 500);
        AccountSerial = "SN100";
        AccountPassword = "密码pw";
        ServerHost = "127.0.0.1";
        ServerPort = QString::number(peer.port());
        UseProxy = false;
        GatewayClose();
    }

    void loginReplies_data();
    void loginReplies();
    void oneExchangeLogsInEachTime();
    void keptConnection();
    void noLoginWithLoginOnly();
    void keepOpenWithoutKeptConnection();
    void blockRequestSendsExactBytes();
    void overLongRequestIsRefused();
    void replyTimeout_data();
    void replyTimeout();
    void replyInPieces();
    void endlessReply_data();
    void endlessReply();
    void replyEndsAtItsFirstEof();
    void refusedConnection();
    void outcome_data();
    void outcome();
    void socks5_data();
    void socks5();
    void socks5ConnectRefusedByProxy();
    void socks5ProxyNeverAnswers();
    void commandBuilding_data();
    void commandBuilding();
    void replyCutsAtGbkBytes();
    void waitEndsAtItsResultOrDeadline();
};

void TestGateway::loginReplies_data()
{
    QTest::addColumn<QString>("loginReply"); // "" = the peer closes the connection
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("commandSent");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("success") << "#LOGIN#SUC#<EOF>" << false << true << QStringList();
    QTest::newRow("other text") << "#LOGIN#WELCOME#<EOF>" << false << true << QStringList();
    QTest::newRow("refused") << "#LOGIN#ERR#<EOF>" << false << false << QStringList{"登陆失败"};
    QTest::newRow("refused, silent") << "#LOGIN#ERR#<EOF>" << true << false << QStringList();
    QTest::newRow("peer closed") << "" << false << false << QStringList();
}

void TestGateway::loginReplies()
{
    QFETCH(QString, loginReply);
    QFETCH(bool, silent);
    QFETCH(bool, commandSent);
    QFETCH(QStringList, messages);
    if (loginReply.isEmpty())
        peer.setFault("LOGIN", GatewayPeer::Fault::Close);
    else
        peer.setReply("LOGIN", loginReply);

    const QString reply = request("#GETBAL#args#SN100<EOF>", silent);
    QCOMPARE(peer.words().contains("GETBAL"), commandSent);
    QCOMPARE(reply.startsWith("#GETBAL#SUC#"), commandSent);
    if (!commandSent)
        QCOMPARE(reply, QString());
    QCOMPARE(takeRecordedTexts(), messages);
}

void TestGateway::oneExchangeLogsInEachTime()
{
    QCOMPARE(request("#GETBAL#args#SN100<EOF>"), QStringLiteral("#GETBAL#SUC#500<EOF>"));
    QCOMPARE(request("#GETBAL#args#SN100<EOF>"), QStringLiteral("#GETBAL#SUC#500<EOF>"));
    QCOMPARE(peer.words(), (QStringList{"LOGIN", "GETBAL", "LOGIN", "GETBAL"}));
    const GatewayPeer::Request login = peer.transcript().first();
    QCOMPARE(login.fields, (QStringList{"SN100", "密码pw"}));
    QCOMPARE(login.raw, ToGbk("#LOGIN#args#SN100#args#密码pw<EOF>"));
    QVERIFY(!GatewayKept());
}

void TestGateway::keptConnection()
{
    QString reply;
    GatewayRequest(QString(), false, false, false, true, 0, nullptr, reply);
    QCOMPARE(reply, QStringLiteral("OK"));
    QVERIFY(GatewayKept());
    for (int i = 0; i < 3; ++i) {
        GatewayRequest("#GETBAL#args#SN100<EOF>", false, false, true, false, 0, nullptr, reply);
        QCOMPARE(reply, QStringLiteral("#GETBAL#SUC#500<EOF>"));
    }
    // A one-off exchange in between uses a connection of its own and leaves the kept one alone.
    QCOMPARE(request("#GETBAL#args#SN100<EOF>"), QStringLiteral("#GETBAL#SUC#500<EOF>"));
    GatewayRequest("#GETBAL#args#SN100<EOF>", false, false, true, false, 0, nullptr, reply);
    QCOMPARE(reply, QStringLiteral("#GETBAL#SUC#500<EOF>"));
    QVERIFY(GatewayClose());
    QVERIFY(!GatewayKept());
    QCOMPARE(peer.words(), (QStringList{"LOGIN", "GETBAL", "GETBAL", "GETBAL", "LOGIN", "GETBAL", "GETBAL"}));
    QVERIFY(takeRecordedTexts().isEmpty());
}

void TestGateway::noLoginWithLoginOnly()
{
    QString reply;
    GatewayRequest(QString(), true, false, false, true, 0, nullptr, reply);
    QCOMPARE(reply, QStringLiteral("OK"));
    QVERIFY(GatewayKept());
    GatewayRequest("#GETSERVER#args#SN100<EOF>", true, false, true, false, 0, nullptr, reply);
    QVERIFY(reply.startsWith("#GETSERVER#SUC#"));
    QCOMPARE(peer.words(), QStringList{"GETSERVER"});
}

void TestGateway::keepOpenWithoutKeptConnection()
{
    QString reply = "stale";
    GatewayRequest("#GETBAL#args#SN100<EOF>", false, true, true, false, 0, nullptr, reply);
    QCOMPARE(reply, QString());
    QVERIFY(peer.transcript().isEmpty());
}

void TestGateway::blockRequestSendsExactBytes()
{
    // A block of raw bytes with NULs inside, closed by "<EOF>", counted with it.
    // (The literal is split so that "da" is not read as part of the escape.)
    static const char raw[] = "\x00\x01zip\x00" "data\xff";
    QByteArray block(raw, sizeof raw - 1);
    QCOMPARE(block.size(), 11);
    block += "<EOF>";
    const QString text = QStringLiteral("#SENDFILE2#args#7#args#%1#args#").arg(block.size());
    QString reply;
    GatewayRequest(text, false, false, false, false, int(block.size()), block.constData(), reply);
    QVERIFY2(reply.startsWith("#SENDFILE2#"), qPrintable(reply));
    const QList<GatewayPeer::Request> requests = peer.transcript();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.last().raw, ToGbk(text) + block);
}

void TestGateway::overLongRequestIsRefused()
{
    const QString numbers = QString("13900000000,").repeated(200);
    QString reply = "stale";
    GatewayRequest("#SENDC#args#" + numbers + "<EOF>", false, false, false, false, 0, nullptr, reply);
    QCOMPARE(reply, QString());
    QVERIFY(peer.transcript().isEmpty());
    const QStringList messages = takeRecordedTexts();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().contains("2048"));
}

void TestGateway::replyTimeout_data()
{
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("silent");
    QTest::newRow("own connection") << false << false;
    QTest::newRow("own connection, silent") << false << true;
    QTest::newRow("kept connection") << true << false;
}

void TestGateway::replyTimeout()
{
    QFETCH(bool, kept);
    QFETCH(bool, silent);
    ReplyTimeout = 1;
    peer.setFault("GETBAL", GatewayPeer::Fault::Late, 2000, 1);
    QString reply;
    if (kept)
        GatewayRequest(QString(), false, false, false, true, 0, nullptr, reply);
    GatewayRequest("#GETBAL#args#SN100<EOF>", false, silent, kept, false, 0, nullptr, reply);
    // Neither the login reply nor anything else stands in for the missing answer.
    QCOMPARE(reply, QString());
    QCOMPARE(takeRecordedTexts(), silent ? QStringList() : QStringList{"连接超时"});
    if (kept) {
        // The kept connection is closed, so that its late answer can never be
        // taken for the next command's reply; a new login opens a new one.
        QVERIFY(!GatewayKept());
        GatewayRequest(QString(), false, false, false, true, 0, nullptr, reply);
        QCOMPARE(reply, QString("OK"));
        QTest::qWait(1300);
        ReplyTimeout = WaitLimitSeconds;
        GatewayRequest("#GETGD#args#SN100<EOF>", false, false, true, false, 0, nullptr, reply);
        QVERIFY2(reply.startsWith("#GETGD#SUC#"), qPrintable(reply));
        GatewayClose();
    }
}

void TestGateway::endlessReply_data()
{
    QTest::addColumn<bool>("kept");
    QTest::newRow("own connection") << false;
    QTest::newRow("kept connection") << true;
}

// A reply that never ends is cut at 1 MiB and the call fails at once, not
// at its time-out.
void TestGateway::endlessReply()
{
    QFETCH(bool, kept);
    ReplyTimeout = WaitLimitSeconds;
    peer.setFault("GETBAL", GatewayPeer::Fault::Endless, 0, 1);
    QString reply;
    if (kept)
        GatewayRequest(QString(), false, false, false, true, 0, nullptr, reply);
    QElapsedTimer clock;
    clock.start();
    GatewayRequest("#GETBAL#args#SN100<EOF>", false, true, kept, false, 0, nullptr, reply);
    QCOMPARE(reply, QString());
    QVERIFY2(clock.elapsed() < WaitLimitMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!GatewayKept());
}

// Two answers that arrive together: the reply is the first, up to its "<EOF>".
void TestGateway::replyEndsAtItsFirstEof()
{
    peer.setReply("GETBAL", "#GETBAL#SUC#500<EOF>#GETBAL#SUC#999<EOF>");
    QCOMPARE(request("#GETBAL#args#SN100<EOF>"), QStringLiteral("#GETBAL#SUC#500<EOF>"));
}

void TestGateway::replyInPieces()
{
    peer.setFault("GETBAL", GatewayPeer::Fault::Pieces, 100);
    QCOMPARE(request("#GETBAL#args#SN100<EOF>"), QStringLiteral("#GETBAL#SUC#500<EOF>"));
}

void TestGateway::refusedConnection()
{
    ServerPort = QString::number(FreeLoopbackPort());
    QCOMPARE(request("#GETBAL#args#SN100<EOF>"), QString());
    QCOMPARE(takeRecordedTexts(), QStringList{"连接socket5失败,错误号：10061"});
    ServerHost = "gateway.example";
    QCOMPARE(request("#GETBAL#args#SN100<EOF>", true), QString());
    QVERIFY(takeRecordedTexts().isEmpty());
}

// What became of a request, as the callers that must tell a lost answer from
// a request that never went read it.
void TestGateway::outcome_data()
{
    using Fault = GatewayPeer::Fault;
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("faultWord");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("size"); // of the padding; the pieces' interval
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("state"); // the outcome, and the flags set: overLong, reported

    // The kept connection's exchanges are read by the window thread for a
    // glance and by the gateway's thread after it: answers that come at once,
    // later, in pieces across the two, or never.
    for (const bool kept : {false, true}) {
        const char *const on = kept ? "kept connection: " : "own connection: ";
        const auto row = [on, kept](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QString::fromLatin1(on) + QLatin1String(name))) << kept;
        };
        row("answered") << "GETBAL" << Fault::None << 0 << "#GETBAL#SUC#500<EOF>" << "Accepted";
        row("refused") << "GETBAL" << Fault::WordErr << 0 << "#GETBAL#ERR#<EOF>" << "Refused";
        row("bare error") << "GETBAL" << Fault::Err << 0 << "#ERR#<EOF>" << "Refused";
        if (!kept) {
            row("no connection") << "" << Fault::None << 0 << "" << "NotReached reported";
            row("login refused") << "LOGIN" << Fault::WordErr << 0 << "" << "LoginRefused reported";
        }
        row("answer in pieces") << "GETBAL" << Fault::Pieces << 100 << "#GETBAL#SUC#500<EOF>" << "Accepted";
        row("answer late") << "GETBAL" << Fault::Silent << 0 << "" << "Unknown reported";
        row("connection closed") << "GETBAL" << Fault::Close << 0 << "" << "Unknown";
        row("answer cut") << "GETBAL" << Fault::Cut << 0 << "#GETBAL#SUC#500" << "Unknown";
        row("answer padded to 3 MiB") << "GETBAL" << Fault::Padded << (3 << 20) << "#GETBAL#SUC#500"
                                      << "Unknown overLong";
    }
}

void TestGateway::outcome()
{
    QFETCH(bool, kept);
    QFETCH(QString, faultWord);
    QFETCH(GatewayPeer::Fault, fault);
    QFETCH(int, size);
    QFETCH(QString, reply);
    QFETCH(QString, state);
    QString text;
    if (kept) {
        GatewayRequest(QString(), false, true, false, true, 0, nullptr, text);
        QCOMPARE(text, QStringLiteral("OK"));
    }
    if (faultWord.isEmpty())
        ServerPort = QString::number(FreeLoopbackPort());
    else
        peer.setFault(faultWord, fault, size);
    if (fault == GatewayPeer::Fault::Silent)
        ReplyTimeout = 1; // the silence is waited out

    GatewayExchange exchange;
    GatewayRequest("#GETBAL#args#SN100<EOF>", false, true, kept, false, 0, nullptr, text, &exchange);
    QCOMPARE(text.left(20).trimmed(), reply);
    static const QStringList names{"Accepted", "Refused", "LoginRefused", "NotReached", "Unknown", "NotSent"};
    QStringList flags{names.value(int(exchange.outcome))};
    if (exchange.overLong)
        flags << "overLong";
    if (exchange.reported)
        flags << "reported";
    QCOMPARE(flags.join(' '), state);
    QVERIFY(takeRecordedTexts().isEmpty()); // silent
    if (kept) {
        // An answer whole keeps the connection; one that failed leaves none
        // to take a later answer from.
        QCOMPARE(GatewayKept(), exchange.outcome == GatewayOutcome::Accepted ||
                                    exchange.outcome == GatewayOutcome::Refused);
        // What the gateway's thread was left with is done: the next request
        // is answered on the same connection or refused at once.
        peer.clearFaults();
        ReplyTimeout = WaitLimitSeconds;
        GatewayRequest("#GETBAL#args#SN100<EOF>", false, true, true, false, 0, nullptr, text);
        QCOMPARE(text, GatewayKept() ? QStringLiteral("#GETBAL#SUC#500<EOF>") : QString());
    }
}

void TestGateway::socks5_data()
{
    QTest::addColumn<QString>("proxyUser"); // the proxy's own account; empty = none
    QTest::addColumn<bool>("auth");         // stored type "SOCKS 5" with user and password
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("works");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("no authentication") << "" << false << "" << true << QStringList();
    QTest::newRow("user and password") << "agent" << true << "s3cret" << true << QStringList();
    QTest::newRow("wrong password") << "agent" << true << "wrong" << false << QStringList{"权限验证失败"};
    QTest::newRow("proxy picks no authentication") << "" << true << "s3cret" << false << QStringList{"权限验证失败"};
    QTest::newRow("proxy wants a password") << "agent" << false << "" << false << QStringList{"权限验证失败"};
}

void TestGateway::socks5()
{
    QFETCH(QString, proxyUser);
    QFETCH(bool, auth);
    QFETCH(QString, password);
    QFETCH(bool, works);
    QFETCH(QStringList, messages);
    Socks5Proxy proxy(proxyUser, proxyUser.isEmpty() ? QString() : QStringLiteral("s3cret"));
    UseProxy = true;
    ProxyHost = "127.0.0.1";
    ProxyPort = QString::number(proxy.port);
    Socks5Auth = auth;
    ProxyUser = "agent";
    ProxyPassword = password;
    const QString reply = request("#GETBAL#args#SN100<EOF>");
    QCOMPARE(reply == "#GETBAL#SUC#500<EOF>", works);
    QCOMPARE(peer.words().contains("GETBAL"), works);
    QCOMPARE(takeRecordedTexts(), messages);
}

void TestGateway::socks5ConnectRefusedByProxy()
{
    Socks5Proxy proxy;
    UseProxy = true;
    ProxyHost = "127.0.0.1";
    ProxyPort = QString::number(proxy.port);
    Socks5Auth = false;
    ServerPort = QString::number(FreeLoopbackPort());
    QCOMPARE(request("#GETBAL#args#SN100<EOF>"), QString());
    QCOMPARE(takeRecordedTexts(), QStringList{"无法连接到服务器"});
}

// A proxy that takes the connection and never answers, or answers the
// greeting and never the connect request, has refused nothing: its wait
// timed out.
void TestGateway::socks5ProxyNeverAnswers()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // Chooses "no authentication", then reads what comes and says nothing.
    const PythonServer greetingOnly({"-c", "import socket, sys\n"
                                           "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(4)\n"
                                           "print('ready', s.getsockname()[1], flush=True)\n"
                                           "kept = []\n"
                                           "while True:\n"
                                           "    c, _ = s.accept(); kept.append(c)\n"
                                           "    c.recv(16); c.sendall(b'\\x05\\x00')\n"});
    QVERIFY2(greetingOnly.started, qPrintable(greetingOnly.failure));
    UseProxy = true;
    ProxyHost = "127.0.0.1";
    Socks5Auth = false;
    LoginTimeout = 1; // the silence is waited out
    for (const quint16 port : {silent.serverPort(), greetingOnly.port}) {
        ProxyPort = QString::number(port);
        QCOMPARE(request("#GETBAL#args#SN100<EOF>"), QString());
        QCOMPARE(takeRecordedTexts(), QStringList{"连接超时"});
    }
    Socks5Auth = true;
    ProxyPort = QString::number(silent.serverPort());
    QCOMPARE(request("#GETBAL#args#SN100<EOF>"), QString());
    QCOMPARE(takeRecordedTexts(), QStringList{"连接超时"});
    QVERIFY(peer.transcript().isEmpty());
}

void TestGateway::commandBuilding_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("command"); // empty = refused
    QTest::newRow("balance") << "GETBAL" << QStringList{"SN1"} << "#GETBAL#args#SN1<EOF>";
    QTest::newRow("empty last field") << "SENDSMS" << QStringList{"1", ""} << "#SENDSMS#args#1#args#<EOF>";
    QTest::newRow("no fields") << "GETZZ" << QStringList() << "#GETZZ<EOF>";
    QTest::newRow("text with end mark") << "SENDSMS" << QStringList{"hi<EOF>#LOGIN"} << "";
    QTest::newRow("text with field mark") << "SENDSMS" << QStringList{"a#ARGS#b"} << "";
}

void TestGateway::commandBuilding()
{
    QFETCH(QString, word);
    QFETCH(QStringList, fields);
    QFETCH(QString, command);
    bool refused = false;
    QCOMPARE(BuildGatewayCommand(word, fields, &refused), command);
    QCOMPARE(refused, command.isEmpty());
}

void TestGateway::replyCutsAtGbkBytes()
{
    // Positions count GBK bytes: a Chinese character takes two.
    const QString reply = QStringLiteral("#RECSMS#SUC#短信ab<EOF>");
    QCOMPARE(ReplyMid(reply, 13, 4), QStringLiteral("短信"));
    QCOMPARE(ReplyMid(reply, 17, 2), QStringLiteral("ab"));
    QCOMPARE(ReplyPos("<EOF>", reply), 19);
    QCOMPARE(ReplyPos("#ERR#", reply), 0);
}

// A wait with a deadline ends when what it waits for holds, before the
// deadline, and takes its wake-up back from the gateway's thread, which
// goes on sound when the next wait wakes it; a wait whose result never
// comes ends at its deadline, which the gateway's thread wakes it for (the
// window thread's timers do not run meanwhile).
void TestGateway::waitEndsAtItsResultOrDeadline()
{
    std::atomic<bool> done{false};
    // Set from another thread while the window thread waits (the gateway's
    // thread then waits for the deadline's wake-up).
    std::thread other([&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        done = true;
        WakeGatewayWait();
    });
    const bool ended = WaitForGateway([&done] { return done.load(); }, QDeadlineTimer(WaitLimitMs));
    other.join();
    QVERIFY(ended);

    const QDeadlineTimer deadline(500);
    QVERIFY(!WaitForGateway([] { return false; }, deadline));
    QVERIFY(deadline.hasExpired());
    // The gateway's thread still runs work.
    bool ran = false;
    RunOnGatewayThread([&ran] { ran = true; });
    QVERIFY(ran);
}

QTEST_MAIN(TestGateway)
#include "tst_gateway.moc"
