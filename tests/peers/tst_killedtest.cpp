// What a test starts ends with it (endswithtest.h), also when the test does
// not end by itself: killed as ctest's time-out kills it (SIGKILL to the test
// alone), a test that runs its own X server with the window manager, a Python
// peer and a child run of itself leaves none of them running, and its X
// server takes its display's socket away. Its temporary files, which it
// cannot remove, are gone at the next start of the test (owntemp.h).
#include "endswithtest.h"
#include "localservers.h"
#include "ownxserver.h"
#include "owntemp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The test's own program started as a test that holds what it started.
constexpr char HolderSwitch[] = "--start-and-hold";
// The same, as the holder's own child run that does nothing.
constexpr char ChildSwitch[] = "--child-run";

[[noreturn]] void sleepForever()
{
    for (;;)
        pause();
}

// The holder: an X server with its window manager, a Python peer, a child
// run and a temporary folder, each made as the tests make them; it says the
// processes' ids on
// its standard output ("<Xvfb> <openbox> <peer> <child> <display>") and
// waits to be killed.
int holdChildren()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    OwnXServer server;
    if (!server.start(xvfb, QSize(640, 480)) || !server.startWindowManager(openbox))
        return 2;
    PythonServer peer({QStringLiteral("-c"),
                       QStringLiteral("import socket, time\n"
                                      "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen()\n"
                                      "print('ready %d' % s.getsockname()[1]); time.sleep(600)")});
    if (!peer.started) {
        fprintf(stderr, "%s\n", qPrintable(peer.failure));
        return 3;
    }
    // A temporary folder with a file, as a test keeps its program folder.
    QTemporaryDir kept;
    QFile file(kept.filePath(QStringLiteral("Sms.db")));
    if (!kept.isValid() || !file.open(QIODevice::WriteOnly) || file.write("kept") != 4)
        return 5;
    file.close();
    QProcess child;
    EndsWithTest(child, SIGKILL);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ChildSwitch)});
    if (!child.waitForStarted(WaitLimitMs))
        return 4;
    printf("%d %d %lld %lld %d\n", int(server.pid), int(server.windowManager), peer.process.processId(),
           child.processId(), server.display);
    fflush(stdout);
    sleepForever();
}

// When a process started (its start time, from /proc), 0 when none runs
// with that id: gone, or a zombie no one has collected.
QByteArray startOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    // pid (name) state ppid ... starttime (the 22nd field)
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20 || fields.at(0) == "Z")
        return {};
    return fields.at(19);
}

// The file's inode, 0 when there is none.
ino_t inodeOf(const QString &path)
{
    struct stat info;
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class TestKilledTest : public QObject {
    Q_OBJECT
private slots:
    void leavesNothingRunning();
};

void TestKilledTest::leavesNothingRunning()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        QSKIP("Xvfb or openbox is not installed");
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    EndsWithTest(holder, SIGKILL);
    holder.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(HolderSwitch)});
    // Its line of five numbers: what it started writes to the same output
    // (the window manager's notes may come first).
    QList<QByteArray> said;
    const auto holderSaid = [&holder, &said] {
        while (said.isEmpty() && holder.canReadLine()) {
            const QList<QByteArray> fields = holder.readLine().trimmed().split(' ');
            int numbers = 0;
            for (const QByteArray &field : fields) {
                bool ok = false;
                field.toLongLong(&ok);
                numbers += ok ? 1 : 0;
            }
            if (fields.size() == 5 && numbers == 5)
                said = fields;
        }
        return !said.isEmpty();
    };
    // Its X server may take two tries of the wait limit, its peer one.
    QTRY_VERIFY_WITH_TIMEOUT(holderSaid() || holder.state() == QProcess::NotRunning, 4 * WaitLimitMs);
    holderSaid();
    QVERIFY2(said.size() == 5, qPrintable(QStringLiteral("the holder ended with code %1").arg(holder.exitCode())));
    const QStringList names{QStringLiteral("the X server"), QStringLiteral("the window manager"),
                            QStringLiteral("the Python peer"), QStringLiteral("the child run")};
    QList<qint64> pids;
    QList<QByteArray> starts;
    for (int i = 0; i < names.size(); ++i) {
        pids << said.at(i).toLongLong();
        starts << startOf(pids.last());
        QVERIFY2(!starts.last().isEmpty(), qPrintable(names.at(i) + QStringLiteral(" does not run")));
    }
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(said.at(4).toInt());
    const ino_t socketInode = inodeOf(socket);
    QVERIFY2(socketInode != 0, qPrintable(socket));

    // The holder's temporary files, in its own folder beside the test's.
    const QString holderTemp =
        QFileInfo(OwnTempFolder()).dir().filePath(TempFolderPrefix(QStringLiteral("tst_killedtest")) +
                                       QString::number(holder.processId()));
    QVERIFY2(!QDir(holderTemp).entryList({QStringLiteral("tst_killedtest-*")}, QDir::Dirs).isEmpty(),
             qPrintable(holderTemp + QStringLiteral(" holds no temporary folder")));

    kill(pid_t(holder.processId()), SIGKILL);
    QVERIFY(holder.waitForFinished(WaitLimitMs));
    for (int i = 0; i < names.size(); ++i)
        QTRY_VERIFY2(startOf(pids.at(i)) != starts.at(i), qPrintable(names.at(i) + QStringLiteral(" still runs")));
    // Its display's socket is gone, or another test's X server has made its
    // own there since.
    QVERIFY2(inodeOf(socket) != socketInode, qPrintable(socket));
    // Killed, it left its temporary files; the next start of the test (here
    // one that only lists its functions) removes them.
    QVERIFY2(QFileInfo::exists(holderTemp), qPrintable(holderTemp + QStringLiteral(" went with the holder")));
    QProcess next;
    next.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
    QString error;
    QVERIFY2(WaitForProgram(next, QStringLiteral("the next start"), WaitLimitMs, &error), qPrintable(error));
    QVERIFY2(!QFileInfo::exists(holderTemp), qPrintable(holderTemp + QStringLiteral(" stayed")));
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], HolderSwitch) == 0) {
        QCoreApplication app(argc, argv);
        return holdChildren();
    }
    if (argc == 2 && strcmp(argv[1], ChildSwitch) == 0)
        sleepForever();
    QCoreApplication app(argc, argv);
    TestKilledTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killedtest.moc"
