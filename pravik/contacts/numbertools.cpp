/*
 * Carries out the contact list's clean-up commands. Run picks one by its tool name: the
 * mobile-number duplicate filter, the column-choosing dialog TFormRepeat, invalid-number
 * selection, or number fixing. Each command calls PostEdit on the list before ContactTools changes
 * the table, then reloads the grid so the new marks or numbers show. TFormRepeat writes the chosen
 * column into the list's DupColumn and then runs the same FilterDuplicates as the menu command.
 * FixNumbers reports its slow punctuation step through the main window's status panel and keeps
 * the window responsive while it runs.
 */
#include "pravik/contacts/numbertools.h"

#include "pravik/contacts/contactlistpanel.h"
#include "pravik/contacts/contacttools.h"
#include "widgets/mainform.h"
#include "messagebox.h"
#include "data/rights.h"
#include "shell/mainwindow.h"
#include "widgets/modalwindows.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
using MsgBox::Tip;

// True when there is no main form or no tree; otherwise true only when the tree has a current
// item. SelectInvalidNumbers and FixNumbers do nothing when this is false.
bool treeHasSelection()
{
    // Without a main window the list stands alone and its group is its own.
    return !Form1 || !Form1->TreeView1 || Form1->TreeView1->currentItem();
}
} // namespace

TFormRepeat::TFormRepeat(TContactListsForm *list, QWidget *parent) : QDialog(parent), ContactList(list)
{
    setObjectName(QStringLiteral("FormRepeat"));
    setWindowTitle(QStringLiteral("过滤重复数据"));
    auto *label = new QLabel(QStringLiteral("字段："), this);
    label->setObjectName(QStringLiteral("Label1"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // The combo entries and RepeatColumns are filled in the same order, so a combo index is also
    // the index of its column in RepeatColumns.
    for (const ContactTools::ColumnChoice &c : ContactTools::DuplicateColumns()) {
        ComboBox1->addItem(c.caption);
        RepeatColumns << c.column;
    }
    // Nothing is chosen at first, so pressing 确定 without a choice reaches the 请选择字段 message.
    ComboBox1->setCurrentIndex(-1);

    auto *field = new QHBoxLayout;
    field->addWidget(label);
    field->addWidget(ComboBox1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(field);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &TFormRepeat::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormRepeat::Button1Click()
{
    const int at = ComboBox1->currentIndex();
    // currentIndex is -1 when nothing is chosen, and the upper bound keeps at() inside
    // RepeatColumns.
    if (at < 0 || at >= RepeatColumns.size()) {
        MsgBox::Show(QStringLiteral("请选择字段"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    // Without a list the dialog still closes as accepted, but nothing is filtered.
    if (ContactList) {
        ContactList->DupColumn = RepeatColumns.at(at);
        NumberTools::FilterDuplicates(ContactList);
    }
    accept();
}

namespace NumberTools {

// The main window's status panel, for the progress of "修正号码".
static void showStatus(const QString &text)
{
    if (TForm1 *main = MainWindow())
        if (main->StatusPanel1)
            main->StatusPanel1->setText(text);
}

void Run(TContactListsForm *list, const QString &tool)
{
    if (!list)
        return;
    if (tool == QLatin1String("FilterDuplicates")) {
        // The menu's duplicate filter always uses ContactMobil1 and overwrites any column chosen
        // earlier in TFormRepeat.
        list->DupColumn = QStringLiteral("ContactMobil1");
        FilterDuplicates(list);
    } else if (tool == QLatin1String("CustomDuplicates")) {
        TFormRepeat dialog(list, list->Panel1);
        ExecModal(dialog);
    } else if (tool == QLatin1String("FixNumbers")) {
        FixNumbers(list);
    } else if (tool.startsWith(QLatin1String("InvalidNumbers"))) {
        // mid(14) drops the 14 characters of "InvalidNumbers", so "InvalidNumbers2" gives kind 2.
        // A name with no digits after it gives toInt's 0.
        SelectInvalidNumbers(list, tool.mid(14).toInt());
    }
}

void FilterDuplicates(TContactListsForm *list)
{
    // Label4 holds the row count as text. With 0 rows a message is shown; with 1 row no value can
    // repeat, so the filter is skipped silently.
    if (list->Label4->text() == QLatin1String("0")) {
        MsgBox::Show(QStringLiteral("没有任何记录!"), Tip, MsgBox::Ok, MsgBox::Information, list->Panel1);
        return;
    }
    if (list->Label4->text() == QLatin1String("1"))
        return;
    list->PostEdit();
    if (Form1 && Form1->TreeView1)
        Form1->SelectedTreeNode = Form1->TreeView1->currentItem();
    // If marking fails, DupFilterOn stays as it was and the grid is not reloaded.
    if (!ContactTools::MarkDuplicates(list->ShownGroupId, list->DupColumn)) {
        MsgBox::Show(QStringLiteral("操作失败"));
        return;
    }
    list->DupFilterOn = true;
    list->ReloadGrid();
    list->Timer1->start();
    // Label4 now shows the rows left under the filter. The anchor for 行间全选 goes back to row 1
    // because the old row numbers no longer apply.
    list->Label4->setText(QString::number(list->RowCount()));
    list->RangeAnchorRow = 1;
}

void SelectInvalidNumbers(TContactListsForm *list, int kind)
{
    if (!treeHasSelection())
        return;
    list->PostEdit();
    // A failure is reported, but the grid is still reloaded and the timer restarted.
    if (!ContactTools::MarkInvalidNumbers(list->ShownGroupId, kind))
        MsgBox::Show(QStringLiteral("操作失败"));
    list->ReloadGrid();
    list->Timer1->start();
}

void FixNumbers(TContactListsForm *list)
{
    if (!treeHasSelection())
        return;
    // Numbers are changed in bulk: only for operators allowed to change contacts.
    if (!CheckRight(3))
        return;
    if (MsgBox::Show(QStringLiteral("确定修正号码吗？"), Tip, MsgBox::OkCancel, MsgBox::Question, list->Panel1) !=
        MsgBox::IdOk)
        return;
    list->PostEdit();
    // The three counts are the numbers that got a leading 0, lost a leading 0, and lost +86.
    const ContactTools::PrefixFixes fixes = ContactTools::FixNumberPrefixes(list->ShownGroupId);
    if (!fixes.ok)
        MsgBox::Show(QStringLiteral("操作失败"));
    else
        MsgBox::Show(QString::number(fixes.added0) + QStringLiteral("个号码已补0,") + QString::number(fixes.removed0) +
                         QStringLiteral("个号码已去0,") + QString::number(fixes.removed86) + QStringLiteral("个号码已去+86"),
                     Tip, MsgBox::Ok, MsgBox::Information, list->Panel1);
    // The punctuation step is asked about separately, so it can be declined after the prefix fix
    // has already run.
    if (MsgBox::Show(QStringLiteral("确定进行删除“-()”操作吗?\r\n该操作可能比较慢。"), Tip, MsgBox::OkCancel,
                     MsgBox::Question, list->Panel1) == MsgBox::IdOk) {
        showStatus(QStringLiteral("正在处理..."));
        // A negative result means failure. The callback receives the current row, the total row
        // count and the number fixed so far.
        const qint64 fixed = ContactTools::StripPunctuationInScope(
            list->ShownGroupId, [](qint64 row, qint64 total, qint64 done) {
                // The window stays alive; the text is refreshed every 200 rows and at the end.
                if (row % 200 != 0 && row != total)
                    return;
                showStatus(QStringLiteral("正在处理...(") + QString::number(row) + QLatin1Char('/') +
                           QString::number(total) + QStringLiteral(",已修正") + QString::number(done) +
                           QStringLiteral("条"));
                // This lets the status text repaint during the loop. For example, with 450 rows
                // the text changes at rows 200, 400 and 450.
                QCoreApplication::processEvents();
            });
        if (fixed < 0)
            MsgBox::Show(QStringLiteral("操作失败"));
        else
            MsgBox::Show(QString::number(fixed) + QStringLiteral("个号码已进行删除“-()”操作"), Tip, MsgBox::Ok,
                         MsgBox::Information, list->Panel1);
        // An empty text clears the status panel once the step ends.
        showStatus(QString());
    }
    // The grid is reloaded even when the punctuation step was declined, so the prefix fixes show.
    list->ReloadGrid();
}

} // namespace NumberTools
