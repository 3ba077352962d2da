#pragma once
// The record writer: the writer of the message records (tSMSLists), their
// recipient rows (tSMSListsChild) and the MMS frames (tSMScxLists), and the
// owner of the recovery files of an unconfirmed send batch. (The receive
// engine writes the received records of a reply at once in the same form:
// receive/receivedrecords.h.)
// The send journal, from which the records of a send are stored when the
// send could not store them itself, is sendjournal.h.
//
// Callers fill CurrentSmsRecord (and, for a record that comes from a sender
// window, RecordSender) and call SaveSmsRecord. A record, the rows it replaces
// and its recipient rows are written in one transaction: a failure leaves the
// database as it was and shows "操作失败" once.
//
// Codes of tSMSLists.SMSType: 0 draft, 1 sent (also automatic replies),
// 2 received, 3 charge-on-behalf upstream message.
// Codes of tSMSLists.Class: Null SMS, 1 survey SMS, 2 fax, 3 e-mail, 4 voice,
// 5 MMS, 6 internet phone call.
// tSMSListsChild.errorCode: Null or empty = delivered; any other text (the
// writer uses "0" unless the caller gives a code) = failed or not sent.
//
// Main thread only.
#include "data/operationwindows.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>

class QWidget;

// ---- The record being prepared ------------------------------------------------

struct TSMSLists {
    QString ServiceNo;    // received message: the gateway's service or key id; empty for sends
    QString ServiceNoExt; // link id of a charge-on-behalf message (stored only when RecordState is 3)
    QString MobilePhone;  // sender of a received message, or the recipients joined with "," (<= 255 bytes)
    QString SMSContent;   // text (MMS and e-mail: subject; fax: the document's full path)
    QString SendTime;     // "yyyy-mm-dd hh:mm:ss"; empty = Null
    int MobileCount = 0;  // recipients of the record
    int RecordState = 0;  // SMSType: 0 draft, 1 sent, 2 received, 3 charge-on-behalf
    QString Priority;     // e-mail priority text, else "普通级"
    int SmsId = -1;       // SMSid of the draft or record this one replaces; -1 or 0 = new
    int SmsPhoneId = -1;  // smsPhoneId of the single recipient row sent again; -1 otherwise
    QString ContactName;  // recipient names joined with "," (<= 255 bytes)
    int RecordType = 0;   // Type column of a charge-on-behalf message
    double Price = 0.0;   // Price column of a charge-on-behalf message
};

// Keeps its values between calls; the writer leaves the completed values in it.
extern TSMSLists CurrentSmsRecord;

// Every prepared record's new SMSid followed by ","; the auto-reply engine
// reads and clears it.
extern QString NewRecordIds;

// The id of the last record SaveSmsRecord inserted (0 when none; a single-row
// resend, a cancelled save or a failure inserts none).
extern int LastSavedRecordId;

// The records of a send the disk stopped, while the sender window that kept
// its unsent numbers sends them (sendstop.h); empty otherwise. Every send
// record saved meanwhile takes over their failed rows of the numbers it
// holds (they give them up in the same transaction), as a resend from the
// failed records replaces the failed rows of the record it comes from; the
// send journal (sendjournal.h) carries them for the records it becomes.
extern QList<int> ResumedRecords;

// ---- The sender a record comes from ---------------------------------------------
//
// What the writer needs to know of the sender window that is open. Each sender
// window fills RecordSender while it is open (Kind and its own fields) and calls
// ResetRecordSender when it closes; the send engine keeps RecipientFilter in
// step with the filter it puts on the recipient table.

enum class TSenderKind {
    None, // no sender open: prepared records (receive parser, auto reply, charge fetch)
    SMS,  // the SMS sender (compose window)
    Fax,
    MMS,
    Mail, // the e-mail/voice sender
};

// One frame page of the MMS sender.
struct TMmsFrame {
    bool Visible = false;
    QString Picture; // path kept for the first item of the frame's picture list, or empty
    QString Sound;   // path kept for the first item of its sound list, or empty
    QString Text;
    QString Seconds; // the seconds field as typed; empty = Null
};

struct TRecordSender {
    TSenderKind Kind = TSenderKind::None;
    // The sender window: disabled while the rows are saved, enabled again
    // afterwards; owner of the progress window. May be null.
    WindowRef Window;

    // The sender's recipient table (columns phone, contactname, contactid,
    // iType, read in table order) and the filter it carries now: empty for
    // none, else a condition over its columns ("iType=1",
    // "iType<>1 OR iType IS NULL").
    QString RecipientTable = QStringLiteral("tempMobileAll");
    QString RecipientFilter;

    // SMS sender.
    int SmsKind = 0;         // 1 = survey SMS (Class 1)
    int Validity = 0;        // validity in minutes of a survey SMS (EffectTime)
    int RecipientTotal = 0;  // MobileCount of a record saved without ContentText
    int FixedLineCount = 0;  // recipients with fixed-line numbers
    int FixedLineParts = 0;  // parts of the text for fixed-line numbers
    bool SignedContent = false; // the signed text choice is on
    QString Content;         // the sender's text (GetContent)
    // The recipients' numbers and names joined with "," and cut to 255 bytes
    // (GetPhone255, GetName255); MobilePhone and ContactName of a sent record.
    QString Phone255;
    QString Name255;

    // E-mail/voice sender.
    bool VoiceMode = false;
    QString MailPriority;    // the priority box text
    QString MailFormat;      // "纯文本" or the HTML choice
    QString FirstAttachment; // full path of the first attachment, empty when none
    QString MailBody;

    // MMS sender.
    std::array<TMmsFrame, 5> Frames;

    // The main window's SendContent: the text of a record saved with no
    // ContentText and no SMS sender.
    QString SendContent;

    // Set by the writer when the user closed the progress window during a
    // draft save: nothing was saved.
    bool SaveCancelled = false;
};

extern TRecordSender RecordSender;
// Back to a closed sender (Kind None, empty fields).
void ResetRecordSender();

// ---- The writer -------------------------------------------------------------------

// Stores CurrentSmsRecord with its recipient rows.
//
// SentCount: recipients sent successfully, counted from the first row of the
// recipient list; the rest are stored as failed. Drafts pass the recipient
// count, the receive parser 1, the auto-reply engine 1 or 0.
// Prepared: true for the receive parser, the auto-reply engine and the
// charge-on-behalf fetch; no sender is read and the one recipient is
// MobilePhone.
// ContentText: when not empty it becomes SMSContent (the send engine's part
// text, the MMS and e-mail subject, the fax document's path).
// KeepSentRows: see replacing below.
// FailedPhones: when given, it decides each row instead of SentCount: a
// recipient whose number (as stored in the recipient table) is a key is
// failed with that error code ("0" when the code is empty), every other one
// is delivered; the delivered count then stands for SentCount in the counts.
//
// Taking over (ResumedRecords not empty, a send record): those records give
// up their failed rows of the numbers this record holds.
//
// Replacing (SmsId > 0): a draft (RecordState 0) replaces the earlier record
// wholly. A send with KeepSentRows removes the earlier record wholly when it
// is a draft; otherwise it removes its failed rows and keeps the record with
// its delivered rows (no failures left), also those the monthly archive
// moved, or removes it when no row is left. A send without KeepSentRows
// removes nothing.
//
// Single-row resend (SmsPhoneId > 0, not prepared): nothing is inserted; when
// the recipient was sent, that row gets the send time and an empty error code.
//
// A draft save shows its progress in the send progress window; when the user
// closes that window the save stops, nothing is saved (the replaced draft
// stays) and RecordSender.SaveCancelled is set.
//
// True when the record was stored (a single-row resend: when its row took
// the outcome); false after "操作失败" or a cancelled draft save.
bool SaveSmsRecord(int SentCount, bool Prepared, const QString &ContentText, bool KeepSentRows,
                   const QHash<QString, QString> *FailedPhones = nullptr);

// The parts one SMS text is cut into, with the signature rule of the senders:
// signed (SignatureMode and signed) with "[" + CompanySignature + "]" of S
// characters: parts of 140 - S when text and signature are single-byte only,
// else of SmsLength - S; unsigned: 140 for a single-byte text, else SmsLength.
int SmsPartCount(const QString &text, bool signedContent);

// ---- The batches in doubt: the recovery files ---------------------------------------
//
// A batch whose answer never came, and that could not be judged then,
// stays in doubt in the recovery files of the program folder, the one store
// of such batches, until it is settled. Each holds at most one batch in
// each of its two places:
//
//  - a batch GETRET can name (an SMS bulk batch or number file, which
//    carries a marker; and an SMS batch without marker until its record
//    keeps its rows in doubt), in the lines the files always had:
//      ErrMobileCount.txt  line 1: batch number "," marker (no marker: "n,");
//                          line 2: messages in the batch
//      ErrMobile.txt       line 1: the batch's numbers joined with ","
//      ErrMobileID.txt     line 1: the SMSid of the record that holds it
//  - a batch the balance settles (multimedia, personalised, an SMS batch
//    without marker), whose recipient rows carry InDoubtErrorCode:
//      ErrMobileCount.txt  line 3: the balance before it went out "," what it costs
//      ErrMobileID.txt     line 2: its records joined with "," (each row of
//                          a personalised batch is a record of its own)
//
// ErrMobileCount.txt exists only while a batch is in doubt. Settling one
// place leaves the other as it is. A note an older program kept beside the
// files ("ErrMedia.txt": records, balance before, cost) is read as the
// second place, and goes with the next change of the files.

inline QString ErrMobileFile() { return QStringLiteral("ErrMobile.txt"); }
inline QString ErrMobileCountFile() { return QStringLiteral("ErrMobileCount.txt"); }
inline QString ErrMobileIdFile() { return QStringLiteral("ErrMobileID.txt"); }
inline QString OlderBatchNoteFile() { return QStringLiteral("ErrMedia.txt"); }

// The identification (number "," marker) names a batch GETRET can name: a
// bulk batch or a number file carries a marker; a single command and an
// HTTP-mode batch carry none ("n,").
bool IsNamedBatch(const QString &identification);

// The send engine, when a batch got no reply (and the recovery of a send
// journal, for the batch its journal names in doubt): the batch in the
// first place. The next record the engine saves (the record of the part
// that holds the batch) names itself there (NameUnconfirmedRecord), whether
// or not it has failures; when that save fails, no record is named.
// False when the files may not hold the batch (the disk is full).
bool WriteUnconfirmedBatch(const QStringList &numbers, int batchNumber, const QString &marker,
                           int messageCount);
// The same with the numbers as they went on the wire: GBK, joined with ",".
bool WriteUnconfirmedWireBatch(const QByteArray &numbers, int batchNumber, const QString &marker, int messageCount);
// The record that holds the batch of the first place; false when none is there.
bool NameUnconfirmedRecord(int recordId);

struct TUnconfirmedBatch {
    QString Identification; // batch number "," marker
    int MessageCount = 0;
    QString Numbers;        // joined with ","
    int RecordId = 0;       // 0 when no record is named
};
// False when the first place holds no batch.
bool ReadUnconfirmedBatch(TUnconfirmedBatch *batch);
// The doubt of the first place is settled (the records hold what the
// gateway took, or nothing can hold it any more): its batch goes (and the
// files, when the second place holds none either).
void ClearUnconfirmedBatch();

// The send engine, once a batch of its own reached the gateway: an earlier
// send's batch still in doubt can no longer be named by GETRET (it knows the
// last batch only), and it goes (ClearUnconfirmedBatch).
void DropUnconfirmedBatch();

// A batch in doubt the balance settles: a multimedia or personalised batch
// (GETRET knows SMS batches only), or an SMS batch that carries no marker (a
// single command, an HTTP-mode batch). The balance settles it (sendentry.h)
// as long as nothing else was charged; otherwise its rows stay apart from
// the plain failures, and a resend asks before it sends them.
inline QString InDoubtErrorCode() { return QStringLiteral("待确认"); }
struct TBatchInDoubt {
    QList<int> RecordIds;
    qint64 BalanceBefore = 0;
    qint64 Cost = 0;
};
// The batch in the second place. An SMS batch without marker of these
// records in the first place is this batch: it leaves the first place.
bool WriteBatchInDoubt(const TBatchInDoubt &batch);
// An SMS batch that carries no marker, in doubt: rows [first, first +
// count) of the sent record recordId, in the order they were written (or
// the one row phoneId of a single-row resend, in its record), carry
// InDoubtErrorCode, and the second place names the record with the balance
// before the batch and its cost. False when the rows or the note could not
// be written (the rows then stay failed, and the first place names the
// batch).
bool KeepSmsRowsInDoubt(int recordId, int phoneId, int first, int count, qint64 balanceBefore, qint64 cost);
// False when the second place holds no batch.
bool ReadBatchInDoubt(TBatchInDoubt *batch);
void ClearBatchInDoubt();

// True when records can be written now: a record is inserted and taken back,
// and a page of the database is written and committed, so that a read-only
// file or folder, a damaged file or a full disk shows before anything that
// cannot be taken back (a receive that makes the gateway forget its
// messages). reason: the database's error.
bool CanStoreRecords(QString *reason = nullptr);

// Tests: forget the pending batch and reset CurrentSmsRecord, NewRecordIds,
// LastSavedRecordId, ResumedRecords and RecordSender.
void ResetRecordWriter();
