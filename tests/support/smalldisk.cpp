/*
 * Test disks for the send's failure paths. Mount helpers run mount and umount through QProcess.
 * SmallDisk closes the database connection, mounts a disk sized by its kind, points the app folder
 * at its temp folder and copies pravik.db there. It then fills the disk or makes it read-only and
 * reopens the database; m_ok is set only when every step succeeds. The destructor closes the
 * connection again, restores write permission and unmounts.
 */
#include "smalldisk.h"

#include "appfiles.h"
#include "data/datamodule.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace {

QString SizeOption(qint64 bytes)
{
    // Rounds up to whole 4 KiB pages and states the size in KiB: 5000 bytes gives (5000 + 4095) /
    // 4096 = 2 pages, so "size=8k".
    return QStringLiteral("size=%1k").arg((bytes + 4095) / 4096 * 4);
}

} // namespace

bool MountTmpfs(const QString &dir, qint64 bytes, QString *why)
{
    QString failure;
    // When not root, fails without running mount.
    if (::geteuid() != 0)
        failure = QStringLiteral("mounting a small disk needs root");
    else if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                         SizeOption(bytes), QStringLiteral("tmpfs"), dir}) != 0)
        failure = QStringLiteral("cannot mount a tmpfs here");
    // why receives an empty string on success.
    if (why)
        *why = failure;
    return failure.isEmpty();
}

bool ResizeTmpfs(const QString &dir, qint64 bytes)
{
    return QProcess::execute(QStringLiteral("mount"),
                             {QStringLiteral("-o"), QStringLiteral("remount,") + SizeOption(bytes), dir}) == 0;
}

void UnmountTmpfs(const QString &dir)
{
    // A lazy unmount (-l) detaches the mount even while files on it are open. The result is
    // ignored.
    QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), dir});
}

bool SmallDisk::mount(qint64 bytes)
{
    m_mounted = MountTmpfs(m_dir.path(), bytes, &m_why);
    return m_mounted;
}

SmallDisk::SmallDisk(Kind kind, qint64 room)
{
    const QString db = AppFile(QStringLiteral("pravik.db"));
    // Closed before the copy and SetAppDir, so that DataModuleCreate opens the moved copy.
    if (DataModule1)
        DataModule1->ADOConnection1().close();
    switch (kind) {
    case Full:
        if (!mount(512 * 1024))
            return;
        break;
    case ReadOnly:
        // Root writes into a read-only folder; a read-only mount stops it.
        if (::geteuid() == 0 && !mount(4 << 20))
            return;
        break;
    case Room:
        if (!mount(QFileInfo(db).size() + room))
            return;
        break;
    }
    SetAppDir(m_dir.path());
    // Any early return leaves m_ok false, with m_why for QSKIP.
    if (!QFile::copy(db, AppFile(QStringLiteral("pravik.db")))) {
        m_why = QStringLiteral("cannot copy the database");
        return;
    }
    if (kind == Full) {
        // Filled after the copy, so the database fits and only the space left is taken.
        fill();
    } else if (kind == ReadOnly && m_mounted) {
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), m_dir.path()}) !=
            0) {
            m_why = QStringLiteral("cannot make the disk read-only");
            return;
        }
    } else if (kind == ReadOnly) {
        // Owner read and execute only: no new files can be made in the folder.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    if (!DataModule1 || !DataModule1->DataModuleCreate()) {
        m_why = QStringLiteral("cannot open the moved database");
        return;
    }
    m_ok = true;
}

SmallDisk::~SmallDisk()
{
    if (DataModule1)
        DataModule1->ADOConnection1().close();
    // Write permission is restored so that QTemporaryDir can remove the folder.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (m_mounted)
        UnmountTmpfs(m_dir.path());
}

void SmallDisk::fill()
{
    QFile filler(m_dir.path() + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QByteArray block(4096, 'f');
    // Writes 4 KiB blocks until a write comes up short or a flush fails, which is when the disk is
    // full.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
}

void SmallDisk::release()
{
    // Removing the filler frees the space that fill took.
    QFile::remove(m_dir.path() + QStringLiteral("/filler"));
}
