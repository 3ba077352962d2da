#include "benchsupport.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "gateway/gateway.h"

#include "peerwait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

BenchProgramFolder::BenchProgramFolder()
{
    SetAppDir(m_dir.path());
    m_module = std::make_unique<TDataModule1>();
    // The global pointer is set before DataModuleCreate runs; m_module keeps ownership.
    DataModule1 = m_module.get();
    m_ok = m_module->DataModuleCreate();
    SaveExchangeLog = false;
}

// The body runs before the members are destroyed, so DataModule1 is cleared while the module still
// exists.
BenchProgramFolder::~BenchProgramFolder() { DataModule1 = nullptr; }

void PointAtBenchGateway(quint16 port)
{
    AccountSerial = QString::fromLatin1(BenchSerial);
    AccountPassword = QString::fromLatin1(BenchPassword);
    ServerHost = QStringLiteral("127.0.0.1");
    ServerPort = QString::number(port);
}

bool StartBenchGateway(GatewayPeer &peer, int balance)
{
    if (!peer.start(0))
        return false;
    // The account is given only once the peer is listening.
    peer.setAccount(QString::fromLatin1(BenchSerial), QString::fromLatin1(BenchPassword), balance);
    PointAtBenchGateway(peer.port());
    return true;
}

quint16 StartBenchGatewayProgram(QProcess &process, int balance, const QStringList &more)
{
    // The peer is looked for beside the bench executable's folder; a missing program gives 0,
    // which callers take as not started.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../peers/gatewaypeer");
    if (!QFile::exists(program))
        return 0;
    const QStringList arguments{QStringLiteral("--port"),    QStringLiteral("0"),
                                QStringLiteral("--serial"),  QString::fromLatin1(BenchSerial),
                                QStringLiteral("--password"), QString::fromLatin1(BenchPassword),
                                QStringLiteral("--balance"), QString::number(balance)};
    process.start(program, arguments + more);
    if (!process.waitForStarted(PeerWaitLimitMs))
        return 0;
    QByteArray said;
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    // Output is gathered in said because the listening line may arrive split across reads. The
    // wait is clamped to at least 1 ms: with 3 ms left it waits 3, and with 0 left it waits 1 and
    // the deadline then ends the loop.
    for (QDeadlineTimer deadline(PeerWaitLimitMs); !deadline.hasExpired();) {
        if (!process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        said += process.readAllStandardOutput();
        const QRegularExpressionMatch match = listening.match(QString::fromLatin1(said));
        if (match.hasMatch())
            return quint16(match.captured(1).toUInt());
    }
    return 0;
}

BenchGatewayProgram::BenchGatewayProgram() : m_process(std::make_unique<QProcess>()) {}

BenchGatewayProgram::~BenchGatewayProgram()
{
    m_process->terminate();
    m_process->waitForFinished(PeerWaitLimitMs);
}

bool BenchGatewayProgram::start(int balance, const QString &recordPath)
{
    m_recordPath = recordPath;
    m_port = StartBenchGatewayProgram(*m_process, balance, {QStringLiteral("--control")});
    return m_port != 0;
}

bool BenchGatewayProgram::command(const QByteArray &line)
{
    // What it said before (its greeting) is no answer.
    m_process->readAllStandardOutput();
    // write reports the bytes queued, so "reset" must give 6, newline included.
    if (m_process->write(line + '\n') != line.size() + 1)
        return false;
    QByteArray said;
    for (QDeadlineTimer deadline(PeerWaitLimitMs); !deadline.hasExpired();) {
        if (!m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        said += m_process->readAllStandardOutput();
        // All the output so far is split again on each read, and the first "ok" or "error" line
        // decides; other lines are passed over.
        for (const QByteArray &answer : said.split('\n'))
            if (answer == "ok" || answer == "error")
                return answer == "ok";
    }
    return false;
}

bool BenchGatewayProgram::reset()
{
    return command("reset");
}

bool BenchGatewayProgram::record(QList<GatewayPeer::Request> *requests, QList<GatewayPeer::FileUpload> *uploads)
{
    QFile file(m_recordPath);
    // Thanks to &&, the file is opened only after the peer has answered "ok" to writing it.
    return command("record " + QFile::encodeName(m_recordPath)) && file.open(QIODevice::ReadOnly) &&
           GatewayPeer::ReadRecord(file.readAll(), requests, uploads);
}

QByteArray BareExchange(QTcpSocket &socket, const QByteArray &bytes, int timeoutMs)
{
    socket.write(bytes);
    socket.waitForBytesWritten(timeoutMs);
    QByteArray answer;
    // contains, not endsWith: any bytes after "<EOF>" stay in the answer. On a timeout the partial
    // answer is dropped.
    while (!answer.contains("<EOF>")) {
        // Data already buffered is read without waiting.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs))
            return QByteArray();
        answer += socket.readAll();
    }
    return answer;
}

RawSocket::~RawSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawSocket::connectTo(quint16 port, int timeoutMs)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    // Milliseconds are split into seconds and microseconds: 1500 gives {1, 500000}.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failing step leaves m_fd open; the destructor or the next connectTo closes it.
    return ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
           ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
           ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

bool RawSocket::exchange(const QByteArray &bytes, QByteArray &answer)
{
    answer.clear();
    for (qsizetype sent = 0; sent < bytes.size();) {
        // The loop covers partial sends. MSG_NOSIGNAL turns a closed peer into an error return
        // instead of SIGPIPE.
        const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    char buffer[4096];
    while (!answer.endsWith("<EOF>")) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // recv returning 0 means the peer closed before "<EOF>".
        if (n <= 0)
            return false;
        answer.append(buffer, n);
    }
    return true;
}

std::array<double, 3> MinMedianMax(QList<double> values)
{
    std::sort(values.begin(), values.end());
    // For an even count the upper middle is taken: {1,2,3,4} gives 3.
    return {values.front(), values.at(values.size() / 2), values.back()};
}

long StatusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(key) + ':'))
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

bool ResetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}
