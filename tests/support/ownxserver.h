#pragma once
// A test that needs the X11 platform runs part of itself on an X server of
// its own (Xvfb, no window manager): the test program starts itself again
// with the argument UnderXArgument on a new server with one screen of the
// given size, and that run (the "child", which the program's main hands to
// its own routine) checks with UNDER_X_EXPECT and exits 0 when all held.
// Where Xvfb is not installed the test skips.
#include <QSize>
#include <QString>

#include <cstdio>
#include <sys/types.h>

inline constexpr char UnderXArgument[] = "--under-x";

// An X server of the test's own; ended with the object.
struct OwnXServer {
    pid_t pid = 0;
    int display = -1; // once it accepts clients
    bool start(const QString &program, const QSize &screen);
    ~OwnXServer();
};

// Runs the test program again under an X server of its own; false with a
// note when Xvfb is not installed, else the child's exit code in *code (-1
// when it did not end within timeoutMs or crashed; -2 when the server did
// not start).
bool RunSelfUnderX(const QSize &screen, int timeoutMs, int *code);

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
