#include "send/sendentry.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gateway/httpgateway.h"
#include "messagebox.h"
#include "send/lostanswer.h"
#include "send/personalsend.h"
#include "data/operationwindows.h"
#include "send/recordwriter.h"
#include "send/sendjournal.h"
#include "send/sendstate.h"
#include "send/sendstop.h"
#include "send/tasks.h"
#include "data/textroutines.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSqlQuery>
#include <QTimer>

#include <cmath>

int StartBalance = 0;
bool BulkSendMode = true;
bool FileSendMode = true;
bool SilentSend = false;

namespace {

const QString BalanceRefused = QStringLiteral("#GETBAL#ERR#<EOF>");

// The coefficient in ten-thousandths, so that 0.7 times 100 is 70, not 69.99.
qint64 CoefficientUnits(double coefficient)
{
    return std::llround(coefficient * 10000.0);
}

// The send whose busy cursor EndSendWait ends.
TSendScope *RunningSend = nullptr;

// Puts the batch size and the mode flags back, however the send ends.
class ModeScope {
public:
    ModeScope() : m_batchSize(BatchSize) {}
    ~ModeScope()
    {
        BatchSize = m_batchSize;
        BulkSendMode = true;
        FileSendMode = true;
    }
    ModeScope(const ModeScope &) = delete;
    ModeScope &operator=(const ModeScope &) = delete;

private:
    const int m_batchSize;
};

void ShowUnlessSilent(const QString &text)
{
    if (!SilentSend)
        MsgBox::Show(text);
}

// Why a send cannot start: shown, or handed to the caller (why) that says it
// together with what follows from it.
void Refuse(const QString &text, QString *why)
{
    if (why)
        *why = text;
    else
        ShowUnlessSilent(text);
}

} // namespace

bool SendRecordsWritable(bool journal, QString *why)
{
    QString reason;
    if (CanStoreRecords(&reason)) {
        QString error;
        if (SendJournalPending())
            reason = RecordsWaitText();
        else if (journal && !SendRoomLeft())
            reason = SendRecordsFile() + QStringLiteral("无法写入：磁盘空间不足");
        else if (journal && !CanWriteSendJournal(&error))
            reason = SendJournalFile() + QStringLiteral("无法写入：") + error;
        else
            return true;
    }
    Refuse(QStringLiteral("操作失败\n") + reason, why);
    return false;
}

TSendEntryHooks &SendEntryHooks()
{
    static TSendEntryHooks hooks;
    return hooks;
}

QString BalanceText(const QString &reply)
{
    const int c = ReplyPos(QStringLiteral("C"), reply);
    const int o = ReplyPos(QStringLiteral("O"), reply);
    const int length = o - c - 4;
    if (c < 1 || o < 1 || length < 1)
        return QString();
    return ReplyMid(reply, 13, length);
}

qint64 NeededUnits(qint64 messageCount, double coefficient)
{
    return messageCount * CoefficientUnits(coefficient) / 10000;
}

qint64 ChargedUnits(qint64 messages, double coefficient)
{
    const qint64 scaled = messages * CoefficientUnits(coefficient);
    return scaled <= 0 ? 0 : (scaled + 9999) / 10000;
}

QString RecoveredBatchId(const QString &reply)
{
    if (!reply.startsWith(QLatin1String("#GETRET#SUC")) || ReplyMid(reply, 13, 4) != QLatin1String("True"))
        return QString();
    // The identification runs to the "<EOF>"; at most 20 characters of it count.
    return ReplyMid(reply, 18).remove(QStringLiteral("<EOF>")).left(20);
}

bool AskLastBatch(bool silent, QString *identification)
{
    identification->clear();
    if (HttpMode) {
        QString text;
        // Its text is empty for an error reply of the gateway.
        if (!HttpGateway::GetRet(AccountSerial, AccountPassword, &text) ||
            !(text.startsWith(QLatin1String("True")) || text.startsWith(QLatin1String("False"))))
            return false;
        if (text.startsWith(QLatin1String("True")))
            *identification = text.mid(5).left(20);
        return true;
    }
    QString reply;
    GatewayExchange exchange;
    const QString command = BuildGatewayCommand(QStringLiteral("GETRET"), {AccountSerial});
    if (!command.isEmpty())
        GatewayRequest(command, false, silent, false, false, 0, nullptr, reply, &exchange);
    // Only the gateway's whole answer tells which batch came last: an error
    // reply, or one cut short, tells nothing (the batch asked about may
    // well have been taken).
    if (exchange.outcome != GatewayOutcome::Accepted)
        return false;
    *identification = RecoveredBatchId(reply);
    return true;
}

bool SendBalanceGate(qint64 neededUnits, QWidget *window, QString *why)
{
    // The balance.
    QString said;
    const QString reply = BalanceReply(TGatewayAccess::Current(why != nullptr), &said);
    if (reply.isEmpty()) {
        // The transport has said why (shown, or handed on); a connection
        // closed without a word is no answer either.
        if (said.isEmpty())
            Refuse(QStringLiteral("查询余额失败，不能发送！"), why);
        else if (why)
            *why = said;
        return false;
    }
    if (reply == BalanceRefused) {
        Refuse(QStringLiteral("查询余额失败，不能发送！"), why);
        return false;
    }
    const QString balanceText = BalanceText(reply);
    bool ok = false;
    const int balance = balanceText.trimmed().toInt(&ok);
    if (!ok) {
        Refuse(QStringLiteral("查询余额返回值不对，不能发送！"), why);
        return false;
    }
    WriteDailyLogPlain(QStringLiteral("余额:") + balanceText);
    StartBalance = balance;
    // A batch in doubt the balance settles is settled by this balance, read
    // before this send charges anything; after it, no balance could tell.
    // A correction is told also in an unattended send (a greeting), as the
    // start-up and the timed look tell it: the records changed.
    if (SettleBatchByBalance(balance) == TBatchCheck::Corrected)
        TellBatchCorrected();

    // A timed send is submitted whatever the balance.
    if (ScheduleArgs.isEmpty() && neededUnits > balance) {
        if (!SilentSend &&
            MsgBox::Show(QStringLiteral("账户余额不足，不能发送。确定现在充值吗？"), QStringLiteral("提示"),
                         MsgBox::OkCancel, MsgBox::Question, window) == MsgBox::IdOk &&
            SendEntryHooks().openRecharge)
            SendEntryHooks().openRecharge();
        return false;
    }

    return true;
}

int QueryBalance()
{
    return ReadBalanceNow(TGatewayAccess::Current());
}

namespace {

using Statements = QList<QPair<QString, QVariantList>>;

// The rows of the records ids get what the gateway took, or what is in
// doubt: the statements (over tSMSLists and tSMSListsChild, with their
// values) lower the records' failures and set the rows' error codes; a
// record without failed rows left is no failed record any more. All of it
// or nothing.
bool CorrectRecords(const QList<int> &ids, const Statements &statements)
{
    QSqlDatabase db = DataModule1->ADOConnection1();
    bool ok = db.transaction();
    QSqlQuery query(db);
    const auto run = [&](const QString &sql, const QVariantList &params) {
        if (!ok)
            return;
        ok = query.prepare(sql);
        for (const QVariant &value : params)
            query.addBindValue(value);
        ok = ok && query.exec();
    };
    for (const auto &[sql, params] : statements)
        run(sql, params);
    for (const int id : ids)
        run(QStringLiteral("update tSMSLists set Alterable = null where SMSid = ? and not exists (select 1 from "
                           "tSMSListsChild where smsId = ? and errorCode is not null and errorCode <> '')"),
            {id, id});
    query.finish();
    ok = ok && db.commit();
    if (!ok)
        db.rollback();
    return ok;
}

// The statement sql over the rows of the record id whose number is one of
// numbers: one statement for every 1000 numbers (and one for the rest), sql
// followed by the list "(?, ...)" of its numbers, its values the id and them.
Statements ForNumbers(const QString &sql, int id, const QStringList &numbers)
{
    Statements statements;
    for (qsizetype first = 0; first < numbers.size(); first += 1000) {
        const QStringList group = numbers.mid(first, 1000);
        QVariantList params{id};
        for (const QString &number : group)
            params << number;
        statements.append({sql + QLatin1Char('(') + QStringList(group.size(), QStringLiteral("?")).join(QLatin1Char(',')) +
                               QLatin1Char(')'),
                           params});
    }
    return statements;
}

// A batch of the first place nothing can settle any more: one GETRET
// cannot name (a single command or an HTTP-mode batch, which carry no
// marker: "n,") that no balance noted before it can settle (an older
// program's, or one whose note a stop cut off), or one GETRET no longer
// names once a later batch reached the gateway, that neither GETRET nor
// the balance settled before: nothing will ever tell whether the gateway
// took it, so its numbers stay in doubt in the record that holds them
// (InDoubtErrorCode), and a resend asks before it sends them again. It
// then leaves the recovery files.
TBatchCheck KeepBatchRowsInDoubt(const TUnconfirmedBatch &batch)
{
    // Its record waits in the send journal, whose recovery names it.
    if (batch.RecordId <= 0 && SendJournalPending())
        return TBatchCheck::NotArrived;
    if (batch.RecordId > 0) {
        const QStringList numbers = batch.Numbers.split(QLatin1Char(','), Qt::SkipEmptyParts);
        const Statements rows = ForNumbers(QStringLiteral("update tSMSListsChild set errorCode = '") +
                                               InDoubtErrorCode() +
                                               QStringLiteral("' where SMSid = ? and errorCode is not null and "
                                                              "errorCode <> '' and phone in "),
                                           batch.RecordId, numbers);
        if (!CorrectRecords({batch.RecordId}, rows))
            return TBatchCheck::NotArrived;
    }
    ClearUnconfirmedBatch();
    return TBatchCheck::NotArrived;
}

// The batch of the first place reached the gateway: its numbers count as
// delivered in the record that holds them, and it goes. No record holds it
// (none was named, or it is gone): a record that waits in the send journal
// is named when it is stored; else no record ever will.
TBatchCheck CorrectNamedBatch(const TUnconfirmedBatch &batch)
{
    if (!DataModule1)
        return TBatchCheck::NotArrived;
    bool ok = true;
    const bool held = batch.RecordId > 0 &&
        QueryInteger(QStringLiteral("select SMSid from tSMSLists where SMSid = ? limit 1"), {batch.RecordId}, &ok) ==
            batch.RecordId;
    if (!ok)
        return TBatchCheck::NotArrived;
    if (!held) {
        if (!SendJournalPending())
            ClearUnconfirmedBatch();
        return TBatchCheck::NotArrived;
    }

    // Its failures fall by the batch's messages, unless none of its rows is
    // failed any more (a look before corrected them).
    const QStringList numbers = batch.Numbers.split(QLatin1Char(','), Qt::SkipEmptyParts);
    int stillFailed = 0;
    for (const auto &[sql, params] :
         ForNumbers(QStringLiteral("select count(*) from tSMSListsChild where SMSid = ? and errorCode is not null and "
                                   "errorCode <> '' and phone in "),
                    batch.RecordId, numbers)) {
        stillFailed += QueryInteger(sql, params, &ok);
        if (!ok)
            return TBatchCheck::NotArrived;
    }
    const int fewer = stillFailed > 0 ? qMax(0, batch.MessageCount) : 0;
    const Statements rows =
        Statements{{QStringLiteral("update tSMSLists set SMSErrCount = max(0, coalesce(SMSErrCount, 0) - ?) "
                                   "where SMSid = ?"),
                    {fewer, batch.RecordId}}} +
        ForNumbers(QStringLiteral("update tSMSListsChild set errorCode = null where SMSid = ? and phone in "),
                   batch.RecordId, numbers);
    if (!CorrectRecords({batch.RecordId}, rows))
        return TBatchCheck::NotArrived;
    MarkSentSuccessful();
    ClearUnconfirmedBatch();
    return TBatchCheck::Corrected;
}

// The SMS batch in doubt in the first place of the recovery files, asked
// about with GETRET. Once the answer settles it, it goes, after the records hold what
// it tells: the gateway took it (its numbers delivered in the record that
// holds them), or it did not (they stay failed), or no record can hold it any
// more. A doubt the gateway did not answer about, or whose correction the
// database did not take, keeps them for the next look; so does a batch the
// gateway took whose record waits in the send journal (its recovery names
// the record). A correction that finds none of the batch's rows failed any
// more changes no count, so that a look again after a stop between the
// correction and the removal of the files changes nothing. A batch GETRET
// cannot name is not asked about: the balance noted before it settles it
// (SettleBatchByBalance), or its numbers stay in doubt. A batch GETRET does
// not answer about is judged by the balance noted before it, when one was
// (SettleBatchByBalance).
TBatchCheck ReconcileSmsBatch(bool silent)
{
    TUnconfirmedBatch batch;
    if (!ReadUnconfirmedBatch(&batch)) {
        ClearUnconfirmedBatch(); // what is left of a settled doubt names no batch
        return TBatchCheck::NoBatch;
    }
    if (!DataModule1)
        return TBatchCheck::NotArrived;
    if (!IsNamedBatch(batch.Identification))
        return KeepBatchRowsInDoubt(batch);

    // Did the batch reach the gateway?
    QString id;
    if (!AskLastBatch(silent, &id))
        return TBatchCheck::NoAnswer;
    // The gateway's last batch is another one: this one never reached it,
    // and its numbers stay failed.
    if (id.isEmpty() || id != batch.Identification) {
        ClearUnconfirmedBatch();
        return TBatchCheck::NotArrived;
    }
    return CorrectNamedBatch(batch);
}

// The batch balance noted for the first place, by the balance (-1: not
// read): taken, its numbers count as delivered (CorrectNamedBatch); not
// taken, it goes; a balance something else moved cannot tell, and it stays
// for GETRET (NoBatch).
TBatchCheck SettleNamedBatchByBalance(int balance)
{
    TUnconfirmedBatch batch;
    if (!ReadUnconfirmedBatch(&batch) || !IsNamedBatch(batch.Identification) || batch.BalanceBefore < 0)
        return TBatchCheck::NoBatch;
    if (balance < 0)
        return TBatchCheck::NoAnswer;
    switch (JudgeBalance(batch.BalanceBefore, batch.Cost, balance)) {
    case TLostAnswer::Taken: return CorrectNamedBatch(batch);
    case TLostAnswer::NotTaken: ClearUnconfirmedBatch(); return TBatchCheck::NotArrived;
    case TLostAnswer::CannotTell: break;
    }
    return TBatchCheck::NoBatch;
}

// The batch of the second place, by the balance (SettleBatchByBalance).
TBatchCheck SettleNotedBatch(int balance)
{
    TBatchInDoubt batch;
    if (!ReadBatchInDoubt(&batch))
        return TBatchCheck::NoBatch;
    if (balance < 0)
        return TBatchCheck::NoAnswer;
    const TLostAnswer answer = JudgeBalance(batch.BalanceBefore, batch.Cost, balance);
    // A task's packet: its task takes what the balance tells.
    if (batch.RecordIds.isEmpty()) {
        if (!DataModule1 || !SettleTaskPacket(batch.TaskId, batch.Numbers, batch.TaskRest, answer))
            return TBatchCheck::NotArrived; // the note stays for a later try
        ClearBatchInDoubt();
        return answer == TLostAnswer::Taken ? TBatchCheck::Corrected : TBatchCheck::NotArrived;
    }
    // Anything else (another charge or a recharge meanwhile) can no longer
    // tell: the rows stay in doubt, for the user to decide.
    TBatchCheck check = TBatchCheck::NotArrived;
    const QString doubt = InDoubtErrorCode();
    const QString records = QStringList(batch.RecordIds.size(), QStringLiteral("?")).join(QLatin1Char(','));
    QVariantList ids;
    for (const int id : std::as_const(batch.RecordIds))
        ids << id;
    bool read = false;
    const int rows = DataModule1 ? QueryInteger(QStringLiteral("select count(*) from tSMSListsChild where smsId in (") +
                                                    records + QStringLiteral(") and errorCode = ?"),
                                                ids + QVariantList{doubt}, &read)
                                 : 0;
    if (!read)
        return TBatchCheck::NotArrived; // the note stays for a later try
    // Rows of a batch that cost nothing stay in doubt: an unmoved balance
    // cannot tell that it did not go.
    if (rows > 0 && batch.Cost > 0 && answer != TLostAnswer::CannotTell) {
        if (answer == TLostAnswer::Taken) {
            // Each row in doubt was as many messages as each recipient of
            // its record: one for a multimedia record, the parts of its text
            // for a personalised one (a record of one recipient).
            const Statements delivered{
                {QStringLiteral("update tSMSLists set SMSErrCount = max(0, coalesce(SMSErrCount, 0) - "
                                "max(1, coalesce(SMSCount, 0) / max(1, coalesce(MobileListcount, 1))) * "
                                "(select count(*) from tSMSListsChild c where c.smsId = tSMSLists.SMSId and "
                                "c.errorCode = ?)) where SMSId in (") +
                     records + QLatin1Char(')'),
                 QVariantList{doubt} + ids},
                {QStringLiteral("update tSMSListsChild set errorCode = null where smsId in (") + records +
                     QStringLiteral(") and errorCode = ?"),
                 ids + QVariantList{doubt}}};
            if (!CorrectRecords(batch.RecordIds, delivered))
                return TBatchCheck::NotArrived; // the database did not take it: the note stays
            check = TBatchCheck::Corrected;
        } else if (!ExecSqlStatement(QStringLiteral("update tSMSListsChild set errorCode = '0' where smsId in (") +
                                         records + QStringLiteral(") and errorCode = ?"),
                                     true, ids + QVariantList{doubt})) {
            return TBatchCheck::NotArrived;
        }
        MarkSentSuccessful();
    }
    ClearBatchInDoubt();
    return check;
}

// The check that tells most of two: a correction first, then a batch the
// gateway did not answer about (asked about again).
TBatchCheck Foremost(TBatchCheck first, TBatchCheck second)
{
    for (const TBatchCheck check : {TBatchCheck::Corrected, TBatchCheck::NoAnswer, TBatchCheck::NotArrived})
        if (first == check || second == check)
            return check;
    return TBatchCheck::NoBatch;
}

} // namespace

TBatchCheck SettleBatchByBalance(int balance)
{
    const TBatchCheck named = SettleNamedBatchByBalance(balance);
    return Foremost(named, SettleNotedBatch(balance));
}

void KeepUnconfirmedBatchApart()
{
    TUnconfirmedBatch batch;
    if (ReadUnconfirmedBatch(&batch))
        KeepBatchRowsInDoubt(batch);
}

TBatchCheck ReconcileUnconfirmedBatch(bool silent)
{
    TBatchCheck sms = ReconcileSmsBatch(silent);
    // What GETRET did not settle, the balance may: the batch the balance
    // settles, and the one GETRET did not answer about when the balance
    // before it was noted.
    TUnconfirmedBatch named;
    TBatchInDoubt doubt;
    const bool namedNoted = ReadUnconfirmedBatch(&named) && named.BalanceBefore >= 0;
    TBatchCheck byBalance = TBatchCheck::NoBatch;
    if (namedNoted || ReadBatchInDoubt(&doubt)) {
        byBalance = SettleBatchByBalance(ReadBalanceNow(TGatewayAccess::Current(silent)));
        if (namedNoted && !ReadUnconfirmedBatch(&named))
            sms = TBatchCheck::NoBatch; // settled by the balance
    }
    return Foremost(sms, byBalance);
}

TDoubtLook LookAgainAtOwnBatch(const QList<int> &records, int rows)
{
    TDoubtLook look;
    look.InDoubt = qMax(0, rows);
    if (records.isEmpty() || rows <= 0 || !DataModule1)
        return look;
    QVariantList ids;
    for (const int id : records)
        ids << id;
    const QString in = QStringLiteral(" in (") + QStringList(ids.size(), QStringLiteral("?")).join(QLatin1Char(',')) +
                       QLatin1Char(')');
    // Its rows are failed or in doubt until the look finds them delivered.
    const QString failures = QStringLiteral("select count(*) from tSMSListsChild where smsId") + in +
                             QStringLiteral(" and errorCode is not null and errorCode <> ''");
    bool before = false, after = false, apart = false;
    const int failedBefore = QueryInteger(failures, ids, &before);
    const TBatchCheck check = ReconcileUnconfirmedBatch(true);
    const int failedAfter = QueryInteger(failures, ids, &after);
    look.Taken = before && after ? qBound(0, failedBefore - failedAfter, rows) : 0;
    look.Others = check == TBatchCheck::Corrected && look.Taken == 0;
    // Still in doubt: its rows kept apart (a batch GETRET cannot name), or
    // the batch the recovery files still name in one of the records.
    int still = QueryInteger(QStringLiteral("select count(*) from tSMSListsChild where smsId") + in +
                                 QStringLiteral(" and errorCode = ?"),
                             ids + QVariantList{InDoubtErrorCode()}, &apart);
    TUnconfirmedBatch named;
    if (ReadUnconfirmedBatch(&named) && records.contains(named.RecordId))
        still += named.MessageCount;
    look.InDoubt = qBound(0, apart ? still : rows, rows - look.Taken);
    return look;
}

void TellBatchCorrected()
{
    MsgBox::Show(QStringLiteral("为避免多发现象，已刷新发送成功记录"));
}

void SendRecover()
{
    switch (ReconcileUnconfirmedBatch(false)) {
    case TBatchCheck::NoAnswer: MsgBox::Show(QStringLiteral("网络连接失败")); break;
    case TBatchCheck::Corrected: TellBatchCorrected(); break;
    default: break;
    }
}

namespace {

// Asks the gateway again about a batch in doubt until it answers, and
// stores the records that wait in the send journal once the disk has room.
class UnconfirmedBatchWatch : public QObject {
public:
    UnconfirmedBatchWatch()
    {
        m_batch.setSingleShot(true);
        m_records.setSingleShot(true);
        QObject::connect(&m_batch, &QTimer::timeout, this, [this] { askAgain(); });
        QObject::connect(&m_records, &QTimer::timeout, this, [this] { storeRecords(); });
    }
    void armBatch(int delayMs) { m_batch.start(qMax(0, delayMs)); }
    void stopBatch() { m_batch.stop(); }
    bool batchArmed() const { return m_batch.isActive(); }
    // Looks for room while a journal waits.
    void watchRecords()
    {
        if (!SendJournalPending())
            m_records.stop();
        else if (!m_records.isActive())
            m_records.start(qMax(0, WaitingRecordsRetryMs));
    }

private:
    void askAgain()
    {
        // Never in the middle of a send, receive or upload: it asks itself.
        if (SystemBusy) {
            armBatch(UnconfirmedBatchRetryMs);
            return;
        }
        SystemBusy = true;
        const TBatchCheck check = ReconcileUnconfirmedBatch(true);
        SystemBusy = false;
        if (check == TBatchCheck::NoAnswer)
            armBatch(UnconfirmedBatchRetryMs);
        else if (check == TBatchCheck::Corrected)
            TellBatchCorrected();
    }
    void storeRecords()
    {
        // Read (however long) only once the records can be written.
        if (SystemBusy || !SendRoomLeft() || !CanStoreRecords()) {
            watchRecords();
            return;
        }
        SystemBusy = true;
        RecoverSendJournal();
        SystemBusy = false;
        watchRecords();
        // The batch in doubt the stored records hold is asked about now.
        if (!SendJournalPending())
            SettleUnconfirmedBatch(true);
    }

    QTimer m_batch;
    QTimer m_records;
};

// Lives with the application (its timers go with the event loop).
UnconfirmedBatchWatch &BatchWatch()
{
    static QPointer<UnconfirmedBatchWatch> watch;
    if (!watch) {
        watch = new UnconfirmedBatchWatch;
        if (QCoreApplication::instance())
            watch->setParent(QCoreApplication::instance());
    }
    return *watch;
}

} // namespace

int UnconfirmedBatchRetryMs = 120000;
int WaitingRecordsRetryMs = 5000;

void SettleUnconfirmedBatch(bool askNow)
{
    BatchWatch().watchRecords();
    TUnconfirmedBatch batch;
    TBatchInDoubt doubt;
    if (!ReadUnconfirmedBatch(&batch) && !ReadBatchInDoubt(&doubt)) {
        BatchWatch().stopBatch();
        return;
    }
    if (!askNow) {
        BatchWatch().armBatch(UnconfirmedBatchRetryMs);
        return;
    }
    switch (ReconcileUnconfirmedBatch(true)) {
    case TBatchCheck::NoAnswer: BatchWatch().armBatch(UnconfirmedBatchRetryMs); break;
    case TBatchCheck::Corrected:
        BatchWatch().stopBatch();
        TellBatchCorrected();
        break;
    default: BatchWatch().stopBatch(); break;
    }
}

bool UnconfirmedBatchWatched()
{
    return BatchWatch().batchArmed();
}

bool ChargeCoefficientQuery()
{
    QString text;
    bool ok = false;
    if (HttpMode) {
        QString paras;
        if (HttpGateway::GetParas(AccountSerial, AccountPassword, &paras)) {
            const QString upper = paras.toUpper();
            const QString mark = QStringLiteral("<DISCOUNT>");
            const qsizetype start = upper.indexOf(mark);
            const qsizetype end = start < 0 ? -1 : upper.indexOf(QLatin1Char('<'), start + mark.size());
            if (end >= 0) {
                text = upper.mid(start + mark.size(), end - start - mark.size());
                ok = true;
            }
        }
    } else {
        QString reply;
        const QString command = BuildGatewayCommand(QStringLiteral("GETGD"), {AccountSerial});
        if (!command.isEmpty())
            GatewayRequest(command, false, true, true, false, 0, nullptr, reply);
        const int lt = ReplyPos(QStringLiteral("<"), reply);
        if (reply.startsWith(QLatin1String("#GETGD#SUC#")) && lt > 0) {
            text = ReplyMid(reply, 12, lt - 12);
            ok = true;
        }
    }
    if (ok) {
        const double value = text.trimmed().toDouble(&ok);
        ok = ok && std::isfinite(value) && value >= 0;
        if (ok)
            ChargeCoefficient = value;
    }
    if (!ok && ChargeCoefficient != 0)
        MsgBox::Show(QStringLiteral("获取通道设置失败\n注：扣费系数以服务器为准"), QStringLiteral("提示"), MsgBox::Ok,
                     MsgBox::Information, Windows().ComposeWindow());
    if (ChargeCoefficient == 0) {
        ChargeCoefficient = 1.0;
        if (SendEntryHooks().selectNormalChannel)
            SendEntryHooks().selectNormalChannel();
    }
    return ok;
}

TSendScope::TSendScope()
{
    SystemBusy = true;
    RunningSend = this;
}

TSendScope::~TSendScope()
{
    RunningSend = nullptr;
    SystemBusy = false;
}

void EndSendWait()
{
    if (RunningSend)
        RunningSend->m_wait.end();
}

bool SendEntry(int messageCount, const TSmsSendJob &job)
{
    // A job with a note of its own tells why the send did not start and the
    // note in one box.
    QString why;
    QString *const collect = job.NotStartedNote.isEmpty() ? nullptr : &why;
    const auto notStarted = [&] {
        if (collect && !SilentSend)
            MsgBox::Show(why.isEmpty() ? job.NotStartedNote : why + QLatin1Char('\n') + job.NotStartedNote);
        return false;
    };
    // One send at a time.
    if (SystemBusy) {
        Refuse(QStringLiteral("系统正在发送，请稍后再试！"), collect);
        return notStarted();
    }
    // Texts go on the wire as they stand: a text holding a field separator or
    // the end mark would change the command, so it is refused before anything
    // is sent.
    if (!IsSafeGatewayField(job.Text) || (job.SignedContent && !IsSafeGatewayField(CompanySignature))) {
        MsgBox::Show(QStringLiteral("短信内容不能包含“#args#”或“<EOF>”"));
        return false;
    }
    const TSendScope send;

    // A send killed mid-way, or one whose record the disk did not take, left
    // its journal: its part is recorded first. Nothing goes out that could
    // not be recorded: as the receive does, the entry checks first that a
    // record and the journal can be written now (a send that keeps no
    // records, a task or a timed send without its window, needs no journal).
    RecoverSendJournal();
    if (!SendRecordsWritable(job.Origin != TSendOrigin::Unattended, collect))
        return notStarted();
    // Then the batch an earlier send left unconfirmed.
    SendRecover();

    if (!SendBalanceGate(NeededUnits(messageCount, ChargeCoefficient), job.Window, collect))
        return notStarted();

    // One login for the whole send.
    if (!HttpMode) {
        QString login;
        GatewayExchange exchange;
        GatewayRequest(QString(), false, SilentSend || collect, false, true, 0, nullptr, login, &exchange);
        if (login != QLatin1String("OK")) {
            GatewayClose();
            why = exchange.message;
            return notStarted();
        }
    }

    // Single commands, bulk batches, or zipped number files.
    const ModeScope modes;
    BulkSendMode = messageCount >= BulkModeMessages;
    FileSendMode = messageCount >= FileModeMessages;
    if (FileSendMode && !HttpMode && TaskScheduleArgs.isEmpty())
        BatchSize = FileBatchSize;

    // Whoever asked sends.
    bool result = false;
    switch (job.Origin) {
    case TSendOrigin::ComposeWindow: result = SendBatches(messageCount, false, job); break;
    case TSendOrigin::PersonalList: result = SendPersonalLoop(); break;
    case TSendOrigin::Unattended: result = SendBatches(messageCount, true, job); break;
    }

    // The connection closes, the state goes back.
    if (!HttpMode)
        GatewayClose();
    MarkSentSuccessful();
    // A batch the send left in doubt (no answer, the balance not readable)
    // is settled now, or as soon as the gateway answers again, so that its
    // numbers do not stay failed (and get sent and charged twice).
    SettleUnconfirmedBatch(true);
    return result;
}
