#pragma once
// The task tables and what is done with them, without any window.
//
//   tTask        one row per task (its kind, schedule, reminders, SMS text)
//   tTaskChild   one row per occurrence date (bMess: 0 open, 1 done,
//                2 a due timed SMS whose send started and was not confirmed)
//   tTaskMobile  the recipients of a send-SMS or timed-SMS task
//
// Kinds: 1 "发送短信" (sent to the gateway at once as a server-side schedule,
// SENDTASK), 3 "定时短信" (kept here and sent by the running program when due),
// 0 "工作提醒" (a note shown on the desktop when due). Any kind but the timed
// SMS may carry a desktop reminder and an SMS reminder (its own SENDTASK to
// the reminder numbers) a number of minutes before the task time.
//
// Every statement takes its values as bound parameters; a save or a delete
// is one transaction, so a failure leaves the task as it was stored.
#include "data/operationwindows.h"
#include "send/lostanswer.h"
#include "send/taskrecurrence.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace TaskKind {
constexpr int WorkReminder = 0;
constexpr int SendSms = 1;
constexpr int TimedSms = 3;
} // namespace TaskKind

struct TaskRecord {
    int SchedulerID = -1; // -1: not stored yet
    QString Subject;
    QString TaskContent;
    TaskSchedule Schedule;
    int TaskType = TaskKind::SendSms;
    bool DesktopInfo = false;
    int DesktopInfoTime = 5;
    bool SmsInfo = false;
    int SMSInfoTime = 5;
    QString SmsInfoMobile; // one number per line
    QString SMSContent;
    int Finnish = 0;
    QDateTime CreateTime;

    // The reminder numbers, one per non-empty line.
    QStringList reminderNumbers() const;
    // The gateway runs this task's SMS (a send-SMS task).
    bool gatewaySendsSms() const { return TaskType == TaskKind::SendSms; }
};

// ---- Store ------------------------------------------------------------------------------

// Reads the task's row; false (with the box "读取失败!") when it cannot be read.
bool LoadTaskRecord(int schedulerId, TaskRecord &task);

// Writes a task, its recipients and its occurrences in one transaction:
//  - tTask: inserted for a new task (CreateTime now), else updated in place
//    (the id stays);
//  - tTaskMobile: replaced by the rows of tempMobileAll (send-SMS and timed
//    SMS only), the first successCount of them with bSuccess;
//  - tTaskChild: replaced by one row per date; a row starts done (bMess 1)
//    when the gateway carries the task out (a send-SMS task it accepted, or
//    an SMS reminder) and no desktop reminder waits for it;
//  - Finnish: 1 when nothing is left for the program to do (a send-SMS task
//    the gateway accepted, a work reminder with an SMS reminder), else 0.
// submitted: the gateway accepted the task SMS (send-SMS tasks).
// Returns the task's id, or -1 after the box "保存失败!".
int SaveTaskRecord(TaskRecord &task, const QList<QDate> &dates, int successCount, bool submitted,
                   const QDateTime &now = QDateTime::currentDateTime());

// Deletes the task with its occurrences and recipients in one transaction;
// false after the box "删除失败".
bool DeleteTask(int schedulerId);

// Marks an occurrence done and, when none of the task's occurrences is left
// open, the task finished. *finished (when given) tells which. False after
// the box "读表失败" when the check could not be read.
bool MarkOccurrenceDone(int occurrenceId, int schedulerId, bool *finished = nullptr);

// A task that can no longer be changed: one of its occurrences is done, or
// it is not a work reminder, or it has an SMS reminder.
bool TaskIsViewOnly(int schedulerId);

// Fills tempMobileAll with the task's recipients (iType by the number).
bool StageTaskRecipients(int schedulerId);

// ---- Calendar ---------------------------------------------------------------------------

// One occurrence as the calendar shows it.
struct TaskEvent {
    int SchedulerID = 0;
    int OccurrenceID = 0;
    QString Subject;
    QDateTime Start; // occurrence date + task time
    bool Done = false;
    int TaskType = 0;
};

// The occurrences from `from` to `to` (days included), ordered by start;
// taskId > 0: of that task only.
QList<TaskEvent> TaskEventsBetween(QDate from, QDate to, int taskId = 0);

// ---- Submission -------------------------------------------------------------------------

// What the wizard (or an unattended caller) hands to the gateway for a task.
struct TaskSubmission {
    TaskRecord Task;
    QList<QDate> Dates;    // the occurrence dates
    int Recipients = 0;    // rows of tempMobileAll
    int MessageCount = 0;  // messages of one occurrence (parts per recipient)
    int Parts = 0;         // parts of the SMS text
    // Said with the reason when the task SMS's send stops before the gateway
    // took anything (TSmsSendJob::NotStartedNote): where the task stays.
    QString NotStartedNote;

    // Computes the dates and counts from the task and tempMobileAll.
    void prepare();
    // Messages the gateway will charge: the task SMS (send-SMS tasks) and the
    // SMS reminders, over all dates.
    int chargedTotal() const;
    // The reminder's "#SENDTASK#" fields 2 to 10 ("numbers#args#content" +
    // the shifted schedule fields + the total); empty without an SMS reminder.
    QString reminderSendArgs() const;
    // Mode 3: "系统计算出0条短信,不能发送" for nothing to charge, else the
    // question of the charge; false unless OK. Only asked for a send-SMS
    // task or one with an SMS reminder; true otherwise.
    bool confirm(QWidget *parent = nullptr) const;
    // Mode 2: the task SMS through the send entry as SENDTASK packets (send-SMS
    // tasks only; any other kind returns true at once and sends nothing).
    // *sent: the numbers the gateway took (LastSentCount).
    //
    // A packet goes once: one whose answer was lost is judged by the balance
    // (its cost against the balance before it), in both modes. A task stored
    // before it is submitted (Task.SchedulerID > 0, as the wizard stores it)
    // is stored again with what the gateway took as the send ends
    // (SaveTaskRecord with *sent, submitted when all of it was taken); a
    // packet the balance cannot judge yet stays in doubt naming the task
    // (recordwriter.h), also when the program is killed while it waits, and
    // once the balance shows it taken the task is stored as submitted
    // (SettleTaskPacket). The summary of a send with packets not taken says
    // where the task is and what to do.
    bool submitTaskSms(const WindowRef &window, int *sent) const;
    // The SMS reminder's own SENDTASK; true when the gateway took it. It goes
    // once: an answer that was lost is judged by the balance read before it,
    // and one nothing can judge shows the box that says so (owned by
    // window) and counts as not taken. A packet of the task in doubt is
    // settled by that balance first; while it stays in doubt, what the
    // reminder costs is taken from its balance before (TakeKnownCharge).
    bool submitReminder(QWidget *window = nullptr) const;
};

// A task made without the wizard (a contact's yearly reminder): stored
// first, then its SMS goes to the gateway without the charge question and
// the task is stored with what the gateway took. A task of which the
// gateway took nothing, with nothing in doubt, is not kept. True when the
// gateway took it all.
bool SubmitTaskUnattended(TaskRecord &task);

// A task's SENDTASK packet whose answer was lost, settled later by the
// balance (answer): taken, its numbers are stored as taken and, when it was
// the rest of the task's submission (rest), the task as submitted, as
// SaveTaskRecord stores a task the gateway accepted (Finnish 1, its
// occurrences done unless a desktop reminder waits for them); not taken,
// nothing changes; cannot tell (something else moved the balance), the user
// is told that the task's submission cannot be known, and nothing changes.
// The task panels on show are told. False when the database did not take it.
bool SettleTaskPacket(int schedulerId, const QStringList &numbers, bool rest, TLostAnswer answer);

// A text the gateway command can carry (no "#args#" nor "<EOF>").
bool TaskTextIsSendable(const QString &text);

// ---- Reminders and due tasks -----------------------------------------------------------

// One open occurrence of today (or tomorrow, for a reminder whose lead
// reaches back into today) that needs the program: a desktop reminder or a
// timed SMS.
struct TodayTaskRow {
    int SchedulerID = 0;
    QTime Time;
    int DesktopInfoTime = 0;
    int OccurrenceID = 0;
    int TaskType = 0;
    int SmsInfo = 0;
    QDate Date;
    bool DesktopInfo = false;
    QString Subject;
    QString SMSContent;
    QDateTime moment() const { return QDateTime(Date, Time); }
};

// A reminder that is due.
struct DueReminder {
    int SchedulerID = 0;
    int OccurrenceID = 0;
    QString Subject;
    QDateTime Moment; // the task's date and time
};

// Due tests, on the full date and time:
//  - a timed SMS from its time until 60 minutes after;
//  - a reminder from one minute before its reminder time (task time less the
//    lead) until one minute after the task time.
bool TimedSmsIsDue(const TodayTaskRow &row, const QDateTime &now);
bool ReminderIsDue(const TodayTaskRow &row, const QDateTime &now);

// The main window's task timer: holds today's open occurrences and acts on
// them at each tick. The window side fills the hooks; the clock is injected.
class TaskDueMonitor {
public:
    struct Hooks {
        std::function<QDateTime()> now;                 // the clock; the system clock when empty
        std::function<bool()> busy;                     // a send runs or the wizard is on: the tick waits
        // A sender window is open with the list the user prepares in the
        // staging table: a due timed SMS (which stages its own numbers)
        // waits until it closes; due reminders show all the same.
        std::function<bool()> stagingInUse;
        std::function<void(bool)> setTimerActive;       // TimerTask on or off
        // Sends a due timed SMS to the task's recipients (staged by the
        // monitor) with the text; true when the send succeeded.
        std::function<bool(int schedulerId, const QString &content)> sendDueTask;
        // Shows the due reminders (the reminder window adds the rows it does not list yet).
        std::function<void(const QList<DueReminder> &)> showReminders;
        // The outcome of a due send of the task is recorded (its occurrence
        // done, the task finished when nothing of it is left open).
        std::function<void(int schedulerId)> taskRecorded;
    };
    Hooks hooks;

    // (Re)builds today's list for the clock's date and switches the timer.
    void LoadTodayTasks();
    // One tick of the timer: does nothing while busy or while a tick runs;
    // sends nothing while the staging table is in use.
    void TimerTaskTimer();
    // A due timed SMS: stages its numbers, sends, marks done on success.
    bool SendDueTask(int schedulerId, const QString &content, int occurrenceId);

    const QList<TodayTaskRow> &rows() const { return m_rows; }
    QDate listDate() const { return m_date; }
    bool TaskTimerBusy = false;
    bool TimerActive = false;

private:
    QDateTime now() const { return hooks.now ? hooks.now() : QDateTime::currentDateTime(); }
    // The due timed SMS of a tick: each marked as started in the transaction
    // that stages its numbers, then sent; all their outcomes written in one
    // transaction afterwards. The number sent.
    int sendDueTasks(const QList<TodayTaskRow> &due);
    QList<TodayTaskRow> m_rows;
    QDate m_date;
    QList<int> m_failed; // occurrences whose send failed in this run: not tried again
};

// The monitor of the running program.
TaskDueMonitor &TaskMonitor();
