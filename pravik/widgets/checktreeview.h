#pragma once
// The tree view with check boxes of the group pickers: every node carries a
// check box, and node data (Qt::UserRole) holds the group id (8 for the root
// "联系人").
#include <QList>
#include <QString>
#include <QTreeWidget>

class TCheckTreeview : public QTreeWidget {
    Q_OBJECT
public:
    explicit TCheckTreeview(QWidget *parent = nullptr);

    bool IsChecked(const QTreeWidgetItem *node) const;
    void SetChecked(QTreeWidgetItem *node, bool checked);
    // The node and all its descendants; a null node does nothing.
    void SetCheckedAll(QTreeWidgetItem *node, bool checked);

    // Fills the tree with the root "联系人" (8) and the group tree below it;
    // returns the root.
    QTreeWidgetItem *LoadGroups();
    // The ids of the ticked nodes in tree order, and the same joined by ",".
    QList<int> CheckedIds() const;
    QString CheckedIdText() const;
};
