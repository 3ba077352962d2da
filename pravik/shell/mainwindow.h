#pragma once
// The main window: start-up work, navigation tree, embedded panels, group
// tree and the core's commands. Its methods live in several files, one per
// concern: mainwindow.cpp (creation, start-up sequence, first activation,
// core commands), navigationtree.cpp, panelswitcher.cpp and grouptree.cpp
// (tree, panels and contact groups).
#include "data/appglobals.h"
#include "widgets/mainform.h"

#include <QList>
#include <QMainWindow>
#include <QVariantList>

#include <QStringList>
#include <functional>

namespace NoticeCache {
struct Page;
}

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;
class QWidget;
class WindowLinkServer;
struct ImGroupRecord;

class TForm1 : public TMainFormBase {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // ---- start-up, account and core commands (mainwindow.cpp) ----

    bool FirstActivation = true;
    bool SelectFirstGroup = true;
    QString ContactColumnList;
    QString SpecialServiceCode;

    // Status bar panels; the first shows the account serial.
    QLabel *StatusPanel0 = nullptr;
    QLabel *StatusPanel1 = nullptr;

    // Menus and tool buttons the start-up shows, hides or renames.
    QMap<QString, QAction *> Actions; // by object name ("F1", "MenuSendSMS", "ToolButton12", ...)
    QAction *action(const QString &name) const { return Actions.value(name); }

    bool SetParamValue(const QString &name, const QString &value, const QString &memo);
    QString GetParamValue(const QString &name, const QString &memo);
    // Fills AccountSerial and AccountPassword from regedit.ini.
    void ReadAccountFile();
    // Rewrites the password in regedit.ini when that file exists.
    void WriteAccountPassword(const QString &newPassword);
    // The account as the start loads it: regedit.ini, or else table Account
    // with the serial shown in the status bar.
    void LoadAccount();
    // Binds or releases the HTTP-mode library and reloads the gateway settings.
    void BindTransport(bool announce);

    // The start-up sequence; run by the constructor.
    void FormCreate();
    // The first activation's work; later activations do nothing.
    void FormActivate();
    // Registers the window under its caption so that other programs find it.
    void setCaption(const QString &caption);

    // Steps of the start-up that start programs, talk to the network or load
    // the engines' state; each may be replaced (tests record the order).
    struct StartupHooks {
        std::function<void(const QString &script)> startScript;   // install scripts, hidden, not waited for
        std::function<void()> loadTaskReminders;                  // today's task reminders
        std::function<void()> loadGreetingKinds;                  // date-greeting kinds
        std::function<void()> runSpeedTest;                       // speed test at start
        std::function<void()> armAutoReceive;                     // auto-receive timer
        std::function<void()> takeOverCommandLine;                // command line of this start
        std::function<void(const QString &program, const QStringList &args)> startUpdater;
        std::function<void(const QUrl &page)> openNoticePage;     // the notice page under the tree
        std::function<bool()> isOnline;
        std::function<void(const QString &step)> trace;           // each step's name, for tests
    };
    static StartupHooks &Hooks();

    // The rights check without any message (menus and buttons that only hide).
    bool HasRightSilently(int right);

    // The auto-receive timer; its period is a setting in minutes.
    class QTimer *AutoReceiveTimer = nullptr;
    // The date greetings' timer (60 s, on from the start).
    class QTimer *riqiTimer = nullptr;

    void MenuSendSMSClick();
    void MenuRecvSMSClick();
    void MenuGetBalanceClick() override;
    void MenuChargeUpClick();
    void MenuExitClick();
    void MenuAboutClick();
    void MenuHelpBookClick();
    void MenuBackDbClick();
    void MenuRestoreDbClick();
    // Items of the hidden tools menu: the template window, the legacy search,
    // the fee statistics and the legacy sender with the chosen message.
    void MenuSMSTemplateClick();
    void MenuSMSSearchClick();
    void MenuFeeStatClick();
    void MenuForwardSMSClick();
    // The hidden tools menu's birthday greeting window and festival list, modal.
    void MenuBirthdayClick();
    void MenuFestivalClick();

    // ---- navigation tree, panels and contact groups ----
    // (navigationtree.cpp, panelswitcher.cpp, grouptree.cpp)

    QWidget *Panel2 = nullptr;       // the right work area's panel, in a scroll area
    // The right work area: the scroll area of Panel2, or the home page Panel3 in its place.
    class QStackedWidget *WorkArea = nullptr;
    int CurrentPanel = 0;

    // Lays out the left column (tree) and the right work area; called by the constructor.
    void CreateTreeAndPanels();
    // Builds the navigation tree (first activation).
    void BuildNavigationTree();
    // Embeds panel n (1..12) in the work area, handing value to panels 4, 6,
    // 7 and 10; any other n only removes the panel on show.
    void ShowPanel(int n, int value = 0);

    // The notice page under the tree.
    class TRestrictedWebBrowser *WebBrowser2 = nullptr;
    // The tree's popup menu, offered on the contact root and the groups only.
    QMenu *PopupMenu1 = nullptr;
    // The node AddGroup made last.
    QTreeWidgetItem *NewGroupNode = nullptr;
    // The data of the selected node, under the name the contact book uses.
    int &SelectedNodeId = CurrentNodeData;

    // Adds the groups below parentGroupId under parentNode, depth first.
    void InitializeGroup(int parentGroupId, QTreeWidgetItem *parentNode);
    // The tree's selection changed: shows the node's panel.
    void TreeView1Change(QTreeWidgetItem *node);
    // The contact grid view of tParamSet "defaultview" (66 when missing or not a number).
    int GetDefaultViewId();
    // Loads the contact list for the group it shows and sets its labels.
    void ShowGroupContacts(TContactListsForm *list, const QString &caption) override;
    // Group operations on the selected node; AddGroup returns the new id (-1 when refused).
    int AddGroup(const QString &name);
    bool ReNameGroup(const QString &name);
    bool DelGroup(int id);
    // Selects the node with that data (a view node before a group of the same id).
    void SelectNodeByData(int data);
    // After a receive: selects "已接收记录" with its unread count and requeries the inbox.
    void ShowReceivedRecords();
    // After the sent records changed (a send ended, records recovered): the
    // sent, failed or survey records on show read again.
    void ShowSentRecords();
    // Items of PopupMenu1: "增加分组", "删除分组", "重命名分组", "添加联系人".
    void addGroupClick();
    void deleteGroupClick();
    void N5Click();
    void AddContactClick();
    // Drag and drop on the tree: groups of the tree, checked contacts of the contact grid.
    bool TreeView1DragOver(QObject *source, QTreeWidgetItem *target);
    void TreeView1DragDrop(QObject *source, QTreeWidgetItem *target);

    // ---- database maintenance, grid exports and web pages (maintenancecommands.cpp) ----

    // What these commands ask of the desktop; tests replace them.
    struct MaintenanceHooks {
        std::function<QString(QWidget *parent, const QString &filter, const QString &defaultName)> saveFileName;
        std::function<QString(QWidget *parent, const QString &filter)> openFileName;
        // Ends this program and starts program in its place.
        std::function<void(const QString &program)> restart;
        std::function<bool()> isOnline;
    };
    static MaintenanceHooks &Maintenance();

    // Adds the data menu, the spreadsheet add-in items, the net disk and the
    // home page toggle, and fills the record panels' export entries.
    void createMaintenanceCommands();
    // The restart mark (the tag of "数据库压缩", N18): set by a compaction or
    // a restore; the exit then asks no backup question.
    bool RestartMarked() const;
    void SetRestartMark();

    enum BackupOutcome { BackupDone, BackupCancelled, BackupFailed, BackupRefused };
    // "数据库备份" (right 10); also the backup of the exit and of the archive.
    BackupOutcome RunBackupCommand();
    void MenuCompactDbClick(); // "数据库压缩", right 9
    void MenuSplitDbClick();   // "数据分割", administrator only
    void InstallExcelAddInClick();
    void RemoveExcelAddInClick();

    // 1 while a grid export runs; the progress window's "取消" clears it.
    int ProgressRunning = 0;
    // Exports the grid's rows as shown, its visible columns from firstColumn on.
    void ExportGridToExcel(class QTableView *grid, int firstColumn = 0);
    // Exports "select <the grid's visible fields> from " + from (values bound).
    void ExportQueryToExcel(class QTableView *grid, const QString &from, const QVariantList &params);

    // The notice page: reads url (a page of a site, http or https) in the
    // charset it declares (without one: UTF-8 when it is valid UTF-8, else
    // GBK), shows it and keeps it as the cached notice, by the one fetch and
    // rule the updater uses (gateway/noticepage.h). Without such an address,
    // and for a page that rule refuses (it did not come, it is too large,
    // its bytes are not text in that charset), the pane shows the cached
    // notice or stays empty, never the browser's page about the address,
    // and the cache stays.
    void OpenNoticePage(const QUrl &url);
    // The cached notice, the first time per run; true when it was put in.
    bool ShowCachedNotice();
    bool CachedNoticeShown = false;
signals:
    // The notice pane holds what the last OpenNoticePage brought: the page
    // (kept as the cached notice), or the cached notice or nothing.
    void noticeSettled();

public:

    // "网络硬盘": the net disk page in its own window.
    void NetDiskClick();
    // The home page toggle (ToolButton10): the provider's home page over the work area.
    QWidget *Panel3 = nullptr;
    class TRestrictedWebBrowser *WebBrowser1 = nullptr;
    void HomePageToggled(bool down);
    // Raises the toggle (another node was chosen), which hides the page.
    void RaiseHomePageToggle();
    // ---- commands, tray, skins, exit; the messenger link (hubcommands.cpp, messengerlinkwindow.cpp) ----

    // Windows the commands open, each modally (through ExecModal).
    void OpenNewTask();            // the task wizard for a new task
    void OpenContactImport();      // TpoolForm "数据导入窗口" for the selected node
    void OpenContactExport();      // Tselectgroupform in mode "outdatacontact"
    void OpenPersonalSms();        // TSpecialSendFom
    void OpenFestivalWishes();     // TSunFom
    void OpenBatchDateSms();       // TfrmBatchDate
    void OpenDateSmsSettings();    // TtimetypesmsForm
    bool OpenNumberSegments();     // TOKBottomDlg; true when telSeg.txt was written
    void OpenBrandPhones();        // TFormCustomer2
    void OpenHighEndCustomers();   // TFormCustomer
    void OpenNumberArea();         // TFormQueryArea
    void OpenDataSplit();          // TFormSplit

    void ClearViewCheck();
    // Skin item: choice "0" (none), "1".."7", "22", or "4" with a file of the user's.
    void ChooseSkin(const QString &choice, const QString &file = QString());
    // Checks the skin menu's item of a stored choice (start-up).
    void CheckSkinItem(const QString &choice);
    void ArmAutoReceive();

    // The tray: the minimise command hides the window into it.
    class QSystemTrayIcon *TrayIcon = nullptr;
    QMenu *TrayMenu = nullptr;
    bool TrayIconShown = false;
    void MinimizeToTray();
    void RemoveTrayIcon();
    // The tray's left click and "打开(&O)": shows the window (after the login when NeedLogin is "1").
    void RestoreFromTray();

    // Programs of the suite. The main window hides for the messenger only
    // once the messenger's window is there, and comes back (saying why) when
    // the messenger cannot start or ends on its own.
    void StartMessenger();
    void StartUpdater(bool alwaysUpdate);
    // True when the program started (else the user was told why).
    bool StartPrizeDraw();
    bool StartDataProgram();
    void OpenInternetPhone();
    // The group tree as toim.bin holds it.
    QList<ImGroupRecord> MessengerGroups() const;
    // Writes the skin keys for "ChangeSkin" and sends the text to the messenger's link window.
    bool SendToMessenger(const QString &text);

    // The e-mail (1), fax (2), MMS (3) and voice (4) senders with their checks.
    void OpenServiceSender(int service);
    // The survey SMS.
    void OpenSurveySender();

    // The link window "FormVQ" and the command block it handles.
    QStringList Memo1;
    // The text that came with an SMS block ("1"), for the sender it opens.
    QString LinkSmsText;
    int LinkCommandBusy = 0;
    // A copy-data text from the messenger: "s" at once, a command file from a timer.
    int LinkCopyData(const QByteArray &payload);
    void FileMapChange();
    // "Mobile=" / "Content=" of the program's arguments (without the program name).
    void CommandLineHandOver(const QStringList &arguments);
    // Set while the close handler must not ask the backup question (N18's tag).
    bool SkipBackupQuestion() const;

protected:
    QMenu *createPopupMenu() override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createMenus();
    void applyOptionKeys(bool haveOptions, const QByteArray &optionText);
    WindowLinkServer *m_link = nullptr;
    bool m_closeAskedByProgram = false; // another program asked through m_link (the updater)
    WindowLinkServer *m_messengerLink = nullptr; // "FormVQ"
    class QTimer *m_linkTimer = nullptr;
    class QActionGroup *m_skinItems = nullptr;
    void createCommandMenus();
    void createTray();
    void createMessengerLink();
    // A messenger runs: its window is there, or the one this window started runs.
    bool messengerThere() const;
    // The window and its tray icon go while the messenger shows; a messenger
    // this window did not start is watched by its window from then on.
    void hideForMessenger();
    // A notice page that did not come: the cached notice, else an empty pane.
    void noticeFailed();
    // The notice page came, or not: kept and shown when it is a notice.
    void noticeRead(const QUrl &url, const NoticeCache::Page &page);
    class NoticeFetch *m_noticeFetch = nullptr;
    // The command line's hand-over once this program's shown windows are on
    // the screen (at most about two seconds after the first try).
    void takeOverCommandLineOnScreen(int waitedMs);
    void messengerEnded(const struct ProgramEnd &end);
    // A messenger's window, not that of the one this window started, went.
    void messengerWindowGone();
    // The window comes back from hiding for the messenger (into the tray,
    // with its icon, when the login to come back is refused).
    void comeBackFromMessenger();
    class WatchedProgram *m_messenger = nullptr;
    class WindowWatch *m_messengerWatch = nullptr;
    class QTimer *m_messengerWait = nullptr; // looks for the started messenger's window
    bool m_messengerShown = false;           // its window was seen since its start
    bool m_festivalPending = false;          // the start's reminder waits for this window to show
};

// The main window of the running program as the shell sees it; null before
// login and after exit.
inline TForm1 *MainWindow() { return static_cast<TForm1 *>(Form1); }

// The skin of the main window, one for the whole application (hubcommands.cpp).
class SkinData &MainWindowSkin();
