#pragma once
// A window that the main window shows in its work area. The window itself is
// never shown: its top panel Panel1 is moved into the main window's Panel2,
// and both are freed when the next panel replaces them.
#include <QDate>
#include <QVariantList>
#include <QWidget>

#include "widgets/datefield.h"

class QAbstractItemView;
class QSqlQueryModel;
class QTableView;

class TEmbeddedPanelForm : public QWidget {
    Q_OBJECT
public:
    // owner: the main window's work area (or any widget that frees the window).
    TEmbeddedPanelForm(QWidget *owner, const QString &caption);

    // The top panel that the main window re-parents; it holds every control.
    QWidget *Panel1 = nullptr;
};

// The text of a field of the grid's current row, looked up by field name
// without regard to case; empty without a current row or such a field.
QString GridCurrentField(QAbstractItemView *grid, const QString &field);

// The period fields of the record panels: a date field that may stand blank
// ("no limit"), blank at first.
TDateField *NewPeriodPicker(const char *name);
bool IsBlankPeriod(const TDateField *edit);
// Sets a field to a date, or to blank for an invalid one.
void SetPeriodDate(TDateField *edit, const QDate &date);

// The send-time conditions of a period ("and tSMSLists.Sendtime>=?" ...,
// whole days, values bound); false when both ends are set and the end lies
// before the start (the caller says so).
bool PeriodConditions(const TDateField *from, const TDateField *to, QString *conditions, QVariantList *params);

// A click on a column title of a record list: descending first, then
// alternating. Returns the new "field asc|desc" order, or an empty text when
// the column has no field.
QString ToggleSortOrder(QTableView *grid, const QSqlQueryModel *model, int column);
