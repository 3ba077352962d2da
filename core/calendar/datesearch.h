#pragma once
// The birthday and date search for personal SMS: the contacts whose
// birthday (any year), special date or user date (the stored date itself)
// falls in a range, optionally only in some groups, and the personal rows
// made from a template for them, each with its own send time.
// No widgets; main thread only.
#include "send/personalsend.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

#include <functional>

// 0 birthday, 1 special date, 2..4 user dates 1..3.
QString DateSearchColumn(int kind);
// The captions of the kind list: "生日", then the display names of the
// special date and the three user dates (their design names without one).
QStringList DateSearchKindNames();

struct TDateHit {
    int ContactId = 0;
    QString Name;
    QString Mobile;
    QDate Date; // birthday: the searched day; else the stored date
};
// groupIds: the chosen groups (empty, or one of them the contact root 8: every contact).
QList<TDateHit> SearchContactDates(int kind, const QDate &from, const QDate &to, const QList<int> &groupIds);

struct TDateRowOptions {
    QString Text;          // the template
    bool Signed = false;   // "需要签名"
    QString Signature;     // CompanySignature
    int DaysAhead = 0;
    QTime SendTime{9, 0};
    QDateTime Now;
};
// Appends the rows of one hit: one per SMS part, numbered on from rows'
// size, with the send time (the date and time less the days ahead,
// "yyyy-MM-dd hh:mm:ss"), ticked unless that moment has passed.
void AppendDateRows(QList<TPersonalRow> &rows, const TDateHit &hit, const TDateRowOptions &options,
                    const QList<QPair<QString, QString>> &mergeColumns);
