// The tests' Python servers (PythonServer, localservers.h): they start through
// the interpreter itself, not a version manager's shim (whose start a loaded
// machine stretches past any wait), and a server that does not start says why.
#include "localservers.h"
#include "testpaths.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

class TestPythonServer : public QObject {
    Q_OBJECT
private slots:
    void interpreterItself();
    void saysWhyItDidNotStart_data();
    void saysWhyItDidNotStart();
};

void TestPythonServer::interpreterItself()
{
    // A shim starts another program, which names itself here.
    QProcess python;
    python.start(QStringLiteral(PV_PYTHON), {QStringLiteral("-c"), QStringLiteral("import sys; print(sys.executable)")});
    QVERIFY(python.waitForFinished(WaitLimitMs));
    QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QStringLiteral(PV_PYTHON));
}

void TestPythonServer::saysWhyItDidNotStart_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("timeoutMs");
    // What the failure must say, in this order; none for a server that starts.
    QTest::addColumn<QStringList>("said");
    QTest::newRow("listens") << QStringLiteral("import socket, time\n"
                                               "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen()\n"
                                               "print('ready %d' % s.getsockname()[1]); time.sleep(600)")
                             << WaitLimitMs << QStringList();
    QTest::newRow("exits") << QStringLiteral("import sys\n"
                                             "print('no room for the log'); sys.stderr.write('Traceback: boom\\n')\n"
                                             "sys.exit(3)")
                           << WaitLimitMs
                           << QStringList{QStringLiteral(PV_PYTHON), QStringLiteral("exited with status 3"),
                                          QStringLiteral("no room for the log"), QStringLiteral("Traceback: boom")};
    QTest::newRow("crashes") << QStringLiteral("import os, signal\nos.kill(os.getpid(), signal.SIGKILL)") << WaitLimitMs
                             << QStringList{QStringLiteral("crashed")};
    // The server's own limit, short: it gives up on a server that names no port.
    QTest::newRow("names no port") << QStringLiteral("import time\ntime.sleep(600)") << 2000
                                   << QStringList{QStringLiteral("named no port"), QStringLiteral("waited")};
}

void TestPythonServer::saysWhyItDidNotStart()
{
    QFETCH(QString, script);
    QFETCH(int, timeoutMs);
    QFETCH(QStringList, said);
    const PythonServer server({QStringLiteral("-c"), script}, timeoutMs);
    if (said.isEmpty()) {
        QVERIFY2(server.started, qPrintable(server.failure));
        QVERIFY(server.failure.isEmpty());
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.port);
        QVERIFY(client.waitForConnected(WaitLimitMs));
        return;
    }
    QVERIFY(!server.started);
    QCOMPARE(server.port, quint16(0));
    qsizetype from = 0;
    for (const QString &part : said) {
        from = server.failure.indexOf(part, from);
        QVERIFY2(from >= 0, qPrintable(QStringLiteral("no \"%1\" in order in: %2").arg(part, server.failure)));
    }
    // How long it was waited for: the whole limit when it gave up.
    static const QRegularExpression waited(QStringLiteral("waited (\\d+) ms"));
    const QRegularExpressionMatch m = waited.match(server.failure);
    QVERIFY2(m.hasMatch(), qPrintable(server.failure));
    if (said.contains(QStringLiteral("named no port")))
        QVERIFY2(m.captured(1).toInt() >= timeoutMs, qPrintable(server.failure));
}

QTEST_GUILESS_MAIN(TestPythonServer)
#include "tst_pythonserver.moc"
