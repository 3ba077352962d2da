// The messenger's datagrams through a SOCKS5 UDP association: a real dante
// proxy relays a peer link's chat with a colleague's, wrapped and unwrapped
// on the way; forged datagrams that bypass the relay are ignored; the
// proxy's refusals give their messages (microsocks speaks user/password but
// no UDP).
#include "appfiles.h"
#include "endswithtest.h"
#include "messengerclients.h"
#include "messenger/engine/chatengine.h"
#include "localservers.h"
#include "messagebox.h"
#include "messengerfixture.h"
#include "messengerpeer.h"
#include "messenger/engine/messengerstore.h"
#include "messenger/engine/session.h"
#include "shownchats.h"

#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <unistd.h>

namespace {

// danted on a free loopback port, no authentication, UDP relayed.
struct DanteProxy {
    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;
    bool started = false;
    DanteProxy()
    {
        port = FreeLoopbackPort();
        QFile conf(dir.filePath(QStringLiteral("danted.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return;
        QByteArray text = "logoutput: stderr\n"
                          "internal: 127.0.0.1 port = " + QByteArray::number(port) + "\n"
                          "external: 127.0.0.1\n"
                          "clientmethod: none\n"
                          "socksmethod: none\n";
        if (geteuid() == 0)
            text += "user.privileged: root\nuser.unprivileged: nobody\n";
        text += "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                "socks pass { from: 0.0.0.0/0 to: 0.0.0.0/0 command: connect udpassociate udpreply }\n";
        conf.write(text);
        conf.close();
        process.setWorkingDirectory(dir.path());
        EndsWithTest(process);
        process.start(QStringLiteral("/usr/sbin/danted"),
                      {"-f", conf.fileName(), "-p", dir.filePath(QStringLiteral("danted.pid")), "-N", "1"});
        started = process.waitForStarted(WaitLimitMs) && WaitForLoopbackPort(port);
    }
    ~DanteProxy()
    {
        process.kill();
        process.waitForFinished(WaitLimitMs);
    }
};

struct Client : ChatClient {
    using ChatClient::ChatClient;
    QStringList &shown = view.texts;
};

QString openError(TqnUDPSocket &udp)
{
    try {
        udp.SetActive(true);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

class TestPeerLinkSocks : public QObject, protected MessengerPeerFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(startMessengerPeer());
        QVERIFY2(m_dante.started, "danted did not start");
    }

    // A colleague behind the proxy chats with one on the network, relayed
    // first and then on the proven direct path (the proxy's relay).
    void chatThroughProxy()
    {
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        a.settings.proxyCategory = 3;
        a.settings.proxyAddress = QStringLiteral("127.0.0.1");
        a.settings.proxyPort = m_dante.port;
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        const ParticipantBlock block = ParticipantBlock::of({1001, 1002});
        QVERIFY(a.chat->SendMessage(block, QStringLiteral("经代理"), ChatRecord()));
        QTRY_COMPARE(b.shown, QStringList{QStringLiteral("经代理")});
        TMySocket *mine = a.chat->existingSession(1002);
        QVERIFY(mine);
        // The server saw the proxy's relay, not the own socket.
        QTRY_VERIFY(mine->Public.known());
        QVERIFY(mine->Public.port != mine->Local.port);
        QTRY_VERIFY(!mine->Relayed && b.chat->existingSession(1001) && !b.chat->existingSession(1001)->Relayed);
        QCOMPARE(b.chat->existingSession(1001)->Peer, mine->Public);
        // Whole chat records (7889 bytes) both ways through the relay.
        QVERIFY(a.chat->SendMessage(block, QString(3000, QChar(0x4E2D)), ChatRecord()));
        QTRY_COMPARE(b.shown.size(), 2);
        QCOMPARE(b.shown.at(1), QString(3000, QChar(0x4E2D)));
        QCOMPARE(b.chat->existingSession(1001)->dataReceived, 1);
        QVERIFY(b.chat->SendMessage(block, QStringLiteral("回复"), ChatRecord()));
        QTRY_COMPARE(a.shown, QStringList{QStringLiteral("回复")});
        QTRY_COMPARE(mine->dataReceived, 2); // the receipt of the long message and the reply
    }

    // Wrapping and unwrapping on the socket: the origin is the header's; a
    // datagram that bypasses the relay, or lacks the 0,0,0,1 prefix, is ignored.
    void relayHeaders()
    {
        TqnUDPSocket udp;
        udp.UseProxy = true;
        udp.ProxyHost = QStringLiteral("127.0.0.1");
        udp.ProxyPort = m_dante.port;
        QList<QPair<QByteArray, quint16>> read;
        udp.OnDataRead = [&read](const QByteArray &d, const QString &ip, quint16 port) {
            QCOMPARE(ip, QStringLiteral("127.0.0.1"));
            read.append({d, port});
        };
        QCOMPARE(openError(udp), QString());
        QUdpSocket far;
        QVERIFY(far.bind(QHostAddress::LocalHost, 0));
        QVERIFY(udp.SendTo("hello", far.localPort(), QStringLiteral("127.0.0.1")));
        QTRY_VERIFY(far.hasPendingDatagrams());
        const QNetworkDatagram got = far.receiveDatagram();
        QCOMPARE(got.data(), QByteArray("hello"));
        QVERIFY(got.senderPort() != udp.Port); // it came from the relay
        far.writeDatagram("back", got.senderAddress(), quint16(got.senderPort()));
        QTRY_COMPARE(read.size(), 1);
        QCOMPARE(read.at(0), qMakePair(QByteArray("back"), far.localPort()));
        // Straight to the socket, with and without a header: neither is read.
        QByteArray header("\0\0\0\x01\x7f\0\0\x01", 8);
        header.append(char(far.localPort() >> 8)).append(char(far.localPort() & 0xff));
        far.writeDatagram(header + "forged", QHostAddress::LocalHost, udp.Port);
        far.writeDatagram("forged", QHostAddress::LocalHost, udp.Port);
        QTRY_COMPARE(udp.badRelayHeaders, 2);
        QCOMPARE(read.size(), 1);
    }

    // The proxy's refusals, with the system's messages.
    void refusals()
    {
        Socks5Proxy withUser(QStringLiteral("alice"), QStringLiteral("secret"));
        Socks5Proxy open;
        QVERIFY(withUser.started && open.started);
        const struct {
            quint16 port;
            const char *user, *password, *message;
        } cases[] = {
            // user/password accepted, then no UDP from this proxy
            {withUser.port, "alice", "secret", "代理服务器不支持UDP!错误码是"},
            {withUser.port, "alice", "wrong", "代理服务器身份验证失败!错误码是"},
            // a user of spaces is none: only "no authentication" is offered
            {withUser.port, "  ", "secret", "代理服务器身份验证失败!错误码是"},
            // the user/password offer answered with method 0
            {open.port, "alice", "secret", "代理服务器身份验证失败!错误码是"},
            {FreeLoopbackPort(), "", "", "无法连接到代理服务器，错误码是"},
        };
        for (const auto &c : cases) {
            TqnUDPSocket udp;
            udp.UseProxy = true;
            udp.ProxyHost = QStringLiteral("127.0.0.1");
            udp.ProxyPort = c.port;
            udp.ProxyUser = QString::fromUtf8(c.user);
            udp.ProxyPassword = QString::fromUtf8(c.password);
            const QString error = openError(udp);
            QVERIFY2(error.startsWith(QString::fromUtf8(c.message)), qPrintable(error));
            QVERIFY(!udp.Active());
        }
    }

private:
    DanteProxy m_dante;
};

QTEST_MAIN(TestPeerLinkSocks)
#include "tst_peerlinksocks.moc"
