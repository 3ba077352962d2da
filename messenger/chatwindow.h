#pragma once
// The conversation window: one per conversation (its participant block).
// The messages in a read-only display, the input below it, the list of the
// other participants beside it, the information line with the typing state
// and notices, and the send and close buttons with the send-key menu.
#include "messenger/engine/callview.h"
#include "messenger/engine/chatengine.h"

#include <QWidget>

#include <chrono>
#include <functional>

class ChatPage;
class QAction;
class QBoxLayout;
class QColor;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTextBrowser;
class QTextEdit;
class QTimer;
class QToolButton;
class QTreeWidget;

class TChatingForm : public QWidget, public CallView {
    Q_OBJECT
public:
    // The open window of the block's conversation; with create a new hidden
    // one when none is open. None for a block of 0 or more than 161
    // participants.
    static TChatingForm *FindChatWindow(const ParticipantBlock &block, bool create, TChatEngine &engine,
                                        QWidget *owner = nullptr);
    static const QList<TChatingForm *> &openWindows();
    ~TChatingForm() override;

    ParticipantBlock Participants;
    // The user whose conversation it is: the one logged in (or known) as it
    // opened. Another user's login closes it (TQuillcastX::ShowLoginDialog).
    const QString UserName;
    int UnreadCount = 0;
    // Waiting in the main window's list of unread conversations, or opened by the user.
    bool Announced = false;
    bool SystemMode = false;
    // The user resized the window after it came on screen: its place, size
    // and splitter are stored when it closes.
    bool Resized = false;

    QTextBrowser *MsgContent = nullptr;
    QTextEdit *MsgInput = nullptr;
    QTreeWidget *TVUserList = nullptr;
    QLabel *InfoLabel = nullptr;
    QPushButton *ImgSend = nullptr;
    QPushButton *ImgClose = nullptr;
    QToolButton *ImgSendKey = nullptr;
    QMenu *PopSendKey = nullptr;
    QAction *X1 = nullptr; // Ctrl+Enter sends
    QAction *X2 = nullptr; // Enter sends
    QSplitter *Splitter = nullptr;

    void ShowInfo(const QString &text, bool warning = false);
    void ShowOfflineNotice(const QString &nickname);
    void ShowTyping(bool typing, qint32 sender);
    void RefreshParticipants(bool reload);
    // One message block: the sender's line and the text in the record's font.
    // Another's message counts as unread (CountUnread).
    void AppendMessage(const ChatRecord &record, const QString &senderName, bool own);
    // Something arrived for the user: one more unread, and a window not yet
    // announced joins the main window's list of unread conversations when it
    // is not on screen.
    void CountUnread();
    // On screen (restored when minimized), in front, the input focused.
    void ForceForeground();
    // The line of this conversation in the main window's list of waiting
    // conversations: its name (at most 4 participants, long names cut),
    // padded with blanks, and the number of unread messages.
    QString WaitingConversationText() const;
    void ImgSendClick();

    // The display's page and the history files (chatdisplay.cpp).
    ChatPage *Page = nullptr;
    // Shows one chat record as a message block under name; writes it to the
    // conversation's history when writeHistory is set.
    void AppendMessageBlock(const QString &name, bool writeHistory, const ChatRecord &record);
    // Appends the record to its history file; a failure is reported to the
    // user (once until a write succeeds again). False on failure.
    bool WriteHistory(const ChatRecord &record);
    // The empty document in the window colour, with the stored background picture.
    void InitDocument();
    // Stores the background picture (empty: none) and rebuilds the document's style.
    void SetBackgroundImage(const QString &file);
    // The history viewer of this conversation.
    void ImgHistoryClick();
    // The viewer without the file test (two-party windows only).
    void ImgGroupMsgClick();
    // The name part of the title; most > 0 names at most that many other participants.
    QString ConversationName(int most = 0) const;
    // Milliseconds between two sends below which the second is refused, and
    // the clock they are measured on (ms, steady; a test moves its own).
    int minSendGapMs = 500;
    std::function<qint64()> clock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    TChatEngine &engine() const { return m_engine; }
    // File transfers and screen captures of this conversation (transferwindows.cpp, screencapture.cpp).
    void SendFileTo(qint32 peerId, const QString &path);
    void StartScreenCapture();

    // The actions of the bars, menus and shortcuts (chatactions.cpp).
    QWidget *TopBar = nullptr, *InputBar = nullptr, *RecipientPane = nullptr;
    QToolButton *ImgAddNew = nullptr, *ImgSendFile = nullptr, *ImgVoice = nullptr, *ImgVideo = nullptr,
                *ImgHistory = nullptr, *ImgSendSms = nullptr, *ImgNetPhone = nullptr, *ImgNetDisk = nullptr;
    QToolButton *ImgFont = nullptr, *ImgFace = nullptr, *ImgBack = nullptr, *ImgColor = nullptr,
                *ImgCapture = nullptr, *ImgArrow = nullptr;
    QToolButton *fcImageBtn1 = nullptr, *fcImageBtn2 = nullptr, *fcImageBtn3 = nullptr, *fcImageBtn4 = nullptr,
                *ImgHasCamera = nullptr;
    QPushButton *ImgHistoryBottom = nullptr, *ImgSmsNotice = nullptr, *ImgGroupMsg = nullptr;
    QMenu *PopCapture = nullptr, *PopupMenuWebPerson = nullptr, *PopInput = nullptr;
    // The capture starts this long after the menu choice (milliseconds).
    int captureDelayMs = 250;

    // The other participant a two-party action goes to: the only recipient
    // in this window, else the one selected in the recipient list, in the
    // two-party window with him (opened and shown). None: refused with refusal.
    struct Target {
        TChatingForm *window = nullptr;
        qint32 id = 0;
        QString nickname;
    };
    Target ChooseTarget(const QString &refusal);
    void ImgAddNewClick(bool bottom);
    void ImgSendFileClick();
    // The first of the files dropped on the display or the input.
    void SendDroppedFile(const QString &path);
    void ImgVoiceClick();
    void ImgVideoClick();
    void ImgSendSmsClick();
    void ImgSmsNoticeClick();
    void ImgNetPhoneClick();
    void ImgNetDiskClick();
    void ImgFontClick();
    void ImgFaceClick();
    void ImgBackClick();
    void ImgColorClick();
    void ImgArrowClick();
    void CaptureClick(bool hideFirst);
    // The person menu of a user named in the display; which: 0 talk, 1 file, 2 audio, 3 video.
    void ShowPersonMenu(qint32 userId);
    void PersonMenuAction(qint32 userId, int which);
    // The stored background picture of the display (empty: none).
    QString backgroundImage() const;
    // Members added to a conversation (code 17): the open window of its participants takes them.
    static void MembersAdded(const ParticipantBlock &conversation, const QList<qint32> &added);
    // The other participants (not the own user).
    QList<qint32> recipients() const;

    // The window as the call engine sees it (callpanel.cpp).
    QObject *viewObject() override { return this; }
    void callNotice(const QString &text) override;
    const ParticipantBlock &callConversation() const override { return Participants; }
    qint32 selectedParticipant() const override;
    void countInvitation() override { CountUnread(); }
    CallControls *callControls(TCallEngine &engine) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TChatingForm(const ParticipantBlock &block, TChatEngine &engine, QWidget *owner);
    void buildControls();
    void buildActionControls(QBoxLayout *top, QBoxLayout *input, QBoxLayout *bottom, QBoxLayout *body);
    void applySystemModeToActions();
    void startTransfer(const Target &t, const QString &path);
    void refreshActionStates();
    void loadSettings();
    void chooseSendKey(bool enter);
    QString storeKey() const;
    // A colour as the settings and the records keep it: red, green, blue bytes from the lowest.
    static qint32 bgrOf(const QColor &colour);
    // Writes the place, the splitter and (when changed by more than 8 pixels) the size.
    void storeGeometry();
    TChatEngine &m_engine;
    TChatEngine::TypingState m_typing;
    qint64 m_lastSendMs = -1; // on clock; -1: nothing sent yet
    bool m_sending = false;
    QString m_info;
    QTimer *m_typingTimer = nullptr;
    QTimer *m_warningTimer = nullptr;
    QString m_historyFailure; // the last reported history failure
    qint32 m_personTarget = 0;
    int m_splitTop = -1;       // the stored splitter position, applied at the first showing
    QSize m_shownSize;         // the size it came on screen with (invalid until then)
};
