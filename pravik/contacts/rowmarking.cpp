/*
 * Performs each marking action as one UPDATE on TableContacts.selected. For group-wide actions,
 * scopeCondition turns a GridScope into WHERE text and appends the bound values in the same order
 * as their ? marks; update then puts the assignment in front. The row-range helpers only do
 * arithmetic on 1-based row numbers and touch no table, so the caller applies the rows.
 */
#include "pravik/contacts/rowmarking.h"

#include "pravik/contacts/contactmodel.h"
#include "data/datamodule.h"

#include <QSqlQuery>

namespace RowMarking {

namespace {

// The contacts of the scope as a condition on TableContacts, with its bound values.
QString scopeCondition(const GridScope &scope, QVariantList *params)
{
    // The column is put into the SQL text in brackets rather than bound, since a column name
    // cannot be a parameter. An empty name means the scope has no duplicate restriction.
    const QString dup = scope.dupFilterOn ? ContactModel::CheckedColumn(scope.dupColumn) : QString();
    const QString column = QLatin1Char('[') + dup + QLatin1Char(']');
    if (scope.groupId == ContactModel::AllContactsId) {
        if (dup.isEmpty())
            return QStringLiteral("1=1");
        // For all contacts, the duplicate set is every row whose value in the column appears more
        // than once in the whole table.
        return QStringLiteral("%1 in (select %1 from TableContacts group by %1 having count(%1)>1)").arg(column);
    }
    const QString members = QStringLiteral("ContactID in (select ContactID from GrpConRelation where GroupID=?)");
    *params << scope.groupId;
    if (dup.isEmpty())
        return members;
    *params << scope.groupId;
    return members + QStringLiteral(" and %1 in (select c.%1 from TableContacts c where c.%2 group by c.%1 "
                                    "having count(c.%1)>1)")
                         .arg(column, members);
}

bool update(const QString &assignment, const GridScope &scope)
{
    QVariantList params;
    const QString where = scopeCondition(scope, &params);
    return ExecSqlStatement(QStringLiteral("update TableContacts set ") + assignment + QStringLiteral(" where ") + where,
                            false, params);
}

} // namespace

bool MarkAll(const GridScope &scope)
{
    return update(QStringLiteral("selected=1"), scope);
}

bool InvertAll(const GridScope &scope)
{
    // Flips each row in the scope: any non-zero mark becomes 0, and 0 becomes 1.
    return update(QStringLiteral("selected=(case when selected<>0 then 0 else 1 end)"), scope);
}

bool ClearAll()
{
    // Not limited to a scope; only rows that are already marked are written.
    return ExecSqlStatement(QStringLiteral("update TableContacts set selected=0 where selected<>0"));
}

bool MarkUngrouped()
{
    // The && skips marking when clearing fails. If marking fails, the marks stay cleared.
    return ExecSqlStatement(QStringLiteral("update TableContacts set selected=0 where selected<>0")) &&
           ExecSqlStatement(QStringLiteral("update TableContacts set selected=1 where ContactID not in "
                                           "(select ContactID from GrpConRelation)"));
}

bool SetMarks(const QString &idSubquery, const QVariantList &params, bool marked)
{
    // The mark value is bound first because its ? comes before any ? inside idSubquery.
    QVariantList all{marked ? 1 : 0};
    all << params;
    return ExecSqlStatement(QStringLiteral("update TableContacts set selected=? where ContactID in (") + idSubquery +
                                QLatin1Char(')'),
                            false, all);
}

bool InvertMark(int contactId)
{
    return ExecSqlStatement(
        QStringLiteral("update TableContacts set selected=(case when selected<>0 then 0 else 1 end) where ContactID=?"),
        false, {contactId});
}

int CountMarked(bool *ok)
{
    bool done = false;
    const int n = QueryInteger(QStringLiteral("select count(*) from TableContacts where selected<>0"), {}, &done);
    if (ok)
        *ok = done;
    // A failed count returns 0, whatever QueryInteger gave back.
    return done ? n : 0;
}

RowRange RangeFrom(int currentRow, int rowCount, bool up)
{
    // A current row outside 1..rowCount gives the empty range {1,0}.
    if (currentRow < 1 || currentRow > rowCount)
        return RowRange{1, 0};
    if (up)
        return currentRow == 1 ? RowRange{1, 0} : RowRange{1, currentRow};
    // Downward ranges also include it: row 5 of 20 gives 5..20, and row 20 gives an empty range.
    return currentRow == rowCount ? RowRange{1, 0} : RowRange{currentRow, rowCount};
}

RowRange RangeBetween(int anchorRow, int currentRow)
{
    // An anchor of 0 or less counts as row 1. Anchor 0 with current row 4 gives 1..4; anchor 7
    // with current row 3 gives 3..7.
    const int anchor = anchorRow > 0 ? anchorRow : 1;
    if (anchor == currentRow || currentRow < 1)
        return RowRange{1, 0};
    return RowRange{qMin(anchor, currentRow), qMax(anchor, currentRow)};
}

} // namespace RowMarking
