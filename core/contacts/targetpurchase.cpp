#include "core/contacts/targetpurchase.h"

#include "gateway/accountoperations.h"
#include "data/appglobals.h"
#include "gateway/gateway.h"
#include "messagebox.h"
#include "data/textroutines.h"

#include <cmath>

namespace {

const QString Refused = QStringLiteral("参数错误，请重新选择！");
const int PrefixLength = 13; // "#GETVIP1#SUC#"

QString Data(const QString &reply)
{
    QString data = reply.mid(PrefixLength);
    if (data.endsWith(QStringLiteral("<EOF>")))
        data.chop(5);
    return data;
}

QStringList Numbers(const QString &list)
{
    QStringList out;
    for (const QString &n : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty())
            out << n.trimmed();
    return out;
}

int Parts(int length, int partLength)
{
    return partLength > 0 ? (length + partLength - 1) / partLength : 0;
}

} // namespace

TPurchaseFirstPage ParsePurchaseFirstPage(const QString &reply)
{
    TPurchaseFirstPage page;
    const QString data = Data(reply);
    const QStringList head = data.split(QLatin1Char('#'));
    if (head.size() < 4)
        return page;
    bool a = false, b = false, c = false;
    page.found = head.at(0).toInt(&a);
    page.charge = head.at(1).toInt(&b);
    page.pages = head.at(2).toInt(&c);
    page.ok = a && b && c && page.found >= 0 && page.charge >= 0;
    // The two characters after the pages field are the server's; the sample follows.
    const int end = head.at(0).size() + head.at(1).size() + head.at(2).size() + 3;
    page.sample = Numbers(data.mid(end + 2));
    return page;
}

QStringList ParsePurchaseNextPage(const QString &reply)
{
    const QString data = Data(reply);
    const int first = data.indexOf(QLatin1Char('#'));
    const int second = first < 0 ? -1 : data.indexOf(QLatin1Char('#'), first + 1);
    return second < 0 ? QStringList() : Numbers(data.mid(second + 1));
}

QString ParseBalanceReply(const QString &reply)
{
    const QString prefix = QStringLiteral("#GETBAL#SUC#");
    if (!reply.startsWith(prefix) || !reply.endsWith(QStringLiteral("<EOF>")))
        return QString();
    return reply.mid(prefix.size(), reply.size() - prefix.size() - 5).trimmed();
}

QString PurchaseResultText(int found, int charge)
{
    // Nothing found: no figure per number.
    const double each = found > 0 ? double(charge) / found : 0.0;
    return QStringLiteral("返回手机个数：") + QString::number(found) + QStringLiteral("  扣费总条数：") +
           QString::number(charge) + QStringLiteral("  每个扣") + QString::number(std::round(each * 10) / 10, 'f', 1) +
           QStringLiteral("条短信");
}

QString PurchaseCounterText(const QString &text, int purchased)
{
    const int n = TruncateChars(text, SmsLength).size();
    return QStringLiteral("(您已输入") + QString::number(n) + QStringLiteral("个字符，该短信手机将分为") +
           QString::number(Parts(n, SmsLength)) + QStringLiteral("条，小灵通将分为") +
           QString::number(Parts(n, PhsSmsLength)) + QStringLiteral("条，总条数为") +
           QString::number(qint64(Parts(n, SmsLength)) * purchased) + QStringLiteral("条)");
}

TTargetPurchase::TTargetPurchase(const QString &word) : m_word(word) {}

TTargetPurchase::~TTargetPurchase()
{
    if (m_open)
        GatewayClose();
}

QString TTargetPurchase::request(const QString &word, const QStringList &fields, int timeoutSeconds)
{
    bool refused = false;
    const QString command = BuildGatewayCommand(word, QStringList{AccountSerial} + fields, &refused);
    if (command.isEmpty()) {
        MsgBox::ShowMessage(QStringLiteral("内容不能包含\"#args#\"或\"<EOF>\"！"));
        return QString();
    }
    const int kept = ReplyTimeout;
    ReplyTimeout = timeoutSeconds;
    QString reply;
    GatewayRequest(command, true, false, true, false, 0, nullptr, reply);
    ReplyTimeout = kept;
    return reply;
}

bool TTargetPurchase::Query(const QStringList &fields)
{
    for (const QString &f : fields)
        if (!IsSafeGatewayField(f)) {
            MsgBox::ShowMessage(QStringLiteral("内容不能包含\"#args#\"或\"<EOF>\"！"));
            return false;
        }
    if (m_open) {
        GatewayClose();
        m_open = false;
    }
    PurchasedCount = 0;
    PurchaseCharge = 0;
    QString login;
    GatewayRequest(QString(), false, false, false, true, 0, nullptr, login);
    if (login != QLatin1String("OK")) {
        GatewayClose();
        return false;
    }
    m_open = true;

    const QString word1 = m_word + QStringLiteral("1");
    const QString reply = request(word1, fields, 60);
    if (reply.startsWith(QStringLiteral("#") + word1 + QStringLiteral("#ERR#"))) {
        MsgBox::ShowMessage(Refused);
        return false;
    }
    if (!reply.startsWith(QStringLiteral("#") + word1 + QStringLiteral("#SUC#")))
        return false;
    const TPurchaseFirstPage page = ParsePurchaseFirstPage(reply);
    if (!page.ok) {
        MsgBox::ShowMessage(QStringLiteral("返回的数据不对，请重新获取！"));
        return false;
    }
    PurchasedCount = page.found;
    PurchaseCharge = page.charge;
    ResultText = PurchaseResultText(page.found, page.charge);
    Sample = page.sample;

    const QString word2 = m_word + QStringLiteral("2");
    for (int p = 2; p <= page.pages; ++p) {
        const QString next = request(word2, {QString::number(p)}, 20);
        if (next.startsWith(QStringLiteral("#") + word2 + QStringLiteral("#ERR#"))) {
            MsgBox::ShowMessage(Refused);
            continue;
        }
        if (!next.startsWith(QStringLiteral("#") + word2 + QStringLiteral("#SUC#")))
            break;
        Sample << ParsePurchaseNextPage(next);
    }
    return true;
}

bool TTargetPurchase::Send(const QString &text, const TPurchaseHooks &hooks)
{
    if (PurchasedCount == 0) {
        MsgBox::ShowMessage(QStringLiteral("请先获取手机号码！"));
        return false;
    }
    if (text.trimmed().isEmpty()) {
        MsgBox::ShowMessage(QStringLiteral("请输入短信内容！"));
        return false;
    }
    if (!IsSafeGatewayField(text)) {
        MsgBox::ShowMessage(QStringLiteral("内容不能包含\"#args#\"或\"<EOF>\"！"));
        return false;
    }
    const QString balanceReply = request(QStringLiteral("GETBAL"), {}, 20);
    if (balanceReply.isEmpty())
        return false; // the gateway request has said why
    if (balanceReply.startsWith(QStringLiteral("#GETBAL#ERR#"))) {
        MsgBox::ShowMessage(QStringLiteral("查询余额失败，不能发送！"));
        return false;
    }
    const QString balance = ParseBalanceReply(balanceReply);
    bool number = false;
    const qint64 left = balance.toLongLong(&number);
    if (balance.isEmpty() || !number) {
        MsgBox::ShowMessage(QStringLiteral("查询余额返回值不对，不能发送！"));
        return false;
    }
    if (left < PurchaseCharge) {
        if (MsgBox::Show(QStringLiteral("账户余额不足，不能发送。确定现在充值吗？"), QStringLiteral("提示"),
                         MsgBox::OkCancel, MsgBox::Question) == MsgBox::IdOk &&
            hooks.recharge) {
            RechargeFromCustomerForm = true;
            hooks.recharge();
            RechargeFromCustomerForm = false;
        }
        return false;
    }
    if (MsgBox::Show(QStringLiteral("确定是否发送?"), QStringLiteral("询问"), MsgBox::OkCancel, MsgBox::Question) !=
        MsgBox::IdOk)
        return false;
    const QString word3 = m_word + QStringLiteral("3");
    const QString reply = request(word3, {text}, 60);
    if (reply.startsWith(QStringLiteral("#") + word3 + QStringLiteral("#SUC#"))) {
        MsgBox::ShowMessage(QStringLiteral("发送成功！"));
        Sample.clear();
        ResultText = QStringLiteral("返回手机个数：    扣费总条数：");
        PurchasedCount = 0;
        PurchaseCharge = 0;
        GatewayClose();
        m_open = false;
        return true;
    }
    if (reply.startsWith(QStringLiteral("#") + word3 + QStringLiteral("#ERR#")))
        MsgBox::ShowMessage(Refused);
    return false;
}

void TTargetPurchase::Balance(const TPurchaseHooks &hooks)
{
    if (PurchasedCount == 0) {
        if (hooks.mainBalance)
            hooks.mainBalance();
        return;
    }
    const QString reply = request(QStringLiteral("GETBAL"), {}, 20);
    if (reply.isEmpty())
        return;
    const QString balance = ParseBalanceReply(reply);
    if (balance.isEmpty())
        MsgBox::ShowMessage(QStringLiteral("查询余额失败"));
    else
        MsgBox::ShowMessage(QStringLiteral("您的账户可用条数为:") + balance);
}
