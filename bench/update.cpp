// The updater's downloads at size: a 50 MB update tree (ten files of 5 MB)
// served by lighttpd on loopback, fetched by the updater's download step,
// beside its floor in the same run: the faster of two plain ways to fetch
// the same file list and files one after another into files over one
// connection, curl (one process) and a bare GET on a plain socket. Each
// figure is the median of several runs.
//
//   build/bench/bench_update [megabytes, default 50]
#include "appfiles.h"
#include "data/datamodule.h"
#include "inifile.h"
#include "messagebox.h"
#include "peerwait.h"
#include "update/engine/onlineupdate.h"
#include "data/settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Runs = 3;
constexpr int Files = 10;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

bool WaitForPort(quint16 port)
{
    for (QDeadlineTimer deadline(PeerWaitLimitMs); !deadline.hasExpired(); QThread::msleep(50)) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(100))
            return true;
    }
    return false;
}

// The bare GET: the file list and the files one after another on one
// plain socket, its connection kept open (and opened before the clock
// starts, as the updater's is once it has asked for the version); each body
// read in pieces of up to a megabyte and written into folder as it comes.
// Milliseconds, -1 when a request failed.
double BareGetMs(quint16 port, const QString &folder)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return -1;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    const auto fetch = [&](const QString &name) {
        QFile out(folder + QLatin1Char('/') + name);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        socket.write("GET /" + name.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray head;
        while (!head.endsWith("\r\n\r\n")) {
            if (!socket.canReadLine() && !socket.waitForReadyRead(5000))
                return false;
            head += socket.readLine();
        }
        const qsizetype at = head.toLower().indexOf("\r\ncontent-length:");
        if (!head.startsWith("HTTP/1.1 200") || at < 0)
            return false;
        qint64 left = head.mid(at + 17, head.indexOf('\r', at + 2) - at - 17).trimmed().toLongLong();
        while (left > 0) {
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(5000))
                return false;
            const qint64 n = socket.read(buffer.data(), std::min<qint64>(left, buffer.size()));
            if (n < 0 || out.write(buffer.constData(), n) != n)
                return false;
            left -= n;
        }
        return true;
    };
    if (!fetch(QStringLiteral("update.aspx")))
        return -1;
    QElapsedTimer timer;
    timer.start();
    bool ok = fetch(QStringLiteral("sms.htm"));
    for (int i = 0; ok && i < Files; ++i)
        ok = fetch(QStringLiteral("file%1.dat").arg(i));
    return ok ? timer.nsecsElapsed() / 1e6 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::max(Files, atoi(argv[1])) : 50;
    const qint64 fileSize = qint64(megabytes) * 1024 * 1024 / Files;
    MsgBox::setRecording(true);

    QTemporaryDir dir;
    const QString www = dir.filePath(QStringLiteral("www"));
    QDir().mkpath(www);
    QByteArray list = "[ver]\r\nVerNo=2.0\r\n";
    {
        QFile reply(www + QStringLiteral("/update.aspx"));
        reply.open(QIODevice::WriteOnly);
        reply.write(list);
    }
    QByteArray fileList;
    QRandomGenerator generator(7);
    for (int i = 0; i < Files; ++i) {
        QByteArray bytes(fileSize, Qt::Uninitialized);
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), int(fileSize / 4));
        QFile f(www + QStringLiteral("/file%1.dat").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        fileList += "[file" + QByteArray::number(i) + ".dat]\r\ndatetime=2026-12-01 10:00:00\r\n";
    }
    {
        QFile f(www + QStringLiteral("/sms.htm"));
        f.open(QIODevice::WriteOnly);
        f.write(fileList);
    }

    const quint16 port = FreePort();
    const QString config = dir.filePath(QStringLiteral("lighttpd.conf"));
    {
        QFile f(config);
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("server.document-root = \"%1\"\nserver.bind = \"127.0.0.1\"\nserver.port = %2\n"
                               "server.errorlog = \"%3\"\n")
                    .arg(www)
                    .arg(port)
                    .arg(dir.filePath(QStringLiteral("error.log")))
                    .toUtf8());
    }
    QProcess server;
    server.start(QStringLiteral("/usr/sbin/lighttpd"), {QStringLiteral("-D"), QStringLiteral("-f"), config});
    if (!server.waitForStarted(PeerWaitLimitMs) || !WaitForPort(port)) {
        std::fprintf(stderr, "lighttpd did not start\n");
        return 1;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    std::vector<double> updater, curl, bare, floors;
    for (int run = 0; run < Runs; ++run) {
        // The updater's download step into a fresh program folder.
        {
            QTemporaryDir folder;
            SetAppDir(folder.path());
            TDataModule1 module;
            DataModule1 = &module;
            if (!module.DataModuleCreate())
                return 1;
            WriteIniValue(QStringLiteral("服务器"), QStringLiteral("update"), base + QStringLiteral("/"), UpdateIniPath());
            WriteIniValue(QStringLiteral("VerNo"), QStringLiteral("Set"), QStringLiteral("1.0"), UpdateIniPath());
            WriteIniValue(QStringLiteral("SubSys"), QStringLiteral("Set"), QStringLiteral("sms"), UpdateIniPath());
            WriteIniValue(QStringLiteral("UpdateSite"), QStringLiteral("Setting"), base, OemIniPath());
            OnlineUpdate u(UpdateCommandLine::Parse({QStringLiteral("bAlwaysUpdate")}));
            u.hooks.windowExists = [](const QString &) { return false; };
            u.StartUp();
            if (!u.CheckForUpdate())
                return 1;
            QElapsedTimer timer;
            timer.start();
            const bool ok = u.DownloadStep();
            updater.push_back(timer.nsecsElapsed() / 1e6);
            DataModule1 = nullptr;
            if (!ok) {
                std::fprintf(stderr, "download step failed\n");
                return 1;
            }
        }
        // curl: one process fetching the file list and every file.
        {
            QTemporaryDir out;
            // No proxy of the environment stands between it and the server.
            QStringList args{QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                             base + QStringLiteral("/sms.htm"), QStringLiteral("-o"), out.filePath(QStringLiteral("sms.htm"))};
            for (int i = 0; i < Files; ++i)
                args << QStringLiteral("%1/file%2.dat").arg(base).arg(i) << QStringLiteral("-o")
                     << out.filePath(QStringLiteral("file%1.dat").arg(i));
            QElapsedTimer timer;
            timer.start();
            QProcess p;
            p.start(QStringLiteral("curl"), args);
            const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
            curl.push_back(timer.nsecsElapsed() / 1e6);
            if (!ok) {
                std::fprintf(stderr, "curl failed\n");
                return 1;
            }
        }
        {
            QTemporaryDir out;
            bare.push_back(BareGetMs(port, out.path()));
            if (bare.back() < 0) {
                std::fprintf(stderr, "the bare GET failed\n");
                return 1;
            }
        }
        floors.push_back(std::min(curl.back(), bare.back()));
    }
    server.terminate();
    server.waitForFinished(3000);

    const double u = Median(updater), f = Median(floors);
    std::printf("update tree: %d files, %d MB, median of %d runs\n", Files, megabytes, Runs);
    std::printf("  updater download step: %8.1f ms\n", u);
    std::printf("  curl:                  %8.1f ms\n", Median(curl));
    std::printf("  bare GET:              %8.1f ms\n", Median(bare));
    std::printf("  floor (the faster):    %8.1f ms  (updater/floor %.2fx)\n", f, u / f);
    return 0;
}
