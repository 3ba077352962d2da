// The send entry and the SMS send engine when things go wrong, against the
// gateway peer: retries, late batches, refused slices, the
// balance gate, refused texts, recovery after a kill or a full disk, the
// daily log. What the peer charged and the records agree with what it
// accepted (its accepted numbers are exactly the recipient rows without
// error code). With the program's windows around the send:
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
#include "sendchild.h"
#include "sendenginefixture.h"
#include "send/recordwriter.h"
#include "send/sendengine.h"
#include "send/sendentry.h"
#include "send/sendjournal.h"
#include "send/sendstate.h"
#include "smalldisk.h"
#include "data/textroutines.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

using Fault = GatewayPeer::Fault;
using Request = GatewayPeer::Request;
using namespace sendfixture;

class TestSendFaults : public SendEngineFixture {
    Q_OBJECT

    // The next send, to one other number, after a send killed while the
    // gateway held back the answer to a batch it took: it records the
    // killed send, asks GETRET about that batch and counts it delivered.
    void nextSendSettles()
    {
        peer.clearFaults();
        ExecSqlStatement("delete from tempMobileAll");
        stage({"13800000001"});
        messages();
        QVERIFY(SendEntry(1, job("next", true)));
        QVERIFY(messages().contains("为避免多发现象，已刷新发送成功记录"));
        QVERIFY(!QFile::exists(AppFile(SendJournalFile())));
        for (const QString &file : {ErrMobileCountFile(), ErrMobileFile(), ErrMobileIdFile()})
            QVERIFY2(!QFile::exists(AppFile(file)), qPrintable(file));
    }
    // The last line of the send journal (its room is zeros).
    QString lastJournalLine() const
    {
        return QString::fromUtf8(folder->read(SendJournalFile())).remove(QChar(0)).trimmed().split('\n').last();
    }

private slots:
    // When a batch goes wrong.
    void retries_data();
    void retries();
    void reloginRefusedBeforeBatch();
    void lateReplies_data();
    void lateReplies();
    void passesFromMemoryOrTable_data();
    void passesFromMemoryOrTable();
    void refusedBatchBeyondOneSlice_data();
    void refusedBatchBeyondOneSlice();
    void resendOfFailedRowsCountsOnce();


    // The entry.
    void balanceGate_data();
    void balanceGate();
    void unsafeTextRefusedUpFront_data();
    void unsafeTextRefusedUpFront();
    void oneSendAtATime();
    void coefficientQuery_data();
    void coefficientQuery();
    void recovery_data();
    void recovery();
    void killedMidSend_data();
    void killedMidSend();
    void killedMidUpload();
    void killedSendDoubtSettled_data();
    void killedSendDoubtSettled();
    void unnamedBatchLeftBehind_data();
    void unnamedBatchLeftBehind();
    void powerCutMidSend_data();
    void powerCutMidSend();
    void diskFullBeforeSend();
    void diskFillsMidSend_data();
    void diskFillsMidSend();
    void dailyLog_data();
    void dailyLog();

private:
    void nextSendSettlesThird(int recipients, int balance, const QSet<int> &lost = {});
};

// ---- when a batch goes wrong ---------------------------------------------------------------

void TestSendFaults::retries_data()
{
    QTest::addColumn<bool>("http");
    QTest::addColumn<bool>("timed");
    QTest::addColumn<int>("recipients");
    QTest::addColumn<QString>("word");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("firstBatchTries");
    QTest::addColumn<int>("requestsOfWord");
    QTest::addColumn<bool>("result");

    QTest::newRow("bare error twice, then accepted") << false << false << 10 << "SENDSMS" << Fault::Err << 2 << 3 << 3 << true;
    QTest::newRow("refused three times") << false << false << 10 << "SENDSMS" << Fault::WordErr << 3 << 3 << 3 << false;
    QTest::newRow("timed send refused once") << false << true << 10 << "SENDSCHESMS" << Fault::WordErr << 1 << 2 << 2 << true;
    QTest::newRow("bulk batch, bare error once") << false << false << 80 << "SENDC" << Fault::Err << 1 << 2 << 3 << true;
    QTest::newRow("bulk batch refused: no retry") << false << false << 80 << "SENDC" << Fault::WordErr << 1 << 1 << 1 << false;
    QTest::newRow("HTTP, refused once") << true << false << 10 << "SENDSMS" << Fault::Err << 1 << 2 << 2 << true;
    QTest::newRow("HTTP, refused three times") << true << false << 10 << "SENDSMS" << Fault::WordErr << 3 << 3 << 3 << false;
}

void TestSendFaults::retries()
{
    QFETCH(bool, http);
    QFETCH(bool, timed);
    QFETCH(int, recipients);
    QFETCH(QString, word);
    QFETCH(Fault, fault);
    QFETCH(int, count);
    QFETCH(int, firstBatchTries);
    QFETCH(int, requestsOfWord);
    QFETCH(bool, result);
    if (http)
        useHttp();
    if (timed)
        ScheduleArgs = Schedule;
    SendRetryDelayMs = 150;
    stage(mobiles(recipients));
    peer.setFault(word, fault, 0, count);

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(SendEntry(recipients, job("hello", true)), result);

    const QList<int> sent = positions(peer, word);
    QCOMPARE(int(sent.size()), requestsOfWord);
    QVERIFY(clock.elapsed() >= (firstBatchTries - 1) * 150);
    // In socket mode every try after the first comes on a fresh login.
    if (!http)
        for (int t = 1; t < firstBatchTries; ++t)
            QCOMPARE(peer.words().mid(sent.at(t - 1) + 1, sent.at(t) - sent.at(t - 1) - 1), QStringList{"LOGIN"});
    QSet<int> lost;
    for (int t = 0; t < qMin(count, int(sent.size())); ++t)
        lost << sent.at(t);
    verifyRecords(peer, lost);
    QVERIFY(!QFile::exists(AppFile(ErrMobileCountFile())));
}

void TestSendFaults::reloginRefusedBeforeBatch()
{
    // With a login before every batch, a refused login before batch 2 leaves
    // it unsent: failed, nothing to recover.
    ReconnectEachBatch = true;
    stage(mobiles(100));
    peer.setFault("SENDC", Fault::Late, 300, 1);
    WhenReceived refuse(peer, "SENDC", 1, [this] { peer.setFault("LOGIN", Fault::WordErr); });
    QVERIFY(!SendEntry(100, job("hello", true)));

    QCOMPARE(int(requests(peer, "SENDC").size()), 1);
    QVERIFY(!QFile::exists(AppFile(ErrMobileCountFile())));
    QVERIFY(messages().contains("登陆失败"));
    const QList<RecordRow> rows = records();
    QCOMPARE(int(rows.size()), 1);
    QCOMPARE(int(rows.first().delivered.size()), 70);
    QCOMPARE(rows.first().failed, 30);
    verifyRecords(peer);
}

void TestSendFaults::lateReplies_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<Fault>("secondBatch");  // answered after the time-out
    QTest::addColumn<Fault>("thirdBatch");
    QTest::addColumn<bool>("result");
    QTest::newRow("bulk: late success, next refused") << true << Fault::Late << Fault::WordErr << false;
    QTest::newRow("bulk: late refusal, next taken") << true << Fault::LateErr << Fault::None << true;
    QTest::newRow("single: late success, next refused") << false << Fault::Late << Fault::WordErr << false;
    QTest::newRow("single: late refusal, next taken") << false << Fault::LateErr << Fault::None << true;
}

// The second batch's answer comes after the reply time-out (the gateway has
// taken and charged it); it must never be read as the third batch's reply.
void TestSendFaults::lateReplies()
{
    QFETCH(bool, bulk);
    QFETCH(Fault, secondBatch);
    QFETCH(Fault, thirdBatch);
    QFETCH(bool, result);
    const int recipients = bulk ? 150 : 60;
    ReplyTimeout = 1;
    const QString word = stageThreeBatches(bulk);
    WhenReceived second(peer, word, 1, [&] { peer.setFault(word, secondBatch, 1500, 1); });
    WhenReceived third(peer, word, 2, [&] {
        if (thirdBatch != Fault::None)
            peer.setFault(word, thirdBatch); // single commands try a refused batch three times
    });
    QCOMPARE(SendEntry(recipients, job("hello", true)), result);

    // The third batch went out on a new connection.
    const QList<int> sent = positions(peer, word);
    QCOMPARE(int(sent.size()), result || bulk ? 3 : 5);
    QVERIFY(peer.words().mid(sent.at(1), sent.at(2) - sent.at(1)).contains("LOGIN"));
    // The records agree with what the gateway took: the second batch counted
    // as sent by the balance, the third as its own reply says.
    QSet<int> refused;
    if (!result)
        refused = QSet<int>(sent.begin() + 2, sent.end());
    verifyRecords(peer, refused);
    QCOMPARE(int(records().first().delivered.size()), (bulk ? 70 : 20) * 2 + (result ? (bulk ? 10 : 20) : 0));
}

// A resend of a record's failed rows (the failed-records panel's "重发"):
// the earlier record keeps what it delivered and counts only that, the new
// one counts what was sent again; together they count what was charged.
void TestSendFaults::resendOfFailedRowsCountsOnce()
{
    stage(mobiles(300));
    peer.setFault("SENDC", Fault::WordErr, 0, 1, 3); // the fourth batch is refused
    QVERIFY(!SendEntry(300, job("hello", true)));
    const RecordRow first = records().first();
    QCOMPARE(int(first.delivered.size()), 210);
    QCOMPARE(first.failed, 90);

    peer.clearFaults();
    ExecSqlStatement("delete from tempMobileAll");
    stage(mobiles(90, "139", 210));
    CurrentSmsRecord.SmsId = first.id;
    QVERIFY(SendEntry(90, job("hello", true)));

    const QList<RecordRow> rows = records();
    QCOMPARE(int(rows.size()), 2);
    QCOMPARE(rows.first().id, first.id);
    QCOMPARE(int(rows.first().delivered.size()), 210);
    QCOMPARE(rows.first().failed, 0);
    verifyRecords(peer);
    // The sent records' total is what the gateway charged.
    QCOMPARE(QueryInteger("select sum(SMSCount - SMSErrCount) from tSMSLists where SMSType = 1"),
             10000 - peer.balance());
    QCOMPARE(QueryInteger("select MobileListcount from tSMSLists where SMSId = ?", {first.id}), 210);
}

// A list longer than the engine's read slice (4096): the batches follow the
// numbers across the slice border; the batch that spans it is refused, and
// the records hold exactly what the gateway took. A small send's numbers
// come from memory, a large one's from its spill file (or the table).
// The mobile and the fixed-line pass send the same numbers in the same
// order whether the send kept them in memory, spilled them, read them from
// the table, or stopped keeping them half-way through.
void TestSendFaults::passesFromMemoryOrTable_data()
{
    keptLimitRows(100);
}

void TestSendFaults::passesFromMemoryOrTable()
{
    QFETCH(int, keptLimit);
    QFETCH(bool, spill);
    const QStringList mobile = mobiles(138);
    const QStringList fixed{"01055550000", "01055550001"};
    QStringList phones = mobile;
    phones.insert(5, fixed.at(0));
    phones.insert(120, fixed.at(1));
    stage(phones, {3});
    keepNumbers(keptLimit, spill);
    // 60 Chinese characters: one mobile part, two fixed-line parts.
    const TSmsSendJob j = job(QString(60, QChar(0x4e2d)), true);
    QVERIFY(SendEntry(messageTotal(j), j));

    QStringList sent;
    for (const Request &r : requests(peer, "SENDC"))
        sent << r.fields.value(6);
    QCOMPARE(sent, (QStringList{mobile.mid(0, 70).join(','), mobile.mid(70).join(','), fixed.join(','),
                                fixed.join(',')}));
    verifyRecords(peer);
}

void TestSendFaults::refusedBatchBeyondOneSlice_data()
{
    keptLimitRows(2000);
}

void TestSendFaults::refusedBatchBeyondOneSlice()
{
    QFETCH(int, keptLimit);
    QFETCH(bool, spill);
    const int count = 4500;
    const QStringList numbers = mobiles(count);
    stage(numbers);
    keepNumbers(keptLimit, spill);
    peer.setFault("SENDC", Fault::WordErr, 0, -1, 58);
    QVERIFY(!SendEntry(count, job("hello", true)));

    QStringList sent;
    for (const Request &r : requests(peer, "SENDC"))
        sent << r.fields.value(6);
    QCOMPARE(sent.mid(0, 58).join(','), numbers.mid(0, 58 * 70).join(','));
    QCOMPARE(sent.at(58), numbers.mid(58 * 70, 70).join(',')); // 4060..4129: across 4096
    const QList<RecordRow> rows = records();
    QCOMPARE(int(rows.size()), 1);
    QCOMPARE(int(rows.first().delivered.size()), 58 * 70);
    QCOMPARE(rows.first().failed, count - 58 * 70);
    const QList<int> bulk = positions(peer, "SENDC");
    verifyRecords(peer, QSet<int>(bulk.begin() + 58, bulk.end()));
    QCOMPARE(peer.balance(), 10000 - 58 * 70);
    QVERIFY(!QFile::exists(AppFile(SendJournalFile())));
}

// ---- the entry -------------------------------------------------------------------------------

void TestSendFaults::balanceGate_data()
{
    QTest::addColumn<double>("coefficient");
    QTest::addColumn<int>("balance");
    QTest::addColumn<QString>("balanceReply"); // empty: the peer's own
    QTest::addColumn<bool>("timed");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QStringList>("shown"); // before the send's own boxes
    QTest::addColumn<int>("rechargeOpened");

    const QString low = "账户余额不足，不能发送。确定现在充值吗？";
    QTest::newRow("149 for 100 x 1.5: refused") << 1.5 << 149 << "" << false << false << int(MsgBox::IdCancel) << false
                                                << QStringList{low} << 0;
    QTest::newRow("refused, recharge chosen") << 1.5 << 149 << "" << false << false << int(MsgBox::IdOk) << false
                                              << QStringList{low} << 1;
    QTest::newRow("150 for 100 x 1.5: sent") << 1.5 << 150 << "" << false << false << int(MsgBox::IdOk) << true
                                             << QStringList{"确定是否发送?\n注：扣费系数为1.5"} << 0;
    QTest::newRow("timed send with balance 0 goes out") << 1.0 << 0 << "" << true << false << int(MsgBox::IdOk) << true
                                                        << QStringList{"确定是否发送?"} << 0;
    QTest::newRow("balance 0 is a balance") << 1.0 << 0 << "" << false << false << int(MsgBox::IdCancel) << false
                                            << QStringList{low} << 0;
    QTest::newRow("balance refused") << 1.0 << 500 << "#GETBAL#ERR#<EOF>" << false << false << int(MsgBox::IdOk) << false
                                     << QStringList{"查询余额失败，不能发送！"} << 0;
    QTest::newRow("balance not a number") << 1.0 << 500 << "#GETBAL#SUC#abc<EOF>" << false << false << int(MsgBox::IdOk)
                                          << false << QStringList{"查询余额返回值不对，不能发送！"} << 0;
    QTest::newRow("silent greeting send: nothing shown") << 1.0 << 500 << "#GETBAL#ERR#<EOF>" << false << true
                                                         << int(MsgBox::IdOk) << false << QStringList() << 0;
    QTest::newRow("silent, too low: no question") << 1.0 << 10 << "" << false << true << int(MsgBox::IdOk) << false
                                                  << QStringList() << 0;
}

void TestSendFaults::balanceGate()
{
    QFETCH(double, coefficient);
    QFETCH(int, balance);
    QFETCH(QString, balanceReply);
    QFETCH(bool, timed);
    QFETCH(bool, silent);
    QFETCH(int, answer);
    QFETCH(bool, started);
    QFETCH(QStringList, shown);
    QFETCH(int, rechargeOpened);
    peer.setChargeCoefficient(coefficient);
    ChargeCoefficient = coefficient;
    peer.setBalance(balance);
    if (!balanceReply.isEmpty())
        peer.setReply("GETBAL", balanceReply);
    if (timed)
        ScheduleArgs = Schedule;
    SilentSend = silent;
    stage(mobiles(timed ? 10 : 100));
    MsgBox::scriptAnswers({answer});

    SendEntry(timed ? 10 : 100, job("hello", true));
    const QStringList sends = {"SENDSMS", "SENDSCHESMS", "SENDA", "SENDC"};
    bool anySend = false;
    for (const QString &w : peer.words())
        anySend = anySend || sends.contains(w);
    QCOMPARE(anySend, started);
    const QStringList boxes = messages();
    QCOMPARE(started ? boxes.mid(0, shown.size()) : boxes, shown);
    QCOMPARE(recharges, rechargeOpened);
    if (!started) {
        QVERIFY(records().isEmpty());
        QCOMPARE(int(peer.words().count("LOGIN")), 1); // the balance's own: no login for a send
    }
    QVERIFY(!SystemBusy);
    QVERIFY(!GatewayKept());
}

void TestSendFaults::unsafeTextRefusedUpFront_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("signature");
    QTest::newRow("field separator in the text") << "a#args#b" << "abc";
    QTest::newRow("end mark in the text") << "a<EOF>b" << "abc";
    QTest::newRow("end mark in lower case") << "a<eof>b" << "abc";
    QTest::newRow("end mark in the signature") << "hello" << "x<EOF>";
}

void TestSendFaults::unsafeTextRefusedUpFront()
{
    QFETCH(QString, text);
    QFETCH(QString, signature);
    CompanySignature = signature;
    stage(mobiles(5));
    QVERIFY(!SendEntry(5, job(text, true)));
    QCOMPARE(messages(), QStringList{"短信内容不能包含“#args#”或“<EOF>”"});
    QVERIFY(peer.transcript().isEmpty());
    QVERIFY(!SystemBusy);
}

void TestSendFaults::oneSendAtATime()
{
    stage(mobiles(5));
    SystemBusy = true; // a receive runs
    QVERIFY(!SendEntry(5, job("hello", true)));
    QCOMPARE(messages(), QStringList{"系统正在发送，请稍后再试！"});
    QVERIFY(peer.transcript().isEmpty());
    QVERIFY(SystemBusy); // still the receive's
    SystemBusy = false;
}

void TestSendFaults::coefficientQuery_data()
{
    QTest::addColumn<bool>("http");
    QTest::addColumn<QString>("reply"); // GETGD reply, empty = the peer's own
    QTest::addColumn<double>("before");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("after");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("normalChannel");

    QTest::newRow("socket 1.5") << false << "#GETGD#SUC#1.5<EOF>" << 1.0 << true << 1.5 << false << 0;
    QTest::newRow("HTTP 1.5") << true << "#GETGD#SUC#1.5<EOF>" << 1.0 << true << 1.5 << false << 0;
    QTest::newRow("refused") << false << "#GETGD#ERR#<EOF>" << 1.2 << false << 1.2 << true << 0;
    QTest::newRow("no mark") << false << "#GETGD#SUC#1.5" << 1.0 << false << 1.0 << true << 0;
    QTest::newRow("zero: back to 1 and the normal channel") << false << "#GETGD#SUC#0<EOF>" << 1.5 << true << 1.0
                                                            << false << 1;
    QTest::newRow("refused while 0: silent") << false << "#GETGD#ERR#<EOF>" << 0.0 << false << 1.0 << false << 1;
}

void TestSendFaults::coefficientQuery()
{
    QFETCH(bool, http);
    QFETCH(QString, reply);
    QFETCH(double, before);
    QFETCH(bool, ok);
    QFETCH(double, after);
    QFETCH(bool, shown);
    QFETCH(int, normalChannel);
    int channel = 0;
    SendEntryHooks().selectNormalChannel = [&channel] { ++channel; };
    peer.setReply("GETGD", reply);
    if (!reply.isEmpty() && !reply.endsWith("<EOF>"))
        ReplyTimeout = 1; // the unfinished reply is waited out
    ChargeCoefficient = before;
    if (http) {
        useHttp();
    } else {
        QString login;
        GatewayRequest(QString(), false, false, false, true, 0, nullptr, login);
        QCOMPARE(login, QString("OK"));
    }
    QCOMPARE(ChargeCoefficientQuery(), ok);
    QCOMPARE(ChargeCoefficient, after);
    QCOMPARE(messages(), shown ? QStringList{"获取通道设置失败\n注：扣费系数以服务器为准"} : QStringList());
    QCOMPARE(channel, normalChannel);
    if (!http) // on the kept connection: no login of its own
        QCOMPARE(peer.words(), (QStringList{"LOGIN", "GETGD"}));
}

void TestSendFaults::recovery_data()
{
    QTest::addColumn<QString>("gateway"); // what GETRET reports: "batch", "other", "none", "silent"
    QTest::addColumn<bool>("http");
    QTest::addColumn<bool>("recordDeleted");
    QTest::addColumn<int>("errCountBefore"); // -1: as the send left it
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("nextTaken"); // the gateway carries the next send's batch out
    QTest::addColumn<bool>("moved");     // something else charged before the next send

    const QString applied = "为避免多发现象，已刷新发送成功记录";
    QTest::newRow("the batch arrived") << "batch" << false << false << -1 << true << applied << true << false;
    QTest::newRow("the batch arrived, HTTP mode") << "batch" << true << false << -1 << true << applied << true << false;
    QTest::newRow("failure count never below 0") << "batch" << false << false << 5 << true << applied << true << false;
    QTest::newRow("another batch arrived") << "other" << false << false << -1 << false << "" << true << false;
    QTest::newRow("nothing arrived") << "none" << false << false << -1 << false << "" << true << false;
    QTest::newRow("the record is gone") << "batch" << false << true << -1 << false << "" << true << false;
    // Without GETRET's answer the balance noted before the batch judges it,
    // before the next send charges anything (it never came).
    QTest::newRow("no answer: the send goes on, its balance tells")
        << "silent" << false << false << -1 << false << "网络连接失败" << true << false;
    QTest::newRow("no answer, the balance moved, the next send refused: still in doubt")
        << "silent" << false << false << -1 << false << "网络连接失败" << false << true;
}

void TestSendFaults::recovery()
{
    QFETCH(QString, gateway);
    QFETCH(bool, http);
    QFETCH(bool, recordDeleted);
    QFETCH(int, errCountBefore);
    QFETCH(bool, applied);
    QFETCH(QString, shown);
    QFETCH(bool, nextTaken);
    QFETCH(bool, moved);

    // A send whose first batch (batch number 1) got no answer, and that
    // neither GETRET nor the balance could judge then, nor before its
    // summary, nor right after the send: the batch stays in doubt.
    // Silences are waited out.
    ReplyTimeout = 1;
    stage(mobiles(80));
    peer.setFault("SENDC", Fault::Lost, 0, 1);
    peer.setFault("GETBAL", Fault::WordErr, 0, 3, 1);
    peer.setFault("GETRET", Fault::Close, 0, 3);
    QVERIFY(!SendEntry(80, job("hello", true)));
    const QStringList unconfirmed = fileLines(ErrMobileCountFile());
    QCOMPARE(unconfirmed.value(1), QString("70"));
    const int id = records().first().id;
    QCOMPARE(records().first().failed, 80);
    QCOMPARE(fileLines(ErrMobileIdFile()), QStringList{QString::number(id)});
    messages();

    if (gateway == "batch")
        peer.setLastBatch(unconfirmed.value(0));
    else if (gateway == "other")
        peer.setLastBatch("1,0101120000000");
    else if (gateway == "silent")
        peer.setFault("GETRET", Fault::Lost);
    // The look before the next send cannot read the balance either.
    if (gateway == "silent")
        peer.setFault("GETBAL", Fault::WordErr, 0, 1);
    if (moved)
        peer.setBalance(peer.balance() - 60);
    if (recordDeleted)
        ExecSqlStatement("delete from tSMSLists where SMSId = ?", false, {id});
    if (errCountBefore >= 0)
        ExecSqlStatement("update tSMSLists set SMSErrCount = ? where SMSId = ?", false, {errCountBefore, id});
    if (http)
        useHttp();

    // The next send, to one other number.
    ExecSqlStatement("delete from tempMobileAll");
    stage({"13800000001"});
    peer.clearTranscript();
    if (!nextTaken)
        peer.setFault("SENDSMS", Fault::WordErr);
    QCOMPARE(SendEntry(1, job("next", true)), nextTaken);

    QCOMPARE(peer.words().contains("GETRET"), true);
    QVERIFY(peer.words().contains("SENDSMS"));
    // An answer settles the doubt, or without one the balance noted before
    // the batch. When neither can, the batch stays in doubt as long as the
    // next send's batch did not reach the gateway (then GETRET could still
    // name it). A settled doubt leaves none of the files.
    const bool inDoubt = moved && !nextTaken;
    for (const QString &file : {ErrMobileCountFile(), ErrMobileFile(), ErrMobileIdFile()})
        QVERIFY2(QFile::exists(AppFile(file)) == inDoubt, qPrintable(file));
    if (inDoubt) {
        QCOMPARE(fileLines(ErrMobileCountFile()).mid(0, 2), unconfirmed.mid(0, 2));
        QCOMPARE(fileLines(ErrMobileIdFile()), QStringList{QString::number(id)});
        QCOMPARE(fileLines(ErrMobileFile()).value(0), mobiles(70).join(','));
    }
    const QStringList boxes = messages();
    if (!shown.isEmpty())
        QVERIFY(boxes.contains(shown));
    else
        QVERIFY(!boxes.contains("为避免多发现象，已刷新发送成功记录"));
    if (!recordDeleted) {
        QSqlQuery q(DataModule1->ADOConnection1());
        q.exec(QStringLiteral("select SMSErrCount, ISsuccess from tSMSLists where SMSId = %1").arg(id));
        QVERIFY(q.next());
        const int expected = applied ? qMax(0, (errCountBefore >= 0 ? errCountBefore : 80) - 70)
                                     : (errCountBefore >= 0 ? errCountBefore : 80);
        QCOMPARE(q.value(0).toInt(), expected);
        QCOMPARE(q.value(1).toInt() == 1, applied);
        const RecordRow first = records().first();
        QCOMPARE(int(first.delivered.size()), applied ? 70 : 0);
        if (applied) {
            const QStringList batch = mobiles(70);
            QCOMPARE(first.delivered, QSet<QString>(batch.begin(), batch.end()));
        }
    }
}

void TestSendFaults::dailyLog_data()
{
    const QString stamp = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\|";
    const QString first70 = QRegularExpression::escape(mobiles(70).join(','));
    const QString last10 = QRegularExpression::escape(mobiles(10, "139", 70).join(','));
    const QString five = QRegularExpression::escape(mobiles(5).join(','));
    QTest::addColumn<int>("recipients");
    QTest::addColumn<bool>("http");
    QTest::addColumn<bool>("timed");
    QTest::addColumn<bool>("saveLog");
    QTest::addColumn<QStringList>("lines"); // patterns, in order

    QTest::newRow("bulk") << 80 << false << false << true
                          << QStringList{"余额:10000", stamp + "hello#args#", "#SENDA#SUC#1<EOF>",
                                         stamp + "I0\\|0\\|70\\|" + first70, "#SENDC#SUC#<EOF>",
                                         stamp + "I0\\|70\\|10\\|" + last10, "#SENDC#SUC#<EOF>",
                                         stamp + "成功发送80条。"};
    QTest::newRow("single") << 5 << false << false << true
                            << QStringList{"余额:10000", stamp + "I0\\|0\\|5\\|hello\\|" + five, "#SENDSMS#SUC#<EOF>",
                                           stamp + "成功发送5条。"};
    QTest::newRow("HTTP") << 5 << true << false << true
                          << QStringList{"余额:10000", stamp + "\\|I0\\|0\\|5\\|hello\\|" + five, "#SENDSMS#SUC#<EOF>",
                                         stamp + "成功发送5条。"};
    QTest::newRow("HTTP, timed") << 5 << true << true << true
                                 << QStringList{"余额:10000", stamp + "\\|#args#20300101120000\\|\\|I0\\|0\\|5\\|hello\\|" + five,
                                                "#SENDSCHESMS#SUC#<EOF>", stamp + "成功发送5条。"};
    QTest::newRow("exchange log off") << 80 << false << false << false << QStringList{"余额:10000"};
}

void TestSendFaults::dailyLog()
{
    QFETCH(int, recipients);
    QFETCH(bool, http);
    QFETCH(bool, timed);
    QFETCH(bool, saveLog);
    QFETCH(QStringList, lines);
    if (http)
        useHttp();
    if (timed)
        ScheduleArgs = Schedule;
    SaveExchangeLog = saveLog;
    CompanySignature.clear();
    stage(mobiles(recipients));
    QVERIFY(SendEntry(recipients, job("hello", false)));
    const QStringList written = logLines();
    QCOMPARE(written.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(QRegularExpression("^" + lines.at(i) + "$").match(written.at(i)).hasMatch(),
                 qPrintable(written.at(i)));
}

// A real send in a child process (this program started with "--send-child"),
// killed with SIGKILL while the third of five batches waits for its answer
// (the gateway took it). The next send records what the gateway took, also
// in a folder with a past: the recovery files of an older fault that GETRET
// can never settle (they name a batch the gateway never carried out), or an
// earlier send whose batch never reached the gateway, which the balance
// judged not taken (it leaves no recovery files).
void TestSendFaults::killedMidSend_data()
{
    QTest::addColumn<int>("recipients");
    QTest::addColumn<QString>("past"); // "", "old files", "lost batch"
    QTest::newRow("one slice") << 350 << "";
    QTest::newRow("more than one slice") << 4900 << "";
    QTest::newRow("old recovery files in the folder") << 350 << "old files";
    QTest::newRow("an earlier batch that never reached the gateway") << 350 << "lost batch";
}

void TestSendFaults::killedMidSend()
{
    QFETCH(int, recipients);
    QFETCH(QString, past);
    QSet<int> lost;
    if (past == "old files") {
        QVERIFY(LeaveOlderFault(*folder));
    } else if (past == "lost batch") {
        ReplyTimeout = 1; // the lost batch's silence is waited out
        stage(mobiles(150, "137"));
        peer.setFault("SENDC", Fault::Lost, 0, 1, 1);
        QVERIFY(!SendEntry(150, job("earlier", true)));
        lost << positions(peer, "SENDC").at(1);
        QVERIFY(!QFile::exists(AppFile(ErrMobileCountFile())));
        peer.clearFaults();
        ExecSqlStatement("delete from tempMobileAll");
    }
    const int balance = peer.balance();
    const int before = int(peer.words().count("SENDC"));
    const QStringList numbers = mobiles(recipients);
    stage(numbers);
    peer.setFault("SENDC", Fault::Late, 300, 2);
    WhenReceived third(peer, "SENDC", before + 2, [&] { peer.setFault("SENDC", Fault::Silent); });

    QVERIFY(KillSendChild(TChildSend::Sms, folder->path(), peer, "DEMO", "demo",
                          [&] { return peer.words().count("SENDC") >= before + 3; }));
    QCOMPARE(int(peer.words().count("SENDC")), before + 3);

    // What the killed send left: its journal, whose last line names the
    // batch in doubt as the gateway got it (number and marker).
    const Request inDoubt = requests(peer, "SENDC").last();
    QCOMPARE(lastJournalLine(), "B 140 70 3 " + inDoubt.fields.value(7));

    nextSendSettlesThird(recipients, balance, lost);
}

// A send of zipped number files killed while the gateway, which took the
// second upload, holds back its answer: the upload was named before it went
// out, and the next send counts it delivered.
void TestSendFaults::killedMidUpload()
{
    peer.setBalance(100000);
    const QStringList numbers = mobiles(FileBatchSize + 10);
    stage(numbers);
    peer.setFault("SENDFILE1", Fault::Late, 300, 1, 1);
    WhenReceived second(peer, "SENDFILE1", 2, [&] { peer.setFault("SENDFILE2", Fault::Silent); });
    QVERIFY(KillSendChild(TChildSend::Sms, folder->path(), peer, "DEMO", "demo", [&] {
        const QList<GatewayPeer::FileUpload> uploads = peer.fileUploads();
        return uploads.size() == 2 && uploads.last().complete;
    }));
    QCOMPARE(lastJournalLine(),
             QString("B %1 10 1 ").arg(FileBatchSize) + peer.fileUploads().last().marker);
    // The upload's numbers were zipped in memory: the kill left no numbers
    // file nor archive behind.
    QVERIFY(!QFileInfo::exists(folder->path("upload")));
    QVERIFY(!QFileInfo::exists(folder->path("tempMobile2.zip")));

    nextSendSettles();
    const RecordRow killed = records().first();
    QCOMPARE(int(killed.delivered.size()), numbers.size());
    QCOMPARE(killed.failed, 0);
    QCOMPARE(peer.balance(), 100000 - int(numbers.size()) - 1);
}

// A send killed while its third batch of five waits for its answer, the
// gateway having taken that batch or never got it. The next start stores
// the killed send's records and names the batch in doubt; while the gateway
// does not answer GETRET the three recovery files stay for a later look.
// Its answer settles the doubt (the batch delivered in the record, or left
// failed), and then none of the files is left, also in a folder with a past
// (an older fault's files). A stop between the correction and the removal
// of the files leaves them all: the next look corrects nothing twice.
void TestSendFaults::killedSendDoubtSettled_data()
{
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("past");
    QTest::newRow("taken") << true << false;
    QTest::newRow("taken, folder with a past") << true << true;
    QTest::newRow("never reached the gateway") << false << false;
    QTest::newRow("never reached the gateway, folder with a past") << false << true;
}

void TestSendFaults::killedSendDoubtSettled()
{
    QFETCH(bool, taken);
    QFETCH(bool, past);
    if (past)
        QVERIFY(LeaveOlderFault(*folder));
    const int balance = peer.balance();
    stage(mobiles(350));
    peer.setFault("SENDC", Fault::Late, 300, 2);
    WhenReceived third(peer, "SENDC", 2, [&] { peer.setFault("SENDC", taken ? Fault::Silent : Fault::Lost); });
    QVERIFY(KillSendChild(TChildSend::Sms, folder->path(), peer, "DEMO", "demo",
                          [&] { return peer.words().count("SENDC") >= 3; }));
    const Request inDoubt = requests(peer, "SENDC").at(2);
    const QSet<int> lost = taken ? QSet<int>() : QSet<int>{positions(peer, "SENDC").at(2)};
    peer.clearFaults();
    const auto killed = [] {
        for (const RecordRow &row : records())
            if (row.content.startsWith("hello"))
                return row;
        return RecordRow();
    };
    // A start: the records first, then the question about the batch in doubt.
    const auto startAgain = [] {
        RecoverSendJournal();
        SettleUnconfirmedBatch(true);
    };
    const QStringList files{ErrMobileCountFile(), ErrMobileFile(), ErrMobileIdFile()};

    // Neither GETRET nor the balance answers: the batch stays in doubt, with
    // the balance before it (the send's, less its two confirmed batches).
    peer.setFault("GETRET", Fault::Close);
    peer.setFault("GETBAL", Fault::WordErr);
    startAgain();
    QCOMPARE(fileLines(ErrMobileCountFile()).mid(0, 2), (QStringList{"3," + inDoubt.fields.value(7), "70"}));
    QCOMPARE(fileLines(ErrMobileFile()), QStringList{inDoubt.fields.value(6)});
    QCOMPARE(fileLines(ErrMobileIdFile()), QStringList{QString::number(killed().id)});
    TUnconfirmedBatch noted;
    QVERIFY(ReadUnconfirmedBatch(&noted));
    QCOMPARE(noted.BalanceBefore, qint64(balance - 140));
    QCOMPARE(noted.Cost, qint64(70));
    QCOMPARE(killed().failed, 210);

    peer.clearFaults();
    QList<QByteArray> left;
    for (const QString &file : files)
        left << folder->read(file);
    startAgain();
    for (const QString &file : files)
        QVERIFY2(!QFile::exists(AppFile(file)), qPrintable(file));
    const RecordRow settled = killed();
    QCOMPARE(int(settled.delivered.size()), taken ? 210 : 140);
    QCOMPARE(settled.errCount, taken ? 140 : 210);
    verifyRecords(peer, lost);

    // Stopped before the files went: they are all there at the next start.
    for (qsizetype i = 0; i < files.size(); ++i)
        folder->write(files.at(i), left.at(i));
    startAgain();
    for (const QString &file : files)
        QVERIFY2(!QFile::exists(AppFile(file)), qPrintable(file));
    QCOMPARE(killed().errCount, settled.errCount);
    QCOMPARE(killed().delivered, settled.delivered);
    QCOMPARE(peer.balance(), balance - int(settled.delivered.size()));
}

// A single command (no marker: GETRET can never name it) left in doubt by
// a send killed while the gateway, which took it, held back its answer: the
// next start records its numbers apart from the plain failures, with the
// balance before it; while the balance cannot be read they stay so, and the
// recovery files name the batch; once it can, the balance settles it. The
// recovery files an older program left for such a batch ("n," and no
// balance to settle it by) leave its numbers in doubt, for the user: they
// are never settled as failed.
void TestSendFaults::unnamedBatchLeftBehind_data()
{
    QTest::addColumn<bool>("killed"); // else an older program's files
    QTest::addColumn<bool>("olderNote"); // the doubt left as an older version kept it: files and note
    QTest::newRow("killed while a single command waits") << true << false;
    QTest::newRow("killed, kept by an older version: the files and its note") << true << true;
    QTest::newRow("an older program's files of a single command") << false << false;
}

void TestSendFaults::unnamedBatchLeftBehind()
{
    QFETCH(bool, killed);
    QFETCH(bool, olderNote);
    const int balance = peer.balance();
    int id = 1;
    int count = 2;
    if (killed) {
        count = 50;
        stage(mobiles(count));
        peer.setFault("SENDSMS", Fault::Silent);
        QVERIFY(KillSendChild(TChildSend::Sms, folder->path(), peer, "DEMO", "demo",
                              [&] { return peer.words().count("SENDSMS") >= 1; }));
        QCOMPARE(peer.balance(), balance - count);
        QVERIFY(lastJournalLine().startsWith("B 0 50 1"));
    } else {
        QVERIFY(LeaveOlderFault(*folder));
        folder->write(ErrMobileCountFile(), "1,\r\n2\r\n");
    }
    peer.clearFaults();
    const auto inDoubt = [] {
        return QueryInteger("select count(*) from tSMSListsChild where errorCode = ?", {InDoubtErrorCode()});
    };
    const auto startAgain = [] {
        RecoverSendJournal();
        SettleUnconfirmedBatch(true);
    };
    const QStringList files{ErrMobileCountFile(), ErrMobileFile(), ErrMobileIdFile()};

    // The balance cannot be read: nothing settles, GETRET is not asked.
    peer.setFault("GETBAL", Fault::WordErr);
    startAgain();
    QCOMPARE(inDoubt(), count);
    // A batch without marker is kept once, in the place the balance settles.
    TUnconfirmedBatch unconfirmed;
    QVERIFY(!ReadUnconfirmedBatch(&unconfirmed));
    if (killed) {
        id = records().first().id;
        TBatchInDoubt noted;
        QVERIFY(ReadBatchInDoubt(&noted));
        QCOMPARE(noted.RecordIds, QList<int>{id});
        QCOMPARE(noted.BalanceBefore, qint64(balance));
        QCOMPARE(noted.Cost, qint64(50));
    }
    for (const QString &file : {ErrMobileCountFile(), ErrMobileIdFile()})
        QVERIFY2(QFile::exists(AppFile(file)) == killed, qPrintable(file));
    QVERIFY(!QFile::exists(AppFile(OlderBatchNoteFile())));
    // An older version kept the batch twice: in the recovery files, and
    // with the balance before it in a note of its own. It is one batch.
    if (olderNote) {
        folder->write(ErrMobileCountFile(), "1,\r\n50\r\n");
        folder->write(ErrMobileFile(), mobiles(count).join(',').toLatin1() + "\r\n");
        folder->write(ErrMobileIdFile(), QByteArray::number(id) + "\r\n");
        folder->write(OlderBatchNoteFile(), QByteArray::number(id) + "\r\n" + QByteArray::number(balance) + "\r\n50\r\n");
        QVERIFY(!ReadUnconfirmedBatch(&unconfirmed));
        TBatchInDoubt noted;
        QVERIFY(ReadBatchInDoubt(&noted));
        QCOMPARE(noted.RecordIds, QList<int>{id});
    }

    peer.clearFaults();
    startAgain();
    for (const QString &file : files + QStringList{OlderBatchNoteFile()})
        QVERIFY2(!QFile::exists(AppFile(file)), qPrintable(file));
    QCOMPARE(inDoubt(), killed ? 0 : count);
    QCOMPARE(QueryInteger("select SMSErrCount from tSMSLists where SMSId = ?", {id}), killed ? 0 : count);
    if (killed)
        verifyRecords(peer);
    QCOMPARE(peer.balance(), balance - (killed ? count : 0));
    QVERIFY(!peer.words().contains("GETRET"));
}

// The next send records the part of the send of batches of 70 that was
// stopped while its third batch waited (two batches confirmed), asks GETRET
// about the third (the gateway took it) and counts it delivered. balance:
// the account's before that send; lost: numbers of an earlier send the
// gateway never got.
void TestSendFaults::nextSendSettlesThird(int recipients, int balance, const QSet<int> &lost)
{
    nextSendSettles();
    RecordRow killed;
    for (const RecordRow &row : records())
        if (row.content.startsWith("hello"))
            killed = row;
    QCOMPARE(int(killed.delivered.size()), 210);
    QCOMPARE(killed.failed, recipients - 210);
    verifyRecords(peer, lost);
    QCOMPARE(peer.balance(), balance - 210 - 1);
}

// A machine that loses its power while the third of five batches waits for
// its answer (the gateway took it) keeps only what the send put on the disk
// before that batch went out: the journal, whose line names the batch. What
// came after (the records, the recovery files) is gone. The next send
// records the part and settles the batch with the gateway. The same from a
// journal an earlier program left (killed while it waited): its line names
// nothing, the recovery files it wrote before the batch name the batch.
void TestSendFaults::powerCutMidSend_data()
{
    QTest::addColumn<bool>("earlierProgram");
    QTest::newRow("power cut") << false;
    QTest::newRow("killed, journal of an earlier program") << true;
}

void TestSendFaults::powerCutMidSend()
{
    QFETCH(bool, earlierProgram);
    const int balance = peer.balance();
    ReplyTimeout = 1; // the third batch's silence is waited out
    stage(mobiles(350));
    peer.setFault("SENDC", Fault::Late, 300, 2);
    WhenReceived third(peer, "SENDC", 2, [&] {
        peer.setFault("SENDC", Fault::Silent);
        peer.setFault("GETRET", Fault::Close);
        peer.setFault("GETBAL", Fault::WordErr);
    });
    QByteArray onDisk;
    WhenReceived waiting(peer, "SENDC", 3, [&] { onDisk = folder->read(SendJournalFile()); });
    QVERIFY(!SendEntry(350, job("hello", true)));
    QVERIFY(!onDisk.isEmpty());
    for (const char *table : {"tSMSListsChild", "tSMSLists", "tStoredJournal"})
        QVERIFY(ExecSqlStatement(QStringLiteral("delete from ") + table));
    for (const QString &name : {ErrMobileFile(), ErrMobileCountFile(), ErrMobileIdFile()})
        QFile::remove(AppFile(name));
    const Request inDoubt = requests(peer, "SENDC").at(2);
    const QByteArray line = "B 140 70 3 " + inDoubt.fields.value(7).toLatin1();
    QVERIFY(onDisk.contains(line + '\n'));
    if (earlierProgram) {
        onDisk.replace(line, QByteArray("B 140 70").leftJustified(line.size(), '\0'));
        QVERIFY(WriteUnconfirmedBatch(numbersOf(inDoubt.fields.value(6)), 3, inDoubt.fields.value(7), 70));
    }
    folder->write(SendJournalFile(), onDisk);

    nextSendSettlesThird(350, balance);
}

// A program folder whose disk has no room left: nothing goes out, the user
// reads why, and the window keeps its text.
void TestSendFaults::diskFullBeforeSend()
{
    SmallDisk disk(SmallDisk::Room, 2 << 20);
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    stage(mobiles(80));
    disk.fill();
    bool cleared = false;
    TSmsSendJob j = job("hello", true);
    j.Finished = [&cleared](bool) { cleared = true; };
    QVERIFY(!SendEntry(80, j));

    const QStringList shown = messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith("操作失败\n") && shown.first().size() > 6, qPrintable(shown.first()));
    QVERIFY(!cleared);
    for (const QString &word : {"SENDA", "SENDC", "SENDSMS", "LOGIN"})
        QVERIFY(!peer.words().contains(word));
    QCOMPARE(peer.balance(), 10000);
    QVERIFY(!SystemBusy);
}

// The disk fills while a send runs: the send stops before the next batch
// and says plainly that its records wait. The window keeps its text for
// the numbers to which nothing went out; when every number got a part of
// the text, the window ends as after any send, its text emptied. Once
// there is room again, the next send records first exactly what the
// gateway took; nothing is charged twice.
void TestSendFaults::diskFillsMidSend_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("recipients");
    QTest::addColumn<int>("batches"); // the batches out when the disk is full
    QTest::addColumn<bool>("partEnds"); // the part is over then: nothing more goes out

    QTest::newRow("one part of five batches, filled at the second") << "hello" << 350 << 2 << false;
    // 150 single-byte characters: two parts of two batches each; the first
    // part's record finds the disk full.
    QTest::newRow("two parts, filled at the first part's last batch") << Ascii150 << 140 << 2 << true;
}

void TestSendFaults::diskFillsMidSend()
{
    QFETCH(QString, text);
    QFETCH(int, recipients);
    QFETCH(int, batches);
    QFETCH(bool, partEnds);
    SmallDisk disk(SmallDisk::Room, 2 << 20);
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    stage(mobiles(recipients));
    TSmsSendJob j = job(text, false);
    const int total = messageTotal(j);
    bool cleared = false;
    j.Finished = [&cleared](bool) { cleared = true; };
    // The disk fills while the gateway works on the batch.
    peer.setFault("SENDC", Fault::Late, 300, 1, batches - 1);
    {
        WhenReceived full(peer, "SENDC", batches, [&] { disk.fill(); });
        QVERIFY(!SendEntry(total, j));
    }

    QCOMPARE(int(peer.words().count("SENDC")), batches);
    QCOMPARE(int(peer.words().count("SENDA")), 1);
    const int charged = 10000 - peer.balance();
    QCOMPARE(charged, batches * 70);
    QVERIFY(charged < total);
    QCOMPARE(cleared, partEnds);
    const QStringList shown = messages();
    QVERIFY2(!shown.isEmpty() && shown.last().contains("发送记录暂未保存"), qPrintable(shown.join('|')));
    QVERIFY(shown.last().startsWith(QStringLiteral("成功发送%1条,失败").arg(charged)));
    QCOMPARE(shown.last().contains("点击“立即发送”"), !partEnds);
    QCOMPARE(shown.last().contains("发送失败记录"), partEnds);

    // Room again: the next send records the waiting part first.
    disk.release();
    peer.clearFaults();
    ExecSqlStatement("delete from tempMobileAll");
    stage({"13800000001"});
    QVERIFY(SendEntry(1, job("next", false)));
    QVERIFY(!QFile::exists(AppFile(SendJournalFile())));
    verifyRecords(peer);
    QCOMPARE(peer.balance(), 10000 - charged - 1);
    const RecordRow first = records().first();
    QCOMPARE(int(first.delivered.size()), charged);
}

SEND_CHILD_TEST_MAIN(TestSendFaults)
#include "tst_sendfaults.moc"
