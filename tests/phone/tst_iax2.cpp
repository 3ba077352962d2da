// The IAX2 layer: the frame codec against the protocol's byte vectors, the
// sequence and timestamp arithmetic, and the client against our IAX2 server
// over loopback UDP (registration, calls, DTMF, voice, network checks, lost
// frames), with tshark's IAX2 dissector judging the bytes.
#include "iax2client.h"
#include "iax2dialog.h"
#include "iax2frame.h"
#include "iaxpeer.h"

#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

using namespace iax2;

namespace {

// Tests the IAX2 layer in two tiers: pure functions (Decode and Encode, Md5Result, CheckSequence,
// Acknowledges, RebuildTimestamp, ParseDialString, StepLevel) are checked against fixed bytes and
// case tables, and a live Client is run against an IaxPeer on loopback. For the live tests, init
// builds a fresh peer that already knows alice, plus a client and an Events recorder, and cleanup
// deletes all three. A test sets peer options and calls startPeer, then startClient, which
// initializes the client, attaches Events and starts the processing thread. Client events arrive
// on that thread, so results are polled with QTRY macros and the recorder locks its lists. Hex
// strips spaces so byte vectors can be written in readable groups.
QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Call states and registration replies as the client reports them, with the
// thread they arrived on.
struct Events {
    // Taken by the callback on the client's processing thread and by takeStates and lastState on
    // the test thread, which poll while events keep arriving.
    QMutex mutex;
    QList<int> states;
    QList<int> replies;
    // Ids of every thread that delivered an event; callStates expects exactly one, and not the
    // test's own.
    QSet<Qt::HANDLE> threads;

    // Records only state and registration events and ignores the rest; startClient calls it after
    // initialize and before startProcessingThread.
    void attach(Client &client)
    {
        client.setEventCallback([this](const Event &e) {
            QMutexLocker lock(&mutex);
            threads.insert(QThread::currentThreadId());
            if (e.type == EventState)
                states << e.state;
            else if (e.type == EventRegistration)
                replies << e.reply;
        });
    }
    // Returns a copy and clears nothing, so callStates compares the whole sequence of states since
    // the call began.
    QList<int> takeStates()
    {
        QMutexLocker lock(&mutex);
        return states;
    }
    // Gives -1 when nothing has arrived yet, so QTRY_COMPARE(lastState(), 0), which waits for a
    // call to end, cannot pass before the first state is reported.
    int lastState()
    {
        QMutexLocker lock(&mutex);
        return states.isEmpty() ? -1 : states.last();
    }
};

// Added to the peer in init and used by registerOk, dial and the call tests, so authentication
// succeeds unless a row passes another password.
const QString User = QStringLiteral("alice");
const QString Secret = QStringLiteral("s3cr3t");

} // namespace

class TestIax2 : public QObject {
    Q_OBJECT

private:
    // Created in init and deleted in cleanup, so each test function gets a peer, client and
    // recorder with no leftover state.
    IaxPeer *peer = nullptr;
    Client *client = nullptr;
    Events *events = nullptr;

    // Only meaningful once startPeer has run, because it reads the peer's port; every caller here
    // starts the peer first.
    QString server() const { return QStringLiteral("127.0.0.1:%1").arg(peer->port()); }
    QString dial(const QString &number, const QString &password = Secret) const
    {
        return User + ':' + password + '@' + server() + '/' + number;
    }
    void startPeer(const IaxPeer::Options &options)
    {
        // Options are set before start; tests that need the defaults pass {}.
        peer->setOptions(options);
        QVERIFY(peer->start());
    }
    void startClient()
    {
        QCOMPARE(client->initialize(1), 0);
        // Retransmission timers long enough that a busy machine causes none.
        client->setTimings(1000, 20000);
        // Attached before the processing thread starts, so events from that thread are recorded
        // from its first one.
        events->attach(*client);
        QCOMPARE(client->startProcessingThread(), 0);
    }
    void registerOk()
    {
        // The returned id is at least 1, and registrationReply(id) stays 0 until the server's
        // answer is processed.
        const int id = client->registerAccount(User, Secret, server());
        QVERIFY(id >= 1);
        QTRY_COMPARE(client->registrationReply(id), int(RegistrationAccepted));
    }
    // Places a call and waits until it is answered.
    void callUp(const QString &number = QStringLiteral("100"))
    {
        QCOMPARE(client->call(dial(number)), 0);
        // Matches the last state of the "answered" row in callStates (sel | StateComplete), i.e.
        // an outgoing call that has been answered.
        QTRY_COMPARE(events->lastState(), StateActive | StateOutgoing | StateComplete | StateSelected);
    }

private slots:
    void init()
    {
        peer = new IaxPeer;
        // The user is known before the peer starts, so both registration and call authentication
        // can check alice's secret.
        peer->addUser(User, Secret);
        client = new Client;
        events = new Events;
    }
    void cleanup()
    {
        delete client;
        delete peer;
        delete events;
    }

    void frameVectors_data();
    void frameVectors();
    void malformedFrames_data();
    void malformedFrames();
    void md5Results();
    void sequenceWindow_data();
    void sequenceWindow();
    void timestamps();
    void dialStrings();
    void levels();

    void registration_data();
    void registration();
    void lostChallengeIsResent();
    void registrationIsRefreshed();
    void callStates_data();
    void callStates();
    void hangupFromEachSide();
    void dtmfVoiceAndNetworkChecks();
    void lostNewIsResent();
    void silentServerEndsTheCall();
    void incomingCallAnswered();
    void secondCallRefusedWhileUp();
    void tsharkReadsOurFrames();
};

// Each row gives bytes plus the fields Decode must find; ieCount is the number of information
// elements parsed.
void TestIax2::frameVectors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("destination");
    QTest::addColumn<bool>("retransmission");
    QTest::addColumn<uint>("timestamp");
    QTest::addColumn<int>("ieCount");
    QTest::newRow("NEW") << Hex("80 01 00 00 00 00 00 03 00 00 06 01 0b 02 00 02 01 03 31 30 30 06 05 61 6c 69 63 65 "
                                "09 04 00 00 00 02 08 04 00 00 00 02 26 01 00 27 01 00 28 02 00 00 36 00 1f 04 30 b1 6d af")
                         << "IAX NEW" << 1 << 0 << false << 3u << 10;
    QTest::newRow("AUTHREQ") << Hex("80 07 00 01 00 00 00 0c 00 01 06 08 06 05 61 6c 69 63 65 0e 02 00 02 0f 09 "
                                    "32 31 34 37 34 38 33 36 34")
                             << "IAX AUTHREQ" << 7 << 1 << false << 12u << 3;
    QTest::newRow("ACK") << Hex("80 01 00 07 00 00 00 19 02 02 06 04") << "IAX ACK" << 1 << 7 << false << 25u << 0;
    QTest::newRow("DTMF resent") << Hex("80 01 80 07 00 00 04 9c 04 04 01 35") << "DTMF 5" << 1 << 7 << true << 1180u << 0;
    // A mini voice frame: a short header followed by 32 zero bytes of payload and no information
    // elements.
    QTest::newRow("GSM mini") << Hex("00 07 00 3c d0") + QByteArray(32, '\0') << "MINI VOICE" << 7 << 0 << false << 60u
                              << 0;
}

void TestIax2::frameVectors()
{
    QFETCH(QByteArray, bytes);
    const std::optional<Frame> f = Decode(bytes);
    QVERIFY(f);
    QTEST(Describe(*f), "what");
    QTEST(int(f->source), "source");
    QTEST(int(f->destination), "destination");
    QTEST(f->retransmission, "retransmission");
    QTEST(uint(f->timestamp), "timestamp");
    QTEST(int(f->ies.size()), "ieCount");
    // Encode must reproduce the input byte for byte, so any field the decoder loses, such as the
    // retransmission flag in "DTMF resent", fails here.
    QCOMPARE(Encode(*f), bytes);
    if (f->isIax(AuthReq)) {
        QCOMPARE(f->text(IeUsername), QStringLiteral("alice"));
        QCOMPARE(f->number(IeAuthMethods), quint32(AuthMd5));
        QCOMPARE(f->ie(IeChallenge), QByteArray("214748364"));
    }
    if (f->isIax(New))
        QCOMPARE(f->text(IeCalledNumber), QStringLiteral("100"));
}

void TestIax2::malformedFrames_data()
{
    // Every row is input Decode must refuse by returning an empty optional: too short, an element
    // running past the buffer, and rows named for a C-bit shift and a meta frame.
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("3 bytes") << Hex("80 01 00");
    QTest::newRow("short full frame") << Hex("80 01 00 00 00 00 00 03 00 00 06");
    QTest::newRow("IE past the end") << Hex("80 01 00 00 00 00 00 03 00 00 06 01 0b 05 00 02");
    QTest::newRow("C-bit shift 32") << Hex("80 01 00 07 00 00 00 28 03 02 02 a0");
    QTest::newRow("meta frame") << Hex("00 00 80 01 00 00");
}

void TestIax2::malformedFrames()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!Decode(bytes));
    // The C bit itself decodes: G.729 as 0x88.
    const std::optional<Frame> g729 = Decode(Hex("80 07 00 01 00 00 00 28 03 02 02 88"));
    QVERIFY(g729);
    QCOMPARE(g729->subclass, quint32(0x100));
    QCOMPARE(Encode(*g729), Hex("80 07 00 01 00 00 00 28 03 02 02 88"));
}

void TestIax2::md5Results()
{
    // Fixed challenge and secret pairs with their expected hex digests; the next line shows the
    // argument order matters.
    QCOMPARE(Md5Result("214748364", "secret"), QByteArray("06cd8dacc8c054a78ab6a7d590f6f2f9"));
    QCOMPARE(Md5Result("1234567890", "s3cr3t"), QByteArray("fd88910d0d071737551411a8fe78b313"));
    QVERIFY(Md5Result("secret", "214748364") != Md5Result("214748364", "secret"));
    QCOMPARE(DateTimeValue(QDateTime(QDate(2024, 5, 17), QTime(13, 45, 30), Qt::UTC)), 0x30b16dafu);
    QCOMPARE(ApparentAddress(0x7F000001, 4569), Hex("02 00 11 d9 7f 00 00 01 00 00 00 00 00 00 00 00"));
}

void TestIax2::sequenceWindow_data()
{
    // expected is the next sequence number the receiver awaits and oseq that of the arriving
    // frame; the verdict is what CheckSequence must return.
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("oseq");
    QTest::addColumn<int>("subclass");
    QTest::addColumn<int>("verdict");
    const int process = int(SequenceVerdict::Process), duplicate = int(SequenceVerdict::Duplicate),
              gap = int(SequenceVerdict::Gap), none = int(SequenceVerdict::NoCheck);
    QTest::newRow("in order") << 4 << 4 << int(Hangup) << process;
    QTest::newRow("wrap 255 -> 0") << 0 << 0 << int(Pong) << process;
    QTest::newRow("repeat") << 5 << 4 << int(Hangup) << duplicate;
    // Expected 1 means 255 and 0 were already taken, so 255 lies behind 1 modulo 256 and counts as
    // a repeat, not a gap.
    QTest::newRow("repeat across the wrap") << 1 << 255 << int(Hangup) << duplicate;
    QTest::newRow("gap") << 4 << 6 << int(Hangup) << gap;
    // These four subclasses get NoCheck whatever their oseq, here 9 while 4 is expected.
    QTest::newRow("ACK") << 4 << 9 << int(Ack) << none;
    QTest::newRow("INVAL") << 4 << 9 << int(Inval) << none;
    QTest::newRow("VNAK") << 4 << 9 << int(Vnak) << none;
    QTest::newRow("TXCNT") << 4 << 9 << int(TxCnt) << none;
}

void TestIax2::sequenceWindow()
{
    QFETCH(int, expected);
    QFETCH(int, oseq);
    QFETCH(int, subclass);
    Frame f = Frame::iax(quint32(subclass));
    f.oseq = quint8(oseq);
    QTEST(int(CheckSequence(quint8(expected), f)), "verdict");
    // What an iseq releases from the resend queue.
    QVERIFY(Acknowledges(3, 2));
    QVERIFY(!Acknowledges(2, 2));
    // 255 is released by 1 across the 8-bit wrap, while an equal value (2, 2) or a later one (3
    // after 2) releases nothing.
    QVERIFY(Acknowledges(1, 255));
    QVERIFY(!Acknowledges(2, 3));
}

void TestIax2::timestamps()
{
    QCOMPARE(RebuildTimestamp(0x0000FFF0, 0x0010), 0x00010010u);   // wrapped forward
    QCOMPARE(RebuildTimestamp(0x00010010, 0xFFF0), 0x0000FFF0u);   // late packet from before the wrap
    // Without a wrap the high half 0x0001 of the last full timestamp is kept and the low 16 bits
    // are replaced: 0x00012000 with 0x2100 gives 0x00012100.
    QCOMPARE(RebuildTimestamp(0x00012000, 0x2100), 0x00012100u);
    // A step that stays below 0x8000 or starts at 0x8000 needs no full frame; a step that reaches
    // 0x8000 from below does.
    QVERIFY(!NeedsFullVoiceFrame(0x7FEC, 0x7FEC - 20));
    QVERIFY(NeedsFullVoiceFrame(0x7FEC, 0x8000));
    QVERIFY(!NeedsFullVoiceFrame(0x8000, 0x8014));
}

void TestIax2::dialStrings()
{
    DialString d;
    // The host keeps its port, and the number may hold digits, '*' and '#'.
    QVERIFY(ParseDialString(QStringLiteral("u:p@127.0.0.1:4570/0123*#"), &d));
    QCOMPARE(d.user, QStringLiteral("u"));
    QCOMPARE(d.password, QStringLiteral("p"));
    QCOMPARE(d.host, QStringLiteral("127.0.0.1:4570"));
    QCOMPARE(d.number, QStringLiteral("0123*#"));
    // A letter in the number, an empty number or an empty user part each make parsing fail.
    QVERIFY(!ParseDialString(QStringLiteral("u:p@host/12a"), &d));
    QVERIFY(!ParseDialString(QStringLiteral("u:p@host/"), &d));
    QVERIFY(!ParseDialString(QStringLiteral("@host/1"), &d));
}

void TestIax2::levels()
{
    // StepLevel clamps to 0..1: 0.95 + 0.1 gives 1.0 and 0.05 - 0.1 gives 0.0; the middle case
    // allows a small tolerance because 0.5 + 0.1 is not exactly 0.6 in float.
    QCOMPARE(StepLevel(0.95f, 0.1f), 1.0f);
    QCOMPARE(StepLevel(0.05f, -0.1f), 0.0f);
    QVERIFY(qAbs(StepLevel(0.5f, 0.1f) - 0.6f) < 1e-6f);
}

void TestIax2::registration_data()
{
    QTest::addColumn<bool>("tokens");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("reply");
    // The call-token row expects one more REGREQ than the plain one; a wrong password yields the
    // same frames as success, only the reply differs.
    QTest::addColumn<QStringList>("frames"); // what the server received
    QTest::newRow("accepted") << false << Secret << int(RegistrationAccepted)
                              << QStringList{"IAX REGREQ", "IAX REGREQ", "IAX ACK"};
    QTest::newRow("accepted with a call token") << true << Secret << int(RegistrationAccepted)
                                                << QStringList{"IAX REGREQ", "IAX REGREQ", "IAX REGREQ", "IAX ACK"};
    QTest::newRow("wrong password") << false << QStringLiteral("guess") << int(RegistrationRejected)
                                    << QStringList{"IAX REGREQ", "IAX REGREQ", "IAX ACK"};
}

void TestIax2::registration()
{
    QFETCH(bool, tokens);
    QFETCH(QString, password);
    IaxPeer::Options options;
    options.callTokens = tokens;
    startPeer(options);
    startClient();
    const int id = client->registerAccount(User, password, server());
    QVERIFY(id >= 1);
    // Waits for any reply, since 0 means none yet, so QTEST then checks the settled value.
    QTRY_VERIFY(client->registrationReply(id) != 0);
    QTEST(client->registrationReply(id), "reply");
    QFETCH(QStringList, frames);
    QTRY_COMPARE(peer->received(), frames);
    // The peer's list of registered users must agree with the reply the client reported.
    QCOMPARE(peer->registeredUsers().contains(User), client->registrationReply(id) == RegistrationAccepted);
    // A refused account is not retried; an accepted one is released at shutdown.
    client->shutdown();
    QTRY_VERIFY(!peer->registeredUsers().contains(User));
    if (client->registrationReply(id) == RegistrationAccepted)
        QVERIFY(peer->received().contains(QStringLiteral("IAX REGREL")));
}

void TestIax2::lostChallengeIsResent()
{
    // The client's timer runs out first: its REGREQ goes again and brings the
    // server's lost REGAUTH back at once.
    IaxPeer::Options options;
    options.firstRetryMs = 5000;
    startPeer(options);
    // Drops the first challenge, so the client's first REGREQ goes unanswered.
    peer->dropOutgoing(QStringLiteral("IAX REGAUTH"), 1);
    startClient();
    registerOk();
    bool resent = false;
    // The peer's log marks each frame's direction and retransmission flag; one incoming REGREQ
    // flagged as resent is enough.
    for (const IaxPeer::Record &r : peer->log())
        resent |= r.incoming && r.what == QLatin1String("IAX REGREQ") && r.retransmission;
    QVERIFY(resent);
}

void TestIax2::registrationIsRefreshed()
{
    // A registration granted for 2 s is renewed before it runs out, as a new round.
    IaxPeer::Options options;
    options.refreshSeconds = 2;
    startPeer(options);
    startClient();
    registerOk();
    // The second round comes: the client renews at three quarters of the
    // grant (how soon is the machine's: a loaded one runs the timer late).
    QTRY_VERIFY(peer->received().count(QStringLiteral("IAX REGREQ")) >= 4);
    QVERIFY(peer->registeredUsers().contains(User));
    // Renewal must not release the registration first.
    QCOMPARE(peer->received().count(QStringLiteral("IAX REGREL")), 0);
}

void TestIax2::callStates_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QString>("lastReceived");
    // Each row lists every state in order; 0 means the call is gone, and lastReceived is the final
    // frame the server saw from the client.
    const int out = StateActive | StateOutgoing, sel = out | StateSelected;
    QTest::newRow("rung and answered") << int(IaxPeer::Answer::RingThenAnswer)
                                       << QList<int>{out, sel, sel | StateRinging, sel | StateComplete} << "IAX ACK";
    QTest::newRow("answered") << int(IaxPeer::Answer::Answer) << QList<int>{out, sel, sel | StateComplete} << "IAX ACK";
    QTest::newRow("rejected") << int(IaxPeer::Answer::Reject) << QList<int>{out, sel, 0} << "IAX ACK";
    QTest::newRow("busy") << int(IaxPeer::Answer::Busy) << QList<int>{out, sel, sel | StateBusy, 0} << "IAX HANGUP";
    QTest::newRow("ringing only") << int(IaxPeer::Answer::Ring) << QList<int>{out, sel, sel | StateRinging} << "IAX ACK";
}

void TestIax2::callStates()
{
    QFETCH(int, answer);
    QFETCH(QList<int>, states);
    QFETCH(QString, lastReceived);
    IaxPeer::Options options;
    options.answer = IaxPeer::Answer(answer);
    // Call tokens are on for every row, and each row still expects the client to have answered the
    // challenge with an AUTHREP.
    options.callTokens = true;
    startPeer(options);
    startClient();
    registerOk();
    QCOMPARE(client->call(dial(QStringLiteral("0123"))), 0);
    // QTRY retries until the whole accumulated list equals the row's sequence, so extra or missing
    // states fail.
    QTRY_COMPARE(events->takeStates(), states);
    QCOMPARE(peer->lastCalledNumber(), QStringLiteral("0123"));
    QTRY_COMPARE(peer->received().last(), lastReceived);
    QVERIFY(peer->received().contains(QStringLiteral("IAX AUTHREP")));
    // Every state arrived on the processing thread, not on ours.
    QCOMPARE(events->threads.size(), 1);
    QVERIFY(!events->threads.contains(QThread::currentThreadId()));
}

void TestIax2::hangupFromEachSide()
{
    startPeer({});
    startClient();
    registerOk();
    // Ours.
    callUp();
    // Our hang-up: the peer must see a HANGUP and end up with no active calls.
    client->dumpCall();
    QTRY_COMPARE(events->lastState(), 0);
    QTRY_COMPARE(peer->activeCalls(), 0);
    QVERIFY(peer->received().contains(QStringLiteral("IAX HANGUP")));
    // The server's: the client ACKs and reports the end.
    callUp();
    QCOMPARE(peer->activeCalls(), 1);
    // The server's hang-up: the client's last frame must be the ACK for it, and it must report
    // state 0.
    peer->hangupCalls();
    QTRY_COMPARE(events->lastState(), 0);
    QTRY_COMPARE(peer->received().last(), QStringLiteral("IAX ACK"));
    QCOMPARE(client->callState(), 0);
}

void TestIax2::dtmfVoiceAndNetworkChecks()
{
    startPeer({});
    startClient();
    // Overrides the timings startClient set, so the client's checks are frequent enough to be seen
    // within the wait.
    client->setTimings(100, 150); // PING and LAGRQ every 150 ms
    registerOk();
    callUp();
    client->sendDtmf('5');
    client->sendDtmf('#');
    // The peer accumulates digits in arrival order.
    QTRY_COMPARE(peer->dtmf(), QStringLiteral("5#"));
    // GSM both ways: our packets reach the server, its echo reaches us.
    QTRY_VERIFY(peer->voiceReceived() > 10);
    QTRY_VERIFY(client->statistics().voiceReceived > 5);
    // The server's checks are answered, ours are answered by it.
    peer->pingCalls();
    // Replies to the server's checks; the next two lines check that the server answered ours.
    QTRY_VERIFY(peer->received().contains(QStringLiteral("IAX PONG")));
    QTRY_VERIFY(peer->received().contains(QStringLiteral("IAX LAGRP")));
    QTRY_VERIFY(client->statistics().pongs > 0);
    QTRY_VERIFY(client->statistics().lagReplies > 0);
    client->dumpCall();
    QTRY_COMPARE(events->lastState(), 0);
}

void TestIax2::lostNewIsResent()
{
    startPeer({});
    peer->dropIncoming(QStringLiteral("IAX NEW"), 1);
    startClient();
    registerOk();
    callUp();
    // Collects the retransmission flag of every NEW the peer logged; a single true entry shows the
    // dropped frame is not logged and the resent one was accepted.
    QList<bool> newFrames;
    for (const IaxPeer::Record &r : peer->log())
        if (r.incoming && r.what == QLatin1String("IAX NEW"))
            newFrames << r.retransmission;
    QCOMPARE(newFrames, QList<bool>{true}); // the first was dropped, the resent one went through
    QCOMPARE(peer->answeredCalls(), 1);
}

void TestIax2::silentServerEndsTheCall()
{
    // Nothing listens there: after the retry limit the call is gone.
    startPeer({});
    // The port is kept and the peer stopped, so the call goes to a port where nothing answers.
    const quint16 port = peer->port();
    peer->stop();
    startClient();
    // A short first timing makes the retries run out quickly.
    client->setTimings(20, 20000);
    QCOMPARE(client->call(User + ':' + Secret + QStringLiteral("@127.0.0.1:%1/100").arg(port)), 0);
    QTRY_COMPARE(events->lastState(), 0);
    QCOMPARE(client->callState(), 0);
}

void TestIax2::incomingCallAnswered()
{
    startPeer({});
    startClient();
    registerOk();
    // The peer places a call to the registered user; the client reports it as ringing without the
    // outgoing flag.
    QVERIFY(peer->callUser(User, QStringLiteral("8001")));
    QTRY_COMPARE(events->lastState(), StateActive | StateRinging);
    // Selecting call 0 answers it, after which the peer must have received ACCEPT and a ringing
    // control frame.
    QCOMPARE(client->selectCall(0), 0);
    QTRY_COMPARE(events->lastState(), StateActive | StateComplete | StateSelected);
    QTRY_COMPARE(peer->answeredCalls(), 1);
    QVERIFY(peer->received().contains(QStringLiteral("IAX ACCEPT")));
    QVERIFY(peer->received().contains(QStringLiteral("CONTROL RINGING")));
    QTRY_VERIFY(client->statistics().voiceSent > 3);
    client->dumpCall();
    QTRY_COMPARE(events->lastState(), 0);
}

void TestIax2::secondCallRefusedWhileUp()
{
    startPeer({});
    startClient();
    registerOk();
    callUp();
    // A second call while one is up is refused with -1, as is a string ParseDialString rejects.
    QCOMPARE(client->call(dial(QStringLiteral("200"))), -1);
    QCOMPARE(client->call(QStringLiteral("not a dial string")), -1);
    client->dumpCall();
    QTRY_COMPARE(events->lastState(), 0);
    // The line is free again once the end is reported (placed once, not per try).
    bool placed = false;
    QTRY_VERIFY(placed || (placed = client->call(dial(QStringLiteral("200"))) == 0));
}

void TestIax2::tsharkReadsOurFrames()
{
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    // Skipped, not failed, when tshark cannot be found on the path.
    if (tshark.isEmpty())
        QSKIP("tshark is not installed (scripts/install-deps installs it)");
    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("iax.pcap"));
    // Set before the peer starts, so the capture holds every frame from the first REGREQ on.
    peer->setCaptureFile(capture);
    IaxPeer::Options options;
    options.callTokens = true;
    startPeer(options);
    startClient();
    registerOk();
    callUp();
    client->sendDtmf('7');
    QTRY_COMPARE(peer->dtmf(), QStringLiteral("7"));
    client->dumpCall();
    QTRY_COMPARE(peer->activeCalls(), 0);
    // Shutdown releases the registration; waiting for the peer to drop the user puts the REGREL
    // into the capture before the peer stops.
    client->shutdown();
    QTRY_VERIFY(!peer->registeredUsers().contains(User));
    const quint16 port = peer->port();
    peer->stop();

    QProcess process;
    // -d decodes the peer's port as IAX2, -Y keeps only packets of type 1, and -T fields prints
    // four ';'-separated fields per packet: type, IAX subclass, MD5 result and tshark's malformed
    // marker.
    process.start(tshark, {QStringLiteral("-r"), capture, QStringLiteral("-d"),
                           QStringLiteral("udp.port==%1,iax2").arg(port), QStringLiteral("-Y"),
                           QStringLiteral("iax2.packet_type == 1"), QStringLiteral("-T"), QStringLiteral("fields"),
                           QStringLiteral("-E"), QStringLiteral("separator=;"), QStringLiteral("-e"),
                           QStringLiteral("iax2.type"), QStringLiteral("-e"), QStringLiteral("iax2.iax.subclass"),
                           QStringLiteral("-e"), QStringLiteral("iax2.iax.auth.md5"), QStringLiteral("-e"),
                           QStringLiteral("_ws.malformed")});
    QString error;
    QVERIFY2(WaitForProgram(process, QStringLiteral("tshark"), WaitLimitMs, &error), qPrintable(error));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList subclasses;
    bool md5Seen = false;
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(';'));
        QCOMPARE(fields.size(), 4);
        // A non-empty fourth field means tshark flagged the packet as malformed.
        QVERIFY2(fields.at(3).isEmpty(), qPrintable("malformed: " + line));
        // Only rows whose type field is "6" add subclasses, the ones listed below.
        if (fields.at(0) == QLatin1String("6"))
            subclasses << fields.at(1);
        // A 32-character value shows tshark read a full MD5 result in one of the frames.
        md5Seen |= fields.at(2).size() == 32;
    }
    // REGREQ 13, REGAUTH 14, REGACK 15, NEW 1, AUTHREQ 8, AUTHREP 9, ACCEPT 7, HANGUP 5, REGREL 17, CALLTOKEN 40.
    for (const char *sub : {"13", "14", "15", "1", "8", "9", "7", "5", "17", "40"})
        QVERIFY2(subclasses.contains(QLatin1String(sub)), qPrintable(QStringLiteral("no subclass %1 in %2").arg(sub, out)));
    QVERIFY(md5Seen);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestIax2)
#include "tst_iax2.moc"
