// HTTP mode against our gateway peer, directly and through a real HTTP proxy
// (tinyproxy).
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gbk.h"
#include "gateway/httpgateway.h"
#include "localservers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Drives each HttpGateway call against a local gateway peer and checks both what the call returned
// and what the peer received. A table maps each call's name to its command word, the fields the
// peer should see and a lambda that runs the call and packs its result into an Outcome. init
// resets the peer's account, last batch, service code, coefficient, recharge card and queued
// incoming message. It also points the server settings at the peer and binds HttpGateway with mode
// "1" and no proxy, so every test starts from the same state. The failure and proxy tests change
// the peer's faults, the login password or the binding, then run the same lambdas.
const QString Serial = QStringLiteral("SN200");
// The password the peer's account holds; UDPPwd's row also expects it as the old-password field,
// whatever loginPassword is.
const QString Password = QStringLiteral("密码pw");
// The password the calls log in with; a test may change it.
QString loginPassword;

// What a call gave back: its result, the status of the two send calls (-1 =
// not touched) and its text (the balance as text for GetBalance).
struct Outcome {
    bool ok = false;
    int status = -1;
    QString text;
};

// One table entry per HttpGateway call; commands() compares word and fields with the request the
// peer logged after the login.
struct Call {
    QString word;
    QStringList fields; // as the gateway should receive them
    // Reads loginPassword when it runs, not when the table is built, so failures() can switch it
    // to a wrong password first.
    std::function<Outcome()> run;
};

const QString Numbers = QStringLiteral("13800000001,13800000002");
const QString Text = QStringLiteral("明天九点开会[公司]");
// Six schedule fields; notSent() passes only the last five (mid(1)) to show that SendTask refuses
// a short schedule without sending.
const QStringList Schedule{"1", "3", "0", "0830", "20250301000000", "20250331000000"};
const QString Items = QStringLiteral("13800000001|||张三你好|||13800000002|||李四你好");

// Built once; QMap keeps its keys sorted, so the data rows come out in alphabetical order of call
// name.
const QMap<QString, Call> &Calls()
{
    static const QMap<QString, Call> calls{
        {"GetBalance", {"GETBAL", {Serial}, [] {
             Outcome o;
             // Starts at -1 and is turned into text only on success, so a failed call leaves text
             // empty, as the failure rows expect.
             int balance = -1;
             o.ok = HttpGateway::GetBalance(Serial, loginPassword, &balance);
             o.text = o.ok ? QString::number(balance) : QString();
             return o;
         }}},
        {"GetRet", {"GETRET", {Serial}, [] {
             Outcome o;
             o.ok = HttpGateway::GetRet(Serial, loginPassword, &o.text);
             return o;
         }}},
        {"SendSMS2", {"SENDSMS", {Serial, Numbers, Text}, [] {
             Outcome o;
             o.ok = HttpGateway::SendSMS2(Serial, loginPassword, Numbers, Text, "2", "0301083000123", &o.status);
             return o;
         }}},
        {"SendScheSMS2", {"SENDSCHESMS", {Serial, Numbers, Text, "20250301083000"}, [] {
             Outcome o;
             // The time is passed with its "#args#" prefix, while the peer should see the bare
             // time as the last field.
             o.ok = HttpGateway::SendScheSMS2(Serial, loginPassword, Numbers, Text, "#args#20250301083000", "2",
                                              "0301083000123", &o.status);
             return o;
         }}},
        {"SendTask", {"SENDTASK", QStringList{Serial, Numbers, Text} + Schedule + QStringList{"6"}, [] {
             Outcome o;
             o.ok = HttpGateway::SendTask(Serial, loginPassword, Numbers, Text, Schedule, "6", QString());
             return o;
         }}},
        {"SendGXSMS", {"SENDGXSMS", {Serial, "2", Items, QString()}, [] {
             Outcome o;
             o.ok = HttpGateway::SendGXSMS(Serial, loginPassword, 2, Items, QString());
             return o;
         }}},
        {"SendGXSMS timed", {"SENDGXSMS", {Serial, "2", Items, "20250301083000"}, [] {
             Outcome o;
             o.ok = HttpGateway::SendGXSMS(Serial, loginPassword, 2, Items, "#args#20250301083000");
             return o;
         }}},
        {"ReceiveSMS_", {"RECSMS", {Serial}, [] {
             Outcome o;
             o.ok = HttpGateway::ReceiveSMS_(Serial, loginPassword, &o.text);
             return o;
         }}},
        {"GetCode", {"GETCODE", {Serial, "3.2.1"}, [] {
             Outcome o;
             o.ok = HttpGateway::GetCode(Serial, loginPassword, &o.text, "3.2.1");
             return o;
         }}},
        {"GetParas", {"GETGD", {Serial}, [] {
             Outcome o;
             o.ok = HttpGateway::GetParas(Serial, loginPassword, &o.text);
             return o;
         }}},
        {"SetParas", {"SETGD", {Serial, "2"}, [] {
             Outcome o;
             o.ok = HttpGateway::SetParas(Serial, loginPassword, QString(), "2", &o.text);
             return o;
         }}},
        {"ChargUp", {"CHARGE", {Serial, "C0001", "card密码"}, [] {
             Outcome o;
             o.ok = HttpGateway::ChargUp(Serial, loginPassword, "C0001", "card密码");
             return o;
         }}},
        {"UDPPwd", {"UDPPWD", {Serial, Password, "新密码9"}, [] {
             Outcome o;
             o.ok = HttpGateway::UDPPwd(Serial, loginPassword, "新密码9");
             return o;
         }}},
        {"RegTrans", {"REGTRANS", {Serial, Numbers}, [] {
             Outcome o;
             o.ok = HttpGateway::RegTrans(Serial, loginPassword, Numbers);
             return o;
         }}},
        {"CancleTrans", {"CANCELTRANS", {Serial}, [] {
             Outcome o;
             o.ok = HttpGateway::CancleTrans(Serial, loginPassword);
             return o;
         }}},
        {"RegReply", {"REGREPLY", {Serial, "谢谢，已收到"}, [] {
             Outcome o;
             o.ok = HttpGateway::RegReply(Serial, loginPassword, "谢谢，已收到");
             return o;
         }}},
        {"CancleReply", {"CANCELREPLY", {Serial}, [] {
             Outcome o;
             o.ok = HttpGateway::CancleReply(Serial, loginPassword);
             return o;
         }}},
    };
    return calls;
}

// Matches the message init queues on the peer, so ReceiveSMS_ hands back the whole reply
// unchanged.
const QString IncomingReply =
    QStringLiteral("#RECSMS#SUC#args#1#args#1#args#K1|||8613800000009|||收到，谢谢|||2025-03-01 08:30:00<EOF>");

// The two calls that report a status.
bool IsSendCall(const QString &name)
{
    // Only these two calls take a status pointer; for every other call Outcome.status stays -1.
    return name.startsWith("SendSMS2") || name.startsWith("SendScheSMS2");
}

} // namespace

class TestHttpGateway : public QObject {
    Q_OBJECT

    GatewayPeer peer;

    Outcome run(const QString &name) { return Calls().value(name).run(); }

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    // Runs before every test, so faults, proxy bindings or a changed password never leak into the
    // next test.
    void init()
    {
        peer.reset();
        peer.setAccount(Serial, Password, 1000);
        peer.setLastBatch("2,0301083000123");
        peer.setSpecialServiceCode("1065712号");
        peer.setChargeCoefficient(1.5);
        peer.addRechargeCard("C0001", "card密码", 500);
        peer.queueIncoming({"8613800000009", "收到，谢谢", QDateTime(QDate(2025, 3, 1), QTime(8, 30)), "K1"});
        loginPassword = Password;
        ServerHost = "127.0.0.1";
        ServerPort = QString::number(peer.port());
        ReplyTimeout = WaitLimitSeconds;
        // Empty proxy user and host with port "0" bind HttpGateway for direct requests; mode "1"
        // is the one notSent() shows is allowed to send.
        HttpGateway::InitPass(QString(), QString());
        HttpGateway::Init("1", QString(), "0");
    }
    // Unbinds once, after the last test; unInit() unbinds mid-run and binds again itself.
    void cleanupTestCase() { HttpGateway::UnInit(); }

    void commands_data();
    void commands();
    void failures_data();
    void failures();
    void notSent_data();
    void notSent();
    void longTextIsCutAtItsBuffer();
    void timerWaitsItsTurn();
    void throughProxy();
    void proxyAuthentication_data();
    void proxyAuthentication();
    void proxyDownThenDirect();
    void unInit();
};

void TestHttpGateway::commands_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // Expected text only for calls that hand text back; value() gives an empty string for the
    // rest.
    const QMap<QString, QString> texts{
        {"GetBalance", "1000"},
        {"GetRet", "True#2,0301083000123"},
        {"ReceiveSMS_", IncomingReply},
        {"GetCode", "1065712号"},
        {"GetParas", "<DISCOUNT>1.5</DISCOUNT>"},
        {"SetParas", "1"},
    };
    for (const QString &name : Calls().keys())
        QTest::newRow(qPrintable(name)) << name << texts.value(name);
}

// Each call posts the login and its command; the gateway receives the
// command's word and fields, carries it out, and the call reports success.
void TestHttpGateway::commands()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    const Call &call = Calls().value(name);

    const Outcome outcome = call.run();
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.text, text);
    // A successful send reports status 0; the other calls never write the field.
    QCOMPARE(outcome.status, IsSendCall(name) ? 0 : -1);

    const QList<GatewayPeer::Request> requests = peer.transcript();
    // Exactly two requests: each call logs in on its own before its command.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).word, QStringLiteral("LOGIN"));
    QCOMPARE(requests.at(0).fields, (QStringList{Serial, Password}));
    QVERIFY(requests.at(0).http);
    QCOMPARE(requests.at(1).word, call.word);
    QCOMPARE(requests.at(1).fields, call.fields);
    QVERIFY(requests.at(1).loggedIn);
    // The bytes on the wire are the GBK form of the built command, e.g. "#GETBAL#args#SN200<EOF>"
    // for GetBalance.
    QCOMPARE(requests.at(1).raw, ToGbk(BuildGatewayCommand(call.word, call.fields)));

    // The text a caller reads out of GetRet and GetParas.
    if (name == "GetRet")
        QCOMPARE(outcome.text.mid(5), QStringLiteral("2,0301083000123"));
    if (name == "GetParas") {
        // 10 is the length of "<DISCOUNT>": for "<DISCOUNT>1.5</DISCOUNT>", from is 10, the next
        // '<' is at 13, and mid(10, 3) gives "1.5".
        const int from = outcome.text.indexOf("<DISCOUNT>") + 10;
        QCOMPARE(outcome.text.mid(from, outcome.text.indexOf('<', from) - from).toDouble(), 1.5);
    }
}

// Kinds of failure a row can ask for; failures() turns each into a peer fault, a wrong login
// password or a short time-out.
enum class Failure { WordErr, Err, WrongPassword, Silent, Closed, Endless };
Q_DECLARE_METATYPE(Failure)

void TestHttpGateway::failures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");

    // An error answer and a refused login are refusals (status 0), no answer is
    // status 1. GetRet is false only without an answer: an error reply leaves
    // its text without "True".
    const auto add = [](const QString &name, Failure failure, const char *label) {
        // Only an error reply counts as answered; a wrong password is a refusal too, but GetRet
        // still fails on it.
        const bool answered = failure == Failure::WordErr || failure == Failure::Err;
        const bool ok = name == "GetRet" && answered;
        // Worked example: SendSMS2 silent is not answered and not a wrong password, so status 1;
        // SendSMS2 with a bare error gives 0; GetBalance gives -1 for any failure.
        const int status = IsSendCall(name) ? (answered || failure == Failure::WrongPassword ? 0 : 1) : -1;
        // SetParas hands back "-1" as its text whenever it fails.
        const QString text = name == "SetParas" ? QStringLiteral("-1") : QString();
        QTest::addRow("%s %s", qPrintable(name), label) << name << failure << ok << status << text;
    };
    for (const QString &name : Calls().keys()) {
        add(name, Failure::WordErr, "word error");
        add(name, Failure::Err, "bare error");
        add(name, Failure::WrongPassword, "wrong password");
    }
    // Silent rows each wait out a one-second time-out, so only these six calls get one.
    for (const QString name : {"GetBalance", "GetRet", "SendSMS2", "SendScheSMS2", "ReceiveSMS_", "SetParas"})
        add(name, Failure::Silent, "silent");
    add("SendSMS2", Failure::Closed, "closed");
    // A body that never ends is cut at 1 MiB: no answer, at once.
    for (const QString name : {"GetBalance", "SendSMS2", "ReceiveSMS_"})
        add(name, Failure::Endless, "endless body");
}

void TestHttpGateway::failures()
{
    QFETCH(QString, name);
    QFETCH(Failure, failure);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(QString, text);
    const QString word = Calls().value(name).word;

    switch (failure) {
    case Failure::WordErr:
        peer.setFault(word, GatewayPeer::Fault::WordErr);
        break;
    case Failure::Err:
        peer.setFault(word, GatewayPeer::Fault::Err);
        break;
    case Failure::WrongPassword:
        loginPassword = "wrong";
        break;
    case Failure::Silent:
        peer.setFault(word, GatewayPeer::Fault::Silent);
        // One second; the check below accepts 900 ms and up, leaving room for timer slack.
        ReplyTimeout = 1;
        break;
    case Failure::Closed:
        peer.setFault(word, GatewayPeer::Fault::Close);
        break;
    case Failure::Endless:
        peer.setFault(word, GatewayPeer::Fault::Endless);
        break;
    }

    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = run(name);
    QCOMPARE(outcome.ok, ok);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.text, text);
    // A body without end is cut before the time-out; no answer ends the call
    // at its own (short) time-out, not at the usual one.
    if (failure == Failure::Endless)
        QVERIFY2(clock.elapsed() < WaitLimitMs, qPrintable(QString::number(clock.elapsed())));
    if (failure == Failure::Silent)
        QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < WaitLimitMs, qPrintable(QString::number(clock.elapsed())));
    // A refused login stops the call before its command ever reaches the peer.
    if (failure == Failure::WrongPassword)
        QCOMPARE(peer.words(), QStringList{"LOGIN"});
    // The command went once: a connection the gateway closed after it took
    // the request never carries it again.
    else
        QCOMPARE(int(peer.words().count(word)), 1);
}

void TestHttpGateway::notSent_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("schedule"); // for SendTask; empty: SendSMS2
    QTest::newRow("field holding #args#") << "1" << Password << "a#args#b" << QStringList();
    // Lower-case "<eof>" is expected to be refused as well.
    QTest::newRow("field holding <EOF>") << "1" << Password << "a<eof>b" << QStringList();
    QTest::newRow("password holding #args#") << "1" << "pw#args#x" << Text << QStringList();
    QTest::newRow("five schedule fields") << "1" << Password << Text << Schedule.mid(1);
    QTest::newRow("mode other than 1") << "2" << Password << Text << QStringList();
}

// Nothing goes out, and the calls fail as refused (status 0).
void TestHttpGateway::notSent()
{
    QFETCH(QString, mode);
    QFETCH(QString, password);
    QFETCH(QString, text);
    QFETCH(QStringList, schedule);
    // Rebinds with the row's mode; only mode "1" sends, so "2" refuses everything.
    HttpGateway::Init(mode, QString(), "0");

    if (schedule.isEmpty()) {
        int status = -1;
        // Refused before sending, so status is 0 (refused), not 1 (no answer).
        QVERIFY(!HttpGateway::SendSMS2(Serial, password, Numbers, text, "1", "m", &status));
        QCOMPARE(status, 0);
    } else {
        QVERIFY(!HttpGateway::SendTask(Serial, password, Numbers, text, schedule, "6", QString()));
    }
    QVERIFY(peer.transcript().isEmpty());
}

// A text longer than the caller's 2048-byte buffer comes back cut to 2047
// bytes, not inside a double-byte character.
void TestHttpGateway::longTextIsCutAtItsBuffer()
{
    // 32 bytes of head plus 2000 characters of two GBK bytes each; 2047 minus 32 leaves 2015
    // bytes, room for 1007 whole characters (2014 bytes), so the odd last byte stays unused.
    const QString head = QStringLiteral("#RECSMS#SUC#args#1#args#1#args#x"); // 32 bytes
    peer.setReply("RECSMS", head + QString(2000, QChar(0x6C49)) + "<EOF>");
    QString text;
    QVERIFY(HttpGateway::ReceiveSMS_(Serial, Password, &text));
    QCOMPARE(text, head + QString(1007, QChar(0x6C49)));
}

// A timer that falls due while a call waits (the auto-receive timer, say)
// waits its turn: its exchange starts after the call, never inside it.
void TestHttpGateway::timerWaitsItsTurn()
{
    // The GETBAL answer comes 400 ms late, so the 50 ms timer falls due while GetBalance still
    // waits.
    peer.setFault("GETBAL", GatewayPeer::Fault::Late, 400);
    bool nested = false;
    bool nestedRan = false;
    QTimer::singleShot(50, [&] {
        nestedRan = true;
        nested = HttpGateway::CancleTrans(Serial, Password);
    });
    int balance = 0;
    QVERIFY(HttpGateway::GetBalance(Serial, Password, &balance));
    QCOMPARE(balance, 1000);
    // Right after GetBalance returns, the timer has not run: it fired neither inside the wait nor
    // during the return.
    QVERIFY(!nestedRan);
    QTRY_VERIFY(nestedRan);
    QVERIFY(nested);
    // Both calls log in on their own, and the nested one's requests come only after GETBAL.
    QCOMPARE(peer.words(), (QStringList{"LOGIN", "GETBAL", "LOGIN", "CANCELTRANS"}));
}

void TestHttpGateway::throughProxy()
{
    HttpProxy proxy;
    QVERIFY(proxy.running);
    HttpGateway::InitPass(QString(), QString());
    HttpGateway::Init("1", "127.0.0.1", QString::number(proxy.port));
    // The getters report the binding Init recorded.
    QCOMPARE(HttpGateway::ProxyHostInUse(), QStringLiteral("127.0.0.1"));
    QCOMPARE(HttpGateway::ProxyPortInUse(), QString::number(proxy.port));
    QCOMPARE(HttpGateway::ProxyUserInUse(), QString());

    int status = -1;
    QVERIFY(HttpGateway::SendSMS2(Serial, Password, Numbers, Text, "1", "m", &status));
    QCOMPARE(peer.words(), (QStringList{"LOGIN", "SENDSMS"}));
    QCOMPARE(peer.transcript().at(1).fields, (QStringList{Serial, Numbers, Text}));
    // Polled, since the proxy's log may be written a little after the reply; the logged target
    // names the peer's port and the "/gateway" path.
    QTRY_VERIFY(proxy.log().contains(QStringLiteral("127.0.0.1:%1/gateway").arg(peer.port())));
}

void TestHttpGateway::proxyAuthentication_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("passes");
    QTest::newRow("right password") << "alice" << "s3cret" << true;
    QTest::newRow("wrong password") << "alice" << "guess" << false;
    QTest::newRow("no user") << "" << "" << false;
}

void TestHttpGateway::proxyAuthentication()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, passes);
    // The proxy accepts only alice with s3cret; each row binds HttpGateway with its own user and
    // password.
    HttpProxy proxy("alice", "s3cret");
    QVERIFY(proxy.running);
    HttpGateway::InitPass(user, password);
    HttpGateway::Init("1", "127.0.0.1", QString::number(proxy.port));
    QCOMPARE(HttpGateway::ProxyUserInUse(), user);

    int status = -1;
    QCOMPARE(HttpGateway::SendSMS2(Serial, Password, Numbers, Text, "1", "m", &status), passes);
    // A proxy that never lets the request through counts as no answer (status 1), not as a
    // refusal.
    QCOMPARE(status, passes ? 0 : 1);
    // Sent again only for the proxy's question: the gateway got it once.
    QCOMPARE(int(peer.words().count("SENDSMS")), passes ? 1 : 0);
}

// A proxy that is down fails the calls as unanswered and reaches nothing;
// bound again without a proxy host, the request goes direct.
void TestHttpGateway::proxyDownThenDirect()
{
    // A loopback port with nothing listening stands for a proxy that is down.
    const QString deadPort = QString::number(FreeLoopbackPort());
    HttpGateway::Init("1", "127.0.0.1", deadPort);
    int status = -1;
    QVERIFY(!HttpGateway::SendSMS2(Serial, Password, Numbers, Text, "1", "m", &status));
    QCOMPARE(status, 1);
    int balance = -1;
    QVERIFY(!HttpGateway::GetBalance(Serial, Password, &balance));
    QVERIFY(peer.transcript().isEmpty());

    // An empty host binds for direct requests again, and the next call reaches the peer.
    HttpGateway::Init("1", QString(), "0");
    QCOMPARE(HttpGateway::ProxyHostInUse(), QString());
    QVERIFY(HttpGateway::GetBalance(Serial, Password, &balance));
    QCOMPARE(balance, 1000);
}

void TestHttpGateway::unInit()
{
    HttpGateway::InitPass("alice", "s3cret");
    // Nothing listens on 8090; the test only checks that Init records the binding and that UnInit
    // clears it.
    HttpGateway::Init("1", "127.0.0.1", "8090");
    QVERIFY(HttpGateway::IsInitialised());
    QCOMPARE(HttpGateway::ProxyUserInUse(), QStringLiteral("alice"));

    HttpGateway::UnInit();
    QVERIFY(!HttpGateway::IsInitialised());
    QCOMPARE(HttpGateway::ProxyHostInUse(), QString());
    QCOMPARE(HttpGateway::ProxyPortInUse(), QString());
    QCOMPARE(HttpGateway::ProxyUserInUse(), QString());
    int balance = -1;
    // Unbound, a call fails without sending anything to the peer.
    QVERIFY(!HttpGateway::GetBalance(Serial, Password, &balance));
    QVERIFY(peer.transcript().isEmpty());

    // Bound again, without a proxy.
    HttpGateway::Init("1", QString(), "0");
    QVERIFY(HttpGateway::GetBalance(Serial, Password, &balance));
    QCOMPARE(balance, 1000);
}

QTEST_MAIN(TestHttpGateway)
#include "tst_httpgateway.moc"
