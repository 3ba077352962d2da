#pragma once
// GSM 6.10 full-rate speech in the framing of format tag 49: 11025 samples a
// second, mono, blocks of 320 samples (two GSM frames) packed into 65 bytes.
// One codec object per direction of a call: it keeps the coder's state
// between blocks.
#include <QByteArray>
#include <QtGlobal>

class GsmWav49Codec {
public:
    static constexpr int SampleRate = 11025;
    static constexpr int SamplesPerBlock = 320;
    static constexpr int BlockBytes = 65;
    static constexpr int BytesPerSecond = 2239;

    GsmWav49Codec();
    ~GsmWav49Codec();
    GsmWav49Codec(const GsmWav49Codec &) = delete;
    GsmWav49Codec &operator=(const GsmWav49Codec &) = delete;

    // One block of 320 samples into 65 bytes at out.
    void encodeBlock(const qint16 *samples, char *out);
    // 65 bytes into 320 samples; false for a block the decoder refuses
    // (the samples are then silence).
    bool decodeBlock(const char *block, qint16 *samples);

    // Every whole block of 16-bit samples in pcm (the rest is kept for the
    // next call) into their 65-byte blocks.
    QByteArray encode(const QByteArray &pcm);
    // Every whole 65-byte block of data into 16-bit samples; a broken tail
    // is dropped.
    QByteArray decode(const QByteArray &data);

private:
    struct State;
    State *m_state;
    QByteArray m_pending;
};
