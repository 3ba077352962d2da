#include "gateway/accountoperations.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gateway/httpgateway.h"
#include "messagebox.h"
#include "data/rights.h"
#include "data/settings.h"


bool RechargeFromCustomerForm = false;

namespace {

struct Messages {
    QString success;
    QString failure;
};

const QHash<QString, Messages> &ReplyMessages()
{
    static const QHash<QString, Messages> table{
        {"CHARGE", {QStringLiteral("充值成功"), QStringLiteral("充值失败")}},
        {"UDPPWD", {QStringLiteral("更改软件序列号密码成功!"), QStringLiteral("更改软件序列号密码失败!")}},
        {"REGTRANS", {QStringLiteral("申请转发成功!"), QStringLiteral("申请转发失败!")}},
        {"CANCELTRANS", {QStringLiteral("取消转发成功!"), QStringLiteral("取消转发失败!")}},
        {"REGREPLY", {QStringLiteral("申请回复成功!"), QStringLiteral("申请回复失败!")}},
        {"CANCELREPLY", {QStringLiteral("取消回复成功!"), QStringLiteral("取消回复失败!")}},
        {"SETMO", {QStringLiteral("设置MO下发内容成功!"), QStringLiteral("设置MO下发内容失败!")}},
    };
    return table;
}

const QString NotSentText = QStringLiteral("内容中不能含有“#args#”或“<EOF>”，未发送");

// The word of a request text "#WORD#args#...<EOF>".
QString RequestWord(const QString &request)
{
    if (!request.startsWith(QLatin1Char('#')))
        return QString();
    const int end = request.indexOf(QLatin1Char('#'), 1);
    const int eof = request.indexOf(QLatin1String("<EOF>"), 1);
    const int stop = end < 0 ? eof : (eof < 0 ? end : qMin(end, eof));
    return stop < 0 ? QString() : request.mid(1, stop - 1);
}

// Sends request and turns its reply into a message. The password change
// shows its success message itself, after the local updates.
AccountReply Exchange(const QString &request, bool showSuccess = true)
{
    const QString word = RequestWord(request);
    if (request.isEmpty() || word.isEmpty()) {
        MsgBox::Show(NotSentText);
        return AccountReply::NotSent;
    }
    const bool kept = word == QLatin1String("CHARGE") && RechargeFromCustomerForm;
    QString reply;
    GatewayRequest(request, kept, false, kept, false, 0, nullptr, reply);
    const Messages m = ReplyMessages().value(word);
    if (reply == QLatin1Char('#') + word + QLatin1String("#SUC#<EOF>")) {
        if (showSuccess)
            MsgBox::Show(m.success);
        return AccountReply::Accepted;
    }
    if (reply == QLatin1Char('#') + word + QLatin1String("#ERR#<EOF>") || reply == QLatin1String("#ERR#<EOF>")) {
        MsgBox::Show(m.failure);
        return AccountReply::Refused;
    }
    return reply.isEmpty() ? AccountReply::NoAnswer : AccountReply::Other;
}

AccountReply HttpResult(bool ok, const QString &success, const QString &failure, bool showSuccess = true)
{
    if (ok && showSuccess)
        MsgBox::Show(success);
    if (!ok)
        MsgBox::Show(failure);
    return ok ? AccountReply::Accepted : AccountReply::Refused;
}

QString Command(const QString &word, const QStringList &fields)
{
    bool refused = false;
    const QString text = BuildGatewayCommand(word, fields, &refused);
    return refused ? QString() : text;
}

} // namespace

AccountReply ChargeAccount(const QString &request) { return Exchange(request); }
AccountReply PasswordChange(const QString &request) { return Exchange(request, false); }
AccountReply ForwardingRequest(const QString &request) { return Exchange(request); }
AccountReply ReplyServiceRequest(const QString &request) { return Exchange(request); }
AccountReply UpstreamContentRequest(const QString &request) { return Exchange(request); }

AccountReply RechargeAccount(const QString &cardNumber, const QString &cardPassword)
{
    AccountReply r;
    if (HttpMode) {
        if (!IsSafeGatewayField(cardNumber) || !IsSafeGatewayField(cardPassword)) {
            MsgBox::Show(NotSentText);
            return AccountReply::NotSent;
        }
        r = HttpResult(HttpGateway::ChargUp(AccountSerial, AccountPassword, cardNumber, cardPassword),
                       QStringLiteral("充值成功"), QStringLiteral("充值失败"));
    } else {
        r = ChargeAccount(Command(QStringLiteral("CHARGE"), {AccountSerial, cardNumber, cardPassword}));
    }
    // Without an answer the card may or may not have been used: say so.
    if (r == AccountReply::NoAnswer)
        MsgBox::Show(QStringLiteral("没有收到网关的应答，充值结果未知，请稍后查询余额"));
    return r;
}

AccountReply ChangeAccountPassword(const QString &typedCurrent, const QString &newPassword)
{
    AccountReply r;
    if (HttpMode) {
        if (!IsSafeGatewayField(typedCurrent) || !IsSafeGatewayField(newPassword)) {
            MsgBox::Show(NotSentText);
            return AccountReply::NotSent;
        }
        r = HttpGateway::UDPPwd(AccountSerial, AccountPassword, newPassword) ? AccountReply::Accepted
                                                                           : AccountReply::Refused;
    } else {
        r = PasswordChange(Command(QStringLiteral("UDPPWD"), {AccountSerial, typedCurrent, newPassword}));
    }
    if (r == AccountReply::Accepted) {
        // The gateway already holds the new password: the program follows it
        // even when the table cannot be updated ("操作失败" then).
        ExecSqlStatement(QStringLiteral("update Account set passwd=? where RegSerial=?"), false,
                         {newPassword, AccountSerial});
        AccountPassword = newPassword;
        WriteAccountPassword(newPassword);
        MsgBox::Show(HttpMode ? QStringLiteral("更改软件序列号密码成功") : QStringLiteral("更改软件序列号密码成功!"));
    } else if (HttpMode) {
        MsgBox::Show(QStringLiteral("更改软件序列号密码失败"));
    } else if (r == AccountReply::NoAnswer) {
        MsgBox::Show(QStringLiteral("没有收到网关的应答，密码未更改"));
    }
    return r;
}

AccountReply SetForwarding(bool on, const QStringList &numbers)
{
    if (HttpMode) {
        const QString joined = numbers.join(QLatin1Char(','));
        if (on && !IsSafeGatewayField(joined)) {
            MsgBox::Show(NotSentText);
            return AccountReply::NotSent;
        }
        return on ? HttpResult(HttpGateway::RegTrans(AccountSerial, AccountPassword, joined),
                               QStringLiteral("申请转发成功!"), QStringLiteral("申请转发失败!"))
                  : HttpResult(HttpGateway::CancleTrans(AccountSerial, AccountPassword),
                               QStringLiteral("取消转发成功!"), QStringLiteral("取消转发失败!"));
    }
    return ForwardingRequest(on ? Command(QStringLiteral("REGTRANS"), {AccountSerial, numbers.join(QLatin1Char(','))})
                                : Command(QStringLiteral("CANCELTRANS"), {AccountSerial}));
}

AccountReply SetReplyService(bool on, const QString &text)
{
    if (HttpMode) {
        if (on && !IsSafeGatewayField(text)) {
            MsgBox::Show(NotSentText);
            return AccountReply::NotSent;
        }
        return on ? HttpResult(HttpGateway::RegReply(AccountSerial, AccountPassword, text),
                               QStringLiteral("申请回复成功!"), QStringLiteral("申请回复失败!"))
                  : HttpResult(HttpGateway::CancleReply(AccountSerial, AccountPassword),
                               QStringLiteral("取消回复成功!"), QStringLiteral("取消回复失败!"));
    }
    return ReplyServiceRequest(on ? Command(QStringLiteral("REGREPLY"), {AccountSerial, text})
                                  : Command(QStringLiteral("CANCELREPLY"), {AccountSerial}));
}

AccountReply SetUpstreamContent(const QString &content)
{
    if (HttpMode)
        return AccountReply::NotSent;
    return UpstreamContentRequest(Command(QStringLiteral("SETMO"), {AccountSerial, content}));
}
