// The main window's exports of a grid to .xlsx: the grid's rows as shown,
// from a given column on, the query behind it, the name of the workbook, and
// no file for an empty grid or a cancelled dialog.
#include "data/datamodule.h"
#include "shell/mainwindow.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "readback.h"

#include <QHeaderView>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTest>

class TestMainWindowExports : public QObject {
    Q_OBJECT

private slots:
    void mainWindowExports();
};

void TestMainWindowExports::mainWindowExports()
{
    ProgramFolder folder;
    auto form = quietMainWindow();
    QString answer = folder.path("grid"); // the suffix is added
    TForm1::Maintenance().saveFileName = [&](QWidget *, const QString &filter, const QString &) {
        return filter.contains("*.xlsx") ? answer : QString();
    };
    QVERIFY(execAll({"insert into tSMSListsChild (smsPhoneId,smsId,contactName,phone) values (1,7,'甲','0101')",
                     "insert into tSMSListsChild (smsPhoneId,smsId,contactName,phone) values (2,7,'乙','0102')"}));
    QSqlQueryModel model;
    model.setQuery("select smsPhoneId,contactName,phone from tSMSListsChild order by smsPhoneId",
                   DataModule1->ADOConnection1());
    model.setHeaderData(1, Qt::Horizontal, "姓名");
    model.setHeaderData(2, Qt::Horizontal, "手机号码");
    QTableView grid;
    grid.setModel(&model);
    grid.setColumnHidden(0, true);
    grid.horizontalHeader()->moveSection(2, 1); // shown: (hidden id), phone, name

    // The grid's rows as shown.
    form->ExportGridToExcel(&grid, 0);
    QCOMPARE(folder.takeMessages(), QStringList{"导出完成!"});
    QCOMPARE(readSheet(folder.path("grid.xlsx")),
             (QList<QStringList>{{"手机号码", "姓名"}, {"0101", "甲"}, {"0102", "乙"}}));
    // From the second shown column on.
    form->ExportGridToExcel(&grid, 2);
    folder.takeMessages();
    QCOMPARE(readSheet(folder.path("grid.xlsx")), (QList<QStringList>{{"姓名"}, {"甲"}, {"乙"}}));

    // A name typed with the old ending is written with the new one in its place.
    answer = folder.path("sent.xls");
    form->ExportGridToExcel(&grid, 2);
    QCOMPARE(folder.takeMessages(), QStringList{"导出完成!"});
    QCOMPARE(readSheet(folder.path("sent.xlsx")), (QList<QStringList>{{"姓名"}, {"甲"}, {"乙"}}));
    QVERIFY(!QFile::exists(folder.path("sent.xls.xlsx")));
    QVERIFY(!QFile::exists(answer));

    answer = folder.path("query.xlsx");
    form->ExportQueryToExcel(&grid, " tSMSListsChild where smsId=? order by smsPhoneId desc", {7});
    QCOMPARE(folder.takeMessages(), QStringList{"导出完成!"});
    QCOMPARE(readSheet(answer), (QList<QStringList>{{"手机号码", "姓名"}, {"0102", "乙"}, {"0101", "甲"}}));

    // No dialog is offered for an empty grid; a cancelled dialog writes nothing.
    model.setQuery("select smsPhoneId,contactName,phone from tSMSListsChild where 0", DataModule1->ADOConnection1());
    answer = folder.path("empty.xlsx");
    form->ExportGridToExcel(&grid, 0);
    form->ExportQueryToExcel(&grid, " tSMSListsChild", {});
    QCOMPARE(folder.takeMessages(), (QStringList{"没有任何数据,不能进行保存!", "没有任何数据,不能进行导出!"}));
    QVERIFY(!QFile::exists(answer));
}


QTEST_MAIN(TestMainWindowExports)
#include "tst_mainwindowexports.moc"
