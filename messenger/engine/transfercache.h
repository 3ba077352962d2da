#pragma once
// Where a received file is kept while it comes. Its data is written once,
// straight into a hidden file beside the target (".<file key>.part"), each
// chunk at its own place; once whole, that file takes the target's name.
// The cache folder holds a note per file key: where the hidden file is, and
// one mark per chunk ('1' held, '0' missing; a picture has none), so that a
// later offer of the file resumes what arrived (moving the hidden file
// beside a target chosen elsewhere). A mark is written only after the data
// it stands for. A note and its hidden file not taken again for some days
// are removed; so is a cache of the older layout (the marks, then the data,
// in the cache file itself, and a copy of it grown beside the target), which
// a resume turns into a note first.
//
// The writes and the digest are safe on any thread (each caller its own
// descriptors or file).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QFile;

// The hidden file of a file key.
QString PartFileName(const QString &fileKey);
// Writes the data of a run of whole chunks that starts at start (a chunk's
// place in the file) into the hidden file dataFd, then (marksFd >= 0) their
// marks into the note from marksAt on; 0, else the error (errno) that
// stopped a write (ENOSPC for a disk that took only part of it).
int WritePartRun(int dataFd, int marksFd, qint64 marksAt, qint64 start, const QByteArrayView *chunks, qsizetype count);
// MD5 over the chunks marked '1' in states, in index order, read from file
// where chunk i starts at offset + i * 1280 (file size bytes); empty when a
// chunk could not be read (it matches no digest).
QByteArray HeldChunksDigest(QFile &file, const QByteArray &states, qint64 size, qint64 offset);

// What the cache folder holds of an earlier receipt of a file.
struct CachedReceive {
    enum Kind { None, Note, OlderCache } kind = None;
    QString part;     // Note: the hidden file it names (empty: none of the key's name)
    QByteArray marks; // its marks (as many as were read)
    qint64 marksAt = 0; // where the marks start in the note
};
// Reads note (the cache folder's file of a key); marks: how many to read.
CachedReceive ReadCachedReceive(const QString &note, qint64 marks);
// Writes note naming part with marks (replacing whatever was there); the
// place of the marks in it, or -1 when it could not be written.
qint64 WriteReceiveNote(const QString &note, const QString &part, const QByteArray &marks);
// Makes the earlier receipt the hidden file part with its marks in note,
// for a file of size bytes: a hidden file elsewhere is moved there (copied
// where it cannot be renamed), a cache of the older layout is turned into
// it. The place of the marks in the note, or -1. When the held data cannot
// come beside part (ENOSPC: no room there), moveError gets the error
// (errno) and the earlier receipt stays as it was, nothing left at part;
// otherwise, on -1 (nothing held there, the note not written), nothing is
// left of it.
qint64 TakeCachedReceive(const QString &note, const CachedReceive &earlier, const QString &part, qint64 size,
                         int *moveError = nullptr);
// Removes what note says of an earlier receipt: its hidden file and the
// note, or a cache of the older layout.
void DropCachedReceive(const QString &note);
// The hidden file part, whole (size bytes), takes target's name (a file
// there is replaced only now); false when it cannot.
bool FinishPart(const QString &part, qint64 size, const QString &target);
// Removes from the cache folder the receipts not taken for keepDays (their
// notes with their hidden files, caches of the older layout with the copy
// they grew beside a target in olderCopies), notes that name no hidden file
// of theirs, and files an earlier removal left.
void PruneTransferCache(const QString &folder, int keepDays, const QString &olderCopies);
