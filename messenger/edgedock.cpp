/*
 * Docks a window at the top, right or left screen edge and animates a frame between a window and
 * the tray. CheckEdgeDock is meant to be called repeatedly with the window's rectangle, the cursor
 * and the current side. It returns the rectangle to move to, the new side and whether to raise the
 * window. A docked window sits almost out of sight and comes fully back while the cursor is over
 * it. SavedDockSide recovers the side from a stored rectangle. The strip and outline widgets are
 * separate frameless windows that stay on top.
 */
#include "edgedock.h"
#include "windowplacement.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

EdgeDockResult CheckEdgeDock(const QRect &screen, const QRect &window, const QPoint &mouse, bool minimized, int side)
{
    EdgeDockResult r{window, side, false};
    const int width = window.width(), height = window.height();
    // The left position of a window flush with the right edge.
    const int rightEdge = screen.left() + screen.width() - width;
    const bool mouseOver = window.contains(mouse);
    // An undocked window never docks while it is minimized or while the cursor is over it.
    if (side == DockNone) {
        if (minimized || mouseOver)
            return r;
        // Past an edge: dock there and slide out leaving 2 pixels.
        if (window.top() < screen.top() - 4) {
            r.side = DockTop;
            r.window.moveTop(screen.top() - height + 2);
        } else if (window.left() >= rightEdge + 5) {
            r.side = DockRight;
            r.window.moveLeft(screen.left() + screen.width() - 2);
        } else if (window.left() < screen.left() - 4) {
            r.side = DockLeft;
            r.window.moveLeft(screen.left() - width + 2);
        }
        return r;
    }
    // Dragged away from its edge: no longer docked.
    if ((side == DockTop && window.top() > screen.top() + 4) || (side == DockRight && window.left() <= rightEdge - 5) ||
        (side == DockLeft && window.left() > screen.left() + 4)) {
        r.side = DockNone;
        return r;
    }
    if (mouseOver) {
        r.raise = true;
        // With the cursor over it, the window is brought fully back on screen and raised.
        r.window = UndockFromEdge(screen, window, side);
        return r;
    }
    r.window = DockedOutOfSight(screen, window, side);
    return r;
}

QRect DockedOutOfSight(const QRect &screen, const QRect &window, int side)
{
    // Out of sight but for one pixel.
    QRect r = window;
    if (side == DockTop)
        r.moveTop(screen.top() - r.height() + 1);
    else if (side == DockRight)
        r.moveLeft(screen.left() + screen.width() - 1);
    else if (side == DockLeft)
        r.moveLeft(screen.left() - r.width() + 1);
    return r;
}

QRect UndockFromEdge(const QRect &screen, const QRect &window, int side)
{
    QRect r = window;
    // The window is moved only when it extends past its own edge. A window already inside stays
    // where it is.
    if (side == DockTop && r.top() < screen.top())
        r.moveTop(screen.top());
    else if (side == DockRight && r.left() > screen.left() + screen.width() - r.width())
        r.moveLeft(screen.left() + screen.width() - r.width());
    else if (side == DockLeft && r.left() < screen.left())
        r.moveLeft(screen.left());
    return r;
}

int SavedDockSide(const QRect &screen, const QRect &window)
{
    // A docked window leaves a pixel or two inside the screen; the frame
    // around the window's own rectangle makes that a little less.
    const int right = screen.left() + screen.width();
    // Top needs the window more than 4 pixels above the screen with its bottom no lower than 2
    // pixels into it. Right needs a left edge in the last 2 columns: 1918 or 1919 on a screen 1920
    // wide.
    if (window.top() < screen.top() - 4 && window.top() + window.height() <= screen.top() + 2)
        return DockTop;
    if (window.left() >= right - 2 && window.left() < right)
        return DockRight;
    if (window.left() < screen.left() - 4 && window.left() + window.width() <= screen.left() + 2)
        return DockLeft;
    return DockNone;
}

namespace {

// The last pixels of a docked window.
class EdgeStrip : public QWidget {
public:
    explicit EdgeStrip(QWidget *window)
        : QWidget(window, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                              Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus)
    {
        setObjectName(QStringLiteral("EdgeStrip"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        KeepOwnPlace(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The strip is filled with the docked window's own background colour.
        p.fillRect(rect(), parentWidget()->palette().color(QPalette::Window));
    }
};

// A frame drawn on a see-through, frameless window above the others.
class TrayOutline : public QWidget {
public:
    TrayOutline()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus)
    {
        setObjectName(QStringLiteral("TrayAnimation"));
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_DeleteOnClose);
        KeepOwnPlace(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawRect(rect().adjusted(1, 1, -1, -1));
    }
};

} // namespace

QWidget *NewEdgeStrip(QWidget *window)
{
    return new EdgeStrip(window);
}

QRect TrayRectangle(const QWidget *window, const QSystemTrayIcon *tray)
{
    if (tray && tray->isVisible() && !tray->geometry().isEmpty())
        return tray->geometry();
    const QScreen *screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // Otherwise it falls back to a 24-pixel square in the bottom-right corner of the available
    // area. Its left edge is right() - 23, so the square ends on right().
    return QRect(area.right() - 23, area.bottom() - 23, 24, 24);
}

QWidget *AnimateToTray(QWidget *window, bool towardsWindow, const QSystemTrayIcon *tray, int durationMs)
{
    if (!window)
        return nullptr;
    // A minimized window's frame tells nothing about where it sits, so its normal geometry is used
    // instead.
    const QRect bounds = window->isMinimized() ? window->normalGeometry() : window->frameGeometry();
    const QRect trayRect = TrayRectangle(window, tray);
    auto *outline = new TrayOutline;
    // The animation is a child of the outline and is deleted with it.
    auto *animation = new QPropertyAnimation(outline, "geometry", outline);
    animation->setDuration(durationMs);
    animation->setStartValue(towardsWindow ? trayRect : bounds);
    animation->setEndValue(towardsWindow ? bounds : trayRect);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // When the animation ends the outline closes, which deletes it (WA_DeleteOnClose). The
    // returned pointer lives only until then.
    QObject::connect(animation, &QPropertyAnimation::finished, outline, &QWidget::close);
    // The outline is placed at the start value before it is shown, so it never appears anywhere
    // else.
    outline->setGeometry(animation->startValue().toRect());
    outline->show();
    animation->start();
    return outline;
}
