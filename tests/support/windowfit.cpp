#include "windowfit.h"

#include "windowstacking.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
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
        outside << (button && !button->text().isEmpty() ? button->text() : w->objectName()) +
                       QStringLiteral(" (%1 at %2)")
                           .arg(QString::fromLatin1(w->metaObject()->className()),
                                RectText(QRect(w->mapTo(window, QPoint(0, 0)), w->size())));
    }
    return outside;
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
    if (window->property("pvKeepOwnPlace").toBool())
        return;
    // The window placement moves a window in once the window manager framed it.
    if (!QTest::qWaitFor([&] { return !guard || area.contains(WindowStacking::Frame(window)); }, WaitLimitMs))
        failures << NameOf(window) + QStringLiteral(": its frame ") + RectText(WindowStacking::Frame(window)) +
                        QStringLiteral(" reaches outside the screen's available area ") + RectText(area) +
                        QStringLiteral(" (the program has it at ") + RectText(window->frameGeometry()) + QLatin1Char(')');
}
