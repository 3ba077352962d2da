// Chat between two messenger instances on this machine: 10,000 chat records
// from one to the other through the messenger server (relay) and then by
// their proven UDP path (direct), as messages per second with 4 copies in
// flight and as the median round trip of one message and its receipt;
// beside them a bare UDP echo of the same records. Then a conversation's
// history of 100 messages a record (1,000,000) written (beside appends to an
// open file) and opened in the history viewer, with the memory it takes. A
// record that does not arrive, a direct path not proven or a history not
// read back whole ends the run with status 1 and no ratio.
//   build/bench/bench_chat [records, default 10000]
#include "appfiles.h"
#include "messenger/engine/chatengine.h"
#include "messenger/engine/chathistory.h"
#include "historywindow.h"
#include "messagebox.h"
#include "messengerpeer.h"
#include "messenger/engine/messengerstore.h"
#include "messenger/engine/session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextStream>
#include <QUdpSocket>

#include <algorithm>

namespace {

// Copies in flight, for the chat and the bare echo alike (the bare sockets
// keep the system's default buffers, which a larger window overflows).
constexpr int Window = 4;

// Counts the messages the engine hands its windows.
struct CountedChats : ChatView {
    int shown = 0;
    void showMessage(const ChatRecord &, const QString &) override { ++shown; }
    void showTyping(const ParticipantBlock &, qint32, bool) override {}
    void showUndelivered(const ChatRecord &, const QString &) override {}
    void writeHistory(const ChatRecord &) override {}
};

struct Instance {
    MessengerSettings settings;
    MessengerRoster roster;
    CountedChats view;
    int &shown = view.shown;
    std::unique_ptr<TMessengerSession> session;
    std::unique_ptr<TChatEngine> chat;
    Instance(quint16 port, const QString &user, const QString &password)
        : settings(PeerUserSettings(port, user, password))
    {
        session = std::make_unique<TMessengerSession>(settings, roster);
        chat = std::make_unique<TChatEngine>(*session);
        chat->view = &view;
        session->connection = ConnectionSettings::from(settings);
        session->ConnectAndLogin();
    }
};

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A figure of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
qint64 MemoryKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

struct Figures {
    double perSecond = 0, medianMs = 0;
    int lost = 0;
    // Every record arrived and came back or was acknowledged in time.
    bool complete = false;
};

// Records with 64 in flight, then one at a time for the round trips.
Figures chatRun(Instance &a, Instance &b, const ParticipantBlock &block, int records, const QString &text)
{
    Figures f;
    ChatRecord font;
    font.fontName = QStringLiteral("宋体");
    const int before = b.shown;
    QElapsedTimer t;
    t.start();
    for (int sent = 0; sent < records;) {
        if (a.chat->pendingCount() < Window) {
            a.chat->SendMessage(block, text, font);
            ++sent;
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    waitFor([&] { return a.chat->pendingCount() == 0 && b.shown - before >= records; }, 60000);
    f.perSecond = records * 1000.0 / std::max<qint64>(1, t.elapsed());
    f.lost = records - (b.shown - before);
    QList<double> trips;
    for (int i = 0; i < records; ++i) {
        QElapsedTimer one;
        one.start();
        a.chat->SendMessage(block, text, font);
        if (!waitFor([&] { return a.chat->pendingCount() == 0; }, 10000))
            break;
        trips.append(one.nsecsElapsed() / 1e6);
    }
    f.medianMs = median(trips);
    f.complete = f.lost == 0 && trips.size() == records;
    return f;
}

// The same records bounced by a bare UDP socket.
Figures bareEcho(int records, const QByteArray &datagram)
{
    Figures f;
    QUdpSocket a, b;
    a.bind(QHostAddress::LocalHost, 0);
    b.bind(QHostAddress::LocalHost, 0);
    QByteArray buffer(65536, '\0');
    auto echoOne = [&] {
        if (!b.hasPendingDatagrams() && !b.waitForReadyRead(1000))
            return false;
        QHostAddress from;
        quint16 port = 0;
        const qint64 n = b.readDatagram(buffer.data(), buffer.size(), &from, &port);
        b.writeDatagram(buffer.constData(), n, from, port);
        return true;
    };
    auto backOne = [&] {
        if (!a.hasPendingDatagrams() && !a.waitForReadyRead(1000))
            return false;
        a.readDatagram(buffer.data(), buffer.size());
        return true;
    };
    QElapsedTimer t;
    t.start();
    int sent = 0, back = 0;
    for (; sent < std::min(Window, records); ++sent)
        a.writeDatagram(datagram, QHostAddress::LocalHost, b.localPort());
    while (back < records) {
        if (!echoOne() || !backOne())
            break;
        ++back;
        if (sent < records) {
            a.writeDatagram(datagram, QHostAddress::LocalHost, b.localPort());
            ++sent;
        }
    }
    f.perSecond = back * 1000.0 / std::max<qint64>(1, t.elapsed());
    f.lost = records - back;
    QList<double> trips;
    for (int i = 0; i < records; ++i) {
        QElapsedTimer one;
        one.start();
        a.writeDatagram(datagram, QHostAddress::LocalHost, b.localPort());
        if (!echoOne() || !backOne())
            break;
        trips.append(one.nsecsElapsed() / 1e6);
    }
    f.medianMs = median(trips);
    f.complete = f.lost == 0 && trips.size() == records;
    return f;
}

QString line(const QString &what, const Figures &f)
{
    return QStringLiteral("%1: %2 messages/s, round trip median %3 ms%4")
        .arg(what, -22)
        .arg(f.perSecond, 0, 'f', 0)
        .arg(f.medianMs, 0, 'f', 3)
        .arg(f.complete ? QString() : QStringLiteral(", FAILED: %1 not arrived or not back in time").arg(f.lost));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    SetAppDir(dir.path());
    MessengerStore::setPath(dir.filePath(QStringLiteral("store.ini")));
    MsgBox::setRecording(true);
    QTextStream out(stdout);
    if (argc > 3 && QByteArray(argv[1]) == "--viewer") {
        // The history of 1001 with 1002 below the folder, opened in the
        // viewer, which must hold every message of it.
        const qint64 before = MemoryKilobytes("VmRSS");
        QElapsedTimer t;
        t.start();
        THistoryForm *viewer = THistoryForm::Open(QString::fromLocal8Bit(argv[2]), 1001, 1002, QStringLiteral("张伟"), 0);
        QCoreApplication::processEvents();
        const int messages = viewer ? viewer->messageCount() : 0;
        if (messages != atoi(argv[3])) {
            out << "history viewer: " << messages << " of " << argv[3] << " messages opened\n";
            return 1;
        }
        out << "history viewer: " << messages << " messages opened and shown in " << t.elapsed()
            << " ms, memory peak " << MemoryKilobytes("VmHWM") / 1024 << " MB (" << before / 1024
            << " MB before opening; target under 200 MB)\n";
        delete viewer;
        return 0;
    }
    const int records = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;

    MessengerPeerThread peer;
    const quint16 port = peer.start();
    Instance a(port, QStringLiteral("DEMO"), QStringLiteral("demo"));
    Instance b(port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
    if (!waitFor([&] { return a.session->state() == TMessengerSession::LoggedIn && b.session->state() == TMessengerSession::LoggedIn; },
                 10000)) {
        out << "the two instances did not log in\n";
        return 1;
    }
    const ParticipantBlock block = ParticipantBlock::of({1001, 1002});
    // A message of ordinary length; the record is 7888 bytes whatever the text.
    const QString text = QStringLiteral("明天上午十点开会，请带上季度报表。See you at 10 :)");
    // Let the links prove their direct path first.
    a.chat->SendMessage(block, text, ChatRecord());
    waitFor([&] { return a.chat->pendingCount() == 0; }, 5000);
    const bool direct = waitFor([&] {
        return a.chat->existingSession(1002) && !a.chat->existingSession(1002)->Relayed && b.chat->existingSession(1001) &&
               !b.chat->existingSession(1001)->Relayed;
    }, 5000);
    // The punch series goes on for a while after the path is proven.
    waitFor([] { return false; }, 1000);
    out << records << " chat records of " << ChatRecord::Size + 1 << " bytes, " << Window << " in flight\n";
    // Relay: both links sent through the server.
    a.chat->existingSession(1002)->Relayed = true;
    b.chat->existingSession(1001)->Relayed = true;
    const Figures relayed = chatRun(a, b, block, records, text);
    out << line(QStringLiteral("relayed by the server"), relayed) << '\n';
    if (!direct) {
        out << "direct UDP: FAILED, the links did not prove a direct path\n";
        return 1;
    }
    a.chat->existingSession(1002)->Relayed = false;
    b.chat->existingSession(1001)->Relayed = false;
    const Figures directFigures = chatRun(a, b, block, records, text);
    out << line(QStringLiteral("direct UDP"), directFigures) << '\n';
    ChatRecord sample;
    sample.block = block;
    sample.setText(text);
    const Figures bare = bareEcho(records, QByteArray(1, char(Code::Chat)) + sample.encode());
    out << line(QStringLiteral("bare UDP echo"), bare) << '\n';
    if (!relayed.complete || !directFigures.complete || !bare.complete)
        return 1;
    out << QStringLiteral("direct against the bare echo: %1x the time per message, %2x the round trip (target <= 2x)")
               .arg(bare.perSecond / directFigures.perSecond, 0, 'f', 2)
               .arg(directFigures.medianMs / bare.medianMs, 0, 'f', 2)
        << '\n';
    out.flush();

    // A conversation's history of 100 messages a record (1,000,000), written
    // as the chat windows write it, beside the floor: the same entries
    // appended to a file kept open (one write each). Then the history viewer
    // opens it.
    const int lines = records * 100;
    const QString folder = dir.filePath(QStringLiteral("History"));
    ChatHistory::Names names{folder, 1001, QStringLiteral("演示用户"), QStringLiteral("张伟"), QString()};
    QList<ChatRecord> sampleRecords;
    for (int i = 0; i < 2; ++i) {
        ChatRecord r;
        r.sender = i % 2 ? 1001 : 1002;
        r.recipient = i % 2 ? 1002 : 1001;
        r.fontName = QStringLiteral("宋体");
        r.block = block;
        r.setText(text);
        sampleRecords.append(r);
    }
    const double start = Wire::DayCount(QDateTime(QDate(2026, 1, 1), QTime(8, 0)));
    QElapsedTimer t;
    qint64 firstHalfNs = 0;
    t.start();
    for (int i = 0; i < lines; ++i) {
        ChatRecord &r = sampleRecords[i % 2];
        r.sendTime = start + i / 86400.0; // a message a second
        const QString error = ChatHistory::Write(r, names);
        if (!error.isEmpty()) {
            out << error << '\n';
            return 1;
        }
        if (i == lines / 2 - 1)
            firstHalfNs = t.nsecsElapsed();
    }
    const double appendUs = double(t.nsecsElapsed()) / 1e3 / lines;
    const double secondHalfUs = double(t.nsecsElapsed() - firstHalfNs) / 1e3 / (lines - lines / 2);
    const double firstHalfUs = double(firstHalfNs) / 1e3 / (lines / 2);
    // The floor: entries of the same length written to an open file.
    const QByteArray entry = QByteArray(int(QFileInfo(ChatHistory::FilePath(folder, 1001, 1002, 0)).size() / lines), 'x');
    double floorUs = 0;
    {
        QFile plain(dir.filePath(QStringLiteral("plain.xml")));
        if (!plain.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return 1;
        t.restart();
        for (int i = 0; i < lines; ++i) {
            if (plain.write(entry) != entry.size())
                return 1;
        }
        floorUs = double(t.nsecsElapsed()) / 1e3 / lines;
        plain.remove();
    }
    out << "history: " << lines << " messages appended, " << QString::number(appendUs, 'f', 2) << " us each (first half "
        << QString::number(firstHalfUs, 'f', 2) << ", second half " << QString::number(secondHalfUs, 'f', 2)
        << " us: the same whatever the length); floor (a write to an open file) " << QString::number(floorUs, 'f', 2)
        << " us, " << QString::number(appendUs / floorUs, 'f', 2) << "x; file "
        << QFileInfo(ChatHistory::FilePath(folder, 1001, 1002, 0)).size() / 1024 / 1024 << " MB\n";
    out.flush();
    t.restart();
    ChatHistory::Index index;
    QString error;
    if (!index.open(ChatHistory::FilePath(folder, 1001, 1002, 0), &error) || index.count() != lines) {
        out << "history file: " << index.count() << " of " << lines << " entries found " << error << '\n';
        return 1;
    }
    const qint64 indexMs = t.elapsed();
    const QList<HistoryMessage> last = index.messages(index.count() - THistoryForm::PageSize, index.count(), &error);
    if (last.size() != std::min(lines, int(THistoryForm::PageSize))) {
        out << "history file: the last page did not read " << error << '\n';
        return 1;
    }
    const qint64 parseMs = t.elapsed() - indexMs;
    const QString html = HistoryPageHtml(last);
    const qint64 htmlMs = t.elapsed() - indexMs - parseMs;
    out << "history file: read and its " << index.count() << " entries found in " << indexMs << " ms; the last "
        << last.size() << " parsed in " << parseMs << " ms, their page made in " << htmlMs << " ms\n";
    index = ChatHistory::Index();
    // The viewer opens it in a process of its own, whose memory peak is its alone.
    QProcess viewer;
    viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    viewer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--viewer"), folder, QString::number(lines)});
    const bool viewed = viewer.waitForFinished(300000) && viewer.exitStatus() == QProcess::NormalExit &&
                        viewer.exitCode() == 0;
    out << viewer.readAllStandardOutput();
    return viewed ? 0 : 1;
}
