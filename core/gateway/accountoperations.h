#pragma once
// Account operations on the gateway: recharge with a prepaid card, change of
// the account password, forwarding of received messages, the gateway's own
// automatic reply and the upstream reply content. Each operation is one
// gateway command (socket mode) or one call of the HTTP-mode module, followed
// by a message box with the gateway's answer.
//
// Outside text only reaches the gateway through BuildGatewayCommand: a field
// holding "#args#" or "<EOF>" refuses the operation before anything is sent.
// The account password is never written to a log.
#include <QString>
#include <QStringList>
#include <functional>


// How the gateway answered.
enum class AccountReply {
    Accepted,  // "#" + word + "#SUC#<EOF>" (HTTP mode: true)
    Refused,   // "#" + word + "#ERR#<EOF>" or "#ERR#<EOF>" (HTTP mode: false)
    NoAnswer,  // empty reply: time-out or no connection
    Other,     // any other reply; no message
    NotSent,   // refused locally (a field that cannot be framed)
};

// Set while a customer form keeps its own gateway connection open: the
// recharge then goes over that connection without a new login and leaves it open.
extern bool RechargeFromCustomerForm;

// Send one prepared request text with GatewayRequest (login, not silent,
// closed afterwards) and show the message of its reply.
AccountReply ChargeAccount(const QString &request);
AccountReply PasswordChange(const QString &request);
AccountReply ForwardingRequest(const QString &request);
AccountReply ReplyServiceRequest(const QString &request);
AccountReply UpstreamContentRequest(const QString &request);

// The operations as the windows run them, socket or HTTP mode by HttpMode.
AccountReply RechargeAccount(const QString &cardNumber, const QString &cardPassword);
// On acceptance only: table Account, AccountPassword and regedit.ini (when it
// exists) take the new password, then the success message.
AccountReply ChangeAccountPassword(const QString &typedCurrent, const QString &newPassword);
// on: REGTRANS with the numbers joined by ","; off: CANCELTRANS.
AccountReply SetForwarding(bool on, const QStringList &numbers);
// on: REGREPLY with the text; off: CANCELREPLY.
AccountReply SetReplyService(bool on, const QString &text);
// SETMO with the content; socket mode only (NotSent in HTTP mode).
AccountReply SetUpstreamContent(const QString &content);
