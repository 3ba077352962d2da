#pragma once
// How long a test waits for what it started or asked for: a peer that starts
// or answers, a thread, a child program, a window. Every such wait ends as
// soon as its result is there, so the limit only bounds how long a failure
// takes; it is long enough for a 2-core machine that builds something else
// at the same time. A time-out that the program itself must honour is no
// such wait: a test of it gives the program its own short limit.
//
// Every test file compiles with this header first (tests/CMakeLists.txt), so
// QTRY_VERIFY, QTRY_COMPARE and their kin wait this long, not Qt's 5 s.
#include <QTest>

inline constexpr int WaitLimitMs = 30000;
// The same limit in whole seconds, for the program's own time-outs that a
// test sets in seconds (the gateway's reply and login time-outs).
inline constexpr int WaitLimitSeconds = WaitLimitMs / 1000;

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#undef QTRY_COMPARE_EQ
#undef QTRY_COMPARE_NE
#undef QTRY_COMPARE_LT
#undef QTRY_COMPARE_LE
#undef QTRY_COMPARE_GT
#undef QTRY_COMPARE_GE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, WaitLimitMs)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, WaitLimitMs)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, WaitLimitMs)
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, WaitLimitMs)
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, WaitLimitMs)
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, WaitLimitMs)
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, WaitLimitMs)
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, WaitLimitMs)
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, WaitLimitMs)
