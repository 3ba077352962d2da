#include "smalldisk.h"

#include "appfiles.h"
#include "datamodule.h"

#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace {

QString FillerName()
{
    return QStringLiteral("filler");
}

} // namespace

SmallDisk::SmallDisk(State state)
{
    const QString db = AppFile(QStringLiteral("pravik.db"));
    const QString size = state == State::Full ? QStringLiteral("512k") : QStringLiteral("4m");
    if (::geteuid() == 0) {
        // Root writes into a read-only folder; only a read-only mount stops it.
        m_mounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                                QStringLiteral("-o"), QStringLiteral("size=") + size,
                                                                QStringLiteral("tmpfs"), m_dir.path()}) == 0;
        if (!m_mounted) {
            m_why = QStringLiteral("cannot mount a tmpfs here");
            return;
        }
    } else if (state != State::ReadOnly) {
        m_why = QStringLiteral("mounting a small disk needs root");
        return;
    }
    SetAppDir(m_dir.path());
    if (!QFile::copy(db, AppFile(QStringLiteral("pravik.db")))) {
        m_why = QStringLiteral("cannot copy the database");
        return;
    }
    if (state == State::Full) {
        fill();
    } else if (state == State::ReadOnly) {
        if (m_mounted) {
            if (QProcess::execute(QStringLiteral("mount"),
                                  {QStringLiteral("-o"), QStringLiteral("remount,ro"), m_dir.path()}) != 0) {
                m_why = QStringLiteral("cannot make the disk read-only");
                return;
            }
        } else {
            QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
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
    QFile filler(m_dir.path() + QLatin1Char('/') + FillerName());
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    // The last bytes of a page the blocks did not take.
    filler.unsetError();
    while (filler.write("f", 1) == 1 && filler.flush()) {
    }
}

void SmallDisk::release()
{
    QFile::remove(m_dir.path() + QLatin1Char('/') + FillerName());
}
