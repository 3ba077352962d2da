#include "benchsupport.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "gateway/gateway.h"

#include <QFile>
#include <QTcpSocket>

#include <algorithm>

BenchProgramFolder::BenchProgramFolder()
{
    SetAppDir(m_dir.path());
    m_module = std::make_unique<TDataModule1>();
    DataModule1 = m_module.get();
    m_ok = m_module->DataModuleCreate();
    SaveExchangeLog = false;
}

BenchProgramFolder::~BenchProgramFolder() { DataModule1 = nullptr; }

bool StartBenchGateway(GatewayPeer &peer, int balance)
{
    if (!peer.start(0))
        return false;
    peer.setAccount(QString::fromLatin1(BenchSerial), QString::fromLatin1(BenchPassword), balance);
    AccountSerial = QString::fromLatin1(BenchSerial);
    AccountPassword = QString::fromLatin1(BenchPassword);
    ServerHost = QStringLiteral("127.0.0.1");
    ServerPort = QString::number(peer.port());
    return true;
}

QByteArray BareExchange(QTcpSocket &socket, const QByteArray &bytes, int timeoutMs)
{
    socket.write(bytes);
    socket.waitForBytesWritten(timeoutMs);
    QByteArray answer;
    while (!answer.contains("<EOF>")) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs))
            return QByteArray();
        answer += socket.readAll();
    }
    return answer;
}

std::array<double, 3> MinMedianMax(QList<double> values)
{
    std::sort(values.begin(), values.end());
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
