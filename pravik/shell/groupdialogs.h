#pragma once
// The group-name dialogs of the main window's group commands.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// "增加分组": the name of a new group.
class TAddgroupForm : public QDialog {
    Q_OBJECT
public:
    explicit TAddgroupForm(QWidget *parent = nullptr);
    QLabel *Label1 = nullptr;     // "分组名称"
    QLineEdit *Edit1 = nullptr;   // at most 50 characters
    QPushButton *Button1 = nullptr; // "确定"
    QPushButton *Button2 = nullptr; // "取消"
};

// "重命名分组": the new name of a group, prefilled with the old one.
class TReNameGroupForm : public QDialog {
    Q_OBJECT
public:
    explicit TReNameGroupForm(QWidget *parent = nullptr);
    QLabel *Label1 = nullptr;     // "请输入分组名称 "
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr; // "确定"
    QPushButton *Button2 = nullptr; // "取消"
};
