#pragma once
// The provider's older HTTP SMS interface: one POST to "/sdk.cgi" whose body
// is "name=value" lines (CR LF), answered by a text that carries
// "<SeqNum>n</SeqNum>" and "<Result>n</Result>". Used by the legacy sender
// while the own-protocol switch (UseOwnProtocol) is on.
//
// The caller waits until the answer, the server's close or the time-out, as
// it waits for the gateway (gatewaywait.h): the windows answer meanwhile. Line breaks inside a field would start a field of their
// own, so they go out as blanks; numbers that are not all digits are not sent.
#include <QByteArray>
#include <QString>
#include <QStringList>

class SdkHttpClient {
public:
    QString Host;                               // name or address; "host:port" sets the port too
    int Port = 80;
    QString Path = QStringLiteral("/sdk.cgi");
    QString SerialCode;
    QString Password;
    QString AddiSerial;
    int TimeoutMs = 20000;
    QString LastResponse;                       // the last answer's body

    // The request body for a send (GBK); mobiles as given (the caller checks them).
    QByteArray RequestBody(const QString &content, const QStringList &mobiles, bool sameBlock,
                           const QString &time) const;
    // Sends content to mobiles (CommandId 0x04). Returns the result, -1 when
    // the answer has no result (or none came); *seqNum gets the sequence number.
    int SendSMS(const QString &content, const QStringList &mobiles, bool sameBlock, const QString &time,
                int *seqNum = nullptr);

    // The number between <tag> and </tag>; missing (either tag absent) gives
    // -1, an empty text 0.
    static int TagValue(const QString &response, const QString &tag);
    // Whether a result counts as success (0 and 1 do).
    static bool IsSuccess(int result) { return result == 0 || result == 1; }
};
