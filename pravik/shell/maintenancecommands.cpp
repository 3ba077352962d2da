// The main window's database maintenance, spreadsheet add-in, grid exports,
// notice page, net disk and home page.
#include "appfiles.h"
#include "data/databasemaintenance.h"
#include "data/datamodule.h"
#include "records/draftspanel.h"
#include "widgets/gridrows.h"
#include "data/gridexport.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "shell/netdiskwindow.h"
#include "widgets/progresswindows.h"
#include "gateway/noticepage.h"
#include "gateway/providerpages.h"
#include "widgets/restrictedbrowser.h"
#include "sending/recipientchooser.h"
#include "data/rights.h"
#include "data/settings.h"
#include "shell/splitdialog.h"
#include "waitcursor.h"
#include "gbk.h"
#include "widgets/modalwindows.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtDebug>

#include <utility>

namespace {

// Shown in the status panel while a maintenance step runs. Each command clears it again on every
// path after setting it.
const QString Processing = QStringLiteral("正在处理...");
// The spreadsheet files the exports write.
const QString ExportFilter = QStringLiteral("Microsoft   Excel   文件 (*.xlsx)");

// The grid's visible columns in the order shown, from position firstColumn on.
QList<GridExport::Column> visibleColumns(QTableView *grid, int firstColumn)
{
    // Walks visual positions rather than logical indexes, so a column the user dragged elsewhere
    // exports in its shown place. With firstColumn 1, the column shown first is left out.
    QList<GridExport::Column> columns;
    const QHeaderView *header = grid->horizontalHeader();
    const QAbstractItemModel *model = grid->model();
    const auto *sqlModel = qobject_cast<const QSqlQueryModel *>(model);
    for (int position = firstColumn; position < header->count(); ++position) {
        const int logical = header->logicalIndex(position);
        // Hidden sections are skipped, and so is a position that maps to no logical index (-1).
        if (logical < 0 || header->isSectionHidden(logical))
            continue;
        GridExport::Column column;
        column.source = logical;
        column.caption = model->headerData(logical, Qt::Horizontal).toString().trimmed();
        // The field name comes only from a QSqlQueryModel's record. For any other model it stays
        // empty.
        column.field = sqlModel ? sqlModel->record().fieldName(logical) : QString();
        columns << column;
    }
    return columns;
}

// Lets the progress window repaint and its button work, at most every 50 ms.
class ProgressPump {
public:
    bool due()
    {
        // The first call always returns true, because the clock starts out invalid. After that it
        // returns true only once 50 ms have passed since the last true. For example, calls at 0,
        // 30 and 60 ms give true, false, true.
        if (m_clock.isValid() && m_clock.elapsed() < 50)
            return false;
        m_clock.start();
        return true;
    }

private:
    QElapsedTimer m_clock;
};

} // namespace

TForm1::MaintenanceHooks &TForm1::Maintenance()
{
    // One shared set of hooks, built on first use. The file dialogs, the restart and the online
    // check go through it, so they can be replaced. By default isOnline always returns true.
    static MaintenanceHooks hooks = [] {
        MaintenanceHooks h;
        h.saveFileName = [](QWidget *parent, const QString &filter, const QString &defaultName) {
            return QFileDialog::getSaveFileName(parent, QString(), defaultName, filter);
        };
        h.openFileName = [](QWidget *parent, const QString &filter) {
            return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
        };
        h.restart = [](const QString &program) {
            // The program is scheduled to run when this one ends, and then the event loop is told
            // to quit.
            DbMaintenance::StartAtExit(program);
            QCoreApplication::quit();
        };
        h.isOnline = [] { return true; };
        return h;
    }();
    return hooks;
}

void TForm1::createMaintenanceCommands()
{
    // The home page in the work area's place, shown while ToolButton10 is down.
    Panel3 = new QWidget(WorkArea);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *homeLayout = new QVBoxLayout(Panel3);
    homeLayout->setContentsMargins(0, 0, 0, 0);
    WebBrowser1 = new TRestrictedWebBrowser(Panel3);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    homeLayout->addWidget(WebBrowser1);
    // Panel3 is added as a further WorkArea page. HomePageToggled switches to it, and back to
    // index 0.
    WorkArea->addWidget(Panel3);

    // The notice page: fetched, kept and shown as the updater fetches and
    // keeps it (gateway/noticepage.h). A page the user goes on to from the
    // notice is not kept.
    m_noticeFetch = new NoticeFetch(this);
    // A redirect during the notice fetch is followed only to a host that WebBrowser2 allows, which
    // is the list OpenNoticePage sets.
    m_noticeFetch->mayRedirectTo = [this](const QUrl &target) { return WebBrowser2->isAllowed(target); };
    connect(m_noticeFetch, &NoticeFetch::finished, this, &TForm1::noticeRead);
}

bool TForm1::RestartMarked() const
{
    return SkipBackupQuestion();
}

void TForm1::SetRestartMark()
{
    // The mark is a "tag" property of 1 on the N18 action. Nothing happens when no action has that
    // name.
    if (QAction *n18 = action(QStringLiteral("N18")))
        n18->setProperty("tag", 1);
}

// ---- backup, compaction, restore ----

TForm1::BackupOutcome TForm1::RunBackupCommand()
{
    // 1.
    if (!CheckRight(10))
        return BackupRefused;
    // The result is Refused without right 10, Cancelled on an empty file name, and otherwise
    // Failed or Done depending on what BackupDatabase returns.
    StatusPanel1->setText(Processing);
    // At a close another program asked for, the dialog stands on its own
    // (see closeEvent).
    const QString target = Maintenance().saveFileName(m_closeAskedByProgram ? nullptr : this,
                                                      QStringLiteral("备份文件 (*.db)"),
                                                      DbMaintenance::DefaultBackupName(QDate::currentDate()));
    if (target.isEmpty()) {
        StatusPanel1->clear();
        return BackupCancelled;
    }
    // 2.
    QString error;
    // error is filled by BackupDatabase, but the failure message shown here does not include it.
    const bool ok = DbMaintenance::BackupDatabase(DataModule1, target, &error);
    StatusPanel1->clear();
    // The outcome stands on its own too, above that program's window.
    const auto tell = [this](const QString &text, MsgBox::Icon icon) {
        if (m_closeAskedByProgram)
            MsgBox::ShowAbove(text, QStringLiteral("提示"), MsgBox::Ok, icon, nullptr);
        else
            MsgBox::Show(text, QStringLiteral("提示"), MsgBox::Ok, icon, this);
    };
    if (!ok) {
        tell(QStringLiteral("数据库备份失败!"), MsgBox::Warning);
        return BackupFailed;
    }
    tell(QStringLiteral("备份成功"), MsgBox::Information);
    return BackupDone;
}

void TForm1::MenuBackDbClick()
{
    RunBackupCommand();
}

void TForm1::MenuCompactDbClick()
{
    // 1.
    if (!CheckRight(9))
        return;
    // Nothing changes before this confirmation. Any answer other than OK returns.
    if (MsgBox::Show(QStringLiteral("确定压缩数据库吗?\r\n压缩完成后将自动重新运行软件"), QStringLiteral("提示"),
                     MsgBox::OkCancel, MsgBox::Question, this) != MsgBox::IdOk)
        return;
    // 2-3.
    StatusPanel1->setText(Processing);
    WaitCursor wait;
    QString error;
    const bool ok = DbMaintenance::CompactDatabase(DataModule1, &error);
    // The busy cursor ends before any message box appears.
    wait.end();
    StatusPanel1->clear();
    if (!ok) {
        // Nothing changed and nothing restarts.
        MsgBox::Show(QStringLiteral("数据库压缩失败!\r\n") + error, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, this);
        return;
    }
    // 4.
    SetRestartMark();
    MsgBox::Show(QStringLiteral("操作成功!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
    close();
    Maintenance().restart(QCoreApplication::applicationFilePath());
}

void TForm1::MenuRestoreDbClick()
{
    // 1.
    if (!CheckRight(11))
        return;
    const QString source = Maintenance().openFileName(this, QStringLiteral("备份文件 (*.bak *.db)"));
    if (source.isEmpty())
        return;
    // 2.
    if (MsgBox::Show(QStringLiteral("此操作将覆盖原有数据库，是否继续操作?\r\n恢复完成后将自动重新运行软件"),
                     QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Question, this) != MsgBox::IdOk)
        return;
    // 3-4. The file is checked first; the database it replaces is kept.
    StatusPanel1->setText(Processing);
    WaitCursor wait;
    QString error;
    const bool ok = DbMaintenance::RestoreDatabase(DataModule1, source, &error);
    wait.end();
    StatusPanel1->clear();
    if (!ok) {
        MsgBox::Show(QStringLiteral("数据恢复失败，原数据库未改变。\r\n") + error, QStringLiteral("错误"), MsgBox::Ok,
                     MsgBox::Critical, this);
        return;
    }
    // 5-6.
    WriteIniValue(QStringLiteral("IsUpdateSuccess"), QStringLiteral("Set"), QStringLiteral("0"), UpdateIniPath());
    SetRestartMark();
    MsgBox::Show(QStringLiteral("数据恢复完成！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
    close();
    // After a restore, the program that restarts is the one RestartProgramAfterRestore names.
    Maintenance().restart(DbMaintenance::RestartProgramAfterRestore());
}

void TForm1::MenuSplitDbClick()
{
    // Splitting is open only to the administrator.
    if (!RequireAdministrator())
        return;
    TFormSplit dialog(this);
    ExecModal(dialog);
}

// There is no spreadsheet program whose start folder could take the add-in
// on this system: both commands say that its install folder was not found.
void TForm1::InstallExcelAddInClick()
{
    MsgBox::Show(QStringLiteral("找不到Excel安装路径，安装Excel插件失败！"), QStringLiteral("提示"), MsgBox::Ok,
                 MsgBox::Information, this);
}

void TForm1::RemoveExcelAddInClick()
{
    MsgBox::Show(QStringLiteral("找不到Excel安装路径，删除Excel插件失败！"), QStringLiteral("提示"), MsgBox::Ok,
                 MsgBox::Information, this);
}

// ---- grid exports ----

void TForm1::ExportGridToExcel(QTableView *grid, int firstColumn)
{
    if (!grid || !grid->model())
        return;
    // 1.
    TnewprocessForm *progress = EnsureNewProcessForm();
    progress->OperationTag = QStringLiteral("daochu");
    // Cancelling from the progress window sets ProgressRunning to 0. The export callback then
    // returns false, and that stops the export.
    TnewprocessForm::SetCancelHandler(QStringLiteral("daochu"), this, [this] { ProgressRunning = 0; });
    ProgressRunning = 1;
    // 2.
    const int rows = GridRowCount(grid);
    if (rows == 0) {
        MsgBox::Show(QStringLiteral("没有任何数据,不能进行保存!"), QStringLiteral("警告"), MsgBox::Ok, MsgBox::Warning, this);
        return;
    }
    // 3.
    const QString path = GridExport::WorkbookPath(Maintenance().saveFileName(this, ExportFilter, QString()));
    if (path.isEmpty())
        return;
    // 4-5.
    WaitCursor wait;
    progress->ProgressBar1->setRange(0, rows);
    progress->ProgressBar1->setValue(0);
    progress->setWindowTitle(QStringLiteral("导出进度"));
    progress->Label1->setText(QStringLiteral("共") + QString::number(rows) + QStringLiteral("条信息!"));
    progress->Label2->setText(QStringLiteral("已导出0条"));
    progress->Label2->show();
    // The current cell is remembered and painting is turned off during the export. Both are
    // restored afterwards.
    const QModelIndex remembered = grid->currentIndex();
    grid->setUpdatesEnabled(false);
    // 6-7.
    progress->show();
    // The main window is disabled while processEvents runs inside the callback, so only the
    // progress window takes clicks.
    setEnabled(false);
    ProgressPump pump;
    const GridExport::Result result = GridExport::ExportModel(
        grid->model(), visibleColumns(grid, firstColumn), path, QStringLiteral("导出数据"), [&](qint64 written) {
            // written counts the rows exported so far, against the bar's range of 0 to rows.
            progress->ProgressBar1->setValue(int(written));
            if (pump.due()) {
                progress->Label2->setText(QStringLiteral("已导出") + QString::number(written) + QStringLiteral("条"));
                QCoreApplication::processEvents();
            }
            return ProgressRunning == 1;
        });
    // 8.
    if (remembered.isValid())
        grid->setCurrentIndex(remembered);
    grid->setUpdatesEnabled(true);
    ProgressRunning = 0;
    progress->hide();
    setEnabled(true);
    wait.end();
    // A cancelled export gets neither the failure message nor the success message.
    if (result.status == GridExport::Status::Failed)
        MsgBox::Show(QStringLiteral("导出失败!\r\n") + result.error, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, this);
    else if (result.status == GridExport::Status::Done)
        MsgBox::Show(QStringLiteral("导出完成!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
}

void TForm1::ExportQueryToExcel(QTableView *grid, const QString &from, const QVariantList &params)
{
    if (!grid || !grid->model())
        return;
    // 1.
    if (GridRowCount(grid) == 0) {
        MsgBox::Show(QStringLiteral("没有任何数据,不能进行导出!"), QStringLiteral("警告"), MsgBox::Ok, MsgBox::Warning, this);
        return;
    }
    // 2.
    const QString path = GridExport::WorkbookPath(Maintenance().saveFileName(this, ExportFilter, QString()));
    if (path.isEmpty())
        return;
    // 3.
    WaitCursor wait;
    TSendSMSProcessForm *progress = EnsureSendProgressForm();
    progress->setWindowTitle(QStringLiteral("导出"));
    progress->Label1->setText(QStringLiteral("导出进度: "));
    progress->ProgressBar1->setRange(1, 2);
    progress->ProgressBar1->setValue(1);
    progress->show();
    QCoreApplication::processEvents();
    // 4-7. The grid's visible columns, read again by one statement.
    ProgressPump pump;
    // The data is read again from the connection using from and params, not taken from the grid's
    // model. The columns are the ones the grid shows from position 0. The bar only moves from 1 to
    // 2, and the callback never cancels.
    const GridExport::Result result =
        GridExport::ExportQuery(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase(), from, params,
                                visibleColumns(grid, 0), path, QStringLiteral("sheet1"), [&](qint64) {
                                    if (pump.due())
                                        QCoreApplication::processEvents();
                                    return true;
                                });
    // 8.
    progress->ProgressBar1->setValue(2);
    FreeSendProgressForm();
    wait.end();
    // Any status other than Done is reported as a failure.
    if (result.status != GridExport::Status::Done)
        MsgBox::Show(QStringLiteral("导出失败!\r\n") + result.error, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, this);
    else
        MsgBox::Show(QStringLiteral("导出完成!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
}

// ---- notice page, net disk, home page ----

void TForm1::OpenNoticePage(const QUrl &url)
{
    WebBrowser2->show();
    const QString scheme = url.scheme().toLower();
    // Only a valid http or https URL with a host is fetched. Anything else, including the empty
    // QUrl given when no site is known, stops any running fetch and shows the cached notice or an
    // empty pane, and noticeSettled is emitted at once.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        m_noticeFetch->stop(); // a page still coming is dropped
        noticeFailed();
        emit noticeSettled();
        return;
    }
    // The allowed hosts are the provider's hosts plus the host of this URL.
    QStringList hosts = ProviderPages::AllowedHosts();
    hosts << url.host();
    WebBrowser2->setAllowedHosts(hosts);
    // A newer notice page replaces the one still coming.
    m_noticeFetch->start(url);
}

void TForm1::noticeRead(const QUrl &url, const NoticeCache::Page &page)
{
    if (!page.keep) {
        // Not a page to keep (none came, too large, no text, a failure
        // page): the kept notice stays, and the pane shows it.
        qWarning().noquote() << "notice page" << url.toString() << "not kept:" << page.refusal;
        noticeFailed();
    } else if (Maintenance().isOnline && !Maintenance().isOnline()) {
        ShowCachedNotice();
    } else {
        // The page is stored before it is shown. A failed store shows a message, and the page
        // still appears.
        if (!NoticeCache::Store(page.notice))
            MsgBox::Show(QStringLiteral("操作失败"));
        WebBrowser2->showPage(page.html, url);
    }
    // Emitted on every path, whether the page was kept or not.
    emit noticeSettled();
}

namespace {

// A notice put into the pane as a page of its own, with no site's rights.
void putNotice(TRestrictedWebBrowser *pane, const QString &body)
{
    // The body is wrapped in a UTF-8 page and loaded with setHtml, with no site address.
    pane->setHtml(QStringLiteral("<html><head><meta charset=\"utf-8\"></head>") + body + QStringLiteral("</html>"));
}

} // namespace

bool TForm1::ShowCachedNotice()
{
    // The cached notice is shown at most once per window. After a success, CachedNoticeShown stays
    // true and later calls return false.
    if (CachedNoticeShown)
        return false;
    bool found = false;
    const QString cached = NoticeCache::Cached(&found);
    if (!found)
        return false;
    CachedNoticeShown = true;
    putNotice(WebBrowser2, cached);
    return true;
}

void TForm1::noticeFailed()
{
    // Nothing cached: an empty pane rather than the browser's words about the
    // address (a pane that never loaded a page is empty as it is).
    bool found = false;
    const QString cached = NoticeCache::Cached(&found);
    // The flag is set whenever a cached notice exists, so a later ShowCachedNotice call will not
    // show it again.
    CachedNoticeShown = CachedNoticeShown || found;
    if (found || WebBrowser2->view())
        putNotice(WebBrowser2, found ? cached : QStringLiteral("<body></body>"));
}

void TForm1::NetDiskClick()
{
    TFormNET window(this);
    window.setWindowTitle(QStringLiteral("网络硬盘"));
    // The net disk window opens its "hard" page and runs modally.
    window.OpenPage(QStringLiteral("hard"));
    ExecModal(window);
}

void TForm1::HomePageToggled(bool down)
{
    // When the toggle goes up, the allowed hosts are reset to the provider list each time, and the
    // home page is loaded, or a note when there is no home address. When it goes down, loading
    // stops and the work area returns to page 0.
    if (!down) {
        WebBrowser1->stop();
        WorkArea->setCurrentIndex(0);
        return;
    }
    WebBrowser1->setAllowedHosts(ProviderPages::AllowedHosts());
    const QUrl home = ProviderPages::HomePage();
    // The page takes the whole work area while it is up.
    WorkArea->setCurrentWidget(Panel3);
    if (home.isEmpty())
        WebBrowser1->showNote(ProviderPages::NoSiteText());
    else
        WebBrowser1->navigate(home);
}

void TForm1::RaiseHomePageToggle()
{
    QAction *home = action(QStringLiteral("ToolButton10"));
    // The action is unchecked only when it exists and is checked, so an action that is already up
    // is left alone.
    if (home && home->isChecked())
        home->setChecked(false);
}
