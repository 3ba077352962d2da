#include "ownerfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

namespace OwnerOnly {

namespace {
// Qt reports the owner's bits a second time as the current user's.
bool IsOwnerOnly(QFileDevice::Permissions permissions)
{
    return (permissions & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)) == Mode;
}
} // namespace

bool Open(QFile &file, QIODevice::OpenMode mode)
{
    if (!file.open(mode, Mode))
        return false;
    // A file that was there before keeps the mode it had: narrow it (a file
    // of another user's cannot be, and is written as it is).
    if ((mode & QIODevice::WriteOnly) && !IsOwnerOnly(file.permissions()))
        file.setPermissions(Mode);
    return true;
}

bool CreateEmpty(const QString &path)
{
    QFile file(path);
    return Open(file, QIODevice::WriteOnly | QIODevice::Truncate);
}

bool Restrict(const QString &path)
{
    return QFileInfo::exists(path) && (IsOwnerOnly(QFile::permissions(path)) || QFile::setPermissions(path, Mode));
}

bool Copy(const QString &source, const QString &target, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    // Written beside the target and renamed over it: the target is replaced
    // in one step. A temporary file is created owner-only.
    QTemporaryFile temp(target + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return fail(temp.errorString());
    if (!IsOwnerOnly(temp.permissions()) && !temp.setPermissions(Mode))
        return fail(temp.errorString());
    for (;;) {
        const QByteArray chunk = in.read(1 << 16);
        if (chunk.isEmpty())
            break;
        if (temp.write(chunk) != chunk.size())
            return fail(temp.errorString());
    }
    if (in.error() != QFileDevice::NoError)
        return fail(in.errorString());
    if (!temp.flush())
        return fail(temp.errorString());
    temp.close();
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return fail(QStringLiteral("cannot replace ") + target);
    temp.setAutoRemove(false);
    return true;
}

} // namespace OwnerOnly
