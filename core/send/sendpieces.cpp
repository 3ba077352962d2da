// The pieces of the SMS send engine (sendengine.h) that others use too: the
// wire form of a number, the part marks, the parts of a text, the batch
// plan, the batch marker and the plain lines of the day's log.
#include "send/sendengine.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "delphiformat.h"
#include "gbk.h"
#include "send/sendstate.h"
#include "data/textroutines.h"

#include <QDateTime>

#include <limits>

namespace {

// True when every character is below 0x80, so each takes one byte on the wire; an empty text
// counts as single-byte.
bool SingleByteText(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

} // namespace

// The cut comes before the removals, so a removal shortens the result below the cut:
// "12345678901#23" is cut to "12345678901#2" and sent as "123456789012". A number with any
// character at or above 0x80 after the first cut keeps only 6 characters.
QString WireNumber(const QString &stored)
{
    QString number = TruncateChars(stored, 13);
    if (!SingleByteText(number))
        number = TruncateChars(number, 6);
    number.remove(QLatin1Char('#'));
    number.remove(QLatin1Char(','));
    number.remove(QLatin1Char('<'));
    return number;
}

namespace {

// Accepts one to three ASCII digits with no leading zero, so "0", "07" and "1234" are rejected.
bool isMarkNumber(const QString &text, qsizetype from, qsizetype to)
{
    const qsizetype n = to - from;
    if (n < 1 || n > 3 || text.at(from) == QLatin1Char('0'))
        return false;
    for (qsizetype i = from; i < to; ++i)
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    return true;
}

// Length of the part mark "(i/n)" that starts at i, or 0.
qsizetype markLengthAt(const QString &text, qsizetype i)
{
    if (text.at(i) != QLatin1Char('('))
        return 0;
    // The distance limits of 4 allow at most three digits on each side. In "(2/13)" the slash is
    // at i+2 and the close at i+5, giving length 6.
    const qsizetype slash = text.indexOf(QLatin1Char('/'), i + 1);
    if (slash < 0 || slash - i > 4 || !isMarkNumber(text, i + 1, slash))
        return 0;
    const qsizetype close = text.indexOf(QLatin1Char(')'), slash + 1);
    if (close < 0 || close - slash > 4 || !isMarkNumber(text, slash + 1, close))
        return 0;
    return close - i + 1;
}

} // namespace

// Scans left to right and jumps over each mark found: "Hi(1/2) there" becomes "Hi there", while
// "(0/2)" or "(1/2" stay as text.
QString RemoveSmsPartMarks(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = markLengthAt(text, i);
        if (n > 0) {
            i += n;
            continue;
        }
        result += text.at(i++);
    }
    return result;
}

// The "[signature]" block's SMS character count s is taken off the part length so that the block
// still fits once appended. For example, with s = 5, single-byte text and a single-byte signature
// are split at 135. Other text in signature mode is split at SmsLength - 5.
QStringList SmsSendParts(const TSmsSendJob &job, bool fixedLine)
{
    QStringList parts;
    const QString block = QStringLiteral("[") + CompanySignature + QStringLiteral("]");
    const int s = SmsCharCount(block);
    QString suffix;
    if (!fixedLine) {
        if (SignatureMode && job.SignedContent)
            SplitByLength(job.Text, parts,
                          SingleByteText(job.Text) && SingleByteText(CompanySignature) ? 140 - s : SmsLength - s);
        else if (SingleByteText(job.Text))
            SplitByLength(job.Text, parts, 140);
        else
            SplitSmsParts(job.Text, parts);
        if (!CompanySignature.isEmpty() && job.SignedContent)
            suffix = block;
    } else {
        // On a fixed line the part marks are removed first when the job asks. The block is
        // appended only when AppendSignature, SignatureMode and SignedContent are all set.
        const QString text = job.RemovePartMarks ? RemoveSmsPartMarks(job.Text) : job.Text;
        const bool signedParts = job.AppendSignature && SignatureMode && job.SignedContent;
        if (signedParts)
            SplitByLength(text, parts, PhsSmsLength - s);
        else
            SplitPhsParts(text, parts);
        if (signedParts)
            suffix = block;
    }
    // When no block applies, the suffix is empty and the parts are left as split.
    for (QString &part : parts)
        part += suffix;
    return parts;
}

// Each item after the first in a batch costs one more byte for its separator. With limit 3 and
// budget 25, lengths 11, 11 and 11 give 11, then 23, then 35 > 25, so [2] closes and 11 opens. An
// item over budget still forms a batch alone.
void BatchPlanner::add(int length)
{
    const qint64 grown = m_bytes + (m_count > 0 ? 1 : 0) + length;
    if (m_count > 0 && (m_count >= m_limit || grown > m_budget)) {
        m_plan << m_count;
        m_count = 0;
        m_bytes = 0;
    }
    m_bytes += (m_count > 0 ? 1 : 0) + length;
    ++m_count;
}

// The closed batches plus the open one, without resetting; the list is empty when nothing was
// added.
QList<int> BatchPlanner::plan() const
{
    QList<int> plan = m_plan;
    if (m_count > 0)
        plan << m_count;
    return plan;
}

// The GBK byte count once any character is non-ASCII; otherwise one byte per character.
int WireLength(const QString &number)
{
    for (const QChar c : number)
        if (c.unicode() >= 0x80)
            return int(ToGbk(number).size());
    return int(number.size());
}

QList<int> PlanBatches(const QStringList &numbers, int batchSize, int listBudget)
{
    BatchPlanner planner(batchSize, listBudget);
    for (const QString &number : numbers)
        planner.add(WireLength(number));
    return planner.plan();
}

QString BatchMarker()
{
    return BatchMarkerAt(QDateTime::currentMSecsSinceEpoch());
}

QString BatchMarkerAt(qint64 msecsSinceEpoch)
{
    // Local time costs a time-zone lookup: a send marks a batch every few
    // hundred microseconds, so the month-to-second part is made once per
    // second (a zone's offset changes only on a whole second) and the
    // milliseconds are appended.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local QString head;
    // Floor division keeps ms within 0..999 for times before the epoch: -1 ms gives s = -1 and ms
    // = 999.
    const qint64 s = msecsSinceEpoch >= 0 ? msecsSinceEpoch / 1000 : -((-msecsSinceEpoch + 999) / 1000);
    if (s != second) {
        head = FormatDateTime(QStringLiteral("mmddhhMMss"), QDateTime::fromMSecsSinceEpoch(s * 1000));
        second = s;
    }
    // For example, 1500 ms gives head + "500"; the three digits are zero-padded.
    const int ms = int(msecsSinceEpoch - s * 1000);
    return head + QLatin1Char(char('0' + ms / 100)) + QLatin1Char(char('0' + ms / 10 % 10)) +
           QLatin1Char(char('0' + ms % 10));
}

void WriteDailyLogPlain(const QString &text)
{
    AppendDailyLogBytes(ToGbk(text) + "\r\n", QDateTime::currentDateTime());
}

void WriteDailyLogWire(const QString &head, const QByteArray &wire)
{
    const QDateTime now = QDateTime::currentDateTime();
    // A single moment is read so that the line's stamp and the log the bytes go to agree. The wire
    // bytes are appended as they are, without GBK encoding.
    AppendDailyLogBytes(ToGbk(DailyLogLine(head, now)) + wire + "\r\n", now);
}
