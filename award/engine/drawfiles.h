#pragma once
// The prize draw's own files in the program folder, and the rules of its
// settings dialogs. Everything the draw keeps between runs lives here:
//
//   mobile.txt        the participants, one number per line
//   blackperson.txt   the blacklist, one number per line
//   redperson.txt     the red list, "number,level" per line
//   curMobile.txt     the running result list (rewritten after every line)
//   awardname.ini     one section "第n项" per prize level (n = 1..8) with
//                     bursary, awardname, smscontent, awardcount, meiluncount
//   awardset.ini      switches NoSend, NoShowX, IsPop, IsNoLeft: section, key
//                     "set", "1" = on
//   setSystemParam.ini appearance: [backimage] imagepath, [fontset] size,
//                     color, name, style
//
// Text files are GBK with CR LF line ends. An ini value is one line: an SMS
// text's line breaks are kept as "\n" (and a backslash as "\\") inside the
// value, so a text of several lines comes back whole.
#include <QList>
#include <QString>
#include <QStringList>

namespace Draw {

constexpr int MaxLevels = 8;

// File names, resolved under the program folder.
QString MobileFile();
QString BlackFile();
QString RedFile();
QString CurrentResultFile();
QString LevelIni();
QString SwitchIni();
QString AppearanceIni();

// Lines of a GBK text file, ended by CR LF, LF or CR; a missing file gives no
// lines. A final line end does not make an empty last line.
QStringList ReadLines(const QString &path);

// Calls take(begin, end) for each line of the characters from p to end (QChar
// or bytes), in one pass, as ReadLines splits them: lines end at CR LF, LF or
// CR, and a final line end makes no empty last line.
template <typename Char, typename Take>
void ForEachLine(const Char *p, const Char *const end, Take take)
{
    while (p < end) {
        const Char *lineEnd = p;
        while (lineEnd < end && *lineEnd != Char(u'\n') && *lineEnd != Char(u'\r'))
            ++lineEnd;
        take(p, lineEnd);
        p = lineEnd;
        if (p < end)
            p += (*p == Char(u'\r') && p + 1 < end && p[1] == Char(u'\n')) ? 2 : 1;
    }
}

// Writes the lines, each ended by CR LF, replacing the file in one step.
bool WriteLines(const QString &path, const QStringList &lines);
// Writes text as it stands (GBK), replacing the file in one step.
bool WriteText(const QString &path, const QString &text);
// The same for a file rewritten many times a minute (the running results):
// replaced in one step, but not flushed to the disk each time.
bool ReplaceText(const QString &path, const QString &text);

// ---- Levels (awardname.ini) --------------------------------------------------

// "第" + n + "项".
QString LevelSection(int level);
// Chinese numeral of a level: 一 .. 八.
QString LevelNumeral(int level);

struct LevelText {
    QString bursary;    // 奖项名称
    QString awardname;  // 奖品名称
    QString smscontent; // 短信内容, empty = no SMS
};
LevelText ReadLevelText(int level);
// The total and per-round texts as stored ("" when missing).
QString ReadAwardCount(int level);
QString ReadPerRound(int level);
// Number of sections of awardname.ini.
int LevelSectionCount();

// The default total and per-round count of a level saved for the first time.
int DefaultAwardCount(int level);
int DefaultPerRound(int level);

// How a level is named on screen and in the results: bursary + ":" +
// awardname when either is not blank, else empty; every blank removed. The
// total is kept apart, so a comma in a name changes nothing.
struct LevelLabel {
    QString label;
    int total = 0;
    bool ok = false; // the total is a whole number
};
LevelLabel ReadLevelLabel(int level);

// Line breaks inside an ini value.
QString EncodeIniText(const QString &text);
QString DecodeIniText(const QString &value);

// ---- Switches (awardset.ini) ---------------------------------------------------

bool SwitchOn(const QString &name);
void SetSwitch(const QString &name, bool on);
inline QString NoSend() { return QStringLiteral("NoSend"); }
inline QString NoShowX() { return QStringLiteral("NoShowX"); }
inline QString IsPop() { return QStringLiteral("IsPop"); }
inline QString IsNoLeft() { return QStringLiteral("IsNoLeft"); }

// The shown form of a number: unless showFull, its first 3 characters, "XXXX"
// and its last 4 characters. Only the screen is masked.
QString MaskNumber(const QString &number, bool showFull);

// ---- Red list --------------------------------------------------------------------

struct RedEntry {
    QString number;
    int level = 0;
};
// Entries of redperson.txt in file order; a line whose level is not a whole
// number is left out.
QList<RedEntry> ReadRedList();
bool IsDigits(const QString &text);

// The first line (from the last to the first) that is not "number,level":
// index of the line and where the caret goes (the line's end without a comma,
// else the comma); -1 when all lines are good.
struct RedLineProblem {
    int line = -1;
    int caret = 0;
};
RedLineProblem CheckRedLines(const QStringList &lines);
// A number may go on the red list when it is one of the participant lines.
bool IsParticipantLine(const QString &number, const QStringList &participants);

// ---- Level dialog and rules dialog -------------------------------------------------

struct SaveProblem {
    QString message;  // empty: saved
    int level = 0;    // the level whose field gets the focus (1-based)
};
// Saves the switches, then the levels in order, as the level dialog does:
// level 1 must be named; a gap before a named level stops the save; unnamed
// levels after the last named one lose their section; a level saved for the
// first time gets its default counts. A prize name may hold any text.
SaveProblem SaveLevels(const QList<LevelText> &levels, bool noSend, bool noShowX);

// The number of rounds of a level: rounds of perRound winners and a last
// round of what is left, so that the level draws exactly its total. 0 when
// the texts are not whole numbers, the total is negative or perRound < 1.
int RoundsOf(const QString &total, const QString &perRound);
// "共抽" + n + "轮", or empty when the two texts give no rounds.
QString RoundsText(const QString &total, const QString &perRound);

// Saves the rules of the levels that have a section: both counts must be
// filled, the total a whole number of at least 0 and the per-round count at
// least 1. A level without a section gets a message and is skipped.
SaveProblem SaveRules(const QStringList &totals, const QStringList &perRounds, QStringList *skipped = nullptr);

// Participants as the rules dialog counts them: lines of mobile.txt less
// lines of blackperson.txt.
int RulesParticipantCount();

// ---- Appearance (setSystemParam.ini) --------------------------------------------

struct FontStyles {
    bool bold = false, italic = false, underline = false, strikeOut = false;
};
// "[fsBold,fsItalic]" and back; a style is on when its name occurs anywhere.
QString StyleText(const FontStyles &styles);
FontStyles ParseStyleText(const QString &text);

// Participants and results on screen use this date format in the default
// name of a saved result file: today as "yyyyMMdd" + "抽奖.txt".
QString DefaultResultFileName();

} // namespace Draw
