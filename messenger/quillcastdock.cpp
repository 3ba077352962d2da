// The main window at the screen edge: every 100 ms the window docks, slides
// out of sight, comes back under the mouse or undocks (see edgedock.h). The
// edges are those of the whole desktop, so a window on a second monitor is
// not taken for one past the first monitor's edge.
#include "edgedock.h"
#include "quillcastwindow.h"

#include <QCursor>
#include <QScreen>
#include <QTimer>

void TQuillcastX::setUpEdgeDock()
{
    cursorPosition = [] { return QCursor::pos(); };
    Timer_hideMain = new QTimer(this);
    Timer_hideMain->setObjectName(QStringLiteral("Timer_hideMain"));
    Timer_hideMain->setInterval(100);
    connect(Timer_hideMain, &QTimer::timeout, this, &TQuillcastX::EdgeDockStep);
    Timer_hideMain->start();
}

void TQuillcastX::EdgeDockStep()
{
    if (!isVisible() || !screen())
        return;
    const QRect frame = frameGeometry();
    const EdgeDockResult step = CheckEdgeDock(screen()->virtualGeometry(), frame, cursorPosition(), isMinimized(), dockSide);
    dockSide = step.side;
    if (step.window.topLeft() != frame.topLeft())
        move(step.window.topLeft());
    if (step.raise)
        raise();
}

void TQuillcastX::UndockFromScreenEdge()
{
    if (dockSide != DockNone && screen())
        move(UndockFromEdge(screen()->virtualGeometry(), frameGeometry(), dockSide).topLeft());
    dockSide = DockNone;
}
