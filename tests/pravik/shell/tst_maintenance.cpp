// Database maintenance (backup, restore, compaction), the monthly archive of
// send records and the main window's data menu.
#include "appfiles.h"
#include "boxclick.h"
#include "endswithtest.h"
#include "data/appglobals.h"
#include "messenger/engine/chathistory.h"
#include "data/databasemaintenance.h"
#include "data/datamodule.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "data/monthlyarchive.h"
#include "data/packedfile.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "send/recordwriter.h"
#include "data/rawsqlite.h"
#include "data/settings.h"
#include "ownxserver.h"
#include "shell/splitdialog.h"
#include "suite/suitelinks.h"
#include "userclick.h"
#include "windowlink.h"
#include "windowstacking.h"
#include "xwatch.h"
#include "localservers.h"
#include "testpaths.h"
#include "inifile.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>
#include <QTest>

#include <X11/keysym.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <future>

namespace {

int countOf(const QString &sql)
{
    return QueryInteger(sql);
}

bool tableExists(const QString &name)
{
    return QueryInteger("select count(*) from sqlite_master where type='table' and name=?", {name}) > 0;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The main window's file dialogs and restart, recorded.
struct MaintenanceScript {
    QString saveAnswer, openAnswer, restarted;
    QStringList saveDefaults;
    MaintenanceScript()
    {
        TForm1::MaintenanceHooks &h = TForm1::Maintenance();
        h.saveFileName = [this](QWidget *, const QString &, const QString &defaultName) {
            saveDefaults << defaultName;
            return saveAnswer;
        };
        h.openFileName = [this](QWidget *, const QString &) { return openAnswer; };
        h.restart = [this](const QString &program) { restarted = program; };
        h.isOnline = [] { return true; };
    }
};

} // namespace

class TestMaintenance : public QObject {
    Q_OBJECT

private slots:
    void init() { IsOperator = 0; }

    void backupAndRestoreWithConnectionOpen_data();
    void backupAndRestoreWithConnectionOpen();
    void restoreRefusesBadSources_data();
    void restoreRefusesBadSources();
    void compactionShrinksAndKeepsData();
    void restartProgramStaysInProgramFolder_data();
    void restartProgramStaysInProgramFolder();
    void dataMenuCommands();
    void backupQuestionOfAClose_data();
    void backupQuestionOfAClose();
    void updaterSeenWhileTheMainWindowCloses_data();
    void updaterSeenWhileTheMainWindowCloses();
    void commandsCheckTheirRights();
    void secretFilesAreOwnerOnly_data();
    void secretFilesAreOwnerOnly();

    void archiveMovesPastMonthsOnly();
    void archiveFailureKeepsMonthWhole();
    void archiveMovesInSteps_data();
    void archiveMovesInSteps();
    void splitDialog();
    void backupBoxGoneWhileTheArchiveRuns();
};

void TestMaintenance::backupQuestionOfAClose_data()
{
    QTest::addColumn<bool>("byAnotherProgram");
    QTest::newRow("closed by the updater") << true;
    QTest::newRow("closed by its user") << false;
}

// The backup question at exit. When another program closes the main window
// (the updater, through the window's link, while the user is in the
// updater's window), the question comes above every window and takes the
// keyboard; a close of the user's own is asked in an ordinary box. Cancel
// closes without a backup either way.
void TestMaintenance::backupQuestionOfAClose()
{
    QFETCH(bool, byAnotherProgram);
    ProgramFolder folder;
    QVERIFY(folder.ok());
    auto form = quietMainWindow();
    MaintenanceScript script;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), WaitLimitMs));

    AnsweredBox seen;
    ClickNextBox(QDialogButtonBox::Cancel, &seen);
    if (byAnotherProgram) {
        // As the updater asks: from a thread of its own, waiting for the answer.
        const QString title = form->windowTitle();
        std::future<bool> closed = std::async(std::launch::async, [title] { return SendClose(title, WaitLimitMs); });
        QVERIFY(QTest::qWaitFor([&] { return closed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                2 * WaitLimitMs));
        QVERIFY(closed.get());
    } else {
        QVERIFY(form->close());
    }
    QCOMPARE(seen.text, QStringLiteral("确定备份数据库吗?"));
    QCOMPARE(bool(seen.flags & Qt::WindowStaysOnTopHint), byAnotherProgram);
    QVERIFY(seen.active);
    QVERIFY(!form->isVisible());
    QVERIFY(script.saveDefaults.isEmpty()); // no backup after Cancel
}

// 功能升级 under the window manager, read back from the X server: the
// updater (the program itself, started by the menu item the user clicked)
// asks the main window to close, and its window stays in sight through the
// whole backup: it stands above the main window while the main window asks
// "确定备份数据库吗?", shows its "另存为" dialog and tells "备份成功", each
// of which comes above the updater's window. The user answers each by key
// (Enter) or by mouse (its button), through the X server. (A window of the
// main window's own, or the window manager's answer to the user's key or
// click, brought the main window up over the updater's window.) The updater
// ends with this test's X server.
void TestMaintenance::updaterSeenWhileTheMainWindowCloses_data()
{
    WINDOW_MANAGER_ROWS();
    QTest::addColumn<bool>("byKey");
    QTest::newRow("answered by key") << true;
    QTest::newRow("answered by mouse") << false;
}

void TestMaintenance::updaterSeenWhileTheMainWindowCloses()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    QFETCH(bool, byKey);
    ProgramFolder folder;
    // The updater, from this program folder, asks the local site for its
    // version: any version is installed by 功能升级.
    PythonServer site({QStringLiteral(PV_SOURCE_DIR "/tests/peers/providersite.py"), QStringLiteral("0")});
    QVERIFY2(site.started, qPrintable(site.failure));
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(site.port);
    WriteIniValue("ProviderSite", "Setting", address, AppFile("OEM.ini"));
    WriteIniValue(QStringLiteral("服务器"), "update", address + "/", UpdateIniPath());
    WriteIniValue("VerNo", "Set", "1.0", UpdateIniPath());
    QVERIFY(QFile::copy(QStringLiteral(PV_PROGRAM_DIR "/Update"), folder.path("Update")));
    qputenv("LD_LIBRARY_PATH", PV_PROGRAM_DIR);
    qunsetenv("PV_MSGBOX_LOG");
    MsgBox::setRecording(false);
    // The updater the menu item starts ends with this row.
    QProcess started;
    EndsWithTest(started);
    const ProgramStarter starter = SuiteProgramStarter();
    SuiteProgramStarter() = [&started](const QString &path, const QStringList &arguments,
                                       const QProcessEnvironment &environment) {
        started.setProcessEnvironment(environment);
        started.start(path, arguments);
        return started.waitForStarted(WaitLimitMs);
    };
    struct Restore {
        ProgramStarter starter;
        QProcess &process;
        ~Restore()
        {
            SuiteProgramStarter() = starter;
            process.kill();
            process.waitForFinished(WaitLimitMs);
        }
    } restore{starter, started};

    auto main = quietMainWindow();
    main->show();
    QVERIFY(WindowStacking::Listed({main.get()}));
    const QString mainTitle = main->windowTitle();
    const QString updater = QStringLiteral("在线升级");
    // The file the backup went to, as the dialog gave it: the name it offers
    // (today's), which no earlier row has taken.
    const QString offered = DbMaintenance::DefaultBackupName(QDate::currentDate());
    QFile::remove(QDir::current().filePath(offered));
    QFile::remove(folder.path(offered));
    QString chosen;
    const auto saveFileName = TForm1::Maintenance().saveFileName;
    TForm1::Maintenance().saveFileName = [&](QWidget *parent, const QString &filter, const QString &defaultName) {
        chosen = saveFileName(parent, filter, defaultName);
        return chosen;
    };
    struct Undo {
        std::function<void()> undo;
        ~Undo() { undo(); }
    } undoSave{[saveFileName] { TForm1::Maintenance().saveFileName = saveFileName; }};

    // What the screen showed while each of the main window's windows asked
    // (the question, the file dialog, the outcome), by their titles.
    QList<QStringList> seen;
    QStringList asked, said;
    QTimer look;
    QElapsedTimer waited;
    waited.start();
    QPointer<QWidget> answered;
    connect(&look, &QTimer::timeout, this, [&] {
        QWidget *asking = QApplication::activeModalWidget();
        if (!asking || !asking->isVisible() || asking == answered)
            return;
        // What the window manager has done with the windows by now.
        if (!WindowStacking::Sync())
            return;
        const QStringList listed = WindowStacking::ListedTitles();
        // The updater's window comes within the wait limit of the question,
        // and the window asking has the keyboard, as the user finds it.
        if (!listed.contains(asking->windowTitle()) ||
            ((!listed.contains(updater) || !WindowStacking::HasKeyboard(asking)) && waited.elapsed() < WaitLimitMs))
            return;
        waited.restart();
        answered = asking;
        seen << listed;
        asked << asking->windowTitle();
        if (auto *text = asking->findChild<QLabel *>(QStringLiteral("MessageText")))
            said << text->text();
        // "另存为" offers the backup's default name, which the user takes.
        auto *dialog = qobject_cast<QFileDialog *>(asking);
        auto *buttons = asking->findChild<QDialogButtonBox *>();
        QAbstractButton *button =
            buttons ? buttons->button(dialog ? QDialogButtonBox::Save : QDialogButtonBox::Ok) : nullptr;
        // The user's OK (or Save), once the events at hand are handled.
        QTimer::singleShot(0, asking, [asking, button, byKey] {
            // Where the program has the window by now.
            WindowStacking::Settle(asking);
            if (byKey)
                WindowStacking::TypeKey(XK_Return);
            else if (button)
                WindowStacking::Click(asking, button->mapTo(asking, button->rect().center()));
        });
    });
    look.start(50);

    // Also between the user's answers: whenever one of them is on the
    // screen, the main window below the updater's window. (A window the
    // window manager maps may come up a moment after it is mapped: the
    // asking window above the updater's is seen once it has the keyboard.)
    QFileDialog probe;
    probe.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList asking = {QStringLiteral("询问"), probe.windowTitle(), QStringLiteral("提示")};
    WindowStacking::Watch watch(updater, [&](WindowStacking::Look &look, qsizetype at) {
        qsizetype mainAt = -1, askingAt = -1;
        for (qsizetype i = 0; i < look.size(); ++i) {
            if (look.title(i) == mainTitle)
                mainAt = i;
            else if (asking.contains(look.title(i)))
                askingAt = i;
        }
        if (mainAt < 0 || askingAt < 0 || mainAt < at)
            return QString();
        return look.text();
    });

    // The user's click on the menu item: the main window is where the user works.
    WindowStacking::Click(main.get(), QPoint(main->width() / 2, main->height() / 2));
    main->action("MenuFeatureUpdate")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!main->isVisible(), 3 * WaitLimitMs);
    look.stop();
    watch.Stop();
    QVERIFY2(watch.Wrong() == 0, qPrintable(watch.Text()));
    QVERIFY2(!chosen.isEmpty() && QFileInfo(chosen).size() > 0,
             qPrintable(asked.join(", ") + " / " + said.join(", ") + " / " + chosen));
    QCOMPARE(said, (QStringList{QStringLiteral("确定备份数据库吗?"), QStringLiteral("备份成功")}));
    QCOMPARE(asked.size(), 3);
    for (int i = 0; i < seen.size(); ++i) {
        const QStringList &listed = seen.at(i);
        const QString text = asked.at(i) + ": " + listed.join(" | ");
        QVERIFY2(listed.lastIndexOf(mainTitle) >= 0, qPrintable(text));
        QVERIFY2(listed.lastIndexOf(updater) > listed.lastIndexOf(mainTitle), qPrintable(text));
        QVERIFY2(listed.lastIndexOf(asked.at(i)) > listed.lastIndexOf(updater), qPrintable(text));
    }
}

void TestMaintenance::backupAndRestoreWithConnectionOpen_data()
{
    QTest::addColumn<QString>("restoreName");
    QTest::addColumn<bool>("packed");
    QTest::newRow("database file") << "copy.db" << false;
    QTest::newRow("packed .bak") << "copy.bak" << true;
    QTest::newRow("packed .BAK") << "COPY.BAK" << true;
}

void TestMaintenance::backupAndRestoreWithConnectionOpen()
{
    QFETCH(QString, restoreName);
    QFETCH(bool, packed);
    ProgramFolder folder;
    QVERIFY(folder.ok());
    QVERIFY(execAll({"insert into tPlacard (type,cont) values('1','before')"}));

    // A backup while the program's connection is open and inside a write of its own.
    QString error;
    {
        QSqlDatabase db = DataModule1->ADOConnection1();
        QVERIFY(db.transaction());
        QVERIFY(execAll({"insert into tPlacard (type,cont) values('1','uncommitted')"}));
        QVERIFY2(DbMaintenance::BackupDatabase(DataModule1, folder.path("backup.db"), &error), qPrintable(error));
        QVERIFY(db.rollback());
    }
    QVERIFY(!QFile::exists(folder.path("backup.db.part")));
    QVERIFY(DbMaintenance::IsUsableDatabase(folder.path("backup.db"), &error));

    QVERIFY(execAll({"insert into tPlacard (type,cont) values('1','after')"}));
    if (packed)
        QVERIFY(WritePackedFile(folder.path(restoreName), fileBytes(folder.path("backup.db"))));
    else
        QVERIFY(QFile::copy(folder.path("backup.db"), folder.path(restoreName)));

    QVERIFY2(DbMaintenance::RestoreDatabase(DataModule1, folder.path(restoreName), &error), qPrintable(error));
    // The backup held the committed rows only, and the connection works on the restored file.
    QCOMPARE(QueryString("select group_concat(cont) from tPlacard"), QString("before"));
    QVERIFY(ExecSqlStatement("insert into tPlacard (type,cont) values('2','new')"));
    // The replaced database is kept.
    QVERIFY(DbMaintenance::IsUsableDatabase(DbMaintenance::RestoreSafetyCopy(), &error));
    QVERIFY(!QFile::exists(folder.path("pravik.restore")));
    QVERIFY(folder.takeMessages().isEmpty());
}

void TestMaintenance::restoreRefusesBadSources_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    QTest::newRow("not a database") << "x.db" << QByteArray("plain text, no database") << "不是有效的数据库文件";
    QTest::newRow("damaged packed file") << "x.bak" << QByteArray("\x10\0\0\0\0\0\0\0garbage", 15)
                                         << "备份文件已损坏或不是压缩的数据库";
    QTest::newRow("packed length beyond the data")
        << "x.bak" << CompressStream("short").replace(0, 1, "\x7f") << "备份文件已损坏或不是压缩的数据库";
    QTest::newRow("missing file") << "" << QByteArray() << "无法读取文件";
}

void TestMaintenance::restoreRefusesBadSources()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    ProgramFolder folder;
    QVERIFY(execAll({"insert into tPlacard (type,cont) values('1','kept')"}));
    const QByteArray before = fileBytes(folder.path("pravik.db"));
    if (!name.isEmpty())
        folder.write(name, bytes);
    QString error;
    QVERIFY(!DbMaintenance::RestoreDatabase(DataModule1, folder.path(name.isEmpty() ? "none.db" : name), &error));
    QVERIFY2(error.startsWith(why), qPrintable(error));
    QCOMPARE(fileBytes(folder.path("pravik.db")), before);
    QCOMPARE(QueryString("select cont from tPlacard"), QString("kept"));
    QVERIFY(!QFile::exists(DbMaintenance::RestoreSafetyCopy()));

    // Another program's database is no database of ours.
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
    other.setDatabaseName(folder.path("other.db"));
    QVERIFY(other.open());
    QSqlQuery(other).exec("create table t (a)");
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other");
    QVERIFY(!DbMaintenance::RestoreDatabase(DataModule1, folder.path("other.db"), &error));
    QCOMPARE(error, QString("不是本软件的数据库文件"));
    QCOMPARE(fileBytes(folder.path("pravik.db")), before);
}

void TestMaintenance::compactionShrinksAndKeepsData()
{
    ProgramFolder folder;
    {
        QSqlDatabase db = DataModule1->ADOConnection1();
        QVERIFY(db.transaction());
        QSqlQuery insert(db);
        insert.prepare("insert into tPlacard (type,cont) values(?,?)");
        for (int i = 0; i < 400; ++i) {
            insert.addBindValue(QString::number(i));
            insert.addBindValue(QString(2000, QLatin1Char('x')));
            QVERIFY(insert.exec());
        }
        QVERIFY(db.commit());
    }
    QVERIFY(execAll({"delete from tPlacard where type<>'7'"}));
    const qint64 before = QFileInfo(folder.path("pravik.db")).size();
    QString error;
    QVERIFY2(DbMaintenance::CompactDatabase(DataModule1, &error), qPrintable(error));
    QVERIFY(QFileInfo(folder.path("pravik.db")).size() < before / 4);
    QVERIFY(!QFile::exists(DbMaintenance::CompactionCopy()));
    QCOMPARE(countOf("select count(*) from tPlacard"), 1);
    QVERIFY(countOf("select count(*) from tParamSet") > 0);
}

void TestMaintenance::restartProgramStaysInProgramFolder_data()
{
    QTest::addColumn<QString>("subSys");
    QTest::addColumn<QString>("program"); // made executable in the folder; empty: none
    QTest::addColumn<bool>("chosen");
    QTest::newRow("no SubSys") << "" << "" << false;
    QTest::newRow("SubSys program") << "qm.ex" << "qmpravik" << true;
    QTest::newRow("missing program") << "qm.ex" << "" << false;
    QTest::newRow("path outside") << "../../bin/sh.ex" << "" << false;
}

void TestMaintenance::restartProgramStaysInProgramFolder()
{
    QFETCH(QString, subSys);
    QFETCH(QString, program);
    QFETCH(bool, chosen);
    ProgramFolder folder;
    if (!subSys.isEmpty())
        WriteIniValue("SubSys", "Set", subSys, UpdateIniPath());
    if (!program.isEmpty()) {
        folder.write(program, "#!/bin/sh\n");
        QFile(folder.path(program)).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    }
    const QString restart = DbMaintenance::RestartProgramAfterRestore();
    QCOMPARE(restart, chosen ? folder.path(program) : QCoreApplication::applicationFilePath());
}

void TestMaintenance::dataMenuCommands()
{
    ProgramFolder folder;
    auto form = quietMainWindow();
    MaintenanceScript script;
    form->show();
    for (const char *name : {"MenuDbBackup", "N18", "MenuDbRestore", "MenuDataSplit", "MenuInstallAddin", "MenuRemoveAddin"})
        QVERIFY2(form->action(name) && form->action(name)->isVisible(), name);
    QCOMPARE(form->action("N18")->text(), QString("数据库压缩"));
    QVERIFY(form->action("MenuData")->menu()->actions().contains(form->action("N18")));

    // Backup: the date's default name, "备份成功".
    script.saveAnswer = folder.path("b.db");
    form->action("MenuDbBackup")->trigger();
    QCOMPARE(script.saveDefaults, QStringList{QDate::currentDate().toString("yyyyMMdd") + "pravik.db"});
    QCOMPARE(folder.takeMessages(), QStringList{"备份成功"});
    QVERIFY(QFile::exists(folder.path("b.db")));
    // A backup that cannot be written says so.
    script.saveAnswer = folder.path("no/such/dir/b.db");
    QCOMPARE(form->RunBackupCommand(), TForm1::BackupFailed);
    QCOMPARE(folder.takeMessages(), QStringList{"数据库备份失败!"});

    // Restore: cancelled at the question, nothing happens.
    ExecSqlStatement("insert into tPlacard (type,cont) values('1','later')");
    script.openAnswer = folder.path("b.db");
    MsgBox::scriptAnswers({MsgBox::IdCancel});
    form->action("MenuDbRestore")->trigger();
    QCOMPARE(countOf("select count(*) from tPlacard"), 1);
    QVERIFY(!form->RestartMarked());
    QVERIFY(script.restarted.isEmpty());
    folder.takeMessages();
    // Confirmed: restored, marked for the exit, IsUpdateSuccess 0, restarted.
    form->action("MenuDbRestore")->trigger();
    QCOMPARE(countOf("select count(*) from tPlacard"), 0);
    QCOMPARE(folder.takeMessages(), (QStringList{"此操作将覆盖原有数据库，是否继续操作?\r\n恢复完成后将自动重新运行软件",
                                                 "数据恢复完成！"}));
    QVERIFY(form->RestartMarked());
    QCOMPARE(ReadIniValue("IsUpdateSuccess", "Set", UpdateIniPath()), QString("0"));
    QCOMPARE(script.restarted, QCoreApplication::applicationFilePath());

    // Compaction: asks, compacts, marks, restarts.
    script.restarted.clear();
    form->action("N18")->trigger();
    QCOMPARE(folder.takeMessages(), (QStringList{"确定压缩数据库吗?\r\n压缩完成后将自动重新运行软件", "操作成功!"}));
    QCOMPARE(script.restarted, QCoreApplication::applicationFilePath());

    // The add-in has no spreadsheet program to go into here.
    form->action("MenuInstallAddin")->trigger();
    form->action("MenuRemoveAddin")->trigger();
    QCOMPARE(folder.takeMessages(), (QStringList{"找不到Excel安装路径，安装Excel插件失败！", "找不到Excel安装路径，删除Excel插件失败！"}));
}

void TestMaintenance::commandsCheckTheirRights()
{
    ProgramFolder folder;
    auto form = quietMainWindow();
    MaintenanceScript script;
    script.saveAnswer = folder.path("b.db");
    script.openAnswer = folder.path("b.db");
    IsOperator = 1;
    AddParamRows({"AuthSet|111111110001111|SysSet"}); // rights 9, 10 and 11 withheld
    for (const char *name : {"MenuDbBackup", "N18", "MenuDbRestore"}) {
        form->action(name)->trigger();
        QCOMPARE(folder.takeMessages(), QStringList{"您没有权限"});
    }
    form->action("MenuDataSplit")->trigger();
    QCOMPARE(folder.takeMessages(), QStringList{"只有系统管理员才能进行此操作！"});
    QVERIFY(script.saveDefaults.isEmpty());
    QVERIFY(script.restarted.isEmpty());
    QVERIFY(!QFile::exists(folder.path("b.db")));
    IsOperator = 0;
}

// What a file of the program is made by, in the test below.
enum class Maker { MenuBackup, ExitBackup, ArchiveBackup, Compaction, RestoreCopy, RestorePacked, ChatHistory, RecoveryFiles };

void TestMaintenance::secretFilesAreOwnerOnly_data()
{
    QTest::addColumn<int>("maker");
    QTest::addColumn<QStringList>("files");
    const QString safety = QFileInfo(DbMaintenance::RestoreSafetyCopy()).fileName();
    QTest::newRow("menu backup") << int(Maker::MenuBackup) << QStringList{"menu.db"};
    QTest::newRow("exit backup") << int(Maker::ExitBackup) << QStringList{"exit.db"};
    QTest::newRow("archive backup") << int(Maker::ArchiveBackup) << QStringList{"archive.db"};
    QTest::newRow("compaction") << int(Maker::Compaction) << QStringList{"pravik.db"};
    QTest::newRow("restore of a database file") << int(Maker::RestoreCopy) << QStringList{"pravik.db", safety};
    QTest::newRow("restore of a packed file") << int(Maker::RestorePacked) << QStringList{"pravik.db", safety};
    QTest::newRow("chat history") << int(Maker::ChatHistory) << QStringList{"History/7/9.xml"};
    QTest::newRow("recovery files") << int(Maker::RecoveryFiles) << QStringList{"ErrMobile.txt", "ErrMobileCount.txt"};
}

// The database, its backups and copies, chat histories and the recovery
// files hold the account password or customers' numbers: whatever the umask,
// nobody but their owner may read them.
void TestMaintenance::secretFilesAreOwnerOnly()
{
    QFETCH(int, maker);
    QFETCH(QStringList, files);
    ProgramFolder folder;
    QVERIFY(folder.ok());
    const mode_t umaskBefore = ::umask(022);
    auto form = quietMainWindow();
    MaintenanceScript script;
    // The files a restore starts from are the user's, readable by all.
    const auto userFile = [&](const QString &name, const QByteArray &bytes) {
        folder.write(name, bytes);
        QFile::setPermissions(folder.path(name), QFile::permissions(folder.path(name)) | QFile::ReadGroup | QFile::ReadOther);
    };
    switch (Maker(maker)) {
    case Maker::MenuBackup:
        script.saveAnswer = folder.path("menu.db");
        form->action("MenuDbBackup")->trigger();
        QCOMPARE(folder.takeMessages(), QStringList{"备份成功"});
        break;
    case Maker::ExitBackup:
        script.saveAnswer = folder.path("exit.db");
        MsgBox::scriptAnswers({MsgBox::IdOk});
        form->show();
        form->close();
        QCOMPARE(folder.takeMessages(), (QStringList{"确定备份数据库吗?", "备份成功"}));
        break;
    case Maker::ArchiveBackup: {
        script.saveAnswer = folder.path("archive.db");
        TFormSplit dialog(form.get());
        dialog.Button1->click();
        QCOMPARE(folder.takeMessages(), (QStringList{"确定分割吗？\r\n分割前应备份数据库", "备份成功", "处理完毕!"}));
        break;
    }
    case Maker::Compaction:
        form->action("N18")->trigger();
        QCOMPARE(folder.takeMessages().value(1), QString("操作成功!"));
        break;
    case Maker::RestoreCopy:
    case Maker::RestorePacked: {
        QString error;
        QVERIFY2(DbMaintenance::BackupDatabase(DataModule1, folder.path("b.db"), &error), qPrintable(error));
        const QString source = Maker(maker) == Maker::RestoreCopy ? "user.db" : "user.bak";
        userFile(source, Maker(maker) == Maker::RestoreCopy ? folder.read("b.db") : CompressStream(folder.read("b.db")));
        QFile::setPermissions(folder.path("pravik.db"), QFile::permissions(folder.path("pravik.db")) | QFile::ReadOther);
        script.openAnswer = folder.path(source);
        form->action("MenuDbRestore")->trigger();
        QCOMPARE(folder.takeMessages().value(1), QString("数据恢复完成！"));
        break;
    }
    case Maker::ChatHistory: {
        HistoryMessage message;
        message.text = "见面地址";
        QCOMPARE(ChatHistory::Append(folder.path("History/7/9.xml"), 7, 9, message), QString());
        break;
    }
    case Maker::RecoveryFiles:
        // ErrMobile.txt left by an earlier version, readable by all, is narrowed when written.
        userFile("ErrMobile.txt", "13900000000\r\n");
        WriteUnconfirmedBatch({"13800000001", "13800000002"}, 1, "0101120000000", 2);
        break;
    }
    ::umask(umaskBefore);
    for (const QString &name : files) {
        struct stat info {};
        QVERIFY2(::stat(QFile::encodeName(folder.path(name)).constData(), &info) == 0, qPrintable(name));
        QVERIFY2((info.st_mode & 0777) == 0600, qPrintable(name + QString(": %1").arg(info.st_mode & 0777, 0, 8)));
    }
}

namespace {

// Records of three past months (one sent on 2 January 2008, one on 20
// November 2008 whose last recipient went out in December, one in February
// 2009), a survey, a received message, and a record of this month.
void archiveFixture()
{
    const QString now = QDate::currentDate().toString("yyyy-MM-dd") + " 09:00:00";
    QVERIFY(execAll({
        "insert into tSMSLists (SMSId,SMSType,Class,Sendtime) values (1,1,null,'2008-01-02 10:00:00')",
        "insert into tSMSLists (SMSId,SMSType,Class,Sendtime) values (2,1,null,'2008-11-20 10:00:00')",
        "insert into tSMSLists (SMSId,SMSType,Class,Sendtime) values (3,1,2,'2009-02-03 10:00:00')",
        "insert into tSMSLists (SMSId,SMSType,Class,Sendtime) values (4,1,1,'2008-01-05 10:00:00')",
        "insert into tSMSLists (SMSId,SMSType,Class,Sendtime) values (5,2,null,'2008-01-06 10:00:00')",
        "insert into tSMSLists (SMSId,SMSType,Class,Sendtime) values (6,1,null,'" + now + "')",
        "insert into tSMSLists (SMSId,SMSType,Class,Sendtime) values (7,1,6,null)",
        "insert into tSMSListsChild (smsId,phone,dSendTime) values (1,'a1','2008-01-02 10:00:01')",
        "insert into tSMSListsChild (smsId,phone,dSendTime,errorCode) values (1,'a2','2008-01-02 10:00:02','0')",
        "insert into tSMSListsChild (smsId,phone,dSendTime) values (1,'a3',null)",
        "insert into tSMSListsChild (smsId,phone,dSendTime) values (2,'b1','2008-11-20 10:00:01')",
        "insert into tSMSListsChild (smsId,phone,dSendTime) values (2,'b2','2008-12-01 00:00:01')",
        "insert into tSMSListsChild (smsId,phone,dSendTime) values (3,'c1','2009-02-03 10:00:01')",
        "insert into tSMSListsChild (smsId,phone,dSendTime) values (4,'s1','2008-01-05 10:00:01')",
        "insert into tSMSListsChild (smsId,phone,dSendTime) values (5,'r1','2008-01-06 10:00:01')",
        "insert into tSMSListsChild (smsId,phone,dSendTime) values (6,'n1','" + now + "')",
    }));
}

QString phonesOf(const QString &table)
{
    return QueryString("select group_concat(phone) from (select phone from " + table + " order by phone)");
}

} // namespace

void TestMaintenance::archiveMovesPastMonthsOnly()
{
    ProgramFolder folder;
    archiveFixture();
    QSqlDatabase db = DataModule1->ADOConnection1();
    const QDate today = QDate::currentDate();
    QCOMPARE(MonthlyArchive::MonthsToArchive(db, today),
             (QList<MonthlyArchive::Month>{{2008, 1}, {2008, 11}, {2009, 2}}));

    const MonthlyArchive::Outcome outcome = MonthlyArchive::Run(db, today);
    QVERIFY2(outcome.failures.isEmpty(), qPrintable(outcome.failures.join("; ")));
    QCOMPARE(outcome.rowsMoved, qint64(4));
    QCOMPARE(phonesOf("tSMSListsChild20081"), QString("a1,a2"));
    QCOMPARE(phonesOf("tSMSListsChild200811"), QString("b1"));
    QCOMPARE(phonesOf("tSMSListsChild20092"), QString("c1"));
    // Unsent, cross-month, survey, received and this month's rows stay.
    QCOMPARE(phonesOf("tSMSListsChild"), QString("a3,b2,n1,r1,s1"));
    QVERIFY(!tableExists(MonthlyArchive::TableName(today.year(), today.month())));
    // The moved rows keep their ids, so the record panels find them in their month.
    QCOMPARE(countOf("select count(*) from tSMSListsChild20081 where smsId=1 and smsPhoneId in (1,2)"), 2);

    // A second run moves nothing and makes no table.
    const int tables = countOf("select count(*) from sqlite_master where type='table'");
    const MonthlyArchive::Outcome again = MonthlyArchive::Run(db, today);
    QCOMPARE(again.rowsMoved, qint64(0));
    QVERIFY(again.failures.isEmpty());
    QCOMPARE(countOf("select count(*) from sqlite_master where type='table'"), tables);
    QCOMPARE(phonesOf("tSMSListsChild20081"), QString("a1,a2"));
}

void TestMaintenance::archiveFailureKeepsMonthWhole()
{
    ProgramFolder folder;
    archiveFixture();
    // November's delete fails after its rows were copied.
    QVERIFY(execAll({"create trigger refuse before delete on tSMSListsChild when old.phone='b1' "
                     "begin select raise(abort,'refused'); end"}));
    const MonthlyArchive::Outcome outcome = MonthlyArchive::Run(DataModule1->ADOConnection1(), QDate::currentDate());
    QCOMPARE(outcome.failures.size(), 1);
    QVERIFY(outcome.failures.first().startsWith("2008-11: "));
    QCOMPARE(outcome.archived, (QList<MonthlyArchive::Month>{{2008, 1}, {2009, 2}}));
    // November's row is in the working table only: no copy was kept.
    QVERIFY(!tableExists("tSMSListsChild200811"));
    QCOMPARE(phonesOf("tSMSListsChild"), QString("a3,b1,b2,n1,r1,s1"));
    QCOMPARE(phonesOf("tSMSListsChild20092"), QString("c1"));

    // Once the fault is gone the next run moves it.
    QVERIFY(execAll({"drop trigger refuse"}));
    QCOMPARE(MonthlyArchive::Run(DataModule1->ADOConnection1(), QDate::currentDate()).rowsMoved, qint64(1));
    QCOMPARE(phonesOf("tSMSListsChild200811"), QString("b1"));
}

// A month moves in steps of row ids, all in its one transaction, and the
// caller's work runs between two steps: there each row is in the working
// table or in the monthly table, never in both and never in neither. Work
// there that ends the transaction fails the month, whose further steps do
// not run (they would each commit on their own); the next month moves.
void TestMaintenance::archiveMovesInSteps_data()
{
    QTest::addColumn<QString>("ended");     // the statement that ends the transaction after the first step
    QTest::addColumn<int>("januaryStayed"); // January's rows left in the working table
    QTest::newRow("steps") << "" << 0;
    QTest::newRow("transaction rolled back between steps") << "rollback" << 6;
    QTest::newRow("transaction committed between steps") << "commit" << 3;
}

void TestMaintenance::archiveMovesInSteps()
{
    QFETCH(QString, ended);
    QFETCH(int, januaryStayed);
    ProgramFolder folder;
    // January's rows span five steps (one of them empty), February's one.
    const qint64 step = MonthlyArchive::ArchiveStepIds;
    const QList<qint64> january{1, 2, step, step + 1, 2 * step + 5, 4 * step + 5};
    const QList<qint64> february{6 * step, 6 * step + 1};
    QVERIFY(execAll({"insert into tSMSLists (SMSId,SMSType,Sendtime) values (1,1,'2008-01-02 10:00:00')",
                     "insert into tSMSLists (SMSId,SMSType,Sendtime) values (2,1,'2008-02-02 10:00:00')"}));
    for (const qint64 id : january)
        QVERIFY(execAll({QString("insert into tSMSListsChild (smsPhoneId,smsId,phone,dSendTime) values "
                                 "(%1,1,'a%1','2008-01-02 10:00:01')").arg(id)}));
    for (const qint64 id : february)
        QVERIFY(execAll({QString("insert into tSMSListsChild (smsPhoneId,smsId,phone,dSendTime) values "
                                 "(%1,2,'b%1','2008-02-02 10:00:01')").arg(id)}));
    const int rows = int(january.size() + february.size());

    QStringList wrong;
    int calls = 0;
    const auto between = [&] {
        ++calls;
        int total = countOf("select count(*) from tSMSListsChild");
        for (const QString &table : {QString("tSMSListsChild20081"), QString("tSMSListsChild20082")}) {
            if (!tableExists(table))
                continue;
            total += countOf("select count(*) from " + table);
            const int both = countOf("select count(*) from tSMSListsChild c join " + table +
                                     " m on m.smsPhoneId=c.smsPhoneId");
            if (both)
                wrong << QString("call %1: %2 rows in both tables").arg(calls).arg(both);
        }
        if (total != rows)
            wrong << QString("call %1: %2 rows of %3").arg(calls).arg(total).arg(rows);
        if (!ended.isEmpty() && calls == 2)
            QSqlQuery(DataModule1->ADOConnection1()).exec(ended);
    };
    const MonthlyArchive::Outcome outcome =
        MonthlyArchive::Run(DataModule1->ADOConnection1(), QDate::currentDate(), between);
    QCOMPARE(wrong, QStringList());
    QCOMPARE(phonesOf("tSMSListsChild20082"), QString("b%1,b%2").arg(february.at(0)).arg(february.at(1)));
    QCOMPARE(countOf("select count(*) from tSMSListsChild where smsId=1"), januaryStayed);
    if (ended.isEmpty()) {
        QVERIFY2(outcome.failures.isEmpty(), qPrintable(outcome.failures.join("; ")));
        QCOMPARE(outcome.rowsMoved, qint64(rows));
        QCOMPARE(calls, 2 + 5 + 1); // before each month, after each of January's and February's steps
    } else {
        QCOMPARE(outcome.failures.size(), 1);
        QVERIFY2(outcome.failures.first().startsWith("2008-1: "), qPrintable(outcome.failures.first()));
        QCOMPARE(calls, 4); // before each month, after January's first step and February's step
    }
    QCOMPARE(tableExists("tSMSListsChild20081"), januaryStayed < int(january.size()));
}

void TestMaintenance::splitDialog()
{
    ProgramFolder folder;
    archiveFixture();
    TFormSplit dialog;
    dialog.show();
    for (QWidget *w : {static_cast<QWidget *>(dialog.GroupBox1), static_cast<QWidget *>(dialog.Button1),
                       static_cast<QWidget *>(dialog.Button2)})
        QVERIFY(w->isVisible());
    QCOMPARE(dialog.windowTitle(), QString("数据分割"));

    int backups = 0;
    bool backupOk = false;
    const std::function<bool()> mainWindowBackup = TFormSplit::Backup();
    TFormSplit::Backup() = [&] {
        ++backups;
        return backupOk;
    };
    // Cancelled: nothing, not even the backup.
    MsgBox::scriptAnswers({MsgBox::IdCancel});
    dialog.Button1->click();
    QCOMPARE(backups, 0);
    // A failed backup stops the archive.
    folder.takeMessages();
    dialog.Button1->click();
    QCOMPARE(backups, 1);
    QCOMPARE(countOf("select count(*) from tSMSListsChild"), 9);
    // Backed up: the archive runs and says so.
    backupOk = true;
    folder.takeMessages();
    dialog.Button1->click();
    QCOMPARE(folder.takeMessages(), (QStringList{"确定分割吗？\r\n分割前应备份数据库", "处理完毕!"}));
    QCOMPARE(countOf("select count(*) from tSMSListsChild"), 5);
    TFormSplit::Backup() = mainWindowBackup;
}

namespace {

// Of the dark pixels of a box's image (its text, icon and button lines), the
// share in percent that the screen shows as the box drew them.
int BoxShownPercent(const QImage &box, const QImage &screen)
{
    if (screen.size() != box.size())
        return -1;
    qint64 dark = 0, shown = 0;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            if (qGray(box.pixel(x, y)) < 128) {
                ++dark;
                shown += (box.pixel(x, y) & 0xffffff) == (screen.pixel(x, y) & 0xffffff);
            }
    return int(shown * 100 / qMax<qint64>(1, dark));
}

// Looks at the screen while the archive runs, at each recipient row it
// deletes (a function of the connection that a trigger of its own calls):
// once the window manager has done what it was asked, whether the screen
// still shows the box.
struct ArchiveWatch {
    QRect area;     // the box on the screen
    QImage drawn;   // what it drew there
    bool started = false;
    int shown = -1; // percent, at the last look
    bool gone = false;
    QElapsedTimer looked;

    explicit ArchiveWatch(QSqlDatabase db)
    {
        sqlite3_create_function(RawSqliteHandle(db), "pv_archive_watch", 0, SQLITE_UTF8, this,
                                [](sqlite3_context *context, int, sqlite3_value **) {
                                    static_cast<ArchiveWatch *>(sqlite3_user_data(context))->look();
                                },
                                nullptr, nullptr);
        QSqlQuery(db).exec("create temp trigger archive_watch after delete on tSMSListsChild "
                           "begin select pv_archive_watch(); end");
    }
    void look()
    {
        if (!started) {
            started = true;
            // The window manager has done what it was asked before now:
            // once the program has closed the box, its frame is gone too.
            WindowStacking::Sync();
        }
        if (gone || (looked.isValid() && looked.elapsed() < 20))
            return;
        looked.start();
        shown = BoxShownPercent(drawn, WindowStacking::Screen(area));
        gone = shown >= 0 && shown < 30;
    }
};

} // namespace

// Under the window manager, read back from the X server: the box "备份成功"
// that the user closed is gone from the screen while the monthly archive
// after it runs (the windows it covered draw themselves as the archive
// starts and between its steps), not only once the archive is over.
void TestMaintenance::backupBoxGoneWhileTheArchiveRuns()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    ProgramFolder folder;
    // Five past months, each a step of the archive: the windows may draw
    // after each.
    QSqlDatabase db = DataModule1->ADOConnection1();
    QVERIFY(db.transaction());
    QSqlQuery child(db);
    child.prepare("insert into tSMSListsChild (smsId,phone,dSendTime) values (?,?,?)");
    for (int month = 1; month <= 5; ++month) {
        const QString when = QString("2008-%1-02 10:00:00").arg(month, 2, 10, QChar('0'));
        QVERIFY(execAll(
            {QString("insert into tSMSLists (SMSId,SMSType,Sendtime) values (%1,1,'%2')").arg(month).arg(when)}));
        for (int i = 0; i < MonthlyArchive::ArchiveStepIds; ++i) {
            child.addBindValue(month);
            child.addBindValue(QString("138%1").arg(month * 100000 + i, 8, 10, QChar('0')));
            child.addBindValue(when);
            QVERIFY(child.exec());
        }
    }
    QVERIFY(db.commit());
    MaintenanceScript script;
    script.saveAnswer = AppFile("backup.db");
    auto main = quietMainWindow();
    main->showMaximized();
    QVERIFY(WindowStacking::Listed({main.get()}));
    TFormSplit dialog(main.get());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QVERIFY(WindowStacking::Listed({main.get(), &dialog}));

    ArchiveWatch watch(db);
    int shownBefore = -1;
    // The question is answered OK; the backup's box shows as the user sees
    // it and is closed by the user's click through the X server.
    XWatch user;
    QVERIFY(user.ok());
    MsgBox::onRecorded([&](const MsgBox::Shown &box) {
        if (!box.text.startsWith("确定分割吗"))
            return;
        ClickNextBoxOnScreen(user, QDialogButtonBox::Ok, [&](QWidget *box) {
            const QImage drawn = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QDeadlineTimer deadline(WaitLimitMs);
            do {
                QTest::qWait(20);
                watch.area = WindowStacking::Client(box);
                shownBefore = BoxShownPercent(drawn, WindowStacking::Screen(watch.area));
            } while (shownBefore < 70 && !deadline.hasExpired());
            watch.drawn = drawn;
        });
    });
    ClickAsUser(dialog.Button1);

    QVERIFY2(user.clicked(), qPrintable(user.clickText()));
    QVERIFY2(shownBefore >= 70, qPrintable(QString("the box was shown %1 %").arg(shownBefore)));
    QVERIFY(watch.started);
    QVERIFY2(watch.gone, qPrintable(QString("the box still shown %1 % at the archive's last look").arg(watch.shown)));
    QCOMPARE(folder.takeMessages(), QStringList{"处理完毕!"});
    QCOMPARE(countOf("select count(*) from tSMSListsChild"), 0);
}

QTEST_MAIN(TestMaintenance)
#include "tst_maintenance.moc"
