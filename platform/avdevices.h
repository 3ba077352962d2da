#pragma once
// The sound and camera devices of the messenger's calls and of its set-up
// wizard: the lists of the machine's microphones, speakers and cameras, and
// devices opened by their position in those lists. Sound is 16-bit mono at
// the rate the caller asks for (whatever the device itself takes); pictures
// come as 24-bit frames of the size asked for.
//
// A machine without a device gives empty lists, and opening a missing device
// fails (open() returns false) without harm. The generated devices stand in
// for real ones in the tests and wherever a call must run without hardware.
#include "videocodec.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace AvDevices {
struct Device {
    QByteArray id;
    QString name;
    bool isDefault = false;
};
QList<Device> AudioInputs();
QList<Device> AudioOutputs();
QList<Device> Cameras();
// A microphone or a speaker is there.
bool HasAudioDevice();
bool HasVideoDevice();
} // namespace AvDevices

class AudioInput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts delivering samples to onSamples; false when the device cannot be opened.
    virtual bool open(int sampleRate) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // 0 to 1.
    virtual void setVolume(double volume) = 0;
    std::function<void(const QByteArray &pcm)> onSamples;
};

class AudioOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool open(int sampleRate) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void setVolume(double volume) = 0;
    // Queues samples for playing. What waits is bounded by maxQueuedMs: older
    // samples beyond it are dropped, so the delay never grows.
    virtual void play(const QByteArray &pcm) = 0;
    virtual void flush() = 0;
    virtual qsizetype queuedBytes() const = 0;
    int maxQueuedMs = 400;
};

class VideoInput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Frames of width x height, at most fps a second, to onFrame.
    virtual bool open(int width, int height, int fps) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    std::function<void(const VideoFrame &frame)> onFrame;
};

// The machine's devices by list position (a position beyond the list takes
// the default device; without any device open() fails).
std::unique_ptr<AudioInput> CreateAudioInput(int index);
std::unique_ptr<AudioOutput> CreateAudioOutput(int index);
std::unique_ptr<VideoInput> CreateVideoInput(int index);

// Silence (tone 0) or a sine tone, delivered in 20 ms pieces at the pace of
// the clock.
class GeneratedAudioInput : public AudioInput {
    Q_OBJECT
public:
    explicit GeneratedAudioInput(double toneHz = 0, QObject *parent = nullptr);
    bool open(int sampleRate) override;
    void close() override;
    bool isOpen() const override;
    void setVolume(double volume) override { m_volume = volume; }

private:
    void tick();
    double m_tone, m_volume = 1.0, m_phase = 0;
    int m_rate = 0;
    qint64 m_sent = 0;
    class QTimer *m_timer = nullptr;
    class QElapsedTimer *m_clock = nullptr;
};

// Keeps what it is given to play (bounded like a device's queue) in played.
class MemoryAudioOutput : public AudioOutput {
    Q_OBJECT
public:
    using AudioOutput::AudioOutput;
    bool open(int sampleRate) override;
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    void setVolume(double) override {}
    void play(const QByteArray &pcm) override;
    void flush() override { queued.clear(); }
    qsizetype queuedBytes() const override { return queued.size(); }
    QByteArray queued;
    qint64 playedBytes = 0;

private:
    bool m_open = false;
    int m_rate = 0;
};

// A moving test picture at the pace of the clock.
class GeneratedVideoInput : public VideoInput {
    Q_OBJECT
public:
    using VideoInput::VideoInput;
    bool open(int width, int height, int fps) override;
    void close() override;
    bool isOpen() const override;
    // The picture number n of a width x height stream (for the tests and the bench).
    static VideoFrame Picture(int width, int height, int n);

private:
    class QTimer *m_timer = nullptr;
    int m_width = 0, m_height = 0, m_count = 0;
};

// Sample conversion between a device's own format and 16-bit mono at a
// given rate (linear interpolation; keeps its position between pieces).
class PcmConverter {
public:
    // from: bytes per sample (2 for Int16, 4 for Int32 or Float), float flag,
    // channels and rate of the input; toRate of the output.
    void setup(int bytesPerSample, bool isFloat, int channels, int fromRate, int toChannels, int toRate,
               bool toFloat = false, int toBytesPerSample = 2);
    QByteArray convert(const QByteArray &in);

private:
    int m_inBytes = 2, m_inChannels = 1, m_inRate = 11025, m_outChannels = 1, m_outRate = 11025, m_outBytes = 2;
    bool m_inFloat = false, m_outFloat = false;
    double m_pos = 0;
    float m_last = 0;
    bool m_haveLast = false;
};
