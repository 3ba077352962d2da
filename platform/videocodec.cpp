/*
 * Wraps libavcodec's MSMPEG4v3 encoder and decoder behind private states that own the codec
 * context, frame, packet and scaler; open allocates them and a failed open releases them again.
 * Encoding converts BGR24 to YUV420P, sends one frame, gathers its packets and adjusts a fixed
 * quantiser by their size against maxBytes. Decoding pads the input, takes one frame back and
 * converts it to BGR24 at open's size.
 */
#include "videocodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace {
// Quantiser range, 3 finest to 31 coarsest; each encoder starts at 5.
constexpr int MinQuantiser = 3, MaxQuantiser = 31, StartQuantiser = 5;

void quiet()
{
    // A function-local static, so only the first call sets the log level.
    static const bool once = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    Q_UNUSED(once);
}
} // namespace

bool VideoCodec::AcceptsFourCC(const QByteArray &fourcc)
{
    const QByteArray f = fourcc.toLower();
    return f == "div3" || f == "div4" || f == "mp43";
}

bool VideoCodec::Available()
{
    return avcodec_find_encoder(AV_CODEC_ID_MSMPEG4V3) && avcodec_find_decoder(AV_CODEC_ID_MSMPEG4V3);
}

bool VideoCodec::AcceptsSize(int width, int height)
{
    return width >= 16 && height >= 16 && width <= 720 && height <= 576 && width % 2 == 0 && height % 2 == 0;
}

struct VideoEncoder::State {
    AVCodecContext *ctx = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *sws = nullptr;
    int64_t pts = 0;
    int quantiser = StartQuantiser;
    int dropped = 0;
    bool forceKey = false;
    // The free calls null what they free and ignore nulls, so a second release frees nothing
    // twice; the counters return to a fresh encoder's.
    void release()
    {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(sws);
        sws = nullptr;
        pts = 0;
        quantiser = StartQuantiser;
        dropped = 0;
        forceKey = false;
    }
};

VideoEncoder::VideoEncoder() : d(std::make_unique<State>()) {}

VideoEncoder::~VideoEncoder()
{
    d->release();
}

bool VideoEncoder::open(int width, int height, int keyInterval)
{
    quiet();
    d->release();
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MSMPEG4V3);
    if (!codec || !VideoCodec::AcceptsSize(width, height))
        return false;
    d->ctx = avcodec_alloc_context3(codec);
    d->ctx->width = width;
    d->ctx->height = height;
    d->ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // With pts counting frames, frame n is stamped n/15 s: 15 frames a second.
    d->ctx->time_base = AVRational{1, 15};
    d->ctx->framerate = AVRational{15, 1};
    // A keyInterval of 0 or less gives 1, every frame a key frame; the default 15 means one key
    // frame a second.
    d->ctx->gop_size = std::max(1, keyInterval);
    d->ctx->max_b_frames = 0;
    // Constant quality instead of bitrate: encode sets frame->quality from the current quantiser
    // each time, so a change applies from the next frame.
    d->ctx->flags |= AV_CODEC_FLAG_QSCALE;
    d->ctx->global_quality = FF_QP2LAMBDA * d->quantiser;
    d->ctx->thread_count = 1;
    d->ctx->codec_tag = MKTAG('D', 'I', 'V', '3');
    d->frame = av_frame_alloc();
    d->packet = av_packet_alloc();
    d->frame->format = AV_PIX_FMT_YUV420P;
    d->frame->width = width;
    d->frame->height = height;
    // YUV420P halves chroma both ways; the even sizes AcceptsSize demands keep each chroma plane
    // exactly half.
    d->sws = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                            nullptr, nullptr, nullptr);
    if (avcodec_open2(d->ctx, codec, nullptr) < 0 || av_frame_get_buffer(d->frame, 0) < 0 || !d->sws) {
        d->release();
        return false;
    }
    return true;
}

void VideoEncoder::close()
{
    d->release();
}

bool VideoEncoder::isOpen() const
{
    return d->ctx != nullptr;
}

int VideoEncoder::width() const
{
    return d->ctx ? d->ctx->width : 0;
}

int VideoEncoder::height() const
{
    return d->ctx ? d->ctx->height : 0;
}

int VideoEncoder::dropped() const
{
    return d->dropped;
}

int VideoEncoder::quantiser() const
{
    return d->quantiser;
}

QByteArray VideoEncoder::encode(const VideoFrame &in, bool *key, int maxBytes)
{
    if (key)
        *key = false;
    // Nothing is counted on refusal: pts, drops and quantiser stay as they were, and key stays
    // false.
    if (!d->ctx || !in.valid() || in.width != d->ctx->width || in.height != d->ctx->height)
        return {};
    if (av_frame_make_writable(d->frame) < 0)
        return {};
    const uint8_t *src[1] = {reinterpret_cast<const uint8_t *>(in.bgr.constData())};
    const int stride[1] = {in.width * 3};
    sws_scale(d->sws, src, stride, 0, in.height, d->frame->data, d->frame->linesize);
    d->frame->pts = d->pts++;
    d->frame->quality = FF_QP2LAMBDA * d->quantiser;
    // After a drop the next frame is forced intra; NONE lets gop_size place key frames.
    d->frame->pict_type = d->forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(d->ctx, d->frame) < 0)
        return {};
    QByteArray out;
    bool isKey = false;
    // Joins every packet the frame produced; the result is key if any packet is.
    while (avcodec_receive_packet(d->ctx, d->packet) == 0) {
        out.append(reinterpret_cast<const char *>(d->packet->data), d->packet->size);
        isKey = isKey || (d->packet->flags & AV_PKT_FLAG_KEY);
        av_packet_unref(d->packet);
    }
    if (out.isEmpty())
        return {};
    if (out.size() >= maxBytes) {
        // Too big for the pieces: a coarser quantiser from now on.
        ++d->dropped;
        // E.g. quantiser 5 becomes 8; from 29 or 30 it stops at 31.
        d->quantiser = std::min(MaxQuantiser, d->quantiser + 3);
        d->forceKey = true;
        return {};
    }
    // A frame that fits clears the forced key; on a key frame below a quarter of maxBytes (2045
    // bytes with the default 8180) the quantiser drops by one, never under 3.
    d->forceKey = false;
    // Room to spare: a little finer again.
    if (out.size() < maxBytes / 4 && d->quantiser > MinQuantiser && isKey)
        --d->quantiser;
    if (key)
        *key = isKey;
    return out;
}

struct VideoDecoder::State {
    AVCodecContext *ctx = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *sws = nullptr;
    int width = 0, height = 0;
    void release()
    {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(sws);
        sws = nullptr;
    }
};

VideoDecoder::VideoDecoder() : d(std::make_unique<State>()) {}

VideoDecoder::~VideoDecoder()
{
    d->release();
}

bool VideoDecoder::open(int width, int height)
{
    quiet();
    d->release();
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MSMPEG4V3);
    if (!codec || !VideoCodec::AcceptsSize(width, height))
        return false;
    d->ctx = avcodec_alloc_context3(codec);
    d->ctx->width = width;
    d->ctx->height = height;
    d->ctx->thread_count = 1;
    d->width = width;
    d->height = height;
    d->frame = av_frame_alloc();
    d->packet = av_packet_alloc();
    if (avcodec_open2(d->ctx, codec, nullptr) < 0) {
        d->release();
        return false;
    }
    return true;
}

void VideoDecoder::close()
{
    d->release();
}

bool VideoDecoder::isOpen() const
{
    return d->ctx != nullptr;
}

bool VideoDecoder::decode(const QByteArray &data, VideoFrame *out)
{
    if (!d->ctx || data.isEmpty())
        return false;
    // The decoder may read a little past the end of its input.
    QByteArray padded = data;
    // Zeros after the data, so bytes read past its end are zero; size below excludes them.
    padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0'));
    d->packet->data = reinterpret_cast<uint8_t *>(padded.data());
    d->packet->size = int(data.size());
    const int sent = avcodec_send_packet(d->ctx, d->packet);
    // The packet only borrowed padded's bytes; clearing it here leaves no pointer to them once
    // padded is gone.
    d->packet->data = nullptr;
    d->packet->size = 0;
    if (sent < 0)
        return false;
    if (avcodec_receive_frame(d->ctx, d->frame) < 0)
        return false;
    const int w = d->frame->width, h = d->frame->height;
    // A frame of another size than open's, or with no pixel format, is released and refused.
    if (w != d->width || h != d->height || d->frame->format < 0) {
        av_frame_unref(d->frame);
        return false;
    }
    // Reuses the scaler while size and format stay, otherwise replaces it.
    d->sws = sws_getCachedContext(d->sws, w, h, AVPixelFormat(d->frame->format), w, h, AV_PIX_FMT_BGR24,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d->sws) {
        av_frame_unref(d->frame);
        return false;
    }
    out->width = w;
    out->height = h;
    // E.g. 176×144 gives 76032 bytes, so out passes VideoFrame::valid.
    out->bgr.resize(qsizetype(w) * h * 3);
    uint8_t *dst[1] = {reinterpret_cast<uint8_t *>(out->bgr.data())};
    const int stride[1] = {w * 3};
    sws_scale(d->sws, d->frame->data, d->frame->linesize, 0, h, dst, stride);
    av_frame_unref(d->frame);
    return true;
}
