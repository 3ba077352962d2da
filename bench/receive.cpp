// Receiving 20,000 messages of eleven Chinese characters from the gateway
// peer on loopback in replies as the gateway sends them (at most 1024
// bytes, 13 messages): the receive run behind "接收短信", with its progress
// window, storing them and running two reply rules (one answers every
// hundredth message, one answers none), beside its floor: the same
// exchanges over a bare socket (a connection and login for every request,
// as every receive request and every answer is one exchange of its own),
// each reply's rows inserted on the SQLite interface (the records by one
// prepared statement, their sender rows by one INSERT ... SELECT) and
// committed before the next request, then the same rules as one query each
// over the new records, each answer sent over a bare socket and its sent
// record committed before the next one. Program and floor take turns, each
// meeting emptied record tables; the figures are the minimum, median and
// maximum of the runs in wall time and in CPU time of the process (the
// peer's thread included), the peak memory during a receive run (the peer
// runs in this process and counts in it) and that of the whole process.
//
// With a third argument, the replies hold that many messages each (the peer
// answers every request with the same reply), as far as 1 MiB allows.
//
//   build/bench/bench_receive [messages, default 20000] [runs, default 3] [messages per reply]
#include "benchsupport.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "data/rawsqlite.h"
#include "data/settings.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gbk.h"
#include "messagebox.h"
#include "receive/receiveengine.h"
#include "send/recordwriter.h"
#include "widgets/progresswindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>
#include <vector>

namespace {

const QString Text = QStringLiteral("您好请问明天几点开门呢");     // eleven characters
const QString Keyword = QStringLiteral("退订您好请问明天几点开"); // eleven, answered
const QString Answer = QStringLiteral("您已退订");
const QDateTime When = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
constexpr int Senders = 5000;
constexpr int Contacts = 1000;

long peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

QString senderOf(int i)
{
    return QStringLiteral("139%1").arg(i % Senders, 8, 10, QLatin1Char('0'));
}

// What a run receives: count messages in replies as the gateway sends them
// (perReply 0), or in replies of perReply messages each (the same reply
// again and again: its messages are stored again each time).
struct Workload {
    int count = 20000;
    int perReply = 0;
    int answers() const { return perReply == 0 ? (count + 99) / 100 : count / perReply * ((perReply + 99) / 100); }
};

QString oneReply(const Workload &work)
{
    QString reply = QStringLiteral("#RECSMS#SUC#args#%1#args#%2").arg(work.count).arg(work.perReply);
    for (int i = 0; i < work.perReply; ++i)
        reply += QStringLiteral("#args#k%1|||86").arg(i) + senderOf(i) + QStringLiteral("|||") +
                 (i % 100 == 0 ? Keyword : Text) + QStringLiteral("|||") +
                 When.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return reply + QStringLiteral("<EOF>");
}

void queueMessages(GatewayPeer &peer, const Workload &work)
{
    if (work.perReply > 0)
        return; // the peer's fixed reply
    for (int i = 0; i < work.count; ++i)
        peer.queueIncoming({QStringLiteral("86") + senderOf(i), i % 100 == 0 ? Keyword : Text, When, QString()});
}

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool prepareTables(sqlite3 *db)
{
    if (!exec(db, "begin"))
        return false;
    RawStatement contact(db, "insert into TableContacts (ContactName, ContactMobil1) values (?, ?)");
    for (int i = 0; contact.ok() && i < Contacts; ++i) {
        const QByteArray name = QStringLiteral("客户%1").arg(i).toUtf8();
        const QByteArray mobile = senderOf(i).toUtf8();
        contact.bindText(1, name);
        contact.bindText(2, mobile);
        if (!contact.run())
            return false;
    }
    RawStatement rule(db, "insert into SelectSaveText (name, text) values (?, ?)");
    RawStatement term(db, "insert into SelectTerm (name, ConnectSign, displayfields, sign, text, term1, term2) "
                          "values (?, ' and ', ?, ?, ?, '''', '''')");
    const struct {
        QByteArray name, text, column, sign, value;
    } rules[] = {{"退订", Answer.toUtf8(), "smscontent", " like ", "退订"},
                 {"无人", "无", "phone", "=", "0"}};
    for (const auto &r : rules) {
        rule.bindText(1, r.name);
        rule.bindText(2, r.text);
        term.bindText(1, r.name);
        term.bindText(2, r.column);
        term.bindText(3, r.sign);
        term.bindText(4, r.value);
        if (!rule.run() || !term.run())
            return false;
    }
    return exec(db, "commit");
}

bool emptyRecords(sqlite3 *db)
{
    return exec(db, "delete from tSMSListsChild; delete from tSMSLists");
}

// ---- the program ----

double programRun(GatewayPeer &peer, const Workload &work)
{
    const int count = work.count;
    queueMessages(peer, work);
    peer.clearTranscript();
    MsgBox::clearRecorded();
    ResetRecordWriter();
    QElapsedTimer timer;
    timer.start();
    const TReceiveRun run = RunReceive();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const int answers = int(peer.words().count(QStringLiteral("SENDSMS")));
    if (run.Stored != count || answers != work.answers() || !MsgBox::recorded().isEmpty()) {
        std::fprintf(stderr, "the receive run stored %d of %d and sent %d answers\n", run.Stored, count, answers);
        return -1;
    }
    return seconds;
}

// ---- the floor ----

// One exchange as the receive run makes it: connect, log in, one request.
QByteArray bareRequest(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return QByteArray();
    if (!BareExchange(socket, "#LOGIN#args#BENCH#args#bench<EOF>").startsWith("#LOGIN#SUC#"))
        return QByteArray();
    return BareExchange(socket, request);
}

class FloorStore {
public:
    explicit FloorStore(sqlite3 *db)
        : m_db(db),
          m_record(db, "insert into tSMSLists (ServiceNo, MobileListcount, MobilePhone, SMSContent, Sendtime, SMSType, "
                       "Save, SMSCount, SMSErrCount) values (?, 1, ?, ?, ?, ?, 1, 1, 0)"),
          m_rows(db, "insert into tSMSListsChild (smsId, contactId, contactName, phone, errorCode, dSendTime) "
                     "select l.SMSId, c.ContactID, coalesce(c.ContactName, ''), l.MobilePhone, '', l.Sendtime "
                     "from tSMSLists l left join TableContacts c on c.ContactID = "
                     "(select min(ContactID) from TableContacts where ContactMobil1 = l.MobilePhone) "
                     "where l.SMSId >= ? order by l.SMSId")
    {
    }
    bool ok() const { return m_record.ok() && m_rows.ok(); }

    // One reply's messages (each "key|||sender|||text|||time"), committed.
    bool store(const QList<QByteArray> &messages)
    {
        qint64 first = 0;
        bool ok = exec(m_db, "begin");
        for (const QByteArray &message : messages) {
            const QList<QByteArray> f = message.split('|');
            // key, "", "", sender, "", "", text, "", "", time
            if (f.size() != 10)
                return false;
            const QByteArray sender = f.at(3).startsWith("86") ? f.at(3).mid(2) : f.at(3);
            const QByteArray text = FromGbk(f.at(6)).toUtf8();
            m_record.bindText(1, f.at(0));
            m_record.bindText(2, sender);
            m_record.bindText(3, text);
            m_record.bindText(4, f.at(9));
            m_record.bindInt(5, 2);
            ok = ok && m_record.run();
            if (first == 0)
                first = sqlite3_last_insert_rowid(m_db);
        }
        m_rows.bindInt(1, first);
        ok = ok && m_rows.run();
        return exec(m_db, "commit") && ok;
    }

    // One sent answer and its row, committed.
    bool storeAnswer(const QByteArray &number, const QByteArray &text, const QByteArray &time)
    {
        m_record.bindNull(1);
        m_record.bindText(2, number);
        m_record.bindText(3, text);
        m_record.bindText(4, time);
        m_record.bindInt(5, 1);
        bool ok = exec(m_db, "begin") && m_record.run();
        m_rows.bindInt(1, sqlite3_last_insert_rowid(m_db));
        ok = ok && m_rows.run();
        return exec(m_db, "commit") && ok;
    }

private:
    sqlite3 *m_db;
    RawStatement m_record;
    RawStatement m_rows;
};

double floorRun(GatewayPeer &peer, const Workload &work)
{
    const int count = work.count;
    queueMessages(peer, work);
    peer.clearTranscript();
    sqlite3 *db = RawSqliteHandle(DataModule1->ADOConnection1());
    FloorStore store(db);
    if (!store.ok())
        return -1;
    const QByteArray request = "#RECSMS#args#BENCH<EOF>";
    QElapsedTimer timer;
    timer.start();
    // The record tables were emptied: every record is new.
    const qint64 first = 0;
    int received = 0;
    int total = -1;
    while (total < 0 || received < total) {
        QByteArray reply = bareRequest(peer.port(), request);
        if (!reply.startsWith("#RECSMS#SUC#") || !reply.endsWith("<EOF>"))
            return -1;
        reply.chop(5);
        QList<QByteArray> items;
        for (qsizetype at = 0;;) {
            const qsizetype next = reply.indexOf("#args#", at);
            items << reply.mid(at, next < 0 ? -1 : next - at);
            if (next < 0)
                break;
            at = next + 6;
        }
        if (total < 0)
            total = items.value(1).toInt();
        const int n = items.value(2).toInt();
        if (n <= 0 || items.size() != n + 3 || !store.store(items.mid(3)))
            return -1;
        received += n;
    }
    // The rules: one query each over the new records; each answer sent and
    // recorded before the next.
    const char *const rules[] = {
        "select MobilePhone from tSMSLists where SMSType = 2 and SMSId > ? and SMSContent like '%退订%' order by SMSId",
        "select MobilePhone from tSMSLists where SMSType = 2 and SMSId > ? and MobilePhone = '0' order by SMSId"};
    int answers = 0;
    for (const char *sql : rules) {
        RawStatement match(db, sql);
        match.bindInt(1, first);
        std::vector<QByteArray> numbers;
        while (match.next()) {
            int size = 0;
            const char *bytes = match.bytes(0, &size);
            numbers.emplace_back(bytes, size);
        }
        match.reset();
        for (const QByteArray &number : numbers) {
            const QByteArray reply =
                bareRequest(peer.port(), "#SENDSMS#args#BENCH#args#" + number + "#args#" + ToGbk(Answer) + "<EOF>");
            const QByteArray time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8();
            if (reply != "#SENDSMS#SUC#<EOF>" || !store.storeAnswer(number, Answer.toUtf8(), time))
                return -1;
            ++answers;
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (received != count || answers != work.answers()) {
        std::fprintf(stderr, "the floor stored %d of %d and sent %d answers\n", received, count, answers);
        return -1;
    }
    return seconds;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

// CPU seconds of the whole process so far (the peer's thread included).
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Side {
    std::vector<double> wall, cpu;
    long peakKb = -1; // during its runs; -1 when not measurable
};

void printSide(const char *name, const Side &side)
{
    const Spread w = spreadOf(side.wall);
    const Spread c = spreadOf(side.cpu);
    std::printf("%-22s wall min %6.2f  median %6.2f  max %6.2f s;  CPU min %6.2f  median %6.2f  max %6.2f s\n",
                name, w.min, w.median, w.max, c.min, c.median, c.max);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallProgressWindows();
    MsgBox::setRecording(true);
    Workload work;
    work.count = argc > 1 ? qMax(100, QByteArray(argv[1]).toInt()) : 20000;
    const int runs = argc > 2 ? qMax(1, QByteArray(argv[2]).toInt()) : 3;
    work.perReply = argc > 3 ? qBound(0, QByteArray(argv[3]).toInt(), work.count) : 0;
    if (work.perReply > 0)
        work.count -= work.count % work.perReply;

    BenchProgramFolder folder;
    if (!folder.ok())
        return 1;
    GatewayPeer peer;
    if (!StartBenchGateway(peer, 100000000))
        return 1;
    sqlite3 *db = RawSqliteHandle(DataModule1->ADOConnection1());
    if (!db || !prepareTables(db) || !SetParam(QStringLiteral("bPlayMedia"), QStringLiteral("0"), QStringLiteral("SysSet")))
        return 1;
    if (work.perReply > 0) {
        const QString reply = oneReply(work);
        if (ToGbk(reply).size() > MaxReplyBytes) {
            std::fprintf(stderr, "a reply of %d messages is longer than %d bytes\n", work.perReply, MaxReplyBytes);
            return 1;
        }
        peer.setReply(QStringLiteral("RECSMS"), reply);
    }

    Side program;
    Side floor;
    for (int i = 0; i < runs; ++i) {
        // Program and floor take turns, which goes first changing each run.
        for (int turn = 0; turn < 2; ++turn) {
            const bool programTurn = (turn == 0) == (i % 2 == 0);
            Side &side = programTurn ? program : floor;
            if (!emptyRecords(db))
                return 1;
            const bool peakReset = ResetPeakMemory();
            const double cpu = cpuSeconds();
            const double seconds = programTurn ? programRun(peer, work) : floorRun(peer, work);
            if (seconds <= 0)
                return 1;
            side.wall.push_back(seconds);
            side.cpu.push_back(cpuSeconds() - cpu);
            const long peak = StatusKb("VmHWM");
            if (peakReset && peak >= 0)
                side.peakKb = qMax(side.peakKb, peak);
        }
    }
    peer.stop();
    if (work.perReply == 0)
        std::printf("messages: %d in replies of at most 1024 bytes", work.count);
    else
        std::printf("messages: %d in replies of %d messages", work.count, work.perReply);
    std::printf(", %d of them answered; %d runs each\n", work.answers(), runs);
    printSide("receive run:", program);
    printSide("floor:", floor);
    const Spread p = spreadOf(program.wall);
    const Spread f = spreadOf(floor.wall);
    std::printf("receive run / floor:   %.2f at the median, %.2f best against best, %.2f worst against worst "
                "(target <= 2)\n",
                p.median / f.median, p.min / f.min, p.max / f.max);
    if (program.peakKb >= 0)
        std::printf("peak memory of a receive run: %.0f MB, the peer (in this process) included (target < 200 MB)\n",
                    program.peakKb / 1024.0);
    std::printf("peak memory of the process:   %ld MB\n", peakMemoryMb());
    return 0;
}
