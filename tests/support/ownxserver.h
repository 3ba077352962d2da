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

// How long a child run may take: what is left of the test's own limit
// (QTEST_FUNCTION_TIMEOUT, which holds for the whole test under ctest, or Qt
// Test's 5 minutes), less a margin in which the test still tells what became
// of the child. A child's work is the rows it runs: a test whose children
// need more than one test's limit runs its functions as tests of their own
// (pv_split_test in tests/CMakeLists.txt), each with the whole limit.
int ChildRunLimitMs();

// Runs the test program again under an X server of its own; false with a
// note when Xvfb (or, under a window manager, openbox) is not installed,
// else the child's exit code in *code (-1 when it did not end within
// ChildRunLimitMs() or crashed; -2 when the server or its window manager
// did not start). A child that is stopped or crashes is told of on stderr:
// how long it ran, the row it was in and how long each row before took.
bool RunSelfUnderX(const UnderXRun &run, int *code);
bool RunSelfUnderX(const QSize &screen, int *code);

// In the child: notes the start of the current row for the test that runs
// it (RUN_UNDER_WINDOW_MANAGER does so for each row).
void NoteChildRow();

// Whether this run is the child of RUN_UNDER_WINDOW_MANAGER.
bool UnderWindowManager();
// In that child: waits (up to timeoutMs) until the window manager manages
// the display; false when it never did.
bool WindowManagerReady(int timeoutMs = WaitLimitMs);

// Use in a test function: the child's run, skipped without Xvfb.
#define VERIFY_UNDER_X(screen)                                                                                         \
    do {                                                                                                               \
        int childCode = 0;                                                                                             \
        if (!RunSelfUnderX(screen, &childCode))                                                                        \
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
#define RUN_UNDER_WINDOW_MANAGER(screen)                                                                               \
    do {                                                                                                               \
        if (!UnderWindowManager()) {                                                                                   \
            int childCode = 0;                                                                                         \
            if (!RunSelfUnderX(UnderXRun{screen, true, {QString::fromLatin1(QTest::currentTestFunction())}},           \
                               &childCode))                                                                            \
                QSKIP("Xvfb or openbox is not installed");                                                             \
            QCOMPARE(childCode, 0);                                                                                    \
            return;                                                                                                    \
        }                                                                                                              \
        NoteChildRow();                                                                                                \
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
