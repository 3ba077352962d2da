// The contact book's tables and statements without windows: the user-field
// extension, grid views and their statements, the paging grid model, search,
// marks, deletion by group, memberships, record exchange and renumbering.
#include <QSqlRecord>
#include "data/appglobals.h"
#include "pravik/contacts/contactmodel.h"
#include "pravik/contacts/gridqueries.h"
#include "messagebox.h"
#include "programfolder.h"
#include "contactgroups.h"
#include "readback.h"
#include "pravik/contacts/rowmarking.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

QList<int> marked()
{
    return ids("select ContactID from TableContacts where selected<>0 order by ContactID");
}

// The ContactIDs a grid statement shows, in its order.
QList<int> shown(const GridScope &scope, int viewId = 70)
{
    ContactGridModel model;
    if (!model.open(GridQueries::Build(GridQueries::VisibleColumns(viewId), scope)))
        qWarning() << model.lastErrorText();
    QList<int> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.contactIdAt(row);
    return out;
}

// Groups 101 A > 102 A1, 103 B. Contacts (id: mobile; groups):
// 1: 13800000001 A | 2: 13800000002 A, A1 | 3: 13800000001 A1 | 4: no number, B
// 5: 13900000005 A, A1, B (name with a quote and "%") | 6: 13800000006 no group
// 7: 13800000001 A. Contact 4 is marked; 3 carries the chooser's mark.
// View 70 shows name, number and remark and hides Email; it also names a
// column that does not exist.
const QStringList Fixture = {
    "insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (101,'A',8),(102,'A1',101),(103,'B',8)",
    "insert into TableContacts (ContactID, ContactName, ContactMobil1, Email, Remark, selected, iSselect) values "
    "(1,'Zhang','13800000001','z@x','r1',0,0),(2,'Li','13800000002',null,null,0,0),"
    "(3,'Wang','13800000001',null,null,0,1),(4,'Zhao',null,null,null,1,0),"
    "(5,'O''Brien 50%','13900000005','o@x',null,0,0),(6,'Sun','13800000006',null,null,0,0),"
    "(7,'Qian','13800000001',null,null,0,0)",
    "insert into GrpConRelation (GroupID, ContactID) values (101,1),(101,2),(102,2),(102,3),(103,4),"
    "(101,5),(102,5),(103,5),(101,7)",
    "insert into tGridViewSet (gridviewid, GridCode, GridViewName) values (70,'contactlistsform10','v70')",
    "insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition, visible) values "
    "(70,'ContactName','姓名',1,1),(70,'Email','电子邮件',2,0),(70,'contactmobil1','手机或小灵通1',3,1),"
    "(70,'NoSuchColumn','x',4,1),(70,'Remark','备注',5,1)",
};

// Contacts 1001..2000 (i = 1..1000): name "n" and (7 i mod 1000) in three
// digits, number 139 and (i mod 600); group 104 holds every third of them
// (333 members, spread among the others), three of them listed twice.
const QStringList ManyMembers = {
    "insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (104,'D',8)",
    "with recursive n(i) as (select 1 union all select i+1 from n where i<1000) "
    "insert into TableContacts (ContactID, ContactName, ContactMobil1) "
    "select 1000+i, printf('n%03d', (7*i)%1000), printf('139%08d', i%600) from n",
    "insert into GrpConRelation (GroupID, ContactID) select 104, ContactID from TableContacts "
    "where ContactID>1000 and (ContactID-1000)%3=0",
    "insert into GrpConRelation (GroupID, ContactID) values (104,1003),(104,1501),(104,1999)",
};

} // namespace

class TestContactModel : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        IsOperator = 0;
        MsgBox::clearRecorded();
    }

    void extension_data();
    void extension();
    void viewColumnsAndRemark();
    void gridRows_data();
    void gridRows();
    void pagingAndSort();
    void groupOfManyMembers_data();
    void groupOfManyMembers();
    void olderDatabaseGainsTheGroupIndex();
    void columnOrderAndWidths();
    void deleteMarked_data();
    void deleteMarked();
    void marking_data();
    void marking();
    void rowRanges_data();
    void rowRanges();
    void membershipsAndSwap();
    void renumber();
};

void TestContactModel::extension_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("ok");
    QTest::newRow("fresh database") << QStringList() << true;
    QTest::newRow("already ran") << QStringList{"insert into tParamSet (name,value,memo) values ('HaveNewField','1','UpdateSet')"}
                                 << true;
    QTest::newRow("a column exists already")
        << QStringList{"alter table TableContacts add txtUserDef15 TEXT"} << false;
}

void TestContactModel::extension()
{
    QFETCH(QStringList, before);
    QFETCH(bool, ok);
    ProgramFolder folder;
    QVERIFY(execAll(before));
    const bool alreadyRan = ContactModel::HaveNewFieldSetting();
    const int columnsBefore = int(ContactModel::TableColumns().size());

    QCOMPARE(ContactModel::ExtendUserFields(), ok);
    QVERIFY(folder.takeMessages().isEmpty()); // a failure is silent
    QCOMPARE(ContactModel::HaveNewFieldSetting(), ok);
    if (!ok || alreadyRan) {
        // Nothing of a failed or repeated run stays.
        QCOMPARE(int(ContactModel::TableColumns().size()), columnsBefore);
        QCOMPARE(ids("select count(*) from DefineField where fieldid>=20"), QList<int>{0});
        if (!ok) {
            // Once the obstacle is gone, the extension runs.
            QVERIFY(execAll({"alter table TableContacts drop column txtUserDef15"}));
            QVERIFY(ContactModel::ExtendUserFields());
        }
    }
    if (alreadyRan)
        return;
    // 66 user-visible columns besides the key, the marks and the flags.
    const QStringList flags = {"ContactID", "PYBM", "selected", "iSselect", "irow", "bReadonly1", "bReadonly2",
                               "bReadonly3", "bReadonly4", "bReadonly5", "ispool"};
    QStringList visible = ContactModel::TableColumns();
    for (const QString &f : flags)
        visible.removeAll(f);
    QCOMPARE(visible.size(), 66);
    QCOMPARE(rows("select count(*), min(fieldid), max(fieldid), sum(isactive) from DefineField where fieldid>=20"),
             QStringList{"28:20:47:0"});
    QCOMPARE(rows("select TableFieldName, DataType, ShowName from DefineField where fieldid in (20,30,35,43,47) order by fieldid"),
             (QStringList{"txtUserDef11:文本:自定义文本11", "numUserDef4:数字:自定义数字4", "dateUserDef4:日期:自定义日期4",
                          "boolUserDef4:是/否:自定义是否4", "boolUserDef8:是/否:自定义是否8"}));
    // New yes/no fields read as false; a second run changes nothing.
    QVERIFY(execAll({"insert into TableContacts (ContactName) values ('n')"}));
    QCOMPARE(ids("select boolUserDef8 from TableContacts"), QList<int>{0});
    QVERIFY(ContactModel::ExtendUserFields());
    QCOMPARE(ids("select count(*) from DefineField"), QList<int>{47});
}

void TestContactModel::viewColumnsAndRemark()
{
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    const QString longRemark(300, QLatin1Char('x'));
    QVERIFY(execAll({"update TableContacts set Remark='" + longRemark + "' where ContactID=1",
                     "insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition, visible) values "
                     "(71,'Remark','备注',1,1),(71,'ContactName','姓名',2,1)"}));

    // Unknown columns are skipped; hidden rows are not shown; names are the table's.
    const GridStatement st = GridQueries::Build(GridQueries::VisibleColumns(70), GridScope{});
    QCOMPARE(st.fields, (QStringList{"selected", "序号", "Contactid", "ContactName", "ContactMobil1", "Remark", "bReadonly1",
                                     "bReadonly2", "bReadonly3", "bReadonly4", "bReadonly5"}));
    QCOMPARE(st.captions.mid(0, 6), (QStringList{"选择", "序号", "Contactid", "姓名", "手机或小灵通1", "备注"}));

    // Remark is cut to 255 characters, except as the first view column.
    struct Case {
        int view;
        int length;
    };
    for (const Case c : {Case{70, 255}, Case{71, 300}}) {
        ContactGridModel model;
        QVERIFY(model.open(GridQueries::Build(GridQueries::VisibleColumns(c.view), GridScope{})));
        const int column = model.fieldIndex("remark");
        QCOMPARE(model.value(model.rowOfContact(1), column).toString().size(), c.length);
        QCOMPARE(model.isReadOnly(column), c.view == 70);
    }
}

void TestContactModel::gridRows_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("dup");
    QTest::addColumn<QString>("dupColumn");
    QTest::addColumn<QString>("searchColumn");
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("group") << 101 << false << "" << "" << "" << QList<int>{1, 2, 5, 7};
    QTest::newRow("nested group") << 102 << false << "" << "" << "" << QList<int>{2, 3, 5};
    QTest::newRow("all contacts") << 8 << false << "" << "" << "" << QList<int>{1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("duplicates in a group") << 101 << true << "ContactMobil1" << "" << "" << QList<int>{1, 7};
    QTest::newRow("duplicates of all, by value") << 8 << true << "contactmobil1" << "" << "" << QList<int>{1, 3, 7};
    QTest::newRow("unknown duplicate column") << 101 << true << "ContactMobil1) or (1=1" << "" << ""
                                              << QList<int>{1, 2, 5, 7};
    QTest::newRow("search with a quote") << 8 << false << "" << "ContactName" << "o'brien" << QList<int>{5};
    QTest::newRow("search with percent") << 8 << false << "" << "ContactName" << "50%" << QList<int>{5};
    QTest::newRow("percent is no wildcard") << 8 << false << "" << "ContactName" << "%" << QList<int>{5};
    QTest::newRow("underscore is no wildcard") << 8 << false << "" << "ContactName" << "_" << QList<int>{};
    QTest::newRow("search in a group") << 102 << false << "" << "ContactMobil1" << "138" << QList<int>{2, 3};
    QTest::newRow("search in an unknown column") << 8 << false << "" << "x' or '1'='1" << "a"
                                                 << QList<int>{1, 2, 3, 4, 5, 6, 7};
}

void TestContactModel::gridRows()
{
    QFETCH(int, group);
    QFETCH(bool, dup);
    QFETCH(QString, dupColumn);
    QFETCH(QString, searchColumn);
    QFETCH(QString, searchText);
    QFETCH(QList<int>, expected);
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    GridScope scope;
    scope.groupId = group;
    scope.dupFilterOn = dup;
    scope.dupColumn = dupColumn;
    scope.searchColumn = searchColumn;
    scope.searchText = searchText;
    QCOMPARE(shown(scope), expected);
    QCOMPARE(ids("select count(*) from TableContacts"), QList<int>{7});
}

void TestContactModel::pagingAndSort()
{
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    // 300 more contacts in group A, named so that descending order reverses ids.
    QSqlQuery query(DataModule1->ADOConnection1());
    QVERIFY(query.exec("begin"));
    for (int i = 0; i < 300; ++i)
        QVERIFY(query.exec(QString("insert into TableContacts (ContactID, ContactName, ContactMobil1) values (%1,'n%2','139%1')")
                               .arg(100 + i)
                               .arg(i, 3, 10, QLatin1Char('0'))));
    QVERIFY(query.exec("insert into GrpConRelation (GroupID, ContactID) select 101, ContactID from TableContacts where ContactID>=100"));
    QVERIFY(query.exec("commit"));

    GridScope scope;
    scope.groupId = 101;
    ContactGridModel model;
    QVERIFY(model.open(GridQueries::Build(GridQueries::VisibleColumns(70), scope)));
    // The first page shows at once; the rows are counted on a thread of their
    // own and join when the count is in. Rows are read where they are needed.
    QVERIFY(!model.countKnown());
    QCOMPARE(model.rowCount(), ContactGridModel::PageSize);
    QSignalSpy counted(&model, &ContactGridModel::rowsCounted);
    QVERIFY(counted.wait(WaitLimitMs));
    QVERIFY(model.countKnown());
    QVERIFY(!model.canFetchMore());
    QCOMPARE(model.rowCount(), 304);
    // A command that needs every row counts them at once; the count on its way is dropped.
    QVERIFY(model.reload());
    QCOMPARE(model.settledRowCount(), 304);
    QCOMPARE(model.rowCount(), 304);
    QTest::qWait(200);
    QCOMPARE(counted.size(), 2);
    // A group of no more rows than a page is counted as it opens.
    GridScope small;
    small.groupId = 102;
    ContactGridModel few;
    QVERIFY(few.open(GridQueries::Build(GridQueries::VisibleColumns(70), small)));
    QVERIFY(few.countKnown());
    QCOMPARE(model.contactIdAt(303), 399);
    QCOMPARE(model.rowOfContact(250), 250 - 100 + 4);
    QCOMPARE(model.rowOfContact(6), -1); // not in the group
    // The field list is there for callers that look fields up by name.
    QCOMPARE(model.record().indexOf("ContactMobil1"), 4);

    // Title sort: the number column keeps counting 1, 2, ... in the order shown.
    model.setSort(3, ContactGridModel::Descending);
    QCOMPARE(model.contactIdAt(0), 399);
    QCOMPARE(model.data(model.index(0, 1)).toInt(), 1);
    QCOMPARE(model.data(model.index(200, 1)).toInt(), 201);
    QCOMPARE(model.rowOfContact(399), 0);
    QVariantList params;
    const QString sub = model.rowsSubquery(0, 2, &params);
    QVERIFY(RowMarking::SetMarks(sub, params, true));
    QCOMPARE(marked(), (QList<int>{4, 397, 398, 399}));
    // Only columns of the view sort.
    model.setSort(0, ContactGridModel::Ascending);
    QCOMPARE(model.sortState(), ContactGridModel::Unsorted);
    QCOMPARE(model.contactIdAt(0), 1);

    // Edits are written at once; values go in as they are typed.
    QVERIFY(model.setData(model.index(0, 3), "D'Arcy 100%"));
    QCOMPARE(rows("select ContactName, PYBM from TableContacts where ContactID=1"), QStringList{"D'Arcy 100%:D"});
    QVERIFY(!model.setData(model.index(0, 2), 99));              // the hidden id
    QVERIFY(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(marked().contains(2), true);
    QCOMPARE(ids("select iSselect from TableContacts where ContactID in (2,3) order by ContactID"), (QList<int>{0, 1}));
}

void TestContactModel::groupOfManyMembers_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QList<int>>("expected");
    QList<int> members, byName, sharedNumber, searched;
    for (int i = 3; i <= 1000; i += 3)
        members << 1000 + i;
    byName = members;
    std::sort(byName.begin(), byName.end(), [](int a, int b) { return (7 * a) % 1000 > (7 * b) % 1000; });
    // Numbers held by two members: i and i + 600 (both multiples of three).
    for (int i = 3; i <= 400; i += 3)
        sharedNumber << 1000 + i << 1600 + i;
    for (int id : members) {
        if ((7 * id) % 1000 < 100)
            searched << id;
    }
    QTest::newRow("members, each once") << "" << members;
    QTest::newRow("sorted by name, descending") << "sort" << byName;
    QTest::newRow("duplicate numbers among the members") << "dup" << sharedNumber;
    QTest::newRow("search among the members") << "search" << searched;
}

// A group of more rows than a page, members spread among the other contacts
// and some listed twice: every row once, in order, page after page; the count
// (on its thread, or at once) is the rows'; a contact is found at its row; a
// command over every row reaches each.
void TestContactModel::groupOfManyMembers()
{
    QFETCH(QString, filter);
    QFETCH(QList<int>, expected);
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    QVERIFY(execAll(ManyMembers));
    GridScope scope;
    scope.groupId = 104;
    scope.dupFilterOn = filter == "dup";
    if (filter == "search") {
        scope.searchColumn = "ContactName";
        scope.searchText = "n0";
    }
    ContactGridModel model;
    QSignalSpy counted(&model, &ContactGridModel::rowsCounted);
    QVERIFY(model.open(GridQueries::Build(GridQueries::VisibleColumns(70), scope)));
    QCOMPARE(model.countKnown(), expected.size() <= ContactGridModel::PageSize);
    if (!model.countKnown())
        QVERIFY(counted.wait(WaitLimitMs));
    QCOMPARE(model.rowCount(), int(expected.size()));
    if (filter == "sort")
        model.setSort(model.fieldIndex("ContactName"), ContactGridModel::Descending);
    QList<int> shownIds;
    for (int row = 0; row < model.rowCount(); ++row)
        shownIds << model.contactIdAt(row);
    QCOMPARE(shownIds, expected);
    QCOMPARE(model.rowOfContact(expected.last()), int(expected.size()) - 1);
    QCOMPARE(model.rowOfContact(1001), -1); // not a member
    QVERIFY(model.reload());
    QCOMPARE(model.settledRowCount(), int(expected.size()));
    QVariantList params;
    QVERIFY(RowMarking::SetMarks(model.rowsSubquery(0, model.rowCount() - 1, &params), params, true));
    QList<int> all = expected;
    all << 4; // marked by the fixture
    std::sort(all.begin(), all.end());
    QCOMPARE(marked(), all);
}

// A database made before the group index opened by the program: it gains the
// index, which the group's rows are read by, and memberships go with their
// contacts from then on; memberships left by contacts deleted before go
// once, a contact listed twice stays so and shows once.
void TestContactModel::olderDatabaseGainsTheGroupIndex()
{
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    QVERIFY(execAll({"drop index if exists ix_GrpConRelation_GroupID_ContactID",
                     "drop trigger if exists tr_TableContacts_memberships",
                     "create index if not exists ix_GrpConRelation_GroupID on GrpConRelation (GroupID)",
                     "insert into GrpConRelation (GroupID, ContactID) values (101,7),(101,99),(102,99)"}));
    QVERIFY(DataModule1->DataModuleCreate());
    QCOMPARE(ids("select count(*) from sqlite_master where name in ('ix_GrpConRelation_GroupID_ContactID',"
                 "'tr_TableContacts_memberships')"),
             QList<int>{2});
    QCOMPARE(memberRows(), (QStringList{"101:1", "101:2", "101:5", "101:7", "101:7", "102:2", "102:3", "102:5",
                                        "103:4", "103:5"}));
    GridScope scope;
    scope.groupId = 101;
    const GridStatement statement = GridQueries::Build(GridQueries::VisibleColumns(70), scope);
    ContactGridModel model;
    QVERIFY(model.open(statement));
    QCOMPARE(model.settledRowCount(), 4);
    QCOMPARE(QList<int>({model.contactIdAt(0), model.contactIdAt(1), model.contactIdAt(2), model.contactIdAt(3)}),
             (QList<int>{1, 2, 5, 7}));
    // The first page is read along the index: no list of every member, no sort.
    QSqlQuery plan(DataModule1->ADOConnection1());
    QVERIFY(plan.prepare("explain query plan " + statement.text() + " limit 129"));
    for (const QVariant &value : statement.params)
        plan.addBindValue(value);
    QVERIFY(plan.exec());
    QStringList steps;
    while (plan.next())
        steps << plan.value(3).toString();
    QVERIFY2(steps.value(0).contains("COVERING INDEX ix_GrpConRelation_GroupID_ContactID"), qPrintable(steps.join('|')));
    QVERIFY2(!steps.join('|').contains("B-TREE") && !steps.join('|').contains("LIST SUBQUERY"),
             qPrintable(steps.join('|')));
    // A contact deleted now takes its memberships along; opening again changes nothing.
    QVERIFY(execAll({"delete from TableContacts where ContactID=5"}));
    QVERIFY(DataModule1->DataModuleCreate());
    QCOMPARE(memberRows(), (QStringList{"101:1", "101:2", "101:7", "101:7", "102:2", "102:3", "103:4"}));
}

void TestContactModel::columnOrderAndWidths()
{
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    const QStringList view66 = rows("select columnName, colPosition, visible from tGridViewSetFields where GridViewid=66 "
                                    "order by rowid");
    // View 66 takes a new order in the places of the rows named; no row is lost.
    QVERIFY(GridQueries::SaveColumnOrder(66, {"NoSuchColumn", "Email", "ContactName"}));
    QCOMPARE(rows("select count(*) from tGridViewSetFields where GridViewid=66"),
             QStringList{QString::number(view66.size())});
    // A view takes the new order in the places its visible rows held;
    // the hidden row keeps its place.
    QVERIFY(GridQueries::SaveColumnOrder(70, {"Remark", "ContactName", "ContactMobil1"}));
    QCOMPARE(rows("select columnName, colPosition from tGridViewSetFields where GridViewid=70 order by colPosition, rowid"),
             (QStringList{"Remark:1", "Email:2", "ContactName:3", "NoSuchColumn:4", "contactmobil1:5"}));

    QCOMPARE(GridQueries::StoredWidths(), QList<int>{});
    QVERIFY(GridQueries::SaveWidths({30, 30, 50, 120}));
    QVERIFY(GridQueries::SaveWidths({30, 30, 50, 140}));
    QCOMPARE(GridQueries::StoredWidths(), (QList<int>{30, 30, 50, 140}));
    QCOMPARE(rows("select count(*) from tParamSet where name='ContactWidth' and memo='SysSet'"), QStringList{"1"});
}

void TestContactModel::deleteMarked_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("marks");
    QTest::addColumn<QList<int>>("contacts");
    QTest::addColumn<QStringList>("memberships");
    const QStringList all = {"101:1", "101:2", "101:5", "101:7", "102:2", "102:3", "102:5", "103:4", "103:5"};
    auto without = [&](const QStringList &gone) {
        QStringList left = all;
        for (const QString &g : gone)
            left.removeAll(g);
        return left;
    };
    QTest::newRow("group: member of this group only is deleted")
        << 101 << "1" << QList<int>{2, 3, 4, 5, 6, 7} << without({"101:1"});
    QTest::newRow("group: member of other groups only leaves it")
        << 101 << "5" << QList<int>{1, 2, 3, 4, 5, 6, 7} << without({"101:5"});
    QTest::newRow("group: marked contact of another group is untouched")
        << 101 << "3,4,6" << QList<int>{1, 2, 3, 4, 5, 6, 7} << all;
    QTest::newRow("group: both kinds at once")
        << 102 << "2,3" << QList<int>{1, 2, 4, 5, 6, 7} << without({"102:2", "102:3"});
    QTest::newRow("all contacts: marked go with their memberships")
        << 8 << "5,6" << QList<int>{1, 2, 3, 4, 7} << without({"101:5", "102:5", "103:5"});
}

void TestContactModel::deleteMarked()
{
    QFETCH(int, group);
    QFETCH(QString, marks);
    QFETCH(QList<int>, contacts);
    QFETCH(QStringList, memberships);
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    QVERIFY(execAll({"update TableContacts set selected=(ContactID in (" + marks + "))"}));
    const ContactModel::DeleteResult result = ContactModel::DeleteMarked(group);
    QVERIFY(result.ok);
    QCOMPARE(ids("select ContactID from TableContacts order by ContactID"), contacts);
    QCOMPARE(memberRows(), memberships);
    QCOMPARE(result.deleted, 7 - int(contacts.size()));
}

void TestContactModel::marking_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("dup");
    QTest::addColumn<QList<int>>("expected");
    // Contact 4 starts marked (group B).
    QTest::newRow("mark all of a group") << "all" << 101 << false << QList<int>{1, 2, 4, 5, 7};
    QTest::newRow("mark all contacts") << "all" << 8 << false << QList<int>{1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("mark the duplicates of a group") << "all" << 101 << true << QList<int>{1, 4, 7};
    QTest::newRow("invert a group") << "invert" << 103 << false << QList<int>{5};
    QTest::newRow("invert all duplicates") << "invert" << 8 << true << QList<int>{1, 3, 4, 7};
    QTest::newRow("clear") << "clear" << 101 << false << QList<int>{};
    QTest::newRow("contacts without group") << "ungrouped" << 8 << false << QList<int>{6};
}

void TestContactModel::marking()
{
    QFETCH(QString, action);
    QFETCH(int, group);
    QFETCH(bool, dup);
    QFETCH(QList<int>, expected);
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    GridScope scope;
    scope.groupId = group;
    scope.dupFilterOn = dup;
    bool ok = false;
    if (action == "all")
        ok = RowMarking::MarkAll(scope);
    else if (action == "invert")
        ok = RowMarking::InvertAll(scope);
    else if (action == "clear")
        ok = RowMarking::ClearAll();
    else
        ok = RowMarking::MarkUngrouped();
    QVERIFY(ok);
    QCOMPARE(marked(), expected);
    QCOMPARE(RowMarking::CountMarked(), int(expected.size()));
    // The recipient chooser's mark is never touched.
    QCOMPARE(ids("select ContactID from TableContacts where iSselect<>0"), QList<int>{3});
}

void TestContactModel::rowRanges_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("above from row 1: nothing") << "up" << 0 << 1 << 1 << 0;
    QTest::newRow("above from row 5") << "up" << 0 << 5 << 1 << 5;
    QTest::newRow("below from the last row: nothing") << "down" << 0 << 8 << 1 << 0;
    QTest::newRow("below from row 3") << "down" << 0 << 3 << 3 << 8;
    QTest::newRow("between anchor 3 and row 7") << "between" << 3 << 7 << 3 << 7;
    QTest::newRow("between row 7 and anchor 3") << "between" << 7 << 3 << 3 << 7;
    QTest::newRow("between without anchor") << "between" << 0 << 4 << 1 << 4;
    QTest::newRow("between on the anchor: nothing") << "between" << 7 << 7 << 1 << 0;
}

void TestContactModel::rowRanges()
{
    QFETCH(QString, kind);
    QFETCH(int, anchor);
    QFETCH(int, current);
    QFETCH(int, first);
    QFETCH(int, last);
    const RowMarking::RowRange range = kind == "between" ? RowMarking::RangeBetween(anchor, current)
                                                         : RowMarking::RangeFrom(current, 8, kind == "up");
    QCOMPARE(range.isEmpty(), first > last);
    if (!range.isEmpty()) {
        QCOMPARE(range.first, first);
        QCOMPARE(range.last, last);
    }
}

void TestContactModel::membershipsAndSwap()
{
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    // A contact in three groups has three rows; adding it again adds nothing.
    QVERIFY(ContactModel::AddToGroup(5, 102));
    QVERIFY(!ContactModel::AddToGroup(5, 8));
    QCOMPARE(ids("select count(*) from GrpConRelation where ContactID=5"), QList<int>{3});

    // An exchange moves whole records: shown and hidden columns, marks, memberships.
    QVERIFY(execAll({"update TableContacts set selected=1, bReadonly2=1 where ContactID=1",
                     // Sent records (also an archived month), a task and a staged row name contacts 1 and 2.
                     "insert into tSMSListsChild (smsPhoneId, smsId, phone, contactId) values (1,1,'a',1),(2,1,'b',2),(3,1,'c',3)",
                     "create table tSMSListsChild202401 as select * from tSMSListsChild",
                     "insert into tTaskMobile (contactId) values (1)",
                     "insert into tempMobileAll (phone, contactid) values ('b',2)"}));
    const QString columns = "select ContactName, ContactMobil1, Email, Remark, selected, bReadonly2 from TableContacts "
                            "where ContactID=%1";
    const QStringList one = rows(columns.arg(1));
    const QStringList two = rows(columns.arg(2));
    QVERIFY(ContactModel::SwapContacts(1, 2));
    QCOMPARE(rows(columns.arg(1)), two);
    QCOMPARE(rows(columns.arg(2)), one);
    QCOMPARE(memberRows(), (QStringList{"101:1", "101:2", "101:5", "101:7", "102:1", "102:3", "102:5", "103:4", "103:5"}));
    // Every reference follows its contact.
    QCOMPARE(rows("select phone || ':' || contactId from tSMSListsChild order by smsPhoneId"),
             (QStringList{"a:2", "b:1", "c:3"}));
    QCOMPARE(rows("select phone || ':' || contactId from tSMSListsChild202401 order by smsPhoneId"),
             (QStringList{"a:2", "b:1", "c:3"}));
    QCOMPARE(rows("select contactId from tTaskMobile"), QStringList{"2"});
    QCOMPARE(rows("select contactid from tempMobileAll"), QStringList{"1"});
    QVERIFY(!ContactModel::SwapContacts(1, 999));
    QCOMPARE(rows(columns.arg(1)), two);
}

void TestContactModel::renumber()
{
    ProgramFolder folder;
    QVERIFY(execAll(Fixture));
    QVERIFY(ContactModel::RenumberRows({5, 2}));
    QCOMPARE(rows("select ContactID, irow from TableContacts order by irow"),
             (QStringList{"5:1", "2:2", "1:3", "3:4", "4:5", "6:6", "7:7"}));
    QCOMPARE(ids("select count(*) from temptable"), QList<int>{5});
}

QTEST_MAIN(TestContactModel)
#include "tst_contactmodel.moc"
