#pragma once
// The messenger's new-mail counter: a small POP3 client (greeting, USER,
// PASS, STAT, QUIT over a fresh connection each time) and the poll thread
// that counts the user's mailbox once a minute while the user is logged in.
// No windows: the label texts go out through a signal that the main thread
// receives, and the main thread's one-second timer asks TakeNewMail.
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

struct Pop3Account {
    QString host;
    quint16 port = 110;
    QString user, password;
};

// The mailbox of a messenger user, from its Init key (POP3Server, POP3Port,
// POP3User, POP3Pass with the password as cipher hex text). A damaged
// POP3Pass raises the cipher's CipherError.
Pop3Account LoadPop3Account(const QString &userName);
void StorePop3Account(const QString &userName, const Pop3Account &account);

// One count: the number of messages in the mailbox, or -1 with the reason in
// *error. stop (when given) is looked at while waiting for the server and
// ends the attempt early.
int Pop3MessageCount(const Pop3Account &account, int timeoutMs, QString *error = nullptr,
                     const std::atomic_bool *stop = nullptr);

class PopPollThread : public QThread {
    Q_OBJECT
public:
    explicit PopPollThread(QObject *parent = nullptr);
    ~PopPollThread() override;

    void setAccount(const Pop3Account &account);
    Pop3Account account() const;
    // Asks the thread to end and waits for it (the connection is closed).
    void stop();

    int intervalMs = 60000;
    int timeoutMs = 15000;

    // The counts of the current thread: -1 means no count yet.
    std::atomic_int previous{-1}, current{-1};
    // The main thread's check: the number of new messages to announce (0 when
    // there is nothing to say); previous then equals current.
    int TakeNewMail();

signals:
    // "设置" without a server, the count as decimal text, or "失败".
    void labelText(const QString &text);

protected:
    void run() override;

private:
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    Pop3Account m_account;
    std::atomic_bool m_stop{false};
};
