#pragma once
// How the SMS send engine (sendengine.cpp, its only includer) holds and
// reads the numbers of a pass over the recipient table: each number in its
// wire form (GBK, joined with ","), kept in memory for a small send, spilled
// to a nameless file of its own for a large one, or read from the table a
// slice at a time; a batch is a run of them. Inline, as the engine's loops
// over every number call them.
//
// Main thread only.
#include "appfiles.h"
#include "data/datamodule.h"
#include "data/rawsqlite.h"
#include "gbk.h"
#include "send/sendengine.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

namespace SendPasses {

// Numbers read from the recipient table at a time.
constexpr int ReadSlice = 4096;

// A batch's numbers as they go on the wire: GBK, joined with ",". A wire
// number holds no ",", so the list splits back into its numbers.
struct WireBatch {
    QByteArray list;
    int count = 0;
    // Empties the batch; its room stays for the next.
    void clear()
    {
        list.truncate(0);
        count = 0;
    }
};

// The length of a stored number's wire form when it is the number's own
// bytes (its first 13, all ASCII and none of "#,<"); -1 when it is not.
inline int PlainWireLength(const char *phone, int size)
{
    const int n = qMin(size, 13);
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(phone[i]);
        if (c >= 0x80 || c == '#' || c == ',' || c == '<')
            return -1;
    }
    return n;
}

// Appends `size` bytes to out, within its capacity when it has room.
inline void AppendBytes(QByteArray &out, const char *bytes, int size)
{
    const qsizetype at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, bytes, size_t(size));
}

// Appends the wire form (WireNumber) of a stored number, given as its UTF-8
// bytes, in GBK; an ASCII number without a text in between. Returns the
// bytes appended.
inline int AppendWireNumber(QByteArray &out, const char *phone, int size)
{
    const int plain = PlainWireLength(phone, size);
    if (plain >= 0) {
        AppendBytes(out, phone, plain);
        return plain;
    }
    const int n = qMin(size, 13);
    for (int i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(phone[i]) >= 0x80) {
            const QByteArray gbk = ToGbk(WireNumber(QString::fromUtf8(phone, size)));
            out += gbk;
            return int(gbk.size());
        }
    }
    const qsizetype before = out.size();
    for (int i = 0; i < n; ++i) {
        const char c = phone[i];
        if (c != '#' && c != ',' && c != '<')
            out += c;
    }
    return int(out.size() - before);
}

// The GBK length of the wire number of a stored number (its UTF-8 bytes),
// without making it for an ASCII one.
inline int StoredWireLength(const char *phone, int size)
{
    const int n = qMin(size, 13);
    int length = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(phone[i]);
        if (c >= 0x80)
            return WireLength(WireNumber(QString::fromUtf8(phone, size)));
        if (c != '#' && c != ',' && c != '<')
            ++length;
    }
    return length;
}

// Numbers on the wire (GBK, joined with ",") with the end of each: a
// batch is a run of them.
struct WireList {
    QByteArray bytes;
    std::vector<int> ends; // behind each number

    int size() const { return int(ends.size()); }
    // Appends a stored number; returns its wire length.
    int add(const char *phone, int size)
    {
        if (!ends.empty())
            AppendBytes(bytes, ",", 1);
        const int length = AppendWireNumber(bytes, phone, size);
        ends.push_back(int(bytes.size()));
        return length;
    }
    // Numbers [from, from + count) appended to the batch.
    void take(int from, int count, WireBatch *batch) const
    {
        if (count <= 0)
            return;
        const int start = from == 0 ? 0 : ends[size_t(from - 1)] + 1;
        const int end = ends[size_t(from + count - 1)];
        if (batch->count > 0)
            batch->list += ',';
        batch->list.append(bytes.constData() + start, end - start);
        batch->count += count;
    }
};

// The wire numbers of a large pass, written as the walk plans the send and
// read back as it sends: a file of its own in the program folder that has
// no name (nothing else can open it, owner only) and goes with the send,
// also when the program is killed. Each number is followed by ",".
class SpillFile {
public:
    SpillFile()
    {
        const QByteArray folder = QFile::encodeName(AppDir());
        m_fd = ::open(folder.isEmpty() ? "." : folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        m_buffer.reserve(FlushBytes + 64);
    }
    ~SpillFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SpillFile(const SpillFile &) = delete;
    SpillFile &operator=(const SpillFile &) = delete;

    bool ok() const { return m_fd >= 0 && m_ok; }
    void append(const char *bytes, qsizetype size)
    {
        m_buffer.append(bytes, size);
        if (m_buffer.size() >= FlushBytes)
            flush();
    }
    // Appends a stored number's wire form and ","; returns its wire length.
    int appendNumber(const char *phone, int size)
    {
        const int length = AppendWireNumber(m_buffer, phone, size);
        AppendBytes(m_buffer, ",", 1);
        if (m_buffer.size() >= FlushBytes)
            flush();
        return length;
    }
    // Everything appended is in the file.
    bool flush()
    {
        qsizetype done = 0;
        while (m_ok && done < m_buffer.size()) {
            const ssize_t n = ::pwrite(m_fd, m_buffer.constData() + done, size_t(m_buffer.size() - done),
                                       off_t(m_size + done));
            m_ok = n > 0;
            done += m_ok ? n : 0;
        }
        m_size += done;
        m_buffer.truncate(0);
        return m_ok;
    }
    qint64 size() const { return m_size; }
    // Up to `size` bytes from `offset`; the bytes read, -1 on an error.
    qint64 read(qint64 offset, char *into, qint64 size) const
    {
        return qint64(::pread(m_fd, into, size_t(size), off_t(offset)));
    }

private:
    static constexpr qsizetype FlushBytes = 1 << 16;
    int m_fd = -1;
    bool m_ok = true;
    qint64 m_size = 0;
    QByteArray m_buffer;
};

// The wire numbers of one pass over the recipient table, in table order (the
// order the record writer reads them). A small send's numbers, kept by the
// walk that planned it, come from memory; a large one's from the file the
// walk spilled them to; without such a file, from the table, a slice at a
// time. Each slice is one short statement that starts behind the last row
// read, so that memory holds one slice whatever the number of recipients,
// and no read transaction stays open (keeping the other programs of the
// suite from writing) while a batch waits for its answer. The send never
// changes the table while it reads it.
class PassReader {
public:
    PassReader(const QString &filter, const WireList *kept, const SpillFile *spill)
        : m_kept(kept), m_spill(spill),
          m_filter(filter.isEmpty() ? QString() : QStringLiteral(" and (") + filter + QLatin1Char(')')),
          m_select(handle(), (QStringLiteral("select rowid, phone from tempMobileAll where rowid > ?") + m_filter +
                              QStringLiteral(" order by rowid limit ?"))
                                 .toUtf8()
                                 .constData())
    {
    }
    bool ok() const { return m_select.ok(); }
    // The GBK length of every wire number of the pass, in order, into the
    // planner: one read of the pass that makes no texts of ASCII numbers.
    bool planAll(BatchPlanner &planner)
    {
        if (m_kept || m_spill) {
            WireBatch piece;
            rewind();
            while (read(ReadSlice, &piece) && piece.count > 0)
                addLengths(piece, planner);
            const bool ok = !m_failed;
            rewind();
            return ok;
        }
        RawStatement all(handle(), (QStringLiteral("select phone from tempMobileAll where 1") + m_filter +
                                    QStringLiteral(" order by rowid"))
                                       .toUtf8()
                                       .constData());
        if (!all.ok())
            return false;
        while (all.next()) {
            int size = 0;
            const char *phone = all.bytes(0, &size);
            planner.add(StoredWireLength(phone, size));
        }
        return all.done();
    }
    // Each number's length of a piece into the planner.
    static void addLengths(const WireBatch &piece, BatchPlanner &planner)
    {
        const char *at = piece.list.constData();
        const char *const end = at + piece.list.size();
        for (int i = 0; i < piece.count; ++i) {
            const char *comma = static_cast<const char *>(std::memchr(at, ',', size_t(end - at)));
            if (!comma)
                comma = end;
            planner.add(int(comma - at));
            at = comma + 1;
        }
    }
    // Back to the first recipient.
    void rewind()
    {
        m_lastRowid = std::numeric_limits<qint64>::min();
        m_position = 0;
        m_slice = WireList();
        m_taken = 0;
        m_offset = 0;
        m_buffer.clear();
        m_bufferPos = 0;
        m_failed = false;
    }
    // The next count numbers (fewer at the end, none after it) into *batch;
    // false when they could not be read.
    bool read(int count, WireBatch *batch)
    {
        batch->clear();
        if (m_kept) {
            const int n = qMax(0, qMin(count, m_kept->size() - m_position));
            m_kept->take(m_position, n, batch);
        } else if (m_spill) {
            readSpill(count, batch);
        } else {
            while (batch->count < count) {
                if (m_taken == m_slice.size()) {
                    if (!fetch(qMax(count - batch->count, ReadSlice)))
                        m_failed = true;
                    if (m_failed || m_slice.size() == 0)
                        break;
                }
                const int n = qMin(count - batch->count, m_slice.size() - m_taken);
                m_slice.take(m_taken, n, batch);
                m_taken += n;
            }
        }
        m_position += batch->count;
        return !m_failed;
    }

private:
    static sqlite3 *handle() { return RawSqliteHandle(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase()); }

    // The next slice of the table into m_slice: one statement, so that
    // its read transaction ends with it.
    bool fetch(int count)
    {
        m_slice = WireList();
        m_taken = 0;
        if (!m_select.ok())
            return false;
        m_slice.bytes.reserve(qsizetype(count) * 12);
        m_slice.ends.reserve(size_t(count));
        sqlite3_stmt *select = m_select.get();
        sqlite3_bind_int64(select, 1, m_lastRowid);
        sqlite3_bind_int64(select, 2, count);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            m_lastRowid = sqlite3_column_int64(select, 0);
            const char *phone = reinterpret_cast<const char *>(sqlite3_column_text(select, 1));
            m_slice.add(phone ? phone : "", phone ? sqlite3_column_bytes(select, 1) : 0);
        }
        sqlite3_reset(select);
        return rc == SQLITE_DONE;
    }

    // The next count numbers of the spill file, a buffer of it at a time;
    // the whole numbers a buffer holds go into the batch at once.
    void readSpill(int count, WireBatch *batch)
    {
        while (batch->count < count) {
            const char *const start = m_buffer.constData() + m_bufferPos;
            const char *const end = m_buffer.constData() + m_buffer.size();
            const char *next = start;
            const char *last = nullptr; // the "," behind the last number taken
            int taken = 0;
            for (const int wanted = count - batch->count; taken < wanted; ++taken) {
                const char *comma = static_cast<const char *>(std::memchr(next, ',', size_t(end - next)));
                if (!comma)
                    break;
                last = comma;
                next = comma + 1;
            }
            if (taken > 0) {
                if (batch->count > 0)
                    AppendBytes(batch->list, ",", 1);
                AppendBytes(batch->list, start, int(last - start));
                batch->count += taken;
                m_bufferPos += next - start;
                continue;
            }
            // The rest of the buffer is the start of a number; more of the file joins it.
            m_buffer.remove(0, m_bufferPos);
            m_bufferPos = 0;
            const qsizetype kept = m_buffer.size();
            const qint64 want = qMin<qint64>(1 << 16, m_spill->size() - m_offset);
            if (want <= 0)
                break;
            m_buffer.resize(kept + want);
            const qint64 got = m_spill->read(m_offset, m_buffer.data() + kept, want);
            if (got <= 0) {
                m_failed = true;
                break;
            }
            m_buffer.resize(kept + got);
            m_offset += got;
        }
    }

    const WireList *m_kept; // the pass's numbers, when the walk kept them
    const SpillFile *m_spill; // or the file it spilled them to
    QString m_filter; // " and (filter)", or empty
    RawStatement m_select;
    qint64 m_lastRowid = std::numeric_limits<qint64>::min();
    int m_position = 0;
    bool m_failed = false;
    WireList m_slice; // read from the table, not handed out before m_taken
    int m_taken = 0;
    qint64 m_offset = 0;  // of the spill file, read up to here into m_buffer
    QByteArray m_buffer;
    qsizetype m_bufferPos = 0;
};

// The UTF-8 text of wire numbers (GBK), as the journal keeps them.
inline QByteArray WireToUtf8(const QByteArray &list)
{
    for (const char c : list)
        if (static_cast<unsigned char>(c) >= 0x80)
            return FromGbk(list).toUtf8();
    return list;
}

} // namespace SendPasses
