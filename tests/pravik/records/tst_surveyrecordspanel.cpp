// The survey records panel: the survey batches that reached someone, their
// delivered recipients and the answers counted, the period query, and the
// sender opened in survey mode for a new survey, a resend and a forward.
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "records/draftspanel.h"
#include "sending/composewindow.h"
#include "messagebox.h"
#include "programfolder.h"
#include "sending/recipientchooser.h"
#include "senderwatch.h"
#include "widgets/modalwindows.h"
#include "receive/surveyrecords.h"
#include "records/surveyrecordspanel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// Puts four batches into tSMSLists and tSMSListsChild, then drives the survey records panel
// (TSMSSearch) through its batch grid, period fields and send buttons, checking the counts and
// texts it shows and the sender windows it opens. listed reads the panel's smsid column in display
// order. Each test gets a fresh ProgramFolder, IsOperator 0, and cleared message and modal
// records. WatchSenders makes every sender the panel opens record its window, mode, draft id,
// staged rows and text into opened.
void fill()
{
    QVERIFY(execAll({
        // 1: a survey with five delivered recipients (Y, Y, N, two silent) and one failed;
        // 2: a survey delivered to nobody; 3: an ordinary send; 4: an older survey.
        "insert into tSMSLists (SMSId, SMSType, Class, SMSContent, Sendtime, SMSCount, SMSErrCount, PrepareField1) "
        "values (1,1,1,'满意吗? 回复Y或N','2026-03-02 10:00:00',6,1,'1.5'),"
        "(2,1,1,'nobody','2026-03-03 10:00:00',2,2,null),(3,1,null,'plain','2026-03-02 11:00:00',1,0,null),"
        "(4,1,1,'older','2026-02-01 09:00:00',1,0,null)",
        "insert into tSMSListsChild (smsId, phone, contactName, Company, errorCode, Reply) values "
        "(1,'13900000001','甲','A公司',null,'Y'),(1,'13900000002','乙','B',null,'Y'),(1,'13900000003','丙','C','','N'),"
        "(1,'13900000004','丁','D',null,null),(1,'13900000005','戊','E','',null),(1,'13900000006','己','F','9','Y'),"
        "(2,'13900000007','庚','G','9',null),(3,'13900000008','辛','H',null,null),(4,'13900000009','壬','I',null,null)",
    }));
}

// Keeps the model's order, so tests can check newest-first sorting.
QStringList listed(TSMSSearch &panel)
{
    QStringList ids;
    for (int r = 0; r < panel.ADOQuery1->rowCount(); ++r)
        ids << panel.ADOQuery1->record(r).value("smsid").toString();
    return ids;
}

} // namespace

class TestSurveyRecordsPanel : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    // Filled through WatchSenders and emptied in init, so each test counts only its own sends.
    QList<SenderSeen> opened;

private slots:
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        IsOperator = 0;
        MsgBox::clearRecorded();
        opened.clear();
        ModalStandIn::clear();
        ModalStandIn::setStrict(true);
        WatchSenders(&opened);
    }
    void cleanup()
    {
        ModalStandIn::clear();
        folder.reset();
    }

    void batchesAndAnswers()
    {
        fill();
        TSMSSearch panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, WaitLimitMs));
        // Every control must be visible and placed inside Panel1.
        for (QWidget *w : QList<QWidget *>{panel.dtime3, panel.dtime4, panel.ButtonQuery, panel.Button2, panel.Button1,
                                           panel.Button10, panel.Button14, panel.Button9, panel.DBGrid3, panel.DBGrid1,
                                           panel.Label4, panel.Label2, panel.lblXS, panel.Memo1, panel.Memo2})
            QVERIFY2(w->isVisible() && panel.Panel1->isAncestorOf(w), qPrintable(w->objectName()));
        QCOMPARE(panel.PopupMenu1->actions().size(), 2);
        QCOMPARE(RecordListKind, QString("smsresearch"));

        // Only the surveys that reached someone, newest first.
        QCOMPARE(listed(panel), (QStringList{"1", "4"}));
        // Of batch 1's six recipients, those with errorCode null or empty count as delivered; the
        // one with '9' does not, so 5. Label4's 2 matches the two listed batches.
        QCOMPARE(panel.ADOQuery1->record(0).value("MobileListcount").toInt(), 5);
        QCOMPARE(panel.Label4->text(), QString("发送成功记录条数为:2"));
        QCOMPARE(panel.Label2->text(), QString("接收者列表:5"));
        QCOMPARE(panel.lblXS->text(), QString("扣费系数:1.5"));
        QCOMPARE(panel.Memo1->toPlainText(), QString("满意吗? 回复Y或N"));
        // The order of the parts is not fixed, so they are sorted first. The failed recipient's Y
        // is not counted, which leaves Y 2, N 1 and two silent.
        QStringList answers = panel.Memo2->toPlainText().split(",");
        std::sort(answers.begin(), answers.end());
        QCOMPARE(answers, (QStringList{"回复N：1条", "回复Y：2条", "没回复的2条"}));
        QCOMPARE(panel.ADOTable1->headerData(8, Qt::Horizontal).toString(), QString("回复内容"));

        // The older survey: one silent recipient, no coefficient.
        panel.DBGrid3->setCurrentIndex(panel.ADOQuery1->index(1, 2));
        QCOMPARE(panel.Memo2->toPlainText(), QString("没回复的1条"));
        QVERIFY(panel.lblXS->isHidden());
        QCOMPARE(panel.Label2->text(), QString("接收者列表:1"));
    }

    void emptyAndPeriod()
    {
        {
            TSMSSearch empty;
            QCOMPARE(empty.ADOQuery1->rowCount(), 0);
            QCOMPARE(empty.Memo2->toPlainText(), QString("没回复的0条"));
            // With no batches, the panel shows zero silent recipients, and the total over an open
            // period is "0".
            QCOMPARE(SurveyMessageTotal(QDate(), QDate()), QString("0"));
        }
        fill();
        TSMSSearch panel;
        // A start after the end is refused with a 警告 box, and ButtonQueryClick returns false.
        SetPeriodDate(panel.dtime3, QDate(2026, 3, 2));
        SetPeriodDate(panel.dtime4, QDate(2026, 3, 1));
        QVERIFY(!panel.ButtonQueryClick());
        QCOMPARE(MsgBox::recorded().last().text, QString("前面时间应小于后面时间！"));
        QCOMPARE(MsgBox::recorded().last().caption, QString("警告"));
        // Whole days: the end day reaches 23:59:59.
        SetPeriodDate(panel.dtime4, QDate(2026, 3, 2));
        // The same day at both ends still includes the 10:00 batch. Footer 6 sums the delivered
        // counts: 5 here, and 5+1=6 once the start date is cleared.
        QVERIFY(panel.ButtonQueryClick());
        QCOMPARE(listed(panel), QStringList{"1"});
        QCOMPARE(panel.Footer(6), QString("5"));
        QCOMPARE(panel.Footer(2), QString("合计"));
        SetPeriodDate(panel.dtime3, QDate());
        QVERIFY(panel.ButtonQueryClick());
        QCOMPARE(listed(panel), (QStringList{"1", "4"}));
        QCOMPARE(panel.Footer(6), QString("6"));

        // The advanced query's condition replaces the period.
        SqlCondition condition{"SMSContent like ?", {"%older%"}};
        QVERIFY(panel.ApplyQueryCondition(condition));
        QCOMPARE(listed(panel), QStringList{"4"});
    }

    void sendsInSurveyMode()
    {
        fill();
        // A pre-staged phone shows that a new survey empties tempMobileAll.
        QVERIFY(execAll({"insert into tempMobileAll (phone) values ('1')"}));
        TSMSSearch panel;
        panel.Button1->click(); // a new survey: nobody staged
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.last().window, QString("TSendSMSForm"));
        QVERIFY(opened.last().survey);
        QCOMPARE(opened.last().draftSmsId, -1);
        QCOMPARE(opened.last().rows, QStringList());
        QCOMPARE(QueryInteger("select count(*) from tempMobileAll"), 0);

        // Only the five delivered recipients are staged; the failed 13900000006 is left out.
        panel.Button10->click(); // again to the five delivered recipients
        QCOMPARE(opened.size(), 2);
        QVERIFY(opened.last().survey);
        QCOMPARE(opened.last().draftSmsId, -1);
        QCOMPARE(opened.last().rows.size(), 5);
        QCOMPARE(QueryInteger("select count(*) from tempMobileAll"), 5);
        QCOMPARE(QueryInteger("select count(*) from tempMobileAll where phone='13900000006'"), 0);

        panel.Button14->click(); // the text only
        QCOMPARE(opened.size(), 3);
        QVERIFY(opened.last().survey);
        QCOMPARE(opened.last().rows, QStringList());
        QCOMPARE(opened.last().text, QString("满意吗? 回复Y或N"));
        QCOMPARE(folder->takeMessages(), QStringList());
    }

    // "发送调查内容" opens the sender with the survey panel titled, its
    // validity box between the two texts that say what the minutes are.
    void surveyPanelLabelled()
    {
        TSMSSearch panel;
        QStringList line;
        QString title;
        ModalStandIn::answer<TSendSMSForm>([&](TSendSMSForm &w) {
            QCoreApplication::processEvents(); // the layout as the window is drawn
            if (auto *box = qobject_cast<QGroupBox *>(w.Panel8); box && box->isVisible())
                title = box->title();
            // What the user reads along the validity line, left to right.
            QMap<int, QString> shown;
            // Collects the visible labels, and Edit2 itself, whose vertical middle falls within
            // Edit2's rows. Keying them by x makes the QMap's values read left to right.
            const QRect edit(w.Edit2->mapTo(w.Panel8, QPoint()), w.Edit2->size());
            for (QWidget *c : w.Panel8->findChildren<QWidget *>()) {
                const int middle = c->mapTo(w.Panel8, QPoint()).y() + c->height() / 2;
                if (!c->isVisible() || middle < edit.top() || middle > edit.bottom())
                    continue;
                if (auto *label = qobject_cast<QLabel *>(c))
                    shown.insert(c->mapTo(w.Panel8, QPoint()).x(), label->text());
                else if (c == w.Edit2)
                    shown.insert(c->mapTo(w.Panel8, QPoint()).x(), "[" + w.Edit2->text() + "]");
            }
            line = shown.values();
            // The check box and Edit3 must also be showing.
            if (!w.CheckBox1->isVisible() || !w.Edit3->isVisible())
                line << "prompt hidden";
            return int(QDialog::Rejected);
        });
        panel.Button1->click();
        QCOMPARE(title, QString("发送短信调查"));
        QCOMPARE(line, (QStringList{"有效时间： 从发送时间开始到", "[5]", "(5-10000)分钟后结束"}));
    }
};

QTEST_MAIN(TestSurveyRecordsPanel)
#include "tst_surveyrecordspanel.moc"
