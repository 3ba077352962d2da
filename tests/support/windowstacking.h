#pragma once
// What the window manager does with the program's windows, for a test's
// child run under it (RUN_UNDER_WINDOW_MANAGER, ownxserver.h): the order it
// stacks them in (_NET_CLIENT_LIST_STACKING on the root window, read on a
// connection of its own, so that reading needs nothing of the program) and
// the user's actions the way it receives them, the frames and the work area
// it tells, a panel at the screen's bottom made by the test (BottomPanel),
// and a Watch that looks at all this over and over on a thread of its own
// (what the X server showed at every moment, also between two checks). The
// program's events do not run inside these functions unless one says so:
// what a check sees after an action is what the window manager did by
// itself, as while the program is busy between two pumps of its events.
//
//     QVERIFY(WindowStacking::Listed({sender, reminder}));
//     WindowStacking::Click(sender, {5, 5});
//     QVERIFY2(WindowStacking::Above(reminder, sender), qPrintable(WindowStacking::Text()));
#include "waits.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>

class QString;
class QWidget;
struct xcb_connection_t;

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
// as the X server has them (its client area and _NET_FRAME_EXTENTS); a null
// rectangle for a window the X server no longer has.
QRect Frame(const QWidget *window);

// The window's client area on the screen, as the X server has it (null as
// Frame's).
QRect Client(const QWidget *window);
// What the screen shows in an area (root coordinates) now, as the X server
// has it (RGB32); a null image when it cannot be read.
QImage Screen(const QRect &area);

// The part of the screen the window manager leaves to windows, as it
// tells it (_NET_WORKAREA of the current desktop).
QRect WorkArea();

// A panel along the bottom of the screen, as a desktop's task bar: a dock
// window of the test's own that keeps height pixels at the bottom from the
// other windows (_NET_WM_STRUT_PARTIAL), from when it is made (the window
// manager has then taken it in and tells the smaller work area) until it
// goes. What the program makes of it is left to the program's events.
class BottomPanel {
public:
    explicit BottomPanel(int height);
    ~BottomPanel();
    BottomPanel(const BottomPanel &) = delete;
    BottomPanel &operator=(const BottomPanel &) = delete;
    // Whether the window manager took it in within the wait limit.
    bool ok() const { return m_ok; }
    // Lets the program's events run until the screen's available area, as
    // the program reads it, leaves the panel out (within timeoutMs).
    bool Reserved(int timeoutMs = WaitLimitMs) const;

private:
    quint32 m_window = 0;
    int m_height = 0;
    bool m_ok = false;
};

// A system tray of the test's own, as a desktop's panel holds one: it owns
// the tray's selection of the screen (_NET_SYSTEM_TRAY_S0) from when it is
// made until it goes, so that the program finds a tray to put its icon in
// (the icons that ask to dock are left where they are).
class SystemTray {
public:
    SystemTray();
    ~SystemTray();
    SystemTray(const SystemTray &) = delete;
    SystemTray &operator=(const SystemTray &) = delete;
    bool ok() const { return m_ok; }

private:
    quint32 m_window = 0;
    bool m_ok = false;
};

// Whether the screen can show the window now: the X server has it mapped,
// and the frame round it too (viewable), so that it is neither hidden nor
// minimised.
bool Viewable(const QWidget *window);

// The user's minimise of the window (its title bar's button, a task bar): the
// window manager is asked to iconify it (WM_CHANGE_STATE); then Sync.
void Minimise(const QWidget *window);
// The user's close of the window with its title bar's close button: the
// window is asked to close as the window manager asks it (WM_DELETE_WINDOW);
// then Sync. What the program makes of it is left to its events.
void CloseBox(const QWidget *window);

// Whether the window manager drew a title bar round the window (it can be
// clicked, moved and closed there).
bool HasTitleBar(const QWidget *window);
// Whether a task bar lists the window: the window manager manages it, and it
// is neither transient for another window nor asks to be left out.
bool InTaskBar(const QWidget *window);

// Whether the X server gives the keyboard to the window now (its input
// focus is on the window).
bool HasKeyboard(const QWidget *window);

// The stacking from the bottom, by the program's window titles (another
// program's windows by the titles they show), and the window that has the
// keyboard (failure texts).
QString Text();

// Windows of any program, the test's own and the programs it started, by the
// titles they show (_NET_WM_NAME): the titles the window manager lists, from
// the bottom of its stack, and whether the window the X server gives the
// keyboard to is the one listed with title.
QStringList ListedTitles();
bool TitleHasKeyboard(const QString &title);
// The window listed with title activated as Alt+Tab or a task bar does; then Sync.
void ActivateTitled(const QString &title);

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

// One look of a Watch at the X server: the windows the window manager lists
// then, from the bottom.
class Look {
public:
    qsizetype size() const { return m_ids.size(); }
    // The window's title (_NET_WM_NAME).
    QString title(qsizetype i);
    // The window with its frame on the screen, read now (as Frame(): null
    // when the window went since the look).
    QRect frame(qsizetype i) const;
    // The stacking from the bottom, by title (failure texts).
    QString text();

private:
    friend class Watch;
    QList<quint32> m_ids;
    QStringList m_titles;
};

// Looks at the X server over and over, on a thread of its own, from its
// making until Stop() (a window given by its title, as the program may give
// it a new native window meanwhile): in every look in which the window
// manager lists a window titled title (at in the look), wrong tells what is
// wrong with the look (empty: nothing; it runs on the watch's thread and
// reads only the look). Counts those looks and the wrong ones, and keeps
// what was wrong with the first.
class Watch {
public:
    Watch(const QString &title, std::function<QString(Look &look, qsizetype at)> wrong);
    ~Watch();
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;
    void Stop();
    int Looks() const;
    int Wrong() const;
    // How many looks were wrong, and what was wrong with the first (failure texts).
    QString Text() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Tells when the program has taken every event the X server gave it before
// Send(): a message sent then to the window has come to the program's
// events. Send() and Seen() may come from another thread while the
// program's own is busy (or waits for the gateway: the program takes its
// events from the X server then, and sets the user's input aside).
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

// The requests above, for a watch on a connection of its own (xwatch.h, on
// a thread of its own): a connection to the display ($DISPLAY) with the
// root window of its screen (null when it failed), an atom by name, and
// the user's left click at a point of a window's client area through the X
// server's input (false when the window is gone).
xcb_connection_t *Connect(quint32 *root);
quint32 Atom(xcb_connection_t *c, const char *name);
bool ClickAt(xcb_connection_t *c, quint32 root, quint32 window, QPoint at);

} // namespace WindowStacking
