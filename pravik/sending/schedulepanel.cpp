/*
 * Holds the schedule panel's calendar and the panel around it. TaskCalendarView turns its mode and
 * date into one header and one list per shown day (1, 7 or 42 cells), fills them from the events
 * it is given, and keeps one selection across all cells. Tdaytablefom connects the mode buttons,
 * the previous, today and next buttons and the date navigator to that view; every date change goes
 * through the navigator's selectionChanged. LoadEvents reads the occurrences from firstDay to
 * lastDay into the view. After the task wizard saves a task, RefreshTaskEvents replaces only that
 * task's events.
 */
#include "sending/schedulepanel.h"

#include "calendar/lunarcalendar.h"
#include "messagebox.h"
#include "sending/taskdaygrid.h"
#include "sending/taskwizard.h"

#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include <numeric>

namespace {

// Week and month list items carry two values: their event's index in m_events under EventRole, and
// its start time under TimeRole. The day grid's rows have neither.
constexpr int EventRole = Qt::UserRole + 1; // index into the view's events (week and month lists)
constexpr int TimeRole = Qt::UserRole + 2;

// The button is created without a parent; it gets one when the bar holding it is added to the
// panel's layout.
QToolButton *ToolButton(const QString &text, const char *name)
{
    auto *b = new QToolButton;
    b->setText(text);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

// ---- The calendar view --------------------------------------------------------------------

TaskCalendarView::TaskCalendarView(QWidget *parent) : QWidget(parent), m_date(QDate::currentDate())
{
    // The view starts in DayView on today's date, so rebuild creates a single cell.
    setObjectName(QStringLiteral("TaskCalendarView"));
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(1);
    rebuild();
}

void TaskCalendarView::setMode(Mode mode)
{
    // Choosing the current mode returns at once, keeping the cells and the selection. A real
    // change rebuilds the cells with the old events; the panel calls LoadEvents afterwards for the
    // new range.
    if (mode == m_mode)
        return;
    m_mode = mode;
    rebuild();
}

void TaskCalendarView::setDate(const QDate &date)
{
    // The cells are rebuilt only when the shown range moves. For example, in the week view, going
    // from a Tuesday to the Thursday of the same week keeps the Monday as firstDay, so only the
    // selected day changes.
    const QDate oldFirst = firstDay();
    m_date = date;
    m_selectedDay = date;
    if (firstDay() != oldFirst)
        rebuild();
}

QDate TaskCalendarView::firstDay() const
{
    switch (m_mode) {
    // dayOfWeek runs from Monday = 1 to Sunday = 7. A Wednesday (3) gives addDays(-2), which is
    // that week's Monday.
    case WeekView: return m_date.addDays(1 - m_date.dayOfWeek());
    case MonthView: {
        const QDate first(m_date.year(), m_date.month(), 1);
        // This is the Monday on or before the 1st; a month whose 1st is a Thursday (4) starts the
        // grid 3 days earlier. At most 6 leading days plus 31 days always fit in the 42 cells.
        return first.addDays(1 - first.dayOfWeek());
    }
    default: return m_date;
    }
}

QDate TaskCalendarView::lastDay() const
{
    switch (m_mode) {
    case WeekView: return firstDay().addDays(6);
    // 42 cells means six full weeks, starting from firstDay.
    case MonthView: return firstDay().addDays(41);
    default: return m_date;
    }
}

void TaskCalendarView::rebuild()
{
    // Deleting the old widgets also takes them out of m_grid before the new cells are added.
    for (QLabel *l : m_headers)
        delete l;
    for (QListWidget *l : m_lists)
        delete l;
    m_headers.clear();
    m_lists.clear();
    const int days = m_mode == DayView ? 1 : m_mode == WeekView ? 7 : 42;
    const int columns = m_mode == DayView ? 1 : 7;
    for (int i = 0; i < days; ++i) {
        const QDate day = firstDay().addDays(i);
        auto *header = new QLabel(this);
        header->setObjectName(QStringLiteral("DayHeader%1").arg(i));
        header->setAlignment(Qt::AlignCenter);
        header->setFrameShape(QFrame::StyledPanel);
        TaskDayList *list = nullptr;
        if (m_mode == DayView) {
            // In the day view, the time grid reports choices through onChosen with its own event
            // index and slot time, rather than through currentItemChanged.
            auto *grid = new TaskDayGrid(this);
            grid->onChosen = [this, grid](int event, const QTime &time) { chosen(grid, event, time); };
            grid->onEventDoubleClick = [this] { emit doubleClicked(); };
            list = grid;
        } else {
            list = new TaskDayList(this);
            connect(list, &QListWidget::currentItemChanged, this, [this, list](QListWidgetItem *item) {
                // A cleared current item (null) is passed on as "no event" (-1) with a null time.
                chosen(list, item ? item->data(EventRole).toInt() : -1, item ? item->data(TimeRole).toTime() : QTime());
            });
        }
        list->setObjectName(QStringLiteral("DayEvents%1").arg(i));
        // chosen reads this property to learn which day the user picked.
        list->setProperty("day", day);
        list->onMenu = [this](const QPoint &pos) { emit menuRequested(pos); };
        list->onEmptyDoubleClick = [this] { emit doubleClicked(); };
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { emit doubleClicked(); });
        // Each week uses two layout rows: headers above, lists below. For example, month cell 9
        // goes to rows 2 and 3, column 2. Only the list rows are given stretch.
        const int row = (i / columns) * 2, column = i % columns;
        m_grid->addWidget(header, row, column);
        m_grid->addWidget(list, row + 1, column);
        m_grid->setRowStretch(row + 1, 1);
        // The cells are added after the view may already be visible, so each is shown explicitly.
        header->show();
        list->show();
        m_headers << header;
        m_lists << list;
    }
    // The new cells are filled from the current m_events, which may still cover the old range
    // until the panel reloads.
    fill();
}

void TaskCalendarView::setEvents(const QList<TaskEvent> &events)
{
    // fill also drops the selected event, and it does so without emitting selectionChanged.
    m_events = events;
    fill();
}

void TaskCalendarView::fill()
{
    // Any stored selection becomes stale once the lists are rebuilt, so it is cleared here.
    m_selectedEvent = -1;
    const QDate first = firstDay();
    for (int i = 0; i < m_lists.size(); ++i) {
        const QDate day = first.addDays(i);
        // In the month view, days that belong to the neighbouring months get grey headers.
        if (m_mode == MonthView && day.month() != m_date.month())
            m_headers.at(i)->setStyleSheet(QStringLiteral("color: gray"));
        else
            m_headers.at(i)->setStyleSheet(QString());
        m_headers.at(i)->setText(TaskDayHeaderText(day));
    }
    // Each day's events in time order.
    QList<int> order(m_events.size());
    std::iota(order.begin(), order.end(), 0);
    // The events are sorted by time of day only, which is enough because each list receives just
    // one day's events. The stable sort keeps events with equal start times in their m_events
    // order.
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return m_events.at(a).Start.time() < m_events.at(b).Start.time(); });
    QList<QList<TaskDayGrid::Event>> days(m_lists.size());
    for (const int e : order) {
        const TaskEvent &event = m_events.at(e);
        // The cell index is the number of days from firstDay. Events outside the shown range fall
        // outside 0..size-1 and are dropped.
        const qint64 index = first.daysTo(event.Start.date());
        if (index >= 0 && index < m_lists.size())
            days[index] << TaskDayGrid::Event{
                e, event.Start.time(),
                event.Start.time().toString(QStringLiteral("HH:mm")) + QLatin1Char(' ') + event.Subject, event.Done};
    }
    for (int i = 0; i < m_lists.size(); ++i) {
        QListWidget *list = m_lists.at(i);
        if (auto *grid = dynamic_cast<TaskDayGrid *>(list)) {
            grid->setEvents(days.at(i));
            continue;
        }
        // Blocking signals stops clear() and the new items from firing currentItemChanged into
        // chosen.
        const QSignalBlocker block(list);
        list->clear();
        for (const TaskDayGrid::Event &event : days.at(i)) {
            auto *item = new QListWidgetItem(event.text, list);
            item->setData(EventRole, event.index);
            item->setData(TimeRole, event.start);
            if (event.done)
                item->setForeground(Qt::darkGray);
        }
    }
}

void TaskCalendarView::chosen(QListWidget *list, int event, const QTime &time)
{
    // The day comes from the property set in rebuild. The event is -1 when an empty slot or no
    // item was chosen.
    m_selectedDay = list->property("day").toDate();
    m_selectedEvent = event;
    m_selectedTime = time;
    // Choosing in one cell clears the others, so at most one cell shows a selection. Their signals
    // are blocked so they do not call chosen back with -1.
    for (QListWidget *other : m_lists)
        if (other != list) {
            const QSignalBlocker block(other);
            other->setCurrentItem(nullptr);
            other->clearSelection();
        }
    // The panel listens to this signal to update SelectedTaskId and SelectedCaption.
    emit selectionChanged();
}

QRect TaskCalendarView::eventRect(int event) const
{
    for (QListWidget *list : m_lists) {
        if (auto *grid = dynamic_cast<TaskDayGrid *>(list)) {
            // A null rect means this grid does not draw the event, so the search moves on to the
            // next list.
            if (const QRect box = grid->eventRect(event); !box.isNull())
                return box;
            continue;
        }
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->data(EventRole).toInt() == event)
                return list->visualItemRect(list->item(row));
    }
    // The first cell showing the event wins. A null QRect means no cell shows it.
    return QRect();
}

int TaskCalendarView::selectedEvent() const
{
    // An index that is no longer inside m_events is also reported as -1.
    return m_selectedEvent >= 0 && m_selectedEvent < m_events.size() ? m_selectedEvent : -1;
}

void TaskCalendarView::clearSelection()
{
    // The selection is cleared without emitting selectionChanged; the selected day and time are
    // kept.
    m_selectedEvent = -1;
    for (QListWidget *list : m_lists) {
        const QSignalBlocker block(list);
        list->setCurrentItem(nullptr);
        list->clearSelection();
        if (auto *grid = dynamic_cast<TaskDayGrid *>(list))
            grid->clearEventSelection();
    }
}

bool TaskCalendarView::selectOccurrence(int occurrenceId)
{
    // The day grids are tried first. The first event with that occurrence id that some grid shows
    // is selected.
    for (int e = 0; e < m_events.size(); ++e)
        if (m_events.at(e).OccurrenceID == occurrenceId)
            for (QListWidget *list : m_lists)
                if (auto *grid = dynamic_cast<TaskDayGrid *>(list); grid && grid->selectEvent(e))
                    return true;
    for (QListWidget *list : m_lists)
        for (int row = 0; row < list->count(); ++row) {
            // The day grid's rows are times, not tasks.
            const QVariant event = list->item(row)->data(EventRole);
            const int e = event.isValid() ? event.toInt() : -1;
            if (e >= 0 && e < m_events.size() && m_events.at(e).OccurrenceID == occurrenceId) {
                // setCurrentRow fires currentItemChanged, so chosen records the selection and
                // emits selectionChanged.
                list->setCurrentRow(row);
                return true;
            }
        }
    // False when no cell shows that occurrence.
    return false;
}

// ---- The panel ----------------------------------------------------------------------------

Tdaytablefom::Tdaytablefom(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("日程表"))
{
    setObjectName(QStringLiteral("daytablefom"));
    auto *bar = new QHBoxLayout;
    ButtonDay = ToolButton(QStringLiteral("日"), "ButtonDay");
    ButtonWeek = ToolButton(QStringLiteral("周"), "ButtonWeek");
    ButtonMonth = ToolButton(QStringLiteral("月"), "ButtonMonth");
    ButtonPrevious = ToolButton(QStringLiteral("<"), "ButtonPrevious");
    ButtonToday = ToolButton(QStringLiteral("今天"), "ButtonToday");
    ButtonNext = ToolButton(QStringLiteral(">"), "ButtonNext");
    for (QToolButton *b : {ButtonDay, ButtonWeek, ButtonMonth}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
    }
    // The checked button matches the view's starting mode, DayView.
    ButtonDay->setChecked(true);
    for (QToolButton *b : {ButtonDay, ButtonWeek, ButtonMonth, ButtonPrevious, ButtonToday, ButtonNext})
        bar->addWidget(b);
    LabelRange = new QLabel;
    LabelRange->setObjectName(QStringLiteral("LabelRange"));
    bar->addWidget(LabelRange, 1);
    // Panel1's layout is assumed to be a QVBoxLayout; the bar goes above the calendar.
    static_cast<QVBoxLayout *>(Panel1->layout())->addLayout(bar);

    auto *body = new QHBoxLayout;
    DateNavigator = new QCalendarWidget;
    DateNavigator->setObjectName(QStringLiteral("DateNavigator"));
    DateNavigator->setFirstDayOfWeek(Qt::Monday);
    DateNavigator->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    DateNavigator->setMaximumWidth(280);
    DateNavigator->setMaximumHeight(220);
    auto *left = new QVBoxLayout;
    left->addWidget(DateNavigator);
    left->addStretch();
    body->addLayout(left);
    Scheduler = new TaskCalendarView;
    Scheduler->setObjectName(QStringLiteral("Scheduler"));
    body->addWidget(Scheduler, 1);
    static_cast<QVBoxLayout *>(Panel1->layout())->addLayout(body, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *newTask = PopupMenu1->addAction(QStringLiteral("新建任务(N)"));
    newTask->setObjectName(QStringLiteral("MenuNewTask"));
    QAction *edit = PopupMenu1->addAction(QStringLiteral("修改(&E)"));
    edit->setObjectName(QStringLiteral("MenuEditTask"));
    // A new task takes the chosen day and slot as its presets (see OpenTaskWizard).
    connect(newTask, &QAction::triggered, this, [this] { OpenTaskWizard(true); });
    connect(edit, &QAction::triggered, this, [this] { EditClick(); });

    auto setMode = [this](TaskCalendarView::Mode mode) {
        Scheduler->setMode(mode);
        // Events are reloaded because the new mode usually shows a different range of days.
        LoadEvents();
    };
    connect(ButtonDay, &QToolButton::clicked, this, [setMode] { setMode(TaskCalendarView::DayView); });
    connect(ButtonWeek, &QToolButton::clicked, this, [setMode] { setMode(TaskCalendarView::WeekView); });
    connect(ButtonMonth, &QToolButton::clicked, this, [setMode] { setMode(TaskCalendarView::MonthView); });
    auto step = [this](int direction) {
        const QDate d = Scheduler->date();
        // A step moves by one month, one week or one day, depending on the mode. The move goes
        // through the navigator so that its selectionChanged handler updates the view.
        const QDate next = Scheduler->mode() == TaskCalendarView::MonthView  ? d.addMonths(direction)
                           : Scheduler->mode() == TaskCalendarView::WeekView ? d.addDays(7 * direction)
                                                                             : d.addDays(direction);
        DateNavigator->setSelectedDate(next);
    };
    connect(ButtonPrevious, &QToolButton::clicked, this, [step] { step(-1); });
    connect(ButtonNext, &QToolButton::clicked, this, [step] { step(1); });
    // If the navigator already shows today, setSelectedDate changes nothing and no update follows.
    connect(ButtonToday, &QToolButton::clicked, this, [this] { DateNavigator->setSelectedDate(QDate::currentDate()); });
    connect(DateNavigator, &QCalendarWidget::selectionChanged, this, [this] {
        const QDate oldFirst = Scheduler->firstDay();
        // The first day is compared before and after, so that events are read again only when the
        // shown range moves.
        Scheduler->setDate(DateNavigator->selectedDate());
        if (Scheduler->firstDay() != oldFirst)
            LoadEvents();
        showRange();
    });
    // The bold marks cover only the month the navigator displays, so they are redone whenever it
    // pages.
    connect(DateNavigator, &QCalendarWidget::currentPageChanged, this, [this] { markNavigator(); });
    connect(Scheduler, &TaskCalendarView::doubleClicked, this, [this] { SchedulerDblClick(); });
    connect(Scheduler, &TaskCalendarView::menuRequested, this, [this](const QPoint &pos) { PopupMenu1->popup(pos); });
    connect(Scheduler, &TaskCalendarView::selectionChanged, this, [this] {
        const int e = Scheduler->selectedEvent();
        // An event index from the view becomes the task's SchedulerID, or -1 when no event is
        // selected.
        SelectedTaskId = e >= 0 ? Scheduler->events().at(e).SchedulerID : -1;
        SelectedCaption = e >= 0 ? Scheduler->events().at(e).Subject : QString();
    });

    SelectedTaskId = -1;
    LoadEvents();
}

void Tdaytablefom::LoadEvents()
{
    // fill clears the view's selection without a signal, so SelectedTaskId is reset here to match.
    // The navigator marks and the range label are refreshed for the new data.
    Scheduler->setEvents(TaskEventsBetween(Scheduler->firstDay(), Scheduler->lastDay()));
    SelectedTaskId = -1;
    markNavigator();
    showRange();
}

void Tdaytablefom::RefreshTaskEvents(int schedulerId)
{
    QList<TaskEvent> events;
    // Events of other tasks are kept as they are. Those of schedulerId are replaced with what
    // TaskEventsBetween returns for it over the shown range.
    for (const TaskEvent &e : Scheduler->events())
        if (e.SchedulerID != schedulerId)
            events << e;
    events += TaskEventsBetween(Scheduler->firstDay(), Scheduler->lastDay(), schedulerId);
    // The list is re-sorted by full start date and time so that the merged events follow the same
    // order as a full load.
    std::stable_sort(events.begin(), events.end(),
                     [](const TaskEvent &a, const TaskEvent &b) { return a.Start < b.Start; });
    Scheduler->setEvents(events);
    markNavigator();
}

void Tdaytablefom::showRange()
{
    const QString format = QStringLiteral("yyyy-MM-dd");
    // The day view shows a single date; the other views show "first 至 last".
    LabelRange->setText(Scheduler->firstDay() == Scheduler->lastDay()
                            ? Scheduler->firstDay().toString(format)
                            : Scheduler->firstDay().toString(format) + QStringLiteral(" 至 ") +
                                  Scheduler->lastDay().toString(format));
}

void Tdaytablefom::markNavigator()
{
    // Days holding events are drawn bold and red.
    DateNavigator->setDateTextFormat(QDate(), QTextCharFormat());
    // The marks follow the navigator's displayed month, from its 1st to its last day (1st + 1
    // month − 1 day), not the view's range.
    const QDate first(DateNavigator->yearShown(), DateNavigator->monthShown(), 1);
    QTextCharFormat marked;
    marked.setFontWeight(QFont::Bold);
    marked.setForeground(Qt::red);
    // Every day that has at least one occurrence is marked; a day with several events is simply
    // marked again.
    for (const TaskEvent &e : TaskEventsBetween(first, first.addMonths(1).addDays(-1)))
        DateNavigator->setDateTextFormat(e.Start.date(), marked);
}

void Tdaytablefom::SchedulerDblClick()
{
    // With no event selected, a double click starts a new task on the chosen day and slot;
    // otherwise it opens the selected event's task.
    OpenTaskWizard(Scheduler->selectedEvent() < 0);
}

void Tdaytablefom::EditClick()
{
    if (Scheduler->selectedEvent() < 0) {
        MsgBox::Show(QStringLiteral("请选择要修改的任务"));
        return;
    }
    OpenTaskWizard(false);
}

void Tdaytablefom::OpenTaskWizard(bool newTask)
{
    // SelectedTaskId is taken from the view's selection again, because fill may have cleared it
    // since the last selectionChanged.
    const int e = Scheduler->selectedEvent();
    SelectedTaskId = e >= 0 ? Scheduler->events().at(e).SchedulerID : -1;
    QDate presetDate;
    QTime presetTime;
    if (newTask) {
        // With an event selected, a new task is preset to that event's start; otherwise to the
        // chosen day and slot. Editing passes null presets.
        presetDate = e >= 0 ? Scheduler->events().at(e).Start.date() : Scheduler->selectedDay();
        presetTime = e >= 0 ? Scheduler->events().at(e).Start.time() : Scheduler->selectedTime();
    }
    // Only an existing task with a positive id is checked for view-only. A view-only run never
    // triggers a refresh.
    const bool viewOnly = !newTask && SelectedTaskId > 0 && TaskIsViewOnly(SelectedTaskId);
    int savedId = -1;
    // A new task is passed id -1. The wizard reports the id it saved through savedId, which stays
    // -1 when nothing was saved.
    RunTaskWizard(this, newTask ? -1 : SelectedTaskId, viewOnly, presetDate, presetTime, &savedId);
    if (!viewOnly && savedId > 0)
        RefreshTaskEvents(savedId);
    // The main window comes forward again.
    if (QWidget *top = window()) {
        top->raise();
        top->activateWindow();
    }
}
