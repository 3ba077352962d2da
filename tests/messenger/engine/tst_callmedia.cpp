// The media of calls without a network: GSM 6.10 speech in 65-byte blocks of
// 320 samples, voice packets, the pictures' codec through pieces and their
// reassembly, the call records' layouts, and the sample conversion between a
// device's format and the calls' 11025 Hz mono.
#include "avdevices.h"
#include "messenger/engine/callrecords.h"
#include "gsmcodec.h"
#include "videocodec.h"

#include <QTest>

#include <cmath>

namespace {

// Builds native-endian 16-bit mono PCM of a sine at hz, two bytes per sample; at the default 11025
// Hz a 1 kHz tone takes about 11 samples per cycle, and the 10000 amplitude stays clear of the
// 32767 limit.
QByteArray tone(double hz, int samples, int rate = GsmWav49Codec::SampleRate, double amplitude = 10000)
{
    QByteArray pcm(samples * 2, '\0');
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < samples; ++i)
        s[i] = qint16(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    return pcm;
}

// Power of the samples at hz (Goertzel) against their whole power: near 1 for a clean tone.
double toneShare(const QByteArray &pcm, double hz, int rate = GsmWav49Codec::SampleRate)
{
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const int n = int(pcm.size() / 2);
    const double w = 2 * M_PI * hz / rate;
    double s1 = 0, s2 = 0, total = 0;
    for (int i = 0; i < n; ++i) {
        // Goertzel recurrence: each sample feeds a second-order filter tuned to w, so after the
        // loop s1 and s2 hold the state needed for the single DFT bin at hz.
        const double s0 = s[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += double(s[i]) * s[i];
    }
    // Squared magnitude of that bin, taken from the last two filter states without complex
    // arithmetic.
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    // For a pure sine of amplitude A over n samples, power is about (A·n/2)² and total about
    // n·A²/2, so 2·power/(n·total) comes to 1; empty or silent input returns 0 instead of dividing
    // by zero.
    return total > 0 ? 2 * power / (n * total) : 0;
}

// Root mean square of 16-bit samples, 0 for an empty array; a sine of amplitude A gives about
// A/√2.
double rms(const QByteArray &pcm)
{
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const int n = int(pcm.size() / 2);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += double(s[i]) * s[i];
    return n ? std::sqrt(sum / n) : 0;
}

// Compares byte by byte over a's length, so both pictures must hold the same number of BGR bytes.
double psnr(const VideoFrame &a, const VideoFrame &b)
{
    double sum = 0;
    for (qsizetype i = 0; i < a.bgr.size(); ++i) {
        const double d = double(uchar(a.bgr.at(i))) - double(uchar(b.bgr.at(i)));
        sum += d * d;
    }
    const double mse = sum / double(a.bgr.size());
    // Bytes are read as unsigned 0..255; identical pictures give 99 rather than infinity, and a
    // mean squared error of 255 gives 10·log10(255) ≈ 24.07 dB, just above the threshold used
    // below.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies rows that QFETCH
// reads in the slot of the same name.
class TestCallMedia : public QObject {
    Q_OBJECT
private slots:
    void gsmRoundTrip()
    {
        GsmWav49Codec enc, dec;
        // One second of a 1 kHz tone, handed over in uneven pieces as a device does.
        const QByteArray pcm = tone(1000, GsmWav49Codec::SampleRate);
        QByteArray data;
        // 322 bytes are 161 samples, so every 320-sample block straddles pieces and the encoder
        // must keep the remainder between calls.
        for (qsizetype at = 0; at < pcm.size(); at += 322)
            data += enc.encode(pcm.mid(at, 322));
        // 11025 / 320 = 34 whole blocks of 65 bytes; the rest waits for more.
        QCOMPARE(data.size(), 34 * 65);
        // 11025 / 320 × 65 = 2239.45, which rounds to the codec's byte rate of 2239.
        QCOMPARE(qRound(11025.0 / 320 * 65), GsmWav49Codec::BytesPerSecond);
        const QByteArray back = dec.decode(data);
        // Each 65-byte block decodes to 320 samples, 640 bytes, so 34 blocks give 21760 bytes.
        QCOMPARE(back.size(), 34 * 320 * 2);
        // The codec's own delay and the first frames' start-up aside, the tone comes back.
        const QByteArray steady = back.mid(320 * 2 * 4);
        QVERIFY2(toneShare(steady, 1000) > 0.8, qPrintable(QString::number(toneShare(steady, 1000))));
        const double ratio = rms(steady) / rms(pcm);
        QVERIFY2(ratio > 0.5 && ratio < 1.5, qPrintable(QString::number(ratio)));

        // Silence stays silence; a broken tail is dropped; a block of noise decodes without harm.
        GsmWav49Codec quiet;
        // A fresh codec keeps the state of enc and dec out of this check; 195 bytes of three
        // blocks plus 10 stray bytes, fewer than 65, decode to exactly three blocks.
        const QByteArray silent = quiet.decode(quiet.encode(QByteArray(320 * 2 * 3, '\0')) + QByteArray(10, 'x'));
        QCOMPARE(silent.size(), 3 * 320 * 2);
        QVERIFY(rms(silent) < 50);
        QByteArray noise(65, '\0');
        for (int i = 0; i < 65; ++i)
            noise[i] = char(i * 37 + 11);
        // Any 65 bytes decode to one block of 640 bytes.
        QCOMPARE(quiet.decode(noise).size(), 640);
    }

    void voicePackets_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("kept");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one block") << 65 << 65;
        QTest::newRow("two blocks") << 130 << 130;
        QTest::newRow("four blocks") << 260 << 260;
        // One byte past the 260-byte room drops the whole payload rather than clipping it.
        QTest::newRow("beyond the room") << 261 << 0;
        QTest::newRow("negative") << -65 << 0;
        // 100 bytes are one block and 35 more; only the whole block is kept.
        QTest::newRow("half a block cut") << 100 << 65;
    }
    void voicePackets()
    {
        QFETCH(int, count);
        QFETCH(int, kept);
        // The second value reads back as the sender, as checked below.
        AudioPacketRecord p{1002, 1001, QByteArray(260, 'v')};
        QByteArray bytes = p.encode();
        QCOMPARE(bytes.size(), AudioPacketRecord::Size);
        // Overwrites the int at byte 268, which decode takes as the payload's byte count.
        Wire::SetInt32(bytes, 268, count);
        const AudioPacketRecord back = AudioPacketRecord::decode(bytes);
        QCOMPARE(back.data.size(), kept);
        QCOMPARE(back.sender, 1001);
    }

    void pieces_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("pieces");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("1") << 1 << 1;
        // Each piece carries at most 460 bytes, so 461 needs two and 8179 needs 18 (17 × 460 =
        // 7820).
        QTest::newRow("460") << 460 << 1;
        QTest::newRow("461") << 461 << 2;
        QTest::newRow("8179") << 8179 << 18;
        // 8179 is the largest size cut; 8180 yields no pieces at all.
        QTest::newRow("8180 never sent") << 8180 << 0;
    }
    void pieces()
    {
        QFETCH(int, size);
        QFETCH(int, pieces);
        QByteArray frame(size, '\0');
        // A position-dependent pattern, so pieces joined in the wrong order would not compare
        // equal.
        for (int i = 0; i < size; ++i)
            frame[i] = char(i * 7);
        const QList<VideoPieceRecord> cut = CutFrame(frame, true, 4, 1002, 1001);
        QCOMPARE(cut.size(), pieces);
        FrameAssembler a;
        bool done = false;
        for (const VideoPieceRecord &p : cut) {
            const QByteArray bytes = p.encode();
            QCOMPARE(bytes.size(), VideoPieceRecord::Size);
            // Keeps only the result of the last add, which should be the one that completes the
            // frame.
            done = a.add(VideoPieceRecord::decode(bytes));
        }
        // An empty frame gives no pieces, so done stays false.
        QCOMPARE(done, pieces > 0);
        if (done) {
            QCOMPARE(a.frame(), frame);
            QVERIFY(a.key());
            QCOMPARE(a.number(), 4);
        }
        if (size == 461) {
            QCOMPARE(cut.at(0).data.size(), 460);
            QCOMPARE(cut.at(1).data.size(), 1);
        }
    }

    // A piece out of place drops its frame; the next frame that starts with piece 1 is whole again.
    void reassemblyFaults()
    {
        // 1200 bytes cut as 460 + 460 + 280, three pieces.
        const QByteArray frame(1200, 'f');
        const QList<VideoPieceRecord> cut = CutFrame(frame, false, 1, 2, 3);
        QCOMPARE(cut.size(), 3);
        auto feed = [](FrameAssembler &a, const QList<VideoPieceRecord> &list) {
            bool done = false;
            for (const VideoPieceRecord &p : list)
                done = a.add(p);
            return done;
        };
        // One assembler serves every case, so each rejected frame must leave it ready for the next
        // frame that starts with piece 1.
        FrameAssembler a;
        QVERIFY(!feed(a, {cut[0], cut[2], cut[1]}));           // out of order
        QVERIFY(!feed(a, {cut[0], cut[2]}));                   // missing
        QVERIFY(!feed(a, {cut[0], cut[1], cut[1], cut[2]}));   // repeated
        VideoPieceRecord other = cut[1];
        other.frameNumber = 9;
        QVERIFY(!feed(a, {cut[0], other, cut[2]}));            // of another frame
        // A length beyond the piece room from the other side: never past the buffer.
        QByteArray big = cut[1].encode();
        // Byte 16 of a piece is its data length; 5000 exceeds the room of a piece.
        Wire::SetInt32(big, 16, 5000);
        QVERIFY(!feed(a, {cut[0], VideoPieceRecord::decode(big), cut[2]}));
        QByteArray far = cut[1].encode();
        Wire::SetInt32(far, 12, 30);
        QVERIFY(!feed(a, {cut[0], VideoPieceRecord::decode(far), cut[2]}));
        // A size announced beyond the room.
        QByteArray huge = cut[0].encode();
        // Byte 488 of the first piece announces the frame's whole size.
        Wire::SetInt32(huge, 488, 100000);
        QVERIFY(!feed(a, {VideoPieceRecord::decode(huge), cut[1], cut[2]}));
        // After all the faults above, the clean pieces still rebuild the frame.
        QVERIFY(feed(a, cut));
        QCOMPARE(a.frame(), frame);
    }

    // 20 pictures at 160 x 120 through the encoder, the pieces and the decoder.
    void videoRoundTrip()
    {
        QVERIFY(VideoCodec::Available());
        VideoEncoder enc;
        QVERIFY(enc.open(160, 120, 15));
        VideoDecoder dec;
        QVERIFY(dec.open(160, 120));
        FrameAssembler a;
        int keys = 0;
        for (int n = 0; n < 20; ++n) {
            const VideoFrame in = GeneratedVideoInput::Picture(160, 120, n);
            bool key = false;
            const QByteArray data = enc.encode(in, &key);
            QVERIFY(!data.isEmpty());
            QVERIFY(data.size() < VideoPieceRecord::MaxFrameBytes);
            // With 15 as the last open argument, key frames come at n = 0 and n = 15, two in 20
            // pictures.
            QCOMPARE(key, n % 15 == 0);
            keys += key;
            bool done = false;
            // Each piece goes through its wire bytes, so the assembler sees what a receiver would.
            for (const VideoPieceRecord &p : CutFrame(data, key, n, 2, 1))
                done = a.add(VideoPieceRecord::decode(p.encode()));
            QVERIFY(done);
            VideoFrame out;
            QVERIFY(dec.decode(a.frame(), &out));
            QCOMPARE(out.width, 160);
            QCOMPARE(out.height, 120);
            QVERIFY2(psnr(in, out) > 24, qPrintable(QString::number(psnr(in, out))));
        }
        QCOMPARE(keys, 2);
        // Garbage does not decode and does no harm; another size is refused.
        VideoFrame out;
        // Either garbage is refused, or the decoder keeps the size it was opened with.
        QVERIFY(!dec.decode(QByteArray(300, '\x55'), &out) || out.width == 160);
        // An encoder opened at 160 × 120 returns nothing for a 320 × 240 picture.
        QVERIFY(enc.encode(GeneratedVideoInput::Picture(320, 240, 0)).isEmpty());
        QVERIFY(!enc.open(161, 120));
        QVERIFY(!dec.open(4000, 4000));
    }

    // A frame too big for the pieces is dropped, the quantiser rises and the next frame is a key frame.
    void oversizedFrames()
    {
        VideoEncoder enc;
        QVERIFY(enc.open(320, 240, 15));
        // 320 × 240 × 3 = 230400 bytes of BGR.
        VideoFrame noise{320, 240, QByteArray(320 * 240 * 3, '\0')};
        quint32 seed = 7;
        for (char &c : noise.bgr) {
            // Linear congruential generator; only the top byte of each step is kept, giving noise
            // that compresses poorly.
            seed = seed * 1103515245u + 12345u;
            c = char(seed >> 24);
        }
        bool key = true;
        // The first frame is a key frame, so the second one is not.
        enc.encode(GeneratedVideoInput::Picture(320, 240, 0), &key);
        QVERIFY(enc.encode(GeneratedVideoInput::Picture(320, 240, 1), &key).size() > 0);
        QVERIFY(!key);
        const int q = enc.quantiser();
        QVERIFY(enc.encode(noise, &key, 2000).isEmpty());
        QCOMPARE(enc.dropped(), 1);
        QVERIFY(enc.quantiser() > q);
        QVERIFY(!enc.encode(GeneratedVideoInput::Picture(320, 240, 2), &key).isEmpty());
        QVERIFY(key);
    }

    void records()
    {
        CallInviteRecord inv;
        inv.invitee = 1002;
        inv.inviter = 1001;
        inv.block = ParticipantBlock::of({1001, 1002});
        inv.lan[0] = {QStringLiteral("192.168.1.5"), 65535};
        inv.pub[0] = {QStringLiteral("10.0.0.1"), 4000};
        inv.lan[1] = {QStringLiteral("192.168.1.5"), 4001};
        inv.pub[1] = {QStringLiteral("10.0.0.1"), 4002};
        QByteArray audio = inv.encode(false);
        // Each endpoint takes 20 bytes, a 16-byte short string then a 4-byte port: pub[0]'s string
        // sits at 680 and its port at 696, ending at 700.
        QCOMPARE(audio.size(), 700);
        QCOMPARE(Wire::Int32(audio, 676), 65535);
        QCOMPARE(Wire::ShortString(audio, 680, 15), QStringLiteral("10.0.0.1"));
        const QByteArray video = inv.encode(true);
        // The video form adds lan[1] and pub[1], 40 bytes, putting pub[1]'s port at 736.
        QCOMPARE(video.size(), 740);
        QCOMPARE(Wire::Int32(video, 736), 4002);
        const CallInviteRecord back = CallInviteRecord::decode(video, true);
        QCOMPARE(back.lan[1].port, 4001);
        QVERIFY(back.lan[0].known()); // the highest port is a port
        QVERIFY(back.block.sameConversation(inv.block));
        // known() accepts ports up to 65535 and refuses 65536.
        QVERIFY(!PeerEndpoint({QStringLiteral("10.0.0.1"), 65536}).known());

        CallAnswerRecord ans;
        ans.inviter = 1001;
        ans.invitee = 1002;
        ans.accepted = true;
        ans.lan[0] = {QStringLiteral("1.2.3.4"), 5};
        ans.pub[0] = {QStringLiteral("5.6.7.8"), 9};
        ans.pub[1] = {QStringLiteral("9.9.9.9"), 99};
        QByteArray a = ans.encode(true);
        // A 12-byte head and four 20-byte endpoints make 92; without video only two, 52.
        QCOMPARE(a.size(), 92);
        QCOMPARE(Wire::Int32(a, 28), 5);
        QCOMPARE(Wire::Int32(a, 48), 9);
        QCOMPARE(Wire::Int32(a, 88), 99);
        QCOMPARE(ans.encode(false).size(), 52);
        ans.accepted = false;
        // pub[0] was set, yet a declined answer decodes with pub[0] not known.
        QVERIFY(!CallAnswerRecord::decode(ans.encode(false), false).pub[0].known());

        const QByteArray f = VideoFormatRecord{1002, 160, 120, "div4"}.encode();
        QCOMPARE(f.size(), 260);
        QCOMPARE(Wire::Int32(f, 4), 40);
        QCOMPARE(VideoFormatRecord::decode(f).fourcc, QByteArray("div4"));
        VideoCodecRecord c;
        c.fourcc = "div4";
        const QByteArray cb = c.encode();
        QCOMPARE(cb.mid(16, 4), QByteArray("vidc"));
        QCOMPARE(cb.mid(20, 4), QByteArray("div4"));
        QCOMPARE(Wire::Int32(cb, 44), 15);
        QCOMPARE(Wire::Int32(cb, 52), 10000);
        QVERIFY(VideoCodec::AcceptsFourCC("DIV3") && VideoCodec::AcceptsFourCC("mp43"));
        // Upper- and lower-case codes are both accepted, while h264 and an empty code are not.
        QVERIFY(!VideoCodec::AcceptsFourCC("h264") && !VideoCodec::AcceptsFourCC(""));

        LinkCheckRecord l{1002, 1001, false, true, false};
        const QByteArray lb = l.encode();
        QCOMPARE(lb.size(), 12);
        // The second flag, true here, is stored as one byte at offset 9.
        QCOMPARE(int(lb.at(9)), 1);
        QVERIFY(LinkCheckRecord::decode(lb).videoVoiceSilent);
        QCOMPARE((CallNoticeRecord{1, 2}.encode().size()), 8);
    }

    // A device's 44.1 kHz stereo floats become 11025 Hz mono, and back.
    void sampleConversion()
    {
        const int rate = 44100;
        QByteArray stereo;
        // 22050 frames, half a second, each 8 bytes: the same float for both channels.
        for (int i = 0; i < rate / 2; ++i) {
            const float v = float(0.3 * std::sin(2 * M_PI * 440 * i / rate));
            stereo.append(reinterpret_cast<const char *>(&v), 4);
            stereo.append(reinterpret_cast<const char *>(&v), 4);
        }
        PcmConverter in;
        in.setup(4, true, 2, rate, 1, 11025);
        QByteArray mono;
        // Pieces of 8000 bytes are 1000 stereo frames, which become 250 mono samples each.
        for (qsizetype at = 0; at < stereo.size(); at += 8 * 1000)
            mono += in.convert(stereo.mid(at, 8 * 1000));
        // 22050 / 4 = 5512.5 samples expected, with 2 of slack for resampling edges.
        QVERIFY(qAbs(mono.size() / 2 - 11025 / 2) <= 2);
        QVERIFY(toneShare(mono, 440) > 0.9);
        // Floats are scaled to 16-bit, so 0.3 × 32767 / √2 ≈ 6951.
        QVERIFY(qAbs(rms(mono) - 0.3 * 32767 / std::sqrt(2.0)) < 500);
        PcmConverter out;
        out.setup(2, false, 1, 11025, 2, 48000);
        const QByteArray wide = out.convert(mono);
        // 5512 samples × 48000 / 11025 ≈ 24000 frames of 4 bytes, two 16-bit channels.
        QVERIFY(qAbs(wide.size() / 4 - 24000) <= 8);
        // The same format passes unchanged.
        PcmConverter same;
        same.setup(2, false, 1, 11025, 1, 11025);
        QCOMPARE(same.convert(mono), mono);
    }

    // Without devices the lists are empty or real, and opening never crashes.
    void devicesWithoutHardware()
    {
        const bool audio = AvDevices::HasAudioDevice();
        QCOMPARE(audio, !AvDevices::AudioInputs().isEmpty() || !AvDevices::AudioOutputs().isEmpty());
        auto mic = CreateAudioInput(AvDevices::AudioInputs().isEmpty() ? 0 : 99);
        if (AvDevices::AudioInputs().isEmpty())
            QVERIFY(!mic->open(GsmWav49Codec::SampleRate));
        mic->close();
        auto camera = CreateVideoInput(0);
        if (!AvDevices::HasVideoDevice())
            QVERIFY(!camera->open(160, 120, 15));
        camera->close();
        // The generated ones always work.
        GeneratedAudioInput gen(1000);
        QByteArray got;
        gen.onSamples = [&](const QByteArray &pcm) { got += pcm; };
        QVERIFY(gen.open(GsmWav49Codec::SampleRate));
        // QTRY_VERIFY runs the event loop until the condition holds or times out; 2000 bytes are
        // about 91 ms of samples.
        QTRY_VERIFY(got.size() > 2000);
        gen.close();
        MemoryAudioOutput speaker;
        QVERIFY(speaker.open(11025));
        speaker.maxQueuedMs = 100;
        speaker.play(QByteArray(11025 * 2, '\0'));
        // 100 ms at 11025 Hz mono 16-bit is 2205 bytes; one second played leaves no more than that
        // queued.
        QVERIFY(speaker.queuedBytes() <= 11025 * 2 / 10 + 2);
    }
};

// QTEST_MAIN supplies main; the .moc include is needed because the Q_OBJECT class is defined in
// this .cpp file.
QTEST_MAIN(TestCallMedia)
#include "tst_callmedia.moc"
