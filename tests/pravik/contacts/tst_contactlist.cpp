// The contact list window: what the main window shows in it, marking from
// clicks, buttons and the popup menu, deletion with its rights and questions,
// add and change through the contact window, moving rows, the grid's columns
// and sort, and copying.
#include <QPushButton>
#include <QSqlRecord>
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "pravik/contacts/contactlistpanel.h"
#include "pravik/contacts/contactmodel.h"
#include "pravik/contacts/contactrecordwindow.h"
#include "core/contacts/contactservices.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "widgets/navigationtree.h"
#include "widgets/gridrows.h"
#include "pravik/contacts/gridqueries.h"
#include "programfolder.h"
#include "testdefaults.h"
#include "quietmainwindow.h"
#include "readback.h"
#include "widgets/modalwindows.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QTest>

namespace {

QList<int> marked()
{
    // These are the contact list's marks (the selected column); the chooser's marks live in
    // iSselect, as mainWindowShowsGroups shows.
    return ids("select ContactID from TableContacts where selected<>0 order by ContactID");
}

// Contacts 1..8 (4 has no number); groups 101 A [1,2,3], 102 B [3,5], 103 C
// (empty). View 70 shows name and number.
const QStringList Fixture = {
    "insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (101,'A',8),(102,'B',8),(103,'C',8)",
    "insert into TableContacts (ContactID, ContactName, ContactMobil1, Email) values "
    "(1,'c1','13800000001','m1'),(2,'c2','13800000002','m2'),(3,'c3','13800000003','m3'),(4,'c4',null,'m4'),"
    "(5,'c5','13800000005','m5'),(6,'c6','13800000006','m6'),(7,'c7','13800000007','m7'),"
    "(8,'c8','13800000008','m8')",
    "insert into GrpConRelation (GroupID, ContactID) values (101,1),(101,2),(101,3),(102,3),(102,5)",
    "insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition, visible) values "
    "(70,'ContactName','姓名',1,1),(70,'Email','电子邮件',2,0),(70,'ContactMobil1','手机或小灵通1',3,1)",
};

// A list showing a group (8: all contacts) as the main window loads it.
std::unique_ptr<TContactListsForm> showList(int group)
{
    // Group 8 is loaded through getfield, as the main window loads the list of all contacts; any
    // other group goes through getGroupfield.
    auto list = std::make_unique<TContactListsForm>();
    list->ShownGroupId = group;
    if (group == 8)
        list->getfield(ContactViewId());
    else
        list->getGroupfield(ContactViewId());
    // The count label is filled here from RowCount, standing in for the main window, so tests can
    // compare it with the row count.
    list->Label4->setText(QString::number(list->RowCount()));
    return list;
}

void setRow(TContactListsForm &list, int row)
{
    // Rows are 1-based here: row 2 becomes model row 1. The column is 3, the first column after
    // the fixed mark, number and hidden id columns.
    list.dbgrid1->setCurrentIndex(list.GridModel()->index(row - 1, 3));
}

QTreeWidgetItem *node(TForm1 &form, int data)
{
    for (QTreeWidgetItemIterator it(form.TreeView1); *it; ++it) {
        // View nodes are skipped because a view can carry the same data value as a group node.
        if (NodeData(*it) == data && NodeKindOf(*it) != NodeKind::View)
            return *it;
    }
    return nullptr;
}

// Counts the contact windows run (and what their list asked for).
struct RecordWindowProbe {
    int runs = 0;
    int editMode = 0;
    int contactId = 0;
    RecordWindowProbe()
    {
        // This stands in for the contact window's modal run. It never shows the window and always
        // answers Rejected, so nothing is saved. It records the EditMode and EditContactId that
        // the form's list asked for, or -1 when the form has no list.
        ModalStandIn::answer<TContactinfoForm>([this](TContactinfoForm &form) {
            ++runs;
            editMode = form.ContactList ? form.ContactList->EditMode : -1;
            contactId = form.ContactList ? form.ContactList->EditContactId : -1;
            return int(QDialog::Rejected);
        });
    }
    ~RecordWindowProbe() { ModalStandIn::clear(); }
};

} // namespace

class TestContactList : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        UseTestDefaults();
        // 2 is the source that changes from the list itself use; addAndChange checks that it
        // returns to 2.
        ContactEditSource = 2;
        ChooserContactId = 0;
    }

    void mainWindowShowsGroups();
    void marking_data();
    void marking();
    void countComesAfterTheFirstPage_data();
    void countComesAfterTheFirstPage();
    void rowNumbersShowWhole_data();
    void rowNumbersShowWhole();
    void deleting_data();
    void deleting();
    void deletingTakesTheMemberships_data();
    void deletingTakesTheMemberships();
    void addAndChange();
    void moveRows();
    void columnsAndSort();
    void copying();
};

void TestContactList::mainWindowShowsGroups()
{
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    QVERIFY(execAll({"update TableContacts set selected=1, iSselect=1 where ContactID=2"}));
    auto form = quietMainWindow();
    struct Case {
        int node;
        QString rows;
    };
    // Expected counts come from the fixture: A holds 1, 2 and 3; B holds 3 and 5; C is empty; 8
    // shows all eight contacts.
    for (const Case &c : {Case{101, "3"}, Case{102, "2"}, Case{103, "0"}, Case{8, "8"}}) {
        form->TreeView1->setCurrentItem(node(*form, c.node));
        QVERIFY(form->ContactListsForm);
        QCOMPARE(form->ContactListsForm->Label4->text(), c.rows);
        QCOMPARE(form->ContactListsForm->RowCount(), c.rows.toInt());
    }
    // A new list clears the contact list's marks, never the chooser's.
    QCOMPARE(marked(), QList<int>{});
    // Contact 2 was marked in both columns before the lists loaded; only its iSselect mark
    // remains.
    QCOMPARE(ids("select ContactID from TableContacts where iSselect<>0"), QList<int>{2});

    // The user-field extension sets the main window's flag.
    QVERIFY(!form->HaveNewField);
    // The extension must succeed and must set the main window's HaveNewField flag.
    QVERIFY(ContactModel::ExtendUserFields());
    QVERIFY(form->HaveNewField);
}

void TestContactList::marking_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("expected");
    // Each step reads "action:row". The row, when given and in range, becomes the current row
    // before the action runs.
    QTest::addColumn<QStringList>("messages");
    // Rows of the all-contacts view are the contact ids 1..8.
    QTest::newRow("click row 3, range to row 7") << 8 << "" << QStringList{"click:3", "between:7"}
                                                 << QList<int>{3, 4, 5, 6, 7} << QStringList{};
    // Clicking row 7 and then ranging to row 7 flips only that row twice, leaving no mark.
    QTest::newRow("range on the anchor row inverts it only")
        << 8 << "" << QStringList{"click:7", "between:7"} << QList<int>{} << QStringList{};
    // Row 4 (contact 4 has no number) sets no anchor, so the range to row 3 starts from row 1 and
    // yields 1, 2, 3.
    QTest::newRow("row without number: no mark, no anchor")
        << 8 << "" << QStringList{"click:4", "between:3"} << QList<int>{1, 2, 3} << QStringList{};
    QTest::newRow("click on the check box column leaves it to the box")
        << 8 << "" << QStringList{"clickbox:2"} << QList<int>{} << QStringList{};
    QTest::newRow("above from row 1") << 8 << "" << QStringList{"above:1"} << QList<int>{} << QStringList{};
    QTest::newRow("above from row 5") << 8 << "" << QStringList{"above:5"} << QList<int>{1, 2, 3, 4, 5} << QStringList{};
    QTest::newRow("below from the last row") << 8 << "" << QStringList{"below:8"} << QList<int>{} << QStringList{};
    QTest::newRow("unmark below row 3") << 8 << "" << QStringList{"selectall", "unbelow:3"} << QList<int>{1, 2}
                                        << QStringList{};
    QTest::newRow("unmark above row 6") << 8 << "" << QStringList{"selectall", "unabove:6"} << QList<int>{7, 8}
                                        << QStringList{};
    QTest::newRow("invert") << 8 << "" << QStringList{"click:2", "invert"} << QList<int>{1, 3, 4, 5, 6, 7, 8}
                            << QStringList{};
    // Contact 8 is outside A and keeps its mark while A's 1, 2 and 3 are added.
    QTest::newRow("all of a group keeps other marks") << 101 << "8" << QStringList{"selectall"} << QList<int>{1, 2, 3, 8}
                                                      << QStringList{};
    // In B, contact 3 is unmarked and 5 is marked; contact 8, outside B, is not touched.
    QTest::newRow("invert a group") << 102 << "3,8" << QStringList{"invert"} << QList<int>{5, 8} << QStringList{};
    QTest::newRow("unmark all clears every mark") << 101 << "1,8" << QStringList{"none"} << QList<int>{}
                                                  << QStringList{};
    // Contacts 4, 6, 7 and 8 are in no group; the earlier mark on 1 is replaced.
    QTest::newRow("contacts without group") << 8 << "1" << QStringList{"ungrouped"} << QList<int>{4, 6, 7, 8}
                                            << QStringList{};
    QTest::newRow("contacts without group on a group") << 101 << "1" << QStringList{"ungrouped"} << QList<int>{1}
                                                       << QStringList{"请先选择联系人组"};
    QTest::newRow("cancel filter clears every mark") << 101 << "1,8" << QStringList{"selectall", "cancelfilter"}
                                                    << QList<int>{} << QStringList{};
    // Each of the three steps on the empty group only shows the message, and the mark on 1 stays.
    QTest::newRow("empty group") << 103 << "1" << QStringList{"none", "above:1", "between:1"} << QList<int>{1}
                                 << QStringList{"没有任何数据!", "没有任何数据!", "没有任何数据!"};
}

void TestContactList::countComesAfterTheFirstPage_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("row200");
    QTest::addColumn<int>("last");
    // 1008 is the 8 fixture contacts plus 1000 new ones. Model index 199 is row 200, which is the
    // 192nd new contact, id 1192; the last row is id 2000.
    QTest::newRow("all contacts") << 8 << 1008 << 1192 << 2000;
    // Every third of the new contacts, spread among the others; three of
    // them listed twice show once.
    QTest::newRow("a group of spread members") << 104 << 333 << 1600 << 1999;
}

// 1000 contacts more than the fixture: the grid shows its first page without
// waiting for the count, the count label fills in when the count is in, and
// Ctrl+End goes to the last contact in one press even before. The rows past
// the first page are the right ones, and the marking of every row and of the
// rows below one reaches each of them.
void TestContactList::countComesAfterTheFirstPage()
{
    QFETCH(int, group);
    QFETCH(int, rows);
    QFETCH(int, row200);
    QFETCH(int, last);
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    // The recursive query adds ids 1001..1000+n, each with a distinct number built from 139 and
    // 10000000+i.
    QVERIFY(execAll({"with recursive n(i) as (select 1 union all select i+1 from n where i<1000) "
                     "insert into TableContacts (ContactID, ContactName, ContactMobil1) "
                     "select 1000+i, 'n'||i, '139'||(10000000+i) from n",
                     "insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (104,'D',8)",
                     "insert into GrpConRelation (GroupID, ContactID) select 104, ContactID from TableContacts "
                     "where ContactID>1000 and (ContactID-1000)%3=0",
                     "insert into GrpConRelation (GroupID, ContactID) values (104,1003),(104,1600),(104,1999)"}));
    enum { Wait, CtrlEnd, Export };
    // Each way uses a fresh list, so the count is checked both when nothing forces it and when
    // Ctrl+End or the export count ask for rows beyond the first page.
    for (const int way : {Wait, CtrlEnd, Export}) {
        TContactListsForm list;
        list.ShownGroupId = group;
        if (group == 8)
            list.getfield(ContactViewId());
        else
            list.getGroupfield(ContactViewId());
        list.ShowRowCount();
        // Until the count arrives, the label shows the ellipsis and the model holds exactly one
        // page.
        QCOMPARE(list.Label4->text(), QStringLiteral("…"));
        QCOMPARE(list.GridModel()->rowCount(), ContactGridModel::PageSize);
        if (way == CtrlEnd) {
            list.Panel1->show();
            list.dbgrid1->setFocus();
            QTest::keyClick(list.dbgrid1, Qt::Key_End, Qt::ControlModifier);
            QCOMPARE(list.dbgrid1->currentIndex().row(), rows - 1);
            // A single Ctrl+End press reaches the true last row, index rows−1, before the count
            // label is filled.
            QCOMPARE(list.CurrentContactId(), last);
        } else if (way == Export) {
            // What the grid's export counts.
            QCOMPARE(GridRowCount(list.dbgrid1), rows);
        }
        QTRY_COMPARE(list.Label4->text(), QString::number(rows));
        // Once the count is in, the model holds every row, and index 199 and the last index name
        // the expected contacts.
        QCOMPARE(list.GridModel()->rowCount(), rows);
        QCOMPARE(list.GridModel()->contactIdAt(199), row200);
        QCOMPARE(list.GridModel()->contactIdAt(rows - 1), last);
    }
    // Marking every row, then clearing and marking from row 200 down.
    auto list = showList(group);
    // Marking all must also reach rows that were never fetched onto the first page; Label5 shows
    // the same total.
    list->SelectAll->click();
    QCOMPARE(marked().size(), rows);
    QCOMPARE(list->Label5->text(), QString::number(rows));
    list->menuItem("UnmarkAll")->trigger();
    setRow(*list, 200);
    list->MarkBelowClick();
    const QList<int> below = marked();
    // From row 200 down, rows−199 rows are marked: for all contacts, 1008−199 = 809, from 1192 to
    // 2000.
    QCOMPARE(below.size(), rows - 199);
    QCOMPARE(below.first(), row200);
    QCOMPARE(below.last(), last);
}

// 序号 is wide enough for the largest row number of the group shown, also
// once the count of a long one is in.
void TestContactList::rowNumbersShowWhole_data()
{
    QTest::addColumn<int>("group");
    QTest::newRow("all contacts") << 8;
    QTest::newRow("a group") << 101;
}

void TestContactList::rowNumbersShowWhole()
{
    QFETCH(int, group);
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    QVERIFY(execAll({"with recursive n(i) as (select 1 union all select i+1 from n where i<1200) "
                     "insert into TableContacts (ContactID, ContactName, ContactMobil1) "
                     "select 1000+i, 'n'||i, '139'||(10000000+i) from n",
                     "insert into GrpConRelation (GroupID, ContactID) select 101, ContactID from TableContacts "
                     "where ContactID>1000"}));
    // 1200 new contacts make 1208 rows in all, and A's 3 plus the 1200 new members make 1203.
    const int rows = group == 8 ? 1208 : 1203;
    TContactListsForm list;
    list.ShownGroupId = group;
    list.resize(800, 600);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list, WaitLimitMs));
    // The grid is loaded only after the window is shown, so the column layout happens on a visible
    // grid.
    group == 8 ? list.getfield(ContactViewId()) : list.getGroupfield(ContactViewId());
    QTRY_COMPARE(list.GridModel()->rowCount(), rows);
    const auto fits = [&](int row) {
        const QModelIndex number = list.GridModel()->index(row, 1);
        // Column 1 is the number column; it fits when its width is at least the size hint of the
        // cell asked about.
        return list.dbgrid1->columnWidth(1) >= list.dbgrid1->sizeHintForIndex(number).width();
    };
    // The number shown on the last row is its 1-based position, here the four-digit 1208 or 1203.
    QCOMPARE(list.GridModel()->index(rows - 1, 1).data().toString(), QString::number(rows));
    QVERIFY2(fits(rows - 1), qPrintable(QString::number(list.dbgrid1->columnWidth(1))));
    // Reading the same statement again lays the columns out again.
    list.ReloadGrid();
    QTRY_COMPARE(list.GridModel()->rowCount(), rows);
    QVERIFY(fits(rows - 1));
}

void TestContactList::marking()
{
    QFETCH(int, group);
    QFETCH(QString, before);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, expected);
    QFETCH(QStringList, messages);
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    auto list = showList(group);
    // Marks are written directly to the table, so the grid is reloaded before the steps, as it is
    // after any marking.
    if (!before.isEmpty()) {
        // Marks written behind the grid: it is read again, as after any marking.
        QVERIFY(execAll({"update TableContacts set selected=1 where ContactID in (" + before + ")"}));
        list->ReloadGrid();
    }
    // Only the messages raised by the steps themselves are compared.
    MsgBox::clearRecorded();
    for (const QString &step : steps) {
        const QString action = step.section(':', 0, 0);
        // Steps without a row part give 0, so no current row is set for them.
        const int row = step.section(':', 1, 1).toInt();
        // Out-of-range rows, as on the empty group, leave the current row as it is.
        if (row > 0 && row <= list->RowCount())
            setRow(*list, row);
        if (action == "click")
            list->CellClick(list->GridModel()->index(row - 1, 3));
        else if (action == "clickbox")
            list->CellClick(list->GridModel()->index(row - 1, 0));
        else if (action == "between")
            list->MarkBetweenClick();
        else if (action == "above")
            list->MarkAboveClick();
        else if (action == "below")
            list->MarkBelowClick();
        else if (action == "unabove")
            list->UnmarkAboveClick();
        else if (action == "unbelow")
            list->UnmarkBelowClick();
        else if (action == "selectall")
            list->SelectAll->click();
        else if (action == "invert")
            list->TurnOver->click();
        else if (action == "none")
            list->menuItem("UnmarkAll")->trigger();
        else if (action == "ungrouped")
            list->menuItem("SelectUngrouped")->trigger();
        else if (action == "cancelfilter") {
            list->menuItem("CancelFilter")->trigger();
            // Cancelling the filter must set the marked count to 0 at once, without waiting for
            // the timer.
            QCOMPARE(list->Label5->text(), QString("0"));
        }
    }
    QCOMPARE(marked(), expected);
    QCOMPARE(takeRecordedTexts(), messages);
    // The grid shows the marks, and the count tick shows how many there are.
    for (int row = 0; row < list->RowCount(); ++row)
        QCOMPARE(list->GridModel()->isMarked(row), expected.contains(list->GridModel()->contactIdAt(row)));
    // The timer slot is called directly; it must update Label5 and leave the timer stopped, and no
    // range must remain pending.
    list->Timer1Timer();
    QCOMPARE(list->Label5->text(), QString::number(expected.size()));
    QVERIFY(!list->Timer1->isActive());
    QVERIFY(!list->RangeMode);
}

void TestContactList::deleting_data()
{
    QTest::addColumn<int>("isOperator");
    QTest::addColumn<QString>("rights");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("marks");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QList<int>>("contacts");
    QTest::addColumn<QString>("rowsAfter");
    // The tenth character of a row's expected message list is never read; each row expects the
    // exact messages in order.
    const QList<int> everyone = {1, 2, 3, 4, 5, 6, 7, 8};
    // Contact 1 is only in A and is deleted. Contact 3 is also in B, so only its A membership
    // goes, and the question counts both marks. Contact 2 is left alone in the group.
    QTest::newRow("group: only member goes, shared one leaves")
        << 0 << "" << 101 << "1,3" << int(MsgBox::IdOk) << QStringList{"已选中2条记录，确定是否删除?"}
        << QList<int>{2, 3, 4, 5, 6, 7, 8} << "1";
    // Marks on 5 and 8, outside A, count as no selection, so nothing is asked or deleted.
    QTest::newRow("group: marks elsewhere are not counted")
        << 0 << "" << 101 << "5,8" << int(MsgBox::IdOk) << QStringList{"您没有选择数据，无法进行删除"} << everyone << "3";
    QTest::newRow("group: cancelled") << 0 << "" << 101 << "1" << int(MsgBox::IdCancel)
                                      << QStringList{"已选中1条记录，确定是否删除?"} << everyone << "3";
    // In the list of all contacts, contacts 3 and 6 are deleted themselves, leaving six rows.
    QTest::newRow("all contacts") << 0 << "" << 8 << "3,6" << int(MsgBox::IdOk)
                                  << QStringList{"此操作将会删除所选数据的所有相关记录，确定是否删除?"}
                                  << QList<int>{1, 2, 4, 5, 7, 8} << "6";
    QTest::newRow("empty group") << 0 << "" << 103 << "1" << int(MsgBox::IdOk)
                                 << QStringList{"没有任何数据,不能进行删除!"} << everyone << "0";
    QTest::newRow("operator without rights string") << 1 << "" << 101 << "1" << int(MsgBox::IdOk)
                                                    << QStringList{"只有系统管理员才能进行此操作！"} << everyone << "3";
    // Judging by the two rows, the right checked here is the second character of AuthSet: 0
    // refuses, 1 allows.
    QTest::newRow("operator without right 2") << 1 << "101111111111111" << 101 << "1" << int(MsgBox::IdOk)
                                              << QStringList{"您没有权限"} << everyone << "3";
    QTest::newRow("operator with right 2") << 1 << "010000000000000" << 8 << "4" << int(MsgBox::IdOk)
                                           << QStringList{"此操作将会删除所选数据的所有相关记录，确定是否删除?"}
                                           << QList<int>{1, 2, 3, 5, 6, 7, 8} << "7";
}

void TestContactList::deleting()
{
    QFETCH(int, isOperator);
    QFETCH(QString, rights);
    QFETCH(int, group);
    QFETCH(QString, marks);
    QFETCH(int, answer);
    QFETCH(QStringList, messages);
    QFETCH(QList<int>, contacts);
    QFETCH(QString, rowsAfter);
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    if (!rights.isEmpty())
        AddParamRows({"AuthSet|" + rights + "|SysSet"});
    auto list = showList(group);
    QVERIFY(execAll({"update TableContacts set selected=1 where ContactID in (" + marks + ")"}));
    // The operator flag is set after the list is loaded and before the delete button is clicked.
    IsOperator = isOperator;
    // The scripted answer replies to the confirmation box; rows that show no question never use
    // it.
    MsgBox::scriptAnswers({answer});
    list->Button3->click();
    QCOMPARE(takeRecordedTexts(), messages);
    QCOMPARE(ids("select ContactID from TableContacts order by ContactID"), contacts);
    // No membership outlives its contact.
    QCOMPARE(ids("select count(*) from GrpConRelation where ContactID not in (select ContactID from TableContacts)"),
             QList<int>{0});
    QCOMPARE(list->Label4->text(), rowsAfter);
    QCOMPARE(list->RowCount(), rowsAfter.toInt());
}

void TestContactList::deletingTakesTheMemberships_data()
{
    QTest::addColumn<bool>("older");
    // A positive fromRow clicks that row alone; a negative one makes |fromRow| current and marks
    // from it down.
    QTest::addColumn<int>("fromRow"); // marks that row alone, or every row from it down (negative)
    QTest::addColumn<int>("contactsLeft");
    QTest::addColumn<int>("membershipsLeft");
    // 308 contacts, 455 memberships; contact 3 (row 3) is in A and B, rows
    // 9 on are the 300 added, each in D and every second also in A.
    QTest::newRow("one contact") << false << 3 << 307 << 453;
    QTest::newRow("one contact of an older database") << true << 3 << 307 << 453;
    // From row 9 down, the 300 added contacts go with their 450 memberships, leaving 8 contacts
    // and the fixture's 5.
    QTest::newRow("more than a page") << false << -9 << 8 << 5;
    QTest::newRow("more than a page of an older database") << true << -9 << 8 << 5;
}

// Contacts deleted from the list of all contacts take their memberships
// along, the others keep theirs, also in a database made before memberships
// went with their contacts (it is opened by the program first).
void TestContactList::deletingTakesTheMemberships()
{
    QFETCH(bool, older);
    QFETCH(int, fromRow);
    QFETCH(int, contactsLeft);
    QFETCH(int, membershipsLeft);
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    QVERIFY(execAll({"with recursive n(i) as (select 1 union all select i+1 from n where i<300) "
                     "insert into TableContacts (ContactID, ContactName, ContactMobil1) "
                     "select 1000+i, 'n'||i, '139'||(10000000+i) from n",
                     "insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (104,'D',8)",
                     "insert into GrpConRelation (GroupID, ContactID) select 104, ContactID from TableContacts "
                     "where ContactID>1000",
                     "insert into GrpConRelation (GroupID, ContactID) select 101, ContactID from TableContacts "
                     "where ContactID>1000 and ContactID%2=0"}));
    if (older) {
        // Dropping the trigger makes the database look older; DataModuleCreate then opens it as
        // the program does before any list is shown.
        QVERIFY(execAll({"drop trigger tr_TableContacts_memberships"}));
        QVERIFY(DataModule1->DataModuleCreate());
    }
    auto list = showList(8);
    setRow(*list, qAbs(fromRow));
    if (fromRow > 0)
        list->CellClick(list->GridModel()->index(fromRow - 1, 3));
    else
        list->MarkBelowClick();
    // The marks must equal the contacts that are expected to go: 1 for a single row, 300 from row
    // 9 down.
    QCOMPARE(marked().size(), 308 - contactsLeft);
    MsgBox::scriptAnswers({MsgBox::IdOk});
    list->Button3->click();
    QCOMPARE(takeRecordedTexts(), QStringList{"此操作将会删除所选数据的所有相关记录，确定是否删除?"});
    QCOMPARE(ids("select count(*) from TableContacts"), QList<int>{contactsLeft});
    QCOMPARE(ids("select count(*) from GrpConRelation"), QList<int>{membershipsLeft});
    QCOMPARE(ids("select count(*) from GrpConRelation where ContactID not in (select ContactID from TableContacts)"),
             QList<int>{0});
    QCOMPARE(list->RowCount(), contactsLeft);
}

void TestContactList::addAndChange()
{
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    RecordWindowProbe probe;

    // Adding needs a group and right 1.
    auto all = showList(8);
    // The all-contacts list refuses to add a contact and does not run the contact window.
    all->AddContact->click();
    QCOMPARE(takeRecordedTexts(), QStringList{"请选择分组进行添加"});
    QCOMPARE(probe.runs, 0);
    auto group = showList(101);
    // This AuthSet starts with 0, so an operator is refused; a non-operator then gets the window
    // in add mode, EditMode 1.
    AddParamRows({"AuthSet|011111111111111|SysSet"});
    IsOperator = 1;
    group->AddContact->click();
    QCOMPARE(takeRecordedTexts(), QStringList{"您没有权限"});
    QCOMPARE(probe.runs, 0);
    IsOperator = 0;
    group->AddContact->click();
    QCOMPARE(probe.runs, 1);
    QCOMPARE(probe.editMode, 1);

    // Changing takes the contact under the cursor, and the cursor stays on it.
    setRow(*group, 2);
    // Changing opens the window in mode 2 for contact 2. Its number is kept in EditContactMobile,
    // and the cursor stays on contact 2.
    group->ChangeContact->click();
    QCOMPARE(probe.runs, 2);
    QCOMPARE(probe.editMode, 2);
    QCOMPARE(probe.contactId, 2);
    QCOMPARE(group->EditContactMobile, QString("13800000002"));
    QCOMPARE(group->CurrentContactId(), 2);

    // Nothing to change in an empty group.
    auto empty = showList(103);
    // Both change paths on the empty group only show their message; the run count stays at 2.
    empty->ChangeContact->click();
    empty->menuItem("OpenContact")->trigger();
    QCOMPARE(takeRecordedTexts(), (QStringList{"没有要修改的记录!", "没有要修改的联系人！"}));
    QCOMPARE(probe.runs, 2);

    // The recipient chooser changes its contact through a list of its own
    // when no contact panel is shown; that list clears the marks.
    QVERIFY(execAll({"update TableContacts set selected=1"}));
    // The static entry point opens a list of its own for contact 5 in change mode, and that list
    // clears every mark set just before.
    TContactListsForm::EditFromChooser(5);
    QCOMPARE(probe.runs, 3);
    QCOMPARE(probe.editMode, 2);
    QCOMPARE(probe.contactId, 5);
    QCOMPARE(marked(), QList<int>{});
    // The next change from the list is the list's own again.
    QCOMPARE(ContactEditSource, 2);
}

void TestContactList::moveRows()
{
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    QVERIFY(execAll({"update TableContacts set selected=1, bReadonly1=1 where ContactID=2"}));
    auto list = showList(8);
    // Every field that belongs to the contact is read back, including the hidden Email, the mark
    // and a lock.
    const QString record = "select ContactName, ContactMobil1, Email, selected, bReadonly1 from TableContacts where ContactID=%1";
    const QStringList two = rows(record.arg(2));
    const QStringList three = rows(record.arg(3));

    // "下移": contact c2 moves whole (hidden Email, marks, locks, groups) to row 3.
    setRow(*list, 2);
    // Moving down swaps the records of ids 2 and 3. The memberships follow the contents, so B's 3
    // becomes 2 while A keeps 1, 2 and 3.
    list->menuItem("MoveDown")->trigger();
    QCOMPARE(rows(record.arg(3)), two);
    QCOMPARE(rows(record.arg(2)), three);
    QCOMPARE(rows("select GroupID, ContactID from GrpConRelation order by GroupID, ContactID"),
             (QStringList{"101:1", "101:2", "101:3", "102:2", "102:5"}));
    // The cursor follows the moved contact to row 3, where the grid now shows c2.
    QCOMPARE(list->CurrentRow(), 3);
    QCOMPARE(list->GridModel()->data(list->GridModel()->index(2, 3)).toString(), QString("c2"));
    // "上移" brings it back.
    list->menuItem("MoveUp")->trigger();
    QCOMPARE(rows(record.arg(2)), two);
    QCOMPARE(list->CurrentRow(), 2);

    // At either end nothing changes.
    const QStringList before = rows("select * from TableContacts order by ContactID");
    setRow(*list, 8);
    // At the last row moving down, and at the first row moving up, change no record.
    list->MoveDownClick();
    setRow(*list, 1);
    list->MoveUpClick();
    QCOMPARE(rows("select * from TableContacts order by ContactID"), before);
}

void TestContactList::columnsAndSort()
{
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    auto list = showList(8);
    QHeaderView *header = list->dbgrid1->horizontalHeader();
    ContactGridModel *model = list->GridModel();
    // The fixed columns: mark, number, hidden id, ..., five hidden locks.
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("选择"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("序号"));
    QVERIFY(header->isSectionHidden(2));
    // The last five columns are the hidden lock columns; column 2 is the hidden id.
    for (int c = model->columnCount() - 5; c < model->columnCount(); ++c)
        QVERIFY(header->isSectionHidden(c));
    QCOMPARE(header->sectionSize(0), 30);
    QCOMPARE(header->sectionSize(3), 100);

    // Moving a column of view 66 (the default) writes the new order to view 66.
    const QString shown66 = "select columnName from tGridViewSetFields where GridViewid=66 and visible<>0 "
                            "order by colPosition limit 2";
    const QStringList before66 = rows(shown66);
    // Swapping the first two visible data columns of view 66 swaps their stored order.
    header->moveSection(4, 3);
    QCOMPARE(rows(shown66), (QStringList{before66.value(1), before66.value(0)}));
    // Fixed columns do not move.
    header->moveSection(0, 5);
    // A fixed column dragged away stays in place: visual 0 is still logical 0.
    QCOMPARE(header->logicalIndex(0), 0);

    // With view 70 on show, the move goes to view 70; view 66 keeps its positions.
    QVERIFY(execAll({"update tParamSet set value='70' where name='defaultview'"}));
    list->getfield(ContactViewId());
    QCOMPARE(model->fieldName(3), QString("ContactName"));
    const QString view70 = "select columnName, colPosition from tGridViewSetFields where GridViewid=70 order by colPosition";
    const QString view66 = "select columnName, colPosition from tGridViewSetFields where GridViewid=66 order by colPosition";
    const QStringList before66all = rows(view66);
    header->resizeSection(3, 140);
    header->moveSection(3, 4);
    // ContactName moves after the mobile column; the hidden Email keeps position 2, so the order
    // becomes mobile 1, Email 2, name 3.
    QCOMPARE(rows(view70), (QStringList{"ContactMobil1:1", "Email:2", "ContactName:3"}));
    QCOMPARE(rows(view66), before66all);
    QCOMPARE(header->logicalIndex(4), 3); // the grid keeps the user's arrangement
    // The 140 given to the name column is stored under its new visual place, 4.
    QCOMPARE(GridQueries::StoredWidths().value(4), 140); // the width is stored at its new place

    // Title clicks: ascending, descending, unsorted; the cursor stays on its contact.
    setRow(*list, 3);
    const int contact = list->CurrentContactId();
    // Three clicks cycle the order: ascending by name (c1, c2, c3), descending (c8, c7, c6), then
    // unsorted id order again.
    const QList<int> expected[] = {{1, 2, 3}, {8, 7, 6}, {1, 2, 3}};
    QCOMPARE(model->fieldName(3), QString("ContactName"));
    for (const QList<int> &first : expected) {
        emit header->sectionClicked(3);
        QCOMPARE(QList<int>({model->contactIdAt(0), model->contactIdAt(1), model->contactIdAt(2)}), first);
        // Row numbers are positions, so the first row shows 1 in every order.
        QCOMPARE(model->data(model->index(0, 1)).toInt(), 1);
        QCOMPARE(list->CurrentContactId(), contact);
    }
    QVERIFY(!header->isSortIndicatorShown());
}

void TestContactList::copying()
{
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    auto list = showList(101);
    QGuiApplication::clipboard()->setText("before");
    // With these rights an operator may not copy; the clipboard keeps its earlier text.
    AddParamRows({"AuthSet|111000000000000|SysSet"});
    IsOperator = 1;
    list->menuItem("CopyAll")->trigger();
    QCOMPARE(takeRecordedTexts(), QStringList{"您没有权限"});
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
    // Ctrl+C in the grid: the same right, without a message.
    QTest::keyClick(list->dbgrid1, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
    QCOMPARE(takeRecordedTexts(), QStringList{});

    IsOperator = 0;
    list->menuItem("CopyAll")->trigger();
    QCOMPARE(takeRecordedTexts(), QStringList{"复制完毕！您可以粘贴到EXCEL或记事本中！"});
    const QStringList lines = QGuiApplication::clipboard()->text().split("\r\n");
    QVERIFY(lines.value(0).startsWith("姓名\t手机或小灵通1\t"));
    QVERIFY(lines.value(3).startsWith("c3\t13800000003\t"));
}

QTEST_MAIN(TestContactList)
#include "tst_contactlist.moc"
