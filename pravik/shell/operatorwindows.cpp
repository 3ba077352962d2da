/*
 * Builds the operator windows and stores what they set. The rights window keeps one check box per
 * right in m_boxes at the right's number, and reads and writes the rights as a string of '0' and
 * '1', where character n-1 stands for right n. The login password window passes the typed text to
 * a confirmation dialog that it opens without blocking. When that dialog finishes confirmed,
 * ChangePassword hashes the text and writes it under the chosen role's key.
 */
#include "shell/operatorwindows.h"

#include "data/appglobals.h"
#include "messagebox.h"
#include "data/passwords.h"
#include "data/rights.h"
#include "data/settings.h"
#include "widgets/modalwindows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The right's number is both the index into m_boxes and, less one, the position of its character
// in the rights string.
struct RightCaption {
    int right;
    const char *caption;
};

// Rights 1..5 form the group "联系人", 7..15 the group "其他".
constexpr RightCaption ContactRights[] = {
    {1, "增加"}, {2, "删除"}, {3, "修改"}, {4, "复制和导出"}, {5, "导入"},
};
// No entry has the number 6, so m_boxes[6] stays null and character 6 of a string from
// RightsFromBoxes is always '0'.
constexpr RightCaption OtherRights[] = {
    {7, "修改序列号密码"}, {8, "删除组"},         {9, "压缩数据库"},
    {10, "备份数据库"},    {11, "恢复数据库"},     {12, "删除任务"},
    {13, "删除已接收记录"}, {14, "删除发送记录"}, {15, "导出记录"},
};

QPushButton *makeButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

// The stretch pushes both buttons to the right edge, and the caller's addLayout takes the row
// over.
QHBoxLayout *buttonRow(QPushButton *first, QPushButton *second)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(first);
    row->addWidget(second);
    return row;
}

} // namespace

QString LoginPasswordKey(bool administrator)
{
    return administrator ? QStringLiteral("Administrator") : QStringLiteral("DataOperation");
}

// ---- rights window -----------------------------------------------------------

TFormSetAuth::TFormSetAuth(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSetAuth"));
    setWindowTitle(QStringLiteral("操作员权限设置"));

    // The lambda is generic over the table, so both arrays fit, with 5 and 9 entries. Boxes fill a
    // three-column grid row by row, so entry i goes to row i/3, column i%3; for example, the
    // seventh other right (i = 6, right 13) lands at row 2, column 0.
    const auto addGroup = [this](const QString &name, const QString &title, const auto &rights) {
        auto *group = new QGroupBox(title, this);
        group->setObjectName(name);
        auto *grid = new QGridLayout(group);
        int i = 0;
        for (const RightCaption &r : rights) {
            auto *box = new QCheckBox(QString::fromUtf8(r.caption), group);
            box->setObjectName(QStringLiteral("CheckBox%1").arg(r.right));
            // The built-in default is only a starting point, because FormCreate overrides it when
            // a rights string is stored.
            box->setChecked(DefaultRight(r.right));
            m_boxes[r.right] = box;
            grid->addWidget(box, i / 3, i % 3);
            ++i;
        }
        return group;
    };
    QGroupBox *contacts = addGroup(QStringLiteral("GroupBox1"), QStringLiteral("联系人"), ContactRights);
    QGroupBox *others = addGroup(QStringLiteral("GroupBox2"), QStringLiteral("其他"), OtherRights);

    Button1 = makeButton(QStringLiteral("Button1"), QStringLiteral("确定"), this);
    Button2 = makeButton(QStringLiteral("Button2"), QStringLiteral("退出"), this);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TFormSetAuth::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(contacts);
    layout->addWidget(others);
    layout->addLayout(buttonRow(Button1, Button2));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    FormCreate();
}

QCheckBox *TFormSetAuth::RightBox(int right) const
{
    // This is also null for 6, whose slot is never filled.
    return right >= 1 && right <= RightCount ? m_boxes[right] : nullptr;
}

QString TFormSetAuth::RightsFromBoxes() const
{
    QString rights;
    // A null slot and an unticked box both give '0'. For example, with only rights 1 and 7 ticked,
    // the result begins "1000001" and is zeros after that.
    for (int n = 1; n <= RightCount; ++n)
        rights += m_boxes[n] && m_boxes[n]->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    return rights;
}

void TFormSetAuth::FormCreate()
{
    const QString rights = ReadRights();
    // An empty string means nothing is stored, so the defaults set in the constructor stay.
    if (rights.isEmpty())
        return;
    for (int n = 1; n <= RightCount; ++n) {
        if (m_boxes[n])
            m_boxes[n]->setChecked(n <= rights.size() && rights.at(n - 1) == QLatin1Char('1'));
    }
}

void TFormSetAuth::Button1Click()
{
    // A failed write has shown "操作失败"; the window closes either way.
    if (SaveRights(RightsFromBoxes()))
        accept();
    else
        reject();
}

// ---- confirmation dialog -----------------------------------------------------

TfrmVerfyPass::TfrmVerfyPass(const QString &password, QWidget *parent) : QDialog(parent), m_password(password)
{
    setObjectName(QStringLiteral("frmVerfyPass"));
    setWindowTitle(QStringLiteral("密码确认"));

    auto *label = new QLabel(QStringLiteral("确认密码:"), this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEchoMode(QLineEdit::Password);
    label->setBuddy(Edit1);

    Button1 = makeButton(QStringLiteral("Button1"), QStringLiteral("确定"), this);
    Button2 = makeButton(QStringLiteral("Button2"), QStringLiteral("取消"), this);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TfrmVerfyPass::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmVerfyPass::Button2Click);

    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(Edit1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttonRow(Button1, Button2));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmVerfyPass::Button1Click()
{
    // The comparison is exact, so two empty texts match. On a mismatch the dialog stays open and
    // Confirmed is still false.
    if (Edit1->text() != m_password) {
        Edit1->setFocus();
        MsgBox::Show(QStringLiteral("两次输入的密码不对！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, this);
        return;
    }
    // Confirmed is set before accept so that the finished handler in TAuthSet reads it as true.
    Confirmed = true;
    accept();
}

void TfrmVerfyPass::Button2Click()
{
    // Any other way of closing also leaves Confirmed false, since only a matching Button1Click
    // sets it.
    Confirmed = false;
    reject();
}

// ---- login password window ---------------------------------------------------

TAuthSet::TAuthSet(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AuthSet"));
    setWindowTitle(QStringLiteral("修改登录密码"));

    auto *group = new QGroupBox(QStringLiteral("登录权限"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    RadioButton1 = new QRadioButton(QStringLiteral("管理员"), group);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("操作员"), group);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    auto *groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(RadioButton1);
    groupLayout->addWidget(RadioButton2);
    // An operator may set the operator's password only.
    if (IsOperator == 0) {
        RadioButton1->setChecked(true);
    } else {
        RadioButton2->setChecked(true);
        // Disabling only affects the view; ChangePassword checks IsOperator again before it picks
        // the key.
        RadioButton1->setEnabled(false);
    }

    auto *passwordLabel = new QLabel(QStringLiteral("密码"), this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEchoMode(QLineEdit::Password);
    passwordLabel->setBuddy(Edit1);
    auto *hint = new QLabel(QStringLiteral("提示：软件初始密码为空        "), this);

    Button1 = makeButton(QStringLiteral("Button1"), QStringLiteral("修改"), this);
    Button2 = makeButton(QStringLiteral("Button2"), QStringLiteral("退出"), this);
    connect(Button1, &QPushButton::clicked, this, &TAuthSet::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto *passwordRow = new QHBoxLayout;
    passwordRow->addWidget(passwordLabel);
    passwordRow->addWidget(Edit1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(passwordRow);
    layout->addWidget(hint);
    layout->addLayout(buttonRow(Button1, Button2));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAuthSet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Edit1->setFocus();
}

void TAuthSet::Button1Click()
{
    // While a confirmation is open, a second click does nothing. The QPointer turns null if the
    // dialog is destroyed, which lets a new one open.
    if (m_confirmation)
        return;
    // The text as it is at this moment becomes what the confirmation must repeat.
    m_confirmation = new TfrmVerfyPass(Edit1->text(), this);
    // The handler first clears m_confirmation so that a new dialog can open, and it reads
    // Confirmed before scheduling deletion. It uses deleteLater because the dialog is still
    // emitting this signal.
    connect(m_confirmation, &QDialog::finished, this, [this]() {
        TfrmVerfyPass *dialog = m_confirmation;
        m_confirmation = nullptr;
        const bool confirmed = dialog->Confirmed;
        dialog->deleteLater();
        if (confirmed)
            ChangePassword();
    });
    // open() makes the dialog modal to this window and returns at once, so this method ends before
    // the user answers.
    m_confirmation->open();
}

bool TAuthSet::ChangePassword()
{
    // An operator always gets the operator's key, whichever radio button is checked.
    const bool administrator = IsOperator == 0 && RadioButton1->isChecked();
    // The key is replaced in one transaction: a failed write keeps the old
    // password (SetParam has shown "操作失败").
    if (!SetParam(LoginPasswordKey(administrator), HashPassword(Edit1->text()), QStringLiteral("PassSet")))
        return false;
    MsgBox::Show(QStringLiteral("修改成功！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
    accept();
    return true;
}

// ---- openers -------------------------------------------------------------------

void ShowRightsWindow(QWidget *parent)
{
    if (!RequireAdministrator())
        return;
    TFormSetAuth window(parent);
    ExecModal(window);
}

void ShowLoginPasswordWindow(QWidget *parent)
{
    TAuthSet window(parent);
    ExecModal(window);
}
