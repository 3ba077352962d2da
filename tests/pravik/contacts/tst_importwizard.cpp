// The import wizard "数据导入窗口" as the user drives it: opened from the
// main window's "导入" with a group selected, a CSV and an .xlsx file imported
// with the progress window into the contact list; the pages' order, the
// header check, the saved settings and the group-column page.
#include "widgets/checktreeview.h"
#include "pravik/contacts/contactlistpanel.h"
#include "data/datamodule.h"
#include "gbk.h"
#include "pravik/contacts/importwizard.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "widgets/progresswindows.h"
#include "data/settings.h"
#include "userclick.h"
#include "widgets/modalwindows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTest>

#include <xlsxwriter.h>

namespace {

// Writes a one-sheet workbook with the header cells 手机 and 姓名 as strings and two data rows whose
// mobiles are numeric cells rather than text, unlike the CSV case where every cell is text.
void WriteXlsx(const QString &path)
{
    lxw_workbook *book = workbook_new(path.toUtf8().constData());
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Sheet1");
    worksheet_write_string(sheet, 0, 0, "手机", nullptr);
    worksheet_write_string(sheet, 0, 1, "姓名", nullptr);
    // An 11-digit mobile fits exactly in a double, so no digit is lost in the numeric cell.
    worksheet_write_number(sheet, 1, 0, 13800138000.0, nullptr);
    worksheet_write_string(sheet, 1, 1, "张三", nullptr);
    worksheet_write_number(sheet, 2, 0, 13900139000.0, nullptr);
    worksheet_write_string(sheet, 2, 1, "李四", nullptr);
    // libxlsxwriter writes the file to disk only here, so the workbook must be closed before the
    // wizard reads it.
    workbook_close(book);
}

// Selects the entry of a mapping combo.
void Pick(TpoolForm *w, const QString &column, const QString &entry)
{
    // QVERIFY in this helper returns only from Pick: a failure is recorded, but the calling test
    // goes on with the combo left as it was.
    QComboBox *combo = w->MappingCombo(column);
    QVERIFY(combo);
    // findText matches the whole text, case-sensitively, so entry must equal a column title
    // exactly; it is printed if it is missing.
    const int at = combo->findText(entry);
    QVERIFY2(at >= 0, qPrintable(entry));
    combo->setCurrentIndex(at);
}

} // namespace

class TestImportWizard : public QObject {
    Q_OBJECT
private slots:
    // Runs once before any test function; the tests then read the recorded messages back with
    // takeMessages instead of getting boxes.
    void initTestCase() { MsgBox::setRecording(true); }
    void fromMainWindow_data();
    void fromMainWindow();
    void pages();
    void savedSettings();
    void databaseSourceByGroupColumn();
    void cancelFromProgressWindow();
};

void TestImportWizard::fromMainWindow_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("csv") << "list.csv";
    QTest::newRow("xlsx") << "list.xlsx";
}

// "导入" on a group: the wizard opens, the file is mapped and imported with
// the progress window, the contact list shows the new contacts.
void TestImportWizard::fromMainWindow()
{
    QFETCH(QString, file);
    ProgramFolder folder;
    QVERIFY(folder.ok());
    // Group 100 hangs under the root group 8; this is the group selected in the main window and
    // expected ticked on the last page.
    QVERIFY(execAll({"insert into TableContactsGroup (GroupID,GroupName,ParentGroupID) values (100,'客户',8)"}));
    // The CSV is GBK with CRLF line ends and a quoted last name, so the import must decode it and
    // drop the quotes to end with the same two contacts as the .xlsx.
    if (file.endsWith(".csv"))
        folder.write(file, ToGbk(QStringLiteral("手机,姓名\r\n13800138000,张三\r\n13900139000,\"李四\"\r\n")));
    else
        WriteXlsx(folder.path(file));
    auto main = quietMainWindow();
    main->show();
    main->SelectNodeByData(100);
    QVERIFY(main->ContactListsForm);
    QCOMPARE(main->ContactListsForm->RowCount(), 0);
    // Drops the messages from opening the main window, so the check after the run sees only the
    // import's.
    folder.takeMessages();

    bool driven = false;
    bool progressShown = false;
    // Queued with delay 0, this runs inside the modal loop that the trigger below starts, once the
    // wizard is the active modal widget; trigger does not return until the wizard has closed, so
    // the captured locals are still alive.
    QTimer::singleShot(0, [&] {
        auto *w = qobject_cast<TpoolForm *>(QApplication::activeModalWidget());
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QString("数据导入窗口"));
        // Stands in for the file dialog for the one click on Button4, then is unset so no later
        // opening gets this file.
        TpoolForm::hooks().chooseFile = [&](QWidget *, const QString &) { return folder.path(file); };
        w->Button4->click();
        TpoolForm::hooks().chooseFile = nullptr;
        w->Button2->click();
        QCOMPARE(w->PageControl1->currentIndex(), 1);
        Pick(w, "contactmobil1", "手机");
        Pick(w, "contactname", "姓名");
        w->Button2->click();
        QCOMPARE(w->PageControl1->currentIndex(), 2);
        // The group selected in the main window is ticked.
        QCOMPARE(w->Treeview1->CheckedIds(), (QList<int>{8, 100}));
        // The progress window shows while the run works.
        auto *watch = new QTimer(w);
        connect(watch, &QTimer::timeout, [&] {
            if (newprocessForm && newprocessForm->isVisible())
                progressShown = true;
        });
        watch->start(0);
        w->Button3->click();
        // Reached only if every check above passed, since a failing QVERIFY returns from the
        // lambda early.
        driven = true;
    });
    main->findChild<QAction *>("MenuImport")->trigger();
    QVERIFY(driven);
    QVERIFY(progressShown);
    QVERIFY(newprocessForm && !newprocessForm->isVisible());
    // The progress window stays alive after hiding and keeps the total of the run it showed.
    QCOMPARE(newprocessForm->Label1->text(), QString("共2条信息"));
    QCOMPARE(folder.takeMessages(), QStringList{"导入完成，共导入2条信息"});
    QCOMPARE(main->ContactListsForm->RowCount(), 2);
    QCOMPARE(main->ContactListsForm->Label4->text(), QString("2"));
    // No modal widget remains, so the wizard closed itself after the import.
    QVERIFY(!QApplication::activeModalWidget());
}

// File source: the page order of a spreadsheet, a digits-only title, and a
// web page of numbers; "下一步" twice lists each column once.
void TestImportWizard::pages()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    // The first title is digits only, which the header check rejects; 年2008 below has a non-digit
    // and passes.
    folder.write("year.csv", "2008,name\n13800138000,a\n");
    folder.write("ok.csv", "A1,年2008,,mobile\n1,2,3,13800138000\n");
    folder.write("page.html", "<p>13800138000</p>");
    TpoolForm w;
    w.show();
    QCOMPARE(w.PageControl1->currentIndex(), 0);
    // On the first page back and finish are off and only next is on.
    QVERIFY(!w.Button1->isEnabled() && w.Button2->isEnabled() && !w.Button3->isEnabled());
    w.Button2->click();
    QCOMPARE(folder.takeMessages(), QStringList{"请先选择文件!"});

    w.ChooseSourceFile(folder.path("year.csv"));
    w.Button2->click();
    QCOMPARE(folder.takeMessages(), QStringList{"第一行列标题必须是字符型数据，请更改后重新导入"});
    QCOMPARE(w.PageControl1->currentIndex(), 0);

    w.ChooseSourceFile(folder.path("ok.csv"));
    w.Button2->click();
    QCOMPARE(w.PageControl1->currentIndex(), 1);
    // Going back and forward again refills the mapping combos; the counts below show each column
    // is listed once, not twice.
    w.Button1->click();
    w.Button2->click();
    QComboBox *mobile = w.MappingCombo("contactmobil1");
    // Of the four header cells the empty one gives no column, leaving three titles.
    QCOMPARE(mobile->count(), 3);
    QCOMPARE(w.ComboBox41->count(), 4); // the columns and an empty entry, shown empty
    QCOMPARE(w.ComboBox41->currentText(), QString());
    QVERIFY(w.MappingCombo("contactname")->isVisible());
    QVERIFY(!w.MappingCombo("contactmobil2")->isVisible());

    // A web page gives numbers only, so next skips the mapping page (0 to 2) and back returns
    // straight to page 0.
    w.ChooseSourceFile(folder.path("page.html"));
    QVERIFY(w.NumbersOnly);
    w.Button1->click();
    QCOMPARE(w.PageControl1->currentIndex(), 0);
    w.Button2->click();
    QCOMPARE(w.PageControl1->currentIndex(), 2);
    w.Button1->click();
    QCOMPARE(w.PageControl1->currentIndex(), 0);
    QVERIFY(folder.takeMessages().isEmpty());
}

// "保存导入设置" keeps the choices for the next opening; pressed again it
// empties them.
void TestImportWizard::savedSettings()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    folder.write("list.csv", "手机,姓名,城市\n13800138000,a,b\n");
    {
        TpoolForm w;
        w.show();
        QCOMPARE(w.Button5->text(), QString("保存导入设置"));
        w.ChooseSourceFile(folder.path("list.csv"));
        w.CheckBox1->setChecked(false);
        w.Button2->click();
        Pick(&w, "contactmobil1", "手机");
        Pick(&w, "remark", "城市");
        w.ComboBox41->setCurrentIndex(w.ComboBox41->findText("城市"));
        w.Button5->click();
        QCOMPARE(w.Button5->text(), QString("删除导入设置"));
    }
    const QString ini = folder.path("set.ini");
    QCOMPARE(ReadIniValue("f1", "pool", ini), QString("手机"));
    QCOMPARE(ReadIniValue("f18", "pool", ini), QString("城市"));
    // bfile is written alongside the column mappings; pressing the button again below removes it.
    QCOMPARE(ReadIniValue("bfile", "pool", ini), QString("1"));
    {
        TpoolForm w;
        w.show();
        QCOMPARE(w.Button5->text(), QString("删除导入设置"));
        QCOMPARE(w.Edit1->text(), folder.path("list.csv"));
        QVERIFY(!w.CheckBox1->isChecked());
        w.Button2->click();
        QCOMPARE(w.MappingCombo("contactmobil1")->currentText(), QString("手机"));
        QCOMPARE(w.MappingCombo("remark")->currentText(), QString("城市"));
        QCOMPARE(w.ComboBox41->currentText(), QString("城市"));
        // With a group column the groups are made from it: the tree is off.
        w.Button2->click();
        QVERIFY(!w.Treeview1->isEnabled());
        w.Button5->click();
        QCOMPARE(w.Button5->text(), QString("保存导入设置"));
    }
    QCOMPARE(ReadIniValue("bfile", "pool", ini), QString());
    QCOMPARE(ReadIniValue("f1", "pool", ini), QString());
    // Never shown: the constructor alone already reads set.ini, which is now emptied, so the
    // button and Edit1 start blank.
    TpoolForm w;
    QCOMPARE(w.Button5->text(), QString("保存导入设置"));
    QVERIFY(w.Edit1->text().isEmpty());
}

// A database source through the data-link stand-in: its tables are listed,
// and the saved connection has no password.
void TestImportWizard::databaseSourceByGroupColumn()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    {
        // A named connection keeps the application's default connection untouched while the source
        // database is built.
        QSqlDatabase sdb = QSqlDatabase::addDatabase("QSQLITE", "fixture");
        sdb.setDatabaseName(folder.path("other.db"));
        QVERIFY(sdb.open());
        QSqlQuery q(sdb);
        QVERIFY(q.exec("create table people (mobile text, city text)"));
        QVERIFY(q.exec("insert into people values ('13800138000','北京'),('13900139000','上海')"));
        sdb.close();
    }
    // Called only after the block ended, so no QSqlDatabase copy still holds the fixture
    // connection when it is removed.
    QSqlDatabase::removeDatabase("fixture");
    QVERIFY(execAll({"insert into TableContactsGroup (GroupID,GroupName,ParentGroupID) values (100,'客户',8)"}));
    // Registers a handler that fills and confirms TDataLinkDialog when it opens modally, instead
    // of waiting for a user.
    ModalStandIn::answer<TDataLinkDialog>([&](TDataLinkDialog &link) {
        link.ComboDriver->setCurrentIndex(0); // SQLite
        link.EditDatabase->setText(folder.path("other.db"));
        link.EditPassword->setText("not kept");
        QTest::mouseClick(link.ButtonOK, Qt::LeftButton);
        return link.result();
    });
    TpoolForm w(nullptr, 100);
    w.show();
    // Choosing the database source opens the data-link dialog, answered by the handler above;
    // clearing afterwards keeps the handler from answering a later opening.
    w.RadioButton2->click();
    ModalStandIn::clear();
    QCOMPARE(w.ComboBox40->currentText(), QString("people"));
    QVERIFY(!w.Edit1->isEnabled());
    w.Button2->click();
    Pick(&w, "contactmobil1", "mobile");
    w.ComboBox41->setCurrentIndex(w.ComboBox41->findText("city"));
    w.Button5->click();
    // The saved connection must not contain the password typed into the dialog.
    QVERIFY(!ReadIniValue("conn", "pool", folder.path("set.ini")).contains("not kept"));
    w.Button2->click();
    w.Button3->click();
    QCOMPARE(folder.takeMessages(), QStringList{"导入成功：2条,失败:0条\n"});
    // One child group of 100 per distinct city, in GroupID order, which follows the order of the
    // source rows.
    QCOMPARE(QueryString("select group_concat(GroupName) from (select GroupName from TableContactsGroup "
                         "where ParentGroupID=100 order by GroupID)"),
             QString("北京,上海"));
    // After a successful run the wizard hides itself.
    QVERIFY(!w.isVisible());
    // The next opening starts from the saved database source.
    TpoolForm again;
    again.show();
    QVERIFY(again.RadioButton2->isChecked());
    QVERIFY(!again.Edit1->isEnabled());
    QCOMPARE(again.ComboBox40->currentText(), QString("people"));
    again.Button2->click();
    QCOMPARE(again.PageControl1->currentIndex(), 1);
    QCOMPARE(again.MappingCombo("contactmobil1")->currentText(), QString("mobile"));
    QVERIFY(folder.takeMessages().isEmpty());
}

// "取消" in the progress window stops the group-column import after the
// group in work; the groups done stay whole. The wizard runs modally, as the
// main window opens it, and the user clicks the buttons.
void TestImportWizard::cancelFromProgressWindow()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    // Four rows in groups A, B, A, C; the test expects only group A, with its two rows, to be kept
    // when cancelled.
    folder.write("g.csv", "m,g\n13800000001,A\n13800000002,B\n13800000003,A\n13800000004,C\n");
    QVERIFY(execAll({"insert into TableContactsGroup (GroupID,GroupName,ParentGroupID) values (100,'客户',8)"}));
    TpoolForm w(nullptr, 100);
    int presses = 0;
    QTimer press;
    // Polls on each event-loop pass and presses 取消 whenever the progress window shows it, counting
    // the presses.
    connect(&press, &QTimer::timeout, [&] {
        if (newprocessForm && newprocessForm->isVisible() && newprocessForm->Button1->isVisible()) {
            ClickAsUser(newprocessForm->Button1);
            ++presses;
        }
    });
    bool driven = false;
    // Given w as context, this runs inside the modal loop of w.exec() below, as a user would drive
    // the wizard.
    QTimer::singleShot(0, &w, [&] {
        QCOMPARE(QApplication::activeModalWidget(), &w);
        w.ChooseSourceFile(folder.path("g.csv"));
        ClickAsUser(w.Button2);
        Pick(&w, "contactmobil1", "m");
        w.ComboBox41->setCurrentIndex(w.ComboBox41->findText("g"));
        ClickAsUser(w.Button2);
        QCOMPARE(w.PageControl1->currentIndex(), 2);
        press.start(0);
        ClickAsUser(w.Button3);
        press.stop();
        driven = true;
        // Rejecting ends exec if the wizard did not close itself, so the test cannot hang.
        if (w.isVisible())
            w.reject();
    });
    w.exec();
    QVERIFY(driven);
    QVERIFY(presses > 0);
    const QStringList messages = folder.takeMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith("导入成功：2条,失败:0条"), qPrintable(messages.first()));
    QCOMPARE(QueryString("select group_concat(GroupName) from TableContactsGroup where ParentGroupID=100"), QString("A"));
    // No contact may keep a nonzero ispool after the cancelled run.
    QCOMPARE(QueryInteger("select count(*) from TableContacts where ispool<>0"), 0);
    QVERIFY(!newprocessForm->isVisible());
}

QTEST_MAIN(TestImportWizard)
#include "tst_importwizard.moc"
