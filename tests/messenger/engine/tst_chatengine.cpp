// Chat between two logged-in sessions through our messenger server: copies
// relayed by the server until the peer links prove a direct path, then sent
// by UDP; receipts, duplicates, typing, the resend timer, and datagrams
// from strangers that must not reach the chat.
#include "appfiles.h"
#include "messengerclients.h"
#include "gbk.h"
#include "messenger/engine/chatengine.h"
#include "messagebox.h"
#include "messengerfixture.h"
#include "messengerpeer.h"
#include "messenger/engine/messengerstore.h"
#include "messenger/engine/session.h"
#include "shownchats.h"

#include <QTemporaryDir>
#include <QUdpSocket>
#include <QTest>

namespace {

// A logged-in user's chat engine, with names for what it showed.
struct Client : ChatClient {
    using ChatClient::ChatClient;
    QList<QPair<QString, QString>> &shown = view.messages; // sender name, text
    QList<bool> &typing = view.typing;
    QStringList &undelivered = view.undelivered;
    // Sent copies are never sent again: one that arrives came the first time.
    void neverResend()
    {
        chat->resendAfterMs = chat->relayAfterMs = chat->giveUpAfterMs = 3600 * 1000;
    }
};

int relayedChats(MessengerPeerThread &peer)
{
    int n = 0;
    peer.call([&](MessengerPeer &p) { n = p.relayed.value(Code::Chat); });
    return n;
}

} // namespace

class TestChatEngine : public QObject, protected MessengerPeerFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A zone far from UTC: a send time in the wrong zone stands out.
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        QVERIFY(startMessengerPeer());
    }

    void records()
    {
        ChatRecord r;
        r.sender = 1001;
        r.recipient = 1002;
        r.messageId = 0xFFFFFFF0u;
        r.fontName = QStringLiteral("宋体");
        r.colour = 0x0000FF;
        r.bold = true;
        r.block = ParticipantBlock::of({1001, 1002});
        r.setText(QStringLiteral("你好 <b>&amp;"));
        QByteArray bytes = r.encode();
        QCOMPARE(bytes.size(), ChatRecord::Size);
        const ChatRecord back = ChatRecord::decode(bytes);
        QCOMPARE(back.text(), QStringLiteral("你好 <b>&amp;"));
        QCOMPARE(back.messageId, 0xFFFFFFF0u);
        QVERIFY(back.bold && back.fontName == QStringLiteral("宋体"));
        QVERIFY(back.block.sameConversation(ParticipantBlock::of({1002, 1001})));
        QVERIFY(!back.block.sameConversation(ParticipantBlock::of({1002, 1003})));
        QVERIFY(ParticipantBlock::of({1, 2}, 7).sameConversation(ParticipantBlock::of({5}, 7)));
        // A length from the other side beyond the room is bounded by it.
        Wire::SetInt32(bytes, 8, 100000);
        QCOMPARE(ChatRecord::decode(bytes).cipher.size(), ChatRecord::CipherRoom);
        Wire::SetInt32(bytes, 8, -5);
        QVERIFY(ChatRecord::decode(bytes).cipher.isEmpty());
        // The text travels as at most 7158 bytes, never half a character.
        r.setText(QString(8000, QLatin1Char('a')));
        QCOMPARE(r.text().size(), 7158);
        r.setText(QLatin1Char('a') + QString(4000, QChar(0x4E2D)));
        QCOMPARE(r.text(), QLatin1Char('a') + QString(3578, QChar(0x4E2D)));
        QVERIFY(r.cipher.size() <= 7160);
        // A block with 0 or 162 participants names no conversation.
        ParticipantBlock b;
        b.count = 162;
        QVERIFY(!ParticipantBlock::decode(b.encode()).valid());
        QCOMPARE(ParticipantBlock::decode(ParticipantBlock::of({1, 2, 3}).encode()).ids, QList<qint32>({1, 2, 3}));
        // Where the fields stand: font name at 28, block at 7232 (typing: at 12),
        // also when the font changes from one record to the next.
        r.block = ParticipantBlock::of({1001, 1002, 1003}, 9);
        for (const QString &font : {QStringLiteral("宋体"), QStringLiteral("Arial"), QStringLiteral("宋体")}) {
            r.fontName = font;
            bytes = r.encode();
            QCOMPARE(bytes.mid(28, 21).toHex(), (char(ToGbk(font).size()) + ToGbk(font) + QByteArray(20 - ToGbk(font).size(), '\0')).toHex());
            QCOMPARE(ChatRecord::decode(bytes).fontName, font);
        }
        QCOMPARE(bytes.mid(7232, ParticipantBlock::Size), r.block.encode());
        QCOMPARE(Wire::Int32(bytes, 7232 + 4 * 3), 1003);
        QCOMPARE(Wire::Int32(bytes, 7232 + 648), 9);
        TypingRecord t;
        t.block = r.block;
        QCOMPARE(t.encode().mid(12, ParticipantBlock::Size), r.block.encode());
        // A block cut short reads what is there and zeros for the rest.
        const ParticipantBlock cut = ParticipantBlock::decode(bytes.left(7232 + 12), 7232);
        QCOMPARE(cut.ids, QList<qint32>({1001, 1002, 0}));
        QCOMPARE(cut.groupId, 0);
    }

    // Relayed first, direct once the links have proven their path.
    void relayThenDirect()
    {
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        const ParticipantBlock block = ParticipantBlock::of({1001, 1002});
        const int before = relayedChats(m_peer);
        QVERIFY(a.chat->SendMessage(block, QStringLiteral("第一条"), ChatRecord()));
        QTRY_COMPARE(b.shown.size(), 1);
        QCOMPARE(b.shown.at(0), qMakePair(QStringLiteral("演示用户"), QStringLiteral("第一条")));
        QCOMPARE(relayedChats(m_peer), before + 1);
        QTRY_COMPARE(a.chat->pendingCount(), 0);
        // Both links end direct, each at the other's socket.
        QTRY_VERIFY(a.chat->existingSession(1002) && !a.chat->existingSession(1002)->Relayed);
        QTRY_VERIFY(b.chat->existingSession(1001) && !b.chat->existingSession(1001)->Relayed);
        QCOMPARE(a.chat->existingSession(1002)->Peer.port, int(b.chat->existingSession(1001)->Local.port));
        QVERIFY(a.chat->SendMessage(block, QStringLiteral("第二条"), ChatRecord()));
        QTRY_COMPARE(b.shown.size(), 2);
        QCOMPARE(b.shown.at(1).second, QStringLiteral("第二条"));
        QCOMPARE(relayedChats(m_peer), before + 1); // not through the server
        QCOMPARE(b.chat->existingSession(1001)->dataReceived, 1);
        QTRY_COMPARE(a.chat->pendingCount(), 0);
        // And back.
        QVERIFY(b.chat->SendMessage(block, QStringLiteral("回复"), ChatRecord()));
        QTRY_COMPARE(a.shown.size(), 1);
        QCOMPARE(a.shown.at(0).first, QStringLiteral("张伟"));

        // Typing: the first character sends 1, typing on within 5 s nothing, clearing sends 0.
        TChatEngine::TypingState state;
        a.chat->SendTyping(block, false, state);
        a.chat->SendTyping(block, false, state);
        a.chat->SendTyping(block, true, state);
        QTRY_COMPARE(b.typing, QList<bool>({true, false}));

        // A stranger's datagrams reach nothing: a chat record and a confirmation that would redirect the link.
        QTest::qWait(300); // the punch series has ended
        TMySocket *link = b.chat->existingSession(1001);
        const PeerEndpoint peerBefore = link->Peer;
        QUdpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress::LocalHost, 0));
        ChatRecord forged;
        forged.sender = 1001;
        forged.recipient = 1002;
        forged.messageId = 77;
        forged.block = block;
        forged.setText(QStringLiteral("伪造"));
        const int dropped = link->dropped;
        stranger.writeDatagram(Frame(Code::Chat, forged.encode()), QHostAddress::LocalHost, link->Local.port);
        QTRY_COMPARE(link->dropped, dropped + 1);
        link->Relayed = true; // a confirmation is taken only while relaying
        LinkRecord confirm;
        confirm.recipient = 1002;
        confirm.sender = 1001;
        confirm.ep[1] = PeerEndpoint{QStringLiteral("127.0.0.1"), stranger.localPort()};
        link->HandleDatagram(Frame(PeerCode::Confirm, confirm.encode(PeerCode::Confirm)), QStringLiteral("127.0.0.1"),
                             stranger.localPort());
        QCOMPARE(link->dropped, dropped + 2);
        QVERIFY(link->Relayed);
        QCOMPARE(b.shown.size(), 2);
        link->Relayed = false;
        QCOMPARE(link->Peer, peerBefore);
        // A short datagram from the proven endpoint is dropped too.
        link->HandleDatagram(Frame(Code::Chat, forged.encode().left(100)), peerBefore.ip, quint16(peerBefore.port));
        QCOMPARE(link->dropped, dropped + 3);
    }

    // A colleague who restarts has new sockets: his disconnection frees the
    // link to him, so the next message goes at once (through the server while
    // the new link punches through), and the one after that directly.
    void colleagueRestarts()
    {
        m_peer.call([](MessengerPeer &p) { p.dropUdp = false; });
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        auto b = std::make_unique<Client>(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        a.neverResend();
        b->neverResend();
        QVERIFY(a.login());
        QVERIFY(b->login());
        const ParticipantBlock block = ParticipantBlock::of({1001, 1002});
        QVERIFY(a.chat->SendMessage(block, QStringLiteral("重启前"), ChatRecord()));
        QTRY_COMPARE(b->shown.size(), 1);
        QTRY_VERIFY(a.chat->existingSession(1002) && !a.chat->existingSession(1002)->Relayed);
        QTRY_VERIFY(b->chat->existingSession(1001) && !b->chat->existingSession(1001)->Relayed);

        b.reset();
        QTRY_COMPARE(a.roster.FindContactById(1002)->presence, QStringLiteral("断开"));
        QTRY_VERIFY(!a.chat->existingSession(1002));
        b = std::make_unique<Client>(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        b->neverResend();
        QVERIFY(b->login());
        QTRY_COMPARE(a.roster.FindContactById(1002)->presence, QStringLiteral("联机"));

        const QStringList texts = {QStringLiteral("重启后一"), QStringLiteral("重启后二")};
        for (int i = 0; i < texts.size(); ++i) {
            QVERIFY(a.chat->SendMessage(block, texts.at(i), ChatRecord()));
            QTRY_COMPARE(b->shown.size(), i + 1);
            QCOMPARE(b->shown.constLast().second, texts.at(i));
            QTRY_COMPARE(a.chat->pendingCount(), 0);
            QTRY_VERIFY(!a.chat->existingSession(1002)->Relayed && !b->chat->existingSession(1001)->Relayed);
        }
        QCOMPARE(b->chat->existingSession(1001)->dataReceived, 1);
        // And back, directly too.
        const int direct = a.chat->existingSession(1002)->dataReceived;
        QVERIFY(b->chat->SendMessage(block, QStringLiteral("回来了"), ChatRecord()));
        QTRY_COMPARE(a.shown.size(), 1);
        QCOMPARE(a.chat->existingSession(1002)->dataReceived, direct + 1);
        QTRY_COMPARE(b->chat->pendingCount(), 0);
    }

    // A burst on the direct path arrives at once: none waits for its resend.
    void burstOverDirectPath()
    {
        m_peer.call([](MessengerPeer &p) { p.dropUdp = false; });
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        a.neverResend();
        b.neverResend();
        QVERIFY(a.login());
        QVERIFY(b.login());
        const ParticipantBlock block = ParticipantBlock::of({1001, 1002});
        QVERIFY(a.chat->SendMessage(block, QStringLiteral("开始"), ChatRecord()));
        QTRY_VERIFY(a.chat->existingSession(1002) && !a.chat->existingSession(1002)->Relayed);
        QTRY_VERIFY(b.chat->existingSession(1001) && !b.chat->existingSession(1001)->Relayed);
        QTRY_COMPARE(a.chat->pendingCount(), 0);
        const int relayed = relayedChats(m_peer);
        const QString text = QString(3000, QChar(0x4E2D)); // a full record's worth
        a.view.history.clear();
        const double before = Wire::DayCount(QDateTime::currentDateTime());
        for (int i = 0; i < 50; ++i)
            QVERIFY(a.chat->SendMessage(block, text + QString::number(i), ChatRecord()));
        // Every copy carries the local wall-clock time it was sent at.
        const double after = Wire::DayCount(QDateTime::currentDateTime());
        QCOMPARE(a.view.history.size(), 50);
        for (const ChatRecord &copy : std::as_const(a.view.history))
            QVERIFY2(copy.sendTime >= before - 1e-8 && copy.sendTime <= after + 1e-8,
                     qPrintable(Wire::FromDayCount(copy.sendTime).toString(Qt::ISODateWithMs)));
        QTRY_COMPARE(b.shown.size(), 51);
        QTRY_COMPARE(a.chat->pendingCount(), 0);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(b.shown.at(1 + i).second, text + QString::number(i));
        QCOMPARE(relayedChats(m_peer), relayed);
    }

    // A duplicate is confirmed again through the server and not shown twice;
    // records for someone else or from oneself get nothing.
    void duplicatesAndForeignRecords()
    {
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        QVERIFY(a.login());
        ChatRecord r;
        r.sender = 1003;
        r.recipient = 1001;
        r.messageId = 4242;
        r.block = ParticipantBlock::of({1003, 1001});
        r.setText(QStringLiteral("重复"));
        int receipts = 0;
        m_peer.call([&](MessengerPeer &p) { receipts = p.relayed.value(Code::ChatReceipt); });
        for (int i = 0; i < 2; ++i)
            m_peer.call([&](MessengerPeer &p) { p.sendRaw(1001, Frame(Code::Chat, r.encode())); });
        r.recipient = 1005; // not for us
        m_peer.call([&](MessengerPeer &p) { p.sendRaw(1001, Frame(Code::Chat, r.encode())); });
        r.recipient = 1001;
        r.sender = 1001; // from ourselves
        m_peer.call([&](MessengerPeer &p) { p.sendRaw(1001, Frame(Code::Chat, r.encode())); });
        r.sender = 1003;
        r.messageId = 0; // shown, never confirmed
        m_peer.call([&](MessengerPeer &p) { p.sendRaw(1001, Frame(Code::Chat, r.encode())); });
        QTRY_COMPARE(a.shown.size(), 2);
        int after = 0;
        QTRY_VERIFY((m_peer.call([&](MessengerPeer &p) { after = p.relayed.value(Code::ChatReceipt); }),
                     after == receipts + 2));
        QTest::qWait(100);
        QCOMPARE(a.shown.size(), 2);
    }

    // No receipt: resent while young, relayed when older, then reported.
    void resendAndGiveUp()
    {
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        QVERIFY(a.login());
        m_peer.call([](MessengerPeer &p) { p.dropUdp = true; });
        quint32 now = 1000000;
        a.chat->tick = [&now] { return now; };
        a.chat->resendAfterMs = 50;
        a.chat->relayAfterMs = 150;
        a.chat->giveUpAfterMs = 300;
        const int before = relayedChats(m_peer);
        // 1004 is not logged in: nothing ever confirms.
        QVERIFY(a.chat->SendMessage(ParticipantBlock::of({1001, 1004}), QStringLiteral("无人接收"), ChatRecord()));
        QCOMPARE(a.chat->pendingCount(), 1);
        a.chat->MsgTimer.stop();
        now += 40;
        a.chat->MsgTimerTimer(); // too young
        now += 60;
        a.chat->MsgTimerTimer(); // resent
        QTRY_COMPARE(relayedChats(m_peer), before + 2);
        a.chat->existingSession(1004)->Relayed = false;
        now += 100;
        a.chat->MsgTimerTimer(); // 200 ms: back to the relay, resent
        QVERIFY(a.chat->existingSession(1004)->Relayed);
        QTRY_COMPARE(relayedChats(m_peer), before + 3);
        now += 200;
        a.chat->MsgTimerTimer();
        QCOMPARE(a.chat->pendingCount(), 0);
        QCOMPARE(a.undelivered, QStringList({QStringLiteral("【以下消息没有成功发送给收件人“王芳”（等待反馈超时）】")}));
        a.chat->MsgTimerTimer();
        QVERIFY(!a.chat->MsgTimer.isActive());
        m_peer.call([](MessengerPeer &p) { p.dropUdp = false; });
    }

    // A copy to several users is recorded as sent even when its receipt
    // comes in while the next copy waits (events are processed between the
    // copies): the history gets that message, not another pending one.
    void receiptBetweenCopies()
    {
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        QVERIFY(a.login());
        m_peer.call([](MessengerPeer &p) { p.dropUdp = true; });
        constexpr quint32 now = 2000000;
        a.chat->tick = [] { return now; };
        // Pending for good: 1004 is not logged in.
        QVERIFY(a.chat->SendMessage(ParticipantBlock::of({1001, 1004}), QStringLiteral("早先"), ChatRecord()));
        QCOMPARE(a.chat->pendingCount(), 1);
        a.view.history.clear();
        // The copy to 1002 gets the next id; its receipt is queued before it goes out.
        ChatRecord text;
        text.setText(QStringLiteral("三人"));
        const ReceiptRecord receipt{1001, 1002, qint32(text.cipher.size()), now + 1};
        QMetaObject::invokeMethod(a.chat.get(), [&a, receipt] { a.chat->ReceiveReceipt(receipt.encode()); }, Qt::QueuedConnection);
        QVERIFY(a.chat->SendMessage(ParticipantBlock::of({1001, 1002, 1004}), QStringLiteral("三人"), ChatRecord()));
        QCOMPARE(a.view.history.size(), 2);
        for (const ChatRecord &copy : std::as_const(a.view.history))
            QCOMPARE(copy.text(), QStringLiteral("三人"));
        QCOMPARE(a.chat->pendingCount(), 2);
        a.chat->Clear();
        m_peer.call([](MessengerPeer &p) { p.dropUdp = false; });
    }

private:
};

QTEST_MAIN(TestChatEngine)
#include "tst_chatengine.moc"
