// The senders as the rest of the program opens them: the contact list's
// hand-over and the send commands call them here, the records opened again
// reach them through the core's RecordOpeners.
#include "sending/senderopeners.h"

#include "sending/composewindow.h"
#include "sending/faxsender.h"
#include "sending/mailsender.h"
#include "sending/mmssender.h"
#include "send/recordopeners.h"
#include "send/sendentry.h"
#include "widgets/modalwindows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlRecord>

#include <array>

namespace {

QString recordField(const QSqlRecord &record, const char *name)
{
    const int i = record.indexOf(QString::fromLatin1(name));
    return i < 0 ? QString() : record.value(i).toString();
}

// A sender opened again on a stored record: the record it replaces.
void takeDraft(TMediaSenderForm *form, const RecordToOpen &record)
{
    form->DraftSmsId = record.DraftSmsId;
    form->DraftPhoneId = record.DraftPhoneId;
    form->FromDraft = record.DraftSmsId > 0;
}

template <class Form> void runSender(Form *form)
{
    form->RefreshRecipients();
    ExecModal(*form);
    delete form;
}

void openMail(const RecordToOpen &record, int voiceMode)
{
    auto *form = new TSendMail(Form1, voiceMode);
    takeDraft(form, record);
    form->Edit1->setText(recordField(record.Record, "SMSContentAll"));
    const QString body = recordField(record.Record, "MailContent");
    const QString file = recordField(record.Record, "PrepareField2");
    if (!file.isEmpty())
        form->ChooseFile(file);
    if (!body.isEmpty() && (voiceMode == 0 || file.isEmpty()))
        form->Memo1->setPlainText(body);
    const int format = form->ComboBoxMailtype->findText(recordField(record.Record, "PrepareField1"));
    if (format >= 0)
        form->ComboBoxMailtype->setCurrentIndex(format);
    const int priority = form->ComboBoxPriority->findText(recordField(record.Record, "Priority"));
    if (priority >= 0)
        form->ComboBoxPriority->setCurrentIndex(priority);
    runSender(form);
}

} // namespace

void OpenSender(SenderKind kind, QWidget *owner)
{
    switch (kind) {
    case SenderKind::Sms: {
        auto *form = new TSendSMSForm(owner, -1);
        form->SetStatus();
        ExecModal(*form);
        delete form;
        return;
    }
    case SenderKind::Fax: runSender(new TSendFax(owner)); return;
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

bool SendSmsUnattended(QWidget *owner, const QString &content)
{
    auto *form = new TSendSMSForm(owner, -1);
    form->SetStatus();
    form->SkipNumberCheck = true;
    form->Memo1->setPlainText(content);
    const bool sent = form->Button8Click();
    delete form;
    return sent;
}

void InstallSenderOpeners()
{
    // A stored SMS opened again (drafts box; resend and forward of records):
    // the recipients are already staged.
    RecordOpeners().openSms = [](const RecordToOpen &record) {
        auto *form = new TSendSMSForm(Form1, record.DraftSmsId);
        form->FromDrafts = record.DraftSmsId > 0;
        form->SourcePhoneId = record.DraftPhoneId;
        form->SmsKind = record.SurveySms ? 1 : 0;
        form->SkipNumberCheck = record.SkipRecipientCheck;
        const QString text = record.Record.value(QStringLiteral("SMSContentAll")).toString();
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
    };

    // Drafts and records opened again.
    RecordOpeners().openFax = [](const RecordToOpen &record) {
        auto *form = new TSendFax(Form1);
        takeDraft(form, record);
        form->EditFile->setText(recordField(record.Record, "SMSContentAll"));
        runSender(form);
    };
    RecordOpeners().openMail = [](const RecordToOpen &record) { openMail(record, 0); };
    RecordOpeners().openVoice = [](const RecordToOpen &record) { openMail(record, 1); };
    RecordOpeners().openMms = [](const RecordToOpen &record) {
        auto *form = new TSendSMS2Form(Form1);
        takeDraft(form, record);
        form->Edit1->setText(recordField(record.Record, "SMSContentAll"));
        std::array<TMmsFrame, 5> frames;
        const int count = qBound(1, recordField(record.Record, "fcount").toInt(), 5);
        for (int p = 0; p < 5; ++p) {
            const QByteArray n = QByteArray::number(p + 1);
            TMmsFrame &f = frames[size_t(p)];
            f.Visible = p < count;
            f.Picture = recordField(record.Record, ("pic" + n).constData());
            f.Sound = recordField(record.Record, ("mid" + n).constData());
            f.Text = recordField(record.Record, ("txt" + n).constData());
            f.Seconds = recordField(record.Record, ("t" + n).constData());
        }
        form->LoadFrames(frames);
        runSender(form);
    };

    // The send entry found the gateway's coefficient at 0.
    SendEntryHooks().selectNormalChannel = [] {
        if (SendSMSForm)
            SendSMSForm->SelectNormalChannelSilently();
    };
}
