/*
 * Builds and runs a throwaway PostgreSQL cluster for a test. The constructor picks the newest
 * installed server programs, creates a cluster in the temporary folder with initdb, then starts
 * postgres on a free loopback port and polls it with pg_isready until it answers. When the test
 * runs as root, runTool and the server command both start from the prefix in m_asUser, so every
 * program runs as an unprivileged account. Each failure ends the constructor early with a reason
 * in error, and started is true only when postgres started and answered in time. The destructor
 * sends SIGQUIT and falls back to a hard kill.
 */
#include "postgresserver.h"

#include "endswithtest.h"
#include "localservers.h"
#include "waits.h"

#include <QCollator>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

PostgresServer::PostgresServer()
{
    // The newest installed version.
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // A numeric collator sorts "9" before "16", so after sorting the last entry is the highest
    // version; a plain string sort would put "16" first.
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(versions.begin(), versions.end(), numeric);
    // Walks from the newest version down and stops at the first folder that holds all three
    // programs. m_bin keeps its trailing slash so program names can be appended to it.
    for (auto it = versions.crbegin(); it != versions.crend() && m_bin.isEmpty(); ++it) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/") + *it + QStringLiteral("/bin/");
        if (QFileInfo(bin + QStringLiteral("initdb")).isExecutable() &&
            QFileInfo(bin + QStringLiteral("postgres")).isExecutable() &&
            QFileInfo(bin + QStringLiteral("pg_isready")).isExecutable())
            m_bin = bin;
    }
    available = !m_bin.isEmpty();
    // An invalid temporary folder is reported with the same not-installed text, and available can
    // still be true in that case.
    if (!available || !m_dir.isValid()) {
        error = QStringLiteral("PostgreSQL server programs not installed");
        return;
    }
    // As root, the folder is handed to the "postgres" account, or "nobody" when that does not
    // exist, and every later command runs as that account with its supplementary groups cleared.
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
                    QStringLiteral("--regid=") + QString::number(pw->pw_gid), QStringLiteral("--clear-groups")};
        // The arguments from EndsWithTestArguments go to setpriv itself, before the "--" that
        // separates its options from the command it runs.
        m_asUser << EndsWithTestArguments("QUIT") << QStringLiteral("--");
    }
    m_data = m_dir.path() + QStringLiteral("/data");
    // The cluster trusts the user "pv" (from user) with no password and uses UTF8 with the C
    // locale; --no-sync skips flushing to disk. initdb gets twice the usual wait limit, and on
    // failure runTool has already filled error.
    if (!runTool(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), m_data, QStringLiteral("-U"), user, QStringLiteral("-A"), QStringLiteral("trust"),
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                 2 * WaitLimitMs))
        return;
    port = FreeLoopbackPort();
    QStringList command = m_asUser;
    // -k puts the server's socket in the temporary folder, listen_addresses keeps TCP on loopback,
    // and -F turns off fsync.
    command << m_bin + QStringLiteral("postgres") << QStringLiteral("-D") << m_data << QStringLiteral("-p")
            << QString::number(port) << QStringLiteral("-k") << m_dir.path() << QStringLiteral("-c")
            << QStringLiteral("listen_addresses=127.0.0.1") << QStringLiteral("-F");
    m_server.setWorkingDirectory(m_dir.path());
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // Output and errors go together into server.log, which ready() quotes when the server fails.
    m_server.setStandardOutputFile(m_dir.path() + QStringLiteral("/server.log"));
    EndsWithTest(m_server, SIGQUIT);
    // takeFirst separates the program, either setpriv or postgres itself, from its arguments.
    m_server.start(command.takeFirst(), command);
    started = m_server.waitForStarted(WaitLimitMs) && ready(2 * WaitLimitMs);
    // ready() writes its own reason, so this generic text is used only when waitForStarted failed.
    if (!started && error.isEmpty())
        error = QStringLiteral("postgres did not start within %1 ms").arg(WaitLimitMs);
}

PostgresServer::~PostgresServer()
{
    // There is nothing to stop when postgres never started or has already ended.
    if (m_server.state() == QProcess::NotRunning)
        return;
    // The immediate shutdown.
    kill(pid_t(m_server.processId()), SIGQUIT);
    // When the server is still running after SIGQUIT and the wait limit, QProcess::kill sends
    // SIGKILL.
    if (!m_server.waitForFinished(WaitLimitMs)) {
        m_server.kill();
        m_server.waitForFinished(WaitLimitMs);
    }
}

// Runs one pg_isready probe per round and lets each probe use the time left on the deadline, at
// least 1 ms. Rounds are 100 ms apart, with events running in between. It gives up as soon as
// postgres stops running, so a server that died is reported at once and not only after the
// timeout.
bool PostgresServer::ready(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QProcess probe;
        EndsWithTest(probe);
        probe.start(m_bin + QStringLiteral("pg_isready"),
                    {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                     QStringLiteral("-t"), QStringLiteral("1")});
        if (probe.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime()))) &&
            probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return true;
        if (m_server.state() != QProcess::Running || deadline.hasExpired())
            break;
        QTest::qWait(100);
    }
    QFile log(m_dir.path() + QStringLiteral("/server.log"));
    log.open(QIODevice::ReadOnly);
    // The reason quotes the last 400 characters of server.log; when the log cannot be opened, that
    // part is empty.
    error = QStringLiteral("postgres %1 within %2 ms: %3")
                .arg(m_server.state() == QProcess::Running ? QStringLiteral("took no connection")
                                                           : QStringLiteral("ended"))
                .arg(timeoutMs)
                .arg(QString::fromLocal8Bit(log.readAll()).right(400));
    return false;
}

// Runs one server program to completion in the temporary folder, under the same account prefix as
// the server. WaitForProgram decides the result and writes any failure into error.
bool PostgresServer::runTool(const QString &tool, const QStringList &args, int timeoutMs)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    EndsWithTest(process);
    QStringList command = m_asUser;
    command << m_bin + tool << args;
    process.start(command.takeFirst(), command);
    return WaitForProgram(process, tool, timeoutMs, &error);
}
