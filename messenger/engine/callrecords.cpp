/*
 * Writes each call record as a zero-filled byte array of fixed size, with every field at a fixed
 * offset, and reads it back from the same offsets after passing it through Sized. The video forms
 * of the invitation and the answer carry a second pair of endpoints after the voice link's pair.
 * CutFrame splits one compressed picture into numbered pieces. FrameAssembler joins them again and
 * takes only pieces that arrive in order and belong to one frame.
 */
#include "messenger/engine/callrecords.h"

#include <algorithm>

using namespace Wire;

namespace {
// Reads the four bytes at at and drops trailing zero bytes, so a code shorter than four characters
// written by putFourcc comes back at its own length.
QByteArray fourccAt(const QByteArray &r, int at)
{
    QByteArray f = r.mid(at, 4);
    while (f.endsWith('\0'))
        f.chop(1);
    return f;
}

// Always writes exactly four bytes at at: f's first four, padded with zero bytes, so a longer code
// is cut to four. r must already hold at + 4 bytes.
void putFourcc(QByteArray &r, int at, const QByteArray &f)
{
    for (int i = 0; i < 4; ++i)
        r[at + i] = i < f.size() ? f.at(i) : '\0';
}
} // namespace

QByteArray CallInviteRecord::encode(bool video) const
{
    // The zero fill leaves unused room as zeros; in an audio invitation that includes the video
    // link's endpoint slots.
    QByteArray r(size(video), '\0');
    SetInt32(r, 0, invitee);
    SetInt32(r, 4, inviter);
    r.replace(8, ParticipantBlock::Size, block.encode());
    SetEndpoint(r, 660, 676, lan[0]);
    SetEndpoint(r, 680, 696, pub[0]);
    if (video) {
        SetEndpoint(r, 700, 716, lan[1]);
        SetEndpoint(r, 720, 736, pub[1]);
    }
    return r;
}

CallInviteRecord CallInviteRecord::decode(const QByteArray &record, bool video)
{
    const QByteArray r = Sized(record, size(video));
    CallInviteRecord c;
    c.invitee = Int32(r, 0);
    c.inviter = Int32(r, 4);
    c.block = ParticipantBlock::decode(r, 8);
    c.lan[0] = EndpointAt(r, 660, 676);
    c.pub[0] = EndpointAt(r, 680, 696);
    if (video) {
        c.lan[1] = EndpointAt(r, 700, 716);
        c.pub[1] = EndpointAt(r, 720, 736);
    }
    return c;
}

QByteArray CallAnswerRecord::encode(bool video) const
{
    QByteArray r(size(video), '\0');
    SetInt32(r, 0, inviter);
    SetInt32(r, 4, invitee);
    SetByte(r, 8, accepted ? 1 : 0);
    // A refusal carries only the two ids and the flag; its endpoint slots stay zero.
    if (accepted) {
        SetEndpoint(r, 9, 28, lan[0]);
        SetEndpoint(r, 32, 48, pub[0]);
        if (video) {
            SetEndpoint(r, 52, 68, lan[1]);
            SetEndpoint(r, 72, 88, pub[1]);
        }
    }
    return r;
}

CallAnswerRecord CallAnswerRecord::decode(const QByteArray &record, bool video)
{
    const QByteArray r = Sized(record, size(video));
    CallAnswerRecord a;
    a.inviter = Int32(r, 0);
    a.invitee = Int32(r, 4);
    a.accepted = ByteAt(r, 8) != 0;
    // Endpoints are read even from a refusal; from one encoded here they come back zero.
    a.lan[0] = EndpointAt(r, 9, 28);
    a.pub[0] = EndpointAt(r, 32, 48);
    if (video) {
        a.lan[1] = EndpointAt(r, 52, 68);
        a.pub[1] = EndpointAt(r, 72, 88);
    }
    return a;
}

QByteArray CallNoticeRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, other);
    SetInt32(r, 4, own);
    return r;
}

CallNoticeRecord CallNoticeRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    return CallNoticeRecord{Int32(r, 0), Int32(r, 4)};
}

QByteArray AudioPacketRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, other);
    SetInt32(r, 4, sender);
    // Data longer than MaxData is cut, and the count stored at 268 is the number of bytes actually
    // copied.
    const int n = int(std::min<qsizetype>(data.size(), MaxData));
    r.replace(8, n, data.left(n));
    SetInt32(r, 268, n);
    return r;
}

AudioPacketRecord AudioPacketRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    AudioPacketRecord p;
    p.other = Int32(r, 0);
    p.sender = Int32(r, 4);
    const qint32 count = Int32(r, 268);
    // A count outside 1..MaxData gives empty data. A count inside it is rounded down to whole
    // 65-byte blocks: a count of 200 keeps 195 bytes (three blocks) and drops the last 5.
    if (count > 0 && count <= MaxData)
        p.data = r.mid(8, count / 65 * 65);
    return p;
}

QByteArray VideoPieceRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, receiver);
    SetInt32(r, 4, sender);
    SetInt32(r, 8, pieces);
    SetInt32(r, 12, piece);
    const int n = int(std::min<qsizetype>(data.size(), PieceBytes));
    SetInt32(r, 16, n);
    r.replace(20, n, data.left(n));
    SetByte(r, 480, key ? 1 : 0);
    SetInt32(r, 484, frameNumber);
    SetInt32(r, 488, frameSize);
    return r;
}

VideoPieceRecord VideoPieceRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    VideoPieceRecord p;
    p.receiver = Int32(r, 0);
    p.sender = Int32(r, 4);
    p.pieces = Int32(r, 8);
    p.piece = Int32(r, 12);
    p.length = Int32(r, 16);
    // The length is clamped only for reading the data and is kept as sent. FrameAssembler then
    // rejects a piece whose stated length disagrees with its data.
    p.data = r.mid(20, std::clamp(p.length, 0, int(PieceBytes)));
    p.key = ByteAt(r, 480) != 0;
    p.frameNumber = Int32(r, 484);
    p.frameSize = Int32(r, 488);
    return p;
}

QList<VideoPieceRecord> CutFrame(const QByteArray &frame, bool key, qint32 frameNumber, qint32 receiver,
                                 qint32 sender)
{
    QList<VideoPieceRecord> pieces;
    const qsizetype size = frame.size();
    // An empty frame, or one of MaxFrameBytes or more, gives no pieces, so nothing of it is sent.
    if (size == 0 || size >= VideoPieceRecord::MaxFrameBytes)
        return pieces;
    // The piece count rounds up: a frame of two and a half pieces' worth gives three pieces,
    // numbered 1 to 3, and the last holds the remainder.
    const int n = int((size + VideoPieceRecord::PieceBytes - 1) / VideoPieceRecord::PieceBytes);
    for (int j = 1; j <= n; ++j) {
        VideoPieceRecord p;
        p.receiver = receiver;
        p.sender = sender;
        p.pieces = n;
        p.piece = j;
        p.data = frame.mid(qsizetype(j - 1) * VideoPieceRecord::PieceBytes, VideoPieceRecord::PieceBytes);
        p.length = int(p.data.size());
        p.key = key;
        p.frameNumber = frameNumber;
        p.frameSize = int(size);
        pieces.append(p);
    }
    return pieces;
}

void FrameAssembler::clear()
{
    m_buffer.clear();
    // With m_active false, every piece is refused until a first piece opens a frame.
    m_number = -1;
    m_size = 0;
    m_filled = 0;
    m_active = false;
}

bool FrameAssembler::add(const VideoPieceRecord &p)
{
    // A first piece always opens a new frame and drops any partial one.
    if (p.piece == 1) {
        clear();
        m_number = p.frameNumber;
        m_size = p.frameSize;
        m_frameKey = p.key;
        m_active = p.frameSize > 0 && p.frameSize < VideoPieceRecord::MaxFrameBytes;
    }
    // In order, of this frame, within the announced size and the piece room.
    if (!m_active || p.frameNumber != m_number || p.piece < 1 || p.length != p.data.size() ||
        p.length > VideoPieceRecord::PieceBytes || m_filled != qint64(p.piece - 1) * VideoPieceRecord::PieceBytes ||
        m_filled + p.length > m_size) {
        m_active = false;
        return false;
    }
    m_buffer.append(p.data);
    m_filled += p.length;
    if (p.piece != p.pieces)
        return false;
    m_active = false;
    // The last piece arrived but the total differs from the announced size, so the frame is
    // dropped.
    if (m_filled != m_size)
        return false;
    // The finished frame and its key flag are kept in m_frame and m_key, and the buffer is emptied
    // for the next frame.
    m_frame = m_buffer;
    m_key = m_frameKey;
    m_buffer.clear();
    return true;
}

QByteArray VideoFormatRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, receiver);
    // Decode reads back only the receiver, the width, the height and the code. The constants at 4,
    // 16 and 18 and the size at 24 are written for the peer only.
    SetInt32(r, 4, 40);
    SetInt32(r, 8, width);
    SetInt32(r, 12, height);
    r[16] = 1; // planes
    r[18] = 24; // bits a pixel
    putFourcc(r, 20, fourcc);
    // The size assumes 3 bytes a pixel, matching the 24 bits above; 160 x 120 gives 57600.
    SetInt32(r, 24, width * height * 3);
    return r;
}

VideoFormatRecord VideoFormatRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    VideoFormatRecord f;
    f.receiver = Int32(r, 0);
    f.width = Int32(r, 8);
    f.height = Int32(r, 12);
    f.fourcc = fourccAt(r, 20);
    return f;
}

QByteArray VideoCodecRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, receiver);
    // The constants at 4 and 8 are not read back by decode.
    SetInt32(r, 4, 64);
    SetInt32(r, 8, 1);
    putFourcc(r, 16, type);
    putFourcc(r, 20, fourcc);
    SetInt32(r, 44, keyInterval);
    SetInt32(r, 48, dataRate);
    SetInt32(r, 52, quality);
    return r;
}

VideoCodecRecord VideoCodecRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    VideoCodecRecord c;
    c.receiver = Int32(r, 0);
    c.type = fourccAt(r, 16);
    c.fourcc = fourccAt(r, 20);
    c.keyInterval = Int32(r, 44);
    c.dataRate = Int32(r, 48);
    c.quality = Int32(r, 52);
    return c;
}

QByteArray LinkCheckRecord::encode() const
{
    QByteArray r(Size, '\0');
    SetInt32(r, 0, other);
    SetInt32(r, 4, own);
    // Each flag takes one byte, written as 1 or 0; decode counts any nonzero byte as true.
    SetByte(r, 8, audioSilent ? 1 : 0);
    SetByte(r, 9, videoVoiceSilent ? 1 : 0);
    SetByte(r, 10, picturesSilent ? 1 : 0);
    return r;
}

LinkCheckRecord LinkCheckRecord::decode(const QByteArray &record)
{
    const QByteArray r = Sized(record, Size);
    LinkCheckRecord c;
    c.other = Int32(r, 0);
    c.own = Int32(r, 4);
    c.audioSilent = ByteAt(r, 8) != 0;
    c.videoVoiceSilent = ByteAt(r, 9) != 0;
    c.picturesSilent = ByteAt(r, 10) != 0;
    return c;
}
