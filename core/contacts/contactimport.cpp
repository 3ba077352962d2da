/*
 * Imports contacts into TableContacts from a spreadsheet, comma-separated text, a text file
 * scanned for phone numbers, or a table of another database. ReadSource hands each source out as
 * one title row and then data rows, and both text parsers take the file a piece at a time.
 * ImportRun resolves which contact columns are mapped, stages every source row into a temporary
 * table with typed values, then copies the staged rows that have a mobile number into
 * TableContacts. It links the new contacts to groups by taking every ContactID above the maximum
 * seen just before the insert. The writes go through Atomic savepoints: one for everything, one
 * per group-column value, or one per row when the user accepts the other way after a failed
 * insert. lastImportFailure keeps the last SQL error so that a storage failure can be told apart
 * from a bad mapping.
 */
#include "core/contacts/contactimport.h"

#include "data/datamodule.h"
#include "gbk.h"
#include "core/contacts/grouptree.h"
#include "messagebox.h"
#include "data/rawsqlite.h"
#include "data/spreadsheetreader.h"
#include "data/textroutines.h"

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
#include <QStringEncoder>
#include <QTime>
#include <QUrlQuery>
#include <QVarLengthArray>

#include <sqlite3.h>

#include <algorithm>

namespace {

// The last failure of a statement of the import (a write that the disk
// refused is told apart from a wrong mapping by it).
QSqlError &lastImportFailure()
{
    // One error shared by the whole process: runQuery and Atomic::commit overwrite it, and
    // ImportRun::run resets it before staging so an old error is not taken for this run's.
    static QSqlError failure;
    return failure;
}

// Prepares, binds the parameters positionally in list order, then executes. A failure at either
// step is recorded in lastImportFailure and, when asked, as text in *error. Values are bound only
// after a successful prepare.
bool runQuery(QSqlQuery &query, const QString &sql, const QVariantList &params = {}, QString *error = nullptr)
{
    const bool prepared = query.prepare(sql);
    if (prepared) {
        for (const QVariant &v : params)
            query.addBindValue(v);
    }
    if (!prepared || !query.exec()) {
        lastImportFailure() = query.lastError();
        if (error)
            *error = query.lastError().text();
        return false;
    }
    return true;
}

// Each call uses a fresh query on DataConnection. *rows is set only on success, so a caller's
// default stays untouched when the statement fails.
bool exec(const QString &sql, const QVariantList &params = {}, QString *error = nullptr, int *rows = nullptr)
{
    QSqlQuery query(DataConnection());
    if (!runQuery(query, sql, params, error))
        return false;
    if (rows)
        *rows = query.numRowsAffected();
    return true;
}

// True while the data connection holds no open transaction.
bool Autocommit()
{
    // With no SQLite handle this reports no transaction, so an Atomic made then counts itself as
    // the outermost savepoint.
    sqlite3 *db = RawSqliteHandle(DataConnection());
    return !db || sqlite3_get_autocommit(db) != 0;
}

// A savepoint: everything inside it or nothing. commit() is true only when
// the work is stored: a savepoint that opened the transaction must have
// ended it. When storing fails (a full disk fails the commit) the work is
// rolled back and no transaction stays open, so the savepoints that follow
// do not nest in a transaction that will be lost.
class Atomic {
public:
    // Autocommit is read before the SAVEPOINT runs. SQLite's SAVEPOINT outside a transaction
    // starts one, so a later read would always report an open transaction and no savepoint would
    // count as outermost.
    explicit Atomic(const char *name) : m_name(QString::fromLatin1(name)), m_outermost(Autocommit())
    {
        QSqlQuery q(DataConnection());
        m_open = q.exec(QStringLiteral("SAVEPOINT ") + m_name);
    }
    // A savepoint left open rolls back on destruction, so each early return of the import code
    // undoes its partial writes.
    ~Atomic()
    {
        if (m_open)
            undo();
    }
    Atomic(const Atomic &) = delete;
    Atomic &operator=(const Atomic &) = delete;
    bool open() const { return m_open; }
    bool commit()
    {
        if (!m_open)
            return false;
        QSqlQuery q(DataConnection());
        // RELEASE of the outermost savepoint is the commit. The second check treats a RELEASE that
        // reported success but left a transaction open as a failure.
        if (q.exec(QStringLiteral("RELEASE ") + m_name) && (!m_outermost || Autocommit())) {
            m_open = false;
            return true;
        }
        // Only a real SQL error replaces the recorded failure. When RELEASE succeeded but the
        // transaction stayed open, the earlier record is kept.
        if (q.lastError().type() != QSqlError::NoError)
            lastImportFailure() = q.lastError();
        undo();
        return false;
    }

private:
    // ROLLBACK TO undoes the work but leaves the savepoint on the stack, so RELEASE is still
    // needed to remove it. If this savepoint began the transaction and one is still open, ROLLBACK
    // ends it. m_open is cleared first so the destructor does not undo a second time.
    void undo()
    {
        m_open = false;
        QSqlQuery q(DataConnection());
        q.exec(QStringLiteral("ROLLBACK TO ") + m_name);
        q.exec(QStringLiteral("RELEASE ") + m_name);
        if (m_outermost && !Autocommit())
            q.exec(QStringLiteral("ROLLBACK"));
    }

    QString m_name;
    bool m_outermost;
    bool m_open = false;
};

// ---- values ------------------------------------------------------------------------------

enum class ValueKind { Text, Trimmed, Number, Date, YesNo };

// The comparison is on the lower-cased name, so "numUserDef4" and "NUMUSERDEF4" both give Number.
// "dateUserDef11" gives Date, and any column not listed, such as "coname", gives Text.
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

// Reads `least` to `most` ASCII digits at *at; -1 when there are fewer.
int DateDigits(QStringView text, qsizetype *at, int least, int most)
{
    // Stops after `most` digits even if more follow. For "12345" with least 1 and most 2 it
    // returns 12 and advances *at by two. On -1, *at has still moved past the digits it read.
    int value = 0;
    int count = 0;
    while (*at < text.size() && count < most && text[*at] >= QLatin1Char('0') && text[*at] <= QLatin1Char('9')) {
        value = value * 10 + (text[*at].unicode() - '0');
        ++*at;
        ++count;
    }
    return count < least ? -1 : value;
}

// A date cell as "yyyy-MM-dd" ("yyyy-MM-dd hh:mm:ss" when it has a time of
// day other than midnight); empty when it is none. Taken: the year, month
// and day joined by "-", "/" or "." (month and day of one or two digits),
// "yyyyMMdd" and "yyyy年M月d日", each perhaps followed by " H:m" or " H:m:s".
QString DateText(QStringView text)
{
    // The year must be exactly four digits and must be followed by something, so a bare four-digit
    // cell gives empty text.
    const QStringView t = text.trimmed();
    qsizetype at = 0;
    const int year = DateDigits(t, &at, 4, 4);
    if (year < 0 || at >= t.size())
        return QString();
    int month = -1;
    int day = -1;
    const QChar separator = t[at];
    // The same separator must appear after the month, so mixing "-" and "/" in one cell is
    // rejected.
    if (separator == QLatin1Char('-') || separator == QLatin1Char('/') || separator == QLatin1Char('.')) {
        ++at;
        month = DateDigits(t, &at, 1, 2);
        if (month < 0 || at >= t.size() || t[at] != separator)
            return QString();
        ++at;
        day = DateDigits(t, &at, 1, 2);
    } else if (separator == QChar(0x5E74)) { // 年
        ++at;
        month = DateDigits(t, &at, 1, 2);
        if (month < 0 || at >= t.size() || t[at] != QChar(0x6708)) // 月
            return QString();
        ++at;
        day = DateDigits(t, &at, 1, 2);
        if (day < 0 || at >= t.size() || t[at] != QChar(0x65E5)) // 日
            return QString();
        ++at;
    } else {
        month = DateDigits(t, &at, 2, 2);
        day = month < 0 ? -1 : DateDigits(t, &at, 2, 2);
    }
    // QDate checks the ranges, so month 13 or day 31 of a thirty-day month gives an invalid date
    // and empty text.
    const QDate date(year, month, day);
    if (day < 0 || !date.isValid())
        return QString();
    QTime time(0, 0);
    // Anything after the date must be a single space and then a time. Other trailing text rejects
    // the whole cell rather than dropping the time.
    if (at < t.size()) {
        if (t[at] != QLatin1Char(' '))
            return QString();
        ++at;
        const int hour = DateDigits(t, &at, 1, 2);
        if (hour < 0 || at >= t.size() || t[at] != QLatin1Char(':'))
            return QString();
        ++at;
        const int minute = DateDigits(t, &at, 1, 2);
        int second = 0;
        // Seconds are optional: when the text ends right after the minutes, seconds stay 0. A
        // missing minute leaves -1, which the check below rejects.
        if (minute >= 0 && at < t.size()) {
            if (t[at] != QLatin1Char(':'))
                return QString();
            ++at;
            second = DateDigits(t, &at, 1, 2);
        }
        time = QTime(hour, minute, second);
        if (minute < 0 || second < 0 || at != t.size() || !time.isValid())
            return QString();
    }
    // A time of exactly midnight is written as a date only, so "... 0:0" and no time at all give
    // the same text.
    if (time == QTime(0, 0))
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    return QDateTime(date, time).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Compares the whole trimmed cell without regard to case. Every other text, including an empty
// cell, is no, and is staged as 0 rather than null.
bool YesText(QStringView cell)
{
    static const QStringList yes = {QStringLiteral("1"), QStringLiteral("-1"), QStringLiteral("true"),
                                    QStringLiteral("yes"), QStringLiteral("y"), QStringLiteral("t"),
                                    QStringLiteral("是"), QStringLiteral("√"), QStringLiteral("on")};
    const QStringView t = cell.trimmed();
    for (const QString &word : yes)
        if (t.compare(word, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The position of a source column by its title: the same text first, then
// the same without regard to case; -1 when the source has none.
int ColumnIndex(const QStringList &columns, const QString &name)
{
    // Source titles were cleaned of line breaks and spaces when read, and the wanted name is
    // trimmed here. An exact match anywhere wins over an earlier case-insensitive one.
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return -1;
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i] == wanted)
            return i;
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Header cells of spreadsheets and comma-separated files may hold line breaks inside them.
// Removing them before trimming lets a mapping typed on one line find that title.
QString Clean(QString title, bool dropLineBreaks)
{
    if (dropLineBreaks) {
        title.remove(QLatin1Char('\r'));
        title.remove(QLatin1Char('\n'));
    }
    return title.trimmed();
}

// Null becomes empty text, which staging then stores as null. A date-only value gets a " 00:00:00"
// time, which DateText turns back into a bare date. Doubles are handed to
// TSpreadsheetReader::NumberText.
QString DatabaseCellText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::Double:
    case QMetaType::Float:
        return TSpreadsheetReader::NumberText(value.toDouble());
    default:
        return value.toString();
    }
}

// The source database's table, checked against its list of tables.
bool SourceTable(const TImportSource &source, QSqlDatabase *out, QString *error)
{
    // database(name, false) does not open the connection, so a closed or unknown connection is
    // reported here rather than opened.
    QSqlDatabase sdb = QSqlDatabase::database(source.connection, false);
    if (!sdb.isValid() || !sdb.isOpen()) {
        if (error)
            *error = QStringLiteral("连接失败");
        return false;
    }
    // The table name must be one the database itself lists before it is used in the select of
    // ReadSource.
    if (!sdb.tables().contains(source.table)) {
        if (error)
            *error = QStringLiteral("没有表") + source.table;
        return false;
    }
    *out = sdb;
    return true;
}

// Lives in the connection's temporary schema. run drops it on every way out after staging, and
// stage drops any leftover before creating it.
const QString StageTable = QStringLiteral("temp.ImportStage");

// ---- comma-separated text ------------------------------------------------------------------

// A record's cells, valid while the callback that gets them runs.
using Cells = QList<QStringView>;
using CellsCallback = std::function<bool(const Cells &cells)>;

// Splits comma-separated text handed in pieces into records, as
// ParseCsvText describes them. A record may run over several pieces; only
// the unfinished record is kept between pieces, so memory stays that of the
// longest record. Simple cells are views into the text; a quoted cell with
// doubled quotes or text after its closing quote is unquoted into storage
// of the record.
class CsvSplitter {
public:
    // Longest record kept: a file with a quote that never closes stops here.
    static constexpr qsizetype MaxRecordChars = qsizetype(64) << 20;

    // Adds a piece; hands out every record it completes. False when
    // onRecord stopped the reading or the record grew too long (tooLong()).
    bool feed(QStringView piece, const CellsCallback &onRecord)
    {
        // Dropping the handed-out text waits for the next feed because the cell views given to the
        // callback point into m_text. Every stored offset moves back by m_start, so the unfinished
        // record starts at 0.
        if (m_start > 0) {
            m_text.remove(0, m_start);
            for (Span &span : m_spans) {
                span.begin -= m_start;
                span.end -= m_start;
            }
            m_fieldStart -= m_start;
            m_pos -= m_start;
            m_start = 0;
        }
        m_text.append(piece);
        if (!scan(false, onRecord))
            return false;
        // Measured after scanning, when only the unfinished record is left. A quote that never
        // closes therefore grows it until this limit stops the read.
        if (m_text.size() - m_start > MaxRecordChars) {
            m_tooLong = true;
            return false;
        }
        return true;
    }
    // The text has ended: hands out its last record.
    bool finish(const CellsCallback &onRecord) { return scan(true, onRecord); }
    bool tooLong() const { return m_tooLong; }

private:
    struct Span {
        qsizetype begin;
        qsizetype end;
    };

    bool scan(bool atEnd, const CellsCallback &onRecord)
    {
        // The data pointer is taken again on each scan because appending a piece may have moved
        // the text.
        const QChar *data = m_text.constData();
        const qsizetype n = m_text.size();
        qsizetype i = m_pos;
        while (i < n) {
            const QChar c = data[i];
            if (m_quoted) {
                // A closing quote or a doubled one: the next character tells.
                const qsizetype close = m_text.indexOf(QLatin1Char('"'), i);
                // No closing quote yet: the rest of the text belongs to the cell, and the next
                // feed goes on from its end.
                if (close < 0) {
                    i = n;
                    break;
                }
                // A quote that is the last character so far may be doubled by the first character
                // of the next piece. The scan waits with i on that quote so the next scan sees it
                // again.
                if (close + 1 >= n && !atEnd) {
                    i = close;
                    break;
                }
                if (close + 1 < n && data[close + 1] == QLatin1Char('"')) {
                    i = close + 2;
                } else {
                    m_quoted = false;
                    i = close + 1;
                }
                continue;
            }
            // A quote opens quoting only as the first character of a cell. In ab"c the quote is
            // plain text.
            if (c == QLatin1Char('"') && i == m_fieldStart) {
                m_quoted = true;
                ++i;
            } else if (c == QLatin1Char(',')) {
                // A span covers the raw cell without the comma, quotes included. Removing the
                // quotes waits for handOut.
                m_spans.append({m_fieldStart, i});
                m_fieldStart = ++i;
            } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                // CR LF ends the record at CR; the LF then ends an empty
                // record, and empty records are skipped.
                m_spans.append({m_fieldStart, i});
                m_fieldStart = ++i;
                if (!handOut(onRecord)) {
                    m_pos = i;
                    return false;
                }
            } else {
                ++i;
            }
        }
        m_pos = i;
        // At the end, text after the last line break, or cells already split on an unended line,
        // form the final record. A quote still open is dropped and the rest becomes its cell.
        if (atEnd && (m_fieldStart < n || !m_spans.isEmpty())) {
            m_spans.append({m_fieldStart, n});
            m_fieldStart = n;
            m_pos = n;
            m_quoted = false;
            return handOut(onRecord);
        }
        return true;
    }

    // Hands out the record of m_spans (empty records skipped) and starts the next.
    bool handOut(const CellsCallback &onRecord)
    {
        const QChar *data = m_text.constData();
        bool go = true;
        {
            // m_cells and m_unquoted are reused for each record. m_unquoted is reserved for one
            // string per cell, so it does not grow while the views into its strings are held.
            m_cells.clear();
            m_unquoted.clear();
            m_unquoted.reserve(m_spans.size());
            for (const Span &span : m_spans) {
                const QStringView raw(data + span.begin, span.end - span.begin);
                if (raw.isEmpty() || raw.front() != QLatin1Char('"')) {
                    m_cells.append(raw);
                } else if (raw.size() >= 2 && raw.indexOf(QLatin1Char('"'), 1) == raw.size() - 1) {
                    m_cells.append(raw.sliced(1, raw.size() - 2));
                } else {
                    m_unquoted.append(Unquote(raw));
                    m_cells.append(m_unquoted.last());
                }
            }
            // A record of one empty cell is a blank line, which includes the LF that follows a CR.
            // It is not handed out.
            const bool empty = m_cells.size() == 1 && m_cells.first().isEmpty();
            if (!empty)
                go = onRecord(m_cells);
        }
        m_spans.clear();
        // The next record starts where the next cell starts, just after the line break. The
        // following feed removes everything before it.
        m_start = m_fieldStart;
        return go;
    }

    // A cell that starts with a quote: the quoted text with doubled quotes
    // made single, then whatever follows the closing quote as it stands.
    static QString Unquote(QStringView raw)
    {
        // Example: "a""b"x gives a"bx. After the closing quote every character, another quote
        // included, is copied as it stands.
        QString out;
        out.reserve(raw.size());
        qsizetype i = 1;
        bool quoted = true;
        while (i < raw.size()) {
            const QChar c = raw[i];
            if (quoted && c == QLatin1Char('"')) {
                if (i + 1 < raw.size() && raw[i + 1] == QLatin1Char('"')) {
                    out.append(c);
                    i += 2;
                    continue;
                }
                quoted = false;
                ++i;
                continue;
            }
            out.append(c);
            ++i;
        }
        return out;
    }

    // Holds one record's cells as views. m_unquoted owns the texts of the cells that needed a
    // copy.
    QString m_text;             // from the start of the unfinished record on
    qsizetype m_start = 0;      // where the unfinished record starts
    qsizetype m_fieldStart = 0; // where its current cell starts
    qsizetype m_pos = 0;        // how far it is read
    bool m_quoted = false;
    QList<Span> m_spans;        // its finished cells
    Cells m_cells;
    QList<QString> m_unquoted;
    bool m_tooLong = false;
};

// Finds the phone numbers of text handed in pieces, as ScanPhoneNumbers
// describes them; a run of digits may run over pieces. Only the last
// twelve digits of a run are kept.
class PhoneScanner {
public:
    using OnNumber = std::function<bool(const QString &number)>;

    bool feed(QStringView text, const OnNumber &onNumber)
    {
        // Any non-digit ends the current run of digits. A run cut by a piece boundary goes on in
        // the next feed.
        for (const QChar c : text) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
                if (!digit(c, onNumber))
                    return false;
            } else if (!m_run.isEmpty() || m_long) {
                if (!endRun(onNumber))
                    return false;
            }
        }
        return true;
    }
    bool finish(const OnNumber &onNumber) { return endRun(onNumber); }

private:
    bool digit(QChar c, const OnNumber &onNumber)
    {
        // Runs of up to twelve digits are kept whole and judged when they end. At the thirteenth
        // digit the run switches to eleven-digit windows.
        m_run.append(c);
        if (!m_long) {
            if (m_run.size() <= 12)
                return true;
            // Thirteen digits: no longer a number as a whole; the windows
            // within it so far, then one window per further digit.
            m_long = true;
            // Example with thirteen digits d1..d13: the loop checks d1..d11 and d2..d12. The run
            // is then cut to d3..d13 and that window is checked below, so each window of the run
            // is checked exactly once.
            for (qsizetype at = 0; at + 11 <= m_run.size() - 1; ++at)
                if (!window(QStringView(m_run).sliced(at, 11), onNumber))
                    return false;
        }
        // Only the last eleven digits are kept, so every further digit gives exactly one new
        // window.
        if (m_run.size() > 11)
            m_run.remove(0, m_run.size() - 11);
        return window(m_run, onNumber);
    }
    bool window(QStringView candidate, const OnNumber &onNumber)
    {
        // IsPhoneNumber decides. A window it rejects is skipped without stopping the scan.
        if (!IsPhoneNumber(candidate.toString()))
            return true;
        return onNumber(candidate.toString());
    }
    bool endRun(const OnNumber &onNumber)
    {
        bool go = true;
        // A long run's windows were already checked digit by digit, so only a run of at most
        // twelve digits is judged here. It is taken whole if IsPhoneNumber accepts it; otherwise
        // each of its eleven-digit windows is tried (two for twelve digits, none for ten or
        // fewer).
        if (!m_long && !m_run.isEmpty()) {
            if (IsPhoneNumber(m_run)) {
                go = onNumber(m_run);
            } else {
                for (qsizetype at = 0; go && at + 11 <= m_run.size(); ++at)
                    go = window(QStringView(m_run).sliced(at, 11), onNumber);
            }
        }
        m_run.clear();
        m_long = false;
        return go;
    }

    QString m_run;
    bool m_long = false;
};

// Reads a text file's pieces into a splitter or scanner; false with *error
// when the file cannot be read to its end (what was handed out stays).
template <typename Feed>
bool ReadTextPieces(const QString &path, QString *error, const Feed &feed)
{
    // When feed returns false, reading stops without an error. Only a read failure of the file
    // gives false here.
    TextFilePieces file(path);
    QString piece;
    bool stopped = false;
    while (!stopped && file.next(&piece))
        stopped = !feed(piece);
    if (file.failed()) {
        if (error)
            *error = QStringLiteral("无法读取文件 ") + path;
        return false;
    }
    return true;
}

} // namespace

// ---- Text -------------------------------------------------------------------------------

void ParseCsvText(const QString &text, const std::function<bool(QStringList &record)> &onRecord, qsizetype pieceChars)
{
    // The callback gets one reused list, so it may change the list but must not keep it past the
    // call.
    CsvSplitter splitter;
    QStringList record;
    const CellsCallback handOut = [&](const Cells &cells) {
        record.clear();
        for (const QStringView cell : cells)
            record.append(cell.toString());
        return onRecord(record);
    };
    // With pieceChars zero or less, the whole text is one piece. The max with 1 keeps the step
    // above zero for empty text.
    const qsizetype piece = pieceChars > 0 ? pieceChars : std::max<qsizetype>(text.size(), 1);
    // When the callback stops the reading, this returns without finish, so no further record is
    // handed out.
    for (qsizetype at = 0; at < text.size(); at += piece)
        if (!splitter.feed(QStringView(text).sliced(at, std::min(piece, text.size() - at)), handOut))
            return;
    splitter.finish(handOut);
}

QStringList ScanPhoneNumbers(const QString &text, qsizetype pieceChars)
{
    // Every number found is listed in text order, duplicates included.
    QStringList numbers;
    PhoneScanner scanner;
    const PhoneScanner::OnNumber collect = [&numbers](const QString &number) {
        numbers.append(number);
        return true;
    };
    const qsizetype piece = pieceChars > 0 ? pieceChars : std::max<qsizetype>(text.size(), 1);
    for (qsizetype at = 0; at < text.size(); at += piece)
        scanner.feed(QStringView(text).sliced(at, std::min(piece, text.size() - at)), collect);
    scanner.finish(collect);
    return numbers;
}

bool IsDigitsOnlyTitle(const QString &title)
{
    // Only ASCII digits count. Blank or empty text gives false.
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
    // The extension is matched without regard to case. .txt, .htm and .html are not parsed as
    // tables; they are only scanned for phone numbers.
    const QString p = path.toLower();
    if (p.endsWith(QLatin1String(".xls")) || p.endsWith(QLatin1String(".xlsx")))
        return ImportSourceKind::Spreadsheet;
    if (p.endsWith(QLatin1String(".csv")))
        return ImportSourceKind::Csv;
    if (p.endsWith(QLatin1String(".txt")) || p.endsWith(QLatin1String(".htm")) || p.endsWith(QLatin1String(".html")))
        return ImportSourceKind::NumbersOnly;
    return ImportSourceKind::None;
}

QStringList SpreadsheetSheets(const QString &path, QString *error)
{
    TSpreadsheetReader reader;
    // On failure the list is empty and *error, when given, holds the reader's error.
    if (!reader.open(path)) {
        if (error)
            *error = reader.errorString();
        return {};
    }
    return reader.sheetNames();
}

namespace {

Cells ViewsOf(const QStringList &cells)
{
    // The views point into the strings of `cells`, so the list must outlive them. Each caller
    // passes a row that lives through its onRow call.
    Cells views;
    views.reserve(cells.size());
    for (const QString &cell : cells)
        views.append(cell);
    return views;
}

// Reads the source: onHeader gets the titles, onRow every data row (cells
// valid during the call); either returning false stops without an error.
// Files are read a piece at a time: memory does not grow with their size.
bool ReadSource(const TImportSource &source, const std::function<bool(const QStringList &)> &onHeader,
                const CellsCallback &onRow, QString *error)
{
    switch (source.kind) {
    case ImportSourceKind::Spreadsheet: {
        TSpreadsheetReader reader;
        if (!reader.open(source.file)) {
            if (error)
                *error = reader.errorString();
            return false;
        }
        bool header = true;
        // The first row the reader hands out gives the titles, cleaned. Every later row is data.
        const bool ok = reader.readRows(source.sheet, [&](qint64, const QStringList &cells) {
            if (header) {
                header = false;
                QStringList titles;
                for (const QString &cell : cells)
                    titles.append(Clean(cell, true));
                return onHeader(titles);
            }
            // With no onRow the read stops right after the header, which is how ReadSourceColumns
            // reads titles only.
            return onRow ? onRow(ViewsOf(cells)) : false;
        });
        if (!ok && error)
            *error = reader.errorString();
        // A sheet that produced no row still gets an empty title list.
        if (ok && header)
            onHeader({});
        return ok;
    }
    case ImportSourceKind::Csv: {
        CsvSplitter splitter;
        bool header = true;
        const CellsCallback onRecord = [&](const Cells &record) {
            if (header) {
                header = false;
                QStringList titles;
                for (const QStringView title : record)
                    titles.append(Clean(title.toString(), true));
                return onHeader(titles);
            }
            return onRow ? onRow(record) : false;
        };
        bool stopped = false;
        // feed returns false both when the callback stops and when a record grows too long.
        // tooLong tells the two apart below.
        if (!ReadTextPieces(source.file, error, [&](const QString &piece) {
                stopped = !splitter.feed(piece, onRecord);
                return !stopped;
            }))
            return false;
        if (splitter.tooLong()) {
            if (error)
                *error = QStringLiteral("文件中一行超过%1个字符，无法读取").arg(CsvSplitter::MaxRecordChars);
            return false;
        }
        // finish is skipped after a stop, so the callback that asked to stop gets no further
        // record.
        if (!stopped)
            splitter.finish(onRecord);
        if (header)
            onHeader({});
        return true;
    }
    case ImportSourceKind::NumbersOnly: {
        // This source has one column, "phone", and each number found is a row of one cell.
        if (!onHeader({QStringLiteral("phone")}) || !onRow)
            return true;
        PhoneScanner scanner;
        const PhoneScanner::OnNumber onNumber = [&](const QString &number) { return onRow(Cells{number}); };
        bool stopped = false;
        if (!ReadTextPieces(source.file, error, [&](const QString &piece) {
                stopped = !scanner.feed(piece, onNumber);
                return !stopped;
            }))
            return false;
        if (!stopped)
            scanner.finish(onNumber);
        return true;
    }
    case ImportSourceKind::Database: {
        QSqlDatabase sdb;
        if (!SourceTable(source, &sdb, error))
            return false;
        const QSqlRecord record = sdb.record(source.table);
        QStringList titles;
        for (int i = 0; i < record.count(); ++i)
            titles.append(record.fieldName(i));
        // Titles are the table's field names. Returning false from onHeader, or having no onRow,
        // ends the read as success.
        if (!onHeader(titles) || !onRow)
            return true;
        QSqlQuery query(sdb);
        // Forward-only reading lets the driver skip caching the rows already read.
        query.setForwardOnly(true);
        // The name, already checked by SourceTable, is quoted by the source driver's own rules
        // before it goes into the select.
        const QString table = sdb.driver()->escapeIdentifier(source.table, QSqlDriver::TableName);
        if (!query.exec(QStringLiteral("select * from ") + table)) {
            if (error)
                *error = query.lastError().text();
            return false;
        }
        const int columns = query.record().count();
        QStringList row;
        while (query.next()) {
            row.clear();
            for (int i = 0; i < columns; ++i)
                row.append(DatabaseCellText(query.value(i)));
            if (!onRow(ViewsOf(row)))
                break;
        }
        // next() returns false both at the end and on a failure. A valid error is what marks the
        // failure.
        if (query.lastError().isValid()) {
            if (error)
                *error = query.lastError().text();
            return false;
        }
        return true;
    }
    case ImportSourceKind::None:
        break;
    }
    if (error)
        *error = QStringLiteral("文件格式不对！");
    return false;
}

} // namespace

// onHeader copies the titles and returns false, so no row is read. A source that stops there still
// returns true.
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

// The titles are ignored. Each row is copied into one reused list before onRow gets it.
bool ReadSourceRows(const TImportSource &source, const std::function<bool(const QStringList &row)> &onRow,
                    QString *error)
{
    QStringList row;
    return ReadSource(
        source, [](const QStringList &) { return true; },
        [&](const Cells &cells) {
            row.clear();
            for (const QStringView cell : cells)
                row.append(cell.toString());
            return onRow(row);
        },
        error);
}

// ---- Another database -------------------------------------------------------------------

QString TSourceConnection::toText() const
{
    // The password is never written. Host, port and user are left out when unset.
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("driver"), driver);
    if (!host.isEmpty())
        q.addQueryItem(QStringLiteral("host"), host);
    if (port > 0)
        q.addQueryItem(QStringLiteral("port"), QString::number(port));
    q.addQueryItem(QStringLiteral("database"), database);
    if (!user.isEmpty())
        q.addQueryItem(QStringLiteral("user"), user);
    // Values are percent-encoded, then the pairs are joined with ";" to match the delimiters
    // fromText sets.
    return q.toString(QUrl::FullyEncoded).replace(QLatin1Char('&'), QLatin1Char(';'));
}

TSourceConnection TSourceConnection::fromText(const QString &text)
{
    TSourceConnection c;
    QUrlQuery q;
    q.setQueryDelimiters(QLatin1Char('='), QLatin1Char(';'));
    q.setQuery(text.trimmed());
    // Only QSQLITE and QPSQL are accepted. Any other driver gives an empty connection, whose
    // driver OpenSourceDatabase rejects.
    c.driver = q.queryItemValue(QStringLiteral("driver"), QUrl::FullyDecoded);
    if (c.driver != QLatin1String("QSQLITE") && c.driver != QLatin1String("QPSQL"))
        return TSourceConnection();
    c.host = q.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    // A missing or non-numeric port gives 0, which means no port is set when opening.
    c.port = q.queryItemValue(QStringLiteral("port")).toInt();
    c.database = q.queryItemValue(QStringLiteral("database"), QUrl::FullyDecoded);
    c.user = q.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded);
    return c;
}

bool OpenSourceDatabase(const TSourceConnection &connection, const QString &name, QString *error)
{
    // An earlier connection of the same name is removed first, so addDatabase does not meet an
    // existing name.
    CloseSourceDatabase(name);
    if (connection.driver != QLatin1String("QSQLITE") && connection.driver != QLatin1String("QPSQL")) {
        if (error)
            *error = QStringLiteral("连接失败");
        return false;
    }
    {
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
            // The connection attempt gives up after five seconds rather than blocking the import
            // dialog indefinitely.
            sdb.setConnectOptions(QStringLiteral("connect_timeout=5"));
        }
        if (sdb.open())
            return true;
        if (error)
            *error = sdb.lastError().text();
    }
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
    QSqlDatabase::removeDatabase(name);
}

QStringList SourceTables(const QString &name)
{
    // A closed or unknown connection gives an empty list. Only plain tables are listed, in sorted
    // order.
    QSqlDatabase sdb = QSqlDatabase::database(name, false);
    if (!sdb.isOpen())
        return {};
    QStringList tables = sdb.tables(QSql::Tables);
    tables.sort();
    return tables;
}

// ---- The import run ---------------------------------------------------------------------

QStringList ImportColumnOrder(bool withExtensionFields)
{
    // The order here sets the staging columns v0, v1, ... and the column order of the insert. The
    // base list has nineteen columns, and the loops below add twelve user fields, then seven more
    // text fields, for thirty-eight.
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
    // The extension adds twenty-eight more user fields, sixty-six columns in all.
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

// A mapped contact column. index stays -1 until stage finds the source title in the source's
// header.
struct Target {
    QString column;     // as TableContacts spells it
    ValueKind kind;
    QString source;     // the source column's title
    int index = -1;     // its position in the source
};

class ImportRun {
public:
    // The job and hooks are held by reference, so they must outlive the run. RunContactImport
    // keeps both alive for the whole call.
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
    // Asks the hooks whether the user cancelled. Without a cancelRequested hook, the answer is
    // always no.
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
    int addGroup(const QString &name) const
    {
        // Without an addGroup hook, a new group is added under the contact root.
        return m_hooks.addGroup ? m_hooks.addGroup(name) : GroupTree::Add(name, ContactRootGroupId);
    }

    bool resolveTargets();
    bool stage(QString *error);
    QString insertStatement(const QString &condition) const;
    bool importIntoGroups(QString *error);
    void importByGroupColumn();
    void importRowByRow();
    int maxContactId() const { return QueryInteger(QStringLiteral("select max(ContactID) from TableContacts")); }
    // The rows inserted after contact id `after` join a group.
    bool joinGroup(int after, int group, QString *error);
    // After a failed write: keeps the first reason the database could not be
    // written at all (a full disk), which the user reads before anything else.
    void noteStorageFailure()
    {
        if (m_storageFailure.isEmpty())
            m_storageFailure = StorageFailureText(lastImportFailure());
    }
    QString m_storageFailure;

    // m_groups holds the target groups after run filters them, and m_position is the progress step
    // given to setPosition.
    const TImportJob &m_job;
    const TImportHooks &m_hooks;
    TImportResult m_result;
    QList<Target> m_targets;
    int m_mobile = -1;        // position of contactmobil1 in m_targets
    QString m_groupSource;    // the group column's title ("" none)
    int m_groupIndex = -1;
    qint64 m_stagedWithNumber = 0; // staged rows that have a mobile number
    QList<int> m_groups;
    int m_position = 0;
};

bool ImportRun::resolveTargets()
{
    // A numbers-only source maps just its "phone" column to contactmobil1 and ignores the job's
    // mapping and group column.
    const bool numbersOnly = m_job.source.kind == ImportSourceKind::NumbersOnly;
    QHash<QString, QString> sources; // lower-case contact column -> source title
    if (numbersOnly) {
        sources.insert(QStringLiteral("contactmobil1"), QStringLiteral("phone"));
    } else {
        // Keys are lower-cased and the first mapping of a column wins. A blank source title leaves
        // the column unmapped.
        for (const TImportMapping &m : m_job.mapping)
            if (!m.source.trimmed().isEmpty() && !sources.contains(m.column.toLower()))
                sources.insert(m.column.toLower(), m.source.trimmed());
        m_groupSource = m_job.groupColumn.trimmed();
    }
    // The table's own spelling of each column; columns it lacks are left out.
    const QSqlRecord table = DataConnection().record(QStringLiteral("TableContacts"));
    // Targets follow ImportColumnOrder, whatever order the job's mapping has. A column that
    // TableContacts lacks is dropped, even when mapped.
    for (const QString &column : ImportColumnOrder(true)) {
        const QString source = sources.value(column.toLower());
        if (source.isEmpty())
            continue;
        const int at = table.indexOf(column);
        if (at < 0)
            continue;
        if (column.compare(QLatin1String("contactmobil1"), Qt::CaseInsensitive) == 0)
            m_mobile = int(m_targets.size());
        m_targets.append({table.fieldName(at), KindOfColumn(column), source, -1});
    }
    // The import needs a mobile column. Without one, or with a TableContacts that lacks it,
    // nothing is staged.
    return m_mobile >= 0;
}

bool ImportRun::stage(QString *error)
{
    QStringList titles;
    // Titles are read first so that every missing source title is reported at once, before
    // anything is written.
    if (!ReadSourceColumns(m_job.source, &titles, error))
        return false;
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
    // rowno as INTEGER PRIMARY KEY is given by SQLite when NULL is bound, so it follows source
    // order. grp holds the group cell, and v<i> holds the value of m_targets[i].
    QString columns = QStringLiteral("rowno INTEGER PRIMARY KEY, grp TEXT");
    QString marks = QStringLiteral("NULL,?");
    for (int i = 0; i < m_targets.size(); ++i) {
        columns += QStringLiteral(", v") + QString::number(i);
        marks += QStringLiteral(",?");
    }
    if (!exec(QStringLiteral("create table ") + StageTable + QStringLiteral(" (") + columns + QStringLiteral(")"), {},
              error))
        return false;

    // One prepared statement on the SQLite interface: each row's texts are
    // written as UTF-8 into one buffer and bound from there, no copies.
    Atomic atomic("importstage");
    sqlite3 *db = RawSqliteHandle(DataConnection());
    RawStatement insert(db, (QStringLiteral("insert into ") + StageTable + QStringLiteral(" values (") + marks +
                             QStringLiteral(")"))
                                .toUtf8()
                                .constData());
    if (!atomic.open() || !insert.ok()) {
        *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("数据库未打开");
        return false;
    }
    sqlite3_stmt *stmt = insert.get();
    const int count = int(m_targets.size());
    QStringEncoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QByteArray buffer(4096, Qt::Uninitialized); // never null: an empty text binds as "", not null
    // Per parameter: a text (its view), a number, or null.
    enum class Bind { Null, Text, Number };
    // Slot 0 is the group cell and slot i + 1 is target i, matching the parameters 2.. of the
    // insert statement.
    QVarLengthArray<Bind, 64> binds(count + 1);
    QVarLengthArray<QStringView, 64> texts(count + 1);
    QVarLengthArray<double, 64> numbers(count + 1);
    QList<QString> dates; // the row's dates as text; views stay valid as it grows
    qint64 rows = 0;
    m_stagedWithNumber = 0;
    bool failed = false;
    const bool ok = ReadSource(
        m_job.source, [](const QStringList &) { return true; },
        [&](const Cells &row) {
            auto cell = [&row](int index) { return index >= 0 && index < row.size() ? row.at(index) : QStringView(); };
            binds[0] = Bind::Text;
            // The group cell is always bound as text, even when empty. Because the buffer is never
            // null it is stored as '' and not null, which importByGroupColumn relies on.
            texts[0] = m_groupIndex >= 0 ? cell(m_groupIndex).trimmed() : QStringView();
            dates.clear();
            for (int i = 0; i < count; ++i) {
                const QStringView value = cell(m_targets[i].index);
                Bind &bind = binds[i + 1];
                QStringView &text = texts[i + 1];
                bind = Bind::Text;
                switch (m_targets[i].kind) {
                case ValueKind::Text:
                    text = value;
                    break;
                case ValueKind::Trimmed:
                    text = value.trimmed();
                    break;
                case ValueKind::Number: {
                    bool isNumber = false;
                    // A cell that is not a number is stored as null. For example " 3.5 " gives
                    // 3.5, while "12a" gives null.
                    numbers[i + 1] = value.trimmed().toDouble(&isNumber);
                    bind = isNumber ? Bind::Number : Bind::Null;
                    break;
                }
                case ValueKind::Date:
                    // An unreadable date gives empty text, and so null. The list keeps the texts
                    // alive because each view points into them.
                    dates.append(DateText(value));
                    text = dates.last();
                    break;
                case ValueKind::YesNo:
                    numbers[i + 1] = YesText(value) ? 1 : 0;
                    bind = Bind::Number;
                    break;
                }
                // Empty target text is stored as null. A null mobile keeps the row out of the
                // import and out of m_stagedWithNumber.
                if (bind == Bind::Text && text.isEmpty())
                    bind = Bind::Null;
            }
            // requiredSpace is an upper bound on the UTF-8 bytes. Doubling the size when growing
            // keeps later rows from resizing often, and the resize happens before any pointer into
            // the buffer is taken for this row.
            qsizetype space = 0;
            for (int i = 0; i <= count; ++i)
                if (binds[i] == Bind::Text)
                    space += utf8.requiredSpace(texts[i].size());
            if (buffer.size() < space)
                buffer.resize(space * 2);
            char *out = buffer.data();
            for (int i = 0; i <= count; ++i) {
                switch (binds[i]) {
                case Bind::Null:
                    sqlite3_bind_null(stmt, i + 1);
                    break;
                case Bind::Number:
                    sqlite3_bind_double(stmt, i + 1, numbers[i]);
                    break;
                case Bind::Text: {
                    char *end = utf8.appendToBuffer(out, texts[i]);
                    // SQLITE_STATIC means SQLite does not copy the text. The buffer stays
                    // unchanged until run() has executed, and only the next row writes over it.
                    sqlite3_bind_text(stmt, i + 1, out, int(end - out), SQLITE_STATIC);
                    out = end;
                    break;
                }
                }
            }
            if (!insert.run()) {
                *error = QString::fromUtf8(sqlite3_errmsg(db));
                failed = true;
                return false;
            }
            if (binds[m_mobile + 1] != Bind::Null)
                ++m_stagedWithNumber;
            // pump lets the hooks run every 5000 rows. Its answer is not used here, so staging
            // goes on to the end of the source.
            if (++rows % 5000 == 0)
                pump();
            return true;
        },
        error);
    // *error may already hold the reason from ReadSource or the insert. Only when it is empty does
    // the generic text apply.
    if (!ok || failed || !atomic.commit()) {
        if (error->isEmpty())
            *error = QStringLiteral("无法写入暂存数据");
        return false;
    }
    if (m_groupIndex >= 0)
        exec(QStringLiteral("create index temp.ix_ImportStage_grp on ImportStage (grp)"));
    return true;
}

QString ImportRun::insertStatement(const QString &condition) const
{
    QStringList columns;
    QStringList values;
    for (int i = 0; i < m_targets.size(); ++i) {
        columns.append(m_targets[i].column);
        values.append(QStringLiteral("v") + QString::number(i));
    }
    // Example with targets contactname then contactmobil1: "insert into TableContacts
    // (contactname,contactmobil1) select v0,v1 from temp.ImportStage where v1 is not null order by
    // rowno". Ordering by rowno gives the new ContactIDs in source order. condition must begin
    // with " and".
    return QStringLiteral("insert into TableContacts (") + columns.join(QLatin1Char(',')) + QStringLiteral(") select ") +
           values.join(QLatin1Char(',')) + QStringLiteral(" from ") + StageTable + QStringLiteral(" where v") +
           QString::number(m_mobile) + QStringLiteral(" is not null") + condition + QStringLiteral(" order by rowno");
}

bool ImportRun::joinGroup(int after, int group, QString *error)
{
    // Every contact with an id above `after` joins the group. This relies on the rows just
    // inserted being the only ones above the maximum taken before the insert.
    return exec(QStringLiteral("insert into GrpConRelation (GroupID,ContactID) select ?,ContactID from TableContacts "
                               "where ContactID>?"),
                {group, after}, error);
}

bool ImportRun::importIntoGroups(QString *error)
{
    // The insert and all group links share one savepoint: the contacts are stored with every
    // membership or not at all. The progress steps are the insert, each group, and the commit.
    Atomic atomic("importrun");
    const int before = maxContactId();
    int rows = 0;
    // rows counts the contacts inserted. It is kept as the result only after the commit succeeds.
    if (!atomic.open() || !exec(insertStatement(QString()), {}, error, &rows))
        return false;
    step();
    status(QStringLiteral("正在添加联系人组关系..."));
    for (int group : m_groups) {
        if (!joinGroup(before, group, error))
            return false;
        step();
    }
    status(QStringLiteral("正在更改导入标志..."));
    if (!atomic.commit()) {
        *error = QStringLiteral("无法保存导入的联系人（磁盘已满或数据库不可写）");
        return false;
    }
    step();
    m_result.imported = rows;
    return true;
}

void ImportRun::importByGroupColumn()
{
    m_result.byGroupColumn = true;
    QStringList values;
    {
        QSqlQuery query(DataConnection());
        // Distinct group values in the order each first appears in the source. A failed query
        // leaves the list empty, and nothing is imported.
        if (runQuery(query, QStringLiteral("select grp from ") + StageTable + QStringLiteral(" group by grp order by min(rowno)")))
            while (query.next())
                values.append(query.value(0).toString());
    }
    if (m_hooks.setMaximum)
        m_hooks.setMaximum(int(values.size()));
    showCancel(true);
    int done = 0;
    for (const QString &value : values) {
        // An empty group cell goes to a group under a fixed name. A new group is added for every
        // value, one call to addGroup each.
        const QString name = value.isEmpty() ? QStringLiteral("无") : value;
        bool ok = false;
        const int group = addGroup(name);
        if (group >= 0) {
            m_result.newGroups.append(group);
            // Each group value has its own savepoint, so a failure loses only that group's rows
            // while the groups before it stay stored.
            Atomic atomic("importgroup");
            const int before = maxContactId();
            int rows = 0;
            // The stage stores grp as text, '' included, and coalesce maps a null parameter to the
            // same ''. The job's own groups are not joined on this path; each contact joins only
            // the group of its cell.
            ok = atomic.open() && exec(insertStatement(QStringLiteral(" and grp=coalesce(?,'')")), {value}, nullptr, &rows) &&
                 joinGroup(before, group, nullptr) && atomic.commit();
            if (ok)
                m_result.imported += rows;
        }
        if (!ok) {
            noteStorageFailure();
            ++m_result.failedGroups;
            // Groups are numbered in the order of the list, counting from one.
            m_result.errorText += QStringLiteral("第") + QString::number(done + 1) + QStringLiteral("组:") + name +
                                  QLatin1Char('\n');
        }
        ++done;
        if (m_hooks.setPosition)
            m_hooks.setPosition(done);
        // Cancelling is checked after each group. The groups already stored stay stored.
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
    QHash<QString, int> groupsByName;
    QSqlQuery rows(DataConnection());
    rows.setForwardOnly(true);
    // Only rows with a mobile number, in source order, like insertStatement. A failed query ends
    // this way with nothing written.
    if (!runQuery(rows, QStringLiteral("select rowno,grp from ") + StageTable + QStringLiteral(" where v") +
                       QString::number(m_mobile) + QStringLiteral(" is not null order by rowno")))
        return;
    // All row numbers and group values are read, and the query finished, before any write, so no
    // read of the stage stays open during the inserts.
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
        QList<int> groups = m_groups;
        if (m_groupIndex >= 0) {
            const QString name = value.isEmpty() ? QStringLiteral("无") : value;
            // groupsByName makes each group name become a group once on this path, however many
            // rows carry it.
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
        // A group that could not be added (an id below 0) fails the row before anything is
        // written.
        bool ok = groups.value(0, -1) >= 0 && atomic.open() &&
                  exec(insertStatement(QStringLiteral(" and rowno=?")), {rowno}, nullptr, &inserted);
        // A row joins the group of its cell when there is a group column, and otherwise every
        // group of the job. All of it shares the row's savepoint.
        for (int group : groups)
            ok = ok && joinGroup(before, group, nullptr);
        ok = ok && atomic.commit();
        if (ok) {
            m_result.imported += inserted;
        } else {
            noteStorageFailure();
            ++m_result.failedGroups;
            // Every failed row is counted, but only the first fifty are listed; "..." is added
            // when more failed.
            if (++errorLines <= 50)
                m_result.errorText += QStringLiteral("第") + QString::number(line) + QStringLiteral("行:") +
                                      QString::number(rowno) + QLatin1Char('\n');
        }
        // Progress and cancelling are checked every hundred rows and after the last one.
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
    // Only positive ids other than the contact root are kept, each once. The root alone, or no
    // group, stops the run before anything is written.
    for (int group : m_job.groups)
        if (group > 0 && group != ContactRootGroupId && !m_groups.contains(group))
            m_groups.append(group);
    if (m_groups.isEmpty()) {
        MsgBox::Show(QStringLiteral("请选择非\"联系人\"的分组!"));
        return m_result;
    }
    if (!resolveTargets()) {
        MsgBox::Show(QStringLiteral("请选择手机号字段！"));
        return m_result;
    }

    // Five progress steps are announced for the whole-import path. The per-group and row-by-row
    // paths set their own maximum later.
    if (m_hooks.setMaximum)
        m_hooks.setMaximum(5);
    showCancel(false);
    status(QStringLiteral("正在读取数据..."));
    // Rows an interrupted run of an older version left flagged are no
    // longer new: they must not join this run's groups.
    exec(QStringLiteral("update TableContacts set ispool=0 where ispool<>0"));

    QString error;
    // Cleared so that noteStorageFailure reads only this run's errors.
    lastImportFailure() = QSqlError();
    if (!stage(&error)) {
        noteStorageFailure();
        exec(QStringLiteral("drop table if exists ") + StageTable);
        hideProgress();
        m_result.outcome = TImportResult::Failed;
        // A storage failure, such as a full disk, is shown in place of the statement's own error.
        m_result.summary = QStringLiteral("导入出错: ") + (m_storageFailure.isEmpty() ? error : m_storageFailure);
        MsgBox::Show(m_result.summary);
        return m_result;
    }
    step();
    // Equals the rows the single insert takes, because both count staged rows with a non-null
    // mobile number.
    m_result.count = int(m_stagedWithNumber);
    if (m_hooks.count)
        m_hooks.count(QStringLiteral("共") + QString::number(m_result.count) + QStringLiteral("条信息"));
    status(QStringLiteral("正在写入联系人数据..."));

    bool otherWay = false;
    // With a group column the per-group path is taken. It never falls back to row-by-row; its
    // failures are counted per group.
    if (m_groupIndex >= 0) {
        importByGroupColumn();
    } else if (!importIntoGroups(&error)) {
        hideProgress();
        noteStorageFailure();
        // With a storage failure the whole-import savepoint was rolled back. No row-by-row attempt
        // follows, and the stage is dropped.
        if (!m_storageFailure.isEmpty()) {
            // Nothing was written: the mapping is not to blame, and another
            // way would only fill what room is left.
            exec(QStringLiteral("drop table if exists ") + StageTable);
            m_result.outcome = TImportResult::Failed;
            m_result.summary = QStringLiteral("导入出错：") + m_storageFailure + QStringLiteral("。\n") +
                               QStringLiteral("本次没有导入任何联系人，请腾出空间后重新导入。");
            MsgBox::Show(m_result.summary);
            return m_result;
        }
        // Any other failure is put down to the mapping or the file's format, and the user may try
        // row by row instead.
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
    exec(QStringLiteral("drop table if exists ") + StageTable);
    hideProgress();
    m_result.outcome = TImportResult::Done;
    // Counts and listed failures are shown only for the per-group and row-by-row paths. A whole
    // import reports the staged count, and a storage failure met on the way is put first.
    if (m_result.byGroupColumn || otherWay) {
        m_result.summary = QStringLiteral("导入成功：") + QString::number(m_result.imported) + QStringLiteral("条,失败:") +
                           QString::number(m_result.failedGroups) + QStringLiteral("条") + QLatin1Char('\n') +
                           m_result.errorText;
        if (!m_storageFailure.isEmpty())
            m_result.summary.prepend(QStringLiteral("导入出错：") + m_storageFailure + QStringLiteral("。\n"));
        if (m_result.cancelled)
            m_result.summary += QStringLiteral("(已取消)");
    } else {
        m_result.summary = QStringLiteral("导入完成，共导入") + QString::number(m_result.count) + QStringLiteral("条信息");
    }
    MsgBox::Show(m_result.summary);
    return m_result;
}

} // namespace

TImportResult RunContactImport(const TImportJob &job, const TImportHooks &hooks)
{
    // Each call makes a fresh run, so no targets, groups or counts carry over from an earlier
    // import.
    ImportRun run(job, hooks);
    return run.run();
}
