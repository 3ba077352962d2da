// The account operations against the gateway peer: every command's request,
// its answers in success, failure and silence, the recharge over a kept
// connection, and HTTP mode.
#include "gateway/accountoperations.h"
#include "data/appglobals.h"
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
using Operation = std::function<AccountReply()>;
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(AccountReply)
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
};

// Each operation against the peer: the request fields it sends, and the
// reply and message for a success, a refusal, the bare error and silence.
void TestAccountOperations::replies_data()
{
    QTest::addColumn<Operation>("run");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<AccountReply>("reply");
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

    QTest::newRow("CHARGE ok") << charge << "CHARGE" << chargeFields << Fault::None << AccountReply::Accepted << "充值成功";
    QTest::newRow("CHARGE refused card") << badCard << "CHARGE" << QStringList{"DEMO", "ABC12345678901234", "wrong"}
                                         << Fault::None << AccountReply::Refused << "充值失败";
    QTest::newRow("CHARGE bare error") << charge << "CHARGE" << chargeFields << Fault::Err << AccountReply::Refused << "充值失败";
    QTest::newRow("CHARGE silent") << charge << "CHARGE" << chargeFields << Fault::Silent << AccountReply::NoAnswer
                                   << "没有收到网关的应答，充值结果未知，请稍后查询余额";
    QTest::newRow("REGTRANS ok") << regTrans << "REGTRANS" << transFields << Fault::None << AccountReply::Accepted << "申请转发成功!";
    QTest::newRow("REGTRANS err") << regTrans << "REGTRANS" << transFields << Fault::WordErr << AccountReply::Refused << "申请转发失败!";
    QTest::newRow("REGTRANS silent") << regTrans << "REGTRANS" << transFields << Fault::Silent << AccountReply::NoAnswer << "连接超时";
    QTest::newRow("CANCELTRANS ok") << cancelTrans << "CANCELTRANS" << QStringList{"DEMO"} << Fault::None << AccountReply::Accepted << "取消转发成功!";
    QTest::newRow("CANCELTRANS err") << cancelTrans << "CANCELTRANS" << QStringList{"DEMO"} << Fault::WordErr << AccountReply::Refused << "取消转发失败!";
    QTest::newRow("REGREPLY ok") << regReply << "REGREPLY" << replyFields << Fault::None << AccountReply::Accepted << "申请回复成功!";
    QTest::newRow("REGREPLY err") << regReply << "REGREPLY" << replyFields << Fault::Err << AccountReply::Refused << "申请回复失败!";
    QTest::newRow("CANCELREPLY ok") << cancelReply << "CANCELREPLY" << QStringList{"DEMO"} << Fault::None << AccountReply::Accepted << "取消回复成功!";
    QTest::newRow("CANCELREPLY err") << cancelReply << "CANCELREPLY" << QStringList{"DEMO"} << Fault::WordErr << AccountReply::Refused << "取消回复失败!";
    QTest::newRow("SETMO ok") << setmo << "SETMO" << QStringList{"DEMO", "欢迎订阅"} << Fault::None << AccountReply::Accepted << "设置MO下发内容成功!";
    QTest::newRow("SETMO err") << setmo << "SETMO" << QStringList{"DEMO", "欢迎订阅"} << Fault::WordErr << AccountReply::Refused << "设置MO下发内容失败!";
}

void TestAccountOperations::replies()
{
    QFETCH(Operation, run);
    QFETCH(QString, word);
    QFETCH(QStringList, fields);
    QFETCH(Fault, fault);
    QFETCH(AccountReply, reply);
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
        QCOMPARE(peer.balance(), 10000 + (reply == AccountReply::Accepted || fault == Fault::Silent ? 500 : 0));
}

// Text that would change the command's fields never reaches the gateway.
void TestAccountOperations::unsafeFieldsAreNotSent()
{
    for (bool http : {false, true}) {
        if (http)
            useHttp();
        QCOMPARE(RechargeAccount("ABC12345678901234", "pw#args#x"), AccountReply::NotSent);
        QCOMPARE(SetReplyService(true, "hello<EOF>"), AccountReply::NotSent);
        QCOMPARE(ChangeAccountPassword("demo", "a#args#b"), AccountReply::NotSent);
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
    QCOMPARE(RechargeAccount("ABC12345678901234", "cardpw"), AccountReply::Accepted);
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
    QCOMPARE(run(), refuse ? AccountReply::Refused : AccountReply::Accepted);
    QCOMPARE(folder->takeMessages(), QStringList{message});
    QVERIFY(peer.transcript().last().http);
    QCOMPARE(peer.transcript().last().word, word);
    QCOMPARE(AccountPassword, QString(word == "UDPPWD" && !refuse ? "new" : "demo"));

    peer.clearTranscript();
    QCOMPARE(SetUpstreamContent("x"), AccountReply::NotSent);
    QVERIFY(peer.transcript().isEmpty());
}

QTEST_MAIN(TestAccountOperations)
#include "tst_accountoperations.moc"
