/*
 * Finds the contacts whose birthday, special date or one of three user dates falls in a date
 * range, and turns each hit into personal send rows. SearchContactDates picks the date column
 * through DateSearchColumn and narrows the search by group with the SQL fragment from GroupFilter.
 * AppendDateRows then merges the template for one hit and cuts it into SMS parts with the greeting
 * helpers.
 */
#include "calendar/datesearch.h"

#include "data/datamodule.h"
#include "calendar/greetings.h"

#include <QSqlQuery>

namespace {
// Builds a fragment that goes after a where clause. The ids are integers written with
// QString::number, so {3, 5} gives " and ContactID in (select ContactID from GrpConRelation where
// GroupID in (3,5)) ".
QString GroupFilter(const QList<int> &groupIds)
{
    // The contact root "联系人" (8) stands for every contact.
    if (groupIds.isEmpty() || groupIds.contains(8))
        return QString();
    QStringList ids;
    for (int id : groupIds)
        ids << QString::number(id);
    return QStringLiteral(" and ContactID in (select ContactID from GrpConRelation where GroupID in (") +
           ids.join(QLatin1Char(',')) + QStringLiteral(")) ");
}
} // namespace

QString DateSearchColumn(int kind)
{
    static const QStringList columns = {"Birthday", "SpecialDate", "dateUserDef1", "dateUserDef2", "dateUserDef3"};
    // QStringList::value gives an empty string for an index outside 0..4, and SearchContactDates
    // returns no hits for that.
    return columns.value(kind);
}

QStringList DateSearchKindNames()
{
    // Captions are added in kind order 0..4, so a caption's index in the list is the kind that
    // DateSearchColumn and SearchContactDates take.
    QStringList names = {QStringLiteral("生日")};
    QString special = QueryString(
        QStringLiteral("select DisplayName from tGridViewSetFields where ColumnName='SpecialDate' limit 1"));
    names << (special.isEmpty() ? QStringLiteral("特殊日期") : special);
    for (int n = 1; n <= 3; ++n) {
        const QString name = QueryString(QStringLiteral("select ShowName from DefineField where TableFieldName=? limit 1"),
                                         {QStringLiteral("dateUserDef%1").arg(n)});
        names << (name.isEmpty() ? QStringLiteral("自定义日期%1").arg(n) : name);
    }
    return names;
}

QList<TDateHit> SearchContactDates(int kind, const QDate &from, const QDate &to, const QList<int> &groupIds)
{
    QList<TDateHit> hits;
    const QString column = DateSearchColumn(kind);
    if (column.isEmpty() || !from.isValid() || !to.isValid() || to < from)
        return hits;
    const QString filter = GroupFilter(groupIds);
    // Birthdays match on month and day only. The range is therefore walked one day at a time, with
    // one query per day, and each hit carries the searched day. Hits come out ordered by day, then
    // by ContactID.
    if (kind == 0) {
        for (QDate d = from; d <= to; d = d.addDays(1)) {
            QStringList days = {d.toString(QStringLiteral("MM-dd"))};
            // In a common year, 28 February also matches stored 29 February birthdays. Otherwise
            // days holds one entry, and both bind values below are the same string.
            if (d.month() == 2 && d.day() == 28 && !QDate::isLeapYear(d.year()))
                days << QStringLiteral("02-29");
            QSqlQuery q(DataConnection());
            q.prepare(QStringLiteral("select ContactName,ContactMobil1,ContactID from TableContacts where Birthday is not null "
                                     "and substr(Birthday,6,5) in (?,?)") +
                      filter + QStringLiteral(" order by ContactID"));
            q.addBindValue(days.first());
            q.addBindValue(days.last());
            if (q.exec())
                while (q.next())
                    hits.append({q.value(2).toInt(), FieldToString(q.value(0)), FieldToString(q.value(1)), d});
        }
        return hits;
    }
    QSqlQuery q(DataConnection());
    q.prepare(QStringLiteral("select ContactName,ContactMobil1,ContactID,") + column +
              QStringLiteral(" from TableContacts where ") + column + QStringLiteral(" >= ? and ") + column +
              QStringLiteral(" <= ? ") + filter + QStringLiteral(" order by ") + column);
    q.addBindValue(from.toString(QStringLiteral("yyyy-MM-dd")));
    // The upper bound gets " 23:59:59" so that, under text comparison, a value stored with a time
    // on the last day still falls in range: "2024-05-31 10:00" <= "2024-05-31 23:59:59".
    q.addBindValue(to.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59"));
    if (q.exec())
        while (q.next())
            hits.append({q.value(2).toInt(), FieldToString(q.value(0)), FieldToString(q.value(1)),
                         QDate::fromString(FieldToString(q.value(3)).left(10), QStringLiteral("yyyy-MM-dd"))});
    return hits;
}

void AppendDateRows(QList<TPersonalRow> &rows, const TDateHit &hit, const TDateRowOptions &options,
                    const QList<QPair<QString, QString>> &mergeColumns)
{
    const QString text = options.Text.contains(QLatin1String("<%"))
                             ? MergeTemplate(options.Text, ContactMergeValues(hit.ContactId, mergeColumns))
                             : options.Text;
    // Example: a hit on 2024-05-10 with SendTime 09:00 and DaysAhead 2 gives 2024-05-08 09:00:00.
    const QDateTime when = QDateTime(hit.Date, options.SendTime).addDays(-options.DaysAhead);
    for (const QString &part : GreetingParts(text, hit.Mobile, options.Signed, options.Signature)) {
        TPersonalRow row;
        // Numbering goes on from the rows already in the list, so calls for several hits number
        // every part 1, 2, 3, and so on across all of them.
        row.Caption = QString::number(rows.size() + 1);
        row.Phone = hit.Mobile;
        row.Text = part;
        row.Time = when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        row.Checked = when >= options.Now;
        rows.append(row);
    }
}
