// Buying marketing numbers: the gateway's replies parsed, and the texts of
// the result and the counter.
#include "data/appglobals.h"
#include "core/contacts/targetpurchase.h"

#include <QTest>

// Checks the parsing of the gateway's '#'-separated replies that end in <EOF>, and the two texts
// shown while buying numbers: the result line and the character counter.
class TestTargetPurchase : public QObject {
    Q_OBJECT

private slots:
    void parsing()
    {
        // After SUC come the count found, the charge, the page count and the sample list; the two
        // characters before the first number are not part of the list.
        const TPurchaseFirstPage first =
            ParsePurchaseFirstPage("#GETVIP1#SUC#1000#2500#3#xx13900000001,13900000002<EOF>");
        QVERIFY(first.ok);
        QCOMPARE(first.found, 1000);
        QCOMPARE(first.charge, 2500);
        QCOMPARE(first.pages, 3);
        QCOMPARE(first.sample, (QStringList{"13900000001", "13900000002"}));
        // A count that is not a number makes the whole page not ok.
        QVERIFY(!ParsePurchaseFirstPage("#GETVIP1#SUC#many#2500#3#xx1<EOF>").ok);
        QCOMPARE(ParsePurchaseNextPage("#GETMAC2#SUC#a#b#13900000003,13900000004<EOF>"),
                 (QStringList{"13900000003", "13900000004"}));
        QCOMPARE(ParseBalanceReply("#GETBAL#SUC#123<EOF>"), QString("123"));
        QCOMPARE(ParseBalanceReply("#GETBAL#ERR#<EOF>"), QString());
        // The per-number charge is charge / count, so 2500 / 1000 = 2.5; with a count of 0 it
        // shows 0.0.
        QCOMPARE(PurchaseResultText(1000, 2500), QString("返回手机个数：1000  扣费总条数：2500  每个扣2.5条短信"));
        QCOMPARE(PurchaseResultText(0, 0), QString("返回手机个数：0  扣费总条数：0  每个扣0.0条短信"));
        // SmsLength is shared global state, so it is saved here and restored after the checks.
        const int kept = SmsLength;
        SmsLength = 70;
        // 71 characters are counted as 70, the SmsLength limit; the total is the handset part
        // count times the 1000 numbers, 1 × 1000.
        QCOMPARE(PurchaseCounterText(QString(71, QChar(0x4e2d)), 1000),
                 QString("(您已输入70个字符，该短信手机将分为1条，小灵通将分为2条，总条数为1000条)"));
        QCOMPARE(PurchaseCounterText("", 5), QString("(您已输入0个字符，该短信手机将分为0条，小灵通将分为0条，总条数为0条)"));
        SmsLength = kept;
    }
};

QTEST_MAIN(TestTargetPurchase)
#include "tst_targetpurchase.moc"
