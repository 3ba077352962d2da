/*
 * Builds the messenger's pop-up notice and its one-line input dialog. Each TMsgForm adds itself to
 * a shared list when constructed and removes itself in its destructor; because it deletes itself
 * on close, the list holds only pop-ups that have not yet closed. start() places the pop-up just
 * below the bottom right of the primary screen's work area. A timer then drives step() through
 * Rising, Showing and Falling, moving it Step pixels per tick, until it drops below the work area
 * and closes. ShowNotification and ShowBalloonNotice create and start a pop-up, and InputBox runs
 * TMyInputBoxForm modally and returns its text.
 */
#include "notifywindow.h"

#include "colourwindows.h"
#include "formparts.h"
#include "windowplacement.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The list of open pop-ups is a function-local static, so it exists before the first pop-up
// registers itself and is shared by all of them.
QList<TMsgForm *> &popups()
{
    static QList<TMsgForm *> list;
    return list;
}

// The pop-up's fixed size, and how many pixels it rises or falls on each animation tick.
constexpr int PopupWidth = 189, PopupHeight = 129, Step = 15;
} // namespace

// These defaults are static and shared; ShowBalloonNotice uses showMs as the lowest stay time it
// allows.
int TMsgForm::stepMs = 30;
int TMsgForm::showMs = 3000;

const QList<TMsgForm *> &TMsgForm::openPopups()
{
    return popups();
}

TMsgForm::TMsgForm(const QString &title, const QString &message, bool close, int icon)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), autoClose(close), showTime(showMs)
{
    setObjectName(QStringLiteral("MsgForm"));
    setWindowTitle(QStringLiteral("消息提示"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // close() deletes the pop-up, so its destructor removes it from the open list; the Done phase
    // keeps step() from touching it after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(PopupWidth, PopupHeight);
    // It rises from below the work area and falls back there.
    KeepOwnPlace(this);
    auto *layout = new QVBoxLayout(this);
    LabelTitle = new QLabel(title, this);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    LabelTitle->hide();
    ImageIcon = new QLabel(this);
    ImageIcon->setObjectName(QStringLiteral("ImageIcon"));
    const QStyle::StandardPixmap icons[] = {QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxWarning,
                                            QStyle::SP_MessageBoxCritical};
    // An icon number outside 0..2 is clamped: -1 gives the information icon and 5 gives the error
    // icon.
    ImageIcon->setPixmap(style()->standardIcon(icons[std::clamp(icon, 0, 2)]).pixmap(20, 20));
    ImageIcon->hide();
    LabelMessage = new QLabel(message, this);
    LabelMessage->setObjectName(QStringLiteral("LabelMessage"));
    LabelMessage->setAlignment(Qt::AlignCenter);
    LabelMessage->setWordWrap(true);
    auto *head = new QHBoxLayout;
    head->addWidget(ImageIcon);
    head->addWidget(LabelTitle, 1);
    layout->addLayout(head);
    layout->addWidget(LabelMessage, 1);

    // The background: white at the left fading into the window colour at the right, in a grey frame.
    const quint32 c = InterfaceColor();
    // The stored colour keeps red in the low byte, green in the next and blue in the third.
    const QColor to(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    QImage image(PopupWidth, PopupHeight, QImage::Format_RGB32);
    auto *first = reinterpret_cast<QRgb *>(image.scanLine(0));
    for (int x = 0; x < PopupWidth; ++x) {
        // f runs from 0 at the left column to 1 at the right: x 0 is pure white and x 188 is the
        // interface colour.
        const double f = PopupWidth > 1 ? double(x) / (PopupWidth - 1) : 0;
        first[x] = qRgb(int(255 + (to.red() - 255) * f), int(255 + (to.green() - 255) * f), int(255 + (to.blue() - 255) * f));
    }
    // Every row is the first one.
    for (int y = 1; y < PopupHeight; ++y)
        std::copy_n(first, PopupWidth, reinterpret_cast<QRgb *>(image.scanLine(y)));
    m_background = QPixmap::fromImage(image);
    QPainter frame(&m_background);
    frame.setPen(QColor(0x77, 0x77, 0x77));
    frame.drawRect(0, 0, PopupWidth - 1, PopupHeight - 1);
    frame.end();

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &TMsgForm::step);
    // The pop-up registers itself here, and the destructor is the only place that removes it.
    popups().append(this);
}

TMsgForm::~TMsgForm()
{
    popups().removeAll(this);
}

QRect TMsgForm::workArea() const
{
    QScreen *s = QGuiApplication::primaryScreen();
    // With no primary screen, a 1024×768 area stands in so placement can still be computed.
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

void TMsgForm::start()
{
    const QRect area = workArea();
    // The right edge sits 3 px inside the work area. For example, with an area 1920 wide starting
    // at 0, m_left = 1920 − 189 − 3 = 1728.
    m_left = area.right() + 1 - width() - 3;
    // It starts 10 px below the work area, out of sight, and becomes visible as it rises.
    m_top = area.bottom() + 1 + 10;
    move(m_left, m_top);
    show();
    m_phase = Rising;
    m_timer->start(stepMs);
}

void TMsgForm::step()
{
    const QRect area = workArea();
    switch (m_phase) {
    case Rising:
        // Each tick moves it up 15 px, but never higher than the point where its bottom meets the
        // area's bottom. With the bottom at 1039, top goes 1050, 1035, … 915, then is clamped to
        // 911 on the tenth tick.
        m_top = std::max(m_top - Step, area.bottom() + 1 - height());
        move(m_left, m_top);
        if (m_top + height() <= area.bottom() + 1) {
            // Both branches enter Showing. Without autoClose the timer stops and the pop-up stays
            // until dismiss() or a click; with it, the next tick comes after showTime.
            if (!autoClose) {
                m_phase = Showing;
                m_timer->stop();
            } else {
                m_phase = Showing;
                m_timer->start(showTime);
            }
        }
        break;
    // The single tick after the stay time starts the fall at the animation's step rate.
    case Showing:
        m_phase = Falling;
        m_timer->start(stepMs);
        break;
    case Falling:
        m_top += Step;
        move(m_left, m_top);
        // Once its top passes the area's bottom the pop-up is fully out of view; close() then
        // deletes it.
        if (m_top > area.bottom()) {
            m_phase = Done;
            m_timer->stop();
            close();
        }
        break;
    case Done: break;
    }
}

void TMsgForm::dismiss()
{
    // A pop-up that is already closing ignores further clicks; at any other phase it starts
    // falling from where it is.
    if (m_phase == Done)
        return;
    m_phase = Falling;
    m_timer->start(stepMs);
}

void TMsgForm::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    dismiss();
}

void TMsgForm::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_background);
}

TMsgForm *ShowNotification(const QString &title, const QString &message, bool autoClose, int icon)
{
    auto *form = new TMsgForm(title, message, autoClose, icon);
    form->start();
    return form;
}

TMsgForm *ShowBalloonNotice(const QString &title, const QString &message, int icon, int ms)
{
    auto *form = new TMsgForm(title, message, true, icon);
    QFont bold = form->LabelTitle->font();
    bold.setBold(true);
    form->LabelTitle->setFont(bold);
    form->LabelTitle->show();
    form->ImageIcon->show();
    // The caller's time is honoured only when it is longer than showMs; shorter values are raised
    // to showMs.
    form->showTime = std::max(ms, TMsgForm::showMs);
    form->start();
    return form;
}

TMyInputBoxForm::TMyInputBoxForm(const QString &caption, const QString &prompt, const QString &text, int maxLength,
                                 QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("MyInputBoxForm"));
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    LabelPrompt = new QLabel(prompt, this);
    LabelPrompt->setObjectName(QStringLiteral("LabelPrompt"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // A maxLength of zero or less leaves the field without a length limit.
    if (maxLength > 0)
        Edit1->setMaxLength(maxLength);
    Edit1->setText(text);
    layout->addWidget(LabelPrompt);
    layout->addWidget(Edit1);
    AddOkCancelRow(this, layout, QStringLiteral("确定(&D)"), QStringLiteral("取消(&C)"), BtnOK, BtnCancel);
}

QString InputBox(const QString &caption, const QString &prompt, const QString &text, int maxLength, QWidget *parent)
{
    TMyInputBoxForm box(caption, prompt, text, maxLength, parent);
    // Centred on the screen, as a dialog of its own.
    CentreOnScreen(&box);
    // An accepted empty field and Cancel both yield an empty text, so callers cannot tell them
    // apart.
    return box.exec() == QDialog::Accepted ? box.Edit1->text() : QString();
}
