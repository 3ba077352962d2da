/*
 * Builds SQL texts over received messages. ReceivedContactSet assembles a subquery once: it joins
 * each received record's child rows with a per-number summary of named contacts, and the counting,
 * listing and reminder selects put it after "from". Column names pass through QuotedColumn, and
 * values go into params in the order of their placeholders.
 */
#include "receive/receivedstats.h"

#include "data/datamodule.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace {

// The contact columns the summary carries, as max() over the named contacts.
const char *const SummaryColumns[] = {
    "ContactID", "CoName as coname", "ContactName", "HeadShip", "Sex", "Birthday", "SpecialDate", "CoFax",
    "CoAddr", "HoTel", "HomeAddr", "Email", "CoDept", "province", "City", "Trade", "txtUserDef1", "txtUserDef2",
    "txtUserDef3", "dateUserDef1", "dateUserDef2", "dateUserDef3", "numUserDef1", "numUserDef2", "numUserDef3",
    "boolUserDef1", "boolUserDef2", "boolUserDef3", "substr(Remark,1,255) as Remark", "CoTel",
};

// Wraps a column in max() and keeps its alias: "ContactName" gives "max(ContactName) as
// ContactName", and "CoName as coname" gives "max(CoName) as coname". Only a lowercase " as " is
// recognised.
QString SummaryField(const QString &column)
{
    const int as = column.indexOf(QStringLiteral(" as "));
    if (as < 0)
        return QStringLiteral("max(") + column + QStringLiteral(") as ") + column;
    return QStringLiteral("max(") + column.left(as) + QStringLiteral(")") + column.mid(as);
}

// The name the summary column goes by: "CoName as coname" gives "coname", and "Sex" stays "Sex".
QString SummaryName(const QString &column)
{
    const int as = column.indexOf(QStringLiteral(" as "));
    return as < 0 ? column : column.mid(as + 4);
}

} // namespace

QString ReceivedContactSet()
{
    // Built on the first call and reused. The contact side is grouped by ContactMobil1, so each
    // number joins at most one summary row and counts are not multiplied. Each max() is taken on
    // its own, so one row's fields can come from different contacts that share the number. The
    // record side has one row per tSMSListsChild row of a type-2 record.
    static const QString set = [] {
        QStringList summary, outer;
        for (const char *c : SummaryColumns) {
            summary << SummaryField(QString::fromLatin1(c));
            outer << QStringLiteral("v.") + SummaryName(QString::fromLatin1(c));
        }
        return QStringLiteral(
                   "(select a.[read] as [read], a.smsid as smsid, a.smsPhoneId as smsPhoneId, "
                   "a.MobilePhone as MobilePhone, a.MobilePhone as phone, a.MobilePhone as ContactMobil1, "
                   "a.MobilePhone as ContactMobil2, a.smscontent as smscontent, a.SMSContentAll as SMSContentAll, "
                   "a.Sendtime as Sendtime, a.kh as kh, ") +
               outer.join(QStringLiteral(", ")) +
               QStringLiteral(
                   " from (select tSMSLists.[read] as [read], tSMSListsChild.smsid as smsid, "
                   "tSMSListsChild.smsPhoneId as smsPhoneId, tSMSLists.MobilePhone as MobilePhone, "
                   "substr(tSMSLists.SMSContent,1,255) as smscontent, tSMSLists.SMSContent as SMSContentAll, "
                   "tSMSLists.Sendtime as Sendtime, case when substr(tSMSLists.SMSContent,1,1)='E' "
                   "then substr(tSMSLists.SMSContent,2,20) else '' end as kh from tSMSListsChild "
                   "join tSMSLists on tSMSLists.smsid=tSMSListsChild.smsid where tSMSLists.SMSType=2) a "
                   "left join (select ContactMobil1, ") +
               summary.join(QStringLiteral(", ")) +
               QStringLiteral(" from TableContacts where ContactName<>'' group by ContactMobil1) v "
                              "on v.ContactMobil1=a.MobilePhone) rs");
    }();
    return set;
}

QString QuotedColumn(const QString &column)
{
    // Dropping "]" keeps the name from ending the bracket early: "a]b" becomes "[ab]".
    QString name = column;
    name.remove(QLatin1Char(']'));
    return QStringLiteral("[") + name + QStringLiteral("]");
}

QList<TFieldChoice> GeneralViewFields()
{
    QList<TFieldChoice> fields;
    // Without DataModule1 the query runs on a default QSqlDatabase; when exec fails the list comes
    // back empty.
    QSqlQuery q(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    if (q.exec(QStringLiteral("select DisplayName,ColumnName from tGridViewSetFields where GridViewID=66 and "
                              "visible=1 order by ColPosition")))
        while (q.next())
            fields.append({q.value(0).toString(), q.value(1).toString()});
    return fields;
}

QString ColumnOfDisplayName(const QString &displayName)
{
    // Searches every grid view. With several matches, limit 1 without an order leaves the database
    // to choose which column is returned.
    return QueryString(QStringLiteral("select ColumnName from tGridViewSetFields where DisplayName=? limit 1"),
                       {displayName});
}

QString CardCode(const QString &text)
{
    // Same rule as the kh column of ReceivedContactSet: "E1234" gives "1234".
    return text.startsWith(QLatin1Char('E')) ? text.mid(1, 20) : QString();
}

bool CountReceivedBy(const QString &column, QList<TGroupCount> *groups, QString *error)
{
    const QString c = QuotedColumn(column);
    QSqlQuery q(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    if (!q.exec(QStringLiteral("select ") + c + QStringLiteral(" as sGroup,count(*) as iCount from ") +
                ReceivedContactSet() + QStringLiteral(" where 1=1 group by ") + c)) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    // Cleared only after the query succeeds, so on failure the caller's list is left as it was.
    groups->clear();
    while (q.next())
        groups->append({q.value(0), q.value(1).toInt()});
    return true;
}

QString ReceivedMessagesSelect(const QList<TValueClause> &clauses, QVariantList *params)
{
    QString where;
    for (const TValueClause &clause : clauses) {
        const QString c = QuotedColumn(clause.column);
        const QVariant &v = clause.value;
        const bool isText = v.typeId() == QMetaType::QString;
        // A null value, or a non-text value whose string form is empty, becomes "is null" with no
        // parameter, while an empty QString is bound and matches ''. Example: QVariant() gives
        // "[col] is null", and QString("") gives "[col]=?" with '' appended.
        if (v.isNull() || (!isText && v.toString().isEmpty())) {
            where += QStringLiteral(" and ") + c + QStringLiteral(" is null");
        } else {
            where += QStringLiteral(" and ") + c + QStringLiteral("=?");
            params->append(v);
        }
    }
    // Twelve columns, matching the twelve captions of ReceivedMessagesCaptions.
    return QStringLiteral("select [read], ContactName, MobilePhone, smscontent, coname, Sendtime, smsid, "
                          "MobilePhone as MobilePhone2, SMSContentAll, smsPhoneId, ContactID as contactId, kh from ") +
           ReceivedContactSet() + QStringLiteral(" where 1=1") + where +
           QStringLiteral(" order by Sendtime desc, smsPhoneId desc");
}

QStringList ReceivedMessagesCaptions()
{
    return {QStringLiteral("已读"), QStringLiteral("姓名"), QStringLiteral("联系电话"), QStringLiteral("短信内容"),
            QStringLiteral("公司名称"), QStringLiteral("发送时间"), QString(), QString(), QString(), QString(),
            QString(), QString()};
}

QString ReminderSelect(const TReminderSearch &search, QVariantList *params)
{
    const QString x = QuotedColumn(search.firstColumn), y = QuotedColumn(search.secondColumn);
    const QString l1 = QuotedColumn(search.firstName), l2 = QuotedColumn(search.secondName);
    const QString set = ReceivedContactSet();
    // The single placeholder here takes minimumCount; every use of this text adds one "?".
    const QString recurring = QStringLiteral(" group by ") + x + QStringLiteral(" having count(*) >=?");
    if (!search.excludeSingle) {
        params->append(search.minimumCount);
        return QStringLiteral("select ") + x + QStringLiteral(" as ") + l1 + QStringLiteral(", max(") + y +
               QStringLiteral(") as ") + l2 + QStringLiteral(", count(*) as [次数] from ") + set + recurring;
    }
    // Two values for the two "?" in order: the first for the inner having that picks the values of
    // X, the second for the outer having over (X, Y) pairs. With N at 3, an X needs 3 messages,
    // and then each of its pairs needs 3 as well.
    params->append(search.minimumCount);
    params->append(search.minimumCount);
    return QStringLiteral("select ") + x + QStringLiteral(" as ") + l1 + QStringLiteral(", ") + y +
           QStringLiteral(" as ") + l2 + QStringLiteral(", count(*) as [次数] from ") + set +
           QStringLiteral(" where ") + x + QStringLiteral(" in (select ") + x + QStringLiteral(" from ") + set +
           recurring + QStringLiteral(") group by ") + x + QStringLiteral(", ") + y +
           QStringLiteral(" having count(*) >=?");
}
