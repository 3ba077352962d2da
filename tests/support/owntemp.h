#pragma once
// Every test program keeps its temporary files (its folders of QTemporaryDir,
// the program's local sockets, a PostgreSQL cluster, what its peers and the
// programs it starts write there) in a folder of its own,
// "<temp>/pv-<test>-<pid>", which it makes as it starts (TMPDIR names it, so
// that what it starts uses it too) and removes as it ends. A test killed
// half-way (SIGKILL from ctest's time-out, or to ctest) cannot remove its
// folder: the next start of a test of that name removes every such folder
// whose process no longer runs. A test program that the test starts (a
// child run, ownxserver.h) keeps its own beside the test's.
#include <QString>

// The folder of this run, and the start of the name of every run's folder of
// the given test program ("pv-tst_windowsfit-").
QString OwnTempFolder();
QString TempFolderPrefix(const QString &program);
