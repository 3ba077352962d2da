// The messenger server of ours as a program, for scripts/run:
//   messengerpeer [--address 127.0.0.1] [--port 5222] [--heartbeat ms]
// with a small company roster; DEMO / demo and any new user name log in.
#include "messengerpeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("address"), QStringLiteral("Address to listen on."), QStringLiteral("address"),
                      QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on."), QStringLiteral("port"),
                      QStringLiteral("5222")});
    parser.addOption({QStringLiteral("heartbeat"), QStringLiteral("Heartbeat interval in ms."), QStringLiteral("ms"),
                      QStringLiteral("20000")});
    parser.process(app);
    MessengerPeer peer;
    peer.loadSampleCompany();
    peer.setHeartbeatInterval(parser.value(QStringLiteral("heartbeat")).toInt());
    if (!peer.listen(parser.value(QStringLiteral("address")), quint16(parser.value(QStringLiteral("port")).toUInt()))) {
        QTextStream(stderr) << "messengerpeer: cannot listen\n";
        return 1;
    }
    return app.exec();
}
