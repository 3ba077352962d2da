// The cuts the clients make in gateway replies (at GBK byte positions): the
// balance, the recovered batch, the middle of a reply.
#include "gateway/gateway.h"
#include "gbk.h"
#include "send/sendentry.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int position = int(int8_t(data[0]));
    const int length = int(int8_t(data[1]));
    const QString reply = FromGbk(QByteArray(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2)));
    (void)ReplyMid(reply, position, length);
    (void)ReplyPos(QStringLiteral("<"), reply);
    (void)BalanceText(reply);
    (void)RecoveredBatchId(reply);
    (void)RecoveredBatchId(QStringLiteral("#GETRET#SUC#True#") + reply);
    return 0;
}
