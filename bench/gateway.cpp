// Round trips per second of GatewayRequest on a kept connection against the
// gateway peer on loopback, beside the same request and reply bytes exchanged
// over a bare socket with the same peer in the same run.
//
//   build/bench/bench_gateway [round trips, default 20000]
#include "data/appglobals.h"
#include "benchsupport.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gbk.h"
#include "messagebox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <cstdio>

namespace {

const QString Command = QStringLiteral("#GETBAL#args#BENCH<EOF>");

double viaGatewayRequest(int count)
{
    QString reply;
    GatewayRequest(QString(), false, true, false, true, 0, nullptr, reply);
    if (reply != QLatin1String("OK"))
        return -1;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        GatewayRequest(Command, false, true, true, false, 0, nullptr, reply);
        if (!reply.startsWith(QLatin1String("#GETBAL#SUC#")))
            return -1;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    GatewayClose();
    return count / seconds;
}

double viaBareSocket(quint16 port, int count)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return -1;
    const QByteArray login = ToGbk(QStringLiteral("#LOGIN#args#BENCH#args#bench<EOF>"));
    const QByteArray request = ToGbk(Command);
    auto exchange = [&](const QByteArray &bytes) { return BareExchange(socket, bytes); };
    if (!exchange(login).startsWith("#LOGIN#SUC#"))
        return -1;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        if (!FromGbk(exchange(request)).startsWith(QLatin1String("#GETBAL#SUC#")))
            return -1;
    }
    return count / (timer.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MsgBox::setRecording(true);
    const int count = argc > 1 ? qMax(100, QByteArray(argv[1]).toInt()) : 20000;

    GatewayPeer peer;
    if (!StartBenchGateway(peer, 1000000)) {
        std::fprintf(stderr, "the gateway peer did not start\n");
        return 1;
    }

    // Warm both paths up, then measure them alternately.
    viaBareSocket(peer.port(), count / 10);
    viaGatewayRequest(count / 10);
    const double bare = viaBareSocket(peer.port(), count);
    const double client = viaGatewayRequest(count);
    peer.stop();
    if (bare <= 0 || client <= 0) {
        std::fprintf(stderr, "an exchange failed\n");
        return 1;
    }
    std::printf("bare socket:     %10.0f round trips/s\n", bare);
    std::printf("GatewayRequest:  %10.0f round trips/s\n", client);
    std::printf("ratio (bare / GatewayRequest): %.3f (target <= 1.3)\n", bare / client);
    return 0;
}
