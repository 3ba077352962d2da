#include "send/personalrecords.h"

#include "data/datamodule.h"
#include "messagebox.h"
#include "send/personalsend.h"
#include "data/operationwindows.h"
#include "send/recordwriter.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

const QString Priority = QStringLiteral("普通级");

// The row's own time "yyyy-mm-dd hh:mm" as a stored date "yyyy-mm-dd hh:mm:00";
// empty when it is not such a time.
QString rowFixedTime(const QString &time)
{
    static const QRegularExpression shape(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2})"));
    const QRegularExpressionMatch m = shape.match(time.trimmed());
    if (!m.hasMatch())
        return QString();
    const QDateTime when = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm"));
    return when.isValid() ? m.captured(1) + QStringLiteral(":00") : QString();
}

QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// The progress window of the save, created when there is none.
ProgressView *showSaveProgress(QWidget *owner, int items)
{
    ProgressView *form = Windows().EnsureSendProgressOf(owner);
    form->setCaption(QStringLiteral("数据保存"));
    form->setText(QStringLiteral("数据保存进度"));
    form->setRange(0, qMax(0, items - 1));
    form->setValue(0);
    form->showView();
    form->repaintView();
    return form;
}

} // namespace

bool SavePersonalRecords(TPersonalSendList *list)
{
    if (!list)
        list = SpecialSendList;
    if (!list)
        return false;

    QSet<int> resent;
    for (int id : ParseRecordIds(ResendRecordIds))
        resent.insert(id);

    const int items = int(list->Rows.size());
    ProgressPointer form = showSaveProgress(list->Window, items);

    QSqlDatabase db = QSqlDatabase::database(TDataModule1::connectionName(), false);
    bool ok = db.isOpen() && db.transaction();
    if (ok) {
        QSqlQuery record(db);
        QSqlQuery child(db);
        ok = record.prepare(QStringLiteral(
                 "insert into tSMSLists (ServiceNo,ServiecNoExt,SMSCount,MobileListcount,SMSErrCount,"
                 " MobilePhone,ContactName,SMSContent,SendTime,SMSType,"
                 "FixedTime,ShowColor,AlterAble,Priority,Save) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")) &&
             child.prepare(QStringLiteral("insert into tSMSListsChild (SMSID,contactId,contactName,"
                                          "phone,errorCode,dSendTime) values(?,?,?,?,?,?)"));
        const QString commonTime = list->ScheduleTime.trimmed();

        for (int i = 0; ok && i < items; ++i) {
            const TPersonalRow &row = list->Rows.at(i);
            // An unsent row of a failed record that is sent again stays on
            // that record; a second failed record would offer it twice.
            if (!row.Sent && row.RecordId > 0 && resent.contains(row.RecordId))
                continue;

            TSMSLists &r = CurrentSmsRecord;
            r.MobileCount = 1;
            r.ServiceNo.clear();
            r.MobilePhone = row.Phone;
            r.ContactName.clear();
            r.SMSContent = QString(row.Text).remove(QLatin1Char('|'));
            r.SendTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            r.RecordState = 1;
            r.Priority = Priority;

            QString fixedTime = list->PerRowTime ? rowFixedTime(row.Time) : QString();
            if (fixedTime.isEmpty())
                fixedTime = commonTime;
            // Messages as the gateway charges the text: a row longer than one
            // message counts all its parts.
            const int parts = qMax(1, SmsPartCount(row.Text, false));

            record.addBindValue(QString());             // ServiceNo
            record.addBindValue(QString());             // ServiecNoExt
            record.addBindValue(parts);                 // SMSCount
            record.addBindValue(1);                     // MobileListcount
            record.addBindValue(row.Sent ? 0 : parts);  // SMSErrCount
            record.addBindValue(r.MobilePhone);
            record.addBindValue(QString());             // ContactName
            record.addBindValue(r.SMSContent);
            record.addBindValue(r.SendTime);
            record.addBindValue(r.RecordState);         // SMSType
            record.addBindValue(textOrNull(fixedTime)); // FixedTime
            record.addBindValue(QString());             // ShowColor
            record.addBindValue(QString());             // AlterAble
            record.addBindValue(r.Priority);
            record.addBindValue(1);                     // Save
            ok = record.exec();
            const QVariant id = record.lastInsertId();
            ok = ok && id.isValid();
            if (!ok)
                break;

            child.addBindValue(id);
            child.addBindValue(QVariant(QMetaType::fromType<int>())); // contactId
            child.addBindValue(QString());                             // contactName
            child.addBindValue(row.Phone);
            child.addBindValue(row.Sent ? QString() : QStringLiteral("0"));
            child.addBindValue(row.Sent ? QVariant(r.SendTime) : QVariant(QMetaType::fromType<QString>()));
            ok = child.exec();

            if (i % 10 == 0 && form && form->viewVisible()) {
                form->setText(QStringLiteral("数据保存进度:") + QString::number(i + 1) + QLatin1Char('/') +
                              QString::number(items));
                form->setValue(i);
                form->repaintView();
            }
        }
        if (ok)
            ok = db.commit();
        if (!ok)
            db.rollback();
    }
    if (!ok)
        MsgBox::Show(QStringLiteral("操作失败"));

    // The rows went out whether or not their records could be stored: a kept
    // list would only invite sending them twice.
    list->ClearList();
    Windows().FreeSendProgress();
    return ok;
}
