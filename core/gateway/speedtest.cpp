/*
 * Times every gateway server and picks the fastest. BuildSpeedTestRows lists four built-in rows
 * and then the stored listed servers, and SpeedTest probes them one by one with ProbeSpeedTestRow.
 * The probe uses the global ServerHost and ServerPort, so ProbeRows points them at each row in
 * turn. Begin saves those globals and the time-outs and End restores them, so Begin, ProbeRows and
 * End must run in this order, as Run does. The clock and probe members can be replaced before a
 * run.
 */
#include "gateway/speedtest.h"

#include "data/appglobals.h"
#include "gateway/gateway.h"
#include "gateway/httpgateway.h"
#include "messagebox.h"
#include "gateway/networksettings.h"
#include "data/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>

namespace {
// Each row's elapsedMs covers all three probes together, not one.
constexpr int ProbesPerRow = 3;
const QString HttpPort = QStringLiteral("HTTP");

SpeedTestRow builtInRow(const QString &name, const QString &host, const QString &port)
{
    SpeedTestRow row;
    row.name = name;
    row.host = host;
    row.port = port;
    // The four built-in rows always probe with the login.
    row.withLogin = true;
    return row;
}
} // namespace

QList<SpeedTestRow> BuildSpeedTestRows(const QStringList &trustedHosts)
{
    const QString brand = BrandText();
    const QString server = QStringLiteral("服务器");
    QList<SpeedTestRow> rows;
    rows << builtInRow(brand + server + QStringLiteral("1"), GatewayHostC(), QStringLiteral("11000"))
         << builtInRow(brand + server + QStringLiteral("2"), GatewayHostB(), QStringLiteral("80"))
         << builtInRow(brand + QStringLiteral("服务器3(HTTP)"), QString(), HttpPort)
         << builtInRow(brand + server + QStringLiteral("4"), GatewayHostA(), QStringLiteral("11000"));
    for (const OtherServer &other : ReadOtherServers()) {
        SpeedTestRow row;
        // A listed server whose text yields no host and port is left out, and the rows after it
        // move up.
        if (!SplitServerText(other.value, nullptr, &row.host, &row.port))
            continue;
        row.name = OtherServerName(other.value);
        // An exact, case-sensitive match against trustedHosts; any other host gets the probe
        // without login.
        row.withLogin = trustedHosts.contains(row.host);
        rows << row;
    }
    return rows;
}

int FastestSpeedRow(const QList<SpeedTestRow> &rows)
{
    // A server that never answered is not fast, only quick to fail: the
    // fastest row is taken among rows with an answer, when there is one.
    int fastest = -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (fastest < 0) {
            fastest = i;
            continue;
        }
        const SpeedTestRow &row = rows.at(i);
        const SpeedTestRow &best = rows.at(fastest);
        const bool answered = row.successes > 0;
        const bool bestAnswered = best.successes > 0;
        // With row 0 unanswered at 500 ms and row 1 answered three times at 2000 ms, row 1 wins.
        // The strict "<" keeps the earlier row on equal times.
        if ((answered && !bestAnswered) || (answered == bestAnswered && row.elapsedMs < best.elapsedMs))
            fastest = i;
    }
    return fastest;
}

QString SpeedTimeText(qint64 ms)
{
    // 3000 ms gives "3.0" and 12449 ms gives "12.4".
    return QString::number(double(ms) / 1000.0, 'f', 1);
}

bool ProbeSpeedTestRow(const SpeedTestRow &row)
{
    if (row.isHttp()) {
        int balance = 0;
        // Only whether the query worked counts; the balance is dropped.
        return HttpGateway::GetBalance(AccountSerial, AccountPassword, &balance);
    }
    const QString word = row.withLogin ? QStringLiteral("GETBAL") : QStringLiteral("GETSERVER");
    const QString command = BuildGatewayCommand(word, {AccountSerial});
    // No command means the probe failed, without any request.
    if (command.isEmpty())
        return false;
    QString reply;
    // The two kinds of probe differ only in the second argument, which is set for rows probed
    // without login.
    GatewayRequest(command, !row.withLogin, true, false, false, 0, nullptr, reply);
    return reply.startsWith(QLatin1Char('#') + word + QLatin1String("#SUC#"));
}

SpeedTest::SpeedTest()
{
    // The timer is shared, so every copy of clock reads the one timer started here.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    clock = [timer] { return timer->elapsed(); };
    probe = ProbeSpeedTestRow;
    trustedHosts = {GatewayHostA(), GatewayHostB(), GatewayHostC()};
}

void SpeedTest::Run()
{
    Begin();
    ProbeRows();
    End();
}

void SpeedTest::Begin()
{
    // The saved values are written back by End only while m_begun is set.
    m_host = ServerHost;
    m_port = ServerPort;
    m_replyTimeout = ReplyTimeout;
    m_loginTimeout = LoginTimeout;
    m_begun = true;
    // The time-outs are shortened before the refresh, so the GETSERVER below waits at most
    // probeTimeoutSeconds too.
    ReplyTimeout = probeTimeoutSeconds;
    LoginTimeout = probeTimeoutSeconds;

    const QString command = BuildGatewayCommand(QStringLiteral("GETSERVER"), {AccountSerial});
    if (!command.isEmpty()) {
        QString reply;
        GatewayRequest(command, true, true, false, false, 0, nullptr, reply);
        StoreServerList(reply); // a failed refresh keeps the stored list
    }

    BindTransport(true);
    // The HTTP row needs the HTTP-mode library even while a socket mode is in use.
    if (!HttpMode)
        InitHttpLibrary();
}

void SpeedTest::ProbeRows()
{
    rows = BuildSpeedTestRows(trustedHosts);
    fastest = -1;
    for (int i = 0; i < rows.size(); ++i) {
        SpeedTestRow &row = rows[i];
        if (row.isHttp()) {
            // The HTTP mode reaches the gateway on server 1's socket values.
            ServerHost = GatewayHostC();
            // The HTTP row does not keep these values; End puts back the saved endpoint.
            ServerPort = QStringLiteral("11000");
        } else {
            ServerHost = row.host;
            ServerPort = row.port;
        }
        const qint64 start = clock();
        // successes is reset here, so running the rows again does not add to earlier counts.
        row.successes = 0;
        for (int k = 0; k < ProbesPerRow; ++k)
            if (probe(row))
                ++row.successes;
        row.elapsedMs = clock() - start;
        // rowDone is optional and runs once a row is finished, with its index in rows.
        if (rowDone)
            rowDone(i, row);
    }
    // A server that never answered is only quick to fail.
    fastest = FastestSpeedRow(rows);
}

void SpeedTest::End()
{
    // Called without Begin, End restores nothing but still releases the library and binds the
    // transport.
    if (m_begun) {
        ServerPort = m_port;
        ServerHost = m_host;
        ReplyTimeout = m_replyTimeout;
        LoginTimeout = m_loginTimeout;
        m_begun = false;
    }
    if (!HttpMode)
        HttpGateway::UnInit();
    BindTransport(true);
}
