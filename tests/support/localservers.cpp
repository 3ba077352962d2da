/*
 * Starts the local servers tests talk to (a Python script, microsocks, lighttpd and tinyproxy),
 * each as a QProcess that ends with the test and listens on a loopback port. Each counts as up
 * only once a TCP connection to its port succeeds through WaitForLoopbackPort. FreeLoopbackPort
 * picks the port for the servers that are told theirs, while the Python script names its own.
 * ResetGatewayState puts the gateway client's values back to their defaults.
 */
#include "localservers.h"

#include "endswithtest.h"
#include "gateway/gateway.h"
#include "testpaths.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// Port 0 lets the system choose; the probe closes on return, so the port is free only as of now,
// and serverPort gives 0 when the listen failed.
quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

namespace {

// Why a Python server that printed said (on its standard output) did not
// start in the waitedMs it was given: its start failed, it ended (its exit
// status), it named no port, or it took no connection on the port it named;
// with what it printed.
QString WhyNotStarted(QProcess &process, const QByteArray &said, quint16 namedPort, qint64 waitedMs)
{
    QString why = QStringLiteral("%1 %2: ").arg(process.program(), process.arguments().join(QLatin1Char(' ')));
    // Still starting after the wait, or failed to start: the process never ran, so no exit status
    // or output applies.
    if (process.state() == QProcess::Starting || process.error() == QProcess::FailedToStart)
        return why + QStringLiteral("did not start (%1); waited %2 ms").arg(process.errorString()).arg(waitedMs);
    if (process.state() != QProcess::Running)
        why += process.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                            : QStringLiteral("exited with status %1").arg(process.exitCode());
    else if (namedPort == 0)
        why += QStringLiteral("named no port");
    else
        why += QStringLiteral("named port %1 but took no connection on it").arg(namedPort);
    return why + QStringLiteral("; waited %1 ms; it printed \"%2\" and on its error output \"%3\"")
                     .arg(waitedMs)
                     .arg(QString::fromUtf8(said + process.readAllStandardOutput()).trimmed(),
                          QString::fromUtf8(process.readAllStandardError()).trimmed());
}

} // namespace

PythonServer::PythonServer(const QStringList &arguments, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // One deadline covers the start, the port line and the first connection together.
    const QDeadlineTimer deadline(timeoutMs);
    EndsWithTest(process);
    // -u makes Python's output unbuffered, so the port line arrives as soon as it is printed.
    process.start(QStringLiteral(PV_PYTHON), QStringList{QStringLiteral("-u")} + arguments);
    // Matches "ready 4321" or "port 4321" from a word boundary and captures the number.
    static const QRegularExpression named(QStringLiteral("\\b(?:ready|port) (\\d+)"));
    QByteArray said;
    quint16 namedPort = 0;
    if (process.waitForStarted(int(deadline.remainingTime()))) {
        for (;;) {
            said += process.readAllStandardOutput();
            // All output so far is matched each round, so a line split across two reads still
            // matches.
            const QRegularExpressionMatch m = named.match(QString::fromLatin1(said));
            if (m.hasMatch()) {
                // Text that does not parse gives 0, which counts as no port named.
                namedPort = quint16(m.captured(1).toUInt());
                break;
            }
            if (deadline.hasExpired() || process.state() != QProcess::Running)
                break;
            // Waits at most 200 ms at a time, so the deadline and the process state are checked
            // again.
            process.waitForReadyRead(int(qMin<qint64>(200, deadline.remainingTime())));
        }
    }
    // The connection wait gets only what is left of the same deadline.
    if (namedPort != 0 && WaitForLoopbackPort(namedPort, int(deadline.remainingTime()))) {
        port = namedPort;
        started = true;
        return;
    }
    failure = WhyNotStarted(process, said, namedPort, clock.elapsed());
}

PythonServer::~PythonServer()
{
    // Killed outright, with no SIGTERM first.
    process.kill();
    process.waitForFinished(WaitLimitMs);
}

bool WaitForLoopbackPort(quint16 port, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Each round uses a fresh socket that tries for 100 ms, then qWait runs events for 20 ms
    // before the next try.
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(100))
            return true;
        QTest::qWait(20);
    }
    return false;
}

Socks5Proxy::Socks5Proxy(const QString &user, const QString &password)
{
    port = FreeLoopbackPort();
    QStringList args{"-i", "127.0.0.1", "-p", QString::number(port)};
    // A user and password are passed only when a user is given.
    if (!user.isEmpty())
        args << "-u" << user << "-P" << password;
    EndsWithTest(process);
    process.start("microsocks", args);
    started = process.waitForStarted(WaitLimitMs) && WaitForLoopbackPort(port);
}

Socks5Proxy::~Socks5Proxy()
{
    process.kill();
    process.waitForFinished(WaitLimitMs);
}

// Values as a fresh client has them: no host, port 11000, no proxy, no HTTP mode, the first server
// row and 20 s time-outs; then the gateway is closed.
void ResetGatewayState()
{
    ServerHost.clear();
    ServerPort = QStringLiteral("11000");
    UseProxy = false;
    ProxyHost.clear();
    ProxyPort.clear();
    ProxyUser.clear();
    ProxyPassword.clear();
    Socks5Auth = false;
    HttpMode = false;
    SelectedServerRow = 0;
    ReplyTimeout = 20;
    LoginTimeout = 20;
    GatewayClose();
}

LighttpdServer::LighttpdServer(const QString &docRoot, const QString &extraConfig)
{
    port = FreeLoopbackPort();
    // The configuration sits beside the document root and is named by the port, so servers on
    // different ports do not share one.
    m_config = docRoot + QStringLiteral("/../lighttpd-") + QString::number(port) + QStringLiteral(".conf");
    QFile config(m_config);
    // If it cannot be written, no process starts and started stays false.
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // %1 is the document root and %2 the port; .cgi files are run by /bin/sh, and extraConfig is
    // appended as given.
    config.write(QStringLiteral("server.modules = (\"mod_cgi\")\n"
                                "server.document-root = \"%1\"\n"
                                "server.bind = \"127.0.0.1\"\n"
                                "server.port = %2\n"
                                "server.errorlog = \"%1/../lighttpd-error.log\"\n"
                                "cgi.assign = (\".cgi\" => \"/bin/sh\")\n")
                     .arg(docRoot)
                     .arg(port)
                     .toUtf8());
    config.write(extraConfig.toUtf8());
    config.close();
    EndsWithTest(process);
    // -D keeps lighttpd in the foreground, where QProcess can follow it.
    process.start(QStringLiteral("/usr/sbin/lighttpd"), {QStringLiteral("-D"), QStringLiteral("-f"), m_config});
    started = process.waitForStarted(WaitLimitMs) && WaitForLoopbackPort(port);
}

LighttpdServer::~LighttpdServer()
{
    process.terminate();
    if (!process.waitForFinished(WaitLimitMs)) {
        process.kill();
        process.waitForFinished(WaitLimitMs);
    }
    // The configuration file is removed only after the server has ended.
    QFile::remove(m_config);
}

HttpProxy::HttpProxy(const QString &user, const QString &password)
{
    port = FreeLoopbackPort();
    QString conf = QStringLiteral("Port %1\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
                                  "LogLevel Info\nLogFile \"%2\"\n")
                       .arg(port)
                       .arg(dir.filePath(QStringLiteral("log")));
    if (!user.isEmpty())
        conf += QStringLiteral("BasicAuth %1 %2\n").arg(user, password);
    QFile file(dir.filePath(QStringLiteral("conf")));
    // A configuration that cannot be written leaves running false, with no process started.
    if (!file.open(QIODevice::WriteOnly) || file.write(conf.toUtf8()) < 0)
        return;
    file.close();
    EndsWithTest(process);
    // -d keeps tinyproxy in the foreground.
    process.start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), dir.filePath(QStringLiteral("conf"))});
    running = process.waitForStarted(WaitLimitMs) && WaitForLoopbackPort(port);
}

HttpProxy::~HttpProxy()
{
    process.kill();
    process.waitForFinished(WaitLimitMs);
}

QString HttpProxy::log() const
{
    QFile file(dir.filePath(QStringLiteral("log")));
    // Empty when the log cannot be opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
