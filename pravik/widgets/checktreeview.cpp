/*
 * A QTreeWidget in which every item carries a check box in column 0 and keeps a group id under
 * Qt::UserRole. The constructor's rowsInserted handler gives each new item, and the items already
 * below it, an unchecked box. LoadGroups rebuilds the whole tree from GroupTree::Load under one
 * root item. CheckedIds and CheckedIdText then walk the tree in order to read the ids of the
 * ticked items back.
 */
#include "widgets/checktreeview.h"

#include "core/contacts/grouptree.h"

#include <QHeaderView>

// ---- TCheckTreeview ----

TCheckTreeview::TCheckTreeview(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every node shows a check box from the moment it is added.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        for (int row = first; row <= last; ++row) {
            // Recursive, so an item added with children already attached gets boxes all the way
            // down; an item that already has a check state keeps it.
            std::function<void(QTreeWidgetItem *)> box = [&](QTreeWidgetItem *node) {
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
    SetChecked(node, checked);
    for (int i = 0; i < node->childCount(); ++i)
        SetCheckedAll(node->child(i), checked);
}

QTreeWidgetItem *TCheckTreeview::LoadGroups()
{
    clear();
    // clear() drops every old item first, so the root is the only top-level item and a second call
    // does not stack a second tree.
    auto *root = new QTreeWidgetItem(this, {QStringLiteral("联系人")});
    root->setData(0, Qt::UserRole, ContactRootGroupId);
    std::function<void(QTreeWidgetItem *, const QList<ContactGroup> &)> add =
        [&](QTreeWidgetItem *parent, const QList<ContactGroup> &groups) {
            for (const ContactGroup &group : groups) {
                auto *node = new QTreeWidgetItem(parent, {group.name});
                node->setData(0, Qt::UserRole, group.id);
                add(node, group.children);
            }
        };
    add(root, GroupTree::Load(ContactRootGroupId));
    root->setExpanded(true);
    return root;
}

QList<int> TCheckTreeview::CheckedIds() const
{
    QList<int> ids;
    // The iterator visits items depth first, parents before their children, so a ticked root's
    // ContactRootGroupId comes first; it needs a non-const tree, hence the cast.
    for (QTreeWidgetItemIterator it(const_cast<TCheckTreeview *>(this)); *it; ++it) {
        if (IsChecked(*it))
            ids << (*it)->data(0, Qt::UserRole).toInt();
    }
    return ids;
}

QString TCheckTreeview::CheckedIdText() const
{
    QStringList texts;
    for (int id : CheckedIds())
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}
