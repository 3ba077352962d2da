// The send journal (sendjournal.h): the confirmed batches of the part a
// send is sending, written as they go, and the records they become when the
// send could not write them itself.
#include "send/sendjournal.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "delphiformat.h"
#include "ownerfiles.h"
#include "send/multimediasend.h"
#include "send/personalrecords.h"
#include "send/recordstore.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "send/sendstop.h"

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
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Where the key of each journal goes with the records it became (the
// latest journal's only: one journal exists at a time).
const QString StoredJournalTable = QStringLiteral("tStoredJournal");
// The key of the running journal, and the key the next record takes
// (the journal's, or a part's of a whole-send journal) until one takes it.
QString RunningJournal;
QString RunningJournalKey;

// A new journal's key, which its records take when they are stored.
QString NewJournalKey()
{
    RunningJournal = QUuid::createUuid().toString(QUuid::WithoutBraces);
    RunningJournalKey = RunningJournal;
    return RunningJournal;
}

// The key of part k of a whole-send journal.
QString PartKey(const QString &journal, int part)
{
    return journal.isEmpty() ? QString() : journal + QLatin1Char('#') + QString::number(part);
}

// A journal line ("B first count", "B first count batch marker" or
// "C first count" and its line feed) takes at most this many bytes.
constexpr int JournalLineBytes = 48;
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

// Writes the room of the lines of `batches` batches at the journal's end
// (zero bytes: the file system takes the room as they are written) and,
// with sync, puts it on the disk. False when the disk has not got it.
bool ReserveJournalRoom(int batches, bool sync);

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
    // A database made by an earlier program has not got the table yet. The
    // keys of one journal's parts stay together; those of older journals go.
    const qsizetype part = key.indexOf(QLatin1Char('#'));
    const QString journal = part < 0 ? key : key.left(part + 1);
    return key.isEmpty() ||
        (Exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS ") + StoredJournalTable +
                      QStringLiteral(" (JournalKey TEXT PRIMARY KEY, SMSId INTEGER)")) &&
         Exec(db, QStringLiteral("DELETE FROM ") + StoredJournalTable +
                      QStringLiteral(" WHERE substr(JournalKey, 1, length(?)) <> ?"),
              {journal, journal}) &&
         Exec(db, QStringLiteral("INSERT OR REPLACE INTO ") + StoredJournalTable +
                      QStringLiteral(" (JournalKey, SMSId) VALUES (?, ?)"),
              {key, first}));
}

} // namespace RecordStore

namespace {

// Line 1 of a send's journal as its records will take it, from
// CurrentSmsRecord and RecordSender: all but the text of its parts.
QJsonObject JournalHeader(int replaces)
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
        {QStringLiteral("phone"), sender.Kind == TSenderKind::SMS ? sender.Phone255 : otherClass ? QString() : rec.MobilePhone},
        {QStringLiteral("name"), sender.Kind == TSenderKind::SMS ? sender.Name255 : otherClass ? QString() : rec.ContactName},
        {QStringLiteral("time"), FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), QDateTime::currentDateTime())},
        {QStringLiteral("fixedTime"), ScheduleTime},
        {QStringLiteral("coefficient"), QString::number(ChargeCoefficient)},
        {QStringLiteral("class"), survey ? 1 : recordClass},
        {QStringLiteral("effectTime"), survey ? sender.Validity : -1},
        {QStringLiteral("replaces"), qMax(0, replaces)},
        {QStringLiteral("phoneId"), rec.SmsPhoneId > 0 ? rec.SmsPhoneId : 0}};
    if (!ResumedRecords.isEmpty()) {
        QJsonArray resumes;
        for (const int id : std::as_const(ResumedRecords))
            resumes.append(id);
        header.insert(QStringLiteral("resumes"), resumes);
    }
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
    // The balance before the send's batches, which settles a batch it
    // leaves in doubt that no GETRET can name (a multimedia batch, an SMS
    // single command), and the messages each number costs (a task's
    // message goes once on each of its dates).
    header.insert(QStringLiteral("balance"), StartBalance);
    header.insert(QStringLiteral("messagesPerNumber"), qMax(1, TaskDateCount));
    // The recipients' contacts stay in the staging table the numbers come
    // from (every row of it, in row order): its first and last row, by which
    // the recovery knows it for the table the send read.
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    QSqlQuery q(db);
    qint64 rows[2] = {0, 0};
    bool found = db.isOpen();
    for (int i = 0; found && i < 2; ++i) {
        found = q.exec(QStringLiteral("SELECT rowid FROM tempMobileAll ORDER BY rowid ") +
                       (i == 0 ? QStringLiteral("ASC") : QStringLiteral("DESC")) + QStringLiteral(" LIMIT 1")) &&
            q.next();
        rows[i] = found ? q.value(0).toLongLong() : 0;
    }
    if (found)
        header.insert(QStringLiteral("staging"), QJsonArray{rows[0], rows[1]});
    return header;
}

// Writes a new journal: its header and one line of numbers per list, each
// written as its pieces come, and (with sync) puts it on the disk. The
// numbers are read even when the file cannot take them: the caller reads
// its lists through them.
bool WriteJournal(const QJsonObject &header, const QList<NumberPieces> &lists, bool sync)
{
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
    for (const NumberPieces &numbers : lists) {
        bool first = true;
        for (QByteArray piece = numbers(); !piece.isEmpty(); piece = numbers()) {
            if (!ok)
                continue;
            if (!first)
                ok = file.putChar(',');
            first = false;
            ok = ok && file.write(piece) == piece.size();
        }
        ok = ok && file.putChar('\n');
    }
    ok = ok && file.flush();
    if (ok && sync)
        ok = ::fdatasync(file.handle()) == 0;
    return ok;
}

} // namespace

bool BeginSendJournal(const QString &partText, const NumberPieces &numbers, int replaces)
{
    QJsonObject header = JournalHeader(replaces);
    header.insert(QStringLiteral("text"), partText);
    return WriteJournal(header, {numbers}, true);
}

bool BeginSendJournal(const QList<TJournalPart> &parts, const QList<NumberPieces> &passes, int replaces)
{
    QJsonObject header = JournalHeader(replaces);
    QJsonArray list;
    for (const TJournalPart &part : parts)
        list.append(QJsonObject{{QStringLiteral("text"), part.Text}, {QStringLiteral("pass"), part.Pass}});
    header.insert(QStringLiteral("parts"), list);
    header.insert(QStringLiteral("passes"), int(passes.size()));
    // The parts' records take keys of their own. The first part's start
    // puts the journal on the disk with its own line, before anything goes
    // out: one sync for both.
    RunningJournalKey.clear();
    return WriteJournal(header, passes, false);
}

bool JournalPartBegins(int part, int batches)
{
    // The "P" line's sync puts the room on the disk with it: one sync.
    return ReserveJournalRoom(batches + 1, false) && WriteJournalLine("P " + QByteArray::number(part), true);
}

void JournalPartRecord(int part)
{
    RunningJournalKey = PartKey(RunningJournal, part);
}

QString SendJournalKey()
{
    return RunningJournal;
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
    // The balance before the batches and the coefficient they are charged
    // at settle a batch the send leaves in doubt (no GETRET knows it).
    const QJsonObject header{
        {QStringLiteral("key"), NewJournalKey()},
        {QStringLiteral("personal"), list},
        {QStringLiteral("replaces"), replaces},
        {QStringLiteral("time"), FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), QDateTime::currentDateTime())},
        {QStringLiteral("balance"), StartBalance},
        {QStringLiteral("coefficient"), ChargeCoefficient}};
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
    return ReserveJournalRoom(batches, true);
}

namespace {

bool ReserveJournalRoom(int batches, bool sync)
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
    ok = ok && file.flush() && (!sync || ::fdatasync(file.handle()) == 0);
    if (ok) {
        JournalLineAt = start;
        JournalReservedEnd = start + bytes;
    }
    return ok;
}

} // namespace

bool JournalBatchOut(int first, int count, int batchNumber, const QString &marker)
{
    QByteArray line = "B " + QByteArray::number(first) + ' ' + QByteArray::number(count);
    // A marker is digits (and "_"): it never holds a space.
    if (batchNumber > 0)
        line += ' ' + QByteArray::number(batchNumber) + (marker.isEmpty() ? QByteArray() : ' ' + marker.toLatin1());
    return WriteJournalLine(line, true);
}

bool JournalBatchConfirmed(int first, int count)
{
    // On the disk with the next batch's line, or with JournalSync.
    return WriteJournalLine("C " + QByteArray::number(first) + ' ' + QByteArray::number(count), false);
}

bool JournalBatchRefused(int first, int count)
{
    // In the room of its "C" line, which it never gets; on the disk with
    // JournalSync, before the record is written.
    return WriteJournalLine("F " + QByteArray::number(first) + ' ' + QByteArray::number(count), false);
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
    RunningJournal.clear();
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

// A part of a journal as read: its text, the pass of numbers it goes to,
// whether it started, which of them went out confirmed, and the batch left
// in doubt.
struct JournalPartRead {
    QString text;
    int pass = 0;
    bool began = false;
    std::vector<bool> confirmed;
    int doubtFirst = -1;
    int doubtCount = 0;
    std::vector<std::pair<int, int>> confirmedBatches; // the first row and size of each confirmed batch
    // The batch in doubt as its line names it for the gateway (0: unnamed).
    int doubtBatch = 0;
    QString doubtMarker;
};

// The part's batch in doubt is an SMS batch GETRET cannot name: its line
// numbers it but gives no marker (a single command, an HTTP-mode batch).
bool UnnamedSmsDoubt(const JournalPartRead &part)
{
    return part.doubtFirst >= 0 && part.doubtBatch > 0 && part.doubtMarker.isEmpty();
}

// The records of a personalised send's journal: each row its record,
// delivered when its batch was confirmed, in doubt in the batch left in
// doubt; the failed records it sends again go when all their rows went out
// (or may have). The id of the last record, 0 when the database did not take
// them; *ids: each row's record (0 for a row that got none).
int RecoverPersonalJournal(QSqlDatabase db, const QJsonObject &header, const JournalPartRead &part, QList<int> *ids)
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
        row.Sent = size_t(i) < part.confirmed.size() && part.confirmed[size_t(i)];
        row.InDoubt = !row.Sent && part.doubtFirst >= 0 && i >= part.doubtFirst && i < part.doubtFirst + part.doubtCount;
        rows << row;
    }
    QList<int> replaceable;
    for (const QJsonValue &value : header.value(QStringLiteral("replaces")).toArray())
        replaceable << value.toInt();
    const QList<int> replaced = ReplacedRecords(rows, replaceable);
    RecordStore::SaveScope scope(db);
    // The records come after every record there is; they carry their marks.
    const qint64 first = RecordStore::NextRecordId(db);
    if (!scope.open() || first <= 0 ||
        !WritePersonalRecords(db, rows, header.value(QStringLiteral("time")).toString(), replaced,
                              header.value(QStringLiteral("key")).toString(), {}, ids) ||
        !MarkSentRecords(db, first) || !scope.commit())
        return 0;
    QSqlQuery last(db);
    return last.exec(QStringLiteral("SELECT max(SMSId) FROM tSMSLists")) && last.next() ? qMax(1, last.value(0).toInt())
                                                                                        : 1;
}

// A journal as read from its file: its header (line 1), where the numbers
// of each pass start and how many there are, and its parts. A journal of
// one part (a multimedia send, a personalised send, one of an earlier
// program) has one pass and one part, which started.
struct JournalRead {
    QJsonObject header;
    bool valid = false;
    bool wholeSend = false; // its parts have keys of their own
    std::vector<qint64> numbersStart;
    std::vector<qint64> totals;
    std::vector<JournalPartRead> parts;
    // The staging table is still the one the send read its numbers from
    // (StagingIsTheSends): the recipients' contacts come from its rows.
    bool stagingServes = false;

    qint64 total() const
    {
        qint64 sum = 0;
        for (const qint64 n : totals)
            sum += n;
        return sum;
    }
    QString key(size_t part) const
    {
        const QString journal = header.value(QStringLiteral("key")).toString();
        return wholeSend ? PartKey(journal, int(part)) : journal;
    }
};

JournalRead ReadJournal(QFile &file)
{
    JournalRead journal;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readLine().trimmed());
    journal.valid = doc.isObject();
    journal.header = doc.object();
    const QJsonObject &header = journal.header;
    journal.wholeSend = header.contains(QStringLiteral("parts"));
    const int passes = journal.wholeSend ? qBound(0, header.value(QStringLiteral("passes")).toInt(), 16) : 1;
    // The numbers are read twice from the file (counted, then recorded),
    // never held whole.
    qint64 linesStart = file.pos();
    for (int p = 0; p < passes; ++p) {
        JournalNumbers numbers(file, linesStart);
        journal.numbersStart.push_back(linesStart);
        journal.totals.push_back(numbers.skip());
        linesStart = numbers.end();
    }
    // A personalised send's batches count its rows.
    if (header.contains(QStringLiteral("personal")))
        journal.totals.front() = header.value(QStringLiteral("personal")).toArray().size();
    if (journal.wholeSend) {
        for (const QJsonValue &value : header.value(QStringLiteral("parts")).toArray()) {
            JournalPartRead part;
            part.text = value.toObject().value(QStringLiteral("text")).toString();
            part.pass = value.toObject().value(QStringLiteral("pass")).toInt();
            if (part.pass < 0 || part.pass >= passes)
                journal.valid = false;
            journal.parts.push_back(part);
        }
    } else {
        JournalPartRead part;
        part.text = header.value(QStringLiteral("text")).toString();
        part.began = true;
        journal.parts.push_back(part);
    }
    if (!journal.valid)
        return journal;
    for (JournalPartRead &part : journal.parts)
        part.confirmed.assign(size_t(journal.totals[size_t(part.pass)]), false);
    // The batch lines belong to the part that started last.
    JournalPartRead *running = journal.wholeSend ? nullptr : &journal.parts.front();
    file.seek(linesStart);
    for (const QByteArray &line : JournalLines(file)) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 2 && f.at(0) == "P" && journal.wholeSend) {
            const qint64 k = f.at(1).toLongLong();
            running = k >= 0 && k < qint64(journal.parts.size()) ? &journal.parts[size_t(k)] : nullptr;
            if (running)
                running->began = true;
            continue;
        }
        if (f.size() < 3 || f.size() > (f.at(0) == "B" ? 5 : 3) || !running)
            continue;
        const qint64 first = f.at(1).toLongLong();
        const qint64 count = f.at(2).toLongLong();
        if (first < 0 || count < 0 || first + count > qint64(running->confirmed.size()))
            continue;
        if (f.at(0) == "B") {
            running->doubtFirst = int(first);
            running->doubtCount = int(count);
            running->doubtBatch = f.size() > 3 ? qMax(0, f.at(3).toInt()) : 0;
            running->doubtMarker = QString::fromLatin1(f.value(4));
        } else if (f.at(0) == "C") {
            std::fill(running->confirmed.begin() + first, running->confirmed.begin() + first + count, true);
            running->confirmedBatches.emplace_back(int(first), int(count));
            if (running->doubtFirst == int(first))
                running->doubtFirst = -1;
        } else if (f.at(0) == "F" && running->doubtFirst == int(first)) {
            running->doubtFirst = -1; // it never reached the gateway
        }
    }
    return journal;
}

// The record stored for the journal key into *first (a personalised send's:
// its first record); 0 when its records are not stored (or the journal has
// no key: an older program wrote it). False on a database error.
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

// The batch in doubt, for the next SendRecover to ask the gateway about:
// the batch its journal line names (its number and marker, on the disk
// before it went out) becomes the recovery files here, naming the record;
// with a line that names none (an earlier program named the batch in the
// recovery files only), the files name the record when they hold the batch.
void NameRecordInDoubt(QFile &file, const JournalRead &journal, const JournalPartRead &part, qint64 id)
{
    if (id <= 0 || part.doubtFirst < 0)
        return;
    QByteArray numbers;
    QByteArray number;
    JournalNumbers reader(file, journal.numbersStart[size_t(part.pass)]);
    for (qint64 i = 0; i < qint64(part.doubtFirst) + part.doubtCount && reader.next(&number); ++i)
        if (i >= part.doubtFirst)
            numbers += (i > part.doubtFirst ? "," : "") + number;
    TUnconfirmedBatch batch;
    if (part.doubtBatch > 0) {
        if (!WriteUnconfirmedBatch(QString::fromUtf8(numbers).split(QLatin1Char(',')), part.doubtBatch,
                                   part.doubtMarker, part.doubtCount))
            return;
        // Named here: no later record takes its place.
        RecordStore::UnconfirmedBatchPending = false;
    } else if (!ReadUnconfirmedBatch(&batch) || batch.Numbers != QString::fromUtf8(numbers)) {
        return;
    }
    NameUnconfirmedRecord(int(id));
}

// A part's batch in doubt, its rows in doubt in the records ids: the
// recovery files name it with the balance before it (the balance at the
// send's start less what its confirmed batches cost, costOf(first, count))
// and its cost, so that the balance can settle it. A journal without the
// balance (an older program's) leaves the rows in doubt for the user.
void NoteBatchInDoubt(const JournalRead &journal, const JournalPartRead &part, const QList<int> &ids,
                      const std::function<qint64(int, int)> &costOf)
{
    if (ids.isEmpty() || part.doubtFirst < 0 || !journal.header.contains(QStringLiteral("balance")))
        return;
    qint64 balance = journal.header.value(QStringLiteral("balance")).toInteger();
    for (const auto &[first, count] : part.confirmedBatches)
        balance -= costOf(first, count);
    WriteBatchInDoubt(TBatchInDoubt{ids, balance, costOf(part.doubtFirst, part.doubtCount)});
}

// A whole SMS send's batch in doubt that GETRET cannot name (a single
// command, an HTTP-mode batch): its rows stay in doubt in the record of its
// part (also one the send stored itself before it was stopped), named in
// the recovery files with the balance before it: the send's, less what every
// confirmed batch before it cost (its numbers times the messages each
// number costs, at the send's coefficient).
// A journal without the balance (an older program's) leaves the rows in
// doubt for the user.
void NoteSmsBatchInDoubt(const JournalRead &journal, const QList<int> &ids)
{
    const double read = journal.header.value(QStringLiteral("coefficient")).toString().toDouble();
    const double coefficient = read > 0 ? read : 1.0;
    const qint64 perNumber = qMax<qint64>(1, journal.header.value(QStringLiteral("messagesPerNumber")).toInteger(1));
    qint64 balance = journal.header.value(QStringLiteral("balance")).toInteger();
    for (size_t k = 0; k < journal.parts.size(); ++k) {
        const JournalPartRead &part = journal.parts[k];
        for (const auto &[first, count] : part.confirmedBatches)
            balance -= ChargedUnits(count * perNumber, coefficient);
        if (UnnamedSmsDoubt(part)) {
            if (journal.header.contains(QStringLiteral("balance")) && ids.value(qsizetype(k)) > 0)
                KeepSmsRowsInDoubt(ids.value(qsizetype(k)), 0, part.doubtFirst, part.doubtCount, balance,
                                   ChargedUnits(part.doubtCount * perNumber, coefficient));
            return;
        }
    }
}

// A multimedia part's batch in doubt, its rows in the record id.
void NoteMediaBatchInDoubt(const JournalRead &journal, const JournalPartRead &part, qint64 id)
{
    const int recordClass = journal.header.value(QStringLiteral("class")).toInt();
    if (id <= 0 || recordClass < 2)
        return;
    const TMediaKind kind = MediaKindOfClass(recordClass);
    NoteBatchInDoubt(journal, part, {int(id)}, [kind](int, int count) { return MediaCost(kind, count); });
}

// A personalised send's batch in doubt, each of its rows a record of ids:
// each batch costs the messages of its rows' texts at the send's coefficient.
void NotePersonalBatchInDoubt(const JournalRead &journal, const QList<int> &ids)
{
    const JournalPartRead &part = journal.parts.front();
    if (part.doubtFirst < 0)
        return;
    QList<int> doubtIds;
    for (int i = part.doubtFirst; i < part.doubtFirst + part.doubtCount; ++i)
        if (ids.value(i) > 0)
            doubtIds << ids.value(i);
    const QJsonArray rows = journal.header.value(QStringLiteral("personal")).toArray();
    const double coefficient = journal.header.value(QStringLiteral("coefficient")).toDouble(1.0);
    NoteBatchInDoubt(journal, part, doubtIds, [&rows, coefficient](int first, int count) {
        qint64 messages = 0;
        for (int i = first; i < first + count && i < rows.size(); ++i)
            messages += PersonalMessages(rows.at(i).toArray().at(1).toString());
        return ChargedUnits(messages, coefficient);
    });
}

// A resend of one recipient row: that row takes the outcome. Both updates
// can be run again. False on a database error.
bool RecoverSingleRow(QSqlDatabase db, const JournalRead &journal, const JournalPartRead &part, int phoneId)
{
    if (std::find(part.confirmed.begin(), part.confirmed.end(), false) != part.confirmed.end())
        return true;
    const QString time = journal.header.value(QStringLiteral("time")).toString();
    return RecordStore::Exec(db, QStringLiteral("UPDATE tSMSListsChild SET dSendTime = ?, errorCode = '' WHERE smsPhoneId = ?"),
                             {RecordStore::TextOrNull(time), phoneId}) &&
        RecordStore::Exec(db, QStringLiteral("UPDATE tSMSLists SET ISsuccess = 1 WHERE SMSId = "
                                             "(SELECT smsId FROM tSMSListsChild WHERE smsPhoneId = ?)"),
                          {phoneId});
}

// The numbers of the pass in a table of the connection, for the records
// the part's record replaces or takes over: the query that selects them.
const QString JournalNumbersQuery = QStringLiteral("SELECT phone FROM temp.pv_journalnumbers");
bool FillJournalNumbers(QSqlDatabase db, QFile &file, const JournalRead &journal, int pass)
{
    bool ok = RecordStore::Exec(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS pv_journalnumbers (phone TEXT)")) &&
        RecordStore::Exec(db, QStringLiteral("DELETE FROM temp.pv_journalnumbers"));
    QSqlQuery insert(db);
    ok = ok && insert.prepare(QStringLiteral("INSERT INTO temp.pv_journalnumbers (phone) VALUES (?)"));
    JournalNumbers numbers(file, journal.numbersStart[size_t(pass)]);
    QByteArray number;
    for (qint64 i = 0; ok && i < journal.totals[size_t(pass)] && numbers.next(&number); ++i) {
        insert.bindValue(0, QString::fromUtf8(number));
        ok = insert.exec();
    }
    return ok;
}

// The record the part's record replaces (a resend of its failed rows) and
// the records it takes over (ResumedRecords when the journal began) give
// up their failed rows of the numbers of the pass.
bool ReplaceFromJournal(QSqlDatabase db, QFile &file, const JournalRead &journal, int pass, int replaces)
{
    QList<int> ids;
    for (const QJsonValue &value : journal.header.value(QStringLiteral("resumes")).toArray())
        ids << value.toInt();
    if (ids.isEmpty() && replaces <= 0)
        return true;
    return FillJournalNumbers(db, file, journal, pass) &&
        RecordStore::ReplaceEarlierRecord(db, replaces, false, true, JournalNumbersQuery) &&
        RecordStore::TakeOverFailedRows(db, ids, JournalNumbersQuery) &&
        RecordStore::Exec(db, QStringLiteral("DELETE FROM temp.pv_journalnumbers"));
}

// Whether the staging table is still the one the send of journal read its
// numbers from: the rows its journal notes (the first and the last, and as
// many as it holds numbers). A table that changed since, or a journal of an
// earlier program (it notes none), does not serve.
bool StagingIsTheSends(QSqlDatabase db, const JournalRead &journal)
{
    const QJsonArray noted = journal.header.value(QStringLiteral("staging")).toArray();
    QSqlQuery q(db);
    return noted.size() == 2 &&
        q.exec(QStringLiteral("SELECT count(*), (SELECT rowid FROM tempMobileAll ORDER BY rowid ASC LIMIT 1), "
                              "(SELECT rowid FROM tempMobileAll ORDER BY rowid DESC LIMIT 1) FROM tempMobileAll")) &&
        q.next() && q.value(0).toLongLong() == journal.total() &&
        q.value(1).toLongLong() == noted.at(0).toInteger() && q.value(2).toLongLong() == noted.at(1).toInteger();
}

// The contacts of the numbers of a pass of the journal, in order, as the
// send's own record takes them: from the staging table's row at the
// number's place while the table serves (StagingIsTheSends) and that row
// holds the number; otherwise from the contact book.
class JournalContacts {
public:
    JournalContacts(QSqlDatabase db, const JournalRead &journal, int pass) : m_book(db)
    {
        if (!journal.stagingServes)
            return;
        // The passes of a whole send: the numbers that do not start with
        // "0", then those that do (iType 1); a single pass takes every row.
        const char *rows = "1";
        if (journal.wholeSend && journal.totals.size() == 2)
            rows = pass == 0 ? "NOT coalesce(r.iType = 1, 0)" : "coalesce(r.iType = 1, 0)";
        m_staged = std::make_unique<RawStatement>(
            RawSqliteHandle(db), (QByteArray("SELECT coalesce(CAST(r.phone AS TEXT), ''), "
                                             "coalesce(CAST(r.contactname AS TEXT), ''), ") +
                                  RecordStore::RowContactId + " FROM tempMobileAll AS r WHERE " + rows +
                                  " ORDER BY r.rowid")
                                     .constData());
    }

    // The contact of the pass's next number, row->phone, into row; false on
    // a database error.
    bool next(RecordStore::ChildRow *row)
    {
        if (m_staged && m_staged->ok() && m_staged->next()) {
            int size = 0;
            const char *phone = m_staged->bytes(0, &size);
            const QByteArray staged(phone, size);
            // The journal holds the number as it went on the wire.
            if (staged == row->phone || WireNumber(QString::fromUtf8(staged)).toUtf8() == row->phone) {
                const char *name = m_staged->bytes(1, &size);
                row->contactName = QByteArray(name, size);
                row->hasContactId = !m_staged->isNull(2);
                row->contactId = row->hasContactId ? m_staged->integer(2) : 0;
                return true;
            }
        } else {
            m_staged.reset();
        }
        return m_book.find(row);
    }

private:
    std::unique_ptr<RawStatement> m_staged;
    RecordStore::ContactLookup m_book;
};

// The record of part k: the confirmed numbers delivered, every other one
// failed; the record a resend of its failed rows replaces keeps what it
// delivered. The new record's id, 0 when the database did not take it.
qint64 RecoverPartRecord(QSqlDatabase db, QFile &file, const JournalRead &journal, size_t k)
{
    const QJsonObject &header = journal.header;
    const JournalPartRead &part = journal.parts[k];
    const qint64 total = journal.totals[size_t(part.pass)];
    int failed = 0;
    for (const bool c : part.confirmed)
        failed += c ? 0 : 1;
    const QString time = header.value(QStringLiteral("time")).toString();
    const int effect = header.value(QStringLiteral("effectTime")).toInt(-1);
    const int recordClass = header.value(QStringLiteral("class")).toInt();
    RecordStore::SaveScope scope(db);
    bool ok = scope.open() &&
        ReplaceFromJournal(db, file, journal, part.pass, k == 0 ? header.value(QStringLiteral("replaces")).toInt() : 0);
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
                 header.value(QStringLiteral("name")).toString(), part.text,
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
    if (ok) {
        RecordStore::ChildInserter inserter(db);
        ok = inserter.ok();
        const QByteArray rowTime = time.toUtf8();
        JournalNumbers numbers(file, journal.numbersStart[size_t(part.pass)]);
        JournalContacts contacts(db, journal, part.pass);
        const QByteArray failedCode("0");
        // A batch in doubt that GETRET cannot name may have been taken: its
        // rows stay apart.
        const QByteArray doubtCode = InDoubtErrorCode().toUtf8();
        const qint64 doubtFirst = recordClass >= 2 || UnnamedSmsDoubt(part) ? part.doubtFirst : -1;
        RecordStore::ChildRow row;
        for (qint64 i = 0; ok && i < total && numbers.next(&row.phone); ++i) {
            const bool doubt = doubtFirst >= 0 && i >= doubtFirst && i < doubtFirst + part.doubtCount;
            row.errorCode = part.confirmed[size_t(i)] ? QByteArray() : doubt ? doubtCode : failedCode;
            ok = contacts.next(&row) && inserter.insert(id, row, rowTime);
        }
    }
    // It is listed with the sent and failed records at once, whoever
    // recovers it, and it is stored once.
    ok = ok && MarkSentRecords(db, id) && RecordStore::StoreJournalKey(db, journal.key(k), id) && scope.commit();
    return ok ? id : 0;
}

// The records of a send's journal: each part not stored yet becomes its
// record (a single-row resend's part: the row's outcome), in one
// transaction; those stored already get their marks. *ids: each part's
// record (0 where none). The first new record's id into *first. False when
// the database did not take them.
bool RecoverParts(QSqlDatabase db, QFile &file, const JournalRead &journal, QList<int> *ids, qint64 *first)
{
    const int phoneId = journal.header.value(QStringLiteral("phoneId")).toInt();
    RecordStore::SaveScope scope(db);
    bool ok = scope.open();
    for (size_t k = 0; ok && k < journal.parts.size(); ++k) {
        // A journal's records are stored once: when the send, or an earlier
        // recovery, stored them before the program stopped, they only get
        // their marks (the send had no time to set them).
        qint64 id = 0;
        ok = StoredJournalRecords(db, journal.key(k), &id);
        if (ok && id > 0)
            ok = MarkSentRecords(db, id);
        else if (ok && phoneId > 0)
            ok = RecoverSingleRow(db, journal, journal.parts[k], phoneId);
        else if (ok) {
            id = RecoverPartRecord(db, file, journal, k);
            ok = id > 0;
            if (*first == 0)
                *first = id;
        }
        *ids << int(id);
    }
    return ok && scope.commit();
}

} // namespace

int RecoverSendJournal()
{
    QFile file(RecordStore::SendFile(SendJournalFile()));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return 0;
    JournalRead journal = ReadJournal(file);
    if (!journal.valid || journal.total() == 0) {
        file.close();
        EndSendJournal(); // nothing went out
        return 0;
    }
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    if (!db.isOpen())
        return 0;
    journal.stagingServes = StagingIsTheSends(db, journal);
    const QJsonObject &header = journal.header;
    const QString key = header.value(QStringLiteral("key")).toString();
    QList<int> ids;
    qint64 first = 0;
    if (header.contains(QStringLiteral("personal"))) {
        qint64 stored = 0;
        if (!StoredJournalRecords(db, key, &stored))
            return 0;
        if (stored > 0) {
            if (!MarkSentRecords(db, stored))
                return 0;
        } else if ((first = RecoverPersonalJournal(db, header, journal.parts.front(), &ids)) == 0) {
            return 0;
        }
        NotePersonalBatchInDoubt(journal, ids);
    } else {
        if (!RecoverParts(db, file, journal, &ids, &first))
            return 0;
        for (size_t k = 0; k < journal.parts.size(); ++k) {
            NameRecordInDoubt(file, journal, journal.parts[k], ids.value(qsizetype(k)));
            NoteMediaBatchInDoubt(journal, journal.parts[k], ids.value(qsizetype(k)));
        }
        NoteSmsBatchInDoubt(journal, ids);
    }
    file.close();
    EndSendJournal();
    StoppedJournalStored(key, ids);
    SentRecordsChanged();
    return int(first);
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
