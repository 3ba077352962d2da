/*
 * Reads and writes the fields of the messenger's binary records: little-endian 32-bit integers,
 * single bytes, 8-byte doubles and length-prefixed GBK strings at fixed offsets. A field that does
 * not fit reads as zero or empty and is not written. Each record type's encode and decode are
 * built on these helpers, and decode pads its input to Size first. EmployeeRecord may view its
 * bytes inside a larger shared buffer and takes its own copy only when a field is written or a
 * local reference must be cleared. Two tables give each message code's body size by direction, and
 * times travel as a fractional day count.
 */
#include "messenger/engine/messengerrecords.h"

#include <chrono>

#include "gbk.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

// Milliseconds of the steady clock cut to 32 bits, so the value wraps about every 49.7 days and
// only differences taken in unsigned arithmetic are meaningful.
quint32 SystemTick()
{
    return quint32(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

namespace Wire {

namespace {
bool fits(QByteArrayView record, int offset, int size)
{
    // False for a negative offset or size and for a field reaching past the end; in that case the
    // readers return 0 or empty and the writers do nothing.
    return offset >= 0 && size >= 0 && offset + size <= record.size();
}
} // namespace

qint32 Int32(QByteArrayView record, int offset)
{
    if (!fits(record, offset, 4))
        return 0;
    return qFromLittleEndian<qint32>(record.constData() + offset);
}

void SetInt32(QByteArray &record, int offset, qint32 value)
{
    if (fits(record, offset, 4))
        qToLittleEndian<qint32>(value, record.data() + offset);
}

quint8 ByteAt(QByteArrayView record, int offset)
{
    return fits(record, offset, 1) ? quint8(record.at(offset)) : 0;
}

void SetByte(QByteArray &record, int offset, quint8 value)
{
    if (fits(record, offset, 1))
        record[offset] = char(value);
}

namespace {
// The counted bytes of string[capacity] at offset; none when the record is too short for it.
QByteArrayView shortStringBytes(QByteArrayView record, int offset, int capacity)
{
    // The whole room must fit, not just the counted bytes: a string[20] at 4 needs the record to
    // hold bytes 4 to 24.
    if (!fits(record, offset, capacity + 1))
        return QByteArrayView();
    // A length byte beyond the string's room is bounded by it.
    const int length = std::min<int>(quint8(record.at(offset)), capacity);
    return record.sliced(offset + 1, length);
}
} // namespace

QString ShortString(QByteArrayView record, int offset, int capacity)
{
    const QByteArrayView bytes = shortStringBytes(record, offset, capacity);
    // An empty string, or one the record is too short for, gives a null QString and skips the GBK
    // decoding.
    return bytes.isEmpty() ? QString() : FromGbk(bytes);
}

// Decodes like ShortString, but remembers the last eight distinct byte strings seen on this thread
// together with their texts. A value met again returns the stored QString without being decoded
// again.
QString RepeatedShortString(QByteArrayView record, int offset, int capacity)
{
    const QByteArrayView bytes = shortStringBytes(record, offset, capacity);
    if (bytes.isEmpty())
        return QString();
    // A few texts, each with its bytes; the oldest makes room for a new one.
    struct Seen {
        QByteArray bytes;
        QString text;
    };
    // Per-thread, so no lock is needed and threads never see each other's entries.
    thread_local Seen seen[8];
    thread_local int next = 0;
    for (const Seen &s : seen) {
        if (QByteArrayView(s.bytes) == bytes)
            return s.text;
    }
    Seen &s = seen[next];
    // Round robin: after slot 7, the next new text replaces slot 0, the oldest.
    next = (next + 1) % 8;
    s.bytes = bytes.toByteArray();
    s.text = FromGbk(bytes);
    return s.text;
}

// Converts to GBK and, when that is longer than capacity, keeps whole characters only: a lead byte
// with a byte after it counts as two. For "a" followed by two two-byte characters and capacity 4,
// the walk stops at 1 + 2 = 3, since the next character would end at 5.
QByteArray CutGbk(const QString &text, int capacity)
{
    const QByteArray bytes = ToGbk(text);
    if (bytes.size() <= capacity)
        return bytes;
    int end = 0;
    while (end < bytes.size()) {
        const int step = IsGbkLeadByte(quint8(bytes.at(end))) && end + 1 < bytes.size() ? 2 : 1;
        if (end + step > capacity)
            break;
        end += step;
    }
    return bytes.left(end);
}

void SetShortString(QByteArray &record, int offset, int capacity, const QString &text)
{
    if (!fits(record, offset, capacity + 1))
        return;
    const QByteArray bytes = CutGbk(text, capacity);
    // The length byte is at most capacity, since CutGbk never returns more.
    record[offset] = char(bytes.size());
    // The whole room is cleared first, so bytes of an earlier, longer string in a reused buffer do
    // not remain behind the new one.
    std::memset(record.data() + offset + 1, 0, size_t(capacity));
    std::memcpy(record.data() + offset + 1, bytes.constData(), size_t(bytes.size()));
}

// Whole days from the epoch plus the wall-clock time as a fraction of a day: 18:00 two days after
// the epoch gives 2.75. An invalid time gives 0.
double DayCount(const QDateTime &time)
{
    static const QDate epoch(1899, 12, 30);
    if (!time.isValid())
        return 0;
    const double days = double(epoch.daysTo(time.date()));
    return days + double(time.time().msecsSinceStartOfDay()) / 86400000.0;
}

QDateTime FromDayCount(double days)
{
    static const QDate epoch(1899, 12, 30);
    // Counts that are not finite, or that lie beyond 3 million days on either side, give an
    // invalid QDateTime.
    if (!std::isfinite(days) || std::fabs(days) > 3e6)
        return QDateTime();
    // The count holds a date and a time of day as a clock on the wall reads
    // them: both are taken as they stand, never as time elapsed since
    // midnight (a day with a clock change has 23 or 25 hours).
    qint64 whole = qint64(std::floor(days));
    // The floor keeps the fraction non-negative: -0.25 becomes day -1 at 0.75, that is, 18:00 on
    // the day before the epoch.
    qint64 ms = qint64(std::llround((days - double(whole)) * 86400000.0));
    // Rounding can reach a full day, as with a fraction just under 1; that case moves to midnight
    // of the next day.
    if (ms >= 86400000) {
        ++whole;
        ms -= 86400000;
    }
    return QDateTime(epoch.addDays(whole), QTime::fromMSecsSinceStartOfDay(int(std::max<qint64>(ms, 0))));
}

void SetDouble(QByteArray &record, int offset, double value)
{
    if (!fits(record, offset, 8))
        return;
    quint64 bits;
    // The double's bits are copied out and stored little-endian, so the byte order on the wire
    // does not depend on the host.
    std::memcpy(&bits, &value, 8);
    qToLittleEndian<quint64>(bits, record.data() + offset);
}

double Double(QByteArrayView record, int offset)
{
    if (!fits(record, offset, 8))
        return 0;
    const quint64 bits = qFromLittleEndian<quint64>(record.constData() + offset);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

QByteArray Sized(const QByteArray &record, int size, int offset)
{
    // Returns exactly size bytes from offset: a longer record is cut, and a shorter one, or an
    // offset past its end, is padded with #0.
    QByteArray r = record.mid(offset, size);
    if (r.size() < size)
        r.append(QByteArray(size - r.size(), '\0'));
    return r;
}

} // namespace Wire

using namespace Wire;

namespace {

// The records that travel both ways with the same size.
const QHash<quint8, int> &relaySizes()
{
    // A size of 0, as for code 6, is a message with no body.
    static const QHash<quint8, int> sizes = {
        {2, 28},    {6, 0},     {7, 7888},  {8, 16},    {9, 928},   {10, 128},  {11, 1408}, {12, 104},
        {13, 88},   {14, 92},   {15, 92},   {16, 500},  {17, 1392}, {18, 276},  {19, 700},  {20, 52},
        {21, 8},    {22, 8},    {23, 740},  {24, 8},    {25, 92},   {26, 8},    {27, 492},  {28, 260},
        {29, 260},  {30, 664},  {36, 48},   {37, 12},   {52, 476},  {53, 176},  {54, 176},
    };
    return sizes;
}

QByteArray blank(int size)
{
    return QByteArray(size, '\0');
}

} // namespace

int ServerRecordSize(quint8 code)
{
    // Codes only the server sends are looked up first; codes 2 to 30 otherwise come from the
    // shared table, with -1 for any it lacks.
    static const QHash<quint8, int> only = {{3, 82}, {4, 92}, {5, 424}, {39, 48}, {41, 88},
                                            {43, 424}, {46, 20}, {50, 16}};
    if (only.contains(code))
        return only.value(code);
    if (code >= 2 && code <= 30)
        return relaySizes().value(code, -1);
    // These five are all in the shared table; any other code gets -1.
    if (code == 36 || code == 37 || code == 52 || code == 53 || code == 54)
        return relaySizes().value(code);
    return -1;
}

int ClientRecordSize(quint8 code)
{
    static const QHash<quint8, int> only = {{1, 124}, {38, 68}, {40, 72}, {44, 8},    {45, 8},
                                            {49, 7888}, {56, 136}, {57, 1392}, {58, 700}};
    if (only.contains(code))
        return only.value(code);
    // Codes 3, 4 and 5 have a size only when the server sends them.
    if (code == 3 || code == 4 || code == 5)
        return -1;
    return relaySizes().value(code, -1);
}

const QList<quint8> &ServerCodeOrder()
{
    // Holds each of the 39 codes that ServerRecordSize gives a size for, once each.
    static const QList<quint8> order = {3,  4,  41, 43, 5,  46, 2,  6,  36, 30, 7,  8,  50, 17,
                                        52, 53, 54, 9,  13, 14, 10, 11, 12, 16, 15, 19, 20, 21,
                                        18, 22, 23, 25, 24, 26, 28, 29, 27, 37, 39};
    return order;
}

QByteArray LoginRecord::encode() const
{
    QByteArray r = blank(Size);
    SetShortString(r, 0, 20, userName);
    SetShortString(r, 21, 20, password);
    SetShortString(r, 42, 20, loginState);
    SetShortString(r, 63, 15, localIp);
    SetInt32(r, 80, localPort);
    SetShortString(r, 84, 30, adapterAddress);
    SetByte(r, 115, hasAudio ? 1 : 0);
    SetByte(r, 116, hasVideo ? 1 : 0);
    // A fixed value at 120 that decode does not read back.
    SetInt32(r, 120, 50000);
    return r;
}

LoginRecord LoginRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    LoginRecord l;
    l.userName = ShortString(r, 0, 20);
    l.password = ShortString(r, 21, 20);
    l.loginState = ShortString(r, 42, 20);
    l.localIp = ShortString(r, 63, 15);
    l.localPort = Int32(r, 80);
    l.adapterAddress = ShortString(r, 84, 30);
    l.hasAudio = ByteAt(r, 115) != 0;
    l.hasVideo = ByteAt(r, 116) != 0;
    return l;
}

QByteArray LoginResultRecord::encode() const
{
    QByteArray r = blank(Size);
    SetByte(r, 0, accepted ? 1 : 0);
    SetShortString(r, 1, 80, reason);
    return r;
}

LoginResultRecord LoginResultRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    return {ByteAt(r, 0) != 0, ShortString(r, 1, 80)};
}

QByteArray LoginCompleteRecord::encode() const
{
    QByteArray r = blank(Size);
    r[0] = archive;
    SetByte(r, 1, features);
    return r;
}

LoginCompleteRecord LoginCompleteRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    return {r.at(0), ByteAt(r, 1)};
}

QByteArray PresenceRecord::encode() const
{
    QByteArray r = blank(Size);
    SetInt32(r, 0, userId);
    SetShortString(r, 4, 20, presence);
    SetByte(r, 25, hasAudio ? 1 : 0);
    SetByte(r, 26, hasVideo ? 1 : 0);
    SetByte(r, 27, automatic ? 1 : 0);
    return r;
}

PresenceRecord PresenceRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    PresenceRecord p;
    p.userId = Int32(r, 0);
    p.presence = ShortString(r, 4, 20);
    p.hasAudio = ByteAt(r, 25) != 0;
    p.hasVideo = ByteAt(r, 26) != 0;
    p.automatic = ByteAt(r, 27) != 0;
    return p;
}

QByteArray ProfileRecord::encode() const
{
    QByteArray r = blank(Size);
    SetInt32(r, 0, userId);
    SetShortString(r, 4, 40, nickname);
    SetShortString(r, 45, 20, password);
    return r;
}

ProfileRecord ProfileRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    return {Int32(r, 0), ShortString(r, 4, 40), ShortString(r, 45, 20)};
}

QByteArray NicknameRecord::encode() const
{
    QByteArray r = blank(Size);
    SetInt32(r, 0, userId);
    SetShortString(r, 4, 40, nickname);
    return r;
}

NicknameRecord NicknameRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    return {Int32(r, 0), ShortString(r, 4, 40)};
}

QByteArray HistoryRecord::encode() const
{
    QByteArray r = blank(Size);
    SetInt32(r, 0, otherId);
    SetInt32(r, 4, ownId);
    r[8] = kind;
    SetShortString(r, 9, 100, fileName);
    SetInt32(r, 112, fileSize);
    // The start time travels as a DayCount double; an invalid time is sent as 0.
    SetDouble(r, 120, DayCount(started));
    SetInt32(r, 128, durationMs);
    return r;
}

HistoryRecord HistoryRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    HistoryRecord h;
    h.otherId = Int32(r, 0);
    h.ownId = Int32(r, 4);
    h.kind = r.at(8);
    h.fileName = ShortString(r, 9, 100);
    h.fileSize = Int32(r, 112);
    h.started = FromDayCount(Double(r, 120));
    h.durationMs = Int32(r, 128);
    return h;
}

QByteArray EmployeeRecord::encode() const
{
    // The base is the record's own bytes when it holds exactly Size of them, else a copy of its
    // slice of a shared buffer, else zeros. Fields without members, such as the user name or note,
    // survive from this base, and the members overwrite the rest.
    QByteArray r = m_bytes.size() == Size ? m_bytes : raw().isEmpty() ? blank(Size) : raw().toByteArray();
    SetInt32(r, 0, userId);
    SetInt32(r, 4, departmentId);
    SetShortString(r, 50, 40, nickname);
    SetShortString(r, 93, 20, presence);
    SetByte(r, 287, hasAudio ? 1 : 0);
    SetByte(r, 288, hasVideo ? 1 : 0);
    SetInt32(r, 296, contactNumber);
    // Local references never leave the process.
    SetInt32(r, 300, 0);
    SetInt32(r, 308, 0);
    return r;
}

EmployeeRecord EmployeeRecord::decode(QByteArrayView record)
{
    EmployeeRecord e;
    // Cut to Size and then padded, so the record owns exactly Size bytes whatever the input
    // length.
    e.m_bytes = Sized(record.first(std::min<qsizetype>(record.size(), Size)).toByteArray(), Size);
    e.readFields();
    return e;
}

EmployeeRecord EmployeeRecord::decode(const QByteArray &bytes, qsizetype at)
{
    // Outside the bytes: what there is of it, zero-filled.
    if (at < 0 || at > bytes.size())
        return decode(QByteArrayView());
    // When fewer than Size bytes remain from at, the remainder is copied and zero-filled instead
    // of shared.
    if (at > bytes.size() - Size)
        return decode(QByteArrayView(bytes).sliced(at));
    EmployeeRecord e;
    // Here the whole buffer is kept together with the record's offset into it, so many records
    // decoded from one reply share a single buffer.
    e.m_bytes = bytes;
    e.m_at = at;
    e.readFields();
    return e;
}

void EmployeeRecord::readFields()
{
    const QByteArrayView r = raw();
    userId = Int32(r, 0);
    departmentId = Int32(r, 4);
    nickname = ShortString(r, 50, 40);
    presence = RepeatedShortString(r, 93, 20);
    hasAudio = ByteAt(r, 287) != 0;
    hasVideo = ByteAt(r, 288) != 0;
    contactNumber = Int32(r, 296);
    // The local references are 0 on the wire: the bytes are made the record's own only when they are not.
    if (Int32(r, 300) != 0 || Int32(r, 308) != 0) {
        SetInt32(ownBytes(), 300, 0);
        SetInt32(ownBytes(), 308, 0);
    }
}

QByteArrayView EmployeeRecord::raw() const
{
    // Empty when the buffer does not hold a whole record from m_at, as for a default record with
    // no bytes; every getter then reads empty.
    if (m_bytes.size() < m_at + Size)
        return QByteArrayView();
    return QByteArrayView(m_bytes).sliced(m_at, Size);
}

QString EmployeeRecord::userName() const
{
    // Fields without members are decoded from the bytes on each call.
    return ShortString(raw(), 8, 41);
}

QString EmployeeRecord::note() const
{
    return ShortString(raw(), 114, 172);
}

QString EmployeeRecord::mobile() const
{
    return ShortString(raw(), 312, 30);
}

QString EmployeeRecord::email() const
{
    return ShortString(raw(), 343, 50);
}

QString EmployeeRecord::fax() const
{
    return ShortString(raw(), 394, 20);
}

QByteArray &EmployeeRecord::ownBytes()
{
    // A shared buffer stays as it is: the record takes a copy of its part.
    if (m_at != 0 || m_bytes.size() != Size) {
        m_bytes = raw().isEmpty() ? blank(Size) : raw().toByteArray();
        m_at = 0;
    }
    return m_bytes;
}

void EmployeeRecord::setText(int offset, int capacity, const QString &text)
{
    SetShortString(ownBytes(), offset, capacity, text);
}

void EmployeeRecord::setUserName(const QString &text)
{
    setText(8, 41, text);
}

void EmployeeRecord::setNote(const QString &text)
{
    setText(114, 172, text);
}

void EmployeeRecord::setMobile(const QString &text)
{
    setText(312, 30, text);
}

void EmployeeRecord::setEmail(const QString &text)
{
    setText(343, 50, text);
}

void EmployeeRecord::setFax(const QString &text)
{
    setText(394, 20, text);
}

bool EmployeeRecord::hasUserName(const QString &name) const
{
    const QByteArrayView r = raw();
    // With no bytes, only an empty name matches.
    if (r.isEmpty())
        return name.isEmpty();
    const int length = std::min<int>(quint8(r.at(8)), 41);
    const QByteArrayView bytes = r.sliced(9, length);
    // When every counted byte is below 0x80, the comparison is made byte against character without
    // decoding: "ab" matches the bytes 0x61 0x62 with length 2.
    bool ascii = true;
    for (int i = 0; ascii && i < length; ++i)
        ascii = quint8(bytes.at(i)) < 0x80;
    if (!ascii)
        return FromGbk(bytes) == name;
    // ASCII bytes are the same characters.
    if (name.size() != length)
        return false;
    for (int i = 0; i < length; ++i) {
        if (name.at(i).unicode() != quint8(bytes.at(i)))
            return false;
    }
    return true;
}

QByteArray DepartmentRecord::encode() const
{
    // Bytes without members survive from raw when it holds a whole record; the int at 76 is always
    // written as 0.
    QByteArray r = raw.size() == Size ? raw : blank(Size);
    SetInt32(r, 0, id);
    SetInt32(r, 4, parentId);
    SetShortString(r, 8, 60, name);
    SetInt32(r, 76, 0);
    SetInt32(r, 80, owner);
    return r;
}

DepartmentRecord DepartmentRecord::decode(QByteArrayView record)
{
    DepartmentRecord d;
    d.raw = Sized(record.first(std::min<qsizetype>(record.size(), Size)).toByteArray(), Size);
    d.id = Int32(d.raw, 0);
    d.parentId = Int32(d.raw, 4);
    d.name = ShortString(d.raw, 8, 60);
    d.owner = Int32(d.raw, 80);
    // Clearing 76 in the kept bytes keeps a received value there out of a later encode.
    SetInt32(d.raw, 76, 0);
    return d;
}

QByteArray MembershipRecord::encode() const
{
    QByteArray r = raw.size() == Size ? raw : blank(Size);
    SetInt32(r, 0, index);
    SetInt32(r, 4, count);
    SetInt32(r, 8, departmentId);
    SetInt32(r, 12, userId);
    return r;
}

MembershipRecord MembershipRecord::decode(QByteArrayView record)
{
    MembershipRecord m;
    m.raw = Sized(record.first(std::min<qsizetype>(record.size(), Size)).toByteArray(), Size);
    m.index = Int32(m.raw, 0);
    m.count = Int32(m.raw, 4);
    m.departmentId = Int32(m.raw, 8);
    m.userId = Int32(m.raw, 12);
    return m;
}

QByteArray EncodeDownload(qint32 index, qint32 count, const QByteArray &record)
{
    // An 8-byte header of index and count, then the record as it is.
    QByteArray message = blank(8);
    SetInt32(message, 0, index);
    SetInt32(message, 4, count);
    return message + record;
}

DownloadHeader DecodeDownloadHeader(QByteArrayView message)
{
    // A message shorter than the header gives zeros.
    return {Int32(message, 0), Int32(message, 4)};
}

QByteArray Frame(quint8 code, const QByteArray &record)
{
    QByteArray frame;
    frame.reserve(record.size() + 1);
    frame.append(char(code));
    frame.append(record);
    return frame;
}

QByteArray EncodeContactLookup(qint32 userId)
{
    QByteArray record = blank(476);
    // The body of a ContactLookupRecord with operation '1' and the user id at 4; every other field
    // is zero.
    record[0] = '1';
    SetInt32(record, 4, userId);
    return Frame(Code::ContactLookup, record);
}

bool DecodeContactLookup(const QByteArray &answer, EmployeeRecord *employee)
{
    // 477 is the code byte plus the 476-byte record; only a lookup answer, marked '1', is
    // accepted.
    if (answer.size() != 477 || quint8(answer.at(0)) != Code::ContactLookup || answer.at(1) != '1')
        return false;
    // The employee sits at 32 in the record, and one byte further in the frame because of the code
    // byte.
    const EmployeeRecord e = EmployeeRecord::decode(QByteArrayView(answer).sliced(1 + 32, EmployeeRecord::Size));
    // A user id of -1 means no such user; on false, the caller's record is left unchanged.
    if (e.userId == -1)
        return false;
    *employee = e;
    return true;
}
