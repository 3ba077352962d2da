#pragma once
// Conversation traffic of a logged-in session: one peer link per colleague,
// chat messages sent one copy per recipient and kept until their receipt
// (resent every 5 s, relayed from 15 s on, given up after 30 s with a line
// in two-party conversations), received messages confirmed and shown once
// (duplicates by sender and message id are confirmed again through the
// server), typing notices, and the archive copy the server asks for. No
// windows: the chat windows follow through the chat view (chatview.h).
#include "messenger/engine/chatrecords.h"
#include "messenger/engine/chatview.h"
#include "messenger/engine/peerlink.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>

class TMessengerSession;
class TFileTransfers;

class TChatEngine : public QObject, public PeerHost {
    Q_OBJECT
public:
    explicit TChatEngine(TMessengerSession &session, QObject *parent = nullptr);
    ~TChatEngine() override;

    TMessengerSession &session;
    // The windows that show the conversations (none: nothing is shown).
    ChatView *view = nullptr;
    // The file transfers beside the chat (set by their owner; may be none).
    TFileTransfers *files = nullptr;
    QTimer MsgTimer;
    // Ages of a pending copy (milliseconds): resend from, relay from, give up after.
    int resendAfterMs = 5000, relayAfterMs = 15000, giveUpAfterMs = 30000;
    // The millisecond tick (tests give their own).
    std::function<quint32()> tick;

    // The colleague's chat link, created (announcing) when missing.
    TMySocket *ChatSession(qint32 peerId);
    TMySocket *existingSession(qint32 peerId) const { return m_sessions.value(peerId); }
    // Sends one message of the own user to every other participant of block.
    // False when the server link is down or a copy could not be sent.
    bool SendMessage(const ParticipantBlock &block, const QString &text, const ChatRecord &font);
    // Sends one copy and keeps it pending until its receipt; sent receives
    // the copy as it went out (recipient and message id set), bytes its record.
    bool SendChatCopy(ChatRecord record, qint32 target, ChatRecord *sent = nullptr, QByteArray *bytes = nullptr);
    // The copy for the server's archive: a chat record as it went out.
    void SendArchiveCopy(const QByteArray &record);
    // Typing notices: the window calls it on every change of its input.
    struct TypingState {
        quint32 lastSent = 0;
        bool everSent = false;
        bool callOpen = false;
    };
    void SendTyping(const ParticipantBlock &block, bool inputEmpty, TypingState &state);

    void ReceiveChat(const QByteArray &record);
    void ReceiveReceipt(const QByteArray &record);
    void ReceiveTyping(const QByteArray &record);
    void ReceiveEndpoints(const QByteArray &record);
    void MsgTimerTimer();
    // Every 60 s from the main window: keeps the links' mappings open.
    void KeepAllAlive();
    // Frees the colleague's link (he disconnected); copies still pending
    // for him go by a new link, through the server until it punches through.
    void DropSession(qint32 peerId);
    // Drops every link and the pending copies (logout).
    void Clear();

    int pendingCount() const { return int(m_pending.size()); }
    QList<ChatRecord> pending() const { return m_pending; }

    // PeerHost
    qint32 ownId() const override;
    PeerEndpoint serverEndpoint() const override;
    int serverPort() const override;
    QString localAddress() const override;
    bool relay(quint8 code, const QByteArray &record) override;
    void deliver(quint8 code, const QByteArray &record) override;
    UdpProxy udpProxy() const override;
    RegisterWatch *registerWatch() override { return &m_registerWatch; }

private:
    RegisterWatch m_registerWatch; // shared by every link of the login
    void onServerRecord(quint8 code, const QByteArray &record);
    QString nicknameOf(qint32 id) const;
    QHash<qint32, TMySocket *> m_sessions;
    QList<ChatRecord> m_pending;
    QSet<QPair<qint32, quint32>> m_received;
    quint32 m_lastId = 0;
    bool m_idIssued = false;
};

// The host of the links the chat engine's connection serves besides its own
// (the calls' and the transfers'): all but the delivery of their records is
// the chat engine's.
class ChatLinkHost : public PeerHost {
public:
    explicit ChatLinkHost(TChatEngine &engine) : chat(engine) {}
    TChatEngine &chat;
    qint32 ownId() const override { return chat.ownId(); }
    PeerEndpoint serverEndpoint() const override { return chat.serverEndpoint(); }
    int serverPort() const override { return chat.serverPort(); }
    QString localAddress() const override { return chat.localAddress(); }
    bool relay(quint8 code, const QByteArray &record) override { return chat.relay(code, record); }
    UdpProxy udpProxy() const override { return chat.udpProxy(); }
    RegisterWatch *registerWatch() override { return chat.registerWatch(); }
};
