/*
 * Lists the coming days' festivals and contact birthdays from the database of DataModule1.
 * ComingFestivals merges, per day, the calendar feast, the lunar feast and the user festivals
 * (Type 3). ComingBirthdays gives the contacts whose next birthday falls in the window, earliest
 * first.
 */
#include "festivals.h"

#include "datamodule.h"
#include "lunarcalendar.h"

#include <QHash>
#include <QSqlQuery>

namespace {
// Without DataModule1 the queries run on an empty connection and fail, so the user festivals and
// birthdays come back empty.
QSqlDatabase db() { return DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase(); }

QDate Anniversary(const QDate &born, int year)
{
    // A 29 February birthday falls on 28 February in a common year, e.g. 2023-02-28.
    if (born.month() == 2 && born.day() == 29 && !QDate::isLeapYear(year))
        return QDate(year, 2, 28);
    return QDate(year, born.month(), born.day());
}
} // namespace

int DaysText(const QString &text)
{
    QString t = text.trimmed();
    if (t.endsWith(QStringLiteral("天")))
        t.chop(1);
    bool ok = false;
    const int n = t.trimmed().toInt(&ok);
    // "3天" gives 3 and "400" gives 366, while "0", "-5" and "abc" give 0.
    return ok && n > 0 ? qMin(n, 366) : 0;
}

QList<TFestivalRow> ComingFestivals(const QDate &today, int days)
{
    QHash<int, QString> own; // month * 100 + day -> the first user festival
    QSqlQuery q(db());
    if (q.exec(QStringLiteral("select Month, Day, Festival from Festival where Type=3 order by ID")))
        while (q.next()) {
            const int key = q.value(0).toInt() * 100 + q.value(1).toInt();
            // When two user festivals share a date, the one with the lower ID is kept.
            if (!own.contains(key))
                own.insert(key, FieldToString(q.value(2)));
        }
    QList<TFestivalRow> rows;
    TTransDate calendar;
    for (int i = 0; i < days; ++i) {
        const QDate d = today.addDays(i);
        calendar.SetDate(d);
        const QString mine = own.value(d.month() * 100 + d.day());
        const QString feast = calendar.Feast(), lunar = calendar.LunarDate().FeastOfLunar();
        if (feast.isEmpty() && lunar.isEmpty() && mine.isEmpty())
            continue;
        // A day with no calendar feast or no user festival still gets the joining space.
        rows.append({feast + QLatin1Char(' ') + mine, lunar, d});
    }
    return rows;
}

QList<TBirthdayRow> ComingBirthdays(const QDate &today, int days)
{
    QList<TBirthdayRow> rows;
    if (days <= 0)
        return rows;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("select ContactName, ContactMobil1, Birthday from TableContacts where Birthday is not null")))
        return rows;
    // The window includes today: days = 7 covers today through today + 6.
    const QDate last = today.addDays(days - 1);
    while (q.next()) {
        const QDate born = QDate::fromString(FieldToString(q.value(2)).left(10), QStringLiteral("yyyy-MM-dd"));
        if (!born.isValid())
            continue;
        QDate next = Anniversary(born, today.year());
        // Today 2024-06-10 and born 1990-03-05: 2024-03-05 is past, so 2025-03-05 is next, beyond
        // a short window.
        if (next < today)
            next = Anniversary(born, today.year() + 1);
        if (next > last)
            continue;
        rows.append({FieldToString(q.value(0)), FieldToString(q.value(1)), born, next});
    }
    // The sort is stable, so birthdays on the same day keep the query's order.
    std::stable_sort(rows.begin(), rows.end(), [](const TBirthdayRow &a, const TBirthdayRow &b) { return a.Next < b.Next; });
    return rows;
}
