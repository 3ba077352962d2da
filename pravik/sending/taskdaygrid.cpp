/*
 * Shows one day as a list of 48 half-hour rows labelled with their start time, with the day's
 * events painted as boxes over the rows at the height of their start. setEvents sorts the events
 * and groups overlapping ones into clusters and columns. boxOf turns that layout into a box in the
 * scrolled viewport, and painting, hit testing and eventRect all use it. Either a row or one event
 * is chosen at a time: choosing a row clears m_selected, choosing an event clears the current row,
 * and both report through onChosen (-1 and the row's start for a row). Presses, double clicks and
 * menus on a box go to the event; elsewhere the list handles them.
 */
#include "sending/taskdaygrid.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <climits>

namespace {

// 48 rows of RowSeconds (1800 s) cover the whole day.
constexpr int Rows = 48;
constexpr int RowSeconds = 30 * 60;

// The start of a row.
QTime RowStart(int row)
{
    // Row 19 gives 9:30: hour 19/2 = 9, minute (19%2)*30 = 30.
    return QTime(row / 2, (row % 2) * 30);
}

} // namespace

// ---- TaskDayList --------------------------------------------------------------------------

void TaskDayList::contextMenuEvent(QContextMenuEvent *event)
{
    // The row under the pointer becomes current before the menu opens, so the menu acts on the row
    // that was clicked.
    if (QListWidgetItem *item = itemAt(event->pos()))
        setCurrentItem(item);
    if (onMenu)
        onMenu(event->globalPos());
}

void TaskDayList::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListWidget::mouseDoubleClickEvent(event);
    // onEmptyDoubleClick runs only when no row is under the pointer, after the list's own
    // handling.
    if (!itemAt(event->position().toPoint()) && onEmptyDoubleClick)
        onEmptyDoubleClick();
}

// ---- TaskDayGrid --------------------------------------------------------------------------

TaskDayGrid::TaskDayGrid(QWidget *parent) : TaskDayList(parent)
{
    setUniformItemSizes(true);
    setDragEnabled(false);
    // Rows are four pixels taller than a box, so a box at a row's start fits inside that row.
    const QSize rowSize(0, BoxHeight() + 4);
    for (int row = 0; row < Rows; ++row) {
        auto *item = new QListWidgetItem(RowStart(row).toString(QStringLiteral("HH:mm")), this);
        item->setForeground(Qt::gray);
        item->setSizeHint(rowSize);
    }
    connect(this, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        // No current row reports nothing; otherwise a row taking over clears the event choice, so
        // only one choice shows.
        if (!item)
            return;
        if (m_selected >= 0) {
            m_selected = -1;
            viewport()->update();
        }
        if (onChosen)
            onChosen(-1, RowStart(row(item)));
    });
}

int TaskDayGrid::BoxHeight() const
{
    return fontMetrics().height() + 4;
}

int TaskDayGrid::RowOf(const QTime &time)
{
    // An invalid time falls in row 0; 9:45 gives 9*2 + 45/30 = 19.
    return time.isValid() ? time.hour() * 2 + time.minute() / 30 : 0;
}

void TaskDayGrid::setEvents(const QList<Event> &events)
{
    m_events = events;
    // Events without a valid start go to midnight; the stable sort keeps equal starts in their
    // given order, which decides their columns and which box is drawn on top.
    for (Event &e : m_events)
        if (!e.start.isValid())
            e.start = QTime(0, 0);
    std::stable_sort(m_events.begin(), m_events.end(), [](const Event &a, const Event &b) { return a.start < b.start; });
    m_selected = -1;
    layOut();
    viewport()->update();
}

void TaskDayGrid::layOut()
{
    // Boxes that overlap, directly or through others, form a cluster whose
    // width they share: each takes the first column that is free at its top.
    const int rowHeight = item(0)->sizeHint().height();
    const int boxHeight = BoxHeight();
    const qsizetype n = m_events.size();
    m_column = QList<int>(n, 0);
    m_columns = QList<int>(n, 1);
    QList<int> columnEnds;
    qsizetype clusterStart = 0;
    int clusterBottom = INT_MIN;
    const auto closeCluster = [&](qsizetype end) {
        for (qsizetype j = clusterStart; j < end; ++j)
            m_columns[j] = int(columnEnds.size());
        columnEnds.clear();
        clusterStart = end;
    };
    for (qsizetype i = 0; i < n; ++i) {
        // Pixels from the day's start: with rows 24 high, 9:00 gives 32400 * 24 / 1800 = 432 and
        // 9:10 gives 440.
        const int top = m_events.at(i).start.msecsSinceStartOfDay() / 1000 * rowHeight / RowSeconds;
        // A box starting at or below the bottom of every box so far opens a new cluster; with
        // boxes 20 high, 440 < 452 keeps 9:10 in the 9:00 cluster.
        if (top >= clusterBottom)
            closeCluster(i);
        int column = 0;
        // columnEnds holds each column's last bottom; the first column already ended by this top
        // is reused, so 9:10 takes column 1 and both boxes share two columns.
        while (column < columnEnds.size() && columnEnds.at(column) > top)
            ++column;
        if (column == columnEnds.size())
            columnEnds.append(0);
        columnEnds[column] = top + boxHeight;
        m_column[i] = column;
        clusterBottom = std::max(clusterBottom, top + boxHeight);
    }
    // The last cluster also needs its column count.
    closeCluster(n);
}

QRect TaskDayGrid::boxOf(int i) const
{
    const QTime start = m_events.at(i).start;
    const int row = RowOf(start);
    const QRect rowRect = visualItemRect(item(row));
    // The top comes from the row's rect in the viewport, so it follows scrolling; seconds into the
    // row scale to the row's height.
    const int intoRow = start.msecsSinceStartOfDay() / 1000 - row * RowSeconds;
    const int top = rowRect.top() + intoRow * rowRect.height() / RowSeconds;
    // The row's time stays readable at the left.
    const int left = fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + 16;
    // Keeps columnWidth at least 1 however narrow the viewport is.
    const int width = std::max(m_columns.at(i), viewport()->width() - left - 2);
    const int columnWidth = width / m_columns.at(i);
    return QRect(left + m_column.at(i) * columnWidth, top, columnWidth - 1, BoxHeight());
}

QRect TaskDayGrid::eventRect(int index) const
{
    // index is the caller's id of the event, not its place in the sorted list; an unknown id gives
    // an empty rect.
    for (int i = 0; i < m_events.size(); ++i)
        if (m_events.at(i).index == index)
            return boxOf(i);
    return QRect();
}

int TaskDayGrid::entryAt(const QPoint &pos) const
{
    // The last drawn is on top.
    for (int i = int(m_events.size()) - 1; i >= 0; --i)
        if (boxOf(i).contains(pos))
            return i;
    return -1;
}

void TaskDayGrid::choose(int entry)
{
    {
        // Blocking signals keeps the row handler from running, which would reset m_selected and
        // report a row instead.
        const QSignalBlocker block(this);
        setCurrentItem(nullptr);
        clearSelection();
    }
    m_selected = entry;
    viewport()->update();
    if (onChosen)
        onChosen(m_events.at(entry).index, m_events.at(entry).start);
}

bool TaskDayGrid::selectEvent(int index)
{
    for (int i = 0; i < m_events.size(); ++i)
        if (m_events.at(i).index == index) {
            // The event's row is scrolled into view before it is chosen; no event with that id
            // gives false.
            scrollToItem(item(RowOf(m_events.at(i).start)));
            choose(i);
            return true;
        }
    return false;
}

void TaskDayGrid::clearEventSelection()
{
    // Clears the drawn choice without calling onChosen.
    m_selected = -1;
    viewport()->update();
}

void TaskDayGrid::paintEvent(QPaintEvent *event)
{
    // The list draws the row labels first; lines and boxes go over them, boxes in sorted order, so
    // later boxes cover earlier ones.
    TaskDayList::paintEvent(event);
    QPainter painter(viewport());
    // A line at the top of each row: the start of its half hour.
    painter.setPen(palette().color(QPalette::Midlight));
    for (int row = 0; row < count(); ++row) {
        const QRect rect = visualItemRect(item(row));
        if (rect.intersects(event->rect()))
            painter.drawLine(rect.left(), rect.top(), viewport()->width(), rect.top());
    }
    for (int i = 0; i < m_events.size(); ++i) {
        const QRect box = boxOf(i);
        const Event &e = m_events.at(i);
        const bool selected = i == m_selected;
        const QColor fill = selected ? palette().color(QPalette::Highlight) : e.done ? QColor(0xe4e4e4) : QColor(0xdde8f8);
        painter.fillRect(box, fill);
        painter.setPen(fill.darker(140));
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        painter.setPen(selected ? palette().color(QPalette::HighlightedText) : e.done ? QColor(Qt::darkGray)
                                                                                     : palette().color(QPalette::Text));
        const QRect text = box.adjusted(3, 0, -3, 0);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(e.text, Qt::ElideRight, text.width()));
    }
}

void TaskDayGrid::mousePressEvent(QMouseEvent *event)
{
    const int entry = entryAt(event->position().toPoint());
    if (entry < 0) {
        TaskDayList::mousePressEvent(event);
        return;
    }
    // The press is not passed to the list, so focus is taken here.
    setFocus(Qt::MouseFocusReason);
    choose(entry);
}

void TaskDayGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int entry = entryAt(event->position().toPoint());
    if (entry < 0) {
        TaskDayList::mouseDoubleClickEvent(event);
        return;
    }
    choose(entry);
    // The box is chosen before the handler runs, so it is the current choice there.
    if (onEventDoubleClick)
        onEventDoubleClick();
}

void TaskDayGrid::contextMenuEvent(QContextMenuEvent *event)
{
    const int entry = entryAt(event->pos());
    if (entry < 0) {
        TaskDayList::contextMenuEvent(event);
        return;
    }
    // The box under the pointer is chosen before the menu opens.
    choose(entry);
    if (onMenu)
        onMenu(event->globalPos());
}
