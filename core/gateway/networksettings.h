#pragma once
// Network and server settings: which gateway server the main program talks
// to, through which proxy, in socket or HTTP mode, and how many numbers go into
// one send batch.
//
// The choices live in tParamSet:
//   port/network       "11000" server 1, "80" server 2, "HTTP" server 3 (HTTP
//                      mode), "12000" server 4, any other value: host C on it
//   port2/network3     n: the listed server OtherServer<n> is chosen
//   OtherServer<n>/network2  "name,address,port" from the gateway's list
//   networkset/proxy   "proxy" when the proxy is used
//   proxy/server, proxy/serverport, proxy/httpport, proxy/username,
//   proxy/userpsd, proxy/SockType ("SOCKS 4" or "SOCKS 5")
//   GatewayHostA/B/C (memo network): the provider's three hosts
// and in Update.ini [Set] Size (numbers per batch, empty = the default).
//
// The proxy password is kept in tParamSet as it is because the updater reads
// it there; nothing here ever writes it to a log.
#include "gateway/gateway.h"

#include <QString>
#include <QStringList>

// ---- The provider's hosts and the brand -----------------------------------

// The gateway hosts A, B and C: the tParamSet rows GatewayHostA/B/C (memo
// "network") when set, else the built-in addresses.
QString GatewayHostA();
QString GatewayHostB();
QString GatewayHostC();
// The brand text used in server names: OEM.ini [Tilte] ShortCompany, or
// "Morvik" when that is empty.
QString BrandText();

// ---- Batch size --------------------------------------------------------------

// A SENDC request carries the serial, the token, three counters, the length of
// the list, the list itself and the marker, framed by "#SENDC", eight
// "#args#" and "<EOF>" (59 bytes). Reserving 320 bytes for the frame and the
// other fields leaves 1728 bytes of the 2048-byte send buffer for the number
// list; each number takes at most 12 digits and a ",", so at most 132 numbers
// fit. Sizes from Update.ini or the settings window are bounded to 1..132.
constexpr int SendcReservedBytes = 320;
constexpr int BytesPerBatchNumber = 13;
constexpr int MaxBatchSize = (SendBufferSize - SendcReservedBytes) / BytesPerBatchNumber;
constexpr int MinBatchSize = 1;
// The batch size a stored Size text gives, bounded as above; false (and out
// untouched) when the text is not a whole number.
bool BatchSizeFromText(const QString &text, int *out);

// ---- Endpoint ------------------------------------------------------------------

// Fills ServerHost, ServerPort, HttpMode and the proxy values from tParamSet
// and the marker file test_vq.txt (a first line other than "notest" selects
// host A on port 13000).
void LoadGatewaySettings();

// Binds the HTTP-mode library when server 3 is chosen (with the stored proxy
// or the system's HTTP proxy), else releases it; reloads the settings;
// announce sends the UDPBAL notice in socket mode. Resets SelectedServerRow.
void BindTransport(bool announce);

// The HTTP-mode library set up for the current proxy values: InitPass with the
// proxy user and password (SOCKS 5) or two empty texts, then Init("1", host,
// http port). Without a proxy of our own the system's HTTP proxy is used when
// one is set. Used by BindTransport and by the speed test's HTTP row.
void InitHttpLibrary();

// The host and port of the system's proxy text: the "http=host:port ..." list
// form, or the "host:port" (or "host") form of the environment. False when
// the text names no HTTP proxy.
bool ParseSystemProxy(const QString &text, QString *host, QString *port);

// "#UDPBAL#args#" + serial + "<EOF>", without login, not silent; the gateway
// takes it as the notice that this account changed its server. The reply is
// not used.
void SendUdpBalNotice();

// ---- The gateway's server list -----------------------------------------------

// Replaces the OtherServer rows from a GETSERVER reply: "#GETSERVER#SUC#"
// then "name,address,port" entries separated by ";" and "<EOF>". Nothing
// happens (false) for an empty reply, "#GETSERVER#ERR#<EOF>" or a reply
// without "#SUC#". The pieces go in exactly as they came (bound values); a
// trailing ";" stores an empty last row.
bool StoreServerList(const QString &reply);

struct OtherServer {
    int number = 0;   // n of OtherServer<n>
    QString value;    // "name,address,port"
};
// The stored rows in the order of their numbers (OtherServer2 before
// OtherServer10).
QList<OtherServer> ReadOtherServers();

// Parts of a "name,address,port" text: the address lies between the first and
// the second ",", the port is up to 20 characters after the second. False
// when the text has fewer than two commas.
bool SplitServerText(const QString &text, QString *name, QString *address, QString *port);
// The shown name of a listed server: the text before the first "," with every
// "*" replaced by the brand text.
QString OtherServerName(const QString &text);
