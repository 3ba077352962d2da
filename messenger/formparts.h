#pragma once
// Pieces that several of the messenger's windows are built from.
#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>

// A label that runs onClick when it is pressed.
class ClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        QLabel::mousePressEvent(event);
        if (onClick)
            onClick();
    }
};

// A dialog's confirm and cancel buttons (BtnOK, the default, and BtnCancel),
// at the right of a row appended to layout; they accept and reject the dialog.
inline void AddOkCancelRow(QDialog *dialog, QBoxLayout *layout, const QString &okText, const QString &cancelText,
                           QPushButton *&ok, QPushButton *&cancel)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    ok = new QPushButton(okText, dialog);
    ok->setObjectName(QStringLiteral("BtnOK"));
    ok->setDefault(true);
    cancel = new QPushButton(cancelText, dialog);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

// The frame of a contact picker: its title and size, and its tree
// (TrevUserList, no header) taking the room of layout.
inline QTreeWidget *AddContactTree(QDialog *dialog, QBoxLayout *layout)
{
    dialog->setWindowTitle(QStringLiteral("选择联系人"));
    dialog->resize(212, 387);
    auto *tree = new QTreeWidget(dialog);
    tree->setObjectName(QStringLiteral("TrevUserList"));
    tree->setHeaderHidden(true);
    layout->addWidget(tree, 1);
    return tree;
}
