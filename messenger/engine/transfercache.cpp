#include "messenger/engine/transfercache.h"

#include "messenger/engine/transferrecords.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

const QByteArray NoteHead = QByteArrayLiteral("part\n");

QByteArray pathBytes(const QString &path)
{
    return QFile::encodeName(path);
}

// A file key: 32 hex digits. Nothing else in the cache folder is ours to remove.
bool isFileKey(const QString &name)
{
    if (name.size() != 32)
        return false;
    for (QChar c : name) {
        if (!c.isDigit() && !(c >= QLatin1Char('A') && c <= QLatin1Char('F')) && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            return false;
    }
    return true;
}

// Copies length bytes of in from inFrom to out from 0, only where in holds
// data (a hidden file holds only the chunks that arrived); 0, else the
// error (errno) that stopped it (ENOSPC for a disk that took only part of a write).
int copyHeld(int in, qint64 inFrom, int out, qint64 length)
{
    const qint64 end = inFrom + length;
    QByteArray buffer;
    for (qint64 at = inFrom; at < end;) {
        off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0)
            return errno == ENXIO ? 0 : errno; // ENXIO: nothing held beyond
        if (data >= end)
            return 0;
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > end)
            hole = end;
        loff_t from = data, to = data - inFrom;
        qint64 left = hole - data;
        // The kernel copies from file to file; where it cannot, a buffer does.
        while (left > 0) {
            const ssize_t n = ::copy_file_range(in, &from, out, &to, size_t(left), 0);
            if (n <= 0)
                break;
            left -= n;
        }
        if (left > 0 && buffer.isEmpty())
            buffer.resize(1 << 20);
        while (left > 0) {
            const ssize_t n = ::pread(in, buffer.data(), size_t(std::min<qint64>(buffer.size(), left)), from);
            if (n == 0)
                return 0;
            if (n < 0)
                return errno;
            const ssize_t written = ::pwrite(out, buffer.constData(), size_t(n), to);
            if (written != n)
                return written < 0 ? errno : ENOSPC;
            from += n;
            to += n;
            left -= n;
        }
        at = hole;
    }
    return 0;
}

// Copies length bytes of file from offset into a new file at part (the data
// it holds, its holes left holes); 0, else the error (errno), with nothing
// left at part.
int copyInto(const QString &file, qint64 offset, qint64 length, const QString &part)
{
    const int in = ::open(pathBytes(file).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int out = ::open(pathBytes(part).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int error = out < 0 ? errno : copyHeld(in, offset, out, length);
    if (error == 0 && ::ftruncate(out, length) != 0)
        error = errno;
    ::close(in);
    if (out >= 0 && ::close(out) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(pathBytes(part).constData());
    return error;
}

// Moves a hidden file to part: renamed, or copied and removed where it
// cannot be; 0, else the error (errno), the file left where it was.
int movePart(const QString &from, const QString &part)
{
    if (::rename(pathBytes(from).constData(), pathBytes(part).constData()) == 0)
        return 0;
    if (errno != EXDEV)
        return errno;
    const int error = copyInto(from, 0, QFileInfo(from).size(), part);
    if (error == 0)
        ::unlink(pathBytes(from).constData());
    return error;
}

} // namespace

QString PartFileName(const QString &fileKey)
{
    return QLatin1Char('.') + fileKey + QStringLiteral(".part");
}

int WritePartRun(int dataFd, int marksFd, qint64 marksAt, qint64 start, const QByteArrayView *chunks, qsizetype count)
{
    // The data first, in as few writes as the system takes, then its marks:
    // a mark never stands for data not written.
    qint64 at = start;
    for (qsizetype i = 0; i < count;) {
        iovec parts[IOV_MAX];
        int n = 0;
        ssize_t bytes = 0;
        for (; n < IOV_MAX && i < count; ++n, ++i) {
            parts[n] = {const_cast<char *>(chunks[i].data()), size_t(chunks[i].size())};
            bytes += ssize_t(parts[n].iov_len);
        }
        const ssize_t written = ::pwritev(dataFd, parts, n, at);
        if (written != bytes)
            return written < 0 ? errno : ENOSPC; // a disk that took only part of it is full
        at += bytes;
    }
    if (marksFd < 0)
        return 0;
    static const QByteArray ones(1024, '1');
    const QByteArray marks = count <= ones.size() ? ones : QByteArray(count, '1');
    const ssize_t written = ::pwrite(marksFd, marks.constData(), size_t(count), marksAt + start / TransferChunkSize);
    return written == count ? 0 : written < 0 ? errno : ENOSPC;
}

QByteArray HeldChunksDigest(QFile &file, const QByteArray &states, qint64 size, qint64 offset)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(TransferChunkSize, '\0');
    for (qint64 i = 0; i < states.size(); ++i) {
        if (states.at(i) != '1')
            continue;
        const qint64 position = i * TransferChunkSize;
        const qint64 length = std::min<qint64>(TransferChunkSize, size - position);
        if (length <= 0 || !file.seek(offset + position) || file.read(buffer.data(), length) != length)
            return QByteArray(); // matches no digest
        hash.addData(QByteArrayView(buffer.constData(), length));
    }
    return hash.result();
}

CachedReceive ReadCachedReceive(const QString &note, qint64 marks)
{
    CachedReceive r;
    QFile f(note);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    if (f.read(NoteHead.size()) != NoteHead) {
        // The older layout: the marks, then the data.
        r.kind = CachedReceive::OlderCache;
        f.seek(0);
        r.marks = f.read(marks);
        return r;
    }
    r.kind = CachedReceive::Note;
    const QByteArray line = f.readLine(PATH_MAX + 1);
    if (!line.endsWith('\n'))
        return r; // no hidden file named: nothing to resume
    r.part = QFile::decodeName(line.chopped(1));
    // Only a hidden file of the key's own name is the note's: no other file
    // is ever moved or removed for it.
    if (QFileInfo(r.part).fileName() != PartFileName(QFileInfo(note).fileName()))
        r.part.clear();
    r.marksAt = NoteHead.size() + line.size();
    r.marks = f.read(marks);
    return r;
}

qint64 WriteReceiveNote(const QString &note, const QString &part, const QByteArray &marks)
{
    const QByteArray head = NoteHead + pathBytes(part) + '\n';
    QSaveFile f(note);
    if (!f.open(QIODevice::WriteOnly) || f.write(head) != head.size() || f.write(marks) != marks.size() || !f.commit())
        return -1;
    return head.size();
}

qint64 TakeCachedReceive(const QString &note, const CachedReceive &earlier, const QString &part, qint64 size,
                         int *moveError)
{
    qint64 marksAt = -1;
    int error = 0;
    if (earlier.kind == CachedReceive::Note && !earlier.part.isEmpty() && QFileInfo::exists(earlier.part)) {
        error = earlier.part == part ? 0 : movePart(earlier.part, part);
        if (error == 0)
            marksAt = WriteReceiveNote(note, part, earlier.marks);
    } else if (earlier.kind == CachedReceive::OlderCache) {
        // The data behind the marks goes into the hidden file once; the note
        // takes the cache's place.
        error = copyInto(note, earlier.marks.size(), size, part);
        if (error == 0)
            marksAt = WriteReceiveNote(note, part, earlier.marks);
    }
    if (moveError)
        *moveError = error;
    // What arrived could not come beside part: it stays where it is.
    if (error != 0)
        return -1;
    if (marksAt < 0) {
        DropCachedReceive(note);
        QFile::remove(part);
    }
    return marksAt;
}

void DropCachedReceive(const QString &note)
{
    const CachedReceive earlier = ReadCachedReceive(note, 0);
    if (!earlier.part.isEmpty())
        QFile::remove(earlier.part);
    QFile::remove(note);
}

bool FinishPart(const QString &part, qint64 size, const QString &target)
{
    return ::truncate(pathBytes(part).constData(), size) == 0 &&
           ::rename(pathBytes(part).constData(), pathBytes(target).constData()) == 0;
}

void PruneTransferCache(const QString &folder, int keepDays, const QString &olderCopies)
{
    const QDateTime since = QDateTime::currentDateTime().addDays(-keepDays);
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
        // An older cache whose removal a kill cut short.
        if (file.fileName().contains(QLatin1String(".removing."))) {
            QFile::remove(file.filePath());
            continue;
        }
        if (!isFileKey(file.fileName()))
            continue;
        const CachedReceive earlier = ReadCachedReceive(file.filePath(), 0);
        QDateTime last = file.lastModified();
        if (earlier.kind == CachedReceive::Note) {
            const QFileInfo part(earlier.part);
            if (earlier.part.isEmpty() || !part.exists()) {
                QFile::remove(file.filePath()); // nothing left to resume
                continue;
            }
            last = std::max(last, part.lastModified());
        }
        if (last >= since)
            continue;
        DropCachedReceive(file.filePath());
        if (earlier.kind == CachedReceive::OlderCache)
            QFile::remove(QDir(olderCopies).filePath(PartFileName(file.fileName())));
    }
}
