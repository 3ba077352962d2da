/*
 * A host window whose single child panel carries the controls, plus free helpers shared by the
 * record lists. The helpers read a field of a grid's current row, make and read period date fields
 * that may stay blank, turn a period into SQL send-time conditions with bound values, and flip a
 * list's sort order from its header. They keep no state of their own; the sort order lives in the
 * table header's sort indicator.
 */
#include "widgets/embeddedpanel.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

TEmbeddedPanelForm::TEmbeddedPanelForm(QWidget *owner, const QString &caption) : QWidget(owner)
{
    setWindowTitle(caption);
    hide();
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *layout = new QVBoxLayout(Panel1);
    layout->setContentsMargins(0, 0, 0, 0);
    // Shown on its own (a modal contact list), the window is filled by its panel.
    auto *own = new QVBoxLayout(this);
    own->setContentsMargins(0, 0, 0, 0);
    own->addWidget(Panel1);
}

QString GridCurrentField(QAbstractItemView *grid, const QString &field)
{
    QAbstractItemModel *model = grid ? grid->model() : nullptr;
    const QModelIndex current = grid ? grid->currentIndex() : QModelIndex();
    if (!model || !current.isValid())
        return QString();
    int column = -1;
    // A query model is searched by its record's field names first. Other models, or a field the
    // record lacks, fall back to comparing the horizontal header titles, so "phone" finds a column
    // titled "Phone".
    if (auto *sql = qobject_cast<QSqlQueryModel *>(model))
        column = sql->record().indexOf(field);
    for (int c = 0; column < 0 && c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString().compare(field, Qt::CaseInsensitive) == 0)
            column = c;
    }
    return column < 0 ? QString() : model->data(current.siblingAtColumn(column)).toString();
}

TDateField *NewPeriodPicker(const char *name)
{
    auto *edit = new TDateField;
    edit->setObjectName(QLatin1String(name));
    return edit;
}

bool IsBlankPeriod(const TDateField *edit)
{
    return edit->isBlank();
}

void SetPeriodDate(TDateField *edit, const QDate &date)
{
    edit->setDate(date);
}

bool PeriodConditions(const TDateField *from, const TDateField *to, QString *conditions, QVariantList *params)
{
    const bool hasFrom = !IsBlankPeriod(from);
    const bool hasTo = !IsBlankPeriod(to);
    // Equal dates pass. On failure, conditions and params are left as they were.
    if (hasFrom && hasTo && to->date() < from->date())
        return false;
    // Sendtime is stored as "yyyy-mm-dd hh:mm:ss", so the texts compare as times.
    conditions->clear();
    params->clear();
    // Example: from 2024-03-04 and a blank end give " and tSMSLists.Sendtime>=?" bound to
    // "2024-03-04 00:00:00", with no upper limit.
    if (hasFrom) {
        *conditions += QStringLiteral(" and tSMSLists.Sendtime>=?");
        *params << from->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    }
    if (hasTo) {
        *conditions += QStringLiteral(" and tSMSLists.Sendtime<=?");
        *params << to->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
    }
    return true;
}

QString ToggleSortOrder(QTableView *grid, const QSqlQueryModel *model, int column)
{
    // fieldName gives an empty name for a column outside the record, which leaves the header
    // untouched.
    const QString field = model->record().fieldName(column);
    if (field.isEmpty())
        return QString();
    QHeaderView *header = grid->horizontalHeader();
    // No marker yet, or the ascending one: descending; the descending one: ascending.
    const bool ascending = header->isSortIndicatorShown() && header->sortIndicatorSection() == column &&
                           header->sortIndicatorOrder() == Qt::DescendingOrder;
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // With the field Sendtime in column 2, three clicks give "Sendtime desc", "Sendtime asc" and
    // "Sendtime desc"; a click on another column starts that one at desc.
    return field + (ascending ? QStringLiteral(" asc") : QStringLiteral(" desc"));
}
