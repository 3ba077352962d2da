#pragma once
// The gateway client: every command the main program says to the SMS
// provider's gateway in socket mode passes through GatewayRequest. A request
// opens a TCP connection (directly or through a SOCKS5 proxy), logs in with
// the account, sends one command text (optionally followed by a block of raw
// bytes), reads one reply and closes. A send logs in once, keeps that
// connection for all its commands, and ends it with GatewayClose.
//
// Wire format, GBK text: a request is "#" + word + ("#args#" + field)... +
// "<EOF>"; a reply is "#" + word + "#SUC#" + data + "<EOF>", or
// "#" + word + "#ERR#<EOF>", or the bare "#ERR#<EOF>". An empty reply means
// nothing arrived in time or the connection failed.
//
// Calls come from the window thread and wait there until the exchange ends,
// in the one way the programs wait for the gateway (gatewaywait.h): the
// socket work runs on the gateway's thread while the windows are drawn and
// answer, the user's input and the timers held until it ends. On the kept
// connection the window thread writes the request and looks for the answer
// itself for a glance, and leaves only a wait that lasts to that thread:
// the exchanges of a send cost no hop between threads. The SOCKS5
// routines below block the thread they run on; callers run them there too.
#include <QByteArray>
#include <QString>
#include <QStringList>

// Endpoint and proxy, filled by LoadGatewaySettings.
extern QString ServerHost;     // dotted IPv4 address
extern QString ServerPort;     // decimal text
extern bool UseProxy;
extern QString ProxyHost;      // dotted IPv4 address
extern QString ProxyPort;      // decimal text (SOCKS port)
extern QString ProxyUser;
extern QString ProxyPassword;
extern bool Socks5Auth;        // the stored proxy type is "SOCKS 5"
extern bool HttpMode;          // server 3: the HTTP-mode library instead of GatewayRequest
// Numbers per send batch; the default comes from the option file at start.
extern int BatchSize;
extern int DefaultBatchSize;
// The row chosen in the speed test (0 = first); reset by every binding.
extern int SelectedServerRow;
// Seconds to wait for a command's reply and for the login reply.
extern int ReplyTimeout;
extern int LoginTimeout;

// Buffer sizes of the exchange: the login text must fit LoginBufferSize,
// a command text with its block SendBufferSize.
constexpr int LoginBufferSize = 1024;
constexpr int SendBufferSize = 2048;
// No gateway reply is larger: a reply whose "<EOF>" does not begin within
// this many bytes is cut there and the exchange has failed.
constexpr int MaxReplyBytes = 1 << 20;

// The marks of the wire format that the engines read replies by.
namespace GatewayMark {
inline const QString Args = QStringLiteral("#args#");
inline const QString Eof = QStringLiteral("<EOF>");
// The failure reply without a command word.
inline const QString BareError = QStringLiteral("#ERR#<EOF>");
// Between the fields of a message the gateway hands over.
inline const QString FieldSeparator = QStringLiteral("|||");
} // namespace GatewayMark

// What became of a request to the gateway: whether it reached the gateway,
// and whether its answer tells what the gateway did. The one word of every
// caller that must tell a request that never went from one whose answer was
// lost: a request the gateway got may have been carried out, whatever
// became of its answer. (Socket mode: GatewayRequest; HTTP mode: the calls
// of httpgateway.h; the account operations.)
enum class GatewayOutcome {
    Accepted,     // the command's whole success reply ("#" + word + "#SUC#" ... "<EOF>"; a login
                  // of its own: "OK"); HTTP mode: the call's true
    Refused,      // "#" + word + "#ERR#<EOF>" or the bare "#ERR#<EOF>": the gateway did not carry it out
    LoginRefused, // the gateway answered the login "#LOGIN#ERR#<EOF>": the command never went
    NotReached,   // the command never reached the gateway: no connection, no answer to the login,
                  // no HTTP-mode module
    Unknown,      // the command went out, but its answer was lost (time-out, closed connection),
                  // cut, over-long or not understood: the gateway may have carried it out
    NotSent,      // refused here before anything went: a field that cannot be framed, a request
                  // beyond the send buffer, a login text beyond its buffer
};

// What an exchange tells besides its reply.
struct GatewayExchange {
    GatewayOutcome outcome = GatewayOutcome::NotSent;
    bool overLong = false; // no "<EOF>" began within MaxReplyBytes; the reply holds what was read
    bool reported = false; // the exchange has a message of its own (shown unless silent)
    QString message;       // that message, for a silent caller that shows it later
};

// The command word of a request text "#WORD#args#...<EOF>" ("#WORD<EOF>");
// empty when the text is no request.
QString RequestWord(const QString &request);
// The outcome of a request of word that went out and brought reply back
// (complete: with its "<EOF>").
GatewayOutcome ReplyOutcome(const QString &word, const QString &reply, bool complete);

// One exchange with the gateway; see the header comment. reply is cleared on
// entry. Failures show their fixed message unless silent. A reply cut at
// MaxReplyBytes leaves reply empty, as a failed exchange; a caller that
// passes info learns of it instead (overLong set, reply holding what was
// read), and shows it itself. A reply without its "<EOF>" (the gateway
// closed the connection in the middle) is what arrived.
void GatewayRequest(const QString &command, bool noLogin, bool silent, bool keepOpen, bool loginOnly,
                    int blockLength, const char *block, QString &reply, GatewayExchange *info = nullptr);
// A request already in GBK (block included) on the kept connection, in two
// steps, so that the caller can prepare its next request while the gateway
// works: GatewaySendKept has it written without waiting (false when it
// cannot go: no kept connection, or beyond SendBufferSize), and
// GatewayAwaitKept reads its reply as GatewayRequest does (empty on a
// time-out, which closes the connection so that a late answer is never
// read as the next reply). Failures show their fixed message unless silent.
bool GatewaySendKept(const QByteArray &request, bool silent);
void GatewayAwaitKept(bool silent, QString &reply);
// Closes the kept connection; always true.
bool GatewayClose();
// True while a kept connection is open.
bool GatewayKept();

// "#" + word + each field behind "#args#" + "<EOF>". Fields are sent as they
// stand, so a field holding "#args#" or "<EOF>" would change the command:
// such a command is refused (empty result, and *refused set when given).
QString BuildGatewayCommand(const QString &word, const QStringList &fields, bool *refused = nullptr);
bool IsSafeGatewayField(const QString &field);

// Reply data are cut at GBK byte positions counted from 1: the bytes are cut
// first, then decoded.
QString ReplyMid(const QString &reply, int position, int length = -1);
// Position (from 1) of the first byte of what in reply's GBK bytes; 0 when absent.
int ReplyPos(const QString &what, const QString &reply);

// The SOCKS5 exchanges on a connected socket (RFC 1928/1929), as the proxy
// test of the network settings uses them too. Each waits at most timeoutMs
// for every answer.
class QTcpSocket;
bool Socks5Greeting(QTcpSocket &socket, bool withPassword, const QString &user, const QString &password,
                    int timeoutMs);
bool Socks5Connect(QTcpSocket &socket, const QString &host, quint16 port, int timeoutMs);
// One request (1 CONNECT, 3 UDP ASSOCIATE) for a dotted IPv4 host; on success
// the proxy's bound IPv4 address and port (0 when it named no IPv4 address).
bool Socks5Request(QTcpSocket &socket, quint8 command, const QString &host, quint16 port, int timeoutMs,
                   quint32 *boundIp = nullptr, quint16 *boundPort = nullptr);
// After a SOCKS5 exchange above failed: the proxy did not answer within
// its time (its connection still open), rather than refusing.
bool Socks5TimedOut(const QTcpSocket &socket);
// The socket error number shown in "连接socket5失败,错误号：".
int SocketErrorNumber(const QTcpSocket &socket);
