#pragma once
// Grid exports to spreadsheet workbooks (.xlsx). Every export of the suite
// writes through here: the rows of a model as the grid shows them, the rows of
// a statement, or rows handed over one by one (XlsxSheetWriter).
//
// A workbook is written beside its target and moved in place when it is
// closed, so the target is never left half written. Cells are written as
// text (numbers such as phone numbers keep their leading zeros); an empty
// text leaves its cell empty.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

class QAbstractItemModel;
class QModelIndex;

namespace GridExport {

// One exported column: where its values come from and its title.
struct Column {
    int source = 0;  // the model column (model exports)
    QString field;   // the result field (statement exports)
    QString caption; // the title in the first row
};

enum class Status { Done, Cancelled, Failed };
struct Result {
    Status status = Status::Failed;
    qint64 rows = 0; // data rows written (the title row not counted)
    QString error;   // why it failed
};

// Called after each data row with the number written so far; returning
// false stops the export, keeping what was written.
using RowStep = std::function<bool(qint64 written)>;

// Writes one sheet row by row.
class XlsxSheetWriter {
public:
    XlsxSheetWriter();
    ~XlsxSheetWriter(); // discards an unclosed workbook
    XlsxSheetWriter(const XlsxSheetWriter &) = delete;
    XlsxSheetWriter &operator=(const XlsxSheetWriter &) = delete;

    // Starts a workbook of one sheet for path; false with error() set when
    // the file cannot be made.
    bool open(const QString &path, const QString &sheetName);
    // The next row, its cells from the first column on (each trimmed).
    bool writeRow(const QStringList &cells);
    // The next row from UTF-8 cells (already trimmed); the fast path.
    bool writeRowUtf8(const QList<QByteArray> &cells);
    // Finishes the workbook and puts it at the path given to open.
    bool close();
    QString error() const;
    qint64 rowsWritten() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// The text a grid shows in a cell: its display text, and for a check box
// (a cell with a check state and no text) "是" or "否". What the exports and
// the copies of a grid write.
QString CellText(const QModelIndex &index);

// The visible text of model's rows (all of them: a model that fetches rows
// lazily is asked for more until it has none) under the columns' titles.
Result ExportModel(QAbstractItemModel *model, const QList<Column> &columns, const QString &path,
                   const QString &sheetName, const RowStep &step = {});

// The rows of "select <fields> from " + from, with params bound in order,
// under the columns' titles. Field names must be plain names (letters,
// digits, "_"); they are quoted in the statement.
Result ExportQuery(QSqlDatabase db, const QString &from, const QVariantList &params, const QList<Column> &columns,
                   const QString &path, const QString &sheetName, const RowStep &step = {});

// A name that the statement export accepts as a field.
bool IsPlainFieldName(const QString &field);

// The file a workbook is written to, from the name the user chose: ".xlsx"
// is added, and a name typed with the old ending ".xls" takes ".xlsx" in
// its place ("sent.xls" is written as "sent.xlsx"); empty stays empty.
QString WorkbookPath(const QString &chosen);

} // namespace GridExport
