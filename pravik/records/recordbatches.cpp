/*
 * Helpers for sent batches: reading a stored send time, choosing a record kind from a tree node
 * code, and naming a batch's recipient rows, which sit in tSMSListsChild and, when it exists, the
 * monthly table of the batch's send time. DeleteBatchesWithBackup copies each batch, its
 * recipients and, for MMS, its pages into backup tables and deletes them, all in one transaction.
 * ResendToRecipients gathers the delivered or failed recipients of one batch into tempMobileAll,
 * asking first about numbers left in doubt, and opens the sender on the record.
 */
#include "records/recordbatches.h"

#include "data/datamodule.h"
#include "messagebox.h"
#include "send/recordwriter.h"
#include "sending/senderopeners.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

QDateTime StoredSendTime(const QVariant &value)
{
    // A QDateTime passes through; text is tried as "yyyy-MM-dd HH:mm:ss" and then as ISO 8601, and
    // anything else gives an invalid QDateTime, which monthlyTable takes as having no monthly
    // table.
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString().trimmed();
    QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    return when;
}

const TRecordKind &RecordKindOfNode(int nodeCode)
{
    static const TRecordKind sms = {SmsSenderKind, " and class is null ", "and(class is null)", u"短信内容", u"手机"};
    static const TRecordKind fax = {FaxSenderKind, " and class=2 ", "and(class=2)", u"传真文件", u"传真号码"};
    static const TRecordKind mail = {MailSenderKind, " and class=3 ", "and(class=3)", u"主题", u"邮件地址"};
    static const TRecordKind voice = {VoiceSenderKind, " and class=4 ", "and(class=4)", u"主题", u"手机"};
    static const TRecordKind mms = {MmsSenderKind, " and class=5 ", "and(class=5)", u"主题", u"手机"};
    // Node codes 61000 to 63000 are fax, 71000 to 73000 mail, 81000 to 83000 voice and 91000 to
    // 93000 MMS; every other code, unknown ones included, is SMS. The kinds are function statics,
    // so the returned references stay valid.
    switch (nodeCode) {
    case 61000: case 62000: case 63000: return fax;
    case 71000: case 72000: case 73000: return mail;
    case 81000: case 82000: case 83000: return voice;
    case 91000: case 92000: case 93000: return mms;
    default: return sms;
    }
}

QString RecipientCondition(TRecipientState state)
{
    // Delivered means a null or empty errorCode; failed means any non-empty one.
    return state == TRecipientState::Delivered ? QStringLiteral("(errorCode is null or errorCode='')")
                                               : QStringLiteral("(errorCode is not null and errorCode<>'')");
}

namespace {

bool tableExists(const QString &name)
{
    // The table name is compared without regard to case.
    return QueryInteger(QStringLiteral("select count(*) from sqlite_master where type='table' and name=? collate nocase"),
                        {name}) > 0;
}

// The monthly table of a send time when it exists; empty otherwise.
QString monthlyTable(const QVariant &sendTime)
{
    const QDateTime when = StoredSendTime(sendTime);
    if (!when.isValid())
        return QString();
    // The month is not zero-padded: month 3 of year Y gives tSMSListsChildY3, month 12 gives
    // tSMSListsChildY12.
    const QString name = QStringLiteral("tSMSListsChild%1%2").arg(when.date().year()).arg(when.date().month());
    return tableExists(name) ? name : QString();
}

const char ChildColumns[] = "smsPhoneId,smsId,contactId,contactName,phone,repotType,errorCode,preparefield1,"
                            "preparefield2,preparefield3,dSendTime,Company,Reply";
const char ListColumns[] = "SMSId,ServiceNo,ServiecNoExt,MobileListcount,MobilePhone,ContactName,SMSContent,Sendtime,"
                           "SMSType,FixedTime,[Read],ShowColor,Alterable,[Priority],[Save],[ISsuccess],PrepareField1,"
                           "PrepareField2,PrepareField3,SMSCount,SMSErrCount,EffectTime,[Class],sheng,shi,"
                           "MailContent,[Price],[Type]";
const char PageColumns[] = "SMSId,fcount,t1,t2,t3,t4,t5,pic1,pic2,pic3,pic4,pic5,mid1,mid2,mid3,mid4,mid5,"
                           "txt1,txt2,txt3,txt4,txt5";

} // namespace

QString RecipientSource(const QVariant &sendTime)
{
    const QString monthly = monthlyTable(sendTime);
    if (monthly.isEmpty())
        return QStringLiteral("tSMSListsChild");
    // The result is spliced into a FROM clause as a table or a subquery, so callers see recipient
    // rows from both tables alike.
    return QStringLiteral("(select * from tSMSListsChild union all select * from %1)").arg(monthly);
}

bool DeleteBatchesWithBackup(const QList<int> &ids, bool mms)
{
    QSqlDatabase database = DataConnection();
    if (!database.transaction()) {
        MsgBox::Show(database.lastError().text(), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return false;
    }
    QSqlQuery query(database);
    QString failure;
    // After the first failure, run skips every later statement, so the first error is the one
    // shown and the whole transaction is rolled back.
    auto run = [&](const QString &sql, const QVariantList &params = {}) {
        if (!failure.isEmpty())
            return;
        query.prepare(sql);
        for (const QVariant &value : params)
            query.addBindValue(value);
        if (!query.exec())
            failure = query.lastError().text();
    };

    // The backup tables take the live tables' columns.
    run(QStringLiteral("create table if not exists tSMSListsbak as select * from tSMSLists where 0"));
    // "where 0" copies the columns without any rows, and "if not exists" keeps backups already
    // made.
    run(QStringLiteral("create table if not exists tSMSListsChildbak as select * from tSMSListsChild where 0"));
    if (mms)
        run(QStringLiteral("create table if not exists tSMScxListsbak as select * from tSMScxLists where 0"));

    const QString child = QString::fromLatin1(ChildColumns);
    const QString list = QString::fromLatin1(ListColumns);
    const QString pages = QString::fromLatin1(PageColumns);
    for (int id : ids) {
        // The send time is read per batch, before that batch's row is deleted, because it picks
        // the monthly table to copy from and delete in.
        const QVariant sendTime =
            QueryString(QStringLiteral("select Sendtime from tSMSLists where SMSId=?"), {id});
        QStringList childTables{QStringLiteral("tSMSListsChild")};
        const QString monthly = monthlyTable(sendTime);
        if (!monthly.isEmpty())
            childTables << monthly;
        for (const QString &table : childTables)
            run(QStringLiteral("insert into tSMSListsChildbak (%1) select %1 from %2 where smsId=?").arg(child, table),
                {id});
        run(QStringLiteral("insert into tSMSListsbak (%1) select %1 from tSMSLists where SMSId=?").arg(list), {id});
        if (mms) {
            run(QStringLiteral("insert into tSMScxListsbak (%1) select %1 from tSMScxLists where SMSId=?").arg(pages),
                {id});
            // MMS pages are copied and deleted only when mms is set.
            run(QStringLiteral("delete from tSMScxLists where SMSId=?"), {id});
        }
        // The recipient rows go with their batch; their copy is in the backup.
        for (const QString &table : childTables)
            run(QStringLiteral("delete from %1 where smsId=?").arg(table), {id});
        // The batch row goes last, after its recipients and pages are copied and deleted.
        run(QStringLiteral("delete from tSMSLists where SMSId=?"), {id});
    }
    // finish releases the last statement before the commit.
    query.finish();
    // The commit runs only when every statement succeeded; a failed commit is handled like a
    // failed statement. With an empty id list only the backup tables are created and committed.
    if (failure.isEmpty() && !database.commit())
        failure = database.lastError().text();
    if (!failure.isEmpty()) {
        database.rollback();
        MsgBox::Show(failure, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return false;
    }
    return true;
}

TInDoubtChoice AskResendInDoubt(int count)
{
    const QString n = QString::number(count);
    // Yes resends every number, No only the failures that are not in doubt, and Cancel or closing
    // the box resends nothing.
    switch (MsgBox::Show(n + QStringLiteral("个号码在发送中断时状态不明：网关可能已经收到并扣费。\n再发这") + n +
                             QStringLiteral("个号码可能重复扣费，是否也重发这些号码？\n（选“否”只重发其余失败的号码）"),
                         QStringLiteral("询问"), MsgBox::YesNoCancel, MsgBox::Question)) {
    case MsgBox::IdYes: return TInDoubtChoice::All;
    case MsgBox::IdNo: return TInDoubtChoice::OthersOnly;
    default: return TInDoubtChoice::Nothing;
    }
}

void ResendToRecipients(const QSqlRecord &record, int kind, int draftSmsId, TRecipientState state, bool survey)
{
    RecordToOpen open = RecordToOpenOf(record, kind, survey);
    const QString nothing = QStringLiteral("没有要重发或转发的") + SenderKindName(open.Kind) + QStringLiteral("!");
    // The empty-record check comes after RecordToOpenOf so the message can name the record's kind.
    if (record.isEmpty()) {
        MsgBox::ShowMessage(nothing);
        return;
    }
    const int smsId = record.value(QStringLiteral("smsid")).toInt();
    const QString source = RecipientSource(record.value(QStringLiteral("Sendtime")));
    QString condition = RecipientCondition(state);
    QVariantList params{smsId};
    // Numbers a send left in doubt may have been taken and charged: they go
    // again only when the user says so.
    const int inDoubt =
        state == TRecipientState::Failed
            ? QueryInteger(QStringLiteral("select count(*) from %1 where smsId=? and errorCode=?").arg(source),
                           {smsId, InDoubtErrorCode()})
            : 0;
    if (inDoubt > 0) {
        switch (AskResendInDoubt(inDoubt)) {
        case TInDoubtChoice::All: break;
        case TInDoubtChoice::OthersOnly:
            // The extra placeholder follows smsId, so params stay in placeholder order: smsId,
            // then the in-doubt code.
            condition += QStringLiteral(" and errorCode<>?");
            params << InDoubtErrorCode();
            break;
        case TInDoubtChoice::Nothing: return;
        }
    }
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
    // One row per distinct non-empty phone, with the smallest contact name and id among its rows,
    // iType 1 when the number starts with 0 and 0 otherwise, ordered by the phone's first
    // appearance (smallest smsPhoneId).
    ExecSqlStatement(QStringLiteral("insert into tempMobileAll (phone,contactname,contactid,iType) "
                                    "select phone,min(contactname),min(contactid),"
                                    "case when substr(phone,1,1)='0' then 1 else 0 end from %1 "
                                    "where phone is not null and phone<>'' and smsId=? and %2 "
                                    "group by phone order by min(smsPhoneId)")
                         .arg(source, condition),
                     false, params);
    // No recipient left, for instance when every failure was in doubt and No was chosen, gives the
    // nothing message and opens no sender.
    if (QueryInteger(QStringLiteral("select count(*) from tempMobileAll")) == 0) {
        MsgBox::ShowMessage(nothing);
        return;
    }

    // Marks the open as taking its recipients from the record, now gathered in tempMobileAll, and
    // passes the draft id along.
    open.RecipientsFromRecord = true;
    open.DraftSmsId = draftSmsId;
    OpenRecordInSender(open);
}
