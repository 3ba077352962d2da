// Delphi-style date and time patterns.
#include "delphiformat.h"

#include <QTest>

class TestDelphiFormat : public QObject
{
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
    void invalidDateIsDayZero();
};

void TestDelphiFormat::formats_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");

    // Tuesday 5 March 2024, 14:07:09.045: every field differs from the others.
    const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
    // morning exercises a zero hour and 12 AM, noon exercises 12 pm, and midnight lets "c" drop
    // the time part.
    const QDateTime morning(QDate(2009, 11, 23), QTime(0, 30, 0));
    const QDateTime noon(QDate(2009, 11, 23), QTime(12, 0, 0));
    const QDateTime midnight(QDate(2024, 3, 5), QTime(0, 0, 0));

    // "mm" is the month unless an hour came just before it.
    QTest::newRow("log stamp") << "yyyy-mm-dd hh:mm:ss" << afternoon << "2024-03-05 14:07:09";
    // Upper-case "MM" after an hour is minutes too, while in "yyyyMMdd" it is the month.
    QTest::newRow("upper-case minutes") << "yyyy-mm-dd hh:MM:ss" << afternoon << "2024-03-05 14:07:09";
    QTest::newRow("long time format") << "HHMMss" << afternoon << "140709";
    QTest::newRow("short date format") << "yyyyMMdd" << afternoon << "20240305";
    // "nn" is always minutes.
    QTest::newRow("nn minutes") << "hh:nn" << afternoon << "14:07";
    QTest::newRow("slash and comma") << "yyyy/mm/dd,hh:mm:ss" << afternoon << "2024/03/05,14:07:09";
    // With no hour before it, "mm" gives the month 03, not the minute 07.
    QTest::newRow("mm without hour is month") << "mm:ss" << afternoon << "03:09";
    // The "ss" between "hh" and "mm" breaks the link, so "mm" is the month.
    QTest::newRow("other letter breaks the hour link") << "hh:ss mm" << afternoon << "14:09 03";
    // The Chinese characters between "h" and "m" do not break the link, so "m" gives the minute 7.
    QTest::newRow("Chinese text keeps the hour link") << "h时m分" << afternoon << "14时7分";
    QTest::newRow("two-digit year") << "yymmdd" << afternoon << "240305";
    QTest::newRow("single y is two digits") << "y" << afternoon << "24";
    QTest::newRow("one-digit month and day") << "m/d/yyyy" << afternoon << "3/5/2024";
    QTest::newRow("one-digit hour") << "h:n:s" << morning << "0:30:0";
    // "zzz" pads the 45 milliseconds to "045", while "z" gives them unpadded.
    QTest::newRow("milliseconds") << "ss.zzz|z" << afternoon << "09.045|45";

    // Quoted text is copied without interpretation.
    QTest::newRow("single-quoted text") << "yyyy'年'm'月'd'日'" << afternoon << "2024年3月5日";
    QTest::newRow("double-quoted letters") << "\"yymmdd\" yymmdd" << afternoon << "yymmdd 240305";
    // Text after an unmatched quote is copied literally, so "mm" stays letters.
    QTest::newRow("unterminated quote") << "hh 'mm" << afternoon << "14 mm";
    QTest::newRow("plain punctuation") << "[dd]-<hh>" << afternoon << "[05]-<14>";

    // 12-hour clock.
    QTest::newRow("am/pm afternoon") << "h:nn am/pm" << afternoon << "2:07 pm";
    // Hour 0 on the 12-hour clock shows as 12.
    QTest::newRow("AM/PM after midnight") << "hh:nn AM/PM" << morning << "12:30 AM";
    QTest::newRow("noon is pm") << "h am/pm" << noon << "12 pm";
    // "A/P" prints "P" in the case written, and turns 14 into 02.
    QTest::newRow("a/p keeps its case") << "hh A/P" << afternoon << "02 P";
    // The expected texts here and in the names row assume the process locale gives Chinese am/pm,
    // month and day names.
    QTest::newRow("ampm locale text") << "ampm h:nn" << afternoon << "下午 2:07";
    QTest::newRow("quoted am/pm does not switch") << "hh 'am/pm'" << afternoon << "14 am/pm";

    // Names and the process formats.
    QTest::newRow("long month and day names") << "mmmm dddd" << afternoon << "三月 星期二";
    // "c" is the date followed by the time. As the midnight row shows, the time is left out when
    // it is 00:00:00.
    QTest::newRow("c with time") << "c" << afternoon << "20240305 140709";
    QTest::newRow("c at midnight") << "c" << midnight << "20240305";
    // "t" gives hours and minutes, "tt" adds the seconds.
    QTest::newRow("t and tt") << "t|tt" << afternoon << "1407|140709";
    QTest::newRow("ddddd") << "ddddd" << afternoon << "20240305";
    // An empty pattern yields an empty string.
    QTest::newRow("empty pattern") << "" << afternoon << "";
}

void TestDelphiFormat::formats()
{
    QFETCH(QString, pattern);
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    QCOMPARE(FormatDateTime(pattern, when), expected);
}

void TestDelphiFormat::invalidDateIsDayZero()
{
    // An invalid QDateTime is formatted as day zero, 1899-12-30 00:00.
    QCOMPARE(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), QDateTime()), QStringLiteral("1899-12-30 00:00"));
}

QTEST_MAIN(TestDelphiFormat)
#include "tst_delphiformat.moc"
