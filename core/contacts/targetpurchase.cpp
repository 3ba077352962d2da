/*
 * Runs a paid purchase of target numbers through the gateway and the one message sent to them,
 * guarding against a charge whose answer was lost. Query logs in afresh, asks with m_word plus 1
 * for the first page and fetches further pages with m_word plus 2. Send reads the balance, asks
 * the user, writes a note in doubt to disk and sends with m_word plus 3. PurchasedCount and
 * PurchaseCharge carry Query's result to Send, m_open tracks the connection, and the note file
 * outlives this object and the run.
 */
#include "core/contacts/targetpurchase.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "gateway/gateway.h"
#include "ownerfiles.h"
#include "send/lostanswer.h"
#include "data/textroutines.h"

#include <QFile>

#include <cmath>

// Seconds waited for the query and send replies; pages and balances wait 20.
int PurchaseReplyTimeout = 60;

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
const int PrefixLength = 13; // "#GETVIP1#SUC#"

QString Data(const QString &reply)
{
    // Drops the first PrefixLength characters whatever the word was, and a trailing <EOF>.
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
    // Ceiling division: 150 in parts of 70 gives 3; a part length of zero or less gives 0.
    return partLength > 0 ? (length + partLength - 1) / partLength : 0;
}

} // namespace

TPurchaseFirstPage ParsePurchaseFirstPage(const QString &reply)
{
    TPurchaseFirstPage page;
    const QString data = Data(reply);
    const QStringList head = data.split(QLatin1Char('#'));
    // Fewer than three '#' leaves page.ok false.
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
    // Numbers start after the second '#' of the data; fewer than two '#' gives none.
    return second < 0 ? QStringList() : Numbers(data.mid(second + 1));
}

QString ParseBalanceReply(const QString &reply)
{
    const QString prefix = QStringLiteral("#GETBAL#SUC#");
    if (!reply.startsWith(prefix) || !reply.endsWith(QStringLiteral("<EOF>")))
        return QString();
    // An error reply or one without <EOF> gives an empty string, which callers treat as
    // unreadable.
    return reply.mid(prefix.size(), reply.size() - prefix.size() - 5).trimmed();
}

QString PurchaseResultText(int found, int charge)
{
    // Nothing found: no figure per number.
    const double each = found > 0 ? double(charge) / found : 0.0;
    // Rounded to one decimal: 3 numbers charged 10 gives 3.333, shown as 3.3.
    return QStringLiteral("返回手机个数：") + QString::number(found) + QStringLiteral("  扣费总条数：") +
           QString::number(charge) + QStringLiteral("  每个扣") + QString::number(std::round(each * 10) / 10, 'f', 1) +
           QStringLiteral("条短信");
}

QString PurchaseCounterText(const QString &text, int purchased)
{
    // n counts the characters TruncateChars returns; the total is taken in qint64 so parts times
    // numbers cannot overflow int.
    const int n = TruncateChars(text, SmsLength).size();
    return QStringLiteral("(您已输入") + QString::number(n) + QStringLiteral("个字符，该短信手机将分为") +
           QString::number(Parts(n, SmsLength)) + QStringLiteral("条，小灵通将分为") +
           QString::number(Parts(n, PhsSmsLength)) + QStringLiteral("条，总条数为") +
           QString::number(qint64(Parts(n, SmsLength)) * purchased) + QStringLiteral("条)");
}

bool WritePurchaseInDoubt(const TPurchaseInDoubt &doubt)
{
    // Four lines, read back by position: word, balance before, cost, time sent.
    const QString text = doubt.Word + QLatin1Char('\n') + QString::number(doubt.BalanceBefore) + QLatin1Char('\n') +
                         QString::number(doubt.Cost) + QLatin1Char('\n') + doubt.Sent.toString(TimeFormat) +
                         QLatin1Char('\n');
    return OwnerOnly::Replace(AppFile(PurchaseInDoubtFile()), text.toUtf8());
}

bool ReadPurchaseInDoubt(TPurchaseInDoubt *doubt)
{
    QFile file(AppFile(PurchaseInDoubtFile()));
    // False only when no note exists; a note that cannot be opened still counts as one in doubt,
    // its fields left at their defaults.
    if (!file.exists())
        return false;
    *doubt = TPurchaseInDoubt();
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    bool before = false, cost = false;
    doubt->Word = lines.value(0).trimmed();
    doubt->BalanceBefore = lines.value(1).trimmed().toLongLong(&before);
    doubt->Cost = lines.value(2).trimmed().toLongLong(&cost);
    doubt->Sent = QDateTime::fromString(lines.value(3).trimmed(), TimeFormat);
    // Without both figures the balance cannot judge it.
    if (!before || !cost)
        doubt->Cost = 0;
    return true;
}

void ClearPurchaseInDoubt()
{
    QFile::remove(AppFile(PurchaseInDoubtFile()));
}

namespace {

void Tell(const TPurchaseTalk &talk, TPurchaseNews news, const TPurchaseInDoubt &doubt = {}, qint64 balance = -1,
          const QString &reason = QString())
{
    if (talk.tell)
        talk.tell(TPurchaseNote{news, doubt, balance, reason});
}

bool Ask(const TPurchaseTalk &talk, TPurchaseNews news, const TPurchaseInDoubt &doubt = {}, qint64 balance = -1)
{
    // With no ask callback the answer is no, so nothing that needs consent goes ahead.
    return talk.ask && talk.ask(TPurchaseNote{news, doubt, balance, QString()});
}

} // namespace

TTargetPurchase::TTargetPurchase(const QString &word) : m_word(word) {}

TTargetPurchase::~TTargetPurchase()
{
    if (m_open)
        GatewayClose();
}

QString TTargetPurchase::request(const QString &word, const QStringList &fields, int timeoutSeconds,
                                 const TPurchaseTalk &talk, GatewayExchange *info, bool silent)
{
    bool refused = false;
    // AccountSerial always leads the fields; an empty command means a field was refused.
    const QString command = BuildGatewayCommand(word, QStringList{AccountSerial} + fields, &refused);
    if (command.isEmpty()) {
        Tell(talk, TPurchaseNews::UnsafeText);
        return QString();
    }
    // ReplyTimeout is shared gateway state, set for this one exchange and restored after it, empty
    // reply or not.
    const int kept = ReplyTimeout;
    ReplyTimeout = timeoutSeconds;
    QString reply;
    GatewayRequest(command, true, silent, true, false, 0, nullptr, reply, info);
    ReplyTimeout = kept;
    return reply;
}

bool TTargetPurchase::keepConnection()
{
    return (m_open && GatewayKept()) || logInAgain();
}

bool TTargetPurchase::logInAgain()
{
    // Always starts from a closed connection; only the reply OK counts as logged in, and m_open
    // stays false otherwise.
    GatewayClose();
    m_open = false;
    QString login;
    GatewayRequest(QString(), false, false, false, true, 0, nullptr, login);
    if (login != QLatin1String("OK")) {
        GatewayClose();
        return false;
    }
    m_open = true;
    return true;
}

QString TTargetPurchase::keptBalance(TPurchaseNews noAnswer, const TPurchaseTalk &talk)
{
    if (!keepConnection())
        return QString();
    GatewayExchange info;
    QString reply = request(QStringLiteral("GETBAL"), {}, 20, talk, &info);
    // An empty reply the gateway did not report is taken as a dropped connection: one more login
    // and one more request, with no further retry.
    if (reply.isEmpty() && !info.reported) {
        // The gateway had closed the kept connection: a new one asks again
        // (a balance costs nothing).
        m_open = false;
        if (!keepConnection())
            return QString();
        reply = request(QStringLiteral("GETBAL"), {}, 20, talk, &info);
    }
    // noAnswer is told only when neither try gave a reply nor a reported error.
    if (reply.isEmpty() && !info.reported)
        Tell(talk, noAnswer);
    return reply;
}

void TTargetPurchase::finished()
{
    // Called once a send is settled: Send refuses again until a new Query, and the connection is
    // closed.
    Sample.clear();
    ResultText = QStringLiteral("返回手机个数：    扣费总条数：");
    PurchasedCount = 0;
    PurchaseCharge = 0;
    GatewayClose();
    m_open = false;
}

qint64 TTargetPurchase::SendCost(const QString &text) const
{
    // The charge per number times the text's parts; an empty text still counts as one part.
    return qint64(PurchaseCharge) * qMax(1, Parts(int(text.size()), SmsLength));
}

TLostAnswer TTargetPurchase::judgeDoubt(const TPurchaseInDoubt &doubt, int *balanceNow)
{
    // A note that cannot be read whole has nothing to judge by.
    if (doubt.Cost <= 0) {
        // The balance is still read so the caller can show it.
        if (balanceNow)
            *balanceNow = ReadBalanceNow(TGatewayAccess::Current());
        return TLostAnswer::CannotTell;
    }
    const TLostAnswer answer =
        JudgeByBalance(doubt.BalanceBefore, doubt.Cost, TGatewayAccess::Current(), balanceNow);
    // Once the balance decides either way the note goes; a CannotTell note stays for the caller to
    // handle.
    if (answer != TLostAnswer::CannotTell)
        ClearPurchaseInDoubt();
    return answer;
}

bool TTargetPurchase::Query(const QStringList &fields, const TPurchaseTalk &talk)
{
    for (const QString &f : fields)
        if (!IsSafeGatewayField(f)) {
            Tell(talk, TPurchaseNews::UnsafeText);
            return false;
        }
    // A send left in doubt (by this window, a window closed meanwhile or a
    // program that ended) is told before a new purchase begins.
    TPurchaseInDoubt doubt;
    if (ReadPurchaseInDoubt(&doubt)) {
        switch (judgeDoubt(doubt, nullptr)) {
        case TLostAnswer::Taken: Tell(talk, TPurchaseNews::EarlierTaken, doubt); break;
        // judgeDoubt has already removed the note, and there is nothing to tell.
        case TLostAnswer::NotTaken: break;
        case TLostAnswer::CannotTell:
            // Told once; the user checks it from here on.
            Tell(talk, TPurchaseNews::EarlierInDoubt, doubt);
            ClearPurchaseInDoubt();
            break;
        }
    }
    // Reset before the login, so a failed query leaves no purchase for Send.
    PurchasedCount = 0;
    PurchaseCharge = 0;
    if (!logInAgain())
        return false;

    const QString word1 = m_word + QStringLiteral("1");
    const QString reply = request(word1, fields, PurchaseReplyTimeout, talk);
    if (reply.startsWith(QStringLiteral("#") + word1 + QStringLiteral("#ERR#"))) {
        Tell(talk, TPurchaseNews::Refused);
        return false;
    }
    // Any other reply ends the query with no news told here.
    if (!reply.startsWith(QStringLiteral("#") + word1 + QStringLiteral("#SUC#")))
        return false;
    const TPurchaseFirstPage page = ParsePurchaseFirstPage(reply);
    if (!page.ok) {
        Tell(talk, TPurchaseNews::BadFirstPage);
        return false;
    }
    PurchasedCount = page.found;
    PurchaseCharge = page.charge;
    ResultText = PurchaseResultText(page.found, page.charge);
    Sample = page.sample;

    const QString word2 = m_word + QStringLiteral("2");
    // A refused page is skipped and the next one tried; any other failure stops the loop, and the
    // query still succeeds with the pages got so far.
    for (int p = 2; p <= page.pages; ++p) {
        const QString next = request(word2, {QString::number(p)}, 20, talk);
        if (next.startsWith(QStringLiteral("#") + word2 + QStringLiteral("#ERR#"))) {
            Tell(talk, TPurchaseNews::Refused);
            continue;
        }
        if (!next.startsWith(QStringLiteral("#") + word2 + QStringLiteral("#SUC#")))
            break;
        Sample << ParsePurchaseNextPage(next);
    }
    return true;
}

bool TTargetPurchase::Send(const QString &text, const TPurchaseTalk &talk)
{
    if (PurchasedCount == 0) {
        Tell(talk, TPurchaseNews::NoPurchase);
        return false;
    }
    if (text.trimmed().isEmpty()) {
        Tell(talk, TPurchaseNews::NoText);
        return false;
    }
    if (!IsSafeGatewayField(text)) {
        Tell(talk, TPurchaseNews::UnsafeText);
        return false;
    }
    // This purchase's send before whose answer was lost: the balance tells
    // whether it went; one it cannot tell goes again only on the user's word.
    TPurchaseInDoubt doubt;
    if (ReadPurchaseInDoubt(&doubt)) {
        int now = -1;
        switch (judgeDoubt(doubt, &now)) {
        case TLostAnswer::Taken:
            Tell(talk, TPurchaseNews::DoubtTaken, doubt, now);
            // The earlier send went, so this purchase is settled and this text is not sent.
            finished();
            return true;
        case TLostAnswer::NotTaken: break;
        case TLostAnswer::CannotTell:
            if (!Ask(talk, TPurchaseNews::ResendInDoubt, doubt, now))
                return false;
            break;
        }
    }

    const QString balanceReply = keptBalance(TPurchaseNews::SendBalanceFailed, talk);
    if (balanceReply.isEmpty())
        return false;
    if (balanceReply.startsWith(QStringLiteral("#GETBAL#ERR#"))) {
        Tell(talk, TPurchaseNews::SendBalanceFailed);
        return false;
    }
    const QString balance = ParseBalanceReply(balanceReply);
    bool number = false;
    const qint64 left = balance.toLongLong(&number);
    if (balance.isEmpty() || !number) {
        Tell(talk, TPurchaseNews::SendBalanceUnreadable);
        return false;
    }
    // Compared with PurchaseCharge, not with the cost of the whole text.
    if (left < PurchaseCharge) {
        Tell(talk, TPurchaseNews::BalanceLow, {}, left);
        return false;
    }
    if (!Ask(talk, TPurchaseNews::ConfirmSend, {}, left))
        return false;

    // On the disk before it goes: a program killed while it waits leaves it
    // for the next "获取手机" to judge.
    const QString word3 = m_word + QStringLiteral("3");
    // The note keeps the balance just read and this text's full cost, the two figures
    // JudgeByBalance needs.
    doubt = TPurchaseInDoubt{word3, left, SendCost(text), QDateTime::currentDateTime()};
    if (!WritePurchaseInDoubt(doubt)) {
        Tell(talk, TPurchaseNews::NoteNotWritten);
        return false;
    }
    // Its news are the purchase's to tell (a time-out means the answer was lost).
    GatewayExchange info;
    // The reply text is not used; only info.outcome decides what follows.
    request(word3, {text}, PurchaseReplyTimeout, talk, &info, true);
    switch (info.outcome) {
    case GatewayOutcome::Accepted:
        ClearPurchaseInDoubt();
        Tell(talk, TPurchaseNews::Sent);
        finished();
        return true;
    case GatewayOutcome::Refused:
        // Nothing was charged: the note goes and the purchase stays for another try.
        ClearPurchaseInDoubt();
        Tell(talk, TPurchaseNews::Refused);
        return false;
    case GatewayOutcome::Unknown: break;
    default:
        // It never went: nothing was charged, the purchase stays.
        ClearPurchaseInDoubt();
        Tell(talk, TPurchaseNews::NotSent, {}, -1, info.reported ? info.message : QString());
        return false;
    }
    // It went, and its answer was lost, cut short or is not one: the
    // balance judges it; it is not sent again by itself.
    int now = -1;
    // NotTaken: judgeDoubt cleared the note and the purchase stays; CannotTell keeps the note for
    // Balance or the next Send to judge.
    switch (judgeDoubt(doubt, &now)) {
    case TLostAnswer::Taken:
        Tell(talk, TPurchaseNews::Sent, doubt, now);
        finished();
        return true;
    case TLostAnswer::NotTaken: Tell(talk, TPurchaseNews::LostNotTaken, doubt, now); return false;
    case TLostAnswer::CannotTell: break;
    }
    Tell(talk, TPurchaseNews::LostInDoubt, doubt, now);
    return false;
}

void TTargetPurchase::Balance(const TPurchaseTalk &talk)
{
    // The balance this purchase's send in doubt waits for; while it cannot
    // tell, the user reads so again with the balance.
    TPurchaseInDoubt doubt;
    if (ReadPurchaseInDoubt(&doubt)) {
        int now = -1;
        const TLostAnswer answer = judgeDoubt(doubt, &now);
        // now below zero means the balance could not be read.
        Tell(talk, now < 0 ? TPurchaseNews::BalanceFailed : TPurchaseNews::Balance, {}, now);
        if (answer == TLostAnswer::Taken) {
            Tell(talk, TPurchaseNews::DoubtTakenAtBalance, doubt, now);
            finished();
        } else if (answer == TLostAnswer::CannotTell) {
            Tell(talk, TPurchaseNews::DoubtStill, doubt, now);
        }
        // With a note, the balance judgeDoubt read is the one reported, and no second request is
        // made.
        return;
    }
    const QString reply = keptBalance(TPurchaseNews::BalanceNoAnswer, talk);
    if (reply.isEmpty())
        return;
    const QString balance = ParseBalanceReply(reply);
    bool number = false;
    const qint64 left = balance.toLongLong(&number);
    // An error reply parses to an empty string and is told as BalanceFailed.
    if (balance.isEmpty() || !number)
        Tell(talk, TPurchaseNews::BalanceFailed);
    else
        Tell(talk, TPurchaseNews::Balance, {}, left);
}
