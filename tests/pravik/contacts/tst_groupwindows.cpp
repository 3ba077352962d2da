// The contact groups' windows: the check-box tree of the group pickers, and
// the main window's group commands (popup menu, drag and drop on the
// navigation tree).
#include "data/appglobals.h"
#include "widgets/checktreeview.h"
#include "contactgroups.h"
#include "pravik/contacts/contactlistpanel.h"
#include "shell/groupdialogs.h"
#include "pravik/contacts/groupmovedialog.h"
#include "core/contacts/grouptree.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "widgets/navigationtree.h"
#include "ownxserver.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "widgets/modalwindows.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeWidgetItemIterator>
#include <QTest>

namespace {

// Walks the main window's navigation tree depth first and returns the first node whose data equals
// id, passing over view nodes so that a view carrying the same number is never taken for the
// group; returns nullptr when nothing matches, which deleteCommand relies on to prove a node is
// gone.
QTreeWidgetItem *groupNode(TForm1 &form, int id)
{
    for (QTreeWidgetItemIterator it(form.TreeView1); *it; ++it) {
        if (NodeData(*it) == id && NodeKindOf(*it) != NodeKind::View)
            return *it;
    }
    return nullptr;
}

// Captions of the direct children of node in tree order; a null node gives an empty list because
// the loop tests node before touching it.
QStringList childCaptions(QTreeWidgetItem *node)
{
    QStringList captions;
    for (int i = 0; node && i < node->childCount(); ++i)
        captions << node->child(i)->text(0);
    return captions;
}

} // namespace

class TestGroupWindows : public QObject {
    Q_OBJECT

private slots:
    // Qt calls this before every test function and every data row, so the operator flag set by a
    // deleteCommand row, and any recorded message boxes or scripted dialog answers, cannot carry
    // into the next row.
    void init()
    {
        IsOperator = 0;
        MsgBox::clearRecorded();
        ModalStandIn::clear();
    }

    void checkTree_data();
    void checkTree();

    void addGroupCommand_data();
    void addGroupCommand();
    void addedGroupShowsAtOnce_data();
    void addedGroupShowsAtOnce();
    void renameCommand();
    void deleteCommand_data();
    void deleteCommand();
    void groupDrop_data();
    void groupDrop();
    void contactDrop_data();
    void contactDrop();
};

void TestGroupWindows::checkTree_data()
{
    QTest::addColumn<QList<int>>("tickAll"); // SetCheckedAll(node, true) for these ids, in order
    QTest::addColumn<QList<int>>("untick");  // then SetChecked(node, false)
    QTest::addColumn<QString>("ids");
    QTest::newRow("nothing") << QList<int>() << QList<int>() << "";
    // SetCheckedAll on 101 ticks it and its descendants 103 and 104, but not its siblings 102 and
    // 105.
    QTest::newRow("a subtree") << QList<int>{101} << QList<int>() << "101,103,104";
    // SetChecked affects the node alone: unticking 103 leaves its child 104 ticked, giving
    // 101,104.
    QTest::newRow("subtree less one") << QList<int>{101} << QList<int>{103} << "101,104";
    // Ticking all below the root 8 and then unticking each of the five groups leaves only the
    // root.
    QTest::newRow("root alone") << QList<int>{8} << QList<int>{101, 102, 103, 104, 105} << "8";
    // CheckedIdText follows tree order, not tick order: 104 sits under 103 under 101, which comes
    // before 102 and 105, so ticking 105,102,104 yields 104,102,105.
    QTest::newRow("tree order") << QList<int>{105, 102, 104} << QList<int>() << "104,102,105";
}

void TestGroupWindows::checkTree()
{
    QFETCH(QList<int>, tickAll);
    QFETCH(QList<int>, untick);
    QFETCH(QString, ids);
    ProgramFolder folder;
    QVERIFY(execAll(GroupFixture));
    TCheckTreeview tree;
    // LoadGroups builds the tree from the fixture and returns its root, whose UserRole data is 8.
    QTreeWidgetItem *root = tree.LoadGroups();
    QCOMPARE(root->text(0), QStringLiteral("联系人"));
    QHash<int, QTreeWidgetItem *> byId;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        byId.insert((*it)->data(0, Qt::UserRole).toInt(), *it);
        // Every node carries a box, unticked at first.
        QVERIFY((*it)->data(0, Qt::CheckStateRole).isValid());
        QVERIFY(!tree.IsChecked(*it));
    }
    QCOMPARE(byId.keys().size(), 6); // the root and the five groups below it
    // A node added later gets its box too.
    auto *late = new QTreeWidgetItem(byId[105], {"late"});
    QVERIFY(late->data(0, Qt::CheckStateRole).isValid());
    delete late;

    // The "nothing" row expects an empty result after this call, so a null node must tick nothing.
    tree.SetCheckedAll(nullptr, true);
    for (int id : tickAll)
        tree.SetCheckedAll(byId[id], true);
    for (int id : untick)
        tree.SetChecked(byId[id], false);
    QCOMPARE(tree.CheckedIdText(), ids);
}

void TestGroupWindows::addGroupCommand_data()
{
    QTest::addColumn<int>("parentNode"); // data of the node selected (a view code when not a group)
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("storedParent"); // -1: nothing stored
    QTest::addColumn<int>("image");
    // A group directly below the root gets image 11; one below another group gets 9.
    QTest::newRow("below the contact root") << 8 << true << 8 << 11;
    QTest::newRow("below a group") << 101 << true << 101 << 9;
    QTest::newRow("below an SMS group") << 106 << true << 106 << 9;
    QTest::newRow("cancelled") << 101 << false << -1 << 0;
    // 27 is a view node rather than a group, so the command must store nothing there.
    QTest::newRow("below a record view") << 27 << true << -1 << 0;
}

void TestGroupWindows::addGroupCommand()
{
    QFETCH(int, parentNode);
    QFETCH(bool, accept);
    QFETCH(int, storedParent);
    QFETCH(int, image);
    ProgramFolder folder;
    QVERIFY(execAll(GroupFixture));
    auto form = quietMainWindow();
    // The quotes in the name check that it is stored and shown exactly as typed.
    const QString name = QStringLiteral("O'Neil \"新\"");
    // Scripted reply for the add-group dialog: it types the name, then clicks Button1 to accept or
    // Button2 to cancel, and returns the dialog's result as its exec would.
    ModalStandIn::answer<TAddgroupForm>([&](TAddgroupForm &add) {
        add.Edit1->setText(name);
        QTest::mouseClick(accept ? add.Button1 : add.Button2, Qt::LeftButton);
        return add.result();
    });
    // Groups (ids of 100 and up) and the root 8 are found by their data; any other code is a view,
    // reached through SelectNodeByData.
    if (parentNode >= 100 || parentNode == 8)
        form->TreeView1->setCurrentItem(groupNode(*form, parentNode));
    else
        form->SelectNodeByData(parentNode);
    const QStringList before = groupRows();
    form->addGroupClick();

    // Nothing stored means the table is row for row as before.
    if (storedParent < 0) {
        QCOMPARE(groupRows(), before);
        return;
    }
    // The new group has the highest GroupID, and its row reads "id:name:parent".
    const int id = QueryInteger("select max(GroupID) from TableContactsGroup");
    QCOMPARE(groupRows().last(), QString::number(id) + ":" + name + ":" + QString::number(storedParent));
    QVERIFY(form->NewGroupNode);
    QCOMPARE(form->NewGroupNode->text(0), name);
    QCOMPARE(NodeData(form->NewGroupNode), id);
    QCOMPARE(NodeImage(form->NewGroupNode), image);
    QCOMPARE(NodeData(form->NewGroupNode->parent()), parentNode);
    QVERIFY(IsGroupNode(form->NewGroupNode));
}

void TestGroupWindows::addedGroupShowsAtOnce_data()
{
    WINDOW_MANAGER_ROWS();
    QTest::addColumn<int>("parentNode");
    QTest::addColumn<int>("groups"); // groups of the tree: 0 a new user's, 1 the fixture's, 2 with 60 more
    QTest::addColumn<bool>("toggled"); // the user double-clicked the parent first
    QTest::newRow("below the contact root") << 8 << 1 << false;
    QTest::newRow("below the contact root without groups") << 8 << 0 << false;
    QTest::newRow("below the contact root, toggled") << 8 << 1 << true;
    QTest::newRow("below the contact root without groups, toggled") << 8 << 0 << true;
    QTest::newRow("below the contact root of a long list") << 8 << 2 << false;
    QTest::newRow("below a group with groups") << 101 << 1 << false;
    QTest::newRow("below a group with groups, toggled") << 101 << 1 << true;
    QTest::newRow("below a group without groups") << 102 << 1 << false;
    QTest::newRow("below a group without groups, toggled") << 102 << 1 << true;
}

// 增加分组 from the tree's own popup menu, as the user reaches it, under the
// window manager: the new group is on screen in the tree at once (read back
// from the X server), without opening its parent or scrolling to it.
void TestGroupWindows::addedGroupShowsAtOnce()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    QFETCH(int, parentNode);
    QFETCH(int, groups);
    ProgramFolder folder;
    // Zero leaves the table as a new user's would be; the loop below then adds 60 root-level
    // groups for the long-list row.
    if (groups > 0)
        QVERIFY(execAll(GroupFixture));
    for (int i = 0; groups > 1 && i < 60; ++i)
        QVERIFY(execAll({QStringLiteral("insert into TableContactsGroup (GroupName, ParentGroupID) values ('L%1', 8)").arg(i)}));
    auto form = quietMainWindow();
    // The window must be shown and exposed before item geometry and screen grabs mean anything.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    ModalStandIn::answer<TAddgroupForm>([](TAddgroupForm &add) {
        QTest::keyClicks(add.Edit1, "G1");
        QTest::mouseClick(add.Button1, Qt::LeftButton);
        return add.result();
    });
    QTreeWidget *tree = form->TreeView1;
    QTreeWidgetItem *parent = groupNode(*form, parentNode);
    QVERIFY(parent);
    // Brings the parent into the viewport so the click point computed next lands on it.
    tree->scrollToItem(parent);
    QFETCH(bool, toggled);
    const QPoint at = tree->visualItemRect(parent).center();
    // For the toggled rows, a click and double-click on the parent first, as a user would, before
    // the menu is opened.
    if (toggled) {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::qWait(300);
    }
    // QTest's right clicks do not produce a context-menu event, so one is sent explicitly between
    // the press and the release.
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &menuEvent);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, at);
    // The menu appears asynchronously, hence the retrying check; the command is then found by its
    // object name and clicked at its own geometry.
    QTRY_VERIFY(form->PopupMenu1->isVisible());
    auto *add = form->PopupMenu1->findChild<QAction *>(QStringLiteral("addGroup"));
    QVERIFY(add && add->isEnabled());
    QTest::mouseClick(form->PopupMenu1, Qt::LeftButton, {}, form->PopupMenu1->actionGeometry(add).center());
    // NewGroupNode is set once the command has added the group, which may be after the click
    // returns.
    QTRY_VERIFY(form->NewGroupNode);

    QTreeWidgetItem *added = form->NewGroupNode;
    QCOMPARE(added->text(0), QStringLiteral("G1"));
    QCOMPARE(added->parent(), parent);
    // Every ancestor of the new row must be open; the failure message names the first one still
    // collapsed.
    for (QTreeWidgetItem *up = parent; up; up = up->parent())
        QVERIFY2(up->isExpanded(), qPrintable(up->text(0)));
    // The row must have a real rectangle inside the viewport, and hit-testing its centre must find
    // the new item itself.
    const QRect shown = tree->visualItemRect(added);
    QVERIFY(!shown.isEmpty());
    QVERIFY(tree->viewport()->rect().contains(shown.center()));
    QCOMPARE(tree->itemAt(shown.center()), added);
    // What the X server shows there: the row drawn, its caption over the background.
    const QPoint corner = tree->viewport()->mapToGlobal(shown.topLeft());
    QSet<QRgb> colours;
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            // grabWindow with window 0 reads the whole screen, i.e. what the X server actually
            // displays, not what Qt believes it painted.
            const QImage row = QGuiApplication::primaryScreen()
                                   ->grabWindow(0, corner.x(), corner.y(), shown.width(), shown.height())
                                   .toImage();
            colours.clear();
            for (int y = 0; y < row.height(); ++y) {
                for (int x = 0; x < row.width(); ++x)
                    colours.insert(row.pixel(x, y));
            }
            // More than two distinct colours across the row counts as drawn; the grab is retried
            // until WaitLimitMs runs out, and the failure message gives the last count.
            return colours.size() > 2;
        }(),
        qPrintable(QStringLiteral("the new row drawn on the X server: %1 colours").arg(colours.size())), WaitLimitMs);
}

void TestGroupWindows::renameCommand()
{
    ProgramFolder folder;
    QVERIFY(execAll(GroupFixture));
    auto form = quietMainWindow();
    QTreeWidgetItem *node = groupNode(*form, 102);
    form->TreeView1->setCurrentItem(node);
    QString prefilled;
    // The dialog's field must start with the group's current name; the new name's apostrophes
    // check quoting on the way to the table.
    ModalStandIn::answer<TReNameGroupForm>([&](TReNameGroupForm &rename) {
        prefilled = rename.Edit1->text();
        rename.Edit1->setText("B's 'best'");
        QTest::mouseClick(rename.Button1, Qt::LeftButton);
        return rename.result();
    });
    // N5Click is the rename command; the result is checked both in the stored name and in the
    // node's caption.
    form->N5Click();
    QCOMPARE(prefilled, QStringLiteral("B"));
    QCOMPARE(GroupTree::Name(102), QStringLiteral("B's 'best'"));
    QCOMPARE(node->text(0), QStringLiteral("B's 'best'"));
}

void TestGroupWindows::deleteCommand_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("rights"); // an operator's rights string; "" = administrator
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("confirmed") << int(MsgBox::IdOk) << QString() << true << QStringList{"确定是否删除"};
    QTest::newRow("cancelled") << int(MsgBox::IdCancel) << QString() << false << QStringList{"确定是否删除"};
    // The two rights strings differ only in their eighth character, which decides whether the
    // operator may delete.
    QTest::newRow("operator with right 8") << int(MsgBox::IdOk) << "111111110000000" << true
                                           << QStringList{"确定是否删除"};
    QTest::newRow("operator without right 8") << int(MsgBox::IdOk) << "111111100000000" << false
                                              << QStringList{"您没有权限"};
}

void TestGroupWindows::deleteCommand()
{
    QFETCH(int, answer);
    QFETCH(QString, rights);
    QFETCH(bool, deleted);
    QFETCH(QStringList, messages);
    ProgramFolder folder;
    QVERIFY(execAll(GroupFixture));
    auto form = quietMainWindow();
    if (!rights.isEmpty()) {
        // An AuthSet row with the rights string, plus IsOperator set, makes the command consult
        // the operator's rights instead of allowing everything.
        AddParamRows({"AuthSet|" + rights + "|SysSet"});
        IsOperator = 1;
    }
    // Node 101 is kept so its children can be inspected after the deletion.
    QTreeWidgetItem *a = groupNode(*form, 101);
    // The current node 103 is deleted with its subgroup 104; NewGroupNode is pointed at 104 to
    // check that deleting that subtree clears it.
    form->TreeView1->setCurrentItem(groupNode(*form, 103));
    form->NewGroupNode = groupNode(*form, 104);
    // Drains messages from setup so that only the command's own are compared.
    folder.takeMessages();
    MsgBox::scriptAnswers({answer});
    form->deleteGroupClick();
    IsOperator = 0;
    QCOMPARE(folder.takeMessages(), messages);
    if (deleted) {
        // Deletion removes both rows 103 and 104 and 103's member row 103:4; the other groups and
        // memberships stay.
        QCOMPARE(groupRows(), (QStringList{"101:A:8", "102:B:8", "105:C:8", "106:S:25"}));
        QCOMPARE(memberRows(), (QStringList{"101:1", "101:2", "102:2", "102:3"}));
        QCOMPARE(a->childCount(), 0);
        QVERIFY(!groupNode(*form, 104));
        QVERIFY(!form->NewGroupNode);
    } else {
        // On cancel or refusal all six groups remain and A still holds A1.
        QCOMPARE(groupRows().size(), 6);
        QCOMPARE(childCaptions(a), QStringList{"A1"});
    }
}

void TestGroupWindows::groupDrop_data()
{
    QTest::addColumn<int>("dragged");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("choice"); // radio button 1, 2 or 3; 0 = "取消"
    QTest::addColumn<QString>("enabled"); // radio buttons offered, "1", "3", "2" in dialog order; "-" = no dialog
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QStringList>("rootChildren"); // captions below "联系人" afterwards
    QTest::addColumn<QStringList>("messages");
    const QStringList groups = {"101:A:8", "102:B:8", "103:A1:101", "104:A1a:103", "105:C:8", "106:S:25"};
    const QStringList members = {"101:1", "101:2", "102:2", "102:3", "103:4"};
    const QStringList roots = {"A", "B", "C"};
    // B lies below A: "移动到本组上方" is offered too.
    QTest::newRow("child of a sibling")
        << 102 << 101 << 2 << "12" << QStringList{"101:A:8", "102:B:101", "103:A1:101", "104:A1a:103", "105:C:8", "106:S:25"}
        << members << QStringList{"A", "C"} << QStringList();
    // Dropping 104 on the root offers only choice 2 and moves A1a to the top level, appended after
    // C.
    QTest::newRow("to the top level")
        << 104 << 8 << 2 << "2" << QStringList{"101:A:8", "102:B:8", "103:A1:101", "104:A1a:8", "105:C:8", "106:S:25"}
        << members << QStringList{"A", "B", "C", "A1a"} << QStringList();
    // A group dropped on its own descendant opens no dialog, changes nothing and reports the
    // message.
    QTest::newRow("into its own subgroup") << 101 << 104 << 2 << "-" << groups << members << roots
                                           << QStringList{"不能把分组移动到它自己或它的子组下"};
    QTest::newRow("onto itself") << 101 << 101 << 2 << "-" << groups << members << roots << QStringList();
    // A lies above B: "移动到本组下方" swaps names, members and subgroups.
    QTest::newRow("below the lower neighbour")
        << 101 << 102 << 3 << "32" << QStringList{"101:B:8", "102:A:8", "103:A1:102", "104:A1a:103", "105:C:8", "106:S:25"}
        << QStringList{"101:2", "101:3", "102:1", "102:2", "103:4"} << QStringList{"B", "A", "C"} << QStringList();
    QTest::newRow("above the upper neighbour")
        << 105 << 102 << 1 << "12" << QStringList{"101:A:8", "102:C:8", "103:A1:101", "104:A1a:103", "105:B:8", "106:S:25"}
        << QStringList{"101:1", "101:2", "103:4", "105:2", "105:3"} << QStringList{"A", "C", "B"} << QStringList();
    // 105 and 101 are not adjacent, so only choice 2 is offered; with 1 requested the tables stay
    // unchanged.
    QTest::newRow("not neighbours") << 105 << 101 << 1 << "2" << groups << members << roots << QStringList();
    QTest::newRow("cancelled") << 102 << 101 << 0 << "12" << groups << members << roots << QStringList();
}

void TestGroupWindows::groupDrop()
{
    QFETCH(int, dragged);
    QFETCH(int, target);
    QFETCH(int, choice);
    QFETCH(QString, enabled);
    QFETCH(QStringList, groups);
    QFETCH(QStringList, members);
    QFETCH(QStringList, rootChildren);
    QFETCH(QStringList, messages);
    ProgramFolder folder;
    QVERIFY(execAll(GroupFixture));
    auto form = quietMainWindow();
    // Stays "-" when no dialog opens; otherwise the reply below records the enabled buttons in
    // dialog order 1, 3, 2 and ticks the one matching choice.
    QString offered = "-";
    ModalStandIn::answer<TFormMove>([&](TFormMove &dialog) {
        auto *move = &dialog;
        offered.clear();
        for (auto [radio, digit] : {std::pair{move->RadioButton1, '1'}, {move->RadioButton3, '3'},
                                    {move->RadioButton2, '2'}}) {
            if (radio->isEnabled())
                offered += QLatin1Char(digit);
            if (QString(QLatin1Char(digit)) == QString::number(choice))
                radio->setChecked(true);
        }
        // A choice of 0 clicks Button2 to cancel.
        QTest::mouseClick(choice ? move->Button1 : move->Button2, Qt::LeftButton);
        return dialog.result();
    });
    QTreeWidgetItem *source = groupNode(*form, dragged);
    form->TreeView1->setCurrentItem(source);
    folder.takeMessages();
    // As in a real drag, DragOver must accept the target before DragDrop is called.
    QVERIFY(form->TreeView1DragOver(form->TreeView1, groupNode(*form, target)));
    form->TreeView1DragDrop(form->TreeView1, groupNode(*form, target));

    QCOMPARE(offered, enabled);
    QCOMPARE(groupRows(), groups);
    QCOMPARE(memberRows(), members);
    QCOMPARE(childCaptions(groupNode(*form, 8)), rootChildren);
    QCOMPARE(folder.takeMessages(), messages);
    // The tree matches the table: every group node sits below its stored parent.
    for (const QString &row : groupRows()) {
        QTreeWidgetItem *node = groupNode(*form, row.section(':', 0, 0).toInt());
        const int parent = row.section(':', 2, 2).toInt();
        QCOMPARE(node->text(0), row.section(':', 1, 1));
        QCOMPARE(NodeData(node->parent()), parent == SmsBranchGroupId ? NodeCode::Sms : parent);
        QCOMPARE(NodeImage(node), node->parent()->parent() ? 9 : 11);
    }
}

void TestGroupWindows::contactDrop_data()
{
    QTest::addColumn<int>("shown");   // node selected in the tree (the contact list shows it)
    QTest::addColumn<QString>("mobile"); // the grid's current row
    QTest::addColumn<int>("target");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<bool>("moved");
    const QStringList before = {"101:1", "101:2", "102:2", "102:3", "103:4"};
    // Checked contacts 1 and 2 leave 101 and join 105; contact 2 keeps its membership of 102.
    QTest::newRow("checked contacts move") << 101 << "13800000001" << 105
                                           << QStringList{"102:2", "102:3", "103:4", "105:1", "105:2"} << true;
    // Nobody is a member of the whole contact book: nothing moves.
    QTest::newRow("from all contacts") << 8 << "13800000001" << 105 << before << false;
    // With an empty mobile in the current row, nothing is moved.
    QTest::newRow("no current contact") << 101 << "" << 105 << before << false;
}

void TestGroupWindows::contactDrop()
{
    QFETCH(int, shown);
    QFETCH(QString, mobile);
    QFETCH(int, target);
    QFETCH(QStringList, members);
    QFETCH(bool, moved);
    ProgramFolder folder;
    QVERIFY(execAll(GroupFixture));
    auto form = quietMainWindow();
    // Selecting the node opens the contact list for it, recorded in ShownGroupId.
    form->TreeView1->setCurrentItem(groupNode(*form, shown));
    QVERIFY(form->ContactListsForm);
    QCOMPARE(form->ContactListsForm->ShownGroupId, shown);
    // The list clears every mark when it opens: check contacts 1 and 2 afterwards.
    QVERIFY(ExecSqlStatement("update TableContacts set selected = (ContactID in (1, 2))"));
    // A one-row model gives the grid a current row whose ContactMobil1 column holds mobile.
    QStandardItemModel rows(1, 2);
    rows.setHorizontalHeaderLabels({"ContactName", "ContactMobil1"});
    rows.setItem(0, 1, new QStandardItem(mobile));
    QTableView *grid = form->ContactListsForm->dbgrid1;
    grid->setModel(&rows);
    grid->setCurrentIndex(rows.index(0, 0));
    // Label5 shows the checked count, 2, so the test can see whether the move resets it.
    form->ContactListsForm->Label5->setText("2");

    // The grid as drag source makes the drop a move of contacts, not of a group.
    QVERIFY(form->TreeView1DragOver(grid, groupNode(*form, target)));
    form->TreeView1DragDrop(grid, groupNode(*form, target));
    QCOMPARE(memberRows(), members);
    // A move resets the checked count.
    QCOMPARE(form->ContactListsForm->Label5->text(), QString(moved ? "0" : "2"));
    // Detaches rows from the grid, since rows is destroyed before the form that owns the grid.
    grid->setModel(nullptr);
}


// Creates the application object and runs every private slot, with init before each row.
QTEST_MAIN(TestGroupWindows)
#include "tst_groupwindows.moc"
