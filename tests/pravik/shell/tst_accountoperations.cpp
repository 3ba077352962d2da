// The account operations against the gateway peer: every command's request,
// its answers in success, failure and silence, the recharge and password
// dialogs, and HTTP mode.
#include "gateway/accountoperations.h"
#include "shell/accountwindows.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gateway/httpgateway.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "messagebox.h"
#include "data/packedfile.h"
#include "programfolder.h"
#include "data/settings.h"

#include <QLineEdit>
#include <QTest>
#include <functional>

using Fault = GatewayPeer::Fault;
using Operation = std::function<AccountReply()>;
// Registers the operation, reply and fault types, so they can be data columns and go through
// QFETCH.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(AccountReply)
Q_DECLARE_METATYPE(Fault)

class TestAccountOperations : public QObject {
    Q_OBJECT

    GatewayPeer peer;
    // Recreated for each test in init, so each test starts with its own account files and an empty
    // message record.
    std::unique_ptr<ProgramFolder> folder;

    // Switches the operations to HTTP; cleanup undoes this with UnInit and HttpMode = false, so
    // the next test starts on the plain connection.
    void useHttp()
    {
        HttpMode = true;
        HttpGateway::InitPass(QString(), QString());
        HttpGateway::Init("1", QString(), "0");
    }

private slots:
    // The peer is started once for all tests; init points the gateway at it again before each
    // test.
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        UseGatewayPeer(peer);
        HttpGateway::UnInit();
        // Each test gets a recharge card worth 500, which the CHARGE rows and the dialogs use.
        peer.addRechargeCard("ABC12345678901234", "cardpw", 500);
        // Small reply and login timeouts keep the silent and lost cases short;
        // RechargeFromCustomerForm is reset because rechargeOnKeptConnection sets it.
        ReplyTimeout = 1;
        LoginTimeout = 2;
        RechargeFromCustomerForm = false;
        MsgBox::clearRecorded();
    }
    void cleanup()
    {
        // Closes any connection that a test left kept open, such as the one in
        // rechargeOnKeptConnection.
        GatewayClose();
        HttpGateway::UnInit();
        HttpMode = false;
        folder.reset();
    }

    void replies_data();
    void replies();
    void unsafeFieldsAreNotSent();
    void rechargeDialog_data();
    void rechargeDialog();
    void rechargeOnKeptConnection();
    void passwordChange_data();
    void passwordChange();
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

    // Each operation is a lambda, so the test body runs it only after the row's fault is set on
    // the peer.
    const Operation charge = [] { return RechargeAccount("ABC12345678901234", "cardpw"); };
    const Operation badCard = [] { return RechargeAccount("ABC12345678901234", "wrong"); };
    const Operation regTrans = [] { return SetForwarding(true, {"13800000001", "13900000002"}); };
    const Operation cancelTrans = [] { return SetForwarding(false, {"13800000001"}); };
    const Operation regReply = [] { return SetReplyService(true, "已收到，谢谢"); };
    const Operation cancelReply = [] { return SetReplyService(false, "x"); };
    const Operation setmo = [] { return SetUpstreamContent("欢迎订阅"); };
    // The expected fields start with the account serial DEMO, then the arguments; forwarding
    // numbers are sent as one comma-joined field.
    const QStringList chargeFields{"DEMO", "ABC12345678901234", "cardpw"};
    const QStringList transFields{"DEMO", "13800000001,13900000002"};
    const QStringList replyFields{"DEMO", "已收到，谢谢"};

    QTest::newRow("CHARGE ok") << charge << "CHARGE" << chargeFields << Fault::None << AccountReply::Accepted << "充值成功";
    QTest::newRow("CHARGE refused card") << badCard << "CHARGE" << QStringList{"DEMO", "ABC12345678901234", "wrong"}
                                         << Fault::None << AccountReply::Refused << "充值失败";
    // Err and WordErr are two different peer faults, and both must give Refused with the failure
    // message.
    QTest::newRow("CHARGE bare error") << charge << "CHARGE" << chargeFields << Fault::Err << AccountReply::Refused << "充值失败";
    // For a silent CHARGE, the result is NoAnswer with a message saying the outcome is unknown,
    // not a plain failure.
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
    // The fault is set only on the row's word; LOGIN still succeeds.
    if (fault != Fault::None)
        peer.setFault(word, fault);

    QCOMPARE(run(), reply);
    // Silence shows the transport's box first, then the operation's own.
    QCOMPARE(folder->takeMessages().value(fault == Fault::Silent && word == "CHARGE" ? 1 : 0), message);
    // Each operation logs in on its own and then sends exactly one command.
    QCOMPARE(peer.words(), (QStringList{"LOGIN", word}));
    // Index 1 is the command that follows LOGIN.
    QCOMPARE(peer.transcript().at(1).fields, fields);
    if (word == "CHARGE")
        QCOMPARE(peer.balance(), 10000 + (reply == AccountReply::Accepted || fault == Fault::Silent ? 500 : 0));
}

// Text that would change the command's fields never reaches the gateway.
void TestAccountOperations::unsafeFieldsAreNotSent()
{
    // The same three checks run first on the plain connection and then, after useHttp, over HTTP.
    for (bool http : {false, true}) {
        if (http)
            useHttp();
        QCOMPARE(RechargeAccount("ABC12345678901234", "pw#args#x"), AccountReply::NotSent);
        QCOMPARE(SetReplyService(true, "hello<EOF>"), AccountReply::NotSent);
        QCOMPARE(ChangeAccountPassword("demo", "a#args#b"), AccountReply::NotSent);
        // One message for each refused call: three in total.
        QCOMPARE(folder->takeMessages().size(), 3);
        QVERIFY2(peer.transcript().isEmpty(), qPrintable(peer.words().join(',')));
        // The refused password change must leave the stored password at "demo".
        QCOMPARE(AccountPassword, QString("demo"));
    }
}

void TestAccountOperations::rechargeDialog_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("sentCard"); // empty: nothing sent

    // A card typed in lower case must be sent upper case and the dialog accepted.
    QTest::newRow("lower case sent upper") << "abc12345678901234" << "cardpw" << "充值成功" << "ABC12345678901234";
    QTest::newRow("no card") << "" << "cardpw" << "请输入序列号和密码" << "";
    QTest::newRow("no password") << "ABC12345678901234" << "" << "请输入序列号和密码" << "";
    // The valid card has 17 characters (3 letters and 14 digits); this one has 16, and the next
    // row has 17 but ends in a letter.
    QTest::newRow("too short") << "ABC1234567890123" << "cardpw" << "充值卡号格式有误，请更改" << "";
    QTest::newRow("letter in digits") << "ABC1234567890123X" << "cardpw" << "充值卡号格式有误，请更改" << "";
}

void TestAccountOperations::rechargeDialog()
{
    QFETCH(QString, card);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(QString, sentCard);
    TAddValueForm form;
    QCOMPARE(form.windowTitle(), QString("帐户充值"));
    // Focus goes to the card field before typing; keyClicks sends the password keys straight to
    // Edit2.
    form.MaskEdit1->setFocus();
    QTest::keyClicks(form.MaskEdit1, card);
    QTest::keyClicks(form.Edit2, password);
    form.AddValueClick();
    QCOMPARE(folder->takeMessages(), QStringList{message});
    if (sentCard.isEmpty()) {
        QVERIFY(peer.transcript().isEmpty());
        // With nothing sent, the dialog stays unaccepted, with a result of 0.
        QCOMPARE(form.result(), 0);
    } else {
        // Field 1 is the card number; field 0 is the account.
        QCOMPARE(peer.transcript().last().fields.value(1), sentCard);
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
}

// A customer form's recharge goes over its open connection: no second login,
// and the connection stays open.
void TestAccountOperations::rechargeOnKeptConnection()
{
    QString reply;
    // Opens a connection that GatewayKept must then report as kept, before the recharge is run.
    GatewayRequest(QString(), false, true, false, true, 0, nullptr, reply);
    QVERIFY(GatewayKept());
    RechargeFromCustomerForm = true;
    QCOMPARE(RechargeAccount("ABC12345678901234", "cardpw"), AccountReply::Accepted);
    QCOMPARE(peer.words(), (QStringList{"LOGIN", "CHARGE"}));
    // The CHARGE went over the connection that was already logged in, and the connection is still
    // kept afterwards.
    QVERIFY(peer.transcript().last().loggedIn);
    QVERIFY(GatewayKept());
}

// The dialog's checks in order, and the stored account changing only when
// the gateway accepted the new password.
void TestAccountOperations::passwordChange_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("changed");

    // The quote in "n'ew" must reach the database row, the account file and the peer unchanged.
    QTest::newRow("accepted") << "demo" << "n'ew" << "n'ew" << Fault::None << "更改软件序列号密码成功!" << true << true;
    QTest::newRow("refused") << "demo" << "new" << "new" << Fault::WordErr << "更改软件序列号密码失败!" << true << false;
    QTest::newRow("bare error") << "demo" << "new" << "new" << Fault::Err << "更改软件序列号密码失败!" << true << false;
    QTest::newRow("no answer") << "demo" << "new" << "new" << Fault::Lost << "没有收到网关的应答，密码未更改" << true << false;
    // The current password is wrong here as well, but the mismatch message is expected, so the
    // mismatch check must run before the current-password check.
    QTest::newRow("mismatch first") << "wrong" << "" << "x" << Fault::None << "密码不匹配,请检查输入" << false << false;
    QTest::newRow("wrong current") << "wrong" << "new" << "new" << Fault::None << "原密码不对" << false << false;
    // A new password of only spaces counts as empty.
    QTest::newRow("blank new") << "demo" << "  " << "  " << Fault::None << "新密码不能为空" << false << false;
}

void TestAccountOperations::passwordChange()
{
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, confirm);
    QFETCH(Fault, fault);
    QFETCH(QString, message);
    QFETCH(bool, sent);
    QFETCH(bool, changed);
    // The account file names DEMO with the password demo; a second Account row, OTHER, has the
    // same password and must stay untouched.
    QVERIFY(WritePackedFile(folder->path("regedit.ini"), "[regedit]\r\nregeditKEY=DEMO\r\nregeditPWD=demo\r\n"));
    QVERIFY(execAll({"insert into Account (RegSerial, passwd) values ('DEMO', 'demo')",
                     "insert into Account (RegSerial, passwd) values ('OTHER', 'demo')"}));
    if (fault != Fault::None)
        peer.setFault("UDPPWD", fault);

    TForm16 form;
    form.Edit1->setText(current);
    form.Edit2->setText(next);
    form.Edit3->setText(confirm);
    form.Button1Click();

    const QStringList shown = folder->takeMessages();
    // Other boxes may come with the expected one, so only membership is checked.
    QVERIFY2(shown.contains(message), qPrintable(shown.join('|')));
    QCOMPARE(peer.words().contains("UDPPWD"), sent);
    if (sent)
        QCOMPARE(peer.transcript().last().fields, (QStringList{"DEMO", current, next}));
    // Only an accepted change moves the password; it is then checked in AccountPassword, the DEMO
    // row, the account file and the peer.
    const QString expected = changed ? next : QString("demo");
    QCOMPARE(AccountPassword, expected);
    QCOMPARE(QueryString("select passwd from Account where RegSerial='DEMO'"), expected);
    QCOMPARE(QueryString("select passwd from Account where RegSerial='OTHER'"), QString("demo"));
    GatewayAccount file;
    QVERIFY(ReadAccountFile(&file));
    QCOMPARE(file.password, expected);
    QCOMPARE(peer.password(), expected);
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
    // The row names refer to the HTTP library calls; refuse sets a WordErr fault on the row's
    // word.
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
    // Exactly one message, and for recharge and password it has no trailing "!", unlike the
    // plain-connection texts.
    QCOMPARE(folder->takeMessages(), QStringList{message});
    QVERIFY(peer.transcript().last().http);
    QCOMPARE(peer.transcript().last().word, word);
    // Only an accepted UDPPWD changes the stored password to "new".
    QCOMPARE(AccountPassword, QString(word == "UDPPWD" && !refuse ? "new" : "demo"));

    // The transcript is cleared first, so the empty check proves that SetUpstreamContent sent
    // nothing in HTTP mode and returned NotSent.
    peer.clearTranscript();
    QCOMPARE(SetUpstreamContent("x"), AccountReply::NotSent);
    QVERIFY(peer.transcript().isEmpty());
}

QTEST_MAIN(TestAccountOperations)
#include "tst_accountoperations.moc"
