// The chat window's bars, menus and shortcuts: what each control checks and
// what it hands on.
#include "chatactions.h"

#include "chatpickers.h"
#include "chatwindow.h"
#include "colourwindows.h"
#include "facepictures.h"
#include "gbk.h"
#include "messagebox.h"
#include "messenger/engine/messengergroups.h"
#include "messenger/engine/messengerstore.h"
#include "recipientpicker.h"
#include "screencapture.h"
#include "suite/messengerlink.h"
#include "messenger/engine/session.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Hooks the rest of the program may fill. Each control below uses its hook when set and falls back
// to a built-in or to ShowNotAvailable when it is empty. As a function-local static it is made on
// first use.
ChatActionHooks &ChatActions()
{
    static ChatActionHooks hooks;
    return hooks;
}

void ShowNotAvailable(QWidget *parent)
{
    MsgBox::Show(QStringLiteral("此功能在本版本中尚未提供。"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information,
                 parent);
}

namespace {

const QString &offlineText()
{
    static const QString text = QStringLiteral("网络已断开，不能进行此操作");
    return text;
}

// The hint serves as both the tooltip and the accessible name.
QToolButton *barButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setAutoRaise(true);
    return b;
}

// Files dragged onto the display or the input: the first local file is sent.
class DropFilter : public QObject {
public:
    DropFilter(TChatingForm *window) : QObject(window), m_window(window) {}

protected:
    // DragEnter and DragMove must both be accepted, or the drop is refused before Drop arrives. A
    // drag with no local file returns false, so the widget's own handling still applies, for
    // example to text dropped into the input.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto *drag = static_cast<QDropEvent *>(event);
            if (!firstFile(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            const QString file = firstFile(drop->mimeData());
            if (!file.isEmpty()) {
                drop->acceptProposedAction();
                // After the drop has ended: the send may ask questions.
                QTimer::singleShot(0, m_window, [w = m_window, file] { w->SendDroppedFile(file); });
                return true;
            }
        }
        return false;
    }

private:
    // Returns the first local-file URL and skips remote ones; null data or no URLs give an empty
    // string, which callers read as nothing to send.
    static QString firstFile(const QMimeData *data)
    {
        if (!data || !data->hasUrls())
            return QString();
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile())
                return url.toLocalFile();
        }
        return QString();
    }
    TChatingForm *m_window;
};

// The input font: name, size 9 to 18, the four effects and the colour.
class ChatFontDialog : public QDialog {
public:
    ChatFontDialog(const QFont &font, const QColor &colour, QWidget *parent) : QDialog(parent), m_colour(colour)
    {
        setWindowTitle(QStringLiteral("字体"));
        auto *form = new QFormLayout(this);
        family = new QFontComboBox(this);
        family->setCurrentFont(font);
        size = new QComboBox(this);
        // Items 9 to 18 in order, so an item's index is its size minus 9.
        for (int s = 9; s <= 18; ++s)
            size->addItem(QString::number(s), s);
        // Clamped so an out-of-range size selects an end: 20pt picks 18 (index 9), and a
        // pixel-sized font, whose pointSize is -1, picks 9 (index 0).
        size->setCurrentIndex(std::clamp(font.pointSize(), 9, 18) - 9);
        form->addRow(QStringLiteral("字体："), family);
        form->addRow(QStringLiteral("大小："), size);
        // Pairs each member pointer's address with its label, so one loop creates the four check
        // boxes directly into bold, italic, underline and strikeOut.
        const QList<QPair<QCheckBox **, QString>> effects = {{&bold, QStringLiteral("粗体")},
                                                              {&italic, QStringLiteral("斜体")},
                                                              {&underline, QStringLiteral("下划线")},
                                                              {&strikeOut, QStringLiteral("删除线")}};
        auto *row = new QHBoxLayout;
        for (const auto &e : effects) {
            *e.first = new QCheckBox(e.second, this);
            row->addWidget(*e.first);
        }
        bold->setChecked(font.bold());
        italic->setChecked(font.italic());
        underline->setChecked(font.underline());
        strikeOut->setChecked(font.strikeOut());
        form->addRow(QStringLiteral("效果："), row);
        colourButton = new QPushButton(QStringLiteral("颜色..."), this);
        showColour();
        // A cancelled colour dialog returns an invalid colour, which keeps the previous one.
        connect(colourButton, &QPushButton::clicked, this, [this] {
            const QColor c = QColorDialog::getColor(m_colour, this);
            if (c.isValid()) {
                m_colour = c;
                showColour();
            }
        });
        form->addRow(QStringLiteral("颜色："), colourButton);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        form->addRow(buttons);
    }
    QFont chosen() const
    {
        // Starts from the family box's font and then overrides the size and the four effects.
        QFont f = family->currentFont();
        f.setPointSize(size->currentData().toInt());
        f.setBold(bold->isChecked());
        f.setItalic(italic->isChecked());
        f.setUnderline(underline->isChecked());
        f.setStrikeOut(strikeOut->isChecked());
        return f;
    }
    QColor colour() const { return m_colour; }

private:
    void showColour() { colourButton->setStyleSheet(QStringLiteral("color: %1;").arg(m_colour.name())); }
    QFontComboBox *family;
    QComboBox *size;
    QCheckBox *bold = nullptr, *italic = nullptr, *underline = nullptr, *strikeOut = nullptr;
    QPushButton *colourButton;
    QColor m_colour;
};

// font and colour change only when the dialog is accepted; on cancel they stay as passed and false
// is returned.
bool builtInChooseFont(QWidget *parent, QFont &font, QColor &colour)
{
    ChatFontDialog dialog(font, colour, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    font = dialog.chosen();
    colour = dialog.colour();
    return true;
}

// An empty string on cancel, which ImgSendFileClick reads as no file chosen.
QString builtInChooseFile(QWidget *parent, const QString &title, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

} // namespace

void TChatingForm::buildActionControls(QBoxLayout *top, QBoxLayout *input, QBoxLayout *bottom, QBoxLayout *body)
{
    // The top toolbar.
    TopBar = new QWidget(this);
    TopBar->setObjectName(QStringLiteral("TopBar"));
    auto *topRow = new QHBoxLayout(TopBar);
    topRow->setContentsMargins(0, 0, 0, 0);
    ImgAddNew = barButton(TopBar, "ImgAddNew", QStringLiteral("邀请"), QStringLiteral("邀请"));
    ImgSendFile = barButton(TopBar, "ImgSendFile", QStringLiteral("传送文件"), QStringLiteral("传送文件"));
    ImgVoice = barButton(TopBar, "ImgVoice", QStringLiteral("音频"), QStringLiteral("音频"));
    ImgVideo = barButton(TopBar, "ImgVideo", QStringLiteral("视频"), QStringLiteral("视频"));
    ImgHistory = barButton(TopBar, "ImgHistory", QStringLiteral("历史记录"), QStringLiteral("历史记录"));
    ImgSendSms = barButton(TopBar, "ImgSendSms", QStringLiteral("发送短信"), QStringLiteral("发送短信"));
    ImgNetPhone = barButton(TopBar, "ImgNetPhone", QStringLiteral("网络电话"), QStringLiteral("网络电话"));
    ImgNetDisk = barButton(TopBar, "ImgNetDisk", QStringLiteral("网络硬盘"), QStringLiteral("网络硬盘"));
    for (QToolButton *b : {ImgAddNew, ImgSendFile, ImgVoice, ImgVideo, ImgHistory, ImgSendSms, ImgNetPhone, ImgNetDisk})
        topRow->addWidget(b);
    topRow->addStretch();
    top->insertWidget(0, TopBar);
    // The top invite passes false: unlike fcImageBtn2's invite, it leaves ImgHistoryBottom shown.
    connect(ImgAddNew, &QToolButton::clicked, this, [this] { ImgAddNewClick(false); });
    connect(ImgSendFile, &QToolButton::clicked, this, &TChatingForm::ImgSendFileClick);
    connect(ImgVoice, &QToolButton::clicked, this, &TChatingForm::ImgVoiceClick);
    connect(ImgVideo, &QToolButton::clicked, this, &TChatingForm::ImgVideoClick);
    connect(ImgHistory, &QToolButton::clicked, this, &TChatingForm::ImgHistoryClick);
    connect(ImgSendSms, &QToolButton::clicked, this, &TChatingForm::ImgSendSmsClick);
    connect(ImgNetPhone, &QToolButton::clicked, this, &TChatingForm::ImgNetPhoneClick);
    connect(ImgNetDisk, &QToolButton::clicked, this, &TChatingForm::ImgNetDiskClick);

    // The input toolbar, with the arrow that shows or hides the recipients.
    InputBar = new QWidget(MsgInput->parentWidget());
    InputBar->setObjectName(QStringLiteral("InputBar"));
    auto *inputRow = new QHBoxLayout(InputBar);
    inputRow->setContentsMargins(0, 0, 0, 0);
    ImgFont = barButton(InputBar, "ImgFont", QStringLiteral("A"), QStringLiteral("选择字体"));
    ImgFace = barButton(InputBar, "ImgFace", QStringLiteral("☺"), QStringLiteral("插入表情符号"));
    ImgBack = barButton(InputBar, "ImgBack", QStringLiteral("▦"), QStringLiteral("选择聊天场景（背景图片）"));
    ImgColor = barButton(InputBar, "ImgColor", QStringLiteral("◐"), QStringLiteral("更改界面颜色"));
    ImgCapture = barButton(InputBar, "ImgCapture", QStringLiteral("✂"), QStringLiteral("截取屏幕并发送给收件人"));
    PopCapture = new QMenu(this);
    PopCapture->setObjectName(QStringLiteral("PopCapture"));
    QAction *now = PopCapture->addAction(QStringLiteral("直接截取当前屏幕"));
    now->setObjectName(QStringLiteral("NCaptureNow"));
    QAction *hidden = PopCapture->addAction(QStringLiteral("先最小化当前聊天窗口，再截取屏幕"));
    hidden->setObjectName(QStringLiteral("NCaptureHidden"));
    connect(now, &QAction::triggered, this, [this] { CaptureClick(false); });
    connect(hidden, &QAction::triggered, this, [this] { CaptureClick(true); });
    ImgCapture->setMenu(PopCapture);
    // InstantPopup opens the menu on a click; the button's own clicked signal is not connected.
    ImgCapture->setPopupMode(QToolButton::InstantPopup);
    ImgArrow = barButton(InputBar, "ImgArrow", QString(), QStringLiteral("显示或隐藏收件人列表"));
    // A right arrow matches the recipient pane being shown (see ImgArrowClick).
    ImgArrow->setArrowType(Qt::RightArrow);
    for (QToolButton *b : {ImgFont, ImgFace, ImgBack, ImgColor, ImgCapture})
        inputRow->addWidget(b);
    inputRow->addStretch();
    inputRow->addWidget(ImgArrow);
    input->insertWidget(0, InputBar);
    connect(ImgFont, &QToolButton::clicked, this, &TChatingForm::ImgFontClick);
    connect(ImgFace, &QToolButton::clicked, this, &TChatingForm::ImgFaceClick);
    connect(ImgBack, &QToolButton::clicked, this, &TChatingForm::ImgBackClick);
    connect(ImgColor, &QToolButton::clicked, this, &TChatingForm::ImgColorClick);
    connect(ImgArrow, &QToolButton::clicked, this, &TChatingForm::ImgArrowClick);

    // The bottom bar: history and the SMS notice beside close and send;
    // the bottom invite and the multi-recipient button are hidden.
    ImgHistoryBottom = new QPushButton(QStringLiteral("历史记录"), this);
    ImgHistoryBottom->setObjectName(QStringLiteral("ImgHistoryBottom"));
    ImgSmsNotice = new QPushButton(QStringLiteral("短信通知"), this);
    ImgSmsNotice->setObjectName(QStringLiteral("ImgSmsNotice"));
    ImgSmsNotice->setToolTip(QStringLiteral("短信通知没有联机的收件人"));
    ImgGroupMsg = new QPushButton(this);
    ImgGroupMsg->setObjectName(QStringLiteral("ImgGroupMsg"));
    // Hidden, yet its handler stays reachable through Alt+G.
    ImgGroupMsg->hide();
    bottom->insertWidget(0, ImgHistoryBottom);
    bottom->insertWidget(1, ImgSmsNotice);
    connect(ImgHistoryBottom, &QPushButton::clicked, this, &TChatingForm::ImgHistoryClick);
    connect(ImgSmsNotice, &QPushButton::clicked, this, &TChatingForm::ImgSmsNoticeClick);
    connect(ImgGroupMsg, &QPushButton::clicked, this, &TChatingForm::ImgGroupMsgClick);

    // The recipient pane: the list and the two-party actions below it.
    RecipientPane = new QWidget(this);
    RecipientPane->setObjectName(QStringLiteral("RecipientPane"));
    RecipientPane->setMaximumWidth(160);
    auto *pane = new QVBoxLayout(RecipientPane);
    pane->setContentsMargins(0, 0, 0, 0);
    // The list leaves body's layout and is re-parented into the pane, which is then added at the
    // end of body.
    body->removeWidget(TVUserList);
    TVUserList->setParent(RecipientPane);
    pane->addWidget(TVUserList, 1);
    fcImageBtn3 = barButton(RecipientPane, "fcImageBtn3", QStringLiteral("发送文件或照片"), QStringLiteral("发送文件或照片"));
    fcImageBtn4 = barButton(RecipientPane, "fcImageBtn4", QStringLiteral("在对话中添加音频"), QStringLiteral("在对话中添加音频"));
    fcImageBtn1 = barButton(RecipientPane, "fcImageBtn1", QStringLiteral("在对话中添加视频"), QStringLiteral("在对话中添加视频"));
    ImgHasCamera = barButton(RecipientPane, "ImgHasCamera", QStringLiteral("对方有摄像头"), QStringLiteral("对方有摄像头"));
    ImgHasCamera->hide();
    fcImageBtn2 = barButton(RecipientPane, "fcImageBtn2", QStringLiteral("邀请"), QStringLiteral("邀请"));
    fcImageBtn2->hide();
    for (QToolButton *b : {fcImageBtn3, fcImageBtn4, fcImageBtn1, ImgHasCamera, fcImageBtn2})
        pane->addWidget(b);
    body->addWidget(RecipientPane);
    connect(fcImageBtn3, &QToolButton::clicked, this, &TChatingForm::ImgSendFileClick);
    connect(fcImageBtn4, &QToolButton::clicked, this, &TChatingForm::ImgVoiceClick);
    connect(fcImageBtn1, &QToolButton::clicked, this, &TChatingForm::ImgVideoClick);
    connect(ImgHasCamera, &QToolButton::clicked, this, &TChatingForm::ImgVideoClick);
    connect(fcImageBtn2, &QToolButton::clicked, this, [this] { ImgAddNewClick(true); });
    // A double-click runs the person menu's first action (which 0) for the user id kept in the
    // item's UserRole data.
    connect(TVUserList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *node) {
        if (node)
            PersonMenuAction(node->data(0, Qt::UserRole).toInt(), 0);
    });

    // The window's Alt items (Alt+S and Alt+C are the send and close buttons' own).
    const QList<QPair<const char *, std::function<void()>>> keys = {
        {"Alt+I", [this] { ImgAddNewClick(false); }}, {"Alt+F", [this] { ImgSendFileClick(); }},
        {"Alt+U", [this] { ImgVoiceClick(); }},       {"Alt+Y", [this] { ImgVideoClick(); }},
        {"Alt+H", [this] { ImgHistoryClick(); }},     {"Alt+G", [this] { ImgGroupMsgClick(); }},
        {"Alt+N", [this] { ImgSmsNoticeClick(); }},   {"Alt+O", [this] { ImgFontClick(); }},
        {"Alt+B", [this] { ImgBackClick(); }}};
    for (const auto &k : keys) {
        auto *shortcut = new QShortcut(QKeySequence(QString::fromLatin1(k.first)), this);
        // Names each shortcut by dropping the '+', so "Alt+I" becomes KeyAltI.
        shortcut->setObjectName(QStringLiteral("Key") + QString::fromLatin1(k.first).remove(QLatin1Char('+')));
        connect(shortcut, &QShortcut::activated, this, k.second);
    }

    // Ctrl+C and Ctrl+A act on the display while the focus is elsewhere than in
    // the input and the display (which handle the keys themselves).
    connect(new QShortcut(QKeySequence::Copy, this), &QShortcut::activated, MsgContent, &QTextBrowser::copy);
    connect(new QShortcut(QKeySequence::SelectAll, this), &QShortcut::activated, MsgContent, &QTextBrowser::selectAll);

    // The person menu of a name in the display.
    PopupMenuWebPerson = new QMenu(this);
    PopupMenuWebPerson->setObjectName(QStringLiteral("PopupMenuWebPerson"));
    const QStringList personItems = {QStringLiteral("开始对话(&T)..."), QStringLiteral("发送文件或照片(&F)..."),
                                     QStringLiteral("音频对话(&M)..."), QStringLiteral("网络摄像机(&V)...")};
    // Item i calls PersonMenuAction with which = i on the user ShowPersonMenu stored, so the order
    // of personItems must match the switch there.
    for (int i = 0; i < personItems.size(); ++i) {
        QAction *a = PopupMenuWebPerson->addAction(personItems.at(i));
        a->setObjectName(QStringLiteral("NPerson") + QString::number(i + 1));
        connect(a, &QAction::triggered, this, [this, i] { PersonMenuAction(m_personTarget, i); });
    }

    // The input's own menu.
    PopInput = new QMenu(this);
    PopInput->setObjectName(QStringLiteral("PopInput"));
    const QList<QPair<QString, std::function<void()>>> edits = {
        {QStringLiteral("撤消"), [this] { MsgInput->undo(); }},
        {QStringLiteral("剪切"), [this] { MsgInput->cut(); }},
        {QStringLiteral("复制"), [this] { MsgInput->copy(); }},
        {QStringLiteral("粘贴"), [this] { MsgInput->paste(); }},
        {QStringLiteral("删除"), [this] { MsgInput->textCursor().removeSelectedText(); }},
        {QStringLiteral("选择全部"), [this] { MsgInput->selectAll(); }}};
    for (const auto &e : edits)
        connect(PopInput->addAction(e.first), &QAction::triggered, this, e.second);
    // The custom policy replaces the input's built-in menu with PopInput, placed at the click's
    // global position.
    MsgInput->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MsgInput, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopInput->popup(MsgInput->mapToGlobal(at)); });

    // Dropped files, the faces the input can hold, the stored background.
    auto *drops = new DropFilter(this);
    // The filter goes on the viewports, since those are the widgets that receive the drag and drop
    // events.
    for (QWidget *target : {MsgInput->viewport(), MsgContent->viewport()}) {
        target->setAcceptDrops(true);
        target->installEventFilter(drops);
    }
    RegisterFaceImages(MsgInput->document());
}

void TChatingForm::applySystemModeToActions()
{
    // A window of system messages only shows them.
    RecipientPane->hide();
    // Disabled and greyed out. The invite, send-file, audio and video handlers also return early
    // in SystemMode, which covers their Alt keys.
    for (QWidget *w : std::initializer_list<QWidget *>{ImgAddNew, ImgSendFile, ImgVoice, ImgVideo, fcImageBtn1, fcImageBtn2,
                                                       fcImageBtn3, fcImageBtn4, ImgGroupMsg}) {
        w->setEnabled(false);
        w->setStyleSheet(QStringLiteral("color: #DEDEDE;"));
    }
}

void TChatingForm::refreshActionStates()
{
    // "对方有摄像头" in a two-party window whose other side has a camera.
    const QList<qint32> others = recipients();
    // The peer is looked up only when there is exactly one other participant; an id missing from
    // the roster gives null and hides the button.
    const EmployeeRecord *peer = others.size() == 1 ? m_engine.session.roster.FindContactById(others.first()) : nullptr;
    ImgHasCamera->setVisible(Participants.count == 2 && peer && peer->hasVideo);
}

QList<qint32> TChatingForm::recipients() const
{
    QList<qint32> others;
    for (qint32 id : Participants.ids) {
        if (id != m_engine.ownId())
            others.append(id);
    }
    return others;
}

TChatingForm::Target TChatingForm::ChooseTarget(const QString &refusal)
{
    const QList<qint32> others = recipients();
    qint32 id = 0;
    TChatingForm *window = this;
    // With exactly one other participant, the target is that person in this window, with no
    // selection needed.
    if (others.size() == 1) {
        id = others.first();
    } else {
        // In a window with several others, the selected person in the list is needed; a current
        // item that isn't selected counts as none.
        QTreeWidgetItem *node = TVUserList->currentItem();
        if (!node || !node->isSelected()) {
            MsgBox::Info(this, refusal);
            return Target();
        }
        id = node->data(0, Qt::UserRole).toInt();
        // The action moves to the two-party window FindChatWindow returns for the user and that
        // person, which is brought to the front; a null window cancels.
        window = FindChatWindow(ParticipantBlock::of({m_engine.ownId(), id}), true, m_engine, parentWidget());
        if (!window)
            return Target();
        window->ForceForeground();
    }
    const EmployeeRecord *e = m_engine.session.roster.FindContactById(id);
    // An id not in the roster uses its number as the nickname, so 10234 becomes "10234".
    return Target{window, id, e ? e->nickname : QString::number(id)};
}

void TChatingForm::ImgAddNewClick(bool bottom)
{
    if (SystemMode)
        return;
    const auto &callOpen = ChatActions().callOpen;
    // Audio and video are checked separately to give the matching message; with no callOpen hook,
    // no call counts as open.
    if (callOpen && callOpen(this, false)) {
        MsgBox::Info(this, QStringLiteral("当前窗口已打开音频对话任务，不能进入多人模式！"));
        return;
    }
    if (callOpen && callOpen(this, true)) {
        MsgBox::Info(this, QStringLiteral("当前窗口已打开视频对话任务，不能进入多人模式！"));
        return;
    }
    TMessengerSession &s = m_engine.session;
    if (s.state() != TMessengerSession::LoggedIn || !s.isConnected()) {
        MsgBox::Info(this, offlineText());
        return;
    }
    // The hook, when set, replaces the built-in recipient picker.
    const QList<qint32> chosen = ChatActions().chooseRecipients
                                     ? ChatActions().chooseRecipients(this)
                                     : TSelUserForm::Choose(s.roster, s.ownId(), s.settings.userName, this);
    // Copied before anything is added, so the notices go only to the earlier participants and
    // describe their conversation as it was.
    const ParticipantBlock before = Participants;
    QList<qint32> added;
    for (qint32 id : chosen) {
        if (Participants.contains(id))
            continue;
        // Stops at the limit: with MaxParticipants ids already present (the user included), the
        // box gives MaxParticipants - 1 as the number of others, the remaining chosen ids are
        // dropped, and those already added are kept.
        if (Participants.ids.size() >= ParticipantBlock::MaxParticipants) {
            MsgBox::Show(QStringLiteral("多人对话环境的最大收件人数不得超过 ") + QString::number(ParticipantBlock::MaxParticipants - 1) +
                             QStringLiteral(" 个"),
                         QStringLiteral("提示"), MsgBox::Ok, MsgBox::NoIcon, this);
            break;
        }
        Participants.ids.append(id);
        Participants.count = qint32(Participants.ids.size());
        added.append(id);
    }
    // With nothing new (an empty choice, or every chosen id already present) no notice is sent and
    // nothing is refreshed.
    if (added.isEmpty())
        return;
    // Every earlier participant learns who joined, through the server.
    MemberRecord record;
    record.added = ParticipantBlock::of(added);
    record.conversation = before;
    record.conversation.groupId = 0;
    bool sent = true;
    for (qint32 id : before.ids) {
        if (id == s.ownId())
            continue;
        record.addressee = id;
        // send is called before the && so that every earlier participant is tried even after one
        // failure, while sent records whether any send failed.
        sent = s.link.send(17, record.encode()) && sent;
    }
    // Only the invite from the recipient pane hides the bottom history button.
    if (bottom)
        ImgHistoryBottom->hide();
    RefreshParticipants(true);
    if (!sent)
        MsgBox::Show(QStringLiteral("未能通知其他收件人：与服务器的连接已断开。"), QStringLiteral("错误"), MsgBox::Ok,
                     MsgBox::Critical, this);
}

void TChatingForm::MembersAdded(const ParticipantBlock &conversation, const QList<qint32> &added)
{
    // Applies to the first open window holding the same conversation and stops there. Ids already
    // present or past the limit are skipped without a message, unlike the invite path, which
    // warns.
    for (TChatingForm *w : openWindows()) {
        if (!w->Participants.sameConversation(conversation))
            continue;
        for (qint32 id : added) {
            if (!w->Participants.contains(id) && w->Participants.ids.size() < ParticipantBlock::MaxParticipants)
                w->Participants.ids.append(id);
        }
        w->Participants.count = qint32(w->Participants.ids.size());
        w->RefreshParticipants(true);
        return;
    }
}

void TChatingForm::ImgSendFileClick()
{
    if (SystemMode)
        return;
    const Target t = ChooseTarget(QStringLiteral("请先在 当前对话列表 中选择收件人！"));
    if (!t.window)
        return;
    // Without a transfer hook and without the engine's file service there is no way to send, so
    // this is refused before a file is asked for.
    if (!ChatActions().startTransfer && !m_engine.files) {
        ShowNotAvailable(t.window);
        return;
    }
    auto choose = ChatActions().chooseFile ? ChatActions().chooseFile : builtInChooseFile;
    const QString path = choose(t.window, QStringLiteral("请选择要给 ") + t.nickname + QStringLiteral(" 发送的文件"),
                                QStringLiteral("所有文件 (*)"));
    // An empty path (the chooser cancelled) sends nothing.
    if (!path.isEmpty())
        startTransfer(t, path);
}

void TChatingForm::SendDroppedFile(const QString &path)
{
    if (SystemMode || path.isEmpty())
        return;
    // A drop goes through the same target choice, so in a window with several others it needs a
    // selected recipient, and the file then goes through the two-party window.
    const Target t = ChooseTarget(QStringLiteral("请先在 当前对话列表 中选择收件人！"));
    if (t.window)
        startTransfer(t, path);
}

void TChatingForm::startTransfer(const Target &t, const QString &path)
{
    // The hook comes first, then the engine's own SendFileTo in the target window, and otherwise
    // the not-available box.
    if (ChatActions().startTransfer)
        ChatActions().startTransfer(t.window, path, t.id, t.nickname);
    else if (m_engine.files)
        t.window->SendFileTo(t.id, path);
    else
        ShowNotAvailable(t.window);
}

void TChatingForm::ImgVoiceClick()
{
    if (SystemMode)
        return;
    // A call goes on in the two-party window; the calls check the devices.
    const Target t = ChooseTarget(QStringLiteral("请先在“当前对话列表”中选择您要邀请的开始进行音频对话的人！"));
    if (!t.window)
        return;
    if (!ChatActions().audioCall) {
        ShowNotAvailable(t.window);
        return;
    }
    ChatActions().audioCall(t.window);
}

void TChatingForm::ImgVideoClick()
{
    if (SystemMode)
        return;
    const Target t = ChooseTarget(QStringLiteral("请先在“当前对话列表”中选择您要邀请的开始进行视频对话的人！"));
    if (!t.window)
        return;
    if (!ChatActions().videoCall) {
        ShowNotAvailable(t.window);
        return;
    }
    ChatActions().videoCall(t.window);
}

void TChatingForm::ImgSendSmsClick()
{
    if (!ChatActions().sendToMainProgram) {
        ShowNotAvailable(this);
        return;
    }
    // The block carries no text: a text an earlier hand-over left behind
    // must not come with it.
    QFile content(SmsContentPath());
    if (content.exists() && !content.remove()) {
        MsgBox::Show(QStringLiteral("无法删除短信内容文件 smsContent.txt：") + content.errorString(), QStringLiteral("错误"),
                     MsgBox::Ok, MsgBox::Critical, this);
        return;
    }
    ChatActions().sendToMainProgram(QStringLiteral("1\n"));
}

void TChatingForm::ImgSmsNoticeClick()
{
    if (SystemMode)
        return;
    if (!ChatActions().sendToMainProgram) {
        ShowNotAvailable(this);
        return;
    }
    // The message goes to the main program in smsContent.txt, the offline recipients' mobiles in the block.
    QSaveFile file(SmsContentPath());
    // QSaveFile writes to a temporary file and replaces smsContent.txt only on commit, so a failed
    // write leaves no half-written file. The input's text is GBK-encoded, with faces written as
    // their codes.
    if (!file.open(QIODevice::WriteOnly) || file.write(ToGbk(TextWithFaceCodes(MsgInput->document()))) < 0 ||
        !file.commit()) {
        MsgBox::Show(QStringLiteral("无法写入短信内容文件 smsContent.txt：") + file.errorString(), QStringLiteral("错误"),
                     MsgBox::Ok, MsgBox::Critical, this);
        return;
    }
    QStringList lines{QStringLiteral("1")};
    // Only recipients found in the roster and offline add their mobile line; online recipients and
    // unknown ids add nothing.
    for (qint32 id : recipients()) {
        const EmployeeRecord *e = m_engine.session.roster.FindContactById(id);
        if (e && Presence::IsOffline(e->presence))
            lines.append(e->mobile());
    }
    ChatActions().sendToMainProgram(lines.join(QLatin1Char('\n')));
    // The main program takes the text while the hand-over waits, whether it
    // opens the sender or refuses: a text still there was not taken (no main
    // program, or none that answered) and must not come with a later block.
    QFile::remove(SmsContentPath());
}

void TChatingForm::ImgNetPhoneClick()
{
    if (!ChatActions().sendToMainProgram) {
        ShowNotAvailable(this);
        return;
    }
    ChatActions().sendToMainProgram(QStringLiteral("8"));
}

void TChatingForm::ImgNetDiskClick()
{
    if (!ChatActions().openNetDisk) {
        ShowNotAvailable(this);
        return;
    }
    ChatActions().openNetDisk(this);
}

void TChatingForm::ImgFontClick()
{
    QFont font = MsgInput->font();
    QColor colour = MsgInput->textColor();
    auto choose = ChatActions().chooseFont ? ChatActions().chooseFont : builtInChooseFont;
    // On cancel nothing changes and nothing is stored.
    if (!choose(this, font, colour))
        return;
    // Clamped again because a hooked chooser may return any size: 24 becomes 18 and 6 becomes 9.
    font.setPointSize(std::clamp(font.pointSize(), 9, 18));
    MsgInput->setFont(font);
    MsgInput->setTextColor(colour);
    // The whole input takes the colour, not only what is typed next.
    QTextCursor all(MsgInput->document());
    all.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(colour);
    all.mergeCharFormat(format);
    // Stored under the window's key plus \Font, one value per field, with the colour as the number
    // bgrOf gives and each effect as "1" or "0".
    MessengerStore store(storeKey() + QStringLiteral("\\Font"));
    store.write(QStringLiteral("Name"), font.family());
    store.write(QStringLiteral("Color"), QString::number(bgrOf(colour)));
    store.write(QStringLiteral("Size"), QString::number(font.pointSize()));
    auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    store.write(QStringLiteral("fsBold"), flag(font.bold()));
    store.write(QStringLiteral("fsItalic"), flag(font.italic()));
    store.write(QStringLiteral("fsUnderline"), flag(font.underline()));
    store.write(QStringLiteral("fsStrikeOut"), flag(font.strikeOut()));
}

void TChatingForm::ImgFaceClick()
{
    TSelFaceForm::Open(this, ImgFace);
}

void TChatingForm::ImgBackClick()
{
    TSelBackForm::Open(this, ImgBack);
}

void TChatingForm::ImgColorClick()
{
    TSelColorForm::Open(this, ImgColor, storeKey());
}

void TChatingForm::ImgArrowClick()
{
    // Toggles the pane; the arrow points right while the pane shows and left while it is hidden.
    const bool show = !RecipientPane->isVisible();
    RecipientPane->setVisible(show);
    ImgArrow->setArrowType(show ? Qt::RightArrow : Qt::LeftArrow);
}

void TChatingForm::CaptureClick(bool hideFirst)
{
    if (SystemMode)
        return;
    // Hiding first keeps the chat window out of the captured screen.
    if (hideFirst)
        hide();
    // The capture waits captureDelayMs, so the hide and the menu's closing can take effect on
    // screen first.
    QTimer::singleShot(captureDelayMs, this, [this] {
        if (m_engine.files)
            StartScreenCapture();
        // The window comes back unless the capture window took the screen.
        if (!TCopyScreenForm::current() && !isVisible())
            show();
        // Without a file service no capture starts, the window is shown again, and the
        // not-available box follows.
        if (!m_engine.files)
            ShowNotAvailable(this);
    });
}

void TChatingForm::ShowPersonMenu(qint32 userId)
{
    // Remembers the user for the menu's actions, then opens the menu at the mouse.
    m_personTarget = userId;
    PopupMenuWebPerson->popup(QCursor::pos());
}

void TChatingForm::PersonMenuAction(qint32 userId, int which)
{
    static const QStringList own = {QStringLiteral("不能与您自己对话！"), QStringLiteral("不能给您自己发送文件！"),
                                    QStringLiteral("不能与您自己进行音频对话！"), QStringLiteral("不能与您自己进行视频对话！")};
    // which indexes both the messages and the switch below, so values outside 0..3 are ignored,
    // and so is user id 0.
    if (which < 0 || which > 3 || userId == 0)
        return;
    if (userId == m_engine.ownId()) {
        MsgBox::Info(this, own.at(which));
        return;
    }
    // Only item 0, opening the conversation, works while disconnected.
    if (which > 0 && !m_engine.session.isConnected()) {
        MsgBox::Info(this, offlineText());
        return;
    }
    // The action always runs in the two-party window for the user and userId, not in this window.
    TChatingForm *w = FindChatWindow(ParticipantBlock::of({m_engine.ownId(), userId}), true, m_engine, parentWidget());
    if (!w)
        return;
    w->ForceForeground();
    switch (which) {
    case 0:
        // Announced is set only when the conversation is opened from this menu, before the
        // conversationOpened hook runs.
        w->Announced = true;
        if (ChatActions().conversationOpened)
            ChatActions().conversationOpened(w);
        break;
    case 1: w->ImgSendFileClick(); break;
    case 2: w->ImgVoiceClick(); break;
    case 3: w->ImgVideoClick(); break;
    }
}

