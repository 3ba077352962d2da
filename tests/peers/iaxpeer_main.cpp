// iaxpeer: our IAX2 server on 127.0.0.1, so that the phone window can call
// on this machine without a provider. Runs until SIGTERM or SIGINT.
#include "iaxpeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Set by the signal handler and polled by the wait loop in main; volatile sig_atomic_t makes a
// write from a handler and a read in the loop well defined.
volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int)
{
    stopRequested = 1;
}

// Prints the message to stderr with the program's prefix and returns 2, the exit code main returns
// for every bad option and for a failed start.
int Fail(const QString &message)
{
    std::fprintf(stderr, "iaxpeer: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("iaxpeer"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("An IAX2 server on 127.0.0.1: registers the phone account, answers calls and echoes the voice."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("UDP port (14569)."),
                                        QStringLiteral("N"), QStringLiteral("14569"));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("Phone account (demo100)."),
                                        QStringLiteral("USER"), QStringLiteral("demo100"));
    const QCommandLineOption passwordOption(QStringLiteral("password"), QStringLiteral("Its password (demo1)."),
                                            QStringLiteral("P"), QStringLiteral("demo1"));
    const QCommandLineOption ringOption(QStringLiteral("ring-ms"), QStringLiteral("Ringing before the answer (1500)."),
                                        QStringLiteral("MS"), QStringLiteral("1500"));
    const QCommandLineOption hangupOption(QStringLiteral("hangup-after"),
                                          QStringLiteral("Hang up this many seconds after answering (0 = never)."),
                                          QStringLiteral("S"), QStringLiteral("0"));
    parser.addOptions({portOption, userOption, passwordOption, ringOption, hangupOption});
    parser.process(app);

    // ok is reused by each conversion below, and each check reads it right after its own toUInt or
    // toInt call.
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // toUInt fails on text and on negative numbers; 0 is refused as well, so the peer never falls
    // back to a free port of its own choosing here.
    if (!ok || port == 0 || port > 65535)
        return Fail(QStringLiteral("--port needs a port number"));
    const int ring = parser.value(ringOption).toInt(&ok);
    if (!ok || ring < 0)
        return Fail(QStringLiteral("--ring-ms needs a number of milliseconds"));
    const int hangup = parser.value(hangupOption).toInt(&ok);
    if (!ok || hangup < 0)
        return Fail(QStringLiteral("--hangup-after needs a number of seconds"));

    IaxPeer peer;
    peer.addUser(parser.value(userOption), parser.value(passwordOption));
    IaxPeer::Options options;
    options.ringMs = ring;
    // Seconds on the command line become milliseconds, e.g. --hangup-after=5 gives 5000; 0 stays
    // 0, which the options treat as never.
    options.hangupAfterMs = hangup * 1000;
    options.firstRetryMs = 1000;
    peer.setOptions(options);
    if (!peer.start(quint16(port)))
        return Fail(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port));
    // The handlers go in only after a successful start, so an interrupt before that ends the
    // program by the default action.
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::printf("iaxpeer listening on 127.0.0.1:%u (UDP), account \"%s\"\n", unsigned(peer.port()),
                qPrintable(parser.value(userOption)));
    // Flushes at once so a parent process reading a pipe sees the listening line now rather than
    // when the buffer fills.
    std::fflush(stdout);
    // The peer runs on its own thread, so this thread only waits; a signal is noticed within about
    // 100 ms.
    while (!stopRequested)
        ::usleep(100 * 1000);
    peer.stop();
    std::printf("iaxpeer stopped\n");
    return 0;
}
