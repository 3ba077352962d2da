// The receive reply and its messages, as the gateway (or anyone between)
// could send them: no crash, no message counted complete whose sender is
// not a number, none of a cut reply (no "<EOF>" at its end) counted
// complete, and a reply whose pieces are each a well-formed message, as
// many as it announces, gives exactly those messages at any size.
// fuzz_receivereply.dict holds the protocol's words and separators.
#include "gbk.h"
#include "receive/receiveengine.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool SameMessage(const TReceivedMessage &a, const TReceivedMessage &b)
{
    return a.ServiceNo == b.ServiceNo && a.MobilePhone == b.MobilePhone && a.SMSContent == b.SMSContent &&
           a.SendTime == b.SendTime && a.Complete == b.Complete;
}

// Each piece read alone as a reply of one message; when every one is well
// formed, the whole reply must be those messages.
void CheckPieces(const QString &text, const TReceiveBatch &batch)
{
    static const QString Args = QStringLiteral("#args#");
    static const QString Eof = QStringLiteral("<EOF>");
    static const QString One = QStringLiteral("#RECSMS#SUC#args#1#args#1#args#");
    if (!batch.NumbersOk || batch.Count <= 0 || !text.endsWith(Eof))
        return;
    const QStringList items = text.chopped(Eof.size()).split(Args);
    if (items.size() - 3 != batch.Count)
        return;
    QList<TReceivedMessage> alone;
    for (qsizetype i = 3; i < items.size(); ++i) {
        const TReceiveBatch one = ParseReceiveReply(One + items.at(i) + Eof);
        if (one.Malformed || one.Messages.size() != 1)
            return;
        alone << one.Messages.first();
    }
    if (batch.Malformed || batch.Messages.size() != alone.size())
        std::abort();
    for (qsizetype i = 0; i < alone.size(); ++i)
        if (!SameMessage(batch.Messages.at(i), alone.at(i)))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString Head = QStringLiteral("#RECSMS#SUC#args#");
    const QString reply = FromGbk(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (const QString &text : {reply, Head + reply}) {
        const TReceiveBatch batch = ParseReceiveReply(text);
        for (const TReceivedMessage &m : batch.Messages) {
            if (m.Complete && batch.Cut)
                std::abort();
            if (!m.Complete)
                continue;
            for (const QChar c : m.MobilePhone)
                if (!c.isDigit() && c != QLatin1Char('+'))
                    std::abort();
        }
        CheckPieces(text, batch);
    }
    return 0;
}
