#include "messenger/engine/chatengine.h"

#include "messenger/engine/session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>

#include <chrono>
#include <limits>

namespace {

// Now, in local time, as a day count. Every message asks: the zone's offset
// is looked up once a minute (zones change it on whole minutes only).
double ChatSendTimeNow()
{
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    thread_local qint64 minute = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    if (utcMs / 60000 != minute) {
        minute = utcMs / 60000;
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
    }
    return Wire::DayCount(QDateTime::fromMSecsSinceEpoch(utcMs + offsetMs, Qt::UTC));
}

} // namespace

TChatEngine::TChatEngine(TMessengerSession &s, QObject *parent) : QObject(parent), session(s)
{
    tick = SystemTick;
    MsgTimer.setInterval(resendAfterMs);
    connect(&MsgTimer, &QTimer::timeout, this, &TChatEngine::MsgTimerTimer);
    connect(&session, &TMessengerSession::otherRecord, this, &TChatEngine::onServerRecord);
    connect(&session, &TMessengerSession::loggedOut, this, &TChatEngine::Clear);
    // A colleague who disconnected has no socket left at the other end of his
    // link: it is freed, and a new one punches its way to his next login.
    connect(&session, &TMessengerSession::presenceChanged, this, [this](qint32 id, const QString &) {
        const EmployeeRecord *e = session.roster.FindContactById(id);
        if (id != ownId() && e && e->presence == Presence::Disconnected)
            DropSession(id);
    });
}

TChatEngine::~TChatEngine()
{
    Clear();
}

qint32 TChatEngine::ownId() const
{
    return session.ownId();
}

PeerEndpoint TChatEngine::serverEndpoint() const
{
    QString host = session.connection.host;
    QHostAddress address;
    // A host name is resolved once per name (every datagram asks).
    static thread_local QHash<QString, QString> resolved;
    if (!address.setAddress(host) && resolved.contains(host)) {
        host = resolved.value(host);
    } else if (!address.setAddress(host)) {
        const QString name = host;
        const QHostInfo info = QHostInfo::fromName(host);
        host.clear();
        for (const QHostAddress &a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                host = a.toString();
                break;
            }
        }
        if (!host.isEmpty())
            resolved.insert(name, host);
    }
    return PeerEndpoint{host, session.connection.port};
}

int TChatEngine::serverPort() const
{
    return session.connection.port;
}

QString TChatEngine::localAddress() const
{
    // The address this machine reaches the server from is the one a colleague on the same network reaches.
    QHostAddress a(session.link.localAddress());
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : QString();
}

UdpProxy TChatEngine::udpProxy() const
{
    return MessengerUdpProxy(session.settings);
}

bool TChatEngine::relay(quint8 code, const QByteArray &record)
{
    return session.link.send(code, record);
}

void TChatEngine::deliver(quint8 code, const QByteArray &record)
{
    onServerRecord(code, record);
}

void TChatEngine::onServerRecord(quint8 code, const QByteArray &record)
{
    switch (code) {
    case Code::Chat: ReceiveChat(record); break;
    case Code::ChatReceipt: ReceiveReceipt(record); break;
    case 30: ReceiveTyping(record); break;
    case Code::PeerEndpoints: ReceiveEndpoints(record); break;
    default: break;
    }
}

QString TChatEngine::nicknameOf(qint32 id) const
{
    const EmployeeRecord *e = session.roster.FindContactById(id);
    return e ? e->nickname : QString::number(id);
}

TMySocket *TChatEngine::ChatSession(qint32 peerId)
{
    if (TMySocket *s = m_sessions.value(peerId))
        return s;
    auto *s = new TMySocket(peerId, true, *this, this);
    m_sessions.insert(peerId, s);
    return s;
}

void TChatEngine::DropSession(qint32 peerId)
{
    // Later: the link may be the one whose datagram is being handled.
    if (TMySocket *s = m_sessions.take(peerId))
        s->deleteLater();
}

void TChatEngine::Clear()
{
    MsgTimer.stop();
    qDeleteAll(m_sessions);
    m_sessions.clear();
    m_pending.clear();
    m_registerWatch = RegisterWatch(); // a new login learns anew what gets through
}

void TChatEngine::KeepAllAlive()
{
    for (TMySocket *s : std::as_const(m_sessions))
        s->KeepAlive();
}

bool TChatEngine::SendChatCopy(ChatRecord record, qint32 target, ChatRecord *sent, QByteArray *bytes)
{
    record.recipient = target;
    // Ids are millisecond ticks; two messages within one millisecond would
    // share an id and the receiver would drop the second as a duplicate.
    quint32 id = tick();
    if (m_idIssued && qint32(id - m_lastId) <= 0)
        id = m_lastId + 1;
    m_lastId = id;
    m_idIssued = true;
    record.messageId = id;
    const QByteArray encoded = record.encode();
    if (!ChatSession(target)->SendPacket(Code::Chat, encoded))
        return false;
    m_pending.append(record);
    if (sent)
        *sent = record;
    if (bytes)
        *bytes = encoded;
    if (!MsgTimer.isActive()) {
        MsgTimer.setInterval(resendAfterMs);
        MsgTimer.start();
    }
    return true;
}

void TChatEngine::SendArchiveCopy(const QByteArray &record)
{
    // The server's copy waits for nothing: copies close together go in one write.
    session.link.sendDeferred(Code::ArchiveChat, record);
}

bool TChatEngine::SendMessage(const ParticipantBlock &block, const QString &text, const ChatRecord &font)
{
    if (!session.isConnected())
        return false;
    ChatRecord r = font;
    r.sender = ownId();
    r.sendTime = ChatSendTimeNow();
    r.setText(text);
    r.block = block;
    bool first = true;
    for (qint32 target : block.ids) {
        if (target == ownId())
            continue;
        // The copy as sent, not the last pending one: its receipt may come in
        // while events are processed and take it off the pending list.
        ChatRecord sent;
        QByteArray bytes;
        if (!SendChatCopy(r, target, &sent, &bytes))
            return false;
        if (block.ids.size() > 2)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (block.groupId == 0 || first) {
            if (view)
                view->writeHistory(sent);
            if (session.ArchiveChat)
                SendArchiveCopy(bytes);
        }
        first = false;
    }
    return true;
}

void TChatEngine::SendTyping(const ParticipantBlock &block, bool inputEmpty, TypingState &state)
{
    qint32 recipient = 0;
    int recipients = 0;
    for (qint32 id : block.ids) {
        if (id != ownId()) {
            recipient = recipients == 0 ? id : recipient;
            ++recipients;
        }
    }
    if (recipients == 0 || !session.isConnected())
        return;
    if (!inputEmpty) {
        const EmployeeRecord *e = session.roster.FindContactById(recipient);
        const bool quiet = state.everSent && quint32(tick() - state.lastSent) <= 5000;
        if (quiet || recipients != 1 || state.callOpen || !e || e->presence == QStringLiteral("断开") ||
            e->presence == QStringLiteral("显示为脱机"))
            return;
    }
    TypingRecord t;
    t.recipient = recipient;
    t.sender = ownId();
    t.typing = !inputEmpty;
    t.block = block;
    ChatSession(recipient)->SendPacket(30, t.encode());
    state.lastSent = tick();
    state.everSent = !inputEmpty;
}

void TChatEngine::ReceiveChat(const QByteArray &bytes)
{
    const ChatRecord r = ChatRecord::decode(bytes);
    // A sender who joined after the roster came is asked for, not dropped.
    if (r.sender == ownId() || r.recipient != ownId() || !session.KnownOrNewColleague(r.sender))
        return;
    const QPair<qint32, quint32> key(r.sender, r.messageId);
    bool duplicate = false;
    if (r.messageId != 0) {
        duplicate = r.sender >= 0 && m_received.contains(key);
        ReceiptRecord receipt{r.sender, r.recipient, qint32(r.cipher.size()), r.messageId};
        receipt.cipherLength = Wire::Int32(bytes, 8);
        ChatSession(r.sender)->SendPacket(Code::ChatReceipt, receipt.encode(), duplicate);
    }
    if (duplicate)
        return;
    m_received.insert(key);
    if (view)
        view->showMessage(r, nicknameOf(r.sender));
}

void TChatEngine::ReceiveReceipt(const QByteArray &bytes)
{
    const ReceiptRecord r = ReceiptRecord::decode(bytes);
    for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
        const ChatRecord &p = m_pending.at(i);
        if (p.recipient == r.recipient && p.sender == r.sender && qint32(p.cipher.size()) == r.cipherLength &&
            p.messageId == r.messageId) {
            m_pending.removeAt(i);
            return;
        }
    }
}

void TChatEngine::ReceiveTyping(const QByteArray &bytes)
{
    const TypingRecord t = TypingRecord::decode(bytes);
    if (t.recipient != ownId() || t.sender == ownId())
        return;
    if (view)
        view->showTyping(t.block, t.sender, t.typing);
}

void TChatEngine::ReceiveEndpoints(const QByteArray &bytes)
{
    const LinkRecord r = LinkRecord::decode(PeerCode::Endpoints, bytes);
    if (r.recipient != ownId() || r.sender == ownId() || !session.KnownOrNewColleague(r.sender))
        return;
    ChatSession(r.sender)->SetPeerEndpoints(r.ep[0], r.ep[1]);
}

void TChatEngine::MsgTimerTimer()
{
    if (!session.isConnected())
        return;
    if (m_pending.isEmpty()) {
        MsgTimer.stop();
        return;
    }
    const quint32 now = tick();
    for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
        const ChatRecord r = m_pending.at(i);
        // Signed: an id issued ahead of the clock (see SendChatCopy) is young.
        const qint32 age = qint32(now - r.messageId);
        if (age <= resendAfterMs)
            continue;
        const EmployeeRecord *e = session.roster.FindContactById(r.recipient);
        if (!e)
            continue;
        TMySocket *link = ChatSession(r.recipient);
        if (age <= giveUpAfterMs) {
            if (age > relayAfterMs)
                link->Relayed = true;
            link->SendPacket(Code::Chat, r.encode());
            continue;
        }
        if (r.block.count < 3 && view) {
            view->showUndelivered(r, QStringLiteral("【以下消息没有成功发送给收件人“") + e->nickname +
                                         QStringLiteral("”（等待反馈超时）】"));
        }
        m_pending.removeAt(i);
    }
}
