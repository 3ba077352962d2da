#include "widgets/embeddedpanel.h"

#include "data/datamodule.h"
#include "widgets/gridrows.h"

#include <QHeaderView>
#include <QSqlQueryModel>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>

#include <QAbstractItemView>
#include <QSqlQueryModel>
#include <QSqlRecord>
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

int GridRowCount(QAbstractItemView *grid)
{
    QAbstractItemModel *model = grid ? grid->model() : nullptr;
    if (!model)
        return 0;
    if (SettleRowCount(model) || !model->canFetchMore(QModelIndex()))
        return model->rowCount();
    // A query model not read to its end is counted by the database: the rest
    // of its rows stay where they are until the grid scrolls to them.
    if (auto *sql = qobject_cast<QSqlQueryModel *>(model)) {
        const QSqlQuery shown = sql->query();
        const QSqlDatabase db = QSqlDatabase::database(TDataModule1::connectionName(), false);
        QString text = shown.lastQuery().trimmed();
        while (text.endsWith(QLatin1Char(';')))
            text.chop(1);
        if (shown.isActive() && shown.isSelect() && !text.isEmpty() && db.isOpen() && shown.driver() == db.driver()) {
            QSqlQuery count(db);
            if (count.prepare(QStringLiteral("select count(*) from (") + text + QStringLiteral("\n)"))) {
                const QVariantList values = shown.boundValues();
                for (int i = 0; i < values.size(); ++i)
                    count.bindValue(i, values.at(i));
                if (count.exec() && count.next())
                    return count.value(0).toInt();
            }
        }
    }
    // A model without a query is read to its end.
    return FetchAllRows(model);
}

QString GridCurrentField(QAbstractItemView *grid, const QString &field)
{
    QAbstractItemModel *model = grid ? grid->model() : nullptr;
    const QModelIndex current = grid ? grid->currentIndex() : QModelIndex();
    if (!model || !current.isValid())
        return QString();
    int column = -1;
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
    if (hasFrom && hasTo && to->date() < from->date())
        return false;
    // Sendtime is stored as "yyyy-mm-dd hh:mm:ss", so the texts compare as times.
    conditions->clear();
    params->clear();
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
    const QString field = model->record().fieldName(column);
    if (field.isEmpty())
        return QString();
    QHeaderView *header = grid->horizontalHeader();
    // No marker yet, or the ascending one: descending; the descending one: ascending.
    const bool ascending = header->isSortIndicatorShown() && header->sortIndicatorSection() == column &&
                           header->sortIndicatorOrder() == Qt::DescendingOrder;
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    return field + (ascending ? QStringLiteral(" asc") : QStringLiteral(" desc"));
}
