#pragma once
// The network settings window, its help picture and the update server window.
#include <QDialog>
#include <QImage>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Lets through digits, Backspace, Enter and the copy and paste keys of a line
// edit and drops every other character key; pasted text with anything but
// digits is refused by the edit's validator.
void MakeDigitsOnly(QLineEdit *edit);
// A port field: digits only (as above), and a key or a paste that would make
// the number greater than 65535 is refused with outOfRange shown.
void MakePortField(QLineEdit *edit, const QString &outOfRange);
// True when the text is a port number, 1 to 65535.
bool IsPortNumber(const QString &text);

// "网络设置": the gateway server, the batch size and the proxy.
class Tf_network : public QDialog {
    Q_OBJECT
public:
    explicit Tf_network(QWidget *parent = nullptr);

    QComboBox *ComboBoxServer = nullptr;  // "请选择登录服务器"
    QComboBox *ComboBoxSize = nullptr;    // "数据包大小"
    QLabel *LabelHelp = nullptr;          // the link "帮助"
    QCheckBox *CheckBoxProxy = nullptr;   // "使用代理服务器"
    QComboBox *ComboBoxType = nullptr;    // "类型": "SOCKS 4", "SOCKS 5"
    QLineEdit *EditHttpPort = nullptr;    // "Http端口"
    QLineEdit *EditSockPort = nullptr;    // "Sock端口"
    QLineEdit *EditServer = nullptr;      // "服务器"
    QLineEdit *EditUser = nullptr;        // "用户名"
    QLineEdit *EditPassword = nullptr;    // "密码"
    QLineEdit *EditDomain = nullptr;      // kept hidden
    QLabel *LabelDomain = nullptr;        // kept hidden
    QPushButton *ButtonTest = nullptr;    // "测试连接"
    QPushButton *ButtonSpeed = nullptr;   // "测试速度"
    QPushButton *ButtonGetServer = nullptr; // "获取服务器"
    QPushButton *ButtonOK = nullptr;      // "确定"
    QPushButton *ButtonCancel = nullptr;  // "取消"

    // The server text shown when the window opened (or after the last save
    // that changed it); a save that changes it announces the new server.
    QString ShownServer;

    // Opens the speed test and answers whether the user took a server there.
    // Tests replace it; by default the speed test window runs modally.
    std::function<bool()> runSpeedTest;
    // Shows the help picture; by default TFormHelp runs modally.
    std::function<void()> showHelp;

    void FormShow();
    void FormActivate();
    void CheckBoxProxyClick();
    void ComboBoxTypeChange();
    void ButtonOKClick();
    void ButtonCancelClick();
    void ButtonTestClick();
    void ButtonGetServerClick();
    void ButtonSpeedClick();
    void LabelHelpClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool checkProxyField(QLineEdit *edit, const QString &message);
    bool checkPortField(QLineEdit *edit, const QString &message);
    // The proxy's fields as "确定" needs them, each refusal with its message.
    bool proxyFieldsValid();
    void updateProxyControls();
    bool m_shownOnce = false;
};

// "帮助": one picture of 768 x 548 pixels on how to fill in the proxy.
class TFormHelp : public QDialog {
    Q_OBJECT
public:
    explicit TFormHelp(QWidget *parent = nullptr);
    QLabel *Image1 = nullptr;
};

// The help picture, drawn at run time.
QImage ProxyHelpPicture();

// "升级服务器设置": which of the updater's two update servers is used.
class TFormUpdateServer : public QDialog {
    Q_OBJECT
public:
    explicit TFormUpdateServer(QWidget *parent = nullptr);

    QRadioButton *RadioButton1 = nullptr; // "服务器1"
    QRadioButton *RadioButton2 = nullptr; // "服务器2"
    QPushButton *ButtonOK = nullptr;      // "确定"
    QPushButton *ButtonCancel = nullptr;  // "取消"

    void FormCreate();
    void ButtonOKClick();
    void ButtonCancelClick();
};

// Update server addresses: server 2 is the same host on port 8070.
bool IsSecondUpdateServer(const QString &address);
// The address for server 1 (every ":8070" removed) or server 2 (":8070"
// behind a host name that ends in ".net", when the address has no ":8070").
QString UpdateServerAddress(const QString &address, bool second);
