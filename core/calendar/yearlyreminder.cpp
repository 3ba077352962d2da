#include "calendar/yearlyreminder.h"

#include "data/datamodule.h"
#include "messagebox.h"
#include "send/tasks.h"

namespace {

// The day of month/day in a year; 29 February becomes the 28th when the year has none.
QDate dayInYear(int year, int month, int day)
{
    QDate d(year, month, day);
    if (!d.isValid() && month == 2 && day == 29)
        d = QDate(year, 2, 28);
    return d;
}

// The planned task as a send-SMS task on the plan's yearly cycle to the
// staged recipient, its SMS to the gateway and, when taken, saved.
bool SubmitYearlyReminderTask(const YearlyReminderPlan &plan, const QString &content)
{
    TaskRecord task;
    task.Subject = plan.taskName;
    task.TaskType = TaskKind::SendSms;
    task.Schedule.Cycle = TaskCycleKind::Yearly;
    task.Schedule.Count = 1;
    task.Schedule.CToday = plan.cycleDay;
    task.Schedule.ExecuteStart = plan.start;
    task.Schedule.ExecuteEnd = plan.end;
    task.Schedule.Time = plan.time;
    task.SMSContent = content;
    return SubmitTaskUnattended(task);
}

} // namespace

bool PlanYearlyReminder(const QString &dateText, const QString &kindName, int years, const QTime &time,
                        const QDate &today, YearlyReminderPlan *plan)
{
    const QDate date = QDate::fromString(dateText.trimmed(), QStringLiteral("yyyy-M-d"));
    if (!date.isValid() || years < 1)
        return false;
    YearlyReminderPlan p;
    p.taskName = kindName + QStringLiteral("提醒,") + dateText;
    p.cycleDay = QStringLiteral("%1%2").arg(date.month(), 2, 10, QLatin1Char('0')).arg(date.day(), 2, 10, QLatin1Char('0'));
    p.time = QTime(time.hour(), time.minute());
    // The date's day this year, or next year's when it has passed.
    p.start = dayInYear(today.year(), date.month(), date.day());
    if (p.start < today)
        p.start = dayInYear(today.year() + 1, date.month(), date.day());
    for (int i = 0; i < years; ++i)
        p.dates << dayInYear(p.start.year() + i, date.month(), date.day());
    p.end = p.dates.last();
    *plan = p;
    return true;
}

YearlyReminderHooks &YearlyReminders()
{
    static YearlyReminderHooks hooks;
    return hooks;
}

void CreateYearlyReminderTask(const QString &phone, const QString &dateText, const QString &kindName, int years,
                              const QTime &time, const QString &content, int dateField, const QString &contactId,
                              const QString &contactName)
{
    const YearlyReminderHooks &hooks = YearlyReminders();
    YearlyReminderPlan plan;
    const QDate today = hooks.today ? hooks.today() : QDate::currentDate();
    if (!PlanYearlyReminder(dateText, kindName, years, time, today, &plan)) {
        MsgBox::ShowMessage(QStringLiteral("'") + dateText + QStringLiteral("'不是有效的日期"));
        return;
    }
    // The task's one recipient.
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
    bool idOk = false;
    const qint64 id = contactId.trimmed().toLongLong(&idOk);
    ExecSqlStatement(QStringLiteral("insert into tempMobileAll (phone,contactname,contactid,iType) values(?,?,?,?)"),
                     false,
                     {phone, contactName, idOk ? QVariant(id) : QVariant(),
                      phone.startsWith(QLatin1Char('0')) ? 1 : 0});

    if (!SubmitYearlyReminderTask(plan, content))
        return;

    // The contact's date now has its task.
    if (idOk && dateField >= 1 && dateField <= 5)
        ExecSqlStatement(QStringLiteral("update TableContacts set bReadonly%1=1 where ContactID=?").arg(dateField),
                         false, {id});
}
