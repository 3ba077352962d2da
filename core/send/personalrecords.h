#pragma once
// The records of a personalised send: every row of the list becomes one
// tSMSLists record (SMSType 1, one recipient) with one tSMSListsChild row,
// delivered when the row was sent, failed ("0") when not, and in doubt
// (InDoubtErrorCode, recordwriter.h) when its batch got no answer that
// told. The texts are stored without "|"; SMSCount (and SMSErrCount of a
// failed row) counts the messages the row's text takes. FixedTime: the row's
// own time when the rows carry one, else the list's ScheduleTime, else Null.
// A row that was not sent and that sends a failed record again
// (ResendRecordIds) gets no new record: that record stays the failed one.
// A row in doubt gets its own record: the one it sent again goes.
//
// All records of one save are written in one transaction with bound values,
// each child row under the id its own record got, together with the deletion
// of the failed records the send replaced.
//
// The same rows go into the send journal before the first batch (sendjournal.h),
// so that a send whose records the database cannot take now, or that is
// killed, is recorded from the journal later by the same writer.
//
// Main thread only.
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>

class TPersonalSendList;

// A row of the list as its record is stored.
struct TPersonalRecordRow {
    QString Phone;
    QString Text;       // as sent; stored without "|"
    QString FixedTime;  // "yyyy-mm-dd hh:mm:ss", or empty for Null
    int ResendOf = 0;   // the failed record (named in ResendRecordIds) the row sends again, else 0
    bool Sent = false;
    bool InDoubt = false; // its batch got no answer, and the balance did not tell
};

// The rows of list as their records are stored (ResendRecordIds names the
// records sent again).
QList<TPersonalRecordRow> PersonalRecordRows(const TPersonalSendList &list);

// The messages the gateway charges for a row's text: its parts, one at least.
int PersonalMessages(const QString &text);

// Of the failed records replaceable (sent again by rows), those whose rows
// all went out (or may have: in doubt): the new records hold them now.
QList<int> ReplacedRecords(const QList<TPersonalRecordRow> &rows, const QList<int> &replaceable);

// Writes the records of rows, sent at sendTime ("yyyy-mm-dd hh:mm:ss"), and
// deletes the records replaced, with their recipient rows, inside the
// caller's transaction; journalKey: the key of the send journal they come
// from, stored with them, or empty; step(i) after row i; *ids (when given):
// each row's new record, 0 for a row that got none. False on a database
// error.
bool WritePersonalRecords(QSqlDatabase db, const QList<TPersonalRecordRow> &rows, const QString &sendTime,
                          const QList<int> &replaced, const QString &journalKey = {},
                          const std::function<void(int)> &step = {}, QList<int> *ids = nullptr);

// Stores the records of the rows of list (the registered SpecialSendList when
// null) and deletes the failed records replaced, in one transaction, with
// the key of the send journal that runs (so that the journal is not stored
// again); the list stays as it is; *ids: as WritePersonalRecords gives them.
// False when the database refused: nothing is stored and "操作失败" is shown.
bool StorePersonalRecords(TPersonalSendList *list, const QList<int> &replaced = {}, QList<int> *ids = nullptr);

// Stores them (StorePersonalRecords) and empties the list. When the database
// refused, the list keeps only the rows that were not sent: the rows that
// went out are never offered again.
bool SavePersonalRecords(TPersonalSendList *list = nullptr);

// Removes the rows the send carried out (or may have: in doubt) from the
// list (the window redraws).
void DropSentRows(TPersonalSendList &list);
