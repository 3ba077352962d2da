#pragma once
// A PostgreSQL server of our own for a test: a new cluster in a temporary
// folder, listening on a free loopback port (and a socket in that folder),
// run as an unprivileged user (the "postgres" system user, or "nobody", when
// the test runs as root) and stopped with the object. The server is the
// test's child, so that it ends with the test however the test ends
// (endswithtest.h), and stops at once then (SIGQUIT, the immediate
// shutdown). Trust authentication for the user "pv".
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    // The server's programs are installed (initdb, postgres, pg_isready).
    bool available = false;
    bool started = false;
    quint16 port = 0;
    QString user = QStringLiteral("pv");
    QString error;

private:
    bool runTool(const QString &tool, const QStringList &args, int timeoutMs);
    // Waits until the server takes connections; false with error when it
    // ended or did not within timeoutMs.
    bool ready(int timeoutMs);
    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_bin;
    QString m_data;
    QStringList m_asUser; // the command prefix that drops root rights
};
