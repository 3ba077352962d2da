#pragma once
// The voice recorder "录制声音" and the voice letter "语音短信信息安全责任书"
// of the voice sender.
//
// The recorder records from the default microphone into a WAV file in the
// program folder (8000 samples a second, 16 bits, mono) and plays it back.
// The file starts as the 44-byte header of an empty PCM WAV (CreateWav); the
// samples follow it and the two sizes of the header are written when the
// recording stops. Without a microphone (or speaker) the window says so and
// its record (or play) button stays disabled.
#include <QByteArray>
#include <QDialog>
#include <QString>

#include <functional>

class QAudioSink;
class QAudioSource;
class QFile;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The 44-byte header of an empty PCM WAV file.
QByteArray WavHeader(int channels, int bits, int samplesPerSecond, quint32 dataBytes = 0);
// Writes the empty header to path, replacing the file; false when it cannot.
bool CreateWav(int channels, int bits, const QString &path, int samplesPerSecond);
// Whether the machine has a microphone.
bool HasAudioInput();
// "sound" + n + ".wav" with the smallest n >= 1 not taken in folder.
QString NewRecordingName(const QString &folder);

class TfrmRecord : public QDialog {
    Q_OBJECT
public:
    // listedFile: the voice sender's listed file; reused when it lies in the program folder.
    explicit TfrmRecord(QWidget *parent = nullptr, const QString &listedFile = QString());
    ~TfrmRecord() override;

    QLabel *Label2 = nullptr;      // "路  径："
    QLineEdit *Edit2 = nullptr;    // the folder
    QLabel *Label1 = nullptr;      // "文件名："
    QLineEdit *Edit1 = nullptr;    // the file name
    QPushButton *BtStart = nullptr; // "开始录制(&R)"
    QPushButton *Play = nullptr;    // "开始播放(&P)"
    QPushButton *BtStop = nullptr;  // "停止(&S)"
    QPushButton *btnClose = nullptr; // "关闭(&C)"
    QLabel *LabelDevice = nullptr;  // what is missing: microphone, speaker

    bool Recorded = false;
    QString RecordingPath() const;

    void BtStartClick();
    void BtStopClick();
    void PlayClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void finishPlayback();
    void idle();

    bool m_hasInput = false;
    bool m_hasOutput = false;
    QAudioSource *m_source = nullptr;
    QAudioSink *m_sink = nullptr;
    QFile *m_file = nullptr;
};

// The letter window: a read-only text.
class TFormYY : public QDialog {
    Q_OBJECT
public:
    explicit TFormYY(QWidget *parent = nullptr);
    QPlainTextEdit *Memo1 = nullptr;
};

