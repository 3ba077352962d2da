#include "send/sendstop.h"

#include "appfiles.h"
#include "data/datamodule.h"
#include "data/rawsqlite.h"
#include "send/lostanswer.h"
#include "send/recordwriter.h"
#include "send/sendengine.h"
#include "send/sendjournal.h"
#include "send/sendstate.h"

#include <QFile>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <sys/statvfs.h>

qint64 SendRoomFloor = 64 * 1024;

namespace {

// The drop that waits for its window.
struct WaitingDrop {
    TSentRecipients sent;
    WindowRef window;
};
WaitingDrop Waiting;

// What a window kept after the disk stopped its send.
struct StoppedSend {
    WindowRef window;
    TStoppedRecords records;
    TSentRecipients kept;
    bool journalStored = false;
    QList<int> journalRecords; // what the journal became
};
StoppedSend Stopped;

bool StoppedFor(QWidget *window)
{
    return window && Stopped.window.get() == window;
}

size_t NumberDigest(const QString &phone)
{
    return qHash(phone, 0);
}

// The SQL function pv_wentout(rowid, phone): 1 for a row the waiting drop
// takes out (the same row, the same number) while its window is open, else 0.
void sqlWentOut(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const std::vector<TSentRecipients::Row> &rows = Waiting.sent.rows;
    bool out = false;
    if (!rows.empty() && Waiting.window.get()) {
        const qint64 rowid = sqlite3_value_int64(argv[0]);
        const auto it = std::lower_bound(rows.cbegin(), rows.cend(), rowid,
                                         [](const TSentRecipients::Row &row, qint64 id) { return row.rowid < id; });
        if (it != rows.cend() && it->rowid == rowid) {
            // As the rows were read: a null number reads as an empty one.
            const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
            out = it->digest == NumberDigest(text ? QString::fromUtf8(text) : QString());
        }
    }
    sqlite3_result_int(ctx, out ? 1 : 0);
}

// Registers pv_wentout on the data module's connection unless it has it.
bool EnsureWentOutFunction()
{
    sqlite3 *db = RawSqliteHandle(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    if (!db)
        return false;
    // A connection that knows the function compiles a statement with it.
    return RawStatement(db, "select pv_wentout(0, '')").ok() ||
        sqlite3_create_function(db, "pv_wentout", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, sqlWentOut, nullptr,
                                nullptr) == SQLITE_OK;
}

// How the rows that are still what they were are judged: the extra column
// read with each (after a join), and whether the row goes.
struct StillRowJudge {
    QString column; // an expression over t (tempMobileAll) and the join, or empty
    QString join;   // a join clause, or empty
    std::function<bool(const QString &phone, bool fixedLine, const QVariant &column)> goes;
};

// The rows of `rows` that are still what they were (the same row, the same
// number), as tempMobileAll holds them now: those the judge sends away are
// removed. prepare runs first, in the same savepoint. The rows removed, or
// -1 with *reason.
int RemoveStillRows(const TSentRecipients &rows, const StillRowJudge &judge,
                    const std::function<bool(QSqlDatabase)> &prepare, QString *reason)
{
    if (rows.rows.empty())
        return 0;
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    QSqlQuery q(db);
    // A savepoint nests inside a transaction the caller may hold.
    if (!db.isOpen() || !q.exec(QStringLiteral("SAVEPOINT sentdrop"))) {
        if (reason)
            *reason = db.isOpen() ? q.lastError().text() : QStringLiteral("数据库没有打开");
        return -1;
    }
    bool ok = !prepare || prepare(db);
    // The rows as they are now, in row id order, against the rows given.
    std::vector<qint64> gone;
    QSqlQuery read(db);
    read.setForwardOnly(true);
    ok = ok && read.prepare(QStringLiteral("select t.rowid, t.phone, coalesce(t.iType = 1, 0), ") +
                            (judge.column.isEmpty() ? QStringLiteral("null") : judge.column) +
                            QStringLiteral(" from tempMobileAll t ") + judge.join +
                            QStringLiteral(" where t.rowid between ? and ? order by t.rowid"));
    read.addBindValue(rows.rows.front().rowid);
    read.addBindValue(rows.rows.back().rowid);
    ok = ok && read.exec();
    auto it = rows.rows.cbegin();
    while (ok && read.next()) {
        const qint64 rowid = read.value(0).toLongLong();
        while (it != rows.rows.cend() && it->rowid < rowid)
            ++it;
        const QString phone = read.value(1).toString();
        if (it != rows.rows.cend() && it->rowid == rowid && it->digest == NumberDigest(phone) &&
            judge.goes(phone, read.value(2).toBool(), read.value(3)))
            gone.push_back(rowid);
    }
    read.finish();
    QSqlQuery del(db);
    ok = ok && del.prepare(QStringLiteral("delete from tempMobileAll where rowid = ?"));
    for (size_t i = 0; ok && i < gone.size(); ++i) {
        del.bindValue(0, gone[i]);
        ok = del.exec();
    }
    QSqlQuery end(db);
    ok = ok && end.exec(QStringLiteral("RELEASE sentdrop"));
    if (!ok) {
        if (reason) {
            const QString error = !end.lastError().text().isEmpty() ? end.lastError().text()
                                  : !del.lastError().text().isEmpty() ? del.lastError().text()
                                  : !read.lastError().text().isEmpty() ? read.lastError().text()
                                                                       : q.lastError().text();
            *reason = error;
        }
        end.exec(QStringLiteral("ROLLBACK TO sentdrop"));
        end.exec(QStringLiteral("RELEASE sentdrop"));
        return -1;
    }
    return int(gone.size());
}

// Removes the rows of sent that are still what they were; the rows removed,
// or -1 with *reason.
int RemoveSentRows(const TSentRecipients &sent, QString *reason)
{
    const StillRowJudge all{QString(), QString(), [](const QString &, bool, const QVariant &) { return true; }};
    return RemoveStillRows(sent, all, {}, reason);
}

// The records of the stopped send: those stored at the stop and those its
// journal became.
QList<int> StoppedRecordIds()
{
    QList<int> ids = Stopped.records.Records;
    for (const int id : std::as_const(Stopped.journalRecords))
        if (id > 0 && !ids.contains(id))
            ids << id;
    return ids;
}

// Removes the kept rows whose number is not failed in as many records of
// the stopped send as an untouched number of its kind was; the rows
// removed, or -1 with *reason.
int RemoveSettledRows(const QList<int> &ids, QString *reason)
{
    QStringList list{QStringLiteral("0")};
    for (const int id : ids)
        list << QString::number(id);
    // Each number failed in the records, with the records it is failed in.
    const auto count = [&list](QSqlDatabase db) {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("create temp table if not exists pv_stillfailed (phone text primary key, n integer)")) &&
            q.exec(QStringLiteral("delete from temp.pv_stillfailed")) &&
            q.exec(QStringLiteral("insert into temp.pv_stillfailed select phone, count(distinct smsId) from tSMSListsChild "
                                  "where smsId in (") +
                   list.join(QLatin1Char(',')) +
                   QStringLiteral(") and errorCode is not null and errorCode <> '' and phone is not null group by phone"));
    };
    const TStoppedRecords &records = Stopped.records;
    const StillRowJudge settled{
        QStringLiteral("coalesce(f.n, 0)"),
        QStringLiteral("left join temp.pv_stillfailed f on f.phone = cast(t.phone as text)"),
        [records](const QString &phone, bool fixedLine, const QVariant &failedIn) {
            return failedIn.toInt() != records.Parts[fixedLine ? 1 : 0] ||
                (records.WireNumbers && WireNumber(phone) != phone);
        }};
    return RemoveStillRows(Stopped.kept, settled, count, reason);
}

} // namespace

bool SendRoomLeft()
{
    struct statvfs disk;
    const QByteArray folder = QFile::encodeName(AppDir());
    if (::statvfs(folder.isEmpty() ? "." : folder.constData(), &disk) != 0)
        return true; // nothing known: the writes themselves tell
    return qint64(disk.f_bavail) * qint64(disk.f_frsize) >= SendRoomFloor;
}

QString SendRecordsFile()
{
    return QStringLiteral("pravik.db");
}

QString SendStoppedText(const QString &file)
{
    return QStringLiteral("发送已停止：") + file + QStringLiteral("无法写入（磁盘已满或没有写入权限）。");
}

QString RecordsPendingText()
{
    return QStringLiteral("发送记录暂未保存（磁盘已满或数据库无法写入）。网关已接收的号码不会丢失：可以写入后"
                          "自动补存。");
}

QString SendTroubleText(const QString &stoppedBy, bool recordsPending, bool unsent, TResendFrom from)
{
    QStringList lines;
    if (!stoppedBy.isEmpty())
        lines << SendStoppedText(stoppedBy);
    if (recordsPending)
        lines << RecordsPendingText();
    if (lines.isEmpty())
        return QString();
    if (unsent)
        lines << (from == TResendFrom::Window
                      ? QStringLiteral("磁盘可以写入后，点击“立即发送”即可发送其余号码（已发送的号码不会再发）。")
                      : QStringLiteral("磁盘可以写入后，请到“发送失败记录”中重发其余号码。"));
    return lines.join(QLatin1Char('\n'));
}

QString InDoubtCountText(int inDoubt)
{
    return QStringLiteral(",另有") + QString::number(inDoubt) + QStringLiteral("条无法确定是否发送成功");
}

QString InDoubtLineText()
{
    // Sent again now, they may be charged twice.
    return UnknownBatchText() + QStringLiteral("。确定之前请不要重发这些号码，以免重复扣费。");
}

QString SendSummaryText(int sent, int total, const QString &trouble, const QString &lineBreak, const QString &hint,
                        int inDoubt)
{
    const int failed = total - sent - qMax(0, inDoubt);
    QString summary = QStringLiteral("成功发送") + QString::number(sent) + QStringLiteral("条");
    if (failed > 0)
        summary += QStringLiteral(",失败") + QString::number(failed) + QStringLiteral("条");
    if (inDoubt > 0)
        summary += InDoubtCountText(inDoubt);
    summary += SummaryTaskName + QStringLiteral("。");
    if (inDoubt > 0)
        summary += lineBreak + InDoubtLineText();
    if (!trouble.isEmpty())
        return summary + QLatin1Char('\n') + trouble;
    if (failed > 0)
        summary += lineBreak + (hint.isEmpty() ? QStringLiteral("您可以到“发送失败记录”中重发！") : hint);
    return summary;
}

namespace {

// Appends count rows (every one when negative) of tempMobileAll that filter
// selects, after the first `from` of them. False when they could not be read.
bool CollectRows(const QString &filter, int from, int count, TSentRecipients *rows)
{
    if (count == 0)
        return true;
    if (!DataModule1)
        return false;
    QSqlQuery q(DataModule1->ADOConnection1());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select rowid, phone from tempMobileAll") +
              (filter.isEmpty() ? QString() : QStringLiteral(" where (") + filter + QLatin1Char(')')) +
              QStringLiteral(" order by rowid limit ? offset ?"));
    q.addBindValue(count);
    q.addBindValue(qMax(0, from));
    if (!q.exec())
        return false;
    int read = 0;
    while (q.next()) {
        rows->rows.push_back({q.value(0).toLongLong(), NumberDigest(q.value(1).toString())});
        ++read;
    }
    std::sort(rows->rows.begin(), rows->rows.end(),
              [](const TSentRecipients::Row &a, const TSentRecipients::Row &b) { return a.rowid < b.rowid; });
    return count < 0 || read == count;
}

} // namespace

bool CollectSentRecipients(const QString &filter, int count, TSentRecipients *sent)
{
    return count <= 0 || CollectRows(filter, 0, count, sent);
}

bool CollectKeptRecipients(const QString &filter, int from, TSentRecipients *kept)
{
    return CollectRows(filter, from, -1, kept);
}

void DropSentRecipients(TSentRecipients sent, const WindowRef &window)
{
    Waiting = WaitingDrop{std::move(sent), window};
    SettleSentRecipients(window);
    // Without a window there is no list to keep it for.
    if (!window.get())
        ForgetSentRecipients();
}

int SettleSentRecipients(QWidget *window, QString *reason)
{
    if (Waiting.sent.rows.empty())
        return 0;
    if (!Waiting.window.get()) {
        ForgetSentRecipients(); // its list went with its window
        return 0;
    }
    if (Waiting.window.get() != window)
        return 0;
    const int removed = RemoveSentRows(Waiting.sent, reason);
    if (removed >= 0)
        ForgetSentRecipients();
    return removed;
}

void ForgetSentRecipients()
{
    Waiting = WaitingDrop();
}

QString StagedRowsLeft()
{
    if (Waiting.sent.rows.empty() || !Waiting.window.get() || !EnsureWentOutFunction())
        return QStringLiteral("1");
    return QStringLiteral("not pv_wentout(rowid, phone)");
}

void KeepStoppedRecords(const WindowRef &window, const TStoppedRecords &records, TSentRecipients kept)
{
    // Nothing went out and nothing was recorded: what the window kept
    // before stays as it was, its records not taken over.
    if (records.Records.isEmpty() && records.JournalKey.isEmpty() && StoppedFor(window.get()))
        return;
    Stopped = StoppedSend{window, records, std::move(kept), false, {}};
}

void ForgetStoppedRecords(QWidget *window)
{
    if (StoppedFor(window) || !Stopped.window.get())
        Stopped = StoppedSend();
}

void StoppedJournalStored(const QString &key, const QList<int> &ids)
{
    if (key.isEmpty() || Stopped.records.JournalKey != key)
        return;
    Stopped.journalStored = true;
    Stopped.journalRecords = ids;
}

bool StoppedRecordsStored(QWidget *window, QString *reason)
{
    if (!StoppedFor(window) || Stopped.records.JournalKey.isEmpty() || Stopped.journalStored)
        return true;
    RecoverSendJournal();
    // A journal that went away without becoming records (lost) left none
    // that could send a kept number twice.
    if (!Stopped.journalStored && !SendJournalPending())
        Stopped.journalStored = true;
    if (Stopped.journalStored)
        return true;
    if (reason)
        *reason = RecordsWaitText();
    return false;
}

QList<int> StoppedJournalRecords(QWidget *window)
{
    return StoppedFor(window) ? Stopped.journalRecords : QList<int>();
}

int ResumeStoppedSend(QWidget *window, QString *reason)
{
    ResumedRecords.clear();
    if (!StoppedFor(window))
        return 0;
    if (!StoppedRecordsStored(window, reason))
        return -1;
    // Without records nothing can offer a kept number a second time.
    const QList<int> ids = StoppedRecordIds();
    if (ids.isEmpty())
        return 0;
    const int removed = RemoveSettledRows(ids, reason);
    if (removed >= 0)
        ResumedRecords = ids;
    return removed;
}

QString StoppedRowsGoneText(int rows)
{
    return QString::number(rows) +
           QStringLiteral("个号码已不在“发送失败记录”中（已重发或已处理），不会再发，已从列表中删除。");
}

QString RecordsWaitText()
{
    return QStringLiteral("上一次发送的记录尚未保存（") + SendJournalFile() + QStringLiteral("）");
}
