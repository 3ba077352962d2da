/*
 * The draw's file layer finds each data and settings file beside the program, reads and writes GBK
 * text line by line, and converts level, switch, red-list and appearance settings between their
 * INI or text form and the values the dialogs and engine use. Levels live in INI sections named by
 * LevelSection. Order matters between the two dialogs: SaveRules only writes counts into sections
 * that SaveLevels has already created, and SaveLevels gives a new section default counts.
 * WriteText and WriteLines replace a file whole through QSaveFile, while ReplaceText writes a
 * sibling file and renames it over the target.
 */
#include "award/engine/drawfiles.h"

#include "appfiles.h"
#include "gbk.h"
#include "inifile.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdio>

namespace Draw {

QString MobileFile() { return AppFile(QStringLiteral("mobile.txt")); }
QString BlackFile() { return AppFile(QStringLiteral("blackperson.txt")); }
QString RedFile() { return AppFile(QStringLiteral("redperson.txt")); }
QString CurrentResultFile() { return AppFile(QStringLiteral("curMobile.txt")); }
QString LevelIni() { return AppFile(QStringLiteral("awardname.ini")); }
QString SwitchIni() { return AppFile(QStringLiteral("awardset.ini")); }
QString AppearanceIni() { return AppFile(QStringLiteral("setSystemParam.ini")); }

// A missing or unopenable file reads as an empty list. Otherwise the bytes are decoded from GBK
// and split into lines by ForEachLine.
QStringList ReadLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = FromGbk(file.readAll());
    QStringList lines;
    ForEachLine(text.constData(), text.constData() + text.size(),
                [&lines](const QChar *begin, const QChar *end) { lines.append(QString(begin, end - begin)); });
    return lines;
}

bool WriteText(const QString &path, const QString &text)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed open
    // or commit returns false and leaves the old file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(ToGbk(text));
    return file.commit();
}

bool ReplaceText(const QString &path, const QString &text)
{
    // Written beside and renamed over: a reader (or a crash) never finds
    // half a file. No flush to the disk, which would slow every draw.
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = ToGbk(text);
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    // After a short write the temporary file is removed and false is returned, so the old file
    // stays untouched.
    if (!written) {
        QFile::remove(temporary);
        return false;
    }
    // std::rename takes narrow paths, so both names go through the file-name encoding.
    return std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
}

bool WriteLines(const QString &path, const QStringList &lines)
{
    // Every line gets CRLF, the last one included. An empty list writes an empty file.
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1String("\r\n");
    return WriteText(path, text);
}

// ---- Levels ---------------------------------------------------------------------

QString LevelSection(int level)
{
    // Level 3, for example, gives the section "第3项".
    return QStringLiteral("第") + QString::number(level) + QStringLiteral("项");
}

QString LevelNumeral(int level)
{
    static const QString numerals = QStringLiteral("一二三四五六七八");
    // Levels 1 to 8 map to one numeral each, so level 2 gives "二". Any other level, 0 or 9 for
    // example, falls back to its decimal digits.
    return level >= 1 && level <= numerals.size() ? numerals.mid(level - 1, 1) : QString::number(level);
}

LevelText ReadLevelText(int level)
{
    const IniFile ini(LevelIni());
    const QString section = LevelSection(level);
    return {ini.ReadString(section, QStringLiteral("bursary")), ini.ReadString(section, QStringLiteral("awardname")),
            DecodeIniText(ini.ReadString(section, QStringLiteral("smscontent")))};
}

QString ReadAwardCount(int level)
{
    return IniFile(LevelIni()).ReadString(LevelSection(level), QStringLiteral("awardcount"));
}

QString ReadPerRound(int level)
{
    return IniFile(LevelIni()).ReadString(LevelSection(level), QStringLiteral("meiluncount"));
}

int LevelSectionCount()
{
    return int(IniFile(LevelIni()).ReadSections().size());
}

int DefaultAwardCount(int level)
{
    // The default winner count equals the level number, so level 5 defaults to 5 winners. A level
    // outside 1..MaxLevels gives 0.
    return level >= 1 && level <= MaxLevels ? level : 0;
}

int DefaultPerRound(int level)
{
    static const int perRound[MaxLevels] = {1, 1, 1, 2, 5, 3, 7, 4};
    // The table is indexed by level minus 1, so level 5 draws 5 winners per round.
    return level >= 1 && level <= MaxLevels ? perRound[level - 1] : 0;
}

namespace {

QString withoutBlanks(QString text)
{
    // Blanks are removed everywhere in the text, not only at the ends.
    text.remove(QLatin1Char(' '));
    text.remove(QChar(0x3000)); // the full-width blank
    text.remove(QLatin1Char('\t'));
    return text;
}

bool wholeNumber(const QString &text, int *value)
{
    bool ok = false;
    // Surrounding blanks are trimmed, so " 12 " reads as 12. On failure *value is left unchanged.
    const int v = text.trimmed().toInt(&ok);
    if (ok && value)
        *value = v;
    return ok;
}

} // namespace

LevelLabel ReadLevelLabel(int level)
{
    const LevelText text = ReadLevelText(level);
    LevelLabel label;
    // A label is built only when bursary or awardname has non-blank text: "一等奖" and "电视机" give
    // "一等奖:电视机". Otherwise the label stays empty.
    if (!text.bursary.trimmed().isEmpty() || !text.awardname.trimmed().isEmpty())
        label.label = withoutBlanks(text.bursary + QLatin1Char(':') + text.awardname);
    // ok is false when awardcount is missing or is not a whole number; total then stays 0.
    label.ok = wholeNumber(withoutBlanks(ReadAwardCount(level)), &label.total);
    return label;
}

QString EncodeIniText(const QString &text)
{
    QString normal = text;
    // Every CRLF and lone CR becomes LF first, so each line break encodes as a single \n escape.
    // Doubling each backslash lets the decoder tell a literal backslash from an escape.
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString out;
    out.reserve(normal.size());
    for (const QChar c : normal) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else
            out += c;
    }
    return out;
}

QString DecodeIniText(const QString &value)
{
    QString out;
    out.reserve(value.size());
    // Backslash-n decodes to CRLF and a doubled backslash to one backslash. Any other backslash, a
    // trailing one included, is kept as it is. So "a\r\nb" survives a round trip, and a lone CR
    // comes back as CRLF.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(i + 1);
            if (next == QLatin1Char('n')) {
                out += QLatin1String("\r\n");
                ++i;
                continue;
            }
            if (next == QLatin1Char('\\')) {
                out += c;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// ---- Switches ---------------------------------------------------------------------

bool SwitchOn(const QString &name)
{
    // A switch is on only when its "set" key is exactly "1".
    return IniFile(SwitchIni()).ReadString(name, QStringLiteral("set")) == QLatin1String("1");
}

void SetSwitch(const QString &name, bool on)
{
    // Turning a switch off writes an empty value rather than "0".
    IniFile(SwitchIni()).WriteString(name, QStringLiteral("set"), on ? QStringLiteral("1") : QString());
}

QString MaskNumber(const QString &number, bool showFull)
{
    if (showFull)
        return number;
    // The first three and last four characters are kept, so "13812345678" shows as "138XXXX5678".
    return number.left(3) + QStringLiteral("XXXX") + number.right(4);
}

// ---- Red list ------------------------------------------------------------------------

bool IsDigits(const QString &text)
{
    // An empty string does not count as digits, and only ASCII 0 to 9 are accepted.
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QList<RedEntry> ReadRedList()
{
    QList<RedEntry> entries;
    for (const QString &line : ReadLines(RedFile())) {
        // Fields are separated by commas and blanks, as a comma text splits them.
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
        int level = 0;
        if (fields.size() >= 2 && wholeNumber(fields.at(1), &level))
            entries.append({fields.at(0), level});
    }
    return entries;
}

RedLineProblem CheckRedLines(const QStringList &lines)
{
    // Lines are scanned from the last to the first, so the line reported is the first bad one in
    // the file. The column is the line's end when the line has no comma, or the comma's position
    // when the text after the first comma is empty or not all digits.
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        const QString &line = lines.at(i);
        const int comma = int(line.indexOf(QLatin1Char(',')));
        if (comma < 0)
            return {i, int(line.size())};
        if (!IsDigits(line.mid(comma + 1)))
            return {i, comma};
    }
    return {};
}

bool IsParticipantLine(const QString &number, const QStringList &participants)
{
    return participants.contains(number);
}

// ---- Level dialog and rules dialog ------------------------------------------------------

SaveProblem SaveLevels(const QList<LevelText> &levels, bool noSend, bool noShowX)
{
    // The switches are written before any check, so they are kept even when the level save is
    // refused.
    SetSwitch(NoSend(), noSend);
    SetSwitch(NoShowX(), noShowX);

    IniFile ini(LevelIni());
    const auto named = [&](int level) {
        // Only a non-blank bursary makes a level named; an awardname alone does not.
        return level <= levels.size() && !levels.at(level - 1).bursary.trimmed().isEmpty();
    };
    for (int n = 1; n <= MaxLevels; ++n) {
        const QString section = LevelSection(n);
        if (named(n)) {
            const LevelText &level = levels.at(n - 1);
            ini.WriteString(section, QStringLiteral("bursary"), level.bursary);
            ini.WriteString(section, QStringLiteral("awardname"), level.awardname);
            ini.WriteString(section, QStringLiteral("smscontent"), EncodeIniText(level.smscontent));
            // Default counts are written only when the section has no awardcount, so rules already
            // set survive a save of the names.
            if (ini.ReadString(section, QStringLiteral("awardcount")).isEmpty()) {
                ini.WriteString(section, QStringLiteral("awardcount"), QString::number(DefaultAwardCount(n)));
                ini.WriteString(section, QStringLiteral("meiluncount"), QString::number(DefaultPerRound(n)));
            }
            continue;
        }
        // An unnamed level 1 is refused, and so is an unnamed level with a named level after it.
        // Sections before the refused one are already written by then. Unnamed trailing levels
        // have their sections erased.
        if (n == 1)
            return {QStringLiteral("第1项不能为空"), 1};
        bool laterNamed = false;
        for (int later = n + 1; later <= MaxLevels; ++later)
            laterNamed = laterNamed || named(later);
        if (laterNamed)
            return {LevelSection(n) + QStringLiteral("不能为空,请顺序添加各个奖项"), n};
        ini.EraseSection(section);
    }
    return {};
}

int RoundsOf(const QString &total, const QString &perRound)
{
    int t = 0, r = 0;
    // A negative total or a per-round count below 1 gives 0 rounds.
    if (!wholeNumber(total, &t) || !wholeNumber(perRound, &r) || t < 0 || r < 1)
        return 0;
    // Ceiling division: 10 winners at 3 per round gives 4 rounds.
    return (t + r - 1) / r;
}

QString RoundsText(const QString &total, const QString &perRound)
{
    int t = 0, r = 0;
    if (!wholeNumber(total, &t) || !wholeNumber(perRound, &r) || t < 0 || r < 1)
        return {};
    return QStringLiteral("共抽") + QString::number(RoundsOf(total, perRound)) + QStringLiteral("轮");
}

SaveProblem SaveRules(const QStringList &totals, const QStringList &perRounds, QStringList *skipped)
{
    IniFile ini(LevelIni());
    for (int n = 1; n <= MaxLevels; ++n) {
        const QString total = totals.value(n - 1).trimmed();
        const QString perRound = perRounds.value(n - 1).trimmed();
        const QString section = LevelSection(n);
        // Counts go only into sections that exist, and both values must be present and valid. A
        // row filled in for a missing section is only reported through skipped. Sections before a
        // failing one are already written.
        if (ini.SectionExists(section)) {
            if (total.isEmpty() || perRound.isEmpty())
                return {QStringLiteral("请设置") + LevelNumeral(n) + QStringLiteral("等奖及每轮抽奖人数"), n};
            int t = 0, r = 0;
            if (!wholeNumber(total, &t) || !wholeNumber(perRound, &r) || t < 0 || r < 1)
                return {LevelSection(n) + QStringLiteral("的人数应为整数，每轮至少抽1人"), n};
            ini.WriteString(section, QStringLiteral("awardcount"), QString::number(t));
            ini.WriteString(section, QStringLiteral("meiluncount"), QString::number(r));
        } else if (!total.isEmpty() && !perRound.isEmpty() && skipped) {
            skipped->append(QStringLiteral("请先设置第") + LevelNumeral(n) + QStringLiteral("个奖项，然后再设置规则"));
        }
    }
    return {};
}

int RulesParticipantCount()
{
    // Lines are counted, not compared: the result is the mobile list's line count minus the
    // blacklist's line count.
    return int(ReadLines(MobileFile()).size() - ReadLines(BlackFile()).size());
}

// ---- Appearance -------------------------------------------------------------------------

QString StyleText(const FontStyles &styles)
{
    QStringList names;
    if (styles.bold)
        names << QStringLiteral("fsBold");
    if (styles.italic)
        names << QStringLiteral("fsItalic");
    if (styles.underline)
        names << QStringLiteral("fsUnderline");
    if (styles.strikeOut)
        names << QStringLiteral("fsStrikeOut");
    // Bold and italic give "[fsBold,fsItalic]", and no styles give "[]".
    return QLatin1Char('[') + names.join(QLatin1Char(',')) + QLatin1Char(']');
}

FontStyles ParseStyleText(const QString &text)
{
    FontStyles styles;
    // Matching by substring means the order and separators of the names do not matter.
    styles.bold = text.contains(QLatin1String("fsBold"));
    styles.italic = text.contains(QLatin1String("fsItalic"));
    styles.underline = text.contains(QLatin1String("fsUnderline"));
    styles.strikeOut = text.contains(QLatin1String("fsStrikeOut"));
    return styles;
}

QString DefaultResultFileName()
{
    // The name is today's date as eight digits, year first, followed by "抽奖.txt".
    return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("抽奖.txt");
}

} // namespace Draw
