#include "windowfit.h"

#include "windowstacking.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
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
    if (window->property("pvKeepOwnPlace").toBool())
        return;
    // The window placement moves a window in once the window manager framed it.
    if (!QTest::qWaitFor([&] { return !guard || area.contains(WindowStacking::Frame(window)); }, WaitLimitMs))
        failures << NameOf(window) + QStringLiteral(": its frame ") + RectText(WindowStacking::Frame(window)) +
                        QStringLiteral(" reaches outside the screen's available area ") + RectText(area) +
                        QStringLiteral(" (the program has it at ") + RectText(window->frameGeometry()) + QLatin1Char(')');
}
