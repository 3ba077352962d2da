// A 50,000-row spreadsheet imported into the personalised list and sent to
// the gateway peer on loopback as personalised batches, each beside its
// floor in the same run:
//   - the import (read, merge, number check, parts) beside the spreadsheet
//     read bare with the reader;
//   - 立即发送 of the personalised-send window (its question answered,
//     the charge coefficient asked, its journal synced before every batch,
//     its records) beside the floor of the same durable work: the same
//     requests from a bare socket on as many connections, the journal's
//     head (the rows) and the room for its batch lines put on the disk
//     before anything goes out, per batch its line (behind the line of the
//     batch before) put on the disk before the request goes, the last
//     line put on the disk, then the same records (one record and one
//     recipient row a row, the journal's key) written in one transaction
//     through two statements prepared once on the SQLite interface, and
//     the journal removed. The floor's records must equal the send's, and
//     the gateway must charge both the same.
// The two take turns, three rounds; each figure is min / median / max of
// the rounds. The peak memory is the process's after the imports and the
// first send, and at the end. An import, a read, a send or a floor that
// fails, or gives other records than the send, ends the run with status 1
// and no ratio.
//
//   build/bench/bench_personal [rows, default 50000]
#include "data/appglobals.h"
#include "appfiles.h"
#include "benchsupport.h"
#include "data/datamodule.h"
#include "data/rawsqlite.h"
#include "data/spreadsheetreader.h"
#include "gatewaypeer.h"
#include "messagebox.h"
#include "send/personalimport.h"
#include "send/personalsend.h"
#include "send/sendentry.h"
#include "send/sendjournal.h"
#include "sending/specialsendwindow.h"
#include "widgets/progresswindows.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTcpSocket>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int Rounds = 3;
const QByteArray Accepted = "#SENDGXSMS#SUC#<EOF>";

long peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

bool writeWorkbook(const QString &path, int rows)
{
    lxw_workbook *book = workbook_new(path.toUtf8().constData());
    lxw_worksheet *sheet = workbook_add_worksheet(book, "客户");
    worksheet_write_string(sheet, 0, 0, "手机", nullptr);
    worksheet_write_string(sheet, 0, 1, "姓名", nullptr);
    worksheet_write_string(sheet, 0, 2, "金额", nullptr);
    worksheet_write_string(sheet, 0, 3, "备注", nullptr);
    for (int r = 1; r <= rows; ++r) {
        worksheet_write_number(sheet, lxw_row_t(r), 0, 13900000000.0 + r, nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 1, QStringLiteral("客户%1").arg(r).toUtf8().constData(), nullptr);
        worksheet_write_number(sheet, lxw_row_t(r), 2, r * 1.5, nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 3, "请于月底前缴费", nullptr);
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

// Seconds of CPU time of this thread (the gateway peer runs on its own),
// which a busy machine's disk disturbs less than the wall time.
double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

std::array<double, 3> spread(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), values.at(values.size() / 2), values.back()};
}

bool anyFailed(const QList<double> &values)
{
    return values.isEmpty() || std::any_of(values.begin(), values.end(), [](double v) { return v <= 0; });
}

qint64 countOf(const QString &sql)
{
    QSqlQuery q(DataModule1->ADOConnection1());
    return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
}

// Empties the record tables (and the stored journal keys), so that every
// send and floor meets the same.
bool dropRecords()
{
    return ExecSqlStatement(QStringLiteral("delete from tSMSListsChild")) &&
           ExecSqlStatement(QStringLiteral("delete from tSMSLists")) &&
           ExecSqlStatement(QStringLiteral("delete from tStoredJournal"));
}

// What the records hold, less their ids and times (whether a time is
// there counts): a digest of every record with its recipient rows, in the
// order written, and the count of journal keys stored with them.
QByteArray recordsDigest()
{
    QSqlQuery q(DataModule1->ADOConnection1());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "select r.ServiceNo, r.ServiecNoExt, r.SMSCount, r.MobileListcount, r.SMSErrCount, r.MobilePhone, "
            "r.ContactName, r.SMSContent, r.SendTime is null, r.SMSType, r.FixedTime, r.ShowColor, r.AlterAble, "
            "r.Priority, r.Save, c.contactId, c.contactName, c.phone, c.errorCode, c.dSendTime is null "
            "from tSMSLists r join tSMSListsChild c on c.SMSID = r.SMSId order by r.SMSId, c.rowid")))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 rows = 0;
    while (q.next()) {
        ++rows;
        for (int i = 0; i < 20; ++i)
            hash.addData((q.value(i).isNull() ? QByteArray("\x01null") : q.value(i).toString().toUtf8()) + '\x02');
    }
    return QByteArray::number(rows) + ' ' + QByteArray::number(countOf(QStringLiteral("select count(*) from tStoredJournal"))) +
           ' ' + hash.result().toHex();
}

// ---- the send ----------------------------------------------------------------------------

// 立即发送 of the window over the rows, as a user presses it (the question
// answered with OK); seconds, -1 when the send did not send every row or
// left its journal behind.
double windowSend(TSpecialSendFom &window, const QList<TPersonalRow> &rows, QList<double> *cpu)
{
    window.Rows = rows;
    window.RowsChanged();
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpu();
    const bool sent = window.Button4Click();
    const double seconds = timer.nsecsElapsed() / 1e9;
    *cpu << threadCpu() - cpuStart;
    const bool whole = sent && PersonalSendDone == rows.size() && window.Rows.isEmpty() && !SendJournalPending();
    return whole ? seconds : -1;
}

// ---- the floor -----------------------------------------------------------------------------

// What the floor replays: the send's requests as they went, a list per
// connection (each opens with its login), for each SENDGXSMS its batch
// (first row and row count; -1 for other requests), and the head of the
// send's journal (its first two lines: the rows, and their numbers).
struct Replay {
    QList<QList<QByteArray>> connections;
    QList<QList<QPoint>> batches; // x = first row, y = row count
    QByteArray head;
    QByteArray key;
    int rows = 0;
};

// A row as the floor holds it: its number and its text (UTF-8).
struct FloorRow {
    QByteArray phone;
    QByteArray text;
};

// The messages a text takes: 140 characters a part when it is all
// single-byte, else 70 (a double-byte character counts as one).
int floorParts(const QByteArray &utf8)
{
    const bool single = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    qint64 characters = 0;
    for (const char c : utf8)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    const qint64 per = single ? 140 : 70;
    return int(std::max<qint64>(1, (characters + per - 1) / per));
}

bool putAt(int fd, const QByteArray &bytes, off_t *at)
{
    const bool ok = ::pwrite(fd, bytes.constData(), size_t(bytes.size()), *at) == bytes.size();
    *at += bytes.size();
    return ok;
}

// The records of the rows, all sent, in one transaction: a record and a
// recipient row a row through two statements prepared once, and the
// journal's key with the first record's id.
bool floorRecords(sqlite3 *db, const std::vector<FloorRow> &rows, const QByteArray &key)
{
    const QByteArray now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
    sqlite3_stmt *record = nullptr;
    sqlite3_stmt *child = nullptr;
    bool ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "insert into tSMSLists (ServiceNo,ServiecNoExt,SMSCount,MobileListcount,SMSErrCount,"
                                 "MobilePhone,ContactName,SMSContent,SendTime,SMSType,FixedTime,ShowColor,AlterAble,"
                                 "Priority,Save) values(null,null,?,1,0,?,null,?,?,1,null,null,null,'普通级',1)",
                                 -1, &record, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "insert into tSMSListsChild (SMSID,contactId,contactName,phone,errorCode,dSendTime) "
                                 "values(?,null,null,?,null,?)",
                                 -1, &child, nullptr) == SQLITE_OK;
    sqlite3_int64 first = 0;
    QByteArray stored;
    for (const FloorRow &row : rows) {
        if (!ok)
            break;
        stored = row.text;
        stored.replace('|', QByteArray());
        sqlite3_bind_int(record, 1, floorParts(row.text));
        sqlite3_bind_text(record, 2, row.phone.constData(), int(row.phone.size()), SQLITE_STATIC);
        sqlite3_bind_text(record, 3, stored.constData(), int(stored.size()), SQLITE_STATIC);
        sqlite3_bind_text(record, 4, now.constData(), int(now.size()), SQLITE_STATIC);
        ok = sqlite3_step(record) == SQLITE_DONE;
        sqlite3_reset(record);
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
        first = first ? first : id;
        sqlite3_bind_int64(child, 1, id);
        sqlite3_bind_text(child, 2, row.phone.constData(), int(row.phone.size()), SQLITE_STATIC);
        sqlite3_bind_text(child, 3, now.constData(), int(now.size()), SQLITE_STATIC);
        ok = ok && sqlite3_step(child) == SQLITE_DONE;
        sqlite3_reset(child);
    }
    sqlite3_finalize(record);
    sqlite3_finalize(child);
    sqlite3_stmt *keyed = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "insert or replace into tStoredJournal (JournalKey, SMSId) values (?, ?)", -1,
                                  &keyed, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_text(keyed, 1, key.constData(), int(key.size()), SQLITE_STATIC);
        sqlite3_bind_int64(keyed, 2, first);
        ok = sqlite3_step(keyed) == SQLITE_DONE;
    }
    sqlite3_finalize(keyed);
    return sqlite3_exec(db, ok ? "commit" : "rollback", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

// The floor: seconds, -1 when a step failed or a batch was not accepted.
double durableFloor(quint16 port, const Replay &replay, const std::vector<FloorRow> &rows, const QString &journalPath,
                    QList<double> *cpu)
{
    sqlite3 *db = RawSqliteHandle(DataModule1->ADOConnection1());
    if (!db)
        return -1;
    const QByteArray path = QFile::encodeName(journalPath);
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpu();
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    // The rows and the room for every batch's two lines, on the disk in one sync.
    off_t at = 0;
    ok = ok && putAt(fd, replay.head, &at);
    off_t lineAt = at;
    ok = ok && putAt(fd, QByteArray(qsizetype(replay.rows) * 96, '\0'), &at) && ::fdatasync(fd) == 0;
    QByteArray confirmed;
    for (qsizetype c = 0; ok && c < replay.connections.size(); ++c) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        ok = socket.waitForConnected(5000);
        const QList<QByteArray> &requests = replay.connections.at(c);
        for (qsizetype i = 0; ok && i < requests.size(); ++i) {
            const QPoint batch = replay.batches.at(c).at(i);
            if (batch.x() >= 0) {
                const QByteArray line = "B " + QByteArray::number(batch.x()) + ' ' + QByteArray::number(batch.y()) + '\n';
                ok = putAt(fd, confirmed + line, &lineAt) && ::fdatasync(fd) == 0;
            }
            const QByteArray reply = ok ? BareExchange(socket, requests.at(i), 10000) : QByteArray();
            ok = ok && !reply.isEmpty() && (batch.x() < 0 || reply == Accepted);
            if (batch.x() >= 0)
                confirmed = "C " + QByteArray::number(batch.x()) + ' ' + QByteArray::number(batch.y()) + '\n';
        }
    }
    ok = ok && putAt(fd, confirmed, &lineAt) && ::fdatasync(fd) == 0;
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    ok = ok && floorRecords(db, rows, replay.key);
    ok = ::unlink(path.constData()) == 0 && ok;
    const double seconds = timer.nsecsElapsed() / 1e9;
    *cpu << threadCpu() - cpuStart;
    return ok ? seconds : -1;
}

// The requests of the send (every one since the transcript was cleared),
// split into connections at their logins; false when its batches do not
// cover the rows once, in order.
bool takeRequests(const GatewayPeer &peer, Replay *replay)
{
    int next = 0;
    for (const GatewayPeer::Request &request : peer.transcript()) {
        if (request.word == QLatin1String("LOGIN") || replay->connections.isEmpty()) {
            replay->connections.append(QList<QByteArray>());
            replay->batches.append(QList<QPoint>());
        }
        replay->connections.last() << request.raw;
        QPoint batch(-1, 0);
        if (request.word == QLatin1String("SENDGXSMS")) {
            // Fields: serial, row count, items, time.
            batch = QPoint(next, request.fields.value(1).toInt());
            next += batch.y();
        }
        replay->batches.last() << batch;
    }
    return next == replay->rows;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallProgressWindows();
    MsgBox::setRecording(true);
    const int rows = argc > 1 ? qMax(100, QByteArray(argv[1]).toInt()) : 50000;

    BenchProgramFolder folder;
    if (!folder.ok())
        return 1;
    const QString path = folder.filePath(QStringLiteral("bench.xlsx"));
    if (!writeWorkbook(path, rows))
        return 1;

    // ---- the import beside the bare read, in turns ----
    qint64 cells = 0;
    const auto bareRead = [&] {
        TSpreadsheetReader reader;
        QElapsedTimer timer;
        timer.start();
        if (!reader.open(path))
            return -1.0;
        cells = 0;
        qint64 read = 0;
        const bool ok = reader.readRows(0, [&](qint64, const QStringList &row) {
            cells += row.size();
            ++read;
            return true;
        });
        // The title row and every data row.
        return ok && read == rows + 1 ? timer.nsecsElapsed() / 1e9 : -1.0;
    };
    TPersonalSendList list;
    TSheetImportResult result;
    const auto import = [&] {
        list.Rows.clear();
        QElapsedTimer timer;
        timer.start();
        TSpreadsheetReader reader;
        if (!reader.open(path))
            return -1.0;
        TSheetImport job;
        job.headers = ReadHeaderRow(reader, 0);
        job.templateText = QStringLiteral("<%姓名%>您好，您本月消费<%金额%>元，<%备注%>。");
        job.signature = QStringLiteral("公司");
        const qint64 total = reader.declaredRowCount(0);
        result = ImportSheetRows(reader, job, list, total, [](qint64, qint64) { return true; });
        return result.error.isEmpty() && list.Rows.size() == rows ? timer.nsecsElapsed() / 1e9 : -1.0;
    };
    QList<double> reads, imports;
    for (int i = 0; i < Rounds; ++i) {
        reads << bareRead();
        imports << import();
    }
    if (anyFailed(reads) || anyFailed(imports)) {
        std::fprintf(stderr, "the import or the bare read failed: %s (%lld rows)\n", qPrintable(result.error),
                     static_cast<long long>(list.Rows.size()));
        return 1;
    }
    const QList<TPersonalRow> imported = list.Rows;

    // ---- 立即发送 beside its floor ----
    GatewayPeer peer;
    if (!StartBenchGateway(peer, 1000000000))
        return 1;
    ChargeCoefficient = 1.0;
    SilentSend = false;
    TSpecialSendFom window;
    window.show();

    // The first send gives the floor its requests, and (read as the
    // database takes the journal's key, SQLite's update hook, just before the
    // journal goes) the head of its journal; it is the first round's send.
    Replay replay;
    replay.rows = int(imported.size());
    sqlite3 *db = RawSqliteHandle(DataModule1->ADOConnection1());
    sqlite3_update_hook(
        db,
        [](void *head, int, const char *, const char *table, sqlite3_int64) {
            QFile journal(QDir(AppDir()).filePath(SendJournalFile()));
            if (qstrcmp(table, "tStoredJournal") != 0 || !journal.open(QIODevice::ReadOnly))
                return;
            const QByteArray first = journal.readLine();
            *static_cast<QByteArray *>(head) = first + journal.readLine();
        },
        &replay.head);
    int balance = peer.balance();
    QList<double> sends, floors, sendCpu, floorCpu;
    sends << windowSend(window, imported, &sendCpu);
    // What the import and a send take (the floor's rows and requests come after).
    const long sendPeakMb = peakMemoryMb();
    const int sendCharge = balance - peer.balance();
    sqlite3_update_hook(db, nullptr, nullptr);
    const QByteArray sendRecords = recordsDigest();
    replay.key = QJsonDocument::fromJson(replay.head.left(replay.head.indexOf('\n')))
                     .object()
                     .value(QStringLiteral("key"))
                     .toString()
                     .toUtf8();
    const bool captured = takeRequests(peer, &replay);
    peer.clearTranscript();
    // A record a row, each with its recipient row, and the journal's key.
    const bool recorded = sendRecords.startsWith(QByteArray::number(rows) + " 1 ");
    if (sends.first() <= 0 || !recorded || !captured || replay.key.isEmpty() || !dropRecords()) {
        std::fprintf(stderr, "立即发送 failed (%d of %d rows sent)\n", PersonalSendDone, rows);
        return 1;
    }

    std::vector<FloorRow> floorRows;
    floorRows.reserve(size_t(imported.size()));
    for (const TPersonalRow &row : imported)
        floorRows.push_back({row.Phone.toUtf8(), row.Text.toUtf8()});
    const QString floorJournal = folder.filePath(QStringLiteral("FloorJournal.txt"));

    // Three rounds, the two taking turns (in the other order every second
    // round); each round's ratio from the two runs next to each other.
    bool same = true;
    const auto send = [&] {
        balance = peer.balance();
        sends << windowSend(window, imported, &sendCpu);
        same = same && balance - peer.balance() == sendCharge && recordsDigest() == sendRecords;
        peer.clearTranscript();
        same = dropRecords() && same;
    };
    const auto floorRun = [&] {
        balance = peer.balance();
        floors << durableFloor(peer.port(), replay, floorRows, floorJournal, &floorCpu);
        same = same && balance - peer.balance() == sendCharge && recordsDigest() == sendRecords;
        peer.clearTranscript();
        same = dropRecords() && same;
    };
    for (int i = 0; i < Rounds && same; ++i) {
        if (i % 2 == 0) {
            if (i > 0)
                send();
            floorRun();
        } else {
            floorRun();
            send();
        }
    }
    peer.stop();
    if (!same || sends.size() != Rounds || floors.size() != Rounds || anyFailed(sends) || anyFailed(floors)) {
        std::fprintf(stderr, "a send or its floor failed, or they differ (charges, records)\n");
        return 1;
    }

    QList<double> importRatios, sendRatios, cpuRatios;
    for (int i = 0; i < Rounds; ++i) {
        importRatios << imports.at(i) / reads.at(i);
        sendRatios << sends.at(i) / floors.at(i);
        cpuRatios << sendCpu.at(i) / std::max(floorCpu.at(i), 1e-6);
    }
    qsizetype batches = 0;
    for (const QList<QPoint> &connection : std::as_const(replay.batches))
        batches += std::count_if(connection.begin(), connection.end(), [](const QPoint &b) { return b.x() >= 0; });
    const auto show = [](const QString &what, const QList<double> &values, const char *unit) {
        const auto [low, middle, high] = spread(values);
        // Padded to 31 columns; a Chinese character takes two.
        qsizetype width = 0;
        for (const QChar c : what)
            width += c.unicode() >= 0x1100 ? 2 : 1;
        const QByteArray label = what.toUtf8() + QByteArray(std::max<qsizetype>(1, 31 - width), ' ');
        std::printf("%s%8.3f / %8.3f / %8.3f%s\n", label.constData(), low, middle, high, unit);
    };
    std::printf("rows:                          %d (%lld cells), %lld batches, %d units charged\n", rows,
                static_cast<long long>(cells), static_cast<long long>(batches), sendCharge);
    std::printf("min / median / max of %d rounds:\n", Rounds);
    show(QStringLiteral("bare read:"), reads, " s");
    show(QStringLiteral("import into the list:"), imports, " s");
    show(QStringLiteral("import / bare read:"), importRatios, " (target <= 2)");
    show(QStringLiteral("立即发送 (journal, records):"), sends, " s");
    show(QStringLiteral("durable floor:"), floors, " s");
    show(QStringLiteral("send / durable floor:"), sendRatios, "");
    show(QStringLiteral("CPU of this thread, send:"), sendCpu, " s");
    show(QStringLiteral("CPU of this thread, floor:"), floorCpu, " s");
    show(QStringLiteral("CPU, send / floor:"), cpuRatios, "");
    std::printf("peak memory, import and send:  %ld MB (target < 200 MB; the whole run: %ld MB)\n", sendPeakMb,
                peakMemoryMb());
    return 0;
}
