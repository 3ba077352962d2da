/*
 * Two frameless popups for the chat window's input bar. The face picker shows a grid picture of
 * faces ten columns wide, turns the pointer position into a face number with faceAt, frames and
 * names the hovered face, and on release inserts that face at the input cursor and closes. The
 * background picker lays out six thumbnail items and two text items, and each item calls choose
 * with its number. Each picker lives in one static guarded pointer, so Open reuses an open form
 * and builds a new one once the last was deleted on close.
 */
#include "chatpickers.h"

#include "appfiles.h"
#include "chatactions.h"
#include "chatwindow.h"
#include "messenger/engine/chatfaces.h"
#include "facepictures.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextEdit>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
// The guarded pointer turns null by itself when the form, deleted on close, is destroyed; that is
// what lets Open build a fresh one.
QPointer<TSelFaceForm> &openFace()
{
    static QPointer<TSelFaceForm> form;
    return form;
}

QPointer<TSelBackForm> &openBack()
{
    static QPointer<TSelBackForm> form;
    return form;
}

constexpr int Pitch = 30;
} // namespace

void PlaceAboveButton(QWidget *popup, QWidget *button)
{
    const QPoint at = button->mapToGlobal(QPoint(0, 0));
    // The popup's left edge is 4 pixels right of the button, and its bottom overlaps the button's
    // top by 3 pixels. A button at global (100, 500) and a popup 198 high give the popup's
    // top-left (104, 305).
    popup->move(at.x() + 4, at.y() - popup->height() + 3);
}

// The face picker.

TSelFaceForm *TSelFaceForm::current()
{
    return openFace();
}

TSelFaceForm *TSelFaceForm::Open(TChatingForm *window, QWidget *button)
{
    if (!openFace())
        openFace() = new TSelFaceForm(window);
    TSelFaceForm *form = openFace();
    PlaceAboveButton(form, button);
    form->show();
    return form;
}

TSelFaceForm::TSelFaceForm(TChatingForm *window) : QWidget(window, Qt::Popup | Qt::FramelessWindowHint), m_window(window)
{
    setObjectName(QStringLiteral("SelFaceForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ImgFace = new QLabel(this);
    ImgFace->setObjectName(QStringLiteral("ImgFace"));
    // The unframed picture is kept in m_grid so that each hover redraw starts from a clean copy.
    // The label and the form take exactly its size, so picture coordinates equal label
    // coordinates.
    m_grid = QPixmap::fromImage(FacesGrid());
    ImgFace->setPixmap(m_grid);
    ImgFace->setFixedSize(m_grid.size());
    ImgFace->setMouseTracking(true);
    ImgFace->installEventFilter(this);
    layout->addWidget(ImgFace);
    setFixedSize(m_grid.size());
}

TSelFaceForm::~TSelFaceForm()
{
    QToolTip::hideText();
}

int TSelFaceForm::faceAt(const QPoint &at)
{
    // The cells as the picture draws them (30 pixels), so the face under the pointer is the one chosen.
    if (at.x() < 0 || at.y() < 0)
        return 0;
    // Ten columns by seven rows. A point at (65, 40) gives column 2, row 1 and face 13. Anything
    // right of x 299 or below y 209 is no face, and so is any number above Faces::Count.
    const int column = at.x() / Pitch, row = at.y() / Pitch;
    if (column > 9 || row > 6)
        return 0;
    const int n = row * 10 + column + 1;
    return n <= Faces::Count ? n : 0;
}

void TSelFaceForm::ImgFaceMouseMove(const QPoint &at)
{
    const int n = faceAt(at);
    if (n == m_hovered)
        return;
    m_hovered = n;
    drawFrame();
    if (n == 0) {
        QToolTip::hideText();
        return;
    }
    const int column = (n - 1) % 10, row = (n - 1) / 10;
    // The tooltip appears at the cell's lower-right corner and shows the face's name and its typed
    // code; face 13 puts it at label point (90, 60).
    QToolTip::showText(ImgFace->mapToGlobal(QPoint(column * Pitch + Pitch, row * Pitch + Pitch)),
                       FaceByNumber(n)->name + QLatin1Char(' ') + FaceByNumber(n)->code, ImgFace);
}

void TSelFaceForm::drawFrame()
{
    QPixmap shown = m_grid;
    if (m_hovered) {
        QPainter painter(&shown);
        painter.setPen(QColor(0xFF, 0xFF, 0x00));
        const int column = (m_hovered - 1) % 10, row = (m_hovered - 1) / 10;
        // The frame runs from 3 pixels inside the cell's top-left to its lower-right corner: for
        // face 13, from (63, 33) to (90, 60).
        painter.drawRect(QRect(QPoint(column * Pitch + 3, row * Pitch + 3), QPoint(column * Pitch + Pitch, row * Pitch + Pitch)));
    }
    ImgFace->setPixmap(shown);
}

void TSelFaceForm::ImgFaceClick(int n)
{
    if (n < 1 || n > Faces::Count)
        return;
    if (m_window) {
        QTextEdit *input = m_window->MsgInput;
        QTextCursor cursor = input->textCursor();
        InsertFace(cursor, n);
        input->setTextCursor(cursor);
        input->setFocus();
    }
    close();
}

bool TSelFaceForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ImgFace) {
        if (event->type() == QEvent::MouseMove) {
            ImgFaceMouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const int n = faceAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (n)
                ImgFaceClick(n);
            // Every release is consumed, whether or not it hit a face, so a release off the faces
            // does nothing.
            return true;
        } else if (event->type() == QEvent::Leave) {
            ImgFaceMouseMove(QPoint(-1, -1));
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The background picker.

BackItem::BackItem(int n, QWidget *parent) : QLabel(parent), number(n)
{
    setFrameShape(QFrame::NoFrame);
    setCursor(Qt::PointingHandCursor);
}

void BackItem::enterEvent(QEnterEvent *event)
{
    // Raised: light at the top and left, the window colour at the bottom and right.
    setStyleSheet(QStringLiteral("border: 1px solid; border-color: #F5F5F5 #2381DE #2381DE #F5F5F5;"));
    QLabel::enterEvent(event);
}

void BackItem::leaveEvent(QEvent *event)
{
    // Thumbnails return to no style, while items 7 and 8, which are text, get their text colour
    // back.
    setStyleSheet(number > 6 ? QStringLiteral("color: #1D1E78;") : QString());
    QLabel::leaveEvent(event);
}

void BackItem::mousePressEvent(QMouseEvent *event)
{
    setStyleSheet(QStringLiteral("border: 1px solid; border-color: #2381DE #F5F5F5 #F5F5F5 #2381DE;"));
    QLabel::mousePressEvent(event);
}

void BackItem::mouseReleaseEvent(QMouseEvent *event)
{
    // The base handler runs before the callback, because choosing may close the picker. Only a
    // left release inside the item chooses, so dragging off the item cancels the choice.
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onChoose)
        onChoose(number);
}

TSelBackForm *TSelBackForm::current()
{
    return openBack();
}

TSelBackForm *TSelBackForm::Open(TChatingForm *window, QWidget *button)
{
    if (!openBack())
        openBack() = new TSelBackForm(window);
    TSelBackForm *form = openBack();
    PlaceAboveButton(form, button);
    form->show();
    return form;
}

QString TSelBackForm::backFile(int n)
{
    return AppFile(QStringLiteral("Back/") + QString::number(n) + QStringLiteral(".jpg"));
}

TSelBackForm::TSelBackForm(TChatingForm *window) : QWidget(window, Qt::Popup | Qt::FramelessWindowHint), m_window(window)
{
    setObjectName(QStringLiteral("SelBackForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(254, 198);
    setStyleSheet(QStringLiteral("#SelBackForm { background: white; border: 1px solid grey; }"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(4);
    for (int n = 1; n <= 6; ++n) {
        auto *item = new BackItem(n, this);
        item->setObjectName(QStringLiteral("Image") + QString::number(n));
        item->setFixedSize(120, 53);
        QPixmap thumb(backFile(n));
        // A missing or unreadable picture is replaced by a tile of its own hue, n * 50 degrees, so
        // the six items still look different.
        if (thumb.isNull()) {
            thumb = QPixmap(120, 53);
            thumb.fill(QColor::fromHsv(n * 50, 40, 240));
        }
        item->setPixmap(thumb.scaled(120, 53, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        item->setToolTip(QStringLiteral("聊天场景 ") + QString::number(n));
        item->onChoose = [this](int number) { choose(number); };
        // Two items per row: n = 5 goes to row 2, column 0.
        grid->addWidget(item, (n - 1) / 2, (n - 1) % 2);
        Images.append(item);
    }
    ImageCancel = new BackItem(7, this);
    ImageCancel->setObjectName(QStringLiteral("ImageCancel"));
    ImageCancel->setText(QStringLiteral("取消聊天场景"));
    ImageCustom = new BackItem(8, this);
    ImageCustom->setObjectName(QStringLiteral("ImageCustom"));
    ImageCustom->setText(QStringLiteral("自定义聊天场景..."));
    for (BackItem *item : {ImageCancel, ImageCustom}) {
        item->setStyleSheet(QStringLiteral("color: #1D1E78;"));
        item->onChoose = [this](int number) { choose(number); };
    }
    grid->addWidget(ImageCancel, 3, 0);
    grid->addWidget(ImageCustom, 3, 1);
}

TSelBackForm::~TSelBackForm() = default;

void TSelBackForm::choose(int number)
{
    // choose may run a modal file dialog, during which the form can be deleted; self tells whether
    // it still exists at the end.
    QPointer<TSelBackForm> self(this);
    if (!m_window) {
        close();
        return;
    }
    if (number >= 1 && number <= 6) {
        m_window->SetBackgroundImage(backFile(number));
    } else if (number == 7) {
        m_window->SetBackgroundImage(QString());
    } else if (number == 8) {
        const QString filter = QStringLiteral("图片文件(*.jpg *.jpeg *.gif)");
        hide();
        // The chooseFile hook, when set, replaces the standard open-file dialog. An empty result
        // means nothing was chosen, and the background stays.
        const QString file = ChatActions().chooseFile
                                 ? ChatActions().chooseFile(m_window, QStringLiteral("自定义聊天场景"), filter)
                                 : QFileDialog::getOpenFileName(m_window, QStringLiteral("自定义聊天场景"), QString(), filter);
        // m_window is checked again because the window may have closed while the dialog was open.
        if (!file.isEmpty() && m_window)
            m_window->SetBackgroundImage(file);
    }
    if (m_window)
        m_window->MsgInput->setFocus();
    if (self)
        close();
}
