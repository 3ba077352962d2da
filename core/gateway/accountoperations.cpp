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

// Sends request and turns its reply into a message: the table's success and
// failure texts; a request that never went or whose answer is not known is
// left to the operation. The password change shows its success message
// itself, after the local updates. quietRefusedLogin: a refused login shows
// nothing here (the operation explains it); the transport's other messages
// show as usual.
GatewayOutcome Exchange(const QString &request, bool showSuccess = true, bool quietRefusedLogin = false)
{
    const QString word = RequestWord(request);
    if (request.isEmpty() || word.isEmpty()) {
        MsgBox::Show(NotSentText);
        return GatewayOutcome::NotSent;
    }
    const bool kept = word == QLatin1String("CHARGE") && RechargeFromCustomerForm;
    QString reply;
    GatewayExchange exchange;
    GatewayRequest(request, kept, quietRefusedLogin, kept, false, 0, nullptr, reply, &exchange);
    if (quietRefusedLogin && exchange.reported && exchange.outcome != GatewayOutcome::LoginRefused)
        MsgBox::Show(exchange.message);
    const Messages m = ReplyMessages().value(word);
    if (exchange.outcome == GatewayOutcome::Accepted && reply == QLatin1Char('#') + word + QLatin1String("#SUC#<EOF>")) {
        if (showSuccess)
            MsgBox::Show(m.success);
        return GatewayOutcome::Accepted;
    }
    if (exchange.outcome == GatewayOutcome::Refused) {
        MsgBox::Show(m.failure);
        return GatewayOutcome::Refused;
    }
    // A success reply with data behind it is not the answer of these commands.
    return exchange.outcome == GatewayOutcome::Accepted ? GatewayOutcome::Unknown : exchange.outcome;
}

// An HTTP-mode call's result as the socket mode's: the table's texts (the
// password's without "!"), shown for success and for a failure the gateway
// answered or that never reached it; an unknown outcome is the operation's.
GatewayOutcome HttpReply(GatewayOutcome outcome, const QString &word, bool showMessages = true)
{
    if (outcome == GatewayOutcome::Unknown)
        return outcome;
    if (showMessages) {
        const Messages m = ReplyMessages().value(word);
        QString text = outcome == GatewayOutcome::Accepted ? m.success : m.failure;
        if (word == QLatin1String("UDPPWD"))
            text.chop(1);
        MsgBox::Show(text);
    }
    return outcome;
}

QString Command(const QString &word, const QStringList &fields)
{
    bool refused = false;
    const QString text = BuildGatewayCommand(word, fields, &refused);
    return refused ? QString() : text;
}

// Whether the gateway takes password now: a balance query that logs in with
// it, silent.
enum class PasswordCheck { Works, Refused, Unknown };

PasswordCheck CheckPassword(const QString &password)
{
    GatewayOutcome outcome = GatewayOutcome::Unknown;
    if (HttpMode) {
        HttpGateway::GetBalance(AccountSerial, password, nullptr, &outcome);
    } else {
        const QString stored = AccountPassword;
        AccountPassword = password;
        QString reply;
        GatewayExchange exchange;
        GatewayRequest(Command(QStringLiteral("GETBAL"), {AccountSerial}), false, true, false, false, 0, nullptr,
                       reply, &exchange);
        AccountPassword = stored;
        outcome = exchange.outcome;
    }
    return outcome == GatewayOutcome::Accepted       ? PasswordCheck::Works
           : outcome == GatewayOutcome::LoginRefused ? PasswordCheck::Refused
                                                     : PasswordCheck::Unknown;
}

// The program follows the gateway's new password. The gateway already holds
// it: the program takes it even when the table cannot be updated ("操作失败" then).
void TakePassword(const QString &newPassword)
{
    ExecSqlStatement(QStringLiteral("update Account set passwd=? where RegSerial=?"), false,
                     {newPassword, AccountSerial});
    AccountPassword = newPassword;
    WriteAccountPassword(newPassword);
}

} // namespace

GatewayOutcome ChargeAccount(const QString &request) { return Exchange(request); }
GatewayOutcome PasswordChange(const QString &request) { return Exchange(request, false, true); }
GatewayOutcome ForwardingRequest(const QString &request) { return Exchange(request); }
GatewayOutcome ReplyServiceRequest(const QString &request) { return Exchange(request); }
GatewayOutcome UpstreamContentRequest(const QString &request) { return Exchange(request); }

GatewayOutcome RechargeAccount(const QString &cardNumber, const QString &cardPassword)
{
    GatewayOutcome r;
    if (HttpMode) {
        if (!IsSafeGatewayField(cardNumber) || !IsSafeGatewayField(cardPassword)) {
            MsgBox::Show(NotSentText);
            return GatewayOutcome::NotSent;
        }
        GatewayOutcome outcome = GatewayOutcome::Unknown;
        HttpGateway::ChargUp(AccountSerial, AccountPassword, cardNumber, cardPassword, &outcome);
        r = HttpReply(outcome, QStringLiteral("CHARGE"));
    } else {
        r = ChargeAccount(Command(QStringLiteral("CHARGE"), {AccountSerial, cardNumber, cardPassword}));
    }
    // The card may have been used: the balance tells.
    if (r == GatewayOutcome::Unknown)
        MsgBox::Show(QStringLiteral("没有收到网关的完整应答，充值可能已经成功。请先查询余额，再决定是否重新充值"));
    return r;
}

GatewayOutcome ChangeAccountPassword(const QString &typedCurrent, const QString &newPassword)
{
    GatewayOutcome r;
    if (HttpMode) {
        if (!IsSafeGatewayField(typedCurrent) || !IsSafeGatewayField(newPassword)) {
            MsgBox::Show(NotSentText);
            return GatewayOutcome::NotSent;
        }
        GatewayOutcome outcome = GatewayOutcome::Unknown;
        HttpGateway::UDPPwd(AccountSerial, AccountPassword, newPassword, &outcome);
        r = HttpReply(outcome, QStringLiteral("UDPPWD"), false);
    } else {
        r = PasswordChange(Command(QStringLiteral("UDPPWD"), {AccountSerial, typedCurrent, newPassword}));
    }
    if (r == GatewayOutcome::NotSent)
        return r;
    if (r == GatewayOutcome::Accepted) {
        TakePassword(newPassword);
        MsgBox::Show(HttpMode ? QStringLiteral("更改软件序列号密码成功") : QStringLiteral("更改软件序列号密码成功!"));
        return r;
    }
    // The answer was lost, or the gateway no longer takes the stored
    // password (a change whose answer was lost before): ask which it takes.
    if (r == GatewayOutcome::Unknown || r == GatewayOutcome::LoginRefused) {
        const PasswordCheck check = CheckPassword(newPassword);
        if (check == PasswordCheck::Works) {
            TakePassword(newPassword);
            MsgBox::Show(r == GatewayOutcome::Unknown
                             ? QStringLiteral("没有收到网关的完整应答，但网关已经接受新密码：密码已更改，程序已改用新密码")
                             : QStringLiteral("网关已经在使用新密码（上次更改已经生效）：程序已改用新密码"));
            return GatewayOutcome::Accepted;
        }
        if (r == GatewayOutcome::Unknown) {
            MsgBox::Show(check == PasswordCheck::Refused
                             ? QStringLiteral("没有收到网关的完整应答；网关不接受新密码，密码未更改，请继续使用原密码")
                             : QStringLiteral("没有收到网关的完整应答，新密码可能已经生效。程序仍使用原密码；"
                                              "如果以后登录网关时提示“登陆失败”，请再次打开“修改序列号密码”，"
                                              "原密码填原来的密码，新密码填这次的新密码：程序确认网关已使用新密码后就会改用它"));
            return r;
        }
    }
    if (HttpMode)
        MsgBox::Show(QStringLiteral("更改软件序列号密码失败"));
    else if (r == GatewayOutcome::LoginRefused) // neither password logs in: the stored one was refused
        MsgBox::Show(QStringLiteral("登陆失败"));
    else if (r == GatewayOutcome::NotReached)
        MsgBox::Show(QStringLiteral("没有收到网关的应答，密码未更改"));
    return r;
}

GatewayOutcome SetForwarding(bool on, const QStringList &numbers)
{
    if (HttpMode) {
        const QString joined = numbers.join(QLatin1Char(','));
        if (on && !IsSafeGatewayField(joined)) {
            MsgBox::Show(NotSentText);
            return GatewayOutcome::NotSent;
        }
        GatewayOutcome outcome = GatewayOutcome::Unknown;
        if (on)
            HttpGateway::RegTrans(AccountSerial, AccountPassword, joined, &outcome);
        else
            HttpGateway::CancleTrans(AccountSerial, AccountPassword, &outcome);
        return HttpReply(outcome, on ? QStringLiteral("REGTRANS") : QStringLiteral("CANCELTRANS"));
    }
    return ForwardingRequest(on ? Command(QStringLiteral("REGTRANS"), {AccountSerial, numbers.join(QLatin1Char(','))})
                                : Command(QStringLiteral("CANCELTRANS"), {AccountSerial}));
}

GatewayOutcome SetReplyService(bool on, const QString &text)
{
    if (HttpMode) {
        if (on && !IsSafeGatewayField(text)) {
            MsgBox::Show(NotSentText);
            return GatewayOutcome::NotSent;
        }
        GatewayOutcome outcome = GatewayOutcome::Unknown;
        if (on)
            HttpGateway::RegReply(AccountSerial, AccountPassword, text, &outcome);
        else
            HttpGateway::CancleReply(AccountSerial, AccountPassword, &outcome);
        return HttpReply(outcome, on ? QStringLiteral("REGREPLY") : QStringLiteral("CANCELREPLY"));
    }
    return ReplyServiceRequest(on ? Command(QStringLiteral("REGREPLY"), {AccountSerial, text})
                                  : Command(QStringLiteral("CANCELREPLY"), {AccountSerial}));
}

GatewayOutcome SetUpstreamContent(const QString &content)
{
    if (HttpMode)
        return GatewayOutcome::NotSent;
    return UpstreamContentRequest(Command(QStringLiteral("SETMO"), {AccountSerial, content}));
}
