// Contact groups: the group engine on the tables (loading the tree, names,
// deleting, moving groups and checked contacts).
#include "data/appglobals.h"
#include "core/contacts/grouptree.h"
#include "messagebox.h"
#include "contactgroups.h"
#include "programfolder.h"
#include "readback.h"

#include <QSqlQuery>
#include <QTest>

namespace {

// A group list as "A(A1(A1a)),B".
QString outline(const QList<ContactGroup> &groups)
{
    QStringList parts;
    for (const ContactGroup &g : groups)
        parts << g.name + (g.children.isEmpty() ? QString() : "(" + outline(g.children) + ")");
    return parts.join(',');
}

} // namespace

class TestGroupTree : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // IsOperator is reset before each test function.
        IsOperator = 0;
        MsgBox::clearRecorded();
    }

    void load_data();
    void load();
    void namesAreStoredVerbatim_data();
    void namesAreStoredVerbatim();
    void deleteTakesSubgroupsAndMemberships_data();
    void deleteTakesSubgroupsAndMemberships();
    void moveUnder_data();
    void moveUnder();
    void swap_data();
    void swap();
    void moveCheckedContacts_data();
    void moveCheckedContacts();
};

void TestGroupTree::load_data()
{
    QTest::addColumn<QStringList>("rows"); // "id,name,parent"
    QTest::addColumn<int>("parent");
    QTest::addColumn<QString>("expected");
    // Children are listed in table order under their parent; 106 hangs under 25, not under 8, so
    // it is left out.
    QTest::newRow("nesting in table order")
        << QStringList{"101,A,8", "102,B,8", "103,A1,101", "104,A1a,103", "105,A2,101", "106,S,25"} << 8
        << "A(A1(A1a),A2),B";
    // Loading from 25 gives only that branch.
    QTest::newRow("SMS branch") << QStringList{"101,A,8", "106,S,25", "107,S1,106"} << 25 << "S(S1)";
    // A group whose id is the root's own id is listed, but it is not walked into again.
    QTest::newRow("group with the root's id") << QStringList{"8,eight,8", "101,A,8"} << 8 << "eight,A";
    // A group with id 25 is shown under 8, but 106, whose parent is 25, does not appear beneath
    // it.
    QTest::newRow("group with the SMS branch's id") << QStringList{"25,x,8", "106,S,25"} << 8 << "x";
    // 101 and 102 are each other's parent and cannot be reached from 8, so only C is listed.
    QTest::newRow("loop out of reach") << QStringList{"101,A,102", "102,B,101", "103,C,8"} << 8 << "C";
    // Starting inside the loop, each group appears once and the walk stops when it comes back to
    // 101.
    QTest::newRow("loop from inside") << QStringList{"101,A,102", "102,B,101"} << 101 << "B(A)";
}

void TestGroupTree::load()
{
    QFETCH(QStringList, rows);
    QFETCH(int, parent);
    QFETCH(QString, expected);
    ProgramFolder folder;
    for (const QString &row : rows) {
        const QStringList f = row.split(',');
        QVERIFY(ExecSqlStatement("insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (?,?,?)",
                                 false, {f[0].toInt(), f[1], f[2].toInt()}));
    }
    QCOMPARE(outline(GroupTree::Load(parent)), expected);
}

void TestGroupTree::namesAreStoredVerbatim_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("quotes") << QStringLiteral("O'Brien \"VIP\"");
    QTest::newRow("statement text") << QStringLiteral("x'); delete from TableContactsGroup; --");
    QTest::newRow("empty") << QString();
    QTest::newRow("chinese, spaces") << QStringLiteral(" 老客户 ");
}

void TestGroupTree::namesAreStoredVerbatim()
{
    QFETCH(QString, name);
    ProgramFolder folder;
    // The name is passed as a bound value, so quotes and statement text are stored as they are.
    const int id = GroupTree::Add(name, 8);
    QVERIFY(id > 100); // new ids start above the fixed node codes
    QCOMPARE(GroupTree::Name(id), name);
    QCOMPARE(GroupTree::Parent(id), 8);
    // Appending an apostrophe checks that renaming, too, keeps the text as given.
    QVERIFY(GroupTree::Rename(id, name + "'2"));
    QCOMPARE(GroupTree::Name(id), name + "'2");
    // The statement text neither removed groups nor added any; only the new group exists.
    QCOMPARE(groupRows().size(), 1);
    // Nothing was reported to the user.
    QVERIFY(folder.takeMessages().isEmpty());
}

void TestGroupTree::deleteTakesSubgroupsAndMemberships_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("id");
    QTest::addColumn<QStringList>("groupsLeft");
    QTest::addColumn<QStringList>("membersLeft");
    // Deleting A takes its child A1 and grandchild A1a, along with their memberships; B, C and S
    // stay.
    QTest::newRow("three levels") << QStringList() << 101 << QStringList{"102:B:8", "105:C:8", "106:S:25"}
                                  << QStringList{"102:2", "102:3"};
    // Deleting the leaf B removes only B and its two memberships.
    QTest::newRow("leaf") << QStringList() << 102
                          << QStringList{"101:A:8", "103:A1:101", "104:A1a:103", "105:C:8", "106:S:25"}
                          << QStringList{"101:1", "101:2", "103:4"};
    // A loop below the group ends the walk instead of running forever.
    QTest::newRow("loop below") << QStringList{"update TableContactsGroup set ParentGroupID=104 where GroupID=101"}
                                << 103 << QStringList{"102:B:8", "105:C:8", "106:S:25"}
                                << QStringList{"102:2", "102:3"};
}

void TestGroupTree::deleteTakesSubgroupsAndMemberships()
{
    QFETCH(QStringList, extra);
    QFETCH(int, id);
    QFETCH(QStringList, groupsLeft);
    QFETCH(QStringList, membersLeft);
    ProgramFolder folder;
    QVERIFY(execAll(GroupFixture + extra));
    QVERIFY(GroupTree::Delete(id));
    QCOMPARE(groupRows(), groupsLeft);
    QCOMPARE(memberRows(), membersLeft);
    // The contacts themselves stay.
    QCOMPARE(QueryInteger("select count(*) from TableContacts"), 4);
}

void TestGroupTree::moveUnder_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("newParent");
    QTest::addColumn<int>("result"); // GroupTree::MoveResult
    QTest::addColumn<int>("parentAfter");
    const int moved = int(GroupTree::MoveResult::Moved);
    const int refused = int(GroupTree::MoveResult::IntoOwnSubtree);
    // 102 and 101 are both under 8, so B can move under A.
    QTest::newRow("under a sibling") << 102 << 101 << moved << 101;
    QTest::newRow("to the top level") << 104 << 8 << moved << 8;
    // A group under itself, under its child or under its grandchild is refused, and its parent
    // stays 8.
    QTest::newRow("under itself") << 101 << 101 << refused << 8;
    QTest::newRow("under its child") << 101 << 103 << refused << 8;
    QTest::newRow("under its grandchild") << 101 << 104 << refused << 8;
    // Moving a group under the parent it already has still reports Moved.
    QTest::newRow("under its parent again") << 103 << 101 << moved << 101;
}

void TestGroupTree::moveUnder()
{
    QFETCH(int, id);
    QFETCH(int, newParent);
    QFETCH(int, result);
    QFETCH(int, parentAfter);
    ProgramFolder folder;
    QVERIFY(execAll(GroupFixture));
    QCOMPARE(int(GroupTree::MoveUnder(id, newParent)), result);
    // Whether or not the move was refused, the parent stored afterwards is checked.
    QCOMPARE(GroupTree::Parent(id), parentAfter);
    // Nothing in the table loops.
    for (const QString &row : groupRows())
        QVERIFY(!GroupTree::InSubtree(row.section(':', 0, 0).toInt(), row.section(':', 2, 2).toInt()));
}

void TestGroupTree::swap_data()
{
    QTest::addColumn<QString>("trigger"); // a failure injected into one of the statements
    QTest::addColumn<bool>("ok");
    QTest::newRow("swapped") << QString() << true;
    // The trigger makes the membership update fail, so the whole swap has to be rolled back.
    QTest::newRow("members fail") << "create trigger fail before update on GrpConRelation begin select "
                                     "raise(abort, 'no'); end"
                                  << false;
    // This trigger fails only when a subgroup's parent is changed, so the names and members must
    // be rolled back as well.
    QTest::newRow("subgroups fail") << "create trigger fail before update of ParentGroupID on TableContactsGroup "
                                       "begin select raise(abort, 'no'); end"
                                    << false;
}

void TestGroupTree::swap()
{
    QFETCH(QString, trigger);
    QFETCH(bool, ok);
    ProgramFolder folder;
    // The doubled quote stores B's name as B's, so the swap moves a name containing an apostrophe.
    QVERIFY(execAll(GroupFixture + QStringList{"update TableContactsGroup set GroupName='B''s' where GroupID=102"}));
    if (!trigger.isEmpty())
        QVERIFY(execAll({trigger}));
    const QStringList groupsBefore = groupRows();
    const QStringList membersBefore = memberRows();

    // 101 and 102 are siblings under 8.
    QCOMPARE(GroupTree::Swap(101, 102), ok);
    if (ok) {
        // Names, members and subgroups change hands; ids and places stay.
        QCOMPARE(groupRows(), (QStringList{"101:B's:8", "102:A:8", "103:A1:102", "104:A1a:103", "105:C:8", "106:S:25"}));
        // A's members 1 and 2 now sit in 102, and B's members 2 and 3 in 101; A1 now hangs under
        // 102, where A's name went.
        QCOMPARE(memberRows(), (QStringList{"101:2", "101:3", "102:1", "102:2", "103:4"}));
        QVERIFY(folder.takeMessages().isEmpty());
    } else {
        // All or nothing.
        QCOMPARE(groupRows(), groupsBefore);
        QCOMPARE(memberRows(), membersBefore);
        // A failed swap shows one message.
        QCOMPARE(folder.takeMessages(), QStringList{"操作失败"});
    }
    // Groups that are not neighbours do not swap.
    QVERIFY(!GroupTree::Swap(101, 103));
    // 103 is A's child, not its sibling, and 106 is under another parent, so neither pair swaps.
    QVERIFY(!GroupTree::Swap(101, 106));
}

void TestGroupTree::moveCheckedContacts_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("changed");
    QTest::addColumn<QStringList>("members");
    const QStringList before = {"101:1", "101:2", "102:2", "102:3", "103:4"};
    // Contact 2 is in both: it keeps one membership in B.
    QTest::newRow("group to group") << 101 << 102 << QString() << 2
                                    << QStringList{"102:1", "102:2", "102:3", "103:4"};
    // Moving to a group with no members yet moves both of A's contacts.
    QTest::newRow("to an empty group") << 101 << 105 << QString() << 2
                                       << QStringList{"102:2", "102:3", "103:4", "105:1", "105:2"};
    // Only the checked contact 2 leaves B; contact 3 stays, and contact 2 keeps its membership in
    // A.
    QTest::newRow("unchecked stay") << 102 << 105 << QString() << 1
                                    << QStringList{"101:1", "101:2", "102:3", "103:4", "105:2"};
    // Moving from the all-contacts group (8) changes nothing.
    QTest::newRow("from all contacts: nothing moves") << 8 << 102 << QString() << 0 << before;
    // Moving a group's contacts to the same group changes nothing.
    QTest::newRow("same group") << 101 << 101 << QString() << 0 << before;
    // When the update fails, -1 is returned and the memberships stay as they were.
    QTest::newRow("update fails") << 101 << 102
                                  << "create trigger fail before update on GrpConRelation begin select "
                                     "raise(abort, 'no'); end"
                                  << -1 << before;
}

void TestGroupTree::moveCheckedContacts()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, trigger);
    QFETCH(int, changed);
    QFETCH(QStringList, members);
    ProgramFolder folder;
    QVERIFY(execAll(GroupFixture));
    if (!trigger.isEmpty())
        QVERIFY(execAll({trigger}));
    // The return value is the number of memberships changed, or -1 on failure.
    QCOMPARE(GroupTree::MoveCheckedContacts(from, to), changed);
    QCOMPARE(memberRows(), members);
}

// ---- the main window's commands ----

QTEST_MAIN(TestGroupTree)
#include "tst_grouptree.moc"
