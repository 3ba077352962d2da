#pragma once
// Personalised sends: every row of the list carries its own number and its
// own text (and, when the rows carry their own send time, its own time). The
// rows go to the gateway in batches with SENDGXSMS (HttpGateway::SendGXSMS in
// HTTP mode) on the kept connection that the send entry opened; afterwards the
// rows are stored as sent or failed records (personalrecords.h).
//
// The personalised-send window owns a TPersonalSendList and registers it in
// SpecialSendList while it is open. To send, it resets PersonalSendNext and
// PersonalSendDone and calls SendEntry (sendentry.h) with the row count and a
// job of origin TSendOrigin::PersonalList; the entry checks the balance,
// opens the kept connection and runs SendPersonalLoop over the list.
//
// A batch the gateway refuses is sent again at once, four sends in all. A
// batch without an answer is never sent again: the fall of the balance tells
// whether the gateway carried it out (then it counts as sent) or not (then
// it failed and the send stops). When the balance cannot be read then, its
// rows are in doubt: their records keep them apart from the plain failures
// and name them for the balance to settle later (recordwriter.h), and the
// send stops. The progress window's stop button, or closing that window,
// ends the send after the running batch.
//
// On the wire the items are number "|||" text "|||" number "|||" text ...,
// so a row whose number or text could shift that pairing, or change the
// command itself ("#args#", "<EOF>"), is never sent: it is refused (shown to
// the user before the send question) and stored as failed. A batch never
// grows beyond the gateway's send buffer: it closes early when the next row
// would not fit.
//
// Main thread only.
#include "data/operationwindows.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TPersonalRow {
    QString Caption;      // the running number the list shows ("编号")
    QString Phone;
    QString Text;         // one message, sent as it stands
    QString Time;         // "yyyy-mm-dd hh:mm" when the rows carry their own time, else empty
    bool Checked = true;  // ticked; only read when the list shows check boxes
    int RecordId = 0;     // the failed record this row sends again (0 = none)
    // A row a send the disk stopped kept while the records wait in the send
    // journal: its row there, until that journal is stored (RecordId then).
    int JournalRow = -1;
    bool Sent = false;    // set by the send: the gateway accepted the row's batch
    bool InDoubt = false; // set by the send: the row's batch got no answer, and the balance did not tell
};

class TPersonalSendList {
public:
    virtual ~TPersonalSendList() = default;

    QList<TPersonalRow> Rows;
    bool PerRowTime = false;  // the rows carry their own send time
    bool CheckBoxes = false;  // the list shows check boxes: unticked rows are dropped before a send
    int SendCount = 0;        // rows to send; the send sets it to the rows it really sends
    QString ScheduleTime;     // a timed send's moment "yyyy-mm-dd hh:mm:00", or empty
    // Disabled while the send runs; owner of the progress windows. May be null.
    WindowRef Window;

    // The rows changed under the window (unticked rows dropped, list emptied):
    // the window redraws its list.
    virtual void RowsChanged() {}
    // Empties the list as "清空列表" does; the window also enables its
    // import buttons again.
    virtual void ClearList()
    {
        Rows.clear();
        RowsChanged();
    }
};

// The list of the open personalised-send window; null while none is open.
extern TPersonalSendList *SpecialSendList;

// Rows per batch (7; the window sets 1 for a send whose rows carry their own time).
extern int PersonalBatchSize;
// Index of the next row to send and rows sent so far; the caller resets both
// to 0 before the send entry.
extern int PersonalSendNext;
extern int PersonalSendDone;
// SMSids of the failed records being sent again, joined with ","; set by the
// failed-records panel, which also names each row's record in its RecordId
// (the send adds the records its rows name: a row a stopped send kept names
// its failed record so).
// Such a record is deleted, with its recipient rows, once the rows that name
// it were all ticked and sent and the new records are stored; a record no row
// names is never deleted. Cleared after every personalised send; a window
// that closes without sending clears it.
extern QString ResendRecordIds;

// The send: question, batches, progress, records, summary. False when the
// user declined, the charge coefficient could not be read, nothing was left
// to send or the send journal could not be started; true otherwise (also
// when a batch failed or the user stopped).
//
// The rows are in the send journal (sendjournal.h) before the first batch,
// and each batch before it goes out; a batch the journal cannot take, or
// the disk has no room to record (sendstop.h), does not go out, and the
// send stops there. When the records cannot be written,
// the journal keeps them for the next start or send, the user is told so,
// and the list keeps only the rows that did not go out.
//
// When the disk stopped the send, the rows kept name their failed records
// (RecordId; JournalRow while the records wait in the journal), so that the
// window's next send sends those records again, as "个性重发" does, and
// replaces them; a kept row whose record no longer holds it failed (sent
// again from the failed records meanwhile) leaves the list first.
bool SendPersonalLoop();

// The rows of the batch that starts at row `first` of the registered list:
// the following rows as long as they are sendable, share the first row's
// time field, stay within PersonalBatchSize rows and fit the send buffer (0
// when the first row cannot be sent).
int PersonalBatchRows(int first);
// Sends the batch of `count` rows that starts at row `first`, count as
// PersonalBatchRows(first) gives it (0: nothing goes out). reply gets the
// gateway's reply (HTTP mode: the call's result as a reply text; a batch
// without an answer that the balance shows carried out: the success reply).
// *inDoubt: the batch got no answer and the balance could not be read.
void SendPersonalBatch(int first, int count, QString &reply, bool *inDoubt = nullptr);

// ---- pieces of a batch (the window may use them to mark rows that cannot go out) ---------

// Why a row cannot be sent (empty = it can), as shown to the user.
QString PersonalRowProblem(const TPersonalRow &row, bool perRowTime);
// The time field of a row: its own time as yyyyMMddhhmm00 in per-row-time
// mode (when it has one), else ScheduleArgs without its leading "#args#".
// *ok false when a per-row time cannot be read.
QString PersonalTimeField(const TPersonalRow &row, bool perRowTime, bool *ok = nullptr);
// "number|||text|||number|||text" of rows [first, first + count).
QString PersonalItems(const QList<TPersonalRow> &rows, int first, int count);
// "#SENDGXSMS#args#" serial "#args#" count "#args#" items "#args#" time "<EOF>";
// empty when a field would change the command.
QString PersonalBatchCommand(int rowCount, const QString &items, const QString &timeField);
// The ids of ResendRecordIds (tokens that are no positive number are ignored).
QList<int> ParseRecordIds(const QString &ids);
