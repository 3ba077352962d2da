// GBK conversion through Qt's ICU-backed converters.
//
// Encoding: a character that GBK cannot hold (an emoji, a Thai letter, a lone
// surrogate) becomes one "?" byte, as the Windows ANSI conversion does.
// Decoding: a byte sequence that is not GBK becomes U+FFFD, and so does a lead
// byte left dangling at the end of the data (a reply cut in the middle of a
// character), so no byte is lost without a trace.
#include "gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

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

QString DecodeTextFile(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return decoder.decode(QByteArrayView(bytes).sliced(2));
    }
    if (IsAscii(QByteArrayView(bytes)))
        return QString::fromLatin1(bytes);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return FromGbk(bytes);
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
