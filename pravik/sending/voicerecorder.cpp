/*
 * Records the default microphone into a WAV file in the program folder, plays it back, and also
 * shows the read-only letter window. BtStartClick writes an empty 44-byte header with CreateWav,
 * reopens the file just past it and lets a QAudioSource append 8000 Hz mono 16-bit samples.
 * BtStopClick stops the source and rewrites the header with the data size taken from the file
 * length. PlayClick streams the bytes after the header to a QAudioSink, and finishPlayback frees
 * the sink when it goes idle or stopped, or when Stop is pressed. The handlers share m_source,
 * m_sink and m_file, and btnClose's enabled state serves as the "nothing running" flag that
 * closeEvent and reject check.
 */
#include "sending/voicerecorder.h"

#include "appfiles.h"
#include "messagebox.h"
#include "skin.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtEndian>

namespace {

// Writes v little-endian at byte offset at; the caller must have sized b to reach at + 4 (or at +
// 2 for put16), as WavHeader's 44 bytes do.
void put32(QByteArray &b, int at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); }
void put16(QByteArray &b, int at, quint16 v) { qToLittleEndian<quint16>(v, b.data() + at); }

// The one format used both to record and to play: 8000 samples a second, one channel, signed
// 16-bit, so one second is 16000 bytes. Playback assumes the file holds this format and does not
// read it from the header.
QAudioFormat recordingFormat()
{
    QAudioFormat format;
    format.setSampleRate(8000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Absolute, cleaned path, so that two spellings of one folder compare equal; the constructor uses
// it to decide whether the listed file lies in the program folder.
QString folderOf(const QString &dir)
{
    return QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
}

} // namespace

// The RIFF size at offset 4 is 36 + dataBytes, the whole file less its first 8 bytes. The 16-byte
// "fmt " chunk has format tag 1 (PCM) and the "data" size sits at 40. For 1 channel, 16 bits and
// 8000 Hz, the byte rate at 28 is 1*8000*2 = 16000 and the block align at 32 is 2. bits is divided
// by 8 as an integer.
QByteArray WavHeader(int channels, int bits, int samplesPerSecond, quint32 dataBytes)
{
    QByteArray h(44, '\0');
    memcpy(h.data(), "RIFF", 4);
    put32(h, 4, 36 + dataBytes);
    memcpy(h.data() + 8, "WAVE", 4);
    memcpy(h.data() + 12, "fmt ", 4);
    put32(h, 16, 16);
    put16(h, 20, 1);
    put16(h, 22, quint16(channels));
    put32(h, 24, quint32(samplesPerSecond));
    put32(h, 28, quint32(channels * samplesPerSecond * (bits / 8)));
    put16(h, 32, quint16(channels * (bits / 8)));
    put16(h, 34, quint16(bits));
    memcpy(h.data() + 36, "data", 4);
    put32(h, 40, dataBytes);
    return h;
}

// Uses the default dataBytes of 0, giving sizes 36 and 0, which BtStopClick replaces later. A
// short write returns false but leaves the truncated file in place.
bool CreateWav(int channels, int bits, const QString &path, int samplesPerSecond)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray header = WavHeader(channels, bits, samplesPerSecond);
    return file.write(header) == header.size();
}

bool HasAudioInput()
{
    return !QMediaDevices::defaultAudioInput().isNull();
}

// Tries sound1.wav, sound2.wav, … in order; with sound1.wav and sound3.wav present it returns
// sound2.wav. The loop ends only when a free name is found.
QString NewRecordingName(const QString &folder)
{
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("sound%1.wav").arg(n);
        if (!QFileInfo::exists(QDir(folder).filePath(name)))
            return name;
    }
}

TfrmRecord::TfrmRecord(QWidget *parent, const QString &listedFile) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRecord"));
    setWindowTitle(QStringLiteral("录制声音"));
    Label2 = new QLabel(QStringLiteral("路  径："), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setReadOnly(true);
    Edit2->setFrame(false);
    Label1 = new QLabel(QStringLiteral("文件名："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    BtStart = new QPushButton(QStringLiteral("开始录制(&R)"), this);
    BtStart->setObjectName(QStringLiteral("BtStart"));
    Play = new QPushButton(QStringLiteral("开始播放(&P)"), this);
    Play->setObjectName(QStringLiteral("Play"));
    Play->setEnabled(false);
    BtStop = new QPushButton(QStringLiteral("停止(&S)"), this);
    BtStop->setObjectName(QStringLiteral("BtStop"));
    BtStop->setEnabled(false);
    btnClose = new QPushButton(QStringLiteral("关闭(&C)"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    LabelDevice = new QLabel(this);
    LabelDevice->setObjectName(QStringLiteral("LabelDevice"));
    LabelDevice->setWordWrap(true);

    auto *grid = new QGridLayout;
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(Edit2, 0, 1);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(Edit1, 1, 1);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {BtStart, Play, BtStop, btnClose})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(LabelDevice);
    layout->addLayout(buttons);

    // The file: the sender's recording when it lies in the program folder, else a new name.
    const QString folder = folderOf(AppDir());
    // Edit2 shows AppDir() as it is, while the comparison below uses folderOf; RecordingPath joins
    // Edit2 and Edit1.
    Edit2->setText(AppDir());
    // The folder shown whole where the screen has room for it.
    ShowWholeText(Edit2, 480);
    // The listed file is reused only if it exists and its cleaned folder equals the program
    // folder; Play is then offered before anything is recorded.
    if (!listedFile.isEmpty() && QFileInfo::exists(listedFile) &&
        folderOf(QFileInfo(listedFile).absolutePath()) == folder) {
        Edit1->setText(QFileInfo(listedFile).fileName());
        Play->setEnabled(true);
    } else {
        Edit1->setText(NewRecordingName(folder));
    }

    // The devices.
    m_hasInput = !QMediaDevices::defaultAudioInput().isNull();
    m_hasOutput = !QMediaDevices::defaultAudioOutput().isNull();
    QStringList missing;
    if (!m_hasInput)
        missing << QStringLiteral("没有找到录音设备（麦克风），不能录音。");
    if (!m_hasOutput)
        missing << QStringLiteral("没有找到放音设备（扬声器），不能播放。");
    // Each missing device gets its own line; the label is hidden when nothing is missing.
    LabelDevice->setText(missing.join(QLatin1Char('\n')));
    LabelDevice->setVisible(!missing.isEmpty());
    // "开始录制(&R)" stays offered without a microphone: pressing it says
    // that the media device cannot be opened.
    if (!m_hasOutput)
        Play->setEnabled(false);

    connect(BtStart, &QPushButton::clicked, this, &TfrmRecord::BtStartClick);
    connect(BtStop, &QPushButton::clicked, this, &TfrmRecord::BtStopClick);
    connect(Play, &QPushButton::clicked, this, &TfrmRecord::PlayClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

// The source and the sink, which write or read m_file, are stopped and freed before the file is.
TfrmRecord::~TfrmRecord()
{
    if (m_source)
        m_source->stop();
    if (m_sink)
        m_sink->stop();
    delete m_source;
    delete m_sink;
    delete m_file;
}

// Recording and playback each open this path afresh.
QString TfrmRecord::RecordingPath() const
{
    return QDir(Edit2->text()).filePath(Edit1->text());
}

// Returns the buttons to the state in which nothing runs; Play is offered only with a speaker and
// an existing file at RecordingPath.
void TfrmRecord::idle()
{
    BtStart->setEnabled(true);
    btnClose->setEnabled(true);
    BtStop->setEnabled(false);
    Play->setEnabled(m_hasOutput && QFileInfo::exists(RecordingPath()));
}

void TfrmRecord::BtStartClick()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    // CreateWav truncates any file at RecordingPath, so recording over a reused listed file
    // replaces it.
    bool ok = !device.isNull() && CreateWav(1, 16, RecordingPath(), 8000);
    if (ok) {
        delete m_file;
        m_file = new QFile(RecordingPath());
        // ReadWrite keeps the header just written, and seek(44) makes the samples follow it.
        ok = m_file->open(QIODevice::ReadWrite) && m_file->seek(44);
    }
    if (ok) {
        delete m_source;
        // start(m_file) has the source push the samples into the open file.
        m_source = new QAudioSource(device, recordingFormat(), this);
        m_source->start(m_file);
        ok = m_source->error() == QAudio::NoError;
    }
    // A failure at the device, the header, the file or the source start ends here with the start
    // buttons restored; Recorded keeps its earlier value.
    if (!ok) {
        BtStart->setEnabled(true);
        btnClose->setEnabled(true);
        BtStop->setEnabled(false);
        MsgBox::Show(QStringLiteral("媒体设备初始化失败！"), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, this);
        return;
    }
    BtStart->setEnabled(false);
    btnClose->setEnabled(false);
    Play->setEnabled(false);
    BtStop->setEnabled(true);
    // Recorded is set as soon as recording starts; BtStopClick clears it if the header cannot be
    // finished.
    Recorded = true;
}

void TfrmRecord::BtStopClick()
{
    // During playback Stop only ends the playback; the recording file is not touched.
    if (m_sink) {
        finishPlayback();
        return;
    }
    bool ok = true;
    if (m_source) {
        m_source->stop();
        delete m_source;
        m_source = nullptr;
    }
    if (m_file) {
        // The header takes the size of what was recorded.
        const qint64 data = qMax<qint64>(0, m_file->size() - 44);
        // The data size is the file length past the 44-byte header, clamped at 0; a 16044-byte
        // file gives 16000, one second. The header is overwritten in place, leaving the samples
        // after it as they are, and the file's error is checked after close() has flushed it.
        ok = m_file->seek(0) && m_file->write(WavHeader(1, 16, 8000, quint32(data))) == 44;
        m_file->close();
        ok = ok && m_file->error() == QFileDevice::NoError;
        delete m_file;
        m_file = nullptr;
    }
    // idle() runs first so that the failure branch can then disable Play again.
    idle();
    if (!ok) {
        // A header without its samples is not handed to the sender.
        Recorded = false;
        Play->setEnabled(false);
        MsgBox::Show(QStringLiteral("保存声音文件出错!"), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, this);
    }
}

void TfrmRecord::PlayClick()
{
    // Without a speaker the click does nothing.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;
    // Any earlier file handle is replaced by a fresh read-only one positioned at the first sample.
    delete m_file;
    m_file = new QFile(RecordingPath());
    if (!m_file->open(QIODevice::ReadOnly) || !m_file->seek(44)) {
        delete m_file;
        m_file = nullptr;
        return; // playback errors are silent
    }
    delete m_sink;
    m_sink = new QAudioSink(device, recordingFormat(), this);
    // The sink reports IdleState when it has drained the file and StoppedState when stopped.
    // finishPlayback is queued rather than called here, so the sink is not torn down inside its
    // own signal.
    connect(m_sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState)
            QMetaObject::invokeMethod(this, [this] { finishPlayback(); }, Qt::QueuedConnection);
    });
    m_sink->start(m_file);
    // The controls lock as during recording; only Stop stays usable, and the disabled btnClose
    // also blocks closing the window.
    BtStop->setEnabled(true);
    Play->setEnabled(false);
    BtStart->setEnabled(false);
    btnClose->setEnabled(false);
}

// Reached from Stop or from the queued state change. Because m_sink is cleared first, whichever
// comes second returns at the null check. disconnect keeps stop() from queueing another call, and
// deleteLater defers freeing the sink to the event loop.
void TfrmRecord::finishPlayback()
{
    if (!m_sink)
        return;
    QAudioSink *sink = m_sink;
    m_sink = nullptr;
    sink->disconnect(this);
    sink->stop();
    sink->deleteLater();
    if (m_file) {
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
    idle();
}

void TfrmRecord::closeEvent(QCloseEvent *event)
{
    // Not while recording or playing.
    if (!btnClose->isEnabled()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape arrives through reject rather than closeEvent, so it needs the same check; while
// something runs the key is ignored.
void TfrmRecord::reject()
{
    if (btnClose->isEnabled())
        QDialog::reject();
}

// Shows the fixed letter text, read-only, in a 491 by 352 window.
TFormYY::TFormYY(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormYY"));
    setWindowTitle(QStringLiteral("语音短信信息安全责任书"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setPlainText(QStringLiteral(
        "语 音 短 信\n"
        "信息安全责任书\n\n"
        "为加强语音短信业务的信息安全管理，维护国家安全和社会稳定，保护用户的合法权益，"
        "经销商及其用户在使用语音短信业务时应遵守以下条款：\n\n"
        "一、不得利用语音短信业务制作、复制、发布、传播含有下列内容的信息：\n"
        "  1. 反对宪法所确定的基本原则的；\n"
        "  2. 危害国家安全，泄露国家秘密，颠覆国家政权，破坏国家统一的；\n"
        "  3. 损害国家荣誉和利益的；\n"
        "  4. 煽动民族仇恨、民族歧视，破坏民族团结的；\n"
        "  5. 破坏国家宗教政策，宣扬邪教和封建迷信的；\n"
        "  6. 散布谣言，扰乱社会秩序，破坏社会稳定的；\n"
        "  7. 散布淫秽、色情、赌博、暴力、凶杀、恐怖或者教唆犯罪的；\n"
        "  8. 侮辱或者诽谤他人，侵害他人合法权益的；\n"
        "  9. 含有法律、行政法规禁止的其他内容的。\n\n"
        "二、不得向未经同意的用户发送商业广告等语音短信，用户明确拒绝接收后应立即停止发送。\n\n"
        "三、应建立健全信息安全管理制度，对发送的语音内容进行审核，并保存发送记录以备查询。\n\n"
        "四、违反以上条款的，服务商有权立即停止其语音短信业务，由此产生的一切后果由违约方承担。\n\n"
        "2007 年5 月1 日"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
    resize(491, 352);
}
