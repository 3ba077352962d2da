/*
 * Builds the contacts page: a table view that selects whole rows, several at a time, placed in the
 * panel and bound to a query model that the constructor leaves empty, plus the fixed SELECT
 * statement that lists four contact columns.
 */
#include "shell/staticcontactspanel.h"

#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

TfrmPerson::TfrmPerson(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("联系人"))
{
    setObjectName(QStringLiteral("frmPerson"));
    // A multi-select grid over the contacts' query; the page itself never opens it.
    DBGrid1 = new QTableView(Panel1);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Query = new QSqlQueryModel(this);
    DBGrid1->setModel(Query);
    // The grid goes into the layout Panel1 already has, which this code takes to be a vertical box
    // layout.
    auto *layout = qobject_cast<QVBoxLayout *>(Panel1->layout());
    layout->addWidget(DBGrid1);
}

QString TfrmPerson::QueryText()
{
    // The column aliases become the grid's header titles once a caller runs this statement on
    // Query.
    return QStringLiteral("SELECT TableContacts.ContactID as 编号, TableContacts.ContactName as 姓名, "
                          "TableContacts.CoName as 单位, TableContacts.ContactMobil1 as 手机或小灵通1 "
                          "FROM TableContacts");
}
