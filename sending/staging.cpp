/*
 * Stages recipient numbers into tempMobileAll from lists, single numbers, queries or marked
 * contacts, and every entry point goes through stageRows. Each call first merges its rows in a
 * temporary table, keyed by the number with its whitespace stripped. It then copies into
 * tempMobileAll only the numbers not already there, in the order they first came. All of this runs
 * inside a savepoint that is rolled back on any error. The contact helpers find TableContacts'
 * real column names case-insensitively, so those names can be put into queries.
 */
#include "staging.h"

#include "datamodule.h"
#include "messagebox.h"
#include "rawsqlite.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <algorithm>

namespace {

const QString StatementFailed = QStringLiteral("操作失败");

// Shows the fixed failure message and returns -1, so each error path can end with return failed().
int failed()
{
    MsgBox::Show(StatementFailed);
    return -1;
}

// The rows of one call are merged in a table of the connection's temporary
// database, one row per number in the order the numbers first appear (its
// rowid), so that a list of any length takes no more memory than a few
// pages of the database.
const char MergeTableSql[] = "create temp table if not exists stagingMerge ("
                             "phone text not null unique, name text, contactid integer, iType integer)";

// Merges the rows that `next` gives into stagingMerge: a number not seen yet
// in this call goes in; a number seen before keeps the larger name and the
// larger contact id, each on its own. Returns the count of distinct numbers,
// -1 on a database error.
int mergeRows(sqlite3 *handle, const StagedRowSource &next)
{
    // The three statements are prepared once per call and rebound for each row; if any of them
    // fails to prepare, nothing is merged and -1 is returned.
    RawStatement insert(handle, "insert or ignore into temp.stagingMerge (phone, name, contactid, iType) values (?,?,?,?)");
    RawStatement find(handle, "select rowid, name, contactid from temp.stagingMerge where phone = ?");
    RawStatement update(handle, "update temp.stagingMerge set name = ?, contactid = ? where rowid = ?");
    if (!insert.ok() || !find.ok() || !update.ok())
        return -1;
    int distinct = 0;
    StagedRecipient row;
    while (next(&row)) {
        // Whitespace anywhere is dropped, so " 138 0000 " and "1380000" are the same number; a
        // number that is blank after cleaning is skipped.
        const QString phone = CleanStagedNumber(row.phone);
        if (phone.isEmpty())
            continue;
        const QByteArray phoneBytes = phone.toUtf8();
        const QByteArray name = row.name.toUtf8();
        // A negative contact id is stored as 0, so it never wins the larger-id rule below.
        const qint64 contactId = std::max<qint64>(row.contactId, 0);
        insert.bindText(1, phoneBytes);
        insert.bindText(2, name);
        insert.bindInt(3, contactId);
        if (row.typed)
            insert.bindInt(4, StagedNumberType(phone));
        else
            insert.bindNull(4);
        if (!insert.run())
            return -1;
        // The unique phone column makes insert or ignore add nothing for a repeat, so a change
        // count above zero marks a number new to this call.
        if (sqlite3_changes(handle) > 0) {
            ++distinct;
            continue;
        }
        // Seen before in this call: the names compare as the texts they are.
        find.bindText(1, phoneBytes);
        if (!find.next()) {
            find.reset();
            return -1;
        }
        const qint64 rowid = find.integer(0);
        const QString keptName = find.text(1);
        const qint64 keptId = find.integer(2);
        find.reset();
        // Name and id are each kept at their larger value on their own: kept ("Li", 5) plus a
        // repeat ("Wang", 0) becomes ("Wang", 5), while a repeat ("Li", 3) skips the update.
        if (row.name > keptName || contactId > keptId) {
            const QByteArray largerName = row.name > keptName ? name : keptName.toUtf8();
            update.bindText(1, largerName);
            update.bindInt(2, std::max(keptId, contactId));
            update.bindInt(3, rowid);
            if (!update.run())
                return -1;
        }
    }
    return distinct;
}

// Stages the rows that `next` gives. A savepoint makes the call one unit
// both on its own and inside a caller's transaction.
int stageRows(const StagedRowSource &next, const StagingProgress &progress)
{
    QSqlDatabase db = DataConnection();
    sqlite3 *handle = db.isOpen() ? RawSqliteHandle(db) : nullptr;
    // The temporary table is created before the savepoint opens, so a rollback leaves it in place
    // for later calls.
    if (!handle || sqlite3_exec(handle, MergeTableSql, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(handle, "savepoint staging", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed();
    // Emptying the merge table first keeps rows left by an earlier call out of this one.
    bool ok = sqlite3_exec(handle, "delete from temp.stagingMerge", nullptr, nullptr, nullptr) == SQLITE_OK;
    const int distinct = ok ? mergeRows(handle, next) : -1;
    ok = distinct >= 0;

    // The new rows: the merged numbers not staged yet, in the order they
    // first appeared. When nothing was staged before, every one is new.
    int total = 0;
    bool stagedBefore = false;
    // With nothing merged there is nothing to check; when tempMobileAll is empty the not-exists
    // filter below is left out, since it could drop nothing.
    if (ok && distinct > 0) {
        RawStatement any(handle, "select exists(select 1 from main.tempMobileAll)");
        ok = any.ok() && any.next();
        stagedBefore = ok && any.integer(0) != 0;
    }
    // Keeps only merged numbers whose exact text tempMobileAll does not hold yet.
    const char *const notStaged = " where not exists (select 1 from main.tempMobileAll t where t.phone = m.phone)";
    if (ok && stagedBefore) {
        RawStatement count(handle, (QByteArray("select count(*) from temp.stagingMerge m") + notStaged).constData());
        ok = count.ok() && count.next();
        total = ok ? int(count.integer(0)) : 0;
    } else if (ok) {
        total = distinct;
    }

    int done = 0;
    if (ok && total > 0 && !progress) {
        // Nobody watches: one statement moves them all.
        const QByteArray insert =
            QByteArray("insert into main.tempMobileAll (phone,contactname,contactid,iType) "
                       "select phone, name, contactid, iType from temp.stagingMerge m") +
            (stagedBefore ? notStaged : "") + " order by m.rowid";
        ok = sqlite3_exec(handle, insert.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        done = ok ? sqlite3_changes(handle) : 0;
    } else if (ok && total > 0) {
        const QByteArray select = QByteArray("select phone, name, contactid, iType from temp.stagingMerge m") +
                                  (stagedBefore ? notStaged : "") + " order by m.rowid";
        RawStatement read(handle, select.constData());
        RawStatement insert(handle, "insert into main.tempMobileAll (phone,contactname,contactid,iType) values (?,?,?,?)");
        ok = read.ok() && insert.ok();
        bool more = true;
        // Copies one row at a time until total rows are in or the read ends; done counts the
        // inserted rows.
        while (ok && done < total && (more = read.next())) {
            for (int column = 0; column < 4; ++column)
                sqlite3_bind_value(insert.get(), column + 1, sqlite3_column_value(read.get(), column));
            ok = insert.run();
            if (!ok)
                break;
            ++done;
            // The callback gets (done, total) after every StagingProgressStep rows, except after
            // the last row; returning false stops the copy, and the rows already copied are kept
            // and committed.
            if (progress && done % StagingProgressStep == 0 && done < total && !progress(done, total))
                break;
        }
        // A read that ends before total rows counts as success only when read.done() says so; a
        // stop by the callback leaves more true, so ok holds.
        ok = ok && (more || read.done());
    }
    ok = ok && sqlite3_exec(handle, "delete from temp.stagingMerge", nullptr, nullptr, nullptr) == SQLITE_OK;
    // On any failure, rollback to undoes this call's inserts and release then closes the
    // savepoint, leaving any transaction of the caller open.
    if (!ok || sqlite3_exec(handle, "release staging", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(handle, "rollback to staging", nullptr, nullptr, nullptr);
        sqlite3_exec(handle, "release staging", nullptr, nullptr, nullptr);
        return failed();
    }
    // The count of numbers newly added, which is 0 when every one was already staged.
    return done;
}

} // namespace

QString CleanStagedNumber(const QString &phone)
{
    QString clean;
    clean.reserve(phone.size());
    for (const QChar c : phone) {
        if (!c.isSpace())
            clean.append(c);
    }
    return clean;
}

int StagedNumberType(const QString &phone)
{
    // Type 1 for a number starting with 0, such as "01012345678", and 0 for any other number,
    // including an empty one.
    return phone.startsWith(QLatin1Char('0')) ? 1 : 0;
}

int StageRecipientRows(const StagedRowSource &next, const StagingProgress &progress)
{
    return stageRows(next, progress);
}

int StageRecipients(const QList<StagedRecipient> &rows, const StagingProgress &progress)
{
    qsizetype i = 0;
    return stageRows(
        [&](StagedRecipient *row) {
            if (i >= rows.size())
                return false;
            *row = rows.at(i++);
            return true;
        },
        progress);
}

int StageNumber(const QString &phone, const QString &name, qint64 contactId)
{
    return StageRecipients({{phone, name, contactId}});
}

int StageNumbers(const QStringList &phones, const StagingProgress &progress)
{
    qsizetype i = 0;
    return stageRows(
        [&](StagedRecipient *row) {
            if (i >= phones.size())
                return false;
            *row = {phones.at(i++), QString(), 0};
            return true;
        },
        progress);
}

int StageQueryRows(const QString &select, const QVariantList &params, const StagingProgress &progress, bool typed)
{
    QSqlDatabase db = DataConnection();
    if (!db.isOpen())
        return failed();
    // The rows go in as the query gives them, one at a time.
    QSqlQuery query(db);
    // Forward-only lets the rows stream through the query one at a time.
    query.setForwardOnly(true);
    bool ok = query.prepare(select);
    for (const QVariant &value : params)
        query.addBindValue(value);
    if (!ok || !query.exec())
        return failed();
    // Column 0 is the number; a name and a contact id are read only when the select gives a second
    // and a third column.
    const int columns = query.record().count();
    return stageRows(
        [&](StagedRecipient *row) {
            if (!query.next())
                return false;
            row->typed = typed;
            row->phone = FieldToString(query.value(0));
            row->name = columns > 1 ? FieldToString(query.value(1)) : QString();
            row->contactId = columns > 2 ? query.value(2).toLongLong() : 0;
            return true;
        },
        progress);
}

QList<ContactTableColumn> ContactTableColumns()
{
    QList<ContactTableColumn> columns;
    QSqlQuery query(DataConnection());
    if (query.exec(QStringLiteral("pragma table_info(TableContacts)"))) {
        while (query.next())
            columns.append({query.value(1).toString(), query.value(2).toString().toUpper()});
    }
    return columns;
}

QString ContactColumnName(const QString &name)
{
    // A padded or differently cased name such as " CONTACTMOBIL1 " yields the table's own
    // spelling; a blank or unknown name yields an empty string.
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return QString();
    for (const ContactTableColumn &column : ContactTableColumns()) {
        if (column.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return column.name;
    }
    return QString();
}

QStringList RecipientPhoneColumns()
{
    QStringList columns{ContactColumnName(QStringLiteral("contactmobil1"))};
    // Each setting holds a grid display title, which tGridViewSetFields maps to a column name;
    // unset, unknown or already listed columns are skipped.
    for (const char *key : {"sTel1", "sTel2"}) {
        const QString display = QueryString(QStringLiteral("select value from tParamSet where name=? and memo='SysSet'"),
                                            {QString::fromLatin1(key)});
        if (display.isEmpty())
            continue;
        const QString named =
            QueryString(QStringLiteral("select ColumnName from tGridViewSetFields where DisplayName=?"), {display});
        const QString column = ContactColumnName(named);
        if (!column.isEmpty() && !columns.contains(column, Qt::CaseInsensitive))
            columns << column;
    }
    // Drops the first entry when contactmobil1 is not a column of TableContacts.
    columns.removeAll(QString());
    return columns;
}

int StageMarkedContacts(const QString &column, const StagingProgress &progress)
{
    // Resolving the name first means only a real column is bracket-quoted into the query; an
    // unknown one stages nothing and returns 0.
    const QString name = ContactColumnName(column);
    if (name.isEmpty())
        return 0;
    const QString field = QLatin1Char('[') + name + QLatin1Char(']');
    return StageQueryRows(QStringLiteral("select ") + field + QStringLiteral(", ContactName, ContactID from TableContacts"
                                                                              " where iSselect<>0 and ") +
                              field + QStringLiteral(" is not null and ") + field + QStringLiteral("<>'' order by ") +
                              field,
                          {}, progress);
}

bool ClearStaging()
{
    return ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
}

int StagedCount()
{
    return QueryInteger(QStringLiteral("select count(*) from tempMobileAll"));
}

int StagedFixedLineCount()
{
    // Rows staged without a type hold a NULL iType and are not counted.
    return QueryInteger(QStringLiteral("select count(*) from tempMobileAll where iType=1"));
}
