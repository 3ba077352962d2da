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


using Fault = GatewayPeer::Fault;

class TestTargetPurchaseWindows : public QObject {
    Q_OBJECT
    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;

    // A window of word ("GETVIP": 高端客户, "GETMAC": 品牌手机) with its
    // selection made but the count.
    std::unique_ptr<TPurchaseWindow> selectedWindow(const QString &word)
    {
        folder->write("trademark.txt", "Nokia\r\n");
        if (!execAll({"insert into tParamSet (name, value, memo) values ('测试省','甲市','')"}))
            return nullptr;
        std::unique_ptr<TPurchaseWindow> window;
        if (word == "GETMAC") {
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
        return window;
    }
    // That window on the screen, for 1000 numbers and with its text typed.
    std::unique_ptr<TPurchaseWindow> openWindow(const QString &word)
    {
        std::unique_ptr<TPurchaseWindow> window = selectedWindow(word);
        if (!window)
            return nullptr;
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get(), WaitLimitMs))
            return nullptr;
        QTest::keyClicks(window->EditCount, "1000");
        QTest::keyClicks(window->Memo1, "ab");
        return window;
    }
    // 获取手机, then 立即发送 answered "确定是否发送?" with OK; the boxes shown.
    QStringList queryAndSend(TPurchaseWindow &window)
    {
        QTest::mouseClick(window.Button1, Qt::LeftButton);
        MsgBox::scriptAnswers({MsgBox::IdOk});
        QTest::mouseClick(window.Button2, Qt::LeftButton);
        const QStringList shown = recordedTexts();
        MsgBox::clearRecorded();
        return shown;
    }
    int sends() const { return int(peer.words().count("GETVIP3") + peer.words().count("GETMAC3")); }
    bool noteLeft() const { return QFile::exists(folder->path(PurchaseInDoubtFile())); }

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        UseGatewayPeer(peer);
        peer.clearFaults();
        peer.clearReplies();
        peer.clearTranscript();
        peer.setAccount("DEMO", "demo", 10000);
        PurchaseReplyTimeout = 60;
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

    // The gateway took the send (and charged it) and its answer was lost,
    // cut short or over-long, or it took nothing and never answered: the
    // balance tells which, the send never goes again by itself, and the
    // window goes on from there (立即发送 and 余额查询 work).
    void lostAnswerJudged_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("size"); // of the padding
        QTest::addColumn<bool>("taken");
        for (const QString word : {"GETVIP", "GETMAC"}) {
            const QByteArray w = word.toLatin1();
            QTest::newRow(w + "3 taken, connection closed") << word << Fault::Close << 0 << true;
            QTest::newRow(w + "3 taken, answer cut") << word << Fault::Cut << 0 << true;
            QTest::newRow(w + "3 not taken, no answer") << word << Fault::Lost << 0 << false;
        }
        QTest::newRow("GETVIP3 taken, answer over-long") << "GETVIP" << Fault::Padded << MaxReplyBytes + 10 << true;
    }
    void lostAnswerJudged()
    {
        QFETCH(QString, word);
        QFETCH(Fault, fault);
        QFETCH(int, size);
        QFETCH(bool, taken);
        const std::unique_ptr<TPurchaseWindow> window = openWindow(word);
        QVERIFY(window);
        peer.setFault(word + "3", fault, size, 1);
        if (fault == Fault::Lost)
            PurchaseReplyTimeout = 1; // the silence is waited out

        const QStringList shown = queryAndSend(*window);
        QCOMPARE(sends(), 1);
        QCOMPARE(peer.balance(), taken ? 9000 : 10000);
        QVERIFY(!noteLeft());
        if (taken) {
            QCOMPARE(shown, (QStringList{"确定是否发送?", "发送成功！"}));
            QCOMPARE(window->Purchase.PurchasedCount, 0);
            QCOMPARE(window->ListBox1->count(), 0);
            QCOMPARE(window->LabelResult->text(), QString("返回手机个数：    扣费总条数："));
            QVERIFY(!GatewayKept());
            return;
        }
        QCOMPARE(shown, (QStringList{"确定是否发送?",
                                     "没有收到网关的应答，余额没有变化：短信没有发送。可以再次点击“立即发送”"}));
        QCOMPARE(window->Purchase.PurchasedCount, 1000);
        // The time-out closed the kept connection: the balance asks on a new one.
        QTest::mouseClick(window->Button3, Qt::LeftButton);
        QCOMPARE(recordedTexts(), QStringList{"您的账户可用条数为:10000"});
        MsgBox::clearRecorded();
        MsgBox::scriptAnswers({MsgBox::IdOk});
        QTest::mouseClick(window->Button2, Qt::LeftButton);
        QCOMPARE(recordedTexts(), (QStringList{"确定是否发送?", "发送成功！"}));
        QCOMPARE(sends(), 2);
        QCOMPARE(peer.balance(), 9000);
    }

    // The send's answer was lost and the balance could not be read then: the
    // user is told that it may have gone and how to check. The purchase stays;
    // a later 立即发送 or 余额查询 judges it again, and what the balance still
    // cannot tell goes again only when the user says so.
    void lostAnswerThatCannotBeTold_data()
    {
        QTest::addColumn<QString>("then");       // "send" (立即发送) or "balance" (余额查询)
        QTest::addColumn<int>("moved");          // what else moved the balance meanwhile; -1: it cannot be read
        QTest::addColumn<int>("answer");         // to the question whether to send again
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("sends");
        QTest::addColumn<bool>("over");          // the purchase is over
        QTest::newRow("立即发送: it went") << "send" << 0 << 0
                                           << QStringList{"上次发送已经成功（网关已扣费1000条），不再重复发送"} << 1
                                           << true;
        QTest::newRow("余额查询: it went")
            << "balance" << 0 << 0 << QStringList{"您的账户可用条数为:9000", "上次发送已经成功（网关已扣费1000条）"}
            << 1 << true;
        const QString question = "上次发送没有收到网关的应答，可能已经成功（发送前余额为10000条，这次发送扣费1000条："
                                 "请点击“余额查询”，余额少了1000条就说明已经发送成功；现在余额为8993条）。"
                                 "再次发送可能重复扣费，确定要再次发送吗？";
        QTest::newRow("立即发送, still unknown: not again") << "send" << 7 << int(MsgBox::IdCancel)
                                                            << QStringList{question} << 1 << false;
        // The gateway refuses the second: its purchase is gone.
        QTest::newRow("立即发送, still unknown: again")
            << "send" << 7 << int(MsgBox::IdOk) << QStringList{question, "确定是否发送?", "参数错误，请重新选择！"} << 2
            << false;
        // The balance comes with the reminder that the send still cannot be told.
        QTest::newRow("余额查询, still unknown")
            << "balance" << 7 << 0
            << QStringList{"您的账户可用条数为:8993",
                           "上次发送没有收到网关的应答，现在仍无法确定是否已经成功（发送前余额为10000条，这次发送扣费"
                           "1000条，现在余额为8993条，余额还有其他变化）。再次发送可能重复扣费"}
            << 1 << false;
        QTest::newRow("余额查询, balance unreadable")
            << "balance" << -1 << 0
            << QStringList{"查询余额失败", "上次发送没有收到网关的应答，现在仍无法确定是否已经成功（发送前余额为10000条，"
                                           "这次发送扣费1000条，现在查询不到余额）。再次发送可能重复扣费"}
            << 1 << false;
    }
    void lostAnswerThatCannotBeTold()
    {
        QFETCH(QString, then);
        QFETCH(int, moved);
        QFETCH(int, answer);
        QFETCH(QStringList, shown);
        QFETCH(int, sends);
        QFETCH(bool, over);
        const std::unique_ptr<TPurchaseWindow> window = openWindow("GETVIP");
        QVERIFY(window);
        peer.setFault("GETVIP3", Fault::Close, 0, 1);
        peer.setFault("GETBAL", Fault::Close, 0, 1, 1); // the balance after it
        QCOMPARE(queryAndSend(*window),
                 (QStringList{"确定是否发送?", "没有收到网关的完整应答，短信可能已经发送成功。发送前余额为10000条，"
                                              "这次发送扣费1000条：请点击“余额查询”，余额少了1000条就说明已经发送成功，"
                                              "请不要再次发送"}));
        QCOMPARE(peer.balance(), 9000);
        QCOMPARE(window->Purchase.PurchasedCount, 1000);
        QVERIFY(noteLeft());

        if (moved < 0)
            peer.setFault("GETBAL", Fault::WordErr, 0, 1);
        else
            peer.setBalance(peer.balance() - moved);
        MsgBox::scriptAnswers({answer, MsgBox::IdOk});
        QTest::mouseClick(then == "send" ? window->Button2 : window->Button3, Qt::LeftButton);
        QCOMPARE(recordedTexts(), shown);
        QCOMPARE(this->sends(), sends);
        QCOMPARE(peer.balance(), 9000 - qMax(0, moved));
        QCOMPARE(window->Purchase.PurchasedCount, over ? 0 : 1000);
        QCOMPARE(window->ListBox1->count(), over ? 0 : 10);
        // Settled, or sent again on the user's word: nothing is left in doubt.
        QCOMPARE(noteLeft(), !over && answer != MsgBox::IdOk);
    }

    // A send noted in the program folder whose program ended while it waited
    // (killed, or its window closed while in doubt): the next 获取手机 judges
    // it by the balance and tells what it found, once.
    void sendLeftInDoubtBefore_data()
    {
        QTest::addColumn<QByteArray>("note");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("it went") << QByteArray("GETMAC3\n11000\n1000\n2026-01-02 03:04:05\n")
                                 << QStringList{"上次（2026-01-02 03:04）的“品牌手机”发送已经成功：网关已扣费1000条"};
        QTest::newRow("it did not") << QByteArray("GETVIP3\n10000\n1000\n2026-01-02 03:04:05\n") << QStringList();
        QTest::newRow("cannot tell")
            << QByteArray("GETVIP3\n10500\n1000\n2026-01-02 03:04:05\n")
            << QStringList{"上次（2026-01-02 03:04）的“高端客户”发送没有收到网关的应答，可能已经成功。发送前余额为"
                           "10500条，这次发送扣费1000条：请点击“余额查询”，余额少了1000条就说明已经发送成功，请不要重复发送"};
        QTest::newRow("damaged note") << QByteArray("GETVIP3\n")
                                      << QStringList{"上次的“高端客户”发送没有收到网关的应答，可能已经成功。"
                                                     "请点击“余额查询”，余额减少了就说明已经发送成功，请不要重复发送"};
    }
    void sendLeftInDoubtBefore()
    {
        QFETCH(QByteArray, note);
        QFETCH(QStringList, told);
        folder->write(PurchaseInDoubtFile(), note);
        const std::unique_ptr<TPurchaseWindow> window = openWindow("GETVIP");
        QVERIFY(window);
        QTest::mouseClick(window->Button1, Qt::LeftButton);
        QCOMPARE(recordedTexts(), told);
        QVERIFY(!noteLeft());
        QCOMPARE(window->ListBox1->count(), 10);
        QCOMPARE(sends(), 0);
        // Told once.
        MsgBox::clearRecorded();
        QTest::mouseClick(window->Button1, Qt::LeftButton);
        QVERIFY(recordedTexts().isEmpty());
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
        const std::unique_ptr<TPurchaseWindow> window = selectedWindow(brand ? "GETMAC" : "GETVIP");
        QVERIFY(window);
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
