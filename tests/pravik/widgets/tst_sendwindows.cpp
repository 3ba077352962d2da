// The send engine with the program's windows around it (the engine's own
// tests: tests/core/send): an unattended send asks nothing and closes its
// compose window; a send stopped in the middle from its progress window, by
// the stop button or by hiding the window, records the batch that went and
// the rest as failed. The records agree with what the gateway peer accepted.
#include "messagebox.h"
#include "sendenginefixture.h"
#include "send/sendentry.h"
#include "widgets/progresswindows.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using Fault = GatewayPeer::Fault;
using namespace sendfixture;

class TestSendWindows : public SendEngineFixture {
    Q_OBJECT

private slots:
    void unattendedSendShowsNothing();
    void stopInTheMiddle_data();
    void stopInTheMiddle();
};

void TestSendWindows::unattendedSendShowsNothing()
{
    QWidget compose;
    compose.show();
    AutoSendMode = true;
    stage(mobiles(200));
    TSmsSendJob j = job("hello", true);
    j.Window = &compose;
    QVERIFY(SendEntry(200, j));
    QCOMPARE(int(requests(peer, "SENDC").size()), 3);
    QCOMPARE(messages(), QStringList()); // no question, no summary
    QVERIFY(!AutoSendMode);
    QVERIFY(!compose.isVisible());
    QVERIFY(compose.isEnabled());
    verifyRecords(peer);
}

void TestSendWindows::stopInTheMiddle_data()
{
    QTest::addColumn<bool>("pressStop"); // else the window is closed
    QTest::newRow("stop pressed") << true;
    QTest::newRow("progress window hidden") << false;
}

void TestSendWindows::stopInTheMiddle()
{
    QFETCH(bool, pressStop);
    stage(mobiles(150));
    // Runs at the first moment the engine lets events run: after batch 1,
    // whose answer comes after the progress window's first interval.
    peer.setFault("SENDC", Fault::Late, 100, 1);
    std::function<void()> act;
    act = [&] {
        if (!SendSMSProcessForm) {
            QTimer::singleShot(0, act);
            return;
        }
        if (pressStop)
            SendSMSProcessForm->Button1->click();
        else
            SendSMSProcessForm->hide();
    };
    QTimer::singleShot(0, act);
    QVERIFY(SendEntry(300, job(Ascii150, false)));

    QCOMPARE(int(requests(peer, "SENDC").size()), 1);
    QCOMPARE(int(requests(peer, "SENDA").size()), 1);
    const QList<RecordRow> rows = records();
    QCOMPARE(int(rows.size()), 2); // the part left out is recorded with nothing sent
    QCOMPARE(int(rows.at(0).delivered.size()), 70);
    QCOMPARE(int(rows.at(1).delivered.size()), 0);
    QCOMPARE(rows.at(1).failed, 150);
    QCOMPARE(messages().last(), QString("成功发送70条,失败230条。\n您可以到“发送失败记录”中重发！"));
    QCOMPARE(LastSentCount, 70);
    QVERIFY(!SendSMSProcessForm);
    verifyRecords(peer);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSendWindows test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sendwindows.moc"
