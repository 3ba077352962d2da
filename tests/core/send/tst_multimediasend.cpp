// The multimedia send against the gateway peer: the announce and its id, the
// files in blocks of 900 bytes, the recipients in batches with their retries
// and the closing "-1", the record of the right class, and what happens when
// the gateway refuses, errs or does not answer.
#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "messagebox.h"
#include "send/lostanswer.h"
#include "send/multimediasend.h"
#include "data/operationwindows.h"
#include "programfolder.h"
#include "testdefaults.h"
#include "progressstandin.h"
#include "readback.h"
#include "sendenginefixture.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "send/sendjournal.h"
#include "send/sendstate.h"
#include "send/sendstop.h"
#include "smalldisk.h"

#include <QFile>
#include <QSqlQuery>
#include <QTimer>
#include <QTest>
#include <QWidget>

#include <memory>

using Fault = GatewayPeer::Fault;

namespace {

QStringList numbers(int n, const QString &prefix = QStringLiteral("139"))
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << prefix + QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
    return list;
}

QByteArray bytes(int n, char seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(seed + i * 7);
    return b;
}

struct Stored {
    int records = 0;
    int cls = -1;
    int sent = 0;
    int failed = 0;
    QString content;
};

// The staged rows a sender lists: those a stopped send has taken out are left out.
int stagedCount()
{
    return QueryInteger("select count(*) from tempMobileAll where " + StagedRowsLeft());
}

Stored stored()
{
    Stored s;
    s.records = QueryInteger("select count(*) from tSMSLists");
    s.cls = QueryInteger("select coalesce(max(Class),-1) from tSMSLists");
    s.content = QueryString("select SMSContent from tSMSLists order by smsId desc limit 1");
    s.sent = QueryInteger("select count(*) from tSMSListsChild where errorCode is null or errorCode=''");
    s.failed = QueryInteger("select count(*) from tSMSListsChild where errorCode is not null and errorCode<>''");
    return s;
}

TMediaSendJob job(TMediaKind kind, QList<TMediaUpload> uploads, QStringList announce, const QString &content)
{
    TMediaSendJob j;
    j.Kind = kind;
    j.Uploads = std::move(uploads);
    j.AnnounceFields = std::move(announce);
    j.ContentText = content;
    return j;
}

TSenderKind senderKind(TMediaKind kind)
{
    switch (kind) {
    case TMediaKind::Fax: return TSenderKind::Fax;
    case TMediaKind::Mms: return TSenderKind::MMS;
    default: return TSenderKind::Mail;
    }
}

} // namespace

class TestMultimediaSend : public QObject {
    Q_OBJECT

    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;
    ProgressStandIn progress; // the stop button of the send's progress

    void prepare(TMediaKind kind, int recipients)
    {
        ResetRecordWriter();
        RecordSender.Kind = senderKind(kind);
        RecordSender.VoiceMode = kind == TMediaKind::Voice;
        ForgetSentRecipients();
        QVERIFY(execAll({"delete from tempMobileAll"}));
        sendfixture::stage(kind == TMediaKind::Mail ? [&] {
            QStringList a;
            for (int i = 0; i < recipients; ++i)
                a << QStringLiteral("u%1@example.com").arg(i);
            return a;
        }()
                                                    : numbers(recipients));
        QCOMPARE(stagedCount(), recipients);
        peer.clearTranscript();
        MsgBox::clearRecorded();
    }

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder.reset();
        folder = FolderOnPeer(peer);
        QVERIFY(folder);
    }
    void cleanup()
    {
        GatewayClose();
        ResetRecordSender();
    }

    void pieces();
    void eachKindReachesTheGateway_data();
    void eachKindReachesTheGateway();
    void refusedAnnounceLeavesNothing_data();
    void refusedAnnounceLeavesNothing();
    void refusedBlockEndsTheSend();
    void batchRetriesWithFreshLogin();
    void batchRefusedThreeTimes();
    void unansweredBatchJudgedByBalance_data();
    void unansweredBatchJudgedByBalance();
    void balanceGate();
    void timedSendCarriesTheSchedule();
    void unsafeFieldsRefused();
    void stopDuringUpload();
    void diskFullBeforeSend();
    void diskFillsMidSend_data();
    void diskFillsMidSend();
};

void TestMultimediaSend::pieces()
{
    // Blocks of 900: an empty file has none.
    QCOMPARE(MediaBlockCount(0), 0);
    QCOMPARE(MediaBlockCount(1), 1);
    QCOMPARE(MediaBlockCount(1800), 2);
    QCOMPARE(MediaBlockCount(1801), 3);

    // Costs as the labels and the balance gate have them.
    QCOMPARE(MediaCost(TMediaKind::Mail, 25), 3);
    QCOMPARE(MediaCost(TMediaKind::Mail, 30), 3);
    QCOMPARE(MediaCost(TMediaKind::Mail, 31), 4);
    QCOMPARE(MediaCost(TMediaKind::Voice, 25), 125);
    QCOMPARE(MediaCost(TMediaKind::Fax, 3), 60);
    QCOMPARE(MediaCost(TMediaKind::Mms, 10), 10 * MmsUnitsPerRecipient);

    // The announce's reply: only the word's success with an id of fitting length.
    const struct {
        const char *word, *reply;
        int max;
        const char *id;
    } cases[] = {
        {"SENDMMS1", "#SENDMMS1#SUC#12345<EOF>", 15, "12345"},
        {"SENDMMS1", "#SENDMMS1#SUC#123456789012345<EOF>", 15, "123456789012345"},
        {"SENDMMS1", "#SENDMMS1#SUC#1234567890123456<EOF>", 15, ""},
        {"SENDMAIL1", "#SENDMAIL1#SUC#1234567890123456<EOF>", 16, "1234567890123456"},
        {"SENDMMS1", "#ERR#<EOF>", 15, ""},
        {"SENDMMS1", "#SENDMMS1#ERR#<EOF>", 15, ""},
        {"SENDMMS1", "", 15, ""},
        {"SENDMMS1", "#SENDMMS1#SUC#<EOF>", 15, ""},
        {"SENDFAX1", "#SENDMMS1#SUC#77<EOF>", 15, ""},
        {"SENDFAX1", "#SENDFAX1#SUC#7#7<EOF>", 15, ""},
        {"SENDFAX1", "#SENDFAX1#SUC#77", 15, ""},
    };
    for (const auto &c : cases)
        QCOMPARE(MediaReplyId(c.word, c.reply, c.max), QString::fromUtf8(c.id));

    // A file is read whole; its size is checked first.
    folder->write("a.bin", bytes(100, 1));
    QByteArray data;
    QString error;
    QVERIFY(ReadUploadFile(folder->path("a.bin"), 100, "big", &data, &error));
    QCOMPARE(data.size(), 100);
    QVERIFY(!ReadUploadFile(folder->path("a.bin"), 99, "big", &data, &error));
    QCOMPARE(error, QString("big"));
    QVERIFY(!ReadUploadFile(folder->path("missing.bin"), 99, "big", &data, &error));
    QCOMPARE(error, QString("附件打开失败"));
}

void TestMultimediaSend::eachKindReachesTheGateway_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("recipients");
    QTest::addColumn<QList<int>>("fileSizes");
    QTest::addColumn<QList<int>>("batchSizes");
    QTest::addColumn<int>("recordClass");
    QTest::addColumn<int>("cost");

    QTest::newRow("MMS: two files, 150 numbers") << int(TMediaKind::Mms) << 150 << QList<int>{2000, 12}
                                                 << QList<int>{70, 70, 10} << 5 << 450;
    QTest::newRow("e-mail: body and attachment") << int(TMediaKind::Mail) << 25 << QList<int>{2, 1801}
                                                 << QList<int>{25} << 3 << 3;
    QTest::newRow("voice: a WAV") << int(TMediaKind::Voice) << 3 << QList<int>{44} << QList<int>{3} << 4 << 15;
    QTest::newRow("fax: a document of 1800 bytes") << int(TMediaKind::Fax) << 71 << QList<int>{1800}
                                                   << QList<int>{70, 1} << 2 << 1420;
}

void TestMultimediaSend::eachKindReachesTheGateway()
{
    QFETCH(int, kind);
    QFETCH(int, recipients);
    QFETCH(QList<int>, fileSizes);
    QFETCH(QList<int>, batchSizes);
    QFETCH(int, recordClass);
    QFETCH(int, cost);
    const auto k = TMediaKind(kind);
    prepare(k, recipients);

    const QStringList words{"SENDFAX2", "SENDMAIL2", "SENDYUYIN2", "SENDMMS2"};
    QList<TMediaUpload> uploads;
    for (int i = 0; i < fileSizes.size(); ++i) {
        TMediaUpload u;
        u.Word = k == TMediaKind::Mail && i == 1 ? QStringLiteral("SENDMAIL3") : words.at(kind);
        u.WireName = k == TMediaKind::Mms ? QStringLiteral("%1%2.jpg").arg(i + 1).arg(2) : QString();
        u.Data = bytes(fileSizes.at(i), char('a' + i));
        uploads << u;
    }
    const QList<int> announceCounts{3, 10, 5, 9}; // fields after the serial per kind
    QStringList announce;
    for (int i = 0; i < announceCounts.at(kind); ++i)
        announce << QString::number(i);
    const int before = peer.balance();

    const TMediaResult result = SendMultimedia(job(k, uploads, announce, QStringLiteral("主题")));
    QCOMPARE(int(result.Outcome), int(TMediaOutcome::Submitted));
    QCOMPARE(result.Sent, recipients);
    QVERIFY(result.BatchesOk);
    QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("成功发送%1条。").arg(recipients));

    // The gateway has the message, its files block by block, its batches, and it is closed.
    const QList<GatewayPeer::MediaMessage> messages = peer.mediaMessages();
    QCOMPARE(messages.size(), 1);
    const GatewayPeer::MediaMessage &m = messages.first();
    QCOMPARE(m.id, result.Id);
    QCOMPARE(m.announce.mid(1), announce);
    QCOMPARE(m.files.size(), fileSizes.size());
    for (int i = 0; i < fileSizes.size(); ++i) {
        QCOMPARE(m.files.at(i).data, uploads.at(i).Data);
        QCOMPARE(m.files.at(i).blocks, MediaBlockCount(fileSizes.at(i)));
        for (int size : m.files.at(i).blockSizes)
            QVERIFY(size <= 900);
    }
    QList<int> sizes;
    for (const QStringList &b : m.batches)
        sizes << int(b.size());
    QCOMPARE(sizes, batchSizes);
    QVERIFY(m.closed);
    QCOMPARE(peer.balance(), before - cost);
    // One login for the whole send (the balance query has its own).
    QCOMPARE(peer.words().count("LOGIN"), 2);

    // The record of the kind: every recipient sent.
    const Stored s = stored();
    QCOMPARE(s.records, 1);
    QCOMPARE(s.cls, recordClass);
    QCOMPARE(s.content, QString("主题"));
    QCOMPARE(s.sent, recipients);
    QCOMPARE(s.failed, 0);
    QVERIFY(!GatewayKept());
    QVERIFY(!SystemBusy);
}

void TestMultimediaSend::refusedAnnounceLeavesNothing_data()
{
    QTest::addColumn<QString>("reply");
    QTest::newRow("bare error") << "#ERR#<EOF>";
    QTest::newRow("word's error") << "#SENDMMS1#ERR#<EOF>";
    QTest::newRow("id too long") << "#SENDMMS1#SUC#1234567890123456<EOF>";
}

void TestMultimediaSend::refusedAnnounceLeavesNothing()
{
    QFETCH(QString, reply);
    prepare(TMediaKind::Mms, 3);
    peer.setReply("SENDMMS1", reply);
    TMediaUpload u{"SENDMMS2", "12.jpg", bytes(10, 1)};
    const TMediaResult result = SendMultimedia(job(TMediaKind::Mms, {u}, {"s", "1", "10", "", "0", "0", "0", "0", "0"}, "s"));
    QCOMPARE(int(result.Outcome), int(TMediaOutcome::AnnounceFailed));
    QVERIFY(!peer.words().contains("SENDMMS2"));
    QVERIFY(!peer.words().contains("SENDMMS3"));
    QCOMPARE(stored().records, 0);
    QVERIFY(!GatewayKept());
    QVERIFY(!SendJournalPending());
}

void TestMultimediaSend::refusedBlockEndsTheSend()
{
    prepare(TMediaKind::Fax, 2);
    peer.setFault("SENDFAX2", Fault::WordErr, 0, 1);
    TMediaUpload u{"SENDFAX2", QString(), bytes(2000, 3)};
    const TMediaResult result = SendMultimedia(job(TMediaKind::Fax, {u}, {"a.doc", "2000", ""}, "/x/a.doc"));
    QCOMPARE(int(result.Outcome), int(TMediaOutcome::UploadFailed));
    QCOMPARE(MsgBox::recorded().last().text, QString("发送失败"));
    QCOMPARE(peer.words().count("SENDFAX2"), 1);
    QVERIFY(!peer.words().contains("SENDFAX3"));
    QCOMPARE(stored().records, 0);
    QCOMPARE(peer.balance(), 10000);
    QVERIFY(!SendJournalPending());
}

void TestMultimediaSend::batchRetriesWithFreshLogin()
{
    prepare(TMediaKind::Voice, 5);
    // The bare error, twice: each time a fresh login, then the batch again.
    peer.setFault("SENDYUYIN3", Fault::Err, 0, 2);
    const TMediaResult result = SendMultimedia(job(TMediaKind::Voice, {}, {"hello", "t", "2", "0", ""}, "t"));
    QCOMPARE(result.Sent, 5);
    QStringList tail = peer.words();
    tail = tail.mid(tail.indexOf("SENDYUYIN1") + 1);
    QCOMPARE(tail, QStringList({"SENDYUYIN3", "LOGIN", "SENDYUYIN3", "LOGIN", "SENDYUYIN3", "SENDYUYIN3"}));
    QCOMPARE(peer.mediaMessages().first().batches.size(), 1);
    QVERIFY(peer.mediaMessages().first().closed);
    QCOMPARE(stored().sent, 5);
}

void TestMultimediaSend::batchRefusedThreeTimes()
{
    prepare(TMediaKind::Mms, 150);
    peer.setFault("SENDMMS3", Fault::WordErr, 0, 3);
    const TMediaResult result = SendMultimedia(job(TMediaKind::Mms, {}, {"s", "1", "1", "", "0", "0", "0", "0", "0"}, "s"));
    QCOMPARE(int(result.Outcome), int(TMediaOutcome::Submitted));
    QCOMPARE(result.Sent, 0);
    QVERIFY(!result.BatchesOk);
    // Three tries, a fresh login after each; no further batch; the closing "-1" all the same.
    const QStringList w = peer.words();
    QCOMPARE(w.count("SENDMMS3"), 4);
    QCOMPARE(w.count("LOGIN"), 2 + 3);
    QVERIFY(peer.mediaMessages().first().closed);
    const Stored s = stored();
    QCOMPARE(s.records, 1);
    QCOMPARE(s.sent, 0);
    QCOMPARE(s.failed, 150);
    QCOMPARE(MsgBox::recorded().last().text,
             QString("成功发送0条,失败150条。\r\n您可以到“发送失败记录”中重发！"));
}

void TestMultimediaSend::unansweredBatchJudgedByBalance_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("balanceFailures"); // reads of the balance that fail after the send's first
    QTest::addColumn<int>("sent");      // the send's own count
    QTest::addColumn<int>("delivered"); // in the record once the balance is read
    // The gateway took the batch but its answer came too late: the balance
    // shows the charge, the batch counts as sent and the send goes on.
    QTest::newRow("taken, answered late") << int(Fault::Late) << 0 << 100 << 100;
    // The batch never arrived: no charge, it is recorded as failed and not retried.
    QTest::newRow("lost") << int(Fault::Lost) << 0 << 70 << 70;
    // The balance could not be read then: the batch's numbers are kept
    // apart until it can, before the summary (which counts them as it
    // tells) or after it.
    QTest::newRow("taken, balance unreadable then") << int(Fault::Late) << 1 << 100 << 100;
    QTest::newRow("lost, balance unreadable then") << int(Fault::Lost) << 1 << 70 << 70;
    QTest::newRow("taken, balance unreadable until later") << int(Fault::Late) << 3 << 70 << 100;
}

void TestMultimediaSend::unansweredBatchJudgedByBalance()
{
    QFETCH(int, fault);
    QFETCH(int, balanceFailures);
    QFETCH(int, sent);
    QFETCH(int, delivered);
    UnconfirmedBatchRetryMs = 20;
    prepare(TMediaKind::Mms, 100);
    // The first batch goes through; the second gets no answer in time (its
    // late answer comes after the time-out, a lost batch none).
    ReplyTimeout = 1;
    peer.setFault("SENDMMS3", Fault(fault), 1500, 1, 1);
    if (balanceFailures > 0)
        peer.setFault("GETBAL", Fault::WordErr, 0, balanceFailures, 1);
    const TMediaResult result = SendMultimedia(job(TMediaKind::Mms, {}, {"s", "1", "1", "", "0", "0", "0", "0", "0"}, "s"));
    QCOMPARE(result.Sent, sent);
    // The summary says what the balance told by then: no box after it says otherwise.
    const bool later = balanceFailures > 2;
    QCOMPARE(SendSummary, sent == 100 ? QString("成功发送100条。")
                          : later     ? "成功发送70条,另有30条无法确定是否发送成功。\r\n" + InDoubtLineText()
                                      : QString("成功发送70条,失败30条。\r\n您可以到“发送失败记录”中重发！"));
    if (later) {
        // Meanwhile neither delivered nor a plain failure.
        QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where errorCode=?", {InDoubtErrorCode()}), 30);
        QCOMPARE(stored().sent, 70);
    }
    QTRY_COMPARE(stored().sent, delivered);
    const Stored s = stored();
    QCOMPARE(s.failed, 100 - delivered);
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where errorCode=?", {InDoubtErrorCode()}), 0);
    QCOMPARE(QueryInteger("select SMSErrCount from tSMSLists"), 100 - delivered);
    TBatchInDoubt settled;
    QVERIFY(!ReadBatchInDoubt(&settled));
    QCOMPARE(MsgBox::recorded().last().text == QStringLiteral("为避免多发现象，已刷新发送成功记录"),
             later && delivered == 100);
    QVERIFY(!recordedTexts().contains(UnknownBatchText()));
    // Never sent twice: the gateway charged each number at most once.
    QCOMPARE(peer.balance(), 10000 - (fault == int(Fault::Late) ? 100 : 70) * MmsUnitsPerRecipient);
}

void TestMultimediaSend::balanceGate()
{
    prepare(TMediaKind::Fax, 3);
    peer.setBalance(59);
    MsgBox::scriptAnswers({MsgBox::IdCancel});
    TMediaResult result = SendMultimedia(job(TMediaKind::Fax, {}, {"a.doc", "0", ""}, "a.doc"));
    QCOMPARE(int(result.Outcome), int(TMediaOutcome::NotStarted));
    QCOMPARE(MsgBox::recorded().last().text, QString("账户余额不足，不能发送。确定现在充值吗？"));
    QCOMPARE(peer.words(), QStringList({"LOGIN", "GETBAL"}));

    // A timed send is not stopped by the balance.
    peer.clearTranscript();
    peer.setBalance(60);
    ScheduleArgs = "#args#20300101120000";
    result = SendMultimedia(job(TMediaKind::Fax, {}, {"a.doc", "0", "2030-01-01 12:00:00"}, "a.doc"));
    QCOMPARE(int(result.Outcome), int(TMediaOutcome::Submitted));

    // The balance unreadable.
    prepare(TMediaKind::Fax, 3);
    peer.setReply("GETBAL", "#GETBAL#ERR#<EOF>");
    result = SendMultimedia(job(TMediaKind::Fax, {}, {"a.doc", "0", ""}, "a.doc"));
    QCOMPARE(MsgBox::recorded().last().text, QString("查询余额失败，不能发送！"));
    peer.setReply("GETBAL", "#GETBAL#SUC#<EOF>");
    result = SendMultimedia(job(TMediaKind::Fax, {}, {"a.doc", "0", ""}, "a.doc"));
    QCOMPARE(MsgBox::recorded().last().text, QString("查询余额返回值不对，不能发送！"));
    QVERIFY(!peer.words().contains("SENDFAX1"));

    // The question answered "取消": nothing goes out.
    peer.clearReplies();
    prepare(TMediaKind::Fax, 3);
    MsgBox::scriptAnswers({MsgBox::IdCancel});
    result = SendMultimedia(job(TMediaKind::Fax, {}, {"a.doc", "0", ""}, "a.doc"));
    QCOMPARE(MsgBox::recorded().last().text, QString("确定是否发送?"));
    QCOMPARE(peer.words(), QStringList({"LOGIN", "GETBAL"}));
}

void TestMultimediaSend::timedSendCarriesTheSchedule()
{
    prepare(TMediaKind::Mail, 12);
    BatchSize = 10;
    ScheduleArgs = "#args#20300101120500";
    const TMediaResult result = SendMultimedia(
        job(TMediaKind::Mail, {TMediaUpload{"SENDMAIL2", QString(), "\r\n"}},
            {"", "", "", "r@x.cn", "0", "0", "subj", "", "", "2030-01-01 12:05:00"}, "subj"));
    QCOMPARE(result.Sent, 12);
    const GatewayPeer::MediaMessage m = peer.mediaMessages().first();
    QCOMPARE(m.schedules, QStringList({"20300101120500", "20300101120500"}));
    QCOMPARE(m.announce.last(), QString("2030-01-01 12:05:00"));
    // The closing "-1" carries no schedule.
    const QList<GatewayPeer::Request> t = peer.transcript();
    QCOMPARE(t.last().fields, QStringList({"DEMO", m.id, "-1"}));
}

void TestMultimediaSend::unsafeFieldsRefused()
{
    prepare(TMediaKind::Mms, 2);
    const TMediaResult result =
        SendMultimedia(job(TMediaKind::Mms, {}, {"a#args#b", "1", "1", "", "0", "0", "0", "0", "0"}, "x"));
    QCOMPARE(int(result.Outcome), int(TMediaOutcome::NotStarted));
    QVERIFY(peer.transcript().isEmpty());

    // HTTP mode has no kept connection: refused before anything goes out.
    HttpMode = true;
    const TMediaResult http =
        SendMultimedia(job(TMediaKind::Voice, {}, {"x", "t", "2", "0", ""}, "t"));
    HttpMode = false;
    QCOMPARE(int(http.Outcome), int(TMediaOutcome::NotStarted));
    QVERIFY(recordedTexts().last().startsWith("HTTP协议不支持该功能"));
    QVERIFY(peer.transcript().isEmpty());
}

// The progress window's stop button during the upload: the send ends with
// its connection closed, without "发送失败" and without a record.
void TestMultimediaSend::stopDuringUpload()
{
    prepare(TMediaKind::Voice, 2);
    QTimer stopper;
    stopper.setInterval(0);
    connect(&stopper, &QTimer::timeout, [] {
        if (ProgressView *p = Windows().SendProgress())
            p->StopRequested = true;
    });
    stopper.start();
    TMediaUpload wav{"SENDYUYIN2", QString(), bytes(9000, 5)};
    const TMediaResult result = SendMultimedia(job(TMediaKind::Voice, {wav}, {"", "t", "3", "9000", ""}, "t"));
    stopper.stop();
    QCOMPARE(int(result.Outcome), int(TMediaOutcome::UploadStopped));
    QVERIFY(peer.words().count("SENDYUYIN2") < 10);
    QVERIFY(!peer.words().contains("SENDYUYIN3"));
    QVERIFY(!recordedTexts().contains("发送失败"));
    QCOMPARE(stored().records, 0);
    QVERIFY(!GatewayKept());
    QCOMPARE(peer.balance(), 10000);
}

// A disk that is full before the send: nothing goes out, the user reads why.
void TestMultimediaSend::diskFullBeforeSend()
{
    prepare(TMediaKind::Mms, 3);
    SmallDisk disk(SmallDisk::Room, 2 << 20);
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    disk.fill();
    TMediaUpload u{"SENDMMS2", "12.jpg", bytes(10, 1)};
    const TMediaResult result =
        SendMultimedia(job(TMediaKind::Mms, {u}, {"s", "1", "10", "", "0", "0", "0", "0", "0"}, "s"));
    QCOMPARE(int(result.Outcome), int(TMediaOutcome::NotStarted));
    const QStringList shown = recordedTexts();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith("操作失败\n") && shown.first().size() > 6, qPrintable(shown.first()));
    QVERIFY(!peer.words().contains("LOGIN"));
    QVERIFY(!peer.words().contains("SENDMMS1"));
    QCOMPARE(peer.balance(), 10000);
    QVERIFY(!SystemBusy);
}

// The disk fills while the gateway works on the second batch: the send
// stops before the third, says why, and its record waits in the journal;
// the numbers that went out are to leave the list, which the full disk does
// not take yet: the list leaves them out meanwhile. Once there is room again, the next send records the waiting
// one first (with what its sender keeps: frames, mail fields), drops the
// numbers that went from the list and sends only the others: the gateway
// takes each number once, and the waiting record gives up its failed rows
// to the new one.
void TestMultimediaSend::diskFillsMidSend_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("announce");
    QTest::addColumn<int>("cost"); // of 70 recipients

    QTest::newRow("MMS") << int(TMediaKind::Mms) << QStringList{"s", "1", "10", "", "5", "0", "0", "0", "0"} << 210;
    QTest::newRow("e-mail") << int(TMediaKind::Mail)
                            << QStringList{"", "", "", "a@b.c", "0", "0", "s", "", "0", ""} << 7;
}

void TestMultimediaSend::diskFillsMidSend()
{
    QFETCH(int, kind);
    QFETCH(QStringList, announce);
    QFETCH(int, cost);
    const auto k = TMediaKind(kind);
    prepare(k, 150);
    const QStringList staged = StagedPhones();
    SmallDisk disk(SmallDisk::Room, 2 << 20);
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    RecordSender.Frames[0] = TMmsFrame{true, "/p/1.jpg", "", "第一帧", "5"};
    RecordSender.MailFormat = "纯文本";
    RecordSender.MailBody = "正文";
    RecordSender.MailPriority = "高级";
    const QString word = MediaWords(k).Batch;
    peer.setFault(word, Fault::Late, 300, 1, 1);
    // The window whose list keeps the numbers left.
    QWidget window;
    TMediaSendJob first = job(k, {}, announce, "主题");
    first.Window = &window;
    TMediaResult result;
    {
        WhenReceived full(peer, word, 2, [&] { disk.fill(); });
        result = SendMultimedia(first);
    }
    QCOMPARE(int(result.Outcome), int(TMediaOutcome::DiskStopped));
    QVERIFY(result.RecordsPending);
    QCOMPARE(result.Sent, 140);
    QCOMPARE(peer.balance(), 10000 - 2 * cost);
    const QString shown = recordedTexts().last();
    QVERIFY2(shown.startsWith("成功发送140条,失败10条。\n发送已停止：pravik.db无法写入") &&
                 shown.contains("发送记录暂未保存") && shown.endsWith("（已发送的号码不会再发）。") &&
                 !shown.contains("发送失败记录"),
             qPrintable(recordedTexts().join('|')));
    QCOMPARE(stored().records, 0);
    QVERIFY(SendJournalPending());
    QCOMPARE(StagedPhones(), staged); // the full disk takes no change of the table
    QCOMPARE(stagedCount(), 10);      // which lists the numbers left

    // Room again: the waiting record first, then the ten numbers left.
    disk.release();
    peer.clearFaults();
    TMediaSendJob again = job(k, {}, announce, "下一条");
    again.Window = &window;
    const TMediaResult next = SendMultimedia(again);
    QCOMPARE(int(next.Outcome), int(TMediaOutcome::Submitted));
    QCOMPARE(next.Sent, 10);
    QVERIFY(!SendJournalPending());
    QStringList sent;
    for (const GatewayPeer::MediaMessage &m : peer.mediaMessages())
        for (const QStringList &batch : m.batches)
            sent << batch;
    QCOMPARE(sent, staged);
    QCOMPARE(StagedPhones(), staged.mid(140));
    QCOMPARE(peer.balance(), 10000 - 2 * cost - int(MediaCost(k, 10)));
    QCOMPARE(QueryInteger("select count(*) from tSMSLists"), 2);
    const int stopped = QueryInteger("select min(SMSId) from tSMSLists");
    QCOMPARE(QueryString("select SMSContent from tSMSLists where SMSId = ?", {stopped}), QString("主题"));
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where smsId = ? and (errorCode is null or errorCode = '')",
                          {stopped}),
             140);
    // It gave up its failed rows to the second send's record.
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where smsId = ? and errorCode = '0'", {stopped}), 0);
    QCOMPARE(QueryString("select SMSErrCount || '|' || Alterable from tSMSLists where SMSId = ?", {stopped}),
             QString("0|"));
    QCOMPARE(QueryInteger("select Class from tSMSLists where SMSId = ?", {stopped}), k == TMediaKind::Mms ? 5 : 3);
    if (k == TMediaKind::Mms) {
        QCOMPARE(QueryInteger("select fcount from tSMScxLists where SMSId = ?", {stopped}), 1);
        QCOMPARE(QueryString("select txt1 from tSMScxLists where SMSId = ?", {stopped}), QString("第一帧"));
    } else {
        QCOMPARE(QueryString("select PrepareField1 || '|' || MailContent || '|' || Priority from tSMSLists "
                             "where SMSId = ?", {stopped}),
                 QString("纯文本|正文|高级"));
    }
    // Both records as the sender would have written them, side by side.
    QCOMPARE(QueryString("select MobilePhone from tSMSLists where SMSId = ?", {stopped}),
             QueryString("select MobilePhone from tSMSLists where SMSId <> ?", {stopped}));
}

QTEST_MAIN(TestMultimediaSend)
#include "tst_multimediasend.moc"
