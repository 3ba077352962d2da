/*
 * A messenger server for tests. A QTcpServer accepts client connections, each kept as a Session
 * keyed by its socket, with a byte buffer and the logged-in user id (0 before login). onReadable
 * cuts the buffer into code-plus-record frames, and handle dispatches them: login sends the
 * department, employee and membership download, group and contact codes go through handleGroups,
 * and most others are relayed to the user whose id leads the record. A UDP socket on the same port
 * registers public endpoints and forwards link frames. MessengerPeerThread runs one peer on its
 * own thread and runs work there, blocking.
 */
#include "messengerpeer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "messenger/engine/chatrecords.h"

MessengerPeer::MessengerPeer(QObject *parent) : QObject(parent)
{
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &MessengerPeer::onConnection);
    // Created stopped until setHeartbeatInterval starts it; each tick sends an empty Heartbeat
    // frame only to sessions with a user id, so connections not yet logged in get none.
    m_heartbeat = new QTimer(this);
    connect(m_heartbeat, &QTimer::timeout, this, [this] {
        for (const Session &s : std::as_const(m_sessions)) {
            if (s.userId != 0)
                write(s.socket, Frame(Code::Heartbeat, QByteArray()));
        }
    });
}

MessengerPeer::~MessengerPeer() = default;

// An interval of 0 or less leaves the timer stopped; a positive one restarts it from now.
void MessengerPeer::setHeartbeatInterval(int ms)
{
    m_heartbeat->stop();
    if (ms > 0)
        m_heartbeat->start(ms);
}

// Fills the lists that login downloads; it only appends, so calling it twice duplicates every
// entry.
void MessengerPeer::loadSampleCompany()
{
    auto department = [this](qint32 id, qint32 parent, const QString &name, qint32 owner = 0) {
        DepartmentRecord d;
        d.id = id;
        d.parentId = parent;
        d.name = name;
        d.owner = owner;
        departments.append(d);
    };
    department(1, 0, QStringLiteral("我的联系人"));
    department(10, 0, QStringLiteral("总经办"));
    department(20, 0, QStringLiteral("销售部"));
    department(21, 20, QStringLiteral("华东销售"));
    department(30, 0, QStringLiteral("技术部"));
    auto account = [this](qint32 id, const QString &user, const QString &password, const QString &nick, qint32 dept,
                          const QString &mobile) {
        PeerAccount a;
        a.id = id;
        a.userName = user;
        a.password = password;
        a.nickname = nick;
        a.departmentId = dept;
        a.mobile = mobile;
        a.email = user.toLower() + QStringLiteral("@example.com");
        // id % 10000 keeps the last four digits: id 1001 gives 010-60001001.
        a.fax = QStringLiteral("010-6000") + QString::number(id % 10000);
        accounts.append(a);
    };
    account(1001, QStringLiteral("DEMO"), QStringLiteral("demo"), QStringLiteral("演示用户"), 10, QStringLiteral("13800000001"));
    account(1002, QStringLiteral("zhangwei"), QStringLiteral("zw"), QStringLiteral("张伟"), 10, QStringLiteral("13800000002"));
    account(1003, QStringLiteral("lina"), QStringLiteral("ln"), QStringLiteral("李娜"), 20, QStringLiteral("13800000003"));
    account(1004, QStringLiteral("wangfang"), QStringLiteral("wf"), QStringLiteral("王芳"), 21, QStringLiteral("13800000004"));
    account(1005, QStringLiteral("liuyang"), QStringLiteral("ly"), QStringLiteral("刘洋"), 30, QStringLiteral("13800000005"));
    account(1006, QStringLiteral("chenjing"), QStringLiteral("cj"), QStringLiteral("陈静"), 30, QStringLiteral("13800000006"));
    // A colleague of another company, linked into the technical department.
    account(1101, QStringLiteral("partner01"), QStringLiteral("pp"), QStringLiteral("合作伙伴小周"), 0, QStringLiteral("13900001101"));
    // Not listed: login sends this account only to its own user, yet the memberships below still
    // put it in department 30.
    accounts.last().listed = false;
    for (qint32 user : {1003, 1101}) {
        MembershipRecord m;
        m.departmentId = 30;
        m.userId = user;
        memberships.append(m);
    }
    // Logins with an unknown user name create an account in this department instead of being
    // refused; 0 turns that off.
    openDepartment = 10;
}

// The UDP socket binds to the port the TCP server actually got, so listen(address, 0) gives both
// the same port; a failed bind still returns true with no UDP, and udpPort then reports 0.
bool MessengerPeer::listen(const QString &address, quint16 port)
{
    if (!m_server->listen(QHostAddress(address), port))
        return false;
    m_udp = new QUdpSocket(this);
    if (!m_udp->bind(QHostAddress(address), m_server->serverPort())) {
        delete m_udp;
        m_udp = nullptr;
        return true; // the relay still works
    }
    connect(m_udp, &QUdpSocket::readyRead, this, &MessengerPeer::onDatagrams);
    return true;
}

quint16 MessengerPeer::udpPort() const
{
    return m_udp ? m_udp->localPort() : 0;
}

// Each datagram is a code byte plus a record. Register echoes the record with the sender's address
// filled in and remembers that address per user; Punch, ProbeBack and Confirm are forwarded
// unchanged. Empty datagrams, short records and other codes are dropped, as is everything while
// dropUdp is set.
void MessengerPeer::onDatagrams()
{
    while (m_udp && m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_udp->receiveDatagram(8192);
        if (dropUdp || d.data().isEmpty())
            continue;
        const quint8 code = quint8(d.data().at(0));
        const QByteArray record = d.data().mid(1);
        bool ok = false;
        // A sender with an IPv4 form, mapped or plain, is kept as dotted IPv4 text; one without it
        // yields address 0, i.e. 0.0.0.0.
        const QString origin = QHostAddress(d.senderAddress().toIPv4Address(&ok)).toString();
        if (code == PeerCode::Register && record.size() >= RegisterRecord::Size) {
            RegisterRecord r = RegisterRecord::decode(record);
            r.pub = PeerEndpoint{origin, d.senderPort()};
            // A later Register from the same user replaces the stored address.
            m_registered.insert(r.userId, qMakePair(origin, quint16(d.senderPort())));
            m_udp->writeDatagram(Frame(code, r.encode()), d.senderAddress(), quint16(d.senderPort()));
            continue;
        }
        if ((code == PeerCode::Punch || code == PeerCode::ProbeBack || code == PeerCode::Confirm) &&
            record.size() >= LinkRecord::size(code)) {
            const LinkRecord r = LinkRecord::decode(code, record);
            // One user has many links: the record names the one it is for.
            QPair<QString, quint16> to = m_registered.value(r.recipient);
            // A known first endpoint in the record overrides the recipient's registered address.
            if (r.ep[0].known())
                to = qMakePair(r.ep[0].ip, quint16(r.ep[0].port));
            // Port 0 means neither the record nor the registrations gave a destination, since a
            // missing user yields an empty pair; the frame is dropped uncounted.
            if (to.second == 0)
                continue;
            ++udpForwarded;
            m_udp->writeDatagram(d.data(), QHostAddress(to.first), to.second);
        }
    }
}

quint16 MessengerPeer::port() const
{
    return m_server->serverPort();
}

void MessengerPeer::onConnection()
{
    // Each connection becomes a Session with user id 0 until login; the lambdas capture the socket
    // so the same slots serve every connection.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        Session s;
        s.socket = socket;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_sessions.insert(socket, s);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { endSession(socket); });
    }
}

// A null socket, as socketOf returns for an absent user, is ignored. With splitFrames each byte is
// written and flushed alone, so the client receives every frame in many pieces and must reassemble
// it.
void MessengerPeer::write(QTcpSocket *socket, const QByteArray &frame)
{
    if (!socket)
        return;
    if (!splitFrames) {
        socket->write(frame);
        return;
    }
    for (char c : frame) {
        socket->write(&c, 1);
        socket->flush();
    }
}

void MessengerPeer::broadcast(const QByteArray &frame)
{
    for (const Session &s : std::as_const(m_sessions)) {
        if (s.userId != 0)
            write(s.socket, frame);
    }
}

// For id 0 this returns the first session not yet logged in, so callers check the id before
// relying on it.
QTcpSocket *MessengerPeer::socketOf(qint32 userId) const
{
    for (const Session &s : m_sessions) {
        if (s.userId == userId)
            return s.socket;
    }
    return nullptr;
}

void MessengerPeer::sendRaw(qint32 userId, const QByteArray &bytes)
{
    write(socketOf(userId), bytes);
}

void MessengerPeer::onReadable(QTcpSocket *socket)
{
    // A socket already ended may still signal readyRead; only known sessions are read.
    if (!m_sessions.contains(socket))
        return;
    m_sessions[socket].buffer.append(socket->readAll());
    // Whole frames from the front; the buffer is compacted once (bulk relays stay linear).
    qsizetype at = 0;
    // handle can end sessions and change m_sessions (an abort in login, a new entry rehashing), so
    // the map is checked and the reference taken again on each pass.
    while (m_sessions.contains(socket)) {
        Session &s = m_sessions[socket];
        if (at >= s.buffer.size())
            break;
        const quint8 code = quint8(s.buffer.at(at));
        // The record after the code byte has a fixed size per code, negative for unknown codes;
        // e.g. a size of 20 needs 21 buffered bytes from at before the frame is taken.
        const int size = ClientRecordSize(code);
        if (size < 0) {
            // A frame of no known code: the stream cannot be followed any more.
            socket->abort();
            return;
        }
        // An incomplete frame stays in the buffer and waits for the next readyRead.
        if (s.buffer.size() - at < 1 + size)
            break;
        const QByteArray record = s.buffer.mid(at + 1, size);
        at += 1 + size;
        handle(s, code, record);
    }
    // A session ended during handling has no buffer to trim; otherwise any partial frame left
    // moves to the front.
    if (m_sessions.contains(socket))
        m_sessions[socket].buffer.remove(0, at);
}

// Users with no reported presence show as 断开, and their device flags read false until they log in
// and announce devices.
EmployeeRecord MessengerPeer::employee(const PeerAccount &a) const
{
    EmployeeRecord e;
    e.userId = a.id;
    e.departmentId = a.departmentId;
    e.setUserName(a.userName);
    e.nickname = a.nickname;
    e.presence = presenceOf.value(a.id, QStringLiteral("断开"));
    // The sound and camera devices a logged-in colleague announced.
    e.hasAudio = devicesOf.value(a.id).first;
    e.hasVideo = devicesOf.value(a.id).second;
    e.setNote(a.note);
    e.setMobile(a.mobile);
    e.setEmail(a.email);
    e.setFax(a.fax);
    return e;
}

// Logs every attempt, refuses with refuseReason when set, otherwise on a wrong name or password,
// and accepts unknown names into openDepartment. On success it answers, sends the download,
// broadcasts the presence and flushes frames queued while the user was away.
void MessengerPeer::login(Session &session, const LoginRecord &record)
{
    loginRecords.append(record);
    const PeerAccount *account = nullptr;
    // Keeps the first account with the name: once found, account is never replaced.
    for (const PeerAccount &a : std::as_const(accounts))
        account = !account && a.userName == record.userName ? &a : account;
    QString reason = refuseReason;
    if (reason.isEmpty()) {
        if (!account && openDepartment != 0 && !record.userName.isEmpty()) {
            PeerAccount a;
            // New ids are 2000 plus the account count: with the seven sample accounts, the first
            // new user gets 2007.
            a.id = 2000 + qint32(accounts.size());
            a.userName = record.userName;
            a.password = record.password;
            a.nickname = record.userName;
            a.departmentId = openDepartment;
            accounts.append(a);
            // The pointer into accounts is used only within this login, where accounts gains no
            // further entries.
            account = &accounts.last();
        } else if (!account || account->password != record.password) {
            reason = QStringLiteral("用户名或密码错误！");
        }
    }
    if (!reason.isEmpty()) {
        write(session.socket, Frame(Code::LoginResult, LoginResultRecord{false, reason}.encode()));
        return;
    }
    // One session per user: an older one ends.
    if (QTcpSocket *old = socketOf(account->id)) {
        // The id is cleared before the abort, so the disconnect it triggers broadcasts no 断开 for a
        // user who is logging in again.
        m_sessions[old].userId = 0;
        old->abort();
    }
    ++logins;
    session.userId = account->id;
    // An empty requested state logs in as 联机; it is stored before the download, so the user's own
    // employee record carries it.
    presenceOf.insert(account->id, record.loginState.isEmpty() ? QStringLiteral("联机") : record.loginState);
    write(session.socket, Frame(Code::LoginResult, LoginResultRecord{true, QString()}.encode()));
    // The download numbers its records 0 .. last; the count is the last index.
    QList<DepartmentRecord> shown;
    for (const DepartmentRecord &d : std::as_const(departments)) {
        if (visibleTo(d, account->id))
            shown.append(d);
    }
    // With three visible departments lastDepartment is 2 and the records go out as 0/2, 1/2, 2/2;
    // with none it is -1 and nothing is sent.
    const qint32 lastDepartment = qint32(shown.size()) - 1;
    for (qint32 i = 0; i <= lastDepartment; ++i)
        write(session.socket, Frame(Code::Department, EncodeDownload(i, lastDepartment, shown.at(i).encode())));
    QList<EmployeeRecord> listed;
    for (const PeerAccount &a : std::as_const(accounts)) {
        if (a.listed || a.id == account->id) // the own record always comes
            listed.append(employee(a));
    }
    const qint32 lastEmployee = qint32(listed.size()) - 1;
    for (qint32 i = 0; i <= lastEmployee; ++i)
        write(session.socket, Frame(Code::Employee, EncodeDownload(i, lastEmployee, listed.at(i).encode())));
    // Memberships are sent unfiltered, including those of groups the user cannot see, each stamped
    // with its index and the last index.
    const qint32 lastMembership = qint32(memberships.size()) - 1;
    for (qint32 i = 0; i <= lastMembership; ++i) {
        MembershipRecord m = memberships.at(i);
        m.index = i;
        m.count = lastMembership;
        write(session.socket, Frame(Code::Membership, m.encode()));
    }
    // LoginComplete follows all three downloads, so the client has the whole list before it.
    write(session.socket, Frame(Code::LoginComplete, loginComplete.encode()));
    PresenceRecord p;
    p.userId = account->id;
    p.presence = presenceOf.value(account->id);
    p.hasAudio = record.hasAudio;
    p.hasVideo = record.hasVideo;
    devicesOf.insert(account->id, {record.hasAudio, record.hasVideo});
    // The broadcast also reaches the user's own new session, since its id is already set.
    broadcast(Frame(Code::Presence, p.encode()));
    // take empties the queue, so waiting frames are delivered once, in the order they were queued.
    for (const QByteArray &frame : m_waiting.take(account->id))
        write(session.socket, frame);
}

void MessengerPeer::handle(Session &session, quint8 code, const QByteArray &record)
{
    // Login is taken on any session, logged in or not; a second Login on one socket logs it in
    // again.
    if (code == Code::Login) {
        login(session, LoginRecord::decode(record));
        return;
    }
    // The second connection's lookups need no login.
    if (code == Code::ContactLookup && session.userId == 0 && record.at(0) == '1') {
        // Operation "1", the user id at 4; the answer carries the employee at 32 (id -1: none).
        const qint32 id = Wire::Int32(record, 4);
        // The reply is 476 bytes with the operation at 0 and the id at 4; when accounts share an
        // id, the last one's employee fills offset 32, and with none the id -1 employee stays.
        QByteArray reply(476, '\0');
        reply[0] = '1';
        Wire::SetInt32(reply, 4, id);
        EmployeeRecord none;
        none.userId = -1;
        reply.replace(32, EmployeeRecord::Size, none.encode());
        for (const PeerAccount &a : std::as_const(accounts)) {
            if (a.id == id)
                reply.replace(32, EmployeeRecord::Size, employee(a).encode());
        }
        write(session.socket, Frame(Code::ContactLookup, reply));
        return;
    }
    if (code == Code::ContactDetails) {
        // The answer has no code byte.
        ContactDetails d;
        // An unknown id still gets a reply, with every field empty.
        if (const PeerAccount *a = account(Wire::Int32(record, 0))) {
            d.loginName = a->userName;
            d.contactPerson = a->nickname;
            d.company = a->company;
            d.mobile = a->mobile;
            d.email = a->email;
            d.fax = a->fax;
            d.trade = QStringLiteral("通讯");
        }
        write(session.socket, d.encode());
        return;
    }
    // handleGroups takes CreateGroup and Request before login and its other codes only after; it
    // returns false for codes it leaves to this method.
    if (handleGroups(session, code, record))
        return;
    if (session.userId == 0)
        return; // nothing else before a login
    switch (code) {
    case Code::Heartbeat:
        ++heartbeatsReceived;
        return;
    case Code::Presence: {
        PresenceRecord p = PresenceRecord::decode(record);
        // A session speaks for its own user only.
        p.userId = session.userId;
        presences.append(p);
        presenceOf.insert(p.userId, p.presence);
        // The relayed copy is marked not automatic whatever the client sent; the logged record
        // keeps the flag as received.
        p.automatic = false;
        broadcast(Frame(Code::Presence, p.encode()));
        return;
    }
    case Code::ProfileChange: {
        const ProfileRecord r = ProfileRecord::decode(record);
        for (PeerAccount &a : accounts) {
            if (a.id != session.userId)
                continue;
            a.nickname = r.nickname;
            // An empty password in the change keeps the old one.
            if (!r.password.isEmpty())
                a.password = r.password;
        }
        broadcast(Frame(Code::Nickname, NicknameRecord{session.userId, r.nickname}.encode()));
        return;
    }
    case Code::ArchiveChat:
        archived.append(record);
        return;
    case Code::History:
        histories.append(HistoryRecord::decode(record));
        return;
    default:
        break;
    }
    // Everything else goes to the user whose id leads the record.
    if ((code >= 7 && code <= 30) || code == Code::PeerEndpoints || code == 37) {
        // relayLimit caps relays per code for the peer's lifetime: with a limit of 2, the third
        // frame of that code is counted in droppedRelays and not sent.
        if (relayLimit.contains(code) && relayed.value(code) >= relayLimit.value(code)) {
            ++droppedRelays[code];
            return;
        }
        ++relayed[code];
        write(socketOf(Wire::Int32(record, 0)), Frame(code, record));
    }
}

const PeerAccount *MessengerPeer::account(qint32 id) const
{
    for (const PeerAccount &a : accounts) {
        if (a.id == id)
            return &a;
    }
    return nullptr;
}

const PeerAccount *MessengerPeer::accountByName(const QString &userName) const
{
    for (const PeerAccount &a : accounts) {
        if (a.userName == userName)
            return &a;
    }
    return nullptr;
}

DepartmentRecord MessengerPeer::createGroup(qint32 creator, const GroupCreateRecord &r)
{
    // Group ids start at 60000 and otherwise follow the highest department id; deleting the
    // highest group lets the next one reuse its id.
    qint32 id = 60000;
    for (const DepartmentRecord &d : std::as_const(departments))
        id = std::max(id, d.id + 1);
    DepartmentRecord d;
    d.id = id;
    d.name = r.name;
    // A group's owner is its creator or nobody, whatever the record says.
    d.owner = r.owner != 0 ? creator : 0;
    departments.append(d);
    groupCreator.insert(id, creator);
    return d;
}

bool MessengerPeer::visibleTo(const DepartmentRecord &d, qint32 userId) const
{
    // Departments with no creator entry are visible to everyone; a group is visible only to its
    // creator and its members.
    if (!groupCreator.contains(d.id) || groupCreator.value(d.id) == userId)
        return true;
    for (const MembershipRecord &m : memberships) {
        if (m.departmentId == d.id && m.userId == userId)
            return true;
    }
    return false;
}

bool MessengerPeer::handleGroups(Session &session, quint8 code, const QByteArray &record)
{
    const qint32 user = session.userId;
    // Frames for users who are not connected are queued; the user's next login flushes them.
    auto deliver = [this](qint32 to, const QByteArray &frame) {
        if (QTcpSocket *s = socketOf(to))
            write(s, frame);
        else
            m_waiting[to].append(frame);
    };
    // Duplicates are ignored, so repeated adds keep one membership.
    auto addMember = [this](qint32 department, qint32 member) {
        for (const MembershipRecord &m : std::as_const(memberships)) {
            if (m.departmentId == department && m.userId == member)
                return;
        }
        MembershipRecord m;
        m.departmentId = department;
        m.userId = member;
        memberships.append(m);
    };
    switch (code) {
    case GroupCode::CreateGroup: {
        // Main connection: the creator; second connection: the record's creator.
        const GroupCreateRecord r = GroupCreateRecord::decode(record);
        const qint32 creator = user != 0 ? user : r.creator;
        // A failed create answers with an empty NewNode record: the creator must be an existing
        // account and the name must hold more than white space.
        if (!account(creator) || r.name.trimmed().isEmpty()) {
            write(session.socket, Frame(GroupCode::NewNode, NewNodeRecord{}.encode()));
            return true;
        }
        const DepartmentRecord d = createGroup(creator, r);
        write(session.socket, Frame(GroupCode::NewNode, NewNodeRecord{1, d}.encode()));
        return true;
    }
    case GroupCode::Request: {
        if (user != 0)
            return true; // requests come on the second connection
        ContactRequestRecord r = ContactRequestRecord::decode(record);
        const PeerAccount *contact = accountByName(r.contactUser);
        const PeerAccount *requester = account(r.requesterId);
        // The requester's id and name must belong to the same account; otherwise state 0 goes back
        // to the sender only.
        if (!contact || !requester || requester->userName != r.requesterUser) {
            r.state = 0;
            write(session.socket, Frame(GroupCode::Request, r.encode()));
            return true;
        }
        r.contactNickname = contact->nickname;
        for (const DepartmentRecord &d : std::as_const(departments)) {
            if (d.id == r.groupId)
                r.groupName = d.name;
        }
        // An accepted request is logged, delivered or queued for the contact, and echoed to the
        // sender with state '1' and the names filled in.
        r.state = '1';
        requests.append(r.encode());
        deliver(contact->id, Frame(GroupCode::Request, r.encode()));
        write(session.socket, Frame(GroupCode::Request, r.encode()));
        return true;
    }
    default:
        break;
    }
    // Before login only the two codes above are taken; returning false lets handle drop the rest.
    if (user == 0)
        return false;
    switch (code) {
    case GroupCode::DeleteGroup: {
        const GroupPairRecord r = GroupPairRecord::decode(record);
        // Only the creator deletes a group, and only his own id counts.
        if (groupCreator.value(r.groupId) != user) {
            refusedChanges.append(r);
            return true;
        }
        // Removal runs backward so removeAt does not skip the entry after each removed one.
        for (qsizetype i = departments.size() - 1; i >= 0; --i) {
            if (departments.at(i).id == r.groupId)
                departments.removeAt(i);
        }
        for (qsizetype i = memberships.size() - 1; i >= 0; --i) {
            if (memberships.at(i).departmentId == r.groupId)
                memberships.removeAt(i);
        }
        groupCreator.remove(r.groupId);
        return true;
    }
    case GroupCode::RemoveMember: {
        const GroupPairRecord r = GroupPairRecord::decode(record);
        // The creator may remove anyone; other users may remove only themselves.
        if (groupCreator.value(r.groupId) != user && r.userId != user) {
            refusedChanges.append(r);
            return true;
        }
        for (qsizetype i = memberships.size() - 1; i >= 0; --i) {
            if (memberships.at(i).departmentId == r.groupId && memberships.at(i).userId == r.userId)
                memberships.removeAt(i);
        }
        return true;
    }
    case GroupCode::MembersAdded: {
        const MemberRecord r = MemberRecord::decode(record);
        // Members of a user's group are added by its creator only.
        if (r.conversation.groupId != 0 && groupCreator.contains(r.conversation.groupId) &&
            groupCreator.value(r.conversation.groupId) != user) {
            refusedChanges.append(GroupPairRecord{r.conversation.groupId, r.addressee});
            return true;
        }
        // The owner's group keeps its new members; the record goes on as it came.
        if (r.conversation.groupId != 0 && groupCreator.value(r.conversation.groupId) == user) {
            for (qint32 id : r.added.ids)
                addMember(r.conversation.groupId, id);
        }
        // MembersAdded is counted in relayed but ignores relayLimit, and reaches an offline
        // addressee through the queue.
        ++relayed[code];
        memberRecords.append(record);
        deliver(r.addressee, Frame(code, record));
        return true;
    }
    case GroupCode::StoreMember: {
        const MemberRecord r = MemberRecord::decode(record);
        // Adds only existing accounts to a nonzero group, and to a user's group only when the
        // sender created it; nothing is sent back.
        if (account(r.addressee) && r.conversation.groupId != 0 &&
            (!groupCreator.contains(r.conversation.groupId) || groupCreator.value(r.conversation.groupId) == user))
            addMember(r.conversation.groupId, r.addressee);
        return true;
    }
    case GroupCode::Answer: {
        ContactRequestRecord r = ContactRequestRecord::decode(record);
        const PeerAccount *answering = account(user);
        // Only the contact asked answers, and only to the requester of the record.
        if (!answering || answering->userName != r.contactUser)
            return true;
        answers.append(r.encode());
        deliver(r.requesterId, Frame(GroupCode::Answer, r.encode()));
        if (r.state == '2' && r.groupFlag == 0) {
            // A friend: the answering user files the requester into a group of his own.
            r.state = '4';
            deliver(user, Frame(GroupCode::Answer, r.encode()));
        }
        return true;
    }
    case GroupCode::Lookup: {
        ContactLookupRecord r = ContactLookupRecord::decode(record);
        // Only operation '0' is answered, and only when the requester named is the logged-in user;
        // anything else gets no reply.
        if (r.operation != '0')
            return true;
        const PeerAccount *contact = accountByName(r.answeringUser);
        const PeerAccount *requester = accountByName(r.requesterUser);
        if (!contact || !requester || requester->id != user)
            return true;
        r.employee = employee(*contact);
        write(session.socket, Frame(GroupCode::Lookup, r.encode()));
        return true;
    }
    default:
        return false;
    }
}

void MessengerPeer::endSession(QTcpSocket *socket)
{
    // Only a logged-in session's end broadcasts 断开; deleteLater keeps the socket alive until the
    // signal that called this returns.
    if (!m_sessions.contains(socket))
        return;
    const qint32 user = m_sessions.value(socket).userId;
    m_sessions.remove(socket);
    socket->deleteLater();
    if (user == 0)
        return;
    presenceOf.insert(user, QStringLiteral("断开"));
    PresenceRecord p;
    p.userId = user;
    p.presence = QStringLiteral("断开");
    broadcast(Frame(Code::Presence, p.encode()));
}

void MessengerPeer::dropAll()
{
    // The keys are copied first because each abort can end a session and change m_sessions during
    // the loop.
    const QList<QTcpSocket *> sockets = m_sessions.keys();
    for (QTcpSocket *socket : sockets)
        socket->abort();
}

MessengerPeerThread::MessengerPeerThread()
{
    // The thread starts first, then the parentless peer moves onto it, so its sockets and timers
    // live on that thread.
    m_thread.start();
    m_peer = new MessengerPeer;
    m_peer->moveToThread(&m_thread);
}

MessengerPeerThread::~MessengerPeerThread()
{
    // The peer is deleted on its own thread, and the destructor waits for that before ending the
    // thread.
    QMetaObject::invokeMethod(m_peer, [this] { delete m_peer; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void MessengerPeerThread::call(const std::function<void(MessengerPeer &)> &work)
{
    // Blocks until work has run on the peer's thread, which is what makes capturing work by
    // reference sound; a call from the peer's own thread would deadlock.
    QMetaObject::invokeMethod(m_peer, [this, &work] { work(*m_peer); }, Qt::BlockingQueuedConnection);
}

quint16 MessengerPeerThread::start(const QString &address)
{
    // Loads the sample company and listens on a free port of address; the port read back is 0 when
    // the TCP listen failed.
    call([&](MessengerPeer &peer) {
        peer.loadSampleCompany();
        peer.listen(address, 0);
        port = peer.port();
    });
    return port;
}

MessengerSettings PeerUserSettings(quint16 port, const QString &user, const QString &password)
{
    MessengerSettings settings;
    settings.userName = user;
    settings.password = password;
    settings.serverAddress = QStringLiteral("127.0.0.1");
    settings.serverPort = port;
    settings.dontAutoConnect = true;
    return settings;
}
