/*
 * Builds the inbox panel: a row-count label above a grid that shows the ADOQuery1 model, both
 * added to Panel1's layout.
 */
#include "inboxpanel.h"

#include <QLabel>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

Treceivedfom::Treceivedfom(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("已接收数据"))
{
    setObjectName(QStringLiteral("receivedfom"));
    ADOQuery1 = new QSqlQueryModel(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    lrecord = new QLabel(QStringLiteral("0"), Panel1);
    lrecord->setObjectName(QStringLiteral("lrecord"));
    DBGrid1 = new QTableView(Panel1);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(ADOQuery1);
    // The cast assumes the base form gave Panel1 a QVBoxLayout; the stretch of 1 lets the grid
    // take the spare height below the label.
    auto *layout = static_cast<QVBoxLayout *>(Panel1->layout());
    layout->addWidget(lrecord);
    layout->addWidget(DBGrid1, 1);
}
