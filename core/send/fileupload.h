#pragma once
// File-mode upload of one send batch: instead of a SENDC with the numbers, the
// batch is announced with SENDFILE1 (which gives back a file name), its
// numbers are written to "<name>.txt", zipped into "tempMobile2.zip" and
// uploaded in chunks of FileChunkBytes with SENDFILE2, each chunk a raw block
// closed by "<EOF>". Both files are deleted afterwards.
//
// The name handed by the gateway becomes a file in the program folder only
// when it is a plain file name (IsSafeUploadName); any other name fails the
// batch before anything is written.
//
// Both commands go over the kept connection of the running send. Main thread only.
#include <QString>
#include <QStringList>

constexpr int FileChunkBytes = 900;

struct TFileBatch {
    QString PartText;     // the message part with its signature block
    QStringList Numbers;  // the numbers as they go on the wire
    int BatchNumber = 1;  // from 1
    bool SecondPass = false; // the pass of numbers that start with "0"
    QString ScheduleArgs; // "#args#" + yyyyMMddhhmm + "00" for a timed send, else empty
    int SentSoFar = 0;    // messages sent before this batch (for the log)
    QString Marker;       // its marker (FileBatchMarker), made when empty
};

// Uploads one batch. The result is the reply the engine judges:
//   "#SENDSMS#SUC#<EOF>"  every chunk was accepted;
//   "#SENDSMS#ERR#<EOF>"  a chunk was refused, or the files could not be
//                         written, zipped or read;
//   ""                    the last chunk sent got no answer (the recovery
//                         files then name the batch);
//   "#ERR#<EOF>"          SENDFILE1 was refused or malformed, or its name is
//                         not a plain file name.
// On every failure after SENDFILE1 the kept connection is closed.
QString UploadFileBatch(const TFileBatch &batch);

// The marker of a file batch: the batch marker, "_" and the batch number.
QString FileBatchMarker(int batchNumber);

// A name from the gateway may become a file name: not empty, at most 255
// characters, only ASCII letters, digits, "_", "-" and ".", not starting with
// "." (no hidden files, no "." or "..").
bool IsSafeUploadName(const QString &name);

// Chunks of FileChunkBytes an archive of `size` bytes takes (the last one
// holds the remainder).
int FileChunkCount(qint64 size);

// The archive name in the program folder.
// The folder (with a trailing "/") where an upload's numbers file and archive
// are made, created when missing; empty when it cannot be.
QString UploadFolder();
inline QString UploadArchiveName() { return QStringLiteral("tempMobile2.zip"); }
