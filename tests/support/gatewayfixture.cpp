/*
 * Sets the gateway client's process-wide values for a test: towards a GatewayPeer, towards no
 * server, or to chosen built-in hosts. It also reads numbers from the peer's transcript and binds
 * a whenReceived action to an object's lifetime.
 */
#include "gatewayfixture.h"

#include "data/appglobals.h"
#include "data/settings.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "localservers.h"
#include "messagebox.h"
#include "programfolder.h"
#include "testdefaults.h"

void UseGatewayPeer(GatewayPeer &peer, const QString &serial, const QString &password, int balance)
{
    // The reset comes first, so the host and port set below replace its defaults.
    ResetGatewayState();
    peer.reset();
    peer.setAccount(serial, password, balance);
    ServerHost = QStringLiteral("127.0.0.1");
    ServerPort = QString::number(peer.port());
    AccountSerial = serial;
    AccountPassword = password;
}

std::unique_ptr<ProgramFolder> FolderOnPeer(GatewayPeer &peer)
{
    auto folder = std::make_unique<ProgramFolder>();
    if (!folder->ok())
        return nullptr;
    UseGatewayPeer(peer);
    UseTestDefaults();
    return folder;
}

void UseUnboundGateway(const QString &serial, const QString &password)
{
    // Both spellings are cleared so that no proxy is taken from the environment.
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    MsgBox::setRecording(true);
    UseTestDefaults();
    AccountSerial = serial;
    AccountPassword = password;
    UseProxy = false;
    Socks5Auth = false;
    ServerHost.clear();
    ServerPort.clear();
    ProxyHost.clear();
}

void UseGatewayHostNames()
{
    SetParam("GatewayHostA", "host-A", "network");
    SetParam("GatewayHostB", "host-B", "network");
    SetParam("GatewayHostC", "host-C", "network");
}

void UseLoopbackGatewayHosts()
{
    for (const char *name : {"GatewayHostA", "GatewayHostB", "GatewayHostC"})
        SetParam(name, "127.0.0.1", "network");
}

QStringList SentSmsNumbers(const GatewayPeer &peer)
{
    QStringList numbers;
    for (const GatewayPeer::Request &r : peer.transcript())
        if (r.word == QLatin1String("SENDSMS"))
            numbers << r.fields.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return numbers;
}

WhenReceived::WhenReceived(GatewayPeer &peer, const QString &word, int count, std::function<void()> action)
    : m_peer(peer), m_key(peer.whenReceived(word, count, std::move(action)))
{
}

WhenReceived::~WhenReceived()
{
    // The key whenReceived returned drops the action if it has not run yet.
    m_peer.dropWhenReceived(m_key);
}
