#pragma once
// A test that needs the X11 platform runs part of itself on an X server of
// its own (Xvfb): the test program starts itself again on a new server with
// one screen of the given size, and that run (the "child") reports by its
// exit code. Where Xvfb is not installed the test skips.
//
// Two ways to use it:
// - without a window manager: the child gets the argument UnderXArgument,
//   which the program's main hands to its own routine; it checks with
//   UNDER_X_EXPECT and exits 0 when all held (VERIFY_UNDER_X);
// - with the window manager users run (openbox), for stacking, focus and
//   modality as they meet them: the test function itself runs again in the
//   child, rows and all, on the xcb platform (RUN_UNDER_WINDOW_MANAGER at its
//   start; the child runs the rest of it with the usual QTest macros). The
//   test skips where openbox is not installed either.
#include "waits.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <sys/types.h>

inline constexpr char UnderXArgument[] = "--under-x";

// An X server of the test's own, with a window manager when asked; both end
// with the object, and with the test however it ends (killed by ctest's
// time-out, say: endswithtest.h), as the child run does.
struct OwnXServer {
    pid_t pid = 0;
    pid_t windowManager = 0;
    int display = -1; // once it accepts clients
    // Starts the server (a second one when the first ends or tells no
    // display within WaitLimitMs, saying so on stderr); false when neither
    // did.
    bool start(const QString &program, const QSize &screen);
    // Starts the window manager program on the server (which then takes
    // over the windows it finds and those that come).
    bool startWindowManager(const QString &program);
    ~OwnXServer();
};

// How the child runs: its screen, whether under the window manager, and the
// arguments it gets.
struct UnderXRun {
    QSize screen;
    bool windowManager = false;
    QStringList arguments;
};

// Runs the test program again under an X server of its own; false with a
// note when Xvfb (or, under a window manager, openbox) is not installed,
// else the child's exit code in *code (-1 when it did not end within
// timeoutMs or crashed; -2 when the server or its window manager did not
// start).
bool RunSelfUnderX(const UnderXRun &run, int timeoutMs, int *code);
bool RunSelfUnderX(const QSize &screen, int timeoutMs, int *code);

// Whether this run is the child of RUN_UNDER_WINDOW_MANAGER.
bool UnderWindowManager();
// In that child: waits (up to timeoutMs) until the window manager manages
// the display; false when it never did.
bool WindowManagerReady(int timeoutMs = WaitLimitMs);

// Use in a test function: the child's run, skipped without Xvfb.
#define VERIFY_UNDER_X(screen, timeoutMs)                                                                              \
    do {                                                                                                               \
        int childCode = 0;                                                                                             \
        if (!RunSelfUnderX(screen, timeoutMs, &childCode))                                                             \
            QSKIP("Xvfb is not installed");                                                                            \
        QCOMPARE(childCode, 0);                                                                                        \
    } while (0)

// In the child: stops its run with code unless cond holds, saying which.
#define UNDER_X_EXPECT(cond, code)                                                                                     \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "under X: %s failed\n", #cond);                                                            \
            return code;                                                                                               \
        }                                                                                                              \
    } while (0)

// First in a test function that runs under the window manager: the test's
// own run starts the child for this function (all its rows in one child)
// and passes when the child passed; the child goes on with the function.
#define RUN_UNDER_WINDOW_MANAGER(screen, timeoutMs)                                                                    \
    do {                                                                                                               \
        if (!UnderWindowManager()) {                                                                                   \
            int childCode = 0;                                                                                         \
            if (!RunSelfUnderX(UnderXRun{screen, true, {QString::fromLatin1(QTest::currentTestFunction())}},           \
                               timeoutMs, &childCode))                                                                 \
                QSKIP("Xvfb or openbox is not installed");                                                             \
            QCOMPARE(childCode, 0);                                                                                    \
            return;                                                                                                    \
        }                                                                                                              \
        QVERIFY2(WindowManagerReady(), "the window manager did not start");                                            \
    } while (0)

// First in the data function of such a test: the test's own run has a
// single row (which starts the child); the child goes on to the real rows.
#define WINDOW_MANAGER_ROWS()                                                                                          \
    do {                                                                                                               \
        if (!UnderWindowManager()) {                                                                                   \
            QTest::addColumn<bool>("childRun");                                                                        \
            QTest::newRow("under openbox") << true;                                                                    \
            return;                                                                                                    \
        }                                                                                                              \
    } while (0)
