/*
 * Reads the number-area CSV, decoded with FromGbk, into TAreaRow records and answers lookups by
 * the first seven characters of a number. It also groups rows into a province-to-cities tree,
 * reads and writes that tree as a tab-indented text file, and collects the number prefixes of
 * chosen cities. Each load opens its file anew, and no state is kept between calls.
 */
#include "numberarea.h"

#include "appfiles.h"
#include "gbk.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>

namespace {

// One comma-separated line; double quotes enclose a field, "" inside is a quote.
QStringList SplitCsvLine(const QString &line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    // Quote characters toggle quoted mode and are not kept; a comma ends a field only outside
    // quotes. For example, 1390000,"a,b",x gives 1390000, a,b and x.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote adds one quote and skips the second.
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
    // The last field is appended after the loop, so an empty line yields one empty field and a
    // trailing comma yields an empty last field.
    fields << field.trimmed();
    return fields;
}

} // namespace

bool LoadAreaFile(QList<TAreaRow> *rows, QString *error)
{
    rows->clear();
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
    const QStringList lines = FromGbk(file.readAll()).split(QLatin1Char('\n'));
    if (lines.isEmpty())
        return false;
    // Header names match case-insensitively; only tel is required, and a missing sheng, shi or
    // name column leaves that field empty in every row.
    const QStringList header = SplitCsvLine(lines.first().trimmed());
    auto column = [&header](const char *name) {
        for (qsizetype i = 0; i < header.size(); ++i)
            if (header.at(i).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    };
    const int tel = column("tel"), sheng = column("sheng"), shi = column("shi"), name = column("name");
    if (tel < 0) {
        if (error)
            *error = QStringLiteral("号码归属地数据文件") + AreaFileName() + QStringLiteral("格式不正确");
        return false;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList f = SplitCsvLine(line);
        TAreaRow row;
        // f.value gives an empty string when a line has fewer fields than the header, and a row
        // with an empty tel is dropped.
        row.tel = f.value(tel);
        row.sheng = sheng < 0 ? QString() : f.value(sheng);
        row.shi = shi < 0 ? QString() : f.value(shi);
        row.name = name < 0 ? QString() : f.value(name);
        if (!row.tel.isEmpty())
            rows->append(row);
    }
    return true;
}

AreaLookup LookupArea(const QString &input, QString *text)
{
    // Only the first seven characters are compared, and the first row in file order whose tel
    // starts with them wins: "13912345678" looks up "1391234". The whole file is read again on
    // each call.
    if (input.size() <= 6) {
        *text = QStringLiteral("请输入手机号前7位");
        return AreaLookup::TooShort;
    }
    QList<TAreaRow> rows;
    QString error;
    if (!LoadAreaFile(&rows, &error)) {
        *text = error;
        return AreaLookup::NoFile;
    }
    const QString prefix = input.left(7);
    for (const TAreaRow &row : rows) {
        if (row.tel.startsWith(prefix)) {
            *text = row.sheng + QLatin1Char(',') + row.shi;
            return AreaLookup::Found;
        }
    }
    *text = QStringLiteral("找不到");
    return AreaLookup::NotFound;
}

QList<TProvince> BuildAreaTree(const QList<TAreaRow> &rows)
{
    QList<TProvince> tree;
    QSet<QString> seen;
    for (const TAreaRow &row : rows) {
        // Rows with an empty province, or with the one literal value tested here, are left out of
        // the tree.
        if (row.sheng.isEmpty() || row.sheng == QLatin1String("0591"))
            continue;
        qsizetype p = 0;
        // The linear search keeps provinces in order of first appearance; the tab-joined key keeps
        // each province and city pair once, while a city name shared by two provinces appears
        // under both.
        while (p < tree.size() && tree.at(p).name != row.sheng)
            ++p;
        if (p == tree.size())
            tree.append(TProvince{row.sheng, {}});
        const QString key = row.sheng + QLatin1Char('\t') + row.shi;
        if (!seen.contains(key)) {
            seen.insert(key);
            tree[p].cities << row.shi;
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
    // A line without a leading tab starts a province, and a tab-led line adds a city to the last
    // province. A city before any province fails the load, as does a file with no provinces.
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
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
        // Lines end in CRLF; LoadAreaTree strips the CR. QSaveFile replaces the file only when
        // commit succeeds.
        text += p.name + QStringLiteral("\r\n");
        for (const QString &c : p.cities)
            text += QLatin1Char('\t') + c + QStringLiteral("\r\n");
    }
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
    // An empty city list returns nothing; an empty network accepts every row, otherwise the row's
    // name must start with it.
    const QSet<QString> wanted(cities.cbegin(), cities.cend());
    for (const TAreaRow &row : rows)
        if (wanted.contains(row.shi) && (network.isEmpty() || row.name.startsWith(network)))
            prefixes << row.tel;
    return prefixes;
}
