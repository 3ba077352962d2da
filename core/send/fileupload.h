#pragma once
// File-mode upload of one send batch: instead of a SENDC with the numbers, the
// batch is announced with SENDFILE1 (which gives back a file name), its
// numbers are zipped as the one member "<name>.txt" of an archive and
// uploaded in chunks of FileChunkBytes with SENDFILE2, each chunk a raw block
// closed by "<EOF>". The archive is made in memory: nothing of the batch is
// written to the program folder (the gateway's name never becomes a path).
//
// Both commands go over the kept connection of the running send. Main thread only.
#include <QByteArray>
#include <QString>

#include <functional>

constexpr int FileChunkBytes = 900;

struct TFileBatch {
    QString PartText;     // the message part with its signature block
    QByteArray List;      // the numbers as they go on the wire (GBK), joined with ","
    int BatchNumber = 1;  // from 1
    bool SecondPass = false; // the pass of numbers that start with "0"
    QString ScheduleArgs; // "#args#" + yyyyMMddhhmm + "00" for a timed send, else empty
    int SentSoFar = 0;    // messages sent before this batch (for the log)
    QString Marker;       // its marker (FileBatchMarker), made when empty
    // Runs after each chunk the gateway took but the last, with the chunks
    // taken and the archive's chunks: the send lets its windows answer here
    // (a slow link takes seconds a file). The upload goes on whatever
    // happens meanwhile: a stop pressed now ends the send after this file,
    // never half-way through it.
    std::function<void(int taken, int chunks)> BetweenChunks;
    // Runs once the gateway has named the file, before its first chunk: the
    // send lets its windows answer here, so that a stop pressed while the
    // file was announced (which charges nothing) is taken before any of it
    // goes. False: the file does not go (UploadStopped).
    std::function<bool()> BeforeChunks;
};

// The result of an upload stopped before its first chunk: nothing of the
// batch went, nothing was charged, the kept connection stays.
inline const QString UploadStopped = QStringLiteral("#STOPPED#");

// Uploads one batch. The result is the reply the engine judges:
//   "#SENDSMS#SUC#<EOF>"  every chunk was accepted;
//   "#SENDSMS#ERR#<EOF>"  a chunk was refused, or the archive could not be made;
//   ""                    the last chunk sent got no answer (the send judges
//                         whether the gateway took the file: GETRET names it
//                         by "1," and its marker);
//   "#ERR#<EOF>"          SENDFILE1 was refused or malformed, or its name is
//                         not a plain file name;
//   UploadStopped         BeforeChunks said no.
// On every failure after SENDFILE1 the kept connection is closed.
QString UploadFileBatch(const TFileBatch &batch);

// The marker of a file batch: the batch marker, "_" and the batch number.
QString FileBatchMarker(int batchNumber);

// A name from the gateway may name the archive's member: not empty, at most
// 255 characters, only ASCII letters, digits, "_", "-" and ".", not starting
// with "." (a gateway that could put a path into the archive is refused).
bool IsSafeUploadName(const QString &name);

// Chunks of FileChunkBytes an archive of `size` bytes takes (the last one
// holds the remainder).
int FileChunkCount(qint64 size);

// The zip archive of one member `name` holding `content`, as the gateway
// takes it (deflated at the highest level; a plain file of mode 0644 made
// on Unix, stamped with the local time now); empty when it cannot be made.
QByteArray ZipOneMember(const QString &name, const QByteArray &content);
