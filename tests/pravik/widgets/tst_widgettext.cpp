// The text routines that work on widgets: the character counter of the SMS
// editors and the copies of a grid's rows as text.
#include "data/appglobals.h"
#include "widgets/widgettext.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextEdit>

namespace {

// Each of the 70 kept Han characters is counted as one, as the 'a's of the plain row are, so the
// counter counts characters and not these GBK bytes.
const QChar Han(0x77ED); // "短", two GBK bytes

} // namespace

class TestWidgetText : public QObject
{
    Q_OBJECT

private slots:
    // Every row's expected label names a limit of 70, so SmsLength is set to 70 before each test
    // and again after it, and a test that changes the limit cannot carry it into the next.
    void init() { SmsLength = 70; }
    void cleanup() { SmsLength = 70; }

    void showCharCounter_data();
    void showCharCounter();

    void gridCopies();
    void gridCopyFetchesEveryQueryRow();
};

void TestWidgetText::showCharCounter_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("label");

    // The label for an editor holding exactly the limit: 70 typed and 0 left, whatever the
    // characters are.
    const QString full = QStringLiteral("(最多70个字 已输入70个字符，剩余0个字符)");
    QTest::newRow("line edit 75 cut to 70") << "line" << QString(75, Han) << QString(70, Han) << full;
    QTest::newRow("line edit 10") << "line" << QStringLiteral("0123456789") << QStringLiteral("0123456789")
                                  << QStringLiteral("(最多70个字 已输入10个字符，剩余60个字符)");
    QTest::newRow("plain edit 75 cut to 70") << "plain" << QString(75, QLatin1Char('a')) << QString(70, QLatin1Char('a')) << full;
    QTest::newRow("text edit 75 cut to 70") << "text" << QString(75, Han) << QString(70, Han) << full;
    // An empty editor keeps nothing, is cut by nothing, and leaves the whole limit of 70.
    QTest::newRow("empty") << "plain" << QString() << QString() << QStringLiteral("(最多70个字 已输入0个字符，剩余70个字符)");
}

void TestWidgetText::showCharCounter()
{
    QFETCH(QString, editor);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QString, label);

    QLabel counter;
    QString shown;
    if (editor == QLatin1String("line")) {
        // Each editor lives only inside its branch, so its kept text is read into shown before it
        // is destroyed.
        QLineEdit edit(typed);
        ShowCharCounter(&edit, &counter);
        shown = edit.text();
    } else if (editor == QLatin1String("plain")) {
        QPlainTextEdit edit(typed);
        ShowCharCounter(&edit, &counter);
        shown = edit.toPlainText();
        // After the cut the cursor must sit at the end of the kept text (position 70 in the long
        // rows), so typing goes on from the end and not from a stale position.
        QCOMPARE(edit.textCursor().position(), kept.size());
    } else {
        QTextEdit edit;
        edit.setPlainText(typed);
        ShowCharCounter(&edit, &counter);
        shown = edit.toPlainText();
        QCOMPARE(edit.textCursor().position(), kept.size());
    }
    QCOMPARE(shown, kept);
    QCOMPARE(counter.text(), label);
}

void TestWidgetText::gridCopies()
{
    // Four rows of five columns; "name" (1) and "extra" (4) hidden.
    QStandardItemModel model(4, 5);
    model.setHorizontalHeaderLabels({"id", "name", "phone", "memo", "extra"});
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 5; ++column)
            model.setItem(row, column, new QStandardItem(QStringLiteral("r%1c%2").arg(row).arg(column)));
    QTableView grid;
    grid.setModel(&model);
    grid.setColumnHidden(1, true);
    grid.setColumnHidden(4, true);

    // Nothing selected: the header alone.
    QCOMPARE(GridToText(&grid, true), QStringLiteral("id\tphone\tmemo\r\n"));
    // With no header asked for and nothing selected, there is nothing to copy and the text is
    // empty.
    QCOMPARE(GridToText(&grid, false), QString());

    // Rows 2 and 0 (one of them by a single cell), copied in row order.
    grid.selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Selecting one cell of row 0 brings in the whole row. The rows come out in model order, 0
    // then 2, although row 2 was selected first. Each data line ends with a tab before CRLF, and
    // the header line does not.
    grid.selectionModel()->select(model.index(0, 3), QItemSelectionModel::Select);
    const QString selected = GridToText(&grid, true);
    QCOMPARE(selected, QStringLiteral("id\tphone\tmemo\r\n"
                                      "r0c0\tr0c2\tr0c3\t\r\n"
                                      "r2c0\tr2c2\tr2c3\t\r\n"));
    // GridToText also leaves its text on the clipboard.
    QCOMPARE(QGuiApplication::clipboard()->text(), selected);

    // From the current row to the end; the current row stays.
    grid.setCurrentIndex(model.index(2, 3));
    // Walks from current row 2 through the last row 3, leaving out hidden columns 1 and 4, and
    // writes no header by default.
    QCOMPARE(DBGridToText(&grid), QStringLiteral("r2c0\tr2c2\tr2c3\t\r\nr3c0\tr3c2\tr3c3\t\r\n"));
    QCOMPARE(grid.currentIndex(), model.index(2, 3));

    // All rows, from the fourth shown column on, hidden or not.
    QCOMPARE(GridRowsToText(&grid, true), QStringLiteral("memo\textra\r\n"
                                                         "r0c3\tr0c4\t\r\nr1c3\tr1c4\t\r\n"
                                                         "r2c3\tr2c4\t\r\nr3c3\tr3c4\t\r\n"));

    // Columns follow the order on screen.
    grid.horizontalHeader()->moveSection(3, 0);
    grid.setCurrentIndex(model.index(3, 0));
    // With memo moved to the front, the columns come out as shown on screen. The current row 3 is
    // the last one, so only it follows the header.
    QCOMPARE(DBGridToText(&grid, true), QStringLiteral("memo\tid\tphone\r\nr3c3\tr3c0\tr3c2\t\r\n"));
}

void TestWidgetText::gridCopyFetchesEveryQueryRow()
{
    const QString connection = QStringLiteral("gridcopy");
    {
        // A named connection lets it be removed at the end. The inner block makes sure db, query
        // and model are gone first, or Qt warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("create table t (phone text, name text)")));
        // The recursive CTE inserts 1000 rows with phones '1391' through '1391000' and name 'x'.
        QVERIFY(query.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000) "
                                          "insert into t select '139' || i, 'x' from n")));

        QSqlQueryModel model;
        // QSqlQueryModel fetches SQLite rows in batches, so a copy that stopped at the rows loaded
        // so far would miss most of the 1000.
        model.setQuery(QStringLiteral("select phone, name from t order by rowid"), db);
        QTableView grid;
        grid.setModel(&model);
        grid.setCurrentIndex(model.index(0, 0));

        const QStringList lines = DBGridToText(&grid, true).split(QStringLiteral("\r\n"));
        // One header line, 1000 row lines, and the empty piece after the final CRLF.
        QCOMPARE(lines.size(), 1 + 1000 + 1);
        QCOMPARE(lines.first(), QStringLiteral("phone\tname"));
        QCOMPARE(lines.at(1000), QStringLiteral("1391000\tx\t"));
    }
    QSqlDatabase::removeDatabase(connection);
}


QTEST_MAIN(TestWidgetText)
#include "tst_widgettext.moc"
