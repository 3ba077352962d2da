// The send of 立即发送 (the compose window's send: its journal, synced
// before every batch, and its records) of the staged recipients to the
// gateway peer on loopback, in bulk batches of the largest size the
// settings allow, beside the floor of the same durable work: the same
// requests from a bare socket client, the same journal (header, numbers,
// one line before and one after each batch, written with pwrite into room
// taken up front, and put on the disk with fdatasync before every batch and
// at the end) and the records in one INSERT ... SELECT from the staging
// table, in one transaction, on the SQLite interface. The two take turns;
// the figure is min / median / max of the ratios of the rounds. Beside it:
// an unattended send (tasks, timed sends without the window: no journal, no
// records) in bulk mode against the bare socket alone, and in file mode; the
// record writer's time for the recipient rows beside its INSERT ... SELECT
// floor (writer and floor take turns on an emptied table); staging the
// numbers beside its floor (a bare insert of them into a table of the
// staging table's layout, 32 rows a statement as the program inserts them;
// the two take turns); the whole path (staging, then 立即发送 with its
// records) beside its floor (the bare staging and the durable floor); and
// the peak memory of the run. A step that fails ends the run with exit
// status 1 and no ratio.
//
//   build/bench/bench_send [recipients, default 100000]
#include "data/appglobals.h"
#include "appfiles.h"
#include "benchsupport.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gbk.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "gateway/networksettings.h"
#include "widgets/progresswindows.h"
#include "data/rawsqlite.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "send/sendjournal.h"
#include "sending/staging.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTcpSocket>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

const QString Text = QStringLiteral("bench message");

long peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// One send of everything staged as `origin` sends it, after a login on the
// kept connection and with the modes the send entry sets for a bulk or a
// file send; returns seconds, -1 on failure. An unattended send (a task or
// a timed send without the window) keeps no journal and no records.
double timedSend(int recipients, bool fileMode, TSendOrigin origin = TSendOrigin::Unattended)
{
    QString login;
    GatewayRequest(QString(), false, true, false, true, 0, nullptr, login);
    if (login != QLatin1String("OK"))
        return -1;
    BulkSendMode = true;
    FileSendMode = fileMode;
    BatchSize = fileMode ? FileBatchSize : MaxBatchSize;
    TSmsSendJob job;
    job.Origin = origin;
    job.Text = Text;
    job.SignedContent = false;
    QElapsedTimer timer;
    timer.start();
    const bool ok = SendBatches(recipients, origin == TSendOrigin::Unattended, job);
    const double seconds = timer.nsecsElapsed() / 1e9;
    GatewayClose();
    return ok ? seconds : -1;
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

// 立即发送 of everything staged in bulk batches, handed over as the compose
// window hands it (its job, its record's fields); its journal and records
// are written. Seconds, -1 when the send or its records are not whole.
double composeSend(int recipients)
{
    ResetRecordWriter();
    RecordSender.Kind = TSenderKind::SMS;
    RecordSender.SignedContent = false;
    RecordSender.Content = Text;
    RecordSender.SendContent = Text;
    RecordSender.Phone255 = QStringLiteral("13900000000,13900000001,...");
    RecordSender.RecipientTotal = recipients;
    CurrentSmsRecord.SmsId = -1;
    CurrentSmsRecord.RecordState = 1;
    CurrentSmsRecord.SmsPhoneId = -1;
    const double seconds = timedSend(recipients, false, TSendOrigin::ComposeWindow);
    const bool whole = seconds > 0 && !SendJournalPending() &&
        countOf("select count(*) from tSMSListsChild where errorCode = ''") == recipients;
    return dropRecords() && whole ? seconds : -1;
}

// What the floor of 立即发送 replays: the login the send started from, the
// send's requests, the journal lines of each (for a SENDC the line put on
// the disk before it goes, naming its batch as the send names it, and the
// line of its answer; empty for other requests), how many batches there
// are, and the first line of its journal as the send wrote it.
struct DurableReplay {
    QByteArray login;
    QList<QByteArray> requests;
    QList<QByteArray> outLines;
    QList<QByteArray> answerLines;
    int batches = 0;
    QByteArray header;
};

// The floor of the records: in one transaction on the SQLite interface, the
// record's row and its recipient rows (all delivered) copied from the
// staging table by one INSERT ... SELECT.
bool insertRecords(sqlite3 *db, int recipients)
{
    const QByteArray record = "insert into tSMSLists (MobileListcount, MobilePhone, SMSContent, Sendtime, SMSType, "
                              "Save, SMSCount, SMSErrCount, PrepareField1, ISsuccess) values (" +
                              QByteArray::number(recipients) +
                              ", '13900000000,13900000001,...', 'bench message', '2026-12-13 12:00:00', 1, 1, " +
                              QByteArray::number(recipients) + ", 0, '1', 1)";
    bool ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, record.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db,
                     "insert into tSMSListsChild (smsId, contactId, contactName, phone, errorCode, dSendTime) "
                     "select (select max(SMSId) from tSMSLists), contactid, contactname, phone, '', "
                     "'2026-12-13 12:00:00' from tempMobileAll order by rowid",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    return sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

bool writeAll(int fd, const QByteArray &bytes, off_t *at)
{
    const bool ok = ::pwrite(fd, bytes.constData(), size_t(bytes.size()), *at) == bytes.size();
    *at += bytes.size();
    return ok;
}

// The floor of 立即发送: the journal (its header, the numbers read from the
// staging table, room for the batch lines, on the disk before anything goes
// out), then per batch its "B" line (behind the last batch's "C" line) put
// on the disk before the request goes, the same requests from a bare socket
// client, the last "C" line put on the disk, the records in one
// INSERT ... SELECT in one transaction, and the journal removed. Seconds,
// -1 on failure.
double durableFloor(quint16 port, const DurableReplay &replay, const QString &journalPath, int recipients)
{
    sqlite3 *db = RawSqliteHandle(DataModule1->ADOConnection1());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!db || !socket.waitForConnected(5000) || BareExchange(socket, replay.login, 10000).isEmpty())
        return -1;
    const QByteArray path = QFile::encodeName(journalPath);
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    off_t at = 0;
    QByteArray out = replay.header + '\n';
    sqlite3_stmt *select = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "select phone from tempMobileAll order by rowid", -1, &select, nullptr) == SQLITE_OK;
    bool first = true;
    while (ok && sqlite3_step(select) == SQLITE_ROW) {
        if (!first)
            out += ',';
        first = false;
        out.append(reinterpret_cast<const char *>(sqlite3_column_text(select, 0)), sqlite3_column_bytes(select, 0));
        if (out.size() >= (1 << 16)) {
            ok = writeAll(fd, out, &at);
            out.clear();
        }
    }
    sqlite3_finalize(select);
    out += "\nP 0\n";
    ok = ok && writeAll(fd, out, &at);
    off_t lineAt = at;
    ok = ok && writeAll(fd, QByteArray(qsizetype(replay.batches) * 96, '\0'), &at) && ::fdatasync(fd) == 0;
    QByteArray confirmed;
    for (qsizetype i = 0; ok && i < replay.requests.size(); ++i) {
        const QByteArray &out = replay.outLines.at(i);
        if (!out.isEmpty())
            ok = writeAll(fd, confirmed + out, &lineAt) && ::fdatasync(fd) == 0;
        ok = ok && !BareExchange(socket, replay.requests.at(i), 10000).isEmpty();
        if (!out.isEmpty())
            confirmed = replay.answerLines.at(i);
    }
    ok = ok && writeAll(fd, confirmed, &lineAt) && ::fdatasync(fd) == 0;
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    ok = ok && insertRecords(db, recipients);
    ok = ::unlink(path.constData()) == 0 && ok;
    const double seconds = timer.nsecsElapsed() / 1e9;
    const bool whole = countOf("select count(*) from tSMSListsChild where errorCode = ''") == recipients;
    return dropRecords() && ok && whole ? seconds : -1;
}

// The same requests the bulk send made, from a bare socket client.
double bareReplay(quint16 port, const QList<QByteArray> &requests)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return -1;
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray &request : requests) {
        if (BareExchange(socket, request, 10000).isEmpty())
            return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

double recordWriterSeconds(int recipients)
{
    ResetRecordWriter();
    RecordSender.Kind = TSenderKind::SMS;
    RecordSender.Content = Text;
    RecordSender.RecipientTotal = recipients;
    CurrentSmsRecord = TSMSLists();
    CurrentSmsRecord.RecordState = 1;
    QElapsedTimer timer;
    timer.start();
    SaveSmsRecord(recipients, false, Text, false);
    return timer.nsecsElapsed() / 1e9;
}

// The floor of the record writer: the record and its recipient rows
// (insertRecords).
double bareInsertSeconds(int recipients)
{
    sqlite3 *db = RawSqliteHandle(DataModule1->ADOConnection1());
    if (!db)
        return -1;
    QElapsedTimer timer;
    timer.start();
    return insertRecords(db, recipients) ? timer.nsecsElapsed() / 1e9 : -1;
}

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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallProgressWindows();
    MsgBox::setRecording(true);
    const int recipients = argc > 1 ? qMax(1000, QByteArray(argv[1]).toInt()) : 100000;

    BenchProgramFolder folder;
    if (!folder.ok())
        return 1;
    GatewayPeer peer;
    if (!StartBenchGateway(peer, 100000000))
        return 1;
    ChargeCoefficient = 1.0;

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
        std::fprintf(stderr, "staging failed (staging %.3f, floor %.3f)\n", staging, stagingFloor);
        return 1;
    }

    // The unattended figures are the best of several runs (three at
    // 1,000,000 numbers, more for smaller sends, up to fifteen), the send
    // and its floor taking turns, so that a busy moment of the machine
    // decides neither.
    const int runs = std::clamp(3000000 / recipients, 3, 15);
    // 立即发送 once for its requests and its journal's first line, read as
    // the database takes the key of the records the journal became (SQLite's
    // update hook; the journal goes after that). Only the bytes of its
    // requests are kept for the replays (an unattended bulk send makes the
    // same ones); the peer forgets its transcript after every send.
    DurableReplay replay;
    sqlite3 *db = RawSqliteHandle(DataModule1->ADOConnection1());
    sqlite3_update_hook(
        db,
        [](void *header, int, const char *, const char *table, sqlite3_int64) {
            QFile journal(QDir(AppDir()).filePath(SendJournalFile()));
            if (qstrcmp(table, "tStoredJournal") == 0 && journal.open(QIODevice::ReadOnly))
                *static_cast<QByteArray *>(header) = journal.readLine().trimmed();
        },
        &replay.header);
    const bool captured = composeSend(recipients) > 0;
    sqlite3_update_hook(db, nullptr, nullptr);
    int next = 0;
    for (const GatewayPeer::Request &request : peer.transcript()) {
        // The login before the send is the floor's too, before its clock starts.
        if (request.word == QLatin1String("LOGIN") && replay.login.isEmpty() && replay.requests.isEmpty()) {
            replay.login = request.raw;
            continue;
        }
        replay.requests << request.raw;
        QByteArray out;
        QByteArray answer;
        if (request.word == QLatin1String("SENDC")) {
            // Fields: serial, token, batches, batch number, count, length, list, marker.
            const QByteArray batch = QByteArray::number(next) + ' ' + request.fields.value(4).toLatin1();
            out = "B " + batch + ' ' + request.fields.value(3).toLatin1() + ' ' + request.fields.value(7).toLatin1() +
                  '\n';
            answer = "C " + batch + '\n';
            next += request.fields.value(4).toInt();
            ++replay.batches;
        }
        replay.outLines << out;
        replay.answerLines << answer;
    }
    peer.clearTranscript();
    if (!captured || replay.header.isEmpty() || replay.login.isEmpty() || next != recipients) {
        std::fprintf(stderr, "立即发送 failed (%d of %d numbers in its batches)\n", next, recipients);
        return 1;
    }

    const QList<QByteArray> bulkRequests = QList<QByteArray>{replay.login} + replay.requests;
    double bulk = -1;
    double file = -1;
    double bare = -1;
    for (int i = 0; i < runs; ++i) {
        better(bulk, timedSend(recipients, false));
        peer.clearTranscript();
        better(bare, bareReplay(peer.port(), bulkRequests));
        peer.clearTranscript();
        better(file, timedSend(recipients, true));
        peer.clearTranscript();
    }
    // 立即发送 and its floor: three rounds, the two taking turns (in the
    // other order every second round), each round's ratio from the two
    // runs next to each other in time.
    constexpr int Rounds = 3;
    QList<double> compose;
    QList<double> durable;
    const QString floorJournal = folder.filePath(QStringLiteral("FloorJournal.txt"));
    for (int i = 0; i < Rounds; ++i) {
        const auto send = [&] {
            compose << composeSend(recipients);
            peer.clearTranscript();
        };
        const auto floorRun = [&] {
            durable << durableFloor(peer.port(), replay, floorJournal, recipients);
            peer.clearTranscript();
        };
        if (i % 2 == 0) {
            send();
            floorRun();
        } else {
            floorRun();
            send();
        }
    }
    // The writer and its floor in turns, each meeting the same empty table.
    double insert = -1;
    double writer = -1;
    for (int i = 0; i < 3; ++i) {
        const double floorRun = bareInsertSeconds(recipients);
        dropRecords();
        const double writerRun = recordWriterSeconds(recipients);
        dropRecords();
        better(insert, floorRun);
        better(writer, writerRun);
    }
    peer.stop();
    const auto failed = [](const QList<double> &runs) {
        return std::any_of(runs.begin(), runs.end(), [](double s) { return s <= 0; });
    };
    if (bulk <= 0 || file <= 0 || bare <= 0 || failed(compose) || failed(durable) || insert <= 0 || writer <= 0) {
        std::fprintf(stderr, "a send or its floor failed (bulk %.3f, file %.3f, bare %.3f, records %.3f/%.3f)\n", bulk,
                     file, bare, writer, insert);
        return 1;
    }
    QList<double> ratios;
    for (qsizetype i = 0; i < compose.size(); ++i)
        ratios << compose.at(i) / durable.at(i);
    const auto spread = [](QList<double> values) {
        std::sort(values.begin(), values.end());
        return std::array<double, 3>{values.front(), values.at(values.size() / 2), values.back()};
    };
    const auto [composeMin, composeMedian, composeMax] = spread(compose);
    const auto [durableMin, durableMedian, durableMax] = spread(durable);
    const auto [ratioMin, ratioMedian, ratioMax] = spread(ratios);

    std::printf("recipients:                 %d (staged in %.2f s; bare insert %.2f s)\n", recipients,
                staging, stagingFloor);
    std::printf("staging / floor:            %.2f\n", staging / stagingFloor);
    std::printf("立即发送 (journal, records), min/median/max of %d rounds:\n", Rounds);
    std::printf("  send:                     %.2f / %.2f / %.2f s (%lld requests, %d batches)\n", composeMin,
                composeMedian, composeMax, static_cast<long long>(replay.requests.size()), replay.batches);
    std::printf("  durable floor:            %.2f / %.2f / %.2f s\n", durableMin, durableMedian, durableMax);
    std::printf("  send / durable floor:     %.2f / %.2f / %.2f (target <= 2)\n", ratioMin, ratioMedian, ratioMax);
    std::printf("unattended bulk send:       %.2f s, %.0f numbers/s (%lld requests)\n", bulk, recipients / bulk,
                static_cast<long long>(bulkRequests.size()));
    std::printf("unattended file send:       %.2f s, %.0f numbers/s\n", file, recipients / file);
    std::printf("same requests, bare socket: %.2f s\n", bare);
    std::printf("bulk send / bare socket:    %.2f (target <= 1.5)\n", bulk / bare);
    std::printf("record writer:              %.3f s\n", writer);
    std::printf("INSERT ... SELECT floor:    %.3f s\n", insert);
    std::printf("record writer / floor:      %.2f (target <= 2)\n", writer / insert);
    const double path = staging + composeMedian;
    const double floor = stagingFloor + durableMedian;
    std::printf("staging + 立即发送 (median): %.2f s\n", path);
    std::printf("floor (staging + durable):  %.2f s\n", floor);
    std::printf("whole path / floor:         %.2f (target <= 2)\n", path / floor);
    std::printf("peak memory:                %ld MB (target < 200 MB)\n", peakMemoryMb());
    return 0;
}
