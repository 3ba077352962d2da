#pragma once
// The gateway peer as the gateway client's server in a test.
#include <QString>

class GatewayPeer;

// Points the gateway client at the peer for a test: the client's values put
// back (ResetGatewayState, so time-outs are 20 s unless the test sets them),
// the peer's state reset with the account serial/password holding balance,
// and the client's host, port and account set to the peer's.
void UseGatewayPeer(GatewayPeer &peer, const QString &serial = QStringLiteral("DEMO"),
                    const QString &password = QStringLiteral("demo"), int balance = 10000);
