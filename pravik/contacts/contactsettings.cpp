/*
 * Builds two modal dialogs over ContactTools. TFormTel picks which listed columns hold the second
 * and third mobile numbers. TSpecialDateNameForm edits the special date's caption. Each
 * constructor builds its widgets and fills them from stored values, then connects the first button
 * to its Button1Click and the second to reject. Button1Click writes through ContactTools and calls
 * accept only after the write succeeds; on failure it shows a message box and the dialog stays
 * open.
 */
#include "pravik/contacts/contactsettings.h"
#include "widgets/widgettext.h"

#include "pravik/contacts/contactrecordwindow.h"
#include "pravik/contacts/contacttools.h"
#include "messagebox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

} // namespace

// ---- TFormTel ----

TFormTel::TFormTel(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormTel"));
    setWindowTitle(QStringLiteral("其他设置"));
    auto *box = Named(new QGroupBox(QStringLiteral("多个号码发送"), this), "GroupBox1");
    ComboBox1 = Named(new QComboBox(box), "ComboBox1");
    ComboBox2 = Named(new QComboBox(box), "ComboBox2");
    auto *form = new QFormLayout(box);
    form->addRow(Named(new QLabel(QStringLiteral("手机2字段:"), box), "Label1"), ComboBox1);
    form->addRow(Named(new QLabel(QStringLiteral("手机3字段:"), box), "Label2"), ComboBox2);
    auto *hint = Named(new QLabel(QStringLiteral("使用前请在“自定义联系人属性”中选择“自定义文本1”等字段"), box), "Label3");
    hint->setWordWrap(true);
    form->addRow(hint);
    Button1 = Named(new QPushButton(QStringLiteral("确定"), this), "Button1");
    Button2 = Named(new QPushButton(QStringLiteral("取消"), this), "Button2");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(OkCancelRow(Button1, Button2));

    // Both combos share one list, whose last entry is empty; picking that entry stores an empty
    // column name. The index is set to -1 first so that neither combo starts on the list's first
    // item before the stored value is looked up.
    const QStringList choices = ContactTools::ExtraMobileChoices();
    for (QComboBox *combo : {ComboBox1, ComboBox2}) {
        combo->addItems(choices);
        combo->setCurrentIndex(-1);
    }
    // A stored name that is no longer listed selects nothing.
    ComboBox1->setCurrentIndex(int(choices.indexOf(ContactTools::ExtraMobileSetting(QStringLiteral("sTel1")))));
    ComboBox2->setCurrentIndex(int(choices.indexOf(ContactTools::ExtraMobileSetting(QStringLiteral("sTel2")))));

    connect(Button1, &QPushButton::clicked, this, &TFormTel::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormTel::Button1Click()
{
    // A combo with no selection gives empty currentText, so a field the user never set is saved
    // the same way as the empty last choice.
    if (!ContactTools::SaveExtraMobileColumns(ComboBox1->currentText(), ComboBox2->currentText())) {
        MsgBox::Show(QStringLiteral("操作失败"));
        return;
    }
    accept();
}

// ---- TSpecialDateNameForm ----

TSpecialDateNameForm::TSpecialDateNameForm(TContactinfoForm *form, QWidget *parent)
    : QDialog(parent), ContactForm(form)
{
    setObjectName(QStringLiteral("SpecialDateNameForm"));
    setWindowTitle(QStringLiteral("更改特殊日期名称"));
    auto *prompt = Named(new QLabel(QStringLiteral("请输入特殊日期的显示名称"), this), "Label1");
    Edit1 = Named(new QLineEdit(this), "Edit1");
    Edit1->setMaxLength(12);
    // With a null form, or a form without Label20, the edit starts empty.
    if (form && form->Label20)
        Edit1->setText(form->Label20->text());
    Button1 = Named(new QPushButton(QStringLiteral("确定"), this), "Button1");
    Button2 = Named(new QPushButton(QStringLiteral("取消"), this), "Button2");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(Edit1);
    layout->addLayout(OkCancelRow(Button1, Button2));
    connect(Button1, &QPushButton::clicked, this, &TSpecialDateNameForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TSpecialDateNameForm::Button1Click()
{
    const QString text = Edit1->text();
    // A name of only spaces is refused, but an accepted name is stored as typed, with its leading
    // and trailing spaces kept.
    if (text.trimmed().isEmpty()) {
        MsgBox::Show(QStringLiteral("显示名称不能为空!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    if (!ContactTools::RenameSpecialDate(text)) {
        MsgBox::Show(QStringLiteral("操作失败"));
        return;
    }
    // The record window's label changes only after the database write succeeded, so the shown
    // caption follows the stored one; a null form or label skips this step.
    if (ContactForm && ContactForm->Label20)
        ContactForm->Label20->setText(text);
    accept();
}
