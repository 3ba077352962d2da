// Web pages from outside as the updater reads the agent's notice page: in
// the charset its Content-Type header or its <meta> declares, else UTF-8 when
// it is valid UTF-8, else GBK. The input's first byte is the length of the
// header text that follows it; the rest is the page.
#include "gbk.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype headerLength = qMin<qsizetype>(data[0], qsizetype(size - 1));
    const QByteArray contentType(reinterpret_cast<const char *>(data + 1), headerLength);
    const QByteArray page(reinterpret_cast<const char *>(data + 1 + headerLength), qsizetype(size - 1 - headerLength));
    bool readable = false;
    (void)DecodeHtmlPage(page, contentType, &readable);
    (void)DecodeHtmlPage(page, QByteArray(), &readable);
    (void)DecodeHtmlPage(page, QByteArrayLiteral("text/html; charset=gbk"), &readable);
    (void)DecodeTextFile(page, &readable);
    return 0;
}
