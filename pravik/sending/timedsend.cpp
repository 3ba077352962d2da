/*
 * Runs the timed-send dialog, which picks a day and a five-minute slot, refuses a moment before
 * the clock's "now", and starts the opener's send with that moment. The constructor selects the
 * first slot that is not already past. Button1Click writes the schedule into the shared send-state
 * fields, calls SendNow once, clears the fields again and closes. RunTimedSend wraps the caller's
 * send so that it can tell whether "确定" got as far as starting it.
 */
#include "sending/timedsend.h"

#include "delphiformat.h"
#include "messagebox.h"
#include "send/sendstate.h"
#include "widgets/modalwindows.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The minute list holds 60 / 5 = 12 entries, and SetChosenMoment maps a minute to its entry by
// dividing by this value.
constexpr int SlotMinutes = 5;

} // namespace

// Example: 2024-12-31 23:55 gives "#args#20241231235500". The seconds are always written as "00",
// whatever the moment holds.
QString ScheduleArgsText(const QDateTime &moment)
{
    return QStringLiteral("#args#") + FormatDateTime(QStringLiteral("yyyymmddhhnn"), moment) + QStringLiteral("00");
}

QString ScheduleTimeText(const QDateTime &moment)
{
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), moment) + QStringLiteral(":00");
}

// An empty clock is replaced by the system clock here, so m_clock can always be called without a
// check.
TFormTimerSend::TFormTimerSend(QWidget *parent, std::function<QDateTime()> clock)
    : QDialog(parent), m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("FormTimerSend"));
    setWindowTitle(QStringLiteral("定时发送"));

    MonthCalendar1 = new QCalendarWidget(this);
    MonthCalendar1->setObjectName(QStringLiteral("MonthCalendar1"));
    MonthCalendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);

    GroupBox1 = new QGroupBox(QStringLiteral("时间"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (int h = 0; h < 24; ++h)
        ComboBox1->addItem(QString::number(h));
    ComboBox2 = new QComboBox(GroupBox1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    for (int m = 0; m < 60; m += SlotMinutes)
        ComboBox2->addItem(QString::number(m));
    auto *hourLabel = new QLabel(QStringLiteral("时"), GroupBox1);
    hourLabel->setObjectName(QStringLiteral("Label1"));
    auto *minuteLabel = new QLabel(QStringLiteral("分"), GroupBox1);
    minuteLabel->setObjectName(QStringLiteral("Label2"));
    auto *timeRow = new QHBoxLayout(GroupBox1);
    timeRow->addWidget(ComboBox1);
    timeRow->addWidget(hourLabel);
    timeRow->addWidget(ComboBox2);
    timeRow->addWidget(minuteLabel);
    timeRow->addStretch(1);

    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(MonthCalendar1);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    // Start on the first slot that is not in the past (the next day after 23:55).
    const QDateTime now = m_clock();
    const qint64 slotSeconds = SlotMinutes * 60;
    const qint64 sinceMidnight = QTime(0, 0).msecsTo(now.time());
    // This is a ceiling division in milliseconds. At 09:03:20 it gives (32,600,000 + 299,999) /
    // 300,000 = 109 slots, which is 09:05. At exactly 09:05:00 it also gives 109, so a slot that
    // starts now is kept. At 23:57 it gives 288 slots, and addSecs carries that to 00:00 of the
    // next day.
    const qint64 slot = (sinceMidnight + slotSeconds * 1000 - 1) / (slotSeconds * 1000);
    const QDateTime first = QDateTime(now.date(), QTime(0, 0)).addSecs(slot * slotSeconds);
    SetChosenMoment(first.date(), first.time().hour(), first.time().minute());
}

QDateTime TFormTimerSend::ChosenMoment() const
{
    // The hour and minute are read from the combo texts, so the minute is always one of the slot
    // values.
    return QDateTime(MonthCalendar1->selectedDate(),
                     QTime(ComboBox1->currentText().toInt(), ComboBox2->currentText().toInt(), 0));
}

void TFormTimerSend::SetChosenMoment(const QDate &day, int hour, int minute)
{
    MonthCalendar1->setSelectedDate(day);
    ComboBox1->setCurrentIndex(qBound(0, hour, 23));
    // The minute is rounded down to its slot. For example, 37 gives index 7, which shows "35".
    ComboBox2->setCurrentIndex(qBound(0, minute, 59) / SlotMinutes);
}

bool TFormTimerSend::Button1Click()
{
    // This guard catches a second click that arrives while SendNow is still running.
    if (m_sending)
        return false;
    const QDateTime moment = ChosenMoment();
    // The chosen moment has 0 seconds, so at 09:05:30 the 09:05 slot counts as past and is
    // refused. A moment equal to "now" is accepted.
    if (m_clock() > moment) {
        MsgBox::Show(QStringLiteral("定时发送时间应大于等于当前时间"), QStringLiteral("提示"), MsgBox::Ok,
                     MsgBox::Information, this);
        return false;
    }
    // Without a send function the dialog stays open and nothing is written to the send state.
    if (!SendNow)
        return false;

    const TimedSchedule schedule{moment, ScheduleArgsText(moment), ScheduleTimeText(moment)};
    ScheduleArgs = schedule.args;
    // The personalised list keeps the time itself, so it receives an empty ScheduleTime and only
    // ScheduleArgs.
    ScheduleTime = Opener == TimedSendOpener::PersonalisedList ? QString() : schedule.time;
    // TaskScheduleArgs is emptied first, so only this dialog's schedule is set while SendNow runs.
    TaskScheduleArgs.clear();

    // The send lets pending events run; a second "确定" meanwhile does nothing.
    m_sending = true;
    Button1->setEnabled(false);
    SendNow(schedule);
    ScheduleArgs.clear();
    ScheduleTime.clear();
    m_sending = false;
    Button1->setEnabled(true);
    accept();
    return true;
}

// The dialog lives on this stack frame, so the wrapper's references to started and send stay valid
// for its whole life. With an empty send, SendNow stays empty and the result is always false.
bool RunTimedSend(QWidget *parent, TimedSendOpener opener, std::function<void(const TimedSchedule &)> send,
                  std::function<QDateTime()> clock)
{
    bool started = false;
    TFormTimerSend dialog(parent, std::move(clock));
    dialog.Opener = opener;
    if (send) {
        dialog.SendNow = [&started, &send](const TimedSchedule &schedule) {
            started = true;
            send(schedule);
        };
    }
    ExecModal(dialog);
    return started;
}
