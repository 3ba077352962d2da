/*
 * Runs a private dovecot POP3 server for one test. The constructor writes an empty password file,
 * the run and mail folders and a configuration into the temporary folder, and hands them to the
 * server's user when the test runs as root. It then starts dovecot in the foreground and waits
 * until its port takes a connection. addUser and deliver then work on the files the running server
 * reads. Problems are reported through error rather than exceptions, and started is true only once
 * both the process and its port are up.
 */
#include "dovecotserver.h"

#include "endswithtest.h"
#include "localservers.h"
#include "waits.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

DovecotServer::DovecotServer()
{
    // Only these two folders are searched, not PATH; a missing binary or a temporary folder that
    // could not be made leaves started false.
    const QString dovecot = QStandardPaths::findExecutable(QStringLiteral("dovecot"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (dovecot.isEmpty() || !m_dir.isValid()) {
        error = QStringLiteral("dovecot is not installed");
        return;
    }
    // As root the server runs as nobody, otherwise as the current user with no change of user; the
    // entry sits in storage a later lookup may overwrite, so its fields are copied at once.
    const passwd *pw = geteuid() == 0 ? getpwnam("nobody") : getpwuid(geteuid());
    if (!pw) {
        error = QStringLiteral("no user to run the server");
        return;
    }
    m_uid = pw->pw_uid;
    m_gid = pw->pw_gid;
    const QString userName = QString::fromLocal8Bit(pw->pw_name);
    const group *gr = getgrgid(m_gid);
    const QString groupName = gr ? QString::fromLocal8Bit(gr->gr_name) : userName;
    const QString root = m_dir.path();
    QDir(root).mkpath(QStringLiteral("run"));
    QDir(root).mkpath(QStringLiteral("mail"));
    // Opening for writing creates the password file empty; addUser appends its users.
    QFile(root + QStringLiteral("/passwd")).open(QIODevice::WriteOnly);
    // The probe releases the port before dovecot binds it, so it is only known to be free as of
    // this call.
    port = FreeLoopbackPort();
    QFile config(root + QStringLiteral("/dovecot.conf"));
    if (!config.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write the configuration");
        return;
    }
    // By number: %1 the folder, %2 and %4 the port (instance name and listener), %3 the user name,
    // %5 and %6 the uid and gid, %7 the group name; the %u in the mail paths has no digit, so arg
    // leaves it for dovecot to fill with the login name.
    config.write(QStringLiteral("protocols = pop3\n"
                                "listen = 127.0.0.1\n"
                                "base_dir = %1/run\n"
                                "state_dir = %1/run\n"
                                "instance_name = pvtest%2\n"
                                "log_path = %1/dovecot.log\n"
                                "ssl = no\n"
                                "disable_plaintext_auth = no\n"
                                "auth_mechanisms = plain\n"
                                "auth_failure_delay = 0\n"
                                "login_trusted_networks = 127.0.0.0/8\n"
                                "default_login_user = %3\n"
                                "default_internal_user = %3\n"
                                "default_internal_group = %7\n"
                                "mail_location = maildir:%1/mail/%u\n"
                                "service pop3-login {\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = %4\n  }\n  chroot =\n}\n"
                                "service anvil {\n  chroot =\n}\n"
                                "passdb {\n  driver = passwd-file\n  args = %1/passwd\n}\n"
                                "userdb {\n  driver = static\n  args = uid=%5 gid=%6 home=%1/mail/%u\n}\n")
                     .arg(root)
                     .arg(port)
                     .arg(userName)
                     .arg(port)
                     .arg(m_uid)
                     .arg(m_gid)
                     .arg(groupName)
                     .toUtf8());
    config.close();
    // As root the top folder goes to the server's user first; if that fails the server is not
    // started.
    if (geteuid() == 0 && chown(QFile::encodeName(root).constData(), m_uid, m_gid) != 0) {
        error = QStringLiteral("cannot hand the folder to the server's user");
        return;
    }
    QStringList command;
    // As root, setpriv switches to the server's uid and gid with no supplementary groups and sets
    // the parent-death signal KILL again, which the change of user clears; "--" ends setpriv's
    // options so dovecot's own follow.
    if (geteuid() == 0)
        command << QStringLiteral("setpriv") << QStringLiteral("--reuid=") + QString::number(m_uid)
                << QStringLiteral("--regid=") + QString::number(m_gid) << QStringLiteral("--clear-groups")
                << EndsWithTestArguments("KILL") << QStringLiteral("--");
    command << dovecot << QStringLiteral("-F") << QStringLiteral("-c") << config.fileName();
    // As root each item is handed over too; a failure here sets error but the start still goes on.
    for (const QString &sub : {QStringLiteral("run"), QStringLiteral("mail"), QStringLiteral("passwd"), QStringLiteral("dovecot.conf")})
        if (geteuid() == 0 && chown(QFile::encodeName(root + QLatin1Char('/') + sub).constData(), m_uid, m_gid) != 0)
            error = QStringLiteral("cannot hand the files to the server's user");
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Killed outright when the test goes: the server can miss a SIGTERM that
    // comes while it starts up (it then ran on), and its services end with
    // it anyway.
    EndsWithTest(m_process, SIGKILL);
    // The first word, setpriv or dovecot, is the program and the rest are its arguments.
    m_process.start(command.takeFirst(), command);
    started = m_process.waitForStarted(WaitLimitMs) && WaitForLoopbackPort(port);
    if (!started) {
        QFile log(root + QStringLiteral("/dovecot.log"));
        log.open(QIODevice::ReadOnly);
        // The process's merged output and the log file, which reads as empty when it cannot be
        // opened.
        error = QStringLiteral("dovecot did not start: ") + QString::fromUtf8(m_process.readAll() + log.readAll());
    }
}

DovecotServer::~DovecotServer()
{
    // SIGTERM first, and SIGKILL only if the server has not ended within WaitLimitMs.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(WaitLimitMs)) {
            m_process.kill();
            m_process.waitForFinished(WaitLimitMs);
        }
    }
}

QString DovecotServer::maildir(const QString &user) const
{
    return m_dir.path() + QStringLiteral("/mail/") + user;
}

void DovecotServer::addUser(const QString &user, const QString &password)
{
    QFile file(m_dir.path() + QStringLiteral("/passwd"));
    file.open(QIODevice::Append);
    file.write((user + QStringLiteral(":{PLAIN}") + password + QLatin1Char('\n')).toUtf8());
    file.close();
    // The empty suffix makes the maildir itself, then new, cur and tmp; as root each one is
    // chowned.
    for (const char *sub : {"", "/new", "/cur", "/tmp"}) {
        const QString path = maildir(user) + QString::fromLatin1(sub);
        QDir().mkpath(path);
        if (geteuid() == 0 && chown(QFile::encodeName(path).constData(), m_uid, m_gid) != 0)
            error = QStringLiteral("cannot hand the mailbox to the server's user");
    }
}

void DovecotServer::deliver(const QString &user, int count)
{
    for (int i = 0; i < count; ++i) {
        // Names are kept apart by the serial, counted across all users of this object, and by the
        // process id: after three earlier messages, deliver(u, 2) writes 4.<pid>.test and
        // 5.<pid>.test, each with its serial as Subject.
        const QString name = maildir(user) + QStringLiteral("/new/%1.%2.test").arg(++m_serial).arg(getpid());
        QFile file(name);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("From: a@example.com\r\nSubject: %1\r\n\r\nbody\r\n").arg(m_serial).toUtf8());
        file.close();
        if (geteuid() == 0 && chown(QFile::encodeName(name).constData(), m_uid, m_gid) != 0)
            error = QStringLiteral("cannot hand the message to the server's user");
    }
}

void DovecotServer::empty(const QString &user)
{
    // tmp is left alone, and only files are removed, not folders.
    for (const char *sub : {"/new", "/cur"}) {
        QDir dir(maildir(user) + QString::fromLatin1(sub));
        for (const QString &f : dir.entryList(QDir::Files))
            dir.remove(f);
    }
}

QString DovecotServer::log() const
{
    QFile file(m_dir.path() + QStringLiteral("/dovecot.log"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}
