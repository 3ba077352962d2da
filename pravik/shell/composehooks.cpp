// The openers through which other modules reach the compose window.
#include "shell/composehooks.h"

#include "sending/composewindow.h"

#include "contacts/contactlistpanel.h"
#include "contacts/contactrecordwindow.h"
#include "records/draftspanel.h"
#include "contacts/handover.h"
#include "shell/mainwindow.h"
#include "sending/phraselibrary.h"
#include "sending/recipientchooser.h"
#include "send/recordopeners.h"
#include "send/sendentry.h"
#include "records/surveyrecordspanel.h"

#include <QPlainTextEdit>
#include <QSqlRecord>

void RegisterComposeWindowHooks()
{
    RegisterMultimediaHooks();

    // The chooser's own hand-over: a compose window that the chooser does not own.
    TselectFom::hooks().createComposeWindow = [](int composeMode) -> QWidget * {
        auto *form = new TSendSMSForm(nullptr, -1);
        form->ComposeMode = composeMode;
        return form;
    };

    // "选择(&O)" of the phrase library with no compose window open.
    PhraseHooks().openComposeWindow = [](const QString &text) {
        auto *form = new TSendSMSForm(nullptr, -1);
        form->Memo1->setPlainText(text);
        form->exec();
        delete form;
    };

    // The contact list's SMS hand-over (also the unattended greeting send).
    SenderHook(SenderKind::Sms) = [](const SenderOpening &opening) {
        auto *form = new TSendSMSForm(opening.owner, -1);
        form->SetStatus();
        if (opening.autoSend) {
            form->SkipNumberCheck = true;
            form->Memo1->setPlainText(opening.autoContent);
            form->Button8Click();
        } else {
            form->exec();
        }
        delete form;
    };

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
        form->exec();
        delete form;
    };

    // "保存到联系人": the contact editor adds the recipient as a new contact.
    TSendSMSForm::ContactEditor() = [](TSendSMSForm *form, const QString &phone, const QString &name) {
        TContactinfoForm editor(form);
        editor.Edit3->setText(phone);
        editor.Edit1->setText(name);
        editor.Run();
    };

    // A send ended: the survey records on show count again.
    TSendSMSForm::SendEnded() = [] {
        if (Form1)
            if (TSMSSearch *survey = Form1->ShownPanel<TSMSSearch>())
                survey->ShowRecordCounts();
    };

    // A draft saved or sent from the window: the drafts box on show reads again.
    TSendSMSForm::DraftsChanged() = [] {
        if (Form1)
            if (auto *drafts = Form1->ShownPanel<TsenddraftForm>())
                drafts->FormShow();
    };

    // The contact list's "查询(&Q)": the chooser, then a new SMS on its choice.
    TContactListsForm::hooks().searchRecipients = [](QWidget *owner) {
        QWidget *compose = TselectFom::ChooseForNewSend(owner);
        if (auto *form = qobject_cast<TSendSMSForm *>(compose))
            form->exec();
        delete compose;
    };
    // The chooser's "显示/修改" edits the contact in the contact record window.
    TselectFom::hooks().editContact = [](int contactId) { TContactListsForm::EditFromChooser(contactId); };

    // The send entry found the gateway's coefficient at 0.
    SendEntryHooks().selectNormalChannel = [] {
        if (SendSMSForm)
            SendSMSForm->SelectNormalChannelSilently();
    };
}
