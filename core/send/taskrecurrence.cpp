/*
 * Turns a TaskSchedule into its concrete occurrence dates, encodes a schedule as the gateway's
 * schedule argument text, derives the schedule of a reminder sent a lead time earlier, and cuts
 * text to a GBK byte budget. The anonymous helpers do the date arithmetic: ToNumber reads the
 * numeric cToday text, MonthDay clamps a day to its month, AddMonths steps a year and month pair,
 * and Arithmetic emits an evenly spaced series clipped to a window. ShiftedSchedule calls
 * TaskOccurrenceDates to re-anchor a weekly cycle. The last two functions return the wizard's lead
 * lists.
 */
#include "send/taskrecurrence.h"

#include "gbk.h"

#include <algorithm>

namespace {

// Returns fallback (-1 by default) for text that is not an integer after trimming, so the callers'
// range checks such as 1..7 or 1..31 reject it without a separate error path.
int ToNumber(const QString &text, int fallback = -1)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

QDate MonthDay(int year, int month, int day)
{
    // A day past the month's end becomes its last day: MonthDay(2023, 2, 31) gives 28 February
    // 2023, which is how a monthly day 31 runs on each month's last day. The day must be at least
    // 1, and callers check that.
    const QDate first(year, month, 1);
    return QDate(year, month, std::min(day, first.daysInMonth()));
}

// The month after adding `months` to (year, month).
void AddMonths(int &year, int &month, int months)
{
    // Works through a single month index so the year carries: (2023, 11) plus 3 gives index 24289,
    // so year 2024 and month 2. Only non-negative steps are passed here.
    const int index = year * 12 + (month - 1) + months;
    year = index / 12;
    month = index % 12 + 1;
}

// Dates first, first + step, ... inside [lo, hi].
void Arithmetic(QList<QDate> &out, QDate first, int step, QDate lo, QDate hi)
{
    if (!first.isValid() || step < 1 || hi < lo)
        return;
    QDate d = first;
    if (d < lo) {
        const qint64 behind = d.daysTo(lo);
        // Rounds the gap up to a whole number of steps so d stays on the series: with first 1
        // January, step 3 and lo 5 January, behind is 4, (4+2)/3*3 is 6, and d becomes 7 January.
        d = d.addDays((behind + step - 1) / step * step);
    }
    out.reserve(out.size() + int(std::max<qint64>(0, d.daysTo(hi) / step + 1)));
    for (; d <= hi; d = d.addDays(step))
        out << d;
}

} // namespace

// A one-off gives its Today when it lies inside the window. A cycle clamps the window to its
// validity range, and each kind seeds its series from ExecuteStart rather than from the window, so
// a window only filters and never shifts the dates.
QList<QDate> TaskOccurrenceDates(const TaskSchedule &s, QDate from, QDate to)
{
    QList<QDate> out;
    if (!s.isCycle()) {
        if (s.Today.isValid() && (!from.isValid() || s.Today >= from) && (!to.isValid() || s.Today <= to))
            out << s.Today;
        return out;
    }
    const QDate start = s.ExecuteStart, end = s.ExecuteEnd;
    if (!start.isValid() || !end.isValid() || end < start)
        return out;
    // An invalid from or to leaves that side at the range's own bound.
    const QDate lo = from.isValid() ? std::max(from, start) : start;
    const QDate hi = to.isValid() ? std::min(to, end) : end;
    if (hi < lo)
        return out;

    switch (s.Cycle) {
    case TaskCycleKind::Daily:
        // Seeding at start, not lo, keeps a mid-range window on S, S+n, S+2n; a Count below 1
        // yields nothing through Arithmetic's step check.
        Arithmetic(out, start, s.Count, lo, hi);
        break;
    case TaskCycleKind::Weekly: {
        const int m = s.Count;
        const int w = ToNumber(s.CToday);
        if (m < 1 || w < 1 || w > 7)
            break;
        // Positions count from Monday of the week of S (0) on; the week
        // number of a position is position / 7 + 1.
        const int pos = start.dayOfWeek() - 1;
        // Days from S to the first weekday w on or after S: S a Wednesday (pos 2) and w = 1 give
        // i0 = 5, the following Monday.
        const int i0 = (w - 1 - pos + 7) % 7;
        // That Monday is position 7, so it lies in week 2.
        const int week0 = (pos + i0) / 7 + 1;
        // Extra weeks needed to reach a week number divisible by m: with week0 = 2, m = 2 gives j
        // = 0, while m = 3 gives j = 1, so the first date is S+12 in week 3.
        const int j = (m - week0 % m) % m;
        Arithmetic(out, start.addDays(i0 + 7 * j), 7 * m, lo, hi);
        break;
    }
    case TaskCycleKind::Monthly: {
        const int t = ToNumber(s.CToday);
        // A Count below 1 is treated as a step of 1 rather than giving no dates.
        const int k = std::max(1, s.Count);
        if (t < 1 || t > 31)
            break;
        int year = start.year(), month = start.month();
        // If day t of S's month lies before S (day 10 with S on 15 January), the series starts in
        // the next month.
        if (MonthDay(year, month, t) < start)
            AddMonths(year, month, 1);
        // Jump to the window's month, keeping the step.
        const int behind = (lo.year() * 12 + lo.month()) - (year * 12 + month);
        // Jumps only whole steps so the phase is kept and the month lands at or before lo's month:
        // a series from January with k = 3 and lo in August has behind 7, jumps 6 to July, skips
        // July's date as before lo, then adds October.
        if (behind > 0)
            AddMonths(year, month, behind / k * k);
        for (QDate d = MonthDay(year, month, t); d <= hi; d = MonthDay(year, month, t)) {
            if (d >= lo)
                out << d;
            AddMonths(year, month, k);
        }
        break;
    }
    case TaskCycleKind::Yearly: {
        // cToday must be exactly four characters, MMdd.
        if (s.CToday.size() != 4)
            break;
        const int o = ToNumber(s.CToday.left(2));
        const int t = ToNumber(s.CToday.mid(2, 2));
        if (o < 1 || o > 12 || t < 1 || t > 31)
            break;
        // Only the years the window spans are tried.
        for (int year = lo.year(); year <= hi.year(); ++year) {
            // QDate rejects a day the year lacks, so such a year adds nothing.
            const QDate d(year, o, t);
            if (d.isValid() && d >= lo && d <= hi)
                out << d;
        }
        break;
    }
    default:
        break;
    }
    return out;
}

int TaskOccurrenceCount(const TaskSchedule &schedule)
{
    // No window is passed, so this counts over the whole validity range.
    return int(TaskOccurrenceDates(schedule).size());
}

QString TaskScheduleArgsText(const TaskSchedule &s)
{
    const QString sep = QStringLiteral("#args#");
    // A time of 08:05 becomes "0805"; an invalid time gives empty text.
    const QString time = s.Time.toString(QStringLiteral("hhmm"));
    if (!s.isCycle()) {
        // The date is followed by six zeros, e.g. 5 March 2024 gives "20240305000000", and the
        // same text fills both start and end.
        const QString day = s.Today.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("000000");
        return sep + QStringLiteral("4") + sep + QStringLiteral("1") + sep + QStringLiteral("0") + sep + time + sep +
               day + sep + day + sep;
    }
    return sep + QString::number(s.Cycle) + sep + QString::number(s.Count) + sep + s.CToday + sep + time + sep +
           s.ExecuteStart.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("000000") + sep +
           s.ExecuteEnd.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("000000") + sep;
}

TaskSchedule ShiftedSchedule(const TaskSchedule &s, int leadMinutes)
{
    TaskSchedule r = s;
    if (leadMinutes <= 0 || !s.Time.isValid())
        return r;
    // Example: 00:30 with a 60-minute lead gives -30, which wraps to 1410, that is 23:30 one day
    // earlier (days = 1).
    int minutes = s.Time.hour() * 60 + s.Time.minute() - leadMinutes;
    int days = 0;
    while (minutes < 0) {
        minutes += 24 * 60;
        ++days;
    }
    r.Time = QTime(minutes / 60, minutes % 60);
    if (days == 0)
        return r;
    if (!s.isCycle()) {
        r.Today = s.Today.addDays(-days);
        return r;
    }
    // Both ends of the range move back by the same days, so every shifted date still falls inside
    // it.
    r.ExecuteStart = s.ExecuteStart.addDays(-days);
    r.ExecuteEnd = s.ExecuteEnd.addDays(-days);
    switch (s.Cycle) {
    case TaskCycleKind::Weekly: {
        const int w = ToNumber(s.CToday);
        if (w >= 1 && w <= 7)
            r.CToday = QString::number(((w - 1 - days) % 7 + 7) % 7 + 1);
        // The weeks count from the start's week: the start moves to the
        // Monday m - 1 weeks before the first reminder's week, so that the
        // first reminder falls in week m again.
        const QList<QDate> dates = TaskOccurrenceDates(s);
        if (!dates.isEmpty() && s.Count >= 1) {
            const QDate first = dates.first().addDays(-days);
            // Example: the original first date a Monday, days 1 and m 2: the reminder's first date
            // is the Sunday before, and the start becomes the Monday of that Sunday's week minus 7
            // days. With no original dates the start stays merely shifted.
            r.ExecuteStart = first.addDays(1 - first.dayOfWeek()).addDays(-7LL * (s.Count - 1));
        }
        break;
    }
    case TaskCycleKind::Monthly: {
        const int t = ToNumber(s.CToday);
        if (t >= 1 && t <= 31)
            r.CToday = QString::number(t - days >= 1 ? t - days : 31); // 31 = the month's last day
        break;
    }
    case TaskCycleKind::Yearly: {
        // A year without 29 February: 1 March goes back to 28 February.
        const QDate d(2001, ToNumber(s.CToday.left(2)), ToNumber(s.CToday.mid(2, 2)));
        // "0229" is invalid in 2001 and so becomes "0228"; any other unreadable cToday leaves the
        // field unchanged.
        const QDate back = d.isValid() ? d.addDays(-days) : QDate(2001, 2, 28);
        if (d.isValid() || s.CToday == QLatin1String("0229"))
            r.CToday = back.toString(QStringLiteral("MMdd"));
        break;
    }
    default:
        break;
    }
    return r;
}

QString LeftGbkBytes(const QString &text, int bytes)
{
    QString out;
    int used = 0;
    for (int i = 0; i < text.size();) {
        // A high surrogate with a following unit is taken together with it, so a character outside
        // the basic plane is measured and kept or dropped whole.
        const int len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, len);
        const int size = int(ToGbk(ch).size());
        // Stops at the first character that would overflow rather than trying shorter later ones:
        // "ab中" with 3 bytes gives "ab", since 中 takes two GBK bytes; a budget of 0 or less gives
        // empty text.
        if (used + size > bytes)
            break;
        used += size;
        out += ch;
        i += len;
    }
    return out;
}

QStringList TaskLeadCaptions()
{
    // Caption i names the lead at index i of TaskLeadMinutes; both lists hold eleven entries.
    return {QStringLiteral("5分钟"),   QStringLiteral("10分钟"),  QStringLiteral("15分钟"),
            QStringLiteral("20分钟"),  QStringLiteral("30分钟"),  QStringLiteral("1个小时"),
            QStringLiteral("2个小时"), QStringLiteral("4个小时"), QStringLiteral("8个小时"),
            QStringLiteral("16个小时"), QStringLiteral("24个小时")};
}

QList<int> TaskLeadMinutes()
{
    // Lead times in minutes, from 5 up to 1440, a whole day.
    return {5, 10, 15, 20, 30, 60, 120, 240, 480, 960, 1440};
}
