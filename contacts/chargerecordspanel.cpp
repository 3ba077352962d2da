/*
 * Builds the charge-on-behalf records panel: a row-count label above a table that takes all the
 * spare height, both placed in the vertical layout the base panel gives Panel1.
 */
#include "chargerecordspanel.h"

#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

TsendFee_::TsendFee_(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("代扣费记录"))
{
    setObjectName(QStringLiteral("sendFee_"));
    lrecord = new QLabel(QStringLiteral("0"), Panel1);
    lrecord->setObjectName(QStringLiteral("lrecord"));
    DBGrid1 = new QTableView(Panel1);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    auto *layout = static_cast<QVBoxLayout *>(Panel1->layout());
    layout->addWidget(lrecord);
    layout->addWidget(DBGrid1, 1);
}
