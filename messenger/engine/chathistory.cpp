/*
 * Turns chat records into HTML for the display and into XML entries of one history file per
 * conversation, and reads those files back. Write picks the file from the own id, the peer and the
 * group, FromRecord makes the entry, and Append writes it in front of the closing "</Log>" through
 * a descriptor kept open in a table of at most 16, guarded by a mutex. Index::open scans a file
 * block by block for the offset of each "<Message " and of the last "</Log>"; messages() reads the
 * bytes between two offsets and parses them with parseEntries. Text is written as GB2312 with
 * character references for anything beyond it; reading decodes UTF-8 or GB18030, as the file's
 * head says.
 */
#include "messenger/engine/chathistory.h"

#include "messenger/engine/chatfaces.h"
#include "ownerfiles.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isBreak(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// A web address at pos: its length, or 0.
qsizetype linkAt(const QString &text, qsizetype pos)
{
    const QStringView rest = QStringView(text).mid(pos);
    if (!rest.startsWith(QLatin1String("http://")) && !rest.startsWith(QLatin1String("https://")))
        return 0;
    qsizetype end = pos;
    // The address runs up to the first whitespace or the end of the text, so punctuation before
    // the next space is taken into it.
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    const QUrl url(text.mid(pos, end - pos), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return 0;
    return end - pos;
}

// What a font name may hold inside a style attribute: no quote, semicolon or bracket.
QString safeFontName(const QString &name)
{
    // "Times New Roman" passes unchanged; a ';', quote or bracket in a name is dropped, so the
    // name cannot end the style attribute or add properties to it.
    QString out;
    for (const QChar c : name) {
        if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_'))
            out += c;
    }
    return out;
}

QStringEncoder &historyEncoder()
{
    // Each thread has its own encoder, so callers on different threads never share its state.
    static thread_local QStringEncoder gbk("GBK");
    return gbk;
}

// Text for the history file: XML-escaped, in GB2312, every character GB2312
// cannot hold as a character reference, characters XML cannot carry as "?".
QByteArray xmlBytes(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        case '"': escaped += QLatin1String("&quot;"); break;
        // A raw '\r' would be turned into a line feed by the XML reader's line-end handling; as a
        // reference it reads back as '\r'.
        case '\r': escaped += QLatin1String("&#13;"); break;
        default:
            // Control characters other than tab and line feed cannot appear in XML 1.0, so each is
            // written as '?'.
            if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t'))
                escaped += QLatin1Char('?');
            else
                escaped += c;
        }
    }
    bool ascii = true;
    for (const QChar c : escaped)
        ascii = ascii && c.unicode() < 0x80;
    // ASCII bytes are the same in GB2312, so text that is ASCII only skips the per-character
    // encoding.
    if (ascii)
        return escaped.toLatin1();
    QStringEncoder &encoder = historyEncoder();
    QByteArray out;
    out.reserve(escaped.size() * 2);
    // The decoder checks the round trip: a character goes out as raw bytes only when they decode
    // back to that same character.
    static thread_local QStringDecoder decoder("GB18030");
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped.at(i);
        if (c.unicode() < 0x80) {
            out += char(c.unicode());
            continue;
        }
        // A surrogate pair is one character.
        qsizetype n = 1;
        // A character outside the basic plane is handled as its two halves together, so one
        // reference is written for it and not two.
        if (c.isHighSurrogate() && i + 1 < escaped.size() && escaped.at(i + 1).isLowSurrogate())
            n = 2;
        const QString one = escaped.mid(i, n);
        const QByteArray bytes = encoder.encode(one);
        // GB2312 proper: two bytes, each 0xA1..0xFE (what GBK adds beyond it is referenced instead).
        const bool gb2312 = bytes.size() == 2 && uchar(bytes[0]) >= 0xA1 && uchar(bytes[0]) <= 0xFE &&
                            uchar(bytes[1]) >= 0xA1 && uchar(bytes[1]) <= 0xFE;
        // A character that does not pass either check is written as a hexadecimal reference:
        // U+1F600 cannot be encoded as two bytes in that range and becomes "&#x1f600;".
        if (gb2312 && decoder.decode(bytes) == one) {
            out += bytes;
        } else {
            const uint code = n == 2 ? QChar::surrogateToUcs4(one.at(0), one.at(1)) : c.unicode();
            out += "&#x" + QByteArray::number(code, 16) + ';';
        }
        // Skips the low half of a pair that was just handled.
        i += n - 1;
    }
    return out;
}

// A history file in UTF-8 (by its byte-order mark or declaration); else GB2312.
bool isUtf8History(const QByteArray &bytes)
{
    // Only the first 80 bytes are checked for the declaration; lowercasing lets "UTF-8" match as
    // well.
    return bytes.startsWith("\xEF\xBB\xBF") || bytes.left(80).toLower().contains("encoding=\"utf-8\"");
}

} // namespace

QString LinkHtml(const QString &href, const QString &title, const QString &text)
{
    return QStringLiteral("<a href=\"%1\" title=\"%2\">%3</a>").arg(href.toHtmlEscaped(), title, text);
}

QString TextToHtml(const QString &text)
{
    QString html;
    html.reserve(text.size() * 2);
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (const qsizetype link = linkAt(text, i)) {
            const QString address = text.mid(i, link).toHtmlEscaped();
            html += QLatin1String("<a href=\"") + address + QLatin1String("\" target=\"_blank\"><font color=\"#0000ff\">") +
                    address + QLatin1String("</font></a>");
            i += link;
            continue;
        }
        if (const int face = FaceCodeAt(text, i)) {
            html += QLatin1String("<img src=\"") + FacePictureFile(face).toHtmlEscaped() +
                    QLatin1String("\" align=\"absMiddle\" hspace=\"1\" >");
            // Moves past the whole code, e.g. 5 characters for "(bah)".
            i += FaceByNumber(face)->code.size();
            continue;
        }
        if (isBreak(c)) {
            // "\r\n" counts as one break; a lone '\r' or '\n' is one break each.
            html += QLatin1String("&nbsp;<br>");
            i += (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ? 2 : 1;
            continue;
        }
        switch (c.unicode()) {
        // Spaces become &nbsp; so that runs of spaces keep their width in the HTML.
        case ' ': html += QLatin1String("&nbsp;"); break;
        case '<': html += QLatin1String("&lt;"); break;
        case '>': html += QLatin1String("&gt;"); break;
        case '&': html += QLatin1String("&amp;"); break;
        case '"': html += QLatin1String("&quot;"); break;
        case '\'': html += QLatin1String("&#39;"); break;
        default: html += c;
        }
        ++i;
    }
    return html;
}

QString RgbHex(qint32 bgr)
{
    const quint32 v = quint32(bgr);
    // The low byte moves to the top and the high byte to the bottom: 0x00332211 gives 0x112233,
    // shown as "112233".
    const quint32 rgb = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
    return QStringLiteral("%1").arg(rgb, 6, 16, QLatin1Char('0')).toUpper();
}

QString MessageStyle(const ChatRecord &r)
{
    QString style = QLatin1String("font-family:") + safeFontName(r.fontName) + QLatin1String(";color:#") + RgbHex(r.colour) +
                    QLatin1String(";font-size:") + QString::number(std::clamp(r.fontSize, 1, 72)) + QLatin1String("pt");
    if (r.bold)
        style += QLatin1String(";font-weight:bold");
    if (r.italic)
        style += QLatin1String(";font-style:italic");
    if (r.underline || r.strikeOut) {
        style += QLatin1String(";text-decoration:");
        if (r.underline)
            style += QLatin1String(" underline ");
        if (r.strikeOut)
            style += QLatin1String(" line-through ");
    }
    return style;
}

QString ChatDateText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd"));
}

QString ChatTimeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}

// With nameLink the sender's name is a link whose href carries the sender id after "SenderName_";
// both forms escape the name.
QString MessageBlockHtml(const ChatRecord &r, const QString &name, bool nameLink)
{
    const QDateTime time = Wire::FromDayCount(r.sendTime);
    const QString shownName = name.toHtmlEscaped();
    const QString when = ChatDateText(time) + QLatin1Char(' ') + ChatTimeText(time);
    QString header;
    if (nameLink) {
        header = QLatin1String("<a href=\"SenderName_") + QString::number(r.sender) + QLatin1String("\" title=\"") + shownName +
                 QLatin1String("\">") + shownName + QLatin1String("</a> ") + when + QStringLiteral(" ：");
    } else {
        header = shownName + QLatin1Char(' ') + when + QStringLiteral(" ：");
    }
    return QLatin1String("<DIV style=\"padding-bottom:2px;color:#545454\">") + header + QLatin1String("</DIV>") +
           QLatin1String("<DIV style=\"padding-left:9px;margin-left:9px;padding-bottom:2px;;") + MessageStyle(r) +
           QLatin1String("\">") + TextToHtml(r.text()) + QLatin1String(" </DIV>");
}

namespace ChatHistory {

QString FileName(qint32 peerId, qint32 groupId)
{
    // A group id other than 0 selects the group's file: group 7 gives "qun7.xml", and a two-party
    // conversation with 1234 gives "1234.xml".
    return groupId != 0 ? QStringLiteral("qun%1.xml").arg(groupId) : QStringLiteral("%1.xml").arg(peerId);
}

QString UserFolder(const QString &historyFolder, qint32 ownId)
{
    return QDir(historyFolder).filePath(QString::number(ownId));
}

QString FilePath(const QString &historyFolder, qint32 ownId, qint32 peerId, qint32 groupId)
{
    return QDir(UserFolder(historyFolder, ownId)).filePath(FileName(peerId, groupId));
}

namespace {

QByteArray entryBytes(const HistoryMessage &m)
{
    const QByteArray date = ChatDateText(m.time).toLatin1();
    const QByteArray time = ChatTimeText(m.time).toLatin1();
    // The name, style and text go through xmlBytes; the date and time hold only digits and
    // separators, so Latin-1 carries them unchanged. Each entry ends with "\r\n".
    return "<Message Date=\"" + date + "\" Time=\"" + time + "\" DateTime=\"" + date + 'T' + time + "3Z\" SessionID=\"" +
           QByteArray::number(m.senderId) + "\"><From><User FriendlyName=\"" + xmlBytes(m.fromName) +
           "\"/></From><To><User FriendlyName=\"" + xmlBytes(m.toName) + "\"/></To><Text Style=\"" + xmlBytes(m.style) +
           "\">" + xmlBytes(m.text) + "</Text></Message>\r\n";
}

QString failure(const QString &path, const QString &reason)
{
    return QStringLiteral("聊天记录写入失败：") + QDir::toNativeSeparators(path) + QStringLiteral("（") + reason + QStringLiteral("）");
}

// Where the next entry goes: the position of the closing "</Log>". A file cut
// short by a crash in the middle of an entry is taken up after its last whole
// entry. -1 when the file is no history file.
qint64 insertPosition(QFile &f)
{
    // The common case: a whole file ends in "</Log>" followed only by white space, and that is
    // found in the last 256 bytes without reading the rest.
    const qint64 size = f.size();
    const qint64 tailStart = std::max<qint64>(0, size - 256);
    f.seek(tailStart);
    const QByteArray tail = f.read(size - tailStart);
    const qsizetype close = tail.lastIndexOf("</Log>");
    if (close >= 0 && tail.mid(close + 6).trimmed().isEmpty())
        return tailStart + close;
    f.seek(0);
    const QByteArray all = f.readAll();
    const qsizetype lastEntry = all.lastIndexOf("</Message>");
    // 10 is the length of "</Message>": the new entry goes directly after the last complete one.
    if (lastEntry >= 0)
        return lastEntry + 10;
    const qsizetype log = all.indexOf("<Log ");
    const qsizetype logEnd = log >= 0 ? all.indexOf('>', log) : -1;
    // A file with no entries yet takes its first one right after the '>' that closes the "<Log
    // ...>" start tag.
    return logEnd >= 0 ? logEnd + 1 : -1;
}

} // namespace

namespace {

// History files stay open between messages: an entry is one write at the
// place of the closing "</Log>", which it moves on. A file changed or removed
// by anyone else (the viewer's "清除记录") is found by its size and links and
// opened again.
struct OpenHistory {
    int fd = -1;
    qint64 insertAt = 0; // where "</Log>" stands
    qint64 size = 0;     // the file's size after the last write
    // A stamp from useCounter; the lowest stamp marks the file that was used least recently.
    quint64 used = 0;
};
// When a 17th file is needed, the open file with the lowest stamp is closed first.
constexpr int KeptOpen = 16;
// Guards the table and useCounter; Append holds it from the lookup through the write.
QMutex openLock;
QHash<QString, OpenHistory> &openFiles()
{
    static QHash<QString, OpenHistory> files;
    return files;
}
quint64 useCounter = 0;

// The iterator is invalid after this call.
void closeHistory(QHash<QString, OpenHistory>::iterator it)
{
    ::close(it->fd);
    openFiles().erase(it);
}

// Opens (creating it with its head, owner-only) and finds the insert position.
QString openHistory(const QString &path, qint32 firstId, qint32 lastId, OpenHistory *out)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return failure(path, QStringLiteral("不能创建文件夹"));
    QFile f(path);
    // A conversation is nobody else's to read.
    if (!OwnerOnly::Open(f, QIODevice::ReadWrite))
        return failure(path, f.errorString());
    qint64 at = 0;
    // A new file gets the head, with the two ids Write passes (own id, peer), and then the closing
    // tag; its first entry goes at the end of the head, in front of "</Log>".
    if (f.size() == 0) {
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n"
                                "<?xml-stylesheet type='text/xsl' href='../History.xsl'?>\r\n"
                                "<Log FirstSessionID=\"" +
                                QByteArray::number(firstId) + "\" LastSessionID=\"" + QByteArray::number(lastId) + "\">\r\n";
        const QByteArray all = head + "</Log>\r\n";
        if (f.write(all) != all.size() || !f.flush())
            return failure(path, f.errorString());
        at = head.size();
    } else {
        at = insertPosition(f);
        if (at < 0)
            return failure(path, QStringLiteral("文件不是聊天记录"));
        // What follows the last whole entry is the closing tag alone.
        const QByteArray close = "</Log>\r\n";
        // Writing the closing tag at the insert position and truncating right after it drops any
        // partial entry that followed the last whole one.
        if (!f.seek(at) || f.write(close) != close.size() || !f.resize(at + close.size()) || !f.flush())
            return failure(path, f.errorString());
    }
    // The QFile closes its own handle when it goes out of scope, so a duplicate stays in the
    // table; FD_CLOEXEC keeps child processes from inheriting it.
    out->fd = ::dup(f.handle());
    if (out->fd < 0)
        return failure(path, QString::fromLocal8Bit(std::strerror(errno)));
    ::fcntl(out->fd, F_SETFD, FD_CLOEXEC);
    out->insertAt = at;
    // This size is compared with fstat before the next write to notice changes made by others.
    out->size = f.size();
    return QString();
}

} // namespace

QString Append(const QString &path, qint32 firstId, qint32 lastId, const HistoryMessage &message)
{
    // The entry brings its own closing tag and overwrites the old one in a single write, so the
    // file ends in "</Log>" after every successful append.
    const QByteArray entry = entryBytes(message) + "</Log>\r\n";
    QMutexLocker lock(&openLock);
    QHash<QString, OpenHistory> &files = openFiles();
    auto it = files.find(path);
    if (it != files.end()) {
        struct stat st {};
        // The file is reopened when fstat fails, when it has no links left (it was removed), or
        // when its size differs from the size after our last write (someone else wrote to it or
        // cut it).
        if (::fstat(it->fd, &st) != 0 || st.st_nlink == 0 || st.st_size != it->size) {
            closeHistory(it);
            it = files.end();
        }
    }
    if (it == files.end()) {
        if (files.size() >= KeptOpen) {
            auto oldest = files.begin();
            for (auto i = files.begin(); i != files.end(); ++i)
                oldest = i->used < oldest->used ? i : oldest;
            closeHistory(oldest);
        }
        OpenHistory h;
        const QString error = openHistory(path, firstId, lastId, &h);
        if (!error.isEmpty())
            return error;
        it = files.insert(path, h);
    }
    it->used = ++useCounter;
    // pwrite writes at the given offset without moving the descriptor's position, so no seek is
    // needed and none is shared.
    const ssize_t written = ::pwrite(it->fd, entry.constData(), size_t(entry.size()), it->insertAt);
    if (written != entry.size()) {
        // A short write without an error is reported as a full disk.
        const QString error = failure(path, written < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("磁盘已满"));
        // A part written is taken up after the last whole entry next time.
        closeHistory(it);
        return error;
    }
    // For a 300-byte write, insertAt moves on by 292 and lands on the new "</Log>\r\n".
    it->insertAt += entry.size() - 8; // before the new "</Log>\r\n"
    // The file never shrinks from an append; its end is the new closing tag plus its 8 bytes.
    it->size = std::max(it->size, it->insertAt + 8);
    return QString();
}

namespace {

// Entries in a piece of a history file's text.
QList<HistoryMessage> parseEntries(const QString &text, QString *error)
{
    QList<HistoryMessage> list;
    // Entries read before an XML error are still returned; the error text goes to error when it is
    // asked for.
    QXmlStreamReader xml(text);
    HistoryMessage m;
    bool inFrom = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            const QXmlStreamAttributes a = xml.attributes();
            if (name == QLatin1String("Message")) {
                m = HistoryMessage();
                // Time is rebuilt from the Date and Time attributes; the DateTime attribute is not
                // read.
                m.time = QDateTime(QDate::fromString(a.value(QLatin1String("Date")).toString(), QStringLiteral("yyyy-MM-dd")),
                                   QTime::fromString(a.value(QLatin1String("Time")).toString(), QStringLiteral("HH:mm:ss")));
                m.senderId = a.value(QLatin1String("SessionID")).toInt();
            } else if (name == QLatin1String("From")) {
                // From and To set which name the next User element fills.
                inFrom = true;
            } else if (name == QLatin1String("To")) {
                inFrom = false;
            } else if (name == QLatin1String("User")) {
                (inFrom ? m.fromName : m.toName) = a.value(QLatin1String("FriendlyName")).toString();
            } else if (name == QLatin1String("Text")) {
                m.style = a.value(QLatin1String("Style")).toString();
                m.text = xml.readElementText();
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("Message")) {
            // An entry counts only once its end tag is reached, so a cut-off last entry is left
            // out.
            list.append(m);
        }
    }
    if (xml.hasError() && error)
        *error = xml.errorString();
    return list;
}

} // namespace

bool Index::open(const QString &path, QString *error)
{
    // m_starts ends up holding each entry's start offset plus one final end offset, so entry i
    // spans m_starts[i] to m_starts[i + 1].
    m_path = path;
    m_starts.clear();
    QFile f(path);
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        m_starts.clear();
        return false;
    };
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(f.errorString());
    const qint64 size = f.size();
    // Read a block at a time (never the whole file in memory): a long
    // history is scanned in the time its bytes take to read.
    static constexpr char tag[] = "<Message ";
    constexpr qsizetype tagLength = sizeof tag - 1;
    constexpr qsizetype blockSize = 1 << 20;
    // Room for a full read plus the bytes carried over from the previous block.
    QByteArray block(blockSize + tagLength, Qt::Uninitialized);
    qint64 blockStart = 0;  // file offset of block[0]
    qsizetype carried = 0;  // bytes kept from the end of the previous block
    qint64 logAt = -1, lastClose = -1;
    for (;;) {
        const qint64 n = f.read(block.data() + carried, blockSize);
        if (n < 0)
            return fail(f.errorString());
        const qsizetype filled = carried + qsizetype(n);
        const QByteArrayView view(block.constData(), filled);
        if (blockStart == 0 && carried == 0)
            m_utf8 = isUtf8History(view.first(std::min<qsizetype>(filled, 80)).toByteArray());
        qsizetype from = 0;
        if (logAt < 0) {
            // Nothing is counted before "<Log": the search for entries starts at that tag, and
            // only in the block where it appears.
            const qsizetype log = view.indexOf("<Log");
            if (log >= 0) {
                logAt = blockStart + log;
                from = log;
            }
        }
        if (logAt >= 0) {
            for (qsizetype at = view.indexOf(QByteArrayView(tag, tagLength), from); at >= 0;
                 at = view.indexOf(QByteArrayView(tag, tagLength), at + tagLength))
                m_starts.append(blockStart + at);
            // Each block that holds "</Log>" moves lastClose on, so the last one in the file wins.
            const qsizetype close = view.lastIndexOf("</Log>");
            if (close >= 0)
                lastClose = blockStart + close;
        }
        if (n == 0 || blockStart + filled >= size)
            break;
        // The block's last bytes start the next one: a tag cut in two is found whole.
        carried = std::min<qsizetype>(filled, tagLength - 1);
        std::memmove(block.data(), block.constData() + filled - carried, size_t(carried));
        blockStart += filled - carried;
    }
    if (logAt < 0)
        return fail(QStringLiteral("文件不是聊天记录"));
    qint64 close = lastClose;
    // Without a closing tag after the last entry (a file cut short), the last entry runs to the
    // end of the file.
    if (close < 0 || (!m_starts.isEmpty() && close < m_starts.last()))
        close = size;
    m_starts.append(close);
    return true;
}

QList<HistoryMessage> Index::messages(int first, int last, QString *error) const
{
    // Out-of-range indexes are clamped; messages(5, 3) becomes (5, 5) and returns nothing.
    first = std::clamp(first, 0, count());
    last = std::clamp(last, first, count());
    if (first == last)
        return {};
    const qsizetype from = m_starts.at(first), to = m_starts.at(last);
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) {
        if (error)
            *error = f.errorString();
        return {};
    }
    const QByteArray piece = f.read(to - from);
    // The piece is a run of sibling Message elements; wrapping it in <Log> gives the XML reader
    // one root element.
    QString text = QStringLiteral("<Log>");
    if (m_utf8)
        text += QString::fromUtf8(piece);
    else
        text += QStringDecoder("GB18030").decode(piece);
    text += QLatin1String("</Log>");
    return parseEntries(text, error);
}

QList<HistoryMessage> Read(const QString &path, QString *error)
{
    Index index;
    if (!index.open(path, error))
        return {};
    return index.messages(0, index.count(), error);
}

namespace {

// The send time's date and time as they read (the record holds local time):
// no time zone is consulted, as every message written would.
QDateTime wallClock(double days)
{
    // Days are counted from the date written here; the fraction is the time of day.
    static const QDate epoch(1899, 12, 30);
    // Values that are not finite or lie more than 3e6 days from the epoch give an invalid time.
    if (!std::isfinite(days) || std::fabs(days) > 3e6)
        return QDateTime();
    const double whole = std::floor(days);
    // The floor keeps the fraction positive: -0.25 gives 18:00 on the day before the epoch, and
    // 2.5 gives 12:00 two days after it. The clamp keeps rounding from reaching 86400000, which is
    // not a valid time of day.
    const qint64 ms = std::clamp<qint64>(qint64(std::llround((days - whole) * 86400000.0)), 0, 86399999);
    // Marked as UTC, so no zone conversion shifts the stored wall-clock time.
    return QDateTime(epoch.addDays(qint64(whole)), QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

} // namespace

HistoryMessage FromRecord(const ChatRecord &r, const Names &names)
{
    // Received means addressed to the own user by someone else; every other record is one the own
    // user sent.
    const bool received = r.recipient == names.ownId && r.sender != names.ownId;
    HistoryMessage m;
    m.time = wallClock(r.sendTime);
    m.senderId = r.sender;
    m.fromName = received ? names.peerName : names.ownName;
    // A sent message is addressed to the group's name in a group conversation, and to the peer's
    // name otherwise.
    m.toName = received ? names.ownName : (r.block.groupId != 0 ? names.groupName : names.peerName);
    m.style = MessageStyle(r);
    m.text = r.text();
    return m;
}

QString Write(const ChatRecord &r, const Names &names)
{
    const bool received = r.recipient == names.ownId && r.sender != names.ownId;
    // The peer is the sender for received messages and the recipient for sent ones; the file is
    // the group's whenever the block has a group id.
    const qint32 peer = received ? r.sender : r.recipient;
    const QString path = FilePath(names.historyFolder, names.ownId, peer, r.block.groupId);
    return Append(path, names.ownId, peer, FromRecord(r, names));
}

} // namespace ChatHistory

QString HistoryPageHtml(const QList<HistoryMessage> &messages)
{
    QString html;
    html.reserve(messages.size() * 400);
    for (const HistoryMessage &m : messages) {
        // Each message becomes a header div (name, date, time) and a text div in its stored style;
        // the name and style are escaped, and the text goes through TextToHtml.
        html += QLatin1String("<div style=\"color:#545454;padding-top:2px\">") + m.fromName.toHtmlEscaped() + QLatin1Char(' ') +
                ChatDateText(m.time) + QLatin1Char(' ') + ChatTimeText(m.time) + QStringLiteral(" ：") +
                QLatin1String("</div><div style=\"margin-left:9px;") + m.style.toHtmlEscaped() + QLatin1String("\">") +
                TextToHtml(m.text) + QLatin1String("</div>");
    }
    return html;
}
