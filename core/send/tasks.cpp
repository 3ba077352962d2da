/*
 * Stores tasks as a tTask row with its recipients in tTaskMobile and one tTaskChild row per
 * occurrence date, submits their SMS and reminder SMS through the gateway, settles packets left in
 * doubt, and watches due occurrences from a timer. tTaskChild.bMess holds each occurrence's state:
 * 0 or null open, 2 claimed by a send in progress, 1 done; loading, viewing, finishing and the
 * monitor all read or write that flag. The scratch table tempMobileAll holds one task's numbers at
 * a time: StageTaskNumbers fills it from tTaskMobile, while SaveTaskRecord and
 * TaskSubmission::prepare read it, so it must be staged first. Writes spanning several statements
 * run inside the Transaction guard, which rolls back on any early return.
 */
#include "send/tasks.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gateway/httpgateway.h"
#include "messagebox.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "data/textroutines.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Dates are stored as yyyy-MM-dd text, so the SQL range tests on dSendDate compare as text in date
// order.
const QString DateFormat = QStringLiteral("yyyy-MM-dd");

QSqlDatabase Connection()
{
    // Passing false returns the named connection without trying to open it; SaveTaskRecord checks
    // isOpen itself.
    return QSqlDatabase::database(TDataModule1::connectionName(), false);
}

QVariant DateValue(const QDate &date)
{
    // An invalid date binds as a null string, so NULL is stored rather than empty text.
    return date.isValid() ? QVariant(date.toString(DateFormat)) : QVariant(QMetaType(QMetaType::QString));
}

// "yyyy-MM-dd..." and "hh:mm..." without the cost of a general parser.
int Digits(const QString &text, int at, int count)
{
    int value = 0;
    for (int i = at; i < at + count; ++i) {
        const int d = text.at(i).unicode() - '0';
        // Any non-digit returns -1, which makes the QDate or QTime built from it invalid. Callers
        // check the length first, so every index read lies inside the text.
        if (d < 0 || d > 9)
            return -1;
        value = value * 10 + d;
    }
    return value;
}

QDate ParseDate(const QString &text)
{
    if (text.size() < 10)
        return QDate();
    // Separators are not checked: "2024-03-05 00:00:00" gives year 2024, month 3, day 5.
    return QDate(Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2));
}

QTime ParseTime(const QString &text)
{
    // A time alone ("hh:mm:ss") or a date and time ("yyyy-MM-dd hh:mm:ss").
    const int at = text.size() >= 16 && text.at(4) == QLatin1Char('-') ? 11 : 0;
    if (text.size() < at + 5)
        return QTime();
    return QTime(Digits(text, at, 2), Digits(text, at + 3, 2));
}

// One transaction on the shared connection; rolled back unless committed.
class Transaction {
public:
    // When transaction() fails, ok() is false and the destructor does nothing.
    explicit Transaction(QSqlDatabase db) : m_db(db) { m_open = m_db.transaction(); }
    ~Transaction()
    {
        if (m_open)
            m_db.rollback();
    }
    bool ok() const { return m_open; }
    bool commit()
    {
        // Cleared before committing, so once commit() is called the destructor never rolls back,
        // whatever commit returned.
        m_open = false;
        return m_db.commit();
    }

private:
    QSqlDatabase m_db;
    bool m_open = false;
};

bool Exec(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (!query.prepare(sql))
        return false;
    // Values bind positionally in list order, so they must match the ? marks of sql one for one.
    for (const QVariant &v : values)
        query.addBindValue(v);
    return query.exec();
}

int OpenOccurrences(int schedulerId, bool *ok)
{
    // A null bMess counts as 0 and a started occurrence (2) counts as open; only rows with bMess 1
    // are closed.
    return QueryInteger(QStringLiteral("select count(*) from tTaskChild where coalesce(bMess,0)<>1 and SchedulerID=?"),
                        {schedulerId}, ok);
}

} // namespace

QStringList TaskRecord::reminderNumbers() const
{
    QStringList numbers;
    // One number per line; trimming drops a trailing carriage return, and blank lines are skipped.
    for (const QString &line : SmsInfoMobile.split(QLatin1Char('\n'))) {
        const QString number = line.trimmed();
        if (!number.isEmpty())
            numbers << number;
    }
    return numbers;
}

// ---- Store ------------------------------------------------------------------------------

bool LoadTaskRecord(int schedulerId, TaskRecord &task)
{
    QSqlQuery query(Connection());
    if (!Exec(query,
              QStringLiteral("select Subject,TaskContent,Cycle,Count,cToday,ExecuteStart,ExecuteEnd,Today,Time,"
                             "TaskType,DesktopInfo,DesktopInfoTime,SmsInfo,SMSInfoTime,SmsInfoMobile,SMSContent,"
                             "Finnish,CreateTime from tTask where SchedulerID=?"),
              {schedulerId}) ||
        !query.next()) {
        // A failed query and a missing row show the same message and return false with task
        // untouched.
        MsgBox::Show(QStringLiteral("读取失败!"));
        return false;
    }
    // Reset first so fields not read here keep their defaults.
    task = TaskRecord();
    task.SchedulerID = schedulerId;
    task.Subject = query.value(0).toString();
    task.TaskContent = query.value(1).toString();
    task.Schedule.Cycle = query.value(2).toInt();
    task.Schedule.Count = query.value(3).toInt();
    task.Schedule.CToday = query.value(4).toString();
    task.Schedule.ExecuteStart = ParseDate(query.value(5).toString());
    task.Schedule.ExecuteEnd = ParseDate(query.value(6).toString());
    task.Schedule.Today = ParseDate(query.value(7).toString());
    task.Schedule.Time = ParseTime(query.value(8).toString());
    // A stored task is a cycle when its date is the empty date.
    if (task.Schedule.Today == EmptyTaskDate() || !task.Schedule.Today.isValid()) {
        if (task.Schedule.Cycle == TaskCycleKind::OneOff)
            task.Schedule.Cycle = TaskCycleKind::Daily;
        task.Schedule.Today = QDate();
    } else {
        task.Schedule.Cycle = TaskCycleKind::OneOff;
    }
    task.TaskType = query.value(9).toInt();
    task.DesktopInfo = query.value(10).toInt() != 0;
    task.DesktopInfoTime = query.value(11).toInt();
    task.SmsInfo = query.value(12).toInt() != 0;
    task.SMSInfoTime = query.value(13).toInt();
    task.SmsInfoMobile = query.value(14).toString();
    task.SMSContent = query.value(15).toString();
    task.Finnish = query.value(16).toInt();
    // CreateTime stays null when the stored text does not match this format.
    task.CreateTime = QDateTime::fromString(query.value(17).toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return true;
}

int SaveTaskRecord(TaskRecord &task, const QList<QDate> &dates, int successCount, bool submitted,
                   const QDateTime &now)
{
    QSqlDatabase db = Connection();
    // The gateway has something to send for each occurrence: the task's own SMS once submitted, or
    // the reminder SMS.
    const bool gatewayRuns = (task.gatewaySendsSms() && submitted) || task.SmsInfo;
    // Such occurrences are written done at once unless DesktopInfo asks for a desktop reminder,
    // which the monitor shows only from open occurrences.
    const bool occurrenceDone = gatewayRuns && !task.DesktopInfo;
    // A SendSms task is finished once submitted, a TimedSms task only when it has no dates, and
    // any other kind when SmsInfo is set.
    if (task.TaskType == TaskKind::SendSms)
        task.Finnish = submitted ? 1 : 0;
    else if (task.TaskType == TaskKind::TimedSms)
        task.Finnish = dates.isEmpty() ? 1 : 0;
    else
        task.Finnish = task.SmsInfo ? 1 : 0;

    const TaskSchedule &s = task.Schedule;
    // Twenty-three values in the order of columns. A one-off stores 0, "0" and NULL in the cycle
    // fields; a cycle stores the empty date as Today, which LoadTaskRecord reads back as a cycle.
    // The literal 0s and empty strings fill DesktopInfoAlready, Receivertype, RecCondDesc and
    // RecCondSQL.
    QVariantList values{task.Subject,
                        task.TaskContent,
                        s.Cycle,
                        s.isCycle() ? s.Count : 0,
                        s.isCycle() ? s.CToday : QStringLiteral("0"),
                        s.isCycle() ? DateValue(s.ExecuteStart) : DateValue(QDate()),
                        s.isCycle() ? DateValue(s.ExecuteEnd) : DateValue(QDate()),
                        DateValue(s.isCycle() ? EmptyTaskDate() : s.Today),
                        s.Time.toString(QStringLiteral("hh:mm")) + QStringLiteral(":00"),
                        task.TaskType,
                        task.DesktopInfo ? 1 : 0,
                        task.DesktopInfoTime,
                        0,
                        task.SmsInfo ? 1 : 0,
                        task.SMSInfoTime,
                        task.SmsInfoMobile,
                        task.SMSContent,
                        0,
                        QString(),
                        QString(),
                        task.Finnish,
                        now.date().toString(DateFormat),
                        now.time().toString(QStringLiteral("hh:mm:ss"))};
    const QString columns = QStringLiteral(
        "Subject,TaskContent,Cycle,Count,cToday,ExecuteStart,ExecuteEnd,Today,Time,TaskType,DesktopInfo,"
        "DesktopInfoTime,DesktopInfoAlready,SmsInfo,SMSInfoTime,SmsInfoMobile,SMSContent,Receivertype,RecCondDesc,"
        "RecCondSQL,Finnish,PromptDate,PromptTime");

    // Every failure after the guard is created returns through here, and the Transaction
    // destructor rolls back.
    auto fail = [] {
        MsgBox::Show(QStringLiteral("保存失败!"));
        return -1;
    };
    if (!db.isOpen())
        return fail();
    Transaction transaction(db);
    if (!transaction.ok())
        return fail();
    QSqlQuery query(db);
    int id = task.SchedulerID;
    if (id <= 0) {
        // Twenty-three "?," marks plus the closing "?)" for CreateTime make 24, matching values
        // once CreateTime is appended.
        const QString marks = QStringLiteral("?,").repeated(values.size());
        values << now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (!Exec(query, QStringLiteral("insert into tTask (") + columns + QStringLiteral(",CreateTime) values(") +
                             marks + QStringLiteral("?)"),
                  values))
            return fail();
        id = query.lastInsertId().toInt();
        if (id <= 0)
            return fail();
    } else {
        // Builds "Subject=?,TaskContent=?,..." from columns; CreateTime is never changed by an
        // update.
        QString set;
        for (const QString &column : columns.split(QLatin1Char(',')))
            set += (set.isEmpty() ? QString() : QStringLiteral(",")) + column + QStringLiteral("=?");
        values << id;
        // Exactly one row must change, so an id no longer in tTask fails instead of saving
        // nothing.
        if (!Exec(query, QStringLiteral("update tTask set ") + set + QStringLiteral(" where SchedulerID=?"), values) ||
            query.numRowsAffected() != 1)
            return fail();
    }

    // Recipients: the staged rows in table order.
    if (!Exec(query, QStringLiteral("delete from tTaskMobile where SchedulerID=?"), {id}))
        return fail();
    // Recipients are fully replaced, and a WorkReminder keeps none. The first successCount staged
    // rows by rowid get bSuccess 1: five staged rows with successCount 3 give 1, 1, 1, 0, 0. A
    // negative count is clamped to 0; a contact id of 0 or an empty name is stored as NULL.
    if (task.TaskType != TaskKind::WorkReminder &&
        !Exec(query,
              QStringLiteral("insert into tTaskMobile (SchedulerID,cMobile,contactId,contactName,bSuccess) "
                             "select ?,phone,nullif(contactid,0),nullif(contactname,''),"
                             "case when rowid in (select rowid from tempMobileAll order by rowid limit ?) then 1 "
                             "else 0 end from tempMobileAll order by rowid"),
              {id, qMax(0, successCount)}))
        return fail();

    // Occurrences.
    if (!Exec(query, QStringLiteral("delete from tTaskChild where SchedulerID=?"), {id}))
        return fail();
    // Occurrences are replaced as well; the statement is prepared once and rebound for each date.
    if (!query.prepare(QStringLiteral(
            "insert into tTaskChild (SchedulerID,dSendDate,bDestop,bSMS,bMess) values(?,?,?,?,?)")))
        return fail();
    for (const QDate &date : dates) {
        query.addBindValue(id);
        query.addBindValue(date.toString(DateFormat));
        query.addBindValue(task.DesktopInfo ? 1 : 0);
        query.addBindValue(task.SmsInfo ? 1 : 0);
        query.addBindValue(occurrenceDone ? 1 : 0);
        if (!query.exec())
            return fail();
    }
    if (!transaction.commit())
        return fail();
    // The id and CreateTime are written back only after commit, so a failed save leaves a new
    // task's SchedulerID at or below 0.
    task.SchedulerID = id;
    if (task.CreateTime.isNull())
        task.CreateTime = now;
    return id;
}

bool DeleteTask(int schedulerId)
{
    QSqlDatabase db = Connection();
    Transaction transaction(db);
    QSqlQuery query(db);
    // Child tables go before tTask; the first failing step stops the chain and the guard rolls
    // back every delete already done.
    const bool ok = transaction.ok() &&
                    Exec(query, QStringLiteral("delete from tTaskChild where SchedulerID=?"), {schedulerId}) &&
                    Exec(query, QStringLiteral("delete from tTaskMobile where SchedulerID=?"), {schedulerId}) &&
                    Exec(query, QStringLiteral("delete from tTask where SchedulerID=?"), {schedulerId}) &&
                    transaction.commit();
    if (!ok)
        MsgBox::Show(QStringLiteral("删除失败"));
    return ok;
}

bool MarkOccurrenceDone(int occurrenceId, int schedulerId, bool *finished)
{
    if (finished)
        *finished = false;
    // The two updates run as separate statements; the task is marked finished only when the count
    // finds no occurrence left open.
    if (!ExecSqlStatement(QStringLiteral("update tTaskChild set bMess=1 where ID=?"), false, {occurrenceId}))
        return false;
    bool ok = false;
    const int open = OpenOccurrences(schedulerId, &ok);
    if (!ok) {
        MsgBox::Show(QStringLiteral("读表失败"));
        return false;
    }
    if (open == 0) {
        if (!ExecSqlStatement(QStringLiteral("update tTask set Finnish=1 where SchedulerID=?"), false, {schedulerId}))
            return false;
        if (finished)
            *finished = true;
    }
    return true;
}

bool TaskIsViewOnly(int schedulerId)
{
    // Any occurrence done or started (bMess nonzero) makes the task view-only.
    if (QueryInteger(QStringLiteral("select count(*) from tTaskChild where bMess<>0 and SchedulerID=?"),
                     {schedulerId}) > 0)
        return true;
    QSqlQuery query(Connection());
    if (!Exec(query, QStringLiteral("select TaskType,SmsInfo from tTask where SchedulerID=?"), {schedulerId}) ||
        !query.next())
        return true;
    // Only a WorkReminder without an SMS reminder stays editable.
    return query.value(0).toInt() != TaskKind::WorkReminder || query.value(1).toInt() != 0;
}

namespace {

// Fills tempMobileAll with the task's distinct numbers (in the caller's
// transaction).
bool StageTaskNumbers(QSqlQuery &query, int schedulerId)
{
    // Clears the scratch table so only this task's numbers are staged. Grouping by cMobile drops
    // duplicates, min(rowid) keeps first-appearance order, and max picks a non-null contact name
    // and id. Numbers starting with 0 get iType 1, which prepare charges by PhsSmsLength.
    return query.exec(QStringLiteral("delete from tempMobileAll")) &&
           Exec(query,
                QStringLiteral("insert into tempMobileAll (phone,contactname,contactid,iType) "
                               "select cMobile,coalesce(max(contactName),''),coalesce(max(contactId),0),"
                               "case when substr(cMobile,1,1)='0' then 1 else 0 end from tTaskMobile "
                               "where SchedulerID=? and cMobile is not null and cMobile<>'' "
                               "group by cMobile order by min(rowid)"),
                {schedulerId});
}

} // namespace

bool StageTaskRecipients(int schedulerId)
{
    QSqlDatabase db = Connection();
    Transaction transaction(db);
    QSqlQuery query(db);
    // Commits only after both staging statements succeed; otherwise the scratch table is left as
    // it was.
    const bool ok = transaction.ok() && StageTaskNumbers(query, schedulerId) && transaction.commit();
    if (!ok)
        MsgBox::Show(QStringLiteral("操作失败"));
    return ok;
}

// ---- Calendar ---------------------------------------------------------------------------

QList<TaskEvent> TaskEventsBetween(QDate from, QDate to, int taskId)
{
    QList<TaskEvent> events;
    QSqlQuery query(Connection());
    query.setForwardOnly(true);
    QString sql = QStringLiteral(
        "select h.SchedulerID,b.ID,h.Subject,b.dSendDate,h.Time,b.bMess,h.TaskType from tTask h inner join "
        "tTaskChild b on h.SchedulerID=b.SchedulerID where b.dSendDate>=? and b.dSendDate<=?");
    QVariantList values{from.toString(DateFormat), to.toString(DateFormat)};
    if (taskId > 0) {
        sql += QStringLiteral(" and h.SchedulerID=?");
        values << taskId;
    }
    // Same-day events come in time order, then by occurrence id.
    sql += QStringLiteral(" order by b.dSendDate,h.Time,b.ID");
    if (!Exec(query, sql, values))
        return events;
    while (query.next()) {
        TaskEvent e;
        e.SchedulerID = query.value(0).toInt();
        e.OccurrenceID = query.value(1).toInt();
        e.Subject = query.value(2).toString();
        // The occurrence's date is combined with the task's Time.
        e.Start = QDateTime(ParseDate(query.value(3).toString()), ParseTime(query.value(4).toString()));
        // Only bMess 1 counts as done; a started occurrence (2) shows as not done.
        e.Done = query.value(5).toInt() == 1;
        e.TaskType = query.value(6).toInt();
        events.append(e);
    }
    return events;
}

// ---- Submission -------------------------------------------------------------------------

bool TaskTextIsSendable(const QString &text)
{
    return IsSafeGatewayField(text);
}

void TaskSubmission::prepare()
{
    // Dates cover the whole range. Recipient and iType counts come from tempMobileAll, so the
    // task's numbers must be staged before this call; a WorkReminder has no recipients.
    Dates = TaskOccurrenceDates(Task.Schedule);
    Recipients = Task.TaskType == TaskKind::WorkReminder
                     ? 0
                     : QueryInteger(QStringLiteral("select count(*) from tempMobileAll"));
    const int fixedLine = Task.TaskType == TaskKind::WorkReminder
                              ? 0
                              : QueryInteger(QStringLiteral("select count(*) from tempMobileAll where iType=1"));
    const int n = SmsCharCount(Task.SMSContent);
    // Ceiling division: a message one character over SmsLength needs 2 parts, an empty one 0.
    const int parts = (n + SmsLength - 1) / SmsLength;
    const int phsParts = (n + PhsSmsLength - 1) / PhsSmsLength;
    // Rows of iType 1 are charged phsParts each and the rest parts each: 10 recipients with 2 of
    // iType 1 give 8*parts + 2*phsParts.
    MessageCount = parts * (Recipients - fixedLine) + phsParts * fixedLine;
    QStringList split;
    SplitSmsParts(Task.SMSContent, split);
    // Parts is the number of pieces SplitSmsParts produces; chargedTotal uses it, not
    // MessageCount.
    Parts = int(split.size());
}

int TaskSubmission::chargedTotal() const
{
    const int d = int(Dates.size());
    // Example: 10 recipients, 3 dates and 2 parts give 60; 2 reminder numbers add one message per
    // number and date, 6, for 66 in all.
    int total = Task.gatewaySendsSms() ? Recipients * d * Parts : 0;
    if (Task.SmsInfo)
        total += int(Task.reminderNumbers().size()) * d;
    return total;
}

QString TaskSubmission::reminderSendArgs() const
{
    if (!Task.SmsInfo)
        return QString();
    const QStringList numbers = Task.reminderNumbers();
    const TaskSchedule shifted = ShiftedSchedule(Task.Schedule, Task.SMSInfoTime);
    // Nine fields: the numbers joined by commas, the caption plus the subject, the six schedule
    // fields from TaskScheduleArgsText, and the reminder total. The subject is cut to 66 GBK bytes
    // before the caption is put in front; the total multiplies the numbers by the shifted
    // schedule's own date count.
    return numbers.join(QLatin1Char(',')) + QStringLiteral("#args#") + QStringLiteral("[提醒]") +
           LeftGbkBytes(Task.Subject, 66) + TaskScheduleArgsText(shifted) +
           QString::number(numbers.size() * TaskOccurrenceCount(shifted));
}

bool TaskSubmission::confirm(QWidget *parent) const
{
    // Nothing is charged, so no prompt is shown.
    if (!Task.gatewaySendsSms() && !Task.SmsInfo)
        return true;
    const int n = chargedTotal();
    // A zero total blocks the submission with a notice instead of a prompt.
    if (n == 0) {
        MsgBox::Show(QStringLiteral("系统计算出0条短信,不能发送"), QStringLiteral("提示"), MsgBox::Ok,
                     MsgBox::Information, parent);
        return false;
    }
    return MsgBox::Show(QStringLiteral("确定提交到服务器吗？\r\n系统计算出") + QString::number(n) +
                            QStringLiteral("条短信,提交成功后将自动扣费"),
                        QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Question, parent) == MsgBox::IdOk;
}

bool TaskSubmission::submitTaskSms(const WindowRef &window, int *sent) const
{
    if (sent)
        *sent = 0;
    if (!Task.gatewaySendsSms())
        return true;
    RecipientCount = Recipients;
    // MessageCount when positive, else one per recipient; a count of zero means nothing to send
    // and still succeeds.
    const int count = MessageCount > 0 ? MessageCount : RecipientCount;
    if (count == 0)
        return true;
    // TaskScheduleArgs and TaskDateCount are set here and cleared right after SendEntry returns;
    // ScheduleArgs, ScheduleTime and LastSentCount are reset for this send.
    TaskScheduleArgs = TaskScheduleArgsText(Task.Schedule);
    TaskDateCount = int(Dates.size());
    ScheduleArgs.clear();
    ScheduleTime.clear();
    LastSentCount = 0;
    TSmsSendJob job;
    job.Origin = TSendOrigin::Unattended;
    job.Text = Task.SMSContent;
    job.Window = window;
    job.NotStartedNote = NotStartedNote;
    // A stored task: a packet left in doubt names it, and it takes what the
    // gateway took as soon as the send ends, before such a packet is looked
    // at again.
    if (Task.SchedulerID > 0) {
        job.TaskId = Task.SchedulerID;
        // Saves a copy of the task with LastSentCount as successCount and the send result as
        // submitted, rewriting its recipient flags and occurrence rows. It reads Dates and
        // LastSentCount through this.
        job.Finished = [this](bool result) {
            TaskRecord stored = Task;
            SaveTaskRecord(stored, Dates, LastSentCount, result);
        };
    }
    const bool result = SendEntry(count, job);
    if (sent)
        *sent = LastSentCount;
    // No later send is a task send.
    TaskScheduleArgs.clear();
    TaskDateCount = 0;
    return result;
}

bool TaskSubmission::submitReminder(QWidget *window) const
{
    const QString args = reminderSendArgs();
    // With no reminder, or while SystemBusy is set, it returns false without contacting the
    // gateway.
    if (args.isEmpty() || SystemBusy)
        return false;
    const QStringList pieces = SplitString(args, QStringLiteral("#args#"));
    // reminderSendArgs yields exactly nine pieces; a "#args#" inside the numbers or subject would
    // change the count, and the reminder is refused.
    if (pieces.size() != 9)
        return false;
    const QString command = BuildGatewayCommand(QStringLiteral("SENDTASK"), QStringList{AccountSerial} + pieces);
    // Only the non-HTTP path needs the command, so an empty command stops that path alone.
    if (!HttpMode && command.isEmpty())
        return false;
    // The balance before it judges an answer that is lost; a packet of the
    // task still in doubt is settled by it first.
    const int before = ReadBalanceNow(TGatewayAccess::Current(true));
    if (before >= 0 && SettleBatchByBalance(before) == TBatchCheck::Corrected)
        TellBatchCorrected();
    GatewayOutcome outcome = GatewayOutcome::NotSent;
    if (HttpMode) {
        // Pieces map as 0 numbers, 1 subject, 2 to 7 schedule fields, 8 total.
        HttpGateway::SendTask(AccountSerial, AccountPassword, pieces.at(0), pieces.at(1), pieces.mid(2, 6),
                              pieces.at(8), QString(), &outcome);
    } else {
        QString reply;
        GatewayExchange exchange;
        GatewayRequest(command, false, true, false, false, 0, nullptr, reply, &exchange);
        outcome = exchange.outcome;
    }
    // The cost follows the total in piece 8 scaled by ChargeCoefficient, and is computed for every
    // outcome so an unknown one can be judged.
    const qint64 cost = ChargedUnits(pieces.at(8).toLongLong(), ChargeCoefficient);
    bool taken = outcome == GatewayOutcome::Accepted;
    // An unknown outcome is decided by JudgeLostBatch from the earlier balance (-1 when unread);
    // only Taken counts as sent.
    if (outcome == GatewayOutcome::Unknown)
        taken = JudgeLostBatch(TLostBatch{before < 0 ? -1 : before, cost, QString()}, window, false) ==
                TLostAnswer::Taken;
    // The charge is recorded only for a reminder the gateway took.
    if (taken)
        TakeKnownCharge(cost);
    return taken;
}

bool SubmitTaskUnattended(TaskRecord &task)
{
    // Unsendable text, and later an empty date list, return false before anything is stored.
    if (!TaskTextIsSendable(task.SMSContent))
        return false;
    TaskSubmission submission;
    submission.Task = task;
    submission.prepare();
    if (submission.Dates.isEmpty())
        return false;
    // Stored before anything goes, so that a packet left in doubt names it.
    if (SaveTaskRecord(task, submission.Dates, 0, false) <= 0)
        return false;
    // Copied back so the submission carries the new SchedulerID and Finnish from the save; the
    // send's Finished callback later rewrites that same row.
    submission.Task = task;
    int sent = 0;
    const bool submitted = submission.submitTaskSms(WindowRef(), &sent);
    TBatchInDoubt doubt;
    // An in-doubt batch matters here only when it names this task. A task is deleted and its id
    // set to -1 only when the send failed, nothing was sent and no batch of it is in doubt.
    const bool inDoubt = ReadBatchInDoubt(&doubt) && doubt.TaskId == task.SchedulerID;
    // Of which the gateway took nothing: not kept.
    if (!submitted && sent == 0 && !inDoubt && DeleteTask(task.SchedulerID))
        task.SchedulerID = -1;
    return submitted;
}

bool SettleTaskPacket(int schedulerId, const QStringList &numbers, bool rest, TLostAnswer answer)
{
    // NotTaken changes nothing; CannotTell only warns, leaving every row as it is, and still
    // returns true.
    if (answer == TLostAnswer::NotTaken)
        return true;
    if (answer == TLostAnswer::CannotTell) {
        const QString name = QueryString(QStringLiteral("select Subject from tTask where SchedulerID=?"), {schedulerId});
        MsgBox::Show(QStringLiteral("任务“") + name +
                         QStringLiteral("”的短信是否已提交到网关无法确定（余额另有变动）。请先向服务商核实，再决定是否重新"
                                        "提交，以免重复扣费。"),
                     QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning);
        return true;
    }
    QSqlDatabase db = Connection();
    bool ok = false;
    {
        // The whole settlement is one transaction: a failure in any group or in the follow-up
        // updates leaves every row as it was.
        Transaction transaction(db);
        QSqlQuery query(db);
        ok = transaction.ok();
        // Numbers go in groups of 1000, each statement binding the id plus at most 1000 numbers:
        // 2500 numbers give statements of 1000, 1000 and 500. An empty list runs none.
        for (qsizetype first = 0; ok && first < numbers.size(); first += 1000) {
            const QStringList group = numbers.mid(first, 1000);
            QVariantList values{schedulerId};
            for (const QString &number : group)
                values << number;
            ok = Exec(query,
                      QStringLiteral("update tTaskMobile set bSuccess=1 where SchedulerID=? and cMobile in (") +
                          QStringList(group.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')'),
                      values);
        }
        // The rest of it: the task stands submitted, as the answer would have stored it.
        if (ok && rest)
            ok = Exec(query, QStringLiteral("update tTask set Finnish=1 where SchedulerID=? and TaskType=?"),
                      {schedulerId, TaskKind::SendSms}) &&
                 Exec(query,
                      QStringLiteral("update tTaskChild set bMess=1 where SchedulerID=? and exists (select 1 from "
                                     "tTask where SchedulerID=? and TaskType=? and coalesce(DesktopInfo,0)=0)"),
                      {schedulerId, schedulerId, TaskKind::SendSms});
        // Releases the query's active statement before committing.
        query.finish();
        ok = ok && transaction.commit();
    }
    // The hook is told only after the commit succeeded.
    if (ok && TaskMonitor().hooks.taskRecorded)
        TaskMonitor().hooks.taskRecorded(schedulerId);
    return ok;
}

// ---- Reminders and due tasks -----------------------------------------------------------

bool TimedSmsIsDue(const TodayTaskRow &row, const QDateTime &now)
{
    // Example: a moment of 09:00 is due from 09:00:00 to 10:00:00; once that hour is past the tick
    // no longer sends it.
    const qint64 seconds = row.moment().secsTo(now);
    return seconds >= 0 && seconds <= 60 * 60;
}

bool ReminderIsDue(const TodayTaskRow &row, const QDateTime &now)
{
    const QDateTime task = row.moment();
    const QDateTime reminder = task.addSecs(-60LL * qMax(0, row.DesktopInfoTime));
    // Example: a moment of 10:00 with a 15-minute lead is due from 09:44 to 10:01; a negative lead
    // counts as 0.
    return now >= reminder.addSecs(-60) && now <= task.addSecs(60);
}

void TaskDueMonitor::LoadTodayTasks()
{
    // The day loaded is kept so a tick reloads when the date changes.
    m_date = now().date();
    m_rows.clear();
    QSqlQuery query(Connection());
    query.setForwardOnly(true);
    // Yesterday for a timed SMS late in the evening, tomorrow for a reminder
    // whose lead reaches back into today.
    if (Exec(query,
             QStringLiteral("select b.SchedulerID,h.Time,h.DesktopInfoTime,b.ID,h.TaskType,h.SmsInfo,b.dSendDate,"
                            "h.DesktopInfo,h.Subject,h.SMSContent from tTask h inner join tTaskChild b on "
                            "h.SchedulerID=b.SchedulerID where (b.bMess=0 or b.bMess is null) and "
                            "(h.DesktopInfo<>0 or h.TaskType=3) and b.dSendDate>=? and b.dSendDate<=? "
                            "order by b.dSendDate,h.Time,b.ID"),
             {m_date.addDays(-1).toString(DateFormat), m_date.addDays(1).toString(DateFormat)})) {
        while (query.next()) {
            TodayTaskRow row;
            row.SchedulerID = query.value(0).toInt();
            row.Time = ParseTime(query.value(1).toString());
            row.DesktopInfoTime = query.value(2).toInt();
            row.OccurrenceID = query.value(3).toInt();
            row.TaskType = query.value(4).toInt();
            row.SmsInfo = query.value(5).toInt();
            row.Date = ParseDate(query.value(6).toString());
            row.DesktopInfo = query.value(7).toInt() != 0;
            row.Subject = query.value(8).toString();
            row.SMSContent = query.value(9).toString();
            // An occurrence in m_failed is left out for the rest of the run.
            if (m_failed.contains(row.OccurrenceID))
                continue;
            m_rows.append(row);
        }
    }
    // The timer runs only while there is a row to watch.
    TimerActive = !m_rows.isEmpty();
    if (hooks.setTimerActive)
        hooks.setTimerActive(TimerActive);
}

void TaskDueMonitor::TimerTaskTimer()
{
    // TaskTimerBusy stops a tick from starting while another is in progress; it is set below and
    // cleared at the end.
    if (TaskTimerBusy || !DataModule1 || !DataModule1->isOpen())
        return;
    if (hooks.busy && hooks.busy())
        return;
    TaskTimerBusy = true;
    const QDateTime moment = now();
    if (moment.date() != m_date)
        LoadTodayTasks();

    // Sending restages tempMobileAll, so while staging is in use elsewhere, timed sends wait for a
    // later tick; reminders are still collected.
    const bool sendsWait = hooks.stagingInUse && hooks.stagingInUse();
    QList<TodayTaskRow> dueSends;
    QList<DueReminder> reminders;
    for (const TodayTaskRow &row : std::as_const(m_rows)) {
        if (row.TaskType == TaskKind::TimedSms) {
            if (!sendsWait && TimedSmsIsDue(row, moment) && !m_failed.contains(row.OccurrenceID))
                dueSends.append(row);
        } else if (row.DesktopInfo && ReminderIsDue(row, moment)) {
            // A reminder is collected on every tick its row stays inside its window, and all of
            // them go to showReminders together.
            reminders.append(DueReminder{row.SchedulerID, row.OccurrenceID, row.Subject, row.moment()});
        }
    }
    if (!dueSends.isEmpty()) {
        sendDueTasks(dueSends);
        // Reloading drops the rows just claimed or marked done.
        LoadTodayTasks();
    }
    if (!reminders.isEmpty() && hooks.showReminders)
        hooks.showReminders(reminders);
    TaskTimerBusy = false;
}

bool TaskDueMonitor::SendDueTask(int schedulerId, const QString &content, int occurrenceId)
{
    // sendDueTasks needs only the id, content and occurrence; the call succeeds only when this one
    // occurrence was sent.
    TodayTaskRow row;
    row.SchedulerID = schedulerId;
    row.SMSContent = content;
    row.OccurrenceID = occurrenceId;
    return sendDueTasks({row}) == 1;
}

int TaskDueMonitor::sendDueTasks(const QList<TodayTaskRow> &due)
{
    QSqlDatabase db = Connection();
    // Each send: in the transaction that stages its numbers, its occurrence
    // is marked as started, so that a send whose outcome is not recorded
    // (the program was ended during it) is never sent again by itself. An
    // occurrence another tick or window took meanwhile is left alone.
    QList<TodayTaskRow> started;
    QList<bool> sent;
    for (const TodayTaskRow &row : due) {
        bool taken = false;
        bool ok = false;
        {
            Transaction transaction(db);
            QSqlQuery query(db);
            // Claims the occurrence by setting 2 only while it is still open; one affected row
            // means this call took it, and zero means another tick or window did, so it is skipped
            // silently.
            ok = transaction.ok() &&
                 Exec(query, QStringLiteral("update tTaskChild set bMess=2 where ID=? and coalesce(bMess,0)=0"),
                      {row.OccurrenceID});
            taken = ok && query.numRowsAffected() == 1;
            // Staging runs in the claim's transaction, so a staging failure undoes the claim as
            // well.
            ok = ok && (!taken || StageTaskNumbers(query, row.SchedulerID));
            query.finish();
            // Commits only a taken claim; otherwise the guard rolls back a transaction that
            // changed nothing.
            ok = ok && (!taken || transaction.commit());
        }
        if (!ok) {
            // Not tried again in this run.
            MsgBox::Show(QStringLiteral("操作失败"));
            // A database failure shows a message and excludes the occurrence for the rest of the
            // run.
            m_failed.append(row.OccurrenceID);
        }
        if (!ok || !taken)
            continue;
        started.append(row);
        // A missing hook counts as a failed send. Each send follows its own committed staging, so
        // the staged numbers are that row's.
        sent.append(hooks.sendDueTask && hooks.sendDueTask(row.SchedulerID, row.SMSContent));
    }
    if (started.isEmpty())
        return 0;

    // The outcomes, in one transaction: a sent occurrence is done (and its
    // task finished when nothing of it is left open); a failed one is open
    // again, not tried again in this run (its failed numbers are in the
    // failed records, from where the user resends them).
    int done = 0;
    Transaction transaction(db);
    QSqlQuery query(db);
    bool ok = transaction.ok();
    QSet<int> tasks;
    for (qsizetype i = 0; ok && i < started.size(); ++i) {
        const TodayTaskRow &row = started.at(i);
        // A sent occurrence gets 1; a failed one goes back to 0, open again.
        ok = Exec(query, QStringLiteral("update tTaskChild set bMess=? where ID=?"),
                  {sent.at(i) ? 1 : 0, row.OccurrenceID});
        if (sent.at(i)) {
            ++done;
            tasks.insert(row.SchedulerID);
        } else {
            m_failed.append(row.OccurrenceID);
        }
    }
    for (const int task : std::as_const(tasks)) {
        if (ok)
            ok = Exec(query, QStringLiteral("update tTask set Finnish=1 where SchedulerID=? and not exists "
                                            "(select 1 from tTaskChild where coalesce(bMess,0)<>1 and SchedulerID=?)"),
                      {task, task});
    }
    query.finish();
    // If this transaction fails the occurrences keep bMess 2 as claimed; done still counts the
    // sends the hook reported.
    if (!ok || !transaction.commit())
        MsgBox::Show(QStringLiteral("操作失败"));
    else if (hooks.taskRecorded)
        for (const int task : std::as_const(tasks))
            hooks.taskRecorded(task);
    return done;
}

TaskDueMonitor &TaskMonitor()
{
    // A function-local static: one monitor, built on the first call and shared by every caller.
    static TaskDueMonitor monitor;
    return monitor;
}
