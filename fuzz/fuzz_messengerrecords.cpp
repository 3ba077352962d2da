// The messenger's records as the server and the other users send them: the
// first byte picks the record, the rest is its bytes. Each record is decoded
// and what the engines derive from it is computed: the chat text behind the
// cipher, the frame the picture pieces assemble to, the chunk count of an
// offered file, the receiver named in a transfer id.
#include "messenger/engine/callrecords.h"
#include "messenger/engine/chatrecords.h"
#include "gbk.h"
#include "messenger/engine/messengercipher.h"
#include "messenger/engine/messengergroups.h"
#include "messenger/engine/messengerrecords.h"
#include "messenger/engine/transferrecords.h"

#include <cstdint>

namespace {

void decodeRecord(quint8 which, const QByteArray &r)
{
    switch (which % 36) {
    case 0: (void)LoginRecord::decode(r); break;
    case 1: (void)LoginResultRecord::decode(r); break;
    case 2: (void)LoginCompleteRecord::decode(r); break;
    case 3: (void)PresenceRecord::decode(r); break;
    case 4: (void)ProfileRecord::decode(r); break;
    case 5: (void)NicknameRecord::decode(r); break;
    case 6: {
        const HistoryRecord h = HistoryRecord::decode(r);
        (void)h.started.toString();
        break;
    }
    case 7: {
        // Copied, and shared at an offset the first byte picks; every field
        // read as its readers read it, and written back.
        const qsizetype at = r.isEmpty() ? 0 : quint8(r.at(0));
        for (EmployeeRecord e : {EmployeeRecord::decode(r), EmployeeRecord::decode(r, at)}) {
            (void)e.userName();
            (void)e.note();
            (void)e.mobile();
            (void)e.email();
            (void)e.fax();
            (void)e.hasUserName(e.nickname);
            (void)e.encode();
            e.setFax(e.note());
            (void)e.encode();
        }
        break;
    }
    case 8: (void)DepartmentRecord::decode(r); break;
    case 9: (void)MembershipRecord::decode(r); break;
    case 10: {
        const ChatRecord c = ChatRecord::decode(r);
        // As ChatRecord::text() reads it, with the key that needs no settings file.
        (void)FromGbk(DesDecryptString(c.cipher, BuiltInMessengerKey()));
        (void)Wire::FromDayCount(c.sendTime);
        (void)c.block.sameConversation(ParticipantBlock::of({1, 2}));
        break;
    }
    case 11: (void)ReceiptRecord::decode(r); break;
    case 12: (void)TypingRecord::decode(r); break;
    case 13: (void)RegisterRecord::decode(r); break;
    case 14: (void)LinkRecord::decode(quint8(32 + quint8(r.isEmpty() ? 0 : r.at(0)) % 6), r); break;
    case 15: (void)CallInviteRecord::decode(r, false); break;
    case 16: (void)CallInviteRecord::decode(r, true); break;
    case 17: (void)CallAnswerRecord::decode(r, false); break;
    case 18: (void)CallAnswerRecord::decode(r, true); break;
    case 19: (void)CallNoticeRecord::decode(r); break;
    case 20: (void)AudioPacketRecord::decode(r); break;
    case 21: {
        // A run of pieces, VideoPieceRecord::Size bytes each.
        FrameAssembler frames;
        for (qsizetype at = 0; at < r.size(); at += VideoPieceRecord::Size)
            (void)frames.add(VideoPieceRecord::decode(r.mid(at, VideoPieceRecord::Size)));
        break;
    }
    case 22: (void)VideoFormatRecord::decode(r); break;
    case 23: (void)VideoCodecRecord::decode(r); break;
    case 24: (void)LinkCheckRecord::decode(r); break;
    case 25: {
        const FileInviteRecord i = FileInviteRecord::decode(r);
        (void)TransferChunkCount(i.fileSize);
        (void)TransferFileKey(i.fileName, i.fileSize);
        (void)TransferIdReceiver(i.transferId);
        break;
    }
    case 26: (void)FileAnswerRecord::decode(r); break;
    case 27: (void)FileChunkRecord::decode(r); break;
    case 28: (void)FileAckRecord::decode(r); break;
    case 29: (void)FileCancelRecord::decode(r); break;
    case 30: (void)FileEndRecord::decode(r); break;
    case 31: (void)FileResumeRecord::decode(r); break;
    case 32: (void)GroupCreateRecord::decode(r); break;
    case 33: (void)MemberRecord::decode(r); break;
    case 34: (void)ContactRequestRecord::decode(r); break;
    case 35: (void)ContactDetails::decode(r); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray record(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    decodeRecord(data[0], record);
    (void)ServerRecordSize(data[0]);
    (void)ClientRecordSize(data[0]);
    try {
        (void)DesDecryptString(record, BuiltInMessengerKey());
        (void)DesDecryptHex(QString::fromLatin1(record), BuiltInMessengerKey());
    } catch (const CipherError &) {
        // A text that is not hex is refused with this error.
    }
    return 0;
}
