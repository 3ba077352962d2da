/*
 * Moves the recipient rows of past months' sent records from tSMSListsChild into one table per
 * month. Run gets the months from MonthsToArchive, passes each to ArchiveMonth, and collects the
 * archived months, the failure texts and the count of moved rows. ArchiveMonth measures a month's
 * rows and its id range first. It then opens one transaction, creates the month's table and index,
 * and copies and deletes the rows in id windows of ArchiveStepIds, calling betweenSteps after each
 * window. TableOfRecord finds the monthly table that holds a record's archived rows.
 */
#include "data/monthlyarchive.h"

#include "data/rawsqlite.h"

#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace MonthlyArchive {

namespace {

// The columns in the same order for the insert and the select; they match the monthly table's
// columns.
const char ChildColumns[] = "smsPhoneId,smsId,contactId,contactName,phone,repotType,errorCode,preparefield1,"
                            "preparefield2,preparefield3,dSendTime,Company,Reply";

// The rows of a month: dates are kept as 'yyyy-MM-dd hh:mm:ss' texts, so a
// month is the range from its first day up to the first day of the next.
QString monthCondition(const Month &m, QVariantList *params)
{
    const QDate first(m.year, m.month, 1);
    const QString from = first.toString(QStringLiteral("yyyy-MM-dd"));
    // addMonths rolls over the year: December 2008 gives the bounds "2008-12-01" and "2009-01-01".
    const QString to = first.addMonths(1).toString(QStringLiteral("yyyy-MM-dd"));
    *params = {from, to, from, to};
    return QStringLiteral(" from tSMSListsChild where dSendTime>=? and dSendTime<? and smsId in ("
                          "select smsId from tSMSLists where SMSType=1 and (Class<>1 or Class is null) "
                          "and Sendtime>=? and Sendtime<?)");
}

// Whether a transaction is open on the connection (a driver other than
// SQLite's is taken at its word).
bool inTransaction(const QSqlDatabase &db)
{
    sqlite3 *handle = RawSqliteHandle(db);
    // sqlite3_get_autocommit returns 0 while a transaction is open on the handle.
    return !handle || sqlite3_get_autocommit(handle) == 0;
}

// Prepares the statement, binds params by position and executes it; on any failure the driver's
// error text goes to *error.
bool run(QSqlQuery &query, const QString &sql, const QVariantList &params, QString *error)
{
    if (!query.prepare(sql)) {
        *error = query.lastError().text();
        return false;
    }
    for (const QVariant &value : params)
        query.addBindValue(value);
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}

} // namespace

QString TableName(int year, int month)
{
    return QStringLiteral("tSMSListsChild%1%2").arg(year).arg(month);
}

bool TableOfRecord(QSqlDatabase db, qint64 smsId, QString *table)
{
    // Cleared first, so every return leaves it empty unless the table exists. When the record is
    // missing or has no readable Sendtime, the result is true with an empty name.
    table->clear();
    QSqlQuery query(db);
    // The month as the archive reads it from the send time.
    query.prepare(QStringLiteral("select cast(strftime('%Y',Sendtime) as integer),cast(strftime('%m',Sendtime) as "
                                 "integer) from tSMSLists where SMSId=? and strftime('%Y',Sendtime) is not null"));
    query.addBindValue(smsId);
    if (!query.exec())
        return false;
    if (!query.next())
        return true;
    const QString name = TableName(query.value(0).toInt(), query.value(1).toInt());
    // Releases the first statement before the query object is prepared again.
    query.finish();
    // The name is matched without case, as SQLite matches table names.
    query.prepare(QStringLiteral("select count(*) from sqlite_master where type='table' and name=? collate nocase"));
    query.addBindValue(name);
    if (!query.exec() || !query.next())
        return false;
    if (query.value(0).toInt() > 0)
        *table = name;
    return true;
}

QList<Month> MonthsToArchive(QSqlDatabase db, const QDate &today)
{
    QList<Month> months;
    QSqlQuery query(db);
    // Records without a readable send time belong to no month.
    if (!query.exec(QStringLiteral(
            "select cast(strftime('%Y',Sendtime) as integer) as iyear,cast(strftime('%m',Sendtime) as integer) as imonth "
            "from tSMSLists where SMSType=1 and (Class<>1 or Class is null) and strftime('%Y',Sendtime) is not null "
            "group by iyear,imonth order by iyear,imonth")))
        return months;
    while (query.next()) {
        const Month m{query.value(0).toInt(), query.value(1).toInt()};
        if (m.year == today.year() && m.month == today.month())
            continue;
        // Drops a pair that is not a real month, such as month 0, because monthCondition builds
        // its bounds from QDate.
        if (QDate(m.year, m.month, 1).isValid())
            months << m;
    }
    return months;
}

bool ArchiveMonth(QSqlDatabase db, const Month &month, qint64 *moved, QString *error, const BetweenSteps &betweenSteps)
{
    *moved = 0;
    QVariantList params;
    const QString rows = monthCondition(month, &params);
    QSqlQuery query(db);
    // Counts the month's rows and reads their smallest and largest smsPhoneId before the
    // transaction begins.
    if (!run(query, QStringLiteral("select count(*),min(smsPhoneId),max(smsPhoneId)") + rows, params, error) ||
        !query.next())
        return false;
    const qint64 count = query.value(0).toLongLong();
    const qint64 firstId = query.value(1).toLongLong();
    const qint64 lastId = query.value(2).toLongLong();
    // Releases the read statement before the transaction starts.
    query.finish();
    if (count == 0)
        return true; // nothing to move: no table is made for it

    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    const QString table = TableName(month.year, month.month);
    const QString columns = QString::fromLatin1(ChildColumns);
    bool ok =
        run(query,
            QStringLiteral("create table if not exists %1 (smsPhoneId INTEGER PRIMARY KEY, smsId INTEGER, "
                           "contactId INTEGER, contactName TEXT, phone TEXT, repotType TEXT, errorCode TEXT, "
                           "preparefield1 TEXT, preparefield2 TEXT, preparefield3 TEXT, dSendTime DATETIME, "
                           "Company TEXT, Reply TEXT)")
                .arg(table),
            {}, error) &&
        run(query, QStringLiteral("create index if not exists ix_%1_smsId on %1 (smsId)").arg(table), {}, error);
    qint64 copied = 0;
    const QString step = rows + QStringLiteral(" and smsPhoneId>=? and smsPhoneId<?");
    // Windows are half-open, [from, from+ArchiveStepIds): for ids 5 to 45000 they start at 5,
    // 20005 and 40005. Gaps in the ids can leave a window empty.
    for (qint64 from = firstId; ok && from <= lastId; from += ArchiveStepIds) {
        const QVariantList stepParams = params + QVariantList{from, from + ArchiveStepIds};
        ok = run(query, QStringLiteral("insert into %1 (%2) select %2").arg(table, columns) + step, stepParams, error);
        const qint64 stepRows = ok ? query.numRowsAffected() : 0;
        ok = ok && run(query, QStringLiteral("delete") + step, stepParams, error);
        // The delete uses the same condition and window as the insert, so equal counts show that
        // every copied row left the working table.
        if (ok && query.numRowsAffected() != stepRows) {
            *error = QStringLiteral("复制的行数与删除的行数不一致");
            ok = false;
        }
        copied += stepRows;
        if (ok && betweenSteps) {
            // No statement is pending here. If the callback ended the transaction, the month fails
            // rather than continuing outside it.
            betweenSteps();
            if (!inTransaction(db)) {
                *error = QStringLiteral("数据库事务在分割中途被结束");
                ok = false;
            }
        }
    }
    if (ok && !db.commit()) {
        *error = db.lastError().text();
        ok = false;
    }
    // Rolls back the whole month, the created table included, and *moved stays 0.
    if (!ok) {
        query.finish();
        db.rollback();
        return false;
    }
    *moved = copied;
    return true;
}

Outcome Run(QSqlDatabase db, const QDate &today, const BetweenSteps &betweenSteps)
{
    Outcome outcome;
    // betweenSteps also runs before each month. A failure is recorded as year-month and error, for
    // example "2008-11: ...", and the loop goes on with the next month.
    for (const Month &m : MonthsToArchive(db, today)) {
        if (betweenSteps)
            betweenSteps();
        qint64 moved = 0;
        QString error;
        if (ArchiveMonth(db, m, &moved, &error, betweenSteps)) {
            outcome.archived << m;
            outcome.rowsMoved += moved;
        } else {
            outcome.failures << QStringLiteral("%1-%2: %3").arg(m.year).arg(m.month).arg(error);
        }
    }
    return outcome;
}

} // namespace MonthlyArchive
