#include "smalldisk.h"

#include "appfiles.h"
#include "datamodule.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

bool SmallDisk::mount(qint64 bytes)
{
    if (::geteuid() != 0) {
        m_why = QStringLiteral("mounting a small disk needs root");
        return false;
    }
    const QString size = QStringLiteral("size=%1k").arg((bytes + 4095) / 4096 * 4);
    m_mounted = QProcess::execute(QStringLiteral("mount"),
                                  {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), size,
                                   QStringLiteral("tmpfs"), m_dir.path()}) == 0;
    if (!m_mounted)
        m_why = QStringLiteral("cannot mount a tmpfs here");
    return m_mounted;
}

SmallDisk::SmallDisk(Kind kind, qint64 room)
{
    const QString db = AppFile(QStringLiteral("pravik.db"));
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
    if (!QFile::copy(db, AppFile(QStringLiteral("pravik.db")))) {
        m_why = QStringLiteral("cannot copy the database");
        return;
    }
    if (kind == Full) {
        fill();
    } else if (kind == ReadOnly && m_mounted) {
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), m_dir.path()}) !=
            0) {
            m_why = QStringLiteral("cannot make the disk read-only");
            return;
        }
    } else if (kind == ReadOnly) {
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
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
}

void SmallDisk::fill()
{
    QFile filler(m_dir.path() + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
}

void SmallDisk::release()
{
    QFile::remove(m_dir.path() + QStringLiteral("/filler"));
}
