// gatewaypeer: our gateway on 127.0.0.1, so that the suite sends and receives
// on this machine without a provider account. Runs until SIGTERM or SIGINT.
// With --control it takes commands on its standard input, one a line, and
// answers each with a line "ok" (or "error"): "reset" (the peer as new, with
// the account of the command line), "record PATH" (the transcript and the
// file uploads written to PATH, GatewayPeer::record).
#include "gatewaypeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The read end ([0]) is watched by a QSocketNotifier in main and the write end ([1]) is written by
// OnSignal; both stay -1 until InstallSignalHandlers has made the pair.
int signalPipe[2] = {-1, -1};

// Only writes a byte: the event loop ends the program.
void OnSignal(int)
{
    const char byte = 1;
    // write is async-signal-safe where Qt calls are not, so the handler only wakes the event loop;
    // its result is dropped because a handler has no way to report a failure.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

bool InstallSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls that the signal interrupts restart instead of failing with
    // EINTR, for instance the read of the standard input.
    action.sa_flags = SA_RESTART;
    // Both signals share one handler; false when either cannot be installed, and main then ends
    // with status 2.
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

// One command of --control.
bool Control(GatewayPeer &peer, const QByteArray &line, const QString &serial, const QString &password, int balance)
{
    // reset puts the peer back to the account DEMO/demo/10000, so the account given on the command
    // line has to be set again afterwards.
    if (line == "reset") {
        peer.reset();
        peer.setAccount(serial, password, balance);
        return true;
    }
    if (line.startsWith("record ")) {
        // mid(7) drops "record " and keeps the rest of the line as the path, blanks included:
        // "record /tmp/a b" writes to "/tmp/a b".
        QFile file(QFile::decodeName(line.mid(7)));
        const QByteArray bytes = peer.record();
        // False when the file cannot be opened or fewer bytes were written than the record holds;
        // QFile closes the file when it goes out of scope.
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    // Any other line, an empty one included, is answered "error".
    return false;
}

// Status 2 for bad arguments or setup keeps these failures apart from the status that the event
// loop returns.
int Fail(const QString &message)
{
    std::fprintf(stderr, "gatewaypeer: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gatewaypeer"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("An SMS gateway on 127.0.0.1 for trying the suite without a provider account."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (13000)."),
                                        QStringLiteral("N"), QStringLiteral("13000"));
    const QCommandLineOption serialOption(QStringLiteral("serial"), QStringLiteral("Account serial (DEMO)."),
                                          QStringLiteral("S"), QStringLiteral("DEMO"));
    const QCommandLineOption passwordOption(QStringLiteral("password"), QStringLiteral("Account password (demo)."),
                                            QStringLiteral("P"), QStringLiteral("demo"));
    const QCommandLineOption balanceOption(QStringLiteral("balance"), QStringLiteral("Balance in SMS (10000)."),
                                           QStringLiteral("N"), QStringLiteral("10000"));
    const QCommandLineOption incomingOption(
        QStringLiteral("incoming-every"),
        QStringLiteral("Queue a demonstration incoming SMS every SECONDS seconds (0 = never, the default)."),
        QStringLiteral("SECONDS"), QStringLiteral("0"));
    const QCommandLineOption sipServerOption(
        QStringLiteral("sip-server"),
        QStringLiteral("The IAX2 server of the phone account that GET2SIP hands out (none by default)."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption sipUserOption(QStringLiteral("sip-user"), QStringLiteral("Its phone account (demo100)."),
                                           QStringLiteral("USER"), QStringLiteral("demo100"));
    const QCommandLineOption sipPasswordOption(QStringLiteral("sip-password"),
                                               QStringLiteral("The phone account's password (demo1)."),
                                               QStringLiteral("P"), QStringLiteral("demo1"));
    const QCommandLineOption controlOption(
        QStringLiteral("control"), QStringLiteral("Take commands on the standard input (reset, record PATH)."));
    parser.addOptions({portOption, serialOption, passwordOption, balanceOption, incomingOption, sipServerOption,
                       sipUserOption, sipPasswordOption, controlOption});
    parser.process(app);

    bool ok = false;
    // 0 passes the check and lets start pick a free port; anything above 65535 is refused, so the
    // later cast to quint16 cannot wrap.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535)
        return Fail(QStringLiteral("--port needs a port number"));
    const int balance = parser.value(balanceOption).toInt(&ok);
    if (!ok || balance < 0)
        return Fail(QStringLiteral("--balance needs a number of SMS"));
    const int every = parser.value(incomingOption).toInt(&ok);
    if (!ok || every < 0)
        return Fail(QStringLiteral("--incoming-every needs a number of seconds"));
    const QString serial = parser.value(serialOption);
    const QString password = parser.value(passwordOption);

    if (!InstallSignalHandlers())
        return Fail(QStringLiteral("cannot install the signal handlers"));
    // Turns a signal into QCoreApplication::quit on the event loop, which ends exec normally so
    // that peer.stop still runs.
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    GatewayPeer peer;
    peer.setAccount(serial, password, balance);
    if (parser.isSet(sipServerOption))
        peer.setPhoneAccount(parser.value(sipServerOption), parser.value(sipUserOption),
                             parser.value(sipPasswordOption));
    if (!peer.start(quint16(port)))
        return Fail(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port));
    // Prints peer.port() rather than the option, so that with --port 0 the port actually chosen is
    // shown.
    std::printf("gatewaypeer listening on 127.0.0.1:%u\n", unsigned(peer.port()));
    std::printf("account: serial \"%s\", password \"%s\", balance %d SMS\n", qPrintable(serial),
                qPrintable(password), balance);
    if (every > 0)
        std::printf("a demonstration SMS arrives every %d s\n", every);
    // When stdout is a pipe it is fully buffered, so without the flush a controlling program would
    // not see these lines.
    std::fflush(stdout);

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    // Without --control the notifier stays off and the standard input is never read.
    commands.setEnabled(parser.isSet(controlOption));
    QByteArray pending;
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // 0 is the end of the input and a negative count is a read error; both stop the program.
        if (n <= 0) {
            // The controlling program has gone.
            commands.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        // Each complete line is answered in turn and a partial line waits in pending for the next
        // read: "reset\nrec" answers one "ok" and keeps "rec". A line ending in "\r\n" keeps its
        // "\r" and is answered "error".
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
            std::printf("%s\n", Control(peer, pending.left(end), serial, password, balance) ? "ok" : "error");
        std::fflush(stdout);
    });

    QTimer incoming;
    int sent = 0;
    // sent numbers the messages so that each demonstration text differs from the one before.
    QObject::connect(&incoming, &QTimer::timeout, &app, [&peer, &sent] {
        ++sent;
        // The empty service number makes RECSMS hand out a running number as the message's key.
        peer.queueIncoming({QStringLiteral("8613800138000"),
                            QStringLiteral("测试回复%1：您好，短信已收到。").arg(sent),
                            QDateTime::currentDateTime(), QString()});
    });
    if (every > 0)
        incoming.start(every * 1000);

    const int result = QCoreApplication::exec();
    // Runs after exec returns, whether the quit came from a signal or from the end of the standard
    // input.
    peer.stop();
    std::printf("gatewaypeer stopped\n");
    return result;
}
