// The send a user makes with 立即发送, called as the compose window calls
// it (TSendSMSForm::startSend: the recipients staged in tempMobileAll, the
// record's fields, the main window's send state, the job, then SendEntry
// with the message count) with the program's settings (daily exchange log
// on, bulk batches of 70 numbers from 70 messages, zipped number files of
// 10,100 numbers from 5,000), to the gateway peer on loopback (a program of
// its own, build/peers/gatewaypeer, whose work competes with neither side
// inside this process; it tells what it received when asked), beside the
// floor of the same durable work done as cheaply as it can be: the checks
// the send makes before anything goes out (a page of the database written
// and committed, a page put on the disk beside the journal) and before each
// batch (the room left on the disk), the same requests from a blocking
// socket of the system's own, on the calling thread (the uploads' archives made by the floor itself: the same numbers,
// read once from the staging table, zipped with zlib as the program zips
// them, the same bytes but the time), the same journal (header, numbers,
// one line before and one after each batch, written with pwrite into room
// taken up front and put on the disk with fdatasync before every batch and
// at the end), the same lines of the daily log (one file kept open), and
// the records in one INSERT ... SELECT from the staging table in one
// transaction on the SQLite interface. Send and floor take turns; each round
// gives its own ratio, and the figure is min / median / max of the rounds:
// as many as send RoundsNumbers numbers in all, five at least and
// MaxRounds at most (a round of 3,000 numbers takes tens of milliseconds,
// which the machine's other work moves by half: 101 rounds hold its
// median within a few hundredths). Beside it, staging the numbers against its
// floor (a bare insert of them, 32 rows a statement as the program inserts
// them), the whole path, and the peak memory of the send. A step that fails,
// or a floor whose rows, requests, archives or log differ from the send's,
// ends the run with exit status 1 and no ratio.
//
//   build/bench/bench_send [--rounds n] [numbers ...]   (default: 3000 1000000;
//                                                        --rounds: n rounds a size)
#include "appfiles.h"
#include "benchsupport.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "data/rawsqlite.h"
#include "data/textroutines.h"
#include "delphiformat.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gbk.h"
#include "messagebox.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "send/sendjournal.h"
#include "send/sendstate.h"
#include "send/sendstop.h"
#include "sending/composewindow.h"
#include "sending/staging.h"
#include "widgets/progresswindows.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <array>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

const QString Text = QStringLiteral("bench message");
constexpr int MinRounds = 5;
constexpr int MaxRounds = 101;
constexpr int RoundsNumbers = 300000;
// The rounds a size takes when the command line fixes them (0: by RoundsNumbers).
int FixedRounds = 0;

// Rounds for sends of `recipients` numbers: odd, so that the median is a round's.
int roundsFor(int recipients)
{
    if (FixedRounds > 0)
        return FixedRounds;
    return qBound(MinRounds, RoundsNumbers / qMax(1, recipients), MaxRounds) | 1;
}

qint64 countOf(const char *sql)
{
    QSqlQuery q(DataModule1->ADOConnection1());
    return q.exec(QString::fromLatin1(sql)) && q.next() ? q.value(0).toLongLong() : -1;
}

// Empties the record tables, so that every send and floor meets the same.
bool dropRecords()
{
    return ExecSqlStatement(QStringLiteral("delete from tSMSListsChild")) &&
           ExecSqlStatement(QStringLiteral("delete from tSMSLists"));
}

// The daily log of a day. A run that crosses midnight goes on in the next
// day's, as the program's log does: a run's log is every day's from the one
// it began on.
QString dailyLogPath(QDate day)
{
    return DailyLogFileName(QDateTime(day, QTime(12, 0)));
}

// The bytes of the daily logs from `first` to today; -1 when there is none.
qint64 logBytesSince(QDate first)
{
    qint64 bytes = -1;
    for (QDate day = first; day <= QDate::currentDate(); day = day.addDays(1)) {
        const QFileInfo file(dailyLogPath(day));
        if (file.exists())
            bytes = qMax<qint64>(bytes, 0) + file.size();
    }
    return bytes;
}

// What a run of 立即发送 (or of its floor) left: its requests as the
// gateway got them, the archives uploaded, the bytes of the daily log.
struct Outcome {
    double seconds = -1;
    QList<GatewayPeer::Request> requests;
    QList<GatewayPeer::FileUpload> uploads;
    qint64 logBytes = -1;
    QDate logDay = QDate::currentDate(); // the day the run began
};

// What the peer received into outcome, and the peer as new (its transcript
// and uploads go), with the bench account; false when it did not answer.
bool collect(BenchGatewayProgram &peer, Outcome &outcome)
{
    return peer.record(&outcome.requests, &outcome.uploads) && peer.reset();
}

// 立即发送 of everything staged, as TSendSMSForm::startSend hands it over:
// the main window's send state, the record's fields (RecordSender as
// fillRecordSender fills it, the numbers and names of its first 255 bytes
// as GetPhone255 and GetName255 give them), the job, SendEntry with the
// message count. Its journal, log and records are written; -1 seconds when
// the send or its records are not whole.
Outcome composeSend(BenchGatewayProgram &peer, int recipients)
{
    Outcome outcome;
    QStringList phones;
    QStringList names;
    QSqlQuery first(DataModule1->ADOConnection1());
    first.exec(QStringLiteral("select phone, contactname from tempMobileAll order by rowid limit 64"));
    while (first.next()) {
        phones << first.value(0).toString();
        names << first.value(1).toString();
    }
    RecipientCount = recipients;
    CurrentSmsRecord.SmsId = -1;
    CurrentSmsRecord.RecordState = 1;
    CurrentSmsRecord.SmsPhoneId = -1;
    SendStateCode = 44;
    RecordSender.Kind = TSenderKind::SMS;
    RecordSender.Window = nullptr;
    RecordSender.RecipientTable = QStringLiteral("tempMobileAll");
    RecordSender.SignedContent = true;
    RecordSender.Content = Text;
    RecordSender.Phone255 = JoinCut255(phones);
    RecordSender.Name255 = JoinCut255(names);
    RecordSender.RecipientTotal = recipients;
    RecordSender.FixedLineCount = 0;
    RecordSender.FixedLineParts = 1;
    RecordSender.SmsKind = 0;
    RecordSender.Validity = 5;
    RecordSender.SendContent = RecordSender.Content;
    TSmsSendJob job;
    job.Origin = TSendOrigin::ComposeWindow;
    job.Text = RecordSender.Content;
    job.SignedContent = true;
    job.AppendSignature = true;
    job.RemovePartMarks = false;
    job.TakesOverStopped = true;
    const int messages = ComposeMessageTotal(recipients, 0, 1, 1);

    outcome.logDay = QDate::currentDate();
    QFile::remove(dailyLogPath(outcome.logDay));
    QElapsedTimer timer;
    timer.start();
    const bool ok = SendEntry(messages, job);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const bool whole = ok && !SendJournalPending() &&
                       countOf("select count(*) from tSMSListsChild where errorCode = ''") == recipients;
    outcome.logBytes = logBytesSince(outcome.logDay);
    if (collect(peer, outcome) && dropRecords() && whole)
        outcome.seconds = seconds;
    return outcome;
}

// ---- The floor ----------------------------------------------------------------

// What the floor replays of a send: its requests in order (a LOGIN opens a
// connection of its own, as the program's own exchanges and its kept
// connection do); for each batch the line that names it in the journal
// before it goes out ("B first count batch marker") and the line of its
// answer ("C first count"); the first line of the send's journal; the
// batch count.
struct Replay {
    QList<GatewayPeer::Request> requests;
    QList<QByteArray> outLines;
    QList<QByteArray> answerLines;
    QList<int> firsts; // the first number of each batch (SENDC, SENDFILE1)
    int batches = 0;
    QByteArray header;
    QByteArray balanceLine; // "余额:" + balance, as the entry logs it
    qint64 numbers = 0;
};

bool writeAt(int fd, const QByteArray &bytes, off_t *at)
{
    const bool ok = ::pwrite(fd, bytes.constData(), size_t(bytes.size()), *at) == bytes.size();
    *at += bytes.size();
    return ok;
}

// The day's log, kept open: each line stamped "yyyy-mm-dd hh:MM:ss|" (the
// stamp made once a second), or plain, and closed by CR LF, in one write.
class FloorLog {
public:
    explicit FloorLog(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_APPEND | O_WRONLY | O_CLOEXEC, 0600);
    }
    ~FloorLog()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0 && m_ok; }
    void stamped(const QByteArray &head, const char *tail = nullptr, qsizetype tailSize = 0)
    {
        const time_t now = ::time(nullptr);
        if (now != m_second) {
            m_second = now;
            tm local{};
            localtime_r(&now, &local);
            char text[32];
            m_stamp = QByteArray(text, qsizetype(std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S|", &local)));
        }
        write({m_stamp, head}, tail, tailSize);
    }
    void plain(const QByteArray &line) { write({QByteArray(), line}, nullptr, 0); }

private:
    void write(const std::array<QByteArray, 2> &heads, const char *tail, qsizetype tailSize)
    {
        static const char crlf[] = "\r\n";
        iovec parts[4] = {{const_cast<char *>(heads[0].constData()), size_t(heads[0].size())},
                          {const_cast<char *>(heads[1].constData()), size_t(heads[1].size())},
                          {const_cast<char *>(tail), size_t(tail ? tailSize : 0)},
                          {const_cast<char *>(crlf), 2}};
        const ssize_t expected = heads[0].size() + heads[1].size() + (tail ? tailSize : 0) + 2;
        m_ok = ::writev(m_fd, parts, 4) == expected && m_ok;
    }
    int m_fd = -1;
    bool m_ok = true;
    time_t m_second = -1;
    QByteArray m_stamp;
};

// A zip archive of one member as the program makes it (deflated at the
// highest level, memory level 9, raw stream; version 2.0, "maximum
// compression" flag; made on Unix, a plain file of mode 0644; the local
// time of its making), the same bytes but the time.
class FloorZip {
public:
    FloorZip()
    {
        m_ok = deflateInit2(&m_stream, 9, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~FloorZip() { deflateEnd(&m_stream); }
    // The member: the list and its line end, which the list is not copied to.
    bool make(const QByteArray &name, const char *list, qsizetype listSize, QByteArray *archive)
    {
        static const char crlf[] = "\r\n";
        if (!m_ok || deflateReset(&m_stream) != Z_OK)
            return false;
        const qsizetype size = listSize + 2;
        uLong crc = crc32(crc32(0L, nullptr, 0), reinterpret_cast<const Bytef *>(list), uInt(listSize));
        crc = crc32(crc, reinterpret_cast<const Bytef *>(crlf), 2);
        const qsizetype head = 30 + name.size();
        archive->resize(head + qsizetype(deflateBound(&m_stream, uLong(size))));
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(list));
        m_stream.avail_in = uInt(listSize);
        m_stream.next_out = reinterpret_cast<Bytef *>(archive->data() + head);
        m_stream.avail_out = uInt(archive->size() - head);
        if (deflate(&m_stream, Z_NO_FLUSH) != Z_OK || m_stream.avail_in != 0)
            return false;
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(crlf));
        m_stream.avail_in = 2;
        if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END)
            return false;
        const quint32 packed = quint32(m_stream.total_out);
        archive->resize(head + packed);
        const time_t now = ::time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        const quint16 dosTime = quint16((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec >> 1));
        const quint16 dosDate = quint16(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
        QByteArray common;
        put16(common, 20);
        put16(common, 2);
        put16(common, 8);
        put16(common, dosTime);
        put16(common, dosDate);
        put32(common, quint32(crc));
        put32(common, packed);
        put32(common, quint32(size));
        put16(common, quint16(name.size()));
        put16(common, 0);
        const QByteArray header = "PK\x03\x04" + common + name;
        std::copy(header.begin(), header.end(), archive->begin());
        const quint32 central = quint32(archive->size());
        archive->append("PK\x01\x02", 4);
        put16(*archive, 0x033f);
        archive->append(common);
        put16(*archive, 0); // comment
        put16(*archive, 0); // disk
        put16(*archive, 0); // internal attributes
        put32(*archive, 0100644u << 16);
        put32(*archive, 0); // the local header's offset
        archive->append(name);
        const quint32 centralSize = quint32(archive->size()) - central;
        archive->append("PK\x05\x06", 4);
        put32(*archive, 0);
        put16(*archive, 1);
        put16(*archive, 1);
        put32(*archive, centralSize);
        put32(*archive, central);
        put16(*archive, 0);
        return true;
    }

private:
    static void put16(QByteArray &out, quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); }
    static void put32(QByteArray &out, quint32 v)
    {
        put16(out, quint16(v & 0xffff));
        put16(out, quint16(v >> 16));
    }
    z_stream m_stream{};
    bool m_ok = false;
};

// Two archives hold the same bytes but their time of making (the local
// header's and the central header's time and date).
bool sameArchive(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.size() < 22 + 30)
        return false;
    const auto read32 = [](const QByteArray &z, qsizetype at) {
        return quint32(quint8(z[at])) | quint32(quint8(z[at + 1])) << 8 | quint32(quint8(z[at + 2])) << 16 |
               quint32(quint8(z[at + 3])) << 24;
    };
    const qsizetype central = read32(a, a.size() - 22 + 16);
    if (central != qsizetype(read32(b, b.size() - 22 + 16)) || central + 16 > a.size())
        return false;
    QByteArray x = a;
    QByteArray y = b;
    for (const qsizetype at : {qsizetype(10), central + 12})
        for (qsizetype i = at; i < at + 4; ++i)
            x[i] = y[i] = 0;
    return x == y;
}

// The checks 立即发送 makes before anything goes out (so that nothing goes
// out that could not be recorded), done as cheaply: a page of the database
// written and committed (its header's user version, unchanged), and a page
// put on the disk beside the journal, then removed.
bool floorChecks(sqlite3 *db, const QByteArray &probePath)
{
    sqlite3_stmt *read = nullptr;
    bool ok = sqlite3_prepare_v2(db, "pragma user_version", -1, &read, nullptr) == SQLITE_OK &&
              sqlite3_step(read) == SQLITE_ROW;
    const QByteArray write = "begin; pragma user_version = " +
                             QByteArray::number(ok ? sqlite3_column_int64(read, 0) : 0) + "; commit";
    sqlite3_finalize(read);
    ok = ok && sqlite3_exec(db, write.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    const int fd = ::open(probePath.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    const QByteArray page(4096, '\0');
    ok = ok && fd >= 0 && ::pwrite(fd, page.constData(), size_t(page.size()), 0) == page.size() &&
         ::fdatasync(fd) == 0;
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    return ::unlink(probePath.constData()) == 0 && ok;
}

// The floor of 立即发送 (see the file's head). Its archives and requests go
// to the same peer; its daily log to the same file. -1 seconds on failure.
Outcome durableFloor(BenchGatewayProgram &peer, const Replay &replay, const QString &journalPath, int recipients)
{
    Outcome outcome;
    sqlite3 *db = RawSqliteHandle(DataModule1->ADOConnection1());
    if (!db)
        return outcome;
    outcome.logDay = QDate::currentDate();
    QFile::remove(dailyLogPath(outcome.logDay));
    const QByteArray path = QFile::encodeName(journalPath);
    const QByteArray folder = QFile::encodeName(QFileInfo(journalPath).absolutePath());
    const QByteArray serial = QByteArray(BenchSerial);
    QElapsedTimer timer;
    timer.start();

    bool ok = floorChecks(db, path + ".probe");
    FloorLog log(dailyLogPath(outcome.logDay));
    // The balance's own connection, then the kept one; each opened by its LOGIN.
    RawSocket own;
    RawSocket kept;
    RawSocket *socket = nullptr;
    int logins = 0;
    const auto exchange = [&](const QByteArray &request) {
        QByteArray answer;
        return socket && socket->exchange(request, answer) ? answer : QByteArray();
    };
    ok = ok && log.ok();

    // The numbers, read once: the journal's, and the batches' lists.
    QByteArray numbers;
    numbers.reserve(qsizetype(recipients) * 12);
    std::vector<qsizetype> ends;
    ends.reserve(size_t(recipients));
    sqlite3_stmt *select = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "select phone from tempMobileAll order by rowid", -1, &select, nullptr) == SQLITE_OK;
    while (ok && sqlite3_step(select) == SQLITE_ROW) {
        if (!ends.empty())
            numbers += ',';
        numbers.append(reinterpret_cast<const char *>(sqlite3_column_text(select, 0)), sqlite3_column_bytes(select, 0));
        ends.push_back(numbers.size());
    }
    sqlite3_finalize(select);
    ok = ok && qsizetype(ends.size()) == recipients;

    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    ok = ok && fd >= 0;
    off_t at = 0;
    ok = ok && writeAt(fd, replay.header + '\n', &at) && writeAt(fd, numbers, &at) && writeAt(fd, "\nP 0\n", &at);
    off_t lineAt = at;
    ok = ok && writeAt(fd, QByteArray(qsizetype(replay.batches + 1) * 96, '\0'), &at) && ::fdatasync(fd) == 0;

    FloorZip zip;
    QByteArray archive;
    QByteArray confirmed;
    int sentSoFar = 0;
    int batch = 0;
    for (qsizetype i = 0; ok && i < replay.requests.size(); ++i) {
        const GatewayPeer::Request &request = replay.requests.at(i);
        // The chunks of an upload are the floor's own (below).
        if (request.word == QLatin1String("SENDFILE2"))
            continue;
        if (request.word == QLatin1String("LOGIN")) {
            socket = logins++ == 0 ? &own : &kept;
            ok = socket->connectTo(peer.port(), 10000);
        } else if (request.word == QLatin1String("GETGD")) {
            log.plain(replay.balanceLine);
        }
        // Before each batch: room left on the disk, then its line in the journal.
        const QByteArray &out = replay.outLines.at(i);
        struct statvfs disk;
        if (!out.isEmpty())
            ok = ok && ::statvfs(folder.constData(), &disk) == 0 && writeAt(fd, confirmed + out, &lineAt) &&
                 ::fdatasync(fd) == 0;
        // A part's opening or an upload's announcement: its text and the time field.
        if (request.word == QLatin1String("SENDA"))
            log.stamped(ToGbk(request.fields.value(2)) + "#args#");
        else if (request.word == QLatin1String("SENDFILE1"))
            log.stamped(ToGbk(request.fields.value(1)) + "#args#");
        const QByteArray answer = exchange(request.raw);
        ok = ok && !answer.isEmpty();
        if (request.word == QLatin1String("SENDA"))
            log.plain(answer);
        // The batch's numbers in the list read: [from, to).
        const int first = batch < replay.firsts.size() ? replay.firsts.at(batch) : 0;
        const qsizetype from = first == 0 ? 0 : ends[size_t(first - 1)] + 1;
        if (request.word == QLatin1String("SENDC")) {
            const int count = request.fields.value(4).toInt();
            const qsizetype to = ends[size_t(first + count - 1)];
            log.stamped("I0|" + QByteArray::number(sentSoFar) + '|' + QByteArray::number(count) + '|',
                        numbers.constData() + from, to - from);
            log.plain(answer);
            sentSoFar += count;
        } else if (request.word == QLatin1String("SENDFILE1")) {
            // The name given, the archive of the batch's numbers in chunks.
            log.plain(answer);
            const QByteArray prefix = "#SENDFILE1#SUC#";
            ok = ok && answer.startsWith(prefix) && answer.endsWith("<EOF>");
            const QByteArray name = answer.mid(prefix.size(), answer.size() - prefix.size() - 5);
            const int count = request.fields.value(3).toInt();
            const qsizetype to = ends[size_t(first + count - 1)];
            ok = ok && zip.make(name + ".txt", numbers.constData() + from, to - from, &archive);
            const qsizetype chunks = (archive.size() + 899) / 900;
            const QByteArray head = "#SENDFILE2#args#" + serial + "#args#" + name + "#args#" +
                                    QByteArray::number(chunks) + "#args#";
            QByteArray chunk;
            for (qsizetype c = 0; ok && c < chunks; ++c) {
                const qsizetype size = qMin<qsizetype>(900, archive.size() - c * 900);
                chunk = head + QByteArray::number(c + 1) + "#args#" + QByteArray::number(size) + "#args#";
                chunk.append(archive.constData() + c * 900, size).append("<EOF>");
                ok = exchange(chunk) == "#SENDFILE2#SUC#<EOF>";
            }
            log.stamped("I0|" + QByteArray::number(sentSoFar) + '|' + QByteArray::number(count) + '|',
                        numbers.constData() + from, to - from);
            log.plain("#SENDSMS#SUC#<EOF>");
            sentSoFar += count;
        }
        if (!out.isEmpty()) {
            confirmed = replay.answerLines.at(i);
            ++batch;
        }
    }
    ok = ok && writeAt(fd, confirmed, &lineAt) && ::fdatasync(fd) == 0;
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;

    // The records, and the key of the journal they became.
    const QByteArray record =
        "insert into tSMSLists (MobileListcount, MobilePhone, SMSContent, Sendtime, SMSType, Save, SMSCount, "
        "SMSErrCount, PrepareField1, ISsuccess) values (" +
        QByteArray::number(recipients) + ", '13900000000,13900000001,...', 'bench message', '2026-12-13 12:00:00', 1, 1, " +
        QByteArray::number(recipients) + ", 0, '1', 1)";
    ok = ok && sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, record.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_exec(db,
                      "insert into tSMSListsChild (smsId, contactId, contactName, phone, errorCode, dSendTime) "
                      "select (select max(SMSId) from tSMSLists), contactid, contactname, phone, '', "
                      "'2026-12-13 12:00:00' from tempMobileAll order by rowid",
                      nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_exec(db,
                      "insert or replace into tStoredJournal (JournalKey, SMSId) values ('floor#0', "
                      "(select max(SMSId) from tSMSLists))",
                      nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    ok = ::unlink(path.constData()) == 0 && ok;
    log.stamped(ToGbk(SendSummaryText(sentSoFar, recipients, QString())));
    ok = ok && log.ok();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const bool whole = countOf("select count(*) from tSMSListsChild where errorCode = ''") == recipients;
    outcome.logBytes = logBytesSince(outcome.logDay);
    if (collect(peer, outcome) && dropRecords() && ok && whole)
        outcome.seconds = seconds;
    return outcome;
}

// ---- Staging ------------------------------------------------------------------

// Stages the numbers into the emptied staging table as they come one at a
// time, as from a file or a query (the list is never held whole).
double stagingSeconds(int recipients)
{
    if (!ClearStaging())
        return -1;
    QElapsedTimer timer;
    timer.start();
    int next = 0;
    const int staged = StageRecipientRows([&](StagedRecipient *row) {
        if (next >= recipients)
            return false;
        *row = {QStringLiteral("139%1").arg(next++, 8, 10, QLatin1Char('0')), QString(), 0};
        return true;
    });
    const double seconds = timer.nsecsElapsed() / 1e9;
    return staged == recipients ? seconds : -1;
}

// The floor of staging: the same numbers inserted into a table of the
// staging table's layout and index, RowsPerInsert rows a statement through
// one prepared statement of the SQLite interface (as the program inserts
// them; the rows left over one a statement), in one transaction.
double bareStagingSeconds(int recipients)
{
    constexpr int RowsPerInsert = 32;
    sqlite3 *db = RawSqliteHandle(DataModule1->ADOConnection1());
    if (!db ||
        sqlite3_exec(db,
                     "create table benchstaging (phone text, contactname text, contactid integer, itype integer "
                     "default 0); create index ix_benchstaging_phone on benchstaging (phone)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return -1;
    QByteArray many = "insert into benchstaging (phone, contactname, contactid, itype) values (?, '', 0, 0)";
    for (int i = 1; i < RowsPerInsert; ++i)
        many += ",(?, '', 0, 0)";
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt *insertMany = nullptr;
    sqlite3_stmt *insertOne = nullptr;
    bool ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, many.constData(), int(many.size()), &insertMany, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "insert into benchstaging (phone, contactname, contactid, itype) values (?, '', 0, 0)",
                                 -1, &insertOne, nullptr) == SQLITE_OK;
    std::vector<char> numbers(size_t(RowsPerInsert) * 16);
    int i = 0;
    for (; ok && i + RowsPerInsert <= recipients; i += RowsPerInsert) {
        sqlite3_reset(insertMany);
        for (int k = 0; k < RowsPerInsert; ++k) {
            char *number = numbers.data() + 16 * k;
            const int size = std::snprintf(number, 16, "139%08d", i + k);
            sqlite3_bind_text(insertMany, k + 1, number, size, SQLITE_STATIC);
        }
        ok = sqlite3_step(insertMany) == SQLITE_DONE;
    }
    for (; ok && i < recipients; ++i) {
        const int size = std::snprintf(numbers.data(), 16, "139%08d", i);
        sqlite3_reset(insertOne);
        sqlite3_bind_text(insertOne, 1, numbers.data(), size, SQLITE_STATIC);
        ok = sqlite3_step(insertOne) == SQLITE_DONE;
    }
    sqlite3_finalize(insertMany);
    sqlite3_finalize(insertOne);
    ok = sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_exec(db, "drop table benchstaging", nullptr, nullptr, nullptr);
    return ok ? seconds : -1;
}

// ---- A size ------------------------------------------------------------------

// The replay of a send from its requests; false when the send did not go
// as 立即发送 goes (its batches do not cover every number).
bool makeReplay(const Outcome &send, int recipients, Replay *replay)
{
    replay->requests = send.requests;
    int next = 0;
    for (const GatewayPeer::Request &request : std::as_const(send.requests)) {
        QByteArray out;
        QByteArray answer;
        QByteArray batch;
        const int first = next;
        if (request.word == QLatin1String("SENDC")) {
            // Fields: serial, token, batches, batch number, count, length, list, marker.
            batch = QByteArray::number(next) + ' ' + request.fields.value(4).toLatin1();
            out = "B " + batch + ' ' + request.fields.value(3).toLatin1() + ' ' + request.fields.value(7).toLatin1() +
                  '\n';
            next += request.fields.value(4).toInt();
        } else if (request.word == QLatin1String("SENDFILE1")) {
            // Fields: serial, text, length, count, mode, time, marker; GETRET
            // names an upload as batch 1.
            batch = QByteArray::number(next) + ' ' + request.fields.value(3).toLatin1();
            out = "B " + batch + " 1 " + request.fields.value(6).toLatin1() + '\n';
            next += request.fields.value(3).toInt();
        }
        if (!out.isEmpty()) {
            answer = "C " + batch + '\n';
            replay->firsts << first;
            ++replay->batches;
        }
        replay->outLines << out;
        replay->answerLines << answer;
    }
    replay->numbers = next;
    return next == recipients && replay->batches > 0;
}

QList<QString> wordsOf(const QList<GatewayPeer::Request> &requests)
{
    QList<QString> words;
    for (const GatewayPeer::Request &r : requests)
        words << r.word;
    return words;
}

// The floor did what the send did: the same requests (by word), the same
// archives (but their time), a daily log as long.
bool sameWork(const Outcome &send, const Outcome &floor)
{
    if (wordsOf(send.requests) != wordsOf(floor.requests) || send.uploads.size() != floor.uploads.size() ||
        send.logBytes != floor.logBytes || send.logBytes <= 0)
        return false;
    for (qsizetype i = 0; i < send.uploads.size(); ++i)
        if (!floor.uploads.at(i).complete || !sameArchive(send.uploads.at(i).data, floor.uploads.at(i).data))
            return false;
    return true;
}

// One size: staging, then 立即发送 and its floor in turns. False when a step failed.
bool benchSize(BenchGatewayProgram &peer, const BenchProgramFolder &folder, int recipients)
{
    const auto better = [](double &best, double seconds) {
        if (seconds <= 0)
            best = -2;
        else if (best != -2)
            best = best < 0 ? seconds : qMin(best, seconds);
    };
    // Staging and its floor take turns, each the best of three; the last
    // staging stays for the sends.
    double stagingFloor = -1;
    double staging = -1;
    for (int i = 0; i < 3; ++i) {
        better(stagingFloor, bareStagingSeconds(recipients));
        better(staging, stagingSeconds(recipients));
    }
    if (staging <= 0 || stagingFloor <= 0) {
        std::fprintf(stderr, "%d: staging failed (staging %.3f, floor %.3f)\n", recipients, staging, stagingFloor);
        return false;
    }

    // 立即发送 once for its requests and its journal's first line, read as
    // the database takes the key of the records the journal became (SQLite's
    // update hook; the journal goes after that).
    Replay replay;
    sqlite3 *db = RawSqliteHandle(DataModule1->ADOConnection1());
    sqlite3_update_hook(
        db,
        [](void *header, int, const char *, const char *table, sqlite3_int64) {
            QFile journal(QDir(AppDir()).filePath(SendJournalFile()));
            if (qstrcmp(table, "tStoredJournal") == 0 && journal.open(QIODevice::ReadOnly))
                *static_cast<QByteArray *>(header) = journal.readLine().trimmed();
        },
        &replay.header);
    const Outcome captured = composeSend(peer, recipients);
    sqlite3_update_hook(db, nullptr, nullptr);
    {
        QFile logFile(dailyLogPath(captured.logDay));
        // The entry's balance line is the log's first.
        if (logFile.open(QIODevice::ReadOnly))
            replay.balanceLine = logFile.readLine().trimmed();
    }
    if (captured.seconds <= 0 || replay.header.isEmpty() || !replay.balanceLine.startsWith(ToGbk(QStringLiteral("余额:"))) ||
        !makeReplay(captured, recipients, &replay)) {
        std::fprintf(stderr, "%d: 立即发送 failed (%lld of %d numbers in its batches)\n", recipients,
                     static_cast<long long>(replay.numbers), recipients);
        return false;
    }

    // The rounds, the two taking turns (in the other order every second
    // round), each round's ratio from the two runs next to each other in time.
    const int rounds = roundsFor(recipients);
    QList<double> sends;
    QList<double> floors;
    const QString floorJournal = folder.filePath(QStringLiteral("FloorJournal.txt"));
    long peakKb = -1;
    for (int i = 0; i < rounds; ++i) {
        Outcome send;
        Outcome floor;
        const auto sendRun = [&] {
            ResetPeakMemory();
            send = composeSend(peer, recipients);
            peakKb = qMax(peakKb, StatusKb("VmHWM"));
        };
        const auto floorRun = [&] { floor = durableFloor(peer, replay, floorJournal, recipients); };
        if (i % 2 == 0) {
            sendRun();
            floorRun();
        } else {
            floorRun();
            sendRun();
        }
        if (send.seconds <= 0 || floor.seconds <= 0 || !sameWork(captured, send) || !sameWork(send, floor)) {
            std::fprintf(stderr,
                         "%d: round %d failed (send %.3f s, floor %.3f s; requests %lld/%lld, uploads %lld/%lld, "
                         "log %lld/%lld bytes)\n",
                         recipients, i + 1, send.seconds, floor.seconds, static_cast<long long>(send.requests.size()),
                         static_cast<long long>(floor.requests.size()), static_cast<long long>(send.uploads.size()),
                         static_cast<long long>(floor.uploads.size()), static_cast<long long>(send.logBytes),
                         static_cast<long long>(floor.logBytes));
            return false;
        }
        sends << send.seconds;
        floors << floor.seconds;
    }
    QList<double> ratios;
    for (qsizetype i = 0; i < sends.size(); ++i)
        ratios << sends.at(i) / floors.at(i);
    const auto [sendMin, sendMedian, sendMax] = MinMedianMax(sends);
    const auto [floorMin, floorMedian, floorMax] = MinMedianMax(floors);
    const auto [ratioMin, ratioMedian, ratioMax] = MinMedianMax(ratios);
    const QList<QString> words = wordsOf(captured.requests);
    const bool fileMode = words.contains(QStringLiteral("SENDFILE1"));

    std::printf("%d numbers (%s)\n", recipients, fileMode ? "file mode" : "bulk batches");
    std::printf("  staging / floor:          %.2f / %.2f s = %.2f\n", staging, stagingFloor, staging / stagingFloor);
    std::printf("  立即发送, min/median/max of %d rounds (%lld requests: %lld %s, %d batches, %d journal syncs):\n",
                rounds, static_cast<long long>(words.size()),
                static_cast<long long>(words.count(fileMode ? QStringLiteral("SENDFILE2") : QStringLiteral("SENDC"))),
                fileMode ? "SENDFILE2" : "SENDC", replay.batches, replay.batches + 2);
    std::printf("    send:                   %.3f / %.3f / %.3f s\n", sendMin, sendMedian, sendMax);
    std::printf("    durable floor:          %.3f / %.3f / %.3f s\n", floorMin, floorMedian, floorMax);
    std::printf("    send / floor:           %.2f / %.2f / %.2f (target <= 1.5)\n", ratioMin, ratioMedian, ratioMax);
    std::printf("  staging + send / floor:   %.2f\n", (staging + sendMedian) / (stagingFloor + floorMedian));
    std::printf("  peak memory of the send:  %ld MB\n", peakKb / 1024);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallProgressWindows();
    MsgBox::setRecording(true);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--rounds" && i + 1 < argc)
            FixedRounds = qMax(1, QByteArray(argv[++i]).toInt());
        else
            sizes << qMax(1000, QByteArray(argv[i]).toInt());
    }
    if (sizes.isEmpty())
        sizes = {3000, 1000000};

    BenchProgramFolder folder;
    if (!folder.ok())
        return 1;
    // The program's defaults: the daily exchange log on, bulk batches of
    // the default size.
    SaveExchangeLog = true;
    BatchSize = DefaultBatchSize;
    BenchGatewayProgram peer;
    if (!peer.start(1000000000, folder.filePath(QStringLiteral("peer-record")))) {
        std::fprintf(stderr, "the gateway peer program (build/peers/gatewaypeer) did not start\n");
        return 1;
    }
    PointAtBenchGateway(peer.port());
    ChargeCoefficient = 1.0;
    for (const int recipients : std::as_const(sizes))
        if (!benchSize(peer, folder, recipients))
            return 1;
    return 0;
}
