#pragma once
// The records of audio and video calls: invitation, answer, cancel and end
// (codes 19 to 26), voice packets (18), picture pieces (27), the picture
// format and codec description a camera side sends before its pictures (28,
// 29) and the link check (37); and the cutting of a compressed picture into
// pieces and their reassembly. Every size excludes the code byte.
#include "messenger/engine/chatrecords.h"

#include <QByteArray>
#include <QList>

namespace CallCode {
enum : quint8 {
    AudioPacket = 18, AudioInvite = 19, AudioAnswer = 20, AudioCancel = 21, AudioEnd = 22, VideoInvite = 23,
    VideoCancel = 24, VideoAnswer = 25, VideoEnd = 26, VideoPiece = 27, VideoFormat = 28, VideoCodec = 29,
    LinkCheck = 37
};
}

// Invitation: code 19 (700 bytes, the voice link's endpoints) or code 23
// (740 bytes, the voice link's and then the picture link's).
struct CallInviteRecord {
    qint32 invitee = 0, inviter = 0;
    ParticipantBlock block;
    PeerEndpoint lan[2], pub[2];
    static int size(bool video) { return video ? 740 : 700; }
    QByteArray encode(bool video) const;
    static CallInviteRecord decode(const QByteArray &record, bool video);
};

// Answer: code 20 (52 bytes) or 25 (92 bytes); the endpoints are empty in a refusal.
struct CallAnswerRecord {
    qint32 inviter = 0, invitee = 0;
    bool accepted = false;
    PeerEndpoint lan[2], pub[2];
    static int size(bool video) { return video ? 92 : 52; }
    QByteArray encode(bool video) const;
    static CallAnswerRecord decode(const QByteArray &record, bool video);
};

// Cancel and end, codes 21, 22, 24 and 26: 8 bytes.
struct CallNoticeRecord {
    qint32 other = 0, own = 0;
    static constexpr int Size = 8;
    QByteArray encode() const;
    static CallNoticeRecord decode(const QByteArray &record);
};

// Voice, code 18: 276 bytes; up to four 65-byte GSM blocks.
struct AudioPacketRecord {
    static constexpr int Size = 276;
    static constexpr int MaxData = 260;
    qint32 other = 0, sender = 0;
    QByteArray data;
    QByteArray encode() const;
    // The byte count from the other side is trusted only within the room:
    // a count below 0 or above 260 gives no data; a count that is not a
    // whole number of blocks is cut to whole blocks.
    static AudioPacketRecord decode(const QByteArray &record);
};

// Picture piece, code 27: 492 bytes.
struct VideoPieceRecord {
    static constexpr int Size = 492;
    static constexpr int PieceBytes = 460;
    static constexpr int MaxFrameBytes = 8180; // frames of this size or more are never sent
    qint32 receiver = 0, sender = 0;
    qint32 pieces = 0, piece = 0;
    QByteArray data;
    bool key = false;
    qint32 frameNumber = 0, frameSize = 0;
    QByteArray encode() const;
    // The length at 16 is kept as it came in length (data holds at most 460 bytes).
    static VideoPieceRecord decode(const QByteArray &record);
    qint32 length = 0;
};

// A compressed frame as its pieces (none for an empty frame or one of 8180 bytes or more).
QList<VideoPieceRecord> CutFrame(const QByteArray &frame, bool key, qint32 frameNumber, qint32 receiver,
                                 qint32 sender);

// Reassembly of the pieces of one frame at a time, in order: a missing,
// late, repeated or oversized piece drops the rest of its frame.
class FrameAssembler {
public:
    // True when p completed a frame (then frame(), key() and number() hold it).
    bool add(const VideoPieceRecord &p);
    const QByteArray &frame() const { return m_frame; }
    bool key() const { return m_key; }
    qint32 number() const { return m_number; }
    void clear();

private:
    QByteArray m_buffer, m_frame;
    qint32 m_number = -1, m_size = 0, m_filled = 0;
    bool m_key = false, m_frameKey = false, m_active = false;
};

// Picture format, code 28: 260 bytes (receiver, then a 40-byte bitmap header
// of the compressed pictures and 4 bytes).
struct VideoFormatRecord {
    static constexpr int Size = 260;
    qint32 receiver = 0;
    qint32 width = 0, height = 0;
    QByteArray fourcc; // 4 bytes
    QByteArray encode() const;
    static VideoFormatRecord decode(const QByteArray &record);
};

// Codec settings, code 29: 260 bytes (receiver, then a 64-byte settings
// block: size, flags, a handle written as 0, type "vidc", the codec's
// FourCC, key-frame interval, data rate, quality).
struct VideoCodecRecord {
    static constexpr int Size = 260;
    qint32 receiver = 0;
    QByteArray type = "vidc", fourcc;
    qint32 keyInterval = 15, dataRate = 780, quality = 10000;
    QByteArray encode() const;
    static VideoCodecRecord decode(const QByteArray &record);
};

// Link check, code 37: 12 bytes.
struct LinkCheckRecord {
    static constexpr int Size = 12;
    qint32 other = 0, own = 0;
    bool audioSilent = false, videoVoiceSilent = false, picturesSilent = false;
    QByteArray encode() const;
    static LinkCheckRecord decode(const QByteArray &record);
};
