/*
 * Fetches price rules from the gateway (GETSPTYPE), parses them and swaps them into feeset in one
 * transaction, then collects charge messages batch by batch (RECGX), prices each against those
 * rules and the month's stored charge records, and saves it through SaveSmsRecord.
 * RunChargeReceive drives the fetch. It uses the shared globals SystemBusy, ReceiveTotal,
 * ReceivedSoFar, CurrentSmsRecord and NewRecordIds. It loads the rules once before the first
 * batch, so each run prices every batch with the same rules. It fills province and city only after
 * the last batch.
 */
#include "receive/chargeonbehalf.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "messagebox.h"
#include "core/contacts/numberarea.h"
#include "data/operationwindows.h"
#include "receive/receiveengine.h"
#include "send/recordwriter.h"
#include "send/sendstate.h"
#include "gateway/serviceguards.h"
#include "data/textroutines.h"

#include <QDateTime>
#include <QHash>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace {


// Amounts are currency: compared in ten-thousandths, never as binary fractions.
qint64 Units(double amount) { return std::llround(amount * 10000.0); }

// Surrounding spaces are allowed, so " 1.5 " reads as 1.5. Text that is not a number, and infinity
// or NaN, is rejected, and *value keeps its old content.
bool ReadAmount(const QString &text, double *value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// The first and the day after the last day of the month of when, as stored times.
QVariantList MonthBounds(const QDate &when)
{
    // Returns a half-open range for ">= first and < next": the first day of when's month and the
    // first day of the month after, both at midnight. addMonths moves December into January of the
    // next year.
    const QDate first(when.year(), when.month(), 1);
    return {first.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"),
            first.addMonths(1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00")};
}

} // namespace

bool ParseFeeRules(const QString &reply, QList<TFeeRule> *rules, QString *error)
{
    rules->clear();
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (reply.left(14) != QLatin1String("#GETSPTYPE#SUC"))
        return fail(QStringLiteral("not a success"));
    // Skips the fifteenth character, the separator after "SUC", without checking what it is.
    QString body = reply.mid(15);
    if (body.endsWith(GatewayMark::Eof))
        body.chop(GatewayMark::Eof.size());
    // An empty body is a success with no rules, and storing it then empties feeset.
    if (body.isEmpty())
        return true;
    const QStringList rows = body.split(QStringLiteral("@#@"));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A separator behind the last row leaves an empty row: nothing to store.
        if (rows.at(i).isEmpty() && i == rows.size() - 1)
            continue;
        const QStringList f = rows.at(i).split(GatewayMark::FieldSeparator);
        // Fields after the sixth are ignored.
        if (f.size() < 6)
            return fail(QStringLiteral("short row %1").arg(i + 1));
        TFeeRule rule;
        rule.Command = f.at(0);
        const QString kind = f.at(1).trimmed();
        bool kindOk = false;
        const int kindValue = kind.toInt(&kindOk);
        if (!kindOk)
            return fail(QStringLiteral("charge kind of row %1").arg(i + 1));
        // Kind "1" becomes 0 (per message) and "2" becomes 1 (monthly). Any other integer is kept,
        // so "3" is stored as 3, and PriceChargeMessage then prices it at 0.
        rule.Type = kind == QLatin1String("1") ? 0 : kind == QLatin1String("2") ? 1 : kindValue;
        if (!ReadAmount(f.at(2), &rule.price))
            return fail(QStringLiteral("price of row %1").arg(i + 1));
        // An empty limit leaves LimitPirce unset, which means no limit.
        if (!f.at(3).trimmed().isEmpty()) {
            double limit = 0;
            if (!ReadAmount(f.at(3), &limit))
                return fail(QStringLiteral("limit of row %1").arg(i + 1));
            rule.LimitPirce = limit;
        }
        rule.ReplyNum = f.at(4);
        const QString net = f.at(5).trimmed();
        rule.NetType = net == QLatin1String("1")   ? QStringLiteral("移动")
                       : net == QLatin1String("2") ? QStringLiteral("联通")
                       : net == QLatin1String("3") ? QStringLiteral("小灵通")
                                                   : QString();
        rules->append(rule);
    }
    return true;
}

bool StoreFeeRules(const QList<TFeeRule> &rules)
{
    QSqlDatabase db = DataConnection();
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    // The delete runs inside the transaction, so a failed insert or commit rolls back to the old
    // rules.
    bool ok = q.exec(QStringLiteral("delete from feeset"));
    for (const TFeeRule &r : rules) {
        if (!ok)
            break;
        q.prepare(QStringLiteral(
            "insert into feeset(Command,Type,price,LimitPirce,ReplyNum,NetType) values(?,?,?,?,?,?)"));
        q.addBindValue(r.Command);
        q.addBindValue(r.Type);
        q.addBindValue(r.price);
        // A missing limit is bound as a typed null, which LoadFeeRules reads back as unset.
        q.addBindValue(r.LimitPirce ? QVariant(*r.LimitPirce) : QVariant(QMetaType(QMetaType::Double)));
        q.addBindValue(r.ReplyNum);
        q.addBindValue(r.NetType);
        ok = q.exec();
    }
    if (ok && db.commit())
        return true;
    db.rollback();
    return false;
}

QList<TFeeRule> LoadFeeRules()
{
    QList<TFeeRule> rules;
    QSqlQuery q(DataConnection());
    // A failed query gives the same empty list as no rules. Ordering by ID keeps the stored order
    // that first-match pricing relies on.
    if (!q.exec(QStringLiteral("select Command,Type,price,LimitPirce,ReplyNum,NetType from feeset order by ID")))
        return rules;
    while (q.next()) {
        TFeeRule r;
        r.Command = q.value(0).toString();
        r.Type = q.value(1).toInt();
        r.price = q.value(2).toDouble();
        if (!q.value(3).isNull())
            r.LimitPirce = q.value(3).toDouble();
        r.ReplyNum = q.value(4).toString();
        r.NetType = q.value(5).toString();
        rules << r;
    }
    return rules;
}

bool FetchFeeRules()
{
    if (!CheckSocketMode() || !CheckServiceEnabled(ChargeOnBehalfService, true))
        return false;
    bool refused = false;
    const QString request = BuildGatewayCommand(QStringLiteral("GETSPTYPE"), {AccountSerial}, &refused);
    if (refused)
        return false;
    QString reply;
    GatewayExchange exchange;
    // Blocks until the exchange ends. exchange.overLong reports a reply cut off at MaxReplyBytes.
    GatewayRequest(request, false, false, false, false, 0, nullptr, reply, &exchange);
    const bool overLong = exchange.overLong;
    QList<TFeeRule> rules;
    QString error;
    // The length is checked before parsing, because a cut-off reply could still parse into a
    // shorter rule list.
    if (overLong || !ParseFeeRules(reply, &rules, &error)) {
        // Whatever went wrong, the old rules stay, and the window says why.
        QString why;
        if (overLong) {
            why = QStringLiteral("网关的应答过长，没有完整收到，原参数未改变");
            error = QStringLiteral("应答过长（超过%1字节）").arg(MaxReplyBytes);
            // Only the first 256 characters are logged.
            reply = reply.left(256); // its beginning is enough to tell it
        } else if (reply.left(14) == QLatin1String("#GETSPTYPE#SUC")) {
            why = QStringLiteral("获取的扣费参数格式不正确，原参数未改变");
        } else if (reply.isEmpty()) {
            why = QStringLiteral("没有收到网关的应答，原参数未改变");
        } else if (reply == QLatin1String("#GETSPTYPE#ERR#<EOF>") || reply == GatewayMark::BareError) {
            why = QStringLiteral("网关拒绝了获取参数的请求，原参数未改变");
        } else {
            why = QStringLiteral("网关的应答无法识别，原参数未改变");
        }
        // An empty reply is not logged, and the box names it as no answer.
        if (!reply.isEmpty())
            WriteDailyLog(QStringLiteral("GETSPTYPE ") + error + QStringLiteral(": ") + reply);
        MsgBox::Show(why, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return false;
    }
    if (!StoreFeeRules(rules)) {
        MsgBox::Show(QStringLiteral("操作失败"), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return false;
    }
    return true;
}

TChargePrice PriceChargeMessage(const QList<TFeeRule> &rules, const QString &number, const QString &text,
                                const QDate &when)
{
    TChargePrice result;
    const TFeeRule *rule = nullptr;
    for (const TFeeRule &r : rules) {
        // The first rule whose command is a prefix of the text wins. A rule with an empty command
        // matches every text, so rules behind it are never reached.
        if (text.left(r.Command.size()) == r.Command) {
            rule = &r;
            break;
        }
    }
    if (!rule) {
        // With no matching rule the price stays 0, and the record takes the last rule's Type, or 0
        // when there are no rules.
        result.Type = rules.isEmpty() ? 0 : rules.last().Type;
        return result;
    }
    result.Type = rule->Type;
    if (rule->Type != 0 && rule->Type != 1)
        return result;
    // A per-message rule without a limit needs no history and is charged every time.
    if (rule->Type == 0 && !rule->LimitPirce) {
        result.Price = rule->price;
        return result;
    }
    if (!when.isValid())
        return result; // no month to count in: nothing is charged
    QSqlQuery q(DataConnection());
    // Counts the earlier charge records of this Type, number and command within the month. Records
    // stored at price 0 are counted too.
    q.prepare(QStringLiteral("select count(*), sum(Price) from tSMSLists where SMSType=3 and Type=? and "
                             "MobilePhone=? and substr(SMSContent,1,?)=? and Sendtime>=? and Sendtime<?"));
    q.addBindValue(rule->Type);
    q.addBindValue(number);
    q.addBindValue(rule->Command.size());
    q.addBindValue(rule->Command);
    for (const QVariant &b : MonthBounds(when))
        q.addBindValue(b);
    // A failed history query leaves the price at 0.
    if (!q.exec() || !q.next())
        return result; // unknown history: charging could charge twice, so nothing is charged
    const int earlier = q.value(0).toInt();
    if (rule->Type == 1) {
        result.Price = earlier == 0 ? rule->price : 0.0;
        return result;
    }
    // The first per-message record of the month is charged its price without comparing it to the
    // limit.
    if (earlier == 0) {
        result.Price = rule->price;
        return result;
    }
    const qint64 sum = Units(q.value(1).toDouble());
    // Sums are compared in ten-thousandths. With limit 10 and 8 already charged, price 2 gives
    // 80000+20000 <= 100000, so it is charged; price 3 gives 110000 > 100000, so it is charged 0.
    result.Price = sum + Units(rule->price) <= Units(*rule->LimitPirce) ? rule->price : 0.0;
    return result;
}

TChargeBatch ParseChargeBatch(const QString &reply)
{
    TChargeBatch batch;
    // The ERR prefix is checked before the SUC prefix, and it alone means nothing is waiting.
    if (reply.startsWith(QLatin1String("#RECGX#ERR#"))) {
        batch.NothingWaiting = true;
        return batch;
    }
    batch.Success = reply.left(11) == QLatin1String("#RECGX#SUC#");
    if (!batch.Success)
        return batch;
    QString body = reply;
    if (body.endsWith(GatewayMark::Eof))
        body.chop(GatewayMark::Eof.size());
    // "#RECGX#SUC#args#5#args#2#args#r1#args#r2" splits into "#RECGX#SUC", "5", "2", "r1", "r2":
    // the total, the count, then the records.
    const QStringList items = body.split(GatewayMark::Args);
    bool totalOk = false, countOk = false;
    if (items.size() >= 3) {
        batch.Total = items.at(1).trimmed().toInt(&totalOk);
        batch.Count = items.at(2).trimmed().toInt(&countOk);
    }
    // A missing or negative total or count marks the batch malformed and yields no messages.
    if (!totalOk || !countOk || batch.Count < 0 || batch.Total < 0) {
        batch.Malformed = true;
        batch.Count = 0;
        return batch;
    }
    QStringList records = items.mid(3);
    // A body ending right after the count leaves one empty piece, which means zero records.
    if (records.size() == 1 && records.first().isEmpty())
        records.clear();
    // A text that holds "#args#" splits its record: a piece without the
    // five fields of a record joins the piece behind it.
    while (records.size() > batch.Count && records.size() > 1) {
        batch.Malformed = true;
        qsizetype short_ = 0;
        while (short_ < records.size() && records.at(short_).split(GatewayMark::FieldSeparator).size() >= 5)
            ++short_;
        const qsizetype at = short_ + 1 < records.size() ? short_ + 1 : records.size() - 1;
        const QString piece = records.takeAt(at);
        records[at - 1] += GatewayMark::Args + piece;
    }
    batch.Malformed = batch.Malformed || records.size() != batch.Count;
    for (const QString &record : records) {
        const QStringList f = record.split(GatewayMark::FieldSeparator);
        TChargeMessage m;
        // A record under five fields has no link id or time, so it takes the fetch time below.
        if (f.size() < 5) {
            batch.Malformed = true;
            m.ServiceNo = f.value(0);
            m.MobilePhone = f.value(1);
            m.SMSContent = f.mid(2).join(GatewayMark::FieldSeparator);
        } else {
            // A text that holds "|||": the key and number are the first two
            // fields, link id and time the last two.
            m.ServiceNo = f.first();
            m.MobilePhone = f.at(1);
            // Middle fields are joined back, so "k|||n|||a|||b|||id|||t" gives the text "a|||b".
            m.SMSContent = f.mid(2, f.size() - 4).join(GatewayMark::FieldSeparator);
            m.LinkId = f.at(f.size() - 2);
            m.SendTime = f.last().trimmed();
        }
        if (m.MobilePhone.startsWith(QLatin1String("86")))
            m.MobilePhone = m.MobilePhone.mid(2);
        m.MobilePhone = m.MobilePhone.left(20);
        // Single-digit parts are accepted. If that fails, a date alone is taken at midnight.
        QDateTime t = QDateTime::fromString(m.SendTime, QStringLiteral("yyyy-M-d h:m:s"));
        if (!t.isValid())
            t = QDateTime(QDate::fromString(m.SendTime.section(QLatin1Char(' '), 0, 0), QStringLiteral("yyyy-M-d")),
                          QTime(0, 0));
        if (t.isValid()) {
            m.SendTime = t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            m.Month = t.date();
        } else {
            // No usable time: stored with the time of the fetch, priced in its month.
            const QDateTime now = QDateTime::currentDateTime();
            m.SendTime = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            m.Month = now.date();
            batch.Malformed = true;
        }
        batch.Messages << m;
    }
    return batch;
}

TChargeHooks &ChargeHooks()
{
    // Created on first use and shared for the program's life; the windows set the hook on it.
    static TChargeHooks hooks;
    return hooks;
}

TChargeRun RunChargeReceive()
{
    TChargeRun run;
    if (SystemBusy) {
        MsgBox::ShowMessage(QStringLiteral("系统忙，请重新接收!"));
        run.Refused = true;
        return run;
    }
    // Only HTTP mode checks for socket mode here.
    if (HttpMode && !CheckSocketMode()) {
        run.Refused = true;
        return run;
    }
    bool refused = false;
    const QString request = BuildGatewayCommand(QStringLiteral("RECGX"), {AccountSerial}, &refused);
    if (refused) {
        run.Refused = true;
        return run;
    }
    // SystemBusy is set only after every refusal, and each break in the loop reaches the line that
    // clears it.
    SystemBusy = true;
    ReceiveTotal = 0;
    ReceivedSoFar = 0;
    const QList<TFeeRule> rules = LoadFeeRules();
    bool progressShown = false;
    // Every round brings at least one message, so the rounds are bounded by
    // the announced total; the first round sets it.
    for (int round = 0; round <= ReceiveTotal; ++round) {
        QString reply;
        GatewayRequest(request, false, false, false, false, 0, nullptr, reply);
        ++run.Requests;
        const TChargeBatch batch = ParseChargeBatch(reply);
        if (batch.NothingWaiting) {
            run.NothingWaiting = true;
            MsgBox::ShowMessage(QStringLiteral("没有要接收的代扣费内容!"));
            break;
        }
        if (!batch.Success)
            break;
        if (batch.Malformed)
            WriteDailyLog(QStringLiteral("RECGX ") + reply);
        // Only the first non-zero total is kept. If the first batch announces 0, a later batch can
        // still set it.
        if (ReceiveTotal == 0)
            ReceiveTotal = batch.Total;
        ReceivedSoFar += batch.Messages.size();
        // The shown count is clamped to the total; 7 received of a total of 5 shows 5 of 5.
        StepPoolProgress(qMin(ReceivedSoFar, qMax(1, ReceiveTotal)), ReceiveTotal);
        progressShown = true;
        for (const TChargeMessage &m : batch.Messages) {
            const TChargePrice price = PriceChargeMessage(rules, m.MobilePhone, m.SMSContent, m.Month);
            CurrentSmsRecord = TSMSLists();
            CurrentSmsRecord.ServiceNo = m.ServiceNo;
            CurrentSmsRecord.ServiceNoExt = m.LinkId;
            CurrentSmsRecord.MobilePhone = m.MobilePhone;
            CurrentSmsRecord.SMSContent = m.SMSContent;
            CurrentSmsRecord.SendTime = m.SendTime;
            CurrentSmsRecord.MobileCount = 1;
            CurrentSmsRecord.RecordState = 3;
            CurrentSmsRecord.SmsId = -1;
            CurrentSmsRecord.RecordType = price.Type;
            CurrentSmsRecord.Price = price.Price;
            // SaveSmsRecord adds the new id to NewRecordIds, which AutoReplyEngine answers.
            // Restoring the saved value keeps charge records out of auto-reply.
            const QString before = NewRecordIds;
            SaveSmsRecord(1, true, QString(), false);
            NewRecordIds = before; // charge messages get no automatic reply
            // A positive LastSavedRecordId is taken as the sign that the row was stored.
            if (LastSavedRecordId > 0)
                ++run.Stored;
            else
                WriteDailyLog(QStringLiteral("RECGX not stored: ") + m.ServiceNo + QLatin1Char('|') + m.MobilePhone +
                              QLatin1Char('|') + m.SMSContent + QLatin1Char('|') + m.SendTime);
        }
        // An empty batch ends the fetch, even if less than the total has arrived.
        if (batch.Messages.isEmpty() || ReceivedSoFar >= ReceiveTotal)
            break;
    }
    ReceivedSoFar = 0;
    if (progressShown)
        Windows().HidePoolProgress();
    // Areas are filled while SystemBusy is still set. The finished hook runs only after it is
    // cleared.
    run.AreasFilled = FillChargeAreas();
    SystemBusy = false;
    if (ChargeHooks().finished)
        ChargeHooks().finished();
    return run;
}

int FillChargeAreas()
{
    QList<TAreaRow> rows;
    if (!LoadAreaFile(&rows))
        return 0;
    // The prefix compared as a number; the first row of a prefix wins.
    QHash<qint64, const TAreaRow *> byPrefix;
    for (const TAreaRow &row : rows) {
        bool ok = false;
        // The prefix is read as a number, so surrounding spaces and leading zeros do not count:
        // "1391234" has the key 1391234.
        const qint64 key = row.tel.trimmed().toLongLong(&ok);
        if (ok && !byPrefix.contains(key))
            byPrefix.insert(key, &row);
    }
    QSqlDatabase db = DataConnection();
    QSqlQuery q(db);
    // Each number without a city is looked up only once.
    if (!q.exec(QStringLiteral("select distinct MobilePhone from tSMSLists where SMSType=3 and shi is null")))
        return 0;
    QStringList numbers;
    while (q.next())
        numbers << q.value(0).toString();
    int filled = 0;
    // All updates share one transaction.
    db.transaction();
    QSqlQuery u(db);
    for (const QString &number : numbers) {
        bool ok = false;
        // "13912345678" gives the key 1391234. Numbers with a non-digit in their first seven
        // characters are skipped.
        const qint64 key = number.left(7).trimmed().toLongLong(&ok);
        const TAreaRow *row = ok ? byPrefix.value(key) : nullptr;
        if (!row)
            continue;
        u.prepare(QStringLiteral(
            "update tSMSLists set sheng=?, shi=? where MobilePhone=? and shi is null and SMSType=3"));
        u.addBindValue(row->sheng);
        u.addBindValue(row->shi);
        u.addBindValue(number);
        if (u.exec())
            filled += u.numRowsAffected();
    }
    db.commit();
    return filled;
}
