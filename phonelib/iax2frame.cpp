/*
 * Converts Frame values to IAX2 datagrams and back, and holds the arithmetic dialogs build on.
 * Encode writes either a 4-byte mini header with the low 16 timestamp bits or a 12-byte full
 * header, followed by information elements for type IAX or raw payload otherwise. Decode reverses
 * this and rejects short or malformed input. IsCounted, CheckSequence and Acknowledges work on
 * 8-bit sequence numbers modulo 256. RebuildTimestamp and NeedsFullVoiceFrame relate 16-bit
 * mini-frame timestamps to the 32-bit clock, and the remaining functions build element values and
 * log names.
 */
#include "iax2frame.h"

#include <QCryptographicHash>

namespace iax2 {

namespace {

void Put16(QByteArray &out, quint16 v)
{
    // High byte first, so every multi-byte field is big-endian.
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

void Put32(QByteArray &out, quint32 v)
{
    Put16(out, quint16(v >> 16));
    Put16(out, quint16(v & 0xFFFF));
}

quint16 Get16(const QByteArray &in, int at)
{
    // The quint8 casts keep a char above 0x7F from sign-extending; callers check that at + 1 is in
    // range.
    return quint16((quint8(in[at]) << 8) | quint8(in[at + 1]));
}

quint32 Get32(const QByteArray &in, int at)
{
    return (quint32(Get16(in, at)) << 16) | Get16(in, at + 2);
}

// The subclass byte: values from 0x80 up that are a power of two go as
// 0x80 | shift; smaller values plainly.
quint8 SubclassByte(quint32 value)
{
    if (value < 0x80)
        return quint8(value);
    // For example 0x200 is 1 << 9 and goes out as 0x89; any other value from 0x80 up that is not a
    // power of two is written as 0.
    for (int shift = 7; shift < 32; ++shift)
        if (value == (quint32(1) << shift))
            return quint8(0x80 | shift);
    return 0;
}

} // namespace

bool Frame::has(quint8 id) const
{
    // Lookups stop at the first element with the id, so later duplicates are never returned.
    for (const InfoElement &e : ies)
        if (e.id == id)
            return true;
    return false;
}

QByteArray Frame::ie(quint8 id) const
{
    for (const InfoElement &e : ies)
        if (e.id == id)
            return e.data;
    return {};
}

QString Frame::text(quint8 id) const
{
    return QString::fromUtf8(ie(id));
}

quint32 Frame::number(quint8 id) const
{
    const QByteArray data = ie(id);
    quint32 value = 0;
    // Reads at most the first 4 bytes: data 01 02 gives 0x0102 = 258. An absent element and a zero
    // value both give 0.
    for (int i = 0; i < data.size() && i < 4; ++i)
        value = (value << 8) | quint8(data[i]);
    return value;
}

Frame &Frame::add(quint8 id, const QByteArray &data)
{
    // The length travels in one byte, hence the 255-byte cut.
    ies.append({id, data.left(255)});
    return *this;
}

Frame &Frame::add8(quint8 id, quint8 value)
{
    return add(id, QByteArray(1, char(value)));
}

Frame &Frame::add16(quint8 id, quint16 value)
{
    QByteArray data;
    Put16(data, value);
    return add(id, data);
}

Frame &Frame::add32(quint8 id, quint32 value)
{
    QByteArray data;
    Put32(data, value);
    return add(id, data);
}

QByteArray Encode(const Frame &frame)
{
    QByteArray out;
    if (!frame.full) {
        // Decode takes a first word of 0 as a meta frame, so a mini frame needs a nonzero source.
        Put16(out, frame.source & 0x7FFF);
        Put16(out, quint16(frame.timestamp & 0xFFFF));
        out.append(frame.payload);
        return out;
    }
    // The top bit of the first word marks a full frame; the top bit of the second word carries the
    // retransmission flag.
    Put16(out, quint16(0x8000 | (frame.source & 0x7FFF)));
    Put16(out, quint16((frame.retransmission ? 0x8000 : 0) | (frame.destination & 0x7FFF)));
    Put32(out, frame.timestamp);
    out.append(char(frame.oseq));
    out.append(char(frame.iseq));
    out.append(char(frame.type));
    out.append(char(SubclassByte(frame.subclass)));
    // Type IAX sends only its elements and ignores payload; other types send only payload.
    if (frame.type == TypeIax) {
        for (const InfoElement &e : frame.ies) {
            const QByteArray data = e.data.left(255);
            out.append(char(e.id));
            out.append(char(data.size()));
            out.append(data);
        }
    } else {
        out.append(frame.payload);
    }
    return out;
}

std::optional<Frame> Decode(const QByteArray &datagram)
{
    // Four bytes is the smallest header, the mini one.
    if (datagram.size() < 4)
        return std::nullopt;
    const quint16 first = Get16(datagram, 0);
    Frame frame;
    if (!(first & 0x8000)) {
        if (first == 0)
            return std::nullopt; // meta frame
        frame.full = false;
        frame.source = first;
        frame.timestamp = Get16(datagram, 2);
        // Every mini frame is taken as voice, with the 16-bit timestamp left for the caller to
        // widen.
        frame.type = TypeVoice;
        frame.payload = datagram.mid(4);
        return frame;
    }
    if (datagram.size() < 12)
        return std::nullopt;
    frame.source = first & 0x7FFF;
    const quint16 second = Get16(datagram, 2);
    frame.retransmission = second & 0x8000;
    frame.destination = second & 0x7FFF;
    frame.timestamp = Get32(datagram, 4);
    frame.oseq = quint8(datagram[8]);
    frame.iseq = quint8(datagram[9]);
    frame.type = quint8(datagram[10]);
    const quint8 sub = quint8(datagram[11]);
    // With the top bit set the low 7 bits are a shift: 0x89 gives 1 << 9 = 512. Shifts of 32 or
    // more would not fit a quint32 and are refused.
    if (sub & 0x80) {
        if ((sub & 0x7F) >= 32)
            return std::nullopt;
        frame.subclass = quint32(1) << (sub & 0x7F);
    } else {
        frame.subclass = sub;
    }
    if (frame.type == TypeIax) {
        int at = 12;
        // Each element is an id byte, a length byte and that many bytes. A lone trailing byte, or
        // a length running past the end, rejects the whole datagram.
        while (at < datagram.size()) {
            if (at + 2 > datagram.size())
                return std::nullopt;
            const quint8 id = quint8(datagram[at]);
            const int length = quint8(datagram[at + 1]);
            if (at + 2 + length > datagram.size())
                return std::nullopt;
            frame.ies.append({id, datagram.mid(at + 2, length)});
            at += 2 + length;
        }
    } else {
        frame.payload = datagram.mid(12);
    }
    return frame;
}

bool IsCounted(const Frame &frame)
{
    if (!frame.full)
        return false;
    if (frame.type != TypeIax)
        return true;
    switch (frame.subclass) {
    case Ack:
    case Inval:
    case Vnak:
    case TxCnt:
    case TxAcc:
        return false;
    default:
        return true;
    }
}

SequenceVerdict CheckSequence(quint8 expected, const Frame &frame)
{
    if (!IsCounted(frame))
        return SequenceVerdict::NoCheck;
    // The distance is taken modulo 256: 1 to 127 ahead is a gap, 128 to 255 is behind. With
    // expected 250, oseq 2 gives d = 8 (Gap), and oseq 245 gives d = 251 (Duplicate).
    const quint8 d = quint8(frame.oseq - expected);
    if (d == 0)
        return SequenceVerdict::Process;
    if (d >= 128)
        return SequenceVerdict::Duplicate;
    return SequenceVerdict::Gap;
}

bool Acknowledges(quint8 iseq, quint8 oseq)
{
    // iseq acknowledges every frame it has passed by 1 to 128: iseq 3 covers oseq 2 (d = 1) and
    // 255 (d = 4), but not 3 (d = 0).
    const quint8 d = quint8(iseq - oseq);
    return d > 0 && d <= 128;
}

quint32 RebuildTimestamp(quint32 last, quint16 ts16)
{
    // The high half comes from last and moves by 0x10000 when the result lies more than 0x8000
    // away from last. With last 0x1FFF0 and ts16 0x0005, t = 0x10005 is too far behind and becomes
    // 0x20005. With last 0x20010 and ts16 0xFFF0, t = 0x2FFF0 is too far ahead and becomes
    // 0x1FFF0.
    quint32 t = (last & 0xFFFF0000u) | ts16;
    if (quint64(t) + 0x8000 < last)
        t += 0x10000;
    else if (t > quint64(last) + 0x8000 && t >= 0x10000)
        t -= 0x10000;
    return t;
}

bool NeedsFullVoiceFrame(quint32 previous, quint32 ts)
{
    // Compares all bits above the low 15: previous 0x7FF0 and ts 0x8010 differ, so that packet
    // goes out full.
    return (previous & ~0x7FFFu) != (ts & ~0x7FFFu);
}

QByteArray Md5Result(const QByteArray &challenge, const QByteArray &password)
{
    // toHex gives lowercase hex of the 16-byte digest.
    return QCryptographicHash::hash(challenge + password, QCryptographicHash::Md5).toHex();
}

quint32 DateTimeValue(const QDateTime &utc)
{
    const QDateTime t = utc.toUTC();
    const QDate d = t.date();
    const QTime h = t.time();
    // Packs year minus 2000 into 7 bits at 25, month at 21, day at 16, hour at 11, minute at 5,
    // and seconds halved into the low 5 bits; years before 2000 count as 0.
    return (quint32(qMax(0, d.year() - 2000) & 0x7F) << 25) | (quint32(d.month()) << 21) | (quint32(d.day()) << 16)
           | (quint32(h.hour()) << 11) | (quint32(h.minute()) << 5) | quint32(h.second() / 2);
}

QByteArray ApparentAddress(quint32 ipv4, quint16 port)
{
    QByteArray out;
    // 16 bytes: bytes 2 and 0 for the family, the port and address big-endian, then 8 zero bytes.
    out.append(char(2));
    out.append(char(0));
    Put16(out, port);
    Put32(out, ipv4);
    out.append(QByteArray(8, '\0'));
    return out;
}

QString Describe(const Frame &frame)
{
    if (!frame.full)
        return QStringLiteral("MINI VOICE");
    // Indexed directly by subclass 0 to 0x12; subclasses with no entry fall through to the checks
    // below.
    static const char *const iaxNames[] = {
        "?",      "NEW",    "PING",   "PONG",   "ACK",    "HANGUP", "REJECT", "ACCEPT", "AUTHREQ", "AUTHREP",
        "INVAL",  "LAGRQ",  "LAGRP",  "REGREQ", "REGAUTH", "REGACK", "REGREJ", "REGREL", "VNAK",
    };
    switch (frame.type) {
    case TypeIax:
        if (frame.subclass < sizeof iaxNames / sizeof *iaxNames)
            return QStringLiteral("IAX ") + QLatin1String(iaxNames[frame.subclass]);
        if (frame.subclass == Poke)
            return QStringLiteral("IAX POKE");
        if (frame.subclass == CallToken)
            return QStringLiteral("IAX CALLTOKEN");
        if (frame.subclass == Unsupport)
            return QStringLiteral("IAX UNSUPPORT");
        return QStringLiteral("IAX %1").arg(frame.subclass);
    case TypeControl:
        switch (frame.subclass) {
        case Ringing: return QStringLiteral("CONTROL RINGING");
        case Answer: return QStringLiteral("CONTROL ANSWER");
        case Busy: return QStringLiteral("CONTROL BUSY");
        case Congestion: return QStringLiteral("CONTROL CONGESTION");
        case ControlHangup: return QStringLiteral("CONTROL HANGUP");
        default: return QStringLiteral("CONTROL %1").arg(frame.subclass);
        }
    case TypeVoice:
        return QStringLiteral("VOICE");
    case TypeDtmf:
        // The subclass is taken as the digit's character code.
        return QStringLiteral("DTMF ") + QChar(char(frame.subclass));
    case TypeDtmfBegin:
        return QStringLiteral("DTMF BEGIN ") + QChar(char(frame.subclass));
    default:
        return QStringLiteral("TYPE %1/%2").arg(frame.type).arg(frame.subclass);
    }
}

} // namespace iax2
