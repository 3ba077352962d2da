#pragma once
// The records of file and picture transfers between two messenger users:
// invitation (code 9), answer (10), chunk (11), acknowledgement (12),
// cancel (13), interrupt (14), complete (15) and resume state (16), and the
// hello reply of the direct file link. Sizes exclude the code byte.
#include "messenger/engine/chatrecords.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtEndian>

#include <algorithm>

namespace TransferCode {
enum : quint8 { Hello = 1, Invite = 9, Answer = 10, Chunk = 11, Ack = 12, Cancel = 13, Interrupt = 14, Complete = 15, Resume = 16 };
}

// Bytes of file data in one chunk.
constexpr int TransferChunkSize = 1280;
// Number of chunks of a file of size bytes (0 for an empty file).
qint64 TransferChunkCount(qint64 size);
// The largest file a transfer carries (256 GiB). Both sides hold one state
// byte a chunk in memory and index the chunks with an int, so an offer of
// more is refused when it is made and ignored when it arrives.
constexpr qint64 MaxTransferSize = qint64(256) << 30;

namespace Wire {
qint64 Int64(const QByteArray &record, int offset);
void SetInt64(QByteArray &record, int offset, qint64 value);
} // namespace Wire

// MD5 of the file name (no folder) followed by the size in decimal, as 32
// upper-case hex digits; it names the receiver's cache file.
QString TransferFileKey(const QString &fileName, qint64 size);
// The name a file is offered under: what the invitation's 100 GBK bytes
// hold, so that the receiver reads back the very name the key was made of.
// A character GBK cannot write becomes "_"; a longer name keeps its
// extension and loses the end of its stem (never half a character).
QString TransferWireName(const QString &fileName);
// Sender id, receiver id, file key and the sender's tick, joined by "_".
QString MakeTransferId(qint32 sender, qint32 receiver, const QString &fileKey, quint32 tick);
// The receiver id written in a transfer id (the text between the first and second "_"); -1 when none.
qint32 TransferIdReceiver(const QString &transferId);

struct FileInviteRecord {
    static constexpr int Size = 928;
    qint32 receiver = 0, sender = 0;
    QString fileKey, transferId, fileName;
    qint64 fileSize = 0;
    bool picture = false;
    ParticipantBlock block;
    PeerEndpoint lan, pub;
    QByteArray encode() const;
    static FileInviteRecord decode(const QByteArray &record);
};

struct FileAnswerRecord {
    static constexpr int Size = 128;
    qint32 addressee = 0; // the sending user
    bool accepted = false;
    QString transferId;
    PeerEndpoint lan, pub;
    QByteArray encode() const;
    static FileAnswerRecord decode(const QByteArray &record);
};

struct FileChunkRecord {
    static constexpr int Size = 1408;
    qint32 receiver = 0;
    QString transferId;
    qint64 position = 0;
    qint32 count = 0;   // as the record says (checked by the receiver)
    QByteArray data;    // count bytes when 0 <= count <= 1280, else empty
    QByteArray digest;  // 16 bytes
    qint64 stamp = 0;   // the sender's counter when the chunk was built
    QByteArray encode() const;
    static FileChunkRecord decode(const QByteArray &record);
    // The digest matches the data (and the count is in range).
    bool intact() const;
    // The data a whole record carries; none when its count is no chunk's.
    static QByteArrayView dataOf(const char *record)
    {
        const qint32 count = qFromLittleEndian<qint32>(record + 96);
        return count >= 0 && count <= TransferChunkSize ? QByteArrayView(record + 100, count) : QByteArrayView();
    }
    // A whole chunk of a file of size bytes, at its own place.
    static bool wholeAt(qint64 position, qint64 count, qint64 size)
    {
        return position >= 0 && position < size && position % TransferChunkSize == 0 &&
               count == std::min<qint64>(TransferChunkSize, size - position);
    }
};

// Builds chunk records fast for one transfer (the sending thread builds
// one per chunk): code byte included.
class ChunkFrameBuilder {
public:
    ChunkFrameBuilder(qint32 receiver, const QString &transferId);
    QByteArray frame(qint64 position, const char *data, int count, qint64 stamp) const;
    // The same with the data's digest worked out already (16 bytes).
    QByteArray frame(qint64 position, const char *data, int count, qint64 stamp, const char *digest) const;
    // The same frame written at into (1 + FileChunkRecord::Size bytes).
    void write(char *into, qint64 position, const char *data, int count, qint64 stamp, const char *digest) const;

private:
    QByteArray m_head; // code byte and the first 88 bytes of the record
};

struct FileAckRecord {
    static constexpr int Size = 104;
    qint32 addressee = 0; // the sending user
    QString transferId;
    qint64 end = 0;
    qint64 stamp = 0;
    QByteArray encode() const;
    static FileAckRecord decode(const QByteArray &record);
};

struct FileCancelRecord {
    static constexpr int Size = 88;
    qint32 receiver = 0;
    QString transferId;
    QByteArray encode() const;
    static FileCancelRecord decode(const QByteArray &record);
};

// Interrupt (code 14) and complete (code 15): two ids then the transfer id.
// Interrupt: the other side's id and the interrupter's; complete: the
// sender's id and the receiver's. An interrupt says why in the first byte
// after the transfer id (a filler byte, 0 in a plain interrupt, which a
// program that knows no reasons sends and reads past).
struct FileEndRecord {
    static constexpr int Size = 92;
    enum Reason : quint8 { Stopped = 0, DiskFull = 1 };
    qint32 addressee = 0, other = 0;
    QString transferId;
    quint8 reason = Stopped;
    QByteArray encode() const;
    static FileEndRecord decode(const QByteArray &record);
};

// Resume state, code 16. From the receiver: first index >= 0 and up to 400
// chunk states ('1' arrived, '0' missing); first index -1 carries in its
// 16 state bytes the MD5 of the data the receiver already holds (the held
// chunks in index order), so a different file of the same name and size
// is never continued. From the sender (first index -2): count 0 when the
// held data is its file's, 1 when it is not and must be received anew.
struct FileResumeRecord {
    static constexpr int Size = 500;
    static constexpr int MaxStates = 400;
    static constexpr qint32 DigestIndex = -1, VerdictIndex = -2;
    qint32 addressee = 0, from = 0;
    QString transferId;
    qint32 first = 0, count = 0;
    QByteArray states; // the bytes the count names (bounded by 400)
    QByteArray encode() const;
    static FileResumeRecord decode(const QByteArray &record);
};

// The direct link's answer to a hello: byte 1 and string[80] with the
// replying user's id in decimal (82 bytes, no code byte in front).
QByteArray PeerHelloReply(qint32 userId);
// The id of a hello reply; -1 when it is not one.
qint32 PeerHelloId(const QByteArray &reply);
