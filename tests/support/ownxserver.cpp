#include "ownxserver.h"

#include "waits.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Set in the child of RUN_UNDER_WINDOW_MANAGER.
constexpr char UnderWindowManagerVariable[] = "PV_UNDER_WINDOW_MANAGER";

void endProcess(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

} // namespace

bool OwnXServer::start(const QString &program, const QSize &screen)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const QByteArray exe = program.toLocal8Bit(), fd = QByteArray::number(fds[1]);
    const QByteArray size = QByteArray::number(screen.width()) + 'x' + QByteArray::number(screen.height()) + "x24";
    const char *args[] = {exe.constData(), "-displayfd", fd.constData(), "-nolisten", "tcp", "-screen", "0",
                          size.constData(), nullptr};
    const int failed = posix_spawn(&pid, exe.constData(), nullptr, nullptr, const_cast<char **>(args), environ);
    ::close(fds[1]);
    QByteArray number;
    pollfd p{fds[0], POLLIN, 0};
    while (!failed && poll(&p, 1, WaitLimitMs) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number.append(c);
    }
    ::close(fds[0]);
    bool ok = false;
    display = number.toInt(&ok);
    return !failed && ok;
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
    return posix_spawn(&windowManager, exe.constData(), nullptr, nullptr, const_cast<char **>(args), envp.data()) == 0;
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
    child.start(QCoreApplication::applicationFilePath(), run.arguments);
    const bool ended = child.waitForFinished(timeoutMs) && child.exitStatus() == QProcess::NormalExit;
    if (!ended)
        child.kill();
    *code = ended ? child.exitCode() : -1;
    return true;
}
