#pragma once
// Number area data: where a mobile number belongs, by its first seven digits.
//
// tel_.txt (in the program folder, supplied with an installation, never
// written by the program): comma-separated text, GBK, a header line naming
// the columns tel, sheng, shi and name in any order, then one row per 7-digit
// prefix. Fields may be quoted with double quotes.
//
// telSeg.txt: the header line "phone", then one number a line, CR LF.
// dc.txt: the province/city tree, one caption a line, cities indented by a tab.
#include <QList>
#include <QString>
#include <QStringList>

struct TAreaRow {
    QString tel;   // the 7-digit prefix
    QString sheng; // province
    QString shi;   // city
    QString name;  // card or network name
};

inline QString AreaFileName() { return QStringLiteral("tel_.txt"); }
inline QString SegmentFileName() { return QStringLiteral("telSeg.txt"); }
inline QString AreaTreeFileName() { return QStringLiteral("dc.txt"); }

// Reads tel_.txt. False when the file is missing or has no tel column; *error
// then says which, in the user's words.
bool LoadAreaFile(QList<TAreaRow> *rows, QString *error = nullptr);

// The lookup of "手机号所属地查询".
enum class AreaLookup { TooShort, NoFile, NotFound, Found };
// input: what the user typed (its first seven characters count). *text gets
// the result line: sheng + "," + shi of the first row whose tel begins with
// the prefix, "找不到", "请输入手机号前7位", or the reason the file cannot be read.
AreaLookup LookupArea(const QString &input, QString *text);

// The province/city tree.
struct TProvince {
    QString name;
    QStringList cities;
};
// Built from rows: provinces and cities in the order they first occur, rows
// with an empty province or "0591" left out.
QList<TProvince> BuildAreaTree(const QList<TAreaRow> &rows);
// dc.txt: read (false when missing or empty) and written whole.
bool LoadAreaTree(QList<TProvince> *tree);
bool SaveAreaTree(const QList<TProvince> &tree);

// Prefixes of the given cities, in file order; network "移动" or "联通" keeps
// only rows whose name begins with it (empty = any).
QStringList PrefixesOfCities(const QList<TAreaRow> &rows, const QStringList &cities, const QString &network);
