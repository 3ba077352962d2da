#pragma once
// The messenger's camera, microphone and speaker, through Qt Multimedia.
//
// Devices are known by their position in the system's lists (cameras(),
// microphones(), speakers()), which is what the settings store's key "AV"
// keeps (VideoDevice, MicDevice, SpeakerDevice). A machine without a device
// gets empty lists and starts that returns false: nothing here throws or
// crashes for a missing device.
//
// The set-up wizard drives one TAvSetDevices object: the camera preview, the
// test sound on a speaker and the microphone looped back to a speaker with
// its level. Tests hand the wizard a subclass with devices of their own.
// The positions are those of the calls' device layer (platform/avdevices),
// which opens the same Qt Multimedia lists by position.
#include <QAudioDevice>
#include <QCameraDevice>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QAudioSink;
class QAudioSource;
class QCamera;
class QMediaCaptureSession;
class QSoundEffect;
class QVideoSink;
class AvLoopBuffer;

// What the wizard stored under "AV"; -1 where nothing is stored.
struct AvChoice {
    bool completed = false; // the key exists: the wizard has been run to its end
    int videoDevice = -1;
    int micDevice = -1;
    int speakerDevice = -1;
};
AvChoice ReadAvChoice();
// Creates the key and writes each position that is >= 0.
void WriteAvChoice(const AvChoice &choice);

// The system's devices by position; a null device for a position outside the list.
QCameraDevice CameraAt(int position);
QAudioDevice MicrophoneAt(int position);
QAudioDevice SpeakerAt(int position);

class TAvSetDevices : public QObject {
    Q_OBJECT
public:
    explicit TAvSetDevices(QObject *parent = nullptr);
    ~TAvSetDevices() override;

    // Names in the system's order; empty without such a device.
    virtual QStringList cameras() const;
    virtual QStringList microphones() const;
    virtual QStringList speakers() const;

    // The camera's picture at 160 x 120, delivered by frameReady. False when
    // the camera cannot be opened.
    virtual bool startPreview(int camera);
    virtual void stopPreview();

    // Plays the wave file once on the speaker; testSoundStarted and
    // testSoundStopped (also at its end) follow. False when the speaker or
    // the file is missing.
    virtual bool startTestSound(int speaker, const QString &file);
    virtual void stopTestSound();

    // The microphone (44100 Hz, 16 bits, stereo) looped back to the speaker
    // through a bounded ring buffer; levels reports each buffer's peaks.
    // False when either device is missing or cannot be opened.
    virtual bool startLoopBack(int microphone, int speaker);
    virtual void stopLoopBack();

    // Volumes 0 to 100: the speaker's for the test sound and the loop-back,
    // the microphone's for the capture.
    virtual void setSpeakerVolume(int percent);
    virtual void setMicVolume(int percent);
    int speakerVolume() const { return m_speakerVolume; }
    int micVolume() const { return m_micVolume; }

    // Stops everything above (errors ignored).
    void stopAll();

    // Loop-back sizes: capture buffers, ring buffer, playback buffer.
    static constexpr int CaptureBufferBytes = 4096;
    static constexpr int RingBufferBytes = 40 * 8192;
    static constexpr int PlaybackBufferBytes = 15 * 8192;

signals:
    void frameReady(const QImage &frame);
    void testSoundStarted();
    void testSoundStopped();
    // Peaks of the left and right channel, 0 to 1.
    void levels(qreal left, qreal right);

protected:
    int m_speakerVolume = 80;
    int m_micVolume = 80;

private:
    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_capture = nullptr;
    QVideoSink *m_sink = nullptr;
    QSoundEffect *m_sound = nullptr;
    bool m_soundPlaying = false;
    QAudioSource *m_source = nullptr;
    QAudioSink *m_output = nullptr;
    AvLoopBuffer *m_ring = nullptr;
};

// Peaks of interleaved 16-bit stereo samples, 0 to 1 (a trailing odd byte or
// half frame is ignored).
void StereoPeaks(const char *data, qint64 bytes, qreal *left, qreal *right);
