#include "gatewayfixture.h"

#include "data/appglobals.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "localservers.h"

void UseGatewayPeer(GatewayPeer &peer, const QString &serial, const QString &password, int balance)
{
    ResetGatewayState();
    peer.reset();
    peer.setAccount(serial, password, balance);
    ServerHost = QStringLiteral("127.0.0.1");
    ServerPort = QString::number(peer.port());
    AccountSerial = serial;
    AccountPassword = password;
}
