/*
 * Builds the task list panel: a button bar with two bold counters, and a splitter holding a task
 * grid over the query model m_tasks and an occurrence grid over m_details, each with its own
 * context menu. OpenTasks re-runs the task query in the order m_order sets, reconnects the task
 * grid's current-row signal to OpenDetails and picks a row. OpenDetails then reads the occurrences
 * of the current task, updates both counters and enables or disables "标记完成". New, edit, delete,
 * mark done and a title click all end in OpenTasks whenever they change something, so both grids
 * are read again; delete and mark done also reload the monitor's tasks of the day.
 */
#include "sending/tasklistpanel.h"

#include "data/datamodule.h"
#include "messagebox.h"
#include "data/rights.h"
#include "send/tasks.h"
#include "sending/taskwizard.h"
#include "widgets/gridrows.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The task grid's columns: caption (empty = hidden) and field.
struct Column {
    const char *field;
    const char *caption;
};
// Captions maps entry i to model column i, so these entries must follow the select list of the
// task query in OpenTasks; the field names here are not looked up. For example, "time" is column 4
// of that query, and it is hidden because its caption is empty.
const Column TaskColumns[] = {{"Subject", "任务名称"}, {"bFinnish", "完成"}, {"CreateTime", "创建日期"},
                              {"TaskContent", "任务描述"}, {"time", ""}, {"SchedulerID", ""},
                              {"SmsInfo", ""}, {"TaskType", ""}};
// Matches the select list of OpenDetails; the hidden SchedulerID, cIDKey and bMess columns are
// still read through Field by the mark-done code.
const Column DetailColumns[] = {{"bFinnish", "完成"}, {"dSendDate", "任务日期"}, {"time", "开始时间"},
                                {"SchedulerID", ""}, {"cIDKey", ""}, {"bMess", ""}};

// A read-only grid that selects one whole row; its right click arrives as
// customContextMenuRequested, which the constructor connects to a menu.
QTableView *Grid(const char *name)
{
    auto *grid = new QTableView;
    grid->setObjectName(QLatin1String(name));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

// N is deduced from the array, so each column of the array gets its caption, and a column with an
// empty caption is hidden.
template <size_t N> void Captions(QTableView *grid, QSqlQueryModel *model, const Column (&columns)[N])
{
    for (size_t i = 0; i < N; ++i) {
        const QString caption = QString::fromUtf8(columns[i].caption);
        model->setHeaderData(int(i), Qt::Horizontal, caption);
        grid->setColumnHidden(int(i), caption.isEmpty());
    }
}

// Reads by field name rather than by column index; a null or non-numeric value gives 0.
int Field(QSqlQueryModel *model, int row, const char *field)
{
    return model->record(row).value(QLatin1String(field)).toInt();
}

// With no data module an invalid QSqlDatabase is returned, so the queries have no connection to
// run on.
QSqlDatabase Connection()
{
    return DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
}

} // namespace

Ttasklist::Ttasklist(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("任务列表"))
{
    setObjectName(QStringLiteral("tasklist"));
    auto *bar = new QHBoxLayout;
    ButtonNew = new QPushButton(QStringLiteral("新建任务(N)"));
    ButtonNew->setObjectName(QStringLiteral("ButtonNew"));
    ButtonEdit = new QPushButton(QStringLiteral("修改(&E)"));
    ButtonEdit->setObjectName(QStringLiteral("ButtonEdit"));
    ButtonDelete = new QPushButton(QStringLiteral("删除(&D)"));
    ButtonDelete->setObjectName(QStringLiteral("ButtonDelete"));
    LabelTaskCount = new QLabel(QStringLiteral("当前任务数:0"));
    LabelTaskCount->setObjectName(QStringLiteral("LabelTaskCount"));
    LabelDetailCount = new QLabel(QStringLiteral("明细条数:0"));
    LabelDetailCount->setObjectName(QStringLiteral("LabelDetailCount"));
    for (QLabel *l : {LabelTaskCount, LabelDetailCount}) {
        QFont font = l->font();
        font.setBold(true);
        l->setFont(font);
    }
    for (QWidget *w : {static_cast<QWidget *>(ButtonNew), static_cast<QWidget *>(ButtonEdit),
                       static_cast<QWidget *>(ButtonDelete), static_cast<QWidget *>(LabelTaskCount),
                       static_cast<QWidget *>(LabelDetailCount)})
        bar->addWidget(w);
    bar->addStretch();
    // The static_cast relies on Panel1's layout being a QVBoxLayout.
    static_cast<QVBoxLayout *>(Panel1->layout())->addLayout(bar);

    auto *splitter = new QSplitter;
    DBGridTasks = Grid("DBGridTasks");
    DBGridDetails = Grid("DBGridDetails");
    splitter->addWidget(DBGridTasks);
    splitter->addWidget(DBGridDetails);
    // The task grid takes three parts of the width and the occurrence grid two.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    static_cast<QVBoxLayout *>(Panel1->layout())->addWidget(splitter, 1);
    m_tasks = new QSqlQueryModel(this);
    m_details = new QSqlQueryModel(this);
    DBGridTasks->setModel(m_tasks);
    DBGridDetails->setModel(m_details);

    PopupMenuTasks = new QMenu(this);
    PopupMenuTasks->setObjectName(QStringLiteral("PopupMenuTasks"));
    QAction *newTask = PopupMenuTasks->addAction(QStringLiteral("新建任务(&N)"));
    QAction *edit = PopupMenuTasks->addAction(QStringLiteral("修改(&E)"));
    QAction *remove = PopupMenuTasks->addAction(QStringLiteral("删除(&D)"));
    PopupMenuDetails = new QMenu(this);
    PopupMenuDetails->setObjectName(QStringLiteral("PopupMenuDetails"));
    // Kept as a member because updateMarkDone enables it only for an occurrence that is still
    // open.
    MenuMarkDone = PopupMenuDetails->addAction(QStringLiteral("标记完成"));
    MenuMarkDone->setObjectName(QStringLiteral("MenuMarkDone"));

    connect(ButtonNew, &QPushButton::clicked, this, [this] { NewTaskClick(); });
    connect(ButtonEdit, &QPushButton::clicked, this, [this] { EditTaskClick(); });
    connect(ButtonDelete, &QPushButton::clicked, this, [this] { DeleteTaskClick(); });
    connect(newTask, &QAction::triggered, this, [this] { NewTaskClick(); });
    connect(edit, &QAction::triggered, this, [this] { EditTaskClick(); });
    connect(remove, &QAction::triggered, this, [this] { DeleteTaskClick(); });
    connect(MenuMarkDone, &QAction::triggered, this, [this] { MarkDoneClick(); });
    connect(DBGridTasks, &QTableView::doubleClicked, this, [this] { EditTaskClick(); });
    connect(DBGridTasks, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenuTasks->popup(DBGridTasks->viewport()->mapToGlobal(pos)); });
    // Enablement is refreshed before the menu pops up, since the current occurrence can change
    // after the last OpenDetails.
    connect(DBGridDetails, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        updateMarkDone();
        PopupMenuDetails->popup(DBGridDetails->viewport()->mapToGlobal(pos));
    });
    // QSqlQueryModel does not sort by itself, so a title click rebuilds the SQL order in
    // TitleClick.
    DBGridTasks->horizontalHeader()->setSectionsClickable(true);
    connect(DBGridTasks->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { TitleClick(c); });

    OpenTasks();
}

int Ttasklist::CurrentTaskRow() const
{
    const QModelIndex index = DBGridTasks->currentIndex();
    return index.isValid() ? index.row() : -1;
}

int Ttasklist::CurrentTaskId() const
{
    const int row = CurrentTaskRow();
    return row >= 0 ? Field(m_tasks, row, "SchedulerID") : -1;
}

void Ttasklist::OpenTasks(int schedulerId, int row)
{
    // m_order is appended as it stands. The default order adds SchedulerID as a tiebreak for equal
    // creation times. substr keeps hours and minutes, so "08:30:00" shows as "08:30".
    m_tasks->setQuery(QStringLiteral("SELECT h.Subject,case when h.Finnish<>0 then '是' else '否' end AS bFinnish,"
                                     "h.CreateTime,h.TaskContent,substr(h.Time,1,5) as [time],h.SchedulerID,"
                                     "h.SmsInfo,h.TaskType FROM tTask h order by ") +
                          (m_order.isEmpty() ? QStringLiteral("h.CreateTime,h.SchedulerID") : m_order),
                      Connection());
    // QSqlQueryModel fetches rows lazily, so all rows are fetched first; the row count and the id
    // search below need every row.
    FetchAllRows(m_tasks);
    Captions(DBGridTasks, m_tasks, TaskColumns);
    // The grid keeps the same selection model, so without this disconnect each reload would add
    // one more connection, and a single row change would run OpenDetails several times.
    disconnect(DBGridTasks->selectionModel(), nullptr, this, nullptr);
    connect(DBGridTasks->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { OpenDetails(); });
    const int rows = m_tasks->rowCount();
    // Order of choice: a row whose SchedulerID matches (the last match wins), else the given row
    // clamped to the end, else the first row. With 6 tasks and the last one (row 5) deleted,
    // qMin(5, 4) picks row 4. An id that is not found leaves row 0.
    int target = rows > 0 ? 0 : -1;
    if (schedulerId > 0)
        for (int r = 0; r < rows; ++r)
            if (Field(m_tasks, r, "SchedulerID") == schedulerId)
                target = r;
    if (schedulerId <= 0 && row >= 0 && rows > 0)
        target = qMin(row, rows - 1);
    if (target >= 0)
        DBGridTasks->selectRow(target);
    // Called directly so that the details and counters are also read when there are no rows to
    // select.
    OpenDetails();
}

void Ttasklist::OpenDetails()
{
    // With no current task the id is -1, which matches no task, so the occurrence grid comes out
    // empty.
    const int id = CurrentTaskId();
    QSqlQuery query(Connection());
    query.prepare(QStringLiteral("SELECT case when b.bMess=1 then '是' else '否' end AS bFinnish,b.dSendDate,"
                                 "substr(h.Time,1,5) as [time],h.SchedulerID,b.ID as cIDKey,b.bMess "
                                 "FROM tTask h inner join tTaskChild b on h.SchedulerID=b.SchedulerID "
                                 "where h.SchedulerID=? order by b.dSendDate,b.ID"));
    query.addBindValue(id);
    query.exec();
    m_details->setQuery(std::move(query));
    FetchAllRows(m_details);
    Captions(DBGridDetails, m_details, DetailColumns);
    LabelTaskCount->setText(QStringLiteral("当前任务数:") + QString::number(m_tasks->rowCount()));
    // The detail count shows 0 whenever no task is current.
    LabelDetailCount->setText(QStringLiteral("明细条数:") + QString::number(id > 0 ? m_details->rowCount() : 0));
    updateMarkDone();
}

void Ttasklist::updateMarkDone()
{
    const QModelIndex index = DBGridDetails->currentIndex();
    MenuMarkDone->setEnabled(index.isValid() && Field(m_details, index.row(), "bMess") != 1);
}

void Ttasklist::NewTaskClick()
{
    int savedId = -1;
    // A cancelled wizard reloads nothing; when it saves, savedId lets OpenTasks select the new
    // task.
    if (!RunTaskWizard(this, -1, false, QDate(), QTime(), &savedId))
        return;
    OpenTasks(savedId);
}

void Ttasklist::EditTaskClick()
{
    if (m_tasks->rowCount() == 0)
        return;
    // With no current row, the last task is taken so the edit has a target.
    if (CurrentTaskRow() < 0)
        DBGridTasks->selectRow(m_tasks->rowCount() - 1);
    const int id = CurrentTaskId();
    // A view-only task opens the wizard read-only, and the grid is not reloaded afterwards.
    const bool viewOnly = TaskIsViewOnly(id);
    RunTaskWizard(this, id, viewOnly);
    // Brings the panel's window back to the front after the modal wizard closes.
    if (QWidget *top = window())
        top->raise();
    if (!viewOnly)
        OpenTasks(id);
}

void Ttasklist::DeleteTaskClick()
{
    // Returns without deleting when CheckRight(12) fails.
    if (!CheckRight(12))
        return;
    const int row = CurrentTaskRow();
    if (m_tasks->rowCount() == 0 || row < 0) {
        MsgBox::Show(QStringLiteral("没有要删除的任务"));
        return;
    }
    const int id = CurrentTaskId();
    const QString name = m_tasks->record(row).value(QStringLiteral("Subject")).toString();
    // The occurrence count only feeds the confirmation text.
    const int occurrences = QueryInteger(QStringLiteral("select count(*) from tTaskChild where SchedulerID=?"), {id});
    if (MsgBox::Show(QStringLiteral("确定删除当前任务(") + name + QStringLiteral(")吗？") + QStringLiteral("\r\n") +
                         QStringLiteral("共") + QString::number(occurrences) + QStringLiteral("条记录"),
                     QStringLiteral("询问"), MsgBox::OkCancel, MsgBox::Question, this) != MsgBox::IdOk)
        return;
    DeleteTask(id);
    // The task that followed now stands at the row; at the end, the one before it.
    OpenTasks(-1, row);
    // The monitor reloads its tasks of the day so that it no longer holds the deleted task.
    TaskMonitor().LoadTodayTasks();
}

void Ttasklist::MarkDoneClick()
{
    const QModelIndex index = DBGridDetails->currentIndex();
    if (!index.isValid() || Field(m_details, index.row(), "bMess") == 1)
        return;
    const int detailRow = index.row();
    const int id = Field(m_details, detailRow, "SchedulerID");
    bool finished = false;
    // finished reports whether the whole task is now finished, and TaskFinishedFlag keeps it as 1
    // or 0.
    MarkOccurrenceDone(Field(m_details, detailRow, "cIDKey"), id, &finished);
    TaskFinishedFlag = finished ? 1 : 0;
    // Reloading reselects the task and re-reads its occurrences; the same occurrence row is then
    // selected again if it still exists.
    OpenTasks(id);
    if (detailRow < m_details->rowCount())
        DBGridDetails->selectRow(detailRow);
    // The row just marked now has bMess 1, so the action is disabled.
    updateMarkDone();
    TaskMonitor().LoadTodayTasks();
}

void Ttasklist::TitleClick(int column)
{
    // fieldName is the query's alias for the column, for example bFinnish; an out-of-range column
    // gives an empty name, and the click is ignored.
    const QString field = m_tasks->record().fieldName(column);
    if (field.isEmpty())
        return;
    // A new column starts ascending (state 1), and repeated clicks on the same column go 1 → 2 → 0
    // → 1, that is ascending, descending, unsorted.
    m_sortState = column == m_sortColumn ? (m_sortState + 1) % 3 : 1;
    m_sortColumn = column;
    QHeaderView *header = DBGridTasks->horizontalHeader();
    header->setSortIndicatorShown(m_sortState != 0);
    header->setSortIndicator(column, m_sortState == 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
    // The field is quoted in brackets, giving for example "[Subject] DESC"; state 0 clears the
    // order so OpenTasks falls back to its default.
    m_order = m_sortState == 0 ? QString() : QLatin1Char('[') + field + QLatin1Char(']') + (m_sortState == 2 ? QStringLiteral(" DESC") : QString());
    // The current task stays selected after the reorder.
    OpenTasks(CurrentTaskId());
}
