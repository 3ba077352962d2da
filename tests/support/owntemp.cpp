#include "owntemp.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

// Where the folders are made: the system's temporary folder as the first
// test program found it.
constexpr char BaseVariable[] = "PV_TEMP_BASE";

// The program's name as the kernel knows it (the test's file name, cut to
// 15 characters).
QString programName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return QStringLiteral("test");
    return QString::fromLocal8Bit(comm.readAll().trimmed());
}

// Whether a process of that id runs under the program's name.
bool runs(pid_t pid, const QString &program)
{
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(comm.readAll().trimmed()) == program;
}

struct OwnTemp {
    QString folder;
    OwnTemp()
    {
        const QString program = programName();
        const QString prefix = TempFolderPrefix(program);
        // Beside the folder of the test that started this one, if any (a
        // child run, say): nested folders would make a local socket's path
        // too long.
        QDir base(qEnvironmentVariable(BaseVariable, QDir::tempPath()));
        // What runs of this test that were killed left behind.
        for (const QString &name : base.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden)) {
            bool ok = false;
            const pid_t pid = pid_t(name.mid(prefix.size()).toInt(&ok));
            if (ok && pid != getpid() && !runs(pid, program))
                QDir(base.filePath(name)).removeRecursively();
        }
        const QString own = base.filePath(prefix + QString::number(getpid()));
        if (!base.mkpath(own))
            return;
        folder = own;
        setenv(BaseVariable, QFile::encodeName(base.path()).constData(), 1);
        setenv("TMPDIR", QFile::encodeName(own).constData(), 1);
    }
    ~OwnTemp()
    {
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
};

// Made before main, removed after it (and after every static object of the
// support made later, which may still hold a file there).
OwnTemp &ownTemp()
{
    static OwnTemp temp;
    return temp;
}
[[maybe_unused]] const bool madeAtStart = !ownTemp().folder.isEmpty();

} // namespace

QString OwnTempFolder()
{
    return ownTemp().folder;
}

QString TempFolderPrefix(const QString &program)
{
    return QStringLiteral("pv-") + program + QLatin1Char('-');
}
