#pragma once
// Grids whose model reads its rows in pages (a query model reads 256 rows at
// a time, as the grid scrolls to them): finding a row, going to the end and
// the commands that go through every row reach the rows not read yet.
//
// Every grid of the program gets the keys: Ctrl+End goes to the last row of
// the whole result in one press, and select-all (Ctrl+A, or a click on a
// table's corner button) takes every row of it. The keys and the click are
// caught once for the whole application (an event filter made with the
// application object); the rest is read just before the grid handles them.
// Main thread.
#include <QModelIndex>
#include <QVariant>

class QAbstractItemModel;
class QAbstractItemView;
class QTableView;

// A model that counts its rows on its own (its rowCount() may be a first
// page's until then) offers the invokable int settledRowCount(), which
// counts them now; true when the model has it and it ran.
bool SettleRowCount(QAbstractItemModel *model);

// Reads the rest of the rows (and settles the count) of a grid or of its
// model; stops when the model gives nothing more. The number of rows then.
// A command that goes through every row of a grid (a resend, a selection,
// a search by its own loop) reads them so first: a query model holds only
// the rows the grid has scrolled to.
int FetchAllRows(QAbstractItemView *grid);
int FetchAllRows(QAbstractItemModel *model, const QModelIndex &parent = QModelIndex());

// The number of rows a grid shows: a query model not read to its end is
// counted by the database (with the query's bound values) and its rows stay
// unread, another lazy model is read to its end; 0 without a model. A
// command that goes through the rows reads them with FetchAllRows.
int GridRowCount(QAbstractItemView *grid);

// The first row whose field in column holds value (compared as stored),
// looked for through the whole result: pages not read yet are read until it
// is found. -1 when no row holds it.
int GridFindRow(QAbstractItemView *grid, int column, const QVariant &value);

// Goes to the row whose column holds value (see GridFindRow), makes it the
// current row with the cell in showColumn and scrolls to it; false when no
// row holds the value.
bool GridGoToRow(QAbstractItemView *grid, int column, const QVariant &value, int showColumn);

// Makes index the grid's current cell and scrolls to it. The grid lays out
// the rows its model has just read or added first: scrolled before that, it
// would stop at the end of the rows it had laid out (a query model's first
// page).
void GridShowIndex(QAbstractItemView *grid, const QModelIndex &index);

// Scrolls a grid back to a position of its vertical scroll bar taken before
// its model read its rows again: the rows are read as far as the position
// needs and laid out first.
void GridRestoreScroll(QAbstractItemView *grid, int position);

// Widens a column that shows the rows' numbers (序号) so that the largest of
// them, rows, shows whole; a wider column stays as it is. Called again when
// the grid learns of more rows.
void FitRowNumberColumn(QTableView *grid, int column, int rows);
