/*
 * Implements the ContactTools functions as SQL on DataConnection(). The mark tools clear the
 * selected flag inside the scope and then set it again; the move tool later reads those marks
 * through selected<>0. scopeCondition turns a group id into a WHERE fragment and appends that
 * fragment's bound values, which callers must bind in the order the fragment appears in the final
 * statement. Changes of several statements open a ContactModel::Transaction first and return
 * before commit at the first failed step. Caller-given column names go through
 * ContactModel::CheckedColumn before they are bracketed into SQL text.
 */
#include "pravik/contacts/contacttools.h"

#include "pravik/contacts/contactmodel.h"
#include "data/datamodule.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace ContactTools {

namespace {

using ContactModel::Exec;

// Square brackets quote the identifier, so a name with spaces or a keyword still parses; the
// callers here pass only names returned by CheckedColumn.
QString bracket(const QString &column)
{
    return QLatin1Char('[') + column + QLatin1Char(']');
}

// The contacts of the scope as a condition on TableContacts, with its bound value.
QString scopeCondition(int groupId, QVariantList *params)
{
    // The all-contacts scope binds nothing; any other group appends one value per fragment, which
    // is why MarkDuplicates doubles the list when it uses the fragment twice.
    if (groupId == ContactModel::AllContactsId)
        return QStringLiteral("1=1");
    *params << groupId;
    return QStringLiteral("ContactID in (select ContactID from GrpConRelation where GroupID=?)");
}

// Runs "select count(*) ..." and returns it; -1 on failure.
qint64 count(const QString &sql, const QVariantList &params)
{
    // A count(*) always yields one row, so -1 here comes from a failed prepare or exec.
    QSqlQuery query(DataConnection());
    query.prepare(sql);
    for (const QVariant &v : params)
        query.addBindValue(v);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

bool isInt64(const QString &text)
{
    bool ok = false;
    // Base 10 with an overflow check: "13800138000" passes, while "138-0013-8000" and a 20-digit
    // string fail.
    text.toLongLong(&ok, 10);
    return ok;
}

QList<int> realTargets(const QList<int> &targets)
{
    // Keeps the first-seen order: {3, AllContactsId, 3, 5} gives {3, 5}.
    QList<int> out;
    for (int id : targets)
        if (id != ContactModel::AllContactsId && !out.contains(id))
            out << id;
    return out;
}

bool copyInto(int shownGroup, const QList<int> &targets)
{
    const QString marked = ContactModel::MarkedScopeSelect(shownGroup);
    // The same marked-contacts select text serves every target. The target id is bound twice, as
    // the inserted GroupID and to exclude current members, so repeating a copy adds no duplicate
    // rows.
    for (int group : realTargets(targets)) {
        // Set-based: the marked contacts less the group's members.
        if (!Exec(QStringLiteral("insert into GrpConRelation (GroupID,ContactID) select ?, ContactID from (") + marked +
                      QStringLiteral(" except select ContactID from GrpConRelation where GroupID=?)"),
                  {group, group}))
            return false;
    }
    // Reached only when every target's insert succeeded; the first failure returns false and the
    // caller does not commit.
    return true;
}

} // namespace

// ---- duplicates and numbers ----

QList<ColumnChoice> DuplicateColumns()
{
    QList<ColumnChoice> choices;
    for (const ContactModel::ContactColumn &c : ContactModel::GeneralViewColumns()) {
        const QString lower = c.column.toLower();
        bool excluded = false;
        // The match is on the lowercased name, so any column whose name merely contains one of
        // these words, in any case, is left out too.
        for (const char *word : {"date", "birthday", "remark", "bool"})
            excluded = excluded || lower.contains(QLatin1String(word));
        if (!excluded)
            choices << ColumnChoice{c.column, c.caption};
    }
    return choices;
}

bool MarkDuplicates(int groupId, const QString &column)
{
    const QString d = ContactModel::CheckedColumn(column);
    // An unknown column returns before any transaction is opened or mark is touched.
    if (d.isEmpty())
        return false;
    QVariantList scopeParams;
    const QString scope = scopeCondition(groupId, &scopeParams);
    // The scope fragment appears twice in the marking statement, once inside the grouping subquery
    // and once on the outer side, so its values are bound twice in that order.
    const QVariantList markParams = scopeParams + scopeParams;
    // The same scope on the copies' side of the join.
    const QString copyScope = groupId == ContactModel::AllContactsId ? scope : QStringLiteral("t.") + scope;
    const QString value = bracket(d);
    // Example: contacts 4, 9 and 12 hold "555" and contact 7 holds "777". The grouping subquery
    // yields v="555" with lowest=4, and the join marks 9 and 12, while 4 and 7 keep the 0 set by
    // the first update.
    ContactModel::Transaction transaction;
    // Only the rows whose mark changes are written. The values that occur
    // more than once come from one pass over the column's index, with the
    // lowest ContactID of each; every other contact of such a value is
    // marked by id.
    const bool ok =
        Exec(QStringLiteral("update TableContacts set selected=0 where selected<>0 and ") + scope, scopeParams) &&
        Exec(QStringLiteral("update TableContacts set selected=1 where ContactID in (select t.ContactID from "
                            "TableContacts t join (select %2 as v, min(ContactID) as lowest from TableContacts where %1 "
                            "and %2<>'' group by %2 having count(*)>1) d on t.%2=d.v and t.ContactID>d.lowest where "
                            "%3)")
                 .arg(scope, value, copyScope),
             markParams);
    return ok && transaction.commit();
}

bool MarkInvalidNumbers(int groupId, int kind)
{
    // Both tests look only at leading characters and length. "13812345678" counts as mobile, and
    // "010-1234567" (11 characters starting "0") counts as PHS, although the whole-number pass
    // below still marks it.
    const QString mobile = QStringLiteral("(substr(ContactMobil1,1,1)='1' and substr(ContactMobil1,2,1) in ('3','5','8') "
                                          "and length(ContactMobil1)=11)");
    const QString phs = QStringLiteral("(substr(ContactMobil1,1,1)='0' and length(ContactMobil1) in (11,12))");
    QString invalid;
    // Any other kind returns false before a transaction is opened or any mark changes.
    switch (kind) {
    case 1: invalid = QStringLiteral("not(") + mobile + QStringLiteral(" or ") + phs + QLatin1Char(')'); break;
    case 2: invalid = QStringLiteral("not") + mobile; break;
    case 3: invalid = QStringLiteral("not") + phs; break;
    default: return false;
    }
    QVariantList params;
    const QString scope = scopeCondition(groupId, &params);
    ContactModel::Transaction transaction;
    // Each update uses the scope fragment once, so both bind the same parameter list.
    if (!Exec(QStringLiteral("update TableContacts set selected=0 where selected<>0 and ") + scope, params) ||
        !Exec(QStringLiteral("update TableContacts set selected=1 where ContactMobil1 is not null and ") + invalid +
                  QStringLiteral(" and ") + scope,
              params))
        return false;
    // Numbers that are not whole numbers, among the rest of the scope.
    QSqlQuery query(DataConnection());
    // selected=0 limits this pass to scope rows the SQL test left unmarked.
    query.prepare(QStringLiteral("select ContactID, ContactMobil1 from TableContacts where selected=0 and "
                                 "ContactMobil1 is not null and ") +
                  scope);
    for (const QVariant &v : params)
        query.addBindValue(v);
    if (!query.exec())
        return false;
    QList<int> ids;
    while (query.next()) {
        // The whole-number test runs in C++. The ids are collected and the select finished before
        // any update, so the table does not change under the open query.
        if (!isInt64(FieldToString(query.value(1))))
            ids << query.value(0).toInt();
    }
    query.finish();
    // One update per id inside the same transaction; the first failure returns before commit.
    for (int id : ids) {
        if (!Exec(QStringLiteral("update TableContacts set selected=1 where ContactID=?"), {id}))
            return false;
    }
    return transaction.commit();
}

PrefixFixes FixNumberPrefixes(int groupId)
{
    // Each fix pairs a condition with its assignment and the PrefixFixes member that receives its
    // count, so one loop applies all three in array order.
    struct Fix {
        QString where;
        QString assignment;
        qint64 PrefixFixes::*counter;
    };
    // Order matters. "+8613812345678" becomes "13812345678" in the first fix and then fails the
    // second fix's test, since it starts "13". "21234567" becomes "021234567", and a 12-character
    // "013812345678" loses its "0" in the third fix.
    const Fix fixes[] = {
        {QStringLiteral("substr(ContactMobil1,1,3)='+86' and length(ContactMobil1)=14"),
         QStringLiteral("ContactMobil1=substr(ContactMobil1,4,11)"), &PrefixFixes::removed86},
        // Only numbers of digits take a "0": letters and signs stay as they are.
        {QStringLiteral("(substr(ContactMobil1,1,2)='10' or substr(ContactMobil1,1,1)>'1') and "
                        "ContactMobil1 not glob '*[^0-9]*'"),
         QStringLiteral("ContactMobil1='0'||ContactMobil1"), &PrefixFixes::added0},
        {QStringLiteral("substr(ContactMobil1,1,3) in ('013','015','018') and length(ContactMobil1)=12"),
         QStringLiteral("ContactMobil1=substr(ContactMobil1,2,11)"), &PrefixFixes::removed0},
    };
    PrefixFixes result;
    QVariantList params;
    const QString scope = scopeCondition(groupId, &params);
    ContactModel::Transaction transaction;
    for (const Fix &fix : fixes) {
        const QString where = QStringLiteral(" where ") + fix.where + QStringLiteral(" and ") + scope;
        // The count uses the same WHERE text and parameters as the update that follows, inside the
        // same transaction, so it gives the number of rows that update changes.
        const qint64 n = count(QStringLiteral("select count(ContactID) from TableContacts") + where, params);
        // On failure the result keeps ok false and the counts of the fixes already run; those
        // changes are not committed.
        if (n < 0 || !Exec(QStringLiteral("update TableContacts set ") + fix.assignment + where, params))
            return result;
        // The pointer to member stores n in the counter named by this fix's row.
        result.*fix.counter = n;
    }
    result.ok = transaction.commit();
    return result;
}

QString StripNumberPunctuation(const QString &number)
{
    QString out = number;
    // Example: "(010)-1234-5678" becomes "01012345678"; spaces, dots and "+" stay.
    out.remove(QLatin1Char('-')).remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    return out;
}

qint64 StripPunctuationInScope(int groupId, const RowProgress &progress)
{
    QVariantList params;
    const QString scope = scopeCondition(groupId, &params);
    QSqlQuery query(DataConnection());
    query.prepare(QStringLiteral("select ContactMobil1, ContactID from TableContacts where ") + scope);
    for (const QVariant &v : params)
        query.addBindValue(v);
    if (!query.exec())
        return -1;
    // Every row is read and the query finished before the transaction starts, so no update runs
    // against the open select.
    QList<QPair<int, QString>> rows;
    while (query.next())
        rows.append({query.value(1).toInt(), FieldToString(query.value(0))});
    query.finish();
    ContactModel::Transaction transaction;
    qint64 fixed = 0;
    const qint64 total = rows.size();
    // progress is called for every row, changed or not: with 3 rows where only the second changes,
    // it receives (1,3,0), (2,3,1) and (3,3,1).
    for (qint64 i = 0; i < total; ++i) {
        const auto &[id, number] = rows.at(i);
        const QString clean = StripNumberPunctuation(number);
        if (clean != number) {
            // Unchanged numbers cause no write; a failed update returns -1 before commit.
            if (!Exec(QStringLiteral("update TableContacts set ContactMobil1=? where ContactID=?"), {clean, id}))
                return -1;
            ++fixed;
        }
        if (progress)
            progress(i + 1, total, fixed);
    }
    return transaction.commit() ? fixed : -1;
}

// ---- groups ----

bool CopyMarkedToGroups(int shownGroup, const QList<int> &targets)
{
    ContactModel::Transaction transaction;
    return copyInto(shownGroup, targets) && transaction.commit();
}

bool MoveMarkedToGroups(int shownGroup, const QList<int> &targets)
{
    ContactModel::Transaction transaction;
    // The shown group is removed from the copy targets. The check on the full targets list below
    // decides whether the contacts stay in it.
    QList<int> others = targets;
    others.removeAll(shownGroup);
    if (!copyInto(shownGroup, others))
        return false;
    // Example: shown group 5 with targets {5, 7} copies to 7 and keeps the contacts in 5; with
    // targets {7} they are copied to 7 and removed from 5.
    if (shownGroup != ContactModel::AllContactsId && !targets.contains(shownGroup)) {
        if (!Exec(QStringLiteral("delete from GrpConRelation where GroupID=? and ContactID in "
                                 "(select ContactID from TableContacts where selected<>0)"),
                  {shownGroup}))
            return false;
    }
    // Marks are cleared across the whole table, not only the scope, as the last step before
    // commit.
    return Exec(QStringLiteral("update TableContacts set selected=0 where selected<>0")) && transaction.commit();
}

GridExport::Result ExportGroups(const QString &path, const QList<int> &groups, const QList<ExportColumn> &columns)
{
    GridExport::Result result;
    QStringList fields, captions;
    for (const ExportColumn &c : columns) {
        // An unknown column is skipped together with its caption, so fields and captions stay the
        // same length and in step.
        const QString column = ContactModel::CheckedColumn(c.column);
        if (column.isEmpty())
            continue;
        fields << QStringLiteral("t.") + bracket(column);
        captions << c.caption.trimmed();
    }
    if (fields.isEmpty()) {
        result.error = QStringLiteral("no columns");
        return result;
    }
    GridExport::XlsxSheetWriter writer;
    if (!writer.open(path, QStringLiteral("sheet1")) || !writer.writeRow(captions)) {
        result.error = writer.error();
        return result;
    }
    const QString sql = QStringLiteral("select ") + fields.join(QLatin1Char(',')) +
                        QStringLiteral(" from TableContacts t, GrpConRelation r where t.ContactID=r.ContactID and "
                                       "r.GroupID=? order by t.ContactID");
    // Groups are written in the order given, each sorted by ContactID; a group listed twice is
    // written twice.
    for (int group : groups) {
        QSqlQuery query(DataConnection());
        // Forward-only suits rows that are read once, letting the driver skip caching the whole
        // result.
        query.setForwardOnly(true);
        query.prepare(sql);
        query.addBindValue(group);
        if (!query.exec()) {
            result.error = query.lastError().text();
            return result; // the writer discards the unfinished workbook
        }
        while (query.next()) {
            QStringList cells;
            for (int i = 0; i < fields.size(); ++i)
                cells << FieldToString(query.value(i));
            if (!writer.writeRow(cells)) {
                result.error = writer.error();
                return result;
            }
        }
    }
    if (!writer.close()) {
        result.error = writer.error();
        return result;
    }
    // The captions row is counted by rowsWritten: two groups of 3 and 4 members give 8 rows
    // written and a result of 7.
    result.rows = writer.rowsWritten() - 1;
    result.status = GridExport::Status::Done;
    return result;
}

// ---- grid views ----

QList<ViewRow> LoadView(int viewId)
{
    QList<ViewRow> rows;
    QSqlQuery query(DataConnection());
    query.prepare(QStringLiteral("select columnName, displayName, visible, colPosition from tGridViewSetFields "
                                 "where GridViewid=? order by colposition limit 70"));
    query.addBindValue(viewId);
    // A failed query returns an empty list, the same as a view with no rows.
    if (!query.exec())
        return rows;
    while (query.next()) {
        ViewRow r;
        r.column = FieldToString(query.value(0));
        r.caption = FieldToString(query.value(1));
        bool visible = false;
        FieldToBoolean(query.value(2), &visible);
        r.visible = visible;
        r.position = query.value(3).toInt();
        rows << r;
    }
    return rows;
}

int DefaultViewId()
{
    // The stored text is trimmed before toInt, so " 70 " gives 70; text that does not parse falls
    // back to GeneralViewId.
    bool ok = false;
    const int id = QueryString(QStringLiteral("select value from tParamSet where name=?"), {QStringLiteral("defaultview")})
                       .trimmed()
                       .toInt(&ok);
    return ok ? id : ContactModel::GeneralViewId;
}

QString CheckShownFields(const QStringList &shownCaptions)
{
    // The checks run in this order and only the first problem is reported. Captions are compared
    // exactly, so a renamed name or mobile caption fails the check.
    if (shownCaptions.isEmpty())
        return QStringLiteral("显示字段不能为空!");
    if (!shownCaptions.contains(QStringLiteral("手机或小灵通1")))
        return QStringLiteral("\"手机或小灵通1\"不能隐藏!");
    if (!shownCaptions.contains(QStringLiteral("姓名")))
        return QStringLiteral("\"姓名\"不能隐藏!");
    return QString();
}

bool SaveView(int viewId, const QList<ViewRow> &shown, const QList<ViewRow> &hidden)
{
    ContactModel::Transaction transaction;
    // The view is deleted and rewritten in full, so a row that is in neither list leaves the view.
    if (!Exec(QStringLiteral("delete from tGridViewSetFields where GridViewid=?"), {viewId}))
        return false;
    const QString insert = QStringLiteral("insert into tGridViewSetFields (GridViewid,columnName,displayName,colPosition,"
                                          "visible) values (?,?,?,?,?)");
    for (const auto &[rows, visible] : {std::pair{&shown, 1}, std::pair{&hidden, 0}}) {
        int position = 0;
        for (const ViewRow &r : *rows) {
            if (!Exec(insert, {viewId, r.column, r.caption, ++position, visible}))
                return false;
        }
    }
    return Exec(QStringLiteral("delete from tParamSet where name='ContactWidth'")) && transaction.commit();
}

// ---- user fields ----

bool IsValidShowName(const QString &name)
{
    // Example: "Fax(2)" and "it's" are refused, while "Fax 2" passes.
    for (const QChar c : name)
        if (QStringLiteral("[]()'-").contains(c))
            return false;
    return true;
}

bool IsSwallowedKey(QChar c)
{
    return QStringLiteral("%&'()*-/[\\]").contains(c);
}

bool ApplyUserFieldsToViews()
{
    ContactModel::Transaction transaction;
    // Removing first means each active field ends up exactly once per view, and an inactive one
    // not at all, however often this runs.
    if (!Exec(QStringLiteral("delete from tGridViewSetFields where columnName in (select TableFieldName from DefineField)")))
        return false;
    QList<QPair<QString, QString>> active; // column, caption
    QSqlQuery query(DataConnection());
    // rowid order appends the fields in DefineField's stored order.
    if (!query.exec(QStringLiteral("select TableFieldName, ShowName, isactive from DefineField order by rowid")))
        return false;
    while (query.next()) {
        bool on = false;
        FieldToBoolean(query.value(2), &on);
        if (on)
            active.append({FieldToString(query.value(0)), FieldToString(query.value(1))});
    }
    QList<int> views;
    if (!query.exec(QStringLiteral("select gridviewid from tGridViewSet order by gridviewid")))
        return false;
    while (query.next())
        views << query.value(0).toInt();
    // The second select is finished before the inserts begin.
    query.finish();
    for (const auto &[column, caption] : active) {
        if (ContactModel::CheckedColumn(column).isEmpty())
            continue; // a catalogue row of a column the table lacks
        for (int view : views) {
            // Each insert takes the view's current maximum position plus one, fields appended
            // earlier in this loop included: a view whose maximum is 20 receives 21, 22 and so on,
            // and an empty view starts at 1.
            if (!Exec(QStringLiteral("insert into tGridViewSetFields (GridViewid,displayName,columnName,colposition,"
                                     "visible) select ?,?,?,coalesce(max(colposition),0)+1,1 from tGridViewSetFields "
                                     "where GridViewid=?"),
                      {view, caption, column, view}))
                return false;
        }
    }
    return transaction.commit();
}

// ---- second and third mobile numbers, special date ----

QStringList ExtraMobileChoices()
{
    QStringList choices;
    QSqlQuery query(DataConnection());
    query.prepare(QStringLiteral("select ColumnName,DisplayName from tGridViewSetFields where GridViewID=? order by "
                                 "ColPosition"));
    query.addBindValue(ContactModel::GeneralViewId);
    if (query.exec()) {
        // A column qualifies when its name contains "txt" in any case. The list holds captions,
        // and the caption is what TFormTel passes to SaveExtraMobileColumns.
        while (query.next())
            if (FieldToString(query.value(0)).toLower().contains(QLatin1String("txt")))
                choices << FieldToString(query.value(1));
    }
    // The empty entry is added even when the query fails, so the list always has at least one
    // item.
    choices << QString();
    return choices;
}

QString ExtraMobileSetting(const QString &name)
{
    // Only rows with memo SysSet count, which matches what SaveExtraMobileColumns writes.
    return QueryString(QStringLiteral("select value from tParamSet where name=? and memo='SysSet'"), {name});
}

bool SaveExtraMobileColumns(const QString &second, const QString &third)
{
    ContactModel::Transaction transaction;
    for (const auto &[name, value] : {std::pair{QStringLiteral("sTel1"), second}, std::pair{QStringLiteral("sTel2"), third}}) {
        // Delete, then insert, leaves one row per name even if several existed. Both names share
        // one transaction, so a failure on sTel2 leaves sTel1 uncommitted too.
        if (!Exec(QStringLiteral("delete from tParamSet where name=?"), {name}) ||
            !Exec(QStringLiteral("insert into tParamSet ([name],[value],[memo]) values(?,?,'SysSet')"), {name, value}))
            return false;
    }
    return transaction.commit();
}

bool RenameSpecialDate(const QString &caption)
{
    // A single statement, so no transaction is opened; only the general view's caption changes,
    // and other views keep theirs.
    return Exec(QStringLiteral("update tGridViewSetFields set DisplayName=? where GridViewId=? and "
                               "ColumnName='SpecialDate'"),
                {caption, ContactModel::GeneralViewId});
}

} // namespace ContactTools
