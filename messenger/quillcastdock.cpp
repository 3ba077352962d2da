// The main window at the screen edge: every 100 ms the window docks, slides
// out of sight, comes back under the mouse or undocks (see edgedock.h). The
// edges are those of the whole desktop, so a window on a second monitor is
// not taken for one past the first monitor's edge. Out of sight the window
// is hidden behind its edge strip, which a window manager cannot push back
// into view. The place is saved at exit and restored at the next start.
#include "edgedock.h"
#include "messenger/engine/messengerstore.h"
#include "quillcastwindow.h"
#include "windowplacement.h"

#include <QCursor>
#include <QScreen>
#include <QTimer>

#include <cstdlib>

void TQuillcastX::setUpEdgeDock()
{
    cursorPosition = [] { return QCursor::pos(); };
    edgeStrip = NewEdgeStrip(this);
    Timer_hideMain = new QTimer(this);
    Timer_hideMain->setObjectName(QStringLiteral("Timer_hideMain"));
    Timer_hideMain->setInterval(100);
    connect(Timer_hideMain, &QTimer::timeout, this, &TQuillcastX::EdgeDockStep);
    Timer_hideMain->start();
}

void TQuillcastX::EdgeDockStep()
{
    // Shown by someone else (the tray, the main program) or docked no more: the strip goes.
    if (m_behindStrip && (isVisible() || dockSide == DockNone))
        leaveEdgeStrip();
    if ((!isVisible() && !m_behindStrip) || !screen())
        return;
    const QRect desktop = screen()->virtualGeometry();
    const QRect frame = frameGeometry();
    const EdgeDockResult step = CheckEdgeDock(desktop, frame, cursorPosition(), isMinimized(), dockSide);
    dockSide = step.side;
    // A docked window places itself past the edges.
    KeepOwnPlace(this, dockSide != DockNone);
    if (m_behindStrip) {
        if (step.raise) {
            leaveEdgeStrip();
            move(step.window.topLeft());
            show();
            raise();
        } else if (step.window.topLeft() != frame.topLeft()) {
            move(step.window.topLeft());
            edgeStrip->setGeometry(step.window.intersected(desktop));
        }
        return;
    }
    if (dockSide != DockNone && !step.raise && !desktop.contains(step.window)) {
        // Out of sight: hidden first, so that no window manager holds it
        // in view, then moved past the edge behind its strip.
        m_behindStrip = true;
        hide();
        move(step.window.topLeft());
        edgeStrip->setGeometry(step.window.intersected(desktop));
        edgeStrip->show();
        edgeStrip->raise();
        return;
    }
    if (step.window.topLeft() != frame.topLeft())
        move(step.window.topLeft());
    if (step.raise)
        raise();
}

void TQuillcastX::leaveEdgeStrip()
{
    m_behindStrip = false;
    edgeStrip->hide();
}

void TQuillcastX::UndockFromScreenEdge()
{
    if (dockSide != DockNone && screen())
        move(UndockFromEdge(screen()->virtualGeometry(), frameGeometry(), dockSide).topLeft());
    dockSide = DockNone;
    leaveEdgeStrip();
    KeepOwnPlace(this, false);
}

void TQuillcastX::restorePlace(const QRect &saved)
{
    resize(saved.size());
    move(saved.topLeft());
    const QRect desktop = screen() ? screen()->virtualGeometry() : saved;
    dockSide = SavedDockSide(desktop, frameGeometry());
    // What was saved on a larger screen comes into this one.
    FitToScreen(this);
    if (dockSide == DockNone)
        return;
    // Docked when it was saved: flush with its edge, and out of sight at
    // the next check unless the mouse is over it.
    QRect place = frameGeometry();
    if (dockSide == DockTop)
        place.moveTop(desktop.top());
    else if (dockSide == DockRight)
        place.moveLeft(desktop.left() + desktop.width() - place.width());
    else
        place.moveLeft(desktop.left());
    move(place.topLeft());
    KeepOwnPlace(this);
}

void TQuillcastX::savePlace()
{
    const QRect area = screen() ? screen()->geometry() : QRect();
    if (width() == area.width())
        return;
    // A docked window is saved where it hides at its edge, also while it is
    // out in view (the mouse on it as the user quits from its menu): the
    // next start docks it there again.
    const QPoint at = dockSide != DockNone && screen()
                          ? DockedOutOfSight(screen()->virtualGeometry(), frameGeometry(), dockSide).topLeft()
                          : pos();
    MessengerStore place(QStringLiteral("FormStore"));
    place.write(QStringLiteral("Left"), QString::number(at.x()));
    place.write(QStringLiteral("Top"), QString::number(at.y()));
    auto stored = [&place](const char *name) { return place.read(QString::fromLatin1(name)).trimmed().toInt(); };
    if (std::abs(width() - stored("Width")) > 8)
        place.write(QStringLiteral("Width"), QString::number(width()));
    if (std::abs(height() - stored("Height")) > 8)
        place.write(QStringLiteral("Height"), QString::number(height()));
}
