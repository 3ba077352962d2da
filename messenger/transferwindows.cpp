/*
 * Renders file transfers into the message displays of chat windows and acts as the transfer view
 * that TFileTransfers calls. Each transfer gets one text frame per window, remembered under a key
 * made of the window and the transfer id. Every update rewrites that frame with TransferBlockHtml.
 * Notices, dialogs and boxes go to the conversation's window, found through the openChat callback.
 */
#include "transferwindows.h"

#include "chatwindow.h"
#include "messagebox.h"
#include "messenger/engine/filetransfer.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPointer>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextFrame>
#include <QUrl>

namespace {

// The block of each transfer in each window.
QHash<QString, QPointer<QTextFrame>> &blocks()
{
    // A QPointer value turns null when its frame leaves the document, and the next update then
    // appends a new frame.
    static QHash<QString, QPointer<QTextFrame>> map;
    return map;
}

QString blockKey(const TChatingForm *window, const QString &transferId)
{
    // Keyed by window address and upper-cased id: ids differing only in case share a block, and
    // one transfer shown in two windows gets two blocks.
    return QString::number(quintptr(window), 16) + QLatin1Char('/') + transferId.toUpper();
}

QString imageTag(const QString &path, int maxWidth)
{
    QString size;
    const QSize s = QImageReader(path).size();
    // Wide images are scaled to maxWidth, keeping the ratio: 640 by 480 with maxWidth 320 becomes
    // 320 by 240. Narrower or unreadable images keep their own size.
    if (s.isValid() && s.width() > maxWidth)
        size = QStringLiteral(" width=\"%1\" height=\"%2\"").arg(maxWidth).arg(s.height() * maxWidth / s.width());
    return QStringLiteral("<img src=\"%1\"%2>").arg(QUrl::fromLocalFile(path).toString().toHtmlEscaped(), size);
}

void scrollToEnd(TChatingForm *window)
{
    window->MsgContent->verticalScrollBar()->setValue(window->MsgContent->verticalScrollBar()->maximum());
}

} // namespace

QString TransferBlockHtml(const TTransmitFile &t)
{
    if (t.IsPicture)
        return t.HeadLine.toHtmlEscaped() + QStringLiteral("<br>") + imageTag(t.ImageSource, 320);
    // The bar is two cells whose widths add up to 100%: Percent 30 gives 30% green and 70% white.
    // Values are clamped to 0..100, and a cell of zero width is left out.
    const int done = std::clamp(t.Percent, 0, 100);
    QString bar = QStringLiteral("<table width=\"288\" cellspacing=\"0\" cellpadding=\"0\" style=\"border:1px solid #808080;\"><tr>");
    if (done > 0)
        bar += QStringLiteral("<td width=\"%1%\" bgcolor=\"#5FFF3F\" height=\"8\"></td>").arg(done);
    if (done < 100)
        bar += QStringLiteral("<td width=\"%1%\" bgcolor=\"#FFFFFF\" height=\"8\"></td>").arg(100 - done);
    bar += QStringLiteral("</tr></table>");
    return QStringLiteral("<div style=\"font-size:9pt;\">%1 %2<br><span>%3</span>%4%5</div>")
        .arg(imageTag(t.ImageSource, 32), t.HeadLine.toHtmlEscaped(), t.PercentText.toHtmlEscaped(), bar, t.ActionHtml);
}

void ShowTransferBlock(TChatingForm *window, const TTransmitFile &t)
{
    QTextDocument *doc = window->MsgContent->document();
    const QString key = blockKey(window, t.TransferId);
    // An unknown or vanished frame is inserted at the end; pictures get no border or background,
    // other files a bordered yellow box.
    QPointer<QTextFrame> frame = blocks().value(key);
    if (!frame) {
        QTextCursor end(doc);
        end.movePosition(QTextCursor::End);
        QTextFrameFormat format;
        format.setBorder(t.IsPicture ? 0 : 1);
        format.setBorderBrush(QColor(0x80, 0x80, 0x80));
        if (!t.IsPicture)
            format.setBackground(QColor(0xFF, 0xFF, 0xCE));
        format.setPadding(2);
        format.setTopMargin(2);
        format.setBottomMargin(5);
        frame = end.insertFrame(format);
        blocks().insert(key, frame);
    }
    // Selecting from the frame's first to its last position makes insertHtml replace the old block
    // in place.
    QTextCursor inside = frame->firstCursorPosition();
    inside.setPosition(frame->lastPosition(), QTextCursor::KeepAnchor);
    inside.insertHtml(TransferBlockHtml(t));
    scrollToEnd(window);
}

void AppendTransferNotice(TChatingForm *window, const QString &html)
{
    window->MsgContent->append(html);
    scrollToEnd(window);
}

TransferWindows::TransferWindows(TFileTransfers &files, OpenChat openChat) : m_files(files), m_openChat(std::move(openChat))
{
    // Registers itself as the view of files; the destructor unregisters it only if no other view
    // has taken over.
    m_files.view = this;
}

TransferWindows::~TransferWindows()
{
    if (m_files.view == this)
        m_files.view = nullptr;
}

bool TransferWindows::conversationWindow(const ParticipantBlock &block, bool create)
{
    return m_openChat(block, create) != nullptr;
}

void TransferWindows::raiseTransferWindow(const TTransmitFile &t)
{
    if (TChatingForm *w = m_openChat(t.Block, false))
        w->ForceForeground();
}

void TransferWindows::showTransferBlock(const TTransmitFile &t)
{
    // Only showing a block may open the conversation's window; raising, updating and notice lines
    // use a window that is already open.
    if (TChatingForm *w = m_openChat(t.Block, true))
        ShowTransferBlock(w, t);
}

void TransferWindows::updateTransferBlock(const TTransmitFile &t)
{
    if (TChatingForm *w = m_openChat(t.Block, false))
        ShowTransferBlock(w, t);
}

void TransferWindows::transferLine(const TTransmitFile &t, const QString &html)
{
    if (TChatingForm *w = m_openChat(t.Block, false))
        AppendTransferNotice(w, html);
}

QString TransferWindows::askTransferTarget(const TTransmitFile &t, const QString &suggested)
{
    // The dialog's parent is the conversation's window, or none when that window is not open.
    return QFileDialog::getSaveFileName(m_openChat(t.Block, false), QStringLiteral("保存文件"), suggested,
                                        QStringLiteral("所有文件 (*)"));
}

bool TransferWindows::askResumeTransfer(const TTransmitFile &)
{
    return MsgBox::Show(QStringLiteral("此文件在上次传输时被中断，是否使用断点续传方式接收？"), QStringLiteral("询问"), MsgBox::YesNo,
                        MsgBox::Question) == MsgBox::IdYes;
}

void TransferWindows::transferNotice(const QString &text)
{
    MsgBox::Show(text, QStringLiteral("提示"));
}

void TransferWindows::transferError(const QString &text)
{
    MsgBox::Show(text, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
}

bool HandleTransferLink(TChatingForm *window, const QUrl &url)
{
    TFileTransfers *files = window->engine().files;
    if (!files)
        return false;
    const QString path = url.path(QUrl::FullyDecoded);
    const QString href = url.scheme().isEmpty() ? path : url.scheme() + QLatin1Char(':') + path;
    const QString open = QStringLiteral("about:blankFile://_");
    if (href.startsWith(open)) {
        // Only a folder or a file this run received: never any path a message names.
        const QString file = href.mid(open.size());
        if (QFileInfo(file).isDir() || files->receivedFiles().contains(file))
            QDesktopServices::openUrl(QUrl::fromLocalFile(file));
        // The link counts as handled even when the path is not opened.
        return true;
    }
    // Every other link goes to the transfers' own handling, whose answer is returned.
    return files->HandleLink(href);
}

void TChatingForm::SendFileTo(qint32 peerId, const QString &path)
{
    if (m_engine.files)
        m_engine.files->StartTransfer(Participants, peerId, path);
}
