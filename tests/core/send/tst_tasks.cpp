// The task engine against the gateway peer: a task submitted without
// questions (the contact's yearly reminder), a failed save that keeps the
// task, and the due tasks with an injected clock: which are due, the timer's
// timed sends and their shared bookkeeping.
#include "calendar/yearlyreminder.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewayfixture.h"
#include "gatewaypeer.h"
#include "messagebox.h"
#include "programfolder.h"
#include "send/sendengine.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "send/tasks.h"
#include "taskfixture.h"
#include "testdefaults.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QTest>
#include <sqlite3.h>

#include <memory>

using Fault = GatewayPeer::Fault;

using namespace taskfixture;

class TestTasks : public QObject {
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
    }

    void cleanup() { folder.reset(); }

    void unattendedYearlyTask();
    void failedSaveKeepsTheTask();
    void dueWindows_data();
    void dueWindows();
    void dueSendsShareTheirBookkeeping_data();
    void dueSendsShareTheirBookkeeping();
};

// A contact's yearly reminder: no question, the gateway's SENDTASK, then the task saved.
void TestTasks::unattendedYearlyTask()
{
    stage({"13900000005"});
    TaskRecord task;
    task.Subject = "生日提醒,1990-03-15";
    task.TaskType = TaskKind::SendSms;
    task.Schedule.Cycle = TaskCycleKind::Yearly;
    task.Schedule.Count = 1;
    task.Schedule.CToday = "0315";
    task.Schedule.ExecuteStart = QDate(2030, 3, 15);
    task.Schedule.ExecuteEnd = QDate(2032, 3, 15);
    task.Schedule.Time = QTime(9, 0);
    task.SMSContent = "生日快乐";
    QVERIFY(SubmitTaskUnattended(task));
    QCOMPARE(task.SchedulerID, scalar("select max(SchedulerID) from tTask"));
    QVERIFY(MsgBox::recorded().isEmpty() || !MsgBox::recorded().first().text.startsWith("确定提交"));
    const QList<GatewayPeer::Request> commands = sendTasks(peer);
    QCOMPARE(commands.size(), 1);
    QCOMPARE(commands.first().fields.mid(3), (QStringList{"1", "1", "0315", "0900", "20300315000000", "20320315000000", "3"}));
    QCOMPARE(scalar("select count(*) from tTaskChild where bMess=1"), 3);
    QCOMPARE(QueryInteger("select Finnish from tTask where SchedulerID=?", {task.SchedulerID}), 1);
    // The contact record window's routine goes through the same task tables.
    YearlyReminders().today = [] { return QDate(2030, 6, 1); };
    CreateYearlyReminderTask("13900000006", "1990-03-15", "生日", 2, QTime(9, 0), "生日快乐", 1, "", "");
    YearlyReminders() = YearlyReminderHooks();
    QCOMPARE(sendTasks(peer).size(), 2);
    QCOMPARE(sendTasks(peer).last().fields.mid(1),
             (QStringList{"13900000006", sendTasks(peer).last().fields.at(2), "1", "1", "0315", "0900", "20310315000000",
                          "20320315000000", "2"}));
    QCOMPARE(QueryString("select Subject from tTask order by SchedulerID desc"), QStringLiteral("生日提醒,1990-03-15"));
    execAll({"delete from tTask where SchedulerID<>" + QString::number(task.SchedulerID)});
    // Refused by the gateway: nothing is kept.
    peer.setFault("SENDTASK", Fault::WordErr);
    TaskRecord again = task;
    again.SchedulerID = -1;
    QVERIFY(!SubmitTaskUnattended(again));
    QCOMPARE(scalar("select count(*) from tTask"), 1);
}

void TestTasks::failedSaveKeepsTheTask()
{
    const int id = storeTask("旧名", TaskKind::TimedSms, once(QDate(2030, 1, 3), QTime(9, 0)), false, 5,
                             {"13900000001", "13900000002"}, "x");
    // The recipients' table cannot take rows: the whole save goes back.
    QVERIFY(execAll({"alter table tTaskMobile rename to tTaskMobileGone",
                     "create table tTaskMobile (SchedulerID INTEGER, cMobile TEXT NOT NULL CHECK (0), contactId INTEGER,"
                     " contactName TEXT, bSuccess INTEGER)"}));
    TaskRecord task;
    QVERIFY(LoadTaskRecord(id, task));
    task.Subject = "新名";
    stage({"13900000009"});
    QCOMPARE(SaveTaskRecord(task, {QDate(2030, 1, 4)}, 0, false, Now), -1);
    QCOMPARE(folder->takeMessages(), QStringList{"保存失败!"});
    QVERIFY(execAll({"drop table tTaskMobile", "alter table tTaskMobileGone rename to tTaskMobile"}));
    QCOMPARE(QueryString("select Subject from tTask"), QStringLiteral("旧名"));
    QCOMPARE(scalar("select count(*) from tTaskMobile"), 2);
    QCOMPARE(QueryString("select dSendDate from tTaskChild"), QStringLiteral("2030-01-03"));
}

void TestTasks::dueWindows_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("lead");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("due");
    const QDate day(2030, 1, 3);
    auto at = [day](int h, int m, int s = 0, int days = 0) { return QDateTime(day.addDays(days), QTime(h, m, s)); };
    QTest::newRow("timed SMS, a second early") << 3 << 0 << at(9, 59, 59) << false;
    QTest::newRow("timed SMS at its time") << 3 << 0 << at(10, 0) << true;
    QTest::newRow("timed SMS, late start within the hour") << 3 << 0 << at(10, 59) << true;
    QTest::newRow("timed SMS, over an hour late") << 3 << 0 << at(11, 0, 1) << false;
    QTest::newRow("reminder 5 min, before the window") << 0 << 5 << at(9, 53, 59) << false;
    QTest::newRow("reminder 5 min, opening") << 0 << 5 << at(9, 54) << true;
    QTest::newRow("reminder 5 min, last minute") << 0 << 5 << at(10, 1) << true;
    QTest::newRow("reminder 5 min, closed") << 0 << 5 << at(10, 1, 1) << false;
    QTest::newRow("reminder 24 h, the day before") << 0 << 1440 << at(10, 0, 0, -1) << true;
    QTest::newRow("reminder 24 h, two days before") << 0 << 1440 << at(9, 58, 0, -1) << false;
    QTest::newRow("reminder across midnight, the evening before") << 1 << 60 << at(23, 30, 0, -1) << true;
    QTest::newRow("reminder across midnight, after the task") << 1 << 60 << at(0, 21, 30) << false;
}

void TestTasks::dueWindows()
{
    QFETCH(int, type);
    QFETCH(int, lead);
    QFETCH(QDateTime, now);
    QFETCH(bool, due);
    TodayTaskRow row;
    row.TaskType = type;
    row.DesktopInfo = type != 3;
    row.DesktopInfoTime = lead;
    row.Date = QDate(2030, 1, 3);
    row.Time = type == 1 ? QTime(0, 20) : QTime(10, 0);
    QCOMPARE(type == 3 ? TimedSmsIsDue(row, now) : ReminderIsDue(row, now), due);
}

// The due timed SMS of a tick are each marked started with their staged
// numbers and their outcomes written in one transaction afterwards: a tick
// commits each send's numbers and its bookkeeping once.
void TestTasks::dueSendsShareTheirBookkeeping_data()
{
    QTest::addColumn<int>("due");
    QTest::addColumn<int>("failing"); // the sends that fail, from the last
    QTest::newRow("one") << 1 << 0;
    QTest::newRow("five") << 5 << 0;
    QTest::newRow("five, two failing") << 5 << 2;
}

void TestTasks::dueSendsShareTheirBookkeeping()
{
    QFETCH(int, due);
    QFETCH(int, failing);
    QList<int> ids;
    for (int i = 0; i < due; ++i)
        ids << storeTask(QStringLiteral("定时%1").arg(i), TaskKind::TimedSms,
                         once(QDate(2030, 1, 3), QTime(10, 0)), false, 5, {QStringLiteral("1390000000%1").arg(i)},
                         "请于本周付款");
    TaskDueMonitor &m = TaskMonitor();
    m = TaskDueMonitor();
    m.hooks.now = [] { return QDateTime(QDate(2030, 1, 3), QTime(10, 5)); };
    QStringList sentTo;
    m.hooks.sendDueTask = [&](int, const QString &) {
        sentTo << QueryString("select phone from tempMobileAll");
        return sentTo.size() <= due - failing;
    };
    m.LoadTodayTasks();
    sqlite3 *handle = *static_cast<sqlite3 *const *>(DataModule1->ADOConnection1().driver()->handle().data());
    int commits = 0;
    sqlite3_commit_hook(handle, [](void *count) { return ++*static_cast<int *>(count), 0; }, &commits);
    m.TimerTaskTimer();
    sqlite3_commit_hook(handle, nullptr, nullptr);

    QCOMPARE(commits, due + 1);
    QCOMPARE(sentTo.size(), due);
    for (int i = 0; i < due; ++i)
        QCOMPARE(sentTo.at(i), QStringLiteral("1390000000%1").arg(i));
    QCOMPARE(scalar("select count(*) from tTaskChild where bMess=1"), due - failing);
    QCOMPARE(scalar("select count(*) from tTask where Finnish=1"), due - failing);
    QCOMPARE(scalar("select count(*) from tTaskChild where coalesce(bMess,0)=0"), failing);
    // A failed one is not tried again in this run; the others are done.
    m.TimerTaskTimer();
    QCOMPARE(sentTo.size(), due);
}


QTEST_MAIN(TestTasks)
#include "tst_tasks.moc"
