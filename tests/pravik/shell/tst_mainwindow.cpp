// The main window's start: the order of its work, the gateway queries, the
// option keys, the titles handed to the updater, the notice page; the balance
// and receive commands, the schedule's day headers, the home page over the
// work area and the tool bar (on a 1024-pixel screen, with its overflow).
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gbk.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "localservers.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "data/packedfile.h"
#include "programfolder.h"
#include "offscreenscreen.h"
#include "userclick.h"
#include "widgets/progresswindows.h"
#include "receive/receiveengine.h"
#include "testdefaults.h"
#include "send/recordwriter.h"
#include "widgets/restrictedbrowser.h"
#include "sending/festivalwindows.h"
#include "sending/schedulepanel.h"
#include "send/sendentry.h"
#include "data/settings.h"
#include "updatepackagefiles.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

Q_DECLARE_METATYPE(GatewayPeer::Fault)

namespace {

const bool SmallScreen = UseOffscreenScreen(1024, 700);

struct Recorder {
    QStringList steps;
    QStringList updaterArgs;
    QStringList scripts;
};

// Replaces the windows and programs the start opens by recorders.
void recordStartup(Recorder &r)
{
    TForm1::StartupHooks &h = TForm1::Hooks();
    h = TForm1::StartupHooks();
    h.trace = [&r](const QString &step) { r.steps << step; };
    h.startScript = [&r](const QString &script) { r.scripts << QFileInfo(script).fileName(); };
    h.runSpeedTest = [&r] { r.steps << "speed test window"; };
    h.startUpdater = [&r](const QString &, const QStringList &args) { r.updaterArgs = args; };
    h.isOnline = [] { return true; };
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

    GatewayPeer peer;

private slots:
    void initTestCase()
    {
        QVERIFY(peer.start(0));
    }
    void init()
    {
        peer.reset();
        peer.setAccount("SN300", "pw3", 800);
        peer.setChargeCoefficient(1.5);
        UseTestDefaults();
        ResetGatewayState();
        AccountSerial.clear();
        AccountPassword.clear();
    }

    void startupOrder();
    void gatewayQueries_data();
    void gatewayQueries();
    void optionKeys_data();
    void optionKeys();
    void databaseScriptRunsOnce();
    void updatePackagesPastARefusedOne();
    void titlesForUpdater_data();
    void titlesForUpdater();
    void noticePage_data();
    void noticePage();
    void balanceCommand_data();
    void balanceCommand();
    void receiveCommand_data();
    void receiveCommand();
    void dayHeaders_data();
    void dayHeaders();
    void toolBarHasNoMenu();
    void homePageFillsTheWorkArea();
    void toolBarOverflow();
    void batchInDoubtSettledAtStart_data();
    void batchInDoubtSettledAtStart();
};

// A program folder whose gateway is the peer (a server of the gateway's own list).
static void pointAtPeer(quint16 port)
{
    AddParamRows({"bNoCheckSpeed|1|SysSet", "port2|1|network3",
                  "OtherServer1|peer,127.0.0.1," + QString::number(port) + "|network2"});
    QVERIFY(ExecSqlStatement("insert into Account (RegSerial, passwd, sSign) values ('SN300', 'pw3', '')"));
}

void TestMainWindow::startupOrder()
{
    ProgramFolder folder;
    Recorder r;
    recordStartup(r);
    AddParamRows({"bBirthday|1|SysSet", "FestivalMessDay|3天|FestivalSet"});
    ExecSqlStatement("update Festival set IsUsed=1");
    const QDate today = QDate::currentDate();
    ExecSqlStatement("insert into Festival (Month, Day, Festival, Content, IsUsed, Type) values (?, ?, '今天', 'x', 1, 3)",
                     false, {today.month(), today.day()});
    TForm1::Hooks().loadTaskReminders = [&r] { r.steps << "reminders loaded"; };
    TForm1::Hooks().armAutoReceive = [&r] { r.steps << "timer armed"; };
    TForm1 form;
    // The festival window stays on top: it shows after the modal speed test, never over it.
    QCOMPARE(r.steps, (QStringList{"packages", "database script", "option file", "transport", "task reminders",
                                   "reminders loaded", "panel", "account", "festival", "speed test",
                                   "speed test window", "festival window", "auto receive", "timer armed"}));
    QVERIFY(!StartingUp);
    QCOMPARE(form.windowTitle(), DefaultAppTitle());
    // The controls the start shows and hides.
    QVERIFY(form.action("F1")->isVisible() && form.action("ToolButton12")->isVisible());
    QVERIFY(!form.action("ToolButton9")->isVisible());
    QCOMPARE(ReadIniValue("IsUpdateSuccess", "Set", UpdateIniPath()), QStringLiteral("1"));
    QCOMPARE(CompanySignature, QStringLiteral("Tavrel"));

    // The festival window waits for the main window to be on the screen,
    // so that the window manager stacks it above its owner.
    auto festival = [&form] { return form.findChild<TMainSun_f *>(); };
    QCoreApplication::processEvents();
    QVERIFY(!festival());
    form.show();
    QTRY_VERIFY(festival() && festival()->isVisible());
    form.hide();
    form.show();
    QCoreApplication::processEvents();
    QCOMPARE(form.findChildren<TMainSun_f *>().size(), 1);
}

void TestMainWindow::gatewayQueries_data()
{
    QTest::addColumn<QString>("codeReply"); // "" = the peer's own
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("coefficient");
    QTest::newRow("both answered") << "" << "10657000" << 1.5;
    QTest::newRow("code without end mark") << "#GETCODE#SUC#123" << "" << 1.5;
    QTest::newRow("code refused") << "#GETCODE#ERR#<EOF>" << "" << 1.5;
}

void TestMainWindow::gatewayQueries()
{
    QFETCH(QString, codeReply);
    QFETCH(QString, code);
    QFETCH(double, coefficient);
    ProgramFolder folder;
    Recorder r;
    recordStartup(r);
    pointAtPeer(peer.port());
    if (!codeReply.isEmpty())
        peer.setReply("GETCODE", codeReply);
    // A reply without its end mark is waited for until the time-out.
    if (!codeReply.isEmpty() && !codeReply.endsWith("<EOF>"))
        ReplyTimeout = 1;
    TForm1 form;
    QCOMPARE(form.SpecialServiceCode, code);
    QCOMPARE(ChargeCoefficient, coefficient);
    QVERIFY(peer.words().contains("GETGD"));
    // The queries are silent.
    QVERIFY(folder.takeMessages().isEmpty());
    QCOMPARE(form.StatusPanel0->text(), code.isEmpty() ? QStringLiteral("软件序列号：SN300")
                                                       : QStringLiteral("软件序列号：SN300 特服号：") + code);
}

void TestMainWindow::optionKeys_data()
{
    QTest::addColumn<QByteArray>("option"); // plain text of Option.vq ("" = no file)
    QTest::addColumn<QString>("size");      // Update.ini [Set] Size
    QTest::addColumn<int>("batch");
    QTest::addColumn<int>("defaultBatch");
    QTest::addColumn<bool>("reconnect");
    QTest::addColumn<bool>("saveLog");
    QTest::newRow("no option file") << QByteArray() << "" << 70 << 70 << false << true;
    QTest::newRow("buff and size") << QByteArray("[SN300]\r\nBuff=100\r\n") << "30" << 30 << 100 << false << true;
    QTest::newRow("bounded") << QByteArray("[SN300]\r\nBuff=200\r\n") << "500" << 132 << 132 << false << true;
    QTest::newRow("not numbers") << QByteArray("[SN300]\r\nBuff=many\r\n") << "x" << 70 << 70 << false << true;
    QTest::newRow("bDis, NoSaveLog") << QByteArray("[SN300]\r\nbDis=1\r\n[ALL]\r\nNoSaveLog=1\r\n") << "" << 70 << 70
                                     << true << false;
    QTest::newRow("other account") << QByteArray("[SN999]\r\nBuff=10\r\nbDis=1\r\n") << "" << 70 << 70 << false << true;
}

void TestMainWindow::optionKeys()
{
    QFETCH(QByteArray, option);
    QFETCH(QString, size);
    QFETCH(int, batch);
    QFETCH(int, defaultBatch);
    QFETCH(bool, reconnect);
    QFETCH(bool, saveLog);
    ProgramFolder folder;
    Recorder r;
    recordStartup(r);
    AddParamRows({"bNoCheckSpeed|1|SysSet"});
    QVERIFY(ExecSqlStatement("insert into Account (RegSerial, passwd) values ('SN300', 'pw3')"));
    TForm1::Hooks().isOnline = [] { return false; };
    if (!option.isEmpty())
        QVERIFY(WritePackedFile(folder.path("option.vq"), option));
    if (!size.isEmpty())
        WriteIniValue("Size", "Set", size, UpdateIniPath());
    BatchSize = DefaultBatchSize = 70;
    ReconnectEachBatch = false;
    SaveExchangeLog = true;
    TForm1 form;
    QCOMPARE(BatchSize, batch);
    QCOMPARE(DefaultBatchSize, defaultBatch);
    QCOMPARE(ReconnectEachBatch, reconnect);
    QCOMPARE(SaveExchangeLog, saveLog);
    // The plain option text never stays on disk.
    QVERIFY(!QFile::exists(folder.path("Option.ttt")));
    QVERIFY(r.steps.indexOf("gateway queries") < 0);
}

// A database script with a good insert, a failing batch and a tail without
// "go", started twice: the insert ran once, the error is in the log, the tail
// never ran, and the version is recorded at the first start.
void TestMainWindow::databaseScriptRunsOnce()
{
    ProgramFolder folder;
    Recorder r;
    recordStartup(r);
    AddParamRows({"bNoCheckSpeed|1|SysSet"});
    TForm1::Hooks().isOnline = [] { return false; };
    WriteIniValue("VerNo", "Set", "2.0", UpdateIniPath());
    folder.write("DB.upt", ToGbk("insert into tParamSet ([name],[value],[memo]) values('脚本','1','test')\r\ngo\r\n"
                                 "bad sql here\r\ngo\r\n"
                                 "insert into tParamSet ([name],[value],[memo]) values('尾部','1','test')\r\n"));
    for (int start = 1; start <= 2; ++start) {
        TForm1 form;
        QCOMPARE(QueryInteger("select count(*) from tParamSet where name='脚本'"), 1);
        QCOMPARE(QueryInteger("select count(*) from tParamSet where name='尾部'"), 0);
        QCOMPARE(GetParam("DBVer2", "UpdateSet"), QStringLiteral("2.0"));
        QVERIFY(FromGbk(folder.read("updateErrLog.txt")).startsWith("bad sql here\r\n\r\n\r\n"));
    }
    QCOMPARE(folder.takeMessages(), QStringList());
}

// The start installs the update packages past one it refuses, and refuses
// that one at the first start only.
void TestMainWindow::updatePackagesPastARefusedOne()
{
    ProgramFolder folder;
    Recorder r;
    recordStartup(r);
    AddParamRows({"bNoCheckSpeed|1|SysSet"});
    folder.write("z1.zzz", UpdatePackageBytes({"file1.txt|package 1", "..\\outside.txt|x"}));
    folder.write("z2.zzz", UpdatePackageBytes({"file2.txt|package 2"}));
    folder.write("install1.bat", "echo\r\n");
    folder.write("install2.bat", "echo\r\n");
    const QString refused = QStringLiteral("升级包z1.zzz含有程序文件夹以外的文件，未能安装");
    for (int start = 1; start <= 2; ++start) {
        r.scripts.clear();
        {
            TForm1 form;
        }
        const QStringList packageBoxes = folder.takeMessages().filter(QStringLiteral("升级包"));
        QCOMPARE(packageBoxes, start == 1 ? QStringList{refused} : QStringList());
        QCOMPARE(r.scripts, start == 1 ? QStringList{"install2.bat"} : QStringList());
        QCOMPARE(folder.read("file2.txt"), QByteArray("package 2"));
        QVERIFY(!QFileInfo::exists(folder.path("file1.txt")));
    }
}

void TestMainWindow::titlesForUpdater_data()
{
    QTest::addColumn<QByteArray>("oem");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no branding") << QByteArray() << DefaultAppTitle()
                                 << QStringList{"bNoShowMessage", "bShowExe=pravik", "cTitle1=Linqora-[登录]",
                                                "cTitle2=" + DefaultAppTitle()};
    // OEM.ini is GBK: "短信通" / "短信通 客户管理" (a title with a blank stays whole).
    QTest::newRow("branding") << QByteArray("[Tilte]\r\nShortName=\xb6\xcc\xd0\xc5\xcd\xa8\r\nSoftName=\xb6\xcc\xd0\xc5\xcd\xa8 \xbf\xcd\xbb\xa7\xb9\xdc\xc0\xed\r\n")
                              << QStringLiteral("短信通 客户管理")
                              << QStringList{"bNoShowMessage", "bShowExe=pravik", QStringLiteral("cTitle1=短信通-[登录]"),
                                             QStringLiteral("cTitle2=短信通 客户管理")};
}

void TestMainWindow::titlesForUpdater()
{
    QFETCH(QByteArray, oem);
    QFETCH(QString, caption);
    QFETCH(QStringList, args);
    ProgramFolder folder;
    Recorder r;
    recordStartup(r);
    AddParamRows({"bNoCheckSpeed|1|SysSet"});
    if (!oem.isEmpty())
        folder.write("OEM.ini", oem);
    TForm1 form;
    form.FormActivate();
    QCOMPARE(form.windowTitle(), caption);
    QCOMPARE(QCoreApplication::applicationName(), caption);
    QCOMPARE(r.updaterArgs, args);
    // A second activation builds nothing again.
    r.steps.clear();
    form.FormActivate();
    QVERIFY(r.steps.isEmpty());
}

void TestMainWindow::noticePage_data()
{
    QTest::addColumn<QByteArray>("oem");
    QTest::addColumn<QString>("site"); // tParamSet ProviderSite
    QTest::addColumn<QString>("page"); // "" = no address (the cached notice), "-" = no page, the pane hidden
    QTest::newRow("no site known: no address") << QByteArray() << "" << "";
    QTest::newRow("the branding's site") << QByteArray("[Setting]\r\nProviderSite=http://sms.example/\r\n") << ""
                                         << "http://sms.example/list.aspx?sn=SN300";
    QTest::newRow("a site of slashes only") << QByteArray("[Setting]\r\nProviderSite=/\r\n") << "" << "";
    QTest::newRow("the agent list of the provider's site") << QByteArray() << "http://site.example.test/"
                                                           << "http://site.example.test/list.aspx?sn=SN300";
    QTest::newRow("branded page") << QByteArray("[Tilte]\r\nSoftName=Brand\r\n[Setting]\r\nLinkURL=http://notice.example/n.aspx\r\n")
                                  << "http://site.example.test" << "http://notice.example/n.aspx?sn=SN300";
    QTest::newRow("branding without a page") << QByteArray("[Tilte]\r\nSoftName=Brand\r\n") << "" << "-";
}

// The notice page under the tree is asked for with the account serial.
void TestMainWindow::noticePage()
{
    QFETCH(QByteArray, oem);
    QFETCH(QString, site);
    QFETCH(QString, page);
    ProgramFolder folder;
    Recorder r;
    recordStartup(r);
    AddParamRows({"bNoCheckSpeed|1|SysSet"});
    if (!site.isEmpty())
        AddParamRows({"ProviderSite|" + site + "|network"});
    QVERIFY(ExecSqlStatement("insert into Account (RegSerial, passwd) values ('SN300', 'pw3')"));
    TForm1::Hooks().isOnline = [] { return false; };
    if (!oem.isEmpty())
        folder.write("OEM.ini", oem);
    QStringList opened;
    TForm1::Hooks().openNoticePage = [&opened](const QUrl &url) { opened << url.toString(); };
    TForm1 form;
    form.show();
    QTRY_VERIFY(!form.FirstActivation);
    QCOMPARE(opened, page == "-" ? QStringList() : QStringList{page});
    QCOMPARE(form.WebBrowser2->isVisible(), page != "-");
}

void TestMainWindow::balanceCommand_data()
{
    QTest::addColumn<QString>("reply"); // "" = the peer's own
    QTest::addColumn<GatewayPeer::Fault>("fault");
    QTest::addColumn<QStringList>("messages");
    using Fault = GatewayPeer::Fault;
    QTest::newRow("balance") << "" << Fault::None << QStringList{"您的账户可用条数为:800"};
    QTest::newRow("refused") << "#GETBAL#ERR#<EOF>" << Fault::None << QStringList{"查询余额失败"};
    QTest::newRow("gateway error") << "#ERR#<EOF>" << Fault::None << QStringList{"查询余额失败"};
    QTest::newRow("answer padded to 3 MiB")
        << "" << Fault::Padded << QStringList{"查询余额失败：网关的应答过长（超过1048576字节），读不出余额"};
    QTest::newRow("answer cut") << "" << Fault::Cut << QStringList{"查询余额失败：网关的应答不完整，读不出余额"};
    QTest::newRow("connection closed") << "" << Fault::Close << QStringList{"查询余额失败：网关断开了连接，没有应答"};
}

void TestMainWindow::balanceCommand()
{
    QFETCH(QString, reply);
    QFETCH(GatewayPeer::Fault, fault);
    QFETCH(QStringList, messages);
    peer.setFault("GETBAL", fault, 3 << 20);
    ProgramFolder folder;
    Recorder r;
    recordStartup(r);
    AddParamRows({"bNoCheckSpeed|1|SysSet"});
    TForm1::Hooks().isOnline = [] { return false; };
    TForm1 form;
    AccountSerial = "SN300";
    AccountPassword = "pw3";
    ServerHost = "127.0.0.1";
    ServerPort = QString::number(peer.port());
    if (!reply.isEmpty())
        peer.setReply("GETBAL", reply);
    folder.takeMessages();
    form.MenuGetBalanceClick();
    QCOMPARE(folder.takeMessages(), messages);
}

namespace {
// Notes the show and hide events of a window.
class ShowHideWatch : public QObject {
public:
    ShowHideWatch(QWidget *window, QSet<QEvent::Type> *seen) : m_seen(seen) { window->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide || event->type() == QEvent::Show)
            m_seen->insert(event->type());
        return false;
    }

private:
    QSet<QEvent::Type> *m_seen;
};
} // namespace

void TestMainWindow::receiveCommand_data()
{
    QTest::addColumn<bool>("otherProgramInFront");
    QTest::newRow("our window in front") << false;
    QTest::newRow("another window in front") << true;
}

// New messages of an automatic receive leave a sign without ever hiding the
// window or taking the keyboard from where the user types.
void TestMainWindow::receiveCommand()
{
    QFETCH(bool, otherProgramInFront);
    ProgramFolder folder;
    Recorder r;
    recordStartup(r);
    AddParamRows({"bNoCheckSpeed|1|SysSet"});
    TForm1::Hooks().isOnline = [] { return false; };
    TForm1 form;
    AccountSerial = "SN300";
    AccountPassword = "pw3";
    ServerHost = "127.0.0.1";
    ServerPort = QString::number(peer.port());
    peer.queueIncoming({"13900000009", QStringLiteral("收到，谢谢"), QDateTime::currentDateTime(), QString()});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, WaitLimitMs));
    QWidget other;
    QWidget *front = &form;
    if (otherProgramInFront) {
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other, WaitLimitMs));
        front = &other;
    }
    front->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), front);
    QSet<QEvent::Type> seen;
    ShowHideWatch watch(&form, &seen);
    // The main window's sign, noted as it is given, with whether the progress
    // window would show without taking the keyboard (the offscreen platform
    // activates every window it shows, so the progress here is kept off the screen).
    const std::function<void()> flash = ReceiveHooks().flashMainWindow;
    double opacity = -1;
    bool progressQuiet = false;
    ReceiveHooks().flashMainWindow = [&] {
        flash();
        opacity = form.windowOpacity();
        progressQuiet = PoolProcessForm && PoolProcessForm->testAttribute(Qt::WA_ShowWithoutActivating);
    };
    EnsurePoolProcessForm()->setAttribute(Qt::WA_DontShowOnScreen);
    // The automatic receive, as its timer runs it.
    form.AutoReceiveTimer->setSingleShot(true);
    form.AutoReceiveTimer->start(10);
    QTRY_VERIFY(opacity >= 0);
    form.AutoReceiveTimer->stop();
    ReceiveHooks().flashMainWindow = flash;
    FreePoolProcessForm();
    QVERIFY(progressQuiet);
    // Our window in front blinks in place; behind another it asks for attention.
    QCOMPARE(opacity < 1.0, !otherProgramInFront);
    QTest::qWait(300); // past the blink
    QCOMPARE(form.StatusPanel1->text(), QStringLiteral("已接收到新的短信"));
    QVERIFY(seen.isEmpty());
    QVERIFY(form.isVisible());
    QCOMPARE(QApplication::activeWindow(), front);
    QCOMPARE(form.windowOpacity(), 1.0);
    QCOMPARE(QueryInteger("select count(*) from tSMSLists where SMSType=2"), 1);
    QCOMPARE(QueryString("select SMSContent from tSMSLists where SMSType=2"), QStringLiteral("收到，谢谢"));
    QVERIFY(peer.words().contains("RECSMS"));
}

void TestMainWindow::dayHeaders_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("header");
    QTest::newRow("lunar day 1 of the 11th month") << QDate(2020, 12, 15) << "12月15日  十一月初一  世界强化免疫日";
    QTest::newRow("30th of the 10th month") << QDate(2020, 12, 14) << "12月14日  十月三十";
    QTest::newRow("leap month") << QDate(2023, 3, 22) << "3月22日  闰二月初一  世界水日";
    QTest::newRow("both festivals") << QDate(2024, 2, 10) << "2月10日  一月初一  国际气象节 春节";
    QTest::newRow("20th day") << QDate(2024, 2, 29) << "2月29日  一月二十";
}

// The schedule's day headers as the running program shows them, with the
// lunar month and day.
void TestMainWindow::dayHeaders()
{
    QFETCH(QDate, date);
    ProgramFolder folder;
    Recorder r;
    recordStartup(r);
    AddParamRows({"bNoCheckSpeed|1|SysSet"});
    TForm1 form;
    form.ShowPanel(3);
    auto *schedule = form.ShownPanel<Tdaytablefom>();
    QVERIFY(schedule);
    schedule->DateNavigator->setSelectedDate(date);
    auto *header = schedule->Scheduler->findChild<QLabel *>(QStringLiteral("DayHeader0"));
    QVERIFY(header);
    QTEST(header->text(), "header");
}

// The tool bar offers no menu of its own (one that could only hide it).
void TestMainWindow::toolBarHasNoMenu()
{
    ProgramFolder folder;
    Recorder r;
    recordStartup(r);
    AddParamRows({"bNoCheckSpeed|1|SysSet"});
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, WaitLimitMs));
    auto *toolBar = form.findChild<QToolBar *>(QStringLiteral("ToolBar1"));
    QVERIFY(toolBar && toolBar->isVisible());
    const QPoint at(toolBar->width() - 2, toolBar->height() / 2);
    // A menu would run modally: note it and close it rather than wait on it.
    QString menu;
    QTimer::singleShot(100, &form, [&menu] {
        if (auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *a : popup->actions())
                menu += a->text() + QLatin1Char(' ');
            popup->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, toolBar->mapToGlobal(at));
    QApplication::sendEvent(toolBar, &event);
    QTest::qWait(150);
    QVERIFY2(menu.isEmpty(), qPrintable(menu));
    QVERIFY(toolBar->isVisible());
}

// The home page toggle (主页) shows the page over the whole work area each
// time it goes down; up again, the panel is back.
void TestMainWindow::homePageFillsTheWorkArea()
{
    ProgramFolder folder;
    Recorder r;
    recordStartup(r);
    AddParamRows({"bNoCheckSpeed|1|SysSet"});
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, WaitLimitMs));
    QTRY_VERIFY(!form.FirstActivation);
    const auto inWindow = [&form](const QWidget *w) { return QRect(w->mapTo(&form, QPoint(0, 0)), w->size()); };
    const QRect work = inWindow(form.findChild<QScrollArea *>(QStringLiteral("Panel2Area")));
    QVERIFY2(work.width() > 400 && work.height() > 300, qPrintable(QString::number(work.width())));
    QAction *home = form.action(QStringLiteral("ToolButton10"));
    for (int press = 1; press <= 2; ++press) {
        home->trigger();
        QVERIFY(home->isChecked());
        QVERIFY(form.Panel3->isVisible());
        QVERIFY(!form.Panel2->isVisible());
        QCOMPARE(inWindow(form.Panel3), work);
        home->trigger();
        QVERIFY(!form.Panel3->isVisible());
        QVERIFY(form.Panel2->isVisible());
    }
}

// On a 1024-pixel screen the tool bar's buttons do not all fit: its overflow
// button "››" shows those that did not, and they run their commands.
void TestMainWindow::toolBarOverflow()
{
    ProgramFolder folder;
    Recorder r;
    recordStartup(r);
    AddParamRows({"bNoCheckSpeed|1|SysSet"});
    TForm1 form;
    form.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&form, WaitLimitMs));
    auto *bar = form.findChild<QToolBar *>(QStringLiteral("ToolBar1"));
    QList<QAction *> hidden;
    for (QAction *a : bar->actions())
        if (a->isVisible() && !bar->widgetForAction(a)->isVisible())
            hidden << a;
    QVERIFY(!hidden.isEmpty());
    QVERIFY(hidden.contains(form.action(QStringLiteral("ToolButton10"))));
    auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    QVERIFY(more && more->isVisible());
    ClickAsUser(more);
    QWidget *home = nullptr;
    QTRY_VERIFY((home = bar->widgetForAction(form.action(QStringLiteral("ToolButton10")))) && home->isVisible() &&
                QRect(home->mapTo(&form, QPoint(0, 0)), home->size()).intersects(form.rect()));
    for (QAction *a : hidden)
        QVERIFY2(bar->widgetForAction(a)->isVisible(), qPrintable(a->text()));
    ClickAsUser(home);
    QTRY_VERIFY(form.Panel3->isVisible());
}

// A batch an earlier run left in doubt that the gateway took: the start asks
// the gateway (GETRET) and its numbers count as delivered; offline, the
// question waits until the gateway answers.
void TestMainWindow::batchInDoubtSettledAtStart_data()
{
    QTest::addColumn<bool>("online");
    QTest::newRow("online") << true;
    QTest::newRow("offline at start") << false;
}

void TestMainWindow::batchInDoubtSettledAtStart()
{
    QFETCH(bool, online);
    ProgramFolder folder;
    Recorder r;
    recordStartup(r);
    TForm1::Hooks().isOnline = [online] { return online; };
    pointAtPeer(peer.port());
    QVERIFY(execAll({"insert into tSMSLists (SMSId, SMSType, SMSCount, SMSErrCount, Alterable) values (5, 1, 3, 2, '1')",
                     "insert into tSMSListsChild (smsId, phone, errorCode) values (5, '13900000001', '')",
                     "insert into tSMSListsChild (smsId, phone, errorCode) values (5, '13900000002', '0')",
                     "insert into tSMSListsChild (smsId, phone, errorCode) values (5, '13900000003', '0')"}));
    QVERIFY(WriteUnconfirmedBatch({"13900000002", "13900000003"}, 2, "0102030405000", 2));
    folder.write(ErrMobileIdFile(), "5\r\n");
    peer.setLastBatch("2,0102030405000");
    UnconfirmedBatchRetryMs = 20;
    TForm1 form;
    QCOMPARE(peer.words().contains("GETRET"), online);
    if (!online)
        QTRY_VERIFY(peer.words().contains("GETRET"));
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where smsId = 5 and errorCode = '0'"), 0);
    QCOMPARE(QueryInteger("select SMSErrCount from tSMSLists where SMSId = 5"), 0);
    // No failed recipient is left: it is no failed record any more.
    QCOMPARE(QueryString("select coalesce(Alterable, '') from tSMSLists where SMSId = 5"), QString());
    QVERIFY(!QFile::exists(folder.path(ErrMobileCountFile())));
    QVERIFY(folder.takeMessages().contains("为避免多发现象，已刷新发送成功记录"));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
