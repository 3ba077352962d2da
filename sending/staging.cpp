#include "staging.h"

#include "datamodule.h"
#include "messagebox.h"
#include "rawsqlite.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <algorithm>

namespace {

const QString StatementFailed = QStringLiteral("操作失败");

QSqlDatabase connection()
{
    return QSqlDatabase::database(TDataModule1::connectionName(), false);
}

int failed()
{
    MsgBox::Show(StatementFailed);
    return -1;
}

// Inserts the merged rows that are not staged yet. A savepoint makes the
// call one unit both on its own and inside a caller's transaction.
int insertNew(const QList<StagedRecipient> &merged, const StagingProgress &progress)
{
    if (merged.isEmpty())
        return 0;
    QSqlDatabase db = connection();
    if (!db.isOpen())
        return failed();

    QSet<QString> staged;
    {
        QSqlQuery read(db);
        read.setForwardOnly(true);
        if (!read.exec(QStringLiteral("select phone from tempMobileAll")))
            return failed();
        while (read.next())
            staged.insert(read.value(0).toString());
    }
    QList<const StagedRecipient *> fresh;
    fresh.reserve(merged.size());
    for (const StagedRecipient &row : merged) {
        if (!staged.contains(row.phone))
            fresh.append(&row);
    }
    if (fresh.isEmpty())
        return 0;

    // One statement prepared once on the SQLite interface, inside a
    // savepoint: the rows of a large send are many.
    sqlite3 *handle = RawSqliteHandle(db);
    if (!handle || sqlite3_exec(handle, "savepoint staging", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed();
    sqlite3_stmt *insert = nullptr;
    static const char sql[] = "insert into tempMobileAll (phone,contactname,contactid,iType) values (?,?,?,?)";
    bool ok = sqlite3_prepare_v2(handle, sql, -1, &insert, nullptr) == SQLITE_OK;
    const int total = int(fresh.size());
    int done = 0;
    while (ok && done < total) {
        const StagedRecipient &row = *fresh.at(done);
        const QByteArray phone = row.phone.toUtf8();
        const QByteArray name = row.name.toUtf8();
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, phone.constData(), int(phone.size()), SQLITE_STATIC);
        // A row without a name stores "" (not null).
        sqlite3_bind_text(insert, 2, name.isNull() ? "" : name.constData(), int(name.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 3, row.contactId);
        if (row.typed)
            sqlite3_bind_int(insert, 4, StagedNumberType(row.phone));
        else
            sqlite3_bind_null(insert, 4);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        if (!ok)
            break;
        ++done;
        if (progress && done % StagingProgressStep == 0 && done < total && !progress(done, total))
            break;
    }
    sqlite3_finalize(insert);
    if (!ok || sqlite3_exec(handle, "release staging", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(handle, "rollback to staging", nullptr, nullptr, nullptr);
        sqlite3_exec(handle, "release staging", nullptr, nullptr, nullptr);
        return failed();
    }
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
    return phone.startsWith(QLatin1Char('0')) ? 1 : 0;
}

int StageRecipients(const QList<StagedRecipient> &rows, const StagingProgress &progress)
{
    // One row per cleaned number, in the order the numbers first appear.
    QList<StagedRecipient> merged;
    QHash<QString, qsizetype> index;
    merged.reserve(rows.size());
    index.reserve(rows.size());
    for (const StagedRecipient &row : rows) {
        const QString phone = CleanStagedNumber(row.phone);
        if (phone.isEmpty())
            continue;
        const auto found = index.constFind(phone);
        if (found == index.constEnd()) {
            index.insert(phone, merged.size());
            merged.append({phone, row.name, std::max<qint64>(row.contactId, 0), row.typed});
            continue;
        }
        StagedRecipient &kept = merged[*found];
        if (row.name > kept.name)
            kept.name = row.name;
        kept.contactId = std::max(kept.contactId, row.contactId);
    }
    return insertNew(merged, progress);
}

int StageNumber(const QString &phone, const QString &name, qint64 contactId)
{
    return StageRecipients({{phone, name, contactId}});
}

int StageNumbers(const QStringList &phones, const StagingProgress &progress)
{
    QList<StagedRecipient> rows;
    rows.reserve(phones.size());
    for (const QString &phone : phones)
        rows.append({phone, QString(), 0});
    return StageRecipients(rows, progress);
}

int StageQueryRows(const QString &select, const QVariantList &params, const StagingProgress &progress, bool typed)
{
    QSqlDatabase db = connection();
    if (!db.isOpen())
        return failed();
    QList<StagedRecipient> rows;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        bool ok = query.prepare(select);
        for (const QVariant &value : params)
            query.addBindValue(value);
        if (!ok || !query.exec())
            return failed();
        const int columns = query.record().count();
        while (query.next()) {
            StagedRecipient row;
            row.typed = typed;
            row.phone = FieldToString(query.value(0));
            if (columns > 1)
                row.name = FieldToString(query.value(1));
            if (columns > 2)
                row.contactId = query.value(2).toLongLong();
            rows.append(row);
        }
    }
    return StageRecipients(rows, progress);
}

QList<ContactTableColumn> ContactTableColumns()
{
    QList<ContactTableColumn> columns;
    QSqlQuery query(connection());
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
    return QueryInteger(QStringLiteral("select count(*) from tempMobileAll where iType=1"));
}
