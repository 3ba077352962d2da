/*
 * Tests four-digit endings against exclusions, required digits and twelve patterns, and uses those
 * tests to build number lists from a range or from prefixes before writing them to the segment
 * file. PassesSegmentTests is the one filter both generators call, and it reaches the patterns
 * through panduanguize and MatchesSegmentPattern.
 */
#include "core/contacts/numbersegments.h"

#include "appfiles.h"
#include "core/contacts/numberarea.h"

#include <QSaveFile>

bool TDigitRules::anyPattern() const
{
    for (bool on : Patterns)
        if (on)
            return true;
    return false;
}

bool MatchesSegmentPattern(int pattern, const QString &last4)
{
    // Anything but exactly four digit characters matches no pattern.
    if (last4.size() != 4)
        return false;
    int d[4];
    for (int i = 0; i < 4; ++i) {
        if (!last4.at(i).isDigit())
            return false;
        d[i] = last4.at(i).digitValue();
    }
    const int d1 = d[0], d2 = d[1], d3 = d[2], d4 = d[3];
    switch (pattern) {
    // Each case reads the pattern's letters against d1 to d4: 1122 matches case 0 because d3 is d2
    // plus one, while 1133 fails case 0 but matches cases 2 and 10.
    case 0: return d1 == d2 && d3 == d4 && d3 == d2 + 1;               // AABB
    case 1: return d2 == d3 && d3 == d4;                               // ?AAA
    case 2: return d3 == d4;                                           // ??AA
    case 3: return d1 == d2 && d2 == d3 && d3 == d4;                   // AAAA
    case 4: return d2 == d1 + 1 && d3 == d2 + 1 && d4 == d3 + 1;       // ABCD
    case 5: return d3 == d2 + 1 && d4 == d3 + 1;                       // ?ABC
    case 6: return d2 == d3 && d4 == d3 + 1;                           // ?AAB
    case 7: return d1 == d2 && d2 == d3 && d4 == d3 + 1;               // AAAB
    case 8: return d1 == d2 && d2 == d3;                               // AAA?
    case 9: return d2 == d3 && d3 == d4 && d1 == d2 + 1;               // BAAA
    case 10: return d1 == d2 && d3 == d4;                              // AARR
    case 11: return d2 == d3;                                          // ?AA?
    default: return false;
    }
}

bool panduanguize(const TDigitRules &rules, const QString &last4)
{
    for (int i = 0; i < 12; ++i)
        if (rules.Patterns[size_t(i)] && MatchesSegmentPattern(i, last4))
            return true;
    return false;
}

bool PassesSegmentTests(const TSegmentTests &tests, const QString &last4)
{
    if (last4.size() != 4)
        return false;
    // Position p counted from the end is character 3 - p of the last four.
    for (int p = 0; p < 4; ++p) {
        const QChar digit = last4.at(3 - p);
        const QString &excluded = tests.ExcludeDigit[size_t(p)];
        // Only the first character of ExcludeDigit counts and an empty one excludes nothing; with
        // position 0 set to 4, the ending 1234 is rejected.
        if (tests.Exclude[size_t(p)] && !excluded.isEmpty() && digit == excluded.at(0))
            return false;
    }
    for (int p = 0; p < 4; ++p) {
        // A switched-on position whose digit list is empty rejects every ending.
        if (tests.Rules.Required[size_t(p)] && !tests.Rules.RequiredDigits[size_t(p)].contains(last4.at(3 - p)))
            return false;
    }
    // With no pattern switched on, the patterns do not filter at all.
    return !tests.Rules.anyPattern() || panduanguize(tests.Rules, last4);
}

bool GenerateRange(const QString &start, const QString &length, const QString &step, const TSegmentTests &tests,
                   QStringList *numbers, QString *error, int *field)
{
    numbers->clear();
    error->clear();
    auto fail = [error, field](const QString &text, int which) {
        *error = text;
        *field = which;
        return false;
    };
    const QString s = start.trimmed();
    if (s.isEmpty())
        return fail(QStringLiteral("起始号码不能为空"), 0);
    if (s.size() != 11)
        return fail(QStringLiteral("起始号码长度应为11位"), 0);
    if (length.trimmed().isEmpty())
        return fail(QStringLiteral("生成数量不能为空"), 1);
    if (step.trimmed().isEmpty())
        return fail(QStringLiteral("生成步长不能为空"), 2);
    bool ok1 = false, ok2 = false, ok3 = false;
    const qint64 first = s.toLongLong(&ok1);
    const qint64 count = length.trimmed().toLongLong(&ok2);
    const qint64 by = step.trimmed().toLongLong(&ok3);
    // A start that is not a number reuses the start-length message and focus.
    if (!ok1)
        return fail(QStringLiteral("起始号码长度应为11位"), 0);
    if (!ok3 || by <= 0)
        return fail(QStringLiteral("生成步长应大于0"), 2);
    if (!ok2)
        return fail(QStringLiteral("生成数量不能为空"), 1);
    // Every step is one number made: refuse what would not fit in memory.
    if ((count + by - 1) / by > MaxSegmentNumbers)
        return fail(QStringLiteral("生成数量过大，一次最多生成%1个号码").arg(MaxSegmentNumbers), 1);
    const qint64 last = first + count - 1;
    for (qint64 n = first; n <= last; n += by) {
        const QString text = QString::number(n);
        // The tests see characters 8 to 11 of the number's decimal text.
        if (PassesSegmentTests(tests, text.mid(7, 4)))
            numbers->append(text);
    }
    return true;
}

QStringList GeneratePrefixes(const QStringList &prefixes, const TSegmentTests &tests)
{
    QStringList numbers;
    for (const QString &item : prefixes) {
        const QString prefix = item.left(7);
        for (int i = 0; i <= 9999; ++i) {
            // Zero-padded, so 42 becomes 0042; each prefix gives up to 10,000 numbers, and no
            // overall limit is applied here.
            const QString last4 = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
            if (PassesSegmentTests(tests, last4))
                numbers << prefix + last4;
        }
    }
    return numbers;
}

bool WriteSegmentFile(const QStringList &numbers)
{
    QByteArray text("phone\r\n");
    // Eleven digits plus CR LF per number, and seven bytes for the header.
    text.reserve(qsizetype(numbers.size()) * 13 + 7);
    for (const QString &n : numbers)
        text += n.toLatin1() + "\r\n";
    // QSaveFile keeps the old file unless commit() succeeds.
    QSaveFile file(AppFile(SegmentFileName()));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    return file.commit();
}
