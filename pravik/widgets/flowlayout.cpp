/*
 * A QLayout that lays its items left to right and wraps them onto a new row when the next one
 * would pass the right edge. arrange does the work: setGeometry calls it to place the items, and
 * heightForWidth calls it only to measure. widthForRows searches widths by calling heightForWidth.
 * The layout owns its items and deletes them when it is destroyed.
 */
#include "widgets/flowlayout.h"

#include <QStyle>
#include <QWidget>

TFlowLayout::TFlowLayout(QWidget *parent, int spacing) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0)
        setSpacing(spacing);
}

TFlowLayout::~TFlowLayout()
{
    // Relies on takeAt returning null once the list is empty to end the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void TFlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *TFlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int TFlowLayout::gap() const
{
    if (spacing() >= 0)
        return spacing();
    const QWidget *owner = parentWidget();
    return owner ? owner->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, owner) : 6;
}

QSize TFlowLayout::minimumSize() const
{
    // As narrow as its widest item (the rest wraps), or as it was asked.
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    size += QSize(m.left() + m.right(), m.top() + m.bottom());
    size.setWidth(qMax(size.width(), m_minimumWidth));
    return size;
}

QSize TFlowLayout::sizeHint() const
{
    // Everything on one row.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        width += (width ? gap() : 0) + item->sizeHint().width();
        height = qMax(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

int TFlowLayout::widthForRows(int rows) const
{
    const QMargins m = contentsMargins();
    int rowHeight = 0;
    int narrow = m.left() + m.right();
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        rowHeight = qMax(rowHeight, item->sizeHint().height());
        narrow = qMax(narrow, m.left() + m.right() + item->sizeHint().width());
    }
    // Example: items 20 high, gap 6, no margins and rows 2 give tallest = 2*20 + 1*6 = 46.
    const int tallest = m.top() + m.bottom() + rows * rowHeight + (rows - 1) * gap();
    // The height the items take falls as the width grows.
    int wide = qMax(narrow, sizeHint().width());
    // Binary search over widths, valid because the height only falls as the width grows. narrow
    // starts at the widest item plus margins, since no width below that fits the item.
    while (narrow < wide) {
        const int middle = (narrow + wide) / 2;
        if (heightForWidth(middle) <= tallest)
            wide = middle;
        else
            narrow = middle + 1;
    }
    return wide;
}

void TFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int TFlowLayout::arrange(const QRect &rect, bool place) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // An item that is first in its row is placed even when it is wider than the area, so an
        // oversized item gets a row of its own instead of wrapping again. QRect::right() is one
        // less than x + width, hence the +1.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + gap();
            rowHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + gap();
        rowHeight = qMax(rowHeight, hint.height());
    }
    // y began at rect.y() plus the top margin, so the result counts both margins and every row.
    return y + rowHeight - rect.y() + m.bottom();
}
