#pragma once
// Buying the provider's marketing numbers ("高端客户": GETVIP1-3; "品牌手机":
// GETMAC1-3). A query logs in on a kept gateway connection and asks for the
// numbers; the gateway answers how many it found, what the send will be
// charged and a sample (about 1%) of the numbers, page by page. The send
// then checks the balance on the same connection and has the gateway send
// the text to all numbers found on its side.
#include <QString>
#include <QStringList>

#include <functional>

// A first-page reply: "#<word>1#SUC#" found "#" charge "#" pages "#", two
// characters, the sample numbers joined by ",", "<EOF>".
struct TPurchaseFirstPage {
    bool ok = false; // the fields read as numbers
    int found = 0, charge = 0, pages = 0;
    QStringList sample;
};
TPurchaseFirstPage ParsePurchaseFirstPage(const QString &reply);
// A next-page reply: "#<word>2#SUC#" field "#" field "#" sample "<EOF>".
QStringList ParsePurchaseNextPage(const QString &reply);
// "#GETBAL#SUC#" n "<EOF>": n; empty for any other reply.
QString ParseBalanceReply(const QString &reply);
// "返回手机个数：" found "  扣费总条数：" charge "  每个扣" x.x "条短信".
QString PurchaseResultText(int found, int charge);
// The counter under the text: its length (a double-byte character counts as
// one, cut to SmsLength), the parts on a mobile and a PHS, and the total
// over the numbers found.
QString PurchaseCounterText(const QString &text, int purchased);

// What the purchase asks of the window.
struct TPurchaseHooks {
    std::function<void()> recharge;    // the recharge dialog
    std::function<void()> mainBalance; // the main window's balance query
};

class TTargetPurchase {
public:
    // word: "GETVIP" or "GETMAC".
    explicit TTargetPurchase(const QString &word);
    // Closes the kept connection while a purchase is pending.
    ~TTargetPurchase();
    TTargetPurchase(const TTargetPurchase &) = delete;
    TTargetPurchase &operator=(const TTargetPurchase &) = delete;

    int PurchasedCount = 0; // numbers found; 0 = no purchase pending
    int PurchaseCharge = 0; // messages the gateway will charge
    QStringList Sample;     // the sample numbers shown
    QString ResultText = QStringLiteral("返回手机个数：    扣费总条数：");

    // "获取手机" with the fields after the serial; true when a first page was
    // taken (Sample, ResultText and the counts are then set).
    bool Query(const QStringList &fields);
    // "立即发送"; true when the gateway took the send.
    bool Send(const QString &text, const TPurchaseHooks &hooks);
    // "余额查询".
    void Balance(const TPurchaseHooks &hooks);

private:
    QString request(const QString &word, const QStringList &fields, int timeoutSeconds);
    QString m_word;
    bool m_open = false; // this purchase holds the kept connection
};
