#include "ownerfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool Overwrite(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A file of another user's cannot be narrowed, and is written as it is.
    struct stat status {};
    const bool known = ::fstat(fd, &status) == 0;
    if (known && (status.st_mode & 07777) != 0600)
        ::fchmod(fd, 0600);
    // Cut only a file that was longer: a cut, even to the length the file
    // has, makes the next sync of any file on ext4 slower (some 0.07 ms
    // each time).
    const bool ok = ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size() &&
        ((known && status.st_size <= bytes.size()) || ::ftruncate(fd, off_t(bytes.size())) == 0);
    return ::close(fd) == 0 && ok;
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

namespace {

// Writes target in one step from the chunks read gives (an empty chunk ends
// them): into an owner-only temporary file beside it, renamed over it.
template <typename Read>
bool WriteReplacing(const QString &target, Read read, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // A temporary file is created owner-only.
    QTemporaryFile temp(target + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return fail(temp.errorString());
    if (!IsOwnerOnly(temp.permissions()) && !temp.setPermissions(Mode))
        return fail(temp.errorString());
    QString readError;
    for (;;) {
        const QByteArray chunk = read(&readError);
        if (!readError.isEmpty())
            return fail(readError);
        if (chunk.isEmpty())
            break;
        if (temp.write(chunk) != chunk.size())
            return fail(temp.errorString());
    }
    // On the disk before it takes the old file's place.
    if (!temp.flush() || ::fsync(temp.handle()) != 0)
        return fail(temp.errorString());
    temp.close();
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return fail(QStringLiteral("cannot replace ") + target);
    temp.setAutoRemove(false);
    return true;
}

} // namespace

bool Copy(const QString &source, const QString &target, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    return WriteReplacing(target, [&in](QString *readError) {
        const QByteArray chunk = in.read(1 << 16);
        if (in.error() != QFileDevice::NoError)
            *readError = in.errorString();
        return chunk;
    }, error);
}

bool Replace(const QString &path, const QByteArray &bytes, QString *error)
{
    bool given = false;
    return WriteReplacing(path, [&](QString *) {
        if (given)
            return QByteArray();
        given = true;
        return bytes;
    }, error);
}

} // namespace OwnerOnly
