#pragma once
// What the windows of every folder reach of the main window: its tree, the
// nodes whose captions they refresh, the panel on show and the commands they
// call. The main window (pravik/shell/mainwindow.h) is the one implementation; the
// windows below the shell see it through Form1.
#include <QMainWindow>

class QTreeWidget;
class QTreeWidgetItem;
class TContactListsForm;
class TsenddraftForm;

class TMainFormBase : public QMainWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;

    // Set when a contact field was added, so that the grids read the new columns.
    bool HaveNewField = false;

    QTreeWidget *TreeView1 = nullptr;
    int CurrentNodeData = 0;
    int CurrentViewId = 0;

    // Nodes whose captions other windows refresh.
    QTreeWidgetItem *DraftsNode = nullptr;   // "草稿箱" below "短信"
    QTreeWidgetItem *ReceivedNode = nullptr; // "已接收记录"
    QTreeWidgetItem *ChargeNode = nullptr;   // "代扣费记录" (code 25), below "短信"
    // The node the last group operation worked on.
    QTreeWidgetItem *SelectedTreeNode = nullptr;
    // The window of the panel on show; the two panels other windows reach by name.
    QWidget *PanelForm = nullptr;
    TContactListsForm *ContactListsForm = nullptr;
    TsenddraftForm *senddraftForm = nullptr;
    template <class T> T *ShownPanel() const { return qobject_cast<T *>(PanelForm); }

    // "余额查询".
    virtual void MenuGetBalanceClick() = 0;
    // Loads the contact list for the group it shows and sets its labels.
    virtual void ShowGroupContacts(TContactListsForm *list, const QString &caption) = 0;
};

// The main window of the running program; null before login and after exit.
extern TMainFormBase *Form1;
