#pragma once
// What the messenger reads at start: the switches of set.ini [set], the
// login values of its settings store (defaults written on the first start),
// the command line's account, and the connection settings.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct MessengerSettings {
    // set.ini [set]
    int heartbeatMs = 30000;
    bool noUpdateLVStates2 = false;
    bool onlineMess = true;
    bool offlineMess = false;
    bool hotKeyOn = false;
    int hotKeyModifiers = 0;
    int hotKeyKey = 0;
    bool noClose = false;
    QString historyFolder;
    // the session
    QString userName, password, loginState = QStringLiteral("联机");
    bool userFromCommandLine = false;
    bool savePass = false;
    // the connection
    QString serverAddress;
    quint16 serverPort = 5222;
    int proxyCategory = 0; // 0 none, 1 SOCKS 4, 2 SOCKS 4A, 3 SOCKS 5, 4 HTTP tunnel
    QString proxyAddress;
    quint16 proxyPort = 1080;
    QString proxyUser, proxyPassword;
    QString msgSound;
    bool dontPlaySound = false;
    int autoConnectInterval = 180;
    bool dontAutoConnect = false;
    // Settings whose text was not a number (their default was used).
    QStringList badValues;
};

// The brand: OEM.ini [Tilte] ShortCompany.
QString MessengerShortCompany();
// The application title: ShortCompany + "即时通讯", or "Morvik即时通讯".
QString MessengerTitle();
// The single-instance name, which is the same text.
inline QString MessengerMutexName() { return MessengerTitle(); }
// The server address used when set.ini names none (an installation setting).
QString BuiltInServerAddress();

// Reads everything above. arguments: the program's arguments without its name;
// the account password comes from the environment when the second argument is
// the main program's marker.
MessengerSettings LoadMessengerSettings(const QStringList &arguments, const QProcessEnvironment &environment);
// True when the start logs in by itself (saved password or command-line user,
// with a user name and a server address); else the login dialog opens.
bool LogsInAutomatically(const MessengerSettings &settings);
// Host names resolved once to dotted IPv4 text; other texts unchanged.
QString ResolveToDotted(const QString &host);
