#pragma once
// When a task runs: once, or on a cycle inside a validity range, and the
// schedule fields the gateway gets for it.
//
// The cycle is held in the task's columns (tTask):
//   kind      Cycle  Count            cToday
//   one-off   0      0                "0"
//   daily     4      step in days     "0" ("1" = every working day, kept but not offered)
//   weekly    3      step in weeks    weekday "1" (Monday) .. "7" (Sunday)
//   monthly   2      1                day of the month "1" .. "31"
//   yearly    1      1                month and day, two digits each ("0315")
// A cycle runs from ExecuteStart to ExecuteEnd (both days included) at Time;
// a one-off task runs on Today at Time.
//
// Occurrence dates (all comparisons of whole days, S start, E end):
//  - daily step n: S, S+n, S+2n, ... up to E;
//  - weekly step m, weekday w: the weeks are counted from the week of S
//    (Monday to Sunday) as week 1; the first date is the first day from S on
//    that falls on w in a week whose number is a multiple of m, then every
//    7m days;
//  - monthly on day t: day t of each month, or the month's last day when it
//    is shorter, from the first such date on or after S;
//  - yearly on month o, day t: that day of each year from S on; a 29
//    February task runs in the leap years only.
// A step below 1, a day or month out of range, or an empty range gives no date.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

namespace TaskCycleKind {
constexpr int OneOff = 0;
constexpr int Yearly = 1;
constexpr int Monthly = 2;
constexpr int Weekly = 3;
constexpr int Daily = 4;
} // namespace TaskCycleKind

// The date value 0 that marks a stored task as a cycle (its Today column).
inline QDate EmptyTaskDate() { return QDate(1899, 12, 30); }

struct TaskSchedule {
    int Cycle = TaskCycleKind::OneOff;
    int Count = 0;
    QString CToday = QStringLiteral("0");
    QDate ExecuteStart, ExecuteEnd; // a cycle's validity range
    QDate Today;                    // a one-off task's date
    QTime Time;                     // seconds are always 0

    bool isCycle() const { return Cycle != TaskCycleKind::OneOff; }
    // The first and last day a date can fall on.
    QDate firstDay() const { return isCycle() ? ExecuteStart : Today; }
    QDate lastDay() const { return isCycle() ? ExecuteEnd : Today; }
};

// The schedule's dates in order. With from and/or to given (valid), only the
// dates inside that window; the walk starts at the window, so that a month
// of a long cycle costs what that month holds.
QList<QDate> TaskOccurrenceDates(const TaskSchedule &schedule, QDate from = QDate(), QDate to = QDate());
int TaskOccurrenceCount(const TaskSchedule &schedule);

// The gateway's schedule fields 4 to 9 as one text:
// "#args#" + cycle + "#args#" + count + "#args#" + day + "#args#" + hhmm +
// "#args#" + start yyyyMMdd + "000000" + "#args#" + end + "000000" + "#args#";
// a one-off task goes as a daily cycle of step 1 ("4", "1", "0") from its
// date to its date.
QString TaskScheduleArgsText(const TaskSchedule &schedule);

// The schedule of a reminder leadMinutes before each occurrence, on the full
// date and time: when the lead crosses midnight the dates move back a day
// (a weekday to the day before, a monthly day to the day before or, for the
// 1st, to the month's last day; a yearly day to the day before).
TaskSchedule ShiftedSchedule(const TaskSchedule &schedule, int leadMinutes);

// The first bytes of text in GBK, cut at a character boundary (a character
// that would be split is left out).
QString LeftGbkBytes(const QString &text, int bytes);

// The lead lists of the wizard: captions and minutes in the same order.
QStringList TaskLeadCaptions();
QList<int> TaskLeadMinutes();
