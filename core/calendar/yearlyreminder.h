#pragma once
// The yearly SMS reminder of a contact's date (a birthday or another special
// date): a yearly task on the date's month and day, submitted to the gateway
// for the contact's number. The contact record window asks for it when a
// contact with reminder dates is saved.
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

#include <functional>

struct YearlyReminderPlan {
    QString taskName;    // kind name + "提醒," + the date text
    QDate start;         // this year's day of the date when still to come, else next year's
    QDate end;           // start plus (years - 1) years
    QString cycleDay;    // the yearly cycle's day: month and day, two digits each ("0105")
    QTime time;          // time of day
    QList<QDate> dates;  // one occurrence a year from start to end
};

// The task for a date text "yyyy-mm-dd" (only its month and day count; the
// year may be a birth year). False when the text is not a date or years < 1.
// A 29 February falls on the 28th in the years without it.
bool PlanYearlyReminder(const QString &dateText, const QString &kindName, int years, const QTime &time,
                        const QDate &today, YearlyReminderPlan *plan);

struct YearlyReminderHooks {
    // Today (tests fix it).
    std::function<QDate()> today;
};
YearlyReminderHooks &YearlyReminders();

// Creates the yearly reminder task of a contact's date: stages the contact's
// number in tempMobileAll, hands the task's SMS to the gateway as a send-SMS
// task on the yearly cycle (tasks.h, without the charge question) and, when
// the gateway took it, saves the task with its recipient and dates. dateField
// (1..5) names the contact's bReadonly column that marks the date as having
// a task; it is set only when the task was submitted and saved. A date text
// that is not a date shows a message and stages nothing.
void CreateYearlyReminderTask(const QString &phone, const QString &dateText, const QString &kindName, int years,
                              const QTime &time, const QString &content, int dateField, const QString &contactId,
                              const QString &contactName);
