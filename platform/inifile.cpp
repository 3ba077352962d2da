// Ini files kept the way the Windows profile routines keep them.
//
// The file is held as its raw GBK lines; only the lines that a write changes
// are re-encoded, so every other line (comments, lines that are neither a
// section nor a key, bytes that are not valid GBK) is written back as it was.
// Lines are written with CR LF; LF and CR LF are both read.
//
// Parsing, line by line (leading and trailing blanks and tabs ignored):
//   "[name]"       a section header; the name is the text up to "]" (or to
//                  the end of the line when "]" is missing), trimmed;
//   ";..."         a comment;
//   "key=value"    a key of the current section: key is the text before the
//                  first "=", value the text after it, both trimmed of blanks
//                  and tabs; nothing is unescaped or unquoted;
//   anything else  kept but not read.
// Keys before the first section header belong to no section and are not read.
// Sections and keys match without regard to case. Only the first section of a
// name is read and written, and within it the first of duplicate keys wins.
#include "inifile.h"

#include "gbk.h"
#include "ownerfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <algorithm>
#include <optional>

namespace {

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

// Trims blanks and tabs only: an ideographic space at either end of a value stays.
QString TrimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct Line {
    enum Kind { Other, Section, Key };
    QByteArray raw; // the line's bytes without its line end
    Kind kind = Other;
    QString name;   // section name or key
    QString value;  // value of a key
};

Line ParseLine(const QByteArray &raw)
{
    Line line;
    line.raw = raw;
    const QString text = TrimBlanks(FromGbk(raw));
    if (text.isEmpty() || text.startsWith(QLatin1Char(';')))
        return line;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        line.kind = Line::Section;
        line.name = TrimBlanks(close < 0 ? text.mid(1) : text.mid(1, close - 1));
        return line;
    }
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals <= 0)
        return line;
    const QString key = TrimBlanks(text.left(equals));
    if (key.isEmpty())
        return line;
    line.kind = Line::Key;
    line.name = key;
    line.value = TrimBlanks(text.mid(equals + 1));
    return line;
}

QList<Line> ParseText(const QByteArray &text)
{
    QList<Line> lines;
    if (text.isEmpty())
        return lines;
    const QList<QByteArray> raws = text.split('\n');
    const qsizetype count = text.endsWith('\n') ? raws.size() - 1 : raws.size();
    lines.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        QByteArray raw = raws[i];
        if (raw.endsWith('\r'))
            raw.chop(1);
        lines.append(ParseLine(raw));
    }
    return lines;
}

QByteArray JoinLines(const QList<Line> &lines)
{
    QByteArray text;
    for (const Line &line : lines) {
        text += line.raw;
        text += "\r\n";
    }
    return text;
}

// Index range [begin, end) of the lines of a section, begin being its header.
struct SectionRange {
    qsizetype begin = -1;
    qsizetype end = -1;
    bool found() const { return begin >= 0; }
};

qsizetype SectionEnd(const QList<Line> &lines, qsizetype header)
{
    qsizetype i = header + 1;
    while (i < lines.size() && lines[i].kind != Line::Section)
        ++i;
    return i;
}

SectionRange FindSection(const QList<Line> &lines, const QString &section, qsizetype from = 0)
{
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (lines[i].kind == Line::Section && SameName(lines[i].name, section))
            return {i, SectionEnd(lines, i)};
    }
    return {};
}

qsizetype FindKey(const QList<Line> &lines, SectionRange range, const QString &key)
{
    for (qsizetype i = range.begin + 1; i < range.end; ++i) {
        if (lines[i].kind == Line::Key && SameName(lines[i].name, key))
            return i;
    }
    return -1;
}

std::optional<QString> FindValue(const QList<Line> &lines, const QString &section, const QString &key)
{
    const QString s = TrimBlanks(section);
    const QString k = TrimBlanks(key);
    if (s.isEmpty() || k.isEmpty())
        return std::nullopt;
    const SectionRange range = FindSection(lines, s);
    if (!range.found())
        return std::nullopt;
    const qsizetype at = FindKey(lines, range, k);
    if (at < 0)
        return std::nullopt;
    return lines[at].value;
}

bool IsLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

bool HasLineBreak(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), IsLineBreak);
}

// A section name that would not read back as written.
bool IsValidSectionName(const QString &section)
{
    return !section.isEmpty() && !section.contains(QLatin1Char(']')) && !HasLineBreak(section);
}

// A key that would not read back as written (it would parse as a header,
// a comment, or split at its own "=").
bool IsValidKey(const QString &key)
{
    return !key.isEmpty() && !key.contains(QLatin1Char('=')) && !HasLineBreak(key)
           && !key.startsWith(QLatin1Char('[')) && !key.startsWith(QLatin1Char(';'));
}

Line MakeKeyLine(const QString &key, const QString &value)
{
    return ParseLine(ToGbk(key + QLatin1Char('=') + value));
}

// Sets section/key to value in lines; false when nothing changed (the value
// was already there, or the names cannot be written).
bool SetValue(QList<Line> &lines, const QString &section, const QString &key, const QString &value)
{
    const QString s = TrimBlanks(section);
    const QString k = TrimBlanks(key);
    if (!IsValidSectionName(s) || !IsValidKey(k) || HasLineBreak(value))
        return false;

    const SectionRange range = FindSection(lines, s);
    if (!range.found()) {
        if (!lines.isEmpty() && !TrimBlanks(FromGbk(lines.last().raw)).isEmpty())
            lines.append(Line{});
        lines.append(ParseLine(ToGbk(QLatin1Char('[') + s + QLatin1Char(']'))));
        lines.append(MakeKeyLine(k, value));
        return true;
    }

    const qsizetype at = FindKey(lines, range, k);
    if (at >= 0) {
        if (lines[at].value == value)
            return false;
        // The key keeps the spelling it has in the file.
        lines[at] = MakeKeyLine(lines[at].name, value);
        return true;
    }

    // A new key goes after the section's last non-blank line.
    qsizetype insertAt = range.end;
    while (insertAt > range.begin + 1 && lines[insertAt - 1].kind == Line::Other
           && TrimBlanks(FromGbk(lines[insertAt - 1].raw)).isEmpty())
        --insertAt;
    lines.insert(insertAt, MakeKeyLine(k, value));
    return true;
}

// Removes the key from every section of that name; false when it was not there.
bool RemoveKey(QList<Line> &lines, const QString &section, const QString &key)
{
    const QString s = TrimBlanks(section);
    const QString k = TrimBlanks(key);
    if (s.isEmpty() || k.isEmpty())
        return false;
    bool removed = false;
    for (SectionRange range = FindSection(lines, s); range.found();
         range = FindSection(lines, s, range.end)) {
        for (qsizetype i = range.end - 1; i > range.begin; --i) {
            if (lines[i].kind == Line::Key && SameName(lines[i].name, k)) {
                lines.removeAt(i);
                --range.end;
                removed = true;
            }
        }
    }
    return removed;
}

// Removes every section of that name with all its lines; false when there was none.
bool RemoveSection(QList<Line> &lines, const QString &section)
{
    const QString s = TrimBlanks(section);
    if (s.isEmpty())
        return false;
    bool removed = false;
    for (SectionRange range = FindSection(lines, s); range.found(); range = FindSection(lines, s, range.begin)) {
        lines.remove(range.begin, range.end - range.begin);
        removed = true;
    }
    return removed;
}

QList<Line> LoadLines(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ParseText(file.readAll());
}

// Serialises the read-modify-write of one file between the programs of the
// suite, as the profile routines do. The lock lives in the temporary folder,
// named after the file's absolute path, so the program folder gets no extra
// files. Taking it is best effort: a lock that cannot be had within a short
// time (another user's lock file, say) does not stop the write.
QString LockPathFor(const QString &path)
{
    const QByteArray id = QCryptographicHash::hash(QFileInfo(path).absoluteFilePath().toUtf8(),
                                                   QCryptographicHash::Sha1)
                              .toHex()
                              .left(20);
    return QDir::tempPath() + QStringLiteral("/pravik-ini-") + QString::fromLatin1(id)
           + QStringLiteral(".lock");
}

// Reads the file, lets change edit its lines and, when change reports a
// change, replaces the file in one step (the folder is created when missing).
// True when the file is as asked afterwards; false for an empty path or an
// input or output error.
template <typename Change>
bool Rewrite(const QString &path, Change change, bool createWhenMissing, bool ownerOnly)
{
    if (path.isEmpty())
        return false;
    QLockFile lock(LockPathFor(path));
    lock.tryLock(2000);

    QList<Line> lines;
    QFile existing(path);
    const bool exists = existing.exists();
    if (!exists && !createWhenMissing)
        return true; // nothing to remove
    if (exists) {
        if (!existing.open(QIODevice::ReadOnly))
            return false;
        lines = ParseText(existing.readAll());
        existing.close();
    }
    if (!change(lines))
        return true; // the file already is as asked

    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    const QByteArray text = JoinLines(lines);
    if (ownerOnly)
        return OwnerOnly::Replace(path, text);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(text) != text.size())
        return false;
    return out.commit();
}

bool ParseInt(const QString &text, int *value)
{
    const QString t = text.trimmed();
    bool ok = false;
    int result = 0;
    if (t.startsWith(QLatin1Char('$')))
        result = t.mid(1).toInt(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        result = t.mid(2).toInt(&ok, 16);
    else
        result = t.toInt(&ok, 10);
    if (ok)
        *value = result;
    return ok;
}

} // namespace

IniFile::IniFile(const QString &path, bool ownerOnly)
    : m_path(path), m_ownerOnly(ownerOnly)
{
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return FindValue(LoadLines(m_path), section, key).value_or(defaultValue);
}

int IniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const std::optional<QString> text = FindValue(LoadLines(m_path), section, key);
    int value = defaultValue;
    if (text && ParseInt(*text, &value))
        return value;
    return defaultValue;
}

bool IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QString s = TrimBlanks(section);
    const QString k = TrimBlanks(key);
    if (!IsValidSectionName(s) || !IsValidKey(k) || HasLineBreak(value))
        return false;
    return Rewrite(
        m_path, [&](QList<Line> &lines) { return SetValue(lines, s, k, value); }, true, m_ownerOnly);
}

bool IniFile::DeleteKey(const QString &section, const QString &key)
{
    return Rewrite(
        m_path, [&](QList<Line> &lines) { return RemoveKey(lines, section, key); }, false, m_ownerOnly);
}

bool IniFile::EraseSection(const QString &section)
{
    return Rewrite(
        m_path, [&](QList<Line> &lines) { return RemoveSection(lines, section); }, false, m_ownerOnly);
}

QStringList IniFile::ReadSections() const
{
    QStringList names;
    for (const Line &line : LoadLines(m_path)) {
        if (line.kind == Line::Section && !line.name.isEmpty()
            && !names.contains(line.name, Qt::CaseInsensitive))
            names.append(line.name);
    }
    return names;
}

QStringList IniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    const QString s = TrimBlanks(section);
    if (s.isEmpty())
        return keys;
    const QList<Line> lines = LoadLines(m_path);
    const SectionRange range = FindSection(lines, s);
    if (!range.found())
        return keys;
    for (qsizetype i = range.begin + 1; i < range.end; ++i) {
        if (lines[i].kind == Line::Key && !keys.contains(lines[i].name, Qt::CaseInsensitive))
            keys.append(lines[i].name);
    }
    return keys;
}

bool IniFile::SectionExists(const QString &section) const
{
    // As the VCL's ini class has it: a section exists when it holds a key.
    return !ReadSection(section).isEmpty();
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    return FindValue(LoadLines(m_path), section, key).has_value();
}

QString IniFile::ReadFromText(const QByteArray &gbkText, const QString &section, const QString &key,
                              const QString &defaultValue)
{
    return FindValue(ParseText(gbkText), section, key).value_or(defaultValue);
}

QByteArray IniFile::WriteToText(const QByteArray &gbkText, const QString &section, const QString &key,
                                const QString &value)
{
    QList<Line> lines = ParseText(gbkText);
    if (!SetValue(lines, section, key, value))
        return gbkText;
    return JoinLines(lines);
}
