/*
 * Works out which gateway server and proxy the program uses and binds or releases the HTTP-mode
 * library to match. LoadGatewaySettings reads tParamSet rows and the test_vq.txt marker into the
 * shared globals (ServerHost, ServerPort, HttpMode, UseProxy, the proxy values and Socks5Auth).
 * InitHttpLibrary then reads UseProxy, ProxyHost and Socks5Auth, so it must run after a load, and
 * BindTransport keeps that order. StoreServerList and ReadOtherServers write and read the
 * OtherServer rows that port2 points into; SplitServerText and OtherServerName take those rows
 * apart.
 */
#include "gateway/networksettings.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gbk.h"
#include "gateway/httpgateway.h"
#include "messagebox.h"
#include "data/settings.h"
#include "data/textroutines.h"

#include <QFile>
#include <QSqlQuery>
#include <algorithm>

namespace {
const QString NetworkMemo = QStringLiteral("network");

// The stored row wins only when it holds something other than blanks; a missing, empty or
// whitespace-only row gives the built-in host.
QString hostSetting(const QString &name, const QString &builtIn)
{
    const QString stored = GetParam(name, NetworkMemo).trimmed();
    return stored.isEmpty() ? builtIn : stored;
}

// The first value stored under a name, whatever its memo.
QString firstValueNamed(const QString &name)
{
    // The name is matched under any memo, and "order by id" makes the earliest row win when a name
    // is stored more than once.
    return QueryString(QStringLiteral("select value from tParamSet where name=? order by id"), {name});
}

// The marker file test_vq.txt selects the test server when it exists and its
// first line is not "notest" (an empty or unreadable file selects it too).
bool markerSelectsTestServer()
{
    QFile f(AppFile(QStringLiteral("test_vq.txt")));
    if (!f.exists())
        return false;
    // A marker file that exists but cannot be opened still selects the test server.
    if (!f.open(QIODevice::ReadOnly))
        return true;
    QByteArray line = f.readLine();
    // Trailing CR and LF are dropped, so "notest\r\n" written on either platform still counts as
    // "notest".
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return FromGbk(line) != QLatin1String("notest");
}
} // namespace

QString GatewayHostA()
{
    return hostSetting(QStringLiteral("GatewayHostA"), QStringLiteral("203.0.113.1"));
}

QString GatewayHostB()
{
    return hostSetting(QStringLiteral("GatewayHostB"), QStringLiteral("203.0.113.2"));
}

QString GatewayHostC()
{
    return hostSetting(QStringLiteral("GatewayHostC"), QStringLiteral("203.0.113.3"));
}

QString BrandText()
{
    const QString brand = ReadOemSetting(QStringLiteral("ShortCompany"), QStringLiteral("Tilte"));
    return brand.isEmpty() ? QStringLiteral("Morvik") : brand;
}

bool BatchSizeFromText(const QString &text, int *out)
{
    bool ok = false;
    // The text is parsed as a 64-bit number before clamping, so an over-long entry like
    // "99999999999" gives 132 rather than failing. Likewise "500" gives 132, and "0" or "-3" give
    // 1.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    *out = int(std::clamp<qlonglong>(value, MinBatchSize, MaxBatchSize));
    return true;
}

bool SplitServerText(const QString &text, QString *name, QString *address, QString *port)
{
    const int p1 = text.indexOf(QLatin1Char(','));
    // p2 stays -1 both when there is no comma and when there is only one, so a single test rejects
    // both cases.
    const int p2 = p1 < 0 ? -1 : text.indexOf(QLatin1Char(','), p1 + 1);
    if (p2 < 0)
        return false;
    if (name)
        *name = text.left(p1);
    if (address)
        *address = text.mid(p1 + 1, p2 - p1 - 1).trimmed();
    if (port)
        *port = text.mid(p2 + 1, 20).trimmed();
    return true;
}

QString OtherServerName(const QString &text)
{
    const int p1 = text.indexOf(QLatin1Char(','));
    // A text without a comma is all name, so it is still shown.
    QString name = p1 < 0 ? text : text.left(p1);
    return name.replace(QLatin1Char('*'), BrandText());
}

// HttpMode is decided from the raw port row before the marker or a listed server can replace
// ServerPort. Traces: port "HTTP" with no port2 gives HttpMode, port 11000, host C; "12000" gives
// host A on 11000; "80" gives host B on 80; an empty row gives host C on 11000.
void LoadGatewaySettings()
{
    UseProxy = firstValueNamed(QStringLiteral("networkset")) == QLatin1String("proxy");
    ProxyHost = GetParam(QStringLiteral("proxy"), QStringLiteral("server")).trimmed();
    ProxyPort = GetParam(QStringLiteral("proxy"), QStringLiteral("serverport")).trimmed();

    QString port2 = firstValueNamed(QStringLiteral("port2"));
    ServerPort = GetParam(QStringLiteral("port"), NetworkMemo).trimmed();
    if (ServerPort.isEmpty())
        ServerPort = QStringLiteral("11000");
    // When "HTTP" is stored but a listed server is also chosen, socket mode is used and "HTTP"
    // stays in ServerPort until a later branch replaces it.
    if (ServerPort == QLatin1String("HTTP") && port2.isEmpty()) {
        ServerPort = QStringLiteral("11000");
        HttpMode = true;
    } else {
        HttpMode = false;
    }
    // From here port2 holds the chosen OtherServer row's "name,address,port" text instead of its
    // number.
    if (!port2.isEmpty())
        port2 = QueryString(QStringLiteral("select value from tParamSet where memo='network2' and name=? "
                                           "order by name limit 1"),
                            {QStringLiteral("OtherServer") + port2.trimmed()});

    QString address, port;
    // The marker takes precedence over listed and built-in servers, but it does not change the
    // HttpMode decided above.
    if (markerSelectsTestServer()) {
        ServerHost = GatewayHostA();
        ServerPort = QStringLiteral("13000");
    } else if (!port2.isEmpty() && SplitServerText(port2, nullptr, &address, &port)) {
        ServerHost = address;
        ServerPort = port;
    } else {
        // A built-in server, also when the chosen listed server has no usable
        // row any more. Server 3's socket values are those of server 1.
        if (ServerPort == QLatin1String("80")) {
            ServerHost = GatewayHostB();
        } else if (ServerPort == QLatin1String("12000")) {
            ServerHost = GatewayHostA();
            ServerPort = QStringLiteral("11000");
        } else {
            // This is reached with "HTTP" only when a listed server was chosen but its row is
            // missing or has fewer than two commas.
            if (ServerPort == QLatin1String("HTTP"))
                ServerPort = QStringLiteral("11000");
            ServerHost = GatewayHostC();
        }
    }

    ProxyUser = GetParam(QStringLiteral("proxy"), QStringLiteral("username"));
    ProxyPassword = GetParam(QStringLiteral("proxy"), QStringLiteral("userpsd"));
    // Only the exact text "SOCKS 5" enables authentication; InitHttpLibrary passes the user and
    // password only in that case.
    Socks5Auth = GetParam(QStringLiteral("proxy"), QStringLiteral("SockType")) == QLatin1String("SOCKS 5");
}

bool ParseSystemProxy(const QString &text, QString *host, QString *port)
{
    // List form, for example "http=proxy.local:3128;https=other:443", gives host "proxy.local" and
    // port "3128". The port is at most 10 characters, cut at the first blank or ";".
    const int http = text.indexOf(QLatin1String("http="));
    if (http >= 0) {
        const int start = http + 5;
        const int colon = text.indexOf(QLatin1Char(':'), start);
        if (colon < 0)
            return false;
        QString p = text.mid(colon + 1, 10);
        for (const QChar stop : {QLatin1Char(' '), QLatin1Char(';')}) {
            const int at = p.indexOf(stop);
            if (at >= 0)
                p.truncate(at);
        }
        *host = text.mid(start, colon - start);
        *port = p;
        return true;
    }
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // "host:port", "[v6]:port" or a host alone (the HTTP port 80).
    int colon;
    // For "[::1]:8080" the colon is searched after the "]", so the address's own colons are
    // skipped: host "[::1]", port "8080".
    if (t.startsWith(QLatin1Char('['))) {
        const int close = t.indexOf(QLatin1Char(']'));
        colon = close < 0 ? -1 : t.indexOf(QLatin1Char(':'), close);
    } else {
        // For a host without brackets the last colon separates the port. Without any colon, for
        // example "proxy.local", the port is 80.
        colon = t.lastIndexOf(QLatin1Char(':'));
    }
    *host = colon < 0 ? t : t.left(colon);
    *port = colon < 0 ? QStringLiteral("80") : t.mid(colon + 1);
    // A text like ":8080" leaves the host empty and is rejected.
    return !host->isEmpty();
}

void InitHttpLibrary()
{
    QString httpPort = GetParam(QStringLiteral("proxy"), QStringLiteral("httpport")).trimmed();
    const QString user = Socks5Auth ? ProxyUser : QString();
    const QString password = Socks5Auth ? ProxyPassword : QString();
    const QString mode = QStringLiteral("1");
    // The program's own proxy defaults to HTTP port 8090 when none is stored. InitPass comes
    // before Init because Init takes the credentials stored by the last InitPass.
    if (UseProxy) {
        if (httpPort.isEmpty())
            httpPort = QStringLiteral("8090");
        HttpGateway::InitPass(user, password);
        HttpGateway::Init(mode, ProxyHost, httpPort);
        return;
    }
    if (httpPort.isEmpty())
        httpPort = QStringLiteral("0");
    HttpGateway::InitPass(user, password);
    QString host, port;
    // The system proxy, when it parses, replaces ProxyHost, so ProxyHost afterwards names the
    // proxy actually in use. With no usable system proxy, Init gets an empty host and no proxy is
    // used.
    if (ParseSystemProxy(GetSystemProxy(), &host, &port)) {
        ProxyHost = host;
        HttpGateway::Init(mode, host, port);
    } else {
        HttpGateway::Init(mode, QString(), httpPort);
    }
}

void SendUdpBalNotice()
{
    const QString command = BuildGatewayCommand(QStringLiteral("UDPBAL"), {AccountSerial});
    QString reply;
    // When no command text can be built, nothing is sent.
    if (!command.isEmpty())
        GatewayRequest(command, true, false, false, false, 0, nullptr, reply);
}

void BindTransport(bool announce)
{
    SelectedServerRow = 0;
    const QString port2 = firstValueNamed(QStringLiteral("port2"));
    const QString port = GetParam(QStringLiteral("port"), NetworkMemo).trimmed();
    // This repeats LoadGatewaySettings' own HTTP test on the same rows, so the library is bound
    // exactly when that load sets HttpMode.
    if (port == QLatin1String("HTTP") && port2.isEmpty()) {
        LoadGatewaySettings();
        InitHttpLibrary();
        return;
    }
    // In socket mode the HTTP library is released before the reload, so later HTTP calls fail
    // until the library is bound again.
    HttpMode = false;
    HttpGateway::UnInit();
    LoadGatewaySettings();
    if (announce) {
        LoadGatewaySettings();
        SendUdpBalNotice();
    }
}

bool StoreServerList(const QString &reply)
{
    if (reply.isEmpty() || reply == QLatin1String("#GETSERVER#ERR#<EOF>"))
        return false;
    const int suc = reply.indexOf(QLatin1String("#SUC#"));
    if (suc < 0)
        return false;
    // Drops the last five characters, the "<EOF>". For "#GETSERVER#SUC#A,h,1;B,h,2<EOF>" the
    // pieces "A,h,1" and "B,h,2" become OtherServer1 and OtherServer2.
    const QString body = reply.left(reply.size() - 5);
    const QStringList pieces = SplitString(body.mid(suc + 5), QStringLiteral(";"));

    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    // The delete and every insert share one transaction. On any failure the old rows stay and the
    // message is shown; a closed database also shows it.
    bool ok = db.isOpen() && db.transaction();
    if (ok) {
        QSqlQuery query(db);
        ok = query.exec(QStringLiteral("delete from tParamSet where memo='network2' and name like 'OtherServer%'"));
        for (int n = 0; ok && n < pieces.size(); ++n) {
            ok = query.prepare(QStringLiteral("insert into tParamSet([value],[memo],[name]) values(?,'network2',?)"));
            query.addBindValue(pieces.at(n));
            query.addBindValue(QStringLiteral("OtherServer") + QString::number(n + 1));
            ok = ok && query.exec();
        }
        // The comma operator rolls back first and then yields false.
        ok = ok ? db.commit() : (db.rollback(), false);
    }
    if (!ok)
        MsgBox::Show(QStringLiteral("操作失败"));
    return ok;
}

QList<OtherServer> ReadOtherServers()
{
    QList<OtherServer> servers;
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    if (!db.isOpen())
        return servers;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select name, value from tParamSet where memo='network2' and name like 'OtherServer%'"))) {
        MsgBox::Show(QStringLiteral("读表失败"));
        return servers;
    }
    while (query.next()) {
        bool ok = false;
        // mid(11) skips the "OtherServer" prefix; rows whose suffix is not a number are skipped.
        const int n = FieldToString(query.value(0)).mid(11).toInt(&ok);
        if (ok)
            servers.append({n, FieldToString(query.value(1))});
    }
    // The sort is numeric, whereas the SQL text order would put OtherServer10 before OtherServer2.
    // Being stable, it keeps rows with the same number in query order.
    std::stable_sort(servers.begin(), servers.end(),
                     [](const OtherServer &a, const OtherServer &b) { return a.number < b.number; });
    return servers;
}
