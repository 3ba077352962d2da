#include "ownxserver.h"

#include "endswithtest.h"
#include "waits.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Set in the child of RUN_UNDER_WINDOW_MANAGER.
constexpr char UnderWindowManagerVariable[] = "PV_UNDER_WINDOW_MANAGER";
// In a child run: the pipe on which it tells the test each row it starts.
constexpr char RowsFdVariable[] = "PV_CHILD_ROWS_FD";
// What a test keeps of its own limit to stop its child, and tell of it,
// before its own limit ends it.
constexpr int TellMarginMs = 30000;
// Qt Test's limit for a test without QTEST_FUNCTION_TIMEOUT.
constexpr int QtTestLimitMs = 300000;

// How long this test program has run: its clock starts before main.
const QElapsedTimer &sinceStart()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}
[[maybe_unused]] const bool clockStarted = sinceStart().isValid();

// The rows a child run started, each with when the test heard of it.
struct ChildRows {
    int fd = -1;
    QByteArray pending;
    QList<std::pair<QByteArray, qint64>> started;
    void read(qint64 nowMs)
    {
        char buffer[512];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            started.append({pending.left(end), nowMs});
            pending.remove(0, end + 1);
        }
    }
    // How long each row took ("rows 'a' 12 s, 'b' 30 s"), the last until
    // endMs; or that none started.
    QByteArray text(qint64 endMs) const
    {
        if (started.isEmpty())
            return "before its first row";
        QByteArray told = "rows";
        for (qsizetype i = 0; i < started.size(); ++i) {
            const qint64 until = i + 1 < started.size() ? started.at(i + 1).second : endMs;
            told += (i == 0 ? " '" : ", '") + started.at(i).first + "' " +
                    QByteArray::number((until - started.at(i).second) / 1000) + " s";
        }
        return told;
    }
};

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

int ChildRunLimitMs()
{
    bool set = false;
    const int testLimitMs = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT", &set);
    const qint64 left = (set && testLimitMs > 0 ? testLimitMs : QtTestLimitMs) - sinceStart().elapsed() - TellMarginMs;
    return int(qMax<qint64>(1000, left));
}

void NoteChildRow()
{
    bool set = false;
    const int fd = qEnvironmentVariableIntValue(RowsFdVariable, &set);
    if (!set)
        return;
    // The programs the child starts do not hold the pipe.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    const QByteArray line = QByteArray(QTest::currentDataTag()).replace('\n', ' ') + '\n';
    [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
}

bool RunSelfUnderX(const QSize &screen, int *code)
{
    return RunSelfUnderX(UnderXRun{screen, false, {QString::fromLatin1(UnderXArgument)}}, code);
}

bool RunSelfUnderX(const UnderXRun &run, int *code)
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
    // The rows the child starts come on a pipe whose writing end it inherits.
    int rowsPipe[2];
    if (pipe(rowsPipe) != 0)
        return true;
    fcntl(rowsPipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(rowsPipe[0], F_SETFL, O_NONBLOCK);
    environment.insert(QString::fromLatin1(RowsFdVariable), QString::number(rowsPipe[1]));
    const int limitMs = ChildRunLimitMs();
    // A child that hangs tells where, by its own watchdog, before it is ended.
    environment.insert(QStringLiteral("QTEST_FUNCTION_TIMEOUT"), QString::number(qMax(1000, limitMs - 10000)));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Ended with this run however it ends, as the X server and the window
    // manager are.
    EndsWithTest(child, SIGKILL);
    QElapsedTimer ran;
    ran.start();
    child.start(QCoreApplication::applicationFilePath(), run.arguments);
    ::close(rowsPipe[1]);
    ChildRows rows{rowsPipe[0], {}, {}};
    bool finished = false;
    while (child.state() != QProcess::NotRunning && ran.elapsed() < limitMs) {
        finished = child.waitForFinished(int(qBound(qint64(1), qint64(limitMs) - ran.elapsed(), qint64(1000))));
        rows.read(ran.elapsed());
        if (finished)
            break;
    }
    rows.read(ran.elapsed());
    ::close(rowsPipe[0]);
    const bool ended = child.state() == QProcess::NotRunning && child.exitStatus() == QProcess::NormalExit &&
                       child.error() != QProcess::FailedToStart;
    const QByteArray where = rows.text(ran.elapsed());
    if (!ended && child.state() != QProcess::NotRunning) {
        fprintf(stderr, "the child run was stopped at its limit, the last row unfinished: %s\n",
                qPrintable(WaitEndedText("its end", ran.elapsed(), limitMs) + QStringLiteral(", ") +
                           QString::fromUtf8(where)));
        child.kill();
        child.waitForFinished(WaitLimitMs);
    } else if (!ended) {
        fprintf(stderr, "the child run crashed or did not start after %lld ms, %s\n", ran.elapsed(),
                where.constData());
    } else {
        fprintf(stderr, "the child run ended with code %d after %lld ms%s\n", child.exitCode(), ran.elapsed(),
                rows.started.isEmpty() ? "" : (" (" + where + ')').constData());
    }
    *code = ended ? child.exitCode() : -1;
    return true;
}
