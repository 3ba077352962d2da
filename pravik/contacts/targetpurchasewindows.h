#pragma once
// The windows that buy the provider's marketing numbers: "高端客户"
// (TFormCustomer: province, city, trade, category, description, carrier) and
// "品牌手机" (TFormCustomer2: province, city, brand, model, description,
// carrier). Both query, show the sample, count the text and send.
#include "core/contacts/targetpurchase.h"

#include <QDialog>

#include <functional>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// What the windows ask of the main window.
struct TPurchaseHooks {
    std::function<void()> recharge;    // the recharge dialog
    std::function<void()> mainBalance; // the main window's balance query
};

// What the window says of a step of its purchase (the notice, or the
// question, in the user's words).
QString PurchaseNoteText(const TPurchaseNote &note);

class TPurchaseWindow : public QDialog {
    Q_OBJECT
public:
    // The main window's recharge dialog and balance query (set by it).
    static TPurchaseHooks &Hooks();

    QComboBox *ComboBox1 = nullptr;   // "省份"
    QComboBox *ComboBox2 = nullptr;   // "城市"
    QComboBox *ComboGate = nullptr;   // "网关"
    QLineEdit *EditDescription = nullptr; // "描述"
    QLineEdit *EditCount = nullptr;   // "手机个数" / "发送条数"
    QListWidget *ListBox1 = nullptr;  // the sample numbers
    QLabel *LabelResult = nullptr;    // "返回手机个数：..."
    QPlainTextEdit *Memo1 = nullptr;  // "短信内容："
    QLabel *LabelCounter = nullptr;   // "(您已输入...)"
    QPushButton *Button1 = nullptr;   // "获取手机"
    QPushButton *Button2 = nullptr;   // "立即发送"
    QPushButton *Button3 = nullptr;   // "余额查询"
    TTargetPurchase Purchase;

    // "获取手机": checks, then the query; true when a first page came.
    bool Button1Click();
    // "立即发送".
    bool Button2Click();
    // "余额查询".
    void Button3Click();
    // The text changed: the counter.
    void Memo1Change();
    // Province changed: the cities.
    void ComboBox1Change();

protected:
    TPurchaseWindow(const QString &word, const QString &title, QWidget *parent);
    // The checks of the selection; false after the message.
    virtual bool CheckSelection() = 0;
    // The request fields after the serial.
    virtual QStringList Fields() const = 0;
    virtual void ShowWait(bool) {}
    // Checks the count field: "请输入发送条数！", "发送条数不能为0！".
    bool CheckCount();
    void addRow(const QString &label, QWidget *field);
    // A purchase that was pending and is over (its send went): no sample,
    // no result.
    void showPurchaseOver(bool wasPending);
    // The purchase's notices and questions, as boxes over this window; a
    // low balance offers the recharge.
    TPurchaseTalk talk();
    QWidget *m_form = nullptr;
};

class TFormCustomer : public TPurchaseWindow {
    Q_OBJECT
public:
    explicit TFormCustomer(QWidget *parent = nullptr);
    QComboBox *ComboTrade = nullptr;    // "行业"
    QComboBox *ComboCategory = nullptr; // "类别"

protected:
    bool CheckSelection() override;
    QStringList Fields() const override;
};

class TFormCustomer2 : public TPurchaseWindow {
    Q_OBJECT
public:
    explicit TFormCustomer2(QWidget *parent = nullptr);
    QComboBox *ComboBrand = nullptr; // "手机品牌" from trademark.txt
    QLineEdit *EditModel = nullptr;  // "手机型号"
    QLabel *LabelWait = nullptr;     // "正在查询，请稍等..."

protected:
    bool CheckSelection() override;
    QStringList Fields() const override;
    void ShowWait(bool on) override;
};

// The trades of "行业", index 0 "(所有行业)".
const QStringList &TradeNames();
