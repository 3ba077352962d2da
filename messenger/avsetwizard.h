#pragma once
// The audio and video set-up wizard: camera, microphone and speaker chosen,
// the camera's picture shown, a test sound played and the microphone looped
// back to the speaker with a level meter. Finishing stores the chosen
// positions under the settings store's key "AV", whose existence tells the
// calls that the wizard has been run.
#include <QDialog>
#include <QPointer>

class TAvSetDevices;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;

// Two bars, left and right channel, green then yellow then red.
class TLevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit TLevelMeter(QWidget *parent = nullptr);
    void setLevels(qreal left, qreal right);
    qreal left() const { return m_left; }
    qreal right() const { return m_right; }
    // Where the yellow zone starts and the red one starts (fractions).
    static constexpr qreal YellowFrom = 0.6;
    static constexpr qreal RedFrom = 0.85;
    QSize sizeHint() const override { return {260, 34}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qreal m_left = 0, m_right = 0;
};

class TAVSetForm : public QDialog {
    Q_OBJECT
public:
    enum Page { First, SelCamera, SetCamera, AudioSetAttension, SelAudioDevice, TestSpeaker, TestMic, Competed };

    // devices: the devices to use (kept by the caller); null uses the
    // system's, owned by the wizard.
    explicit TAVSetForm(TAvSetDevices *devices = nullptr, QWidget *parent = nullptr);
    ~TAVSetForm() override;

    int pageIndex() const;
    TAvSetDevices *devices() const { return m_devices; }

    QStackedWidget *PageControl1;
    QComboBox *CBCamera, *CBMic, *CBSpeaker;
    QLabel *VideoPreview;
    QPushButton *BTTestSpeaker;
    QGroupBox *GBSpeakerVolume, *GBMicVolume;
    QSlider *TBSpeakerVolume, *TBMicVolume;
    TLevelMeter *LevelMeter;
    QPushButton *BTPrev, *BTNext, *BTCancel;

    void BTNextClick();
    void BTPrevClick();
    void BTTestSpeakerClick();

    // The test sound: program folder + "/Sound/TestSnd.wav".
    static QString TestSoundFile();

protected:
    // Every way out (finish, cancel, closing the window) stops the devices.
    void done(int result) override;

private:
    void goTo(int index);
    void pageRule();
    void finish();
    TAvSetDevices *m_devices;
};

// Opens the wizard modally over parent; a wizard already open is raised
// instead. Returns whether the key "AV" exists afterwards.
bool RunAvSetWizard(QWidget *parent);
