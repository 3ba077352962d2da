#pragma once
// The day lists of the schedule "日程表" (schedulepanel.h). TaskDayList is one
// day's list as the week and month views show it, and hands its context menu
// and a double click on its empty part to the calendar. TaskDayGrid is the
// day view's time grid: the day's 48 half-hour rows are its list items (a
// click picks a row, whose start a new task takes), and the day's events are
// drawn over them, each at its own time: an event at 08:54 has its top 24/30
// of the way from the top of the 08:30 row to the top of the 09:00 row, and
// the rows stay where they are whatever the events. Events whose boxes would
// overlap stand side by side. A click on an event selects it, a double click
// opens it; events are not dragged. Window thread.
#include <QList>
#include <QListWidget>
#include <QTime>

#include <functional>

class TaskDayList : public QListWidget {
public:
    using QListWidget::QListWidget;
    std::function<void(const QPoint &globalPos)> onMenu;
    std::function<void()> onEmptyDoubleClick;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

class TaskDayGrid : public TaskDayList {
public:
    explicit TaskDayGrid(QWidget *parent = nullptr);

    // An event of the day: its index in the calendar's events, start and text.
    struct Event {
        int index = -1;
        QTime start;
        QString text;
        bool done = false;
    };
    void setEvents(const QList<Event> &events);

    // The selected event's index (as given), or -1; selecting one takes the
    // current row away, and a row made current takes the event's selection.
    int selectedEvent() const { return m_selected >= 0 ? m_events.at(m_selected).index : -1; }
    bool selectEvent(int index);
    void clearEventSelection();
    // Told when the user selects an event (its index and start) or a row
    // (-1 and the row's start).
    std::function<void(int index, const QTime &time)> onChosen;
    // Told on a double click on an event.
    std::function<void()> onEventDoubleClick;

    // Where the event of that index is drawn, in the viewport's coordinates
    // (empty when the day has no such event).
    QRect eventRect(int index) const;
    // The row of the half hour in which time falls.
    static int RowOf(const QTime &time);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // An event's box is a line of text high, a row a little more.
    int BoxHeight() const;
    // Entry i's box; its place among the events beside it is m_column[i] of m_columns[i].
    QRect boxOf(int i) const;
    int entryAt(const QPoint &pos) const;
    void choose(int entry);
    void layOut();

    QList<Event> m_events; // in time order
    QList<int> m_column, m_columns;
    int m_selected = -1;
};
