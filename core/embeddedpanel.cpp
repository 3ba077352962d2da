/*
 * Builds a hidden window whose panel Panel1 fills it and holds the controls, and reads grids
 * through their models. GridRowCount pulls in lazily fetched rows before counting.
 * GridCurrentField finds a column by the SQL record's field name first, then by header text, and
 * reads it in the current row.
 */
#include "embeddedpanel.h"

#include <QAbstractItemView>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QVBoxLayout>

TEmbeddedPanelForm::TEmbeddedPanelForm(QWidget *owner, const QString &caption) : QWidget(owner)
{
    setWindowTitle(caption);
    // Hidden before any child is added, so the window stays off screen while Panel1 is built.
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
    // A model without a query still claims to have more; stop when nothing comes.
    int rows = model->rowCount();
    while (model->canFetchMore(QModelIndex())) {
        model->fetchMore(QModelIndex());
        const int now = model->rowCount();
        // Say 256 rows: a fetch that reaches 512 goes on, and a fetch that leaves 512 ends the
        // loop.
        if (now == rows)
            break;
        rows = now;
    }
    return rows;
}

QString GridCurrentField(QAbstractItemView *grid, const QString &field)
{
    QAbstractItemModel *model = grid ? grid->model() : nullptr;
    const QModelIndex current = grid ? grid->currentIndex() : QModelIndex();
    if (!model || !current.isValid())
        return QString();
    int column = -1;
    // Only a SQL model has a record; other models, or a name the record lacks, fall back to the
    // header text.
    if (auto *sql = qobject_cast<QSqlQueryModel *>(model))
        column = sql->record().indexOf(field);
    for (int c = 0; column < 0 && c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString().compare(field, Qt::CaseInsensitive) == 0)
            column = c;
    }
    // siblingAtColumn keeps the current row and moves only to the found column.
    return column < 0 ? QString() : model->data(current.siblingAtColumn(column)).toString();
}
