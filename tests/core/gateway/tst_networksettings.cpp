// Network and server settings: the endpoint the stored choices give, the
// HTTP-mode binding, the system proxy, the batch size and the server list.
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gateway/httpgateway.h"
#include "messagebox.h"
#include "gateway/networksettings.h"
#include "programfolder.h"
#include "readback.h"
#include "gatewayfixture.h"
#include "data/settings.h"

#include <QTest>

namespace {
const QString Serial = QStringLiteral("880001");
const QString Password = QStringLiteral("pw-秘-1");
} // namespace

class TestNetworkSettings : public QObject {
    Q_OBJECT

private slots:
    void init();

    void builtInHosts();
    void endpoint_data();
    void endpoint();
    void proxyValues_data();
    void proxyValues();
    void httpBinding_data();
    void httpBinding();
    void socketBindingReleasesLibrary();
    void systemProxyText_data();
    void systemProxyText();
    void batchSizeBounds_data();
    void batchSizeBounds();
    void storeServerList_data();
    void storeServerList();

};

void TestNetworkSettings::init()
{
    UseUnboundGateway(Serial, Password);
}

void TestNetworkSettings::builtInHosts()
{
    ProgramFolder folder;
    QCOMPARE(GatewayHostA(), QString("203.0.113.1"));
    QCOMPARE(GatewayHostB(), QString("203.0.113.2"));
    QCOMPARE(GatewayHostC(), QString("203.0.113.3"));
    QCOMPARE(BrandText(), QString("Morvik"));
    // The explicit length of 2 passes both bytes to QByteArray as they are. The check after it
    // shows that BrandText reads ShortCompany from the [Tilte] section of OEM.ini, decodes it as
    // GBK, and replaces the default brand text.
    folder.write("OEM.ini", "[Tilte]\r\nShortCompany=" + QByteArray("\xd0\xc7", 2) + "\r\n"); // 星 in GBK
    QCOMPARE(BrandText(), QString("星"));
}

// Each param row is "name|value|section"; marker is the text of test_vq.txt. A port row of 80
// selects host-B:80, HTTP selects host-C:11000 in HTTP mode, and 12000 selects host-A:11000. Any
// other number keeps host-C with that port, and no row at all gives host-C:11000. A port2 row N in
// network3 picks OtherServerN from network2, whose "name,host,port" value wins and turns HTTP mode
// off. A marker forces host-A:13000 unless its first line is "notest".
void TestNetworkSettings::endpoint_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QVariant>("marker"); // invalid = no marker file
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("http");

    // An invalid QVariant means that endpoint writes no marker file at all, which is different
    // from an empty one.
    const QVariant none;
    QTest::newRow("no row: server 1") << QStringList{} << none << "host-C" << "11000" << false;
    QTest::newRow("11000") << QStringList{"port|11000|network"} << none << "host-C" << "11000" << false;
    QTest::newRow("80") << QStringList{"port|80|network"} << none << "host-B" << "80" << false;
    QTest::newRow("HTTP") << QStringList{"port|HTTP|network"} << none << "host-C" << "11000" << true;
    QTest::newRow("12000") << QStringList{"port|12000|network"} << none << "host-A" << "11000" << false;
    QTest::newRow("other value") << QStringList{"port|8000|network"} << none << "host-C" << "8000" << false;
    // port2 = 1 picks OtherServer1, and the star at the end of its name does not stop its host and
    // port from being used.
    QTest::newRow("listed server")
        << QStringList{"port|80|network", "port2|1|network3", "OtherServer1|甲*,127.0.0.1,12345|network2"} << none
        << "127.0.0.1" << "12345" << false;
    // port2 = 2 skips OtherServer1 and picks OtherServer2. The listed server also overrides the
    // HTTP port row, so HTTP mode is expected off.
    QTest::newRow("listed server over HTTP row")
        << QStringList{"port|HTTP|network", "port2|2|network3", "OtherServer1|甲,127.0.0.1,1|network2",
                       "OtherServer2|乙,127.0.0.1,2|network2"}
        << none << "127.0.0.1" << "2" << false;
    QTest::newRow("listed row missing, port 80")
        << QStringList{"port|80|network", "port2|2|network3", "OtherServer1|甲,127.0.0.1,1|network2"} << none
        << "host-B" << "80" << false;
    // With port2 naming a row that does not exist under an HTTP port row, the host falls back to
    // host-C:11000, but HTTP mode is still expected off.
    QTest::newRow("listed row missing, port HTTP")
        << QStringList{"port|HTTP|network", "port2|2|network3"} << none << "host-C" << "11000" << false;
    // An empty OtherServer1 value counts as missing, so the port row of 80 decides.
    QTest::newRow("listed row empty")
        << QStringList{"port|80|network", "port2|1|network3", "OtherServer1||network2"} << none << "host-B" << "80"
        << false;
    // Only the first line is compared, so "notest" followed by other lines still leaves the marker
    // without effect.
    QTest::newRow("marker notest") << QStringList{"port|80|network"} << QVariant(QByteArray("notest\r\nx\r\n"))
                                   << "host-B" << "80" << false;
    QTest::newRow("marker other") << QStringList{"port|80|network"} << QVariant(QByteArray("test\r\n")) << "host-A"
                                  << "13000" << false;
    // An empty first line is not "notest", so the marker applies. It wins over the listed server
    // chosen by port2 and over the missing port row.
    QTest::newRow("marker empty line") << QStringList{"port2|1|network3", "OtherServer1|甲,127.0.0.1,1|network2"}
                                       << QVariant(QByteArray("\r\nnotest\r\n")) << "host-A" << "13000" << false;
    // Even an empty marker file forces host-A:13000.
    QTest::newRow("marker empty file") << QStringList{} << QVariant(QByteArray()) << "host-A" << "13000" << false;
    // The marker forces host-A:13000 but leaves HTTP mode on.
    QTest::newRow("marker in HTTP mode") << QStringList{"port|HTTP|network"} << QVariant(QByteArray("x"))
                                         << "host-A" << "13000" << true;
}

void TestNetworkSettings::endpoint()
{
    QFETCH(QStringList, rows);
    QFETCH(QVariant, marker);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, http);

    ProgramFolder folder;
    // The expected hosts in the table are the names host-A, host-B and host-C, which this call
    // sets up as the gateway hosts.
    UseGatewayHostNames();
    AddParamRows(rows);
    // The marker file is written only for rows with a valid marker value, so the rows with none
    // test the case where the file is absent.
    if (marker.isValid())
        folder.write("test_vq.txt", marker.toByteArray());
    // HttpMode starts as the opposite of the expected value, so the later check proves that
    // LoadGatewaySettings wrote it and did not just leave it as it was.
    HttpMode = !http;
    LoadGatewaySettings();
    QCOMPARE(ServerHost, host);
    QCOMPARE(ServerPort, port);
    QCOMPARE(HttpMode, http);
    // Loading the settings must not record any message box.
    QVERIFY(folder.takeMessages().isEmpty());
}

// The networkset row in section proxy switches proxy use on only when its value is "proxy".
// Socks5Auth follows the SockType row being "SOCKS 5", even with the proxy off. The host, port,
// user and password are read from their rows in every case.
void TestNetworkSettings::proxyValues_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("useProxy");
    QTest::addColumn<bool>("socks5");

    const QStringList proxy{"proxy|127.0.0.1|server", "proxy|1080|serverport", "proxy|u1|username",
                            "proxy|p1|userpsd"};
    QTest::newRow("SOCKS 5") << QStringList{"networkset|proxy|proxy", "proxy|SOCKS 5|SockType"} + proxy << true
                             << true;
    QTest::newRow("SOCKS 4") << QStringList{"networkset|proxy|proxy", "proxy|SOCKS 4|SockType"} + proxy << true
                             << false;
    QTest::newRow("default") << QStringList{"networkset|default|proxy", "proxy|SOCKS 5|SockType"} + proxy << false
                             << true;
    // Without the networkset and SockType rows, both flags come out false, but the four proxy
    // values are still loaded.
    QTest::newRow("no networkset row") << proxy << false << false;
}

void TestNetworkSettings::proxyValues()
{
    QFETCH(QStringList, rows);
    QFETCH(bool, useProxy);
    QFETCH(bool, socks5);

    ProgramFolder folder;
    AddParamRows(rows);
    LoadGatewaySettings();
    QCOMPARE(UseProxy, useProxy);
    QCOMPARE(Socks5Auth, socks5);
    QCOMPARE(ProxyHost, QString("127.0.0.1"));
    QCOMPARE(ProxyPort, QString("1080"));
    QCOMPARE(ProxyUser, QString("u1"));
    QCOMPARE(ProxyPassword, QString("p1"));
}

// HTTP-mode binding: host, port and user are what HttpGateway reports in use. With the proxy on,
// the proxy server host is used with its httpport row, or 8090 when that row is absent. The user
// is passed only for SOCKS 5. With the proxy off, the http_proxy environment value is used, with
// port 80 when it names no port. With neither, nothing is set.
void TestNetworkSettings::httpBinding_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("systemProxy"); // the environment's http_proxy
    QTest::addColumn<QString>("host");        // what Init took
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("user");

    const QStringList http{"port|HTTP|network"};
    const QStringList proxyOn{"networkset|proxy|proxy", "proxy|127.0.0.1|server", "proxy|1080|serverport",
                              "proxy|u1|username", "proxy|p1|userpsd"};
    QTest::newRow("proxy, no http port") << http + proxyOn + QStringList{"proxy|SOCKS 5|SockType"} << ""
                                         << "127.0.0.1" << "8090" << "u1";
    QTest::newRow("proxy, http port") << http + proxyOn + QStringList{"proxy|3128|httpport", "proxy|SOCKS 5|SockType"}
                                      << "" << "127.0.0.1" << "3128" << "u1";
    QTest::newRow("proxy, SOCKS 4: no user") << http + proxyOn + QStringList{"proxy|SOCKS 4|SockType"} << ""
                                             << "127.0.0.1" << "8090" << "";
    QTest::newRow("no proxy, system proxy") << http << "http://127.0.0.1:3129/" << "127.0.0.1" << "3129" << "";
    QTest::newRow("no proxy, system proxy without port") << http << "127.0.0.1" << "127.0.0.1" << "80" << "";
    // Proxy rows without the networkset switch are ignored, even when a server and an httpport are
    // stored.
    QTest::newRow("proxy off, its rows kept") << http + QStringList{"proxy|127.0.0.1|server", "proxy|8080|httpport"}
                                              << "" << "" << "" << "";
    QTest::newRow("no proxy at all") << http << "" << "" << "" << "";
}

void TestNetworkSettings::httpBinding()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, systemProxy);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, user);

    ProgramFolder folder;
    UseLoopbackGatewayHosts();
    AddParamRows(rows);
    // http_proxy is set only for rows that name a system proxy. It is unset right after binding so
    // it does not reach the next data row.
    if (!systemProxy.isEmpty())
        qputenv("http_proxy", systemProxy.toUtf8());
    // SelectedServerRow starts at 3, so the check that it becomes 0 shows that BindTransport
    // resets the selection.
    SelectedServerRow = 3;
    BindTransport(true);
    qunsetenv("http_proxy");

    QVERIFY(HttpMode);
    // HTTP mode always ends on port 11000 of the gateway host. The proxy settings only change what
    // HttpGateway uses.
    QCOMPARE(ServerPort, QString("11000"));
    QCOMPARE(ServerHost, QString("127.0.0.1"));
    QCOMPARE(SelectedServerRow, 0);
    QVERIFY(HttpGateway::IsInitialised());
    QCOMPARE(HttpGateway::ProxyHostInUse(), host);
    QCOMPARE(HttpGateway::ProxyPortInUse(), port);
    QCOMPARE(HttpGateway::ProxyUserInUse(), user);
    if (!systemProxy.isEmpty())
        QCOMPARE(ProxyHost, host); // the system's proxy becomes the proxy host
    // The HTTP mode sends no notice over the socket transport.
    QVERIFY(folder.takeMessages().isEmpty());
}

// A first bind with the HTTP port row initialises HttpGateway. Adding a listed server chosen by
// port2 and binding again switches to socket mode, takes the endpoint from the OtherServer1 value
// and releases the HTTP library.
void TestNetworkSettings::socketBindingReleasesLibrary()
{
    ProgramFolder folder;
    UseGatewayHostNames();
    AddParamRows({"port|HTTP|network"});
    BindTransport(false);
    // Both conditions are checked together: the bind must turn HTTP mode on and initialise the
    // library.
    QVERIFY(HttpMode && HttpGateway::IsInitialised());

    // A listed server chosen over the HTTP row: socket mode, library released.
    AddParamRows({"port2|1|network3", "OtherServer1|甲,127.0.0.1,9|network2"});
    BindTransport(false);
    QVERIFY(!HttpMode);
    QVERIFY(!HttpGateway::IsInitialised());
    QCOMPARE(ServerHost + ":" + ServerPort, QString("127.0.0.1:9"));
    QVERIFY(folder.takeMessages().isEmpty()); // no notice without announce
}

// ParseSystemProxy takes the http entry of a "scheme=host:port" list, whose entries may be
// separated by blanks or ';'. It also accepts a bare host:port. It fails when the http entry has
// no port or the text is empty. An IPv6 host keeps its brackets.
void TestNetworkSettings::systemProxyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("list form") << "ftp=127.0.0.1:21 http=127.0.0.1:8080 https=127.0.0.1:443" << true << "127.0.0.1"
                               << "8080";
    QTest::newRow("list form, ; separated") << "http=127.0.0.1:3128;https=127.0.0.1:1" << true << "127.0.0.1"
                                            << "3128";
    // The 12-digit port comes back cut to its first 10 characters, 1234567890.
    QTest::newRow("list form, 10 characters") << "http=127.0.0.1:123456789012" << true << "127.0.0.1"
                                              << "1234567890";
    // Without a port the parse fails, so h and p are not compared.
    QTest::newRow("list form without port") << "http=127.0.0.1" << false << "" << "";
    QTest::newRow("host:port") << "127.0.0.1:3128" << true << "127.0.0.1" << "3128";
    QTest::newRow("v6") << "[::1]:3128" << true << "[::1]" << "3128";
    QTest::newRow("none") << "" << false << "" << "";
}

void TestNetworkSettings::systemProxyText()
{
    QFETCH(QString, text);
    QFETCH(bool, found);
    QFETCH(QString, host);
    QFETCH(QString, port);
    // h and p are compared only when the parse succeeds; after a failure their contents are not
    // checked.
    QString h, p;
    QCOMPARE(ParseSystemProxy(text, &h, &p), found);
    if (found) {
        QCOMPARE(h, host);
        QCOMPARE(p, port);
    }
}

// BatchSizeFromText trims blanks and clamps the value to the range from 1 to MaxBatchSize. It
// returns false for text that is not a number, which the table marks with a size of 0.
void TestNetworkSettings::batchSizeBounds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size"); // 0 = not a number
    QTest::newRow("10") << "10" << 10;
    QTest::newRow("100") << "100" << 100;
    QTest::newRow("blanks") << " 30 " << 30;
    QTest::newRow("too large") << "500" << MaxBatchSize;
    // A number beyond the int range is still clamped to MaxBatchSize rather than refused.
    QTest::newRow("huge") << "99999999999" << MaxBatchSize;
    // Zero and negative numbers are raised to 1, not rejected.
    QTest::newRow("zero") << "0" << 1;
    QTest::newRow("negative") << "-5" << 1;
    QTest::newRow("text") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestNetworkSettings::batchSizeBounds()
{
    QFETCH(QString, text);
    QFETCH(int, size);
    // -7 is a sentinel: when the text is refused, out must be left exactly as it was.
    int out = -7;
    QCOMPARE(BatchSizeFromText(text, &out), size != 0);
    QCOMPARE(out, size != 0 ? size : -7);

    // A SENDC of the largest batch of 12-digit numbers, with a long serial,
    // token and marker, still fits the send buffer.
    QStringList numbers;
    // Each number is 8613 followed by i padded to 8 digits, so i = 5 gives 861300000005. Every
    // number has 12 digits, and the joined list is 13 × MaxBatchSize − 1 characters long.
    for (int i = 0; i < MaxBatchSize; ++i)
        numbers << QString("8613%1").arg(i, 8, 10, QLatin1Char('0'));
    const QString list = numbers.join(',');
    // The length field is list.size(), so the list's own length appears as a field next to the
    // count of numbers.
    const QString command =
        BuildGatewayCommand("SENDC", {QString(32, '9'), QString(64, 'T'), "999999", "999999",
                                      QString::number(MaxBatchSize), QString::number(list.size()), list,
                                      QString(40, 'M')});
    QVERIFY(!command.isEmpty());
    // The byte count of the Latin-1 form is compared with SendBufferSize. On failure the message
    // shows the command's length in characters.
    QVERIFY2(command.toLatin1().size() <= SendBufferSize, qPrintable(QString::number(command.size())));
}

// StoreServerList accepts only a "#GETSERVER#SUC#" reply ending in <EOF>. It splits the body on
// ';' and stores the entries as OtherServer1, OtherServer2 and so on. Quotes are kept as written.
// A trailing ';' yields an empty second entry. An empty, error or bare-error reply returns false
// and keeps the old list. A successful reply with no entries returns true and removes the old one.
void TestNetworkSettings::storeServerList_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QStringList>("rows");

    // The single entry stored before each row; the rows that are refused expect it unchanged.
    const QStringList old{"1=旧,127.0.0.1,1"};
    QTest::newRow("empty") << "" << false << old;
    QTest::newRow("error") << "#GETSERVER#ERR#<EOF>" << false << old;
    QTest::newRow("bare error") << "#ERR#<EOF>" << false << old;
    QTest::newRow("two") << "#GETSERVER#SUC#甲*,127.0.0.1,11000;乙,127.0.0.1,80<EOF>" << true
                         << QStringList{"1=甲*,127.0.0.1,11000", "2=乙,127.0.0.1,80"};
    QTest::newRow("trailing ;") << "#GETSERVER#SUC#甲,127.0.0.1,1;<EOF>" << true
                                << QStringList{"1=甲,127.0.0.1,1", "2="};
    QTest::newRow("quote") << "#GETSERVER#SUC#O'Neil's \"x\",127.0.0.1,1<EOF>" << true
                           << QStringList{"1=O'Neil's \"x\",127.0.0.1,1"};
    QTest::newRow("empty list") << "#GETSERVER#SUC#<EOF>" << true << QStringList{};
}

void TestNetworkSettings::storeServerList()
{
    QFETCH(QString, reply);
    QFETCH(bool, stored);
    QFETCH(QStringList, rows);

    ProgramFolder folder;
    // OtherServer7 sits in another section. It must come through unchanged, even when the new list
    // has fewer than seven entries.
    AddParamRows({"OtherServer1|旧,127.0.0.1,1|network2", "OtherServer7|keep|elsewhere"});
    QCOMPARE(StoreServerList(reply), stored);
    // otherServerValues lists the stored servers as "index=value", in the form the table's rows
    // use.
    QCOMPARE(otherServerValues(), rows);
    QCOMPARE(paramRows("OtherServer7"), QStringList{"keep|elsewhere"});
    QVERIFY(folder.takeMessages().isEmpty());
}

QTEST_MAIN(TestNetworkSettings)
#include "tst_networksettings.moc"
