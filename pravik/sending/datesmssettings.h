#pragma once
// "设置日期类型短信": the automatic date greetings (core/calendar/greetings.h). For
// each of the five kinds (birthday, three user dates, special date): on or
// off, the send time, the days ahead (0 to 28) and the template with
// "<%" display name "%>" fields picked from the merge-field list.
#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;

class TtimetypesmsForm : public QDialog {
    Q_OBJECT
public:
    explicit TtimetypesmsForm(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;          // the note
    QListWidget *ListBox1 = nullptr;   // "插入字段："
    std::array<QCheckBox *, 5> CheckBoxes{};   // CheckBox1..5
    std::array<QTimeEdit *, 5> TimeEdits{};    // cxTimeEdit1..5, "发送时间"
    std::array<QSpinBox *, 5> DayEdits{};      // SpinEdit1..5, "提前" .. "天"
    std::array<QPlainTextEdit *, 5> Memos{};   // Memo1..5
    QPushButton *Button1 = nullptr;    // "确定"
    QPushButton *Button2 = nullptr;    // "取消"
    // The text box that last had the focus; null before any had it.
    QPlainTextEdit *InsertTarget = nullptr;

    void FormShow();
    // Inserts "<%" entry "%>" at the caret of InsertTarget.
    void InsertField(const QString &displayName);
    // "确定": true when everything was stored (the window then closes).
    bool Button1Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
