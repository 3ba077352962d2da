// The contact book's tools: the duplicate filter and the number clean-up,
// copy and move between groups, the group export read back, the grid views,
// the user fields, the second and third mobile columns, the special date's
// caption and the group chooser that returns ids; then the contact list's
// buttons and menu items opening them from the running main window.
#include "data/appglobals.h"
#include "widgets/checktreeview.h"
#include "pravik/contacts/contactlistpanel.h"
#include "pravik/contacts/contactmodel.h"
#include "pravik/contacts/contactrecordwindow.h"
#include "pravik/contacts/contactsettings.h"
#include "pravik/contacts/contacttools.h"
#include "calendar/datesearch.h"
#include "pravik/contacts/groupchooser.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "pravik/contacts/numbertools.h"
#include "programfolder.h"
#include "testdefaults.h"
#include "quietmainwindow.h"
#include "readback.h"
#include "data/spreadsheetreader.h"
#include "shell/systemsettings.h"
#include "pravik/contacts/viewdialogs.h"
#include "sending/phonewindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QTest>

namespace {

// Returns the ids of every contact whose selected flag is nonzero, in ascending ContactID order.
// The fixed order lets tests compare against literal lists no matter how the tools wrote the
// marks. The result covers the whole table, not one group, so marks left outside a group's scope
// show up too.
QList<int> marked()
{
    return ids("select ContactID from TableContacts where selected<>0 order by ContactID");
}

// Groups 101 A > 102 B (nested), 103 C; contacts 1..9.
const QStringList Groups = {
    "insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (101,'A',8),(102,'B',101),(103,'C',8)",
};

// Runs fn once the next modal window opens (then closes it if still open).
void onModal(std::function<void(QWidget *)> fn)
{
    // A zero-delay timer fires only once the event loop runs, and that happens inside the modal
    // window's own exec. So the caller must call onModal before the action that opens the window.
    // Each pass that finds no modal window queues another try. The callback therefore runs on the
    // first modal window that appears, whichever class it is.
    QTimer::singleShot(0, [fn] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w) {
            onModal(fn);
            return;
        }
        // The callback may close the window itself, for example by clicking a button. Rejecting
        // only a dialog that is still visible lets the blocked exec return in either case, and
        // leaves an already closed one alone.
        fn(w);
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
            dialog->reject();
    });
}

// Walks every item of the tree, at any depth, and matches the group id stored under Qt::UserRole
// in column 0. It returns null when no item carries the id, and callers pass that result straight
// on.
QTreeWidgetItem *treeNode(TCheckTreeview *tree, int id)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == id)
            return *it;
    return nullptr;
}

} // namespace

// Each private slot is one Qt Test case. The _data slots feed rows to the slot of the same name
// without the suffix. Every case builds its own data in a fresh ProgramFolder.
class TestContactTools : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before every test function, and again before each data row, so globals changed by
        // one case, such as IsOperator or recorded message texts, start from the defaults each
        // time.
        UseTestDefaults();
    }

    void duplicates_data();
    void duplicates();
    void duplicateColumns();
    void invalidNumbers_data();
    void invalidNumbers();
    void invalidNumbersStayInScope();
    void numberCorrection();
    void copyAndMove_data();
    void copyAndMove();
    void exportGroupsReadBack();
    void viewsRoundTrip();
    void viewsDialog();
    void userFields();
    void userFieldsDialog();
    void extraMobileColumns();
    void specialDateName();
    void groupIdPicker();
    void groupChooserDialog();
    void listButtonsOpenTheTools();
};

void TestContactTools::duplicates_data()
{
    // The expected list is the full set of marks in the table after MarkDuplicates runs. Because
    // it is table-wide, it also covers contacts outside the group.
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QList<int>>("expected");
    // Group 101 holds 5 and 9 with A, 7 with B, 11 and 12 with an empty
    // number, 13 and 14 without number; 20 (outside, A) was marked before.
    QTest::newRow("group: every copy but the first") << 101 << "ContactMobil1" << QList<int>{9, 20};
    // With the root group 8, contact 20 joins the scope and is a copy of 5, so it is marked for
    // that reason. Contact 9 is the group's copy of 5. Contact 7's old mark is dropped, and so are
    // the marks on 11 and 14, whose numbers are empty or null. The result is the same {9, 20}.
    QTest::newRow("all contacts") << 8 << "ContactMobil1" << QList<int>{9, 20};
    // By name, 5 and 7 share 'x', so 7 is the copy that stays marked. 9's 'y' is unique, and 20
    // outside keeps its earlier mark.
    QTest::newRow("by name in the group") << 101 << "ContactName" << QList<int>{7, 20};
}

void TestContactTools::duplicates()
{
    QFETCH(int, group);
    QFETCH(QString, column);
    QFETCH(QList<int>, expected);
    ProgramFolder folder;
    QVERIFY(execAll(Groups));
    QVERIFY(execAll({
        "insert into TableContacts (ContactID, ContactName, ContactMobil1, selected) values "
        "(5,'x','13800000001',0),(7,'x','13800000002',1),(9,'y','13800000001',0),(11,'z','',1),(12,'w','',0),"
        "(13,'v',null,0),(14,'u',null,1),(20,'t','13800000001',1)",
        "insert into GrpConRelation (GroupID, ContactID) values (101,5),(101,7),(101,9),(101,11),(101,12),(101,13),"
        "(101,14)",
    }));
    // The call redoes the marks inside the scope. The earlier marks on 7, 11 and 14 are gone
    // afterwards, although their rows were inserted with selected=1.
    QVERIFY(ContactTools::MarkDuplicates(group, column));
    // On all contacts the one outside the group is a copy of 5 as well.
    QCOMPARE(marked(), expected);
    // A column that does not exist makes the call report failure instead of marking anything.
    QVERIFY(!ContactTools::MarkDuplicates(group, "NoSuchColumn"));

    // The contact list shows the duplicates with the copies marked.
    TContactListsForm list;
    list.ShownGroupId = group;
    // Loads the grid columns of view 66 before filtering, and Label4 is seeded with the group's
    // row count as the list would show it.
    list.getGroupfield(66);
    list.Label4->setText(QString::number(list.RowCount()));
    list.DupColumn = column;
    // The filter reads its column from DupColumn, so DupColumn has to be set before the call.
    NumberTools::FilterDuplicates(&list);
    QVERIFY(list.DupFilterOn);
    if (column == "ContactMobil1") {
        // The copies of A (and the contacts with an empty number, shown unmarked).
        QCOMPARE(list.RowCount(), group == 8 ? 5 : 4);
        QVERIFY(!list.GridModel()->isMarked(list.GridModel()->rowOfContact(5)));
        QVERIFY(list.GridModel()->isMarked(list.GridModel()->rowOfContact(9)));
        QVERIFY(!list.GridModel()->isMarked(list.GridModel()->rowOfContact(11)));
        QCOMPARE(list.GridModel()->rowOfContact(7), -1);
    }
    // "取消过滤" shows the group again without marks.
    list.CancelFilterClick();
    QVERIFY(!list.DupFilterOn);
    QCOMPARE(marked(), QList<int>{});
}

void TestContactTools::duplicateColumns()
{
    ProgramFolder folder;
    // Adds a date, a bool and a hidden text user field to view 66. The hidden text field is still
    // offered, while date and bool fields are left out, as are Birthday, SpecialDate and Remark.
    QVERIFY(execAll({"insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition, visible) values "
                     "(66,'dateUserDef1','日1',30,1),(66,'boolUserDef1','是1',31,1),(66,'txtUserDef1','文1',32,0)"}));
    QStringList columns;
    for (const auto &c : ContactTools::DuplicateColumns())
        columns << c.column;
    QVERIFY(columns.contains("ContactMobil1"));
    QVERIFY(columns.contains("txtUserDef1"));
    for (const char *gone : {"Birthday", "SpecialDate", "Remark", "dateUserDef1", "boolUserDef1"})
        QVERIFY2(!columns.contains(gone), gone);

    // The dialog fills its combo box from the same column list, and RepeatColumns keeps the column
    // names in the same order as the items.
    TFormRepeat dialog(nullptr);
    QCOMPARE(dialog.ComboBox1->count(), columns.size());
    QCOMPARE(dialog.RepeatColumns, columns);
    // Confirming with no column chosen only records the prompt; no marking happens.
    dialog.Button1->click();
    QCOMPARE(takeRecordedTexts(), QStringList{"请选择字段"});
}

void TestContactTools::invalidNumbers_data()
{
    QTest::addColumn<QString>("number");
    // Each character is the expected outcome for one kind, in order 1, 2, 3. For example, "010"
    // means that only kind 2 marks the number.
    QTest::addColumn<QString>("marks"); // marked by kind 1, 2, 3 ('1' = marked)
    QTest::newRow("mobile 13") << "13812345678" << "001";
    QTest::newRow("mobile 15") << "15812345678" << "001";
    QTest::newRow("mobile 18") << "18812345678" << "001";
    // A 14 prefix counts as invalid for all three kinds, unlike 13, 15 and 18, which only kind 3
    // marks.
    QTest::newRow("mobile 14") << "14812345678" << "111";
    QTest::newRow("PHS 12") << "075512345678" << "010";
    QTest::newRow("PHS 11") << "07551234567" << "010";
    QTest::newRow("10 digits") << "1381234567" << "111";
    QTest::newRow("letters") << "abc" << "111";
    QTest::newRow("12 characters with letters") << "0755123456ab" << "111";
    QTest::newRow("a quote") << "0755'234567" << "111";
    // An empty string is marked by every kind, while a real NULL, the next row, is never marked.
    QTest::newRow("empty") << "" << "111";
    // The text "null" is turned into an SQL NULL by invalidNumbers; it is not stored as a literal
    // number.
    QTest::newRow("null") << "null" << "000";
}

void TestContactTools::invalidNumbers()
{
    QFETCH(QString, number);
    QFETCH(QString, marks);
    ProgramFolder folder;
    QSqlQuery insert(DataModule1->ADOConnection1());
    insert.prepare("insert into TableContacts (ContactID, ContactMobil1, selected) values (1, ?, 1)");
    // An empty QVariant binds as SQL NULL.
    insert.addBindValue(number == "null" ? QVariant() : QVariant(number));
    QVERIFY(insert.exec());
    // The row starts marked on every pass, yet kinds that find the number valid leave nothing
    // marked. Each call therefore clears the marks in its scope before setting new ones. With
    // "13812345678", kinds 1 and 2 give 0 marks and kind 3 gives 1.
    for (int kind = 1; kind <= 3; ++kind) {
        QVERIFY(ContactTools::MarkInvalidNumbers(8, kind));
        QCOMPARE(marked().size(), marks.at(kind - 1) == '1' ? 1 : 0);
    }
}

void TestContactTools::invalidNumbersStayInScope()
{
    ProgramFolder folder;
    QVERIFY(execAll(Groups));
    QVERIFY(execAll({
        "insert into TableContacts (ContactID, ContactMobil1, selected) values (1,'abc',0),(2,'13812345678',1),"
        "(3,'x y',1),(4,'075512345678',0)",
        "insert into GrpConRelation (GroupID, ContactID) values (101,1),(101,2),(101,4)",
    }));
    // Only 1, 2 and 4 belong to group 101. The marks there are recomputed: 'abc' and the 12-digit
    // 0755 number are marked, and 2's earlier mark is dropped.
    QVERIFY(ContactTools::MarkInvalidNumbers(101, 2));
    // The group's marks are redone; 3 outside keeps its mark, valid or not.
    QCOMPARE(marked(), (QList<int>{1, 3, 4}));
}

void TestContactTools::numberCorrection()
{
    ProgramFolder folder;
    QVERIFY(execAll(Groups));
    struct Case {
        int id;
        QString before, after;
    };
    // Traced through FixNumberPrefixes: case 1 loses +86. Cases 2, 3 and 6 gain a leading 0. Case
    // 4 loses its leading 0. Case 10 keeps +86 because only 9 digits follow it. Cases 8 and 9 are
    // then cleared of '-', '(' and ')' by StripPunctuationInScope.
    const QList<Case> cases = {
        {1, "+8613812345678", "13812345678"}, {2, "8613812345678", "08613812345678"}, {3, "2012345678", "02012345678"},
        {4, "013812345678", "13812345678"},   {5, "13812345678", "13812345678"},      {6, "1012345", "01012345"},
        {7, "abc", "abc"},                    {8, "138-1234-5678", "13812345678"},    {9, "(0755)12345678", "075512345678"},
        {10, "+86138123456", "+86138123456"},
    };
    QSqlQuery insert(DataModule1->ADOConnection1());
    insert.prepare("insert into TableContacts (ContactID, ContactMobil1) values (?, ?)");
    for (const Case &c : cases) {
        insert.addBindValue(c.id);
        insert.addBindValue(c.before);
        QVERIFY(insert.exec());
    }
    // A contact outside the group shown keeps its number.
    QVERIFY(execAll({"insert into TableContacts (ContactID, ContactMobil1) values (30, '+8613812345678')",
                     "insert into GrpConRelation (GroupID, ContactID) select 101, ContactID from TableContacts where "
                     "ContactID<30"}));
    // The counts match the trace above: one +86 removed, three zeros added, one zero removed.
    const ContactTools::PrefixFixes fixes = ContactTools::FixNumberPrefixes(101);
    QVERIFY(fixes.ok);
    QCOMPARE(fixes.removed86, 1);
    QCOMPARE(fixes.added0, 3);
    QCOMPARE(fixes.removed0, 1);
    QList<qint64> seen;
    // The callback fires once per row in scope, 10 here, with that total each time. The return
    // value counts only the rows that actually changed, cases 8 and 9.
    QCOMPARE(ContactTools::StripPunctuationInScope(101, [&](qint64 row, qint64 total, qint64) {
                 seen << row;
                 QCOMPARE(total, qint64(cases.size()));
             }),
             2);
    QCOMPARE(seen.size(), cases.size());
    for (const Case &c : cases)
        QCOMPARE(rows(QString("select ContactMobil1 from TableContacts where ContactID=%1").arg(c.id)).value(0), c.after);
    QCOMPARE(rows("select ContactMobil1 from TableContacts where ContactID=30"), QStringList{"+8613812345678"});

    // Through the list: both questions answered, both results shown.
    TContactListsForm list;
    list.ShownGroupId = 101;
    // Resetting contact 5 to a +86 number gives the list path exactly one prefix change.
    // Punctuation was already removed above, so the second count is 0.
    QVERIFY(execAll({"update TableContacts set ContactMobil1='+8613900000000' where ContactID=5"}));
    // Four OK answers cover, in order, the first question, its result message, the second question
    // and its result message, as the recorded texts show.
    MsgBox::scriptAnswers({MsgBox::IdOk, MsgBox::IdOk, MsgBox::IdOk, MsgBox::IdOk});
    NumberTools::FixNumbers(&list);
    QCOMPARE(takeRecordedTexts(), (QStringList{"确定修正号码吗？", "0个号码已补0,0个号码已去0,1个号码已去+86",
                                      "确定进行删除“-()”操作吗?\r\n该操作可能比较慢。", "0个号码已进行删除“-()”操作"}));
    // Declined: nothing changes.
    QVERIFY(execAll({"update TableContacts set ContactMobil1='+8613900000000' where ContactID=5"}));
    // A single Cancel, given to the first question, leaves the number untouched.
    MsgBox::scriptAnswers({MsgBox::IdCancel});
    NumberTools::FixNumbers(&list);
    QCOMPARE(rows("select ContactMobil1 from TableContacts where ContactID=5"), QStringList{"+8613900000000"});
}

void TestContactTools::copyAndMove_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QList<int>>("targets");
    QTest::addColumn<QStringList>("memberships");
    // Before: 101 A [1,2,3], 102 B (child of A) [2], 103 C [3]; 1 and 2 marked,
    // 4 (no group) marked too.
    QTest::newRow("copy into B adds only the missing pair")
        << false << 101 << QList<int>{102} << QStringList{"101:1", "101:2", "101:3", "102:1", "102:2", "103:3"};
    // On the root every marked contact, 1, 2 and 4, goes into C. Contact 3 was already in C and is
    // unmarked.
    QTest::newRow("copy from all contacts takes every marked contact")
        << false << 8 << QList<int>{103} << QStringList{"101:1", "101:2", "101:3", "102:2", "103:1", "103:2", "103:3", "103:4"};
    // Moving into a target list that includes the shown group keeps the 101 rows, and B gains 1.
    QTest::newRow("move from A into A and B keeps A")
        << true << 101 << QList<int>{101, 102} << QStringList{"101:1", "101:2", "101:3", "102:1", "102:2", "103:3"};
    // Contacts 1 and 2 leave only the shown group 101. Contact 2's membership in B stays.
    QTest::newRow("move from A into C leaves A only")
        << true << 101 << QList<int>{103} << QStringList{"101:3", "102:2", "103:1", "103:2", "103:3"};
    // The root has no membership rows to drop, and target 8 adds none either. Only B gains 1 and
    // 4.
    QTest::newRow("move on all contacts removes nothing")
        << true << 8 << QList<int>{102, 8} << QStringList{"101:1", "101:2", "101:3", "102:1", "102:2", "102:4", "103:3"};
}

void TestContactTools::copyAndMove()
{
    QFETCH(bool, move);
    QFETCH(int, shown);
    QFETCH(QList<int>, targets);
    QFETCH(QStringList, memberships);
    ProgramFolder folder;
    QVERIFY(execAll(Groups));
    QVERIFY(execAll({
        "insert into TableContacts (ContactID, ContactMobil1, selected) values (1,'1',1),(2,'2',1),(3,'3',0),(4,'4',1)",
        "insert into GrpConRelation (GroupID, ContactID) values (101,1),(101,2),(101,3),(102,2),(103,3)",
    }));
    QVERIFY(move ? ContactTools::MoveMarkedToGroups(shown, targets) : ContactTools::CopyMarkedToGroups(shown, targets));
    QCOMPARE(rows("select GroupID, ContactID from GrpConRelation order by GroupID, ContactID"), memberships);
    // Copying leaves the marks as they were. Moving clears every mark in the table, even contact
    // 4's mark outside group 101.
    QCOMPARE(marked(), move ? QList<int>() : (QList<int>{1, 2, 4}));
}

void TestContactTools::exportGroupsReadBack()
{
    ProgramFolder folder;
    QVERIFY(execAll(Groups));
    QVERIFY(execAll({
        "insert into TableContacts (ContactID, ContactName, ContactMobil1) values (1,'甲','013800000001'),"
        "(2,'乙','13800000002'),(3,'丙','13800000003')",
        "insert into GrpConRelation (GroupID, ContactID) values (101,1),(101,3),(103,3),(103,2)",
    }));
    const QString path = folder.path("groups.xlsx");
    // Groups are written in the order given, one row per membership. Contact 3 therefore appears
    // twice, under 101 and again under 103. The header " 姓名 " is written trimmed, and the unknown
    // column NoSuch is dropped.
    const GridExport::Result result = ContactTools::ExportGroups(
        path, {101, 103}, {{"ContactName", " 姓名 "}, {"ContactMobil1", "手机或小灵通1"}, {"NoSuch", "x"}});
    QCOMPARE(int(result.status), int(GridExport::Status::Done));
    // The count is data rows only, without the header: 2 from 101 plus 2 from 103.
    QCOMPARE(result.rows, 4);
    TSpreadsheetReader reader;
    QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
    QCOMPARE(reader.sheetNames(), QStringList{"sheet1"});
    QStringList lines;
    QVERIFY(reader.readRows(0, [&](qint64, const QStringList &cells) {
        lines << cells.join('|');
        return true;
    }));
    // The leading zero of 013800000001 survives the round trip, so the number is written as text.
    QCOMPARE(lines, (QStringList{"姓名|手机或小灵通1", "甲|013800000001", "丙|13800000003", "乙|13800000002",
                                 "丙|13800000003"}));

    // Through the chooser: only the root ticked is refused; a ticked group is written.
    const TForm1::MaintenanceHooks kept = TForm1::Maintenance();
    TForm1::Maintenance().saveFileName = [&](QWidget *, const QString &, const QString &) {
        return folder.path("chosen");
    };
    Tselectgroupform chooser(QStringLiteral("outdatacontact"), nullptr);
    QVERIFY(!chooser.CheckBox1->isHidden());
    // Top-level item 0 is the root. With only the root ticked, the export is refused.
    chooser.Treeview1->SetChecked(chooser.Treeview1->topLevelItem(0), true);
    chooser.Button1Click();
    QCOMPARE(takeRecordedTexts(), QStringList{"请选择非\"联系人\"的分组!"});
    // The root stays ticked; adding 103 lets the export go ahead. The chosen path has no
    // extension, and the export adds ".xlsx".
    chooser.Treeview1->SetChecked(treeNode(chooser.Treeview1, 103), true);
    chooser.Button1Click();
    QCOMPARE(takeRecordedTexts(), QStringList{"导出完成!"});
    QVERIFY(QFile::exists(folder.path("chosen.xlsx")));
    TForm1::Maintenance() = kept;
}

void TestContactTools::viewsRoundTrip()
{
    ProgramFolder folder;
    QCOMPARE(ContactTools::DefaultViewId(), 66);
    // The checks run in a fixed order: an empty list first, then the mobile column, then the name
    // column. A single display name therefore gets the message about the other one.
    QCOMPARE(ContactTools::CheckShownFields({}), QString("显示字段不能为空!"));
    QCOMPARE(ContactTools::CheckShownFields({"姓名"}), QString("\"手机或小灵通1\"不能隐藏!"));
    QCOMPARE(ContactTools::CheckShownFields({"手机或小灵通1"}), QString("\"姓名\"不能隐藏!"));
    QCOMPARE(ContactTools::CheckShownFields({"手机或小灵通1", "姓名"}), QString());

    // A ContactWidth parameter is seeded so the check below can see SaveView delete it.
    AddParamRows({"ContactWidth|30,30|SysSet"});
    // The first list is saved visible and the second hidden. Each list is renumbered from 1 in
    // list order, so the given positions 9, 1, 4, 3 and the bool on each entry are ignored. Sex is
    // hidden although its bool is true.
    QVERIFY(ContactTools::SaveView(66, {{"ContactMobil1", "手机或小灵通1", true, 9}, {"ContactName", "姓名", true, 1}},
                                   {{"Email", "电子邮件", false, 4}, {"Sex", "性别", true, 3}}));
    QCOMPARE(rows("select columnName, colPosition, visible from tGridViewSetFields where GridViewid=66 order by "
                  "visible desc, colPosition"),
             (QStringList{"ContactMobil1:1:1", "ContactName:2:1", "Email:1:0", "Sex:2:0"}));
    QCOMPARE(rows("select count(*) from tParamSet where name='ContactWidth'"), QStringList{"0"});
    const QList<ContactTools::ViewRow> view = ContactTools::LoadView(66);
    QCOMPARE(view.size(), 4);
}

void TestContactTools::viewsDialog()
{
    ProgramFolder folder;
    // An 'irow' column sits visible at position 0, yet the dialog lists neither visible nor hidden
    // entries for it.
    QVERIFY(execAll({"insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition, visible) values "
                     "(66,'irow','编号',0,1)"}));
    TViewManageForm dialog(nullptr);
    QCOMPARE(dialog.ListBox1->item(0)->text(), QString("姓名"));
    QVERIFY(dialog.ListBox1->findItems("编号", Qt::MatchExactly).isEmpty());
    QCOMPARE(dialog.ListBox2->count(), 1);

    // ">" with nothing chosen, then on the mobile number.
    dialog.BitBtn3->click();
    dialog.ListBox1->setCurrentRow(1);
    dialog.BitBtn3->click();
    QCOMPARE(takeRecordedTexts(), (QStringList{"请选择要移动的字段!", "该字段不能隐藏,！"}));
    QCOMPARE(dialog.ListBox2->count(), 1);
    // Down, up, and hiding "性别".
    dialog.ListBox1->setCurrentRow(0);
    // The down button moves 姓名 from row 0 to row 1, and the selection follows it.
    dialog.Button5->click();
    QCOMPARE(dialog.ListBox1->item(1)->text(), QString("姓名"));
    QCOMPARE(dialog.ListBox1->currentRow(), 1);
    dialog.ListBox1->setCurrentRow(2);
    dialog.BitBtn3->click();
    // Button2Click returns whether the view was saved. Afterwards view 66 holds 19 rows, with
    // neither irow nor Sex visible.
    QVERIFY(dialog.Button2Click());
    QCOMPARE(takeRecordedTexts(), QStringList{"保存成功"});
    const QStringList saved = rows("select columnName from tGridViewSetFields where GridViewid=66 and visible=1 "
                                   "order by colPosition");
    QCOMPARE(saved.mid(0, 2), (QStringList{"ContactMobil1", "ContactName"}));
    QVERIFY(!saved.contains("irow"));
    QVERIFY(!saved.contains("Sex"));
    QCOMPARE(rows("select count(*) from tGridViewSetFields where GridViewid=66"), QStringList{"19"});

    // ">>" hides everything, the mobile number too, which only "保存" refuses.
    TViewManageForm second(nullptr);
    // ">>" moves every field, the mobile column too, to the hidden list. Only saving enforces the
    // required columns.
    second.BitBtn5->click();
    QCOMPARE(second.ListBox1->count(), 0);
    QVERIFY(!second.Button2Click());
    // Moving back only the last hidden item still lacks the mobile column, so the save is refused
    // a second time. "<<" then restores all fields and the save succeeds.
    second.ListBox1->addItem(second.ListBox2->takeItem(second.ListBox2->count() - 1));
    QVERIFY(!second.Button2Click());
    second.BitBtn6->click();
    QVERIFY(second.Button2Click());
    QCOMPARE(takeRecordedTexts(), (QStringList{"显示字段不能为空!", "\"手机或小灵通1\"不能隐藏!", "保存成功"}));
}

void TestContactTools::userFields()
{
    ProgramFolder folder;
    QVERIFY(execAll({"insert into tGridViewSet (gridviewid, GridCode, GridViewName) values (70,'x','v70')",
                     "insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition, visible) values "
                     "(70,'ContactName','姓名',1,1),(70,'txtUserDef1','old',2,0)",
                     "update DefineField set isactive=1, ShowName='卡号' where TableFieldName='txtUserDef2'",
                     "update DefineField set isactive=1 where TableFieldName='txtUserDef1'"}));
    // Every active user field goes visible at the end of every view, in DefineField order. View
    // 70's hidden txtUserDef1 becomes visible and takes its name from DefineField, replacing
    // 'old'. txtUserDef2 is appended at position 3 with its custom name.
    QVERIFY(ContactTools::ApplyUserFieldsToViews());
    // Appended visible at the end of every view, in table order.
    QCOMPARE(rows("select columnName, displayName, colPosition, visible from tGridViewSetFields where GridViewid=70 "
                  "order by colPosition"),
             (QStringList{"ContactName:姓名:1:1", "txtUserDef1:自定义文本1:2:1", "txtUserDef2:卡号:3:1"}));
    // In the default view 66 the new field lands at position 20, after the existing columns.
    QCOMPARE(rows("select colPosition from tGridViewSetFields where GridViewid=66 and columnName='txtUserDef2'"),
             QStringList{"20"});
    QVERIFY(execAll({"update DefineField set isactive=0 where TableFieldName='txtUserDef2'"}));
    // A field that is no longer active is removed from every view, not only from 66 and 70.
    QVERIFY(ContactTools::ApplyUserFieldsToViews());
    QCOMPARE(rows("select count(*) from tGridViewSetFields where columnName='txtUserDef2'"), QStringList{"0"});

    // Brackets, parentheses, the quote and '-' make a name invalid, while a space is allowed.
    for (const char *bad : {"a(b", "a)b", "[x", "x]", "it's", "a-b"})
        QVERIFY2(!ContactTools::IsValidShowName(bad), bad);
    QVERIFY(ContactTools::IsValidShowName("卡号 2"));
    // The keys swallowed while typing are a wider set than those that make a name invalid; '%',
    // '&', '*', '/' and '\' are swallowed too.
    for (QChar c : QString("%&'()*-/[\\]"))
        QVERIFY(ContactTools::IsSwallowedKey(c));
    QVERIFY(!ContactTools::IsSwallowedKey('a'));
}

void TestContactTools::userFieldsDialog()
{
    ProgramFolder folder;
    TdefineFieldFrom dialog(nullptr);
    QVERIFY(!dialog.Label1->isHidden());
    QSqlTableModel *table = dialog.ADOTable1;
    // One model row per DefineField row. Row 1 is the field with fieldid 2, the one edited below.
    QCOMPARE(table->rowCount(), 19);
    const int name = table->fieldIndex("ShowName");
    const int active = table->fieldIndex("isactive");
    // In the grid's cell, as the user edits it: the forbidden characters
    // typed are swallowed; a name pasted with one is refused with the
    // message as it is written, and the former name stays.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // F2 opens the cell editor, which then has the focus. A QPointer notices when the grid
    // destroys the editor. Paste goes through the clipboard and so bypasses the key filter.
    const auto edit = [&](const QString &typed, const QString &pasted) {
        dialog.DBGridEh1->setCurrentIndex(table->index(1, name));
        QTest::keyClick(dialog.DBGridEh1, Qt::Key_F2);
        QPointer<QLineEdit> editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        if (!pasted.isEmpty()) {
            QGuiApplication::clipboard()->setText(pasted);
            QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        // The grid writes the cell once the key has been handled.
        QTRY_VERIFY(!editor);
    };
    edit("vip(card)-[1]%/*&\\'", QString());
    QVERIFY(takeRecordedTexts().isEmpty());
    QCOMPARE(rows("select ShowName from DefineField where fieldid=2"), QStringList{"vipcard1"});
    // A pasted name reaches the check on commit. It is refused with the message, and the stored
    // name stays "vipcard1".
    for (const QString &pasted : {"卡(号)", "卡[号]", "卡'号", "卡-号"}) {
        edit(QString(), pasted);
        QCOMPARE(takeRecordedTexts(), QStringList{"显示名称不能有[](),'-符号"});
        QCOMPARE(rows("select ShowName from DefineField where fieldid=2"), QStringList{"vipcard1"});
    }
    edit(QString(), "会员卡");
    QVERIFY(takeRecordedTexts().isEmpty());
    // Ticking isactive through the model writes straight to DefineField, and Button3 then pushes
    // the name into view 66.
    QVERIFY(table->setData(table->index(1, active), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(rows("select isactive, ShowName from DefineField where fieldid=2"), QStringList{"1:会员卡"});
    dialog.Button3->click();
    QCOMPARE(rows("select displayName from tGridViewSetFields where GridViewid=66 and columnName='txtUserDef2'"),
             QStringList{"会员卡"});

    // The extension: one that fails (a column of it is there already) says
    // so and changes nothing, the label stays; then 28 more rows, the label
    // gone.
    QVERIFY(execAll({"alter table TableContacts add [boolUserDef8] integer"}));
    TdefineFieldFrom failing(nullptr);
    failing.Label1Click();
    QCOMPARE(takeRecordedTexts(), QStringList{"操作失败"});
    QVERIFY(!failing.Label1->isHidden());
    QCOMPARE(failing.ADOTable1->rowCount(), 19);
    QCOMPARE(rows("select count(*) from DefineField"), QStringList{"19"});
    QVERIFY(execAll({"alter table TableContacts drop column [boolUserDef8]"}));
    TdefineFieldFrom second(nullptr);
    second.Label1Click();
    QCOMPARE(takeRecordedTexts(), QStringList{"增加备用字段成功"});
    QVERIFY(second.Label1->isHidden());
    // A successful extension adds 28 rows, 19 to 47. The label is hidden, and stays hidden for
    // dialogs opened later.
    QCOMPARE(second.ADOTable1->rowCount(), 47);
    TdefineFieldFrom third(nullptr);
    QVERIFY(third.Label1->isHidden());
}

void TestContactTools::extraMobileColumns()
{
    ProgramFolder folder;
    {
        TFormTel dialog;
        // View 66 has no text user fields yet, so only the empty entry is offered. Saving it still
        // writes both sTel1 and sTel2 with memo SysSet.
        QCOMPARE(dialog.ComboBox1->count(), 1); // only the empty entry
        dialog.Button1->click();
        QCOMPARE(ContactTools::ExtraMobileSetting("sTel1"), QString());
        QCOMPARE(rows("select count(*) from tParamSet where name in ('sTel1','sTel2') and memo='SysSet'"),
                 QStringList{"2"});
    }
    QVERIFY(execAll({"insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition, visible) values "
                     "(66,'txtUserDef1','客户''s 手机',20,1),(66,'TXTUserDef2','备用',21,1),(70,'txtUserDef3','x',1,1)"}));
    // Choices are the display names of view 66's text user fields, matched regardless of the
    // column name's case (TXTUserDef2), followed by an empty entry. View 70's field is not
    // offered.
    QCOMPARE(ContactTools::ExtraMobileChoices(), (QStringList{"客户's 手机", "备用", ""}));
    {
        TFormTel dialog;
        // The block scope destroys the dialog after it saves, so the reopened dialog below has to
        // read the values back from the database.
        dialog.ComboBox1->setCurrentIndex(0);
        dialog.ComboBox2->setCurrentIndex(1);
        dialog.Button1->click();
    }
    QCOMPARE(ContactTools::ExtraMobileSetting("sTel1"), QString("客户's 手机"));
    TFormTel again;
    QCOMPARE(again.ComboBox1->currentText(), QString("客户's 手机"));
    QCOMPARE(again.ComboBox2->currentText(), QString("备用"));
    // Saving again updates the existing sTel1 row instead of adding a second one.
    QCOMPARE(rows("select count(*) from tParamSet where name='sTel1'"), QStringList{"1"});
}

void TestContactTools::specialDateName()
{
    ProgramFolder folder;
    QVERIFY(execAll({"insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition, visible) values "
                     "(70,'SpecialDate','纪念日',1,1)"}));
    TContactinfoForm record;
    TSpecialDateNameForm dialog(&record);
    // The name is capped at 12 characters. A name of spaces only is refused as empty.
    QCOMPARE(dialog.Edit1->maxLength(), 12);
    dialog.Edit1->setText("   ");
    dialog.Button1->click();
    QCOMPARE(takeRecordedTexts(), QStringList{"显示名称不能为空!"});
    dialog.Edit1->setText("结婚's");
    // A quote in the name is stored as typed. The record window's caption changes too, but only
    // view 66's SpecialDate row is renamed; view 70 keeps its own.
    dialog.Button1->click();
    QCOMPARE(record.Label20->text(), QString("结婚's"));
    QCOMPARE(rows("select GridViewid, displayName from tGridViewSetFields where columnName='SpecialDate' order by "
                  "GridViewid"),
             (QStringList{"66:结婚's", "70:纪念日"}));
}

void TestContactTools::groupIdPicker()
{
    ProgramFolder folder;
    QVERIFY(execAll(Groups));
    QVERIFY(execAll({"insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (12,'D',103)"}));
    struct Case {
        QString in;
        // act changes the tree inside the dialog, confirm picks OK or Cancel, and out is the id
        // list expected back in the string.
        std::function<void(Tselectgroupform2 &)> act;
        bool confirm;
        QString out;
    };
    const QList<Case> cases = {
        {"103,12", {}, true, "103,12"},
        {"103,12", [](Tselectgroupform2 &d) { d.Treeview1->SetCheckedAll(d.Treeview1->topLevelItem(0), false); }, true, ""},
        {"", [](Tselectgroupform2 &d) { d.Treeview1->SetChecked(d.Treeview1->topLevelItem(0), true); }, true, "8"},
        {"101", [](Tselectgroupform2 &d) { d.Treeview1->SetChecked(treeNode(d.Treeview1, 102), true); }, false, "101"},
    };
    for (const Case &c : cases) {
        QString chosen = c.in;
        // The hook has to be queued before Choose, which blocks in the dialog's loop. The
        // reference to c stays valid because Choose returns inside this iteration.
        onModal([&c](QWidget *w) {
            auto *dialog = qobject_cast<Tselectgroupform2 *>(w);
            QVERIFY(dialog);
            if (c.act)
                c.act(*dialog);
            if (c.confirm)
                dialog->Button1->click();
            else
                dialog->Button2->click();
        });
        QCOMPARE(Tselectgroupform2::Choose(nullptr, chosen), c.confirm);
        QCOMPARE(chosen, c.out);
    }
    // The root chosen means every contact to the date search.
    QVERIFY(execAll({"insert into TableContacts (ContactID, ContactName, ContactMobil1, Birthday) values "
                     "(1,'a','13800000001','1990-05-02')"}));
    const QDate day(QDate::currentDate().year(), 5, 2);
    // Contact 1 belongs to no group. The list holding the root 8 finds its birthday on May 2 of
    // this year, while group 101 alone does not.
    QCOMPARE(SearchContactDates(0, day, day, {8, 101}).size(), 1);
    QCOMPARE(SearchContactDates(0, day, day, {101}).size(), 0);
}

void TestContactTools::groupChooserDialog()
{
    ProgramFolder folder;
    QVERIFY(execAll(Groups));
    QVERIFY(execAll({"insert into TableContacts (ContactID, ContactMobil1, selected) values (1,'1',1),(2,'2',0)",
                     "insert into GrpConRelation (GroupID, ContactID) values (101,1),(101,2)"}));
    TContactListsForm list;
    list.ShownGroupId = 101;
    list.getGroupfield(66);
    // The mark is set after the list has loaded, so the chooser below acts on contact 1 only.
    QVERIFY(execAll({"update TableContacts set selected=1 where ContactID=1"}));
    Tselectgroupform move(QStringLiteral("movetogroup"), &list);
    QCOMPARE(move.Label1->text(), QString("请选择转移或复制到的组"));
    QVERIFY(move.CheckBox1->isHidden());
    // In move mode the shown group 101 starts unticked, and the export checkbox is hidden.
    QVERIFY(!move.Treeview1->IsChecked(treeNode(move.Treeview1, 101)));
    // With nothing ticked, the same message as for the root alone is recorded.
    move.Button1Click();
    QCOMPARE(takeRecordedTexts(), QStringList{"请选择非\"联系人\"的分组!"});
    move.Treeview1->SetChecked(treeNode(move.Treeview1, 103), true);
    // Contact 1 moves from 101 to 103, and the list's labels are refreshed to 1 and 0.
    move.Button1Click();
    QCOMPARE(rows("select GroupID, ContactID from GrpConRelation order by GroupID, ContactID"),
             (QStringList{"101:2", "103:1"}));
    QCOMPARE(list.Label4->text(), QString("1"));
    QCOMPARE(list.Label5->text(), QString("0"));
    // Nothing marked: the list says so and opens nothing.
    Tselectgroupform::OpenForList(&list, false);
    QCOMPARE(takeRecordedTexts(), QStringList{"您没有选择数据，无法进行操作"});
    // An operator without the right to change contacts is refused.
    IsOperator = 1;
    // The value "110000000000000" is stored under AuthSet for the operator, and opening the
    // chooser then records exactly one refusal. IsOperator is a global, so it is reset afterwards.
    AddParamRows({"AuthSet|110000000000000|SysSet"});
    Tselectgroupform::OpenForList(&list, true);
    QCOMPARE(takeRecordedTexts().size(), 1);
    IsOperator = 0;
}

void TestContactTools::listButtonsOpenTheTools()
{
    ProgramFolder folder;
    QVERIFY(execAll(Groups));
    QVERIFY(execAll({"insert into TableContacts (ContactID, ContactName, ContactMobil1) values (1,'a','13800000001'),"
                     "(2,'b','13800000001')",
                     "insert into GrpConRelation (GroupID, ContactID) values (101,1),(101,2)"}));
    auto form = quietMainWindow();
    // Selecting group 101 in the main window loads the list with both contacts; Label4 shows 2.
    form->SelectNodeByData(101);
    TContactListsForm *list = form->ContactListsForm;
    QVERIFY(list);
    QCOMPARE(list->Label4->text(), QString("2"));

    // Buttons and menu items: each opens its window or does its work visibly.
    struct Case {
        std::function<void()> press;
        QString window; // class of the modal window, or empty
    };
    auto item = [list](const char *name) { return [list, name] { list->menuItem(name)->trigger(); }; };
    // Copy and move need a marked contact to open their chooser. The scripted Cancel is used by
    // the FixNumbers question, so that item changes nothing.
    QVERIFY(execAll({"update TableContacts set selected=1 where ContactID=1"}));
    MsgBox::scriptAnswers({MsgBox::IdCancel});
    const QList<Case> cases = {
        {[list] { list->Button1->click(); }, "TdefineFieldFrom"},
        {[list] { list->PrintContact->click(); }, "TViewManageForm"},
        {item("CustomDuplicates"), "TFormRepeat"},
        {item("CopyToGroup"), "Tselectgroupform"},
        {item("MoveToGroup"), "Tselectgroupform"},
        {item("FixNumbers"), ""},
    };
    for (const Case &c : cases) {
        QString opened;
        if (!c.window.isEmpty())
            onModal([&opened](QWidget *w) { opened = QString::fromLatin1(w->metaObject()->className()); });
        c.press();
        QCOMPARE(opened, c.window);
    }
    QCOMPARE(takeRecordedTexts(), QStringList{"确定修正号码吗？"});
    // "网络电话" opens the phone window (closed here before it dials).
    list->menuItem("NetPhone")->trigger();
    QVERIFY(PhoneWindowOpen());
    // The phone window is deleted before it can dial. No message is recorded on the way.
    delete FormPhone;
    QVERIFY(takeRecordedTexts().isEmpty());
    // Both contacts share one number, so the duplicate filter marks the copy, contact 2.
    list->Button4->click();
    QVERIFY(list->DupFilterOn);
    QCOMPARE(marked(), QList<int>{2});
    for (const char *kind : {"InvalidNumbers1", "InvalidNumbers2", "InvalidNumbers3"}) {
        list->menuItem(kind)->trigger();
        // Each kind first clears the marks in its scope. 13800000001 is valid for kinds 1 and 2,
        // so those leave nothing marked, while kind 3 marks both.
        QCOMPARE(marked(), QString(kind) == "InvalidNumbers3" ? (QList<int>{1, 2}) : QList<int>{});
    }

    // The main window's "导出" opens the chooser in export mode.
    QString mode;
    onModal([&mode](QWidget *w) {
        if (auto *chooser = qobject_cast<Tselectgroupform *>(w))
            mode = chooser->ChooserMode;
    });
    // The chooser's mode is read inside the hook, because the dialog is closed and gone once
    // OpenContactExport returns.
    form->OpenContactExport();
    QCOMPARE(mode, QString("outdatacontact"));
    // The system settings' "其他设置..." and the contact window's special date.
    QString other;
    onModal([&other](QWidget *w) { other = QString::fromLatin1(w->metaObject()->className()); });
    TFormSysSet settings(form.get());
    // A real mouse click is used here, and the hook is queued before it because the click opens
    // TFormTel modally.
    QTest::mouseClick(settings.Button4, Qt::LeftButton);
    QCOMPARE(other, QString("TFormTel"));
    TContactinfoForm record;
    onModal([&other](QWidget *w) { other = QString::fromLatin1(w->metaObject()->className()); });
    // The hook is queued again for the record window, because each hook runs only once.
    record.Label20DblClick();
    QCOMPARE(other, QString("TSpecialDateNameForm"));
}

// QTEST_MAIN creates the QApplication the widgets need. The moc include supplies the meta-object
// for the Q_OBJECT class defined in this file.
QTEST_MAIN(TestContactTools)
#include "tst_contacttools.moc"
