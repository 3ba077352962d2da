/*
 * Stores each node's code, kind and image number in three item-data roles and reads them back,
 * tolerating null nodes. Maps view codes to panel numbers and image numbers to style icons, and
 * counts drafts and unread rows with database queries. TNavigationTree starts drags only for group
 * nodes and leaves every accept and drop decision to its DragOver and DragDrop callbacks. While
 * DragOver is unset, nothing is accepted.
 */
#include "widgets/navigationtree.h"

#include "data/datamodule.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QSqlQuery>
#include <QStyle>
#include <QTreeWidgetItemIterator>

// ---- nodes ----

int NodeData(const QTreeWidgetItem *node)
{
    // A null node reads as 0. So does a node without the role, since an invalid QVariant converts
    // to 0.
    return node ? node->data(0, NodeDataRole).toInt() : 0;
}

NodeKind NodeKindOf(const QTreeWidgetItem *node)
{
    // A null node, or one without the kind role, reads as View, the kind that is never dragged and
    // takes no drops.
    return node ? NodeKind(node->data(0, NodeKindRole).toInt()) : NodeKind::View;
}

bool IsGroupNode(const QTreeWidgetItem *node)
{
    return node && NodeKindOf(node) == NodeKind::Group;
}

int NodeImage(const QTreeWidgetItem *node)
{
    // A null node gives -1, which NavigationImage maps to the default file icon.
    return node ? node->data(0, NodeImageRole).toInt() : -1;
}

QIcon NavigationImage(int image)
{
    // Numbers without a case fall back to the file icon, for example 1, 5, -1 or anything above
    // 18.
    QStyle::StandardPixmap pixmap = QStyle::SP_FileIcon;
    switch (image) {
    case 0: pixmap = QStyle::SP_DirHomeIcon; break;
    case 2: pixmap = QStyle::SP_MessageBoxInformation; break;
    case 3: pixmap = QStyle::SP_FileDialogDetailedView; break;
    case 4: pixmap = QStyle::SP_FileDialogListView; break;
    case 6: pixmap = QStyle::SP_MessageBoxCritical; break;
    case 7: pixmap = QStyle::SP_DialogApplyButton; break;
    case 8: pixmap = QStyle::SP_FileIcon; break;
    case 9: pixmap = QStyle::SP_DirClosedIcon; break;
    case 10: pixmap = QStyle::SP_ArrowDown; break;
    case 11: pixmap = QStyle::SP_DirIcon; break;
    case 12: pixmap = QStyle::SP_FileDialogInfoView; break;
    case 13: pixmap = QStyle::SP_DriveFDIcon; break;
    case 14: pixmap = QStyle::SP_FileDialogContentsView; break;
    case 15: pixmap = QStyle::SP_DriveNetIcon; break;
    case 16: pixmap = QStyle::SP_MediaVolume; break;
    case 17: pixmap = QStyle::SP_DesktopIcon; break;
    case 18: pixmap = QStyle::SP_ComputerIcon; break;
    default: break;
    }
    return QApplication::style()->standardIcon(pixmap);
}

QTreeWidgetItem *AddNavigationNode(QTreeWidget *tree, QTreeWidgetItem *parent, const QString &caption, int data,
                                   int image, NodeKind kind)
{
    // With a parent, the node is appended under it and tree is not used; without one, it becomes a
    // top-level item of tree.
    auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    node->setText(0, caption);
    node->setData(0, NodeDataRole, data);
    node->setData(0, NodeKindRole, int(kind));
    node->setData(0, NodeImageRole, image);
    node->setIcon(0, NavigationImage(image));
    // Only groups are dragged; groups and the contact root take drops.
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // The resulting flags are: Group is selectable, enabled, draggable and droppable; ContactRoot
    // is selectable, enabled and droppable; View is only selectable and enabled.
    if (kind == NodeKind::Group)
        flags |= Qt::ItemIsDragEnabled;
    if (kind != NodeKind::View)
        flags |= Qt::ItemIsDropEnabled;
    node->setFlags(flags);
    return node;
}

QString CountCaption(const QString &caption, int count)
{
    // For example, ("Sent", 3) gives "Sent(3)" and ("Sent", 0) gives "Sent". A negative count
    // still gets the parentheses.
    return count == 0 ? caption : caption + QStringLiteral("(") + QString::number(count) + QStringLiteral(")");
}

int DraftCount(const QString &classCondition)
{
    // classCondition is pasted as raw SQL after "and", so it must be a complete condition on its
    // own.
    return QueryInteger(QStringLiteral("select count(*)   from tSMSLists where smstype=0 and ") + classCondition);
}

int UnreadCount(int smsType)
{
    // SMSType is bound as the only parameter. Because the WHERE clause tests a column of the
    // joined table, child rows without a matching tSMSLists row have a null SMSType and are not
    // counted.
    return QueryInteger(QStringLiteral("select  count(*) as SelCount from tSMSListsChild left join tSMSLists  on "
                                       "tSMSLists.smsid=tSMSListsChild.smsid  where (SMSType=?) and  [read]=0 "),
                        {smsType});
}

int PanelForViewCode(int code)
{
    // Several codes share a panel; for example, 21 and 61000 both give 10. Any code that is not
    // listed gives 0.
    switch (code) {
    case NodeCode::Schedule: return 3;
    case NodeCode::TaskList: return 5;
    case NodeCode::SmsDrafts: case 61000: case 71000: case 81000: case 91000: return 10;
    case NodeCode::SmsFailed: case 62000: case 72000: case 82000: case 92000: return 6;
    case NodeCode::SmsSent: case 63000: case 73000: case 83000: case 93000: return 7;
    case NodeCode::Received: return 8;
    case NodeCode::Charge: return 9;
    case NodeCode::Survey: return 11;
    case NodeCode::Network: return 12;
    default: return 0;
    }
}

bool AcceptsDrop(DragSource source, const QTreeWidgetItem *target)
{
    // A null target (a drop on empty space) or an unknown source is refused.
    if (!target || source == DragSource::Other)
        return false;
    switch (NodeKindOf(target)) {
    case NodeKind::Group: return true;
    case NodeKind::ContactRoot: return source == DragSource::Tree;
    case NodeKind::View: return false;
    }
    // This is reached only when the stored kind integer lies outside 0 to 2.
    return false;
}

// ---- the tree widget ----

TNavigationTree::TNavigationTree(QWidget *parent) : QTreeWidget(parent)
{
    // The widget accepts drops, but per-item flags and DragOver decide each one. No drop indicator
    // is drawn, and context-menu requests are neither handled here nor passed to the parent.
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void TNavigationTree::startDrag(Qt::DropActions)
{
    // The current item is what gets dragged, not necessarily the item under the press. For
    // anything other than a group, no drag starts.
    QTreeWidgetItem *node = currentItem();
    if (!IsGroupNode(node))
        return;
    // The drop handler moves the group; the drag itself never removes the node.
    auto *drag = new QDrag(this);
    drag->setMimeData(mimeData({node}));
    // The supported actions passed in by Qt are ignored: move and copy are offered, with move as
    // the default.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void TNavigationTree::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags coming from an item view may enter. The per-target check happens in
    // dragMoveEvent.
    if (qobject_cast<QAbstractItemView *>(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TNavigationTree::dragMoveEvent(QDragMoveEvent *event)
{
    QTreeWidgetItem *target = itemAt(event->position().toPoint());
    // The check is repeated on every move, because the target changes with the cursor.
    if (DragOver && DragOver(event->source(), target))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TNavigationTree::dropEvent(QDropEvent *event)
{
    QTreeWidgetItem *target = itemAt(event->position().toPoint());
    // The check is made once more at the drop point, so a drop that the hover test would refuse is
    // refused here too.
    if (!DragOver || !DragOver(event->source(), target)) {
        event->ignore();
        return;
    }
    if (DragDrop)
        DragDrop(event->source(), target);
    // A copy tells the source to keep its rows and nodes as they are.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
