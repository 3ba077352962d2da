// A 5 MB attachment uploaded to the gateway peer on loopback by the
// multimedia send (announce, 900-byte blocks on one kept connection, one
// batch, the closing "-1"), beside a bare socket that sends the same blocks
// with the same headers and waits for the same acknowledgements; and the
// peak memory of the program's path. The peer runs as a program of its own
// (build/peers/gatewaypeer), so that what it keeps of the upload counts in
// its own memory, not in the figure; without that program it runs inside
// this one, and the figure says so.
//
//   build/bench/bench_upload [megabytes, default 5]
#include "data/appglobals.h"
#include "benchsupport.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gbk.h"
#include "messagebox.h"
#include "send/multimediasend.h"
#include "widgets/progresswindows.h"
#include "send/recordwriter.h"
#include "sending/staging.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>

#include <cstdio>

namespace {

// The same exchanges over a bare socket: seconds, -1 on failure.
double bareUpload(quint16 port, const QByteArray &data)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return -1;
    QElapsedTimer timer;
    timer.start();
    if (!BareExchange(socket, "#LOGIN#args#BENCH#args#bench<EOF>").startsWith("#LOGIN#SUC#"))
        return -1;
    const QByteArray announce = BareExchange(socket, "#SENDMAIL1#args#BENCH#args##args##args##args#r@x.cn#args#0#args#0#args#"
                                                 "s#args#a.bin#args#" + QByteArray::number(data.size()) + "#args#<EOF>");
    const QByteArray id = announce.mid(15, announce.size() - 15 - 5);
    const int blocks = MediaBlockCount(data.size());
    for (int n = 1; n <= blocks; ++n) {
        const QByteArray block = data.mid(qsizetype(n - 1) * MediaBlockBytes, MediaBlockBytes) + "<EOF>";
        const QByteArray request = "#SENDMAIL3#args#BENCH#args#" + id + "#args#" + QByteArray::number(blocks) +
                                   "#args#" + QByteArray::number(n) + "#args#" + QByteArray::number(block.size()) +
                                   "#args#" + block;
        if (BareExchange(socket, request) != "#SENDMAIL3#SUC#<EOF>")
            return -1;
    }
    if (BareExchange(socket, "#SENDMAIL4#args#BENCH#args#" + id + "#args#a@x.cn<EOF>") != "#SENDMAIL4#SUC#<EOF>" ||
        BareExchange(socket, "#SENDMAIL4#args#BENCH#args#" + id + "#args#-1<EOF>") != "#SENDMAIL4#SUC#<EOF>")
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

double engineUpload(const QByteArray &data)
{
    TMediaSendJob job;
    job.Kind = TMediaKind::Mail;
    job.AnnounceFields = {QString(), QString(), QString(), QStringLiteral("r@x.cn"), QStringLiteral("0"),
                          QStringLiteral("0"), QStringLiteral("s"), QStringLiteral("a.bin"),
                          QString::number(data.size()), QString()};
    job.Uploads = {TMediaUpload{QStringLiteral("SENDMAIL3"), QString(), data}};
    job.ContentText = QStringLiteral("s");
    RecordSender.Kind = TSenderKind::Mail;
    QElapsedTimer timer;
    timer.start();
    const TMediaResult result = SendMultimedia(job);
    const double seconds = timer.nsecsElapsed() / 1e9;
    return result.Outcome == TMediaOutcome::Submitted && result.Sent == 1 ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallProgressWindows();
    MsgBox::setRecording(true);
    const int megabytes = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 5;

    BenchProgramFolder folder;
    if (!folder.ok())
        return 1;
    QProcess peerProgram;
    GatewayPeer inProcessPeer;
    quint16 port = StartBenchGatewayProgram(peerProgram, 100000000);
    const bool peerOutside = port != 0;
    if (peerOutside) {
        PointAtBenchGateway(port);
    } else {
        if (!StartBenchGateway(inProcessPeer, 100000000))
            return 1;
        port = inProcessPeer.port();
    }
    StageNumber(QStringLiteral("a@x.cn"));

    QByteArray data(megabytes * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 31 + 7);

    // Warm both paths up, then measure; the peak memory is that of the
    // multimedia send alone.
    bareUpload(port, data.left(200000));
    engineUpload(data.left(200000));
    const long before = StatusKb("VmRSS");
    const bool peakReset = ResetPeakMemory();
    const double engine = engineUpload(data);
    const long peak = StatusKb("VmHWM");
    const double bare = bareUpload(port, data);
    if (peerOutside) {
        peerProgram.terminate();
        peerProgram.waitForFinished(5000);
    } else {
        inProcessPeer.stop();
    }
    if (bare <= 0 || engine <= 0) {
        std::fprintf(stderr, "an upload failed\n");
        return 1;
    }
    std::printf("%d MB in %d blocks\n", megabytes, MediaBlockCount(data.size()));
    std::printf("bare socket:      %8.3f s\n", bare);
    std::printf("multimedia send:  %8.3f s\n", engine);
    std::printf("ratio (send / bare): %.3f (target <= 1.5)\n", engine / bare);
    if (peakReset && before >= 0 && peak >= 0)
        std::printf("peak memory during the send: %.1f MB; the program before it: %.1f MB, the attachment "
                    "(%d MB) included%s\n",
                    peak / 1024.0, before / 1024.0, megabytes,
                    peerOutside ? "" : "; the peer runs in this program and counts in both");
    else
        std::printf("peak memory of the send: not measurable here\n");
    return 0;
}
