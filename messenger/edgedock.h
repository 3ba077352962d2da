#pragma once
// Docking the main window at a screen edge: a window dragged past the top,
// right or left edge docks there and slides out of sight, leaving a strip of
// a pixel or two; it slides back while the mouse is over it and undocks when
// the user drags it away from the edge. Out of sight the window is hidden
// and an edge strip stands in for its last pixels: a window manager keeps
// the windows it manages partly in view (openbox a tenth of them), so a
// window moved past the edge would stay half there.
#include <QPoint>
#include <QRect>

class QWidget;
class QSystemTrayIcon;

enum DockSide { DockNone = 0, DockTop = 1, DockRight = 2, DockLeft = 3 };

struct EdgeDockResult {
    QRect window;  // the window's new frame rectangle (moved, same size)
    int side = DockNone;
    bool raise = false; // the mouse is over a docked window: bring it to the front
};

// One step of the 100 ms docking check. screen is the screen's rectangle,
// window the window's frame rectangle, mouse the cursor position.
EdgeDockResult CheckEdgeDock(const QRect &screen, const QRect &window, const QPoint &mouse, bool minimized, int side);
// The window of a docked side out of sight past its edge but for one pixel.
QRect DockedOutOfSight(const QRect &screen, const QRect &window, int side);
// The window of a docked side put back at its edge in full view.
QRect UndockFromEdge(const QRect &screen, const QRect &window, int side);
// The side a saved place (frame position, window size) is docked on: past
// an edge with no more than two pixels inside the screen, as a docked window
// lies. A place past the right edge by more (saved on a wider screen) is not
// a docked one.
int SavedDockSide(const QRect &screen, const QRect &window);

// The strip a window docked out of sight leaves at its edge: a line in the
// window's colour, above the other windows and outside the window manager's
// care. Its object name is "EdgeStrip".
QWidget *NewEdgeStrip(QWidget *window);

// The outline that flies between the window and the tray icon: from the
// window's bounds to the tray (minimizing) or, with towardsWindow, back.
// It runs on its own, never blocks, and deletes itself when done; the
// returned widget is the outline (for tests). Without a tray icon or with
// an empty icon rectangle it flies to the bottom right corner of the
// window's available screen area.
QWidget *AnimateToTray(QWidget *window, bool towardsWindow, const QSystemTrayIcon *tray, int durationMs = 200);
// Where the outline ends: the tray icon's rectangle, else that corner.
QRect TrayRectangle(const QWidget *window, const QSystemTrayIcon *tray);
