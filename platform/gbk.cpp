// GBK conversion through Qt's ICU-backed converters.
//
// Encoding: a character that GBK cannot hold (an emoji, a Thai letter, a lone
// surrogate) becomes one "?" byte, as the Windows ANSI conversion does.
// Decoding: a byte sequence that is not GBK becomes U+FFFD, and so does a lead
// byte left dangling at the end of the data (a reply cut in the middle of a
// character), so no byte is lost without a trace.
#include "gbk.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>

namespace {

// True when the last byte of bytes is a GBK lead byte with no trail byte after it.
bool EndsWithDanglingLeadByte(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        if (IsGbkLeadByte(static_cast<unsigned char>(bytes[i]))) {
            if (i + 1 == n)
                return true;
            i += 2;
        } else {
            ++i;
        }
    }
    return false;
}

bool IsAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool IsAscii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

QByteArray ToGbk(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    // ASCII is the same in GBK; most texts on the wire (numbers, command
    // words) need no converter.
    if (IsAscii(text))
        return text.toLatin1();
    // ICU's GBK converter substitutes "?" for every code point it cannot map.
    // Stateless, so one converter per thread serves every call.
    thread_local QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    Q_ASSERT(encoder.isValid());
    return encoder.encode(text);
}

QString FromGbk(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString();
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes);
    thread_local QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    Q_ASSERT(decoder.isValid());
    if (EndsWithDanglingLeadByte(bytes)) {
        QString text = decoder.decode(bytes.first(bytes.size() - 1));
        text += QChar(QChar::ReplacementCharacter);
        return text;
    }
    return decoder.decode(bytes);
}

namespace {

// True when text holds a control character that no text has: one of C0 but
// tab, line feed, form feed and carriage return (a NUL, say), or one of C1.
bool HoldsControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\f' && u != u'\r') || (u >= 0x80 && u <= 0x9F))
            return true;
    }
    return false;
}

// Whether bytes, read as GBK into text, are GBK text. GBK holds no U+FFFD:
// every one in the text stands for bytes that are not GBK. The bytes 0x80
// and 0xFF standing alone are no GBK character either, though the code
// page's converter gives them one (the euro sign and a private-use
// character), nor is a control character text.
bool IsGbkText(QByteArrayView bytes, const QString &text)
{
    if (text.contains(QChar(QChar::ReplacementCharacter)) || HoldsControlCharacters(text))
        return false;
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x80 || b == 0xFF)
            return false;
        i += IsGbkLeadByte(b) ? 2 : 1;
    }
    return true;
}

} // namespace

QString DecodeTextFile(const QByteArray &bytes, bool *readable)
{
    if (readable)
        *readable = true;
    const auto decode = [&](QStringConverter::Encoding encoding, qsizetype skip) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(bytes).sliced(skip));
        if (readable)
            *readable = !decoder.hasError() && !HoldsControlCharacters(text);
        return text;
    };
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decode(QStringConverter::Utf8, 3);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return decode(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, 2);
    if (IsAscii(QByteArrayView(bytes))) {
        QString text = QString::fromLatin1(bytes);
        if (readable)
            *readable = !HoldsControlCharacters(text);
        return text;
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        if (readable)
            *readable = !HoldsControlCharacters(text);
        return text;
    }
    text = FromGbk(bytes);
    if (readable)
        *readable = IsGbkText(bytes, text);
    return text;
}

namespace {

// The charset a page declares, lower-case; empty when it declares none.
QByteArray DeclaredPageCharset(const QByteArray &contentType, const QByteArray &page)
{
    static const QRegularExpression inHeader(QStringLiteral("charset\\s*=\\s*[\"']?([^\"';\\s]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    // <meta charset="..."> and <meta http-equiv="Content-Type" content="...; charset=...">,
    // looked for where a page's head is (its first 4 KB).
    static const QRegularExpression inMeta(QStringLiteral("<meta\\b[^>]*?charset\\s*=\\s*[\"']?([^\"'\\s;/>]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch m = inHeader.match(QString::fromLatin1(contentType));
    if (!m.hasMatch())
        m = inMeta.match(QString::fromLatin1(page.left(4096)));
    return m.hasMatch() ? m.captured(1).toLatin1().toLower() : QByteArray();
}

} // namespace

QString DecodeHtmlPage(const QByteArray &page, const QByteArray &contentType, bool *readable)
{
    const QByteArray charset = DeclaredPageCharset(contentType, page);
    // GBK's own names and the older name of its subset go through the suite's GBK reading.
    static const QList<QByteArray> gbkNames{"gbk", "gb2312", "x-gbk", "cp936", "windows-936", "gb_2312-80"};
    if (gbkNames.contains(charset)) {
        QString text = FromGbk(page);
        if (readable)
            *readable = IsGbkText(page, text);
        return text;
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            QString text = decoder.decode(page);
            if (readable)
                *readable = !decoder.hasError() && !HoldsControlCharacters(text);
            return text;
        }
    }
    // No charset it could be read in: as a text file from outside.
    return DecodeTextFile(page, readable);
}

GbkFileLines::GbkFileLines(const QString &path) : GbkFileLines(std::make_unique<QFile>(path)) {}

GbkFileLines::GbkFileLines(std::unique_ptr<QIODevice> device) : m_device(std::move(device))
{
    if (m_device && !m_device->isOpen())
        m_device->open(QIODevice::ReadOnly);
    m_failed = !isOpen();
}

bool GbkFileLines::next(QString *line)
{
    constexpr qint64 Piece = 1 << 16;
    if (m_failed)
        return false;
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', m_pos);
        if (end >= 0 || m_atEnd) {
            if (end < 0 && m_pos >= m_buffer.size())
                return false;
            qsizetype stop = end >= 0 ? end : m_buffer.size();
            const qsizetype next = end >= 0 ? end + 1 : m_buffer.size();
            if (stop > m_pos && m_buffer.at(stop - 1) == '\r')
                --stop;
            *line = FromGbk(m_buffer.mid(m_pos, stop - m_pos));
            m_pos = next;
            return true;
        }
        // The rest of the buffer is an unfinished line: the next piece joins it.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
        const qsizetype kept = m_buffer.size();
        m_buffer.resize(kept + Piece);
        const qint64 got = m_device->read(m_buffer.data() + kept, Piece);
        m_buffer.resize(kept + std::max<qint64>(got, 0));
        // Nothing read from a file that is not at its end is a read error
        // too; the unfinished line is not given out as a line.
        if (got < 0 || (got == 0 && !m_device->isSequential() && !m_device->atEnd())) {
            m_failed = true;
            m_buffer.clear();
            return false;
        }
        m_atEnd = got == 0;
    }
}

// ---- TextFilePieces -------------------------------------------------------------------

namespace {

// Where a piece of UTF-8 may end without cutting a character: before the
// lead byte of a sequence the piece does not hold whole.
qsizetype Utf8CompleteLength(const char *bytes, qsizetype size)
{
    qsizetype i = size;
    // At most three continuation bytes end a sequence.
    for (int back = 0; back < 4 && i > 0; ++back) {
        const unsigned char b = static_cast<unsigned char>(bytes[i - 1]);
        if (b < 0x80)
            return size;
        if (b >= 0xC0) {
            const qsizetype needed = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            return size - (i - 1) >= needed ? size : i - 1;
        }
        --i;
    }
    return size;
}

// True when the bytes are well-formed UTF-8 as Qt's decoder takes it: no
// stray or overlong forms, no surrogates, nothing beyond U+10FFFF, no
// sequence cut at the end. ASCII is checked eight bytes at a time.
bool IsWellFormedUtf8(const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const auto *end = p + size;
    while (p < end) {
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        unsigned char low = 0x80; // the second byte's range
        unsigned char high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            low = b == 0xE0 ? 0xA0 : 0x80;  // overlong
            high = b == 0xED ? 0x9F : 0xBF; // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            low = b == 0xF0 ? 0x90 : 0x80;  // overlong
            high = b == 0xF4 ? 0x8F : 0xBF; // beyond U+10FFFF
        } else {
            return false;
        }
        if (end - p <= extra || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= extra; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += extra + 1;
    }
    return true;
}

// Where a piece of GBK may end without cutting a character: after its last
// line feed (never a trail byte), else after the last whole pair.
qsizetype GbkCompleteLength(const char *bytes, qsizetype size)
{
    for (qsizetype i = size; i > 0; --i)
        if (bytes[i - 1] == '\n')
            return i;
    qsizetype i = 0;
    while (i < size)
        i += IsGbkLeadByte(static_cast<unsigned char>(bytes[i])) ? 2 : 1;
    return i > size ? size - 1 : size;
}

} // namespace

struct TextFilePieces::Decoder {
    QStringDecoder decoder;
};

TextFilePieces::TextFilePieces(const QString &path, qsizetype pieceBytes)
    : TextFilePieces(std::make_unique<QFile>(path), pieceBytes)
{
}

TextFilePieces::TextFilePieces(std::unique_ptr<QIODevice> device, qsizetype pieceBytes)
    : m_device(std::move(device)), m_pieceBytes(std::max<qsizetype>(pieceBytes, 16))
{
    if (m_device && !m_device->isOpen())
        m_device->open(QIODevice::ReadOnly);
    m_failed = !isOpen() || !chooseEncoding();
}

TextFilePieces::~TextFilePieces() = default;

QString TextFilePieces::errorString() const
{
    return m_device ? m_device->errorString() : QString();
}

// Appends up to a piece of the file to m_buffer; false on a read error.
bool TextFilePieces::readMore()
{
    const qsizetype kept = m_buffer.size();
    m_buffer.resize(kept + m_pieceBytes);
    const qint64 got = m_device->read(m_buffer.data() + kept, m_pieceBytes);
    m_buffer.resize(kept + std::max<qint64>(got, 0));
    // Nothing read from a file that is not at its end is a read error too.
    if (got < 0 || (got == 0 && !m_device->isSequential() && !m_device->atEnd()))
        return false;
    m_atEnd = got == 0;
    return true;
}

bool TextFilePieces::chooseEncoding()
{
    // The byte-order marks first.
    char mark[3] = {0, 0, 0};
    const qint64 got = m_device->peek(mark, 3);
    if (got < 0)
        return false;
    const QByteArray start(mark, int(got));
    if (start.startsWith("\xEF\xBB\xBF")) {
        m_device->skip(3);
        m_encoding = Encoding::Utf8;
    } else if (start.startsWith("\xFF\xFE") || start.startsWith("\xFE\xFF")) {
        m_device->skip(2);
        m_encoding = start.startsWith("\xFF\xFE") ? Encoding::Utf16LE : Encoding::Utf16BE;
    } else {
        // UTF-8 when the whole file is; the first byte that is not ends the look.
        bool valid = true;
        m_atEnd = false;
        while (valid && !m_atEnd) {
            if (!readMore())
                return false;
            // A character cut by the piece's end is checked with the next
            // piece; at the end of the file it is an error.
            const qsizetype whole = m_atEnd ? m_buffer.size() : Utf8CompleteLength(m_buffer.constData(), m_buffer.size());
            valid = IsWellFormedUtf8(m_buffer.constData(), whole);
            m_buffer.remove(0, whole);
        }
        m_encoding = valid ? Encoding::Utf8 : Encoding::Gbk;
        m_buffer.clear();
        m_atEnd = false;
        if (!m_device->seek(0))
            return false;
    }
    if (m_encoding != Encoding::Gbk) {
        m_decoder = std::make_unique<Decoder>();
        m_decoder->decoder = QStringDecoder(m_encoding == Encoding::Utf8      ? QStringConverter::Utf8
                                            : m_encoding == Encoding::Utf16LE ? QStringConverter::Utf16LE
                                                                              : QStringConverter::Utf16BE);
    }
    return true;
}

bool TextFilePieces::next(QString *text)
{
    while (!m_failed) {
        if (m_atEnd && m_buffer.isEmpty())
            return false;
        if (!m_atEnd && !readMore()) {
            m_failed = true;
            m_buffer.clear();
            return false;
        }
        if (m_buffer.isEmpty())
            continue;
        qsizetype whole = m_buffer.size();
        if (m_encoding == Encoding::Gbk && !m_atEnd)
            whole = GbkCompleteLength(m_buffer.constData(), m_buffer.size());
        if (whole == 0)
            continue; // one lead byte alone: wait for its trail
        if (m_decoder)
            *text = m_decoder->decoder.decode(QByteArrayView(m_buffer).first(whole)); // keeps a cut character
        else
            *text = FromGbk(whole == m_buffer.size() ? m_buffer : m_buffer.first(whole));
        m_buffer.remove(0, whole);
        if (!text->isEmpty())
            return true;
    }
    return false;
}
