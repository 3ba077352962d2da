/*
 * One top-level window per conversation: a message display drawn through a ChatPage, an input pane
 * with send buttons and a send-key menu, a participant list and an information line. A
 * process-wide list of open windows lets FindChatWindow return the window already showing a
 * conversation on a given engine, and loadSettings uses the same list to cascade new windows.
 * Size, splitter position, send key and input font are read from and written to MessengerStore
 * under the user's name. A message goes from ImgSendClick through pacing and content checks to
 * AppendMessage and then to the engine. Session and roster signals rebuild the participant list
 * and the information line remembered in m_info.
 */
#include "chatwindow.h"

#include "chatactions.h"
#include "chatpage.h"
#include "colourwindows.h"
#include "facepictures.h"
#include "gbk.h"
#include "messenger/engine/filetransfer.h"
#include "messagebox.h"
#include "messenger/engine/messengerstore.h"
#include "messenger/engine/session.h"
#include "transferwindows.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
QList<TChatingForm *> &windows()
{
    static QList<TChatingForm *> list;
    return list;
}

// Colours are stored as integers with red in the low byte. 0x563412 gives red 0x12, green 0x34 and
// blue 0x56, and bgrOf turns that colour back into 0x563412.
QColor fromBgr(qint32 v)
{
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

// The information line while the session is logged out.
const QString OfflineSendLine = QStringLiteral("网络已断开，不能发送");

} // namespace

qint32 TChatingForm::bgrOf(const QColor &c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

const QList<TChatingForm *> &TChatingForm::openWindows()
{
    return windows();
}

TChatingForm *TChatingForm::FindChatWindow(const ParticipantBlock &block, bool create, TChatEngine &engine,
                                           QWidget *owner)
{
    // An invalid block finds nothing. A window matches only when it belongs to the same engine and
    // shows the same conversation. With create false the search ends without a window; otherwise a
    // new window is built, coloured like the interface and added to the list.
    if (!block.valid())
        return nullptr;
    for (TChatingForm *w : std::as_const(windows())) {
        if (&w->m_engine == &engine && w->Participants.sameConversation(block))
            return w;
    }
    if (!create)
        return nullptr;
    auto *w = new TChatingForm(block, engine, owner);
    ApplyWindowColour(w, InterfaceColor());
    windows().append(w);
    return w;
}

TChatingForm::TChatingForm(const ParticipantBlock &block, TChatEngine &engine, QWidget *owner)
    : QWidget(owner, Qt::Window), Participants(block), UserName(engine.session.settings.userName), m_engine(engine)
{
    setObjectName(QStringLiteral("ChatingForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("对话"));
    buildControls();
    loadSettings();
    InitDocument();
    RefreshParticipants(true);
    connect(MsgContent, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { HandleTransferLink(this, url); });
    // Logged out, nobody can be reached: the others show as the logout left
    // them. Logged in again, they show as the new roster has them, and the
    // line that said sending was impossible goes.
    connect(&engine.session, &TMessengerSession::loggedOut, this, [this] { RefreshParticipants(true); });
    connect(&engine.session, &TMessengerSession::rosterReady, this, [this] {
        // The offline-send line is dropped so that RefreshParticipants, which replaces only an
        // empty line or an offline notice, can put up the ready line.
        if (m_info == OfflineSendLine)
            m_info.clear();
        RefreshParticipants(true);
    });
}

TChatingForm::~TChatingForm()
{
    // closeEvent normally removes the window already, and removeAll then finds nothing. Here it
    // also covers a window deleted without being closed.
    windows().removeAll(this);
}

QString TChatingForm::storeKey() const
{
    return m_engine.session.settings.userName;
}

void TChatingForm::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    InfoLabel = new QLabel(this);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    InfoLabel->setWordWrap(true);
    layout->addWidget(InfoLabel);

    auto *body = new QHBoxLayout;
    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setChildrenCollapsible(false);
    MsgContent = new QTextBrowser(Splitter);
    MsgContent->setObjectName(QStringLiteral("MsgContent"));
    // Links in messages are never followed by the display itself.
    MsgContent->setOpenLinks(false);
    MsgContent->setOpenExternalLinks(false);
    MsgContent->setMinimumHeight(144);
    Page = new ChatPage(MsgContent);
    auto *inputPane = new QWidget(Splitter);
    auto *inputLayout = new QVBoxLayout(inputPane);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    MsgInput = new QTextEdit(inputPane);
    MsgInput->setObjectName(QStringLiteral("MsgInput"));
    MsgInput->setAcceptRichText(false);
    MsgInput->installEventFilter(this);
    inputLayout->addWidget(MsgInput, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    ImgClose = new QPushButton(QStringLiteral("关闭(&C)"), inputPane);
    ImgClose->setObjectName(QStringLiteral("ImgClose"));
    connect(ImgClose, &QPushButton::clicked, this, &QWidget::close);
    ImgSend = new QPushButton(QStringLiteral("发送(&S)"), inputPane);
    ImgSend->setObjectName(QStringLiteral("ImgSend"));
    connect(ImgSend, &QPushButton::clicked, this, &TChatingForm::ImgSendClick);
    ImgSendKey = new QToolButton(inputPane);
    ImgSendKey->setObjectName(QStringLiteral("ImgSendKey"));
    ImgSendKey->setArrowType(Qt::DownArrow);
    ImgSendKey->setToolTip(QStringLiteral("发送方式"));
    PopSendKey = new QMenu(this);
    PopSendKey->setObjectName(QStringLiteral("PopSendKey"));
    X2 = PopSendKey->addAction(QStringLiteral("按 Enter 键发送消息"));
    X2->setObjectName(QStringLiteral("X2"));
    X1 = PopSendKey->addAction(QStringLiteral("按 Ctrl+Enter 键发送消息"));
    X1->setObjectName(QStringLiteral("X1"));
    for (QAction *a : {X1, X2})
        a->setCheckable(true);
    connect(X2, &QAction::triggered, this, [this] { chooseSendKey(true); });
    connect(X1, &QAction::triggered, this, [this] { chooseSendKey(false); });
    ImgSendKey->setMenu(PopSendKey);
    ImgSendKey->setPopupMode(QToolButton::InstantPopup);
    buttons->addWidget(ImgClose);
    buttons->addWidget(ImgSend);
    buttons->addWidget(ImgSendKey);
    inputLayout->addLayout(buttons);
    inputPane->setMinimumHeight(118);
    Splitter->addWidget(MsgContent);
    Splitter->addWidget(inputPane);
    Splitter->setStretchFactor(0, 3);
    Splitter->setStretchFactor(1, 1);
    body->addWidget(Splitter, 1);

    TVUserList = new QTreeWidget(this);
    TVUserList->setObjectName(QStringLiteral("TVUserList"));
    TVUserList->setMaximumWidth(160);
    TVUserList->setRootIsDecorated(false);
    body->addWidget(TVUserList);
    layout->addLayout(body, 1);
    buildActionControls(layout, inputLayout, buttons, body);

    m_typingTimer = new QTimer(this);
    m_typingTimer->setSingleShot(true);
    // A typing notice lasts 5 seconds unless ShowTyping renews it; after that the ready line comes
    // back.
    m_typingTimer->setInterval(5000);
    connect(m_typingTimer, &QTimer::timeout, this, [this] { ShowInfo(QStringLiteral("您可以对话了!")); });
    m_warningTimer = new QTimer(this);
    m_warningTimer->setSingleShot(true);
    // After 2 seconds a red warning gives way to the line remembered in m_info, which warnings
    // never overwrite.
    m_warningTimer->setInterval(2000);
    connect(m_warningTimer, &QTimer::timeout, this, [this] { ShowInfo(m_info); });
    connect(MsgInput, &QTextEdit::textChanged, this, [this] {
        // A typed face code becomes the face's picture.
        ReplaceTypedFaceCodes(MsgInput->document());
        // Typing state is sent only in normal conversations, never from the system-message window.
        if (!SystemMode)
            m_engine.SendTyping(Participants, MsgInput->toPlainText().isEmpty(), m_typing);
    });
}

void TChatingForm::loadSettings()
{
    MessengerStore store(storeKey() + QStringLiteral("\\ChatingFormStore"));
    const int width = store.readDefault(QStringLiteral("Width"), QStringLiteral("545")).toInt();
    const int height = store.readDefault(QStringLiteral("Height"), QStringLiteral("432")).toInt();
    // Stored sizes are raised to at least 300 by 320; the defaults are 545 by 432.
    resize(std::max(width, 300), std::max(height, 320));
    // 20 pixels right of and below the newest open window, else the work area's centre.
    const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    TChatingForm *newest = nullptr;
    for (TChatingForm *w : std::as_const(windows()))
        newest = w != this ? w : newest;
    // With another window open, the new one sits 20 pixels right of and below the last listed one,
    // so (100, 100) gives (120, 120). If that rectangle falls outside the work area, the window
    // goes to the area's top-left instead.
    QPoint at = area.center() - QPoint(width / 2, height / 2);
    if (newest) {
        at = newest->pos() + QPoint(20, 20);
        if (!area.contains(QRect(at, size())))
            at = area.topLeft();
    }
    move(at);
    bool ok = false;
    const int split = store.read(QStringLiteral("SpplitTop")).trimmed().toInt(&ok);
    // -1 means there is no usable stored split, and showEvent then keeps the splitter's own sizes.
    m_splitTop = ok && split > 0 ? split : -1;
    const bool enter = store.readDefault(QStringLiteral("SendType"), QStringLiteral("CtrlEnter")) == QLatin1String("Enter");
    // Exactly one action is checked, and the checked one is disabled, so the menu only offers the
    // other mode.
    X2->setChecked(enter);
    X2->setEnabled(!enter);
    X1->setChecked(!enter);
    X1->setEnabled(enter);

    MessengerStore font(storeKey() + QStringLiteral("\\Font"));
    QFont f(font.readDefault(QStringLiteral("Name"), QStringLiteral("宋体")));
    // Font sizes are kept between 6 and 72 points. Each style flag counts as set only when it is
    // stored as 1.
    f.setPointSize(std::clamp(font.readDefault(QStringLiteral("Size"), QStringLiteral("9")).toInt(), 6, 72));
    f.setBold(font.readDefault(QStringLiteral("fsBold"), QStringLiteral("0")) == QLatin1String("1"));
    f.setItalic(font.readDefault(QStringLiteral("fsItalic"), QStringLiteral("0")) == QLatin1String("1"));
    f.setUnderline(font.readDefault(QStringLiteral("fsUnderline"), QStringLiteral("0")) == QLatin1String("1"));
    f.setStrikeOut(font.readDefault(QStringLiteral("fsStrikeOut"), QStringLiteral("0")) == QLatin1String("1"));
    MsgInput->setFont(f);
    MsgInput->setTextColor(fromBgr(font.readDefault(QStringLiteral("Color"), QStringLiteral("0")).toInt()));
}

void TChatingForm::chooseSendKey(bool enter)
{
    MessengerStore(storeKey() + QStringLiteral("\\ChatingFormStore"))
        .write(QStringLiteral("SendType"), enter ? QStringLiteral("Enter") : QStringLiteral("CtrlEnter"));
    X2->setChecked(enter);
    X2->setEnabled(!enter);
    X1->setChecked(!enter);
    X1->setEnabled(enter);
}

bool TChatingForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == MsgInput && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const bool ctrl = key->modifiers() & Qt::ControlModifier;
            // The modifier that matches the chosen mode sends, and the key is consumed. In Enter
            // mode any Return without Ctrl sends, Shift included, and Ctrl+Return inserts a line
            // break. In Ctrl+Enter mode Ctrl+Return sends, Shift+Return inserts a break, and a
            // plain Return goes on to the editor.
            if ((ctrl && X1->isChecked()) || (!ctrl && X2->isChecked())) {
                ImgSendClick();
                return true;
            }
            if (ctrl || key->modifiers() & Qt::ShiftModifier) {
                MsgInput->textCursor().insertText(QStringLiteral("\n"));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TChatingForm::ShowInfo(const QString &text, bool warning)
{
    // Warnings show in red without replacing m_info, so the warning timer can restore the line
    // they covered.
    if (!warning)
        m_info = text;
    InfoLabel->setStyleSheet(warning ? QStringLiteral("color: red;") : QString());
    InfoLabel->setText(text);
}

void TChatingForm::ShowOfflineNotice(const QString &nickname)
{
    // Only an empty line or the ready line gives way, so the offline notice never hides another
    // message, such as the offline-send line.
    if (!m_info.isEmpty() && m_info != QStringLiteral("您可以对话了!"))
        return;
    ShowInfo(QStringLiteral("因为没有联机，") + nickname + QStringLiteral(" 可能无法收到您的消息！您可以短信通知。"));
}

void TChatingForm::ShowTyping(bool typing, qint32 sender)
{
    if (!typing) {
        m_typingTimer->stop();
        ShowInfo(QStringLiteral("您可以对话了!"));
        return;
    }
    // A sender missing from the roster shows as its id number. Each notice restarts the 5-second
    // timer.
    const EmployeeRecord *e = m_engine.session.roster.FindContactById(sender);
    ShowInfo((e ? e->nickname : QString::number(sender)) + QStringLiteral(" 正在输入消息..."));
    m_typingTimer->start();
}

QString TChatingForm::ConversationName(int most) const
{
    if (Participants.groupId != 0) {
        const DepartmentRecord *d = m_engine.session.roster.FindGroupById(Participants.groupId);
        // A group missing from the roster, or the group with that special name, shows the general
        // group caption.
        if (!d || d->name == QStringLiteral("我的联系人"))
            return QStringLiteral("公司员工- 群");
        return d->name + QStringLiteral("- 群");
    }
    QString name;
    int named = 0;
    for (qint32 id : Participants.ids) {
        if (id == m_engine.ownId())
            continue;
        // most limits how many names are listed, with 0 or less meaning all. With most 4 and five
        // others, named reaches 4 at the fifth, so the loop stops with four names, each followed
        // by a blank.
        if (most > 0 && named++ == most)
            break;
        const EmployeeRecord *e = m_engine.session.roster.FindContactById(id);
        name += (e ? e->nickname : QString::number(id)) + QLatin1Char(' ');
    }
    return name;
}

QString TChatingForm::WaitingConversationText() const
{
    QString name = SystemMode ? windowTitle() : ConversationName(4);
    // A name longer than 12 characters is cut to 9 characters plus three dots, 12 in all.
    if (name.size() > 12)
        name = name.left(9) + QStringLiteral("...");
    // Blanks until the name is wider than 24 bytes, so that the counts line up.
    while (ToGbk(name).size() <= 24)
        name += QLatin1Char(' ');
    // The padding is counted in GBK bytes, where ASCII takes one byte and Chinese characters take
    // two. A 5-letter ASCII name gets 20 blanks, then the unread count in brackets, such as (3).
    return name + QLatin1Char('(') + QString::number(UnreadCount) + QLatin1Char(')');
}

void TChatingForm::ForceForeground()
{
    showNormal();
    raise();
    activateWindow();
    MsgInput->setFocus();
}

void TChatingForm::CountUnread()
{
    ++UnreadCount;
    // The queueAlert hook, when set, is told about each unread message.
    if (ChatActions().queueAlert)
        ChatActions().queueAlert(this);
}

void TChatingForm::RefreshParticipants(bool reload)
{
    if (SystemMode)
        return;
    if (reload)
        TVUserList->clear();
    // The header counts only the others; the own user is left out.
    TVUserList->setHeaderLabel(QStringLiteral("当前对话（%1）").arg(Participants.count - 1));
    int offline = 0, others = 0;
    QString offlineName;
    for (qint32 id : Participants.ids) {
        if (id == m_engine.ownId())
            continue;
        // Id -1 turns the window into the system-message window for good. The list and the input
        // pane hide, and because SystemMode is now set, later refreshes return at once.
        if (id == -1) {
            SystemMode = true;
            setWindowTitle(QStringLiteral("系统消息"));
            TVUserList->hide();
            MsgInput->parentWidget()->hide();
            applySystemModeToActions();
            return;
        }
        ++others;
        const EmployeeRecord *e = m_engine.session.roster.FindContactById(id);
        const QString nick = e ? e->nickname : QString::number(id);
        // A contact missing from the roster is treated as disconnected.
        const QString presence = e ? e->presence : QStringLiteral("断开");
        const bool away = presence == QStringLiteral("断开") || presence == QStringLiteral("显示为脱机");
        if (away) {
            ++offline;
            offlineName = nick;
        }
        if (reload) {
            auto *node = new QTreeWidgetItem(TVUserList, {nick + QStringLiteral(" (") + presence + QLatin1Char(')')});
            node->setData(0, Qt::UserRole, id);
            if (away)
                node->setForeground(0, QColor(0x80, 0x80, 0x80));
        }
    }
    // In a two-person conversation the offline contact is named; otherwise the notice speaks of
    // one or several users. With nobody offline, an empty line or a leftover offline notice
    // becomes the ready line.
    if (offline > 0)
        ShowOfflineNotice(Participants.count == 2 ? offlineName : offline == 1 ? QStringLiteral("某个用户") : QStringLiteral("某些用户"));
    else if (m_info.isEmpty() || m_info.startsWith(QStringLiteral("因为没有联机")))
        ShowInfo(QStringLiteral("您可以对话了!"));
    refreshActionStates();
    // The title is set only when it changes. Conversations between people get the conversation
    // suffix after the names.
    const QString caption = Participants.groupId != 0 ? ConversationName() : ConversationName() + QStringLiteral("- 对话");
    if (windowTitle() != caption)
        setWindowTitle(caption);
}

void TChatingForm::AppendMessage(const ChatRecord &record, const QString &senderName, bool own)
{
    // The own message is written to history as its copies go out.
    AppendMessageBlock(senderName, !own, record);
    if (!own)
        CountUnread();
}

void TChatingForm::ImgSendClick()
{
    TMessengerSession &s = m_engine.session;
    // When logged out, the offline-send line is shown and remembered until the roster is ready
    // again. When logged in but not connected, nothing is shown.
    if (s.state() != TMessengerSession::LoggedIn) {
        ShowInfo(OfflineSendLine);
        return;
    }
    if (!s.isConnected())
        return;
    // A send still in progress, or one less than minSendGapMs after the last, gets a red warning
    // for 2 seconds. A negative m_lastSendMs skips the gap check.
    if (m_sending || (m_lastSendMs >= 0 && clock() - m_lastSendMs < minSendGapMs)) {
        ShowInfo(QStringLiteral("对不起，您说话速度太快，坐下来，泡杯咖啡休息会吧"), true);
        m_warningTimer->start();
        return;
    }
    m_sending = true;
    const QString text = TextWithFaceCodes(MsgInput->document());
    if (MsgInput->toHtml().toUtf8().size() >= 100000) {
        MsgBox::Show(QStringLiteral("图标数量过多！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        // Each early return clears m_sending again, so a refused message never blocks later sends.
        m_sending = false;
        return;
    }
    if (text.trimmed().isEmpty()) {
        MsgBox::Show(QStringLiteral("消息内容不能为空！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        m_sending = false;
        return;
    }
    ChatRecord font;
    const QFont f = MsgInput->font();
    font.fontName = f.family().left(20);
    font.colour = bgrOf(MsgInput->textColor());
    // A font sized in pixels has no point size (-1), so 9 points is sent instead. The family name
    // is cut to 20 characters.
    font.fontSize = f.pointSize() > 0 ? f.pointSize() : 9;
    font.bold = f.bold();
    font.italic = f.italic();
    font.underline = f.underline();
    font.strikeOut = f.strikeOut();
    font.sender = m_engine.ownId();
    font.sendTime = Wire::DayCount(QDateTime::currentDateTime());
    font.setText(text);
    // The input is cleared and the message shown before sending, so it stays on display even when
    // SendMessage fails and the error box appears.
    MsgInput->clear();
    const EmployeeRecord *own = s.OwnRecord();
    AppendMessage(font, own ? own->nickname : s.settings.userName, true);
    const bool sent = m_engine.SendMessage(Participants, text, font);
    m_typing.everSent = false;
    // The gap is measured from every attempt that got this far, failed or not.
    m_lastSendMs = clock();
    m_sending = false;
    MsgInput->setFocus();
    if (!sent)
        MsgBox::Show(QStringLiteral("消息发送失败：与服务器的连接已断开。"), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, this);
}

void TChatingForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only what happens to the window on screen counts as the user's resize.
    if (m_shownSize.isValid() && isVisible() && size() != m_shownSize)
        Resized = true;
}

void TChatingForm::storeGeometry()
{
    // Nothing is stored unless the user resized the window, and nothing is stored while the window
    // is within 20 pixels of the screen's full width.
    if (!Resized || !screen() || width() >= screen()->geometry().width() - 20)
        return;
    MessengerStore store(storeKey() + QStringLiteral("\\ChatingFormStore"));
    store.write(QStringLiteral("Left"), QString::number(x()));
    store.write(QStringLiteral("Top"), QString::number(y()));
    if (!SystemMode)
        store.write(QStringLiteral("SpplitTop"), QString::number(Splitter->sizes().value(0)));
    auto stored = [&store](const char *name) { return store.read(QString::fromLatin1(name)).trimmed().toInt(); };
    // Width and height are rewritten only when they differ from the stored values by more than 8
    // pixels: with 545 stored and 550 now, 545 stays.
    if (std::abs(width() - stored("Width")) > 8)
        store.write(QStringLiteral("Width"), QString::number(width()));
    if (std::abs(height() - stored("Height")) > 8)
        store.write(QStringLiteral("Height"), QString::number(height()));
}

void TChatingForm::showEvent(QShowEvent *event)
{
    if (!m_shownSize.isValid()) {
        // The stored splitter position, kept within the panes' least heights.
        const QList<int> sizes = Splitter->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        if (m_splitTop > 0 && total > 0) {
            // This runs on the first show only, when the panes have real sizes. With 400 pixels in
            // all and 350 stored, the top is clamped to 282 and the panes get 282 and 118; a
            // stored 100 becomes 144, giving 144 and 256.
            const int top = std::clamp(m_splitTop, 144, std::max(144, total - 118));
            Splitter->setSizes({top, std::max(118, total - top)});
        }
        // From here on resizes count as the user's; the resize in loadSettings came before this
        // point.
        m_shownSize = size();
    }
    // Every show clears the unread count and rebuilds the participant list.
    UnreadCount = 0;
    // On screen, whoever showed it: the window leaves the list of unread conversations.
    Announced = true;
    if (ChatActions().conversationOpened)
        ChatActions().conversationOpened(this);
    RefreshParticipants(true);
    QWidget::showEvent(event);
}

void TChatingForm::closeEvent(QCloseEvent *event)
{
    // Transfers and calls still open here end with the window: the user says so first.
    const int tasks = (m_engine.files ? m_engine.files->CountOfConversation(Participants) : 0) +
                      (ChatActions().callCount ? ChatActions().callCount(this) : 0);
    if (tasks > 0 &&
        MsgBox::Show(QStringLiteral("有 %1 个任务在本窗口还未结束，确定要关闭吗！").arg(tasks), QStringLiteral("提示"),
                     MsgBox::OkCancel, MsgBox::Question, this) != MsgBox::IdOk) {
        // Cancelling keeps the window open and in the list.
        event->ignore();
        return;
    }
    storeGeometry();
    // The closing window is taken off the list here, so FindChatWindow no longer returns it even
    // before it is deleted.
    windows().removeAll(this);
    if (m_engine.files)
        m_engine.files->EndTransferOnClose(Participants);
    event->accept();
}
