// The media cost of the messenger's calls against one core's real-time
// budget: 60 s of speech (11025 Hz, GSM 6.10 in 65-byte blocks, two blocks
// a voice packet) and 300 pictures of 320 x 240 (compressed, cut into
// 460-byte pieces and framed), each encoded plus framed; the receiving side
// (reassembly and decoding) beside it. Target: every sending path within 10%
// of the real time it covers (60 s of speech; 300 pictures at 15 a second =
// 20 s). Times are the thread's CPU time, so a loaded machine does not
// inflate them; wall times are shown beside. The run ends with status 1 when
// a step loses what it carries (packets or pictures not back), 2 when a
// sending path is over its budget.
//
//   build/bench/bench_avcall [pictures, default 300] [width height, default 320 240]
#include "avdevices.h"
#include "messenger/engine/callrecords.h"
#include "gsmcodec.h"
#include "videocodec.h"

#include <QElapsedTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {
// Two 65-byte blocks a voice packet.
constexpr int PacketBytes = 2 * GsmWav49Codec::BlockBytes;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Measure {
    double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    Measure() { wall.start(); }
    double cpu() const { return cpuSeconds() - cpu0; }
    double wallSeconds() const { return double(wall.nsecsElapsed()) / 1e9; }
};

bool report(const char *what, const Measure &m, double realSeconds)
{
    const double share = m.cpu() / realSeconds * 100;
    const bool ok = share <= 10.0;
    std::printf("%-44s %7.3f s CPU (%7.3f s wall) for %5.1f s of real time: %5.2f%% of one core %s\n", what, m.cpu(),
                m.wallSeconds(), realSeconds, share, ok ? "(within 10%)" : "(OVER 10%)");
    return ok;
}
} // namespace

int main(int argc, char *argv[])
{
    const int pictures = argc > 1 ? std::atoi(argv[1]) : 300;
    const int width = argc > 3 ? std::atoi(argv[2]) : 320;
    const int height = argc > 3 ? std::atoi(argv[3]) : 240;
    bool ok = true;

    // Speech: 60 s of a tone, handed over in 20 ms pieces as a device does.
    const int rate = GsmWav49Codec::SampleRate;
    const int seconds = 60;
    QByteArray pcm(qsizetype(rate) * seconds * 2, '\0');
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < rate * seconds; ++i)
        s[i] = qint16(std::lround(9000 * std::sin(2 * M_PI * 440.0 * i / rate)));
    const int piece = rate / 50 * 2;
    std::vector<QByteArray> packets;
    {
        Measure m;
        GsmWav49Codec codec;
        QByteArray out;
        for (qsizetype at = 0; at < pcm.size(); at += piece) {
            out += codec.encode(pcm.mid(at, piece));
            while (out.size() >= PacketBytes) {
                packets.push_back(AudioPacketRecord{1002, 1001, out.left(PacketBytes)}.encode());
                out.remove(0, PacketBytes);
            }
        }
        ok = report("speech: GSM encode + voice packets", m, seconds) && ok;
    }
    {
        Measure m;
        GsmWav49Codec codec;
        qint64 samples = 0;
        for (const QByteArray &p : packets)
            samples += codec.decode(AudioPacketRecord::decode(p).data).size() / 2;
        const qint64 sent = qint64(packets.size()) * 2 * GsmWav49Codec::SamplesPerBlock;
        if (samples != sent) {
            std::printf("speech: %lld of %lld samples back\n", static_cast<long long>(samples),
                        static_cast<long long>(sent));
            return 1;
        }
        report("speech: voice packets + GSM decode", m, seconds);
        std::printf("  %zu packets of 276 bytes, %lld samples back\n", packets.size(), static_cast<long long>(samples));
    }

    // Pictures: made beforehand, so only the encoding and framing are timed.
    std::vector<VideoFrame> frames;
    frames.reserve(size_t(pictures));
    for (int n = 0; n < pictures; ++n)
        frames.push_back(GeneratedVideoInput::Picture(width, height, n));
    const double realSeconds = pictures / 15.0;
    std::vector<QByteArray> records;
    qint64 bytes = 0;
    int keys = 0, sent = 0;
    VideoEncoder encoder;
    if (!encoder.open(width, height, 15)) {
        std::printf("the pictures' codec does not open for %d x %d\n", width, height);
        return 1;
    }
    {
        Measure m;
        for (int n = 0; n < pictures; ++n) {
            bool key = false;
            const QByteArray data = encoder.encode(frames[size_t(n)], &key);
            if (data.isEmpty())
                continue;
            ++sent;
            keys += key;
            bytes += data.size();
            for (const VideoPieceRecord &p : CutFrame(data, key, n, 1002, 1001))
                records.push_back(p.encode());
        }
        char what[64];
        std::snprintf(what, sizeof what, "pictures %dx%d: encode + pieces", width, height);
        ok = report(what, m, realSeconds) && ok;
    }
    std::printf("  %d of %d pictures sent (%d key frames, %d dropped as too big), %.0f bytes a picture, %zu pieces, "
                "last quantiser %d\n",
                sent, pictures, keys, encoder.dropped(), sent ? double(bytes) / sent : 0.0, records.size(),
                encoder.quantiser());
    {
        Measure m;
        VideoDecoder decoder;
        decoder.open(width, height);
        FrameAssembler assembler;
        int shown = 0;
        VideoFrame out;
        for (const QByteArray &r : records) {
            if (assembler.add(VideoPieceRecord::decode(r)) && decoder.decode(assembler.frame(), &out))
                ++shown;
        }
        if (shown != sent) {
            std::printf("pictures: %d of %d shown\n", shown, sent);
            return 1;
        }
        char what[64];
        std::snprintf(what, sizeof what, "pictures %dx%d: reassembly + decode", width, height);
        report(what, m, realSeconds);
        std::printf("  %d pictures shown\n", shown);
    }
    return ok ? 0 : 2;
}
