/*
 * Runs one login at a time against the shared roster. ConnectAndLogin opens the link and sends the
 * login record. handleRecord fills the roster from the department, employee and membership
 * download, and the last employee record calls ClientLogin, which starts the heartbeat and idle
 * timers. ClientLogout closes the link, stops all four timers, saves the roster and re-arms the
 * reconnect timer unless settings or exit forbid it. The own record is found through m_ownAt
 * (position, cleared at each logout) and m_ownId (id, kept across logouts for the same proven
 * user).
 */
#include "messenger/engine/session.h"

#include "appfiles.h"
#include "gbk.h"
#include "messenger/engine/logincheck.h"
#include "messenger/engine/messengercipher.h"
#include "messenger/engine/messengerstore.h"
#include "soundplayer.h"

#include <QCursor>

#include <utility>

// The watchdog is 15 s and the idle tick is 1 s. The 180 s reconnect interval lasts only until
// ClientLogout sets it from settings. The connection is rebuilt from settings again at each
// ConnectAndLogin, so later changes to the server address take effect there.
TMessengerSession::TMessengerSession(MessengerSettings &s, MessengerRoster &r, QObject *parent)
    : QObject(parent), settings(s), roster(r), connection(ConnectionSettings::from(s))
{
    HartTimer.setInterval(settings.heartbeatMs);
    TimerLoging.setInterval(15000);
    TimerAutoConnect.setInterval(180000);
    STimer.setInterval(1000);
    connect(&HartTimer, &QTimer::timeout, this, &TMessengerSession::HartTimerTimer);
    connect(&TimerLoging, &QTimer::timeout, this, &TMessengerSession::TimerLogingTimer);
    connect(&TimerAutoConnect, &QTimer::timeout, this, &TMessengerSession::TimerAutoConnectTimer);
    connect(&STimer, &QTimer::timeout, this, &TMessengerSession::STimerTimer);
    connect(&link, &TServerLink::recordArrived, this, &TMessengerSession::handleRecord);
    // A dropped link runs the same teardown as a deliberate logout: timers stopped, roster saved,
    // reconnect armed.
    connect(&link, &TServerLink::disconnected, this, &TMessengerSession::ClientLogout);
    cursorPosition = [] { return QCursor::pos(); };
}

EmployeeRecord *TMessengerSession::OwnRecord()
{
    // ClientLogout and the start of each download set m_ownAt to -1, so this returns nullptr while
    // logged out even though m_ownId may still hold the user's id.
    if (m_ownAt < 0)
        return nullptr;
    // The record the download named as the user's, while the list holds it where it was.
    if (m_ownAt < roster.employees.size() && roster.employees.at(m_ownAt).userId == m_ownId)
        return &roster.employees[m_ownAt];
    // If the list changed after the download (cleared or reordered), the position no longer holds
    // the user's id and the record is searched by id instead.
    return roster.FindContactById(m_ownId);
}

const EmployeeRecord *TMessengerSession::KnownRecord() const
{
    // Only while logged out: during and after a login, OwnRecord is the accessor that applies.
    return m_state == LoggedOut && m_ownId >= 0 ? roster.FindContactById(m_ownId) : nullptr;
}

void TMessengerSession::LoadUserSettings()
{
    // Read only: the user's key gets its first values once his login proves
    // right (keepProvenLogin), so that a name typed with a wrong password
    // leaves nothing behind.
    const MessengerStore init(settings.userName + QStringLiteral("\\Init"));
    // A blank or missing value counts as on, and so does "1"; anything else, such as "0" written
    // by setIdleSwitch, counts as off.
    const auto on = [&init](const QString &name) {
        const QString value = init.read(name);
        return value.trimmed().isEmpty() || value == QLatin1String("1");
    };
    autoLeave = on(QStringLiteral("AutoLeave"));
    autoBusy = on(QStringLiteral("AutoBusy"));
}

void TMessengerSession::keepProvenLogin(bool byServer)
{
    // A check that matched already stays (its hash costs time to make).
    if (byServer && !m_checked) {
        // Only a login the server accepted creates the check, and only when the kept check did not
        // already match.
        LoginCheck::Keep(settings.userName, settings.password);
        m_checked = true;
    }
    MessengerStore init(settings.userName + QStringLiteral("\\Init"));
    init.readDefault(QStringLiteral("ViewStyle"), QStringLiteral("Tree"));
    init.readDefault(QStringLiteral("HiddenState"), QStringLiteral("0"));
    init.readDefault(QStringLiteral("AutoLeave"), QStringLiteral("1"));
    init.readDefault(QStringLiteral("AutoBusy"), QStringLiteral("1"));
    if (!loginChoice)
        return;
    // std::exchange empties loginChoice, so the dialog's choice is written once. A later
    // keepProvenLogin in the same run (offline first, then a server login) writes nothing to
    // Login.
    const LoginChoice choice = *std::exchange(loginChoice, std::nullopt);
    MessengerStore login(QStringLiteral("Login"));
    login.write(QStringLiteral("UserName"), choice.userName);
    // Without "save password", the stored password is blanked and the stored state is Online, not
    // the chosen one.
    if (!choice.savePassword) {
        login.write(QStringLiteral("SavePass"), QStringLiteral("0"));
        login.write(QStringLiteral("Password"), QString());
        login.write(QStringLiteral("LoginState"), Presence::Online);
        return;
    }
    login.write(QStringLiteral("SavePass"), QStringLiteral("1"));
    try {
        login.write(QStringLiteral("Password"), DesEncryptHex(ToGbk(choice.password), MessengerKey()));
    } catch (const CipherError &) {
        login.write(QStringLiteral("Password"), QString());
    }
    login.write(QStringLiteral("LoginState"), choice.state);
}

void TMessengerSession::takeOwnRecord(qsizetype at)
{
    m_ownId = roster.employees.at(at).userId;
    // m_ownUser records whose id this is, so the next ConnectAndLogin can drop the id when a
    // different name logs in.
    m_ownUser = settings.userName;
}

void TMessengerSession::ConnectAndLogin()
{
    TimerAutoConnect.stop();
    // Until the server names him, the user is who the check of his last
    // accepted login here says: another user's id is not his, and a name
    // and password that do not match that check are nobody's.
    m_checked = LoginCheck::Matches(settings.userName, settings.password);
    // Example: user A logged in before, so m_ownId holds A's id and m_ownUser is A; if B now logs
    // in, the names differ and the id becomes -1. A wrong password for A does the same.
    if (m_ownUser != settings.userName || !m_checked)
        m_ownId = -1;
    if (!link.isOpen()) {
        m_state = Connecting;
        emit loginStarted();
        connection = ConnectionSettings::from(settings);
        link.ConnectServer(connection);
    }
    // The second check covers both a link that was already open (no connect attempt) and a
    // ConnectServer that failed.
    if (!link.isOpen()) {
        // ClientLogout runs first: it sets LoggedOut and arms the reconnect timer. The cached
        // roster is then loaded and shown as disconnected.
        ClientLogout();
        emit balloon(QStringLiteral("连接失败"), QStringLiteral("未能连接至服务器，请检查网络设置！"), ErrorIcon, 10000);
        roster.LoadAllData(AppDir());
        for (qsizetype i = 0; i < roster.employees.size(); ++i) {
            EmployeeRecord &e = roster.employees[i];
            e.presence = Presence::Disconnected;
            e.hasAudio = e.hasVideo = false;
            // Not logged in in this run: the user the check proved is who the cache says.
            if (m_checked && m_ownId < 0 && e.hasUserName(settings.userName))
                takeOwnRecord(i);
        }
        if (m_checked)
            keepProvenLogin(false);
        emit offlineRoster();
        // The user the check proved is known now.
        emit ownStateChanged();
        return;
    }
    // The connection is open: the 15 s watchdog runs until the roster is in.
    TimerLoging.start();
    m_state = Downloading;
    // The in-memory roster and the refusal list are cleared so the download starts from nothing.
    roster.clearMemory();
    m_notColleagues.clear();
    m_ownAt = -1;
    LoginRecord login;
    login.userName = settings.userName;
    login.password = settings.password;
    login.loginState = settings.loginState;
    login.localIp = LocalIPv4Address();
    login.localPort = link.localPort();
    login.adapterAddress = AdapterAddressText();
    login.hasAudio = hasAudioDevice;
    login.hasVideo = hasVideoDevice;
    // The reply arrives through handleRecord: a LoginResult, then the download.
    link.send(Code::Login, login.encode());
    emit ownStateChanged();
}

void TMessengerSession::ClientLogin()
{
    TimerAutoConnect.stop();
    TimerLoging.stop();
    // The idle watch runs only if either switch is on, and it measures from the cursor position at
    // login.
    if (autoLeave || autoBusy) {
        m_idleMs = 0;
        m_lastCursor = cursorPosition();
        STimer.start();
    }
    // m_loginTick starts the quiet period during which onPresence plays no sounds.
    m_loginTick.start();
    m_state = LoggedIn;
    // Reaching here means the whole employee download arrived, which the code treats as the
    // server's acceptance.
    keepProvenLogin(true);
    HartTimer.setInterval(settings.heartbeatMs);
    HartTimer.start();
    // resetHeartbeat makes heartbeatAge count from this login rather than from an earlier one.
    link.resetHeartbeat();
    emit rosterReady();
    emit ownStateChanged();
}

void TMessengerSession::ClientLogout()
{
    // When already logged out and the link is closed, a repeated call skips saving and skips
    // resetting presences.
    const bool wasActive = m_state != LoggedOut || link.isOpen();
    link.close();
    TimerAutoConnect.stop();
    TimerLoging.stop();
    STimer.stop();
    HartTimer.stop();
    m_state = LoggedOut;
    if (wasActive) {
        roster.SaveAllData(AppDir());
        // The roster is saved before presences are reset. On exit, the in-memory presences are
        // also left untouched.
        if (!ExitRequested) {
            for (EmployeeRecord &e : roster.employees) {
                e.presence = Presence::Disconnected;
                e.hasAudio = e.hasVideo = false;
            }
        }
    }
    emit loggedOut();
    emit ownStateChanged();
    // The own record goes; the id stays the user's (his history, his open conversations).
    m_ownAt = -1;
    StateConfirmed = false;
    if (!settings.dontAutoConnect && !ExitRequested) {
        // autoConnectInterval is in seconds: for example, 60 gives a 60000 ms timer.
        TimerAutoConnect.setInterval(settings.autoConnectInterval * 1000);
        TimerAutoConnect.start();
    }
}

bool TMessengerSession::SendPresence(const QString &text, bool automatic)
{
    PresenceRecord p;
    p.userId = m_ownId;
    p.presence = text;
    p.hasAudio = hasAudioDevice;
    p.hasVideo = hasVideoDevice;
    p.automatic = automatic;
    // A failed send is treated as a lost connection and runs the full logout.
    if (!link.send(Code::Presence, p.encode())) {
        ClientLogout();
        return false;
    }
    return true;
}

void TMessengerSession::SendHistory(qint32 otherId, qint32 own, qint32 durationMs, const QDateTime &start, qint32 size,
                                    const QString &fileName, char kind)
{
    HistoryRecord h;
    h.otherId = otherId;
    h.ownId = own;
    h.durationMs = durationMs;
    h.started = start;
    h.fileSize = size;
    h.fileName = fileName;
    h.kind = kind;
    link.send(Code::History, h.encode());
}

void TMessengerSession::SetAutoLeave(bool on)
{
    setIdleSwitch(autoLeave, QStringLiteral("AutoLeave"), on);
}

void TMessengerSession::SetAutoBusy(bool on)
{
    setIdleSwitch(autoBusy, QStringLiteral("AutoBusy"), on);
}

void TMessengerSession::setIdleSwitch(bool &flag, const QString &key, bool on)
{
    flag = on;
    // It writes "1" or "0", which LoadUserSettings reads back as on or off.
    MessengerStore(settings.userName + QStringLiteral("\\Init")).write(key, on ? "1" : "0");
    // The idle watch starts from now.
    if (on && !STimer.isActive() && m_state == LoggedIn) {
        m_idleMs = 0;
        STimer.start();
    }
}

void TMessengerSession::ChoosePresence(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !OwnRecord())
        return;
    // Clearing AutoStateFlag stops the idle rule from later returning a presence the user chose to
    // Online.
    AutoStateFlag = false;
    SendPresence(trimmed, false);
}

void TMessengerSession::STimerTimer()
{
    EmployeeRecord *own = OwnRecord();
    if (m_state != LoggedIn || !own || own->presence == Presence::Disconnected)
        return;
    // Each tick adds the interval, 1000 ms. Example: with no cursor movement for 301 ticks,
    // m_idleMs is 301000, which exceeds 300000, and an Online user is sent Away.
    m_idleMs += STimer.interval();
    const QPoint cursor = cursorPosition();
    if (cursor != m_lastCursor) {
        m_idleMs = 0;
        m_lastCursor = cursor;
    }
    if (m_idleMs > 300000 && autoLeave) {
        if (own->presence == Presence::Online) {
            AutoStateFlag = true;
            SendPresence(Presence::Away, true);
        }
    } else if (StateConfirmed && own->presence == Presence::Away && AutoStateFlag) {
        SendPresence(Presence::Online, false);
    }
}

void TMessengerSession::HartTimerTimer()
{
    if (!link.isOpen())
        return;
    if (!link.send(Code::Heartbeat)) {
        ClientLogout();
        return;
    }
    // Example: with a 30000 ms heartbeat, logout follows once heartbeatAge exceeds 150000.
    if (link.heartbeatAge() > 5LL * HartTimer.interval())
        ClientLogout();
}

void TMessengerSession::TimerLogingTimer()
{
    // The watchdog stops itself, so it fires once per start. It logs out only if the login is
    // still connecting or downloading.
    TimerLoging.stop();
    if (m_state == Connecting || m_state == Downloading) {
        ClientLogout();
        emit balloon(QStringLiteral("连接失败"), QStringLiteral("未能连接至服务器，请检查网络设置！"), ErrorIcon, 10000);
    }
}

void TMessengerSession::restartLoginWatchdog()
{
    // A download sends thousands of records a second: the 15 s watchdog is
    // set back at most every 100 ms, which moves its deadline by no more.
    if (TimerLoging.isActive() && m_watchdogSetBack.isValid() && m_watchdogSetBack.elapsed() < 100)
        return;
    TimerLoging.start();
    m_watchdogSetBack.start();
}

void TMessengerSession::TimerAutoConnectTimer()
{
    // With incomplete settings the tick does nothing. The repeating timer tries again on the next
    // tick.
    if (settings.dontAutoConnect || settings.serverAddress.isEmpty() || settings.serverPort == 0 ||
        settings.userName.isEmpty() || settings.password.isEmpty())
        return;
    ConnectAndLogin();
}

void TMessengerSession::handleRecord(quint8 code, const QByteArray &bytes, qsizetype at)
{
    const int size = ServerRecordSize(code);
    // The record must fit inside bytes. Example: with 100 bytes and a size of 40, offset at may be
    // 0 to 60.
    if (size < 0 || at < 0 || at > bytes.size() - size)
        return;
    const QByteArrayView record = QByteArrayView(bytes).sliced(at, size);
    switch (code) {
    case Code::LoginResult:
        onLoginResult(record.toByteArray());
        return;
    case Code::Department: {
        const DownloadHeader head = DecodeDownloadHeader(record);
        // Index 0 starts a new list, so a repeated download replaces the old one instead of
        // appending to it.
        if (head.index == 0)
            roster.departments.clear();
        roster.departments.append(DepartmentRecord::decode(record.sliced(8)));
        restartLoginWatchdog();
        emit downloadProgress(head.index, head.count);
        return;
    }
    case Code::Employee: {
        const DownloadHeader head = DecodeDownloadHeader(record);
        if (head.index == 0) {
            m_ownAt = -1;
            roster.employees.clear();
            // Indexes run from 0 to count inclusive, so count + 1 records arrive. The clamp bounds
            // the reservation between 1 and 100000.
            roster.employees.reserve(std::clamp(head.count + 1, 1, 100000));
        }
        // The employee is decoded from the whole buffer at the offset past the 8-byte header, not
        // from the slice.
        roster.employees.append(EmployeeRecord::decode(bytes, at + 8));
        // The own record is matched by user name. If several match, the last one wins.
        if (roster.employees.constLast().hasUserName(settings.userName)) {
            m_ownAt = roster.employees.size() - 1;
            takeOwnRecord(m_ownAt);
        }
        // The record with index equal to count ends the download and logs in. Earlier records only
        // restart the watchdog.
        if (head.index == head.count) {
            ClientLogin();
        } else {
            restartLoginWatchdog();
            emit downloadProgress(head.index, head.count);
        }
        return;
    }
    case Code::Membership: {
        const MembershipRecord m = MembershipRecord::decode(record);
        if (m.index == 0)
            roster.memberships.clear();
        roster.memberships.append(m);
        if (m.index == m.count)
            emit membershipsReady();
        return;
    }
    case Code::Presence:
        onPresence(record.toByteArray());
        return;
    case Code::Nickname:
        onNickname(record.toByteArray());
        return;
    case Code::LoginComplete:
        onLoginComplete(record.toByteArray());
        return;
    default:
        // Codes not handled here go to listeners unchanged.
        emit otherRecord(code, record.toByteArray());
    }
}

void TMessengerSession::onLoginResult(const QByteArray &record)
{
    const LoginResultRecord result = LoginResultRecord::decode(record);
    // An accepted login continues through the download; only a refusal acts here.
    if (result.accepted)
        return;
    ClientLogout();
    emit balloon(QStringLiteral("登录失败"), result.reason, ErrorIcon, 15000);
    // Only the reason "服务器已停止！" keeps the reconnect that ClientLogout armed; any other refusal
    // stops it.
    if (!settings.dontAutoConnect && result.reason == QStringLiteral("服务器已停止！")) {
        TimerAutoConnect.setInterval(settings.autoConnectInterval * 1000);
        TimerAutoConnect.start();
    } else {
        TimerAutoConnect.stop();
    }
}

void TMessengerSession::onLoginComplete(const QByteArray &record)
{
    const LoginCompleteRecord r = LoginCompleteRecord::decode(record);
    // Any archive value other than '1' or '0' leaves ArchiveChat as it was.
    if (r.archive == '1')
        ArchiveChat = true;
    else if (r.archive == '0')
        ArchiveChat = false;
    // Feature bits only turn switches on. A later login with a bit clear leaves that switch true.
    if (r.features & 1)
        ReportTransfers = true;
    if (r.features & 2)
        ReportVideoCalls = true;
    if (r.features & 4)
        ReportAudioCalls = true;
    if (r.features & 8)
        AllowSystemReply = true;
    emit loginCompleted();
    const EmployeeRecord *own = OwnRecord();
    emit balloon(QStringLiteral("登录成功"),
                 QStringLiteral("您好：") + (own ? own->nickname : settings.userName) + QStringLiteral("\r您已登录至 ") +
                     MessengerTitle() + QStringLiteral(" 服务器！"),
                 InfoIcon, 10000);
}

EmployeeRecord *TMessengerSession::KnownOrNewColleague(qint32 userId)
{
    if (EmployeeRecord *e = roster.FindContactById(userId))
        return e;
    // No lookup is made while not logged in, for ids of 0 or less, or for ids already refused in
    // this login.
    if (m_state != LoggedIn || userId <= 0 || m_notColleagues.contains(userId))
        return nullptr;
    const QByteArray answer = SendWithOtherSock(connection, EncodeContactLookup(userId), 477);
    EmployeeRecord found;
    // The answer must name the same id and a department in the roster. An empty answer is not
    // recorded as a refusal.
    if (!DecodeContactLookup(answer, &found) || found.userId != userId || !roster.FindGroupById(found.departmentId)) {
        // No answer may be the network's: the next news of him asks again.
        if (!answer.isEmpty())
            m_notColleagues.insert(userId);
        return nullptr;
    }
    {
        // The roster mutex guards the append, and the record is then fetched back from the roster.
        QMutexLocker lock(&roster.mutex);
        roster.employees.append(found);
    }
    emit colleagueJoined(userId);
    return roster.FindContactById(userId);
}

void TMessengerSession::onPresence(const QByteArray &record)
{
    const PresenceRecord p = PresenceRecord::decode(record);
    // One who leaves without having been in the roster needs no place in it.
    EmployeeRecord *e = Presence::IsOffline(p.presence) ? roster.FindContactById(p.userId)
                                                        : KnownOrNewColleague(p.userId);
    if (!e)
        return;
    const QString old = e->presence;
    // Only other users' changes, and only after the quiet period (10000 ms by default), play
    // sounds or show balloons.
    if (p.userId != m_ownId && m_loginTick.isValid() && m_loginTick.elapsed() > quietAfterLoginMs) {
        const bool wasOff = Presence::IsOffline(old);
        const bool isOff = Presence::IsOffline(p.presence);
        // A change between two offline texts, such as "显示为脱机" to "断开", counts as neither leaving
        // nor arriving.
        if (isOff && !wasOff) {
            Sound::Play(AppDir() + QStringLiteral("Sound/out.wav"));
            if (settings.offlineMess)
                emit balloon(QStringLiteral("系统信息"), e->nickname + QStringLiteral(" 刚刚离线"), InfoIcon, 1800);
        } else if (wasOff && !isOff) {
            Sound::Play(AppDir() + QStringLiteral("Sound/in.wav"));
            if (settings.onlineMess)
                emit balloon(QStringLiteral("系统信息"), e->nickname + QStringLiteral(" 刚刚上线"), InfoIcon, 1800);
        }
    }
    e->presence = p.presence;
    e->hasAudio = p.hasAudio;
    e->hasVideo = p.hasVideo;
    // The server echoing the own presence sets StateConfirmed, which the idle rule requires before
    // it returns the user to Online.
    if (p.userId == m_ownId)
        StateConfirmed = true;
    emit presenceChanged(p.userId, old);
    if (p.userId == m_ownId)
        emit ownStateChanged();
}

void TMessengerSession::onNickname(const QByteArray &record)
{
    const NicknameRecord n = NicknameRecord::decode(record);
    EmployeeRecord *e = roster.FindContactById(n.userId);
    if (!e)
        return;
    e->nickname = n.nickname;
    // A nickname echo for the user also counts as confirmation of the own state.
    if (n.userId == m_ownId)
        StateConfirmed = true;
    emit nicknameChanged(n.userId);
    if (n.userId == m_ownId)
        emit ownStateChanged();
}
