#pragma once
// The send journal: what a send that keeps records has handed to the
// gateway, on the disk before and as it goes out, so that no record of what
// the gateway took is lost when the send cannot store its records itself (a
// crash, a power cut or kill -9 mid-way, a full disk) and none is stored
// twice: a journal left behind becomes its records once (RecoverSendJournal),
// with the batch it leaves in doubt named for the gateway or the balance to
// settle, and a journal whose records were stored before it went is never
// stored again. The records themselves and the recovery files of a batch in
// doubt are the record writer's (recordwriter.h).
//
// Main thread only.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The journal holds the batches of the part a send is sending, in
// "SendJournal.txt" in the program folder (owner only). Line 1 is the
// part's record (JSON), line 2 its numbers as they went on the wire
// (joined with ","), then one line per batch: "B first count" before it
// goes out ("B first count batch marker" for an SMS batch the gateway can
// be asked about: GETRET; "B first count batch" for an SMS batch that
// carries no marker, a single command or an HTTP-mode batch), "C first
// count" once it counted as sent; a batch
// tried again gets a "B" line for each try. The lines go into room
// reserved on the disk for them when the part starts (JournalReserve), so
// that a disk that fills during the send still takes them. A "B" line is on
// the disk before its batch goes out, and with it the "C" line before it;
// JournalSync puts the last "C" line there. The part's own record ends the
// journal. Line 1 also carries the journal's key, which the record stores
// with itself (SaveSmsRecord, the personalised records, the recovery): a
// journal left behind after its records were stored (a kill before it went)
// is never stored again. A journal of an earlier program has no key and is
// stored as it stands. The recipients' names and contact ids are not in the
// journal: they stay in the staging table (tempMobileAll) the numbers come
// from, whose first and last row line 1 notes ("staging"), so that the
// recovery takes them from there while that table is still the one the send
// read, and from the contact book otherwise.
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
// A journal waits to become its part's record.
bool SendJournalPending();
// A journal left by a send that never ended, or whose record could not be
// written, becomes the part's record (unless its key shows it stored: its
// records then get their marks, and the journal goes): the confirmed numbers delivered,
// every other number failed (for a resend), each with its contact as the
// send's own record names it (see above); the record it replaces gives up
// its failed rows as SaveSmsRecord does, and so do the records it takes over
// (ResumedRecords when it began). The batch in doubt, when its line names
// it, becomes the recovery files, and the record is named in
// ErrMobileID.txt, so that SendRecover asks GETRET about it (with a line
// of an earlier program: when the recovery files name that batch); a
// batch in doubt that GETRET cannot name (multimedia, personalised, an SMS
// batch without marker) keeps its rows in doubt (InDoubtErrorCode), named in
// the recovery files with the balance before it (the journal notes the balance at
// its start, and each confirmed batch's cost follows from its line), so that
// the balance can settle it. Returns the new record's id, or 0 when
// there was nothing to recover (or the database cannot take it now: the
// journal then stays). A whole SMS send's journal becomes the records of the
// parts not stored yet (a part that never started with every number
// failed), in one transaction, and returns the first one's id. A
// personalised send's journal becomes its rows'
// records (confirmed rows delivered, the rows of its batch in doubt kept
// apart), and returns the last record's id.
// The records it became (stored now or before) are told to sendstop.h.
int RecoverSendJournal();

// True when the program folder takes a send journal now: a page is written
// and put on the disk. reason: the file system's error.
bool CanWriteSendJournal(QString *reason = nullptr);
