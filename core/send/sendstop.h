#pragma once
// A send the disk stops part-way: what the SMS send engine, the personalised
// send and the multimedia send do alike when the program folder can no longer
// take the records of what goes out.
//
// - Before each batch a send that keeps records checks that the disk of the
//   program folder (the database and the send journal) has room
//   (SendRoomLeft); without it the send stops before that batch, and the
//   records of what went out stay in the send journal until there is room.
// - The user reads why it stopped, that the records wait, and one
//   instruction for the numbers that did not go out (SendTroubleText).
// - The numbers that went out leave the sender window's recipient list
//   (tempMobileAll), so that the window keeps only the numbers that did not
//   go out and a second send cannot send one twice (DropSentRecipients). A
//   full disk does not take that change at once: it then waits for the
//   window, which makes it before its next send or draft
//   (SettleSentRecipients). Meanwhile the window lists and counts its
//   recipients without those rows (StagedRowsLeft), so that it shows what
//   is left at once. Only rows that are still what they were when they went
//   out (the same row and the same number) are removed or left out, so a
//   list the user changed meanwhile loses nothing else.
// - The window's next send is the resend of the numbers it kept, which are
//   failed in the stopped send's records: it takes over their failed rows,
//   and leaves out the kept numbers those records no longer hold failed
//   (KeepStoppedRecords, ResumeStoppedSend), so that the window and the
//   failed records never both send a number.
//
// Main thread only.
#include "data/operationwindows.h"

#include <QList>
#include <QString>

#include <vector>

// The free bytes below which a send stops before its next batch (64 KB): a
// record or a journal line might no longer be written.
extern qint64 SendRoomFloor;
// True while the disk of the program folder has SendRoomFloor bytes free.
bool SendRoomLeft();
// The file a send names when it stops for lack of room: the database.
QString SendRecordsFile();

// "发送已停止：" file "无法写入（磁盘已满或没有写入权限）。"
QString SendStoppedText(const QString &file);
// The records of what went out wait in the send journal.
QString RecordsPendingText();

// Where the numbers a stopped send did not send are sent from again: the
// window that keeps them, or the failed records once they are stored.
enum class TResendFrom { Window, FailedRecords };
// The lines a send shows below its counts when the disk stopped it or kept
// its records: why it stopped (stoppedBy: the file it could not write before
// a batch; empty when it did not stop for that), that the records wait
// (recordsPending), and, when numbers were left (unsent), the one
// instruction for them. Empty when there is no such trouble.
QString SendTroubleText(const QString &stoppedBy, bool recordsPending, bool unsent, TResendFrom from);

// The summary of a send of total messages of which sent went out and
// inDoubt may have (a batch whose answer was lost and that nothing could
// judge yet): "成功发送" n "条" SummaryTaskName "。", with "条,失败" m "条" in
// place of "条" when some failed, and ",另有" d "条无法确定是否发送成功"
// before the "。" when some are in doubt, followed by lineBreak and what the
// user may do about those; then the trouble text on lines of its own when
// there is one, else, when some failed, lineBreak and the hint where to
// act: "您可以到“发送失败记录”中重发！" unless another is given.
// The words of a summary for rows in doubt: ",另有" n "条无法确定是否发送成功",
// and the line on them (UnknownBatchText and not to send them again yet).
QString InDoubtCountText(int inDoubt);
QString InDoubtLineText();
QString SendSummaryText(int sent, int total, const QString &trouble,
                        const QString &lineBreak = QStringLiteral("\n"), const QString &hint = QString(),
                        int inDoubt = 0);

// Rows of tempMobileAll that went out (or that did not), each by its row id
// and a digest of its number, in row id order.
struct TSentRecipients {
    struct Row {
        qint64 rowid;
        size_t digest;
    };
    std::vector<Row> rows;
};
// Appends the first count rows of tempMobileAll (table order) that filter
// selects (every row when empty). False when they could not be read.
bool CollectSentRecipients(const QString &filter, int count, TSentRecipients *sent);
// Appends the rows that filter selects after the first `from` of them.
bool CollectKeptRecipients(const QString &filter, int from, TSentRecipients *kept);
// Removes them from tempMobileAll now or, when the database does not take
// it, as soon as window (the window whose list it is) settles; without a
// window, now or not at all. A later drop replaces one that still waits;
// a fresh list (ClearStaging) forgets it.
void DropSentRecipients(TSentRecipients sent, const WindowRef &window);
// Makes the waiting drop of window's list: the rows removed (0 when none
// waited), or -1 with *reason while the database does not take it. A drop
// whose window is gone is forgotten.
int SettleSentRecipients(QWidget *window, QString *reason = nullptr);
// Forgets a waiting drop (the list it was for has gone).
void ForgetSentRecipients();
// The rows of tempMobileAll a window lists and counts, as a condition over
// the table's rowid and phone in a statement that reads it alone: the rows
// a waiting drop takes out are left out while its window is open, as the
// drop will remove them (the same row and the same number). "1" when no
// drop waits. The test runs in memory, on the data module's connection only:
// it writes nothing, so a full disk does not stop it.
QString StagedRowsLeft();

// ---- The records of a send the disk stopped ---------------------------------------
//
// The numbers a window keeps are failed in the records of the send the disk
// stopped (stored then, or from the send journal once there is room). The
// window's next send is the resend of those numbers, as a resend from the
// failed records is: its records take over the failed rows of the numbers
// they hold (ResumedRecords, recordwriter.h), so that the failed records
// offer them no more. And it sends only the kept numbers that are still
// failed in every record of that send that held them: a number sent again
// from the failed records meanwhile, or one the gateway's answer settled,
// leaves the list. One window keeps such numbers at a time (the senders
// are modal).

struct TStoppedRecords {
    QList<int> Records;   // the send's records stored at the stop
    QString JournalKey;   // the send journal that holds the others, or empty
    // The records of the send an untouched number is failed in: for numbers
    // other than fixed-line ones, and for fixed-line ones (iType 1).
    int Parts[2] = {1, 1};
    // The numbers went out cut to their wire form (the SMS engine): a kept
    // number whose stored form differs is left to the failed records.
    bool WireNumbers = false;
};
// The engines, when the disk stopped window's send and the window keeps
// numbers: records are the send's, kept the rows that did not go out (none
// for the personalised list, whose rows carry their records). A send that
// stored no record and left no journal (nothing went out) leaves what the
// window kept before as it was.
void KeepStoppedRecords(const WindowRef &window, const TStoppedRecords &records, TSentRecipients kept);
// window's send ended with its records written (or waiting in the journal):
// the records of its stopped send were taken over.
void ForgetStoppedRecords(QWidget *window);
// The recovery: the send journal of key became the records ids (in its
// order: its parts, or its rows; 0 where none).
void StoppedJournalStored(const QString &key, const QList<int> &ids);
// What window kept waits in the send journal still: the journal's records
// first, and false with *reason when the database does not take them yet.
bool StoppedRecordsStored(QWidget *window, QString *reason = nullptr);
// The records the journal of window's stopped send became (its rows' for
// the personalised list), empty when none.
QList<int> StoppedJournalRecords(QWidget *window);
// Before window's next send: the records of its stopped send stored
// (StoppedRecordsStored), the kept numbers no longer failed in every record
// of that send that held them removed from tempMobileAll, and
// ResumedRecords set for the send (cleared when window kept nothing). The
// rows removed, or -1 with *reason.
int ResumeStoppedSend(QWidget *window, QString *reason = nullptr);
// The box a window shows when that removed rows.
QString StoppedRowsGoneText(int rows);
// "上一次发送的记录尚未保存（SendJournal.txt）"
QString RecordsWaitText();
