/*
 * Helpers for the send engine's tests. They stage recipients into tempMobileAll, build a send job,
 * read the SMS records back from tSMSLists and tSMSListsChild, and check those records against the
 * gateway peer's transcript and file uploads. acceptedByText walks the transcript in order, so
 * each SENDC is counted under the text of the last SENDA before it. verifyRecords then compares
 * records and peer in both directions. SendEngineFixture starts the peer once for each test case,
 * gives every test a new folder on it, and in cleanup undoes the HTTP mode, the entry hooks and
 * the folder.
 */
#include "sendenginefixture.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "data/operationwindows.h"
#include "data/textroutines.h"
#include "gateway/gateway.h"
#include "gateway/httpgateway.h"
#include "gatewayfixture.h"
#include "gbk.h"
#include "messagebox.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "testdefaults.h"

#include <QDateTime>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include <zip.h>

namespace sendfixture {

using Fault = GatewayPeer::Fault;
using Request = GatewayPeer::Request;

QStringList mobiles(int n, const QString &prefix, int start)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << prefix + QStringLiteral("%1").arg(start + i, 11 - int(prefix.size()), 10, QLatin1Char('0'));
    return list;
}

// Rows of the limit: the default, none (every number from the spill file or
// the table), and a limit the send passes half-way through.
void keptLimitRows(int partial)
{
    QTest::addColumn<int>("keptLimit");
    QTest::addColumn<bool>("spill");
    // A keptLimit of 0 keeps nothing in memory. The spill column picks between the spill file
    // (true) and reading the table again (false).
    QTest::newRow("kept in memory") << SendKeptNumbers << true;
    QTest::newRow("spilled to a file") << 0 << true;
    QTest::newRow("kept up to the limit, then spilled") << partial << true;
    QTest::newRow("read from the table") << 0 << false;
    QTest::newRow("kept up to the limit, then read from the table") << partial << false;
}

// Stages recipients as the chooser does: iType 1 for numbers that start with
// "0"; the rows listed in nullType get a Null iType.
void stage(const QStringList &phones, const QList<int> &nullType)
{
    // Every insert runs in one transaction that is committed at the end, so staging many rows
    // costs one commit.
    QSqlDatabase db = DataModule1->ADOConnection1();
    db.transaction();
    QSqlQuery q(db);
    q.prepare("insert into tempMobileAll (phone, contactname, contactid, iType) values (?, ?, ?, ?)");
    for (int i = 0; i < phones.size(); ++i) {
        q.addBindValue(phones.at(i));
        q.addBindValue(QStringLiteral("客户%1").arg(i));
        q.addBindValue(i + 1);
        // A QVariant built from QMetaType::Int alone is a null int, so the column gets NULL.
        // Otherwise a number such as "0101234567" gets iType 1 and "13900000000" gets 0.
        q.addBindValue(nullType.contains(i) ? QVariant(QMetaType(QMetaType::Int))
                                            : QVariant(phones.at(i).startsWith('0') ? 1 : 0));
        q.exec();
    }
    db.commit();
}

TSmsSendJob job(const QString &text, bool signedContent, TSendOrigin origin)
{
    TSmsSendJob j;
    j.Origin = origin;
    j.Text = text;
    j.SignedContent = signedContent;
    // Keeps the global RecordSender's content and signature flag the same as the job's.
    RecordSender.SignedContent = signedContent;
    RecordSender.Content = text;
    return j;
}

// The messages a send of the staged rows makes, as the compose window counts them.
int messageTotal(const TSmsSendJob &j)
{
    const int fixed = QueryInteger("select count(*) from tempMobileAll where iType=1");
    const int all = QueryInteger("select count(*) from tempMobileAll");
    // Rows with iType 1 are counted with SmsSendParts(j, true), the others with SmsSendParts(j,
    // false). Example: 10 rows, 2 of them iType 1, with 2 and 3 parts gives 8*2 + 2*3 = 22.
    return int((all - fixed) * SmsSendParts(j, false).size() + fixed * SmsSendParts(j, true).size());
}

QStringList numbersOf(const QString &list)
{
    // Empty pieces are dropped: "a,,b," gives a and b, and an empty list string gives no numbers.
    return list.split(',', Qt::SkipEmptyParts);
}

// The member of a zipped number file, as the gateway would unpack it.
QString unzipNumbers(const QByteArray &archive)
{
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0, libzip does not free the archive's bytes, which belong to the caller.
    zip_source_t *source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    zip_t *zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    QString text;
    if (zip) {
        // Only the first member (index 0) is read.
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
        // zip_open_from_source failed, so the source is still this function's to free; when the
        // open succeeds, zip_close frees it. Any failure returns an empty string.
        zip_source_free(source);
    }
    zip_error_fini(&error);
    return text;
}

// The numbers the peer carried out, by message text. Requests in `lost` were
// received but not carried out.
QHash<QString, QSet<QString>> acceptedByText(const GatewayPeer &peer, const QSet<int> &lost)
{
    QHash<QString, QSet<QString>> accepted;
    const QList<Request> transcript = peer.transcript();
    QString bulkText;
    for (int i = 0; i < transcript.size(); ++i) {
        const Request &r = transcript.at(i);
        // bulkText is updated before the lost check, so a SENDA that was lost still names the text
        // for the SENDC requests after it.
        if (r.word == "SENDA")
            bulkText = r.fields.value(2);
        if (lost.contains(i))
            continue;
        // Single commands carry their numbers in field 1 and their text in field 2; SENDC carries
        // its numbers in field 6.
        if (r.word == "SENDSMS" || r.word == "SENDSCHESMS" || r.word == "SENDTASK")
            for (const QString &n : numbersOf(r.fields.value(1)))
                accepted[r.fields.value(2)].insert(n);
        if (r.word == "SENDC")
            for (const QString &n : numbersOf(r.fields.value(6)))
                accepted[bulkText].insert(n);
    }
    // File uploads are counted only when complete and are not subject to `lost`, whose indices
    // refer to the transcript alone.
    for (const GatewayPeer::FileUpload &upload : peer.fileUploads())
        if (upload.complete)
            for (const QString &n : numbersOf(unzipNumbers(upload.data)))
                accepted[upload.text].insert(n);
    return accepted;
}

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
            // An empty or NULL errorCode counts as delivered. Phones that appear twice collapse in
            // the set, while every failing row adds one to failed.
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
void verifyRecords(const GatewayPeer &peer, const QSet<int> &lost)
{
    const QHash<QString, QSet<QString>> accepted = acceptedByText(peer, lost);
    QHash<QString, QSet<QString>> delivered;
    for (const RecordRow &row : records()) {
        // Records with the same content are merged, so a text sent over several records is
        // compared as one set.
        delivered[row.content] += row.delivered;
        // A failing QCOMPARE returns from this helper only, not from the calling test.
        QCOMPARE(row.errCount, row.failed);
        QCOMPARE(row.count, int(row.delivered.size()) + row.failed);
    }
    for (auto it = accepted.constBegin(); it != accepted.constEnd(); ++it)
        QCOMPARE(delivered.value(it.key()), it.value());
    // The second loop catches texts that have records but that the peer never accepted.
    for (auto it = delivered.constBegin(); it != delivered.constEnd(); ++it)
        QCOMPARE(it.value(), accepted.value(it.key()));
}

// Transcript positions of the requests of `word`.
QList<int> positions(const GatewayPeer &peer, const QString &word)
{
    QList<int> found;
    const QStringList words = peer.words();
    // Positions count from 0 over peer.words().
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
    // Today's log is found through DailyLogFileName. A missing file gives an empty list; otherwise
    // the text is decoded from GBK, split on CRLF, and empty lines are dropped.
    QFile f(DailyLogFileName(QDateTime::currentDateTime()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return FromGbk(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
}

QStringList fileLines(const QString &name)
{
    // Reads the same way as logLines, from AppFile(name).
    QFile f(AppFile(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return FromGbk(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
}

} // namespace sendfixture

using namespace sendfixture;

QString SendEngineFixture::stageThreeBatches(bool bulk)
{
    // Single commands: 60 numbers at 20 per batch give three batches. Bulk: 150 numbers at the
    // default size of 70 give 70, 70 and 10.
    if (!bulk)
        BatchSize = 20;
    stage(mobiles(bulk ? 150 : 60));
    const QString word = bulk ? "SENDC" : "SENDSMS";
    // The Late fault holds back the answer to the first request of `word`, as the header's 300 ms
    // describes.
    peer.setFault(word, Fault::Late, 300, 1);
    return word;
}

void SendEngineFixture::useHttp()
{
    HttpMode = true;
    // cleanup undoes this with HttpGateway::UnInit and HttpMode = false.
    HttpGateway::InitPass(QString(), QString());
    HttpGateway::Init("1", QString(), "0");
}

void SendEngineFixture::initTestCase()
{
    // The peer is started once and shared by every test of the case.
    QVERIFY(peer.start(0));
}

void SendEngineFixture::init()
{
    folder = FolderOnPeer(peer);
    QVERIFY(folder);
    SaveExchangeLog = true;
    TestYEMode = TestYE2Mode = false;
    CompanySignature = "abc";
    SummaryTaskName.clear();
    RecordSender.Kind = TSenderKind::SMS;
    recharges = 0;
    // Counts each call of the openRecharge hook. cleanup resets the hooks, so this lambda, which
    // captures `this`, does not outlive the test.
    SendEntryHooks().openRecharge = [this] { ++recharges; };
}

void SendEngineFixture::cleanup()
{
    // The gateway and the progress window are closed before the folder is reset on the last line,
    // while the folder still exists.
    GatewayClose();
    Windows().FreeSendProgress();
    HttpGateway::UnInit();
    HttpMode = false;
    SendEntryHooks() = TSendEntryHooks();
    folder.reset();
}
