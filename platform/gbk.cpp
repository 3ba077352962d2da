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

namespace {

// True when the last byte of bytes is a GBK lead byte with no trail byte after it.
bool EndsWithDanglingLeadByte(const QByteArray &bytes)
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

} // namespace

QByteArray ToGbk(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    // ICU's GBK converter substitutes "?" for every code point it cannot map.
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    Q_ASSERT(encoder.isValid());
    return encoder.encode(text);
}

QString FromGbk(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QString();
    QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    Q_ASSERT(decoder.isValid());
    if (EndsWithDanglingLeadByte(bytes)) {
        QString text = decoder.decode(QByteArrayView(bytes).first(bytes.size() - 1));
        text += QChar(QChar::ReplacementCharacter);
        return text;
    }
    return decoder.decode(bytes);
}
