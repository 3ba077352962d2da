#pragma once
// The conversation display of a chat window: an HTML page of blocks (the
// messages, and the notices of file transfers and calls), its empty
// document with the window colour and background, and its links.
//
// Notices that change later (a transfer's progress, a call's state) mark
// the parts that change with Element(); SetElement() and AppendToElement()
// replace or extend such a part wherever it stands on the page (a block with
// elements has a frame of its own, redrawn alone; what else is on the page,
// also what other code put there, stays as it is).
//
// Links: the page never follows a link by itself. A web address opens in the
// user's browser when clicked; "File://_" links open only paths this program
// put on the page (LocalFileLink); the action links of transfers and calls
// ("TFAccept_" + id, "AHStop", ...) go to the handler registered for their
// name (SetLinkHandler), "SenderName_" + id to the person handler.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>

class QTextBrowser;
class QTextFrame;
class QUrl;
class QWidget;

class ChatPage : public QObject {
    Q_OBJECT
public:
    explicit ChatPage(QTextBrowser *display);
    // The page of a display (none when it has none).
    static ChatPage *of(const QTextBrowser *display);

    QTextBrowser *display() const { return m_display; }
    const QStringList &blocks() const { return m_blocks; }

    // The empty document: background in the window colour (0x00BBGGRR), the
    // background picture when one is set, "宋体" 9pt. Blocks already on the page stay.
    void InitDocument(qint32 colour, const QString &backgroundImage);
    // Appends a block of HTML to the page and scrolls to it.
    void AppendHtml(const QString &html);
    // Markup of a part of a block that changes later.
    static QString Element(const QString &id, const QString &html);
    // Replaces the content of an element; false when the page has none of that id.
    bool SetElement(const QString &id, const QString &html);
    bool AppendToElement(const QString &id, const QString &html);
    QString ElementHtml(const QString &id) const;
    // The href of a link that opens a local file or folder (the page keeps it as its own).
    QString LocalFileLink(const QString &path);

    // Handlers of the action links, by name ("TFAccept", "TFdecline", "TFCancel",
    // "TFStop", "AHAccept", "AHdecline", "AHCancel", "VHAccept", "VHdecline",
    // "VHCancel", "AHStop", "VHStop", "SenderName"): the chat window of the
    // page and the id after the first "_" (empty for "AHStop"/"VHStop").
    using LinkHandler = std::function<void(QWidget *chatWindow, const QString &id)>;
    static void SetLinkHandler(const QString &name, LinkHandler handler);
    // What a click on a link does (also called by tests).
    void HandleLink(const QUrl &link);
    // Opens local files and web pages (tests record instead).
    static std::function<void(const QUrl &)> &opener();

private:
    // Puts block i's HTML back into its frame (the rest of the page stays as it is).
    void renderBlock(qsizetype i);
    void popMenu(const QPoint &at);
    QTextBrowser *m_display;
    QStringList m_blocks;
    QList<QPointer<QTextFrame>> m_frames; // the frame of each block with elements
    QSet<QString> m_localPaths;
    QString m_style;
};
