/*
 * Builds the call panel that sits in a chat window and carries out CallControls for the call
 * engine. The engine's calls show or hide three sub-panels (remote picture, own picture, audio
 * switches), draw incoming video frames, and write call blocks into the window's message display.
 * Each show call ends with updateVisibility, so the panel is shown only while at least one
 * sub-panel is. Remote frames go to the separate TVideoForm while one is open and to the small
 * label otherwise; one file-static pointer holds the open form, so at most one exists at a time.
 * Call blocks carry an anchor name so a later update can find and rewrite them, and their pictures
 * are registered as resources of the display's document.
 */
#include "callpanel.h"

#include "appfiles.h"
#include "messenger/engine/callengine.h"
#include "chatwindow.h"
#include "messagebox.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Expects bgr to hold exactly width*height*3 bytes in packed rows with no padding: a 160x120 frame
// needs 57600 bytes, with 480-byte rows.
QImage toImage(const VideoFrame &frame)
{
    // The frame's bytes stay alive in the copy QImage makes.
    return QImage(reinterpret_cast<const uchar *>(frame.bgr.constData()), frame.width, frame.height, frame.width * 3,
                  QImage::Format_BGR888)
        .copy();
}

void showOn(QLabel *label, const VideoFrame &frame)
{
    // An invalid frame leaves the label's last picture in place instead of blanking it.
    if (!frame.valid())
        return;
    // Stretched to the label's exact size without keeping the aspect ratio: a 320x240 frame into a
    // 160x120 label halves both sides, but a 640x360 frame is squeezed vertically.
    label->setPixmap(QPixmap::fromImage(toImage(frame).scaled(label->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

// A small drawn picture: a speaker (audio) or a camera (video), crossed out when closed.
QImage drawnPicture(bool video, bool closed)
{
    // The canvas is transparent ARGB, so only the drawn strokes show over the display's
    // background.
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x33, 0x55, 0x99), 1.2));
    p.setBrush(QColor(0x88, 0xAA, 0xDD));
    if (video) {
        p.drawRoundedRect(QRectF(1.5, 4.5, 9, 7), 1.5, 1.5);
        p.drawPolygon(QPolygonF({QPointF(10.5, 8), QPointF(14.5, 5), QPointF(14.5, 11)}));
    } else {
        // The speaker is a box and cone drawn as one polygon; the brush is then cleared before the
        // sound-wave arc.
        p.drawPolygon(QPolygonF({QPointF(2, 6), QPointF(5, 6), QPointF(9, 2.5), QPointF(9, 13.5), QPointF(5, 10), QPointF(2, 10)}));
        p.setBrush(Qt::NoBrush);
        // Qt angles are in sixteenths of a degree: the arc starts at -60° and spans 120°, opening
        // to the right of the cone.
        p.drawArc(QRectF(7, 4, 6, 8), -60 * 16, 120 * 16);
    }
    // The red diagonal runs bottom-left to top-right and is drawn last, so it lies over the
    // picture.
    if (closed) {
        p.setPen(QPen(QColor(0xCC, 0x00, 0x00), 2));
        p.drawLine(QPointF(2, 14), QPointF(14, 2));
    }
    return image;
}

// The empty named anchor at the front is what blockNamed looks for later; the picture comes next
// and the text follows in a grey span.
QString blockHtml(const QString &actionId, const QString &picture, const QString &html)
{
    return QStringLiteral("<a name=\"%1\"></a><img src=\"%2\" align=\"texttop\"> <span style=\"color:#545454;\">%3</span>")
        .arg(actionId, picture, html);
}

// The block of the page that holds the anchor name.
QTextBlock blockNamed(QTextDocument *document, const QString &name)
{
    // Walks from the last block backward, so when a name occurs in more than one block the latest
    // one is returned.
    for (QTextBlock b = document->lastBlock(); b.isValid(); b = b.previous()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorNames().contains(name))
                return b;
        }
    }
    // An invalid block tells setCallBlock that the name was not found.
    return {};
}

} // namespace

// Registers four images, one for each (video, closed) pair, under the names CallPictureName gives,
// so an img src in a call block is resolved from the document's resources.
void AddCallPictures(QTextDocument *document)
{
    for (bool video : {false, true}) {
        for (bool closed : {false, true}) {
            const QString name = CallPictureName(video, closed);
            QImage image;
            const QString file = AppFile(name);
            // A file from the program folder is used when present; a missing or unreadable file
            // leaves image null.
            if (QFile::exists(file))
                image.load(file);
            // A null image falls back to the drawn picture, so each of the four names always has
            // an image.
            if (image.isNull())
                image = drawnPicture(video, closed);
            document->addResource(QTextDocument::ImageResource, QUrl(name), image);
        }
    }
}

// The chat window's call view: its call panel, made the first time, the
// participant selected in its list, and the calls' notices as boxes over it.

CallControls *TChatingForm::callControls(TCallEngine &engine)
{
    // Looks only at direct children named CallPanel, the name the constructor sets, so repeated
    // calls return the panel made first instead of building another.
    if (auto *panel = findChild<TCallPanel *>(QStringLiteral("CallPanel"), Qt::FindDirectChildrenOnly))
        return panel;
    return new TCallPanel(this, engine);
}

qint32 TChatingForm::selectedParticipant() const
{
    // Gives 0 when there is no list, no current item, or a current item that is not selected;
    // otherwise the user id kept in column 0's UserRole data.
    const QTreeWidgetItem *item = TVUserList ? TVUserList->currentItem() : nullptr;
    return item && item->isSelected() ? item->data(0, Qt::UserRole).toInt() : 0;
}

void TChatingForm::callNotice(const QString &text)
{
    MsgBox::Info(this, text);
}

TCallPanel::TCallPanel(TChatingForm *window, TCallEngine &engine) : QWidget(window), m_window(window), m_engine(engine)
{
    // This name is how callControls finds the panel again.
    setObjectName(QStringLiteral("CallPanel"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    PanelRemoteVideo = new QWidget(this);
    PanelRemoteVideo->setObjectName(QStringLiteral("PanelRemoteVideo"));
    auto *remote = new QVBoxLayout(PanelRemoteVideo);
    remote->setContentsMargins(0, 0, 0, 0);
    ImgRemoteVideo = new QLabel(PanelRemoteVideo);
    ImgRemoteVideo->setObjectName(QStringLiteral("ImgRemoteVideo"));
    // Fixed at 160x120, so showOn scales every remote frame to that size.
    ImgRemoteVideo->setFixedSize(160, 120);
    ImgRemoteVideo->setStyleSheet(QStringLiteral("background: black;"));
    ImgRemoteVideo->setToolTip(QStringLiteral("双击放大"));
    // Filtered by this panel, so a double-click on the picture opens the video window (see
    // eventFilter).
    ImgRemoteVideo->installEventFilter(this);
    remote->addWidget(ImgRemoteVideo);
    auto *under = new QHBoxLayout;
    LblFrameRate = new QLabel(PanelRemoteVideo);
    LblFrameRate->setObjectName(QStringLiteral("LblFrameRate"));
    BtnEnlarge = new QToolButton(PanelRemoteVideo);
    BtnEnlarge->setObjectName(QStringLiteral("BtnEnlarge"));
    BtnEnlarge->setText(QStringLiteral("放大"));
    connect(BtnEnlarge, &QToolButton::clicked, this, &TCallPanel::OpenVideoForm);
    under->addWidget(LblFrameRate, 1);
    under->addWidget(BtnEnlarge);
    remote->addLayout(under);
    row->addWidget(PanelRemoteVideo);

    PanelOwnVideo = new QWidget(this);
    PanelOwnVideo->setObjectName(QStringLiteral("PanelOwnVideo"));
    auto *own = new QVBoxLayout(PanelOwnVideo);
    own->setContentsMargins(0, 0, 0, 0);
    ImgOwnVideo = new QLabel(PanelOwnVideo);
    ImgOwnVideo->setObjectName(QStringLiteral("ImgOwnVideo"));
    ImgOwnVideo->setFixedSize(160, 120);
    ImgOwnVideo->setStyleSheet(QStringLiteral("background: #202020;"));
    own->addWidget(ImgOwnVideo);
    own->addStretch();
    row->addWidget(PanelOwnVideo);

    PanelAudio = new QWidget(this);
    PanelAudio->setObjectName(QStringLiteral("PanelAudio"));
    auto *audio = new QVBoxLayout(PanelAudio);
    audio->setContentsMargins(0, 0, 0, 0);
    // Builds one button-and-slider row. button and slider are references to the member pointers,
    // so the two calls below fill ImgSpeaker/TrackBarSpeaker and ImgMic/TrackBarMic.
    auto addSwitch = [this, audio](QToolButton *&button, QSlider *&slider, const QString &name, const QString &sliderName,
                                   const QString &offTip, const QString &onTip, bool speaker) {
        auto *line = new QHBoxLayout;
        button = new QToolButton(PanelAudio);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setText(speaker ? QStringLiteral("扬声器") : QStringLiteral("麦克风"));
        button->setToolTip(offTip);
        slider = new QSlider(Qt::Horizontal, PanelAudio);
        slider->setObjectName(sliderName);
        slider->setRange(0, 100);
        slider->setValue(100);
        // A checked button means off: toggling swaps the tooltip to the text for the opposite
        // action, strikes the label through in red, and tells the engine for this chat window.
        connect(button, &QToolButton::toggled, this, [this, button, offTip, onTip, speaker](bool off) {
            button->setToolTip(off ? onTip : offTip);
            button->setStyleSheet(off ? QStringLiteral("color: #990000; text-decoration: line-through;") : QString());
            if (speaker)
                m_engine.SetSpeakerOff(m_window, off);
            else
                m_engine.SetMicrophoneOff(m_window, off);
        });
        // The slider's 0..100 becomes a volume of 0.0..1.0, so 75 gives 0.75; speaker picks which
        // device's volume is set.
        connect(slider, &QSlider::valueChanged, this, [this, speaker](int v) { m_engine.SetVolume(speaker, v / 100.0); });
        line->addWidget(button);
        line->addWidget(slider, 1);
        audio->addLayout(line);
    };
    addSwitch(ImgSpeaker, TrackBarSpeaker, QStringLiteral("ImgSpeaker"), QStringLiteral("TrackBarSpeaker"),
              QStringLiteral("关闭扬声器（仅对方的声音）"), QStringLiteral("打开扬声器"), true);
    addSwitch(ImgMic, TrackBarMic, QStringLiteral("ImgMic"), QStringLiteral("TrackBarMic"), QStringLiteral("关闭麦克风"),
              QStringLiteral("打开麦克风"), false);
    LblQuitAudio = new QLabel(QStringLiteral("<a href=\"#\">结束</a>"), PanelAudio);
    LblQuitAudio->setObjectName(QStringLiteral("LblQuitAudio"));
    LblQuitAudio->setToolTip(QStringLiteral("结束视频对话"));
    // The link's target is ignored; any activation hands the end of this window's calls to the
    // engine.
    connect(LblQuitAudio, &QLabel::linkActivated, this, [this] { m_engine.EndCallsOfWindow(m_window); });
    audio->addWidget(LblQuitAudio);
    audio->addStretch();
    row->addWidget(PanelAudio);
    row->addStretch();

    // Everything starts hidden; the engine's show calls reveal the sub-panels, and
    // updateVisibility then shows the panel.
    PanelRemoteVideo->hide();
    PanelOwnVideo->hide();
    PanelAudio->hide();
    hide();
    // Inserted at index 1 of the window's box layout, or at 0 when the layout is empty; if the
    // layout is not a QBoxLayout the panel stays an unplaced child.
    if (auto *box = qobject_cast<QBoxLayout *>(window->layout()))
        box->insertWidget(std::min(1, box->count()), this);
    // Each new panel registers the call pictures in the display's document, so the call blocks
    // written there can show them.
    AddCallPictures(window->MsgContent->document());
    // Every link clicked in the display goes to the engine as a string together with this window,
    // which is how the links of call blocks reach it.
    connect(window->MsgContent, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &url) { m_engine.HandleLink(m_window, url.toString()); });
}

void TCallPanel::updateVisibility()
{
    // isVisibleTo(this) reads each sub-panel's own flag relative to the panel, so the answer is
    // right while the panel itself is hidden; isVisible would be false for all three, and the
    // panel could never reappear.
    setVisible(PanelRemoteVideo->isVisibleTo(this) || PanelOwnVideo->isVisibleTo(this) || PanelAudio->isVisibleTo(this));
}

void TCallPanel::appendCallBlock(const QString &actionId, const QString &picture, const QString &html)
{
    m_window->MsgContent->append(blockHtml(actionId, picture, html));
}

void TCallPanel::setCallBlock(const QString &actionId, const QString &picture, const QString &html)
{
    QTextDocument *doc = m_window->MsgContent->document();
    // With no block carrying the action's anchor, the block is appended instead, so the first
    // update of an action also creates it.
    const QTextBlock block = blockNamed(doc, actionId);
    if (!block.isValid()) {
        appendCallBlock(actionId, picture, html);
        return;
    }
    // Selects from the block's start to its end and replaces the whole contents with freshly built
    // html; that html carries the anchor again, so later updates still find the block.
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertHtml(blockHtml(actionId, picture, html));
}

void TCallPanel::appendCallLine(const QString &picture, const QString &html)
{
    // No anchor is written, so setCallBlock cannot find or rewrite this line later.
    m_window->MsgContent->append(QStringLiteral("<img src=\"%1\" align=\"texttop\"> %2").arg(picture, html));
}

void TCallPanel::showAudioControls(bool on)
{
    PanelAudio->setVisible(on);
    updateVisibility();
}

bool TCallPanel::speakerOff() const
{
    // Checked means off (see addSwitch), so the checked state is the answer itself.
    return ImgSpeaker->isChecked();
}

bool TCallPanel::microphoneOff() const
{
    return ImgMic->isChecked();
}

void TCallPanel::showRemotePicture(bool on)
{
    PanelRemoteVideo->setVisible(on);
    // Clearing the picture and the rate keeps a stale last frame from showing when the panel is
    // shown again.
    if (!on) {
        ImgRemoteVideo->clear();
        LblFrameRate->clear();
    }
    updateVisibility();
}

void TCallPanel::showOwnPicture(bool on)
{
    PanelOwnVideo->setVisible(on);
    if (!on)
        ImgOwnVideo->clear();
    updateVisibility();
}

void TCallPanel::drawRemote(const VideoFrame &frame)
{
    // While the larger window is open, remote frames go only there and the small label keeps its
    // last frame; the QPointer turns null once the form is deleted.
    if (videoForm)
        videoForm->draw(frame);
    else
        showOn(ImgRemoteVideo, frame);
}

void TCallPanel::drawOwn(const VideoFrame &frame)
{
    // isVisible is also false while the panel or the window is hidden, so no frame is scaled when
    // it can't be seen.
    if (PanelOwnVideo->isVisible())
        showOn(ImgOwnVideo, frame);
}

void TCallPanel::showFrameRate(const QString &text)
{
    // While the video window is open, the rate is shown as its title instead of in the label.
    if (videoForm)
        videoForm->setWindowTitle(text);
    else
        LblFrameRate->setText(text);
}

void TCallPanel::clearTyping()
{
    m_window->ShowInfo(QStringLiteral("您可以对话了!"));
}

void TCallPanel::closeVideoForm()
{
    if (videoForm)
        videoForm->close();
}

void TCallPanel::OpenVideoForm()
{
    // instance() is the one open form shared by all panels, so no panel opens a second one while
    // any is open.
    if (TVideoForm::instance())
        return;
    // Owned by the chat window and deleted when closed (WA_DeleteOnClose); videoForm is a
    // QPointer, so it turns null at that point.
    videoForm = new TVideoForm(m_window);
    // The remote picture moves to the larger window while it is open.
    PanelRemoteVideo->hide();
    updateVisibility();
    // When the form is deleted, the small remote picture comes back only if the engine still has a
    // video call for this window whose peer has a camera; otherwise it stays hidden.
    connect(videoForm, &QObject::destroyed, this, [this] {
        if (m_engine.VideoCallOfWindow(m_window) && m_engine.VideoCallOfWindow(m_window)->peerCamera)
            PanelRemoteVideo->show();
        updateVisibility();
    });
    videoForm->show();
}

bool TCallPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Only double-clicks on the remote picture are taken; returning true keeps the label from
    // handling them as well.
    if (watched == ImgRemoteVideo && event->type() == QEvent::MouseButtonDblClick) {
        OpenVideoForm();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

namespace {
TVideoForm *&openForm()
{
    // One slot for the whole program, holding the open video form or null.
    static TVideoForm *form = nullptr;
    return form;
}
} // namespace

TVideoForm::TVideoForm(QWidget *owner) : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("VideoForm"));
    // Deletion on close is what makes the panel's QPointer null and runs its destroyed handler.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("视频窗口"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Picture = new QLabel(this);
    Picture->setObjectName(QStringLiteral("Picture"));
    Picture->setMinimumSize(160, 120);
    Picture->setStyleSheet(QStringLiteral("background: black;"));
    layout->addWidget(Picture);
    resize(320, 240);
    // Registers itself as the open form without checking for another; OpenVideoForm makes that
    // check before constructing one.
    openForm() = this;
}

TVideoForm::~TVideoForm()
{
    // Clears the slot only if it still points here, so the registration of a form opened after
    // this one closed is not wiped.
    if (openForm() == this)
        openForm() = nullptr;
}

void TVideoForm::closeEvent(QCloseEvent *event)
{
    // Closed is gone: another one may open at once.
    if (openForm() == this)
        openForm() = nullptr;
    // The base class accepts the close; WA_DeleteOnClose then deletes the form.
    QWidget::closeEvent(event);
}

TVideoForm *TVideoForm::instance()
{
    return openForm();
}

void TVideoForm::draw(const VideoFrame &frame)
{
    showOn(Picture, frame);
}

void OfferVideoCodec(QWidget *owner)
{
    // With the codec present nothing is shown.
    if (VideoCodec::Available())
        return;
    MsgBox::Show(QStringLiteral("点击 [确定] 开始安装MPEG4解码器"), QStringLiteral("MPEG4"), MsgBox::Ok, MsgBox::Information, owner);
    // The installer starts once the box is closed, whatever the answer.
    TCallEngine::InstallVideoCodec();
}
