// The main window's left column: the navigation tree, what a selection shows,
// and the notice page under the tree.
#include "shell/mainwindow.h"

#include "widgets/navigationtree.h"
#include "records/chargerecordspanel.h"
#include "pravik/contacts/contactlistpanel.h"
#include "data/datamodule.h"
#include "widgets/gridrows.h"
#include "records/draftspanel.h"
#include "records/failedrecordspanel.h"
#include "core/contacts/grouptree.h"
#include "records/inboxpanel.h"
#include "shell/networkpanel.h"
#include "widgets/restrictedbrowser.h"
#include "records/sentrecordspanel.h"
#include "records/surveyrecordspanel.h"
#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSplitter>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTextBrowser>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

// The view used when tParamSet has no usable "defaultview": the general view.
constexpr int GeneralViewId = 66;

// A kind of message with its own drafts, failed and sent nodes.
struct KindBranch {
    const char16_t *caption;
    int code;
    int image;
    const char *classCondition;
    int firstChild; // drafts; failed and sent follow at +1000 and +2000
};

const KindBranch KindBranches[] = {
    {u"传真", NodeCode::Fax, 13, "class =2", 61000},
    {u"邮件", NodeCode::Mail, 15, "class =3", 71000},
    {u"彩信", NodeCode::Mms, 17, "class =5", 91000},
    {u"语音", NodeCode::Voice, 16, "class =4", 81000},
};

QAction *popupItem(QMenu *menu, const char *name)
{
    return menu ? menu->findChild<QAction *>(QString::fromLatin1(name)) : nullptr;
}

} // namespace

// ---- the main window's part ----

void TForm1::CreateTreeAndPanels()
{
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("Splitter1"));
    setCentralWidget(split);

    // Left column: the tree above the notice page.
    auto *left = new QSplitter(Qt::Vertical, split);
    left->setObjectName(QStringLiteral("PanelLeft"));
    auto *tree = new TNavigationTree(left);
    tree->setObjectName(QStringLiteral("TreeView1"));
    TreeView1 = tree;
    WebBrowser2 = new TRestrictedWebBrowser(left);
    WebBrowser2->setObjectName(QStringLiteral("WebBrowser2"));
    left->setStretchFactor(0, 3);
    left->setStretchFactor(1, 1);
    // The notice page keeps its share of the column also while its page
    // engine does not exist yet (an empty browser asks for no height at all).
    WebBrowser2->setMinimumHeight(80);
    left->setSizes({480, 160});

    // Right work area: one embedded panel at a time. A panel wider than the
    // area scrolls rather than squeezing the tree; the tree keeps a usable
    // width and can be widened with the splitter. The home page (Panel3,
    // added with the maintenance commands) takes the area's place while its
    // toggle is down.
    WorkArea = new QStackedWidget(split);
    WorkArea->setObjectName(QStringLiteral("WorkArea"));
    auto *area = new QScrollArea(WorkArea);
    WorkArea->addWidget(area);
    area->setObjectName(QStringLiteral("Panel2Area"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    Panel2 = new QWidget;
    Panel2->setObjectName(QStringLiteral("Panel2"));
    area->setWidget(Panel2);
    auto *work = new QVBoxLayout(Panel2);
    work->setContentsMargins(0, 0, 0, 0);
    left->setMinimumWidth(160);
    split->setCollapsible(0, false);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 800});

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](const char *name, const QString &text, void (TForm1::*slot)()) {
        QAction *a = PopupMenu1->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
    };
    item("addGroup", QStringLiteral("增加分组"), &TForm1::addGroupClick);
    item("deleteGroup", QStringLiteral("删除分组"), &TForm1::deleteGroupClick);
    item("N5", QStringLiteral("重命名分组"), &TForm1::N5Click);
    item("AddContact", QStringLiteral("添加联系人"), &TForm1::AddContactClick);

    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { TreeView1Change(current); });
    // The tree's popup menu is on offer while its policy is CustomContextMenu.
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(TreeView1->viewport()->mapToGlobal(pos)); });
    tree->DragOver = [this](QObject *source, QTreeWidgetItem *target) { return TreeView1DragOver(source, target); };
    tree->DragDrop = [this](QObject *source, QTreeWidgetItem *target) { TreeView1DragDrop(source, target); };
}

void TForm1::BuildNavigationTree()
{
    QTreeWidget *tree = TreeView1;
    tree->clear();
    DraftsNode = ReceivedNode = ChargeNode = SelectedTreeNode = NewGroupNode = nullptr;

    // 1. The counts shown in the captions.
    const int unreadReceived = UnreadCount(2);
    const int unreadCharge = UnreadCount(3);
    const int smsDrafts = DraftCount(QStringLiteral("class is null"));

    // 2. The contact root and its groups.
    QTreeWidgetItem *contacts =
        AddNavigationNode(tree, nullptr, QStringLiteral("联系人"), NodeCode::Contacts, 0, NodeKind::ContactRoot);
    contacts->setExpanded(true);
    InitializeGroup(ContactRootGroupId, contacts);

    // 3. The SMS branch: its groups, then its record views.
    QTreeWidgetItem *sms = AddNavigationNode(tree, nullptr, QStringLiteral("短信"), NodeCode::Sms, 2);
    InitializeGroup(SmsBranchGroupId, sms);
    DraftsNode = AddNavigationNode(tree, sms, CountCaption(QStringLiteral("草稿箱"), smsDrafts), NodeCode::SmsDrafts, 8);
    AddNavigationNode(tree, sms, QStringLiteral("发送失败记录"), NodeCode::SmsFailed, 6);
    AddNavigationNode(tree, sms, QStringLiteral("发送成功记录"), NodeCode::SmsSent, 7);
    ReceivedNode = AddNavigationNode(tree, sms, CountCaption(QStringLiteral("已接收记录"), unreadReceived),
                                     NodeCode::Received, 10);
    ChargeNode = AddNavigationNode(tree, sms, CountCaption(QStringLiteral("代扣费记录"), unreadCharge),
                                   NodeCode::Charge, 12);
    AddNavigationNode(tree, sms, QStringLiteral("调查记录"), NodeCode::Survey, 14);

    // 4.
    contacts->setExpanded(true);
    sms->setExpanded(true);

    // 5. Schedule, tasks, the other kinds of message and network management.
    AddNavigationNode(tree, nullptr, QStringLiteral("日程表"), NodeCode::Schedule, 3);
    AddNavigationNode(tree, nullptr, QStringLiteral("任务列表"), NodeCode::TaskList, 4);
    for (const KindBranch &kind : KindBranches) {
        const int drafts = DraftCount(QString::fromLatin1(kind.classCondition));
        QTreeWidgetItem *branch =
            AddNavigationNode(tree, nullptr, QString::fromUtf16(kind.caption), kind.code, kind.image);
        AddNavigationNode(tree, branch, CountCaption(QStringLiteral("草稿箱"), drafts), kind.firstChild, 8);
        AddNavigationNode(tree, branch, QStringLiteral("发送失败记录"), kind.firstChild + 1000, 6);
        AddNavigationNode(tree, branch, QStringLiteral("发送成功记录"), kind.firstChild + 2000, 7);
    }
    AddNavigationNode(tree, nullptr, QStringLiteral("网络管理"), NodeCode::Network, 18);
}

void TForm1::InitializeGroup(int parentGroupId, QTreeWidgetItem *parentNode)
{
    // Depth first, as GroupTree::Load hands the groups over.
    std::function<void(QTreeWidgetItem *, const QList<ContactGroup> &)> add =
        [&](QTreeWidgetItem *parent, const QList<ContactGroup> &groups) {
            for (const ContactGroup &group : groups) {
                QTreeWidgetItem *node = AddNavigationNode(TreeView1, parent, group.name, group.id,
                                                          parent->parent() ? 9 : 11, NodeKind::Group);
                if (SelectFirstGroup) {
                    SelectFirstGroup = false;
                    CurrentNodeData = group.id;
                    TreeView1->setCurrentItem(node);
                }
                add(node, group.children);
            }
        };
    add(parentNode, GroupTree::Load(parentGroupId));
}

int TForm1::GetDefaultViewId()
{
    const QString value =
        QueryString(QStringLiteral("select [value] from tParamSet where Name=?"), {QStringLiteral("defaultview")});
    bool ok = false;
    const int view = value.trimmed().toInt(&ok);
    return ok ? view : GeneralViewId;
}

void TForm1::TreeView1Change(QTreeWidgetItem *node)
{
    if (!node)
        return;
    // 1.
    CurrentNodeData = NodeData(node);
    const int data = CurrentNodeData;

    // 2. A selection closes the home page.
    QAction *home = action(QStringLiteral("ToolButton10"));
    if (home && home->isCheckable() && home->isChecked()) {
        home->trigger();
        if (QAction *n4 = action(QStringLiteral("N4")))
            n4->setChecked(home->isChecked());
    }

    // 3. The contact root and the groups show the contact list.
    if (NodeKindOf(node) != NodeKind::View) {
        ShowPanel(4, data);
        ShowGroupContacts(ContactListsForm, node->text(0));
        return;
    }
    TreeView1->setContextMenuPolicy(Qt::PreventContextMenu);

    // 4. The views.
    const int panel = PanelForViewCode(data);
    if (panel == 0)
        return;
    ShowPanel(panel, data);
    switch (panel) {
    case 6:
        if (auto *failed = ShownPanel<TsendLIB>())
            failed->FormShow();
        break;
    case 7:
        if (auto *sent = ShownPanel<Tsendsuccess>())
            sent->FormShow();
        break;
    case 8:
        if (auto *inbox = ShownPanel<Treceivedfom>())
            inbox->lrecord->setText(QString::number(GridRowCount(inbox->DBGrid1)));
        break;
    case 9:
        if (auto *charges = ShownPanel<TsendFee_>())
            charges->lrecord->setText(QString::number(GridRowCount(charges->DBGrid1)));
        break;
    case 10:
        if (senddraftForm) {
            senddraftForm->FormShow();
            senddraftForm->ShowRecordCounts();
        }
        break;
    case 11:
        if (auto *survey = ShownPanel<TSMSSearch>()) {
            survey->DBGridEh1CellClick();
            survey->ADOQuery1AfterScroll();
            survey->ShowRecordCounts();
            survey->FooterColor = QColor(Qt::yellow);
            const QString sum = QueryString(QStringLiteral(
                "select sum (SMSCount-SMSErrCount) as sumcount  from tSMSLists where smstype=1 and class=1 and smsid "
                "in(select smsid  from tSMSListsChild where errorcode is null or errorcode='' )"));
            survey->SetFooter(6, sum.isEmpty() ? QStringLiteral("0") : sum);
            survey->SetFooter(2, QStringLiteral("合计"));
        }
        break;
    case 12:
        if (auto *net = ShownPanel<TNET>())
            net->OpenManagementPage();
        break;
    default:
        break;
    }
}

void TForm1::ShowGroupContacts(TContactListsForm *list, const QString &caption)
{
    if (!list)
        return;
    CurrentViewId = GetDefaultViewId();
    const bool all = list->ShownGroupId == ContactRootGroupId;
    if (all)
        list->getfield(CurrentViewId);
    else
        list->getGroupfield(CurrentViewId);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    for (const char *name : {"deleteGroup", "N5", "AddContact"}) {
        if (QAction *item = popupItem(PopupMenu1, name))
            item->setEnabled(!all);
    }
    list->ShowRowCount();
    list->Label2->setText(caption);
    if (all)
        list->update();
}

void TForm1::SelectNodeByData(int data)
{
    QTreeWidgetItem *found = nullptr;
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
        if (NodeData(*it) != data)
            continue;
        if (!IsGroupNode(*it)) {
            found = *it;
            break;
        }
        if (!found)
            found = *it;
    }
    if (found)
        TreeView1->setCurrentItem(found);
}

void TForm1::ShowSentRecords()
{
    if (auto *sent = ShownPanel<Tsendsuccess>())
        sent->ReadAgain();
    else if (auto *failed = ShownPanel<TsendLIB>())
        failed->ReadAgain();
    else if (auto *survey = ShownPanel<TSMSSearch>())
        survey->ReadAgain();
}

void TForm1::ShowReceivedRecords()
{
    SelectNodeByData(NodeCode::Received);
    if (ReceivedNode)
        ReceivedNode->setText(0, CountCaption(QStringLiteral("已接收记录"), UnreadCount(2)));
    // The list is read again with the user's period, condition and order.
    if (auto *inbox = ShownPanel<Treceivedfom>())
        inbox->Reload();
}
