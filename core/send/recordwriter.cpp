#include "send/recordwriter.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "delphiformat.h"
#include "gbk.h"
#include "messagebox.h"
#include "data/operationwindows.h"
#include "ownerfiles.h"
#include "data/rawsqlite.h"
#include "send/personalrecords.h"
#include "send/sendstate.h"
#include "data/textroutines.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QStringEncoder>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

TSMSLists CurrentSmsRecord;
QString NewRecordIds;
int LastSavedRecordId = 0;
TRecordSender RecordSender;

namespace {

// A batch went unanswered since the last record the engine saved: the next
// saved send record is the one that holds it.
bool UnconfirmedBatchPending = false;

const QString StatementFailed = QStringLiteral("操作失败");

// The path of a recovery or journal file. A send touches them around every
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

// One recipient row as it goes into tSMSListsChild.
// Texts are kept as the UTF-8 bytes the database stores.
struct ChildRow {
    QByteArray phone;
    QByteArray contactName;
    qint64 contactId = 0;
    bool hasContactId = false;
    QByteArray errorCode; // empty = delivered
    bool secondPass = false;
};

// A contact id as the tables hold it: an integer, or a text of digits; any
// other value is no id.
bool ContactIdOf(const QVariant &value, qint64 *id)
{
    bool ok = false;
    *id = value.toLongLong(&ok);
    return !value.isNull() && ok;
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

// Writes text files of the recovery set: GBK lines ending with CR LF. A send
// writes them before every batch, so the file is overwritten in place and
// then cut to its new length: a file cut to nothing and written again makes
// the file system write it out when it is closed, which costs milliseconds
// per batch.
bool WriteBytes(const QString &name, const QByteArray &bytes)
{
    // They hold customers' numbers: owner-only.
    QFile file(SendFile(name));
    return OwnerOnly::Open(file, QIODevice::ReadWrite) && file.write(bytes) == bytes.size() && file.flush() &&
        file.resize(bytes.size());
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

// A savepoint around the whole save: everything or nothing. It nests inside
// a transaction the caller may hold.
class SaveScope {
public:
    explicit SaveScope(QSqlDatabase db) : m_db(db)
    {
        QSqlQuery q(m_db);
        m_open = m_db.isOpen() && q.exec(QStringLiteral("SAVEPOINT recordwriter"));
    }
    ~SaveScope()
    {
        if (m_open && !m_done) {
            QSqlQuery q(m_db);
            q.exec(QStringLiteral("ROLLBACK TO recordwriter"));
            q.exec(QStringLiteral("RELEASE recordwriter"));
        }
    }
    bool open() const { return m_open; }
    bool commit()
    {
        QSqlQuery q(m_db);
        m_done = q.exec(QStringLiteral("RELEASE recordwriter"));
        return m_done;
    }

private:
    QSqlDatabase m_db;
    bool m_open = false;
    bool m_done = false;
};

bool Exec(QSqlDatabase db, const QString &sql, const QVariantList &params = {})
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
const char RowContactId[] =
    "CASE typeof(r.contactid) WHEN 'integer' THEN r.contactid "
    "WHEN 'text' THEN CASE WHEN trim(r.contactid, ' ' || char(9, 10, 11, 12, 13)) <> '' "
    "AND trim(r.contactid, ' ' || char(9, 10, 11, 12, 13)) NOT GLOB '*[^0-9]*' "
    "AND length(trim(r.contactid, ' ' || char(9, 10, 11, 12, 13))) <= 18 "
    "THEN CAST(trim(r.contactid, ' ' || char(9, 10, 11, 12, 13)) AS INTEGER) END END";

// The rows of one pass over the sender's recipient table (those that pass
// where, all when it is empty) copied into tSMSListsChild by one
// INSERT ... SELECT, in table order, the whole pass or a range of rows at a
// time. A row is delivered (empty error code, the send time) up to the
// boundary row of the sent ones, or, with the failed numbers given
// (temp.pv_recordfailed), unless its number is one of them.
class RecipientRowCopy {
public:
    RecipientRowCopy(sqlite3 *db, const QString &where, bool byFailedNumbers)
        : m_byFailedNumbers(byFailedNumbers),
          m_where(where.isEmpty() ? QString() : QStringLiteral(" AND (") + where + QLatin1Char(')')),
          m_insert(db, insertSql(byFailedNumbers).toUtf8().constData()),
          m_step(db, (QStringLiteral("SELECT r.rowid FROM [") + RecordSender.RecipientTable +
                      QStringLiteral("] AS r WHERE r.rowid > ?") + m_where +
                      QStringLiteral(" ORDER BY r.rowid LIMIT 1 OFFSET ?"))
                         .toUtf8()
                         .constData())
    {
    }
    bool ok() const { return m_insert.ok() && m_step.ok(); }

    // The rowid of the row `count` rows behind `after` (the last row when
    // fewer are left: LLONG_MAX); false on a database error.
    bool rowAhead(qint64 after, qint64 count, qint64 *rowid)
    {
        m_step.bindInt(1, after);
        m_step.bindInt(2, count - 1);
        *rowid = std::numeric_limits<qint64>::max();
        const bool found = m_step.next();
        if (found)
            *rowid = m_step.integer(0);
        const bool ok = found || m_step.done();
        m_step.reset();
        return ok;
    }

    // Copies the rows after `after` up to `last` (rowids) into the record
    // smsId; rows up to sentBoundary (a rowid) are delivered at sendTime
    // (UTF-8, empty for none) when the failed numbers are not given.
    bool copy(qint64 smsId, const QByteArray &sendTime, qint64 after, qint64 last, qint64 sentBoundary)
    {
        m_insert.bindInt(1, smsId);
        if (sendTime.isEmpty())
            m_insert.bindNull(2);
        else
            m_insert.bindText(2, sendTime);
        m_insert.bindInt(3, after);
        m_insert.bindInt(4, last);
        if (!m_byFailedNumbers)
            m_insert.bindInt(5, sentBoundary);
        return m_insert.run();
    }

private:
    QString insertSql(bool byFailedNumbers) const
    {
        const QString code = byFailedNumbers
            ? QStringLiteral("coalesce((SELECT f.code FROM temp.pv_recordfailed AS f WHERE f.phone = "
                             "coalesce(CAST(r.phone AS TEXT), '')), '')")
            : QStringLiteral("CASE WHEN r.rowid <= ?5 THEN '' ELSE '0' END");
        return QStringLiteral("INSERT INTO tSMSListsChild (smsId, contactId, contactName, phone, errorCode, dSendTime) "
                              "SELECT ?1, ") +
            QLatin1String(RowContactId) +
            QStringLiteral(", coalesce(CAST(r.contactname AS TEXT), ''), coalesce(CAST(r.phone AS TEXT), ''), ") + code +
            QStringLiteral(", CASE WHEN ") + code + QStringLiteral(" = '' THEN ?2 END FROM [") +
            RecordSender.RecipientTable + QStringLiteral("] AS r WHERE r.rowid > ?3 AND r.rowid <= ?4") + m_where +
            QStringLiteral(" ORDER BY r.rowid");
    }

    bool m_byFailedNumbers;
    QString m_where; // " AND (where)", or empty
    RawStatement m_insert;
    RawStatement m_step;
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

// The inserts of the recipient rows: one statement prepared once, straight on
// the driver's handle (the rows of a large send are many).
class ChildInserter {
public:
    explicit ChildInserter(QSqlDatabase db) : m_db(RawSqliteHandle(db))
    {
        if (!m_db)
            return;
        static const char sql[] = "INSERT INTO tSMSListsChild (smsId, contactId, contactName, phone, errorCode, dSendTime) "
                                   "VALUES (?, ?, ?, ?, ?, ?)";
        if (sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~ChildInserter() { sqlite3_finalize(m_stmt); }
    bool ok() const { return m_stmt != nullptr; }

    // sendTime: UTF-8, empty for none.
    bool insert(qint64 smsId, const ChildRow &row, const QByteArray &sendTime)
    {
        sqlite3_reset(m_stmt);
        sqlite3_bind_int64(m_stmt, 1, smsId);
        if (row.hasContactId)
            sqlite3_bind_int64(m_stmt, 2, row.contactId);
        else
            sqlite3_bind_null(m_stmt, 2);
        bindText(3, row.contactName);
        bindText(4, row.phone);
        bindText(5, row.errorCode);
        // A failed row carries no send time.
        if (!row.errorCode.isEmpty() || sendTime.isEmpty())
            sqlite3_bind_null(m_stmt, 6);
        else
            bindText(6, sendTime);
        return sqlite3_step(m_stmt) == SQLITE_DONE;
    }

private:
    // The bytes stay alive until the step: no copy.
    void bindText(int index, const QByteArray &bytes)
    {
        sqlite3_bind_text(m_stmt, index, bytes.isNull() ? "" : bytes.constData(), int(bytes.size()), SQLITE_STATIC);
    }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

void EnableSender()
{
    if (RecordSender.Window)
        Windows().SetWindowEnabled(RecordSender.Window, true);
}

} // namespace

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
        if (IsSingleByteText(text) && IsSingleByteText(CompanySignature))
            SplitByLength(text, parts, 140 - s);
        else
            SplitByLength(text, parts, SmsLength - s);
    } else if (IsSingleByteText(text)) {
        SplitByLength(text, parts, 140);
    } else {
        SplitSmsParts(text, parts);
    }
    return int(parts.size());
}

namespace {
// The Class column of a record of a multimedia sender (0 for an SMS).
int RecordClassOf(const TRecordSender &sender)
{
    switch (sender.Kind) {
    case TSenderKind::Fax: return 2;
    case TSenderKind::MMS: return 5;
    case TSenderKind::Mail: return sender.VoiceMode ? 4 : 3;
    default: return 0;
    }
}
} // namespace

namespace {

// Removes what a new record replaces, the earlier record smsId: a draft
// saved again, or a draft sent, replaces it wholly; a send with
// KeepSentRows (a resend of its failed rows) removes its failed rows and
// keeps it with its delivered ones, its counts then those of the rows it
// keeps, or removes it when no row is left. False on a database error.
bool ReplaceEarlierRecord(QSqlDatabase db, int smsId, bool draft, bool keepSentRows)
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
    const QVariantList twice{smsId, smsId};
    if (draft || earlierDraft)
        return Exec(db, QStringLiteral("DELETE FROM tSMSListsChild WHERE smsId = ?"), id)
            && Exec(db, QStringLiteral("DELETE FROM tSMSLists WHERE SMSId = ?"), id)
            && Exec(db, QStringLiteral("DELETE FROM tSMScxLists WHERE SMSId = ?"), id);
    // What it delivered stays counted once: its failures go to the new
    // record, which holds the rows sent again.
    return Exec(db, QStringLiteral("DELETE FROM tSMSListsChild WHERE smsId = ? AND errorCode IS NOT NULL AND errorCode <> ''"), id)
        && Exec(db, QStringLiteral("UPDATE tSMSLists SET SMSCount = max(0, coalesce(SMSCount, 0) - coalesce(SMSErrCount, 0)), "
                                   "SMSErrCount = 0, Alterable = '', "
                                   "MobileListcount = (SELECT COUNT(*) FROM tSMSListsChild WHERE smsId = ?) WHERE SMSId = ?"),
                twice)
        && Exec(db, QStringLiteral("DELETE FROM tSMScxLists WHERE SMSId = ? AND NOT EXISTS "
                                   "(SELECT 1 FROM tSMSListsChild WHERE smsId = ?)"), twice)
        && Exec(db, QStringLiteral("DELETE FROM tSMSLists WHERE SMSId = ? AND NOT EXISTS "
                                   "(SELECT 1 FROM tSMSListsChild WHERE smsId = ?)"), twice);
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

// The frames row (tSMScxLists) of the MMS record id.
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
// while a progress window shows the save, one per 50 rows with the
// progress between them. Counted from the first row (position); the
// second pass was sent only when the whole first pass was.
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
        return copy.copy(m_newId, rowTime, Before, After, boundary);
    constexpr int Chunk = 50;
    qint64 after = Before;
    for (int position = 0; position < rows; position += Chunk) {
        qint64 last = After;
        if (!stepProgress(position) || (rows - position > Chunk && !copy.rowAhead(after, Chunk, &last)) ||
            !copy.copy(m_newId, rowTime, after, last, boundary))
            return false;
        after = last;
    }
    // The last row's progress.
    return rows == 0 || (rows - 1) % Chunk == 0 || stepProgress(rows - 1);
}

bool SmsRecordSave::insertRows()
{
    if (m_prepared) {
        ChildRow row;
        row.phone = m_rec.MobilePhone.toUtf8();
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT ContactID, ContactName FROM TableContacts WHERE ContactMobil1 = ? "
                                 "ORDER BY ContactID LIMIT 1"));
        q.addBindValue(m_rec.MobilePhone);
        if (!q.exec())
            return false;
        if (q.next()) {
            row.hasContactId = ContactIdOf(q.value(0), &row.contactId);
            row.contactName = q.value(1).toString().toUtf8();
        }
        q.finish();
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
    bool ok = scope.open() && ReplaceEarlierRecord(m_db, m_rec.SmsId, m_draft, m_keepSentRows) && insertRecord() &&
        insertFrames() && insertRows();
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
        WriteLines(ErrMobileIdFile(), {QString::number(m_newId)});
        UnconfirmedBatchPending = false;
    }
    finish();
    return true;
}

} // namespace

bool SaveSmsRecord(int SentCount, bool Prepared, const QString &ContentText, bool KeepSentRows,
                   const QHash<QString, QString> *FailedPhones)
{
    return SmsRecordSave(SentCount, Prepared, ContentText, KeepSentRows, FailedPhones).run();
}

bool WriteUnconfirmedBatch(const QStringList &numbers, int batchNumber, const QString &marker, int messageCount)
{
    return WriteUnconfirmedWireBatch(ToGbk(numbers.join(QLatin1Char(','))), batchNumber, marker, messageCount);
}

bool WriteUnconfirmedWireBatch(const QByteArray &numbers, int batchNumber, const QString &marker, int messageCount)
{
    QFile::remove(SendFile(ErrMobileIdFile()));
    UnconfirmedBatchPending = true;
    if (WriteBytes(ErrMobileFile(), numbers + "\r\n") &&
        WriteLines(ErrMobileCountFile(),
                   {QString::number(batchNumber) + QLatin1Char(',') + marker, QString::number(messageCount)}))
        return true;
    // No batch is named by half a set of files.
    QFile::remove(SendFile(ErrMobileCountFile()));
    UnconfirmedBatchPending = false;
    return false;
}

bool ReadUnconfirmedBatch(TUnconfirmedBatch *batch)
{
    if (!QFile::exists(SendFile(ErrMobileCountFile())))
        return false;
    const QStringList count = ReadLines(ErrMobileCountFile());
    const QStringList numbers = ReadLines(ErrMobileFile());
    const QStringList id = ReadLines(ErrMobileIdFile());
    *batch = TUnconfirmedBatch();
    batch->Identification = count.value(0).trimmed();
    batch->MessageCount = count.value(1).trimmed().toInt();
    batch->Numbers = numbers.value(0).trimmed();
    batch->RecordId = id.value(0).trimmed().toInt();
    return true;
}

void ClearUnconfirmedBatch()
{
    QFile::remove(SendFile(ErrMobileCountFile()));
}

namespace {

// A journal line ("B first count" or "C first count" and its line feed)
// takes at most this many bytes.
constexpr int JournalLineBytes = 24;
// Where the next line of the running part's journal goes, and the end of
// the space reserved for its lines (-1: none reserved).
qint64 JournalLineAt = -1;
qint64 JournalReservedEnd = -1;

// Writes a line of the running journal: into the space reserved for it, so
// that it needs no new room on the disk, else at the end. With sync, the
// line and every line before it are on the disk when it returns. False when
// the line may not be there.
bool WriteJournalLine(const QByteArray &line, bool sync)
{
    const QByteArray path = QFile::encodeName(SendFile(SendJournalFile()));
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const QByteArray bytes = line + '\n';
    qint64 at = JournalLineAt;
    if (at < 0 || at + bytes.size() > JournalReservedEnd) {
        at = ::lseek(fd, 0, SEEK_END);
        JournalReservedEnd = -1;
    }
    bool ok = at >= 0 && ::pwrite(fd, bytes.constData(), size_t(bytes.size()), off_t(at)) == bytes.size();
    if (ok && JournalReservedEnd >= 0)
        JournalLineAt = at + bytes.size();
    else
        JournalLineAt = -1;
    if (sync)
        ok = ::fdatasync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

// The journal lines after the numbers: each without the zero bytes of the
// space reserved for them, empty lines left out.
QList<QByteArray> JournalLines(QFile &file)
{
    QList<QByteArray> lines;
    while (!file.atEnd()) {
        QByteArray line = file.readLine(1 << 20);
        line.replace('\0', QByteArray());
        line = line.trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

} // namespace

bool BeginSendJournal(const QString &partText, const NumberPieces &numbers, int replaces)
{
    const TSMSLists &rec = CurrentSmsRecord;
    const TRecordSender &sender = RecordSender;
    const bool survey = sender.Kind == TSenderKind::SMS && sender.SmsKind == 1;
    // A multimedia record keeps no numbers nor names of its own; an e-mail
    // record its priority and mail fields, an MMS record its frames.
    const int recordClass = RecordClassOf(sender);
    const bool otherClass = recordClass >= 2;
    QJsonObject header{
        {QStringLiteral("text"), partText},
        {QStringLiteral("phone"), sender.Kind == TSenderKind::SMS ? sender.Phone255 : otherClass ? QString() : rec.MobilePhone},
        {QStringLiteral("name"), sender.Kind == TSenderKind::SMS ? sender.Name255 : otherClass ? QString() : rec.ContactName},
        {QStringLiteral("time"), FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), QDateTime::currentDateTime())},
        {QStringLiteral("fixedTime"), ScheduleTime},
        {QStringLiteral("coefficient"), QString::number(ChargeCoefficient)},
        {QStringLiteral("class"), survey ? 1 : recordClass},
        {QStringLiteral("effectTime"), survey ? sender.Validity : -1},
        {QStringLiteral("replaces"), qMax(0, replaces)},
        {QStringLiteral("phoneId"), rec.SmsPhoneId > 0 ? rec.SmsPhoneId : 0}};
    if (sender.Kind == TSenderKind::Mail) {
        header.insert(QStringLiteral("priority"),
                      sender.MailPriority.isEmpty() ? QStringLiteral("普通级") : sender.MailPriority);
        header.insert(QStringLiteral("mail"), QJsonArray{sender.MailFormat, sender.FirstAttachment, sender.MailBody});
    } else if (sender.Kind == TSenderKind::MMS) {
        QJsonArray frames;
        for (const TMmsFrame &f : sender.Frames)
            frames.append(QJsonArray{f.Visible, f.Picture, f.Sound, f.Text, f.Seconds});
        header.insert(QStringLiteral("frames"), frames);
    }
    JournalLineAt = JournalReservedEnd = -1;
    const QString path = SendFile(SendJournalFile());
    QFile::remove(path);
    QFile file(path);
    // It holds customers' numbers: owner-only from its creation.
    bool ok = OwnerOnly::Open(file, QIODevice::WriteOnly);
    if (ok) {
        const QByteArray head = QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n';
        ok = file.write(head) == head.size();
    }
    // The numbers are read even when the file cannot take them: the caller
    // reads its list through them.
    bool first = true;
    for (QByteArray piece = numbers(); !piece.isEmpty(); piece = numbers()) {
        if (!ok)
            continue;
        if (!first)
            ok = file.putChar(',');
        first = false;
        ok = ok && file.write(piece) == piece.size();
    }
    ok = ok && file.putChar('\n') && file.flush();
    if (ok)
        ok = ::fdatasync(file.handle()) == 0;
    return ok;
}

bool BeginSendJournal(const QString &partText, const QStringList &numbers, int replaces)
{
    bool given = false;
    return BeginSendJournal(partText, [&]() {
        if (given)
            return QByteArray();
        given = true;
        return numbers.join(QLatin1Char(',')).toUtf8();
    }, replaces);
}

bool BeginPersonalJournal(const QList<TPersonalRecordRow> &rows, const QList<int> &replaceable)
{
    QJsonArray list;
    for (const TPersonalRecordRow &row : rows)
        list.append(QJsonArray{row.Phone, row.Text, row.FixedTime, row.ResendOf});
    QJsonArray replaces;
    for (int id : replaceable)
        replaces.append(id);
    const QJsonObject header{
        {QStringLiteral("personal"), list},
        {QStringLiteral("replaces"), replaces},
        {QStringLiteral("time"), FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), QDateTime::currentDateTime())}};
    JournalLineAt = JournalReservedEnd = -1;
    const QString path = SendFile(SendJournalFile());
    QFile::remove(path);
    QFile file(path);
    // It holds customers' numbers and texts: owner-only from its creation.
    if (!OwnerOnly::Open(file, QIODevice::WriteOnly))
        return false;
    // The rows are the header's; the numbers line names them for a reader.
    QStringList phones;
    for (const TPersonalRecordRow &row : rows)
        phones << QString(row.Phone).remove(QLatin1Char(',')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    const QByteArray head = QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' +
                            phones.join(QLatin1Char(',')).toUtf8() + '\n';
    return file.write(head) == head.size() && file.flush() && ::fdatasync(file.handle()) == 0;
}

bool JournalReserve(int batches)
{
    JournalLineAt = JournalReservedEnd = -1;
    QFile file(SendFile(SendJournalFile()));
    if (!file.exists() || !OwnerOnly::Open(file, QIODevice::ReadWrite | QIODevice::Append))
        return false;
    const qint64 start = file.size();
    // Zero bytes, not a hole: writing them takes the room on the disk now.
    const qint64 bytes = qint64(qMax(0, batches)) * 2 * JournalLineBytes;
    const QByteArray block(int(qMin<qint64>(bytes, 1 << 16)), '\0');
    bool ok = true;
    for (qint64 left = bytes; ok && left > 0; left -= block.size())
        ok = file.write(block.constData(), qMin<qint64>(left, block.size())) == qMin<qint64>(left, block.size());
    ok = ok && file.flush() && ::fdatasync(file.handle()) == 0;
    if (ok) {
        JournalLineAt = start;
        JournalReservedEnd = start + bytes;
    }
    return ok;
}

bool JournalBatchOut(int first, int count)
{
    return WriteJournalLine("B " + QByteArray::number(first) + ' ' + QByteArray::number(count), true);
}

bool JournalBatchConfirmed(int first, int count)
{
    // On the disk with the next batch's line, or with JournalSync.
    return WriteJournalLine("C " + QByteArray::number(first) + ' ' + QByteArray::number(count), false);
}

bool JournalSync()
{
    // Read-only: a journal that could not be started is not made here.
    QFile file(SendFile(SendJournalFile()));
    return file.open(QIODevice::ReadOnly) && ::fdatasync(file.handle()) == 0;
}

bool SendJournalPending()
{
    return QFile::exists(SendFile(SendJournalFile()));
}

void EndSendJournal()
{
    JournalLineAt = JournalReservedEnd = -1;
    QFile::remove(SendFile(SendJournalFile()));
}

void DropUnconfirmedBatch()
{
    ClearUnconfirmedBatch();
    UnconfirmedBatchPending = false;
}

namespace {

// The numbers line of a journal, read a piece of the file at a time.
class JournalNumbers {
public:
    JournalNumbers(QFile &file, qint64 start) : m_file(file) { m_ok = m_file.seek(start); }
    // The next number into *number; false after the last one. An empty
    // line holds no number.
    bool next(QByteArray *number)
    {
        if (m_ended)
            return false;
        number->clear();
        for (;;) {
            if (m_pos >= m_buffer.size()) {
                m_buffer = m_ok ? m_file.read(1 << 16) : QByteArray();
                m_pos = 0;
                if (m_buffer.isEmpty())
                    break;
            }
            const char c = m_buffer.at(m_pos++);
            if (c == ',') {
                ++m_count;
                return true;
            }
            if (c == '\n')
                break;
            if (c != '\r')
                number->append(c);
        }
        m_ended = true;
        if (m_count == 0 && number->isEmpty())
            return false;
        ++m_count;
        return true;
    }
    // Reads to the line's end; the numbers on it.
    qint64 skip()
    {
        QByteArray number;
        while (next(&number)) {
        }
        return m_count;
    }
    // The file position just behind the line.
    qint64 end() const { return m_file.pos() - (m_buffer.size() - m_pos); }

private:
    QFile &m_file;
    bool m_ok = false;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_count = 0;
    bool m_ended = false;
};

// The records of a personalised send's journal: each row its record,
// delivered when its batch was confirmed; the failed records it sends again
// go when all their rows were. The id of the last record, 0 when the
// database did not take them.
int RecoverPersonalJournal(QSqlDatabase db, const QJsonObject &header, const std::vector<bool> &confirmed)
{
    const QJsonArray list = header.value(QStringLiteral("personal")).toArray();
    QList<TPersonalRecordRow> rows;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonArray fields = list.at(i).toArray();
        TPersonalRecordRow row;
        row.Phone = fields.at(0).toString();
        row.Text = fields.at(1).toString();
        row.FixedTime = fields.at(2).toString();
        row.ResendOf = fields.at(3).toInt();
        row.Sent = size_t(i) < confirmed.size() && confirmed[size_t(i)];
        rows << row;
    }
    QList<int> replaced;
    for (const QJsonValue &value : header.value(QStringLiteral("replaces")).toArray()) {
        const int id = value.toInt();
        bool allSent = id > 0;
        for (const TPersonalRecordRow &row : std::as_const(rows))
            if (row.ResendOf == id)
                allSent = allSent && row.Sent;
        if (allSent)
            replaced << id;
    }
    SaveScope scope(db);
    // The records come after every record there is; they carry their marks.
    QSqlQuery last(db);
    const qint64 first = last.exec(QStringLiteral("SELECT coalesce(max(SMSId), 0) + 1 FROM tSMSLists")) && last.next()
        ? last.value(0).toLongLong()
        : 0;
    last.finish();
    if (!scope.open() || first <= 0 ||
        !WritePersonalRecords(db, rows, header.value(QStringLiteral("time")).toString(), replaced) ||
        !MarkSentRecords(db, first) || !scope.commit())
        return 0;
    return last.exec(QStringLiteral("SELECT max(SMSId) FROM tSMSLists")) && last.next() ? qMax(1, last.value(0).toInt())
                                                                                        : 1;
}

} // namespace

int RecoverSendJournal()
{
    QFile file(SendFile(SendJournalFile()));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return 0;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readLine().trimmed());
    const QJsonArray personal = doc.object().value(QStringLiteral("personal")).toArray();
    // The numbers are read twice from the file (counted, then recorded),
    // never held whole.
    const qint64 numbersStart = file.pos();
    qint64 total = 0;
    qint64 linesStart = 0;
    {
        JournalNumbers numbers(file, numbersStart);
        total = numbers.skip();
        linesStart = numbers.end();
    }
    // A personalised send's batches count its rows.
    if (doc.object().contains(QStringLiteral("personal")))
        total = personal.size();
    std::vector<bool> confirmed(size_t(total), false);
    int doubtFirst = -1;
    int doubtCount = 0;
    file.seek(linesStart);
    for (const QByteArray &line : JournalLines(file)) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 3)
            continue;
        const qint64 first = f.at(1).toLongLong();
        const qint64 count = f.at(2).toLongLong();
        if (first < 0 || count < 0 || first + count > total)
            continue;
        if (f.at(0) == "B") {
            doubtFirst = int(first);
            doubtCount = int(count);
        } else if (f.at(0) == "C") {
            std::fill(confirmed.begin() + first, confirmed.begin() + first + count, true);
            if (doubtFirst == int(first))
                doubtFirst = -1;
        }
    }
    if (!doc.isObject() || total == 0) {
        file.close();
        EndSendJournal(); // nothing went out
        return 0;
    }
    const QJsonObject header = doc.object();
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    if (!db.isOpen())
        return 0;
    if (header.contains(QStringLiteral("personal"))) {
        file.close();
        const int id = RecoverPersonalJournal(db, header, confirmed);
        if (id > 0) {
            EndSendJournal();
            SentRecordsChanged();
        }
        return id;
    }

    int failed = 0;
    for (const bool c : confirmed)
        failed += c ? 0 : 1;
    const QString time = header.value(QStringLiteral("time")).toString();
    // A resend of one recipient row: that row takes the outcome.
    const int phoneId = header.value(QStringLiteral("phoneId")).toInt();
    if (phoneId > 0) {
        file.close();
        // Both can be run again: the journal stays until they are done.
        if (failed == 0 &&
            (!Exec(db, QStringLiteral("UPDATE tSMSListsChild SET dSendTime = ?, errorCode = '' WHERE smsPhoneId = ?"),
                   {TextOrNull(time), phoneId}) ||
             !Exec(db, QStringLiteral("UPDATE tSMSLists SET ISsuccess = 1 WHERE SMSId = "
                                      "(SELECT smsId FROM tSMSListsChild WHERE smsPhoneId = ?)"),
                   {phoneId})))
            return 0;
        EndSendJournal();
        SentRecordsChanged();
        return 0;
    }
    const int effect = header.value(QStringLiteral("effectTime")).toInt(-1);
    const int recordClass = header.value(QStringLiteral("class")).toInt();
    SaveScope scope(db);
    // The record a resend of its failed rows replaces keeps what it delivered.
    bool ok = scope.open() &&
        ReplaceEarlierRecord(db, header.value(QStringLiteral("replaces")).toInt(), false, true);
    // The coefficient goes with an SMS record; an e-mail record keeps its
    // format, first attachment and body there instead.
    const QJsonArray mail = header.value(QStringLiteral("mail")).toArray();
    const bool mailRecord = header.contains(QStringLiteral("mail"));
    QSqlQuery q(db);
    ok = ok && q.prepare(QStringLiteral(
        "INSERT INTO tSMSLists (ServiceNo, ServiecNoExt, MobileListcount, MobilePhone, ContactName, SMSContent, Sendtime, "
        "SMSType, FixedTime, ShowColor, Alterable, Priority, Save, SMSCount, SMSErrCount, EffectTime, Class, PrepareField1, "
        "PrepareField2, MailContent) "
        "VALUES ('', '', ?, ?, ?, ?, ?, 1, ?, '', '', ?, 1, ?, ?, ?, ?, ?, ?, ?)"));
    if (ok) {
        const QString fixedTime = header.value(QStringLiteral("fixedTime")).toString();
        const QString priority = header.value(QStringLiteral("priority")).toString();
        const QVariant none = QVariant(QMetaType(QMetaType::QString));
        for (const QVariant &v : QVariantList{
                 int(total), header.value(QStringLiteral("phone")).toString(),
                 header.value(QStringLiteral("name")).toString(), header.value(QStringLiteral("text")).toString(),
                 time, TextOrNull(fixedTime), priority.isEmpty() ? QStringLiteral("普通级") : priority,
                 int(total), failed, effect >= 0 ? QVariant(effect) : NullInt(),
                 recordClass > 0 ? QVariant(recordClass) : NullInt(),
                 mailRecord ? QVariant(mail.at(0).toString())
                 : recordClass >= 2 ? none
                                    : QVariant(header.value(QStringLiteral("coefficient")).toString()),
                 mailRecord ? QVariant(mail.at(1).toString()) : none,
                 mailRecord ? QVariant(mail.at(2).toString()) : none})
            q.addBindValue(v);
        ok = q.exec();
    }
    const qint64 id = ok ? q.lastInsertId().toLongLong() : 0;
    ok = ok && id > 0;
    if (ok && header.contains(QStringLiteral("frames"))) {
        std::array<TMmsFrame, 5> frames;
        const QJsonArray stored = header.value(QStringLiteral("frames")).toArray();
        for (size_t n = 0; n < frames.size() && qsizetype(n) < stored.size(); ++n) {
            const QJsonArray f = stored.at(qsizetype(n)).toArray();
            frames[n] = TMmsFrame{f.at(0).toBool(), f.at(1).toString(), f.at(2).toString(), f.at(3).toString(),
                                  f.at(4).toString()};
        }
        ok = InsertMmsFrames(db, id, frames);
    }
    // The numbers of the batch in doubt, as the recovery files would name them.
    QByteArray doubtNumbers;
    if (ok) {
        ChildInserter inserter(db);
        ok = inserter.ok();
        const QByteArray rowTime = time.toUtf8();
        JournalNumbers numbers(file, numbersStart);
        const QByteArray failedCode("0");
        ChildRow row;
        for (qint64 i = 0; ok && i < total && numbers.next(&row.phone); ++i) {
            row.errorCode = confirmed[size_t(i)] ? QByteArray() : failedCode;
            ok = inserter.insert(id, row, rowTime);
            if (doubtFirst >= 0 && i >= doubtFirst && i < qint64(doubtFirst) + doubtCount)
                doubtNumbers += (i > doubtFirst ? "," : "") + row.phone;
        }
    }
    file.close();
    // It is listed with the sent and failed records at once, whoever recovers it.
    ok = ok && MarkSentRecords(db, id) && scope.commit();
    if (!ok)
        return 0;
    // The batch in doubt: when the recovery files name it, they now name this
    // record, and the next SendRecover asks the gateway about it.
    TUnconfirmedBatch batch;
    if (doubtFirst >= 0 && ReadUnconfirmedBatch(&batch) && batch.Numbers == QString::fromUtf8(doubtNumbers))
        WriteLines(ErrMobileIdFile(), {QString::number(id)});
    EndSendJournal();
    SentRecordsChanged();
    return int(id);
}

bool CanWriteSendJournal(QString *reason)
{
    // A page of the journal's size written and put on the disk, then removed.
    QFile probe(SendFile(QStringLiteral("SendJournal.probe")));
    const QByteArray page(4096, '\0');
    QString error;
    if (!OwnerOnly::Open(probe, QIODevice::WriteOnly | QIODevice::Truncate))
        error = probe.errorString();
    else if (probe.write(page) != page.size() || !probe.flush())
        error = probe.errorString();
    else if (::fdatasync(probe.handle()) != 0)
        error = QString::fromLocal8Bit(std::strerror(errno));
    probe.close();
    probe.remove();
    if (reason)
        *reason = error;
    return error.isEmpty();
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
    UnconfirmedBatchPending = false;
    ResetRecordSender();
}
