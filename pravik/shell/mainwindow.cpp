#include "shell/mainwindow.h"
#include "send/sendjournal.h"

#include "gateway/accountoperations.h"
#include "shell/accountwindows.h"
#include "appfiles.h"
#include "shell/aboutbox.h"
#include "sending/senderopeners.h"
#include "core/contacts/contactservices.h"
#include "sending/composewindow.h"
#include "records/failedrecordspanel.h"
#include "sending/legacysender.h"
#include "sending/legacytemplates.h"
#include "sending/specialsendwindow.h"
#include "sending/datesearchwindow.h"
#include "sending/datesmssettings.h"
#include "calendar/festivals.h"
#include "sending/festivalwindows.h"
#include "calendar/greetings.h"
#include "pravik/contacts/importwizard.h"
#include "pravik/contacts/numberareawindows.h"
#include "sending/legacygreetings.h"
#include "records/querybuilder.h"
#include "sending/taskwizard.h"
#include "records/replyrules.h"
#include "pravik/contacts/targetpurchasewindows.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "widgets/embeddedpanel.h"
#include "gateway/gateway.h"
#include "gateway/httpgateway.h"
#include "inifile.h"
#include "messagebox.h"
#include "gateway/networksettings.h"
#include "shell/networkwindow.h"
#include "data/operationwindows.h"
#include "shell/operatorwindows.h"
#include "gateway/noticepage.h"
#include "gateway/providerpages.h"
#include "receive/receiveengine.h"
#include "widgets/restrictedbrowser.h"
#include "data/rights.h"
#include "send/sendstate.h"
#include "data/settings.h"
#include "skin.h"
#include "gateway/speedtest.h"
#include "shell/speedtestwindow.h"
#include "suite/suitelinks.h"
#include "shell/systemsettings.h"
#include "sending/taskreminders.h"
#include "send/tasks.h"
#include "send/sendentry.h"
#include "suite/updatepackages.h"
#include "windowlink.h"
#include "widgets/modalwindows.h"
#include "pravik/contacts/groupchooser.h"
#include "shell/splitdialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QSqlQuery>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <utility>


namespace {

QString oem(const QString &key, const QString &section)
{
    return ReadOemSetting(key, section);
}

QString updateIni(const QString &key, const QString &section = QStringLiteral("Set"))
{
    return ReadIniValue(key, section, UpdateIniPath());
}

void trace(const QString &step)
{
    if (TForm1::Hooks().trace)
        TForm1::Hooks().trace(step);
}

} // namespace

TForm1::StartupHooks &TForm1::Hooks()
{
    static StartupHooks hooks = [] {
        StartupHooks h;
        // Install scripts run hidden in the program folder; nothing waits for them.
        h.startScript = [](const QString &script) {
            QProcess::startDetached(QStringLiteral("/bin/sh"), {script}, AppDir());
        };
        h.runSpeedTest = [] {
            TFormTestSpeed speed;
            speed.ButtonClose->setText(QStringLiteral("直接进入"));
            ExecModal(speed);
        };
        h.startUpdater = [](const QString &program, const QStringList &args) {
            if (QFileInfo(program).isExecutable())
                QProcess::startDetached(program, args, AppDir());
        };
        h.isOnline = [] { return true; };
        h.openNoticePage = [](const QUrl &url) {
            if (TForm1 *main = MainWindow())
                main->OpenNoticePage(url);
        };
        h.loadTaskReminders = [] { TaskMonitor().LoadTodayTasks(); };
        h.loadGreetingKinds = [] {
            EnsureFestivalRows();
            LoadGreetingKinds();
        };
        h.takeOverCommandLine = [] {
            if (TForm1 *main = MainWindow())
                main->CommandLineHandOver(QCoreApplication::arguments().mid(1));
        };
        h.armAutoReceive = [] {
            if (TForm1 *main = MainWindow())
                ArmAutoReceiveTimer(main->AutoReceiveTimer);
        };
        return h;
    }();
    return hooks;
}

TForm1::TForm1(QWidget *parent) : TMainFormBase(parent)
{
    setObjectName(QStringLiteral("Form1"));
    Form1 = this;
    ShownContactViewId = [] { return Form1 ? Form1->CurrentViewId : 0; };
    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(status);
    StatusPanel0 = new QLabel(status);
    StatusPanel1 = new QLabel(status);
    status->addWidget(StatusPanel0, 1);
    status->addWidget(StatusPanel1, 1);
    InstallSenderOpeners();
    // The number purchase windows, with the main window's recharge and balance query.
    TPurchaseWindow::Hooks() = {[this] { MenuChargeUpClick(); }, [this] { MenuGetBalanceClick(); }};
    RegisterTaskHooks(this);
    // The date greetings: every minute, those whose time has come.
    riqiTimer = new QTimer(this);
    riqiTimer->setObjectName(QStringLiteral("riqiTimer"));
    riqiTimer->setInterval(60000);
    connect(riqiTimer, &QTimer::timeout, this, [] { GreetingTimer().Tick(); });
    riqiTimer->start();
    AutoReceiveTimer = new QTimer(this);
    AutoReceiveTimer->setObjectName(QStringLiteral("TimerAutoReceive"));
    SendEntryHooks().openRecharge = [this] { ShowRechargeWindow(this); };
    createMenus();
    CreateTreeAndPanels();
    createMaintenanceCommands();
    ReceiveHooks().showReceivedRecords = [this] { ShowReceivedRecords(); };
    SentRecordsChangedHook() = [self = QPointer<TForm1>(this)] {
        if (self)
            self->ShowSentRecords();
    };
    ReceiveHooks().showStatus = [this](const QString &text) { StatusPanel1->setText(text); };
    // New messages: a sign that never takes the keyboard from the program
    // the user is typing in. Our window in front blinks in place for 200 ms
    // (it stays mapped, so the focus stays where it is); behind another
    // program it asks for attention through the window system's flag; a
    // window in the tray stays there.
    ReceiveHooks().flashMainWindow = [this] {
        if (!isVisible())
            return;
        if (!isActiveWindow()) {
            QApplication::alert(this);
            return;
        }
        setWindowOpacity(0.3);
        QTimer::singleShot(200, this, [this] { setWindowOpacity(1.0); });
    };
    connect(AutoReceiveTimer, &QTimer::timeout, this, [this] {
        // The timer waits while anything else talks to the gateway or a message is being written.
        if (SendSMSForm || SystemBusy || !DataModule1 || !DataModule1->isOpen())
            return;
        StatusPanel1->setText(QStringLiteral("正接收短信..."));
        AutoReceiveSilent = true;
        // The progress window of an automatic receive shows without taking
        // the keyboard from where the user is typing.
        auto *progress = qobject_cast<QWidget *>(::Windows().EnsurePoolProgress()->viewObject());
        if (progress)
            progress->setAttribute(Qt::WA_ShowWithoutActivating, true);
        MenuRecvSMSClick();
        if (progress)
            progress->setAttribute(Qt::WA_ShowWithoutActivating, false);
        // "已接收到新的短信" stays as the sign that messages came.
        if (StatusPanel1->text() == QLatin1String("正接收短信..."))
            StatusPanel1->clear();
    });
    resize(1024, 700);

    m_link = new WindowLinkServer(this);
    m_link->onClose = [this]() {
        m_closeAskedByProgram = true;
        close();
        m_closeAskedByProgram = false;
    };
    createMessengerLink();
    setCaption(DefaultAppTitle());
    FormCreate();
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
    // A notice page still coming goes with the window, unread.
    delete std::exchange(m_noticeFetch, nullptr);
}

void TForm1::setCaption(const QString &caption)
{
    setWindowTitle(caption);
    // The tray icon tells whose it is.
    if (TrayIcon)
        TrayIcon->setToolTip(caption);
    m_link->listen(caption);
}

void TForm1::FormCreate()
{
    // 1.
    StartingUp = true;
    setUpdatesEnabled(false);

    // 2. Pending update packages and their install scripts.
    trace(QStringLiteral("packages"));
    RunUpdatePackages(Hooks().startScript);

    // 3. Test switches of the send progress window.
    TestYEMode = updateIni(QStringLiteral("TestYE")) == QLatin1String("1");
    TestYE2Mode = updateIni(QStringLiteral("TestYE2")) == QLatin1String("1");
    TestAllMode = updateIni(QStringLiteral("TestAll")) == QLatin1String("1");

    // 4. No phone call is up after a start.
    WriteIniValue(QStringLiteral("OnCalling"), QStringLiteral("toim"), QString(), UpdateIniPath());

    // 5. The merge-field list of the contact columns.
    {
        QStringList columns;
        QSqlQuery query(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
        if (query.exec(QStringLiteral("select ColumnName,DisplayName from tGridViewSetFields where GridViewID=66 order by ColPosition "))) {
            while (query.next())
                columns << FieldToString(query.value(0)) + QStringLiteral(" as ") + FieldToString(query.value(1));
        }
        ContactColumnList = columns.join(QLatin1Char(','));
    }

    // 6. A pending database script.
    trace(QStringLiteral("database script"));
    const QString verNo = updateIni(QStringLiteral("VerNo"));
    if (DatabaseScriptPending(verNo))
        RunDatabaseScript(verNo);

    // A send killed mid-way (crash, power loss) left its journal: the part
    // it was sending is recorded now, before anything shows the records.
    RecoverSendJournal();

    // 7. Branding type.
    OemType = oem(QStringLiteral("OEMType"), QStringLiteral("Setting")).toInt();

    // 8. The per-account option file (read in memory; see applyOptionKeys).
    trace(QStringLiteral("option file"));
    QByteArray optionText;
    const bool haveOptions = ReadOptionFile(&optionText);

    // 9. Date and time formats.
    ShortDateFormat = QStringLiteral("yyyyMMdd");
    LongDateFormat = QStringLiteral("yyyyMMdd");
    ShortTimeFormat = QStringLiteral("HHMM");
    LongTimeFormat = QStringLiteral("HHMMss");
    DateSeparator = QStringLiteral("-");

    // 10.
    HaveNewField = GetParam(QStringLiteral("HaveNewField"), QStringLiteral("UpdateSet")) == QLatin1String("1");
    trace(QStringLiteral("transport"));
    BindTransport(false);
    SendStateCode = 0;
    ClearScheduleFields();

    // 11.
    trace(QStringLiteral("task reminders"));
    if (Hooks().loadTaskReminders)
        Hooks().loadTaskReminders();
    FirstActivation = true;
    SelectFirstGroup = true;

    // 12.
    if (updateIni(QStringLiteral("IsUpdateSuccess")) != QLatin1String("1")) {
        MarkSentSuccessful();
        WriteIniValue(QStringLiteral("IsUpdateSuccess"), QStringLiteral("Set"), QStringLiteral("1"), UpdateIniPath());
    }

    // 13.
    trace(QStringLiteral("panel"));
    ShowPanel(1);
    if (Hooks().loadGreetingKinds)
        Hooks().loadGreetingKinds();

    // 14. The account.
    trace(QStringLiteral("account"));
    LoadAccount();

    // 15. The network settings.
    LoadGatewaySettings();

    // 16. The special service number and the charge coefficient.
    ChargeCoefficient = 1.0;
    if (!AccountSerial.isEmpty() && Hooks().isOnline && Hooks().isOnline()) {
        trace(QStringLiteral("gateway queries"));
        if (HttpMode) {
            QString code;
            if (HttpGateway::GetCode(AccountSerial, AccountPassword, &code, verNo)) {
                SpecialServiceCode = code;
                StatusPanel0->setText(QStringLiteral("软件序列号：") + AccountSerial + QStringLiteral(" 特服号：") + code);
            }
        } else {
            QString reply;
            GatewayRequest(QStringLiteral("#GETCODE#args#") + AccountSerial + QStringLiteral("#args#") + verNo +
                               QStringLiteral("<EOF>"),
                           false, true, false, false, 0, nullptr, reply);
            const int lt = ReplyPos(QStringLiteral("<"), reply);
            if (reply.startsWith(QLatin1String("#GETCODE#SUC#")) && lt > 0) {
                SpecialServiceCode = ReplyMid(reply, 14, lt - 14);
                StatusPanel0->setText(QStringLiteral("软件序列号：") + AccountSerial + QStringLiteral(" 特服号：") +
                                      SpecialServiceCode);
            }
            GatewayRequest(QStringLiteral("#GETGD#args#") + AccountSerial + QStringLiteral("<EOF>"), false, true,
                           false, false, 0, nullptr, reply);
            const int gdLt = ReplyPos(QStringLiteral("<"), reply);
            if (reply.startsWith(QLatin1String("#GETGD#SUC#")) && gdLt > 0) {
                bool ok = false;
                const double coefficient = ReplyMid(reply, 12, gdLt - 12).trimmed().toDouble(&ok);
                if (ok)
                    ChargeCoefficient = coefficient;
            }
        }
    }

    // A batch an earlier run left in doubt is settled with the gateway now,
    // or as soon as it answers.
    SettleUnconfirmedBatch(!AccountSerial.isEmpty() && Hooks().isOnline && Hooks().isOnline());

    // 17. The main window's skin. The menu ticks the skin the window shows:
    // none (Windows经典) when no choice is stored or its file cannot be read.
    {
        static const QStringList stored = {"4", "3", "2", "22", "1", "5", "6", "7"};
        const QString choice = GetParam(QStringLiteral("CurSkin"), QStringLiteral("SkinSet"));
        if (stored.contains(choice)) {
            MainWindowSkin().SkinFile = SkinFileOf(GetParam(QStringLiteral("Skin") + choice, QStringLiteral("SkinSet")));
            CheckSkinItem(MainWindowSkin().Activate() ? choice : QStringLiteral("0"));
        } else if (choice == QLatin1String("0")) {
            MainWindowSkin().Deactivate();
            CheckSkinItem(choice);
        } else if (!MainWindowSkin().Active()) {
            CheckSkinItem(QStringLiteral("0"));
        }
    }

    // 18. Branding.
    const QString softName = oem(QStringLiteral("SoftName"), QStringLiteral("Tilte"));
    if (!softName.isEmpty()) {
        setCaption(softName);
        const QString shortCompany = oem(QStringLiteral("ShortCompany"), QStringLiteral("Tilte"));
        const QString ico16 = oem(QStringLiteral("ICO16"), QStringLiteral("Setting"));
        if (!ico16.isEmpty()) {
            const QIcon icon(AppFile(ico16));
            if (!icon.isNull()) {
                QApplication::setWindowIcon(icon);
                setWindowIcon(icon);
            }
        }
        const QString ico32 = oem(QStringLiteral("ICO32"), QStringLiteral("Setting"));
        QAction *home = action(QStringLiteral("ToolButton10"));
        if (!ico32.isEmpty()) {
            const QIcon icon(AppFile(ico32));
            if (!icon.isNull())
                home->setIcon(icon);
        }
        home->setText(shortCompany + QStringLiteral("主页"));
        action(QStringLiteral("skin1"))->setText(shortCompany + QStringLiteral("经典1"));
        action(QStringLiteral("skin22"))->setText(shortCompany + QStringLiteral("经典2"));
    }

    // 19. The festival window; it shows after the speed test, which it
    // would otherwise cover (it stays above the main window).
    trace(QStringLiteral("festival"));
    const bool festivalWindow = (GetParam(QStringLiteral("bBirthday"), QStringLiteral("SysSet")) == QLatin1String("1") ||
                                 QueryBoolean(QStringLiteral("select IsUsed from Festival limit 1")));

    // 20. Option keys and the controls shown and hidden at start.
    applyOptionKeys(haveOptions, optionText);
    for (const char *name : {"F1", "M1", "N41", "N28", "Z1", "N36", "T2", "N43", "NNet", "ToolButton12",
                             "ToolButton11", "ToolButton18", "ToolButton13", "ToolButton14", "ToolButton16"})
        action(QString::fromLatin1(name))->setVisible(true);
    for (const char *name : {"ToolButton9", "ToolButton15", "ToolButton21"})
        action(QString::fromLatin1(name))->setVisible(false);
    SignatureMode = true;

    // 21. The company signature.
    CompanySignature = QueryString(QStringLiteral("select sSign from Account"));
    if (CompanySignature.isEmpty())
        CompanySignature = oem(QStringLiteral("ShortCompany"), QStringLiteral("Tilte"));
    if (CompanySignature.isEmpty())
        CompanySignature = QStringLiteral("Tavrel");

    // 22.
    setUpdatesEnabled(true);
    StartingUp = false;

    // 23. The server speed test.
    if (GetParam(QStringLiteral("bNoCheckSpeed"), QStringLiteral("SysSet")) != QLatin1String("1")) {
        trace(QStringLiteral("speed test"));
        if (Hooks().runSpeedTest)
            Hooks().runSpeedTest();
    }
    if (festivalWindow) {
        trace(QStringLiteral("festival window"));
        // Shown once this window is on the screen: a window manager stacks
        // the reminder above its owner only when the owner was there first.
        if (isVisible())
            ShowFestivalReminder(this);
        else
            m_festivalPending = true;
    }

    // 24.
    trace(QStringLiteral("auto receive"));
    if (Hooks().armAutoReceive)
        Hooks().armAutoReceive();
}

void TForm1::applyOptionKeys(bool haveOptions, const QByteArray &optionText)
{
    auto key = [&](const QString &section, const QString &name) {
        return haveOptions ? IniFile::ReadFromText(optionText, section, name) : QString();
    };
    // A Buff or Size that is not a whole number leaves the batch size as it is.
    int n = 0;
    if (BatchSizeFromText(key(AccountSerial, QStringLiteral("Buff")), &n))
        BatchSize = n;
    DefaultBatchSize = BatchSize;
    if (BatchSizeFromText(updateIni(QStringLiteral("Size")), &n))
        BatchSize = n;
    if (key(AccountSerial, QStringLiteral("bDis")) == QLatin1String("1"))
        ReconnectEachBatch = true;
    if (key(QStringLiteral("ALL"), QStringLiteral("NoSaveLog")) == QLatin1String("1"))
        SaveExchangeLog = false;
}

// The tool bar and the menu bar offer no menu of their own: it would only
// hide the tool bar with no command to bring it back.
QMenu *TForm1::createPopupMenu()
{
    return nullptr;
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (FirstActivation)
        QTimer::singleShot(0, this, [this] { FormActivate(); });
    if (m_festivalPending) {
        m_festivalPending = false;
        QTimer::singleShot(0, this, [this] { ShowFestivalReminder(this); });
    }
}

void TForm1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && FirstActivation)
        FormActivate();
    // The minimise command hides the window into the tray.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                MinimizeToTray();
        });
}

void TForm1::FormActivate()
{
    if (!FirstActivation)
        return;
    FirstActivation = false;
    setUpdatesEnabled(false);

    // 1-2.
    trace(QStringLiteral("tree"));
    BuildNavigationTree();

    // 4-6. Titles.
    const QString shortName = oem(QStringLiteral("ShortName"), QStringLiteral("Tilte"));
    const QString loginTitle = shortName.isEmpty() ? QStringLiteral("Linqora-[登录]") : shortName + QStringLiteral("-[登录]");
    QString mainTitle = oem(QStringLiteral("SoftName"), QStringLiteral("Tilte"));
    // The notice page under the tree: the branding's page (without one the
    // tree fills the left column), or without branding the provider's agent
    // list on the provider's site (the one the program's own pages use when
    // it is set, else the branding's); either is asked for with the serial.
    // Without a site known the pane gets no address: it shows the cached notice.
    QString site = ProviderPages::SiteAddress();
    if (site.isEmpty() && ProviderSiteConfigured())
        site = ProviderSite();
    const QString page = mainTitle.isEmpty() ? (site.isEmpty() ? QString() : site + QStringLiteral("/list.aspx"))
                                             : oem(QStringLiteral("LinkURL"), QStringLiteral("Setting"));
    if (!mainTitle.isEmpty() && page.isEmpty() && WebBrowser2)
        WebBrowser2->hide();
    else if (Hooks().openNoticePage)
        Hooks().openNoticePage(page.isEmpty() ? QUrl()
                                              : QUrl(page + QStringLiteral("?sn=") +
                                                     QString::fromLatin1(QUrl::toPercentEncoding(AccountSerial))));
    if (!mainTitle.isEmpty()) {
        QCoreApplication::setApplicationName(mainTitle);
        if (oem(QStringLiteral("AnswerURL"), QStringLiteral("Setting")).isEmpty())
            action(QStringLiteral("MenuUpdate"))->setVisible(false);
        if (oem(QStringLiteral("EditURL"), QStringLiteral("Setting")).isEmpty())
            action(QStringLiteral("N24"))->setVisible(false);
    } else {
        mainTitle = DefaultAppTitle();
        QCoreApplication::setApplicationName(mainTitle);
        setCaption(mainTitle);
    }
    setUpdatesEnabled(true);

    // 8. Start the updater silently; it closes these two windows before it replaces files.
    trace(QStringLiteral("updater"));
    if (Hooks().startUpdater)
        Hooks().startUpdater(AppFile(QStringLiteral("Update")),
                             {QStringLiteral("bNoShowMessage"), QStringLiteral("bShowExe=pravik"),
                              QStringLiteral("cTitle1=") + loginTitle, QStringLiteral("cTitle2=") + mainTitle});

    // 3. The command line's sender is modal: it opens once this activation
    // is over and this window is drawn on the screen with the windows of
    // its start (the festival window) and the notice page on its way, so
    // that they draw themselves while it is up.
    if (Hooks().takeOverCommandLine)
        QTimer::singleShot(0, this, [this] { takeOverCommandLineOnScreen(0); });
}

void TForm1::takeOverCommandLineOnScreen(int waitedMs)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const bool onScreen = !m_festivalPending && std::all_of(windows.begin(), windows.end(), [](QWidget *window) {
        return !window->isVisible() || (window->windowHandle() && window->windowHandle()->isExposed());
    });
    // A window the window manager never maps does not hold the sender up for long.
    constexpr int StepMs = 20;
    if (!onScreen && waitedMs < 2000) {
        QTimer::singleShot(StepMs, this, [this, waitedMs] { takeOverCommandLineOnScreen(waitedMs + StepMs); });
        return;
    }
    for (QWidget *window : windows)
        if (window->isVisible())
            window->repaint();
    if (Hooks().takeOverCommandLine)
        Hooks().takeOverCommandLine();
}

void TForm1::BindTransport(bool announce)
{
    ::BindTransport(announce);
}

bool TForm1::SetParamValue(const QString &name, const QString &value, const QString &memo)
{
    return SetParam(name, value, memo);
}

QString TForm1::GetParamValue(const QString &name, const QString &memo)
{
    return GetParam(name, memo);
}

void TForm1::ReadAccountFile()
{
    GatewayAccount account;
    ::ReadAccountFile(&account);
    AccountSerial = account.serial;
    AccountPassword = account.password;
}

void TForm1::WriteAccountPassword(const QString &newPassword)
{
    ::WriteAccountPassword(newPassword);
}

void TForm1::LoadAccount()
{
    bool fromFile = false;
    const GatewayAccount account = ::LoadAccount(&fromFile);
    AccountSerial = account.serial;
    AccountPassword = account.password;
    if (!fromFile)
        StatusPanel0->setText(QStringLiteral("软件序列号：") + AccountSerial);
}

bool TForm1::HasRightSilently(int right)
{
    return ::HasRightSilently(right);
}

// ---- core commands ----

void TForm1::MenuSendSMSClick()
{
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
    if (Hooks().trace)
        Hooks().trace(QStringLiteral("send window"));
    auto *form = new TSendSMSForm(this, -1);
    ExecModal(*form);
    delete form;
    show();
}

void TForm1::MenuRecvSMSClick()
{
    SendStateCode = 0;
    if (Hooks().trace)
        Hooks().trace(QStringLiteral("receive"));
    RunReceive();
}

void TForm1::MenuGetBalanceClick()
{
    const QString caption = QCoreApplication::applicationName();
    if (HttpMode) {
        if (AccountPassword.isEmpty())
            return;
        int count = 0;
        if (HttpGateway::GetBalance(AccountSerial, AccountPassword, &count))
            MsgBox::Show(QStringLiteral("您的账户可用条数为:") + QString::number(count), caption);
        else
            MsgBox::Show(QStringLiteral("查询余额失败"), caption);
        return;
    }
    QString reply;
    GatewayExchange exchange;
    GatewayRequest(QStringLiteral("#GETBAL#args#") + AccountSerial + QStringLiteral("<EOF>"), false, false, false,
                   false, 0, nullptr, reply, &exchange);
    if (exchange.overLong) {
        MsgBox::Show(QStringLiteral("查询余额失败：网关的应答过长（超过%1字节），读不出余额").arg(MaxReplyBytes),
                     caption);
        return;
    }
    if (reply.isEmpty()) {
        // A failed connection or login, or a time-out, has shown why.
        if (!exchange.reported)
            MsgBox::Show(QStringLiteral("查询余额失败：网关断开了连接，没有应答"), caption);
        return;
    }
    if (!reply.startsWith(QLatin1String("#GETBAL#SUC#"))) {
        // "#GETBAL#ERR#<EOF>", the bare "#ERR#<EOF>" or anything else is no balance.
        MsgBox::Show(QStringLiteral("查询余额失败"), caption);
        return;
    }
    if (exchange.outcome != GatewayOutcome::Accepted) {
        MsgBox::Show(QStringLiteral("查询余额失败：网关的应答不完整，读不出余额"), caption);
        return;
    }
    const int c = ReplyPos(QStringLiteral("C"), reply);
    const int o = ReplyPos(QStringLiteral("O"), reply);
    MsgBox::Show(QStringLiteral("您的账户可用条数为:") + ReplyMid(reply, 13, qMax(0, o - c - 4)), caption);
}

void TForm1::MenuChargeUpClick()
{
    if (Hooks().trace)
        Hooks().trace(QStringLiteral("recharge"));
    ShowRechargeWindow(this);
}

void TForm1::MenuExitClick()
{
    // A close refused (a phone call is up) keeps the program running.
    if (close())
        QCoreApplication::quit();
}

void TForm1::MenuAboutClick()
{
    if (Hooks().trace)
        Hooks().trace(QStringLiteral("about"));
    TAboutBox box(this);
    ExecModal(box);
}

// ---- windows the commands open ----

namespace {

template <class Window, class... Args> int execWindow(Args &&...args)
{
    Window window(std::forward<Args>(args)...);
    return ExecModal(window);
}

} // namespace

void TForm1::OpenNewTask() { RunTaskWizard(this, -1, false); }

// The groups of a group column go under the selected node.
void TForm1::OpenContactImport() { execWindow<TpoolForm>(this, SelectedNodeId); }

void TForm1::OpenContactExport() { execWindow<Tselectgroupform>(QStringLiteral("outdatacontact"), ContactListsForm, this); }

void TForm1::OpenPersonalSms() { ShowSpecialSendWindow(this); }

void TForm1::OpenFestivalWishes() { execWindow<TSunFom>(this, SendSMSForm); }

void TForm1::OpenBatchDateSms() { execWindow<TfrmBatchDate>(this); }

void TForm1::OpenDateSmsSettings() { execWindow<TtimetypesmsForm>(this); }

bool TForm1::OpenNumberSegments()
{
    TOKBottomDlg window(this);
    ExecModal(window);
    return window.SegmentsGenerated == 1;
}

void TForm1::OpenBrandPhones() { execWindow<TFormCustomer2>(this); }

void TForm1::OpenHighEndCustomers() { execWindow<TFormCustomer>(this); }

void TForm1::OpenNumberArea() { execWindow<TFormQueryArea>(this); }

void TForm1::OpenDataSplit() { execWindow<TFormSplit>(this); }

void TForm1::MenuSMSTemplateClick()
{
    auto *form = new TForm7(this);
    ExecModal(*form);
    delete form;
}

void TForm1::MenuSMSSearchClick()
{
    auto *form = new TForm17(this);
    ExecModal(*form);
    delete form;
}

void TForm1::MenuFeeStatClick()
{
    auto *form = new TForm14(this);
    ExecModal(*form);
    delete form;
}

void TForm1::MenuForwardSMSClick()
{
    // The text of the message chosen in the record list on show, if any.
    QString text;
    if (PanelForm) {
        if (auto *grid = PanelForm->findChild<QAbstractItemView *>(QStringLiteral("DBGrid1"))) {
            for (const char *field : {"SMSContentAll", "SMSContent", "Content"}) {
                text = GridCurrentField(grid, QLatin1String(field));
                if (!text.isEmpty())
                    break;
            }
        }
    }
    auto *form = new TForm5(this);
    form->SetSMSContent(text);
    ExecModal(*form);
    delete form;
}

// The hidden tools menu's older greeting windows.
void TForm1::MenuBirthdayClick() { execWindow<TForm13>(this); }
void TForm1::MenuFestivalClick() { execWindow<TForm15>(this); }

void TForm1::MenuHelpBookClick()
{
    const QString guide = AppFile(QStringLiteral("help.chm"));
    if (!QFileInfo::exists(guide))
        MsgBox::Show(NotInstalledText(QStringLiteral("使用指南 help.chm")));
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(guide)))
        MsgBox::Show(QStringLiteral("没有可以打开使用指南的程序。"));
}
