#pragma once
// The server speed test: every gateway server answers three balance queries
// and the fastest is marked; the user may take one of them until the settings
// are next loaded.
//
// The account's password goes only to the provider's own hosts: the four
// built-in rows (hosts A, B, C and the HTTP mode) and the listed servers whose
// address is one of hosts A, B and C are probed with the login and GETBAL. The
// other servers of the gateway's list, which came in an unauthenticated reply,
// are probed without login: a GETSERVER query (the serial only) whose
// "#GETSERVER#SUC#" answer counts as a successful reply.
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>


struct SpeedTestRow {
    QString name;
    QString host;          // empty for the HTTP row
    QString port;          // "HTTP" for the HTTP row
    bool withLogin = true; // probed with the account login
    qint64 elapsedMs = 0;  // of the three probes
    int successes = 0;     // of three
    bool isHttp() const { return port == QLatin1String("HTTP"); }
};

// The rows in test order: server 1 (host C, "11000"), server 2 (host B, "80"),
// server 3 (HTTP), server 4 (host A, "11000"), then every stored listed server
// with an address and a port, in the order of their numbers. Listed servers
// are probed with login only when their address is in trustedHosts.
QList<SpeedTestRow> BuildSpeedTestRows(const QStringList &trustedHosts);
// The row with the smallest time among rows that answered at least once (all
// rows when none did); an earlier row wins a tie; -1 without rows.
int FastestSpeedRow(const QList<SpeedTestRow> &rows);
// The "时间(秒)" text: seconds with one decimal ("3.0", "12.4").
QString SpeedTimeText(qint64 ms);

// One run of the test, without any window.
class SpeedTest {
public:
    using Clock = std::function<qint64()>;                   // milliseconds, monotonic
    using Probe = std::function<bool(const SpeedTestRow &)>; // one balance query
    using RowDone = std::function<void(int index, const SpeedTestRow &row)>;

    SpeedTest();

    Clock clock;          // default: a monotonic clock
    Probe probe;          // default: ProbeSpeedTestRow
    RowDone rowDone;      // after each row (the window shows it and repaints)
    QStringList trustedHosts; // default: hosts A, B and C
    int probeTimeoutSeconds = 1; // the login's and the reply's time-out during the run

    QList<SpeedTestRow> rows;
    int fastest = -1;

    // Begin, ProbeRows and End in turn.
    void Run();
    // Keeps the endpoint and the time-outs, sets both to probeTimeoutSeconds,
    // refreshes the server list (GETSERVER without login, silent), binds the
    // transport with the notice and readies the HTTP-mode library.
    void Begin();
    // Builds the rows and probes each three times, pointing the endpoint at
    // the row first (the HTTP row at host C, "11000").
    void ProbeRows();
    // Restores the endpoint and the time-outs, releases the HTTP-mode library
    // unless the HTTP mode is in use, and binds the transport again.
    void End();

private:
    QString m_host, m_port;
    int m_replyTimeout = 0, m_loginTimeout = 0;
    bool m_begun = false;
};

// The probe the test makes by default: GetBalance of the HTTP-mode library for
// the HTTP row; "#GETBAL#args#serial<EOF>" with login and silent (a reply
// starting "#GETBAL#SUC#" succeeds) for rows with login; "#GETSERVER#args#
// serial<EOF>" without login and silent (a reply starting
// "#GETSERVER#SUC#" succeeds) for the others. Uses ServerHost and ServerPort.
bool ProbeSpeedTestRow(const SpeedTestRow &row);
