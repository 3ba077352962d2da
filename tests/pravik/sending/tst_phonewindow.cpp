// The internet phone: the phone account of the gateway's reply, the number
// checks, the dial history and the call meter; and the phone window against
// the gateway peer and our IAX2 server, with an injected clock for the
// timing thread: dialling, the per-minute charge, the keep-alive, the call
// record, refusals, and the window as the main window's command opens it.
#include "pravik/contacts/contactlistpanel.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gbk.h"
#include "iaxpeer.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "send/phonecall.h"
#include "sending/phonewindow.h"
#include "ownxserver.h"
#include "programfolder.h"
#include "testdefaults.h"
#include "windowplacement.h"
#include "windowstacking.h"
#include "quietmainwindow.h"
#include "data/settings.h"
#include "data/textroutines.h"
#include "data/appglobals.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <atomic>

namespace {

std::atomic<qint64> FakeNow{0};

int CountWord(const GatewayPeer &peer, const QString &word)
{
    int n = 0;
    for (const GatewayPeer::Request &r : peer.transcript())
        n += r.word == word;
    return n;
}

} // namespace

class TestPhoneWindow : public QObject {
    Q_OBJECT

private:
    GatewayPeer gateway;
    IaxPeer iax;
    std::unique_ptr<ProgramFolder> folder;

    TFormPhone *openWindow()
    {
        OpenPhoneWindow(QString(), nullptr);
        return FormPhone;
    }
    // Ticks the injected clock one second and waits for the window's tick.
    void second(TFormPhone *w)
    {
        const int before = w->Meter.seconds();
        FakeNow += 1000;
        QElapsedTimer waited;
        waited.start();
        while (w->Meter.seconds() == before && waited.elapsed() < WaitLimitMs)
            QTest::qWait(1);
        QCOMPARE(w->Meter.seconds(), before + 1);
    }
    void dial(TFormPhone *w, const QString &number)
    {
        w->ComboBox1->setEditText(number);
        w->Image2Click();
    }
    void waitConnected(TFormPhone *w)
    {
        QTRY_VERIFY(w->Meter.seconds() >= 1);
        QCOMPARE(w->Label3->text(), QStringLiteral(" 通话中..."));
    }
    QString onCalling() const
    {
        return ReadIniValue(QStringLiteral("OnCalling"), QStringLiteral("toim"), UpdateIniPath());
    }
    // The main window of a start that found no account and loaded the
    // folder's network settings, with the test's account on the gateway peer.
    std::unique_ptr<TForm1> mainWindowOnThePeer()
    {
        auto main = quietMainWindow();
        AccountSerial = "DEMO";
        AccountPassword = "demo";
        HttpMode = false;
        ServerHost = "127.0.0.1";
        ServerPort = QString::number(gateway.port());
        return main;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(gateway.start(0));
        iax.addUser(QStringLiteral("demo100"), QStringLiteral("demo1"));
        QVERIFY(iax.start());
        TFormPhone::Clock() = [] { return FakeNow.load(); };
        TFormPhone::PollMs() = 2;
        // The windows land as the program places them.
        InstallWindowPlacement();
        TFormPhone::HangupWaitMs() = 500;
    }
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        UseGatewayPeer(gateway);
        UseTestDefaults();
        gateway.setPhoneAccount(QStringLiteral("127.0.0.1:%1").arg(iax.port()), QStringLiteral("demo100"),
                                QStringLiteral("demo1"), 9);
        IaxPeer::Options options;
        options.ringMs = 20;
        iax.setOptions(options);
    }
    void cleanup()
    {
        if (FormPhone) {
            if (!FormPhone->Idle)
                FormPhone->Image4Click();
            QTRY_VERIFY(FormPhone->Idle);
            delete FormPhone;
        }
        QTRY_COMPARE(iax.activeCalls(), 0);
        GatewayClose();
        folder.reset();
    }

    void phoneAccountReplies_data();
    void phoneAccountReplies();
    void dialNumbers_data();
    void dialNumbers();
    void callMeter();
    void dialHistory();

    void openedFromTheMainWindow();
    void reachableAfterTheMainWindowCame();
    void callChargedKeptAliveAndRecorded();
    void secondCallAsksNoAccountAgain();
    void refusedChargeHangsUp();
    void buttonsWaitForTheGatewayRetries();
    void refusals_data();
    void refusals();
    void numberBoxKeys();
    void callStates_data();
    void callStates();
    void closeOnlyWhenIdle();
};

void TestPhoneWindow::phoneAccountReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    const auto reply = [](const QString &server, const QString &user, const QString &password, int shift) {
        return "#GET2SIP#SUC#" + server + "|" + GatewayPeer::ScrambleSipValue(user, shift) + "|"
               + GatewayPeer::ScrambleSipValue("7", shift) + "|" + GatewayPeer::ScrambleSipValue(password, shift)
               + "|" + QString::number(shift) + "<EOF>";
    };
    QTest::newRow("shift 9") << reply("10.0.0.1:4569", "demo100", "pw.Z9", 9) << true << "10.0.0.1:4569" << "demo100"
                             << "pw.Z9";
    QTest::newRow("wrap past the end") << reply("h", "ZYzy09", "XW", 61) << true << "h" << "ZYzy09" << "XW";
    QTest::newRow("shift 0") << reply("h", "abc", "d", 0) << true << "h" << "abc" << "d";
    QTest::newRow("server cut to 50") << reply(QString(60, 'h'), "u", "p", 3) << true << QString(50, 'h') << "u" << "p";
    QTest::newRow("four fields") << "#GET2SIP#SUC#h|u|v|p<EOF>" << false << "" << "" << "";
    QTest::newRow("no number") << "#GET2SIP#SUC#h|u|v|p|x<EOF>" << false << "" << "" << "";
    QTest::newRow("refusal") << "#GET2SIP#ERR#<EOF>" << false << "" << "" << "";
}

void TestPhoneWindow::phoneAccountReplies()
{
    QFETCH(QString, reply);
    QCOMPARE(SipAlphabet(), GatewayPeer::SipAlphabet());
    SipAccount account;
    QTEST(UnscrambleSipAccount(reply, SipAlphabet(), &account), "ok");
    QTEST(account.server, "server");
    QTEST(account.user, "user");
    QTEST(account.password, "password");
}

void TestPhoneWindow::dialNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("check");
    QTest::addColumn<QString>("number");
    QTest::newRow("0 put in front") << "123" << int(DialNumberCheck::Ok) << "0123";
    QTest::newRow("12 characters") << "138001380001" << int(DialNumberCheck::Ok) << "0138001380001";
    QTest::newRow("starts with 0") << "01088888888" << int(DialNumberCheck::Ok) << "01088888888";
    QTest::newRow("13 characters") << "1380013800012" << int(DialNumberCheck::BadLength) << "";
    QTest::newRow("2 characters") << "12" << int(DialNumberCheck::BadLength) << "";
    QTest::newRow("empty") << "" << int(DialNumberCheck::BadLength) << "";
    QTest::newRow("00") << "0012345" << int(DialNumberCheck::DoubleZero) << "";
    QTest::newRow("blanks") << "   " << int(DialNumberCheck::Empty) << "";
    QTest::newRow("pasted quote") << "123'--" << int(DialNumberCheck::BadCharacter) << "";
    QTest::newRow("keypad signs") << "*123#" << int(DialNumberCheck::Ok) << "0*123#";
}

void TestPhoneWindow::dialNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, check);
    QCOMPARE(int(CheckDialNumber(text)), check);
    if (check == int(DialNumberCheck::Ok))
        QTEST(text, "number");
}

void TestPhoneWindow::callMeter()
{
    PhoneCallMeter meter;
    meter.start();
    QList<int> charges;
    int keepAlives = 0;
    PhoneCallMeter::Tick t;
    for (int i = 0; i < 3600; ++i) {
        t = meter.tick();
        if (t.charge)
            charges << t.seconds;
        keepAlives += t.keepAlive;
        QCOMPARE(t.first, t.seconds == 1);
    }
    QCOMPARE(t.clock, QStringLiteral("01:00:00"));
    QCOMPARE(charges.size(), 61);
    QCOMPARE(charges.mid(0, 3), (QList<int>{1, 60, 120}));
    QCOMPARE(keepAlives, 12);
    // A call of 59 ticks is charged once.
    meter.start();
    int charged = 0;
    for (int i = 0; i < 59; ++i)
        charged += meter.tick().charge;
    QCOMPARE(charged, 1);
    QVERIFY(meter.tick().charge);
}

void TestPhoneWindow::dialHistory()
{
    for (int i = 0; i < 12; ++i)
        AddToDialHistory(QStringLiteral("0100%1").arg(i));
    QStringList history = ReadDialHistory();
    QCOMPARE(history.size(), 10);
    QCOMPARE(history.first(), QStringLiteral("010011"));
    // A number already there moves to the front; the others keep their order.
    history = AddToDialHistory(QStringLiteral("01005"));
    QCOMPARE(history.mid(0, 4), (QStringList{"01005", "010011", "010010", "01009"}));
    QCOMPARE(ReadDialHistory(), history);
    QCOMPARE(history.count(QStringLiteral("01005")), 1);
}

void TestPhoneWindow::openedFromTheMainWindow()
{
    auto main = mainWindowOnThePeer();
    QAction *command = nullptr;
    for (QAction *a : main->findChildren<QAction *>())
        if (a->objectName() == QLatin1String("MenuNetPhone"))
            command = a;
    QVERIFY(command);
    // It opens over the main window, wherever that lies.
    main->setGeometry(60, 50, 600, 500);
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get(), WaitLimitMs));
    command->trigger();
    QVERIFY(FormPhone);
    QVERIFY(QTest::qWaitForWindowExposed(FormPhone, WaitLimitMs));
    // Centred with the frame the window manager gave it.
    QTRY_VERIFY((FormPhone->frameGeometry().center() - main->frameGeometry().center()).manhattanLength() <= 2);
    QCOMPARE(FormPhone->windowTitle(), QStringLiteral("网络电话"));
    QCOMPARE(FormPhone->AccountSerial, QStringLiteral("DEMO"));
    QStringList controls{"ComboBox1", "Label1", "Label2", "Label3", "Image1", "ImageColor", "CheckBox1"};
    for (int i = 2; i <= 17; ++i)
        controls << QStringLiteral("Image%1").arg(i);
    for (const QString &name : controls) {
        QWidget *w = FormPhone->findChild<QWidget *>(name);
        QVERIFY2(w && w->isVisible(), qPrintable(name));
    }
    QCOMPARE(FormPhone->Label1->text(), QStringLiteral("00:00:00"));
    QVERIFY(FormPhone->Image2->isEnabled());
    QVERIFY(!FormPhone->Image4->isEnabled());
    // The keypad writes into the number box; the delete picture takes the last digit away.
    FormPhone->KeyClick(0);
    FormPhone->KeyClick(10);
    FormPhone->KeyClick(11);
    QCOMPARE(FormPhone->ComboBox1->currentText(), QStringLiteral("10#"));
    FormPhone->Image3Click();
    QCOMPARE(FormPhone->ComboBox1->currentText(), QStringLiteral("10"));
    // The contact list's call item opens the same window with the contact's number:
    // with the window open and idle, the number is dialled at once.
    FormPhone->ComboBox1->setEditText(QString());
    OpenPhoneWindow(QStringLiteral("13912345678"), nullptr);
    QCOMPARE(FormPhone->CallNumber, QStringLiteral("13912345678"));
    QTRY_COMPARE(iax.lastCalledNumber(), QStringLiteral("013912345678"));
    waitConnected(FormPhone);
    FormPhone->Image4Click();
    QTRY_VERIFY(FormPhone->Idle);
    QVERIFY(PhoneWindowOpen());
    delete FormPhone;
    QVERIFY(!PhoneWindowOpen());
}

// The phone window that the messenger's hand-over "8" opened (it calls the
// number), under the window manager users run: centred on the main window,
// and once "s" brought the main
// window to the front, the phone window is still a window of its own with
// its title bar and task-bar entry, and Alt+Tab to it brings it above the
// main window.
void TestPhoneWindow::reachableAfterTheMainWindowCame()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    auto main = mainWindowOnThePeer();
    main->showMaximized();
    QVERIFY(WindowStacking::Listed({main.get()}));
    const auto handOver = [&main](const QStringList &block) {
        main->Memo1 = block;
        main->FileMapChange();
    };
    handOver({"8", "13800000001"});
    QPointer<TFormPhone> phone = FormPhone;
    QVERIFY(phone);
    QVERIFY(WindowStacking::Listed({phone}));
    // In the middle of the main window, with the frame the window manager drew.
    QTRY_VERIFY((phone->frameGeometry().center() - main->frameGeometry().center()).manhattanLength() <= 2);
    handOver({"s"});
    QVERIFY(WindowStacking::Listed({main.get()}));
    QVERIFY2(WindowStacking::Above(main.get(), phone), qPrintable(WindowStacking::Text()));
    QVERIFY(WindowStacking::HasTitleBar(phone));
    QVERIFY(WindowStacking::InTaskBar(phone));
    WindowStacking::Activate(phone);
    QVERIFY2(WindowStacking::Above(phone, main.get()), qPrintable(WindowStacking::Text()));
}

void TestPhoneWindow::callChargedKeptAliveAndRecorded()
{
    TFormPhone *w = openWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w, WaitLimitMs));
    dial(w, QStringLiteral("13800138000"));
    QCOMPARE(onCalling(), QStringLiteral("1"));
    waitConnected(w);
    QCOMPARE(iax.lastCalledNumber(), QStringLiteral("013800138000"));
    QVERIFY(iax.registeredUsers().contains(QStringLiteral("demo100")));
    QCOMPARE(gateway.words().mid(0, 3), (QStringList{"LOGIN", "GETBAL", "LOGIN"}));
    QCOMPARE(CountWord(gateway, "GETAUTH"), 1);
    QCOMPARE(CountWord(gateway, "GET2SIP"), 1);
    // Charged at connection, then every full minute: two messages each time.
    QCOMPARE(CountWord(gateway, "SENDSMS"), 1);
    for (int s = 2; s <= 59; ++s)
        second(w);
    QCOMPARE(CountWord(gateway, "SENDSMS"), 1);
    second(w); // 60
    QCOMPARE(CountWord(gateway, "SENDSMS"), 2);
    QCOMPARE(w->Label1->text(), QStringLiteral("00:01:00"));
    for (int s = 61; s <= 300; ++s)
        second(w);
    QCOMPARE(CountWord(gateway, "SENDSMS"), 6);
    QCOMPARE(gateway.balance(), 10000 - 12);
    for (const GatewayPeer::Request &r : gateway.transcript())
        if (r.word == QLatin1String("SENDSMS"))
            QCOMPARE(r.fields, (QStringList{"DEMO", "1,2", "网络电话"}));
    // The keep-alive at 300 s carries the SIP user.
    QCOMPARE(gateway.phoneKeepAlives(), QStringList{"-1,demo100"});
    w->Image4Click();
    QTRY_VERIFY(w->Idle);
    QCOMPARE(onCalling(), QString());
    QCOMPARE(w->Label2->text(), QStringLiteral("通话结束,共扣费12条"));
    QSqlQuery q(DataModule1->ADOConnection1());
    QVERIFY(q.exec("select MobilePhone, ContactName, Price, SMSCount, Class, SMSType from tSMSLists where Class = 6"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("013800138000"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("00:05:00"));
    QCOMPARE(q.value(2).toInt(), 300);
    QCOMPARE(q.value(3).toInt(), 1);
    QVERIFY(!q.next());
    const QString log = FromGbk(folder->read(DailyLogFileName(QDateTime::currentDateTime()).section('/', -1)));
    QVERIFY(log.contains("通话结束,共扣费12条(00:05:00) duration:300 SumSecond:300"));
    QVERIFY(log.contains("余额：10000"));
    QVERIFY(!log.contains("demo1|")); // the phone account's password is never logged
    QCOMPARE(ReadIniValue("phone", "boot", folder->path("boot.ini")), QStringLiteral("013800138000"));
    // The call list shows the call.
    w->CheckBox1->setChecked(true);
    w->CheckBox1Click();
    QVERIFY(w->Memo1->isVisible());
    QCOMPARE(w->height(), 428);
    QVERIFY(w->Memo1->toPlainText().startsWith("013800138000\t00:05:00\t"));
    // Closing releases the phone account with the kept user.
    w->Image17Click();
    QTRY_VERIFY(!FormPhone);
    QCOMPARE(gateway.phoneKeepAlives(), (QStringList{"-1,demo100", "0,demo100"}));
}

void TestPhoneWindow::secondCallAsksNoAccountAgain()
{
    TFormPhone *w = openWindow();
    dial(w, QStringLiteral("0101234567"));
    waitConnected(w);
    w->Image4Click();
    QTRY_VERIFY(w->Idle);
    QVERIFY(w->SipUser.isEmpty());
    dial(w, QStringLiteral("0107654321"));
    waitConnected(w);
    QCOMPARE(iax.lastCalledNumber(), QStringLiteral("0107654321"));
    QCOMPARE(CountWord(gateway, "GETAUTH"), 1);
    QCOMPARE(CountWord(gateway, "GET2SIP"), 1);
    // Pressing the call button during a call changes nothing.
    w->Image2Click();
    QCOMPARE(w->Label3->text(), QStringLiteral(" 正在通话..."));
    QCOMPARE(CountWord(gateway, "GETBAL"), 2);
    // The far end hangs up: the call ends and is recorded.
    iax.hangupCalls();
    QTRY_VERIFY(w->Idle);
    QCOMPARE(QueryInteger("select count(*) from tSMSLists where Class = 6"), 2);
}

void TestPhoneWindow::refusedChargeHangsUp()
{
    gateway.setFault("SENDSMS", GatewayPeer::Fault::WordErr);
    TFormPhone *w = openWindow();
    dial(w, QStringLiteral("0101234567"));
    QTRY_VERIFY(w->Idle);
    QTRY_COMPARE(iax.activeCalls(), 0);
    QCOMPARE(CountWord(gateway, "SENDSMS"), 3); // three tries, none accepted
    QCOMPARE(w->ChargeCount, 0);
    QCOMPARE(w->Label2->text(), QStringLiteral("通话结束,共扣费0条"));
    QCOMPARE(gateway.balance(), 10000);
}

void TestPhoneWindow::buttonsWaitForTheGatewayRetries()
{
    // The retries of a refused GETAUTH pump events: a second press of the
    // call picture and the close picture must wait for the running attempt.
    gateway.setFault("GETAUTH", GatewayPeer::Fault::WordErr);
    TFormPhone *w = openWindow();
    int pressed = 0;
    QTimer::singleShot(1, w, [&pressed, w] { // at the retries' pump
        ++pressed;
        w->Image2Click();
        w->Image17Click();
    });
    dial(w, QStringLiteral("0101234567"));
    QCOMPARE(pressed, 1);
    QCOMPARE(CountWord(gateway, "GETBAL"), 1);
    QCOMPARE(CountWord(gateway, "GETAUTH"), 3); // three tries; a refusal is not asked again
    QCOMPARE(w->Label3->text(), QStringLiteral("帐号现在不能拨打"));
    QTest::qWait(20);
    QVERIFY(FormPhone);
    QVERIFY(w->Idle);
}

void TestPhoneWindow::refusals_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");    // a message box, or
    QTest::addColumn<QString>("status");     // the status line, or
    QTest::addColumn<QString>("account");    // the account line
    QTest::newRow("balance 2") << "0101234567" << "balance 2" << "余额至少为3时才能使用！" << "" << "";
    QTest::newRow("balance refused") << "0101234567" << "GETBAL err" << "查询余额失败，不能使用！" << "" << "";
    QTest::newRow("13 characters") << "0101234567890" << "" << "" << "非法号码" << "";
    QTest::newRow("00") << "0012345" << "" << "" << DialFormatHint() << "";
    QTest::newRow("blanks") << "   " << "" << "" << " 请填写被叫号码!" << "";
    QTest::newRow("no phone account") << "0101234567" << "no account" << "" << "获取帐号失败" << "";
    QTest::newRow("not authorised") << "0101234567" << "GETAUTH err" << "" << "" << "帐号现在不能拨打";
    QTest::newRow("phone server refuses the account") << "0101234567" << "REGREJ" << "" << "初始化失败!"
                                                      << "电话帐号被拒绝，不能拨打";
}

void TestPhoneWindow::refusals()
{
    QFETCH(QString, number);
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(QString, status);
    QFETCH(QString, account);
    if (setup == QLatin1String("balance 2"))
        gateway.setBalance(2);
    else if (setup == QLatin1String("GETBAL err"))
        gateway.setFault("GETBAL", GatewayPeer::Fault::WordErr);
    else if (setup == QLatin1String("no account"))
        gateway.setPhoneAccount(QString(), QString(), QString());
    else if (setup == QLatin1String("GETAUTH err"))
        gateway.setPhoneAuthorised(false);
    else if (setup == QLatin1String("REGREJ"))
        gateway.setPhoneAccount(QStringLiteral("127.0.0.1:%1").arg(iax.port()), QStringLiteral("demo100"),
                                QStringLiteral("wrong"), 9);
    TFormPhone *w = openWindow();
    dial(w, number);
    const QList<MsgBox::Shown> shown = MsgBox::recorded();
    QCOMPARE(shown.isEmpty() ? QString() : shown.last().text, message);
    if (!status.isEmpty())
        QCOMPARE(w->Label2->text(), status);
    if (!account.isEmpty())
        QCOMPARE(w->Label3->text(), account);
    // Nothing was dialled and the window is ready for the next attempt.
    QVERIFY(w->Idle);
    QVERIFY(w->Image2->isEnabled());
    QCOMPARE(onCalling(), QString());
    QCOMPARE(CountWord(gateway, "SENDSMS"), 0);
    QCOMPARE(QueryInteger("select count(*) from tSMSLists"), 0);
}

// Keys typed into the number box as a user types them: only digits, "*" and
// "#" stay, Enter dials, and digits typed during the call go out as DTMF.
void TestPhoneWindow::numberBoxKeys()
{
    TFormPhone *w = openWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w, WaitLimitMs));
    QTRY_VERIFY(QApplication::focusWidget() && w->isAncestorOf(QApplication::focusWidget()));
    QWidget *box = QApplication::focusWidget();
    QVERIFY(box->isVisible());
    QTest::keyClicks(box, QStringLiteral("01ab0x*#"));
    QCOMPARE(w->ComboBox1->currentText(), QStringLiteral("010*#"));
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, QStringLiteral("7654321"));
    QCOMPARE(w->ComboBox1->currentText(), QStringLiteral("0107654321"));
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_COMPARE(iax.lastCalledNumber(), QStringLiteral("0107654321"));
    waitConnected(w);
    const QString before = iax.dtmf();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5q#"));
    QTRY_COMPARE(iax.dtmf(), before + QStringLiteral("5#"));
}

void TestPhoneWindow::callStates_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("idle");
    QTest::newRow("ringing waits for the answer") << int(IaxPeer::Answer::Ring) << " 连接成功，等待对方应答..." << false;
    // Busy hangs up; the library's end of the call then shows what was charged.
    QTest::newRow("busy") << int(IaxPeer::Answer::Busy) << "通话结束,共扣费0条" << true;
    QTest::newRow("rejected") << int(IaxPeer::Answer::Reject) << "通话结束,共扣费0条" << true;
}

void TestPhoneWindow::callStates()
{
    QFETCH(int, answer);
    QFETCH(QString, status);
    QFETCH(bool, idle);
    IaxPeer::Options options;
    options.answer = IaxPeer::Answer(answer);
    iax.setOptions(options);
    TFormPhone *w = openWindow();
    dial(w, QStringLiteral("0101234567"));
    QTRY_COMPARE(w->Label2->text(), status);
    QTest::qWait(100);
    QCOMPARE(w->Idle, idle);
    QCOMPARE(w->Image4->isEnabled(), !idle);
    QCOMPARE(CountWord(gateway, "SENDSMS"), 0); // nothing is charged before the answer
    if (!idle) {
        w->Image4Click();
        QTRY_VERIFY(w->Idle);
    }
    // Every attempt is recorded with its own time, unconnected ones with 0 seconds.
    QSqlQuery q(DataModule1->ADOConnection1());
    QVERIFY(q.exec("select ContactName, Price, Sendtime from tSMSLists where Class = 6"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("00:00:00"));
    QCOMPARE(q.value(1).toInt(), 0);
    QVERIFY(q.value(2).toString().startsWith(QDate::currentDate().toString("yyyy-MM-dd")));
}

void TestPhoneWindow::closeOnlyWhenIdle()
{
    TFormPhone *w = openWindow();
    dial(w, QStringLiteral("0101234567"));
    waitConnected(w);
    w->Image17Click();
    QVERIFY(FormPhone);
    QVERIFY(!w->close());
    QVERIFY(FormPhone);
    w->Image4Click();
    QTRY_VERIFY(w->Idle);
    w->Image17Click();
    QTRY_VERIFY(!FormPhone);
}

QTEST_MAIN(TestPhoneWindow)
#include "tst_phonewindow.moc"
