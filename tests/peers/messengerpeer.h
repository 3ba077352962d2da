#pragma once
// A messenger server of ours for the tests and for scripts/run: it speaks
// the server's side of the messenger link (code byte + fixed record): the
// login with its answer, the roster download and login complete, presence
// changes broadcast to every session (the sender included), heartbeats both
// ways, nickname changes, records relayed to the user whose id leads them,
// the archive and history records kept, and "断开" broadcast when a session
// ends. The second connection's lookups (52, 58) are answered without login.
// Groups: created (40, answered with 41 or on the second connection), deleted
// (44) and members removed (45) by their owner only, members added (17,
// relayed, kept for the owner's group) and stored (57); outside-contact
// requests (53 on the second connection) delivered to the contact, answers
// (54) to the requester, and contacts added by agreement (52 "0").
#include "messenger/engine/messengergroups.h"
#include "messenger/engine/messengerrecords.h"
#include "messenger/engine/messengersettings.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QUdpSocket;

struct PeerAccount {
    qint32 id = 0;
    QString userName, password, nickname;
    qint32 departmentId = 0;
    QString mobile, email, fax, note, company;
    bool listed = true; // false: not in the roster download, found by a lookup only
};

class MessengerPeer : public QObject {
    Q_OBJECT
public:
    explicit MessengerPeer(QObject *parent = nullptr);
    ~MessengerPeer() override;

    // A small company: departments, colleagues and one login (DEMO / demo).
    void loadSampleCompany();
    bool listen(const QString &address, quint16 port);
    quint16 port() const;

    QList<DepartmentRecord> departments;
    QList<PeerAccount> accounts;
    QList<MembershipRecord> memberships;
    // Unknown user names log in as new colleagues of this department (0: refused).
    qint32 openDepartment = 0;
    // Every login is refused with this reason when it is not empty.
    QString refuseReason;
    // Heartbeat bytes to every session every so many ms (0: none).
    void setHeartbeatInterval(int ms);
    LoginCompleteRecord loginComplete{'1', 0};
    // Each frame written a byte at a time (for the client's framing).
    bool splitFrames = false;

    // What the peer saw.
    int logins = 0;
    QList<PresenceRecord> presences;
    QList<QByteArray> archived;   // code 49
    QList<HistoryRecord> histories; // code 56
    QList<LoginRecord> loginRecords;
    int heartbeatsReceived = 0;
    QHash<qint32, QString> presenceOf;
    // Groups users created: department id -> creator.
    QHash<qint32, qint32> groupCreator;
    QList<QByteArray> requests; // code 53 records handed on
    QList<QByteArray> answers;  // code 54 records handed on
    QList<QByteArray> memberRecords; // code 17 records relayed
    QList<GroupPairRecord> refusedChanges; // 44 and 45 of someone not the owner
    QHash<qint32, QPair<bool, bool>> devicesOf; // sound, camera as announced at login

    // Ends every session as if the network dropped.
    void dropAll();
    int sessionCount() const { return int(m_sessions.size()); }
    // Writes raw bytes to the session of a user.
    void sendRaw(qint32 userId, const QByteArray &bytes);

    // The UDP side on the same address and port: code 31 answered to its
    // origin with the endpoint seen, codes 32, 34 and 35 passed on to the
    // recipient's endpoint the record names (else the one it registered).
    quint16 udpPort() const;
    bool dropUdp = false;      // every datagram ignored (no direct path)
    int udpForwarded = 0;
    QHash<quint8, int> relayed; // records relayed on the TCP side, by code
    // A code relayed at most so many times, the rest dropped (a cut line for transfers).
    QHash<quint8, int> relayLimit;
    QHash<quint8, int> droppedRelays;

private:
    struct Session {
        QTcpSocket *socket = nullptr;
        QByteArray buffer;
        qint32 userId = 0; // 0 until logged in
    };
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void handle(Session &session, quint8 code, const QByteArray &record);
    void login(Session &session, const LoginRecord &record);
    void write(QTcpSocket *socket, const QByteArray &frame);
    void broadcast(const QByteArray &frame);
    void endSession(QTcpSocket *socket);
    EmployeeRecord employee(const PeerAccount &account) const;
    QTcpSocket *socketOf(qint32 userId) const;
    const PeerAccount *account(qint32 id) const;
    const PeerAccount *accountByName(const QString &userName) const;
    bool handleGroups(Session &session, quint8 code, const QByteArray &record);
    DepartmentRecord createGroup(qint32 creator, const GroupCreateRecord &r);
    bool visibleTo(const DepartmentRecord &d, qint32 userId) const;
    QHash<qint32, QList<QByteArray>> m_waiting; // frames for users not logged in
    void onDatagrams();
    QTcpServer *m_server = nullptr;
    QUdpSocket *m_udp = nullptr;
    QHash<qint32, QPair<QString, quint16>> m_registered;
    QTimer *m_heartbeat = nullptr;
    QHash<QTcpSocket *, Session> m_sessions;
};

// The peer on a thread of its own, for tests whose client blocks.
class MessengerPeerThread {
public:
    MessengerPeerThread();
    ~MessengerPeerThread();
    // Runs work on the peer's thread and waits for it.
    void call(const std::function<void(MessengerPeer &)> &work);
    quint16 start(const QString &address = QStringLiteral("127.0.0.1"));
    quint16 port = 0;

private:
    QThread m_thread;
    MessengerPeer *m_peer = nullptr;
};

// The settings of a colleague who logs in by hand at a peer listening on 127.0.0.1:port.
MessengerSettings PeerUserSettings(quint16 port, const QString &user, const QString &password);
