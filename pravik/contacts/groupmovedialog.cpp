/*
 * The placement dialog for a group dropped onto another offers above, below, or as a child, with
 * child checked at start. Only Button1 sets MoveConfirmed to 1 and accepts; the caller reads that
 * flag and the checked radio button afterwards.
 */
#include "pravik/contacts/groupmovedialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TFormMove::TFormMove(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormMove"));
    setWindowTitle(QStringLiteral("移动"));
    // The layout order is RadioButton1, RadioButton3, RadioButton2, so the numbers in the names do
    // not follow the order on screen.
    RadioButton1 = new QRadioButton(QStringLiteral("移动到本组上方"), this);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton3 = new QRadioButton(QStringLiteral("移动到本组下方"), this);
    RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
    RadioButton2 = new QRadioButton(QStringLiteral("作为本组的子组"), this);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setChecked(true);
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(RadioButton1);
    layout->addWidget(RadioButton3);
    layout->addWidget(RadioButton2);
    layout->addLayout(buttons);

    // MoveConfirmed is set before accept so it is already 1 when the caller's modal run returns.
    connect(Button1, &QPushButton::clicked, this, [this] {
        MoveConfirmed = 1;
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}
