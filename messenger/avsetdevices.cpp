/*
 * Keeps the chosen camera, microphone and speaker as positions in the platform's device lists and
 * runs the device dialog's three tests: camera preview, test sound and microphone-to-speaker
 * loop-back. TAvSetDevices creates each test's Qt objects when it starts and deletes them when it
 * stops; each start first stops its own earlier run, and the destructor stops all three. The
 * loop-back passes the captured sound through an AvLoopBuffer that the source writes and the sink
 * reads, and that reports each written block's peak levels through the levels signal. Volumes are
 * kept as percentages and applied at once to whatever is running.
 */
#include "avsetdevices.h"

#include "messenger/engine/messengerstore.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QCamera>
#include <QFileInfo>
#include <QIODevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMutex>
#include <QSoundEffect>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtEndian>

#include <algorithm>
#include <functional>

namespace {

const QString AvKey = QStringLiteral("AV");
const QSize PreviewSize(160, 120);

// Missing, unreadable or negative values give -1: " 2 " gives 2, "abc" and "-3" give -1.
int storedPosition(const MessengerStore &store, const QString &name)
{
    bool ok = false;
    const int value = store.read(name).trimmed().toInt(&ok);
    return ok && value >= 0 ? value : -1;
}

// Percentages are clamped before scaling: 150 gives 1.0, 25 gives 0.25.
qreal linear(int percent) { return std::clamp(percent, 0, 100) / 100.0; }

} // namespace

// The loop-back's ring buffer: the capture writes into it, the playback
// reads from it. When the playback falls behind, the oldest bytes go, so
// the echo never lags by more than the buffer.
class AvLoopBuffer : public QIODevice {
public:
    explicit AvLoopBuffer(qint64 capacity) : m_capacity(capacity) {}
    std::function<void(qreal, qreal)> onLevels;

    bool isSequential() const override { return true; }
    // Sequential devices must also count the bytes buffered by QIODevice itself, hence the sum.
    qint64 bytesAvailable() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_data.size() + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        QMutexLocker lock(&m_mutex);
        // Never waits: returns what is held, possibly 0 bytes.
        const qint64 n = std::min<qint64>(maxSize, m_data.size());
        std::copy_n(m_data.constData(), n, data);
        m_data.remove(0, n);
        return n;
    }
    qint64 writeData(const char *data, qint64 size) override
    {
        qreal left = 0, right = 0;
        // Peaks are measured before taking the lock, and onLevels is called after releasing it.
        StereoPeaks(data, size, &left, &right);
        {
            QMutexLocker lock(&m_mutex);
            m_data.append(data, size);
            // With capacity 1000, 900 held and 300 written, 1200 exceed it, so the oldest 200
            // bytes go.
            if (m_data.size() > m_capacity)
                m_data.remove(0, m_data.size() - m_capacity);
        }
        if (onLevels)
            onLevels(left, right);
        emit readyRead();
        // All bytes are reported written, even those dropped, so the capture never sees a short
        // write.
        return size;
    }

private:
    mutable QMutex m_mutex;
    QByteArray m_data;
    qint64 m_capacity;
};

// Reads interleaved 16-bit little-endian stereo in 4-byte frames and ignores a trailing partial
// frame; -32768 gives 32768 / 32767, capped at 1.0, and an empty block gives 0 for both.
void StereoPeaks(const char *data, qint64 bytes, qreal *left, qreal *right)
{
    int peak[2] = {0, 0};
    const auto *p = reinterpret_cast<const uchar *>(data);
    for (qint64 i = 0; i + 4 <= bytes; i += 4) {
        for (int c = 0; c < 2; ++c) {
            const int v = qFromLittleEndian<qint16>(p + i + 2 * c);
            peak[c] = std::max(peak[c], v < 0 ? -v : v);
        }
    }
    *left = std::min(1.0, peak[0] / 32767.0);
    *right = std::min(1.0, peak[1] / 32767.0);
}

// completed is true whenever the store exists, even when it holds no readable positions.
AvChoice ReadAvChoice()
{
    const MessengerStore store(AvKey);
    AvChoice choice;
    choice.completed = store.exists();
    choice.videoDevice = storedPosition(store, QStringLiteral("VideoDevice"));
    choice.micDevice = storedPosition(store, QStringLiteral("MicDevice"));
    choice.speakerDevice = storedPosition(store, QStringLiteral("SpeakerDevice"));
    return choice;
}

// A negative position is not written, so the value stored before stays.
void WriteAvChoice(const AvChoice &choice)
{
    MessengerStore store(AvKey);
    store.create();
    const std::pair<const char *, int> values[] = {
        {"VideoDevice", choice.videoDevice}, {"MicDevice", choice.micDevice}, {"SpeakerDevice", choice.speakerDevice}};
    for (const auto &[name, position] : values) {
        if (position >= 0)
            store.write(QString::fromLatin1(name), QString::number(position));
    }
}

// value() gives a null device for a position outside the list, -1 included; callers check isNull.
QCameraDevice CameraAt(int position) { return QMediaDevices::videoInputs().value(position); }
QAudioDevice MicrophoneAt(int position) { return QMediaDevices::audioInputs().value(position); }
QAudioDevice SpeakerAt(int position) { return QMediaDevices::audioOutputs().value(position); }

TAvSetDevices::TAvSetDevices(QObject *parent) : QObject(parent) {}

TAvSetDevices::~TAvSetDevices() { stopAll(); }

QStringList TAvSetDevices::cameras() const
{
    QStringList names;
    for (const QCameraDevice &d : QMediaDevices::videoInputs())
        names.append(d.description());
    return names;
}

QStringList TAvSetDevices::microphones() const
{
    QStringList names;
    for (const QAudioDevice &d : QMediaDevices::audioInputs())
        names.append(d.description());
    return names;
}

QStringList TAvSetDevices::speakers() const
{
    QStringList names;
    for (const QAudioDevice &d : QMediaDevices::audioOutputs())
        names.append(d.description());
    return names;
}

bool TAvSetDevices::startPreview(int camera)
{
    stopPreview();
    const QCameraDevice device = CameraAt(camera);
    if (device.isNull())
        return false;
    m_camera = new QCamera(device, this);
    // The smallest format that still covers 160 x 120.
    QCameraFormat best;
    for (const QCameraFormat &f : device.videoFormats()) {
        const QSize r = f.resolution();
        if (r.width() < PreviewSize.width() || r.height() < PreviewSize.height())
            continue;
        // Among formats at least 160 x 120 the smallest area wins: 640 x 480 and 320 x 240 give
        // 320 x 240; when none is that large the camera keeps its own format.
        if (best.isNull() || r.width() * r.height() < best.resolution().width() * best.resolution().height())
            best = f;
    }
    if (!best.isNull())
        m_camera->setCameraFormat(best);
    m_capture = new QMediaCaptureSession(this);
    m_sink = new QVideoSink(this);
    m_capture->setCamera(m_camera);
    m_capture->setVideoSink(m_sink);
    // Each frame is stretched to exactly 160 x 120, ignoring its aspect, and sent as RGB888.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        const QImage image = frame.toImage();
        if (!image.isNull())
            emit frameReady(image.scaled(PreviewSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB888));
    });
    m_camera->start();
    if (m_camera->error() != QCamera::NoError) {
        stopPreview();
        return false;
    }
    return true;
}

void TAvSetDevices::stopPreview()
{
    if (m_camera)
        m_camera->stop();
    // Deleting null pointers does nothing, so this also works when no preview runs.
    delete m_capture;
    delete m_sink;
    delete m_camera;
    m_capture = nullptr;
    m_sink = nullptr;
    m_camera = nullptr;
}

bool TAvSetDevices::startTestSound(int speaker, const QString &file)
{
    stopTestSound();
    const QAudioDevice device = SpeakerAt(speaker);
    if (device.isNull() || !QFileInfo::exists(file))
        return false;
    m_sound = new QSoundEffect(device, this);
    m_sound->setVolume(linear(m_speakerVolume));
    // m_soundPlaying remembers the last state reported, so started and stopped are each emitted
    // once per change.
    connect(m_sound, &QSoundEffect::playingChanged, this, [this] {
        if (!m_sound)
            return;
        if (m_sound->isPlaying() && !m_soundPlaying) {
            m_soundPlaying = true;
            emit testSoundStarted();
        } else if (!m_sound->isPlaying() && m_soundPlaying) {
            m_soundPlaying = false;
            emit testSoundStopped();
        }
    });
    // A source that fails to load ends the test as if stopped.
    connect(m_sound, &QSoundEffect::statusChanged, this, [this] {
        if (m_sound && m_sound->status() == QSoundEffect::Error)
            stopTestSound();
    });
    m_sound->setSource(QUrl::fromLocalFile(file));
    m_sound->play();
    return true;
}

void TAvSetDevices::stopTestSound()
{
    if (!m_sound)
        return;
    // m_sound is cleared first so the handlers above, which check it, do nothing; deleteLater is
    // needed because this can run inside the sound's own statusChanged signal.
    QSoundEffect *sound = std::exchange(m_sound, nullptr);
    sound->disconnect(this);
    sound->stop();
    sound->deleteLater();
    // Stopped is emitted only to match a started emitted earlier.
    if (m_soundPlaying) {
        m_soundPlaying = false;
        emit testSoundStopped();
    }
}

bool TAvSetDevices::startLoopBack(int microphone, int speaker)
{
    stopLoopBack();
    const QAudioDevice input = MicrophoneAt(microphone);
    const QAudioDevice output = SpeakerAt(speaker);
    if (input.isNull() || output.isNull())
        return false;
    // 44100 Hz, two channels, 16-bit: the layout StereoPeaks reads.
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    m_ring = new AvLoopBuffer(RingBufferBytes);
    m_ring->onLevels = [this](qreal left, qreal right) { emit levels(left, right); };
    m_ring->open(QIODevice::ReadWrite);
    m_source = new QAudioSource(input, format, this);
    m_source->setBufferSize(CaptureBufferBytes);
    m_source->setVolume(linear(m_micVolume));
    m_output = new QAudioSink(output, format, this);
    m_output->setBufferSize(PlaybackBufferBytes);
    m_output->setVolume(linear(m_speakerVolume));
    // Source and sink share the one ring buffer as their device.
    m_source->start(m_ring);
    m_output->start(m_ring);
    // Only a failure to open either device counts as a failed start.
    if (m_source->error() == QAudio::OpenError || m_output->error() == QAudio::OpenError) {
        stopLoopBack();
        return false;
    }
    return true;
}

void TAvSetDevices::stopLoopBack()
{
    // Both ends stop before the ring they use is deleted, and onLevels is cleared so no level is
    // emitted from a buffer on its way out.
    if (m_source)
        m_source->stop();
    if (m_output)
        m_output->stop();
    delete m_source;
    delete m_output;
    m_source = nullptr;
    m_output = nullptr;
    if (m_ring)
        m_ring->onLevels = nullptr;
    delete m_ring;
    m_ring = nullptr;
}

// One speaker volume serves both the test sound and the loop-back output.
void TAvSetDevices::setSpeakerVolume(int percent)
{
    m_speakerVolume = std::clamp(percent, 0, 100);
    if (m_sound)
        m_sound->setVolume(linear(m_speakerVolume));
    if (m_output)
        m_output->setVolume(linear(m_speakerVolume));
}

void TAvSetDevices::setMicVolume(int percent)
{
    m_micVolume = std::clamp(percent, 0, 100);
    if (m_source)
        m_source->setVolume(linear(m_micVolume));
}

// Called from the destructor too, so no device is left running after this object goes.
void TAvSetDevices::stopAll()
{
    stopPreview();
    stopTestSound();
    stopLoopBack();
}
