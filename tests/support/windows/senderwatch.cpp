/*
 * Registers one ModalStandIn answer for both the SMS sender class and the media sender class. When
 * either window runs modally, the answer copies what it shows into a SenderSeen, appends it to the
 * caller's list and rejects the dialog. noteSms and noteMedia read the fields of each kind, and
 * senderGridRows turns the recipient grid into text. The list is reached through a pointer, so it
 * has to outlive every answer until they are cleared.
 */
#include "senderwatch.h"

#include "sending/composewindow.h"
#include "sending/faxsender.h"
#include "sending/mailsender.h"
#include "sending/mmssender.h"
#include "widgets/modalwindows.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableView>

namespace {

// Reads only columns 0 and 1 of each row, joined by '|'; an empty model gives an empty list.
QStringList senderGridRows(const QTableView *grid)
{
    QStringList rows;
    const QAbstractItemModel *model = grid->model();
    for (int r = 0; r < model->rowCount(); ++r)
        rows << model->index(r, 0).data().toString() + '|' + model->index(r, 1).data().toString();
    return rows;
}

void noteSms(TSendSMSForm &sms, SenderSeen *s)
{
    s->countText = sms.GroupBoxList->title();
    s->rows = senderGridRows(sms.DBGrid1);
    s->draftSmsId = sms.SourceSmsId;
    s->draftPhoneId = sms.SourcePhoneId;
    s->survey = sms.SmsKind == 1;
    s->text = sms.GetContent();
    // Unsigned counts as chosen only when its radio button is checked and its memo is enabled.
    s->unsignedChosen = sms.RadioButton2->isChecked() && sms.MemoNoSign->isEnabled();
}

void noteMedia(TMediaSenderForm &media, SenderSeen *s)
{
    s->countText = media.Label6->text();
    s->rows = senderGridRows(media.DBGridEh1);
    s->draftSmsId = media.DraftSmsId;
    s->draftPhoneId = media.DraftPhoneId;
    // The casts are tried in order mail, fax, MMS; any other media sender gets only the shared
    // fields set above. A mail window with VoiceMode 1 gets " voice" added to its class name.
    if (auto *mail = qobject_cast<TSendMail *>(&media)) {
        if (mail->VoiceMode == 1)
            s->window += " voice";
        s->text = mail->Edit1->text();
        s->body = mail->Memo1->toPlainText();
    } else if (auto *fax = qobject_cast<TSendFax *>(&media)) {
        s->text = fax->EditFile->text();
    } else if (auto *mms = qobject_cast<TSendSMS2Form *>(&media)) {
        s->text = mms->Edit1->text();
        s->body = mms->FrameAt(0).Text->toPlainText();
    }
}

} // namespace

void WatchSenders(QList<SenderSeen> *seen)
{
    // One lambda serves both classes; it captures the list pointer, not the list.
    const ModalStandIn::Answer note = [seen](QDialog &dialog) {
        SenderSeen s;
        s.window = QString::fromLatin1(dialog.metaObject()->className());
        s.owner = dialog.parentWidget();
        s.visible = dialog.isVisible();
        if (auto *sms = qobject_cast<TSendSMSForm *>(&dialog))
            noteSms(*sms, &s);
        else if (auto *media = qobject_cast<TMediaSenderForm *>(&dialog))
            noteMedia(*media, &s);
        *seen << s;
        // reject() closes the dialog with Rejected, and the same code is returned as the modal
        // run's result.
        dialog.reject();
        return int(QDialog::Rejected);
    };
    ModalStandIn::answer(TSendSMSForm::staticMetaObject.className(), note);
    ModalStandIn::answer(TMediaSenderForm::staticMetaObject.className(), note);
}
