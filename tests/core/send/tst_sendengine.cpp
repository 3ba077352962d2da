// The send entry and the SMS send engine against the gateway peer: which
// commands a send makes, what the peer charged, and that the records agree
// with what the peer accepted (its accepted numbers are exactly the recipient
// rows without error code).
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
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "programfolder.h"
#include "widgets/progresswindows.h"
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

#include <zip.h>

#include <atomic>
#include <memory>

using Fault = GatewayPeer::Fault;
using Request = GatewayPeer::Request;

namespace {

const QString Ascii150 = QString(150, QLatin1Char('a'));
const QString Schedule = QStringLiteral("#args#20300101120000");

QStringList mobiles(int n, const QString &prefix = QStringLiteral("139"), int start = 0)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << prefix + QStringLiteral("%1").arg(start + i, 11 - int(prefix.size()), 10, QLatin1Char('0'));
    return list;
}

// A send keeps at most limit numbers in memory, and spills the others to a
// file of its own (or, with spill off, reads them from the table again),
// until the guard goes.
auto keepNumbers(int limit, bool spill = true)
{
    const int saved = SendKeptNumbers;
    SendKeptNumbers = limit;
    SendSpillNumbers = spill;
    return qScopeGuard([saved] {
        SendKeptNumbers = saved;
        SendSpillNumbers = true;
    });
}

// Rows of the limit: the default, none (every number from the spill file or
// the table), and a limit the send passes half-way through.
void keptLimitRows(int partial)
{
    QTest::addColumn<int>("keptLimit");
    QTest::addColumn<bool>("spill");
    QTest::newRow("kept in memory") << SendKeptNumbers << true;
    QTest::newRow("spilled to a file") << 0 << true;
    QTest::newRow("kept up to the limit, then spilled") << partial << true;
    QTest::newRow("read from the table") << 0 << false;
    QTest::newRow("kept up to the limit, then read from the table") << partial << false;
}

// Stages recipients as the chooser does: iType 1 for numbers that start with
// "0"; the rows listed in nullType get a Null iType.
void stage(const QStringList &phones, const QList<int> &nullType = {})
{
    QSqlDatabase db = DataModule1->ADOConnection1();
    db.transaction();
    QSqlQuery q(db);
    q.prepare("insert into tempMobileAll (phone, contactname, contactid, iType) values (?, ?, ?, ?)");
    for (int i = 0; i < phones.size(); ++i) {
        q.addBindValue(phones.at(i));
        q.addBindValue(QStringLiteral("客户%1").arg(i));
        q.addBindValue(i + 1);
        q.addBindValue(nullType.contains(i) ? QVariant(QMetaType(QMetaType::Int))
                                            : QVariant(phones.at(i).startsWith('0') ? 1 : 0));
        q.exec();
    }
    db.commit();
}

TSmsSendJob job(const QString &text, bool signedContent = false, TSendOrigin origin = TSendOrigin::ComposeWindow)
{
    TSmsSendJob j;
    j.Origin = origin;
    j.Text = text;
    j.SignedContent = signedContent;
    RecordSender.SignedContent = signedContent;
    RecordSender.Content = text;
    return j;
}

// The messages a send of the staged rows makes, as the compose window counts them.
int messageTotal(const TSmsSendJob &j)
{
    const int fixed = QueryInteger("select count(*) from tempMobileAll where iType=1");
    const int all = QueryInteger("select count(*) from tempMobileAll");
    return int((all - fixed) * SmsSendParts(j, false).size() + fixed * SmsSendParts(j, true).size());
}

QStringList numbersOf(const QString &list)
{
    return list.split(',', Qt::SkipEmptyParts);
}

// The member of a zipped number file, as the gateway would unpack it.
QString unzipNumbers(const QByteArray &archive)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    zip_t *zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    QString text;
    if (zip) {
        zip_file_t *member = zip_fopen_index(zip, 0, 0);
        QByteArray bytes;
        char buffer[4096];
        zip_int64_t n = 0;
        while (member && (n = zip_fread(member, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, qsizetype(n));
        if (member)
            zip_fclose(member);
        zip_close(zip);
        text = QString::fromLatin1(bytes).trimmed();
    } else if (source) {
        zip_source_free(source);
    }
    zip_error_fini(&error);
    return text;
}

// The numbers the peer carried out, by message text. Requests in `lost` were
// received but not carried out.
QHash<QString, QSet<QString>> acceptedByText(const GatewayPeer &peer, const QSet<int> &lost = {})
{
    QHash<QString, QSet<QString>> accepted;
    const QList<Request> transcript = peer.transcript();
    QString bulkText;
    for (int i = 0; i < transcript.size(); ++i) {
        const Request &r = transcript.at(i);
        if (r.word == "SENDA")
            bulkText = r.fields.value(2);
        if (lost.contains(i))
            continue;
        if (r.word == "SENDSMS" || r.word == "SENDSCHESMS" || r.word == "SENDTASK")
            for (const QString &n : numbersOf(r.fields.value(1)))
                accepted[r.fields.value(2)].insert(n);
        if (r.word == "SENDC")
            for (const QString &n : numbersOf(r.fields.value(6)))
                accepted[bulkText].insert(n);
    }
    for (const GatewayPeer::FileUpload &upload : peer.fileUploads())
        if (upload.complete)
            for (const QString &n : numbersOf(unzipNumbers(upload.data)))
                accepted[upload.text].insert(n);
    return accepted;
}

struct RecordRow {
    int id = 0;
    QString content;
    int count = 0;
    int errCount = 0;
    QSet<QString> delivered;
    int failed = 0;
};

QList<RecordRow> records()
{
    QList<RecordRow> rows;
    QSqlQuery q(DataModule1->ADOConnection1());
    q.exec("select SMSId, SMSContent, SMSCount, SMSErrCount from tSMSLists where SMSType = 1 order by SMSId");
    while (q.next())
        rows.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toInt(), {}, 0});
    for (RecordRow &row : rows) {
        QSqlQuery c(DataModule1->ADOConnection1());
        c.prepare("select phone, errorCode from tSMSListsChild where smsId = ?");
        c.addBindValue(row.id);
        c.exec();
        while (c.next()) {
            if (c.value(1).toString().isEmpty())
                row.delivered.insert(c.value(0).toString());
            else
                ++row.failed;
        }
    }
    return rows;
}

// Every record agrees with the peer: its delivered rows are the numbers the
// peer carried out for its text, its failure count the rows it did not.
void verifyRecords(const GatewayPeer &peer, const QSet<int> &lost = {})
{
    const QHash<QString, QSet<QString>> accepted = acceptedByText(peer, lost);
    QHash<QString, QSet<QString>> delivered;
    for (const RecordRow &row : records()) {
        delivered[row.content] += row.delivered;
        QCOMPARE(row.errCount, row.failed);
        QCOMPARE(row.count, int(row.delivered.size()) + row.failed);
    }
    for (auto it = accepted.constBegin(); it != accepted.constEnd(); ++it)
        QCOMPARE(delivered.value(it.key()), it.value());
    for (auto it = delivered.constBegin(); it != delivered.constEnd(); ++it)
        QCOMPARE(it.value(), accepted.value(it.key()));
}

// Transcript positions of the requests of `word`.
QList<int> positions(const GatewayPeer &peer, const QString &word)
{
    QList<int> found;
    const QStringList words = peer.words();
    for (int i = 0; i < words.size(); ++i)
        if (words.at(i) == word)
            found << i;
    return found;
}

QList<Request> requests(const GatewayPeer &peer, const QString &word)
{
    QList<Request> found;
    for (const Request &r : peer.transcript())
        if (r.word == word)
            found << r;
    return found;
}

QStringList logLines()
{
    QFile f(DailyLogFileName(QDateTime::currentDateTime()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return FromGbk(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
}

QStringList fileLines(const QString &name)
{
    QFile f(AppFile(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return FromGbk(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
}

} // namespace

class TestSendEngine : public QObject {
    Q_OBJECT

    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;
    int recharges = 0;

    QStringList messages() { return folder->takeMessages(); }
    // Three batches (bulk: 70, 70, 10; single commands: 20 each), the first
    // answered after 300 ms, so that a fault set when it arrives is in place
    // for the second. Returns the batches' command word.
    QString stageThreeBatches(bool bulk)
    {
        if (!bulk)
            BatchSize = 20;
        stage(mobiles(bulk ? 150 : 60));
        const QString word = bulk ? "SENDC" : "SENDSMS";
        peer.setFault(word, Fault::Late, 300, 1);
        return word;
    }
    void useHttp()
    {
        HttpMode = true;
        HttpGateway::InitPass(QString(), QString());
        HttpGateway::Init("1", QString(), "0");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(peer.start(0));
    }
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        UseGatewayPeer(peer);
        HttpGateway::UnInit();
        ReplyTimeout = 1;
        LoginTimeout = 2;
        BatchSize = 70;
        SendRetryDelayMs = 10;
        ChargeCoefficient = 1.0;
        SaveExchangeLog = true;
        ReconnectEachBatch = false;
        TestYEMode = TestYE2Mode = false;
        AutoSendMode = false;
        SilentSend = false;
        SystemBusy = false;
        SignatureMode = true;
        SmsLength = 70;
        CompanySignature = "abc";
        ClearScheduleFields();
        SummaryTaskName.clear();
        ResetRecordWriter();
        RecordSender.Kind = TSenderKind::SMS;
        recharges = 0;
        SendEntryHooks().openRecharge = [this] { ++recharges; };
        MsgBox::clearRecorded();
        MsgBox::scriptAnswers({});
    }
    void cleanup()
    {
        GatewayClose();
        FreeSendProgressForm();
        HttpGateway::UnInit();
        HttpMode = false;
        SendEntryHooks() = TSendEntryHooks();
        folder.reset();
    }

    // What a send sends.
    void modes_data();
    void modes();
    void taskSend();
    void httpMode();
    void bulkOpeningFlags();
    void tokenRenewal_data();
    void tokenRenewal();
    void requestsFitTheSendBuffer();
    void unattendedSendShowsNothing();

    // When a batch goes wrong.
    void retries_data();
    void retries();
    void reloginRefusedBeforeBatch();
    void unansweredBatch_data();
    void unansweredBatch();
    void lateReplies_data();
    void lateReplies();
    void stopInTheMiddle_data();
    void stopInTheMiddle();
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
    void diskFullBeforeSend();
    void diskFillsMidSend_data();
    void diskFillsMidSend();
    void dailyLog_data();
    void dailyLog();

    // Pieces.
    void wireNumbers_data();
    void wireNumbers();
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

    QTest::newRow("69 messages: single commands") << 69 << 0 << "hello" << true << false
                                                  << QStringList{"SENDSMS 69"} << 0;
    QTest::newRow("70 messages: bulk") << 70 << 0 << "hello" << true << false << QStringList{"SENDC 70"} << 1;
    QTest::newRow("150 recipients: 70, 70, 10") << 150 << 0 << "hello" << true << false
                                                << QStringList{"SENDC 70", "SENDC 70", "SENDC 10"} << 1;
    QTest::newRow("two parts, each opened") << 100 << 0 << Ascii150 << false << false
                                            << QStringList{"SENDC 70", "SENDC 30", "SENDC 70", "SENDC 30"} << 2;
    QTest::newRow("timed, single") << 10 << 0 << "hello" << true << true << QStringList{"SENDSCHESMS 10"} << 0;
    QTest::newRow("timed, bulk") << 80 << 0 << "hello" << true << true << QStringList{"SENDC 70", "SENDC 10"} << 1;
    // 60 Chinese characters: one mobile part of 65, two fixed-line parts of 51.
    QTest::newRow("fixed-line pass") << 138 << 2 << QString(60, QChar(0x4e2d)) << true << false
                                     << QStringList{"SENDC 70", "SENDC 68", "SENDC 2", "SENDC 2"} << 3;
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
    withCallback.Finished = [&busyDuringSend](bool) { busyDuringSend = SystemBusy; };

    QVERIFY(SendEntry(total, withCallback));

    QStringList sent;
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
    QCOMPARE(peer.balance(), 10000 - total);
    QCOMPARE(LastSentCount, total);
    QCOMPARE(messages(), (QStringList{"确定是否发送?", QStringLiteral("成功发送%1条。").arg(total)}));
    verifyRecords(peer);
    QCOMPARE(records().size(), SmsSendParts(j, false).size() * (mobileCount > 0) +
                                   SmsSendParts(j, true).size() * (fixedCount > 0));

    // SENDC: the batches count and number themselves; the marker is the time.
    const QList<Request> bulk = requests(peer, "SENDC");
    for (const Request &r : bulk) {
        QCOMPARE(r.fields.value(5).toInt(), int(ToGbk(r.fields.value(6)).size()));
        QVERIFY(QRegularExpression("^\\d{13}$").match(r.fields.value(7)).hasMatch());
    }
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
    for (const Request &r : requests(peer, "SENDA"))
        QCOMPARE(r.fields.value(3), timed ? Schedule.mid(6) : QString());
    // The entry put everything back.
    QVERIFY(busyDuringSend);
    QVERIFY(!SystemBusy);
    QCOMPARE(BatchSize, 70);
    QVERIFY(BulkSendMode && FileSendMode);
    QVERIFY(!GatewayKept());
    QVERIFY(!QFile::exists(AppFile(UploadArchiveName())));
}

void TestSendEngine::taskSend()
{
    // A task send of 6000 messages sends SENDTASK in batches of BatchSize
    // (no number file); the count field is numbers times send dates.
    stage(mobiles(6000));
    peer.setBalance(20000);
    TaskScheduleArgs = "#args#4#args#1#args#0#args#0930#args#20300101000000#args#20300101000000#args#";
    TaskDateCount = 2;
    QVERIFY(SendEntry(6000, job("hello", true, TSendOrigin::Unattended)));

    const QList<Request> tasks = requests(peer, "SENDTASK");
    QCOMPARE(int(tasks.size()), 86); // 85 x 70 + 50
    QCOMPARE(tasks.first().fields.mid(3), (QStringList{"4", "1", "0", "0930", "20300101000000", "20300101000000", "140"}));
    QCOMPARE(tasks.last().fields.value(9), QString("100"));
    QCOMPARE(peer.balance(), 20000 - 12000);
    QCOMPARE(BatchSize, 70);
    QVERIFY(peer.fileUploads().isEmpty());
    QVERIFY(records().isEmpty()); // task sends are kept by the task tables
    QCOMPARE(messages(), QStringList{"成功发送6000条。"}); // no question without the compose window
}

void TestSendEngine::httpMode()
{
    useHttp();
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
    QCOMPARE(openings.at(0).fields.mid(4), (QStringList{"80", "1", "1", "0"}));
    QCOMPARE(openings.at(1).fields.mid(4), (QStringList{"1", "0", "0", "1"}));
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
    BatchSize = 1;
    stage(mobiles(301));
    QVERIFY(SendEntry(301, job("hello", true)));

    const QList<int> opened = positions(peer, "SENDA");
    const QList<int> batches = positions(peer, "SENDC");
    QCOMPARE(int(opened.size()), openings);
    QCOMPARE(int(batches.size()), 301);
    const QList<Request> bulk = requests(peer, "SENDC");
    if (renewing) {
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
    QVERIFY(requests(peer, "SENDC").size() >= 3);
    QCOMPARE(messages(), (QStringList{"确定是否发送?", "成功发送300条。"}));
    verifyRecords(peer);
}

void TestSendEngine::unattendedSendShowsNothing()
{
    QWidget compose;
    compose.show();
    AutoSendMode = true;
    stage(mobiles(200));
    TSmsSendJob j = job("hello", true);
    j.Window = &compose;
    QVERIFY(SendEntry(200, j));
    QCOMPARE(int(requests(peer, "SENDC").size()), 3);
    QCOMPARE(messages(), QStringList()); // no question, no summary
    QVERIFY(!AutoSendMode);
    QVERIFY(!compose.isVisible());
    QVERIFY(compose.isEnabled());
    verifyRecords(peer);
}

// ---- when a batch goes wrong ---------------------------------------------------------------

void TestSendEngine::retries_data()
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

void TestSendEngine::retries()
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

void TestSendEngine::reloginRefusedBeforeBatch()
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

void TestSendEngine::unansweredBatch_data()
{
    QTest::addColumn<QString>("way"); // bulk, single, http
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<double>("coefficient");
    QTest::addColumn<bool>("balanceUnreadable");
    QTest::addColumn<bool>("countedSent");
    // The batch the balance could not judge and the gateway took: "now"
    // settled by GETRET right after the send, "later" once the gateway
    // answers again; "" none to settle.
    QTest::addColumn<QString>("settled");

    QTest::newRow("charged: sent, the send goes on") << "bulk" << Fault::Silent << 1.0 << false << true << "";
    QTest::newRow("not charged: failed") << "bulk" << Fault::Lost << 1.0 << false << false << "";
    QTest::newRow("charged, coefficient 1.5") << "bulk" << Fault::Silent << 1.5 << false << true << "";
    QTest::newRow("not charged, coefficient 1.5") << "bulk" << Fault::Lost << 1.5 << false << false << "";
    QTest::newRow("balance unreadable: settled after the send")
        << "bulk" << Fault::Silent << 1.0 << true << false << "now";
    QTest::newRow("balance unreadable, gateway silent: settled when it answers")
        << "bulk" << Fault::Silent << 1.0 << true << false << "later";
    QTest::newRow("balance unreadable, not carried out") << "bulk" << Fault::Lost << 1.0 << true << false << "";
    QTest::newRow("single command not charged") << "single" << Fault::Lost << 1.0 << false << false << "";
    QTest::newRow("single command charged") << "single" << Fault::Silent << 1.0 << false << true << "";
    QTest::newRow("HTTP not charged") << "http" << Fault::Lost << 1.0 << false << false << "";
}

void TestSendEngine::unansweredBatch()
{
    QFETCH(QString, way);
    QFETCH(Fault, fault);
    QFETCH(double, coefficient);
    QFETCH(bool, balanceUnreadable);
    QFETCH(bool, countedSent);
    QFETCH(QString, settled);
    if (way == "http")
        useHttp();
    peer.setChargeCoefficient(coefficient);
    ChargeCoefficient = coefficient;
    const bool bulk = way == "bulk";
    const int recipients = bulk ? 150 : 60;
    // The second batch goes unanswered, after one confirmed batch.
    const QString word = stageThreeBatches(bulk);
    WhenReceived spoil(peer, word, 1, [&] {
        peer.setFault(word, fault, 0, 1);
        if (balanceUnreadable)
            peer.setFault("GETBAL", Fault::WordErr);
        if (settled == "later")
            peer.setFault("GETRET", Fault::Close, 0, 1);
    });
    const int savedRetry = UnconfirmedBatchRetryMs;
    UnconfirmedBatchRetryMs = 20;
    const auto restoreRetry = qScopeGuard([savedRetry] { UnconfirmedBatchRetryMs = savedRetry; });
    const bool result = SendEntry(recipients, job("hello", true));
    QCOMPARE(result, countedSent);

    const QList<int> sent = positions(peer, word);
    QCOMPARE(int(sent.size()), countedSent ? 3 : 2);
    if (bulk && countedSent) // the balance over its own connection; the next batch on a new one
        QCOMPARE(peer.words().mid(sent.at(1), sent.at(2) - sent.at(1)),
                 (QStringList{"SENDC", "LOGIN", "GETBAL", "LOGIN"}));
    const QStringList shown = messages();
    QCOMPARE(shown.contains("系统无法得到最后一批的状态,如果余额变化了就说明发送成功"), balanceUnreadable);

    // Recovery files only for a batch the balance did not show charged.
    const bool inDoubt = !countedSent && settled != "now";
    QCOMPARE(QFile::exists(AppFile(ErrMobileCountFile())), inDoubt);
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
    }
    if (!settled.isEmpty())
        QVERIFY(shown.contains("为避免多发现象，已刷新发送成功记录") || messages().contains("为避免多发现象，已刷新发送成功记录"));
    // Undelivered numbers are never recorded as sent, and what the gateway
    // took is recorded delivered once the doubt is settled.
    QSet<int> lost;
    if (fault == Fault::Lost)
        lost << sent.at(1);
    verifyRecords(peer, lost);
}

void TestSendEngine::lateReplies_data()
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
void TestSendEngine::lateReplies()
{
    QFETCH(bool, bulk);
    QFETCH(Fault, secondBatch);
    QFETCH(Fault, thirdBatch);
    QFETCH(bool, result);
    const int recipients = bulk ? 150 : 60;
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

void TestSendEngine::stopInTheMiddle_data()
{
    QTest::addColumn<bool>("pressStop"); // else the window is closed
    QTest::newRow("stop pressed") << true;
    QTest::newRow("progress window hidden") << false;
}

void TestSendEngine::stopInTheMiddle()
{
    QFETCH(bool, pressStop);
    stage(mobiles(150));
    // Runs at the first moment the engine lets events run: after batch 1,
    // whose answer comes after the progress window's first interval.
    peer.setFault("SENDC", Fault::Late, 100, 1);
    std::function<void()> act;
    act = [&] {
        if (!SendSMSProcessForm) {
            QTimer::singleShot(0, act);
            return;
        }
        if (pressStop)
            SendSMSProcessForm->Button1->click();
        else
            SendSMSProcessForm->hide();
    };
    QTimer::singleShot(0, act);
    QVERIFY(SendEntry(300, job(Ascii150, false)));

    QCOMPARE(int(requests(peer, "SENDC").size()), 1);
    QCOMPARE(int(requests(peer, "SENDA").size()), 1);
    const QList<RecordRow> rows = records();
    QCOMPARE(int(rows.size()), 2); // the part left out is recorded with nothing sent
    QCOMPARE(int(rows.at(0).delivered.size()), 70);
    QCOMPARE(int(rows.at(1).delivered.size()), 0);
    QCOMPARE(rows.at(1).failed, 150);
    QCOMPARE(messages().last(), QString("成功发送70条,失败230条。\n您可以到“发送失败记录”中重发！"));
    QCOMPARE(LastSentCount, 70);
    QVERIFY(!SendSMSProcessForm);
    verifyRecords(peer);
}

// A resend of a record's failed rows (the failed-records panel's "重发"):
// the earlier record keeps what it delivered and counts only that, the new
// one counts what was sent again; together they count what was charged.
void TestSendEngine::resendOfFailedRowsCountsOnce()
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
void TestSendEngine::passesFromMemoryOrTable_data()
{
    keptLimitRows(100);
}

void TestSendEngine::passesFromMemoryOrTable()
{
    QFETCH(int, keptLimit);
    QFETCH(bool, spill);
    const QStringList mobile = mobiles(138);
    const QStringList fixed{"01055550000", "01055550001"};
    QStringList phones = mobile;
    phones.insert(5, fixed.at(0));
    phones.insert(120, fixed.at(1));
    stage(phones, {3});
    const auto restore = keepNumbers(keptLimit, spill);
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

void TestSendEngine::refusedBatchBeyondOneSlice_data()
{
    keptLimitRows(2000);
}

void TestSendEngine::refusedBatchBeyondOneSlice()
{
    QFETCH(int, keptLimit);
    QFETCH(bool, spill);
    const int count = 4500;
    const QStringList numbers = mobiles(count);
    stage(numbers);
    const auto restore = keepNumbers(keptLimit, spill);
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

void TestSendEngine::balanceGate_data()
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

void TestSendEngine::balanceGate()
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

void TestSendEngine::unsafeTextRefusedUpFront_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("signature");
    QTest::newRow("field separator in the text") << "a#args#b" << "abc";
    QTest::newRow("end mark in the text") << "a<EOF>b" << "abc";
    QTest::newRow("end mark in lower case") << "a<eof>b" << "abc";
    QTest::newRow("end mark in the signature") << "hello" << "x<EOF>";
}

void TestSendEngine::unsafeTextRefusedUpFront()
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

void TestSendEngine::oneSendAtATime()
{
    stage(mobiles(5));
    SystemBusy = true; // a receive runs
    QVERIFY(!SendEntry(5, job("hello", true)));
    QCOMPARE(messages(), QStringList{"系统正在发送，请稍后再试！"});
    QVERIFY(peer.transcript().isEmpty());
    QVERIFY(SystemBusy); // still the receive's
    SystemBusy = false;
}

void TestSendEngine::coefficientQuery_data()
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

void TestSendEngine::coefficientQuery()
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

void TestSendEngine::recovery_data()
{
    QTest::addColumn<QString>("gateway"); // what GETRET reports: "batch", "other", "none", "silent"
    QTest::addColumn<bool>("http");
    QTest::addColumn<bool>("recordDeleted");
    QTest::addColumn<int>("errCountBefore"); // -1: as the send left it
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QString>("shown");

    const QString applied = "为避免多发现象，已刷新发送成功记录";
    QTest::newRow("the batch arrived") << "batch" << false << false << -1 << true << applied;
    QTest::newRow("the batch arrived, HTTP mode") << "batch" << true << false << -1 << true << applied;
    QTest::newRow("failure count never below 0") << "batch" << false << false << 5 << true << applied;
    QTest::newRow("another batch arrived") << "other" << false << false << -1 << false << "";
    QTest::newRow("nothing arrived") << "none" << false << false << -1 << false << "";
    QTest::newRow("the record is gone") << "batch" << false << true << -1 << false << "";
    QTest::newRow("no answer: the send goes on") << "silent" << false << false << -1 << false << "网络连接失败";
}

void TestSendEngine::recovery()
{
    QFETCH(QString, gateway);
    QFETCH(bool, http);
    QFETCH(bool, recordDeleted);
    QFETCH(int, errCountBefore);
    QFETCH(bool, applied);
    QFETCH(QString, shown);

    // A send whose first batch (batch number 1) was lost.
    stage(mobiles(80));
    peer.setFault("SENDC", Fault::Lost, 0, 1);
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
    QVERIFY(SendEntry(1, job("next", true)));

    QCOMPARE(peer.words().contains("GETRET"), true);
    QVERIFY(peer.words().contains("SENDSMS"));
    QCOMPARE(QFile::exists(AppFile(ErrMobileCountFile())), !applied);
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

void TestSendEngine::dailyLog_data()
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

void TestSendEngine::dailyLog()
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

// ---- pieces ------------------------------------------------------------------------------------

void TestSendEngine::wireNumbers_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("wire");
    QTest::newRow("mobile") << "13912345678" << "13912345678";
    QTest::newRow("16 digits: first 13") << "1391234567890123" << "1391234567890";
    QTest::newRow("double-byte within 13: first 6") << "张三13912345678" << "张三1391";
    QTest::newRow("double-byte after 13: cut at 13") << "1391234567890张" << "1391234567890";
    QTest::newRow("# removed") << "139#1234567" << "1391234567";
    QTest::newRow("comma cannot add a recipient") << "139,1234567" << "1391234567";
    QTest::newRow("end mark cannot close the command") << "<EOF>1391" << "EOF>1391";
}

void TestSendEngine::wireNumbers()
{
    QFETCH(QString, stored);
    QFETCH(QString, wire);
    QCOMPARE(WireNumber(stored), wire);
}

// The marker keeps the month-to-second part between calls: it must still be
// that of each moment, across seconds, days and back in time.
void TestSendEngine::batchMarkers()
{
    const qint64 start = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)).toMSecsSinceEpoch();
    const QList<qint64> moments{start, start + 7, start + 999, start + 1000, start + 1001, start + 2000,
                                start + 2999, start - 1, start + 86'400'000, start + 5, 0, -1};
    for (const qint64 ms : moments) {
        const QString expected =
            FormatDateTime(QStringLiteral("mmddhhMMsszzz"), QDateTime::fromMSecsSinceEpoch(ms));
        QCOMPARE(BatchMarkerAt(ms), expected);
    }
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
    QTest::newRow("unsigned 71 Chinese") << QString(71, QChar(0x4e2d)) << false << false << QList<int>{70, 1}
                                         << QList<int>{56, 15};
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
    QTest::newRow("exact fit") << 5 << 2 << 23 << QList<int>{2, 2, 1};
    QTest::newRow("bytes cut first") << 5 << 5 << 34 << QList<int>{2, 2, 1};
    QTest::newRow("one number always goes") << 3 << 5 << 5 << QList<int>{1, 1, 1};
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
    QTest::newRow("1.5 x 101") << qint64(101) << 1.5 << qint64(151) << qint64(152);
    QTest::newRow("0.7 x 100 is 70") << qint64(100) << 0.7 << qint64(70) << qint64(70);
    QTest::newRow("1.0 x 70") << qint64(70) << 1.0 << qint64(70) << qint64(70);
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

// A real send in a child process (this program started with "--send-child"),
// killed with SIGKILL while the third of five batches waits for its answer
// (the gateway took it). The next send records what the gateway took.
void TestSendEngine::killedMidSend_data()
{
    QTest::addColumn<int>("recipients");
    QTest::newRow("one slice") << 350;
    QTest::newRow("more than one slice") << 4900;
}

void TestSendEngine::killedMidSend()
{
    QFETCH(int, recipients);
    const QStringList numbers = mobiles(recipients);
    stage(numbers);
    peer.setFault("SENDC", Fault::Late, 300, 2);
    WhenReceived third(peer, "SENDC", 2, [&] { peer.setFault("SENDC", Fault::Silent); });

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--send-child", folder->path(), QString::number(peer.port()), QString::number(numbers.size())});
    QVERIFY(child.waitForStarted());
    QDeadlineTimer deadline(30000);
    while (peer.words().count("SENDC") < 3 && !deadline.hasExpired() && child.state() == QProcess::Running)
        QTest::qWait(10);
    QCOMPARE(peer.words().count("SENDC"), 3);
    QTest::qWait(100); // the child waits for the third answer
    child.kill();
    QVERIFY(child.waitForFinished(5000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // What the killed send left: its journal and the batch in doubt.
    QVERIFY(QFile::exists(AppFile(SendJournalFile())));
    QCOMPARE(fileLines(ErrMobileCountFile()).value(1), QString("70"));
    QVERIFY(records().isEmpty());

    // The next send records the part (two batches confirmed), asks GETRET
    // about the third (the gateway took it) and counts it delivered.
    peer.clearFaults();
    ExecSqlStatement("delete from tempMobileAll");
    stage({"13800000001"});
    messages();
    QVERIFY(SendEntry(1, job("next", true)));
    QVERIFY(messages().contains("为避免多发现象，已刷新发送成功记录"));
    QVERIFY(!QFile::exists(AppFile(SendJournalFile())));
    QVERIFY(!QFile::exists(AppFile(ErrMobileCountFile())));
    const QList<RecordRow> rows = records();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(int(rows.first().delivered.size()), 210);
    QCOMPARE(rows.first().failed, recipients - 210);
    verifyRecords(peer);
    QCOMPARE(peer.balance(), 10000 - 210 - 1);
}

// A program folder whose disk has no room left: nothing goes out, the user
// reads why, and the window keeps its text.
void TestSendEngine::diskFullBeforeSend()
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
void TestSendEngine::diskFillsMidSend_data()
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

void TestSendEngine::diskFillsMidSend()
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

// The child's side of killedMidSend: a send of the staged recipients on the
// given program folder and gateway port, as the compose window starts it.
static int SendChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    MsgBox::setRecording(true);
    SetAppDir(QString::fromLocal8Bit(argv[2]));
    TDataModule1 module;
    DataModule1 = &module;
    if (!module.DataModuleCreate())
        return 2;
    ServerHost = "127.0.0.1";
    ServerPort = QString::fromLatin1(argv[3]);
    AccountSerial = "DEMO";
    AccountPassword = "demo";
    ReplyTimeout = 60;
    LoginTimeout = 5;
    BatchSize = 70;
    SignatureMode = true;
    CompanySignature = "abc";
    AutoSendMode = true;
    ResetRecordWriter();
    RecordSender.Kind = TSenderKind::SMS;
    SendEntry(QString::fromLatin1(argv[4]).toInt(), job("hello", true));
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 5 && qstrcmp(argv[1], "--send-child") == 0)
        return SendChild(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSendEngine test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sendengine.moc"
