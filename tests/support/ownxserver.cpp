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

OwnXServer::~OwnXServer()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool RunSelfUnderX(const QSize &screen, int timeoutMs, int *code)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return false;
    OwnXServer server;
    *code = -2;
    if (!server.start(xvfb, screen))
        return true;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(server.display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(UnderXArgument)});
    const bool ended = child.waitForFinished(timeoutMs) && child.exitStatus() == QProcess::NormalExit;
    if (!ended)
        child.kill();
    *code = ended ? child.exitCode() : -1;
    return true;
}
