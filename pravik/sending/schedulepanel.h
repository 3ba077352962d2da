#pragma once
// The schedule "日程表" (panel 3): every occurrence of every task as an event
// in a calendar of our own with a day, a week and a month view, a date
// navigator beside it, and the day headers with the lunar date (lunarcalendar.h,
// TaskDayHeaderText). Double click or the menu opens the task wizard for a
// new task (on the chosen day and time) or for the selected event's task.
#include "widgets/embeddedpanel.h"
#include "send/tasks.h"

#include <QDate>
#include <QTime>

class QCalendarWidget;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QToolButton;
class QGridLayout;

// The calendar: one cell per day of the view (1, 7 or 42), each a header and
// a list of the day's events in time order. The day view's list is a time
// grid (taskdaygrid.h): its rows are the half-hour slots, so that a new task
// can start at a chosen time, and each event is drawn at its own time.
class TaskCalendarView : public QWidget {
    Q_OBJECT
public:
    enum Mode { DayView, WeekView, MonthView };
    explicit TaskCalendarView(QWidget *parent = nullptr);

    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    void setDate(const QDate &date);
    QDate date() const { return m_date; }
    // The first and last day the view shows.
    QDate firstDay() const;
    QDate lastDay() const;

    void setEvents(const QList<TaskEvent> &events);
    const QList<TaskEvent> &events() const { return m_events; }

    // The selected event's index in events(), or -1.
    int selectedEvent() const;
    // The day of the selected cell and, in the day view, the selected slot's time.
    QDate selectedDay() const { return m_selectedDay; }
    QTime selectedTime() const { return m_selectedTime; }
    void clearSelection();
    // Selects the event of that occurrence (tests, the wizard's return).
    bool selectOccurrence(int occurrenceId);

    // Where the event of that index in events() is drawn, in the coordinates
    // of its day list's viewport (empty when the view does not show it).
    QRect eventRect(int event) const;

    // The cells, for tests: header labels and lists in day order.
    QList<QLabel *> headers() const { return m_headers; }
    QList<QListWidget *> lists() const { return m_lists; }

signals:
    void doubleClicked();
    void menuRequested(const QPoint &globalPos);
    void selectionChanged();

private:
    void rebuild();
    void fill();
    // The user chose an event (its index) or, with -1, a slot of the list's day.
    void chosen(QListWidget *list, int event, const QTime &time);

    Mode m_mode = DayView;
    QDate m_date;
    QList<TaskEvent> m_events;
    QGridLayout *m_grid = nullptr;
    QList<QLabel *> m_headers;
    QList<QListWidget *> m_lists;
    QDate m_selectedDay;
    QTime m_selectedTime;
    int m_selectedEvent = -1;
};

class Tdaytablefom : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit Tdaytablefom(QWidget *owner = nullptr);

    QToolButton *ButtonDay = nullptr;      // "日"
    QToolButton *ButtonWeek = nullptr;     // "周"
    QToolButton *ButtonMonth = nullptr;    // "月"
    QToolButton *ButtonPrevious = nullptr; // "<"
    QToolButton *ButtonToday = nullptr;    // "今天"
    QToolButton *ButtonNext = nullptr;     // ">"
    QLabel *LabelRange = nullptr;
    QCalendarWidget *DateNavigator = nullptr;
    TaskCalendarView *Scheduler = nullptr;
    QMenu *PopupMenu1 = nullptr;           // "新建任务(N)", "修改(&E)"

    int SelectedTaskId = -1;
    QString SelectedCaption;

    // Fills the calendar with the occurrences of the days it shows.
    void LoadEvents();
    // Brings one task's events up to date.
    void RefreshTaskEvents(int schedulerId);
    // The wizard for a new task or for the selected event's task.
    void OpenTaskWizard(bool newTask);
    // "修改(&E)" of the menu.
    void EditClick();
    void SchedulerDblClick();

private:
    void markNavigator();
    void showRange();
};
