// The messenger's session against our messenger server: login and roster
// download, refused logins, presence broadcasts, heartbeats, reconnecting
// after the server dropped, the cached roster when offline, the second
// connection, and the way through a SOCKS 5 proxy (microsocks) and an HTTP
// CONNECT proxy (tinyproxy).
#include "appfiles.h"
#include "endswithtest.h"
#include "inifile.h"
#include "localservers.h"
#include "messagebox.h"
#include "messengerclients.h"
#include "messengerfixture.h"
#include "messengerpeer.h"
#include "messenger/engine/messengerstore.h"
#include "messenger/engine/session.h"
#include "soundplayer.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QTest>

#include <thread>

namespace {

using Client = SessionClient;

// Runs TMessengerSession clients against a MessengerPeer server started once for all tests. Tests
// steer the peer's behaviour through m_peer.call, which runs a function against the peer. Each
// test builds one or more SessionClient objects on m_port, logs in, and watches the session
// through signal spies, its state, its timers and the roster it fills. Offline cases point a
// client at FreeLoopbackPort() to get a port nobody listens on. The proxy tests run external
// microsocks and tinyproxy, skipping when they are absent, and also a scripted proxy on a thread
// for SOCKS 4, 4A and HTTP.
QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The store as a messenger kept it before it kept login checks; false when
// it held none.
bool RemoveKeptChecks(const QString &path)
{
    // The true second argument is passed to IniFile when opening the store for the key deletions
    // below.
    IniFile ini(path, true);
    bool removed = false;
    for (const QString &section : ini.ReadSections()) {
        // Only sections with a non-empty LoginCheck count, so the return value shows whether
        // anything was removed.
        if (ini.ReadString(section, QStringLiteral("LoginCheck")).isEmpty())
            continue;
        ini.DeleteKey(section, QStringLiteral("LoginCheck"));
        removed = true;
    }
    return removed;
}

} // namespace

// MessengerPeerFixture provides the peer, its port m_port and the temporary directory m_dir.
class TestMessengerSession : public QObject, protected MessengerPeerFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Every later test needs the server; if it cannot start, nothing else is worth running.
        QVERIFY(startMessengerPeer());
    }

    void loginAndRoster()
    {
        // The next login-complete record the peer sends; its values lead to the archive and report
        // flags checked below.
        m_peer.call([](MessengerPeer &p) { p.loginComplete = {'1', 5}; });
        Client c(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        QSignalSpy ready(c.session.get(), &TMessengerSession::rosterReady);
        QSignalSpy complete(c.session.get(), &TMessengerSession::loginCompleted);
        QSignalSpy memberships(c.session.get(), &TMessengerSession::membershipsReady);
        QSignalSpy balloons(c.session.get(), &TMessengerSession::balloon);
        // login() returns once the session is logged in and the roster download has arrived, as
        // the immediate ready count shows.
        QVERIFY(c.login());
        QCOMPARE(ready.count(), 1);
        QCOMPARE(c.roster.departments.size(), 5);
        QVERIFY(c.roster.employees.size() >= 6);
        QCOMPARE(c.session->ownId(), 1001);
        QCOMPARE(c.session->OwnRecord()->nickname, QStringLiteral("演示用户"));
        QTRY_COMPARE(complete.count(), 1);
        QVERIFY(c.session->ArchiveChat && c.session->ReportTransfers && c.session->ReportAudioCalls);
        QVERIFY(!c.session->ReportVideoCalls);
        QCOMPARE(memberships.count(), 1);
        QCOMPARE(c.roster.memberships.size(), 2);
        // Id 1101 is known to the server (secondConnection finds it) but not sent in this roster.
        QVERIFY(!c.roster.FindContactById(1101)); // not in the download
        QCOMPARE(balloons.last().at(0).toString(), QStringLiteral("登录成功"));
        QVERIFY(balloons.last().at(1).toString().startsWith(QStringLiteral("您好：演示用户")));
        LoginRecord seen;
        m_peer.call([&](MessengerPeer &p) { seen = p.loginRecords.last(); });
        QCOMPARE(seen.userName, QStringLiteral("DEMO"));
        QCOMPARE(seen.password, QStringLiteral("demo"));
        QCOMPARE(seen.loginState, QStringLiteral("联机"));
        // The login record tells the server the local port the link actually bound.
        QCOMPARE(seen.localPort, qint32(c.session->link.localPort()));
        QVERIFY(c.session->HartTimer.isActive());
        c.session->ClientLogout();
        QCOMPARE(c.session->state(), TMessengerSession::LoggedOut);
        // The roster stays, every colleague "断开"; the cache is written.
        QCOMPARE(c.roster.FindContactById(1002)->presence, QStringLiteral("断开"));
        // AppFile resolves Employees.bin, the roster cache that offlineShowsTheCachedRoster later
        // reads.
        QVERIFY(QFile::exists(AppFile(QStringLiteral("Employees.bin"))));
    }

    void refusedLogins()
    {
        Client wrong(m_port, QStringLiteral("zhangwei"), QStringLiteral("bad"));
        // Auto-connect enabled, to show a refusal for a wrong password still leaves the reconnect
        // timer off.
        wrong.settings.dontAutoConnect = false;
        QSignalSpy balloons(wrong.session.get(), &TMessengerSession::balloon);
        wrong.session->ConnectAndLogin();
        QTRY_VERIFY(!balloons.isEmpty());
        QCOMPARE(balloons.last().at(0).toString(), QStringLiteral("登录失败"));
        QCOMPARE(balloons.last().at(1).toString(), QStringLiteral("用户名或密码错误！"));
        QCOMPARE(wrong.session->state(), TMessengerSession::LoggedOut);
        QVERIFY(!wrong.session->TimerAutoConnect.isActive());

        // "服务器已停止！" arms the reconnect timer.
        m_peer.call([](MessengerPeer &p) { p.refuseReason = QStringLiteral("服务器已停止！"); });
        Client stopped(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        stopped.settings.dontAutoConnect = false;
        QSignalSpy stoppedBalloons(stopped.session.get(), &TMessengerSession::balloon);
        stopped.session->ConnectAndLogin();
        QTRY_VERIFY(!stoppedBalloons.isEmpty());
        QCOMPARE(stoppedBalloons.last().at(1).toString(), QStringLiteral("服务器已停止！"));
        // Unlike the wrong password, this refusal reason leaves the session trying again.
        QVERIFY(stopped.session->TimerAutoConnect.isActive());
        // Reset so later tests log in normally.
        m_peer.call([](MessengerPeer &p) { p.refuseReason.clear(); });
    }

    void presenceBetweenColleagues()
    {
        Client demo(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        demo.settings.offlineMess = true;
        // −1 turns off the quiet period after login, so the presence broadcast for zhangwei's
        // login is announced with its sound.
        demo.session->quietAfterLoginMs = -1;
        QVERIFY(demo.login());
        Client zhang(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(zhang.login());
        // zhangwei's login is broadcast: online for DEMO, with the in-sound.
        QTRY_COMPARE(demo.roster.FindContactById(1002)->presence, QStringLiteral("联机"));
        // Sound::LastFile reports the last file played.
        QVERIFY(Sound::LastFile().endsWith(QStringLiteral("Sound/in.wav")));
        QSignalSpy changed(demo.session.get(), &TMessengerSession::presenceChanged);
        // The second argument is passed as false.
        QVERIFY(zhang.session->SendPresence(QStringLiteral("忙碌"), false));
        QTRY_COMPARE(demo.roster.FindContactById(1002)->presence, QStringLiteral("忙碌"));
        QVERIFY(!changed.isEmpty());
        // The echo confirms the own state.
        QTRY_VERIFY(zhang.session->StateConfirmed);
        QCOMPARE(zhang.session->OwnRecord()->presence, QStringLiteral("忙碌"));
        // A session cannot speak for someone else: the server keeps the id of the login.
        QSignalSpy balloons(demo.session.get(), &TMessengerSession::balloon);
        // zhangwei's logout is what DEMO hears about: a balloon and the out-sound.
        zhang.session->ClientLogout();
        QTRY_COMPARE(demo.roster.FindContactById(1002)->presence, QStringLiteral("断开"));
        QTRY_VERIFY(!balloons.isEmpty());
        // 张伟 is zhangwei's nickname in the peer's roster.
        QCOMPARE(balloons.last().at(1).toString(), QStringLiteral("张伟 刚刚离线"));
        QVERIFY(Sound::LastFile().endsWith(QStringLiteral("Sound/out.wav")));
        demo.session->ClientLogout();
    }

    void idleTurnsAway()
    {
        Client demo(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        QPoint cursor(10, 10);
        // The lambda reads cursor by reference, so moving it below is what the idle check sees.
        demo.session->cursorPosition = [&cursor] { return cursor; };
        QVERIFY(demo.login());
        QVERIFY(demo.session->STimer.isActive());
        // Stopped so the test drives the idle ticks by hand.
        demo.session->STimer.stop();
        QTRY_VERIFY(demo.session->StateConfirmed);
        // 301 ticks with an unchanged cursor turn the user away automatically.
        for (int i = 0; i < 301; ++i)
            demo.session->STimerTimer();
        QTRY_COMPARE(demo.session->OwnRecord()->presence, QStringLiteral("离开"));
        QVERIFY(demo.session->AutoStateFlag);
        // Moving the mouse returns an automatic away to online.
        cursor = QPoint(20, 20);
        demo.session->STimerTimer();
        QTRY_COMPARE(demo.session->OwnRecord()->presence, QStringLiteral("联机"));
        // An away chosen by hand stays.
        demo.session->ChoosePresence(QStringLiteral("离开"));
        QTRY_COMPARE(demo.session->OwnRecord()->presence, QStringLiteral("离开"));
        cursor = QPoint(30, 30);
        demo.session->STimerTimer();
        // Gives a wrongly sent presence time to come back before checking it did not.
        QTest::qWait(100);
        QCOMPARE(demo.session->OwnRecord()->presence, QStringLiteral("离开"));
        demo.session->ClientLogout();
    }

    void heartbeatSilenceEndsTheSession()
    {
        // The peer's heartbeat interval is 20; the session's is set to 500 below.
        m_peer.call([](MessengerPeer &p) { p.setHeartbeatInterval(20); });
        Client demo(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        demo.settings.heartbeatMs = 500;
        // Reads the peer's count of heartbeats received from clients, through m_peer.call.
        const auto received = [this] {
            int n = 0;
            m_peer.call([&n](MessengerPeer &p) { n = p.heartbeatsReceived; });
            return n;
        };
        const int before = received();
        QVERIFY(demo.login());
        // The session sends one each interval: seven mean more than five
        // intervals went by, and the server's heartbeats kept it logged in.
        QTRY_VERIFY(received() >= before + 7);
        QCOMPARE(demo.session->state(), TMessengerSession::LoggedIn);
        // Interval 0 stops the peer's heartbeats.
        m_peer.call([](MessengerPeer &p) { p.setHeartbeatInterval(0); });
        // No heartbeat for more than five intervals: the session ends.
        QTRY_COMPARE(demo.session->state(), TMessengerSession::LoggedOut);
    }

    void reconnectsAfterTheServerDropped()
    {
        Client demo(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        demo.settings.dontAutoConnect = false;
        // An interval of 1, so the reconnect comes quickly enough for QTRY_COMPARE.
        demo.settings.autoConnectInterval = 1;
        QVERIFY(demo.login());
        QSignalSpy out(demo.session.get(), &TMessengerSession::loggedOut);
        // The peer closes every connection, as a stopped server would.
        m_peer.call([](MessengerPeer &p) { p.dropAll(); });
        QTRY_VERIFY(!out.isEmpty());
        QVERIFY(demo.session->TimerAutoConnect.isActive());
        // The own entry is marked 断开 too while the link is down.
        QCOMPARE(demo.roster.FindContactById(1001)->presence, QStringLiteral("断开"));
        QTRY_COMPARE(demo.session->state(), TMessengerSession::LoggedIn);
        // Auto-connect off first, so the logout below is not followed by another reconnect.
        demo.settings.dontAutoConnect = true;
        demo.session->ClientLogout();
    }

    void offlineShowsTheCachedRoster()
    {
        // A roster cache from an earlier login.
        {
            Client demo(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
            QVERIFY(demo.login());
            demo.session->ClientLogout();
            // Logged out: no own record, but the user is still who logged in last.
            QVERIFY(!demo.session->OwnRecord());
            QCOMPARE(demo.session->ownId(), 1001);
        }
        // FreeLoopbackPort gives a port nobody listens on, so the connect fails at once.
        Client offline(FreeLoopbackPort(), QStringLiteral("DEMO"), QStringLiteral("demo"));
        QSignalSpy cached(offline.session.get(), &TMessengerSession::offlineRoster);
        QSignalSpy balloons(offline.session.get(), &TMessengerSession::balloon);
        offline.session->ConnectAndLogin();
        // The cached roster is emitted once, straight from ConnectAndLogin.
        QCOMPARE(cached.count(), 1);
        QCOMPARE(balloons.first().at(0).toString(), QStringLiteral("连接失败"));
        QCOMPARE(balloons.first().at(1).toString(), QStringLiteral("未能连接至服务器，请检查网络设置！"));
        QVERIFY(offline.roster.employees.size() >= 6);
        QCOMPARE(offline.roster.departments.size(), 5);
        for (const EmployeeRecord &e : offline.roster.employees)
            QCOMPARE(e.presence, QStringLiteral("断开"));
        // The user is the cache's record of him, known, out of reach; no own
        // record while offline.
        QCOMPARE(offline.session->ownId(), 1001);
        QVERIFY(!offline.session->OwnRecord());
        QVERIFY(offline.session->KnownRecord());
        QCOMPARE(offline.session->KnownRecord()->nickname, QStringLiteral("演示用户"));
        QCOMPARE(offline.session->KnownRecord()->presence, QStringLiteral("断开"));
        // A user the cache does not hold: nobody known until his own record arrives.
        offline.settings.userName = QStringLiteral("nobody");
        offline.session->ConnectAndLogin();
        // −1: no user known, as for a failed offline password check.
        QCOMPARE(offline.session->ownId(), -1);
        QVERIFY(!offline.session->KnownRecord());
    }

    // While the server is out of reach, a login names the user only with
    // the password his last accepted login here kept a check of (a salted
    // hash in the store, never the password); what the login dialog asked to
    // remember is kept only then, and a login that names nobody leaves the
    // store as it was. The session logged in as DEMO before the server went.
    void offlineLoginChecksThePassword_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("olderSettings"); // a store kept before there were checks
        QTest::addColumn<qint32>("id");
        QTest::newRow("own password") << "DEMO" << "demo" << false << 1001;
        QTest::newRow("wrong password") << "DEMO" << "wrongpw" << false << -1;
        QTest::newRow("another user's name") << "zhangwei" << "wrongpw" << false << -1;
        QTest::newRow("another user, his password") << "zhangwei" << "zw" << false << 1002;
        QTest::newRow("never logged in here") << "lina" << "ln" << false << -1;
        QTest::newRow("older settings file") << "DEMO" << "demo" << true << -1;
    }
    void offlineLoginChecksThePassword()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, olderSettings);
        QFETCH(qint32, id);
        // A separate store per row, named by the data tag, so rows do not see each other's checks.
        const QString store = m_dir.filePath(QStringLiteral("checks-%1.ini").arg(QTest::currentDataTag()));
        MessengerStore::setPath(store);
        // Points the store back at the fixture's store.ini whatever the row's outcome.
        const auto back = qScopeGuard([this] { MessengerStore::setPath(m_dir.filePath(QStringLiteral("store.ini"))); });
        // 张伟 logged in here before; DEMO's password was refused once.
        {
            // zhangwei logs in first, so his password check is also kept in this row's store.
            Client zhang(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
            QVERIFY(zhang.login());
            // A refused login, which must not leave a check for "wrongpw".
            Client refused(m_port, QStringLiteral("DEMO"), QStringLiteral("wrongpw"));
            QSignalSpy balloons(refused.session.get(), &TMessengerSession::balloon);
            refused.startLogin();
            QTRY_VERIFY_WITH_TIMEOUT(!balloons.isEmpty(), WaitLimitMs);
            QCOMPARE(balloons.last().at(0).toString(), QStringLiteral("登录失败"));
        }
        // DEMO's accepted login keeps his check and is the last user here.
        Client c(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        QVERIFY(c.login());
        c.session->ClientLogout();
        // What is kept lets no one read the passwords.
        const QByteArray kept = FileBytes(store);
        // With the '=' they are looked for as stored values; the refused password is looked for
        // anywhere in the file.
        for (const char *secret : {"=demo", "=zw", "wrongpw"})
            QVERIFY2(!kept.contains(secret), secret);
        // The older-settings row removes the kept checks, so even the right password cannot name
        // anyone.
        if (olderSettings)
            QVERIFY(RemoveKeptChecks(store));

        // An unused port: the login below runs offline.
        c.settings.serverPort = FreeLoopbackPort();
        c.settings.userName = user;
        c.settings.password = password;
        // What the login dialog chose: state 忙碌 and remember the password, written to the store
        // only if the offline check names a user.
        c.session->loginChoice = LoginChoice{user, password, QStringLiteral("忙碌"), true};
        // Snapshot to show a failed check writes nothing.
        const QByteArray before = FileBytes(store);
        c.session->ConnectAndLogin();
        QCOMPARE(c.session->state(), TMessengerSession::LoggedOut);
        QCOMPARE(c.session->ownId(), id);
        QVERIFY(!c.session->OwnRecord());
        if (id < 0) {
            QVERIFY(FileBytes(store) == before);
        } else {
            MessengerStore login(QStringLiteral("Login"));
            QCOMPARE(login.read(QStringLiteral("UserName")), user);
            QCOMPARE(login.read(QStringLiteral("SavePass")), QStringLiteral("1"));
            QCOMPARE(login.read(QStringLiteral("LoginState")), QStringLiteral("忙碌"));
        }
    }

    void secondConnection()
    {
        ConnectionSettings c;
        c.host = QStringLiteral("127.0.0.1");
        c.port = m_port;
        // A lookup request for user 1101, sent over a separate short connection rather than the
        // session's link.
        const QByteArray lookup = EncodeContactLookup(1101);
        QCOMPARE(lookup.size(), 477);
        // The last four bytes of these nine are 1101 as a little-endian 32-bit number, 0x044D.
        QCOMPARE(lookup.left(9).toHex(), QByteArray("3431000000") + "4d040000");
        EmployeeRecord found;
        // The answer is read as 477 bytes, as long as the request.
        QVERIFY(DecodeContactLookup(SendWithOtherSock(c, lookup, 477), &found));
        QCOMPARE(found.userName(), QStringLiteral("partner01"));
        // No such user: id -1 in the answer.
        QVERIFY(!DecodeContactLookup(SendWithOtherSock(c, EncodeContactLookup(4242), 477), &found));
        // With no server on the port, SendWithOtherSock returns nothing.
        c.port = FreeLoopbackPort();
        QVERIFY(SendWithOtherSock(c, lookup, 477).isEmpty());
    }

    void throughSocks5()
    {
        Socks5Proxy open;
        // The open proxy has no user; the guarded one below requires im/secret.
        if (!open.started)
            QSKIP("microsocks is not installed");
        Client demo(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        // Category 3 selects SOCKS 5; 4 selects the HTTP tunnel below.
        demo.settings.proxyCategory = 3;
        demo.settings.proxyAddress = QStringLiteral("127.0.0.1");
        demo.settings.proxyPort = open.port;
        QVERIFY(demo.login());
        demo.session->ClientLogout();

        Socks5Proxy guarded(QStringLiteral("im"), QStringLiteral("secret"));
        QVERIFY(guarded.started);
        Client withUser(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        withUser.settings.proxyCategory = 3;
        withUser.settings.proxyAddress = QStringLiteral("127.0.0.1");
        withUser.settings.proxyPort = guarded.port;
        withUser.settings.proxyUser = QStringLiteral("im");
        withUser.settings.proxyPassword = QStringLiteral("secret");
        QVERIFY(withUser.login());
        withUser.session->ClientLogout();
        // Without the user the proxy refuses, and the session stays offline.
        withUser.settings.proxyUser.clear();
        QSignalSpy cached(withUser.session.get(), &TMessengerSession::offlineRoster);
        // Rebuilt from the changed settings before reconnecting, so the login goes through the
        // proxy without a user.
        withUser.session->connection = ConnectionSettings::from(withUser.settings);
        withUser.session->ConnectAndLogin();
        QCOMPARE(cached.count(), 1);
    }

    void throughHttpTunnel()
    {
        const quint16 proxyPort = FreeLoopbackPort();
        // A config allowing only the server's port through CONNECT, listening on loopback.
        QFile config(m_dir.filePath(QStringLiteral("tinyproxy.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 60\nMaxClients 10\nAllow 127.0.0.1\n"
                                    "ConnectPort %2\nLogLevel Critical\n")
                         .arg(proxyPort)
                         .arg(m_port)
                         .toLatin1());
        config.close();
        QProcess tinyproxy;
        // EndsWithTest is applied to tinyproxy before it starts.
        EndsWithTest(tinyproxy);
        tinyproxy.start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), config.fileName()});
        // A missing program fails to start; the test is skipped instead of failing.
        if (!tinyproxy.waitForStarted(WaitLimitMs))
            QSKIP("tinyproxy is not installed");
        // tinyproxy starts before it listens, so the test waits for its port.
        QVERIFY(WaitForLoopbackPort(proxyPort));
        Client demo(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        demo.settings.proxyCategory = 4;
        demo.settings.proxyAddress = QStringLiteral("127.0.0.1");
        demo.settings.proxyPort = proxyPort;
        QVERIFY(demo.login());
        demo.session->ClientLogout();
        // A port the proxy does not allow is refused: the session stays offline.
        Client closed(FreeLoopbackPort(), QStringLiteral("DEMO"), QStringLiteral("demo"));
        // The target port is not m_port, which the config's ConnectPort does not allow.
        closed.settings.proxyCategory = 4;
        closed.settings.proxyAddress = QStringLiteral("127.0.0.1");
        closed.settings.proxyPort = proxyPort;
        QSignalSpy cached(closed.session.get(), &TMessengerSession::offlineRoster);
        closed.session->connection = ConnectionSettings::from(closed.settings);
        closed.session->ConnectAndLogin();
        QCOMPARE(cached.count(), 1);
        // Killed here; EndsWithTest(tinyproxy) was applied to it above.
        tinyproxy.kill();
        tinyproxy.waitForFinished(WaitLimitMs);
    }

    // SOCKS 4 and 4A against a scripted proxy: the request bytes, and the
    // answer byte that grants or refuses; an HTTP tunnel answered 1.1 200 or 403.
    void scriptedProxies_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("open");
        // In SOCKS 4 the second reply byte 0x5A grants the request and 0x5B refuses it.
        const QByteArray granted("\x00\x5A\x00\x00\x00\x00\x00\x00", 8);
        const QByteArray refused("\x00\x5B\x00\x00\x00\x00\x00\x00", 8);
        // SOCKS 4 connect: version, command, the destination port and IPv4 address, then the user
        // "im" ending in a zero byte.
        QTest::newRow("socks4") << 1 << granted << QByteArray("\x04\x01\x15\xB3\x0A\x01\x02\x03im\x00", 11) << true;
        QTest::newRow("socks4 refused") << 1 << refused << QByteArray("\x04\x01\x15\xB3\x0A\x01\x02\x03im\x00", 11)
                                        << false;
        // SOCKS 4A: an address of the form 0.0.0.x asks the proxy to resolve the name sent after
        // the user, here the host text itself.
        QTest::newRow("socks4a") << 2 << granted
                                 << QByteArray("\x04\x01\x15\xB3\x00\x00\x00\x01im\x00" "10.1.2.3\x00", 20) << true;
        // An HTTP/1.1 200 answer opens the tunnel even though the request is sent as HTTP/1.0.
        QTest::newRow("http 1.1 200") << 4 << QByteArray("HTTP/1.1 200 Connection established\r\nProxy-agent: x\r\n\r\n")
                                      << QByteArray("CONNECT 10.1.2.3:5555 HTTP/1.0\r\nHost: 10.1.2.3:5555\r\n\r\n") << true;
        QTest::newRow("http 403") << 4 << QByteArray("HTTP/1.0 403 Forbidden\r\n\r\n")
                                  << QByteArray("CONNECT 10.1.2.3:5555 HTTP/1.0\r\nHost: 10.1.2.3:5555\r\n\r\n") << false;
    }
    void scriptedProxies()
    {
        QFETCH(int, category);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, request);
        QFETCH(bool, open);
        QByteArray seen;
        quint16 port = 0;
        QSemaphore listening;
        // The scripted proxy runs on its own thread with blocking socket calls, so the connect on
        // this thread can wait on it.
        std::thread proxy([&] {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            port = server.serverPort();
            // Releases the semaphore only after port is set, so the main thread never reads it too
            // early.
            listening.release();
            if (!server.waitForNewConnection(WaitLimitMs))
                return;
            QTcpSocket *socket = server.nextPendingConnection();
            // Reads until the whole expected request arrived, so a shorter request shows up in the
            // comparison.
            while (seen.size() < request.size() && socket->waitForReadyRead(WaitLimitMs))
                seen += socket->readAll();
            socket->write(answer);
            socket->waitForBytesWritten(WaitLimitMs);
            // Waits for the client to close before the thread ends.
            socket->waitForDisconnected(WaitLimitMs);
        });
        // Blocks until the proxy listens and its port is known.
        listening.acquire();
        ConnectionSettings settings;
        settings.host = QStringLiteral("10.1.2.3");
        settings.port = 5555;
        settings.proxyCategory = category;
        settings.proxyHost = QStringLiteral("127.0.0.1");
        settings.proxyPort = port;
        settings.proxyUser = QStringLiteral("im");
        QTcpSocket socket;
        const bool opened = OpenServerConnection(socket, settings, WaitLimitMs, 1);
        // Closing the client ends the proxy thread's wait for the disconnect, so join() returns
        // without waiting out WaitLimitMs.
        socket.abort();
        proxy.join();
        QCOMPARE(seen.toHex(), request.toHex());
        QCOMPARE(opened, open);
    }

private:
};

// QTEST_MAIN, not the GUI-less form the records test uses.
QTEST_MAIN(TestMessengerSession)
#include "tst_messengersession.moc"
