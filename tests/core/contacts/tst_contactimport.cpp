// The contact import engine: text decoding and CSV records, the number scan,
// the import of CSV, spreadsheet, text and database sources into groups and
// by a group column, cancel, failures, and a real PostgreSQL server as the
// source.
#include "appfiles.h"
#include "core/contacts/contactimport.h"
#include "data/datamodule.h"
#include "failingdevice.h"
#include "gbk.h"
#include "core/contacts/grouptree.h"
#include "localservers.h"
#include "messagebox.h"
#include "postgresserver.h"
#include "programfolder.h"
#include "smalldisk.h"

#include <QBuffer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <xlsxwriter.h>

namespace {

// Binds the parameters in order and returns the error text instead of failing, so that a failed
// query shows up in the QCOMPARE output. Cells are joined with "|", rows with ";", a null is
// written as "null", and an empty result gives an empty string.
QString Rows(const QString &sql, const QVariantList &params = {})
{
    QSqlQuery q(DataModule1->ADOConnection1());
    q.prepare(sql);
    for (const QVariant &v : params)
        q.addBindValue(v);
    if (!q.exec())
        return QStringLiteral("error: ") + q.lastError().text();
    QStringList rows;
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << (q.value(i).isNull() ? QStringLiteral("null") : q.value(i).toString());
        rows << cells.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char(';'));
}

// Every group made by the tests hangs directly under ContactRootGroupId, and its new id is
// returned.
int Group(const QString &name) { return GroupTree::Add(name, ContactRootGroupId); }

// Members of a group: "name|mobile" in contact order.
QString Members(int group)
{
    // Ordering by ContactID gives the members in the order they were inserted.
    return Rows(QStringLiteral("select c.ContactName,c.ContactMobil1 from TableContacts c join GrpConRelation g on "
                               "g.ContactID=c.ContactID where g.GroupID=? order by c.ContactID"),
                {group});
}

// The mapping pairs each contact field with the name of a source column; the tests change it when
// a file uses other headers.
TImportJob CsvJob(const QString &file, QList<int> groups)
{
    TImportJob job;
    job.source.kind = ImportSourceKind::Csv;
    job.source.file = file;
    job.mapping = {{QStringLiteral("contactmobil1"), QStringLiteral("手机")},
                   {QStringLiteral("contactname"), QStringLiteral("姓名")},
                   {QStringLiteral("birthday"), QStringLiteral("生日")},
                   {QStringLiteral("remark"), QStringLiteral("备注")}};
    job.groups = std::move(groups);
    return job;
}

} // namespace

class TestContactImport : public QObject {
    Q_OBJECT
private slots:
    // Clears any answers scripted by an earlier test, such as failedInsertOtherWay, so that they
    // are not used up by the wrong dialog.
    void init() { MsgBox::scriptAnswers({}); }
    void decodeText_data();
    void decodeText();
    void csvRecords_data();
    void csvRecords();
    void phoneScan_data();
    void phoneScan();
    void csvIntoGroups();
    void refusals();
    void spreadsheetIntoGroup();
    void numbersOnly();
    void byGroupColumn();
    void cancelBetweenGroups();
    void failedInsertOtherWay_data();
    void failedInsertOtherWay();
    void databaseSources();
    void fullDisk_data();
    void fullDisk();
};

// Files from outside: GBK, UTF-8 (with or without its mark) and UTF-16,
// read whole and a piece at a time (pieces that cut characters, a file
// whose first pieces look like UTF-8), and a file that breaks off.
void TestContactImport::decodeText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString text = QStringLiteral("手机,姓名\r\n13800138000,张三");
    QTest::newRow("gbk") << ToGbk(text) << text;
    QTest::newRow("gbk, ends with a line break") << ToGbk(text + "\r\n") << text + "\r\n";
    QTest::newRow("utf-8") << text.toUtf8() << text;
    QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << text;
    QByteArray utf16("\xFF\xFE");
    // The UTF-16 code units are copied in the host's byte order, which matches the FF FE mark on a
    // little-endian machine.
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QTest::newRow("utf-16 with bom") << utf16 << text;
    QString longer = QStringLiteral("phone,name\r\n");
    // Forty lines of Chinese text make multi-byte characters fall across the 16- and 17-byte piece
    // boundaries used in decodeText.
    for (int i = 0; i < 40; ++i)
        longer += QStringLiteral("138%1,张三李四王五赵六\r\n").arg(i, 8, 10, QLatin1Char('0'));
    // The file ends on a line with no line break.
    longer += QStringLiteral("没有换行的一行汉字").repeated(5);
    QTest::newRow("gbk, longer") << ToGbk(longer) << longer;
    QTest::newRow("utf-8, longer") << longer.toUtf8() << longer;
    // 5000 ASCII bytes come first, so the early pieces are valid UTF-8; the file as a whole must
    // still decode as GBK.
    QTest::newRow("gbk after a long ascii start") << QByteArray(5000, 'a') + ToGbk(text) << QString(5000, 'a') + text;
    // Dropping the last byte makes the file invalid as UTF-8, so the expected text is the GBK
    // decoding of those same bytes.
    QTest::newRow("utf-8 cut at its end") << text.toUtf8().chopped(1) << FromGbk(text.toUtf8().chopped(1));
    // Where UTF-8 ends and GBK begins, the pieces agree with the whole file.
    for (const auto &[name, bytes] : {std::pair{"four-byte utf-8", QByteArray("a\xF0\x9F\x98\x80" "b\n")},
                                      std::pair{"overlong form", QByteArray("a\xC0\x80" "b\n")},
                                      std::pair{"surrogate", QByteArray("a\xED\xA0\x80" "b\n")},
                                      std::pair{"beyond U+10FFFF", QByteArray("a\xF4\x90\x80\x80" "b\n")}})
        QTest::newRow(name) << bytes << DecodeTextFile(bytes);
}

void TestContactImport::decodeText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(DecodeTextFile(bytes), text);
    // Piece sizes of 16 and 17 cut multi-byte characters at different places, and 1 << 20 reads
    // each file in one piece; all three must give the same text as decoding the whole file.
    for (qsizetype piece : {16, 17, 1 << 20}) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        TextFilePieces pieces(std::move(buffer), piece);
        QString read;
        QString one;
        while (pieces.next(&one))
            read += one;
        QVERIFY(!pieces.failed());
        QCOMPARE(read, text);
    }
    // A file that breaks off is not taken for a shorter one.
    TextFilePieces broken(FailingReadDevice::make(bytes, bytes.size() / 2), 16);
    // The reader is given a device that breaks off partway through the bytes; reading until next
    // returns false must end with failed() set.
    QString one;
    while (broken.next(&one)) {
    }
    QVERIFY(broken.failed());
}

void TestContactImport::csvRecords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("records"); // fields "|", records ";"
    // Each CRLF ends a record.
    QTest::newRow("plain, crlf") << "a,b\r\n1,2\r\n" << "a|b;1|2";
    // A bare LF and a bare CR each end a record, and a last record without a line break is still
    // delivered.
    QTest::newRow("lf, cr, no end") << "a,b\n1,2\r3,4" << "a|b;1|2;3|4";
    // Inside quotes a comma is text and a doubled quote gives one quote.
    QTest::newRow("quoted comma and quote") << "\"x,y\",\"say \"\"hi\"\"\"\n" << "x,y|say \"hi\"";
    QTest::newRow("line break inside quotes") << "\"l1\r\nl2\",z" << "l1\r\nl2|z";
    // A line of only commas gives empty fields; it is not an empty line.
    QTest::newRow("empty cells") << ",,\n1,,3" << "||;1||3";
    // Lines with nothing on them, including a lone CRLF, produce no record.
    QTest::newRow("empty lines skipped") << "a\n\n\r\nb\n" << "a;b";
    QTest::newRow("empty quoted field") << "\"\",x" << "|x";
}

void TestContactImport::csvRecords()
{
    QFETCH(QString, text);
    QFETCH(QString, records);
    // Whole, and in pieces that end anywhere (as a file is read).
    for (qsizetype piece : {0, 1, 2, 3, 5}) {
        // Piece size 0 parses the whole text at once; the other sizes make records and quoted
        // fields break across pieces.
        QStringList got;
        ParseCsvText(
            text,
            [&](QStringList &record) {
                // The callback returns true to keep the parse going.
                got << record.join(QLatin1Char('|'));
                return true;
            },
            piece);
        QCOMPARE(got.join(QLatin1Char(';')), records);
    }
}

void TestContactImport::phoneScan_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("numbers");
    // Tags and other non-digits around a number separate it from the rest of the text.
    QTest::newRow("html") << "<td>13800138000</td><td>张三</td><td>15912345678</td>"
                          << QStringList{"13800138000", "15912345678"};
    // A number that appears twice is reported twice; the scan does not remove duplicates.
    QTest::newRow("twice") << "13800138000 13800138000" << QStringList{"13800138000", "13800138000"};
    // A 12-digit run that starts with 1 gives the 11-digit mobile from its start; the last digit
    // is dropped.
    QTest::newRow("12-digit run, mobile first") << "138001380001" << QStringList{"13800138000"};
    // A 12-digit run that starts with 0 is kept whole.
    QTest::newRow("12-digit fixed line whole") << "010123456789" << QStringList{"010123456789"};
    QTest::newRow("0 before a mobile") << "013812345678" << QStringList{"013812345678"};
    // Neither "86" on its own nor the 13-digit run is a number; the run gives the mobile without
    // its leading 86.
    QTest::newRow("country code") << "+86 8613812345678" << QStringList{"13812345678"};
    QTest::newRow("long run: every window") << "x138001380001380y"
                                            << QStringList{"13800138000", "00138000138", "01380001380"};
    // A 22-digit run is split into two 11-digit mobiles.
    QTest::newRow("two numbers run together") << "a1591234567815912345678b" << QStringList{"15912345678", "15912345678"};
    // A 10-digit run and an 11-digit number starting with 170 both yield nothing.
    QTest::newRow("too short, other ranges") << "1380013800 17012345678 abc" << QStringList{};
    // Only ASCII digits count as digits.
    QTest::newRow("full-width digits are no digits") << "１３８００１３８０００" << QStringList{};
}

void TestContactImport::phoneScan()
{
    QFETCH(QString, text);
    QFETCH(QStringList, numbers);
    // The same numbers must come out when the text is read whole (0) and in pieces of 1, 2 and 7
    // characters, so a number cut at a piece end is still found, and found once.
    for (qsizetype piece : {0, 1, 2, 7})
        QCOMPARE(ScanPhoneNumbers(text, piece), numbers);
}

// A GBK file with quotes, an empty mobile, a duplicate number and a date:
// every row with a number goes into both ticked groups, flags cleared.
void TestContactImport::csvIntoGroups()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    const int a = Group("客户"), b = Group("朋友");
    // The spaces around the first mobile are trimmed, the row with no mobile is skipped, the
    // repeated number gives a second contact, 2008/1/2 is stored as 2008-01-02, and a birthday
    // that is not a date is stored as null.
    folder.write("list.csv", ToGbk(QStringLiteral("手机,姓名,生日,备注\r\n"
                                                  " 13800138000 ,张三,2008-12-08,\"逗号,引号\"\"\"\r\n"
                                                  ",李四,,无号码\r\n"
                                                  "13800138000,王五,2008/1/2,\r\n"
                                                  "02112345678,赵六,不是日期,x\r\n")));
    // A row an interrupted run left flagged must not join this run's groups.
    QVERIFY(ExecSqlStatement("insert into TableContacts (ContactName,ispool) values ('旧',1)"));
    // The hooks record the status texts and the progress bar values given during the run.
    QStringList statuses;
    int maximum = 0, position = 0;
    TImportHooks hooks;
    hooks.status = [&](const QString &s) { statuses << s; };
    hooks.setMaximum = [&](int m) { maximum = m; };
    hooks.setPosition = [&](int p) { position = p; };
    const TImportResult r = RunContactImport(CsvJob(folder.path("list.csv"), {8, a, b}), hooks);

    QCOMPARE(r.outcome, TImportResult::Done);
    // Three of the four data rows have a mobile.
    QCOMPARE(r.count, 3);
    QCOMPARE(r.imported, 3);
    QCOMPARE(folder.takeMessages(), QStringList{"导入完成，共导入3条信息"});
    const QString members = "张三|13800138000;王五|13800138000;赵六|02112345678";
    QCOMPARE(Members(a), members);
    QCOMPARE(Members(b), members);
    // The old row is left out. The quoted remark keeps its comma and quote, an empty remark
    // becomes null, and a bad date becomes null.
    QCOMPARE(Rows("select Birthday,Remark from TableContacts where ContactName<>'旧' order by ContactID"),
             QString("2008-12-08|逗号,引号\";2008-01-02|null;null|x"));
    // Zero flagged rows includes the old row, so its ispool flag was cleared as well.
    QCOMPARE(Rows("select count(*) from TableContacts where ispool<>0"), QString("0"));
    QCOMPARE(Rows("select count(*) from GrpConRelation where GroupID=8"), QString("0"));
    QCOMPARE(statuses.mid(0, 3), (QStringList{"正在读取数据...", "正在写入联系人数据...", "正在添加联系人组关系..."}));
    // The maximum and the final position are both 5, so the progress bar ends full.
    QCOMPARE(maximum, 5);
    QCOMPARE(position, 5);
}

void TestContactImport::refusals()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    // The header "phone" does not match the default mapping, but the group check comes first and
    // refuses the job before any column is looked at.
    folder.write("list.csv", "phone\r\n13800138000\r\n");
    TImportJob job = CsvJob(folder.path("list.csv"), {8});
    QCOMPARE(RunContactImport(job).outcome, TImportResult::Refused);
    QCOMPARE(folder.takeMessages(), QStringList{"请选择非\"联系人\"的分组!"});
    // Once a real group is given, the next check is the mapping.
    job.groups = {Group("g")};
    // Removing the first entry removes the mobile mapping, which the import requires.
    job.mapping.removeFirst();
    QCOMPARE(RunContactImport(job).outcome, TImportResult::Refused);
    QCOMPARE(folder.takeMessages(), QStringList{"请选择手机号字段！"});
    // A column the file does not have is named; nothing is written.
    job.mapping = {{"contactmobil1", "phone"}, {"contactname", "名]字"}};
    // A missing column is a failure rather than a refusal, and the message names the column
    // exactly as written, bracket included.
    QCOMPARE(RunContactImport(job).outcome, TImportResult::Failed);
    QCOMPARE(folder.takeMessages(), QStringList{"导入出错: 源数据中没有这些列: 名]字"});
    QCOMPARE(Rows("select count(*) from TableContacts"), QString("0"));
}

// An .xlsx sheet: numbers keep all their digits, date cells become dates,
// the second sheet is read when chosen, a row without a number is left out.
void TestContactImport::spreadsheetIntoGroup()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    const QString path = folder.path("客户.xlsx");
    lxw_workbook *book = workbook_new(path.toUtf8().constData());
    // A first sheet with nothing to import, so the chosen index 1 has to be honoured.
    lxw_worksheet *first = workbook_add_worksheet(book, "空");
    worksheet_write_string(first, 0, 0, "x", nullptr);
    lxw_worksheet *sheet = workbook_add_worksheet(book, "名单");
    lxw_format *day = workbook_add_format(book);
    format_set_num_format(day, "yyyy-mm-dd");
    worksheet_write_string(sheet, 0, 0, "手机\r\n号码", nullptr);
    worksheet_write_string(sheet, 0, 1, "姓名", nullptr);
    worksheet_write_string(sheet, 0, 2, "生日", nullptr);
    // A numeric cell must come back with all eleven digits, not in exponent form.
    worksheet_write_number(sheet, 1, 0, 13800138000.0, nullptr);
    worksheet_write_string(sheet, 1, 1, "张三", nullptr);
    worksheet_write_number(sheet, 1, 2, 39790, day); // 2008-12-08
    // A row with a name but no mobile is left out.
    worksheet_write_string(sheet, 2, 1, "没号码", nullptr);
    // A mobile stored as text is taken as well.
    worksheet_write_string(sheet, 3, 0, "13900139000", nullptr);
    worksheet_write_string(sheet, 3, 1, "李四", nullptr);
    QCOMPARE(workbook_close(book), LXW_NO_ERROR);

    QCOMPARE(SpreadsheetSheets(path), (QStringList{"空", "名单"}));
    TImportJob job;
    // The sheet index is 0-based, so 1 selects the second sheet, "名单".
    job.source = {ImportSourceKind::Spreadsheet, path, 1, {}, {}};
    QStringList columns;
    QVERIFY(ReadSourceColumns(job.source, &columns));
    QCOMPARE(columns, (QStringList{"手机号码", "姓名", "生日"}));
    job.mapping = {{"ContactMobil1", "手机号码"}, {"ContactName", "姓名"}, {"Birthday", "生日"}};
    const int g = Group("表格");
    job.groups = {g};
    const TImportResult r = RunContactImport(job);
    QCOMPARE(r.count, 2);
    QCOMPARE(folder.takeMessages(), QStringList{"导入完成，共导入2条信息"});
    QCOMPARE(Members(g), QString("张三|13800138000;李四|13900139000"));
    // The row whose mobile was text had no birthday cell, so its birthday is null.
    QCOMPARE(Rows("select Birthday from TableContacts order by ContactID"), QString("2008-12-08;null"));
}

void TestContactImport::numbersOnly()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    // The repeated number gives two contacts, "0755-1234" is broken by the dash into runs that are
    // too short, and 01012345678 is kept.
    folder.write("page.HTML", "<html><body>电话 13800138000<br>13800138000 ; 0755-1234 01012345678</body></html>");
    TImportJob job;
    job.source = {ImportSourceKind::NumbersOnly, folder.path("page.HTML"), 0, {}, {}};
    // The upper-case .HTML extension is still recognised as a numbers-only source.
    QCOMPARE(ImportKindOfFile(job.source.file), ImportSourceKind::NumbersOnly);
    const int g = Group("网页");
    job.groups = {g};
    const TImportResult r = RunContactImport(job);
    QCOMPARE(r.count, 3);
    // A numbers-only import sets no names.
    QCOMPARE(Members(g), QString("null|13800138000;null|13800138000;null|01012345678"));
}

// One new group per value, in the order met; the empty value is "无"; an
// apostrophe is only text; rows without a number are left out while their
// group is made; the ticked groups get nothing.
void TestContactImport::byGroupColumn()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    // UTF-8 with its byte-order mark; the city values include an empty one, a value full of
    // quotes, and a group (广州) whose only row has no mobile.
    folder.write("g.csv", QByteArray("\xEF\xBB\xBF") + QStringLiteral("手机,姓名,城市\n"
                                         "13800000001,a,北京\n13800000002,b,上海\n13800000003,c,北京\n"
                                         "13800000004,d,\n13800000005,e,x' or '1'='1\n,f,广州\n")
                              .toUtf8());
    const int ticked = Group("勾选");
    TImportJob job = CsvJob(folder.path("g.csv"), {ticked});
    job.mapping = {{"contactmobil1", "手机"}, {"contactname", "姓名"}};
    job.groupColumn = QStringLiteral("城市");
    bool cancelShown = false;
    TImportHooks hooks;
    // Remembers whether the cancel button was ever shown.
    hooks.showCancel = [&](bool shown) { cancelShown = cancelShown || shown; };
    const TImportResult r = RunContactImport(job, hooks);
    QVERIFY(cancelShown);
    QCOMPARE(r.imported, 5);
    QCOMPARE(r.failedGroups, 0);
    // The result message ends with a line break.
    QCOMPARE(folder.takeMessages(), QStringList{"导入成功：5条,失败:0条\n"});
    // One group each for 北京, 上海, 无, the quoted value and 广州, in the order they first appear in the
    // file.
    QCOMPARE(r.newGroups.size(), 5);
    QStringList got;
    for (int g : r.newGroups)
        got << GroupTree::Name(g) + "=" + Members(g);
    QCOMPARE(got, (QStringList{"北京=a|13800000001;c|13800000003", "上海=b|13800000002", "无=d|13800000004",
                               "x' or '1'='1=e|13800000005", "广州="}));
    // When a group column is set, the ticked group receives no memberships.
    QCOMPARE(Members(ticked), QString());
    // The same file again makes a second set of groups.
    QCOMPARE(RunContactImport(job).newGroups.size(), 5);
    // The second run does not merge with existing groups of the same name, so there are now two
    // groups named 北京.
    QCOMPARE(Rows("select count(*) from TableContactsGroup where GroupName='北京'"), QString("2"));
}

void TestContactImport::cancelBetweenGroups()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    // Values A, B, A, C: group A is met first and gets rows 1 and 3.
    folder.write("g.csv", "m,g\n13800000001,A\n13800000002,B\n13800000003,A\n13800000004,C\n");
    TImportJob job = CsvJob(folder.path("g.csv"), {Group("x")});
    job.mapping = {{"contactmobil1", "m"}};
    job.groupColumn = "g";
    int groupsSeen = 0;
    TImportHooks hooks;
    hooks.setMaximum = [&](int) {};
    // The position is used as the count of groups finished; cancel is requested as soon as one
    // group is done.
    hooks.setPosition = [&](int p) { groupsSeen = p; };
    hooks.cancelRequested = [&] { return groupsSeen >= 1; };
    const TImportResult r = RunContactImport(job, hooks);
    QVERIFY(r.cancelled);
    QCOMPARE(r.newGroups.size(), 1);
    QCOMPARE(Members(r.newGroups.first()), QString("null|13800000001;null|13800000003"));
    // Only group A's two contacts were written, and none of them is left flagged.
    QCOMPARE(Rows("select count(*) from TableContacts"), QString("2"));
    QCOMPARE(Rows("select count(*) from TableContacts where ispool<>0"), QString("0"));
    const QStringList messages = folder.takeMessages();
    QCOMPARE(messages.size(), 1);
    // startsWith, because more text may follow the counts.
    QVERIFY2(messages.first().startsWith("导入成功：2条,失败:0条"), qPrintable(messages.first()));
}

// A database refusing one row makes the bulk insert fail: nothing of it
// stays; OK imports the other rows one by one and lists the failed row.
void TestContactImport::failedInsertOtherWay_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("imported");
    QTest::addColumn<QString>("members");
    // Cancel declines the other way, so nothing is imported and only the question is shown.
    QTest::newRow("declined") << int(MsgBox::IdCancel) << 0 << QString();
    // OK imports row by row: the two good rows go in and the rejected row is listed.
    QTest::newRow("row by row") << int(MsgBox::IdOk) << 2 << QString("a|13800000001;c|13800000003");
}

void TestContactImport::failedInsertOtherWay()
{
    QFETCH(int, answer);
    QFETCH(int, imported);
    QFETCH(QString, members);
    ProgramFolder folder;
    QVERIFY(folder.ok());
    // The trigger aborts any insert of a contact named 'bad', which makes the bulk insert fail.
    QVERIFY(ExecSqlStatement("create trigger refuse before insert on TableContacts when new.ContactName='bad' "
                             "begin select raise(abort,'refused'); end"));
    folder.write("f.csv", "m,n\n13800000001,a\n13800000002,bad\n13800000003,c\n");
    const int g = Group("g");
    TImportJob job = CsvJob(folder.path("f.csv"), {g});
    job.mapping = {{"contactmobil1", "m"}, {"contactname", "n"}};
    MsgBox::scriptAnswers({answer});
    const TImportResult r = RunContactImport(job);
    QCOMPARE(r.imported, imported);
    const QStringList messages = folder.takeMessages();
    QCOMPARE(messages.value(0), QString("导入出错，请检查对应关系或EXCEL表格式\n确定采用另一种方式导入吗？"));
    // After OK, the second message gives 2 imported and 1 failed and lists the failed row.
    if (answer == MsgBox::IdOk)
        QCOMPARE(messages.value(1), QString("导入成功：2条,失败:1条\n第2行:2\n"));
    else
        QCOMPARE(messages.size(), 1);
    QCOMPARE(Members(g), members);
    // Whichever answer is given, no row is left flagged.
    QCOMPARE(Rows("select count(*) from TableContacts where ispool<>0"), QString("0"));
}

// Another database as the source: a SQLite file and a real PostgreSQL server.
// Texts keep their quotes and commas, dates come as dates, nulls as nothing.
void TestContactImport::databaseSources()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    // Opens the source through OpenSourceDatabase, creates and fills a table on that connection,
    // imports it, and then tries a table name with a statement appended.
    auto check = [&](const TSourceConnection &c, const QString &table) {
        const QString name = QStringLiteral("importsource");
        QString error;
        QVERIFY2(OpenSourceDatabase(c, name, &error), qPrintable(error));
        {
            QSqlQuery q(QSqlDatabase::database(name));
            QVERIFY2(q.exec("create table " + table + " (mobile varchar(20), name varchar(40), born date, note text)"),
                     qPrintable(q.lastError().text()));
            // The name holds a double quote and a comma, and the note is null.
            QVERIFY(q.exec("insert into " + table + " values ('13800138000', '张\"三,', '2008-12-08', null)"));
            // This row has no mobile, so only one contact is imported.
            QVERIFY(q.exec("insert into " + table + " values (null, '无号', null, 'x')"));
        }
        QVERIFY(SourceTables(name).contains(table));
        TImportJob job;
        job.source = {ImportSourceKind::Database, {}, 0, name, table};
        job.mapping = {{"contactmobil1", "mobile"}, {"contactname", "name"}, {"birthday", "born"}, {"remark", "note"}};
        // The group is named after the driver, so each source gets its own group.
        const int g = Group(c.driver);
        job.groups = {g};
        const TImportResult r = RunContactImport(job);
        QCOMPARE(r.count, 1);
        QCOMPARE(Rows("select c.ContactName,c.Birthday,c.Remark from TableContacts c join GrpConRelation r on "
                      "r.ContactID=c.ContactID where r.GroupID=?",
                      {g}),
                 QString("张\"三,|2008-12-08|null"));
        // A table the database does not have is never read.
        job.source.table = table + "; drop table " + table;
        QCOMPARE(RunContactImport(job).outcome, TImportResult::Failed);
        QVERIFY(SourceTables(name).contains(table));
        CloseSourceDatabase(name);
        // Discards the messages from both runs so they do not reach later checks.
        folder.takeMessages();
    };

    TSourceConnection file;
    file.driver = "QSQLITE";
    file.database = folder.path("source.db");
    {
        // The source is opened read-only: the fixture is written beforehand.
        QSqlDatabase sdb = QSqlDatabase::addDatabase("QSQLITE", "importsource-w");
        // A separate writable connection builds the file before it is opened as a source.
        sdb.setDatabaseName(file.database);
        QVERIFY(sdb.open());
        QSqlQuery q(sdb);
        QVERIFY(q.exec("create table seed (x)"));
        QVERIFY(q.exec("create table 客户 (mobile varchar(20), name varchar(40), born date, note text)"));
        QVERIFY(q.exec("insert into 客户 values ('13800138000', '张\"三,', '2008-12-08', null)"));
        QVERIFY(q.exec("insert into 客户 values (null, '无号', null, 'x')"));
        sdb.close();
    }
    // The block above has already destroyed the connection's objects, so the connection can now be
    // removed.
    QSqlDatabase::removeDatabase("importsource-w");
    {
        QString error;
        QVERIFY(OpenSourceDatabase(file, "importsource", &error));
        // Both tables are listed, seed and 客户.
        QCOMPARE(SourceTables("importsource"), (QStringList{"seed", "客户"}));
        TImportJob job;
        job.source = {ImportSourceKind::Database, {}, 0, "importsource", "客户"};
        job.mapping = {{"contactmobil1", "mobile"}, {"contactname", "name"}, {"birthday", "born"}};
        job.groups = {Group("sqlite")};
        QCOMPARE(RunContactImport(job).count, 1);
        QCOMPARE(Members(job.groups.first()), QString("张\"三,|13800138000"));
        CloseSourceDatabase("importsource");
        folder.takeMessages();
    }
    // The saved connection text carries no password.
    TSourceConnection server;
    server.driver = "QPSQL";
    server.host = "127.0.0.1";
    server.database = "postgres";
    server.user = "pv";
    server.password = "secret";
    server.port = 5432;
    QVERIFY(!server.toText().contains("secret"));
    // Reading the text back restores every field except the password, which comes back empty.
    const TSourceConnection back = TSourceConnection::fromText(server.toText());
    QCOMPARE(back.driver + back.host + QString::number(back.port) + back.database + back.user + back.password,
             QString("QPSQL127.0.0.15432postgrespv"));
    // Text that names QODBC gives an empty connection.
    QVERIFY(TSourceConnection::fromText("driver=QODBC;database=x").isEmpty());

    PostgresServer pg;
    // Without the PostgreSQL programs the server part is skipped; the SQLite part above has
    // already run.
    if (!pg.available)
        QSKIP("PostgreSQL server programs (package postgresql) are not installed");
    QVERIFY2(pg.started, qPrintable(pg.error));
    server.port = pg.port;
    // check runs against the test server on its own port, with no password.
    server.password.clear();
    check(server, "customers");
    // A free loopback port has nothing listening on it, so opening must fail and fill in the
    // error.
    server.port = FreeLoopbackPort();
    QString error;
    QVERIFY(!OpenSourceDatabase(server, "importsource", &error));
}

// A disk that fills up during the import: the full disk is said first (not
// the mapping's question); whatever is reported as imported is in the
// database (seen from another connection), with its group; the rest is
// reported as failed, and no transaction is left open.
void TestContactImport::fullDisk_data()
{
    QTest::addColumn<bool>("byGroup");
    QTest::newRow("one group per value") << true;
    QTest::newRow("ticked group") << false;
}

void TestContactImport::fullDisk()
{
    QFETCH(bool, byGroup);
    ProgramFolder folder;
    QVERIFY(folder.ok());
    // 1200 rows, each with a 1000-byte remark and with 20 rows per group value (i / 20 gives g0 to
    // g59), far more than the 300 KiB of room the disk allows.
    QByteArray csv = "m,g,r\n";
    const QByteArray remark(1000, 'r');
    for (int i = 0; i < 1200; ++i)
        csv += "138" + QByteArray::number(10000000 + i) + ",g" + QByteArray::number(i / 20) + "," + remark + "\n";
    folder.write("big.csv", csv);
    const int ticked = Group("勾选");
    // Gives the database only 300 KiB of room, so the import runs out of space partway; without
    // such a disk the test is skipped.
    SmallDisk disk(SmallDisk::Room, 300 * 1024);
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    TImportJob job = CsvJob(folder.path("big.csv"), {ticked});
    job.mapping = {{"contactmobil1", "m"}, {"remark", "r"}};
    if (byGroup)
        job.groupColumn = "g";
    // OK is scripted for any question; the message checks below show which messages were actually
    // given.
    MsgBox::scriptAnswers({MsgBox::IdOk});
    const TImportResult r = RunContactImport(job);
    const QStringList messages = folder.takeMessages();
    QVERIFY(r.imported < 1200);
    const QString full = QStringLiteral("导入出错：磁盘已满，数据库无法写入。\n");
    if (byGroup) {
        // With one group per value, the groups written before the disk filled are kept and the
        // rest are counted as failed, all in a single message that starts with the full-disk text.
        QVERIFY2(r.failedGroups > 0, qPrintable(messages.join('\n')));
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.last().startsWith(full + QStringLiteral("导入成功：%1条,失败:%2条").arg(r.imported).arg(r.failedGroups)),
                 qPrintable(messages.last()));
    } else {
        // With the ticked group it is all or nothing: nothing is imported and the run fails.
        QCOMPARE(r.imported, 0);
        QCOMPARE(r.outcome, TImportResult::Failed);
        QCOMPARE(messages, QStringList{full + QStringLiteral("本次没有导入任何联系人，请腾出空间后重新导入。")});
    }
    // What another program sees.
    QString stored;
    {
        // A second connection reads the database file directly, so it only sees data that was
        // committed.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "fulldisk-check");
        other.setDatabaseName(AppFile("pravik.db"));
        QVERIFY(other.open());
        QSqlQuery q(other);
        QVERIFY(q.exec("select (select count(*) from TableContacts), (select count(*) from GrpConRelation)"));
        QVERIFY(q.next());
        stored = q.value(0).toString() + "/" + q.value(1).toString();
        other.close();
    }
    QSqlDatabase::removeDatabase("fulldisk-check");
    // Every imported contact has exactly one membership, and nothing beyond what was reported is
    // stored.
    QCOMPARE(stored, QStringLiteral("%1/%1").arg(r.imported));
    // And the program's own connection holds nothing more.
    QCOMPARE(Rows("select count(*) from TableContacts"), QString::number(r.imported));
}

QTEST_MAIN(TestContactImport)
#include "tst_contactimport.moc"
