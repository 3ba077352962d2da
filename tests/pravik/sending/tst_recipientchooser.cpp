// The recipient chooser: search by name, number, group and date with quotes
// in the typed text, marking and its counts, the hand-over into
// tempMobileAll, and the rights its commands check.
#include <QMenu>
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "core/contacts/grouptree.h"
#include "messagebox.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "readback.h"
#include "widgets/progresswindows.h"
#include "sending/recipientchooser.h"
#include "sending/staging.h"
#include "widgets/modalwindows.h"
#include "sending/composewindow.h"
#include "shell/mainwindow.h"

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTableView>
#include <QTreeWidgetItemIterator>
#include <QTest>
#include <QTimer>

namespace {

// AdminOnly and NoRight are the refusals the rights rows expect.
const QString AdminOnly = QStringLiteral("只有系统管理员才能进行此操作！");
const QString NoRight = QStringLiteral("您没有权限");

// Seven contacts in three groups (3 "VIP" lies below 1 "客户"); contact 5
// belongs to no group. No contact has a number (iRow) yet.
bool addContacts()
{
    // Doubled quotes in the literals store single quotes: O'Brien, 王'五 and A'B公司. Contact 2 is in
    // groups 1 and 2, so a search over both groups must still show it once. The numbers "1" and
    // "12" tell an exact comma list apart from a substring search.
    return execAll({
        "insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values"
        " (1, '客户', 8), (2, '供应商', 8), (3, 'VIP', 1)",
        "insert into TableContacts (ContactID, ContactName, ContactMobil1, Birthday, CoName) values"
        " (1, '张三', '13800000001', '1980-05-01', null),"
        " (2, 'O''Brien', '13800000002', '1990-05-01 00:00:00', null),"
        " (3, '李四', '01088886666', null, null),"
        " (4, '王''五', '13800000004', null, 'A''B公司'),"
        " (5, '赵六', '13800000005', null, null),"
        " (6, '钱七', '1', null, null),"
        " (7, '孙八', '12', null, null)",
        "insert into GrpConRelation (GroupID, ContactID) values (1, 1), (1, 2), (2, 2), (2, 3), (3, 4)",
    });
}

QString nameOf(qint64 id)
{
    return QueryString("select ContactName from TableContacts where ContactID=?", {id});
}

QStringList shownNames(const TselectFom &chooser)
{
    // Names are looked up in the table by the shown ids and then sorted, so comparisons do not
    // depend on grid order.
    QStringList names;
    for (qint64 id : chooser.ShownContactIds())
        names << nameOf(id);
    names.sort();
    return names;
}

QList<qint64> markedIds()
{
    QList<qint64> ids;
    QSqlQuery query(DataModule1->ADOConnection1());
    // A nonzero iSselect counts as a mark. Marks are read from the table, not from the grid.
    query.exec("select ContactID from TableContacts where iSselect<>0 order by ContactID");
    while (query.next())
        ids << query.value(0).toLongLong();
    return ids;
}

void chooseField(TselectFom &chooser, const QString &caption)
{
    // If the caption is missing, the failed check returns from this helper only, and the caller
    // carries on.
    const int entry = chooser.ComboBox1->findText(caption);
    QVERIFY2(entry >= 0, qPrintable(caption));
    chooser.ComboBox1->setCurrentIndex(entry);
}

// Checks exactly these groups in the tree (the root "联系人" is 8).
void checkGroups(TselectFom &chooser, const QList<int> &ids)
{
    // Visits every node, the root included, and sets each one checked or unchecked, so that
    // exactly the given group ids end up checked.
    for (QTreeWidgetItemIterator it(chooser.TreeView1); *it; ++it)
        chooser.TreeView1->SetChecked(*it, ids.contains((*it)->data(0, Qt::UserRole).toInt()));
}

void markByName(TselectFom &chooser, const QStringList &names)
{
    // An exact, comma-separated name search followed by Button3 (全选) marks exactly the contacts
    // found.
    chooseField(chooser, "姓名");
    chooser.RadioButton2->setChecked(true);
    chooser.CheckBox1->setChecked(true);
    chooser.Edit1->setText(names.join(','));
    chooser.Button1->click();
    chooser.Button3->click();
}

} // namespace

class TestRecipientChooser : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void creationNumbersAndShowsAtMostTenThousand();
    void search_data();
    void search();
    void groupTreeAndSelectAll();
    void clickMarksAndCounts();
    void rowRanges_data();
    void rowRanges();
    void okWithNothingChosen();
    void okHandsOver_data();
    void okHandsOver();
    void closingProgressStopsHandOver();
    void rights_data();
    void rights();
    void deletingTakesTheMemberships_data();
    void deletingTakesTheMemberships();
    void pinyinAndLetters();
    void renumberFollowsGrid();
    void rowNumbersShowWhole();
    void manyContactsAcrossPages();

private:
    // A new folder is made for each case in init and dropped in cleanup, after the chooser.
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<TselectFom> m_chooser;
    TselectFom &open();
};

void TestRecipientChooser::init()
{
    // Each case starts on fresh data with IsOperator at 0, and with the static compose-window and
    // task-wizard pointers cleared.
    m_folder = std::make_unique<ProgramFolder>();
    QVERIFY(m_folder->ok());
    QVERIFY(addContacts());
    IsOperator = 0;
    TSendSMSProcessForm::ComposeWindow = nullptr;
    TSendSMSProcessForm::TaskWizard = nullptr;
}

void TestRecipientChooser::cleanup()
{
    // The chooser is destroyed before the folder that holds its data.
    m_chooser.reset();
    TSendSMSProcessForm::ComposeWindow = nullptr;
    ModalStandIn::clear();
    IsOperator = 0;
    m_folder.reset();
}

TselectFom &TestRecipientChooser::open()
{
    m_chooser = std::make_unique<TselectFom>();
    // FormShow loads the grid. Any messages raised while opening are discarded, so each case sees
    // only its own.
    m_chooser->FormShow();
    m_folder->takeMessages();
    return *m_chooser;
}

void TestRecipientChooser::creationNumbersAndShowsAtMostTenThousand()
{
    QSqlDatabase db = DataModule1->ADOConnection1();
    // All 10050 rows go in under one transaction, each already marked (iSselect 1), so the check
    // below also shows that opening clears old marks.
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare("insert into TableContacts (ContactName, ContactMobil1, iSselect) values (?, ?, 1)");
    for (int i = 0; i < 10050; ++i) {
        insert.addBindValue(QString("c%1").arg(i));
        insert.addBindValue(QString::number(13900000000LL + i));
        insert.exec();
    }
    QVERIFY(db.commit());

    TselectFom &chooser = open();
    // 10057 contacts exist, but only 10000 rows are shown, and the label reports that same number.
    QCOMPARE(chooser.ShownRowCount(), 10000);
    QCOMPARE(chooser.LabelRowCount->text(), "10000");
    // Every contact got a number, 1 to n in ContactID order, and no mark is left.
    QCOMPARE(QueryInteger("select count(*) from TableContacts where irow is null"), 0);
    // irow must equal ContactID. The seven contacts from addContacts have ids 1 to 7 and the
    // inserted ones follow, so numbering 1 to n in id order makes the two match.
    QCOMPARE(QueryInteger("select count(*) from TableContacts where irow <> ContactID"), 0);
    QCOMPARE(markedIds(), QList<qint64>{});
}

void TestRecipientChooser::search_data()
{
    QTest::addColumn<QList<int>>("groups"); // checked tree nodes; 8 is the root
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");     // Edit1, or the date for date entries
    QTest::addColumn<QString>("text2");    // Edit2 ("到")
    QTest::addColumn<QString>("options");  // "exact", "comma", "ignoreyear"
    QTest::addColumn<QStringList>("names");

    const QList<int> root{8};
    // Every contact's name, sorted the same way as shownNames.
    const QStringList everyone{"O'Brien", "孙八", "张三", "李四", "王'五", "赵六", "钱七"};
    // A lone quote as the search text finds exactly the two names that contain one.
    QTest::newRow("all columns: a quote") << root << "全选" << "'" << "" << "" << QStringList{"O'Brien", "王'五"};
    QTest::newRow("all columns: empty text") << root << "全选" << "" << "" << "" << everyone;
    QTest::newRow("all columns: exact company with quote")
        << root << "全选" << "A'B公司" << "" << "exact" << QStringList{"王'五"};
    QTest::newRow("name: fuzzy with quote") << root << "姓名" << "O'B" << "" << "" << QStringList{"O'Brien"};
    QTest::newRow("name: exact with quote") << root << "姓名" << "O'Brien" << "" << "exact" << QStringList{"O'Brien"};
    QTest::newRow("name: exact needs the whole text") << root << "姓名" << "O'B" << "" << "exact" << QStringList{};
    // Text shaped like a condition is matched as a name and finds nobody.
    QTest::newRow("name: injected condition is only text")
        << root << "姓名" << "x' or '1'='1" << "" << "" << QStringList{};
    // Contacts 1, 2, 4 and 5 have numbers containing "0000000". 李四's 01088886666 does not, and
    // neither do "1" or "12".
    QTest::newRow("number: fuzzy") << root << "手机或小灵通1" << "0000000" << "" << ""
                                   << QStringList{"O'Brien", "张三", "王'五", "赵六"};
    QTest::newRow("number: comma list")
        << root << "手机或小灵通1" << "13800000001, 01088886666" << "" << "comma" << QStringList{"张三", "李四"};
    // Only 钱七's "1" equals an item in the list. 孙八's "12" is not matched, and no number equals
    // "2".
    QTest::newRow("number: comma list 1,2 is exact") << root << "手机或小灵通1" << "1,2" << "" << "comma"
                                                     << QStringList{"钱七"};
    // The full-width comma separates items too, giving "1" and "12".
    QTest::newRow("number: full-width comma") << root << "手机或小灵通1" << "1，12" << "" << "comma"
                                              << QStringList{"孙八", "钱七"};
    // The list splits at the comma into 1' and '12, and neither matches any number.
    QTest::newRow("number: comma list with quote") << root << "手机或小灵通1" << "1','12" << "" << "comma"
                                                   << QStringList{};
    QTest::newRow("group: everyone in it") << QList<int>{2} << "全选" << "" << "" << "" << QStringList{"O'Brien", "李四"};
    QTest::newRow("group: with text") << QList<int>{1} << "全选" << "O'" << "" << "" << QStringList{"O'Brien"};
    // Group 1 shows only its direct members, 张三 and O'Brien, and leaves out 王'五 from its subgroup
    // VIP.
    QTest::newRow("group: not its subgroups") << QList<int>{1} << "全选" << "" << "" << ""
                                              << QStringList{"O'Brien", "张三"};
    // With no group checked there is no group filter, so the name search covers every contact.
    QTest::newRow("nothing checked: everyone") << QList<int>{} << "姓名" << "八" << "" << "" << QStringList{"孙八"};
    // 编号 compares irow, which here equals ContactID, so 2 to 3 finds contacts 2 and 3.
    QTest::newRow("编号: between") << root << "编号" << "2" << "3" << "" << QStringList{"O'Brien", "李四"};
    QTest::newRow("编号: from only") << root << "编号" << "6" << "" << "" << QStringList{"孙八", "钱七"};
    QTest::newRow("编号: to only") << root << "编号" << "" << "1" << "" << QStringList{"张三"};
    // A value that is not a number finds nothing, and no error message is raised.
    QTest::newRow("编号: not a number finds nothing") << root << "编号" << "2' or 1=1" << "" << "" << QStringList{};
    QTest::newRow("date: the day") << root << "生日" << "1990-05-01" << "" << "" << QStringList{"O'Brien"};
    // Ignoring the year, only 05-01 counts, so the 1980 and 1990 birthdays both match. O'Brien's
    // value, stored with a time, still matches the plain day in the row above.
    QTest::newRow("date: ignoring the year") << root << "生日" << "2000-05-01" << "" << "ignoreyear"
                                             << QStringList{"O'Brien", "张三"};
}

void TestRecipientChooser::search()
{
    QFETCH(QList<int>, groups);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, text2);
    QFETCH(QString, options);
    QFETCH(QStringList, names);

    TselectFom &chooser = open();
    checkGroups(chooser, groups);
    chooseField(chooser, field);
    if (field == "生日")
        chooser.DateTimePicker1->setDate(QDate::fromString(text, Qt::ISODate));
    else
        chooser.Edit1->setText(text);
    chooser.Edit2->setText(text2);
    (options.contains("exact") ? chooser.RadioButton2 : chooser.RadioButton1)->setChecked(true);
    chooser.CheckBox1->setChecked(options.contains("comma"));
    chooser.CheckBox2->setChecked(options.contains("ignoreyear"));
    // Each field shows its own inputs: the date picker only for 生日, the second edit only for 编号,
    // and Edit1 for every field except 生日.
    QVERIFY(!chooser.Edit1->isHidden() || field == "生日");
    QCOMPARE(chooser.DateTimePicker1->isHidden(), field != "生日");
    QCOMPARE(chooser.Edit2->isHidden(), field != "编号");

    chooser.Button1->click();
    QCOMPARE(shownNames(chooser), names);
    QCOMPARE(chooser.LabelRowCount->text(), QString::number(names.size()));
    // LastAction is 1 after a search. groupTreeAndSelectAll sees 2 after a change of groups, and
    // okWithNothingChosen sees 0 after a refused search.
    QCOMPARE(chooser.LastAction, 1);
    QVERIFY(m_folder->takeMessages().isEmpty());
    // "全选" then marks exactly what the search shows.
    chooser.Button3->click();
    QCOMPARE(markedIds(), [&] {
        QList<qint64> ids = chooser.ShownContactIds();
        std::sort(ids.begin(), ids.end());
        return ids;
    }());
    // Searching and marking delete nothing: the table still holds 7 contacts.
    QCOMPARE(QueryInteger("select count(*) from TableContacts"), 7);
}

void TestRecipientChooser::groupTreeAndSelectAll()
{
    TselectFom &chooser = open();
    // Nothing checked: every contact is shown, and "全选" marks all of them,
    // those in no group too.
    checkGroups(chooser, {});
    // With no group checked, the condition is empty and all 7 contacts are shown, including 赵六,
    // who is in no group.
    QCOMPARE(chooser.GroupCondition, QString());
    QCOMPARE(chooser.ShownRowCount(), 7);
    chooser.Button3->click();
    QCOMPARE(chooser.LabelSelectedCount->text(), "7");
    QCOMPARE(markedIds().size(), 7);

    // Two groups: one row per contact, marks cleared.
    checkGroups(chooser, {1, 2});
    // The condition joins the checked ids with " or ". O'Brien belongs to both groups but is shown
    // once.
    QCOMPARE(chooser.GroupCondition, "Groupid=1 or Groupid=2");
    QCOMPARE(chooser.LastAction, 2);
    QCOMPARE(shownNames(chooser), (QStringList{"O'Brien", "张三", "李四"}));
    // Changing the checked groups clears every mark, and the count label goes back to 0.
    QCOMPARE(markedIds(), QList<qint64>{});
    QCOMPARE(chooser.LabelSelectedCount->text(), "0");

    chooser.Button3->click();
    QCOMPARE(markedIds(), (QList<qint64>{1, 2, 3}));
    QCOMPARE(chooser.LabelSelectedCount->text(), "3");
    // Button4 inverts the marks over the shown rows. All three are marked, so afterwards none are.
    chooser.Button4->click();
    QCOMPARE(markedIds(), QList<qint64>{});
    QCOMPARE(chooser.LabelSelectedCount->text(), "0");

    // The tree's menu checks a group with its subgroups.
    checkGroups(chooser, {});
    for (QTreeWidgetItemIterator it(chooser.TreeView1); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toInt() == 1)
            chooser.TreeView1->setCurrentItem(*it);
    }
    // SelectSubgroups checks the current group together with its subgroups, here group 1 and VIP
    // (3), which brings 王'五 in.
    chooser.PopupMenu2->findChild<QAction *>("SelectSubgroups")->trigger();
    QCOMPARE(chooser.GroupCondition, "Groupid=1 or Groupid=3");
    QCOMPARE(shownNames(chooser), (QStringList{"O'Brien", "张三", "王'五"}));
}

void TestRecipientChooser::clickMarksAndCounts()
{
    TselectFom &chooser = open();
    // Rows follow ContactID, so row 1 is contact 2. Column 3 is the name cell.
    const QModelIndex nameCell = chooser.DBGrid1->model()->index(1, 3);
    // A click toggles the row's mark and sets RangeAnchor to the 1-based row, here 2.
    chooser.DBGrid1CellClick(nameCell);
    QCOMPARE(markedIds(), QList<qint64>{2});
    QCOMPARE(chooser.RangeAnchor, 2);
    QTRY_COMPARE(chooser.LabelSelectedCount->text(), "1");
    QCOMPARE(chooser.DBGrid1->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // The mark column writes through when the grid toggles it.
    chooser.DBGrid1->model()->setData(chooser.DBGrid1->model()->index(4, 0), Qt::Checked, Qt::CheckStateRole);
    QTRY_COMPARE(chooser.LabelSelectedCount->text(), "2");
    // Clicking the same cell again unmarks contact 2. RangeAnchor stays 2.
    chooser.DBGrid1CellClick(nameCell);
    QTRY_COMPARE(chooser.LabelSelectedCount->text(), "1");
    QCOMPARE(markedIds(), QList<qint64>{5});
    QCOMPARE(chooser.RangeAnchor, 2);
}

void TestRecipientChooser::rowRanges_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("allMarkedFirst");
    // currentRow is 0-based, and grid row r holds contact r+1.
    QTest::addColumn<int>("anchorRow"); // row clicked first (0 = none), from 1
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<QList<qint64>>("marked");

    // Ranges include the current row: above row 4 marks rows 0 to 4, which are contacts 1 to 5. On
    // the first row, "above" marks nothing, and "below" on the last row does the same.
    QTest::newRow("above") << "SelectAbove" << false << 0 << 4 << QList<qint64>{1, 2, 3, 4, 5};
    QTest::newRow("above on the first row") << "SelectAbove" << false << 0 << 0 << QList<qint64>{};
    QTest::newRow("below") << "SelectBelow" << false << 0 << 3 << QList<qint64>{4, 5, 6, 7};
    QTest::newRow("below on the last row") << "SelectBelow" << false << 0 << 6 << QList<qint64>{};
    // Starting with all marked, unmarking above row 2 clears contacts 1 to 3, and unmarking below
    // it clears contacts 3 to 7.
    QTest::newRow("unmark above") << "UnselectAbove" << true << 0 << 2 << QList<qint64>{4, 5, 6, 7};
    QTest::newRow("unmark below") << "UnselectBelow" << true << 0 << 2 << QList<qint64>{1, 2};
    // The anchor click on 1-based row 6 marks contact 6. The range from there to row 1 (contact 2)
    // marks contacts 2 to 6.
    QTest::newRow("between anchor and row") << "SelectBetween" << false << 6 << 1 << QList<qint64>{2, 3, 4, 5, 6};
    QTest::newRow("between without anchor") << "SelectBetween" << false << 0 << 3 << QList<qint64>{};
    QTest::newRow("unmark all") << "UnselectAll" << true << 0 << 3 << QList<qint64>{};
}

void TestRecipientChooser::rowRanges()
{
    QFETCH(QString, item);
    QFETCH(bool, allMarkedFirst);
    QFETCH(int, anchorRow);
    QFETCH(int, currentRow);
    QFETCH(QList<qint64>, marked);

    TselectFom &chooser = open();
    // A ChunkSize of 2 makes each range take several update statements.
    chooser.ChunkSize = 2; // several update statements per range
    if (allMarkedFirst)
        chooser.Button3->click();
    if (anchorRow > 0) {
        chooser.DBGrid1CellClick(chooser.DBGrid1->model()->index(anchorRow - 1, 3)); // marks that row too
        QCOMPARE(chooser.RangeAnchor, anchorRow);
    }
    chooser.DBGrid1->setCurrentIndex(chooser.DBGrid1->model()->index(currentRow, 3));
    chooser.PopupMenu1->findChild<QAction *>(item)->trigger();

    QCOMPARE(markedIds(), marked);
    QCOMPARE(chooser.LabelSelectedCount->text(), QString::number(marked.size()));
    // For every shown row, the grid's check state agrees with the table's mark.
    for (int row = 0; row < chooser.ShownRowCount(); ++row) {
        const bool shownMarked = chooser.DBGrid1->model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
        QCOMPARE(shownMarked, marked.contains(chooser.ShownContactIds().at(row)));
    }
    // The range commands leave the current row where it was.
    QCOMPARE(chooser.DBGrid1->currentIndex().row(), currentRow);
    if (item == "SelectBetween") {
        // SelectBetween clears the anchor, and the next click sets a new one, 1-based.
        QCOMPARE(chooser.RangeAnchor, 0);
        chooser.DBGrid1CellClick(chooser.DBGrid1->model()->index(0, 3));
        QCOMPARE(chooser.RangeAnchor, 1);
    }
    QVERIFY(m_folder->takeMessages().isEmpty());
}

void TestRecipientChooser::okWithNothingChosen()
{
    TselectFom &chooser = open();
    // Button2 (OK) with nothing marked shows a message. The dialog is not accepted, no compose
    // window is made, and nothing is staged.
    chooser.Button2->click();
    QCOMPARE(m_folder->takeMessages(), QStringList{"请选择要发送的手机号码!"});
    QVERIFY(!chooser.Accepted);
    QCOMPARE(chooser.result(), int(QDialog::Rejected));
    QVERIFY(!chooser.ComposeWindow);
    QCOMPARE(StagedCount(), 0);

    // A search without text asks for one and leaves the grid as it was.
    chooseField(chooser, "姓名");
    // A field other than 全选 with empty text is refused. LastAction stays 0 and the grid keeps its
    // 7 rows.
    chooser.Button1->click();
    QCOMPARE(m_folder->takeMessages(), QStringList{"请填写查询内容!"});
    QCOMPARE(chooser.ShownRowCount(), 7);
    QCOMPARE(chooser.LastAction, 0);

    // The grid's menu on an empty grid.
    chooser.Edit1->setText("nobody");
    chooser.Button1->click();
    QCOMPARE(chooser.ShownRowCount(), 0);
    // A range command on an empty grid only shows a message.
    chooser.PopupMenu1->findChild<QAction *>("SelectAbove")->trigger();
    QCOMPARE(m_folder->takeMessages(), QStringList{"没有任何数据!"});
}

void TestRecipientChooser::okHandsOver_data()
{
    QTest::addColumn<bool>("senderOpen");
    QTest::addColumn<QStringList>("staged");
    QTest::newRow("no sender: the chooser's own compose window")
        << false << QStringList{"01088886666|李四|3|1", "13800000001|张三|1|0"};
    QTest::newRow("a sender is open: it stages") << true << QStringList{};
}

void TestRecipientChooser::okHandsOver()
{
    QFETCH(bool, senderOpen);
    QFETCH(QStringList, staged);

    QWidget sender;
    TSendSMSProcessForm::ComposeWindow = senderOpen ? &sender : nullptr;
    TselectFom &chooser = open();
    // ComposeModeForSend is carried into the compose window the chooser makes.
    chooser.ComposeModeForSend = 3;
    markByName(chooser, {"张三", "李四"});
    QCOMPARE(chooser.LabelSelectedCount->text(), "2");
    chooser.Button2->click();

    QVERIFY(chooser.Accepted);
    QCOMPARE(chooser.result(), int(QDialog::Accepted));
    QCOMPARE(stagedRows(), staged);
    // Without a sender the chooser made a compose window of that mode, enabled again.
    const std::unique_ptr<QWidget> made(chooser.ComposeWindow.data());
    auto *compose = qobject_cast<TSendSMSForm *>(made.get());
    QCOMPARE(compose != nullptr, !senderOpen);
    if (compose) {
        QCOMPARE(compose->ComposeMode, 3);
        QVERIFY(compose->isEnabled());
    }
    QVERIFY(!PoolProcessForm);
    QVERIFY(m_folder->takeMessages().isEmpty());
    // The marks stay for a sender to read.
    QCOMPARE(markedIds(), (QList<qint64>{1, 3}));
}

void TestRecipientChooser::closingProgressStopsHandOver()
{
    // The second phone column is not copied once the progress window is closed.
    AddParamRows({"sTel1|手机或小灵通2|SysSet"});
    QVERIFY(execAll({"update TableContacts set ContactMobil2='13900000009' where ContactID=1"}));
    QWidget sender;
    ModalStandIn::answer<TselectFom>([](TselectFom &chooserRef) {
        auto *chooser = &chooserRef;
        chooser->show();
        markByName(*chooser, {"张三"});
        chooser->Button2->click();
        // The zero-delay timer runs once the hand-over spins the event loop. It hides the progress
        // window, so the second column is not copied.
        QTimer::singleShot(0, [] {
            if (PoolProcessForm)
                PoolProcessForm->hide();
        });
        return chooser->result();
    });
    // ChooseRecipients returns 1 here and 2 below, matching the rows staged in each run.
    QCOMPARE(TselectFom::ChooseRecipients(&sender), 1);
    QCOMPARE(stagedRows(), QStringList{"13800000001|张三|1|0"});
    // The sender window is enabled again after the hand-over.
    QVERIFY(sender.isEnabled());

    // Left open, both columns are copied.
    ClearStaging();
    ModalStandIn::answer<TselectFom>([](TselectFom &chooserRef) {
        auto *chooser = &chooserRef;
        chooser->show();
        markByName(*chooser, {"张三"});
        chooser->Button2->click();
        return chooser->result();
    });
    QCOMPARE(TselectFom::ChooseRecipients(&sender), 2);
    QCOMPARE(stagedRows(), (QStringList{"13800000001|张三|1|0", "13900000009|张三|1|0"}));

    // The contact list's search: staging emptied first, "确定" reads "发送短信",
    // and the compose window the chooser made is handed back.
    QString caption;
    ModalStandIn::answer<TselectFom>([&](TselectFom &chooserRef) {
        auto *chooser = &chooserRef;
        caption = chooser->Button2->text();
        chooser->show();
        markByName(*chooser, {"李四"});
        chooser->Button2->click();
        return chooser->result();
    });
    // ChooseForNewSend returns the compose window the chooser made, which the unique_ptr now owns.
    const std::unique_ptr<QWidget> compose(TselectFom::ChooseForNewSend(nullptr));
    QVERIFY(qobject_cast<TSendSMSForm *>(compose.get()));
    QCOMPARE(caption, "发送短信");
    QCOMPARE(stagedRows(), QStringList{"01088886666|李四|3|1"});
    // The global selectFom pointer is null once the chooser is gone.
    QVERIFY(!selectFom);
}

void TestRecipientChooser::rights_data()
{
    QTest::addColumn<int>("isOperator");
    QTest::addColumn<QString>("authSet"); // null: no rights string
    QTest::addColumn<QString>("command"); // "delete" or "export"
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("done");

    const QString confirm = QStringLiteral("是否删除所选1条数据？");
    QTest::newRow("operator without rights string may not delete")
        << 1 << QString() << "delete" << int(MsgBox::IdOk) << QStringList{AdminOnly} << false;
    // In these rows, the second character of AuthSet decides delete and the fourth decides export.
    // "101…" refuses delete, "010…" allows it, and "111011…" refuses export.
    QTest::newRow("operator without right 2 may not delete")
        << 1 << "101111111111111" << "delete" << int(MsgBox::IdOk) << QStringList{NoRight} << false;
    QTest::newRow("operator with right 2 deletes after confirming")
        << 1 << "010000000000000" << "delete" << int(MsgBox::IdOk) << QStringList{confirm} << true;
    // With IsOperator at 0, no rights string is needed, and the case goes straight to the
    // confirmation.
    QTest::newRow("administrator cancels") << 0 << QString() << "delete" << int(MsgBox::IdCancel)
                                           << QStringList{confirm} << false;
    QTest::newRow("operator without right 4 may not export")
        << 1 << "111011111111111" << "export" << 0 << QStringList{NoRight} << false;
    // Without a rights string, an operator may not delete (row 923) but may export.
    QTest::newRow("operator without rights string exports") << 1 << QString() << "export" << 0 << QStringList{}
                                                            << true;
}

void TestRecipientChooser::rights()
{
    QFETCH(int, isOperator);
    QFETCH(QString, authSet);
    QFETCH(QString, command);
    QFETCH(int, answer);
    QFETCH(QStringList, messages);
    QFETCH(bool, done);

    // Only a null QString skips the AuthSet row. Every row passes either null or a full string.
    if (!authSet.isNull())
        AddParamRows({"AuthSet|" + authSet + "|SysSet"});
    // The export is the main window's: it asks for the workbook first.
    const auto main = quietMainWindow();
    const TForm1::MaintenanceHooks kept = TForm1::Maintenance();
    bool exported = false;
    // Replaces the main window's save-file dialog, so that reaching it records the export. The
    // hooks are restored at the end of the case.
    TForm1::Maintenance().saveFileName = [&](QWidget *, const QString &, const QString &) {
        exported = true;
        return QString();
    };
    TselectFom &chooser = open();
    markByName(chooser, {"O'Brien"});
    m_folder->takeMessages();
    // The mark is made before IsOperator is set, so marking is not subject to the rights being
    // tested.
    IsOperator = isOperator;

    if (command == "delete") {
        MsgBox::scriptAnswers({answer});
        chooser.Button5->click();
        QCOMPARE(m_folder->takeMessages(), messages);
        QCOMPARE(QueryInteger("select count(*) from TableContacts where ContactID=2"), done ? 0 : 1);
        // A deletion also removes O'Brien's two memberships.
        QCOMPARE(QueryInteger("select count(*) from GrpConRelation where ContactID=2"), done ? 0 : 2);
        QCOMPARE(QueryInteger("select count(*) from TableContacts"), done ? 6 : 7);
        QCOMPARE(chooser.ShownContactIds().contains(2), !done);
    } else {
        chooser.PopupMenu1->findChild<QAction *>("Export")->trigger();
        QCOMPARE(m_folder->takeMessages(), messages);
        QCOMPARE(exported, done);
    }
    TForm1::Maintenance() = kept;
}

void TestRecipientChooser::deletingTakesTheMemberships_data()
{
    QTest::addColumn<bool>("older");
    QTest::addColumn<bool>("wholeGroup"); // all of 供应商, or O'Brien alone
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("membershipsLeft");
    // 305 memberships: O'Brien is in 客户 and 供应商; 供应商 holds 302
    // contacts (the 300 added, more than a page of the grid).
    QTest::newRow("one contact") << false << false << 1 << 303;
    QTest::newRow("one contact of an older database") << true << false << 1 << 303;
    QTest::newRow("more than a page") << false << true << 302 << 2;
    QTest::newRow("more than a page of an older database") << true << true << 302 << 2;
}

// The chooser's delete takes the contacts' memberships along and leaves the
// others', also in a database made before memberships went with their
// contacts (it is opened by the program first).
void TestRecipientChooser::deletingTakesTheMemberships()
{
    QFETCH(bool, older);
    QFETCH(bool, wholeGroup);
    QFETCH(int, deleted);
    QFETCH(int, membershipsLeft);
    // The recursive query makes contacts 101 to 400, which is 300 more. All of them are then put
    // into group 2.
    QVERIFY(execAll({"with recursive n(i) as (select 101 union all select i+1 from n where i<400) "
                     "insert into TableContacts (ContactID, ContactName, ContactMobil1) "
                     "select i, 'c'||i, '139'||(10000000+i) from n",
                     "insert into GrpConRelation (GroupID, ContactID) select 2, ContactID from TableContacts "
                     "where ContactID>100"}));
    if (older) {
        // Drops the trigger, then runs the program's own database setup again on this database
        // before opening the chooser.
        QVERIFY(execAll({"drop trigger tr_TableContacts_memberships"}));
        QVERIFY(DataModule1->DataModuleCreate());
    }
    TselectFom &chooser = open();
    if (wholeGroup) {
        checkGroups(chooser, {2});
        chooser.Button3->click();
    } else {
        markByName(chooser, {"O'Brien"});
    }
    QCOMPARE(markedIds().size(), deleted);
    m_folder->takeMessages();
    MsgBox::scriptAnswers({MsgBox::IdOk});
    chooser.Button5->click();
    QCOMPARE(m_folder->takeMessages(), QStringList{"是否删除所选" + QString::number(deleted) + "条数据？"});
    // There are 7 + 300 = 307 contacts before the delete.
    QCOMPARE(QueryInteger("select count(*) from TableContacts"), 307 - deleted);
    QCOMPARE(QueryInteger("select count(*) from GrpConRelation"), membershipsLeft);
    // No membership is left pointing at a contact that no longer exists.
    QCOMPARE(QueryInteger("select count(*) from GrpConRelation where ContactID not in (select ContactID from TableContacts)"),
             0);
    QVERIFY(!chooser.ShownContactIds().contains(2));
}

void TestRecipientChooser::pinyinAndLetters()
{
    QVERIFY(execAll({"update TableContacts set PYBM='Q' where ContactID=7"})); // kept as it is
    TselectFom &chooser = open();
    // Button8 fills PYBM from each name and reports completion. 钱七 becomes Q, O'Brien becomes O,
    // and 孙八's preset Q is left alone.
    chooser.Button8->click();
    QCOMPARE(m_folder->takeMessages(), QStringList{"操作完成！"});
    QStringList codes;
    QSqlQuery query(DataModule1->ADOConnection1());
    query.exec("select PYBM from TableContacts order by ContactID");
    while (query.next())
        codes << query.value(0).toString();
    QCOMPARE(codes, (QStringList{"Z", "O", "L", "W", "Z", "Q", "Q"}));

    // A letter button shows the contacts whose code starts with that letter. Z gives 张三 and 赵六,
    // and there is no button for I.
    chooser.findChild<QPushButton *>("LetterZ")->click();
    QCOMPARE(shownNames(chooser), (QStringList{"张三", "赵六"}));
    chooser.Button3->click();
    QCOMPARE(markedIds(), (QList<qint64>{1, 5}));
    QVERIFY(!chooser.findChild<QPushButton *>("LetterI"));
}

void TestRecipientChooser::renumberFollowsGrid()
{
    TselectFom &chooser = open();
    checkGroups(chooser, {2});
    QCOMPARE(chooser.ShownContactIds(), (QList<qint64>{2, 3}));
    // Group 2 shows contacts 2 and 3. Clicking title 3 sorts by name, descending first, which
    // turns 2, 3 into 3, 2.
    chooser.DBGrid1TitleClick(3); // by name, descending first
    QCOMPARE(chooser.ShownContactIds(), (QList<qint64>{3, 2}));
    // Button7 renumbers irow in grid order, shown rows first (3 gets 1, 2 gets 2), then the rest
    // in id order (1, 4, 5, 6, 7 get 3 to 7).
    chooser.Button7->click();

    QVERIFY(chooser.Renumbered);
    // After renumbering, column 1 is hidden and column 2 (序号) is shown.
    QVERIFY(chooser.DBGrid1->isColumnHidden(1));
    QVERIFY(!chooser.DBGrid1->isColumnHidden(2));
    QStringList numbers;
    QSqlQuery query(DataModule1->ADOConnection1());
    query.exec("select ContactID, irow from TableContacts order by irow");
    while (query.next())
        numbers << query.value(0).toString() + ":" + query.value(1).toString();
    QCOMPARE(numbers, (QStringList{"3:1", "2:2", "1:3", "4:4", "5:5", "6:6", "7:7"}));
    QCOMPARE(chooser.ShownContactIds(), (QList<qint64>{3, 2}));
    QCOMPARE(chooser.DBGrid1->model()->index(1, 2).data().toInt(), 2);
}

// 序号, shown after "编号重排", is wide enough for the largest row number,
// also where the desktop's font is large.
void TestRecipientChooser::rowNumbersShowWhole()
{
    // Adds 9993 contacts, so the shown ten thousand end at row number 10000, the widest value.
    QVERIFY(execAll({"with recursive n(i) as (select 1 union all select i+1 from n where i<9993) "
                     "insert into TableContacts (ContactID, ContactName, ContactMobil1) "
                     "select 1000+i, 'n'||i, '139'||(10000000+i) from n"}));
    const QFont font = QApplication::font();
    // The scope guard restores the application font even if a check fails.
    const auto restore = qScopeGuard([&] { QApplication::setFont(font); });
    QFont large = font;
    large.setPixelSize(24);
    QApplication::setFont(large);
    TselectFom &chooser = open();
    chooser.Button7->click();
    QTableView *grid = chooser.DBGrid1;
    QVERIFY(!grid->isColumnHidden(2));
    const int last = chooser.ShownRowCount() - 1;
    QCOMPARE(last, 9999); // the chooser opens with the first ten thousand
    const QModelIndex number = grid->model()->index(last, 2);
    QCOMPARE(number.data().toString(), QString("10000"));
    // The column must be at least as wide as the size hint of the widest cell, the one holding
    // 10000.
    QVERIFY2(grid->columnWidth(2) >= grid->sizeHintForIndex(number).width(),
             qPrintable(QString::number(grid->columnWidth(2))));
}

// Four hundred contacts more than a page holds: the grid reads its rows page
// by page in the database's order (ties in the sort column, read from the end
// first), marks a range that spans pages, and a search after the partial
// clear of the marks starts with none.
void TestRecipientChooser::manyContactsAcrossPages()
{
    QSqlDatabase db = DataModule1->ADOConnection1();
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare("insert into TableContacts (ContactID, ContactName, ContactMobil1, CoName) values (?, ?, ?, ?)");
    for (int i = 101; i <= 500; ++i) {
        insert.addBindValue(i);
        insert.addBindValue(QString("c%1").arg(i));
        insert.addBindValue(QString::number(13900000000LL + i));
        // Every seventh contact has no company, and the rest have one of four names, so the sort
        // column holds many ties.
        insert.addBindValue(i % 7 == 0 ? QVariant() : QVariant(QString("公司%1").arg(i % 4)));
        QVERIFY(insert.exec());
    }
    QVERIFY(db.commit());

    TselectFom &chooser = open();
    checkGroups(chooser, {});
    // 7 + 400 = 407 rows, more than one page.
    QCOMPARE(chooser.ShownRowCount(), 407);
    QAbstractItemModel *grid = chooser.DBGrid1->model();
    int company = -1;
    for (int c = 0; c < grid->columnCount(); ++c) {
        // The company column is found by its display name from grid view 66, since the grid's
        // column order is not fixed in this case.
        if (grid->headerData(c, Qt::Horizontal).toString() ==
            QueryString("select DisplayName from tGridViewSetFields where GridViewid=66 and ColumnName='CoName'"))
            company = c;
    }
    QVERIFY(company > 2);
    chooser.DBGrid1TitleClick(company); // descending first
    QList<qint64> expected;
    QSqlQuery order(db);
    // Ties in the company are broken by ascending ContactID. This is the order the shown ids must
    // follow.
    QVERIFY(order.exec("select ContactID from TableContacts order by CoName desc, ContactID"));
    while (order.next())
        expected << order.value(0).toLongLong();
    // The last row first: the grid reads backwards from the end.
    QCOMPARE(grid->index(406, company).data().toString(),
             QueryString("select CoName from TableContacts where ContactID=?", {expected.last()}));
    QCOMPARE(chooser.ShownContactIds(), expected);

    // From row 301 (the anchor) up to row 101: three pages.
    chooser.DBGrid1CellClick(grid->index(300, 3));
    chooser.DBGrid1->setCurrentIndex(grid->index(100, 3));
    chooser.PopupMenu1->findChild<QAction *>("SelectBetween")->trigger();
    QList<qint64> between = expected.mid(100, 201);
    // Sorted to match markedIds, which orders by ContactID.
    std::sort(between.begin(), between.end());
    QCOMPARE(markedIds(), between);
    QCOMPARE(chooser.LabelSelectedCount->text(), "201");
    for (int row = 0; row < 407; ++row)
        QCOMPARE(grid->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked, row >= 100 && row <= 300);
    chooser.Button4->click(); // invert
    // Inverting leaves 407 − 201 = 206 marked.
    QCOMPARE(chooser.LabelSelectedCount->text(), "206");

    chooseField(chooser, "姓名");
    chooser.RadioButton1->setChecked(true);
    chooser.Edit1->setText("c12");
    // A search clears every mark. Names containing "c12" are c120 to c129, ten rows, because ids
    // start at 101.
    chooser.Button1->click();
    QCOMPARE(markedIds(), QList<qint64>{});
    QCOMPARE(chooser.LabelSelectedCount->text(), "0");
    QCOMPARE(chooser.ShownRowCount(), 10); // c120 .. c129
    chooser.Button3->click();
    QCOMPARE(markedIds().size(), 10);
}

QTEST_MAIN(TestRecipientChooser)
#include "tst_recipientchooser.moc"
