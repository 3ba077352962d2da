// Start-up: login, the updater's self-replacement, the skin choice and the
// single running copy (with real processes).
#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "endswithtest.h"
#include "shell/loginwindow.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "data/passwords.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "data/settings.h"
#include "testpaths.h"
#include "skin.h"
#include "windowlink.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QPushButton>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTest>
#include <QStringEncoder>

namespace {
// Polls the condition every 50 ms, letting events run in between so other processes' windows and
// timers can progress. It returns true as soon as the condition holds, or false once ms
// milliseconds have passed without it holding.
bool waitFor(const std::function<bool()> &condition, int ms = WaitLimitMs)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}
} // namespace

// Most checks come as a _data slot with its test slot: each row sets up a fresh ProgramFolder and
// its stored rows, then compares one outcome.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void passwords_data();
    void passwords();
    void login_data();
    void login();
    void loginRefusedWhenPasswordCannotBeRead();
    void updaterReplacement_data();
    void updaterReplacement();
    void skinChoice_data();
    void skinChoice();
    void mainWindowSkin_data();
    void mainWindowSkin();
    void skinOfAMovedFolder();
    void skinsDrawDisabledButtons_data();
    void skinsDrawDisabledButtons();
    void secondCopy();
};

// Each row pairs a stored value with a typed password. A stored value from HashPassword must match
// only its own plain text. Typing the hash itself is refused. A stored value that is not a hash is
// compared as plain text, case-sensitively, so "abc" accepts "abc" but not "ABC".
void TestStartup::passwords_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    const QString hashed = HashPassword("秘密 1");
    QTest::newRow("empty stored, empty typed") << "" << "" << true;
    QTest::newRow("empty stored, typed") << "" << "x" << false;
    QTest::newRow("hash, right") << hashed << "秘密 1" << true;
    QTest::newRow("hash, wrong") << hashed << "秘密 2" << false;
    QTest::newRow("hash, empty") << hashed << "" << false;
    QTest::newRow("hash typed as text") << hashed << hashed << false;
    QTest::newRow("older plain, right") << "abc" << "abc" << true;
    QTest::newRow("older plain, case") << "abc" << "ABC" << false;
}

void TestStartup::passwords()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QCOMPARE(CheckPassword(stored, typed), accepted);
    // For a hashed value, the stored text must not carry the typed password inside it. Empty typed
    // text and the hash itself are excepted.
    if (!stored.isEmpty() && IsHashedPassword(stored))
        QVERIFY(!stored.contains(typed) || typed.isEmpty() || typed == stored);
}

void TestStartup::login_data()
{
    QTest::addColumn<bool>("asOperator");
    // An invalid QVariant writes no row, while QString() writes a row with an empty value. Either
    // one lets an empty typed password in, as the first two rows show.
    QTest::addColumn<QVariant>("adminStored"); // invalid = no row
    QTest::addColumn<QVariant>("operatorStored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");

    const QVariant none;
    const QVariant empty = QString();
    const QVariant adminHash = HashPassword("admin1");
    const QVariant operHash = HashPassword("oper1");
    QTest::newRow("admin, no row, empty") << false << none << none << "" << true;
    QTest::newRow("operator, empty value, empty") << true << none << empty << "" << true;
    QTest::newRow("admin, right") << false << adminHash << operHash << "admin1" << true;
    QTest::newRow("admin, operator's password") << false << adminHash << operHash << "oper1" << false;
    QTest::newRow("operator, right") << true << adminHash << operHash << "oper1" << true;
    QTest::newRow("operator, wrong") << true << adminHash << operHash << "admin1" << false;
    QTest::newRow("operator, empty typed") << true << adminHash << operHash << "" << false;
}

void TestStartup::login()
{
    QFETCH(bool, asOperator);
    QFETCH(QVariant, adminStored);
    QFETCH(QVariant, operatorStored);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    // Only valid columns are written, so the "no row" case reads a key that is absent.
    ProgramFolder folder;
    if (adminStored.isValid())
        QVERIFY(SetParam("Administrator", adminStored.toString(), "SysSet"));
    if (operatorStored.isValid())
        QVERIFY(SetParam("DataOperation", operatorStored.toString(), "SysSet"));

    TfrmLogin login;
    // The window opens with the administrator choice ticked and nothing accepted, so each row
    // starts from the same state.
    QVERIFY(login.RadioButtonAdministrator->isChecked());
    QVERIFY(!login.LoginAccepted);
    (asOperator ? login.RadioButton2 : login.RadioButtonAdministrator)->setChecked(true);
    login.Edit1->setText(typed);
    // Drops the boxes shown so far, so that only the click's boxes are compared below.
    folder.takeMessages();
    login.Button1Click();
    QCOMPARE(login.LoginAccepted, accepted);
    // IsOperator follows the ticked choice even when the login is refused: "operator, wrong"
    // expects 1 with accepted false.
    QCOMPARE(IsOperator, asOperator ? 1 : 0);
    QCOMPARE(folder.takeMessages(), accepted ? QStringList() : QStringList{QStringLiteral("密码不正确!")});
}

void TestStartup::loginRefusedWhenPasswordCannotBeRead()
{
    ProgramFolder folder;
    // With tParamSet gone, the password cannot be read. The click must report both the read
    // failure and the wrong password, in that order, and refuse.
    QVERIFY(ExecSqlStatement("drop table tParamSet"));
    TfrmLogin login;
    folder.takeMessages();
    login.Button1Click();
    QVERIFY(!login.LoginAccepted);
    QCOMPARE(folder.takeMessages(), (QStringList{QStringLiteral("读表失败"), QStringLiteral("密码不正确!")}));
}

void TestStartup::updaterReplacement_data()
{
    QTest::addColumn<bool>("haveNew");
    QTest::addColumn<QString>("stamp"); // "-" = no UpdateDate.txt, "=" = the new file's time
    QTest::addColumn<bool>("replaced");
    QTest::newRow("no new copy") << false << "-" << false;
    QTest::newRow("no stamp file") << true << "-" << true;
    QTest::newRow("empty stamp file") << true << "" << true;
    QTest::newRow("other time") << true << "2001/01/01,00:00:00" << true;
    QTest::newRow("same time") << true << "=" << false;
}

void TestStartup::updaterReplacement()
{
    QFETCH(bool, haveNew);
    QFETCH(QString, stamp);
    QFETCH(bool, replaced);
    ProgramFolder folder;
    folder.write("Update", "old updater");
    if (haveNew)
        folder.write("Update.ex_", "new updater");
    // Read before the install, so it is the text the installer is expected to write back into
    // UpdateDate.txt.
    const QString newTime = FileTimeText(folder.path("Update.ex_"));
    if (stamp == "=")
        folder.write("UpdateDate.txt", newTime.toLatin1() + "\r\n");
    else if (stamp != "-")
        folder.write("UpdateDate.txt", stamp.toLatin1());

    QCOMPARE(InstallNewUpdater(), replaced);
    QCOMPARE(folder.read("Update"), replaced ? QByteArray("new updater") : QByteArray("old updater"));
    QCOMPARE(QFile::exists(folder.path("Update.bak")), replaced);
    // After a replacement, Update holds the new bytes and Update.bak the old ones. The stamp file
    // holds the new file's time in the form yyyy/MM/dd,hh:mm:ss plus CRLF, and Update is
    // executable.
    if (replaced) {
        QCOMPARE(folder.read("Update.bak"), QByteArray("old updater"));
        QCOMPARE(folder.read("UpdateDate.txt"), newTime.toLatin1() + "\r\n");
        QVERIFY(QFileInfo(folder.path("Update")).isExecutable());
        QVERIFY(QRegularExpression("^\\d{4}/\\d\\d/\\d\\d,\\d\\d:\\d\\d:\\d\\d$").match(newTime).hasMatch());
    }
    // Update.ex_ is still there after the install. Because the stamp now matches its time, the
    // second call below returns false.
    QCOMPARE(QFile::exists(folder.path("Update.ex_")), haveNew);
    // Once installed, the same copy is not installed again.
    QVERIFY(!InstallNewUpdater());
}

void TestStartup::skinChoice_data()
{
    QTest::addColumn<QVariant>("curSkin"); // invalid = no row
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("file");
    QTest::newRow("no row") << QVariant() << true << "redxy.skn";
    QTest::newRow("empty") << QVariant(QString()) << true << "redxy.skn";
    QTest::newRow("off") << QVariant("0") << false << "redxy.skn";
    QTest::newRow("stored 3") << QVariant("3") << true << "green.skn";
    QTest::newRow("out of range 9") << QVariant("9") << false << "redxy.skn";
    QTest::newRow("22 is not a login skin") << QVariant("22") << false << "redxy.skn";
}

void TestStartup::skinChoice()
{
    QFETCH(QVariant, curSkin);
    QFETCH(bool, active);
    QFETCH(QString, file);
    ProgramFolder folder;
    // The one-time reset to skin 6 has run already.
    folder.write("Update.ini", "[Set]\r\nIsUpdateSkin6=1\r\n");
    if (curSkin.isValid())
        QVERIFY(SetParam("CurSkin", curSkin.toString(), "SkinSet"));
    QVERIFY(ExecSqlStatement("insert into tParamSet (name, value, memo) values ('Skin3', 'green.skn', 'SkinSet')"));
    SkinData skin;
    ChooseLoginSkin(skin);
    QCOMPARE(skin.Active(), active);
    QCOMPARE(QFileInfo(skin.SkinFile).fileName(), file);
    // No choice, valid or not, shows a message box.
    QVERIFY(folder.takeMessages().isEmpty());
}

namespace {
// The items of the skin menu that are ticked.
QStringList TickedSkins(TForm1 &form)
{
    // Checks the nine menu actions in a fixed order. The tests compare the result with a
    // one-element list, so exactly one item must be ticked.
    QStringList ticked;
    for (const char *name : {"Window1", "skin1", "skin22", "skin2", "skin3", "skin5", "skin6", "skin7", "CustomSkin"})
        if (form.action(QString::fromLatin1(name))->isChecked())
            ticked << QString::fromLatin1(name);
    return ticked;
}
} // namespace

// The main window at its start shows the stored skin and ticks the skin it
// shows, none among them; a full path an older version stored into a folder
// since moved is found again in this one.
void TestStartup::mainWindowSkin_data()
{
    // Each row is "name|value"; the test appends "|SkinSet" and replaces <folder> and <outside>
    // with real paths. "/gone/pravik/purple.skn" must be found as purple.skn here. The backslashed
    // Windows path must resolve to skins/mine.skn. lost.skn is never written, so nothing is
    // applied.
    QTest::addColumn<QStringList>("rows"); // tParamSet rows of memo SkinSet
    QTest::addColumn<QString>("shown");    // the skin file applied, "" for none
    QTest::addColumn<QString>("ticked");
    QTest::newRow("fresh start") << QStringList{} << "" << "Window1";
    QTest::newRow("none chosen") << QStringList{"CurSkin|0", "Skin6|redxy.skn"} << "" << "Window1";
    QTest::newRow("chosen here") << QStringList{"CurSkin|2", "Skin2|purple.skn"} << "purple.skn" << "skin2";
    QTest::newRow("full path of a moved folder")
        << QStringList{"CurSkin|2", "Skin2|/gone/pravik/purple.skn"} << "purple.skn" << "skin2";
    QTest::newRow("full path into this folder")
        << QStringList{"CurSkin|22", "Skin22|<folder>/green.skn"} << "green.skn" << "skin22";
    QTest::newRow("own skin, Windows path")
        << QStringList{"CurSkin|4", "Skin4|C:\\Program Files\\pravik\\skins\\mine.skn"} << "skins/mine.skn"
        << "CustomSkin";
    QTest::newRow("own skin outside the folder") << QStringList{"CurSkin|4", "Skin4|<outside>"} << "<outside>"
                                                 << "CustomSkin";
    QTest::newRow("file gone") << QStringList{"CurSkin|2", "Skin2|/gone/pravik/lost.skn"} << "" << "Window1";
    QTest::newRow("unknown choice") << QStringList{"CurSkin|9", "Skin6|redxy.skn"} << "" << "Window1";
}

void TestStartup::mainWindowSkin()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, shown);
    QFETCH(QString, ticked);
    ProgramFolder folder;
    QTemporaryDir outside;
    // Each file ends in a comment naming itself, so the style sheet compared below shows which
    // file was applied.
    for (const char *file : {"purple.skn", "green.skn", "redxy.skn", "skins/mine.skn"})
        folder.write(QString::fromLatin1(file), QByteArray("QWidget { color: #123456; } /* ") + file + " */");
    const QString outsideFile = outside.filePath("theirs.skn");
    {
        QFile f(outsideFile);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("QLabel { color: red; }") > 0);
    }
    for (QString &row : rows)
        row.replace("<folder>", folder.path()).replace("<outside>", outsideFile).append("|SkinSet");
    AddParamRows(rows);
    // Clears any skin left by an earlier row before the window starts. The call at the end does
    // the same for the next row.
    MainWindowSkin().Deactivate();

    auto form = quietMainWindow();
    QCOMPARE(TickedSkins(*form), QStringList{ticked});
    if (shown.isEmpty()) {
        QCOMPARE(qApp->styleSheet(), QString());
    } else {
        QFile file(shown == "<outside>" ? outsideFile : folder.path(shown));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(qApp->styleSheet(), QString::fromUtf8(file.readAll()));
    }
    MainWindowSkin().Deactivate();
}

// A skin chosen in the menu is stored relative to the program folder, so
// that the folder moved elsewhere starts with it.
void TestStartup::skinOfAMovedFolder()
{
    ProgramFolder folder;
    folder.write("tan.skn", "QWidget { color: #654321; }");
    folder.write("skins/mine.skn", "QWidget { color: #abcdef; }");
    {
        // The inner scope ends this window before the folder is moved. Skin3 is picked last, so it
        // is the current choice, while the Skin4 row keeps the custom file stored in between.
        auto form = quietMainWindow();
        form->action("skin3")->trigger();
        form->ChooseSkin("4", folder.path("skins/mine.skn"));
        form->action("skin3")->trigger();
    }
    QCOMPARE(GetParam("Skin3", "SkinSet"), QString("tan.skn"));
    QCOMPARE(GetParam("Skin4", "SkinSet"), QString("skins/mine.skn"));
    MainWindowSkin().Deactivate();

    QTemporaryDir elsewhere;
    const QString moved = elsewhere.filePath("pravik");
    QVERIFY(QDir().rename(folder.path(), moved));
    // The guard moves the folder back and restores the program folder even when a QCOMPARE below
    // returns early.
    const auto back = qScopeGuard([&] {
        QDir().rename(moved, folder.path());
        SetAppDir(folder.path());
    });
    SetAppDir(moved);
    auto form = quietMainWindow();
    // In the moved folder the stored relative name "tan.skn" resolves under the new path, and its
    // style sheet is applied.
    QCOMPARE(TickedSkins(*form), QStringList{"skin3"});
    QCOMPARE(MainWindowSkin().SkinFile, AppFile("tan.skn"));
    QVERIFY(MainWindowSkin().SkinFile.startsWith(moved));
    QCOMPARE(qApp->styleSheet(), QString("QWidget { color: #654321; }"));
    MainWindowSkin().Deactivate();
}

// Every shipped skin draws a disabled button unlike an enabled one.
void TestStartup::skinsDrawDisabledButtons_data()
{
    QTest::addColumn<QString>("file");
    QDirIterator it(QStringLiteral(PV_SOURCE_DIR "/resources/files"), {"*.skn"}, QDir::Files,
                    QDirIterator::Subdirectories);
    // Every .skn below resources/files becomes a row named by its relative path. Requiring at
    // least 11 keeps an empty or moved folder from passing with no rows.
    int skins = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        QTest::newRow(qPrintable(QDir(PV_SOURCE_DIR "/resources/files").relativeFilePath(file))) << file;
        ++skins;
    }
    QVERIFY(skins >= 11);
}

void TestStartup::skinsDrawDisabledButtons()
{
    QFETCH(QString, file);
    QFile skin(file);
    QVERIFY(skin.open(QIODevice::ReadOnly));
    QWidget window;
    // The sheet is set on the parent window, so the button is drawn as it would be inside a
    // skinned window; the two grabbed images must differ.
    window.setStyleSheet(QString::fromUtf8(skin.readAll()));
    QPushButton button(QStringLiteral("确定"), &window);
    button.resize(90, 30);
    window.resize(100, 40);
    window.show();
    const QImage enabled = button.grab().toImage();
    button.setEnabled(false);
    const QImage disabled = button.grab().toImage();
    QVERIFY(enabled != disabled);
}

void TestStartup::secondCopy()
{
    // Two real copies of the program in one program folder of their own,
    // under a brand of this test so that no other copy is disturbed.
    QTemporaryDir dir;
    const QString program = dir.path() + "/pravik";
    QVERIFY(QFile::copy(QStringLiteral(PV_PROGRAM_DIR "/pravik"), program));
    // The copies' windows are found among those of their program folder.
    SetAppDir(dir.path());
    // The process id in the brand gives the window title a value no other running copy has.
    const QString brand = QStringLiteral("测试%1").arg(QCoreApplication::applicationPid());
    const QString title = brand + QStringLiteral("系统");
    // OEM.ini is GBK text.
    {
        QFile oem(dir.path() + "/OEM.ini");
        QVERIFY(oem.open(QIODevice::WriteOnly));
        QStringEncoder gbk("GBK");
        oem.write(gbk.encode(QStringLiteral("[Tilte]\r\nShortName=%1\r\nSoftName=%2\r\n").arg(brand, title)));
    }
    // Each copy runs offscreen with no splash delay and writes the message boxes it shows to its
    // own log file. It is parented to the test object.
    auto start = [&](const QStringList &args, const QString &log) {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PV_SPLASH_MS", "0");
        env.insert("PV_MSGBOX_LOG", log);
        // The copy takes the suite's libraries from the build.
        env.insert("LD_LIBRARY_PATH", PV_PROGRAM_DIR);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        EndsWithTest(*p);
        p->start(program, args);
        return p;
    };
    const QString log1 = dir.path() + "/boxes1.txt", log2 = dir.path() + "/boxes2.txt", log3 = dir.path() + "/boxes3.txt";

    QProcess *first = start({}, log1);
    // The first copy waits in its login window, findable by its title.
    QVERIFY(waitFor([&] { return FindWindowByTitle(title); }));

    QProcess *second = start({}, log2);
    QVERIFY(second->waitForFinished(WaitLimitMs));
    QCOMPARE(second->exitCode(), 0);
    QFile boxes(log2);
    QVERIFY(boxes.open(QIODevice::ReadOnly));
    // The second copy quits with code 0 after a single box saying the program is already running,
    // and the first one keeps running.
    QCOMPARE(QString::fromUtf8(boxes.readAll()), QStringLiteral("提示|程序正在运行！\n"));
    QCOMPARE(first->state(), QProcess::Running);

    // A copy started with an argument closes the first one and goes on.
    QProcess *third = start({"Mobile="}, log3);
    QVERIFY(first->waitForFinished(WaitLimitMs));
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QVERIFY(waitFor([&] { return FindWindowByTitle(title); }));
    // The window can answer before this process has read the start's notice.
    QVERIFY(third->waitForStarted(WaitLimitMs));
    QCOMPARE(third->state(), QProcess::Running);
    QVERIFY(!QFile::exists(log1) && !QFile::exists(log3));

    // Nothing else ends the third copy, so it is killed here.
    third->kill();
    third->waitForFinished(WaitLimitMs);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
