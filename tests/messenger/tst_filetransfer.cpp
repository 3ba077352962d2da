// File transfers between two logged-in sessions through our messenger
// server: empty, one-chunk and many-chunk files by the direct file link and
// by the server relay; a transfer cut off and resumed (only the missing
// chunks travel), and a different file of the same name and size received
// whole instead of spliced onto the old data; hostile file names kept in the
// download folder; the end states on both sides, and the block and note
// each way of stopping short leaves; a screen capture sent
// as a JPEG picture; the capture form and a transfer in a chat window shown.
#include "appfiles.h"
#include "messenger/engine/chatengine.h"
#include "chatwindow.h"
#include "messenger/engine/filetransfer.h"
#include "localservers.h"
#include "messagebox.h"
#include "messengerclients.h"
#include "messengerfixture.h"
#include "messengerpeer.h"
#include "messenger/engine/md5many.h"
#include "messenger/engine/messengerstore.h"
#include "screencapture.h"
#include "smalldisk.h"
#include "messenger/engine/session.h"
#include "transferwindows.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QFile>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

#include <limits>


namespace {

// What a client's windows were told of its transfers, and its user's answers.
struct ShownTransfers : TransferView {
    QStringList lines, notices, errors;
    int blocksShown = 0, blockUpdates = 0, resumeQuestions = 0;
    QHash<QString, QStringList> blocks; // transfer id -> picture, state, action as last updated
    bool chooseNoTarget = false;        // the save dialog is cancelled
    bool resumeAnswer = true;
    bool conversationWindow(const ParticipantBlock &, bool) override { return true; }
    void raiseTransferWindow(const TTransmitFile &) override {}
    void showTransferBlock(const TTransmitFile &) override { ++blocksShown; }
    void updateTransferBlock(const TTransmitFile &t) override
    {
        blocks.insert(t.TransferId, {t.ImageSource, t.PercentText, t.ActionHtml});
        ++blockUpdates;
    }
    void transferLine(const TTransmitFile &, const QString &html) override
    {
        QTextDocument d;
        d.setHtml(html);
        lines.append(d.toPlainText().remove(QChar(0xFFFC)).trimmed()); // without the picture
    }
    QString askTransferTarget(const TTransmitFile &, const QString &suggested) override
    {
        return chooseNoTarget ? QString() : suggested;
    }
    bool askResumeTransfer(const TTransmitFile &) override
    {
        ++resumeQuestions;
        return resumeAnswer;
    }
    void transferNotice(const QString &text) override { notices.append(text); }
    void transferError(const QString &text) override { errors.append(text); }
};

struct Client : SessionClient {
    QTemporaryDir dir;
    std::unique_ptr<TChatEngine> chat;
    std::unique_ptr<TFileTransfers> files;
    ShownTransfers view;
    QStringList &lines = view.lines;
    QHash<QString, QString> ended; // transfer id -> how
    Client(quint16 port, const QString &user, const QString &password) : SessionClient(port, user, password)
    {
        chat = std::make_unique<TChatEngine>(*session);
        files = std::make_unique<TFileTransfers>(*chat);
        chat->files = files.get();
        files->CacheFolder = dir.filePath(QStringLiteral("Cache"));
        files->ScreensFolder = dir.filePath(QStringLiteral("Screens"));
        files->DownloadFolder = dir.filePath(QStringLiteral("Download"));
        files->InitialPaceMs = 5;
        files->EndpointWaitRounds = 2;
        files->DirectPort = 0;
        files->view = &view;
        QObject::connect(files.get(), &TFileTransfers::transferEnded,
                         [this](const QString &id, const QString &how) { ended.insert(id, how); });
    }
    // The id of the offer that arrived (waits for it).
    QString offer()
    {
        if (!QTest::qWaitFor([this] { return !files->transfers().isEmpty(); }, 5000))
            return QString();
        return files->transfers().constLast()->TransferId;
    }
};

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

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray b(size, '\0');
    QRandomGenerator g(seed);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(g.generate() & 0xFF);
    return b;
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(bytes);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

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
        const QByteArray data = randomBytes(1000, 7);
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
            messages.append(randomBytes(lengths.at(i), quint32(i + 1)));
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
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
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
        const QByteArray content = randomBytes(size, quint32(size));
        const QString path = writeFile(a.dir.filePath(QStringLiteral("out/合同 v2.bin")), content);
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
        QCOMPARE(readFile(target).size(), size);
        QVERIFY(readFile(target) == content);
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
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        a.files->EndpointWaitRounds = b.files->EndpointWaitRounds = 10;
        const ParticipantBlock block = ParticipantBlock::of({1001, 1002});
        for (bool picture : {false, true}) {
            QString path = writeFile(a.dir.filePath(QStringLiteral("notes.txt")), randomBytes(5000, 21));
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
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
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
        const QString path = writeFile(a.dir.filePath(QStringLiteral("big.bin")), randomBytes(100 * 1280, 3));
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
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        a.files->PeerPunch = b.files->PeerPunch = path == 1;
        if (path == 0)
            a.files->DirectPort = b.files->DirectPort = FreeLoopbackPort();
        const qint64 size = qint64(path == 1 ? 4 : 24) << 20;
        const QString file = writeFile(a.dir.filePath(QStringLiteral("big.bin")), randomBytes(size, 9));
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
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(loginWithoutDatagrams(a, b));
        const QByteArray first = randomBytes(40 * 1280 - 100, 11);
        const QString path = writeFile(a.dir.filePath(QStringLiteral("report.pdf")), first);
        const int before = relayedCount(m_peer, TransferCode::Chunk);
        m_peer.call([&](MessengerPeer &p) { p.relayLimit.insert(TransferCode::Chunk, before + 10); });
        // A file already at the target stays as it is until the new one is complete.
        const QString target = b.dir.filePath(QStringLiteral("Download/report.pdf"));
        QDir().mkpath(QFileInfo(target).absolutePath());
        writeFile(target, "earlier");
        const auto downloads = [&b] {
            return QDir(b.dir.filePath(QStringLiteral("Download"))).entryList(QDir::Files | QDir::Hidden);
        };
        QString id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QCOMPARE(b.offer(), id);
        QVERIFY(b.files->AcceptTransfer(id));
        QTRY_COMPARE_WITH_TIMEOUT(b.files->chunksReceived, 10, 5000);
        b.files->InterruptTransfer(id, 1002);
        QCOMPARE(b.ended.value(id), QStringLiteral("interrupt"));
        QCOMPARE(readFile(target), QByteArray("earlier"));
        QCOMPARE(downloads(), QStringList{QStringLiteral("report.pdf")});
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("interrupt"));
        QCOMPARE(a.lines.constLast(), QStringLiteral("张伟 中断了传输文件：report.pdf"));
        m_peer.call([&](MessengerPeer &p) { p.relayLimit.remove(TransferCode::Chunk); });

        const QByteArray second = sameFile ? first : randomBytes(first.size(), 12);
        writeFile(path, second);
        id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QCOMPARE(b.offer(), id);
        QVERIFY(b.files->AcceptTransfer(id));
        QCOMPARE(b.view.resumeQuestions, 1);
        QTRY_COMPARE_WITH_TIMEOUT(b.ended.value(id), QStringLiteral("complete"), 10000);
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
        QVERIFY(readFile(target) == second);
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
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(loginForDirectLink(a, b));
        const QByteArray data = randomBytes(16 << 20, 21);
        const qint64 chunks = TransferChunkCount(data.size());
        const QString path = writeFile(a.dir.filePath(QStringLiteral("big.bin")), data);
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
        QVERIFY(readFile(b.dir.filePath(QStringLiteral("Download/big.bin"))) == data);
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
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(loginForDirectLink(a, b));
        a.files->PassGapMs = 100;
        b.files->CacheFolder = disk.filePath(QStringLiteral("Cache"));
        b.files->DownloadFolder = disk.filePath(QStringLiteral("Download"));
        const QByteArray data = randomBytes(8 << 20, 31);
        const QString path = writeFile(a.dir.filePath(QStringLiteral("big.bin")), data);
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
        QVERIFY(readFile(disk.filePath(QStringLiteral("Download/big.bin"))) == data);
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
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(loginForDirectLink(a, b));
        a.files->PassGapMs = 10000;
        b.files->DownloadFolder = disk.dir.path();
        const QByteArray data = randomBytes(2 << 20, 41);
        const QString path = writeFile(a.dir.filePath(QStringLiteral("big.bin")), data);
        const QString target = disk.filePath(QStringLiteral("big.bin"));
        if (!earlier.isEmpty())
            writeFile(target, earlier);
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
            QCOMPARE(readFile(target), earlier);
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
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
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
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(loginWithoutDatagrams(a, b));
        const QByteArray content = randomBytes(3000, 5);
        const QString path = writeFile(a.dir.filePath(name), content);
        QVERIFY(!path.isEmpty());
        const QString id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QVERIFY(!id.isEmpty());
        QCOMPARE(b.offer(), id);
        QCOMPARE(b.files->FindTransfer(id)->FilePath, received);
        QVERIFY(b.files->AcceptTransfer(id));
        QTRY_COMPARE_WITH_TIMEOUT(a.ended.value(id), QStringLiteral("complete"), 10000);
        QVERIFY(readFile(b.dir.filePath(QStringLiteral("Download/") + received)) == content);
    }

    // A size beyond what a transfer carries: an offer of it from the other
    // side is ignored, whatever its key (its chunk states alone would not fit
    // in memory), and such a file is not offered.
    void hostileSizes()
    {
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = false; });
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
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
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        const QString path = writeFile(a.dir.filePath(QStringLiteral("a.txt")), "hello");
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
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        Client *clients[2] = {&a, &b};
        // No chunk gets through: a started transfer stays under way.
        m_peer.call([&](MessengerPeer &p) { p.relayLimit.insert(TransferCode::Chunk, 0); });
        const auto letChunksThrough = qScopeGuard(
            [this] { m_peer.call([](MessengerPeer &p) { p.relayLimit.remove(TransferCode::Chunk); }); });
        quint32 now = 1000;
        b.files->tick = [&now] { return now; };
        a.files->PeerPunch = b.files->PeerPunch = false;
        const QString path = writeFile(a.dir.filePath(QStringLiteral("a.txt")), "hello");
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

    // The capture form over a grabbed screen: its controls, the selection
    // steps, and the region arriving on the other side as a JPEG.
    void screenCapture()
    {
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = false; });
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        QTRY_COMPARE(a.roster.FindContactById(1002)->presence, QStringLiteral("联机"));
        QImage screen(400, 300, QImage::Format_RGB32);
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x)
                screen.setPixel(x, y, qRgb(x % 256, y % 256, 128));
        }
        QPointer<TCopyScreenForm> form = new TCopyScreenForm(screen, *a.files, ParticipantBlock::of({1001, 1002}));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QCOMPARE(TCopyScreenForm::current(), form.data());
        for (const char *name : {"ImgScreen", "PnlInfo", "LblRGB", "LblActionInfo", "LblCancelInfo", "Label1"}) {
            QWidget *w = form->findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(w && w->isVisible(), name);
        }
        QCOMPARE(form->PnlInfo->geometry(), QRect(8, 8, 249, 99));
        // Space before a selection does nothing (and is consumed).
        QTest::keyClick(form, Qt::Key_Space);
        QCOMPARE(form->SelectState, 0);
        // Dragged from bottom-right to top-left, then cancelled by a right click.
        QTest::mousePress(form->ImgScreen, Qt::LeftButton, {}, QPoint(250, 200));
        QCOMPARE(form->LblActionInfo->text(), QStringLiteral("松开鼠标左键以确定最终截取范围"));
        QTest::mouseMove(form->ImgScreen, QPoint(100, 150));
        QTest::mouseRelease(form->ImgScreen, Qt::LeftButton, {}, QPoint(100, 150));
        QCOMPARE(form->SelectState, 2);
        QCOMPARE(form->LblRGB->text(), QStringLiteral("当前像素RGB值（100、150、128）"));
        QCOMPARE(form->LblActionInfo->text(), QStringLiteral("按空格/回车/双击左键发送当前选区的图像"));
        QTest::mouseClick(form->ImgScreen, Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(form->SelectState, 0);
        QCOMPARE(form->LblActionInfo->text(), QStringLiteral("按住鼠标左键不放选择截取范围"));
        QCOMPARE(form->LblCancelInfo->text(), QStringLiteral("按鼠标右键退出"));
        // A click without a drag selects nothing to send.
        form->MouseDown(Qt::LeftButton, 50, 50);
        form->MouseUp();
        QTest::keyClick(form, Qt::Key_Return);
        QVERIFY(form && form->isVisible());
        QCOMPARE(a.files->count(), 0);
        form->CancelStep();
        // Dragged from bottom-right to top-left near the edge, then moved:
        // a move past the left edge is not made on that axis.
        form->MouseDown(Qt::LeftButton, 50, 50);
        form->MouseMoveAt(5, 5);
        form->MouseUp();
        form->MouseDown(Qt::LeftButton, 20, 20);
        form->MouseMoveAt(12, 25);
        form->MouseUp();
        QCOMPARE(QList<int>({std::min(form->SelLeft, form->SelRight), std::min(form->SelTop, form->SelBottom),
                             std::max(form->SelLeft, form->SelRight), std::max(form->SelTop, form->SelBottom)}),
                 QList<int>({5, 10, 50, 55}));
        QTest::keyClick(form, Qt::Key_Return);
        QTRY_VERIFY(!form);
        QCOMPARE(a.files->count(), 1);
        const QString sent = a.files->transfers().constFirst()->FilePath;
        QVERIFY(sent.startsWith(a.files->ScreensFolder + QStringLiteral("/1001/SC")) && sent.endsWith(QStringLiteral(".JPG")));
        const QString id = a.files->transfers().constFirst()->TransferId;
        QTRY_COMPARE_WITH_TIMEOUT(b.ended.value(id), QStringLiteral("complete"), 10000);
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
        const QString received = b.files->ScreensFolder + QStringLiteral("/1001/R") + QFileInfo(sent).fileName();
        const QByteArray bytes = readFile(received);
        QVERIFY(bytes.startsWith("\xFF\xD8\xFF"));
        QImage picture;
        QVERIFY(picture.loadFromData(bytes, "JPG"));
        QCOMPARE(picture.size(), QSize(45, 45));
        QCOMPARE(picture.pixelColor(0, 0).red(), 5); // the corner of the selection, ordered
        // A right click without a selection closes the form.
        form = new TCopyScreenForm(screen, *a.files, ParticipantBlock::of({1001, 1002}));
        form->show();
        QTest::mouseClick(form->ImgScreen, Qt::RightButton, {}, QPoint(10, 10));
        QTRY_VERIFY(!form);
    }

    // A chat window shows the offer as a block, its links accept it, the
    // finished transfer leaves its notice; the capture entry point grabs
    // what the platform gives or says why it cannot.
    void chatWindowShowsTransfers()
    {
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = false; });
        Client a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        Client b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        TChatEngine *engine = b.chat.get();
        TransferWindows windows(*b.files, [engine](const ParticipantBlock &block, bool create) {
            TChatingForm *w = TChatingForm::FindChatWindow(block, create, *engine);
            if (w && create)
                w->show();
            return w;
        });
        const QString path = writeFile(a.dir.filePath(QStringLiteral("清单.txt")), QByteArray(3000, 'x'));
        const QString id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QCOMPARE(b.offer(), id);
        TChatingForm *w = TChatingForm::FindChatWindow(ParticipantBlock::of({1002, 1001}), false, *b.chat);
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        for (QWidget *c : {static_cast<QWidget *>(w->MsgContent), static_cast<QWidget *>(w->MsgInput)})
            QVERIFY(c->isVisible());
        QVERIFY(w->MsgContent->toPlainText().contains(QStringLiteral("演示用户 要给您发送文件：清单.txt（2 K）")));
        QVERIFY(w->MsgContent->toPlainText().contains(QStringLiteral("等待您的回应...")));
        QVERIFY(w->MsgContent->toHtml().contains(QStringLiteral("TFAccept_") + id));
        // Accepting asks where to save it: the dialog starts at the download
        // folder's file of that name, which the user takes.
        QString dialogTitle;
        QTimer saveDialog;
        QObject::connect(&saveDialog, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            saveDialog.stop();
            dialogTitle = dialog->windowTitle();
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        saveDialog.start(10);
        QVERIFY(HandleTransferLink(w, QUrl(QStringLiteral("TFAccept_") + id)));
        QCOMPARE(dialogTitle, QStringLiteral("保存文件"));
        QTRY_COMPARE_WITH_TIMEOUT(b.ended.value(id), QStringLiteral("complete"), 10000);
        QCOMPARE(readFile(b.dir.filePath(QStringLiteral("Download/清单.txt"))), QByteArray(3000, 'x'));
        // The sender refuses the same file again until it has learnt of the completion.
        QTRY_COMPARE_WITH_TIMEOUT(a.ended.value(id), QStringLiteral("complete"), 10000);
        QVERIFY(w->MsgContent->toPlainText().contains(QStringLiteral("文件接受完毕")));
        QVERIFY(w->MsgContent->toPlainText().contains(QStringLiteral("您成功的从 演示用户 处接收了")));
        QVERIFY(!HandleTransferLink(w, QUrl(QStringLiteral("http://example.com/"))));

        MsgBox::clearRecorded();
        w->StartScreenCapture();
        if (TCopyScreenForm *form = TCopyScreenForm::current()) {
            QVERIFY(!form->screenImage().isNull());
            form->close();
        } else {
            QCOMPARE(MsgBox::recorded().constLast().text, QStringLiteral("无法截取屏幕：当前的显示环境没有提供屏幕图像。"));
        }
        // Closing the window with an offer still open asks first: Cancel
        // keeps the window and the offer, OK declines it.
        const QString second = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QVERIFY(!second.isEmpty());
        QCOMPARE(b.offer(), second);
        MsgBox::clearRecorded();
        MsgBox::scriptAnswers({MsgBox::IdCancel});
        QTest::mouseClick(w->ImgClose, Qt::LeftButton);
        QCOMPARE(MsgBox::recorded().size(), 1);
        QCOMPARE(MsgBox::recorded().constLast().text, QStringLiteral("有 1 个任务在本窗口还未结束，确定要关闭吗！"));
        QCOMPARE(MsgBox::recorded().constLast().caption, QStringLiteral("提示"));
        QVERIFY(w->isVisible());
        QVERIFY(b.files->FindTransfer(second));
        QPointer<TChatingForm> closing(w);
        MsgBox::scriptAnswers({MsgBox::IdOk});
        QTest::mouseClick(w->ImgClose, Qt::LeftButton);
        QTRY_VERIFY(!closing);
        QVERIFY(!b.files->FindTransfer(second));
        QTRY_COMPARE(a.ended.value(second), QStringLiteral("decline"));
        // Nothing left open: the next window closes without a question.
        w = TChatingForm::FindChatWindow(ParticipantBlock::of({1002, 1001}), true, *b.chat);
        w->show();
        MsgBox::clearRecorded();
        closing = w;
        QTest::mouseClick(w->ImgClose, Qt::LeftButton);
        QTRY_VERIFY(!closing);
        QVERIFY(MsgBox::recorded().isEmpty());
    }

    void transferBoxes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("buttons");
        const QString question = QStringLiteral("此文件在上次传输时被中断，是否使用断点续传方式接收？");
        QTest::newRow("notice") << QStringLiteral("notice") << int(MsgBox::IdOk) << QStringLiteral("提示")
                                << QStringLiteral("网络已断开，不能发送") << int(MsgBox::Ok);
        QTest::newRow("error") << QStringLiteral("error") << int(MsgBox::IdOk) << QStringLiteral("错误")
                               << QStringLiteral("无法创建缓存文件：/tmp/x") << int(MsgBox::Ok);
        QTest::newRow("resumed") << QStringLiteral("resume") << int(MsgBox::IdYes) << QStringLiteral("询问") << question
                                 << int(MsgBox::YesNo);
        QTest::newRow("received anew") << QStringLiteral("resume") << int(MsgBox::IdNo) << QStringLiteral("询问") << question
                                       << int(MsgBox::YesNo);
    }

    // What the engine tells the chat windows' side shows as a box of its
    // own: a notice, an error, and the resume question, whose answer goes back.
    void transferBoxes()
    {
        QFETCH(QString, kind);
        QFETCH(int, answer);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(int, buttons);
        Client c(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferWindows windows(*c.files, [](const ParticipantBlock &, bool) { return nullptr; });
        QCOMPARE(c.files->view, static_cast<TransferView *>(&windows));
        MsgBox::clearRecorded();
        MsgBox::scriptAnswers({answer});
        bool resumed = false;
        if (kind == QStringLiteral("notice"))
            windows.transferNotice(text);
        else if (kind == QStringLiteral("error"))
            windows.transferError(text);
        else
            resumed = windows.askResumeTransfer(TTransmitFile());
        QCOMPARE(MsgBox::recorded().size(), 1);
        QCOMPARE(MsgBox::recorded().constFirst().caption, caption);
        QCOMPARE(MsgBox::recorded().constFirst().text, text);
        QCOMPARE(int(MsgBox::recorded().constFirst().buttons), buttons);
        QCOMPARE(resumed, answer == MsgBox::IdYes);
    }

private:
    // Both logged in with the datagrams blocked and without punching: the
    // chunks take the direct link or the server.
    bool loginWithoutDatagrams(Client &a, Client &b)
    {
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = true; });
        a.files->PeerPunch = b.files->PeerPunch = false;
        return a.login() && b.login();
    }
    // The same, with the files going by the direct link.
    bool loginForDirectLink(Client &a, Client &b)
    {
        if (!loginWithoutDatagrams(a, b))
            return false;
        a.files->DirectPort = b.files->DirectPort = FreeLoopbackPort();
        return true;
    }

};

QTEST_MAIN(TestFileTransfer)
#include "tst_filetransfer.moc"
