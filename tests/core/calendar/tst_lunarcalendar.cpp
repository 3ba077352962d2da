// The lunar calendar: every day of the tables in order and back, the
// published dates where calendars computed by astronomy alone go wrong,
// names, solar terms, festivals, the lunar date's setters and the task
// calendar's day headers.
#include "calendar/lunarcalendar.h"

#include <QTest>

namespace {

// Puts a lunar date into one comparable string, year-month-day with an "L" after the day when it
// falls in a leap month; for example, the first day of 2023's leap second month reads "2023-2-1L".
QString LunarText(const TLunarDate &l)
{
    return QStringLiteral("%1-%2-%3%4").arg(l.lYear()).arg(l.lMonth()).arg(l.lDay()).arg(l.FlagLeapMonth() ? "L" : "");
}

} // namespace

// Tests the lunar conversion tables and the names derived from them. Each slot sets up its own
// TTransDate or TLunarDate and shares no state with the others.
class TestLunarCalendar : public QObject {
    Q_OBJECT
private slots:
    void everyDayInOrder();
    void publishedDates_data();
    void publishedDates();
    void outsideTheTables();
    void namedDates_data();
    void namedDates();
    void solarTerms_data();
    void solarTerms();
    void gregorianFeasts_data();
    void gregorianFeasts();
    void constellationAndWeek();
    void lunarSetters();
    void dayNames();
    void taskDayHeaders_data();
    void taskDayHeaders();
};

// Every Gregorian day the tables cover is the lunar day after the one
// before it (the next day of the month, or day 1 of the next month, the
// leap month right after its regular month) and converts back to itself.
void TestLunarCalendar::everyDayInOrder()
{
    const QDate last = Lunar::LastDate();
    TLunarDate previous;
    // Seeds the walk with the first covered Gregorian date, which must be day 1 of lunar 1899's
    // twelfth month.
    QVERIFY(TTransDate::SolarToLunar(Lunar::FirstDate(), previous));
    QCOMPARE(LunarText(previous), QStringLiteral("1899-12-1"));
    // The first date is already counted. Because continue still runs the for's increment, days
    // ends as the number of dates from FirstDate to last, both included.
    int days = 1;
    QStringList wrong;
    // Stops once more than 20 problems are collected, so a broken table gives a readable failure
    // message instead of thousands of lines.
    for (QDate d = Lunar::FirstDate().addDays(1); d <= last && wrong.size() <= 20; d = d.addDays(1), ++days) {
        TLunarDate lunar;
        // A refused date leaves previous unchanged, so the next date is compared against the last
        // day that did convert.
        if (!TTransDate::SolarToLunar(d, lunar)) {
            wrong << d.toString(Qt::ISODate) + " refused";
            continue;
        }
        // The cases are tried in order: the next day of the same month; then day 1 of the leap
        // month when the regular month just ended has one; then day 1 of the next year after month
        // 12; otherwise day 1 of the next month. For example, after 2023-2-30 comes 2023-2-1L.
        QString want;
        if (previous.lDay() < previous.MaxMonthDays() || (previous.lYear() == 1899 && previous.lDay() < 30))
            want = QStringLiteral("%1-%2-%3%4").arg(previous.lYear()).arg(previous.lMonth()).arg(previous.lDay() + 1)
                       .arg(previous.FlagLeapMonth() ? "L" : "");
        else if (!previous.FlagLeapMonth() && Lunar::LeapMonthOf(previous.lYear()) == previous.lMonth())
            want = QStringLiteral("%1-%2-1L").arg(previous.lYear()).arg(previous.lMonth());
        else if (previous.lMonth() == 12)
            want = QStringLiteral("%1-1-1").arg(previous.lYear() + 1);
        else
            want = QStringLiteral("%1-%2-1").arg(previous.lYear()).arg(previous.lMonth() + 1);
        // The round trip back to the Gregorian date is checked only when the forward conversion
        // matched, so each date reports at most one of these two problems.
        if (LunarText(lunar) != want)
            wrong << d.toString(Qt::ISODate) + " " + LunarText(lunar) + " after " + LunarText(previous);
        else if (TTransDate::LunarToSolar(lunar) != d)
            wrong << d.toString(Qt::ISODate) + " back " + TTransDate::LunarToSolar(lunar).toString(Qt::ISODate);
        // Reads the table's lengths for the regular month and its leap twin; MaxMonthDays must
        // equal the one matching the kind of month the date is in.
        int regular = 0, leap = 0;
        Lunar::LunarMonthDays(lunar.lYear(), lunar.lMonth(), &regular, &leap);
        if (lunar.lYear() >= 1900 && lunar.MaxMonthDays() != (lunar.FlagLeapMonth() ? leap : regular))
            wrong << d.toString(Qt::ISODate) + " length";
        // Advances only on dates that converted, after every check on them has run.
        previous = lunar;
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
    // The last covered date must close lunar 2056's twelfth month, so its day number equals that
    // month's length.
    QCOMPARE(LunarText(previous), QStringLiteral("2056-12-%1").arg(previous.MaxMonthDays()));
    // Ties the walk's count to Serial: the last covered date's serial is one more than the number
    // of dates walked.
    QCOMPARE(days, Lunar::Serial(last) - 1);
}

// The published calendar on the days where a calendar computed by astronomy
// alone puts a new moon or a leap month on the wrong day.
void TestLunarCalendar::publishedDates_data()
{
    // Each row gives the expected lunar text, the lunar festival, the cyclic year, the animal, and
    // the solar term, which is empty on days without one.
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("lunar");
    QTest::addColumn<QString>("feast");
    QTest::addColumn<QString>("cYear");
    QTest::addColumn<QString>("animal");
    QTest::addColumn<QString>("term");
    QTest::newRow("1917 闰二月") << QDate(1917, 3, 23) << "1917-2-1L" << "" << "丁巳" << "蛇" << "";
    QTest::newRow("1917 三月三十") << QDate(1917, 5, 20) << "1917-3-30" << "" << "丁巳" << "蛇" << "";
    QTest::newRow("1922 闰五月") << QDate(1922, 6, 25) << "1922-5-1L" << "" << "壬戌" << "狗" << "";
    QTest::newRow("1922 六月三十") << QDate(1922, 8, 22) << "1922-6-30" << "" << "壬戌" << "狗" << "";
    // The term falls on the 23rd; the row after it checks that the day before carries none.
    QTest::newRow("1951 冬至") << QDate(1951, 12, 23) << "1951-11-25" << "" << "辛卯" << "兔" << "冬至";
    QTest::newRow("1951 eve of 冬至") << QDate(1951, 12, 22) << "1951-11-24" << "" << "辛卯" << "兔" << "";
    // The cyclic year and animal follow the lunar year, so the eve in February 1954 still reports
    // 癸巳 and 蛇 for lunar 1953.
    QTest::newRow("1954 除夕") << QDate(1954, 2, 2) << "1953-12-29" << "除夕" << "癸巳" << "蛇" << "";
    QTest::newRow("1954 春节") << QDate(1954, 2, 3) << "1954-1-1" << "春节" << "甲午" << "马" << "";
    QTest::newRow("1955 二月初一") << QDate(1955, 2, 22) << "1955-2-1" << "中和节" << "乙未" << "羊" << "";
    QTest::newRow("1955 二月三十") << QDate(1955, 3, 23) << "1955-2-30" << "" << "乙未" << "羊" << "";
    QTest::newRow("1987 闰六月") << QDate(1987, 7, 26) << "1987-6-1L" << "" << "丁卯" << "兔" << "";
    QTest::newRow("1987 七夕") << QDate(1987, 8, 30) << "1987-7-7" << "七夕情人节" << "丁卯" << "兔" << "";
    QTest::newRow("1999 腊月初一") << QDate(1999, 1, 17) << "1998-12-1" << "" << "戊寅" << "虎" << "";
    QTest::newRow("1999 腊八") << QDate(1999, 1, 24) << "1998-12-8" << "腊八节" << "戊寅" << "虎" << "";
    QTest::newRow("1999 除夕") << QDate(1999, 2, 15) << "1998-12-30" << "除夕" << "戊寅" << "虎" << "";
    QTest::newRow("2012 七夕") << QDate(2012, 8, 23) << "2012-7-7" << "七夕情人节" << "壬辰" << "龙" << "处暑";
    QTest::newRow("2018 九月三十") << QDate(2018, 11, 7) << "2018-9-30" << "" << "戊戌" << "狗" << "立冬";
    QTest::newRow("2018 十月初一") << QDate(2018, 11, 8) << "2018-10-1" << "" << "戊戌" << "狗" << "";
    QTest::newRow("2018 十月廿九") << QDate(2018, 12, 6) << "2018-10-29" << "" << "戊戌" << "狗" << "";
    // The eve is the last day of the twelfth month whatever its length: day 29 here and day 30 in
    // the 2030 row.
    QTest::newRow("2027 除夕") << QDate(2027, 2, 5) << "2026-12-29" << "除夕" << "丙午" << "马" << "";
    QTest::newRow("2027 春节") << QDate(2027, 2, 6) << "2027-1-1" << "春节" << "丁未" << "羊" << "";
    QTest::newRow("2027 元宵") << QDate(2027, 2, 20) << "2027-1-15" << "元宵节" << "丁未" << "羊" << "";
    QTest::newRow("2030 除夕") << QDate(2030, 2, 2) << "2029-12-30" << "除夕" << "己酉" << "鸡" << "";
    QTest::newRow("2030 春节") << QDate(2030, 2, 3) << "2030-1-1" << "春节" << "庚戌" << "狗" << "";
}

void TestLunarCalendar::publishedDates()
{
    QFETCH(QDate, date);
    TTransDate t;
    t.SetDate(date);
    // This reference into t stays valid only while t lives, which covers every check below.
    const TLunarDate &l = t.LunarDate();
    QTEST(LunarText(l), "lunar");
    QTEST(l.FeastOfLunar(), "feast");
    QTEST(l.cYear(), "cYear");
    QTEST(l.AnimalYear(), "animal");
    QTEST(l.SolarTerm(), "term");
    // LunarToSolar must take each published lunar date back to the row's Gregorian date.
    QCOMPARE(TTransDate::LunarToSolar(l), date);
}

// Checks dates beyond both ends of the tables, and the fallback values the table lookups give
// there.
void TestLunarCalendar::outsideTheTables()
{
    TLunarDate lunar;
    QVERIFY(!TTransDate::SolarToLunar(Lunar::LastDate().addDays(1), lunar));
    QVERIFY(!TTransDate::SolarToLunar(QDate(3000, 1, 1), lunar));
    // The day before 1900-01-01, the first covered date, is refused just like the dates after the
    // end.
    QVERIFY(!TTransDate::SolarToLunar(QDate(1899, 12, 31), lunar));
    // After a refused conversion, the target date is left invalid.
    QVERIFY(!lunar.Valid());
    QCOMPARE(Lunar::LunarYearDays(2057), 0);
    QCOMPARE(Lunar::LeapMonthOf(1899), 0);
    int regular = 0, leap = 0;
    // For an uncovered year the month lookup falls back to 30 regular days and no leap month.
    Lunar::LunarMonthDays(2057, 1, &regular, &leap);
    QCOMPARE(regular, 30);
    QCOMPARE(leap, 0);
    // -1 is the index for a day with no solar term.
    QCOMPARE(Lunar::SolarTermIndex(QDate(2057, 1, 5)), -1);
    QVERIFY(Lunar::LunarDayName(QDate(2100, 1, 1)).isEmpty());

    // The component keeps the Gregorian side of such a date.
    TTransDate t;
    // 2060 lies past the tables, so the lunar side is invalid while the Gregorian feast is still
    // found.
    t.SetDate(QDate(2060, 12, 25));
    QVERIFY(!t.LunarDate().Valid());
    QCOMPARE(t.Feast(), QStringLiteral("圣诞节"));
    QVERIFY(t.LunarDate().FeastOfLunar().isEmpty());
}

void TestLunarCalendar::namedDates_data()
{
    // Besides the year, these rows also check the cyclic month and day names and the lunar
    // festival.
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("lunar");
    QTest::addColumn<QString>("cYear");
    QTest::addColumn<QString>("cMonth");
    QTest::addColumn<QString>("cDay");
    QTest::addColumn<QString>("animal");
    QTest::addColumn<QString>("feast");
    // Lunar New Year 1900 falls on 1900-01-31, and the first covered day before it still belongs
    // to 1899's cyclic year 己亥.
    QTest::newRow("lunar 1900-01-01") << QDate(1900, 1, 31) << "1900-1-1" << "庚子" << "戊寅" << "甲辰" << "鼠" << "春节";
    QTest::newRow("lunar 1899-12-01") << QDate(1900, 1, 1) << "1899-12-1" << "己亥" << "丁丑" << "甲戌" << "猪" << "";
    QTest::newRow("eve, 30-day month") << QDate(2024, 2, 9) << "2023-12-30" << "癸卯" << "乙丑" << "癸卯" << "兔" << "除夕";
    QTest::newRow("eve, 29-day month") << QDate(2025, 1, 28) << "2024-12-29" << "甲辰" << "丁丑" << "丁酉" << "龙" << "除夕";
    QTest::newRow("leap month day") << QDate(2023, 3, 22) << "2023-2-1L" << "癸卯" << "乙卯" << "己卯" << "兔" << "";
    // Day 15 of a leap sixth month carries no festival, even though the same day of a regular
    // month may.
    QTest::newRow("no festival in a leap 6th month") << QDate(2025, 8, 8) << "2025-6-15L" << "乙巳" << "癸未" << "己酉" << "蛇" << "";
    QTest::newRow("mid-autumn") << QDate(2024, 9, 17) << "2024-8-15" << "甲辰" << "癸酉" << "甲申" << "龙" << "中秋节";
    // On the 清明 term day, FeastOfLunar reports 清明节 although the lunar date itself is 2-26.
    QTest::newRow("清明 overrides") << QDate(2024, 4, 4) << "2024-2-26" << "甲辰" << "丁卯" << "戊戌" << "龙" << "清明节";
    // Day 28 of a twelfth month is not the eve: the eve falls only on the month's last day.
    QTest::newRow("12-28 is no festival") << QDate(2025, 1, 27) << "2024-12-28" << "甲辰" << "丁丑" << "丙申" << "龙" << "";
}

void TestLunarCalendar::namedDates()
{
    QFETCH(QDate, date);
    TTransDate t;
    t.SetDate(date);
    const TLunarDate &l = t.LunarDate();
    QTEST(LunarText(l), "lunar");
    QTEST(l.cYear(), "cYear");
    QTEST(l.cMonth(), "cMonth");
    QTEST(l.cDay(), "cDay");
    QTEST(l.AnimalYear(), "animal");
    QTEST(l.FeastOfLunar(), "feast");
    QCOMPARE(TTransDate::LunarToSolar(l), date);
}

void TestLunarCalendar::solarTerms_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<QString>("bytes"); // first and second term days as the published rows give them
    QTest::newRow("1900") << 1900 << "95 B4 96 A5 96 97 88 78 78 69 78 87";
    QTest::newRow("1901") << 1901 << "96 B4 96 A6 97 97 78 79 79 69 78 77";
    QTest::newRow("1903") << 1903 << "96 A5 87 96 87 87 79 69 69 69 78 78";
}

void TestLunarCalendar::solarTerms()
{
    QFETCH(int, year);
    QFETCH(QString, bytes);
    // One hex byte per Gregorian month, January first.
    const QStringList b = bytes.split(' ');
    for (int m = 1; m <= 12; ++m) {
        const int v = b[m - 1].toInt(nullptr, 16);
        // The high nibble, taken from 15, gives the month's first term day, and the low nibble,
        // added to 15, gives the second.
        const int first = 15 - (v >> 4), second = 15 + (v & 15);
        QCOMPARE(Lunar::FirstTermDay(year, m), first);
        for (int d = 1; d <= QDate(year, m, 1).daysInMonth(); ++d) {
            // Month m's first term has index 2m-2 and its second 2m-1, so January gives 0 and 1
            // and December 22 and 23; every other day must give -1.
            const int want = d == first ? 2 * m - 2 : d == second ? 2 * m - 1 : -1;
            QCOMPARE(Lunar::SolarTermIndex(QDate(year, m, d)), want);
        }
    }
    // Through TTransDate, January's two terms carry the names 小寒 and 大寒, and the day after the
    // second has no term.
    TTransDate t;
    t.SetDate(QDate(1900, 1, 6));
    QCOMPARE(t.LunarDate().SolarTerm(), QStringLiteral("小寒"));
    t.SetDate(QDate(1900, 1, 20));
    QCOMPARE(t.LunarDate().SolarTerm(), QStringLiteral("大寒"));
    t.SetDate(QDate(1900, 1, 21));
    QVERIFY(t.LunarDate().SolarTerm().isEmpty());
}

void TestLunarCalendar::gregorianFeasts_data()
{
    // Expected strings are compared exactly, so the joined pieces and their trailing spaces are
    // part of each case.
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("feast");
    // A rule-based feast such as Mother's Day comes before the feasts listed for the date itself.
    QTest::newRow("Mother's Day then the dated row") << QDate(2021, 5, 9) << "母亲节 救助贫困母亲日 ";
    QTest::newRow("second Sunday of May on the 8th") << QDate(2022, 5, 8) << "母亲节 救助贫困母亲日 世界红十字日 世界微笑日";
    QTest::newRow("4th Thursday of November") << QDate(2024, 11, 28) << "感恩节(United States) Thanksgiving Day ";
    // The fifth Thursday of November is not Thanksgiving and gets only that date's own entry.
    QTest::newRow("5th Thursday is not") << QDate(2018, 11, 29) << "国际声援巴勒斯坦人民国际日";
    QTest::newRow("4th Thursday 2018") << QDate(2018, 11, 22) << "感恩节(United States) Thanksgiving Day ";
    QTest::newRow("3rd Thursday is not") << QDate(2019, 11, 21) << "世界问候日 世界电视日";
    QTest::newRow("last Sunday of January") << QDate(2024, 1, 28) << "世界麻风日 ";
    // A Sunday that is not in January's last week gets nothing.
    QTest::newRow("Sunday not in the last week") << QDate(2024, 1, 21) << "";
    QTest::newRow("Easter 2019") << QDate(2019, 4, 21) << "复活节 Easter Sunday世界儿童日 全国企业家活动日";
    QTest::newRow("Easter 2025") << QDate(2025, 4, 20) << "复活节 Easter Sunday世界儿童日 ";
    QTest::newRow("not Easter 2025") << QDate(2025, 4, 13) << "";
    QTest::newRow("New Year") << QDate(2030, 1, 1) << "元旦";
    QTest::newRow("Christmas") << QDate(2030, 12, 25) << "圣诞节";
}

void TestLunarCalendar::gregorianFeasts()
{
    QFETCH(QDate, date);
    QFETCH(QString, feast);
    TTransDate t;
    t.SetDate(date);
    QCOMPARE(t.Feast(), feast);
}

// These dates sit on both sides of the sign boundaries: 19 and 20 January, 21 and 22 December.
void TestLunarCalendar::constellationAndWeek()
{
    const QList<QPair<QDate, QString>> signs = {
        {QDate(2024, 1, 19), "摩羯座"}, {QDate(2024, 1, 20), "水瓶座"}, {QDate(2024, 3, 21), "白羊座"},
        {QDate(2024, 12, 21), "射手座"}, {QDate(2024, 12, 22), "摩羯座"}, {QDate(2024, 8, 23), "处女座"},
    };
    TTransDate t;
    for (const auto &s : signs) {
        t.SetDate(s.first);
        QCOMPARE(t.Constellation(), s.second);
    }
    // By default Sunday counts as day 1 of the week. After SetISO8601(true) it counts as day 7.
    t.SetDate(QDate(2024, 6, 2)); // a Sunday
    QCOMPARE(t.Week(), 1);
    t.SetISO8601(true);
    QCOMPARE(t.Week(), 7);
    QCOMPARE(t.MaxMonthDays(), 30);
}

void TestLunarCalendar::lunarSetters()
{
    TTransDate t;
    int changes = 0;
    // OnChange fires only when the date really changes, as the second SetDate with the same date
    // below shows.
    t.OnChange = [&changes] { ++changes; };
    t.SetDate(QDate(2023, 3, 21)); // lunar 2023-2-30 (regular month)
    QCOMPARE(LunarText(t.LunarDate()), QStringLiteral("2023-2-30"));
    QCOMPARE(changes, 1);
    t.SetDate(QDate(2023, 3, 21));
    QCOMPARE(changes, 1);

    // Choosing the leap month moves the date into it (the leap 2nd month has 29 days).
    t.SetLeapMonth(true);
    // 2023's leap second month has only 29 days, so moving day 30 into it clamps the day to 29,
    // which gives 2023-04-19.
    QVERIFY(t.LunarDate().FlagLeapMonth());
    QCOMPARE(t.Date(), QDate(2023, 4, 19));
    QCOMPARE(t.LunarDate().lDay(), 29);

    // Writing the lunar fields moves the Gregorian date.
    t.LunarDate().SetlMonth(8);
    // Together with SetlMonth(8) this moves the Gregorian date to 2023-09-29, the mid-autumn day.
    t.LunarDate().SetlDay(15);
    QCOMPARE(t.Date(), QDate(2023, 9, 29));
    QCOMPARE(t.LunarDate().FeastOfLunar(), QStringLiteral("中秋节"));
    // A year past the tables and a month 13 are both rejected, leaving the year and month as they
    // were.
    t.LunarDate().SetlYear(2057); // outside: ignored
    t.LunarDate().SetlMonth(13);
    QCOMPARE(t.LunarDate().lYear(), 2023);
    QCOMPARE(t.LunarDate().lMonth(), 8);
    t.LunarDate().SetlDay(31); // beyond the month: kept
    QCOMPARE(t.LunarDate().lDay(), 15);
    // Changing only the year keeps lunar month 8 day 15, so the date moves to 2024-09-17.
    t.LunarDate().SetlYear(2024);
    QCOMPARE(t.Date(), QDate(2024, 9, 17));

    TLunarDate other;
    TTransDate::SolarToLunar(QDate(1900, 1, 31), other);
    // SetLunarDate moves the Gregorian date to match the lunar date it is given.
    t.SetLunarDate(other);
    QCOMPARE(t.Date(), QDate(1900, 1, 31));
}

void TestLunarCalendar::dayNames()
{
    // Day names change their prefix after 10 and after 20, giving 初十, 十一, 二十, 廿一.
    QCOMPARE(Lunar::LunarDayText(1), QStringLiteral("初一"));
    QCOMPARE(Lunar::LunarDayText(10), QStringLiteral("初十"));
    QCOMPARE(Lunar::LunarDayText(11), QStringLiteral("十一"));
    QCOMPARE(Lunar::LunarDayText(20), QStringLiteral("二十"));
    QCOMPARE(Lunar::LunarDayText(21), QStringLiteral("廿一"));
    QCOMPARE(Lunar::LunarDayText(30), QStringLiteral("三十"));
    QCOMPARE(Lunar::LunarMonthName(11), QStringLiteral("十一月"));
    QCOMPARE(Lunar::LunarMonthName(3), QStringLiteral("三月"));
    QCOMPARE(Lunar::LunarMonthName(2, true), QStringLiteral("闰二月"));
    QCOMPARE(Lunar::LunarDayName(QDate(2024, 9, 17)), QStringLiteral("十五"));
    // LunarDateName joins the month name, with its leap prefix, and the day name.
    QCOMPARE(Lunar::LunarDateName(QDate(2023, 3, 22)), QStringLiteral("闰二月初一"));
}

void TestLunarCalendar::taskDayHeaders_data()
{
    // A header is the Gregorian month and day, then two spaces and the lunar month and day, then
    // the feasts.
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("header");
    QTest::newRow("no festival") << QDate(2025, 3, 29) << "3月29日  三月初一";
    QTest::newRow("Gregorian festival") << QDate(2026, 1, 1) << "1月1日  十一月十三  元旦";
    // With only a lunar festival the spacing before it differs, and the exact spacing is part of
    // the check.
    QTest::newRow("lunar festival only") << QDate(2023, 9, 29) << "9月29日  八月十五   中秋节";
    QTest::newRow("first day of the tables") << QDate(1900, 1, 1) << "1月1日  十二月初一  元旦";
    // Before the tables only the Gregorian part is shown.
    QTest::newRow("before the tables") << QDate(1899, 12, 25) << "12月25日";
    QTest::newRow("after the tables") << Lunar::LastDate().addDays(1) << "";
}

void TestLunarCalendar::taskDayHeaders()
{
    QFETCH(QDate, date);
    QFETCH(QString, header);
    // An empty expected header stands for the Gregorian-only text, built here from the date
    // because that row's date comes from LastDate().
    if (header.isEmpty())
        header = QString::number(date.month()) + "月" + QString::number(date.day()) + "日";
    QCOMPARE(TaskDayHeaderText(date), header);
}

// Runs the tests under a QCoreApplication, since none of them needs a GUI.
QTEST_GUILESS_MAIN(TestLunarCalendar)
#include "tst_lunarcalendar.moc"
