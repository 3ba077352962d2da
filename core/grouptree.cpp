/*
 * Keeps the tree of contact groups in TableContactsGroup, where each row points to its parent
 * through ParentGroupID, and the memberships in GrpConRelation. GroupTree holds the database side:
 * loading, adding, renaming, deleting, moving and swapping groups, and moving checked contacts
 * between groups. The steps that touch more than one table run inside an Atomic savepoint.
 * TCheckTreeview shows the groups with check boxes. The TForm1 members tie the main window's
 * navigation tree, the name dialogs and drag and drop to GroupTree, and update the tree nodes only
 * after the database step has succeeded.
 */
#include "grouptree.h"

#include "contactlistpanel.h"
#include "datamodule.h"
#include "groupmovedialog.h"
#include "mainwindow.h"
#include "messagebox.h"
#include "navigationtree.h"
#include "rights.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

const QString StatementFailed = QStringLiteral("操作失败");

QSqlDatabase db()
{
    // Without the data module the database is invalid, so every query prepared on it fails and
    // callers take the failure path.
    return DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
}

bool run(QSqlQuery &query, const QString &sql, const QVariantList &params = {})
{
    if (!query.prepare(sql))
        return false;
    // Values are bound in order to the "?" marks.
    for (const QVariant &v : params)
        query.addBindValue(v);
    return query.exec();
}

// A savepoint around several statements: everything or nothing. It nests
// inside a transaction the caller may hold.
class Atomic {
public:
    Atomic() : m_db(db())
    {
        QSqlQuery q(m_db);
        // When the database is closed or the savepoint cannot be made, open() is false and the
        // callers count that as a failed statement.
        m_open = m_db.isOpen() && q.exec(QStringLiteral("SAVEPOINT grouptree"));
    }
    ~Atomic()
    {
        // Any exit before a successful commit rolls back everything since the savepoint, so a
        // failed statement in the middle leaves no part of it behind.
        if (m_open && !m_done) {
            QSqlQuery q(m_db);
            q.exec(QStringLiteral("ROLLBACK TO grouptree"));
            q.exec(QStringLiteral("RELEASE grouptree"));
        }
    }
    bool open() const { return m_open; }
    bool commit()
    {
        QSqlQuery q(m_db);
        // A failed release leaves m_done false, so the destructor still rolls back.
        m_done = q.exec(QStringLiteral("RELEASE grouptree"));
        return m_done;
    }

private:
    QSqlDatabase m_db;
    bool m_open = false;
    bool m_done = false;
};

bool isRootCode(int id)
{
    return id == ContactRootGroupId || id == SmsBranchGroupId;
}

QList<ContactGroup> loadBelow(int parentId, QSet<int> &expanded)
{
    QList<ContactGroup> groups;
    {
        QSqlQuery query(db());
        // The query lives in its own block and is finished before the recursion opens queries of
        // its own.
        if (!run(query, QStringLiteral("select GroupID,GroupName from TableContactsGroup where ParentGroupID=?"),
                 {parentId})) {
            MsgBox::Show(QStringLiteral("读表失败"));
            return groups;
        }
        while (query.next()) {
            ContactGroup group;
            group.id = query.value(0).toInt();
            group.name = FieldToString(query.value(1));
            groups << group;
        }
    }
    for (ContactGroup &group : groups) {
        // Each id is expanded once: a group seen again, as in a parent loop, is still listed but
        // without children, which ends the recursion.
        if (expanded.contains(group.id))
            continue;
        expanded.insert(group.id);
        group.children = loadBelow(group.id, expanded);
    }
    return groups;
}

QString placeholders(int n)
{
    // placeholders(3) gives "?,?,?".
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

} // namespace

// ---- GroupTree ----

QList<ContactGroup> GroupTree::Load(int parentId)
{
    // The two root codes and the starting id are marked in advance, so a group whose children
    // point back to them is never expanded again.
    QSet<int> expanded = {ContactRootGroupId, SmsBranchGroupId, parentId};
    return loadBelow(parentId, expanded);
}

int GroupTree::Add(const QString &name, int parentId)
{
    QSqlQuery query(db());
    if (!run(query, QStringLiteral("insert into TableContactsGroup (GroupName,ParentGroupID) values (?,?)"),
             {name, parentId})) {
        MsgBox::Show(StatementFailed);
        return -1;
    }
    // Only the insert's failure gives -1; the new id is the database's last insert id.
    return query.lastInsertId().toInt();
}

bool GroupTree::Rename(int id, const QString &name)
{
    QSqlQuery query(db());
    if (!run(query, QStringLiteral("update TableContactsGroup set GroupName=? where groupid=?"), {name, id})) {
        MsgBox::Show(StatementFailed);
        return false;
    }
    return true;
}

QString GroupTree::Name(int id)
{
    // The id is bound as a parameter.
    return QueryString(QStringLiteral("select groupname From tableContactsGroup where Groupid=?"), {id});
}

int GroupTree::Parent(int id)
{
    QSqlQuery query(db());
    if (run(query, QStringLiteral("select ParentGroupID from TableContactsGroup where GroupID=?"), {id}) &&
        query.next())
        return query.value(0).toInt();
    // -1 stands for a group that does not exist or a failed query; callers stop their upward walks
    // on it.
    return -1;
}

QList<int> GroupTree::Subtree(int id)
{
    // Breadth-first: ids grows while it is walked, and seen keeps each group once even if the data
    // loops. The first entry is always id itself.
    QList<int> ids = {id};
    QSet<int> seen = {id};
    for (int i = 0; i < ids.size(); ++i) {
        // The root codes are not expanded, so Subtree of the contact root is the root code alone.
        if (isRootCode(ids[i]))
            continue;
        QSqlQuery query(db());
        if (!run(query, QStringLiteral("select GroupID from TableContactsGroup where ParentGroupID=?"), {ids[i]}))
            continue;
        while (query.next()) {
            const int child = query.value(0).toInt();
            if (!seen.contains(child)) {
                seen.insert(child);
                ids << child;
            }
        }
    }
    return ids;
}

bool GroupTree::InSubtree(int root, int id)
{
    QSet<int> seen;
    // Walks up from id through its parents. The check against root comes first, so InSubtree(5, 5)
    // is true. A missing group (-1), a root code or an id seen before ends the walk with false.
    for (int at = id; !seen.contains(at); at = Parent(at)) {
        if (at == root)
            return true;
        if (at < 0 || isRootCode(at))
            return false;
        seen.insert(at);
    }
    return false;
}

bool GroupTree::Delete(int id)
{
    const QList<int> ids = Subtree(id);
    QVariantList params;
    for (int g : ids)
        params << g;
    // Subtree always holds at least id, so the list is never empty: one group gives " in (?)".
    const QString in = QStringLiteral(" in (") + placeholders(int(ids.size())) + QStringLiteral(")");
    Atomic atomic;
    QSqlQuery query(db());
    // Memberships go first and then the groups, both inside one savepoint, so a failure keeps both
    // tables whole.
    const bool ok = atomic.open() &&
                    run(query, QStringLiteral("delete from GrpConRelation where GroupID") + in, params) &&
                    run(query, QStringLiteral("delete from TableContactsGroup where GroupID") + in, params) &&
                    atomic.commit();
    if (!ok)
        MsgBox::Show(StatementFailed);
    return ok;
}

GroupTree::MoveResult GroupTree::MoveUnder(int id, int newParent)
{
    // Moving a group under itself or under one of its descendants would cut it from the root and
    // make a loop; InSubtree(id, newParent) catches both.
    if (InSubtree(id, newParent))
        return MoveResult::IntoOwnSubtree;
    QSqlQuery query(db());
    if (!run(query, QStringLiteral("update TableContactsGroup set ParentGroupID=? where groupid=?"), {newParent, id})) {
        MsgBox::Show(StatementFailed);
        return MoveResult::Failed;
    }
    return MoveResult::Moved;
}

bool GroupTree::Swap(int first, int second)
{
    const int parent = Parent(first);
    // Only siblings swap: a missing group (-1) or different parents give false without any
    // message.
    if (first == second || parent < 0 || parent != Parent(second))
        return false;
    const QString firstName = Name(first);
    const QString secondName = Name(second);
    const QVariantList pair = {first, second};
    Atomic atomic;
    QSqlQuery query(db());
    // Names change hands directly. Members and children are swapped with one CASE each: with first
    // 5 and second 7, the parameters read "when 5 then 7 else 5 where in (5,7)", so 5 becomes 7
    // and 7 becomes 5 in a single statement. Two plain updates in a row would pour both sets into
    // one group.
    const bool ok =
        atomic.open() &&
        run(query, QStringLiteral("update TableContactsGroup set GroupName=? where GroupID=?"), {secondName, first}) &&
        run(query, QStringLiteral("update TableContactsGroup set GroupName=? where GroupID=?"), {firstName, second}) &&
        run(query,
            QStringLiteral("update GrpConRelation set GroupID=case GroupID when ? then ? else ? end "
                           "where GroupID in (?,?)"),
            {first, second, first, first, second}) &&
        run(query,
            QStringLiteral("update TableContactsGroup set ParentGroupID=case ParentGroupID when ? then ? else ? end "
                           "where ParentGroupID in (?,?)"),
            {first, second, first, first, second}) &&
        atomic.commit();
    if (!ok)
        MsgBox::Show(StatementFailed);
    return ok;
}

int GroupTree::MoveCheckedContacts(int from, int to)
{
    if (from == to)
        return 0;
    // The checked contacts are those with selected set in TableContacts, read anew by each
    // statement.
    const QString checked = QStringLiteral("(select ContactID from TableContacts where selected<>0)");
    Atomic atomic;
    QSqlQuery query(db());
    bool ok = atomic.open();
    int changed = 0;
    // The whole contact book is no group: nobody is a member of it, so a drop
    // from there moves nothing (copying into a group is the context menu's).
    if (ok && from != ContactRootGroupId) {
        // A contact already in the target keeps its one membership there.
        ok = run(query,
                 QStringLiteral("delete from GrpConRelation where GroupID=? and ContactID in ") + checked +
                     QStringLiteral(" and ContactID in (select ContactID from GrpConRelation where GroupID=?)"),
                 {from, to});
        // Without the delete the update below would leave such a contact in the target twice.
        changed = ok ? query.numRowsAffected() : 0;
        ok = ok && run(query,
                       QStringLiteral("update GrpConRelation set GroupID=? where GroupID=? and ContactID in ") + checked,
                       {to, from});
        // changed counts memberships deleted plus memberships moved, so it is the number of rows
        // touched, not of distinct contacts.
        changed += ok ? query.numRowsAffected() : 0;
    }
    ok = ok && atomic.commit();
    if (!ok) {
        MsgBox::Show(StatementFailed);
        return -1;
    }
    // 0 also when from equals to or from is the contact root; -1 only on failure.
    return changed;
}

// ---- TCheckTreeview ----

TCheckTreeview::TCheckTreeview(QWidget *parent) : QTreeWidget(parent)
{
    // Editing by hand is off; names change only through the rename dialog.
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every node shows a check box from the moment it is added.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        for (int row = first; row <= last; ++row) {
            // The signal comes for the inserted rows only, so items added with children already
            // attached have their whole subtree walked here.
            std::function<void(QTreeWidgetItem *)> box = [&](QTreeWidgetItem *node) {
                // A node that already has a check state keeps it; only nodes without one start
                // unchecked.
                if (!node->data(0, Qt::CheckStateRole).isValid())
                    node->setCheckState(0, Qt::Unchecked);
                for (int i = 0; i < node->childCount(); ++i)
                    box(node->child(i));
            };
            if (QTreeWidgetItem *node = itemFromIndex(model()->index(row, 0, parent)))
                box(node);
        }
    });
}

bool TCheckTreeview::IsChecked(const QTreeWidgetItem *node) const
{
    // A null node counts as unchecked.
    return node && node->checkState(0) == Qt::Checked;
}

void TCheckTreeview::SetChecked(QTreeWidgetItem *node, bool checked)
{
    if (node)
        node->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void TCheckTreeview::SetCheckedAll(QTreeWidgetItem *node, bool checked)
{
    if (!node)
        return;
    // The node first and then its whole subtree, depth first.
    SetChecked(node, checked);
    for (int i = 0; i < node->childCount(); ++i)
        SetCheckedAll(node->child(i), checked);
}

QTreeWidgetItem *TCheckTreeview::LoadGroups()
{
    // clear() drops every node, and their check states with them.
    clear();
    auto *root = new QTreeWidgetItem(this, {QStringLiteral("联系人")});
    // Every node keeps its group id in Qt::UserRole; CheckedIds reads it there.
    root->setData(0, Qt::UserRole, ContactRootGroupId);
    std::function<void(QTreeWidgetItem *, const QList<ContactGroup> &)> add =
        [&](QTreeWidgetItem *parent, const QList<ContactGroup> &groups) {
            for (const ContactGroup &group : groups) {
                auto *node = new QTreeWidgetItem(parent, {group.name});
                node->setData(0, Qt::UserRole, group.id);
                add(node, group.children);
            }
        };
    // Load(ContactRootGroupId) returns the nested children, so add builds the whole tree in one
    // pass.
    add(root, GroupTree::Load(ContactRootGroupId));
    root->setExpanded(true);
    return root;
}

QList<int> TCheckTreeview::CheckedIds() const
{
    QList<int> ids;
    // Visits every node in tree order, the root too, so a checked root adds its own id. The
    // iterator takes a non-const tree, hence the cast.
    for (QTreeWidgetItemIterator it(const_cast<TCheckTreeview *>(this)); *it; ++it) {
        if (IsChecked(*it))
            ids << (*it)->data(0, Qt::UserRole).toInt();
    }
    return ids;
}

QString TCheckTreeview::CheckedIdText() const
{
    QStringList texts;
    // Gives the ids comma-separated, such as "12,15", and an empty text when nothing is checked.
    for (int id : CheckedIds())
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

// ---- the two group-name dialogs ----

namespace {

void layOutNameDialog(QDialog *dialog, QLabel *label, QLineEdit *edit, QPushButton *ok, QPushButton *cancel)
{
    // Both dialogs get the same object names, so code that looks children up by name finds the
    // same widgets in either one.
    label->setObjectName(QStringLiteral("Label1"));
    edit->setObjectName(QStringLiteral("Edit1"));
    edit->setMaxLength(50);
    ok->setObjectName(QStringLiteral("Button1"));
    // The default button takes Enter, so Enter accepts the dialog.
    ok->setDefault(true);
    cancel->setObjectName(QStringLiteral("Button2"));
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edit, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // The layout becomes the dialog's and takes over the two inner layouts.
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
    const int image = node->parent() && node->parent()->parent() ? 9 : 11;
    node->setData(0, NodeImageRole, image);
    node->setIcon(0, NavigationImage(image));
    for (int i = 0; i < node->childCount(); ++i)
        setGroupImages(node->child(i));
}

bool contains(QTreeWidgetItem *root, QTreeWidgetItem *node)
{
    for (QTreeWidgetItem *at = node; at; at = at->parent()) {
        if (at == root)
            return true;
    }
    return false;
}

} // namespace

int TForm1::ExecGroupDialog(QDialog *dialog)
{
    // When GroupDialogRunner is set it runs the dialog in place of exec and its return is the
    // result.
    return GroupDialogRunner ? GroupDialogRunner(dialog) : dialog->exec();
}

int TForm1::AddGroup(const QString &name)
{
    SelectedTreeNode = TreeView1->currentItem();
    const int parentId = groupParentOf(SelectedTreeNode);
    // A null node or a view that holds no groups gives -1 here, before any insert.
    if (parentId < 0)
        return -1;
    const int id = GroupTree::Add(name, parentId);
    if (id < 0)
        return -1;
    // Image 11 when the chosen node is top-level, else 9, the same rule as setGroupImages uses for
    // the new node's depth.
    NewGroupNode = AddNavigationNode(TreeView1, SelectedTreeNode, name, id,
                                     SelectedTreeNode->parent() ? 9 : 11, NodeKind::Group);
    return id;
}

bool TForm1::ReNameGroup(const QString &name)
{
    QTreeWidgetItem *node = TreeView1->currentItem();
    // Only the database changes; N5Click renames the node when this returns true.
    return IsGroupNode(node) && GroupTree::Rename(NodeData(node), name);
}

bool TForm1::DelGroup(int id)
{
    return GroupTree::Delete(id);
}

void TForm1::addGroupClick()
{
    SelectedTreeNode = TreeView1->currentItem();
    TAddgroupForm dialog(this);
    if (ExecGroupDialog(&dialog) != QDialog::Accepted)
        return;
    // The parent is opened so the new node can be seen.
    if (AddGroup(dialog.Edit1->text()) >= 0 && SelectedTreeNode)
        SelectedTreeNode->setExpanded(true);
}

void TForm1::N5Click()
{
    SelectedTreeNode = TreeView1->currentItem();
    if (!IsGroupNode(SelectedTreeNode))
        return;
    TReNameGroupForm dialog(this);
    // The dialog starts with the name read from the database, not the node's text.
    dialog.Edit1->setText(GroupTree::Name(NodeData(SelectedTreeNode)));
    if (ExecGroupDialog(&dialog) != QDialog::Accepted)
        return;
    if (ReNameGroup(dialog.Edit1->text()))
        SelectedTreeNode->setText(0, dialog.Edit1->text());
}

void TForm1::deleteGroupClick()
{
    SelectedTreeNode = TreeView1->currentItem();
    // Deleting needs right 8 besides a group node.
    if (!IsGroupNode(SelectedTreeNode) || !CheckRight(8))
        return;
    if (MsgBox::Show(QStringLiteral("确定是否删除"), QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Question, this) !=
        MsgBox::IdOk)
        return;
    if (!DelGroup(NodeData(SelectedTreeNode)))
        return;
    QTreeWidgetItem *gone = SelectedTreeNode;
    SelectedTreeNode = nullptr;
    // NewGroupNode would point to a deleted item if it lay in the removed subtree, so it is
    // cleared first.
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
    DragSource kind = DragSource::Other;
    if (source == TreeView1)
        kind = DragSource::Tree;
    else if (qobject_cast<QTableView *>(source))
        kind = DragSource::Grid;
    // The tree itself, a table view or anything else; AcceptsDrop decides from the kind and the
    // target.
    return AcceptsDrop(kind, target);
}

void TForm1::TreeView1DragDrop(QObject *source, QTreeWidgetItem *target)
{
    // The drop is checked again, since it can arrive without a matching drag-over.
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
        // The node check covers the tree as shown and InSubtree covers the database, so a move is
        // refused when either says the target lies inside the moved group.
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
        // With siblings [A, B], target A (index 0) and selected B, B is sibling(1), so
        // selectedBelow is true and only RadioButton1 of the two neighbour choices is enabled.
        const bool selectedBelow = IsGroupNode(target) && sibling(index + 1) == selected;
        const bool selectedAbove = IsGroupNode(target) && index > 0 && sibling(index - 1) == selected;

        TFormMove dialog(this);
        dialog.RadioButton1->setEnabled(selectedBelow);
        dialog.RadioButton3->setEnabled(selectedAbove);
        ExecGroupDialog(&dialog);
        // Closing the dialog without confirming leaves everything as it was.
        if (!dialog.MoveConfirmed)
            return;

        if (dialog.RadioButton2->isChecked()) {
            // The tree node moves only after the database move has worked.
            if (GroupTree::MoveUnder(selectedId, groupParentOf(target)) != GroupTree::MoveResult::Moved)
                return;
            {
                // The node moves with its subtree; the selection follows below.
                const QSignalBlocker quiet(TreeView1);
                // A top-level node has no parent item and is taken from the tree itself.
                if (QTreeWidgetItem *from = selected->parent())
                    from->removeChild(selected);
                else
                    TreeView1->takeTopLevelItem(TreeView1->indexOfTopLevelItem(selected));
                target->addChild(selected);
                // The moved subtree's images are worked out again for its new depth.
                setGroupImages(selected);
            }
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
            // Both child lists are taken first and then handed over, matching the database swap of
            // ParentGroupID.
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
        // The group moved from is the tree's current node, and only a positive count counts as a
        // change.
        changed = GroupTree::MoveCheckedContacts(selectedId, targetId) > 0;
    }

    if (changed && ContactListsForm) {
        // The whole contact book reloads with getfield and a group with getGroupfield. The
        // counters are then set again from the reloaded grid.
        if (ContactListsForm->ShownGroupId == ContactRootGroupId)
            ContactListsForm->getfield(CurrentViewId);
        else
            ContactListsForm->getGroupfield(CurrentViewId);
        ContactListsForm->Label5->setText(QStringLiteral("0"));
        ContactListsForm->Label4->setText(QString::number(GridRowCount(ContactListsForm->dbgrid1)));
    }
}
