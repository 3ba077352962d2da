#pragma once
// The messenger's wire and cache records: one code byte followed by a
// fixed-size record of little-endian 32-bit integers at offsets that are
// multiples of 4 and short strings (a length byte and a fixed number of GBK
// bytes). Bytes the client does not interpret are kept and written back as
// they came; references to local objects are never stored in a record (they
// are 0 on the wire and in the cache files).
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// Milliseconds of the monotonic clock as a 32-bit tick that wraps.
quint32 SystemTick();

namespace Wire {

qint32 Int32(QByteArrayView record, int offset);
void SetInt32(QByteArray &record, int offset, qint32 value);
quint8 ByteAt(QByteArrayView record, int offset);
void SetByte(QByteArray &record, int offset, quint8 value);
// string[N] at offset: the length byte is bounded by N.
QString ShortString(QByteArrayView record, int offset, int capacity);
// The same for a text that many records repeat (a presence): the texts
// decoded last on this thread are kept, and a repeated one is shared.
QString RepeatedShortString(QByteArrayView record, int offset, int capacity);
// Writes at most capacity GBK bytes, never half a two-byte character; the
// rest of the string's bytes are zeroed.
void SetShortString(QByteArray &record, int offset, int capacity, const QString &text);
// The GBK bytes of text cut to at most capacity bytes at a character boundary.
QByteArray CutGbk(const QString &text, int capacity);
// A date-time as the day count of the platform's date type (days since
// 1899-12-30, the fraction is the time of day).
double DayCount(const QDateTime &time);
QDateTime FromDayCount(double days);
void SetDouble(QByteArray &record, int offset, double value);
double Double(QByteArrayView record, int offset);
// size bytes of the record from offset on, zero-filled where the record is shorter.
QByteArray Sized(const QByteArray &record, int size, int offset = 0);

} // namespace Wire

// Message codes of the server link.
namespace Code {
enum : quint8 {
    Login = 1, Presence = 2, LoginResult = 3, Department = 4, Employee = 5, Heartbeat = 6, Chat = 7,
    ChatReceipt = 8, PeerEndpoints = 36, ProfileChange = 38, Nickname = 39, NewGroup = 41, GroupAdd = 43,
    Membership = 46, ArchiveChat = 49, LoginComplete = 50, ContactLookup = 52, OutsideRequest = 53,
    OutsideAnswer = 54, History = 56, ContactDetails = 58
};
}

// Record size after the code byte of a code the server sends on the main
// connection; -1 for a code the client's reader does not know (skipped as a
// single byte).
int ServerRecordSize(quint8 code);
// Record size of a code a client sends; -1 for a code no client sends.
int ClientRecordSize(quint8 code);
// The codes the client's reader recognises, in the order it compares them.
const QList<quint8> &ServerCodeOrder();

// Login, code 1, 124 bytes.
struct LoginRecord {
    QString userName, password, loginState, localIp;
    qint32 localPort = 0;
    QString adapterAddress;
    bool hasAudio = false, hasVideo = false;
    static constexpr int Size = 124;
    QByteArray encode() const;
    static LoginRecord decode(const QByteArray &record);
};

// Login result, code 3, 82 bytes.
struct LoginResultRecord {
    bool accepted = false;
    QString reason;
    static constexpr int Size = 82;
    QByteArray encode() const;
    static LoginResultRecord decode(const QByteArray &record);
};

// Login complete, code 50, 16 bytes.
struct LoginCompleteRecord {
    char archive = ' '; // '1' on, '0' off, anything else leaves the switch
    quint8 features = 0; // 1 transfers, 2 video calls, 4 audio calls, 8 system replies
    static constexpr int Size = 16;
    QByteArray encode() const;
    static LoginCompleteRecord decode(const QByteArray &record);
};

// Presence, code 2, 28 bytes.
struct PresenceRecord {
    qint32 userId = 0;
    QString presence;
    bool hasAudio = false, hasVideo = false;
    bool automatic = false;
    static constexpr int Size = 28;
    QByteArray encode() const;
    static PresenceRecord decode(const QByteArray &record);
};

// Profile change, code 38, 68 bytes.
struct ProfileRecord {
    qint32 userId = 0;
    QString nickname, password;
    static constexpr int Size = 68;
    QByteArray encode() const;
    static ProfileRecord decode(const QByteArray &record);
};

// Nickname changed, code 39, 48 bytes.
struct NicknameRecord {
    qint32 userId = 0;
    QString nickname;
    static constexpr int Size = 48;
    QByteArray encode() const;
    static NicknameRecord decode(const QByteArray &record);
};

// History of a finished transfer or call, code 56, 136 bytes.
struct HistoryRecord {
    qint32 otherId = 0, ownId = 0;
    char kind = '1';
    QString fileName;
    qint32 fileSize = 0;
    QDateTime started;
    qint32 durationMs = 0;
    static constexpr int Size = 136;
    QByteArray encode() const;
    static HistoryRecord decode(const QByteArray &record);
};

// A colleague of the roster, 416 bytes (Employees.bin, codes 5, 43, 52).
// The tree needs the id, department, nickname and presence of every
// colleague at once: those are fields. The user name, personal note,
// mobile, e-mail and fax stay in the record's bytes and are decoded when
// read (a download of thousands of colleagues reads them for few); their
// setters write the bytes, cut to the room the record has. The bytes may be
// shared with the buffer the record arrived in; a change makes them its own.
struct EmployeeRecord {
    qint32 userId = 0;
    qint32 departmentId = 0;
    QString nickname;   // string[40]
    QString presence;   // string[20]
    bool hasAudio = false, hasVideo = false;
    qint32 contactNumber = 0;
    static constexpr int Size = 416;

    // The record's bytes (empty before any): encode() writes the fields above over them.
    QByteArrayView raw() const;
    QString userName() const; // string[41]
    QString note() const;     // string[172]
    QString mobile() const;   // string[30]
    QString email() const;    // string[50]
    QString fax() const;      // string[20]
    void setUserName(const QString &text);
    void setNote(const QString &text);
    void setMobile(const QString &text);
    void setEmail(const QString &text);
    void setFax(const QString &text);
    // Whether the user name is name (a plain ASCII one is compared as bytes).
    bool hasUserName(const QString &name) const;

    QByteArray encode() const;
    static EmployeeRecord decode(QByteArrayView record);
    // The record at offset at of bytes, which it shares instead of copying
    // them (a download's buffer, a cache file read whole).
    static EmployeeRecord decode(const QByteArray &bytes, qsizetype at);

private:
    QByteArray &ownBytes();
    void setText(int offset, int capacity, const QString &text);
    void readFields();
    // The record's bytes are m_bytes from m_at on.
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

// A department or group, 84 bytes (Branchs.bin, codes 4, 41).
struct DepartmentRecord {
    qint32 id = 0, parentId = 0;
    QString name;       // string[60]
    qint32 owner = 0;   // 0 for a company department
    QByteArray raw;
    static constexpr int Size = 84;
    QByteArray encode() const;
    static DepartmentRecord decode(QByteArrayView record);
};

// A membership beside the own department, 20 bytes (BrachEmployee.bin, code 46).
struct MembershipRecord {
    qint32 index = 0, count = 0, departmentId = 0, userId = 0;
    QByteArray raw;
    static constexpr int Size = 20;
    QByteArray encode() const;
    static MembershipRecord decode(QByteArrayView record);
};

Q_DECLARE_TYPEINFO(EmployeeRecord, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(DepartmentRecord, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(MembershipRecord, Q_RELOCATABLE_TYPE);

// Contact lookup, code 52 on the second connection: operation "1" and the
// user id; the answer carries the colleague at 32 (user id -1: no such user).
QByteArray EncodeContactLookup(qint32 userId);
// The colleague of a lookup answer (code byte included); false when none.
bool DecodeContactLookup(const QByteArray &answer, EmployeeRecord *employee);

// The download messages: Int32 index, Int32 count, then the record.
struct DownloadHeader {
    qint32 index = 0, count = 0;
};
QByteArray EncodeDownload(qint32 index, qint32 count, const QByteArray &record);
DownloadHeader DecodeDownloadHeader(QByteArrayView message);

// Code byte + record in one buffer.
QByteArray Frame(quint8 code, const QByteArray &record);
