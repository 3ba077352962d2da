// The receive reply and its messages, as the gateway (or anyone between)
// could send them: no crash, and no message counted complete whose sender is
// not a number.
#include "gbk.h"
#include "receiveengine.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString reply = FromGbk(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (const QString &text : {reply, QStringLiteral("#RECSMS#SUC#args#") + reply}) {
        const TReceiveBatch batch = ParseReceiveReply(text);
        for (const TReceivedMessage &m : batch.Messages) {
            if (!m.Complete)
                continue;
            for (const QChar c : m.MobilePhone)
                if (!c.isDigit() && c != QLatin1Char('+'))
                    std::abort();
        }
    }
    return 0;
}
