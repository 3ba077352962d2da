#include "data/textroutines.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "delphiformat.h"
#include "gbk.h"
#include "ownerfiles.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace {

// Index of the character after the one that starts at pos.
qsizetype NextChar(const QString &text, qsizetype pos)
{
    if (text.at(pos).isHighSurrogate() && pos + 1 < text.size() && text.at(pos + 1).isLowSurrogate())
        return pos + 2;
    return pos + 1;
}

// Index just behind the first n characters of text (text.size() when shorter).
qsizetype EndOfChars(const QString &text, int n)
{
    qsizetype pos = 0;
    for (int i = 0; i < n && pos < text.size(); ++i)
        pos = NextChar(text, pos);
    return pos;
}

const QString CrLf = QStringLiteral("\r\n");

} // namespace

// ---- Characters and message parts -----------------------------------------

int SmsCharCount(const QString &text)
{
    int count = 0;
    for (qsizetype pos = 0; pos < text.size(); pos = NextChar(text, pos))
        ++count;
    return count;
}

QStringList SplitString(const QString &text, const QString &separator)
{
    if (text.isEmpty())
        return {};
    if (separator.isEmpty())
        return {text};
    return text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

void SplitByLength(const QString &text, QStringList &parts, int partSize)
{
    if (partSize < 1)
        return;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        for (int i = 0; i < partSize && end < text.size(); ++i)
            end = NextChar(text, end);
        parts.append(text.mid(start, end - start));
        start = end;
    }
}

void SplitSmsParts(const QString &text, QStringList &parts)
{
    SplitByLength(text, parts, SmsLength);
}

void SplitPhsParts(const QString &text, QStringList &parts)
{
    SplitByLength(text, parts, PhsSmsLength);
}

QString TruncateChars(const QString &text, int n)
{
    if (n < 1)
        return QString();
    return text.left(EndOfChars(text, n));
}

QString CharCounterText(int typed)
{
    return QStringLiteral("(最多70个字 已输入%1个字符，剩余%2个字符)").arg(typed).arg(SmsLength - typed);
}

// ---- Numbers and names ------------------------------------------------------

bool IsPhoneNumber(const QString &text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const qsizetype length = text.size();
    if ((length == 11 || length == 12) && text.at(0) == QLatin1Char('0'))
        return true;
    return length == 11 && text.at(0) == QLatin1Char('1')
        && (text.at(1) == QLatin1Char('3') || text.at(1) == QLatin1Char('5') || text.at(1) == QLatin1Char('8'));
}

QString ContainsPattern(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

QString PinyinInitial(const QString &text)
{
    if (text.isEmpty())
        return QString();

    struct Range {
        char letter;
        int from;
        int to;
    };
    static constexpr Range Table[] = {
        {'A', 45217, 45252}, {'B', 45253, 45760}, {'C', 45761, 46317}, {'D', 46318, 46825},
        {'E', 46826, 47009}, {'F', 47010, 47296}, {'G', 47297, 47613}, {'H', 47614, 48118},
        {'J', 48119, 49061}, {'K', 49062, 49323}, {'L', 49324, 49895}, {'M', 49896, 50370},
        {'N', 50371, 50613}, {'O', 50614, 50621}, {'P', 50622, 50905}, {'Q', 50906, 51386},
        {'R', 51387, 51445}, {'S', 51446, 52217}, {'T', 52218, 52697}, {'W', 52698, 52979},
        {'X', 52980, 53640}, {'Y', 53689, 54480}, {'Z', 54481, 55289},
    };

    // The GBK bytes of the first character; a one-byte character has 0 as its second byte.
    const QString first = text.left(NextChar(text, 0));
    const QByteArray bytes = ToGbk(first);
    if (bytes.isEmpty())
        return QStringLiteral(" ");
    const int b1 = static_cast<unsigned char>(bytes.at(0));
    const int b2 = bytes.size() > 1 ? static_cast<unsigned char>(bytes.at(1)) : 0;
    const int code = b1 * 256 + b2;
    for (const Range &range : Table) {
        if (code >= range.from && code <= range.to)
            return QString(QLatin1Char(range.letter));
    }
    if (b1 >= 65 && b1 <= 122)
        return QString(QLatin1Char(static_cast<char>(b1)));
    return QStringLiteral(" ");
}

// ---- Text files ----------------------------------------------------------------

namespace {

// Append text + CR LF in GBK.
bool AppendLine(const QString &text, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = ToGbk(text + CrLf);
    return file.write(bytes) == bytes.size();
}

} // namespace

void WriteTextFile(const QString &text, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(ToGbk(text + CrLf));
}

void AppendTextLine(const QString &text, const QString &fileName)
{
    AppendLine(text, fileName);
}

QString NowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString DailyLogFileName(const QDateTime &when)
{
    // A send logs every batch: the folder is searched for the day's file
    // (any case) once per day and program folder.
    static QString folder;
    static QString day;
    static QString path;
    const QString name = FormatDateTime(QStringLiteral("yyyy-mm-dd"), when) + QStringLiteral(".txt");
    if (name != day || folder != AppDir()) {
        folder = AppDir();
        day = name;
        path = AppFile(name);
    }
    return path;
}

QString DailyLogLine(const QString &text, const QDateTime &when)
{
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:MM:ss"), when) + QLatin1Char('|') + text;
}

void WriteDailyLog(const QString &text)
{
    WriteDailyLog(text, QDateTime::currentDateTime());
}

namespace {

// The day's log file a DailyLogHold keeps open (none while no hold lives).
struct HeldDailyLog {
    int holds = 0;
    std::unique_ptr<QFile> file;
};

HeldDailyLog &HeldLog()
{
    static HeldDailyLog held;
    return held;
}

} // namespace

DailyLogHold::DailyLogHold()
{
    HeldDailyLog &held = HeldLog();
    if (held.holds++ > 0)
        return;
    // Unbuffered: each line goes to the file as it is written, as it did
    // when the file was opened for the line.
    auto file = std::make_unique<QFile>(DailyLogFileName(QDateTime::currentDateTime()));
    if (OwnerOnly::Open(*file, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        held.file = std::move(file);
}

DailyLogHold::~DailyLogHold()
{
    HeldDailyLog &held = HeldLog();
    if (--held.holds == 0)
        held.file.reset();
}

void AppendDailyLogBytes(const QByteArray &bytes, const QDateTime &when)
{
    if (QFile *held = HeldLog().file.get()) {
        held->write(bytes);
        return;
    }
    QFile file(DailyLogFileName(when));
    if (OwnerOnly::Open(file, QIODevice::WriteOnly | QIODevice::Append))
        file.write(bytes);
}

void WriteDailyLog(const QString &text, const QDateTime &when)
{
    AppendDailyLogBytes(ToGbk(DailyLogLine(text, when) + CrLf), when);
}

void AppendLog(const QString &text, const QString &fileName)
{
    if (TraceLogOn)
        AppendLine(text, fileName);
}

// ---- Sorting with progress ---------------------------------------------------

bool SortWithProgress(QStringList &list, const SortProgress &progress)
{
    const int count = int(list.size());
    if (count < 2)
        return true;

    // Sort keys: the GBK bytes, then the original position, so that no two
    // keys are equal and the result is that of a stable sort on the bytes.
    struct Key {
        QByteArray bytes;
        int index;
    };
    std::vector<Key> keys;
    keys.reserve(count);
    for (int i = 0; i < count; ++i)
        keys.push_back({ToGbk(list.at(i)), i});
    const auto less = [](const Key &a, const Key &b) {
        const int order = a.bytes.compare(b.bytes); // unsigned bytes, as memcmp
        return order < 0 || (order == 0 && a.index < b.index);
    };

    // Heap sort: every pass moves the largest remaining key to the end of the
    // unsorted range, like a selection sort, at O(log n) per pass. The list
    // itself is only touched once every pass has run.
    std::make_heap(keys.begin(), keys.end(), less);
    auto end = keys.end();
    for (int pass = 0; end - keys.begin() > 1; ++pass, --end) {
        if (pass % 500 == 0 && progress && !progress(pass, count))
            return false;
        std::pop_heap(keys.begin(), end, less);
    }

    QStringList sorted;
    sorted.reserve(count);
    for (const Key &key : keys)
        sorted.append(list.at(key.index));
    list.swap(sorted);
    return true;
}

QString SortProgressCaption()
{
    return QStringLiteral("系统正在过滤重复手机...");
}

QString SortProgressText(int pass, int count)
{
    return QStringLiteral("排序进度:%1/%2").arg(pass + 1).arg(count);
}

// ---- System ----------------------------------------------------------------

QString GetSystemProxy()
{
    QByteArray setting = qgetenv("http_proxy");
    if (setting.trimmed().isEmpty())
        setting = qgetenv("HTTP_PROXY");
    QString value = QString::fromLocal8Bit(setting).trimmed();
    if (value.isEmpty())
        return QString();
    if (!value.contains(QLatin1String("://")))
        value.prepend(QLatin1String("http://"));
    const QUrl url(value, QUrl::TolerantMode);
    QString host = url.host();
    if (!url.isValid() || host.isEmpty())
        return QString();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const int port = url.port();
    return port > 0 ? host + QLatin1Char(':') + QString::number(port) : host;
}
