#pragma once
// The one judgement of a request that costs money and whose answer was lost
// (the connection closed, the answer came too late, cut short or not at
// all): did the gateway take it? The gateway does not say; what tells is the
// balance, read anew, against what it was before the request went out and
// what the request costs: it fell by exactly the cost (taken), it did not
// move (not taken), anything else (it cannot be read, or something else
// moved it too: another charge, a recharge) cannot tell. Every send kind
// judges its lost batches here (the SMS engine, the personalised and the
// multimedia sends, a task's SENDTASK), and so may any other caller with a
// request of known cost (the target purchase's GETVIP3 and GETMAC3).
//
// A request that is never sent again has this judgement to go by: a caller
// that cannot tell sends nothing again and tells the user so.
//
// Main thread only; the balance is one exchange that waits as every
// gateway request does (gatewaywait.h).
#include <QString>

class QWidget;

// What the balance tells of a request whose answer was lost.
enum class TLostAnswer {
    Taken,      // the balance fell by exactly the request's cost: the gateway carried it out
    NotTaken,   // the balance did not move: it did not
    CannotTell, // the balance cannot be read, or it moved by anything else
};

// How the judgement reaches the gateway for the balance: the GETBAL
// exchange of its own (socket mode: a connection and a login of its own,
// with the account and the network settings in use; a kept connection stays
// as it is), or the HTTP-mode module's GetBalance.
struct TGatewayAccess {
    bool Http = false;   // through the HTTP-mode module
    bool Silent = false; // the transport shows no box of its own ("连接超时", "登陆失败", ...)
    // The program's settings: HTTP mode as the network settings chose it.
    static TGatewayAccess Current(bool silent = false);
};

// The GETBAL reply as it came (HTTP mode: the call's result as the same
// text, "#GETBAL#ERR#<EOF>" on failure); empty in socket mode when nothing
// came back (the transport has said why, unless silent; *message, when
// given, gets what it had to say).
QString BalanceReply(const TGatewayAccess &access, QString *message = nullptr);
// The balance in SMS units now, or -1 when it cannot be read.
int ReadBalanceNow(const TGatewayAccess &access);

// The rule itself, on a balance already read: balanceBefore is the balance
// before the request went out (less what requests answered since then
// cost), cost what the request costs (a cost of 0 is never taken),
// balanceNow the balance read since (-1 when it could not be read). Every
// judgement and every later settlement of a batch in doubt by the balance
// (sendentry.h) goes by this one.
TLostAnswer JudgeBalance(qint64 balanceBefore, qint64 cost, qint64 balanceNow);
// The judgement with the balance read now (JudgeBalance). *balanceNow (when
// given) gets the balance read, -1 when it could not be read.
TLostAnswer JudgeByBalance(qint64 balanceBefore, qint64 cost, const TGatewayAccess &access,
                           int *balanceNow = nullptr);

// A batch of a send whose answer was lost, judged before the send goes on
// or sums up.
struct TLostBatch {
    qint64 BalanceBefore = 0; // the send's balance before it, less what its answered batches cost
    qint64 Cost = 0;          // what the batch costs
    // The identification (batch number "," marker) of a batch GETRET can
    // name (an SMS bulk batch or number file): GETRET judges it first, the
    // balance only when GETRET does not answer. Empty: the balance alone.
    QString Name;
};
// GETRET (for a named batch) or the balance judges it, over connections of
// their own (the balance as the program's settings reach it, the
// transport's boxes shown). A batch neither can judge shows the box
// UnknownBatchText, unless quiet: captioned with the program's title, owned
// by window. *balanceNow: as JudgeByBalance (-1 also when GETRET judged);
// *lastBatch: the batch GETRET named when it was asked and answered (null
// otherwise).
TLostAnswer JudgeLostBatch(const TLostBatch &batch, QWidget *window, bool quiet, int *balanceNow = nullptr,
                           QString *lastBatch = nullptr);

// The box of a batch whose fate nothing can tell yet.
inline QString UnknownBatchText()
{
    return QStringLiteral("系统无法得到最后一批的状态,如果余额变化了就说明发送成功");
}
