#include "messenger/engine/transfercache.h"

#include "messenger/engine/transferrecords.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QThreadPool>

#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

bool WriteCacheRun(int fd, qint64 header, qint64 start, const QByteArrayView *chunks, qsizetype count)
{
    // The data first, in as few writes as the system takes, then its marks:
    // a mark never stands for data not written.
    qint64 at = header + start;
    for (qsizetype i = 0; i < count;) {
        iovec parts[IOV_MAX];
        int n = 0;
        ssize_t bytes = 0;
        for (; n < IOV_MAX && i < count; ++n, ++i) {
            parts[n] = {const_cast<char *>(chunks[i].data()), size_t(chunks[i].size())};
            bytes += ssize_t(parts[n].iov_len);
        }
        if (::pwritev(fd, parts, n, at) != bytes)
            return false;
        at += bytes;
    }
    if (header == 0)
        return true;
    static const QByteArray ones(1024, '1');
    const QByteArray marks = count <= ones.size() ? ones : QByteArray(count, '1');
    return ::pwrite(fd, marks.constData(), size_t(count), start / TransferChunkSize) == count;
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

bool CopyCacheToTarget(const QString &cache, qint64 offset, const QString &target, qint64 size)
{
    QFile in(cache);
    if (size > 0 && (!in.open(QIODevice::ReadOnly) || !in.seek(offset)))
        return false;
    // The copy grows under a name of its own beside the target and takes the
    // target's name only once whole: a copy that fails (a full disk) leaves
    // no file, empty or cut, under the name the user chose, and a file that
    // was there stays as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    qint64 left = size;
    // The kernel copies the data from file to file; where it cannot
    // (another file system that refuses), it goes through a buffer.
    loff_t from = offset, to = 0;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in.handle(), &from, out.handle(), &to, size_t(left), 0);
        if (n <= 0)
            break;
        left -= n;
    }
    if (left > 0 && (!in.seek(from) || !out.seek(to)))
        return false;
    QByteArray buffer(1 << 20, '\0');
    while (left > 0) {
        const qint64 n = in.read(buffer.data(), std::min<qint64>(buffer.size(), left));
        if (n <= 0 || out.write(buffer.constData(), n) != n)
            return false;
        left -= n;
    }
    return out.commit();
}

void RemoveCacheLater(const QString &cache)
{
    // Freeing a large file takes a while: the cache's name is free at once
    // for the next transfer of the file, and the file is freed on a pool thread.
    const QString gone = cache + QStringLiteral(".removing.") + QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString &path = QFile::rename(cache, gone) ? gone : cache;
    QThreadPool::globalInstance()->start([path] { QFile::remove(path); });
}

TargetCopier::TargetCopier(const QString &cache, qint64 header, const QString &part) : m_header(header), m_part(part)
{
    m_in = ::open(QFile::encodeName(cache).constData(), O_RDONLY | O_CLOEXEC);
    m_out = ::open(QFile::encodeName(part).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_in >= 0 && m_out >= 0)
        m_thread = std::thread([this] { run(); });
    else
        m_failed = true;
}

TargetCopier::~TargetCopier()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    closeFiles();
    if (!m_moved)
        ::unlink(QFile::encodeName(m_part).constData());
}

void TargetCopier::add(qint64 offset, qint64 length)
{
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return;
    // Chunks mostly come in order: one range grows while the copy is behind.
    if (!m_ranges.empty() && m_ranges.back().first + m_ranges.back().second == offset)
        m_ranges.back().second += length;
    else
        m_ranges.push_back({offset, length});
    // The copy wakes for a megabyte at a time (and at the end).
    m_gathered += length;
    if (m_gathered >= (1 << 20)) {
        m_gathered = 0;
        m_wake.notify_one();
    }
}

bool TargetCopier::finish(const QString &target, qint64 size)
{
    std::unique_lock lock(m_mutex);
    m_wake.notify_one();
    m_idle.wait(lock, [this] { return m_failed || (m_ranges.empty() && !m_busy); });
    m_finished = true; // the files close: nothing more is copied
    if (m_failed)
        return false;
    const bool ok = ::ftruncate(m_out, size) == 0;
    closeFiles();
    if (!ok || ::rename(QFile::encodeName(m_part).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    m_moved = true;
    return true;
}

void TargetCopier::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stop || !m_ranges.empty(); });
        if (m_stop)
            return;
        const auto [offset, length] = m_ranges.front();
        m_ranges.pop_front();
        m_busy = true;
        lock.unlock();
        const bool ok = copy(offset, length);
        lock.lock();
        m_busy = false;
        m_failed = m_failed || !ok;
        if (m_ranges.empty() || m_failed)
            m_idle.notify_all();
    }
}

bool TargetCopier::copy(qint64 offset, qint64 length)
{
    // The kernel copies from file to file; where it cannot, a buffer does.
    loff_t from = m_header + offset, to = offset;
    qint64 left = length;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(m_in, &from, m_out, &to, size_t(left), 0);
        if (n == 0)
            return true; // the cache ends here: nothing was stored beyond
        if (n < 0)
            break;
        left -= n;
    }
    QByteArray buffer(int(std::min<qint64>(left, 1 << 20)), '\0');
    while (left > 0) {
        const ssize_t n = ::pread(m_in, buffer.data(), size_t(std::min<qint64>(buffer.size(), left)), from);
        if (n == 0)
            return true;
        if (n < 0 || ::pwrite(m_out, buffer.constData(), size_t(n), to) != n)
            return false;
        from += n;
        to += n;
        left -= n;
    }
    return true;
}

void TargetCopier::closeFiles()
{
    for (int *fd : {&m_in, &m_out}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}
