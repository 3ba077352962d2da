#pragma once
// What the window manager does with the program's windows, for a test's
// child run under it (RUN_UNDER_WINDOW_MANAGER, ownxserver.h): the order it
// stacks them in (_NET_CLIENT_LIST_STACKING on the root window, read on a
// connection of its own, so that reading needs nothing of the program) and
// the user's actions the way it receives them. The program's events do not
// run inside these functions unless one says so: what a check sees after an
// action is what the window manager did by itself, as while the program is
// busy between two pumps of its events.
//
//     QVERIFY(WindowStacking::Listed({sender, reminder}));
//     WindowStacking::Click(sender, {5, 5});
//     QVERIFY2(WindowStacking::Above(reminder, sender), qPrintable(WindowStacking::Text()));
#include "waits.h"

#include <QPoint>
#include <QRect>

#include <initializer_list>
#include <memory>

class QString;
class QWidget;

namespace WindowStacking {

// Lets the program's events run until the window manager lists each window
// (it has taken it over and mapped it) at the size the program gave it,
// within timeoutMs; then Sync. False when one of them went meanwhile.
bool Listed(std::initializer_list<const QWidget *> windows, int timeoutMs = WaitLimitMs);

// A point of the window's client area (near a corner) that other, with its
// frame, does not cover; a null point when it covers all four.
QPoint PointOutside(const QWidget *window, const QWidget *other);

// Waits until the window manager has done what it was asked before now: it
// answers a request sent after those (within timeoutMs).
bool Sync(int timeoutMs = WaitLimitMs);

// Lets the program's events run until it has taken every event the X
// server gave it before now (a message sent to window after them has come
// back to the program), so that it has answered them (a click on one of its
// windows, say); then Sync.
bool Settle(const QWidget *window, int timeoutMs = WaitLimitMs);

// Whether the window manager has upper above lower now (after Sync): both
// are listed and upper stands higher.
bool Above(const QWidget *upper, const QWidget *lower);

// The window on the screen with the frame the window manager drew round it,
// as the X server has them (its client area and _NET_FRAME_EXTENTS).
QRect Frame(const QWidget *window);

// Whether the window manager drew a title bar round the window (it can be
// clicked, moved and closed there).
bool HasTitleBar(const QWidget *window);
// Whether a task bar lists the window: the window manager manages it, and it
// is neither transient for another window nor asks to be left out.
bool InTaskBar(const QWidget *window);

// Whether the X server gives the keyboard to the window now (its input
// focus is on the window).
bool HasKeyboard(const QWidget *window);

// The stacking from the bottom, by the program's window titles, and the
// window that has the keyboard (failure texts).
QString Text();

// The user's press and release of the left button at a point of the window's
// client area, or on the middle of its title bar, through the X server's
// input as a mouse gives it; then Sync.
void Click(const QWidget *window, QPoint at);
void ClickTitleBar(const QWidget *window);
// The pointer moved over a point of the window's client area, as the mouse
// moves it (what the X server then shows there is that window's cursor);
// then Sync.
void PointAt(const QWidget *window, QPoint at);
// The window activated as Alt+Tab or a task bar does (_NET_ACTIVE_WINDOW
// from a pager); then Sync.
void Activate(const QWidget *window);
// The user's press and release of a key (an X keysym, XK_Escape say)
// through the X server's input, to the window that has the keyboard; then Sync.
void TypeKey(quint32 keysym);
// A request to raise the window (a configure request, as a pager or the
// program itself asks); then Sync.
void RequestRaise(const QWidget *window);

// A panel along the bottom edge of the screen, as a desktop's task bar: a
// dock window the window manager keeps the program's windows off (its strut
// leaves it out of the screen's available area), until the object goes.
class BottomPanel {
public:
    explicit BottomPanel(int height);
    ~BottomPanel();
    BottomPanel(const BottomPanel &) = delete;
    BottomPanel &operator=(const BottomPanel &) = delete;
    // Lets the program's events run until the screen's available area, as
    // the program reads it, leaves the panel out (within timeoutMs).
    bool Reserved(int timeoutMs = WaitLimitMs) const;

private:
    std::unique_ptr<QWidget> m_window;
    int m_height;
};

// Tells when the program has taken every event the X server gave it before
// Send(): a message sent then to the window has come to the program's
// events. Send() may come from another thread while the program's own is
// busy; Seen() is asked on the program's thread.
class Mark {
public:
    explicit Mark(const QWidget *window);
    ~Mark();
    Mark(const Mark &) = delete;
    Mark &operator=(const Mark &) = delete;
    void Send();
    bool Seen() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace WindowStacking
