#pragma once
// Real peers started by a test on loopback, ended with the object and with
// the test however it ends (endswithtest.h).
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "waits.h"

// A port nothing listens on right now.
quint16 FreeLoopbackPort();
// Waits until something accepts connections on 127.0.0.1:port.
bool WaitForLoopbackPort(quint16 port, int timeoutMs = WaitLimitMs);
// A Python server started through the interpreter itself (PV_PYTHON, never a
// version manager's shim) with the arguments of a server that binds a free
// loopback port itself (port 0) and names it on its standard output
// ("ready <port>", or http.server's "... port <port> ..."), so no other
// process can take the port between its choice and the bind. Started once it
// accepts connections on the port it named, within timeoutMs; otherwise
// failure says why, for the test's message: whether it started, its exit
// status, what it printed, how long it was waited for. Killed with the object.
class PythonServer {
public:
    explicit PythonServer(const QStringList &arguments, int timeoutMs = WaitLimitMs);
    ~PythonServer();
    bool started = false;
    quint16 port = 0;
    QString failure;
    QProcess process;
};

// A microsocks SOCKS5 proxy on a free loopback port; with a user it asks for
// user name and password.
class Socks5Proxy {
public:
    explicit Socks5Proxy(const QString &user = QString(), const QString &password = QString());
    ~Socks5Proxy();
    bool started = false;
    quint16 port = 0;
    QProcess process;
};

// Puts the gateway client's process-wide values back to their start state.
void ResetGatewayState();

// lighttpd serving docRoot on a free loopback port, running files that end in
// ".cgi" as shell scripts (mod_cgi); extraConfig is appended to its
// configuration (a throttle, say).
class LighttpdServer {
public:
    explicit LighttpdServer(const QString &docRoot, const QString &extraConfig = QString());
    ~LighttpdServer();
    bool started = false;
    quint16 port = 0;
    QProcess process;

private:
    QString m_config;
};

// A tinyproxy HTTP proxy on a free loopback port with a configuration of its
// own, in the foreground; with a user it asks for Basic authentication.
class HttpProxy {
public:
    explicit HttpProxy(const QString &user = QString(), const QString &password = QString());
    ~HttpProxy();
    // What tinyproxy logged.
    QString log() const;

    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;
    bool running = false;
};
