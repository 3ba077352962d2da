#include "recordwriter.h"

#include "appfiles.h"
#include "appglobals.h"
#include "datamodule.h"
#include "delphiformat.h"
#include "gbk.h"
#include "messagebox.h"
#include "operationwindows.h"
#include "ownerfiles.h"
#include "rawsqlite.h"
#include "sendstate.h"
#include "textroutines.h"

#include <QDateTime>
#include <QFile>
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
#include <vector>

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
void WriteLines(const QString &name, const QStringList &lines)
{
    // They hold customers' numbers: owner-only.
    QFile file(SendFile(name));
    if (!OwnerOnly::Open(file, QIODevice::ReadWrite))
        return;
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += ToGbk(line) + "\r\n";
    if (file.write(bytes) == bytes.size())
        file.resize(bytes.size());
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

// The rows of the sender's recipient table that pass where (all when where
// is empty), in table order, one at a time: a large send has many rows.
class RecipientReader {
public:
    RecipientReader(sqlite3 *handle, const QString &where)
        : m_select(handle, (QStringLiteral("SELECT phone, contactname, contactid FROM [") + RecordSender.RecipientTable +
                            QStringLiteral("]") + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where) +
                            QStringLiteral(" ORDER BY rowid"))
                               .toUtf8()
                               .constData())
    {
    }
    bool ok() const { return m_select.ok(); }
    // The next row into *row, its texts valid until the next call; false
    // after the last row.
    bool next(ChildRow *row)
    {
        if (!m_select.next())
            return false;
        row->phone = bytes(0);
        row->contactName = bytes(1);
        row->hasContactId = false;
        row->contactId = 0;
        switch (sqlite3_column_type(m_select.get(), 2)) {
        case SQLITE_INTEGER:
            row->contactId = m_select.integer(2);
            row->hasContactId = true;
            break;
        case SQLITE_NULL:
            break;
        default: {
            int size = 0;
            const char *text = m_select.bytes(2, &size);
            row->hasContactId = ContactIdOf(QString::fromUtf8(text, size).trimmed(), &row->contactId);
            break;
        }
        }
        return true;
    }
    // True when the rows ended without an error.
    bool done() const { return m_select.done(); }

private:
    QByteArray bytes(int column) const
    {
        int size = 0;
        const char *data = m_select.bytes(column, &size);
        return data ? QByteArray::fromRawData(data, size) : QByteArray("");
    }

    RawStatement m_select;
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

void SaveSmsRecord(int SentCount, bool Prepared, const QString &ContentText, bool KeepSentRows,
                   const QHash<QString, QString> *FailedPhones)
{
    TSMSLists &rec = CurrentSmsRecord;
    TRecordSender &sender = RecordSender;
    sender.SaveCancelled = false;
    LastSavedRecordId = 0;

    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    if (!db.isOpen()) {
        MsgBox::Show(StatementFailed);
        return;
    }

    // Prepared records read no sender.
    const TSenderKind kind = Prepared ? TSenderKind::None : sender.Kind;
    const QString filter = sender.RecipientFilter;

    // The kind of record.
    int recordClass = 0; // 0 = Null (SMS)
    QVariant effectTime = NullInt();
    int workingCount = 0; // rows of the recipient table as it is filtered now
    if (!Prepared) {
        switch (kind) {
        case TSenderKind::SMS:
            if (sender.SmsKind == 1) {
                recordClass = 1;
                effectTime = sender.Validity;
            }
            break;
        default: recordClass = RecordClassOf(sender); break;
        }
        bool ok = false;
        workingCount = CountRecipients(db, FirstPassWhere(filter), &ok);
        if (!ok) {
            MsgBox::Show(StatementFailed);
            return;
        }
        if (!ContentText.isEmpty() || kind != TSenderKind::SMS)
            rec.MobileCount = workingCount;
        else
            rec.MobileCount = sender.RecipientTotal;
    }
    const bool otherClass = recordClass >= 2 && recordClass <= 5;

    // Complete the record.
    if (!ContentText.isEmpty())
        rec.SMSContent = ContentText;
    if (!Prepared && rec.RecordState != 0) {
        rec.ServiceNo.clear();
        if (otherClass) {
            rec.MobilePhone.clear();
            rec.ContactName.clear();
        } else if (kind == TSenderKind::SMS) {
            rec.MobilePhone = sender.Phone255;
            rec.ContactName = sender.Name255;
        }
        if (ContentText.isEmpty())
            rec.SMSContent = (kind == TSenderKind::SMS && !sender.Content.isEmpty()) ? sender.Content : sender.SendContent;
        rec.SendTime = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), QDateTime::currentDateTime());
        rec.RecordState = 1;
        rec.Priority = (kind == TSenderKind::Mail && !sender.MailPriority.isEmpty()) ? sender.MailPriority
                                                                                     : QStringLiteral("普通级");
    }
    const bool draft = rec.RecordState == 0;

    // Single-row resend: only that row changes.
    if (!Prepared && rec.SmsPhoneId > 0) {
        bool sent = SentCount > 0;
        if (FailedPhones) {
            bool ok = false;
            const QString phone = QueryString(QStringLiteral("SELECT phone FROM tSMSListsChild WHERE smsPhoneId = ?"),
                                              {rec.SmsPhoneId}, &ok);
            sent = ok && !FailedPhones->contains(phone);
        }
        if (sent)
            ExecSqlStatement(QStringLiteral("UPDATE tSMSListsChild SET dSendTime = ?, errorCode = '' WHERE smsPhoneId = ?"),
                             false, {TextOrNull(rec.SendTime), rec.SmsPhoneId});
        return;
    }

    // Parts of one message.
    int parts = 1;
    if (!otherClass) {
        const bool signedContent = kind == TSenderKind::SMS && sender.SignedContent;
        parts = qMax(1, SmsPartCount(rec.SMSContent, signedContent));
    }

    // The recipient rows and their outcome. The rows are read from the
    // recipient table as they are inserted, so that a record of any size
    // holds one row in memory.
    const bool twoPass = !Prepared && kind == TSenderKind::SMS && ContentText.isEmpty() && !filter.isEmpty();
    sqlite3 *handle = RawSqliteHandle(db);
    int firstPassCount = 0;
    int secondPassCount = 0;
    ChildRow preparedRow;
    if (Prepared) {
        preparedRow.phone = rec.MobilePhone.toUtf8();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT ContactID, ContactName FROM TableContacts WHERE ContactMobil1 = ? "
                                 "ORDER BY ContactID LIMIT 1"));
        q.addBindValue(rec.MobilePhone);
        if (!q.exec()) {
            MsgBox::Show(StatementFailed);
            return;
        }
        if (q.next()) {
            preparedRow.hasContactId = ContactIdOf(q.value(0), &preparedRow.contactId);
            preparedRow.contactName = q.value(1).toString().toUtf8();
        }
        firstPassCount = 1;
    } else {
        bool ok = handle != nullptr;
        firstPassCount = workingCount;
        if (ok && twoPass)
            secondPassCount = CountRecipients(db, SecondPassWhere(filter), &ok);
        if (!ok) {
            MsgBox::Show(StatementFailed);
            return;
        }
    }
    const QByteArray failedCode("0");
    QHash<QByteArray, QByteArray> failedPhones;
    if (FailedPhones) {
        for (auto it = FailedPhones->constBegin(); it != FailedPhones->constEnd(); ++it)
            failedPhones.insert(it.key().toUtf8(), it->isEmpty() ? failedCode : it->toUtf8());
    }
    // Counted from the first row; the second pass was sent only when the
    // whole first pass was.
    const bool secondSent = SentCount >= firstPassCount;
    const auto outcome = [&](ChildRow &row, int position) {
        if (FailedPhones) {
            const auto it = failedPhones.constFind(row.phone);
            row.errorCode = it != failedPhones.constEnd() ? *it : QByteArray();
        } else {
            const bool sent = row.secondPass ? secondSent : position < SentCount;
            row.errorCode = sent ? QByteArray() : failedCode;
        }
    };

    // Messages charged and failed. A failed row counts the messages it would
    // have had: one for a part record or another class, the parts of its pass
    // for an SMS.
    const int fixedCount = sender.FixedLineCount;
    const int fixedParts = sender.FixedLineParts;
    const bool partRecord = !Prepared && !ContentText.isEmpty();
    int smsCount = 0;
    if (Prepared)
        smsCount = rec.MobileCount * parts;
    else if (partRecord || otherClass)
        smsCount = rec.MobileCount;
    else
        smsCount = (rec.MobileCount - fixedCount) * parts + fixedCount * fixedParts;
    const auto failedMessages = [&](bool secondPass) {
        if (partRecord || otherClass)
            return 1;
        return twoPass && !secondPass ? fixedParts : parts;
    };
    // Known from the counts unless the failed numbers are given; the rows
    // as they are inserted tell it then.
    int smsErrCount = 0;
    if (!FailedPhones) {
        const int failedFirst = firstPassCount - std::clamp(SentCount, 0, firstPassCount);
        smsErrCount = failedFirst * failedMessages(false) + (secondSent ? 0 : secondPassCount * failedMessages(true));
    }

    // The progress window of the save.
    const bool smsRecord = kind == TSenderKind::SMS || kind == TSenderKind::None;
    ProgressPointer progress;
    if (!Prepared) {
        if (!(smsRecord && !ContentText.isEmpty())) {
            progress = Windows().EnsureSendProgress();
            progress->StopRequested = false;
            if (sender.Window)
                Windows().SetWindowEnabled(sender.Window, false);
            progress->setCaption(QStringLiteral("数据保存"));
            progress->setText(QStringLiteral("数据保存进度"));
            progress->setMaximum(rec.MobileCount < 2 ? 1 : rec.MobileCount - 1);
            progress->setValue(0);
            progress->showView();
        } else {
            progress = Windows().SendProgress();
        }
    }
    const auto finish = [&]() {
        if (ContentText.isEmpty()) {
            Windows().FreeSendProgress();
            if (!Prepared) {
                EnableSender();
                Windows().ShowMainWindow();
            }
        }
    };

    SaveScope scope(db);
    bool ok = scope.open();

    // Replace the earlier record.
    if (ok && rec.SmsId > 0) {
        bool found = false;
        const QVariant earlierType = [&]() {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT SMSType FROM tSMSLists WHERE SMSId = ?"));
            q.addBindValue(rec.SmsId);
            ok = q.exec();
            found = ok && q.next();
            return found ? q.value(0) : QVariant();
        }();
        const bool earlierDraft = found && !earlierType.isNull() && earlierType.toInt() == 0;
        const QVariantList id{rec.SmsId};
        if (ok && (draft || (KeepSentRows && earlierDraft))) {
            ok = Exec(db, QStringLiteral("DELETE FROM tSMSListsChild WHERE smsId = ?"), id)
                && Exec(db, QStringLiteral("DELETE FROM tSMSLists WHERE SMSId = ?"), id)
                && Exec(db, QStringLiteral("DELETE FROM tSMScxLists WHERE SMSId = ?"), id);
        } else if (ok && KeepSentRows) {
            ok = Exec(db, QStringLiteral("DELETE FROM tSMSListsChild WHERE smsId = ? AND errorCode IS NOT NULL AND errorCode <> ''"), id)
                && Exec(db, QStringLiteral("UPDATE tSMSLists SET SMSErrCount = 0, Alterable = '' WHERE SMSId = ?"), id)
                && Exec(db, QStringLiteral("DELETE FROM tSMScxLists WHERE SMSId = ? AND NOT EXISTS "
                                           "(SELECT 1 FROM tSMSListsChild WHERE smsId = ?)"), {rec.SmsId, rec.SmsId})
                && Exec(db, QStringLiteral("DELETE FROM tSMSLists WHERE SMSId = ? AND NOT EXISTS "
                                           "(SELECT 1 FROM tSMSListsChild WHERE smsId = ?)"), {rec.SmsId, rec.SmsId});
        }
    }

    // The record.
    qint64 newId = 0;
    if (ok) {
        QStringList columns{QStringLiteral("ServiceNo"), QStringLiteral("ServiecNoExt"), QStringLiteral("MobileListcount"),
                            QStringLiteral("MobilePhone"), QStringLiteral("ContactName"), QStringLiteral("SMSContent"),
                            QStringLiteral("Sendtime"), QStringLiteral("SMSType"), QStringLiteral("FixedTime"),
                            QStringLiteral("ShowColor"), QStringLiteral("Alterable"), QStringLiteral("Priority"),
                            QStringLiteral("Save"), QStringLiteral("SMSCount"), QStringLiteral("SMSErrCount"),
                            QStringLiteral("EffectTime"), QStringLiteral("Class")};
        const bool chargeRecord = rec.RecordState == 3;
        QVariantList values{rec.ServiceNo,
                            chargeRecord ? rec.ServiceNoExt : QString(),
                            rec.MobileCount,
                            rec.MobilePhone,
                            rec.ContactName,
                            rec.SMSContent,
                            TextOrNull(rec.SendTime),
                            rec.RecordState,
                            (!Prepared && !draft) ? TextOrNull(ScheduleTime) : TextOrNull(QString()),
                            QString(),
                            QString(),
                            rec.Priority,
                            1,
                            smsCount,
                            smsErrCount,
                            effectTime,
                            recordClass == 0 ? NullInt() : QVariant(recordClass)};
        if (kind == TSenderKind::Mail) {
            columns << QStringLiteral("PrepareField1") << QStringLiteral("PrepareField2") << QStringLiteral("MailContent");
            values << sender.MailFormat << sender.FirstAttachment << sender.MailBody;
        } else if (kind == TSenderKind::SMS) {
            columns << QStringLiteral("PrepareField1");
            values << QString::number(ChargeCoefficient);
        }
        if (chargeRecord) {
            columns << QStringLiteral("Type") << QStringLiteral("Price");
            values << rec.RecordType << rec.Price;
        }
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery q(db);
        ok = q.prepare(QStringLiteral("INSERT INTO tSMSLists (") + columns.join(QLatin1Char(','))
                       + QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QStringLiteral(")"));
        for (const QVariant &value : values)
            q.addBindValue(value);
        ok = ok && q.exec();
        if (ok)
            newId = q.lastInsertId().toLongLong();
        ok = ok && newId > 0;
    }

    // The MMS frames.
    if (ok && kind == TSenderKind::MMS) {
        QStringList columns{QStringLiteral("SMSId"), QStringLiteral("fcount")};
        int frameCount = 0;
        QVariantList values{newId, 0};
        for (int n = 1; n <= 5; ++n) {
            const TMmsFrame &frame = sender.Frames[size_t(n - 1)];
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
        ok = Exec(db, QStringLiteral("INSERT INTO tSMScxLists (") + columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES (")
                          + marks.join(QLatin1Char(',')) + QStringLiteral(")"),
                  values);
    }

    // The recipient rows.
    bool cancelled = false;
    int rowsFailed = 0;
    if (ok) {
        ChildInserter inserter(db);
        ok = inserter.ok();
        const QByteArray rowTime = draft ? QByteArray() : rec.SendTime.toUtf8();
        const QString sentLabel = (kind == TSenderKind::Fax || kind == TSenderKind::Mail) ? QStringLiteral("发送进度: ")
                                                                                           : QStringLiteral("短信发送进度: ");
        const int total = rec.MobileCount;
        // Positions restart in the second pass, as the bar does not.
        const auto insertRow = [&](ChildRow &row, int i, int passRows) {
            if (!Prepared && progress && (i % 50 == 0 || i >= passRows - 50)) {
                if (draft && progress->ShouldStop()) {
                    cancelled = true;
                    return false;
                }
                QString text;
                if (ContentText.isEmpty())
                    text = QStringLiteral("数据保存进度:") + QString::number(i + 1) + QStringLiteral("/") + QString::number(total);
                else
                    text = sentLabel + QString::number(progress->ProgressDone) + QStringLiteral("/")
                        + QString::number(progress->ProgressTotal) + QStringLiteral("  保存进度:") + QString::number(i + 1)
                        + QStringLiteral("/") + QString::number(total);
                if (sender.Window)
                    Windows().SetWindowEnabled(sender.Window, false);
                progress->Step(i, text);
            }
            outcome(row, i);
            if (!row.errorCode.isEmpty())
                rowsFailed += failedMessages(row.secondPass);
            return inserter.insert(newId, row, rowTime);
        };
        if (Prepared) {
            ok = insertRow(preparedRow, 0, 1);
        } else {
            for (const bool second : {false, true}) {
                if (second && !twoPass)
                    break;
                RecipientReader reader(handle, second ? SecondPassWhere(filter) : FirstPassWhere(filter));
                ok = reader.ok();
                ChildRow row;
                row.secondPass = second;
                const int passRows = second ? secondPassCount : firstPassCount;
                int i = 0;
                while (ok && reader.next(&row))
                    ok = insertRow(row, i++, passRows);
                ok = ok && !cancelled && reader.done();
                if (!ok)
                    break;
            }
        }
        // The failures as the rows came out, when the counts could not tell.
        if (ok && !cancelled && rowsFailed != smsErrCount)
            ok = Exec(db, QStringLiteral("UPDATE tSMSLists SET SMSErrCount = ? WHERE SMSId = ?"), {rowsFailed, newId});
    }

    if (cancelled) {
        // The scope rolls everything back, the replaced draft included.
        sender.SaveCancelled = true;
        finish();
        return;
    }
    ok = ok && scope.commit();
    if (!ok) {
        // The record that held an unconfirmed batch is gone: no later record
        // may take its place in the recovery files.
        if (!Prepared && !draft)
            UnconfirmedBatchPending = false;
        finish();
        MsgBox::Show(StatementFailed);
        return;
    }
    if (twoPass)
        sender.RecipientFilter.clear();

    LastSavedRecordId = int(newId);
    if (Prepared)
        NewRecordIds += QString::number(newId) + QLatin1Char(',');
    // The record of the part that holds an unconfirmed batch names itself for
    // the recovery.
    if (!Prepared && !draft && UnconfirmedBatchPending) {
        WriteLines(ErrMobileIdFile(), {QString::number(newId)});
        UnconfirmedBatchPending = false;
    }
    finish();
}

void WriteUnconfirmedBatch(const QStringList &numbers, int batchNumber, const QString &marker, int messageCount)
{
    QFile::remove(SendFile(ErrMobileIdFile()));
    WriteLines(ErrMobileFile(), {numbers.join(QLatin1Char(','))});
    WriteLines(ErrMobileCountFile(), {QString::number(batchNumber) + QLatin1Char(',') + marker, QString::number(messageCount)});
    UnconfirmedBatchPending = true;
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

// Appends a line; with sync, the line and every line before it are on the
// disk when it returns.
void AppendJournal(const QByteArray &line, bool sync)
{
    QFile file(SendFile(SendJournalFile()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(line + '\n');
    file.flush();
    if (sync)
        ::fdatasync(file.handle());
}

} // namespace

void BeginSendJournal(const QString &partText, const NumberPieces &numbers)
{
    const TSMSLists &rec = CurrentSmsRecord;
    const TRecordSender &sender = RecordSender;
    const bool survey = sender.Kind == TSenderKind::SMS && sender.SmsKind == 1;
    const QJsonObject header{
        {QStringLiteral("text"), partText},
        {QStringLiteral("phone"), sender.Kind == TSenderKind::SMS ? sender.Phone255 : rec.MobilePhone},
        {QStringLiteral("name"), sender.Kind == TSenderKind::SMS ? sender.Name255 : rec.ContactName},
        {QStringLiteral("time"), FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), QDateTime::currentDateTime())},
        {QStringLiteral("fixedTime"), ScheduleTime},
        {QStringLiteral("coefficient"), QString::number(ChargeCoefficient)},
        {QStringLiteral("class"), survey ? 1 : RecordClassOf(sender)},
        {QStringLiteral("effectTime"), survey ? sender.Validity : -1}};
    const QString path = SendFile(SendJournalFile());
    QFile::remove(path);
    QFile file(path);
    const bool open = file.open(QIODevice::WriteOnly);
    if (open) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n');
    }
    // The numbers are read even when the file cannot take them: the caller
    // reads its list through them.
    bool first = true;
    for (QStringList piece = numbers(); !piece.isEmpty(); piece = numbers()) {
        if (!open)
            continue;
        QByteArray bytes;
        for (const QString &number : piece) {
            if (!first)
                bytes += ',';
            first = false;
            bytes += number.toUtf8();
        }
        file.write(bytes);
    }
    if (!open)
        return;
    file.write("\n");
    file.flush();
    ::fdatasync(file.handle());
}

void BeginSendJournal(const QString &partText, const QStringList &numbers)
{
    bool given = false;
    BeginSendJournal(partText, [&]() {
        if (given)
            return QStringList();
        given = true;
        return numbers;
    });
}

void JournalBatchOut(int first, int count)
{
    AppendJournal("B " + QByteArray::number(first) + ' ' + QByteArray::number(count), true);
}

void JournalBatchConfirmed(int first, int count)
{
    // On the disk with the next batch's line, or with JournalSync.
    AppendJournal("C " + QByteArray::number(first) + ' ' + QByteArray::number(count), false);
}

void JournalSync()
{
    // Read-only: a journal that could not be started is not made here.
    QFile file(SendFile(SendJournalFile()));
    if (file.open(QIODevice::ReadOnly))
        ::fdatasync(file.handle());
}

void EndSendJournal()
{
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

} // namespace

int RecoverSendJournal()
{
    QFile file(SendFile(SendJournalFile()));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return 0;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readLine().trimmed());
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
    std::vector<bool> confirmed(size_t(total), false);
    int doubtFirst = -1;
    int doubtCount = 0;
    file.seek(linesStart);
    while (!file.atEnd()) {
        const QList<QByteArray> f = file.readLine().trimmed().split(' ');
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

    int failed = 0;
    for (const bool c : confirmed)
        failed += c ? 0 : 1;
    const int effect = header.value(QStringLiteral("effectTime")).toInt(-1);
    const int recordClass = header.value(QStringLiteral("class")).toInt();
    SaveScope scope(db);
    bool ok = scope.open();
    QSqlQuery q(db);
    ok = ok && q.prepare(QStringLiteral(
        "INSERT INTO tSMSLists (ServiceNo, ServiecNoExt, MobileListcount, MobilePhone, ContactName, SMSContent, Sendtime, "
        "SMSType, FixedTime, ShowColor, Alterable, Priority, Save, SMSCount, SMSErrCount, EffectTime, Class, PrepareField1) "
        "VALUES ('', '', ?, ?, ?, ?, ?, 1, ?, '', '', ?, 1, ?, ?, ?, ?, ?)"));
    if (ok) {
        const QString fixedTime = header.value(QStringLiteral("fixedTime")).toString();
        for (const QVariant &v : QVariantList{
                 int(total), header.value(QStringLiteral("phone")).toString(),
                 header.value(QStringLiteral("name")).toString(), header.value(QStringLiteral("text")).toString(),
                 header.value(QStringLiteral("time")).toString(), TextOrNull(fixedTime), QStringLiteral("普通级"),
                 int(total), failed, effect >= 0 ? QVariant(effect) : NullInt(),
                 recordClass > 0 ? QVariant(recordClass) : NullInt(),
                 header.value(QStringLiteral("coefficient")).toString()})
            q.addBindValue(v);
        ok = q.exec();
    }
    const qint64 id = ok ? q.lastInsertId().toLongLong() : 0;
    ok = ok && id > 0;
    // The numbers of the batch in doubt, as the recovery files would name them.
    QByteArray doubtNumbers;
    if (ok) {
        ChildInserter inserter(db);
        ok = inserter.ok();
        const QByteArray time = header.value(QStringLiteral("time")).toString().toUtf8();
        JournalNumbers numbers(file, numbersStart);
        const QByteArray failedCode("0");
        ChildRow row;
        for (qint64 i = 0; ok && i < total && numbers.next(&row.phone); ++i) {
            row.errorCode = confirmed[size_t(i)] ? QByteArray() : failedCode;
            ok = inserter.insert(id, row, time);
            if (doubtFirst >= 0 && i >= doubtFirst && i < qint64(doubtFirst) + doubtCount)
                doubtNumbers += (i > doubtFirst ? "," : "") + row.phone;
        }
    }
    file.close();
    ok = ok && scope.commit();
    if (!ok)
        return 0;
    // The batch in doubt: when the recovery files name it, they now name this
    // record, and the next SendRecover asks the gateway about it.
    TUnconfirmedBatch batch;
    if (doubtFirst >= 0 && ReadUnconfirmedBatch(&batch) && batch.Numbers == QString::fromUtf8(doubtNumbers))
        WriteLines(ErrMobileIdFile(), {QString::number(id)});
    EndSendJournal();
    return int(id);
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
