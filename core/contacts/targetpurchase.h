#pragma once
// Buying the provider's marketing numbers ("高端客户": GETVIP1-3; "品牌手机":
// GETMAC1-3). A query logs in on a kept gateway connection and asks for the
// numbers; the gateway answers how many it found, what the send will be
// charged and a sample (about 1%) of the numbers, page by page. The send
// then checks the balance on the same connection and has the gateway send
// the text to all numbers found on its side.
//
// A send whose answer was lost (the connection closed, the answer came too
// late, cut short or over-long) may have been carried out and charged; it
// is never sent again by itself. The balance judges it (lostanswer.h)
// against what it was before the send and what the send costs: taken, it
// ends as a send that succeeded; not taken, the purchase stays pending; what
// the balance cannot tell, the user is told, with how to check, and a
// second "立即发送" of the purchase asks before it sends again. The send is
// noted in the program folder before it goes out (PurchaseInDoubtFile), so
// that one whose program was killed, or whose window was closed while it
// was in doubt, is judged and told at the next "获取手机".
//
// The purchase says nothing itself: it reports each step to its window
// (TPurchaseTalk), which puts it in words, asks the user and offers the
// recharge, as the send engine leaves its summary to the windows' texts.
//
// Main thread only; every exchange waits as a gateway request does.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

struct GatewayExchange;
enum class TLostAnswer;

// Seconds the gateway has to answer a query's first page and a send (60);
// tests shorten it.
extern int PurchaseReplyTimeout;

// A purchase's send that went out and whose fate is not known yet, noted in
// the program folder: line 1 the command word ("GETVIP3", "GETMAC3"), line 2
// the balance before it, line 3 what it costs, line 4 when it went
// ("yyyy-MM-dd hh:mm:ss").
inline QString PurchaseInDoubtFile() { return QStringLiteral("PurchaseInDoubt.txt"); }
struct TPurchaseInDoubt {
    QString Word;
    qint64 BalanceBefore = 0;
    qint64 Cost = 0;
    QDateTime Sent;
};
// Put on the disk before the send goes out; false when it could not be.
bool WritePurchaseInDoubt(const TPurchaseInDoubt &doubt);
// False when no send is noted; a note that cannot be read whole is returned
// with Cost 0 (the balance cannot judge it).
bool ReadPurchaseInDoubt(TPurchaseInDoubt *doubt);
void ClearPurchaseInDoubt();

// A first-page reply: "#<word>1#SUC#" found "#" charge "#" pages "#", two
// characters, the sample numbers joined by ",", "<EOF>".
struct TPurchaseFirstPage {
    bool ok = false; // the fields read as numbers
    int found = 0, charge = 0, pages = 0;
    QStringList sample;
};
TPurchaseFirstPage ParsePurchaseFirstPage(const QString &reply);
// A next-page reply: "#<word>2#SUC#" field "#" field "#" sample "<EOF>".
QStringList ParsePurchaseNextPage(const QString &reply);
// "#GETBAL#SUC#" n "<EOF>": n; empty for any other reply.
QString ParseBalanceReply(const QString &reply);
// "返回手机个数：" found "  扣费总条数：" charge "  每个扣" x.x "条短信".
QString PurchaseResultText(int found, int charge);
// The counter under the text: its length (a double-byte character counts as
// one, cut to SmsLength), the parts on a mobile and a PHS, and the total
// over the numbers found.
QString PurchaseCounterText(const QString &text, int purchased);

// What became of a step of the purchase, for its window to tell.
enum class TPurchaseNews {
    UnsafeText,      // a field or the text holds the gateway's separator or end mark: nothing went
    Refused,         // the gateway refused the query, a page or the send ("ERR")
    BadFirstPage,    // the first page's figures are no numbers
    NoPurchase,      // "立即发送" before a query found numbers
    NoText,          // "立即发送" without a text
    SendBalanceFailed,     // the balance before the send was refused or never came: nothing went
    SendBalanceUnreadable, // the balance before the send is no number: nothing went
    BalanceLow,      // the balance does not cover the send: nothing went (the window offers the recharge)
    ConfirmSend,     // question: send now?
    NoteNotWritten,  // the send could not be noted in the program folder: nothing went
    Sent,            // the gateway took the send: the purchase is over
    NotSent,         // the send never reached the gateway (Reason: the transport's, if it said one)
    LostNotTaken,    // its answer was lost and the balance did not move: it did not go; the purchase stays
    LostInDoubt,     // its answer was lost and the balance cannot tell (Doubt): it is not sent again
    ResendInDoubt,   // question: send again this purchase's send that nothing can tell yet (Doubt, Balance)?
    DoubtTaken,      // at "立即发送": this purchase's send in doubt went (Doubt); the purchase is over, nothing more goes
    Balance,         // "余额查询": the balance (Balance)
    BalanceFailed,   // "余额查询": the balance could not be read
    BalanceNoAnswer, // "余额查询": the gateway closed the connection without an answer
    DoubtTakenAtBalance, // "余额查询": the send in doubt went (Doubt); the purchase is over
    DoubtStill,      // "余额查询": the send in doubt still cannot be told (Doubt, Balance)
    EarlierTaken,    // at "获取手机": a send left in doubt before went (Doubt)
    EarlierInDoubt,  // at "获取手机": a send left in doubt before cannot be told (Doubt); told once
};
struct TPurchaseNote {
    TPurchaseNews News;
    TPurchaseInDoubt Doubt; // the send in doubt the news is about
    qint64 Balance = -1;    // the balance read with it, -1 when none was
    QString Reason;         // NotSent: what the transport said, empty when it never connected
};
// The window's side: tell shows a note, ask asks a question and is true on
// the user's yes (without ask, nothing is asked and the answer is no).
struct TPurchaseTalk {
    std::function<void(const TPurchaseNote &)> tell;
    std::function<bool(const TPurchaseNote &)> ask;
};

class TTargetPurchase {
public:
    // word: "GETVIP" or "GETMAC".
    explicit TTargetPurchase(const QString &word);
    // Closes the kept connection while a purchase is pending.
    ~TTargetPurchase();
    TTargetPurchase(const TTargetPurchase &) = delete;
    TTargetPurchase &operator=(const TTargetPurchase &) = delete;

    int PurchasedCount = 0; // numbers found; 0 = no purchase pending
    int PurchaseCharge = 0; // messages the gateway will charge
    QStringList Sample;     // the sample numbers shown
    QString ResultText = QStringLiteral("返回手机个数：    扣费总条数：");

    // "获取手机" with the fields after the serial; true when a first page was
    // taken (Sample, ResultText and the counts are then set). A send an
    // earlier purchase left in doubt is judged and told first.
    bool Query(const QStringList &fields, const TPurchaseTalk &talk);
    // "立即发送"; true when the gateway took the send (this one, or the one
    // before it whose answer was lost: the purchase is then over).
    bool Send(const QString &text, const TPurchaseTalk &talk);
    // "余额查询" of a pending purchase, on its kept connection; with its
    // send in doubt, the balance judges it too.
    void Balance(const TPurchaseTalk &talk);
    // What a send costs: PurchaseCharge for each part of its text.
    qint64 SendCost(const QString &text) const;

private:
    QString request(const QString &word, const QStringList &fields, int timeoutSeconds, const TPurchaseTalk &talk,
                    GatewayExchange *info = nullptr, bool silent = false);
    // The kept connection, logged in again when the gateway closed it; false
    // when it cannot be (the transport has said why).
    bool keepConnection();
    // A new kept connection in place of any before it.
    bool logInAgain();
    // GETBAL on the kept connection, asked once more on a new one when the
    // gateway had closed the old one. An empty reply has been told: by the
    // transport, or (nothing came back) as noAnswer.
    QString keptBalance(TPurchaseNews noAnswer, const TPurchaseTalk &talk);
    // The purchase is over: the gateway sent its text.
    void finished();
    // The balance now judges the send noted in doubt; the note goes once it
    // is settled (taken or not), and stays while the balance cannot tell.
    TLostAnswer judgeDoubt(const TPurchaseInDoubt &doubt, int *balanceNow);
    QString m_word;
    bool m_open = false; // this purchase holds the kept connection
};
