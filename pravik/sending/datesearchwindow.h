#pragma once
// "批量日期短信": finds the contacts whose birthday, special date or user
// date falls in a range (core/calendar/datesearch.h) and turns a template into one
// personal SMS per contact and part, each with its own send time, handed to
// the personal SMS window for review and submission.
#include "send/personalsend.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimeEdit;

class TfrmBatchDate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBatchDate(QWidget *parent = nullptr);

    QComboBox *ComboBox1 = nullptr;        // the kind
    QDateEdit *DateTimePicker1 = nullptr;  // "从"
    QDateEdit *DateTimePicker2 = nullptr;  // "到"
    QPushButton *Button1 = nullptr;        // "选择组..."
    QPushButton *Button2 = nullptr;        // "查询"
    QTableWidget *ListView1 = nullptr;     // results: name, mobile, date, (id)
    QPlainTextEdit *Memo1 = nullptr;       // "短信内容", at most 500 characters
    QListWidget *ListBox1 = nullptr;       // merge fields
    QCheckBox *CheckBox1 = nullptr;        // "需要签名"
    QLineEdit *Edit1 = nullptr;            // "提前" days, 0 to 90
    QTimeEdit *cxTimeEdit1 = nullptr;      // "发送时间"
    QPushButton *Button3 = nullptr;        // "生成个性短信"

    QString SelectedGroupIds;              // "1,5,7"; empty for all contacts

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void DeleteSelectedRows();

    struct Hooks {
        // The clock. Empty: the system clock.
        std::function<QDateTime()> now;
    };
    static Hooks &hooks();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};


