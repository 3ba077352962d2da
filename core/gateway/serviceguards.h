#pragma once
// The checks before a value-added service (e-mail, fax, MMS, voice,
// charge-on-behalf): the transport, the server and the gateway's own
// permission query for the account. Each shows its message when it fails.
#include <QString>

// The services of the permission query.
enum ServiceNumber { MailService = 1, FaxService = 2, MmsService = 3, VoiceService = 4, ChargeOnBehalfService = 5 };

// True unless the program talks to the gateway in HTTP mode.
bool CheckSocketMode();
// True when the chosen server is server 2: the network setting's built-in
// port "80" with no listed server chosen, or the speed test's second row.
bool RequireServer2();

enum class ServiceState { Open, Closed, Unknown };
// Reads a "#GETZZ#" reply: "#GETZZ#SUC#1" open, "#GETZZ#SUC#0" closed (with
// the gateway's explanation, from character 14 less the closing "<EOF>", at
// most 1000 characters), anything else (an error or no reply) unknown.
ServiceState ParseServiceReply(const QString &reply, QString *explanation = nullptr);
// Asks the gateway whether service n is open for the account. Closed shows
// the gateway's explanation when show is set; an error or no reply is not
// taken for "open": it says that the state could not be read. True only for
// an open service.
bool CheckServiceEnabled(int n, bool show);
