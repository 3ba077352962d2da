/*
 * Keeps the HTML source of every appended block in m_blocks, with a parallel m_frames list holding
 * a text frame for each block that contains element marks and null for the others. Element edits
 * change the source string of the first block holding the id and redraw only that block's frame
 * through renderBlock. Link clicks never navigate: anchorClicked reaches HandleLink, which opens
 * only registered local paths, dispatches named action links to a process-wide handler table, and
 * passes http or https addresses to the replaceable opener.
 */
#include "chatpage.h"

#include "messenger/engine/chathistory.h"
#include "facepictures.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextFrame>
#include <QUrl>

namespace {

// One table shared by every page, keyed by lower-case name.
QHash<QString, ChatPage::LinkHandler> &handlers()
{
    static QHash<QString, ChatPage::LinkHandler> h;
    return h;
}

QString beginMark(const QString &id)
{
    // The "-->" closing each mark keeps ids apart: the begin mark of "a" is "<!--{a-->", which is
    // not part of "<!--{ab-->".
    return QLatin1String("<!--{") + id + QLatin1String("-->");
}

QString endMark(const QString &id)
{
    return QLatin1String("<!--") + id + QLatin1String("}-->");
}

} // namespace

ChatPage::ChatPage(QTextBrowser *display) : QObject(display), m_display(display)
{
    // of() finds the page by this name among the display's direct children, the display being its
    // parent.
    setObjectName(QStringLiteral("ChatPage"));
    display->setOpenLinks(false);
    display->setOpenExternalLinks(false);
    display->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(display, &QTextBrowser::anchorClicked, this, &ChatPage::HandleLink);
    connect(display, &QWidget::customContextMenuRequested, this, &ChatPage::popMenu);
    RegisterFaceImages(display->document());
}

ChatPage *ChatPage::of(const QTextBrowser *display)
{
    return display ? display->findChild<ChatPage *>(QStringLiteral("ChatPage"), Qt::FindDirectChildrenOnly) : nullptr;
}

std::function<void(const QUrl &)> &ChatPage::opener()
{
    static std::function<void(const QUrl &)> open = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return open;
}

void ChatPage::SetLinkHandler(const QString &name, LinkHandler handler)
{
    // Stored lower-case, so matching is case-insensitive; registering a name again replaces its
    // handler.
    handlers().insert(name.toLower(), std::move(handler));
}

void ChatPage::InitDocument(qint32 colour, const QString &backgroundImage)
{
    const QString c = QLatin1Char('#') + RgbHex(colour);
    QString sheet = QStringLiteral("QTextBrowser { border: 0px solid; ");
    if (!backgroundImage.isEmpty() && QFileInfo::exists(backgroundImage)) {
        QString url = backgroundImage;
        // Double quotes are stripped so the path cannot end the url("...") string early; a picture
        // file that does not exist is left out.
        url.replace(QLatin1Char('"'), QString());
        sheet += QStringLiteral("background-image: url(\"%1\"); background-attachment: fixed; "
                                "background-repeat: no-repeat; background-position: top left; ")
                     .arg(url);
    }
    sheet += QStringLiteral("} QScrollBar { background: %1; } QScrollBar::handle { background: %1; border: 1px solid #333333; }").arg(c);
    m_style = sheet;
    m_display->setStyleSheet(sheet);
    m_display->document()->setDocumentMargin(2);
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(9);
    m_display->document()->setDefaultFont(font);
}

void ChatPage::AppendHtml(const QString &html)
{
    m_blocks.append(html);
    // Every block gets an m_frames entry, null when it has no elements, so block i and frame i
    // share an index; a block with elements gets an empty borderless frame at the document's end,
    // which renderBlock fills.
    if (html.contains(QLatin1String("<!--{"))) {
        QTextCursor end(m_display->document());
        end.movePosition(QTextCursor::End);
        QTextFrameFormat plain;
        plain.setBorder(0);
        plain.setPadding(0);
        m_frames.append(QPointer<QTextFrame>(end.insertFrame(plain)));
        renderBlock(m_blocks.size() - 1);
    } else {
        m_frames.append(nullptr);
        m_display->append(html);
    }
    QScrollBar *bar = m_display->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QString ChatPage::Element(const QString &id, const QString &html)
{
    return beginMark(id) + html + endMark(id);
}

bool ChatPage::SetElement(const QString &id, const QString &html)
{
    const QString begin = beginMark(id), end = endMark(id);
    for (QString &block : m_blocks) {
        const qsizetype from = block.indexOf(begin);
        if (from < 0)
            continue;
        const qsizetype to = block.indexOf(end, from);
        // Only the first block holding the begin mark is tried; if its end mark is missing, the
        // call fails without searching further.
        if (to < 0)
            return false;
        block.replace(from + begin.size(), to - from - begin.size(), html);
        // The element's address in the list gives its index, which is also its frame's index.
        renderBlock(&block - m_blocks.data());
        return true;
    }
    return false;
}

bool ChatPage::AppendToElement(const QString &id, const QString &html)
{
    const QString end = endMark(id);
    for (QString &block : m_blocks) {
        const qsizetype at = block.indexOf(end);
        if (at < 0 || !block.contains(beginMark(id)))
            continue;
        // Inserting just before the end mark puts html after the element's current content.
        block.insert(at, html);
        renderBlock(&block - m_blocks.data());
        return true;
    }
    return false;
}

QString ChatPage::ElementHtml(const QString &id) const
{
    const QString begin = beginMark(id), end = endMark(id);
    for (const QString &block : m_blocks) {
        const qsizetype from = block.indexOf(begin);
        const qsizetype to = from < 0 ? -1 : block.indexOf(end, from);
        if (to >= 0)
            return block.mid(from + begin.size(), to - from - begin.size());
    }
    return QString();
}

QString ChatPage::LocalFileLink(const QString &path)
{
    m_localPaths.insert(QFileInfo(path).absoluteFilePath());
    QString href = path;
    href.replace(QLatin1Char(' '), QLatin1String("%20"));
    return QLatin1String("about:blankFile://_") + href.toHtmlEscaped();
}

void ChatPage::renderBlock(qsizetype i)
{
    // Null for a block without a frame or for a deleted frame, the QPointer having cleared itself.
    QTextFrame *frame = m_frames.value(i);
    if (!frame)
        return;
    QScrollBar *bar = m_display->verticalScrollBar();
    // A view scrolled to the bottom stays at the bottom after the redraw; otherwise its position
    // is restored.
    const bool atEnd = bar->value() >= bar->maximum();
    const int value = bar->value();
    QTextCursor inside = frame->firstCursorPosition();
    inside.setPosition(frame->lastPosition(), QTextCursor::KeepAnchor);
    inside.insertHtml(m_blocks.at(i));
    bar->setValue(atEnd ? bar->maximum() : value);
}

void ChatPage::HandleLink(const QUrl &link)
{
    QString text = link.toString();
    // "about:blank" is tried before "about:" so the longer prefix is removed whole.
    for (const char *prefix : {"about:blank", "about:"}) {
        if (text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) {
            text.remove(0, int(qstrlen(prefix)));
            break;
        }
    }
    QWidget *window = m_display->window();
    if (text.startsWith(QLatin1String("File://_"), Qt::CaseInsensitive)) {
        QString path = text.mid(8);
        path.replace(QLatin1String("%20"), QLatin1String(" "));
        // Only what this program put on the page: a message cannot make a click open a file.
        if (m_localPaths.contains(QFileInfo(path).absoluteFilePath()))
            opener()(QUrl::fromLocalFile(path));
        return;
    }
    if (text.compare(QLatin1String("PopMenu"), Qt::CaseInsensitive) == 0) {
        popMenu(m_display->viewport()->mapFromGlobal(QCursor::pos()));
        return;
    }
    // "TFAccept_17" calls the "tfaccept" handler with id "17"; "AHStop" has no "_" and gets an
    // empty id.
    const qsizetype bar = text.indexOf(QLatin1Char('_'));
    const QString name = (bar < 0 ? text : text.left(bar)).toLower();
    if (handlers().contains(name)) {
        handlers().value(name)(window, bar < 0 ? QString() : text.mid(bar + 1));
        return;
    }
    // A web address opens in the user's browser; nothing else is followed.
    const QUrl url(link);
    if ((url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) && !url.host().isEmpty())
        opener()(url);
}

void ChatPage::popMenu(const QPoint &at)
{
    QMenu menu(m_display);
    QAction *copy = menu.addAction(QStringLiteral("复制所选内容"), m_display, &QTextBrowser::copy);
    // Copy is enabled only while text is selected; exec blocks until the menu closes.
    copy->setEnabled(m_display->textCursor().hasSelection());
    menu.addAction(QStringLiteral("全选"), m_display, &QTextBrowser::selectAll);
    menu.exec(m_display->viewport()->mapToGlobal(at));
}
