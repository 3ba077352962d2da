#pragma once
// A real send in a child process, killed with SIGKILL while the gateway peer
// holds the answer to one of its batches back: what the user finds after a
// crash or a kill -9 of the program in the middle of a send. The child is
// the test program itself, started with "--send-child"; the test's main()
// hands such a start to RunSendChild.
#include <QApplication>
#include <QString>
#include <QTest>

#include <functional>

class GatewayPeer;
class ProgramFolder;

// What the child sends: the staged rows (tempMobileAll) of the program
// folder, as the compose window sends them (the SMS "hello", unsigned,
// batches of 70), as the MMS window does (subject "彩信", one text frame,
// batches of 70), as the personalised list does (each number "你好",
// batches of 7 rows) or as a send-SMS task of the rows submits it without
// the wizard (SubmitTaskUnattended: "任务", "hello", once on 2030-01-03
// at 10:00).
enum class TChildSend { Sms, Mms, Personal, Task };

// The child's side, when argv names a child start: the send on the program
// folder and the peer given, its boxes answered with their default button;
// returns the child's exit code. -1 when this is no child start.
int RunSendChild(int argc, char **argv);

// Starts the child on the program folder `folder` against the peer (account
// serial and password as given), waits until `ready` holds (polled every
// 10 ms, at most the tests' wait limit), lets the child wait 100 ms longer for its answer
// and kills it. False when the child ended first or `ready` never held.
bool KillSendChild(TChildSend kind, const QString &folder, const GatewayPeer &peer, const QString &serial,
                   const QString &password, const std::function<bool()> &ready);

// A folder with a past, as a kill may find it: an SMS record of an older
// send with two failed numbers (13700000001, 13700000002; SMSId 1), and the
// recovery files its fault left, which name a batch the gateway never
// carried out (GETRET can never settle it). False when the record could
// not be written.
bool LeaveOlderFault(const ProgramFolder &folder);

// The main() of a test program that kills sends: the child's side when it
// was started as one, else the tests of TestObject (as QTEST_MAIN runs them).
#define SEND_CHILD_TEST_MAIN(TestObject)                                                                               \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        const int child = RunSendChild(argc, argv);                                                                    \
        if (child >= 0)                                                                                                \
            return child;                                                                                              \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
