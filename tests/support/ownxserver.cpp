#include "ownxserver.h"

#include "endswithtest.h"
#include "waits.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Set in the child of RUN_UNDER_WINDOW_MANAGER.
constexpr char UnderWindowManagerVariable[] = "PV_UNDER_WINDOW_MANAGER";

// Starts exe with args and envp as a child that ends (SIGTERM: the X
// server then takes its display's socket away) when the test goes, however
// it goes (endswithtest.h); false with errno when it could not be made. A
// program that cannot run ends at once (code 127).
bool spawnEndingWithTest(pid_t *pid, const char *exe, const char *const *args, char *const *envp)
{
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        EndWithParent(parent, SIGTERM);
        execve(exe, const_cast<char *const *>(args), envp);
        _exit(127);
    }
    *pid = child;
    return true;
}

void endProcess(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// What the kernel says the process is doing (its state and where it
// sleeps), for the text of a server that told nothing in time.
QByteArray processState(pid_t pid)
{
    const QByteArray proc = "/proc/" + QByteArray::number(pid);
    QFile stat(QString::fromLatin1(proc + "/stat")), wchan(QString::fromLatin1(proc + "/wchan"));
    QByteArray state = "unknown";
    if (stat.open(QIODevice::ReadOnly)) {
        // pid (name) state ...
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close >= 0 && close + 2 < line.size())
            state = line.mid(close + 2, 1);
    }
    if (wchan.open(QIODevice::ReadOnly))
        state += ", waiting in " + wchan.readAll();
    return state;
}

// Starts the server on a display of its choosing and reads the display's
// number from the server (-displayfd) for up to WaitLimitMs; false, with
// what happened on stderr, when it ended or told nothing in that time.
bool startServer(const QByteArray &exe, const QByteArray &size, pid_t *pid, int *display)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const QByteArray fd = QByteArray::number(fds[1]);
    const char *args[] = {exe.constData(), "-displayfd", fd.constData(), "-nolisten", "tcp", "-screen", "0",
                          size.constData(), nullptr};
    const bool spawned = spawnEndingWithTest(pid, exe.constData(), args, environ);
    const int failed = errno;
    ::close(fds[1]);
    if (!spawned) {
        ::close(fds[0]);
        fprintf(stderr, "%s did not start: %s\n", exe.constData(), strerror(failed));
        return false;
    }
    QByteArray number;
    bool told = false, ended = false;
    const QDeadlineTimer deadline(WaitLimitMs);
    while (!told && !ended && !deadline.hasExpired()) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char c;
        if (read(fds[0], &c, 1) != 1)
            ended = true;
        else if (c == '\n')
            told = true;
        else
            number.append(c);
    }
    ::close(fds[0]);
    bool ok = false;
    *display = number.toInt(&ok);
    if (told && ok)
        return true;
    if (ended)
        fprintf(stderr, "%s ended before it told its display\n", exe.constData());
    else
        fprintf(stderr, "%s told no display within %d ms (state %s)\n", exe.constData(), WaitLimitMs,
                processState(*pid).constData());
    *display = -1;
    return false;
}

} // namespace

bool OwnXServer::start(const QString &program, const QSize &screen)
{
    const QByteArray exe = program.toLocal8Bit();
    const QByteArray size = QByteArray::number(screen.width()) + 'x' + QByteArray::number(screen.height()) + "x24";
    // A server that ends before it tells its display, or tells nothing in
    // time, makes way for a second one (servers that start at the same time
    // compete for the display numbers); each says what became of it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (startServer(exe, size, &pid, &display))
            return true;
        endProcess(pid);
        pid = 0;
    }
    return false;
}

bool OwnXServer::startWindowManager(const QString &program)
{
    if (display < 0)
        return false;
    // The test's environment with the server's display.
    QList<QByteArray> variables{"DISPLAY=:" + QByteArray::number(display)};
    for (char **e = environ; *e; ++e)
        if (qstrncmp(*e, "DISPLAY=", 8) != 0)
            variables.append(*e);
    QList<char *> envp;
    for (QByteArray &v : variables)
        envp.append(v.data());
    envp.append(nullptr);
    const QByteArray exe = program.toLocal8Bit();
    const char *args[] = {exe.constData(), "--sm-disable", nullptr};
    return spawnEndingWithTest(&windowManager, exe.constData(), args, envp.data());
}

OwnXServer::~OwnXServer()
{
    endProcess(windowManager);
    endProcess(pid);
}

bool UnderWindowManager()
{
    return qEnvironmentVariableIsSet(UnderWindowManagerVariable);
}

bool RunSelfUnderX(const QSize &screen, int timeoutMs, int *code)
{
    return RunSelfUnderX(UnderXRun{screen, false, {QString::fromLatin1(UnderXArgument)}}, timeoutMs, code);
}

bool RunSelfUnderX(const UnderXRun &run, int timeoutMs, int *code)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = run.windowManager ? QStandardPaths::findExecutable(QStringLiteral("openbox")) : QString();
    if (xvfb.isEmpty() || (run.windowManager && openbox.isEmpty()))
        return false;
    OwnXServer server;
    *code = -2;
    if (!server.start(xvfb, run.screen) || (run.windowManager && !server.startWindowManager(openbox)))
        return true;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(server.display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (run.windowManager)
        environment.insert(QString::fromLatin1(UnderWindowManagerVariable), QStringLiteral("1"));
    // A child that hangs tells where, by its own watchdog, before it is ended.
    environment.insert(QStringLiteral("QTEST_FUNCTION_TIMEOUT"), QString::number(qMax(1000, timeoutMs - 10000)));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Ended with this run however it ends, as the X server and the window
    // manager are.
    EndsWithTest(child, SIGKILL);
    child.start(QCoreApplication::applicationFilePath(), run.arguments);
    const bool ended = child.waitForFinished(timeoutMs) && child.exitStatus() == QProcess::NormalExit;
    if (!ended)
        child.kill();
    *code = ended ? child.exitCode() : -1;
    return true;
}
