/*
 * Reads the GBK prefix table into rows or scans it for one prefix, and builds, loads and saves the
 * province/city tree. AreaFile holds the whole file's bytes: open() reads it and maps the header's
 * column names to indexes, then each next() call splits one more row into field views that field()
 * and text() read until the following next(). LoadAreaFile and LookupArea each open a reader of
 * their own. BuildAreaTree and PrefixesOfCities work only on rows LoadAreaFile returned, while
 * LoadAreaTree and SaveAreaTree touch only the tree file.
 */
#include "core/contacts/numberarea.h"

#include "appfiles.h"
#include "gbk.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QVarLengthArray>

namespace {

// One comma-separated line; double quotes enclose a field, "" inside is a quote.
QStringList SplitCsvLine(const QString &line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    // A quote only switches the mode and is not kept, and text after a closing quote joins the
    // same field: a,"b""c" , d gives a, b"c and d, and an empty line gives one empty field.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field.trimmed();
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field.trimmed();
    return fields;
}

// tel_.txt as read: its bytes and the columns its header names. The rows are
// split on the bytes (neither "," nor a double quote occurs inside a GBK
// double-byte character) and only the fields a caller needs are decoded, so
// a file of some 300,000 prefixes reads in a fraction of a second.
class AreaFile {
public:
    bool open(QString *error)
    {
        QFile file(AppFile(AreaFileName()));
        if (!file.exists()) {
            if (error)
                *error = QStringLiteral("号码归属地数据文件") + AreaFileName() + QStringLiteral("不存在");
            return false;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("无法读取号码归属地数据文件") + AreaFileName();
            return false;
        }
        // The whole file stays in m_bytes, since the field views next() leaves and the keys of
        // m_names point into it.
        m_bytes = file.readAll();
        qsizetype end = m_bytes.indexOf('\n');
        if (end < 0)
            end = m_bytes.size();
        const QStringList header = SplitCsvLine(FromGbk(m_bytes.left(end)).trimmed());
        // When the file has no newline, m_pos lands one past the end and next() finds no rows.
        m_pos = end + 1;
        // Case is ignored and the first header with the name wins; a column not found stays -1,
        // for which field() gives an empty view, so among the columns only tel is required.
        auto column = [&header](const char *name) {
            for (qsizetype i = 0; i < header.size(); ++i)
                if (header.at(i).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                    return int(i);
            return -1;
        };
        tel = column("tel");
        sheng = column("sheng");
        shi = column("shi");
        name = column("name");
        if (tel < 0) {
            if (error)
                *error = QStringLiteral("号码归属地数据文件") + AreaFileName() + QStringLiteral("格式不正确");
            return false;
        }
        return true;
    }

    // Counts newlines, the header's included, so it is a size hint for reserve rather than the row
    // count.
    qsizetype lineCount() const { return m_bytes.count('\n'); }
    // The next row's fields as bytes (trimmed); false at the end.
    bool next()
    {
        while (m_pos < m_bytes.size()) {
            qsizetype end = m_bytes.indexOf('\n', m_pos);
            if (end < 0)
                end = m_bytes.size();
            // Trimming also drops a CR before the LF; blank lines are skipped, never returned.
            const QByteArrayView line = QByteArrayView(m_bytes).sliced(m_pos, end - m_pos).trimmed();
            m_pos = end + 1;
            if (line.isEmpty())
                continue;
            m_fields.clear();
            // A quote anywhere sends the line down the slower path: its fields are re-encoded into
            // m_quoted, and the views in m_fields point there until the next row clears it.
            m_lineQuoted = line.contains('"');
            if (m_lineQuoted) {
                // Quoted fields: split by the quoting rules on the decoded line.
                m_quoted.clear();
                for (const QString &field : SplitCsvLine(FromGbk(line.toByteArray())))
                    m_quoted << ToGbk(field);
                for (const QByteArray &field : m_quoted)
                    m_fields << QByteArrayView(field);
            } else {
                // Unquoted lines are split on the bytes at each comma, every field trimmed; a
                // trailing comma yields a final empty field.
                qsizetype from = 0;
                for (;;) {
                    const qsizetype comma = line.indexOf(',', from);
                    m_fields << line.sliced(from, (comma < 0 ? line.size() : comma) - from).trimmed();
                    if (comma < 0)
                        break;
                    from = comma + 1;
                }
            }
            return true;
        }
        return false;
    }
    QByteArrayView field(int column) const
    {
        return column >= 0 && column < m_fields.size() ? m_fields.at(column) : QByteArrayView();
    }
    // A field decoded; the few names the file repeats are decoded once.
    QString text(int column)
    {
        const QByteArrayView bytes = field(column);
        // All-ASCII bytes, an empty field included, need no GBK decoding.
        bool ascii = true;
        for (const char c : bytes)
            ascii = ascii && uchar(c) < 0x80;
        if (ascii)
            return QString::fromLatin1(bytes);
        // Quoted fields live in m_quoted, which the next row clears, so they are decoded directly
        // and never used as cache keys.
        if (m_lineQuoted)
            return FromGbk(bytes.toByteArray());
        // Keyed by views into the file's bytes, which live as long as this reader.
        auto it = m_names.constFind(bytes);
        if (it == m_names.cend())
            it = m_names.insert(bytes, FromGbk(bytes.toByteArray()));
        return it.value();
    }

    int tel = -1, sheng = -1, shi = -1, name = -1;

private:
    QByteArray m_bytes;
    qsizetype m_pos = 0;
    QVarLengthArray<QByteArrayView, 8> m_fields;
    QList<QByteArray> m_quoted;
    bool m_lineQuoted = false;
    QHash<QByteArrayView, QString> m_names;
};

} // namespace

// The list is cleared first, so a failed open leaves *rows empty; rows with an empty tel are
// skipped, and a missing sheng, shi or name column gives empty strings.
bool LoadAreaFile(QList<TAreaRow> *rows, QString *error)
{
    rows->clear();
    AreaFile file;
    if (!file.open(error))
        return false;
    rows->reserve(file.lineCount());
    while (file.next()) {
        if (file.field(file.tel).isEmpty())
            continue;
        rows->append(TAreaRow{file.text(file.tel), file.text(file.sheng), file.text(file.shi), file.text(file.name)});
    }
    return true;
}

AreaLookup LookupArea(const QString &input, QString *text)
{
    if (input.size() <= 6) {
        *text = QStringLiteral("请输入手机号前7位");
        return AreaLookup::TooShort;
    }
    AreaFile file;
    QString error;
    if (!file.open(&error)) {
        *text = error;
        return AreaLookup::NoFile;
    }
    // Compared as GBK bytes with the raw tel field, so the first row in file order whose tel
    // begins with the first seven characters wins; the file is read afresh on every lookup.
    const QByteArray prefix = ToGbk(input.left(7));
    while (file.next()) {
        if (file.field(file.tel).startsWith(prefix)) {
            *text = file.text(file.sheng) + QLatin1Char(',') + file.text(file.shi);
            return AreaLookup::Found;
        }
    }
    *text = QStringLiteral("找不到");
    return AreaLookup::NotFound;
}

QList<TProvince> BuildAreaTree(const QList<TAreaRow> &rows)
{
    QList<TProvince> tree;
    // provinces maps a name to its index in tree; seen holds province, tab, city, so one city name
    // under two provinces is listed under each, but only once per province.
    QHash<QString, qsizetype> provinces;
    QSet<QString> seen;
    for (const TAreaRow &row : rows) {
        if (row.sheng.isEmpty() || row.sheng == QLatin1String("0591"))
            continue;
        auto p = provinces.find(row.sheng);
        if (p == provinces.end()) {
            p = provinces.insert(row.sheng, tree.size());
            tree.append(TProvince{row.sheng, {}});
        }
        const QString key = row.sheng + QLatin1Char('\t') + row.shi;
        if (!seen.contains(key)) {
            seen.insert(key);
            tree[p.value()].cities << row.shi;
        }
    }
    return tree;
}

bool LoadAreaTree(QList<TProvince> *tree)
{
    tree->clear();
    QFile file(AppFile(AreaTreeFileName()));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = FromGbk(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        // A tab-led line is a city of the last province; one before any province makes the whole
        // read fail.
        if (line.startsWith(QLatin1Char('\t'))) {
            if (tree->isEmpty())
                return false;
            tree->last().cities << line.mid(1);
        } else {
            tree->append(TProvince{line, {}});
        }
    }
    return !tree->isEmpty();
}

bool SaveAreaTree(const QList<TProvince> &tree)
{
    QString text;
    for (const TProvince &p : tree) {
        text += p.name + QStringLiteral("\r\n");
        for (const QString &c : p.cities)
            text += QLatin1Char('\t') + c + QStringLiteral("\r\n");
    }
    // QSaveFile replaces dc.txt only when commit() succeeds, so a failed write leaves the old tree
    // in place.
    QSaveFile file(AppFile(AreaTreeFileName()));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(ToGbk(text));
    return file.commit();
}

QStringList PrefixesOfCities(const QList<TAreaRow> &rows, const QStringList &cities, const QString &network)
{
    QStringList prefixes;
    if (cities.isEmpty())
        return prefixes;
    // Cities are looked up by name in a set; an empty network matches every name.
    const QSet<QString> wanted(cities.cbegin(), cities.cend());
    for (const TAreaRow &row : rows)
        if (wanted.contains(row.shi) && (network.isEmpty() || row.name.startsWith(network)))
            prefixes << row.tel;
    return prefixes;
}
