// The gateway peer's own framing, which the client tests take for granted:
// block requests cut by their announced length, HTTP requests, and receive
// replies kept within one client buffer; and the actions a test has run as
// a request arrives, before it is answered.
#include "gatewaypeer.h"
#include "gbk.h"
#include "waits.h"

#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// A raw client on the peer's port; waits at most the tests' wait limit for anything.
class Wire {
public:
    explicit Wire(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(WaitLimitMs);
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.waitForBytesWritten(WaitLimitMs);
    }
    // Everything up to and including the next "<EOF>".
    QByteArray reply()
    {
        QElapsedTimer timer;
        timer.start();
        buffer += socket.readAll();
        while (!buffer.contains("<EOF>") && timer.elapsed() < WaitLimitMs) {
            if (!socket.waitForReadyRead(100) && socket.state() != QAbstractSocket::ConnectedState)
                break;
            buffer += socket.readAll();
        }
        const qsizetype end = buffer.indexOf("<EOF>");
        if (end < 0)
            return std::exchange(buffer, QByteArray());
        const QByteArray reply = buffer.left(end + 5);
        buffer.remove(0, end + 5);
        return reply;
    }
    // Everything until the peer closes.
    QByteArray all()
    {
        QElapsedTimer timer;
        timer.start();
        while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < WaitLimitMs)
            socket.waitForReadyRead(100);
        return buffer + socket.readAll();
    }
    QTcpSocket socket;
    QByteArray buffer;
};

QByteArray Gbk(const QString &text)
{
    return ToGbk(text);
}

} // namespace

class TestPeer : public QObject {
    Q_OBJECT

    GatewayPeer peer;

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        peer.reset();
        peer.setAccount("SN1", "密码", 100);
    }

    void blockFraming_data();
    void blockFraming();
    void http_data();
    void http();
    void receiveRepliesFitOneBuffer();
    void actionBeforeTheAnswer();
};

void TestPeer::blockFraming_data()
{
    QTest::addColumn<bool>("lengthWithEof"); // the length field counts the closing "<EOF>"
    QTest::addColumn<int>("split");          // send in two writes at this byte (0 = one write)
    QTest::newRow("length without <EOF>") << false << 0;
    QTest::newRow("length with <EOF>") << true << 0;
    QTest::newRow("split in the header") << false << 20;
    QTest::newRow("split inside the block") << false << -12;
}

void TestPeer::blockFraming()
{
    QFETCH(bool, lengthWithEof);
    QFETCH(int, split);
    // A block that holds "<EOF>", "#args#", NULs and GBK bytes.
    static const char head[] = "PK\x03\x04<EOF>#args#\x00\x00";
    const QByteArray payload = QByteArray(head, sizeof head - 1) + Gbk("号码") + "<EO";

    Wire wire(peer.port());
    wire.send(Gbk("#LOGIN#args#SN1#args#密码<EOF>"));
    QCOMPARE(wire.reply(), QByteArray("#LOGIN#SUC#<EOF>"));
    wire.send(Gbk("#SENDFILE1#args#SN1#args#你好#args#4#args#3#args#1#args##args#0102030405123<EOF>"));
    QCOMPARE(wire.reply(), QByteArray("#SENDFILE1#SUC#up1<EOF>"));

    const int length = int(payload.size()) + (lengthWithEof ? 5 : 0);
    const QByteArray request = "#SENDFILE2#args#SN1#args#up1#args#1#args#1#args#" + QByteArray::number(length)
                               + "#args#" + payload + "<EOF>";
    const qsizetype at = split >= 0 ? split : request.size() + split;
    if (split == 0) {
        wire.send(request);
    } else {
        wire.send(request.left(at));
        QTest::qWait(50);
        wire.send(request.mid(at));
    }
    QCOMPARE(wire.reply(), QByteArray("#SENDFILE2#SUC#<EOF>"));
    // The next request on the connection is read from its own first byte.
    wire.send("#GETBAL#args#SN1<EOF>");
    QCOMPARE(wire.reply(), QByteArray("#GETBAL#SUC#97<EOF>"));

    const QList<GatewayPeer::Request> requests = peer.transcript();
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests.at(2).raw, request);
    QCOMPARE(requests.at(2).block, payload);
    QCOMPARE(requests.at(2).fields, (QStringList{"SN1", "up1", "1", "1", QString::number(length)}));
    const GatewayPeer::FileUpload upload = peer.fileUploads().value(0);
    QVERIFY(upload.complete);
    QCOMPARE(upload.data, payload);
    QCOMPARE(peer.lastBatch(), QStringLiteral("1,0102030405123"));
}

void TestPeer::http_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("words");
    const QString right = QStringLiteral("密码");
    QTest::newRow("command") << QByteArray("/gateway") << right << QByteArray("200 OK")
                             << QByteArray("#GETBAL#SUC#100<EOF>") << QStringList{"LOGIN", "GETBAL"};
    QTest::newRow("through a proxy") << QByteArray("http://127.0.0.1:1/gateway") << right << QByteArray("200 OK")
                                     << QByteArray("#GETBAL#SUC#100<EOF>") << QStringList{"LOGIN", "GETBAL"};
    QTest::newRow("refused login") << QByteArray("/gateway") << QStringLiteral("wrong") << QByteArray("200 OK")
                                   << QByteArray("#LOGIN#ERR#<EOF>") << QStringList{"LOGIN"};
    QTest::newRow("other path") << QByteArray("/sdk.cgi") << right << QByteArray("404 Not Found") << QByteArray()
                                << QStringList();
}

void TestPeer::http()
{
    QFETCH(QByteArray, target);
    QFETCH(QString, password);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, words);
    const QByteArray content = Gbk("#LOGIN#args#SN1#args#" + password + "<EOF>#GETBAL#args#SN1<EOF>");
    const QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\ncontent-length: "
                            + QByteArray::number(content.size()) + "\r\n\r\n";

    // Head and body come in separate pieces, the body cut inside "<EOF>".
    Wire wire(peer.port());
    wire.send(head.left(3));
    QTest::qWait(30);
    wire.send(head.mid(3) + content.left(content.size() - 2));
    QTest::qWait(30);
    wire.send(content.right(2));
    const QByteArray answer = wire.all();

    QVERIFY2(answer.startsWith("HTTP/1.1 " + status + "\r\n"), answer.constData());
    const qsizetype split = answer.indexOf("\r\n\r\n");
    QVERIFY(split > 0);
    QCOMPARE(answer.mid(split + 4), body);
    if (!body.isEmpty()) {
        QVERIFY(answer.left(split).contains("Content-Type: text/plain; charset=GBK"));
        QVERIFY(answer.left(split).contains("Content-Length: " + QByteArray::number(body.size())));
    }
    QCOMPARE(peer.words(), words);
    for (const GatewayPeer::Request &request : peer.transcript())
        QVERIFY(request.http);
}

void TestPeer::receiveRepliesFitOneBuffer()
{
    // Long texts: fewer than the batch of 10 fit in 1024 bytes.
    const QString text = QString(QStringLiteral("回复")).repeated(35);
    for (int i = 0; i < 12; ++i)
        peer.queueIncoming({"86139000000" + QString::number(10 + i), text, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)),
                            QString()});

    int received = 0;
    for (int round = 0; round < 12 && peer.incomingWaiting() > 0; ++round) {
        const int waiting = peer.incomingWaiting();
        Wire wire(peer.port());
        wire.send(Gbk("#LOGIN#args#SN1#args#密码<EOF>"));
        wire.reply();
        wire.send("#RECSMS#args#SN1<EOF>");
        const QByteArray reply = wire.reply();
        QVERIFY2(reply.size() <= 1024, reply.constData());
        const QStringList items = FromGbk(reply.left(reply.size() - 5)).split("#args#");
        QCOMPARE(items.value(0), QStringLiteral("#RECSMS#SUC"));
        QCOMPARE(items.value(1).toInt(), waiting);
        const int n = items.value(2).toInt();
        QVERIFY(n >= 1 && n < 10);
        QCOMPARE(items.size(), n + 3);
        const QStringList fields = items.value(3).split("|||");
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields.at(1), "86139000000" + QString::number(10 + received));
        QCOMPARE(fields.at(2), text);
        QCOMPARE(fields.at(3), QStringLiteral("2024-05-06 07:08:09"));
        received += n;
    }
    QCOMPARE(received, 12);
    Wire wire(peer.port());
    wire.send(Gbk("#LOGIN#args#SN1#args#密码<EOF>"));
    wire.reply();
    wire.send("#RECSMS#args#SN1<EOF>");
    QCOMPARE(wire.reply(), QByteArray("#RECSMS#ERR#<EOF>"));
}

// An action set for the n-th request of a word runs before the peer answers
// that request, however long the machine holds it up, so a fault it sets
// hits the client's next request; a dropped action never runs, and one whose
// requests came already runs at once.
void TestPeer::actionBeforeTheAnswer()
{
    std::atomic<bool> ran{false};
    const int key = peer.whenReceived("GETBAL", 1, [&] {
        QThread::msleep(300);
        peer.setFault("GETBAL", GatewayPeer::Fault::WordErr);
        ran = true;
    });
    std::atomic<bool> dropped{false};
    peer.dropWhenReceived(peer.whenReceived("GETBAL", 2, [&] { dropped = true; }));

    Wire wire(peer.port());
    wire.send(Gbk("#LOGIN#args#SN1#args#密码<EOF>"));
    QCOMPARE(wire.reply(), QByteArray("#LOGIN#SUC#<EOF>"));
    wire.send("#GETBAL#args#SN1<EOF>");
    QCOMPARE(wire.reply(), QByteArray("#GETBAL#SUC#100<EOF>"));
    QVERIFY(ran);
    wire.send("#GETBAL#args#SN1<EOF>");
    QCOMPARE(wire.reply(), QByteArray("#GETBAL#ERR#<EOF>"));
    QVERIFY(!dropped);

    bool atOnce = false;
    peer.dropWhenReceived(peer.whenReceived("GETBAL", 2, [&] { atOnce = true; }));
    QVERIFY(atOnce);
    peer.dropWhenReceived(key);
}

QTEST_GUILESS_MAIN(TestPeer)
#include "tst_peer.moc"
