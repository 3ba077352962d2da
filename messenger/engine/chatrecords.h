#pragma once
// The records of conversation traffic: the participant block that names a
// conversation, the chat message (code 7, and its archive copy, code 49),
// the receipt (code 8) and the typing notice (code 30); and the datagram
// records with which two peer links find a direct path (codes 31 to 36).
// Every size excludes the code byte that precedes the record on the wire.
#include "messenger/engine/messengerrecords.h"

#include <QList>
#include <QString>

// The participants of a conversation, 652 bytes.
struct ParticipantBlock {
    static constexpr int Size = 652;
    static constexpr int MaxParticipants = 161;
    qint32 count = 0;     // as it stands in the record (may be out of range)
    QList<qint32> ids;    // the used slots, at most 161
    qint32 groupId = 0;   // 0: a conversation between listed users
    QByteArray encode() const;
    // Writes the block into record at offset (which has room for it).
    void encodeInto(QByteArray &record, int offset) const;
    static ParticipantBlock decode(const QByteArray &record, int offset = 0);
    // Count and ids of a conversation between the given users.
    static ParticipantBlock of(const QList<qint32> &users, qint32 groupId = 0);
    bool valid() const { return count >= 1 && count <= MaxParticipants; }
    bool contains(qint32 id) const { return ids.contains(id); }
    // Same conversation: the same group room, or (group 0) the same users in any order.
    bool sameConversation(const ParticipantBlock &other) const;
};

// Chat message, code 7, and archive copy, code 49: 7888 bytes.
struct ChatRecord {
    static constexpr int Size = 7888;
    static constexpr int MaxPlainBytes = 7158;
    static constexpr int CipherRoom = 7168;
    qint32 recipient = 0, sender = 0;
    double sendTime = 0;        // day count
    quint32 messageId = 0;      // the sender's millisecond tick when the copy was made
    QString fontName;           // string[20]
    qint32 colour = 0, fontSize = 9;
    bool bold = false, italic = false, underline = false, strikeOut = false;
    QByteArray cipher;          // at most 7168 bytes, a whole number of blocks
    ParticipantBlock block;
    QByteArray encode() const;
    // A cipher length outside 0..7168 or not a whole number of 8-byte blocks
    // is cut to what the record can hold.
    static ChatRecord decode(const QByteArray &record);
    // The text as it travels: at most 7158 GBK bytes (never half a
    // character), enciphered with the messenger's key.
    void setText(const QString &text);
    QString text() const;
};

// Receipt, code 8: 16 bytes.
struct ReceiptRecord {
    static constexpr int Size = 16;
    qint32 sender = 0;     // sender of the confirmed message (the addressee of the receipt)
    qint32 recipient = 0;  // the confirming user
    qint32 cipherLength = 0;
    quint32 messageId = 0;
    QByteArray encode() const;
    static ReceiptRecord decode(const QByteArray &record);
};

// Typing notice, code 30: 664 bytes.
struct TypingRecord {
    static constexpr int Size = 664;
    qint32 recipient = 0, sender = 0;
    bool typing = false;
    ParticipantBlock block;
    QByteArray encode() const;
    static TypingRecord decode(const QByteArray &record);
};

// The peer-link codes.
namespace PeerCode {
enum : quint8 { Register = 31, Punch = 32, Probe = 33, ProbeBack = 34, Confirm = 35, Endpoints = 36, KeepAlive = 128 };
}

// An IPv4 endpoint as the records carry it: string[15] and a 32-bit port.
struct PeerEndpoint {
    QString ip;
    qint32 port = 0;
    // A port beyond 65535 names no endpoint (it is never cut to 16 bits).
    bool known() const { return !ip.isEmpty() && port > 0 && port <= 65535; }
    bool operator==(const PeerEndpoint &o) const { return ip == o.ip && port == o.port; }
};

namespace Wire {
// An endpoint in a record: string[15] at offset, the port at portOffset.
void SetEndpoint(QByteArray &record, int offset, int portOffset, const PeerEndpoint &e);
PeerEndpoint EndpointAt(const QByteArray &record, int offset, int portOffset);
} // namespace Wire

// Endpoint registration, code 31: 44 bytes.
struct RegisterRecord {
    static constexpr int Size = 44;
    qint32 userId = 0;
    PeerEndpoint lan, pub;
    QByteArray encode() const;
    static RegisterRecord decode(const QByteArray &record);
};

// Codes 32 to 36: recipient, sender, then endpoints at 8, 28, 48 and 68.
// 32: recipient's public, sender's LAN, sender's public, this copy's target;
// 33: this copy's target; 34: recipient's public; 35: recipient's public,
// where the recipient reached the sender, origin of the answered datagram;
// 36: sender's LAN, sender's public.
struct LinkRecord {
    qint32 recipient = 0, sender = 0;
    PeerEndpoint ep[4];
    // Record size of code (32..36); -1 for another code.
    static int size(quint8 code);
    QByteArray encode(quint8 code) const;
    static LinkRecord decode(quint8 code, const QByteArray &record);
};
