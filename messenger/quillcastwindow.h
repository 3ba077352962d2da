#pragma once
// The messenger's main window: the own state at the top, the roster tree,
// the bar of buttons that hand work to the main program, the web search box,
// the tray icon with its alerts and menus, and the exit rules.
#include "messengerdialogs.h"
#include "messenger/engine/callengine.h"
#include "messenger/engine/chatengine.h"
#include "groupactions.h"
#include "messenger/engine/messengerroster.h"
#include "messenger/engine/messengersettings.h"
#include "rostertree.h"
#include "sendkeywindow.h"
#include "messenger/engine/session.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class GlobalHotKey;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TFormSendKey;
class TChatingForm;
class TFileTransfers;
class TransferWindows;
class WindowLinkServer;

// The main window is the chat engine's view and the call engine's windows
// (quillcastviews.cpp): it hands what they tell of a conversation on to its
// chat window.
class TQuillcastX : public QWidget, public ChatView, public CallWindows {
    Q_OBJECT
public:
    explicit TQuillcastX(QWidget *parent = nullptr);
    ~TQuillcastX() override;

    void showMessage(const ChatRecord &record, const QString &senderName) override;
    void showTyping(const ParticipantBlock &block, qint32 sender, bool typing) override;
    void showUndelivered(const ChatRecord &record, const QString &line) override;
    void writeHistory(const ChatRecord &copy) override;
    CallView *callWindow(const ParticipantBlock &block) override;
    // The audio/video set-up wizard over the main window.
    bool runCallSetup() override;

    // Start-up: settings, packages, folders, window place, the command line
    // and the choice between logging in and the login dialog. False when
    // the messenger has no user and ends.
    bool ActiveFormCreate(const QStringList &arguments, const QProcessEnvironment &environment);
    void ActiveFormDestroy();
    // After "ChangeSkin": the skin of Set.ini [Set] when its index changed.
    void FormShow2();

    MessengerSettings settings;
    MessengerRoster roster;
    std::unique_ptr<TMessengerSession> session;
    std::unique_ptr<RosterTree> rosterTree;
    // Conversation traffic; destroyed before the session it uses.
    std::unique_ptr<TChatEngine> chat;
    // File and picture transfers; destroyed before the chat engine they use.
    std::unique_ptr<TFileTransfers> files;
    // Their view: the chat windows (destroyed before the transfers).
    std::unique_ptr<TransferWindows> transferWindows;
    // Audio and video calls; destroyed before the chat engine whose links they share.
    std::unique_ptr<TCallEngine> calls;
    // Every 60 s: the peer links re-register and keep their direct paths open.
    QTimer *KeepP2PSessionTimer = nullptr;
    // The conversation's window, found or created; with activate it comes on
    // screen in front, else a new one stays hidden until someone shows it.
    TChatingForm *OpenChat(const ParticipantBlock &block, bool activate);
    TFormSendKey *linkWindow = nullptr;
    // Groups, members, outside contacts and the requests that wait.
    std::unique_ptr<TGroupActions> groups;
    // Opens the request window of a pending request (taken off the list).
    QWidget *OpenRequest(const ContactRequestRecord &record);
    // The message list of the waiting chat windows and requests (the tray's
    // list); none when nothing waits.
    QWidget *ShowMessageList();
    // The tray's double click: the first pending request, else the first
    // waiting chat window, else the main window.
    void TrayDoubleClick();
    QPointer<QWidget> messageList;
    // The alert queue: chat windows that received something while not on
    // screen, in arrival order, each once.
    QList<TChatingForm *> AlertQueue() const;
    // A window that is neither on screen, announced nor queued joins the
    // queue (marked announced) and the tray blinks; a queued one's line in
    // an open list is refreshed.
    void QueueAlert(TChatingForm *window);
    // Off the queue; with nothing left waiting the tray stops blinking and
    // shows the own state again.
    void DismissAlert(TChatingForm *window);
    // Off the queue and on screen in front (restored when minimized).
    void ShowAlertWindow(TChatingForm *window);
    // The hot key that fetches the next waiting conversation (set.ini
    // getMessWithKey): registered at start, changed by the settings dialog,
    // released at exit.
    GlobalHotKey *hotKey = nullptr;
    // Its press: the first waiting window comes on screen as with the
    // tray's double click; the message list closes.
    void HotKeyPressed();
    // Milliseconds the mouse may stay away from the message list (and the
    // tray icon) before the list closes.
    int messageListLingerMs = 600;
    // Runs when the window has closed for good (the program block ends the loop).
    std::function<void()> onExit;

    // Controls.
    QTreeWidget *TrevUserList = nullptr;
    QLabel *LabelState = nullptr;
    QLabel *LabelReconnect = nullptr;
    QWidget *PanelLogin = nullptr;
    QLabel *LabelLogin = nullptr;
    QLabel *LabelCancelLogin = nullptr;
    QProgressBar *Gauge1 = nullptr;
    QToolButton *Image3 = nullptr;
    QToolButton *Image_Menu = nullptr;
    QToolButton *ImageBrand = nullptr;
    QList<QToolButton *> ImageBar; // Image_1 ... Image_9
    QLineEdit *Edit1 = nullptr;
    QToolButton *Image10 = nullptr;
    QLabel *Label1 = nullptr;
    // The mailbox's message count under the own state, with its picture.
    QLabel *LblMailCount = nullptr;
    QLabel *ImgEmail = nullptr;
    QMenu *PopFile = nullptr;
    QMenu *PopState = nullptr;
    QMenu *PpMenuRight = nullptr;
    QMenu *PpMenuRight2 = nullptr;
    QMenu *PopTray = nullptr;
    QSystemTrayIcon *TrayIcon = nullptr;
    // The text of the next hand-over (the hidden memo).
    QString LinkCommandText;
    int viewStyle = 0;

    QAction *item(const QString &name) const;

    // The new-mail counter (running while logged in), its account and the dialogs of the menu.
    PopPollThread *popPoll = nullptr;
    Pop3Account pop3Client;
    int mailPollMs = 60000;
    void StartMailCounter();
    void StopMailCounter();
    void LabelMailClick();
    // The settings dialog, one at a time; true when it ended with OK.
    bool ShowSystemSet();
    QPointer<TChangeNameAndPasswordForm> profileForm;

    void ShowOwnState();
    void ShowLoginDialog();
    // Before another user's login: the conversations open from the user
    // before close (they are his; one with a text typed and not sent is
    // asked for first). False when the user keeps them: no login then.
    bool CloseOtherUsersChats(const QString &userName);
    // Hand-overs to the main program.
    void SendOneToPravik(const QString &command);
    void SendTopravik(const QString &command);
    void NOpenGroupClick();
    void SendToMainProgram(bool show, bool closing);
    void ImageBarClick(int n);
    void TrevUserListDblClick();
    // The selected colleague's chat window, opened in front, with a file to
    // send, an audio or a video call started there.
    enum ContactActionKind { SendFileAction, AudioCallAction, VideoCallAction };
    void ContactAction(ContactActionKind which);
    // The user guide help.chm of the program folder.
    void N14Click();
    // Every open chat window with the colleague (every one for the own user)
    // shows his presence and nickname again.
    void RefreshChatWindows(qint32 userId);
    // A notice in the corner of the screen (the stand-in for a tray balloon):
    // icon 0 information, 2 error; it stays about ms milliseconds.
    QWidget *ShowNotice(const QString &title, const QString &text, int icon, int ms);
    void SearchWeb();
    void MExitClick();
    // The last balloon, for tests and for a desktop without a tray.
    QString lastBalloonTitle, lastBalloonText;
    // Docking at a screen edge (DockSide), checked every 100 ms by
    // Timer_hideMain with the mouse at cursorPosition().
    int dockSide = 0;
    QTimer *Timer_hideMain = nullptr;
    std::function<QPoint()> cursorPosition;
    // What stays of the window at its edge while it is out of sight.
    QWidget *edgeStrip = nullptr;
    void EdgeDockStep();
    // Back in full view at its edge, no longer docked.
    void UndockFromScreenEdge();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void buildMenus();
    void wireSession();
    void showBalloon(const QString &title, const QString &text, int icon, int ms);
    void popupTreeMenu(const QPoint &pos);
    void setSessionItems(bool loggedIn);
    // Whether the colleagues' history can be opened (logged in, or the user known).
    bool historyReadable() const;
    void wireGroups();
    void restoreFromTray();
    void setUpEdgeDock();
    // The saved place (frame position and size), fitted to the screen; a
    // place past an edge is a docked one.
    void restorePlace(const QRect &saved);
    // Saves the place at exit (not for a window as wide as the screen).
    void savePlace();
    void leaveEdgeStrip();
    bool m_behindStrip = false;
    // Something new waits: the tray blinks, an open list shows it, and
    // without a tray the list opens by itself.
    void alertsChanged();
    // The blinking follows what waits; with nothing left, the own state returns.
    void updateAlertBlink();
    void refillMessageList();
    // A waiting window was taken: the blinking follows and the list closes.
    void alertTaken();
    QList<QPointer<TChatingForm>> m_alerts;
    QTimer *m_alertBlink = nullptr;
    QTimer *m_listAway = nullptr;
    int m_listAwayMs = 0;
    QString addressOf(const EmployeeRecord &e, const QString &command) const;
    bool onCalling() const;
    QAction *addItem(QMenu *menu, const QString &name, const QString &text, const std::function<void()> &run);
    WindowLinkServer *m_windowLink = nullptr;
    std::unique_ptr<TFormSendKey> m_ownedLink;
    QTimer *m_countsTimer = nullptr;
    QString m_skinIndex;
    bool m_closeRefused = false;
    int m_gaugeValue = 0, m_gaugeMost = 1;
};
