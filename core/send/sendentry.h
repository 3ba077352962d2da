#pragma once
// The send entry: every SMS send of the main program starts here, whoever asks
// for it (the compose window, a timed send, the personalised list, a task).
//
// SendEntry settles the batch an earlier send left unconfirmed (SendRecover),
// reads the balance and refuses a send it cannot cover, logs in once on the
// kept gateway connection, chooses single commands (below 70 messages), bulk
// batches (from 70) or zipped number files (from 5000, socket mode, not for a
// task), hands the work to the send engine (sendengine.h) or to the
// personalised loop (personalsend.h), and puts back what it changed.
//
// While a send runs SystemBusy is set; a second send is refused meanwhile.
//
// Main thread only; every exchange blocks the thread as a gateway request does.
#include "send/sendengine.h"
#include "waitcursor.h"

#include <QString>

#include <functional>

// ---- State of the running send ------------------------------------------------------

// The balance read before the send; the engine's test after an unanswered batch
// starts from it.
extern int StartBalance;
// The send uses bulk batches (SENDA, then SENDC per batch); 1 between sends.
extern bool BulkSendMode;
// The send uploads its numbers as zipped files; 1 between sends.
extern bool FileSendMode;
// An unattended greeting send runs: the balance messages of the entry and the
// question and summary of the personalised loop are not shown.
extern bool SilentSend;

// Sends of at least this many messages use bulk batches, of at least
// FileModeMessages zipped number files with FileBatchSize numbers per file.
constexpr int BulkModeMessages = 70;
constexpr int FileModeMessages = 5000;
constexpr int FileBatchSize = 10100;

// ---- The entry -------------------------------------------------------------------------

// A send from its start (the SMS entry, the multimedia send): SystemBusy is
// set while it lives, and until the send asks "确定是否发送?" or shows its
// progress (EndSendWait) the busy cursor shows, as its checks before that
// (the journal, the batch in doubt, the balance, the login, the charge
// coefficient) wait for the gateway with the windows blocked. The boxes
// they show come with the usual cursor (waitcursor.h).
class TSendScope {
public:
    TSendScope();
    ~TSendScope();
    TSendScope(const TSendScope &) = delete;
    TSendScope &operator=(const TSendScope &) = delete;

private:
    friend void EndSendWait();
    WaitCursor m_wait;
};
// The running send has something to ask or to show: the busy cursor goes.
void EndSendWait();

// Sends messageCount messages (recipients times parts) as job describes; the
// recipients are the rows of tempMobileAll. False when the send did not start
// (busy, unsafe text, records cannot be written now ("操作失败" and the
// reason), balance unreadable or too low, login refused; the reason and the
// job's NotStartedNote come in one box), otherwise the result of the engine
// or of the personalised loop.
bool SendEntry(int messageCount, const TSmsSendJob &job = TSmsSendJob());

// The balance check before a send: reads the balance into StartBalance and
// tells the user why a send cannot start ("查询余额失败，不能发送！",
// "查询余额返回值不对，不能发送！"; an empty reply has been reported by the
// transport, or is "查询余额失败，不能发送！" when it had nothing to say);
// unless a schedule is set, a send of neededUnits that the balance cannot
// cover asks "账户余额不足，不能发送。确定现在充值吗？" and stops. True when the send may go on. With why, the reason (also the
// transport's) goes there instead of into a box; the question still asks.
bool SendBalanceGate(qint64 neededUnits, QWidget *window, QString *why = nullptr);

// The balance in SMS units, or -1 when it cannot be read. Its own exchange
// (socket mode) or GetBalance (HTTP mode); the kept connection of a running
// send stays as it is.
int QueryBalance();

// "为避免多发现象，已刷新发送成功记录": a batch in doubt was settled as
// taken, and the records (or the task) now hold it.
void TellBatchCorrected();

// When an earlier send left a batch unconfirmed (ErrMobileCount.txt), asks the
// gateway (GETRET) whether it arrived; when it did, its numbers count as
// delivered in the record that holds them ("为避免多发现象，已刷新发送成功记录").
// No answer shows "网络连接失败"; the send goes on.
void SendRecover();

// What asking the gateway about the batch in doubt found.
enum class TBatchCheck {
    NoBatch,    // no batch is in doubt
    NoAnswer,   // the gateway did not answer: the batch stays in doubt
    NotArrived, // the gateway reports another batch (or none), or its record is gone: nothing changes
    Corrected,  // it arrived: its numbers now count as delivered, the doubt is cleared
};
// A doubt the answer settles (the batch arrived and its record was
// corrected, or it did not arrive, or it arrived and no record holds it or
// ever will) leaves the recovery files (recordwriter.h); one that is not
// settled yet (no answer, the database did not take the correction, its
// record waits in the send journal) stays there for the next look.
// The question itself (GETRET, or GetRet in HTTP mode) and the correction of
// the record, in one transaction; shows nothing but the transport's boxes
// (none when silent). A batch GETRET cannot name (multimedia,
// personalised, an SMS single command or HTTP-mode batch) is settled by the
// balance noted before it (recordwriter.h) at the same time
// (SettleBatchByBalance); such an SMS batch without a note (an older
// program's) can never be settled: its numbers stay in doubt in its record,
// for the user.
TBatchCheck ReconcileUnconfirmedBatch(bool silent);
// A send's own batch left in doubt, looked at again before its summary
// (ReconcileUnconfirmedBatch, silent), so that the summary says what became
// of it rather than a box after it: records are the records the send wrote,
// rows the recipient rows that batch holds in them (one a number and part).
struct TDoubtLook {
    int Taken = 0;        // its rows now delivered in records
    int InDoubt = 0;      // its rows still in doubt (kept apart, or still named for GETRET)
    bool Others = false;  // the look settled another send's batch as taken: tell it (TellBatchCorrected)
};
TDoubtLook LookAgainAtOwnBatch(const QList<int> &records, int rows);

// An earlier send's batch of the first place that GETRET can no longer
// name, once a later batch reached the gateway (it knows the last batch
// only), and that neither it nor the balance settled before: its numbers
// are kept apart in its record (InDoubtErrorCode), so that a resend asks
// before it sends them again, and it leaves the recovery files.
void KeepUnconfirmedBatchApart();

// Settles by the balance (-1: not read) the batch the recovery files keep
// for the balance, and a batch GETRET can name whose balance before it was
// noted (taken, it counts as delivered; not taken, it goes; anything else
// leaves it for GETRET). For the first: when it fell by the batch's cost
// since before the batch, its numbers count as delivered (Corrected); when it is the same, they are
// plain failures (NotArrived); any other balance (something else was
// charged or recharged meanwhile) cannot tell, and they stay in doubt for
// the user (NotArrived). Every balance a send reads before it charges
// settles it (SendBalanceGate).
TBatchCheck SettleBatchByBalance(int balance);

// Asks the gateway which batch it took last (GETRET, GetRet in HTTP mode),
// over a connection of its own (the kept one of a running send stays):
// false without an answer (the transport's box unless silent); else
// *identification is that batch's (number "," marker), empty when it names
// none.
bool AskLastBatch(bool silent, QString *identification);
// Settles the batch in doubt: asks now (askNow) or after a while; while
// the gateway does not answer, asks again every UnconfirmedBatchRetryMs
// (2 minutes), never while a send, receive or upload runs. A corrected
// batch shows "为避免多发现象，已刷新发送成功记录". The records of a send
// that wait in the send journal (the disk was full) are stored as soon as
// the disk has room again (looked at every WaitingRecordsRetryMs, 5
// seconds), and the record panels on show list them at once. Called after
// every send and at start-up. Needs an event loop for the later tries.
void SettleUnconfirmedBatch(bool askNow);
extern int UnconfirmedBatchRetryMs;
extern int WaitingRecordsRetryMs;
// A later try is waiting.
bool UnconfirmedBatchWatched();

// Reads the charge coefficient (GETGD on the kept connection, GetParas in
// HTTP mode) into ChargeCoefficient. False when it could not be read (the
// user has been told "获取通道设置失败"); a coefficient of 0 becomes 1.0.
bool ChargeCoefficientQuery();

// Before a send that keeps records sends anything: true when a record can be
// written now, no earlier send's record waits in the send journal and (with
// journal) the disk has room (SendRoomLeft, sendstop.h) and the journal can
// be written. Otherwise shows "操作失败" and the reason (not in a silent send;
// with why, puts it there instead) and returns false.
bool SendRecordsWritable(bool journal, QString *why = nullptr);

// ---- Pieces (also used by the tests and the account windows) ---------------------------

// The balance text of a GETBAL reply: from character 13 up to the "<EOF>"
// ((position of the first "O") - (position of the first "C") - 4 characters).
QString BalanceText(const QString &reply);
// The units messageCount messages need up front: messages times coefficient,
// truncated toward zero, with the coefficient taken to 4 decimals (exact, no
// float rounding).
qint64 NeededUnits(qint64 messageCount, double coefficient);
// The units the gateway charges for one request of `messages` messages:
// rounded up.
qint64 ChargedUnits(qint64 messages, double coefficient);
// The identification in a GETRET reply when it reports "True", else empty.
QString RecoveredBatchId(const QString &reply);

// What the entry needs of windows it does not own; each may stay empty.
struct TSendEntryHooks {
    // The recharge window, opened when the user wants to recharge after
    // "账户余额不足".
    std::function<void()> openRecharge;
    // The compose window's "普通通道" choice, made when the gateway reports a
    // coefficient of 0.
    std::function<void()> selectNormalChannel;
};
TSendEntryHooks &SendEntryHooks();
