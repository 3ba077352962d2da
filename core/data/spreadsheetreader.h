#pragma once
// Reads the cells of spreadsheet files as text, one row at a time: .xls
// workbooks (BIFF, through freexl) and .xlsx workbooks (a zip of XML parts,
// read with libzip and QXmlStreamReader). No window, no database.
//
//   TSpreadsheetReader reader;
//   if (!reader.open(path)) { show(reader.errorString()); return; }
//   reader.readRows(0, [](qint64 row, const QStringList &cells) {
//       ...                      // row counts from 0; cells[0] is column A
//       return true;             // false stops the read (no error)
//   });
//
// The format is told by the file's first bytes, not by its name. Cells come as
// the text a user sees in a plain cell: texts as they stand, whole numbers
// without a decimal point (13800138000, not 1.38E+10), other numbers with up
// to 15 significant digits, dates as "yyyy-MM-dd" (with " hh:mm:ss" when they
// carry a time; a time alone as "hh:mm:ss"), booleans as "TRUE"/"FALSE",
// formulas as their cached result. A row's list ends with its last cell that is present in the
// file; missing cells before it are empty texts. Rows without any cell are not
// handed out (the row numbers show the gaps).
//
// Hostile files are bounded (TSpreadsheetLimits): a part of an .xlsx that
// unpacks beyond its limit (a zip bomb), a sheet with rows beyond the row
// limit, or more cells than the cell limit end the read with an error; the
// rows handed out before stay with the caller.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct TSpreadsheetLimits {
    qint64 maxRows = 1048576;            // row numbers beyond this are an error
    int maxColumns = 16384;              // column numbers beyond this are an error
    qint64 maxCells = 20'000'000;        // cells handed out by one read, missing ones included
    qint64 maxPartBytes = 512LL << 20;   // unpacked bytes of one XML part of an .xlsx
    qint64 maxSharedStringBytes = 128LL << 20; // characters kept from the shared string table
};

class TSpreadsheetReader {
public:
    enum class Format { None, Xls, Xlsx };
    // Called once per row that has cells; false stops the read.
    using RowCallback = std::function<bool(qint64 row, const QStringList &cells)>;

    TSpreadsheetReader();
    ~TSpreadsheetReader();
    TSpreadsheetReader(const TSpreadsheetReader &) = delete;
    TSpreadsheetReader &operator=(const TSpreadsheetReader &) = delete;

    void setLimits(const TSpreadsheetLimits &limits) { m_limits = limits; }
    const TSpreadsheetLimits &limits() const { return m_limits; }

    // Opens the workbook and reads its sheet names. False with errorString()
    // when the file is missing, of another kind, damaged or has no sheet.
    bool open(const QString &path);
    void close();
    Format format() const { return m_format; }
    QString errorString() const { return m_error; }

    QStringList sheetNames() const { return m_sheetNames; }
    // The rows the sheet says it uses (its last used row, counted from 1),
    // without reading its cells; -1 when the file does not say.
    qint64 declaredRowCount(int sheet);
    // Hands the sheet's rows to onRow in order. True when the sheet was read
    // to its end or onRow stopped it; false with errorString() on an error
    // (the rows handed out before it stay handed out).
    bool readRows(int sheet, const RowCallback &onRow);
    // Whether the last readRows was stopped by its callback.
    bool stopped() const { return m_stopped; }

    // The text of a number cell.
    static QString NumberText(double value);

private:
    bool openXls(const QString &path);
    bool openXlsx(const QString &path);
    // Parses the .xls once, selects the sheet and gives its dimensions; the
    // error text, empty when it went well.
    QString selectXlsSheet(int sheet, unsigned int *rows, unsigned short *columns);
    bool readXlsRows(int sheet, const RowCallback &onRow);
    bool readXlsxRows(int sheet, const RowCallback &onRow);
    bool loadSharedStrings();
    struct Xlsx;
    bool loadDateStyles(Xlsx &xlsx);
    bool fail(const QString &text);

    TSpreadsheetLimits m_limits;
    Format m_format = Format::None;
    QString m_error;
    QString m_path;
    QStringList m_sheetNames;
    bool m_stopped = false;
    const void *m_xls = nullptr;        // freexl handle
    std::unique_ptr<Xlsx> m_xlsx;
};
