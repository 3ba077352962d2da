#pragma once
// The gateway peer as the gateway client's server in a test.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class GatewayPeer;
class ProgramFolder;

// Points the gateway client at the peer for a test: the client's values put
// back (ResetGatewayState, so time-outs are 20 s unless the test sets them),
// the peer's state reset with the account serial/password holding balance,
// and the client's host, port and account set to the peer's.
void UseGatewayPeer(GatewayPeer &peer, const QString &serial = QStringLiteral("DEMO"),
                    const QString &password = QStringLiteral("demo"), int balance = 10000);

// A program folder of its own for one test function, the gateway client
// pointed at the peer (UseGatewayPeer) and the process-wide values at their
// test defaults (UseTestDefaults); null when the folder could not be made.
std::unique_ptr<ProgramFolder> FolderOnPeer(GatewayPeer &peer);

// The gateway client with no server chosen, as the tests of the network
// settings and the speed test start it: the test defaults, the account
// given, no proxy (nor one from the environment), the host, port and proxy
// host empty, and message boxes recorded.
void UseUnboundGateway(const QString &serial, const QString &password);

// The built-in gateway hosts A, B and C as texts that are no address
// (nothing can ever connect to them), or all three on 127.0.0.1.
void UseGatewayHostNames();
void UseLoopbackGatewayHosts();

// The numbers of every SENDSMS the peer received, in the order they came.
QStringList SentSmsNumbers(const GatewayPeer &peer);

// Runs action once the peer has received `count` requests of `word`, before
// it answers the count-th (GatewayPeer::whenReceived): faults that must hit a
// later request of a running send, such as a disk that fills meanwhile, hit
// the next one on a loaded machine too. Dropped with the object if it has not
// run.
class WhenReceived {
public:
    WhenReceived(GatewayPeer &peer, const QString &word, int count, std::function<void()> action);
    ~WhenReceived();
    WhenReceived(const WhenReceived &) = delete;
    WhenReceived &operator=(const WhenReceived &) = delete;

private:
    GatewayPeer &m_peer;
    int m_key;
};
