#pragma once
// The Chinese lunar calendar for the lunar years 1900..2056: Gregorian <->
// lunar conversion, stem-branch names, zodiac animal, solar terms, lunar and
// Gregorian festivals, western zodiac sign and day of the week.
//
// TTransDate holds one Gregorian date and its lunar date (TLunarDate). Dates
// outside the tables (before 1900-01-01, after the last day of lunar 2056)
// keep their Gregorian values (week, sign, Gregorian festivals) but have no
// lunar date: LunarDate().Valid() is false and every lunar field is 0 or
// empty. No conversion ever loops beyond the tables.
//
// Day serial: the number of days since 1899-12-30 (1900-01-01 is 2).
// No widgets; main thread or any thread (no shared state but const tables).
#include <QDate>
#include <QString>
#include <functional>

namespace Lunar {
int Serial(const QDate &date);
QDate FromSerial(int serial);
// The first and last Gregorian dates with a lunar date.
QDate FirstDate();
QDate LastDate();

// Table 2's leap month of lunar year y (0 = none, also outside 1900..2056).
int LeapMonthOf(int y);
// Days of the regular month m of year y and, when m is the leap month, of
// the leap month after it (else 0). Outside the range: 30 and 0.
void LunarMonthDays(int y, int m, int *regular, int *leap);
// Days of lunar year y; 0 outside the range.
int LunarYearDays(int y);
// Index 0..23 of the solar term falling on the date, else -1 (also outside
// the Gregorian years 1900..2056).
int SolarTermIndex(const QDate &date);
// Day of the month's first solar term.
int FirstTermDay(int year, int month);
// The name of term index 0..23 ("小寒" .. "冬至").
QString SolarTermName(int index);

// Names as the calendar views show them: month 1..12 ("正月" is written
// "一月"; 11 "十一月", 12 "十二月"; a leap month gets "闰" in front), day
// 1..30 ("初一" .. "初十", "十一" .. "十九", "二十", "廿一" .. "廿九", "三十").
QString LunarMonthName(int month, bool leapMonth = false);
QString LunarDayText(int day);
// The lunar day name of a Gregorian date ("初一" ...), empty outside the tables.
QString LunarDayName(const QDate &date);
// The lunar month and day of a date ("三月初一", "闰四月十五"), empty outside the tables.
QString LunarDateName(const QDate &date);
// Easter Sunday of a Gregorian year (Gregorian computus).
QDate EasterSunday(int year);
} // namespace Lunar

// The lunar day name of a date ("初一" .. "三十"), empty outside the tables;
// the calendar views' day headers use it.
inline QString LunarDayName(const QDate &date) { return Lunar::LunarDayName(date); }

// A day header of the task calendar: month "月" day "日", then two blanks and
// the lunar month and day ("三月初一", "闰四月十五"), and the day's Gregorian
// and lunar festivals after two more blanks; the Gregorian date alone
// outside the tables.
QString TaskDayHeaderText(const QDate &date);

class TTransDate;

class TLunarDate {
public:
    int MaxMonthDays() const { return m_maxMonthDays; }
    int lYear() const { return m_year; }
    int lMonth() const { return m_month; }
    int lDay() const { return m_day; }
    QString cYear() const { return m_cYear; }
    QString cMonth() const { return m_cMonth; }
    QString cDay() const { return m_cDay; }
    bool FlagLeapMonth() const { return m_leap; }
    QString AnimalYear() const { return m_animal; }
    QString SolarTerm() const { return m_solarTerm; }
    QString FeastOfLunar() const { return m_feast; }
    // False for a date outside the tables.
    bool Valid() const { return m_year >= 1899; }

    // Ignored when equal or outside 1900..2056 (year), 1..12 (month); a day
    // is stored only within the month's length. Each fires OnChange.
    void SetlYear(int year);
    void SetlMonth(int month);
    void SetlDay(int day);
    void SetFlagLeapMonth(bool leap);

    // Recomputes the month length (cutting the day to it), the names, the
    // solar term and the lunar festival from the fields.
    void Recalc();
    // Fired when a lunar field is set.
    std::function<void(TLunarDate *)> OnChange;

private:
    friend class TTransDate;
    void clear();
    int m_maxMonthDays = 0;
    int m_year = 0, m_month = 0, m_day = 0;
    bool m_leap = false;
    bool m_bookOfChanges = false;
    QString m_cYear, m_cMonth, m_cDay, m_animal, m_solarTerm, m_feast;
};

class TTransDate {
public:
    // Holds today.
    TTransDate();
    TTransDate(const TTransDate &) = delete;
    TTransDate &operator=(const TTransDate &) = delete;

    bool BookOfChanges() const { return m_bookOfChanges; }
    void SetBookOfChanges(bool on);
    int MaxMonthDays() const { return m_maxMonthDays; }
    TLunarDate &LunarDate() { return m_lunar; }
    const TLunarDate &LunarDate() const { return m_lunar; }
    // Takes the fields of another lunar date and moves the Gregorian date to it.
    void SetLunarDate(const TLunarDate &lunar);
    QString Constellation() const;
    bool ISO8601() const { return m_iso8601; }
    void SetISO8601(bool on);
    int Week() const { return m_week; }
    QDate Date() const { return m_date; }
    void SetDate(const QDate &date);
    QString Feast() const { return m_feast; }
    bool LeapMonth() const { return m_leapMonth; }
    void SetLeapMonth(bool on);
    std::function<void()> OnChange;

    // The lunar date of a Gregorian date; false (lunar left cleared) outside the tables.
    static bool SolarToLunar(const QDate &date, TLunarDate &lunar);
    // The Gregorian date of a lunar date; invalid outside the tables.
    static QDate LunarToSolar(const TLunarDate &lunar);
    // The Gregorian festivals of a date, joined.
    static QString CalcFeast(const QDate &date);

private:
    void lunarChanged();
    void dateChanged();
    QDate m_date;
    TLunarDate m_lunar;
    bool m_bookOfChanges = false, m_iso8601 = false, m_leapMonth = false;
    int m_maxMonthDays = 0, m_week = 0;
    QString m_feast;
};
