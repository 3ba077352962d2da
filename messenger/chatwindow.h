#pragma once
// The conversation window: one per conversation (its participant block).
// The messages in a read-only display, the input below it, the list of the
// other participants beside it, the information line with the typing state
// and notices, and the send and close buttons with the send-key menu.
#include "chatengine.h"

#include <QElapsedTimer>
#include <QWidget>

class ChatPage;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTextBrowser;
class QTextEdit;
class QTimer;
class QToolButton;
class QTreeWidget;

class TChatingForm : public QWidget {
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
    int UnreadCount = 0;
    bool SystemMode = false;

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
    void AppendMessage(const ChatRecord &record, const QString &senderName, bool own);
    void ImgSendClick();

    // The display's page and the history files (chatdisplay.cpp).
    ChatPage *Page = nullptr;
    QPushButton *ImgHistory = nullptr;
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
    // The name part of the title.
    QString ConversationName() const;
    // Milliseconds between two sends below which the second is refused.
    int minSendGapMs = 500;
    TChatEngine &engine() const { return m_engine; }
    // File transfers and screen captures of this conversation (transferview.cpp, screencapture.cpp).
    void SendFileTo(qint32 peerId, const QString &path);
    void StartScreenCapture();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    TChatingForm(const ParticipantBlock &block, TChatEngine &engine, QWidget *owner);
    void buildControls();
    void loadSettings();
    void chooseSendKey(bool enter);
    QString storeKey() const;
    TChatEngine &m_engine;
    TChatEngine::TypingState m_typing;
    QElapsedTimer m_lastSend;
    bool m_sending = false;
    QString m_info;
    QTimer *m_typingTimer = nullptr;
    QTimer *m_warningTimer = nullptr;
    QString m_historyFailure; // the last reported history failure
};
