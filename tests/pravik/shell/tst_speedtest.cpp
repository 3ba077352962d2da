// The server speed test: the rows and their order, the fastest row with an
// injected clock, the probes against the gateway peer (and which servers see
// the account's login), the server choice and the start-up switch.
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gateway/httpgateway.h"
#include "localservers.h"
#include "messagebox.h"
#include "gateway/networksettings.h"
#include "programfolder.h"
#include "data/settings.h"
#include "shell/speedtestwindow.h"
#include "gateway/speedtest.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTreeWidget>
#include <QTest>

namespace {
// The fixed account used against the gateway peer. The password mixes in a non-ASCII character,
// and probesAgainstPeer checks that its UTF-8 bytes appear in no untrusted request.
const QString Serial = QStringLiteral("880002");
const QString Password = QStringLiteral("pw-速-2");

// Points the three built-in provider hosts at loopback, where nothing answers on their ports, so
// only servers listed on the peer can respond.
void useLoopbackHosts()
{
    for (const char *name : {"GatewayHostA", "GatewayHostB", "GatewayHostC"})
        SetParam(name, "127.0.0.1", "network");
}

// The report as "name|remark|time|successes" lines.
QStringList report(const TFormTestSpeed &w)
{
    QStringList lines;
    for (int i = 0; i < w.ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = w.ListView1->topLevelItem(i);
        lines << QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}.join('|');
    }
    return lines;
}

// A clock that only the probes move: each probe of a row takes a third of
// the row's time, and the first probe of every third row fails.
struct FakeTiming {
    QHash<QString, qint64> rowMs; // by row name
    QString dead;                 // the row that never answers
    qint64 now = 1000;
    int probes = 0;
    void install(SpeedTest &run)
    {
        run.clock = [this] { return now; };
        run.probe = [this](const SpeedTestRow &row) {
            now += rowMs.value(row.name) / 3;
            // A dead row fails every probe but still advances the clock.
            return ++probes % 9 != 1 && row.name != dead;
        };
    }
};
} // namespace

class TestSpeedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void rowsInOrder();
    void fastestRow_data();
    void fastestRow();
    void fastestNeedsAnAnswer_data();
    void fastestNeedsAnAnswer();
    void windowReportsAndMarksFastest();
    void probesAgainstPeer_data();
    void probesAgainstPeer();
    void useServer();
    void noCheckSpeedStoredOnClose_data();
    void noCheckSpeedStoredOnClose();
};

void TestSpeedTest::initTestCase()
{
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    // Message boxes are recorded instead of shown, and init clears the record before each test.
    MsgBox::setRecording(true);
}

// Resets the process-wide gateway globals before each test, such as HTTP mode, the time-outs and
// the HTTP gateway state, so a test that switches transport cannot affect the next.
void TestSpeedTest::init()
{
    AccountSerial = Serial;
    AccountPassword = Password;
    HttpMode = false;
    UseProxy = false;
    ReplyTimeout = LoginTimeout = 20;
    HttpGateway::UnInit();
    MsgBox::clearRecorded();
}

void TestSpeedTest::rowsInOrder()
{
    ProgramFolder folder;
    // With ShortCompany=Acme, the built-in rows are named "Acme服务器N", and a '*' in a listed
    // server's name is replaced by Acme.
    folder.write("OEM.ini", "[Tilte]\r\nShortCompany=Acme\r\n");
    SetParam("GatewayHostA", "host-A", "network");
    SetParam("GatewayHostB", "host-B", "network");
    SetParam("GatewayHostC", "host-C", "network");
    // Of these, OtherServer2 is empty and OtherServer4 has no port, so neither becomes a row.
    // OtherServer3's port " 8000 " is trimmed to 8000.
    AddParamRows({"OtherServer2||network2", "OtherServer1|甲*,127.0.0.1,11001|network2",
             "OtherServer3|乙,host-B, 8000 |network2", "OtherServer4|丙,127.0.0.1|network2"});

    for (const bool trustLoopback : {false, true}) {
        const QStringList trusted = trustLoopback ? QStringList{"host-B", "127.0.0.1"} : QStringList{"host-B"};
        QStringList rows;
        for (const SpeedTestRow &row : BuildSpeedTestRows(trusted))
            rows << QStringList{row.name, row.host, row.port, row.withLogin ? "login" : "-"}.join('|');
        // The empty row and the row without a port are no servers.
        QCOMPARE(rows, (QStringList{"Acme服务器1|host-C|11000|login", "Acme服务器2|host-B|80|login",
                                    "Acme服务器3(HTTP)||HTTP|login", "Acme服务器4|host-A|11000|login",
                                    QString("甲Acme|127.0.0.1|11001|") + (trustLoopback ? "login" : "-"),
                                    "乙|host-B|8000|login"}));
    }
}

void TestSpeedTest::fastestRow_data()
{
    QTest::addColumn<QList<qint64>>("rowMs"); // rows 1..4, then the listed servers
    QTest::addColumn<int>("dead"); // a row that never answers, -1 for none
    QTest::addColumn<int>("fastest");
    QTest::newRow("3 s beats 12 s") << QList<qint64>{12000, 3000, 12000, 12000, 12000, 12000} << -1 << 1;
    // Rows 3 and 4 tie at 3000 ms. Row 3 has only 2 successes against row 4's 3, yet the earlier
    // row still wins.
    QTest::newRow("tie: earlier row") << QList<qint64>{12000, 12000, 12000, 3000, 3000, 6000} << -1 << 3;
    QTest::newRow("all equal: first row") << QList<qint64>{3000, 3000, 3000, 3000, 3000, 3000} << -1 << 0;
    // 2997 against 3000 means the last row wins by 3 ms.
    QTest::newRow("last row") << QList<qint64>{3000, 3000, 3000, 3000, 3000, 2997} << -1 << 5;
    // Row 1 would be quickest at 30 ms but never answers. With zero successes it is passed over,
    // and row 3 at 6000 ms wins.
    QTest::newRow("quick but dead") << QList<qint64>{12000, 30, 12000, 6000, 12000, 12000} << 1 << 3;
}

void TestSpeedTest::fastestRow()
{
    QFETCH(QList<qint64>, rowMs);
    QFETCH(int, dead);
    QFETCH(int, fastest);

    ProgramFolder folder;
    // Two listed servers plus the four built-in rows give the six rows the data lists. No real
    // connection is made because the probes are faked.
    AddParamRows({"OtherServer1|甲,127.0.0.1,1|network2", "OtherServer2|乙,127.0.0.1,2|network2"});
    SpeedTest run;
    FakeTiming timing;
    const QList<SpeedTestRow> rows = BuildSpeedTestRows({});
    QCOMPARE(rows.size(), rowMs.size());
    for (int i = 0; i < rows.size(); ++i)
        timing.rowMs.insert(rows.at(i).name, rowMs.at(i));
    if (dead >= 0)
        timing.dead = rows.at(dead).name;
    timing.install(run);
    run.ProbeRows();

    QCOMPARE(run.fastest, fastest);
    QCOMPARE(FastestSpeedRow(run.rows), fastest);
    for (int i = 0; i < run.rows.size(); ++i) {
        QCOMPARE(run.rows.at(i).elapsedMs, rowMs.at(i) / 3 * 3);
        // The dead row gets 0 successes, rows 0 and 3 lose their first probe and get 2, and all
        // others get 3.
        QCOMPARE(run.rows.at(i).successes, i == dead ? 0 : i % 3 == 0 ? 2 : 3);
    }
}

void TestSpeedTest::fastestNeedsAnAnswer_data()
{
    QTest::addColumn<QList<qint64>>("rowMs");
    QTest::addColumn<QList<int>>("successes");
    QTest::addColumn<int>("fastest");
    // Rows that fail at once record 0 ms but, having no answer, never count as fastest.
    QTest::newRow("refused at once is not fastest") << QList<qint64>{0, 0, 900} << QList<int>{0, 0, 3} << 2;
    QTest::newRow("slow answer beats no answer") << QList<qint64>{5, 9000, 20} << QList<int>{0, 1, 0} << 1;
    // Only when no row answered does the lowest time win: 10 ms at row 1.
    QTest::newRow("no row answered: fastest of all") << QList<qint64>{50, 10, 30} << QList<int>{0, 0, 0} << 1;
}

void TestSpeedTest::fastestNeedsAnAnswer()
{
    QFETCH(QList<qint64>, rowMs);
    QFETCH(QList<int>, successes);
    QFETCH(int, fastest);
    QList<SpeedTestRow> rows;
    for (int i = 0; i < rowMs.size(); ++i) {
        SpeedTestRow row;
        row.elapsedMs = rowMs.at(i);
        row.successes = successes.at(i);
        rows << row;
    }
    QCOMPARE(FastestSpeedRow(rows), fastest);
}

void TestSpeedTest::windowReportsAndMarksFastest()
{
    ProgramFolder folder;
    GatewayPeer peer; // answers the list refresh and the notices of the run
    QVERIFY(peer.start(0));
    peer.setAccount(Serial, Password, 100);
    useLoopbackHosts();
    const QString peerPort = QString::number(peer.port());
    // The peer lists only 甲*, so the window's refresh gives the four built-in rows plus "甲Morvik".
    // With no OEM.ini, the company name is Morvik.
    peer.setServerList({"甲*," "127.0.0.1," + peerPort});
    AddParamRows({"port2|1|network3", "OtherServer1|甲*,127.0.0.1," + peerPort + "|network2"});
    LoadGatewaySettings();
    // Set to odd values so the test can see that the run restores them afterwards.
    ReplyTimeout = 7;
    LoginTimeout = 8;

    TFormTestSpeed w;
    QCOMPARE(w.windowTitle(), QString("测试速度"));
    // Use stays disabled until a run has produced rows to choose from.
    QVERIFY(!w.ButtonUse->isEnabled());
    FakeTiming timing;
    timing.rowMs = {{"Morvik服务器1", 12000}, {"Morvik服务器2", 3000}, {"Morvik服务器3(HTTP)", 3000},
                    {"Morvik服务器4", 4500}, {"甲Morvik", 12345}};
    w.prepareRun = [&](SpeedTest &run) { timing.install(run); };
    w.ButtonStartClick();

    // Times show in seconds with one decimal: 12345 ms shows as 12.3. Rows 1 and 2 tie at 3.0, so
    // row 1 is marked fastest and selected. Rows 0 and 3 show 2/3 from the fake failures.
    QCOMPARE(report(w), (QStringList{"Morvik服务器1||12.0|2/3", "Morvik服务器2|最快|3.0|3/3",
                                     "Morvik服务器3(HTTP)||3.0|3/3", "Morvik服务器4||4.5|2/3",
                                     "甲Morvik||12.3|3/3"}));
    QCOMPARE(w.ListView1->selectedItems().size(), 1);
    QCOMPARE(w.ListView1->indexOfTopLevelItem(w.ListView1->selectedItems().first()), 1);
    QVERIFY(w.ButtonUse->isEnabled());
    // The run's changes are undone: time-outs back, the stored endpoint bound again.
    QCOMPARE(ReplyTimeout, 7);
    QCOMPARE(LoginTimeout, 8);
    QCOMPARE(ServerHost + ":" + ServerPort, "127.0.0.1:" + peerPort);
    QVERIFY(!HttpMode);
    QVERIFY(!HttpGateway::IsInitialised());
    // The list was refreshed without login, and the gateway heard the notice
    // before and after the run.
    QCOMPARE(peer.words(), (QStringList{"GETSERVER", "UDPBAL", "UDPBAL"}));
    QVERIFY(folder.takeMessages().isEmpty());
}

void TestSpeedTest::probesAgainstPeer_data()
{
    QTest::addColumn<bool>("trustLoopback");
    QTest::newRow("listed server on a provider host") << true;
    QTest::newRow("listed server elsewhere") << false;
}

void TestSpeedTest::probesAgainstPeer()
{
    QFETCH(bool, trustLoopback);

    ProgramFolder folder;
    GatewayPeer peer;
    QVERIFY(peer.start(0));
    peer.setAccount(Serial, Password, 100);
    useLoopbackHosts();
    const QString peerPort = QString::number(peer.port());
    // A loopback port with nothing listening, so 乙's probes are refused.
    const QString closedPort = QString::number(FreeLoopbackPort());
    peer.setServerList({"甲," "127.0.0.1," + peerPort, "乙," "127.0.0.1," + closedPort});
    AddParamRows({"port2|1|network3", "OtherServer1|甲,127.0.0.1," + peerPort + "|network2"});
    LoadGatewaySettings();

    TFormTestSpeed w;
    // With the default trust list, the loopback peer row logs in. Narrowed to host-A, the peer row
    // is probed without the account's login.
    w.prepareRun = [&](SpeedTest &run) {
        if (!trustLoopback)
            run.trustedHosts = {"host-A"};
    };
    QElapsedTimer elapsed;
    elapsed.start();
    w.ButtonStartClick();
    // Refused and unreachable rows must fail quickly for the run to end in under 30 seconds.
    QVERIFY(elapsed.elapsed() < 30000);

    // Rows 1, 2 and 4 and the HTTP row reach nothing on this machine; the
    // peer answers all three probes; the closed port none.
    const QStringList lines = report(w);
    QCOMPARE(lines.size(), 6);
    QStringList successes;
    for (const QString &line : lines)
        successes << line.section('|', 3);
    QCOMPARE(successes, (QStringList{"0/3", "0/3", "0/3", "0/3", "3/3", "0/3"}));
    // Only one row answers, and exactly one row is marked fastest.
    QCOMPARE(lines.filter("|最快|").size(), 1);

    // Between the refresh and the notices, the probes of the peer's row.
    QStringList words = peer.words();
    QCOMPARE(words.takeFirst(), QString("GETSERVER"));
    QCOMPARE(words.takeFirst(), QString("UDPBAL"));
    QCOMPARE(words.takeLast(), QString("UDPBAL"));
    if (trustLoopback) {
        QCOMPARE(words, (QStringList{"LOGIN", "GETBAL", "LOGIN", "GETBAL", "LOGIN", "GETBAL"}));
    } else {
        QCOMPARE(words, (QStringList{"GETSERVER", "GETSERVER", "GETSERVER"}));
        // Untrusted probes must neither carry the password bytes nor reach a logged-in state.
        for (const GatewayPeer::Request &request : peer.transcript()) {
            QVERIFY(!request.raw.contains(Password.toUtf8()));
            QVERIFY(!request.loggedIn);
        }
    }
    // Discards messages the run recorded, which this test does not check.
    folder.takeMessages();
}

void TestSpeedTest::useServer()
{
    ProgramFolder folder;
    SetParam("GatewayHostC", "host-C", "network");
    TFormTestSpeed w;
    w.ButtonUseClick();
    // Use with nothing selected gives a prompt and chooses nothing.
    QCOMPARE(folder.takeMessages(), QStringList{"请选择服务器"});
    QVERIFY(!w.Chosen);

    auto row = [](const QString &host, const QString &port) {
        SpeedTestRow r;
        r.host = host;
        r.port = port;
        return r;
    };
    // The rows of a finished run, shown in the report.
    w.Rows = {row("host-C", "11000"), row("", "HTTP"), row("127.0.0.1", "12345")};
    // These items only give the list rows to select; their text plays no part in the choice, which
    // is read from w.Rows by index.
    for (int i = 0; i < w.Rows.size(); ++i)
        new QTreeWidgetItem(w.ListView1, {QString::number(i)});

    w.ListView1->topLevelItem(2)->setSelected(true);
    w.ButtonUseClick();
    QVERIFY(w.Chosen);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(ServerHost + ":" + ServerPort, QString("127.0.0.1:12345"));
    QCOMPARE(SelectedServerRow, 2);
    QVERIFY(!HttpMode);

    w.ListView1->clearSelection();
    w.ListView1->topLevelItem(1)->setSelected(true);
    w.ButtonUseClick();
    // The HTTP row has no host of its own. Choosing it switches to HTTP mode, and the endpoint
    // shows host-C:11000, the value set up from GatewayHostC.
    QCOMPARE(ServerHost + ":" + ServerPort, QString("host-C:11000"));
    QCOMPARE(SelectedServerRow, 1);
    QVERIFY(HttpMode);
    QVERIFY(HttpGateway::IsInitialised());
    // Nothing of the choice is stored: the next binding takes the settings again.
    QCOMPARE(QueryInteger("select count(*) from tParamSet where name in ('port','port2')"), 0);
    // Because the choice wrote no port settings, binding again returns to TCP and row 0.
    BindTransport(false);
    QVERIFY(!HttpMode);
    QCOMPARE(SelectedServerRow, 0);
    QVERIFY(folder.takeMessages().isEmpty());
}

void TestSpeedTest::noCheckSpeedStoredOnClose_data()
{
    QTest::addColumn<QString>("stored"); // empty = no row
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("tick");
    QTest::newRow("no row, left") << "" << false << false;
    QTest::newRow("no row, ticked") << "" << false << true;
    QTest::newRow("1, cleared") << "1" << true << false;
    QTest::newRow("0, left") << "0" << false << false;
}

void TestSpeedTest::noCheckSpeedStoredOnClose()
{
    QFETCH(QString, stored);
    QFETCH(bool, ticked);
    QFETCH(bool, tick);

    ProgramFolder folder;
    // An empty stored value means no bNoCheckSpeed row is added, and the box then starts unticked.
    if (!stored.isEmpty())
        SetParam("bNoCheckSpeed", stored, "SysSet");
    {
        TFormTestSpeed w;
        QCOMPARE(w.CheckBoxNoPrompt->isChecked(), ticked);
        w.CheckBoxNoPrompt->setChecked(tick);
        w.ButtonCloseClick();
    }
    // Closing leaves exactly one row, holding "1" or "0" from the box, even when no row existed
    // and nothing was changed.
    QCOMPARE(QueryInteger("select count(*) from tParamSet where name='bNoCheckSpeed'"), 1);
    QCOMPARE(GetParam("bNoCheckSpeed", "SysSet"), QString(tick ? "1" : "0"));
}

QTEST_MAIN(TestSpeedTest)
#include "tst_speedtest.moc"
