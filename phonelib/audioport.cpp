/*
 * Moves call audio between the Qt Multimedia devices and the call code through two byte queues
 * guarded by one mutex. open() builds the source and sink on a thread of their own. The source's
 * data is appended by captured(), and a 20 ms timer feeds queued playback to the sink through
 * takePlayback. read() and write() are the call side: they scale samples and take from or append
 * to the queues, each capped at one second.
 */
#include "audioport.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace iax2 {

namespace {

// 8000 samples a second at 2 bytes each: 16000 bytes is one second.
constexpr qint64 MaxBuffered = 8000 * 2; // one second of samples

QAudioFormat CallFormat()
{
    QAudioFormat format;
    format.setSampleRate(8000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

qint16 Scale(qint16 sample, float level)
{
    // The product is clamped: 30000 at level 1.5 gives 45000, which is stored as 32767.
    return qint16(std::clamp(int(float(sample) * level), -32768, 32767));
}

} // namespace

AudioPort::AudioPort() = default;

AudioPort::~AudioPort()
{
    close();
}

void AudioPort::open()
{
    // Open does nothing while a thread already runs, or when there is no Qt application.
    if (m_thread || !QCoreApplication::instance())
        return;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("voxlane audio"));
    // Source, sink and timer are children of this context, which lives on the audio thread and is
    // deleted after the thread finishes.
    auto *context = new QObject;
    context->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, context, &QObject::deleteLater);
    m_thread->start();
    // The blocking call waits until the devices are set up, so hasInput and hasOutput are settled
    // when open returns.
    QMetaObject::invokeMethod(context, [this, context] {
        const QAudioFormat format = CallFormat();
        const QAudioDevice input = QMediaDevices::defaultAudioInput();
        if (!input.isNull() && input.isFormatSupported(format)) {
            auto *source = new QAudioSource(input, format, context);
            QIODevice *io = source->start();
            if (io) {
                QObject::connect(io, &QIODevice::readyRead, context, [this, io] { captured(io->readAll()); });
                m_hasInput = true;
            }
        }
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (!output.isNull() && output.isFormatSupported(format)) {
            auto *sink = new QAudioSink(output, format, context);
            QIODevice *io = sink->start();
            if (io) {
                auto *pump = new QTimer(context);
                QObject::connect(pump, &QTimer::timeout, context, [this, sink, io] {
                    // Each tick gives the sink at most as many bytes as it has room for.
                    const QByteArray bytes = takePlayback(sink->bytesFree());
                    if (!bytes.isEmpty())
                        io->write(bytes);
                });
                pump->start(20);
                m_hasOutput = true;
            }
        }
    }, Qt::BlockingQueuedConnection);
}

void AudioPort::close()
{
    if (!m_thread)
        return;
    m_thread->quit();
    // The thread is stopped before the buffers are cleared, so no device callback runs during or
    // after the clearing.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_hasInput = false;
    m_hasOutput = false;
    QMutexLocker lock(&m_mutex);
    m_capture.clear();
    m_playback.clear();
}

void AudioPort::captured(const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    m_capture.append(bytes);
    // Keeps only the newest second; older bytes are dropped.
    if (m_capture.size() > MaxBuffered)
        m_capture.remove(0, m_capture.size() - MaxBuffered);
}

QByteArray AudioPort::takePlayback(qint64 maxBytes)
{
    QMutexLocker lock(&m_mutex);
    // Rounded down to whole samples: maxBytes 1001 takes at most 1000 bytes.
    const qint64 n = std::min<qint64>(maxBytes & ~1, m_playback.size());
    QByteArray out = m_playback.left(n);
    m_playback.remove(0, n);
    return out;
}

void AudioPort::read(qint16 *samples, int count, float level)
{
    std::fill(samples, samples + count, qint16(0));
    if (!m_hasInput)
        return;
    QMutexLocker lock(&m_mutex);
    // Example: count 160 with 200 bytes queued copies 100 samples, and the other 60 stay silent
    // from the fill above.
    const int available = std::min<int>(count, int(m_capture.size() / 2));
    const auto *data = reinterpret_cast<const qint16 *>(m_capture.constData());
    for (int i = 0; i < available; ++i)
        samples[i] = Scale(data[i], level);
    m_capture.remove(0, available * 2);
}

void AudioPort::write(const qint16 *samples, int count, float level)
{
    if (!m_hasOutput)
        return;
    QByteArray bytes(count * 2, Qt::Uninitialized);
    auto *data = reinterpret_cast<qint16 *>(bytes.data());
    for (int i = 0; i < count; ++i)
        data[i] = Scale(samples[i], level);
    QMutexLocker lock(&m_mutex);
    m_playback.append(bytes);
    if (m_playback.size() > MaxBuffered)
        m_playback.remove(0, m_playback.size() - MaxBuffered);
}

} // namespace iax2
