#pragma once
// Text, number and message-part routines shared by the main program's windows,
// the daily exchange log and the trace log.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>


// ---- Characters and message parts -----------------------------------------
//
// SMS texts are counted in characters as GBK sees them: a two-byte GBK
// character and a one-byte character both count as one. The routines walk the
// QString by code points, which gives the same count for every text GBK can
// hold; a character GBK cannot hold (an emoji, a surrogate pair) also counts
// as one character and is never split.

// Number of characters of text, counted as above.
int SmsCharCount(const QString &text);

// The pieces of text between occurrences of separator (case-sensitive): two
// separators in a row give an empty piece, a trailing separator an empty last
// piece. An empty text gives no piece; an empty separator gives the whole
// text as the only piece.
QStringList SplitString(const QString &text, const QString &separator);

// Append the parts of text to parts, each of partSize characters but the last.
// An empty text appends nothing. A part size below 1 (a signature that leaves
// no room in the message) appends nothing either: the caller sees no parts.
void SplitByLength(const QString &text, QStringList &parts, int partSize);
// The same with SmsLength and with PhsSmsLength.
void SplitSmsParts(const QString &text, QStringList &parts);
void SplitPhsParts(const QString &text, QStringList &parts);

// The first n characters of text; the whole text when it is shorter; empty for n < 1.
QString TruncateChars(const QString &text, int n);

// The counter label for n typed characters. The "70" in it is the system's own
// text and does not follow SmsLength; the remainder does.
QString CharCounterText(int typed);

// ---- Numbers and names ------------------------------------------------------

// All ASCII digits, and either 11 or 12 long beginning with "0", or 11 long
// beginning with "13", "15" or "18". (Mobile ranges 14x, 16x, 17x and 19x are
// not accepted.)
bool IsPhoneNumber(const QString &text);

// A LIKE pattern that matches texts containing text, its "%", "_" and "\"
// taken literally; use it with LikeEscapeClause (escape character "\").
QString ContainsPattern(const QString &text);
inline QString LikeEscapeClause() { return QStringLiteral(" escape '\\'"); }

// The pinyin initial ("A".."Z", no "I", "U", "V") of the first character, from
// its GBK code; when the code is in no range, the first character itself when
// its first GBK byte is 65 ("A") to 122 ("z"), else " ". Empty for an empty text.
// The codes 53641..53688 lie in no range and give " ".
QString PinyinInitial(const QString &text);

// ---- Text files (GBK, lines end with CR LF as Windows text files do) --------

// Rewrite fileName with text as its only line. Failures are ignored.
void WriteTextFile(const QString &text, const QString &fileName);
// Append text as one line, creating the file when missing. Failures are ignored.
void AppendTextLine(const QString &text, const QString &fileName);

// The daily exchange log: AppDir + "yyyy-mm-dd" + ".txt", one line per call:
// "yyyy-mm-dd hh:mm:ss|text" (minutes after the hour). A new log file is
// readable by its owner only (it holds numbers and message texts). A line that
// cannot be written is dropped without a message.
// The local date and time as the records keep them.
QString NowText();
QString DailyLogFileName(const QDateTime &when);
QString DailyLogLine(const QString &text, const QDateTime &when);
void WriteDailyLog(const QString &text);
void WriteDailyLog(const QString &text, const QDateTime &when);
// Appends bytes (a whole line in GBK, its CR LF included) to the day's log
// file of when, or to the file a DailyLogHold keeps open.
void AppendDailyLogBytes(const QByteArray &bytes, const QDateTime &when);
// While one lives, the day's log file it opened stays open and takes every
// line written to the daily log (a send logs every batch: the file is opened
// once for the whole send, whatever the clock says meanwhile). Main thread.
class DailyLogHold {
public:
    DailyLogHold();
    ~DailyLogHold();
    DailyLogHold(const DailyLogHold &) = delete;
    DailyLogHold &operator=(const DailyLogHold &) = delete;
};

// Append text as one line to fileName when TraceLogOn is set.
void AppendLog(const QString &text, const QString &fileName);

// ---- Sorting with progress ---------------------------------------------------

// Called with the pass number (0, 500, 1000, ...) and the item count before
// that pass; return false to stop. The progress window sets its bar to pass,
// shows SortProgressCaption() and SortProgressText(pass, count), and lets
// pending events run.
using SortProgress = std::function<bool(int pass, int count)>;

// Sort list ascending by its GBK bytes (unsigned, byte by byte, a prefix
// before the longer text). Runs count - 1 passes, pass k putting the k-th
// largest item into its final place, in O(n log n) overall; items with equal
// bytes keep their order. Returns true when sorted. When the progress callback
// stops it, returns false and leaves list exactly as it was.
bool SortWithProgress(QStringList &list, const SortProgress &progress = {});

// The texts of the sort's progress window.
QString SortProgressCaption();
QString SortProgressText(int pass, int count);

// ---- System ----------------------------------------------------------------

// The HTTP proxy of the environment (http_proxy, else HTTP_PROXY) as
// "host:port" ("host" when the setting names no port; user and password are
// left out); empty when none is set or the setting cannot be read.
QString GetSystemProxy();
