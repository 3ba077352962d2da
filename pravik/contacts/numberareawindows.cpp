/*
 * Builds three phone-number dialogs: a lookup of the area of a number's first seven digits, a form
 * of digit rules, and a segment generator. The generator either expands a start number, count and
 * step into a range, or lets the user tick cities in a province tree, lists their prefixes, and
 * expands the selected ones. Both paths filter through Tests(), which joins the "号码限制" checks with
 * the DigitRules that "高级设置" edits, then write the result with WriteSegmentFile. The area rows are
 * read at most once per dialog, cached in m_rows and marked by m_rowsLoaded, and the tree is built
 * from them only when no saved tree loads.
 */
#include "pravik/contacts/numberareawindows.h"

#include "widgets/checktreeview.h"
#include "messagebox.h"
#include "widgets/modalwindows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Index p names position p counted from the end, index 0 being the last digit; the required rows
// and the exclude rows both use it, so a row's index matches its index in the rule arrays.
const QStringList PositionCaptions = {QStringLiteral("倒数第一位"), QStringLiteral("倒数第二位"),
                                      QStringLiteral("倒数第三位"), QStringLiteral("倒数第四位")};

// A line edit that accepts only ASCII digits, up to maxLength of them; the pattern also allows an
// empty text. The validator is a child of the edit, so it is deleted with it.
QLineEdit *DigitsEdit(QWidget *parent, const QString &name, int maxLength)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    return e;
}

QPushButton *Button(QWidget *parent, const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

// ---- 手机号所属地查询 -------------------------------------------------------------

TFormQueryArea::TFormQueryArea(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormQueryArea"));
    setWindowTitle(QStringLiteral("手机号所属地查询"));
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("手机号前七位："), this), 0, 0);
    Edit1 = DigitsEdit(this, QStringLiteral("Edit1"), 11);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("地  区："), this), 1, 0);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setReadOnly(true);
    grid->addWidget(Edit2, 1, 1);
    auto *buttons = new QHBoxLayout;
    Button1 = Button(this, QStringLiteral("Button1"), QStringLiteral("查询"));
    Button1->setDefault(true);
    Button2 = Button(this, QStringLiteral("Button2"), QStringLiteral("退出"));
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    grid->addLayout(buttons, 2, 0, 1, 2);
    connect(Button1, &QPushButton::clicked, this, &TFormQueryArea::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// LookupArea puts its message or its result into text. TooShort shows that message and sends focus
// back to the input, and NoFile shows it as a critical error. Any other result is taken as the
// area and is shown in the read-only Edit2.
void TFormQueryArea::Button1Click()
{
    QString text;
    const AreaLookup result = LookupArea(Edit1->text(), &text);
    if (result == AreaLookup::TooShort) {
        MsgBox::ShowMessage(text);
        Edit1->setFocus();
        return;
    }
    if (result == AreaLookup::NoFile) {
        MsgBox::Show(text, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return;
    }
    Edit2->setText(text);
}

// ---- 条件设置 -------------------------------------------------------------------

Tfenduantiaojianform::Tfenduantiaojianform(const TDigitRules &rules, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fenduantiaojianform"));
    setWindowTitle(QStringLiteral("条件设置"));
    auto *layout = new QVBoxLayout(this);
    auto *required = new QGroupBox(QStringLiteral("必含"), this);
    auto *rg = new QGridLayout(required);
    // Row p shows rules.Required[p] and rules.RequiredDigits[p]. When the stored digits are empty,
    // the edit starts as "8". The edit allows 10 characters because several digits may be entered,
    // as the note below explains.
    for (int p = 0; p < 4; ++p) {
        RequiredChecks[size_t(p)] = new QCheckBox(PositionCaptions.at(p), required);
        RequiredChecks[size_t(p)]->setObjectName(QStringLiteral("cbRequired%1").arg(p + 1));
        RequiredChecks[size_t(p)]->setChecked(rules.Required[size_t(p)]);
        RequiredEdits[size_t(p)] = new QLineEdit(required);
        RequiredEdits[size_t(p)]->setObjectName(QStringLiteral("edRequired%1").arg(p + 1));
        RequiredEdits[size_t(p)]->setMaxLength(10);
        RequiredEdits[size_t(p)]->setText(rules.RequiredDigits[size_t(p)].isEmpty() ? QStringLiteral("8")
                                                                                     : rules.RequiredDigits[size_t(p)]);
        rg->addWidget(RequiredChecks[size_t(p)], p, 0);
        rg->addWidget(RequiredEdits[size_t(p)], p, 1);
    }
    rg->addWidget(new QLabel(QStringLiteral("注意：后面必填的数字可以"), required), 4, 0, 1, 2);
    rg->addWidget(new QLabel(QStringLiteral("填多个，可以连写或以逗号"), required), 5, 0, 1, 2);
    rg->addWidget(new QLabel(QStringLiteral("隔开，或以空格隔开"), required), 6, 0, 1, 2);
    layout->addWidget(required);
    auto *patterns = new QGroupBox(QStringLiteral("后四位生成规则"), this);
    auto *pg = new QGridLayout(patterns);
    // There are twelve pattern boxes, four per row, placed with i / 4 and i % 4; for example, i =
    // 5 goes to row 1, column 1. They fill rows 0 to 2, so the notes begin at row 3.
    // SegmentPatternNames() must hold at least twelve names.
    for (int i = 0; i < 12; ++i) {
        PatternChecks[size_t(i)] = new QCheckBox(SegmentPatternNames().at(i), patterns);
        PatternChecks[size_t(i)]->setObjectName(QStringLiteral("cbPattern%1").arg(i + 1));
        PatternChecks[size_t(i)]->setChecked(rules.Patterns[size_t(i)]);
        pg->addWidget(PatternChecks[size_t(i)], i / 4, i % 4);
    }
    pg->addWidget(new QLabel(QStringLiteral("注意:AA表示两个相同的数字"), patterns), 3, 0, 1, 4);
    pg->addWidget(new QLabel(QStringLiteral("AB表示后面的数字比前面的大1 "), patterns), 4, 0, 1, 4);
    pg->addWidget(new QLabel(QStringLiteral("？代表任意的数字"), patterns), 5, 0, 1, 4);
    pg->addWidget(new QLabel(QStringLiteral("RR代表任意相同的数字"), patterns), 6, 0, 1, 4);
    layout->addWidget(patterns);
    auto *buttons = new QHBoxLayout;
    btnOk = Button(this, QStringLiteral("btnOk"), QStringLiteral("确定"));
    btnCancel = Button(this, QStringLiteral("btnCancel"), QStringLiteral("取消"));
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Reads the controls back as they are. A digit edit keeps its text even when its box is unticked,
// and Tests() and GenerateRange decide what that text means.
TDigitRules Tfenduantiaojianform::rules() const
{
    TDigitRules r;
    for (size_t p = 0; p < 4; ++p) {
        r.Required[p] = RequiredChecks[p]->isChecked();
        r.RequiredDigits[p] = RequiredEdits[p]->text();
    }
    for (size_t i = 0; i < 12; ++i)
        r.Patterns[i] = PatternChecks[i]->isChecked();
    return r;
}

// ---- 生成号段 -------------------------------------------------------------------

TOKBottomDlg::TOKBottomDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OKBottomDlg"));
    setWindowTitle(QStringLiteral("生成号段"));
    auto *layout = new QVBoxLayout(this);
    auto *modes = new QHBoxLayout;
    rbRange = new QRadioButton(QStringLiteral("指定范围号码"), this);
    rbRange->setObjectName(QStringLiteral("rbRange"));
    rbAny = new QRadioButton(QStringLiteral("不限制号码范围"), this);
    rbAny->setObjectName(QStringLiteral("rbAny"));
    rbMobile = new QRadioButton(QStringLiteral("移动号码"), this);
    rbMobile->setObjectName(QStringLiteral("rbMobile"));
    rbUnicom = new QRadioButton(QStringLiteral("联通号码"), this);
    rbUnicom->setObjectName(QStringLiteral("rbUnicom"));
    for (QRadioButton *b : {rbRange, rbAny, rbMobile, rbUnicom})
        modes->addWidget(b);
    // Ticking this happens before the toggled handlers are connected, so ModeChanged does not run
    // here. The starting state is the constructor's own: the edits are enabled and the tree is
    // disabled.
    rbRange->setChecked(true);
    layout->addLayout(modes);

    auto *range = new QGridLayout;
    range->addWidget(new QLabel(QStringLiteral("起始号码："), this), 0, 0);
    edStart = DigitsEdit(this, QStringLiteral("edStart"), 11);
    range->addWidget(edStart, 0, 1);
    range->addWidget(new QLabel(QStringLiteral("(* 11位)"), this), 0, 2);
    range->addWidget(new QLabel(QStringLiteral("生成数量："), this), 1, 0);
    // Up to 15 digits, default 10000; the step below allows 8 digits and defaults to 1. The texts
    // are turned into numbers later, by GenerateRange.
    edLength = DigitsEdit(this, QStringLiteral("edLength"), 15);
    edLength->setText(QStringLiteral("10000"));
    range->addWidget(edLength, 1, 1);
    range->addWidget(new QLabel(QStringLiteral("生成步长："), this), 2, 0);
    edStep = DigitsEdit(this, QStringLiteral("edStep"), 8);
    edStep->setText(QStringLiteral("1"));
    range->addWidget(edStep, 2, 1);
    layout->addLayout(range);
    // Return in the start edit moves focus to the count edit, and Return there moves it to the
    // step edit.
    connect(edStart, &QLineEdit::returnPressed, edLength, qOverload<>(&QWidget::setFocus));
    connect(edLength, &QLineEdit::returnPressed, edStep, qOverload<>(&QWidget::setFocus));

    auto *area = new QHBoxLayout;
    TreeView1 = new TCheckTreeview(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEnabled(false);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    area->addWidget(TreeView1, 1);
    area->addWidget(ListBox1, 1);
    layout->addLayout(area);

    auto *limits = new QGroupBox(QStringLiteral("号码限制"), this);
    auto *lg = new QHBoxLayout(limits);
    for (int p = 0; p < 4; ++p) {
        ExcludeChecks[size_t(p)] = new QCheckBox(PositionCaptions.at(p), limits);
        ExcludeChecks[size_t(p)]->setObjectName(QStringLiteral("cbExclude%1").arg(p + 1));
        // Each exclude edit holds a single digit and starts as "4".
        ExcludeEdits[size_t(p)] = DigitsEdit(limits, QStringLiteral("edExclude%1").arg(p + 1), 1);
        ExcludeEdits[size_t(p)]->setText(QStringLiteral("4"));
        ExcludeEdits[size_t(p)]->setMaximumWidth(30);
        lg->addWidget(ExcludeChecks[size_t(p)]);
        lg->addWidget(ExcludeEdits[size_t(p)]);
    }
    layout->addWidget(limits);

    lStatus = new QLabel(this);
    lStatus->setObjectName(QStringLiteral("lStatus"));
    lStatus->hide();
    layout->addWidget(lStatus);
    auto *buttons = new QHBoxLayout;
    btnAdvanced = Button(this, QStringLiteral("btnAdvanced"), QStringLiteral("高级设置"));
    btnOk = Button(this, QStringLiteral("btnOk"), QStringLiteral("确定"));
    btnClose = Button(this, QStringLiteral("btnClose"), QStringLiteral("关闭"));
    buttons->addWidget(btnAdvanced);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    // A mode switch emits toggled(false) on the old button and toggled(true) on the new one.
    // Reacting only to the true signal runs ModeChanged once per switch.
    for (QRadioButton *b : {rbRange, rbAny, rbMobile, rbUnicom})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                ModeChanged();
        });
    // Every tick change in the tree asks for an unforced refill, which does nothing while the city
    // and network choice is unchanged.
    connect(TreeView1, &QTreeWidget::itemChanged, this, [this] { FillSegmentList(false); });
    connect(btnAdvanced, &QPushButton::clicked, this, [this] {
        // The rules form works on a copy of DigitRules. Only "确定" stores the edited rules;
        // cancelling keeps the old ones.
        Tfenduantiaojianform form(DigitRules, this);
        const int result = ExecModal(form);
        if (result == QDialog::Accepted)
            DigitRules = form.rules();
    });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        // The dialog closes only after the file has been written. On any error it stays open so
        // the input can be corrected.
        if (Generate())
            accept();
    });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Range mode enables the three edits and disables the tree; the other three modes do the opposite.
// The tree is loaded the first time it is needed, or again if an earlier load left it empty. The
// refill is forced so that the list is rebuilt on every mode change.
void TOKBottomDlg::ModeChanged()
{
    const bool range = rbRange->isChecked();
    for (QLineEdit *e : {edStart, edLength, edStep})
        e->setEnabled(range);
    TreeView1->setEnabled(!range);
    if (range) {
        edStart->setFocus();
        return;
    }
    if (TreeView1->topLevelItemCount() == 0)
        LoadAreaTree();
    FillSegmentList(true);
}

void TOKBottomDlg::LoadAreaTree()
{
    lStatus->setText(QStringLiteral("正在生成地区信息，请稍等..."));
    lStatus->show();
    QList<TProvince> tree;
    // A saved tree is used first. Otherwise the area rows are loaded if needed, the tree is built
    // from them, and it is saved for next time. If the load fails, an error is shown and the tree
    // stays empty, so the next switch out of range mode tries again.
    if (!::LoadAreaTree(&tree)) {
        QString error;
        if (!m_rowsLoaded && !LoadAreaFile(&m_rows, &error)) {
            lStatus->hide();
            MsgBox::Show(error, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
            return;
        }
        m_rowsLoaded = true;
        tree = BuildAreaTree(m_rows);
        SaveAreaTree(tree);
    }
    // Blocks itemChanged while the items are created and their check state is set. Without it,
    // FillSegmentList would run once for each node added.
    const QSignalBlocker block(TreeView1);
    TreeView1->clear();
    for (const TProvince &p : tree) {
        auto *province = new QTreeWidgetItem(TreeView1, {p.name});
        TreeView1->SetChecked(province, false);
        for (const QString &c : p.cities)
            TreeView1->SetChecked(new QTreeWidgetItem(province, {c}), false);
    }
    lStatus->hide();
}

void TOKBottomDlg::FillSegmentList(bool force)
{
    QStringList cities;
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *province = TreeView1->topLevelItem(i);
        for (int c = 0; c < province->childCount(); ++c)
            if (TreeView1->IsChecked(province->child(c)))
                cities << province->child(c)->text(0);
    }
    const QString network = rbMobile->isChecked()   ? QStringLiteral("移动")
                            : rbUnicom->isChecked() ? QStringLiteral("联通")
                                                    : QString();
    // The key joins the ticked cities with newlines, then "|" and the network. For example, cities
    // A and B with "联通" give "A\nB|联通", and the same cities with no network give "A\nB|". An
    // unforced call with an unchanged key keeps the current list.
    const QString condition = cities.join(QLatin1Char('\n')) + QLatin1Char('|') + network;
    if (condition == m_lastCondition && !force)
        return;
    m_lastCondition = condition;
    ListBox1->clear();
    if (cities.isEmpty())
        return;
    lStatus->setText(QStringLiteral("正在生成号码信息，请稍等..."));
    lStatus->show();
    QString error;
    if (!m_rowsLoaded && !LoadAreaFile(&m_rows, &error)) {
        lStatus->hide();
        MsgBox::Show(error, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return;
    }
    m_rowsLoaded = true;
    // Each prefix is listed with "****" appended. That suffix stays in the item text that Generate
    // passes to GeneratePrefixes.
    for (const QString &prefix : PrefixesOfCities(m_rows, cities, network))
        ListBox1->addItem(prefix + QStringLiteral("****"));
    lStatus->hide();
}

// Joins the exclude settings of this window with the stored DigitRules. Both generation paths use
// this one set of tests.
TSegmentTests TOKBottomDlg::Tests() const
{
    TSegmentTests t;
    for (size_t p = 0; p < 4; ++p) {
        t.Exclude[p] = ExcludeChecks[p]->isChecked();
        t.ExcludeDigit[p] = ExcludeEdits[p]->text();
    }
    t.Rules = DigitRules;
    return t;
}

bool TOKBottomDlg::Generate()
{
    QStringList numbers;
    if (rbRange->isChecked()) {
        QString error;
        int field = 0;
        // GenerateRange checks the three texts and reports which one failed in field: 0 is the
        // start, 1 is the count, and any other value is the step. Focus goes to that edit after
        // the message.
        if (!GenerateRange(edStart->text(), edLength->text(), edStep->text(), Tests(), &numbers, &error, &field)) {
            MsgBox::ShowMessage(error);
            (field == 0 ? edStart : field == 1 ? edLength : edStep)->setFocus();
            return false;
        }
    } else {
        // Only the list entries the user selected are used; the list allows several at once.
        // Nothing is generated when none are selected.
        QStringList prefixes;
        for (int i = 0; i < ListBox1->count(); ++i)
            if (ListBox1->item(i)->isSelected())
                prefixes << ListBox1->item(i)->text();
        if (prefixes.isEmpty()) {
            MsgBox::ShowMessage(QStringLiteral("生成号段不能为空,请选择"));
            return false;
        }
        lStatus->setText(QStringLiteral("号段文件正在生成，请稍等..."));
        lStatus->show();
        numbers = GeneratePrefixes(prefixes, Tests());
    }
    // Both modes write through the same call. The status label is hidden on both success and
    // failure.
    if (!WriteSegmentFile(numbers)) {
        lStatus->hide();
        MsgBox::Show(QStringLiteral("操作失败"), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return false;
    }
    lStatus->hide();
    MsgBox::ShowMessage(QStringLiteral("号段文件生成成功"));
    // Set only after a successful write, so the caller can tell whether a file was produced while
    // this dialog was open.
    SegmentsGenerated = 1;
    return true;
}
