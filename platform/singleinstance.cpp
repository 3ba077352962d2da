#include "singleinstance.h"

#include "appfiles.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

SingleInstance::SingleInstance(const QString &name) : m_name(name) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath(const QString &name)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    // The name may hold any character; the file name is the digest of the
    // program folder and the name, so each program folder has its own copy.
    const QByteArray digest =
        QCryptographicHash::hash(ProgramFolderKey() + '|' + name.toUtf8(), QCryptographicHash::Md5).toHex();
    return dir + QStringLiteral("/pravik-instance-") + QString::fromLatin1(digest) + QStringLiteral(".lock");
}

bool SingleInstance::tryAcquire()
{
    if (isHeld())
        return true;
    m_lock = std::make_unique<QLockFile>(lockPath(m_name));
    // A lock is stale only when its process is gone; QLockFile checks the pid.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    m_lock.reset();
    return false;
}

bool SingleInstance::acquire(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!tryAcquire()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

bool SingleInstance::isHeld() const
{
    return m_lock && m_lock->isLocked();
}
