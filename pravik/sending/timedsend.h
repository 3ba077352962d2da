#pragma once
// The timed send "定时发送": the one dialog through which every sender
// schedules its message for a later moment. The user picks a day and a
// five-minute slot; the dialog refuses a moment in the past, writes the
// schedule into the send state (sendstate.h) and starts the opening sender's
// own send, which the gateway then holds until that moment.
//
//   ScheduleArgs = "#args#" + yyyyMMddhhmm + "00"     (e.g. "#args#20250305090500")
//   ScheduleTime = "yyyy-MM-dd hh:mm:00"               (e.g. "2025-03-05 09:05:00")
//
// The opener hands the dialog its send as a function; the dialog knows no
// sender window. That function prepares the record (CurrentSmsRecord), calls
// SendEntry or the sender's SendNow, and refreshes its drafts node when it
// came from a draft. It is called once, synchronously; when it returns, the
// schedule fields are cleared again, so that no later send (an auto-reply, a
// task) inherits the schedule.
#include <QDateTime>
#include <QDialog>
#include <QString>

#include <functional>

class QCalendarWidget;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

// "#args#" + yyyyMMddhhmm + "00" for the moment (its seconds are not used).
QString ScheduleArgsText(const QDateTime &moment);
// "yyyy-MM-dd hh:mm:00" for the moment.
QString ScheduleTimeText(const QDateTime &moment);

// Who opened the dialog decides where the schedule time goes.
enum class TimedSendOpener {
    SmsSender,        // the compose window: ScheduleArgs and ScheduleTime
    PersonalisedList, // the personalised list: ScheduleArgs only; the list keeps the time itself
    MultimediaSender, // MMS, e-mail and voice, fax: ScheduleArgs and ScheduleTime
};

struct TimedSchedule {
    QDateTime moment; // the chosen day and slot, 0 seconds
    QString args;     // ScheduleArgsText(moment)
    QString time;     // ScheduleTimeText(moment)
};

class TFormTimerSend : public QDialog {
    Q_OBJECT
public:
    // clock gives "now" (the system clock when empty); the calendar starts on
    // its day and the lists on the first slot that is not in the past.
    explicit TFormTimerSend(QWidget *parent = nullptr, std::function<QDateTime()> clock = {});

    QCalendarWidget *MonthCalendar1 = nullptr;
    QGroupBox *GroupBox1 = nullptr; // "时间"
    QComboBox *ComboBox1 = nullptr; // hours "0".."23" ("时")
    QComboBox *ComboBox2 = nullptr; // minutes "0", "5", .. "55" ("分")
    QPushButton *Button1 = nullptr; // "确定" (default)
    QPushButton *Button2 = nullptr; // "取消"

    TimedSendOpener Opener = TimedSendOpener::SmsSender;
    // The opening sender's send; called once by a successful "确定".
    std::function<void(const TimedSchedule &)> SendNow;

    // The moment the calendar and the two lists show.
    QDateTime ChosenMoment() const;
    // Shows a day and a slot (minute rounded down to the slot).
    void SetChosenMoment(const QDate &day, int hour, int minute);

    // "确定": refuses a past moment with "定时发送时间应大于等于当前时间"
    // (the dialog stays open); otherwise writes the schedule, runs SendNow,
    // clears the schedule again and closes. True when the send was started.
    bool Button1Click();

private:
    std::function<QDateTime()> m_clock;
    bool m_sending = false;
};


// Opens the dialog modally for opener with its send and frees it; clock as
// for the dialog. True when the send was started.
bool RunTimedSend(QWidget *parent, TimedSendOpener opener, std::function<void(const TimedSchedule &)> send,
                  std::function<QDateTime()> clock = {});
