/*
 * Keeps the participant list in mobile.txt: typed or loaded lines are trimmed and de-duplicated
 * before saving, while senders of received SMS read from the open database are appended to the
 * file's current lines.
 */
#include "award/engine/drawparticipants.h"

#include "data/datamodule.h"
#include "award/engine/drawfiles.h"

#include <QSet>
#include <QSqlQuery>

namespace Draw {

QStringList DistinctNumbers(const QStringList &lines)
{
    QStringList numbers;
    // The set makes each repeat check quick and numbers keeps first-occurrence order; numbers
    // compare as text, so "0138" and "138" both stay.
    QSet<QString> seen;
    for (const QString &line : lines) {
        const QString number = line.trimmed();
        if (number.isEmpty() || seen.contains(number))
            continue;
        seen.insert(number);
        numbers << number;
    }
    return numbers;
}

bool SaveParticipants(const QStringList &lines)
{
    return WriteLines(MobileFile(), DistinctNumbers(lines));
}

QStringList ReceivedSenders(const QDateTime &from, const QDateTime &to, bool *ok)
{
    QStringList senders;
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    // Without an open connection no query runs, so the list is empty and ok is false.
    bool good = db.isOpen();
    if (good) {
        QSqlQuery query(db);
        good = query.prepare(QStringLiteral(
            "select a.MobilePhone from tSMSListsChild c join tSMSLists a on a.SMSId=c.smsId "
            "where a.SMSType=2 and julianday(a.Sendtime)>=julianday(?) and julianday(a.Sendtime)<=julianday(?) "
            "order by julianday(a.Sendtime) desc, a.SMSId desc"));
        // The bounds widen to whole minutes: a from of 10:05:30 becomes 10:05:00, and a to of
        // 10:07:10 becomes 10:07:59.999.
        query.addBindValue(from.toString(QStringLiteral("yyyy-MM-dd hh:mm:00")));
        query.addBindValue(to.toString(QStringLiteral("yyyy-MM-dd hh:mm:59.999")));
        good = good && query.exec();
        while (good && query.next())
            senders << FieldToString(query.value(0));
    }
    if (ok)
        *ok = good;
    return senders;
}

bool AppendReceivedSenders(const QDateTime &from, const QDateTime &to)
{
    bool ok = false;
    const QStringList senders = ReceivedSenders(from, to, &ok);
    if (!ok)
        return false;
    // The senders are not de-duplicated here, against the file or each other.
    return WriteLines(MobileFile(), ReadLines(MobileFile()) + senders);
}

} // namespace Draw
