/*
 * Turns a personalised send list into stored message records and their recipient rows.
 * PersonalRecordRows takes a snapshot of the list's rows, with each row's fixed time and the
 * failed record it sends again. ReplacedRecords picks the failed records whose resending rows all
 * went out. WritePersonalRecords inserts one record and one child row per row inside the caller's
 * transaction, then deletes the replaced records. StorePersonalRecords wraps this in a transaction
 * with a progress window and points CurrentSmsRecord at the last stored row; SavePersonalRecords
 * and DropSentRows then empty the list or keep only the rows that did not go out.
 */
#include "send/personalrecords.h"

#include "data/datamodule.h"
#include "messagebox.h"
#include "send/personalsend.h"
#include "data/rawsqlite.h"
#include "data/operationwindows.h"
#include "send/recordstore.h"
#include "send/recordwriter.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// Written into every record's Priority column and into CurrentSmsRecord.Priority.
const QString Priority = QStringLiteral("普通级");

// The row's own time "yyyy-mm-dd hh:mm" as a stored date "yyyy-mm-dd hh:mm:00";
// empty when it is not such a time.
QString rowFixedTime(const QString &time)
{
    // Only the start is anchored, so a time that also carries seconds still matches its first 16
    // characters, and its seconds are replaced by ":00".
    static const QRegularExpression shape(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2})"));
    const QRegularExpressionMatch m = shape.match(time.trimmed());
    if (!m.hasMatch())
        return QString();
    const QDateTime when = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm"));
    // The shape alone passes impossible values such as month 13 or hour 25; fromString rejects
    // them, giving empty.
    return when.isValid() ? m.captured(1) + QStringLiteral(":00") : QString();
}

// The progress window of the save, created when there is none.
ProgressView *showSaveProgress(QWidget *owner, int items)
{
    ProgressView *form = Windows().EnsureSendProgressOf(owner);
    form->setCaption(QStringLiteral("数据保存"));
    form->setText(QStringLiteral("数据保存进度"));
    // step reports the row index, so the last row sets items - 1; qMax keeps the range valid for
    // an empty list.
    form->setRange(0, qMax(0, items - 1));
    form->setValue(0);
    form->showView();
    form->repaintView();
    return form;
}

} // namespace

QList<TPersonalRecordRow> PersonalRecordRows(const TPersonalSendList &list)
{
    QSet<int> resent;
    for (int id : ParseRecordIds(ResendRecordIds))
        resent.insert(id);
    const QString commonTime = list.ScheduleTime.trimmed();
    QList<TPersonalRecordRow> rows;
    rows.reserve(list.Rows.size());
    for (const TPersonalRow &row : list.Rows) {
        TPersonalRecordRow r;
        r.Phone = row.Phone;
        r.Text = row.Text;
        // Falls back to the trimmed ScheduleTime when the list has no per-row times or the row's
        // time is malformed; when both are empty, the record's FixedTime is stored as Null.
        r.FixedTime = list.PerRowTime ? rowFixedTime(row.Time) : QString();
        if (r.FixedTime.isEmpty())
            r.FixedTime = commonTime;
        // A row whose RecordId is not named in ResendRecordIds counts as a new send, not a resend.
        r.ResendOf = row.RecordId > 0 && resent.contains(row.RecordId) ? row.RecordId : 0;
        r.Sent = row.Sent;
        r.InDoubt = row.InDoubt;
        rows << r;
    }
    return rows;
}

int PersonalMessages(const QString &text)
{
    // qMax makes a text that SmsPartCount reports as zero parts still cost one message.
    return qMax(1, SmsPartCount(text, false));
}

QList<int> ReplacedRecords(const QList<TPersonalRecordRow> &rows, const QList<int> &replaceable)
{
    QList<int> replaced;
    for (const int id : replaceable) {
        // An id of 0 or less is never replaced. An id that no row names passes unchanged, which is
        // why the caller hands in only ids some row names. For example, with two rows resending
        // record 5, one sent and one unsent, record 5 stays.
        bool wentOut = id > 0;
        for (const TPersonalRecordRow &row : rows)
            if (row.ResendOf == id)
                wentOut = wentOut && (row.Sent || row.InDoubt);
        if (wentOut)
            replaced << id;
    }
    return replaced;
}

bool WritePersonalRecords(QSqlDatabase db, const QList<TPersonalRecordRow> &rows, const QString &sendTime,
                          const QList<int> &replaced, const QString &journalKey,
                          const std::function<void(int)> &step, QList<int> *ids)
{
    if (ids)
        ids->clear();
    // Read before any insert, so it is the id the first new record takes. It is stored with the
    // journal key at the end, and a result of 0 with a non-empty key fails the whole write.
    const qint64 first = journalKey.isEmpty() ? 0 : RecordStore::NextRecordId(db);
    // A record and its recipient row a row, through two statements prepared
    // once on the SQLite interface: a list of many rows is stored at the
    // database's pace.
    sqlite3 *handle = RawSqliteHandle(db);
    RawStatement record(handle,
                        "insert into tSMSLists (ServiceNo,ServiecNoExt,SMSCount,MobileListcount,SMSErrCount,"
                        " MobilePhone,ContactName,SMSContent,SendTime,SMSType,"
                        "FixedTime,ShowColor,AlterAble,Priority,Save) values(null,null,?,1,?,?,null,?,?,1,?,null,null,?,1)");
    RawStatement child(handle, "insert into tSMSListsChild (SMSID,contactId,contactName,"
                               "phone,errorCode,dSendTime) values(?,null,null,?,?,?)");
    bool ok = record.ok() && child.ok();
    // A null text is stored as null, as an empty one as empty.
    const auto bind = [](RawStatement &statement, int index, const QString &text, QByteArray &bytes) {
        bytes = text.toUtf8();
        if (text.isNull())
            statement.bindNull(index);
        else
            statement.bindText(index, bytes);
    };
    QByteArray phone, content, time, fixedTime, priority, childPhone, errorCode, childTime;
    const QString inDoubtCode = InDoubtErrorCode();
    const QString failedCode = QStringLiteral("0");
    for (int i = 0; ok && i < rows.size(); ++i) {
        const TPersonalRecordRow &row = rows.at(i);
        // An unsent row of a failed record that is sent again stays on
        // that record; a second failed record would offer it twice.
        if (!row.Sent && !row.InDoubt && row.ResendOf > 0) {
            // A 0 keeps *ids aligned with rows by index; callers read ids.value(i) for row i.
            if (ids)
                *ids << 0;
            continue;
        }
        // Messages as the gateway charges the text: a row longer than one
        // message counts all its parts.
        const int parts = PersonalMessages(row.Text);
        record.bindInt(1, parts);                                        // SMSCount
        // Unsent and in-doubt rows both count all their parts as errors.
        record.bindInt(2, row.Sent ? 0 : parts);                         // SMSErrCount
        bind(record, 3, row.Phone, phone);
        bind(record, 4, QString(row.Text).remove(QLatin1Char('|')), content); // SMSContent
        bind(record, 5, sendTime, time);
        // Turns an empty but non-null time into a null QString, so the column gets Null rather
        // than ''.
        bind(record, 6, row.FixedTime.isEmpty() ? QString() : row.FixedTime, fixedTime);
        bind(record, 7, Priority, priority);
        ok = record.run();
        const qint64 id = ok ? record.lastInsertId() : 0;
        // Stops at an id of 0 so no child row is ever written under a missing record.
        ok = ok && id > 0;
        if (!ok)
            break;
        if (ids)
            *ids << int(id);

        child.bindInt(1, id);
        bind(child, 2, row.Phone, childPhone);
        bind(child, 3, row.Sent ? QString() : row.InDoubt ? inDoubtCode : failedCode, errorCode);
        // Only a delivered row gets a dSendTime; failed and in-doubt rows store Null.
        bind(child, 4, row.Sent ? sendTime : QString(), childTime);
        ok = child.run();
        if (ok && step)
            step(i);
    }
    // Deletions run only after every insert succeeded. Each record's child rows go before the
    // record itself.
    if (ok && !replaced.isEmpty()) {
        QSqlQuery children(db);
        QSqlQuery records(db);
        ok = children.prepare(QStringLiteral("delete from tSMSListsChild where smsId=?")) &&
             records.prepare(QStringLiteral("delete from tSMSLists where SMSId=?"));
        for (int id : replaced) {
            if (!ok)
                break;
            children.addBindValue(id);
            records.addBindValue(id);
            ok = children.exec() && records.exec();
        }
    }
    return ok && (journalKey.isEmpty() || (first > 0 && RecordStore::StoreJournalKey(db, journalKey, first)));
}

bool StorePersonalRecords(TPersonalSendList *list, const QList<int> &replaced, QList<int> *ids)
{
    if (!list)
        list = SpecialSendList;
    if (!list)
        return false;

    const QString journalKey = RecordStore::TakeJournalKey();
    const QList<TPersonalRecordRow> rows = PersonalRecordRows(*list);
    const int items = int(rows.size());
    ProgressPointer form = showSaveProgress(list->Window, items);
    // One timestamp is used for every record of this save and for CurrentSmsRecord.
    const QString sendTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    // false: the connection is not opened here, so a closed connection fails before any
    // transaction starts.
    QSqlDatabase db = QSqlDatabase::database(TDataModule1::connectionName(), false);
    bool ok = db.isOpen() && db.transaction();
    if (ok) {
        QElapsedTimer lastStep;
        lastStep.start();
        ok = WritePersonalRecords(db, rows, sendTime, replaced, journalKey, [&](int i) {
            // Redraws at most once per ProgressStepMs, and only while the window is still visible.
            if (lastStep.elapsed() >= ProgressStepMs && form && form->viewVisible()) {
                lastStep.start();
                form->setText(QStringLiteral("数据保存进度:") + QString::number(i + 1) + QLatin1Char('/') +
                              QString::number(items));
                form->setValue(i);
                form->repaintView();
            }
        }, ids);
        if (ok)
            ok = db.commit();
        // Rolls back on a write failure or a failed commit, so nothing of this save stays.
        if (!ok)
            db.rollback();
    }
    Windows().FreeSendProgress();
    if (!ok) {
        MsgBox::Show(QStringLiteral("操作失败"));
        return false;
    }
    // The last record stored, as the record writer leaves it.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (!it->Sent && !it->InDoubt && it->ResendOf > 0)
            continue;
        TSMSLists &r = CurrentSmsRecord;
        r.MobileCount = 1;
        r.ServiceNo.clear();
        r.MobilePhone = it->Phone;
        r.ContactName.clear();
        r.SMSContent = QString(it->Text).remove(QLatin1Char('|'));
        r.SendTime = sendTime;
        r.RecordState = 1;
        r.Priority = Priority;
        break;
    }
    return true;
}

bool SavePersonalRecords(TPersonalSendList *list)
{
    if (!list)
        list = SpecialSendList;
    if (!list)
        return false;
    // No replaced ids are passed, so this save deletes no failed record.
    const bool ok = StorePersonalRecords(list);
    // The rows that went out are never offered again: a kept row would only
    // invite sending it twice.
    if (ok)
        list->ClearList();
    else
        DropSentRows(*list);
    return ok;
}

void DropSentRows(TPersonalSendList &list)
{
    const qsizetype before = list.Rows.size();
    list.Rows.removeIf([](const TPersonalRow &row) { return row.Sent || row.InDoubt; });
    // A list emptied this way is cleared whole. RowsChanged is called only when some row was
    // actually removed.
    if (list.Rows.isEmpty())
        list.ClearList();
    else if (list.Rows.size() != before)
        list.RowsChanged();
}
