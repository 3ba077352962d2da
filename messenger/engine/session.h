#pragma once
// The messenger's login session: connecting and logging in, the roster
// download, login result and login complete, presence (own and the
// colleagues'), heartbeats, the login watchdog, automatic away, the
// reconnect timer and the logout. No windows: the main window follows the
// signals and asks through the public routines.
#include "messenger/engine/messengerrecords.h"
#include "messenger/engine/messengerroster.h"
#include "messenger/engine/messengersettings.h"
#include "messenger/engine/serverlink.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>

// The built-in presence texts.
namespace Presence {
inline const QString Online = QStringLiteral("联机");
inline const QString Busy = QStringLiteral("忙碌");
inline const QString BackSoon = QStringLiteral("马上回来");
inline const QString Away = QStringLiteral("离开");
inline const QString OnPhone = QStringLiteral("接听电话");
inline const QString AtLunch = QStringLiteral("外出就餐");
inline const QString InMeeting = QStringLiteral("参加会议");
inline const QString AppearOffline = QStringLiteral("显示为脱机");
inline const QString Disconnected = QStringLiteral("断开");
// "显示为脱机" and "断开" count as not online.
inline bool IsOffline(const QString &p) { return p == AppearOffline || p == Disconnected; }
} // namespace Presence

// What the login dialog asks to remember under \Login: the user name that
// fills the dialog next time and, with "保存密码" ticked, the password
// (enciphered) and the state.
struct LoginChoice {
    QString userName, password, state;
    bool savePassword = false;
};

class TMessengerSession : public QObject {
    Q_OBJECT
public:
    enum State { LoggedOut, Connecting, Downloading, LoggedIn };
    enum BalloonIcon { InfoIcon, ErrorIcon };

    TMessengerSession(MessengerSettings &settings, MessengerRoster &roster, QObject *parent = nullptr);

    MessengerSettings &settings;
    MessengerRoster &roster;
    TServerLink link;
    ConnectionSettings connection;

    State state() const { return m_state; }
    bool isConnected() const { return link.isOpen(); }
    // The own record in the roster, from the download that named it to the
    // logout; nullptr while logged out.
    EmployeeRecord *OwnRecord();
    // The user's id: of this login and, while logged out, of the user's last
    // login (at a start that cannot reach the server, of the user's record in
    // the cached roster); -1 while unknown. A login whose name and password
    // do not match the check the user's last accepted login kept here
    // (another user, a wrong password, a user who never logged in here)
    // leaves it unknown until the server sends his own record.
    qint32 ownId() const { return m_ownId; }
    // While logged out, the user's record in the roster once he is known
    // (ownId): his last login's, or the cached one at a start that cannot
    // reach the server; nullptr otherwise.
    const EmployeeRecord *KnownRecord() const;

    // What the login dialog asked to remember, kept once this login proves
    // right (the server accepted it, or, with the server out of reach, its
    // password matched the user's kept check); a refused or unchecked login
    // keeps none of it.
    std::optional<LoginChoice> loginChoice;

    // Switches of login complete.
    bool ArchiveChat = false, ReportTransfers = false, ReportVideoCalls = false, ReportAudioCalls = false,
         AllowSystemReply = false;
    bool AutoStateFlag = false;
    bool StateConfirmed = false;
    bool ExitRequested = false;
    bool autoLeave = true, autoBusy = true;
    bool hasAudioDevice = false, hasVideoDevice = false;

    // Timers, named as the window's.
    QTimer HartTimer, TimerLoging, TimerAutoConnect, STimer;

    void LoadUserSettings();
    void ConnectAndLogin();
    void ClientLogout();
    bool SendPresence(const QString &text, bool automatic);
    void SendHistory(qint32 otherId, qint32 ownId, qint32 durationMs, const QDateTime &start, qint32 size,
                     const QString &fileName, char kind);
    // Stores AutoLeave / AutoBusy under the user's Init key (and starts STimer).
    void SetAutoLeave(bool on);
    void SetAutoBusy(bool on);
    // The user chose a presence from the state menu.
    void ChoosePresence(const QString &text);

    // The cursor position for the idle rule (tests give their own).
    std::function<QPoint()> cursorPosition;
    // Milliseconds since the login (tests shorten the 10 s quiet time).
    int quietAfterLoginMs = 10000;
    // One tick of the idle rule (STimer).
    void STimerTimer();
    qint64 idleMs() const { return m_idleMs; }

    // The colleague of a user id: from the roster, or, for a colleague who
    // joined the company after this login's download (his presence or his
    // message is the first news of him), asked of the server on the second
    // connection and added to the roster when he belongs to one of its
    // departments (colleagueJoined). nullptr for anyone else; an id the
    // server does not name as a colleague is not asked again in this login.
    EmployeeRecord *KnownOrNewColleague(qint32 userId);

    // Handles a record from the server: the one at offset at of bytes (a
    // colleague of the download shares them).
    void handleRecord(quint8 code, const QByteArray &bytes, qsizetype at = 0);

signals:
    void balloon(const QString &title, const QString &text, int icon, int ms);
    void loginStarted();
    void downloadProgress(int index, int count);
    // The roster arrived (ClientLogin): build the tree.
    void rosterReady();
    void loginCompleted();
    // The connection failed: the cached roster is in the lists.
    void offlineRoster();
    void membershipsReady();
    // A colleague joined the roster after the download (KnownOrNewColleague).
    void colleagueJoined(qint32 userId);
    void presenceChanged(qint32 userId, const QString &oldPresence);
    void nicknameChanged(qint32 userId);
    void ownStateChanged();
    void loggedOut();
    // Records of the later parts (chat, transfers, calls, groups).
    void otherRecord(quint8 code, const QByteArray &record);

private:
    // An automatic presence switch (AutoLeave, AutoBusy): kept, stored, and the idle watch started.
    void setIdleSwitch(bool &flag, const QString &key, bool on);
    void ClientLogin();
    void HartTimerTimer();
    void TimerLogingTimer();
    void TimerAutoConnectTimer();
    void restartLoginWatchdog();
    void onPresence(const QByteArray &record);
    void onNickname(const QByteArray &record);
    void onLoginResult(const QByteArray &record);
    void onLoginComplete(const QByteArray &record);

    // Takes the user's own record from the roster: at of the employee list.
    void takeOwnRecord(qsizetype at);
    // The login proved right (by the server when byServer, else by the kept
    // check): its check, the user's first settings and the dialog's choice
    // are kept.
    void keepProvenLogin(bool byServer);

    State m_state = LoggedOut;
    QSet<qint32> m_notColleagues; // ids the server named as no colleague, in this login
    qint32 m_ownId = -1;
    QString m_ownUser; // the user name of m_ownId
    // The name and password of this login matched the user's kept check.
    bool m_checked = false;
    // Where the download put the own record in the employee list (-1: no own record).
    qsizetype m_ownAt = -1;
    QElapsedTimer m_loginTick;
    QElapsedTimer m_watchdogSetBack;
    qint64 m_idleMs = 0;
    QPoint m_lastCursor;
};
