// The task engine against the gateway peer: a task submitted without
// questions (the contact's yearly reminder), a task's SENDTASK and its SMS
// reminder whose answers were lost (judged by the balance, charged once,
// settled later; also after a kill), a failed save that keeps the task, and
// the due tasks with an injected clock: which are due, the timer's timed
// sends and their shared bookkeeping.
#include "appfiles.h"
#include "calendar/yearlyreminder.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewayfixture.h"
#include "gatewaypeer.h"
#include "gateway/httpgateway.h"
#include "messagebox.h"
#include "programfolder.h"
#include "send/recordwriter.h"
#include "sendchild.h"
#include "send/sendengine.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "send/tasks.h"
#include "taskfixture.h"
#include "testdefaults.h"

#include <QFile>
#include <QRegularExpression>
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
    void lostAnswerChargedOnce_data();
    void lostAnswerChargedOnce();
    void killedWhileAPacketWaits();
    void reminderGoesOnce_data();
    void reminderGoesOnce();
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

namespace {

const QString InDoubtBox = QStringLiteral("系统无法得到最后一批的状态,如果余额变化了就说明发送成功");
const QString SettledBox = QStringLiteral("为避免多发现象，已刷新发送成功记录");

void UseHttp()
{
    HttpMode = true;
    HttpGateway::InitPass(QString(), QString());
    HttpGateway::Init("1", QString(), "0");
}

// A send-SMS task to the staged numbers, once on 2030-01-03 at 10:00,
// stored as the wizard stores it before it submits it.
TaskSubmission StoredTask()
{
    TaskSubmission submission;
    submission.Task.Subject = "促销任务";
    submission.Task.TaskType = TaskKind::SendSms;
    submission.Task.Schedule = once(QDate(2030, 1, 3), QTime(10, 0));
    submission.Task.SMSContent = "hello";
    submission.prepare();
    SaveTaskRecord(submission.Task, submission.Dates, 0, false, Now);
    return submission;
}

// The task as stored: finished, its occurrences done, its numbers taken.
QVariantList TaskState(int id)
{
    return {QueryInteger("select Finnish from tTask where SchedulerID=?", {id}),
            QueryInteger("select count(*) from tTaskChild where bMess=1 and SchedulerID=?", {id}),
            QueryInteger("select count(*) from tTaskMobile where bSuccess=1 and SchedulerID=?", {id})};
}

// n numbers of 11 digits from first on.
QStringList Numbers(qint64 first, int n)
{
    QStringList numbers;
    for (int i = 0; i < n; ++i)
        numbers << QString::number(first + i);
    return numbers;
}

bool RecoveryFilesGone()
{
    for (const QString &name : {ErrMobileCountFile(), ErrMobileFile(), ErrMobileIdFile()})
        if (QFile::exists(AppFile(name)))
            return false;
    return true;
}

} // namespace

// A task's SENDTASK whose answer was lost goes once, in both modes: the
// balance judges it at once when it can be read; else it stays in doubt
// naming the task (stored as not submitted, the summary says so) until the
// gateway answers again, and the task is then stored as submitted when the
// gateway took it.
void TestTasks::lostAnswerChargedOnce_data()
{
    QTest::addColumn<bool>("http");
    QTest::addColumn<Fault>("fault");       // on SENDTASK
    QTest::addColumn<bool>("unreachable"); // logins refused from SENDTASK on, until the test lets the gateway answer
    QTest::addColumn<bool>("elsewhere");   // something else charged before the gateway answers again

    QTest::newRow("HTTP, POST carried out, connection closed: the balance tells")
        << true << Fault::Close << false << false;
    QTest::newRow("HTTP, POST carried out, connection closed, logins refused, then answering")
        << true << Fault::Close << true << false;
    QTest::newRow("socket, connection closed: the balance tells") << false << Fault::Close << false << false;
    QTest::newRow("socket, carried out, no answer, logins refused, then answering")
        << false << Fault::Silent << true << false;
    QTest::newRow("socket, never got, logins refused, then answering") << false << Fault::Lost << true << false;
    QTest::newRow("socket, carried out, no answer, logins refused, something else charged: told")
        << false << Fault::Silent << true << true;
}

void TestTasks::lostAnswerChargedOnce()
{
    QFETCH(bool, http);
    QFETCH(Fault, fault);
    QFETCH(bool, unreachable);
    QFETCH(bool, elsewhere);
    if (http)
        UseHttp();
    ReplyTimeout = 1; // a held answer is waited out
    UnconfirmedBatchRetryMs = 60000;
    const int start = peer.balance();
    const bool carried = fault != Fault::Lost;
    stage(Numbers(13900000100, 50));
    TaskSubmission submission = StoredTask();
    const int id = submission.Task.SchedulerID;
    QVERIFY(id > 0);
    folder->takeMessages();
    peer.setFault("SENDTASK", fault, 0, 1);
    std::unique_ptr<WhenReceived> refuse;
    if (unreachable)
        refuse = std::make_unique<WhenReceived>(peer, "SENDTASK", 1, [&] { peer.setFault("LOGIN", Fault::WordErr); });

    int sent = -1;
    QCOMPARE(submission.submitTaskSms(WindowRef(), &sent), !unreachable);
    refuse.reset();
    QCOMPARE(sent, unreachable ? 0 : 50);
    const QStringList shown = folder->takeMessages();
    QCOMPARE(shown.contains(InDoubtBox), unreachable);
    const QString summary = shown.filter(QRegularExpression("^成功发送")).value(0);
    QCOMPARE(summary.section('\n', 0, 0), unreachable ? QString("成功发送0条,失败50条。") : QString("成功发送50条。"));
    if (unreachable)
        QVERIFY2(summary.contains("请不要重新提交这个任务") && !summary.contains("发送失败记录"), qPrintable(summary));
    QCOMPARE(TaskState(id), unreachable ? (QVariantList{0, 0, 0}) : (QVariantList{1, 1, 50}));
    TBatchInDoubt doubt;
    QCOMPARE(ReadBatchInDoubt(&doubt), unreachable);
    if (unreachable) {
        QCOMPARE(doubt.TaskId, id);
        QVERIFY(doubt.TaskRest);
        QCOMPARE(doubt.Numbers.size(), 50);
        // The start-up look while the gateway still refuses: nothing changes.
        SettleUnconfirmedBatch(true);
        QVERIFY(ReadBatchInDoubt(&doubt));

        // The gateway answers again: the look settles it; a balance
        // something else moved can only say that it cannot tell.
        peer.clearFaults();
        if (elsewhere)
            peer.setBalance(peer.balance() - 7);
        SettleUnconfirmedBatch(true);
        const QStringList told = folder->takeMessages();
        QCOMPARE(told.contains(SettledBox), carried && !elsewhere);
        QCOMPARE(told.filter("任务“促销任务”的短信是否已提交到网关无法确定").size(), elsewhere ? 1 : 0);
        QCOMPARE(TaskState(id), carried && !elsewhere ? (QVariantList{1, 1, 50}) : (QVariantList{0, 0, 0}));
    }
    QVERIFY(RecoveryFilesGone());
    // One SENDTASK, charged once.
    QCOMPARE(sendTasks(peer).size(), 1);
    QCOMPARE(peer.balance(), start - (carried ? 50 : 0) - (elsewhere ? 7 : 0));
}

// Killed while the gateway holds back the answer to the task's SENDTASK it
// took: the task was stored before it went, and the next start's look
// stores it as submitted.
void TestTasks::killedWhileAPacketWaits()
{
    const int start = peer.balance();
    stage(Numbers(13900000100, 30));
    peer.setFault("SENDTASK", Fault::Silent);
    QVERIFY(KillSendChild(TChildSend::Task, folder->path(), peer, "DEMO", "demo",
                          [&] { return sendTasks(peer).size() >= 1; }));
    QCOMPARE(peer.balance(), start - 30);
    const int id = scalar("select max(SchedulerID) from tTask");
    QVERIFY(id > 0);
    QCOMPARE(TaskState(id), (QVariantList{0, 0, 0}));
    peer.clearFaults();
    SettleUnconfirmedBatch(true);
    QVERIFY(folder->takeMessages().contains(SettledBox));
    QCOMPARE(TaskState(id), (QVariantList{1, 1, 30}));
    QVERIFY(RecoveryFilesGone());
    QCOMPARE(sendTasks(peer).size(), 1);
}

// The SMS reminder's own SENDTASK goes once; an answer that was lost is
// judged by the balance read before it.
void TestTasks::reminderGoesOnce_data()
{
    QTest::addColumn<bool>("http");
    QTest::addColumn<bool>("unreachable"); // logins refused from SENDTASK on
    QTest::newRow("socket, connection closed") << false << false;
    QTest::newRow("HTTP, connection closed") << true << false;
    QTest::newRow("socket, connection closed, logins refused") << false << true;
}

void TestTasks::reminderGoesOnce()
{
    QFETCH(bool, http);
    QFETCH(bool, unreachable);
    if (http)
        UseHttp();
    const int start = peer.balance();
    TaskSubmission submission;
    submission.Task.Subject = "开会";
    submission.Task.TaskType = TaskKind::WorkReminder;
    submission.Task.Schedule = once(QDate(2030, 1, 3), QTime(10, 0));
    submission.Task.SmsInfo = true;
    submission.Task.SMSInfoTime = 5;
    submission.Task.SmsInfoMobile = "13900000001\n13900000002\n13900000003";
    submission.prepare();
    peer.setFault("SENDTASK", Fault::Close, 0, 1);
    std::unique_ptr<WhenReceived> refuse;
    if (unreachable)
        refuse = std::make_unique<WhenReceived>(peer, "SENDTASK", 1, [&] { peer.setFault("LOGIN", Fault::WordErr); });
    QCOMPARE(submission.submitReminder(), !unreachable);
    refuse.reset();
    QCOMPARE(folder->takeMessages().contains(InDoubtBox), unreachable);
    QCOMPARE(sendTasks(peer).size(), 1);
    QCOMPARE(peer.balance(), start - 3);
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


SEND_CHILD_TEST_MAIN(TestTasks)
#include "tst_tasks.moc"
