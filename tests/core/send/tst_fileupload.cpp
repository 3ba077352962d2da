// File-mode upload of one batch against the gateway peer, on a kept
// connection as the send engine has it: the announcement, the chunks as raw
// blocks, the archive the gateway gets, and what an upload leaves behind.
#include "appfiles.h"
#include "data/appglobals.h"
#include "send/fileupload.h"
#include "gatewaypeer.h"
#include "gateway/gateway.h"
#include "gbk.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "programfolder.h"
#include "testdefaults.h"
#include "send/recordwriter.h"
#include "sendenginefixture.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <zip.h>

#include <memory>

using Fault = GatewayPeer::Fault;
using Request = GatewayPeer::Request;
using sendfixture::requests;

namespace {

QStringList randomNumbers(int n)
{
    QStringList list;
    // Seeding with 7 makes every call return the same numbers for the same n, so a test can
    // rebuild the exact list it uploaded and compare it with what the gateway received.
    QRandomGenerator gen(7);
    for (int i = 0; i < n; ++i)
        list << QStringLiteral("13%1").arg(gen.bounded(1000000000), 9, 10, QLatin1Char('0'));
    return list;
}

// The first entry of an archive, as the gateway would unpack it, together with the archive's entry
// count so a test can insist on exactly one member.
struct Member {
    QString name;
    QByteArray data;
    int count = 0; // members in the archive
};

Member unzip(const QByteArray &archive)
{
    Member member;
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0, libzip reads the QByteArray's bytes in place without owning them, so the
    // archive must stay alive until zip_close below.
    zip_source_t *source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    // If zip_open_from_source fails, the source is still the caller's to free, which the else
    // branch does; once it succeeds, zip_close releases it.
    zip_t *zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (zip) {
        // An archive that cannot be opened leaves count 0 with an empty name and data, so the
        // tests' comparisons fail rather than crash.
        member.count = int(zip_get_num_entries(zip, 0));
        member.name = QString::fromUtf8(zip_get_name(zip, 0, 0));
        if (zip_file_t *file = zip_fopen_index(zip, 0, 0)) {
            char buffer[4096];
            zip_int64_t n = 0;
            // Reads entry 0 in 4096-byte pieces until zip_fread returns 0 at the end or -1 on
            // error, so the data may be cut short on a read error.
            while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
                member.data.append(buffer, qsizetype(n));
            zip_fclose(file);
        }
        zip_close(zip);
    } else if (source) {
        zip_source_free(source);
    }
    zip_error_fini(&error);
    return member;
}

} // namespace

// Each test gets a new program folder tied to the one peer and a gateway connection opened in
// init, so every upload runs on a kept connection.
class TestFileUpload : public QObject {
    Q_OBJECT

    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;

    // What the batch leaves in the program folder besides the database.
    QStringList leftOver() const
    {
        // Only plain files directly in the folder are listed; the "upload" subfolder is checked
        // separately by the tests that need it.
        QStringList names = QDir(folder->path()).entryList(QDir::Files);
        // The prefix test drops the database and any companion file whose name begins with it.
        names.removeIf([](const QString &n) { return n.startsWith("pravik.db"); });
        return names;
    }

private slots:
    // The peer is started once and shared by every test, so per-test state lives in its transcript
    // and settings, not in a restart.
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder = FolderOnPeer(peer);
        QVERIFY(folder);
        QString reply;
        // The connection must come up with "OK" before each test. The transcript is cleared
        // afterwards so that requests() sees only the upload's own requests.
        GatewayRequest(QString(), false, false, false, true, 0, nullptr, reply);
        QCOMPARE(reply, QString("OK"));
        peer.clearTranscript();
    }
    void cleanup()
    {
        // The connection is closed before the folder goes, so the kept connection never outlasts
        // the folder it was opened for.
        GatewayClose();
        folder.reset();
    }

    void chunkCount_data();
    void chunkCount();
    void safeNames_data();
    void safeNames();
    void uploadsTheArchiveInChunks();
    void announcementFields_data();
    void announcementFields();
    void failures_data();
    void failures();
    void namesOfKeptFiles_data();
    void namesOfKeptFiles();
    void archiveAsMadeFromAFile();
    void exchangeLog();
    void oldUploadFolderGoes();
};

void TestFileUpload::chunkCount_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("chunks");
    // Chunks hold 900 bytes, so the count is the size divided by 900, rounded up: 1801 bytes give
    // 900 + 900 + 1, that is 3 chunks, and an empty archive gives none.
    QTest::newRow("empty") << qint64(0) << 0;
    QTest::newRow("1 byte") << qint64(1) << 1;
    QTest::newRow("900") << qint64(900) << 1;
    QTest::newRow("901") << qint64(901) << 2;
    QTest::newRow("1800") << qint64(1800) << 2;
    QTest::newRow("1801: last chunk 1 byte") << qint64(1801) << 3;
}

void TestFileUpload::chunkCount()
{
    QFETCH(qint64, size);
    QFETCH(int, chunks);
    QCOMPARE(FileChunkCount(size), chunks);
}

void TestFileUpload::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    // Only names made of ASCII letters, digits, '-', '_' and '.' pass. A leading dot, any
    // separator, a space, an empty name or one of 256 characters fails.
    QTest::newRow("letters and digits") << "up12" << true;
    QTest::newRow("dash, underscore, dot") << "a-b_c.d" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("parent folder") << "../x" << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("hidden") << ".profile" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("absolute") << "/etc/x" << false;
    QTest::newRow("space") << "a b" << false;
    QTest::newRow("non-ASCII") << "号码" << false;
    QTest::newRow("too long") << QString(256, 'a') << false;
}

void TestFileUpload::safeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(IsSafeUploadName(name), safe);
}

void TestFileUpload::uploadsTheArchiveInChunks()
{
    // Random numbers do not pack well: the archive takes many chunks.
    const QStringList numbers = randomNumbers(3000);
    // 3000 numbers of 11 characters plus commas come to 35999 bytes before zipping.
    TFileBatch batch;
    batch.PartText = "hello[abc]";
    batch.List = ToGbk(numbers.join(','));
    batch.BatchNumber = 3;
    QCOMPARE(UploadFileBatch(batch), QString("#SENDSMS#SUC#<EOF>"));

    const QList<GatewayPeer::FileUpload> uploads = peer.fileUploads();
    QCOMPARE(int(uploads.size()), 1);
    const GatewayPeer::FileUpload upload = uploads.first();
    QVERIFY(upload.complete);
    // The marker is 13 digits, an underscore and the batch's BatchNumber, here 3.
    QVERIFY(QRegularExpression("^\\d{13}_3$").match(upload.marker).hasMatch());

    // Chunks of 900 bytes but the last, each announced with its length and
    // numbered from 1 of the whole count.
    const QList<Request> chunks = requests(peer, "SENDFILE2");
    QVERIFY(chunks.size() > 2);
    QCOMPARE(FileChunkCount(upload.data.size()), int(chunks.size()));
    for (int i = 0; i < chunks.size(); ++i) {
        const Request &r = chunks.at(i);
        // Fields 1 to 3 give the upload name, the total chunk count and the 1-based index: the
        // third of five chunks carries name, "5", "3".
        QCOMPARE(r.fields.mid(1, 3), (QStringList{upload.name, QString::number(chunks.size()), QString::number(i + 1)}));
        // Field 4 gives the length of the raw block that follows, so the last and shorter chunk
        // states its own size.
        QCOMPARE(r.fields.value(4).toInt(), int(r.block.size()));
        if (i + 1 < chunks.size())
            QCOMPARE(int(r.block.size()), FileChunkBytes);
        QVERIFY(r.raw.endsWith("<EOF>"));
        // The whole request, header and block together, must fit the send buffer, or a chunk would
        // need two writes.
        QVERIFY(r.raw.size() <= SendBufferSize);
    }

    // The gateway gets one member "<name>.txt" holding the list as one line.
    const Member member = unzip(upload.data);
    QCOMPARE(member.count, 1);
    QCOMPARE(member.name, upload.name + ".txt");
    // The member holds the GBK list followed by one CRLF.
    QCOMPARE(member.data, ToGbk(numbers.join(',')) + "\r\n");
    // The peer charges one unit per number: 3000 numbers taken from 10000 leave 7000.
    QCOMPARE(peer.balance(), 10000 - 3000);
    // A successful upload leaves the connection open for the next batch.
    QVERIFY(GatewayKept());
    QCOMPARE(leftOver(), QStringList());
}

void TestFileUpload::announcementFields_data()
{
    QTest::addColumn<bool>("secondPass");
    QTest::addColumn<QString>("schedule");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("time");
    // Mode "1" is a first pass and "3" a second pass. The time field is empty unless the schedule
    // carries a time after "#args#".
    QTest::newRow("first pass, now") << false << "" << "1" << "";
    QTest::newRow("second pass") << true << "" << "3" << "";
    QTest::newRow("timed") << false << "#args#20300101120000" << "1" << "20300101120000";
}

void TestFileUpload::announcementFields()
{
    QFETCH(bool, secondPass);
    QFETCH(QString, schedule);
    QFETCH(QString, mode);
    QFETCH(QString, time);
    TFileBatch batch;
    batch.PartText = "中文[abc]";
    batch.List = ToGbk(randomNumbers(20).join(','));
    batch.SecondPass = secondPass;
    batch.ScheduleArgs = schedule;
    QCOMPARE(UploadFileBatch(batch), QString("#SENDSMS#SUC#<EOF>"));
    const QList<Request> announce = requests(peer, "SENDFILE1");
    QCOMPARE(int(announce.size()), 1);
    // Field 3 is the number of numbers in the list, 20 here. The first field and "9" are fixed for
    // every batch.
    QCOMPARE(announce.first().fields.mid(0, 6), (QStringList{"DEMO", "中文[abc]", "9", "20", mode, time}));
    // The raw request: the mode directly followed by the time field.
    QVERIFY(announce.first().raw.contains(ToGbk("#args#" + mode + (schedule.isEmpty() ? "#args#" : schedule) + "#args#")));
}

void TestFileUpload::failures_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("reply");      // a fixed reply instead of a fault
    QTest::addColumn<bool>("saveLog");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("chunksSent");
    QTest::addColumn<bool>("connectionKept");

    // Once the announcement is refused, no chunk goes out and the connection stays usable.
    QTest::newRow("announcement refused") << "SENDFILE1" << Fault::WordErr << "" << true << "#ERR#<EOF>" << 0 << true;
    // A name that IsSafeUploadName rejects is treated like a refused announcement, and no file is
    // written under that name.
    QTest::newRow("name leaving the folder") << "SENDFILE1" << Fault::None << "#SENDFILE1#SUC#../evil<EOF>" << true
                                             << "#ERR#<EOF>" << 0 << true;
    QTest::newRow("name with a slash") << "SENDFILE1" << Fault::None << "#SENDFILE1#SUC#sub/evil<EOF>" << true
                                       << "#ERR#<EOF>" << 0 << true;
    // A refused or lost chunk ends after that one chunk and drops the connection, since the peer's
    // state for the upload is then unknown.
    QTest::newRow("chunk refused") << "SENDFILE2" << Fault::WordErr << "" << true << "#SENDSMS#ERR#<EOF>" << 1 << false;
    QTest::newRow("chunk lost") << "SENDFILE2" << Fault::Lost << "" << true << "" << 1 << false;
    QTest::newRow("chunk lost, no exchange log") << "SENDFILE2" << Fault::Lost << "" << false << "" << 1 << false;
    QTest::newRow("chunk carried out, unanswered") << "SENDFILE2" << Fault::Silent << "" << false << "" << 1 << false;
}

void TestFileUpload::failures()
{
    QFETCH(QString, word);
    QFETCH(Fault, fault);
    QFETCH(QString, reply);
    QFETCH(bool, saveLog);
    QFETCH(QString, result);
    QFETCH(int, chunksSent);
    QFETCH(bool, connectionKept);
    // The exchange log setting is chosen per row, since whether a dated log file appears decides
    // what leftOver() must show.
    SaveExchangeLog = saveLog;
    // A row gives either a fixed reply or a fault for the same word, never both.
    if (!reply.isEmpty())
        peer.setReply(word, reply);
    if (fault != Fault::None)
        peer.setFault(word, fault);
    if (fault == Fault::Lost || fault == Fault::Silent)
        ReplyTimeout = 1; // the silence is waited out

    TFileBatch batch;
    batch.PartText = "hello";
    batch.List = ToGbk(randomNumbers(10).join(',')); // one chunk
    QCOMPARE(UploadFileBatch(batch), result);
    QCOMPARE(int(requests(peer, "SENDFILE2").size()), chunksSent);
    QCOMPARE(GatewayKept(), connectionKept);
    // Neither the path outside the folder nor the subfolder path from the unsafe names may be
    // created.
    QVERIFY(!QFile::exists(QDir(folder->path()).absoluteFilePath("../evil.txt")));
    QVERIFY(!QFile::exists(folder->path("sub/evil.txt")));

    // An unanswered upload leaves its judgement to the send (no recovery
    // files yet); GETRET names a file the gateway carried out by "1," and
    // its marker.
    if (fault == Fault::Silent)
        QCOMPARE(peer.lastBatch(), "1," + requests(peer, "SENDFILE1").first().fields.value(6));
    // With logging on, the only file left is today's log, named "yyyy-MM-dd.txt".
    QStringList expected;
    if (saveLog)
        expected << QDate::currentDate().toString("yyyy-MM-dd") + ".txt";
    QStringList left = leftOver();
    // Both lists are sorted so that directory listing order cannot fail the comparison.
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
}

void TestFileUpload::namesOfKeptFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("today's daily log") << QDate::currentDate().toString("yyyy-MM-dd");
    QTest::newRow("update error log") << "updateErrLog";
    QTest::newRow("update date") << "UpdateDate";
    QTest::newRow("the archive's own name") << "tempMobile2";
}

// The gateway names the upload like a file the program keeps: the upload
// works and the kept file is untouched.
void TestFileUpload::namesOfKeptFiles()
{
    QFETCH(QString, name);
    // The kept files are the bare name, the name with ".txt" and "tempMobile2.zip", which covers
    // each way the upload's own files could collide with them.
    const QStringList kept{name + ".txt", name, "tempMobile2.zip"};
    for (const QString &file : kept) {
        QFile f(folder->path(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kept " + file.toUtf8());
    }
    // The peer's announcement reply will carry this name in place of its own.
    peer.setUploadName(name);
    TFileBatch batch;
    batch.PartText = "hello";
    batch.List = ToGbk(randomNumbers(10).join(','));
    QCOMPARE(UploadFileBatch(batch), QString("#SENDSMS#SUC#<EOF>"));
    const GatewayPeer::FileUpload upload = peer.fileUploads().value(0);
    QVERIFY(upload.complete);
    const Member member = unzip(upload.data);
    QCOMPARE(member.name, name + ".txt");
    QCOMPARE(member.data, batch.List + "\r\n");
    for (const QString &file : kept) {
        QFile f(folder->path(file));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
        QCOMPARE(f.readAll(), "kept " + file.toUtf8());
    }
    // Nothing of the upload is left behind.
    QCOMPARE(QDir(folder->path("upload")).entryList(QDir::Files), QStringList());
}

// The archive made in memory holds the bytes an archive made from the
// numbers file on the disk held (libzip's file source, the file written with
// mode 0644), its time of making aside: what the gateway receives stays
// the same.
void TestFileUpload::archiveAsMadeFromAFile()
{
    // 10100 numbers of 11 ASCII characters, 10099 commas and a CRLF come to 121201 bytes, since
    // GBK leaves ASCII bytes unchanged.
    const QByteArray content = ToGbk(randomNumbers(10100).join(',')) + "\r\n";
    const QString file = folder->path("up1.txt");
    {
        QFile numbers(file);
        QVERIFY(numbers.open(QIODevice::WriteOnly));
        QCOMPARE(numbers.write(content), content.size());
    }
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ReadOther));
    const QString zipped = folder->path("from-file.zip");
    int error = 0;
    // ZIP_TRUNCATE replaces any earlier file of that name, so the reference archive holds only
    // this member.
    zip_t *archive = zip_open(QFile::encodeName(zipped).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(archive);
    // Start 0 with length -1 takes the whole file.
    zip_source_t *source = zip_source_file(archive, QFile::encodeName(file).constData(), 0, -1);
    QVERIFY(source);
    QVERIFY(zip_file_add(archive, "up1.txt", source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) >= 0);
    QCOMPARE(zip_close(archive), 0);
    QFile made(zipped);
    QVERIFY(made.open(QIODevice::ReadOnly));
    QByteArray expected = made.readAll();
    QByteArray actual = ZipOneMember("up1.txt", content);
    // The sizes are compared first so that a length mismatch fails before any byte offsets are
    // patched.
    QCOMPARE(actual.size(), expected.size());
    // The local header's and the central header's time and date.
    const qsizetype central = expected.indexOf("PK\x01\x02");
    QVERIFY(central > 0);
    for (const qsizetype at : {qsizetype(10), central + 12}) {
        // Both archives get the same four bytes at each spot, so only the timestamp is excluded
        // from the byte-for-byte match.
        actual.replace(at, 4, "TIME");
        expected.replace(at, 4, "TIME");
    }
    QCOMPARE(actual, expected);
    QCOMPARE(unzip(actual).data, content);
}

// The day's log of an upload: the announcement (part text and time field),
// its reply, the batch's line with its numbers as they went, the result.
void TestFileUpload::exchangeLog()
{
    SaveExchangeLog = true;
    const QStringList numbers = randomNumbers(20);
    TFileBatch batch;
    batch.PartText = "中文[abc]";
    batch.List = ToGbk(numbers.join(','));
    batch.SentSoFar = 5;
    QCOMPARE(UploadFileBatch(batch), QString("#SENDSMS#SUC#<EOF>"));
    QFile log(folder->path(QDate::currentDate().toString("yyyy-MM-dd") + ".txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The log ends with CRLF, so splitting yields four lines and then an empty one, giving 5
    // entries.
    const QStringList lines = FromGbk(log.readAll()).split("\r\n");
    // Each stamped line starts "yyyy-MM-dd hh:mm:ss|". The reply and result lines have no stamp.
    const QString stamp = "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\|";
    QCOMPARE(lines.size(), 5);
    // The announcement line ends with "#args#" and nothing after it, since the batch has no
    // schedule and the time field is empty.
    QVERIFY2(QRegularExpression(stamp + "中文\\[abc\\]#args#$").match(lines.at(0)).hasMatch(), qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), "#SENDFILE1#SUC#" + peer.fileUploads().value(0).name + "<EOF>");
    // After the stamp come "I0", then SentSoFar (5), then the number count (20).
    QVERIFY(QRegularExpression(stamp + "I0\\|5\\|20\\|").match(lines.at(2)).hasMatch());
    // Field 4 onward is the number list exactly as it was sent.
    QCOMPARE(lines.at(2).section('|', 4), numbers.join(','));
    QCOMPARE(lines.at(3), "#SENDSMS#SUC#<EOF>");
    QCOMPARE(lines.at(4), QString());
}

// A folder where an earlier program's upload was killed mid-way: the numbers
// file and the archive it left in its upload folder go with the next upload.
void TestFileUpload::oldUploadFolderGoes()
{
    // Files left by an interrupted upload are planted in the upload subfolder before this run.
    QVERIFY(QDir().mkpath(folder->path("upload")));
    for (const char *name : {"upload/up9.txt", "upload/tempMobile2.zip"}) {
        QFile f(folder->path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("13900000001,13900000002\r\n");
    }
    TFileBatch batch;
    batch.PartText = "hello";
    batch.List = "13900000003,13900000004";
    QCOMPARE(UploadFileBatch(batch), QString("#SENDSMS#SUC#<EOF>"));
    // The whole upload folder is removed after this upload, not just the files this upload
    // created.
    QVERIFY(!QFileInfo::exists(folder->path("upload")));
    // The archive holds only the new batch's numbers, so the stale "up9.txt" never reaches the
    // gateway.
    QCOMPARE(unzip(peer.fileUploads().value(0).data).data, QByteArray("13900000003,13900000004\r\n"));
}

QTEST_MAIN(TestFileUpload)
#include "tst_fileupload.moc"
