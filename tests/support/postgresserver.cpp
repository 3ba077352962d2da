#include "postgresserver.h"

#include "localservers.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

PostgresServer::PostgresServer()
{
    // The newest installed version.
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(versions.begin(), versions.end(), numeric);
    for (auto it = versions.crbegin(); it != versions.crend() && m_bin.isEmpty(); ++it) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/") + *it + QStringLiteral("/bin/");
        if (QFileInfo(bin + QStringLiteral("initdb")).isExecutable() && QFileInfo(bin + QStringLiteral("pg_ctl")).isExecutable())
            m_bin = bin;
    }
    available = !m_bin.isEmpty();
    if (!available || !m_dir.isValid()) {
        error = QStringLiteral("PostgreSQL server programs not installed");
        return;
    }
    if (geteuid() == 0) {
        // The server refuses to run as root.
        const passwd *pw = getpwnam("postgres");
        if (!pw)
            pw = getpwnam("nobody");
        if (!pw) {
            error = QStringLiteral("no unprivileged user to run the server");
            return;
        }
        if (chown(QFile::encodeName(m_dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            error = QStringLiteral("cannot hand the folder to the server's user");
            return;
        }
        m_asUser = {QStringLiteral("setpriv"), QStringLiteral("--reuid=") + QString::number(pw->pw_uid),
                    QStringLiteral("--regid=") + QString::number(pw->pw_gid), QStringLiteral("--clear-groups"),
                    QStringLiteral("--")};
    }
    m_data = m_dir.path() + QStringLiteral("/data");
    if (!runTool(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), m_data, QStringLiteral("-U"), user, QStringLiteral("-A"), QStringLiteral("trust"),
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                 2 * WaitLimitMs))
        return;
    port = FreeLoopbackPort();
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -F").arg(port).arg(m_dir.path());
    started = runTool(QStringLiteral("pg_ctl"),
                      {QStringLiteral("-D"), m_data, QStringLiteral("-o"), options, QStringLiteral("-l"),
                       m_dir.path() + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
                       QString::number(WaitLimitSeconds), QStringLiteral("start")},
                      2 * WaitLimitMs) &&
              WaitForLoopbackPort(port);
}

PostgresServer::~PostgresServer()
{
    if (!m_data.isEmpty() && QFileInfo::exists(m_data + QStringLiteral("/postmaster.pid")))
        runTool(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
                 QStringLiteral("stop")},
                WaitLimitMs);
}

bool PostgresServer::runTool(const QString &tool, const QStringList &args, int timeoutMs)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    QStringList command = m_asUser;
    command << m_bin + tool << args;
    process.start(command.takeFirst(), command);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = tool + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAllStandardError()).trimmed() +
                QString::fromLocal8Bit(process.readAllStandardOutput()).right(400);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(WaitLimitMs);
        }
        return false;
    }
    return true;
}
