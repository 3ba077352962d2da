#include "windowfit.h"

#include "windowstacking.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QWidget>

namespace {

QString NameOf(const QWidget *window)
{
    return QString::fromLatin1(window->metaObject()->className()) + QStringLiteral(" '") + window->windowTitle() +
           QLatin1Char('\'');
}

QString SizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString RectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3").arg(r.x()).arg(r.y()).arg(SizeText(r.size()));
}

// A button by its text, else by its object name.
QString ButtonName(const QAbstractButton *button)
{
    return button->text().isEmpty() ? button->objectName() : button->text();
}

// The visible buttons and fields of window that reach outside it (those a
// scroll area scrolls to, and its own parts, aside), by text or object name.
QStringList ControlsOutside(const QWidget *window)
{
    QStringList outside;
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->window() != window || !(qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w) ||
                                 qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w)))
            continue;
        bool scrolled = qobject_cast<const QAbstractScrollArea *>(w->parentWidget());
        for (const QWidget *p = w->parentWidget(); p && p != window && !scrolled; p = p->parentWidget()) {
            const auto *scroll = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
            scrolled = scroll && scroll->viewport() == p;
        }
        if (scrolled || window->rect().contains(QRect(w->mapTo(window, QPoint(0, 0)), w->size())))
            continue;
        const auto *button = qobject_cast<const QAbstractButton *>(w);
        outside << (button ? ButtonName(button) : w->objectName()) +
                       QStringLiteral(" (%1 at %2)")
                           .arg(QString::fromLatin1(w->metaObject()->className()),
                                RectText(QRect(w->mapTo(window, QPoint(0, 0)), w->size())));
    }
    return outside;
}

// The room a button's style leaves for its text and icon (a push button's
// inside within its border and padding, a check box's beside its box), and
// the room those need.
struct TextRoom {
    QSize inside, needed;
};

// The room the button's label is drawn in and what its text needs (the
// widest line, the height of its lines), its icon beside or above it as the
// style puts it; an empty needed size where no text shows.
TextRoom RoomOf(const QAbstractButton *button)
{
    const QString text = button->text();
    if (text.isEmpty())
        return {};
    const QFontMetrics metrics = button->fontMetrics();
    QSize needed = metrics.size(Qt::TextShowMnemonic, text);
    const QSize icon = button->icon().isNull() ? QSize() : button->iconSize();
    const QStyle *style = button->style();
    if (const auto *tool = qobject_cast<const QToolButton *>(button)) {
        Qt::ToolButtonStyle shows = tool->toolButtonStyle();
        if (shows == Qt::ToolButtonFollowStyle)
            shows = Qt::ToolButtonStyle(style->styleHint(QStyle::SH_ToolButtonStyle, nullptr, tool));
        if (shows == Qt::ToolButtonIconOnly && icon.isValid())
            return {};
        if (shows == Qt::ToolButtonTextUnderIcon && icon.isValid())
            needed = QSize(qMax(needed.width(), icon.width()), needed.height() + 4 + icon.height());
        else if (shows == Qt::ToolButtonTextBesideIcon && icon.isValid())
            needed = QSize(needed.width() + 4 + icon.width(), qMax(needed.height(), icon.height()));
        // The label's room: the button less its frame (and its menu arrow's part).
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tool);
        QSize inside = tool->size() - QSize(2 * frame, 2 * frame);
        if (tool->popupMode() == QToolButton::MenuButtonPopup)
            inside.rwidth() -= style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, tool);
        return {inside, needed};
    }
    if (icon.isValid())
        needed = QSize(needed.width() + 4 + icon.width(), qMax(needed.height(), icon.height()));
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (const auto *push = qobject_cast<const QPushButton *>(button)) {
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (push->menu())
            option.features |= QStyleOptionButton::HasMenu;
        if (push->autoDefault() || push->isDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
    } else if (qobject_cast<const QCheckBox *>(button)) {
        contents = QStyle::SE_CheckBoxContents;
    } else if (qobject_cast<const QRadioButton *>(button)) {
        contents = QStyle::SE_RadioButtonContents;
    } else {
        return {}; // a button that draws itself
    }
    QSize inside = style->subElementRect(contents, &option, button).size();
    if (option.features & QStyleOptionButton::HasMenu)
        inside.rwidth() -= style->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button);
    return {inside, needed};
}

// The visible buttons of window whose text does not fit the room their style
// leaves it, by text.
QStringList TextsCut(const QWidget *window)
{
    QStringList cut;
    for (const QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (!b->isVisible() || b->window() != window)
            continue;
        const TextRoom room = RoomOf(b);
        if (room.needed.isEmpty() ||
            (room.inside.width() >= room.needed.width() && room.inside.height() >= room.needed.height()))
            continue;
        cut << b->text() + QStringLiteral(" (%1 %2, its text needs %3 inside, it has %4)")
                               .arg(QString::fromLatin1(b->metaObject()->className()), SizeText(b->size()),
                                    SizeText(room.needed), SizeText(room.inside));
    }
    return cut;
}

// The part of w that its parents up to its window let show, in the window's
// coordinates.
QRect ShownPart(const QWidget *w)
{
    QRect shown(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    for (const QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        shown &= QRect(p->mapTo(p->window(), QPoint(0, 0)), p->size());
    return shown;
}

// Whether over is drawn after under where they meet: of the children of
// their nearest common parent, the one that holds over comes later.
bool DrawnAbove(const QWidget *over, const QWidget *under)
{
    const QWidget *below = under;
    for (const QWidget *p = under->parentWidget(); p; below = p, p = p->parentWidget()) {
        if (!p->isAncestorOf(over))
            continue;
        const QWidget *above = over;
        while (above->parentWidget() != p)
            above = above->parentWidget();
        return p->children().indexOf(above) > p->children().indexOf(below);
    }
    return false;
}

// The visible buttons of window that another widget is drawn over (a
// dialog's size grip in a corner of its last button), by text.
QStringList ButtonsCovered(const QWidget *window)
{
    QStringList covered;
    QList<std::pair<const QWidget *, QRect>> shown;
    for (const QWidget *w : window->findChildren<QWidget *>())
        if (w->isVisible() && w->window() == window)
            shown.append({w, ShownPart(w)});
    for (const auto &[b, button] : shown) {
        if (!qobject_cast<const QAbstractButton *>(b))
            continue;
        for (const auto &[w, part] : shown) {
            if (w == b || w->isAncestorOf(b) || b->isAncestorOf(w))
                continue;
            const QRect over = part & button;
            if (!over.isEmpty() && DrawnAbove(w, b))
                covered << ButtonName(static_cast<const QAbstractButton *>(b)) + QStringLiteral(" (under ") +
                               QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" at ") +
                               RectText(over) + QLatin1Char(')');
        }
    }
    return covered;
}

// A window a user moves, resizes and reaches: no menu, tool tip or pop-up.
bool IsUsersWindow(const QWidget *w)
{
    if (!w->isWindow() || qobject_cast<const QMenu *>(w))
        return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop && type != Qt::SplashScreen &&
           !w->testAttribute(Qt::WA_X11NetWmWindowTypeDock);
}

} // namespace

FitWatch::FitWatch()
{
    qApp->installEventFilter(this);
}

FitWatch::~FitWatch()
{
    qApp->removeEventFilter(this);
}

bool FitWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (IsUsersWindow(w) && !m_shown.contains(w))
            m_shown << w;
    }
    return false;
}

bool FitWatch::AllFit() const
{
    for (const QString &failure : failures)
        qWarning().noquote() << failure;
    return failures.isEmpty();
}

void FitWatch::CheckShown()
{
    const QList<QPointer<QWidget>> shown = std::exchange(m_shown, {});
    for (const QPointer<QWidget> &w : shown)
        if (w && w->isVisible())
            Check(w);
}

void FitWatch::Check(QWidget *window)
{
    // A window that goes or hides itself meanwhile (a message shown for a
    // moment, a window that closes once its work is done) is not checked.
    const QPointer<QWidget> guard(window);
    const bool listed = WindowStacking::Listed({window});
    if (!guard || !window->isVisible())
        return;
    ++checked;
    if (!listed) {
        failures << NameOf(window) + QStringLiteral(": the window manager never showed it at its size ") +
                        SizeText(window->size());
        return;
    }
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = WindowStacking::Frame(window);
    const QSize smallest = QLayout::closestAcceptableSize(window, QSize(1, 1)) + frame.size() - window->size();
    if (smallest.width() > m_widest.width()) {
        m_widest = smallest;
        widest = NameOf(window) + QLatin1Char(' ') + SizeText(smallest);
    }
    if (smallest.height() > m_tallest.height()) {
        m_tallest = smallest;
        tallest = NameOf(window) + QLatin1Char(' ') + SizeText(smallest);
    }
    if (smallest.width() > area.width() || smallest.height() > area.height()) {
        failures << NameOf(window) + QStringLiteral(": its smallest frame ") + SizeText(smallest) +
                        QStringLiteral(" is larger than the screen's available area ") + RectText(area);
        return;
    }
    if (const QStringList outside = ControlsOutside(window); !outside.isEmpty())
        failures << NameOf(window) + QStringLiteral(" at ") + SizeText(window->size()) +
                        QStringLiteral(": controls beyond its edge: ") + outside.join(QStringLiteral(", "));
    if (const QStringList cut = TextsCut(window); !cut.isEmpty())
        failures << NameOf(window) + QStringLiteral(" at ") + SizeText(window->size()) +
                        QStringLiteral(": buttons too small for their text: ") + cut.join(QStringLiteral(", "));
    if (const QStringList covered = ButtonsCovered(window); !covered.isEmpty())
        failures << NameOf(window) + QStringLiteral(" at ") + SizeText(window->size()) +
                        QStringLiteral(": buttons with something drawn over them: ") + covered.join(QStringLiteral(", "));
    if (window->property("pvKeepOwnPlace").toBool())
        return;
    // The window placement moves a window in once the window manager framed it.
    if (!QTest::qWaitFor([&] { return !guard || area.contains(WindowStacking::Frame(window)); }, WaitLimitMs))
        failures << NameOf(window) + QStringLiteral(": its frame ") + RectText(WindowStacking::Frame(window)) +
                        QStringLiteral(" reaches outside the screen's available area ") + RectText(area) +
                        QStringLiteral(" (the program has it at ") + RectText(window->frameGeometry()) + QLatin1Char(')');
}
