// File transfers between two logged-in sessions through our messenger
// server, without windows: empty, one-chunk and many-chunk files by the
// direct file link and by the server relay; a receive killed in a child
// process and resumed (only the missing chunks travel, the data written
// once, its hidden file moved beside a target chosen elsewhere), also from
// a cache of the older layout, and a different file of the same name and
// size received whole instead of spliced onto the old data; receipts never
// taken again removed at a later login; a receiving disk that fills;
// hostile file names kept in the download folder; the end states on both
// sides, and the block and note each way of stopping short leaves.
#include "appfiles.h"
#include "endswithtest.h"
#include "localservers.h"
#include "messagebox.h"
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

int relayedCount(MessengerPeerThread &peer, quint8 code)
{
    int n = 0;
    peer.call([&](MessengerPeer &p) { n = p.relayed.value(code); });
    return n;
}

// The test program started with this switch, the server's port and a
// folder is the receiving user in a child process, killed by the test.
const char ReceiveChildSwitch[] = "--receive-child";

// The child's side, when argv names one: logs in, takes the first offer
// into the folder's download folder and runs until it is killed; returns
// its exit code. -1 when this is no child start.
int runReceiveChild(int argc, char **argv)
{
    if (argc < 4 || qstrcmp(argv[1], ReceiveChildSwitch) != 0)
        return -1;
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    SetAppDir(folder);
    MessengerStore::setPath(QDir(folder).filePath(QStringLiteral("store.ini")));
    MsgBox::setRecording(true);
    TransferClient b(quint16(QByteArray(argv[2]).toUInt()), QStringLiteral("zhangwei"), QStringLiteral("zw"), folder);
    b.files->PeerPunch = false;
    if (!b.login())
        return 2;
    const QString id = b.offer();
    if (id.isEmpty() || !b.files->AcceptTransfer(id))
        return 3;
    return QApplication::exec();
}

} // namespace

class TestFileTransfer : public QObject, protected MessengerPeerFixture {
    Q_OBJECT

    // The receiving user (1002) as a program of its own on `folder`, killed
    // (kill -9) once `stored` chunks of the file at path, which a offers it,
    // are stored; the sender then sees the transfer interrupted.
    void killReceiver(TransferClient &a, const QString &folder, const QString &path, qint64 stored)
    {
        const int chunks = relayedCount(m_peer, TransferCode::Chunk), acks = relayedCount(m_peer, TransferCode::Ack);
        m_peer.call([&](MessengerPeer &p) { p.relayLimit.insert(TransferCode::Chunk, chunks + stored); });
        auto letChunksThrough =
            qScopeGuard([this] { m_peer.call([](MessengerPeer &p) { p.relayLimit.remove(TransferCode::Chunk); }); });
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        EndsWithTest(child, SIGKILL);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(ReceiveChildSwitch), QString::number(m_port), folder});
        const auto presence = [&a] {
            const EmployeeRecord *e = a.roster.FindContactById(1002);
            return e ? e->presence : QString();
        };
        QTRY_COMPARE(presence(), QStringLiteral("联机"));
        const QString id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QVERIFY(!id.isEmpty());
        // Each chunk is acknowledged once it is stored.
        QTRY_VERIFY(relayedCount(m_peer, TransferCode::Ack) >= acks + stored);
        child.kill();
        QVERIFY(child.waitForFinished(WaitLimitMs));
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("interrupt"));
    }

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
        // An interrupt says why in its first filler byte; a plain one (all
        // fillers 0, as a program that knows no reasons sends) reads as stopped.
        FileEndRecord stop{1001, 1002, i.transferId, FileEndRecord::DiskFull};
        QCOMPARE(stop.encode().size(), FileEndRecord::Size);
        QCOMPARE(stop.encode().at(89), char(FileEndRecord::DiskFull));
        QCOMPARE(int(FileEndRecord::decode(stop.encode()).reason), int(FileEndRecord::DiskFull));
        QByteArray plain = stop.encode();
        plain[89] = '\0';
        QCOMPARE(int(FileEndRecord::decode(plain).reason), int(FileEndRecord::Stopped));
        QCOMPARE(FileEndRecord::decode(plain).transferId, i.transferId);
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
        QTRY_COMPARE(b.ended.value(id), QStringLiteral("complete"));
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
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
            QTRY_COMPARE(b.ended.value(id), QStringLiteral("complete"));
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
            return s.waitForConnected(WaitLimitMs);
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
        QVERIFY(elsewhere.waitForConnected(WaitLimitMs));
        elsewhere.write(QByteArray(1, char(TransferCode::Hello)));
        QTRY_COMPARE(elsewhere.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(elsewhere.readAll().size(), 0);
        // From the sender's address, hello bytes by the megabyte, nothing read.
        QTcpSocket flood;
        flood.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(flood.waitForConnected(WaitLimitMs));
        flood.setReadBufferSize(1);
        flood.write(QByteArray(4 << 20, char(TransferCode::Hello)));
        QTRY_COMPARE(flood.state(), QAbstractSocket::UnconnectedState);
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
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
        QVERIFY(samples > 0);
        // At most the chunks on their way, and what the receiver writes at once.
        const qint64 window = qint64(std::max(a.files->DirectWindow, a.files->RelayWindow)) * TransferChunkSize + (256 << 10);
        QVERIFY2(worst <= window, qPrintable(QString::number(worst)));
    }

    void resume_data()
    {
        QTest::addColumn<QString>("left"); // what the first receipt left: "killed" or "older cache"
        QTest::addColumn<bool>("sameFile");
        QTest::addColumn<QString>("place"); // where the second receipt goes: "same folder", "other folder", "other disk"
        QTest::addColumn<bool>("resumed");  // the user's answer to the resume question
        const QString killed = QStringLiteral("killed"), same = QStringLiteral("same folder"),
                      other = QStringLiteral("other folder");
        QTest::newRow("the same file") << killed << true << same << true;
        QTest::newRow("the same file, into another folder") << killed << true << other << true;
        QTest::newRow("the same file, onto another disk") << killed << true << QStringLiteral("other disk") << true;
        QTest::newRow("another file of the same name and size") << killed << false << same << true;
        QTest::newRow("received anew, into another folder") << killed << true << other << false;
        QTest::newRow("an older cache, into another folder") << QStringLiteral("older cache") << true << other << true;
    }

    // The receiving program is killed once 10 of 40 chunks are stored: what
    // it stored is in the hidden file beside the target alone (the cache
    // folder holds only its marks), and the user's file at the target is as
    // it was. The next offer of the file continues from there, sending only
    // what is missing, also into another folder, which the hidden file
    // joins (on another disk, copied there and removed here), and from what
    // a cache of the older layout held (its data in the cache itself, a copy
    // beside the target). Another file of the same name and size, or a
    // receipt the user wants anew, comes whole. In the end nothing is left
    // beside either target, nor in the cache folder.
    void resume()
    {
        QFETCH(QString, left);
        QFETCH(bool, sameFile);
        QFETCH(QString, place);
        QFETCH(bool, resumed);
        std::unique_ptr<SmallTmpfs> otherDisk;
        if (place == QStringLiteral("other disk")) {
            otherDisk = std::make_unique<SmallTmpfs>(8 << 20);
            if (!otherDisk->mounted)
                QSKIP(qPrintable(otherDisk->why));
        }
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = true; });
        a.files->PeerPunch = b.files->PeerPunch = false;
        QVERIFY(a.login());
        const QByteArray first = RandomBytes(40 * 1280 - 100, 11);
        const QString path = WriteTestFile(a.dir.filePath(QStringLiteral("report.pdf")), first);
        const QString key = TransferFileKey(QStringLiteral("report.pdf"), first.size());
        const QString hidden = QLatin1Char('.') + key + QStringLiteral(".part");
        // A file already at the target stays as it is until the new one is complete.
        const QString target = b.filePath(QStringLiteral("Download/report.pdf"));
        WriteTestFile(target, "earlier");
        const auto files = [](const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); };
        const ParticipantBlock block = ParticipantBlock::of({1001, 1002});
        const qint64 stored = 10;
        if (left == QStringLiteral("killed")) {
            killReceiver(a, b.folder, path, stored);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(ReadTestFile(target), QByteArray("earlier"));
            QCOMPARE(files(b.filePath(QStringLiteral("Download"))), QStringList({hidden, QStringLiteral("report.pdf")}));
            // The data was written once: the cache folder holds no copy of it.
            qint64 cached = 0;
            for (const QFileInfo &f : QDir(b.files->CacheFolder).entryInfoList(QDir::Files | QDir::Hidden))
                cached += f.size();
            QVERIFY2(cached < stored * TransferChunkSize, qPrintable(QString::number(cached)));
        } else {
            // The older layout: the marks, then the data, in the cache; and
            // the copy it grew beside the target.
            QByteArray cache = QByteArray(stored, '1') + QByteArray(40 - stored, '0') + first.left(stored * TransferChunkSize);
            WriteTestFile(QDir(b.files->CacheFolder).filePath(key), cache);
            WriteTestFile(b.filePath(QStringLiteral("Download/") + hidden), first.left(stored * TransferChunkSize));
        }
        QVERIFY(b.login());

        const QByteArray second = sameFile ? first : RandomBytes(first.size(), 12);
        WriteTestFile(path, second);
        const bool elsewhere = place != QStringLiteral("same folder");
        const QString folder = otherDisk ? otherDisk->filePath(QStringLiteral("Elsewhere"))
                                         : b.filePath(elsewhere ? QStringLiteral("Elsewhere") : QStringLiteral("Download"));
        QVERIFY(QDir().mkpath(folder));
        b.view.chooseFolder = folder;
        b.view.resumeAnswer = resumed;
        const QString id = a.files->StartTransfer(block, 1002, path);
        QCOMPARE(b.offer(), id);
        QVERIFY(b.files->AcceptTransfer(id));
        QCOMPARE(b.view.resumeQuestions, 1);
        QTRY_COMPARE(b.ended.value(id), QStringLiteral("complete"));
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
        QVERIFY(ReadTestFile(QDir(folder).filePath(QStringLiteral("report.pdf"))) == second);
        QCOMPARE(files(b.filePath(QStringLiteral("Download"))), QStringList{QStringLiteral("report.pdf")});
        QCOMPARE(files(folder), QStringList{QStringLiteral("report.pdf")});
        QCOMPARE(files(b.files->CacheFolder), QStringList());
        if (elsewhere)
            QCOMPARE(ReadTestFile(target), QByteArray("earlier"));
        if (sameFile && resumed)
            QVERIFY2(b.files->chunksReceived >= 40 - stored && b.files->chunksReceived < 40,
                     qPrintable(QString::number(b.files->chunksReceived)));
        else
            QVERIFY2(b.files->chunksReceived >= 40, qPrintable(QString::number(b.files->chunksReceived)));
    }

    // The receiving program killed (kill -9) part-way, once or twice (the
    // second receipt resumed from the first): a receipt never taken again
    // goes with its hidden file at the first login after CacheKeepDays, and
    // the file then comes whole; one taken again within them resumes into
    // the same folder or another, arrives whole (its checksum the sent
    // file's) and leaves nothing in the cache nor beside either target.
    void killedReceiveLeftovers_data()
    {
        QTest::addColumn<int>("keepDays");
        QTest::addColumn<int>("kills");
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("never taken, restart after keep days") << 0 << 1 << false;
        QTest::newRow("killed twice, resumed same folder") << 7 << 2 << false;
        QTest::newRow("killed twice, resumed elsewhere") << 7 << 2 << true;
    }
    void killedReceiveLeftovers()
    {
        QFETCH(int, keepDays);
        QFETCH(int, kills);
        QFETCH(bool, elsewhere);
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = true; });
        a.files->PeerPunch = b.files->PeerPunch = false;
        QVERIFY(a.login());
        const QByteArray data = RandomBytes(400 * 1280 - 100, 41);
        const QString path = WriteTestFile(a.dir.filePath(QStringLiteral("big.bin")), data);
        const ParticipantBlock block = ParticipantBlock::of({1001, 1002});
        const auto files = [](const QString &folder) {
            QStringList l;
            for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
                l << f.fileName() + ":" + QString::number(f.size());
            return l;
        };
        for (int k = 0; k < kills; ++k) {
            killReceiver(a, b.folder, path, 50);
            if (QTest::currentTestFailed())
                return;
            const auto presence = [&a] {
                const EmployeeRecord *e = a.roster.FindContactById(1002);
                return e ? e->presence : QString();
            };
            QTRY_COMPARE(presence(), QStringLiteral("断开"));
        }
        b.files->CacheKeepDays = keepDays;
        QVERIFY(b.login());
        if (keepDays == 0) {
            QCOMPARE(files(b.filePath("Download")), QStringList());
            QCOMPARE(files(b.files->CacheFolder), QStringList());
        }
        const QString folder = b.filePath(elsewhere ? QStringLiteral("Elsewhere") : QStringLiteral("Download"));
        QVERIFY(QDir().mkpath(folder));
        b.view.chooseFolder = folder;
        b.view.resumeAnswer = true;
        const QString id = a.files->StartTransfer(block, 1002, path);
        QCOMPARE(b.offer(), id);
        QVERIFY(b.files->AcceptTransfer(id));
        QTRY_COMPARE(b.ended.value(id), QStringLiteral("complete"));
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
        QCOMPARE(QCryptographicHash::hash(ReadTestFile(QDir(folder).filePath("big.bin")), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(data, QCryptographicHash::Sha256));
        // Resumed: only what the kills left out came again.
        QVERIFY(keepDays == 0 ? b.files->chunksReceived >= 400 : b.files->chunksReceived <= 400 - 50 * kills);
        QCOMPARE(files(b.files->CacheFolder), QStringList());
        if (elsewhere)
            QCOMPARE(files(b.filePath("Download")), QStringList());
        QCOMPARE(files(folder), QStringList{"big.bin:" + QString::number(data.size())});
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
        QTRY_COMPARE(b.ended.value(id), QStringLiteral("interrupt"));
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("interrupt"));
        const qint64 before = b.files->chunksReceived;

        id = a.files->StartTransfer(block, 1002, path);
        QCOMPARE(b.offer(), id);
        QVERIFY(b.files->AcceptTransfer(id));
        QCOMPARE(b.view.resumeQuestions, 1);
        // What the first run stored is held, and only the rest is asked for.
        // chunksReceived is no measure of what was stored: chunks the direct
        // link's thread stored before the cut may not have been counted yet,
        // and on a slow link the sender repeats chunks whose acknowledgement
        // is late, each counted as it comes.
        const TTransmitFile *resumed = b.files->FindTransfer(id);
        QVERIFY(resumed);
        const qint64 held = chunks - resumed->Missing;
        QVERIFY2(held > 0 && held < chunks, qPrintable(QStringLiteral("held %1 of %2").arg(held).arg(chunks)));
        QTRY_COMPARE(b.ended.value(id), QStringLiteral("complete"));
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
        QVERIFY(ReadTestFile(b.dir.filePath(QStringLiteral("Download/big.bin"))) == data);
        QVERIFY(a.files->chunksByDirectLink > 0);
        const qint64 again = b.files->chunksReceived - before;
        QVERIFY2(again >= chunks - held && again < chunks,
                 qPrintable(QStringLiteral("%1 chunks again, %2 held of %3").arg(again).arg(held).arg(chunks)));
    }

    void diskFull_data()
    {
        QTest::addColumn<qint64>("disk"); // bytes of the receiver's disk
        QTest::addColumn<qint64>("size"); // bytes of the file
        QTest::addColumn<bool>("direct");
        QTest::addColumn<bool>("cacheThere");    // the cache folder on that disk too
        QTest::addColumn<QByteArray>("earlier"); // at the target before; empty: nothing there
        QTest::newRow("room for the file once") << qint64(9 << 20) << qint64(6 << 20) << true << true << QByteArray();
        QTest::newRow("full, by the direct link") << qint64(1 << 20) << qint64(3 << 20) << true << false << QByteArray();
        QTest::newRow("full, through the server") << qint64(1 << 20) << qint64(3 << 20) << false << false << QByteArray();
        QTest::newRow("full, a file there before")
            << qint64(1 << 20) << qint64(3 << 20) << true << true << QByteArray("the user's earlier file");
    }

    // The receiver's disk. A file written once fits where twice would not.
    // A disk that fills ends the receive at once on both sides, neither
    // waiting for the transfer's silence to time out: the receiver says its
    // disk is full, and so does the sender of the receiver's disk. What
    // arrived goes, giving the room back; a file that was at the target
    // stays as it was.
    void diskFull()
    {
        QFETCH(qint64, disk);
        QFETCH(qint64, size);
        QFETCH(bool, direct);
        QFETCH(bool, cacheThere);
        QFETCH(QByteArray, earlier);
        SmallTmpfs small(disk);
        if (!small.mounted)
            QSKIP(qPrintable(small.why));
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(direct ? loginForDirectLink(a, b) : loginWithoutDatagrams(a, b));
        // The completion comes through the server; the last chunk is not sent again meanwhile.
        a.files->PassGapMs = 10000;
        // Silence would end the transfer after a minute: only the full disk can here.
        a.files->CheckIntervalMs = b.files->CheckIntervalMs = 20000;
        b.files->DownloadFolder = small.filePath(QStringLiteral("Download"));
        if (cacheThere)
            b.files->CacheFolder = small.filePath(QStringLiteral("Cache"));
        const QString target = small.filePath(QStringLiteral("Download/big.bin"));
        if (!earlier.isEmpty())
            WriteTestFile(target, earlier);
        const qint64 room = QStorageInfo(small.dir.path()).bytesAvailable();
        const QByteArray data = RandomBytes(size, 31);
        const QString path = WriteTestFile(a.dir.filePath(QStringLiteral("big.bin")), data);
        const QString id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QCOMPARE(b.offer(), id);
        QVERIFY(b.files->AcceptTransfer(id));
        if (size < disk) {
            QTRY_COMPARE(b.ended.value(id), QStringLiteral("complete"));
            QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
            QVERIFY(ReadTestFile(target) == data);
            return;
        }
        QTRY_COMPARE(b.ended.value(id), QStringLiteral("diskfull"));
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("interrupt"));
        QCOMPARE(b.view.blocks.value(id),
                 QStringList({AppFile(QStringLiteral("Images/FileClose.gif")), QStringLiteral("磁盘已满，文件接收已停止"),
                              QStringLiteral("<font color=\"#990000\">已停止</font>")}));
        QCOMPARE(b.lines.constLast(), QStringLiteral("磁盘已满，未能接收文件：big.bin"));
        QCOMPARE(a.view.blocks.value(id).value(1), QStringLiteral("对方磁盘已满，文件传输已中断"));
        QCOMPARE(a.lines.constLast(), QStringLiteral("张伟 的磁盘已满，未能接收文件：big.bin"));
        const QStringList there = earlier.isEmpty() ? QStringList() : QStringList{QStringLiteral("big.bin")};
        QCOMPARE(QDir(b.files->DownloadFolder).entryList(QDir::Files | QDir::Hidden), there);
        QCOMPARE(QDir(b.files->CacheFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
        if (!earlier.isEmpty())
            QCOMPARE(ReadTestFile(target), earlier);
        QTRY_VERIFY(QStorageInfo(small.dir.path()).bytesAvailable() >= room);
    }


    // Receipts cut short and never taken again: at the first login of a
    // later run, those left for over a week go with their hidden files, and
    // so do a note whose hidden file is gone, a cache of the older layout and
    // what a removal of one left; a recent receipt stays for a resume. No
    // file but a receipt's own hidden file is removed, whatever a note names.
    void leftoversPruned()
    {
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        const QDir cache(b.files->CacheFolder), download(b.files->DownloadFolder);
        const QDir elsewhere(b.filePath(QStringLiteral("Elsewhere")));
        for (const QDir &d : {cache, download, elsewhere})
            QVERIFY(QDir().mkpath(d.path()));
        const QDateTime old = QDateTime::currentDateTime().addDays(-8), recent = QDateTime::currentDateTime().addDays(-2);
        const auto age = [](const QString &path, const QDateTime &when) {
            QFile f(path);
            return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
        };
        // A receipt of name: its note and its hidden file in folder, last written at when.
        const auto receipt = [&](const QString &name, const QDir &folder, const QDateTime &when) {
            const QString key = TransferFileKey(name, 5000);
            const QString part = folder.filePath(PartFileName(key));
            WriteTestFile(part, QByteArray(2560, 'x'));
            WriteReceiveNote(cache.filePath(key), part, "1100");
            return age(part, when) && age(cache.filePath(key), when) ? key : QString();
        };
        QVERIFY(!receipt(QStringLiteral("old.bin"), download, old).isEmpty());
        const QString kept = receipt(QStringLiteral("recent.bin"), elsewhere, recent);
        const QString gone = receipt(QStringLiteral("gone.bin"), download, recent);
        QVERIFY(QFile::remove(download.filePath(PartFileName(gone))));
        const QString older = TransferFileKey(QStringLiteral("older.bin"), 2000);
        WriteTestFile(cache.filePath(older), QByteArray("11") + QByteArray(2000, 'y'));
        QVERIFY(age(cache.filePath(older), old));
        WriteTestFile(download.filePath(PartFileName(older)), QByteArray(2000, 'y'));
        WriteTestFile(cache.filePath(older + QStringLiteral(".removing.1700000000000")), QByteArray(4000, 'z'));
        const QString foreign = TransferFileKey(QStringLiteral("foreign.bin"), 10);
        WriteTestFile(elsewhere.filePath(QStringLiteral("letter.doc")), "mine");
        WriteReceiveNote(cache.filePath(foreign), elsewhere.filePath(QStringLiteral("letter.doc")), "1");
        QVERIFY(age(cache.filePath(foreign), old));
        WriteTestFile(cache.filePath(QStringLiteral("readme.txt")), "not a receipt");
        QVERIFY(age(cache.filePath(QStringLiteral("readme.txt")), old));

        QVERIFY(b.login());
        const auto files = [](const QDir &d) {
            QStringList names = d.entryList(QDir::Files | QDir::Hidden);
            names.sort();
            return names;
        };
        QCOMPARE(files(cache).join(QLatin1Char(' ')), QStringList({kept, QStringLiteral("readme.txt")}).join(QLatin1Char(' ')));
        QCOMPARE(files(download), QStringList());
        QCOMPARE(files(elsewhere), QStringList({PartFileName(kept), QStringLiteral("letter.doc")}));
        QCOMPARE(ReadTestFile(elsewhere.filePath(QStringLiteral("letter.doc"))), QByteArray("mine"));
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
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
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

int main(int argc, char **argv)
{
    const int child = runReceiveChild(argc, argv);
    if (child >= 0)
        return child;
    QApplication app(argc, argv);
    TestFileTransfer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filetransfer.moc"
