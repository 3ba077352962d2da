#include "avdevices.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QCamera>
#include <QCameraDevice>
#include <QElapsedTimer>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Marks as default the entry whose id equals the id of the system default device.
template <typename T>
QList<AvDevices::Device> listOf(const QList<T> &devices, const T &preferred)
{
    QList<AvDevices::Device> list;
    for (const T &d : devices)
        list.append(AvDevices::Device{d.id(), d.description(), d.id() == preferred.id()});
    return list;
}

// A negative or out-of-range index yields the fallback, the default device. When the machine has
// none, that device is null and open() fails.
template <typename T>
T pick(const QList<T> &devices, int index, const T &fallback)
{
    return index >= 0 && index < devices.size() ? devices.at(index) : fallback;
}

int bytesOf(const QAudioFormat &f)
{
    return f.bytesPerSample();
}

// The device's own format for 16-bit mono at rate, or its preferred one.
QAudioFormat formatFor(const QAudioDevice &device, int rate)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return device.isFormatSupported(f) ? f : device.preferredFormat();
}

class QtAudioInput : public AudioInput {
public:
    explicit QtAudioInput(const QAudioDevice &device) : m_device(device) {}
    ~QtAudioInput() override { close(); }
    bool open(int rate) override
    {
        close();
        if (m_device.isNull())
            return false;
        const QAudioFormat f = formatFor(m_device, rate);
        if (!f.isValid())
            return false;
        // Converts from the device format to one channel at the requested rate, 16-bit by the
        // default arguments.
        m_converter.setup(bytesOf(f), f.sampleFormat() == QAudioFormat::Float, f.channelCount(), f.sampleRate(), 1, rate);
        m_source = std::make_unique<QAudioSource>(m_device, f);
        m_source->setVolume(m_volume);
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            close();
            return false;
        }
        // Each batch of available bytes is converted and delivered. Pieces too short to make an
        // output sample produce nothing and are not passed on.
        connect(m_io, &QIODevice::readyRead, this, [this] {
            const QByteArray pcm = m_converter.convert(m_io->readAll());
            if (!pcm.isEmpty() && onSamples)
                onSamples(pcm);
        });
        return true;
    }
    void close() override
    {
        // Disconnects before the pointer is dropped, so the readyRead handler no longer runs
        // against a stopped source.
        if (m_io)
            m_io->disconnect(this);
        m_io = nullptr;
        if (m_source)
            m_source->stop();
        m_source.reset();
    }
    bool isOpen() const override { return m_source != nullptr; }
    void setVolume(double v) override
    {
        m_volume = v;
        if (m_source)
            m_source->setVolume(v);
    }

private:
    QAudioDevice m_device;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_io = nullptr;
    PcmConverter m_converter;
    double m_volume = 1.0;
};

class QtAudioOutput : public AudioOutput {
public:
    explicit QtAudioOutput(const QAudioDevice &device) : m_device(device) {}
    ~QtAudioOutput() override { close(); }
    bool open(int rate) override
    {
        close();
        if (m_device.isNull())
            return false;
        m_format = formatFor(m_device, rate);
        if (!m_format.isValid())
            return false;
        // The reverse direction: 16-bit mono at the caller's rate into the device's format.
        m_converter.setup(2, false, 1, rate, m_format.channelCount(), m_format.sampleRate(),
                          m_format.sampleFormat() == QAudioFormat::Float, bytesOf(m_format));
        m_sink = std::make_unique<QAudioSink>(m_device, m_format);
        m_sink->setVolume(m_volume);
        m_io = m_sink->start();
        if (!m_io || m_sink->error() != QAudio::NoError) {
            close();
            return false;
        }
        m_pump = new QTimer(this);
        connect(m_pump, &QTimer::timeout, this, [this] {
            if (!m_sink || !m_io || m_queue.isEmpty())
                return;
            // Writes only whole frames, capped at what is queued. For example, 1001 bytes free
            // with 4-byte frames writes at most 1000.
            const qsizetype n = std::min<qsizetype>(m_sink->bytesFree() / m_format.bytesPerFrame() *
                                                        m_format.bytesPerFrame(),
                                                    m_queue.size());
            if (n > 0) {
                const qint64 written = m_io->write(m_queue.constData(), n);
                // Only the bytes the sink accepted leave the queue; the rest wait for the next
                // tick.
                if (written > 0)
                    m_queue.remove(0, written);
            }
        });
        m_pump->start(10);
        return true;
    }
    void close() override
    {
        delete m_pump;
        m_pump = nullptr;
        m_io = nullptr;
        if (m_sink)
            m_sink->stop();
        m_sink.reset();
        m_queue.clear();
    }
    bool isOpen() const override { return m_sink != nullptr; }
    void setVolume(double v) override
    {
        m_volume = v;
        if (m_sink)
            m_sink->setVolume(v);
    }
    void play(const QByteArray &pcm) override
    {
        if (!m_sink)
            return;
        m_queue.append(m_converter.convert(pcm));
        // The limit is in device-format bytes. At 48000 Hz stereo 16-bit, 400 ms gives 48000 × 0.4
        // × 4 = 76800 bytes.
        const qsizetype limit = m_format.bytesForDuration(qint64(maxQueuedMs) * 1000);
        if (m_queue.size() > limit) {
            const qsizetype frame = std::max(1, m_format.bytesPerFrame());
            // Drops the oldest bytes, rounded up to whole frames. An excess of 5 bytes with 4-byte
            // frames drops 8.
            m_queue.remove(0, (m_queue.size() - limit + frame - 1) / frame * frame);
        }
    }
    void flush() override { m_queue.clear(); }
    qsizetype queuedBytes() const override { return m_queue.size(); }

private:
    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_io = nullptr;
    QTimer *m_pump = nullptr;
    QByteArray m_queue;
    PcmConverter m_converter;
    double m_volume = 1.0;
};

class QtVideoInput : public VideoInput {
public:
    explicit QtVideoInput(const QCameraDevice &device) : m_device(device) {}
    ~QtVideoInput() override { close(); }
    bool open(int width, int height, int fps) override
    {
        close();
        if (m_device.isNull() || width <= 0 || height <= 0)
            return false;
        m_camera = new QCamera(m_device, this);
        m_session = new QMediaCaptureSession(this);
        m_sink = new QVideoSink(this);
        m_session->setCamera(m_camera);
        m_session->setVideoSink(m_sink);
        // The minimum gap between delivered frames: 15 fps gives 66 ms, and fps 0 means no limit.
        m_gapMs = fps > 0 ? 1000 / fps : 0;
        m_clock.invalidate();
        connect(m_sink, &QVideoSink::videoFrameChanged, this, [this, width, height](const QVideoFrame &f) {
            // Camera frames arriving sooner than the gap after the last delivered one are dropped
            // unconverted.
            if (m_clock.isValid() && m_clock.elapsed() < m_gapMs)
                return;
            m_clock.start();
            // A copy of the picture: the camera reuses its buffers.
            const QImage image = f.toImage();
            if (image.isNull() || !onFrame)
                return;
            const QImage bgr = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   .convertToFormat(QImage::Format_BGR888);
            VideoFrame frame;
            frame.width = width;
            frame.height = height;
            frame.bgr.resize(qsizetype(width) * height * 3);
            // Copied row by row because QImage rows may carry padding, while frame.bgr is packed
            // at exactly width × 3 bytes per row.
            for (int y = 0; y < height; ++y)
                std::copy_n(bgr.constScanLine(y), width * 3, frame.bgr.data() + qsizetype(y) * width * 3);
            onFrame(frame);
        });
        m_camera->start();
        // An error reported immediately after start() undoes the whole open.
        if (m_camera->error() != QCamera::NoError) {
            close();
            return false;
        }
        return true;
    }
    void close() override
    {
        if (m_camera)
            m_camera->stop();
        delete m_session;
        delete m_sink;
        delete m_camera;
        m_session = nullptr;
        m_sink = nullptr;
        m_camera = nullptr;
    }
    bool isOpen() const override { return m_camera != nullptr; }

private:
    QCameraDevice m_device;
    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QVideoSink *m_sink = nullptr;
    QElapsedTimer m_clock;
    int m_gapMs = 0;
};

} // namespace

QList<AvDevices::Device> AvDevices::AudioInputs()
{
    return listOf(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput());
}

QList<AvDevices::Device> AvDevices::AudioOutputs()
{
    return listOf(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput());
}

QList<AvDevices::Device> AvDevices::Cameras()
{
    return listOf(QMediaDevices::videoInputs(), QMediaDevices::defaultVideoInput());
}

bool AvDevices::HasAudioDevice()
{
    // True when either a microphone or a speaker is present.
    return !QMediaDevices::audioInputs().isEmpty() || !QMediaDevices::audioOutputs().isEmpty();
}

bool AvDevices::HasVideoDevice()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

// Each factory falls back to the system default device when the index is out of range.
std::unique_ptr<AudioInput> CreateAudioInput(int index)
{
    return std::make_unique<QtAudioInput>(
        pick(QMediaDevices::audioInputs(), index, QMediaDevices::defaultAudioInput()));
}

std::unique_ptr<AudioOutput> CreateAudioOutput(int index)
{
    return std::make_unique<QtAudioOutput>(
        pick(QMediaDevices::audioOutputs(), index, QMediaDevices::defaultAudioOutput()));
}

std::unique_ptr<VideoInput> CreateVideoInput(int index)
{
    return std::make_unique<QtVideoInput>(pick(QMediaDevices::videoInputs(), index, QMediaDevices::defaultVideoInput()));
}

GeneratedAudioInput::GeneratedAudioInput(double toneHz, QObject *parent) : AudioInput(parent), m_tone(toneHz) {}

bool GeneratedAudioInput::open(int sampleRate)
{
    close();
    if (sampleRate <= 0)
        return false;
    // Restarting resets the sample count so that pacing starts from the new clock.
    m_rate = sampleRate;
    m_sent = 0;
    m_clock = new QElapsedTimer;
    m_clock->start();
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &GeneratedAudioInput::tick);
    m_timer->start(20);
    return true;
}

void GeneratedAudioInput::close()
{
    delete m_timer;
    m_timer = nullptr;
    delete m_clock;
    m_clock = nullptr;
}

bool GeneratedAudioInput::isOpen() const
{
    return m_timer != nullptr;
}

// The number of samples owed is the samples the elapsed time calls for minus those already sent,
// so a late tick catches up. For example, at 8000 Hz after 45 ms, 360 are due; with 160 already
// sent, 200 go out now.
void GeneratedAudioInput::tick()
{
    const qint64 due = m_clock->elapsed() * m_rate / 1000 - m_sent;
    if (due <= 0)
        return;
    // Zero-filled bytes are silence, which is what tone 0 delivers.
    QByteArray pcm(due * 2, '\0');
    if (m_tone > 0) {
        auto *s = reinterpret_cast<qint16 *>(pcm.data());
        // Phase advance in radians per sample. m_phase persists across ticks, so the tone stays
        // continuous between pieces.
        const double step = 2 * M_PI * m_tone / m_rate;
        for (qint64 i = 0; i < due; ++i) {
            // Peak amplitude is 12000 scaled by the volume.
            s[i] = qint16(std::lround(12000 * m_volume * std::sin(m_phase)));
            // Keeping the phase within one period stops it from growing without bound.
            m_phase = std::fmod(m_phase + step, 2 * M_PI);
        }
    }
    m_sent += due;
    if (onSamples)
        onSamples(pcm);
}

bool MemoryAudioOutput::open(int sampleRate)
{
    m_rate = sampleRate;
    // A sample rate of zero or below leaves the output closed.
    m_open = sampleRate > 0;
    return m_open;
}

void MemoryAudioOutput::play(const QByteArray &pcm)
{
    if (!m_open)
        return;
    queued.append(pcm);
    // playedBytes counts everything that was given to play, including bytes the bound later drops.
    playedBytes += pcm.size();
    // Bytes of 16-bit mono: at 8000 Hz and 400 ms, 8000 × 2 × 400 / 1000 = 6400.
    const qsizetype limit = qsizetype(m_rate) * 2 * maxQueuedMs / 1000;
    if (queued.size() > limit)
        queued.remove(0, (queued.size() - limit + 1) & ~qsizetype(1));
}

bool GeneratedVideoInput::open(int width, int height, int fps)
{
    close();
    if (width <= 0 || height <= 0 || fps <= 0)
        return false;
    m_width = width;
    m_height = height;
    m_count = 0;
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (onFrame)
            onFrame(Picture(m_width, m_height, m_count++));
    });
    // Timer interval 1000/fps: 30 fps gives 33 ms.
    m_timer->start(1000 / fps);
    return true;
}

void GeneratedVideoInput::close()
{
    delete m_timer;
    m_timer = nullptr;
}

bool GeneratedVideoInput::isOpen() const
{
    return m_timer != nullptr;
}

VideoFrame GeneratedVideoInput::Picture(int width, int height, int n)
{
    VideoFrame f;
    f.width = width;
    f.height = height;
    f.bgr.resize(qsizetype(width) * height * 3);
    auto *p = reinterpret_cast<uchar *>(f.bgr.data());
    // Soft colour bands that drift, and a bright square crossing the picture.
    const int sq = std::max(8, width / 8);
    // The square moves 3 pixels right and 2 down per picture and wraps around. For n = 100 and
    // width 320, sx = 300 % 280 = 20.
    const int sx = (n * 3) % std::max(1, width - sq), sy = (n * 2) % std::max(1, height - sq);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 3) {
            const bool square = x >= sx && x < sx + sq && y >= sy && y < sy + sq;
            // Bytes are in B, G, R order. Blue follows x and drifts with n, green follows y, and
            // red follows the diagonal, drifting twice as fast. The square is B 240, G 240, R 40.
            p[0] = uchar(square ? 240 : (x * 255 / width + n) & 0xFF);
            p[1] = uchar(square ? 240 : (y * 255 / height) & 0xFF);
            p[2] = uchar(square ? 40 : ((x + y) * 128 / (width + height) + n * 2) & 0xFF);
        }
    }
    return f;
}

void PcmConverter::setup(int bytesPerSample, bool isFloat, int channels, int fromRate, int toChannels, int toRate,
                         bool toFloat, int toBytesPerSample)
{
    // Each count and rate is clamped to at least 1, so the divisions in convert cannot hit zero.
    m_inBytes = std::max(1, bytesPerSample);
    m_inFloat = isFloat;
    m_inChannels = std::max(1, channels);
    m_inRate = std::max(1, fromRate);
    m_outChannels = std::max(1, toChannels);
    m_outRate = std::max(1, toRate);
    m_outFloat = toFloat;
    m_outBytes = std::max(1, toBytesPerSample);
    // Resets the carried position and last sample, so a new stream does not interpolate from an
    // old one.
    m_pos = 0;
    m_haveLast = false;
}

QByteArray PcmConverter::convert(const QByteArray &in)
{
    const bool same = m_inBytes == m_outBytes && m_inFloat == m_outFloat && m_inChannels == m_outChannels &&
                      m_inRate == m_outRate;
    // When the formats are identical the input is returned untouched, and no position is tracked.
    if (same)
        return in;
    const int frameBytes = m_inBytes * m_inChannels;
    // A trailing partial frame is ignored.
    const qsizetype frames = in.size() / frameBytes;
    if (frames == 0)
        return {};
    auto read = [this](const char *p) -> float {
        if (m_inFloat)
            return *reinterpret_cast<const float *>(p);
        switch (m_inBytes) {
        // 8-bit samples are unsigned and centred on 128; the other integer widths are signed.
        case 1: return (float(uchar(*p)) - 128.f) / 128.f;
        case 4: return float(*reinterpret_cast<const qint32 *>(p)) / 2147483648.f;
        default: return float(*reinterpret_cast<const qint16 *>(p)) / 32768.f;
        }
    };
    std::vector<float> mono(static_cast<size_t>(frames));
    for (qsizetype i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < m_inChannels; ++c)
            sum += read(in.constData() + i * frameBytes + c * m_inBytes);
        // Channels are averaged into one mono value per frame.
        mono[size_t(i)] = sum / float(m_inChannels);
    }
    if (!m_haveLast) {
        // On the first piece, the sample "before" it is set equal to its first sample.
        m_last = mono.front();
        m_haveLast = true;
    }
    // Input frames per output sample: 48000 to 8000 gives 6, and 8000 to 48000 gives 1/6.
    const double step = double(m_inRate) / m_outRate;
    QByteArray out;
    out.reserve(qsizetype(double(frames) / step + 2) * m_outBytes * m_outChannels);
    auto write = [&](float v) {
        v = std::clamp(v, -1.f, 1.f);
        char bytes[4];
        int n = m_outBytes;
        if (m_outFloat) {
            std::memcpy(bytes, &v, 4);
            n = 4;
        } else if (m_outBytes == 1) {
            // 8-bit output is shifted back to unsigned around 128.
            bytes[0] = char(uchar(std::lround(v * 127.f + 128.f)));
        } else if (m_outBytes == 4) {
            const qint32 s = qint32(std::lround(double(v) * 2147483647.0));
            std::memcpy(bytes, &s, 4);
        } else {
            const qint16 s = qint16(std::lround(v * 32767.f));
            std::memcpy(bytes, &s, 2);
        }
        // The same value goes to every output channel.
        for (int c = 0; c < m_outChannels; ++c)
            out.append(bytes, n);
    };
    // Positions count from the last sample of the previous piece (-1).
    double pos = m_pos;
    const double last = double(frames - 1);
    // Example with step 6 and 480 frames: samples are taken at 0, 6, …, 474, which makes 80, and
    // pos ends at 480.
    while (pos <= last) {
        const qsizetype i = qsizetype(std::floor(pos));
        const float frac = float(pos - double(i));
        // A negative pos, down to -1, interpolates between the previous piece's last sample and
        // this piece's first.
        const float a = i < 0 ? m_last : mono[size_t(i)];
        const float b = i + 1 < frames ? mono[size_t(i + 1)] : a;
        write(a + (b - a) * frac);
        pos += step;
    }
    // The carry is relative to the next piece. With 10 frames and pos stopping at 9.5, m_pos is
    // -0.5, which lands halfway between this last sample and the next first.
    m_pos = pos - double(frames);
    m_last = mono.back();
    return out;
}
