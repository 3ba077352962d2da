/*
 * Helpers for the task tests. They stage recipients into tempMobileAll, read query results back as
 * value lists, pick the SENDTASK requests out of the peer's transcript, and store tasks through
 * SaveTaskRecord with the staging table emptied before and after. once and daily build the two
 * kinds of schedule.
 */
#include "taskfixture.h"

#include "data/datamodule.h"
#include "send/sendstop.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace taskfixture {

namespace {

// The staging table emptied, as a fresh recipient list empties it.
void clearStaged()
{
    // ForgetSentRecipients runs before the rows are deleted.
    ForgetSentRecipients();
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
}

} // namespace

void stage(const QStringList &phones)
{
    QSqlQuery q(DataModule1->ADOConnection1());
    for (const QString &p : phones) {
        q.prepare("insert into tempMobileAll (phone, contactname, contactid, iType) values (?, ?, ?, ?)");
        q.addBindValue(p);
        // The name and the id come from the last two digits: "13900000012" gives 客户12 and
        // contactid 12. Unlike the send fixture's stage, each insert commits on its own.
        q.addBindValue(QStringLiteral("客户") + p.right(2));
        q.addBindValue(p.right(2).toInt());
        q.addBindValue(p.startsWith('0') ? 1 : 0);
        q.exec();
    }
}

QList<QVariantList> rows(const QString &sql)
{
    QList<QVariantList> out;
    QSqlQuery q(DataModule1->ADOConnection1());
    q.exec(sql);
    while (q.next()) {
        QVariantList row;
        // Values are read in column order for every column of the result.
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        out << row;
    }
    return out;
}

int scalar(const QString &sql)
{
    return QueryInteger(sql);
}

QList<GatewayPeer::Request> sendTasks(const GatewayPeer &peer)
{
    QList<GatewayPeer::Request> out;
    for (const GatewayPeer::Request &r : peer.transcript())
        if (r.word == QLatin1String("SENDTASK"))
            out << r;
    return out;
}

int storeTask(const QString &name, int type, const TaskSchedule &schedule, bool desktop, int lead,
              const QStringList &recipients, const QString &text)
{
    // The recipients are in the table only while SaveTaskRecord runs. The occurrence dates come
    // from the schedule, and Now serves as the current time.
    clearStaged();
    stage(recipients);
    TaskRecord task;
    task.Subject = name;
    task.TaskType = type;
    task.Schedule = schedule;
    task.DesktopInfo = desktop;
    task.DesktopInfoTime = lead;
    task.SMSContent = text;
    const int id = SaveTaskRecord(task, TaskOccurrenceDates(schedule), 0, false, Now);
    clearStaged();
    return id;
}

TaskSchedule once(const QDate &date, const QTime &time)
{
    TaskSchedule s;
    s.Today = date;
    s.Time = time;
    return s;
}

TaskSchedule daily(const QDate &from, const QDate &to, const QTime &time, int step)
{
    TaskSchedule s;
    s.Cycle = TaskCycleKind::Daily;
    // Count holds the step: with 2, every second day between from and to.
    s.Count = step;
    s.ExecuteStart = from;
    s.ExecuteEnd = to;
    s.Time = time;
    return s;
}

} // namespace taskfixture
