// Delphi-style date and time patterns.
//
// The pattern is read left to right. A letter starts a run of the same
// character (case-sensitive run, case-insensitive meaning):
//   y, yy        two-digit year          yyy and longer  four-digit year
//   m, mm        month (1 or 2 digits)   mmm  short month name, mmmm long
//   d, dd        day                     ddd  short day name,   dddd long
//                                        ddddd short date format, dddddd long
//   h, hh        hour                    n, nn  minutes
//   s, ss        seconds                 z .. zzz milliseconds (padded to the run)
//   t            short time format       tt   long time format
//   c            short date format, then " " and the long time format unless
//                the time is 00:00:00
//   am/pm, a/p   "am"/"pm" or "a"/"p" in the pattern's own case, 12-hour clock
//   ampm         the locale's morning/afternoon text, 12-hour clock
//   aaa, aaaa    short and long day name
// An "m" run whose last letter before it was an hour letter means minutes
// ("hh:mm", "HHMMss", "h时m分"); anything that is not a letter, Chinese text
// included, leaves that link alone, while any other letter breaks it. An hour
// uses the 12-hour clock when an unquoted "am/pm", "a/p" or "ampm" follows it
// before the next hour letter, or when one came before it.
// Quoted text (single or double quotes) is copied without the quotes; every
// other character is copied as it stands, "/" and ":" included.
//
// Names come from the Chinese locale (the suite's users read Chinese), and the
// short/long date and time formats are the ones the main program sets at start:
// "yyyyMMdd" for dates, "HHMM" and "HHMMss" for times.
// An invalid date stands for Delphi's day zero, 1899-12-30; an invalid time
// for midnight.
#include "delphiformat.h"

#include <QLocale>

namespace {

const QString ShortDateFormat = QStringLiteral("yyyyMMdd");
const QString LongDateFormat = QStringLiteral("yyyyMMdd");
const QString ShortTimeFormat = QStringLiteral("HHMM");
const QString LongTimeFormat = QStringLiteral("HHMMss");

bool IsAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

QChar Upper(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? QChar(c.unicode() - 32) : c;
}

bool StartsWithNoCase(const QString &text, qsizetype pos, QLatin1StringView word)
{
    return QStringView(text).mid(pos).startsWith(word, Qt::CaseInsensitive);
}

QString Number(int value, int digits)
{
    return QString::number(value).rightJustified(digits, QLatin1Char('0'));
}

class Formatter
{
public:
    Formatter(const QDate &date, const QTime &time) : date_(date), time_(time) {}

    // Nested formats (c, t, ddddd) may not nest further.
    void Append(const QString &pattern, int level = 0);
    QString result;

private:
    QDate date_;
    QTime time_;
    QLocale names_{QLocale::Chinese, QLocale::China};
};

void Formatter::Append(const QString &pattern, int level)
{
    if (level >= 2)
        return;
    const qsizetype size = pattern.size();
    QChar lastToken = QLatin1Char(' ');
    bool use12Hour = false;
    qsizetype pos = 0;
    while (pos < size) {
        const QChar starter = pattern.at(pos++);
        // The length of the run of starter that began at pos - 1.
        auto takeRun = [&]() {
            int count = 1;
            while (pos < size && pattern.at(pos) == starter) {
                ++pos;
                ++count;
            }
            return count;
        };
        QChar token = Upper(starter);
        if (IsAsciiLetter(starter)) {
            if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                token = QLatin1Char('N');
            lastToken = token;
        }
        switch (token.unicode()) {
        case 'Y': {
            const int count = takeRun();
            result += count <= 2 ? Number(date_.year() % 100, 2) : Number(date_.year(), 4);
            break;
        }
        case 'M': {
            const int count = takeRun();
            if (count <= 2)
                result += Number(date_.month(), count);
            else
                result += names_.monthName(date_.month(), count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        }
        case 'D': {
            const int count = takeRun();
            if (count <= 2)
                result += Number(date_.day(), count);
            else if (count == 3)
                result += names_.dayName(date_.dayOfWeek(), QLocale::ShortFormat);
            else if (count == 4)
                result += names_.dayName(date_.dayOfWeek(), QLocale::LongFormat);
            else
                Append(count == 5 ? ShortDateFormat : LongDateFormat, level + 1);
            break;
        }
        case 'H': {
            const int count = takeRun();
            // Look ahead for the 12-hour marker that belongs to this hour.
            bool quoted = false;
            for (qsizetype p = pos; p < size; ++p) {
                const QChar c = pattern.at(p);
                if ((c == QLatin1Char('a') || c == QLatin1Char('A')) && !quoted) {
                    if (StartsWithNoCase(pattern, p, QLatin1StringView("am/pm"))
                        || StartsWithNoCase(pattern, p, QLatin1StringView("a/p"))
                        || StartsWithNoCase(pattern, p, QLatin1StringView("ampm")))
                        use12Hour = true;
                    break;
                }
                if (c == QLatin1Char('h') || c == QLatin1Char('H'))
                    break;
                if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
                    quoted = !quoted;
            }
            int hour = time_.hour();
            if (use12Hour) {
                if (hour == 0)
                    hour = 12;
                else if (hour > 12)
                    hour -= 12;
            }
            result += Number(hour, qMin(count, 2));
            break;
        }
        case 'N':
            result += Number(time_.minute(), qMin(takeRun(), 2));
            break;
        case 'S':
            result += Number(time_.second(), qMin(takeRun(), 2));
            break;
        case 'Z':
            result += Number(time_.msec(), qMin(takeRun(), 3));
            break;
        case 'T':
            Append(takeRun() == 1 ? ShortTimeFormat : LongTimeFormat, level + 1);
            break;
        case 'C':
            takeRun();
            Append(ShortDateFormat, level + 1);
            if (time_.hour() != 0 || time_.minute() != 0 || time_.second() != 0) {
                result += QLatin1Char(' ');
                Append(LongTimeFormat, level + 1);
            }
            break;
        case 'A': {
            const qsizetype at = pos - 1;
            const bool pm = time_.hour() >= 12;
            if (StartsWithNoCase(pattern, at, QLatin1StringView("am/pm"))) {
                result += pattern.mid(pm ? at + 3 : at, 2);
                pos = at + 5;
                use12Hour = true;
            } else if (StartsWithNoCase(pattern, at, QLatin1StringView("a/p"))) {
                result += pattern.at(pm ? at + 2 : at);
                pos = at + 3;
                use12Hour = true;
            } else if (StartsWithNoCase(pattern, at, QLatin1StringView("ampm"))) {
                result += pm ? names_.pmText() : names_.amText();
                pos = at + 4;
                use12Hour = true;
            } else if (StartsWithNoCase(pattern, at, QLatin1StringView("aaaa"))) {
                result += names_.dayName(date_.dayOfWeek(), QLocale::LongFormat);
                pos = at + 4;
            } else if (StartsWithNoCase(pattern, at, QLatin1StringView("aaa"))) {
                result += names_.dayName(date_.dayOfWeek(), QLocale::ShortFormat);
                pos = at + 3;
            } else {
                result += starter;
            }
            break;
        }
        case '\'':
        case '"': {
            const qsizetype close = pattern.indexOf(starter, pos);
            const qsizetype end = close < 0 ? size : close;
            result += QStringView(pattern).mid(pos, end - pos);
            pos = close < 0 ? size : close + 1;
            break;
        }
        default:
            result += starter;
            break;
        }
    }
}

} // namespace

QString FormatDateTime(const QString &pattern, const QDateTime &when)
{
    const QDate date = when.date().isValid() ? when.date() : QDate(1899, 12, 30);
    const QTime time = when.time().isValid() ? when.time() : QTime(0, 0);
    Formatter formatter(date, time);
    formatter.Append(pattern);
    return formatter.result;
}
