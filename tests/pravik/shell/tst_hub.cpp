// The main window as the hub: the messenger link between two processes, the
// command line's hand-over, toim.bin, the programs it starts and the pages it
// opens, the service checks, skins, the auto-receive timer and the exit.
#include "appfiles.h"
#include "data/appglobals.h"
#include "endswithtest.h"
#include "sending/composewindow.h"
#include "pravik/contacts/contactlistpanel.h"
#include "core/contacts/contactservices.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gbk.h"
#include "sending/mmssender.h"
#include "localservers.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "suite/messengerlink.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "gateway/providerpages.h"
#include "gateway/serviceguards.h"
#include "data/settings.h"
#include "data/textroutines.h"
#include "suite/suitelinks.h"
#include "suite/watchedprogram.h"
#include "windowlink.h"
#include "testpaths.h"
#include "userclick.h"
#include "widgets/modalwindows.h"
#include "widgets/progresswindows.h"
#include "sending/phonewindow.h"
#include "sending/festivalwindows.h"
#include "shell/loginwindow.h"
#include "pravik/contacts/numberareawindows.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QMutex>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QSqlQuery>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QTest>

#include <optional>

#include <csignal>
#include <sys/types.h>

namespace {

// Puts the main window's desktop hooks back as they were.
struct KeepMaintenance {
    TForm1::MaintenanceHooks kept = TForm1::Maintenance();
    ~KeepMaintenance() { TForm1::Maintenance() = kept; }
};

// The rows of tempMobileAll as "phone/iType".
QStringList staged()
{
    QStringList rows;
    QSqlQuery q(DataModule1->ADOConnection1());
    q.exec("select phone, iType from tempMobileAll order by phone");
    while (q.next())
        rows << q.value(0).toString() + "/" + (q.value(1).isNull() ? QString("null") : q.value(1).toString());
    return rows;
}

// Closes the next modal compose window once it shows, reporting what it holds.
// Its polling ends with it, also when a failed test leaves before the window.
struct ComposeWatch {
    QObject context;
    bool seen = false;
    QString text;
    QStringList rows;
    void arm()
    {
        QTimer::singleShot(50, &context, [this] { poll(); });
    }
    void poll()
    {
        if (auto *form = qobject_cast<TSendSMSForm *>(QApplication::activeModalWidget())) {
            seen = true;
            text = form->Memo1->toPlainText();
            rows = staged();
            form->reject();
            return;
        }
        QTimer::singleShot(20, &context, [this] { poll(); });
    }
};

QString linkSender()
{
    return QStringLiteral(PV_PROGRAM_DIR "/../peers/linksender");
}

// Runs the link sender as a second process while this one serves the link.
int sendBlock(const QString &folder, const QStringList &args)
{
    QProcess p;
    EndsWithTest(p);
    p.start(linkSender(), QStringList{folder} + args);
    if (!p.waitForStarted())
        return -1;
    QDeadlineTimer deadline(WaitLimitMs);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    return p.exitCode();
}

// The end of a shell command whose output goes to the file whole: written
// beside it and then renamed, so that the file is there only once complete.
QByteArray intoWhole(const QString &path)
{
    const QByteArray file = path.toUtf8();
    return " > \"" + file + ".part\" && mv \"" + file + ".part\" \"" + file + "\"\n";
}

// A program of the suite that writes its arguments and the handed password into a file.
void stubProgram(const ProgramFolder &folder, const QString &name)
{
    folder.write(name, "#!/bin/sh\nprintf '%s\\n' \"$@\"" + intoWhole(folder.path(name + ".args")) +
                           "printf '%s' \"$PV_ACCOUNT_PASSWORD\"" + intoWhole(folder.path(name + ".env")));
    QFile::setPermissions(folder.path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Shell lines that wait until the test writes the file "stop" (or its folder
// goes) and then run what the file says.
QByteArray untilStopped(const ProgramFolder &folder)
{
    const QByteArray stop = folder.path("stop").toUtf8();
    return "while [ ! -s \"" + stop + "\" ] && [ -d \"" + folder.path().toUtf8() + "\" ]; do sleep 0.02; done\n" +
           "[ -s \"" + stop + "\" ] && . \"" + stop + "\"\n";
}

// A messenger that writes its arguments and runs until it is stopped.
void runningMessenger(const ProgramFolder &folder)
{
    folder.write("client", "#!/bin/sh\nprintf '%s\\n' \"$@\"" + intoWhole(folder.path("client.args")) +
                               untilStopped(folder));
    QFile::setPermissions(folder.path("client"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// What a program of the suite wrote whole into the file (waits for it).
QByteArray waitForFile(const ProgramFolder &folder, const QString &name)
{
    if (!QTest::qWaitFor([&] { return QFile::exists(folder.path(name)); }, WaitLimitMs))
        return QByteArray();
    return folder.read(name);
}

// A window of another program (the messenger), served on a thread of its own
// because the link's calls block the thread that makes them.
class FakeWindow {
public:
    explicit FakeWindow(const QString &title)
    {
        m_anchor.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_anchor,
            [this, title] {
                m_server = new WindowLinkServer;
                m_server->onCopyData = [this](quint32, const QByteArray &data, const QString &) {
                    QMutexLocker lock(&m_mutex);
                    m_texts << LinkPayloadText(data);
                    return 0;
                };
                m_server->onClose = [this] {
                    QMutexLocker lock(&m_mutex);
                    ++m_closes;
                };
                m_listening = m_server->listen(title);
            },
            Qt::BlockingQueuedConnection);
    }
    ~FakeWindow()
    {
        QMetaObject::invokeMethod(&m_anchor, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool listening() const { return m_listening; }
    QStringList texts()
    {
        QMutexLocker lock(&m_mutex);
        return m_texts;
    }
    int closes()
    {
        QMutexLocker lock(&m_mutex);
        return m_closes;
    }

private:
    struct Anchor : QObject {
    };
    QThread m_thread;
    Anchor m_anchor;
    WindowLinkServer *m_server = nullptr;
    QMutex m_mutex;
    QStringList m_texts;
    int m_closes = 0;
    bool m_listening = false;
};

// A messenger the main window did not start, as a user starts it by hand:
// the suite's client, run from the test's program folder under a name of
// its own (so that a "client" the main window would start is told apart),
// with its settings in the folder and a server port where nothing answers.
bool startMessengerByHand(QProcess &process, const ProgramFolder &folder)
{
    const QString program = folder.path("messenger-by-hand");
    if (!QFile::copy(QStringLiteral(PV_PROGRAM_DIR "/client"), program))
        return false;
    folder.write("set.ini", "[set]\r\nIP=127.0.0.1\r\nServerPort=" + QByteArray::number(FreeLoopbackPort()) + "\r\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_LIBRARY_PATH", PV_PROGRAM_DIR);
    environment.insert("XDG_CONFIG_HOME", folder.path("config"));
    environment.insert(AccountPasswordVariable, "pw3");
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    EndsWithTest(process);
    process.start(program, {"SN300", PasswordInEnvironmentMarker()});
    return process.waitForStarted() &&
           QTest::qWaitFor([] { return FindWindowByTitle(QStringLiteral("Morvik即时通讯")); }, WaitLimitMs);
}

} // namespace

class TestHub : public QObject {
    Q_OBJECT

    GatewayPeer peer;

    // The account on the gateway peer (after the main window's start, which
    // bound the gateway from its settings).
    void useThePeer()
    {
        ServerHost = "127.0.0.1";
        ServerPort = QString::number(peer.port());
        AccountSerial = "SN300";
        AccountPassword = "pw3";
    }

private slots:
    void initTestCase()
    {
        // The link windows of this run (and of the processes it starts) are its own.
        qputenv("PV_LINK_SCOPE", "tst_hub-" + QByteArray::number(QCoreApplication::applicationPid()));
        QVERIFY(peer.start(0));
    }
    void init()
    {
        IsOperator = 0;
        ModalStandIn::clear();
        AccountSerial.clear();
        AccountPassword.clear();
        ResetGatewayState();
        peer.reset();
        peer.setAccount("SN300", "pw3", 800);
    }

    void imGroupFile();
    void messengerGroupsFollowTheTree();
    void linkBlocksBetweenProcesses();
    void linkRefusesForeignFilesAndUnknownWords();
    void refusedSmsHandOverLeavesNoText_data();
    void refusedSmsHandOverLeavesNoText();
    void openGroupAndTray();
    void handOverLeavesTheWindowAnswering_data();
    void handOverLeavesTheWindowAnswering();
    void commandLineHandOver_data();
    void commandLineHandOver();
    void commandLineSenderOverADrawnWindow();
    void senderClosedWhileItSends();
    void stagingFile();
    void numberFilesThatFail();
    void serviceReplies_data();
    void serviceReplies();
    void serviceChecksBeforeTheSenders();
    void programStarts();
    void messengerStartsWithThePasswordKeptPrivate();
    void messengerThatCannotRunLeavesTheWindow_data();
    void messengerThatCannotRunLeavesTheWindow();
    void messengerEndingBringsTheWindowBack_data();
    void messengerEndingBringsTheWindowBack();
    void messengerSaysWhyItEnds();
    void messengerItDidNotStartGoes_data();
    void messengerItDidNotStartGoes();
    void pageAddresses();
    void skins();
    void autoReceiveTimer();
    void exitSequence();
};

void TestHub::imGroupFile()
{
    // Only the contact root: count 1, id 8, parent -1, "联系人", zero padding.
    const QByteArray one = EncodeImGroups({{8, -1, "联系人"}});
    QCOMPARE(one.size(), 4 + 76);
    QCOMPARE(one.left(4), QByteArray::fromHex("01000000"));
    QCOMPARE(one.mid(4, 8), QByteArray::fromHex("08000000ffffffff"));
    QCOMPARE(int(uchar(one[12])), 6);
    QCOMPARE(one.mid(13, 6), ToGbk("联系人"));
    QCOMPARE(one.mid(19), QByteArray(61, '\0'));

    // 40 double-byte characters keep their first 30; a mixed caption is cut
    // before a character that would not fit whole.
    const QString wide(40, QChar(0x4E2D));
    const QString mixed = "a" + QString(40, QChar(0x4E2D));
    QList<ImGroupRecord> back;
    QVERIFY(DecodeImGroups(EncodeImGroups({{10, 8, wide}, {11, 10, mixed}}), &back));
    QCOMPARE(back.size(), 2);
    QCOMPARE(back[0].caption, wide.left(30));
    QCOMPARE(back[1].caption, mixed.left(30));
    QCOMPARE(ToGbk(back[1].caption).size(), 59);
    QCOMPARE(back[1].parentId, 10);

    QVERIFY(!DecodeImGroups(QByteArray::fromHex("02000000") + QByteArray(76, '\0'), &back));
}

void TestHub::messengerGroupsFollowTheTree()
{
    ProgramFolder folder;
    QVERIFY(execAll({"insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (30, '客户', 8)",
                     "insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (31, '北京', 30)"}));
    auto form = quietMainWindow();
    const QList<ImGroupRecord> groups = form->MessengerGroups();
    // The fixed view nodes stay out; the root comes before its groups, a parent before its children.
    QVERIFY(!groups.isEmpty());
    for (const ImGroupRecord &r : groups)
        QVERIFY2(!IsFixedViewNode(r.groupId), qPrintable(r.caption));
    QCOMPARE(groups.first(), (ImGroupRecord{8, -1, "联系人"}));
    const int customers = groups.indexOf(ImGroupRecord{30, 8, "客户"});
    QVERIFY(customers > 0);
    QCOMPARE(groups.value(customers + 1), (ImGroupRecord{31, 30, "北京"}));
}

void TestHub::linkBlocksBetweenProcesses()
{
    QVERIFY(QFileInfo(linkSender()).isExecutable());
    ProgramFolder folder;
    auto form = quietMainWindow();
    form->show();

    // "s" shows the hidden window.
    form->hide();
    QCOMPARE(sendBlock(folder.path(), {"s"}), 0);
    QTRY_VERIFY(form->isVisible());

    // "1": the numbers (duplicates and blanks dropped, "0" numbers typed) and
    // the messenger's text open the SMS sender; both files are gone afterwards.
    ComposeWatch watch;
    watch.arm();
    QCOMPARE(sendBlock(folder.path(), {"--content=你好 周末", "1", "13800000001", "", "13800000001", "01012345678"}), 0);
    QTRY_VERIFY(watch.seen);
    QCOMPARE(watch.text.remove("[Tavrel]"), QString("你好 周末"));
    QCOMPARE(watch.rows, (QStringList{"01012345678/1", "13800000001/0"}));
    QVERIFY(!QFile::exists(folder.path("toYQB.txt")));
    QVERIFY(!QFile::exists(folder.path("smsContent.txt")));
    QTRY_COMPARE(form->LinkCommandBusy, 0);

    // "1" with no numbers: the sender opens with an empty list.
    ComposeWatch empty;
    empty.arm();
    QCOMPARE(sendBlock(folder.path(), {"1"}), 0);
    QTRY_VERIFY(empty.seen);
    QVERIFY(empty.rows.isEmpty());

    // A block that arrives while the sender of the last one is open is refused.
    folder.takeMessages();
    form->LinkCommandBusy = 1;
    QCOMPARE(sendBlock(folder.path(), {"1", "13900000009"}), 0);
    QStringList refused;
    QTRY_VERIFY((refused += folder.takeMessages()).contains("请先关闭之前打开的窗口"));
    form->LinkCommandBusy = 0;

    // "c" closes the main program without the backup question.
    bool backupAsked = false;
    const KeepMaintenance kept;
    TForm1::Maintenance().saveFileName = [&](QWidget *, const QString &, const QString &) {
        backupAsked = true;
        return QString();
    };
    QCOMPARE(sendBlock(folder.path(), {"c"}), 0);
    QTRY_VERIFY(!form->isVisible());
    QCOMPARE(form->action("N18")->property("tag").toInt(), 1);
    QVERIFY(!backupAsked);
    QVERIFY(!folder.takeMessages().contains("确定备份数据库吗?"));
    QVERIFY2(refused.size() == 1, qPrintable(refused.join('|')));

    // With no main program the sender says so.
    form.reset();
    QCOMPARE(sendBlock(folder.path(), {"s"}), 1);
}

void TestHub::linkRefusesForeignFilesAndUnknownWords()
{
    ProgramFolder folder;
    auto form = quietMainWindow();
    form->show();

    // An unknown word changes nothing: the window stays.
    QCOMPARE(sendBlock(folder.path(), {"hello", "x"}), 0);
    QTest::qWait(100);
    QVERIFY(form->isVisible());
    QCOMPARE(form->LinkCommandBusy, 0);

    // A command file elsewhere is neither read nor deleted.
    QTemporaryDir other;
    QFile foreign(other.path() + "/toYQB.txt");
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.write("c\r\n");
    foreign.close();
    QCOMPARE(form->LinkCopyData(LinkPayload(foreign.fileName())), 0);
    QTest::qWait(50);
    QVERIFY(foreign.exists());
    QVERIFY(form->isVisible());

    // A bad group id ends "opengroup" with a message and the next block is taken.
    folder.takeMessages();
    form->Memo1 = QStringList{"opengroup", "x1", "客户"};
    form->FileMapChange();
    QCOMPARE(folder.takeMessages(), QStringList{"'x1'不是有效的整数"});
    QCOMPARE(form->LinkCommandBusy, 0);
    QVERIFY(form->Memo1.isEmpty());
}

void TestHub::refusedSmsHandOverLeavesNoText_data()
{
    QTest::addColumn<bool>("ownSender"); // the sender open is the main program's own, else an earlier hand-over's
    QTest::newRow("the main program's sender open") << true;
    QTest::newRow("an earlier hand-over's sender open") << false;
}

// The messenger's notice is refused while a sender is open; the chat's
// "发送短信", which carries no text, then opens without the refused text.
void TestHub::refusedSmsHandOverLeavesNoText()
{
    QFETCH(bool, ownSender);
    ProgramFolder folder;
    auto form = quietMainWindow();
    form->show();
    QString firstText;
    int refusedExit = -1;
    bool refusedShown = false;
    bool closed = false;
    QObject context;
    // Once the first sender is open, the notice comes; then the sender closes.
    std::function<void()> poll = [&] {
        auto *sender = qobject_cast<TSendSMSForm *>(QApplication::activeModalWidget());
        if (!sender) {
            QTimer::singleShot(20, &context, poll);
            return;
        }
        firstText = sender->Memo1->toPlainText();
        refusedExit = sendBlock(folder.path(), {"--content=STALE-AAA", "1", "13900000009"});
        QStringList shown;
        refusedShown = QTest::qWaitFor([&] { return (shown += folder.takeMessages()).contains("请先关闭之前打开的窗口"); },
                                       WaitLimitMs);
        sender->reject();
        closed = true;
    };
    QTimer::singleShot(20, &context, poll);
    if (ownSender)
        form->action("MenuSendSMS")->trigger();
    else
        QCOMPARE(sendBlock(folder.path(), {"--content=FIRST", "1", "13800000001"}), 0);
    QTRY_VERIFY(closed);
    QCOMPARE(refusedExit, 0);
    QVERIFY2(refusedShown, "the refusal of the notice in the wait limit");
    QCOMPARE(firstText.contains("FIRST"), !ownSender);
    QVERIFY(!QFile::exists(folder.path("smsContent.txt")));
    QTRY_COMPARE(form->LinkCommandBusy, 0);

    ComposeWatch next;
    next.arm();
    QCOMPARE(sendBlock(folder.path(), {"1", ""}), 0);
    QTRY_VERIFY(next.seen);
    QCOMPARE(next.text.remove("[Tavrel]"), QString());
}

void TestHub::openGroupAndTray()
{
    ProgramFolder folder;
    QVERIFY(execAll({"insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (30, '客户', 8)"}));
    auto form = quietMainWindow();
    form->show();

    // "opengroup": the group's contact list, modal, with ExternalCommandActive set meanwhile.
    bool listShown = false;
    int active = 0;
    QTimer::singleShot(50, [&] {
        QWidget *window = QApplication::activeModalWidget();
        auto *list = window ? window->findChild<TContactListsForm *>() : nullptr;
        listShown = list && list->ShownGroupId == 30 && list->Panel1->isVisible() && list->Label2->text() == "客户";
        active = ExternalCommandActive;
        if (window)
            window->close();
    });
    form->Memo1 = QStringList{"opengroup", "30", "客户"};
    form->FileMapChange();
    QVERIFY(listShown);
    QCOMPARE(active, 1);
    QCOMPARE(ExternalCommandActive, 0);

    // Back from the tray: with NeedLogin "1" only after a successful login,
    // and with the main window's skin as it was.
    folder.write("purple.skn", "QWidget { color: #654321; }");
    form->action("skin2")->trigger();
    const auto skinOff = qScopeGuard([&form] { form->action("Window1")->trigger(); });
    WriteIniValue("NeedLogin", "Set", "1", UpdateIniPath());
    bool loginOk = false;
    int logins = 0;
    ModalStandIn::answer<TfrmLogin>([&](TfrmLogin &login) {
        ++logins;
        QTest::mouseClick(loginOk ? login.Button1 : login.Button2, Qt::LeftButton);
        return login.result();
    });
    form->hide();
    form->RestoreFromTray();
    QVERIFY(form->isHidden());
    loginOk = true;
    form->RestoreFromTray();
    QVERIFY(form->isVisible());
    QCOMPARE(logins, 2);
    QCOMPARE(qApp->styleSheet(), QString("QWidget { color: #654321; }"));
    QVERIFY(!form->TrayIconShown);
    WriteIniValue("NeedLogin", "Set", "0", UpdateIniPath());
    form->hide();
    form->RestoreFromTray();
    QVERIFY(form->isVisible());
    QCOMPARE(logins, 2);
    // A maximised window comes back maximised; the tray icon carries its title.
    form->showMaximized();
    QTRY_VERIFY(form->isMaximized());
    form->hide();
    form->RestoreFromTray();
    QVERIFY(form->isVisible());
    QVERIFY(form->isMaximized());
    QCOMPARE(form->TrayIcon->toolTip(), form->windowTitle());
    QVERIFY(!form->windowTitle().isEmpty());
}

// Each command of the messenger's link, with no messenger running and with
// one: a command that opens its window opens it (over the main window, which
// goes behind a running messenger only); one that cannot says why and hides
// nothing. Either way, once the window it opened is closed by its title bar
// and "s" came, the main window's menu answers a click.
void TestHub::handOverLeavesTheWindowAnswering_data()
{
    QTest::addColumn<QStringList>("block");
    QTest::addColumn<bool>("messenger");  // a messenger runs
    QTest::addColumn<QString>("opens");   // the class of the window the command opens
    QTest::addColumn<QString>("message"); // what a command that cannot says
    const QStringList numbers{"13800000001", "13900000002"};
    const QString notOnServer2 = "只有服务器2支持该功能，请在“设置-》网络设置”中选择“服务器2”";
    QTest::newRow("1") << QStringList{"1"} + numbers << false << "TSendSMSForm" << "";
    QTest::newRow("1 while a sender is open") << QStringList{"1"} + numbers << false << "" << "请先关闭之前打开的窗口";
    QTest::newRow("2") << QStringList{"2"} + numbers << false << "TSendMail" << "";
    QTest::newRow("3 on server 1") << QStringList{"3"} + numbers << false << "" << notOnServer2;
    QTest::newRow("4") << QStringList{"4"} + numbers << false << "TSendSMS2Form" << "";
    QTest::newRow("5 closed") << QStringList{"5"} + numbers << false << "" << "未开通语音";
    QTest::newRow("6 not installed") << QStringList{"6"} << false << "" << NotInstalledText("数据引擎 Dextrel");
    QTest::newRow("7") << QStringList{"7"} << false << "" << "";
    QTest::newRow("8") << QStringList{"8"} << false << "TFormPhone" << "";
    QTest::newRow("opengroup") << QStringList{"opengroup", "8", "联系人"} << false << "QDialog" << "";
    QTest::newRow("1 behind the messenger") << QStringList{"1"} + numbers << true << "TSendSMSForm" << "";
    QTest::newRow("3 on server 1 with the messenger") << QStringList{"3"} + numbers << true << "" << notOnServer2;
}

void TestHub::handOverLeavesTheWindowAnswering()
{
    QFETCH(QStringList, block);
    QFETCH(bool, messenger);
    QFETCH(QString, opens);
    QFETCH(QString, message);
    const QString row = QTest::currentDataTag();
    ProgramFolder folder;
    AddParamRows({row.contains("server 1") ? "port|11000|network" : "port|80|network"});
    stubProgram(folder, "award");
    peer.setServiceOpen(VoiceService, false, "未开通语音");
    auto form = quietMainWindow();
    useThePeer();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), WaitLimitMs));
    std::unique_ptr<TSendSMSForm> openSender;
    if (row.contains("sender is open"))
        openSender = std::make_unique<TSendSMSForm>(form.get(), -1);
    std::optional<FakeWindow> running;
    if (messenger)
        QVERIFY(running.emplace("Morvik即时通讯").listening());
    folder.takeMessages();

    // The window the command opens is closed as its title bar closes it.
    QString opened;
    bool mainShownMeanwhile = false;
    QTimer closer;
    closer.callOnTimeout([&] {
        QWidget *window = QApplication::activeModalWidget();
        if (!window && FormPhone && FormPhone->isVisible())
            window = FormPhone;
        if (!window || window == openSender.get())
            return;
        opened = QString::fromLatin1(window->metaObject()->className());
        mainShownMeanwhile = form->isVisible();
        QCloseEvent close;
        QCoreApplication::sendEvent(window->windowHandle(), &close);
    });
    closer.start(20);
    QCOMPARE(sendBlock(folder.path(), block), 0);
    QStringList said;
    if (!opens.isEmpty()) {
        QTRY_COMPARE(opened, opens);
        QCOMPARE(mainShownMeanwhile, !messenger);
    } else if (message.isEmpty()) {
        QTRY_VERIFY(QFile::exists(folder.path("award.args")));
    } else {
        QTRY_VERIFY(!(said += folder.takeMessages()).isEmpty());
    }
    QTRY_COMPARE(form->LinkCommandBusy, 0);
    closer.stop();
    said += folder.takeMessages();
    QCOMPARE(said, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(form->isVisible(), !messenger || opens.isEmpty());
    QVERIFY(!form->TrayIconShown);

    QCOMPARE(sendBlock(folder.path(), {"s"}), 0);
    QTRY_VERIFY(form->isVisible());
    QMenuBar *bar = form->menuBar();
    QAction *file = form->action("MenuFile");
    ClickAsUser(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(file->menu()));
    file->menu()->close();
}

void TestHub::commandLineHandOver_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("content");
    QTest::newRow("both, two words") << QStringList{"Mobile=1", "Content=节日", "快乐"} << "1" << "节日 快乐";
    QTest::newRow("no mobile") << QStringList{"Content=abc"} << "" << "abc";
    QTest::newRow("content first") << QStringList{"Content=a", "Mobile=x"} << "x" << "a Mobile=x";
    QTest::newRow("long content") << QStringList{"Mobile=1", "Content=" + QString(300, 'a')} << "1" << QString(255, 'a');
    QTest::newRow("nothing") << QStringList{"-platform", "offscreen"} << "" << "";
}

void TestHub::commandLineHandOver()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mobile);
    QFETCH(QString, content);
    const CommandLineArguments parsed = ParseCommandLineHandOver(args);
    QCOMPARE(parsed.mobile, mobile);
    QCOMPARE(parsed.content, content);

    // The whole hand-over: the sender opens with the text and the staged numbers.
    ProgramFolder folder;
    auto form = quietMainWindow();
    folder.write("ExcelMobile.txt", "phone\r\n13800000001\r\n013800\r\n");
    ComposeWatch watch;
    watch.arm();
    form->CommandLineHandOver(args);
    if (mobile.isEmpty()) {
        QTest::qWait(150);
        QVERIFY(!watch.seen);
        QVERIFY(QFile::exists(folder.path("ExcelMobile.txt")));
        watch.seen = true; // stop polling
        return;
    }
    QVERIFY(watch.seen);
    QCOMPARE(watch.text.remove("[Tavrel]"), content);
    QCOMPARE(watch.rows, (QStringList{"013800/1", "13800000001/0"}));
    QVERIFY(!QFile::exists(folder.path("ExcelMobile.txt")));
}

// The sender the command line opens at the start is modal: it opens once
// the main window is on the screen with the start's festival window and its
// notice page asked for, and the main window draws itself while it is up,
// not only once it has closed.
void TestHub::commandLineSenderOverADrawnWindow()
{
    ProgramFolder folder;
    AddParamRows({"bBirthday|1|SysSet", "FestivalMessDay|3天|FestivalSet"});
    const QDate today = QDate::currentDate();
    QVERIFY(ExecSqlStatement("insert into Festival (Month, Day, Festival, Content, IsUsed, Type) values (?, ?, '今天', 'x', 1, 3)",
                             false, {today.month(), today.day()}));
    auto form = quietMainWindow();
    folder.write("ExcelMobile.txt", "phone\r\n13800000001\r\n");
    bool noticeAsked = false;
    TForm1::Hooks().openNoticePage = [&noticeAsked](const QUrl &) { noticeAsked = true; };
    TForm1::Hooks().takeOverCommandLine = [&form] { form->CommandLineHandOver({"Mobile=1", "Content=周末促销"}); };
    const auto unhook = qScopeGuard([] { TForm1::Hooks() = TForm1::StartupHooks(); });
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } paints;
    form->installEventFilter(&paints);
    // While the sender is up (its own modal loop running), the window is
    // uncovered and asked to draw itself again.
    int paintedWhileUp = -1;
    QString text;
    bool drawnBefore = false;
    QObject context;
    std::function<void()> poll = [&] {
        auto *sender = qobject_cast<TSendSMSForm *>(QApplication::activeModalWidget());
        if (!sender) {
            QTimer::singleShot(20, &context, poll);
            return;
        }
        auto *festival = form->findChild<TMainSun_f *>();
        drawnBefore = paints.count > 0 && noticeAsked && festival && festival->isVisible() &&
                      festival->windowHandle()->isExposed();
        text = sender->Memo1->toPlainText();
        const int before = paints.count;
        form->update();
        QTimer::singleShot(300, &context, [&, sender, before] {
            paintedWhileUp = paints.count - before;
            sender->reject();
        });
    };
    QTimer::singleShot(20, &context, poll);
    form->show();
    QTRY_VERIFY(paintedWhileUp >= 0);
    QVERIFY(drawnBefore);
    QVERIFY(text.contains("周末促销"));
    QVERIFY(paintedWhileUp > 0);
    QTRY_VERIFY(!form->FirstActivation);
}

// The sender the command line opened, closed by its title bar while its
// send runs: it stays until the send is over (the send disabled it), also
// once activated by a click the window manager gave it; the progress window
// is modal to the sender, which a window manager keeps under it whatever
// raises the sender (tst_progresswindows checks that under one). Then the
// sender closes by its title bar, and the main window's menu answers a click.
void TestHub::senderClosedWhileItSends()
{
    ProgramFolder folder;
    auto form = quietMainWindow();
    useThePeer();
    BatchSize = 10;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), WaitLimitMs));
    QByteArray file = "phone\r\n";
    for (int i = 0; i < 300; ++i)
        file += QByteArray::number(13800000000LL + i) + "\r\n";
    folder.write("ExcelMobile.txt", file);
    peer.setFault("SENDC", GatewayPeer::Fault::Late, 50);
    const auto closeByTitleBar = [](QWidget *window) {
        QCloseEvent close;
        QCoreApplication::sendEvent(window->windowHandle(), &close);
    };
    bool pressed = false;
    bool refused = false;
    bool progressActive = false;
    bool senderActive = false;
    bool progressInFront = false;
    QTimer user;
    user.callOnTimeout([&] {
        TSendSMSForm *sender = SendSMSForm;
        if (!sender || !sender->isVisible())
            return;
        TSendSMSProcessForm *progress = SendSMSProcessForm;
        const bool sending = progress && progress->isVisible();
        if (!pressed) {
            pressed = true;
            QTimer::singleShot(0, sender, [sender] { ClickAsUser(sender->Button8); });
        } else if (sending && !progressActive) {
            // The progress window as the window manager shows it: active.
            progress->activateWindow();
            progressActive = QApplication::activeWindow() == progress;
        } else if (sending && !senderActive) {
            // The click on the sender's title bar activates it.
            sender->activateWindow();
            senderActive = QApplication::activeWindow() == sender;
        } else if (sending && !refused) {
            closeByTitleBar(sender);
            refused = sender->isVisible();
        } else if (sending && !progressInFront) {
            progressInFront = progress->windowModality() == Qt::WindowModal && progress->parentWidget() == sender &&
                              progress->windowHandle()->transientParent() == sender->windowHandle();
        } else if (!sending && sender->isEnabled() && SendSMSForm->Memo1->toPlainText().isEmpty()) {
            closeByTitleBar(sender);
        }
    });
    user.start(10);
    form->CommandLineHandOver({"Mobile=1", "Content=周末促销"});
    user.stop();
    QVERIFY(senderActive);
    QVERIFY(refused);
    QVERIFY(progressInFront);
    QVERIFY(!SendSMSForm);
    QCOMPARE(peer.words().count("SENDC"), 30);
    QVERIFY(folder.takeMessages().contains("成功发送300条。"));
    QMenuBar *bar = form->menuBar();
    QAction *menu = form->action("MenuFile");
    ClickAsUser(bar, Qt::LeftButton, {}, bar->actionGeometry(menu).center());
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(menu->menu()));
    menu->menu()->close();
}

void TestHub::stagingFile()
{
    ProgramFolder folder;
    QStringList numbers;
    folder.write("a.txt", "name,PHONE\r\n张三,\"0138\"\r\n李四,0138\r\n,\r\n王五,139\r\n");
    QVERIFY(ReadStagingNumbers(folder.path("a.txt"), &numbers));
    QCOMPARE(numbers, (QStringList{"0138", "139"}));
    folder.write("b.txt", "mobile\r\n139\r\n");
    QVERIFY(!ReadStagingNumbers(folder.path("b.txt"), &numbers));
    QVERIFY(!ReadStagingNumbers(folder.path("missing.txt"), &numbers));
}

// Number files that fail on their way into the staged list: one that opens
// but cannot be read (this process's memory at address 0 gives a read
// error), and one the database refuses. The staged list stays as it was, no
// sender opens, and the user is told once.
void TestHub::numberFilesThatFail()
{
    ProgramFolder folder;
    auto form = quietMainWindow();
    QVERIFY(ExecSqlStatement("insert into tempMobileAll (phone, iType) values ('13900000009', 0)"));
    const QStringList before = staged();
    int sendersOpened = 0;
    QTimer closer;
    closer.callOnTimeout([&] {
        if (auto *sender = qobject_cast<TSendSMSForm *>(QApplication::activeModalWidget())) {
            ++sendersOpened;
            sender->reject();
        }
    });
    closer.start(20);

    // The number segments.
    bool readable = false;
    // (The segments window is answered as if it had written telSeg.txt.)
    ModalStandIn::answer<TOKBottomDlg>([&](TOKBottomDlg &dialog) {
        QFile::remove(folder.path("telSeg.txt"));
        if (!readable)
            QFile::link("/proc/self/mem", folder.path("telSeg.txt"));
        else
            folder.write("telSeg.txt", "phone\r\n13900000001\r\n13900000002\r\n");
        dialog.SegmentsGenerated = 1;
        return int(QDialog::Accepted);
    });
    form->action("MenuNumberSegments")->trigger();
    QCOMPARE(folder.takeMessages(), QStringList{"操作失败"});
    QCOMPARE(staged(), before);
    readable = true;
    QVERIFY(ExecSqlStatement("create trigger refuse before insert on tempMobileAll when new.phone='13900000002' "
                             "begin select raise(abort,'refused'); end"));
    form->action("MenuNumberSegments")->trigger();
    QCOMPARE(folder.takeMessages(), QStringList{"操作失败"});
    QCOMPARE(staged(), before);

    // The command line's hand-over.
    QVERIFY(QFile::link("/proc/self/mem", HandOverStagingFile()));
    form->CommandLineHandOver({"Mobile=1", "Content=x"});
    QCOMPARE(folder.takeMessages(), QStringList{"读取号码文件失败：" + HandOverStagingFile()});
    QCOMPARE(staged(), before);
    QVERIFY(!QFileInfo(HandOverStagingFile()).isSymLink());
    QCOMPARE(sendersOpened, 0);

    // With the database willing, the segments replace the staged list.
    QVERIFY(ExecSqlStatement("drop trigger refuse"));
    form->action("MenuNumberSegments")->trigger();
    QCOMPARE(sendersOpened, 1);
    QCOMPARE(staged(), (QStringList{"13900000001/0", "13900000002/0"}));
}

void TestHub::serviceReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("explanation");
    QTest::newRow("open") << "#GETZZ#SUC#1<EOF>" << int(ServiceState::Open) << "";
    QTest::newRow("closed") << "#GETZZ#SUC#0#未开通彩信<EOF>" << int(ServiceState::Closed) << "未开通彩信";
    QTest::newRow("closed bare") << "#GETZZ#SUC#0<EOF>" << int(ServiceState::Closed) << "";
    QTest::newRow("error") << "#GETZZ#ERR#<EOF>" << int(ServiceState::Unknown) << "";
    QTest::newRow("bare error") << "#ERR#<EOF>" << int(ServiceState::Unknown) << "";
    QTest::newRow("empty") << "" << int(ServiceState::Unknown) << "";
}

void TestHub::serviceReplies()
{
    QFETCH(QString, reply);
    QFETCH(int, state);
    QFETCH(QString, explanation);
    QString text;
    QCOMPARE(int(ParseServiceReply(reply, &text)), state);
    if (state == int(ServiceState::Closed))
        QCOMPARE(text, explanation);
}

void TestHub::serviceChecksBeforeTheSenders()
{
    ProgramFolder folder;
    AddParamRows({"port|80|network"});
    auto form = quietMainWindow();
    useThePeer();
    int opened = 0;
    QWidget *owner = nullptr;
    QString listed;
    ModalStandIn::answer<TSendSMS2Form>([&](TSendSMS2Form &sender) {
        ++opened;
        owner = sender.parentWidget();
        listed = sender.Label6->text();
        return int(QDialog::Rejected);
    });
    folder.takeMessages();

    // Open: the MMS sender opens over the main window.
    form->action("MenuSendMms")->trigger();
    QCOMPARE(opened, 1);
    QCOMPARE(owner, static_cast<QWidget *>(&*form));
    QVERIFY(peer.words().contains("GETZZ"));

    // Closed: the gateway's explanation, no sender.
    peer.setServiceOpen(MmsService, false, "请先开通彩信业务");
    form->action("MenuSendMms")->trigger();
    QCOMPARE(opened, 1);
    QCOMPARE(folder.takeMessages(), QStringList{"请先开通彩信业务"});

    // An error reply is not taken for "open".
    peer.setReply("GETZZ", "#GETZZ#ERR#<EOF>");
    form->action("ToolButton18")->trigger();
    QCOMPARE(opened, 1);
    QCOMPARE(folder.takeMessages(), QStringList{"无法确认该服务是否已开通，请稍后再试。"});

    // HTTP mode stops before any exchange; another server than 2 stops first.
    peer.reset();
    peer.setAccount("SN300", "pw3", 800);
    HttpMode = true;
    form->action("MenuSendMail")->trigger();
    QVERIFY(folder.takeMessages().value(0).startsWith("HTTP协议不支持该功能"));
    QVERIFY(peer.words().isEmpty());
    HttpMode = false;
    ExecSqlStatement("update tParamSet set value='11000' where name='port'");
    form->action("MenuSendFax")->trigger();
    QVERIFY(folder.takeMessages().value(0).startsWith("只有服务器2支持该功能"));
    QCOMPARE(opened, 1);

    // The messenger's "4" opens it on the numbers it sent, the ones it can take.
    ExecSqlStatement("update tParamSet set value='80' where name='port'");
    form->Memo1 = QStringList{"4", "13800000001", "13900000002", "02112345678"};
    form->FileMapChange();
    QCOMPARE(opened, 2);
    QCOMPARE(owner, static_cast<QWidget *>(&*form));
    QCOMPARE(listed, QString("手机号码列表 共2条记录"));
    QCOMPARE(folder.takeMessages(), QStringList());
}

void TestHub::programStarts()
{
    ProgramFolder folder;
    auto form = quietMainWindow();
    folder.takeMessages();

    // Missing programs say that they are not installed.
    form->action("T2")->trigger();
    form->action("ToolButton14")->trigger();
    form->action("MenuUpdateNow")->trigger();
    const QStringList missing = folder.takeMessages();
    QCOMPARE(missing.size(), 3);
    QVERIFY(missing[0].contains("award") && missing[0].contains("尚未安装"));
    QVERIFY(missing[1].contains("Dextrel"));
    QVERIFY(missing[2].contains("Update"));

    // Installed: started from the program folder with their arguments.
    stubProgram(folder, "award");
    form->action("ToolButton16")->trigger();
    QCOMPARE(waitForFile(folder, "award.args"), QByteArray("\n")); // no arguments
    stubProgram(folder, "Update");
    form->action("MenuFeatureUpdate")->trigger();
    QCOMPARE(waitForFile(folder, "Update.args"),
             "bShowExe=pravik\ncTitle1=Linqora-[登录]\ncTitle2=" + form->windowTitle().toUtf8() + "\nbAlwaysUpdate\n");
    QFile::remove(folder.path("Update.args"));
    form->action("MenuUpdateNow")->trigger();
    QVERIFY(!waitForFile(folder, "Update.args").contains("bAlwaysUpdate"));
    QVERIFY(folder.takeMessages().isEmpty());
}

void TestHub::messengerStartsWithThePasswordKeptPrivate()
{
    ProgramFolder folder;
    AddParamRows({"CurSkin|22|SkinSet", "Skin22|/x/green.skn|SkinSet"});
    auto form = quietMainWindow();
    form->show();
    AccountSerial = "SN300";
    AccountPassword = "p w3";
    folder.takeMessages();

    // Not installed: the window comes back and the user is told.
    form->action("MenuMessenger")->trigger();
    QVERIFY(form->isVisible());
    QCOMPARE(folder.takeMessages(), QStringList{NotInstalledText("即时通讯程序 client")});
    QVERIFY(QFile::exists(folder.path("toim.bin")));

    // Installed: serial and the marker on the command line, the password in
    // the environment. The window goes once the messenger's window is there.
    stubProgram(folder, "client");
    folder.write("client", folder.read("client") + untilStopped(folder));
    form->action("ToolMessenger")->trigger();
    QCOMPARE(waitForFile(folder, "client.args"), "SN300\n" + PasswordInEnvironmentMarker().toUtf8() + "\n");
    QCOMPARE(waitForFile(folder, "client.env"), QByteArray("p w3"));
    QVERIFY(form->isVisible());
    {
        FakeWindow started("Morvik即时通讯");
        QVERIFY(started.listening());
        QTRY_VERIFY(!form->isVisible());
        folder.write("stop", "exit 0\n");
        // The messenger ended as its user closes it: back without a word.
        QTRY_VERIFY(form->isVisible());
    }
    QVERIFY(folder.takeMessages().isEmpty());
    QCOMPARE(ReadIniValue("IMSkinIndex", "Set", AppFile("Set.ini")), QString("22"));
    QCOMPARE(ReadIniValue("IMSkinFile", "Set", AppFile("Set.ini")), QString("/x/green.skn"));
    const auto account = MessengerAccountFromArguments(
        {"SN300", PasswordInEnvironmentMarker()},
        [] { QProcessEnvironment e; e.insert(AccountPasswordVariable, "p w3"); return e; }());
    QCOMPARE(account.second, QString("p w3"));

    // A running messenger is only brought to the front; the file is written again.
    QFile::remove(folder.path("toim.bin"));
    QFile::remove(folder.path("client.args"));
    FakeWindow messenger("Morvik即时通讯");
    QVERIFY(messenger.listening());
    form->StartMessenger();
    QCOMPARE(messenger.texts(), QStringList{"s"});
    QVERIFY(QFile::exists(folder.path("toim.bin")));
    QTest::qWait(100);
    QVERIFY(!QFile::exists(folder.path("client.args")));
}

// A messenger that cannot run never takes the main window along: without an
// account it is not started, and one that ends before its window shows is
// reported with what it said.
void TestHub::messengerThatCannotRunLeavesTheWindow_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("message");
    QTest::newRow("no account serial")
        << "" << QByteArray("#!/bin/sh\ntouch started\n")
        << "本程序还没有帐户（软件序列号），即时通讯无法登录。\n请向服务商取得帐户后再使用即时通讯。";
    QTest::newRow("ends at once")
        << "SN300" << QByteArray("#!/bin/sh\ntouch started\necho 'error while loading shared libraries: libx.so' >&2\nexit 127\n")
        << "即时通讯程序 client 启动后随即退出了（退出码 127）";
    // Its own reason among Qt's notes: the reason alone.
    QTest::newRow("ends with its reason")
        << "SN300"
        << QByteArray("#!/bin/sh\ntouch started\necho \"QStandardPaths: XDG_RUNTIME_DIR not set\" >&2\n"
                      "echo '退出原因：即时通讯没有收到帐户（软件序列号），无法登录。' >&2\n"
                      "echo 'PulseAudioService: pa_context_connect() failed' >&2\nexit 2\n")
        << "即时通讯程序 client 启动后随即退出了（退出码 2）\n即时通讯没有收到帐户（软件序列号），无法登录。";
}

void TestHub::messengerThatCannotRunLeavesTheWindow()
{
    QFETCH(QString, serial);
    QFETCH(QByteArray, script);
    QFETCH(QString, message);
    ProgramFolder folder;
    auto form = quietMainWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), WaitLimitMs));
    AccountSerial = serial;
    folder.takeMessages();
    folder.write("client", script);
    QFile::setPermissions(folder.path("client"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto *bar = form->findChild<QToolBar *>("ToolBar1");
    QTest::mouseClick(bar->widgetForAction(form->action("ToolMessenger")), Qt::LeftButton);
    QVERIFY(form->isVisible());
    QTRY_VERIFY(!MsgBox::recorded().isEmpty());
    QVERIFY(form->isVisible());
    QCOMPARE(folder.takeMessages(), QStringList{message});
    QCOMPARE(QFile::exists(folder.path("started")), !serial.isEmpty());
}

// A messenger that ends on its own once it ran brings the main window back,
// saying how it ended unless its user closed it.
void TestHub::messengerEndingBringsTheWindowBack_data()
{
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged"); // in the daily log
    // What it wrote (Qt's notes, in English) goes to the log, not into the box.
    QTest::newRow("crash") << QByteArray("echo 'QStandardPaths: XDG_RUNTIME_DIR not set' >&2\n"
                                         "echo 'Segmentation fault' >&2\nkill -SEGV $$\n")
                           << "即时通讯程序 client 意外退出了（程序崩溃）"
                           << "即时通讯程序 client 意外退出了（程序崩溃） | 错误输出： | QStandardPaths: XDG_RUNTIME_DIR "
                              "not set | Segmentation fault";
    QTest::newRow("error exit") << QByteArray("exit 3\n") << "即时通讯程序 client 意外退出了（退出码 3）"
                                << "即时通讯程序 client 意外退出了（退出码 3）";
    QTest::newRow("closed by its user") << QByteArray("exit 0\n") << QString() << QString();
}

void TestHub::messengerEndingBringsTheWindowBack()
{
    QFETCH(QByteArray, end);
    QFETCH(QString, message);
    ProgramFolder folder;
    auto form = quietMainWindow();
    form->show();
    AccountSerial = "SN300";
    folder.takeMessages();
    runningMessenger(folder);
    form->action("MenuMessenger")->trigger();
    waitForFile(folder, "client.args");
    // A second command while it starts starts nothing more.
    QFile::remove(folder.path("client.args"));
    form->action("MenuMessenger")->trigger();
    QTest::qWait(200);
    QVERIFY(!QFile::exists(folder.path("client.args")));
    QVERIFY(form->isVisible());
    FakeWindow started("Morvik即时通讯");
    QTRY_VERIFY(!form->isVisible());
    QVERIFY(!form->TrayIconShown);
    folder.write("stop", end);
    QTRY_VERIFY(form->isVisible());
    QTest::qWait(50);
    QCOMPARE(folder.takeMessages(), message.isEmpty() ? QStringList() : QStringList{message});
    QFETCH(QString, logged);
    const QString log = FromGbk(folder.read(DailyLogFileName(QDateTime::currentDateTime()).section('/', -1)));
    QVERIFY2(logged.isEmpty() ? !log.contains(QStringLiteral("即时通讯程序")) : log.contains(logged), qPrintable(log));
}

// The messenger started without an account says why it ends; the program
// that watches it reads that reason, not what Qt wrote beside it.
void TestHub::messengerSaysWhyItEnds()
{
    ProgramFolder folder;
    QVERIFY(QFile::link(QStringLiteral(PV_PROGRAM_DIR "/client"), folder.path("client")));
    WatchedProgram messenger;
    std::optional<ProgramEnd> ended;
    messenger.onEnded = [&ended](const ProgramEnd &end) { ended = end; };
    // Its settings in the test's folder.
    QProcessEnvironment environment;
    environment.insert("XDG_CONFIG_HOME", folder.path("config"));
    QCOMPARE(messenger.start("client", {}, environment), LaunchResult::Started);
    QTRY_VERIFY(ended.has_value());
    QCOMPARE(ended->describe(), QString("（退出码 2）\n即时通讯没有收到帐户（软件序列号），无法登录。"));
}

// A messenger the main window did not start (the suite's client, started by
// the test), killed while the window waits hidden for it (after 即时通讯
// found it, or after a block it sent): the window comes back and says why,
// and no messenger is started anew.
void TestHub::messengerItDidNotStartGoes_data()
{
    QTest::addColumn<bool>("byBlock");
    QTest::newRow("即时通讯") << false;
    QTest::newRow("a block from the messenger") << true;
}

void TestHub::messengerItDidNotStartGoes()
{
    QFETCH(bool, byBlock);
    ProgramFolder folder;
    auto form = quietMainWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), WaitLimitMs));
    AccountSerial = "SN300";
    runningMessenger(folder);
    QProcess messenger;
    QVERIFY(startMessengerByHand(messenger, folder));
    const auto end = qScopeGuard([&messenger] {
        messenger.kill();
        messenger.waitForFinished();
    });
    folder.takeMessages();
    if (byBlock) {
        // The prize draw started: the window waits behind the messenger.
        stubProgram(folder, "award");
        QCOMPARE(sendBlock(folder.path(), {"7"}), 0);
        QTRY_VERIFY(QFile::exists(folder.path("award.args")));
    } else {
        auto *bar = form->findChild<QToolBar *>("ToolBar1");
        QTest::mouseClick(bar->widgetForAction(form->action("ToolMessenger")), Qt::LeftButton);
    }
    QTRY_VERIFY(!form->isVisible());
    QVERIFY(!form->TrayIconShown);
    QTest::qWait(100);
    QVERIFY(folder.takeMessages().isEmpty());

    ::kill(pid_t(messenger.processId()), SIGKILL);
    QTRY_VERIFY(form->isVisible());
    QCOMPARE(folder.takeMessages(), QStringList{"即时通讯程序 client 已退出（它的窗口已关闭）"});
    QVERIFY(!QFile::exists(folder.path("client.args")));
    const QString log = FromGbk(folder.read(DailyLogFileName(QDateTime::currentDateTime()).section('/', -1)));
    QVERIFY(log.contains("即时通讯程序 client 已退出"));
}

void TestHub::pageAddresses()
{
    ProgramFolder folder;
    AccountSerial = "SN300";
    AccountPassword = "pw3";
    const QString digest = QCryptographicHash::hash("pw3", QCryptographicHash::Md5).toHex().toUpper();
    QCOMPARE(PasswordDigest("pw3"), digest);
    // Every page of the provider gets the digest of the same bytes: the password in GBK.
    const QString chinese = QCryptographicHash::hash(ToGbk("口令"), QCryptographicHash::Md5).toHex().toUpper();
    QCOMPARE(PasswordDigest("口令"), chinese);
    QCOMPARE(ProviderPages::PasswordDigest("口令"), chinese);
    folder.write("OEM.ini", "[Setting]\r\nProviderSite=http://sms.example.test/\r\n");
    QCOMPARE(FaqPageUrl().toString(), QString("http://sms.example.test/help/"));
    QCOMPARE(FeedbackPageUrl().toString(), QString("http://sms.example.test/guestbook.aspx?sn=SN300"));
    QCOMPARE(SelfServicePageUrl().toString(), "http://sms.example.test/netlogin.aspx?name=SN300&pass=" + digest);
    QVERIFY(HomePageUrl().isEmpty());
    folder.write("OEM.ini", "[Setting]\r\nAnswerURL=http://a.test/faq\r\nEditURL=http://a.test/edit\r\nLink=http://a.test/\r\n");
    QCOMPARE(FaqPageUrl().toString(), QString("http://a.test/faq"));
    QCOMPARE(FeedbackPageUrl().toString(), "http://a.test/edit?sn=SN300&pwd=" + digest);
    QCOMPARE(HomePageUrl().toString(), QString("http://a.test/"));

    // The menu opens them; without a home page the user is told.
    auto form = quietMainWindow();
    QList<QUrl> opened;
    PageOpener() = [&](const QUrl &url) { opened << url; return true; };
    form->action("MenuSelfService")->trigger();
    form->action("MenuHomePage")->trigger();
    QCOMPARE(opened, (QList<QUrl>{SelfServicePageUrl(), QUrl("http://a.test/")}));
    folder.write("OEM.ini", "");
    folder.takeMessages();
    form->action("MenuHomePage")->trigger();
    QCOMPARE(folder.takeMessages(), QStringList{"没有设置主页地址。"});

    // Without a browser the pages that log in are named without the password's digest.
    folder.write("OEM.ini", "[Setting]\r\nProviderSite=http://sms.example.test/\r\nEditURL=http://a.test/edit\r\n");
    PageOpener() = [](const QUrl &) { return false; };
    form->action("MenuSelfService")->trigger();
    form->action("N24")->trigger();
    QCOMPARE(folder.takeMessages(), (QStringList{"无法打开网页：http://sms.example.test/netlogin.aspx",
                                                 "无法打开网页：http://a.test/edit"}));
}

void TestHub::skins()
{
    ProgramFolder folder;
    AddParamRows({"Skin3|/old/tan.skn|SkinSet"});
    auto form = quietMainWindow();
    FakeWindow messenger(MessengerLinkTitle());
    QVERIFY(messenger.listening());

    form->action("skin2")->trigger();
    QCOMPARE(GetParam("CurSkin", "SkinSet"), QString("2"));
    QCOMPARE(GetParam("Skin2", "SkinSet"), QString("purple.skn"));
    QVERIFY(form->action("skin2")->isChecked() && !form->action("skin6")->isChecked());
    QCOMPARE(ReadIniValue("IMSkinFile", "Set", AppFile("Set.ini")), QString("purple.skn"));
    QCOMPARE(messenger.texts(), QStringList{"ChangeSkin"});

    // "Windows经典": CurSkin "0", the skin keys stay, the messenger gets no file.
    form->action("Window1")->trigger();
    QCOMPARE(GetParam("CurSkin", "SkinSet"), QString("0"));
    QCOMPARE(GetParam("Skin3", "SkinSet"), QString("/old/tan.skn"));
    QCOMPARE(GetParam("Skin2", "SkinSet"), QString("purple.skn"));
    QCOMPARE(ReadIniValue("IMSkinFile", "Set", AppFile("Set.ini")), QString());
    QCOMPARE(ReadIniValue("IMSkinIndex", "Set", AppFile("Set.ini")), QString("0"));
    QCOMPARE(messenger.texts().size(), 2);
    QVERIFY(form->action("Window1")->isChecked());

    // "自定义皮肤...": the user's skin, picked in the file dialog on the skins folder.
    folder.write("skins/mine.skn", "QWidget {}");
    QString shownFolder;
    ModalStandIn::answer<QFileDialog>([&](QFileDialog &dialog) {
        shownFolder = dialog.directory().absolutePath();
        dialog.selectFile(folder.path("skins/mine.skn"));
        static_cast<QDialog &>(dialog).accept();
        return dialog.result();
    });
    QTimer::singleShot(0, [] { // a dialog run past the stand-ins: closed unanswered
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    form->action("CustomSkin")->trigger();
    QCOMPARE(shownFolder, folder.path("skins"));
    QCOMPARE(GetParam("Skin4", "SkinSet"), QString("skins/mine.skn"));
    QVERIFY(GetParam("CurSkin", "SkinSet") == "4" && form->action("CustomSkin")->isChecked());
    QCOMPARE(messenger.texts().size(), 3);
}

void TestHub::autoReceiveTimer()
{
    ProgramFolder folder;
    auto form = quietMainWindow();
    QVERIFY(!form->AutoReceiveTimer->isActive());
    AddParamRows({"AutoReceive|1|SysSet", "AutoReceiveMIn|2|SysSet"});
    form->ArmAutoReceive();
    QVERIFY(form->AutoReceiveTimer->isActive());
    QCOMPARE(form->AutoReceiveTimer->interval(), 120000);

    // A tick receives (silently for an empty receive) against the gateway.
    useThePeer();
    form->AutoReceiveTimer->setInterval(20);
    QTRY_VERIFY(peer.words().contains("RECSMS"));
    form->AutoReceiveTimer->stop();

    ExecSqlStatement("update tParamSet set value='0' where name='AutoReceive'");
    form->ArmAutoReceive();
    QVERIFY(!form->AutoReceiveTimer->isActive());
}

void TestHub::exitSequence()
{
    ProgramFolder folder;
    int backups = 0;
    const KeepMaintenance kept;
    auto closeWith = [&](std::function<void(TForm1 &)> prepare) {
        auto form = quietMainWindow();
        TForm1::Maintenance().saveFileName = [&](QWidget *, const QString &, const QString &) {
            ++backups;
            return QString();
        };
        form->show();
        prepare(*form);
        folder.takeMessages();
        const bool closed = form->close();
        return std::make_pair(closed, folder.takeMessages());
    };

    // A phone call up: the window stays, without a message.
    auto phone = std::make_unique<TFormPhone>();
    FormPhone = phone.get();
    WriteIniValue("OnCalling", "toim", "1", UpdateIniPath());
    auto result = closeWith([](TForm1 &f) {
        WriteIniValue("OnCalling", "toim", "1", UpdateIniPath());
        Q_UNUSED(f);
    });
    QVERIFY(!result.first);
    QVERIFY(result.second.isEmpty());

    // The call over: the question, the backup, and the messenger closed.
    FakeWindow messenger("Morvik即时通讯");
    QVERIFY(messenger.listening());
    result = closeWith([](TForm1 &) {
        WriteIniValue("OnCalling", "toim", "0", UpdateIniPath());
    });
    phone.reset();
    QVERIFY(result.first);
    QCOMPARE(result.second, QStringList{"确定备份数据库吗?"});
    QCOMPARE(backups, 1);
    QCOMPARE(messenger.closes(), 1);

    // An operator without right 10: no question; the messenger still closes.
    AddParamRows({"AuthSet|1111111110000000|SysSet"});
    result = closeWith([](TForm1 &) { IsOperator = 1; });
    QVERIFY(result.first);
    QVERIFY(result.second.isEmpty());
    QCOMPARE(messenger.closes(), 2);
    IsOperator = 0;

    // After a compaction (N18's tag) or with bNoAutoBakup no question either.
    result = closeWith([](TForm1 &f) { f.action("N18")->setProperty("tag", 1); });
    QVERIFY(result.second.isEmpty());
    AddParamRows({"bNoAutoBakup|1|SysSet"});
    result = closeWith([](TForm1 &) {});
    QVERIFY(result.second.isEmpty());
    QCOMPARE(backups, 1);
}

QTEST_MAIN(TestHub)

#include "tst_hub.moc"
