// The recipient staging table tempMobileAll: one row per number, empty
// numbers left out, white space removed, iType 1 for numbers that start
// with "0", and large lists staged quickly.
#include "data/datamodule.h"
#include "failingdevice.h"
#include "gbk.h"
#include "suite/messengerlink.h"
#include "programfolder.h"
#include "readback.h"
#include "messagebox.h"
#include "send/sendstop.h"
#include "sending/staging.h"
#include "smalldisk.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSqlQuery>
#include <QTest>
#include <QWidget>

namespace {

// "phone|name|id" rows.
QList<StagedRecipient> recipients(const QStringList &rows)
{
    QList<StagedRecipient> list;
    for (const QString &row : rows) {
        const QStringList f = row.split('|');
        list.append({f.value(0), f.value(1), f.value(2).toLongLong()});
    }
    return list;
}

// A staging file of about three reading pieces: a header, then "名字N,number"
// lines, some ending in "\n" only.
QByteArray threePieceFile()
{
    QByteArray text = "name,phone\r\n";
    for (int i = 0; text.size() < 3 * 65536; ++i)
        text += ToGbk(QStringLiteral("名字%1,").arg(i)) + QByteArray::number(13600000000LL + i) + (i % 3 ? "\r\n" : "\n");
    return text;
}

} // namespace

class TestStaging : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stagingRules_data();
    void stagingRules();
    void markedContactsThroughPhoneColumns();
    void largeListStagesEachNumberOnce();
    void duplicatesFarApartMergeInFirstOrder_data();
    void duplicatesFarApartMergeInFirstOrder();
    void progressStopKeepsRowsSoFar();
    void stagingFileAPieceAtATime();
    void failedInsertKeepsNothing();
    void linesBreakOff_data();
    void linesBreakOff();
    void readErrorKeepsNothing_data();
    void readErrorKeepsNothing();
    void sentRowsLeaveAfterAStop();

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

void TestStaging::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    QVERIFY(m_folder->ok());
    ForgetSentRecipients();
}

void TestStaging::cleanup()
{
    m_folder.reset();
}

void TestStaging::stagingRules_data()
{
    QTest::addColumn<QStringList>("before");   // numbers staged first
    QTest::addColumn<QStringList>("input");    // "phone|name|id" rows of one call
    QTest::addColumn<QStringList>("expected"); // every row afterwards
    QTest::addColumn<int>("inserted");

    QTest::newRow("a contact's number") << QStringList{} << QStringList{"13800138000|张三|5"}
                                        << QStringList{"13800138000|张三|5|0"} << 1;
    QTest::newRow("leading 0 marks a fixed line")
        << QStringList{} << QStringList{"01088886666||0", "13800138000||0", "+8613800138000||0"}
        << QStringList{"01088886666||0|1", "13800138000||0|0", "+8613800138000||0|0"} << 3;
    QTest::newRow("one row per number: largest name and largest id, each on its own")
        << QStringList{} << QStringList{"13800138000|李四|3", "13800138000|张三|9", "13800138000||4"}
        << QStringList{"13800138000|李四|9|0"} << 1;
    QTest::newRow("a staged number is not staged again")
        << QStringList{"13800138000"} << QStringList{"13800138000|张三|1", "13900139000|李四|2"}
        << QStringList{"13800138000||0|0", "13900139000|李四|2|0"} << 1;
    QTest::newRow("repeats of a staged number and of a new one")
        << QStringList{"13800138000"}
        << QStringList{"13800138000|张三|1", "13900139000|李四|2", "13800138000|王五|3", "13900139000|赵六|1"}
        << QStringList{"13800138000||0|0", "13900139000|赵六|2|0"} << 1;
    QTest::newRow("empty and blank numbers are left out")
        << QStringList{} << QStringList{"|a|1", "   |b|2", "\t\r\n|c|3", QStringLiteral("\u3000|d|4")} << QStringList{}
        << 0;
    QTest::newRow("white space is removed before the checks")
        << QStringList{"13900139000"}
        << QStringList{"138 0013 8000|a|1", " 13800138000 |b|2", QStringLiteral("0 10\u30008888|c|3"),
                       "139 0013\t9000|d|4"}
        << QStringList{"13900139000||0|0", "13800138000|b|2|0", "0108888|c|3|1"} << 2;
    QTest::newRow("other characters stay for the senders' filters")
        << QStringList{} << QStringList{"010-88886666||0", "a@b.cn||0", "(0)138||0"}
        << QStringList{"010-88886666||0|1", "a@b.cn||0|0", "(0)138||0|0"} << 3;
}

void TestStaging::stagingRules()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, input);
    QFETCH(QStringList, expected);
    QFETCH(int, inserted);

    // Straight in, and through the merge a progress watcher makes.
    for (const bool watched : {false, true}) {
        QVERIFY(ClearStaging());
        QCOMPARE(StageNumbers(before), int(before.size()));
        QCOMPARE(StageRecipients(recipients(input), watched ? [](int, int) { return true; } : StagingProgress()),
                 inserted);
        QCOMPARE(stagedRows(), expected);
        // Typed numbers carry an empty name and id 0, never NULL.
        QCOMPARE(QueryInteger("select count(*) from tempMobileAll where contactname is null or contactid is null"),
                 0);
        QVERIFY(m_folder->takeMessages().isEmpty());
    }
}

void TestStaging::markedContactsThroughPhoneColumns()
{
    QVERIFY(execAll({
        "insert into TableContacts (ContactID, ContactName, ContactMobil1, ContactMobil2, iSselect) values"
        " (1, '张三', '13800000001', '13800000001', 1),"
        " (2, '李四', ' 0755 1234567', '13800000002', 1),"
        " (3, '王五', '13800000003', null, 0),"
        " (4, '赵六', null, '13800000004', 1),"
        " (5, '钱七', '', '', 1),"
        " (7, '黄八', '13800000006', null, 1),"
        " (8, '吴九', '13800000006', null, 1)",
        // sTel1 names the second mobile column by its caption; sTel2 a
        // caption whose column is not a contact column.
        "insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition, visible)"
        " values (67, 'ContactMobil1; drop table TableContacts', '坏列', 1, 1)",
    }));
    AddParamRows({"sTel1|手机或小灵通2|SysSet", "sTel2|坏列|SysSet"});
    QCOMPARE(RecipientPhoneColumns(), (QStringList{"ContactMobil1", "ContactMobil2"}));

    QCOMPARE(StageNumber("13800000002"), 1); // already staged by hand
    int total = 0;
    for (const QString &column : RecipientPhoneColumns())
        total += StageMarkedContacts(column);
    QCOMPARE(total, 4);
    QCOMPARE(stagedRows(), (QStringList{"13800000002||0|0", "07551234567|李四|2|1", "13800000001|张三|1|0",
                                        "13800000006|黄八|8|0", "13800000004|赵六|4|0"}));
    QCOMPARE(StageMarkedContacts("no such column"), 0);
    QCOMPARE(StagedCount(), 5);
    QCOMPARE(StagedFixedLineCount(), 1);
    QVERIFY(ClearStaging());
    QCOMPARE(StagedCount(), 0);
    QCOMPARE(QueryInteger("select count(*) from TableContacts"), 7);
    QVERIFY(m_folder->takeMessages().isEmpty());
}

void TestStaging::largeListStagesEachNumberOnce()
{
    // 100,000 numbers: 90,000 distinct, 10,000 repeated, 500 already staged.
    QStringList numbers;
    numbers.reserve(100000);
    for (int i = 0; i < 90000; ++i)
        numbers << QString::number(13000000000LL + i * 7LL);
    for (int i = 0; i < 10000; ++i)
        numbers << numbers.at(i * 9);
    QStringList early;
    for (int i = 0; i < 500; ++i)
        early << numbers.at(i * 100);
    QCOMPARE(StageNumbers(early), 500);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(StageNumbers(numbers), 90000 - 500);
    const qint64 first = timer.restart();
    QCOMPARE(StageNumbers(numbers), 0);
    const qint64 second = timer.elapsed();
    qInfo() << "100,000 numbers staged in" << first << "ms, again in" << second << "ms";
    QCOMPARE(StagedCount(), 90000);
    QCOMPARE(QueryInteger("select count(*) from (select phone from tempMobileAll group by phone having count(*) > 1)"),
             0);
}

void TestStaging::duplicatesFarApartMergeInFirstOrder_data()
{
    QTest::addColumn<bool>("watched");
    QTest::newRow("unwatched: straight in") << false;
    QTest::newRow("watched: merged, then a step at a time") << true;
}

// Rows of one number far apart (beyond a progress step and beyond a batch of
// inserts) merge into the row of its first place, with the largest name and
// id; staged numbers stay.
void TestStaging::duplicatesFarApartMergeInFirstOrder()
{
    QFETCH(bool, watched);
    QCOMPARE(StageNumber("13900000007", "早", 99), 1);
    QList<StagedRecipient> rows;
    for (int i = 0; i < 3000; ++i)
        rows.append({QString::number(13900000000LL + i), QStringLiteral("乙%1").arg(i), i});
    // "甲" sorts after "乙".
    for (int i = 0; i < 3000; i += 3)
        rows.append({" " + QString::number(13900000000LL + i), QStringLiteral("甲%1").arg(i), i + 5000});
    rows.append({"13900000001", "", 7000});
    QList<QPair<int, int>> steps;
    const StagingProgress progress = [&](int done, int total) {
        steps.append({done, total});
        return true;
    };
    QCOMPARE(StageRecipients(rows, watched ? progress : StagingProgress()), 2999);
    if (watched)
        QCOMPARE(steps, (QList<QPair<int, int>>{{1000, 2999}, {2000, 2999}}));
    const QStringList staged = stagedRows();
    QCOMPARE(staged.size(), 3000);
    QCOMPARE(staged.at(0), "13900000007|早|99|0");
    QCOMPARE(staged.at(1), "13900000000|甲0|5000|0");
    QCOMPARE(staged.at(2), "13900000001|乙1|7000|0");
    QCOMPARE(staged.at(3), "13900000002|乙2|2|0");
    QCOMPARE(staged.at(2997), "13900002997|甲2997|7997|0");
    QCOMPARE(staged.at(2999), "13900002999|乙2999|2999|0");
    if (watched)
        QCOMPARE(QueryInteger("select count(*) from temp.stagingMerge"), 0);
}

void TestStaging::progressStopKeepsRowsSoFar()
{
    QStringList numbers;
    for (int i = 0; i < 2500; ++i)
        numbers << QString::number(13900000000LL + i);
    QList<QPair<int, int>> calls;
    const int inserted = StageNumbers(numbers, [&](int done, int total) {
        calls.append({done, total});
        return false;
    });
    QCOMPARE(inserted, StagingProgressStep);
    QCOMPARE(calls, (QList<QPair<int, int>>{{StagingProgressStep, 2500}}));
    QCOMPARE(StagedCount(), StagingProgressStep);
}

// A staging file several pieces long, lines across the pieces' borders,
// repeats far apart: staged a line at a time, the same numbers in the same
// order as the whole file read at once gives them.
void TestStaging::stagingFileAPieceAtATime()
{
    QByteArray text = "name,\"Phone\",memo\r\n";
    QStringList expected; // in order of first appearance
    QSet<QString> seen;
    for (int i = 0; i < 30000; ++i) {
        const QByteArray number = QByteArray::number(13600000000LL + (i * 7919LL) % 20000);
        if (!seen.contains(number)) {
            seen.insert(number);
            expected << number;
        }
        text += ToGbk(QStringLiteral("张%1").arg(i)) + (i % 3 ? ",\"" + number + "\"," : ", " + number + " ,") +
                (i % 5 ? "\r\n" : "\n");
        if (i % 1000 == 0)
            text += ",,\r\n"; // no number
    }
    text += "尾," + QByteArray("13500000000"); // the last line has no end
    m_folder->write("numbers.txt", text);
    QVERIFY(text.size() > 8 * 65536);

    expected << "13500000000";
    QStringList whole;
    QVERIFY(ReadStagingNumbers(m_folder->path("numbers.txt"), &whole));
    QCOMPARE(whole, expected);
    StagingFileNumbers file(m_folder->path("numbers.txt"));
    QVERIFY(file.ok());
    QCOMPARE(StageFileNumbers(file), 20001);
    QStringList phones;
    for (const QString &row : stagedRows())
        phones << row.section('|', 0, 0);
    QCOMPARE(phones, expected);

    // A file without the column stages nothing.
    m_folder->write("other.txt", "mobile\r\n13900000000\r\n");
    QVERIFY(!StagingFileNumbers(m_folder->path("other.txt")).ok());
    QVERIFY(!StagingFileNumbers(m_folder->path("missing.txt")).ok());
}

void TestStaging::failedInsertKeepsNothing()
{
    QVERIFY(execAll({"create trigger refuse before insert on tempMobileAll when new.phone='13800000099'"
                     " begin select raise(abort, 'refused'); end"}));
    QCOMPARE(StageNumbers({"13800000001", "13800000099", "13800000002"}), -1);
    QCOMPARE(m_folder->takeMessages(), QStringList{"操作失败"});
    QCOMPARE(StagedCount(), 0);
    // The next call works as before.
    QCOMPARE(StageNumbers({"13800000001"}), 1);
}

// A read that fails is told apart from the end of the file: the lines
// before it come out whole (none cut at the failure), then failed().
void TestStaging::linesBreakOff_data()
{
    const QByteArray text = threePieceFile();
    QTest::addColumn<qint64>("failAt"); // the offset from which reads fail
    QTest::addColumn<bool>("failed");
    QTest::newRow("no error") << qint64(text.size() + 1) << false;
    QTest::newRow("in the first piece") << qint64(1000) << true;
    QTest::newRow("at a piece border") << qint64(65536) << true;
    QTest::newRow("inside the second piece") << qint64(65536 + 5001) << true;
    QTest::newRow("after the last byte") << qint64(text.size()) << true;
}

void TestStaging::linesBreakOff()
{
    QFETCH(qint64, failAt);
    QFETCH(bool, failed);
    const QByteArray text = threePieceFile();
    QStringList whole;
    for (const QByteArray &line : text.split('\n'))
        whole << FromGbk(line.endsWith('\r') ? line.chopped(1) : line);
    whole.removeLast(); // after the last line end
    // The lines whose end was read before the failure.
    const qsizetype before = failed ? text.left(failAt).count('\n') : whole.size();

    GbkFileLines lines(FailingReadDevice::make(text, failAt));
    QVERIFY(lines.isOpen());
    QStringList read;
    QString line;
    while (lines.next(&line))
        read << line;
    QCOMPARE(read, whole.mid(0, before));
    QCOMPARE(lines.failed(), failed);
    QVERIFY(!lines.next(&line));

    QVERIFY(GbkFileLines(m_folder->path("missing.txt")).failed());
    QVERIFY(!GbkFileLines(m_folder->path("missing.txt")).isOpen());
}

void TestStaging::readErrorKeepsNothing_data()
{
    QTest::addColumn<bool>("watched"); // with a progress watcher (the merge table) or straight in
    QTest::newRow("straight in") << false;
    QTest::newRow("watched") << true;
}

// A staging file that breaks off mid-way keeps nothing of it, in every
// staging path, and leaves the words to the caller.
void TestStaging::readErrorKeepsNothing()
{
    QFETCH(bool, watched);
    const QByteArray text = threePieceFile();
    const qint64 failAt = 2 * 65536 + 77;
    QCOMPARE(StageNumbers({"13900000001", "13600000005"}), 2);
    const QStringList before = stagedRows();
    const StagingProgress progress = watched ? StagingProgress([](int, int) { return true; }) : StagingProgress();

    StagingFileNumbers file(FailingReadDevice::make(text, failAt));
    QVERIFY(file.ok());
    QCOMPARE(StageFileNumbers(file, progress), -1);
    QVERIFY(file.failed());
    QVERIFY(!file.ok());
    QCOMPARE(stagedRows(), before);
    QVERIFY(m_folder->takeMessages().isEmpty());

    // Replacing the staged list with such a file leaves the list as it was.
    StagingFileNumbers again(FailingReadDevice::make(text, failAt));
    QVERIFY(!ReplaceStagedRows([&] { return StageFileNumbers(again, progress); }));
    QCOMPARE(stagedRows(), before);
    QVERIFY(m_folder->takeMessages().isEmpty());

    QStringList numbers{"stale"};
    StagingFileNumbers read(FailingReadDevice::make(text, failAt));
    QVERIFY(!ReadStagingNumbers(read, &numbers));
    QVERIFY(numbers.isEmpty());

    // The whole file goes in, and replaces what was staged.
    StagingFileNumbers whole(FailingReadDevice::make(text, text.size() + 1));
    QVERIFY(ReplaceStagedRows([&] { return StageFileNumbers(whole, progress); }));
    QVERIFY(!whole.failed());
    QCOMPARE(StagedCount(), text.count('\n') - 1);
    QCOMPARE(QueryInteger("select count(*) from tempMobileAll where phone='13900000001'"), 0);
}

// The numbers a stopped send carried out leave the list: at once when the
// database takes it, else when their window settles once it does; only
// rows still as they went, nothing the user added or changed meanwhile. A
// drop whose window is gone is forgotten.
void TestStaging::sentRowsLeaveAfterAStop()
{
    SmallDisk disk(SmallDisk::Room, 2 << 20);
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    const QStringList numbers = [] {
        QStringList list;
        for (int i = 0; i < 10; ++i)
            list << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
        return list;
    }();
    QCOMPARE(StageNumbers(numbers), 10);
    TSentRecipients sent;
    QVERIFY(CollectSentRecipients(QString(), 4, &sent));
    QWidget window;
    QWidget other;
    disk.fill();
    DropSentRecipients(sent, &window);
    QCOMPARE(StagedPhones(), numbers);
    // The window lists and counts the others meanwhile.
    QCOMPARE(StagedCount(), 6);
    QCOMPARE(QueryString(QStringLiteral("select min(phone) from tempMobileAll") + StagedRowsWhere()), numbers.at(4));
    int refreshed = 0;
    const auto refresh = [&refreshed] { ++refreshed; };
    QVERIFY(SettleStagedAfterStop(&other, refresh));
    MsgBox::clearRecorded();
    QVERIFY(!SettleStagedAfterStop(&window, refresh));
    QCOMPARE(MsgBox::recorded().size(), 1);
    QVERIFY(MsgBox::recorded().first().text.startsWith("操作失败\n"));
    QCOMPARE(refreshed, 0);

    // Room again; the user changed a number that went, deleted one and added two.
    disk.release();
    QVERIFY(ExecSqlStatement(QStringLiteral("update tempMobileAll set phone='13700000000' where phone='%1'")
                                 .arg(numbers.at(1))));
    QVERIFY(ExecSqlStatement(QStringLiteral("delete from tempMobileAll where phone='%1'").arg(numbers.at(2))));
    QCOMPARE(StageNumbers({"13600000001", "13600000002"}), 2);
    const QStringList left = QStringList{"13700000000"} + numbers.mid(4) + QStringList{"13600000001", "13600000002"};
    QCOMPARE(StagedCount(), left.size());
    QVERIFY(SettleStagedAfterStop(&window, refresh));
    QCOMPARE(refreshed, 1);
    QCOMPARE(StagedPhones(), left);
    QCOMPARE(SettleSentRecipients(&window), 0);

    // The database takes it at once.
    TSentRecipients first;
    QVERIFY(CollectSentRecipients(QString(), 1, &first));
    DropSentRecipients(first, &window);
    QCOMPARE(StagedPhones().first(), numbers.at(4));

    // A drop whose window is gone goes with it.
    {
        QWidget gone;
        TSentRecipients more;
        QVERIFY(CollectSentRecipients(QString(), 2, &more));
        disk.fill();
        DropSentRecipients(more, &gone);
        QCOMPARE(StagedCount(), left.size() - 3);
        disk.release();
    }
    // Its list went with it: the rows count again.
    QCOMPARE(StagedCount(), left.size() - 1);
    QCOMPARE(SettleSentRecipients(nullptr), 0);
    QCOMPARE(SettleSentRecipients(&window), 0);
    QCOMPARE(StagedPhones(), left.mid(1));
}

QTEST_MAIN(TestStaging)
#include "tst_staging.moc"
