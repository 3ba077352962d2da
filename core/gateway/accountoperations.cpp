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

// Sends request and turns its reply into a message: the table's success and
// failure texts; a request that never went or whose answer is not known is
// left to the operation. The password change shows its success message
// itself, after the local updates. With loginRefused given, a refused login
// shows nothing here (*loginRefused tells it; the operation explains it);
// the transport's other messages show as usual.
AccountReply Exchange(const QString &request, bool showSuccess = true, bool *loginRefused = nullptr)
{
    const QString word = RequestWord(request);
    if (request.isEmpty() || word.isEmpty()) {
        MsgBox::Show(NotSentText);
        return AccountReply::NotSent;
    }
    const bool kept = word == QLatin1String("CHARGE") && RechargeFromCustomerForm;
    QString reply;
    GatewayOutcome outcome;
    GatewayRequest(request, kept, loginRefused != nullptr, kept, false, 0, nullptr, reply, &outcome);
    if (loginRefused) {
        *loginRefused = outcome.loginRefused;
        if (outcome.reported && !outcome.loginRefused)
            MsgBox::Show(outcome.message);
    }
    const Messages m = ReplyMessages().value(word);
    if (reply == QLatin1Char('#') + word + QLatin1String("#SUC#<EOF>")) {
        if (showSuccess)
            MsgBox::Show(m.success);
        return AccountReply::Accepted;
    }
    if (reply == QLatin1Char('#') + word + QLatin1String("#ERR#<EOF>") || reply == GatewayMark::BareError) {
        MsgBox::Show(m.failure);
        return AccountReply::Refused;
    }
    return outcome.sent ? AccountReply::Unknown : AccountReply::NotReached;
}

// An HTTP-mode call's result as the socket mode's: the table's texts (the
// password's without "!"), shown for success and for a failure the gateway
// answered or that never reached it; an unknown outcome is the operation's.
AccountReply HttpReply(bool ok, HttpGateway::CallFailure failure, const QString &word, bool showMessages = true,
                       bool *loginRefused = nullptr)
{
    using HttpGateway::CallFailure;
    if (loginRefused)
        *loginRefused = !ok && failure == CallFailure::LoginRefused;
    if (!ok && failure == CallFailure::Unknown)
        return AccountReply::Unknown;
    if (showMessages) {
        const Messages m = ReplyMessages().value(word);
        QString text = ok ? m.success : m.failure;
        if (word == QLatin1String("UDPPWD"))
            text.chop(1);
        MsgBox::Show(text);
    }
    if (ok)
        return AccountReply::Accepted;
    return failure == CallFailure::Refused ? AccountReply::Refused : AccountReply::NotReached;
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
    if (HttpMode) {
        HttpGateway::CallFailure failure = HttpGateway::CallFailure::Unknown;
        if (HttpGateway::GetBalance(AccountSerial, password, nullptr, &failure))
            return PasswordCheck::Works;
        return failure == HttpGateway::CallFailure::LoginRefused ? PasswordCheck::Refused : PasswordCheck::Unknown;
    }
    const QString stored = AccountPassword;
    AccountPassword = password;
    QString reply;
    GatewayOutcome outcome;
    GatewayRequest(Command(QStringLiteral("GETBAL"), {AccountSerial}), false, true, false, false, 0, nullptr, reply,
                   &outcome);
    AccountPassword = stored;
    if (outcome.complete && reply.startsWith(QLatin1String("#GETBAL#SUC#")))
        return PasswordCheck::Works;
    return outcome.loginRefused ? PasswordCheck::Refused : PasswordCheck::Unknown;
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

AccountReply ChargeAccount(const QString &request) { return Exchange(request); }
AccountReply PasswordChange(const QString &request, bool *loginRefused)
{
    return Exchange(request, false, loginRefused);
}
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
        HttpGateway::CallFailure failure = HttpGateway::CallFailure::Unknown;
        const bool ok = HttpGateway::ChargUp(AccountSerial, AccountPassword, cardNumber, cardPassword, &failure);
        r = HttpReply(ok, failure, QStringLiteral("CHARGE"));
    } else {
        r = ChargeAccount(Command(QStringLiteral("CHARGE"), {AccountSerial, cardNumber, cardPassword}));
    }
    // The card may have been used: the balance tells.
    if (r == AccountReply::Unknown)
        MsgBox::Show(QStringLiteral("没有收到网关的完整应答，充值可能已经成功。请先查询余额，再决定是否重新充值"));
    return r;
}

AccountReply ChangeAccountPassword(const QString &typedCurrent, const QString &newPassword)
{
    AccountReply r;
    bool loginRefused = false;
    if (HttpMode) {
        if (!IsSafeGatewayField(typedCurrent) || !IsSafeGatewayField(newPassword)) {
            MsgBox::Show(NotSentText);
            return AccountReply::NotSent;
        }
        HttpGateway::CallFailure failure = HttpGateway::CallFailure::Unknown;
        const bool ok = HttpGateway::UDPPwd(AccountSerial, AccountPassword, newPassword, &failure);
        r = HttpReply(ok, failure, QStringLiteral("UDPPWD"), false, &loginRefused);
    } else {
        r = PasswordChange(Command(QStringLiteral("UDPPWD"), {AccountSerial, typedCurrent, newPassword}),
                           &loginRefused);
    }
    if (r == AccountReply::NotSent)
        return r;
    if (r == AccountReply::Accepted) {
        TakePassword(newPassword);
        MsgBox::Show(HttpMode ? QStringLiteral("更改软件序列号密码成功") : QStringLiteral("更改软件序列号密码成功!"));
        return r;
    }
    // The answer was lost, or the gateway no longer takes the stored
    // password (a change whose answer was lost before): ask which it takes.
    if (r == AccountReply::Unknown || loginRefused) {
        const PasswordCheck check = CheckPassword(newPassword);
        if (check == PasswordCheck::Works) {
            TakePassword(newPassword);
            MsgBox::Show(r == AccountReply::Unknown
                             ? QStringLiteral("没有收到网关的完整应答，但网关已经接受新密码：密码已更改，程序已改用新密码")
                             : QStringLiteral("网关已经在使用新密码（上次更改已经生效）：程序已改用新密码"));
            return AccountReply::Accepted;
        }
        if (r == AccountReply::Unknown) {
            MsgBox::Show(check == PasswordCheck::Refused
                             ? QStringLiteral("没有收到网关的完整应答；网关不接受新密码，密码未更改，请继续使用原密码")
                             : QStringLiteral("没有收到网关的完整应答，新密码可能已经生效。程序仍使用原密码；"
                                              "如果以后登录网关时提示“登陆失败”，请再次打开“修改序列号密码”，"
                                              "原密码填原来的密码，新密码填这次的新密码：程序确认网关已使用新密码后就会改用它"));
            return r;
        }
        // Neither password logs in: the stored one was refused.
        if (!HttpMode) {
            MsgBox::Show(QStringLiteral("登陆失败"));
            return r;
        }
    }
    if (HttpMode)
        MsgBox::Show(QStringLiteral("更改软件序列号密码失败"));
    else if (r == AccountReply::NotReached)
        MsgBox::Show(QStringLiteral("没有收到网关的应答，密码未更改"));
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
        HttpGateway::CallFailure failure = HttpGateway::CallFailure::Unknown;
        return on ? HttpReply(HttpGateway::RegTrans(AccountSerial, AccountPassword, joined, &failure), failure,
                              QStringLiteral("REGTRANS"))
                  : HttpReply(HttpGateway::CancleTrans(AccountSerial, AccountPassword, &failure), failure,
                              QStringLiteral("CANCELTRANS"));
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
        HttpGateway::CallFailure failure = HttpGateway::CallFailure::Unknown;
        return on ? HttpReply(HttpGateway::RegReply(AccountSerial, AccountPassword, text, &failure), failure,
                              QStringLiteral("REGREPLY"))
                  : HttpReply(HttpGateway::CancleReply(AccountSerial, AccountPassword, &failure), failure,
                              QStringLiteral("CANCELREPLY"));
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
