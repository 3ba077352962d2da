// The main window's contact-group commands and their dialogs.
#include "shell/groupdialogs.h"

#include "pravik/contacts/contactlistpanel.h"
#include "data/datamodule.h"
#include "pravik/contacts/groupmovedialog.h"
#include "core/contacts/grouptree.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "widgets/navigationtree.h"
#include "data/rights.h"
#include "widgets/modalwindows.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTableView>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

// ---- the two group-name dialogs ----

namespace {

// Shared by both group-name dialogs: the name is capped at 50 characters, and OK accepts without
// looking at the text, so an empty name reaches the caller.
void layOutNameDialog(QDialog *dialog, QLabel *label, QLineEdit *edit, QPushButton *ok, QPushButton *cancel)
{
    label->setObjectName(QStringLiteral("Label1"));
    edit->setObjectName(QStringLiteral("Edit1"));
    edit->setMaxLength(50);
    ok->setObjectName(QStringLiteral("Button1"));
    ok->setDefault(true);
    cancel->setObjectName(QStringLiteral("Button2"));
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edit, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(dialog);
    layout->addLayout(row);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

} // namespace

TAddgroupForm::TAddgroupForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AddgroupForm"));
    setWindowTitle(QStringLiteral("增加分组"));
    Label1 = new QLabel(QStringLiteral("分组名称"), this);
    Edit1 = new QLineEdit(this);
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    layOutNameDialog(this, Label1, Edit1, Button1, Button2);
}

TReNameGroupForm::TReNameGroupForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ReNameGroupForm"));
    setWindowTitle(QStringLiteral("重命名分组"));
    Label1 = new QLabel(QStringLiteral("请输入分组名称 "), this);
    Edit1 = new QLineEdit(this);
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    layOutNameDialog(this, Label1, Edit1, Button1, Button2);
}

// ---- the main window's group commands ----

namespace {

// The ParentGroupID of groups made below a node: the group's id, 8 for the
// contact root, 25 for the SMS branch (whose groups are read with 25); -1
// for the other views, which hold no groups.
int groupParentOf(const QTreeWidgetItem *node)
{
    // A null node can hold no groups, and any node kind not named below falls through to the final
    // -1.
    if (!node)
        return -1;
    switch (NodeKindOf(node)) {
    case NodeKind::Group: return NodeData(node);
    case NodeKind::ContactRoot: return ContactRootGroupId;
    case NodeKind::View: return NodeData(node) == NodeCode::Sms ? SmsBranchGroupId : -1;
    }
    return -1;
}

// Images follow the depth: 11 right below a top-level node, 9 deeper.
void setGroupImages(QTreeWidgetItem *node)
{
    // A node whose parent has a parent gets image 9, anything higher 11; the recursion re-sets
    // every descendant, so a moved subtree takes the images of its new depth.
    const int image = node->parent() && node->parent()->parent() ? 9 : 11;
    node->setData(0, NodeImageRole, image);
    node->setIcon(0, NavigationImage(image));
    for (int i = 0; i < node->childCount(); ++i)
        setGroupImages(node->child(i));
}

// Walks up from node through its parents: true when root is node itself or one of its ancestors,
// false for a null node.
bool contains(QTreeWidgetItem *root, QTreeWidgetItem *node)
{
    for (QTreeWidgetItem *at = node; at; at = at->parent()) {
        if (at == root)
            return true;
    }
    return false;
}

} // namespace

// Returns the new group's id, or -1 when the current node cannot hold groups or the store refuses
// the add; the tree is changed only after the store succeeds.
int TForm1::AddGroup(const QString &name)
{
    SelectedTreeNode = TreeView1->currentItem();
    const int parentId = groupParentOf(SelectedTreeNode);
    if (parentId < 0)
        return -1;
    const int id = GroupTree::Add(name, parentId);
    if (id < 0)
        return -1;
    // The new node is a child of the selected one, so it gets 9 when the selected node has a
    // parent and 11 when the selected node is top-level, the same rule setGroupImages applies.
    NewGroupNode = AddNavigationNode(TreeView1, SelectedTreeNode, name, id,
                                     SelectedTreeNode->parent() ? 9 : 11, NodeKind::Group);
    // The new group is in sight at once: the nodes above it open, the tree
    // scrolled to it (it comes last, below a long list of groups).
    for (QTreeWidgetItem *up = SelectedTreeNode; up; up = up->parent())
        up->setExpanded(true);
    TreeView1->scrollToItem(NewGroupNode);
    return id;
}

// Only group nodes are renamed; the caller changes the node's text only when this returns true.
bool TForm1::ReNameGroup(const QString &name)
{
    QTreeWidgetItem *node = TreeView1->currentItem();
    return IsGroupNode(node) && GroupTree::Rename(NodeData(node), name);
}

bool TForm1::DelGroup(int id)
{
    return GroupTree::Delete(id);
}

// The result of AddGroup is not checked, so a failed add closes the dialog with no message.
void TForm1::addGroupClick()
{
    SelectedTreeNode = TreeView1->currentItem();
    TAddgroupForm dialog(this);
    if (ExecModal(dialog) != QDialog::Accepted)
        return;
    AddGroup(dialog.Edit1->text());
}

void TForm1::N5Click()
{
    SelectedTreeNode = TreeView1->currentItem();
    if (!IsGroupNode(SelectedTreeNode))
        return;
    TReNameGroupForm dialog(this);
    // The dialog starts with the name held in the store for the node's id, not the node's text.
    dialog.Edit1->setText(GroupTree::Name(NodeData(SelectedTreeNode)));
    if (ExecModal(dialog) != QDialog::Accepted)
        return;
    if (ReNameGroup(dialog.Edit1->text()))
        SelectedTreeNode->setText(0, dialog.Edit1->text());
}

void TForm1::deleteGroupClick()
{
    SelectedTreeNode = TreeView1->currentItem();
    // The node kind is checked before right 8, so a non-group node returns without the rights
    // check.
    if (!IsGroupNode(SelectedTreeNode) || !CheckRight(8))
        return;
    if (MsgBox::Show(QStringLiteral("确定是否删除"), QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Question, this) !=
        MsgBox::IdOk)
        return;
    if (!DelGroup(NodeData(SelectedTreeNode)))
        return;
    // Both pointers are cleared before the node is deleted, so neither keeps pointing into the
    // freed subtree when the new group was inside it.
    QTreeWidgetItem *gone = SelectedTreeNode;
    SelectedTreeNode = nullptr;
    if (contains(gone, NewGroupNode))
        NewGroupNode = nullptr;
    delete gone; // with its sub-nodes; the tree selects another node
}

void TForm1::AddContactClick()
{
    if (ContactListsForm)
        ContactListsForm->AddContact->click();
}

bool TForm1::TreeView1DragOver(QObject *source, QTreeWidgetItem *target)
{
    // The source decides the kind of drag: the tree itself, any table view (the contact grid), or
    // anything else; AcceptsDrop then rules on the pair.
    DragSource kind = DragSource::Other;
    if (source == TreeView1)
        kind = DragSource::Tree;
    else if (qobject_cast<QTableView *>(source))
        kind = DragSource::Grid;
    return AcceptsDrop(kind, target);
}

void TForm1::TreeView1DragDrop(QObject *source, QTreeWidgetItem *target)
{
    // The drop repeats the drag-over test, so a drop the hover would have refused changes nothing.
    if (!TreeView1DragOver(source, target))
        return;
    const int targetId = NodeData(target);
    QTreeWidgetItem *selected = TreeView1->currentItem();
    const int selectedId = NodeData(selected);
    bool changed = false;

    if (source == TreeView1) {
        // A group of the tree.
        if (!IsGroupNode(selected) || selected == target)
            return;
        // Both the tree and the store are asked, so a group cannot go below itself or one of its
        // subgroups even when the tree shows fewer levels than the store holds.
        if (contains(selected, target) || GroupTree::InSubtree(selectedId, targetId)) {
            MsgBox::Show(QStringLiteral("不能把分组移动到它自己或它的子组下"), QStringLiteral("提示"), MsgBox::Ok,
                         MsgBox::Warning, this);
            return;
        }
        QTreeWidgetItem *parent = target->parent();
        const int index = parent ? parent->indexOfChild(target) : TreeView1->indexOfTopLevelItem(target);
        auto sibling = [&](int at) -> QTreeWidgetItem * {
            return parent ? parent->child(at) : TreeView1->topLevelItem(at);
        };
        // Adjacency among siblings: with the target at index 3, a selected group at 4 is below it
        // and one at 2 is above it; only then are the matching swap options enabled.
        const bool selectedBelow = IsGroupNode(target) && sibling(index + 1) == selected;
        const bool selectedAbove = IsGroupNode(target) && index > 0 && sibling(index - 1) == selected;

        TFormMove dialog(this);
        dialog.RadioButton1->setEnabled(selectedBelow);
        dialog.RadioButton3->setEnabled(selectedAbove);
        ExecModal(dialog);
        if (!dialog.MoveConfirmed)
            return;

        if (dialog.RadioButton2->isChecked()) {
            // The new parent id comes from groupParentOf, so a drop on the contact root makes the
            // group a child of group 8; the tree changes only when the store reports Moved.
            if (GroupTree::MoveUnder(selectedId, groupParentOf(target)) != GroupTree::MoveResult::Moved)
                return;
            {
                // The node moves with its subtree; the selection follows below.
                const QSignalBlocker quiet(TreeView1);
                if (QTreeWidgetItem *from = selected->parent())
                    from->removeChild(selected);
                else
                    TreeView1->takeTopLevelItem(TreeView1->indexOfTopLevelItem(selected));
                target->addChild(selected);
                setGroupImages(selected);
            }
            // Set after the blocker ends, so the tree signals the new current item once, after the
            // node is in place.
            TreeView1->setCurrentItem(selected);
            changed = true;
        } else if ((dialog.RadioButton1->isChecked() && selectedBelow) ||
                   (dialog.RadioButton3->isChecked() && selectedAbove)) {
            // Neighbours change places: names, members and subgroups change
            // hands while ids and places stay.
            if (!GroupTree::Swap(selectedId, targetId))
                return;
            const QString name = selected->text(0);
            selected->setText(0, target->text(0));
            target->setText(0, name);
            const QList<QTreeWidgetItem *> selectedChildren = selected->takeChildren();
            const QList<QTreeWidgetItem *> targetChildren = target->takeChildren();
            selected->addChildren(targetChildren);
            target->addChildren(selectedChildren);
            if (ContactListsForm)
                ContactListsForm->Label2->setText(selected->text(0));
            changed = true;
        }
    } else {
        // The checked contacts of the contact grid, when it stands on a contact.
        if (!ContactListsForm ||
            GridCurrentField(ContactListsForm->dbgrid1, QStringLiteral("contactmobil1")).isEmpty())
            return;
        // Contacts move from the group of the selected node to the target; only a count above zero
        // counts as a change.
        changed = GroupTree::MoveCheckedContacts(selectedId, targetId) > 0;
    }

    if (changed && ContactListsForm) {
        // The list reloads with the query that fits what it shows (all contacts under the root,
        // otherwise one group), and the count label is reset to 0 before ShowRowCount.
        if (ContactListsForm->ShownGroupId == ContactRootGroupId)
            ContactListsForm->getfield(CurrentViewId);
        else
            ContactListsForm->getGroupfield(CurrentViewId);
        ContactListsForm->Label5->setText(QStringLiteral("0"));
        ContactListsForm->ShowRowCount();
    }
}
