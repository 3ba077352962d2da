/*
 * Opens a sender window with a stored record, for resending or forwarding. ResendOrForward first
 * checks that there is something to send and clears the tempMobileAll staging table. It then fills
 * a RecordToOpen from the record, stages the recipients into tempMobileAll, and hands the result
 * to the opener registered for the kind in RecordOpeners(). When no opener is registered, a
 * not-installed message is shown instead. SenderKindName and RecordOpenerOf map the same four
 * kinds, and any other value falls to SMS.
 */
#include "recordopeners.h"

#include "appglobals.h"
#include "datamodule.h"
#include "messagebox.h"
#include "suitelinks.h"

#include <QVariant>

QString SenderKindName(int kind)
{
    switch (kind) {
    case FaxSenderKind: return QStringLiteral("传真");
    case MailSenderKind: return QStringLiteral("邮件");
    case VoiceSenderKind: return QStringLiteral("语音");
    case MmsSenderKind: return QStringLiteral("彩信");
    default: return QStringLiteral("短信");
    }
}

RecordOpenerHooks &RecordOpeners()
{
    static RecordOpenerHooks hooks;
    return hooks;
}

// The reference points into the static hooks, so it stays valid after the call. An opener that was
// never registered is an empty function.
const std::function<void(const RecordToOpen &)> &RecordOpenerOf(int kind)
{
    const RecordOpenerHooks &hooks = RecordOpeners();
    switch (kind) {
    case FaxSenderKind: return hooks.openFax;
    case MailSenderKind: return hooks.openMail;
    case VoiceSenderKind: return hooks.openVoice;
    case MmsSenderKind: return hooks.openMms;
    default: return hooks.openSms;
    }
}

namespace {

QVariant field(const QSqlRecord &record, const QString &name)
{
    // A column the record lacks gives a null value, which reads as an empty text or as 0.
    const int i = record.indexOf(name);
    return i < 0 ? QVariant() : record.value(i);
}

} // namespace

void ResendOrForward(bool withRecipients, bool asNew, const QSqlRecord &record, bool surveySms, int kind,
                     bool noPhoneId, std::optional<int> recipientsOfSmsId)
{
    // 1.
    if (kind < SmsSenderKind || kind > MmsSenderKind)
        kind = SmsSenderKind;
    const QString kindName = SenderKindName(kind);

    // 2.
    const bool noRecipients =
        recipientsOfSmsId &&
        QueryInteger(QStringLiteral("select count(*) from tSMSListsChild where smsId=?"), {*recipientsOfSmsId}) == 0;
    if (record.isEmpty() || noRecipients) {
        MsgBox::ShowMessage(QStringLiteral("没有要重发或转发的") + kindName + QStringLiteral("!"));
        return;
    }

    // 3.
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));

    // 4.
    RecordToOpen open;
    open.Kind = kind;
    open.Record = record;
    open.RecipientsFromRecord = withRecipients;
    if (kind == SmsSenderKind) {
        open.SurveySms = surveySms;
        const QString text = field(record, QStringLiteral("SMSContentAll")).toString();
        // The text counts as unsigned when signature mode is on and the full text does not end
        // with "[" signature "]".
        open.Unsigned =
            SignatureMode && !text.endsWith(QStringLiteral("[") + CompanySignature + QStringLiteral("]"));
        open.SkipRecipientCheck = true;
    }

    // 5.
    if (recipientsOfSmsId) {
        // asNew gives -1, so a new draft is made; otherwise the batch's own smsID is reused.
        open.DraftSmsId = asNew ? -1 : field(record, QStringLiteral("smsID")).toInt();
    } else {
        open.DraftSmsId = -1;
        if (!noPhoneId)
            open.DraftPhoneId = field(record, QStringLiteral("smsPhoneId")).toInt();
    }

    // 6. One staged row per number; empty numbers are not staged.
    if (withRecipients) {
        if (recipientsOfSmsId) {
            // Each distinct number gets one row, with the smallest contact name and id, in the
            // order the numbers first appear. Numbers starting with '0' get iType 1.
            ExecSqlStatement(
                QStringLiteral("insert into tempMobileAll (phone,contactname,contactid,iType) "
                               "select phone,min(contactname),min(contactid),"
                               "case when substr(phone,1,1)='0' then 1 else 0 end "
                               "from tSMSListsChild where phone is not null and phone<>'' and smsId=? "
                               "group by phone order by min(smsPhoneId)"),
                false, {*recipientsOfSmsId});
        } else {
            const QString phone = field(record, QStringLiteral("phone")).toString();
            if (!phone.isEmpty())
                ExecSqlStatement(QStringLiteral("insert into tempMobileAll (phone,contactname,contactid,iType) "
                                                "values(?,?,?,?)"),
                                 false,
                                 {phone, field(record, QStringLiteral("ContactName")).toString(),
                                  field(record, QStringLiteral("ContactID")).toInt(),
                                  phone.startsWith(QLatin1Char('0')) ? 1 : 0});
        }
    }

    // 7.
    const std::function<void(const RecordToOpen &)> &hook = RecordOpenerOf(kind);
    // When no opener is installed, only a message is shown; the staged rows stay in tempMobileAll
    // until the next open clears them.
    if (hook)
        hook(open);
    else
        MsgBox::Show(NotInstalledText(kindName + QStringLiteral("发送窗口")));
}
