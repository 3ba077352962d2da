#pragma once
// The multimedia send: one sequence for the MMS, e-mail, voice and fax
// senders. A send runs on one kept gateway connection:
//
//   balance gate -> "确定是否发送?" -> login-only connection -> announce
//   (SENDMMS1, SENDMAIL1, SENDYUYIN1, SENDFAX1), which gives the message id
//   -> the files in blocks of at most 900 bytes, each closed by "<EOF>"
//   (SENDMMS2; SENDMAIL2 and SENDMAIL3; SENDYUYIN2; SENDFAX2)
//   -> the recipients in batches of BatchSize (SENDMMS3, SENDMAIL4,
//   SENDYUYIN3, SENDFAX3), up to three tries each with a fresh login
//   -> the record (class 5, 3, 4, 2) with the accepted recipients as sent
//   -> the closing batch command with the number list "-1".
//
// Replies are judged by their exact text. An announce is accepted only as
// "#" + word + "#SUC#" + id + "<EOF>" (the bare "#ERR#<EOF>" is a failure,
// not an id). A batch without an answer may have been carried out: the
// balance decides, as for SMS batches (it counts as sent when the balance
// fell by its cost), so that no batch is recorded as failed while the gateway
// took it, and none is sent twice.
//
// The files of a send are read once, before the announce, by the sender
// window (ReadUploadFile); the announce gives their sizes, and the blocks
// come from the same bytes, so a file that changes or goes away while the
// send runs cannot change what is sent.
//
// The engine has no window: the sender window fills RecordSender and
// CurrentSmsRecord's draft fields, and the engine reports in the send
// progress window (operationwindows.h) and through MsgBox. Main thread only.
#include "data/operationwindows.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

enum class TMediaKind { Fax, Mail, Voice, Mms };

// Per kind: the command words, the record's class and what the gateway charges.
struct TMediaWords {
    QString Announce; // SENDMMS1, SENDMAIL1, SENDYUYIN1, SENDFAX1
    QString Batch;    // SENDMMS3, SENDMAIL4, SENDYUYIN3, SENDFAX3
    int IdLength;     // the longest id the senders take (15 or 16 characters)
    QString Caption;  // the progress window's caption ("彩信发送", ...)
};
const TMediaWords &MediaWords(TMediaKind kind);

// SMS units a send to n recipients costs, as the balance gate checks it and
// the senders' labels announce it: MMS 3 per number, e-mail 1 per ten
// addresses or part of ten, voice 5 per number, fax 20 per number.
constexpr int MmsUnitsPerRecipient = 3;
qint64 MediaCost(TMediaKind kind, qint64 n);
// The kind of a record of Class 2 (fax), 3 (e-mail), 4 (voice) or 5 (MMS).
TMediaKind MediaKindOfClass(int recordClass);

// One file of the message, uploaded in blocks with Word.
struct TMediaUpload {
    QString Word;     // SENDMMS2, SENDMAIL2, SENDMAIL3, SENDYUYIN2, SENDFAX2
    QString WireName; // the MMS file name field ("12.jpg"); empty for the others (no such field)
    QByteArray Data;  // the whole file, read once
};

constexpr int MediaBlockBytes = 900;
// Blocks a file of size bytes takes (0 for an empty file).
int MediaBlockCount(qint64 size);

// The id in an announce reply: the text between "#" + word + "#SUC#" and the
// closing "<EOF>", at most maxLength characters and fit to stand as a field;
// empty when the reply is not such a reply.
QString MediaReplyId(const QString &word, const QString &reply, int maxLength);

// Reads a file for upload: false with *error "附件打开失败" when it cannot be
// read, or *error tooLarge when it holds more than maxBytes (maxBytes < 0: no limit).
bool ReadUploadFile(const QString &path, qint64 maxBytes, const QString &tooLarge, QByteArray *data,
                    QString *error);

struct TMediaSendJob {
    TMediaKind Kind = TMediaKind::Mms;
    // The announce's fields after the account serial.
    QStringList AnnounceFields;
    // The files in upload order.
    QList<TMediaUpload> Uploads;
    // The upload bar: it starts at BarStart and runs to BarStart + the bytes
    // of the files (the MMS bar starts at the subject's length). The label
    // counts KB of BarTotal (0: BarStart + the bytes of the files).
    int BarStart = 0;
    int BarTotal = 0;
    QString UploadLabel; // the progress window's first text ("彩信发送进度")
    // The record: its ContentText (subject or document path), the record it
    // replaces and the single recipient row sent again.
    QString ContentText;
    int DraftSmsId = -1;
    int DraftPhoneId = -1;
    // The sender window: disabled while the batches run, owner of the
    // progress window and of the messages.
    WindowRef Window;
};

enum class TMediaOutcome {
    NotStarted,   // refused before anything went out (busy, balance, question, login, unsafe field)
    AnnounceFailed, // the announce got no id: nothing was left on the gateway
    UploadStopped,  // the user stopped the upload
    UploadFailed,   // a block was refused or got no answer ("发送失败")
    // The batches ran, as far as the gateway and the user let them; the
    // record was written or, when the disk did not take it, waits in the
    // send journal (RecordsPending).
    Submitted,
    // The disk stopped the batches part-way (sendstop.h): the window keeps
    // what it holds and the numbers that did not go out; the others have
    // left the list (or wait to).
    DiskStopped,
};

struct TMediaResult {
    TMediaOutcome Outcome = TMediaOutcome::NotStarted;
    int Sent = 0;   // recipients the gateway took (P)
    int Total = 0;  // recipients (N)
    bool BatchesOk = false; // no batch failed
    bool RecordsPending = false; // the record waits in the send journal
    QString Id;     // the gateway's id of the message
};

// Sends the job to the rows of tempMobileAll (the phone column in table
// order) as described above; shows the summary ("成功发送" ...) or "发送失败".
// As an SMS send does, it refuses to start ("操作失败" and the reason) while
// a record or the send journal cannot be written, keeps its numbers in the
// journal before the announce and each batch before it goes out, stops
// before a batch the disk has no room to record, and leaves the journal for
// the next start or send when its record cannot be written; the numbers that
// went out then leave the list (sendstop.h), which it settles first.
// SendSummary and LastSentCount hold the outcome afterwards.
TMediaResult SendMultimedia(const TMediaSendJob &job);
