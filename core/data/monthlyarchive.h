#pragma once
// The monthly archive of send records: the recipient rows of past months'
// sent records move from tSMSListsChild into one table per month,
// tSMSListsChild + year + month (no leading zeros: tSMSListsChild20081,
// tSMSListsChild200811).
//
// A row moves when its dSendTime lies in that month and its record is a sent
// record (SMSType 1) that is no survey (Class null or not 1) sent in the same
// month. Rows of the current month, of received records and surveys, and rows
// never sent (no dSendTime) stay. Each month moves in one transaction: the
// rows are in the working table or in the monthly table, never in both and
// never in neither.
#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace MonthlyArchive {

struct Month {
    int year = 0;
    int month = 0;
    bool operator==(const Month &) const = default;
};

QString TableName(int year, int month);

// The monthly table that holds the archived recipient rows of the record
// smsId (the table of its send month) into *table; empty when the archive
// made none. False on a database error.
bool TableOfRecord(QSqlDatabase db, qint64 smsId, QString *table);

// The months that hold sent records (not surveys), oldest first, without the
// month of today.
QList<Month> MonthsToArchive(QSqlDatabase db, const QDate &today);

// Moves one month's rows; false (nothing moved) with error set on failure.
bool ArchiveMonth(QSqlDatabase db, const Month &month, qint64 *moved, QString *error);

struct Outcome {
    QList<Month> archived;  // months whose rows moved (or had none to move)
    QStringList failures;   // one text per month that failed, which kept its rows
    qint64 rowsMoved = 0;
};

// Every month of MonthsToArchive in turn; a failing month is reported and the
// run goes on with the next one.
Outcome Run(QSqlDatabase db, const QDate &today, const std::function<void(const Month &)> &onMonth = {});

} // namespace MonthlyArchive
