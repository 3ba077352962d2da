/*
 * Helpers for item views whose model reads rows lazily through canFetchMore and fetchMore.
 * FetchAllRows calls fetchMore until the model stops growing, after asking a model that has
 * settledRowCount() to settle its count. GridRowCount avoids that read for a QSqlQueryModel by
 * running a count query on the same connection. GridFindRow and GridRestoreScroll read only as far
 * as they need. An application-wide event filter, installed at startup, calls FetchAllRows just
 * before a grid handles Ctrl+End, select-all or a corner-button press, and lets the event through.
 */
#include "widgets/gridrows.h"

#include "data/datamodule.h"
#include "waitcursor.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStyleOptionViewItem>
#include <QTableView>

namespace {

// A table's corner button (where its two headers meet) selects every row
// when clicked: a grid that can select more than one row reads them first.
bool IsCornerButtonOfMultiSelect(QObject *watched)
{
    // The corner button's class is private to Qt, so it is recognised by its class name and by
    // having a table as its parent.
    auto *table = qobject_cast<QTableView *>(watched->parent());
    if (!table || qstrcmp(watched->metaObject()->className(), "QTableCornerButton") != 0)
        return false;
    const QAbstractItemView::SelectionMode mode = table->selectionMode();
    return mode != QAbstractItemView::SingleSelection && mode != QAbstractItemView::NoSelection;
}

// Ctrl+End and select-all (Ctrl+A, the corner button) in any grid read its
// rows to the end first.
class GridEndKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            if (IsCornerButtonOfMultiSelect(watched))
                FetchAllRows(static_cast<QTableView *>(watched->parent()));
            // Every branch returns false, so the press or key still reaches the grid, which then
            // acts on the rows just read.
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *grid = qobject_cast<QAbstractItemView *>(watched);
        if (!grid || !grid->model())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool toEnd = key->key() == Qt::Key_End && (key->modifiers() & Qt::ControlModifier);
        if (toEnd || key->matches(QKeySequence::SelectAll))
            FetchAllRows(grid);
        return false;
    }
};

void installGridEndKeys()
{
    // The filter is parented to the application, which deletes it.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(new GridEndKeys(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installGridEndKeys)

bool SettleRowCount(QAbstractItemModel *model)
{
    const int method = model ? model->metaObject()->indexOfMethod("settledRowCount()") : -1;
    if (method < 0)
        return false;
    int rows = 0;
    // invoke reports whether the call ran; the count it returns is not used here.
    return model->metaObject()->method(method).invoke(model, Qt::DirectConnection, Q_RETURN_ARG(int, rows));
}

int FetchAllRows(QAbstractItemView *grid)
{
    return grid ? FetchAllRows(grid->model(), grid->rootIndex()) : 0;
}

int FetchAllRows(QAbstractItemModel *model, const QModelIndex &parent)
{
    if (!model)
        return 0;
    SettleRowCount(model);
    int rows = model->rowCount(parent);
    if (!model->canFetchMore(parent))
        return rows;
    // The wait cursor is set up only when there is something more to read.
    WaitCursor wait;
    while (model->canFetchMore(parent)) {
        model->fetchMore(parent);
        const int now = model->rowCount(parent);
        if (now == rows)
            break; // a model that claims more but gives nothing
        rows = now;
    }
    return rows;
}

int GridRowCount(QAbstractItemView *grid)
{
    QAbstractItemModel *model = grid ? grid->model() : nullptr;
    if (!model)
        return 0;
    // A settled count, or a model read to its end, is already exact.
    if (SettleRowCount(model) || !model->canFetchMore(QModelIndex()))
        return model->rowCount();
    // A query model not read to its end is counted by the database: the rest
    // of its rows stay where they are until the grid scrolls to them.
    if (auto *sql = qobject_cast<QSqlQueryModel *>(model)) {
        const QSqlQuery shown = sql->query();
        const QSqlDatabase db = QSqlDatabase::database(TDataModule1::connectionName(), false);
        QString text = shown.lastQuery().trimmed();
        // Trailing semicolons are stripped and the closing parenthesis goes on a new line, so the
        // wrapped text stays valid when the query ends in a semicolon or a line comment.
        while (text.endsWith(QLatin1Char(';')))
            text.chop(1);
        // The count runs only when the shown query uses the same driver as the program's
        // connection, so it runs where the shown query ran and the bound values fit.
        if (shown.isActive() && shown.isSelect() && !text.isEmpty() && db.isOpen() && shown.driver() == db.driver()) {
            QSqlQuery count(db);
            if (count.prepare(QStringLiteral("select count(*) from (") + text + QStringLiteral("\n)"))) {
                const QVariantList values = shown.boundValues();
                // Values are bound by position, in the order the shown query held them.
                for (int i = 0; i < values.size(); ++i)
                    count.bindValue(i, values.at(i));
                if (count.exec() && count.next())
                    return count.value(0).toInt();
            }
        }
    }
    // A model without a query is read to its end.
    return FetchAllRows(model);
}

int GridFindRow(QAbstractItemView *grid, int column, const QVariant &value)
{
    QAbstractItemModel *model = grid ? grid->model() : nullptr;
    if (!model)
        return -1;
    const QModelIndex root = grid->rootIndex();
    // row is kept across fetches, so after each fetchMore only the new rows are compared.
    int row = 0;
    for (;;) {
        for (const int rows = model->rowCount(root); row < rows; ++row) {
            if (model->index(row, column, root).data(Qt::EditRole) == value)
                return row;
        }
        if (!model->canFetchMore(root))
            return -1;
        model->fetchMore(root);
        // A fetch that added no rows ends the search instead of looping on a model that keeps
        // claiming more.
        if (model->rowCount(root) == row)
            return -1;
    }
}

bool GridGoToRow(QAbstractItemView *grid, int column, const QVariant &value, int showColumn)
{
    const int row = GridFindRow(grid, column, value);
    if (row < 0)
        return false;
    GridShowIndex(grid, grid->model()->index(row, showColumn, grid->rootIndex()));
    return true;
}

void GridShowIndex(QAbstractItemView *grid, const QModelIndex &index)
{
    if (!grid || !index.isValid())
        return;
    grid->doItemsLayout();
    grid->setCurrentIndex(index);
    grid->scrollTo(index);
}

void GridRestoreScroll(QAbstractItemView *grid, int position)
{
    if (!grid || !grid->model())
        return;
    QScrollBar *bar = grid->verticalScrollBar();
    const QModelIndex root = grid->rootIndex();
    grid->doItemsLayout();
    // Rows are read a page at a time only until the scroll bar's range reaches position. A fetch
    // that adds nothing stops the loop, and setValue then clamps to the range.
    while (bar->maximum() < position && grid->model()->canFetchMore(root)) {
        const int rows = grid->model()->rowCount(root);
        grid->model()->fetchMore(root);
        if (grid->model()->rowCount(root) == rows)
            break;
        grid->doItemsLayout();
    }
    bar->setValue(position);
}

void FitRowNumberColumn(QTableView *grid, int column, int rows)
{
    if (!grid || column < 0 || rows <= 0)
        return;
    // As many of the font's widest digit as the largest number has, laid out
    // as the grid lays out a cell's text.
    QStyleOptionViewItem option;
    option.initFrom(grid);
    option.font = grid->font();
    option.fontMetrics = QFontMetrics(option.font);
    QChar widest = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (option.fontMetrics.horizontalAdvance(QLatin1Char(digit)) > option.fontMetrics.horizontalAdvance(widest))
            widest = QLatin1Char(digit);
    }
    option.features = QStyleOptionViewItem::HasDisplay;
    // Example: rows 1234 has four digits, so the text is four of the widest digit, as in "8888" if
    // 8 is the widest; one pixel is added for the grid line.
    option.text = QString(QString::number(rows).size(), widest);
    const int needed = grid->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), grid).width() +
                       (grid->showGrid() ? 1 : 0);
    if (grid->columnWidth(column) < needed)
        grid->setColumnWidth(column, needed);
}
