#pragma once
// "数据分割": moves the recipient rows of past months' sent records into one
// table per month.
#include <QDialog>

#include <functional>

class QGroupBox;
class QPushButton;

class TFormSplit : public QDialog {
    Q_OBJECT
public:
    explicit TFormSplit(QWidget *parent = nullptr);

    QGroupBox *GroupBox1 = nullptr; // "说明"
    QPushButton *Button1 = nullptr; // "确定"
    QPushButton *Button2 = nullptr; // "退出"

    // Asks, backs the database up (the main window's backup command), then
    // archives every finished month and says "处理完毕!".
    void Button1Click();

    // The backup run first: false when a backup was made and failed (the
    // archive then does not run). The main window's backup by default.
    static std::function<bool()> &Backup();
};
