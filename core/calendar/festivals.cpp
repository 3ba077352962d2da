/*
 * Supplies the data for the start-up festival window and seeds the built-in festivals.
 * EnsureFestivalRows fills table Festival once. ComingFestivals joins, day by day, the calendar's
 * Gregorian and lunar festivals with the user's Type 3 rows. ComingBirthdays works out each
 * contact's next anniversary from the stored birthday, and DaysText turns a setting such as "7天"
 * into a number of days.
 */
#include "calendar/festivals.h"

#include "data/datamodule.h"
#include "calendar/lunarcalendar.h"

#include <QHash>
#include <QSqlQuery>

namespace {
QDate Anniversary(const QDate &born, int year)
{
    // QDate(year, 2, 29) would be invalid in a common year, so the anniversary moves to the 28th.
    if (born.month() == 2 && born.day() == 29 && !QDate::isLeapYear(year))
        return QDate(year, 2, 28);
    return QDate(year, born.month(), born.day());
}
} // namespace

void EnsureFestivalRows()
{
    struct Row {
        int month, day;
        const char *name, *content;
        int type;
    };
    static const Row builtIn[] = {
        {1, 1, "元旦", "新年新气象，祝您元旦快乐，万事如意！", 0},
        {2, 14, "情人节", "情人节快乐，愿您与爱人甜甜蜜蜜、幸福美满！", 0},
        {3, 8, "妇女节", "三八妇女节快乐，祝您青春常驻、美丽动人！", 0},
        {3, 12, "植树节", "植树节到了，种下一棵希望，祝您生活绿意盎然！", 0},
        {4, 1, "愚人节", "愚人节快乐，愿您天天开心、笑口常开！", 0},
        {5, 1, "劳动节", "五一劳动节快乐，辛苦了，祝您假期愉快！", 0},
        {5, 4, "青年节", "五四青年节快乐，祝您青春飞扬、朝气蓬勃！", 0},
        {6, 1, "儿童节", "六一儿童节快乐，愿您永葆一颗童心！", 0},
        {7, 1, "建党节", "七一建党节，祝您工作顺利、生活美满！", 0},
        {8, 1, "建军节", "八一建军节，向最可爱的人致敬，祝您节日快乐！", 0},
        {9, 10, "教师节", "教师节快乐，感谢您的辛勤付出，桃李满天下！", 0},
        {10, 1, "国庆节", "国庆节快乐，祝您假期愉快、阖家幸福！", 0},
        {12, 24, "平安夜", "平安夜，愿平安与快乐永远伴随您！", 0},
        {12, 25, "圣诞节", "圣诞快乐，愿您的生活充满温馨与喜悦！", 0},
        {1, 1, "春节", "新春快乐，恭喜发财，祝您阖家幸福、万事如意！", 1},
        {1, 15, "元宵节", "元宵节快乐，团团圆圆，甜甜美美！", 1},
        {5, 5, "端午节", "端午节快乐，祝您安康如意、幸福吉祥！", 1},
        {7, 7, "七夕节", "七夕快乐，愿有情人终成眷属！", 1},
        {8, 15, "中秋节", "月圆人团圆，祝您中秋节快乐，阖家幸福！", 1},
        {9, 9, "重阳节", "重阳节到了，祝您和家人健康长寿、幸福安康！", 1},
        {12, 8, "腊八节", "腊八节快乐，祝您生活甜美、万事顺心！", 1},
        {12, 23, "小年", "小年快乐，祝您来年红红火火、吉祥如意！", 1},
    };
    // Seeding runs only while no Type 0 or 1 row exists. Deleting one built-in festival therefore
    // does not bring it back, but deleting all of them does.
    if (QueryInteger(QStringLiteral("select count(*) from Festival where Type in (0, 1)")) > 0)
        return;
    QSqlDatabase d = DataConnection();
    // All inserts run in one transaction. The prepared statement is reused, and each exec consumes
    // the five values bound just before it.
    d.transaction();
    QSqlQuery q(d);
    q.prepare(QStringLiteral("insert into Festival (Month, Day, Festival, Content, IsUsed, Type) values (?, ?, ?, ?, 1, ?)"));
    for (const Row &r : builtIn) {
        q.addBindValue(r.month);
        q.addBindValue(r.day);
        q.addBindValue(QString::fromUtf8(r.name));
        q.addBindValue(QString::fromUtf8(r.content));
        q.addBindValue(r.type);
        q.exec();
    }
    // The FestivalMessDay row is added only when the lookup gives nothing. Its "7天" parses to 7
    // through DaysText.
    if (QueryString(QStringLiteral("select value from tParamSet where name='FestivalMessDay'")).isEmpty())
        q.exec(QStringLiteral("insert into tParamSet (name, value, memo) values ('FestivalMessDay', '7天', 'FestivalSet')"));
    d.commit();
}

int DaysText(const QString &text)
{
    QString t = text.trimmed();
    if (t.endsWith(QStringLiteral("天")))
        t.chop(1);
    bool ok = false;
    const int n = t.trimmed().toInt(&ok);
    // Examples: " 12天 " gives 12, "400" is capped to 366, and "0", "-3" and "abc" give 0.
    return ok && n > 0 ? qMin(n, 366) : 0;
}

QList<TFestivalRow> ComingFestivals(const QDate &today, int days)
{
    // When several user festivals share a month and day, the lowest ID wins, because rows come
    // ordered by ID and later ones are not inserted.
    QHash<int, QString> own; // month * 100 + day -> the first user festival
    QSqlQuery q(DataConnection());
    if (q.exec(QStringLiteral("select Month, Day, Festival from Festival where Type=3 order by ID")))
        while (q.next()) {
            const int key = q.value(0).toInt() * 100 + q.value(1).toInt();
            if (!own.contains(key))
                own.insert(key, FieldToString(q.value(2)));
        }
    QList<TFestivalRow> rows;
    // One TTransDate is reused and moved day by day. Feast gives the Gregorian festivals and the
    // lunar date's FeastOfLunar gives the lunar ones.
    TTransDate calendar;
    for (int i = 0; i < days; ++i) {
        const QDate d = today.addDays(i);
        calendar.SetDate(d);
        const QString mine = own.value(d.month() * 100 + d.day());
        const QString feast = calendar.Feast(), lunar = calendar.LunarDate().FeastOfLunar();
        if (feast.isEmpty() && lunar.isEmpty() && mine.isEmpty())
            continue;
        // Either side of the joining space may be empty, so Feast can begin or end with a space.
        rows.append({feast + QLatin1Char(' ') + mine, lunar, d});
    }
    return rows;
}

QList<TBirthdayRow> ComingBirthdays(const QDate &today, int days)
{
    QList<TBirthdayRow> rows;
    if (days <= 0)
        return rows;
    QSqlQuery q(DataConnection());
    if (!q.exec(QStringLiteral("select ContactName, ContactMobil1, Birthday from TableContacts where Birthday is not null")))
        return rows;
    const QDate last = today.addDays(days - 1);
    while (q.next()) {
        const QDate born = QDate::fromString(FieldToString(q.value(2)).left(10), QStringLiteral("yyyy-MM-dd"));
        if (!born.isValid())
            continue;
        // Example: today 2023-12-30 with days 7 gives last 2024-01-05. A birthday of 1990-01-02
        // lands on 2023-01-02, which is before today, so next becomes 2024-01-02, which is inside
        // the range.
        QDate next = Anniversary(born, today.year());
        if (next < today)
            next = Anniversary(born, today.year() + 1);
        if (next > last)
            continue;
        rows.append({FieldToString(q.value(0)), FieldToString(q.value(1)), born, next});
    }
    // stable_sort keeps the query's order among contacts that share the same next date.
    std::stable_sort(rows.begin(), rows.end(), [](const TBirthdayRow &a, const TBirthdayRow &b) { return a.Next < b.Next; });
    return rows;
}
