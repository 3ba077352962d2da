/*
 * Builds the messenger's main window and ties it to the engines. The constructor lays out the
 * controls and menus, creates the session, roster tree, chat, call and file-transfer engines, and
 * connects session signals to the widgets; ActiveFormCreate then loads settings, places the
 * window, opens the link server and starts login. Menu actions are reached by object name through
 * item(). Chat windows and contact requests waiting for the user are held in m_alerts and
 * groups->pendingRequests, which drive the blinking tray icon and the message list. Commands for
 * the main program go through LinkCommandText and SendToMainProgram.
 */
#include "quillcastwindow.h"

#include "callpanel.h"
#include "chatactions.h"
#include "chatwindow.h"
#include "colourwindows.h"
#include "edgedock.h"
#include "formparts.h"
#include "groupwindows.h"
#include "notifywindow.h"
#include "messenger/engine/filetransfer.h"
#include "transferwindows.h"

#include <QTextEdit>

#include "appfiles.h"
#include "avsetwizard.h"
#include "gbk.h"
#include "globalhotkey.h"
#include "historywindow.h"
#include "inifile.h"
#include "messagebox.h"
#include "messenger/engine/messengercipher.h"
#include "messenger/engine/messengerstore.h"
#include "sendkeywindow.h"
#include "data/settings.h"
#include "skin.h"
#include "suite/suitelinks.h"
#include "suite/updatepackages.h"
#include "windowlink.h"
#include "windowplacement.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// Every tool button of the window is made here, auto-raised and given an object name and tooltip;
// the caller sets its text, icon and click handling.
QToolButton *button(QWidget *parent, const QString &name, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

// The mail picture beside the mailbox's count: a small envelope.
QPixmap mailPicture()
{
    // The envelope is drawn on a transparent 16×12 pixmap. Its outline uses half-pixel offsets so
    // the antialiased one-pixel lines land on whole pixels, and two lines from the top corners
    // meet at (8, 7) to form the flap.
    QPixmap pixmap(16, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x40, 0x50, 0x80));
    painter.setBrush(QColor(0xFF, 0xF4, 0xD0));
    painter.drawRect(QRectF(0.5, 0.5, 15, 11));
    painter.drawLine(QPointF(0.5, 0.5), QPointF(8, 7));
    painter.drawLine(QPointF(15.5, 0.5), QPointF(8, 7));
    painter.end();
    return pixmap;
}

// The presences of the state menus: (tray item, state item, caption with its accelerator).
struct PresenceItem {
    const char *trayName;
    const char *stateName;
    // text is the presence string itself: the menus pass it to ChoosePresence, and ShowOwnState
    // checks the entry whose text equals the own presence. caption is only what the menu shows.
    QString text;
    QString caption;
};
// One table drives the tray's state submenu, the PopState menu and ShowOwnState's check marks, so
// an entry added here appears in all three. The custom-state items MOther and NS8 are made
// separately.
const QList<PresenceItem> &presenceItems()
{
    static const QList<PresenceItem> items = {
        {"MOnline", "NS1", Presence::Online, QStringLiteral("联机(&O)")},
        {"MBusy", "NS2", Presence::Busy, QStringLiteral("忙碌(&B)")},
        {"MWillBack", "NS3", Presence::BackSoon, QStringLiteral("马上回来(&R)")},
        {"MLeave", "NS4", Presence::Away, QStringLiteral("离开(&A)")},
        {"MPhone", "NS5", Presence::OnPhone, QStringLiteral("接听电话(&P)")},
        {"MRepast", "NS6", Presence::AtLunch, QStringLiteral("外出就餐(&L)")},
        {"NMeeting", "NS7", Presence::InMeeting, QStringLiteral("参加会议(&M)")},
        {"MOffline", "NS9", Presence::AppearOffline, QStringLiteral("显示为脱机(&F)")},
    };
    return items;
}

} // namespace

// The order of construction matters. Controls and menus come first because setSessionItems and the
// session wiring look up actions and widgets. The roster tree needs TrevUserList, chat needs the
// session, calls and files need chat, and wireGroups needs the session and roster tree. The
// lambdas built in buildControls read session only when clicked, by which time it exists.
TQuillcastX::TQuillcastX(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QuillcastX"));
    resize(290, 600);
    buildControls();
    buildMenus();
    session = std::make_unique<TMessengerSession>(settings, roster, this);
    rosterTree = std::make_unique<RosterTree>(TrevUserList, roster);
    chat = std::make_unique<TChatEngine>(*session);
    calls = std::make_unique<TCallEngine>(*chat);
    // The chat windows' audio and video buttons call calls->StartAudioCallFor / StartVideoCallFor.
    calls->windows = this;
    session->hasAudioDevice = AvDevices::HasAudioDevice();
    session->hasVideoDevice = AvDevices::HasVideoDevice();
    OfferVideoCodec(this);
    KeepP2PSessionTimer = new QTimer(this);
    KeepP2PSessionTimer->setInterval(60000);
    // Every 60 s the chat engine is asked to keep all its sessions alive. This timer runs from
    // construction on, whether the user is logged in or not.
    connect(KeepP2PSessionTimer, &QTimer::timeout, this, [this] { chat->KeepAllAlive(); });
    KeepP2PSessionTimer->start();
    setUpEdgeDock();
    chat->view = this;
    // What the chat windows hand on: SMS and the internet phone go to the main program.
    ChatActions().sendToMainProgram = [this](const QString &block) {
        LinkCommandText = block;
        SendToMainProgram(false, false);
    };
    // A chat window's net-disk request does the same as image bar button 9.
    ChatActions().openNetDisk = [this](TChatingForm *) { ImageBarClick(9); };
    // Messages for windows that are not on screen wait in the tray's list.
    ChatActions().queueAlert = [this](TChatingForm *w) { QueueAlert(w); };
    ChatActions().conversationOpened = [this](TChatingForm *w) { DismissAlert(w); };
    ChatActions().audioCall = [this](TChatingForm *w) { calls->StartAudioCallFor(w); };
    ChatActions().videoCall = [this](TChatingForm *w) { calls->StartVideoCallFor(w); };
    ChatActions().callOpen = [this](const TChatingForm *w, bool video) {
        return video ? calls->VideoCallOfWindow(w) != nullptr : calls->AudioCallOfWindow(w) != nullptr;
    };
    ChatActions().callCount = [this](const TChatingForm *w) { return calls->CallCountOfWindow(w); };
    files = std::make_unique<TFileTransfers>(*chat);
    chat->files = files.get();
    // The transfer windows find a conversation's chat window this way: with create true the window
    // is opened but not activated; otherwise only an existing window is looked up, and the result
    // may be null.
    transferWindows = std::make_unique<TransferWindows>(*files, [this](const ParticipantBlock &block, bool create) {
        return create ? OpenChat(block, false) : TChatingForm::FindChatWindow(block, false, *chat);
    });
    wireSession();
    setSessionItems(false);
    wireGroups();
    // The hot key only reaches HotKeyPressed; whether it is registered at all is decided from the
    // settings in ActiveFormCreate.
    hotKey = new GlobalHotKey(this);
    connect(hotKey, &GlobalHotKey::pressed, this, &TQuillcastX::HotKeyPressed);
}

TQuillcastX::~TQuillcastX()
{
    // The hooks are cleared first, so chat windows that outlive this window stop calling into it.
    // ExitRequested is set before the link closes; the loggedOut handler reads it to skip
    // refreshing the tree.
    ChatActions() = ChatActionHooks();
    if (session) {
        session->ExitRequested = true;
        session->link.close();
    }
}

QAction *TQuillcastX::item(const QString &name) const
{
    // Looks the action up by object name anywhere below this window, so the states submenu's own
    // action (MMyState) is found too. An unknown name gives null, and callers use the result
    // without checking, so every name passed must be one created in buildMenus.
    return findChild<QAction *>(name);
}

QAction *TQuillcastX::addItem(QMenu *menu, const QString &name, const QString &text, const std::function<void()> &run)
{
    // Actions are parented to the window rather than the menu, so item() finds them and one action
    // can sit in two menus, as MExit and the auto items do. With no run, the caller connects the
    // action itself.
    auto *action = new QAction(text, this);
    action->setObjectName(name);
    if (run)
        connect(action, &QAction::triggered, this, run);
    menu->addAction(action);
    return action;
}

void TQuillcastX::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    auto *top = new QHBoxLayout;
    Image3 = button(this, QStringLiteral("Image3"), QStringLiteral("我的头像"));
    Image3->setText(QStringLiteral("头像"));
    Image3->setIconSize(QSize(32, 32));
    // The button shows the chosen personal picture, and after the person dialog is accepted it
    // shows the newly chosen one.
    Image3->setIcon(QIcon(PersonPictures::load().chosen()));
    connect(Image3, &QToolButton::clicked, this, [this] {
        TFormPerson dialog(this);
        if (dialog.exec() == QDialog::Accepted)
            Image3->setIcon(QIcon(dialog.chosenPicture));
    });
    auto *state = new ClickLabel(this);
    LabelState = state;
    LabelState->setObjectName(QStringLiteral("LabelState"));
    LabelState->setText(QStringLiteral("未登录"));
    // The state menu opens only while an own record exists, its presence is not Disconnected and
    // the session is connected; otherwise a click does nothing.
    state->onClick = [this] {
        const EmployeeRecord *own = session->OwnRecord();
        if (own && own->presence != Presence::Disconnected && session->isConnected())
            PopState->popup(LabelState->mapToGlobal(QPoint(0, LabelState->height())));
    };
    Image_Menu = button(this, QStringLiteral("Image_Menu"), QStringLiteral("菜单"));
    Image_Menu->setText(QStringLiteral("菜单"));
    // Under the own state: the mail picture and the mailbox's message count.
    auto *stateColumn = new QVBoxLayout;
    stateColumn->setSpacing(1);
    stateColumn->addWidget(LabelState);
    auto *mailRow = new QHBoxLayout;
    mailRow->setSpacing(3);
    auto *envelope = new ClickLabel(this);
    ImgEmail = envelope;
    ImgEmail->setObjectName(QStringLiteral("ImgEmail"));
    ImgEmail->setPixmap(mailPicture());
    ImgEmail->setToolTip(QStringLiteral("新邮件"));
    ImgEmail->setCursor(Qt::PointingHandCursor);
    // The envelope opens the mailbox settings only while the counter is enabled, that is, from
    // StartMailCounter until logout; the count label calls LabelMailClick without this check.
    envelope->onClick = [this] {
        if (LblMailCount->isEnabled())
            LabelMailClick();
    };
    auto *mail = new ClickLabel(QStringLiteral("0"), this);
    LblMailCount = mail;
    LblMailCount->setObjectName(QStringLiteral("LblMailCount"));
    LblMailCount->setToolTip(QStringLiteral("新邮件"));
    LblMailCount->setCursor(Qt::PointingHandCursor);
    // The counter stays disabled until StartMailCounter enables it; the loggedOut handler disables
    // it again and resets it to 0.
    LblMailCount->setEnabled(false);
    mail->onClick = [this] { LabelMailClick(); };
    mailRow->addWidget(ImgEmail);
    mailRow->addWidget(LblMailCount);
    mailRow->addStretch();
    stateColumn->addLayout(mailRow);
    top->addWidget(Image3);
    top->addLayout(stateColumn, 1);
    top->addWidget(Image_Menu);
    layout->addLayout(top);

    auto *middle = new QHBoxLayout;
    auto *bar = new QVBoxLayout;
    // There is one tooltip for each of the nine image bar buttons, in button order.
    static const QStringList hints = {QStringLiteral("发送短信"), QStringLiteral("发送邮件"), QStringLiteral("发送传真"),
                                      QStringLiteral("发送彩信"), QStringLiteral("发送语音"), QStringLiteral("数据引擎"),
                                      QStringLiteral("抽奖"),     QStringLiteral("网络电话"), QStringLiteral("网络硬盘")};
    // Buttons Image_1 to Image_9 show the last two characters of their tooltip and pass their
    // number to ImageBarClick: 9 opens the net disk page, and the others send their number to the
    // main program.
    for (int n = 1; n <= 9; ++n) {
        QToolButton *b = button(this, QStringLiteral("Image_%1").arg(n), hints.at(n - 1));
        b->setText(hints.at(n - 1).right(2));
        connect(b, &QToolButton::clicked, this, [this, n] { ImageBarClick(n); });
        ImageBar.append(b);
        bar->addWidget(b);
    }
    ImageBrand = button(this, QStringLiteral("ImageBrand"), QStringLiteral("打开Qora"));
    ImageBrand->setText(QStringLiteral("平台"));
    // The brand button only asks the main program to show itself, or starts that program when it
    // is not running.
    connect(ImageBrand, &QToolButton::clicked, this, [this] { SendToMainProgram(true, false); });
    bar->addWidget(ImageBrand);
    bar->addStretch();
    middle->addLayout(bar);

    auto *center = new QVBoxLayout;
    // The login panel and the tree share the centre. loginStarted shows the panel and hides the
    // tree; loginCompleted, offlineRoster and loggedOut bring the tree back.
    PanelLogin = new QWidget(this);
    PanelLogin->setObjectName(QStringLiteral("PanelLogin"));
    auto *loginLayout = new QVBoxLayout(PanelLogin);
    LabelLogin = new QLabel(QStringLiteral("正在登录..."), PanelLogin);
    LabelLogin->setObjectName(QStringLiteral("LabelLogin"));
    Gauge1 = new QProgressBar(PanelLogin);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    auto *cancel = new ClickLabel(QStringLiteral("取消登录"), PanelLogin);
    LabelCancelLogin = cancel;
    LabelCancelLogin->setObjectName(QStringLiteral("LabelCancelLogin"));
    // Cancelling goes through MConnect, whose handler logs out while its caption is the cancel
    // caption set by loginStarted.
    cancel->onClick = [this] { item(QStringLiteral("MConnect"))->trigger(); };
    loginLayout->addStretch();
    loginLayout->addWidget(LabelLogin, 0, Qt::AlignHCenter);
    loginLayout->addWidget(Gauge1);
    loginLayout->addWidget(LabelCancelLogin, 0, Qt::AlignHCenter);
    loginLayout->addStretch();
    PanelLogin->hide();
    TrevUserList = new QTreeWidget(this);
    TrevUserList->setObjectName(QStringLiteral("TrevUserList"));
    TrevUserList->setHeaderHidden(true);
    TrevUserList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TrevUserList, &QTreeWidget::itemDoubleClicked, this, [this] { TrevUserListDblClick(); });
    connect(TrevUserList, &QTreeWidget::customContextMenuRequested, this, &TQuillcastX::popupTreeMenu);
    // The contact items follow the selection: sending and calling need a contact node and a
    // LoggedIn session, and history needs a contact node and historyReadable(). setSessionItems
    // sets the same items on login changes without looking at the selection.
    connect(TrevUserList, &QTreeWidget::currentItemChanged, this, [this] {
        const bool contact = RosterTree::kind(TrevUserList->currentItem()) == ContactNode;
        for (const char *name : {"MSendMsg", "MSendFile", "MSendVoice", "MSendVideo", "NR1", "NR2", "NR3", "NR4"})
            item(QString::fromLatin1(name))->setEnabled(contact && session->state() == TMessengerSession::LoggedIn);
        for (const char *name : {"MShowHistory", "NR5"})
            item(QString::fromLatin1(name))->setEnabled(contact && historyReadable());
    });
    center->addWidget(PanelLogin, 1);
    center->addWidget(TrevUserList, 1);
    middle->addLayout(center, 1);
    layout->addLayout(middle, 1);

    auto *search = new QHBoxLayout;
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setPlaceholderText(QStringLiteral("搜索网页..."));
    // Pressing Enter in the field and clicking the search button both run SearchWeb on the field's
    // text.
    connect(Edit1, &QLineEdit::returnPressed, this, &TQuillcastX::SearchWeb);
    Image10 = button(this, QStringLiteral("Image10"), QStringLiteral("搜索"));
    Image10->setText(QStringLiteral("搜索"));
    connect(Image10, &QToolButton::clicked, this, &TQuillcastX::SearchWeb);
    search->addWidget(Edit1, 1);
    search->addWidget(Image10);
    layout->addLayout(search);

    auto *bottom = new QHBoxLayout;
    auto *invite = new ClickLabel(QStringLiteral("邀请"), this);
    Label1 = invite;
    Label1->setObjectName(QStringLiteral("Label1"));
    invite->onClick = [this] { groups->Label1Click(); };
    auto *reconnect = new ClickLabel(QStringLiteral("重新登录"), this);
    LabelReconnect = reconnect;
    LabelReconnect->setObjectName(QStringLiteral("LabelReconnect"));
    // The label works as a toggle, decided by its own text. Under the log-in-again caption it
    // starts a login; under any other caption it logs out and restores the log-in-again caption.
    reconnect->onClick = [this] {
        if (LabelReconnect->text() == QStringLiteral("重新登录")) {
            session->TimerAutoConnect.stop();
            // Logging in straight from the stored settings needs an address, a positive port, a
            // user name and a password; if any is missing, the login dialog asks instead. The tree
            // is cleared and the label switches to the cancel caption before connecting.
            if (!settings.serverAddress.isEmpty() && settings.serverPort > 0 && !settings.userName.isEmpty() &&
                !settings.password.isEmpty()) {
                rosterTree->Clear();
                LabelReconnect->setText(QStringLiteral("取消登录"));
                session->LoadUserSettings();
                session->ConnectAndLogin();
            } else {
                ShowLoginDialog();
            }
        } else {
            session->ClientLogout();
            LabelReconnect->setText(QStringLiteral("重新登录"));
        }
    };
    bottom->addWidget(Label1);
    bottom->addStretch();
    bottom->addWidget(LabelReconnect);
    layout->addLayout(bottom);
}

void TQuillcastX::buildMenus()
{
    // PopState, PopFile and PopTray are created first because every item below goes into one of
    // them.
    PopState = new QMenu(this);
    PopState->setObjectName(QStringLiteral("PopState"));
    PopFile = new QMenu(this);
    PopFile->setObjectName(QStringLiteral("PopFile"));
    PopTray = new QMenu(this);
    PopTray->setObjectName(QStringLiteral("PopTray"));

    addItem(PopTray, QStringLiteral("MOpen"), QStringLiteral("打开主窗口"), [this] { TrayDoubleClick(); });
    // The states submenu belongs to the tray menu, and the end of buildMenus inserts the same
    // submenu into PopFile. Its menu action is named MMyState so setSessionItems can enable it by
    // name.
    auto *states = PopTray->addMenu(QStringLiteral("我的状态"));
    states->menuAction()->setObjectName(QStringLiteral("MMyState"));
    for (const PresenceItem &p : presenceItems()) {
        const QString text = p.text;
        // The tray item and the state-menu item send the same presence text. Both are checkable,
        // and ShowOwnState keeps the two checks in step with the own presence.
        QAction *tray = addItem(states, QString::fromLatin1(p.trayName), p.caption, [this, text] { session->ChoosePresence(text); });
        QAction *state = addItem(PopState, QString::fromLatin1(p.stateName), p.caption, [this, text] { session->ChoosePresence(text); });
        tray->setCheckable(true);
        state->setCheckable(true);
    }
    // Sets a custom state of at most 20 typed characters, trimmed. An empty text, a cancelled box
    // or a missing own record sends nothing. MOther and NS8 both run this.
    auto other = [this] {
        const QString text = InputBox(QStringLiteral("输入"), QStringLiteral("您要将当前的状态更改为："), QString(), 20, this);
        if (!text.trimmed().isEmpty() && session->OwnRecord())
            session->SendPresence(text.trimmed(), false);
    };
    addItem(states, QStringLiteral("MOther"), QStringLiteral("其他(&T)..."), other)->setCheckable(true);
    addItem(PopState, QStringLiteral("NS8"), QStringLiteral("其他(&T)..."), other)->setCheckable(true);
    // The two auto items have no triggered handler; toggled is connected instead, so both a click
    // and ActiveFormCreate's setChecked reach the session whenever the check changes.
    QAction *autoLeave = addItem(PopTray, QStringLiteral("MAutoLeave"), QStringLiteral("自动离开"), nullptr);
    autoLeave->setCheckable(true);
    connect(autoLeave, &QAction::toggled, this, [this](bool on) { session->SetAutoLeave(on); });
    QAction *autoBusy = addItem(PopTray, QStringLiteral("MAutoBusy"), QStringLiteral("全屏时自动忙碌"), nullptr);
    autoBusy->setCheckable(true);
    connect(autoBusy, &QAction::toggled, this, [this](bool on) { session->SetAutoBusy(on); });
    PopTray->addSeparator();
    addItem(PopTray, QStringLiteral("MExit"), QStringLiteral("退出(&X)"), [this] { MExitClick(); });

    // MConnect doubles as cancel. While it carries the cancel caption and the session is not
    // logged out, it logs out; otherwise it stops the automatic reconnect and opens the login
    // dialog.
    addItem(PopFile, QStringLiteral("MConnect"), QStringLiteral("登录(&I)"), [this] {
        if (item(QStringLiteral("MConnect"))->text() == QStringLiteral("取消登录(&I)") &&
            session->state() != TMessengerSession::LoggedOut) {
            session->ClientLogout();
        } else {
            session->TimerAutoConnect.stop();
            ShowLoginDialog();
        }
    });
    addItem(PopFile, QStringLiteral("MDisconnect"), QStringLiteral("注销(&D)"), [this] { session->ClientLogout(); });
    addItem(PopFile, QStringLiteral("MConnectSet"), QStringLiteral("系统设置(&S)..."), [this] { ShowSystemSet(); });
    PopFile->addSeparator();
    addItem(PopFile, QStringLiteral("MSendMsg"), QStringLiteral("发送消息"), [this] { TrevUserListDblClick(); });
    addItem(PopFile, QStringLiteral("MSendFile"), QStringLiteral("发送文件"), [this] { ContactAction(SendFileAction); });
    addItem(PopFile, QStringLiteral("MSendVoice"), QStringLiteral("语音对话"), [this] { ContactAction(AudioCallAction); });
    addItem(PopFile, QStringLiteral("MSendVideo"), QStringLiteral("视频对话"), [this] { ContactAction(VideoCallAction); });
    // The history of the selected colleague (any open history window is closed first).
    const auto showHistory = [this] {
        QTreeWidgetItem *node = TrevUserList->currentItem();
        if (RosterTree::kind(node) != ContactNode)
            return;
        const qint32 id = RosterTree::nodeId(node);
        if (id == session->ownId()) {
            MsgBox::Show(QStringLiteral("不存在与您自己的对话记录！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
            return;
        }
        const EmployeeRecord *e = roster.FindContactById(id);
        THistoryForm::Open(HistoryFolderOf(settings), session->ownId(), id, e ? e->nickname : QString::number(id), 0, this);
    };
    addItem(PopFile, QStringLiteral("MShowHistory"), QStringLiteral("聊天记录"), showHistory);
    addItem(PopFile, QStringLiteral("MAVSets"), QStringLiteral("音视频设置向导"), [this] { RunAvSetWizard(this); });
    // This item is hidden. The profile dialog is created on first use and shown, later triggers
    // only raise it, and setSessionItems disables the item at logout.
    addItem(PopFile, QStringLiteral("MChangeNameAndPassword"), QStringLiteral("修改昵称和密码"), [this] {
        if (!profileForm) {
            profileForm = new TChangeNameAndPasswordForm(*session, this);
            profileForm->show();
        }
        profileForm->raise();
    })
        ->setVisible(false);
    PopFile->addSeparator();
    addItem(PopFile, QStringLiteral("N14"), QStringLiteral("帮助"), [this] { N14Click(); });
    addItem(PopFile, QStringLiteral("N16"), QStringLiteral("关于"), [this] { TAboutForm(this).exec(); });
    PopFile->addSeparator();
    // MExit sits in both the tray menu and PopFile as the same action object.
    PopFile->addAction(item(QStringLiteral("MExit")));
    connect(Image_Menu, &QToolButton::clicked, this,
            [this] { PopFile->popup(Image_Menu->mapToGlobal(QPoint(0, Image_Menu->height()))); });

    // The tree's menus.
    PpMenuRight = new QMenu(this);
    PpMenuRight->setObjectName(QStringLiteral("PpMenuRight"));
    PpMenuRight2 = new QMenu(this);
    PpMenuRight2->setObjectName(QStringLiteral("PpMenuRight2"));
    addItem(PpMenuRight, QStringLiteral("NR1"), QStringLiteral("发送即时消息"), [this] { TrevUserListDblClick(); });
    addItem(PpMenuRight, QStringLiteral("NR2"), QStringLiteral("发送文件"), [this] { ContactAction(SendFileAction); });
    addItem(PpMenuRight, QStringLiteral("NR3"), QStringLiteral("语音对话"), [this] { ContactAction(AudioCallAction); });
    addItem(PpMenuRight, QStringLiteral("NR4"), QStringLiteral("视频对话"), [this] { ContactAction(VideoCallAction); });
    addItem(PpMenuRight, QStringLiteral("NR5"), QStringLiteral("聊天记录"), showHistory);
    PpMenuRight->addSeparator();
    // Each pair is an item name and the command code sent for the selected contact. oneTexts lines
    // up with these pairs by index, so the two lists must keep the same order and length.
    const QList<QPair<QString, QString>> one = {{QStringLiteral("S1"), QStringLiteral("1")}, {QStringLiteral("M3"), QStringLiteral("2")},
                                                {QStringLiteral("F1"), QStringLiteral("3")}, {QStringLiteral("S2"), QStringLiteral("4")},
                                                {QStringLiteral("W2"), QStringLiteral("5")}, {QStringLiteral("S3"), QStringLiteral("8")}};
    static const QStringList oneTexts = {QStringLiteral("发送短信"), QStringLiteral("发送邮件"), QStringLiteral("发送传真"),
                                         QStringLiteral("发送彩信"), QStringLiteral("发送语音"), QStringLiteral("拨打网络电话")};
    for (int i = 0; i < one.size(); ++i) {
        const QString command = one.at(i).second;
        addItem(PpMenuRight, one.at(i).first, oneTexts.at(i), [this, command] { SendOneToPravik(command); });
    }
    addItem(PpMenuRight2, QStringLiteral("NOpenGroup"), QStringLiteral("打开组"), [this] { NOpenGroupClick(); });
    addItem(PpMenuRight2, QStringLiteral("NOpenQun"), QStringLiteral("群聊"), [this] { TrevUserListDblClick(); });
    // The group items: the tree's menu of groups and the contact's menu (which acts on its group).
    const std::function<void()> newQun = [this] { groups->NNewGroupClick(true); };
    const std::function<void()> newZu = [this] { groups->NNewGroupClick(false); };
    const std::function<void()> delGroup = [this] { groups->NDelGroupClick(); };
    const std::function<void()> addMember = [this] { groups->NAddGroupMemberClick(); };
    const std::function<void()> outside = [this] { groups->N12Click(); };
    addItem(PpMenuRight2, QStringLiteral("MenuItem9"), QStringLiteral("添加新群"), newQun);
    addItem(PpMenuRight2, QStringLiteral("N13"), QStringLiteral("添加新组"), newZu);
    addItem(PpMenuRight2, QStringLiteral("NDelGroup2"), QStringLiteral("删除群组"), delGroup);
    addItem(PpMenuRight2, QStringLiteral("MenuItem11"), QStringLiteral("添加成员"), addMember);
    addItem(PpMenuRight2, QStringLiteral("L1"), QStringLiteral("添加外部联系人"), outside);
    PpMenuRight->addSeparator();
    addItem(PpMenuRight, QStringLiteral("B1"), QStringLiteral("查看联系人信息"), [this] { groups->B1Click(); });
    addItem(PpMenuRight, QStringLiteral("NNewGroup"), QStringLiteral("添加新群"), newQun);
    addItem(PpMenuRight, QStringLiteral("G2"), QStringLiteral("添加新组"), newZu);
    addItem(PpMenuRight, QStringLiteral("NDelGroup"), QStringLiteral("删除群组"), delGroup);
    addItem(PpMenuRight, QStringLiteral("NAddGroupMember"), QStringLiteral("添加成员"), addMember);
    addItem(PpMenuRight, QStringLiteral("NRemoveFromGroup"), QStringLiteral("删除联系人"), [this] { groups->NRemoveFromGroupClick(); });
    addItem(PpMenuRight, QStringLiteral("N12"), QStringLiteral("添加外部联系人"), outside);
    PpMenuRight2->addSeparator();
    // Each group command sends its code with the addresses of the whole group through
    // SendTopravik; groupTexts lines up with these pairs by index.
    const QList<QPair<QString, QString>> group = {{QStringLiteral("G1"), QStringLiteral("1")}, {QStringLiteral("NSendMail"), QStringLiteral("2")},
                                                  {QStringLiteral("M1"), QStringLiteral("3")}, {QStringLiteral("W1"), QStringLiteral("4")},
                                                  {QStringLiteral("M2"), QStringLiteral("5")}};
    static const QStringList groupTexts = {QStringLiteral("群发短信"), QStringLiteral("群发邮件"), QStringLiteral("群发传真"),
                                           QStringLiteral("群发彩信"), QStringLiteral("群发语音")};
    for (int i = 0; i < group.size(); ++i) {
        const QString command = group.at(i).second;
        addItem(PpMenuRight2, group.at(i).first, groupTexts.at(i), [this, command] { SendTopravik(command); });
    }
    // The same group items in the contact's menu act on its parent.
    PpMenuRight->addSeparator();
    addItem(PpMenuRight, QStringLiteral("NSendSmsGrp"), QStringLiteral("给本组发短信"), [this] { SendTopravik(QStringLiteral("1")); });

    // Without a system tray, TrayIcon stays null and every use checks for that. The message list
    // and the pop-up notices then take over the tray's blinking and balloons.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon = new QSystemTrayIcon(this);
        TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
        TrayIcon->setIcon(QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                              : QApplication::windowIcon());
        TrayIcon->setContextMenu(PopTray);
        // A double click takes the first waiting item or restores the window. A single click opens
        // the message list, or restores the window when nothing waits and ShowMessageList returns
        // null.
        connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick)
                TrayDoubleClick();
            else if (reason == QSystemTrayIcon::Trigger && !ShowMessageList())
                restoreFromTray();
        });
        TrayIcon->show();
    }
    // The tray's menu is reachable from the window too.
    auto *trayButton = new QAction(QStringLiteral("我的状态"), this);
    Q_UNUSED(trayButton);
    // The same states submenu and auto items are inserted into PopFile, so their check marks are
    // shared by both menus.
    PopFile->insertMenu(item(QStringLiteral("MConnect")), states);
    PopFile->insertAction(item(QStringLiteral("MConnectSet")), autoLeave);
    PopFile->insertAction(item(QStringLiteral("MConnectSet")), autoBusy);
}

void TQuillcastX::wireGroups()
{
    // The group actions take the session and roster tree by reference, so they are created after
    // both, and they receive every otherRecord the session emits.
    groups = std::make_unique<TGroupActions>(*session, *rosterTree, this);
    connect(session.get(), &TMessengerSession::otherRecord, groups.get(), &TGroupActions::handleRecord);
    // Returns false for a cancelled box and for an empty entry alike.
    groups->hooks.inputText = [this](const QString &caption, const QString &prompt, int maxLength, QString *text) {
        *text = InputBox(caption, prompt, QString(), maxLength, this);
        return !text->isEmpty();
    };
    // The picker is modal; picked is filled with the ids only when the dialog is accepted.
    groups->hooks.pickContacts = [this](QList<qint32> *picked) {
        TSelMemberForm picker(roster, session->ownId(), this);
        if (picker.exec() != QDialog::Accepted)
            return false;
        *picked = picker.picked();
        return true;
    };
    groups->hooks.showDetails = [this](const ContactDetails &details) {
        auto *window = new TFormShowUser(details, this);
        window->show();
        window->raise();
    };
    groups->hooks.membersJoined = &TChatingForm::MembersAdded;
    // The tray blinks while chat windows or requests wait.
    m_alertBlink = new QTimer(this);
    m_alertBlink->setObjectName(QStringLiteral("AlertBlink"));
    m_alertBlink->setInterval(500);
    connect(m_alertBlink, &QTimer::timeout, this, [this] {
        // Windows freed while they waited leave nothing to blink for.
        if (AlertQueue().isEmpty() && groups->pendingRequests.isEmpty()) {
            updateAlertBlink();
            return;
        }
        // Without a tray the timer still runs but changes nothing here; the message list shows
        // what waits instead.
        if (TrayIcon) {
            const bool on = TrayIcon->property("alertOn").toBool();
            TrayIcon->setProperty("alertOn", !on);
            const QIcon own = windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : windowIcon();
            TrayIcon->setIcon(on ? own : style()->standardIcon(QStyle::SP_MessageBoxInformation));
        }
    });
    groups->hooks.requestsChanged = [this] { alertsChanged(); };
    // The list closes once the mouse has stayed away from it and the tray icon.
    m_listAway = new QTimer(this);
    m_listAway->setInterval(100);
    connect(m_listAway, &QTimer::timeout, this, [this] {
        const QPoint at = QCursor::pos();
        const bool near = messageList && messageList->isVisible() &&
                          (messageList->frameGeometry().contains(at) || (TrayIcon && TrayIcon->geometry().contains(at)));
        m_listAwayMs = near ? 0 : m_listAwayMs + m_listAway->interval();
        if (!messageList || !messageList->isVisible() || m_listAwayMs >= messageListLingerMs) {
            m_listAway->stop();
            if (messageList)
                messageList->hide();
        }
    });
}

QList<TChatingForm *> TQuillcastX::AlertQueue() const
{
    // The queue holds QPointers, so a chat window freed while it waited appears here as null and
    // is skipped. The order is the order of arrival.
    QList<TChatingForm *> windows;
    for (const QPointer<TChatingForm> &w : m_alerts) {
        if (w)
            windows.append(w);
    }
    return windows;
}

void TQuillcastX::QueueAlert(TChatingForm *window)
{
    // A window already in the queue only refreshes the list; one already announced or already on
    // screen is not queued. Setting Announced keeps later messages for the same hidden window from
    // queuing it twice.
    if (!window)
        return;
    if (AlertQueue().contains(window)) {
        refillMessageList();
        return;
    }
    if (window->Announced || window->isVisible())
        return;
    window->Announced = true;
    m_alerts.append(window);
    alertsChanged();
}

void TQuillcastX::DismissAlert(TChatingForm *window)
{
    // Only a window that was actually queued changes anything: it leaves the queue, the blink is
    // rechecked and an open list is refilled.
    if (!m_alerts.removeAll(window))
        return;
    updateAlertBlink();
    refillMessageList();
}

void TQuillcastX::ShowAlertWindow(TChatingForm *window)
{
    // The window is taken from the queue and brought forward; updating the blink and the list is
    // left to the caller's alertTaken.
    m_alerts.removeAll(window);
    if (window)
        window->ForceForeground();
}

void TQuillcastX::alertsChanged()
{
    // After any change the blink starts or stops and an open list is refilled.
    updateAlertBlink();
    refillMessageList();
    // Without a tray nothing would blink: the list itself shows what waits.
    if (!TrayIcon && (!AlertQueue().isEmpty() || !groups->pendingRequests.isEmpty()))
        ShowMessageList();
}

void TQuillcastX::updateAlertBlink()
{
    // Anything waiting keeps the blink running. When nothing waits, only a running blink is
    // stopped: the tray icon goes back to the window icon, alertOn is cleared and ShowOwnState
    // rewrites the tray tooltip.
    if (!AlertQueue().isEmpty() || !groups->pendingRequests.isEmpty()) {
        if (!m_alertBlink->isActive())
            m_alertBlink->start();
        return;
    }
    if (!m_alertBlink->isActive())
        return;
    m_alertBlink->stop();
    if (TrayIcon) {
        TrayIcon->setProperty("alertOn", false);
        TrayIcon->setIcon(windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : windowIcon());
    }
    ShowOwnState();
}

void TQuillcastX::refillMessageList()
{
    // A hidden or missing list is not refilled; ShowMessageList fills it when it opens.
    if (auto *list = qobject_cast<TFormMess *>(messageList.data()); list && list->isVisible())
        list->Fill();
}

QWidget *TQuillcastX::OpenRequest(const ContactRequestRecord &record)
{
    // A record whose state is 'e' opens no window and returns null.
    if (record.state == 'e')
        return nullptr;
    auto *window = new TFormRequest(record, *groups, this);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QWidget *TQuillcastX::ShowMessageList()
{
    // Returns null when nothing waits, which a tray click treats as "restore the window". A hidden
    // list is deleted and rebuilt so it carries the current user name; the QPointer becomes null
    // on delete, which the next check relies on.
    if (groups->pendingRequests.isEmpty() && AlertQueue().isEmpty())
        return nullptr;
    if (messageList && !messageList->isVisible())
        delete messageList.data();
    if (!messageList) {
        MessageListSource source;
        // The source gives the list live access: waiting windows and requests are read each time
        // it fills, and taking one goes back through this window.
        source.waitingWindows = [this] {
            QList<QWidget *> windows;
            for (TChatingForm *w : AlertQueue())
                windows.append(w);
            return windows;
        };
        // These casts hold because waitingWindows fills the list only with AlertQueue's chat
        // windows.
        source.windowLine = [](QWidget *w) { return static_cast<TChatingForm *>(w)->WaitingConversationText(); };
        source.takeWindow = [this](QWidget *w) { ShowAlertWindow(static_cast<TChatingForm *>(w)); };
        source.requests = [this]() -> QList<ContactRequestRecord> & { return groups->pendingRequests; };
        source.openRequest = [this](const ContactRequestRecord &r) { OpenRequest(r); };
        source.allTaken = [this] { updateAlertBlink(); };
        source.ownUserName = settings.userName;
        messageList = new TFormMess(source, this);
    }
    static_cast<TFormMess *>(messageList.data())->Fill();
    messageList->show();
    messageList->raise();
    // Only with a tray does the list close by itself once the mouse stays away; without one it
    // stays open until something hides it.
    if (TrayIcon) {
        m_listAwayMs = 0;
        m_listAway->start();
    }
    return messageList;
}

void TQuillcastX::TrayDoubleClick()
{
    // Requests come before chat windows: the oldest request is removed and opened, otherwise the
    // oldest waiting window comes forward. When nothing waits the window is restored and the list
    // left as it is.
    if (!groups->pendingRequests.isEmpty()) {
        OpenRequest(groups->pendingRequests.takeFirst());
    } else if (!AlertQueue().isEmpty()) {
        ShowAlertWindow(AlertQueue().first());
    } else {
        restoreFromTray();
        return;
    }
    alertTaken();
}

void TQuillcastX::HotKeyPressed()
{
    // With the hot key turned off in settings a press does nothing. Otherwise the oldest waiting
    // window comes forward, and the blink and list are rechecked even when nothing waited.
    if (!settings.hotKeyOn)
        return;
    if (!AlertQueue().isEmpty())
        ShowAlertWindow(AlertQueue().first());
    alertTaken();
}

void TQuillcastX::alertTaken()
{
    // The blink stops if nothing else waits, and the list is hidden whether or not anything is
    // left in it.
    updateAlertBlink();
    if (messageList)
        messageList->hide();
}

void TQuillcastX::ContactAction(ContactActionKind which)
{
    QTreeWidgetItem *node = TrevUserList->currentItem();
    // Needs a selected contact and a LoggedIn, connected session. Choosing one's own id shows a
    // notice selected by which, so the texts are in the order file, audio, video.
    if (RosterTree::kind(node) != ContactNode || session->state() != TMessengerSession::LoggedIn ||
        !session->isConnected())
        return;
    const qint32 id = RosterTree::nodeId(node);
    if (id == session->ownId()) {
        static const QStringList own = {QStringLiteral("不能给您自己发送文件！"), QStringLiteral("不能与您自己进行音频对话！"),
                                        QStringLiteral("不能与您自己进行视频对话！")};
        MsgBox::Show(own.at(which), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    // Opens and activates the two-person chat window, then hands over to that window's own file,
    // voice or video button handler.
    TChatingForm *w = OpenChat(ParticipantBlock::of({session->ownId(), id}), true);
    if (!w)
        return;
    switch (which) {
    case SendFileAction: w->ImgSendFileClick(); break;
    case AudioCallAction: w->ImgVoiceClick(); break;
    case VideoCallAction: w->ImgVideoClick(); break;
    }
}

void TQuillcastX::N14Click()
{
    // The guide is a file in the program directory; a missing file and a failed opener each get
    // their own notice.
    const QString guide = AppFile(QStringLiteral("help.chm"));
    if (!QFileInfo::exists(guide))
        MsgBox::Show(NotInstalledText(QStringLiteral("使用指南 help.chm")), QStringLiteral("提示"), MsgBox::Ok,
                     MsgBox::Information, this);
    else if (!PageOpener()(QUrl::fromLocalFile(guide)))
        MsgBox::Show(QStringLiteral("没有可以打开使用指南的程序。"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information,
                     this);
}

void TQuillcastX::wireSession()
{
    TMessengerSession *s = session.get();
    connect(s, &TMessengerSession::balloon, this, &TQuillcastX::showBalloon);
    connect(s, &TMessengerSession::loginStarted, this, [this] {
        // During login MConnect carries the cancel caption that its handler tests, the reconnect
        // label is hidden, and the panel replaces the tree with the gauge at 0.
        item(QStringLiteral("MConnect"))->setText(QStringLiteral("取消登录(&I)"));
        LabelReconnect->hide();
        Gauge1->setValue(0);
        PanelLogin->show();
        LabelCancelLogin->show();
        TrevUserList->hide();
        // The panel is painted now while user input stays queued.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    // The gauge follows the download at most every 40 ms: a download of
    // thousands of records redraws it no more often than the eye can see.
    auto *gaugeTimer = new QTimer(this);
    // Progress updates are coalesced: each downloadProgress only stores its values and starts this
    // single-shot timer if it is idle, so the gauge updates at most once per 40 ms, always to the
    // latest values.
    gaugeTimer->setSingleShot(true);
    gaugeTimer->setInterval(40);
    connect(gaugeTimer, &QTimer::timeout, this, [this] {
        // The range is reset only when the total has changed, and before the value is set.
        if (Gauge1->maximum() != m_gaugeMost)
            Gauge1->setRange(0, m_gaugeMost);
        Gauge1->setValue(m_gaugeValue);
    });
    connect(s, &TMessengerSession::downloadProgress, this, [this, gaugeTimer](int index, int count) {
        // A count of 0 gives a maximum of 1, so the range is never 0..0; an index of 7 out of 5 is
        // clamped to 5.
        m_gaugeMost = std::max(1, count);
        m_gaugeValue = std::clamp(index, 0, m_gaugeMost);
        if (!gaugeTimer->isActive())
            gaugeTimer->start();
    });
    connect(s, &TMessengerSession::rosterReady, this, [this] {
        // Once the roster arrives, items are enabled, mail polling starts, and the tree learns its
        // owner and connection. The user's colour is applied before the build, then both folders
        // are collapsed. The tree stays hidden until loginCompleted shows it.
        setSessionItems(true);
        StartMailCounter();
        LabelCancelLogin->hide();
        rosterTree->ownId = session->ownId();
        rosterTree->connected = session->isConnected();
        // Hidden until login complete: the tree is built and counted out of
        // view, after the window took the user's colour.
        TrevUserList->hide();
        ApplyInterfaceColor(StoredInterfaceColor(settings.userName));
        rosterTree->BuildRoster(0, true);
        if (rosterTree->OnlineFolder)
            rosterTree->OnlineFolder->setExpanded(false);
        if (rosterTree->OfflineFolder)
            rosterTree->OfflineFolder->setExpanded(false);
        TrevUserList->hide();
        ShowOwnState();
    });
    connect(s, &TMessengerSession::loginCompleted, this, [this] {
        TrevUserList->show();
        PanelLogin->hide();
        LabelReconnect->hide();
    });
    // Looks up one contact through SendWithOtherSock using the session's connection settings. It
    // gives false while disconnected, and otherwise whatever DecodeContactLookup returns.
    rosterTree->lookupContact = [this](qint32 userId, EmployeeRecord *employee) {
        if (!session->isConnected())
            return false;
        return DecodeContactLookup(SendWithOtherSock(session->connection, EncodeContactLookup(userId), 477), employee);
    };
    connect(s, &TMessengerSession::membershipsReady, this, [this] {
        // Once memberships are known, linked contacts are placed and the group counts recounted.
        rosterTree->PlaceLinkedContacts();
        rosterTree->UpdateGroupCounts();
    });
    connect(s, &TMessengerSession::offlineRoster, this, [this] {
        // For an offline roster the items go back to the logged-out state, and the tree is built
        // with owner −1 and not connected. Linked contacts and counts are handled only when the
        // build produced a top-level node.
        setSessionItems(false);
        LabelReconnect->setText(QStringLiteral("重新登录"));
        LabelReconnect->show();
        rosterTree->ownId = -1;
        rosterTree->connected = false;
        rosterTree->BuildRoster(0);
        if (TrevUserList->topLevelItemCount() > 0) {
            rosterTree->PlaceLinkedContacts();
            rosterTree->UpdateGroupCounts();
        }
        PanelLogin->hide();
        TrevUserList->show();
    });
    // Presence changes come in bursts: the nodes change at once, the counts once after the burst.
    m_countsTimer = new QTimer(this);
    // A single-shot timer with zero interval restarts if started while pending, so a burst of
    // presence changes handled in one pass of the event loop recounts the groups only once,
    // afterwards.
    m_countsTimer->setSingleShot(true);
    m_countsTimer->setInterval(0);
    connect(m_countsTimer, &QTimer::timeout, this, [this] {
        rosterTree->connected = session->isConnected();
        rosterTree->UpdateGroupCounts();
    });
    connect(s, &TMessengerSession::colleagueJoined, this, [this](qint32 id) { rosterTree->AddColleague(id); });
    // Each change refreshes that contact's nodes at once, the counts later, and every chat window
    // that shows the contact.
    connect(s, &TMessengerSession::presenceChanged, this, [this](qint32 id, const QString &) {
        rosterTree->RefreshContactNodes(id, false);
        m_countsTimer->start();
        RefreshChatWindows(id);
    });
    connect(s, &TMessengerSession::nicknameChanged, this, [this](qint32 id) {
        rosterTree->RefreshContactNodes(id, true);
        RefreshChatWindows(id);
    });
    connect(s, &TMessengerSession::ownStateChanged, this, &TQuillcastX::ShowOwnState);
    connect(s, &TMessengerSession::loggedOut, this, [this] {
        // At logout the mail counter stops and goes back to a disabled 0. Unless the program is
        // exiting or the tree is empty, every employee's nodes are refreshed after the tree has
        // been marked not connected.
        setSessionItems(false);
        PanelLogin->hide();
        LabelReconnect->setText(QStringLiteral("重新登录"));
        LabelReconnect->show();
        StopMailCounter();
        LblMailCount->setText(QStringLiteral("0"));
        LblMailCount->setEnabled(false);
        rosterTree->connected = false;
        if (!session->ExitRequested && TrevUserList->topLevelItemCount() > 0) {
            for (const EmployeeRecord &e : roster.employees)
                rosterTree->RefreshContactNodes(e.userId, false);
            rosterTree->UpdateGroupCounts();
        }
        TrevUserList->show();
    });
}

void TQuillcastX::RefreshChatWindows(qint32 userId)
{
    // A copy: a refresh may open no window, but the list must not change under the walk.
    const QList<TChatingForm *> open = TChatingForm::openWindows();
    for (TChatingForm *w : open) {
        // Only windows of this chat engine are refreshed. A change to one's own id refreshes all
        // of them; any other id refreshes only windows with that participant.
        if (&w->engine() == chat.get() && (userId == session->ownId() || w->Participants.contains(userId)))
            w->RefreshParticipants(true);
    }
}

void TQuillcastX::setSessionItems(bool loggedIn)
{
    // MConnect is enabled only while logged out, and system settings always. The history items
    // follow historyReadable rather than loggedIn. The profile item is disabled at logout and left
    // unchanged at login.
    item(QStringLiteral("MConnect"))->setEnabled(!loggedIn);
    item(QStringLiteral("MConnectSet"))->setEnabled(true);
    for (const char *name : {"MDisconnect", "MMyState", "MSendMsg", "MSendFile", "MSendVoice", "MSendVideo", "NR1",
                             "NR2", "NR3", "NR4"})
        item(QString::fromLatin1(name))->setEnabled(loggedIn);
    for (const char *name : {"MShowHistory", "NR5"})
        item(QString::fromLatin1(name))->setEnabled(historyReadable());
    if (!loggedIn)
        item(QStringLiteral("MChangeNameAndPassword"))->setEnabled(false);
}

bool TQuillcastX::historyReadable() const
{
    // The history is on this computer: it is read while the server is out of
    // reach too, once the user is known.
    return session->state() == TMessengerSession::LoggedIn || session->ownId() >= 0;
}

void TQuillcastX::showBalloon(const QString &title, const QString &text, int icon, int ms)
{
    // The last balloon's title and text are kept even when a pop-up shows them instead.
    lastBalloonTitle = title;
    lastBalloonText = text;
    // The tray balloon is used only when the tray icon exists, is visible and a tray is available.
    // The error icon becomes Critical, and any other icon Information.
    if (TrayIcon && TrayIcon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon->showMessage(title, text,
                              icon == TMessengerSession::ErrorIcon ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
                              ms);
        return;
    }
    // No tray to carry it: the notice rises in the corner of the screen for as long.
    ShowNotice(title, text, icon == TMessengerSession::ErrorIcon ? 2 : 0, ms);
}

QWidget *TQuillcastX::ShowNotice(const QString &title, const QString &text, int icon, int ms)
{
    // A carriage return breaks the line, as in a balloon.
    QString lines = text;
    // A CR LF pair is replaced first so it becomes one line break rather than two; a lone CR then
    // becomes a line break.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return ShowBalloonNotice(title, lines, icon, ms);
}

void TQuillcastX::ShowOwnState()
{
    // Logged out, a user known (his login proved right, also with the
    // server out of reach) shows as out of reach, not as nobody.
    const EmployeeRecord *own = session->OwnRecord() ? session->OwnRecord() : session->KnownRecord();
    // The messenger title is used when the window has none.
    const QString title = windowTitle().isEmpty() ? MessengerTitle() : windowTitle();
    for (const PresenceItem &p : presenceItems()) {
        // In both menus only the entry equal to the own presence is checked; with no record, all
        // entries are unchecked.
        item(QString::fromLatin1(p.trayName))->setChecked(own && own->presence == p.text);
        item(QString::fromLatin1(p.stateName))->setChecked(own && own->presence == p.text);
    }
    // With no record at all, the label reads "logging in" while a session is under way and "not
    // logged in" otherwise; only the latter brings back the reconnect label.
    if (!own) {
        LabelState->setText(session->state() == TMessengerSession::LoggedOut ? QStringLiteral("未登录")
                                                                                : QStringLiteral("正在登录..."));
        if (session->state() == TMessengerSession::LoggedOut) {
            LabelReconnect->setText(QStringLiteral("重新登录"));
            LabelReconnect->show();
        }
        if (TrayIcon)
            TrayIcon->setToolTip(title + QStringLiteral(" -- 未登录"));
        item(QStringLiteral("MOther"))->setChecked(false);
        item(QStringLiteral("NS8"))->setChecked(false);
        return;
    }
    // The custom-state items are checked when the presence is neither Disconnected nor any table
    // entry, as with a state typed into the custom-state box.
    bool builtIn = own->presence == Presence::Disconnected;
    for (const PresenceItem &p : presenceItems())
        builtIn = builtIn || own->presence == p.text;
    item(QStringLiteral("MOther"))->setChecked(!builtIn);
    item(QStringLiteral("NS8"))->setChecked(!builtIn);
    // Disconnected shows the reconnect label and Online hides it; any other presence leaves it as
    // it was.
    if (own->presence == Presence::Disconnected) {
        LabelReconnect->setText(QStringLiteral("重新登录"));
        LabelReconnect->show();
    } else if (own->presence == Presence::Online) {
        LabelReconnect->hide();
    }
    const QString tail = QStringLiteral("（") + own->presence + QStringLiteral("）");
    QString text = own->nickname + tail;
    // Only the nickname is shortened, never the presence: characters are chopped from its end with
    // " ..." added until the text fits. A nickname ABCDEF tries ABCDE ..., then ABCD ..., and so
    // on. A label 20 px wide or narrower is left unshortened, and if nothing fits the nickname
    // ends up empty.
    const QFontMetrics metrics(LabelState->font());
    const int room = LabelState->width();
    if (room > 20 && metrics.horizontalAdvance(text) > room) {
        QString nick = own->nickname;
        while (!nick.isEmpty()) {
            nick.chop(1);
            text = nick + QStringLiteral(" ...") + tail;
            if (metrics.horizontalAdvance(text) <= room)
                break;
        }
    }
    LabelState->setText(text);
    // The tooltip and the tray tooltip always keep the full nickname.
    LabelState->setToolTip(own->nickname + tail);
    if (TrayIcon)
        TrayIcon->setToolTip(title + QStringLiteral(" -- ") + own->nickname + tail);
}

void TQuillcastX::ShowLoginDialog()
{
    // The dialog can open system settings through ShowSystemSet, and the user name field starts
    // with the name stored under Login.
    TLoginForm dialog(settings, [this] { return ShowSystemSet(); }, this);
    dialog.EDUserName->setText(MessengerStore(QStringLiteral("Login")).read(QStringLiteral("UserName")));
    QLineEdit *user = dialog.EDUserName, *password = dialog.EDPassword;
    QCheckBox *save = dialog.CBSavePass;
    QComboBox *stateBox = dialog.CBState;
    if (dialog.exec() != QDialog::Accepted) {
        // Cancel ends the messenger.
        MExitClick();
        return;
    }
    // The window is shown first. If the user refuses to close the other user's chat windows, the
    // settings stay as they were and no login starts.
    show();
    if (!CloseOtherUsersChats(user->text().trimmed()))
        return;
    settings.userName = user->text().trimmed();
    settings.password = password->text().trimmed();
    // The state chosen in the dialog is used only when the save box is checked; otherwise the
    // login state is Online.
    settings.loginState = save->isChecked() ? stateBox->currentText().trimmed() : Presence::Online;
    // Remembered once the login proves right; a refused or unchecked one leaves the store as it was.
    session->loginChoice = LoginChoice{settings.userName, settings.password, settings.loginState, save->isChecked()};
    // The user's settings are loaded after the name and password are set, and before connecting.
    session->LoadUserSettings();
    session->ConnectAndLogin();
}

QString TQuillcastX::addressOf(const EmployeeRecord &e, const QString &command) const
{
    // Command 2 takes the e-mail address, 3 the fax number, and every other code the mobile
    // number.
    if (command == QLatin1String("2"))
        return e.email();
    if (command == QLatin1String("3"))
        return e.fax();
    return e.mobile();
}

void TQuillcastX::SendOneToPravik(const QString &command)
{
    // Works only on a contact node. The block is the command and the address on two lines, with an
    // empty address when the contact is not in the roster.
    QTreeWidgetItem *node = TrevUserList->currentItem();
    if (RosterTree::kind(node) != ContactNode)
        return;
    const EmployeeRecord *e = roster.FindContactById(RosterTree::nodeId(node));
    LinkCommandText = command + QLatin1Char('\n') + (e ? addressOf(*e, command) : QString());
    SendToMainProgram(false, false);
}

void TQuillcastX::SendTopravik(const QString &command)
{
    QTreeWidgetItem *node = TrevUserList->currentItem();
    if (!node)
        return;
    // folder is decided from the selected node itself, before a contact is replaced by its parent.
    const bool folder = RosterTree::kind(node) == FolderNode;
    if (RosterTree::kind(node) == ContactNode)
        node = node->parent();
    if (!node)
        return;
    QStringList lines{command};
    // If the node's caption starts with the staff caption and the selection was not a folder, the
    // command goes to every employee whose user name matches one's own in characters 0–7 and
    // 11–20. Any other group sends to its contact children, last child first; with command 1 and
    // two children that is 1, then the second child's mobile, then the first's.
    if (node->text(0).startsWith(QStringLiteral("公司员工")) && !folder) {
        const QString own = settings.userName;
        for (const EmployeeRecord &e : roster.employees) {
            const QString user = e.userName();
            if (user.mid(0, 8) == own.mid(0, 8) && user.mid(11, 10) == own.mid(11, 10))
                lines.append(addressOf(e, command));
        }
    } else {
        for (int i = node->childCount() - 1; i >= 0; --i) {
            const QTreeWidgetItem *child = node->child(i);
            if (RosterTree::kind(child) != ContactNode)
                continue;
            if (const EmployeeRecord *e = roster.FindContactById(RosterTree::nodeId(child)))
                lines.append(addressOf(*e, command));
        }
    }
    LinkCommandText = lines.join(QLatin1Char('\n'));
    SendToMainProgram(false, false);
}

void TQuillcastX::NOpenGroupClick()
{
    QTreeWidgetItem *node = TrevUserList->currentItem();
    if (RosterTree::kind(node) == ContactNode)
        node = node->parent();
    if (!node)
        return;
    // The block is three lines: opengroup, the group's node id and its caption. A selected contact
    // stands for its group.
    LinkCommandText = QStringLiteral("opengroup\n") + QString::number(RosterTree::nodeId(node)) + QLatin1Char('\n') +
                      node->text(0);
    SendToMainProgram(false, false);
}

void TQuillcastX::SendToMainProgram(bool showMain, bool closing)
{
    // The main program runs when its link window is there.
    const bool found = FindWindowByTitle(MainLinkTitle());
    // The main program counts as running when a window with its link title exists. A pending
    // command is sent only on a plain send; closing sends c and showMain sends s instead, each
    // overwriting LinkCommandText.
    if (found) {
        if (!closing && !LinkCommandText.isEmpty() && !showMain)
            linkWindow->SendKeys(LinkCommandText);
        if (closing) {
            LinkCommandText = QStringLiteral("c");
            linkWindow->SendKeys(LinkCommandText);
        } else if (showMain) {
            LinkCommandText = QStringLiteral("s");
            linkWindow->SendKeys(LinkCommandText);
        }
        return;
    }
    // If the main program is not running, a closing messenger has nothing to tell it. Otherwise
    // the program is started, with a notice when it is not installed or fails to start.
    if (closing)
        return;
    // The block sent before the main program runs is lost: the user repeats it.
    const LaunchResult result = LaunchSuiteProgram(QStringLiteral("pravik"), {});
    if (result != LaunchResult::Started)
        MsgBox::Show(result == LaunchResult::NotInstalled ? NotInstalledText(QStringLiteral("主程序 pravik"))
                                                          : QStringLiteral("主程序 pravik 无法启动。"),
                     QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, this);
}

void TQuillcastX::ImageBarClick(int n)
{
    // Button 9 opens the net disk page modally, signed in with the stored user name and password;
    // every other button sends its number as the command.
    if (n == 9) {
        Messenger::TNET page(settings.userName, settings.password, this);
        page.setWindowTitle(QStringLiteral("网络硬盘"));
        page.OpenPage(QStringLiteral("hard"));
        page.exec();
        return;
    }
    LinkCommandText = QString::number(n);
    SendToMainProgram(false, false);
}

void TQuillcastX::TrevUserListDblClick()
{
    QTreeWidgetItem *node = TrevUserList->currentItem();
    // Folders and an empty selection do nothing. Program groups open through the main program even
    // when logged out; everything else needs a LoggedIn, connected session.
    const int k = RosterTree::kind(node);
    if (!node || k == FolderNode)
        return;
    if (k == ProgramGroupNode) {
        NOpenGroupClick();
        return;
    }
    if (session->state() != TMessengerSession::LoggedIn || !session->isConnected())
        return;
    if (k == ContactNode) {
        if (RosterTree::nodeId(node) == session->ownId()) {
            MsgBox::Show(QStringLiteral("不能与您自己对话！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
            return;
        }
        // A contact opens the conversation between oneself and that contact, activated.
        OpenChat(ParticipantBlock::of({session->ownId(), RosterTree::nodeId(node)}), true);
        return;
    }
    // A group chat lists one's own id first, then members without duplicates; room is the group id
    // carried by the block.
    QList<qint32> members = {session->ownId()};
    qint32 room = 0;
    if (node == rosterTree->MyContacts) {
        // The company's staff: every colleague of that department.
        room = rosterTree->MyContactsId;
        // The roster's mutex is held while its employee list is walked, and colleagues with user
        // id 0 are skipped.
        QMutexLocker lock(&roster.mutex);
        for (const EmployeeRecord &e : std::as_const(roster.employees)) {
            if (e.departmentId == room && e.userId != 0 && !members.contains(e.userId))
                members.append(e.userId);
        }
    } else if (const DepartmentRecord *d = roster.FindGroupById(RosterTree::nodeId(node)); d && d->owner != 0) {
        // A group is chatted with only when it has a non-zero owner; its members are the contact
        // children under its node.
        room = d->id;
        for (int i = 0; i < node->childCount(); ++i) {
            const qint32 id = RosterTree::nodeId(node->child(i));
            if (RosterTree::kind(node->child(i)) == ContactNode && !members.contains(id))
                members.append(id);
        }
    } else {
        return;
    }
    // With only one's own id there is no one to talk to.
    if (members.size() < 2) {
        MsgBox::Show(QStringLiteral("添加联系人后才能对话"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    // With too many members a notice is shown, then the list is cut to MaxParticipants, keeping
    // one's own id and the members added first.
    if (members.size() > ParticipantBlock::MaxParticipants) {
        MsgBox::Show(QStringLiteral("多人对话环境的最大收件人数不得超过 160 个"), QStringLiteral("提示"), MsgBox::Ok,
                     MsgBox::NoIcon, this);
        members = members.mid(0, ParticipantBlock::MaxParticipants);
    }
    OpenChat(ParticipantBlock::of(members, room), true);
}

TChatingForm *TQuillcastX::OpenChat(const ParticipantBlock &block, bool activate)
{
    // Finds the block's window, or creates it; a null result is passed on to the caller.
    TChatingForm *w = TChatingForm::FindChatWindow(block, true, *chat, this);
    if (!w)
        return nullptr;
    // Without activate a window that is not on screen stays hidden: what
    // arrives for it waits in the tray's list (CountUnread).
    if (activate)
        w->ForceForeground();
    else if (w->isVisible() && !w->isActiveWindow())
        QApplication::alert(w);
    return w;
}

void TQuillcastX::SearchWeb()
{
    // The search address comes from set.ini's SearchSite key in the set section, with a default
    // when it is empty. setQuery replaces any query already in that address, so only the four
    // items below are sent.
    IniFile set(AppFile(QStringLiteral("set.ini")));
    QString site = set.ReadString(QStringLiteral("set"), QStringLiteral("SearchSite"));
    if (site.isEmpty())
        site = QStringLiteral("https://www.google.com/search");
    QUrl url(site);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("hl"), QStringLiteral("zh-CN"));
    query.addQueryItem(QStringLiteral("q"), Edit1->text());
    query.addQueryItem(QStringLiteral("meta"), QString());
    query.addQueryItem(QStringLiteral("aq"), QStringLiteral("f"));
    url.setQuery(query);
    PageOpener()(url);
}

bool TQuillcastX::onCalling() const
{
    // Exiting is blocked while update.ini's toim section has OnCalling set to 1; the file is read
    // anew on each call.
    return ReadIniValue(QStringLiteral("OnCalling"), QStringLiteral("toim"), AppFile(QStringLiteral("update.ini"))) ==
           QLatin1String("1");
}

void TQuillcastX::MExitClick()
{
    // ExitRequested and the MExit tag are set even when the close is then refused; the tag is what
    // lets closeEvent exit instead of hiding.
    session->ExitRequested = true;
    item(QStringLiteral("MExit"))->setProperty("tag", 1);
    if (onCalling())
        return;
    close();
}

void TQuillcastX::closeEvent(QCloseEvent *event)
{
    // With noClose, a close that did not come through MExit or the link's close only minimizes and
    // hides the window.
    const bool exitMarked = item(QStringLiteral("MExit"))->property("tag").toInt() == 1;
    if (settings.noClose && !exitMarked) {
        event->ignore();
        showMinimized();
        hide();
        return;
    }
    // While OnCalling is 1, no close is allowed through.
    if (onCalling()) {
        event->ignore();
        return;
    }
    // On exit the main program is told c, the session is logged out unless already out, the timers
    // stop and the place is saved. onExit is posted so the application quits after this event has
    // been accepted.
    SendToMainProgram(false, true);
    session->ExitRequested = true;
    if (session->state() != TMessengerSession::LoggedOut)
        session->ClientLogout();
    ActiveFormDestroy();
    event->accept();
    if (onExit)
        QTimer::singleShot(0, this, onExit);
}

void TQuillcastX::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Minimizing with a tray shrinks the window into the tray. The animation and hide are posted
    // so they run after the state change has been handled, and MOpen becomes visible to bring the
    // window back.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayIcon) {
        // The messenger shrinks into the tray.
        QTimer::singleShot(0, this, [this] {
            AnimateToTray(this, false, TrayIcon);
            hide();
            item(QStringLiteral("MOpen"))->setVisible(true);
        });
    }
}

void TQuillcastX::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The nickname is shortened again for the new width; no session exists yet while the
    // constructor runs.
    if (session)
        ShowOwnState();
}

void TQuillcastX::restoreFromTray()
{
    // The window is undocked first so it comes back on screen, the tray animation runs only when
    // it was hidden or minimized, and MOpen is hidden again.
    UndockFromScreenEdge();
    if (!isVisible() || isMinimized())
        AnimateToTray(this, true, TrayIcon);
    ShowRestored(this);
    raise();
    activateWindow();
    item(QStringLiteral("MOpen"))->setVisible(false);
}

void TQuillcastX::popupTreeMenu(const QPoint &pos)
{
    // The clicked node becomes current so the menu items act on it. A click on empty space shows
    // the group menu with deleting disabled.
    QTreeWidgetItem *node = TrevUserList->itemAt(pos);
    if (node)
        TrevUserList->setCurrentItem(node);
    const int k = RosterTree::kind(node);
    auto set = [this](const char *name, bool visible, bool enabled = true) {
        item(QString::fromLatin1(name))->setVisible(visible);
        item(QString::fromLatin1(name))->setEnabled(enabled);
    };
    if (!node) {
        item(QStringLiteral("NDelGroup2"))->setEnabled(false);
        item(QStringLiteral("NDelGroup"))->setEnabled(false);
        PpMenuRight2->popup(TrevUserList->viewport()->mapToGlobal(pos));
        return;
    }
    // The rules follow the group: a contact's parent, or else the node itself. staffNode is a
    // top-level node with the staff caption; staffRoot is any node under such a root.
    QTreeWidgetItem *rulesNode = k == ContactNode ? node->parent() : node;
    const int rk = RosterTree::kind(rulesNode);
    QTreeWidgetItem *root = rulesNode;
    while (root && root->parent())
        root = root->parent();
    const bool staffNode = rulesNode && rulesNode->text(0).startsWith(QStringLiteral("公司员工")) && !rulesNode->parent();
    const bool staffRoot = root && root->text(0).startsWith(QStringLiteral("公司员工"));
    const DepartmentRecord *d = rk == GroupNode ? roster.FindGroupById(RosterTree::nodeId(rulesNode)) : nullptr;
    set("NOpenGroup", rk == ProgramGroupNode);
    // Group items appear only for a GroupNode. Deleting, adding and removing members are hidden
    // for the staff node itself, and adding outside contacts anywhere under the staff root.
    const bool groupish = rk == GroupNode;
    set("MenuItem9", groupish);
    set("N13", groupish);
    set("NNewGroup", groupish);
    set("G2", groupish);
    set("NDelGroup2", groupish && !staffNode, groupish && !staffNode);
    set("NDelGroup", groupish && !staffNode, groupish && !staffNode);
    set("MenuItem11", groupish && !staffNode);
    set("NAddGroupMember", groupish && !staffNode);
    set("NRemoveFromGroup", groupish && !staffNode);
    set("L1", groupish && !staffNode && !staffRoot);
    set("N12", groupish && !staffNode && !staffRoot);
    // The group send items are hidden for program groups. Group chat is shown for the staff node
    // or for a group that has an owner.
    for (const char *name : {"G1", "NSendMail", "M1", "W1", "M2"})
        set(name, rk != ProgramGroupNode);
    set("NOpenQun", staffNode || (d && d->owner != 0));
    (k == ContactNode ? PpMenuRight : PpMenuRight2)->popup(TrevUserList->viewport()->mapToGlobal(pos));
}

bool TQuillcastX::ActiveFormCreate(const QStringList &arguments, const QProcessEnvironment &environment)
{
    // The title is set before listen() below registers the link server under it. Any non-empty
    // brand other than the two checked here gets a different tooltip on the brand button.
    const QString brand = MessengerShortCompany();
    // The title is the window's own: no application name is added to the
    // titles of the messenger's windows.
    setWindowTitle(MessengerTitle());
    if (!brand.isEmpty()) {
        if (brand == QLatin1String("Tavrel")) {
            // keeps its hint
        } else if (brand != QLatin1String("Morvik")) {
            ImageBrand->setToolTip(QStringLiteral("打开短信平台"));
        }
    }
    // Settings come from the arguments and environment. The connection, heartbeat interval,
    // colour, tree flags and hot key all follow from them, so they must be loaded first.
    settings = LoadMessengerSettings(arguments, environment);
    session->connection = ConnectionSettings::from(settings);
    session->HartTimer.setInterval(settings.heartbeatMs);
    ApplyInterfaceColor(StoredInterfaceColor(settings.userName));
    rosterTree->noUpdateLVStates2 = settings.noUpdateLVStates2;
    rosterTree->userName = settings.userName;
    if (settings.hotKeyOn)
        ApplyMessengerHotKey(*hotKey, settings);

    // Pending update packages, as the main program unpacks them.
    RunUpdatePackages([](const QString &script) { QProcess::startDetached(QStringLiteral("/bin/sh"), {script}, AppDir()); });

    // The skin index is stored before FormShow2 runs; its first call applies the skin in any case.
    m_skinIndex = ReadIniValue(QStringLiteral("IMSkinIndex"), QStringLiteral("Set"), AppFile(QStringLiteral("set.ini")));
    FormShow2();

    // The window's place.
    MessengerStore place(QStringLiteral("FormStore"));
    // The default place is 290×600 at top 25 and left = area width − 296: with a width of 1920
    // that is 1624, ending 6 px short of the edge. A stored value replaces its default only when
    // it reads as a number.
    const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    QRect geometry(area.width() - 296, 25, 290, 600);
    auto value = [&place](const char *name, int def) {
        bool ok = false;
        const int v = place.read(QString::fromLatin1(name)).trimmed().toInt(&ok);
        return ok ? v : def;
    };
    restorePlace(QRect(value("Left", geometry.left()), value("Top", geometry.top()), value("Width", 290),
                       value("Height", 600)));

    if (TrayIcon)
        TrayIcon->setToolTip(MessengerTitle() + QStringLiteral(" -- 未登录"));

    // The link with the main program and the window it finds us by.
    m_ownedLink = std::make_unique<TFormSendKey>();
    // The link window sends commands to the main program and reloads the skin when asked; the
    // WindowLinkServer is found by this window's title.
    linkWindow = m_ownedLink.get();
    linkWindow->onChangeSkin = [this] { FormShow2(); };
    m_windowLink = new WindowLinkServer(this);
    // Any copy-data message, such as the s a second messenger copy sends, restores the window
    // after the handler returns; the reply is 0.
    m_windowLink->onCopyData = [this](quint32, const QByteArray &, const QString &) {
        QTimer::singleShot(0, this, &TQuillcastX::restoreFromTray);
        return 0;
    };
    // A close over the link exits like the menu's Exit: it sets the tag and ExitRequested, then
    // closes, which OnCalling can still refuse.
    m_windowLink->onClose = [this] {
        item(QStringLiteral("MExit"))->setProperty("tag", 1);
        session->ExitRequested = true;
        close();
    };
    m_windowLink->listen(windowTitle());

    // With no user given on the command line this returns false, and RunMessenger ends with code
    // 2.
    if (!settings.userFromCommandLine)
        return false;
    // autoLeave is set before the user's settings load, which may change it. The menu checks then
    // mirror the session, and their toggled signals pass those values back. The login or the login
    // dialog is posted so it starts once the event loop runs.
    session->autoLeave = true;
    if (LogsInAutomatically(settings)) {
        session->LoadUserSettings();
        item(QStringLiteral("MAutoLeave"))->setChecked(session->autoLeave);
        item(QStringLiteral("MAutoBusy"))->setChecked(session->autoBusy);
        QTimer::singleShot(0, this, [this] { session->ConnectAndLogin(); });
    } else {
        QTimer::singleShot(0, this, &TQuillcastX::ShowLoginDialog);
    }
    return true;
}

void TQuillcastX::FormShow2()
{
    // The first call always applies the skin; later calls only when the index in set.ini has
    // changed. Index 0 deactivates the skin, and any other index activates it only when its file
    // exists, otherwise the current skin stays. first and skin are statics shared by every call.
    const QString index = ReadIniValue(QStringLiteral("IMSkinIndex"), QStringLiteral("Set"), AppFile(QStringLiteral("set.ini")));
    static bool first = true;
    if (!first && index == m_skinIndex)
        return;
    first = false;
    m_skinIndex = index;
    const QString file = ReadIniValue(QStringLiteral("IMSkinFile"), QStringLiteral("Set"), AppFile(QStringLiteral("set.ini")));
    static SkinData skin;
    if (index != QLatin1String("0") && !file.isEmpty() && QFile::exists(SkinFileOf(file))) {
        skin.SkinFile = SkinFileOf(file);
        skin.Activate();
    } else if (index == QLatin1String("0")) {
        skin.Deactivate();
    }
}

void TQuillcastX::ActiveFormDestroy()
{
    // Called from closeEvent: it unregisters the hot key, stops the session's timers and saves the
    // window's place.
    hotKey->Unregister();
    session->HartTimer.stop();
    session->STimer.stop();
    session->TimerAutoConnect.stop();
    savePlace();
}
