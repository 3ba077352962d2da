/*
 * Writes one-sheet .xlsx workbooks with libxlsxwriter, from a Qt item model, from a SQL result, or
 * row by row. XlsxSheetWriter keeps the workbook handle, the index of the next row and the last
 * error in its Data. open starts a constant-memory workbook at the target path plus ".part",
 * writeRow and writeRowUtf8 append rows, and close finishes the file and renames it over the
 * target. ExportModel and ExportQuery open a writer, write the column captions as the first row,
 * write one row per source row, and pass the writer to finish, which closes it only when nothing
 * failed.
 */
#include "data/gridexport.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <xlsxwriter.h>

#include <cstdio>

namespace GridExport {

namespace {

// What a sheet cell holds at most, and the rows a sheet has.
constexpr int MaxCellChars = 32767;
// The limit counts every sheet row, the caption row included, because row is the zero-based index
// of the next row to write.
constexpr qint64 MaxSheetRows = 1048576;

// Trims the text, cuts it to MaxCellChars QChars, then encodes it as UTF-8, so the cut is by
// character count and not by bytes. An all-blank text becomes empty, and writeRowUtf8 leaves that
// cell blank.
QByteArray cellText(const QString &text)
{
    const QString trimmed = text.trimmed();
    return (trimmed.size() > MaxCellChars ? trimmed.left(MaxCellChars) : trimmed).toUtf8();
}

// Turns a libxlsxwriter status into the text that error() returns.
QString errorText(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

} // namespace

// The writer's state, shared by open, the row writers and close, which must be called in that
// order.
struct XlsxSheetWriter::Data {
    lxw_workbook *workbook = nullptr;
    lxw_worksheet *sheet = nullptr;
    QString target;
    QString partial; // the workbook while it is written
    // The .part path in the file system's encoding, kept as a member so that the rename in close
    // can use the same bytes.
    QByteArray partialName;
    // The target's folder, where libxlsxwriter puts its temporary files; options.tmpdir points
    // into these bytes, so they must outlive the workbook.
    QByteArray tmpdir;
    // Zero-based index of the next sheet row; rowsWritten() returns it, so the caption row is
    // counted.
    qint64 row = 0;
    QString error;

    // Drops an unfinished workbook and its .part file; open, a failed sheet creation and the
    // destructor call it.
    void discard()
    {
        if (workbook) {
            // Closing is the only way to free a workbook; what it writes is dropped.
            workbook_close(workbook);
            workbook = nullptr;
        }
        // partial is cleared after a successful close, so a finished workbook is never removed
        // here.
        if (!partial.isEmpty())
            QFile::remove(partial);
    }
};

XlsxSheetWriter::XlsxSheetWriter() : d(std::make_unique<Data>()) {}

// An export that returns without calling close ends up here, and its .part file is dropped.
XlsxSheetWriter::~XlsxSheetWriter()
{
    d->discard();
}

// Any earlier workbook is discarded first, so one writer can be opened again. The check on the
// folder comes before any file is touched.
bool XlsxSheetWriter::open(const QString &path, const QString &sheetName)
{
    d->discard();
    d->error.clear();
    d->row = 0;
    // The path is made absolute so that the rename in close targets the same file even if the
    // current folder changes.
    d->target = QFileInfo(path).absoluteFilePath();
    const QString dir = QFileInfo(d->target).absolutePath();
    if (!QFileInfo(dir).isDir() || !QFileInfo(dir).isWritable()) {
        d->error = QStringLiteral("无法写入文件夹 ") + QDir::toNativeSeparators(dir);
        return false;
    }
    // For example, "sent.xlsx" is written as "sent.xlsx.part" in the same folder, so the rename in
    // close stays within one file system.
    d->partial = d->target + QStringLiteral(".part");
    // Removes a .part file left over from an earlier run before writing.
    QFile::remove(d->partial);
    d->partialName = QFile::encodeName(d->partial);
    d->tmpdir = QFile::encodeName(dir);
    lxw_workbook_options options{};
    // Rows go out as they are written: the memory used does not grow with the rows.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = d->tmpdir.data();
    d->workbook = workbook_new_opt(d->partialName.constData(), &options);
    if (!d->workbook) {
        d->error = QStringLiteral("无法创建文件 ") + QDir::toNativeSeparators(d->target);
        return false;
    }
    const QByteArray name = sheetName.toUtf8();
    // A null sheet means the library refused the name; discard then frees the workbook and removes
    // the .part file.
    d->sheet = workbook_add_worksheet(d->workbook, name.constData());
    if (!d->sheet) {
        d->error = QStringLiteral("无法创建工作表 ") + sheetName;
        d->discard();
        return false;
    }
    return true;
}

// Fails without a sheet, that is, before open or after close. A row is counted only when all of
// its cells were written, so a failure leaves row unchanged.
bool XlsxSheetWriter::writeRowUtf8(const QList<QByteArray> &cells)
{
    if (!d->sheet)
        return false;
    // Row indexes run from 0 to 1048575; once row reaches 1048576, the sheet is full.
    if (d->row >= MaxSheetRows) {
        d->error = QStringLiteral("超过工作表的最大行数 %1").arg(MaxSheetRows);
        return false;
    }
    for (int c = 0; c < cells.size(); ++c) {
        // Empty cells are skipped rather than written as empty strings, so they stay blank.
        if (cells[c].isEmpty())
            continue;
        const lxw_error result = worksheet_write_string(d->sheet, lxw_row_t(d->row), lxw_col_t(c), cells[c].constData(), nullptr);
        if (result != LXW_NO_ERROR) {
            d->error = errorText(result);
            return false;
        }
    }
    ++d->row;
    return true;
}

// Runs each text through cellText before writing. The exports use this only for the caption row.
bool XlsxSheetWriter::writeRow(const QStringList &cells)
{
    QList<QByteArray> utf8;
    utf8.reserve(cells.size());
    for (const QString &cell : cells)
        utf8 << cellText(cell);
    return writeRowUtf8(utf8);
}

// workbook_close writes the .part file and frees the handle whether or not it succeeds, so both
// pointers are cleared before the result is checked.
bool XlsxSheetWriter::close()
{
    // False when there is no workbook: never opened, open failed, or already closed.
    if (!d->workbook)
        return false;
    const lxw_error result = workbook_close(d->workbook);
    d->workbook = nullptr;
    d->sheet = nullptr;
    if (result != LXW_NO_ERROR) {
        d->error = errorText(result);
        QFile::remove(d->partial);
        return false;
    }
    // rename(2) replaces the old file in one step.
    if (std::rename(d->partialName.constData(), QFile::encodeName(d->target).constData()) != 0) {
        d->error = QStringLiteral("无法写入文件 ") + QDir::toNativeSeparators(d->target);
        QFile::remove(d->partial);
        return false;
    }
    d->partial.clear();
    return true;
}

QString XlsxSheetWriter::error() const
{
    return d->error;
}

qint64 XlsxSheetWriter::rowsWritten() const
{
    return d->row;
}

namespace {

QStringList captions(const QList<Column> &columns)
{
    QStringList titles;
    for (const Column &c : columns)
        titles << c.caption;
    return titles;
}

// A Failed run is not closed: the writer's destructor drops its .part file and the target stays as
// it was. Done and Cancelled both close, so a cancelled export keeps the rows written so far. If
// the close fails, status stays at Result's default, Failed.
Result finish(XlsxSheetWriter &writer, Status status, qint64 rows)
{
    Result result;
    result.rows = rows;
    if (status == Status::Failed) {
        result.error = writer.error();
        return result;
    }
    if (!writer.close()) {
        result.error = writer.error();
        return result;
    }
    result.status = status;
    return result;
}

} // namespace

QString CellText(const QModelIndex &index)
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const QVariant check = index.data(Qt::CheckStateRole);
    // A cell with text, or with no check state, gives its text. Only a textless cell with a check
    // state maps to a word: Unchecked gives the first word, any other state gives the second.
    if (!text.isEmpty() || !check.isValid())
        return text;
    return check.toInt() == Qt::Unchecked ? QStringLiteral("否") : QStringLiteral("是");
}

Result ExportModel(QAbstractItemModel *model, const QList<Column> &columns, const QString &path,
                   const QString &sheetName, const RowStep &step)
{
    XlsxSheetWriter writer;
    if (!writer.open(path, sheetName) || !writer.writeRow(captions(columns)))
        return finish(writer, Status::Failed, 0);
    qint64 written = 0;
    // Reused for every row; each entry is overwritten, so no value carries over into the next row.
    QList<QByteArray> cells(columns.size());
    for (int row = 0;; ++row) {
        // On reaching rowCount, a lazily fetching model is asked once for more rows. If none
        // arrive, the loop ends instead of spinning.
        if (row >= model->rowCount()) {
            if (!model->canFetchMore(QModelIndex()))
                break;
            model->fetchMore(QModelIndex());
            if (row >= model->rowCount())
                break;
        }
        for (int c = 0; c < columns.size(); ++c)
            cells[c] = cellText(CellText(model->index(row, columns[c].source)));
        if (!writer.writeRowUtf8(cells))
            return finish(writer, Status::Failed, written);
        ++written;
        // step sees the count after the row is written. Stopping at 500 leaves a workbook with the
        // caption row and 500 data rows.
        if (step && !step(written))
            return finish(writer, Status::Cancelled, written);
    }
    return finish(writer, Status::Done, written);
}

bool IsPlainFieldName(const QString &field)
{
    // Compiled once. It accepts an ASCII letter or underscore followed by letters, digits or
    // underscores: "phone_1" passes, "1phone" and "a b" do not.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(field).hasMatch();
}

QString WorkbookPath(const QString &chosen)
{
    // Endings are compared without case: "Sent.XLS" becomes "Sent.xlsx", "list" becomes
    // "list.xlsx", and "book.XLSX" stays as it is.
    if (chosen.isEmpty() || chosen.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return chosen;
    if (chosen.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        return chosen.chopped(4) + QStringLiteral(".xlsx");
    return chosen + QStringLiteral(".xlsx");
}

Result ExportQuery(QSqlDatabase db, const QString &from, const QVariantList &params, const QList<Column> &columns,
                   const QString &path, const QString &sheetName, const RowStep &step)
{
    // Every name is checked and the statement runs before the workbook opens, so a bad name or a
    // failing statement creates no file.
    Result failed;
    QStringList fields;
    for (const Column &c : columns) {
        if (!IsPlainFieldName(c.field)) {
            failed.error = QStringLiteral("字段名无效: ") + c.field;
            return failed;
        }
        // Each name is bracketed, so "phone" becomes "[phone]"; the check above keeps ']' out of a
        // name.
        fields << QLatin1Char('[') + c.field + QLatin1Char(']');
    }
    if (fields.isEmpty()) {
        failed.error = QStringLiteral("没有可导出的列");
        return failed;
    }
    QSqlQuery query(db);
    // Forward-only tells the driver it need not keep earlier rows, because the rows are read once
    // in order.
    query.setForwardOnly(true);
    // from is appended as given (the table and any conditions), and its placeholders take params
    // in order.
    if (!query.prepare(QStringLiteral("select ") + fields.join(QLatin1Char(',')) + QStringLiteral(" from ") + from)) {
        failed.error = query.lastError().text();
        return failed;
    }
    for (const QVariant &value : params)
        query.addBindValue(value);
    if (!query.exec()) {
        failed.error = query.lastError().text();
        return failed;
    }

    XlsxSheetWriter writer;
    if (!writer.open(path, sheetName) || !writer.writeRow(captions(columns)))
        return finish(writer, Status::Failed, 0);
    qint64 written = 0;
    QList<QByteArray> cells(columns.size());
    while (query.next()) {
        for (int c = 0; c < columns.size(); ++c) {
            const QVariant value = query.value(c);
            // Result column c belongs to columns[c], because the fields were selected in that
            // order. A NULL becomes a blank cell.
            cells[c] = value.isNull() ? QByteArray() : cellText(value.toString());
        }
        if (!writer.writeRowUtf8(cells))
            return finish(writer, Status::Failed, written);
        ++written;
        if (step && !step(written))
            return finish(writer, Status::Cancelled, written);
    }
    // next() also returns false when fetching fails. The result then fails without a close, and
    // the destructor drops the .part file.
    if (query.lastError().isValid()) {
        Result result;
        result.rows = written;
        result.error = query.lastError().text();
        return result;
    }
    return finish(writer, Status::Done, written);
}

} // namespace GridExport
