#pragma once
// Two settings dialogs of the contact book:
//   TFormTel             "其他设置": the user text columns holding a contact's
//                        second and third mobile numbers (sTel1, sTel2), which
//                        the SMS hand-over of the contact list also sends to.
//   TSpecialDateNameForm "更改特殊日期名称": the caption of SpecialDate in the
//                        general view, set from the contact record window.
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class TContactinfoForm;

class TFormTel : public QDialog {
    Q_OBJECT
public:
    explicit TFormTel(QWidget *parent = nullptr);

    QComboBox *ComboBox1 = nullptr; // 手机2字段:
    QComboBox *ComboBox2 = nullptr; // 手机3字段:
    QPushButton *Button1 = nullptr; // 确定
    QPushButton *Button2 = nullptr; // 取消

    void Button1Click();
};

class TSpecialDateNameForm : public QDialog {
    Q_OBJECT
public:
    explicit TSpecialDateNameForm(TContactinfoForm *form, QWidget *parent = nullptr);

    TContactinfoForm *ContactForm = nullptr;
    QLineEdit *Edit1 = nullptr;     // at most 12 characters
    QPushButton *Button1 = nullptr; // 确定
    QPushButton *Button2 = nullptr; // 取消

    void Button1Click();
};
