// The timed send dialog: the schedule texts, the refusal of a past moment
// against an injected clock, and the hand-over to the opening sender's send.
#include "messagebox.h"
#include "send/sendstate.h"
#include "sending/timedsend.h"
#include "widgets/modalwindows.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

namespace {

// Parses a test moment down to the millisecond, so a row can put the clock one millisecond past a
// slot; text not in exactly this form gives an invalid QDateTime.
QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// What the sender saw of the send state while its send ran.
struct SeenBySender {
    // Counts how often the sender ran, so a refused click can be shown to have sent nothing.
    int calls = 0;
    // Copies of the global send state taken while the send runs, to compare with what is left in
    // those globals after the click returns.
    QString scheduleArgs, scheduleTime, taskScheduleArgs;
    // The schedule passed in as an argument, kept apart from the globals because the personalised
    // list gets the time only this way.
    TimedSchedule schedule;
};

std::function<void(const TimedSchedule &)> recordingSend(SeenBySender &seen)
{
    // Captures by reference, so the SeenBySender must still exist whenever the dialog calls
    // SendNow.
    return [&seen](const TimedSchedule &schedule) {
        ++seen.calls;
        seen.scheduleArgs = ScheduleArgs;
        seen.scheduleTime = ScheduleTime;
        seen.taskScheduleArgs = TaskScheduleArgs;
        seen.schedule = schedule;
    };
}

} // namespace

class TestTimedSend : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row, so no row sees another
    // row's leftovers.
    void init()
    {
        // Message boxes are recorded rather than shown, and the record is emptied for each row, so
        // counts such as recorded().size() == 1 refer to this row only.
        MsgBox::setRecording(true);
        MsgBox::clearRecorded();
        // Clears the global schedule fields, so the emptiness checks after a click prove that the
        // dialog cleared them.
        ClearScheduleFields();
        ModalStandIn::clear();
    }

    void scheduleTexts_data();
    void scheduleTexts();
    void lists();
    void firstSlot_data();
    void firstSlot();
    void pastMomentRefused_data();
    void pastMomentRefused();
    void scheduleGoesToTheSender_data();
    void scheduleGoesToTheSender();
    void secondClickDuringSendIgnored();
    void runTimedSend();
};

void TestTimedSend::scheduleTexts_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("time");
    // The args text is "#args#" followed by yyyyMMddhhmmss, and the time text is yyyy-MM-dd
    // hh:mm:ss.
    QTest::newRow("5 March 9:05") << at("2025-03-05 09:05:00.000") << "#args#20250305090500" << "2025-03-05 09:05:00";
    QTest::newRow("midnight, new year") << at("2026-01-01 00:00:00.000") << "#args#20260101000000"
                                        << "2026-01-01 00:00:00";
    QTest::newRow("last slot, leap day") << at("2024-02-29 23:55:00.000") << "#args#20240229235500"
                                         << "2024-02-29 23:55:00";
    // Both texts cut the seconds and milliseconds to zero rather than rounding: 12:40:59.999
    // becomes 12:40:00, not 12:41:00.
    QTest::newRow("seconds dropped") << at("2025-11-30 12:40:59.999") << "#args#20251130124000" << "2025-11-30 12:40:00";
}

void TestTimedSend::scheduleTexts()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, args);
    QFETCH(QString, time);
    QCOMPARE(ScheduleArgsText(moment), args);
    QCOMPARE(ScheduleTimeText(moment), time);
}

void TestTimedSend::lists()
{
    // The clock is injected as a callable, so the dialog never reads the real time.
    TFormTimerSend dialog(nullptr, [] { return at("2025-03-05 09:00:00.000"); });
    QCOMPARE(dialog.windowTitle(), QStringLiteral("定时发送"));
    QStringList hours, minutes;
    for (int i = 0; i < dialog.ComboBox1->count(); ++i)
        hours << dialog.ComboBox1->itemText(i);
    for (int i = 0; i < dialog.ComboBox2->count(); ++i)
        minutes << dialog.ComboBox2->itemText(i);
    // Hours run 0 to 23 without leading zeros, which gives 24 entries.
    QCOMPARE(hours.size(), 24);
    QCOMPARE(hours.first(), "0");
    QCOMPARE(hours.last(), "23");
    // Minutes come in 5-minute steps, 12 entries, also without padding.
    QCOMPARE(minutes.join(','), "0,5,10,15,20,25,30,35,40,45,50,55");
    // As the default button, Button1 is the one Enter presses.
    QVERIFY(dialog.Button1->isDefault());
}

void TestTimedSend::firstSlot_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("shown");
    // The first shown moment rounds the clock up to the next 5-minute mark, and a moment exactly
    // on a mark stays as it is.
    QTest::newRow("on a slot") << at("2025-03-05 09:05:00.000") << at("2025-03-05 09:05:00.000");
    // One millisecond past 09:05 already moves the shown moment on to 09:10.
    QTest::newRow("just past a slot") << at("2025-03-05 09:05:00.001") << at("2025-03-05 09:10:00.000");
    QTest::newRow("within the hour's last slot") << at("2025-03-05 09:57:10.000") << at("2025-03-05 10:00:00.000");
    // Rounding up from 23:55:30 on 31 December carries over into the next day and the next year.
    QTest::newRow("after the day's last slot") << at("2025-12-31 23:55:30.000") << at("2026-01-01 00:00:00.000");
}

void TestTimedSend::firstSlot()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, shown);
    TFormTimerSend dialog(nullptr, [now] { return now; });
    QCOMPARE(dialog.ChosenMoment(), shown);
}

void TestTimedSend::pastMomentRefused_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("chosen");
    QTest::addColumn<bool>("accepted");
    // Equal to the clock is accepted; the check refuses only moments strictly before it.
    QTest::newRow("now itself") << at("2025-03-05 09:05:00.000") << at("2025-03-05 09:05:00.000") << true;
    QTest::newRow("slot passed a second ago") << at("2025-03-05 09:05:01.000") << at("2025-03-05 09:05:00.000")
                                              << false;
    // A chosen slot always has zero seconds and milliseconds, so even a clock 1 ms later makes it
    // past and refused.
    QTest::newRow("slot passed a millisecond ago") << at("2025-03-05 09:05:00.001") << at("2025-03-05 09:05:00.000")
                                                   << false;
    QTest::newRow("next slot") << at("2025-03-05 09:05:01.000") << at("2025-03-05 09:10:00.000") << true;
    // The date takes part in the comparison, not the hour alone: 23:55 yesterday is refused and
    // 00:00 tomorrow is accepted.
    QTest::newRow("yesterday, later hour") << at("2025-03-05 09:05:00.000") << at("2025-03-04 23:55:00.000") << false;
    QTest::newRow("tomorrow, earlier hour") << at("2025-03-05 09:05:00.000") << at("2025-03-06 00:00:00.000") << true;
}

void TestTimedSend::pastMomentRefused()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, chosen);
    QFETCH(bool, accepted);
    TFormTimerSend dialog(nullptr, [now] { return now; });
    SeenBySender seen;
    dialog.SendNow = recordingSend(seen);
    // Only the date, hour and minute can be set, so the chosen moment always has zero seconds.
    dialog.SetChosenMoment(chosen.date(), chosen.time().hour(), chosen.time().minute());
    // Seeded after the dialog exists, so a refusal can be shown to leave it untouched.
    TaskScheduleArgs = "#args#task";

    QCOMPARE(dialog.Button1Click(), accepted);
    QCOMPARE(seen.calls, accepted ? 1 : 0);
    // A refused click leaves the result at QDialog's starting value, Rejected; only acceptance
    // changes it.
    QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
    if (accepted) {
        QVERIFY(MsgBox::recorded().isEmpty());
        return;
    }
    QCOMPARE(MsgBox::recorded().size(), 1);
    QCOMPARE(MsgBox::recorded().first().text, QStringLiteral("定时发送时间应大于等于当前时间"));
    // A refusal changes nothing.
    QCOMPARE(TaskScheduleArgs, "#args#task");
    QVERIFY(ScheduleArgs.isEmpty());
}

void TestTimedSend::scheduleGoesToTheSender_data()
{
    QTest::addColumn<int>("opener");
    QTest::addColumn<QString>("timeInSendState");
    // For the compose window and the multimedia sender, ScheduleTime holds the chosen time while
    // the send runs.
    QTest::newRow("compose window") << int(TimedSendOpener::SmsSender) << "2025-03-05 09:05:00";
    QTest::newRow("multimedia sender") << int(TimedSendOpener::MultimediaSender) << "2025-03-05 09:05:00";
    // For the personalised list, ScheduleTime stays empty during the send, and the time reaches it
    // only through the schedule argument.
    QTest::newRow("personalised list keeps the time itself") << int(TimedSendOpener::PersonalisedList) << "";
}

void TestTimedSend::scheduleGoesToTheSender()
{
    QFETCH(int, opener);
    QFETCH(QString, timeInSendState);
    TFormTimerSend dialog(nullptr, [] { return at("2025-03-05 08:00:00.000"); });
    dialog.Opener = TimedSendOpener(opener);
    SeenBySender seen;
    dialog.SendNow = recordingSend(seen);
    dialog.SetChosenMoment(QDate(2025, 3, 5), 9, 5);
    // A stale value that must not reach the sender: the click clears TaskScheduleArgs before
    // SendNow runs.
    TaskScheduleArgs = "#args#left over";

    QVERIFY(dialog.Button1Click());
    QCOMPARE(seen.calls, 1);
    QCOMPARE(seen.scheduleArgs, "#args#20250305090500");
    QCOMPARE(seen.scheduleTime, timeInSendState);
    QCOMPARE(seen.taskScheduleArgs, QString());
    QCOMPARE(seen.schedule.args, "#args#20250305090500");
    QCOMPARE(seen.schedule.time, "2025-03-05 09:05:00");
    // No later send inherits the schedule.
    QVERIFY(ScheduleArgs.isEmpty());
    QVERIFY(ScheduleTime.isEmpty());
}

void TestTimedSend::secondClickDuringSendIgnored()
{
    TFormTimerSend dialog(nullptr, [] { return at("2025-03-05 08:00:00.000"); });
    dialog.SetChosenMoment(QDate(2025, 3, 5), 9, 0);
    int calls = 0;
    // Starts as true, so the final check fails unless the nested click really ran and returned
    // false.
    bool nested = true;
    dialog.SendNow = [&](const TimedSchedule &) {
        ++calls;
        // The button is disabled while the send runs; the nested Button1Click below must still
        // refuse on its own.
        QVERIFY(!dialog.Button1->isEnabled());
        nested = dialog.Button1Click();
    };
    QVERIFY(dialog.Button1Click());
    QCOMPARE(calls, 1);
    QVERIFY(!nested);
}

void TestTimedSend::runTimedSend()
{
    // A fixed clock at 08:00 makes 07:55 past and 08:00 valid.
    const auto clock = [] { return at("2025-03-05 08:00:00.000"); };
    int calls = 0;
    const auto send = [&calls](const TimedSchedule &) { ++calls; };

    // Cancel: nothing sent.
    ModalStandIn::answer<TFormTimerSend>([](TFormTimerSend &dialog) {
        // Button2 cancels, so the result stays Rejected and RunTimedSend returns false without
        // sending.
        QTest::mouseClick(dialog.Button2, Qt::LeftButton);
        return dialog.result();
    });
    QVERIFY(!RunTimedSend(nullptr, TimedSendOpener::SmsSender, send, clock));
    QCOMPARE(calls, 0);

    // A past moment first, then a valid one: one send.
    ModalStandIn::answer<TFormTimerSend>([](TFormTimerSend &dialog) {
        // 07:55 is before the 08:00 clock, so this click is refused with one message and the
        // dialog stays open for a second try.
        dialog.SetChosenMoment(QDate(2025, 3, 5), 7, 55);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        // Equal to the clock, so this click is accepted and sends once; the single recorded
        // message shows that the accepted click warned of nothing.
        dialog.SetChosenMoment(QDate(2025, 3, 5), 8, 0);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        return dialog.result();
    });
    QVERIFY(RunTimedSend(nullptr, TimedSendOpener::SmsSender, send, clock));
    QCOMPARE(calls, 1);
    QCOMPARE(MsgBox::recorded().size(), 1);
}

QTEST_MAIN(TestTimedSend)
#include "tst_timedsend.moc"
