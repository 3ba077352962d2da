#pragma once
// The history viewer: one conversation's history file shown as a page, with
// copy, find, print and deleting the history. One viewer at a time. A long
// history is shown 500 messages at a time, the latest first, with buttons
// to the earlier and later ones; find and print take the whole history.
#include "messenger/engine/chathistory.h"

#include <QPointer>
#include <QWidget>

#include <functional>

struct MessengerSettings;
class QLabel;
class QLineEdit;
class QPrinter;
class QTextBrowser;
class QToolButton;

// The history folder of the settings ("History" in the program folder unless set).
QString HistoryFolderOf(const MessengerSettings &settings);

class THistoryForm : public QWidget {
    Q_OBJECT
public:
    // Closes an open viewer and opens the history of the conversation with
    // peerId (-1: the system messages) or of the group room groupId (not 0).
    // Without a history file it shows "没有找到任何与 <name> 有关的对话历史记录！"
    // and no window (none is returned); so it does for an own id of -1 (a
    // user not known yet). The viewer opens centred over owner, inside the
    // screen's available area.
    static THistoryForm *Open(const QString &historyFolder, qint32 ownId, qint32 peerId, const QString &name,
                              qint32 groupId, QWidget *owner = nullptr);
    static THistoryForm *current();
    ~THistoryForm() override;

    QToolButton *TBCopy = nullptr;
    QToolButton *TBFind = nullptr;
    QToolButton *TBPrint = nullptr;
    QToolButton *TBDel = nullptr;
    QTextBrowser *WebBrowser = nullptr;
    QToolButton *TBPrev = nullptr; // earlier messages
    QToolButton *TBNext = nullptr; // later messages
    QLabel *LabelPage = nullptr;
    static constexpr int PageSize = 500;

    QString filePath() const { return m_path; }
    int messageCount() const { return m_index.count(); }
    int pageCount() const;
    int page() const { return m_page; }
    void ShowPage(int page);
    // Finds text after the selection, going on to the later pages and then
    // from the first; false when it is nowhere in the history.
    bool FindText(const QString &text);

    void TBCopyClick();
    void TBFindClick();
    void TBPrintClick();
    void TBDelClick();

    // The print dialog: true to print with the printer as set (tests print to a file).
    static std::function<bool(QPrinter &printer, QWidget *parent)> &printDialog();

private:
    THistoryForm(const QString &path, const QString &name, QWidget *owner);
    bool load();
    QString m_path, m_name;
    ChatHistory::Index m_index;
    int m_page = 0;
};

// The viewer's find dialog: finds the typed text on the page, from the
// selection on, starting over at the top when it reaches the end.
class THistoryFindDialog : public QWidget {
    Q_OBJECT
public:
    explicit THistoryFindDialog(THistoryForm *viewer);
    QLineEdit *EditFind = nullptr;
    QToolButton *BtnFindNext = nullptr;
    // False when the text is nowhere on the page.
    bool FindNext();

private:
    THistoryForm *m_viewer;
};
