#pragma once
// The batches that the record panels list: the kind of records a tree node
// names, where the recipients of a batch are read from, the deletion of
// batches with a copy in the backup tables, and the resend of a batch to its
// delivered or failed recipients. Values reach SQL only as bound parameters;
// a deletion is one transaction (all or nothing). GUI thread: a failure shows
// a message box, and a resend opens the sender (OpenRecordInSender).
#include <QDateTime>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

// One kind of record list.
struct TRecordKind {
    int sender;                 // RecordKind of sending/senderopeners.h: 0 SMS, 1 fax, 2 e-mail, 3 voice, 4 MMS
    const char *classCondition; // " and class is null ", " and class=2 ", ...
    const char *listClass;      // "and(class is null)", "and(class=2)", ...
    const char16_t *contentTitle;
    const char16_t *numberTitle;
};
// The kind of a drafts node (21, 61000, 71000, 81000, 91000), a failed node
// (22, 62000, 72000, 82000, 92000) or a sent node (23, 63000, 73000, 83000,
// 93000); any other code is SMS.
const TRecordKind &RecordKindOfNode(int nodeCode);

// A recipient row is delivered when its errorCode is null or empty, failed
// when it holds a code. Both conditions are fixed texts over tSMSListsChild's columns.
enum class TRecipientState { Delivered, Failed };
QString RecipientCondition(TRecipientState state);

// The moment a stored send time names ("yyyy-MM-dd HH:mm:ss" or ISO); invalid
// for any other text.
QDateTime StoredSendTime(const QVariant &value);

// The table the recipients of a batch sent at sendTime are read from:
// tSMSListsChild, together with the monthly table (tSMSListsChild + year +
// month, no leading zeros) of that month when the archive made one.
QString RecipientSource(const QVariant &sendTime);

// Deletes the batches ids (tSMSLists rows, their recipient rows and, for
// MMS, their pages) after copying them into tSMSListsbak, tSMSListsChildbak
// and tSMScxListsbak, which are made from the live tables when missing.
// One transaction: all or nothing. False (after a box with the database's
// text) when a statement failed.
bool DeleteBatchesWithBackup(const QList<int> &ids, bool mms);

// Numbers a send left in doubt (InDoubtErrorCode, recordwriter.h) may have
// been taken and charged: before `count` such numbers go again the user is
// asked (是: them too, 否: only the other failed numbers, 取消: nothing).
enum class TInDoubtChoice { All, OthersOnly, Nothing };
TInDoubtChoice AskResendInDoubt(int count);

// Stages the batch's recipients in the given state (one row per number) in
// tempMobileAll and opens record in the sender of kind; draftSmsId is the
// record the send replaces (-1 for a new record). With nothing to stage it
// shows "没有要重发或转发的" + kind name + "!" and opens nothing. Failed
// recipients in doubt go only as AskResendInDoubt lets them.
void ResendToRecipients(const QSqlRecord &record, int kind, int draftSmsId, TRecipientState state,
                        bool survey = false); // survey: the new batch is a survey again
