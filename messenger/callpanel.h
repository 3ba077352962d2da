#pragma once
// The call controls of a chat window and the call blocks of its page: the
// speaker and microphone switches with their volume sliders, the end label,
// the remote picture (double-click: the larger video window), the own
// camera's picture and the frame-rate label; the separate video window; and
// the start-up offer of the pictures' codec.
// The call engine reaches them through CallControls, which the chat window
// hands it (its call view).
#include "messenger/engine/callview.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;
class QTextDocument;
class TCallEngine;
class TChatingForm;
class TVideoForm;

class TCallPanel : public QWidget, public CallControls {
    Q_OBJECT
public:
    TCallPanel(TChatingForm *window, TCallEngine &engine);

    QWidget *PanelRemoteVideo = nullptr; // remote picture and its frame-rate label
    QLabel *ImgRemoteVideo = nullptr;
    QLabel *LblFrameRate = nullptr;
    QToolButton *BtnEnlarge = nullptr;
    QWidget *PanelOwnVideo = nullptr;
    QLabel *ImgOwnVideo = nullptr;
    QWidget *PanelAudio = nullptr;
    QToolButton *ImgSpeaker = nullptr; // checked: the speaker is off
    QToolButton *ImgMic = nullptr;     // checked: the microphone is off
    QSlider *TrackBarSpeaker = nullptr;
    QSlider *TrackBarMic = nullptr;
    QLabel *LblQuitAudio = nullptr;
    QPointer<TVideoForm> videoForm;

    void appendCallBlock(const QString &actionId, const QString &picture, const QString &html) override;
    void setCallBlock(const QString &actionId, const QString &picture, const QString &html) override;
    void appendCallLine(const QString &picture, const QString &html) override;
    void showAudioControls(bool on) override;
    bool speakerOff() const override;
    bool microphoneOff() const override;
    void showRemotePicture(bool on) override;
    void showOwnPicture(bool on) override;
    void drawRemote(const VideoFrame &frame) override;
    void drawOwn(const VideoFrame &frame) override;
    void showFrameRate(const QString &text) override;
    void clearTyping() override;
    void closeVideoForm() override;
    // Opens the larger video window (one at a time).
    void OpenVideoForm();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateVisibility();
    TChatingForm *m_window;
    TCallEngine &m_engine;
};

// "视频窗口": the remote picture, larger, always on top; one at a time.
class TVideoForm : public QWidget {
    Q_OBJECT
public:
    explicit TVideoForm(QWidget *owner = nullptr);
    ~TVideoForm() override;
    static TVideoForm *instance();
    QLabel *Picture = nullptr;
    void draw(const VideoFrame &frame);

protected:
    void closeEvent(QCloseEvent *event) override;
};

// The pictures of the call blocks in a page ("Images/Audio.gif" and the
// others): the program folder's files when present, else drawn ones.
void AddCallPictures(QTextDocument *document);

// Start-up: without the pictures' codec, a box over owner offers it, and
// the installer of the program folder starts.
void OfferVideoCodec(QWidget *owner);
