// The server speed test: the rows and their order, and the fastest row with
// an injected clock.
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewayfixture.h"
#include "messagebox.h"
#include "gateway/networksettings.h"
#include "programfolder.h"
#include "speedtestclock.h"
#include "data/settings.h"
#include "gateway/speedtest.h"

#include <QTest>

namespace {
const QString Serial = QStringLiteral("880002");
const QString Password = QStringLiteral("pw-速-2");
} // namespace

class TestSpeedTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void rowsInOrder();
    void fastestRow_data();
    void fastestRow();
    void fastestNeedsAnAnswer_data();
    void fastestNeedsAnAnswer();
};

void TestSpeedTest::init()
{
    UseUnboundGateway(Serial, Password);
}

// BuildSpeedTestRows yields four built-in rows named after the brand: host-C:11000, host-B:80, an
// HTTP row with no host, and host-A:11000. The listed servers follow. A name ending in '*' gets
// the brand in place of the star, and blanks around a port are trimmed. The built-in rows and the
// trusted host-B row carry login, and the loopback row carries it only when trusted.
void TestSpeedTest::rowsInOrder()
{
    ProgramFolder folder;
    folder.write("OEM.ini", "[Tilte]\r\nShortCompany=Acme\r\n");
    SetParam("GatewayHostA", "host-A", "network");
    SetParam("GatewayHostB", "host-B", "network");
    SetParam("GatewayHostC", "host-C", "network");
    AddParamRows({"OtherServer2||network2", "OtherServer1|甲*,127.0.0.1,11001|network2",
             "OtherServer3|乙,host-B, 8000 |network2", "OtherServer4|丙,127.0.0.1|network2"});

    for (const bool trustLoopback : {false, true}) {
        const QStringList trusted = trustLoopback ? QStringList{"host-B", "127.0.0.1"} : QStringList{"host-B"};
        QStringList rows;
        // Each row is flattened to "name|host|port|login", with "-" standing for a row without
        // login, so that the whole list can be compared at once.
        for (const SpeedTestRow &row : BuildSpeedTestRows(trusted))
            rows << QStringList{row.name, row.host, row.port, row.withLogin ? "login" : "-"}.join('|');
        // The empty row and the row without a port are no servers.
        QCOMPARE(rows, (QStringList{"Acme服务器1|host-C|11000|login", "Acme服务器2|host-B|80|login",
                                    "Acme服务器3(HTTP)||HTTP|login", "Acme服务器4|host-A|11000|login",
                                    QString("甲Acme|127.0.0.1|11001|") + (trustLoopback ? "login" : "-"),
                                    "乙|host-B|8000|login"}));
    }
}

// Every table row gives six times in the order the rows are built: the four built-in rows, then
// the two listed servers. dead names a row that never answers, and fastest is the expected index.
void TestSpeedTest::fastestRow_data()
{
    QTest::addColumn<QList<qint64>>("rowMs"); // rows 1..4, then the listed servers
    QTest::addColumn<int>("dead"); // a row that never answers, -1 for none
    QTest::addColumn<int>("fastest");
    QTest::newRow("3 s beats 12 s") << QList<qint64>{12000, 3000, 12000, 12000, 12000, 12000} << -1 << 1;
    // Rows 3 and 4 tie at 3000 ms; the earlier one wins.
    QTest::newRow("tie: earlier row") << QList<qint64>{12000, 12000, 12000, 3000, 3000, 6000} << -1 << 3;
    QTest::newRow("all equal: first row") << QList<qint64>{3000, 3000, 3000, 3000, 3000, 3000} << -1 << 0;
    // 2997 is a multiple of 3, so it stays below 3000 after the rounding checked in fastestRow,
    // and the last row wins.
    QTest::newRow("last row") << QList<qint64>{3000, 3000, 3000, 3000, 3000, 2997} << -1 << 5;
    // Row 1 would be fastest at 30 ms but never answers, so row 3 at 6000 ms is chosen instead.
    QTest::newRow("quick but dead") << QList<qint64>{12000, 30, 12000, 6000, 12000, 12000} << 1 << 3;
}

void TestSpeedTest::fastestRow()
{
    QFETCH(QList<qint64>, rowMs);
    QFETCH(int, dead);
    QFETCH(int, fastest);

    ProgramFolder folder;
    // Two listed servers make six rows, which matches the six times in every table row and is
    // checked just below.
    AddParamRows({"OtherServer1|甲,127.0.0.1,1|network2", "OtherServer2|乙,127.0.0.1,2|network2"});
    SpeedTest run;
    FakeTiming timing;
    // An empty trusted list is passed; trust only affects the login flag, which this test does not
    // check.
    const QList<SpeedTestRow> rows = BuildSpeedTestRows({});
    QCOMPARE(rows.size(), rowMs.size());
    for (int i = 0; i < rows.size(); ++i)
        timing.rowMs.insert(rows.at(i).name, rowMs.at(i));
    if (dead >= 0)
        timing.dead = rows.at(dead).name;
    // The fake clock is installed into run before ProbeRows, so no real connection times are
    // measured.
    timing.install(run);
    run.ProbeRows();

    // The index that ProbeRows stores and the one FastestSpeedRow computes from the probed rows
    // must agree.
    QCOMPARE(run.fastest, fastest);
    QCOMPARE(FastestSpeedRow(run.rows), fastest);
    for (int i = 0; i < run.rows.size(); ++i) {
        // The expected time is rowMs rounded down to a multiple of 3 by integer division. 3001
        // would give 3000, while every time in the table is already a multiple of 3.
        QCOMPARE(run.rows.at(i).elapsedMs, rowMs.at(i) / 3 * 3);
        // The dead row expects no successes. Of the rest, indexes 0 and 3 (i % 3 == 0) expect 2
        // successes and the others 3.
        QCOMPARE(run.rows.at(i).successes, i == dead ? 0 : i % 3 == 0 ? 2 : 3);
    }
}

// FastestSpeedRow takes the quickest row among those with at least one success. Only when no row
// answered does it take the quickest row of all.
void TestSpeedTest::fastestNeedsAnAnswer_data()
{
    QTest::addColumn<QList<qint64>>("rowMs");
    QTest::addColumn<QList<int>>("successes");
    QTest::addColumn<int>("fastest");
    QTest::newRow("refused at once is not fastest") << QList<qint64>{0, 0, 900} << QList<int>{0, 0, 3} << 2;
    // Row 0 at 5 ms and row 2 at 20 ms never answered, so row 1 wins with one success despite its
    // 9000 ms.
    QTest::newRow("slow answer beats no answer") << QList<qint64>{5, 9000, 20} << QList<int>{0, 1, 0} << 1;
    QTest::newRow("no row answered: fastest of all") << QList<qint64>{50, 10, 30} << QList<int>{0, 0, 0} << 1;
}

void TestSpeedTest::fastestNeedsAnAnswer()
{
    QFETCH(QList<qint64>, rowMs);
    QFETCH(QList<int>, successes);
    QFETCH(int, fastest);
    // Rows are built by hand with only elapsedMs and successes set, so only those two fields
    // decide the result.
    QList<SpeedTestRow> rows;
    for (int i = 0; i < rowMs.size(); ++i) {
        SpeedTestRow row;
        row.elapsedMs = rowMs.at(i);
        row.successes = successes.at(i);
        rows << row;
    }
    QCOMPARE(FastestSpeedRow(rows), fastest);
}

QTEST_MAIN(TestSpeedTest)
#include "tst_speedtest.moc"
