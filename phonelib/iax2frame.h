#pragma once
// IAX2 frames on the wire: full frames (12-byte header, information elements
// or media), mini voice frames (4-byte header), and the small pieces of
// arithmetic both ends of a dialog need (sequence window, timestamps, the MD5
// answer to a challenge). Multi-byte fields are big-endian.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace iax2 {

constexpr quint16 DefaultPort = 4569;

enum FrameType : quint8 {
    TypeDtmf = 0x01,
    TypeVoice = 0x02,
    TypeVideo = 0x03,
    TypeControl = 0x04,
    TypeNull = 0x05,
    TypeIax = 0x06,
    TypeText = 0x07,
    TypeDtmfBegin = 0x0C,
};

enum IaxSubclass : quint32 {
    New = 0x01,
    Ping = 0x02,
    Pong = 0x03,
    Ack = 0x04,
    Hangup = 0x05,
    Reject = 0x06,
    Accept = 0x07,
    AuthReq = 0x08,
    AuthRep = 0x09,
    Inval = 0x0A,
    LagRq = 0x0B,
    LagRp = 0x0C,
    RegReq = 0x0D,
    RegAuth = 0x0E,
    RegAck = 0x0F,
    RegRej = 0x10,
    RegRel = 0x11,
    Vnak = 0x12,
    TxCnt = 0x17,
    TxAcc = 0x18,
    Poke = 0x1E,
    Unsupport = 0x21,
    CallToken = 0x28,
};

enum ControlSubclass : quint32 {
    ControlHangup = 0x01,
    Ringing = 0x03,
    Answer = 0x04,
    Busy = 0x05,
    Congestion = 0x08,
    Progress = 0x0E,
    Proceeding = 0x0F,
};

enum InfoElementId : quint8 {
    IeCalledNumber = 0x01,
    IeCallingNumber = 0x02,
    IeCallingName = 0x04,
    IeUsername = 0x06,
    IeCapability = 0x08,
    IeFormat = 0x09,
    IeVersion = 0x0B,
    IeAuthMethods = 0x0E,
    IeChallenge = 0x0F,
    IeMd5Result = 0x10,
    IeApparentAddr = 0x12,
    IeRefresh = 0x13,
    IeCause = 0x16,
    IeIaxUnknown = 0x17,
    IeDateTime = 0x1F,
    IeCallingPres = 0x26,
    IeCallingTon = 0x27,
    IeCallingTns = 0x28,
    IeCauseCode = 0x2A,
    IeCallToken = 0x36,
};

constexpr quint32 FormatGsm = 0x02;
constexpr quint16 AuthMd5 = 0x0002;
constexpr int GsmFrameBytes = 33;
constexpr int GsmFrameSamples = 160;

struct InfoElement {
    quint8 id = 0;
    QByteArray data;
};

struct Frame {
    bool full = true;
    quint16 source = 0;      // 15 bits
    quint16 destination = 0; // 15 bits, full frames only
    bool retransmission = false;
    quint32 timestamp = 0;   // a mini frame carries the low 16 bits
    quint8 oseq = 0;
    quint8 iseq = 0;
    quint8 type = 0;
    quint32 subclass = 0;
    QList<InfoElement> ies;  // type IAX
    QByteArray payload;      // every other type (voice bytes for mini frames)

    static Frame iax(quint32 subclass) { Frame f; f.type = TypeIax; f.subclass = subclass; return f; }
    static Frame control(quint32 subclass) { Frame f; f.type = TypeControl; f.subclass = subclass; return f; }

    bool isIax(quint32 sub) const { return full && type == TypeIax && subclass == sub; }
    bool has(quint8 id) const;
    QByteArray ie(quint8 id) const;
    QString text(quint8 id) const;
    // The element's bytes as a big-endian number (up to 4 bytes); 0 when absent.
    quint32 number(quint8 id) const;

    Frame &add(quint8 id, const QByteArray &data);
    Frame &addText(quint8 id, const QString &text) { return add(id, text.toUtf8()); }
    Frame &add8(quint8 id, quint8 value);
    Frame &add16(quint8 id, quint16 value);
    Frame &add32(quint8 id, quint32 value);
};

// The datagram for a frame. An IE longer than 255 bytes is cut to 255.
QByteArray Encode(const Frame &frame);
// A datagram as a frame; nothing for meta frames and malformed datagrams
// (too short, an IE running past the end, a C-bit shift of 32 or more).
std::optional<Frame> Decode(const QByteArray &datagram);

// True for the frames that take an outgoing sequence number (every full
// frame except ACK, INVAL, VNAK, TXCNT and TXACC).
bool IsCounted(const Frame &frame);

enum class SequenceVerdict { Process, Duplicate, Gap, NoCheck };
// What to do with a received full frame when the next expected number is expected.
SequenceVerdict CheckSequence(quint8 expected, const Frame &frame);
// True when the peer's iseq acknowledges our frame numbered oseq.
bool Acknowledges(quint8 iseq, quint8 oseq);

// The 32-bit timestamp of a mini frame from its low 16 bits and the last one seen.
quint32 RebuildTimestamp(quint32 last, quint16 ts16);
// True when a voice packet at ts must go out as a full frame after one at previous.
bool NeedsFullVoiceFrame(quint32 previous, quint32 ts);

// lowercase hex of MD5(challenge followed by password).
QByteArray Md5Result(const QByteArray &challenge, const QByteArray &password);
// The DATETIME element's value of a UTC moment (seconds in 2-second units).
quint32 DateTimeValue(const QDateTime &utc);
// APPARENT ADDR for an IPv4 address and port (host order).
QByteArray ApparentAddress(quint32 ipv4, quint16 port);

// Names for logs and tests, e.g. "IAX NEW", "CONTROL ANSWER", "VOICE", "DTMF 5".
QString Describe(const Frame &frame);

} // namespace iax2
