#pragma once
// The account dialogs: recharge and the account password.
#include "gateway/accountoperations.h"

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

// Recharge dialog "帐户充值".
class TAddValueForm : public QDialog {
    Q_OBJECT
public:
    explicit TAddValueForm(QWidget *parent = nullptr);
    QLineEdit *MaskEdit1 = nullptr; // card number, 3 letters or digits + 14 digits
    QLineEdit *Edit2 = nullptr;     // card password
    QPushButton *AddValueButton = nullptr;
    QPushButton *CancelButton = nullptr;
    void AddValueClick();
    // What the last AddValueClick got from the gateway (NotSent when refused locally).
    GatewayOutcome LastReply = GatewayOutcome::NotSent;
};

// Password dialog "修改序列号密码".
class TForm16 : public QDialog {
    Q_OBJECT
public:
    explicit TForm16(QWidget *parent = nullptr);
    QLineEdit *Edit1 = nullptr; // current password
    QLineEdit *Edit2 = nullptr; // new password
    QLineEdit *Edit3 = nullptr; // confirmation
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    void Button1Click();
    GatewayOutcome LastReply = GatewayOutcome::NotSent;
};

// The menu commands: "帐户充值" and "修改序列号密码" (after the check of right 7).
void ShowRechargeWindow(QWidget *parent = nullptr);
void ShowAccountPasswordWindow(QWidget *parent = nullptr);
