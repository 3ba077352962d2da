#include "surveyrecordspanel.h"

#include <QTableView>
#include <QVBoxLayout>

TSMSSearch::TSMSSearch(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("市场调查"))
{
    setObjectName(QStringLiteral("SMSSearch"));
    DBGrid3 = new QTableView(Panel1);
    DBGrid3->setObjectName(QStringLiteral("DBGrid3"));
    static_cast<QVBoxLayout *>(Panel1->layout())->addWidget(DBGrid3, 1);
}

void TSMSSearch::DBGridEh1CellClick() {}

void TSMSSearch::ADOQuery1AfterScroll() {}

void TSMSSearch::ShowRecordCounts() {}
