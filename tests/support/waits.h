#pragma once
// How long a test waits for what it started or asked for: a peer that starts
// or answers, a thread, a child program, a window. Every such wait ends as
// soon as its result is there, so the limit only bounds how long a failure
// takes. It holds on a machine loaded far past its cores: with two runs of
// the suite on 8 cores beside other programs (load up to 86), a wait of 3 s
// on an idle machine took 32 s and a new PostgreSQL cluster over 60 s. A
// time-out that the program itself must honour is no such wait: a test of
// it gives the program its own short limit.
//
// Every test file compiles with this header first (tests/CMakeLists.txt), so
// QTRY_VERIFY, QTRY_COMPARE and their kin wait this long, not Qt's 5 s. A
// wait that ends without its result says what it waited for and for how
// long (Qt's own goes on waiting twice as long again, and then tells
// neither).
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTest>

inline constexpr int WaitLimitMs = 120000;
// The same limit in whole seconds, for the program's own time-outs that a
// test sets in seconds (the gateway's reply and login time-outs).
inline constexpr int WaitLimitSeconds = WaitLimitMs / 1000;

// The text of a wait that ended without its result.
inline QString WaitEndedText(const char *what, qint64 waitedMs, int limitMs)
{
    return QStringLiteral("waited %1 ms for %2 (its limit: %3 ms)")
        .arg(waitedMs)
        .arg(QString::fromUtf8(what))
        .arg(limitMs);
}

// Waits up to limitMs for a program the test started to end; false, with
// what and how long in *error, when it did not end in that time (it is
// killed then), crashed, or ended with another code than 0 (with the end of
// what it wrote).
inline bool WaitForProgram(QProcess &process, const QString &what, int limitMs, QString *error)
{
    QElapsedTimer waited;
    waited.start();
    const bool ended = process.waitForFinished(limitMs);
    if (ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    const QString said = QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput())
                             .trimmed()
                             .right(400);
    if (!ended) {
        *error = QStringLiteral("%1 did not end: %2").arg(what, WaitEndedText("its end", waited.elapsed(), limitMs));
        process.kill();
        process.waitForFinished(WaitLimitMs);
    } else if (process.exitStatus() != QProcess::NormalExit) {
        *error = QStringLiteral("%1 crashed after %2 ms").arg(what).arg(waited.elapsed());
    } else {
        *error = QStringLiteral("%1 ended with code %2 after %3 ms").arg(what).arg(process.exitCode()).arg(waited.elapsed());
    }
    if (!said.isEmpty())
        *error += QStringLiteral(": ") + said;
    return false;
}

// The waits of the QTRY_ macros: until expr holds, the test has failed, or
// timeout ms have passed, taking the events meanwhile.
#define PV_TRY_LOOP(expr, timeout)                                                                                     \
    const int pv_tryLimit = (timeout);                                                                                 \
    QElapsedTimer pv_tryClock;                                                                                         \
    pv_tryClock.start();                                                                                               \
    if (!(expr))                                                                                                       \
        QTest::qWait(0);                                                                                               \
    while (!QTest::currentTestFailed() && !(expr) && pv_tryClock.elapsed() < pv_tryLimit)                              \
        QTest::qWait(pv_tryLimit < 350 ? pv_tryLimit / 7 + 1 : 50)

// A comparison's failure tells its values; the line before it tells the wait.
#define PV_TRY_COMPARISON(holds, compare, what, timeout)                                                               \
    do {                                                                                                               \
        PV_TRY_LOOP(holds, timeout);                                                                                   \
        if (!QTest::currentTestFailed() && !(holds))                                                                   \
            qWarning("%s", qPrintable(WaitEndedText(what, pv_tryClock.elapsed(), pv_tryLimit)));                      \
        compare;                                                                                                       \
    } while (false)

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#undef QTRY_COMPARE_EQ
#undef QTRY_COMPARE_NE
#undef QTRY_COMPARE_LT
#undef QTRY_COMPARE_LE
#undef QTRY_COMPARE_GT
#undef QTRY_COMPARE_GE
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE_EQ_WITH_TIMEOUT
#undef QTRY_COMPARE_NE_WITH_TIMEOUT
#undef QTRY_COMPARE_LT_WITH_TIMEOUT
#undef QTRY_COMPARE_LE_WITH_TIMEOUT
#undef QTRY_COMPARE_GT_WITH_TIMEOUT
#undef QTRY_COMPARE_GE_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                                        \
    do {                                                                                                               \
        PV_TRY_LOOP(expr, timeout);                                                                                    \
        QVERIFY2(expr, qPrintable(WaitEndedText(#expr, pv_tryClock.elapsed(), pv_tryLimit)));                          \
    } while (false)
#define QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, timeout)                                                    \
    do {                                                                                                               \
        PV_TRY_LOOP(expr, timeout);                                                                                    \
        QVERIFY2(expr, qPrintable(WaitEndedText(#expr, pv_tryClock.elapsed(), pv_tryLimit) + QStringLiteral(": ") +   \
                                  QString::fromUtf8(messageExpression)));                                              \
    } while (false)
#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)                                                             \
    PV_TRY_COMPARISON(((expr) == (expected)), QCOMPARE(expr, expected), #expr " == " #expected, timeout)
#define QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, timeout)                                                             \
    PV_TRY_COMPARISON(((left) == (right)), QCOMPARE_EQ(left, right), #left " == " #right, timeout)
#define QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, timeout)                                                             \
    PV_TRY_COMPARISON(((left) != (right)), QCOMPARE_NE(left, right), #left " != " #right, timeout)
#define QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, timeout)                                                             \
    PV_TRY_COMPARISON(((left) < (right)), QCOMPARE_LT(left, right), #left " < " #right, timeout)
#define QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, timeout)                                                             \
    PV_TRY_COMPARISON(((left) <= (right)), QCOMPARE_LE(left, right), #left " <= " #right, timeout)
#define QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, timeout)                                                             \
    PV_TRY_COMPARISON(((left) > (right)), QCOMPARE_GT(left, right), #left " > " #right, timeout)
#define QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, timeout)                                                             \
    PV_TRY_COMPARISON(((left) >= (right)), QCOMPARE_GE(left, right), #left " >= " #right, timeout)
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, WaitLimitMs)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, WaitLimitMs)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, WaitLimitMs)
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, WaitLimitMs)
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, WaitLimitMs)
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, WaitLimitMs)
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, WaitLimitMs)
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, WaitLimitMs)
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, WaitLimitMs)
