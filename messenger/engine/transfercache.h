#pragma once
// The receiver's cache file of a transfer, named by the file's key in the
// cache folder: a header of one mark per chunk ('1' held, '0' missing),
// then the file's data, each chunk at its own place behind the header (a
// picture's cache has no header: it is received anew). A mark is written
// only after the data it stands for, so that a resume continues from what
// is really there. While the transfer runs, what the cache takes is copied
// into a hidden file beside the target, which replaces the target once the
// file is whole; the cache stays whole for a resume until then.
//
// The writes and the digest are safe on any thread (each caller its own
// descriptor or file); TargetCopier copies on a thread of its own.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

class QFile;

// Writes the data of a run of whole chunks that starts at start (a chunk's
// place in the file) into the cache on fd, then (with a header) their marks;
// false when either write fell short.
bool WriteCacheRun(int fd, qint64 header, qint64 start, const QByteArrayView *chunks, qsizetype count);
// MD5 over the chunks marked '1' in states, in index order, read from file
// where chunk i starts at offset + i * 1280 (file size bytes); empty when a
// chunk could not be read (it matches no digest).
QByteArray HeldChunksDigest(QFile &file, const QByteArray &states, qint64 size, qint64 offset);
// Copies size bytes of the cache from offset into a file beside target that
// replaces target once whole; false (target as it was, nothing left beside
// it) when any of it could not be read or written.
bool CopyCacheToTarget(const QString &cache, qint64 offset, const QString &target, qint64 size);
// A finished cache is removed on a pool thread; its name is free at once.
void RemoveCacheLater(const QString &cache);

// Copies ranges of the cache's data into a file beside the target on its own
// thread, in the order they were stored, so that a range stored twice ends
// as it was stored last. The cache stays whole for a resume; the copy is
// only moved over the target once every range is in.
class TargetCopier {
public:
    TargetCopier(const QString &cache, qint64 header, const QString &part);
    ~TargetCopier();
    bool usable() const { return !m_failed; }
    // The data at offset (of the file), length bytes, as the cache holds it now.
    void add(qint64 offset, qint64 length);
    // Waits for every range added so far, cuts the copy to size and moves it
    // over target; false (nothing moved) when a range could not be copied.
    bool finish(const QString &target, qint64 size);

private:
    void run();
    bool copy(qint64 offset, qint64 length);
    void closeFiles();
    const qint64 m_header;
    const QString m_part;
    int m_in = -1, m_out = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<std::pair<qint64, qint64>> m_ranges;
    qint64 m_gathered = 0; // bytes added since the copy was last woken
    bool m_stop = false, m_busy = false, m_failed = false, m_moved = false, m_finished = false;
};
