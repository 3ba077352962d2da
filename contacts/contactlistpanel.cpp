/*
 * Lays out the contact list panel: a header row with the title, the total and checked counts and
 * an add button, and below it a draggable table that fills the rest of Panel1's vertical layout. A
 * click on the add button calls AddContactClick.
 */
#include "contactlistpanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TContactListsForm::TContactListsForm(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("联系人列表"))
{
    setObjectName(QStringLiteral("ContactListsForm"));
    auto *top = new QHBoxLayout;
    Label2 = new QLabel(QStringLiteral("所有联系人"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    // The caption labels are locals because their text never changes; only the title and the two
    // count labels are kept as members.
    auto *label1 = new QLabel(QStringLiteral("共有记录数:"), Panel1);
    label1->setObjectName(QStringLiteral("Label1"));
    Label4 = new QLabel(QStringLiteral("0"), Panel1);
    Label4->setObjectName(QStringLiteral("Label4"));
    auto *label3 = new QLabel(QStringLiteral("选择记录数:"), Panel1);
    label3->setObjectName(QStringLiteral("Label3"));
    Label5 = new QLabel(QStringLiteral("0"), Panel1);
    Label5->setObjectName(QStringLiteral("Label5"));
    AddContact = new QPushButton(QStringLiteral("增加联系人(&L)"), Panel1);
    AddContact->setObjectName(QStringLiteral("AddContact"));
    top->addWidget(Label2);
    // The stretch pushes the counts and the add button to the right edge, leaving the title alone
    // on the left.
    top->addStretch(1);
    top->addWidget(label1);
    top->addWidget(Label4);
    top->addWidget(label3);
    top->addWidget(Label5);
    top->addWidget(AddContact);

    dbgrid1 = new QTableView(Panel1);
    dbgrid1->setObjectName(QStringLiteral("dbgrid1"));
    dbgrid1->setDragEnabled(true);

    // The cast relies on the base panel having given Panel1 a vertical box layout; stretch factor
    // 1 lets the grid take all the height the header row does not use.
    auto *layout = static_cast<QVBoxLayout *>(Panel1->layout());
    layout->addLayout(top);
    layout->addWidget(dbgrid1, 1);

    connect(AddContact, &QPushButton::clicked, this, &TContactListsForm::AddContactClick);
}

void TContactListsForm::getGroupfield(int) {}

void TContactListsForm::getfield(int) {}

void TContactListsForm::AddContactClick() {}
