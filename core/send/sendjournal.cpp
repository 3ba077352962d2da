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
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Where the key of each journal goes with the records it became (the
// latest journal's only: one journal exists at a time).
const QString StoredJournalTable = QStringLiteral("tStoredJournal");
// The key of the running journal, until the record it becomes takes it.
QString RunningJournalKey;

// A new journal's key, which its records take when they are stored.
QString NewJournalKey()
{
    RunningJournalKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return RunningJournalKey;
}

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

namespace RecordStore {

QString TakeJournalKey()
{
    return std::exchange(RunningJournalKey, QString());
}

bool StoreJournalKey(QSqlDatabase db, const QString &key, qint64 first)
{
    // A database made by an earlier program has not got the table yet.
    return key.isEmpty() ||
        (Exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS ") + StoredJournalTable +
                      QStringLiteral(" (JournalKey TEXT PRIMARY KEY, SMSId INTEGER)")) &&
         Exec(db, QStringLiteral("DELETE FROM ") + StoredJournalTable) &&
         Exec(db, QStringLiteral("INSERT INTO ") + StoredJournalTable + QStringLiteral(" (JournalKey, SMSId) VALUES (?, ?)"),
              {key, first}));
}

} // namespace RecordStore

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
        {QStringLiteral("key"), NewJournalKey()},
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
        {QStringLiteral("key"), NewJournalKey()},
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

std::function<void()> &SendJournalEndingHook()
{
    static std::function<void()> hook;
    return hook;
}

void EndSendJournal()
{
    if (SendJournalEndingHook() && SendJournalPending())
        SendJournalEndingHook()();
    JournalLineAt = JournalReservedEnd = -1;
    RunningJournalKey.clear();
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
    const qint64 first = RecordStore::NextRecordId(db);
    if (!scope.open() || first <= 0 ||
        !WritePersonalRecords(db, rows, header.value(QStringLiteral("time")).toString(), replaced,
                              header.value(QStringLiteral("key")).toString()) ||
        !MarkSentRecords(db, first) || !scope.commit())
        return 0;
    QSqlQuery last(db);
    return last.exec(QStringLiteral("SELECT max(SMSId) FROM tSMSLists")) && last.next() ? qMax(1, last.value(0).toInt())
                                                                                        : 1;
}

// A journal as read from its file: its header (line 1), where its numbers
// start, which of them went out confirmed, and the batch left in doubt.
struct JournalRead {
    QJsonObject header;
    bool valid = false;
    qint64 numbersStart = 0;
    qint64 total = 0;
    std::vector<bool> confirmed;
    int doubtFirst = -1;
    int doubtCount = 0;
};

JournalRead ReadJournal(QFile &file)
{
    JournalRead journal;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readLine().trimmed());
    journal.valid = doc.isObject();
    journal.header = doc.object();
    // The numbers are read twice from the file (counted, then recorded),
    // never held whole.
    journal.numbersStart = file.pos();
    qint64 linesStart = 0;
    {
        JournalNumbers numbers(file, journal.numbersStart);
        journal.total = numbers.skip();
        linesStart = numbers.end();
    }
    // A personalised send's batches count its rows.
    if (journal.header.contains(QStringLiteral("personal")))
        journal.total = journal.header.value(QStringLiteral("personal")).toArray().size();
    journal.confirmed.assign(size_t(journal.total), false);
    file.seek(linesStart);
    for (const QByteArray &line : JournalLines(file)) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 3)
            continue;
        const qint64 first = f.at(1).toLongLong();
        const qint64 count = f.at(2).toLongLong();
        if (first < 0 || count < 0 || first + count > journal.total)
            continue;
        if (f.at(0) == "B") {
            journal.doubtFirst = int(first);
            journal.doubtCount = int(count);
        } else if (f.at(0) == "C") {
            std::fill(journal.confirmed.begin() + first, journal.confirmed.begin() + first + count, true);
            if (journal.doubtFirst == int(first))
                journal.doubtFirst = -1;
        }
    }
    return journal;
}

// The first record stored for the journal key into *first; 0 when its
// records are not stored (or the journal has no key: an older program
// wrote it). False on a database error.
bool StoredJournalRecords(QSqlDatabase db, const QString &key, qint64 *first)
{
    *first = 0;
    if (key.isEmpty())
        return true;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '") +
                StoredJournalTable + QLatin1Char('\'')) ||
        !q.next())
        return false;
    if (q.value(0).toInt() == 0)
        return true;
    q.finish();
    if (!q.prepare(QStringLiteral("SELECT SMSId FROM ") + StoredJournalTable + QStringLiteral(" WHERE JournalKey = ?")))
        return false;
    q.addBindValue(key);
    if (!q.exec())
        return false;
    if (q.next())
        *first = qMax<qint64>(1, q.value(0).toLongLong());
    return true;
}

// When the batch in doubt is the one the recovery files name, they now name
// the record id, and the next SendRecover asks the gateway about it.
void NameRecordInDoubt(QFile &file, const JournalRead &journal, qint64 id)
{
    TUnconfirmedBatch batch;
    if (journal.doubtFirst < 0 || !ReadUnconfirmedBatch(&batch))
        return;
    QByteArray numbers;
    QByteArray number;
    JournalNumbers reader(file, journal.numbersStart);
    for (qint64 i = 0; i < qint64(journal.doubtFirst) + journal.doubtCount && reader.next(&number); ++i)
        if (i >= journal.doubtFirst)
            numbers += (i > journal.doubtFirst ? "," : "") + number;
    if (batch.Numbers == QString::fromUtf8(numbers))
        RecordStore::WriteLines(ErrMobileIdFile(), {QString::number(id)});
}

// A resend of one recipient row: that row takes the outcome. Both updates
// can be run again. False on a database error.
bool RecoverSingleRow(QSqlDatabase db, const JournalRead &journal, int phoneId)
{
    if (std::find(journal.confirmed.begin(), journal.confirmed.end(), false) != journal.confirmed.end())
        return true;
    const QString time = journal.header.value(QStringLiteral("time")).toString();
    return RecordStore::Exec(db, QStringLiteral("UPDATE tSMSListsChild SET dSendTime = ?, errorCode = '' WHERE smsPhoneId = ?"),
                             {RecordStore::TextOrNull(time), phoneId}) &&
        RecordStore::Exec(db, QStringLiteral("UPDATE tSMSLists SET ISsuccess = 1 WHERE SMSId = "
                                             "(SELECT smsId FROM tSMSListsChild WHERE smsPhoneId = ?)"),
                          {phoneId});
}

// The part's record: the confirmed numbers delivered, every other one
// failed; the record a resend of its failed rows replaces keeps what it
// delivered. The new record's id, 0 when the database did not take it.
qint64 RecoverPartRecord(QSqlDatabase db, QFile &file, const JournalRead &journal)
{
    const QJsonObject &header = journal.header;
    int failed = 0;
    for (const bool c : journal.confirmed)
        failed += c ? 0 : 1;
    const QString time = header.value(QStringLiteral("time")).toString();
    const int effect = header.value(QStringLiteral("effectTime")).toInt(-1);
    const int recordClass = header.value(QStringLiteral("class")).toInt();
    RecordStore::SaveScope scope(db);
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
        const int total = int(journal.total);
        for (const QVariant &v : QVariantList{
                 total, header.value(QStringLiteral("phone")).toString(),
                 header.value(QStringLiteral("name")).toString(), header.value(QStringLiteral("text")).toString(),
                 time, RecordStore::TextOrNull(fixedTime), priority.isEmpty() ? QStringLiteral("普通级") : priority,
                 total, failed, effect >= 0 ? QVariant(effect) : RecordStore::NullInt(),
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
    if (ok) {
        RecordStore::ChildInserter inserter(db);
        ok = inserter.ok();
        const QByteArray rowTime = time.toUtf8();
        JournalNumbers numbers(file, journal.numbersStart);
        const QByteArray failedCode("0");
        RecordStore::ChildRow row;
        for (qint64 i = 0; ok && i < journal.total && numbers.next(&row.phone); ++i) {
            row.errorCode = journal.confirmed[size_t(i)] ? QByteArray() : failedCode;
            ok = inserter.insert(id, row, rowTime);
        }
    }
    // It is listed with the sent and failed records at once, whoever
    // recovers it, and it is stored once.
    ok = ok && MarkSentRecords(db, id) &&
        RecordStore::StoreJournalKey(db, header.value(QStringLiteral("key")).toString(), id) && scope.commit();
    return ok ? id : 0;
}

} // namespace

int RecoverSendJournal()
{
    QFile file(RecordStore::SendFile(SendJournalFile()));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return 0;
    const JournalRead journal = ReadJournal(file);
    if (!journal.valid || journal.total == 0) {
        file.close();
        EndSendJournal(); // nothing went out
        return 0;
    }
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    if (!db.isOpen())
        return 0;
    const QJsonObject &header = journal.header;
    const bool personal = header.contains(QStringLiteral("personal"));
    const int phoneId = header.value(QStringLiteral("phoneId")).toInt();
    // A journal's records are stored once: when the send, or an earlier
    // recovery, stored them before the program stopped, they only get their
    // marks (the send had no time to set them) and the journal goes.
    qint64 stored = 0;
    if (!StoredJournalRecords(db, header.value(QStringLiteral("key")).toString(), &stored))
        return 0;
    qint64 id = 0;
    if (stored > 0) {
        if (!MarkSentRecords(db, stored))
            return 0;
        if (!personal)
            NameRecordInDoubt(file, journal, stored);
    } else if (personal) {
        id = RecoverPersonalJournal(db, header, journal.confirmed);
        if (id == 0)
            return 0;
    } else if (phoneId > 0) {
        // The journal stays until the row took the outcome.
        if (!RecoverSingleRow(db, journal, phoneId))
            return 0;
    } else {
        id = RecoverPartRecord(db, file, journal);
        if (id == 0)
            return 0;
        NameRecordInDoubt(file, journal, id);
    }
    file.close();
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
