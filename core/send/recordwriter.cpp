#include "send/recordwriter.h"

#include "send/recordstore.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "data/monthlyarchive.h"
#include "delphiformat.h"
#include "gbk.h"
#include "messagebox.h"
#include "data/operationwindows.h"
#include "ownerfiles.h"
#include "data/rawsqlite.h"
#include "send/sendstate.h"
#include "data/textroutines.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <optional>


TSMSLists CurrentSmsRecord;
QString NewRecordIds;
int LastSavedRecordId = 0;
QList<int> ResumedRecords;
TRecordSender RecordSender;

namespace RecordStore {

bool UnconfirmedBatchPending = false;

const QString StatementFailed = QStringLiteral("操作失败");

// A send touches the recovery and journal files around every
// batch; the folder is searched for the name (any case) once per program
// folder, not on every touch.
QString SendFile(const QString &name)
{
    static QString folder;
    static QHash<QString, QString> paths;
    if (folder != AppDir()) {
        folder = AppDir();
        paths.clear();
    }
    auto it = paths.constFind(name);
    if (it == paths.constEnd())
        it = paths.insert(name, AppFile(name));
    return *it;
}

bool IsSingleByteText(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

QVariant TextOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

QVariant NullInt()
{
    return QVariant(QMetaType(QMetaType::Int));
}

// Writes text files of the recovery set: GBK lines ending with CR LF. The
// file is overwritten in place (and cut to its new length only when it was
// longer): a file cut to nothing and written again makes the file system
// write it out when it is closed, which costs milliseconds.
bool WriteBytes(const QString &name, const QByteArray &bytes)
{
    // They hold customers' numbers: owner-only.
    return OwnerOnly::Overwrite(SendFile(name), bytes);
}

bool WriteLines(const QString &name, const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += ToGbk(line) + "\r\n";
    return WriteBytes(name, bytes);
}

QStringList ReadLines(const QString &name)
{
    QFile file(SendFile(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder fromGbk("GBK");
    QString text = fromGbk(file.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.split(QLatin1Char('\n'));
}

bool Exec(QSqlDatabase db, const QString &sql, const QVariantList &params)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        return false;
    for (const QVariant &value : params)
        q.addBindValue(value);
    return q.exec();
}

// The contact id of a recipient row as the record takes it: an integer, or
// a text of digits; any other value is no id.
extern const char RowContactId[] =
    "CASE typeof(r.contactid) WHEN 'integer' THEN r.contactid "
    "WHEN 'text' THEN CASE WHEN trim(r.contactid, ' ' || char(9, 10, 11, 12, 13)) <> '' "
    "AND trim(r.contactid, ' ' || char(9, 10, 11, 12, 13)) NOT GLOB '*[^0-9]*' "
    "AND length(trim(r.contactid, ' ' || char(9, 10, 11, 12, 13))) <= 18 "
    "THEN CAST(trim(r.contactid, ' ' || char(9, 10, 11, 12, 13)) AS INTEGER) END END";

// The rows of one pass over the sender's recipient table (those that pass
// where, all when it is empty) copied into tSMSListsChild by INSERT ...
// SELECT, in table order, the whole pass or a range of rowids at a time. A
// row is delivered (empty error code, the send time) up to the boundary row
// of the sent ones, or, with the failed numbers given (temp.pv_recordfailed),
// unless its number is one of them. Without the failed numbers a range is
// copied by at most two statements whose error code is a constant (the
// delivered rows up to the boundary, then the failed ones), so that no row
// pays for working out what the range already tells.
class RecipientRowCopy {
public:
    RecipientRowCopy(sqlite3 *db, const QString &where, bool byFailedNumbers)
        : m_db(db), m_byFailedNumbers(byFailedNumbers),
          m_where(where.isEmpty() ? QString() : QStringLiteral(" AND (") + where + QLatin1Char(')')),
          m_step(db, (QStringLiteral("SELECT r.rowid FROM [") + RecordSender.RecipientTable +
                      QStringLiteral("] AS r WHERE r.rowid > ?") + m_where +
                      QStringLiteral(" ORDER BY r.rowid LIMIT 1 OFFSET ?"))
                         .toUtf8()
                         .constData()),
          m_next(db, (QStringLiteral("SELECT min(rowid) FROM [") + RecordSender.RecipientTable +
                      QStringLiteral("] WHERE rowid > ?"))
                         .toUtf8()
                         .constData()),
          m_last(db, (QStringLiteral("SELECT max(rowid) FROM [") + RecordSender.RecipientTable + QLatin1Char(']'))
                         .toUtf8()
                         .constData())
    {
        if (byFailedNumbers) {
            const QString code =
                QStringLiteral("coalesce((SELECT f.code FROM temp.pv_recordfailed AS f WHERE f.phone = "
                               "coalesce(CAST(r.phone AS TEXT), '')), '')");
            m_delivered.emplace(db, insertSql(code, QStringLiteral("CASE WHEN ") + code +
                                                        QStringLiteral(" = '' THEN ?2 END"))
                                        .toUtf8()
                                        .constData());
        } else {
            m_delivered.emplace(db, insertSql(QStringLiteral("''"), QStringLiteral("?2")).toUtf8().constData());
            m_failed.emplace(db, insertSql(QStringLiteral("'0'"), QStringLiteral("NULL")).toUtf8().constData());
        }
    }
    bool ok() const
    {
        return m_step.ok() && m_next.ok() && m_last.ok() && m_delivered->ok() && (m_byFailedNumbers || m_failed->ok());
    }

    // The rowid of the row of the pass `count` rows behind `after` (the last
    // row when fewer are left: LLONG_MAX); false on a database error.
    bool rowAhead(qint64 after, qint64 count, qint64 *rowid)
    {
        m_step.bindInt(1, after);
        m_step.bindInt(2, count - 1);
        return rowidOf(m_step, rowid);
    }

    // The first rowid of the table behind `after` (any row, in the pass or
    // not; LLONG_MAX when none is); false on a database error.
    bool nextRowid(qint64 after, qint64 *rowid)
    {
        m_next.bindInt(1, after);
        return rowidOf(m_next, rowid);
    }

    // The table's last rowid (LLONG_MAX when it is empty); false on a
    // database error.
    bool lastRowid(qint64 *rowid) { return rowidOf(m_last, rowid); }

    // Copies the rows after `after` up to `last` (rowids) into the record
    // smsId; rows up to sentBoundary (a rowid) are delivered at sendTime
    // (UTF-8, empty for none) when the failed numbers are not given. The
    // rows copied; -1 on a database error.
    qint64 copy(qint64 smsId, const QByteArray &sendTime, qint64 after, qint64 last, qint64 sentBoundary)
    {
        if (m_byFailedNumbers)
            return copyRange(*m_delivered, smsId, sendTime, after, last);
        const qint64 split = std::clamp(sentBoundary, after, last);
        const qint64 delivered = split == after ? 0 : copyRange(*m_delivered, smsId, sendTime, after, split);
        const qint64 failed = split == last || delivered < 0 ? 0 : copyRange(*m_failed, smsId, sendTime, split, last);
        return delivered < 0 || failed < 0 ? -1 : delivered + failed;
    }

private:
    // The rowid the statement gives (LLONG_MAX for none, or a Null).
    static bool rowidOf(RawStatement &statement, qint64 *rowid)
    {
        *rowid = std::numeric_limits<qint64>::max();
        const bool found = statement.next();
        if (found && !statement.isNull(0))
            *rowid = statement.integer(0);
        const bool ok = found || statement.done();
        statement.reset();
        return ok;
    }

    qint64 copyRange(RawStatement &insert, qint64 smsId, const QByteArray &sendTime, qint64 after, qint64 last)
    {
        insert.bindInt(1, smsId);
        if (sendTime.isEmpty())
            insert.bindNull(2);
        else
            insert.bindText(2, sendTime);
        insert.bindInt(3, after);
        insert.bindInt(4, last);
        return insert.run() ? qint64(sqlite3_changes64(m_db)) : -1;
    }

    // The copy of a range of rows with the given error code and send time.
    QString insertSql(const QString &code, const QString &sendTime) const
    {
        return QStringLiteral("INSERT INTO tSMSListsChild (smsId, contactId, contactName, phone, errorCode, dSendTime) "
                              "SELECT ?1, ") +
            QLatin1String(RowContactId) +
            QStringLiteral(", coalesce(CAST(r.contactname AS TEXT), ''), coalesce(CAST(r.phone AS TEXT), ''), ") + code +
            QStringLiteral(", ") + sendTime + QStringLiteral(" FROM [") + RecordSender.RecipientTable +
            QStringLiteral("] AS r WHERE r.rowid > ?3 AND r.rowid <= ?4") + m_where + QStringLiteral(" ORDER BY r.rowid");
    }

    sqlite3 *m_db;
    bool m_byFailedNumbers;
    QString m_where; // " AND (where)", or empty
    RawStatement m_step;
    RawStatement m_next;
    RawStatement m_last;
    // With the failed numbers given, the one copy; otherwise the copies of
    // the delivered and of the failed rows.
    std::optional<RawStatement> m_delivered;
    std::optional<RawStatement> m_failed;
};

int CountRecipients(QSqlDatabase db, const QString &where, bool *ok)
{
    QSqlQuery q(db);
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM [") + RecordSender.RecipientTable + QStringLiteral("]")
        + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
    *ok = q.exec(sql) && q.next();
    return *ok ? q.value(0).toInt() : 0;
}

QString FirstPassWhere(const QString &filter)
{
    return filter.isEmpty() ? QString() : QStringLiteral("(") + filter + QStringLiteral(")");
}

// Every row the filter leaves out, rows whose filter value is Null included.
QString SecondPassWhere(const QString &filter)
{
    return QStringLiteral("NOT COALESCE((") + filter + QStringLiteral("), 0)");
}

ContactLookup::ContactLookup(QSqlDatabase db)
    : m_find(RawSqliteHandle(db), (QByteArray("SELECT ") + RowContactId +
                                   ", coalesce(CAST(r.ContactName AS TEXT), '') FROM TableContacts AS r "
                                   "WHERE r.ContactMobil1 = ? ORDER BY r.ContactID LIMIT 1")
                                      .constData())
{
}

bool ContactLookup::find(ChildRow *row)
{
    row->hasContactId = false;
    row->contactId = 0;
    row->contactName.clear();
    if (!m_find.ok())
        return false;
    m_find.bindText(1, row->phone);
    const bool found = m_find.next();
    if (found) {
        row->hasContactId = !m_find.isNull(0);
        row->contactId = row->hasContactId ? m_find.integer(0) : 0;
        int size = 0;
        const char *name = m_find.bytes(1, &size);
        row->contactName = QByteArray(name, size);
    }
    const bool ok = found || m_find.done();
    m_find.reset();
    return ok;
}

ChildInserter::ChildInserter(QSqlDatabase db)
    : m_insert(RawSqliteHandle(db), "INSERT INTO tSMSListsChild (smsId, contactId, contactName, phone, errorCode, "
                                    "dSendTime) VALUES (?, ?, ?, ?, ?, ?)")
{
}

bool ChildInserter::insert(qint64 smsId, const ChildRow &row, const QByteArray &sendTime)
{
    m_insert.bindInt(1, smsId);
    if (row.hasContactId)
        m_insert.bindInt(2, row.contactId);
    else
        m_insert.bindNull(2);
    m_insert.bindText(3, row.contactName);
    m_insert.bindText(4, row.phone);
    m_insert.bindText(5, row.errorCode);
    if (!row.errorCode.isEmpty() || sendTime.isEmpty())
        m_insert.bindNull(6);
    else
        m_insert.bindText(6, sendTime);
    return m_insert.run();
}

void EnableSender()
{
    if (RecordSender.Window)
        Windows().SetWindowEnabled(RecordSender.Window, true);
}

} // namespace RecordStore

void ResetRecordSender()
{
    RecordSender = TRecordSender();
}

int SmsPartCount(const QString &text, bool signedContent)
{
    QStringList parts;
    if (SignatureMode && signedContent) {
        const QString signature = QStringLiteral("[") + CompanySignature + QStringLiteral("]");
        const int s = SmsCharCount(signature);
        if (RecordStore::IsSingleByteText(text) && RecordStore::IsSingleByteText(CompanySignature))
            SplitByLength(text, parts, 140 - s);
        else
            SplitByLength(text, parts, SmsLength - s);
    } else if (RecordStore::IsSingleByteText(text)) {
        SplitByLength(text, parts, 140);
    } else {
        SplitSmsParts(text, parts);
    }
    return int(parts.size());
}

namespace RecordStore {

int RecordClassOf(const TRecordSender &sender)
{
    switch (sender.Kind) {
    case TSenderKind::Fax: return 2;
    case TSenderKind::MMS: return 5;
    case TSenderKind::Mail: return sender.VoiceMode ? 4 : 3;
    default: return 0;
    }
}

qint64 NextRecordId(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT coalesce(max(SMSId), 0) + 1 FROM tSMSLists")) && q.next()
        ? q.value(0).toLongLong()
        : 0;
}

namespace {

// The tables that hold the recipient rows of the record smsId: tSMSListsChild
// and, when the monthly archive moved some, the table of its send month.
bool RecordRowTables(QSqlDatabase db, int smsId, QStringList *tables)
{
    QString monthly;
    if (!MonthlyArchive::TableOfRecord(db, smsId, &monthly))
        return false;
    *tables = QStringList{QStringLiteral("tSMSListsChild")};
    if (!monthly.isEmpty())
        *tables << monthly;
    return true;
}

// The record smsId after rows of it went: it lists the rows it keeps in
// its tables, or goes (with its MMS frames) when none is left.
bool RecountRecord(QSqlDatabase db, int smsId, const QStringList &tables, const QString &setCounts,
                   const QVariantList &countValues)
{
    QStringList counts;
    QVariantList ids;
    for (const QString &table : tables) {
        counts << QStringLiteral("(SELECT COUNT(*) FROM [") + table + QStringLiteral("] WHERE smsId = ?)");
        ids << smsId;
    }
    const QString kept = counts.join(QStringLiteral(" + "));
    const QVariantList id{smsId};
    return Exec(db, QStringLiteral("UPDATE tSMSLists SET ") + setCounts + QStringLiteral(", MobileListcount = ") + kept +
                        QStringLiteral(" WHERE SMSId = ?"),
                countValues + ids + id)
        && Exec(db, QStringLiteral("DELETE FROM tSMScxLists WHERE ") + kept + QStringLiteral(" = 0 AND SMSId = ?"), ids + id)
        && Exec(db, QStringLiteral("DELETE FROM tSMSLists WHERE ") + kept + QStringLiteral(" = 0 AND SMSId = ?"), ids + id);
}

const char FailedRow[] = "errorCode IS NOT NULL AND errorCode <> ''";

} // namespace

bool ReplaceEarlierRecord(QSqlDatabase db, int smsId, bool draft, bool keepSentRows, const QString &numbers)
{
    if (smsId <= 0 || (!draft && !keepSentRows))
        return true;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT SMSType FROM tSMSLists WHERE SMSId = ?"));
    q.addBindValue(smsId);
    if (!q.exec())
        return false;
    const bool earlierDraft = q.next() && !q.value(0).isNull() && q.value(0).toInt() == 0;
    q.finish();
    const QVariantList id{smsId};
    if (draft || earlierDraft)
        return Exec(db, QStringLiteral("DELETE FROM tSMSListsChild WHERE smsId = ?"), id)
            && Exec(db, QStringLiteral("DELETE FROM tSMSLists WHERE SMSId = ?"), id)
            && Exec(db, QStringLiteral("DELETE FROM tSMScxLists WHERE SMSId = ?"), id);
    // What it delivered stays counted once: its failures go to the new
    // record, which holds the rows sent again. Its rows are also those that
    // the monthly archive moved into the table of its send month. Its rows
    // in doubt that the new record does not hold stay: the user chose not
    // to send them again.
    QStringList tables;
    if (!RecordRowTables(db, smsId, &tables))
        return false;
    QString gone = QLatin1String(FailedRow);
    QVariantList values = id;
    if (!numbers.isEmpty()) {
        gone += QStringLiteral(" AND (errorCode <> ? OR CAST(phone AS TEXT) IN (") + numbers + QStringLiteral("))");
        values << InDoubtErrorCode();
    }
    QStringList left;
    QVariantList ids;
    for (const QString &table : std::as_const(tables)) {
        if (!Exec(db, QStringLiteral("DELETE FROM [") + table + QStringLiteral("] WHERE smsId = ? AND ") + gone, values))
            return false;
        left << QStringLiteral("(SELECT COUNT(*) FROM [") + table + QStringLiteral("] WHERE smsId = ? AND ") +
                    QLatin1String(FailedRow) + QLatin1Char(')');
        ids << smsId;
    }
    // Each row left failed is one message of a multimedia record.
    QSqlQuery count(db);
    if (!count.prepare(QStringLiteral("SELECT ") + left.join(QStringLiteral(" + "))))
        return false;
    for (const QVariant &value : std::as_const(ids))
        count.addBindValue(value);
    if (!count.exec() || !count.next())
        return false;
    const qint64 kept = count.value(0).toLongLong();
    count.finish();
    return RecountRecord(db, smsId, tables,
                         QStringLiteral("SMSCount = max(0, coalesce(SMSCount, 0) - coalesce(SMSErrCount, 0) + ?), "
                                        "SMSErrCount = ?, Alterable = CASE WHEN ? > 0 THEN '1' ELSE '' END"),
                         {kept, kept, kept});
}

bool TakeOverFailedRows(QSqlDatabase db, const QList<int> &ids, const QString &numbers)
{
    for (const int smsId : ids) {
        QStringList tables;
        if (smsId <= 0)
            continue;
        if (!RecordRowTables(db, smsId, &tables))
            return false;
        // A row stands for one message in these records (a part's record,
        // or a multimedia record).
        int removed = 0;
        QStringList failedLeft;
        for (const QString &table : std::as_const(tables)) {
            QSqlQuery del(db);
            if (!del.prepare(QStringLiteral("DELETE FROM [") + table + QStringLiteral("] WHERE smsId = ? AND ") +
                             QLatin1String(FailedRow) + QStringLiteral(" AND phone IN (") + numbers + QLatin1Char(')')))
                return false;
            del.addBindValue(smsId);
            if (!del.exec())
                return false;
            removed += qMax(0, del.numRowsAffected());
            failedLeft << QStringLiteral("EXISTS (SELECT 1 FROM [") + table + QStringLiteral("] WHERE smsId = ") +
                              QString::number(smsId) + QStringLiteral(" AND ") + QLatin1String(FailedRow) +
                              QLatin1Char(')');
        }
        if (removed > 0 &&
            !RecountRecord(db, smsId, tables,
                           QStringLiteral("SMSCount = max(0, coalesce(SMSCount, 0) - ?), "
                                          "SMSErrCount = max(0, coalesce(SMSErrCount, 0) - ?), "
                                          "Alterable = CASE WHEN ") +
                               failedLeft.join(QStringLiteral(" OR ")) + QStringLiteral(" THEN '1' ELSE '' END"),
                           {removed, removed}))
            return false;
    }
    return true;
}

// Inserts a tSMSLists row of the given columns and values; the new id, or 0.
qint64 InsertRecordRow(QSqlDatabase db, const QStringList &columns, const QVariantList &values)
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("INSERT INTO tSMSLists (") + columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                   marks.join(QLatin1Char(',')) + QStringLiteral(")")))
        return 0;
    for (const QVariant &value : values)
        q.addBindValue(value);
    if (!q.exec())
        return 0;
    return qMax<qint64>(0, q.lastInsertId().toLongLong());
}

bool InsertMmsFrames(QSqlDatabase db, qint64 id, const std::array<TMmsFrame, 5> &frames)
{
    QStringList columns{QStringLiteral("SMSId"), QStringLiteral("fcount")};
    int frameCount = 0;
    QVariantList values{id, 0};
    for (int n = 1; n <= 5; ++n) {
        const TMmsFrame &frame = frames[size_t(n - 1)];
        const QString suffix = QString::number(n);
        columns << QStringLiteral("t") + suffix << QStringLiteral("pic") + suffix << QStringLiteral("mid") + suffix
                << QStringLiteral("txt") + suffix;
        if (!frame.Visible) {
            values << NullInt() << QString() << QString() << QString();
            continue;
        }
        ++frameCount;
        bool isNumber = false;
        const int seconds = frame.Seconds.trimmed().toInt(&isNumber);
        values << (isNumber ? QVariant(seconds) : NullInt()) << frame.Picture << frame.Sound << frame.Text;
    }
    values[1] = frameCount;
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return Exec(db, QStringLiteral("INSERT INTO tSMScxLists (") + columns.join(QLatin1Char(',')) +
                        QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QStringLiteral(")"),
                values);
}

// One call of SaveSmsRecord: the record is worked out from CurrentSmsRecord
// and RecordSender, then written in one savepoint.
class SmsRecordSave {
public:
    SmsRecordSave(int sentCount, bool prepared, const QString &contentText, bool keepSentRows,
                  const QHash<QString, QString> *failedPhones)
        : m_sentCount(sentCount), m_prepared(prepared), m_contentText(contentText), m_keepSentRows(keepSentRows),
          m_failedPhones(failedPhones), m_kind(prepared ? TSenderKind::None : RecordSender.Kind),
          m_filter(RecordSender.RecipientFilter)
    {
    }
    bool run();

private:
    bool resolveKind();
    void completeRecord();
    bool resendSingleRow();
    bool countRows();
    void countMessages();
    void openProgress();
    bool takeOver();
    bool insertRecord();
    bool insertFrames();
    bool insertRows();
    bool insertPass(bool second);
    bool stepProgress(int position);
    void finish();

    // Messages a failed row would have had: one for a part record or
    // another class, the parts of its pass for an SMS.
    int failedMessages(bool secondPass) const
    {
        if (m_partRecord || m_otherClass)
            return 1;
        return m_twoPass && !secondPass ? RecordSender.FixedLineParts : m_parts;
    }

    TSMSLists &m_rec = CurrentSmsRecord;
    const int m_sentCount;
    const bool m_prepared;
    const QString m_contentText;
    const bool m_keepSentRows;
    const QHash<QString, QString> *m_failedPhones;
    const TSenderKind m_kind;
    const QString m_filter;
    QSqlDatabase m_db;

    int m_recordClass = 0; // 0 = Null (SMS)
    QVariant m_effectTime = NullInt();
    bool m_otherClass = false;
    bool m_draft = false;
    bool m_partRecord = false;
    bool m_twoPass = false;
    int m_parts = 1;
    int m_firstPassCount = 0;  // rows of the recipient table as it is filtered now
    int m_secondPassCount = 0;
    int m_smsCount = 0;
    int m_smsErrCount = 0;
    qint64 m_newId = 0;
    ProgressPointer m_progress;
    // The progress is the SMS send's own window (the record of a part).
    bool m_inSendWindow = false;
    bool m_cancelled = false;
    QString m_sentLabel;
};

bool SmsRecordSave::resolveKind()
{
    if (m_prepared)
        return true;
    switch (m_kind) {
    case TSenderKind::SMS:
        if (RecordSender.SmsKind == 1) {
            m_recordClass = 1;
            m_effectTime = RecordSender.Validity;
        }
        break;
    default: m_recordClass = RecordClassOf(RecordSender); break;
    }
    bool ok = false;
    m_firstPassCount = CountRecipients(m_db, FirstPassWhere(m_filter), &ok);
    if (!ok)
        return false;
    if (!m_contentText.isEmpty() || m_kind != TSenderKind::SMS)
        m_rec.MobileCount = m_firstPassCount;
    else
        m_rec.MobileCount = RecordSender.RecipientTotal;
    return true;
}

void SmsRecordSave::completeRecord()
{
    m_otherClass = m_recordClass >= 2 && m_recordClass <= 5;
    if (!m_contentText.isEmpty())
        m_rec.SMSContent = m_contentText;
    if (!m_prepared && m_rec.RecordState != 0) {
        const TRecordSender &sender = RecordSender;
        m_rec.ServiceNo.clear();
        if (m_otherClass) {
            m_rec.MobilePhone.clear();
            m_rec.ContactName.clear();
        } else if (m_kind == TSenderKind::SMS) {
            m_rec.MobilePhone = sender.Phone255;
            m_rec.ContactName = sender.Name255;
        }
        if (m_contentText.isEmpty())
            m_rec.SMSContent =
                (m_kind == TSenderKind::SMS && !sender.Content.isEmpty()) ? sender.Content : sender.SendContent;
        m_rec.SendTime = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), QDateTime::currentDateTime());
        m_rec.RecordState = 1;
        m_rec.Priority = (m_kind == TSenderKind::Mail && !sender.MailPriority.isEmpty()) ? sender.MailPriority
                                                                                           : QStringLiteral("普通级");
    }
    m_draft = m_rec.RecordState == 0;
    m_partRecord = !m_prepared && !m_contentText.isEmpty();
}

// Only the row sent again changes.
bool SmsRecordSave::resendSingleRow()
{
    bool sent = m_sentCount > 0;
    if (m_failedPhones) {
        bool ok = false;
        const QString phone = QueryString(QStringLiteral("SELECT phone FROM tSMSListsChild WHERE smsPhoneId = ?"),
                                          {m_rec.SmsPhoneId}, &ok);
        sent = ok && !m_failedPhones->contains(phone);
    }
    return !sent ||
        ExecSqlStatement(QStringLiteral("UPDATE tSMSListsChild SET dSendTime = ?, errorCode = '' WHERE smsPhoneId = ?"),
                         false, {TextOrNull(m_rec.SendTime), m_rec.SmsPhoneId});
}

bool SmsRecordSave::countRows()
{
    if (m_prepared) {
        m_firstPassCount = 1;
        return true;
    }
    // Saved without a part text while the engine's filter is on: the
    // filtered rows, then the others.
    m_twoPass = m_kind == TSenderKind::SMS && m_contentText.isEmpty() && !m_filter.isEmpty();
    bool ok = RawSqliteHandle(m_db) != nullptr;
    if (ok && m_twoPass)
        m_secondPassCount = CountRecipients(m_db, SecondPassWhere(m_filter), &ok);
    return ok;
}

// Messages charged and failed; the failures are known from the counts
// unless the failed numbers are given (the rows tell them then).
void SmsRecordSave::countMessages()
{
    if (!m_otherClass) {
        const bool signedContent = m_kind == TSenderKind::SMS && RecordSender.SignedContent;
        m_parts = qMax(1, SmsPartCount(m_rec.SMSContent, signedContent));
    }
    const int fixedCount = RecordSender.FixedLineCount;
    if (m_prepared)
        m_smsCount = m_rec.MobileCount * m_parts;
    else if (m_partRecord || m_otherClass)
        m_smsCount = m_rec.MobileCount;
    else
        m_smsCount = (m_rec.MobileCount - fixedCount) * m_parts + fixedCount * RecordSender.FixedLineParts;
    if (!m_failedPhones) {
        const int failedFirst = m_firstPassCount - std::clamp(m_sentCount, 0, m_firstPassCount);
        const bool secondSent = m_sentCount >= m_firstPassCount;
        m_smsErrCount =
            failedFirst * failedMessages(false) + (secondSent ? 0 : m_secondPassCount * failedMessages(true));
    }
}

// The progress window of the save: its own, or, for a part record of a
// running send, the send's.
void SmsRecordSave::openProgress()
{
    if (m_prepared)
        return;
    const bool smsRecord = m_kind == TSenderKind::SMS || m_kind == TSenderKind::None;
    if (smsRecord && !m_contentText.isEmpty()) {
        m_progress = Windows().SendProgress();
        m_inSendWindow = true;
    } else {
        m_progress = Windows().EnsureSendProgress();
        m_progress->StopRequested = false;
        if (RecordSender.Window)
            Windows().SetWindowEnabled(RecordSender.Window, false);
        m_progress->setCaption(QStringLiteral("数据保存"));
        m_progress->setText(QStringLiteral("数据保存进度"));
        m_progress->setMaximum(m_rec.MobileCount < 2 ? 1 : m_rec.MobileCount - 1);
        m_progress->setValue(0);
        m_progress->showView();
    }
    m_sentLabel = (m_kind == TSenderKind::Fax || m_kind == TSenderKind::Mail) ? QStringLiteral("发送进度: ")
                                                                              : QStringLiteral("短信发送进度: ");
}

// The records of a stopped send give up their failed rows of the numbers
// this record holds (the sender's rows, as its pass filters them).
bool SmsRecordSave::takeOver()
{
    if (m_prepared || m_draft || ResumedRecords.isEmpty())
        return true;
    const QString where = FirstPassWhere(m_filter);
    return TakeOverFailedRows(m_db, ResumedRecords,
                              QStringLiteral("SELECT CAST(phone AS TEXT) FROM [") + RecordSender.RecipientTable +
                                  QLatin1Char(']') + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where));
}

bool SmsRecordSave::insertRecord()
{
    const TRecordSender &sender = RecordSender;
    QStringList columns{QStringLiteral("ServiceNo"), QStringLiteral("ServiecNoExt"), QStringLiteral("MobileListcount"),
                        QStringLiteral("MobilePhone"), QStringLiteral("ContactName"), QStringLiteral("SMSContent"),
                        QStringLiteral("Sendtime"), QStringLiteral("SMSType"), QStringLiteral("FixedTime"),
                        QStringLiteral("ShowColor"), QStringLiteral("Alterable"), QStringLiteral("Priority"),
                        QStringLiteral("Save"), QStringLiteral("SMSCount"), QStringLiteral("SMSErrCount"),
                        QStringLiteral("EffectTime"), QStringLiteral("Class")};
    const bool chargeRecord = m_rec.RecordState == 3;
    QVariantList values{m_rec.ServiceNo,
                        chargeRecord ? m_rec.ServiceNoExt : QString(),
                        m_rec.MobileCount,
                        m_rec.MobilePhone,
                        m_rec.ContactName,
                        m_rec.SMSContent,
                        TextOrNull(m_rec.SendTime),
                        m_rec.RecordState,
                        (!m_prepared && !m_draft) ? TextOrNull(ScheduleTime) : TextOrNull(QString()),
                        QString(),
                        QString(),
                        m_rec.Priority,
                        1,
                        m_smsCount,
                        m_smsErrCount,
                        m_effectTime,
                        m_recordClass == 0 ? NullInt() : QVariant(m_recordClass)};
    if (m_kind == TSenderKind::Mail) {
        columns << QStringLiteral("PrepareField1") << QStringLiteral("PrepareField2") << QStringLiteral("MailContent");
        values << sender.MailFormat << sender.FirstAttachment << sender.MailBody;
    } else if (m_kind == TSenderKind::SMS) {
        columns << QStringLiteral("PrepareField1");
        values << QString::number(ChargeCoefficient);
    }
    if (chargeRecord) {
        columns << QStringLiteral("Type") << QStringLiteral("Price");
        values << m_rec.RecordType << m_rec.Price;
    }
    m_newId = InsertRecordRow(m_db, columns, values);
    return m_newId > 0;
}

bool SmsRecordSave::insertFrames()
{
    return m_kind != TSenderKind::MMS || InsertMmsFrames(m_db, m_newId, RecordSender.Frames);
}

// The progress at row `position` of the pass: false when the user closed
// the window of a draft save (which then stops).
bool SmsRecordSave::stepProgress(int position)
{
    if (!m_progress)
        return true;
    if (m_draft && m_progress->ShouldStop()) {
        m_cancelled = true;
        return false;
    }
    const int total = m_rec.MobileCount;
    QString text;
    if (m_contentText.isEmpty())
        text = QStringLiteral("数据保存进度:") + QString::number(position + 1) + QStringLiteral("/") + QString::number(total);
    else
        text = m_sentLabel + QString::number(m_progress->ProgressDone) + QStringLiteral("/") +
            QString::number(m_progress->ProgressTotal) + QStringLiteral("  保存进度:") + QString::number(position + 1) +
            QStringLiteral("/") + QString::number(total);
    if (RecordSender.Window)
        Windows().SetWindowEnabled(RecordSender.Window, false);
    m_progress->Step(position, text);
    return true;
}

// One pass of the recipient table: one statement for the whole pass, or,
// while a progress window shows the save, one per range of rowids with the
// progress between them. A range covers 50 rowids at first and grows (100,
// 200, ...) while a range and its progress take less than half of
// ProgressStepMs, so that the window still moves about ten times a second
// (and a draft save still stops when its window is closed) while a pass of a
// million rows takes a few dozen statements, not 20,000 statements and
// redraws; a range that finds no row goes on from the next row there is.
// The record of a part of an SMS send shows in the send's own window, which
// moves as the send moves it: at most every ProgressStepMs (a record saved
// in less moves it not at all: the window closes with the send). Counted
// from the first row (position); the second pass was sent only when the
// whole first pass was.
bool SmsRecordSave::insertPass(bool second)
{
    RecipientRowCopy copy(RawSqliteHandle(m_db), second ? SecondPassWhere(m_filter) : FirstPassWhere(m_filter),
                          m_failedPhones != nullptr);
    if (!copy.ok())
        return false;
    const int rows = second ? m_secondPassCount : m_firstPassCount;
    constexpr qint64 Before = std::numeric_limits<qint64>::min();
    constexpr qint64 After = std::numeric_limits<qint64>::max();
    qint64 boundary = Before;
    if (second)
        boundary = m_sentCount >= m_firstPassCount ? After : Before;
    else if (m_sentCount >= rows)
        boundary = After;
    else if (m_sentCount > 0 && !m_failedPhones && !copy.rowAhead(Before, m_sentCount, &boundary))
        return false;
    const QByteArray rowTime = m_draft ? QByteArray() : m_rec.SendTime.toUtf8();
    if (!m_progress)
        return copy.copy(m_newId, rowTime, Before, After, boundary) >= 0;
    constexpr qint64 Span = 50;
    constexpr qint64 MaxSpan = Span << 12;
    qint64 span = Span;
    qint64 lastRowid = Before;
    qint64 after = Before;
    if (rows > 0) {
        if (!copy.lastRowid(&lastRowid) || !copy.nextRowid(Before, &after))
            return false;
        --after; // before the first row
    }
    int position = 0;
    int stepped = -1;
    QElapsedTimer moved;
    moved.start();
    QElapsedTimer range;
    while (after < lastRowid) {
        if (range.isValid() && span < MaxSpan && range.elapsed() < ProgressStepMs / 2)
            span *= 2;
        else if (range.isValid() && span > Span && range.elapsed() > ProgressStepMs)
            span /= 2;
        range.start();
        // Past the pass's last row the ranges only walk the other pass's.
        if (position < rows && (!m_inSendWindow || moved.elapsed() >= ProgressStepMs)) {
            moved.start();
            stepped = position;
            if (!stepProgress(position))
                return false;
        }
        qint64 last = After;
        if (qAddOverflow(after, span, &last) || last >= lastRowid)
            last = After;
        const qint64 copied = copy.copy(m_newId, rowTime, after, last, boundary);
        if (copied < 0)
            return false;
        position += int(copied);
        after = last;
        // Nothing in the range: on from the next row the table holds.
        if (copied == 0 && after < lastRowid) {
            if (!copy.nextRowid(after, &after))
                return false;
            --after;
        }
    }
    // The last row's progress; in the send's window only when the save moved
    // it (a short save leaves the window as the send left it).
    return rows == 0 || stepped == rows - 1 || (m_inSendWindow && stepped < 0) || stepProgress(rows - 1);
}

bool SmsRecordSave::insertRows()
{
    if (m_prepared) {
        ChildRow row;
        row.phone = m_rec.MobilePhone.toUtf8();
        if (!ContactLookup(m_db).find(&row))
            return false;
        const bool sent = m_failedPhones ? !m_failedPhones->contains(m_rec.MobilePhone) : m_sentCount > 0;
        if (!sent)
            row.errorCode = m_failedPhones ? m_failedPhones->value(m_rec.MobilePhone).toUtf8() : QByteArray("0");
        if (!sent && row.errorCode.isEmpty())
            row.errorCode = "0";
        ChildInserter inserter(m_db);
        if (!inserter.ok() || !inserter.insert(m_newId, row, m_draft ? QByteArray() : m_rec.SendTime.toUtf8()))
            return false;
        const int failed = sent ? 0 : m_parts;
        return failed == m_smsErrCount ||
            Exec(m_db, QStringLiteral("UPDATE tSMSLists SET SMSErrCount = ? WHERE SMSId = ?"), {failed, m_newId});
    }
    if (m_failedPhones) {
        bool ok = Exec(m_db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS pv_recordfailed "
                                            "(phone TEXT PRIMARY KEY, code TEXT NOT NULL)")) &&
            Exec(m_db, QStringLiteral("DELETE FROM temp.pv_recordfailed"));
        for (auto it = m_failedPhones->constBegin(); ok && it != m_failedPhones->constEnd(); ++it)
            ok = Exec(m_db, QStringLiteral("INSERT OR REPLACE INTO temp.pv_recordfailed (phone, code) VALUES (?, ?)"),
                      {it.key(), it->isEmpty() ? QStringLiteral("0") : *it});
        if (!ok)
            return false;
    }
    // With the failed numbers given, the failures are counted as the rows
    // come out: the rows of each pass follow the last row before it.
    const auto lastRow = [this](qint64 *id) {
        QSqlQuery q(m_db);
        const bool ok = q.exec(QStringLiteral("SELECT coalesce(max(smsPhoneId), 0) FROM tSMSListsChild")) && q.next();
        *id = ok ? q.value(0).toLongLong() : 0;
        return ok;
    };
    int failed = 0;
    for (const bool second : {false, true}) {
        if (second && !m_twoPass)
            break;
        qint64 before = 0;
        if (m_failedPhones && !lastRow(&before))
            return false;
        if (!insertPass(second))
            return false;
        if (m_failedPhones) {
            QSqlQuery q(m_db);
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM tSMSListsChild WHERE smsId = ? AND smsPhoneId > ? AND "
                                     "errorCode <> ''"));
            q.addBindValue(m_newId);
            q.addBindValue(before);
            if (!q.exec() || !q.next())
                return false;
            failed += q.value(0).toInt() * failedMessages(second);
        }
    }
    // The failures as the rows came out, when the counts could not tell.
    return !m_failedPhones || failed == m_smsErrCount ||
        Exec(m_db, QStringLiteral("UPDATE tSMSLists SET SMSErrCount = ? WHERE SMSId = ?"), {failed, m_newId});
}

void SmsRecordSave::finish()
{
    if (m_contentText.isEmpty()) {
        Windows().FreeSendProgress();
        if (!m_prepared) {
            EnableSender();
            Windows().ShowMainWindow();
        }
    }
}

bool SmsRecordSave::run()
{
    RecordSender.SaveCancelled = false;
    LastSavedRecordId = 0;
    // The record of a send journal's part takes its key, whether it is
    // stored or not: no later record may.
    const QString journalKey = m_prepared ? QString() : TakeJournalKey();
    m_db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    if (!m_db.isOpen() || !resolveKind()) {
        MsgBox::Show(StatementFailed);
        return false;
    }
    completeRecord();
    if (!m_prepared && m_rec.SmsPhoneId > 0)
        return resendSingleRow();
    if (!countRows()) {
        MsgBox::Show(StatementFailed);
        return false;
    }
    countMessages();
    openProgress();

    SaveScope scope(m_db);
    bool ok = scope.open() &&
        ReplaceEarlierRecord(m_db, m_rec.SmsId, m_draft, m_keepSentRows,
                             QStringLiteral("SELECT CAST(phone AS TEXT) FROM [") + RecordSender.RecipientTable +
                                 QLatin1Char(']')) &&
        takeOver() &&
        insertRecord() && insertFrames() && insertRows() && (m_draft || StoreJournalKey(m_db, journalKey, m_newId)) &&
        // A sent record carries its marks from the start, so that the marking
        // after the send (MarkSentSuccessful) has nothing left to write.
        (m_draft || m_prepared || MarkSentRecords(m_db, m_newId));
    if (m_cancelled) {
        // The scope rolls everything back, the replaced draft included.
        RecordSender.SaveCancelled = true;
        finish();
        return false;
    }
    ok = ok && scope.commit();
    if (!ok) {
        // The record that held an unconfirmed batch is gone: no later record
        // may take its place in the recovery files.
        if (!m_prepared && !m_draft)
            UnconfirmedBatchPending = false;
        finish();
        MsgBox::Show(StatementFailed);
        return false;
    }
    if (m_twoPass)
        RecordSender.RecipientFilter.clear();

    LastSavedRecordId = int(m_newId);
    if (m_prepared)
        NewRecordIds += QString::number(m_newId) + QLatin1Char(',');
    // The record of the part that holds an unconfirmed batch names itself for
    // the recovery.
    if (!m_prepared && !m_draft && UnconfirmedBatchPending) {
        NameUnconfirmedRecord(int(m_newId));
        UnconfirmedBatchPending = false;
    }
    finish();
    return true;
}

} // namespace RecordStore

bool SaveSmsRecord(int SentCount, bool Prepared, const QString &ContentText, bool KeepSentRows,
                   const QHash<QString, QString> *FailedPhones)
{
    return RecordStore::SmsRecordSave(SentCount, Prepared, ContentText, KeepSentRows, FailedPhones).run();
}

bool KeepSmsRowsInDoubt(int recordId, int phoneId, int first, int count, qint64 balanceBefore, qint64 cost)
{
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    if (!db.isOpen() || count <= 0)
        return false;
    QSqlQuery q(db);
    if (phoneId > 0) {
        q.prepare(QStringLiteral("SELECT smsId FROM tSMSListsChild WHERE smsPhoneId = ?"));
        q.addBindValue(phoneId);
        recordId = q.exec() && q.next() ? q.value(0).toInt() : 0;
        q.finish();
        q.prepare(QStringLiteral("UPDATE tSMSListsChild SET errorCode = ? WHERE smsPhoneId = ? AND ") +
                  QLatin1String(RecordStore::FailedRow));
        q.addBindValue(InDoubtErrorCode());
        q.addBindValue(phoneId);
    } else {
        // The record's rows in the order they were written: the recipients'.
        q.prepare(QStringLiteral("UPDATE tSMSListsChild SET errorCode = ? WHERE smsPhoneId IN (SELECT smsPhoneId FROM "
                                 "tSMSListsChild WHERE smsId = ? ORDER BY smsPhoneId LIMIT ? OFFSET ?) AND ") +
                  QLatin1String(RecordStore::FailedRow));
        q.addBindValue(InDoubtErrorCode());
        q.addBindValue(recordId);
        q.addBindValue(count);
        q.addBindValue(qMax(0, first));
    }
    if (recordId <= 0 || !q.exec() || q.numRowsAffected() <= 0)
        return false;
    return WriteBatchInDoubt(TBatchInDoubt{{recordId}, balanceBefore, cost, {}, 0, false});
}

bool CanStoreRecords(QString *reason)
{
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    if (!db.isOpen()) {
        if (reason)
            *reason = QStringLiteral("数据库没有打开");
        return false;
    }
    QSqlQuery q(db);
    bool ok = q.exec(QStringLiteral("SAVEPOINT storeprobe"));
    const bool inside = ok;
    // A received record as the receive writes it, taken back at once.
    ok = ok && q.exec(QStringLiteral("INSERT INTO tSMSLists (SMSType, SMSContent, MobilePhone) VALUES (2, 'probe', '0')"));
    const qint64 id = ok ? q.lastInsertId().toLongLong() : 0;
    ok = ok && q.prepare(QStringLiteral("INSERT INTO tSMSListsChild (smsId, phone) VALUES (?, '0')"));
    if (ok) {
        q.addBindValue(id);
        ok = q.exec();
    }
    QString error = ok ? QString() : q.lastError().text();
    QSqlQuery undo(db);
    if (inside)
        undo.exec(QStringLiteral("ROLLBACK TO storeprobe"));
    // Then one page really written: the header's user version, unchanged.
    if (ok && undo.exec(QStringLiteral("PRAGMA user_version")) && undo.next()) {
        const qint64 version = undo.value(0).toLongLong();
        ok = undo.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
        if (!ok)
            error = undo.lastError().text();
    }
    if (inside) {
        QSqlQuery release(db);
        if (!release.exec(QStringLiteral("RELEASE storeprobe"))) {
            if (ok)
                error = release.lastError().text();
            ok = false;
            release.exec(QStringLiteral("ROLLBACK TO storeprobe"));
            release.exec(QStringLiteral("RELEASE storeprobe"));
        }
    } else if (error.isEmpty()) {
        error = q.lastError().text();
    }
    if (reason)
        *reason = error;
    return ok;
}

void ResetRecordWriter()
{
    CurrentSmsRecord = TSMSLists();
    NewRecordIds.clear();
    LastSavedRecordId = 0;
    ResumedRecords.clear();
    RecordStore::UnconfirmedBatchPending = false;
    RecordStore::TakeJournalKey();
    ResetRecordSender();
}
