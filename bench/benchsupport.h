#pragma once
// What the gateway benchmarks share: a fresh program folder with its
// database, the gateway peer that the gateway client is pointed at (on a
// thread of this process, or as a program of its own), the bare socket
// exchanges they hold the client against, and the process's memory figures.
#include "data/datamodule.h"
#include "gatewaypeer.h"

#include <QList>
#include <QTemporaryDir>

#include <array>
#include <memory>

class QProcess;
class QTcpSocket;

// A temporary program folder (AppDir) whose database is open as the data
// module, with the daily exchange log off. The data module is unset again
// when the folder goes.
class BenchProgramFolder {
public:
    BenchProgramFolder();
    ~BenchProgramFolder();
    // False when the database could not be made.
    bool ok() const { return m_ok; }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TDataModule1> m_module;
    bool m_ok = false;
};

// The account the benchmarks use.
inline const char *const BenchSerial = "BENCH";
inline const char *const BenchPassword = "bench";

// Starts the peer on a free loopback port with the bench account holding
// balance, and points the gateway client (host, port, serial, password) at it.
bool StartBenchGateway(GatewayPeer &peer, int balance);

// Starts the peer as a program of its own (build/peers/gatewaypeer) on a
// free loopback port with the bench account holding balance; its port, or 0
// when it cannot be started. The caller points the client at it
// (PointAtBenchGateway) and ends it (terminate).
quint16 StartBenchGatewayProgram(QProcess &process, int balance, const QStringList &more = {});
// Points the gateway client (host, port, serial, password) at a peer with
// the bench account.
void PointAtBenchGateway(quint16 port);

// The peer as a program of its own (as above) that the benchmark resets
// between runs and asks for what it received (gatewaypeer --control).
class BenchGatewayProgram {
public:
    BenchGatewayProgram();
    ~BenchGatewayProgram();
    BenchGatewayProgram(const BenchGatewayProgram &) = delete;
    BenchGatewayProgram &operator=(const BenchGatewayProgram &) = delete;
    // Starts it with the bench account holding balance; it writes what it
    // received to recordPath when asked. False when it did not start.
    bool start(int balance, const QString &recordPath);
    quint16 port() const { return m_port; }
    // Everything back as in a new peer, with the bench account.
    bool reset();
    // Its transcript and file uploads so far; false when they did not come.
    bool record(QList<GatewayPeer::Request> *requests, QList<GatewayPeer::FileUpload> *uploads);

private:
    bool command(const QByteArray &line);
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_recordPath;
};

// Writes bytes and reads the answer up to its "<EOF>"; empty when it did not
// come within timeoutMs.
QByteArray BareExchange(QTcpSocket &socket, const QByteArray &bytes, int timeoutMs = 5000);

// The least a client does for an exchange: a blocking socket of the system's
// own, one send and the receives up to "<EOF>".
class RawSocket {
public:
    RawSocket() = default;
    ~RawSocket();
    RawSocket(const RawSocket &) = delete;
    RawSocket &operator=(const RawSocket &) = delete;
    // Connects to 127.0.0.1:port (a connection of its own before is closed);
    // every later send and receive gives up after timeoutMs.
    bool connectTo(quint16 port, int timeoutMs = 5000);
    // Writes bytes and reads the answer up to its "<EOF>" into answer
    // (cleared first); false when it did not come whole.
    bool exchange(const QByteArray &bytes, QByteArray &answer);

private:
    int m_fd = -1;
};

// The least, the median and the greatest of values (not empty).
std::array<double, 3> MinMedianMax(QList<double> values);

// Kilobytes of a line of /proc/self/status ("VmHWM", "VmRSS"); -1 when unknown.
long StatusKb(const char *key);
// Starts the peak (VmHWM) again from the present size; false when the
// system does not allow it.
bool ResetPeakMemory();
