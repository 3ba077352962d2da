#include "messagebox.h"

#include "modalrun.h"
#include "windowplacement.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <climits>

namespace MsgBox {
namespace {

struct State {
    QMutex mutex;
    bool recording = false;
    QList<Shown> shown;
    QList<int> answers;
    std::function<void(const Shown &)> look;
};

State &state()
{
    static State s;
    return s;
}

int defaultAnswer(Buttons buttons)
{
    return (buttons == YesNo || buttons == YesNoCancel) ? IdYes : IdOk;
}

// A process started by a test logs its boxes to the file the test named.
bool logToEnvironmentFile(const QString &caption, const QString &text)
{
    static const QString path = qEnvironmentVariable("PV_MSGBOX_LOG");
    if (path.isEmpty())
        return false;
    QFile f(path);
    if (f.open(QIODevice::Append | QIODevice::Text)) {
        f.write((caption + QLatin1Char('|') + text).toUtf8());
        f.write("\n");
    }
    return true;
}

// Room the window manager takes in a title bar beside the caption: the
// window's icon and its buttons.
constexpr int TitleBarButtonsWidth = 160;

// The box as shown: the icon, the text and the buttons. It is wide enough
// for its caption; a text taller than the screen's available area leaves
// room for scrolls inside the box, so that its buttons stay in reach.
class SuiteBox : public QDialog {
public:
    SuiteBox(QWidget *parent, const QString &caption, const QString &text, Buttons buttons, Icon icon, bool above)
        : QDialog(parent), m_above(above)
    {
        setObjectName(QStringLiteral("MessageBox"));
        setWindowTitle(caption);
        if (above)
            setWindowFlag(Qt::WindowStaysOnTopHint);
        auto *grid = new QGridLayout(this);
        grid->setSizeConstraint(QLayout::SetFixedSize);
        const QStyle::StandardPixmap pictures[] = {QStyle::SP_CustomBase, QStyle::SP_MessageBoxInformation,
                                                   QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                                   QStyle::SP_MessageBoxQuestion};
        if (icon != NoIcon) {
            auto *picture = new QLabel(this);
            picture->setObjectName(QStringLiteral("MessageIcon"));
            picture->setPixmap(style()->standardIcon(pictures[icon], nullptr, this).pixmap(32, 32));
            grid->addWidget(picture, 0, 0, Qt::AlignTop);
        }
        m_text = new QLabel(text);
        m_text->setObjectName(QStringLiteral("MessageText"));
        m_text->setTextFormat(Qt::PlainText);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_buttons = new QDialogButtonBox(this);
        m_buttons->setStandardButtons(standardButtons(buttons));
        m_buttons->setCenterButtons(true);
        connect(m_buttons, &QDialogButtonBox::clicked, this, [this](QAbstractButton *button) {
            done(resultOf(m_buttons->standardButton(button)));
        });
        m_escape = buttons == Ok ? IdOk : (buttons == YesNo ? IdNo : IdCancel);
        if (QPushButton *button = defaultButton(buttons)) {
            button->setDefault(true);
            button->setFocus();
        }
        grid->addWidget(m_buttons, 1, 0, 1, 2);
        layOutText(grid, caption, icon != NoIcon);
    }

    void reject() override { done(m_escape); }

protected:
    void showEvent(QShowEvent *event) override
    {
        QDialog::showEvent(event);
        // A window manager keeps the keyboard, and may keep the top of the
        // stack, for the window the user works in, another program's; asked
        // for, it hands them to this box.
        if (m_above) {
            raise();
            activateWindow();
        }
        // A window manager may keep a window that comes by itself under the
        // window the user works in; raising that window, the one the box
        // stands over, takes the box (modal to it) along, once it is mapped.
        QMetaObject::invokeMethod(this, [this] {
            if (QWindow *over = windowHandle() ? windowHandle()->transientParent() : nullptr)
                over->raise();
        }, Qt::QueuedConnection);
    }

private:
    static QDialogButtonBox::StandardButtons standardButtons(Buttons buttons)
    {
        switch (buttons) {
        case OkCancel: return QDialogButtonBox::Ok | QDialogButtonBox::Cancel;
        case YesNo: return QDialogButtonBox::Yes | QDialogButtonBox::No;
        case YesNoCancel: return QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel;
        case Ok: break;
        }
        return QDialogButtonBox::Ok;
    }

    static int resultOf(QDialogButtonBox::StandardButton button)
    {
        switch (button) {
        case QDialogButtonBox::Ok: return IdOk;
        case QDialogButtonBox::Yes: return IdYes;
        case QDialogButtonBox::No: return IdNo;
        default: return IdCancel;
        }
    }

    QPushButton *defaultButton(Buttons buttons) const
    {
        return m_buttons->button(buttons == YesNo || buttons == YesNoCancel ? QDialogButtonBox::Yes
                                                                            : QDialogButtonBox::Ok);
    }

    // The text on one line where it is short, else wrapped at half the
    // screen's width (at most 500 pixels), in a scrolling view where it is
    // taller than the screen leaves room for.
    void layOutText(QGridLayout *grid, const QString &caption, bool withIcon)
    {
        QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 700);
        // The window manager's frame: as drawn round the program's windows,
        // at least room for a title bar before any was drawn.
        const QMargins drawn = ExpectedFrameMargins(this);
        const QMargins frame(std::max(drawn.left(), 4), std::max(drawn.top(), 40), std::max(drawn.right(), 4),
                             std::max(drawn.bottom(), 8));
        const QMargins inside = grid->contentsMargins();
        const int iconWidth = withIcon ? 32 + grid->horizontalSpacing() : 0;
        const int wrapAt = std::min(area.width() / 2, 500);
        const QFontMetrics metrics(m_text->font());
        const int natural = metrics.boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), Qt::TextExpandTabs,
                                                 m_text->text()).width() + 4;
        m_text->setWordWrap(natural > wrapAt);
        // As wide as the caption needs, within the screen.
        const int captionWidth = QFontMetrics(titleFont()).horizontalAdvance(caption) + TitleBarButtonsWidth;
        const int widest = area.width() - frame.left() - frame.right() - inside.left() - inside.right() - iconWidth;
        const int textWidth = std::min(widest, std::max(std::min(natural, wrapAt),
                                                        captionWidth - inside.left() - inside.right() - iconWidth));
        m_text->setFixedWidth(textWidth);
        const int textHeight = m_text->wordWrap() ? m_text->heightForWidth(textWidth) : m_text->sizeHint().height();
        const int column = withIcon ? 1 : 0;
        const int chrome = frame.top() + frame.bottom() + inside.top() + inside.bottom() + grid->verticalSpacing() +
                           m_buttons->sizeHint().height();
        if (chrome + textHeight <= area.height()) {
            grid->addWidget(m_text, 0, column, 1, 2 - column);
            return;
        }
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("MessageScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_text->setFixedHeight(textHeight);
        scroll->setWidget(m_text);
        scroll->setFixedSize(textWidth + scroll->verticalScrollBar()->sizeHint().width(),
                             std::max(area.height() - chrome, metrics.lineSpacing() * 3));
        grid->addWidget(scroll, 0, column, 1, 2 - column);
    }

    static QFont titleFont()
    {
        QFont font = QApplication::font();
        font.setBold(true);
        return font;
    }

    QLabel *m_text = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    int m_escape = IdCancel;
    bool m_above = false;
};

int showBox(const QString &text, const QString &caption, Buttons buttons, Icon icon, QWidget *parent, bool above)
{
    {
        State &s = state();
        QMutexLocker lock(&s.mutex);
        if (s.recording) {
            const Shown box{caption, text, buttons};
            s.shown.append(box);
            const int answer = s.answers.isEmpty() ? defaultAnswer(buttons) : s.answers.takeFirst();
            const std::function<void(const Shown &)> look = s.look;
            lock.unlock();
            if (look)
                look(box);
            return answer;
        }
    }
    if (logToEnvironmentFile(caption, text) || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return defaultAnswer(buttons);

    SuiteBox box(parent, caption, text, buttons, icon, above);
    if (!parent && !above) {
        // Without an owner, the box stands over the window the user is in
        // (the modal window on top, else the active one), which the window
        // manager then keeps under it whatever raises that window; owned by
        // none, it outlives that window. A box above all stands alone.
        QWindow *over = QGuiApplication::modalWindow() ? QGuiApplication::modalWindow() : QGuiApplication::focusWindow();
        box.winId();
        if (over && box.windowHandle())
            box.windowHandle()->setTransientParent(over);
    }
    return ExecDialog(box);
}

} // namespace

int Show(const QString &text, const QString &caption, Buttons buttons, Icon icon, QWidget *parent)
{
    return showBox(text, caption, buttons, icon, parent, false);
}

int ShowAbove(const QString &text, const QString &caption, Buttons buttons, Icon icon, QWidget *parent)
{
    return showBox(text, caption, buttons, icon, parent, true);
}

bool IsBox(const QWidget *window)
{
    return (dynamic_cast<const SuiteBox *>(window) || qobject_cast<const QMessageBox *>(window)) && window->isVisible();
}

void ShowMessage(const QString &text)
{
    QString caption = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    Show(text, caption, Ok, NoIcon);
}

void setRecording(bool on)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.recording = on;
    s.shown.clear();
    s.answers.clear();
    s.look = nullptr;
}

bool isRecording()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.recording;
}

QList<Shown> recorded()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.shown;
}

void clearRecorded()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.shown.clear();
}

void scriptAnswers(const QList<int> &answers)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.answers = answers;
}

void onRecorded(std::function<void(const Shown &)> look)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.look = std::move(look);
}

void Info(QWidget *parent, const QString &text)
{
    Show(text, Tip, Ok, Information, parent);
}

} // namespace MsgBox
