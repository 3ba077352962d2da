#pragma once
// The SMS send engine: sends one text to every recipient of tempMobileAll and
// records the outcome.
//
// The text is cut into message parts; each part goes to all recipients in
// batches, numbers that start with "0" (iType 1) in a pass of their own with
// the fixed-line part length. Per batch the engine uses single commands
// (SENDSMS, SENDSCHESMS, SENDTASK), a bulk batch (SENDC after one SENDA per
// part), a zipped number file (fileupload.h) or, in HTTP mode, the HTTP-mode
// calls. A batch answered with an error is tried again; a batch without an
// answer is judged by the balance (see SendBatches). Every part is recorded
// through the record writer; the exchanges go to the daily log.
//
// The engine has no window of its own: it reports in the send progress window
// (progresswindows.h), asks and summarises through MsgBox, and disables the
// window that asked for the send while it runs.
//
// Main thread only. SendEntry (sendentry.h) calls it with the kept connection
// open; it never closes that connection for good.
#include "data/operationwindows.h"
#include "send/sendstate.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Who asks for a send. The entry dispatches by it; the engine asks its
// question and writes records only for the compose window.
enum class TSendOrigin {
    ComposeWindow, // the compose window (also its timed send and greeting sends through it)
    PersonalList,  // the personalised-send window: the personalised loop sends
    Unattended,    // timed and task sends without the compose window (task wizard, task timer)
};

// What the sender hands over for one send.
struct TSmsSendJob {
    TSendOrigin Origin = TSendOrigin::ComposeWindow;
    // The text to send, without signature blocks (GetContent).
    QString Text;
    // The signed text choice "签名短信：" is on.
    bool SignedContent = true;
    // Numbers that start with "0" carry the signature block too.
    bool AppendSignature = true;
    // The compose window's "长短信" box is ticked and enabled with the signed
    // text chosen: the fixed-line pass sends the text without its part marks.
    bool RemovePartMarks = false;
    // The window that asked (compose window or task wizard) and its send
    // button: disabled while the engine runs, enabled again afterwards. May
    // be null.
    WindowRef Window;
    WindowRef SendButton;
    // Runs when the engine has finished, with its result; the compose window
    // empties its text boxes here.
    std::function<void(bool result)> Finished;
    // Runs in place of Finished when the disk stopped the send with numbers
    // left: the window keeps its text, and the numbers that went out have
    // left its list (or wait to, sendstop.h): it shows its list again.
    std::function<void()> Stopped;
    // The send is the window's own: it takes over what an earlier send the
    // disk stopped kept for the window (sendstop.h), and what it keeps
    // itself takes that place. A channel test, which sends its test text to
    // the same list, leaves them as they are.
    bool TakesOverStopped = true;
    // A task send (SENDTASK): the task it submits, stored before the send
    // (tasks.h), which a packet left in doubt names; 0 for none.
    int TaskId = 0;
    // Said in the same box as the reason when the send stops before anything
    // went out (SendEntry): where what it was to send stays and how to send
    // it again. Empty: the reason alone, as it comes.
    QString NotStartedNote;
};

// AutoSendMode (core/send/sendstate.h): an unattended send through the compose
// window (greetings): no question, no progress window, no summary. Cleared by
// the engine at its end, which also hides and closes the window of the job.
// Milliseconds between the tries of a batch answered with an error (2000).
extern int SendRetryDelayMs;
// Tries per batch (3).
constexpr int SendTries = 3;
// A send of at most this many numbers (16384) keeps them in memory as it
// plans its batches, so that it reads the recipient table once; a larger
// one writes them, as it plans, to a file of its own in the program folder
// (no name, owner only, gone with the send) and reads them back from there
// as it sends. Without such a file (SendSpillNumbers off, or the folder
// takes none) it reads the table again, a slice at a time.
extern int SendKeptNumbers;
extern bool SendSpillNumbers;

// Sends the job's text to the rows of tempMobileAll; messageCount (recipients
// times parts) drives the progress and the summary. noConfirm skips the
// question "确定是否发送?". Returns true unless a batch failed.
//
// A batch without an answer is judged by the balance, read over its own
// connection so that the kept connection goes on: the batch counts as sent
// only when the balance fell by at least what the confirmed batches and this
// one cost (messages times ChargeCoefficient, rounded up per request as the
// gateway charges); otherwise it counts as failed (it never reached the
// gateway: nothing is in doubt) and the send stops. Only a batch whose
// balance cannot be read stays in doubt, in the recovery files, for GETRET.
// Every batch of a send that keeps records is named in the recovery files
// before it goes out (also when an earlier send's batch is still in doubt,
// which comes back when this one turns out not to have reached the gateway),
// so that a send killed while it waits for an answer is settled at the next
// start or send.
//
// A send from the compose window keeps a journal of every part of it from
// the start, so that the records of parts it never reaches are written too
// (all their numbers failed) when it stops and its records must wait. It
// stops before a batch the disk has no room to record, or that its journal
// cannot take; the numbers that went out then leave the list (sendstop.h)
// and the window keeps its text (Stopped in place of Finished) and the
// others, failed in the send's records, which the window's next send takes
// over. A number a batch left in doubt counts as gone out here.
bool SendBatches(int messageCount, bool noConfirm, const TSmsSendJob &job);

// ---- Pieces (also used by the tests) -------------------------------------------------

// The number as it goes on the wire: the first 13 characters of the stored
// value (only the first 6 when those hold a double-byte character), without
// "#", "," and "<" (which would change the command or the list).
QString WireNumber(const QString &stored);

// The text without its part marks "(i/n)": i and n whole numbers from 1, one
// to three digits without a leading zero, so "(10/12)" goes as "(1/3)" does.
QString RemoveSmsPartMarks(const QString &text);

// The message parts of the job's text, each with its signature block: for
// the mobile pass (fixedLine false) or for numbers that start with "0".
QStringList SmsSendParts(const TSmsSendJob &job, bool fixedLine);

// Cuts numbers into batches of at most batchSize numbers whose list (joined
// with ",") takes at most listBudget bytes in GBK; a batch holds at least one
// number. Returns the size of each batch in order.
QList<int> PlanBatches(const QStringList &numbers, int batchSize, int listBudget);

// PlanBatches a number at a time, for lists read a slice at a time.
class BatchPlanner {
public:
    BatchPlanner(int batchSize, int listBudget) : m_limit(qMax(1, batchSize)), m_budget(listBudget) {}
    // The next number, by its length in GBK bytes.
    void add(int length);
    QList<int> plan() const;

private:
    int m_limit;
    int m_budget;
    int m_count = 0;
    qint64 m_bytes = 0;
    QList<int> m_plan;
};

// The GBK length of a wire number.
int WireLength(const QString &number);

// The marker of a batch: the local time as "mmddhhMMsszzz" (13 digits).
QString BatchMarker();
// The marker of a batch sent at the given moment (local month to millisecond).
QString BatchMarkerAt(qint64 msecsSinceEpoch);

// A line of the day's log file without time stamp (replies, the balance).
void WriteDailyLogPlain(const QString &text);
// A stamped line of the day's log file (WriteDailyLog) whose text is head
// followed by a batch's numbers as they went on the wire (GBK, written as
// they stand).
void WriteDailyLogWire(const QString &head, const QByteArray &wire);
