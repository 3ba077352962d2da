#pragma once
// The older greeting windows of the tools menu: "生日祝福语设置" keeps one
// birthday greeting in table Birthday; "Form15" lists the built-in
// Gregorian and lunar festivals (read only).
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

class TForm13 : public QDialog {
    Q_OBJECT
public:
    explicit TForm13(QWidget *parent = nullptr);
    QLabel *Label1 = nullptr;       // "70个字以内"
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Button1 = nullptr; // "确定"
    QPushButton *Button2 = nullptr; // "取消"
    void FormActivate();
    void Button1Click();
};

class TForm15 : public QDialog {
    Q_OBJECT
public:
    explicit TForm15(QWidget *parent = nullptr);
    QTabWidget *PageControl1 = nullptr;
    QTreeWidget *ListView1 = nullptr; // "公历节日"
    QTreeWidget *ListView2 = nullptr; // "农历节日"
    QTreeWidget *ListView3 = nullptr; // "自定义节日"
    QPlainTextEdit *Memo1 = nullptr;  // "节日祝福语：(在70个字以内)"
    QLabel *Label2 = nullptr;         // "当前字数："
    QPushButton *Button1 = nullptr;   // "确定"
    void FormActivate();
};
