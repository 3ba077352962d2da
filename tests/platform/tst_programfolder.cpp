// The suite as one product: the install lays out a program folder with
// desktop entries and icons; every program started from it speaks Chinese in
// Qt's dialogs, shows its icon and takes the suite's libraries from its own
// folder; a copy of the built folder runs with the build out of reach; and two
// program folders never reach each other's windows or locks.
#include "appfiles.h"
#include "endswithtest.h"
#include "localservers.h"
#include "singleinstance.h"
#include "testpaths.h"
#include "windowlink.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString InstalledFolder = QStringLiteral("lib/pravik");

QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString entryValue(const QStringList &lines, const QString &key)
{
    for (const QString &line : lines) {
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return {};
}

// The folder's own files that a program loads or runs: the programs and the libraries.
bool isProgramFile(const QFileInfo &info)
{
    static const QStringList programs = {QStringLiteral("pravik"), QStringLiteral("client"), QStringLiteral("award"),
                                         QStringLiteral("Update")};
    return info.isFile() && (programs.contains(info.fileName()) || info.fileName().endsWith(QLatin1String(".so")));
}

// Whether this machine lets a test hide a folder from a program it starts
// (a mount namespace of an unprivileged user).
bool canHideFolders()
{
    static const bool can = [] {
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            return false;
        QTemporaryDir folder;
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                QStringLiteral("mount -t tmpfs none \"$0\""), folder.path()});
        return probe.waitForFinished(WaitLimitMs) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }();
    return can;
}

} // namespace

class TestProgramFolder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installLaysOutTheSuite();
    void installedProgramsStart_data();
    void installedProgramsStart();
    void movedFolderRuns();
    void foldersKeepTheirLinks();

private:
    // Starts program with the start report on and returns the report's lines
    // (empty when it did not end in time). hidden is a folder the program
    // must not see (when the machine allows it).
    QStringList startReport(const QString &program, const QStringList &arguments, const QString &hidden = QString());

    QTemporaryDir m_prefix;
    QTemporaryDir m_home;
    int m_runs = 0;
};

void TestProgramFolder::initTestCase()
{
    QVERIFY(m_prefix.isValid() && m_home.isValid());
    // Laid out once for the whole test.
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(PV_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(PV_BINARY_DIR), QStringLiteral("--prefix"), m_prefix.path()});
    QString error;
    QVERIFY2(WaitForProgram(install, QStringLiteral("cmake --install"), 2 * WaitLimitMs, &error), qPrintable(error));
    // The installed messenger logs in on a port nothing answers on, never on
    // a messenger server the user runs.
    QFile set(m_prefix.filePath(InstalledFolder + QStringLiteral("/set.ini")));
    QVERIFY(set.open(QIODevice::WriteOnly));
    set.write("[set]\r\nIP=127.0.0.1\r\nServerPort=" + QByteArray::number(FreeLoopbackPort()) + "\r\n");
}

void TestProgramFolder::installLaysOutTheSuite()
{
    const QDir folder(m_prefix.filePath(InstalledFolder));
    // The programs and every library of the built folder.
    QDirIterator built(QStringLiteral(PV_PROGRAM_DIR), QDir::Files);
    int programFiles = 0;
    while (built.hasNext()) {
        const QFileInfo info(built.next());
        if (isProgramFile(info)) {
            const QFileInfo installed(folder.filePath(info.fileName()));
            QVERIFY2(installed.isFile() && (info.suffix() == QLatin1String("so") || installed.isExecutable()),
                     qPrintable(info.fileName()));
            ++programFiles;
        }
    }
    QVERIFY(programFiles >= 5); // the four programs and the phone library at least
    // Every data file, skin and sound the build lays into its program folder.
    const QString resources = QStringLiteral(PV_SOURCE_DIR "/resources/files");
    QDirIterator data(resources, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (data.hasNext()) {
        const QString relative = QDir(resources).relativeFilePath(data.next());
        QVERIFY2(folder.exists(relative), qPrintable(relative));
        ++files;
    }
    QVERIFY(files > 10);
    // And the data the build makes there: the number areas.
    QVERIFY(folder.exists(QStringLiteral("tel_.txt")));
    // The user's data is made by the first start, never shipped.
    QVERIFY(!folder.exists(QStringLiteral("pravik.db")));

    // A desktop entry and an icon for each program.
    for (const QString &name : {"pravik", "pravik-client", "pravik-award", "pravik-update"}) {
        const QStringList entry = fileLines(m_prefix.filePath("share/applications/" + name + ".desktop"));
        QCOMPARE(entry.value(0), QStringLiteral("[Desktop Entry]"));
        const QString exec = entryValue(entry, QStringLiteral("Exec")).remove(QLatin1Char('"'));
        QVERIFY2(QFileInfo(exec).isExecutable() && exec.startsWith(folder.path() + QLatin1Char('/')), qPrintable(exec));
        const QString icon = entryValue(entry, QStringLiteral("Icon"));
        QVERIFY2(QFileInfo::exists(icon) && icon.endsWith(name + QStringLiteral(".png")), qPrintable(icon));
        QVERIFY(QFileInfo::exists(m_prefix.filePath("share/icons/hicolor/32x32/apps/" + name + ".png")));
    }
}

QStringList TestProgramFolder::startReport(const QString &program, const QStringList &arguments, const QString &hidden)
{
    const QString report = m_home.filePath(QStringLiteral("report%1.txt").arg(++m_runs));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Nothing but the program's own folder may lead it to the libraries.
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    env.insert(QStringLiteral("PV_START_REPORT"), report);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PV_SPLASH_MS"), QStringLiteral("0"));
    env.insert(QStringLiteral("PV_MSGBOX_LOG"), m_home.filePath(QStringLiteral("boxes.txt")));
    env.insert(QStringLiteral("PV_ACCOUNT_PASSWORD"), QStringLiteral("demo"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    const QString runtime = m_home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    EndsWithTest(process);
    if (!hidden.isEmpty() && canHideFolders()) {
        // An empty folder is mounted over the hidden one for this process only.
        process.start(QStringLiteral("unshare"),
                      QStringList{QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                                  QStringLiteral("mount -t tmpfs none \"$0\" && exec \"$@\""), hidden, program} +
                          arguments);
    } else {
        process.start(program, arguments);
    }
    QElapsedTimer waited;
    waited.start();
    if (!process.waitForFinished(WaitLimitMs)) {
        qWarning("%s", qPrintable(program + QStringLiteral(" did not end: ") +
                                  WaitEndedText("its end", waited.elapsed(), WaitLimitMs)));
        process.kill();
        process.waitForFinished();
        return {};
    }
    return fileLines(report);
}

void TestProgramFolder::installedProgramsStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("desktop");
    QTest::newRow("pravik") << "pravik" << QStringList() << "pravik";
    // The messenger runs with the account the main program hands it.
    QTest::newRow("client") << "client" << QStringList{"DEMO", "-password-in-environment-"} << "pravik-client";
    QTest::newRow("award") << "award" << QStringList() << "pravik-award";
    QTest::newRow("Update") << "Update" << QStringList{"bNoShowMessage"} << "pravik-update";
}

void TestProgramFolder::installedProgramsStart()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const QString folder = QFileInfo(m_prefix.filePath(InstalledFolder)).canonicalFilePath();
    const QStringList report = startReport(folder + QLatin1Char('/') + program, arguments);
    QVERIFY2(!report.isEmpty(), "the program did not report its start");
    // Qt's standard dialogs in Chinese, the program's icon and desktop entry.
    QCOMPARE(entryValue(report, QStringLiteral("ok")), QStringLiteral("确定"));
    QCOMPARE(entryValue(report, QStringLiteral("icon")), QStringLiteral("1"));
    QTEST(entryValue(report, QStringLiteral("desktop")), "desktop");
    QCOMPARE(entryValue(report, QStringLiteral("captions")), QStringLiteral("own"));
    // Every library of the suite came from the installed folder.
    const QStringList libraries = report.filter(QRegularExpression(QStringLiteral("^library=")));
    if (QFileInfo::exists(QStringLiteral(PV_PROGRAM_DIR "/libpvplatform.so")))
        QVERIFY(!libraries.isEmpty());
    for (const QString &library : libraries)
        QVERIFY2(QFileInfo(library.mid(8)).canonicalPath() == folder, qPrintable(library));
}

void TestProgramFolder::movedFolderRuns()
{
    // The programs and libraries of the built folder, copied elsewhere.
    QTemporaryDir moved;
    QDirIterator built(QStringLiteral(PV_PROGRAM_DIR), QDir::Files);
    while (built.hasNext()) {
        const QFileInfo info(built.next());
        if (isProgramFile(info)) {
            QVERIFY(QFile::copy(info.filePath(), moved.filePath(info.fileName())));
            QFile::setPermissions(moved.filePath(info.fileName()), info.permissions());
        }
    }
    const QString folder = QFileInfo(moved.path()).canonicalFilePath();
    // The main program loads every library of the suite; the build's folder
    // is out of its reach where the machine allows it.
    const QStringList report = startReport(folder + QStringLiteral("/pravik"), {}, QStringLiteral(PV_PROGRAM_DIR));
    QVERIFY2(!report.isEmpty(), "the moved program did not start");
    QCOMPARE(entryValue(report, QStringLiteral("folder")), folder + QLatin1Char('/'));
    const QStringList libraries = report.filter(QRegularExpression(QStringLiteral("^library=")));
    QVERIFY(!libraries.filter(QStringLiteral("libvoxlane")).isEmpty());
    for (const QString &library : libraries)
        QVERIFY2(QFileInfo(library.mid(8)).canonicalPath() == folder, qPrintable(library));
    if (!canHideFolders())
        qInfo("this machine cannot hide the build's folder from a program: only the libraries' paths were checked");
}

void TestProgramFolder::foldersKeepTheirLinks()
{
    QTemporaryDir first, second;
    const QString title = QStringLiteral("FormVQ");
    const QString lockName = QStringLiteral("Morvik即时通讯");
    SetAppDir(first.path());
    WindowLinkServer firstWindow;
    QVERIFY(firstWindow.listen(title));
    SingleInstance firstCopy(lockName);
    QVERIFY(firstCopy.tryAcquire());
    QVERIFY(FindWindowByTitle(title));

    // Another folder: no window of that title, and its own single copy.
    SetAppDir(second.path());
    QVERIFY(!FindWindowByTitle(title));
    SingleInstance secondCopy(lockName);
    QVERIFY(secondCopy.tryAcquire());
    WindowLinkServer secondWindow;
    QVERIFY(secondWindow.listen(title));

    // The first folder by another path is the same folder.
    const QString link = second.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(first.path(), link));
    SetAppDir(link);
    QVERIFY(FindWindowByTitle(title));
    SingleInstance again(lockName);
    QVERIFY(!again.tryAcquire());
    SetAppDir(QString());
}

QTEST_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"
