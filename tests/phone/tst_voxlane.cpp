// The phone library's exports, loaded as the main program loads them, against
// our IAX2 server: readiness, bounded account values, registration, a call
// with DTMF and hang-up, the status callback's thread, and the mended exits.
#include "iaxpeer.h"
#include "voxlane.h"

#include <QMutex>
#include <QThread>
#include <QTest>

namespace {

// StatesMutex guards both States and Threads, because RecordState runs on whatever thread the
// library calls the status callback from, while the test functions read them from the main thread.
QMutex StatesMutex;
QList<int> States;
// Holds the id of each thread that delivered a state. callWithDtmfAndHangup expects exactly one
// such thread, and not the test's own.
QSet<Qt::HANDLE> Threads;

// This is the status callback handed to SetfunStatus. It appends the reported state and notes
// which thread reported it.
void RecordState(int32_t state)
{
    QMutexLocker lock(&StatesMutex);
    States << state;
    Threads.insert(QThread::currentThreadId());
}

QList<int> SeenStates()
{
    QMutexLocker lock(&StatesMutex);
    return States;
}

// Returns -1 while no state has arrived, so that QTRY_COMPARE(LastState(), 0) cannot pass on an
// empty list.
int LastState()
{
    QMutexLocker lock(&StatesMutex);
    return States.isEmpty() ? -1 : States.last();
}

// Called from cleanup, so every test starts with no recorded states and no recorded threads.
void ClearStates()
{
    QMutexLocker lock(&StatesMutex);
    States.clear();
    Threads.clear();
}

} // namespace

class TestVoxlane : public QObject {
    Q_OBJECT

private:
    // The IAX2 server the library registers with and calls through. It is started once in
    // initTestCase and shared by all tests.
    IaxPeer peer;
    QByteArray server;

private slots:
    void initTestCase()
    {
        // The second account is a user of 27 'u' and a password of 19 'p', the longest values
        // accountValuesMustFit expects Init to accept.
        peer.addUser(QStringLiteral("demo100"), QStringLiteral("demo1"));
        peer.addUser(QString(27, QLatin1Char('u')), QString(19, QLatin1Char('p')));
        IaxPeer::Options options;
        options.ringMs = 30;
        peer.setOptions(options);
        QVERIFY(peer.start());
        server = "127.0.0.1:" + QByteArray::number(peer.port());
    }
    // Runs after every test: closes the library, removes the callback and clears the states, so no
    // registration, call or callback carries into the next test.
    void cleanup()
    {
        Close();
        SetfunStatus(nullptr);
        ClearStates();
    }

    void nothingBeforeInit();
    void accountValuesMustFit_data();
    void accountValuesMustFit();
    void callWithDtmfAndHangup();
    void unresolvableServerRefused();
    void secondInitReleasesTheFirst();
    void lateCallbackSeesOnlyLaterStates();
    void quitKeepsTheProgramRunning();
    void exportedClass();
};

// Without Init, Command and CallPhone return 0. UnInit and SetfunStatus still return 1.
void TestVoxlane::nothingBeforeInit()
{
    QCOMPARE(Command("5"), 0);
    QCOMPARE(Command("t"), 0);
    QCOMPARE(UnInit(), 1);
    QCOMPARE(CallPhone("0123"), 0);
    QCOMPARE(SetfunStatus(&RecordState), 1);
}

void TestVoxlane::accountValuesMustFit_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("serverText");
    QTest::addColumn<int>("result");
    QTest::newRow("user of 28") << QByteArray(28, 'u') << QByteArray("demo1") << QByteArray() << 0;
    QTest::newRow("password of 20") << QByteArray("demo100") << QByteArray(20, 'p') << QByteArray() << 0;
    QTest::newRow("server of 32") << QByteArray("demo100") << QByteArray("demo1")
                                  << QByteArray("127.0.0.1:4569" + QByteArray(18, ' ')) << 0;
    QTest::newRow("user of 27, password of 19") << QByteArray(27, 'u') << QByteArray(19, 'p') << QByteArray() << 1;
    // The server answers the registration with REGREJ: no registration, no commands.
    QTest::newRow("password the server refuses") << QByteArray("demo100") << QByteArray("wrong") << QByteArray() << 0;
}

void TestVoxlane::accountValuesMustFit()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, serverText);
    const QByteArray target = serverText.isEmpty() ? server : serverText;
    SetfunStatus(&RecordState);
    // Init's result, cast to int, must equal the row's result column.
    QTEST(int(Init(user.constData(), password.constData(), target.constData(), 0)), "result");
    if (QByteArray(QTest::currentDataTag()) == "password the server refuses") {
        QCOMPARE(Command("5"), 0);
        QVERIFY(!peer.registeredUsers().contains(QStringLiteral("demo100")));
        return;
    }
    // Command("") returns 1 only once the library is ready, so rows Init refused skip the dial
    // probe. Only the 27/19 row reaches it, which is why its lengths are hard-coded.
    if (Command("") == 1) {
        // The dial string (user:password@server/number) may not pass 127 characters.
        QCOMPARE(CallPhone(QByteArray(127 - 27 - 19 - 3 - server.size(), '1').constData()), 1);
        // Hangs up the accepted call and waits for state 0 before trying the next one.
        Command("t");
        QTRY_COMPARE(LastState(), 0);
        // One digit more makes 128 characters, which CallPhone refuses with 0.
        QCOMPARE(CallPhone(QByteArray(128 - 27 - 19 - 3 - server.size(), '1').constData()), 0);
    }
}

void TestVoxlane::callWithDtmfAndHangup()
{
    SetfunStatus(&RecordState);
    QCOMPARE(Init("demo100", "demo1", server.constData(), 0), 1);
    QTRY_VERIFY(peer.registeredUsers().contains(QStringLiteral("demo100")));
    QCOMPARE(Command(""), 1);  // ready: nothing to do
    QCOMPARE(Command("x"), 1); // no meaning: nothing
    QCOMPARE(CallPhone("013800138000"), 1);
    QTRY_COMPARE(LastState(), 54);
    // Exactly these four states arrive, in this order, before the call is hung up.
    QCOMPARE(SeenStates(), (QList<int>{6, 38, 46, 54}));
    QCOMPARE(peer.lastCalledNumber(), QStringLiteral("013800138000"));
    QCOMPARE(Command("1"), 1);
    QCOMPARE(Command("*"), 1);
    QCOMPARE(Command("#"), 1);
    // The peer sees the three tones in the order they were sent.
    QTRY_COMPARE(peer.dtmf(), QStringLiteral("1*#"));
    QCOMPARE(Command("g"), 1);
    QCOMPARE(Command("n"), 1);
    QCOMPARE(Command("T"), 1); // upper case acts like lower case
    QTRY_COMPARE(LastState(), 0);
    QTRY_COMPARE(peer.activeCalls(), 0);
    // The states came on the library's processing thread.
    QCOMPARE(Threads.size(), 1);
    QVERIFY(!Threads.contains(QThread::currentThreadId()));
    // UnInit and then Close both succeed. Once closed, the peer drops the demo100 registration.
    QCOMPARE(UnInit(), 1);
    QCOMPARE(Close(), 1);
    QTRY_VERIFY(!peer.registeredUsers().contains(QStringLiteral("demo100")));
}

void TestVoxlane::unresolvableServerRefused()
{
    // A host that cannot be resolved makes Init fail, and the library stays not ready, so even
    // Command("") returns 0.
    QCOMPARE(Init("demo100", "demo1", "no-such-host.invalid", 0), 0);
    QCOMPARE(Command("5"), 0);
    QCOMPARE(Command(""), 0);
}

void TestVoxlane::secondInitReleasesTheFirst()
{
    QCOMPARE(Init("demo100", "demo1", server.constData(), 0), 1);
    QTRY_VERIFY(peer.registeredUsers().contains(QStringLiteral("demo100")));
    // Counts the REGREL messages received so far. The second Init must add at least one before it
    // returns, and must then register again.
    const int releases = int(peer.received().count(QStringLiteral("IAX REGREL")));
    QCOMPARE(Init("demo100", "demo1", server.constData(), 0), 1);
    QVERIFY(peer.received().count(QStringLiteral("IAX REGREL")) > releases);
    QTRY_VERIFY(peer.registeredUsers().contains(QStringLiteral("demo100")));
}

void TestVoxlane::lateCallbackSeesOnlyLaterStates()
{
    QCOMPARE(Init("demo100", "demo1", server.constData(), 0), 1);
    QTRY_VERIFY(peer.registeredUsers().contains(QStringLiteral("demo100")));
    // Baselines taken before the call, so the checks below look only for growth caused by this
    // call.
    const int answered = peer.answeredCalls(), voice = peer.voiceReceived();
    QCOMPARE(CallPhone("0123"), 1);
    QTRY_VERIFY(peer.answeredCalls() > answered);
    // The library's voice starts once it has taken the answer: its state has gone by.
    QTRY_VERIFY(peer.voiceReceived() > voice);
    // The callback is installed only after the answer and the first voice. Hanging up must then
    // report a single state, 0, with none of the earlier states replayed.
    SetfunStatus(&RecordState);
    QCOMPARE(Command("t"), 1);
    QTRY_COMPARE(SeenStates(), QList<int>{0});
}

void TestVoxlane::quitKeepsTheProgramRunning()
{
    SetfunStatus(&RecordState);
    QCOMPARE(Init("demo100", "demo1", server.constData(), 0), 1);
    QTRY_VERIFY(peer.registeredUsers().contains(QStringLiteral("demo100")));
    QCOMPARE(CallPhone("0123"), 1);
    QTRY_COMPARE(LastState(), 54);
    // "Q" returns 1, hangs up and leaves the peer with no active calls.
    QCOMPARE(Command("Q"), 1); // hangs up and stops; this test keeps running
    QTRY_COMPARE(LastState(), 0);
    QTRY_COMPARE(peer.activeCalls(), 0);
}

void TestVoxlane::exportedClass()
{
    // Copy assignment of the exported class carries Value across: b takes a's 7.
    TVoxlane a;
    a.Value = 7;
    TVoxlane b;
    b.Value = 1;
    b = a;
    QCOMPARE(b.Value, 7);
}

QTEST_GUILESS_MAIN(TestVoxlane)
#include "tst_voxlane.moc"
