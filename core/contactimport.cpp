/*
 * Imports contacts into TableContacts from a spreadsheet, a CSV file, a text or HTML file scanned
 * for phone numbers, or a table of another SQLite or PostgreSQL database. RunContactImport drives
 * one ImportRun, which maps source titles to contact columns, stages every converted row in a
 * temporary table and then inserts the staged rows with ispool=1, adds them to the chosen or
 * per-value groups and clears the flag. New rows are found as those with a ContactID above the
 * maximum taken just before the insert that still have ispool=1. Each write step runs inside a
 * savepoint (Atomic), so a failed step leaves no half-written rows, and the TImportHooks callbacks
 * report progress and cancellation.
 */
#include "contactimport.h"

#include "datamodule.h"
#include "gbk.h"
#include "grouptree.h"
#include "messagebox.h"
#include "spreadsheetreader.h"
#include "textroutines.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>
#include <QUrlQuery>

namespace {

// Binds the parameters by position in list order and executes; a failure at either prepare or exec
// puts the driver's text into *error when one is given.
bool runQuery(QSqlQuery &query, const QString &sql, const QVariantList &params = {}, QString *error = nullptr)
{
    if (!query.prepare(sql)) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    for (const QVariant &v : params)
        query.addBindValue(v);
    if (!query.exec()) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    return true;
}

// Runs on a fresh query of the data connection; *rows gets the affected-row count only after a
// successful exec.
bool exec(const QString &sql, const QVariantList &params = {}, QString *error = nullptr, int *rows = nullptr)
{
    QSqlQuery query(DataConnection());
    if (!runQuery(query, sql, params, error))
        return false;
    if (rows)
        *rows = query.numRowsAffected();
    return true;
}

// A savepoint: everything inside it or nothing.
class Atomic {
public:
    // When SAVEPOINT fails, m_open stays false, so open() reports it, commit() returns false and
    // the destructor does nothing.
    explicit Atomic(const char *name) : m_name(QString::fromLatin1(name))
    {
        QSqlQuery q(DataConnection());
        m_open = q.exec(QStringLiteral("SAVEPOINT ") + m_name);
    }
    // Any scope left without commit() undoes what was written since the savepoint, so an early
    // return discards partial work.
    ~Atomic() { rollback(); }
    bool open() const { return m_open; }
    bool commit()
    {
        if (!m_open)
            return false;
        QSqlQuery q(DataConnection());
        // Cleared before RELEASE so the destructor never rolls back a savepoint that commit()
        // already handled, even when RELEASE fails.
        m_open = false;
        return q.exec(QStringLiteral("RELEASE ") + m_name);
    }
    void rollback()
    {
        if (!m_open)
            return;
        QSqlQuery q(DataConnection());
        // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE that follows
        // removes it.
        q.exec(QStringLiteral("ROLLBACK TO ") + m_name);
        q.exec(QStringLiteral("RELEASE ") + m_name);
        m_open = false;
    }

private:
    QString m_name;
    bool m_open = false;
};

// ---- values ------------------------------------------------------------------------------

enum class ValueKind { Text, Trimmed, Number, Date, YesNo };

// Case-insensitive: "ContactMobil1" and "cofax" are trimmed, "DateUserDef7" is a date,
// "numUserDef2" a number, "boolUserDef1" yes/no, and any other column is text kept as it stands.
ValueKind KindOfColumn(const QString &column)
{
    const QString c = column.toLower();
    if (c == QLatin1String("contactmobil1") || c == QLatin1String("contactmobil2") || c == QLatin1String("cofax"))
        return ValueKind::Trimmed;
    if (c == QLatin1String("birthday") || c == QLatin1String("specialdate") || c.startsWith(QLatin1String("dateuserdef")))
        return ValueKind::Date;
    if (c.startsWith(QLatin1String("numuserdef")))
        return ValueKind::Number;
    if (c.startsWith(QLatin1String("booluserdef")))
        return ValueKind::YesNo;
    return ValueKind::Text;
}

// Tries each date format with no time, then " H:m:s", then " H:m", and the first match wins:
// "2024/3/5 14:5" gives "2024-03-05 14:05:00", "20240305" gives "2024-03-05". Empty or unparsable
// text gives a null string, stored as NULL.
QVariant DateValue(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QVariant(QMetaType(QMetaType::QString));
    static const char *const dateFormats[] = {"yyyy-M-d", "yyyy/M/d", "yyyy.M.d", "yyyyMMdd", "yyyy年M月d日"};
    static const char *const timeFormats[] = {"", " H:m:s", " H:m"};
    for (const char *df : dateFormats) {
        for (const char *tf : timeFormats) {
            const QString format = QString::fromUtf8(df) + QString::fromLatin1(tf);
            const QDateTime at = QDateTime::fromString(t, format);
            if (!at.isValid())
                continue;
            // A midnight time is dropped, so "2024-3-5 0:0:0" and "2024-3-5" store the same
            // "2024-03-05".
            if (at.time() == QTime(0, 0))
                return at.date().toString(QStringLiteral("yyyy-MM-dd"));
            return at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        }
    }
    return QVariant(QMetaType(QMetaType::QString));
}

QVariant ConvertedValue(const QString &cell, ValueKind kind)
{
    // A null of string type, so an empty cell is bound as NULL and not as an empty string.
    const QVariant null{QMetaType(QMetaType::QString)};
    switch (kind) {
    case ValueKind::Text:
        // Text keeps its spaces: a cell of blanks alone is stored as it is, not as NULL.
        return cell.isEmpty() ? null : QVariant(cell);
    case ValueKind::Trimmed: {
        const QString t = cell.trimmed();
        return t.isEmpty() ? null : QVariant(t);
    }
    case ValueKind::Number: {
        bool ok = false;
        const double d = cell.trimmed().toDouble(&ok);
        // Text that is not a number gives a null double, so the column gets NULL.
        return ok ? QVariant(d) : QVariant(QMetaType(QMetaType::Double));
    }
    case ValueKind::Date:
        return DateValue(cell);
    case ValueKind::YesNo: {
        static const QStringList yes = {QStringLiteral("1"), QStringLiteral("-1"), QStringLiteral("true"),
                                        QStringLiteral("yes"), QStringLiteral("y"), QStringLiteral("t"),
                                        QStringLiteral("是"), QStringLiteral("√"), QStringLiteral("on")};
        // " Yes " lowers and trims to "yes" and gives 1; any other text, empty included, gives 0.
        return yes.contains(cell.trimmed().toLower()) ? 1 : 0;
    }
    }
    return null;
}

// The position of a source column by its title: the same text first, then
// the same without regard to case; -1 when the source has none.
int ColumnIndex(const QStringList &columns, const QString &name)
{
    // Only the wanted name is trimmed, so a source title with spaces around it matches neither
    // pass.
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return -1;
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i] == wanted)
            return i;
    // Reached only when no title is exactly the same: for titles {"phone","Phone"} and "Phone" the
    // answer is 1, for "PHONE" it is 0.
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Header cells can hold line breaks; removing them joins the lines, so "手机\r\n号码" becomes "手机号码"
// before trimming.
QString Clean(QString title, bool dropLineBreaks)
{
    if (dropLineBreaks) {
        title.remove(QLatin1Char('\r'));
        title.remove(QLatin1Char('\n'));
    }
    return title.trimmed();
}

// Turns a database value into the text a spreadsheet or CSV cell would give, so ConvertedValue
// handles every source the same way; NULL becomes empty text and is stored as NULL.
QString DatabaseCellText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::QDate:
        // The added time lets DateValue match " H:m:s"; being midnight, it is dropped again, so
        // 2024-03-05 stays "2024-03-05".
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::Double:
    case QMetaType::Float:
        // Numbers take the spreadsheet reader's text form so both sources convert alike.
        return TSpreadsheetReader::NumberText(value.toDouble());
    default:
        return value.toString();
    }
}

bool ReadTextFile(const QString &path, QString *text, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    *text = DecodeTextFile(file.readAll());
    return true;
}

// The source database's table, checked against its list of tables.
bool SourceTable(const TImportSource &source, QSqlDatabase *out, QString *error)
{
    // Looked up without opening: the connection must already be open through OpenSourceDatabase.
    QSqlDatabase sdb = QSqlDatabase::database(source.connection, false);
    if (!sdb.isValid() || !sdb.isOpen()) {
        if (error)
            *error = QStringLiteral("连接失败");
        return false;
    }
    // The table name must appear exactly as the source lists it.
    if (!sdb.tables().contains(source.table)) {
        if (error)
            *error = QStringLiteral("没有表") + source.table;
        return false;
    }
    *out = sdb;
    return true;
}

// In SQLite's temp schema: the stage lives only on this connection and is never written to the
// contacts database file.
const QString StageTable = QStringLiteral("temp.ImportStage");

} // namespace

// ---- Text -------------------------------------------------------------------------------

void ParseCsvText(const QString &text, const std::function<bool(QStringList &record)> &onRecord)
{
    // A character state machine over the whole text: commas end fields, CR, LF or CR LF end
    // records, and quoted fields may hold commas, line breaks and doubled quotes; a,"b""c",d gives
    // a, b"c and d. A blank line is skipped, and onRecord returning false stops parsing at once.
    QStringList record;
    QString field;
    bool quoted = false;      // inside a quoted field
    // Set by an opening quote or any kept character, so a quote only opens a field at its very
    // start.
    bool fieldStarted = false;
    const qsizetype n = text.size();
    const QChar *data = text.constData();
    // Appends the field and resets the state for the next one.
    auto endField = [&] {
        record.append(field);
        field.clear();
        fieldStarted = false;
    };
    auto endRecord = [&]() -> bool {
        endField();
        // Only a line with nothing on it is skipped; ",\r\n" gives two empty fields and is passed
        // on.
        const bool empty = record.size() == 1 && record.first().isEmpty();
        bool go = true;
        if (!empty)
            go = onRecord(record);
        record.clear();
        return go;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = data[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote is one literal quote; a single one closes the
                // quoting.
                if (i + 1 < n && data[i + 1] == QLatin1Char('"')) {
                    field.append(QLatin1Char('"'));
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field.append(c);
            }
            continue;
        }
        // A quote after text, as in ab"c, is an ordinary character because the field has started.
        if (c == QLatin1Char('"') && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            endField();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF counts as one break; a lone CR or LF also ends the record.
            if (c == QLatin1Char('\r') && i + 1 < n && data[i + 1] == QLatin1Char('\n'))
                ++i;
            if (!endRecord())
                return;
        } else {
            // Text after a closing quote ("ab"cd) is kept as it stands.
            field.append(c);
            fieldStarted = true;
        }
    }
    // Flushes a last record with no trailing break: "a," gives a and an empty field, and a final
    // "" gives one empty field.
    if (!field.isEmpty() || fieldStarted || !record.isEmpty())
        endRecord();
}

// Cuts the text into runs of ASCII digits; a run IsPhoneNumber accepts whole is kept, else every
// 11-digit window of it is tried, so a 13-digit run offers windows at 0, 1 and 2, and accepted
// windows may overlap.
QStringList ScanPhoneNumbers(const QString &text)
{
    QStringList numbers;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // isDigit also accepts non-ASCII digits such as full-width ones; those are stepped over
        // one at a time.
        if (!text.at(i).isDigit() || text.at(i).unicode() > 0x7f) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && text.at(end).unicode() >= '0' && text.at(end).unicode() <= '9')
            ++end;
        const QString run = text.mid(i, end - i);
        if (IsPhoneNumber(run)) {
            numbers.append(run);
        } else {
            for (qsizetype at = 0; at + 11 <= run.size(); ++at) {
                const QString candidate = run.mid(at, 11);
                if (IsPhoneNumber(candidate))
                    numbers.append(candidate);
            }
        }
        i = end;
    }
    return numbers;
}

// True only for text made of ASCII digits after trimming: " 123 " yes, "12a" and "" no.
bool IsDigitsOnlyTitle(const QString &title)
{
    const QString t = title.trimmed();
    if (t.isEmpty())
        return false;
    for (const QChar c : t)
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    return true;
}

// ---- Sources ----------------------------------------------------------------------------

ImportSourceKind ImportKindOfFile(const QString &path)
{
    // By extension alone, without regard to case: ".XLSX" is a spreadsheet, and text or HTML files
    // are only scanned for numbers.
    const QString p = path.toLower();
    if (p.endsWith(QLatin1String(".xls")) || p.endsWith(QLatin1String(".xlsx")))
        return ImportSourceKind::Spreadsheet;
    if (p.endsWith(QLatin1String(".csv")))
        return ImportSourceKind::Csv;
    if (p.endsWith(QLatin1String(".txt")) || p.endsWith(QLatin1String(".htm")) || p.endsWith(QLatin1String(".html")))
        return ImportSourceKind::NumbersOnly;
    return ImportSourceKind::None;
}

// An empty list with *error set when the file cannot be opened.
QStringList SpreadsheetSheets(const QString &path, QString *error)
{
    TSpreadsheetReader reader;
    if (!reader.open(path)) {
        if (error)
            *error = reader.errorString();
        return {};
    }
    return reader.sheetNames();
}

namespace {

// Reads the source: onHeader gets the titles, onRow every data row; either
// returning false stops without an error.
bool ReadSource(const TImportSource &source, const std::function<bool(const QStringList &)> &onHeader,
                const std::function<bool(const QStringList &)> &onRow, QString *error)
{
    // Each kind calls onHeader once with the titles (empty when the source has no rows) before any
    // row; a missing onRow ends the read after the header.
    switch (source.kind) {
    case ImportSourceKind::Spreadsheet: {
        TSpreadsheetReader reader;
        if (!reader.open(source.file)) {
            if (error)
                *error = reader.errorString();
            return false;
        }
        // The first row read is the title row, cleaned of breaks and spaces.
        bool header = true;
        const bool ok = reader.readRows(source.sheet, [&](qint64, const QStringList &cells) {
            if (header) {
                header = false;
                QStringList titles;
                for (const QString &cell : cells)
                    titles.append(Clean(cell, true));
                return onHeader(titles);
            }
            return onRow ? onRow(cells) : false;
        });
        if (!ok && error)
            *error = reader.errorString();
        // A sheet without rows still reports its empty title list, so callers see no columns.
        if (ok && header)
            onHeader({});
        return ok;
    }
    case ImportSourceKind::Csv: {
        QString text;
        if (!ReadTextFile(source.file, &text, error))
            return false;
        bool header = true;
        ParseCsvText(text, [&](QStringList &record) {
            if (header) {
                header = false;
                for (QString &title : record)
                    title = Clean(title, true);
                return onHeader(record);
            }
            return onRow ? onRow(record) : false;
        });
        // The CSV parse itself cannot fail, so after a readable file this kind always returns
        // true.
        if (header)
            onHeader({});
        return true;
    }
    case ImportSourceKind::NumbersOnly: {
        QString text;
        if (!ReadTextFile(source.file, &text, error))
            return false;
        // Text has no titles: a single "phone" column is reported and each scanned number is a
        // one-cell row.
        if (!onHeader({QStringLiteral("phone")}) || !onRow)
            return true;
        for (const QString &number : ScanPhoneNumbers(text))
            if (!onRow({number}))
                break;
        return true;
    }
    case ImportSourceKind::Database: {
        QSqlDatabase sdb;
        if (!SourceTable(source, &sdb, error))
            return false;
        // The titles are the table's field names, in table order.
        const QSqlRecord record = sdb.record(source.table);
        QStringList titles;
        for (int i = 0; i < record.count(); ++i)
            titles.append(record.fieldName(i));
        if (!onHeader(titles) || !onRow)
            return true;
        QSqlQuery query(sdb);
        query.setForwardOnly(true);
        // Escaped by the source driver, so table names with spaces or mixed case are selected as
        // they are.
        const QString table = sdb.driver()->escapeIdentifier(source.table, QSqlDriver::TableName);
        if (!query.exec(QStringLiteral("select * from ") + table)) {
            if (error)
                *error = query.lastError().text();
            return false;
        }
        // Row cells follow the result's own column count, each turned to text like a file cell.
        const int columns = query.record().count();
        QStringList row;
        while (query.next()) {
            row.clear();
            for (int i = 0; i < columns; ++i)
                row.append(DatabaseCellText(query.value(i)));
            if (!onRow(row))
                break;
        }
        // An error that ended next() early is reported instead of being taken as the end of the
        // table.
        if (query.lastError().isValid()) {
            if (error)
                *error = query.lastError().text();
            return false;
        }
        return true;
    }
    // Falls through to the wrong-format message.
    case ImportSourceKind::None:
        break;
    }
    if (error)
        *error = QStringLiteral("文件格式不对！");
    return false;
}

} // namespace

// The header callback answers false, so reading stops once the titles are known; a failed read
// leaves columns empty.
bool ReadSourceColumns(const TImportSource &source, QStringList *columns, QString *error)
{
    columns->clear();
    return ReadSource(
        source,
        [&](const QStringList &titles) {
            *columns = titles;
            return false;
        },
        {}, error);
}

bool ReadSourceRows(const TImportSource &source, const std::function<bool(const QStringList &row)> &onRow,
                    QString *error)
{
    // The header is accepted and ignored; the rows' cell positions must be found from a separate
    // earlier ReadSourceColumns of the same source.
    return ReadSource(source, [](const QStringList &) { return true; }, onRow, error);
}

// ---- Another database -------------------------------------------------------------------

QString TSourceConnection::toText() const
{
    // Items in a fixed order with optional ones left out and the password never written, e.g.
    // driver=QPSQL;host=h;port=5432;database=d;user=u after '&' is turned into ';'.
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("driver"), driver);
    if (!host.isEmpty())
        q.addQueryItem(QStringLiteral("host"), host);
    if (port > 0)
        q.addQueryItem(QStringLiteral("port"), QString::number(port));
    q.addQueryItem(QStringLiteral("database"), database);
    if (!user.isEmpty())
        q.addQueryItem(QStringLiteral("user"), user);
    return q.toString(QUrl::FullyEncoded).replace(QLatin1Char('&'), QLatin1Char(';'));
}

// Any driver other than QSQLITE or QPSQL gives an empty connection; the password always comes back
// empty.
TSourceConnection TSourceConnection::fromText(const QString &text)
{
    TSourceConnection c;
    QUrlQuery q;
    // The ';' delimiter matches what toText writes.
    q.setQueryDelimiters(QLatin1Char('='), QLatin1Char(';'));
    q.setQuery(text.trimmed());
    c.driver = q.queryItemValue(QStringLiteral("driver"), QUrl::FullyDecoded);
    if (c.driver != QLatin1String("QSQLITE") && c.driver != QLatin1String("QPSQL"))
        return TSourceConnection();
    c.host = q.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    // A port that is not a number gives 0, which OpenSourceDatabase leaves unset.
    c.port = q.queryItemValue(QStringLiteral("port")).toInt();
    c.database = q.queryItemValue(QStringLiteral("database"), QUrl::FullyDecoded);
    c.user = q.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded);
    return c;
}

bool OpenSourceDatabase(const TSourceConnection &connection, const QString &name, QString *error)
{
    // A connection of the same name is closed and removed first, so the name can be reused.
    CloseSourceDatabase(name);
    if (connection.driver != QLatin1String("QSQLITE") && connection.driver != QLatin1String("QPSQL")) {
        if (error)
            *error = QStringLiteral("连接失败");
        return false;
    }
    {
        // The handle lives in its own block because removeDatabase below needs every handle of the
        // connection gone.
        QSqlDatabase sdb = QSqlDatabase::addDatabase(connection.driver, name);
        sdb.setDatabaseName(connection.database);
        if (connection.driver == QLatin1String("QSQLITE")) {
            // A source is only read: a missing file must not be created.
            sdb.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        } else {
            sdb.setHostName(connection.host);
            if (connection.port > 0)
                sdb.setPort(connection.port);
            sdb.setUserName(connection.user);
            sdb.setPassword(connection.password);
            // A PostgreSQL source that cannot be reached fails after 5 seconds instead of hanging.
            sdb.setConnectOptions(QStringLiteral("connect_timeout=5"));
        }
        if (sdb.open())
            return true;
        if (error)
            *error = sdb.lastError().text();
    }
    // A failed open does not leave the named connection registered.
    CloseSourceDatabase(name);
    return false;
}

void CloseSourceDatabase(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase sdb = QSqlDatabase::database(name, false);
        sdb.close();
    }
    // Called after the handle in the block above has been destroyed, as Qt requires before
    // removing a connection.
    QSqlDatabase::removeDatabase(name);
}

QStringList SourceTables(const QString &name)
{
    QSqlDatabase sdb = QSqlDatabase::database(name, false);
    if (!sdb.isOpen())
        return {};
    // Only user tables, sorted by name; empty when the connection is not open.
    QStringList tables = sdb.tables(QSql::Tables);
    tables.sort();
    return tables;
}

// ---- The import run ---------------------------------------------------------------------

QStringList ImportColumnOrder(bool withExtensionFields)
{
    // The fixed order that sets target order and so the stage columns v0, v1, ...: 19 named
    // columns, three of each user-defined kind and txtUserDef4..10 make 38; the extension fields
    // bring it to 66.
    QStringList columns = {
        QStringLiteral("contactname"), QStringLiteral("coname"),   QStringLiteral("contactmobil1"),
        QStringLiteral("contactmobil2"), QStringLiteral("headship"), QStringLiteral("sex"),
        QStringLiteral("birthday"),    QStringLiteral("specialdate"), QStringLiteral("cofax"),
        QStringLiteral("coaddr"),      QStringLiteral("province"), QStringLiteral("city"),
        QStringLiteral("trade"),       QStringLiteral("hotel"),    QStringLiteral("homeaddr"),
        QStringLiteral("email"),       QStringLiteral("codept"),   QStringLiteral("cotel"),
        QStringLiteral("remark")};
    for (const char *kind : {"txtUserDef", "numUserDef", "dateUserDef", "boolUserDef"})
        for (int i = 1; i <= 3; ++i)
            columns.append(QString::fromLatin1(kind) + QString::number(i));
    for (int i = 4; i <= 10; ++i)
        columns.append(QStringLiteral("txtUserDef") + QString::number(i));
    if (withExtensionFields) {
        for (int i = 11; i <= 20; ++i)
            columns.append(QStringLiteral("txtUserDef") + QString::number(i));
        for (int i = 4; i <= 8; ++i)
            columns.append(QStringLiteral("numUserDef") + QString::number(i));
        for (int i = 4; i <= 11; ++i)
            columns.append(QStringLiteral("dateUserDef") + QString::number(i));
        for (int i = 4; i <= 8; ++i)
            columns.append(QStringLiteral("boolUserDef") + QString::number(i));
    }
    return columns;
}

namespace {

// One contact column with its converter and its source title; index is filled in by stage().
struct Target {
    QString column;     // as TableContacts spells it
    ValueKind kind;
    QString source;     // the source column's title
    int index = -1;     // its position in the source
};

// One import: resolveTargets, stage, then the bulk, per-group or row-by-row insert. It keeps
// references to the job and hooks, which must outlive run().
class ImportRun {
public:
    ImportRun(const TImportJob &job, const TImportHooks &hooks) : m_job(job), m_hooks(hooks) {}
    TImportResult run();

private:
    void status(const QString &text) const
    {
        if (m_hooks.status)
            m_hooks.status(text);
    }
    void step()
    {
        ++m_position;
        if (m_hooks.setPosition)
            m_hooks.setPosition(m_position);
    }
    // True only when the hook is set and reports a cancel request.
    bool pump() const { return m_hooks.cancelRequested && m_hooks.cancelRequested(); }
    void hideProgress() const
    {
        if (m_hooks.hideProgress)
            m_hooks.hideProgress();
    }
    void showCancel(bool shown) const
    {
        if (m_hooks.showCancel)
            m_hooks.showCancel(shown);
    }
    // Without a hook the group is added under the root contact group; a negative id is treated as
    // failure by the callers.
    int addGroup(const QString &name) const
    {
        return m_hooks.addGroup ? m_hooks.addGroup(name) : GroupTree::Add(name, ContactRootGroupId);
    }

    bool resolveTargets();
    bool stage(QString *error);
    QString insertStatement(const QString &condition) const;
    bool importIntoGroups(QString *error);
    void importByGroupColumn();
    void importRowByRow();
    // Rows inserted after this call are told apart by a ContactID above this value together with
    // ispool=1.
    int maxContactId() const { return QueryInteger(QStringLiteral("select max(ContactID) from TableContacts")); }
    // The rows inserted after contact id `after` (flagged ispool) join a
    // group; then they lose their flag.
    bool joinGroup(int after, int group, QString *error);
    bool clearFlag(int after, QString *error);
    bool placeNewRows(int after, const QList<int> &groups, QString *error);

    const TImportJob &m_job;
    const TImportHooks &m_hooks;
    TImportResult m_result;
    QList<Target> m_targets;
    int m_mobile = -1;        // position of contactmobil1 in m_targets
    QString m_groupSource;    // the group column's title ("" none)
    // The group column's position in the source titles, -1 when there is none.
    int m_groupIndex = -1;
    // The chosen groups without duplicates, the root group or ids below 1.
    QList<int> m_groups;
    // The value last handed to setPosition by step().
    int m_position = 0;
};

// Builds m_targets in ImportColumnOrder(true) order from the mapping: the first mapping of a
// column wins and blank sources are skipped. A numbers-only source maps just contactmobil1 to its
// "phone" column and takes no group column. False when no mobile column could be mapped.
bool ImportRun::resolveTargets()
{
    const bool numbersOnly = m_job.source.kind == ImportSourceKind::NumbersOnly;
    QHash<QString, QString> sources; // lower-case contact column -> source title
    if (numbersOnly) {
        sources.insert(QStringLiteral("contactmobil1"), QStringLiteral("phone"));
    } else {
        for (const TImportMapping &m : m_job.mapping)
            if (!m.source.trimmed().isEmpty() && !sources.contains(m.column.toLower()))
                sources.insert(m.column.toLower(), m.source.trimmed());
        m_groupSource = m_job.groupColumn.trimmed();
    }
    // The table's own spelling of each column; columns it lacks are left out.
    const QSqlRecord table = DataConnection().record(QStringLiteral("TableContacts"));
    for (const QString &column : ImportColumnOrder(true)) {
        const QString source = sources.value(column.toLower());
        if (source.isEmpty())
            continue;
        const int at = table.indexOf(column);
        if (at < 0)
            continue;
        // Remembers which stage column holds the mobile number; rows without one are never
        // inserted.
        if (column.compare(QLatin1String("contactmobil1"), Qt::CaseInsensitive) == 0)
            m_mobile = int(m_targets.size());
        m_targets.append({table.fieldName(at), KindOfColumn(column), source, -1});
    }
    return m_mobile >= 0;
}

// Finds each target's source position, failing with the list of missing titles, then creates the
// stage table (rowno keeps source order, grp holds the trimmed group value, v0.. the converted
// targets) and fills it in one savepoint.
bool ImportRun::stage(QString *error)
{
    QStringList titles;
    if (!ReadSourceColumns(m_job.source, &titles, error))
        return false;
    // Each missing title is listed once, even when several targets use it.
    QStringList missing;
    for (Target &t : m_targets) {
        t.index = ColumnIndex(titles, t.source);
        if (t.index < 0 && !missing.contains(t.source))
            missing.append(t.source);
    }
    if (!m_groupSource.isEmpty()) {
        m_groupIndex = ColumnIndex(titles, m_groupSource);
        if (m_groupIndex < 0 && !missing.contains(m_groupSource))
            missing.append(m_groupSource);
    }
    if (!missing.isEmpty()) {
        *error = QStringLiteral("源数据中没有这些列: ") + missing.join(QStringLiteral(", "));
        return false;
    }

    exec(QStringLiteral("drop table if exists ") + StageTable);
    // Stage column vN belongs to m_targets[N]; insertStatement relies on this.
    QString columns = QStringLiteral("rowno INTEGER PRIMARY KEY, grp TEXT");
    QString marks = QStringLiteral("?");
    for (int i = 0; i < m_targets.size(); ++i) {
        columns += QStringLiteral(", v") + QString::number(i);
        marks += QStringLiteral(",?");
    }
    if (!exec(QStringLiteral("create table ") + StageTable + QStringLiteral(" (") + columns + QStringLiteral(")"), {},
              error))
        return false;

    Atomic atomic("importstage");
    QSqlQuery insert(DataConnection());
    // Placeholders: the group value then one per target; marks.mid(1) drops the leading "?"
    // already spent on the group.
    if (!atomic.open() ||
        !insert.prepare(QStringLiteral("insert into ") + StageTable + QStringLiteral(" values (NULL,coalesce(?,'')") + marks.mid(1) +
                        QStringLiteral(")"))) {
        *error = insert.lastError().text();
        return false;
    }
    QVariantList values;
    const int count = int(m_targets.size());
    for (int i = 0; i <= count; ++i)
        values.append(QVariant());
    qint64 rows = 0;
    bool failed = false;
    const bool ok = ReadSourceRows(
        m_job.source,
        [&](const QStringList &row) {
            // A row shorter than the title row gives empty cells, stored as NULL by most kinds.
            auto cell = [&row](int index) { return index >= 0 && index < row.size() ? row.at(index) : QString(); };
            // A missing group value is stored as '' through the coalesce, so it groups with empty
            // cells.
            insert.bindValue(0, m_groupIndex >= 0 ? cell(m_groupIndex).trimmed() : QString());
            for (int i = 0; i < count; ++i)
                insert.bindValue(i + 1, ConvertedValue(cell(m_targets[i].index), m_targets[i].kind));
            if (!insert.exec()) {
                *error = insert.lastError().text();
                failed = true;
                return false;
            }
            // Every 5000 rows the cancel hook gets a call; its answer is not acted on here.
            if (++rows % 5000 == 0)
                pump();
            return true;
        },
        error);
    // Committed only when the whole source was read; otherwise the savepoint's destructor removes
    // the staged rows.
    if (!ok || failed || !atomic.commit())
        return false;
    // Speeds up the per-value selects of importByGroupColumn.
    if (m_groupIndex >= 0)
        exec(QStringLiteral("create index temp.ix_ImportStage_grp on ImportStage (grp)"));
    return true;
}

// With targets ContactName and ContactMobil1 and an empty condition: insert into TableContacts
// (ContactName,ContactMobil1,ispool) select v0,v1,1 from temp.ImportStage where v1 is not null
// order by rowno. The condition must begin with " and".
QString ImportRun::insertStatement(const QString &condition) const
{
    QStringList columns;
    QStringList values;
    for (int i = 0; i < m_targets.size(); ++i) {
        columns.append(m_targets[i].column);
        values.append(QStringLiteral("v") + QString::number(i));
    }
    // ispool=1 marks the new rows so joinGroup and clearFlag can find them.
    columns.append(QStringLiteral("ispool"));
    values.append(QStringLiteral("1"));
    // Ordering by rowno keeps new ContactIDs in source order.
    return QStringLiteral("insert into TableContacts (") + columns.join(QLatin1Char(',')) + QStringLiteral(") select ") +
           values.join(QLatin1Char(',')) + QStringLiteral(" from ") + StageTable + QStringLiteral(" where v") +
           QString::number(m_mobile) + QStringLiteral(" is not null") + condition + QStringLiteral(" order by rowno");
}

// Adds every still-flagged contact above `after` to the group.
bool ImportRun::joinGroup(int after, int group, QString *error)
{
    return exec(QStringLiteral("insert into GrpConRelation (GroupID,ContactID) select ?,ContactID from TableContacts "
                               "where ContactID>? and ispool=1"),
                {group, after}, error);
}

bool ImportRun::clearFlag(int after, QString *error)
{
    return exec(QStringLiteral("update TableContacts set ispool=0 where ContactID>? and ispool=1"), {after}, error);
}

// Joins the groups in order and stops at the first failure; the flag is cleared only after all
// joins succeeded.
bool ImportRun::placeNewRows(int after, const QList<int> &groups, QString *error)
{
    for (int group : groups)
        if (!joinGroup(after, group, error))
            return false;
    return clearFlag(after, error);
}

// One savepoint spans the insert, every group join and the flag clearing, so a failure anywhere
// leaves TableContacts as it was and the row-by-row fallback starts clean.
bool ImportRun::importIntoGroups(QString *error)
{
    Atomic atomic("importrun");
    // Taken inside the savepoint, before the insert, as the lower bound of the new ids.
    const int before = maxContactId();
    int rows = 0;
    if (!atomic.open() || !exec(insertStatement(QString()), {}, error, &rows))
        return false;
    step();
    status(QStringLiteral("正在添加联系人组关系..."));
    // Progress advances one step per group after the insert step.
    for (int group : m_groups) {
        if (!joinGroup(before, group, error))
            return false;
        step();
    }
    status(QStringLiteral("正在更改导入标志..."));
    if (!clearFlag(before, error) || !atomic.commit())
        return false;
    step();
    // The insert's affected-row count: staged rows with a mobile number.
    m_result.imported = rows;
    return true;
}

// Makes one new group per distinct group value, named "无" for an empty value, and inserts that
// value's rows into it alone in their own savepoint. The chosen groups are not used here. A failed
// group is counted and listed as "第n组:name", and a cancel is checked after each group.
void ImportRun::importByGroupColumn()
{
    m_result.byGroupColumn = true;
    QStringList values;
    {
        QSqlQuery query(DataConnection());
        // Values in order of first appearance; a failed select leaves the list empty and nothing
        // is imported.
        if (runQuery(query, QStringLiteral("select grp from ") + StageTable + QStringLiteral(" group by grp order by min(rowno)")))
            while (query.next())
                values.append(query.value(0).toString());
    }
    if (m_hooks.setMaximum)
        m_hooks.setMaximum(int(values.size()));
    showCancel(true);
    int done = 0;
    for (const QString &value : values) {
        const QString name = value.isEmpty() ? QStringLiteral("无") : value;
        bool ok = false;
        const int group = addGroup(name);
        if (group >= 0) {
            // Recorded as soon as it exists, whether or not its rows go in afterwards.
            m_result.newGroups.append(group);
            Atomic atomic("importgroup");
            const int before = maxContactId();
            int rows = 0;
            // The value is bound to the condition's placeholder, matching the staged coalesce to
            // ''.
            ok = atomic.open() && exec(insertStatement(QStringLiteral(" and grp=coalesce(?,'')")), {value}, nullptr, &rows) &&
                 placeNewRows(before, {group}, nullptr) && atomic.commit();
            if (ok)
                m_result.imported += rows;
        }
        if (!ok) {
            ++m_result.failedGroups;
            m_result.errorText += QStringLiteral("第") + QString::number(done + 1) + QStringLiteral("组:") + name +
                                  QLatin1Char('\n');
        }
        ++done;
        if (m_hooks.setPosition)
            m_hooks.setPosition(done);
        // Cancel stops after the current group; groups already done stay imported.
        if (pump()) {
            m_result.cancelled = true;
            break;
        }
    }
    showCancel(false);
}

// The other way after a failed insert: row by row, each row with its group
// memberships on its own; failed rows are listed.
void ImportRun::importRowByRow()
{
    // Group name to id, so each group value is added only once.
    QHash<QString, int> groupsByName;
    // The row numbers are read in full and the query finished before any write, so no read stays
    // open on the stage table during the inserts.
    QSqlQuery rows(DataConnection());
    rows.setForwardOnly(true);
    if (!runQuery(rows, QStringLiteral("select rowno,grp from ") + StageTable + QStringLiteral(" where v") +
                       QString::number(m_mobile) + QStringLiteral(" is not null order by rowno")))
        return;
    QList<QPair<qint64, QString>> list;
    while (rows.next())
        list.append({rows.value(0).toLongLong(), rows.value(1).toString()});
    rows.finish();
    if (m_hooks.setMaximum)
        m_hooks.setMaximum(int(list.size()));
    showCancel(true);
    int line = 0;
    int errorLines = 0;
    for (const auto &[rowno, value] : list) {
        ++line;
        // Rows join the chosen groups unless a group column gives each row its own group.
        QList<int> groups = m_groups;
        if (m_groupIndex >= 0) {
            const QString name = value.isEmpty() ? QStringLiteral("无") : value;
            int group = groupsByName.value(name, -1);
            if (group < 0) {
                group = addGroup(name);
                if (group >= 0) {
                    groupsByName.insert(name, group);
                    m_result.newGroups.append(group);
                }
            }
            groups = {group};
        }
        Atomic atomic("importrow");
        const int before = maxContactId();
        int inserted = 0;
        // A row whose group could not be created fails without an insert; each row is written and
        // placed in its own savepoint.
        const bool ok = groups.value(0, -1) >= 0 && atomic.open() &&
                        exec(insertStatement(QStringLiteral(" and rowno=?")), {rowno}, nullptr, &inserted) &&
                        placeNewRows(before, groups, nullptr) && atomic.commit();
        if (ok) {
            m_result.imported += inserted;
        } else {
            ++m_result.failedGroups;
            // At most 50 failed rows are listed as line and stage row number; more only add "..."
            // at the end.
            if (++errorLines <= 50)
                m_result.errorText += QStringLiteral("第") + QString::number(line) + QStringLiteral("行:") +
                                      QString::number(rowno) + QLatin1Char('\n');
        }
        // Progress and cancel are checked every 100 rows and at the last one, e.g. after rows 100,
        // 200 and 250 of 250.
        if (line % 100 == 0 || line == list.size()) {
            if (m_hooks.setPosition)
                m_hooks.setPosition(line);
            if (pump()) {
                m_result.cancelled = true;
                break;
            }
        }
    }
    if (errorLines > 50)
        m_result.errorText += QStringLiteral("...\n");
    showCancel(false);
}

TImportResult ImportRun::run()
{
    // Group ids below 1, the root group and duplicates are dropped.
    for (int group : m_job.groups)
        if (group > 0 && group != ContactRootGroupId && !m_groups.contains(group))
            m_groups.append(group);
    // Without a group the run stops before touching any data; the result keeps its default
    // outcome.
    if (m_groups.isEmpty()) {
        MsgBox::Show(QStringLiteral("请选择非\"联系人\"的分组!"));
        return m_result;
    }
    if (!resolveTargets()) {
        MsgBox::Show(QStringLiteral("请选择手机号字段！"));
        return m_result;
    }

    // Five progress steps for the stage, the insert, the group joins and the flag.
    if (m_hooks.setMaximum)
        m_hooks.setMaximum(5);
    showCancel(false);
    status(QStringLiteral("正在读取数据..."));
    // Rows an interrupted run of an older version left flagged are no
    // longer new: they must not join this run's groups.
    exec(QStringLiteral("update TableContacts set ispool=0 where ispool<>0"));

    // Any exit after this point drops the stage table.
    QString error;
    if (!stage(&error)) {
        exec(QStringLiteral("drop table if exists ") + StageTable);
        hideProgress();
        m_result.outcome = TImportResult::Failed;
        m_result.summary = QStringLiteral("导入出错: ") + error;
        MsgBox::Show(m_result.summary);
        return m_result;
    }
    step();
    // Only rows with a mobile number count, the same rows the inserts take.
    m_result.count = QueryInteger(QStringLiteral("select count(*) from ") + StageTable + QStringLiteral(" where v") +
                                  QString::number(m_mobile) + QStringLiteral(" is not null"));
    if (m_hooks.count)
        m_hooks.count(QStringLiteral("共") + QString::number(m_result.count) + QStringLiteral("条信息"));
    status(QStringLiteral("正在写入联系人数据..."));

    bool otherWay = false;
    // A group column goes group by group; otherwise a failed bulk insert offers the row-by-row
    // way, and declining it ends with Declined.
    if (m_groupIndex >= 0) {
        importByGroupColumn();
    } else if (!importIntoGroups(&error)) {
        hideProgress();
        const int answer = MsgBox::Show(QStringLiteral("导入出错，请检查对应关系或EXCEL表格式") + QLatin1Char('\n') +
                                            QStringLiteral("确定采用另一种方式导入吗？"),
                                        QStringLiteral("询问"), MsgBox::OkCancel, MsgBox::Question);
        if (answer != MsgBox::IdOk) {
            exec(QStringLiteral("drop table if exists ") + StageTable);
            m_result.outcome = TImportResult::Declined;
            return m_result;
        }
        otherWay = true;
        importRowByRow();
    }
    // The stage table is dropped on each exit after staging, including after a cancel.
    exec(QStringLiteral("drop table if exists ") + StageTable);
    hideProgress();
    m_result.outcome = TImportResult::Done;
    // Group-by-group and row-by-row runs report imported and failed counts with the error lines;
    // the bulk run reports the staged count.
    if (m_result.byGroupColumn || otherWay) {
        m_result.summary = QStringLiteral("导入成功：") + QString::number(m_result.imported) + QStringLiteral("条,失败:") +
                           QString::number(m_result.failedGroups) + QStringLiteral("条") + QLatin1Char('\n') +
                           m_result.errorText;
        if (m_result.cancelled)
            m_result.summary += QStringLiteral("(已取消)");
    } else {
        m_result.summary = QStringLiteral("导入完成，共导入") + QString::number(m_result.count) + QStringLiteral("条信息");
    }
    MsgBox::Show(m_result.summary);
    return m_result;
}

} // namespace

// Each call runs a fresh ImportRun and shows its own messages.
TImportResult RunContactImport(const TImportJob &job, const TImportHooks &hooks)
{
    ImportRun run(job, hooks);
    return run.run();
}
