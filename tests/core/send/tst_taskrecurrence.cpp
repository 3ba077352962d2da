// Task recurrence as tables: the occurrence dates of each kind (month ends,
// leap years, validity bounds), a window over a long cycle, the gateway's
// schedule fields and the reminder schedule moved back by its lead.
#include "gbk.h"
#include "send/taskrecurrence.h"
#include "send/tasks.h"

#include <QTest>

namespace {

// Parses an ISO date such as "2025-03-05"; text that does not match yyyy-MM-dd gives an invalid
// QDate.
QDate D(const char *text)
{
    return QDate::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd"));
}

// Builds a recurring schedule from a cycle kind, a step count, the cycle's day text and inclusive
// start and end bounds, with occurrences at 10:00 unless another time is given.
TaskSchedule Cycle(int cycle, int count, const QString &day, const char *start, const char *end,
                   QTime time = QTime(10, 0))
{
    TaskSchedule s;
    s.Cycle = cycle;
    s.Count = count;
    s.CToday = day;
    s.ExecuteStart = D(start);
    s.ExecuteEnd = D(end);
    s.Time = time;
    return s;
}

// Sets only the single date and the time, leaving the cycle fields at their defaults; the
// scheduleArgs rows show such a one-off sent as kind 4, count 1, day 0, starting and ending on
// that date.
TaskSchedule Once(const char *date, QTime time = QTime(10, 0))
{
    TaskSchedule s;
    s.Today = D(date);
    s.Time = time;
    return s;
}

// Joins the dates with commas, so an empty list gives an empty string, which is what the rows that
// expect no dates compare against.
QString Joined(const QList<QDate> &dates)
{
    QStringList out;
    for (const QDate &d : dates)
        out << d.toString(QStringLiteral("yyyy-MM-dd"));
    return out.join(QLatin1Char(','));
}

} // namespace

// Lets QTest::addColumn and QFETCH carry TaskSchedule values in the data rows.
Q_DECLARE_METATYPE(TaskSchedule)

class TestTaskRecurrence : public QObject {
    Q_OBJECT

private slots:
    // Worked example for daily every 3 days from 2025-03-01 to 2025-03-10: 01, 04, 07, and then
    // 10, because the end date counts.
    void dates_data()
    {
        using namespace TaskCycleKind;
        QTest::addColumn<TaskSchedule>("schedule");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one-off") << Once("2025-03-05") << "2025-03-05";
        QTest::newRow("daily every 3 days, 1st to 10th") << Cycle(Daily, 3, "0", "2025-03-01", "2025-03-10")
                                                         << "2025-03-01,2025-03-04,2025-03-07,2025-03-10";
        QTest::newRow("daily, both bounds included") << Cycle(Daily, 1, "0", "2025-12-30", "2026-01-01")
                                                     << "2025-12-30,2025-12-31,2026-01-01";
        QTest::newRow("daily step 0 gives nothing") << Cycle(Daily, 0, "0", "2025-03-01", "2025-03-10") << "";
        QTest::newRow("end before start") << Cycle(Daily, 1, "0", "2025-03-10", "2025-03-01") << "";
        // 2025-01-01 is a Wednesday.
        QTest::newRow("weekly Monday from a Wednesday") << Cycle(Weekly, 1, "1", "2025-01-01", "2025-01-31")
                                                        << "2025-01-06,2025-01-13,2025-01-20,2025-01-27";
        QTest::newRow("every 2 weeks on Monday from a Wednesday")
            << Cycle(Weekly, 2, "1", "2025-01-01", "2025-02-05") << "2025-01-06,2025-01-20,2025-02-03";
        QTest::newRow("every 2 weeks on Friday from a Wednesday")
            << Cycle(Weekly, 2, "5", "2025-01-01", "2025-02-07") << "2025-01-10,2025-01-24,2025-02-07";
        QTest::newRow("weekly on the start's own weekday") << Cycle(Weekly, 1, "3", "2025-01-01", "2025-01-15")
                                                           << "2025-01-01,2025-01-08,2025-01-15";
        QTest::newRow("single day that is not the weekday") << Cycle(Weekly, 1, "1", "2025-01-01", "2025-01-01")
                                                            << "";
        QTest::newRow("weekday out of range") << Cycle(Weekly, 1, "8", "2025-01-01", "2025-03-01") << "";
        // The 31st clamps to each short month's last day, so February 2025 gives the 28th.
        QTest::newRow("monthly 31st, short months take their last day")
            << Cycle(Monthly, 1, "31", "2025-01-10", "2025-04-30") << "2025-01-31,2025-02-28,2025-03-31,2025-04-30";
        QTest::newRow("monthly 15th from the 20th") << Cycle(Monthly, 1, "15", "2025-01-20", "2025-03-31")
                                                    << "2025-02-15,2025-03-15";
        // The 30th of January is before the start, so the first date is February, clamped to 29 in
        // the leap year.
        QTest::newRow("monthly 30th from 31 January, leap year") << Cycle(Monthly, 1, "30", "2024-01-31", "2024-03-31")
                                                                 << "2024-02-29,2024-03-30";
        QTest::newRow("monthly across a year end") << Cycle(Monthly, 1, "1", "2025-11-02", "2026-02-01")
                                                   << "2025-12-01,2026-01-01,2026-02-01";
        QTest::newRow("yearly 0315 from 1 May over two years") << Cycle(Yearly, 1, "0315", "2025-05-01", "2027-12-31")
                                                               << "2026-03-15,2027-03-15";
        QTest::newRow("yearly 29 February in leap years only")
            << Cycle(Yearly, 1, "0229", "2024-01-01", "2032-12-31") << "2024-02-29,2028-02-29,2032-02-29";
        QTest::newRow("yearly 31 February never") << Cycle(Yearly, 1, "0231", "2024-01-01", "2030-12-31") << "";
        QTest::newRow("yearly on the end day") << Cycle(Yearly, 1, "1231", "2025-01-01", "2025-12-31") << "2025-12-31";
    }
    // Checks both the date list and TaskOccurrenceCount against the same expected text.
    void dates()
    {
        QFETCH(TaskSchedule, schedule);
        QFETCH(QString, expected);
        QCOMPARE(Joined(TaskOccurrenceDates(schedule)), expected);
        // The count is the number of commas plus one, e.g. 3 commas means 4 dates; an empty string
        // has to be special-cased to 0, or the formula would give 1.
        QCOMPARE(TaskOccurrenceCount(schedule), expected.isEmpty() ? 0 : int(expected.count(',')) + 1);
    }

    // A window over a cycle gives exactly the dates of the whole list inside it.
    void windowedDatesAgree()
    {
        using namespace TaskCycleKind;
        // Every schedule starts on 2024-02-03 and runs for almost six years, so the cycles cross
        // the 2024 and 2028 leap days and many month ends.
        const QList<TaskSchedule> schedules{
            Cycle(Daily, 7, "0", "2024-02-03", "2029-11-30"), Cycle(Weekly, 3, "6", "2024-02-03", "2029-11-30"),
            Cycle(Monthly, 1, "31", "2024-02-03", "2029-11-30"), Cycle(Monthly, 1, "29", "2024-02-03", "2029-11-30"),
            Cycle(Yearly, 1, "0229", "2024-02-03", "2029-11-30"), Cycle(Daily, 1, "0", "2024-02-03", "2029-11-30")};
        for (const TaskSchedule &s : schedules) {
            const QList<QDate> all = TaskOccurrenceDates(s);
            // Window starts step by 37 days from before the start to past the end, so they drift
            // across weekdays and month positions, and some windows lie wholly outside the bounds,
            // where both sides must be empty.
            for (QDate from = D("2023-12-01"); from < D("2030-02-01"); from = from.addDays(37)) {
                // Each window is one month less a day, inclusive, e.g. 2023-12-01 to 2023-12-31.
                const QDate to = from.addMonths(1).addDays(-1);
                QList<QDate> inside;
                for (const QDate &d : all)
                    if (d >= from && d <= to)
                        inside << d;
                QCOMPARE(Joined(TaskOccurrenceDates(s, from, to)), Joined(inside));
            }
        }
    }

    void scheduleArgs_data()
    {
        using namespace TaskCycleKind;
        QTest::addColumn<TaskSchedule>("schedule");
        QTest::addColumn<QString>("args");
        // The fields run as kind, count, day, HHmm time, and start and end as yyyyMMddhhmmss; in
        // these rows weekly goes as 3 and yearly as 1.
        QTest::newRow("one-off goes as a daily cycle of one day")
            << Once("2025-03-05", QTime(9, 5)) << "#args#4#args#1#args#0#args#0905#args#20250305000000#args#20250305000000#args#";
        QTest::newRow("weekly") << Cycle(Weekly, 2, "5", "2025-01-01", "2025-06-30", QTime(18, 30))
                                << "#args#3#args#2#args#5#args#1830#args#20250101000000#args#20250630000000#args#";
        QTest::newRow("yearly") << Cycle(Yearly, 1, "0315", "2025-05-01", "2027-12-31", QTime(0, 0))
                                << "#args#1#args#1#args#0315#args#0000#args#20250501000000#args#20271231000000#args#";
    }
    void scheduleArgs()
    {
        QFETCH(TaskSchedule, schedule);
        QFETCH(QString, args);
        QCOMPARE(TaskScheduleArgsText(schedule), args);
    }

    // The reminder's schedule is the task's less the lead, on the full date and time.
    void reminderShift_data()
    {
        using namespace TaskCycleKind;
        QTest::addColumn<TaskSchedule>("schedule");
        QTest::addColumn<int>("lead");
        QTest::addColumn<QString>("args");
        // 10:00 less 5 minutes is 09:55 on the same date, so the dates stay put.
        QTest::newRow("5 minutes, same day") << Once("2025-03-05", QTime(10, 0)) << 5
                                             << "#args#4#args#1#args#0#args#0955#args#20250305000000#args#20250305000000#args#";
        // 00:10 less 30 minutes is 23:40 on the day before, so a one-off's start and end both move
        // to 2025-02-28.
        QTest::newRow("lead crossing midnight, one-off") << Once("2025-03-01", QTime(0, 10)) << 30
                                                         << "#args#4#args#1#args#0#args#2340#args#20250228000000#args#20250228000000#args#";
        QTest::newRow("24 hours: the day before") << Once("2025-03-05", QTime(10, 0)) << 1440
                                                  << "#args#4#args#1#args#0#args#1000#args#20250304000000#args#20250304000000#args#";
        // Monday 00:30 less 60 minutes is Sunday 23:30, so weekday 1 becomes 7 and the end moves
        // back from 02-28 to 02-27.
        QTest::newRow("weekly Monday goes to Sunday") << Cycle(Weekly, 1, "1", "2025-01-06", "2025-02-28", QTime(0, 30)) << 60
                                                      << "#args#3#args#1#args#7#args#2330#args#20241230000000#args#20250227000000#args#";
        QTest::newRow("every 2 weeks, Monday to Sunday keeps the weeks")
            << Cycle(Weekly, 2, "1", "2030-01-02", "2030-02-28", QTime(0, 30)) << 60
            << "#args#3#args#2#args#7#args#2330#args#20291224000000#args#20300227000000#args#";
        // 08:00 less 480 minutes is exactly 00:00 on the same day, so the day and both bounds are
        // kept.
        QTest::newRow("monthly, lead back to midnight")
            << Cycle(Monthly, 1, "1", "2025-02-01", "2025-06-30", QTime(8, 0)) << 480
            << "#args#2#args#1#args#1#args#0000#args#20250201000000#args#20250630000000#args#";
        // 07:00 less 480 minutes is 23:00 the day before; day 1 becomes 31, which clamps to each
        // month's last day, and both bounds move back a day.
        QTest::newRow("monthly 1st goes to the month's last day") << Cycle(Monthly, 1, "1", "2025-02-01", "2025-06-30", QTime(7, 0)) << 480
                                                       << "#args#2#args#1#args#31#args#2300#args#20250131000000#args#20250629000000#args#";
        // 01:00 less 120 minutes is 23:00 on 28 February in the non-leap years 2025 to 2027, so
        // 0301 becomes 0228, and the bounds become 2024-12-31 and 2027-12-30.
        QTest::newRow("yearly 1 March goes to 28 February")
            << Cycle(Yearly, 1, "0301", "2025-01-01", "2027-12-31", QTime(1, 0)) << 120
            << "#args#1#args#1#args#0228#args#2300#args#20241231000000#args#20271230000000#args#";
    }
    void reminderShift()
    {
        QFETCH(TaskSchedule, schedule);
        QFETCH(int, lead);
        QFETCH(QString, args);
        const TaskSchedule shifted = ShiftedSchedule(schedule, lead);
        QCOMPARE(TaskScheduleArgsText(shifted), args);
        // Every reminder falls exactly lead minutes before an occurrence.
        const QList<QDate> task = TaskOccurrenceDates(schedule);
        const QList<QDate> reminder = TaskOccurrenceDates(shifted);
        // Pairs the i-th task date with the i-th reminder date, only as far as the shorter list
        // goes.
        for (int i = 0; i < qMin(task.size(), reminder.size()); ++i) {
            const QDateTime due(task.at(i), schedule.Time);
            const QDateTime before(reminder.at(i), shifted.Time);
            // For a monthly task only occurrences on the 1st are checked, because the shifted day
            // 31 lands on the previous month's last day, exactly one day before, e.g. 2025-02-28
            // 23:00 before 2025-03-01 07:00.
            if (schedule.Cycle == TaskCycleKind::Monthly && task.at(i).day() != 1)
                continue;
            // The gap must be the lead in seconds, e.g. 480 minutes gives 28800.
            QCOMPARE(before.secsTo(due), qint64(lead) * 60);
        }
    }

    void gbkCut()
    {
        // 64 ASCII bytes, then a double-byte character that would reach byte 66 only in half.
        const QString name = QString(65, QLatin1Char('a')) + QStringLiteral("提醒");
        // Sixty-five ASCII bytes plus a two-byte character would need 67 bytes, more than 66, so
        // the whole character is dropped instead of being split.
        QCOMPARE(LeftGbkBytes(name, 66), QString(65, QLatin1Char('a')));
        // Four double-byte characters take 8 bytes, well under the limit, so the text comes back
        // whole.
        QCOMPARE(LeftGbkBytes(QStringLiteral("生日提醒"), 66), QStringLiteral("生日提醒"));
        // Forty two-byte characters take 80 bytes; the cut keeps 33 of them, which is exactly 66
        // bytes.
        QCOMPARE(ToGbk(LeftGbkBytes(QString(40, QChar(0x751F)), 66)).size(), 66);
    }
};

// Runs every private slot under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestTaskRecurrence)
#include "tst_taskrecurrence.moc"
