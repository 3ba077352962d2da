// The updater's window and program start.
#include "updatewindow.h"

#include "appfiles.h"
#include "data/datamodule.h"
#include "inifile.h"
#include "messagebox.h"
#include "programstart.h"
#include "data/settings.h"
#include "windowlink.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// State pictures of the file list: 0 working, 1 downloaded, 2 failed, 3 not needed.
QIcon StateIcon(int picture)
{
    QStyle *style = QApplication::style();
    switch (picture) {
    case 0: return style->standardIcon(QStyle::SP_BrowserReload);
    case 1: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case 2: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case 3: return style->standardIcon(QStyle::SP_DialogNoButton);
    default: return QIcon();
    }
}

// A row's state picture; its number stays with the row (Qt::UserRole, -1 for none).
void SetStatePicture(QTreeWidgetItem *item, int picture)
{
    item->setIcon(0, StateIcon(picture));
    item->setData(0, Qt::UserRole, picture);
}

} // namespace

TForm_Update::TForm_Update(const UpdateCommandLine &commandLine, QWidget *parent)
    : QDialog(parent), m_update(new OnlineUpdate(commandLine, this))
{
    setObjectName(QStringLiteral("Form_Update"));
    setWindowTitle(UpdaterWindowTitle());
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(460, 258);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_ArrowDown).pixmap(64, 64));
    Image1->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    GroupBox1 = new QGroupBox(QStringLiteral("升级进度"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    ListView_files = new QTreeWidget(GroupBox1);
    ListView_files->setObjectName(QStringLiteral("ListView_files"));
    ListView_files->setRootIsDecorated(false);
    ListView_files->setHeaderLabels({QStringLiteral("文件名"), QStringLiteral("修改日期"), QStringLiteral("本地状态")});
    ListView_files->header()->setStretchLastSection(false);
    ListView_files->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ListView_files->setColumnWidth(1, 100);
    ListView_files->setColumnWidth(2, 68);
    ListView_files->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid #d0d0d0; }")); // grid lines
    Label4 = new QLabel(QStringLiteral("下载数据量："), GroupBox1);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setWordWrap(true); // a failed file's reason may be longer than the line
    Gauge_process = new QProgressBar(GroupBox1);
    Gauge_process->setObjectName(QStringLiteral("Gauge_process"));
    Gauge_process->setRange(0, 100);
    Gauge_process->setValue(0);
    auto *groupLayout = new QVBoxLayout(GroupBox1);
    groupLayout->addWidget(ListView_files);
    groupLayout->addWidget(Label4);
    groupLayout->addWidget(Gauge_process);

    btn_next = new QPushButton(QStringLiteral("下一步"), this);
    btn_next->setObjectName(QStringLiteral("btn_next"));
    Button2 = new QPushButton(QStringLiteral("中断下载"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setEnabled(false);
    // Enter presses "下一步" alone, never "中断下载": left to itself the
    // dialog makes the button after the focused one its default when it
    // shows before the window manager activates it, and an Enter meant for
    // the question before the download (or a second one) would then cut it.
    btn_next->setDefault(true);
    Button2->setAutoDefault(false);

    // The log lies below the visible area.
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVisible(false);

    // The notebook: the server page is never shown; the updater works on the second, empty page.
    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto *serverPage = new QWidget;
    ListBox_servers = new QListWidget(serverPage);
    ListBox_servers->setObjectName(QStringLiteral("ListBox_servers"));
    Edt_url = new QLineEdit(serverPage);
    Edt_url->setObjectName(QStringLiteral("Edt_url"));
    auto *serverLayout = new QVBoxLayout(serverPage);
    serverLayout->addWidget(ListBox_servers);
    serverLayout->addWidget(Edt_url);
    PageControl1->addWidget(serverPage);
    PageControl1->addWidget(new QWidget);
    PageControl1->setCurrentIndex(1);
    PageControl1->setFixedHeight(0);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_next);
    buttons->addWidget(Button2);
    auto *right = new QVBoxLayout;
    right->addWidget(GroupBox1);
    right->addLayout(buttons);
    right->addWidget(PageControl1);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(Image1);
    layout->addLayout(right, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(200);
    Timer1->setSingleShot(true);

    connect(Timer1, &QTimer::timeout, this, &TForm_Update::Timer1Timer);
    connect(btn_next, &QPushButton::clicked, this, &TForm_Update::btn_nextClick);
    connect(Button2, &QPushButton::clicked, this, &TForm_Update::Button2Click);
    connect(ListBox_servers, &QListWidget::itemClicked, this, &TForm_Update::ListBox_serversClick);

    OnlineUpdate *u = m_update;
    u->hooks.showWindow = [this] {
        show();
        raise();
        repaint();
    };
    connect(u, &OnlineUpdate::logLine, this, [this](const QString &text) {
        Memo1->moveCursor(QTextCursor::End);
        Memo1->insertPlainText(text);
    });
    connect(u, &OnlineUpdate::captionChanged, btn_next, &QPushButton::setText);
    connect(u, &OnlineUpdate::nextEnabledChanged, btn_next, &QPushButton::setEnabled);
    connect(u, &OnlineUpdate::abortEnabledChanged, Button2, &QPushButton::setEnabled);
    connect(u, &OnlineUpdate::listReset, this, [this](const QString &firstRow) {
        ListView_files->clear();
        SetStatePicture(new QTreeWidgetItem(ListView_files, {firstRow}), 0);
    });
    connect(u, &OnlineUpdate::rowsFilled, this, [this](const QStringList &names) {
        ListView_files->clear();
        for (const QString &name : names)
            new QTreeWidgetItem(ListView_files, {name});
    });
    connect(u, &OnlineUpdate::rowChanged, this, &TForm_Update::setRow);
    connect(u, &OnlineUpdate::progressChanged, this, [this](const QString &label, qint64 maximum, qint64 value) {
        if (maximum < 0) {
            Gauge_process->setRange(0, 0); // no length given: the gauge only shows that bytes come
        } else {
            // The gauge counts kilobytes so that large files fit its int range.
            Gauge_process->setMaximum(int(qMax<qint64>(1, maximum > 100 ? maximum / 1024 : maximum)));
            Gauge_process->setValue(int(maximum > 100 ? value / 1024 : value));
        }
        Label4->setText(label);
        // A reason longer than the line takes the lines it needs from the list above.
        Label4->setMinimumHeight(qMax(Label4->fontMetrics().height(), Label4->heightForWidth(Label4->width())));
        Label4->repaint();
    });
}

TForm_Update::~TForm_Update() = default;

void TForm_Update::setRow(int row, int picture, const QString &state, const QString &date, const QString &reason)
{
    QTreeWidgetItem *item = ListView_files->topLevelItem(row);
    if (!item)
        return;
    SetStatePicture(item, picture);
    item->setText(1, date);
    item->setText(2, state);
    for (int column = 0; column < ListView_files->columnCount(); ++column)
        item->setToolTip(column, reason);
    ListView_files->scrollToItem(item);
}

void TForm_Update::FormCreate()
{
    OnlineUpdate &u = *m_update;
    setWindowTitle(UpdaterWindowTitle());
    CloseWhenIdle = true;
    u.StartUp();
    ListBox_servers->clear();
    ListBox_servers->addItems(u.serverNames);
    Edt_url->setText(u.serverUrl);

    if (!u.commandLine().hasArguments)
        show();
    if (u.CheckForUpdate()) {
        show();
        btn_nextClick();
        return;
    }
    CloseWhenIdle = true;
    Timer1->start();
}

void TForm_Update::btn_nextClick()
{
    OnlineUpdate &u = *m_update;
    Edt_url->setText(u.serverUrl);
    if (btn_next->text() != QStringLiteral("完成升级")) {
        u.DownloadStep();
        return;
    }
    m_installing = true;
    const OnlineUpdate::InstallResult result = u.Install();
    m_installing = false;
    if (result == OnlineUpdate::InstallResult::Installed) {
        // The updater ends itself after installing.
        CloseWhenIdle = true;
        m_timerClose = true;
        close();
    } else if (result == OnlineUpdate::InstallResult::Cancelled || result == OnlineUpdate::InstallResult::OutsideFolder) {
        // Given up on a file it cannot replace: the updater ends at once,
        // without asking about the files left in update/, and the main
        // program it closed comes back once this window is gone (its login
        // window would otherwise cover a window of the updater's).
        CloseWhenIdle = true;
        m_timerClose = true;
        m_givenUp = true;
        if (close())
            u.RestartMainProgram();
    }
}

void TForm_Update::AnswerLink(WindowLinkServer &link)
{
    link.onClose = [this] { close(); };
    link.onCopyData = [this](quint32 dwData, const QByteArray &, const QString &) {
        if (dwData != UpdaterComeForward)
            return 0;
        ComeForward();
        return 1;
    };
}

void TForm_Update::ComeForward()
{
    if (!isVisible())
        return; // no window yet (the version query), or closing
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TForm_Update::Button2Click()
{
    m_update->requestAbort();
    Memo1->moveCursor(QTextCursor::End);
    Memo1->insertPlainText(DownloadInterruptedText() + QStringLiteral(";\r\n"));
}

void TForm_Update::ListBox_serversClick()
{
    const QListWidgetItem *item = ListBox_servers->currentItem();
    if (!item)
        return;
    Edt_url->setText(IniFile(UpdateIniPath()).ReadString(QStringLiteral("update"), item->text(), QStringLiteral("http://")));
}

void TForm_Update::Timer1Timer()
{
    if (!CloseWhenIdle)
        return;
    m_timerClose = true;
    close();
}

void TForm_Update::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    btn_next->setFocus();
}

void TForm_Update::reject()
{
    close(); // Escape goes through the close questions
}

void TForm_Update::closeEvent(QCloseEvent *event)
{
    OnlineUpdate &u = *m_update;
    const QString caption = u.promptCaption();
    if (m_installing) {
        event->ignore();
        return;
    }
    if (!m_timerClose) {
        if (u.http().connected()
            && MsgBox::Show(QStringLiteral("正在下载文件，要退出吗？"), caption, MsgBox::YesNo, MsgBox::Question, this)
                != MsgBox::IdYes) {
            event->ignore();
            return;
        }
        u.requestAbort();
        CloseWhenIdle = true;
        Timer1->start();
        if (u.http().connected()) {
            // The transfer loop sees the abort; the timer closes the window then.
            event->ignore();
            return;
        }
    }
    if (btn_next->text() == QStringLiteral("完成升级") && !m_givenUp) {
        Timer1->stop();
        u.http().abortRequested = false;
        if (MsgBox::Show(QStringLiteral("文件下载已经完成，但并没有更新文件，要退出吗？"), caption, MsgBox::YesNo,
                         MsgBox::Question, this)
            != MsgBox::IdYes) {
            m_timerClose = false;
            event->ignore();
            return;
        }
    }
    u.http().disconnect();
    event->accept();
    if (onClosed)
        onClosed();
}

int RunUpdater(int argc, char **argv)
{
    QApplication app(argc, argv);
    PrepareSuiteProgram(SuiteProgram::Updater);
    const QStringList arguments = app.arguments().mid(1);
    const UpdateCommandLine commandLine = UpdateCommandLine::Parse(arguments);
    const QString shortName = UpdaterShortName();
    app.setApplicationName(QStringLiteral("Update"));

    // One updater at a time: the running one holds the window title
    // "在线升级"; the main program holds its own name and never blocks this one.
    // (Asked first: the link's listen puts its socket in place by a rename,
    // which would take the title from a running updater.)
    WindowLinkServer link;
    if (FindWindowByTitle(UpdaterWindowTitle()) || !link.listen(UpdaterWindowTitle())) {
        // The running updater's window comes forward, and the message above
        // it, where the user works.
        if (commandLine.showMessages) {
            SendCopyData(UpdaterWindowTitle(), UpdaterComeForward, QByteArray(), QString(), 5000);
            MsgBox::ShowAbove(QStringLiteral("在线升级程序正在运行！"), shortName + QStringLiteral(" - 提示"), MsgBox::Ok,
                              MsgBox::NoIcon, nullptr);
        }
        return 0;
    }

    TDataModule1 module;
    DataModule1 = &module;
    if (!module.DataModuleCreate())
        return 1; // without the database nothing can be checked or recorded

    TForm_Update form(commandLine);
    form.AnswerLink(link);
    QTimer::singleShot(0, &form, &TForm_Update::FormCreate);
    // The window may stay hidden all the way (no update): the program ends
    // when it closes, once the agent notice has come (a second updater may
    // start meanwhile).
    app.setQuitOnLastWindowClosed(false);
    form.onClosed = [&app, &link, &form] {
        // Once a close asked through the link has had its answer.
        QTimer::singleShot(0, &link, [&link] { link.close(); });
        if (!form.engine().noticePending())
            app.quit();
        else
            QObject::connect(&form.engine(), &OnlineUpdate::noticeSettled, &app, &QCoreApplication::quit);
    };
    const int rc = app.exec();
    DataModule1 = nullptr;
    return rc;
}
