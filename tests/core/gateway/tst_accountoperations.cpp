// The account operations against the gateway peer: every command's request,
// its answers in success, failure and silence, the recharge over a kept
// connection, and HTTP mode.
#include "gateway/accountoperations.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gateway/httpgateway.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "messagebox.h"
#include "programfolder.h"
#include "testdefaults.h"

#include <QTest>
#include <functional>

using Fault = GatewayPeer::Fault;

namespace {
const QString ChargeInDoubt = QStringLiteral("没有收到网关的完整应答，充值可能已经成功。请先查询余额，再决定是否重新充值");
const QString NewPasswordTaken =
    QStringLiteral("没有收到网关的完整应答，但网关已经接受新密码：密码已更改，程序已改用新密码");
const QString NewPasswordRefused =
    QStringLiteral("没有收到网关的完整应答；网关不接受新密码，密码未更改，请继续使用原密码");
const QString PasswordInDoubt = QStringLiteral("没有收到网关的完整应答，新密码可能已经生效。");
// 3 MiB of blanks before the answer's "<EOF>": far more than any reply may hold.
constexpr int Padding = 3 << 20;
} // namespace
using Operation = std::function<GatewayOutcome()>;
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(GatewayOutcome)
Q_DECLARE_METATYPE(Fault)

class TestAccountOperations : public QObject {
    Q_OBJECT

    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;

    void useHttp()
    {
        HttpMode = true;
        HttpGateway::InitPass(QString(), QString());
        HttpGateway::Init("1", QString(), "0");
    }

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder = FolderOnPeer(peer);
        QVERIFY(folder);
        peer.addRechargeCard("ABC12345678901234", "cardpw", 500);
        RechargeFromCustomerForm = false;
    }
    void cleanup()
    {
        GatewayClose();
        HttpGateway::UnInit();
        HttpMode = false;
        folder.reset();
    }

    void replies_data();
    void replies();
    void unsafeFieldsAreNotSent();
    void rechargeOnKeptConnection();
    void httpMode_data();
    void httpMode();
    void passwordAnswerNotKnown_data();
    void passwordAnswerNotKnown();
    void passwordFollowsAnEarlierChange();
};

// Each operation against the peer: the request fields it sends, and the
// reply and message for a success, a refusal, the bare error, silence and an
// answer cut short (both of which the gateway carried out).
void TestAccountOperations::replies_data()
{
    QTest::addColumn<Operation>("run");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<GatewayOutcome>("reply");
    QTest::addColumn<QString>("message");

    const Operation charge = [] { return RechargeAccount("ABC12345678901234", "cardpw"); };
    const Operation badCard = [] { return RechargeAccount("ABC12345678901234", "wrong"); };
    const Operation regTrans = [] { return SetForwarding(true, {"13800000001", "13900000002"}); };
    const Operation cancelTrans = [] { return SetForwarding(false, {"13800000001"}); };
    const Operation regReply = [] { return SetReplyService(true, "已收到，谢谢"); };
    const Operation cancelReply = [] { return SetReplyService(false, "x"); };
    const Operation setmo = [] { return SetUpstreamContent("欢迎订阅"); };
    const QStringList chargeFields{"DEMO", "ABC12345678901234", "cardpw"};
    const QStringList transFields{"DEMO", "13800000001,13900000002"};
    const QStringList replyFields{"DEMO", "已收到，谢谢"};

    QTest::newRow("CHARGE ok") << charge << "CHARGE" << chargeFields << Fault::None << GatewayOutcome::Accepted << "充值成功";
    QTest::newRow("CHARGE refused card") << badCard << "CHARGE" << QStringList{"DEMO", "ABC12345678901234", "wrong"}
                                         << Fault::None << GatewayOutcome::Refused << "充值失败";
    QTest::newRow("CHARGE bare error") << charge << "CHARGE" << chargeFields << Fault::Err << GatewayOutcome::Refused << "充值失败";
    QTest::newRow("CHARGE silent") << charge << "CHARGE" << chargeFields << Fault::Silent << GatewayOutcome::Unknown
                                   << ChargeInDoubt;
    QTest::newRow("CHARGE answer cut") << charge << "CHARGE" << chargeFields << Fault::Cut << GatewayOutcome::Unknown
                                       << ChargeInDoubt;
    QTest::newRow("REGTRANS ok") << regTrans << "REGTRANS" << transFields << Fault::None << GatewayOutcome::Accepted << "申请转发成功!";
    QTest::newRow("REGTRANS err") << regTrans << "REGTRANS" << transFields << Fault::WordErr << GatewayOutcome::Refused << "申请转发失败!";
    QTest::newRow("REGTRANS silent") << regTrans << "REGTRANS" << transFields << Fault::Silent << GatewayOutcome::Unknown << "连接超时";
    QTest::newRow("CANCELTRANS ok") << cancelTrans << "CANCELTRANS" << QStringList{"DEMO"} << Fault::None << GatewayOutcome::Accepted << "取消转发成功!";
    QTest::newRow("CANCELTRANS err") << cancelTrans << "CANCELTRANS" << QStringList{"DEMO"} << Fault::WordErr << GatewayOutcome::Refused << "取消转发失败!";
    QTest::newRow("REGREPLY ok") << regReply << "REGREPLY" << replyFields << Fault::None << GatewayOutcome::Accepted << "申请回复成功!";
    QTest::newRow("REGREPLY err") << regReply << "REGREPLY" << replyFields << Fault::Err << GatewayOutcome::Refused << "申请回复失败!";
    QTest::newRow("CANCELREPLY ok") << cancelReply << "CANCELREPLY" << QStringList{"DEMO"} << Fault::None << GatewayOutcome::Accepted << "取消回复成功!";
    QTest::newRow("CANCELREPLY err") << cancelReply << "CANCELREPLY" << QStringList{"DEMO"} << Fault::WordErr << GatewayOutcome::Refused << "取消回复失败!";
    QTest::newRow("SETMO ok") << setmo << "SETMO" << QStringList{"DEMO", "欢迎订阅"} << Fault::None << GatewayOutcome::Accepted << "设置MO下发内容成功!";
    QTest::newRow("SETMO err") << setmo << "SETMO" << QStringList{"DEMO", "欢迎订阅"} << Fault::WordErr << GatewayOutcome::Refused << "设置MO下发内容失败!";
}

void TestAccountOperations::replies()
{
    QFETCH(Operation, run);
    QFETCH(QString, word);
    QFETCH(QStringList, fields);
    QFETCH(Fault, fault);
    QFETCH(GatewayOutcome, reply);
    QFETCH(QString, message);
    if (fault != Fault::None)
        peer.setFault(word, fault);
    if (fault == Fault::Silent)
        ReplyTimeout = 1; // the silence is waited out

    QCOMPARE(run(), reply);
    // Silence shows the transport's box first, then the operation's own.
    QCOMPARE(folder->takeMessages().value(fault == Fault::Silent && word == "CHARGE" ? 1 : 0), message);
    QCOMPARE(peer.words(), (QStringList{"LOGIN", word}));
    QCOMPARE(peer.transcript().at(1).fields, fields);
    if (word == "CHARGE")
        QCOMPARE(peer.balance(), 10000 + (reply == GatewayOutcome::Accepted || reply == GatewayOutcome::Unknown ? 500 : 0));
}

// Text that would change the command's fields never reaches the gateway.
void TestAccountOperations::unsafeFieldsAreNotSent()
{
    for (bool http : {false, true}) {
        if (http)
            useHttp();
        QCOMPARE(RechargeAccount("ABC12345678901234", "pw#args#x"), GatewayOutcome::NotSent);
        QCOMPARE(SetReplyService(true, "hello<EOF>"), GatewayOutcome::NotSent);
        QCOMPARE(ChangeAccountPassword("demo", "a#args#b"), GatewayOutcome::NotSent);
        QCOMPARE(folder->takeMessages().size(), 3);
        QVERIFY2(peer.transcript().isEmpty(), qPrintable(peer.words().join(',')));
        QCOMPARE(AccountPassword, QString("demo"));
    }
}

// A customer form's recharge goes over its open connection: no second login,
// and the connection stays open.
void TestAccountOperations::rechargeOnKeptConnection()
{
    QString reply;
    GatewayRequest(QString(), false, true, false, true, 0, nullptr, reply);
    QVERIFY(GatewayKept());
    RechargeFromCustomerForm = true;
    QCOMPARE(RechargeAccount("ABC12345678901234", "cardpw"), GatewayOutcome::Accepted);
    QCOMPARE(peer.words(), (QStringList{"LOGIN", "CHARGE"}));
    QVERIFY(peer.transcript().last().loggedIn);
    QVERIFY(GatewayKept());
}

// HTTP mode: the library calls, their messages (recharge and password without
// "!"), and no SETMO at all.
void TestAccountOperations::httpMode_data()
{
    QTest::addColumn<Operation>("run");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("message");

    const Operation charge = [] { return RechargeAccount("ABC12345678901234", "cardpw"); };
    const Operation password = [] { return ChangeAccountPassword("demo", "new"); };
    const Operation regTrans = [] { return SetForwarding(true, {"13800000001"}); };
    const Operation cancelReply = [] { return SetReplyService(false, QString()); };
    QTest::newRow("ChargUp true") << charge << "CHARGE" << false << "充值成功";
    QTest::newRow("ChargUp false") << charge << "CHARGE" << true << "充值失败";
    QTest::newRow("UDPPwd true") << password << "UDPPWD" << false << "更改软件序列号密码成功";
    QTest::newRow("UDPPwd false") << password << "UDPPWD" << true << "更改软件序列号密码失败";
    QTest::newRow("RegTrans true") << regTrans << "REGTRANS" << false << "申请转发成功!";
    QTest::newRow("CancleReply false") << cancelReply << "CANCELREPLY" << true << "取消回复失败!";
}

void TestAccountOperations::httpMode()
{
    QFETCH(Operation, run);
    QFETCH(QString, word);
    QFETCH(bool, refuse);
    QFETCH(QString, message);
    useHttp();
    if (refuse)
        peer.setFault(word, Fault::WordErr);
    QCOMPARE(run(), refuse ? GatewayOutcome::Refused : GatewayOutcome::Accepted);
    QCOMPARE(folder->takeMessages(), QStringList{message});
    QVERIFY(peer.transcript().last().http);
    QCOMPARE(peer.transcript().last().word, word);
    QCOMPARE(AccountPassword, QString(word == "UDPPWD" && !refuse ? "new" : "demo"));

    peer.clearTranscript();
    QCOMPARE(SetUpstreamContent("x"), GatewayOutcome::NotSent);
    QVERIFY(peer.transcript().isEmpty());
}

// A password change whose answer is lost, cut or over-long, in both modes: the
// program asks the gateway (a balance query that logs in with the new
// password) and follows what it finds; while that cannot be told, it keeps
// the old password and says which one to try.
void TestAccountOperations::passwordAnswerNotKnown_data()
{
    QTest::addColumn<bool>("http");
    QTest::addColumn<QString>("faultWord");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("size");          // of the padding
    QTest::addColumn<bool>("checkAnswered"); // the balance query that checks the new password
    QTest::addColumn<GatewayOutcome>("reply");
    QTest::addColumn<QString>("message");    // how the last box begins
    QTest::addColumn<QString>("gatewayPassword");

    for (bool http : {false, true}) {
        const QString mode = http ? " over http" : "";
        auto row = [&](const QString &name) -> QTestData & { return QTest::newRow(qPrintable(name + mode)) << http; };
        row("answer over-long") << "UDPPWD" << Fault::Padded << Padding << true << GatewayOutcome::Accepted
                                << NewPasswordTaken << "new";
        row("answer cut") << "UDPPWD" << Fault::Cut << 0 << true << GatewayOutcome::Accepted << NewPasswordTaken
                          << "new";
        row("answer late") << "UDPPWD" << Fault::Silent << 0 << true << GatewayOutcome::Accepted << NewPasswordTaken
                           << "new";
        row("request lost") << "UDPPWD" << Fault::Lost << 0 << true << GatewayOutcome::Unknown << NewPasswordRefused
                            << "demo";
        row("check unanswered") << "UDPPWD" << Fault::Cut << 0 << false << GatewayOutcome::Unknown << PasswordInDoubt
                                << "new";
    }
    QTest::newRow("connection closed") << false << "UDPPWD" << Fault::Close << 0 << true << GatewayOutcome::Accepted
                                       << NewPasswordTaken << "new";
    QTest::newRow("login refused") << false << "LOGIN" << Fault::WordErr << 0 << true << GatewayOutcome::LoginRefused
                                   << "登陆失败" << "demo";
}

void TestAccountOperations::passwordAnswerNotKnown()
{
    QFETCH(bool, http);
    QFETCH(QString, faultWord);
    QFETCH(Fault, fault);
    QFETCH(int, size);
    QFETCH(bool, checkAnswered);
    QFETCH(GatewayOutcome, reply);
    QFETCH(QString, message);
    QFETCH(QString, gatewayPassword);
    if (http)
        useHttp();
    QVERIFY(ExecSqlStatement("insert into Account (RegSerial, passwd) values ('DEMO', 'demo')"));
    peer.setFault(faultWord, fault, size);
    if (!checkAnswered)
        peer.setFault("GETBAL", Fault::Cut);
    if (fault == Fault::Silent || fault == Fault::Lost)
        ReplyTimeout = 1; // the silence is waited out

    QCOMPARE(ChangeAccountPassword("demo", "new"), reply);
    const QStringList messages = folder->takeMessages();
    QVERIFY2(!messages.isEmpty() && messages.last().startsWith(message), qPrintable(messages.join('|')));
    QCOMPARE(peer.password(), gatewayPassword);
    const QString used = reply == GatewayOutcome::Accepted ? "new" : "demo";
    QCOMPARE(AccountPassword, used);
    QCOMPARE(QueryString("select passwd from Account"), used);
    // Whatever the program uses, the gateway takes it, unless it could not be told.
    if (checkAnswered)
        QCOMPARE(gatewayPassword, used);
}

// A change whose answer and check were both lost took effect: repeating it
// lets the program follow the gateway (its login with the old password is
// refused, the new one works), in both modes.
void TestAccountOperations::passwordFollowsAnEarlierChange()
{
    for (bool http : {false, true}) {
        peer.setAccount("DEMO", "demo", 10000);
        AccountPassword = "demo";
        if (http)
            useHttp();
        peer.setFault("UDPPWD", Fault::Cut, 0, 1);
        peer.setFault("GETBAL", Fault::Cut, 0, 1);
        QCOMPARE(ChangeAccountPassword("demo", "new"), GatewayOutcome::Unknown);
        QCOMPARE(AccountPassword, QString("demo"));
        QCOMPARE(peer.password(), QString("new"));
        folder->takeMessages();

        // The refused login is explained, not shown bare.
        QCOMPARE(ChangeAccountPassword("demo", "new"), GatewayOutcome::Accepted);
        QCOMPARE(AccountPassword, QString("new"));
        QCOMPARE(folder->takeMessages(),
                 QStringList{QStringLiteral("网关已经在使用新密码（上次更改已经生效）：程序已改用新密码")});

        // Neither the stored password nor the new one logs in: a refused login, nothing changed.
        peer.setAccount("DEMO", "other", 10000);
        QVERIFY(ChangeAccountPassword("new", "newer") != GatewayOutcome::Accepted);
        QCOMPARE(AccountPassword, QString("new"));
        QCOMPARE(peer.password(), QString("other"));
        QCOMPARE(folder->takeMessages(),
                 QStringList{http ? QStringLiteral("更改软件序列号密码失败") : QStringLiteral("登陆失败")});
    }
}

QTEST_MAIN(TestAccountOperations)
#include "tst_accountoperations.moc"
