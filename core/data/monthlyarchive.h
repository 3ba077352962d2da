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
// never in neither. Within it the month moves in steps of ArchiveStepIds row
// ids (the step's rows copied, then deleted), so that the caller can let its
// windows draw between two steps (a month of a million recipients takes
// seconds). Runs on the thread of the connection it is given.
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

// The row ids (smsPhoneId) a step of a month's move covers.
inline constexpr qint64 ArchiveStepIds = 20000;

// Runs between two steps of the archive: no statement is open then (the
// month's transaction is, and must stay so).
using BetweenSteps = std::function<void()>;

// Moves one month's rows; false (nothing moved) with error set on failure.
// betweenSteps runs after each step; a month whose transaction has ended
// meanwhile (code run there ended it) fails with nothing more moved.
bool ArchiveMonth(QSqlDatabase db, const Month &month, qint64 *moved, QString *error,
                  const BetweenSteps &betweenSteps = {});

struct Outcome {
    QList<Month> archived;  // months whose rows moved (or had none to move)
    QStringList failures;   // one text per month that failed, which kept its rows
    qint64 rowsMoved = 0;
};

// Every month of MonthsToArchive in turn; a failing month is reported and the
// run goes on with the next one. betweenSteps runs before each month and
// after each step.
Outcome Run(QSqlDatabase db, const QDate &today, const BetweenSteps &betweenSteps = {});

} // namespace MonthlyArchive
