// Round trips of GatewayRequest on a kept connection against the gateway
// peer on loopback, beside the same request and reply bytes exchanged over a
// bare socket with the same peer. The two take turns in rounds (in the other
// order every second round), so that a change of the machine's load meets
// both; each round gives its ratio, and the rounds' min / median / max are
// shown.
//
//   build/bench/bench_gateway [round trips of each, default 20000]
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
#include <functional>

namespace {

const QString Command = QStringLiteral("#GETBAL#args#BENCH<EOF>");
constexpr int Rounds = 11;
constexpr double Target = 1.5;

// Seconds that count round trips of exchange took; -1 when one failed.
double timed(int count, const std::function<bool()> &exchange)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        if (!exchange())
            return -1;
    return timer.nsecsElapsed() / 1e9;
}

bool viaGatewayRequest()
{
    QString reply;
    GatewayRequest(Command, false, true, true, false, 0, nullptr, reply);
    return reply.startsWith(QLatin1String("#GETBAL#SUC#"));
}

bool viaBareSocket(QTcpSocket &socket)
{
    return FromGbk(BareExchange(socket, ToGbk(Command))).startsWith(QLatin1String("#GETBAL#SUC#"));
}

// Both connections logged in: the bare socket and the gateway client's kept one.
bool logIn(QTcpSocket &socket, quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000) ||
        !BareExchange(socket, ToGbk(QStringLiteral("#LOGIN#args#BENCH#args#bench<EOF>"))).startsWith("#LOGIN#SUC#"))
        return false;
    QString reply;
    GatewayRequest(QString(), false, true, false, true, 0, nullptr, reply);
    return reply == QLatin1String("OK");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MsgBox::setRecording(true);
    const int count = argc > 1 ? qMax(100, QByteArray(argv[1]).toInt()) : 20000;
    const int perRound = qMax(1, count / Rounds);

    GatewayPeer peer;
    if (!StartBenchGateway(peer, 1000000000)) {
        std::fprintf(stderr, "the gateway peer did not start\n");
        return 1;
    }
    QTcpSocket socket;
    if (!logIn(socket, peer.port())) {
        std::fprintf(stderr, "the connections did not log in\n");
        return 1;
    }
    const auto bare = [&socket] { return viaBareSocket(socket); };
    // Warmed up, then in turns.
    bool ok = timed(perRound, bare) > 0 && timed(perRound, viaGatewayRequest) > 0;
    QList<double> bareRates, clientRates, ratios;
    for (int round = 0; ok && round < Rounds; ++round) {
        double bareSeconds = 0, clientSeconds = 0;
        if (round % 2 == 0) {
            bareSeconds = timed(perRound, bare);
            clientSeconds = timed(perRound, viaGatewayRequest);
        } else {
            clientSeconds = timed(perRound, viaGatewayRequest);
            bareSeconds = timed(perRound, bare);
        }
        ok = bareSeconds > 0 && clientSeconds > 0;
        bareRates << perRound / bareSeconds;
        clientRates << perRound / clientSeconds;
        ratios << clientSeconds / bareSeconds;
    }
    GatewayClose();
    peer.stop();
    if (!ok) {
        std::fprintf(stderr, "an exchange failed\n");
        return 1;
    }
    const auto [bareMin, bareMedian, bareMax] = MinMedianMax(bareRates);
    const auto [clientMin, clientMedian, clientMax] = MinMedianMax(clientRates);
    const auto [ratioMin, ratioMedian, ratioMax] = MinMedianMax(ratios);
    std::printf("%d rounds of %d round trips each, min / median / max:\n", Rounds, perRound);
    std::printf("  bare socket:     %8.0f / %8.0f / %8.0f round trips/s\n", bareMin, bareMedian, bareMax);
    std::printf("  GatewayRequest:  %8.0f / %8.0f / %8.0f round trips/s\n", clientMin, clientMedian, clientMax);
    std::printf("  GatewayRequest / bare socket, time a round trip: %.2f / %.2f / %.2f (target <= %.1f)\n", ratioMin,
                ratioMedian, ratioMax, Target);
    return 0;
}
