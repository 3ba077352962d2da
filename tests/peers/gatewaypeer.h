#pragma once
// A gateway of our own for tests and for running the program without an
// account: it speaks the gateway's text protocol over TCP and, on the same
// port, the HTTP-mode wrapping (POST /gateway with the login and the command
// in the body), on 127.0.0.1 only.
//
// It keeps one account, charges what is sent, records every request it
// received (a transcript), queues incoming SMS for RECSMS, and can be told to
// misbehave per command word.
//
// In tests it runs on a thread of its own (the client under test blocks its
// thread); every method below is thread-safe.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class GatewayPeer {
public:
    enum class Fault {
        None,
        Late,      // answer after delayMs
        Silent,    // never answer (keep the connection open)
        Close,     // close the connection instead of answering
        Err,       // answer the bare "#ERR#<EOF>"
        WordErr,   // answer "#" + word + "#ERR#<EOF>"
        Pieces,    // answer in several pieces, delayMs apart
        Lost,      // neither carry the request out nor answer (keep the connection open)
        LateErr,   // carry the request out, but answer the word's "#ERR#<EOF>" after delayMs
                   // (a gateway whose answer went wrong after it had taken the request)
        Endless,   // carry the request out, then send a body that never ends (no "<EOF>";
                   // over HTTP a 200 response without length), until the client goes away
        Padded,    // carry the request out and answer with as many blanks as setFault's
                   // third argument says (bytes, not milliseconds) before the answer's "<EOF>"
        Cut,       // carry the request out, send the answer without its "<EOF>" and close
    };
    // Late, Silent, Close, Pieces, Padded and Cut carry the request out
    // (charge, state) and only spoil the answer; Err, WordErr and Lost leave
    // everything unchanged.
    // Over HTTP the fault of the command shapes the response (Silent and Lost
    // send none, Close closes without one); a fault on LOGIN does when the
    // command has none, and so does a refused login.

    struct Request {
        QString word;        // command word, e.g. "GETBAL"; "LOGIN" for logins
        QStringList fields;  // the fields behind "#args#"
        QByteArray raw;      // the request's bytes as received (GBK), block included
        bool http = false;   // came in an HTTP POST
        bool loggedIn = false; // the connection had logged in successfully before
        QByteArray block;    // a block request's raw block, without its closing "<EOF>"
    };

    struct IncomingSms {
        QString from;
        QString text;
        QDateTime when;
        QString serviceNumber; // the extension the message was sent to, may be empty
    };
    // RECSMS hands out serviceNumber as the message's key (field 0), or a
    // running number when it is empty.

    // A zipped number file uploaded with SENDFILE1 and SENDFILE2.
    struct FileUpload {
        QString name;        // the name the gateway gave it
        QString text;        // the message text announced with it
        int numbers = 0;     // the count of numbers announced
        QString marker;      // the batch marker announced
        QByteArray data;     // the chunks received so far, in order
        int chunks = 0;      // how many chunks arrived
        bool complete = false; // the last chunk arrived and was charged
    };

    // A multimedia message (MMS, e-mail, voice, fax): announced with its
    // word ("SENDMMS1", "SENDMAIL1", "SENDYUYIN1", "SENDFAX1"), its files
    // uploaded in blocks, its recipients submitted in batches and closed by
    // the list "-1". Each accepted batch is charged: MMS 3 units a number,
    // e-mail 1 per ten addresses or part of ten, voice 5, fax 20.
    struct MediaFile {
        QString word;    // the upload word ("SENDMMS2", "SENDMAIL3", ...)
        QString name;    // the MMS file name field; empty for the others
        int blocks = 0;  // the block count announced
        QByteArray data; // the blocks received so far, in order, without their "<EOF>"
        QList<int> blockSizes;
    };
    struct MediaMessage {
        QString word;            // the announce word
        QString id;
        QStringList announce;    // the announce's fields
        QList<MediaFile> files;
        QList<QStringList> batches; // the numbers of each accepted batch
        QStringList schedules;   // the schedule field of each accepted batch ("" without)
        bool closed = false;     // "-1" arrived
    };

    // What the account operations switched on the gateway's side.
    struct Services {
        bool forwarding = false;   // REGTRANS / CANCELTRANS
        QString forwardingNumbers;
        bool replying = false;     // REGREPLY / CANCELREPLY
        QString replyText;
        QString moContent;         // SETMO
    };

    // A new peer knows the account "DEMO" with the password "demo" and a
    // balance of 10000.
    GatewayPeer();
    ~GatewayPeer();
    // Everything back as in a new peer (account, faults, replies, transcript,
    // queues, settings); a running peer keeps listening on its port.
    void reset();

    // Starts listening on 127.0.0.1:port (0 = a free port) on the peer's own thread.
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const;

    // The account the gateway knows. Balance is in SMS units.
    void setAccount(const QString &serial, const QString &password, int balance);
    int balance() const;
    void setBalance(int balance);
    // The charge coefficient GETGD/GetParas report (1.0 by default). A send
    // costs its messages (numbers times the parts of the text: 70 characters a
    // part, 140 when all single-byte) times the coefficient, rounded up; a send
    // the balance cannot cover gets the word's ERR reply and costs nothing.
    void setChargeCoefficient(double coefficient);

    QString password() const; // changed by UDPPWD
    // The special service number that GETCODE reports.
    void setSpecialServiceCode(const QString &code);
    // The servers GETSERVER hands out, each "name,address,port" (a "*" in the
    // name stands for the brand). Empty (the default) = one entry for this peer.
    void setServerList(const QStringList &servers);
    // GETZZ: every service is open unless closed here with its explanation.
    void setServiceOpen(int service, bool open, const QString &explanation = QString());
    // A prepaid card that CHARGE accepts once, adding amount to the balance.
    void addRechargeCard(const QString &number, const QString &password, int amount);
    Services services() const;
    // The identification (batch number, "," and marker) of the last batch the
    // gateway carried out, as GETRET reports it; empty = none ("False").
    QString lastBatch() const;
    void setLastBatch(const QString &identification);
    // SENDA tokens end in ",0,0,0" (the client then renews them) when set.
    void setRenewingTokens(bool renewing);
    QList<FileUpload> fileUploads() const;
    QList<MediaMessage> mediaMessages() const;
    // The id the next announce gives (empty, the default, gives "1001", "1002", ...).
    void setMediaId(const QString &id);
    // The name SENDFILE1 gives the next uploads (empty, the default, gives
    // "up1", "up2", ...): a hostile gateway may name a file the client keeps.
    void setUploadName(const QString &name);

    // The internet phone account. GET2SIP hands it out as "#GET2SIP#SUC#" +
    // server + "|" + user + "|" + value + "|" + password + "|" + shift +
    // "<EOF>", the three account values scrambled by the shift over
    // SipAlphabet(); without an account it answers "#GET2SIP#ERR#<EOF>".
    // GETAUTH answers "#GETAUTH#SUC#<EOF>" unless refused here. SET2SIP
    // (serial, -1 or 0, the key, the SIP user) succeeds for the account's
    // user and the key "580247"; phoneKeepAlives() lists each as "value,user".
    void setPhoneAccount(const QString &server, const QString &user, const QString &password, int shift = 7);
    void setPhoneAuthorised(bool authorised);
    QStringList phoneKeepAlives() const;
    // The gateway's order of the 62 characters of the scrambled values.
    static QString SipAlphabet();
    static QString ScrambleSipValue(const QString &value, int shift);

    // Misbehaviour for a command word ("LOGIN" included); count = how many
    // requests of that word it applies to (-1 = until cleared), after the
    // first skip requests of the word have passed untouched.
    void setFault(const QString &word, Fault fault, int delayMs = 0, int count = -1, int skip = 0);
    void clearFaults();
    // A fixed reply for a word, sent as it stands (GBK-encoded), overriding the
    // built-in one. The request is then not carried out, except that a LOGIN
    // still logs the connection in or not by the account.
    void setReply(const QString &word, const QString &reply);
    void clearReplies();

    // Every request received, in order.
    QList<Request> transcript() const;
    // The transcript and the file uploads in bytes, for a peer that runs as
    // a program of its own (gatewaypeer --control); ReadRecord takes them
    // back, false when the bytes are not whole.
    QByteArray record() const;
    static bool ReadRecord(const QByteArray &bytes, QList<Request> *requests, QList<FileUpload> *uploads);
    QStringList words() const; // the command words of the transcript
    void clearTranscript();

    // Runs action once the transcript holds count requests of word: on the
    // peer's thread as the count-th is received and carried out, before it is
    // answered, so that the client's next request comes after the action
    // whatever the load (a fault it sets hits that request); outside the
    // peer's lock, so the action may call the peer. When the transcript holds
    // them already, it runs at once on the calling thread. The key drops it.
    int whenReceived(const QString &word, int count, std::function<void()> action);
    // Drops an action that has not run; waits for one that is running.
    void dropWhenReceived(int key);

    void queueIncoming(const IncomingSms &sms);
    int incomingWaiting() const;
    // Messages per RECSMS reply (10 by default); a reply also stops before it
    // would pass 1024 bytes.
    void setReceiveBatchSize(int messages);

    // Charge-on-behalf. GETSPTYPE hands out these rule rows ("command|||kind|||
    // price|||limit|||reply number|||network"), joined with "@#@".
    void setFeeRules(const QStringList &rows);
    // Upstream messages for RECGX; time is the text the gateway sends
    // ("yyyy-m-d h:m:s"). The key is a running number when empty.
    struct ChargeSms {
        QString from;
        QString text;
        QString time;
        QString linkId;
        QString key;
    };
    void queueCharge(const ChargeSms &sms);
    int chargeWaiting() const;
    // Messages per RECGX reply (5 by default).
    void setChargeBatchSize(int messages);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
