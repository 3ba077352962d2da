// The IAX2 layer's cost: frames per second through the frame encoder and
// decoder, and the audio path of a 60 s call (GSM encoding of 20 ms of
// samples plus framing, 3000 packets) against the real-time budget of one
// core: the call's 60 s of audio must take under 5% of one core (3 s). A
// frame that does not decode ends the run with status 1, as does a call over
// its budget.
//
//   build/bench/bench_iax [frames, default 1000000]
#include "iax2frame.h"

#include <QElapsedTimer>
#include <QtMath>

#include <gsm.h>

#include <cstdio>
#include <cstdlib>

using namespace iax2;

int main(int argc, char *argv[])
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1000000;

    // Frame codec: a NEW with its elements, encoded and decoded.
    Frame f = Frame::iax(New);
    f.add16(IeVersion, 2).addText(IeCalledNumber, QStringLiteral("013800138000"));
    f.addText(IeUsername, QStringLiteral("demo100")).add32(IeFormat, FormatGsm).add32(IeCapability, FormatGsm);
    f.source = 5;
    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    for (int i = 0; i < frames; ++i) {
        f.timestamp = quint32(i);
        const QByteArray datagram = Encode(f);
        const std::optional<Frame> back = Decode(datagram);
        if (!back || back->timestamp != f.timestamp) {
            std::printf("frame codec: frame %d did not decode\n", i);
            return 1;
        }
        bytes += datagram.size() + back->ies.size();
    }
    const double codecSeconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("frame codec: %d NEW frames encoded and decoded in %.3f s: %.0f frames/s (%lld bytes)\n", frames,
                codecSeconds, frames / codecSeconds, static_cast<long long>(bytes));

    // A 60 s call: 3000 packets of 160 samples, GSM-encoded and framed (a full
    // voice frame first and at each 32 768 ms boundary, minis otherwise), and
    // the peer's packets decoded back.
    gsm encoder = gsm_create();
    gsm decoder = gsm_create();
    gsm_signal samples[GsmFrameSamples];
    const int packets = 60 * 1000 / 20;
    timer.restart();
    quint32 previous = 0;
    qint64 wire = 0;
    for (int p = 0; p < packets; ++p) {
        for (int i = 0; i < GsmFrameSamples; ++i)
            samples[i] = gsm_signal(8000 * qSin((p * GsmFrameSamples + i) * 2 * M_PI * 440 / 8000));
        QByteArray payload(GsmFrameBytes, '\0');
        gsm_encode(encoder, samples, reinterpret_cast<gsm_byte *>(payload.data()));
        Frame v;
        const quint32 ts = quint32(p * 20);
        v.full = p == 0 || NeedsFullVoiceFrame(previous, ts);
        v.type = TypeVoice;
        v.subclass = FormatGsm;
        v.source = 5;
        v.timestamp = ts;
        v.payload = payload;
        previous = ts;
        const QByteArray datagram = Encode(v);
        wire += datagram.size();
        const std::optional<Frame> back = Decode(datagram);
        if (!back || back->payload.size() != GsmFrameBytes) {
            std::printf("call audio: packet %d did not decode\n", p);
            return 1;
        }
        QByteArray received = back->payload;
        gsm_decode(decoder, reinterpret_cast<gsm_byte *>(received.data()), samples);
    }
    const double callSeconds = double(timer.nsecsElapsed()) / 1e9;
    gsm_destroy(encoder);
    gsm_destroy(decoder);
    const double share = callSeconds / 60.0 * 100.0;
    std::printf("60 s call audio path: %d packets (%lld bytes on the wire) in %.3f s = %.2f%% of one core "
                "(budget 5%%): %s\n",
                packets, static_cast<long long>(wire), callSeconds, share, share < 5.0 ? "within" : "OVER");
    return share < 5.0 ? 0 : 1;
}
