#pragma once
// The older SMS sender "发送短信" and its search window: one text to the
// ticked numbers of a contact group, through the provider's HTTP interface
// (sdkhttpclient.h) while the own-protocol switch is on; what went out is
// kept in SMSend / SMReceivers, which the search window "Form17" reads
// together with SMRecv.
#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// Whether a typed number may join the legacy sender's list: 11 digits starting with "13".
bool IsLegacyMobile(const QString &number);
// The own-protocol address: Option.ini [OwnProtocolSetting] IP, the loopback address when empty.
QString OwnProtocolAddress();

class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1 = nullptr;   // the text
    QTreeWidget *TreeView1 = nullptr;  // "联系人分组" and the contact groups
    QTreeWidget *ListView1 = nullptr;  // numbers (ticked ones are sent), names
    QLineEdit *Edit1 = nullptr;        // a new number
    QPushButton *Button1 = nullptr;    // "添加新号码"
    QPushButton *Button2 = nullptr;    // "全选"
    QPushButton *Button3 = nullptr;    // "全不选"
    QPushButton *Button4 = nullptr;    // "反选"
    QPushButton *Button5 = nullptr;    // "发送"
    QPushButton *Button6 = nullptr;    // "取消"

    void SetSMSContent(const QString &text);
    // The groups below the root; runs on the first activation.
    void FillGroups();
    // The numbers of the group's contacts (numbers already listed are skipped).
    void TreeView1Change(QTreeWidgetItem *node);
    // "添加新号码"; true when the number was added.
    bool Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    // "发送"; true when the interface took the text and it was recorded.
    bool Button5Click();

protected:
    void showEvent(QShowEvent *event) override;
    // A group dragged from the tree onto the number list lists its numbers.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_filled = false;
};

class TForm17 : public QDialog {
    Q_OBJECT
public:
    explicit TForm17(QWidget *parent = nullptr);

    QCheckBox *CheckBox1 = nullptr;    // "手机号码"
    QLineEdit *Edit1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;    // "短信内容"
    QLineEdit *Edit2 = nullptr;
    QPushButton *Button1 = nullptr;    // "查找"
    QTreeWidget *ListView1 = nullptr;  // "移动号码", "姓名", "内容"
    QPlainTextEdit *Memo1 = nullptr;

    // "查找": what the legacy sender sent, then the received messages, each
    // with the ticked conditions.
    void Button1Click();
};
