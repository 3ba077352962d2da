// Sending 100,000 staged recipients to the gateway peer on loopback, in bulk
// mode and in file mode; the gateway peer's own time for the same bulk
// requests from a bare socket client; the record writer's time for 100,000
// recipient rows beside the set-based floor of the same rows (one
// INSERT ... SELECT from the staging table on the SQLite interface, in one
// transaction; writer and floor take turns on an emptied table); staging
// the numbers beside its floor (a bare insert of them into a table of the
// staging table's layout, 32 rows a statement as the program inserts them;
// the two take turns); the whole path (staging, bulk send, records) beside
// its bare floor (the bare staging, the bare socket and the set-based
// insert); and the peak memory of the run. Each figure is the best of
// several runs.
//
//   build/bench/bench_send [recipients, default 100000]
#include "data/appglobals.h"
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
#include "sending/staging.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace {

const QString Text = QStringLiteral("bench message");

long peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// One send of everything staged, with the given modes; returns seconds, -1 on failure.
double timedSend(int recipients, bool fileMode)
{
    QString login;
    GatewayRequest(QString(), false, true, false, true, 0, nullptr, login);
    if (login != QLatin1String("OK"))
        return -1;
    BulkSendMode = true;
    FileSendMode = fileMode;
    BatchSize = fileMode ? FileBatchSize : MaxBatchSize;
    TSmsSendJob job;
    job.Origin = TSendOrigin::Unattended;
    job.Text = Text;
    job.SignedContent = false;
    QElapsedTimer timer;
    timer.start();
    const bool ok = SendBatches(recipients, true, job);
    const double seconds = timer.nsecsElapsed() / 1e9;
    GatewayClose();
    return ok ? seconds : -1;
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

// The floor of the record writer: the same recipient rows copied from the
// staging table by one INSERT ... SELECT of the SQLite interface, in one
// transaction.
double bareInsertSeconds()
{
    sqlite3 *db = RawSqliteHandle(DataModule1->ADOConnection1());
    if (!db)
        return -1;
    QElapsedTimer timer;
    timer.start();
    bool ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_exec(db,
                            "insert into tSMSListsChild (smsId, contactId, contactName, phone, errorCode, dSendTime) "
                            "select 999999, contactid, contactname, phone, '', '2026-12-13 12:00:00' "
                            "from tempMobileAll order by rowid",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    return ok ? timer.nsecsElapsed() / 1e9 : -1;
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

    // Each figure is the best of several runs (three at 1,000,000 numbers,
    // more for smaller sends, up to fifteen), the send and its floor taking
    // turns, so that a busy moment of the machine decides neither.
    const int runs = std::clamp(3000000 / recipients, 3, 15);
    // Only the bytes of the bulk send's requests are kept for the replay; the
    // peer forgets its transcript after every send.
    peer.clearTranscript();
    timedSend(recipients, false);
    QList<QByteArray> bulkRequests;
    for (const GatewayPeer::Request &request : peer.transcript())
        bulkRequests << request.raw;
    peer.clearTranscript();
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
    // The writer and its floor in turns, each meeting the same empty table.
    const auto emptied = [](const std::function<double()> &run) {
        return [run] {
            const double seconds = run();
            ExecSqlStatement(QStringLiteral("delete from tSMSListsChild"));
            ExecSqlStatement(QStringLiteral("delete from tSMSLists"));
            return seconds;
        };
    };
    double insert = -1;
    double writer = -1;
    for (int i = 0; i < 3; ++i) {
        const double floorRun = emptied(bareInsertSeconds)();
        const double writerRun = emptied([recipients] { return recordWriterSeconds(recipients); })();
        insert = insert < 0 ? floorRun : qMin(insert, floorRun);
        writer = writer < 0 ? writerRun : qMin(writer, writerRun);
    }
    peer.stop();
    if (bulk <= 0 || file <= 0 || bare <= 0) {
        std::fprintf(stderr, "a send failed (bulk %.3f, file %.3f, bare %.3f)\n", bulk, file, bare);
        return 1;
    }

    std::printf("recipients:                 %d (staged in %.2f s; bare insert %.2f s)\n", recipients,
                staging, stagingFloor);
    std::printf("staging / floor:            %.2f\n", staging / stagingFloor);
    std::printf("bulk send:                  %.2f s, %.0f numbers/s (%lld requests)\n", bulk, recipients / bulk,
                static_cast<long long>(bulkRequests.size()));
    std::printf("file send:                  %.2f s, %.0f numbers/s\n", file, recipients / file);
    std::printf("same requests, bare socket: %.2f s\n", bare);
    std::printf("bulk send / bare socket:    %.2f (target <= 1.5)\n", bulk / bare);
    std::printf("record writer:              %.3f s\n", writer);
    std::printf("INSERT ... SELECT floor:    %.3f s\n", insert);
    std::printf("record writer / floor:      %.2f (target <= 2)\n", writer / insert);
    const double path = staging + bulk + writer;
    const double floor = stagingFloor + bare + insert;
    std::printf("staging + send + records:   %.2f s\n", path);
    std::printf("bare floor (staging+socket+insert): %.2f s\n", floor);
    std::printf("whole path / bare floor:    %.2f (target <= 2)\n", path / floor);
    std::printf("peak memory:                %ld MB (target < 200 MB)\n", peakMemoryMb());
    return 0;
}
