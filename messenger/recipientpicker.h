#pragma once
// The recipient picker "选择联系人": the roster's department tree with a
// check box on every node, in which the user ticks the colleagues to invite
// into a conversation. Ticking a department ticks everyone below it.
#include <QDialog>

#include <memory>

class MessengerRoster;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class RosterTree;

class TSelUserForm : public QDialog {
    Q_OBJECT
public:
    TSelUserForm(MessengerRoster &roster, qint32 ownId, const QString &ownUserName, QWidget *parent = nullptr);
    ~TSelUserForm() override;

    QTreeWidget *TrevUserList = nullptr;
    QPushButton *BtnOK = nullptr, *BtnCancel = nullptr;

    // Ticks or unticks a node as a click on its check box does.
    void setChecked(QTreeWidgetItem *node, bool checked);
    // The colleagues of the checked nodes, each once, in tree order.
    QList<qint32> checkedUsers() const;

    // Shows the picker modally; the checked colleagues on OK, none on Cancel.
    static QList<qint32> Choose(MessengerRoster &roster, qint32 ownId, const QString &ownUserName, QWidget *parent);

private:
    void TrevUserListChanged(QTreeWidgetItem *node);
    std::unique_ptr<RosterTree> m_tree;
    bool m_propagating = false;
};
