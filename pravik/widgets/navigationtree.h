#pragma once
// The navigation tree of the main window. Every node carries its data (a
// fixed view code, or a group id for a group node), its kind and its image
// number. The kind, not the data, tells a group from a view, so a group
// whose id happens to equal a view code still opens its own contacts.
#include <QTreeWidget>

#include <functional>

enum NavigationRole {
    NodeDataRole = Qt::UserRole,
    NodeKindRole,
    NodeImageRole,
};

enum class NodeKind { View = 0, ContactRoot = 1, Group = 2 };

// Fixed node codes.
namespace NodeCode {
constexpr int Contacts = 8;
constexpr int Sms = 2;
constexpr int SmsDrafts = 21;
constexpr int SmsFailed = 22;
constexpr int SmsSent = 23;
constexpr int Received = 24;
constexpr int Charge = 25;
constexpr int Survey = 27;
constexpr int Schedule = 3;
constexpr int TaskList = 5;
constexpr int Fax = 6;
constexpr int Mail = 7;
constexpr int Mms = 9;
constexpr int Voice = 80000;
constexpr int Network = 100000;
} // namespace NodeCode

int NodeData(const QTreeWidgetItem *node);
NodeKind NodeKindOf(const QTreeWidgetItem *node);
bool IsGroupNode(const QTreeWidgetItem *node);
int NodeImage(const QTreeWidgetItem *node);
// Creates a node below parent (top level when parent is null).
QTreeWidgetItem *AddNavigationNode(QTreeWidget *tree, QTreeWidgetItem *parent, const QString &caption, int data,
                                   int image, NodeKind kind = NodeKind::View);
// The picture of an image number of the tree.
QIcon NavigationImage(int image);

// "(n)" behind a caption, left out when n is 0.
QString CountCaption(const QString &caption, int count);
// Drafts of a kind: classCondition is "class is null", "class =2", ...
int DraftCount(const QString &classCondition);
// Unread recipient rows of received (2) or charge-on-behalf (3) messages.
int UnreadCount(int smsType);

// The panel a view code shows; 0 for the branch nodes, which leave the work area as it is.
int PanelForViewCode(int code);

// What is dragged onto the tree.
enum class DragSource { Other, Grid, Tree };
// Whether the tree takes a drop of that source on target: group nodes take
// both, the contact root only groups of the tree, view nodes nothing.
bool AcceptsDrop(DragSource source, const QTreeWidgetItem *target);

// The tree widget: it drags group nodes only and hands drags over it to the
// main window.
class TNavigationTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TNavigationTree(QWidget *parent = nullptr);

    std::function<bool(QObject *source, QTreeWidgetItem *target)> DragOver;
    std::function<void(QObject *source, QTreeWidgetItem *target)> DragDrop;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
