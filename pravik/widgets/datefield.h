#pragma once
// The date fields of the record panels and the advanced search: a date that
// may stand blank ("no limit"). The user types a date ("2024-03-04",
// "2024-3-4", "2024/3/4" or "20240304"), picks one in the calendar that the
// button at its right end (or F4, Alt+Down) opens, or clears the field with
// Delete. The calendar opens at the field's date, at today when the field is
// blank. A text that is no date is refused when the field is left, with
// "日期无效，请重新输入!", and the field goes back to its last date.
#include <QDate>
#include <QLineEdit>
#include <QPointer>

#include <QCalendarWidget>

class TDateField : public QLineEdit {
    Q_OBJECT
public:
    explicit TDateField(QWidget *parent = nullptr);

    // The date shown; invalid while the field is blank.
    QDate date() const;
    bool isBlank() const { return !date().isValid(); }
    // Shows a date, or a blank for an invalid one.
    void setDate(const QDate &date);

    // Opens the calendar under the field; the open calendar, or null.
    void showCalendar();
    QCalendarWidget *calendar() const { return m_calendar; }

    // Reads a typed date; invalid for a text that is no date.
    static QDate ParseDate(const QString &text);

signals:
    // A date was picked, typed, cleared or set (invalid when blank).
    void dateChanged(const QDate &date);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void acceptText();
    void take(const QDate &date);
    QDate m_date; // the last date taken
    QPointer<QCalendarWidget> m_calendar;
};
