/*
 * Two modal dialogs let the user tick groups in a shared check tree. Tselectgroupform is built for
 * a mode text and a contact list. On 确定 it either exports the ticked groups to a workbook, or
 * copies or moves the list's marked contacts into them. OpenForList is its entry point for copy
 * and move: it checks the right and the mark count before running it. Tselectgroupform2 loads its
 * tree on first show, ticks the ids it was given, and hands back the ticked ids as one text
 * through Choose.
 */
#include "pravik/contacts/groupchooser.h"
#include "widgets/widgettext.h"

#include "widgets/checktreeview.h"
#include "pravik/contacts/contactlistpanel.h"
#include "pravik/contacts/contactmodel.h"
#include "core/contacts/contactservices.h"
#include "data/gridexport.h"
#include "pravik/contacts/contacttools.h"
#include "pravik/contacts/gridqueries.h"
#include "widgets/mainform.h"
#include "messagebox.h"
#include "widgets/navigationtree.h"
#include "data/rights.h"
#include "widgets/modalwindows.h"
#include "shell/mainwindow.h"
#include "waitcursor.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

using MsgBox::Tip;

// Both dialogs build the same check tree: named "Treeview1", with the horizontal scroll bar
// switched off.
TCheckTreeview *groupTree(QWidget *parent)
{
    auto *tree = Named(new TCheckTreeview(parent), "Treeview1");
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return tree;
}

// The columns the contact list shows from its view columns on, in the order shown.
QList<ContactTools::ExportColumn> shownColumns(TContactListsForm *list)
{
    // The grid's own header is used only when the grid shows the list's model and that model has a
    // valid statement; every other case falls through to the saved view columns below.
    QList<ContactTools::ExportColumn> columns;
    if (list && list->GridModel() && list->dbgrid1->model() == list->GridModel() &&
        list->GridModel()->statement().isValid()) {
        const GridStatement &st = list->GridModel()->statement();
        QHeaderView *header = list->dbgrid1->horizontalHeader();
        // Visual positions start at 2, so whatever sits in the first two shown sections is never
        // exported. logicalIndex maps each visual position back to its model column, so the export
        // follows the order the user has dragged the columns into.
        for (int position = 2; position < header->count(); ++position) {
            const int c = header->logicalIndex(position);
            // A column qualifies only inside [FirstViewColumn, FirstViewColumn + viewColumns) and
            // only when not hidden; for example FirstViewColumn 3 with viewColumns 4 admits
            // logical columns 3 to 6.
            if (c < GridQueries::FirstViewColumn || c >= GridQueries::FirstViewColumn + st.viewColumns ||
                header->isSectionHidden(c))
                continue;
            columns << ContactTools::ExportColumn{st.columns.at(c), st.captions.at(c)};
        }
        return columns;
    }
    // This fallback is used with no list, with a grid showing another model, or with an invalid
    // statement. It returns the saved visible columns of the contact view, in their saved order.
    for (const GridColumn &c : GridQueries::VisibleColumns(ContactViewId()))
        columns << ContactTools::ExportColumn{c.column, c.caption};
    return columns;
}

} // namespace

// ---- Tselectgroupform ----

Tselectgroupform::Tselectgroupform(const QString &mode, TContactListsForm *list, QWidget *parent)
    : QDialog(parent), ChooserMode(mode), ContactList(list)
{
    setObjectName(QStringLiteral("selectgroupform"));
    setWindowTitle(QStringLiteral("选择组"));
    // Only the exact text "outdatacontact" counts as export; any other mode gets the transfer
    // label and a hidden compatibility box.
    const bool exporting = mode == QLatin1String("outdatacontact");
    Label1 = Named(new QLabel(exporting ? QStringLiteral("请选择要导出的组") : QStringLiteral("请选择转移或复制到的组"), this),
                   "Label1");
    Treeview1 = groupTree(this);
    Button1 = Named(new QPushButton(QStringLiteral("确定"), this), "Button1");
    Button2 = Named(new QPushButton(QStringLiteral("取消"), this), "Button2");
    CheckBox1 = Named(new QCheckBox(QStringLiteral("兼容Office2007"), this), "CheckBox1");
    CheckBox1->setVisible(exporting);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Treeview1, 1);
    layout->addWidget(CheckBox1);
    layout->addLayout(OkCancelRow(Button1, Button2));
    resize(300, 400);

    // The preselected group is the main tree's current node if there is one, otherwise the group
    // the list shows; with neither, SelectedGroupId keeps its initial value.
    if (Form1 && Form1->TreeView1 && Form1->TreeView1->currentItem())
        SelectedGroupId = NodeData(Form1->TreeView1->currentItem());
    else if (list)
        SelectedGroupId = list->ShownGroupId;
    // LoadGroups fills the tree and returns its root. The root is made current but is never
    // reported as a ticked group.
    QTreeWidgetItem *root = Treeview1->LoadGroups();
    Treeview1->setCurrentItem(root);
    // Only an export starts with the preselected group ticked; a copy or move opens with nothing
    // ticked.
    if (exporting) {
        for (QTreeWidgetItemIterator it(Treeview1); *it; ++it)
            if (*it != root && (*it)->data(0, Qt::UserRole).toInt() == SelectedGroupId)
                Treeview1->SetChecked(*it, true);
    }
    Treeview1->expandItem(root);

    connect(Button1, &QPushButton::clicked, this, &Tselectgroupform::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// Walks every item in tree order and collects the UserRole id of each ticked item, skipping
// top-level item 0. A tree where only the root is ticked gives an empty list.
QList<int> Tselectgroupform::TickedGroups() const
{
    QList<int> ids;
    QTreeWidgetItem *root = Treeview1->topLevelItem(0);
    for (QTreeWidgetItemIterator it(Treeview1); *it; ++it)
        if (*it != root && Treeview1->IsChecked(*it))
            ids << (*it)->data(0, Qt::UserRole).toInt();
    return ids;
}

void Tselectgroupform::Button1Click()
{
    // An empty list, meaning nothing or only the root ticked, shows the prompt and leaves the
    // dialog open.
    const QList<int> groups = TickedGroups();
    if (groups.isEmpty()) {
        MsgBox::Show(QStringLiteral("请选择非\"联系人\"的分组!"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    if (ChooserMode == QLatin1String("outdatacontact")) {
        // The dialog is accepted before the export runs, so its result is Accepted even when the
        // save dialog is cancelled or the export fails.
        accept();
        // With the compatibility box ticked and a list present, the main window exports the list's
        // grid itself, passing 2, and the ticked groups are not used. Otherwise the members of the
        // ticked groups are written to a workbook.
        if (CheckBox1->isChecked() && ContactList) {
            if (TForm1 *main = MainWindow())
                main->ExportGridToExcel(ContactList->dbgrid1, 2);
        } else {
            ExportGroupsToExcel();
        }
        return;
    }
    // A copy or move without a list has no marks to act on, so the dialog only closes.
    if (!ContactList) {
        accept();
        return;
    }
    // PostEdit runs before the shown group is read and the marks are moved or copied, in the same
    // order as in OpenForList.
    ContactList->PostEdit();
    const int shown = ContactList->ShownGroupId;
    // After a move the grid is reloaded, Label5 is reset to 0 and Label4 is set to the reloaded
    // row count; a copy leaves the grid and labels alone. On failure the dialog stays open after
    // the message.
    if (ChooserMode == QLatin1String("movetogroup")) {
        if (!ContactTools::MoveMarkedToGroups(shown, groups)) {
            MsgBox::Show(QStringLiteral("操作失败"));
            return;
        }
        ContactList->ReloadGrid();
        ContactList->Label5->setText(QStringLiteral("0"));
        ContactList->Label4->setText(QString::number(ContactList->RowCount()));
    } else if (!ContactTools::CopyMarkedToGroups(shown, groups)) {
        MsgBox::Show(QStringLiteral("操作失败"));
        return;
    }
    accept();
}

bool Tselectgroupform::ExportGroupsToExcel()
{
    // The save dialog and the messages hang off the parent when there is one, because this dialog
    // has already been accepted and hidden.
    QWidget *owner = parentWidget() ? parentWidget() : this;
    // The chosen name goes through WorkbookPath. An empty path, as when the save dialog is
    // cancelled, returns false with no message.
    const QString path = GridExport::WorkbookPath(
        TForm1::Maintenance().saveFileName(owner, QStringLiteral("Microsoft   Excel   文件 (*.xlsx)"), QString()));
    if (path.isEmpty())
        return false;
    // The wait cursor is ended explicitly before either message box, so it does not stay up while
    // the message is shown.
    WaitCursor wait;
    // The ticked groups are read again from the tree, and the columns are taken as the list
    // currently shows them.
    const GridExport::Result result = ContactTools::ExportGroups(path, TickedGroups(), shownColumns(ContactList));
    wait.end();
    if (result.status != GridExport::Status::Done) {
        MsgBox::Show(QStringLiteral("导出失败!") + QLatin1Char('\n') + result.error, Tip, MsgBox::Ok, MsgBox::Warning,
                     owner);
        return false;
    }
    MsgBox::Show(QStringLiteral("导出完成!"), Tip, MsgBox::Ok, MsgBox::Information, owner);
    return true;
}

void Tselectgroupform::OpenForList(TContactListsForm *list, bool move)
{
    // Memberships change: only for operators allowed to change contacts.
    if (!list || !CheckRight(3))
        return;
    list->PostEdit();
    // The dialog opens only when the shown group has at least one marked contact; with zero marks
    // the prompt appears over the list's panel.
    if (ContactModel::MarkedInScope(list->ShownGroupId) == 0) {
        MsgBox::Show(QStringLiteral("您没有选择数据，无法进行操作"), Tip, MsgBox::Ok, MsgBox::Information, list->Panel1);
        return;
    }
    // The dialog lives on the stack, parented to the list's Panel1, for the length of the modal
    // run.
    Tselectgroupform dialog(move ? QStringLiteral("movetogroup") : QStringLiteral("copytogroup"), list, list->Panel1);
    ExecModal(dialog);
}

// ---- Tselectgroupform2 ----

Tselectgroupform2::Tselectgroupform2(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("selectgroupform2"));
    setWindowTitle(QStringLiteral("选择组"));
    Treeview1 = groupTree(this);
    Button1 = Named(new QPushButton(QStringLiteral("确定"), this), "Button1");
    Button2 = Named(new QPushButton(QStringLiteral("取消"), this), "Button2");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Treeview1, 1);
    layout->addLayout(OkCancelRow(Button1, Button2));
    resize(300, 400);
    connect(Button1, &QPushButton::clicked, this, &Tselectgroupform2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void Tselectgroupform2::showEvent(QShowEvent *event)
{
    // The tree is loaded on the first show only. That lets ChosenGroupIds be set after
    // construction, as Choose does, and a later show keeps the user's ticks.
    if (!m_loaded) {
        m_loaded = true;
        QTreeWidgetItem *root = Treeview1->LoadGroups();
        Treeview1->setCurrentItem(root);
        // Ids are compared as text: "3,12" ticks the items whose id text is "3" or "12". The root
        // is skipped.
        const QStringList chosen = ChosenGroupIds.split(QLatin1Char(','));
        for (QTreeWidgetItemIterator it(Treeview1); *it; ++it)
            if (*it != root && chosen.contains((*it)->data(0, Qt::UserRole).toString()))
                Treeview1->SetChecked(*it, true);
        Treeview1->expandItem(root);
    }
    QDialog::showEvent(event);
}

void Tselectgroupform2::Button1Click()
{
    // The ticked ids replace the input even when nothing is ticked.
    ChosenGroupIds = Treeview1->CheckedIdText();
    accept();
}

// A cancelled or closed dialog returns false and leaves ids untouched.
bool Tselectgroupform2::Choose(QWidget *owner, QString &ids)
{
    Tselectgroupform2 dialog(owner);
    dialog.ChosenGroupIds = ids;
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    ids = dialog.ChosenGroupIds;
    return true;
}
