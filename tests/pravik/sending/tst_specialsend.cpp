// The personalised list: message parts, merging spreadsheet rows and contact
// fields, the spreadsheet wizard, and the sends of the list against the
// gateway peer (one record per text).
#include "data/appglobals.h"
#include "sending/composewindow.h"
#include "records/failedrecordspanel.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "send/personalimport.h"
#include "programfolder.h"
#include "testdefaults.h"
#include "quietmainwindow.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "smalldisk.h"
#include "sending/specialsendwindow.h"
#include "windowfit.h"
#include "data/spreadsheetreader.h"
#include "widgets/modalwindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <xlsxwriter.h>

#include <memory>

namespace {

// Account serial and password that init registers with the gateway peer;
// perRowTimeSendsTickedRowsOneByOne sets them again after the main window has rebound the
// transport.
const QString Serial = QStringLiteral("SN700");
const QString Password = QStringLiteral("pw");

// A workbook of one sheet: rows of cells (a text that parses as a whole
// number is written as a number, the way users keep phone numbers).
bool WriteSheet(const QString &path, const QList<QStringList> &rows)
{
    // The whole workbook is built in memory, and workbook_close below writes the file, so its
    // result is the only error this helper reports.
    lxw_workbook *book = workbook_new(path.toUtf8().constData());
    // Every test workbook has exactly one worksheet, so imports read sheet 0.
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Sheet1");
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c) {
            const QString cell = rows.at(r).at(c);
            bool number = false;
            const qlonglong value = cell.toLongLong(&number);
            // Cells with a leading zero stay strings so the zero survives: "13800138000" becomes a
            // number, but "02112345678" is written as text. An empty cell is not written at all,
            // so an empty QStringList gives a blank spreadsheet row.
            if (number && !cell.startsWith(QLatin1Char('0')))
                worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), double(value), nullptr);
            else if (!cell.isEmpty())
                worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), cell.toUtf8().constData(), nullptr);
        }
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

// Flattens each row to "Caption|Phone|Text" so that a whole list can be compared as one string
// list. The window is also passed in directly, so it serves as a TPersonalSendList here.
QStringList Texts(const TPersonalSendList &list)
{
    QStringList out;
    for (const TPersonalRow &row : list.Rows)
        out << row.Caption + QLatin1Char('|') + row.Phone + QLatin1Char('|') + row.Text;
    return out;
}

// Returns -1 when the query fails or yields no row, so broken SQL can never pass as a count of
// zero.
int Count(const QString &sql)
{
    QSqlQuery q(DataModule1->ADOConnection1());
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

// Looks up children by object name. A failed QVERIFY2 only returns from this helper, so the
// failure is recorded with the missing name and the caller carries on.
void VerifyVisible(QWidget *window, const QStringList &names)
{
    for (const QString &name : names) {
        auto *child = window->findChild<QWidget *>(name);
        QVERIFY2(child, qPrintable(name));
        QVERIFY2(child->isVisible(), qPrintable(name));
    }
}

} // namespace

// peer lives for the whole test case. folder is rebuilt before each test and dropped after it. dir
// is shared by all tests, so each test writes its workbook under its own file name.
class TestSpecialSend : public QObject {
    Q_OBJECT
    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;
    QTemporaryDir dir;

private slots:
    // Port 0 is passed here; the one test that rebinds the transport reads the real port back from
    // peer.port().
    void initTestCase() { QVERIFY(peer.start(0)); }
    // Runs before every test. The order matters: the fresh program folder comes first, then the
    // defaults and the peer binding with a balance of 100000, which importAndSendOneRecordPerText
    // counts down. The signature "abc" is what the parts and wizard tests expect as "[abc]".
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        UseTestDefaults();
        UseGatewayPeer(peer, Serial, Password, 100000);
        CompanySignature = QStringLiteral("abc");
        // Drops any modal answer still registered, so a dialog in this test is never answered by
        // an earlier test's callback.
        ModalStandIn::clear();
    }
    void cleanup()
    {
        folder.reset();
        // The chooser lambdas capture a path from a single test; resetting the chooser keeps that
        // path out of later tests.
        TForm20::FileChooser() = nullptr;
    }

    void parts_data();
    void parts();
    void mergeSpreadsheetRow();
    void importSheet();
    void importStopsAndKeepsRows();
    void contactFields();
    void windowsShowTheirControls();
    void wizard();
    void wizardRefusesBadFiles();
    void refusedImportKeepsTheButtons_data();
    void refusedImportKeepsTheButtons();
    void importAndSendOneRecordPerText();
    void nothingToSend();
    void fullDiskKeepsTheList();
    void perRowTimeSendsTickedRowsOneByOne();
    void perRowTimeShowsWholeRows_data();
    void perRowTimeShowsWholeRows();
    void editContentFromTheComposeWindow();
};

// Worked sizes: a signature block "[abc]" takes 5 characters, so a signed mobile part carries 65
// text characters (130 = 65 + 65 gives two parts of 70). A signed fixed-line part carries 51, so
// 52 characters give parts of 56 and 1 + 5 = 6.
void TestSpecialSend::parts_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("sizes"); // characters of each row, signature block included

    QTest::newRow("mobile, 150 characters") << "13800138000" << "" << 150 << QList<int>{70, 70, 10};
    QTest::newRow("mobile, signed") << "13800138000" << "abc" << 130 << QList<int>{70, 70};
    QTest::newRow("fixed line") << "02112345678" << "" << 60 << QList<int>{56, 4};
    QTest::newRow("fixed line, signed") << "02112345678" << "abc" << 52 << QList<int>{56, 6};
    QTest::newRow("empty text") << "13800138000" << "abc" << 0 << QList<int>{};
}

// Parts of 70 (56 for a fixed line), less the bracketed signature, which
// follows every part.
void TestSpecialSend::parts()
{
    QFETCH(QString, phone);
    QFETCH(QString, signature);
    QFETCH(int, length);
    QFETCH(QList<int>, sizes);

    TPersonalSendList list;
    // A blank first row makes the new parts number on from it, so their captions start at "2".
    list.Rows << TPersonalRow();
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(u'一' + i);
    // The return value is the number of parts appended; an empty text appends none.
    QCOMPARE(AppendPersonalParts(list, phone, text, signature), int(sizes.size()));
    QCOMPARE(list.Rows.size(), sizes.size() + 1);
    QString joined;
    for (int i = 0; i < sizes.size(); ++i) {
        const TPersonalRow &row = list.Rows.at(i + 1);
        QCOMPARE(row.Caption, QString::number(i + 2));
        QCOMPARE(row.Phone, phone);
        QCOMPARE(row.Text.size(), sizes.at(i));
        QString part = row.Text;
        if (!signature.isEmpty()) {
            QVERIFY(part.endsWith("[" + signature + "]"));
            // Removes the signature and its two brackets so that only the text remains for the
            // rejoin check.
            part.chop(signature.size() + 2);
        }
        joined += part;
    }
    QCOMPARE(joined, text);
}

void TestSpecialSend::mergeSpreadsheetRow()
{
    // The headers repeat "姓名" to check that the first matching column is used.
    const QStringList headers{"手机", "姓名", "金额", "姓名"};
    // A cell holding a marker is not merged again; the first column of a name wins.
    QCOMPARE(MergeSpreadsheetRow("<%姓名%>您好，欠款<%金额%>元。<%其他%><%", headers,
                                 {"13800138000", "<%金额%>", "12.5", "第二列"}),
             QStringLiteral("<%金额%>您好，欠款12.5元。<%其他%><%"));
    // A row shorter than the headers gives an empty value for a column it lacks. Here "金额" is
    // column 2 and the row has only column 0.
    QCOMPARE(MergeSpreadsheetRow("<%金额%>", headers, {"1"}), QString(""));
}

// Rows 2 to the last: merged, checked numbers, split in parts, numbered on
// after the rows already there; commas, quotes and line breaks survive.
void TestSpecialSend::importSheet()
{
    const QString path = dir.filePath("import.xlsx");
    // The comma, the double quotes, the CRLF and the single quote are all things that could break
    // a delimited or quoted form of the text.
    const QString tricky = "a,\"b\"\r\nc'";
    QVERIFY(WriteSheet(path, {
                                 {"手机", "姓名", "备注"},
                                 {"13800138000", "张三", tricky},
                                 {"12345", "错号", "x"},
                                 {},
                                 {"02112345678", "李四", QString(60, 'y')},
                                 {" 13900139000 ", "王五", QString(140, 'z')},
                             }));
    TSpreadsheetReader reader;
    QVERIFY(reader.open(path));
    TSheetImport import;
    import.headers = ReadHeaderRow(reader, 0);
    QCOMPARE(import.headers, (QStringList{"手机", "姓名", "备注"}));
    import.numberColumn = 0;
    import.templateText = "<%姓名%>:<%备注%>";
    TPersonalSendList list;
    AppendPersonalParts(list, "13700137000", "已有");
    // Worked counts: the blank row is not counted, so 4 rows are read. "12345" is skipped as a bad
    // number. The rest give 1 + 2 + 3 = 6 parts. "李四:" plus 60 characters is 63, split 56/7. "王五:"
    // plus 140 is 143, split 70/70/3. The padded number comes out trimmed.
    const TSheetImportResult result = ImportSheetRows(reader, import, list);
    QVERIFY(result.error.isEmpty());
    QCOMPARE(result.rowsRead, 4);
    QCOMPARE(result.rowsSkipped, 1);
    QCOMPARE(result.listRowsAdded, 6);
    QCOMPARE(Texts(list), (QStringList{
                              "1|13700137000|已有",
                              "2|13800138000|张三:" + tricky,
                              "3|02112345678|李四:" + QString(53, 'y'),
                              "4|02112345678|yyyyyyy",
                              "5|13900139000|王五:" + QString(67, 'z'),
                              "6|13900139000|" + QString(70, 'z'),
                              "7|13900139000|zzz",
                          }));
}

void TestSpecialSend::importStopsAndKeepsRows()
{
    // There are 300 data rows under a header, so the declared count passed in below is 301.
    QList<QStringList> rows{{"手机", "内容"}};
    for (int i = 0; i < 300; ++i)
        rows << QStringList{QString::number(13800000000LL + i), QString("第%1行").arg(i)};
    const QString path = dir.filePath("long.xlsx");
    QVERIFY(WriteSheet(path, rows));
    TSpreadsheetReader reader;
    QVERIFY(reader.open(path));
    TSheetImport import;
    import.headers = {"手机", "内容"};
    import.templateText = "<%内容%>";
    TPersonalSendList list;
    QList<qint64> calls;
    // The callback receives the current row and the total, and returns false to stop. It was
    // called every 50 rows (51, 101, 151). It refused at 151, so sheet rows 2 to 150 were kept:
    // 149 rows, the last one being "第148行".
    const TSheetImportResult result = ImportSheetRows(reader, import, list, reader.declaredRowCount(0),
                                                      [&](qint64 row, qint64 total) {
                                                          calls << row << total;
                                                          return row < 150;
                                                      });
    QVERIFY(result.stopped);
    QCOMPARE(calls, (QList<qint64>{51, 301, 101, 301, 151, 301}));
    QCOMPARE(list.Rows.size(), 149);
    QCOMPARE(list.Rows.last().Text, QStringLiteral("第148行"));

    // The list's bound ends the import with the rows that fit.
    TPersonalSendList bounded;
    import.maxListRows = 10;
    const TSheetImportResult full = ImportSheetRows(reader, import, bounded);
    QVERIFY(full.listFull);
    QCOMPARE(bounded.Rows.size(), 10);
}

// Markers become the contact's values, "性别" "先生" or "女士"; a recipient
// without a contact gets empty values; names only go into SQL as checked columns.
void TestSpecialSend::contactFields()
{
    // The grid column named with an SQL fragment must not become a merge field. 'B''公司' is SQL
    // quote escaping, stored as B'公司. The third staged recipient has no contact id.
    QVERIFY(execAll({
        "insert into TableContacts (ContactID, ContactName, ContactMobil1, Sex, CoName) values "
        "(1, '王芳', '13800138001', '女', 'A公司'), (2, '李雷', '13800138002', '男', 'B''公司')",
        "insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition) values "
        "(66, 'ContactName) from TableContacts; --', '坏字段', 30)",
        "insert into tempMobileAll (phone, contactname, contactid, iType) values "
        "('13800138001', '王芳', 1, 0), ('13800138002', '李雷', 2, 0), ('13900000000', '', null, 0)",
    }));
    const QList<TMergeField> fields = ContactMergeFields();
    QVERIFY(std::none_of(fields.begin(), fields.end(), [](const TMergeField &f) { return f.display == "坏字段"; }));
    TPersonalSendList list;
    AppendPersonalParts(list, "13700137000", "已有");
    // Unlike MergeSpreadsheetRow, contact merging drops unknown markers ("坏字段", "无此字段") instead of
    // keeping them. The recipient without a contact therefore gets only the literal "，" and "好".
    const int added = AppendStagedRecipients(list, "<%姓名%><%性别%>，<%公司名称%><%坏字段%><%无此字段%>好", QString());
    // One list row per staged recipient, numbered after the row already there.
    QCOMPARE(added, 3);
    QCOMPARE(Texts(list), (QStringList{
                              "1|13700137000|已有",
                              "2|13800138001|王芳女士，A公司好",
                              "3|13800138002|李雷先生，B'公司好",
                              "4|13900000000|，好",
                          }));
}

void TestSpecialSend::windowsShowTheirControls()
{
    TSpecialSendFom form;
    form.show();
    VerifyVisible(&form, {"ListView1", "Button1", "Button6", "Button2", "Button3", "Button4", "Button5"});
    QCOMPARE(form.windowTitle(), QStringLiteral("个性短信"));
    // Without per-row times the list shows three columns; in per-row-time mode it shows four.
    QCOMPARE(form.ListView1->model()->columnCount(), 3);
    QCOMPARE(form.Button3->text(), QStringLiteral("定时发送"));
    QCOMPARE(form.Button4->text(), QStringLiteral("立即发送"));
    // Building the window makes the global SpecialSendFom point at it.
    QCOMPARE(SpecialSendFom.data(), &form);

    // Filled by a caller (the failed records' personalised resend, here with
    // rows without times): only the list, "立即提交" and "取消".
    for (const bool perRowTime : {false, true}) {
        TPersonalSendList rows;
        rows.PerRowTime = rows.CheckBoxes = perRowTime;
        AppendPersonalParts(rows, "13800000001", "祝福");
        bool shown = false;
        // The callback runs when ShowSpecialSendWithRows opens the dialog modally; its return
        // value becomes the dialog's result, and shown proves that it ran.
        ModalStandIn::answer<TSpecialSendFom>([&](TSpecialSendFom &dialog) {
            auto *filled = &dialog;
            shown = true;
            // QVERIFY and QCOMPARE return with no value on failure, which would not compile in
            // this int-returning callback, so the checks run in an immediately called void lambda.
            [&] {
                VerifyVisible(filled, {"ListView1", "Button4", "Button5"});
                for (QPushButton *hidden : {filled->Button1, filled->Button2, filled->Button3, filled->Button6})
                    QVERIFY2(hidden->isHidden(), qPrintable(hidden->text()));
                QCOMPARE(filled->Button4->text(), QStringLiteral("立即提交"));
            }();
            return filled->result();
        });
        ShowSpecialSendWithRows(rows, nullptr);
        QVERIFY(shown);
    }
    // Clears the TSpecialSendFom answer before the wizard is built from the window below.
    ModalStandIn::clear();

    TForm20 wizard(form);
    wizard.show();
    QCOMPARE(wizard.windowTitle(), QStringLiteral("Excel数据导入窗口"));
    VerifyVisible(&wizard, {"Edit1", "Button4", "ListBox1", "Button1", "Button2", "Button3"});
    // On the first page the "back" and "finish" buttons stay disabled; only browse and next are
    // offered.
    QVERIFY(!wizard.Button1->isEnabled());
    QVERIFY(!wizard.Button3->isEnabled());
    wizard.PageControl1->setCurrentIndex(1);
    VerifyVisible(&wizard, {"ComboBox1", "ComboBox2", "Memo1", "CheckBox1"});
}

// Browse, next, pick fields, finish: the list gets the merged parts and the
// two fill buttons of the list are disabled.
void TestSpecialSend::wizard()
{
    const QString path = dir.filePath("wizard.xlsx");
    QVERIFY(WriteSheet(path, {{"号码", "称呼"}, {"13800138000", "张先生"}, {"02112345678", "李女士"}}));
    TSpecialSendFom form;
    // The chooser is called with the parent widget and returns the file to open, so browsing needs
    // no file dialog.
    TForm20::FileChooser() = [path](QWidget *) { return path; };
    ModalStandIn::answer<TForm20>([&](TForm20 &dialog) {
        auto *wizard = &dialog;
        // Browsing lists the workbook's single sheet in ListBox1. Next moves to page 1, whose
        // combo boxes list the two header cells.
        wizard->Button4->click();
        [&] {
            QCOMPARE(wizard->ListBox1->count(), 1);
            wizard->Button2->click();
            QCOMPARE(wizard->PageControl1->currentIndex(), 1);
            QCOMPARE(wizard->ComboBox1->count(), 2);
            wizard->Button3->click();
            // Finishing is refused twice, first for the missing number field and then for the
            // missing content field; each refusal leaves one message.
            QCOMPARE(folder->takeMessages(), QStringList{"请选择手机号码字段！"});
            wizard->ComboBox1->setCurrentIndex(0);
            wizard->Button3->click();
            QCOMPARE(folder->takeMessages(), QStringList{"请选择短信内容字段"});
            wizard->Memo1->setPlainText("您好");
            wizard->Memo1->moveCursor(QTextCursor::End);
            // With the cursor at the end of "您好", choosing column 1 ("称呼") puts its marker after
            // the text, as the merged "您好张先生" shows. CheckBox1 appends the bracketed signature.
            wizard->ComboBox2->setCurrentIndex(1);
            wizard->ComboBox2Select(1);
            wizard->CheckBox1->setChecked(true);
            wizard->Button3->click();
        }();
        return wizard->result();
    });
    // Opens the wizard modally; the registered answer drives it.
    form.Button1->click();
    QVERIFY(folder->takeMessages().isEmpty());
    QCOMPARE(Texts(form), (QStringList{"1|13800138000|您好张先生[abc]", "2|02112345678|您好李女士[abc]"}));
    QVERIFY(!form.Button1->isEnabled());
    QVERIFY(!form.Button6->isEnabled());
    // Clearing the list empties Rows and makes both fill buttons usable again.
    form.Button2->click();
    QVERIFY(form.Rows.isEmpty());
    QVERIFY(form.Button1->isEnabled());
    QVERIFY(form.Button6->isEnabled());
}

// An import that brought no row leaves "导入Excel" and "编辑内容" usable.
void TestSpecialSend::refusedImportKeepsTheButtons_data()
{
    // Both sheets hold only "12345" and "abc" as numbers, so neither row can be imported.
    QTest::addColumn<bool>("removed"); // the workbook is gone when "完成" is clicked
    QTest::addColumn<QString>("message");
    QTest::newRow("no number in the sheet") << false << "表格中没有可导入的手机号码";
    QTest::newRow("workbook gone") << true << "文件格式不对！";
}

void TestSpecialSend::refusedImportKeepsTheButtons()
{
    QFETCH(bool, removed);
    QFETCH(QString, message);
    const QString path = dir.filePath("refused.xlsx");
    QVERIFY(WriteSheet(path, {{"号码", "称呼"}, {"12345", "张先生"}, {"abc", "李女士"}}));
    TSpecialSendFom form;
    form.show();
    TForm20::FileChooser() = [path](QWidget *) { return path; };
    ModalStandIn::answer<TForm20>([&](TForm20 &wizard) {
        wizard.Button4->click();
        wizard.Button2->click();
        wizard.ComboBox1->setCurrentIndex(0);
        wizard.ComboBox2->setCurrentIndex(1);
        if (removed)
            QFile::remove(path);
        QTest::mouseClick(wizard.Button3, Qt::LeftButton);
        // A refused finish leaves the wizard open, so it is rejected here to let the modal call
        // return.
        if (wizard.isVisible())
            wizard.reject(); // the user gives up
        return wizard.result();
    });
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    const QStringList shown = folder->takeMessages();
    // Exactly one message: the refusal, with no second message from the window.
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith(message), qPrintable(shown.first()));
    QVERIFY(form.Rows.isEmpty());
    QVERIFY(form.Button1->isEnabled());
    QVERIFY(form.Button6->isEnabled());
}

// A wrong extension, a file that is no workbook, an empty sheet: clear
// messages, the list keeps what it had.
void TestSpecialSend::wizardRefusesBadFiles()
{
    TPersonalSendList list;
    AppendPersonalParts(list, "13700137000", "已有");
    TForm20 wizard(list);
    folder->write("notes.txt", "hello");
    // A .txt file is refused when it is set. Pressing next with no workbook then reports the
    // expected extension instead.
    QVERIFY(!wizard.SetWorkbook(folder->path("notes.txt")));
    QVERIFY(folder->takeMessages().value(0).startsWith("文件格式不对！"));
    QVERIFY(!wizard.Button2Click());
    QCOMPARE(folder->takeMessages(), QStringList{"文件的扩展名应为xls"});

    folder->write("fake.xls", "not really a workbook");
    QVERIFY(!wizard.SetWorkbook(folder->path("fake.xls")));
    // The message from setting the fake workbook is discarded; only the one from pressing next is
    // checked.
    folder->takeMessages();
    QVERIFY(!wizard.Button2Click());
    QVERIFY(folder->takeMessages().value(0).startsWith("文件格式不对！"));

    const QString empty = dir.filePath("empty.xlsx");
    QVERIFY(WriteSheet(empty, {}));
    // An empty workbook opens, but next refuses it because there is no header row.
    QVERIFY(wizard.SetWorkbook(empty));
    QVERIFY(!wizard.Button2Click());
    QVERIFY(folder->takeMessages().value(0).startsWith("文件格式不对！"));
    // None of the refusals touched the existing row or left the first page.
    QCOMPARE(list.Rows.size(), 1);
    QCOMPARE(wizard.PageControl1->currentIndex(), 0);
}

// The whole road: a spreadsheet of numbers and texts is imported, sent to
// the gateway peer as personalised batches and stored one record per text.
void TestSpecialSend::importAndSendOneRecordPerText()
{
    QList<QStringList> rows{{"手机", "内容"}};
    // Twenty mobile rows with commas and quotes, plus one fixed line: 21 short texts, each fitting
    // one part.
    for (int i = 0; i < 20; ++i)
        rows << QStringList{QString::number(13800000000LL + i), QString("第%1条,\"引号\"").arg(i + 1)};
    rows << QStringList{"02112345678", "固话"};
    const QString path = dir.filePath("send.xlsx");
    QVERIFY(WriteSheet(path, rows));

    TSpecialSendFom form;
    TSpreadsheetReader reader;
    QVERIFY(reader.open(path));
    TSheetImport import;
    import.headers = ReadHeaderRow(reader, 0);
    import.templateText = "<%内容%>";
    ImportSheetRows(reader, import, form);
    // Importing fills Rows only; RowsChanged is what refreshes the view, which then shows 21 rows.
    form.RowsChanged();
    QCOMPARE(form.ListView1->model()->rowCount(), 21);

    // The scripted IdOk answers the "确定是否发送?" confirmation.
    MsgBox::scriptAnswers({MsgBox::IdOk});
    QVERIFY(form.Button4Click());
    QCOMPARE(folder->takeMessages(), (QStringList{"确定是否发送?", "成功发送21条,失败0条"}));
    QStringList sent;
    for (const GatewayPeer::Request &r : peer.transcript())
        if (r.word == "SENDGXSMS")
            sent << r.fields.value(2).split("|||");
    QCOMPARE(sent.size(), 42);
    QCOMPARE(sent.mid(0, 2), (QStringList{"13800000000", "第1条,\"引号\""}));
    QCOMPARE(sent.mid(40, 2), (QStringList{"02112345678", "固话"}));
    QCOMPARE(Count("select count(*) from tSMSLists"), 21);
    QCOMPARE(Count("select count(*) from tSMSListsChild"), 21);
    QCOMPARE(Count("select count(*) from tSMSLists where SMSContent = '第7条,\"引号\"'"), 1);
    // The peer charges one unit per text sent.
    QCOMPARE(peer.balance(), 100000 - 21);
}

void TestSpecialSend::nothingToSend()
{
    TSpecialSendFom form;
    // An empty list is refused. The timed send below is refused too, and so is a per-row-time list
    // whose only row is unticked: three identical messages in total.
    QVERIFY(!form.Button4Click());
    form.Button3Click();
    form.SetPerRowTime(true);
    AppendPersonalParts(form, "13800138000", "x");
    form.Rows[0].Checked = false;
    QVERIFY(!form.Button4Click());
    QCOMPARE(folder->takeMessages(), QStringList(3, "请导入要发送的短信内容!"));
    // None of the refusals reached the gateway.
    QVERIFY(peer.transcript().isEmpty());
}

// On a full disk the window's send button says why nothing can go out, and
// the list stays for a later try.
void TestSpecialSend::fullDiskKeepsTheList()
{
    // 2 << 20 is 2097152 bytes. The test is skipped where such a disk cannot be made.
    SmallDisk disk(SmallDisk::Room, 2 << 20);
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    disk.fill();
    TSpecialSendFom form;
    AppendPersonalParts(form, "13800138000", "周末促销");
    AppendPersonalParts(form, "13800138001", "周末促销");
    form.RowsChanged();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, WaitLimitMs));
    // No confirmation answer is scripted, and only one message appears, so the failure is reported
    // before any confirmation is asked.
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    const QStringList shown = folder->takeMessages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith("操作失败\n"), qPrintable(shown.first()));
    // The two rows are still listed, the window stays enabled, and no send request went out.
    QCOMPARE(form.ListView1->model()->rowCount(), 2);
    QVERIFY(form.isEnabled());
    QVERIFY(!peer.words().contains("SENDGXSMS"));
}

// The list in per-row-time mode, as 批量日期短信 hands it over (times to the
// second), shows each row's send time whole, under the plain look and under
// the skins, where the window has room: no "2026-12-17 …".
void TestSpecialSend::perRowTimeShowsWholeRows_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("plain") << QString();
    QTest::newRow("bluexy") << "bluexy.skn";
    QTest::newRow("tan") << "tan.skn";
}

void TestSpecialSend::perRowTimeShowsWholeRows()
{
    QFETCH(QString, skin);
    // look is held for the whole test, so the skin is in force while the window is shown and
    // measured.
    const WornSkin look(folder->path(), skin);
    QVERIFY(look.ok);
    TSpecialSendFom form;
    form.SetPerRowTime(true);
    for (int i = 0; i < 12; ++i) {
        AppendPersonalParts(form, QString::number(13800000000LL + i), QString("周末促销%1").arg(i));
        // Each row gets a send time with seconds, the longest text the time column has to show.
        form.Rows.last().Time = QString("2026-12-%1 08:30:00").arg(17 + i);
    }
    form.RowsChanged();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, WaitLimitMs));
    // An empty list means no shown text of the window was cut off where it had room.
    const QStringList cut = TextsCutWithRoom(&form);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
}

// The failed records' resend opens the list in per-row-time mode: only the
// ticked rows go out, one per batch with its own time; the batch size and
// the schedule are put back afterwards.
void TestSpecialSend::perRowTimeSendsTickedRowsOneByOne()
{
    // The main window must exist for the resend; its start-up rebinds the transport, so host,
    // port, account and mode are set back below.
    std::unique_ptr<TForm1> main = quietMainWindow();
    // The main window's start bound the transport from its settings: back to the peer.
    ServerHost = QStringLiteral("127.0.0.1");
    ServerPort = QString::number(peer.port());
    AccountSerial = Serial;
    AccountPassword = Password;
    HttpMode = false;
    TPersonalSendList rows;
    rows.PerRowTime = true;
    rows.CheckBoxes = true;
    for (int i = 0; i < 3; ++i) {
        AppendPersonalParts(rows, QString::number(13800000000LL + i), QString("祝福%1").arg(i));
        // Times without seconds reach the gateway as 14 digits ending in "00", as the expected
        // batches show.
        rows.Rows.last().Time = QString("2031-0%1-01 09:30").arg(i + 1);
    }
    rows.Rows[1].Checked = false;
    // A known schedule value, checked afterwards to prove that the send restored it.
    ScheduleArgs = "#args#20300101000000";
    bool shown = false;
    ModalStandIn::answer<TSpecialSendFom>([&](TSpecialSendFom &dialog) {
        auto *form = &dialog;
        shown = true;
        [&] {
            QVERIFY(form->Button3->isHidden());
            QVERIFY(form->Button1->isHidden());
            QCOMPARE(form->ListView1->model()->columnCount(), 4);
            // Row 1 was unticked before the window opened, and the list shows it unchecked.
            QCOMPARE(form->ListView1->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
            MsgBox::scriptAnswers({MsgBox::IdOk});
            QVERIFY(form->Button4Click());
        }();
        return form->result();
    });
    ShowSpecialSendWithRows(rows, main.get());
    QVERIFY(shown);
    QStringList batches;
    for (const GatewayPeer::Request &r : peer.transcript())
        if (r.word == "SENDGXSMS")
            batches << r.fields.value(1) + ":" + r.fields.value(2) + ":" + r.fields.value(3);
    QCOMPARE(batches, (QStringList{"1:13800000000|||祝福0:20310101093000", "1:13800000002|||祝福2:20310301093000"}));
    // The batch size is back to 7 after the one-by-one send.
    QCOMPARE(PersonalBatchSize, 7);
    QCOMPARE(ScheduleArgs, QStringLiteral("#args#20300101000000"));
    QCOMPARE(Count("select count(*) from tSMSLists"), 2);
}

// "编辑内容": the compose window in template mode picks the recipients and
// the text; each recipient's contact fills the markers.
void TestSpecialSend::editContentFromTheComposeWindow()
{
    QVERIFY(execAll({"insert into TableContacts (ContactID, ContactName, ContactMobil1, Sex) values "
                     "(1, '王芳', '13800138001', '女')",
                     "insert into tempMobileAll (phone) values ('13000000000')"}));
    TSpecialSendFom form;
    ModalStandIn::answer<TSendSMSForm>([&](TSendSMSForm &dialog) {
        auto *compose = &dialog;
        [&] {
            // Opening in template mode has already emptied tempMobileAll.
            QCOMPARE(Count("select count(*) from tempMobileAll"), 0);
            QCOMPARE(compose->ButtonTimed->text(), QStringLiteral("确定(&O)"));
            QCOMPARE(compose->Button8->text(), QStringLiteral("取消(&C)"));
            QVERIFY(compose->ButtonDraft->isHidden());
            QVERIFY(compose->ComboBox1->isVisible());
            QVERIFY(compose->ComboBox1->findText("性别") >= 0);
            // Stages the recipient as if it had been picked in the window.
            QVERIFY(execAll({"insert into tempMobileAll (phone, contactname, contactid, iType) values "
                             "('13800138001', '王芳', 1, 0)"}));
            compose->RadioButton2->click();
            compose->MemoNoSign->setPlainText("<%姓名%><%性别%>您好");
            // In this mode ButtonTimed is the confirm button, labelled "确定(&O)"; afterwards
            // ComposeMode reads 2.
            compose->ButtonTimed->click();
            QCOMPARE(compose->ComposeMode, 2);
        }();
        return compose->result();
    });
    form.Button6->click();
    // The contact filled both markers, with "女" shown as "女士".
    QCOMPARE(Texts(form), QStringList{"1|13800138001|王芳女士您好"});
    QVERIFY(!form.Button1->isEnabled());

    // Cancelled: nothing changes.
    form.Button2->click();
    ModalStandIn::answer<TSendSMSForm>([](TSendSMSForm &compose) {
        // A rejected compose window leaves the emptied list empty and the import button enabled.
        compose.ComposeMode = 3;
        return int(QDialog::Rejected);
    });
    form.Button6->click();
    QVERIFY(form.Rows.isEmpty());
    QVERIFY(form.Button1->isEnabled());
}

// The class is declared in this .cpp with Q_OBJECT, so the generated moc file is included at the
// end.
QTEST_MAIN(TestSpecialSend)
#include "tst_specialsend.moc"
