#pragma once
// Account operations on the gateway: recharge with a prepaid card, change of
// the account password, forwarding of received messages, the gateway's own
// automatic reply and the upstream reply content. Each operation is one
// gateway command (socket mode) or one call of the HTTP-mode module, followed
// by a message box with the gateway's answer. A request that reached the
// gateway but whose answer was lost, cut, over-long or not understood is
// told apart from one that never went: it may have taken effect.
//
// Outside text only reaches the gateway through BuildGatewayCommand: a field
// holding "#args#" or "<EOF>" refuses the operation before anything is sent.
// The account password is never written to a log.
#include "gateway/gateway.h"

#include <QString>
#include <QStringList>
#include <functional>


// Each operation returns what became of its request (GatewayOutcome,
// gateway.h): Accepted, Refused, LoginRefused and NotReached (nothing
// changed at the gateway; the transport has said why), Unknown (it may have
// taken effect), NotSent (a field that cannot be framed: refused here).

// Set while a customer form keeps its own gateway connection open: the
// recharge then goes over that connection without a new login and leaves it open.
extern bool RechargeFromCustomerForm;

// Send one prepared request text with GatewayRequest (login, not silent,
// closed afterwards) and show the message of its reply.
GatewayOutcome ChargeAccount(const QString &request);
// LoginRefused: the gateway refused the login with the stored password,
// which is then not shown (the caller tells what it means).
GatewayOutcome PasswordChange(const QString &request);
GatewayOutcome ForwardingRequest(const QString &request);
GatewayOutcome ReplyServiceRequest(const QString &request);
GatewayOutcome UpstreamContentRequest(const QString &request);

// The operations as the windows run them, socket or HTTP mode by HttpMode.
// An Unknown recharge says that it may have gone through.
GatewayOutcome RechargeAccount(const QString &cardNumber, const QString &cardPassword);
// The program takes the new password (table Account, AccountPassword and
// regedit.ini when it exists) only once the gateway is known to hold it: on
// acceptance, or when the answer was lost and a login with the new password
// then works (a balance query); Accepted then. The same check runs when the
// gateway refuses the login with the stored password, so that repeating a
// change whose answer was lost lets the program follow the gateway. While it
// cannot be told, the program keeps the old password and says which one to
// try (Unknown).
GatewayOutcome ChangeAccountPassword(const QString &typedCurrent, const QString &newPassword);
// on: REGTRANS with the numbers joined by ","; off: CANCELTRANS.
GatewayOutcome SetForwarding(bool on, const QStringList &numbers);
// on: REGREPLY with the text; off: CANCELREPLY.
GatewayOutcome SetReplyService(bool on, const QString &text);
// SETMO with the content; socket mode only (NotSent in HTTP mode).
GatewayOutcome SetUpstreamContent(const QString &content);
