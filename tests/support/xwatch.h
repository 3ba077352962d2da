#pragma once
// What the X server shows of the program while its window thread is busy, for
// a test's child run under the window manager (RUN_UNDER_WINDOW_MANAGER,
// ownxserver.h). It works on a thread and an X connection of its own, so it
// goes on while the test's own thread is inside the program (a click handler
// that sends): it asks a window the window manager's ping (_NET_WM_PING, as a
// window manager tells a program that answers from one that hangs) at a
// steady pace and notes when each answer came, notes the cursor the X server
// shows (XFixes) at each change, and gives the user's click through the X
// server's input (XTest) once the test says where and when, and the X
// server shows there what the program draws.
//
//     XWatch watch;
//     watch.ping(sender->window()->winId(), GatewayWaiting);
//     ... the send runs, the gateway holds its answer ...
//     const XWatch::Pings pings = watch.stop();
//     QVERIFY2(pings.unanswered == 0, qPrintable(pings.text()));
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class XWatch {
public:
    // Made on the window thread.
    XWatch();
    ~XWatch();
    XWatch(const XWatch &) = delete;
    XWatch &operator=(const XWatch &) = delete;

    // Whether the watch reached the display ($DISPLAY).
    bool ok() const;

    // How long the window manager (openbox) lets a ping wait before it takes
    // the window for hung ("Not Responding", and offers to kill it): it pings
    // every 3 s, and a window that has not answered the last two in that
    // time is hung.
    static constexpr int WindowManagerPingMs = 6000;

    // From now on pings the window every intervalMs (an answered ping or one
    // that waited WindowManagerPingMs makes way for the next) while during() holds (always
    // without one; it runs on the watch's thread, and may ask the watch what
    // it saw: cursors()): a ping still waiting when it no longer holds is
    // left out. The cursor is sampled all along.
    void ping(unsigned long window, std::function<bool()> during = {}, int intervalMs = 200);

    // Where to click: a part of a window's client area and the image the
    // program draws there, as the program laid the window out at the size
    // given (window 0: nowhere yet).
    struct Target {
        unsigned long window = 0;
        QSize size;
        QRect area;
        QImage drawn;
    };
    // The user's left click in the middle of the target's area, given on the
    // watch's thread at the first sample (every 20 ms) at which ready() names
    // a window and the X server has that window at the target's size and
    // shows the area drawn as the image says (all but a few of its pixels):
    // what the user sees is what he clicks. The X server serves the watch
    // alone from that look until the click is given, so that no window moves
    // or grows in between. ready() runs on the watch's thread.
    void clickWhen(std::function<Target()> ready);
    // When the X server had taken that click, on SteadyMs()'s clock; -1
    // before. Taken: it has given the press and the release to the window
    // under the pointer (a window manager that grabs a press on a window
    // holds both until it lets the press go on), so that whatever the test
    // sends the program after it comes to the program after the click.
    qint64 clickedAt() const { return m_clickedAt.load(); }
    bool clicked() const { return clickedAt() >= 0; }
    // Now in ms of std::chrono::steady_clock, a clock shared by all threads.
    static qint64 SteadyMs();
    // What the click met, for a failure's text.
    QString clickText() const;

    struct Pings {
        int sent = 0;
        int unanswered = 0;   // waited WindowManagerPingMs in vain: the window seemed hung
        qint64 slowestMs = 0; // the longest a ping waited (one still waiting at stop: until then)
        // The same, less the time the machine held things up: it ran the
        // watch itself late (the program as well), or kept the thread that
        // made the watch waiting for a processor or for the disk (the
        // larger of the two): the program's part.
        qint64 slowestOwnMs = 0;
        QString text() const;
    };
    // Stops pinging and sampling; what the pings met.
    Pings stop();

    // A cursor the X server showed: its name ("left_ptr", "watch", ...; an
    // unnamed one, as an animation's frames, "?") and whether its hot spot
    // lies inside it (an hourglass, which points nowhere) rather than at its
    // top-left corner (an arrow, also one with an hourglass beside it).
    struct Cursor {
        QString name;
        bool centred = false;
        bool operator==(const Cursor &other) const { return name == other.name && centred == other.centred; }
        QString text() const; // the name, "+" when centred
    };
    // The cursors the X server showed while the watch ran, one entry at each
    // change.
    QList<Cursor> cursors() const;
    QString cursorsText() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::atomic<qint64> m_clickedAt{-1};
};
