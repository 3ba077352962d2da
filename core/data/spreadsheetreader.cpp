/*
 * Opens an .xls or .xlsx workbook, lists its sheets and streams one sheet's rows to a callback as
 * lists of cell texts. open sniffs the first bytes and fills m_sheetNames, along with either the
 * freexl path or an Xlsx that holds the zip archive, its sheet parts and its date styles; readRows
 * then dispatches to the reader of that format. For .xlsx, parts are read in pieces through
 * ZipEntry and XmlPart, so no part is held whole or read beyond maxPartBytes, and shared strings
 * load once on the first read. RowGatherer applies the cell limit to both formats. Failures leave
 * their text in m_error through fail; a callback returning false ends the read with m_stopped set
 * and true returned.
 */
#include "data/spreadsheetreader.h"

#include <QFile>
#include <QHash>
#include <QDate>
#include <QTime>
#include <QXmlStreamReader>

#include <freexl.h>
#include <zip.h>

#include <cmath>

namespace {

const QString BadFile = QStringLiteral("文件已损坏或不是Excel工作簿");

// One row's cells on their way to the caller, for both formats: a cell's
// text at its column (the gaps before it empty), the limit on cells handed
// out, and the hand-out of a row that has any.
class RowGatherer {
public:
    // The readers act only on Stopped, which comes from the callback returning false.
    enum Result { Going, Stopped, TooManyCells };
    RowGatherer(const TSpreadsheetLimits &limits, const TSpreadsheetReader::RowCallback &onRow)
        : m_limits(limits), m_onRow(onRow) {}

    // The row number is 0-based; clearing drops the cells of the previous row.
    void begin(qint64 row)
    {
        m_row = row;
        m_cells.clear();
    }
    // An empty text takes no place; false when the row would pass the cell limit.
    bool put(int column, const QString &text)
    {
        if (text.isEmpty())
            return true;
        // The limit counts every cell already handed out plus the width this row would reach, gaps
        // included, because end() adds the padded size. Example: with maxCells 100 and 95 cells
        // handed out, a text at column 5 needs 95+6=101 and is refused.
        if (m_cellsOut + column + 1 > m_limits.maxCells)
            return false;
        // Pads with empty texts so that a cell's list index is its column.
        while (m_cells.size() <= column)
            m_cells << QString();
        m_cells[column] = text;
        return true;
    }
    // Hands the row out when it has cells.
    Result end()
    {
        if (m_cells.isEmpty())
            return Going;
        // Counted before the callback, so the total also covers a row whose callback stops the
        // read.
        m_cellsOut += m_cells.size();
        return m_onRow(m_row, m_cells) ? Going : Stopped;
    }
    QString tooManyCellsText() const { return QStringLiteral("表格单元格超过%1个，无法读取").arg(m_limits.maxCells); }

private:
    // These are references, so a gatherer must not outlive the limits and callback it was built
    // with; both readers keep it local.
    const TSpreadsheetLimits &m_limits;
    const TSpreadsheetReader::RowCallback &m_onRow;
    qint64 m_row = -1;
    qint64 m_cellsOut = 0;
    QStringList m_cells;
};

// An entry of the zip, read in pieces, never beyond its limit.
class ZipEntry {
public:
    ZipEntry(zip_t *archive, const QString &name, qint64 limit) : m_limit(limit)
    {
        const QByteArray utf8 = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        // ZIP_FL_NOCASE matches the name regardless of case. A name absent from the directory sets
        // missing, which the styles and shared-strings loaders accept.
        if (zip_stat(archive, utf8.constData(), ZIP_FL_NOCASE, &st) != 0) {
            m_missing = true;
            return;
        }
        // A directory size above the limit refuses the entry before any decompression; a size the
        // directory does not give is checked only while reading.
        if ((st.valid & ZIP_STAT_SIZE) && qint64(st.size) > limit) {
            m_tooLarge = true;
            return;
        }
        // When the open fails, m_file stays null, so ok() is false while missing() and tooLarge()
        // are both false; callers report that as a damaged file.
        m_file = zip_fopen(archive, utf8.constData(), ZIP_FL_NOCASE);
    }
    ~ZipEntry()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    bool missing() const { return m_missing; }
    bool tooLarge() const { return m_tooLarge; }
    bool ok() const { return m_file != nullptr; }
    bool failed() const { return m_failed; }
    bool atEnd() const { return m_end; }
    // The next piece (empty at the end or on an error).
    QByteArray next()
    {
        if (!m_file || m_end)
            return {};
        // Pieces are at most 64 KiB, so the memory per read stays bounded whatever the entry's
        // size.
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        const zip_int64_t n = zip_fread(m_file, buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0) {
            m_failed = true;
            m_end = true;
            return {};
        }
        if (n == 0) {
            m_end = true;
            return {};
        }
        // The running count of decompressed bytes enforces the limit, including for entries whose
        // size the directory did not give.
        m_read += n;
        if (m_read > m_limit) {
            // The directory lied about the size: a bomb.
            m_tooLarge = true;
            m_end = true;
            return {};
        }
        buffer.resize(int(n));
        return buffer;
    }

private:
    zip_file_t *m_file = nullptr;
    qint64 m_limit = 0;
    qint64 m_read = 0;
    bool m_missing = false;
    bool m_tooLarge = false;
    bool m_failed = false;
    bool m_end = false;
};

// Pulls tokens from an XML part that arrives in pieces.
class XmlPart {
public:
    explicit XmlPart(ZipEntry &entry) : m_entry(entry) {}
    // The next token; Invalid at the end or on an error (see error()).
    QXmlStreamReader::TokenType next()
    {
        // QXmlStreamReader reports PrematureEndOfDocumentError once it has used all the data given
        // so far, which here means the next piece must be fed.
        for (;;) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token != QXmlStreamReader::Invalid)
                return token;
            // Any other error, or input that has run out, returns Invalid; callers tell the cases
            // apart by xml.error() and the entry's flags.
            if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || m_entry.atEnd())
                return token;
            const QByteArray piece = m_entry.next();
            if (piece.isEmpty() && m_entry.atEnd()) {
                if (m_entry.failed() || m_entry.tooLarge())
                    return QXmlStreamReader::Invalid;
                // The document ends here; one more read reports how it ends.
                continue;
            }
            xml.addData(piece);
        }
    }
    // Public so that callers can read the current element's name, attributes and text between
    // calls to next().
    QXmlStreamReader xml;

private:
    ZipEntry &m_entry;
};

// 0-based column of a cell reference such as "AB12"; -1 when there is no letter.
int ColumnOfReference(QStringView ref)
{
    // Letters are read as base 26 with A=1, then shifted to 0-based. Example: "AB12": A gives 1, B
    // gives 1*26+2=28, the digit ends the loop, and the result is 27.
    int column = 0;
    int letters = 0;
    for (const QChar ch : ref) {
        const char16_t c = ch.unicode();
        if (c >= u'A' && c <= u'Z')
            column = column * 26 + (c - u'A' + 1);
        else if (c >= u'a' && c <= u'z')
            column = column * 26 + (c - u'a' + 1);
        else
            break;
        // More than four letters give INT_MAX, which the row reader refuses as beyond maxColumns
        // instead of letting column overflow.
        if (++letters > 4)
            return INT_MAX;
    }
    // A reference with no leading letter gives -1, which the row reader reports as a damaged file.
    return letters ? column - 1 : -1;
}

// The last row of a dimension reference "A1:C500" (or "A1"); -1 when unreadable.
qint64 LastRowOfReference(QStringView ref)
{
    // Example: "A1:C500" takes "C500", skips "C" and reads 500; "A1" alone gives 1.
    const qsizetype colon = ref.lastIndexOf(u':');
    QStringView last = colon >= 0 ? ref.mid(colon + 1) : ref;
    qsizetype i = 0;
    while (i < last.size() && last.at(i).isLetter())
        ++i;
    bool ok = false;
    const qint64 row = last.mid(i).toLongLong(&ok);
    return ok && row > 0 ? row : -1;
}

// Text of a cell or shared string: the "_xHHHH_" escapes of characters that
// XML cannot hold (a carriage return is "_x000D_", an underscore before such
// a pattern "_x005F_") become the characters.
QString Unescape(QString text)
{
    // The quick exit avoids building a copy for the usual text that holds no escape.
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // All seven characters must fit and the middle four must parse as hex; otherwise the
        // underscore is kept as written and the scan goes on at the next character.
        if (text.at(i) == QLatin1Char('_') && i + 6 < text.size() && text.at(i + 1) == QLatin1Char('x') &&
            text.at(i + 6) == QLatin1Char('_')) {
            bool ok = false;
            const ushort code = text.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                // Together with the loop's ++i, this skips the rest of the seven-character escape.
                i += 6;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// The built-in number formats that show dates and times.
bool IsBuiltInDateFormat(int id)
{
    // A custom numFmt with the same id takes precedence over this table in loadDateStyles.
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// A format code shows a date or a time when it holds d, m, y, h or s outside
// quoted texts, escapes and brackets (colours, conditions; [h] counts).
bool IsDateFormat(const QString &code)
{
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            // Inside double quotes every character is literal text up to the closing quote.
            quoted = c != QLatin1Char('"');
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // A backslash escape, the "_" width placeholder and the "*" fill each take the next
            // character literally, so it is skipped; in 0\d the d does not make a date.
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = code.indexOf(QLatin1Char(']'), i);
            // An unclosed bracket makes the whole code count as not a date.
            if (end < 0)
                return false;
            const QString inside = code.mid(i + 1, end - i - 1).toLower();
            // Elapsed-time brackets mean a time; other brackets such as colours or conditions are
            // skipped whole. Example: "[Red]0.00" gives false, "[h]:mm" gives true.
            if (inside == QLatin1String("h") || inside == QLatin1String("hh") || inside == QLatin1String("m") ||
                inside == QLatin1String("mm") || inside == QLatin1String("s") || inside == QLatin1String("ss"))
                return true;
            i = end;
        } else {
            // Either case counts. Example: "yyyy-mm-dd" is true at its first y, while "0.00" and
            // "General" hold none of the letters and are false.
            const QChar l = c.toLower();
            if (l == QLatin1Char('d') || l == QLatin1Char('m') || l == QLatin1Char('y') || l == QLatin1Char('h') ||
                l == QLatin1Char('s'))
                return true;
        }
    }
    return false;
}

// The text of a date serial: "yyyy-MM-dd", "yyyy-MM-dd hh:mm:ss" or "hh:mm:ss",
// as the .xls reader gives dates.
QString DateText(double serial, bool date1904)
{
    // Serials that are not finite or lie outside 0..2958466 are shown as plain numbers.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return TSpreadsheetReader::NumberText(serial);
    qint64 days = qint64(std::floor(serial));
    // The fraction of a day becomes whole seconds, rounded to the nearest. Example: 0.25 gives
    // 21600 seconds, shown as "06:00:00".
    qint64 seconds = qint64(std::llround((serial - double(days)) * 86400.0));
    // Rounding can reach a full day: 0.9999999 gives 86400 seconds, which becomes the next day at
    // midnight and so prints as a date alone.
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    const QTime time = QTime(0, 0).addSecs(int(seconds));
    // Day 0 of the 1900 system prints as a time alone; in the 1904 system day 0 is a real date.
    if (days == 0 && !date1904)
        return time.toString(QStringLiteral("hh:mm:ss"));
    const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    const QDate date = base.addDays(days);
    if (seconds == 0)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time.toString(QStringLiteral("hh:mm:ss"));
}

// "xl/" + target, with "/xl/..." and "../" resolved.
QString PartName(const QString &target)
{
    // A target is relative to the xl folder unless it starts with "/", which makes it relative to
    // the zip root.
    QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
    QStringList out;
    // Example: "../customXml/item1.xml" becomes "xl/../customXml/item1.xml", the ".." drops "xl",
    // and the result is "customXml/item1.xml". A ".." at the top is dropped.
    for (const QString &piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String(".."))
        {
            if (!out.isEmpty())
                out.removeLast();
        } else if (piece != QLatin1String(".")) {
            out << piece;
        }
    }
    return out.join(QLatin1Char('/'));
}

} // namespace

struct TSpreadsheetReader::Xlsx {
    // Owned here and discarded in the destructor; nothing is written back to the file.
    zip_t *archive = nullptr;
    QStringList sheetParts;      // zip entry of each sheet
    QString sharedStringsPart;
    QString stylesPart;
    // Indexed by a cell's s attribute, in the order of the xf elements inside cellXfs; empty when
    // the workbook has no styles part.
    QList<bool> dateStyles;      // per cell style: its number format shows a date or a time
    bool date1904 = false;
    // Filled by loadSharedStrings on the first read; sharedStringsLoaded keeps it from being
    // parsed again.
    QStringList sharedStrings;
    bool sharedStringsLoaded = false;
    ~Xlsx()
    {
        if (archive)
            zip_discard(archive);
    }
};

TSpreadsheetReader::TSpreadsheetReader() = default;

TSpreadsheetReader::~TSpreadsheetReader()
{
    close();
}

void TSpreadsheetReader::close()
{
    // m_xls is set only after selectXlsSheet has done the full parse.
    if (m_xls)
        freexl_close(m_xls);
    m_xls = nullptr;
    m_xlsx.reset();
    m_format = Format::None;
    m_sheetNames.clear();
    // m_error and m_limits are kept, so the text of a failed open stays readable.
    m_path.clear();
}

bool TSpreadsheetReader::fail(const QString &text)
{
    // Returns false so that callers can write return fail(text).
    m_error = text;
    return false;
}

QString TSpreadsheetReader::NumberText(double value)
{
    // Infinity and NaN give an empty text, which takes no place in a row.
    if (!std::isfinite(value))
        return QString();
    // Whole values below 1e15 in magnitude print without a decimal point; others use 15
    // significant digits. Example: 3.0 gives "3", 0.1 gives "0.1" and 1e15 gives "1e+15".
    if (std::floor(value) == value && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

bool TSpreadsheetReader::open(const QString &path)
{
    // Closing first means a failed open leaves no workbook and Format::None.
    close();
    m_error.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("无法打开文件：") + path);
    const QByteArray head = file.read(8);
    file.close();
    // The eight-byte signature sends the file to the freexl reader and a zip header sends it to
    // the .xlsx reader; any other start is refused.
    if (head == QByteArray::fromHex("D0CF11E0A1B11AE1"))
        return openXls(path);
    if (head.startsWith(QByteArray("PK\x03\x04", 4)))
        return openXlsx(path);
    return fail(BadFile);
}

// ---- .xls ---------------------------------------------------------------------------

bool TSpreadsheetReader::openXls(const QString &path)
{
    // The quick parse reads the sheet names; the cells are read per sheet.
    const void *handle = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // freexl_open_info parses only what the sheet list needs. A handle that is set despite the
    // error is still closed.
    if (freexl_open_info(name.constData(), &handle) != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        return fail(BadFile);
    }
    unsigned int sheets = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0) {
        freexl_close(handle);
        return fail(BadFile);
    }
    unsigned int password = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED) {
        freexl_close(handle);
        return fail(QStringLiteral("工作簿有密码保护，无法读取"));
    }
    // Sheet indexes go to freexl as unsigned short, so at most 65535 names are kept.
    for (unsigned int i = 0; i < sheets && i < 65535; ++i) {
        const char *sheetName = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &sheetName) != FREEXL_OK) {
            freexl_close(handle);
            return fail(BadFile);
        }
        m_sheetNames << QString::fromUtf8(sheetName ? sheetName : "");
    }
    // The info handle is closed on every path; m_xls stays null until the first sheet is read or
    // counted.
    freexl_close(handle);
    m_path = path;
    m_format = Format::Xls;
    return true;
}

QString TSpreadsheetReader::selectXlsSheet(int sheet, unsigned int *rows, unsigned short *columns)
{
    // The full parse is done once, on first use; later reads reuse it.
    if (!m_xls) {
        const void *handle = nullptr;
        const int rc = freexl_open(QFile::encodeName(m_path).constData(), &handle);
        if (rc != FREEXL_OK) {
            if (handle)
                freexl_close(handle);
            // Running out of memory gets its own message, and any other failure reads as a damaged
            // file. The text is returned instead of passed to fail, so declaredRowCount can call
            // this without setting m_error.
            return rc == FREEXL_INSUFFICIENT_MEMORY ? QStringLiteral("表格太大，无法读取") : BadFile;
        }
        m_xls = handle;
    }
    // The handle is shared by all sheets, so each read or count selects its sheet first.
    if (freexl_select_active_worksheet(m_xls, static_cast<unsigned short>(sheet)) != FREEXL_OK ||
        freexl_worksheet_dimensions(m_xls, rows, columns) != FREEXL_OK)
        return BadFile;
    return QString();
}

bool TSpreadsheetReader::readXlsRows(int sheet, const RowCallback &onRow)
{
    unsigned int rows = 0;
    unsigned short columns = 0;
    const QString problem = selectXlsSheet(sheet, &rows, &columns);
    if (!problem.isEmpty())
        return fail(problem);
    // Both dimensions are checked before any cell is read, so an oversized sheet fails without
    // calling the callback.
    if (qint64(rows) > m_limits.maxRows)
        return fail(QStringLiteral("表格行数超过%1行，无法读取").arg(m_limits.maxRows));
    if (int(columns) > m_limits.maxColumns)
        return fail(QStringLiteral("表格列数超过%1列，无法读取").arg(m_limits.maxColumns));

    RowGatherer gatherer(m_limits, onRow);
    // Every cell of the declared rectangle is visited; empty or unsupported cells give an empty
    // text and take no place.
    for (unsigned int r = 0; r < rows; ++r) {
        gatherer.begin(r);
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(m_xls, r, c, &value) != FREEXL_OK)
                return fail(BadFile);
            QString text;
            switch (value.type) {
            case FREEXL_CELL_INT:
                text = QString::number(value.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                text = NumberText(value.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            // freexl gives dates and times as text, which is handed on as it comes.
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                text = QString::fromUtf8(value.value.text_value ? value.value.text_value : "");
                break;
            default:
                break;
            }
            if (!gatherer.put(c, text))
                return fail(gatherer.tooManyCellsText());
        }
        // A callback returning false ends the read as a success with m_stopped set, and later rows
        // are not read.
        if (gatherer.end() == RowGatherer::Stopped) {
            m_stopped = true;
            return true;
        }
    }
    return true;
}

// ---- .xlsx --------------------------------------------------------------------------

bool TSpreadsheetReader::openXlsx(const QString &path)
{
    auto xlsx = std::make_unique<Xlsx>();
    int error = 0;
    // ZIP_CHECKCONS has libzip check the archive's consistency when it opens. The archive belongs
    // to xlsx, so every early return below discards it.
    xlsx->archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!xlsx->archive)
        return fail(BadFile);

    // The relationships of the workbook: id -> part.
    QHash<QString, QString> targets;
    {
        // The relationships part is optional: without it, sheet parts fall back to numbered names
        // and the shared-strings and styles parts to their default names.
        ZipEntry entry(xlsx->archive, QStringLiteral("xl/_rels/workbook.xml.rels"), m_limits.maxPartBytes);
        if (entry.ok()) {
            XmlPart part(entry);
            while (part.next() != QXmlStreamReader::Invalid) {
                if (part.xml.isStartElement() && part.xml.name() == QLatin1String("Relationship")) {
                    const QXmlStreamAttributes a = part.xml.attributes();
                    // The map and the two special parts store resolved names, so later lookups use
                    // zip entry names directly.
                    const QString target = PartName(a.value(QLatin1String("Target")).toString());
                    targets.insert(a.value(QLatin1String("Id")).toString(), target);
                    if (a.value(QLatin1String("Type")).endsWith(QLatin1String("/sharedStrings")))
                        xlsx->sharedStringsPart = target;
                    else if (a.value(QLatin1String("Type")).endsWith(QLatin1String("/styles")))
                        xlsx->stylesPart = target;
                }
            }
            // A truncated relationships part is accepted with the relationships read so far; any
            // other XML error rejects the file.
            if (part.xml.error() != QXmlStreamReader::PrematureEndOfDocumentError &&
                part.xml.error() != QXmlStreamReader::NoError)
                return fail(BadFile);
        }
        if (entry.tooLarge())
            return fail(QStringLiteral("文件解压后过大，无法读取"));
    }

    ZipEntry entry(xlsx->archive, QStringLiteral("xl/workbook.xml"), m_limits.maxPartBytes);
    if (entry.tooLarge())
        return fail(QStringLiteral("文件解压后过大，无法读取"));
    if (!entry.ok())
        return fail(BadFile);
    XmlPart part(entry);
    QStringList names;
    while (part.next() != QXmlStreamReader::Invalid) {
        if (part.xml.isStartElement() && part.xml.name() == QLatin1String("workbookPr")) {
            const QStringView flag = part.xml.attributes().value(QLatin1String("date1904"));
            // Either "1" or "true" selects the 1904 date system; otherwise the 1900 system is
            // kept.
            xlsx->date1904 = flag == QLatin1String("1") || flag == QLatin1String("true");
        }
        if (part.xml.isStartElement() && part.xml.name() == QLatin1String("sheet")) {
            const QXmlStreamAttributes a = part.xml.attributes();
            names << a.value(QLatin1String("name")).toString();
            QString target;
            for (const QXmlStreamAttribute &attribute : a) {
                // The sheet's relationship id is the namespaced attribute named id (r:id); a plain
                // id attribute is ignored.
                if (attribute.name() == QLatin1String("id") && !attribute.namespaceUri().isEmpty())
                    target = targets.value(attribute.value().toString());
            }
            if (target.isEmpty())
                target = QStringLiteral("xl/worksheets/sheet%1.xml").arg(names.size());
            xlsx->sheetParts << target;
            if (names.size() > 10000)
                return fail(BadFile);
        }
    }
    if (part.xml.hasError() && part.xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return fail(BadFile);
    if (entry.failed() || entry.tooLarge() || names.isEmpty())
        return fail(entry.tooLarge() ? QStringLiteral("文件解压后过大，无法读取") : BadFile);
    if (xlsx->sharedStringsPart.isEmpty())
        xlsx->sharedStringsPart = QStringLiteral("xl/sharedStrings.xml");
    if (xlsx->stylesPart.isEmpty())
        xlsx->stylesPart = QStringLiteral("xl/styles.xml");
    // Styles load during open, so a damaged styles part makes open fail; m_xlsx is set only once
    // everything has succeeded.
    if (!loadDateStyles(*xlsx))
        return false;
    m_sheetNames = names;
    m_xlsx = std::move(xlsx);
    m_format = Format::Xlsx;
    m_path = path;
    return true;
}

bool TSpreadsheetReader::loadDateStyles(Xlsx &xlsx)
{
    ZipEntry entry(xlsx.archive, xlsx.stylesPart, m_limits.maxPartBytes);
    // With no styles part, no cell counts as a date.
    if (entry.missing())
        return true;
    if (entry.tooLarge())
        return fail(QStringLiteral("文件解压后过大，无法读取"));
    if (!entry.ok())
        return fail(BadFile);
    XmlPart part(entry);
    QHash<int, bool> customFormats;
    bool inCellXfs = false;
    while (part.next() != QXmlStreamReader::Invalid) {
        if (part.xml.isStartElement()) {
            const QStringView name = part.xml.name();
            const QXmlStreamAttributes a = part.xml.attributes();
            if (name == QLatin1String("numFmt")) {
                // Custom formats are recorded by id as they are read, and each xf in cellXfs looks
                // up its id among those seen so far before falling back to the built-in table.
                customFormats.insert(a.value(QLatin1String("numFmtId")).toInt(),
                                     IsDateFormat(a.value(QLatin1String("formatCode")).toString()));
            } else if (name == QLatin1String("cellXfs")) {
                // Only xf elements inside cellXfs are counted, so xf elements of other lists do
                // not shift the indexes that cells use.
                inCellXfs = true;
            } else if (name == QLatin1String("xf") && inCellXfs) {
                const int id = a.value(QLatin1String("numFmtId")).toInt();
                xlsx.dateStyles << customFormats.value(id, IsBuiltInDateFormat(id));
                if (xlsx.dateStyles.size() > 100000)
                    return fail(BadFile);
            }
        } else if (part.xml.isEndElement() && part.xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    if (entry.tooLarge())
        return fail(QStringLiteral("文件解压后过大，无法读取"));
    return true;
}

bool TSpreadsheetReader::loadSharedStrings()
{
    if (m_xlsx->sharedStringsLoaded)
        return true;
    ZipEntry entry(m_xlsx->archive, m_xlsx->sharedStringsPart, m_limits.maxPartBytes);
    if (entry.missing()) {
        // No shared-strings part leaves the list empty, so any cell of type s then fails as a
        // damaged file.
        m_xlsx->sharedStringsLoaded = true;
        return true;
    }
    if (entry.tooLarge())
        return fail(QStringLiteral("文件解压后过大，无法读取"));
    if (!entry.ok())
        return fail(BadFile);
    XmlPart part(entry);
    QStringList &strings = m_xlsx->sharedStrings;
    QString current;
    bool inItem = false, inText = false;
    int phonetic = 0;
    qint64 kept = 0;
    for (;;) {
        const QXmlStreamReader::TokenType token = part.next();
        if (token == QXmlStreamReader::Invalid)
            break;
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = part.xml.name();
            if (name == QLatin1String("si")) {
                inItem = true;
                current.clear();
            } else if (name == QLatin1String("rPh")) {
                // A counter keeps the t elements of phonetic runs out of the string, even when rPh
                // elements nest.
                ++phonetic;
            } else if (name == QLatin1String("t") && inItem && !phonetic) {
                inText = true;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringView name = part.xml.name();
            if (name == QLatin1String("si")) {
                inItem = false;
                // An estimate of the memory each kept string takes: 16 bytes plus two per
                // character. Example: a 10-character string adds 36 toward maxSharedStringBytes.
                kept += 16 + 2 * current.size();
                if (kept > m_limits.maxSharedStringBytes)
                    return fail(QStringLiteral("文件中的文字过多，无法读取"));
                // Strings are stored in si order, which is the index that cells of type s use.
                strings << Unescape(current);
            } else if (name == QLatin1String("rPh")) {
                --phonetic;
            } else if (name == QLatin1String("t")) {
                inText = false;
            }
        } else if (token == QXmlStreamReader::Characters && inText) {
            current += part.xml.text();
        }
    }
    if (entry.tooLarge())
        return fail(QStringLiteral("文件解压后过大，无法读取"));
    // A truncated part is accepted with the strings read so far; read failures and other XML
    // errors are not.
    if (entry.failed() || (part.xml.hasError() && part.xml.error() != QXmlStreamReader::PrematureEndOfDocumentError))
        return fail(BadFile);
    m_xlsx->sharedStringsLoaded = true;
    return true;
}

qint64 TSpreadsheetReader::declaredRowCount(int sheet)
{
    // -1 means an unknown sheet or a count that cannot be read; no error text is set.
    if (sheet < 0 || sheet >= m_sheetNames.size())
        return -1;
    if (m_format == Format::Xls) {
        unsigned int rows = 0;
        unsigned short columns = 0;
        // This triggers the full .xls parse when it has not been done yet.
        return selectXlsSheet(sheet, &rows, &columns).isEmpty() ? qint64(rows) : -1;
    }
    if (m_format != Format::Xlsx)
        return -1;
    // A fresh entry reads the part from its start, and parsing stops at sheetData, so only the
    // part's head is read.
    ZipEntry entry(m_xlsx->archive, m_xlsx->sheetParts.at(sheet), m_limits.maxPartBytes);
    if (!entry.ok())
        return -1;
    XmlPart part(entry);
    while (part.next() != QXmlStreamReader::Invalid) {
        if (!part.xml.isStartElement())
            continue;
        if (part.xml.name() == QLatin1String("dimension"))
            return LastRowOfReference(part.xml.attributes().value(QLatin1String("ref")));
        if (part.xml.name() == QLatin1String("sheetData"))
            break;
    }
    return -1;
}

bool TSpreadsheetReader::readRows(int sheet, const RowCallback &onRow)
{
    // Reset on each read, so m_stopped and m_error describe only this call.
    m_stopped = false;
    m_error.clear();
    if (sheet < 0 || sheet >= m_sheetNames.size())
        return fail(QStringLiteral("工作表不存在"));
    if (m_format == Format::Xls)
        return readXlsRows(sheet, onRow);
    if (m_format == Format::Xlsx)
        return readXlsxRows(sheet, onRow);
    return fail(BadFile);
}

bool TSpreadsheetReader::readXlsxRows(int sheet, const RowCallback &onRow)
{
    // Cells of type s index into the shared strings, so these must be loaded first.
    if (!loadSharedStrings())
        return false;
    const QStringList &shared = m_xlsx->sharedStrings;
    ZipEntry entry(m_xlsx->archive, m_xlsx->sheetParts.at(sheet), m_limits.maxPartBytes);
    if (entry.tooLarge())
        return fail(QStringLiteral("文件解压后过大，无法读取"));
    if (!entry.ok())
        return fail(BadFile);
    XmlPart part(entry);

    const QString tooManyRows = QStringLiteral("表格行数超过%1行，无法读取").arg(m_limits.maxRows);
    // Both are 0-based and start at -1, so a row or cell without an r attribute follows the one
    // before it.
    qint64 row = -1;
    int column = -1;
    RowGatherer gatherer(m_limits, onRow);
    QString type, value, inlineText;
    bool inData = false, inValue = false, inInline = false, inText = false, dateCell = false;
    int phonetic = 0;

    for (;;) {
        const QXmlStreamReader::TokenType token = part.next();
        if (token == QXmlStreamReader::Invalid)
            break;
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = part.xml.name();
            // Everything before sheetData is skipped, including the dimension element.
            if (!inData) {
                if (name == QLatin1String("sheetData"))
                    inData = true;
                continue;
            }
            if (name == QLatin1String("c")) {
                const QXmlStreamAttributes a = part.xml.attributes();
                const QStringView ref = a.value(QLatin1String("r"));
                // Without r, the cell takes the column after the previous cell. Example: r "C5"
                // gives column 2.
                const int c = ref.isEmpty() ? column + 1 : ColumnOfReference(ref);
                if (c < 0)
                    return fail(BadFile);
                if (c >= m_limits.maxColumns)
                    return fail(QStringLiteral("表格列数超过%1列，无法读取").arg(m_limits.maxColumns));
                column = c;
                type = a.value(QLatin1String("t")).toString();
                // A missing or unreadable s reads as 0, the first cell style; an index outside
                // dateStyles is not a date.
                const int styleIndex = a.value(QLatin1String("s")).toInt();
                dateCell = styleIndex >= 0 && styleIndex < m_xlsx->dateStyles.size() && m_xlsx->dateStyles.at(styleIndex);
                // Cleared for each cell, so no value carries over from the previous cell.
                value.clear();
                inlineText.clear();
            } else if (name == QLatin1String("v")) {
                inValue = true;
            } else if (name == QLatin1String("is")) {
                inInline = true;
            } else if (name == QLatin1String("rPh")) {
                ++phonetic;
            } else if (name == QLatin1String("t")) {
                // Only t elements inside an inline string and outside phonetic runs collect text.
                inText = inInline && !phonetic;
            } else if (name == QLatin1String("row")) {
                const QStringView r = part.xml.attributes().value(QLatin1String("r"));
                bool ok = true;
                // Without r, the row follows the previous one; row is 0-based, so row + 2 is the
                // next 1-based number. Example: after row 4, a row without r gets number 6 and
                // becomes row 5.
                const qint64 number = r.isEmpty() ? row + 2 : r.toLongLong(&ok);
                if (!ok || number < 1)
                    return fail(BadFile);
                // Rows are checked one at a time by number, so the read fails at the first row
                // beyond maxRows after earlier rows were already handed out.
                if (number > m_limits.maxRows)
                    return fail(tooManyRows);
                row = number - 1;
                column = -1;
                gatherer.begin(row);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (!inData)
                continue;
            const QStringView name = part.xml.name();
            if (name == QLatin1String("c")) {
                QString text;
                // The cell type picks the text: s is a shared-string index, inlineStr uses the
                // gathered inline text, b becomes TRUE or FALSE, and str, e and d keep the raw
                // value; a cell with no type is a number.
                if (type == QLatin1String("s")) {
                    bool ok = false;
                    const int index = value.trimmed().toInt(&ok);
                    // An index that is not a number or lies outside the shared strings rejects the
                    // file.
                    if (!ok || index < 0 || index >= shared.size())
                        return fail(BadFile);
                    text = shared.at(index);
                } else if (type == QLatin1String("inlineStr")) {
                    text = Unescape(inlineText);
                } else if (type == QLatin1String("b")) {
                    text = value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                } else if (type == QLatin1String("str") || type == QLatin1String("e") || type == QLatin1String("d")) {
                    text = Unescape(value);
                } else if (!value.isEmpty()) {
                    bool ok = false;
                    const double number = value.trimmed().toDouble(&ok);
                    // A value that does not parse as a number is kept as written. A number in a
                    // date style goes through DateText and any other through NumberText, so 2.5
                    // prints as "2.5" without a date style.
                    text = !ok ? value : dateCell ? DateText(number, m_xlsx->date1904) : NumberText(number);
                }
                // An empty text takes no place, so a cell without a value stays a gap.
                if (!gatherer.put(column, text))
                    return fail(gatherer.tooManyCellsText());
            } else if (name == QLatin1String("v")) {
                inValue = false;
            } else if (name == QLatin1String("is")) {
                inInline = false;
            } else if (name == QLatin1String("rPh")) {
                --phonetic;
            } else if (name == QLatin1String("t")) {
                inText = false;
            } else if (name == QLatin1String("row")) {
                // The row is handed out at its end tag, and a false from the callback ends the
                // read as a success.
                if (gatherer.end() == RowGatherer::Stopped) {
                    m_stopped = true;
                    return true;
                }
            } else if (name == QLatin1String("sheetData")) {
                // The end of sheetData ends the read; the rest of the part is not parsed.
                return true;
            }
        } else if (token == QXmlStreamReader::Characters) {
            // Character data is gathered only inside v or an inline t; text between other elements
            // is ignored.
            if (inValue)
                value += part.xml.text();
            else if (inText)
                inlineText += part.xml.text();
        }
    }
    if (entry.tooLarge())
        return fail(QStringLiteral("文件解压后过大，无法读取"));
    // Reaching this point means the part ended before sheetData closed, or had no sheetData; any
    // XML error, truncation included, or a failed read rejects the file.
    if (entry.failed() || part.xml.hasError() || !inData)
        return fail(BadFile);
    return true;
}
