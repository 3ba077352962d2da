// The audio and video set-up wizard: its pages shown with their controls,
// the page rules over devices of the test's own (which device runs on which
// page, the jumps when a camera or every sound device is missing), what
// finishing stores, and the wizard opened from the messenger's menu on this
// machine's real devices (none in CI).
#include "appfiles.h"
#include "avsetdevices.h"
#include "avsetwizard.h"
#include "messagebox.h"
#include "messenger/engine/messengerstore.h"
#include "quillcastwindow.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QTest>

namespace {

// Devices of the test: fixed lists, every start and stop logged, a frame
// and a level sent as soon as the camera or the loop-back starts.
class FakeDevices : public TAvSetDevices {
public:
    QStringList cameraList, micList, speakerList;
    QStringList log;
    bool soundPlaying = false;

    QStringList cameras() const override { return cameraList; }
    QStringList microphones() const override { return micList; }
    QStringList speakers() const override { return speakerList; }
    bool startPreview(int camera) override
    {
        log << QStringLiteral("preview %1").arg(camera);
        if (camera < 0 || camera >= cameraList.size())
            return false;
        QImage frame(160, 120, QImage::Format_RGB888);
        frame.fill(Qt::green);
        emit frameReady(frame);
        return true;
    }
    void stopPreview() override { log << QStringLiteral("stop preview"); }
    bool startTestSound(int speaker, const QString &file) override
    {
        log << QStringLiteral("sound %1 %2").arg(speaker).arg(QFileInfo(file).fileName());
        soundPlaying = true;
        emit testSoundStarted();
        return true;
    }
    void stopTestSound() override
    {
        log << QStringLiteral("stop sound");
        if (std::exchange(soundPlaying, false))
            emit testSoundStopped();
    }
    bool startLoopBack(int microphone, int speaker) override
    {
        log << QStringLiteral("loop %1 %2").arg(microphone).arg(speaker);
        emit levels(0.7, 0.2);
        return true;
    }
    void stopLoopBack() override { log << QStringLiteral("stop loop"); }
    QStringList take() { return std::exchange(log, {}); }
};

const QStringList pageNames = {"First", "SelCamera", "SetCamera", "AudioSetAttension",
                               "SelAudioDevice", "TestSpeaker", "TestMic", "Competed"};

// The controls each page shows, beside the three buttons.
const QList<QStringList> pageControls = {{},
                                         {"CBCamera"},
                                         {"VideoPreview"},
                                         {},
                                         {"CBMic", "CBSpeaker"},
                                         {"BTTestSpeaker", "GBSpeakerVolume", "TBSpeakerVolume"},
                                         {"LevelMeter", "GBMicVolume", "TBMicVolume"},
                                         {}};

void verifyShown(QWidget *window, const QStringList &names)
{
    for (const QString &name : names) {
        auto *w = window->findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        QVERIFY2(w->isVisible(), qPrintable(name));
    }
}

QStringList messages()
{
    QStringList texts;
    for (const MsgBox::Shown &s : MsgBox::recorded())
        texts << s.caption + QLatin1Char('|') + s.text;
    MsgBox::clearRecorded();
    return texts;
}

QStringList storedAv()
{
    const MessengerStore store(QStringLiteral("AV"));
    QStringList values;
    for (const QString &name : store.valueNames())
        values << name + QLatin1Char('=') + store.read(name);
    return values;
}

const QString noCamera = QStringLiteral("提示|没有在您的机器上检测到任何视频捕获设备！");
const QString noSound = QStringLiteral("提示|没有在您的机器上检测到任何声音设备！");

} // namespace

class TestAvSetWizard : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        qputenv("PV_LINK_SCOPE", QByteArray::number(QCoreApplication::applicationPid()) + "-avsetwizard");
        SetAppDir(m_dir.path());
        MessengerStore::setPath(m_dir.filePath(QStringLiteral("store.ini")));
        MsgBox::setRecording(true);
    }
    void init()
    {
        MsgBox::clearRecorded();
        QFile::remove(MessengerStore::path());
    }

    // Every page with its texts' controls shown, walked with every device present.
    void pagesShown()
    {
        FakeDevices devices;
        devices.cameraList = {QStringLiteral("USB 摄像头")};
        devices.micList = {QStringLiteral("内置麦克风"), QStringLiteral("耳机麦克风")};
        devices.speakerList = {QStringLiteral("内置扬声器")};
        TAVSetForm wizard(&devices);
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard, WaitLimitMs));
        QCOMPARE(wizard.windowTitle(), QStringLiteral("音频视频调节向导"));
        for (int index = 0; index < pageNames.size(); ++index) {
            QCOMPARE(wizard.pageIndex(), index);
            verifyShown(&wizard, QStringList{pageNames.at(index), "BTPrev", "BTNext", "BTCancel"} + pageControls.at(index));
            QCOMPARE(wizard.BTPrev->isEnabled(), index > 0);
            QVERIFY(wizard.BTNext->isEnabled());
            QCOMPARE(wizard.BTNext->text(), index == TAVSetForm::Competed ? QStringLiteral("完成") : QStringLiteral("下一步(&N)"));
            if (index == TAVSetForm::SelAudioDevice)
                wizard.CBMic->setCurrentIndex(1);
            if (index < TAVSetForm::Competed)
                QTest::mouseClick(wizard.BTNext, Qt::LeftButton);
        }
        QCOMPARE(wizard.CBCamera->currentText(), QStringLiteral("USB 摄像头"));
        QVERIFY(!wizard.VideoPreview->pixmap().isNull());
        QCOMPARE(wizard.LevelMeter->left(), 0.7);
        QCOMPARE(wizard.LevelMeter->right(), 0.2);
        QVERIFY(messages().isEmpty());
        QVERIFY(!ReadAvChoice().completed);
        QTest::mouseClick(wizard.BTNext, Qt::LeftButton);
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
        QCOMPARE(storedAv(), QStringList({"VideoDevice=0", "MicDevice=1", "SpeakerDevice=0"}));
        const AvChoice choice = ReadAvChoice();
        QVERIFY(choice.completed);
        QCOMPARE(choice.micDevice, 1);
    }

    // Which device starts and stops on each page, going on and back.
    void pageRules()
    {
        FakeDevices devices;
        devices.cameraList = {QStringLiteral("cam0"), QStringLiteral("cam1")};
        devices.micList = {QStringLiteral("mic0")};
        devices.speakerList = {QStringLiteral("spk0"), QStringLiteral("spk1")};
        TAVSetForm wizard(&devices);
        wizard.BTNextClick();
        QCOMPARE(devices.take(), QStringList({"stop preview"}));
        wizard.CBCamera->setCurrentIndex(1);
        wizard.BTNextClick();
        QCOMPARE(devices.take(), QStringList({"preview 1"}));
        wizard.BTNextClick();
        QCOMPARE(devices.take(), QStringList({"stop preview"}));
        wizard.BTPrevClick(); // back to the preview of the camera chosen
        QCOMPARE(devices.take(), QStringList({"preview 1"}));
        wizard.BTNextClick();
        wizard.BTNextClick();
        QCOMPARE(devices.take(), QStringList({"stop preview", "stop sound"}));
        wizard.CBSpeaker->setCurrentIndex(1);
        wizard.BTNextClick();
        QCOMPARE(devices.take(), QStringList({"stop loop"}));

        // The test sound's button: start, stop, and back to its caption at the file's end.
        wizard.BTTestSpeakerClick();
        QCOMPARE(devices.take(), QStringList({"sound 1 TestSnd.wav"}));
        QCOMPARE(wizard.BTTestSpeaker->text(), QStringLiteral("停止(&S)"));
        wizard.BTTestSpeakerClick();
        QCOMPARE(devices.take(), QStringList({"stop sound"}));
        QCOMPARE(wizard.BTTestSpeaker->text(), QStringLiteral("单击测试扬声器(&T)"));
        wizard.BTTestSpeakerClick();
        devices.soundPlaying = false;
        emit devices.testSoundStopped(); // played to its end
        QCOMPARE(wizard.BTTestSpeaker->text(), QStringLiteral("单击测试扬声器(&T)"));
        wizard.BTTestSpeakerClick();
        devices.take();

        // On to the microphone: the test sound stops, the loop-back starts; back stops it.
        wizard.BTNextClick();
        QCOMPARE(devices.take(), QStringList({"stop sound", "loop 0 1"}));
        QCOMPARE(wizard.BTTestSpeaker->text(), QStringLiteral("单击测试扬声器(&T)"));
        wizard.BTPrevClick();
        QCOMPARE(devices.take(), QStringList({"stop loop"}));
        wizard.BTNextClick();
        wizard.BTNextClick();
        QCOMPARE(devices.take(), QStringList({"stop sound", "loop 0 1", "stop loop"}));
        wizard.BTPrevClick(); // "完成" becomes "下一步(&N)" again
        QCOMPARE(wizard.BTNext->text(), QStringLiteral("下一步(&N)"));
        devices.take();

        // The volume sliders set the devices' volumes.
        wizard.TBMicVolume->setValue(35);
        wizard.TBSpeakerVolume->setValue(60);
        QCOMPARE(devices.micVolume(), 35);
        QCOMPARE(devices.speakerVolume(), 60);

        // Cancel stores nothing and leaves every device stopped.
        wizard.BTCancel->click();
        QCOMPARE(wizard.result(), int(QDialog::Rejected));
        QCOMPARE(devices.take(), QStringList({"stop preview", "stop sound", "stop loop"}));
        QVERIFY(!ReadAvChoice().completed);
        QVERIFY(messages().isEmpty());
    }

    // Missing devices: the message, the jump, and what finishing stores.
    void missingDevices_data()
    {
        QTest::addColumn<bool>("camera");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("stored");
        // Pages reached by pressing Next from the first page until the last.
        QTest::newRow("nothing") << false << false << QStringList{"3", "7"} << QStringList{noCamera, noSound}
                                 << QStringList{};
        QTest::newRow("camera, no sound") << true << false << QStringList{"1", "2", "3", "7"} << QStringList{noSound}
                                          << QStringList{"VideoDevice=0"};
        QTest::newRow("sound, no camera") << false << true << QStringList{"3", "4", "5", "6", "7"} << QStringList{noCamera}
                                          << QStringList{"MicDevice=0", "SpeakerDevice=0"};
    }
    void missingDevices()
    {
        QFETCH(bool, camera);
        QFETCH(bool, sound);
        QFETCH(QStringList, pages);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, stored);
        FakeDevices devices;
        if (camera)
            devices.cameraList = {QStringLiteral("cam")};
        if (sound) {
            devices.micList = {QStringLiteral("mic")};
            devices.speakerList = {QStringLiteral("spk")};
        }
        TAVSetForm wizard(&devices);
        QStringList reached;
        while (wizard.pageIndex() < TAVSetForm::Competed) {
            wizard.BTNextClick();
            reached << QString::number(wizard.pageIndex());
        }
        QCOMPARE(reached, pages);
        QCOMPARE(messages(), shown);
        QCOMPARE(wizard.BTNext->text(), QStringLiteral("完成"));
        QVERIFY(wizard.BTNext->isEnabled());
        wizard.BTNextClick();
        // The key exists, values or not: the calls count the wizard as run.
        QVERIFY(ReadAvChoice().completed);
        QCOMPARE(storedAv(), stored);
    }

    // Going back to a page whose device is missing, and the test sound without a speaker.
    void backToMissingDevices()
    {
        FakeDevices devices;
        TAVSetForm wizard(&devices);
        wizard.BTNextClick(); // no camera: on to the audio advice
        wizard.BTPrevClick(); // the preview page has no camera to show
        QCOMPARE(wizard.pageIndex(), int(TAVSetForm::SetCamera));
        QCOMPARE(wizard.VideoPreview->text(), QStringLiteral("没有在您的机器上检测到任何视频捕获设备！"));
        messages();
        devices.micList = {QStringLiteral("mic")}; // a microphone but no speaker
        wizard.BTNextClick();
        wizard.BTNextClick();
        wizard.BTNextClick();
        QCOMPARE(wizard.pageIndex(), int(TAVSetForm::TestSpeaker));
        devices.take();
        wizard.BTTestSpeakerClick();
        QCOMPARE(messages(), QStringList{noSound});
        QVERIFY(devices.take().isEmpty());
        wizard.BTNextClick();
        QCOMPARE(devices.take(), QStringList({"stop sound", "loop 0 -1"}));
    }

    // This machine's own devices (none in CI): whatever it has, the wizard
    // walks to its end and finishing stores the key.
    void systemDevices()
    {
        TAvSetDevices devices;
        QCOMPARE(devices.startPreview(devices.cameras().size()), false);
        QCOMPARE(devices.startTestSound(-1, TAVSetForm::TestSoundFile()), false);
        QCOMPARE(devices.startLoopBack(devices.microphones().size(), 0), false);
        devices.stopAll();
        TAVSetForm wizard;
        wizard.show();
        for (int presses = 0; presses < 7 && wizard.pageIndex() < TAVSetForm::Competed; ++presses)
            wizard.BTNextClick();
        QCOMPARE(wizard.pageIndex(), int(TAVSetForm::Competed));
        if (wizard.devices()->cameras().isEmpty())
            QVERIFY(messages().contains(noCamera));
        wizard.BTNextClick();
        QVERIFY(ReadAvChoice().completed);
    }

    // The menu item opens the wizard modally on its first page; one at a time.
    void openedFromMenu()
    {
        TQuillcastX window;
        window.show();
        bool seen = false;
        QTimer::singleShot(50, [&] {
            auto *wizard = qobject_cast<TAVSetForm *>(QApplication::activeModalWidget());
            if (!wizard)
                return;
            seen = true;
            verifyShown(wizard, {"First", "BTPrev", "BTNext", "BTCancel"});
            QVERIFY(!wizard->BTPrev->isEnabled());
            // A second request raises the open wizard instead of another.
            QVERIFY(!RunAvSetWizard(&window));
            QCOMPARE(window.findChildren<TAVSetForm *>().size(), 1);
            wizard->BTCancel->click();
        });
        window.item(QStringLiteral("MAVSets"))->trigger();
        QVERIFY(seen);
        QVERIFY(window.findChildren<TAVSetForm *>().isEmpty());
        QVERIFY(!ReadAvChoice().completed);
        QVERIFY(messages().isEmpty());
    }

    void stereoPeaks()
    {
        const qint16 samples[] = {100, -32768, -16384, 200, 0, 0};
        qreal left = -1, right = -1;
        StereoPeaks(reinterpret_cast<const char *>(samples), sizeof samples, &left, &right);
        QCOMPARE(left, 16384 / 32767.0);
        QCOMPARE(right, 1.0);
        // A half frame at the end is not read.
        StereoPeaks(reinterpret_cast<const char *>(samples), 6, &left, &right);
        QCOMPARE(left, 100 / 32767.0);
        QCOMPARE(right, 1.0);
        StereoPeaks(nullptr, 0, &left, &right);
        QCOMPARE(left, 0.0);
    }
};

QTEST_MAIN(TestAvSetWizard)
#include "tst_avsetwizard.moc"
