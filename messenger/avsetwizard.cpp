/*
 * Builds the audio and video set-up wizard as a stack of eight pages in a dialog, moved one page
 * at a time by Back and Next. Every move goes through goTo and pageRule, which stop what the
 * neighbouring pages had running on TAvSetDevices and start what the new page needs: the camera
 * preview, the test sound or the microphone looped back to the speaker. The devices' signals drive
 * the preview label, the test button's caption and the level meter, and the sliders drive the
 * devices' volumes. Finishing writes the chosen list positions with WriteAvChoice. Every way out
 * ends in done, which stops all devices.
 */
#include "avsetwizard.h"

#include "appfiles.h"
#include "avsetdevices.h"
#include "messagebox.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Next switches between NextText and FinishText. The test button switches between TestText and
// StopText, and BTTestSpeakerClick compares the button's caption with StopText to decide whether a
// click stops the sound or starts it.
const QString NextText = QStringLiteral("下一步(&N)");
const QString FinishText = QStringLiteral("完成");
const QString TestText = QStringLiteral("单击测试扬声器(&T)");
const QString StopText = QStringLiteral("停止(&S)");
// NoCamera and NoSound appear in message boxes, and NoCamera also appears in the preview label.
const QString NoCamera = QStringLiteral("没有在您的机器上检测到任何视频捕获设备！");
const QString NoSound = QStringLiteral("没有在您的机器上检测到任何声音设备！");

// A page of the wizard: its lines of text, then whatever the caller adds.
QWidget *page(QStackedWidget *stack, const char *name, const QStringList &lines, QVBoxLayout **layoutOut = nullptr)
{
    auto *w = new QWidget(stack);
    w->setObjectName(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(w);
    for (const QString &line : lines) {
        auto *label = new QLabel(line, w);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    // With layoutOut set, the caller keeps adding widgets and puts in its own stretch. Without it,
    // the stretch goes in here so that the text stays at the top of the page.
    if (layoutOut)
        *layoutOut = layout;
    else
        layout->addStretch();
    // Pages are appended, so the order of page() calls fixes each page's index, and that order
    // must match the Page enum from First (0) to Competed (7).
    stack->addWidget(w);
    return w;
}

QComboBox *deviceList(QWidget *parent, const char *name)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setMinimumWidth(260);
    return c;
}

// A device list behind its label ("摄像机(&C):"), the label's accelerator reaching the list.
void labelled(QVBoxLayout *layout, const QString &text, QComboBox *list)
{
    // The label shares the list's parent, and setBuddy makes the label's & accelerator move focus
    // to the list.
    auto *label = new QLabel(text, list->parentWidget());
    label->setBuddy(list);
    layout->addWidget(label);
    layout->addWidget(list);
}

QSlider *volumeSlider(QGroupBox *group, const char *name, int value)
{
    auto *s = new QSlider(Qt::Horizontal, group);
    s->setObjectName(QString::fromLatin1(name));
    // The range 0 to 100 matches the percent volumes that the slider's valueChanged hands to the
    // devices.
    s->setRange(0, 100);
    s->setValue(value);
    auto *l = new QHBoxLayout(group);
    l->addWidget(s);
    return s;
}

int validPosition(const QComboBox *list)
{
    // An empty combo box reports -1. The range check turns that, or any index outside the list,
    // into -1, the "nothing chosen" value that WriteAvChoice leaves unwritten.
    const int position = list->currentIndex();
    return position >= 0 && position < list->count() ? position : -1;
}

// The QPointer clears itself when the wizard is deleted, so the next RunAvSetWizard opens a new
// wizard instead of raising a dead one.
QPointer<TAVSetForm> g_openWizard;

} // namespace

TLevelMeter::TLevelMeter(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(200, 30);
}

void TLevelMeter::setLevels(qreal left, qreal right)
{
    // Values outside 0 to 1 are pinned. A peak of 1.3 draws a full bar, and -0.2 draws an empty
    // one.
    m_left = std::clamp(left, 0.0, 1.0);
    m_right = std::clamp(right, 0.0, 1.0);
    update();
}

void TLevelMeter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const int gap = 2;
    // Two bars and three gaps share the height. At the minimum height of 30: (30 - 6) / 2 = 12 px
    // per bar, with the left bar at y 2 and the right bar at y 16.
    const int barHeight = (height() - 3 * gap) / 2;
    const qreal levels[2] = {m_left, m_right};
    for (int c = 0; c < 2; ++c) {
        const QRect bar(gap, gap + c * (barHeight + gap), width() - 2 * gap, barHeight);
        // With a width of 200 the bar is 196 px wide, yellow starts at int(117.6) = 117 and red at
        // int(166.6) = 166. A level of 0.7 fills 137 px: green 0 to 117, yellow 117 to 137, no
        // red.
        const int filled = int(bar.width() * levels[c]);
        const int yellow = int(bar.width() * YellowFrom);
        const int red = int(bar.width() * RedFrom);
        auto zone = [&](int from, int to, const QColor &colour) {
            // Each zone is cut off at the filled length, and a zone that ends up empty or negative
            // is not drawn.
            const int end = std::min(to, filled);
            if (end > from)
                p.fillRect(QRect(bar.left() + from, bar.top(), end - from, bar.height()), colour);
        };
        zone(0, yellow, QColor(0, 200, 0));
        zone(yellow, red, QColor(240, 220, 0));
        zone(red, bar.width(), QColor(230, 0, 0));
    }
}

TAVSetForm::TAVSetForm(TAvSetDevices *devices, QWidget *parent)
    : QDialog(parent), m_devices(devices ? devices : new TAvSetDevices(this))
{
    setObjectName(QStringLiteral("AVSetForm"));
    setWindowTitle(QStringLiteral("音频视频调节向导"));
    auto *main = new QVBoxLayout(this);
    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    main->addWidget(PageControl1);

    page(PageControl1, "First",
         {QStringLiteral("此向导可以帮助您验证摄像机、扬声器和麦克风是否工作正常。"), QStringLiteral("继续之前："),
          QStringLiteral("1. 关闭显示视频、播放或记录声音的所有其他程序。"),
          QStringLiteral("2. 确保您的摄像机、扬声器和麦克风已经插好并打开。"),
          QStringLiteral("若要继续，请单击“下一步”。")});

    QVBoxLayout *l = nullptr;
    QWidget *w = page(PageControl1, "SelCamera", {QStringLiteral("请选择要使用的摄像机。")}, &l);
    CBCamera = deviceList(w, "CBCamera");
    labelled(l, QStringLiteral("摄像机(&C):"), CBCamera);
    l->addStretch();

    w = page(PageControl1, "SetCamera", {QStringLiteral("调整您的摄像机使下面显示的图像正是您所需要的。")}, &l);
    VideoPreview = new QLabel(w);
    VideoPreview->setObjectName(QStringLiteral("VideoPreview"));
    VideoPreview->setFixedSize(160, 120);
    VideoPreview->setAlignment(Qt::AlignCenter);
    VideoPreview->setWordWrap(true);
    VideoPreview->setStyleSheet(QStringLiteral("background: black; color: white;"));
    l->addWidget(VideoPreview, 0, Qt::AlignHCenter);
    l->addStretch();

    page(PageControl1, "AudioSetAttension",
         {QStringLiteral("为了获得最佳效果，请按如下方式调整您的扬声器和麦克风："),
          QStringLiteral("1. 将麦克风靠近您的嘴部 -- 通常情况下 3 到 5 英寸。"),
          QStringLiteral("2. 使麦克风远离扬声器（或使用耳机）以避免回声。"), QStringLiteral("若要继续，请单击“下一步”。")});

    w = page(PageControl1, "SelAudioDevice", {QStringLiteral("请选择您要使用的麦克风和扬声器：")}, &l);
    CBMic = deviceList(w, "CBMic");
    CBSpeaker = deviceList(w, "CBSpeaker");
    labelled(l, QStringLiteral("麦克风(&M):"), CBMic);
    labelled(l, QStringLiteral("扬声器(&S):"), CBSpeaker);
    l->addStretch();

    w = page(PageControl1, "TestSpeaker",
             {QStringLiteral("确保您的扬声器或耳机已插好且音量合适。"), QStringLiteral("使音量保持合适大小以避免回声。")}, &l);
    BTTestSpeaker = new QPushButton(TestText, w);
    BTTestSpeaker->setObjectName(QStringLiteral("BTTestSpeaker"));
    l->addWidget(BTTestSpeaker, 0, Qt::AlignLeft);
    GBSpeakerVolume = new QGroupBox(QStringLiteral("扬声器音量(&V)"), w);
    GBSpeakerVolume->setObjectName(QStringLiteral("GBSpeakerVolume"));
    // The sliders start from the devices' current volumes, so moving a slider changes the volume
    // from where it already was.
    TBSpeakerVolume = volumeSlider(GBSpeakerVolume, "TBSpeakerVolume", m_devices->speakerVolume());
    l->addWidget(GBSpeakerVolume);
    l->addStretch();

    w = page(PageControl1, "TestMic",
             {QStringLiteral("请对着麦克风以正常说话的语音阅读以下文字："),
              QStringLiteral("“如果当我说话时指示进入黄色区域，说明麦克风调整得合适。如果不是，则需要我把麦克风移近一些。”")},
             &l);
    LevelMeter = new TLevelMeter(w);
    LevelMeter->setObjectName(QStringLiteral("LevelMeter"));
    l->addWidget(LevelMeter);
    GBMicVolume = new QGroupBox(QStringLiteral("麦克风量(&M)"), w);
    GBMicVolume->setObjectName(QStringLiteral("GBMicVolume"));
    TBMicVolume = volumeSlider(GBMicVolume, "TBMicVolume", m_devices->micVolume());
    l->addWidget(GBMicVolume);
    l->addStretch();

    page(PageControl1, "Competed",
         {QStringLiteral("“音频和视频调节向导”现在已经运行完毕。"),
          QStringLiteral("如果以后摄像机、扬声器或麦克风出现问题，或者需要更改其他程序中的音频或视频设置，请再次运行此向导。"),
          QStringLiteral("若要关闭该向导，请单击“完成”。")});

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    BTPrev = new QPushButton(QStringLiteral("上一步(&B)"), this);
    BTPrev->setObjectName(QStringLiteral("BTPrev"));
    BTNext = new QPushButton(NextText, this);
    BTNext->setObjectName(QStringLiteral("BTNext"));
    BTNext->setDefault(true);
    BTCancel = new QPushButton(QStringLiteral("取消"), this);
    BTCancel->setObjectName(QStringLiteral("BTCancel"));
    buttons->addWidget(BTPrev);
    buttons->addWidget(BTNext);
    buttons->addWidget(BTCancel);
    main->addLayout(buttons);
    // pageRule runs only on the first move, so the first page needs Back disabled by hand.
    BTPrev->setEnabled(false);

    connect(BTNext, &QPushButton::clicked, this, &TAVSetForm::BTNextClick);
    connect(BTPrev, &QPushButton::clicked, this, &TAVSetForm::BTPrevClick);
    connect(BTCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BTTestSpeaker, &QPushButton::clicked, this, &TAVSetForm::BTTestSpeakerClick);
    // The volume setters are virtual, so a subclass handed in by a test receives the slider
    // changes too.
    connect(TBSpeakerVolume, &QSlider::valueChanged, m_devices, &TAvSetDevices::setSpeakerVolume);
    connect(TBMicVolume, &QSlider::valueChanged, m_devices, &TAvSetDevices::setMicVolume);
    // Each lambda has a widget as its context, so the connection ends by itself if that widget is
    // destroyed before the devices.
    connect(m_devices, &TAvSetDevices::frameReady, VideoPreview,
            [this](const QImage &frame) { VideoPreview->setPixmap(QPixmap::fromImage(frame)); });
    connect(m_devices, &TAvSetDevices::testSoundStarted, BTTestSpeaker, [this] { BTTestSpeaker->setText(StopText); });
    connect(m_devices, &TAvSetDevices::testSoundStopped, BTTestSpeaker, [this] { BTTestSpeaker->setText(TestText); });
    connect(m_devices, &TAvSetDevices::levels, LevelMeter, &TLevelMeter::setLevels);
}

TAVSetForm::~TAVSetForm()
{
    // The devices may outlive the wizard (a caller's): nothing of theirs reaches it now.
    m_devices->disconnect(this);
    for (QObject *receiver : std::initializer_list<QObject *>{VideoPreview, BTTestSpeaker, LevelMeter})
        m_devices->disconnect(receiver);
    // Covers a dialog that is destroyed without done, so the devices are stopped in either case.
    m_devices->stopAll();
}

QString TAVSetForm::TestSoundFile() { return AppFile(QStringLiteral("Sound/TestSnd.wav")); }

int TAVSetForm::pageIndex() const { return PageControl1->currentIndex(); }

void TAVSetForm::BTNextClick()
{
    // On the last page, Next acts as Finish.
    if (pageIndex() == Competed)
        finish();
    else
        goTo(pageIndex() + 1);
}

void TAVSetForm::BTPrevClick()
{
    if (pageIndex() > First)
        goTo(pageIndex() - 1);
}

void TAVSetForm::goTo(int index)
{
    PageControl1->setCurrentIndex(index);
    // pageRule reads the page from the stack, so the index has to be set first.
    pageRule();
}

void TAVSetForm::pageRule()
{
    const int index = pageIndex();
    // Next is disabled on Competed here, and the Competed case enables it again as Finish.
    BTPrev->setEnabled(index > First);
    BTNext->setEnabled(index < Competed);
    switch (index) {
    // Back from SetCamera lands here, so the preview is stopped. The list is refilled on every
    // visit, which puts the selection back on the first camera.
    case SelCamera: {
        m_devices->stopPreview();
        const QStringList cameras = m_devices->cameras();
        CBCamera->clear();
        if (cameras.isEmpty()) {
            MsgBox::Info(this, NoCamera);
            // Without a camera the camera pages are skipped. goTo runs pageRule again for the
            // target page, and the return stops this case from going on for the skipped page.
            goTo(AudioSetAttension);
            return;
        }
        CBCamera->addItems(cameras);
        CBCamera->setCurrentIndex(0);
        break;
    }
    case SetCamera:
        // Reached by Back from AudioSetAttension after the camera pages were skipped, the list is
        // empty and the label shows NoCamera instead of the open error.
        VideoPreview->clear();
        if (!m_devices->startPreview(validPosition(CBCamera)))
            VideoPreview->setText(CBCamera->count() ? QStringLiteral("打开视频捕获设备时出错。") : NoCamera);
        break;
    case AudioSetAttension:
        m_devices->stopPreview();
        break;
    case SelAudioDevice: {
        // Back from TestSpeaker lands here, so its test sound is stopped.
        m_devices->stopTestSound();
        const QStringList microphones = m_devices->microphones();
        const QStringList speakers = m_devices->speakers();
        CBMic->clear();
        CBSpeaker->clear();
        // The wizard gives up on audio only when both lists are empty. If just one is empty, its
        // combo box yields -1 and the later pages see a missing device.
        if (microphones.isEmpty() && speakers.isEmpty()) {
            MsgBox::Info(this, NoSound);
            goTo(Competed);
            return;
        }
        CBMic->addItems(microphones);
        CBSpeaker->addItems(speakers);
        break;
    }
    case TestSpeaker:
        // Back from TestMic lands here, so the loop-back is stopped.
        m_devices->stopLoopBack();
        break;
    case TestMic:
        m_devices->stopTestSound();
        // Back from Competed lands here, so Finish turns back into Next. The meter is zeroed so
        // that no old peaks show.
        BTNext->setText(NextText);
        LevelMeter->setLevels(0, 0);
        // A false return from startLoopBack, for example with a missing device, leaves the meter
        // at zero.
        m_devices->startLoopBack(validPosition(CBMic), validPosition(CBSpeaker));
        break;
    case Competed:
        m_devices->stopLoopBack();
        BTNext->setText(FinishText);
        BTNext->setEnabled(true);
        break;
    default:
        break;
    }
}

void TAVSetForm::BTTestSpeakerClick()
{
    // While a test sound plays, the button's caption is StopText, so the same button stops it.
    if (BTTestSpeaker->text() == StopText) {
        m_devices->stopTestSound();
        return;
    }
    if (validPosition(CBSpeaker) < 0) {
        MsgBox::Info(this, NoSound);
        return;
    }
    // On failure, the existence of the file tells the two causes apart: a missing file is named,
    // and otherwise the device is blamed.
    if (!m_devices->startTestSound(validPosition(CBSpeaker), TestSoundFile()))
        MsgBox::Info(this, QFileInfo::exists(TestSoundFile()) ? QStringLiteral("打开声音设备时出错。")
                                                      : QStringLiteral("找不到测试声音文件 ") + TestSoundFile());
}

void TAVSetForm::finish()
{
    // completed is left at its default because WriteAvChoice creates the key in any case. Even a
    // run with every position -1 marks the wizard as run.
    AvChoice choice;
    choice.videoDevice = validPosition(CBCamera);
    choice.micDevice = validPosition(CBMic);
    choice.speakerDevice = validPosition(CBSpeaker);
    WriteAvChoice(choice);
    accept();
}

void TAVSetForm::done(int result)
{
    // Reached on finish, Cancel and closing the window alike.
    m_devices->stopAll();
    QDialog::done(result);
}

bool RunAvSetWizard(QWidget *parent)
{
    // A call made while a wizard's exec is still running only raises that wizard and returns the
    // stored state at once.
    if (g_openWizard) {
        g_openWizard->raise();
        g_openWizard->activateWindow();
    } else {
        auto *wizard = new TAVSetForm(nullptr, parent);
        g_openWizard = wizard;
        wizard->exec();
        // exec blocks until the dialog is done, so the wizard is deleted here and the QPointer
        // clears itself.
        delete wizard;
    }
    // Reads the key, not this run's result, so a run cancelled after an earlier completed run
    // still returns true.
    return ReadAvChoice().completed;
}
