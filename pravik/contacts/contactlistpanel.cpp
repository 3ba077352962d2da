/*
 * Shows the contacts of the chosen group, or all contacts, in an editable grid, with a count line,
 * a row of buttons and a context menu, and runs their actions. loadGrid builds a statement from
 * the view and the scope (group, duplicate filter), opens ContactGridModel on it and lays out the
 * columns. Most actions first commit an open cell edit (PostEdit), then change the database
 * through ContactModel or RowMarking, then call ReloadGrid, which returns to the contact that was
 * current. The marked count in Label5 is refreshed by the single-shot Timer1, restarted whenever a
 * mark may have changed. Rows are numbered from 1 (0 meaning none) in CurrentRow and the marking
 * helpers, while model indexes count from 0.
 */
#include "pravik/contacts/contactlistpanel.h"

#include "pravik/contacts/contactmodel.h"
#include "pravik/contacts/contactrecordwindow.h"
#include "core/contacts/contactservices.h"
#include "data/datamodule.h"
#include "widgets/flowlayout.h"
#include "widgets/gridrows.h"
#include "pravik/contacts/handover.h"
#include "widgets/mainform.h"
#include "messagebox.h"
#include "data/rights.h"
#include "pravik/contacts/rowmarking.h"
#include "data/textroutines.h"
#include "widgets/widgettext.h"
#include "pravik/contacts/groupchooser.h"
#include "pravik/contacts/numbertools.h"
#include "pravik/contacts/viewdialogs.h"
#include "sending/recipientchooser.h"
#include "sending/composewindow.h"
#include "sending/phonewindow.h"
#include "widgets/modalwindows.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

using MsgBox::Tip;

// The grid: a table view that marks the row it drags (the main window's
// tree takes the marked contacts) and reports its keys to the list.
class TContactGrid : public QTableView {
public:
    using QTableView::QTableView;
    // Runs before the drag begins, so the list can mark the dragged row first.
    std::function<void()> beforeDrag;
    // A callback that returns true keeps the key from QTableView's own handling.
    std::function<bool(QKeyEvent *)> keyPressed;  // true: handled
    // Called after the base handling, and only while no cell editor is open.
    std::function<void(QKeyEvent *)> keyReleased;

    // Commits an open cell editor and does nothing when none is open; callers use it so that the
    // model has a typed value before an action reads or changes the rows.
    void postEdit()
    {
        if (state() != QAbstractItemView::EditingState)
            return;
        const QModelIndex current = currentIndex();
        // Moving the cursor commits the editor of the cell it leaves.
        setCurrentIndex(QModelIndex());
        // Restoring the same index puts the cursor back on the cell without reopening the editor.
        setCurrentIndex(current);
    }

protected:
    void startDrag(Qt::DropActions supportedActions) override
    {
        if (beforeDrag)
            beforeDrag();
        QTableView::startDrag(supportedActions);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Ctrl+C always ends here (keyPressed returns true for it), so the table's own copy never
        // runs.
        if (keyPressed && keyPressed(event))
            return;
        QTableView::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent *event) override
    {
        QTableView::keyReleaseEvent(event);
        // Skipped while editing, so typing in a cell does not restart the count timer on every
        // key.
        if (keyReleased && state() != QAbstractItemView::EditingState)
            keyReleased(event);
    }
};

// Cursor movement and lone modifier keys: releasing them cannot change an edit or a mark, so they
// do not trigger a recount.
bool isNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        return true;
    default:
        return false;
    }
}

// The object name stays as given, so the widget can be found by name.
QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

QLabel *label(const char *name, const QString &caption, QWidget *parent)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

} // namespace

// Relies on Panel1 already having a QVBoxLayout (cast below). Builds the widgets, wires the
// signals and ends with FormCreate, which clears the marks and empties the model.
TContactListsForm::TContactListsForm(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("联系人列表"))
{
    setObjectName(QStringLiteral("ContactListsForm"));

    Label2 = label("Label2", QStringLiteral("所有联系人"), Panel1);
    Label1 = label("Label1", QStringLiteral("共有记录数:"), Panel1);
    // Label4 holds the total and Label5 the marked count; several handlers read a Label4 text of
    // "0" as "no data".
    Label4 = label("Label4", QStringLiteral("0"), Panel1);
    Label3 = label("Label3", QStringLiteral("选择记录数:"), Panel1);
    Label5 = label("Label5", QStringLiteral("0"), Panel1);
    auto *top = new QHBoxLayout;
    top->addWidget(Label2);
    top->addStretch(1);
    for (QLabel *l : {Label1, Label4, Label3, Label5})
        top->addWidget(l);

    AddContact = button("AddContact", QStringLiteral("增加联系人(&L)"), Panel1);
    ChangeContact = button("ChangeContact", QStringLiteral("显示/修改 (&E)"), Panel1);
    Button3 = button("Button3", QStringLiteral("删除(&D)"), Panel1);
    SearchContact = button("SearchContact", QStringLiteral("查询(&Q)"), Panel1);
    SpeedButton1 = button("SpeedButton1", QStringLiteral("发送短信(&G)"), Panel1);
    SelectAll = button("SelectAll", QStringLiteral("全选"), Panel1);
    TurnOver = button("TurnOver", QStringLiteral("反选"), Panel1);
    Button4 = button("Button4", QStringLiteral("过滤重复数据"), Panel1);
    Button1 = button("Button1", QStringLiteral(" 自定义联系人属性(&W) "), Panel1);
    PrintContact = button("PrintContact", QStringLiteral("自定义视图(&C)"), Panel1);
    // The buttons wrap onto a second row where the work area is narrow.
    auto *buttons = new TFlowLayout;
    for (QPushButton *b : {AddContact, ChangeContact, Button3, SearchContact, SpeedButton1, SelectAll, TurnOver, Button4,
                           Button1, PrintContact})
        buttons->addWidget(b);

    // The grid is also kept in m_grid so the destructor can tell whether it still exists.
    auto *grid = new TContactGrid(Panel1);
    dbgrid1 = grid;
    dbgrid1->setObjectName(QStringLiteral("dbgrid1"));
    dbgrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // F2 or any typed key opens the editor; a double click does not, since it opens the contact
    // record instead.
    dbgrid1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    dbgrid1->setDragEnabled(true);
    // Rows can be dragged out as copies, and nothing is dropped on the grid.
    dbgrid1->setDragDropMode(QAbstractItemView::DragOnly);
    dbgrid1->setDefaultDropAction(Qt::CopyAction);
    dbgrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    dbgrid1->verticalHeader()->hide();
    QHeaderView *header = dbgrid1->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    // The indicator shows only once a sort is set, by headerClicked or loadGrid.
    header->setSortIndicatorShown(false);
    // A mouse release on the header ends a section resize, and eventFilter then stores the widths.
    header->viewport()->installEventFilter(this);

    m_model = new ContactGridModel(this);
    dbgrid1->setModel(m_model);

    auto *layout = static_cast<QVBoxLayout *>(Panel1->layout());
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->addWidget(dbgrid1, 1);
    // A double click on the panel outside the grid opens the current contact, as the change button
    // does.
    Panel1->installEventFilter(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Each start restarts the 200 ms wait, so a burst of marks or edits gives one count query.
    Timer1->setInterval(200);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TContactListsForm::Timer1Timer);

    buildMenu();

    connect(AddContact, &QPushButton::clicked, this, &TContactListsForm::AddContactClick);
    connect(ChangeContact, &QPushButton::clicked, this, &TContactListsForm::ChangeContactClick);
    connect(Button3, &QPushButton::clicked, this, &TContactListsForm::DeleteClick);
    connect(SearchContact, &QPushButton::clicked, this, &TContactListsForm::SearchContactClick);
    connect(SpeedButton1, &QPushButton::clicked, this, &TContactListsForm::SpeedButton1Click);
    connect(SelectAll, &QPushButton::clicked, this, &TContactListsForm::SelectAllClick);
    connect(TurnOver, &QPushButton::clicked, this, &TContactListsForm::TurnOverClick);
    connect(Button4, &QPushButton::clicked, this, [this] { NumberTools::Run(this, QStringLiteral("FilterDuplicates")); });
    connect(Button1, &QPushButton::clicked, this, [this] { TdefineFieldFrom::OpenForList(this); });
    connect(PrintContact, &QPushButton::clicked, this, [this] { TViewManageForm::OpenForList(this); });

    connect(dbgrid1, &QTableView::clicked, this, &TContactListsForm::CellClick);
    // Acts on the current contact; the clicked index is not used.
    connect(dbgrid1, &QTableView::doubleClicked, this, [this](const QModelIndex &) { ChangeContactClick(); });
    connect(dbgrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(dbgrid1->viewport()->mapToGlobal(at)); });
    connect(header, &QHeaderView::sectionClicked, this, &TContactListsForm::headerClicked);
    connect(header, &QHeaderView::sectionMoved, this, &TContactListsForm::columnMoved);
    // qOverload picks QTimer::start without arguments, the one that keeps the 200 ms interval.
    connect(m_model, &ContactGridModel::markChanged, Timer1, qOverload<>(&QTimer::start));
    // The count can arrive after the model opened; until then ShowRowCount shows "…".
    connect(m_model, &ContactGridModel::rowsCounted, this, &TContactListsForm::ShowRowCount);
    connect(m_model, &ContactGridModel::rowsCounted, this,
            [this] {
                if (gridIsOurs())
                    FitRowNumberColumn(dbgrid1, 1, m_model->rowCount());
            });

    // CurrentRow counts from 1: with row 3 current, model row 2 is marked when it is not already.
    grid->beforeDrag = [this] {
        // The row taken along is marked, so the drop moves it with the others.
        const int row = CurrentRow();
        if (gridIsOurs() && row > 0 && !m_model->isMarked(row - 1))
            m_model->setMarked(row - 1, true);
    };
    grid->keyPressed = [this](QKeyEvent *event) {
        // Any other key goes on to the table.
        if (!event->matches(QKeySequence::Copy))
            return false;
        // Ctrl+C copies like the menu item, without its message; only for
        // operators allowed to copy contacts.
        if (HasRightSilently(4))
            GridRowsToText(dbgrid1, true);
        // Handled even without the right, so the table's own copy never runs.
        return true;
    };
    // Navigation keys and Ctrl+C are left out; a key released while editing never gets here.
    grid->keyReleased = [this](QKeyEvent *event) {
        // Edits and marks are written as they are made; a key that may have
        // changed one only brings the count up to date.
        if (!isNavigationKey(event->key()) && !event->matches(QKeySequence::Copy) && gridIsOurs())
            Timer1->start();
    };
    m_grid = grid;

    FormCreate();
}

// The grid callbacks capture this, so they are cleared first; the model is detached only when the
// grid still shows it, so another model set on the grid stays.
TContactListsForm::~TContactListsForm()
{
    // The grid may outlive the window when its panel lives elsewhere.
    if (m_grid) {
        auto *grid = static_cast<TContactGrid *>(m_grid.data());
        grid->beforeDrag = nullptr;
        grid->keyPressed = nullptr;
        grid->keyReleased = nullptr;
        if (grid->model() == m_model)
            grid->setModel(nullptr);
    }
}

// Every action gets an object name, which menuItem uses to find it.
void TContactListsForm::buildMenu()
{
    PopupMenu1 = new QMenu(Panel1);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The connection has this as its context, so an action does nothing once the form is gone.
    auto item = [this](QMenu *menu, const char *name, const QString &caption, std::function<void()> run) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [run] { run(); });
        return a;
    };
    // The name is a string literal, so the pointer the callback keeps stays valid.
    auto tool = [this](const char *name) { return [this, name] { NumberTools::Run(this, QLatin1String(name)); }; };
    QMenu *m = PopupMenu1;
    item(m, "OpenContact", QStringLiteral("打开联系人"), [this] { OpenContactClick(); });
    item(m, "CopyToGroup", QStringLiteral("复制到组"), [this] { Tselectgroupform::OpenForList(this, false); });
    item(m, "MoveToGroup", QStringLiteral("移动到组"), [this] { Tselectgroupform::OpenForList(this, true); });
    item(m, "SendSms", QStringLiteral("发送短信"), [this] { SpeedButton1Click(); });
    // The numbers are the codes HandOverToSender maps: 0 fax, 1 mail, 2 MMS, 3 voice.
    item(m, "SendMail", QStringLiteral("发送邮件"), [this] { HandOverToSender(1); });
    item(m, "SendFax", QStringLiteral("发送传真"), [this] { HandOverToSender(0); });
    item(m, "SendMms", QStringLiteral("发送彩信"), [this] { HandOverToSender(2); });
    item(m, "SendVoice", QStringLiteral("发送语音"), [this] { HandOverToSender(3); });
    item(m, "NetPhone", QStringLiteral("网络电话"), [this] { NetPhoneClick(); });
    item(m, "DeleteSelected", QStringLiteral("删除所选联系人"), [this] { DeleteClick(); });
    item(m, "SelectUngrouped", QStringLiteral("选择无组联系人"), [this] { SelectUngroupedClick(); });
    item(m, "FilterDuplicates", QStringLiteral("过滤重复数据"), tool("FilterDuplicates"));
    item(m, "CustomDuplicates", QStringLiteral("自定义过滤重复数据"), tool("CustomDuplicates"));
    item(m, "CancelFilter", QStringLiteral("取消过滤"), [this] { CancelFilterClick(); });
    QMenu *numbers = m->addMenu(QStringLiteral("过滤号码"));
    numbers->setObjectName(QStringLiteral("FilterNumbers"));
    numbers->menuAction()->setObjectName(QStringLiteral("FilterNumbersMenu"));
    item(numbers, "FixNumbers", QStringLiteral("修正号码"), tool("FixNumbers"));
    item(numbers, "InvalidNumbers1", QStringLiteral("过滤非法手机、小灵通号码"), tool("InvalidNumbers1"));
    item(numbers, "InvalidNumbers2", QStringLiteral("过滤非法手机号码"), tool("InvalidNumbers2"));
    item(numbers, "InvalidNumbers3", QStringLiteral("过滤非法小灵通号码"), tool("InvalidNumbers3"));
    // The same Ctrl+C the grid handles in keyPressed, which copies without the closing message.
    item(m, "CopyAll", QStringLiteral("全部复制到粘贴板"), [this] { CopyAllClick(); })
        ->setShortcut(QKeySequence(QKeySequence::Copy));
    item(m, "MoveUp", QStringLiteral("上移"), [this] { MoveUpClick(); });
    item(m, "MoveDown", QStringLiteral("下移"), [this] { MoveDownClick(); });
    m->addSeparator();
    item(m, "MarkAbove", QStringLiteral("行上全选"), [this] { MarkAboveClick(); });
    item(m, "MarkBelow", QStringLiteral("行下全选"), [this] { MarkBelowClick(); });
    item(m, "UnmarkAbove", QStringLiteral("行上全不选"), [this] { UnmarkAboveClick(); });
    item(m, "UnmarkBelow", QStringLiteral("行下全不选"), [this] { UnmarkBelowClick(); });
    item(m, "MarkBetween", QStringLiteral("行间全选"), [this] { MarkBetweenClick(); });
    item(m, "UnmarkAll", QStringLiteral("全不选"), [this] { UnmarkAllClick(); });
}

// findChild searches recursively, so items of the number submenu are found too; nullptr for an
// unknown name.
QAction *TContactListsForm::menuItem(const QString &name) const
{
    return PopupMenu1->findChild<QAction *>(name);
}

// ---- grid ----

bool TContactListsForm::gridIsOurs() const
{
    // False once the grid was given another model; then counts and current row read as 0 and most
    // handlers stop early.
    return dbgrid1->model() == m_model;
}

// What statements and marking act on: the shown group and the duplicate filter's state and column.
GridScope TContactListsForm::Scope() const
{
    GridScope scope;
    scope.groupId = ShownGroupId;
    scope.dupFilterOn = DupFilterOn;
    scope.dupColumn = DupColumn;
    return scope;
}

void TContactListsForm::getGroupfield(int viewId)
{
    loadGrid(viewId, true);
}

void TContactListsForm::getfield(int viewId)
{
    loadGrid(viewId, false);
}

// group false loads every contact whatever group is shown, and only a group load updates
// LastGridSql. If the grid holds another model it gets this one back. When opening fails, a
// warning is shown and the column layout and current row are left as they were.
void TContactListsForm::loadGrid(int viewId, bool group)
{
    m_viewId = viewId;
    GridScope scope = Scope();
    if (!group)
        scope.groupId = ContactModel::AllContactsId;
    const GridStatement statement = GridQueries::Build(GridQueries::VisibleColumns(viewId), scope);
    if (group)
        LastGridSql = statement.text();
    if (!gridIsOurs())
        dbgrid1->setModel(m_model);
    if (!m_model->open(statement)) {
        MsgBox::Show(QStringLiteral("读表失败"), Tip, MsgBox::Ok, MsgBox::Warning, Panel1);
        return;
    }
    layOutColumns(group);
    QHeaderView *header = dbgrid1->horizontalHeader();
    // Follows the sort the model reports after opening.
    header->setSortIndicatorShown(m_model->sortState() != ContactGridModel::Unsorted);
    if (m_model->sortState() != ContactGridModel::Unsorted)
        header->setSortIndicator(m_model->sortColumn(), m_model->sortState() == ContactGridModel::Ascending
                                                            ? Qt::AscendingOrder
                                                            : Qt::DescendingOrder);
    // As a dataset opens on its first row.
    if (m_model->rowCount() > 0)
        dbgrid1->setCurrentIndex(m_model->index(0, qMin(GridQueries::FirstViewColumn, m_model->columnCount() - 1)));
}

// Resets the order, sets default widths, applies stored widths, then hides column 2 and the last
// LockColumns columns. The header's signals are blocked so that these moves do not reach
// columnMoved, which would write a column order back.
void TContactListsForm::layOutColumns(bool group)
{
    QHeaderView *header = dbgrid1->horizontalHeader();
    const int count = m_model->columnCount();
    const int views = m_model->statement().viewColumns;
    const QSignalBlocker quiet(header);
    // Every load shows the columns in the statement's order.
    for (int c = 0; c < count; ++c) {
        if (header->visualIndex(c) != c)
            header->moveSection(header->visualIndex(c), c);
        header->setSectionHidden(c, false);
    }
    header->resizeSection(0, 30);
    header->resizeSection(1, 30);
    // 80 or 100 pixels, and never narrower than a mobile number or a date.
    const int least = dbgrid1->fontMetrics().horizontalAdvance(QStringLiteral("13800000000")) + 14;
    for (int c = GridQueries::FirstViewColumn; c < GridQueries::FirstViewColumn + views; ++c)
        header->resizeSection(c, qMax(group ? 80 : 100, least));
    if (group)
        header->resizeSection(2, 50);
    const QList<int> widths = GridQueries::StoredWidths();
    // The stored list may be shorter or longer than the column count; a negative entry keeps the
    // default width.
    for (int c = 0; c < count && c < widths.size(); ++c) {
        if (widths.at(c) >= 0)
            header->resizeSection(c, widths.at(c));
    }
    header->setSectionHidden(2, true);
    for (int c = count - GridQueries::LockColumns; c < count; ++c)
        header->setSectionHidden(c, true);
    // Column 1 is widened to hold the largest row number.
    FitRowNumberColumn(dbgrid1, 1, m_model->rowCount());
}

// Contact id 0 means no current row, and then the grid stays on its first row.
void TContactListsForm::ReloadGrid()
{
    const int contact = CurrentContactId();
    if (ShownGroupId == ContactModel::AllContactsId)
        getfield(ContactViewId());
    else
        getGroupfield(ContactViewId());
    if (contact > 0)
        LocateContact(contact);
}

int TContactListsForm::RowCount() const
{
    // The settled count; 0 when the grid shows another model.
    return gridIsOurs() ? m_model->settledRowCount() : 0;
}

// Shows "…" while the model has not finished counting, and 0 when the grid is not ours.
void TContactListsForm::ShowRowCount()
{
    if (!gridIsOurs() || m_model->countKnown())
        Label4->setText(QString::number(gridIsOurs() ? m_model->rowCount() : 0));
    else
        Label4->setText(QStringLiteral("…"));
}

int TContactListsForm::CurrentRow() const
{
    const QModelIndex current = dbgrid1->currentIndex();
    // An index past the model's rows also gives 0; model row 4 gives 5.
    return gridIsOurs() && current.isValid() && current.row() < m_model->rowCount() ? current.row() + 1 : 0;
}

int TContactListsForm::CurrentContactId() const
{
    const int row = CurrentRow();
    return row > 0 ? m_model->contactIdAt(row - 1) : 0;
}

// Keeps the current column if there is one, else the first view column; false when the contact is
// not among the loaded rows.
bool TContactListsForm::LocateContact(int contactId)
{
    if (!gridIsOurs())
        return false;
    const int row = m_model->rowOfContact(contactId);
    if (row < 0)
        return false;
    const int column = dbgrid1->currentIndex().isValid() ? dbgrid1->currentIndex().column()
                                                          : qMin(GridQueries::FirstViewColumn, m_model->columnCount() - 1);
    const QModelIndex at = m_model->index(row, column);
    dbgrid1->setCurrentIndex(at);
    dbgrid1->scrollTo(at);
    return true;
}

void TContactListsForm::PostEdit()
{
    static_cast<TContactGrid *>(dbgrid1)->postEdit();
}

void TContactListsForm::SaveColumnWidths()
{
    if (!gridIsOurs())
        return;
    QHeaderView *header = dbgrid1->horizontalHeader();
    QList<int> widths;
    for (int c = 0; c < header->count(); ++c)
        widths << (header->isSectionHidden(c) ? (c == 2 ? 50 : 0) : header->sectionSize(c));
    GridQueries::SaveWidths(widths);
}

// Example: sorted ascending by column 5, a click on 5 sorts descending, the next removes the sort,
// and a click on another column sorts it ascending. Unsortable columns are ignored, and the
// current contact stays current.
void TContactListsForm::headerClicked(int section)
{
    if (!gridIsOurs() || !m_model->isSortable(section))
        return;
    // Each click on a title: ascending, descending, unsorted.
    ContactGridModel::SortState next = ContactGridModel::Ascending;
    if (m_model->sortColumn() == section) {
        next = m_model->sortState() == ContactGridModel::Ascending ? ContactGridModel::Descending
                                                                   : ContactGridModel::Unsorted;
    }
    const int contact = CurrentContactId();
    m_model->setSort(section, next);
    QHeaderView *header = dbgrid1->horizontalHeader();
    header->setSortIndicatorShown(next != ContactGridModel::Unsorted);
    if (next != ContactGridModel::Unsorted)
        header->setSortIndicator(section, next == ContactGridModel::Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    if (contact > 0)
        LocateContact(contact);
}

void TContactListsForm::columnMoved(int logical, int oldVisual, int newVisual)
{
    // m_movingSection blocks the sectionMoved that the undo below emits.
    if (m_movingSection || !gridIsOurs())
        return;
    QHeaderView *header = dbgrid1->horizontalHeader();
    const int first = GridQueries::FirstViewColumn;
    const int end = first + m_model->statement().viewColumns; // first position past the view columns
    // Only a sortable column dropped within the view columns, from FirstViewColumn up to end
    // (excluded), is kept.
    if (!m_model->isSortable(logical) || newVisual < first || newVisual >= end) {
        // The fixed columns stay where they are.
        m_movingSection = true;
        header->moveSection(newVisual, oldVisual);
        m_movingSection = false;
        return;
    }
    QStringList order;
    for (int position = first; position < end; ++position)
        order << m_model->statement().columns.at(header->logicalIndex(position));
    // The order is written back to the view shown; the general view 66, the
    // catalogue of every contact column, changes only when it is the view
    // shown, and then only its positions. The widths are stored by place, as
    // the grid now shows them.
    GridQueries::SaveColumnOrder(m_viewId > 0 ? m_viewId : ContactViewId(), order);
    QList<int> widths;
    for (int position = 0; position < header->count(); ++position) {
        const int c = header->logicalIndex(position);
        widths << (header->isSectionHidden(c) ? (c == 2 ? 50 : 0) : header->sectionSize(c));
    }
    GridQueries::SaveWidths(widths);
}

bool TContactListsForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == dbgrid1->horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonRelease)
        SaveColumnWidths();
    else if (watched == Panel1 && event->type() == QEvent::MouseButtonDblClick)
        ChangeContactClick();
    // Every event goes on to the base filter, handled or not.
    return TEmbeddedPanelForm::eventFilter(watched, event);
}

// Read from the table, not the grid; empty for id 0 or below.
QString TContactListsForm::gridMobile(int contactId) const
{
    if (contactId <= 0)
        return QString();
    return QueryString(QStringLiteral("select ContactMobil1 from TableContacts where ContactID=?"), {contactId});
}

// ---- actions ----

void TContactListsForm::FormCreate()
{
    // Duplicates are looked for by the first mobile number and the filter is off; used at
    // construction and by CancelFilterClick.
    DupColumn = QStringLiteral("ContactMobil1");
    DupFilterOn = false;
    RowMarking::ClearAll();
    m_model->clear();
}

// The tree's current node is recorded on the main window even when adding is refused. Adding needs
// a shown group and right 1.
void TContactListsForm::AddContactClick()
{
    if (Form1 && Form1->TreeView1)
        Form1->SelectedTreeNode = Form1->TreeView1->currentItem();
    if (ShownGroupId == ContactModel::AllContactsId) {
        MsgBox::Show(QStringLiteral("请选择分组进行添加"), Tip, MsgBox::Ok, MsgBox::Information, Panel1);
        return;
    }
    if (!CheckRight(1))
        return;
    TContactinfoForm form(Panel1, this);
    // Set to 1 here and to 2 in ChangeContactClick, before the record window runs.
    EditMode = 1;
    form.Run();
}

// Source 1 uses the contact given by the recipient chooser once and then switches to 2, so the
// next press edits the grid's current contact.
void TContactListsForm::ChangeContactClick()
{
    if (!CheckRight(3))
        return;
    int contact = 0;
    if (ContactEditSource == 1) {
        // Pressed for the recipient chooser: its contact, once.
        contact = ChooserContactId;
        ContactEditSource = 2;
    } else {
        contact = CurrentContactId();
        if (Label4->text() == QLatin1String("0") || contact <= 0) {
            MsgBox::Show(QStringLiteral("没有要修改的记录!"), Tip, MsgBox::Ok, MsgBox::Information, Panel1);
            return;
        }
    }
    TContactinfoForm form(Panel1, this);
    // A contact that cannot be loaded ends the action without a message.
    if (!form.LoadContact(contact))
        return;
    // The number and id are stored on the form before the record window runs.
    EditContactMobile = gridMobile(contact);
    EditMode = 2;
    EditContactId = contact;
    form.Run();
    // The grid's current row goes back to the contact after the edit.
    LocateContact(contact);
}

void TContactListsForm::OpenContactClick()
{
    if (Label4->text() == QLatin1String("0")) {
        MsgBox::Show(QStringLiteral("没有要修改的联系人！"), Tip, MsgBox::Ok, MsgBox::Information, Panel1);
        return;
    }
    // Source 2, so a contact still pending from the chooser is not taken.
    ContactEditSource = 2;
    ChangeContactClick();
}

// Clicks the change button of the main window's list, or of a temporary list when there is none,
// so the edit goes through ChangeContactClick with source 1.
void TContactListsForm::EditFromChooser(int contactId)
{
    ContactEditSource = 1;
    ChooserContactId = contactId;
    if (Form1 && Form1->ContactListsForm) {
        Form1->ContactListsForm->ChangeContact->click();
        return;
    }
    TContactListsForm temporary;
    temporary.ChangeContact->click();
}

// Needs right 2, rows shown and at least one mark in the shown group. On all contacts the question
// warns of related records, in a group it gives the count.
void TContactListsForm::DeleteClick()
{
    if (!CheckRight(2))
        return;
    PostEdit();
    if (RowCount() == 0) {
        MsgBox::Show(QStringLiteral("没有任何数据,不能进行删除!"), Tip, MsgBox::Ok, MsgBox::Information, Panel1);
        return;
    }
    const bool all = ShownGroupId == ContactModel::AllContactsId;
    const int marked = ContactModel::MarkedInScope(ShownGroupId);
    if (marked == 0) {
        MsgBox::Show(QStringLiteral("您没有选择数据，无法进行删除"), Tip, MsgBox::Ok, MsgBox::Information, Panel1);
        return;
    }
    const QString question = all ? QStringLiteral("此操作将会删除所选数据的所有相关记录，确定是否删除?")
                                 : QStringLiteral("已选中") + QString::number(marked) + QStringLiteral("条记录，确定是否删除?");
    if (MsgBox::Show(question, Tip, MsgBox::OkCancel, MsgBox::Question, Panel1) != MsgBox::IdOk)
        return;
    if (!ContactModel::DeleteMarked(ShownGroupId).ok) {
        MsgBox::Show(QStringLiteral("操作失败"));
        return;
    }
    // Marks are cleared only after a delete from a group.
    if (!all)
        RowMarking::ClearAll();
    ReloadGrid();
    Label4->setText(QString::number(RowCount()));
    Label5->setText(QStringLiteral("0"));
}

// tempMobileAll is emptied first. The chosen widget runs modally only when it is an SMS form, and
// is deleted either way.
void TContactListsForm::SearchContactClick()
{
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
    // The chooser, then a new SMS on its choice.
    QWidget *compose = TselectFom::ChooseForNewSend(Panel1);
    if (auto *form = qobject_cast<TSendSMSForm *>(compose))
        ExecModal(*form);
    delete compose;
}

void TContactListsForm::SpeedButton1Click()
{
    PostEdit();
    HandOverMarkedContacts(SenderKind::Sms, this, ShownGroupId);
}

// Any code other than 1, 2 or 3 gives fax.
void TContactListsForm::HandOverToSender(int kind)
{
    PostEdit();
    const SenderKind sender = kind == 1 ? SenderKind::Mail
                              : kind == 2 ? SenderKind::Mms
                              : kind == 3 ? SenderKind::Voice
                                          : SenderKind::Fax;
    HandOverMarkedContacts(sender, this, ShownGroupId);
}

void TContactListsForm::NetPhoneClick()
{
    // With no current row the id is 0 and the number is empty.
    const QString number = gridMobile(CurrentContactId());
    OpenPhoneWindow(number, window());
}

void TContactListsForm::CopyAllClick()
{
    if (!CheckRight(4))
        return;
    GridRowsToText(dbgrid1, true);
    MsgBox::Show(QStringLiteral("复制完毕！您可以粘贴到EXCEL或记事本中！"), Tip, MsgBox::Ok, MsgBox::Information, Panel1);
}

// step -1 or 1 on 1-based rows: row 1 moving up gives target 0 and the last row moving down passes
// RowCount, and both do nothing.
void TContactListsForm::moveRow(int step)
{
    const int row = CurrentRow();
    const int target = row + step;
    if (row == 0 || target < 1 || target > RowCount())
        return;
    PostEdit();
    const int moved = m_model->contactIdAt(row - 1);
    const int other = m_model->contactIdAt(target - 1);
    // Drawing is off while the swap and reload run, and on again on both outcomes.
    dbgrid1->setUpdatesEnabled(false);
    // The two contacts change places whole: the moved one now lives under the other's id.
    if (ContactModel::SwapContacts(moved, other)) {
        ReloadGrid();
        // After the swap the moved contact has the other's id, so this follows it to its new row.
        LocateContact(other);
    } else {
        MsgBox::Show(QStringLiteral("操作失败"));
    }
    dbgrid1->setUpdatesEnabled(true);
}

void TContactListsForm::MoveUpClick()
{
    moveRow(-1);
}

void TContactListsForm::MoveDownClick()
{
    moveRow(1);
}

void TContactListsForm::CancelFilterClick()
{
    // Turns the duplicate filter off, clears all marks and empties the model.
    FormCreate();
    // Every mark was cleared.
    Label5->setText(QStringLiteral("0"));
    if (Form1) {
        // The main window shows the group again under the title in Label2.
        Form1->ShowGroupContacts(this, Label2->text());
    } else {
        ReloadGrid();
        Label4->setText(QString::number(RowCount()));
    }
}

// ---- marks ----

void TContactListsForm::afterMarking(bool recount)
{
    // The reload shows the new marks; recount also refreshes the marked count.
    ReloadGrid();
    if (recount)
        Timer1->start();
}

// The anchor is set on the first click outside range mode and kept until MarkBetweenClick resets
// it. A row without a mobile number stops before step 6, so a range ending on such a row is not
// marked.
void TContactListsForm::CellClick(const QModelIndex &index)
{
    if (!index.isValid() || !gridIsOurs() || index.row() >= m_model->rowCount())
        return;
    const int row = index.row() + 1;
    const int contact = m_model->contactIdAt(index.row());
    // 1. On all contacts the title names a group of the clicked contact.
    if (ShownGroupId == ContactModel::AllContactsId)
        Label2->setText(QStringLiteral("联系人:") + GridQueries::GroupNameOfContact(contact));
    // 2.
    ContactEditSource = 2;
    // 3. Rows without a number take no marks.
    if (gridMobile(contact).isEmpty())
        return;
    // 4. The check box of column "选择" toggles the mark itself.
    if (m_model->headerData(index.column(), Qt::Horizontal).toString() != QStringLiteral("选择"))
        m_model->setMarked(index.row(), !m_model->isMarked(index.row()));
    // 5.
    if (!RangeMode && RangeAnchorRow == 0)
        RangeAnchorRow = row;
    Timer1->start();
    // 6. "行间全选": every row from the anchor to this one.
    if (RangeMode) {
        // Example: anchor 3 and row 7 give model rows 2 to 6 for the subquery.
        const RowMarking::RowRange range = RowMarking::RangeBetween(RangeAnchorRow, row);
        if (!range.isEmpty()) {
            QVariantList params;
            const QString ids = m_model->rowsSubquery(range.first - 1, range.last - 1, &params);
            RowMarking::SetMarks(ids, params, true);
            ReloadGrid();
            LocateContact(contact);
            Timer1->start();
            // Range mode ends only when the range was applied.
            RangeMode = false;
        }
    }
}

// Marks every row in scope; both labels show the row count.
void TContactListsForm::SelectAllClick()
{
    PostEdit();
    RowMarking::MarkAll(Scope());
    ReloadGrid();
    Label4->setText(QString::number(RowCount()));
    Label5->setText(QString::number(RowCount()));
}

void TContactListsForm::TurnOverClick()
{
    // Does nothing when the total shows "0".
    if (Label4->text() == QLatin1String("0"))
        return;
    PostEdit();
    RowMarking::InvertAll(Scope());
    afterMarking(true);
}

void TContactListsForm::UnmarkAllClick()
{
    if (RowCount() == 0) {
        MsgBox::Show(QStringLiteral("没有任何数据!"), Tip, MsgBox::Ok, MsgBox::Information, Panel1);
        return;
    }
    RowMarking::ClearAll();
    afterMarking(true);
}

// RangeFrom counts from the current row upward or downward; the 1-based range is shifted to model
// rows for the subquery, and an empty range does nothing.
void TContactListsForm::markRows(bool up, bool marked)
{
    if (RowCount() == 0) {
        MsgBox::Show(QStringLiteral("没有任何数据!"), Tip, MsgBox::Ok, MsgBox::Information, Panel1);
        return;
    }
    const RowMarking::RowRange range = RowMarking::RangeFrom(CurrentRow(), RowCount(), up);
    if (range.isEmpty())
        return;
    PostEdit();
    QVariantList params;
    const QString ids = m_model->rowsSubquery(range.first - 1, range.last - 1, &params);
    RowMarking::SetMarks(ids, params, marked);
    afterMarking(true);
}

void TContactListsForm::MarkAboveClick()
{
    markRows(true, true);
}

void TContactListsForm::MarkBelowClick()
{
    markRows(false, true);
}

void TContactListsForm::UnmarkAboveClick()
{
    markRows(true, false);
}

void TContactListsForm::UnmarkBelowClick()
{
    markRows(false, false);
}

// Runs CellClick on the current row in range mode, then clears the anchor and the mode whether or
// not a range was marked.
void TContactListsForm::MarkBetweenClick()
{
    if (RowCount() == 0 || CurrentRow() == 0) {
        MsgBox::Show(QStringLiteral("没有任何数据!"), Tip, MsgBox::Ok, MsgBox::Information, Panel1);
        return;
    }
    RangeMode = true;
    CellClick(m_model->index(CurrentRow() - 1, 2));
    RangeAnchorRow = 0;
    RangeMode = false;
}

void TContactListsForm::SelectUngroupedClick()
{
    // Refused while a group is shown; works only on all contacts, which it loads again.
    if (ShownGroupId != ContactModel::AllContactsId) {
        MsgBox::Show(QStringLiteral("请先选择联系人组"), Tip, MsgBox::Ok, MsgBox::Information, Panel1);
        return;
    }
    RowMarking::MarkUngrouped();
    Timer1->start();
    getfield(ContactViewId());
    Label4->setText(QString::number(RowCount()));
}

void TContactListsForm::Timer1Timer()
{
    PostEdit();
    bool ok = false;
    // A failed count shows 0.
    const int marked = RowMarking::CountMarked(&ok);
    Label5->setText(QString::number(ok ? marked : 0));
    Timer1->stop();
}
