// Reading a statement page by page from the keys of neighbouring pages: in
// every order (ties and nulls in the sort column, ascending and descending)
// and in every way of moving (down, up from the end, jumps), the rows come
// as the whole statement gives them. Also the indexes an older database
// gains at opening.
#include "data/datamodule.h"
#include "data/pagedquery.h"
#include "programfolder.h"

#include <QSqlQuery>
#include <QTest>

#include <random>

namespace {

// Exceeds the batch a query model reads at once.
constexpr int Contacts = 603;

// Contacts 1..603 (more than a query model reads at once): CoName takes five values and null (many ties), some names
// are null, every third contact is marked.
bool fill()
{
    QSqlDatabase db = DataModule1->ADOConnection1();
    // All 603 inserts run in one transaction, committed at the end of the loop.
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare("insert into TableContacts (ContactID, ContactName, CoName, iSselect) values (?,?,?,?)");
    for (int i = 1; i <= Contacts; ++i) {
        insert.addBindValue(i);
        // ContactName is null for multiples of 11. Otherwise it is name + (i*37 mod 50); for
        // example i=2 gives name24, so names repeat and do not follow ContactID order.
        insert.addBindValue(i % 11 == 0 ? QVariant() : QVariant(QString("name%1").arg((i * 37) % 50)));
        // CoName is null for multiples of 6, otherwise co + (i mod 5). For example, 7 gives co2,
        // and 600 gives null.
        insert.addBindValue(i % 6 == 0 ? QVariant() : QVariant(QString("co%1").arg(i % 5)));
        insert.addBindValue(i % 3 == 0 ? 1 : 0);
        if (!insert.exec())
            return false;
    }
    return db.commit();
}

// Gives the reference result: the same from, where, parameters and order run as one plain query,
// returning ContactIDs in order. Every paged read is compared against this list row by row.
QList<int> wholeStatement(const PagedQuery::Statement &s)
{
    QStringList terms;
    for (const PagedOrderTerm &t : s.order)
        terms << t.expression + (t.descending ? " DESC" : "");
    QList<int> ids;
    QSqlQuery query(DataModule1->ADOConnection1());
    // s.from already starts with a space. The where is parenthesised so that an "or" inside it
    // stays grouped.
    query.prepare("select ContactID" + s.from + (s.where.isEmpty() ? QString() : " where (" + s.where + ")") +
                  " order by " + terms.join(','));
    for (const QVariant &v : s.params)
        query.addBindValue(v);
    query.exec();
    while (query.next())
        ids << query.value(0).toInt();
    return ids;
}

} // namespace

class TestPagedQuery : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Before each test function, a fresh ProgramFolder and a freshly filled table are set up;
        // cleanup drops the folder again.
        m_folder = std::make_unique<ProgramFolder>();
        QVERIFY(m_folder->ok());
        QVERIFY(fill());
    }
    void cleanup() { m_folder.reset(); }

    void rowsComeInTheStatementsOrder_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("sortColumn");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QString>("moves"); // "down", "up", "jumps"
        QTest::addColumn<bool>("counted");  // else opened on its first page, the count set later
        // 4 sort columns × 2 directions × 3 ways of moving gives 24 rows. The empty column means
        // ContactID alone, named "id" in the row tag.
        for (const char *column : {"CoName", "ContactName", "iSselect", ""}) {
            for (bool descending : {false, true}) {
                for (const char *moves : {"down", "up", "jumps"}) {
                    QTest::addRow("%s %s %s", *column ? column : "id", descending ? "desc" : "asc", moves)
                        << QString() << QString(column) << descending << QString(moves) << true;
                }
            }
        }
        QTest::newRow("condition with or, ties, jumps")
            << "CoName=? or ContactName like ?" << "CoName" << false << "jumps" << true;
        QTest::newRow("condition with or, ties, up") << "CoName=? or ContactName like ?" << "CoName" << true << "up"
                                                     << true;
        // Not counted: the query opens on its first page and only learns its size from
        // setRowCount.
        QTest::newRow("first page first, ties with nulls, down") << QString() << "CoName" << true << "down" << false;
        QTest::newRow("first page first, condition, jumps")
            << "CoName=? or ContactName like ?" << "ContactName" << false << "jumps" << false;
    }
    void rowsComeInTheStatementsOrder()
    {
        QFETCH(QString, where);
        QFETCH(QString, sortColumn);
        QFETCH(bool, descending);
        QFETCH(QString, moves);
        QFETCH(bool, counted);

        PagedQuery::Statement s;
        s.selectList = "ContactID, ContactName, CoName";
        s.from = " from TableContacts";
        s.where = where;
        if (!where.isEmpty())
            s.params = {"co2", "name1%"};
        if (!sortColumn.isEmpty())
            s.order.append({"[" + sortColumn + "]", descending});
        // ContactID always comes last, so ties and nulls in the sort column still get a single
        // fixed order. It is descending only when it is the sole order term and descending is set.
        s.order.append({"ContactID", sortColumn.isEmpty() && descending});
        const QList<int> expected = wholeStatement(s);
        // More than 20 rows guarantees at least three of the 7-row pages.
        QVERIFY(expected.size() > 20);

        PagedQuery query(7); // many pages
        if (counted) {
            QVERIFY(query.open(s));
        } else {
            // The rows past the first page join when the count comes in.
            QVERIFY(query.open(s, false));
            QVERIFY(!query.countKnown());
            // Until the count is set, rowCount is the first page alone: 7.
            QCOMPARE(query.rowCount(), 7);
            QCOMPARE(query.value(6, 0).toInt(), expected.at(6));
            query.setRowCount(int(expected.size()));
        }
        QCOMPARE(query.rowCount(), expected.size());
        QCOMPARE(query.fieldNames(), (QStringList{"ContactID", "ContactName", "CoName"}));
        const int n = query.rowCount();
        QList<int> rows;
        if (moves == "down") {
            for (int r = 0; r < n; ++r)
                rows << r;
        } else if (moves == "up") {
            for (int r = n - 1; r >= 0; --r)
                rows << r;
        } else {
            // The end first, then anywhere: pages start from their neighbours
            // on either side and from either end.
            std::mt19937 random(7);
            // The last row, the first and the middle are read first. Then come 4n rows from
            // mt19937 seeded with 7, which repeats the same sequence on every run.
            rows << n - 1 << 0 << n / 2;
            for (int i = 0; i < 4 * n; ++i)
                rows << int(random() % n);
        }
        for (int r : rows) {
            QVERIFY2(query.row(r), qPrintable(QString("row %1").arg(r)));
            QCOMPARE(query.value(r, 0).toInt(), expected.at(r));
        }
        // Rows just past either end must be refused.
        QVERIFY(!query.row(n));
        QVERIFY(!query.row(-1));
    }

    void rangeSelectAndPatch()
    {
        PagedQuery::Statement s;
        s.selectList = "*";
        s.from = " from TableContacts";
        s.where = "CoName is not null";
        s.order = {{"[CoName]", true}, {"ContactID", false}};
        PagedQuery query(5);
        QVERIFY(query.open(s));
        // The column is stored as iSselect, so a non-negative index shows the lookup matches
        // regardless of case.
        const int mark = query.fieldIndex("isselect");
        QVERIFY(mark >= 0);
        QVariantList params;
        QSqlQuery ids(DataModule1->ADOConnection1());
        // rangeSelect returns SQL with placeholders and writes their values into params. They are
        // bound in order, and the ids it selects must equal those shown at rows 3..12.
        ids.prepare(query.rangeSelect("ContactID", 3, 12, &params));
        for (const QVariant &v : params)
            ids.addBindValue(v);
        QVERIFY(ids.exec());
        QList<int> got;
        while (ids.next())
            got << ids.value(0).toInt();
        QList<int> shown;
        for (int r = 3; r <= 12; ++r)
            shown << query.value(r, query.fieldIndex("ContactID")).toInt();
        QCOMPARE(got, shown);

        // fill stores only 0 or 1 in iSselect, so a 7 can only come from the patch.
        query.patch(4, mark, 7);
        QCOMPARE(query.value(4, mark).toInt(), 7);
        query.forgetPages();
        // Once forgetPages is called, the row is read again from the database, where the patched
        // value was never written.
        QVERIFY(query.value(4, mark).toInt() != 7);
    }

    // Opened on its first page: a page and one row more tell whether the
    // rows are all there.
    void firstPageWithoutCount_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("all");
        QTest::newRow("fewer than a page") << 5 << true;
        QTest::newRow("a page") << 7 << true;
        // With pages of 7 rows, 8 rows need more than a page plus one, so the count stays unknown.
        QTest::newRow("one more than a page") << 8 << false;
    }
    void firstPageWithoutCount()
    {
        QFETCH(int, rows);
        QFETCH(bool, all);
        PagedQuery::Statement s;
        s.selectList = "ContactID, CoName";
        s.from = " from TableContacts";
        s.where = "ContactID<=?";
        s.params = {rows};
        // Sorted descending, so row 0 holds the highest id, which equals rows.
        s.order = {{"ContactID", true}};
        PagedQuery query(7);
        QVERIFY(query.open(s, false));
        QCOMPARE(query.countKnown(), all);
        QCOMPARE(query.rowCount(), qMin(rows, 7));
        QCOMPARE(query.fieldNames(), (QStringList{"ContactID", "CoName"}));
        QCOMPARE(query.value(0, 0).toInt(), rows);
        // Row 7 is past the first page: refused when the count is known, and also while it is
        // unknown and rowCount is 7.
        QVERIFY(!query.row(7));
    }

    void failingStatementShowsNothing()
    {
        // Opening with and without a count must fail the same way and leave the query empty and
        // closed.
        for (bool count : {true, false}) {
            PagedQuery query;
            PagedQuery::Statement s;
            s.selectList = "*";
            s.from = " from NoSuchTable";
            s.order = {{"ContactID", false}};
            QVERIFY(!query.open(s, count));
            QVERIFY(!query.lastError().isEmpty());
            QVERIFY(!query.isOpen());
            QCOMPARE(query.rowCount(), 0);
            QVERIFY(!query.row(0));
        }
    }

    // The read-only grid model: one column per field, captions as set, rows
    // on any page.
    void tableModel()
    {
        PagedTableModel model(nullptr, 16);
        PagedQuery::Statement s;
        s.selectList = "ContactID, CoName";
        s.from = " from TableContacts";
        s.where = "ContactID>?";
        s.params = {100};
        s.order = {{"ContactID", true}};
        QVERIFY(model.open(s));
        // ContactID > 100 leaves 503 rows.
        QCOMPARE(model.rowCount(), Contacts - 100);
        QCOMPARE(model.columnCount(), 2);
        QVERIFY(model.setHeaderData(1, Qt::Horizontal, "公司"));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), "ContactID");
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), "公司");
        // Sorted descending, so the last row (502) holds id 101, and row 40 holds 603 − 40 = 563.
        QCOMPARE(model.index(Contacts - 101, 0).data().toInt(), 101);
        QCOMPARE(model.index(40, 0).data().toInt(), Contacts - 40);
        QVERIFY(model.index(3, 1).data().isNull()); // contact 600: every sixth has no company
        model.clear();
        QCOMPARE(model.rowCount(), 0);
    }

    // A database made before the marks' indexes existed gets them at opening.
    void olderDatabaseGainsTheIndexes()
    {
        // Dropping the index stands in for a database made before the index existed;
        // DataModuleCreate must add it again.
        QVERIFY(ExecSqlStatement("drop index ix_TableContacts_iSselect"));
        QVERIFY(DataModule1->DataModuleCreate());
        QCOMPARE(QueryInteger("select count(*) from sqlite_master where type='index' and "
                              "name='ix_TableContacts_iSselect'"),
                 1);
        QSqlQuery plan(DataModule1->ADOConnection1());
        QVERIFY(plan.exec("explain query plan update TableContacts set iSselect=0 where iSselect<>0"));
        QVERIFY(plan.next());
        // Column 3 of SQLite's query plan is the detail text. It must name the index, so the
        // update's where clause uses it.
        QVERIFY2(plan.value(3).toString().contains("ix_TableContacts_iSselect"), qPrintable(plan.value(3).toString()));
    }

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

QTEST_MAIN(TestPagedQuery)
#include "tst_pagedquery.moc"
