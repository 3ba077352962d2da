#pragma once
// The number segment generator: lists of mobile numbers for a mass send,
// either a numeric range (start, length, step) or every ending 0000-9999
// under chosen 7-digit prefixes, filtered by digit rules on the last four
// digits, written to telSeg.txt ("phone", then one number a line, CR LF).
#include <QString>
#include <QStringList>

#include <array>

// The twelve patterns of the last four digits d1 d2 d3 d4 (d4 the last).
// "AB": the second is one more than the first (9 is never followed by 0).
inline const QStringList &SegmentPatternNames()
{
    static const QStringList names{"AABB", "?AAA", "??AA", "AAAA", "ABCD", "?ABC",
                                   "?AAB", "AAAB", "AAA?", "BAAA", "AARR", "?AA?"};
    return names;
}
// True when last4 (four digits) matches pattern i of SegmentPatternNames.
bool MatchesSegmentPattern(int pattern, const QString &last4);

// Positions are counted from the end: 0 = "倒数第一位" (the last digit) to
// 3 = "倒数第四位".
struct TDigitRules {
    std::array<bool, 4> Required{};      // "必含" switched on
    std::array<QString, 4> RequiredDigits; // the digits one of which must stand there
    std::array<bool, 12> Patterns{};     // "后四位生成规则"
    bool anyPattern() const;
};

struct TSegmentTests {
    std::array<bool, 4> Exclude{};       // "号码限制"
    std::array<QString, 4> ExcludeDigit; // the one digit excluded at that position
    TDigitRules Rules;
};

// The pattern test (panduanguize): true when last4 matches a switched-on pattern.
bool panduanguize(const TDigitRules &rules, const QString &last4);
// Exclusions, then required digits, then (when any is on) the patterns.
bool PassesSegmentTests(const TSegmentTests &tests, const QString &last4);

// The most numbers one generation may produce; a larger request is refused.
constexpr qint64 MaxSegmentNumbers = 1000000;

// Range mode. The input texts as typed; *error gets the message to show
// (empty when the numbers were made), *field the index of the field to focus
// (0 start, 1 length, 2 step). Tests look at the 8th to 11th digits.
bool GenerateRange(const QString &start, const QString &length, const QString &step, const TSegmentTests &tests,
                   QStringList *numbers, QString *error, int *field);
// Prefix mode: every selected prefix (its first seven characters) in order,
// endings 0000 to 9999 that pass the tests.
QStringList GeneratePrefixes(const QStringList &prefixes, const TSegmentTests &tests);
// Writes telSeg.txt in the program folder, replacing it.
bool WriteSegmentFile(const QStringList &numbers);
