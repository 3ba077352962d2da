// The openers through which the main window, the contact list, the drafts
// box and the record panels reach the MMS, e-mail and voice, and fax senders.
#include "shell/composehooks.h"

#include "contacts/contactrecordwindow.h"
#include "sending/faxsender.h"
#include "contacts/handover.h"
#include "sending/mailsender.h"
#include "shell/mainwindow.h"
#include "sending/mmssender.h"
#include "send/recordopeners.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlRecord>

namespace {

// Reads a column as text; a column the record lacks gives an empty string, so an opener can ask
// for fields that a given kind of record does not carry.
QString field(const QSqlRecord &record, const char *name)
{
    const int i = record.indexOf(QString::fromLatin1(name));
    return i < 0 ? QString() : record.value(i).toString();
}

// A sender opened again on a stored record: the record it replaces.
void takeDraft(TMediaSenderForm *form, const RecordToOpen &record)
{
    form->DraftSmsId = record.DraftSmsId;
    form->DraftPhoneId = record.DraftPhoneId;
    // FromDraft is set only for a positive DraftSmsId, but both ids are copied in every case.
    form->FromDraft = record.DraftSmsId > 0;
}

// Takes ownership of the form: it refreshes the recipients, runs the form modally, then deletes
// it, so a caller must not use the pointer afterwards.
template <class Form> void runModal(Form *form)
{
    form->RefreshRecipients();
    form->exec();
    delete form;
}

void openMail(const RecordToOpen &record, int voiceMode)
{
    // voiceMode 0 opens the mail sender and 1 the voice sender; both use TSendMail.
    auto *form = new TSendMail(Form1, voiceMode);
    takeDraft(form, record);
    form->Edit1->setText(field(record.Record, "SMSContentAll"));
    const QString body = field(record.Record, "MailContent");
    const QString file = field(record.Record, "PrepareField2");
    // The stored file is chosen before the body is considered.
    if (!file.isEmpty())
        form->ChooseFile(file);
    // In voice mode a stored file keeps the body out: with PrepareField2 "a.wav" and MailContent
    // "hi", Memo1 is not written. In mail mode a non-empty body is always written.
    if (!body.isEmpty() && (voiceMode == 0 || file.isEmpty()))
        form->Memo1->setPlainText(body);
    // Format and priority are matched by their visible text; a stored value that is not among the
    // items leaves the current selection.
    const int format = form->ComboBoxMailtype->findText(field(record.Record, "PrepareField1"));
    if (format >= 0)
        form->ComboBoxMailtype->setCurrentIndex(format);
    const int priority = form->ComboBoxPriority->findText(field(record.Record, "Priority"));
    if (priority >= 0)
        form->ComboBoxPriority->setCurrentIndex(priority);
    runModal(form);
}

} // namespace

void RegisterMultimediaHooks()
{
    // The contact list's hand-over and the main window's send commands.
    SenderHook(SenderKind::Fax) = [](const SenderOpening &opening) { runModal(new TSendFax(opening.owner)); };
    SenderHook(SenderKind::Mail) = [](const SenderOpening &opening) { runModal(new TSendMail(opening.owner, 0)); };
    SenderHook(SenderKind::Voice) = [](const SenderOpening &opening) { runModal(new TSendMail(opening.owner, 1)); };
    SenderHook(SenderKind::Mms) = [](const SenderOpening &opening) {
        auto *form = new TSendSMS2Form(opening.owner);
        // Called before runModal refreshes the recipients.
        form->KeepMobileNumbers();
        runModal(form);
    };

    // Drafts and records opened again.
    RecordOpeners().openFax = [](const RecordToOpen &record) {
        auto *form = new TSendFax(Form1);
        takeDraft(form, record);
        // For fax, SMSContentAll holds the file shown in EditFile.
        form->EditFile->setText(field(record.Record, "SMSContentAll"));
        runModal(form);
    };
    RecordOpeners().openMail = [](const RecordToOpen &record) { openMail(record, 0); };
    RecordOpeners().openVoice = [](const RecordToOpen &record) { openMail(record, 1); };
    RecordOpeners().openMms = [](const RecordToOpen &record) {
        auto *form = new TSendSMS2Form(Form1);
        takeDraft(form, record);
        form->Edit1->setText(field(record.Record, "SMSContentAll"));
        std::array<TMmsFrame, 5> frames;
        // Clamped to 1..5: a missing or zero fcount shows one frame, and a value of 9 shows five.
        const int count = qBound(1, field(record.Record, "fcount").toInt(), 5);
        // All five frames are filled from columns pic1..pic5, mid1..mid5, txt1..txt5 and t1..t5.
        // Frames past the count are only marked hidden, so their stored fields still reach
        // LoadFrames.
        for (int p = 0; p < 5; ++p) {
            const QByteArray n = QByteArray::number(p + 1);
            TMmsFrame &f = frames[size_t(p)];
            f.Visible = p < count;
            f.Picture = field(record.Record, ("pic" + n).constData());
            f.Sound = field(record.Record, ("mid" + n).constData());
            f.Text = field(record.Record, ("txt" + n).constData());
            f.Seconds = field(record.Record, ("t" + n).constData());
        }
        form->LoadFrames(frames);
        runModal(form);
    };

    // "保存为联系人(&S)..." of the MMS sender: a new contact with the number.
    TMediaSenderForm::ContactEditor() = [](QWidget *owner, const QString &phone, const QString &name) {
        // The editor lives on the stack and is run with the phone number and name already filled
        // in.
        TContactinfoForm editor(owner);
        editor.Edit3->setText(phone);
        editor.Edit1->setText(name);
        editor.Run();
    };
}
