// The speed test's window: its report and the fastest row marked, the
// probes against the gateway peer (and which servers see the account's
// login), the server choice and the start-up switch.
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewayfixture.h"
#include "gatewaypeer.h"
#include "gateway/httpgateway.h"
#include "localservers.h"
#include "messagebox.h"
#include "gateway/networksettings.h"
#include "programfolder.h"
#include "data/settings.h"
#include "shell/speedtestwindow.h"
#include "gateway/speedtest.h"
#include "speedtestclock.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTreeWidget>
#include <QTest>

namespace {
const QString Serial = QStringLiteral("880002");
const QString Password = QStringLiteral("pw-速-2");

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

} // namespace

class TestSpeedTestWindow : public QObject {
    Q_OBJECT

private slots:
    void init();

    void windowReportsAndMarksFastest();
    void probesAgainstPeer_data();
    void probesAgainstPeer();
    void useServer();
    void noCheckSpeedStoredOnClose_data();
    void noCheckSpeedStoredOnClose();
};

void TestSpeedTestWindow::init()
{
    UseUnboundGateway(Serial, Password);
}

void TestSpeedTestWindow::windowReportsAndMarksFastest()
{
    ProgramFolder folder;
    GatewayPeer peer; // answers the list refresh and the notices of the run
    QVERIFY(peer.start(0));
    peer.setAccount(Serial, Password, 100);
    UseLoopbackGatewayHosts();
    const QString peerPort = QString::number(peer.port());
    peer.setServerList({"甲*," "127.0.0.1," + peerPort});
    AddParamRows({"port2|1|network3", "OtherServer1|甲*,127.0.0.1," + peerPort + "|network2"});
    LoadGatewaySettings();
    ReplyTimeout = 7;
    LoginTimeout = 8;

    TFormTestSpeed w;
    QCOMPARE(w.windowTitle(), QString("测试速度"));
    QVERIFY(!w.ButtonUse->isEnabled());
    FakeTiming timing;
    timing.rowMs = {{"Morvik服务器1", 12000}, {"Morvik服务器2", 3000}, {"Morvik服务器3(HTTP)", 3000},
                    {"Morvik服务器4", 4500}, {"甲Morvik", 12345}};
    w.prepareRun = [&](SpeedTest &run) { timing.install(run); };
    w.ButtonStartClick();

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

void TestSpeedTestWindow::probesAgainstPeer_data()
{
    QTest::addColumn<bool>("trustLoopback");
    QTest::newRow("listed server on a provider host") << true;
    QTest::newRow("listed server elsewhere") << false;
}

void TestSpeedTestWindow::probesAgainstPeer()
{
    QFETCH(bool, trustLoopback);

    ProgramFolder folder;
    GatewayPeer peer;
    QVERIFY(peer.start(0));
    peer.setAccount(Serial, Password, 100);
    UseLoopbackGatewayHosts();
    const QString peerPort = QString::number(peer.port());
    const QString closedPort = QString::number(FreeLoopbackPort());
    peer.setServerList({"甲," "127.0.0.1," + peerPort, "乙," "127.0.0.1," + closedPort});
    AddParamRows({"port2|1|network3", "OtherServer1|甲,127.0.0.1," + peerPort + "|network2"});
    LoadGatewaySettings();

    TFormTestSpeed w;
    w.prepareRun = [&](SpeedTest &run) {
        // The peer answers every probe however busy the machine is.
        run.probeTimeoutSeconds = WaitLimitSeconds;
        if (!trustLoopback)
            run.trustedHosts = {"host-A"};
    };
    QElapsedTimer elapsed;
    elapsed.start();
    w.ButtonStartClick();
    // What is not there fails at once, not at the probes' time-out.
    QVERIFY(elapsed.elapsed() < WaitLimitMs);

    // Rows 1, 2 and 4 and the HTTP row reach nothing on this machine; the
    // peer answers all three probes; the closed port none.
    const QStringList lines = report(w);
    QCOMPARE(lines.size(), 6);
    QStringList successes;
    for (const QString &line : lines)
        successes << line.section('|', 3);
    QCOMPARE(successes, (QStringList{"0/3", "0/3", "0/3", "0/3", "3/3", "0/3"}));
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
        for (const GatewayPeer::Request &request : peer.transcript()) {
            QVERIFY(!request.raw.contains(Password.toUtf8()));
            QVERIFY(!request.loggedIn);
        }
    }
    folder.takeMessages();
}

void TestSpeedTestWindow::useServer()
{
    ProgramFolder folder;
    SetParam("GatewayHostC", "host-C", "network");
    TFormTestSpeed w;
    w.ButtonUseClick();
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
    QCOMPARE(ServerHost + ":" + ServerPort, QString("host-C:11000"));
    QCOMPARE(SelectedServerRow, 1);
    QVERIFY(HttpMode);
    QVERIFY(HttpGateway::IsInitialised());
    // Nothing of the choice is stored: the next binding takes the settings again.
    QCOMPARE(QueryInteger("select count(*) from tParamSet where name in ('port','port2')"), 0);
    BindTransport(false);
    QVERIFY(!HttpMode);
    QCOMPARE(SelectedServerRow, 0);
    QVERIFY(folder.takeMessages().isEmpty());
}

void TestSpeedTestWindow::noCheckSpeedStoredOnClose_data()
{
    QTest::addColumn<QString>("stored"); // empty = no row
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("tick");
    QTest::newRow("no row, left") << "" << false << false;
    QTest::newRow("no row, ticked") << "" << false << true;
    QTest::newRow("1, cleared") << "1" << true << false;
    QTest::newRow("0, left") << "0" << false << false;
}

void TestSpeedTestWindow::noCheckSpeedStoredOnClose()
{
    QFETCH(QString, stored);
    QFETCH(bool, ticked);
    QFETCH(bool, tick);

    ProgramFolder folder;
    if (!stored.isEmpty())
        SetParam("bNoCheckSpeed", stored, "SysSet");
    {
        TFormTestSpeed w;
        QCOMPARE(w.CheckBoxNoPrompt->isChecked(), ticked);
        w.CheckBoxNoPrompt->setChecked(tick);
        w.ButtonCloseClick();
    }
    QCOMPARE(QueryInteger("select count(*) from tParamSet where name='bNoCheckSpeed'"), 1);
    QCOMPARE(GetParam("bNoCheckSpeed", "SysSet"), QString(tick ? "1" : "0"));
}


QTEST_MAIN(TestSpeedTestWindow)
#include "tst_speedtestwindow.moc"
