// The account windows against the gateway peer: the recharge dialog's checks
// and what it sends, and the password dialog's checks in order, with the
// stored account changing only when the gateway took the new password.
#include "shell/accountwindows.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "data/packedfile.h"
#include "data/settings.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gatewayfixture.h"
#include "programfolder.h"
#include "testdefaults.h"

#include <QLineEdit>
#include <QTest>

using Fault = GatewayPeer::Fault;
Q_DECLARE_METATYPE(Fault)

class TestAccountWindows : public QObject {
    Q_OBJECT

    GatewayPeer peer;
    // Recreated for every row in init() and released in cleanup(), so no row sees files or
    // messages left by an earlier one.
    std::unique_ptr<ProgramFolder> folder;

private slots:
    // Port 0 lets the system pick a free port; the peer is started once and serves every test
    // function.
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder = FolderOnPeer(peer);
        QVERIFY(folder);
        // Added before every row; the recharge rows match this exact 17-character serial and its
        // password.
        peer.addRechargeCard("ABC12345678901234", "cardpw", 500);
    }
    void cleanup()
    {
        GatewayClose();
        folder.reset();
    }

    void rechargeDialog_data();
    void rechargeDialog();
    void passwordChange_data();
    void passwordChange();
};

void TestAccountWindows::rechargeDialog_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("sentCard"); // empty: nothing sent

    // The only row that reaches the gateway: the card is typed in lower case and must arrive
    // upper-cased as the stored serial.
    QTest::newRow("lower case sent upper") << "abc12345678901234" << "cardpw" << "充值成功" << "ABC12345678901234";
    QTest::newRow("no card") << "" << "cardpw" << "请输入序列号和密码" << "";
    QTest::newRow("no password") << "ABC12345678901234" << "" << "请输入序列号和密码" << "";
    // 16 characters, one short of the stored serial's 17.
    QTest::newRow("too short") << "ABC1234567890123" << "cardpw" << "充值卡号格式有误，请更改" << "";
    // Right length, but its last character is a letter.
    QTest::newRow("letter in digits") << "ABC1234567890123X" << "cardpw" << "充值卡号格式有误，请更改" << "";
}

void TestAccountWindows::rechargeDialog()
{
    QFETCH(QString, card);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(QString, sentCard);
    TAddValueForm form;
    QCOMPARE(form.windowTitle(), QString("帐户充值"));
    form.MaskEdit1->setFocus();
    QTest::keyClicks(form.MaskEdit1, card);
    QTest::keyClicks(form.Edit2, password);
    form.AddValueClick();
    // Each row expects exactly one message, so a check that also went on to send would show up
    // here as a second message.
    QCOMPARE(folder->takeMessages(), QStringList{message});
    // An empty sentCard means the dialog stopped before any request; the result stays 0, the value
    // of QDialog::Rejected.
    if (sentCard.isEmpty()) {
        QVERIFY(peer.transcript().isEmpty());
        QCOMPARE(form.result(), 0);
    } else {
        // The card travels in field 1 of the last request.
        QCOMPARE(peer.transcript().last().fields.value(1), sentCard);
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
}

// The dialog's checks in order, and the stored account changing only when
// the gateway accepted the new password.
void TestAccountWindows::passwordChange_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("changed");

    // The quote in the new password checks that it reaches the database and the file unchanged.
    QTest::newRow("accepted") << "demo" << "n'ew" << "n'ew" << Fault::None << "更改软件序列号密码成功!" << true << true;
    QTest::newRow("refused") << "demo" << "new" << "new" << Fault::WordErr << "更改软件序列号密码失败!" << true << false;
    QTest::newRow("bare error") << "demo" << "new" << "new" << Fault::Err << "更改软件序列号密码失败!" << true << false;
    QTest::newRow("request lost") << "demo" << "new" << "new" << Fault::Lost
                                  << "没有收到网关的完整应答；网关不接受新密码，密码未更改，请继续使用原密码" << true
                                  << false;
    // Unlike "request lost", the gateway already took the change, so every stored copy must move
    // to the new password.
    QTest::newRow("answer cut after the change")
        << "demo" << "new" << "new" << Fault::Cut
        << "没有收到网关的完整应答，但网关已经接受新密码：密码已更改，程序已改用新密码" << true << true;
    // Both the current and the new password are wrong here, yet the mismatch message is expected,
    // so the mismatch check runs before the other two.
    QTest::newRow("mismatch first") << "wrong" << "" << "x" << Fault::None << "密码不匹配,请检查输入" << false << false;
    QTest::newRow("wrong current") << "wrong" << "new" << "new" << Fault::None << "原密码不对" << false << false;
    // A password of spaces only counts as blank.
    QTest::newRow("blank new") << "demo" << "  " << "  " << Fault::None << "新密码不能为空" << false << false;
}

void TestAccountWindows::passwordChange()
{
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, confirm);
    QFETCH(Fault, fault);
    QFETCH(QString, message);
    QFETCH(bool, sent);
    QFETCH(bool, changed);
    QVERIFY(WritePackedFile(folder->path("regedit.ini"), "[regedit]\r\nregeditKEY=DEMO\r\nregeditPWD=demo\r\n"));
    QVERIFY(execAll({"insert into Account (RegSerial, passwd) values ('DEMO', 'demo')",
                     "insert into Account (RegSerial, passwd) values ('OTHER', 'demo')"}));
    if (fault != Fault::None)
        peer.setFault("UDPPWD", fault);
    if (fault == Fault::Lost)
        ReplyTimeout = 1; // the silence is waited out

    TForm16 form;
    form.Edit1->setText(current);
    form.Edit2->setText(next);
    form.Edit3->setText(confirm);
    form.Button1Click();

    const QStringList shown = folder->takeMessages();
    QVERIFY2(shown.contains(message), qPrintable(shown.join('|')));
    // Whether a request was sent is told only by its command word appearing in what the peer
    // received.
    QCOMPARE(peer.words().contains("UDPPWD"), sent);
    for (const GatewayPeer::Request &r : peer.transcript())
        if (r.word == "UDPPWD")
            QCOMPARE(r.fields, (QStringList{"DEMO", current, next}));
    // "demo" is the password every row starts from; the expected value is checked in four places:
    // the global, the Account table, the account file and the peer.
    const QString expected = changed ? next : QString("demo");
    QCOMPARE(AccountPassword, expected);
    QCOMPARE(QueryString("select passwd from Account where RegSerial='DEMO'"), expected);
    QCOMPARE(QueryString("select passwd from Account where RegSerial='OTHER'"), QString("demo"));
    GatewayAccount file;
    QVERIFY(ReadAccountFile(&file));
    QCOMPARE(file.password, expected);
    QCOMPARE(peer.password(), expected);
}


QTEST_MAIN(TestAccountWindows)
#include "tst_accountwindows.moc"
