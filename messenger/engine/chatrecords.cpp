/*
 * Encodes and decodes the conversation records at fixed byte offsets, each into a zero-filled
 * buffer of the record's size, and reads each from a copy that Sized brings to that size. The
 * participant block is shared by chat and typing records, which write it in place with encodeInto.
 * A chat record's text travels enciphered with the chat key: setText cuts it to whole GBK
 * characters and enciphers it, and text deciphers it with the same key. Link records take their
 * size, and so how many endpoints they carry, from the peer code.
 */
#include "messenger/engine/chatrecords.h"

#include "gbk.h"
#include "messenger/engine/messengercipher.h"

#include <QElapsedTimer>

#include <cstring>

using namespace Wire;

void Wire::SetEndpoint(QByteArray &r, int offset, int portOffset, const PeerEndpoint &e)
{
    SetShortString(r, offset, 15, e.ip);
    SetInt32(r, portOffset, e.port);
}

PeerEndpoint Wire::EndpointAt(const QByteArray &r, int offset, int portOffset)
{
    return PeerEndpoint{ShortString(r, offset, 15), Int32(r, portOffset)};
}

QByteArray ParticipantBlock::encode() const
{
    QByteArray r(Size, '\0');
    encodeInto(r, 0);
    return r;
}

void ParticipantBlock::encodeInto(QByteArray &r, int offset) const
{
    SetInt32(r, offset, count);
    // All 161 slots are written, and those past ids are zeroed, so the group id lands at 4 + 4 *
    // 161 = 648 whatever the number of ids.
    for (int i = 0; i < MaxParticipants; ++i)
        SetInt32(r, offset + 4 + 4 * i, i < ids.size() ? ids.at(i) : 0);
    SetInt32(r, offset + 648, groupId);
}

ParticipantBlock ParticipantBlock::decode(const QByteArray &record, int offset)
{
    // A whole block is read where it stands; a short one padded with zeros first.
    const bool whole = offset >= 0 && record.size() - offset >= Size;
    const QByteArray r = whole ? record : Sized(record, Size, offset);
    const int at = whole ? offset : 0;
    ParticipantBlock b;
    b.count = Int32(r, at);
    // The count comes from the record and may be anything: 500 reads 161 ids and -3 reads none,
    // while b.count keeps the raw value so that valid() can reject it.
    const int used = std::clamp(b.count, 0, MaxParticipants);
    b.ids.reserve(used);
    for (int i = 0; i < used; ++i)
        b.ids.append(Int32(r, at + 4 + 4 * i));
    b.groupId = Int32(r, at + 648);
    return b;
}

ParticipantBlock ParticipantBlock::of(const QList<qint32> &users, qint32 groupId)
{
    ParticipantBlock b;
    b.ids = users.mid(0, MaxParticipants);
    b.count = qint32(b.ids.size());
    b.groupId = groupId;
    return b;
}

bool ParticipantBlock::sameConversation(const ParticipantBlock &other) const
{
    // A group room is matched by its id alone; otherwise the counts must agree and each of this
    // block's ids must appear in the other's, in any order.
    if (groupId != 0)
        return groupId == other.groupId;
    if (count != other.count)
        return false;
    for (qint32 id : ids) {
        if (!other.ids.contains(id))
            return false;
    }
    return true;
}

namespace {

// The font name's field, made once while the name stays the same (it does
// message after message).
void SetChatFontName(QByteArray &r, const QString &name)
{
    // The 21-byte field runs from 28 to 48, before the colour at 52; the cache is per thread, and
    // the isEmpty test builds it on the first call even when the name equals the empty starting
    // value of last.
    constexpr int Offset = 28, Capacity = 20;
    thread_local QString last;
    thread_local QByteArray field;
    if (field.isEmpty() || name != last) {
        QByteArray made(Capacity + 1, '\0');
        SetShortString(made, 0, Capacity, name);
        field = made;
        last = name;
    }
    std::memcpy(r.data() + Offset, field.constData(), size_t(field.size()));
}

} // namespace

QByteArray ChatRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, recipient);
    SetInt32(r, 4, sender);
    // Cutting to 7168 keeps the copy at 64 below the participant block: 64 + 7168 = 7232.
    const QByteArray c = cipher.left(CipherRoom);
    SetInt32(r, 8, qint32(c.size()));
    SetDouble(r, 16, sendTime);
    SetInt32(r, 24, qint32(messageId));
    SetChatFontName(r, fontName);
    SetInt32(r, 52, colour);
    SetInt32(r, 56, fontSize);
    SetByte(r, 60, bold);
    SetByte(r, 61, italic);
    SetByte(r, 62, underline);
    SetByte(r, 63, strikeOut);
    std::memcpy(r.data() + 64, c.constData(), size_t(c.size()));
    block.encodeInto(r, 7232);
    return r;
}

ChatRecord ChatRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    ChatRecord c;
    c.recipient = Int32(r, 0);
    c.sender = Int32(r, 4);
    // The length comes from the other side: bounded by the room and cut to whole blocks.
    const int length = std::clamp(Int32(r, 8), 0, CipherRoom) / 8 * 8;
    c.cipher = r.mid(64, length);
    c.sendTime = Double(r, 16);
    c.messageId = quint32(Int32(r, 24));
    c.fontName = RepeatedShortString(r, 28, 20);
    c.colour = Int32(r, 52);
    c.fontSize = Int32(r, 56);
    c.bold = ByteAt(r, 60) != 0;
    c.italic = ByteAt(r, 61) != 0;
    c.underline = ByteAt(r, 62) != 0;
    c.strikeOut = ByteAt(r, 63) != 0;
    c.block = ParticipantBlock::decode(r, 7232);
    return c;
}

namespace {

// The chat key, read from the settings at most once a second: every message
// sent, shown and written to history needs it.
QByteArray chatKey()
{
    thread_local QByteArray key;
    thread_local QElapsedTimer read;
    // The timer is invalid on a thread's first call, so the key is read then; a changed key takes
    // effect at the next read after a second has passed.
    if (!read.isValid() || read.elapsed() > 1000) {
        key = MessengerKey();
        read.start();
    }
    return key;
}

} // namespace

void ChatRecord::setText(const QString &text)
{
    QString plain = text;
    plain.remove(QChar(0));
    cipher = DesEncryptString(CutGbk(plain, MaxPlainBytes), chatKey());
}

QString ChatRecord::text() const
{
    return FromGbk(DesDecryptString(cipher, chatKey()));
}

QByteArray ReceiptRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, sender);
    SetInt32(r, 4, recipient);
    SetInt32(r, 8, cipherLength);
    SetInt32(r, 12, qint32(messageId));
    return r;
}

ReceiptRecord ReceiptRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    return ReceiptRecord{Int32(r, 0), Int32(r, 4), Int32(r, 8), quint32(Int32(r, 12))};
}

QByteArray TypingRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, recipient);
    SetInt32(r, 4, sender);
    SetByte(r, 8, typing ? 1 : 0);
    block.encodeInto(r, 12);
    return r;
}

TypingRecord TypingRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    TypingRecord t;
    t.recipient = Int32(r, 0);
    t.sender = Int32(r, 4);
    // Only the byte 1 means typing, whereas the chat record's style bytes count any nonzero value
    // as set.
    t.typing = ByteAt(r, 8) == 1;
    t.block = ParticipantBlock::decode(r, 12);
    return t;
}

QByteArray RegisterRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, userId);
    // Each IP string takes 15 bytes, so the ports sit at 20 and 40 and the record ends at 44.
    SetEndpoint(r, 4, 20, lan);
    SetEndpoint(r, 24, 40, pub);
    return r;
}

RegisterRecord RegisterRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    return RegisterRecord{Int32(r, 0), EndpointAt(r, 4, 20), EndpointAt(r, 24, 40)};
}

int LinkRecord::size(quint8 code)
{
    switch (code) {
    // Each size is 8 + 20 × the number of endpoints: 88 carries four, 28 one, 68 three and 48 two.
    case PeerCode::Punch: return 88;
    case PeerCode::Probe:
    case PeerCode::ProbeBack: return 28;
    case PeerCode::Confirm: return 68;
    case PeerCode::Endpoints: return 48;
    default: return -1;
    }
}

QByteArray LinkRecord::encode(quint8 code) const
{
    const int n = size(code);
    QByteArray r(std::max(n, 0), '\0');
    SetInt32(r, 0, recipient);
    SetInt32(r, 4, sender);
    // Only endpoints that fit are written: for size 48, i = 0 ends at 28, i = 1 ends at 48, and i
    // = 2 would end at 68, so the loop stops there.
    for (int i = 0; i < 4 && 8 + 20 * i + 20 <= n; ++i)
        SetEndpoint(r, 8 + 20 * i, 24 + 20 * i, ep[i]);
    return r;
}

LinkRecord LinkRecord::decode(quint8 code, const QByteArray &record)
{
    const int n = std::max(size(code), 0);
    const QByteArray r = Sized(record, n);
    LinkRecord l;
    l.recipient = Int32(r, 0);
    l.sender = Int32(r, 4);
    // The same bound as in encode, so each code reads back exactly the endpoints it writes, and
    // the rest keep their empty defaults.
    for (int i = 0; i < 4 && 8 + 20 * i + 20 <= n; ++i)
        l.ep[i] = EndpointAt(r, 8 + 20 * i, 24 + 20 * i);
    return l;
}
