/*
 * Builds the two account dialogs and the menu entry points that run them modally. The recharge
 * dialog checks the card number and password locally, marks itself accepted, then hands them to
 * RechargeAccount. The password dialog checks the new password against its confirmation and the
 * old one against AccountPassword before calling ChangeAccountPassword. Each dialog keeps in
 * LastReply what its last attempt got from the gateway; every click resets it to NotSent first, so
 * a refused attempt never shows an earlier reply. The entry points build the dialog on the stack,
 * so its LastReply lives only until ExecModal returns.
 */
#include "shell/accountwindows.h"

#include "data/appglobals.h"
#include "messagebox.h"
#include "data/rights.h"
#include "widgets/modalwindows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>


// ---- the dialogs ------------------------------------------------------------

TAddValueForm::TAddValueForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TAddValueForm"));
    setWindowTitle(QStringLiteral("帐户充值"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("请输入充值卡号和密码"), this));
    auto *form = new QFormLayout;
    MaskEdit1 = new QLineEdit(this);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    // 3 letters or digits, then 14 digits; "_" marks the open places.
    MaskEdit1->setInputMask(QStringLiteral(">NNN99999999999999;_"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    form->addRow(QStringLiteral("充值卡号"), MaskEdit1);
    form->addRow(QStringLiteral("充值卡密码"), Edit2);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    AddValueButton = new QPushButton(QStringLiteral("充值"), this);
    AddValueButton->setObjectName(QStringLiteral("AddValueButton"));
    AddValueButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("取消"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(AddValueButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    // The field alone: it also finishes its editing as the closing window
    // takes its focus, when the window itself is gone but for its base.
    connect(MaskEdit1, &QLineEdit::editingFinished, MaskEdit1,
            [edit = MaskEdit1] { edit->setText(edit->text().toUpper()); });
    connect(AddValueButton, &QPushButton::clicked, this, &TAddValueForm::AddValueClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// The checks run in order: empty fields first, then the mask. A card number such as three letters
// followed by only 10 digits is not empty but fails hasAcceptableInput, so the format message is
// shown and the focus goes back to the card field.
void TAddValueForm::AddValueClick()
{
    LastReply = GatewayOutcome::NotSent;
    const QString card = MaskEdit1->text().toUpper();
    const QString password = Edit2->text();
    if (card.isEmpty() || password.isEmpty()) {
        MsgBox::Show(QStringLiteral("请输入序列号和密码"));
        return;
    }
    if (!MaskEdit1->hasAcceptableInput()) {
        MsgBox::Show(QStringLiteral("充值卡号格式有误，请更改"));
        MaskEdit1->setFocus();
        return;
    }
    // The dialog is marked accepted before the gateway call runs, so its result code says only
    // that local checks passed; the gateway's answer is read from LastReply.
    accept();
    LastReply = RechargeAccount(card, password);
}

TForm16::TForm16(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm16"));
    setWindowTitle(QStringLiteral("修改序列号密码"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    auto field = [this, form](const char *name, const QString &label) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setEchoMode(QLineEdit::Password);
        form->addRow(label, edit);
        return edit;
    };
    Edit1 = field("Edit1", QStringLiteral("原  密  码"));
    Edit2 = field("Edit2", QStringLiteral("新  密  码"));
    Edit3 = field("Edit3", QStringLiteral("新密码确认"));
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &TForm16::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// Checks run in a fixed order (confirmation, old password, blank new password), and the first
// failure shows its message and returns with LastReply still NotSent.
void TForm16::Button1Click()
{
    LastReply = GatewayOutcome::NotSent;
    if (Edit2->text() != Edit3->text()) {
        MsgBox::Show(QStringLiteral("密码不匹配,请检查输入"));
        return;
    }
    // The old password is compared with the AccountPassword held in memory; the gateway is not
    // asked.
    if (Edit1->text() != AccountPassword) {
        Edit1->setFocus();
        MsgBox::Show(QStringLiteral("原密码不对"));
        return;
    }
    // A new password of spaces only is refused here, but the text sent on the next line is the
    // untrimmed one.
    if (Edit2->text().trimmed().isEmpty()) {
        Edit2->setFocus();
        MsgBox::Show(QStringLiteral("新密码不能为空"));
        return;
    }
    LastReply = ChangeAccountPassword(Edit1->text(), Edit2->text());
    accept();
}

void ShowRechargeWindow(QWidget *parent)
{
    TAddValueForm form(parent);
    ExecModal(form);
}

void ShowAccountPasswordWindow(QWidget *parent)
{
    // Without right 7 no dialog is built.
    if (!CheckRight(7))
        return;
    TForm16 form(parent);
    ExecModal(form);
}
