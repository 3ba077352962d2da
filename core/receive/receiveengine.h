#pragma once
// The receive engine: fetches the SMS the gateway holds for the account with
// RECSMS, stores each as a received record and, when the run is over,
// refreshes the inbox and hands the new records to the auto-reply engine.
//
// Request: "#RECSMS#args#" + AccountSerial + "<EOF>". Success reply:
// "#RECSMS#SUC#" ... "#args#" total "#args#" n ("#args#" message){n} "<EOF>",
// each message "key|||sender|||text|||time". "#RECSMS#ERR#<EOF>": nothing waits.
//
// Main thread only; every request blocks the window for its exchange.
#include <QList>
#include <QString>

#include <functional>

// The run's announced total (from the first reply) and what has arrived.
extern int ReceiveTotal;
extern int ReceivedSoFar;
// Set by the auto-receive timer before a run: "nothing waiting" is not shown
// in a box. Every run clears it when it ends, however it ends.
extern bool AutoReceiveSilent;

// One message of a success reply.
struct TReceivedMessage {
    QString ServiceNo;   // the gateway's key
    QString MobilePhone; // sender, a leading "86" removed, at most 20 characters
    QString SMSContent;
    QString SendTime;    // as the gateway sent it; now when missing
    // False when the message lacked fields, had no sender or held bytes that
    // are not GBK: it is stored with what could be read and logged, but the
    // automatic replies skip it.
    bool Complete = true;
};

// A success reply taken apart.
struct TReceiveBatch {
    bool Success = false;   // first 12 characters "#RECSMS#SUC#"
    bool NumbersOk = false; // total and count are decimal numbers
    int Total = 0;
    int Count = 0;          // n as announced
    QList<TReceivedMessage> Messages;
    // The reply did not hold exactly n well-formed messages; the whole reply
    // goes to the daily log.
    bool Malformed = false;
    // The reply ended before its "<EOF>" (cut at the gateway client's bound,
    // or the connection closed): Messages holds only the whole messages
    // before its last item, none of them answered.
    bool Cut = false;
};

// Takes a reply apart. A text that holds "|||" keeps it (key and sender are
// the first two fields, the time the last). When the reply has more
// "#args#" items than n, every piece that cannot start a message (fewer than
// four fields) is joined back to the message before it; when complete
// messages still outnumber n, some text forged whole messages and which ones
// cannot be told: the whole stretch is kept as one incomplete message of the
// first sender, so nothing is lost and no forged sender is stored or answered.
// A reply without its "<EOF>" is cut: its last item may end anywhere and no
// count confirms where its messages part, so only the items before the last
// one that are each a message of their own, one after another from the
// first and no more than n, are read, and marked incomplete.
TReceiveBatch ParseReceiveReply(const QString &reply);

// Outcome of a receive run.
struct TReceiveRun {
    int Requests = 0;      // RECSMS exchanges made
    int Stored = 0;        // received records written
    int Malformed = 0;     // replies logged as malformed
    bool NothingWaiting = false;
    bool Ended = false;    // ReceivedSoFar reached the total
    bool NotWritable = false; // no record could be written: nothing was asked for
    int Restored = 0;      // of Stored, messages an earlier run could not store
    bool Cut = false;      // a reply came cut: the run ended there, failed
};

// What the engine asks of the main window. Every hook may be empty.
struct TReceiveHooks {
    // Text for panel 2 of the status bar; an empty text clears it.
    std::function<void(const QString &)> showStatus;
    // The run is over: select the inbox node, count unread, requery the inbox
    // (TForm1::ShowReceivedRecords).
    std::function<void()> showReceivedRecords;
    // The main window hides, waits 200 ms and shows again around the status
    // text after a run that stored messages.
    std::function<void()> flashMainWindow;
    // The auto-reply engine; the default runs AutoReplyEngine().
    std::function<void()> autoReply;
};
TReceiveHooks &ReceiveHooks();

// The whole run behind "接收短信" and the auto-receive timer: checks that
// records can be written (else it says so and asks the gateway for nothing),
// stores the messages an earlier run could not, resets the
// counters, requests batches until the total has arrived, a reply is not a
// success, or a batch brings no message (the rounds are bounded by the total
// plus one), stores the messages of each reply in one transaction before the
// next request, refreshes and runs the automatic replies once at the end.
// The general progress window (data/operationwindows.h) shows what has
// arrived, drawn at the first reply, then at most every 50 ms and at the last.
// A cut reply ends the run as failed: its whole messages are stored (not
// answered), what was read goes to the daily log, and the status panel and
// a box say so; the next run asks the gateway for what it still holds.
// Marks SystemBusy while it runs; a run asked for while another send or
// receive is busy does nothing.
TReceiveRun RunReceive();

// One request and its reply text (socket or HTTP mode); *cut set when the
// reply was cut at the client's bound (the text then holds what was read).
QString ReceiveSms(const QString &request, bool *cut = nullptr);

// One message stored on its own through the record writer (its id added to
// NewRecordIds when it is complete); false when it could not be stored.
bool StoreReceivedMessage(const TReceivedMessage &m);

// Stores the messages of one parsed batch through writer, all or none in one
// transaction, and returns how many were stored. When the batch cannot be
// stored whole, each message is stored on its own; one that still fails goes
// whole to the daily log and to the file of unstored messages. When
// bPlayMedia is "1", each stored message plays its notification on the
// program's one player (soundplayer.h): the file sPlayMediaFile, "notify.wav"
// when empty.
class ReceivedRecordWriter;
int StoreReceivedBatch(const TReceiveBatch &batch, const QString &reply, ReceivedRecordWriter &writer);

// Received messages that could not be stored, one JSON object a line, in the
// program folder (readable by its owner only); every receive run that can
// write records stores them first.
inline QString UnstoredMessagesFile() { return QStringLiteral("UnstoredSms.txt"); }
QList<TReceivedMessage> ReadUnstoredMessages();
// Stores the waiting unstored messages; those that fail again stay in the file.
int StoreUnstoredMessages();
