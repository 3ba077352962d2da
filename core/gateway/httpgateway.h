#pragma once
// HTTP mode: the gateway reached through HTTP POST requests instead of the
// kept TCP connection. The functions and their results are those that the
// senders, the account dialogs and the speed test call in HTTP mode; every
// account function takes the account serial and password first.
//
// Each call posts one request to http://<ServerHost>:<ServerPort>/gateway
// (through the HTTP proxy that Init names, when one is named; never the
// system proxy): the body is the login text
// "#LOGIN#args#serial#args#password<EOF>" followed by the command text of the
// same wire format as the socket mode, GBK; the answer's body is the
// gateway's reply text. Calls block the calling (main) thread for at most
// ReplyTimeout seconds and show no messages; the callers turn the results
// into the socket mode's reply texts and show their own messages.
//
// A call makes no request, and fails, when the module is not initialised,
// when a field holds "#args#" or "<EOF>", or while another call is waiting
// for its answer (a timer firing during the wait).
#include "gateway/gateway.h"

#include <QString>
#include <QStringList>

namespace HttpGateway {

// The account calls below tell the caller that asks (their last argument)
// what became of the request (GatewayOutcome, gateway.h): Accepted with
// true; Refused, LoginRefused, NotReached (also a field that cannot be sent
// or a module not initialised) or Unknown (the request went out, but its
// answer was lost, cut, over-long or not understood) with false.

// Proxy user and password, taken by the next Init (two empty texts: no
// authentication).
void InitPass(const QString &proxyUser, const QString &proxyPassword);
// mode "1" is the only mode: HTTP POST. An empty proxy host means no proxy;
// httpPort is the proxy's HTTP port. Another mode leaves the module
// uninitialised.
void Init(const QString &mode, const QString &proxyHost, const QString &httpPort);
// Drops the proxy and its credentials; later calls fail until the next Init.
void UnInit();
bool IsInitialised();

// True and the balance on "#GETBAL#SUC#" + number.
bool GetBalance(const QString &serial, const QString &password, int *balance, GatewayOutcome *outcome = nullptr);
// True when the gateway answered; text = "True" + separator + the batch's
// identification (from character 6) when the last unconfirmed batch arrived.
bool GetRet(const QString &serial, const QString &password, QString *text);
// True = accepted. False with *status 1: no answer (time-out, connection
// failure); *status 0: refused (an error reply, a refused login, a field that
// cannot be sent).
bool SendSMS2(const QString &serial, const QString &password, const QString &numbers, const QString &text,
              const QString &batchNumber, const QString &marker, int *status);
// schedule: ScheduleArgs ("#args#" + YYYYMMDDhhmm00).
bool SendScheSMS2(const QString &serial, const QString &password, const QString &numbers, const QString &text,
                  const QString &schedule, const QString &batchNumber, const QString &marker, int *status);
// schedule: the six fields cycle, count, day, time, start, end; messageCount:
// the number of messages as text. The last argument is not used.
bool SendTask(const QString &serial, const QString &password, const QString &numbers, const QString &text,
              const QStringList &schedule, const QString &messageCount, const QString &empty);
// items: number|||text|||number|||text...; schedule: ScheduleArgs or empty.
bool SendGXSMS(const QString &serial, const QString &password, int rowCount, const QString &items,
               const QString &schedule);
// True and the whole RECSMS success reply, cut to the caller's 2048-byte
// buffer. A caller that passes cut learns when the text is only the reply's
// beginning: true with *cut set when the reply did not fit the buffer;
// false with *cut set and text holding what was read when the reply reached
// MaxReplyBytes.
bool ReceiveSMS_(const QString &serial, const QString &password, QString *text, bool *cut = nullptr);
// True and the special service number. versionNumber is the installed
// version the socket mode sends with the query (empty when unknown).
bool GetCode(const QString &serial, const QString &password, QString *text,
             const QString &versionNumber = QString());
// True and "<DISCOUNT>" + coefficient + "</DISCOUNT>".
bool GetParas(const QString &serial, const QString &password, QString *text);
// channel "1" normal, "2" high-end. text: "1" when accepted, "-1" when not.
// The third argument is not used.
bool SetParas(const QString &serial, const QString &password, const QString &empty, const QString &channel,
              QString *text);
bool ChargUp(const QString &serial, const QString &password, const QString &cardNumber,
             const QString &cardPassword, GatewayOutcome *outcome = nullptr);
bool UDPPwd(const QString &serial, const QString &password, const QString &newPassword,
            GatewayOutcome *outcome = nullptr);
bool RegTrans(const QString &serial, const QString &password, const QString &numbers,
              GatewayOutcome *outcome = nullptr);
bool CancleTrans(const QString &serial, const QString &password, GatewayOutcome *outcome = nullptr);
bool RegReply(const QString &serial, const QString &password, const QString &replyText,
              GatewayOutcome *outcome = nullptr);
bool CancleReply(const QString &serial, const QString &password, GatewayOutcome *outcome = nullptr);

// The proxy settings Init and InitPass took, for tests and the settings window
// (empty when no proxy is in use).
QString ProxyHostInUse();
QString ProxyPortInUse();
QString ProxyUserInUse();

} // namespace HttpGateway
