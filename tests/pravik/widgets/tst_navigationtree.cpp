// The navigation tree: its nodes built from the database, what a selection
// shows in the work area, the panel switch and the drop check.
#include "records/chargerecordspanel.h"
#include "pravik/contacts/contactlistpanel.h"
#include "records/draftspanel.h"
#include "widgets/embeddedpanel.h"
#include "records/failedrecordspanel.h"
#include "core/contacts/grouptree.h"
#include "records/inboxpanel.h"
#include "shell/mainwindow.h"
#include "widgets/navigationtree.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "records/sentrecordspanel.h"
#include "records/surveyrecordspanel.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSqlQuery>
#include <QTableView>
#include <QTreeWidgetItemIterator>
#include <QTest>

namespace {

// One line per node: indent, caption, data and image.
QStringList dump(QTreeWidget *tree)
{
    // Nodes come in QTreeWidgetItemIterator order, so every parent's line comes before the lines
    // of its children, as the expected lists in treeContents_data assume.
    QStringList lines;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        int depth = 0;
        // Depth is the number of ancestors. VIP sits under 客户, which sits under the contact root,
        // so it has two ancestors and its line starts with four spaces: "    VIP|102|9".
        for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
            ++depth;
        lines << QString(depth * 2, ' ') + (*it)->text(0) + "|" + QString::number(NodeData(*it)) + "|" +
                     QString::number(NodeImage(*it));
    }
    return lines;
}

// Returns the first node in iteration order whose data and kind both match, or nullptr if none
// does. The kind is needed because data alone is not unique: a group with id 22 and the SMS
// failed-records view both carry 22.
QTreeWidgetItem *node(TForm1 &form, int data, NodeKind kind)
{
    for (QTreeWidgetItemIterator it(form.TreeView1); *it; ++it) {
        if (NodeData(*it) == data && NodeKindOf(*it) == kind)
            return *it;
    }
    return nullptr;
}

// The value the panel on show was handed; -1 for panels that take none.
int handedValue(TForm1 &form)
{
    // The panel types are tried in order and the first one on show decides. Panels without a case
    // here, such as received or charge records, give -1.
    if (auto *list = form.ShownPanel<TContactListsForm>())
        return list->ShownGroupId;
    if (auto *failed = form.ShownPanel<TsendLIB>())
        return failed->NodeCode;
    if (auto *sent = form.ShownPanel<Tsendsuccess>())
        return sent->NodeCode;
    if (auto *drafts = form.ShownPanel<TsenddraftForm>())
        return drafts->NodeCode;
    return -1;
}

// The tree's lines from the schedule node to the end when Records is loaded. The one Class 2 row,
// three Class 5 rows and one Class 4 row give the (1), (3) and (1) under fax, MMS and voice. Mail
// has no draft rows, so its caption carries no count.
const QStringList FixedTail = {
    "日程表|3|3",   "任务列表|5|4",         "传真|6|13",      "  草稿箱(1)|61000|8", "  发送失败记录|62000|6",
    "  发送成功记录|63000|7", "邮件|7|15",    "  草稿箱|71000|8", "  发送失败记录|72000|6", "  发送成功记录|73000|7",
    "彩信|9|17",    "  草稿箱(3)|91000|8",  "  发送失败记录|92000|6", "  发送成功记录|93000|7", "语音|80000|16",
    "  草稿箱(1)|81000|8", "  发送失败记录|82000|6", "  发送成功记录|83000|7", "网络管理|100000|18",
};

// Drafts: 2 SMS, 1 fax, 3 MMS, 1 voice. Received: two unread recipient rows
// and one read; charge-on-behalf: one unread.
const QStringList Records = {
    "insert into tSMSLists (SMSId, SMSType, Class) values (1,0,null),(2,0,null),(3,0,2),(4,0,5),(5,0,5),(6,0,5),"
    "(7,0,4),(8,1,null)",
    "insert into tSMSLists (SMSId, SMSType, Read) values (50,2,0),(51,2,1),(60,3,0)",
    "insert into tSMSListsChild (smsId, phone) values (50,'1'),(50,'2'),(51,'3'),(60,'4')",
};

// 101 and 104 hang under the contact root's code 8, and 102 and 103 form a chain below 101. 105
// names 25 as its parent.
const QStringList Groups = {
    "insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (101,'客户',8),(102,'VIP',101),"
    "(103,'老客户',102),(104,'供应商',8),(105,'群发',25)",
};

} // namespace

// Each test builds its own ProgramFolder and main window, so no tree state carries over from one
// data row to the next.
class TestNavigationTree : public QObject {
    Q_OBJECT

private slots:
    void treeContents_data();
    void treeContents();
    void selectionShowsPanel_data();
    void selectionShowsPanel();
    void surveyTotals();
    void receivedRecords();
    void homePageCloses();
    void panelSwitch_data();
    void panelSwitch();
    void defaultView_data();
    void defaultView();
    void dropCheck_data();
    void dropCheck();
};

void TestNavigationTree::treeContents_data()
{
    QTest::addColumn<QStringList>("fixture");
    QTest::addColumn<QStringList>("expected"); // the whole tree, or its first lines when it ends with "..."
    QTest::addColumn<int>("selected");         // data of the node selected by the build; 0 = none

    // With no groups the build selects nothing: the contact root has no children and the SMS
    // branch holds only its six views.
    QTest::newRow("empty database") << QStringList()
                                    << QStringList{"联系人|8|0",
                                                   "短信|2|2",
                                                   "  草稿箱|21|8",
                                                   "  发送失败记录|22|6",
                                                   "  发送成功记录|23|7",
                                                   "  已接收记录|24|10",
                                                   "  代扣费记录|25|12",
                                                   "  调查记录|27|14",
                                                   "日程表|3|3",
                                                   "任务列表|5|4",
                                                   "传真|6|13",
                                                   "  草稿箱|61000|8",
                                                   "  发送失败记录|62000|6",
                                                   "  发送成功记录|63000|7",
                                                   "邮件|7|15",
                                                   "  草稿箱|71000|8",
                                                   "  发送失败记录|72000|6",
                                                   "  发送成功记录|73000|7",
                                                   "彩信|9|17",
                                                   "  草稿箱|91000|8",
                                                   "  发送失败记录|92000|6",
                                                   "  发送成功记录|93000|7",
                                                   "语音|80000|16",
                                                   "  草稿箱|81000|8",
                                                   "  发送失败记录|82000|6",
                                                   "  发送成功记录|83000|7",
                                                   "网络管理|100000|18"}
                                    << 0;
    // The (2) on SMS drafts matches records 1 and 2, the SMSType 0 rows with no Class. Unread
    // record 50 has two recipient rows and record 51 is read, so received shows (2), and record 60
    // gives the charge view (1). First-level groups take image 11 and deeper ones image 9. 群发,
    // whose parent is 25, sits in the SMS branch ahead of its views. The build selects the first
    // group, 101.
    QTest::newRow("groups and counts") << Groups + Records
                                       << QStringList{"联系人|8|0",
                                                      "  客户|101|11",
                                                      "    VIP|102|9",
                                                      "      老客户|103|9",
                                                      "  供应商|104|11",
                                                      "短信|2|2",
                                                      "  群发|105|11",
                                                      "  草稿箱(2)|21|8",
                                                      "  发送失败记录|22|6",
                                                      "  发送成功记录|23|7",
                                                      "  已接收记录(2)|24|10",
                                                      "  代扣费记录(1)|25|12",
                                                      "  调查记录|27|14"} +
                                              FixedTail
                                       << 101;
    // A row whose id is the root's code would make the root its own parent.
    QTest::newRow("loops in the group table")
        << QStringList{"insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (8,'八',8),"
                       "(101,'A',8),(102,'B',103),(103,'C',102),(104,'D',101)"}
        << QStringList{"联系人|8|0", "  八|8|11", "  A|101|11", "    D|104|9", "短信|2|2", "  草稿箱|21|8", "..."} << 8;
}

void TestNavigationTree::treeContents()
{
    QFETCH(QStringList, fixture);
    QFETCH(QStringList, expected);
    QFETCH(int, selected);
    ProgramFolder folder;
    QVERIFY(execAll(fixture));
    auto form = quietMainWindow();
    const QStringList lines = dump(form->TreeView1);
    // Only a prefix is compared for the loop fixture. The row with id 8 appears as a group under
    // the root and is the node the build selects. B and C name each other as parent and appear
    // nowhere in the prefix, while D still hangs under A.
    if (expected.endsWith("...")) {
        expected.removeLast();
        // If the tree has fewer lines than the prefix, mid returns a shorter list and the
        // comparison fails.
        QCOMPARE(lines.mid(0, expected.size()), expected);
    } else {
        QCOMPARE(lines, expected);
    }
    // These members keep pointing at the SMS views under every fixture, even when a group such as
    // 群发 is also placed in the SMS branch.
    QCOMPARE(NodeData(form->DraftsNode), 21);
    QCOMPARE(NodeData(form->ReceivedNode), 24);
    QCOMPARE(NodeData(form->ChargeNode), 25);
    QCOMPARE(NodeData(form->ChargeNode->parent()), int(NodeCode::Sms));
    // The first two top-level nodes, the contact root and the SMS branch, are expanded by the
    // build.
    QVERIFY(form->TreeView1->topLevelItem(0)->isExpanded() && form->TreeView1->topLevelItem(1)->isExpanded());
    QCOMPARE(NodeData(form->TreeView1->currentItem()), selected);
    // A build that selects a group shows the contact list (panel 4) for it. Without a group, the
    // start's panel 1 is left in place.
    if (selected) {
        QVERIFY(IsGroupNode(form->TreeView1->currentItem()));
        QCOMPARE(form->CurrentNodeData, selected);
        QCOMPARE(form->CurrentPanel, 4);
    } else {
        QCOMPARE(form->CurrentPanel, 1); // the start's panel stays
    }
    // Building the tree shows no message box, even for the looped group table.
    QVERIFY(folder.takeMessages().isEmpty());
}

void TestNavigationTree::selectionShowsPanel_data()
{
    QTest::addColumn<int>("data");
    QTest::addColumn<bool>("group");
    QTest::addColumn<int>("panel"); // -1: the work area stays as it was
    QTest::addColumn<int>("value"); // handed to the panel; -1 for panels that take none
    QTest::addColumn<bool>("popup");

    // The contact root also shows the contact list, handed its own data 8, but its popup items for
    // groups are disabled (checked further down).
    QTest::newRow("contact root") << 8 << false << 4 << 8 << true;
    QTest::newRow("group") << 101 << true << 4 << 101 << true;
    // The group's id 22 equals the SMS failed view's data. The node kind makes it show the contact
    // list (4) rather than the failed records (6).
    QTest::newRow("group with a view's id") << 22 << true << 4 << 22 << true;
    QTest::newRow("SMS drafts") << 21 << false << 10 << 21 << false;
    QTest::newRow("mail drafts") << 71000 << false << 10 << 71000 << false;
    QTest::newRow("SMS failed") << 22 << false << 6 << 22 << false;
    QTest::newRow("mail failed") << 72000 << false << 6 << 72000 << false;
    QTest::newRow("SMS sent") << 23 << false << 7 << 23 << false;
    QTest::newRow("MMS sent") << 93000 << false << 7 << 93000 << false;
    // Received, charge and survey show a panel that handedValue does not read, so their value is
    // -1.
    QTest::newRow("received") << 24 << false << 8 << -1 << false;
    QTest::newRow("charge on behalf") << 25 << false << 9 << -1 << false;
    QTest::newRow("survey") << 27 << false << 11 << -1 << false;
    QTest::newRow("schedule") << 3 << false << 3 << -1 << false;
    QTest::newRow("task list") << 5 << false << 5 << -1 << false;
    QTest::newRow("network") << 100000 << false << 12 << -1 << false;
    // Branch nodes show nothing: the work area keeps the baseline panel and the very same widget.
    for (int branch : {2, 6, 7, 9, 80000})
        QTest::addRow("branch %d", branch) << branch << false << -1 << -1 << false;
}

void TestNavigationTree::selectionShowsPanel()
{
    QFETCH(int, data);
    QFETCH(bool, group);
    QFETCH(int, panel);
    QFETCH(int, value);
    QFETCH(bool, popup);
    ProgramFolder folder;
    // Group 22 duplicates the data of the SMS failed-records view, for the "group with a view's
    // id" row.
    QVERIFY(execAll({"insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (101,'客户',8),"
                     "(22,'旧组',101)"}));
    auto form = quietMainWindow();
    // The build selected the first group: the contact list shows with the popup menu.
    QCOMPARE(form->CurrentPanel, 4);
    QCOMPARE(form->TreeView1->contextMenuPolicy(), Qt::CustomContextMenu);
    // Start from another view, so that the selection below is a change.
    const int baseline = data == 3 ? 5 : 3;
    form->SelectNodeByData(baseline);
    QCOMPARE(form->CurrentPanel, baseline);
    // A view on show turns the tree's popup off; only the contact list turns it on.
    QCOMPARE(form->TreeView1->contextMenuPolicy(), Qt::PreventContextMenu);
    // Held as a QPointer so the branch rows can check that the same widget is still shown and was
    // neither replaced nor freed.
    const QPointer<QWidget> before = form->PanelForm;

    // The kind follows the data row: Group if flagged, ContactRoot for 8, otherwise View.
    QTreeWidgetItem *target = node(*form, data, group ? NodeKind::Group
                                                      : data == 8 ? NodeKind::ContactRoot : NodeKind::View);
    QVERIFY(target);
    form->TreeView1->setCurrentItem(target);

    // Both fields take the node's data on every selection, including branches that change no
    // panel.
    QCOMPARE(form->CurrentNodeData, data);
    QCOMPARE(form->SelectedNodeId, data);
    if (panel < 0) {
        QCOMPARE(form->CurrentPanel, baseline);
        QCOMPARE(form->PanelForm, before.data());
    } else {
        QCOMPARE(form->CurrentPanel, panel);
        QCOMPARE(handedValue(*form), value);
    }
    QCOMPARE(form->TreeView1->contextMenuPolicy(), popup ? Qt::CustomContextMenu : Qt::PreventContextMenu);
    // For the contact root, data is 8, so delete, rename and add-contact are expected disabled,
    // while add-group stays enabled for both.
    if (panel == 4) {
        // Delete, rename and add-contact work on groups only; the list shows the node's caption.
        for (const char *item : {"deleteGroup", "N5", "AddContact"})
            QCOMPARE(form->PopupMenu1->findChild<QAction *>(item)->isEnabled(), data != 8);
        QVERIFY(form->PopupMenu1->findChild<QAction *>("addGroup")->isEnabled());
        QCOMPARE(form->ContactListsForm->Label2->text(), target->text(0));
        // The fixture has no contacts, so the list's count label reads 0.
        QCOMPARE(form->ContactListsForm->Label4->text(), QStringLiteral("0"));
        // 66 is also what GetDefaultViewId returns when the stored default view is missing or
        // unreadable, as defaultView shows.
        QCOMPARE(form->CurrentViewId, 66);
    }
}

void TestNavigationTree::surveyTotals()
{
    ProgramFolder folder;
    // Survey sends: 10 - 2 delivered to someone, 5 - 0 to nobody, and an ordinary send.
    QVERIFY(execAll({"insert into tSMSLists (SMSId, SMSType, Class, SMSCount, SMSErrCount) values "
                     "(1,1,1,10,2),(2,1,1,5,0),(3,1,null,7,0)",
                     "insert into tSMSListsChild (smsId, errorCode) values (1,null),(1,'9'),(2,'9'),(3,'')"}));
    auto form = quietMainWindow();
    form->SelectNodeByData(27);
    auto *survey = form->ShownPanel<TSMSSearch>();
    QVERIFY(survey);
    // Only record 1 counts: 10 sent minus 2 errors gives 8. Record 2 has no delivered recipient,
    // since its only child row carries error 9, and record 3 has no survey Class.
    QCOMPARE(survey->Footer(6), QStringLiteral("8"));
    QCOMPARE(survey->Footer(2), QStringLiteral("合计"));
    QCOMPARE(survey->FooterColor, QColor(Qt::yellow));

    // No survey send at all: the total reads 0.
    QVERIFY(execAll({"delete from tSMSLists where Class=1"}));
    // Selecting another view first makes the return to 27 a change, so the survey panel is built
    // again and rereads the totals.
    form->SelectNodeByData(23);
    form->SelectNodeByData(27);
    QCOMPARE(form->ShownPanel<TSMSSearch>()->Footer(6), QStringLiteral("0"));
}

void TestNavigationTree::receivedRecords()
{
    ProgramFolder folder;
    auto form = quietMainWindow();
    // Before any received record exists, the caption carries no count.
    QCOMPARE(form->ReceivedNode->text(0), QStringLiteral("已接收记录"));
    QVERIFY(execAll({"insert into tSMSLists (SMSId, SMSType, Read) values (50,2,0)",
                     "insert into tSMSListsChild (smsId, phone) values (50,'1'),(50,'2'),(50,'3')"}));
    // The one unread record has three recipient rows, so the count becomes (3). The call also
    // selects the received node and shows panel 8.
    form->ShowReceivedRecords();
    QCOMPARE(form->ReceivedNode->text(0), QStringLiteral("已接收记录(3)"));
    QCOMPARE(form->TreeView1->currentItem(), form->ReceivedNode);
    QCOMPARE(form->CurrentPanel, 8);
    // Again while the inbox shows: it stays and is counted again (one row per recipient).
    form->ShowReceivedRecords();
    QCOMPARE(form->CurrentPanel, 8);
    // The second call counts the recipient rows again rather than the records, so the inbox's own
    // label reads 3.
    QCOMPARE(form->ShownPanel<Treceivedfom>()->lrecord->text(), QStringLiteral("3"));
}

void TestNavigationTree::homePageCloses()
{
    ProgramFolder folder;
    QVERIFY(execAll(Groups));
    auto form = quietMainWindow();
    QAction *home = form->action("ToolButton10");
    QVERIFY(home);
    // The home action is made checkable and checked so that selecting a node must uncheck it.
    home->setCheckable(true);
    home->setChecked(true);
    int clicks = 0;
    connect(home, &QAction::triggered, this, [&] { ++clicks; });
    form->TreeView1->setCurrentItem(node(*form, 104, NodeKind::Group));
    QVERIFY(!home->isChecked());
    // Selecting the group triggers the checked home action exactly once and leaves it unchecked,
    // then shows the contact list.
    QCOMPARE(clicks, 1);
    QCOMPARE(form->CurrentPanel, 4);
}

void TestNavigationTree::panelSwitch_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("caption");
    QTest::newRow("1") << 1 << "TfrmPerson" << "联系人";
    QTest::newRow("2") << 2 << "TfrmSMS" << "短信";
    QTest::newRow("3") << 3 << "Tdaytablefom" << "日程表";
    QTest::newRow("4") << 4 << "TContactListsForm" << "联系人列表";
    QTest::newRow("5") << 5 << "Ttasklist" << "任务列表";
    QTest::newRow("6") << 6 << "TsendLIB" << "发送失败记录";
    QTest::newRow("7") << 7 << "Tsendsuccess" << "发送成功记录";
    QTest::newRow("8") << 8 << "Treceivedfom" << "已接收数据";
    QTest::newRow("9") << 9 << "TsendFee_" << "代扣费记录";
    QTest::newRow("10") << 10 << "TsenddraftForm" << "草稿箱";
    QTest::newRow("11") << 11 << "TSMSSearch" << "市场调查";
    QTest::newRow("12") << 12 << "TNET" << "网络版管理";
}

void TestNavigationTree::panelSwitch()
{
    QFETCH(int, n);
    QFETCH(QString, className);
    QFETCH(QString, caption);
    ProgramFolder folder;
    auto form = quietMainWindow();
    // Each shown panel contributes its top widget named Panel1 as a direct child of Panel2.
    // Counting them shows how many panels are in the work area.
    auto shownPanels = [&] { return form->Panel2->findChildren<QWidget *>("Panel1", Qt::FindDirectChildrenOnly); };

    const QPointer<QWidget> previous = form->PanelForm;
    QVERIFY(previous);
    // 777 is an arbitrary value. Only panels 4, 6, 7 and 10 report what they were handed, so the
    // others give -1 below.
    form->ShowPanel(n, 777);
    QCOMPARE(form->CurrentPanel, n);
    QCOMPARE(form->PanelForm->metaObject()->className(), className.toLatin1());
    QCOMPARE(form->PanelForm->windowTitle(), caption);
    QCOMPARE(shownPanels().size(), 1);
    QCOMPARE(shownPanels().first(), static_cast<TEmbeddedPanelForm *>(form->PanelForm)->Panel1);
    // The panel's window stays hidden; only its Panel1, placed inside Panel2, is shown.
    QVERIFY(form->PanelForm->isHidden()); // only its top panel shows
    QCOMPARE(handedValue(*form), QList<int>({4, 6, 7, 10}).contains(n) ? 777 : -1);
    // The contact-list and drafts pointers are set only while their own panel is the one shown.
    QCOMPARE(form->ContactListsForm != nullptr, n == 4);
    QCOMPARE(form->senddraftForm != nullptr, n == 10);
    // The previous panel is freed, its window and top panel both.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(previous.isNull());

    // Any other number only removes the panel.
    const QPointer<QWidget> shown = form->PanelForm;
    // Rows 1 to 11 pass 13 and row 12 passes 0, so numbers just past both ends of 1..12 are tried.
    // Either way, CurrentPanel becomes 0.
    form->ShowPanel(n == 12 ? 0 : 13);
    QCOMPARE(form->CurrentPanel, 0);
    QVERIFY(!form->PanelForm && !form->ContactListsForm && !form->senddraftForm);
    QVERIFY(shownPanels().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(shown.isNull());
}

void TestNavigationTree::defaultView_data()
{
    // The stored text is read with surrounding blanks ignored. A missing row, an empty value or a
    // non-number each fall back to 66.
    QTest::addColumn<QString>("stored"); // "-" = no row
    QTest::addColumn<int>("view");
    QTest::newRow("number") << "12" << 12;
    QTest::newRow("blanks around") << " 7 " << 7;
    QTest::newRow("missing") << "-" << 66;
    QTest::newRow("not a number") << "abc" << 66;
    QTest::newRow("empty") << "" << 66;
}

void TestNavigationTree::defaultView()
{
    QFETCH(QString, stored);
    QFETCH(int, view);
    ProgramFolder folder;
    auto form = quietMainWindow();
    // The existing row is deleted first, so the value read is only the one this data row adds.
    QVERIFY(ExecSqlStatement("delete from tParamSet where name='defaultview'"));
    if (stored != "-")
        AddParamRows({"defaultview|" + stored + "|SysSet"});
    QCOMPARE(form->GetDefaultViewId(), view);
    // A bad stored value falls back silently, with no message box.
    QVERIFY(folder.takeMessages().isEmpty());
}

void TestNavigationTree::dropCheck_data()
{
    // A tree drag is accepted on groups and on the contact root; a grid drag only on groups; a
    // label drag never.
    QTest::addColumn<QString>("source"); // "tree", "grid" or "label"
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("group");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("tree on group") << "tree" << 101 << true << true;
    QTest::newRow("grid on group") << "grid" << 101 << true << true;
    QTest::newRow("label on group") << "label" << 101 << true << false;
    QTest::newRow("tree on contact root") << "tree" << 8 << false << true;
    QTest::newRow("grid on contact root") << "grid" << 8 << false << false;
    // Group 25 and the charge view share data 25. Only the group accepts, so the node kind
    // decides, not the data.
    QTest::newRow("grid on group with a view's id") << "grid" << 25 << true << true;
    QTest::newRow("grid on charge records") << "grid" << 25 << false << false;
    QTest::newRow("tree on charge records") << "tree" << 25 << false << false;
    QTest::newRow("grid on fax drafts") << "grid" << 61000 << false << false;
    // Branch nodes refuse drops from the tree too.
    QTest::newRow("tree on SMS branch") << "tree" << 2 << false << false;
    QTest::newRow("grid on SMS sent") << "grid" << 23 << false << false;
}

void TestNavigationTree::dropCheck()
{
    QFETCH(QString, source);
    QFETCH(int, target);
    QFETCH(bool, group);
    QFETCH(bool, accepted);
    ProgramFolder folder;
    QVERIFY(execAll({"insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (101,'客户',8),"
                     "(25,'旧组',8)"}));
    auto form = quietMainWindow();
    QTableView grid;
    QLabel label;
    QObject *from = source == "tree" ? static_cast<QObject *>(form->TreeView1)
                                     : source == "grid" ? static_cast<QObject *>(&grid) : &label;
    QTreeWidgetItem *on = node(*form, target, group ? NodeKind::Group
                                                    : target == 8 ? NodeKind::ContactRoot : NodeKind::View);
    QVERIFY(on);
    QCOMPARE(form->TreeView1DragOver(from, on), accepted);
    // A drag over no node is refused whatever its source.
    QVERIFY(!form->TreeView1DragOver(from, nullptr));
}

QTEST_MAIN(TestNavigationTree)
#include "tst_navigationtree.moc"
