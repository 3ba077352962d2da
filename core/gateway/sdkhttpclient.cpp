/*
 * Sends one SMS through the provider's older HTTP interface by hand over a TCP socket. RequestBody
 * turns the send into GBK "name=value" lines, and SendSMS wraps them in an HTTP/1.0 POST, runs the
 * exchange on the gateway's thread and keeps the answer's body in LastResponse. TagValue then
 * reads the sequence number and the result out of that body. SendSMS clears LastResponse at its
 * start, so it always describes the latest call only.
 */
#include "gateway/sdkhttpclient.h"

#include "data/appglobals.h"
#include "gateway/gatewaywait.h"
#include "gbk.h"
#include "data/textroutines.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QTcpSocket>

namespace {

// A field's value on one line.
QString OneLine(QString value)
{
    // A CR or LF inside a value would end its line and start a field of its own, so both become
    // blanks: "a\r\nb" goes out as "a  b".
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

} // namespace

QByteArray SdkHttpClient::RequestBody(const QString &content, const QStringList &mobiles, bool sameBlock,
                                      const QString &time) const
{
    // The lines keep this order, and SMSCount is the number of entries in mobiles, not of the
    // commas after the join.
    const QStringList lines{
        QStringLiteral("CommandId=0x04"),
        QStringLiteral("SeqNum=0"),
        QStringLiteral("SerialCode=") + OneLine(SerialCode),
        QStringLiteral("Pwd=") + OneLine(Password),
        QStringLiteral("AddiSerial=") + OneLine(AddiSerial),
        QStringLiteral("SMSContent=") + OneLine(content),
        QStringLiteral("IsSameBlock=") + (sameBlock ? QLatin1Char('1') : QLatin1Char('0')),
        QStringLiteral("SMSTime=") + OneLine(time),
        QStringLiteral("SMSCount=") + QString::number(mobiles.size()),
        QStringLiteral("SMSMobile=") + OneLine(mobiles.join(QLatin1Char(','))),
    };
    QByteArray body;
    for (const QString &line : lines)
        body += ToGbk(line) + "\r\n";
    return body;
}

int SdkHttpClient::TagValue(const QString &response, const QString &tag)
{
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const QString close = QStringLiteral("</") + tag + QLatin1Char('>');
    // Only the first opening tag counts, and the closing tag is searched after it.
    const qsizetype start = response.indexOf(open);
    if (start < 0)
        return -1;
    const qsizetype end = response.indexOf(close, start + open.size());
    if (end < 0)
        return -1;
    const QString text = response.mid(start + open.size(), end - start - open.size()).trimmed();
    // A tag with only blanks between gives 0, which IsSuccess treats as success.
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int value = text.toInt(&ok);
    // Text that is not an integer, such as "<Result>ok</Result>", gives -1, like a missing tag.
    return ok ? value : -1;
}

int SdkHttpClient::SendSMS(const QString &content, const QStringList &mobiles, bool sameBlock, const QString &time,
                           int *seqNum)
{
    LastResponse.clear();
    QString host = Host.trimmed();
    int port = Port;
    // "name:8080" sets port 8080 and host "name". A port that is not a number from 1 to 65535
    // leaves both the host text and Port as they were. A leading colon (position 0) is not taken
    // as a port.
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const int p = host.mid(colon + 1).toInt(&ok);
        if (ok && p > 0 && p < 65536) {
            port = p;
            host = host.left(colon);
        }
    }
    const QByteArray body = RequestBody(content, mobiles, sameBlock, time);
    // HTTP/1.0 with "Connection: close" lets the server's close mark the end of the answer, which
    // the loop below waits for.
    QByteArray request = "POST " + Path.toUtf8() + " HTTP/1.0\r\nHost: " + host.toUtf8() + "\r\n" +
                         "Content-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body;

    QByteArray answer;
    // Copied into a local so the lambda needs nothing from this object.
    const int timeoutMs = TimeoutMs;
    // On the gateway's thread, so that the windows answer while it waits.
    RunOnGatewayThread([&answer, host, port, request, timeoutMs] {
        QTcpSocket socket;
        socket.connectToHost(host, quint16(port));
        if (socket.waitForConnected(timeoutMs)) {
            socket.write(request);
            // The connect has its own timeoutMs, so a whole exchange can take up to twice
            // TimeoutMs.
            QDeadlineTimer deadline(timeoutMs);
            while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
                if (socket.bytesToWrite() > 0)
                    socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
                else if (socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                    answer += socket.readAll();
                if (answer.size() > 1024 * 1024)
                    break; // no answer of this interface is that long
            }
            // Collects what arrived together with the server's close, after the loop has seen the
            // socket leave the connected state.
            answer += socket.readAll();
        }
        socket.abort();
    });

    const qsizetype split = answer.indexOf("\r\n\r\n");
    // The body starts after the first empty line. An answer without one, or no answer at all,
    // leaves LastResponse empty, so both tags come out as -1.
    LastResponse = FromGbk(split >= 0 ? answer.mid(split + 4) : QByteArray());
    AppendLog(NowText() + QStringLiteral("resp ") + LastResponse, TraceLogFile);
    const int seq = TagValue(LastResponse, QStringLiteral("SeqNum"));
    if (seqNum)
        *seqNum = seq;
    // Without a sequence number the result is not read at all.
    if (seq < 0)
        return -1;
    return TagValue(LastResponse, QStringLiteral("Result"));
}
