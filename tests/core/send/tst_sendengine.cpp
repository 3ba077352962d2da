// The SMS send engine against the gateway peer: what a send sends (the
// commands of each mode, HTTP mode, tokens, the send buffer) and the pieces
// it is made of (wire numbers, batch markers, message parts, the batch plan,
// units). The records agree with what the peer accepted
// (sendenginefixture.h). When a batch goes wrong and the send entry:
// tst_sendfaults.cpp; with the program's windows around the send:
// tests/pravik/widgets/tst_sendwindows.cpp.
#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "delphiformat.h"
#include "send/fileupload.h"
#include "gatewaypeer.h"
#include "gateway/gateway.h"
#include "gbk.h"
#include "gateway/httpgateway.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "messagebox.h"
#include "programfolder.h"
#include "sendenginefixture.h"
#include "send/recordwriter.h"
#include "send/sendengine.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "smalldisk.h"
#include "data/textroutines.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

using Fault = GatewayPeer::Fault;
using Request = GatewayPeer::Request;
using namespace sendfixture;

// Each slot is a Qt Test case run against the peer that the fixture owns; a _data slot supplies
// the rows of the case with the same name, and QTest runs that case once per row.
class TestSendEngine : public SendEngineFixture {
    Q_OBJECT

private slots:
    // What a send sends.
    void modes_data();
    void modes();
    void taskSend();
    void httpMode();
    void bulkOpeningFlags();
    void tokenRenewal_data();
    void tokenRenewal();
    void requestsFitTheSendBuffer();


    // Pieces.
    void wireNumbers_data();
    void wireNumbers();
    void largePassFromEverySource_data();
    void largePassFromEverySource();
    void batchMarkers();
    void messageParts_data();
    void messageParts();
    void batchPlan_data();
    void batchPlan();
    void units_data();
    void units();
};

// ---- what a send sends ---------------------------------------------------------------------

void TestSendEngine::modes_data()
{
    QTest::addColumn<int>("mobileCount");
    QTest::addColumn<int>("fixedCount");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("signedContent");
    QTest::addColumn<bool>("timed");
    // The number-carrying requests in order: word and count of numbers.
    QTest::addColumn<QStringList>("sends");
    QTest::addColumn<int>("openings"); // SENDA requests

    // Below 70 recipients a single SENDSMS carries every number and no SENDA is sent; at 70 the
    // send switches to SENDC batches behind one SENDA.
    QTest::newRow("69 messages: single commands") << 69 << 0 << "hello" << true << false
                                                  << QStringList{"SENDSMS 69"} << 0;
    QTest::newRow("70 messages: bulk") << 70 << 0 << "hello" << true << false << QStringList{"SENDC 70"} << 1;
    QTest::newRow("150 recipients: 70, 70, 10") << 150 << 0 << "hello" << true << false
                                                << QStringList{"SENDC 70", "SENDC 70", "SENDC 10"} << 1;
    // Ascii150 unsigned splits into two mobile parts (see messageParts), and each part goes to all
    // 100 recipients as 70 + 30, with its own SENDA: four batches, two openings.
    QTest::newRow("two parts, each opened") << 100 << 0 << Ascii150 << false << false
                                            << QStringList{"SENDC 70", "SENDC 30", "SENDC 70", "SENDC 30"} << 2;
    QTest::newRow("timed, single") << 10 << 0 << "hello" << true << true << QStringList{"SENDSCHESMS 10"} << 0;
    QTest::newRow("timed, bulk") << 80 << 0 << "hello" << true << true << QStringList{"SENDC 70", "SENDC 10"} << 1;
    // 60 Chinese characters: one mobile part of 65, two fixed-line parts of 51.
    QTest::newRow("fixed-line pass") << 138 << 2 << QString(60, QChar(0x4e2d)) << true << false
                                     << QStringList{"SENDC 70", "SENDC 68", "SENDC 2", "SENDC 2"} << 3;
    // With no mobiles the fixed-line pass alone has three recipients, below the bulk threshold, so
    // each of its two parts goes as one SENDSMS.
    QTest::newRow("only fixed-line numbers") << 0 << 3 << QString(60, QChar(0x4e2d)) << true << false
                                             << QStringList{"SENDSMS 3", "SENDSMS 3"} << 0;
    QTest::newRow("5000 messages: number file") << 5000 << 0 << "hello" << true << false
                                                << QStringList{"SENDFILE1 5000"} << 0;
}

void TestSendEngine::modes()
{
    QFETCH(int, mobileCount);
    QFETCH(int, fixedCount);
    QFETCH(QString, text);
    QFETCH(bool, signedContent);
    QFETCH(bool, timed);
    QFETCH(QStringList, sends);
    QFETCH(int, openings);

    // Each fixed-line number is inserted at index 5, 12, 19… and clamped to the list end; with no
    // mobiles that appends them in order. The numbers are 0105555 plus a four-digit index.
    QStringList phones = mobiles(mobileCount);
    for (int i = 0; i < fixedCount; ++i)
        phones.insert(qMin(int(phones.size()), 5 + i * 7), QStringLiteral("0105555%1").arg(i, 4, 10, QLatin1Char('0')));
    stage(phones, mobileCount > 3 ? QList<int>{3} : QList<int>{});
    if (timed) {
        ScheduleArgs = Schedule;
        ScheduleTime = "2030-01-01 12:00:00";
    }
    const TSmsSendJob j = job(text, signedContent);
    const int total = messageTotal(j);
    bool busyDuringSend = false;
    TSmsSendJob withCallback = j;
    // The callback samples SystemBusy while the send finishes, so the test can check below that
    // the entry set it during the send and cleared it afterwards.
    withCallback.Finished = [&busyDuringSend](bool) { busyDuringSend = SystemBusy; };

    QVERIFY(SendEntry(total, withCallback));

    QStringList sent;
    // Only number-carrying words are collected: SENDSMS and SENDSCHESMS hold their numbers in
    // field 1, SENDC in field 6, and SENDFILE1 holds a count in field 3.
    for (const Request &r : peer.transcript()) {
        if (r.word == "SENDSMS" || r.word == "SENDSCHESMS")
            sent << r.word + " " + QString::number(numbersOf(r.fields.value(1)).size());
        else if (r.word == "SENDC")
            sent << "SENDC " + QString::number(numbersOf(r.fields.value(6)).size());
        else if (r.word == "SENDFILE1")
            sent << "SENDFILE1 " + r.fields.value(3);
    }
    QCOMPARE(sent, sends);
    QCOMPARE(int(requests(peer, "SENDA").size()), openings);
    // The peer starts at 10000 units in this case and is charged one unit per message.
    QCOMPARE(peer.balance(), 10000 - total);
    QCOMPARE(LastSentCount, total);
    QCOMPARE(messages(), (QStringList{"确定是否发送?", QStringLiteral("成功发送%1条。").arg(total)}));
    verifyRecords(peer);
    // There is one record per part per pass. The "fixed-line pass" row gives 1 mobile part + 2
    // fixed-line parts = 3 records; a pass with no recipients adds none.
    QCOMPARE(records().size(), SmsSendParts(j, false).size() * (mobileCount > 0) +
                                   SmsSendParts(j, true).size() * (fixedCount > 0));

    // SENDC: the batches count and number themselves; the marker is the time.
    const QList<Request> bulk = requests(peer, "SENDC");
    for (const Request &r : bulk) {
        // Field 5 declares the GBK byte length of the number list in field 6, which can differ
        // from its character count.
        QCOMPARE(r.fields.value(5).toInt(), int(ToGbk(r.fields.value(6)).size()));
        QVERIFY(QRegularExpression("^\\d{13}$").match(r.fields.value(7)).hasMatch());
    }
    // The check runs only for the three-batch row (150 recipients). Fields 2 and 3 hold the batch
    // total and the 1-based batch index: "3","1" through "3","3".
    if (sends.size() == 3 && bulk.size() == 3)
        for (int b = 0; b < 3; ++b)
            QCOMPARE(bulk.at(b).fields.mid(2, 2), (QStringList{"3", QString::number(b + 1)}));
    // Fixed-line numbers get parts of at most 56 characters.
    for (const Request &r : peer.transcript())
        if (r.word == "SENDSMS" && r.fields.value(1).startsWith('0'))
            QVERIFY(SmsCharCount(r.fields.value(2)) <= PhsSmsLength);
    // The time of a timed send goes into its own field.
    for (const Request &r : requests(peer, "SENDSCHESMS"))
        QCOMPARE(r.fields.value(3), Schedule.mid(6));
    // SENDA carries the time in field 3 too, and leaves it empty for an untimed send.
    for (const Request &r : requests(peer, "SENDA"))
        QCOMPARE(r.fields.value(3), timed ? Schedule.mid(6) : QString());
    // The entry put everything back.
    QVERIFY(busyDuringSend);
    QVERIFY(!SystemBusy);
    // The entry restores BatchSize to 70 and leaves both send modes on, whatever the send changed.
    QCOMPARE(BatchSize, 70);
    QVERIFY(BulkSendMode && FileSendMode);
    QVERIFY(!GatewayKept());
    // A file send writes nothing of its uploads into the program folder.
    QVERIFY(!QFile::exists(AppFile("tempMobile2.zip")));
    QVERIFY(!QFileInfo::exists(AppFile("upload")));
}

void TestSendEngine::taskSend()
{
    // A task send of 6000 messages sends SENDTASK in batches of BatchSize
    // (no number file); the count field is numbers times send dates.
    stage(mobiles(6000));
    // 6000 numbers over two send dates cost 12000 units, more than the default 10000, so the
    // balance is raised first.
    peer.setBalance(20000);
    // The #args#-separated fields of this string show up in order as SENDTASK fields 3 to 8.
    TaskScheduleArgs = "#args#4#args#1#args#0#args#0930#args#20300101000000#args#20300101000000#args#";
    TaskDateCount = 2;
    QVERIFY(SendEntry(6000, job("hello", true, TSendOrigin::Unattended)));

    const QList<Request> tasks = requests(peer, "SENDTASK");
    // 85 × 70 = 5950, and the remaining 50 make the 86th request.
    QCOMPARE(int(tasks.size()), 86); // 85 x 70 + 50
    // The last field of the slice is field 9, the count: 70 numbers × TaskDateCount 2 = 140.
    QCOMPARE(tasks.first().fields.mid(3), (QStringList{"4", "1", "0", "0930", "20300101000000", "20300101000000", "140"}));
    // The final batch of 50 numbers gives 50 × 2 = 100.
    QCOMPARE(tasks.last().fields.value(9), QString("100"));
    QCOMPARE(peer.balance(), 20000 - 12000);
    QCOMPARE(BatchSize, 70);
    QVERIFY(peer.fileUploads().isEmpty());
    QVERIFY(records().isEmpty()); // task sends are kept by the task tables
    QCOMPARE(messages(), QStringList{"成功发送6000条。"}); // no question without the compose window
}

void TestSendEngine::httpMode()
{
    // In HTTP mode 100 recipients still go as SENDSMS requests cut at 70 numbers, with no SENDA
    // opening, unlike the socket path in modes.
    useHttp();
    // 100 messages at 1.5 cost 150 units (see the "1.5 x 100" row of units), which the balance
    // check confirms.
    peer.setChargeCoefficient(1.5);
    stage(mobiles(100));
    QVERIFY(SendEntry(100, job("hello", true)));

    QCOMPARE(ChargeCoefficient, 1.5); // read with GetParas
    const QList<Request> sends = requests(peer, "SENDSMS");
    QCOMPARE(int(sends.size()), 2);
    QVERIFY(sends.first().http);
    QCOMPARE(int(numbersOf(sends.at(0).fields.value(1)).size()), 70);
    QCOMPARE(int(numbersOf(sends.at(1).fields.value(1)).size()), 30);
    QVERIFY(requests(peer, "SENDA").isEmpty());
    QCOMPARE(peer.balance(), 10000 - 150);
    verifyRecords(peer);
}

void TestSendEngine::bulkOpeningFlags()
{
    // Flag 1: not every recipient is on the other carrier; flag 2: some are.
    // The fixed-line pass opens with 0, 0, 1.
    QStringList phones = mobiles(50) + mobiles(30, "130") + QStringList{"01055550001"};
    stage(phones);
    QVERIFY(SendEntry(81, job("hello", true)));
    const QList<Request> openings = requests(peer, "SENDA");
    QCOMPARE(int(openings.size()), 2);
    // From field 4 on: recipient count 80, then flags 1, 1 and 0.
    QCOMPARE(openings.at(0).fields.mid(4), (QStringList{"80", "1", "1", "0"}));
    QCOMPARE(openings.at(1).fields.mid(4), (QStringList{"1", "0", "0", "1"}));
    // As with SENDC, the SENDA length field counts the GBK bytes of the text in field 2.
    QCOMPARE(openings.at(0).fields.value(1).toInt(), int(ToGbk(openings.at(0).fields.value(2)).size()));
    verifyRecords(peer);
}

void TestSendEngine::tokenRenewal_data()
{
    QTest::addColumn<bool>("renewing");
    QTest::addColumn<int>("openings");
    QTest::newRow("token ends in 0,0,0: renewed before batch 300") << true << 2;
    QTest::newRow("plain token: opened once") << false << 1;
}

void TestSendEngine::tokenRenewal()
{
    QFETCH(bool, renewing);
    QFETCH(int, openings);
    peer.setRenewingTokens(renewing);
    // A batch size of 1 turns the 301 recipients into 301 SENDC requests, so the renewal point can
    // be located exactly.
    BatchSize = 1;
    stage(mobiles(301));
    QVERIFY(SendEntry(301, job("hello", true)));

    const QList<int> opened = positions(peer, "SENDA");
    const QList<int> batches = positions(peer, "SENDC");
    QCOMPARE(int(opened.size()), openings);
    QCOMPARE(int(batches.size()), 301);
    const QList<Request> bulk = requests(peer, "SENDC");
    if (renewing) {
        // The second opening lands between the 299th and 300th batches, indices 298 and 299, where
        // field 1 of the token changes from 1,0,0,0 to 2,0,0,0. The later batches keep the new
        // token.
        QVERIFY(opened.at(1) > batches.at(298) && opened.at(1) < batches.at(299));
        QCOMPARE(bulk.at(298).fields.value(1), QString("1,0,0,0"));
        QCOMPARE(bulk.at(299).fields.value(1), QString("2,0,0,0"));
        QCOMPARE(bulk.at(300).fields.value(1), QString("2,0,0,0"));
    }
    QCOMPARE(peer.balance(), 10000 - 301);
    verifyRecords(peer);
}

void TestSendEngine::requestsFitTheSendBuffer()
{
    // A batch size beyond what the send buffer holds (the setting bounds it,
    // a stray global does not) is cut by bytes, never refused mid-send.
    BatchSize = 500;
    QStringList phones;
    for (int i = 0; i < 300; ++i)
        phones << QStringLiteral("8613%1").arg(i, 9, 10, QLatin1Char('0')); // 13 digits
    stage(phones);
    QVERIFY(SendEntry(300, job(QString(60, QChar(0x4e2d)), true)));
    int numbers = 0;
    for (const Request &r : requests(peer, "SENDC")) {
        QVERIFY(r.raw.size() <= SendBufferSize);
        numbers += numbersOf(r.fields.value(6)).size();
    }
    QCOMPARE(numbers, 300);
    // Summing to 300 over at least three requests shows the byte cut neither drops nor repeats a
    // number.
    QVERIFY(requests(peer, "SENDC").size() >= 3);
    QCOMPARE(messages(), (QStringList{"确定是否发送?", "成功发送300条。"}));
    verifyRecords(peer);
}

// ---- pieces ------------------------------------------------------------------------------------

void TestSendEngine::wireNumbers_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("wire");
    QTest::newRow("mobile") << "13912345678" << "13912345678";
    // The cut counts characters: 16 digits keep their first 13.
    QTest::newRow("16 digits: first 13") << "1391234567890123" << "1391234567890";
    // Two double-byte characters plus four digits is six characters, the most kept once a
    // double-byte character falls in the first 13.
    QTest::newRow("double-byte within 13: first 6") << "张三13912345678" << "张三1391";
    QTest::newRow("double-byte after 13: cut at 13") << "1391234567890张" << "1391234567890";
    QTest::newRow("# removed") << "139#1234567" << "1391234567";
    // Separators and end marks are removed or defused, so a stored number can only ever become one
    // wire number.
    QTest::newRow("comma cannot add a recipient") << "139,1234567" << "1391234567";
    QTest::newRow("end mark cannot close the command") << "<EOF>1391" << "EOF>1391";
}

void TestSendEngine::wireNumbers()
{
    QFETCH(QString, stored);
    QFETCH(QString, wire);
    QCOMPARE(WireNumber(stored), wire);
}

// A pass larger than the buffer its spill file is read through, with
// numbers of every wire form, goes out whole and in order whether the send
// kept its numbers, spilled them or read them from the table.
void TestSendEngine::largePassFromEverySource_data()
{
    // The keptLimit and spill columns come from the fixture's keptLimitRows with a limit of 7000,
    // so the same send is tried with numbers kept, spilled and read back from the table.
    keptLimitRows(7000);
}

void TestSendEngine::largePassFromEverySource()
{
    QFETCH(int, keptLimit);
    QFETCH(bool, spill);
    const QStringList forms{"1391234567890123", "张三1391", "139#1234567", "139,1234567", "<EOF>1391"};
    QStringList phones = mobiles(12000);
    // Every 97th number, starting at index 0, is replaced by one of the five odd forms in turn,
    // with its index appended so that each stays distinct.
    for (int i = 0; i < phones.size(); i += 97)
        phones[i] = forms.at((i / 97) % forms.size()) + QString::number(i);
    stage(phones);
    keepNumbers(keptLimit, spill);
    // 12000 messages exceed the default 10000 units.
    peer.setBalance(20000);
    QVERIFY(SendEntry(int(phones.size()), job("hello", true)));

    QStringList wire;
    for (const QString &phone : phones)
        wire << QString::fromLatin1(ToGbk(WireNumber(phone)));
    QStringList sent;
    for (const GatewayPeer::FileUpload &upload : peer.fileUploads())
        sent << unzipNumbers(upload.data);
    QCOMPARE(int(sent.size()), 2); // 10,100 numbers a file
    // Joining both sides with commas checks the content and the order across the two file
    // boundaries at once.
    QCOMPARE(sent.join(','), wire.join(','));
    const QList<RecordRow> rows = records();
    // The whole pass makes a single record row, listing every number as delivered and none as
    // failed.
    QCOMPARE(int(rows.size()), 1);
    QCOMPARE(int(rows.first().delivered.size()), int(phones.size()));
    QCOMPARE(rows.first().failed, 0);
}

// The marker keeps the month-to-second part between calls: it must still be
// that of each moment, across seconds, days and back in time.
void TestSendEngine::batchMarkers()
{
    // The start is two seconds before a year turns over, so the moments below cross second,
    // minute, day, month and year boundaries.
    const qint64 start = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)).toMSecsSinceEpoch();
    // The list also runs backwards (start - 1, then start + 5 after later moments) and includes
    // the epoch and one millisecond before it, so a cached month-to-second part must be rebuilt
    // whenever it no longer matches.
    const QList<qint64> moments{start, start + 7, start + 999, start + 1000, start + 1001, start + 2000,
                                start + 2999, start - 1, start + 86'400'000, start + 5, 0, -1};
    for (const qint64 ms : moments) {
        const QString expected =
            FormatDateTime(QStringLiteral("mmddhhMMsszzz"), QDateTime::fromMSecsSinceEpoch(ms));
        QCOMPARE(BatchMarkerAt(ms), expected);
    }
    // mmddhhMMsszzz is five two-digit fields plus three millisecond digits, 13 in all, matching
    // the check in modes.
    QCOMPARE(BatchMarker().size(), 13);
}

void TestSendEngine::messageParts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("signedContent");
    QTest::addColumn<bool>("marksOff");
    QTest::addColumn<QList<int>>("mobile"); // characters per part, signature block included
    QTest::addColumn<QList<int>>("fixedLine");

    // Signature "abc": the block "[abc]" takes 5 characters of every part.
    QTest::newRow("signed single-byte 150") << Ascii150 << true << false << QList<int>{140, 20}
                                            << QList<int>{56, 56, 53};
    QTest::newRow("unsigned single-byte 150") << Ascii150 << false << false << QList<int>{140, 10}
                                              << QList<int>{56, 56, 38};
    // 71 double-byte characters fill one 70-character mobile part with 1 left over; fixed-line
    // parts stop at 56.
    QTest::newRow("unsigned 71 Chinese") << QString(71, QChar(0x4e2d)) << false << false << QList<int>{70, 1}
                                         << QList<int>{56, 15};
    // The text is 5 + 60 + 5 + 3 = 73 characters. Mobile keeps the marks (73 + 5 = 78, one part).
    // Fixed-line drops the 10 mark characters, leaving 63, and adds two signature blocks: 56 + 17
    // = 73.
    QTest::newRow("part marks dropped for fixed lines") << "(1/2)" + QString(60, 'a') + "(2/2)bbb" << true << true
                                                        << QList<int>{78} << QList<int>{56, 17};
}

void TestSendEngine::messageParts()
{
    QFETCH(QString, text);
    QFETCH(bool, signedContent);
    QFETCH(bool, marksOff);
    QFETCH(QList<int>, mobile);
    QFETCH(QList<int>, fixedLine);
    TSmsSendJob j = job(text, signedContent);
    // RemovePartMarks affects only the fixed-line parts here, as the 78-character mobile part
    // shows.
    j.RemovePartMarks = marksOff;
    const auto lengths = [](const QStringList &parts) {
        QList<int> out;
        for (const QString &p : parts)
            out << SmsCharCount(p);
        return out;
    };
    const QStringList mobileParts = SmsSendParts(j, false);
    QCOMPARE(lengths(mobileParts), mobile);
    QCOMPARE(lengths(SmsSendParts(j, true)), fixedLine);
    // Every mobile part ends with the signature block when signed, and none does when unsigned.
    for (const QString &p : mobileParts)
        QCOMPARE(p.endsWith("[abc]"), signedContent);
    if (marksOff)
        QVERIFY(!SmsSendParts(j, true).join(QString()).contains("(2/2)"));
}

void TestSendEngine::batchPlan_data()
{
    QTest::addColumn<int>("numbers"); // of 11 digits
    QTest::addColumn<int>("batchSize");
    QTest::addColumn<int>("budget");
    QTest::addColumn<QList<int>>("plan");
    QTest::newRow("150 by 70") << 150 << 70 << 100000 << QList<int>{70, 70, 10};
    // Two 11-digit numbers and one separator make 23 bytes, exactly the budget, so batches hold
    // two numbers even at batch size 2.
    QTest::newRow("exact fit") << 5 << 2 << 23 << QList<int>{2, 2, 1};
    // Three numbers would need 35 bytes, over the 34-byte budget, so the byte budget and not the
    // batch size of 5 decides.
    QTest::newRow("bytes cut first") << 5 << 5 << 34 << QList<int>{2, 2, 1};
    // A budget of 5 bytes is smaller than any single number, yet each batch still takes one, so
    // the plan always makes progress.
    QTest::newRow("one number always goes") << 3 << 5 << 5 << QList<int>{1, 1, 1};
    // No numbers give an empty plan, not a single empty batch.
    QTest::newRow("nothing to send") << 0 << 70 << 100 << QList<int>{};
}

void TestSendEngine::batchPlan()
{
    QFETCH(int, numbers);
    QFETCH(int, batchSize);
    QFETCH(int, budget);
    QFETCH(QList<int>, plan);
    QCOMPARE(PlanBatches(mobiles(numbers), batchSize, budget), plan);
}

void TestSendEngine::units_data()
{
    QTest::addColumn<qint64>("messages");
    QTest::addColumn<double>("coefficient");
    QTest::addColumn<qint64>("needed");
    QTest::addColumn<qint64>("charged");
    QTest::newRow("1.5 x 100") << qint64(100) << 1.5 << qint64(150) << qint64(150);
    // 151.5 units: NeededUnits gives 151 and ChargedUnits rounds up to 152.
    QTest::newRow("1.5 x 101") << qint64(101) << 1.5 << qint64(151) << qint64(152);
    // 0.7 is not exact in binary, yet neither result may move off 70.
    QTest::newRow("0.7 x 100 is 70") << qint64(100) << 0.7 << qint64(70) << qint64(70);
    QTest::newRow("1.0 x 70") << qint64(70) << 1.0 << qint64(70) << qint64(70);
    // 3.9 units: needed 3, charged 4.
    QTest::newRow("1.3 x 3") << qint64(3) << 1.3 << qint64(3) << qint64(4);
}

void TestSendEngine::units()
{
    QFETCH(qint64, messages);
    QFETCH(double, coefficient);
    QFETCH(qint64, needed);
    QFETCH(qint64, charged);
    QCOMPARE(NeededUnits(messages, coefficient), needed);
    QCOMPARE(ChargedUnits(messages, coefficient), charged);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A fixed 96 DPI keeps widget measurements independent of the host display.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSendEngine test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sendengine.moc"
