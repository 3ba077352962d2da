/*
 * Builds the messenger's settings from the "set" section of set.ini, the MessengerStore named
 * Login, the command line and the environment. Every number goes through number or port, which
 * fall back to a default and record the key's name in badValues instead of stopping the start. The
 * account comes from the command line when it names one, else from the Login store, and set.ini's
 * UserName replaces both when there are fewer than two arguments. Host names are turned into
 * dotted IPv4 text here, once, by a blocking lookup. LogsInAutomatically then decides from the
 * result whether to log in without asking.
 */
#include "messenger/engine/messengersettings.h"

#include "appfiles.h"
#include "gbk.h"
#include "inifile.h"
#include "messenger/engine/messengercipher.h"
#include "messenger/engine/messengerstore.h"
#include "data/settings.h"
#include "suite/suitelinks.h"

#include <QHostAddress>
#include <QHostInfo>

namespace {

// A number setting: blank gives def silently; a text that is not a number
// gives def too and is remembered (the start goes on).
int number(const QString &text, int def, const QString &name, QStringList *bad)
{
    // Surrounding blanks are ignored: " 42 " gives 42, while "4x" gives def and adds name.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return def;
    bool ok = false;
    const int value = t.toInt(&ok);
    if (ok)
        return value;
    bad->append(name);
    return def;
}

quint16 port(const QString &text, quint16 def, const QString &name, QStringList *bad)
{
    const int value = number(text, def, name, bad);
    // A text that parses but lies outside 0..65535, such as "70000", gives def and adds name; a
    // text that does not parse was already reported by number, and its in-range def passes here.
    if (value < 0 || value > 65535) {
        bad->append(name);
        return def;
    }
    return quint16(value);
}

} // namespace

QString MessengerShortCompany()
{
    return ReadOemSetting(QStringLiteral("ShortCompany"), QStringLiteral("Tilte"));
}

QString MessengerTitle()
{
    const QString brand = MessengerShortCompany();
    // A blank short company name gives the fixed title; otherwise the name is followed by the same
    // suffix.
    return brand.isEmpty() ? QStringLiteral("Morvik即时通讯") : brand + QStringLiteral("即时通讯");
}

QString BuiltInServerAddress()
{
    return QStringLiteral("127.0.0.1");
}

QString ResolveToDotted(const QString &host)
{
    const QString h = host.trimmed();
    QHostAddress address;
    // A blank text or one that is already an IPv4 or IPv6 address is returned unchanged without a
    // lookup.
    if (h.isEmpty() || address.setAddress(h))
        return h;
    // QHostInfo::fromName blocks until the name is resolved; when no IPv4 address comes back, the
    // host text itself is returned.
    const QHostInfo info = QHostInfo::fromName(h);
    for (const QHostAddress &a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    }
    return h;
}

MessengerSettings LoadMessengerSettings(const QStringList &arguments, const QProcessEnvironment &environment)
{
    MessengerSettings s;
    IniFile set(AppFile(QStringLiteral("set.ini")));
    auto setValue = [&set](const char *key) { return set.ReadString(QStringLiteral("set"), QString::fromLatin1(key)); };
    QStringList *bad = &s.badValues;

    s.heartbeatMs = number(setValue("HartTimer"), 30000, QStringLiteral("HartTimer"), bad);
    // Both a non-number (already 30000) and a zero or negative value end at 30000 ms.
    if (s.heartbeatMs <= 0)
        s.heartbeatMs = 30000;
    s.noUpdateLVStates2 = setValue("NoUpdateLVStates2") == QLatin1String("1");
    // Online messages are on unless the value is exactly "0"; offline messages are off unless it
    // is exactly "1".
    s.onlineMess = setValue("onlinemess") != QLatin1String("0");
    s.offlineMess = setValue("offlinemess") == QLatin1String("1");
    s.hotKeyOn = setValue("getMessWithKey") == QLatin1String("1");
    // Only the low byte is kept: 262 gives 6.
    s.hotKeyModifiers = number(setValue("HotKey1GetMess"), 0, QStringLiteral("HotKey1GetMess"), bad) & 255;
    s.hotKeyKey = number(setValue("HotKey2GetMess"), 0, QStringLiteral("HotKey2GetMess"), bad);
    s.noClose = setValue("NoClose") == QLatin1String("1");
    const QString messPath = setValue("MessPath");
    s.historyFolder = messPath.isEmpty() ? AppDir() + QStringLiteral("History") : messPath;

    // The command line: account serial and password (the main program passes
    // the password in the environment).
    const auto account = MessengerAccountFromArguments(arguments, environment);
    // With two or more arguments, a blank parsed name leaves userFromCommandLine false, so the
    // saved Login account is read below.
    if (arguments.size() >= 2) {
        s.userName = account.first;
        s.password = account.second;
        s.userFromCommandLine = !s.userName.isEmpty();
    }

    MessengerStore login(QStringLiteral("Login"));
    if (!s.userFromCommandLine) {
        s.userName = login.read(QStringLiteral("UserName"));
        const QString saved = login.read(QStringLiteral("Password"));
        try {
            // The saved text is the cipher's hex; the decrypted bytes are GBK. On a CipherError
            // the password is blanked and "Password" is added to badValues.
            s.password = FromGbk(DesDecryptHex(saved, MessengerKey()));
        } catch (const CipherError &) {
            // A damaged saved password is no password.
            s.password.clear();
            bad->append(QStringLiteral("Password"));
        }
    }
    s.savePass = login.read(QStringLiteral("SavePass")) == QLatin1String("1");
    s.loginState = login.readDefault(QStringLiteral("LoginState"), QStringLiteral("联机"));
    const QString ip = setValue("IP");
    // A blank IP falls back to the built-in address; either way it is resolved to dotted form.
    s.serverAddress = ResolveToDotted(ip.isEmpty() ? BuiltInServerAddress() : ip);
    // An installation's set.ini may name the account; its password is kept
    // there as the cipher's hex text, never in the clear.
    if (arguments.size() < 2 && !setValue("UserName").isEmpty()) {
        // This replaces the Login store's account but leaves userFromCommandLine false, so
        // automatic login still depends on SavePass.
        s.userName = setValue("UserName");
        try {
            s.password = FromGbk(DesDecryptHex(setValue("Password"), MessengerKey()));
        } catch (const CipherError &) {
            s.password.clear();
            bad->append(QStringLiteral("Password"));
        }
    }
    s.proxyCategory = number(login.readDefault(QStringLiteral("ProxyCategory"), QStringLiteral("0")), 0,
                             QStringLiteral("ProxyCategory"), bad);
    // A category outside 0..4 is treated as 0.
    if (s.proxyCategory < 0 || s.proxyCategory > 4)
        s.proxyCategory = 0;
    s.proxyAddress = ResolveToDotted(login.read(QStringLiteral("ProxyAddress")));
    s.proxyPort = port(login.readDefault(QStringLiteral("ProxyPort"), QStringLiteral("1080")), 1080,
                       QStringLiteral("ProxyPort"), bad);
    s.proxyUser = login.read(QStringLiteral("ProxyUsername"));
    s.proxyPassword = login.read(QStringLiteral("ProxyPassword"));
    s.serverPort = port(login.readDefault(QStringLiteral("ServerPort"), QStringLiteral("0")), 0,
                        QStringLiteral("ServerPort"), bad);
    // Login's port defaults to "0" and 0 means 5222.
    if (s.serverPort == 0)
        s.serverPort = 5222;
    // A non-blank set.ini port wins over Login's; if it is bad, Login's result is kept, so Login
    // "abc" and set.ini "abc" give 5222 with "ServerPort" listed twice in badValues.
    if (!setValue("ServerPort").isEmpty())
        s.serverPort = port(setValue("ServerPort"), s.serverPort, QStringLiteral("ServerPort"), bad);
    s.msgSound = login.readDefault(QStringLiteral("MsgSound"), AppDir() + QStringLiteral("Sound/Type.wav"));
    s.dontPlaySound = login.readDefault(QStringLiteral("DontPlaySound"), QStringLiteral("0")) == QLatin1String("1");
    s.autoConnectInterval = number(login.readDefault(QStringLiteral("AutoConnectInterval"), QStringLiteral("180")),
                                   180, QStringLiteral("AutoConnectInterval"), bad);
    // A zero, negative or non-number interval becomes 180.
    if (s.autoConnectInterval <= 0)
        s.autoConnectInterval = 180;
    s.dontAutoConnect = login.readDefault(QStringLiteral("DontAutoConnect"), QStringLiteral("0")) == QLatin1String("1");
    return s;
}

bool LogsInAutomatically(const MessengerSettings &settings)
{
    // The password is not checked: a saved or passed account with an empty password still logs in
    // automatically when the name and server address are set.
    return (settings.savePass || settings.userFromCommandLine) && !settings.userName.isEmpty() &&
           !settings.serverAddress.isEmpty();
}
