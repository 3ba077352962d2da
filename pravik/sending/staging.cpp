#include "sending/staging.h"

#include "data/datamodule.h"
#include "sending/composewindow.h"
#include "sending/recipientgrid.h"
#include "messagebox.h"
#include "suite/messengerlink.h"
#include "data/rawsqlite.h"
#include "send/sendstate.h"
#include "send/sendstop.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

const QString StagingStatementFailed = QStringLiteral("操作失败");

int failed()
{
    MsgBox::Show(StagingStatementFailed);
    return -1;
}

// The rows of one call are merged in a table of the connection's temporary
// database, one row per number in the order the numbers first appear (its
// rowid), so that a list of any length takes no more memory than a few
// pages of the database.
const char MergeTableSql[] = "create temp table if not exists stagingMerge ("
                             "phone text not null unique, name text, contactid integer, iType integer)";

// One row of a call as it goes in: the number cleaned, its texts as UTF-8.
// False for a number that is empty after cleaning.
bool stagedBytes(const StagedRecipient &row, QByteArray *phone, QByteArray *name, qint64 *contactId)
{
    const QString clean = CleanStagedNumber(row.phone);
    if (clean.isEmpty())
        return false;
    *phone = clean.toUtf8();
    *name = row.name.toUtf8();
    *contactId = std::max<qint64>(row.contactId, 0);
    return true;
}

// A number met again in the same call: the row it made (rowid, with its
// kept name and id) takes the larger name and the larger contact id, each on
// its own (the names compare as the texts they are).
bool keepLarger(RawStatement &update, qint64 rowid, const QString &keptName, qint64 keptId, const QString &name,
                const QByteArray &nameBytes, qint64 contactId)
{
    if (!(name > keptName) && contactId <= keptId)
        return true;
    const QByteArray largerName = name > keptName ? nameBytes : keptName.toUtf8();
    update.bindText(1, largerName);
    update.bindInt(2, std::max(keptId, contactId));
    update.bindInt(3, rowid);
    return update.run();
}

void bindType(RawStatement &insert, int index, const StagedRecipient &row, const QByteArray &phone)
{
    if (row.typed)
        insert.bindInt(index, phone.startsWith('0') ? 1 : 0);
    else
        insert.bindNull(index);
}

// The hashes of the numbers a call has inserted, 32 bits each in an open
// table of at most 8 bytes per number: a number whose hash is not there has
// not been inserted, so only a hash met again (a duplicate, or now and then
// two numbers of one hash) costs a look into the table.
class NumberFingerprints {
public:
    // True when the hash was there already; otherwise it is added.
    bool testAndAdd(size_t hash)
    {
        quint32 print = quint32(hash) ^ quint32(quint64(hash) >> 32);
        if (print == 0)
            print = 1; // 0 marks a free slot
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t i = slotOf(print) & mask;; i = (i + 1) & mask) {
            if (m_slots[i] == print)
                return true;
            if (m_slots[i] == 0) {
                m_slots[i] = print;
                ++m_count;
                return false;
            }
        }
    }

private:
    // The print is a hash already: it chooses its own slot.
    static size_t slotOf(quint32 print) { return print; }
    void grow()
    {
        std::vector<quint32> old(std::max<size_t>(1024, m_slots.size() * 2));
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const quint32 print : old) {
            if (print == 0)
                continue;
            size_t i = slotOf(print) & mask;
            while (m_slots[i] != 0)
                i = (i + 1) & mask;
            m_slots[i] = print;
        }
    }

    std::vector<quint32> m_slots;
    size_t m_count = 0;
};

// New rows of tempMobileAll on their way in, RowsPerInsert at a time through
// one prepared statement of that many rows: a statement's own work (start,
// end, reset) is then shared by as many rows.
class PendingStagedRows {
public:
    static constexpr int RowsPerInsert = 32;

    explicit PendingStagedRows(sqlite3 *handle)
        : m_single(handle, "insert into main.tempMobileAll (phone,contactname,contactid,iType) values (?,?,?,?)"),
          m_many(handle, manySql().constData())
    {
    }
    bool ok() const { return m_single.ok() && m_many.ok(); }
    // The rows that went in.
    int inserted() const { return m_inserted; }

    bool add(const QByteArray &phone, const QByteArray &name, qint64 contactId, bool typed)
    {
        Row &row = m_rows[size_t(m_count++)];
        row.phone = phone;
        row.name = name;
        row.contactId = contactId;
        row.type = typed ? (phone.startsWith('0') ? 1 : 0) : -1;
        return m_count < RowsPerInsert || flush();
    }
    // Inserts the rows that wait.
    bool flush()
    {
        if (m_count == RowsPerInsert) {
            for (int i = 0; i < m_count; ++i)
                bind(m_many, i * 4, m_rows[size_t(i)]);
            if (!m_many.run())
                return false;
        } else {
            for (int i = 0; i < m_count; ++i) {
                bind(m_single, 0, m_rows[size_t(i)]);
                if (!m_single.run())
                    return false;
            }
        }
        m_inserted += m_count;
        m_count = 0;
        return true;
    }

private:
    struct Row {
        QByteArray phone;
        QByteArray name;
        qint64 contactId = 0;
        int type = -1; // iType, -1 for none
    };

    static QByteArray manySql()
    {
        QByteArray sql("insert into main.tempMobileAll (phone,contactname,contactid,iType) values (?,?,?,?)");
        for (int i = 1; i < RowsPerInsert; ++i)
            sql += ",(?,?,?,?)";
        return sql;
    }
    static void bind(RawStatement &insert, int first, const Row &row)
    {
        insert.bindText(first + 1, row.phone);
        insert.bindText(first + 2, row.name);
        insert.bindInt(first + 3, row.contactId);
        if (row.type >= 0)
            insert.bindInt(first + 4, row.type);
        else
            insert.bindNull(first + 4);
    }

    RawStatement m_single;
    RawStatement m_many;
    std::array<Row, RowsPerInsert> m_rows;
    int m_count = 0;
    int m_inserted = 0;
};

// Stages the rows straight into tempMobileAll. A number the call meets again
// updates the row the call made (its rowid is above the table's last one
// before the call); a number staged before is left alone. The call's own
// numbers are told apart by their hashes, so that only a repeated hash looks
// into the table (after the rows that wait have gone in); when the table
// held rows before the call, every new hash is looked up too. Returns the
// rows inserted, -1 on a database error.
int insertDirect(sqlite3 *handle, const StagedRowSource &next)
{
    RawStatement last(handle, "select coalesce(max(rowid), 0) from main.tempMobileAll");
    if (!last.ok() || !last.next())
        return -1;
    const qint64 before = last.integer(0);
    last.reset();
    const bool stagedBefore = before > 0;
    PendingStagedRows pending(handle);
    // The number's first row: staged before the call, or made by it.
    RawStatement find(handle, "select rowid, contactname, contactid from main.tempMobileAll "
                              "where phone = ? order by rowid limit 1");
    RawStatement update(handle, "update main.tempMobileAll set contactname = ?, contactid = ? where rowid = ?");
    if (!pending.ok() || !find.ok() || !update.ok())
        return -1;
    NumberFingerprints seen;
    StagedRecipient row;
    QByteArray phone;
    QByteArray name;
    qint64 contactId = 0;
    while (next(&row)) {
        if (!stagedBytes(row, &phone, &name, &contactId))
            continue;
        const bool repeated = seen.testAndAdd(qHash(QByteArrayView(phone), 0x5eed));
        // A number of another hash is not among the rows that wait.
        if (repeated && !pending.flush())
            return -1;
        if (repeated || stagedBefore) {
            find.bindText(1, phone);
            qint64 rowid = 0;
            if (find.next()) {
                rowid = find.integer(0);
            } else if (!find.done()) {
                find.reset();
                return -1;
            }
            if (rowid > 0) {
                const QString keptName = rowid > before ? find.text(1) : QString();
                const qint64 keptId = rowid > before ? find.integer(2) : 0;
                find.reset();
                // Staged before the call: left alone.
                if (rowid <= before)
                    continue;
                if (!keepLarger(update, rowid, keptName, keptId, row.name, name, contactId))
                    return -1;
                continue;
            }
            find.reset();
        }
        if (!pending.add(phone, name, contactId, row.typed))
            return -1;
    }
    return pending.flush() ? pending.inserted() : -1;
}

// Merges the rows that `next` gives into stagingMerge: a number not seen yet
// in this call goes in; a number seen before keeps the larger name and the
// larger contact id, each on its own. Returns the count of distinct numbers,
// -1 on a database error.
int mergeRows(sqlite3 *handle, const StagedRowSource &next)
{
    RawStatement insert(handle, "insert or ignore into temp.stagingMerge (phone, name, contactid, iType) values (?,?,?,?)");
    RawStatement find(handle, "select rowid, name, contactid from temp.stagingMerge where phone = ?");
    RawStatement update(handle, "update temp.stagingMerge set name = ?, contactid = ? where rowid = ?");
    if (!insert.ok() || !find.ok() || !update.ok())
        return -1;
    int distinct = 0;
    StagedRecipient row;
    QByteArray phone;
    QByteArray name;
    qint64 contactId = 0;
    while (next(&row)) {
        if (!stagedBytes(row, &phone, &name, &contactId))
            continue;
        insert.bindText(1, phone);
        insert.bindText(2, name);
        insert.bindInt(3, contactId);
        bindType(insert, 4, row, phone);
        if (!insert.run())
            return -1;
        if (sqlite3_changes(handle) > 0) {
            ++distinct;
            continue;
        }
        find.bindText(1, phone);
        if (!find.next()) {
            find.reset();
            return -1;
        }
        const qint64 rowid = find.integer(0);
        const QString keptName = find.text(1);
        const qint64 keptId = find.integer(2);
        find.reset();
        if (!keepLarger(update, rowid, keptName, keptId, row.name, name, contactId))
            return -1;
    }
    return distinct;
}

// With a watcher the count of new rows is known before the first goes in:
// the rows are merged in stagingMerge first, the numbers staged before are
// dropped from it, and the rest move into tempMobileAll a progress step at
// a time, in the order they first appeared. Returns the rows inserted, -1
// on a database error.
int insertWatched(sqlite3 *handle, const StagedRowSource &next, const StagingProgress &progress)
{
    if (sqlite3_exec(handle, MergeTableSql, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(handle, "delete from temp.stagingMerge", nullptr, nullptr, nullptr) != SQLITE_OK)
        return -1;
    const int distinct = mergeRows(handle, next);
    if (distinct <= 0)
        return distinct;
    RawStatement any(handle, "select exists(select 1 from main.tempMobileAll)");
    if (!any.ok() || !any.next())
        return -1;
    const bool stagedBefore = any.integer(0) != 0;
    any.reset();
    if (stagedBefore && sqlite3_exec(handle,
                     "delete from temp.stagingMerge where exists "
                     "(select 1 from main.tempMobileAll t where t.phone = temp.stagingMerge.phone)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return -1;
    const int total = stagedBefore ? distinct - sqlite3_changes(handle) : distinct;
    RawStatement move(handle, "insert into main.tempMobileAll (phone,contactname,contactid,iType) "
                              "select phone, name, contactid, iType from temp.stagingMerge "
                              "where rowid > ? order by rowid limit ?");
    // The rowid after which the next step starts.
    RawStatement bound(handle, "select rowid from temp.stagingMerge where rowid > ? order by rowid limit 1 offset ?");
    if (!move.ok() || !bound.ok())
        return -1;
    int done = 0;
    qint64 after = 0;
    while (done < total) {
        move.bindInt(1, after);
        move.bindInt(2, StagingProgressStep);
        if (!move.run())
            return -1;
        done += sqlite3_changes(handle);
        if (done >= total)
            break;
        bound.bindInt(1, after);
        bound.bindInt(2, StagingProgressStep - 1);
        if (!bound.next()) {
            const bool ok = bound.done();
            bound.reset();
            return ok ? done : -1;
        }
        after = bound.integer(0);
        bound.reset();
        if (!progress(done, total))
            break;
    }
    return done;
}

// Stages the rows that `next` gives. A savepoint makes the call one unit
// both on its own and inside a caller's transaction. When sourceFailed says
// so after the last row, the rows came from a source that broke off (a file
// that could not be read to its end): none of them is kept, and the caller
// tells the user.
int stageRows(const StagedRowSource &next, const StagingProgress &progress,
              const std::function<bool()> &sourceFailed = {})
{
    QSqlDatabase db = DataConnection();
    sqlite3 *handle = db.isOpen() ? RawSqliteHandle(db) : nullptr;
    if (!handle || sqlite3_exec(handle, "savepoint staging", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed();
    const int done = progress ? insertWatched(handle, next, progress) : insertDirect(handle, next);
    bool ok = done >= 0;
    if (ok && progress)
        ok = sqlite3_exec(handle, "delete from temp.stagingMerge", nullptr, nullptr, nullptr) == SQLITE_OK;
    const bool brokenOff = sourceFailed && sourceFailed();
    if (ok && !brokenOff) {
        if (sqlite3_exec(handle, "release staging", nullptr, nullptr, nullptr) == SQLITE_OK)
            return done;
        ok = false;
    }
    sqlite3_exec(handle, "rollback to staging", nullptr, nullptr, nullptr);
    sqlite3_exec(handle, "release staging", nullptr, nullptr, nullptr);
    return ok ? -1 : failed();
}

} // namespace

QString CleanStagedNumber(const QString &phone)
{
    // Most numbers hold no white space: they are kept as they are.
    if (std::none_of(phone.cbegin(), phone.cend(), [](QChar c) { return c.isSpace(); }))
        return phone;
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

int StageFileNumbers(StagingFileNumbers &file, const StagingProgress &progress)
{
    return stageRows(
        [&](StagedRecipient *row) {
            if (!file.next(&row->phone))
                return false;
            row->name.clear();
            row->contactId = 0;
            row->typed = true;
            return true;
        },
        progress, [&] { return file.failed(); });
}

bool ReplaceStagedRows(const std::function<int()> &stage, bool withType)
{
    QSqlDatabase db = DataConnection();
    sqlite3 *handle = db.isOpen() ? RawSqliteHandle(db) : nullptr;
    if (!handle || sqlite3_exec(handle, "savepoint replacing", nullptr, nullptr, nullptr) != SQLITE_OK) {
        failed();
        return false;
    }
    const auto run = [handle](const char *sql) { return sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
    bool ownOk = run("delete from main.tempMobileAll");
    const bool staged = ownOk && stage() >= 0;
    if (staged && !withType)
        ownOk = run("update main.tempMobileAll set iType = null");
    if (staged && ownOk && run("release replacing"))
        return true;
    run("rollback to replacing");
    run("release replacing");
    // A failed stage() has told the user already.
    if (staged || !ownOk)
        failed();
    return false;
}

int StageQueryRows(const QString &select, const QVariantList &params, const StagingProgress &progress, bool typed)
{
    QSqlDatabase db = DataConnection();
    if (!db.isOpen())
        return failed();
    // The rows go in as the query gives them, one at a time.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    bool ok = query.prepare(select);
    for (const QVariant &value : params)
        query.addBindValue(value);
    if (!ok || !query.exec())
        return failed();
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
    columns.removeAll(QString());
    return columns;
}

int StageMarkedContacts(const QString &column, const StagingProgress &progress)
{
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

bool SenderHoldsStaging()
{
    return SendSMSForm || TRecipientGrid::Existing() > 0;
}

bool ClearStaging()
{
    // Rows of the old list a stopped send still had to take out are gone.
    ForgetSentRecipients();
    return ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
}

QString StagedRowsWhere(const QString &condition)
{
    const QString left = StagedRowsLeft();
    return QStringLiteral(" where ") + (condition.isEmpty() ? left : QLatin1Char('(') + condition + QStringLiteral(") and ") + left);
}

int StagedCount()
{
    return QueryInteger(QStringLiteral("select count(*) from tempMobileAll") + StagedRowsWhere());
}

int StagedFixedLineCount()
{
    return QueryInteger(QStringLiteral("select count(*) from tempMobileAll") + StagedRowsWhere(QStringLiteral("iType=1")));
}

bool SettleStagedAfterStop(QWidget *window, const std::function<void()> &refresh, bool forSend)
{
    QString reason;
    const int removed = SettleSentRecipients(window, &reason);
    // While a send runs (this one will be refused) what it takes over stays.
    const int settled = removed >= 0 && forSend && !SystemBusy ? ResumeStoppedSend(window, &reason) : 0;
    if (removed < 0 || settled < 0) {
        MsgBox::Show(QStringLiteral("操作失败\n") + reason);
        return false;
    }
    if ((removed > 0 || settled > 0) && refresh)
        refresh();
    if (settled > 0)
        MsgBox::Show(StoppedRowsGoneText(settled), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, window);
    return true;
}
