// The recovery files of the batches in doubt (recordwriter.h): one store,
// the three files, each batch in its place of them.
#include "send/recordwriter.h"

#include "send/recordstore.h"

#include "gbk.h"

#include <QFile>

namespace {

// Where each place keeps its lines.
enum RecoveryLine {
    // ErrMobileCount.txt
    NamedIdentification = 0,
    NamedMessages = 1,
    NotedBalance = 2, // "balance before,cost"
    // ErrMobile.txt
    NamedNumbers = 0,
    // ErrMobileID.txt
    NamedRecord = 0,
    NotedRecords = 1, // ids joined with ","
};

// The three files' lines, as read or to be written.
struct RecoveryLines {
    QStringList count;   // ErrMobileCount.txt
    QStringList numbers; // ErrMobile.txt
    QStringList ids;     // ErrMobileID.txt

    QString at(const QStringList &file, int line) const { return file.value(line).trimmed(); }
    static void set(QStringList &file, int line, const QString &text)
    {
        while (file.size() <= line)
            file << QString();
        file[line] = text;
    }
    bool hasNamed() const { return !at(count, NamedIdentification).isEmpty(); }
    bool hasNoted() const { return !at(count, NotedBalance).isEmpty(); }
    void clearNamed()
    {
        for (QStringList *file : {&count, &numbers, &ids})
            set(*file, 0, QString());
        set(count, NamedMessages, QString());
    }
    void clearNoted()
    {
        set(count, NotedBalance, QString());
        set(ids, NotedRecords, QString());
    }
};

// The lines up to the last that holds something.
QStringList Trimmed(QStringList lines)
{
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

// The note an older program kept beside the recovery files ("ErrMedia.txt":
// its records, the balance before, the cost), taken into the store's place
// for it; the same batch in the files' first lines (an SMS batch without
// marker in those records) is not kept twice.
void TakeOlderNote(RecoveryLines &lines)
{
    const QString older = RecordStore::SendFile(OlderBatchNoteFile());
    if (lines.hasNoted() || !QFile::exists(older))
        return;
    const QStringList note = RecordStore::ReadLines(OlderBatchNoteFile());
    const QString records = note.value(0).trimmed();
    if (records.isEmpty() || note.value(1).trimmed().isEmpty())
        return;
    RecoveryLines::set(lines.count, NotedBalance, note.value(1).trimmed() + QLatin1Char(',') + note.value(2).trimmed());
    RecoveryLines::set(lines.ids, NotedRecords, records);
    if (lines.hasNamed() && !IsNamedBatch(lines.at(lines.count, NamedIdentification)) &&
        records.split(QLatin1Char(',')).contains(lines.at(lines.ids, NamedRecord)))
        lines.clearNamed();
}

RecoveryLines ReadRecovery()
{
    RecoveryLines lines;
    if (QFile::exists(RecordStore::SendFile(ErrMobileCountFile()))) {
        lines.count = RecordStore::ReadLines(ErrMobileCountFile());
        lines.numbers = RecordStore::ReadLines(ErrMobileFile());
        lines.ids = RecordStore::ReadLines(ErrMobileIdFile());
    }
    TakeOlderNote(lines);
    return lines;
}

// Writes the store: ErrMobileCount.txt last, so that it names no batch
// before the others hold it; without any batch the files go,
// ErrMobileCount.txt first. An older program's note has been taken into it.
bool WriteRecovery(const RecoveryLines &lines)
{
    bool ok = true;
    if (!lines.hasNamed() && !lines.hasNoted()) {
        for (const QString &name : {ErrMobileCountFile(), ErrMobileFile(), ErrMobileIdFile()})
            QFile::remove(RecordStore::SendFile(name));
    } else {
        for (const auto &[name, file] : {std::pair{ErrMobileFile(), &lines.numbers}, std::pair{ErrMobileIdFile(), &lines.ids},
                                         std::pair{ErrMobileCountFile(), &lines.count}}) {
            const QStringList kept = Trimmed(*file);
            if (kept.isEmpty())
                QFile::remove(RecordStore::SendFile(name));
            else
                ok = RecordStore::WriteLines(name, kept) && ok;
        }
    }
    if (ok)
        QFile::remove(RecordStore::SendFile(OlderBatchNoteFile()));
    return ok;
}

} // namespace

bool IsNamedBatch(const QString &identification)
{
    return !identification.section(QLatin1Char(','), 1).isEmpty();
}

bool WriteUnconfirmedBatch(const QStringList &numbers, int batchNumber, const QString &marker, int messageCount)
{
    return WriteUnconfirmedWireBatch(ToGbk(numbers.join(QLatin1Char(','))), batchNumber, marker, messageCount);
}

bool WriteUnconfirmedWireBatch(const QByteArray &numbers, int batchNumber, const QString &marker, int messageCount)
{
    RecoveryLines lines = ReadRecovery();
    RecoveryLines::set(lines.count, NamedIdentification, QString::number(batchNumber) + QLatin1Char(',') + marker);
    RecoveryLines::set(lines.count, NamedMessages, QString::number(messageCount));
    RecoveryLines::set(lines.numbers, NamedNumbers, FromGbk(numbers));
    RecoveryLines::set(lines.ids, NamedRecord, QString());
    RecordStore::UnconfirmedBatchPending = true;
    if (WriteRecovery(lines))
        return true;
    // No batch is named by half a set of files.
    lines.clearNamed();
    if (!WriteRecovery(lines))
        QFile::remove(RecordStore::SendFile(ErrMobileCountFile()));
    RecordStore::UnconfirmedBatchPending = false;
    return false;
}

bool NameUnconfirmedRecord(int recordId)
{
    RecoveryLines lines = ReadRecovery();
    if (!lines.hasNamed())
        return false;
    RecoveryLines::set(lines.ids, NamedRecord, QString::number(recordId));
    return WriteRecovery(lines);
}

bool ReadUnconfirmedBatch(TUnconfirmedBatch *batch)
{
    const RecoveryLines lines = ReadRecovery();
    if (!lines.hasNamed())
        return false;
    *batch = TUnconfirmedBatch();
    batch->Identification = lines.at(lines.count, NamedIdentification);
    batch->MessageCount = lines.at(lines.count, NamedMessages).toInt();
    batch->Numbers = lines.at(lines.numbers, NamedNumbers);
    batch->RecordId = lines.at(lines.ids, NamedRecord).toInt();
    return true;
}

void ClearUnconfirmedBatch()
{
    RecoveryLines lines = ReadRecovery();
    lines.clearNamed();
    // What is left of a settled doubt without a batch goes too. Should the
    // files not take it, the batch stays named: a later look finds it
    // settled (corrected, or no longer GETRET's last).
    WriteRecovery(lines);
    // No later record holds the batch.
    RecordStore::UnconfirmedBatchPending = false;
}

void DropUnconfirmedBatch()
{
    ClearUnconfirmedBatch();
}

bool WriteBatchInDoubt(const TBatchInDoubt &batch)
{
    RecoveryLines lines = ReadRecovery();
    QStringList ids;
    for (const int id : batch.RecordIds)
        ids << QString::number(id);
    RecoveryLines::set(lines.count, NotedBalance,
                       QString::number(batch.BalanceBefore) + QLatin1Char(',') + QString::number(batch.Cost));
    RecoveryLines::set(lines.ids, NotedRecords, ids.join(QLatin1Char(',')));
    // An SMS batch without marker of these records, kept in the first
    // lines until the balance was noted, is this one: it is kept once.
    if (lines.hasNamed() && !IsNamedBatch(lines.at(lines.count, NamedIdentification)) &&
        batch.RecordIds.contains(lines.at(lines.ids, NamedRecord).toInt()))
        lines.clearNamed();
    return WriteRecovery(lines);
}

bool ReadBatchInDoubt(TBatchInDoubt *batch)
{
    const RecoveryLines lines = ReadRecovery();
    *batch = TBatchInDoubt();
    if (!lines.hasNoted())
        return false;
    bool ok = true;
    for (const QString &id : lines.at(lines.ids, NotedRecords).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool read = false;
        batch->RecordIds << id.trimmed().toInt(&read);
        ok = ok && read;
    }
    const QString noted = lines.at(lines.count, NotedBalance);
    bool balance = false;
    bool cost = false;
    batch->BalanceBefore = noted.section(QLatin1Char(','), 0, 0).trimmed().toLongLong(&balance);
    batch->Cost = noted.section(QLatin1Char(','), 1, 1).trimmed().toLongLong(&cost);
    return ok && !batch->RecordIds.isEmpty() && balance && cost;
}

void ClearBatchInDoubt()
{
    RecoveryLines lines = ReadRecovery();
    lines.clearNoted();
    // Should the files not take it, a later look finds its rows settled.
    WriteRecovery(lines);
}
