/*
 * Builds its own RosterTree on the dialog's tree widget, removes top-level program-group nodes,
 * and gives every remaining node an unticked check box. Each tick change runs TrevUserListChanged,
 * which pushes the state down to all descendants and recomputes every ancestor. The m_propagating
 * flag keeps those programmatic changes from re-entering the handler. Choose runs the dialog
 * modally and, on OK, reads the ticked contact nodes through checkedUsers.
 */
#include "recipientpicker.h"

#include "formparts.h"
#include "rostertree.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TSelUserForm::TSelUserForm(MessengerRoster &roster, qint32 ownId, const QString &ownUserName, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("SelUserForm"));
    auto *layout = new QVBoxLayout(this);
    TrevUserList = AddContactTree(this, layout);
    AddOkCancelRow(this, layout, QStringLiteral("确定"), QStringLiteral("取消"), BtnOK, BtnCancel);

    // The department tree of the roster, built in the picker's own tree: the
    // main window's tree is left as it is.
    m_tree = std::make_unique<RosterTree>(TrevUserList, roster);
    m_tree->ownId = ownId;
    m_tree->ownUserName = ownUserName;
    m_tree->userName = ownUserName;
    m_tree->BuildRoster(0);
    // Only colleagues can be invited: the main program's groups stay out.
    for (int i = TrevUserList->topLevelItemCount() - 1; i >= 0; --i) {
        if (RosterTree::kind(TrevUserList->topLevelItem(i)) == ProgramGroupNode)
            delete TrevUserList->takeTopLevelItem(i);
    }
    for (QTreeWidgetItemIterator it(TrevUserList); *it; ++it) {
        (*it)->setFlags((*it)->flags() | Qt::ItemIsUserCheckable);
        (*it)->setFlags((*it)->flags() & ~Qt::ItemIsAutoTristate);
        (*it)->setCheckState(0, Qt::Unchecked);
    }
    // Every setCheckState inside the handler emits itemChanged again; the flag stops that from
    // recursing through the tree.
    connect(TrevUserList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *node, int) {
        if (!m_propagating)
            TrevUserListChanged(node);
    });
}

TSelUserForm::~TSelUserForm() = default;

void TSelUserForm::setChecked(QTreeWidgetItem *node, bool checked)
{
    node->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void TSelUserForm::TrevUserListChanged(QTreeWidgetItem *node)
{
    m_propagating = true;
    TrevUserList->setCurrentItem(node);
    const bool checked = node->checkState(0) == Qt::Checked;
    // Everything below follows the node.
    std::function<void(QTreeWidgetItem *)> below = [&](QTreeWidgetItem *n) {
        for (int i = 0; i < n->childCount(); ++i) {
            n->child(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
            below(n->child(i));
        }
    };
    below(node);
    // Above: unticked with the node; ticked when all their children are.
    for (QTreeWidgetItem *up = node->parent(); up; up = up->parent()) {
        // Example: a department with two colleagues, one ticked. Ticking the second leaves all
        // true, so the department is ticked. Unticking any child starts all as false, so each
        // ancestor is unticked without scanning.
        bool all = checked;
        for (int i = 0; all && i < up->childCount(); ++i)
            all = up->child(i)->checkState(0) == Qt::Checked;
        up->setCheckState(0, all ? Qt::Checked : Qt::Unchecked);
    }
    m_propagating = false;
}

QList<qint32> TSelUserForm::checkedUsers() const
{
    QList<qint32> users;
    for (QTreeWidgetItemIterator it(TrevUserList); *it; ++it) {
        if (RosterTree::kind(*it) == ContactNode && (*it)->checkState(0) == Qt::Checked) {
            const qint32 id = RosterTree::nodeId(*it);
            // A colleague can sit under more than one node; only his first place in tree order is
            // kept.
            if (!users.contains(id))
                users.append(id);
        }
    }
    return users;
}

QList<qint32> TSelUserForm::Choose(MessengerRoster &roster, qint32 ownId, const QString &ownUserName, QWidget *parent)
{
    TSelUserForm picker(roster, ownId, ownUserName, parent);
    // Any result other than Accepted yields an empty list.
    if (picker.exec() != QDialog::Accepted)
        return {};
    return picker.checkedUsers();
}
