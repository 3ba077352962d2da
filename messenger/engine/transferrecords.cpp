/*
 * Turns the transfer records into fixed-size little-endian byte layouts and back, and works out
 * the key, wire name, id and chunk count a transfer goes by. Each encode fills a zeroed buffer of
 * the record's Size at fixed offsets with the Wire setters. Each decode passes the bytes through
 * Sized and reads the same offsets, so the two must change together. ChunkFrameBuilder is the
 * sender's fast path for chunk records: it builds the code byte and the fixed head once, then
 * writes the per-chunk fields straight into a buffer. Counts that arrive from the other side are
 * bounded before any data is copied out.
 */
#include "messenger/engine/transferrecords.h"

#include "gbk.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <cstring>

using namespace Wire;

namespace Wire {
// Reads 8 little-endian bytes at offset. An offset that leaves fewer than 8 bytes in record gives
// 0 instead of reading past its end.
qint64 Int64(const QByteArray &record, int offset)
{
    if (offset < 0 || offset + 8 > record.size())
        return 0;
    return qFromLittleEndian<qint64>(record.constData() + offset);
}

// Writes value as 8 little-endian bytes at offset. When the 8 bytes do not fit in record it writes
// nothing, so the record keeps its size.
void SetInt64(QByteArray &record, int offset, qint64 value)
{
    if (offset >= 0 && offset + 8 <= record.size())
        qToLittleEndian<qint64>(value, record.data() + offset);
}
} // namespace Wire

// A remainder adds one chunk. For example, 2561 bytes is 2 whole chunks of 1280 plus 1 byte over,
// so 3 chunks, while 2560 gives exactly 2. Zero and negative sizes give 0.
qint64 TransferChunkCount(qint64 size)
{
    // Without adding to size first: any size the other side names is counted.
    return size <= 0 ? 0 : size / TransferChunkSize + (size % TransferChunkSize != 0 ? 1 : 0);
}

// The name and the decimal size are turned into GBK bytes together before hashing, so "a.txt" of
// 10 bytes hashes the bytes of "a.txt10". The same name and size always give the same key, which
// is what lets a later offer find its cache note.
QString TransferFileKey(const QString &fileName, qint64 size)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(ToGbk(fileName + QString::number(size)), QCryptographicHash::Md5).toHex().toUpper());
}

QString TransferWireName(const QString &fileName)
{
    constexpr int Room = 100; // string[100] of the invitation
    QString clean;
    clean.reserve(fileName.size());
    // Takes one character at a time, treating a surrogate pair as one. ASCII is kept as it is. Any
    // other character is kept only when GBK writes it and reads it back unchanged; otherwise it
    // becomes a single "_", and the step past the pair skips its low half.
    for (qsizetype i = 0; i < fileName.size(); ++i) {
        const qsizetype n = fileName.at(i).isHighSurrogate() && i + 1 < fileName.size() && fileName.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString one = fileName.mid(i, n);
        clean += one.at(0).unicode() < 0x80 || FromGbk(ToGbk(one)) == one ? one : QStringLiteral("_");
        i += n - 1;
    }
    // The room is counted in GBK bytes, not characters, so a Chinese character uses two of the
    // 100.
    if (ToGbk(clean).size() <= Room)
        return clean;
    // Because the test is dot > 0, a name whose only dot comes first (".profile") gets no
    // extension and is cut as a whole.
    const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? clean.mid(dot) : QString();
    if (ToGbk(extension).size() > Room / 2)
        extension.clear(); // no extension, just a dot late in a long name
    const QString stem = extension.isEmpty() ? clean : clean.left(dot);
    // CutGbk cuts the stem to the room left after the extension. For example, a 120-byte name
    // ending in ".txt" keeps 96 bytes of stem plus its 4-byte extension, 100 in all.
    return FromGbk(CutGbk(stem, Room - int(ToGbk(extension).size()))) + extension;
}

QString MakeTransferId(qint32 sender, qint32 receiver, const QString &fileKey, quint32 tick)
{
    return QStringLiteral("%1_%2_%3_%4").arg(sender).arg(receiver).arg(fileKey).arg(tick);
}

// Takes the second "_"-separated field, in the order MakeTransferId joins them: "5_7_ABC_9" gives
// 7. A string with no "_", or a second field that is not a number, gives -1.
qint32 TransferIdReceiver(const QString &transferId)
{
    const QStringList parts = transferId.split(QLatin1Char('_'));
    bool ok = false;
    const qint32 id = parts.size() >= 2 ? parts.at(1).toInt(&ok) : -1;
    return ok ? id : -1;
}

// Every field goes at a fixed offset of a zero-filled buffer of Size bytes, so any room a string
// leaves unused stays zero. The participant block overwrites its own span starting at 236.
QByteArray FileInviteRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, receiver);
    SetInt32(r, 4, sender);
    SetShortString(r, 8, 32, fileKey);
    SetShortString(r, 41, 80, transferId);
    SetShortString(r, 122, 100, fileName);
    SetInt64(r, 224, fileSize);
    SetByte(r, 232, picture ? 1 : 0);
    r.replace(236, ParticipantBlock::Size, block.encode());
    SetEndpoint(r, 888, 904, lan);
    SetEndpoint(r, 908, 924, pub);
    return r;
}

// Reads the offsets encode writes, from the Sized copy of record, so a change to the layout must
// be made in both.
FileInviteRecord FileInviteRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    FileInviteRecord i;
    i.receiver = Int32(r, 0);
    i.sender = Int32(r, 4);
    i.fileKey = ShortString(r, 8, 32);
    i.transferId = ShortString(r, 41, 80);
    i.fileName = ShortString(r, 122, 100);
    i.fileSize = Int64(r, 224);
    // Only a byte of exactly 1 counts as a picture; every other value reads as a file.
    i.picture = ByteAt(r, 232) == 1;
    i.block = ParticipantBlock::decode(r, 236);
    i.lan = EndpointAt(r, 888, 904);
    i.pub = EndpointAt(r, 908, 924);
    return i;
}

QByteArray FileAnswerRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, addressee);
    SetByte(r, 4, accepted ? 1 : 0);
    SetShortString(r, 5, 80, transferId);
    SetEndpoint(r, 86, 104, lan);
    SetEndpoint(r, 108, 124, pub);
    return r;
}

FileAnswerRecord FileAnswerRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    FileAnswerRecord a;
    a.addressee = Int32(r, 0);
    // As with the invitation's picture byte, only 1 means accepted.
    a.accepted = ByteAt(r, 4) == 1;
    a.transferId = ShortString(r, 5, 80);
    a.lan = EndpointAt(r, 86, 104);
    a.pub = EndpointAt(r, 108, 124);
    return a;
}

// Data longer than 1280 bytes is cut to the room, and a digest longer than 16 bytes to 16. Shorter
// data leaves zeros behind it. The count is written as it is set, not taken from the size of data.
QByteArray FileChunkRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, receiver);
    SetShortString(r, 4, 80, transferId);
    SetInt64(r, 88, position);
    SetInt32(r, 96, count);
    std::memcpy(r.data() + 100, data.constData(), std::min<qsizetype>(data.size(), TransferChunkSize));
    std::memcpy(r.data() + 1380, digest.constData(), std::min<qsizetype>(digest.size(), 16));
    SetInt64(r, 1400, stamp);
    return r;
}

FileChunkRecord FileChunkRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    FileChunkRecord c;
    c.receiver = Int32(r, 0);
    c.transferId = ShortString(r, 4, 80);
    c.position = Int64(r, 88);
    c.count = Int32(r, 96);
    // A count from the other side beyond the room is never read past it.
    if (c.count >= 0 && c.count <= TransferChunkSize)
        c.data = r.mid(100, c.count);
    // The 16 digest bytes are read whatever the count says.
    c.digest = r.mid(1380, 16);
    c.stamp = Int64(r, 1400);
    return c;
}

// True only when the count is a chunk's, the data is exactly that long and its MD5 equals the
// digest. A decoded record whose count was outside 0..1280 therefore never passes.
bool FileChunkRecord::intact() const
{
    return count >= 0 && count <= TransferChunkSize && data.size() == count &&
           QCryptographicHash::hash(data, QCryptographicHash::Md5) == digest;
}

// The head is the code byte followed by the record's first 88 bytes (receiver and transfer id).
// These are the same for every chunk of the transfer, so they are built only once.
ChunkFrameBuilder::ChunkFrameBuilder(qint32 receiver, const QString &transferId)
{
    QByteArray r(88, '\0');
    SetInt32(r, 0, receiver);
    SetShortString(r, 4, 80, transferId);
    m_head = QByteArray(1, char(TransferCode::Chunk)) + r;
}

QByteArray ChunkFrameBuilder::frame(qint64 position, const char *data, int count, qint64 stamp) const
{
    // Works out the MD5 of the count data bytes for callers that do not have a digest yet.
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(data, count), QCryptographicHash::Md5);
    return frame(position, data, count, stamp, digest.constData());
}

QByteArray ChunkFrameBuilder::frame(qint64 position, const char *data, int count, qint64 stamp, const char *digest) const
{
    // The buffer is left uninitialized because write sets every one of its 1 + 1408 bytes.
    QByteArray f(1 + FileChunkRecord::Size, Qt::Uninitialized);
    write(f.data(), position, data, count, stamp, digest);
    return f;
}

// Requires count between 0 and 1280 and a 16-byte digest, since the zero fill after the data is
// 1280 - count bytes long.
void ChunkFrameBuilder::write(char *p, qint64 position, const char *data, int count, qint64 stamp, const char *digest) const
{
    std::memcpy(p, m_head.constData(), size_t(m_head.size()));
    // Past the code byte, the offsets are the record's own and match encode: position at 88, count
    // 96, data 100, digest 1380, filler 1396, stamp 1400, ending at 1408.
    p += 1;
    qToLittleEndian<qint64>(position, p + 88);
    qToLittleEndian<qint32>(count, p + 96);
    std::memcpy(p + 100, data, size_t(count));
    // The room past a short chunk's data and the filler stay zero.
    std::memset(p + 100 + count, 0, size_t(TransferChunkSize - count));
    std::memcpy(p + 1380, digest, 16);
    std::memset(p + 1396, 0, 4);
    qToLittleEndian<qint64>(stamp, p + 1400);
}

QByteArray FileAckRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, addressee);
    SetShortString(r, 4, 80, transferId);
    SetInt64(r, 88, end);
    SetInt64(r, 96, stamp);
    return r;
}

FileAckRecord FileAckRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    return FileAckRecord{Int32(r, 0), ShortString(r, 4, 80), Int64(r, 88), Int64(r, 96)};
}

QByteArray FileCancelRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, receiver);
    SetShortString(r, 4, 80, transferId);
    return r;
}

FileCancelRecord FileCancelRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    return FileCancelRecord{Int32(r, 0), ShortString(r, 4, 80)};
}

QByteArray FileEndRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, addressee);
    SetInt32(r, 4, other);
    SetShortString(r, 8, 80, transferId);
    // The reason goes in byte 89, the filler after the transfer id's room, so a zero-filled record
    // reads as Stopped.
    r[89] = char(reason);
    return r;
}

FileEndRecord FileEndRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    return FileEndRecord{Int32(r, 0), Int32(r, 4), ShortString(r, 8, 80), quint8(r.at(89))};
}

QByteArray FileResumeRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, addressee);
    SetInt32(r, 4, from);
    SetShortString(r, 8, 80, transferId);
    SetInt32(r, 92, first);
    SetInt32(r, 96, count);
    // Up to 400 state bytes are copied, while count is written as set. The two agree only when the
    // caller makes them agree.
    std::memcpy(r.data() + 100, states.constData(), std::min<qsizetype>(states.size(), MaxStates));
    return r;
}

FileResumeRecord FileResumeRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    FileResumeRecord s;
    s.addressee = Int32(r, 0);
    s.from = Int32(r, 4);
    s.transferId = ShortString(r, 8, 80);
    s.first = Int32(r, 92);
    s.count = Int32(r, 96);
    // A negative count gives no states and a count over 400 gives 400, but count itself keeps the
    // value the record holds.
    s.states = r.mid(100, std::clamp(s.count, 0, MaxStates));
    return s;
}

// Byte 0 is 1 and the id follows as decimal text (1234 as "1234"); the rest of the 82 bytes stays
// zero.
QByteArray PeerHelloReply(qint32 userId)
{
    QByteArray r(82, '\0');
    r[0] = 1;
    SetShortString(r, 1, 80, QString::number(userId));
    return r;
}

qint32 PeerHelloId(const QByteArray &reply)
{
    // Anything not exactly 82 bytes, or not starting with byte 1, is not a reply. An id field that
    // is not a number also gives -1.
    if (reply.size() != 82 || reply.at(0) != 1)
        return -1;
    bool ok = false;
    const qint32 id = ShortString(reply, 1, 80).toInt(&ok);
    return ok ? id : -1;
}
