/*
 * Registers two openers: the sender's festival greetings window, and the contact window's yearly
 * reminder dialog, which is filled from a ReminderDialogValues, run modally and copied back into
 * the same values, returning true, only when its Ok flag is set.
 */
#include "shell/greetinghooks.h"

#include "sending/composewindow.h"
#include "contacts/contactrecordwindow.h"
#include "sending/festivalwindows.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>

void RegisterGreetingHooks()
{
    TSendSMSForm::FestivalGreetings() = [](TSendSMSForm *sender) {
        TSunFom window(sender, sender);
        window.exec();
    };
    TContactinfoForm::hooks().reminderDialog = [](ReminderDialogValues &values, QWidget *owner) {
        TFormUnitMessDate dialog(owner);
        if (!values.caption.isEmpty())
            dialog.setWindowTitle(values.caption);
        dialog.Edit1->setText(values.text);
        if (values.date.isValid())
            dialog.DateTimePicker1->setDate(values.date);
        // The stored time must read as "hh:mm"; text that does not parse leaves the editor at its
        // own time.
        const QTime time = QTime::fromString(values.timeText, QStringLiteral("hh:mm"));
        if (time.isValid())
            dialog.cxTimeEdit1->setTime(time);
        // The years count is clamped to 1..10 and shown as index years-1, so 0 picks index 0 and
        // 15 picks index 9; it is read back as index+1.
        dialog.ComboBox1->setCurrentIndex(qBound(1, values.years, 10) - 1);
        dialog.exec();
        if (!dialog.Ok)
            return false;
        values.text = dialog.Edit1->text();
        values.date = dialog.DateTimePicker1->date();
        values.timeText = dialog.cxTimeEdit1->time().toString(QStringLiteral("hh:mm"));
        values.years = dialog.ComboBox1->currentIndex() + 1;
        return true;
    };
}
