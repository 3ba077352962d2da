// File transfers between two logged-in sessions through our messenger
// server, without windows: empty, one-chunk and many-chunk files by the
// direct file link and by the server relay; a transfer cut off and resumed
// (only the missing chunks travel), and a different file of the same name
// and size received whole instead of spliced onto the old data; a receiving
// disk that fills; hostile file names kept in the download folder; the end
// states on both sides, and the block and note each way of stopping short leaves.
#include "appfiles.h"
#include "localservers.h"
#include "messengerfixture.h"
#include "messengerpeer.h"
#include "messenger/engine/md5many.h"
#include "messenger/engine/messengerstore.h"
#include "messenger/engine/transfercache.h"
#include "smalldisk.h"
#include "transferclients.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <limits>

namespace {

// A tmpfs of its own for the receiver's files (root only), unmounted when it
// goes, after the clients that wrote to it.
struct SmallTmpfs {
    QTemporaryDir dir;
    bool mounted = false;
    QString why;
    explicit SmallTmpfs(qint64 bytes) { mounted = dir.isValid() && MountTmpfs(dir.path(), bytes, &why); }
    ~SmallTmpfs()
    {
        if (mounted)
            UnmountTmpfs(dir.path());
    }
    QString filePath(const QString &name) const { return dir.filePath(name); }
};

int relayedCount(MessengerPeerThread &peer, quint8 code)
{
    int n = 0;
    peer.call([&](MessengerPeer &p) { n = p.relayed.value(code); });
    return n;
}

} // namespace

class TestFileTransfer : public QObject, protected MessengerPeerFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(startMessengerPeer());
    }

    void records()
    {
        FileInviteRecord i;
        i.receiver = 1002;
        i.sender = 1001;
        i.fileName = QStringLiteral("报价单.xls");
        i.fileSize = 5000000000LL;
        i.fileKey = TransferFileKey(i.fileName, i.fileSize);
        i.transferId = MakeTransferId(1001, 1002, i.fileKey, 4000000000u);
        i.picture = true;
        i.block = ParticipantBlock::of({1001, 1002});
        i.lan = PeerEndpoint{QStringLiteral("192.168.1.20"), 40001};
        i.pub = PeerEndpoint{QStringLiteral("10.0.0.1"), 65535};
        const QByteArray bytes = i.encode();
        QCOMPARE(bytes.size(), FileInviteRecord::Size);
        const FileInviteRecord back = FileInviteRecord::decode(bytes);
        QCOMPARE(back.fileName, i.fileName);
        QCOMPARE(back.fileSize, i.fileSize);
        QCOMPARE(back.fileKey.size(), 32);
        QCOMPARE(back.transferId, QStringLiteral("1001_1002_") + i.fileKey + QStringLiteral("_4000000000"));
        QCOMPARE(TransferIdReceiver(back.transferId), 1002);
        QVERIFY(back.picture);
        QCOMPARE(back.pub, i.pub);
        QCOMPARE(back.lan, i.lan);
        QVERIFY(back.block.sameConversation(i.block));
        FileAnswerRecord a{1001, true, i.transferId, i.lan, i.pub};
        QCOMPARE(a.encode().size(), FileAnswerRecord::Size);
        QCOMPARE(Wire::Int32(a.encode(), 104), 40001); // the LAN port stands at 104
        QCOMPARE(FileAnswerRecord::decode(a.encode()).pub, i.pub);

        // Chunks carry their digest; a count beyond the room is never read.
        const QByteArray data = RandomBytes(1000, 7);
        const QByteArray frame = ChunkFrameBuilder(1002, i.transferId).frame(2560, data.constData(), 1000, 99);
        QCOMPARE(frame.size(), 1 + FileChunkRecord::Size);
        FileChunkRecord c = FileChunkRecord::decode(frame.mid(1));
        QVERIFY(c.intact());
        QCOMPARE(c.position, 2560);
        QCOMPARE(c.stamp, 99);
        QCOMPARE(c.encode(), frame.mid(1));
        QByteArray damaged = frame.mid(1);
        damaged[150] = char(damaged[150] ^ 1);
        QVERIFY(!FileChunkRecord::decode(damaged).intact());
        Wire::SetInt32(damaged, 96, 5000);
        QVERIFY(!FileChunkRecord::decode(damaged).intact());
        FileResumeRecord r{1001, 1002, i.transferId, 0, 1000, QByteArray(1000, '1')};
        QCOMPARE(FileResumeRecord::decode(r.encode()).states.size(), 400);
        QCOMPARE(PeerHelloId(PeerHelloReply(1002)), 1002);
        QCOMPARE(PeerHelloId(QByteArray(82, '\0')), -1);
        QCOMPARE(TransferChunkCount(0), 0);
        QCOMPARE(TransferChunkCount(1280), 1);
        QCOMPARE(TransferChunkCount(1281), 2);
        QCOMPARE(TFileTransfers::SizeText(1024), QStringLiteral("1024 字节"));
        QCOMPARE(TFileTransfers::SizeText(1025), QStringLiteral("1 K"));
        QCOMPARE(TFileTransfers::SpeedText(12345), QStringLiteral("12.K/秒"));
        QCOMPARE(TFileTransfers::SpeedText(2500000), QStringLiteral("2.5M/秒"));
        QCOMPARE(TFileTransfers::SpeedText(999), QStringLiteral("999字节/秒"));
    }

    // Chunk digests worked out many at a time are MD5's own, for every
    // length around the padding's edges, any mix of lengths and on threads.
    void chunkDigests_data()
    {
        QTest::addColumn<QList<int>>("lengths");
        QTest::addColumn<int>("threads");
        const QList<int> edges = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1279, 1280};
        for (int length : edges)
            QTest::addRow("%d bytes, 40 of them", length) << QList<int>(40, length) << 1;
        QList<int> mixed;
        for (int i = 0; i < 300; ++i)
            mixed.append(edges.at(i % edges.size()));
        QTest::addRow("mixed lengths") << mixed << 1;
        QTest::addRow("mixed lengths on three threads") << mixed << 3;
        QTest::addRow("seven whole chunks") << QList<int>(7, 1280) << 1;
        QTest::addRow("none") << QList<int>() << 2;
    }
    void chunkDigests()
    {
        QFETCH(QList<int>, lengths);
        QFETCH(int, threads);
        QList<QByteArray> messages;
        QList<QByteArrayView> views;
        for (int i = 0; i < lengths.size(); ++i)
            messages.append(RandomBytes(lengths.at(i), quint32(i + 1)));
        for (const QByteArray &m : std::as_const(messages))
            views.append(m);
        QByteArray digests(16 * views.size(), '\0');
        Md5Many(views.constData(), views.size(), digests.data(), threads);
        for (int i = 0; i < messages.size(); ++i)
            QCOMPARE(digests.mid(16 * i, 16).toHex(), QCryptographicHash::hash(messages.at(i), QCryptographicHash::Md5).toHex());
    }

    void transfers_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("direct");
        for (bool direct : {true, false}) {
            const char *path = direct ? "direct" : "relayed";
            QTest::addRow("%s empty", path) << qint64(0) << direct;
            QTest::addRow("%s one chunk", path) << qint64(1000) << direct;
            QTest::addRow("%s exactly one chunk", path) << qint64(1280) << direct;
            QTest::addRow("%s many chunks", path) << qint64(60 * 1280 + 7) << direct;
        }
    }

    // The file arrives whole by the path the settings allow, and both sides say so.
    void transfers()
    {
        QFETCH(qint64, size);
        QFETCH(bool, direct);
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = !direct; });
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        if (direct) {
            a.files->DirectPort = b.files->DirectPort = FreeLoopbackPort();
            // The last chunk is answered by the completion, which comes
            // through the server, not by the link. A pass gap shorter than
            // that way (a busy machine makes it long) sends the chunk again,
            // and by then the receiver has closed its link: the copy would
            // take the peer link.
            a.files->PassGapMs = 10000;
        } else {
            a.files->PeerPunch = b.files->PeerPunch = false;
        }
        const QByteArray content = RandomBytes(size, quint32(size));
        const QString path = WriteTestFile(a.dir.filePath(QStringLiteral("out/合同 v2.bin")), content);
        const int relayedBefore = relayedCount(m_peer, TransferCode::Chunk);
        a.session->ReportTransfers = true;
        int histories = 0;
        m_peer.call([&](MessengerPeer &p) { histories = int(p.histories.size()); });
        const QString id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QVERIFY(!id.isEmpty());
        QCOMPARE(b.offer(), id);
        TTransmitFile *offer = b.files->FindTransfer(id);
        QCOMPARE(offer->HeadLine, QStringLiteral("演示用户 要给您发送文件：合同 v2.bin（%1）").arg(TFileTransfers::SizeText(size)));
        QVERIFY(b.files->AcceptTransfer(id));
        QTRY_COMPARE_WITH_TIMEOUT(b.ended.value(id), QStringLiteral("complete"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(a.ended.value(id), QStringLiteral("complete"), 10000);
        const QString target = b.dir.filePath(QStringLiteral("Download/合同 v2.bin"));
        QCOMPARE(ReadTestFile(target).size(), size);
        QVERIFY(ReadTestFile(target) == content);
        QVERIFY(!QFile::exists(b.files->CacheFolder + QLatin1Char('/') + TransferFileKey(QStringLiteral("合同 v2.bin"), size)));
        QCOMPARE(b.lines.constLast(), QStringLiteral("您成功的从 演示用户 处接收了 ") + target);
        QCOMPARE(a.lines.constLast(), QStringLiteral("文件 合同 v2.bin 发送完毕"));
        QTRY_VERIFY(!b.files->directServerOpen());
        // The sender reports the finished transfer once.
        HistoryRecord h;
        QTRY_VERIFY((m_peer.call([&](MessengerPeer &p) {
                         if (p.histories.size() == histories + 1)
                             h = p.histories.constLast();
                     }),
                     h.fileName == QStringLiteral("合同 v2.bin")));
        QCOMPARE(h.kind, '1');
        QCOMPARE(h.otherId, 1002);
        QCOMPARE(h.fileSize, qint32(size));
        if (size == 0)
            return;
        if (direct) {
            QVERIFY(a.files->chunksByDirectLink >= TransferChunkCount(size));
            QCOMPARE(a.files->chunksByPeerLink, 0);
        } else {
            QCOMPARE(a.files->chunksByDirectLink, 0);
            QVERIFY(relayedCount(m_peer, TransferCode::Chunk) - relayedBefore >= TransferChunkCount(size));
        }
    }

    // Datagrams blocked: the own public endpoint never comes. The offer is
    // listed and shown at once and goes out once the wait for the endpoint
    // is over, while the program goes on; a picture is taken without one too,
    // and its offer does not wait again once a wait was in vain.
    void offerWithoutDatagrams()
    {
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = true; });
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        a.files->EndpointWaitRounds = b.files->EndpointWaitRounds = 10;
        const ParticipantBlock block = ParticipantBlock::of({1001, 1002});
        for (bool picture : {false, true}) {
            QString path = WriteTestFile(a.dir.filePath(QStringLiteral("notes.txt")), RandomBytes(5000, 21));
            if (picture) {
                path = a.dir.filePath(QStringLiteral("shot.jpg"));
                QImage shot(64, 48, QImage::Format_RGB32);
                shot.fill(Qt::darkCyan);
                QVERIFY(shot.save(path, "JPG"));
            }
            const int invites = relayedCount(m_peer, TransferCode::Invite);
            // The first offer's registration went unanswered for a whole
            // wait: the second offer waits no more (a wait longer than the test's own).
            if (picture)
                a.files->EndpointWaitRounds = 2000;
            // Nothing waits inside: an event due now runs only after the return.
            bool ranInside = false;
            QTimer::singleShot(0, [&ranInside] { ranInside = true; });
            const QString id = a.files->StartTransfer(block, 1002, path, picture);
            QVERIFY(!id.isEmpty());
            QVERIFY(!ranInside);
            // Listed and shown, the offer not yet out.
            TTransmitFile *t = a.files->FindTransfer(id);
            QVERIFY(t && !t->Link->Public.known());
            QCOMPARE(a.view.blocksShown, picture ? 2 : 1);
            if (!picture)
                QCOMPARE(relayedCount(m_peer, TransferCode::Invite), invites);
            if (!picture) {
                QCOMPARE(t->PercentText, QStringLiteral("等待对方回应..."));
                QCOMPARE(b.offer(), id);
                QVERIFY(b.files->AcceptTransfer(id));
            }
            QTRY_COMPARE_WITH_TIMEOUT(b.ended.value(id), QStringLiteral("complete"), 10000);
            QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
            QCOMPARE(relayedCount(m_peer, TransferCode::Invite), invites + 1);
        }
    }

    // The direct file link listens only while an accepted transfer may
    // receive by it, takes connections only from the sender's addresses, and
    // answers a hello once: a stranger who floods it without reading is cut off.
    void directLinkStrangers()
    {
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = true; });
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        const quint16 port = FreeLoopbackPort();
        b.files->DirectPort = port;
        a.files->PeerPunch = b.files->PeerPunch = false;
        const auto listening = [port] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            return s.waitForConnected(500);
        };
        const ParticipantBlock block = ParticipantBlock::of({1001, 1002});
        const QString path = WriteTestFile(a.dir.filePath(QStringLiteral("big.bin")), RandomBytes(100 * 1280, 3));
        QString id = a.files->StartTransfer(block, 1002, path);
        QCOMPARE(b.offer(), id);
        QVERIFY(!listening()); // an offer opens nothing
        b.files->DeclineTransfer(id);
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("decline"));
        QVERIFY(!listening());

        // Accepted, with no chunk getting through: the link listens.
        m_peer.call([&](MessengerPeer &p) { p.relayLimit.insert(TransferCode::Chunk, 0); });
        auto cutOff = qScopeGuard([&] { m_peer.call([&](MessengerPeer &p) { p.relayLimit.remove(TransferCode::Chunk); }); });
        id = a.files->StartTransfer(block, 1002, path);
        QCOMPARE(b.offer(), id);
        QVERIFY(b.files->AcceptTransfer(id));
        QVERIFY(b.files->directServerOpen());
        // From an address the sender did not give: closed at once, unanswered.
        QTcpSocket elsewhere;
        QVERIFY(elsewhere.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        elsewhere.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(elsewhere.waitForConnected(1000));
        elsewhere.write(QByteArray(1, char(TransferCode::Hello)));
        QTRY_COMPARE(elsewhere.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(elsewhere.readAll().size(), 0);
        // From the sender's address, hello bytes by the megabyte, nothing read.
        QTcpSocket flood;
        flood.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(flood.waitForConnected(1000));
        flood.setReadBufferSize(1);
        flood.write(QByteArray(4 << 20, char(TransferCode::Hello)));
        QTRY_COMPARE_WITH_TIMEOUT(flood.state(), QAbstractSocket::UnconnectedState, 10000);
        QVERIFY(flood.readAll().size() <= 82);
        QVERIFY(b.files->FindTransfer(id));

        // Interrupted: the link closes again.
        b.files->InterruptTransfer(id, 1002);
        QTRY_VERIFY(!b.files->directServerOpen());
        QVERIFY(!listening());
    }

    // The sender's progress follows what the receiver has taken, by the
    // direct link and by the server alike.
    void senderProgressFollows_data()
    {
        QTest::addColumn<int>("path"); // 0 the direct link, 1 the peer link's datagrams, 2 the server
        QTest::newRow("direct link") << 0;
        QTest::newRow("datagrams") << 1;
        QTest::newRow("server") << 2;
    }

    void senderProgressFollows()
    {
        QFETCH(int, path);
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = path != 1; });
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        a.files->PeerPunch = b.files->PeerPunch = path == 1;
        if (path == 0)
            a.files->DirectPort = b.files->DirectPort = FreeLoopbackPort();
        const qint64 size = qint64(path == 1 ? 4 : 24) << 20;
        const QString file = WriteTestFile(a.dir.filePath(QStringLiteral("big.bin")), RandomBytes(size, 9));
        const QString id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, file);
        QCOMPARE(b.offer(), id);
        QVERIFY(b.files->AcceptTransfer(id));
        qint64 worst = 0, samples = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            TTransmitFile *s = a.files->FindTransfer(id), *r = b.files->FindTransfer(id);
            if (!s || !r || r->Completed)
                return;
            worst = std::max(worst, r->doneBytes() - s->doneBytes());
            ++samples;
        });
        watch.start(5);
        QTRY_COMPARE_WITH_TIMEOUT(a.ended.value(id), QStringLiteral("complete"), 30000);
        QVERIFY(samples > 0);
        // At most the chunks on their way, and what the receiver writes at once.
        const qint64 window = qint64(std::max(a.files->DirectWindow, a.files->RelayWindow)) * TransferChunkSize + (256 << 10);
        QVERIFY2(worst <= window, qPrintable(QString::number(worst)));
    }

    void resume_data()
    {
        QTest::addColumn<bool>("sameFile");
        QTest::newRow("the same file") << true;
        QTest::newRow("another file of the same name and size") << false;
    }

    // The line is cut after 10 of 40 chunks; the next offer of the file
    // continues from the cache, sending only what is missing; another file
    // of the same name and size is received whole. A file at the target is
    // replaced only once the new one is complete, and nothing else is left beside it.
    void resume()
    {
        QFETCH(bool, sameFile);
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(loginWithoutDatagrams(a, b));
        const QByteArray first = RandomBytes(40 * 1280 - 100, 11);
        const QString path = WriteTestFile(a.dir.filePath(QStringLiteral("report.pdf")), first);
        const int before = relayedCount(m_peer, TransferCode::Chunk);
        m_peer.call([&](MessengerPeer &p) { p.relayLimit.insert(TransferCode::Chunk, before + 10); });
        // A file already at the target stays as it is until the new one is complete.
        const QString target = b.dir.filePath(QStringLiteral("Download/report.pdf"));
        QDir().mkpath(QFileInfo(target).absolutePath());
        WriteTestFile(target, "earlier");
        const auto downloads = [&b] {
            return QDir(b.dir.filePath(QStringLiteral("Download"))).entryList(QDir::Files | QDir::Hidden);
        };
        QString id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QCOMPARE(b.offer(), id);
        QVERIFY(b.files->AcceptTransfer(id));
        QTRY_COMPARE_WITH_TIMEOUT(b.files->chunksReceived, 10, 5000);
        b.files->InterruptTransfer(id, 1002);
        QCOMPARE(b.ended.value(id), QStringLiteral("interrupt"));
        QCOMPARE(ReadTestFile(target), QByteArray("earlier"));
        QCOMPARE(downloads(), QStringList{QStringLiteral("report.pdf")});
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("interrupt"));
        QCOMPARE(a.lines.constLast(), QStringLiteral("张伟 中断了传输文件：report.pdf"));
        m_peer.call([&](MessengerPeer &p) { p.relayLimit.remove(TransferCode::Chunk); });

        const QByteArray second = sameFile ? first : RandomBytes(first.size(), 12);
        WriteTestFile(path, second);
        id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QCOMPARE(b.offer(), id);
        QVERIFY(b.files->AcceptTransfer(id));
        QCOMPARE(b.view.resumeQuestions, 1);
        QTRY_COMPARE_WITH_TIMEOUT(b.ended.value(id), QStringLiteral("complete"), 10000);
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
        QVERIFY(ReadTestFile(target) == second);
        QCOMPARE(downloads(), QStringList{QStringLiteral("report.pdf")});
        const qint64 received = b.files->chunksReceived - 10;
        if (sameFile)
            QVERIFY2(received >= 30 && received < 40, qPrintable(QString::number(received)));
        else
            QVERIFY2(received >= 40, qPrintable(QString::number(received)));
    }

    // Cut off a quarter of the way on the direct link: what the receiver
    // stored and marked there is kept, and the next offer sends only the rest.
    void resumeByDirectLink()
    {
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(loginForDirectLink(a, b));
        const QByteArray data = RandomBytes(16 << 20, 21);
        const qint64 chunks = TransferChunkCount(data.size());
        const QString path = WriteTestFile(a.dir.filePath(QStringLiteral("big.bin")), data);
        const ParticipantBlock block = ParticipantBlock::of({1001, 1002});
        QString id = a.files->StartTransfer(block, 1002, path);
        QCOMPARE(b.offer(), id);
        QTimer cut;
        QObject::connect(&cut, &QTimer::timeout, [&] {
            if (b.files->chunksReceived >= chunks / 4) {
                cut.stop();
                b.files->InterruptTransfer(id, 1002);
            }
        });
        cut.start(0);
        QVERIFY(b.files->AcceptTransfer(id));
        QTRY_COMPARE_WITH_TIMEOUT(b.ended.value(id), QStringLiteral("interrupt"), 10000);
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("interrupt"));
        const qint64 before = b.files->chunksReceived;
        QVERIFY2(before < chunks, qPrintable(QString::number(before)));

        id = a.files->StartTransfer(block, 1002, path);
        QCOMPARE(b.offer(), id);
        QVERIFY(b.files->AcceptTransfer(id));
        QCOMPARE(b.view.resumeQuestions, 1);
        QTRY_COMPARE_WITH_TIMEOUT(b.ended.value(id), QStringLiteral("complete"), 10000);
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
        QVERIFY(ReadTestFile(b.dir.filePath(QStringLiteral("Download/big.bin"))) == data);
        QVERIFY(a.files->chunksByDirectLink > 0);
        const qint64 again = b.files->chunksReceived - before;
        QVERIFY2(again > 0 && again <= chunks - before, qPrintable(QString::number(again)));
    }

    // The receiver's disk fills up during a transfer by the direct link: what
    // cannot be stored is neither marked nor acknowledged and comes again,
    // and once there is room the file arrives whole.
    void diskFullByDirectLink()
    {
        SmallTmpfs disk(6 << 20);
        if (!disk.mounted)
            QSKIP(qPrintable(disk.why));
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(loginForDirectLink(a, b));
        a.files->PassGapMs = 100;
        b.files->CacheFolder = disk.filePath(QStringLiteral("Cache"));
        b.files->DownloadFolder = disk.filePath(QStringLiteral("Download"));
        const QByteArray data = RandomBytes(8 << 20, 31);
        const QString path = WriteTestFile(a.dir.filePath(QStringLiteral("big.bin")), data);
        const QString id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QCOMPARE(b.offer(), id);
        QVERIFY(b.files->AcceptTransfer(id));
        QTRY_VERIFY_WITH_TIMEOUT(QStorageInfo(disk.dir.path()).bytesAvailable() < (64 << 10), 10000);
        QTest::qWait(300);
        QVERIFY(!b.ended.contains(id));
        QVERIFY(b.files->FindTransfer(id)->Missing > 0);
        QVERIFY(ResizeTmpfs(disk.dir.path(), 64 << 20));
        QTRY_COMPARE_WITH_TIMEOUT(b.ended.value(id), QStringLiteral("complete"), 20000);
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
        QVERIFY(ReadTestFile(disk.filePath(QStringLiteral("Download/big.bin"))) == data);
    }

    // The file cannot be put where the user chose (that disk is full): the
    // receive fails and leaves nothing under that name, no empty or cut
    // file, and a file that was there as it was; the cache stays for a resume.
    void targetDiskFull_data()
    {
        QTest::addColumn<QByteArray>("earlier"); // at the target before; empty: nothing there
        QTest::newRow("nothing there before") << QByteArray();
        QTest::newRow("a file there before") << QByteArray("the user's earlier file");
    }
    void targetDiskFull()
    {
        QFETCH(QByteArray, earlier);
        SmallTmpfs disk(1 << 20);
        if (!disk.mounted)
            QSKIP(qPrintable(disk.why));
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(loginForDirectLink(a, b));
        a.files->PassGapMs = 10000;
        b.files->DownloadFolder = disk.dir.path();
        const QByteArray data = RandomBytes(2 << 20, 41);
        const QString path = WriteTestFile(a.dir.filePath(QStringLiteral("big.bin")), data);
        const QString target = disk.filePath(QStringLiteral("big.bin"));
        if (!earlier.isEmpty())
            WriteTestFile(target, earlier);
        const QString id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QCOMPARE(b.offer(), id);
        QVERIFY(b.files->AcceptTransfer(id));
        QTRY_COMPARE_WITH_TIMEOUT(b.ended.value(id), QStringLiteral("fail"), 20000);
        QCOMPARE(b.lines.constLast(), QStringLiteral("文件：big.bin 传输失败！"));
        const QStringList left = QDir(disk.dir.path()).entryList(QDir::Files | QDir::Hidden);
        if (earlier.isEmpty()) {
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
        } else {
            QCOMPARE(left, QStringList{QStringLiteral("big.bin")});
            QCOMPARE(ReadTestFile(target), earlier);
        }
        QCOMPARE(QFileInfo(QDir(b.files->CacheFolder).filePath(TransferFileKey(QStringLiteral("big.bin"), data.size())))
                     .size(),
                 TransferChunkCount(data.size()) + data.size());
    }

    void hostileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("kept");
        QTest::newRow("parent folders") << QStringLiteral("../../evil.txt") << false << QStringLiteral("evil.txt");
        QTest::newRow("backslashes") << QStringLiteral("..\\..\\evil.txt") << false << QStringLiteral("evil.txt");
        QTest::newRow("absolute") << QStringLiteral("/etc/cron.d/evil") << false << QStringLiteral("evil");
        QTest::newRow("drive") << QStringLiteral("C:evil.exe") << false << QStringLiteral("C_evil.exe");
        QTest::newRow("dots only") << QStringLiteral("..") << false << QStringLiteral("file");
        QTest::newRow("picture") << QStringLiteral("../../../x.jpg") << true << QStringLiteral("Rx.jpg");
    }

    // An offer crafted by the other side: whatever its name, the file stays
    // in the download folder (a picture in the sender's screens folder).
    void hostileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, picture);
        QFETCH(QString, kept);
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = false; });
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(b.login());
        const int answers = relayedCount(m_peer, TransferCode::Answer);
        FileInviteRecord i;
        i.receiver = 1002;
        i.sender = 1003;
        i.fileName = name;
        i.fileSize = 10;
        i.fileKey = TransferFileKey(name, 10);
        i.transferId = MakeTransferId(1003, 1002, i.fileKey, 5);
        i.picture = picture;
        i.block = ParticipantBlock::of({1003, 1002});
        m_peer.call([&](MessengerPeer &p) { p.sendRaw(1002, Frame(TransferCode::Invite, i.encode())); });
        QCOMPARE(b.offer(), i.transferId);
        if (!picture)
            QVERIFY(b.files->AcceptTransfer(i.transferId));
        TTransmitFile *t = b.files->FindTransfer(i.transferId);
        QVERIFY(t && t->Started);
        const QString folder = picture ? b.files->ScreensFolder + QStringLiteral("/1003") : b.files->DownloadFolder;
        QCOMPARE(t->TargetPath, folder + QLatin1Char('/') + kept);
        // A key that is not the name's is not taken, and the sender hears so
        // (the second answer, after the acceptance).
        i.fileKey = TransferFileKey(QStringLiteral("other"), 10);
        i.transferId = MakeTransferId(1003, 1002, i.fileKey, 6);
        m_peer.call([&](MessengerPeer &p) { p.sendRaw(1002, Frame(TransferCode::Invite, i.encode())); });
        QTRY_COMPARE(relayedCount(m_peer, TransferCode::Answer), answers + 2);
        QCOMPARE(b.files->count(), 1);
    }

    void unusualNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("received");
        const QString sixty = QString(QStringLiteral("季度销售报表汇总")).repeated(8).left(60);
        // 100 GBK bytes: 47 characters and ".docx".
        QTest::newRow("60 Chinese characters") << sixty + QStringLiteral(".docx") << sixty.left(47) + QStringLiteral(".docx");
        QTest::newRow("outside GBK") << QStringLiteral("报告\U0001F600终稿.txt") << QStringLiteral("报告_终稿.txt");
        QTest::newRow("long, no extension") << QString(120, QLatin1Char('x')) << QString(100, QLatin1Char('x'));
    }

    // A name the invitation cannot carry as it is reaches the receiver as
    // the name it can carry, and the file arrives under it.
    void unusualNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, received);
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(loginWithoutDatagrams(a, b));
        const QByteArray content = RandomBytes(3000, 5);
        const QString path = WriteTestFile(a.dir.filePath(name), content);
        QVERIFY(!path.isEmpty());
        const QString id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QVERIFY(!id.isEmpty());
        QCOMPARE(b.offer(), id);
        QCOMPARE(b.files->FindTransfer(id)->FilePath, received);
        QVERIFY(b.files->AcceptTransfer(id));
        QTRY_COMPARE_WITH_TIMEOUT(a.ended.value(id), QStringLiteral("complete"), 10000);
        QVERIFY(ReadTestFile(b.dir.filePath(QStringLiteral("Download/") + received)) == content);
    }

    // A size beyond what a transfer carries: an offer of it from the other
    // side is ignored, whatever its key (its chunk states alone would not fit
    // in memory), and such a file is not offered.
    void hostileSizes()
    {
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = false; });
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        const QString name = QStringLiteral("big.bin");
        const auto invite = [&](qint64 size, quint32 tick) {
            FileInviteRecord i;
            i.receiver = 1002;
            i.sender = 1003;
            i.fileName = name;
            i.fileSize = size;
            i.fileKey = TransferFileKey(name, size);
            i.transferId = MakeTransferId(1003, 1002, i.fileKey, tick);
            i.block = ParticipantBlock::of({1003, 1002});
            m_peer.call([&](MessengerPeer &p) { p.sendRaw(1002, Frame(TransferCode::Invite, i.encode())); });
            return i.transferId;
        };
        invite(MaxTransferSize + 1, 1);
        invite(qint64(1) << 50, 2);
        invite(std::numeric_limits<qint64>::max(), 3);
        // The records arrive in order: the first offer taken is the fair one.
        const QString fair = invite(10, 4);
        QCOMPARE(b.offer(), fair);
        QCOMPARE(b.files->count(), 1);

        // A (sparse) file one byte over the limit.
        QFile big(a.dir.filePath(name));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(MaxTransferSize + 1));
        big.close();
        QVERIFY(a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, big.fileName()).isEmpty());
        QCOMPARE(a.view.notices.constLast(), QStringLiteral("文件太大，不能发送：") + big.fileName());
        QCOMPARE(a.files->count(), 0);
    }

    // Declined, cancelled and refused offers end on both sides with their texts.
    void endStates()
    {
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = false; });
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        const QString path = WriteTestFile(a.dir.filePath(QStringLiteral("a.txt")), "hello");
        const ParticipantBlock block = ParticipantBlock::of({1001, 1002});
        QString id = a.files->StartTransfer(block, 1002, path);
        QCOMPARE(b.offer(), id);
        QVERIFY(b.files->HandleLink(QStringLiteral("TFdecline_") + id.toLower()));
        QCOMPARE(b.ended.value(id), QStringLiteral("decline"));
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("decline"));
        QCOMPARE(a.lines.constLast(), QStringLiteral("张伟 拒绝接受文件：a.txt"));

        id = a.files->StartTransfer(block, 1002, path);
        QCOMPARE(b.offer(), id);
        // The same file again while it runs: refused on the sending side.
        QVERIFY(a.files->StartTransfer(block, 1002, path).isEmpty());
        QCOMPARE(a.view.notices.constLast(), QStringLiteral("有一个相同的文件传输任务正在运行！"));
        a.files->HandleLink(QStringLiteral("TFCancel_") + id);
        QTRY_COMPARE(b.ended.value(id), QStringLiteral("cancel"));
        QCOMPARE(b.lines.constLast(), QStringLiteral("演示用户 取消了发送文件：a.txt"));

        // A cancelled save dialog leaves the offer as it was.
        id = a.files->StartTransfer(block, 1002, path);
        QCOMPARE(b.offer(), id);
        b.view.chooseNoTarget = true;
        QVERIFY(!b.files->AcceptTransfer(id));
        QVERIFY(b.files->FindTransfer(id) && !b.files->FindTransfer(id)->Started);
        // Closing the conversation declines it.
        b.files->EndTransferOnClose(block);
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("decline"));

        // A started transfer that hears nothing fails on its own side after three intervals.
        m_peer.call([&](MessengerPeer &p) { p.relayLimit.insert(TransferCode::Chunk, 0); });
        b.view.chooseNoTarget = false;
        quint32 now = 1000;
        b.files->tick = [&now] { return now; };
        a.files->DirectPort = 0;
        a.files->PeerPunch = b.files->PeerPunch = false;
        id = a.files->StartTransfer(block, 1002, path);
        QCOMPARE(b.offer(), id);
        QVERIFY(b.files->AcceptTransfer(id));
        b.files->CheckTimer.stop();
        now += 6000;
        b.files->TimeCheckTransmitFileError();
        QVERIFY(b.files->FindTransfer(id)->Link->Relayed);
        now += 10000;
        b.files->TimeCheckTransmitFileError();
        QCOMPARE(b.ended.value(id), QStringLiteral("fail"));
        QCOMPARE(b.lines.constLast(), QStringLiteral("文件：a.txt 传输失败！"));
        m_peer.call([&](MessengerPeer &p) { p.relayLimit.remove(TransferCode::Chunk); });
    }

    void stoppedBlocks_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("how");
        // Each side's block and note at the end: state, action, note ("" none);
        // an empty list: that side is not looked at.
        QTest::addColumn<QStringList>("sender");
        QTest::addColumn<QStringList>("receiver");
        QTest::newRow("declined") << QStringLiteral("decline") << false << QStringLiteral("decline")
                                  << QStringList{QStringLiteral("对方拒绝接受此文件"), QStringLiteral("已被拒绝"),
                                                 QStringLiteral("张伟 拒绝接受文件：a.txt")}
                                  << QStringList{QStringLiteral("您已拒绝接受此文件"), QStringLiteral("已拒绝"), QString()};
        QTest::newRow("cancelled") << QStringLiteral("cancel") << false << QStringLiteral("cancel")
                                   << QStringList{QStringLiteral("您已取消发送此文件"), QStringLiteral("已取消"), QString()}
                                   << QStringList{QStringLiteral("对方已取消发送此文件"), QStringLiteral("已取消"),
                                                  QStringLiteral("演示用户 取消了发送文件：a.txt")};
        QTest::newRow("interrupted") << QStringLiteral("interrupt") << false << QStringLiteral("interrupt")
                                     << QStringList{QStringLiteral("对方中断了此文件的传输"), QStringLiteral("已中断"),
                                                    QStringLiteral("张伟 中断了传输文件：a.txt")}
                                     << QStringList{QStringLiteral("您中断了此文件的传输"), QStringLiteral("已中断"), QString()};
        QTest::newRow("failed") << QStringLiteral("fail") << false << QStringLiteral("fail") << QStringList()
                                << QStringList{QStringLiteral("传输过程中发生错误"), QStringLiteral("已停止"),
                                               QStringLiteral("文件：a.txt 传输失败！")};
        QTest::newRow("sender gone before an answer")
            << QStringLiteral("gone") << false << QStringLiteral("cancel") << QStringList()
            << QStringList{QStringLiteral("对方已取消发送此文件"), QStringLiteral("已取消"), QString()};
        // A picture has no block: its end changes nothing on either page.
        QTest::newRow("picture interrupted") << QStringLiteral("interrupt") << true << QStringLiteral("interrupt")
                                             << QStringList() << QStringList();
    }

    // Every way a transfer stops short leaves its block with the closed
    // picture, its state and action texts, and the note where it has one.
    void stoppedBlocks()
    {
        QFETCH(QString, way);
        QFETCH(bool, picture);
        QFETCH(QString, how);
        QFETCH(QStringList, sender);
        QFETCH(QStringList, receiver);
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = false; });
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        TransferClient *clients[2] = {&a, &b};
        // No chunk gets through: a started transfer stays under way.
        m_peer.call([&](MessengerPeer &p) { p.relayLimit.insert(TransferCode::Chunk, 0); });
        const auto letChunksThrough = qScopeGuard(
            [this] { m_peer.call([](MessengerPeer &p) { p.relayLimit.remove(TransferCode::Chunk); }); });
        quint32 now = 1000;
        b.files->tick = [&now] { return now; };
        a.files->PeerPunch = b.files->PeerPunch = false;
        const QString path = WriteTestFile(a.dir.filePath(QStringLiteral("a.txt")), "hello");
        const QString id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path, picture);
        QCOMPARE(b.offer(), id);
        const int linesA = a.lines.size(), linesB = b.lines.size();
        if (way == QStringLiteral("decline")) {
            b.files->DeclineTransfer(id);
        } else if (way == QStringLiteral("cancel")) {
            a.files->CancelTransfer(id);
        } else if (way == QStringLiteral("gone")) {
            b.files->EndTransferOfUser(1001);
        } else {
            if (!picture)
                QVERIFY(b.files->AcceptTransfer(id));
            QVERIFY(b.files->FindTransfer(id)->Started);
            QTRY_VERIFY(a.files->FindTransfer(id)->Started);
            if (way == QStringLiteral("interrupt")) {
                b.files->InterruptTransfer(id, 1002);
            } else {
                b.files->CheckTimer.stop();
                now += 16000;
                b.files->TimeCheckTransmitFileError();
            }
        }
        QTRY_COMPARE(b.ended.value(id), how);
        if (!sender.isEmpty() || picture)
            QTRY_COMPARE(a.ended.value(id), how);

        const QStringList *expected[2] = {&sender, &receiver};
        const int linesBefore[2] = {linesA, linesB};
        for (int side : {0, 1}) {
            const QStringList &e = *expected[side];
            const QStringList &lines = clients[side]->lines;
            if (picture) {
                QCOMPARE(clients[side]->view.blockUpdates, 0);
                QCOMPARE(lines.size(), linesBefore[side]);
                continue;
            }
            if (e.isEmpty())
                continue;
            const QStringList block = clients[side]->view.blocks.value(id);
            QCOMPARE(block.value(0), AppFile(QStringLiteral("Images/FileClose.gif")));
            QCOMPARE(block.value(1), e.at(0));
            QCOMPARE(block.value(2), QStringLiteral("<font color=\"#990000\">%1</font>").arg(e.at(1)));
            if (e.at(2).isEmpty()) {
                QCOMPARE(lines.size(), linesBefore[side]);
            } else {
                QCOMPARE(lines.size(), linesBefore[side] + 1);
                QCOMPARE(lines.constLast(), e.at(2));
            }
        }
    }





private:
    // Both logged in with the datagrams blocked and without punching: the
    // chunks take the direct link or the server.
    bool loginWithoutDatagrams(TransferClient &a, TransferClient &b)
    {
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = true; });
        a.files->PeerPunch = b.files->PeerPunch = false;
        return a.login() && b.login();
    }
    // The same, with the files going by the direct link.
    bool loginForDirectLink(TransferClient &a, TransferClient &b)
    {
        if (!loginWithoutDatagrams(a, b))
            return false;
        a.files->DirectPort = b.files->DirectPort = FreeLoopbackPort();
        return true;
    }
};

QTEST_MAIN(TestFileTransfer)
#include "tst_filetransfer.moc"
