#pragma once
// The busy cursor over the program's windows while it waits for something
// outside it (the gateway) with its windows blocked, before it has anything
// to show or to ask:
//
//     WaitCursor wait;   // the busy cursor from here
//     ...exchanges...
//     wait.end();        // the usual cursor again (or at the end of the scope)
//
// A window the user must answer meanwhile (a message box, any modal window
// run through ExecDialog) shows the usual cursor while it is up: it holds a
// WaitCursor::Pause, which silences the waits started before it; a wait
// started inside that window (its own exchange with the gateway) shows the
// busy cursor again. Waits inside waits show one busy cursor. While a
// window offers the user a stop (a progress window's 停止(S)), the busy
// cursor is the arrow with the hourglass, which tells that the window still
// takes the click; otherwise it is the hourglass alone. Main thread only;
// without a GUI application nothing shows.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
    // Ends this wait before the end of its scope.
    void end();

    // While one lives the waits started before it show no busy cursor; they
    // show it again afterwards.
    class Pause {
    public:
        Pause();
        ~Pause();
        Pause(const Pause &) = delete;
        Pause &operator=(const Pause &) = delete;
    };

    // Held by a window while it shows a stop button the user can click
    // during the waits (not while a window the user must answer is over it).
    class StopOffered {
    public:
        StopOffered();
        ~StopOffered();
        StopOffered(const StopOffered &) = delete;
        StopOffered &operator=(const StopOffered &) = delete;

    private:
        int m_level; // the pauses it started under
    };
    // Whether a window offers its stop now (a StopOffered lives, no window
    // the user must answer over it): the busy cursor then promises that a
    // click during a wait is taken.
    static bool StopIsOffered();

private:
    int m_level; // the pauses it started under
    bool m_waiting = true;
};
