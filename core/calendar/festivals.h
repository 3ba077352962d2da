#pragma once
// What the start-up festival window lists: the festivals of the coming days
// (Gregorian and lunar festivals of the calendar, and the user's own
// festivals of table Festival, Type 3) and the contacts' coming birthdays.
// No widgets.
#include <QDate>
#include <QList>
#include <QString>

struct TFestivalRow {
    QString Feast;        // Gregorian festivals, then the user's festival
    QString FeastOfLunar; // lunar festival
    QDate Date;
};
// The festivals of the days today .. today + days - 1 that have any.
QList<TFestivalRow> ComingFestivals(const QDate &today, int days);

struct TBirthdayRow {
    QString Name;
    QString Mobile;
    QDate Birthday;
    QDate Next; // the coming anniversary (29 February: the 28th in common years)
};
// Contacts whose next birthday falls on today .. today + days - 1, nearest first.
QList<TBirthdayRow> ComingBirthdays(const QDate &today, int days);

// A database without the built-in festivals (Type 0 Gregorian, 1 lunar,
// each with its greeting) gets them at start, with the on-screen reminder
// on and looking seven days ahead.
void EnsureFestivalRows();

// "7天" -> 7; 0 for a text that holds no positive number of days.
int DaysText(const QString &text);
