// IAX2 datagrams as any sender on the network can make them, decoded and
// encoded again; and the gateway's phone account reply, unscrambled.
#include "iax2frame.h"
#include "send/phonecall.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<iax2::Frame> frame = iax2::Decode(bytes)) {
        (void)iax2::Describe(*frame);
        (void)frame->number(iax2::IeRefresh);
        (void)iax2::Decode(iax2::Encode(*frame));
        (void)iax2::RebuildTimestamp(frame->timestamp, quint16(frame->timestamp));
    }
    SipAccount account;
    (void)UnscrambleSipAccount(QString::fromLatin1(bytes),
                               QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"), &account);
    return 0;
}
