#pragma once
// The gateway peer's inside, shared by its two halves: the account state and
// the command table (PeerCore), guarded by one mutex. gatewaypeer.cpp holds
// the reply protocol (framing, connections, HTTP, the faults, the
// GatewayPeer interface); gatewaypeercommands.cpp the command handlers, which
// keep the account's records. Only those two files include this header.
#include "gatewaypeer.h"

#include "gbk.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <algorithm>
#include <cmath>
#include <functional>

namespace gatewaypeercore {

inline const QByteArray kEof = QByteArrayLiteral("<EOF>");
inline const QByteArray kArgs = QByteArrayLiteral("#args#");
inline const QString kEofText = QStringLiteral("<EOF>");
// A reply goes out in one receive buffer of the client.
constexpr int kReplyLimit = 1024;

inline QString Success(const QString &word, const QString &data = QString())
{
    return "#" + word + "#SUC#" + data + kEofText;
}

inline QString Failure(const QString &word)
{
    return "#" + word + "#ERR#" + kEofText;
}

inline const QString kBareError = QStringLiteral("#ERR#<EOF>");

// The account state and the command table, shared by the connections (on the
// peer's thread) and the GatewayPeer methods (on the test's thread).
class PeerCore {
public:
    using Fault = GatewayPeer::Fault;
    using Request = GatewayPeer::Request;
    using IncomingSms = GatewayPeer::IncomingSms;
    using FileUpload = GatewayPeer::FileUpload;
    using Services = GatewayPeer::Services;
    using MediaMessage = GatewayPeer::MediaMessage;
    using MediaFile = GatewayPeer::MediaFile;

    struct FaultRule {
        Fault fault = Fault::None;
        int delayMs = 0;
        int count = -1;
        int skip = 0; // requests of the word that pass untouched first
    };
    struct Outcome {
        QByteArray reply;
        Fault fault = Fault::None;
        int delayMs = 0;
    };
    struct BulkSend {
        QString text;
        QString schedule;
    };
    struct Card {
        QString password;
        int amount = 0;
    };
    using Handler = std::function<QString(const Request &)>;
    struct Command {
        Handler handler;
        bool withoutLogin = false; // GETSERVER and UDPBAL come on connections that never log in
    };

    PeerCore() { registerCommands(); resetState(); }

    // Guarded by mutex.
    mutable QMutex mutex;
    QString serial;
    QString password;
    int balance = 0;
    double coefficient = 1.0;
    QString specialCode;
    QStringList serverList;
    QHash<int, QString> closedServices;
    QHash<QString, Card> cards;
    Services services;
    QString lastBatch;
    int purchaseFound = 0; // numbers found by the last GETVIP1/GETMAC1
    bool renewingTokens = false;
    int nextToken = 0;
    QHash<QString, BulkSend> bulkSends;
    int nextUpload = 0;
    QString uploadName;
    QList<FileUpload> uploads;
    QList<MediaMessage> media;
    int nextMedia = 0;
    QString mediaId;
    QHash<QString, FaultRule> faults;
    QHash<QString, QString> replies;
    QList<Request> transcript;
    struct ReceivedAction {
        QString word;
        int count = 0;
        std::function<void()> action;
    };
    QHash<int, ReceivedAction> receivedActions;
    int nextReceivedAction = 0;
    QList<IncomingSms> incoming;
    int nextIncomingKey = 0;
    int receiveBatch = 10;
    QStringList feeRules;
    QList<GatewayPeer::ChargeSms> chargeQueue;
    int chargeBatch = 5;
    int nextChargeKey = 0;
    quint16 port = 0;
    QString sipServer, sipUser, sipPassword;
    int sipShift = 7;
    bool phoneAuthorised = true;
    QStringList keepAlives;

    // Set up once; read-only afterwards.
    QHash<QString, Command> commands;

    void resetState()
    {
        serial = QStringLiteral("DEMO");
        password = QStringLiteral("demo");
        balance = 10000;
        coefficient = 1.0;
        specialCode = QStringLiteral("10657000");
        serverList.clear();
        closedServices.clear();
        cards.clear();
        services = Services();
        lastBatch.clear();
        purchaseFound = 0;
        renewingTokens = false;
        nextToken = 0;
        bulkSends.clear();
        nextUpload = 0;
        uploadName.clear();
        uploads.clear();
        media.clear();
        nextMedia = 0;
        mediaId.clear();
        faults.clear();
        replies.clear();
        transcript.clear();
        incoming.clear();
        nextIncomingKey = 0;
        receiveBatch = 10;
        feeRules.clear();
        chargeQueue.clear();
        chargeBatch = 5;
        nextChargeKey = 0;
        sipServer.clear();
        sipUser.clear();
        sipPassword.clear();
        sipShift = 7;
        phoneAuthorised = true;
        keepAlives.clear();
    }

    bool serialOk(const Request &r) const { return !r.fields.isEmpty() && r.fields.first() == serial; }

    // The units a send costs: messages times the charge coefficient, rounded up.
    int cost(qint64 messages) const { return int(std::ceil(double(messages) * coefficient - 1e-9)); }

    bool charge(qint64 messages)
    {
        const int units = cost(messages);
        if (units > balance)
            return false;
        balance -= units;
        return true;
    }

    // Handles one request of a connection whose login state is loggedIn:
    // the faults set for its word, the login, the command's handler.
    Outcome process(Request request, bool &loggedIn);
    // process(), then the actions that the request's receipt made due
    // (GatewayPeer::whenReceived), before the request is answered.
    Outcome receive(const Request &request, bool &loggedIn);
    // Held while due actions run and while one is dropped, so that an action
    // is never dropped while it runs. Taken before mutex, never inside it.
    QMutex actionsRunning;
    // The requests of word in the transcript; the caller holds mutex.
    qsizetype received(const QString &word) const
    {
        return std::count_if(transcript.cbegin(), transcript.cend(), [&word](const Request &r) { return r.word == word; });
    }

    void add(const QString &word, Handler handler, bool withoutLogin = false)
    {
        commands.insert(word, Command{std::move(handler), withoutLogin});
    }

    void registerCommands();
    void registerMediaCommands();

    MediaMessage *findMedia(const QString &id)
    {
        for (MediaMessage &m : media)
            if (m.id == id && !m.closed)
                return &m;
        return nullptr;
    }
};

} // namespace gatewaypeercore
