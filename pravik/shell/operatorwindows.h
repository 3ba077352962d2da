#pragma once
// The operator windows: the rights window, the login password window and its
// confirmation dialog. Login passwords are stored as salted hashes.
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "操作员权限设置": one check box per right (right 6 has none); the boxes
// are named CheckBox<n> after their right's number.
class TFormSetAuth : public QDialog {
    Q_OBJECT
public:
    explicit TFormSetAuth(QWidget *parent = nullptr);

    QPushButton *Button1 = nullptr; // "确定"
    QPushButton *Button2 = nullptr; // "退出"

    // The box of right n; null for 6 and numbers outside 1..15.
    QCheckBox *RightBox(int right) const;
    // The 15 characters the boxes stand for, character 6 "0".
    QString RightsFromBoxes() const;

    // Ticks the boxes from the stored rights string; the defaults stay when
    // none is stored.
    void FormCreate();
    // Saves the boxes as the rights string and closes.
    void Button1Click();

private:
    QCheckBox *m_boxes[16] = {};
};

// "密码确认": the new password typed once more.
class TfrmVerfyPass : public QDialog {
    Q_OBJECT
public:
    // password: the text the confirmation must repeat.
    explicit TfrmVerfyPass(const QString &password, QWidget *parent = nullptr);

    bool Confirmed = false;
    QLineEdit *Edit1 = nullptr;     // "确认密码:"
    QPushButton *Button1 = nullptr; // "确定"
    QPushButton *Button2 = nullptr; // "取消"

    void Button1Click();
    void Button2Click();

private:
    QString m_password;
};

// "修改登录密码": sets the administrator's or the operator's login password.
// An operator can only set the operator's password.
class TAuthSet : public QDialog {
    Q_OBJECT
public:
    explicit TAuthSet(QWidget *parent = nullptr);

    QRadioButton *RadioButton1 = nullptr; // "管理员"
    QRadioButton *RadioButton2 = nullptr; // "操作员"
    QLineEdit *Edit1 = nullptr;           // "密码"
    QPushButton *Button1 = nullptr;       // "修改"
    QPushButton *Button2 = nullptr;       // "退出"

    // Opens the confirmation dialog (modal to this window, without blocking);
    // a confirmed password is then saved by ChangePassword.
    void Button1Click();
    // The confirmation dialog while it is open.
    TfrmVerfyPass *Confirmation() const { return m_confirmation; }

    // Stores the typed password, hashed, for the chosen role; "修改成功！"
    // and the window closes when it was written, else the window stays open.
    bool ChangePassword();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPointer<TfrmVerfyPass> m_confirmation;
};

// The main window's menu commands: the rights window for the administrator
// only, the password window for both roles; both shown modally.
void ShowRightsWindow(QWidget *parent);
void ShowLoginPasswordWindow(QWidget *parent);

// The tParamSet key of a role's login password.
QString LoginPasswordKey(bool administrator);
