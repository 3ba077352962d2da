#pragma once
// The one way the programs wait for the gateway. What a window waits for
// (connecting, the SOCKS5 handshake, the login, a request and its reply) is
// blocking socket work; it runs on a thread kept for it, while the window
// thread waits in a loop of its own that draws the windows and answers the
// window manager at once: its ping, a window shown, framed or uncovered. A
// wait that lasts past a moment shows the busy cursor until it ends
// (WaitCursor, platform/waitcursor.h: the arrow with the hourglass while a
// progress window offers its stop button); an answer within the moment
// leaves the cursor alone. The user's input and the timers wait until
// the exchange has ended. While a window offers its stop
// (WaitCursor::StopOffered) the windows take that input as the wait ends,
// whatever ended it and before the caller can open a box that would block
// them (the operation checks the stop before its next exchange); otherwise
// it waits for the caller's next look at the events. No timer starts other
// work in the middle of an exchange (it runs after it, where the busy rules
// of the send and receive engines decide). Work asked for meanwhile by
// something else that ran (a window the link to the messenger opened) waits
// its turn on the same thread: exchanges never overlap.
//
//     QString answer;
//     RunOnGatewayThread([request, &answer] { answer = exchangeOverItsOwnSocket(request); });
//
// Called from any other thread than the window thread, or without an
// application, the work runs at once on the calling thread.
#include <QDeadlineTimer>

#include <functional>

// Runs work on the gateway's thread and waits for it as above. The work is
// held by reference and always waited for: it may write its results into
// the caller's frame, which the window thread reads only after the wait.
// Its inputs it takes by value as the call starts (the settings of an
// exchange, its request): what the window thread runs meanwhile (a repaint,
// a queued call) may change their sources. It touches no windows.
void RunOnGatewayThread(const std::function<void()> &work);

// Runs work on the gateway's thread without waiting for it: before any work
// asked for later (a request written while the window thread prepares the
// next one, whose answer it then waits for).
void PostToGatewayThread(std::function<void()> work);

// True when the gateway's thread has finished every piece of work asked of
// it (always off the window thread, where work runs at once). The window
// thread may then do a short piece of socket work itself, without the hop to
// that thread and back that costs more than an exchange with a gateway
// nearby: the write of a request, and a look for its answer of at most
// GatewayGlanceMs, after which it hands the rest to RunOnGatewayThread (the
// windows are not drawn while it looks). What that work leaves behind (a
// kept connection) the gateway's thread sees when it is given work next.
bool GatewayThreadIdle();
// How long the window thread looks for an answer itself before it lets its
// windows draw and answer: about one frame, shorter than anybody sees, and
// longer than a gateway nearby takes even on a machine so busy that the
// gateway waits some milliseconds for a core. An answer later than that
// costs two wakes of threads more, which such a machine makes long.
inline constexpr int GatewayGlanceMs = 20;

// The window thread's wait itself, for a wait on something else than a
// socket (the HTTP mode's answer): until done() holds or deadline passes,
// the windows are drawn and answer while the user's input and the timers
// wait, with the busy cursor past a moment. Whoever makes done() true from
// another thread calls WakeGatewayWait() after. Returns done().
bool WaitForGateway(const std::function<bool()> &done, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
void WakeGatewayWait();

// True while the window thread waits for the gateway (read from any thread).
bool GatewayWaiting();

// Runs on the window thread as a wait for the gateway begins (an answer
// that does not come at a glance), before the wait draws the windows: what
// an operation shows only now and then (a progress window moved at most
// every ProgressStepMs) is brought up to date here, so that a held batch
// shows what went before it. One hook for the program (the window side
// installs it); an empty one removes it. It must not wait for the gateway.
void SetGatewayWaitBegins(std::function<void()> hook);
