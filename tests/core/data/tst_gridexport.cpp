// Grid exports to .xlsx, read back by unzipping the workbook and reading its
// sheet XML.
#include "data/gridexport.h"
#include "messagebox.h"
#include "programfolder.h"
#include "readback.h"

#include <QStandardItemModel>
#include <QTest>

// Checks GridExport, which writes a model or a query result as an .xlsx workbook. Each column spec
// gives a model column, a query field and a title, and the order of the specs sets the order of
// the sheet's columns. A callback can stop a model export part way, and each result carries a
// status, the rows written and an error text. readSheet and sheetName open the written file to
// check what a reader would see.
class TestGridExport : public QObject {
    Q_OBJECT

private slots:
    void modelExportShowsVisibleText();
    void cancelKeepsWhatWasWritten();
    void queryExport();
    void refusedAndFailedExports();
};

void TestGridExport::modelExportShowsVisibleText()
{
    QTemporaryDir dir;
    QStandardItemModel model(3, 3);
    const QStringList titles{"姓名", "手机", "备注"};
    for (int c = 0; c < 3; ++c)
        model.setHeaderData(c, Qt::Horizontal, titles[c]);
    const QStringList cells{"张三", "013800000001", "  留空 ", "李四", "13900000002", "", "王五", "13700000003", "x"};
    for (int i = 0; i < cells.size(); ++i)
        model.setItem(i / 3, i % 3, new QStandardItem(cells[i]));
    const QString path = dir.filePath("out.xlsx");
    // Columns in the order given: the phone first, the name after it.
    const GridExport::Result result =
        GridExport::ExportModel(&model, {{1, {}, "手机"}, {0, {}, "姓名"}, {2, {}, "备注"}}, path, "导出数据");
    QCOMPARE(result.status, GridExport::Status::Done);
    QCOMPARE(result.rows, qint64(3));
    QCOMPARE(sheetName(path), QString("导出数据"));
    const QList<QStringList> rows = readSheet(path);
    QCOMPARE(rows.size(), 4);
    // The first row holds the titles in the given order, so 3 data rows make 4 rows in all.
    QCOMPARE(rows[0], (QStringList{"手机", "姓名", "备注"}));
    // Text keeps leading zeros and is trimmed; an empty cell stays empty.
    QCOMPARE(rows[1], (QStringList{"013800000001", "张三", "留空"}));
    // The empty remark yields no third entry in what readSheet returns.
    QCOMPARE(rows[2], (QStringList{"13900000002", "李四"}));
    // No partial file is left after a finished export.
    QVERIFY(!QFile::exists(path + ".part"));
}

void TestGridExport::cancelKeepsWhatWasWritten()
{
    QTemporaryDir dir;
    QStandardItemModel model(50, 1);
    for (int r = 0; r < 50; ++r)
        model.setItem(r, 0, new QStandardItem(QString::number(r)));
    const QString path = dir.filePath("part.xlsx");
    // The callback gets the count written so far and returns whether to go on; it returns false
    // once 10 rows are written.
    const GridExport::Result result = GridExport::ExportModel(&model, {{0, {}, "n"}}, path, "导出数据",
                                                              [](qint64 written) { return written < 10; });
    QCOMPARE(result.status, GridExport::Status::Cancelled);
    QCOMPARE(result.rows, qint64(10));
    const QList<QStringList> rows = readSheet(path);
    // The cancelled file is kept: the header plus rows 0 to 9, 11 rows in all.
    QCOMPARE(rows.size(), 11);
    QCOMPARE(rows.last(), QStringList{"9"});
}

void TestGridExport::queryExport()
{
    ProgramFolder folder;
    QVERIFY(execAll({"insert into tSMSListsChild (smsId,contactName,phone) values (1,'甲','0101')",
                     "insert into tSMSListsChild (smsId,contactName,phone) values (1,null,'0102')",
                     "insert into tSMSListsChild (smsId,contactName,phone) values (2,'丙','0103')"}));
    const QString path = folder.path("q.xlsx");
    // The statement text starts at the table; the ? is bound to 1, so the smsId 2 row is left out,
    // and rows follow the order by phone.
    const GridExport::Result result =
        GridExport::ExportQuery(DataModule1->ADOConnection1(), " tSMSListsChild where smsId=? order by phone", {1},
                                {{0, "contactName", "姓名"}, {0, "phone", "手机号码"}}, path, "sheet1");
    QCOMPARE(result.status, GridExport::Status::Done);
    QCOMPARE(sheetName(path), QString("sheet1"));
    // The null name becomes an empty cell.
    QCOMPARE(readSheet(path), (QList<QStringList>{{"姓名", "手机号码"}, {"甲", "0101"}, {"", "0102"}}));
}

void TestGridExport::refusedAndFailedExports()
{
    ProgramFolder folder;
    // A field that is no plain name never reaches the statement.
    GridExport::Result result = GridExport::ExportQuery(DataModule1->ADOConnection1(), " tSMSListsChild", {},
                                                        {{0, "phone from tParamSet--", "x"}}, folder.path("a.xlsx"), "s");
    // The field list is checked before any SQL runs, so a field that holds other SQL is refused
    // and no file appears.
    QCOMPARE(result.status, GridExport::Status::Failed);
    QVERIFY(!QFile::exists(folder.path("a.xlsx")));
    // A failing statement, and a folder that does not exist: no file, a reason.
    result = GridExport::ExportQuery(DataModule1->ADOConnection1(), " noSuchTable", {}, {{0, "phone", "x"}},
                                     folder.path("b.xlsx"), "s");
    QCOMPARE(result.status, GridExport::Status::Failed);
    QVERIFY(!result.error.isEmpty());
    QStandardItemModel model(1, 1);
    // The folder none does not exist, so the export fails and creates neither the folder nor the
    // file.
    result = GridExport::ExportModel(&model, {{0, {}, "n"}}, folder.path("none/c.xlsx"), "s");
    QCOMPARE(result.status, GridExport::Status::Failed);
    QVERIFY(!QFile::exists(folder.path("none/c.xlsx")));
    // An export over an existing file replaces it whole.
    folder.write("d.xlsx", "old");
    model.setItem(0, 0, new QStandardItem("new"));
    // An existing file is replaced whole, not appended to.
    QCOMPARE(GridExport::ExportModel(&model, {{0, {}, "n"}}, folder.path("d.xlsx"), "s").status, GridExport::Status::Done);
    QCOMPARE(readSheet(folder.path("d.xlsx")), (QList<QStringList>{{"n"}, {"new"}}));
}

QTEST_MAIN(TestGridExport)
#include "tst_gridexport.moc"
