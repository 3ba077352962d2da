#include "send/sendstop.h"

#include "appfiles.h"
#include "data/datamodule.h"
#include "send/sendstate.h"

#include <QFile>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <sys/statvfs.h>

qint64 SendRoomFloor = 64 * 1024;

namespace {

// The drop that waits for its window.
struct WaitingDrop {
    TSentRecipients sent;
    WindowRef window;
};
WaitingDrop Waiting;

size_t NumberDigest(const QString &phone)
{
    return qHash(phone, 0);
}

// Removes the rows of sent that are still what they were; the rows removed,
// or -1 with *reason.
int RemoveSentRows(const TSentRecipients &sent, QString *reason)
{
    if (sent.rows.empty())
        return 0;
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    QSqlQuery q(db);
    // A savepoint nests inside a transaction the caller may hold.
    if (!db.isOpen() || !q.exec(QStringLiteral("SAVEPOINT sentdrop"))) {
        if (reason)
            *reason = db.isOpen() ? q.lastError().text() : QStringLiteral("数据库没有打开");
        return -1;
    }
    // The rows as they are now, in row id order, against the rows that went.
    std::vector<qint64> gone;
    QSqlQuery read(db);
    read.setForwardOnly(true);
    read.prepare(QStringLiteral("select rowid, phone from tempMobileAll where rowid between ? and ? order by rowid"));
    read.addBindValue(sent.rows.front().rowid);
    read.addBindValue(sent.rows.back().rowid);
    bool ok = read.exec();
    auto it = sent.rows.cbegin();
    while (ok && read.next()) {
        const qint64 rowid = read.value(0).toLongLong();
        while (it != sent.rows.cend() && it->rowid < rowid)
            ++it;
        if (it != sent.rows.cend() && it->rowid == rowid && it->digest == NumberDigest(read.value(1).toString()))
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
                                                                      : read.lastError().text();
            *reason = error;
        }
        end.exec(QStringLiteral("ROLLBACK TO sentdrop"));
        end.exec(QStringLiteral("RELEASE sentdrop"));
        return -1;
    }
    return int(gone.size());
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
    return QStringLiteral("发送记录暂未保存（磁盘已满或数据库无法写入）。网关已接收的号码不会丢失：磁盘空间恢复后，"
                          "下次启动或发送时自动补存。");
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

QString SendSummaryText(int sent, int total, const QString &trouble, const QString &lineBreak)
{
    QString summary = QStringLiteral("成功发送") + QString::number(sent) + QStringLiteral("条");
    if (sent < total)
        summary += QStringLiteral(",失败") + QString::number(total - sent) + QStringLiteral("条");
    summary += SummaryTaskName + QStringLiteral("。");
    if (!trouble.isEmpty())
        return summary + QLatin1Char('\n') + trouble;
    if (sent < total)
        summary += lineBreak + QStringLiteral("您可以到“发送失败记录”中重发！");
    return summary;
}

bool CollectSentRecipients(const QString &filter, int count, TSentRecipients *sent)
{
    if (count <= 0)
        return true;
    if (!DataModule1)
        return false;
    QSqlQuery q(DataModule1->ADOConnection1());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select rowid, phone from tempMobileAll") +
              (filter.isEmpty() ? QString() : QStringLiteral(" where (") + filter + QLatin1Char(')')) +
              QStringLiteral(" order by rowid limit ?"));
    q.addBindValue(count);
    if (!q.exec())
        return false;
    int read = 0;
    while (q.next()) {
        sent->rows.push_back({q.value(0).toLongLong(), NumberDigest(q.value(1).toString())});
        ++read;
    }
    std::sort(sent->rows.begin(), sent->rows.end(),
              [](const TSentRecipients::Row &a, const TSentRecipients::Row &b) { return a.rowid < b.rowid; });
    return read == count;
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
