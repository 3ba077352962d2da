#pragma once
// Date and time patterns as the suite writes them (Delphi's FormatDateTime):
// letters are case-insensitive; "yyyy"/"yy" year, "m"/"mm" month, "d"/"dd"
// day, "h"/"hh" hour, "n"/"nn" minutes, "s"/"ss" seconds, "zzz" milliseconds;
// "m"/"mm" right after an hour ("hh:mm", "HHMMss") means minutes; "ddd",
// "dddd", "mmm" and "mmmm" give short and long day and month names; "am/pm"
// switches to a 12-hour clock; text in double or single quotes is copied
// as it stands. "/" and ":" are written as themselves.
#include <QDateTime>
#include <QString>

QString FormatDateTime(const QString &pattern, const QDateTime &when);
