/*
 * Encodes and decodes GSM 6.10 speech in 65-byte blocks, each holding two 160-sample frames,
 * through libgsm. One libgsm handle encodes and a separate one decodes, so each direction keeps
 * its own coder state. encode buffers leftover PCM between calls. decode works only on whole
 * blocks.
 */
#include "gsmcodec.h"

#include <gsm.h>

#include <algorithm>

struct GsmWav49Codec::State {
    gsm encoder = nullptr;
    gsm decoder = nullptr;
};

namespace {
// The WAV49 option switches libgsm to the packing that fits two frames into 65 bytes.
gsm createWav49()
{
    gsm g = gsm_create();
    int on = 1;
    gsm_option(g, GSM_OPT_WAV49, &on);
    return g;
}
} // namespace

GsmWav49Codec::GsmWav49Codec() : m_state(new State)
{
    m_state->encoder = createWav49();
    m_state->decoder = createWav49();
}

GsmWav49Codec::~GsmWav49Codec()
{
    gsm_destroy(m_state->encoder);
    gsm_destroy(m_state->decoder);
    delete m_state;
}

void GsmWav49Codec::encodeBlock(const qint16 *samples, char *out)
{
    // In this framing the first frame takes 32 bytes and a half, the second
    // the other 32 and a half: libgsm writes 32 bytes, then 33.
    gsm_signal frame[160];
    std::copy(samples, samples + 160, frame);
    gsm_encode(m_state->encoder, frame, reinterpret_cast<gsm_byte *>(out));
    std::copy(samples + 160, samples + 320, frame);
    gsm_encode(m_state->encoder, frame, reinterpret_cast<gsm_byte *>(out + 32));
}

bool GsmWav49Codec::decodeBlock(const char *block, qint16 *samples)
{
    gsm_signal frame[160];
    // The decoder reads 33 bytes for the first frame but uses 32 and a half.
    gsm_byte first[33];
    std::copy(block, block + 33, reinterpret_cast<char *>(first));
    bool ok = gsm_decode(m_state->decoder, first, frame) >= 0;
    std::copy(frame, frame + 160, samples);
    gsm_byte second[33];
    std::copy(block + 33, block + 65, reinterpret_cast<char *>(second));
    // After the first 33 bytes only 32 of the block remain, so the last byte is zeroed and never
    // read uninitialised.
    second[32] = 0;
    ok = gsm_decode(m_state->decoder, second, frame) >= 0 && ok;
    std::copy(frame, frame + 160, samples + 160);
    // A refusal of either frame silences the whole block.
    if (!ok)
        std::fill(samples, samples + SamplesPerBlock, qint16(0));
    return ok;
}

QByteArray GsmWav49Codec::encode(const QByteArray &pcm)
{
    m_pending.append(pcm);
    const int blockPcm = SamplesPerBlock * 2;
    // For 1000 bytes of PCM: blockPcm is 640, so one block is encoded and 360 bytes stay pending.
    const int blocks = int(m_pending.size() / blockPcm);
    QByteArray out(blocks * BlockBytes, Qt::Uninitialized);
    qint16 samples[SamplesPerBlock];
    for (int b = 0; b < blocks; ++b) {
        std::copy_n(m_pending.constData() + b * blockPcm, blockPcm, reinterpret_cast<char *>(samples));
        encodeBlock(samples, out.data() + b * BlockBytes);
    }
    m_pending.remove(0, qsizetype(blocks) * blockPcm);
    return out;
}

QByteArray GsmWav49Codec::decode(const QByteArray &data)
{
    // For 130 bytes: two blocks, 1280 bytes of PCM. Refused blocks come out as silence because
    // decodeBlock's result is ignored.
    const int blocks = int(data.size() / BlockBytes);
    QByteArray pcm(blocks * SamplesPerBlock * 2, Qt::Uninitialized);
    for (int b = 0; b < blocks; ++b)
        decodeBlock(data.constData() + b * BlockBytes, reinterpret_cast<qint16 *>(pcm.data()) + b * SamplesPerBlock);
    return pcm;
}
