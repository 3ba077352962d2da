/*
 * Opens the sender windows, either empty or on a stored record, and runs each one modally until it
 * closes and is deleted. The openers for the fax, e-mail, voice and MMS windows call
 * RefreshRecipients before showing them, so the numbers staged in tempMobileAll appear. A resend
 * or forward first checks that there is something to send, then empties tempMobileAll, optionally
 * stages the record's numbers, and then opens the matching sender. The service helpers map service
 * codes to sender kinds, check the global window pointers and run the gateway checks.
 */
#include "sending/senderopeners.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/serviceguards.h"
#include "messagebox.h"
#include "sending/composewindow.h"
#include "sending/faxsender.h"
#include "sending/mailsender.h"
#include "sending/mmssender.h"
#include "send/sendentry.h"
#include "widgets/mainform.h"
#include "widgets/modalwindows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVariant>

#include <array>

namespace {

// A field of a stored record; null when the record has none of that name.
QVariant recordValue(const QSqlRecord &record, const QString &name)
{
    // indexOf gives -1 for a missing name; the null QVariant then reads as an empty string or as
    // 0.
    const int i = record.indexOf(name);
    return i < 0 ? QVariant() : record.value(i);
}

QString recordField(const QSqlRecord &record, const char *name)
{
    return recordValue(record, QString::fromLatin1(name)).toString();
}

// A sender opened again on a stored record: the record it replaces.
void takeDraft(TMediaSenderForm *form, const RecordToOpen &record)
{
    // DraftPhoneId is copied as given. FromDraft is set only for a positive DraftSmsId.
    form->DraftSmsId = record.DraftSmsId;
    form->DraftPhoneId = record.DraftPhoneId;
    form->FromDraft = record.DraftSmsId > 0;
}

template <class Form> void runSender(Form *form)
{
    // The recipients are read before the window runs, so it opens showing what was staged in
    // tempMobileAll.
    form->RefreshRecipients();
    // The form is deleted only after the modal run has returned.
    ExecModal(*form);
    delete form;
}

} // namespace

void OpenSender(SenderKind kind, QWidget *owner)
{
    switch (kind) {
    case SenderKind::Sms: {
        // The SMS window takes the same -1 id as SendSmsUnattended, and is prepared with SetStatus
        // rather than through runSender.
        auto *form = new TSendSMSForm(owner, -1);
        form->SetStatus();
        ExecModal(*form);
        delete form;
        return;
    }
    case SenderKind::Fax: runSender(new TSendFax(owner)); return;
    // The second argument picks the mode: 0 for e-mail, 1 for voice.
    case SenderKind::Mail: runSender(new TSendMail(owner, 0)); return;
    case SenderKind::Voice: runSender(new TSendMail(owner, 1)); return;
    case SenderKind::Mms: {
        auto *form = new TSendSMS2Form(owner);
        form->KeepMobileNumbers();
        runSender(form);
        return;
    }
    }
}

SenderKind ServiceSenderKind(int service)
{
    switch (service) {
    case MailService: return SenderKind::Mail;
    case FaxService: return SenderKind::Fax;
    case MmsService: return SenderKind::Mms;
    case VoiceService: return SenderKind::Voice;
    // Any code that is not mail, fax, MMS or voice is treated as SMS.
    default: return SenderKind::Sms;
    }
}

bool ServiceSenderOpen(int service)
{
    switch (ServiceSenderKind(service)) {
    case SenderKind::Mail:
    // The e-mail and voice windows share SendMail, so either one being open counts for both
    // services.
    case SenderKind::Voice: return !SendMail.isNull();
    case SenderKind::Fax: return !SendFax.isNull();
    case SenderKind::Mms: return !SendSMS2Form.isNull();
    case SenderKind::Sms: return !SendSMSForm.isNull();
    }
    return false;
}

bool ServiceSenderAllowed(int service)
{
    // The checks stop at the first one that fails, so the later ones are not run.
    return RequireServer2() && CheckSocketMode() && CheckServiceEnabled(service, true);
}

bool SendSmsUnattended(QWidget *owner, const QString &content)
{
    auto *form = new TSendSMSForm(owner, -1);
    form->SetStatus();
    // The number check is skipped, and the window's send handler runs without the window ever
    // being shown; its result is returned.
    form->SkipNumberCheck = true;
    form->Memo1->setPlainText(content);
    const bool sent = form->Button8Click();
    delete form;
    return sent;
}

void InstallSenderOpeners()
{
    // The send entry found the gateway's coefficient at 0.
    SendEntryHooks().selectNormalChannel = [] {
        // When no SMS window is open, the hook does nothing.
        if (SendSMSForm)
            SendSMSForm->SelectNormalChannelSilently();
    };
}

// ---- stored records opened again ----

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

RecordToOpen RecordToOpenOf(const QSqlRecord &record, int kind, bool surveySms)
{
    RecordToOpen open;
    // Any kind outside SmsSenderKind..MmsSenderKind is treated as SMS.
    open.Kind = kind < SmsSenderKind || kind > MmsSenderKind ? int(SmsSenderKind) : kind;
    open.Record = record;
    if (open.Kind == SmsSenderKind) {
        open.SurveySms = surveySms;
        const QString text = recordField(record, "SMSContentAll");
        // The text counts as unsigned only in signature mode and when it does not end with the
        // bracketed company signature; with signature "X", a text ending "[X]" counts as signed.
        open.Unsigned = SignatureMode && !text.endsWith(QStringLiteral("[") + CompanySignature + QStringLiteral("]"));
        open.SkipRecipientCheck = true;
    }
    return open;
}

namespace {

// The SMS sender on a stored record: the recipients are already staged.
void openSmsRecord(const RecordToOpen &record)
{
    // A positive DraftSmsId marks the window as opened from the drafts. A survey record sets
    // SmsKind to 1.
    auto *form = new TSendSMSForm(Form1, record.DraftSmsId);
    form->FromDrafts = record.DraftSmsId > 0;
    form->SourcePhoneId = record.DraftPhoneId;
    form->SmsKind = record.SurveySms ? 1 : 0;
    form->SkipNumberCheck = record.SkipRecipientCheck;
    const QString text = recordField(record.Record, "SMSContentAll");
    // The text goes into the box the window reads: a text without the
    // signature block into the unsigned box, which is then the chosen one.
    if (record.Unsigned) {
        form->MemoNoSign->setPlainText(text);
        form->RadioButton2Click();
    } else {
        form->Memo1->setPlainText(text);
    }
    form->SetStatus();
    ExecModal(*form);
    delete form;
}

void openFaxRecord(const RecordToOpen &record)
{
    auto *form = new TSendFax(Form1);
    takeDraft(form, record);
    // For faxes, the content field holds the document's path.
    form->EditFile->setText(recordField(record.Record, "SMSContentAll"));
    runSender(form);
}

// The e-mail sender (voiceMode 0) or the voice sender (1) on a stored record.
void openMailRecord(const RecordToOpen &record, int voiceMode)
{
    auto *form = new TSendMail(Form1, voiceMode);
    takeDraft(form, record);
    form->Edit1->setText(recordField(record.Record, "SMSContentAll"));
    const QString body = recordField(record.Record, "MailContent");
    const QString file = recordField(record.Record, "PrepareField2");
    // The file is chosen before the body is considered. A voice message with a file does not get
    // its body text put into Memo1.
    if (!file.isEmpty())
        form->ChooseFile(file);
    if (!body.isEmpty() && (voiceMode == 0 || file.isEmpty()))
        form->Memo1->setPlainText(body);
    // A format or priority not found in its list leaves that box's current choice as it is.
    const int format = form->ComboBoxMailtype->findText(recordField(record.Record, "PrepareField1"));
    if (format >= 0)
        form->ComboBoxMailtype->setCurrentIndex(format);
    const int priority = form->ComboBoxPriority->findText(recordField(record.Record, "Priority"));
    if (priority >= 0)
        form->ComboBoxPriority->setCurrentIndex(priority);
    runSender(form);
}

void openMmsRecord(const RecordToOpen &record)
{
    auto *form = new TSendSMS2Form(Form1);
    takeDraft(form, record);
    form->Edit1->setText(recordField(record.Record, "SMSContentAll"));
    std::array<TMmsFrame, 5> frames;
    // The frame count is clamped to 1..5; for example, a missing or 0 fcount shows one frame, and
    // 7 shows five.
    const int count = qBound(1, recordField(record.Record, "fcount").toInt(), 5);
    for (int p = 0; p < 5; ++p) {
        const QByteArray n = QByteArray::number(p + 1);
        TMmsFrame &f = frames[size_t(p)];
        // All five frames are read from the fields named pic, mid, txt and t with suffixes 1 to 5.
        // Frames past the count are loaded but hidden.
        f.Visible = p < count;
        f.Picture = recordField(record.Record, ("pic" + n).constData());
        f.Sound = recordField(record.Record, ("mid" + n).constData());
        f.Text = recordField(record.Record, ("txt" + n).constData());
        f.Seconds = recordField(record.Record, ("t" + n).constData());
    }
    form->LoadFrames(frames);
    runSender(form);
}

// One staged row per number; empty numbers are not staged.
void stageRecordRecipients(const QSqlRecord &record, const ResendOptions &options)
{
    if (options.RecipientsOfSmsId) {
        // Each number is staged once with its first contact, in the order of its first smsPhoneId.
        // Numbers starting with '0' get iType 1, all others 0.
        ExecSqlStatement(QStringLiteral("insert into tempMobileAll (phone,contactname,contactid,iType) "
                                        "select phone,min(contactname),min(contactid),"
                                        "case when substr(phone,1,1)='0' then 1 else 0 end "
                                        "from tSMSListsChild where phone is not null and phone<>'' and smsId=? "
                                        "group by phone order by min(smsPhoneId)"),
                         false, {*options.RecipientsOfSmsId});
        return;
    }
    const QString phone = recordField(record, "phone");
    // The record's single number is staged with the same '0' rule for iType.
    if (!phone.isEmpty())
        ExecSqlStatement(QStringLiteral("insert into tempMobileAll (phone,contactname,contactid,iType) "
                                        "values(?,?,?,?)"),
                         false,
                         {phone, recordField(record, "ContactName"), recordValue(record, QStringLiteral("ContactID")).toInt(),
                          phone.startsWith(QLatin1Char('0')) ? 1 : 0});
}

} // namespace

void OpenRecordInSender(const RecordToOpen &record)
{
    switch (record.Kind) {
    case FaxSenderKind: openFaxRecord(record); return;
    case MailSenderKind: openMailRecord(record, 0); return;
    case VoiceSenderKind: openMailRecord(record, 1); return;
    case MmsSenderKind: openMmsRecord(record); return;
    default: openSmsRecord(record); return;
    }
}

// The record is mapped to a sender kind first, so the message can name the kind even when nothing
// is sent.
void ResendOrForward(const QSqlRecord &record, int kind, const ResendOptions &options)
{
    RecordToOpen open = RecordToOpenOf(record, kind, options.SurveySms);
    const std::optional<int> &of = options.RecipientsOfSmsId;
    const bool noRecipients =
        of && QueryInteger(QStringLiteral("select count(*) from tSMSListsChild where smsId=?"), {*of}) == 0;
    // An empty record, or a source message with no child rows, only shows the message;
    // tempMobileAll is left as it was.
    if (record.isEmpty() || noRecipients) {
        MsgBox::ShowMessage(QStringLiteral("没有要重发或转发的") + SenderKindName(open.Kind) + QStringLiteral("!"));
        return;
    }
    // The staging table is always emptied, so without WithRecipients the sender opens with an
    // empty list.
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));

    open.RecipientsFromRecord = options.WithRecipients;
    if (options.RecipientsOfSmsId) {
        // Resending the recipients of a message replaces that message unless AsNew is set. A
        // single-number record instead carries its smsPhoneId, unless NoPhoneId is set.
        open.DraftSmsId = options.AsNew ? -1 : recordValue(record, QStringLiteral("smsID")).toInt();
    } else if (!options.NoPhoneId) {
        open.DraftPhoneId = recordValue(record, QStringLiteral("smsPhoneId")).toInt();
    }
    // The numbers are staged before the sender opens, because the window reads tempMobileAll when
    // it starts.
    if (options.WithRecipients)
        stageRecordRecipients(record, options);
    OpenRecordInSender(open);
}
