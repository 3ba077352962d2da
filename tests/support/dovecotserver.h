#pragma once
// A dovecot POP3 server of our own for a test: a configuration, a password
// file and maildirs in a temporary folder, listening on a free loopback port,
// run as an unprivileged user ("nobody" when the test runs as root) and
// stopped with the object. Messages are files dropped into a maildir; the
// server sees them at the next login.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class DovecotServer {
public:
    DovecotServer();
    ~DovecotServer();
    bool started = false;
    quint16 port = 0;
    QString error;

    // A mailbox with this password (add users before the first login).
    void addUser(const QString &user, const QString &password);
    // Puts count more messages into the user's mailbox.
    void deliver(const QString &user, int count);
    // Removes every message of the user.
    void empty(const QString &user);
    // What the server logged.
    QString log() const;

private:
    QString maildir(const QString &user) const;
    QTemporaryDir m_dir;
    QProcess m_process;
    uint m_uid = 0, m_gid = 0;
    int m_serial = 0;
};
