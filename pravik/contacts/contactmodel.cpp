/*
 * Stores and changes contacts in the SQLite database through statements on the shared connection
 * from DataConnection(). Exec runs one prepared statement, and Transaction wraps a run of them in
 * a named savepoint. Multi-step changes open a Transaction first, run their Exec calls, and commit
 * only if every step succeeded. The changes covered are adding the user-field columns, deleting
 * marked contacts, swapping two contacts, and renumbering irow. If a step fails, the Transaction's
 * destructor rolls back everything since its savepoint.
 */
#include "pravik/contacts/contactmodel.h"

#include "data/datamodule.h"
#include "widgets/mainform.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace ContactModel {

namespace {

// Square brackets quote a table or column name, so a name that clashes with an SQL keyword can
// still be used in a statement.
QString bracket(const QString &column)
{
    return QLatin1Char('[') + column + QLatin1Char(']');
}

// Builds each block's numbered fields in turn, with fieldId counting up from 20 across all blocks.
// The text block gives txtUserDef11..20 (ids 20–29, default names such as 自定义文本11). Numbers take
// ids 30–34, dates 35–42 and yes/no 43–47, making 28 fields in all.
QList<UserField> makeExtensionFields()
{
    struct Block {
        const char *prefix;
        int first;
        int last;
        FieldKind kind;
        const char *kindName;
        const char *defaultName;
    };
    const Block blocks[] = {
        {"txtUserDef", 11, 20, FieldKind::Text, "文本", "自定义文本"},
        {"numUserDef", 4, 8, FieldKind::Number, "数字", "自定义数字"},
        {"dateUserDef", 4, 11, FieldKind::Date, "日期", "自定义日期"},
        {"boolUserDef", 4, 8, FieldKind::YesNo, "是/否", "自定义是否"},
    };
    QList<UserField> fields;
    int fieldId = 20;
    for (const Block &b : blocks) {
        for (int n = b.first; n <= b.last; ++n) {
            UserField f;
            f.fieldId = fieldId++;
            f.column = QLatin1String(b.prefix) + QString::number(n);
            f.kind = b.kind;
            f.kindName = QString::fromUtf8(b.kindName);
            f.defaultName = QString::fromUtf8(b.defaultName) + QString::number(n);
            fields << f;
        }
    }
    return fields;
}

// The column type a new user field gets, in the database's conventions.
QString columnType(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text: return QStringLiteral("TEXT");
    case FieldKind::Number: return QStringLiteral("REAL");
    case FieldKind::Date: return QStringLiteral("DATETIME");
    case FieldKind::YesNo: return QStringLiteral("INTEGER DEFAULT 0");
    }
    // Reached only for a kind value outside the enumerators handled above.
    return QStringLiteral("TEXT");
}

// Gives each Transaction its own savepoint name, contacts1, contacts2 and so on, so nested
// transactions do not share a name.
int savepointCounter = 0;

} // namespace

// Values bind positionally, so their order must match the question marks in sql. Returns false
// when the connection is closed, or when prepare or exec fails, and logs the statement with the
// driver's error. *rowsAffected is written only on success.
bool Exec(const QString &sql, const QVariantList &params, int *rowsAffected)
{
    QSqlDatabase d = DataConnection();
    if (!d.isOpen())
        return false;
    QSqlQuery query(d);
    bool ok = query.prepare(sql);
    for (const QVariant &v : params)
        query.addBindValue(v);
    ok = ok && query.exec();
    if (ok && rowsAffected)
        *rowsAffected = query.numRowsAffected();
    if (!ok)
        qWarning("contacts: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    return ok;
}

// m_open records whether SAVEPOINT succeeded. On a closed connection or a failed statement,
// isOpen() is false and commit() refuses.
Transaction::Transaction() : m_name(QStringLiteral("contacts%1").arg(++savepointCounter))
{
    QSqlDatabase d = DataConnection();
    QSqlQuery q(d);
    m_open = d.isOpen() && q.exec(QStringLiteral("SAVEPOINT ") + m_name);
}

// Without a successful commit, rolls back to the savepoint and then releases it, so every change
// since construction is undone and the savepoint does not linger.
Transaction::~Transaction()
{
    if (m_open && !m_done) {
        QSqlQuery q(DataConnection());
        q.exec(QStringLiteral("ROLLBACK TO ") + m_name);
        q.exec(QStringLiteral("RELEASE ") + m_name);
    }
}

// Releasing the savepoint keeps its changes. A second call, or a call on an unopened transaction,
// returns false.
bool Transaction::commit()
{
    if (!m_open || m_done)
        return false;
    QSqlQuery q(DataConnection());
    m_done = q.exec(QStringLiteral("RELEASE ") + m_name);
    return m_done;
}

// Built once on first use, so every caller sees the same list.
const QList<UserField> &ExtensionFields()
{
    static const QList<UserField> fields = makeExtensionFields();
    return fields;
}

// Column 1 of table_info is the column name. A failed query yields an empty list.
QStringList TableColumns()
{
    QStringList columns;
    QSqlQuery query(DataConnection());
    if (query.exec(QStringLiteral("PRAGMA table_info(TableContacts)"))) {
        while (query.next())
            columns << query.value(1).toString();
    }
    return columns;
}

// Matches case-insensitively and returns the spelling the table uses. Returns an empty string for
// a blank name or one that is not a column.
QString CheckedColumn(const QString &name)
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return QString();
    for (const QString &column : TableColumns()) {
        if (column.compare(wanted, Qt::CaseInsensitive) == 0)
            return column;
    }
    return QString();
}

// Decides the kind from the lower-cased name alone, by prefix or exact name, not from the declared
// column type. Anything unrecognised counts as text.
FieldKind ColumnKind(const QString &column)
{
    const QString c = column.toLower();
    if (c.startsWith(QLatin1String("booluserdef")) || c.startsWith(QLatin1String("breadonly")) ||
        c == QLatin1String("selected") || c == QLatin1String("isselect") || c == QLatin1String("ispool"))
        return FieldKind::YesNo;
    if (c.startsWith(QLatin1String("dateuserdef")) || c == QLatin1String("birthday") || c == QLatin1String("specialdate"))
        return FieldKind::Date;
    if (c.startsWith(QLatin1String("numuserdef")) || c == QLatin1String("irow"))
        return FieldKind::Number;
    return FieldKind::Text;
}

// True only when the HaveNewField row under memo UpdateSet holds "1" after trimming. A missing row
// or a failed query counts as false.
bool HaveNewFieldSetting()
{
    QSqlQuery query(DataConnection());
    query.prepare(QStringLiteral("select [value] from tParamSet where name=? and memo=?"));
    query.addBindValue(QStringLiteral("HaveNewField"));
    query.addBindValue(QStringLiteral("UpdateSet"));
    return query.exec() && query.next() && query.value(0).toString().trimmed() == QLatin1String("1");
}

// When the setting already says the columns exist, it only raises Form1's flag.
bool ExtendUserFields()
{
    if (HaveNewFieldSetting()) {
        if (Form1)
            Form1->HaveNewField = true;
        return true;
    }
    bool ok = false;
    {
        // One savepoint covers every ALTER and DefineField row plus the marker. A failure at any
        // step stops the loop, and the destructor at the closing brace undoes it all.
        Transaction transaction;
        ok = transaction.isOpen();
        for (const UserField &f : ExtensionFields()) {
            if (!ok)
                break;
            ok = Exec(QStringLiteral("alter table TableContacts add ") + bracket(f.column) + QLatin1Char(' ') +
                      columnType(f.kind)) &&
                 Exec(QStringLiteral("insert into DefineField (fieldid,isactive,TableFieldName,DataType,ShowName,ReMark) "
                                     "values (?,0,?,?,?,'')"),
                      {f.fieldId, f.column, f.kindName, f.defaultName});
        }
        ok = ok &&
             Exec(QStringLiteral("delete from tParamSet where name=?"), {QStringLiteral("HaveNewField")}) &&
             Exec(QStringLiteral("insert into tParamSet ([name],[value],[memo]) values (?,?,?)"),
                  {QStringLiteral("HaveNewField"), QStringLiteral("1"), QStringLiteral("UpdateSet")}) &&
             transaction.commit();
    }
    // The flag is raised only after the transaction's scope has ended with a commit.
    if (ok && Form1)
        Form1->HaveNewField = true;
    return ok;
}

// Keeps the view's ColPosition order. Names that match no real column are dropped, and matches
// take the table's own spelling.
QList<ContactColumn> GeneralViewColumns()
{
    const QStringList real = TableColumns();
    QList<ContactColumn> columns;
    QSqlQuery query(DataConnection());
    query.prepare(QStringLiteral(
        "select ColumnName,DisplayName from tGridViewSetFields where GridViewID=? order by ColPosition"));
    query.addBindValue(GeneralViewId);
    if (!query.exec())
        return columns;
    while (query.next()) {
        const QString name = query.value(0).toString().trimmed();
        for (const QString &column : real) {
            if (column.compare(name, Qt::CaseInsensitive) == 0) {
                columns << ContactColumn{column, query.value(1).toString()};
                break;
            }
        }
    }
    return columns;
}

// The NOT EXISTS guard makes a repeat call insert nothing while still returning true. The
// all-contacts group and ids of zero or less are refused.
bool AddToGroup(int contactId, int groupId)
{
    if (groupId == AllContactsId || contactId <= 0)
        return false;
    return Exec(QStringLiteral("insert into GrpConRelation (GroupID,ContactID) select ?,? where not exists "
                               "(select 1 from GrpConRelation where GroupID=? and ContactID=?)"),
                {groupId, contactId, groupId, contactId});
}

namespace {

// The marked members of the group shown (or every marked contact).
QString markedScope(int groupId)
{
    if (groupId == AllContactsId)
        return QStringLiteral("select ContactID from TableContacts where selected<>0");
    return QStringLiteral("select ContactID from TableContacts where selected<>0 and ContactID in "
                          "(select ContactID from GrpConRelation where GroupID=%1)")
        .arg(groupId);
}

} // namespace

QString MarkedScopeSelect(int groupId)
{
    return markedScope(groupId);
}

// *ok reports whether the count ran. On failure the result is 0.
int MarkedInScope(int groupId, bool *ok)
{
    QSqlQuery query(DataConnection());
    const bool done = query.exec(QStringLiteral("select count(*) from (") + markedScope(groupId) + QLatin1Char(')')) &&
                      query.next();
    if (ok)
        *ok = done;
    return done ? query.value(0).toInt() : 0;
}

DeleteResult DeleteMarked(int groupId)
{
    DeleteResult result;
    Transaction transaction;
    if (!transaction.isOpen())
        return result;
    // The scope is copied into a temp table first, so later steps still see the same contacts
    // after rows have been deleted.
    const QString scope = markedScope(groupId);
    bool ok = Exec(QStringLiteral("create temp table if not exists ContactDeleteScope (ContactID INTEGER)")) &&
              Exec(QStringLiteral("delete from temp.ContactDeleteScope")) &&
              Exec(QStringLiteral("insert into temp.ContactDeleteScope (ContactID) ") + scope);
    if (ok && groupId == AllContactsId) {
        // The contacts' memberships go with them (the database's trigger
        // tr_TableContacts_memberships, which a database made before it gains
        // at opening).
        ok = Exec(QStringLiteral("delete from TableContacts where ContactID in (select ContactID from temp.ContactDeleteScope)"),
                  {}, &result.deleted);
    } else if (ok) {
        // Members of this group alone are deleted; the others only leave it.
        const QString alone = QStringLiteral(
            "select ContactID from temp.ContactDeleteScope where ContactID not in "
            "(select ContactID from GrpConRelation where GroupID<>?)");
        // Example: 5 marked members, 2 of them also in another group. Three contacts are deleted,
        // and the 2 others lose only this membership, so leftGroup becomes 5 − 3 = 2.
        ok = Exec(QStringLiteral("delete from TableContacts where ContactID in (") + alone + QLatin1Char(')'), {groupId},
                  &result.deleted) &&
             Exec(QStringLiteral("delete from GrpConRelation where GroupID=? and ContactID in "
                                 "(select ContactID from temp.ContactDeleteScope)"),
                  {groupId});
        int scoped = 0;
        QSqlQuery count(DataConnection());
        if (ok && count.exec(QStringLiteral("select count(*) from temp.ContactDeleteScope")) && count.next())
            scoped = count.value(0).toInt();
        result.leftGroup = scoped - result.deleted;
    }
    ok = ok && Exec(QStringLiteral("delete from temp.ContactDeleteScope"));
    result.ok = ok && transaction.commit();
    // A failed run reports no deletions, matching the rollback.
    if (!result.ok)
        result.deleted = result.leftGroup = 0;
    return result;
}

// Swaps everything but the key between two rows, then swaps the keys in every referring table. In
// effect the two contacts exchange ContactIDs, and each keeps its data and references.
bool SwapContacts(int first, int second)
{
    if (first == second || first <= 0 || second <= 0)
        return false;
    QSqlQuery read(DataConnection());
    read.prepare(QStringLiteral("select * from TableContacts where ContactID in (?,?)"));
    read.addBindValue(first);
    read.addBindValue(second);
    if (!read.exec())
        return false;
    QHash<int, QSqlRecord> rows;
    while (read.next())
        rows.insert(read.value(QStringLiteral("ContactID")).toInt(), read.record());
    // Frees the read query before the same connection is written.
    read.finish();
    // Both ids must exist. A missing row stops the swap before anything is written.
    if (rows.size() != 2)
        return false;

    // Every column but the key, written from the other row.
    const QSqlRecord &shape = rows.value(first);
    QStringList assignments;
    QList<int> fields;
    for (int i = 0; i < shape.count(); ++i) {
        if (shape.fieldName(i).compare(QLatin1String("ContactID"), Qt::CaseInsensitive) == 0)
            continue;
        assignments << bracket(shape.fieldName(i)) + QStringLiteral("=?");
        fields << i;
    }
    const QString update =
        QStringLiteral("update TableContacts set ") + assignments.join(QLatin1Char(',')) + QStringLiteral(" where ContactID=?");
    // Example with ids 3 and 7: row 3 receives every non-key value of row 7, then row 7 receives
    // row 3's old values.
    auto write = [&](int target, const QSqlRecord &from) {
        QVariantList values;
        for (int i : fields)
            values << from.value(i);
        values << target;
        return Exec(update, values);
    };

    Transaction transaction;
    // An early return leaves the transaction uncommitted, so its destructor rolls back whatever
    // was already written.
    if (!transaction.isOpen() || !write(first, rows.value(second)) || !write(second, rows.value(first)))
        return false;
    // Every reference follows its contact: memberships, recipient rows of
    // sent records (also the monthly archives and backups), staged and task
    // recipients.
    for (const QString &table : TablesReferringToContacts()) {
        // Parameters read as: when ContactID=first then second else first, for rows with ContactID
        // in (first, second). Each reference moves with its contact's data to the other key.
        if (!Exec(QStringLiteral("update ") + bracket(table) + QStringLiteral(" set ContactID=case when ContactID=? "
                                                                              "then ? else ? end where ContactID in (?,?)"),
                  {first, second, first, first, second}))
            return false;
    }
    return transaction.commit();
}

QStringList TablesReferringToContacts()
{
    QStringList tables;
    QSqlQuery list(DataConnection());
    if (!list.exec(QStringLiteral("select name from sqlite_master where type='table' and "
                                  "name<>'TableContacts' and name not like 'sqlite%' order by name")))
        return tables;
    QStringList names;
    while (list.next())
        names << list.value(0).toString();
    for (const QString &name : names) {
        QSqlQuery info(DataConnection());
        if (!info.exec(QStringLiteral("pragma table_info(") + bracket(name) + QLatin1Char(')')))
            continue;
        while (info.next()) {
            if (info.value(1).toString().compare(QLatin1String("ContactID"), Qt::CaseInsensitive) == 0) {
                tables << name;
                break;
            }
        }
    }
    return tables;
}

// Numbers irow from 1 in the order of scope, and the remaining contacts follow in ContactID order.
// Example: scope {9, 4} gives 9→1 and 4→2, then contacts 3 and 5 get 3 and 4.
bool RenumberRows(const QList<int> &scope)
{
    Transaction transaction;
    if (!transaction.isOpen())
        return false;
    bool ok = Exec(QStringLiteral("drop table if exists temptable")) &&
              Exec(QStringLiteral("create table temptable (id INTEGER, irow INTEGER PRIMARY KEY AUTOINCREMENT)"));
    for (int id : scope) {
        if (!ok)
            break;
        ok = Exec(QStringLiteral("insert into temptable (id) values (?)"), {id});
    }
    const QString copy = QStringLiteral(
        "update TableContacts set irow=(select t.irow from temptable t where t.id=TableContacts.ContactID) "
        "where ContactID in (select id from temptable)");
    // Clearing every irow first makes the second copy find exactly the contacts outside scope.
    ok = ok && Exec(QStringLiteral("update TableContacts set irow=null")) && Exec(copy) &&
         // The counter runs on, so the rest number after the scope.
         Exec(QStringLiteral("delete from temptable")) &&
         Exec(QStringLiteral("insert into temptable (id) select ContactID from TableContacts where irow is null "
                             "order by ContactID")) &&
         Exec(copy) &&
         Exec(QStringLiteral("delete from TableContacts where irow is null and ContactMobil1 is null and ContactName is null"));
    return ok && transaction.commit();
}

} // namespace ContactModel
