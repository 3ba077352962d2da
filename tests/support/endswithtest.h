#pragma once
// What a test starts (its X server and window manager, a peer, the program
// it tests, the test itself again under an X server) ends with the test, also
// when the test does not end by itself: ctest's time-out kills the test alone
// (SIGKILL to its process, none to its children), and Qt Test's watchdog or
// a crash ends it without its destructors. The child asks the kernel for a
// signal as the test goes (PR_SET_PDEATHSIG, set between the child's fork
// and its exec, kept through the exec). The kernel sends it when the thread
// that started the child ends: start such children from the test's own
// thread, which lasts as long as the test.
//
//     QProcess server;
//     EndsWithTest(server);
//     server.start(...);
//
// A child that drops root's rights through setpriv(1) loses the setting with
// its rights; EndsWithTestArguments() are setpriv's options that set it again.
#include <QProcess>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// In the child, after its fork: the signal once the test's starting thread
// ends; a test that went before the child got this far ends it at once.
// Safe between fork and exec (it only makes system calls).
inline void EndWithParent(pid_t parent, int signal)
{
    prctl(PR_SET_PDEATHSIG, signal);
    if (getppid() != parent)
        _exit(127);
}

// Before process.start(): the process gets signal (a server ends cleanly on
// SIGTERM; a test program, which would trace its stack on one, gets SIGKILL)
// as the test goes.
inline void EndsWithTest(QProcess &process, int signal = SIGTERM)
{
    const pid_t parent = getpid();
    process.setChildProcessModifier([parent, signal] { EndWithParent(parent, signal); });
}

// setpriv's options that keep the signal EndsWithTest set through its change
// of user (the kernel clears it there).
inline QStringList EndsWithTestArguments(const char *signalName = "TERM")
{
    return {QStringLiteral("--pdeathsig"), QString::fromLatin1(signalName)};
}
