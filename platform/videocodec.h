#pragma once
// The call pictures' codec: MPEG-4 version 3 (the FourCCs "div3" and "div4"
// name it) through libavcodec, with colour conversion between 24-bit
// pictures (blue, green, red bytes, top row first) and the codec's planes
// through libswscale. One encoder per sending call, one decoder per
// receiving call.
#include <QByteArray>
#include <QString>

#include <memory>

// A picture of 24 bits a pixel: width x height x 3 bytes, rows top first,
// each pixel blue, green, red.
struct VideoFrame {
    int width = 0, height = 0;
    QByteArray bgr;
    bool valid() const { return width > 0 && height > 0 && bgr.size() == qsizetype(width) * height * 3; }
};

namespace VideoCodec {
// The FourCC the sender announces.
inline constexpr char PreferredFourCC[] = "div4";
// True for the FourCCs of this codec (any case): div3, div4, mp43.
bool AcceptsFourCC(const QByteArray &fourcc);
// True when libavcodec has both halves of the codec.
bool Available();
// Picture sizes a call accepts: even, 16 to 720 wide and 16 to 576 high.
bool AcceptsSize(int width, int height);
} // namespace VideoCodec

class VideoEncoder {
public:
    VideoEncoder();
    ~VideoEncoder();
    // A key frame every keyInterval frames. False when the codec or the size is refused.
    bool open(int width, int height, int keyInterval = 15);
    void close();
    bool isOpen() const;
    int width() const;
    int height() const;
    // The compressed frame (empty on an error or for a frame of another
    // size); key tells whether it is a key frame. A frame of maxBytes or
    // more is dropped (empty) and the quantiser raised, and the next frame
    // is a key frame, so the receiver never waits for a reference it did
    // not get.
    QByteArray encode(const VideoFrame &frame, bool *key = nullptr, int maxBytes = 8180);
    // Frames dropped for their size.
    int dropped() const;
    int quantiser() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

class VideoDecoder {
public:
    VideoDecoder();
    ~VideoDecoder();
    bool open(int width, int height);
    void close();
    bool isOpen() const;
    // One compressed frame into out; false when it does not decode.
    bool decode(const QByteArray &data, VideoFrame *out);

private:
    struct State;
    std::unique_ptr<State> d;
};
