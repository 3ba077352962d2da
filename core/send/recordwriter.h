#pragma once
// The record writer: the writer of the message records (tSMSLists), their
// recipient rows (tSMSListsChild) and the MMS frames (tSMScxLists), and the
// owner of the recovery files of an unconfirmed send batch. (The receive
// engine writes the received records of a reply at once in the same form:
// receive/receivedrecords.h.)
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
#include <functional>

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
// send journal carries them for the records it becomes.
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

// ---- Recovery files of an unconfirmed batch -----------------------------------------
//
// In the program folder, each holding only the latest batch:
//   ErrMobile.txt       line 1: the batch's numbers joined with ","
//   ErrMobileCount.txt  line 1: batch number "," marker; line 2: messages in the batch
//   ErrMobileID.txt     line 1: the SMSid of the record that holds the batch
// ErrMobileCount.txt exists only while a batch is unconfirmed.

inline QString ErrMobileFile() { return QStringLiteral("ErrMobile.txt"); }
inline QString ErrMobileCountFile() { return QStringLiteral("ErrMobileCount.txt"); }
inline QString ErrMobileIdFile() { return QStringLiteral("ErrMobileID.txt"); }

// The send engine, when a batch got no reply (and the recovery of a send
// journal, for the batch its journal names in doubt): writes ErrMobile.txt
// and ErrMobileCount.txt and removes ErrMobileID.txt. The next record the
// engine saves (the record of the part that holds the batch) writes its id
// into ErrMobileID.txt, whether or not it has failures; when that save
// fails, no record is named.
// False when the files may not hold the batch (the disk is full).
bool WriteUnconfirmedBatch(const QStringList &numbers, int batchNumber, const QString &marker,
                           int messageCount);
// The same with the numbers as they went on the wire: GBK, joined with ",".
bool WriteUnconfirmedWireBatch(const QByteArray &numbers, int batchNumber, const QString &marker, int messageCount);

struct TUnconfirmedBatch {
    QString Identification; // batch number "," marker
    int MessageCount = 0;
    QString Numbers;        // joined with ","
    int RecordId = 0;       // 0 when ErrMobileID.txt is missing or names no number
};
// False when ErrMobileCount.txt does not exist.
bool ReadUnconfirmedBatch(TUnconfirmedBatch *batch);
// The recovery, once applied: deletes ErrMobileCount.txt.
void ClearUnconfirmedBatch();

// ---- A batch in doubt that the balance settles -------------------------------------
//
// A multimedia or personalised batch whose answer never came (the program
// was killed while it waited, or the balance could not be read then) may
// have been taken and charged: GETRET knows SMS batches only. Its recipient
// rows carry InDoubtErrorCode, which counts as failed, and "ErrMedia.txt" in
// the program folder names it: line 1 its records (their ids joined with
// ","; each row of a personalised batch is a record of its own), line 2 the
// balance before the batch went out, line 3 what the batch costs. The
// balance settles it (sendentry.h) as long as nothing else was charged;
// otherwise its rows stay apart from the plain failures, and a resend asks
// before it sends them.

inline QString InDoubtErrorCode() { return QStringLiteral("待确认"); }
inline QString BatchInDoubtFile() { return QStringLiteral("ErrMedia.txt"); }
struct TBatchInDoubt {
    QList<int> RecordIds;
    qint64 BalanceBefore = 0;
    qint64 Cost = 0;
};
bool WriteBatchInDoubt(const TBatchInDoubt &batch);
// False when no batch is in doubt.
bool ReadBatchInDoubt(TBatchInDoubt *batch);
void ClearBatchInDoubt();

// The send journal: the confirmed batches of the part a send is sending, in
// "SendJournal.txt" in the program folder (owner only), so that a send
// killed mid-way (crash, power loss, kill -9) or one whose record cannot be
// written (a full disk) loses no record of what the gateway took. Line 1 is
// the part's record (JSON), line 2 its numbers as they went on the wire
// (joined with ","), then one line per batch: "B first count" before it
// goes out ("B first count batch marker" for an SMS batch the gateway can
// be asked about: GETRET), "C first count" once it counted as sent; a batch
// tried again gets a "B" line for each try. The lines go into room
// reserved on the disk for them when the part starts (JournalReserve), so
// that a disk that fills during the send still takes them. A "B" line is on
// the disk before its batch goes out, and with it the "C" line before it;
// JournalSync puts the last "C" line there. The part's own record ends the
// journal. Line 1 also carries the journal's key, which the record stores
// with itself (SaveSmsRecord, the personalised records, the recovery): a
// journal left behind after its records were stored (a kill before it went)
// is never stored again. A journal of an earlier program has no key and is
// stored as it stands.
//
// The journal of a whole SMS send holds every part of it, so that a part
// the send never reached is recorded too (all its numbers failed) when the
// send stops and cannot write its records: line 1 lists the parts (text and
// pass), then one line per pass holds that pass's numbers, and each part's
// batch lines follow a line "P k" that the part writes as it starts, in
// room reserved then. Each part's record carries a key of its own (the
// journal's key, "#" and k), so that the recovery stores exactly the parts
// whose records are not stored. It goes once every part is recorded.
inline QString SendJournalFile() { return QStringLiteral("SendJournal.txt"); }
// Gives the part's numbers a piece at a time, in order, as UTF-8 joined with
// ","; an empty piece ends them.
using NumberPieces = std::function<QByteArray()>;
// Starts the journal of a part from CurrentSmsRecord and RecordSender as the
// part's record will take them; the numbers are written as they come, so
// that a list of any length is never held whole. replaces: the record a
// resend of its failed rows replaces (the SmsId of a part saved with
// KeepSentRows), else 0. False when the journal is not on the disk whole:
// nothing of the part may go out then. ResumedRecords go with it (as with
// the journal of a whole send below).
bool BeginSendJournal(const QString &partText, const NumberPieces &numbers, int replaces = 0);
bool BeginSendJournal(const QString &partText, const QStringList &numbers, int replaces = 0);
// A part of a whole SMS send: its text, and the pass (index into the numbers
// lines) whose numbers it goes to.
struct TJournalPart {
    QString Text;
    int Pass = 0;
};
// Starts the journal of a whole SMS send: its parts in the order they go,
// and the numbers of each pass; replaces: the record the first part's record
// replaces (as above). False when it could not be written: nothing may go
// out then. The first part's start (JournalPartBegins) puts it on the disk,
// so nothing may go out before that either.
bool BeginSendJournal(const QList<TJournalPart> &parts, const QList<NumberPieces> &passes, int replaces = 0);
// Part `part` of the running whole-send journal starts: its "P" line and
// room for the lines of `batches` batches; false when the disk has not got
// them (nothing of the part may go out then; the journal still records it).
bool JournalPartBegins(int part, int batches);
// The next record saved is part `part`'s of the running whole-send journal:
// it takes that part's key.
void JournalPartRecord(int part);
// The key of the running journal (empty when none runs), by which the
// recovery names the records it becomes.
QString SendJournalKey();
// Starts the journal of a personalised send: its rows (each becomes a record
// of its own, personalrecords.h) take the place of the part's record and
// numbers, batch lines count rows; replaceable: the failed records sent again
// that the new records replace once all the rows naming them went out (or
// may have: a batch in doubt). The journal notes the balance before the send
// (StartBalance) and the charge coefficient, which settle a batch it leaves
// in doubt.
struct TPersonalRecordRow;
bool BeginPersonalJournal(const QList<TPersonalRecordRow> &rows, const QList<int> &replaceable);
// Reserves the room of the lines of `batches` batches; false when the disk
// has not got it.
bool JournalReserve(int batches);
// Each false when its line may not be on the disk: no further batch may go out.
// A batch's "B" line may name it as the gateway knows it (batchNumber from
// 1 and its marker; 0 names none): the recovery writes the recovery files
// of a batch so named that it finds in doubt.
bool JournalBatchOut(int first, int count, int batchNumber = 0, const QString &marker = QString());
bool JournalBatchConfirmed(int first, int count);
// The batch did not reach the gateway (refused, or the balance shows it not
// charged): an "F first count" line in the place of its "C" line, so that
// the recovery does not take it for the batch in doubt.
bool JournalBatchRefused(int first, int count);
bool JournalSync();
// The part was recorded: the journal goes.
void EndSendJournal();
// Tests: runs as a journal is about to go, while it is still on the disk
// (a kill at that moment leaves it as it is then). Empty by default.
std::function<void()> &SendJournalEndingHook();
// A journal waits to become its part's record.
bool SendJournalPending();
// A journal left by a send that never ended, or whose record could not be
// written, becomes the part's record (unless its key shows it stored: its
// records then get their marks, and the journal goes): the confirmed numbers delivered,
// every other number failed (for a resend); the record it replaces gives up
// its failed rows as SaveSmsRecord does, and so do the records it takes over
// (ResumedRecords when it began). The batch in doubt, when its line names
// it, becomes the recovery files, and the record is named in
// ErrMobileID.txt, so that SendRecover asks GETRET about it (with a line
// of an earlier program: when the recovery files name that batch); a
// multimedia or personalised send's batch in doubt keeps its rows in doubt
// (InDoubtErrorCode), named in ErrMedia.txt with the balance before it (the
// journal notes the balance at its start, and each confirmed batch's cost
// follows from its line), so that the balance can settle it. Returns the new record's id, or 0 when
// there was nothing to recover (or the database cannot take it now: the
// journal then stays). A whole SMS send's journal becomes the records of the
// parts not stored yet (a part that never started with every number
// failed), in one transaction, and returns the first one's id. A
// personalised send's journal becomes its rows'
// records (confirmed rows delivered, the rows of its batch in doubt kept
// apart), and returns the last record's id.
// The records it became (stored now or before) are told to sendstop.h.
int RecoverSendJournal();
// The send engine, once a batch of its own reached the gateway: an earlier
// send's batch still in doubt can no longer be named by GETRET (it knows the
// last batch only), and its recovery files go.
void DropUnconfirmedBatch();

// True when the program folder takes a send journal now: a page is written
// and put on the disk. reason: the file system's error.
bool CanWriteSendJournal(QString *reason = nullptr);

// True when records can be written now: a record is inserted and taken back,
// and a page of the database is written and committed, so that a read-only
// file or folder, a damaged file or a full disk shows before anything that
// cannot be taken back (a receive that makes the gateway forget its
// messages). reason: the database's error.
bool CanStoreRecords(QString *reason = nullptr);

// Tests: forget the pending batch and reset CurrentSmsRecord, NewRecordIds,
// LastSavedRecordId, ResumedRecords and RecordSender.
void ResetRecordWriter();
