#pragma once
// The sound devices of a call: 8 kHz mono 16-bit samples from the default
// microphone and to the default speaker, through Qt Multimedia on a thread of
// their own. Without a device (or without a Qt application) the microphone
// gives silence and the speaker swallows what it gets: the call goes on.
#include <QByteArray>
#include <QMutex>

#include <atomic>
#include <memory>

class QThread;

namespace iax2 {

class AudioPort {
public:
    AudioPort();
    ~AudioPort();
    AudioPort(const AudioPort &) = delete;
    AudioPort &operator=(const AudioPort &) = delete;

    // Opens the default devices; safe to call again.
    void open();
    void close();
    bool hasInput() const { return m_hasInput; }
    bool hasOutput() const { return m_hasOutput; }

    // count samples of the microphone (silence for what is missing), scaled by level (0..1).
    void read(qint16 *samples, int count, float level);
    // Plays count samples scaled by level (0..1); dropped without a speaker.
    void write(const qint16 *samples, int count, float level);

    // Called by the device thread.
    void captured(const QByteArray &bytes);
    QByteArray takePlayback(qint64 maxBytes);

private:
    QMutex m_mutex;
    QByteArray m_capture;
    QByteArray m_playback;
    std::atomic<bool> m_hasInput{false};
    std::atomic<bool> m_hasOutput{false};
    QThread *m_thread = nullptr;
};

} // namespace iax2
