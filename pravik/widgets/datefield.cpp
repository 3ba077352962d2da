/*
 * A line edit for an optional date, kept in step with a calendar popup. Typed text is read by
 * ParseDate when editing finishes (acceptText), a calendar pick goes through setDate, and Delete
 * clears the field. All three end in take, which stores the date in m_date and emits dateChanged
 * only when it differs from the last one. m_date is also what a refused entry falls back to.
 */
#include "widgets/datefield.h"

#include "messagebox.h"

#include <QAction>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStyle>

namespace {
const QString DateFieldFormat = QStringLiteral("yyyy-MM-dd");
}

TDateField::TDateField(QWidget *parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("年-月-日"));
    QAction *open = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    open->setObjectName(QStringLiteral("CalendarButton"));
    open->setToolTip(QStringLiteral("选择日期"));
    connect(open, &QAction::triggered, this, &TDateField::showCalendar);
    connect(this, &QLineEdit::editingFinished, this, &TDateField::acceptText);
    // Wide enough for a date and the button.
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 48);
}

QDate TDateField::ParseDate(const QString &text)
{
    const QString t = text.trimmed();
    static const QRegularExpression separated(QStringLiteral("^(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})$"));
    static const QRegularExpression packed(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    QRegularExpressionMatch m = separated.match(t);
    if (!m.hasMatch())
        m = packed.match(t);
    if (!m.hasMatch())
        return QDate();
    // Out-of-range parts give an invalid QDate, as an unmatched text does: "2024-13-01" matches
    // the pattern but yields an invalid date, while "20240304" reads as 2024, 3, 4.
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

QDate TDateField::date() const
{
    return ParseDate(text());
}

void TDateField::setDate(const QDate &date)
{
    setText(date.isValid() ? date.toString(DateFieldFormat) : QString());
    take(date.isValid() ? date : QDate());
}

void TDateField::take(const QDate &date)
{
    // Setting the same date twice, or blank over blank, emits nothing.
    if (date == m_date)
        return;
    m_date = date;
    emit dateChanged(date);
}

void TDateField::acceptText()
{
    if (text().trimmed().isEmpty()) {
        // A text of spaces only is emptied, so the field shows truly blank.
        if (!text().isEmpty())
            clear();
        take(QDate());
        return;
    }
    const QDate typed = date();
    if (typed.isValid()) {
        setText(typed.toString(DateFieldFormat));
        take(typed);
        return;
    }
    // Back to the last date first: the message box takes the focus, which
    // ends the editing once more.
    setText(m_date.isValid() ? m_date.toString(DateFieldFormat) : QString());
    // m_date is not touched: the old date stays in force and no dateChanged is sent for the
    // refused text.
    MsgBox::Show(QStringLiteral("日期无效，请重新输入!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, this);
}

void TDateField::keyPressEvent(QKeyEvent *event)
{
    // Delete without modifiers empties the whole field at once rather than one character; in a
    // read-only field the key falls through to the line edit.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier && !isReadOnly()) {
        clear();
        take(QDate());
        return;
    }
    if (event->key() == Qt::Key_F4 || (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))) {
        showCalendar();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TDateField::showCalendar()
{
    if (isReadOnly() || !isEnabled())
        return;
    // A second press of the button or F4 while the popup is open closes it. m_calendar is a
    // QPointer, so it reads null once the closed popup deletes itself (WA_DeleteOnClose).
    if (m_calendar && m_calendar->isVisible()) {
        m_calendar->close();
        return;
    }
    auto *calendar = new QCalendarWidget(this);
    calendar->setObjectName(QStringLiteral("DateFieldCalendar"));
    calendar->setWindowFlags(Qt::Popup);
    calendar->setAttribute(Qt::WA_DeleteOnClose);
    calendar->setGridVisible(true);
    // At the field's date; a blank field opens at today.
    const QDate shown = date().isValid() ? date() : QDate::currentDate();
    calendar->setSelectedDate(shown);
    calendar->setCurrentPage(shown.year(), shown.month());
    // clicked covers a mouse pick and activated covers Enter or a double click; each sets the
    // date, closes the popup and gives focus back to the field.
    connect(calendar, &QCalendarWidget::clicked, this, [this, calendar](const QDate &picked) {
        setDate(picked);
        calendar->close();
        setFocus();
    });
    connect(calendar, &QCalendarWidget::activated, this, [this, calendar](const QDate &picked) {
        setDate(picked);
        calendar->close();
        setFocus();
    });
    m_calendar = calendar;
    calendar->adjustSize();
    calendar->move(mapToGlobal(rect().bottomLeft()));
    calendar->show();
    calendar->setFocus();
}
