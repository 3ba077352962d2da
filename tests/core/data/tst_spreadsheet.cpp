// The spreadsheet reader: .xlsx written here with libxlsxwriter (shared and
// inline strings), the .xls fixture fixtures/workbook.xls (BIFF8, made once
// with Debian's python3-xlwt by fixtures/make_workbook_xls.py), and hostile
// zips assembled here with libzip.
#include "testpaths.h"
#include "data/spreadsheetreader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <xlsxwriter.h>
#include <zip.h>

namespace {

using Rows = QList<QPair<qint64, QStringList>>;

// Collects every row handed out, with its row index. The callback always returns true, so the read
// never stops early. ok receives readRows' own result.
Rows ReadAll(TSpreadsheetReader &reader, int sheet, bool *ok = nullptr)
{
    Rows rows;
    const bool result = reader.readRows(sheet, [&](qint64 row, const QStringList &cells) {
        rows << qMakePair(row, cells);
        return true;
    });
    if (ok)
        *ok = result;
    return rows;
}

// Mixes commas, both quote kinds, CR LF, angle brackets and a literal "&amp;". All of it must come
// back unchanged through XML escaping and unescaping.
const QString Tricky = QStringLiteral("逗号,引号\"'和\r\n换行 <%x%> &amp;");

// Writes the customer workbook: a header, a number, texts, a gap row and a gap cell.
bool WriteCustomers(const QString &path, bool inlineStrings)
{
    lxw_workbook_options options = {};
    // In libxlsxwriter's constant-memory mode, strings are written inline instead of into the
    // shared string table.
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *book = workbook_new_opt(path.toUtf8().constData(), &options);
    if (!book)
        return false;
    lxw_worksheet *sheet = workbook_add_worksheet(book, "名单");
    worksheet_write_string(sheet, 0, 0, "手机", nullptr);
    worksheet_write_string(sheet, 0, 1, "姓名", nullptr);
    worksheet_write_string(sheet, 0, 2, "备注", nullptr);
    // Written as a number, it must read back as "13800138000", with no exponent or decimals.
    worksheet_write_number(sheet, 1, 0, 13800138000.0, nullptr);
    worksheet_write_string(sheet, 1, 1, "张三", nullptr);
    worksheet_write_string(sheet, 1, 2, Tricky.toUtf8().constData(), nullptr);
    // Written as text, so the leading zero survives.
    worksheet_write_string(sheet, 3, 0, "02112345678", nullptr);
    // Row 2 and cell B4 stay empty. The reader skips the empty row and reports an empty string for
    // the gap cell.
    worksheet_write_string(sheet, 3, 2, "x", nullptr);
    // Row 4 starts at column D, so its first three cells come back empty, and the boolean reads as
    // TRUE.
    worksheet_write_number(sheet, 4, 3, 3.5, nullptr);
    worksheet_write_boolean(sheet, 4, 4, 1, nullptr);
    // Dates and times by a format of their own, a built-in one, and a number format that is none.
    lxw_format *day = workbook_add_format(book);
    format_set_num_format(day, "yyyy\\-mm\\-dd;@");
    lxw_format *stamp = workbook_add_format(book);
    // Built-in format 22 is a date-time. The expected row shows 45000.25 read as 2023-03-15
    // 06:00:00.
    format_set_num_format_index(stamp, 22);
    lxw_format *clock = workbook_add_format(book);
    format_set_num_format(clock, "[$-F400]h:mm:ss AM/PM");
    lxw_format *money = workbook_add_format(book);
    // Has digits but no date parts, so 3 stays "3".
    format_set_num_format(money, "[Red]0.00\"元\"");
    worksheet_write_number(sheet, 5, 0, 45000, day);
    worksheet_write_number(sheet, 5, 1, 45000.25, stamp);
    worksheet_write_number(sheet, 5, 2, 0.5, clock);
    worksheet_write_number(sheet, 5, 3, 3, money);
    lxw_worksheet *second = workbook_add_worksheet(book, "第二页");
    worksheet_write_string(second, 0, 0, "only", nullptr);
    return workbook_close(book) == LXW_NO_ERROR;
}

bool WriteZip(const QString &path, const QMap<QString, QByteArray> &entries)
{
    int error = 0;
    // ZIP_TRUNCATE replaces a file left by an earlier data row.
    zip_t *archive = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // The buffer must live until zip_close: keep a copy owned by libzip.
        void *copy = malloc(size_t(it.value().size()));
        memcpy(copy, it.value().constData(), size_t(it.value().size()));
        // The final 1 makes libzip free the copy itself once it is done with it.
        zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(it.value().size()), 1);
        if (zip_file_add(archive, it.key().toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

// A workbook of one sheet "S" whose sheet part is sheetXml (and maybe shared strings).
QMap<QString, QByteArray> Workbook(const QByteArray &sheetData, const QByteArray &shared = QByteArray())
{
    QMap<QString, QByteArray> entries;
    entries["xl/workbook.xml"] =
        "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    entries["xl/_rels/workbook.xml.rels"] =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/s.xml\"/></Relationships>";
    // There is no [Content_Types].xml, and the reader opens such a package anyway.
    entries["xl/worksheets/s.xml"] =
        "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData>" + sheetData + "</sheetData></worksheet>";
    // A default QByteArray() is null, so no shared strings part is added; an empty but non-null
    // array would add an empty one.
    if (!shared.isNull())
        entries["xl/sharedStrings.xml"] =
            "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
            shared + "</sst>";
    return entries;
}

} // namespace

class TestSpreadsheet : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void xlsxCells_data();
    void xlsxCells();
    void xlsCells();
    void richAndPhoneticText();
    void hostile_data();
    void hostile();
    void millionEmptyRows();
    void stopKeepsRowsRead();
};

void TestSpreadsheet::xlsxCells_data()
{
    QTest::addColumn<bool>("inlineStrings");
    QTest::newRow("shared strings") << false;
    QTest::newRow("inline strings") << true;
}

void TestSpreadsheet::xlsxCells()
{
    QFETCH(bool, inlineStrings);
    const QString path = dir.filePath(QStringLiteral("customers.xlsx"));
    QVERIFY(WriteCustomers(path, inlineStrings));

    TSpreadsheetReader reader;
    QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
    QCOMPARE(reader.format(), TSpreadsheetReader::Format::Xlsx);
    QCOMPARE(reader.sheetNames(), (QStringList{"名单", "第二页"}));
    if (!inlineStrings) // the constant-memory writer leaves the dimension out
        QCOMPARE(reader.declaredRowCount(0), 6);

    bool ok = false;
    const Rows rows = ReadAll(reader, 0, &ok);
    QVERIFY2(ok, qPrintable(reader.errorString()));
    // The empty row 2 is absent, and each row ends at its last written cell.
    const Rows expected{
        {0, {"手机", "姓名", "备注"}},
        {1, {"13800138000", "张三", Tricky}},
        {3, {"02112345678", "", "x"}},
        {4, {"", "", "", "3.5", "TRUE"}},
        {5, {"2023-03-15", "2023-03-15 06:00:00", "12:00:00", "3"}},
    };
    QCOMPARE(rows, expected);
    QCOMPARE(ReadAll(reader, 1), (Rows{{0, {"only"}}}));
    // Sheet index 2 does not exist, so reading it fails.
    QVERIFY(!reader.readRows(2, [](qint64, const QStringList &) { return true; }));
}

void TestSpreadsheet::xlsCells()
{
    TSpreadsheetReader reader;
    QVERIFY2(reader.open(QStringLiteral(PV_SOURCE_DIR "/tests/core/data/fixtures/workbook.xls")),
             qPrintable(reader.errorString()));
    QCOMPARE(reader.format(), TSpreadsheetReader::Format::Xls);
    QCOMPARE(reader.sheetNames(), (QStringList{"客户", "Sheet2"}));
    QCOMPARE(reader.declaredRowCount(0), 6);
    bool ok = false;
    const Rows rows = ReadAll(reader, 0, &ok);
    QVERIFY2(ok, qPrintable(reader.errorString()));
    const Rows expected{
        {0, {"手机", "姓名", "金额", "备注"}},
        {1, {"13800138000", "张三", "100.5", "你好, \"朋友\"\n第二行"}},
        {2, {"02112345678", "李四", "20"}},
        {3, {"12345", "王五", "1", "x"}},
        {5, {"13900139000", "赵六", "0", QString(80, QChar(0x957F))}},
    };
    QCOMPARE(rows, expected);
    QCOMPARE(ReadAll(reader, 1), (Rows{{0, {"only"}}}));
}

// Rich text runs are joined; the phonetic runs (rPh) are no part of the text;
// cells without a reference follow the one before; a formula's cached value counts.
void TestSpreadsheet::richAndPhoneticText()
{
    const QString path = dir.filePath(QStringLiteral("rich.xlsx"));
    // A1 is absent and comes back empty. Cells without r follow B1 as C1, D1 and E1, and 1.5E3
    // reads as "1500".
    QVERIFY(WriteZip(path, Workbook("<row r=\"1\"><c r=\"B1\" t=\"s\"><v>0</v></c><c t=\"inlineStr\"><is><r><t>甲</t></r>"
                                    "<r><t xml:space=\"preserve\"> 乙</t></r></is></c>"
                                    "<c t=\"str\"><f>A1&amp;B1</f><v>公式</v></c><c><v>1.5E3</v></c></row>",
                                    "<si><r><t>上海</t></r><r><t>市</t></r><rPh sb=\"0\" eb=\"2\"><t>シャンハイ</t></rPh></si>")));
    TSpreadsheetReader reader;
    QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
    QCOMPARE(ReadAll(reader, 0), (Rows{{0, {"", "上海市", "甲 乙", "公式", "1500"}}}));
}

void TestSpreadsheet::hostile_data()
{
    // The prefixes "zip:", "zipraw:", "truncated:" and "xlscut:" choose how hostile() builds the
    // file; any other bytes are written as they are.
    QTest::addColumn<QByteArray>("file");      // "zip:" + sheet data, or raw bytes
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("error");        // part of the read error; empty: reads fine
    QTest::addColumn<int>("rowsBeforeError");

    QTest::newRow("text file") << QByteArray("手机,内容\n13800138000,hi\n") << false << "不是Excel工作簿" << 0;
    QTest::newRow("empty file") << QByteArray() << false << "不是Excel工作簿" << 0;
    QTest::newRow("zip without workbook") << QByteArray("zipraw:") << false << "不是Excel工作簿" << 0;
    QTest::newRow("truncated") << QByteArray("truncated:") << false << "不是Excel工作簿" << 0;
    QTest::newRow("truncated xls") << QByteArray("xlscut:") << false << "不是Excel工作簿" << 0;
    // Over 3 MiB of spaces makes the sheet part larger than the 1 MiB maxPartBytes set in
    // hostile(), so no row comes out.
    QTest::newRow("zip bomb") << QByteArray("zip:<row r=\"1\"><c t=\"inlineStr\"><is><t>a</t></is></c></row>" +
                                            QByteArray(3 << 20, ' '))
                              << true << "解压后过大" << 0;
    // Row 1 is handed out before the row numbered 2000000 breaks the row limit.
    QTest::newRow("row beyond the limit")
        << QByteArray("zip:<row r=\"1\"><c><v>1</v></c></row><row r=\"2000000\"><c><v>2</v></c></row>") << true
        << "行数超过" << 1;
    QByteArray far = "zip:";
    for (int r = 1; r <= 100; ++r)
        far += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" + QByteArray::number(r) + "\"><v>1</v></c></row>";
    // XFD is the last column, so each row spans 16384 cells. Six rows make 98304 cells, under
    // maxCells 100000, and the seventh makes 114688.
    QTest::newRow("cells far right") << far << true << "单元格超过" << 6;
    QTest::newRow("column beyond XFD") << QByteArray("zip:<row r=\"1\"><c r=\"ZZZZ1\"><v>1</v></c></row>") << true
                                       << "列数超过" << 0;
    // The shared string table has one entry, so index 7 is out of range.
    QTest::newRow("shared string out of range")
        << QByteArray("zip:<row r=\"1\"><c t=\"s\"><v>7</v></c></row>") << true << "不是Excel工作簿" << 0;
    QTest::newRow("sheet cut short") << QByteArray("zip:<row r=\"1\"><c><v>1</v></c></row><row r=\"2\"><c><v>2")
                                     << true << "不是Excel工作簿" << 1;
}

// Hostile files end with a clear error; the rows handed out before stay handed out.
void TestSpreadsheet::hostile()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, opens);
    QFETCH(QString, error);
    QFETCH(int, rowsBeforeError);

    const QString path = dir.filePath(QStringLiteral("hostile.xlsx"));
    // Removes the file left by the previous data row.
    QFile::remove(path);
    if (file.startsWith("zip:")) {
        QMap<QString, QByteArray> entries = Workbook(file.mid(4), "<si><t>s</t></si>");
        if (QByteArray(QTest::currentDataTag()) == "sheet cut short")
            entries["xl/worksheets/s.xml"].chop(int(qstrlen("</sheetData></worksheet>")));
        QVERIFY(WriteZip(path, entries));
    } else if (file == "zipraw:") {
        QVERIFY(WriteZip(path, {{"hello.txt", "hello"}}));
    } else if (file == "xlscut:") {
        QFile fixture(QStringLiteral(PV_SOURCE_DIR "/tests/core/data/fixtures/workbook.xls"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Keeps only the first 1500 bytes of the .xls fixture.
        f.write(fixture.read(1500));
    } else if (file == "truncated:") {
        QVERIFY(WriteCustomers(path, false));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Halving the zip loses its central directory at the end, so the file does not open.
        QVERIFY(f.resize(f.size() / 2));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }

    TSpreadsheetReader reader;
    TSpreadsheetLimits limits;
    limits.maxPartBytes = 1 << 20;
    limits.maxCells = 100000;
    reader.setLimits(limits);
    QCOMPARE(reader.open(path), opens);
    if (!opens) {
        QVERIFY2(reader.errorString().contains(error), qPrintable(reader.errorString()));
        return;
    }
    // ok starts true, so the check below proves the failed read set it false.
    bool ok = true;
    const Rows rows = ReadAll(reader, 0, &ok);
    QVERIFY(!ok);
    QVERIFY2(reader.errorString().contains(error), qPrintable(reader.errorString()));
    QCOMPARE(rows.size(), rowsBeforeError);
}

// A sheet of a million empty rows reads quickly and hands out nothing.
void TestSpreadsheet::millionEmptyRows()
{
    QByteArray data = "<row r=\"1\"><c t=\"inlineStr\"><is><t>手机</t></is></c></row>";
    // Reserves 30 MiB up front, so the million appends do not keep reallocating.
    data.reserve(30 << 20);
    for (int r = 2; r <= 1000000; ++r)
        data += "<row r=\"" + QByteArray::number(r) + "\" spans=\"1:3\"/>";
    const QString path = dir.filePath(QStringLiteral("empty-rows.xlsx"));
    QVERIFY(WriteZip(path, Workbook(data)));
    TSpreadsheetReader reader;
    QVERIFY(reader.open(path));
    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    const Rows rows = ReadAll(reader, 0, &ok);
    QVERIFY2(ok, qPrintable(reader.errorString()));
    QCOMPARE(rows, (Rows{{0, {"手机"}}}));
    // The time is only logged; nothing asserts on it.
    qDebug() << "a million empty rows read in" << timer.elapsed() << "ms";
}

void TestSpreadsheet::stopKeepsRowsRead()
{
    const QString path = dir.filePath(QStringLiteral("customers.xlsx"));
    QVERIFY(WriteCustomers(path, false));
    TSpreadsheetReader reader;
    QVERIFY(reader.open(path));
    int seen = 0;
    // The callback returns false on its second call, ending the read. readRows still reports
    // success, and stopped() records the early end.
    QVERIFY(reader.readRows(0, [&](qint64, const QStringList &) { return ++seen < 2; }));
    QVERIFY(reader.stopped());
    QCOMPARE(seen, 2);
    // A new read starts from the top again.
    QCOMPARE(ReadAll(reader, 0).size(), 5);
    QVERIFY(!reader.stopped());
}

QTEST_MAIN(TestSpreadsheet)
#include "tst_spreadsheet.moc"
