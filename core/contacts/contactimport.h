#pragma once
// The contact import: a source (spreadsheet, comma-separated file, text or web
// page file of which only mobile numbers are taken, or a table of another
// database) is read once into the staging table, then inserted into
// TableContacts with set-based statements and added to the chosen groups, or
// to one new group per value of a group column. No window: the import wizard
// (pravik/contacts/importwizard.h) drives it and shows its progress through
// TImportHooks.
//
// The staging table temp.ImportStage stands in for the staging text files of
// a text-driver import: one row per source row, one column per mapped contact
// column, each value already converted for its column (dates as
// "yyyy-MM-dd", numbers, yes/no as 0/1, empty texts as null), plus the group
// column's value. Nothing from the source ever becomes part of a statement:
// contact columns are checked against TableContacts, source columns are
// found by their header text, and group values go in as bound values.
//
// Every group's rows go in inside one savepoint together with their group
// memberships (the new rows are told by their ids, above the largest id
// before the insert, so `ispool` is not written; a flag an older version
// left is cleared at the start), so a failure or a cancel never leaves
// contacts without their group. A savepoint whose commit fails (a full
// disk) is rolled back with its transaction: what the summary counts as
// imported is stored.
//
// Files are read a piece at a time (TextFilePieces, the spreadsheet
// reader's rows): memory stays flat whatever the file's size, also when
// only the column titles are read.
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// ---- Text -------------------------------------------------------------------------------

// Splits comma-separated text into records: fields may be quoted with '"'
// (a doubled quote inside stands for one, quoted fields may hold commas and
// line breaks); lines end with CR LF, LF or CR; a last line without its end
// counts; empty lines are skipped. onRecord returning false stops. The text
// goes to the splitter pieceChars characters at a time (0: whole), as a file
// is read in pieces; the records do not depend on where pieces end.
void ParseCsvText(const QString &text, const std::function<bool(QStringList &record)> &onRecord,
                  qsizetype pieceChars = 0);

// The mobile and fixed-line numbers in a text (the numbers-only sources):
// every run of digits that is a phone number (IsPhoneNumber) as a whole is
// one number; in a longer or shorter run, every 11-character window that
// passes the check is one (so "8613812345678" gives "13812345678"). Found
// twice, a number is listed twice. pieceChars as for ParseCsvText.
QStringList ScanPhoneNumbers(const QString &text, qsizetype pieceChars = 0);

// A column title made of digits only ("2008"): the first row is data, not titles.
bool IsDigitsOnlyTitle(const QString &title);

// ---- Sources ----------------------------------------------------------------------------

enum class ImportSourceKind { None, Spreadsheet, Csv, NumbersOnly, Database };
// By the file name's ending, in any case: .xls/.xlsx, .csv, .txt/.htm/.html.
ImportSourceKind ImportKindOfFile(const QString &path);

struct TImportSource {
    ImportSourceKind kind = ImportSourceKind::None;
    QString file;
    int sheet = 0;          // spreadsheet: the sheet's position
    QString connection;     // database: the name of an open QSqlDatabase connection
    QString table;          // database: one of its tables
};

// The sheet names of a spreadsheet (empty with *error when it cannot be read).
QStringList SpreadsheetSheets(const QString &path, QString *error = nullptr);

// The source's column titles as the mapping lists them (empty titles kept as
// empty texts, so positions stay); false with *error when it cannot be read.
bool ReadSourceColumns(const TImportSource &source, QStringList *columns, QString *error = nullptr);

// Hands the source's data rows to onRow (cells in the order of the columns);
// false from onRow stops. False with *error when the source cannot be read.
bool ReadSourceRows(const TImportSource &source, const std::function<bool(const QStringList &row)> &onRow,
                    QString *error = nullptr);

// ---- Another database as the source -----------------------------------------------------

// The connection of a database source. Its text (the saved "conn" setting)
// never holds the password: the password lives only as long as the window.
struct TSourceConnection {
    QString driver;         // "QSQLITE" (a database file) or "QPSQL" (a PostgreSQL server)
    QString host;
    int port = 0;
    QString database;       // the file (QSQLITE) or the database name
    QString user;
    QString password;

    QString toText() const;                       // "driver=...;host=...;..." without the password
    static TSourceConnection fromText(const QString &text);
    bool isEmpty() const { return driver.isEmpty(); }
};

// Opens the connection under name (replacing one of that name); false with *error.
bool OpenSourceDatabase(const TSourceConnection &connection, const QString &name, QString *error = nullptr);
void CloseSourceDatabase(const QString &name);
// The tables of the open source database, sorted.
QStringList SourceTables(const QString &name);

// ---- The import run ---------------------------------------------------------------------

// A contact column (as TableContacts or the wizard names it, any case) and
// the source column whose values it takes.
struct TImportMapping {
    QString column;
    QString source;
};

// The contact columns in the order the import fills them.
QStringList ImportColumnOrder(bool withExtensionFields);

struct TImportJob {
    TImportSource source;
    QList<TImportMapping> mapping;  // numbers-only sources take their numbers as contactmobil1
    QString groupColumn;            // a source column: one new group per value
    QList<int> groups;              // the ticked groups (the root 8 is ignored)
    bool numbersAsText = true;      // kept for the saved settings; numbers always keep their digits
};

// What the run needs of the windows; every hook may be empty.
struct TImportHooks {
    std::function<void(const QString &text)> status;    // the progress window's status line
    std::function<void(const QString &text)> count;     // its count line
    std::function<void(int maximum)> setMaximum;
    std::function<void(int position)> setPosition;
    std::function<void(bool shown)> showCancel;
    // Lets pending events run; true when "取消" was pressed.
    std::function<bool()> cancelRequested;
    // Before a question or summary: the progress window goes away.
    std::function<void()> hideProgress;
    // Creates a group under the group selected in the main window; its id, -1 on failure.
    std::function<int(const QString &name)> addGroup;
};

struct TImportResult {
    enum Outcome { Refused, Failed, Declined, Done };
    Outcome outcome = Refused;
    int count = 0;            // rows with a mobile number in the source
    int imported = 0;         // contacts inserted
    int failedGroups = 0;     // group column (or row-by-row): groups (rows) that failed
    bool cancelled = false;
    bool byGroupColumn = false;
    QString errorText;        // "第n组:value" lines
    QString summary;          // the closing message shown
    QList<int> newGroups;     // groups made for the group column
};

// The run behind "完成": refuses without a ticked group ("请选择非"联系人"的分组!")
// or a mobile column ("请选择手机号字段！"); reads the source into the
// staging table; imports into the ticked groups or by the group column;
// ends with the summary box. A failed insert asks whether to import row by
// row instead ("导入出错，请检查对应关系或EXCEL表格式\n确定采用另一种方式导入吗？"),
// unless the database could not be written (a full disk): that is said first,
// and such an insert ends the run with nothing imported.
TImportResult RunContactImport(const TImportJob &job, const TImportHooks &hooks = {});
