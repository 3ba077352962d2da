// A batch of the SMS send engine whose answer was lost, against the gateway
// peer: the connection closed, the answer held back past the time-out, or
// the request never carried out. GETRET names a bulk batch or number file,
// the balance judges the others and what GETRET does not answer about; what
// neither can judge stays in doubt and is looked at again before the send
// sums up, after it, and before the next send charges anything. The summary
// says what the gateway took and what is still in doubt, no box contradicts
// it, and the records agree with what the peer charged.
#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewayfixture.h"
#include "gatewaypeer.h"
#include "send/fileupload.h"
#include "send/recordwriter.h"
#include "send/sendengine.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "sendenginefixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using Fault = GatewayPeer::Fault;
using Request = GatewayPeer::Request;
using namespace sendfixture;

class TestLostAnswers : public SendEngineFixture {
    Q_OBJECT

    // A send whose held answers are waited out and whose batch in doubt is
    // not asked about again meanwhile, from the balance start; in HTTP mode
    // for way "http".
    void waitOutLostAnswers(const QString &way, int start)
    {
        if (way == "http")
            useHttp();
        ReplyTimeout = 1;
        UnconfirmedBatchRetryMs = 60000;
        peer.setBalance(start);
    }
private slots:
    void unansweredBatch_data();
    void unansweredBatch();
    void lostAnswerJudged_data();
    void lostAnswerJudged();
    void lostAnswerToldOnce_data();
    void lostAnswerToldOnce();
    void earlierBatchKeptUntilSettled_data();
    void earlierBatchKeptUntilSettled();
};

void TestLostAnswers::unansweredBatch_data()
{
    QTest::addColumn<QString>("way"); // bulk, single, http
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<double>("coefficient");
    QTest::addColumn<int>("getretSilences"); // GETRET requests closed unanswered from the lost batch on
    QTest::addColumn<bool>("balanceUnreadable");
    QTest::addColumn<bool>("countedSent");
    // The batch neither GETRET nor the balance could judge: "now" settled by
    // GETRET before the summary (the gateway took it), "later" once the
    // gateway answers again after it, "not taken" settled before the summary
    // as never carried out; "" none to settle.
    QTest::addColumn<QString>("settled");

    QTest::newRow("GETRET: taken, the send goes on") << "bulk" << Fault::Silent << 1.0 << 0 << false << true << "";
    QTest::newRow("GETRET: not taken, failed") << "bulk" << Fault::Lost << 1.0 << 0 << false << false << "";
    QTest::newRow("GETRET: not taken, though the balance cannot be read")
        << "bulk" << Fault::Lost << 1.0 << 0 << true << false << "";
    QTest::newRow("GETRET silent: charged, sent") << "bulk" << Fault::Silent << 1.0 << 1 << false << true << "";
    QTest::newRow("GETRET silent: not charged, failed") << "bulk" << Fault::Lost << 1.0 << 1 << false << false << "";
    QTest::newRow("GETRET silent: charged, coefficient 1.5") << "bulk" << Fault::Silent << 1.5 << 1 << false << true << "";
    QTest::newRow("GETRET silent: not charged, coefficient 1.5")
        << "bulk" << Fault::Lost << 1.5 << 1 << false << false << "";
    QTest::newRow("neither tells: settled after the send") << "bulk" << Fault::Silent << 1.0 << 1 << true << false << "now";
    QTest::newRow("neither tells, gateway silent: settled when it answers")
        << "bulk" << Fault::Silent << 1.0 << 3 << true << false << "later";
    QTest::newRow("neither tells, not carried out: settled after the send")
        << "bulk" << Fault::Lost << 1.0 << 1 << true << false << "not taken";
    QTest::newRow("single command not charged") << "single" << Fault::Lost << 1.0 << 0 << false << false << "";
    QTest::newRow("single command charged") << "single" << Fault::Silent << 1.0 << 0 << false << true << "";
    QTest::newRow("HTTP not charged") << "http" << Fault::Lost << 1.0 << 0 << false << false << "";
    QTest::newRow("HTTP charged") << "http" << Fault::Silent << 1.0 << 0 << false << true << "";
}

void TestLostAnswers::unansweredBatch()
{
    QFETCH(QString, way);
    QFETCH(Fault, fault);
    QFETCH(double, coefficient);
    QFETCH(int, getretSilences);
    QFETCH(bool, balanceUnreadable);
    QFETCH(bool, countedSent);
    QFETCH(QString, settled);
    if (way == "http")
        useHttp();
    peer.setChargeCoefficient(coefficient);
    ChargeCoefficient = coefficient;
    const bool bulk = way == "bulk";
    const int recipients = bulk ? 150 : 60;
    // The second batch goes unanswered, after one confirmed batch; its
    // silence is waited out.
    ReplyTimeout = 1;
    const QString word = stageThreeBatches(bulk);
    WhenReceived spoil(peer, word, 1, [&] {
        peer.setFault(word, fault, 0, 1);
        if (balanceUnreadable)
            peer.setFault("GETBAL", Fault::WordErr);
        if (getretSilences > 0)
            peer.setFault("GETRET", Fault::Close, 0, getretSilences);
    });
    UnconfirmedBatchRetryMs = 20;
    const bool result = SendEntry(recipients, job("hello", true));
    QCOMPARE(result, countedSent);

    const QList<int> sent = positions(peer, word);
    QCOMPARE(int(sent.size()), countedSent ? 3 : 2);
    // GETRET (a batch without marker: the balance) over its own connection,
    // the balance when GETRET does not answer; the next batch on a new one.
    if (countedSent && way != "http")
        QCOMPARE(peer.words().mid(sent.at(1), sent.at(2) - sent.at(1)),
                 !bulk                ? QStringList({word, "LOGIN", "GETBAL", "LOGIN"})
                 : getretSilences > 0 ? QStringList({word, "LOGIN", "GETRET", "LOGIN", "GETBAL", "LOGIN"})
                                      : QStringList({word, "LOGIN", "GETRET", "LOGIN"}));
    const QStringList shown = messages();
    // A batch nothing could judge is looked at once more before the
    // summary, which says what became of it: no box of its own, and none
    // after the summary that says otherwise.
    QVERIFY(!shown.contains("系统无法得到最后一批的状态,如果余额变化了就说明发送成功"));
    QVERIFY(!shown.contains("为避免多发现象，已刷新发送成功记录"));
    const QString failedHint = "\n您可以到“发送失败记录”中重发！";
    if (settled == "now")
        QCOMPARE(shown.filter(QRegularExpression("^成功发送")), QStringList{"成功发送140条,失败10条。" + failedHint});
    if (settled == "not taken")
        QCOMPARE(shown.filter(QRegularExpression("^成功发送")), QStringList{"成功发送70条,失败80条。" + failedHint});
    if (settled == "later")
        QCOMPARE(shown.filter(QRegularExpression("^成功发送")),
                 QStringList{"成功发送70条,失败10条,另有70条无法确定是否发送成功。\n"
                             "系统无法得到最后一批的状态,如果余额变化了就说明发送成功。确定之前请不要重发这些号码，"
                             "以免重复扣费。" +
                             failedHint});

    // Recovery files only for a batch still in doubt: one the balance
    // showed not charged never reached the gateway, and one GETRET answered
    // about is settled; neither leaves a file.
    const bool inDoubt = settled == "later";
    for (const QString &file : {ErrMobileCountFile(), ErrMobileFile(), ErrMobileIdFile()})
        QVERIFY2(QFile::exists(AppFile(file)) == inDoubt, qPrintable(file));
    QCOMPARE(UnconfirmedBatchWatched(), settled == "later");
    if (inDoubt) {
        const QStringList count = fileLines(ErrMobileCountFile());
        const Request second = peer.transcript().at(sent.at(1));
        const QString list = bulk ? second.fields.value(6) : second.fields.value(1);
        const QString marker = bulk ? second.fields.value(7) : QString();
        QCOMPARE(count.value(0).section(',', 0, 0), QString("2"));
        if (way != "http")
            QCOMPARE(count.value(0), "2," + marker);
        QCOMPARE(count.value(1), QString::number(numbersOf(list).size()));
        QCOMPARE(fileLines(ErrMobileFile()), QStringList{list});
        const QList<RecordRow> rows = records();
        QCOMPARE(fileLines(ErrMobileIdFile()), QStringList{QString::number(rows.first().id)});
    }
    if (settled == "later") {
        // Nothing is asked while another send runs.
        SystemBusy = true;
        QTest::qWait(100);
        QVERIFY(QFile::exists(AppFile(ErrMobileCountFile())));
        SystemBusy = false;
        QTRY_VERIFY(!QFile::exists(AppFile(ErrMobileCountFile())));
        QVERIFY(!UnconfirmedBatchWatched());
        QVERIFY(!QFile::exists(AppFile(ErrMobileFile())));
        QVERIFY(!QFile::exists(AppFile(ErrMobileIdFile())));
    }
    if (settled == "later")
        QVERIFY(messages().contains("为避免多发现象，已刷新发送成功记录"));
    // Undelivered numbers are never recorded as sent, and what the gateway
    // took is recorded delivered once the doubt is settled.
    QSet<int> lost;
    if (fault == Fault::Lost)
        lost << sent.at(1);
    verifyRecords(peer, lost);
}

// The gateway takes a number file or a single command (or never gets it)
// and its answer never comes: the connection closes, or the answer is held
// back past the time-out. The send judges the batch before it sums up:
// GETRET names a number file, the balance judges a single command (it
// carries no marker) and a file GETRET does not answer about. The summary
// says what the gateway took, and the send goes on or stops as it judged.
// When nothing can judge it (the gateway refuses logins meanwhile, or
// something else moved the balance), the summary says so and the batch
// stays in doubt: a file in its recovery files, a single command's numbers apart
// from the plain failures with the balance noted before them. The next send
// settles it before it asks "确定是否发送?" (a balance still moved leaves
// the numbers in doubt, for the user), and the records agree with what the
// gateway took; it took each number once.
void TestLostAnswers::lostAnswerJudged_data()
{
    QTest::addColumn<QString>("way");       // file (11,900 numbers: files of 10,100 and 1,800), single (50), http (50)
    QTest::addColumn<Fault>("fault");       // on the last chunk of the first file, or on the command
    QTest::addColumn<QString>("meanwhile"); // "", "GETRET silent", "GETRET refused", "next file refused", "unreachable", "charged elsewhere"
    QTest::addColumn<int>("sent");          // as the summary counts them

    QTest::newRow("file, connection closed: GETRET tells taken") << "file" << Fault::Close << "" << 11900;
    QTest::newRow("file, answer held back: GETRET tells taken") << "file" << Fault::Silent << "" << 11900;
    QTest::newRow("file, GETRET silent: the balance tells taken") << "file" << Fault::Close << "GETRET silent" << 11900;
    QTest::newRow("file, GETRET refused: the balance tells taken") << "file" << Fault::Close << "GETRET refused" << 11900;
    QTest::newRow("file taken, the next file refused") << "file" << Fault::Close << "next file refused" << 10100;
    QTest::newRow("file never got: GETRET tells") << "file" << Fault::Lost << "" << 0;
    QTest::newRow("file, logins refused: in doubt") << "file" << Fault::Close << "unreachable" << 0;
    QTest::newRow("single, connection closed: the balance tells taken") << "single" << Fault::Close << "" << 50;
    QTest::newRow("single, logins refused: in doubt") << "single" << Fault::Close << "unreachable" << 0;
    QTest::newRow("single never got, something else charged: in doubt")
        << "single" << Fault::Lost << "charged elsewhere" << 0;
    QTest::newRow("HTTP, no reply, balance unreadable: in doubt") << "http" << Fault::Close << "unreachable" << 0;
}

void TestLostAnswers::lostAnswerJudged()
{
    QFETCH(QString, way);
    QFETCH(Fault, fault);
    QFETCH(QString, meanwhile);
    QFETCH(int, sent);
    const bool file = way == "file";
    const int start = 100000;
    waitOutLostAnswers(way, start);
    const int total = file ? 11900 : 50;
    const QStringList numbers = mobiles(total);
    stage(numbers);
    const QString word = file ? "SENDFILE2" : "SENDSMS";
    // The lost request: the first file's last chunk, or the command.
    const int lostAt = file ? FileChunkCount(ZipOneMember("up1.txt", numbers.mid(0, FileBatchSize).join(',').toLatin1() +
                                                                         "\r\n")
                                                 .size())
                            : 1;
    peer.setFault(word, fault, 0, 1, lostAt - 1);
    if (meanwhile == "GETRET silent")
        peer.setFault("GETRET", Fault::Close);
    if (meanwhile == "GETRET refused")
        peer.setFault("GETRET", Fault::Err);
    if (meanwhile == "next file refused")
        peer.setFault("SENDFILE1", Fault::WordErr, 0, 1, 1);
    // Logins refused from the charge coefficient's query on (answered late,
    // so that the refusal is in place before the batch goes); in HTTP mode,
    // where each request logs in, the balance refused.
    std::unique_ptr<WhenReceived> refuse;
    if (meanwhile == "unreachable" && way == "http") {
        peer.setFault("GETBAL", Fault::WordErr, 0, -1, 1);
    } else if (meanwhile == "unreachable") {
        peer.setFault("GETGD", Fault::Late, 300, 1);
        refuse = std::make_unique<WhenReceived>(peer, "GETGD", 1, [&] { peer.setFault("LOGIN", Fault::WordErr); });
    }
    std::unique_ptr<WhenReceived> elsewhere;
    if (meanwhile == "charged elsewhere")
        elsewhere = std::make_unique<WhenReceived>(peer, word, lostAt, [&] { peer.setBalance(peer.balance() - 60); });

    QCOMPARE(SendEntry(total, job("hello", true)), sent == total);
    refuse.reset();
    elsewhere.reset();
    const QStringList shown = messages();
    // The summary counts what may have gone apart from what failed, and
    // says why: nothing else tells of it.
    const bool inDoubt = meanwhile == "unreachable" || meanwhile == "charged elsewhere";
    const int doubt = inDoubt ? (file ? FileBatchSize : total) : 0;
    QString summary = QStringLiteral("成功发送%1条").arg(sent);
    if (total - sent - doubt > 0)
        summary += QStringLiteral(",失败%1条").arg(total - sent - doubt);
    if (doubt > 0)
        summary += QStringLiteral(",另有%1条无法确定是否发送成功").arg(doubt);
    summary += "。";
    if (doubt > 0)
        summary += "\n系统无法得到最后一批的状态,如果余额变化了就说明发送成功。确定之前请不要重发这些号码，以免重复扣费。";
    if (total - sent - doubt > 0)
        summary += "\n您可以到“发送失败记录”中重发！";
    QCOMPARE(shown.filter(QRegularExpression("^成功发送")), QStringList{summary});
    QVERIFY(!shown.contains("为避免多发现象，已刷新发送成功记录"));
    QVERIFY(!shown.contains("系统无法得到最后一批的状态,如果余额变化了就说明发送成功"));
    QCOMPARE(LastSentCount, sent);
    // A taken file lets the send go on with the next one.
    if (file)
        QCOMPARE(int(requests(peer, "SENDFILE1").size()), sent > 0 ? 2 : 1);
    const QSet<int> lost = fault == Fault::Lost && !file ? QSet<int>{positions(peer, word).first()} : QSet<int>();
    const RecordRow record = records().first();
    QCOMPARE(int(record.delivered.size()), sent);
    QCOMPARE(record.errCount, total - sent);
    if (!inDoubt)
        verifyRecords(peer, lost);

    // A single command's numbers in doubt stay apart from the plain
    // failures. The doubt is named for a later look (a file for GETRET, a
    // single command by the balance before it) while the gateway does not
    // answer; a balance something else moved can never tell, which the look
    // right after the send finds.
    const int doubtRows = QueryInteger("select count(*) from tSMSListsChild where errorCode = ?", {InDoubtErrorCode()});
    QCOMPARE(doubtRows, inDoubt && !file ? total : 0);
    // A file in the place GETRET settles, a single command in the place the
    // balance settles.
    const bool named = meanwhile == "unreachable";
    TUnconfirmedBatch unconfirmed;
    TBatchInDoubt noted;
    QCOMPARE(ReadUnconfirmedBatch(&unconfirmed), named && file);
    QCOMPARE(ReadBatchInDoubt(&noted), named && !file);
    for (const QString &name : {ErrMobileCountFile(), ErrMobileIdFile()})
        QVERIFY2(QFile::exists(AppFile(name)) == named, qPrintable(name));
    QCOMPARE(QFile::exists(AppFile(ErrMobileFile())), named && file);
    if (named && file) {
        const QString marker = requests(peer, "SENDFILE1").first().fields.value(6);
        QCOMPARE(fileLines(ErrMobileCountFile()).mid(0, 2), (QStringList{"1," + marker, QString::number(FileBatchSize)}));
        QCOMPARE(fileLines(ErrMobileIdFile()), QStringList{QString::number(record.id)});
    }
    if (named && !file) {
        QCOMPARE(noted.RecordIds, QList<int>{record.id});
        QCOMPARE(noted.BalanceBefore, qint64(start));
        QCOMPARE(noted.Cost, qint64(total));
    }

    // The next send, to one other number, once the gateway answers again.
    peer.clearFaults();
    ExecSqlStatement("delete from tempMobileAll");
    stage({"13800000001"});
    QVERIFY(SendEntry(1, job("next", true)));
    const QStringList next = messages();
    const int settledAt = int(next.indexOf("为避免多发现象，已刷新发送成功记录"));
    const bool settles = meanwhile == "unreachable";
    QCOMPARE(settledAt >= 0, settles);
    if (settles)
        QVERIFY(settledAt < next.indexOf(QRegularExpression("^确定是否发送[\\s\\S]*")));
    for (const QString &name : {ErrMobileCountFile(), ErrMobileFile(), ErrMobileIdFile(), OlderBatchNoteFile()})
        QVERIFY2(!QFile::exists(AppFile(name)), qPrintable(name));
    // A balance something else moved settles nothing: the numbers stay in
    // doubt (a resend asks before it sends them).
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where errorCode = ?", {InDoubtErrorCode()}),
             meanwhile == "charged elsewhere" ? total : 0);
    verifyRecords(peer, lost);
    int taken = 0;
    for (const RecordRow &row : records())
        taken += int(row.delivered.size());
    QCOMPARE(peer.balance(), start - taken - (meanwhile == "charged elsewhere" ? 60 : 0));
    QCOMPARE(int(records().first().delivered.size()), fault == Fault::Lost ? 0 : sent == 0 && file ? FileBatchSize : sent == 0 ? total : sent);
}

// A batch whose answer was lost while the balance could not be read: by the
// time the send sums up, the balance can tell (it fell by exactly the
// batch's cost). The summary counts it as the gateway took it, and nothing
// before or after says otherwise; the records agree. Before, the summary
// counted it failed and pointed to 发送失败记录, and a box right after it
// said the records had been corrected.
void TestLostAnswers::lostAnswerToldOnce_data()
{
    QTest::addColumn<QString>("way");  // single (socket), http
    QTest::addColumn<Fault>("fault");  // on the command: taken, or never got
    QTest::newRow("single command taken") << "single" << Fault::Close;
    QTest::newRow("HTTP batch taken") << "http" << Fault::Close;
    QTest::newRow("single command never got") << "single" << Fault::Lost;
    QTest::newRow("HTTP batch never got") << "http" << Fault::Lost;
}

void TestLostAnswers::lostAnswerToldOnce()
{
    QFETCH(QString, way);
    QFETCH(Fault, fault);
    const int start = 1000;
    waitOutLostAnswers(way, start);
    stage({"13800000001", "13800000002"});
    peer.setFault("SENDSMS", fault, 0, 1);
    // The balance after the lost answer cannot be read; the next one can.
    peer.setFault("GETBAL", Fault::WordErr, 0, 1, 1);

    const bool taken = fault == Fault::Close;
    QCOMPARE(SendEntry(2, job("hello", true)), taken);
    const QStringList shown = messages();
    QCOMPARE(shown.filter(QRegularExpression("^成功发送")),
             QStringList{taken ? "成功发送2条。" : "成功发送0条,失败2条。\n您可以到“发送失败记录”中重发！"});
    QVERIFY(!shown.contains("系统无法得到最后一批的状态,如果余额变化了就说明发送成功"));
    QVERIFY(!shown.contains("为避免多发现象，已刷新发送成功记录"));
    QCOMPARE(LastSentCount, taken ? 2 : 0);
    QCOMPARE(peer.balance(), taken ? start - 2 : start);
    const RecordRow record = records().first();
    QCOMPARE(int(record.delivered.size()), taken ? 2 : 0);
    QCOMPARE(record.errCount, taken ? 0 : 2);
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where errorCode = ?", {InDoubtErrorCode()}), 0);
    TBatchInDoubt noted;
    QVERIFY(!ReadBatchInDoubt(&noted));
    QVERIFY(!QFile::exists(AppFile(ErrMobileCountFile())));
    QVERIFY(!UnconfirmedBatchWatched());
    verifyRecords(peer, taken ? QSet<int>() : QSet<int>{positions(peer, "SENDSMS").first()});
}

// A bulk batch left in doubt (GETRET and the balance unreachable) is kept
// until it is settled: the next send, whose batches GETRET will name
// instead, settles it first by the balance noted before it when GETRET
// still does not answer; when nothing can tell any more (something else
// moved the balance), its numbers are kept apart for a resend to ask about.
// Before, that send dropped its recovery files and left its numbers plain
// failures (a resend charged them twice).
void TestLostAnswers::earlierBatchKeptUntilSettled_data()
{
    QTest::addColumn<Fault>("fault");      // on the second of three bulk batches (70, 70, 10)
    QTest::addColumn<bool>("elsewhere");   // something else charged before the next send
    QTest::addColumn<int>("delivered");    // of the first send's 150 numbers, after the next send
    QTest::addColumn<int>("inDoubt");
    QTest::newRow("taken: the balance tells") << Fault::Close << false << 140 << 0;
    QTest::newRow("never got: the balance tells") << Fault::Lost << false << 70 << 0;
    QTest::newRow("taken, the balance moved by something else: kept apart") << Fault::Close << true << 70 << 70;
}

void TestLostAnswers::earlierBatchKeptUntilSettled()
{
    QFETCH(Fault, fault);
    QFETCH(bool, elsewhere);
    QFETCH(int, delivered);
    QFETCH(int, inDoubt);
    ReplyTimeout = 1;
    UnconfirmedBatchRetryMs = 600000;
    stage(mobiles(150));
    peer.setFault("SENDC", fault, 0, 1, 1);
    {
        WhenReceived refuse(peer, "SENDC", 2, [&] { peer.setFault("LOGIN", Fault::WordErr); });
        QVERIFY(!SendEntry(150, job("hello", true)));
    }
    TUnconfirmedBatch batch;
    QVERIFY(ReadUnconfirmedBatch(&batch));
    QCOMPARE(batch.Cost, qint64(70));
    peer.clearFaults();
    if (elsewhere)
        peer.setBalance(peer.balance() - 60);
    // The next send, while GETRET still does not answer.
    peer.setFault("GETRET", Fault::Close);
    ExecSqlStatement("delete from tempMobileAll");
    stage({"13800000001"});
    messages();
    QVERIFY(SendEntry(1, job("next", true)));
    QCOMPARE(messages().contains("为避免多发现象，已刷新发送成功记录"), fault == Fault::Close && !elsewhere);
    const RecordRow first = records().first();
    QCOMPARE(int(first.delivered.size()), delivered);
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where smsId = ? and errorCode = ?",
                          {first.id, InDoubtErrorCode()}),
             inDoubt);
    QCOMPARE(first.errCount, 150 - delivered);
    for (const QString &name : {ErrMobileCountFile(), ErrMobileFile(), ErrMobileIdFile()})
        QVERIFY2(!QFile::exists(AppFile(name)), qPrintable(name));
    if (!elsewhere)
        verifyRecords(peer, fault == Fault::Lost ? QSet<int>{positions(peer, "SENDC").at(1)} : QSet<int>());
}

QTEST_MAIN(TestLostAnswers)
#include "tst_lostanswers.moc"
