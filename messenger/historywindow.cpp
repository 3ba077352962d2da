/*
 * Shows one conversation's history file in a single viewer window. Open deletes any viewer kept in
 * a static QPointer, checks the file, builds the window and loads a ChatHistory::Index; it records
 * and shows the window only after that load succeeds. ShowPage turns a page number into a message
 * range aligned to the newest message and renders it as HTML with face images. Find and print read
 * other ranges from the same index, and the find dialog is a tool child of the viewer that calls
 * back into FindText.
 */
#include "historywindow.h"

#include "appfiles.h"
#include "messenger/engine/chathistory.h"
#include "facepictures.h"
#include "messagebox.h"
#include "messenger/engine/messengersettings.h"
#include "windowplacement.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Holds the one viewer that Open creates; being a QPointer, it reads as null once that viewer is
// deleted.
QPointer<THistoryForm> &openViewer()
{
    static QPointer<THistoryForm> viewer;
    return viewer;
}
} // namespace

QString HistoryFolderOf(const MessengerSettings &settings)
{
    return settings.historyFolder.isEmpty() ? AppFile(QStringLiteral("History")) : settings.historyFolder;
}

std::function<bool(QPrinter &, QWidget *)> &THistoryForm::printDialog()
{
    // The default runs a modal QPrintDialog; the function is returned by reference so it can be
    // replaced, and TBPrintClick goes on only when it returns true.
    static std::function<bool(QPrinter &, QWidget *)> dialog = [](QPrinter &printer, QWidget *parent) {
        QPrintDialog d(&printer, parent);
        return d.exec() == QDialog::Accepted;
    };
    return dialog;
}

THistoryForm *THistoryForm::current()
{
    return openViewer();
}

THistoryForm *THistoryForm::Open(const QString &historyFolder, qint32 ownId, qint32 peerId, const QString &name,
                                 qint32 groupId, QWidget *owner)
{
    // The previous viewer is deleted, not closed, so it is gone before the new one is recorded
    // below.
    if (THistoryForm *old = openViewer())
        delete old;
    // A user not known yet has no history (and no folder is made for him).
    const QString path = ownId >= 0 ? ChatHistory::FilePath(historyFolder, ownId, peerId, groupId) : QString();
    if (ownId >= 0)
        QDir().mkpath(ChatHistory::UserFolder(historyFolder, ownId));
    // An empty path stands for an own id of -1; both that and a missing file end with the
    // information box and a null result.
    if (path.isEmpty() || !QFile::exists(path)) {
        MsgBox::Show(QStringLiteral("没有找到任何与 ") + name + QStringLiteral(" 有关的对话历史记录！"), QStringLiteral("提示"),
                     MsgBox::Ok, MsgBox::Information, owner);
        return nullptr;
    }
    auto *viewer = new THistoryForm(path, name, owner);
    // A file that exists but cannot be indexed is reported inside load, and the half-built window
    // is deleted so nothing is recorded.
    if (!viewer->load()) {
        delete viewer;
        return nullptr;
    }
    openViewer() = viewer;
    // Over the window it was opened from and wholly on the screen, not
    // wherever the window manager finds room for a new window.
    if (owner)
        OpenOver(viewer, owner);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

THistoryForm::THistoryForm(const QString &path, const QString &name, QWidget *owner)
    : QWidget(owner, Qt::Window), m_path(path), m_name(name)
{
    setObjectName(QStringLiteral("HistoryForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("历史记录"));
    resize(647, 505);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 2, 4, 2);
    // Creates one auto-raised tool button into the given member pointer and adds it to the bar; a
    // null click member leaves it for the caller to connect.
    auto tool = [&](QToolButton *&b, const char *objectName, const QString &text, void (THistoryForm::*click)()) {
        b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(objectName));
        b->setText(text);
        b->setAutoRaise(true);
        if (click)
            connect(b, &QToolButton::clicked, this, click);
        barLayout->addWidget(b);
    };
    tool(TBCopy, "TBCopy", QStringLiteral("复制"), &THistoryForm::TBCopyClick);
    tool(TBFind, "TBFind", QStringLiteral("查找"), &THistoryForm::TBFindClick);
    tool(TBPrint, "TBPrint", QStringLiteral("打印"), &THistoryForm::TBPrintClick);
    tool(TBDel, "TBDel", QStringLiteral("清除记录"), &THistoryForm::TBDelClick);
    barLayout->addStretch();
    tool(TBPrev, "TBPrev", QStringLiteral("上一页"), nullptr);
    LabelPage = new QLabel(bar);
    LabelPage->setObjectName(QStringLiteral("LabelPage"));
    barLayout->addWidget(LabelPage);
    tool(TBNext, "TBNext", QStringLiteral("下一页"), nullptr);
    connect(TBPrev, &QToolButton::clicked, this, [this] { ShowPage(m_page - 1); });
    connect(TBNext, &QToolButton::clicked, this, [this] { ShowPage(m_page + 1); });
    layout->addWidget(bar);
    WebBrowser = new QTextBrowser(this);
    WebBrowser->setObjectName(QStringLiteral("WebBrowser"));
    // Links in the history are never followed by the page itself.
    WebBrowser->setOpenLinks(false);
    WebBrowser->setOpenExternalLinks(false);
    layout->addWidget(WebBrowser, 1);
    // Copy is enabled only while the browser reports a selection, and starts disabled because
    // nothing is selected yet.
    connect(WebBrowser, &QTextBrowser::copyAvailable, TBCopy, &QToolButton::setEnabled);
    TBCopy->setEnabled(false);
}

THistoryForm::~THistoryForm()
{
    if (openViewer() == this)
        openViewer() = nullptr;
}

bool THistoryForm::load()
{
    QString error;
    // A failed open shows the native path and the index's error text over the owner, and the false
    // result makes Open discard the window.
    if (!m_index.open(m_path, &error)) {
        MsgBox::Show(QStringLiteral("未能读取历史记录：") + QDir::toNativeSeparators(m_path) + QStringLiteral("（") + error +
                         QStringLiteral("）"),
                     QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, parentWidget());
        return false;
    }
    setWindowTitle(m_name + QStringLiteral(" 的历史记录"));
    WebBrowser->document()->setUndoRedoEnabled(false);
    // The page buttons and label appear only when the history needs more than one page, that is
    // from 501 messages on.
    const bool paged = pageCount() > 1;
    TBPrev->setVisible(paged);
    TBNext->setVisible(paged);
    LabelPage->setVisible(paged);
    ShowPage(pageCount() - 1);
    return true;
}

int THistoryForm::pageCount() const
{
    // Rounds up and never drops below one: 1200 messages give (1200 + 499) / 500 = 3 pages, and an
    // empty history still has one empty page.
    return std::max(1, (messageCount() + PageSize - 1) / PageSize);
}

void THistoryForm::ShowPage(int page)
{
    // The requested page is clamped first, so the previous and next buttons can pass m_page - 1 or
    // m_page + 1 without checks.
    m_page = std::clamp(page, 0, pageCount() - 1);
    // Pages are counted from the end: the latest page is full, the earliest holds the rest.
    const int last = messageCount() - (pageCount() - 1 - m_page) * PageSize;
    // With 1200 messages on 3 pages, page 2 takes messages 700 to 1200, page 1 takes 200 to 700
    // and page 0 takes 0 to 200, the lower bound held at zero.
    const QList<HistoryMessage> messages = m_index.messages(std::max(0, last - PageSize), last);
    // Face images are registered both before and after the new HTML is set, so they are in the
    // document's resources while the page is built and afterwards.
    RegisterFaceImages(WebBrowser->document());
    WebBrowser->setHtml(HistoryPageHtml(messages));
    RegisterFaceImages(WebBrowser->document());
    WebBrowser->moveCursor(QTextCursor::End);
    WebBrowser->verticalScrollBar()->setValue(WebBrowser->verticalScrollBar()->maximum());
    TBPrev->setEnabled(m_page > 0);
    TBNext->setEnabled(m_page < pageCount() - 1);
    LabelPage->setText(QStringLiteral("第 %1/%2 页").arg(m_page + 1).arg(pageCount()));
}

bool THistoryForm::FindText(const QString &text)
{
    if (text.isEmpty())
        return false;
    // First the rest of the shown page, forward from the cursor or selection.
    if (WebBrowser->find(text))
        return true;
    // Visits each page once, in order after the current one and wrapping around; the last step
    // lands on the current page to search it from the top. With 3 pages and page 1 shown, the
    // steps visit pages 2, 0 and 1.
    for (int step = 1; step <= pageCount(); ++step) {
        const int page = (m_page + step) % pageCount();
        const int last = messageCount() - (pageCount() - 1 - page) * PageSize;
        bool there = false;
        for (const HistoryMessage &m : m_index.messages(std::max(0, last - PageSize), last)) {
            // Text and sender name in the index are searched case-insensitively, so pages without
            // a match are skipped without being rendered.
            there = there || m.text.contains(text, Qt::CaseInsensitive) || m.fromName.contains(text, Qt::CaseInsensitive);
            if (there)
                break;
        }
        if (!there && page != m_page)
            continue;
        // Showing another page replaces the text, so the cursor is moved to the top before the
        // browser's own find.
        if (page != m_page)
            ShowPage(page);
        QTextCursor top = WebBrowser->textCursor();
        top.movePosition(QTextCursor::Start);
        WebBrowser->setTextCursor(top);
        if (WebBrowser->find(text))
            return true;
    }
    return false;
}

void THistoryForm::TBCopyClick()
{
    WebBrowser->copy();
}

void THistoryForm::TBFindClick()
{
    auto *find = findChild<THistoryFindDialog *>();
    if (!find)
        find = new THistoryFindDialog(this);
    find->show();
    find->raise();
    find->activateWindow();
    find->EditFind->setFocus();
    find->EditFind->selectAll();
}

void THistoryForm::TBPrintClick()
{
    QPrinter printer;
    if (!printDialog()(printer, this))
        return;
    // The whole history, not only the page shown.
    if (pageCount() == 1) {
        WebBrowser->document()->print(&printer);
        return;
    }
    // With more than one page, a separate document holding messages 0 to the end is built and
    // printed, leaving the shown page untouched.
    QTextDocument all;
    RegisterFaceImages(&all);
    all.setHtml(HistoryPageHtml(m_index.messages(0, messageCount())));
    all.print(&printer);
}

void THistoryForm::TBDelClick()
{
    if (MsgBox::Show(QStringLiteral("确定要删除与 ") + m_name + QStringLiteral(" 的对话历史记录吗？"), QStringLiteral("确认删除"),
                     MsgBox::OkCancel, MsgBox::Question, this) != MsgBox::IdOk)
        return;
    // Success is judged by the file being gone afterwards, not by the remove call's result.
    QFile::remove(m_path);
    if (QFile::exists(m_path)) {
        MsgBox::Show(QStringLiteral("未能删除历史记录！"), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, this);
        return;
    }
    // Hidden first so the notice sits over the owner alone; close then deletes the viewer through
    // WA_DeleteOnClose.
    hide();
    MsgBox::Show(QStringLiteral("历史记录已被删除！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, parentWidget());
    close();
}

// A tool window owned by the viewer, so TBFindClick finds and reuses it with findChild instead of
// opening a second one.
THistoryFindDialog::THistoryFindDialog(THistoryForm *viewer) : QWidget(viewer, Qt::Tool), m_viewer(viewer)
{
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(QStringLiteral("查找"));
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("查找内容："), this));
    EditFind = new QLineEdit(this);
    EditFind->setObjectName(QStringLiteral("EditFind"));
    layout->addWidget(EditFind, 1);
    BtnFindNext = new QToolButton(this);
    BtnFindNext->setObjectName(QStringLiteral("BtnFindNext"));
    BtnFindNext->setText(QStringLiteral("查找下一个"));
    layout->addWidget(BtnFindNext);
    connect(BtnFindNext, &QToolButton::clicked, this, &THistoryFindDialog::FindNext);
    connect(EditFind, &QLineEdit::returnPressed, this, &THistoryFindDialog::FindNext);
}

bool THistoryFindDialog::FindNext()
{
    const QString text = EditFind->text();
    if (text.isEmpty())
        return false;
    if (m_viewer->FindText(text))
        return true;
    MsgBox::Show(QStringLiteral("找不到“") + text + QStringLiteral("”"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
    return false;
}
