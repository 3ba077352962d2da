/*
 * Builds the SQL for the survey batch list and its recipients, and the two figures shown with
 * them. A recipient counts as delivered when its errorcode is null or empty. A batch counts only
 * when it is an smstype 1, Class 1 row of tSMSLists with at least one delivered child row. The
 * select texts leave their values to the caller: SurveyRecordsSelect appends the period bounds to
 * params in placeholder order, and SurveyRecipientsSelect takes the smsid as its one bound value.
 */
#include "receive/surveyrecords.h"

#include "data/datamodule.h"

#include <QSqlQuery>
#include <QStringList>

namespace {

// Every query here uses this one test, so the batch list, the total, the recipient list and the
// reply summary agree on which rows were delivered.
const char Delivered[] = "(errorcode is null or errorcode='')";

// Each valid date adds one "?" and one value, in that order, so params stays in step with the
// placeholders. Both bounds are inclusive: from starts at 00:00:00 of its day and to ends at
// 23:59:59 of its day.
QString PeriodCondition(const QDate &from, const QDate &to, QVariantList *params)
{
    QString where;
    if (from.isValid()) {
        where += QStringLiteral(" and Sendtime>=?");
        params->append(from.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"));
    }
    if (to.isValid()) {
        where += QStringLiteral(" and Sendtime<=?");
        params->append(to.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59"));
    }
    return where;
}

QString SurveyBatches()
{
    return QStringLiteral(" from tSMSLists where smstype=1 and Class=1 and smsid in (select smsid from "
                          "tSMSListsChild where ") +
           QLatin1String(Delivered) + QStringLiteral(")");
}

} // namespace

QString SurveyRecordsSelect(const QDate &from, const QDate &to, QVariantList *params, const QString &condition)
{
    // MobileListcount is the sent count less the failed count, with nulls read as 0: SMSCount 10
    // and SMSErrCount null give 10.
    return QStringLiteral("select PrepareField1,smsid,substr(SMSContent,1,255) as SMSContent,Sendtime,FixedTime,"
                          "SMSContent as SMSContentAll,coalesce(SMSCount,0)-coalesce(SMSErrCount,0) as "
                          "MobileListcount") +
           SurveyBatches() + (condition.isEmpty() ? QString() : QStringLiteral(" and (") + condition + QStringLiteral(")")) +
           PeriodCondition(from, to, params) + QStringLiteral(" order by SendTime desc");
}

QString SurveyMessageTotal(const QDate &from, const QDate &to)
{
    QVariantList params;
    const QString sum = QueryString(QStringLiteral("select sum(coalesce(SMSCount,0)-coalesce(SMSErrCount,0))") +
                                        SurveyBatches() + PeriodCondition(from, to, &params),
                                    params);
    // A sum over no rows comes back empty, so it is shown as "0".
    return sum.isEmpty() ? QStringLiteral("0") : sum;
}

QString SurveyRecipientsSelect()
{
    return QStringLiteral("select smsPhoneId,ContactID,contactName,phone,dSendTime,"
                          "coalesce(errorcode,'') as errorcode1,smsid,Company,Reply from tSMSListsChild "
                          "where smsid=? and ") +
           QLatin1String(Delivered) + QStringLiteral(" order by smsPhoneId");
}

QString SurveyReplySummary(int smsId)
{
    QSqlQuery q(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    q.prepare(QStringLiteral("select Reply,count(*) as ReplyCount from tSMSListsChild where ") +
              QLatin1String(Delivered) + QStringLiteral(" and smsid=? group by Reply"));
    q.addBindValue(smsId);
    QStringList entries;
    // A failed exec leaves entries empty, which gives the same answer as a batch with no delivered
    // rows.
    if (q.exec())
        while (q.next())
            entries << (q.value(0).isNull()
                            ? QStringLiteral("没回复的") + q.value(1).toString() + QStringLiteral("条")
                            : QStringLiteral("回复") + q.value(0).toString() + QStringLiteral("：") +
                                  q.value(1).toString() + QStringLiteral("条"));
    if (entries.isEmpty())
        return QStringLiteral("没回复的0条");
    return entries.join(QLatin1Char(','));
}
