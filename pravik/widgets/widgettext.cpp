/*
 * Provides the SMS character counters for three kinds of editor and the copies of a grid as text.
 * Each counter cuts a text longer than SmsLength, as SmsCharCount measures it, and writes the
 * count into the label. The three copy functions share one pipeline: GridColumns picks model
 * columns in the view's order, HeaderLine and RowLine build tab-separated lines ending in CR LF,
 * and ToClipboard sets the clipboard and returns the text. They differ in which rows they take and
 * which columns they start from.
 */
#include "widgets/widgettext.h"

#include "data/appglobals.h"
#include "data/gridexport.h"
#include "widgets/gridrows.h"
#include "data/textroutines.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>
#include <set>
#include <vector>

void ShowCharCounter(QLineEdit *edit, QLabel *label)
{
    if (!edit)
        return;
    int n = SmsCharCount(edit->text());
    if (n > SmsLength) {
        edit->setText(TruncateChars(edit->text(), SmsLength));
        // The count is taken again from the cut text, so the label shows what remains rather than
        // what was typed.
        n = SmsCharCount(edit->text());
    }
    if (label)
        label->setText(CharCounterText(n));
}

namespace {

// The plain-text editors: cut, put the cursor at the end, label.
template <typename Editor>
void ShowEditorCounter(Editor *edit, QLabel *label)
{
    if (!edit)
        return;
    const QString text = edit->toPlainText();
    int n = SmsCharCount(text);
    if (n > SmsLength) {
        // setPlainText may call back into the counter (textChanged); that call
        // sees the cut text and only writes the label.
        edit->setPlainText(TruncateChars(text, SmsLength));
        // After the cut text is set, the cursor goes to its end so typing continues where it
        // stopped.
        edit->moveCursor(QTextCursor::End);
        n = SmsCharCount(edit->toPlainText());
    }
    if (label)
        label->setText(CharCounterText(n));
}

} // namespace

void ShowCharCounter(QPlainTextEdit *edit, QLabel *label)
{
    ShowEditorCounter(edit, label);
}

void ShowCharCounter(QTextEdit *edit, QLabel *label)
{
    ShowEditorCounter(edit, label);
}

// ---- Grid copies -------------------------------------------------------------

namespace {

const QString CrLf = QStringLiteral("\r\n");

// Only table and tree views have a header to give the display order; any other view gives null,
// and the model order is used.
QHeaderView *ColumnHeader(QAbstractItemView *grid)
{
    if (auto *table = qobject_cast<QTableView *>(grid))
        return table->horizontalHeader();
    if (auto *tree = qobject_cast<QTreeView *>(grid))
        return tree->header();
    return nullptr;
}

// The model columns in the order the view shows them, from display position
// firstPosition on; hidden ones only when visibleOnly is false.
std::vector<int> GridColumns(QAbstractItemView *grid, bool visibleOnly, int firstPosition)
{
    std::vector<int> columns;
    const QAbstractItemModel *model = grid->model();
    const int count = model->columnCount(grid->rootIndex());
    const QHeaderView *header = ColumnHeader(grid);
    if (header && header->count() != count)
        header = nullptr; // not in step with the model: take the model's order
    for (int position = firstPosition; position < count; ++position) {
        // logicalIndex maps a display position to a model column: if the user dragged model column
        // 2 to the front, position 0 gives 2.
        const int column = header ? header->logicalIndex(position) : position;
        // Without a header nothing counts as hidden, so every column from firstPosition on is
        // taken.
        if (visibleOnly && header && header->isSectionHidden(column))
            continue;
        columns.push_back(column);
    }
    return columns;
}

QString HeaderLine(const QAbstractItemModel *model, const std::vector<int> &columns)
{
    QStringList names;
    for (int column : columns)
        names.append(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    return names.join(QLatin1Char('\t')) + CrLf;
}

// Each value, the last one included, is followed by a tab before CR LF: cells "a" and "b" give
// "a\tb\t\r\n".
QString RowLine(QAbstractItemView *grid, int row, const std::vector<int> &columns)
{
    const QAbstractItemModel *model = grid->model();
    QString line;
    for (int column : columns) {
        line += GridExport::CellText(model->index(row, column, grid->rootIndex()));
        line += QLatin1Char('\t');
    }
    return line + CrLf;
}

QString ToClipboard(const QString &text)
{
    // The clipboard needs a QGuiApplication; under a plain QCoreApplication the text is only
    // returned.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(text);
    return text;
}

bool HasModel(QAbstractItemView *grid)
{
    return grid && grid->model();
}

} // namespace

QString GridToText(QAbstractItemView *grid, bool withHeader)
{
    if (!HasModel(grid))
        return ToClipboard(QString());
    const std::vector<int> columns = GridColumns(grid, true, 0);
    QString text;
    if (withHeader)
        text += HeaderLine(grid->model(), columns);
    std::set<int> rows;
    if (const QItemSelectionModel *selection = grid->selectionModel()) {
        // Only ranges directly under the root index count, and the set merges overlapping ranges
        // into row order: ranges over rows 5–6 and 2–5 give 2, 5, 6.
        for (const QItemSelectionRange &range : selection->selection()) {
            if (range.parent() != grid->rootIndex())
                continue;
            for (int row = range.top(); row <= range.bottom(); ++row)
                rows.insert(row);
        }
    }
    for (int row : rows)
        text += RowLine(grid, row, columns);
    return ToClipboard(text);
}

QString DBGridToText(QAbstractItemView *grid, bool withHeader)
{
    if (!HasModel(grid))
        return ToClipboard(QString());
    // All rows are fetched before rowCount is read, so rows the query model had not fetched yet
    // are part of the copy.
    FetchAllRows(grid);
    const std::vector<int> columns = GridColumns(grid, true, 0);
    QString text;
    if (withHeader)
        text += HeaderLine(grid->model(), columns);
    const QModelIndex current = grid->currentIndex();
    // With row 3 of 10 current, rows 3 to 9 are copied; with no current index, all rows are.
    const int first = current.isValid() ? current.row() : 0;
    const int rowCount = grid->model()->rowCount(grid->rootIndex());
    for (int row = first; row < rowCount; ++row)
        text += RowLine(grid, row, columns);
    return ToClipboard(text);
}

QString GridRowsToText(QAbstractItemView *grid, bool withHeader)
{
    if (!HasModel(grid))
        return ToClipboard(QString());
    FetchAllRows(grid);
    // With model columns 0–5 shown in order, columns 3, 4 and 5 are copied, hidden ones included.
    const std::vector<int> columns = GridColumns(grid, false, 3);
    QString text;
    if (withHeader)
        text += HeaderLine(grid->model(), columns);
    const int rowCount = grid->model()->rowCount(grid->rootIndex());
    for (int row = 0; row < rowCount; ++row)
        text += RowLine(grid, row, columns);
    return ToClipboard(text);
}

QHBoxLayout *OkCancelRow(QPushButton *ok, QPushButton *cancel)
{
    ok->setDefault(true);
    auto *row = new QHBoxLayout;
    // The stretch takes the free width, so both buttons sit at the right edge of the row the
    // caller adds.
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}
