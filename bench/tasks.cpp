// Tasks at scale: 10,000 tasks with mixed recurrence over five years.
// Measures one month of the calendar (occurrences read and turned into
// events) against a bare query of the same rows, the same month expanded
// from the recurrence rules alone, and the due check at start (today's list
// built and one tick of the timer). A step that fails, or a calendar that
// shows other than the bare query's rows, ends the run with status 1 before
// its ratio.
//
// Usage: bench_tasks [tasks]
#include "appfiles.h"
#include "data/datamodule.h"
#include "messagebox.h"
#include "data/rawsqlite.h"
#include "send/tasks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <sqlite3.h>
#include <cstdio>

namespace {

const QDate First(2030, 1, 1);
const QDate Last(2034, 12, 31);
const QDate MonthFrom(2032, 6, 1);
const QDate MonthTo(2032, 6, 30);

double Median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

template <class F> double Measure(int runs, F f)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times << t.nsecsElapsed() / 1e6;
    }
    return Median(times);
}

TaskSchedule RandomSchedule(QRandomGenerator &rng)
{
    TaskSchedule s;
    s.Time = QTime(int(rng.bounded(24)), int(rng.bounded(2)) * 30);
    const int kind = int(rng.bounded(100));
    if (kind < 10) {
        s.Today = First.addDays(rng.bounded(int(First.daysTo(Last))));
        return s;
    }
    s.ExecuteStart = First.addDays(rng.bounded(365));
    s.ExecuteEnd = Last.addDays(-int(rng.bounded(365)));
    if (kind < 35) {
        s.Cycle = TaskCycleKind::Daily;
        s.Count = 1 + int(rng.bounded(14));
    } else if (kind < 60) {
        s.Cycle = TaskCycleKind::Weekly;
        s.Count = 1 + int(rng.bounded(4));
        s.CToday = QString::number(1 + rng.bounded(7));
    } else if (kind < 85) {
        s.Cycle = TaskCycleKind::Monthly;
        s.Count = 1;
        s.CToday = QString::number(1 + rng.bounded(31));
    } else {
        s.Cycle = TaskCycleKind::Yearly;
        s.Count = 1;
        s.CToday = QStringLiteral("%1%2").arg(1 + rng.bounded(12), 2, 10, QLatin1Char('0')).arg(1 + rng.bounded(28), 2, 10, QLatin1Char('0'));
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int taskCount = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    MsgBox::setRecording(true);
    QTemporaryDir dir;
    SetAppDir(dir.path());
    TDataModule1 module;
    DataModule1 = &module;
    if (!module.DataModuleCreate())
        return 1;
    QSqlDatabase db = module.ADOConnection1();

    // The tasks and their occurrences, as the wizard stores them.
    QElapsedTimer fill;
    fill.start();
    QRandomGenerator rng(20300101);
    QList<TaskSchedule> schedules;
    qint64 occurrences = 0;
    if (!db.transaction())
        return 1;
    {
        QSqlQuery task(db), child(db);
        task.prepare("insert into tTask (Subject,Cycle,Count,cToday,ExecuteStart,ExecuteEnd,Today,Time,TaskType,"
                     "DesktopInfo,DesktopInfoTime,SmsInfo,Finnish,CreateTime) values(?,?,?,?,?,?,?,?,?,?,?,0,0,?)");
        child.prepare("insert into tTaskChild (SchedulerID,dSendDate,bDestop,bSMS,bMess) values(?,?,?,0,0)");
        for (int i = 0; i < taskCount; ++i) {
            const TaskSchedule s = RandomSchedule(rng);
            schedules << s;
            const bool desktop = rng.bounded(100) < 30;
            const int type = rng.bounded(3) == 0 ? 3 : 0;
            task.addBindValue(QStringLiteral("任务%1").arg(i));
            task.addBindValue(s.Cycle);
            task.addBindValue(s.Count);
            task.addBindValue(s.CToday);
            task.addBindValue(s.isCycle() ? s.ExecuteStart.toString("yyyy-MM-dd") : QString());
            task.addBindValue(s.isCycle() ? s.ExecuteEnd.toString("yyyy-MM-dd") : QString());
            task.addBindValue((s.isCycle() ? EmptyTaskDate() : s.Today).toString("yyyy-MM-dd"));
            task.addBindValue(s.Time.toString("hh:mm:00"));
            task.addBindValue(type);
            task.addBindValue(desktop ? 1 : 0);
            task.addBindValue(5);
            task.addBindValue(QStringLiteral("2029-12-01 08:00:00"));
            if (!task.exec())
                return 1;
            const int id = task.lastInsertId().toInt();
            for (const QDate &d : TaskOccurrenceDates(s)) {
                child.addBindValue(id);
                child.addBindValue(d.toString("yyyy-MM-dd"));
                child.addBindValue(desktop ? 1 : 0);
                if (!child.exec())
                    return 1;
                ++occurrences;
            }
        }
    }
    if (!db.commit())
        return 1;
    QSqlQuery(db).exec("analyze");
    std::printf("tasks %d, occurrences %lld, filled in %.1f s\n", taskCount, occurrences, fill.elapsed() / 1000.0);

    // One month: the bare query of its rows, and the calendar's load of them.
    int bareRows = 0;
    const double bare = Measure(15, [&] {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare("select h.SchedulerID,b.ID,h.Subject,b.dSendDate,h.Time,b.bMess,h.TaskType from tTask h inner join "
                  "tTaskChild b on h.SchedulerID=b.SchedulerID where b.dSendDate>=? and b.dSendDate<=? "
                  "order by b.dSendDate,h.Time,b.ID");
        q.addBindValue(MonthFrom.toString("yyyy-MM-dd"));
        q.addBindValue(MonthTo.toString("yyyy-MM-dd"));
        bareRows = q.exec() ? 0 : -1;
        while (q.next()) {
            for (int c = 0; c < 7; ++c)
                (void)q.value(c);
            ++bareRows;
        }
    });
    int events = 0;
    const double calendar = Measure(15, [&] { events = int(TaskEventsBetween(MonthFrom, MonthTo).size()); });
    if (bareRows <= 0 || events != bareRows) {
        std::fprintf(stderr, "the calendar shows %d events, the bare query %d rows\n", events, bareRows);
        return 1;
    }
    std::printf("month of the calendar: %d events in %.2f ms; bare query of the same %d rows %.2f ms; ratio %.2f\n",
                events, calendar, bareRows, bare, calendar / bare);

    // The same month from the rules: every task's dates inside the month.
    int expanded = 0;
    const double rules = Measure(15, [&] {
        expanded = 0;
        for (const TaskSchedule &s : schedules)
            expanded += int(TaskOccurrenceDates(s, MonthFrom, MonthTo).size());
    });
    std::printf("month expanded from the rules of %d tasks: %d dates in %.2f ms\n", taskCount, expanded, rules);

    // The due check at start: today's list and one tick.
    TaskDueMonitor &monitor = TaskMonitor();
    const QDateTime now(QDate(2032, 6, 15), QTime(12, 0));
    monitor.hooks.now = [now] { return now; };
    int reminders = 0, sends = 0;
    monitor.hooks.showReminders = [&](const QList<DueReminder> &r) { reminders += int(r.size()); };
    monitor.hooks.sendDueTask = [&](int, const QString &) { return ++sends > 0; };
    // At start the list is built and the first tick tests every row; the
    // sends the tick then makes are measured on their own.
    QElapsedTimer due;
    due.start();
    monitor.LoadTodayTasks();
    int dueReminders = 0, dueSends = 0;
    for (const TodayTaskRow &row : monitor.rows()) {
        if (row.TaskType == 3)
            dueSends += TimedSmsIsDue(row, now) ? 1 : 0;
        else
            dueReminders += row.DesktopInfo && ReminderIsDue(row, now) ? 1 : 0;
    }
    const double check = due.nsecsElapsed() / 1e6;
    std::printf("due check at start: %d open occurrences listed, %d reminders and %d timed SMS due, %.2f ms\n",
                int(monitor.rows().size()), dueReminders, dueSends, check);
    // The transactions the tick commits: each send's staged numbers (which
    // must be on the disk before it goes out) and the tick's bookkeeping.
    sqlite3 *handle = RawSqliteHandle(db);
    int commits = 0;
    sqlite3_commit_hook(handle, [](void *count) { return ++*static_cast<int *>(count), 0; }, &commits);
    QElapsedTimer tick;
    tick.start();
    monitor.TimerTaskTimer();
    const double tickMs = tick.nsecsElapsed() / 1e6;
    sqlite3_commit_hook(handle, nullptr, nullptr);
    if (sends != dueSends || reminders != dueReminders) {
        std::fprintf(stderr, "the tick sent %d and showed %d reminders; %d and %d were due\n", sends, reminders,
                     dueSends, dueReminders);
        return 1;
    }
    std::printf("first tick with its %d sends' bookkeeping (stubbed send) and %d reminders shown: %.2f ms\n", sends,
                reminders, tickMs);
    std::printf("transactions of the tick: %d (target: one per send for its numbers, one for the bookkeeping: %d)\n",
                commits, sends + 1);
    DataModule1 = nullptr;
    return 0;
}
