#pragma once
// The contact list's clean-up tools: "过滤重复数据", "自定义过滤重复数据"
// (the column chooser TFormRepeat), "过滤非法手机、小灵通号码", "过滤非法手机号码",
// "过滤非法小灵通号码" and "修正号码". The work is done by ContactTools.
#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QPushButton;
class TContactListsForm;

class TFormRepeat : public QDialog {
    Q_OBJECT
public:
    explicit TFormRepeat(TContactListsForm *list, QWidget *parent = nullptr);

    TContactListsForm *ContactList = nullptr;
    QComboBox *ComboBox1 = nullptr; // 字段：
    QPushButton *Button1 = nullptr; // 确定
    QPushButton *Button2 = nullptr; // 取消
    QStringList RepeatColumns;       // the column of each entry

    void Button1Click();
};

namespace NumberTools {

// Runs a tool of the list by the object name of the control that asks:
// "FilterDuplicates", "CustomDuplicates", "FixNumbers", "InvalidNumbers1".."3".
void Run(TContactListsForm *list, const QString &tool);

// The duplicate filter on the list's DupColumn.
void FilterDuplicates(TContactListsForm *list);
void SelectInvalidNumbers(TContactListsForm *list, int kind);
void FixNumbers(TContactListsForm *list);

} // namespace NumberTools
