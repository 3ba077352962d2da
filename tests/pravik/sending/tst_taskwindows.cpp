// The task windows end to end: the wizard's submissions against the gateway
// peer (the SENDTASK fields and what is stored), editing and deleting, the
// calendar and the task list, the reminders with an injected clock, and the
// busy lock that keeps the task timer off a running send.
#include "data/appglobals.h"
#include "sending/composewindow.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gateway/httpgateway.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "suite/messengerlink.h"
#include "ownxserver.h"
#include "programfolder.h"
#include "sending/recipientchooser.h"
#include "taskfixture.h"
#include "userclick.h"
#include "testdefaults.h"
#include "quietmainwindow.h"
#include "sending/schedulepanel.h"
#include "send/sendengine.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "sending/staging.h"
#include "sending/mmssender.h"
#include "sending/taskreminders.h"
#include "sending/tasklistpanel.h"
#include "send/tasks.h"
#include "sending/taskwizard.h"
#include "calendar/yearlyreminder.h"
#include "widgets/modalwindows.h"
#include "widgets/navigationtree.h"
#include "widgets/progresswindows.h"
#include "windowstacking.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QToolBar>
#include <QToolButton>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSpinBox>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QTest>
#include <sqlite3.h>
#include <QSqlDriver>
#include <QSystemTrayIcon>
#include <X11/keysym.h>

#include <memory>

using Fault = GatewayPeer::Fault;

using namespace taskfixture;

namespace {

// A wizard with the test clock, walked to its last page for the kind.
std::unique_ptr<Tsettaskfom> newWizard()
{
    auto w = std::make_unique<Tsettaskfom>(nullptr, [] { return Now; });
    settaskfom = w.get();
    w->show();
    return w;
}

void expectVisible(QWidget *root, const QStringList &names)
{
    for (const QString &name : names) {
        auto *w = root->findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        QVERIFY2(w->isVisible(), qPrintable(name));
    }
}

// The task timer's monitor on the test's clock, today's tasks read; with
// testTicks the timer stays off and the test ticks it.
TaskDueMonitor &monitorOn(QDateTime &clock, bool testTicks = false)
{
    TaskDueMonitor &m = TaskMonitor();
    m.hooks.now = [&clock] { return clock; };
    if (testTicks)
        m.hooks.setTimerActive = [](bool) {};
    m.LoadTodayTasks();
    return m;
}

} // namespace

class TestTaskWindows : public QObject {
    Q_OBJECT

    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }

    void init()
    {
        folder = FolderOnPeer(peer);
        QVERIFY(folder);
        CompanySignature = "abc";
        TaskMonitor() = TaskDueMonitor();
        ModalStandIn::clear();
    }

    void cleanup()
    {
        delete FormTaskMess;
        settaskfom = nullptr;
        folder.reset();
    }

    // ---- the wizard against the gateway peer ----

    void pagesAndChecks();
    void defaultMomentIsAhead_data();
    void defaultMomentIsAhead();
    void submissions_data();
    void submissions();
    void balanceUnreadKeepsTheTask_data();
    void balanceUnreadKeepsTheTask();
    void cycleTaskWithReminder();
    void editReplacesRecipientsAndOccurrences();

    // ---- list, calendar ----
    void deleteAndMarkDone();
    void calendarShowsOccurrences();
    void dayViewDrawsTasksAtTheirTimes_data();
    void dayViewDrawsTasksAtTheirTimes();
    void windowsShowTheirControls();
    void newTaskFromTheMainWindow_data();
    void newTaskFromTheMainWindow();

    // ---- due tasks ----
    void timerSendsDueTimedSms();
    void remindersAndMidnight();
    void reminderAboveTheSender_data();
    void reminderAboveTheSender();
    void reminderStaysAboveUnderWindowManager_data();
    void reminderStaysAboveUnderWindowManager();
    void openTaskOverTheSender_data();
    void openTaskOverTheSender();
    void reminderAboveTheMainWindowBack_data();
    void reminderAboveTheMainWindowBack();
    void reminderTakesTheKeyboard_data();
    void reminderTakesTheKeyboard();
    void reminderStaysAsTheMainWindowGoesToTheTray();
    void taskDoneShownInTheList_data();
    void taskDoneShownInTheList();
    void busyLock();
};

void TestTaskWindows::pagesAndChecks()
{
    auto w = newWizard();
    QCOMPARE(w->PageOrder(), (QList<int>{1, 2, 3, 4, 5}));
    QVERIFY(!w->ButtonNextClick());
    QCOMPARE(folder->takeMessages(), QStringList{"任务名称不能为空！"});
    w->EditName->setText("月度提醒");
    QVERIFY(w->ButtonNextClick());
    QCOMPARE(w->Page, 2);
    // A one-off moment in the past is refused; later the same day is accepted.
    w->DatePicker->setDate(Now.date().addDays(-1));
    QVERIFY(!w->ButtonNextClick());
    w->DatePicker->setDate(Now.date());
    w->TimePicker->setTime(QTime(7, 59));
    QVERIFY(!w->ButtonNextClick());
    QCOMPARE(folder->takeMessages(), (QStringList{"开始日期应大于等于当前日期", "开始时间应大于等于当前时间"}));
    w->TimePicker->setTime(QTime(8, 0));
    QVERIFY(w->ButtonNextClick());
    QCOMPARE(w->Page, 3);
    w->CheckSms->setChecked(true);
    QVERIFY(!w->ButtonNextClick());
    w->MemoReminderNumbers->setPlainText("13900000001\n12345");
    QVERIFY(!w->ButtonNextClick());
    QCOMPARE(folder->takeMessages(), (QStringList{"发送对象不能为空！", "发送对象中的手机号不正确！第2个12345"}));
    // The box keeps digits and line breaks, 128 bytes at most.
    w->MemoReminderNumbers->setPlainText("1390000000x1\n" + QString(200, '1'));
    QCOMPARE(w->MemoReminderNumbers->toPlainText().size(), 128);
    QVERIFY(w->MemoReminderNumbers->toPlainText().startsWith("13900000001\n"));
    w->MemoReminderNumbers->setPlainText("13900000001");
    QVERIFY(w->ButtonNextClick());
    QVERIFY(!w->ButtonNextClick());
    QCOMPARE(folder->takeMessages(), QStringList{"短信内容不能为空！"});
    w->MemoContent->setPlainText(QString(71, QChar(0x4F60)));
    stage({"13900000001", "0755123456"});
    w->ShowRecipientCount();
    // 71 characters: 2 parts for a mobile, 2 for a fixed line (56 a part).
    QCOMPARE(w->LabelCounter->text(), QStringLiteral("您已输入71个字符，该短信手机将分为2条，总条数为4条"));
    QCOMPARE(w->LabelRecipients->text(), QStringLiteral("号码列表 共2条记录"));
    QVERIFY(w->ButtonNextClick());
    QCOMPARE(w->Page, 5);
    QVERIFY(w->ButtonFinish->isVisible() && !w->ButtonNext->isVisible());

    // A timed SMS skips the reminders; a work reminder ends on them.
    w->RadioTimedSms->setChecked(true);
    QCOMPARE(w->PageOrder(), (QList<int>{1, 2, 4, 5}));
    w->ShowPage(4);
    w->ButtonPrevClick();
    QCOMPARE(w->Page, 2);
    w->RadioWorkReminder->setChecked(true);
    w->ShowPage(3);
    QVERIFY(w->ButtonFinish->isVisible() && w->ButtonPrev->isVisible() && !w->ButtonNext->isVisible());
}

void TestTaskWindows::defaultMomentIsAhead_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("offered");
    QTest::newRow("morning") << Now << QDateTime(Now.date(), QTime(8, 10));
    QTest::newRow("five to midnight: the next day") << QDateTime(QDate(2030, 1, 2), QTime(23, 55, 30))
                                                    << QDateTime(QDate(2030, 1, 3), QTime(0, 5));
    QTest::newRow("the last day of the year") << QDateTime(QDate(2030, 12, 31), QTime(23, 50))
                                              << QDateTime(QDate(2031, 1, 1), QTime(0, 0));
}

// A new task's time page, and its cycle window, offer ten minutes from now,
// on the day they end: "下一步" and "确定" take it as it comes.
void TestTaskWindows::defaultMomentIsAhead()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, offered);
    Tsettaskfom w(nullptr, [now] { return now; });
    w.show();
    QTest::keyClicks(w.EditName, "monthly");
    QTest::mouseClick(w.ButtonNext, Qt::LeftButton);
    QCOMPARE(w.Page, 2);
    QCOMPARE(QDateTime(w.DatePicker->date(), w.TimePicker->time()), offered);
    QTest::mouseClick(w.ButtonNext, Qt::LeftButton);
    QCOMPARE(w.Page, 3);
    QCOMPARE(folder->takeMessages(), QStringList());

    ModalStandIn::answer<Tsetcyclefom>([offered](Tsetcyclefom &c) {
        [&] {
            QCOMPARE(QDateTime(c.DateStart->date(), c.TimeEdit->time()), offered);
            QCOMPARE(c.DateEnd->date(), offered.date());
        }();
        QTest::mouseClick(c.ButtonOk, Qt::LeftButton);
        return c.result();
    });
    w.ShowPage(2);
    w.RadioCycle->setChecked(true);
    QTest::mouseClick(w.ButtonCycle, Qt::LeftButton);
    QCOMPARE(folder->takeMessages(), QStringList());
    QCOMPARE(w.setcyclefom->CycleChoice, 1);
}

void TestTaskWindows::submissions_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("smsReminder");
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<int>("answer");       // to the charge question
    QTest::addColumn<bool>("gatewayRefuses");
    QTest::addColumn<int>("taskCommands");     // SENDTASK of the task SMS
    QTest::addColumn<int>("reminderCommands"); // SENDTASK of the reminder
    QTest::addColumn<int>("saved");
    QTest::addColumn<int>("finished");
    QTest::addColumn<int>("occurrenceDone");
    QTest::addColumn<int>("successRows");
    using namespace TaskKind;
    QTest::newRow("send SMS") << SendSms << false << false << int(MsgBox::IdOk) << false << 1 << 0 << 1 << 1 << 1 << 2;
    QTest::newRow("send SMS with desktop reminder") << SendSms << false << true << int(MsgBox::IdOk) << false << 1
                                                    << 0 << 1 << 1 << 0 << 2;
    QTest::newRow("send SMS, charge refused by the user") << SendSms << false << false << int(MsgBox::IdCancel) << false
                                                          << 0 << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("send SMS refused by the gateway") << SendSms << false << false << int(MsgBox::IdOk) << true << 3 << 0
                                                     << 1 << 0 << 0 << 0;
    QTest::newRow("timed SMS submits nothing") << TimedSms << true << true << int(MsgBox::IdOk) << false << 0 << 0 << 1
                                               << 0 << 0 << 0;
    QTest::newRow("work reminder with SMS reminder") << WorkReminder << true << false << int(MsgBox::IdOk) << false << 0
                                                     << 1 << 1 << 1 << 1 << 0;
    QTest::newRow("work reminder, desktop only") << WorkReminder << false << true << int(MsgBox::IdOk) << false << 0
                                                 << 0 << 1 << 0 << 0 << 0;
}

void TestTaskWindows::submissions()
{
    QFETCH(int, kind);
    QFETCH(bool, smsReminder);
    QFETCH(bool, desktop);
    QFETCH(int, answer);
    QFETCH(bool, gatewayRefuses);
    QFETCH(int, taskCommands);
    QFETCH(int, reminderCommands);
    QFETCH(int, saved);
    QFETCH(int, finished);
    QFETCH(int, occurrenceDone);
    QFETCH(int, successRows);
    if (gatewayRefuses)
        peer.setFault("SENDTASK", Fault::WordErr);

    auto w = newWizard();
    // Every page filled as a send-SMS task first; the kind is chosen last, so
    // that what other kinds do not use is left behind on their pages.
    w->EditName->setText("季度回访");
    w->DatePicker->setDate(QDate(2030, 1, 3));
    w->TimePicker->setTime(QTime(9, 30));
    w->CheckDesktop->setChecked(desktop);
    w->CheckSms->setChecked(smsReminder);
    w->ComboSmsLead->setCurrentIndex(w->ComboSmsLead->findText("1个小时"));
    w->MemoReminderNumbers->setPlainText("13800000001\n13800000002\n13800000003");
    w->MemoContent->setPlainText("您好，本周五例会。");
    stage({"13900000001", "13900000002"});
    w->ShowRecipientCount();
    (kind == TaskKind::TimedSms ? w->RadioTimedSms : kind == TaskKind::SendSms ? w->RadioSendSms : w->RadioWorkReminder)
        ->setChecked(true);
    MsgBox::scriptAnswers({answer});
    w->ButtonFinishClick();

    const QList<GatewayPeer::Request> commands = sendTasks(peer);
    QCOMPARE(int(commands.size()), taskCommands + reminderCommands);
    for (int i = 0; i < taskCommands; ++i) {
        const QStringList f = commands.at(i).fields;
        QCOMPARE(f.mid(0, 2), (QStringList{"DEMO", "13900000001,13900000002"}));
        QVERIFY(f.at(2).startsWith("您好，本周五例会。"));
        QCOMPARE(f.mid(3), (QStringList{"4", "1", "0", "0930", "20300103000000", "20300103000000", "2"}));
    }
    if (reminderCommands) {
        const QStringList f = commands.last().fields;
        QCOMPARE(f, (QStringList{"DEMO", "13800000001,13800000002,13800000003", "[提醒]季度回访", "4", "1", "0", "0830",
                                 "20300103000000", "20300103000000", "3"}));
        QVERIFY(folder->takeMessages().contains("成功发送3条短信提醒信息"));
    }
    QCOMPARE(scalar("select count(*) from tTask"), saved);
    QCOMPARE(w->Saved, saved == 1);
    if (!saved)
        return;
    const QVariantList task = rows("select Finnish, TaskType, DesktopInfo, SmsInfo, Cycle, Today, Time from tTask").first();
    QCOMPARE(task.at(0).toInt(), finished);
    QCOMPARE(task.at(1).toInt(), kind);
    QCOMPARE(task.at(2).toInt(), kind == TaskKind::TimedSms ? 0 : int(desktop));
    QCOMPARE(task.at(3).toInt(), kind == TaskKind::TimedSms ? 0 : int(smsReminder));
    QCOMPARE(task.at(4).toInt(), 0);
    QCOMPARE(task.at(5).toString(), QStringLiteral("2030-01-03"));
    QCOMPARE(task.at(6).toString(), QStringLiteral("09:30:00"));
    QCOMPARE(rows("select dSendDate, bMess from tTaskChild"),
             (QList<QVariantList>{{QStringLiteral("2030-01-03"), occurrenceDone}}));
    QCOMPARE(scalar("select count(*) from tTaskMobile"), kind == TaskKind::WorkReminder ? 0 : 2);
    QCOMPARE(scalar("select count(*) from tTaskMobile where bSuccess=1"), successRows);
    // No later send inherits the task's schedule.
    QVERIFY(TaskScheduleArgs.isEmpty());
}

void TestTaskWindows::balanceUnreadKeepsTheTask_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("reason");
    const QString unread = QStringLiteral("查询余额失败，不能发送！");
    QTest::newRow("balance query refused") << "GETBAL" << int(Fault::WordErr) << unread;
    QTest::newRow("connection closed on the balance query") << "GETBAL" << int(Fault::Close) << unread;
    QTest::newRow("login refused") << "LOGIN" << int(Fault::WordErr) << QStringLiteral("登陆失败");
}

// The balance cannot be read (or the gateway refuses the login), so the task
// SMS does not go: the task stays in the list, not done, and one box after
// the charge question says why, that the task was kept and how to submit it
// again.
void TestTaskWindows::balanceUnreadKeepsTheTask()
{
    QFETCH(QString, word);
    QFETCH(int, fault);
    QFETCH(QString, reason);
    peer.setFault(word, Fault(fault));
    auto w = newWizard();
    w->EditName->setText("季度回访");
    w->DatePicker->setDate(QDate(2030, 1, 3));
    w->TimePicker->setTime(QTime(9, 30));
    w->MemoContent->setPlainText("您好，本周五例会。");
    stage({"13900000001", "13900000002"});
    w->ShowRecipientCount();
    MsgBox::scriptAnswers({MsgBox::IdOk});
    MsgBox::clearRecorded();
    w->ButtonFinishClick();

    // The charge question, and one box after it.
    const QStringList boxes = folder->takeMessages();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(1), reason + QStringLiteral("\n任务“季度回访”已保存在“任务列表”中，未标为完成："
                                                  "网关没有收到它的短信。请稍后在“任务列表”中选中它，点“修改”，再点“完成”重新提交。"));
    QVERIFY(sendTasks(peer).isEmpty());
    QCOMPARE(rows("select Subject, Finnish from tTask"), (QList<QVariantList>{{QStringLiteral("季度回访"), 0}}));
    QCOMPARE(scalar("select count(*) from tTaskMobile where bSuccess=1"), 0);
    QVERIFY(w->Saved);

    // As the box says: "修改" on it, then "完成", submits it.
    peer.setFault(word, Fault::None);
    w.reset();
    auto edit = std::make_unique<Tsettaskfom>(nullptr, [] { return Now; });
    QVERIFY(edit->LoadTask(scalar("select SchedulerID from tTask")));
    edit->show();
    MsgBox::scriptAnswers({MsgBox::IdOk});
    QVERIFY(edit->ButtonFinishClick());
    QCOMPARE(int(sendTasks(peer).size()), 1);
    QCOMPARE(rows("select Subject, Finnish from tTask"), (QList<QVariantList>{{QStringLiteral("季度回访"), 1}}));
    QCOMPARE(scalar("select count(*) from tTaskMobile where bSuccess=1"), 2);
}

void TestTaskWindows::cycleTaskWithReminder()
{
    auto w = newWizard();
    w->EditName->setText(QString(64, 'n') + "周会");
    w->RadioSendSms->setChecked(true);
    // Every 2 weeks on Monday at 00:30 from Thursday 2030-01-03 to the end of February.
    ModalStandIn::answer<Tsetcyclefom>([](Tsetcyclefom &c) {
        QTest::mouseClick(c.RadioWeek, Qt::LeftButton);
        c.SpinWeekStep->setValue(2);
        c.ComboWeekday->setCurrentIndex(0);
        c.TimeEdit->setTime(QTime(0, 30));
        c.DateStart->setDate(QDate(2030, 1, 3));
        c.DateEnd->setDate(QDate(2030, 2, 28));
        QTest::mouseClick(c.ButtonOk, Qt::LeftButton);
        return c.result();
    });
    w->ButtonCycleClick();
    QVERIFY(w->RadioCycle->isChecked());
    QCOMPARE(w->CycleParams.Cycle, TaskCycleKind::Weekly);
    w->CheckSms->setChecked(true);
    w->ComboSmsLead->setCurrentIndex(w->ComboSmsLead->findText("1个小时"));
    w->MemoReminderNumbers->setPlainText("13800000001");
    w->MemoContent->setPlainText("hello");
    stage({"13900000001"});
    MsgBox::scriptAnswers({MsgBox::IdOk});
    QVERIFY(w->ButtonFinishClick());
    // Mondays of the even weeks counted from the week of 3 January: 7 and 21 January, 4 and 18 February.
    QCOMPARE(rows("select dSendDate from tTaskChild order by dSendDate").size(), 4);
    const QList<GatewayPeer::Request> commands = sendTasks(peer);
    QCOMPARE(commands.size(), 2);
    QCOMPARE(commands.at(0).fields.mid(3),
             (QStringList{"3", "2", "1", "0030", "20300103000000", "20300228000000", "4"}));
    // The reminder an hour before: Sunday 23:30 in the same weeks; the
    // name cut to 66 bytes without splitting a character.
    QCOMPARE(commands.at(1).fields.mid(2),
             (QStringList{"[提醒]" + QString(64, 'n') + "周", "3", "2", "7", "2330", "20291224000000", "20300227000000", "4"}));
    // A charge of 4 occurrences of one recipient plus 4 reminders was asked.
    QCOMPARE(MsgBox::recorded().first().text, QStringLiteral("确定提交到服务器吗？\r\n系统计算出8条短信,提交成功后将自动扣费"));
}

void TestTaskWindows::editReplacesRecipientsAndOccurrences()
{
    const int id = storeTask("巡检", TaskKind::TimedSms, daily(QDate(2030, 1, 3), QDate(2030, 1, 7), QTime(9, 0)), false,
                             5, {"13900000001", "0755123456"}, "巡检提醒");
    QVERIFY(id > 0);
    QCOMPARE(scalar("select count(*) from tTaskChild"), 5);

    // The wizard stages the recipients again, fixed-line numbers with iType 1.
    auto w = newWizard();
    w->hide();
    auto edit = std::make_unique<Tsettaskfom>(nullptr, [] { return Now; });
    QVERIFY(edit->LoadTask(id));
    edit->show();
    QCOMPARE(rows("select phone, iType from tempMobileAll order by phone"),
             (QList<QVariantList>{{"0755123456", 1}, {"13900000001", 0}}));
    QVERIFY(edit->RadioTimedSms->isChecked() && edit->RadioCycle->isChecked());
    QCOMPARE(edit->CycleParams.Count, 1);
    // A new cycle and one recipient more.
    ModalStandIn::answer<Tsetcyclefom>([](Tsetcyclefom &c) {
        c.SpinDayStep->setValue(2);
        QTest::mouseClick(c.ButtonOk, Qt::LeftButton);
        return c.result();
    });
    edit->ButtonCycleClick();
    stage({"13900000003"});
    QVERIFY(edit->ButtonFinishClick());
    QCOMPARE(scalar("select count(*) from tTask"), 1);
    QCOMPARE(rows("select dSendDate from tTaskChild where SchedulerID=" + QString::number(id) + " order by 1"),
             (QList<QVariantList>{{"2030-01-03"}, {"2030-01-05"}, {"2030-01-07"}}));
    QCOMPARE(scalar("select count(*) from tTaskMobile where SchedulerID=" + QString::number(id)), 3);
    QVERIFY(sendTasks(peer).isEmpty());

    // Cancelling the cycle window after a change shows the stored cycle again.
    ModalStandIn::answer<Tsetcyclefom>([](Tsetcyclefom &c) {
        QTest::mouseClick(c.RadioMonth, Qt::LeftButton);
        QTest::mouseClick(c.ButtonCancel, Qt::LeftButton);
        return c.result();
    });
    edit->ButtonCycleClick();
    QVERIFY(edit->setcyclefom->RadioDay->isChecked());
    QCOMPARE(edit->setcyclefom->SpinDayStep->value(), 2);
}

void TestTaskWindows::deleteAndMarkDone()
{
    IsOperator = 0;
    const int a = storeTask("甲", TaskKind::WorkReminder, daily(QDate(2030, 1, 3), QDate(2030, 1, 4), QTime(9, 0)));
    const int b = storeTask("乙", TaskKind::TimedSms, once(QDate(2030, 1, 3), QTime(9, 0)), false, 5, {"13900000001"}, "t");
    const int c = storeTask("丙", TaskKind::WorkReminder, once(QDate(2030, 1, 3), QTime(9, 0)));
    Ttasklist list;
    list.Panel1->show();
    QCOMPARE(list.LabelTaskCount->text(), QStringLiteral("当前任务数:3"));

    // "标记完成" on the last open occurrence finishes the task.
    list.OpenTasks(a);
    QCOMPARE(list.LabelDetailCount->text(), QStringLiteral("明细条数:2"));
    list.DBGridDetails->selectRow(0);
    list.MarkDoneClick();
    QCOMPARE(list.TaskFinishedFlag, 0);
    QCOMPARE(list.CurrentTaskId(), a);
    list.DBGridDetails->selectRow(1);
    list.MarkDoneClick();
    QCOMPARE(list.TaskFinishedFlag, 1);
    QCOMPARE(QueryInteger("select Finnish from tTask where SchedulerID=?", {a}), 1);
    list.DBGridDetails->selectRow(1);
    QVERIFY(!list.MenuMarkDone->isEnabled());

    // Deleting the middle task goes to the one after it, the last to the one before.
    list.OpenTasks(b);
    MsgBox::clearRecorded();
    MsgBox::scriptAnswers({MsgBox::IdOk});
    list.DeleteTaskClick();
    QCOMPARE(MsgBox::recorded().first().text, QStringLiteral("确定删除当前任务(乙)吗？\r\n共1条记录"));
    QCOMPARE(list.CurrentTaskId(), c);
    QCOMPARE(scalar("select count(*) from tTaskMobile"), 0);
    QCOMPARE(scalar("select count(*) from tTaskChild where SchedulerID=" + QString::number(b)), 0);
    MsgBox::scriptAnswers({MsgBox::IdOk});
    list.DeleteTaskClick();
    QCOMPARE(list.CurrentTaskId(), a);
    QCOMPARE(list.LabelTaskCount->text(), QStringLiteral("当前任务数:1"));
    // Cancel keeps it.
    MsgBox::scriptAnswers({MsgBox::IdCancel});
    list.DeleteTaskClick();
    QCOMPARE(scalar("select count(*) from tTask"), 1);

    // What cannot be changed any more opens read-only.
    QVERIFY(TaskIsViewOnly(a)); // an occurrence is done
    const int d = storeTask("丁", TaskKind::WorkReminder, once(QDate(2030, 1, 3), QTime(9, 0)));
    QVERIFY(!TaskIsViewOnly(d));
    const int e = storeTask("戊", TaskKind::SendSms, once(QDate(2030, 1, 3), QTime(9, 0)), false, 5, {"13900000001"}, "t");
    QVERIFY(TaskIsViewOnly(e));
}

void TestTaskWindows::calendarShowsOccurrences()
{
    const int id = storeTask("晨会", TaskKind::WorkReminder, daily(QDate(2030, 1, 6), QDate(2030, 1, 10), QTime(9, 0)));
    storeTask("别的月份", TaskKind::WorkReminder, once(QDate(2030, 3, 1), QTime(9, 0)));
    Tdaytablefom panel;
    panel.Panel1->show();
    panel.DateNavigator->setSelectedDate(QDate(2030, 1, 8));
    panel.ButtonMonth->click();
    QCOMPARE(panel.Scheduler->events().size(), 5);
    int listed = 0;
    for (QListWidget *list : panel.Scheduler->lists())
        listed += list->count();
    QCOMPARE(listed, 5);
    panel.ButtonWeek->click();
    // The week of Tuesday 8 January runs from Monday 7 to Sunday 13: four of the five.
    QCOMPARE(panel.Scheduler->events().size(), 4);
    QCOMPARE(panel.Scheduler->headers().first()->text(), QStringLiteral("1月7日  十二月初四"));

    // Editing the task in the wizard brings its events up to date.
    QVERIFY(panel.Scheduler->selectOccurrence(panel.Scheduler->events().first().OccurrenceID));
    QCOMPARE(panel.SelectedTaskId, id);
    ModalStandIn::answer<Tsettaskfom>([](Tsettaskfom &w) {
        w.setcyclefom->DateEnd->setDate(QDate(2030, 1, 12));
        w.SetCycleParams();
        w.ButtonFinishClick();
        return w.result();
    });
    panel.OpenTaskWizard(false);
    QCOMPARE(panel.Scheduler->events().size(), 6);
    QCOMPARE(scalar("select count(*) from tTaskChild where SchedulerID=" + QString::number(id)), 7);

    // Day view: the half-hour slots, the event drawn on its slot; a double
    // click on it opens its task.
    panel.ButtonDay->click();
    panel.DateNavigator->setSelectedDate(QDate(2030, 1, 9));
    QListWidget *day = panel.Scheduler->lists().first();
    QCOMPARE(day->count(), 48);
    QCOMPARE(day->item(18)->text(), QStringLiteral("09:00"));
    QCOMPARE(panel.Scheduler->events().size(), 1);
    QVERIFY(panel.Scheduler->selectOccurrence(panel.Scheduler->events().first().OccurrenceID));
    const QRect event = panel.Scheduler->eventRect(0);
    QCOMPARE(event.top(), day->visualItemRect(day->item(18)).top());
    int opened = 0;
    ModalStandIn::answer<Tsettaskfom>([&](Tsettaskfom &w) {
        opened = w.EditedSchedulerID;
        QTest::mouseClick(w.ButtonCancel, Qt::LeftButton);
        return w.result();
    });
    panel.Scheduler->clearSelection();
    QTest::mouseDClick(day->viewport(), Qt::LeftButton, {}, event.center());
    QCOMPARE(opened, id);
    // A double click on an empty slot starts a new task there.
    day->setCurrentRow(29);
    QDate presetDate;
    QTime presetTime;
    ModalStandIn::answer<Tsettaskfom>([&](Tsettaskfom &w) {
        presetDate = w.PresetDate;
        presetTime = w.PresetTime;
        QTest::mouseClick(w.ButtonCancel, Qt::LeftButton);
        return w.result();
    });
    panel.SchedulerDblClick();
    QCOMPARE(presetDate, QDate(2030, 1, 9));
    QCOMPARE(presetTime, QTime(14, 30));
    panel.Scheduler->clearSelection();
    panel.EditClick();
    QCOMPARE(folder->takeMessages(), QStringList{"请选择要修改的任务"});
}

// The day view draws each task at its own time on its grid of half-hour
// rows: a task at 08:54 has its top 24/30 of the way from the 08:30 row to
// the 09:00 row, whatever tasks come before it that day, and the rows stay
// where they are; tasks whose boxes would meet stand side by side, each
// selected by a click on it. The week view lists them in time order.
void TestTaskWindows::dayViewDrawsTasksAtTheirTimes_data()
{
    QTest::addColumn<QStringList>("times");
    QTest::newRow("alone") << QStringList{"08:54"};
    QTest::newRow("after earlier tasks") << QStringList{"00:00", "06:15", "07:00", "08:54"};
    QTest::newRow("in one half hour") << QStringList{"08:30", "08:40", "08:54", "08:59", "09:00"};
    QTest::newRow("at the same time") << QStringList{"09:00", "09:00", "23:59"};
}

void TestTaskWindows::dayViewDrawsTasksAtTheirTimes()
{
    QFETCH(QStringList, times);
    const QDate date(2030, 1, 9);
    for (int i = times.size() - 1; i >= 0; --i) // stored latest first
        storeTask(QString("任务%1").arg(i), TaskKind::WorkReminder,
                  once(date, QTime::fromString(times.at(i), "HH:mm")));
    Tdaytablefom panel;
    panel.DateNavigator->setSelectedDate(date);
    QListWidget *day = panel.Scheduler->lists().first();
    // Tall enough to show the whole day.
    panel.resize(800, 48 * day->sizeHintForRow(0) + 300);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel, WaitLimitMs));
    QCOMPARE(day->count(), 48);
    const QList<TaskEvent> &events = panel.Scheduler->events();
    QCOMPARE(events.size(), times.size());

    const QImage drawn = day->viewport()->grab().toImage();
    const QColor paper = drawn.pixelColor(day->viewport()->width() - 2, day->visualItemRect(day->item(0)).center().y());
    const int labels = day->fontMetrics().horizontalAdvance("00:00");
    QList<QRect> boxes;
    for (int e = 0; e < events.size(); ++e) {
        const QTime time = events.at(e).Start.time();
        const QString what = time.toString("HH:mm");
        const int row = time.hour() * 2 + time.minute() / 30;
        QCOMPARE(day->item(row)->text(), QTime(time.hour(), time.minute() / 30 * 30).toString("HH:mm"));
        const QRect slot = day->visualItemRect(day->item(row));
        const int next = row + 1 < 48 ? day->visualItemRect(day->item(row + 1)).top() : slot.bottom() + 1;
        QCOMPARE(next, slot.top() + slot.height());
        const QRect box = panel.Scheduler->eventRect(e);
        const double at = slot.top() + (next - slot.top()) * (time.minute() % 30) / 30.0;
        QVERIFY2(qAbs(box.top() - at) <= 1,
                 qPrintable(QString("%1 drawn at %2, its time is at %3 (rows %4-%5)")
                                .arg(what).arg(box.top()).arg(at).arg(slot.top()).arg(next)));
        QVERIFY2(box.left() > labels && box.right() < day->viewport()->width() && box.height() > 0,
                 qPrintable(what));
        // It is drawn there, and a click there selects it.
        QVERIFY2(drawn.pixelColor(box.left() + 1, box.center().y()) != paper, qPrintable(what));
        QTest::mouseClick(day->viewport(), Qt::LeftButton, {}, box.center());
        QCOMPARE(panel.Scheduler->selectedEvent(), e);
        for (const QRect &other : boxes)
            QVERIFY2(!box.intersects(other), qPrintable(what));
        boxes << box;
    }
    // A click on a row's time picks the row.
    const QRect nine = day->visualItemRect(day->item(18));
    QTest::mouseClick(day->viewport(), Qt::LeftButton, {}, QPoint(nine.left() + 4, nine.center().y()));
    QCOMPARE(panel.Scheduler->selectedEvent(), -1);
    QCOMPARE(panel.Scheduler->selectedTime(), QTime(9, 0));

    // The week view lists the day's tasks in time order.
    panel.ButtonWeek->click();
    QCOMPARE(panel.Scheduler->events().size(), times.size());
    for (int e = 1; e < panel.Scheduler->events().size(); ++e)
        QVERIFY(panel.Scheduler->eventRect(e - 1).top() < panel.Scheduler->eventRect(e).top());
}

// 新建任务 of the menus and the toolbar goes to the task list and runs its
// own new-task command: the saved task shows there at once.
void TestTaskWindows::newTaskFromTheMainWindow_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("toolbar") << "ToolNewTask";
    QTest::newRow("文件 › 新建 › 任务") << "MenuNewTask";
    QTest::newRow("任务 › 新建任务") << "MenuTaskNew";
}

void TestTaskWindows::newTaskFromTheMainWindow()
{
    QFETCH(QString, command);
    storeTask("旧任务", TaskKind::WorkReminder, once(QDate(2030, 1, 3), QTime(9, 0)));
    auto main = quietMainWindow();
    main->show();
    main->ShowPanel(1);
    ModalStandIn::answer<Tsettaskfom>([](Tsettaskfom &w) {
        w.EditName->setText("新任务");
        w.RadioWorkReminder->setChecked(true);
        w.DatePicker->setDate(QDate::currentDate().addDays(1));
        w.TimePicker->setTime(QTime(9, 30));
        w.ButtonFinishClick();
        return w.result();
    });
    QAction *action = main->findChild<QAction *>(command);
    QVERIFY(action);
    if (command.startsWith("Tool")) {
        auto *bar = main->findChild<QToolBar *>("ToolBar1");
        QVERIFY(bar && bar->widgetForAction(action));
        QTest::mouseClick(bar->widgetForAction(action), Qt::LeftButton);
    } else {
        action->trigger();
    }
    QCOMPARE(scalar("select count(*) from tTask"), 2);
    auto *list = main->ShownPanel<Ttasklist>();
    QVERIFY(list);
    QCOMPARE(list->LabelTaskCount->text(), QStringLiteral("当前任务数:2"));
    QCOMPARE(list->DBGridTasks->model()->rowCount(), 2);
    QCOMPARE(list->CurrentTaskId(), QueryInteger("select SchedulerID from tTask where Subject='新任务'"));
}

void TestTaskWindows::windowsShowTheirControls()
{
    auto w = newWizard();
    expectVisible(w.get(), {"RadioTimedSms", "RadioSendSms", "RadioWorkReminder", "EditName", "MemoDescription",
                            "ButtonNext", "ButtonCancel"});
    w->ShowPage(2);
    expectVisible(w.get(), {"RadioOnce", "DatePicker", "TimePicker", "RadioCycle", "ButtonCycle", "ButtonPrev"});
    w->ShowPage(3);
    expectVisible(w.get(), {"CheckDesktop", "ComboDesktopLead", "CheckSms", "ComboSmsLead", "MemoReminderNumbers"});
    w->ShowPage(4);
    expectVisible(w.get(), {"MemoContent", "LabelCounter"});
    w->ShowPage(5);
    expectVisible(w.get(), {"ButtonAddNumber", "ButtonAddRecipient", "ButtonDelete", "ButtonDeleteAll",
                            "GridRecipients", "LabelRecipients", "LabelWarning", "ButtonFinish"});
    QCOMPARE(w->ComboDesktopLead->count(), 11);
    QCOMPARE(w->ComboDesktopLead->itemText(10), QStringLiteral("24个小时"));

    Tsetcyclefom cycle(nullptr, [] { return Now; });
    cycle.show();
    expectVisible(&cycle, {"RadioDay", "RadioWeek", "RadioMonth", "RadioYear", "SpinDayStep", "TimeEdit",
                           "DateStart", "DateEnd", "ButtonOk", "ButtonCancel"});
    QVERIFY(!cycle.CheckWorkday->isVisible());
    cycle.DateStart->setDate(Now.date().addDays(-1));
    QVERIFY(!cycle.ButtonOkClick());
    cycle.DateStart->setDate(Now.date().addDays(2));
    cycle.DateEnd->setDate(Now.date().addDays(1));
    QVERIFY(!cycle.ButtonOkClick());
    QCOMPARE(folder->takeMessages(),
             (QStringList{"任务开始有效期应大于等于当前日期", "任务开始有效期应小于等于任务结束有效期"}));

    TFormTaskMess mess;
    mess.show();
    expectVisible(&mess, {"Label1", "ListView1", "Button1", "Button2"});

    // The main window's panels 3 and 5 are the calendar and the list.
    auto main = quietMainWindow();
    main->show();
    main->ShowPanel(3);
    QVERIFY(main->ShownPanel<Tdaytablefom>());
    expectVisible(main.get(), {"ButtonDay", "ButtonWeek", "ButtonMonth", "DateNavigator", "Scheduler"});
    main->ShowPanel(5);
    QVERIFY(main->ShownPanel<Ttasklist>());
    expectVisible(main.get(), {"ButtonNew", "ButtonEdit", "ButtonDelete", "LabelTaskCount", "LabelDetailCount",
                               "DBGridTasks", "DBGridDetails"});
    QVERIFY(main->findChild<QTimer *>("TimerTask"));
}

void TestTaskWindows::timerSendsDueTimedSms()
{
    const int id = storeTask("催款", TaskKind::TimedSms, daily(QDate(2030, 1, 3), QDate(2030, 1, 4), QTime(10, 0)), false,
                             5, {"13900000001", "13900000001", "0755123456"}, "请于本周付款");
    QDateTime clock(QDate(2030, 1, 3), QTime(9, 59));
    TaskDueMonitor &m = TaskMonitor();
    RegisterTaskHooks(this);
    m.hooks.now = [&clock] { return clock; };
    int sends = 0;
    bool succeed = true;
    QStringList staged;
    m.hooks.sendDueTask = [&](int, const QString &content) {
        ++sends;
        staged.clear();
        for (const QVariantList &r : rows("select phone, iType from tempMobileAll order by phone"))
            staged << r.at(0).toString() + ":" + r.at(1).toString();
        return succeed ? SendTaskSmsNow(content) : false;
    };
    m.LoadTodayTasks();
    QVERIFY(m.TimerActive);
    QVERIFY(TaskTimer()->isActive());
    m.TimerTaskTimer();
    QCOMPARE(sends, 0);

    // At its time it goes to its distinct numbers through the compose window's send.
    clock = QDateTime(QDate(2030, 1, 3), QTime(10, 0, 20));
    m.TimerTaskTimer();
    QCOMPARE(sends, 1);
    QCOMPARE(staged, (QStringList{"0755123456:1", "13900000001:0"}));
    QStringList words = peer.words();
    QVERIFY(words.contains("SENDSMS"));
    QCOMPARE(QueryInteger("select count(*) from tTaskChild where bMess=1 and SchedulerID=?", {id}), 1);
    QCOMPARE(QueryInteger("select Finnish from tTask where SchedulerID=?", {id}), 0);
    // Sent once: the next tick leaves it.
    m.TimerTaskTimer();
    QCOMPARE(sends, 1);

    // Tomorrow's occurrence fails: it stays open and is not tried again in this run.
    clock = QDateTime(QDate(2030, 1, 4), QTime(10, 0));
    succeed = false;
    m.TimerTaskTimer();
    QCOMPARE(sends, 2);
    QCOMPARE(QueryInteger("select count(*) from tTaskChild where coalesce(bMess,0)=0 and SchedulerID=?", {id}), 1);
    m.TimerTaskTimer();
    QCOMPARE(sends, 2);
    QVERIFY(!m.TimerActive);

    // A send that was started and never confirmed (bMess 2) is never sent by itself again.
    execAll({"update tTaskChild set bMess=2 where coalesce(bMess,0)=0"});
    m = TaskDueMonitor();
    RegisterTaskHooks(this);
    m.hooks.now = [&clock] { return clock; };
    m.hooks.sendDueTask = [&](int, const QString &) { return ++sends > 0; };
    m.LoadTodayTasks();
    m.TimerTaskTimer();
    QCOMPARE(sends, 2);
}


void TestTaskWindows::remindersAndMidnight()
{
    const int a = storeTask("拜访客户", TaskKind::WorkReminder, once(QDate(2030, 1, 3), QTime(10, 0)), true, 5);
    const int b = storeTask("交报告", TaskKind::WorkReminder, once(QDate(2030, 1, 3), QTime(10, 2)), true, 10);
    const int c = storeTask("明早例会", TaskKind::WorkReminder, once(QDate(2030, 1, 4), QTime(8, 0)), true, 1440);
    QDateTime clock(QDate(2030, 1, 3), QTime(9, 51, 30));
    TaskDueMonitor &m = TaskMonitor();
    RegisterTaskHooks(this);
    m.hooks.now = [&clock] { return clock; };
    QList<DueReminder> shown;
    m.hooks.showReminders = [&](const QList<DueReminder> &r) {
        shown = r;
        if (!FormTaskMess)
            FormTaskMess = new TFormTaskMess;
        FormTaskMess->AddReminders(r);
    };
    m.LoadTodayTasks();
    QCOMPARE(m.rows().size(), 3);
    // 09:51:30: the report's reminder (10:02 less 10 minutes) and tomorrow's meeting (a day ahead).
    m.TimerTaskTimer();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0).SchedulerID, b);
    QCOMPARE(shown.at(1).SchedulerID, c);
    clock = QDateTime(QDate(2030, 1, 3), QTime(9, 56));
    m.TimerTaskTimer();
    QCOMPARE(shown.size(), 3);
    // The window lists each once; dismissing one keeps the others.
    QVERIFY(FormTaskMess);
    QCOMPARE(FormTaskMess->ListView1->topLevelItemCount(), 3);
    // "打开任务(O)" shows the row's task; a task with nothing done yet can still be changed.
    int opened = 0;
    bool viewOnly = true;
    ModalStandIn::answer<Tsettaskfom>([&](Tsettaskfom &w) {
        opened = w.EditedSchedulerID;
        viewOnly = w.ViewOnly;
        QTest::mouseClick(w.ButtonCancel, Qt::LeftButton);
        return w.result();
    });
    FormTaskMess->ListView1->setCurrentItem(FormTaskMess->ListView1->topLevelItem(0));
    FormTaskMess->Button2Click();
    QCOMPARE(opened, b);
    QVERIFY(!viewOnly);
    FormTaskMess->Button1Click();
    QCOMPARE(FormTaskMess->ListView1->topLevelItemCount(), 2);
    QCOMPARE(QueryInteger("select Finnish from tTask where SchedulerID=?", {b}), 1);
    QCOMPARE(m.rows().size(), 2);
    delete FormTaskMess;

    // Past midnight the list is built for the new day without being asked.
    clock = QDateTime(QDate(2030, 1, 5), QTime(0, 0, 10));
    m.TimerTaskTimer();
    QCOMPARE(m.listDate(), QDate(2030, 1, 5));
    QCOMPARE(m.rows().size(), 1); // yesterday's meeting, never dismissed
    QCOMPARE(m.rows().first().SchedulerID, c);
    Q_UNUSED(a);
}

void TestTaskWindows::reminderAboveTheSender_data()
{
    QTest::addColumn<bool>("mms");
    QTest::newRow("SMS sender") << false;
    QTest::newRow("MMS sender") << true;
}

// Reminders that fall due while a sender window is open modally show above
// it and answer there; a timed SMS due meanwhile leaves the sender's list
// alone and goes out once the sender closed, the reminder still open.
void TestTaskWindows::reminderAboveTheSender()
{
    QFETCH(bool, mms);
    const int visit = storeTask("拜访客户", TaskKind::WorkReminder, once(QDate(2030, 1, 3), QTime(10, 0)), true, 5);
    const int report = storeTask("交报告", TaskKind::WorkReminder, once(QDate(2030, 1, 3), QTime(10, 1)), true, 5);
    const int timed = storeTask("催款", TaskKind::TimedSms, once(QDate(2030, 1, 3), QTime(9, 58)), false, 5,
                                {"13900000001"}, "请于本周付款");
    auto main = quietMainWindow();
    UseGatewayPeer(peer); // the main window's start bound the gateway from its settings
    main->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(main.get(), WaitLimitMs));
    QDateTime clock(QDate(2030, 1, 3), QTime(9, 58));
    TaskDueMonitor &m = TaskMonitor();
    m.hooks.now = [&clock] { return clock; };
    QStringList sentTo;
    m.hooks.sendDueTask = [&](int, const QString &content) {
        sentTo << QueryString("select group_concat(phone) from tempMobileAll");
        return SendTaskSmsNow(content);
    };
    m.LoadTodayTasks();

    stage({"13700000000"}); // the list the user prepares in the sender
    std::unique_ptr<QDialog> sender(mms ? static_cast<QDialog *>(new TSendSMS2Form(main.get()))
                                        : new TSendSMSForm(main.get(), -1));
    bool checked = false;
    // A timer: it runs once the sender waits for the user (not while it
    // waits for the gateway as it opens).
    QTimer::singleShot(1, sender.get(), [&] {
        [&] {
            QCOMPARE(QApplication::activeModalWidget(), sender.get());
            m.TimerTaskTimer();
            QVERIFY(FormTaskMess);
            QVERIFY(FormTaskMess->isVisible());
            QCOMPARE(FormTaskMess->parentWidget(), sender.get());
            QCOMPARE(FormTaskMess->ListView1->topLevelItemCount(), 2);
            QCOMPARE(sentTo, QStringList());
            // A click reaches the reminder through the sender's modality.
            FormTaskMess->ListView1->setCurrentItem(FormTaskMess->ListView1->topLevelItem(0));
            QTest::mouseClick(FormTaskMess->Button1, Qt::LeftButton);
            QCOMPARE(FormTaskMess->ListView1->topLevelItemCount(), 1);
            QCOMPARE(QueryInteger("select Finnish from tTask where SchedulerID=?", {visit}), 1);
            checked = true;
        }();
        sender->reject();
    });
    sender->exec();
    QVERIFY(checked);
    sender.reset();
    QCOMPARE(QueryString("select group_concat(phone) from tempMobileAll"), QStringLiteral("13700000000"));

    // The sender gone, the reminder stays above the main window; the timed
    // SMS goes out at the next tick.
    QVERIFY(FormTaskMess);
    QVERIFY(FormTaskMess->isVisible());
    QCOMPARE(FormTaskMess->parentWidget(), main.get());
    // An operation's progress window that passes (a receive's) leaves it there.
    TPoolProcessForm *progress = EnsurePoolProcessForm();
    progress->show();
    QTest::qWait(50);
    QCOMPARE(FormTaskMess->parentWidget(), main.get());
    progress->hide();
    clock = clock.addSecs(20);
    m.TimerTaskTimer();
    QCOMPARE(sentTo, QStringList{"13900000001"});
    QCOMPARE(QueryInteger("select bMess from tTaskChild where SchedulerID=?", {timed}), 1);
    QVERIFY(FormTaskMess && FormTaskMess->isVisible());
    QCOMPARE(FormTaskMess->ListView1->topLevelItem(0)->text(0), QStringLiteral("交报告"));
    Q_UNUSED(report);
}

void TestTaskWindows::reminderStaysAboveUnderWindowManager_data()
{
    WINDOW_MANAGER_ROWS();
    QTest::addColumn<QString>("action");
    QTest::newRow("click on the sender") << "click";
    QTest::newRow("click on the sender's title bar") << "title bar";
    QTest::newRow("Alt+Tab to the sender") << "activate";
    QTest::newRow("the sender raised by request") << "raise";
    QTest::newRow("click on the chooser over the sender") << "click chooser";
    QTest::newRow("the chooser closes, the sender raised") << "chooser closes";
    QTest::newRow("a chooser opens over the sender") << "chooser opens";
    QTest::newRow("a box opens, a new reminder comes") << "box";
}

// A reminder that falls due while a sender (and its chooser) is open, under
// the window manager users run: it stands above the window the user is in
// and stays there at once whatever raises that window, without the program
// doing anything (its events do not run between the action and the check);
// it moves above a window that comes over that one or that is left when
// that one closes. A box that waits for the user's answer stays above it,
// also when the user clicks the sender and when a new reminder comes.
void TestTaskWindows::reminderStaysAboveUnderWindowManager()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    QFETCH(QString, action);
    storeTask("拜访客户", TaskKind::WorkReminder, once(QDate(2030, 1, 3), QTime(10, 0)), true, 5);
    storeTask("交报告", TaskKind::WorkReminder, once(QDate(2030, 1, 3), QTime(10, 10)), true, 5);
    auto main = quietMainWindow();
    main->showMaximized();
    QDateTime clock(QDate(2030, 1, 3), QTime(9, 58));
    TaskDueMonitor &m = monitorOn(clock, true);
    // The windows as the program runs them: modal, one over the other.
    const auto showModally = [](QDialog *window) {
        window->setWindowModality(Qt::ApplicationModal);
        window->show();
    };
    TSendSMSForm sender(main.get(), -1);
    showModally(&sender);
    std::unique_ptr<TselectFom> chooser;
    if (action == "click chooser" || action == "chooser closes") {
        chooser = std::make_unique<TselectFom>(&sender);
        showModally(chooser.get());
    }
    QWidget *over = chooser ? static_cast<QWidget *>(chooser.get()) : &sender;
    QVERIFY(WindowStacking::Listed({main.get(), &sender, over}));
    m.TimerTaskTimer();
    QVERIFY(FormTaskMess);
    QCOMPARE(FormTaskMess->parentWidget(), over);
    QVERIFY(WindowStacking::Listed({FormTaskMess}));
    QVERIFY2(WindowStacking::Above(FormTaskMess, over), qPrintable(WindowStacking::Text()));

    // A corner of the sender or chooser, outside the reminder (centred on the screen).
    const QPoint corner = WindowStacking::PointOutside(over, FormTaskMess);
    QVERIFY(!corner.isNull());
    if (action == "click") {
        WindowStacking::Click(&sender, corner);
    } else if (action == "title bar") {
        WindowStacking::ClickTitleBar(&sender);
    } else if (action == "activate") {
        WindowStacking::Activate(&sender);
    } else if (action == "raise") {
        WindowStacking::RequestRaise(&sender);
    } else if (action == "click chooser") {
        WindowStacking::Click(chooser.get(), corner);
    } else if (action == "chooser closes") {
        // Its hand-over then raises the sender once more.
        chooser->accept();
        over = &sender;
        QTRY_COMPARE(FormTaskMess->parentWidget(), over);
        QVERIFY(WindowStacking::Listed({FormTaskMess}));
        WindowStacking::RequestRaise(&sender);
    } else if (action == "chooser opens") {
        chooser = std::make_unique<TselectFom>(&sender);
        showModally(chooser.get());
        over = chooser.get();
        QVERIFY(WindowStacking::Listed({over}));
        QTRY_COMPARE(FormTaskMess->parentWidget(), over);
        QVERIFY(WindowStacking::Listed({FormTaskMess}));
    } else if (action == "box") {
        MsgBox::setRecording(false);
        bool checked = false;
        QTimer::singleShot(1, main.get(), [&] { // once the box waits for the user
            QWidget *box = QApplication::activeModalWidget();
            [&] {
                QVERIFY(box && MsgBox::IsBox(box));
                QVERIFY(WindowStacking::Listed({box}));
                QVERIFY2(WindowStacking::Above(box, FormTaskMess), qPrintable(WindowStacking::Text()));
                WindowStacking::Click(&sender, corner);
                QVERIFY2(WindowStacking::Above(box, FormTaskMess), qPrintable(WindowStacking::Text()));
                // 10:04: the report's reminder falls due; the box stays on top.
                clock.setTime(QTime(10, 4));
                m.TimerTaskTimer();
                QCOMPARE(FormTaskMess->ListView1->topLevelItemCount(), 2);
                QVERIFY(WindowStacking::Listed({box, FormTaskMess}));
                QVERIFY2(WindowStacking::Above(box, FormTaskMess), qPrintable(WindowStacking::Text()));
                checked = true;
            }();
            if (box)
                box->close();
        });
        MsgBox::Show(QStringLiteral("发送失败"));
        MsgBox::setRecording(true);
        QVERIFY(checked);
        QVERIFY(WindowStacking::Listed({FormTaskMess}));
    }
    QCOMPARE(FormTaskMess->parentWidget(), over);
    QVERIFY2(WindowStacking::Above(FormTaskMess, over), qPrintable(WindowStacking::Text()));
    QVERIFY2(WindowStacking::Above(over, main.get()), qPrintable(WindowStacking::Text()));
}

void TestTaskWindows::openTaskOverTheSender_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("打开任务(O)") << false;
    QTest::newRow("double click on the row") << true;
}

// The task of a reminder that shows over an open sender is not opened while
// the sender holds its list in the staging table: a box tells the user to
// close that window first. The sender's list stays whole: its count, the
// staged rows, and "立即发送(&N)" sends to them.
void TestTaskWindows::openTaskOverTheSender()
{
    QFETCH(bool, doubleClick);
    storeTask("回访名单", TaskKind::SendSms, once(QDate(2030, 1, 3), QTime(10, 0)), true, 5,
              {"13900000001", "13900000002"}, "回访");
    auto main = quietMainWindow();
    UseGatewayPeer(peer); // the main window's start bound the gateway from its settings
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get(), WaitLimitMs));
    QDateTime clock(QDate(2030, 1, 3), QTime(9, 58));
    TaskDueMonitor &m = monitorOn(clock, true);
    bool wizardOpened = false;
    ModalStandIn::answer<Tsettaskfom>([&](Tsettaskfom &w) {
        wizardOpened = true;
        QTest::mouseClick(w.ButtonCancel, Qt::LeftButton);
        return w.result();
    });

    QStringList phones;
    for (int i = 0; i < 40; ++i)
        phones << QStringLiteral("137000000%1").arg(i, 2, 10, QLatin1Char('0'));
    stage(phones);
    const auto staged = [] {
        QStringList list;
        for (const QVariantList &row : rows("select phone from tempMobileAll order by phone"))
            list << row.at(0).toString();
        return list;
    };
    auto sender = std::make_unique<TSendSMSForm>(main.get(), -1);
    sender->Memo1->setPlainText("周末促销");
    bool checked = false;
    // A timer: it runs once the sender waits for the user (not while it
    // waits for the gateway as it opens).
    QTimer::singleShot(1, sender.get(), [&] {
        [&] {
            QCOMPARE(sender->GroupBoxList->title(), QStringLiteral("号码列表 共40条记录"));
            m.TimerTaskTimer();
            QVERIFY(FormTaskMess);
            QCOMPARE(FormTaskMess->parentWidget(), sender.get());
            QTreeWidget *list = FormTaskMess->ListView1;
            list->setCurrentItem(list->topLevelItem(0));
            folder->takeMessages();
            if (doubleClick) {
                const QRect row = list->visualItemRect(list->topLevelItem(0));
                QTest::mouseDClick(FormTaskMess->windowHandle(), Qt::LeftButton, {},
                                   list->viewport()->mapTo(FormTaskMess, row.center()));
            } else {
                QTest::mouseClick(FormTaskMess->Button2, Qt::LeftButton);
            }
            QCOMPARE(staged(), phones);
            QCOMPARE(sender->GroupBoxList->title(), QStringLiteral("号码列表 共40条记录"));
            QVERIFY(!wizardOpened);
            QCOMPARE(folder->takeMessages(), QStringList{"请先关闭之前打开的窗口"});
            // The reminder stays for when the sender is closed.
            QVERIFY(FormTaskMess && FormTaskMess->isVisible());
            QCOMPARE(list->topLevelItemCount(), 1);
            FormTaskMess->close();
            QTRY_VERIFY_WITH_TIMEOUT(!FormTaskMess, WaitLimitMs);
            ClickAsUser(sender->Button8);
            QStringList sent = SentSmsNumbers(peer);
            sent.sort();
            QCOMPARE(sent, phones);
            checked = true;
        }();
        sender->reject();
    });
    sender->exec();
    QVERIFY(checked);
}

void TestTaskWindows::reminderAboveTheMainWindowBack_data()
{
    WINDOW_MANAGER_ROWS();
    QTest::addColumn<bool>("fromTray");
    QTest::newRow("tray icon clicked") << true;
    QTest::newRow("\"s\" from the messenger") << false;
}

// A reminder that falls due while the main window is hidden (in the tray, or
// behind the messenger after a hand-over) shows on its own; when the main
// window comes back the reminder comes with it, above it in every look at
// the window manager's stacking from the moment it lists the main window,
// and stays there when the user clicks the main window. So again at each
// later hand-over and hand-back, the reminder over the main window.
void TestTaskWindows::reminderAboveTheMainWindowBack()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    QFETCH(bool, fromTray);
    storeTask("拜访客户", TaskKind::WorkReminder, once(QDate(2030, 1, 3), QTime(10, 0)), true, 5);
    auto main = quietMainWindow();
    main->showMaximized();
    QVERIFY(WindowStacking::Listed({main.get()}));
    QDateTime clock(QDate(2030, 1, 3), QTime(9, 58));
    TaskDueMonitor &m = monitorOn(clock, true);
    // The X server of the test has no tray: the window hides as into the tray.
    main->hide();
    m.TimerTaskTimer();
    QVERIFY(FormTaskMess);
    QVERIFY(WindowStacking::Listed({FormTaskMess}));

    const auto reminderAbove = [&main] {
        return FormTaskMess && WindowStacking::Listed({FormTaskMess}) &&
               WindowStacking::Above(FormTaskMess, main.get());
    };
    // Every look that lists the main window finds the reminder above it.
    WindowStacking::Watch watch(main->windowTitle(), [](WindowStacking::Look &look, qsizetype at) {
        for (qsizetype i = at + 1; i < look.size(); ++i) {
            if (look.title(i) == QStringLiteral("任务提醒"))
                return QString();
        }
        return look.text();
    });
    constexpr int HandBacks = 10;
    for (int i = 0; i < HandBacks; ++i) {
        if (i > 0) {
            main->hide();
            QVERIFY(WindowStacking::Sync());
            QVERIFY(FormTaskMess && FormTaskMess->isVisible());
        }
        if (fromTray)
            emit main->TrayIcon->activated(QSystemTrayIcon::Trigger);
        else
            main->LinkCopyData(LinkPayload("s"));
        QVERIFY(main->isVisible());
        QVERIFY(WindowStacking::Listed({main.get()}));
        QVERIFY2(reminderAbove(), qPrintable(WindowStacking::Text()));
        // The window manager keeps it above at the click, and so does the
        // program once it took the click; the reminder, modal to the main
        // window, has the keyboard.
        WindowStacking::Click(main.get(), WindowStacking::PointOutside(main.get(), FormTaskMess));
        QVERIFY2(WindowStacking::Above(FormTaskMess, main.get()), qPrintable(WindowStacking::Text()));
        QVERIFY(WindowStacking::Settle(main.get()));
        QVERIFY2(reminderAbove(), qPrintable(WindowStacking::Text()));
        QTRY_VERIFY2_WITH_TIMEOUT(WindowStacking::HasKeyboard(FormTaskMess), qPrintable(WindowStacking::Text()),
                                  WaitLimitMs);
    }
    // The watch's thread may not have had its turn yet on a busy machine:
    // at least one look at the window before it stops.
    QTRY_VERIFY(watch.Looks() > 0);
    watch.Stop();
    QVERIFY2(watch.Wrong() == 0, qPrintable(watch.Text()));
}

// A reminder on show over the main window stays on the screen when the user
// minimises the main window into the tray (its title bar's button: the
// window manager minimises the windows that belong to it along with it),
// the first time as every time after; the main window comes back under it.
void TestTaskWindows::reminderStaysAsTheMainWindowGoesToTheTray()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    WindowStacking::SystemTray tray;
    QVERIFY(tray.ok());
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    storeTask("拜访客户", TaskKind::WorkReminder, once(QDate(2030, 1, 3), QTime(10, 0)), true, 5);
    auto main = quietMainWindow();
    main->showMaximized();
    QVERIFY(WindowStacking::Listed({main.get()}));
    QDateTime clock(QDate(2030, 1, 3), QTime(9, 58));
    TaskDueMonitor &m = monitorOn(clock, true);
    m.TimerTaskTimer();
    QVERIFY(FormTaskMess);
    QVERIFY(WindowStacking::Listed({FormTaskMess}));
    for (int i = 0; i < 3; ++i) {
        // The user sees the reminder, with the keyboard, before he minimises.
        QTRY_VERIFY2(WindowStacking::HasKeyboard(FormTaskMess), qPrintable(WindowStacking::Text()));
        QVERIFY(WindowStacking::Settle(FormTaskMess));
        // As a user's click would, the minimise comes once the program and
        // the window manager are done with the main window's return: a
        // request of the program's still on its way could bring it back.
        QVERIFY(WindowStacking::Settle(main.get()));
        WindowStacking::Minimise(main.get());
        QTRY_VERIFY2(main->isHidden() && main->TrayIconShown, qPrintable(WindowStacking::Text()));
        QVERIFY(FormTaskMess && WindowStacking::Settle(FormTaskMess));
        QVERIFY2(!WindowStacking::Viewable(main.get()), qPrintable(WindowStacking::Text()));
        QTRY_VERIFY2(FormTaskMess && WindowStacking::Viewable(FormTaskMess),
                     qPrintable(QStringLiteral("minimised %1 times: ").arg(i + 1) + WindowStacking::Text()));
        emit main->TrayIcon->activated(QSystemTrayIcon::Trigger);
        QVERIFY(WindowStacking::Listed({main.get()}));
        QTRY_VERIFY2(WindowStacking::Viewable(main.get()) && FormTaskMess && WindowStacking::Viewable(FormTaskMess) &&
                         WindowStacking::Above(FormTaskMess, main.get()),
                     qPrintable(WindowStacking::Text()));
    }
}

void TestTaskWindows::reminderTakesTheKeyboard_data()
{
    WINDOW_MANAGER_ROWS();
    QTest::addColumn<bool>("overSender");
    QTest::addColumn<bool>("clickSender");
    QTest::newRow("over the main window, click on it") << false << false;
    QTest::newRow("over the sender, click on it") << true << true;
    QTest::newRow("over the sender, click on the main window") << true << false;
}

// A click on a window the reminder blocks gives the keyboard to the
// reminder, once the program has taken the click, and Esc there closes it:
// its task stays undone, the windows under it stay open.
void TestTaskWindows::reminderTakesTheKeyboard()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    QFETCH(bool, overSender);
    QFETCH(bool, clickSender);
    const int id = storeTask("拜访客户", TaskKind::WorkReminder, once(QDate(2030, 1, 3), QTime(10, 0)), true, 5);
    auto main = quietMainWindow();
    main->showMaximized();
    QVERIFY(WindowStacking::Listed({main.get()}));
    QDateTime clock(QDate(2030, 1, 3), QTime(9, 58));
    TaskDueMonitor &m = monitorOn(clock, true);
    std::unique_ptr<TSendSMSForm> sender;
    if (overSender) {
        sender = std::make_unique<TSendSMSForm>(main.get(), -1);
        sender->setWindowModality(Qt::ApplicationModal);
        sender->show();
        QVERIFY(WindowStacking::Listed({sender.get()}));
    }
    m.TimerTaskTimer();
    QVERIFY(FormTaskMess);
    QVERIFY(WindowStacking::Listed({FormTaskMess}));
    // The reminder has the keyboard, and the program knows it.
    QTRY_VERIFY2_WITH_TIMEOUT(FormTaskMess->isActiveWindow() && WindowStacking::HasKeyboard(FormTaskMess),
                              qPrintable(WindowStacking::Text()), WaitLimitMs);

    QWidget *clicked = clickSender ? static_cast<QWidget *>(sender.get()) : main.get();
    // A corner of it outside the sender (which the reminder, centred, lies in) or the reminder.
    const QWidget *over = overSender && !clickSender ? static_cast<QWidget *>(sender.get()) : FormTaskMess.data();
    const QPoint at = WindowStacking::PointOutside(clicked, over);
    QVERIFY(!at.isNull());
    WindowStacking::Click(clicked, at);
    QVERIFY(WindowStacking::Settle(clicked));
    QTRY_VERIFY2_WITH_TIMEOUT(FormTaskMess && WindowStacking::HasKeyboard(FormTaskMess),
                              qPrintable(WindowStacking::Text()), WaitLimitMs);
    WindowStacking::TypeKey(XK_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!FormTaskMess, WaitLimitMs);
    QVERIFY(main->isVisible());
    QVERIFY(!sender || sender->isVisible());
    QCOMPARE(QueryInteger("select count(*) from tTaskChild where coalesce(bMess,0)=0 and SchedulerID=?", {id}), 1);
}

void TestTaskWindows::taskDoneShownInTheList_data()
{
    QTest::addColumn<bool>("timedSms");
    QTest::newRow("reminder dismissed") << false;
    QTest::newRow("timed SMS sent by the timer") << true;
}

// A task done while the task list is on show ("消除(&D)" on its reminder, or
// its timed SMS sent by the task timer): the task reads "是" at once.
void TestTaskWindows::taskDoneShownInTheList()
{
    QFETCH(bool, timedSms);
    const int id = timedSms ? storeTask("催款", TaskKind::TimedSms, once(QDate(2030, 1, 3), QTime(10, 0)), false, 5,
                                        {"13900000001"}, "请于本周付款")
                            : storeTask("拜访客户", TaskKind::WorkReminder, once(QDate(2030, 1, 3), QTime(10, 0)), true, 5);
    storeTask("别的", TaskKind::WorkReminder, once(QDate(2030, 1, 4), QTime(10, 0)));
    auto main = quietMainWindow();
    UseGatewayPeer(peer); // the main window's start bound the gateway from its settings
    main->show();
    // Its first activation chooses its first node.
    QVERIFY(QTest::qWaitForWindowActive(main.get(), WaitLimitMs));
    QDateTime clock(QDate(2030, 1, 3), QTime(9, 56));
    TaskDueMonitor &m = monitorOn(clock, true);
    main->SelectNodeByData(NodeCode::TaskList);
    QPointer<Ttasklist> list = main->ShownPanel<Ttasklist>();
    QVERIFY(list);
    auto finished = [&list] {
        const QModelIndex index = list->DBGridTasks->model()->index(0, 1);
        return list->DBGridTasks->model()->data(index).toString();
    };
    QCOMPARE(finished(), QStringLiteral("否"));
    list->DBGridTasks->selectRow(1);
    clock.setTime(timedSms ? QTime(10, 0, 20) : QTime(9, 56));
    m.TimerTaskTimer();
    if (timedSms) {
        QVERIFY(peer.words().contains("SENDSMS"));
        QVERIFY(!FormTaskMess);
    } else {
        QVERIFY(FormTaskMess);
        QCOMPARE(FormTaskMess->parentWidget(), main.get());
        FormTaskMess->ListView1->setCurrentItem(FormTaskMess->ListView1->topLevelItem(0));
        QTest::mouseClick(FormTaskMess->Button1, Qt::LeftButton);
        QTRY_VERIFY(!FormTaskMess); // its last row: it closed
    }
    QCOMPARE(QueryInteger("select Finnish from tTask where SchedulerID=?", {id}), 1);
    QVERIFY(list);
    QCOMPARE(list, main->ShownPanel<Ttasklist>());
    QCOMPARE(finished(), QStringLiteral("是"));
    QCOMPARE(list->CurrentTaskRow(), 1); // the user's row stays chosen
}

void TestTaskWindows::busyLock()
{
    storeTask("定时", TaskKind::TimedSms, once(QDate(2030, 1, 3), QTime(10, 0)), false, 5, {"13900000001"}, "x");
    QDateTime clock(QDate(2030, 1, 3), QTime(10, 0));
    TaskDueMonitor &m = TaskMonitor();
    RegisterTaskHooks(this);
    m.hooks.now = [&clock] { return clock; };
    int sends = 0;
    m.hooks.sendDueTask = [&](int, const QString &) { return ++sends > 0; };
    m.LoadTodayTasks();
    // The user's own recipients are staged; a send runs.
    stage({"13700000000"});
    SystemBusy = true;
    m.TimerTaskTimer();
    SystemBusy = false;
    // The compose window is open.
    {
        TSendSMSForm compose(nullptr, -1);
        SendSMSForm = &compose;
        m.TimerTaskTimer();
        SendSMSForm = nullptr;
    }
    // The wizard is open.
    {
        auto w = newWizard();
        ClearStaging();
        stage({"13700000000"});
        m.TimerTaskTimer();
    }
    settaskfom = nullptr;
    // A tick already running.
    m.TaskTimerBusy = true;
    m.TimerTaskTimer();
    m.TaskTimerBusy = false;
    QCOMPARE(sends, 0);
    QCOMPARE(QueryString("select group_concat(phone) from tempMobileAll"), QStringLiteral("13700000000"));
    m.TimerTaskTimer();
    QCOMPARE(sends, 1);
}

QTEST_MAIN(TestTaskWindows)
#include "tst_taskwindows.moc"
