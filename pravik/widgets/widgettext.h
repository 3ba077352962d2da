#pragma once
// Text routines that work on widgets: the character counter of the SMS
// editors and the copies of a grid's rows as text.
#include <QString>

class QAbstractItemView;
class QHBoxLayout;
class QPushButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;

// Cut the edit's text to SmsLength characters (the cursor goes to the end of
// the cut text) and write CharCounterText into label (which may be null).
void ShowCharCounter(QLineEdit *edit, QLabel *label);
void ShowCharCounter(QPlainTextEdit *edit, QLabel *label);
void ShowCharCounter(QTextEdit *edit, QLabel *label);

// ---- Grid copies -------------------------------------------------------------
//
// The grid is a view over an item model (a QTableView or QTreeView over a
// QSqlQueryModel, usually). Columns are taken in the order the view shows them;
// "visible" columns are those the view does not hide. Field names are the
// model's horizontal header texts (Qt::DisplayRole), which for a query model
// are the field names. Values are the texts the cells show
// (GridExport::CellText: a check box as "是" or "否").
// The text: an optional header line of the names separated by tabs, then one
// line per row with every value followed by a tab; every line ends with CR LF.
// The text goes to the clipboard (when a GUI application runs) and is returned.

// The selected rows, in row order, visible columns. A row counts as selected
// when any of its cells is. No selection: only the header (or nothing).
QString GridToText(QAbstractItemView *grid, bool withHeader);
// Every row from the current one (the first when there is none) to the end,
// visible columns. Rows a query model has not fetched yet are fetched first;
// the current row and the selection stay as they are.
QString DBGridToText(QAbstractItemView *grid, bool withHeader = false);
// Every row, the columns from the fourth one the view shows on, hidden or not.
QString GridRowsToText(QAbstractItemView *grid, bool withHeader);

// Gives a new control the name the windows are known by and returns it:
// auto *ok = Named(new QPushButton(text, this), "Button1").
template <class T> T *Named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The row of a dialog's "确定" and "取消" buttons, at its right; the first is
// the default button.
QHBoxLayout *OkCancelRow(QPushButton *ok, QPushButton *cancel);
