// The windows that buy marketing numbers against our gateway: the query on a
// kept connection with its further pages, the counter, and the send after
// the balance check; the window's checks and its shown controls.
#include "data/appglobals.h"
#include "gateway/gateway.h"
#include "gatewayfixture.h"
#include "gatewaypeer.h"
#include "messagebox.h"
#include "programfolder.h"
#include "readback.h"
#include "testpaths.h"
#include "core/contacts/targetpurchase.h"
#include "pravik/contacts/targetpurchasewindows.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>


class TestTargetPurchaseWindows : public QObject {
    Q_OBJECT
    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        UseGatewayPeer(peer);
        MsgBox::clearRecorded();
    }
    void cleanup()
    {
        GatewayClose();
        TPurchaseWindow::Hooks() = TPurchaseHooks();
        folder.reset();
    }

    void queryPagesAndSend_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("one page") << 1 << QStringList{"LOGIN", "GETVIP1"};
        QTest::newRow("three pages on one connection")
            << 3 << QStringList{"LOGIN", "GETVIP1", "GETVIP2", "GETVIP2"};
    }
    void queryPagesAndSend()
    {
        QFETCH(int, pages);
        QFETCH(QStringList, words);
        peer.setReply("GETVIP1", QString("#GETVIP1#SUC#1000#2500#%1#xx13900000001<EOF>").arg(pages));
        peer.setReply("GETVIP2", "#GETVIP2#SUC#a#b#13900000002<EOF>");
        peer.setReply("GETVIP3", "#GETVIP3#SUC#ok<EOF>");
        TFormCustomer window;
        window.EditCount->setText("1000");
        window.ComboTrade->setCurrentIndex(2);
        window.ComboCategory->setCurrentIndex(0);
        window.ComboGate->setCurrentIndex(0);
        QVERIFY(window.Button1Click());
        QCOMPARE(peer.words(), words);
        QCOMPARE(peer.transcript().at(1).fields, (QStringList{"DEMO", "", "", "2", "1", "", "", "1000"}));
        QVERIFY(peer.transcript().at(1).loggedIn);
        QCOMPARE(window.ListBox1->count(), pages == 1 ? 1 : 3);
        QCOMPARE(window.LabelResult->text(), QString("返回手机个数：1000  扣费总条数：2500  每个扣2.5条短信"));
        window.Memo1->setPlainText("ab");
        QVERIFY(window.LabelCounter->text().endsWith("总条数为1000条)"));

        // Balance 10000 covers 2500: asked, then sent on the same connection.
        peer.clearTranscript();
        MsgBox::scriptAnswers({MsgBox::IdOk});
        QVERIFY(window.Button2Click());
        QCOMPARE(peer.words(), (QStringList{"GETBAL", "GETVIP3"}));
        QCOMPARE(peer.transcript().last().fields, (QStringList{"DEMO", "ab"}));
        QCOMPARE(recordedTexts(), (QStringList{"确定是否发送?", "发送成功！"}));
        QCOMPARE(window.Purchase.PurchasedCount, 0);
        QCOMPARE(window.ListBox1->count(), 0);
        QVERIFY(!GatewayKept());
    }

    // With the brand list the program folder ships.
    void brandPhonesAgainstThePeer()
    {
        QVERIFY(QFile::copy(PV_PROGRAM_DIR "/trademark.txt", folder->path("trademark.txt")));
        QVERIFY(execAll({"insert into tParamSet (name, value, memo) values ('测试省','甲市',''),('测试省','乙市',null)"}));
        TFormCustomer2 window;
        window.ComboBox1->setCurrentText("测试省");
        QCOMPARE(window.ComboBox2->count(), 2);
        window.ComboBox2->setCurrentText("乙市");
        window.ComboBrand->setCurrentIndex(window.ComboBrand->findText(QStringLiteral("摩托罗拉")));
        QVERIFY(window.ComboBrand->currentIndex() >= 0);
        window.ComboGate->setCurrentIndex(1);
        window.EditCount->setText("2500");
        QVERIFY2(window.Button1Click(), qPrintable(peer.words().join(',') + "|" + recordedTexts().join(',')));
        QCOMPARE(peer.words(), (QStringList{"LOGIN", "GETMAC1", "GETMAC2", "GETMAC2"}));
        QCOMPARE(peer.transcript().at(1).fields, (QStringList{"DEMO", "测试省", "乙市", "摩托罗拉", "", "", "2", "2500"}));
        QCOMPARE(window.ListBox1->count(), 25);
        QVERIFY(!window.LabelWait->isVisible());
        window.Memo1->setPlainText(QString(71, QChar('a')));
        MsgBox::scriptAnswers({MsgBox::IdOk});
        QVERIFY(window.Button2Click());
        QCOMPARE(peer.balance(), 10000 - 5000);
    }

    void refusals()
    {
        TFormCustomer window;
        // Checks before any traffic.
        QVERIFY(!window.Button1Click());
        window.EditCount->setText("0");
        QVERIFY(!window.Button1Click());
        window.EditCount->setText("5");
        QVERIFY(!window.Button1Click());
        window.ComboTrade->setCurrentIndex(0);
        QVERIFY(!window.Button1Click());
        QCOMPARE(recordedTexts(), (QStringList{"请输入发送条数！", "发送条数不能为0！", "请选择行业！", "请选择类别！"}));
        QVERIFY(peer.transcript().isEmpty());
        // A count with a point is not accepted by the field.
        window.EditCount->clear();
        QTest::keyClicks(window.EditCount, "1.5");
        QCOMPARE(window.EditCount->text(), QString("15"));
        QVERIFY(!window.Button2Click());
        QCOMPARE(recordedTexts().last(), QString("请先获取手机号码！"));

        // An ERR page: no purchase; a low balance offers the recharge and sends nothing.
        window.ComboCategory->setCurrentIndex(3);
        peer.setReply("GETVIP1", "#GETVIP1#ERR#<EOF>");
        MsgBox::clearRecorded();
        QVERIFY(!window.Button1Click());
        QCOMPARE(recordedTexts(), QStringList{"参数错误，请重新选择！"});
        peer.setReply("GETVIP1", "#GETVIP1#SUC#10#20000#1#xx1<EOF>");
        QVERIFY(window.Button1Click());
        int recharged = 0;
        TPurchaseWindow::Hooks().recharge = [&] { recharged++; };
        window.Memo1->setPlainText("text #args# more");
        MsgBox::clearRecorded();
        QVERIFY(!window.Button2Click());
        QCOMPARE(recordedTexts().size(), 1); // the text would change the command: refused before any request
        window.Memo1->setPlainText("text");
        peer.clearTranscript();
        MsgBox::clearRecorded();
        MsgBox::scriptAnswers({MsgBox::IdOk});
        QVERIFY(!window.Button2Click());
        QCOMPARE(recharged, 1);
        QCOMPARE(peer.words(), QStringList{"GETBAL"});
        QCOMPARE(window.Purchase.PurchasedCount, 10); // still pending
        // "余额查询" with a purchase pending asks on the kept connection.
        MsgBox::clearRecorded();
        window.Button3Click();
        QCOMPARE(recordedTexts(), QStringList{"您的账户可用条数为:10000"});
    }

    // A long result and counter wrap inside the window: it keeps its width.
    void keepTheirWidth_data()
    {
        QTest::addColumn<bool>("brand");
        QTest::newRow("高端客户") << false;
        QTest::newRow("品牌手机") << true;
    }
    void keepTheirWidth()
    {
        QFETCH(bool, brand);
        folder->write("trademark.txt", "Nokia\r\n");
        QVERIFY(execAll({"insert into tParamSet (name, value, memo) values ('测试省','甲市','')"}));
        std::unique_ptr<TPurchaseWindow> window;
        if (brand) {
            auto *w = new TFormCustomer2;
            window.reset(w);
            w->ComboBox1->setCurrentText("测试省");
            w->ComboBox2->setCurrentIndex(0);
            w->ComboBrand->setCurrentIndex(0);
        } else {
            auto *w = new TFormCustomer;
            window.reset(w);
            w->ComboTrade->setCurrentIndex(1);
            w->ComboCategory->setCurrentIndex(1);
        }
        window->EditCount->setText("2147483647");
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), WaitLimitMs));
        const int width = window->width();
        const QString word = brand ? "GETMAC1" : "GETVIP1";
        peer.setReply(word, "#" + word + "#SUC#2147483647#2147483646#1#xx13900000001<EOF>");
        QVERIFY(window->Button1Click());
        QVERIFY(window->LabelResult->text().contains("2147483646"));
        window->Memo1->setPlainText(QString(300, QChar(0x5b57)));
        QCoreApplication::processEvents();
        QCOMPARE(window->width(), width);
        // The whole text shows, on as many lines as it needs.
        for (QLabel *label : {window->LabelResult, window->LabelCounter}) {
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->objectName()));
            QVERIFY2(label->width() <= window->width(), qPrintable(label->objectName()));
        }
    }

    void windowsShown()
    {
        folder->write("trademark.txt", "Nokia\r\nMoto\r\n");
        int balance = 0;
        TPurchaseWindow::Hooks().mainBalance = [&] { balance++; };
        TFormCustomer first;
        TFormCustomer2 second;
        QCOMPARE(second.ComboBrand->count(), 2);
        QCOMPARE(first.ComboTrade->count(), 33);
        for (TPurchaseWindow *w : QList<TPurchaseWindow *>{&first, &second}) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w, WaitLimitMs));
            for (QWidget *c : QList<QWidget *>{w->ComboBox1, w->ComboBox2, w->ComboGate, w->EditDescription,
                                               w->EditCount, w->ListBox1, w->LabelResult, w->Memo1, w->LabelCounter,
                                               w->Button1, w->Button2, w->Button3})
                QVERIFY2(c->isVisible() && w->isAncestorOf(c), qPrintable(c->objectName()));
            w->Button3->click(); // no purchase: the main window's query
        }
        QVERIFY(first.ComboTrade->isVisible() && first.ComboCategory->isVisible());
        QVERIFY(second.ComboBrand->isVisible() && second.EditModel->isVisible() && !second.LabelWait->isVisible());
        QCOMPARE(balance, 2);
        // "品牌手机" checks its selection in its order.
        QVERIFY(!second.Button1Click());
        QCOMPARE(recordedTexts().last(), QString("请选择省份！"));
    }
};

QTEST_MAIN(TestTargetPurchaseWindows)
#include "tst_targetpurchasewindows.moc"
