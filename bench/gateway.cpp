// Round trips of GatewayRequest on a kept connection against the gateway
// peer on loopback, beside the least a client does for the same request and
// reply: a blocking socket of the system's own, one send and the receives up
// to "<EOF>", on the calling thread. The peer runs as a program of its own
// (build/peers/gatewaypeer), so that its work competes with neither side
// inside this process. The two sides take turns in rounds (in the other
// order every second round), so that a change of the machine's load meets
// both; each round gives its ratio, and the rounds' min / median / max are
// shown. A step that fails ends the run with exit status 1 and no ratio.
//
//   build/bench/bench_gateway [round trips of each, default 20000]
#include "benchsupport.h"
#include "gateway/gateway.h"
#include "gbk.h"
#include "messagebox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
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

// Both connections logged in: the raw socket and the gateway client's kept one.
bool logIn(RawSocket &socket, quint16 port)
{
    QByteArray answer;
    if (!socket.connectTo(port) ||
        !socket.exchange(ToGbk(QStringLiteral("#LOGIN#args#BENCH#args#bench<EOF>")), answer) ||
        !answer.startsWith("#LOGIN#SUC#"))
        return false;
    QString reply;
    GatewayRequest(QString(), false, true, false, true, 0, nullptr, reply);
    return reply == QLatin1String("OK");
}

int fail(QProcess &peer, const char *why)
{
    std::fprintf(stderr, "%s\n", why);
    peer.terminate();
    peer.waitForFinished(5000);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MsgBox::setRecording(true);
    const int count = argc > 1 ? qMax(100, QByteArray(argv[1]).toInt()) : 20000;
    const int perRound = qMax(1, count / Rounds);

    QProcess peer;
    const quint16 port = StartBenchGatewayProgram(peer, 1000000000);
    if (port == 0)
        return fail(peer, "the gateway peer program (build/peers/gatewaypeer) did not start");
    PointAtBenchGateway(port);
    RawSocket socket;
    if (!logIn(socket, port))
        return fail(peer, "the connections did not log in");
    const QByteArray request = ToGbk(Command);
    QByteArray answer;
    const auto bare = [&] { return socket.exchange(request, answer) && answer.startsWith("#GETBAL#SUC#"); };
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
    if (!ok)
        return fail(peer, "an exchange failed");
    peer.terminate();
    peer.waitForFinished(5000);
    const auto [bareMin, bareMedian, bareMax] = MinMedianMax(bareRates);
    const auto [clientMin, clientMedian, clientMax] = MinMedianMax(clientRates);
    const auto [ratioMin, ratioMedian, ratioMax] = MinMedianMax(ratios);
    std::printf("%d rounds of %d round trips each, min / median / max:\n", Rounds, perRound);
    std::printf("  raw socket:      %8.0f / %8.0f / %8.0f round trips/s\n", bareMin, bareMedian, bareMax);
    std::printf("  GatewayRequest:  %8.0f / %8.0f / %8.0f round trips/s\n", clientMin, clientMedian, clientMax);
    std::printf("  GatewayRequest / raw socket, time a round trip: %.2f / %.2f / %.2f (target <= %.1f)\n", ratioMin,
                ratioMedian, ratioMax, Target);
    return 0;
}
