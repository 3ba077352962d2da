// The send journal (recordwriter.h): the confirmed batches of the part a
// send is sending, written as they go, and the records they become when the
// send could not write them itself.
#include "send/recordwriter.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "delphiformat.h"
#include "ownerfiles.h"
#include "send/personalrecords.h"
#include "send/recordstore.h"
#include "send/sendstate.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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
    const QByteArray path = QFile::encodeName(RecordStore::SendFile(SendJournalFile()));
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
    const int recordClass = RecordStore::RecordClassOf(sender);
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
    const QString path = RecordStore::SendFile(SendJournalFile());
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
    const QString path = RecordStore::SendFile(SendJournalFile());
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
    QFile file(RecordStore::SendFile(SendJournalFile()));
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
    QFile file(RecordStore::SendFile(SendJournalFile()));
    return file.open(QIODevice::ReadOnly) && ::fdatasync(file.handle()) == 0;
}

bool SendJournalPending()
{
    return QFile::exists(RecordStore::SendFile(SendJournalFile()));
}

void EndSendJournal()
{
    JournalLineAt = JournalReservedEnd = -1;
    QFile::remove(RecordStore::SendFile(SendJournalFile()));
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
    RecordStore::SaveScope scope(db);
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
    QFile file(RecordStore::SendFile(SendJournalFile()));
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
            (!RecordStore::Exec(db, QStringLiteral("UPDATE tSMSListsChild SET dSendTime = ?, errorCode = '' WHERE smsPhoneId = ?"),
                   {RecordStore::TextOrNull(time), phoneId}) ||
             !RecordStore::Exec(db, QStringLiteral("UPDATE tSMSLists SET ISsuccess = 1 WHERE SMSId = "
                                      "(SELECT smsId FROM tSMSListsChild WHERE smsPhoneId = ?)"),
                   {phoneId})))
            return 0;
        EndSendJournal();
        SentRecordsChanged();
        return 0;
    }
    const int effect = header.value(QStringLiteral("effectTime")).toInt(-1);
    const int recordClass = header.value(QStringLiteral("class")).toInt();
    RecordStore::SaveScope scope(db);
    // The record a resend of its failed rows replaces keeps what it delivered.
    bool ok = scope.open() &&
        RecordStore::ReplaceEarlierRecord(db, header.value(QStringLiteral("replaces")).toInt(), false, true);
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
                 time, RecordStore::TextOrNull(fixedTime), priority.isEmpty() ? QStringLiteral("普通级") : priority,
                 int(total), failed, effect >= 0 ? QVariant(effect) : RecordStore::NullInt(),
                 recordClass > 0 ? QVariant(recordClass) : RecordStore::NullInt(),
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
        ok = RecordStore::InsertMmsFrames(db, id, frames);
    }
    // The numbers of the batch in doubt, as the recovery files would name them.
    QByteArray doubtNumbers;
    if (ok) {
        RecordStore::ChildInserter inserter(db);
        ok = inserter.ok();
        const QByteArray rowTime = time.toUtf8();
        JournalNumbers numbers(file, numbersStart);
        const QByteArray failedCode("0");
        RecordStore::ChildRow row;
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
        RecordStore::WriteLines(ErrMobileIdFile(), {QString::number(id)});
    EndSendJournal();
    SentRecordsChanged();
    return int(id);
}

bool CanWriteSendJournal(QString *reason)
{
    // A page of the journal's size written and put on the disk, then removed.
    QFile probe(RecordStore::SendFile(QStringLiteral("SendJournal.probe")));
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
