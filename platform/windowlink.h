#pragma once
// Links between the suite's windows, standing in for FindWindow by title,
// WM_COPYDATA through a synchronous SendMessage and WM_CLOSE.
//
// A window that must be findable registers a WindowLinkServer under its exact
// title. FindWindowByTitle connects to it; SendCopyData sends (dwData, bytes,
// sender title) and waits for the owner's integer answer; SendClose asks the
// owner to close and waits until its close handler has run; WindowWatch
// learns when a window of another program goes. Only processes of the same
// user can connect, and a title is found only among the windows of the same
// program folder (AppDir).
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;

class WindowLinkServer : public QObject {
    Q_OBJECT
public:
    explicit WindowLinkServer(QObject *parent = nullptr);
    ~WindowLinkServer() override;

    // Registers the title; false when a live window already holds it.
    bool listen(const QString &title);
    void close();
    QString title() const { return m_title; }

    // Handlers run on the owner's thread while the sender waits.
    std::function<int(quint32 dwData, const QByteArray &data, const QString &senderTitle)> onCopyData;
    std::function<void()> onClose;

private:
    void handleConnection();
    QLocalServer *m_server = nullptr;
    QString m_title;
};

// The link's socket name: a digest of the program folder and the title (and
// of the environment variable PV_LINK_SCOPE when set, which keeps separate
// runs apart). Windows of another program folder are never found.
QString WindowLinkName(const QString &title);
bool FindWindowByTitle(const QString &title);
// Returns the owner's answer; -1 when no window has that title or it did not answer.
int SendCopyData(const QString &title, quint32 dwData, const QByteArray &data,
                 const QString &senderTitle = QString(), int timeoutMs = 30000);
// True when a window had the title and ran its close handler.
bool SendClose(const QString &title, int timeoutMs = 30000);

// Watches a window of another program by its title, whoever started that
// program: it holds a connection to the window's link open, which ends when
// the window goes, however its program ends (it closes, crashes or is
// killed). onGone runs once, on the watcher's thread, when it goes.
class WindowWatch : public QObject {
    Q_OBJECT
public:
    explicit WindowWatch(QObject *parent = nullptr);
    ~WindowWatch() override;

    // Watches the window that has the title now (instead of any watched
    // before); false when no window has it.
    bool watch(const QString &title);
    bool watching() const;
    // Stops watching without calling onGone.
    void stop();

    std::function<void()> onGone;

private:
    QLocalSocket *m_socket = nullptr;
};
