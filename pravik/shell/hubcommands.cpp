// The main window's menus and toolbar, the checks before its commands, the
// skins, the tray, the programs of the suite it starts and its exit.
#include "sending/legacygreetings.h"
#include "shell/mainwindow.h"

#include "gateway/accountoperations.h"
#include "shell/accountwindows.h"
#include "appfiles.h"
#include "browserpage.h"
#include "data/appglobals.h"
#include "sending/composewindow.h"
#include "pravik/contacts/contactlistpanel.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gateway/httpgateway.h"
#include "shell/loginwindow.h"
#include "messagebox.h"
#include "suite/messengerlink.h"
#include "widgets/navigationtree.h"
#include "shell/networkwindow.h"
#include "shell/operatorwindows.h"
#include "sending/phonewindow.h"
#include "sending/phraselibrary.h"
#include "sending/senderopeners.h"
#include "records/replyrules.h"
#include "data/rights.h"
#include "send/sendstate.h"
#include "gateway/serviceguards.h"
#include "data/settings.h"
#include "data/textroutines.h"
#include "skin.h"
#include "sending/staging.h"
#include "sending/tasklistpanel.h"
#include "suite/suitelinks.h"
#include "suite/watchedprogram.h"
#include "shell/systemsettings.h"
#include "windowlink.h"
#include "windowplacement.h"
#include "widgets/modalwindows.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

// The skin of the main window (one for the whole application).
SkinData &MainWindowSkin()
{
    // A function-local static: built on the first call and shared by every later caller.
    static SkinData data;
    return data;
}

namespace {

// One skin menu item: the action's object name, the choice code stored as CurSkin, the skin file
// relative to the program's files, and the caption.
struct SkinItem {
    const char *name;
    const char *choice;
    const char *file;
    const char *caption;
};
// Window1 switches the skin off; CustomSkin takes a file of the user's.
const SkinItem SkinItems[] = {
    {"Window1", "0", "", "Windows经典"}, {"skin1", "1", "red1.skn", "经典1"},
    {"skin22", "22", "green.skn", "经典2"}, {"skin2", "2", "purple.skn", "富贵紫"},
    {"skin3", "3", "tan.skn", "棕肤色"},      {"skin5", "5", "skin0000.skn", "航天蓝"},
    {"skin6", "6", "redxy.skn", "祥云"},      {"skin7", "7", "bluexy.skn", "祥云2"},
};

} // namespace

// Builds every menu, the toolbar and the tray. Every action is stored in Actions under its object
// name, which is how action() finds it later and how toolbar buttons reuse menu items, so a name
// looked up here must have been added earlier in this method.
void TForm1::createMenus()
{
    // The handler is connected only when one is given, and the action goes into Actions even
    // without a menu; inserting an existing name replaces the earlier entry.
    auto add = [this](QMenu *menu, const QString &name, const QString &text,
                      std::function<void()> run = {}) {
        auto *a = new QAction(text, this);
        a->setObjectName(name);
        if (menu)
            menu->addAction(a);
        if (run)
            connect(a, &QAction::triggered, this, [run] { run(); });
        Actions.insert(name, a);
        return a;
    };
    // The submenu's own action is stored under the plain name, while the menu object gets the name
    // with "Menu" added.
    auto submenu = [this](QMenu *parent, const QString &name, const QString &text) {
        QMenu *menu = parent ? parent->addMenu(text) : menuBar()->addMenu(text);
        menu->setObjectName(name + QStringLiteral("Menu"));
        menu->menuAction()->setObjectName(name);
        Actions.insert(name, menu->menuAction());
        return menu;
    };
    auto method = [this](void (TForm1::*m)()) { return [this, m] { (this->*m)(); }; };
    auto node = [this](int data) { return [this, data] { SelectNodeByData(data); }; };
    // The right is checked each time the item is triggered, not when the menu is built.
    auto withRight = [](int right, std::function<void()> run) {
        return [right, run] {
            if (CheckRight(right))
                run();
        };
    };
    // The pointer argument only names the dialog type (callers pass a typed nullptr); each trigger
    // builds a fresh dialog on the stack that is destroyed when ExecModal returns.
    auto modal = [this]<class W>(W *) {
        return [this] {
            W window(this);
            ExecModal(window);
        };
    };

    // 文件
    QMenu *file = submenu(nullptr, QStringLiteral("MenuFile"), QStringLiteral("文件(&F)"));
    QMenu *newMenu = submenu(file, QStringLiteral("MenuNew"), QStringLiteral("新建"));
    // When the contact panel does not exist yet, the tree change handler is run for the selected
    // group to create it, and the new contact is added only if that produced a panel.
    add(newMenu, QStringLiteral("MenuNewContact"), QStringLiteral("联系人"), [this] {
        QTreeWidgetItem *selected = TreeView1 ? TreeView1->currentItem() : nullptr;
        if (!selected || !IsGroupNode(selected)) {
            MsgBox::Show(QStringLiteral("请选择分组进行添加"), QStringLiteral("提示"));
            return;
        }
        if (!ContactListsForm)
            TreeView1Change(selected);
        if (ContactListsForm)
            AddContactClick();
    });
    // The task list's own command, which shows the saved task in the list.
    const auto newTask = [this] {
        SelectNodeByData(NodeCode::TaskList);
        if (auto *list = ShownPanel<Ttasklist>())
            list->NewTaskClick();
        else
            OpenNewTask();
    };
    add(newMenu, QStringLiteral("MenuNewTask"), QStringLiteral("任务"), newTask);
    // The right is checked before the node kind, so a user without right 5 gets no group message;
    // no selection returns silently.
    const auto import = [this] {
        QTreeWidgetItem *selected = TreeView1 ? TreeView1->currentItem() : nullptr;
        if (!selected || !CheckRight(5))
            return;
        if (!IsGroupNode(selected)) {
            MsgBox::Show(QStringLiteral("请选择分组进行导入"), QStringLiteral("提示"));
            return;
        }
        OpenContactImport();
    };
    add(file, QStringLiteral("MenuImport"), QStringLiteral("导入"), import);
    // Export accepts a group node or the contacts node itself, and needs right 4.
    const auto exportContacts = [this] {
        QTreeWidgetItem *selected = TreeView1 ? TreeView1->currentItem() : nullptr;
        if (!selected || !CheckRight(4))
            return;
        if (!IsGroupNode(selected) && NodeData(selected) != NodeCode::Contacts) {
            MsgBox::Show(QStringLiteral("请选择分组进行导出"), QStringLiteral("提示"));
            return;
        }
        OpenContactExport();
        show();
    };
    add(file, QStringLiteral("MenuExport"), QStringLiteral("导出"), exportContacts);
    file->addSeparator();
    add(file, QStringLiteral("MenuExit"), QStringLiteral("退出"), method(&TForm1::MenuExitClick));

    // 视图 › skins
    QMenu *view = submenu(nullptr, QStringLiteral("MenuView"), QStringLiteral("视图(&V)"));
    QMenu *skins = submenu(view, QStringLiteral("MenuSkins"), QStringLiteral("皮肤"));
    // Exclusive, so checking one skin item unchecks the others in the menu.
    m_skinItems = new QActionGroup(this);
    m_skinItems->setExclusive(true);
    for (const SkinItem &item : SkinItems) {
        const QString choice = QString::fromLatin1(item.choice);
        QAction *a = add(skins, QString::fromLatin1(item.name), QString::fromUtf8(item.caption),
                         [this, choice] { ChooseSkin(choice); });
        a->setCheckable(true);
        m_skinItems->addAction(a);
    }
    // The default check on the skin6 item until a stored choice is marked.
    action(QStringLiteral("skin6"))->setChecked(true);
    // Cancelling restores the check to the stored CurSkin, since triggering this checkable item
    // has already moved the check onto it.
    QAction *custom = add(skins, QStringLiteral("CustomSkin"), QStringLiteral("自定义皮肤..."), [this] {
        QFileDialog dialog(this);
        dialog.setNameFilter(QStringLiteral("Skin files (*.skn)"));
        dialog.setDirectory(AppDir() + QStringLiteral("skins"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        const bool chosen = ExecModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
        if (chosen)
            ChooseSkin(QStringLiteral("4"), dialog.selectedFiles().first());
        else
            CheckSkinItem(GetParam(QStringLiteral("CurSkin"), QStringLiteral("SkinSet")));
    });
    custom->setCheckable(true);
    m_skinItems->addAction(custom);

    // 任务
    QMenu *task = submenu(nullptr, QStringLiteral("MenuTask"), QStringLiteral("任务"));
    add(task, QStringLiteral("MenuTaskNew"), QStringLiteral("新建任务"), newTask);
    add(task, QStringLiteral("MenuTaskManage"), QStringLiteral("任务管理"), node(NodeCode::TaskList));

    // 帐户管理
    QMenu *account = submenu(nullptr, QStringLiteral("MenuAccount"), QStringLiteral("帐户管理"));
    add(account, QStringLiteral("MenuGetBalance"), QStringLiteral("余额查询"), method(&TForm1::MenuGetBalanceClick));
    add(account, QStringLiteral("MenuChargeUp"), QStringLiteral("帐户充值"), method(&TForm1::MenuChargeUpClick));
    add(account, QStringLiteral("MenuAccountPassword"), QStringLiteral("修改序列号密码"),
        withRight(7, [this] { ShowAccountPasswordWindow(this); }));

    // 短信
    QMenu *sms = submenu(nullptr, QStringLiteral("MenuSms"), QStringLiteral("短信"));
    add(sms, QStringLiteral("MenuSendSMS"), QStringLiteral("发送短信"), method(&TForm1::MenuSendSMSClick));
    add(sms, QStringLiteral("MenuRecvSMS"), QStringLiteral("接收短信"), method(&TForm1::MenuRecvSMSClick));
    sms->addSeparator();
    add(sms, QStringLiteral("MenuSmsFailed"), QStringLiteral("发送失败记录"), node(NodeCode::SmsFailed));
    add(sms, QStringLiteral("MenuSmsSent"), QStringLiteral("发送成功记录"), node(NodeCode::SmsSent));
    sms->addSeparator();
    add(sms, QStringLiteral("MenuPhrases"), QStringLiteral("短语库"), modal(static_cast<TSmcontFom *>(nullptr)));
    const auto personal = method(&TForm1::OpenPersonalSms);
    add(sms, QStringLiteral("MenuPersonalSms"), QStringLiteral("个性短信"), personal);
    const auto excelSms = [this] {
        const QString workbook = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                              QStringLiteral("Excel文件 (*.xls)"));
        if (!workbook.isEmpty() && !QDesktopServices::openUrl(QUrl::fromLocalFile(workbook)))
            MsgBox::Show(QStringLiteral("没有可以打开该文件的程序。"));
    };
    add(sms, QStringLiteral("MenuExcelSms"), QStringLiteral("Excel短信"), excelSms);
    const auto replyRules = [this] {
        TReceive_Send window(this);
        ExecModal(window);
    };
    add(sms, QStringLiteral("N43"), QStringLiteral("互动短信"), replyRules)->setVisible(false);
    // The hidden item is also stored under a second name, so either name finds the same action.
    Actions.insert(QStringLiteral("MenuReplyRules"), action(QStringLiteral("N43")));
    const auto festival = method(&TForm1::OpenFestivalWishes);
    add(sms, QStringLiteral("MenuFestivalWishes"), QStringLiteral("节日祝福语"), festival);
    add(sms, QStringLiteral("MenuBatchDateSms"), QStringLiteral("批量日期短信"),
        method(&TForm1::OpenBatchDateSms));

    // 增值服务
    QMenu *services = submenu(nullptr, QStringLiteral("Z1"), QStringLiteral("增值服务(&Z)"));
    struct Kind {
        const char *menu, *caption, *send, *sendCaption, *failed, *sent;
        int service, failedNode, sentNode;
    };
    // Per value-added service: submenu name and caption, send item, the record item names, the
    // service code for OpenServiceSender and the tree node codes of its failed and sent records.
    const Kind kinds[] = {
        {"M1", "邮件(&M)", "MenuSendMail", "发送邮件", "MenuMailFailed", "MenuMailSent", MailService, 72000, 73000},
        {"F1", "传真(&F)", "MenuSendFax", "发送传真", "MenuFaxFailed", "MenuFaxSent", FaxService, 62000, 63000},
        {"N41", "彩信", "MenuSendMms", "发送彩信", "MenuMmsFailed", "MenuMmsSent", MmsService, 92000, 93000},
        {"N28", "语音", "MenuSendVoice", "发送语音", "MenuVoiceFailed", "MenuVoiceSent", VoiceService, 82000, 83000},
    };
    for (const Kind &k : kinds) {
        QMenu *m = submenu(services, QString::fromLatin1(k.menu), QString::fromUtf8(k.caption));
        const int service = k.service;
        add(m, QString::fromLatin1(k.send), QString::fromUtf8(k.sendCaption), [this, service] { OpenServiceSender(service); });
        add(m, QString::fromLatin1(k.failed), QStringLiteral("发送失败记录"), node(k.failedNode));
        add(m, QString::fromLatin1(k.sent), QStringLiteral("发送成功记录"), node(k.sentNode));
        // Each service submenu is built hidden; its items are still in Actions.
        m->menuAction()->setVisible(false);
    }
    add(services, QStringLiteral("N36"), QStringLiteral("调查记录"), node(NodeCode::Survey))->setVisible(false);
    add(services, QStringLiteral("MenuChargeOnBehalf"), QStringLiteral("代扣费"),
        [] { MsgBox::Show(QStringLiteral("正在完善中，敬请关注升级版本！")); });
    add(services, QStringLiteral("MenuChargeRecords"), QStringLiteral("代扣费记录"), node(NodeCode::Charge));
    const auto segments = [this] {
        if (!OpenNumberSegments())
            return;
        // The segments replace the staged list; a file that cannot be read to
        // its end leaves the list as it was and opens nothing.
        StagingFileNumbers numbers(AppFile(QStringLiteral("telSeg.txt")));
        // The staged list is replaced only when the file opened and read fully; a database failure
        // inside ReplaceStagedRows makes staged false with numbers.ok() still true.
        const bool staged = numbers.ok() && ReplaceStagedRows([&] { return StageFileNumbers(numbers); });
        if (!staged) {
            // A database failure has shown its box already; a file that
            // could not be opened or read to its end shows it here.
            if (!numbers.ok())
                MsgBox::Show(QStringLiteral("操作失败"));
            return;
        }
        // Built with no record id and deleted right after the modal run.
        auto *form = new TSendSMSForm(this, -1);
        form->SetStatus();
        ExecModal(*form);
        delete form;
    };
    add(services, QStringLiteral("MenuNumberSegments"), QStringLiteral("生成号段"), segments);
    add(services, QStringLiteral("T2"), QStringLiteral("抽奖"), [this] { StartPrizeDraw(); })->setVisible(false);
    add(services, QStringLiteral("MenuBrandPhones"), QStringLiteral("品牌手机"), [this] {
        if (CheckSocketMode())
            OpenBrandPhones();
    });
    const auto highEnd = [this] {
        if (CheckSocketMode())
            OpenHighEndCustomers();
    };
    add(services, QStringLiteral("MenuHighEnd"), QStringLiteral("高端客户"), highEnd);
    add(services, QStringLiteral("MenuNumberArea"), QStringLiteral("手机号所属地查询"),
        method(&TForm1::OpenNumberArea));
    add(services, QStringLiteral("MenuNetPhone"), QStringLiteral("网络电话"), method(&TForm1::OpenInternetPhone));
    const auto netDisk = method(&TForm1::NetDiskClick);
    add(services, QStringLiteral("MenuNetDisk"), QStringLiteral("网络硬盘"), netDisk);
    add(services, QStringLiteral("NNet"), QStringLiteral("网络管理"), node(NodeCode::Network))->setVisible(false);
    add(services, QStringLiteral("MenuMessenger"), QStringLiteral("即时通讯"), method(&TForm1::StartMessenger));

    // 数据管理
    QMenu *data = submenu(nullptr, QStringLiteral("MenuData"), QStringLiteral("数据管理"));
    add(data, QStringLiteral("MenuDbBackup"), QStringLiteral("数据库备份"),
        withRight(10, [this] { RunBackupCommand(); }));
    add(data, QStringLiteral("N18"), QStringLiteral("数据库压缩"), withRight(9, method(&TForm1::MenuCompactDbClick)));
    add(data, QStringLiteral("MenuDbRestore"), QStringLiteral("数据库恢复"),
        withRight(11, method(&TForm1::MenuRestoreDbClick)));
    add(data, QStringLiteral("MenuDataSplit"), QStringLiteral("数据分割"), [this] {
        if (RequireAdministrator())
            OpenDataSplit();
    });
    add(data, QStringLiteral("MenuDataEngine"), QStringLiteral("数据引擎"), [this] { StartDataProgram(); });

    // 设置
    QMenu *settings = submenu(nullptr, QStringLiteral("MenuSettings"), QStringLiteral("设置"));
    add(settings, QStringLiteral("MenuPassword"), QStringLiteral("修改登录密码"),
        [this] { ShowLoginPasswordWindow(this); });
    add(settings, QStringLiteral("MenuSetAuth"), QStringLiteral("操作员权限设置"), [this] { ShowRightsWindow(this); });
    add(settings, QStringLiteral("MenuSysSet"), QStringLiteral("系统设置"), modal(static_cast<TFormSysSet *>(nullptr)));
    add(settings, QStringLiteral("MenuNetwork"), QStringLiteral("网络设置"), modal(static_cast<Tf_network *>(nullptr)));
    add(settings, QStringLiteral("MenuDateSmsSet"), QStringLiteral("日期短信设置"),
        method(&TForm1::OpenDateSmsSettings));
    add(settings, QStringLiteral("MenuInstallAddin"), QStringLiteral("安装Excel插件"),
        method(&TForm1::InstallExcelAddInClick));
    add(settings, QStringLiteral("MenuRemoveAddin"), QStringLiteral("删除Excel插件"),
        method(&TForm1::RemoveExcelAddInClick));

    // 在线升级
    QMenu *update = submenu(nullptr, QStringLiteral("MenuOnlineUpdate"), QStringLiteral("在线升级"));
    add(update, QStringLiteral("MenuUpdateNow"), QStringLiteral("在线升级"), [this] { StartUpdater(false); });
    add(update, QStringLiteral("MenuFeatureUpdate"), QStringLiteral("功能升级"), [this] { StartUpdater(true); });
    add(update, QStringLiteral("MenuUpdateServer"), QStringLiteral("升级服务器设置"),
        modal(static_cast<TFormUpdateServer *>(nullptr)));

    // 帮助
    const auto page = [](QUrl (*address)()) {
        return [address] {
            const QUrl url = address();
            if (url.isEmpty()) {
                MsgBox::Show(QStringLiteral("没有设置主页地址。"));
                return;
            }
            // The query carries the login (the password's digest): the page is named without it.
            if (!PageOpener() || !PageOpener()(url))
                MsgBox::Show(QStringLiteral("无法打开网页：") +
                             url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment));
        };
    };
    QMenu *help = submenu(nullptr, QStringLiteral("MenuHelp"), QStringLiteral("帮助(&H)"));
    add(help, QStringLiteral("MenuHelpBook"), QStringLiteral("使用指南"), method(&TForm1::MenuHelpBookClick));
    add(help, QStringLiteral("MenuUpdate"), QStringLiteral("常见问题解答"), page(&FaqPageUrl));
    add(help, QStringLiteral("N24"), QStringLiteral("在线修改意见"), page(&FeedbackPageUrl));
    add(help, QStringLiteral("MenuSelfService"), QStringLiteral("自助服务"), page(&SelfServicePageUrl));
    add(help, QStringLiteral("MenuHomePage"), QStringLiteral("公司主页"), page(&HomePageUrl));
    help->addSeparator();
    add(help, QStringLiteral("MenuAbout"), QStringLiteral("关于..."), method(&TForm1::MenuAboutClick));

    // The hidden tools menu.
    QMenu *tools = submenu(nullptr, QStringLiteral("MenuTools"), QStringLiteral("工具(&T)"));
    add(tools, QStringLiteral("MenuBackDb"), QStringLiteral("备份数据库"), method(&TForm1::MenuBackDbClick));
    add(tools, QStringLiteral("MenuRestoreDb"), QStringLiteral("恢复数据库"), method(&TForm1::MenuRestoreDbClick));
    add(tools, QStringLiteral("MenuSMSTemplate"), QStringLiteral("短信模板"), method(&TForm1::MenuSMSTemplateClick));
    add(tools, QStringLiteral("MenuSMSSearch"), QStringLiteral("短信查询"), method(&TForm1::MenuSMSSearchClick));
    add(tools, QStringLiteral("MenuFeeStat"), QStringLiteral("费用统计"), method(&TForm1::MenuFeeStatClick));
    add(tools, QStringLiteral("MenuForwardSMS"), QStringLiteral("转发短信"), method(&TForm1::MenuForwardSMSClick));
    add(tools, QStringLiteral("MenuBirthday"), QStringLiteral("生日祝福"), method(&TForm1::MenuBirthdayClick));
    add(tools, QStringLiteral("MenuFestival"), QStringLiteral("节日祝贺"), method(&TForm1::MenuFestivalClick));
    // Hidden as a menu, but its actions stay in Actions and can still be triggered by name.
    tools->menuAction()->setVisible(false);

    // The toolbar: each button runs the handler of the menu item of the same caption.
    auto *toolbar = addToolBar(QStringLiteral("ToolBar1"));
    toolbar->setObjectName(QStringLiteral("ToolBar1"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The toolbar button is the menu's own action, so it shares the menu item's handler and its
    // visible, enabled and checked state; the button name becomes a second key for it.
    auto same = [&](const QString &name, const QString &menuItem) {
        QAction *a = action(menuItem);
        Actions.insert(name, a);
        toolbar->addAction(a);
        return a;
    };
    // A toolbar-only action: it goes into Actions but into no menu, visible unless told otherwise.
    auto tool = [&](const QString &name, const QString &text, std::function<void()> run, bool visible = true) {
        QAction *a = add(nullptr, name, text, std::move(run));
        toolbar->addAction(a);
        a->setVisible(visible);
        return a;
    };
    same(QStringLiteral("ToolButton2"), QStringLiteral("MenuSendSMS"));
    same(QStringLiteral("ToolButton5"), QStringLiteral("MenuRecvSMS"));
    same(QStringLiteral("ToolButton6"), QStringLiteral("MenuGetBalance"));
    tool(QStringLiteral("ToolNewTask"), QStringLiteral("新建任务"), newTask);
    tool(QStringLiteral("ToolImport"), QStringLiteral("导入"), import);
    tool(QStringLiteral("ToolExport"), QStringLiteral("导出"), exportContacts);
    tool(QStringLiteral("ToolPersonalSms"), QStringLiteral("个性短信 "), personal);
    tool(QStringLiteral("ToolButton9"), QStringLiteral("Excel短信"), excelSms);
    tool(QStringLiteral("ToolButton21"), QStringLiteral("互动短信"), replyRules);
    tool(QStringLiteral("ToolButton15"), QStringLiteral("节日祝福"), festival);
    tool(QStringLiteral("ToolButton11"), QStringLiteral("发送邮件"), [this] { OpenServiceSender(MailService); }, false);
    tool(QStringLiteral("ToolButton12"), QStringLiteral("发送传真"), [this] { OpenServiceSender(FaxService); }, false);
    tool(QStringLiteral("ToolButton18"), QStringLiteral("发送彩信"), [this] { OpenServiceSender(MmsService); }, false);
    tool(QStringLiteral("ToolButton13"), QStringLiteral("发送语音"), [this] { OpenServiceSender(VoiceService); }, false);
    tool(QStringLiteral("ToolSegments"), QStringLiteral("生成号段"), segments);
    tool(QStringLiteral("ToolSurvey"), QStringLiteral("短信调查"), method(&TForm1::OpenSurveySender));
    tool(QStringLiteral("ToolButton16"), QStringLiteral("抽奖"), [this] { StartPrizeDraw(); }, false);
    tool(QStringLiteral("ToolHighEnd"), QStringLiteral("高端客户"), highEnd);
    tool(QStringLiteral("ToolNetPhone"), QStringLiteral("网络电话"), method(&TForm1::OpenInternetPhone));
    tool(QStringLiteral("ToolNetDisk"), QStringLiteral("网络硬盘"), netDisk);
    tool(QStringLiteral("ToolNetManage"), QStringLiteral("网络管理"), node(NodeCode::Network));
    tool(QStringLiteral("ToolMessenger"), QStringLiteral("即时通讯"), method(&TForm1::StartMessenger));
    tool(QStringLiteral("ToolButton14"), QStringLiteral("数据引擎"), [this] { StartDataProgram(); }, false);
    // Created without a handler, so the toggle with its checked state is connected here instead of
    // triggered.
    QAction *home = tool(QStringLiteral("ToolButton10"), QStringLiteral("主页"), {});
    home->setCheckable(true);
    connect(home, &QAction::triggered, this, [this](bool on) { HomePageToggled(on); });
    tool(QStringLiteral("ToolExit"), QStringLiteral("退出"), [this] { close(); });

    createTray();

    // Routines of this window that other windows call.
    PageOpener() = &OpenPageInBrowser;
}

// ---- skins ----

void TForm1::ClearViewCheck()
{
    for (QAction *a : m_skinItems->actions())
        a->setChecked(false);
}

// Clears every skin item first; a code that is neither "4" nor in the table leaves none checked.
void TForm1::CheckSkinItem(const QString &choice)
{
    ClearViewCheck();
    if (choice == QLatin1String("4")) {
        action(QStringLiteral("CustomSkin"))->setChecked(true);
        return;
    }
    for (const SkinItem &item : SkinItems)
        if (choice == QLatin1String(item.choice))
            action(QString::fromLatin1(item.name))->setChecked(true);
}

// For a table code the file argument is replaced by the table's file, so "22" uses
// AppFile("green.skn"); only "4" keeps the file passed in. Code "0" turns the skin off and writes
// no Skin entry, while CurSkin is stored and the messenger told in every case.
void TForm1::ChooseSkin(const QString &choice, const QString &file)
{
    if (choice == QLatin1String("0")) {
        MainWindowSkin().Deactivate();
    } else {
        QString path = file;
        for (const SkinItem &item : SkinItems)
            if (choice == QLatin1String(item.choice))
                path = AppFile(QString::fromLatin1(item.file));
        MainWindowSkin().SkinFile = path;
        MainWindowSkin().Activate();
        SetParam(QStringLiteral("Skin") + choice, StoredSkinPath(path), QStringLiteral("SkinSet"));
    }
    CheckSkinItem(choice);
    SetParam(QStringLiteral("CurSkin"), choice, QStringLiteral("SkinSet"));
    SendToMessenger(QStringLiteral("ChangeSkin"));
}

// ---- auto-receive ----

void TForm1::ArmAutoReceive()
{
    ArmAutoReceiveTimer(AutoReceiveTimer);
}

// ---- tray ----

void TForm1::createTray()
{
    TrayMenu = new QMenu(this);
    TrayMenu->setObjectName(QStringLiteral("PopupMenuTray"));
    auto *open = TrayMenu->addAction(QStringLiteral("打开(&O)"));
    open->setObjectName(QStringLiteral("TrayOpen"));
    connect(open, &QAction::triggered, this, &TForm1::RestoreFromTray);
    auto *about = TrayMenu->addAction(QStringLiteral("关于(&A)"));
    about->setObjectName(QStringLiteral("TrayAbout"));
    connect(about, &QAction::triggered, this, &TForm1::MenuAboutClick);
    auto *quit = TrayMenu->addAction(QStringLiteral("退出(&Q)"));
    quit->setObjectName(QStringLiteral("TrayExit"));
    connect(quit, &QAction::triggered, this, &TForm1::MenuExitClick);

    TrayIcon = new QSystemTrayIcon(this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setContextMenu(TrayMenu);
    // Only a plain click restores, and only while the window is hidden; the context menu handles
    // everything else.
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && isHidden())
            RestoreFromTray();
    });
}

// The icon is shown once per stay in the tray, with the application's icon or, when that is null,
// the window's own.
void TForm1::MinimizeToTray()
{
    // Without a tray to keep the icon the window stays minimised on the task bar.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!TrayIconShown) {
        TrayIcon->setIcon(QApplication::windowIcon().isNull() ? windowIcon() : QApplication::windowIcon());
        TrayIcon->show();
        TrayIconShown = true;
    }
    hide();
}

void TForm1::RemoveTrayIcon()
{
    if (TrayIcon)
        TrayIcon->hide();
    TrayIconShown = false;
}

// With NeedLogin set to "1" the window comes back only after the login dialog accepts. The static
// flag makes a second restore while that dialog is open return at once. A refused login leaves the
// window hidden and the tray icon in place, since the last block runs only for a visible window.
void TForm1::RestoreFromTray()
{
    if (isHidden()) {
        if (ReadIniValue(QStringLiteral("NeedLogin"), QStringLiteral("Set"), UpdateIniPath()) == QLatin1String("1")) {
            // The window comes back only after a successful login.
            static bool loginOpen = false;
            if (loginOpen)
                return;
            loginOpen = true;
            TfrmLogin login(this);
            ExecModal(login);
            const bool ok = login.LoginAccepted;
            loginOpen = false;
            if (ok)
                ShowRestored(this);
        } else {
            ShowRestored(this);
        }
    }
    if (isVisible()) {
        activateWindow();
        raise();
        RemoveTrayIcon();
    }
}

// ---- value-added senders ----

void TForm1::OpenServiceSender(int service)
{
    // The staging table is emptied before the sender opens, so it starts with no recipients; the
    // main window is shown again unless a link command is running.
    if (!ServiceSenderAllowed(service))
        return;
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
    OpenSender(ServiceSenderKind(service), this);
    if (!LinkCommandBusy)
        show();
}

void TForm1::OpenSurveySender()
{
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
    auto *form = new TSendSMSForm(this, -1);
    // Kind 1 marks the compose window as a survey send, on an emptied staging table.
    form->SmsKind = 1;
    form->SetStatus();
    ExecModal(*form);
    delete form;
    show();
}

// ---- programs of the suite ----

QList<ImGroupRecord> TForm1::MessengerGroups() const
{
    // Depth-first over the tree: every node that is not a fixed view is recorded with the data of
    // the node directly above it as its parent, even when that node is a fixed view and is itself
    // not written; top-level nodes get -1.
    QList<ImGroupRecord> records;
    if (!TreeView1)
        return records;
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int parentId) {
        const int data = NodeData(item);
        const bool written = !IsFixedViewNode(data);
        if (written)
            records.append({data, parentId, item->text(0)});
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), data);
    };
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i)
        walk(TreeView1->topLevelItem(i), -1);
    return records;
}

namespace {

bool messengerWindowOpen()
{
    for (const QString &title : MessengerWindowTitles())
        if (FindWindowByTitle(title))
            return true;
    return false;
}

const QString MessengerProgramText = QStringLiteral("即时通讯程序 client");

} // namespace

// Steps run in order: the skin, the group file (a write failure stops everything), then an open
// messenger window is asked to come forward with "s" over the window link. Only when none is found
// and no started messenger is still running is a new one launched, and only with an account
// serial.
void TForm1::StartMessenger()
{
    // 1. The skin the messenger takes on.
    HandSkinToMessenger();
    // 3. The group tree.
    QString error;
    if (!WriteImGroupFile(MessengerGroups(), &error)) {
        MsgBox::Show(QStringLiteral("写入toim.bin失败：") + error);
        return;
    }
    // 4-5. An open messenger comes to the front; else it is started.
    for (const QString &title : MessengerWindowTitles()) {
        if (FindWindowByTitle(title)) {
            hideForMessenger();
            SendCopyData(title, 0, QByteArrayLiteral("s"), MainLinkTitle(), 2000);
            return;
        }
    }
    if (m_messenger && m_messenger->isRunning())
        return; // started already, its window is on its way
    if (AccountSerial.isEmpty()) {
        MsgBox::Show(QStringLiteral("本程序还没有帐户（软件序列号），即时通讯无法登录。\n"
                                    "请向服务商取得帐户后再使用即时通讯。"));
        return;
    }
    // The watcher and the 100 ms poll are created once and reused by later starts; the poll stops
    // at the first sight of a messenger window and then hides this window.
    if (!m_messenger) {
        m_messenger = new WatchedProgram(this);
        m_messenger->onEnded = [this](const ProgramEnd &end) { messengerEnded(end); };
        m_messengerWait = new QTimer(this);
        m_messengerWait->setInterval(100);
        connect(m_messengerWait, &QTimer::timeout, this, [this] {
            if (!messengerWindowOpen())
                return;
            m_messengerWait->stop();
            m_messengerShown = true;
            hideForMessenger();
        });
    }
    QProcessEnvironment environment;
    // The password goes in an environment variable, and the argument list holds only the serial
    // and a marker saying where the password is.
    environment.insert(QString::fromLatin1(AccountPasswordVariable), AccountPassword);
    const LaunchResult result = m_messenger->start(QStringLiteral("client"),
                                                   {AccountSerial, PasswordInEnvironmentMarker()}, environment);
    if (result == LaunchResult::Started) {
        // 2. The window hides once the messenger's window is there.
        m_messengerShown = false;
        m_messengerWait->start();
        return;
    }
    MsgBox::Show(result == LaunchResult::NotInstalled ? NotInstalledText(MessengerProgramText)
                                                      : MessengerProgramText + QStringLiteral(" 无法启动。"));
}

bool TForm1::messengerThere() const
{
    // True while a messenger window exists or the messenger started here is still running.
    return messengerWindowOpen() || (m_messenger && m_messenger->isRunning());
}

// Ends with the window hidden and no tray icon either way: MinimizeToTray may show the icon, which
// is then removed.
void TForm1::hideForMessenger()
{
    // The messenger brings the window back through the link.
    if (!isMinimized())
        MinimizeToTray();
    hide();
    RemoveTrayIcon();
    // The messenger this window started is watched to its end as a child; any
    // other (started by hand, or left by an earlier run) by its window, so
    // that the window does not stay hidden once that messenger is gone.
    if (m_messenger && m_messenger->isRunning())
        return;
    if (!m_messengerWatch) {
        m_messengerWatch = new WindowWatch(this);
        m_messengerWatch->onGone = [this] { messengerWindowGone(); };
    }
    // At most one window watch at a time; the titles are tried in order and the first one found is
    // watched.
    if (m_messengerWatch->watching())
        return;
    for (const QString &title : MessengerWindowTitles())
        if (m_messengerWatch->watch(title))
            return;
}

// Restores only a hidden window; if the login is refused, the window goes back to the tray so its
// icon can bring it back.
void TForm1::comeBackFromMessenger()
{
    if (!isHidden())
        return;
    RestoreFromTray();
    // A refused login leaves the window in the tray, with its icon.
    if (isHidden())
        MinimizeToTray();
}

void TForm1::messengerWindowGone()
{
    // Hidden without an icon, the window waits for the messenger; in the
    // tray (put there by its user) it stays there.
    if (!isHidden() || TrayIconShown)
        return;
    comeBackFromMessenger();
    const QString text = MessengerProgramText + QStringLiteral(" 已退出（它的窗口已关闭）");
    WriteDailyLog(text);
    MsgBox::Show(text, QStringLiteral("即时通讯"), MsgBox::Ok, MsgBox::Warning, this);
}

// A normal end after the window was seen is silent. Otherwise the message says "意外退出了" when the
// window had appeared and "启动后随即退出了" when it never had.
void TForm1::messengerEnded(const ProgramEnd &end)
{
    m_messengerWait->stop();
    const bool wasShown = m_messengerShown;
    m_messengerShown = false;
    // A messenger closed by its user has told this program to close ("c");
    // any other end brings the window back.
    comeBackFromMessenger();
    if (wasShown && end.normal())
        return;
    const QString what = wasShown ? QStringLiteral(" 意外退出了") : QStringLiteral(" 启动后随即退出了");
    // What the messenger wrote on its way out (Qt's and the libraries'
    // notes, in English) goes to the daily log; the box says why in Chinese.
    QString logged = MessengerProgramText + what + end.describe();
    if (!end.errorOutput.isEmpty())
        logged += QStringLiteral("\n错误输出：\n") + end.errorOutput;
    // Line breaks become " | " so the whole note, error output included, stays one log line.
    WriteDailyLog(logged.replace(QLatin1Char('\n'), QStringLiteral(" | ")));
    MsgBox::Show(MessengerProgramText + what + end.describe(), QStringLiteral("即时通讯"), MsgBox::Ok,
                 MsgBox::Warning, this);
}

namespace {

// True when the program started; else the user is told why.
bool startOrReport(const QString &program, const QStringList &arguments, const QString &what)
{
    // Maps the launch result to a message; only Started returns true.
    switch (LaunchSuiteProgram(program, arguments)) {
    case LaunchResult::Started:
        return true;
    case LaunchResult::NotInstalled:
        MsgBox::Show(NotInstalledText(what + QStringLiteral(" ") + program));
        return false;
    case LaunchResult::Failed:
        MsgBox::Show(what + QStringLiteral(" ") + program + QStringLiteral(" 无法启动。"));
        return false;
    }
    return false;
}

} // namespace

bool TForm1::StartPrizeDraw()
{
    return startOrReport(QStringLiteral("award"), {}, QStringLiteral("抽奖程序"));
}

bool TForm1::StartDataProgram()
{
    return startOrReport(QStringLiteral("Dextrel"), {}, QStringLiteral("数据引擎"));
}

void TForm1::StartUpdater(bool alwaysUpdate)
{
    startOrReport(QStringLiteral("Update"), UpdaterArguments(alwaysUpdate, windowTitle()), QStringLiteral("在线升级程序"));
}

void TForm1::OpenInternetPhone()
{
    // A number handed over by the messenger's "8" block.
    const QString number =
        Memo1.value(0) == QLatin1String("8") ? Memo1.value(1).trimmed() : QString();
    OpenPhoneWindow(number, this);
}

// ---- exit ----

bool TForm1::SkipBackupQuestion() const
{
    // The backup question is skipped when the compact item's "tag" property holds 1.
    return action(QStringLiteral("N18"))->property("tag").toInt() == 1;
}

// Steps run in order and only the phone call check can stop the close. Every later step runs once
// that check passes, whether or not the backup was made.
void TForm1::closeEvent(QCloseEvent *event)
{
    // 1. Not while a phone call is up.
    if (PhoneWindowOpen() &&
        ReadIniValue(QStringLiteral("OnCalling"), QStringLiteral("toim"), UpdateIniPath()) == QLatin1String("1")) {
        event->ignore();
        return;
    }
    // 2. The backup question. Asked for another program (the updater), the
    // window goes below that program's window, which asked it to close and
    // stays in sight; the question comes above it, and it, the backup's
    // file dialog and its outcome ("备份成功") stand on their own: the
    // window manager would bring a window of this one's up with it.
    const auto ask = m_closeAskedByProgram ? MsgBox::ShowAbove : MsgBox::Show;
    // The choice of function and parent go together: ShowAbove is called with no parent, Show with
    // this window as its parent.
    if (m_closeAskedByProgram)
        lower();
    // Checks short-circuit, so the question is asked only when it is not skipped, the auto-backup
    // setting is not "1" and right 10 is held; the backup runs only on OK.
    if (!SkipBackupQuestion() && GetParam(QStringLiteral("bNoAutoBakup"), QStringLiteral("SysSet")) != QLatin1String("1") &&
        HasRightSilently(10) &&
        ask(QStringLiteral("确定备份数据库吗?"), QStringLiteral("询问"), MsgBox::OkCancel, MsgBox::Question,
            m_closeAskedByProgram ? nullptr : this) ==
            MsgBox::IdOk) {
        RunBackupCommand();
    }
    // 3. The messenger closes with the main program.
    for (const QString &title : MessengerWindowTitles()) {
        if (FindWindowByTitle(title)) {
            // Only the first messenger window found is told to close, with a 5000 ms limit.
            SendClose(title, 5000);
            break;
        }
    }
    // 4-5. The messenger's end no longer brings the window back.
    if (m_messenger)
        m_messenger->onEnded = {};
    if (m_messengerWatch)
        m_messengerWatch->stop();
    RemoveTrayIcon();
    if (HttpMode)
        HttpGateway::UnInit();
    event->accept();
    QMainWindow::closeEvent(event);
}
