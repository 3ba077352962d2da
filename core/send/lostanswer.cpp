/*
 * Judges whether a costly request whose reply was lost was carried out. For a named batch, GETRET
 * is asked first. Otherwise a freshly read balance is compared with the balance before the request
 * and with the request's cost. BalanceReply fetches the balance over HTTP or the socket,
 * ReadBalanceNow parses it, and JudgeBalance applies the rule. JudgeLostBatch chains these steps
 * and may show a box.
 */
#include "send/lostanswer.h"

#include "data/appglobals.h"
#include "gateway/gateway.h"
#include "gateway/httpgateway.h"
#include "messagebox.h"
#include "send/sendentry.h"

#include <QCoreApplication>

TGatewayAccess TGatewayAccess::Current(bool silent)
{
    return TGatewayAccess{HttpMode, silent};
}

QString BalanceReply(const TGatewayAccess &access, QString *message)
{
    if (access.Http) {
        int balance = 0;
        // The HTTP result is rendered as GETBAL reply text, so that callers parse both modes the
        // same way.
        return HttpGateway::GetBalance(AccountSerial, AccountPassword, &balance)
                   ? QStringLiteral("#GETBAL#SUC#") + QString::number(balance) + QStringLiteral("<EOF>")
                   : QStringLiteral("#GETBAL#ERR#<EOF>");
    }
    QString reply;
    GatewayExchange exchange;
    const QString command = BuildGatewayCommand(QStringLiteral("GETBAL"), {AccountSerial});
    if (!command.isEmpty())
        GatewayRequest(command, false, access.Silent, false, false, 0, nullptr, reply, &exchange);
    if (message)
        *message = exchange.message;
    // A reply cut short is none.
    return exchange.overLong ? QString() : reply;
}

int ReadBalanceNow(const TGatewayAccess &access)
{
    const QString reply = BalanceReply(access);
    // A missing reply, an error reply or unparsable text all give -1.
    if (reply.isEmpty() || reply == QLatin1String("#GETBAL#ERR#<EOF>"))
        return -1;
    bool ok = false;
    const int balance = BalanceText(reply).trimmed().toInt(&ok);
    return ok ? balance : -1;
}

TLostAnswer JudgeBalance(qint64 balanceBefore, qint64 cost, qint64 balanceNow)
{
    if (balanceNow < 0)
        return TLostAnswer::CannotTell;
    // It fell by exactly the request's cost, or by nothing; anything else
    // (another charge or a recharge meanwhile) cannot tell.
    const qint64 fell = balanceBefore - balanceNow;
    // With 100 before and a cost of 5: 95 now is Taken, 100 is NotTaken, and 90 or 105 is
    // CannotTell. A cost of 0 with no change is NotTaken.
    if (fell == cost && cost > 0)
        return TLostAnswer::Taken;
    return fell == 0 ? TLostAnswer::NotTaken : TLostAnswer::CannotTell;
}

TLostAnswer JudgeByBalance(qint64 balanceBefore, qint64 cost, const TGatewayAccess &access, int *balanceNow)
{
    const int balance = ReadBalanceNow(access);
    if (balanceNow)
        *balanceNow = balance;
    return JudgeBalance(balanceBefore, cost, balance);
}

TLostAnswer JudgeLostBatch(const TLostBatch &batch, QWidget *window, bool quiet, int *balanceNow, QString *lastBatch)
{
    // Both outputs are reset first, so they are defined on every return path.
    if (balanceNow)
        *balanceNow = -1;
    if (lastBatch)
        *lastBatch = QString();
    // GETRET knows the last batch it took: the one asked about, or another.
    if (!batch.Name.isEmpty()) {
        QString last;
        if (AskLastBatch(true, &last)) {
            if (lastBatch)
                *lastBatch = last.isNull() ? QStringLiteral("") : last;
            // Any other name from GETRET means this batch was not taken.
            return last == batch.Name ? TLostAnswer::Taken : TLostAnswer::NotTaken;
        }
    }
    const TLostAnswer answer = JudgeByBalance(batch.BalanceBefore, batch.Cost, TGatewayAccess::Current(), balanceNow);
    if (answer == TLostAnswer::CannotTell && !quiet)
        MsgBox::Show(UnknownBatchText(), QCoreApplication::instance() ? QCoreApplication::applicationName() : QString(),
                     MsgBox::Ok, MsgBox::Information, window);
    return answer;
}
