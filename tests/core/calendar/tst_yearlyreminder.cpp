// The yearly reminder of a contact's date: its plan (first and last day,
// the yearly cycle's day, 29 February) and the task handed to the gateway
// peer, kept and marked only when the gateway took it.
#include "calendar/yearlyreminder.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gatewayfixture.h"
#include "gatewaypeer.h"
#include "localservers.h"
#include "programfolder.h"
#include "send/sendengine.h"

#include <QSqlQuery>
#include <QTest>

namespace {

// The rows of tempMobileAll as "phone/iType".
QStringList staged()
{
    // Rows come back ordered by phone so the list compares the same on every run, and a null iType
    // is written as "null" so it cannot be mistaken for 0.
    QStringList rows;
    // The query runs on the program's own connection, so it sees exactly the rows that
    // CreateYearlyReminderTask staged.
    QSqlQuery q(DataModule1->ADOConnection1());
    q.exec("select phone, iType from tempMobileAll order by phone");
    while (q.next())
        rows << q.value(0).toString() + "/" + (q.value(1).isNull() ? QString("null") : q.value(1).toString());
    return rows;
}

} // namespace

class TestYearlyReminder : public QObject {
    Q_OBJECT

    GatewayPeer peer;

private slots:
    // The peer is started once for the whole test case; init only resets it between test
    // functions.
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        // Each test function starts from default hooks, so the fixed today set in
        // yearlyReminderTask cannot leak into another function.
        YearlyReminders() = YearlyReminderHooks();
        ResetGatewayState();
        peer.reset();
        // This account is the same one that yearlyReminderTask hands to UseGatewayPeer.
        peer.setAccount("SN300", "pw3", 800);
    }

    void yearlyPlan_data();
    void yearlyPlan();
    void yearlyReminderTask();
};

void TestYearlyReminder::yearlyPlan_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("years");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QString>("day");
    // This date is not used here; the reference day 2026-06-15 is passed to PlanYearlyReminder
    // directly.
    const QDate today(2026, 6, 15);
    Q_UNUSED(today);
    // 1 August comes after the reference day 15 June, so the first reminder falls in 2026 and
    // three yearly dates end in 2028.
    QTest::newRow("later this year") << "2026-08-01" << 3 << QDate(2026, 8, 1) << QDate(2028, 8, 1) << "0801";
    // A date equal to the reference day still counts for this year, so with one year the start and
    // the end are both the reference day.
    QTest::newRow("today") << "2026-06-15" << 1 << QDate(2026, 6, 15) << QDate(2026, 6, 15) << "0615";
    // 1 May is before 15 June, so this year is skipped: the plan starts in 2027, and two dates end
    // in 2028.
    QTest::newRow("passed") << "2026-05-01" << 2 << QDate(2027, 5, 1) << QDate(2028, 5, 1) << "0501";
    // Only the month and day of the given date are used; a birth year far in the past still gives
    // a first reminder in 2026.
    QTest::newRow("birth year") << "1980-12-24" << 1 << QDate(2026, 12, 24) << QDate(2026, 12, 24) << "1224";
    // 2027 and 2029 are not leap years, so both the start and the end fall on 28 February, while
    // the cycle day keeps "0229".
    QTest::newRow("29 February") << "2000-02-29" << 3 << QDate(2027, 2, 28) << QDate(2029, 2, 28) << "0229";
}

void TestYearlyReminder::yearlyPlan()
{
    QFETCH(QString, date);
    QFETCH(int, years);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QString, day);
    YearlyReminderPlan plan;
    QVERIFY(PlanYearlyReminder(date, "生日", years, QTime(8, 30, 15), QDate(2026, 6, 15), &plan));
    QCOMPARE(plan.taskName, "生日提醒," + date);
    QCOMPARE(plan.start, start);
    QCOMPARE(plan.end, end);
    QCOMPARE(plan.cycleDay, day);
    QCOMPARE(plan.time, QTime(8, 30));
    QCOMPARE(plan.dates.size(), years);
    // Month 13 is not a valid date, so planning fails.
    QVERIFY(!PlanYearlyReminder("2026-13-01", "生日", 1, QTime(8, 0), QDate(2026, 6, 15), &plan));
}

void TestYearlyReminder::yearlyReminderTask()
{
    ProgramFolder folder;
    QVERIFY(execAll({"insert into TableContacts (ContactID, ContactName, ContactMobil1) values (7, '张三', '13800000007')"}));
    UseGatewayPeer(peer, "SN300", "pw3", 800);
    // Short retry waits keep the refused-send case quick.
    SendRetryDelayMs = 10;
    CompanySignature.clear();
    // A fixed today makes the submitted start and end dates 2026-08-01 and 2028-08-01.
    YearlyReminders().today = [] { return QDate(2026, 6, 15); };
    auto marked = [] { return QueryInteger("select bReadonly1 from TableContacts where ContactID=7"); };
    // Collects every SENDTASK request from the peer's transcript, leaving out its first field and
    // joining the rest with "|", so that it can be compared with the task string.
    auto submitted = [this] {
        QStringList fields;
        for (const GatewayPeer::Request &r : peer.transcript())
            if (r.word == "SENDTASK")
                fields << QStringList(r.fields.mid(1)).join('|');
        return fields;
    };
    // The fields that are expected: the mobile, the content, two flags of 1, cycle day 0801, time
    // 0830, a start and an end at midnight, and the count of 3 years.
    const QString task = "13800000007|生日快乐|1|1|0801|0830|20260801000000|20280801000000|3";

    // The gateway refuses: the recipient was staged, no task kept, nothing marked.
    peer.setFault("SENDTASK", GatewayPeer::Fault::WordErr);
    // The fault is still set here, so the gateway refuses this submission.
    CreateYearlyReminderTask("13800000007", "1990-08-01", "生日", 3, QTime(8, 30), "生日快乐", 1, "7", "张三");
    // The recipient is staged with iType 0 even though the gateway refuses the task.
    QCOMPARE(staged(), QStringList{"13800000007/0"});
    // contains rather than an exact match, so the check holds however many times the submission
    // was tried.
    QVERIFY(submitted().contains(task));
    QCOMPARE(QueryInteger("select count(*) from tTask"), 0);
    QCOMPARE(marked(), 0);

    // The gateway takes it: the task is kept with its recipient and its
    // three dates, and the contact's date is marked.
    peer.clearFaults();
    peer.clearTranscript();
    CreateYearlyReminderTask("13800000007", "1990-08-01", "生日", 3, QTime(8, 30), "生日快乐", 1, "7", "张三");
    // The gateway is asked exactly once, with the same fields as in the refused run.
    QCOMPARE(submitted(), QStringList{task});
    QCOMPARE(QueryString("select Subject||'|'||TaskType||'|'||SMSContent||'|'||Finnish from tTask"),
             QString("生日提醒,1990-08-01|1|生日快乐|1"));
    QCOMPARE(QueryString("select group_concat(dSendDate) from (select dSendDate from tTaskChild order by dSendDate)"),
             QString("2026-08-01,2027-08-01,2028-08-01"));
    QCOMPARE(QueryString("select cMobile||'|'||contactId||'|'||contactName||'|'||bSuccess from tTaskMobile"),
             QString("13800000007|7|张三|1"));
    QCOMPARE(marked(), 1);

    // A date that is not a date stages nothing and submits nothing.
    ExecSqlStatement("delete from tempMobileAll");
    CreateYearlyReminderTask("13800000007", "19900801x", "生日", 3, QTime(8, 30), "x", 1, "7", "张三");
    QVERIFY(staged().isEmpty());
    // The single SENDTASK is still the one from the accepted run; no new submission was made.
    QCOMPARE(submitted().size(), 1);
    // The message quotes the bad date as it was given.
    QCOMPARE(folder.takeMessages().last(), QString("'19900801x'不是有效的日期"));
}

QTEST_MAIN(TestYearlyReminder)

#include "tst_yearlyreminder.moc"
