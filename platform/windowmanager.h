#pragma once
// What the program reads from and tells the window manager of an X desktop
// beyond what Qt does: the frame it draws round a window (told on request
// before the window is shown), whether it takes a window's position for
// that of the frame or of the inside, the part of the screen it leaves to
// windows as it tells it now, the frame it holds a window in, and a window
// it is to keep above every window of the program. Every function reads or
// asks the X server at the time it is called (no cache), so what it gives
// holds also when a panel came after the program started; off X (the
// offscreen platform of the tests, another platform) it reads nothing and
// tells nothing.
//
// Main thread only.
#include <QMargins>
#include <QRect>

#include <optional>

class QWidget;

namespace WindowManager {

// The frame the window manager draws round the window (its
// _NET_FRAME_EXTENTS), once it has told it; none before, or off X.
std::optional<QMargins> FrameExtents(const QWidget *window);

// The frame the window manager will draw round a window it does not show
// yet: asked of it (_NET_REQUEST_FRAME_EXTENTS) and waited for, up to
// timeoutMs; none when it does not answer in time, or off X.
std::optional<QMargins> AskFrameExtents(const QWidget *window, int timeoutMs);

// Whether the window manager takes the position the window is given for
// that of its frame's top left corner (the window was placed before it had
// a native window: north-west gravity) rather than that of its inside
// (static gravity, as for a window placed once it had one).
bool PlacesFrame(const QWidget *window);

// The part of the screen (its geometry given) the window manager leaves to
// windows now (_NET_WORKAREA of the current desktop, within the screen);
// none off X, or when the window manager tells none.
std::optional<QRect> WorkArea(const QRect &screen);

// The window the window manager holds the window in (its frame, which it
// makes anew each time it takes the window on); 0 while it holds it in
// none (the window not shown, or not yet taken on), or off X.
quint32 FrameWindow(const QWidget *window);

// Asks the window manager to keep a shown window above every window of the
// program, also one that shows later (transient for the program's window
// group), or with keep false above the window it belongs to again (its
// transient parent, as Qt showed it).
void KeepAboveProgram(const QWidget *window, bool keep);

// A window manager minimises the windows that belong to a window along with
// it (the user minimised the main window into the tray). ShowUnminimised
// shows such a window again, once the events at hand are handled, when it
// is still shown and minimised then and the window it belongs to is hidden
// (not merely minimised, which the window manager would bring back with it).
void ShowUnminimised(QWidget *window);

// A window that waits for the user (a reminder) and belongs to another
// window stays on the screen while that window is away (minimised, or
// hidden into the tray): as that window goes, the window manager keeps it
// above every window of the program instead (KeepAboveProgram), and shows
// it again when it minimised it along with that window; once that window is
// back (framed anew when it was hidden), it belongs to that window again,
// above it. Off X it does nothing.
void StayWhileOwnerAway(QWidget *window);

} // namespace WindowManager
