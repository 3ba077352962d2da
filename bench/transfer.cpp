// A file sent between two messenger instances over loopback: by the direct
// file link and relayed through the server, and once more by the direct
// link cut off halfway and resumed, beside a bare TCP copy of the same bytes
// (read, send, receive, write; the better of two runs). The receiving instance is a
// second process (this program with --receive); the server runs on a
// thread of the sending one. Times run from the offer to the sender's
// completion, which comes once the receiver has the file in place. The
// relayed file goes twice: the second offer no longer waits for a public
// endpoint that the first waited for in vain. A copy that does not arrive
// intact ends the run with status 1 and no ratio.
//   build/bench/bench_transfer [megabytes, default 200] [direct|relayed|resumed: that run alone]
#include "appfiles.h"
#include "messenger/engine/chatengine.h"
#include "messenger/engine/filetransfer.h"
#include "messagebox.h"
#include "messengerpeer.h"
#include "peerwait.h"
#include "messenger/engine/messengerstore.h"
#include "messenger/engine/session.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

struct Instance {
    MessengerSettings settings;
    MessengerRoster roster;
    std::unique_ptr<TMessengerSession> session;
    std::unique_ptr<TChatEngine> chat;
    std::unique_ptr<TFileTransfers> files;
    Instance(quint16 port, const QString &user, const QString &password, const QString &dir)
    {
        settings.userName = user;
        settings.password = password;
        settings.serverAddress = QStringLiteral("127.0.0.1");
        settings.serverPort = port;
        settings.dontAutoConnect = true;
        session = std::make_unique<TMessengerSession>(settings, roster);
        chat = std::make_unique<TChatEngine>(*session);
        files = std::make_unique<TFileTransfers>(*chat);
        chat->files = files.get();
        files->CacheFolder = dir + QStringLiteral("/Cache");
        files->DownloadFolder = dir + QStringLiteral("/Download");
        files->ScreensFolder = dir + QStringLiteral("/Screens");
        files->EndpointWaitRounds = 20;
        files->DirectPort = 0;
    }
    bool login()
    {
        session->connection = ConnectionSettings::from(settings);
        session->ConnectAndLogin();
        QElapsedTimer t;
        t.start();
        while (session->state() != TMessengerSession::LoggedIn && t.elapsed() < PeerWaitLimitMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        return session->state() == TMessengerSession::LoggedIn;
    }
};

QByteArray md5Of(const QString &path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Md5);
    return f.open(QIODevice::ReadOnly) && h.addData(&f) ? h.result() : QByteArray();
}

// The receiving instance: accepts every offer into its download folder.
int receive(quint16 serverPort, const QString &dir)
{
    Instance b(serverPort, QStringLiteral("zhangwei"), QStringLiteral("zw"), dir);
    if (!b.login())
        return 2;
    {
        // A free port for the direct link, which listens once a transfer is accepted.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 3;
        b.files->DirectPort = probe.serverPort();
    }
    QTextStream(stdout) << "port " << b.files->DirectPort << Qt::endl;
    QTimer accept;
    QObject::connect(&accept, &QTimer::timeout, [&] {
        for (TTransmitFile *t : b.files->transfers()) {
            if (t->Incoming && !t->Started)
                b.files->AcceptTransfer(t->TransferId);
        }
    });
    accept.start(5);
    return QCoreApplication::exec();
}

double bareCopy(const QString &source, const QString &target)
{
    std::atomic<quint16> port{0};
    QElapsedTimer timer;
    timer.start();
    QThread *reader = QThread::create([&port, target] {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        if (!server.waitForNewConnection(10000))
            return;
        QTcpSocket *in = server.nextPendingConnection();
        QFile out(target);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        while (in->state() == QAbstractSocket::ConnectedState || in->bytesAvailable() > 0) {
            if (in->bytesAvailable() == 0 && !in->waitForReadyRead(5000))
                break;
            out.write(in->readAll());
        }
        out.close();
    });
    reader->start();
    while (port == 0)
        QThread::usleep(100);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port.load());
    socket.waitForConnected(5000);
    QFile in(source);
    in.open(QIODevice::ReadOnly);
    QByteArray buffer(1 << 16, '\0');
    for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;) {
        socket.write(buffer.constData(), n);
        socket.flush();
        while (socket.bytesToWrite() > (4 << 20))
            socket.waitForBytesWritten(5000);
    }
    while (socket.bytesToWrite() > 0)
        socket.waitForBytesWritten(5000);
    socket.disconnectFromHost();
    reader->wait();
    delete reader;
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    MsgBox::setRecording(true);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args.at(1) == QLatin1String("--receive")) {
        SetAppDir(args.at(3));
        MessengerStore::setPath(args.at(3) + QStringLiteral("/store.ini"));
        return receive(quint16(args.at(2).toUInt()), args.at(3));
    }
    const qint64 megabytes = args.size() >= 2 ? args.at(1).toLongLong() : 200;
    QTextStream out(stdout);
    QTemporaryDir dir;
    SetAppDir(dir.path());
    MessengerStore::setPath(dir.filePath(QStringLiteral("store.ini")));

    const QString source = dir.filePath(QStringLiteral("payload.bin"));
    {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\0');
        QRandomGenerator64 g(42);
        for (qint64 i = 0; i < megabytes; ++i) {
            g.fillRange(reinterpret_cast<quint64 *>(block.data()), block.size() / 8);
            f.write(block);
        }
    }
    const QByteArray digest = md5Of(source);
    out << "file: " << megabytes << " MB (" << TransferChunkCount(megabytes << 20) << " chunks of 1280 bytes)" << Qt::endl;

    const QString bare = dir.filePath(QStringLiteral("bare.bin"));
    // The better of two runs: the first may meet the payload's own writing-back.
    const double bareSeconds = std::min(bareCopy(source, bare), bareCopy(source, bare));
    if (md5Of(bare) != digest) {
        out << "bare TCP copy: FAILED, the copy is not the file" << Qt::endl;
        return 1;
    }
    out << QStringLiteral("bare TCP copy:        %1 s  %2 MB/s  intact")
               .arg(bareSeconds, 0, 'f', 3)
               .arg(double(megabytes) / bareSeconds, 0, 'f', 1)
        << Qt::endl;
    QFile::remove(bare);

    MessengerPeerThread peer;
    const quint16 serverPort = peer.start();
    const QString receiverDir = dir.filePath(QStringLiteral("receiver"));
    QDir().mkpath(receiverDir);
    QProcess receiver;
    receiver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    receiver.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--receive"), QString::number(serverPort), receiverDir});
    quint16 directPort = 0;
    QElapsedTimer wait;
    wait.start();
    // Its start and its login, each waited for as long.
    while (directPort == 0 && receiver.state() != QProcess::NotRunning && wait.elapsed() < 2 * PeerWaitLimitMs) {
        receiver.waitForReadyRead(100);
        const QByteArray line = receiver.readLine().trimmed();
        if (line.startsWith("port "))
            directPort = quint16(line.mid(5).toUInt());
    }
    if (directPort == 0) {
        out << "the receiving instance did not start" << Qt::endl;
        return 1;
    }
    Instance a(serverPort, QStringLiteral("DEMO"), QStringLiteral("demo"), dir.filePath(QStringLiteral("sender")));
    if (!a.login()) {
        out << "the sending instance could not log in" << Qt::endl;
        return 1;
    }
    QString how;
    QObject::connect(a.files.get(), &TFileTransfers::transferEnded, [&](const QString &, const QString &h) { how = h; });

    // One transfer by the direct file link or by the server; with halfway,
    // it is interrupted once half the file is in, and offered again: the
    // receiver resumes from its cache. Seconds from the (last) offer to the
    // sender's completion, and to the first chunk acknowledged.
    struct Run {
        double seconds = 0, firstAckSeconds = 0;
        bool intact = false;
        QString how;
        qint64 byLink = 0, byPeer = 0;
        int relayed = 0;
    };
    const auto run = [&](bool direct, bool halfway) {
        Run r;
        peer.call([&](MessengerPeer &p) { p.dropUdp = !direct; });
        a.files->DirectPort = direct ? directPort : 0;
        a.files->PeerPunch = direct;
        const qint64 viaLinkBefore = a.files->chunksByDirectLink, viaPeerBefore = a.files->chunksByPeerLink;
        int relayedBefore = 0;
        peer.call([&](MessengerPeer &p) { relayedBefore = p.relayed.value(TransferCode::Chunk); });
        const QString name = halfway ? QStringLiteral("resumed.bin") : direct ? QStringLiteral("direct.bin") : QStringLiteral("relayed.bin");
        const QString copy = dir.filePath(QStringLiteral("sender/") + name);
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QFile::remove(copy);
        QFile::link(source, copy);
        const qint64 chunks = TransferChunkCount(megabytes << 20);
        for (int attempt = halfway ? 0 : 1; attempt < 2; ++attempt) {
            how.clear();
            QElapsedTimer timer;
            timer.start();
            QEventLoop loop;
            QObject::connect(a.files.get(), &TFileTransfers::transferEnded, &loop, &QEventLoop::quit);
            QTimer::singleShot(600000, &loop, &QEventLoop::quit);
            const QString id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, copy);
            QTimer watch;
            watch.setInterval(1);
            QObject::connect(&watch, &QTimer::timeout, [&] {
                TTransmitFile *t = a.files->FindTransfer(id);
                if (!t)
                    return;
                if (r.firstAckSeconds == 0 && t->LastChunkEnd > 0)
                    r.firstAckSeconds = double(timer.nsecsElapsed()) / 1e9;
                if (attempt == 0 && t->Missing <= chunks / 2)
                    a.files->InterruptTransfer(id, 1001);
            });
            watch.start();
            if (!id.isEmpty() && how.isEmpty())
                loop.exec();
            r.seconds = double(timer.nsecsElapsed()) / 1e9;
            if (attempt == 0) {
                r.firstAckSeconds = 0;
                // The receiver has taken the interruption before the file is offered again.
                QElapsedTimer settle;
                settle.start();
                while (settle.elapsed() < 500)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        }
        peer.call([&](MessengerPeer &p) { r.relayed = p.relayed.value(TransferCode::Chunk) - relayedBefore; });
        const QString received = receiverDir + QStringLiteral("/Download/") + name;
        r.how = how;
        r.intact = how == QLatin1String("complete") && md5Of(received) == digest;
        r.byLink = a.files->chunksByDirectLink - viaLinkBefore;
        r.byPeer = a.files->chunksByPeerLink - viaPeerBefore;
        QFile::remove(received);
        return r;
    };
    bool failed = false;
    const auto report = [&](const QString &what, const Run &r, const QString &target) {
        if (!r.intact) {
            out << what << " FAILED (" << r.how << ")" << Qt::endl;
            failed = true;
            return;
        }
        out << QStringLiteral("%1 %2 s  %3 MB/s  %4x the bare copy (target %5)  intact  (chunks: %6 by the file link, %7 by the peer link, %8 relayed; "
                              "the first acknowledged %9 s after the offer)")
                   .arg(what)
                   .arg(r.seconds, 0, 'f', 3)
                   .arg(double(megabytes) / r.seconds, 0, 'f', 1)
                   .arg(r.seconds / bareSeconds, 0, 'f', 2)
                   .arg(target)
                   .arg(r.byLink)
                   .arg(r.byPeer)
                   .arg(r.relayed)
                   .arg(r.firstAckSeconds, 0, 'f', 3)
            << Qt::endl;
    };
    // One run alone when the second argument names it.
    const QString only = args.size() >= 3 ? args.at(2) : QString();
    const auto wanted = [&only](const char *name) { return only.isEmpty() || only == QLatin1String(name); };
    if (wanted("direct"))
        report(QStringLiteral("direct (file link): "), run(true, false), QStringLiteral("<= 2x"));
    // The first offer with the datagrams blocked waits for the public
    // endpoint in vain (20 rounds here, 100 by default); the next one knows.
    if (wanted("relayed")) {
        report(QStringLiteral("relayed (server):   "), run(false, false), QStringLiteral("<= 4x"));
        report(QStringLiteral("relayed, next offer:"), run(false, false), QStringLiteral("<= 4x"));
    }
    if (wanted("resumed")) {
        const Run resumed = run(true, true);
        failed = failed || !resumed.intact;
        out << QStringLiteral("resumed halfway (file link): first chunk acknowledged %1 s after the offer (target < 1 s), "
                              "the rest in %2 s  %3")
                   .arg(resumed.firstAckSeconds, 0, 'f', 3)
                   .arg(resumed.seconds, 0, 'f', 3)
                   .arg(resumed.intact ? QStringLiteral("intact") : QStringLiteral("FAILED (") + resumed.how + QLatin1Char(')'))
            << Qt::endl;
    }
    receiver.kill();
    receiver.waitForFinished(5000);
    return failed ? 1 : 0;
}
