#include "send/sendengine.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "delphiformat.h"
#include "send/fileupload.h"
#include "send/lostanswer.h"
#include "gateway/gateway.h"
#include "gbk.h"
#include "gateway/httpgateway.h"
#include "messagebox.h"
#include "data/operationwindows.h"
#include "data/rawsqlite.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "send/sendjournal.h"
#include "send/sendpasses.h"
#include "send/sendstate.h"
#include "send/sendstop.h"
#include "data/textroutines.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSqlQuery>
#include <QTimer>

#include <QElapsedTimer>

#include <climits>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
#include <sqlite3.h>
#include <limits>

int SendRetryDelayMs = 2000;
int SendKeptNumbers = 16384;
bool SendSpillNumbers = true;

namespace {

// The filters of the two passes over the recipient table.
const QString MobileFilter = QStringLiteral("iType<>1 OR iType IS NULL");
const QString FixedLineFilter = QStringLiteral("iType=1");

int GbkLength(const QString &text)
{
    return int(ToGbk(text).size());
}

// ScheduleArgs and TaskScheduleArgs carry their own "#args#" separators; on
// the wire they become fields of their own.
QString ScheduleField()
{
    const QString lead = QStringLiteral("#args#");
    return ScheduleArgs.startsWith(lead, Qt::CaseInsensitive) ? ScheduleArgs.mid(lead.size()) : ScheduleArgs;
}

QStringList TaskFields()
{
    const QStringList pieces = SplitString(TaskScheduleArgs, QStringLiteral("#args#"));
    QStringList fields;
    for (int i = 1; i <= 6; ++i)
        fields << pieces.value(i);
    return fields;
}

void Wait(int ms)
{
    if (ms <= 0)
        return;
    // The window keeps painting; the windows of the send are disabled.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QString AppTitle()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
}

using namespace SendPasses;

class SmsSendEngine {
public:
    SmsSendEngine(int messageCount, bool noConfirm, const TSmsSendJob &job)
        : m_messageCount(messageCount), m_noConfirm(noConfirm), m_job(job)
    {
    }

    bool run();

private:
    enum class Way { Http, File, Bulk, Single };

    struct Pass {
        QString filter;
        bool fixedLine = false;
        int recipients = 0;
        // The batches of every part, when they do not depend on its text.
        bool planned = false;
        QList<int> plan;
        // Its wire numbers in table order when the walk kept them (a small
        // send), or the file it spilled them to (a large one); with
        // neither, the pass reads the table.
        WireList numbers;
        std::shared_ptr<SpillFile> spill;
        bool kept = false;
    };

    // A batch's outcome: the reply it ended with and whether it went out.
    struct Sent {
        QString reply;
        QString marker; // of the last try (empty for single commands)
        bool judgeable = true; // an empty reply may be judged (GETRET, the balance)
        int named = 0; // the batch number GETRET names it by, with its marker (0: it cannot name it)
    };

    void log(const QString &text) const
    {
        if (SaveExchangeLog)
            WriteDailyLog(text);
    }
    void logPlain(const QString &text) const
    {
        if (SaveExchangeLog)
            WriteDailyLogPlain(text);
    }

    bool prepare();
    QList<Pass> decidePasses(bool *ok);
    bool beginJournal(const QList<Pass> &passes, const QList<QStringList> &texts);
    bool planPart(const QString &partText, PassReader &reader, const Pass &pass, int part, QList<int> *plan);
    void sendPart(const QString &partText, PassReader &reader, const Pass &pass, bool lastPart, int part,
                  int &sentThisPart);
    void recordPart(const QString &partText, int part, int sentThisPart, bool keepSentRows);
    bool openBulk(const QString &partText, bool fixedLine);
    Sent sendBatch(const QString &partText, const WireBatch &batch, int batchNumber, int batchCount, bool fixedLine,
                   const std::function<void()> &whileWaiting);
    Sent sendOverHttp(const QString &partText, const WireBatch &batch, int batchNumber);
    Sent sendOverSocket(const QString &partText, const WireBatch &batch, int batchNumber, int batchCount,
                        const std::function<void()> &whileWaiting);
    QByteArray bulkRequest(const WireBatch &batch, int batchNumber, int batchCount, const QString &marker) const;
    QString singleCommand(const QString &partText, const QString &list, int count) const;
    int listBudget(const QString &partText) const;
    QString judgeUnanswered(const WireBatch &batch, int batchNumber, const Sent &sent);
    bool relogin() const;
    // The progress window's bar at position, its label at the messages
    // sent; pending events run. False when the window asks to stop.
    // With `often`, a step within ProgressStepMs of the last redraw is only
    // noted: the window shows it as soon as a wait for the gateway begins.
    bool stepProgress(int position, bool often = false);
    // A batch of a send that keeps records goes out only once its journal
    // line is on the disk (with the answer of the batch before it). The line
    // names the batch as the gateway knows it (its number and marker), so
    // that a send killed, or a machine that lost its power, while the batch
    // waits for its answer leaves it in doubt: the recovery of the journal
    // writes its recovery files for the next SendRecover, in the place of an
    // earlier send's batch still in doubt (GETRET knows the last batch only).
    // False when the line could not be written: the batch must not go out.
    bool prewrite(const WireBatch &batch, int batchNumber, const QString &marker)
    {
        if (m_taskId > 0)
            noteTaskPacket(batch);
        if (!m_records)
            return true;
        if (!JournalBatchOut(m_batchFirst, batch.count, batchNumber, marker)) {
            stopUnwritten(SendJournalFile());
            return false;
        }
        return true;
    }
    // A file the send must write before the next batch could not be
    // written: the send stops before that batch.
    void stopUnwritten(const QString &file)
    {
        if (m_writeError.isEmpty())
            m_writeError = file;
        m_result = false;
        m_stop = true;
    }
    // A batch of the send reached the gateway: an earlier send's batch still
    // in doubt can then never be named by GETRET again, nor judged by the
    // balance (this send charges it): its numbers are kept apart in its
    // record, for a resend to ask about, and it leaves the recovery files.
    // One that did not reach it leaves them as they are.
    void settled(bool carriedOut)
    {
        if (carriedOut && m_hasEarlier) {
            KeepUnconfirmedBatchApart();
            m_hasEarlier = false;
        }
        // A task's packet answered (or judged) is in doubt no more.
        if (m_taskNoted) {
            ClearBatchInDoubt();
            m_taskNoted = false;
        }
    }
    // A task's SENDTASK packet is in doubt from before it goes until it is
    // answered or judged, in the recovery files, naming the task: a lost
    // answer the balance cannot judge yet, or a program killed while it
    // waits, leaves it there for the balance to settle, and the task takes
    // what the balance tells (SettleTaskPacket).
    void noteTaskPacket(const WireBatch &batch)
    {
        TBatchInDoubt packet;
        packet.BalanceBefore = qint64(StartBalance) - m_confirmedUnits;
        packet.Cost = ChargedUnits(batchMessages(batch.count), ChargeCoefficient);
        packet.Numbers = FromGbk(batch.list).split(QLatin1Char(','), Qt::SkipEmptyParts);
        packet.TaskId = m_taskId;
        packet.TaskRest = m_restOfSend;
        m_taskNoted = WriteBatchInDoubt(packet);
    }
    int batchMessages(int numbers) const { return m_task ? numbers * qMax(1, TaskDateCount) : numbers; }
    void finish();
    // The numbers that went out leave the window's list, which keeps the
    // others with the records that hold them failed (sendstop.h); false when
    // they could not be read.
    bool keepUnsent();

    const int m_messageCount;
    const bool m_noConfirm;
    const TSmsSendJob &m_job;

    bool m_task = false;
    bool m_timed = false;
    bool m_records = false;
    Way m_way = Way::Single;
    QString m_errorReply; // the reply that makes a batch try again, besides the bare error

    bool m_result = true;
    bool m_stop = false;
    int m_sentSoFar = 0;
    qint64 m_confirmedUnits = 0; // what the batches counted as sent cost
    int m_recipients = 0;        // of the running pass
    int m_otherCarriers = 0;
    QString m_token;
    // The start of the SENDC requests for m_sendcToken (GBK), up to the batch count.
    mutable QString m_sendcToken;
    mutable QByteArray m_sendcPrefix;
    mutable bool m_sendcRefused = false;
    bool m_renewing = false;
    int m_batchFirst = 0;      // the running batch's first number in its part
    bool m_hasEarlier = false; // an earlier send's batch was in doubt when the send began
    int m_taskId = 0;          // the stored task a task send submits (0: none)
    bool m_taskNoted = false;  // its running packet is in the recovery files
    bool m_restOfSend = false; // the running batch is the send's last
    bool m_taskInDoubt = false; // a task's packet was left in doubt
    bool m_journal = false;    // the send keeps a journal of every part
    QString m_writeError;      // the file the send could not write before a batch (it stopped there)
    bool m_recordsPending = false; // a part's record could not be written: the journal keeps it and the later ones
    QList<int> m_recorded;     // the records the send wrote
    int m_partInDoubt = 0;     // numbers of the running part's batch left in doubt
    int m_sendInDoubt = 0;     // numbers of the send's batch left in doubt (it stops there)
    // That batch, when GETRET cannot name it: the balance before it and its
    // cost, which settle it once its record keeps its rows in doubt.
    qint64 m_doubtBefore = -1;
    qint64 m_doubtCost = 0;
    bool m_windowWasVisible = false;
    // Per pass, its filter, its numbers, its parts and those numbers its
    // first part sent or left in doubt: the numbers that may have got
    // something of the text.
    struct WentOut {
        QString filter;
        bool fixedLine;
        int recipients;
        int parts;
        int touched;
    };
    QList<WentOut> m_wentOut;
    ProgressPointer m_progress;
    // The day's log, kept open from the coefficient's query to the summary.
    std::optional<DailyLogHold> m_log;
    // The progress window moves at most every ProgressStepMs from the start
    // of the send.
    QElapsedTimer m_lastStep;
};

bool SmsSendEngine::prepare()
{
    // The coefficient, the question, the progress window.
    if (!ChargeCoefficientQuery())
        return false;
    if (SaveExchangeLog)
        m_log.emplace();
    const QString note = ChargeCoefficient > 1.0
                             ? QStringLiteral("\n注：扣费系数为") + QString::number(ChargeCoefficient)
                             : QString();
    // The question, or the progress window: the send waits no longer unseen.
    EndSendWait();
    if (!AutoSendMode && !m_noConfirm &&
        MsgBox::Show(QStringLiteral("确定是否发送?") + note, QStringLiteral("询问"), MsgBox::OkCancel,
                     MsgBox::Question, m_job.Window) != MsgBox::IdOk)
        return false;

    m_progress = Windows().EnsureSendProgress();
    m_progress->ShowStopButton = true;
    m_progress->StopRequested = false;
    // From 0, so that the bar's share is the label's "sent/total".
    m_progress->setRange(0, qMax(1, m_messageCount));
    m_progress->ProgressDone = 0;
    m_progress->ProgressTotal = m_messageCount;
    if (!AutoSendMode)
        m_progress->showView();
    // The first redraw comes after the first interval, as every later one.
    m_lastStep.start();

    if (m_job.Window) {
        m_windowWasVisible = Windows().WindowVisible(m_job.Window);
        Windows().SetWindowEnabled(m_job.Window, false);
    }
    if (m_job.SendButton)
        Windows().SetWindowEnabled(m_job.SendButton, false);
    return true;
}

// The passes over the recipient table and their sizes, the recipients of
// the other carriers, and, when the batches do not depend on the text of a
// part (all but single commands), the batches of each pass: one walk over
// the table, which keeps a small send's numbers, and spills a large one's
// to files of their own, so that the send reads the table once.
QList<SmsSendEngine::Pass> SmsSendEngine::decidePasses(bool *ok)
{
    const bool planned = m_way != Way::Single;
    const int budget = planned ? listBudget(QString()) : 0;
    BatchPlanner mobilePlan(BatchSize, budget);
    BatchPlanner fixedPlan(BatchSize, budget);
    RawStatement walk(RawSqliteHandle(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase()),
                      "select iType = 1, phone from tempMobileAll order by rowid");
    int all = 0;
    int fixedLine = 0;
    m_otherCarriers = 0;
    Pass mobile{QString(), false, 0, planned, {}, {}, {}, true};
    Pass fixed{FixedLineFilter, true, 0, planned, {}, {}, {}, true};
    mobile.numbers.bytes.reserve(qsizetype(qBound(0, SendKeptNumbers, 16384)) * 12);
    mobile.numbers.ends.reserve(size_t(qBound(0, SendKeptNumbers, 16384)));
    // Past SendKeptNumbers the numbers go to the spill files; when they
    // cannot, the passes read the table again as they send.
    const auto spillKept = [](Pass &pass) {
        auto file = std::make_shared<SpillFile>();
        if (file->ok() && pass.numbers.size() > 0)
            file->append((pass.numbers.bytes + ',').constData(), pass.numbers.bytes.size() + 1);
        pass.numbers = WireList();
        pass.kept = false;
        if (SendSpillNumbers && file->ok())
            pass.spill = file;
    };
    *ok = walk.ok();
    while (*ok && walk.next()) {
        ++all;
        // The fixed-line pass takes the rows "iType=1" takes (Null is not).
        const bool isFixed = sqlite3_column_int(walk.get(), 0) == 1;
        int size = 0;
        const char *phone = walk.bytes(1, &size);
        if (size >= 3 && phone[0] == '1' &&
            ((phone[1] == '3' && phone[2] >= '0' && phone[2] <= '3') ||
             (phone[1] == '5' && (phone[2] == '3' || phone[2] == '6'))))
            ++m_otherCarriers; // 130-133, 153, 156
        if (isFixed)
            ++fixedLine;
        if (mobile.kept && all > SendKeptNumbers) {
            spillKept(mobile);
            spillKept(fixed);
        }
        Pass &pass = isFixed ? fixed : mobile;
        BatchPlanner &planner = isFixed ? fixedPlan : mobilePlan;
        if (pass.kept) {
            const int length = pass.numbers.add(phone, size);
            if (planned)
                planner.add(length);
        } else if (pass.spill) {
            const int length = pass.spill->appendNumber(phone, size);
            if (planned)
                planner.add(length);
        } else if (planned) {
            planner.add(StoredWireLength(phone, size));
        }
    }
    *ok = *ok && walk.done();
    for (Pass *pass : {&mobile, &fixed}) {
        if (pass->spill && !pass->spill->flush())
            pass->spill.reset(); // read from the table after all
    }
    if (!*ok) {
        all = fixedLine = m_otherCarriers = 0;
        mobile.numbers = fixed.numbers = WireList();
        mobile.spill.reset();
        fixed.spill.reset();
    }
    mobile.filter = fixedLine > 0 ? MobileFilter : QString();
    mobile.recipients = all - fixedLine;
    fixed.recipients = fixedLine;
    mobile.plan = mobilePlan.plan();
    fixed.plan = fixedPlan.plan();
    if (fixedLine > 0) {
        if (all > fixedLine)
            return {mobile, fixed};
        return {fixed};
    }
    return {mobile};
}

// The journal of the send: every part of every pass, with each pass's
// numbers, before anything goes out, so that a part the send never reaches
// is recorded too should its records wait. False when it is not on the disk
// whole (nothing goes out then).
bool SmsSendEngine::beginJournal(const QList<Pass> &passes, const QList<QStringList> &texts)
{
    QList<TJournalPart> parts;
    QList<NumberPieces> numbers;
    std::vector<std::unique_ptr<PassReader>> readers;
    bool read = true;
    for (int p = 0; p < passes.size(); ++p) {
        for (const QString &text : texts.at(p))
            parts << TJournalPart{text, p};
        const Pass &pass = passes.at(p);
        readers.push_back(std::make_unique<PassReader>(pass.filter, pass.kept ? &pass.numbers : nullptr,
                                                       pass.spill.get()));
        PassReader *reader = readers.back().get();
        read = read && reader->ok();
        numbers << [reader, &read]() {
            WireBatch piece;
            read = read && reader->read(ReadSlice, &piece);
            return read ? WireToUtf8(piece.list) : QByteArray();
        };
    }
    const bool written = BeginSendJournal(parts, numbers, qMax(0, CurrentSmsRecord.SmsId));
    if (read && written)
        return true;
    EndSendJournal();
    if (!read) {
        MsgBox::Show(QStringLiteral("读表失败"));
        m_result = false;
        m_stop = true;
    } else {
        stopUnwritten(SendJournalFile());
    }
    return false;
}

// The batches of a part; a part that keeps a journal starts there first
// (room for its lines): without it nothing of the part goes out.
bool SmsSendEngine::planPart(const QString &partText, PassReader &reader, const Pass &pass, int part,
                             QList<int> *plan)
{
    reader.rewind();
    bool ok = reader.ok();
    if (pass.planned) {
        // Known from the walk that counted the passes.
        *plan = pass.plan;
    } else {
        BatchPlanner planner(BatchSize, listBudget(partText));
        ok = ok && reader.planAll(planner);
        *plan = planner.plan();
    }
    reader.rewind();
    if (!ok) {
        MsgBox::Show(QStringLiteral("读表失败"));
        return false;
    }
    if (m_journal && !JournalPartBegins(part, int(plan->size()))) {
        stopUnwritten(SendJournalFile());
        return false;
    }
    return true;
}

bool SmsSendEngine::relogin() const
{
    GatewayClose();
    QString reply;
    GatewayRequest(QString(), false, false, false, true, 0, nullptr, reply);
    return reply == QLatin1String("OK");
}

bool SmsSendEngine::openBulk(const QString &partText, bool fixedLine)
{
    QStringList flags;
    if (fixedLine)
        flags << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("1");
    else
        flags << (m_recipients != m_otherCarriers ? QStringLiteral("1") : QStringLiteral("0"))
              << (m_otherCarriers > 0 ? QStringLiteral("1") : QStringLiteral("0")) << QStringLiteral("0");
    const QString command = BuildGatewayCommand(
        QStringLiteral("SENDA"), QStringList{AccountSerial, QString::number(GbkLength(partText)), partText,
                                             ScheduleField(), QString::number(m_recipients)} + flags);
    log(partText + (ScheduleArgs.isEmpty() ? QStringLiteral("#args#") : ScheduleArgs));
    QString reply;
    if (!command.isEmpty() && (GatewayKept() || relogin()))
        GatewayRequest(command, true, false, true, false, 0, nullptr, reply);
    logPlain(reply);
    const QString prefix = QStringLiteral("#SENDA#SUC#");
    if (!reply.startsWith(prefix) || !reply.endsWith(GatewayMark::Eof))
        return false;
    m_token = reply.mid(prefix.size(), reply.size() - prefix.size() - GatewayMark::Eof.size()).left(255);
    if (m_token.endsWith(QLatin1String("0,0,0")))
        m_renewing = true;
    return true;
}

// The bytes a number list may take so that the request fits the send buffer.
int SmsSendEngine::listBudget(const QString &partText) const
{
    if (m_way == Way::Http || m_way == Way::File)
        return INT_MAX; // the numbers do not travel in a command of the send buffer
    // The request with an empty list and the widest values its other fields
    // can take (a token of 255 characters, ten-digit counters).
    const QString wide = QStringLiteral("9999999999");
    QString command;
    if (m_way == Way::Bulk)
        command = BuildGatewayCommand(QStringLiteral("SENDC"),
                                      {AccountSerial, QString(255, QLatin1Char('x')), wide, wide, wide, wide, QString(),
                                       QString(13, QLatin1Char('0'))});
    else
        command = singleCommand(partText, QString(), 0) + wide;
    return SendBufferSize - GbkLength(command);
}

// A SENDC request in GBK; empty when a field would change the command.
QByteArray SmsSendEngine::bulkRequest(const WireBatch &batch, int batchNumber, int batchCount,
                                      const QString &marker) const
{
    // The fields from outside (serial, token) are checked once per token;
    // the counters and the marker are digits, and a wire number holds no
    // "#" or "<" (WireNumber), so the list can hold neither field separator
    // nor end mark: only a NUL would change the command.
    if (m_sendcToken != m_token || m_sendcPrefix.isNull()) {
        m_sendcToken = m_token;
        const QString prefix = BuildGatewayCommand(QStringLiteral("SENDC"), {AccountSerial, m_token});
        m_sendcRefused = prefix.isEmpty();
        m_sendcPrefix = m_sendcRefused ? QByteArray("") : ToGbk(prefix.chopped(GatewayMark::Eof.size()));
    }
    if (m_sendcRefused || batch.list.contains('\0'))
        return QByteArray();
    static const QByteArray args("#args#");
    QByteArray request;
    request.reserve(m_sendcPrefix.size() + batch.list.size() + 96);
    request += m_sendcPrefix;
    request += args + QByteArray::number(batchCount) + args + QByteArray::number(batchNumber) + args +
               QByteArray::number(batch.count) + args + QByteArray::number(batch.list.size()) + args;
    request += batch.list;
    request += args + marker.toLatin1() + "<EOF>";
    return request;
}

QString SmsSendEngine::singleCommand(const QString &partText, const QString &list, int count) const
{
    if (m_task)
        return BuildGatewayCommand(QStringLiteral("SENDTASK"), QStringList{AccountSerial, list, partText} +
                                                                   TaskFields() +
                                                                   QStringList{QString::number(batchMessages(count))});
    if (m_timed)
        return BuildGatewayCommand(QStringLiteral("SENDSCHESMS"), {AccountSerial, list, partText, ScheduleField()});
    return BuildGatewayCommand(QStringLiteral("SENDSMS"), {AccountSerial, list, partText});
}

SmsSendEngine::Sent SmsSendEngine::sendOverHttp(const QString &partText, const WireBatch &batch, int batchNumber)
{
    const QString list = FromGbk(batch.list);
    const QString word = m_task ? QStringLiteral("SENDTASK") : m_timed ? QStringLiteral("SENDSCHESMS")
                                                                          : QStringLiteral("SENDSMS");
    Sent sent;
    for (int attempt = 0; attempt < SendTries; ++attempt) {
        if (attempt > 0)
            Wait(SendRetryDelayMs);
        sent.marker = BatchMarker();
        const QString fields = QString::number(attempt) + QLatin1Char('|') + QString::number(m_sentSoFar) +
                               QLatin1Char('|') + QString::number(batch.count) + QLatin1Char('|') + partText +
                               QLatin1Char('|') + list;
        int status = 0;
        bool ok = false;
        // The HTTP calls carry no marker to the gateway: GETRET cannot name the batch.
        if (!prewrite(batch, batchNumber, QString()))
            return Sent{GatewayMark::BareError, QString(), false};
        if (m_task) {
            // A packet whose answer was lost is never posted again: the
            // balance judges it.
            GatewayOutcome outcome = GatewayOutcome::NotSent;
            ok = HttpGateway::SendTask(AccountSerial, AccountPassword, list, partText, TaskFields(),
                                       QString::number(batchMessages(batch.count)), QString(), &outcome);
            status = !ok && outcome == GatewayOutcome::Unknown ? 1 : 0;
        } else if (m_timed) {
            log(QLatin1Char('|') + ScheduleArgs + QStringLiteral("||I") + fields);
            ok = HttpGateway::SendScheSMS2(AccountSerial, AccountPassword, list, partText, ScheduleArgs,
                                           QString::number(batchNumber), sent.marker, &status);
        } else {
            log(QStringLiteral("|I") + fields);
            ok = HttpGateway::SendSMS2(AccountSerial, AccountPassword, list, partText, QString::number(batchNumber),
                                       sent.marker, &status);
        }
        if (ok)
            sent.reply = QLatin1Char('#') + word + QStringLiteral("#SUC#<EOF>");
        else if (status == 1)
            sent.reply.clear();
        else
            sent.reply = QLatin1Char('#') + word + QStringLiteral("#ERR#<EOF>");
        if (!m_task)
            logPlain(sent.reply);
        if (sent.reply != m_errorReply)
            break;
    }
    return sent;
}

// whileWaiting runs once, after the first try's request went out and before
// its answer is read.
SmsSendEngine::Sent SmsSendEngine::sendOverSocket(const QString &partText, const WireBatch &batch, int batchNumber,
                                                  int batchCount, const std::function<void()> &whileWaiting)
{
    Sent sent;
    // A connection the last exchange closed (a reply time-out closes it, so
    // that a late answer is never read as this batch's reply) is opened anew.
    if ((ReconnectEachBatch || !GatewayKept()) && !relogin()) {
        // The batch does not go out and counts as failed; nothing to recover.
        sent.reply = GatewayMark::BareError;
        sent.judgeable = false;
        return sent;
    }
    const bool bulk = m_way == Way::Bulk;
    const QString list = bulk ? QString() : FromGbk(batch.list);
    for (int attempt = 0; attempt < SendTries; ++attempt) {
        const QString marker = BatchMarker();
        const QByteArray request =
            bulk ? bulkRequest(batch, batchNumber, batchCount, marker) : ToGbk(singleCommand(partText, list, batch.count));
        if (request.isEmpty()) {
            // A field from outside (token, schedule) would change the command.
            sent.reply = GatewayMark::BareError;
            sent.judgeable = false;
            logPlain(sent.reply);
            return sent;
        }
        sent.marker = bulk ? marker : QString();
        sent.named = bulk ? batchNumber : 0;
        if (SaveExchangeLog) {
            QString line = QLatin1Char('I') + QString::number(attempt) + QLatin1Char('|') +
                           QString::number(m_sentSoFar) + QLatin1Char('|') + QString::number(batch.count) +
                           QLatin1Char('|');
            if (!bulk)
                line += partText + QLatin1Char('|');
            WriteDailyLogWire(line, batch.list);
        }
        // Written before the batch goes out: a send killed while it waits
        // for the answer leaves the batch in doubt for the next send.
        if (!prewrite(batch, batchNumber, sent.marker))
            return Sent{GatewayMark::BareError, QString(), false};
        if (!GatewaySendKept(request, false)) {
            // It did not go out: nothing is in doubt.
            sent.reply = GatewayMark::BareError;
            sent.judgeable = false;
            logPlain(sent.reply);
            return sent;
        }
        if (attempt == 0 && whileWaiting)
            whileWaiting();
        GatewayAwaitKept(false, sent.reply);
        logPlain(sent.reply);
        if (sent.reply != GatewayMark::BareError && sent.reply != m_errorReply)
            break;
        if (attempt + 1 < SendTries) {
            Wait(SendRetryDelayMs);
            if (!relogin())
                break;
        }
    }
    return sent;
}

SmsSendEngine::Sent SmsSendEngine::sendBatch(const QString &partText, const WireBatch &batch, int batchNumber,
                                             int batchCount, bool fixedLine,
                                             const std::function<void()> &whileWaiting)
{
    if (TestYEMode)
        MsgBox::Show(QStringLiteral("现在可以断网络"));
    if (m_way == Way::Http)
        return sendOverHttp(partText, batch, batchNumber);
    if (m_way == Way::Bulk && m_renewing && batchNumber % 300 == 0) {
        if (!openBulk(partText, fixedLine)) {
            m_result = false;
            m_stop = true;
            return Sent{GatewayMark::BareError, QString(), false};
        }
    }
    if (m_way == Way::File) {
        if (!GatewayKept() && !relogin())
            return Sent{GatewayMark::BareError, QString(), false};
        // Named as GETRET names an upload, before it goes out.
        TFileBatch file;
        file.Marker = FileBatchMarker(batchNumber);
        if (!prewrite(batch, 1, file.Marker))
            return Sent{GatewayMark::BareError, QString(), false};
        file.PartText = partText;
        file.List = batch.list;
        file.BatchNumber = batchNumber;
        file.SecondPass = fixedLine;
        file.ScheduleArgs = ScheduleArgs;
        file.SentSoFar = m_sentSoFar;
        // On a slow link a file takes seconds: between its chunks the bar
        // moves through it and the windows answer, as between batches. A
        // stop pressed meanwhile is seen once the file went whole.
        file.BetweenChunks = [this, count = batch.count](int taken, int chunks) {
            if (m_progress)
                stepProgress(m_sentSoFar + int(qint64(count) * taken / chunks), true);
        };
        // A stop pressed while the file was announced is taken before it goes.
        file.BeforeChunks = [this] { return m_progress && stepProgress(m_sentSoFar); };
        // GETRET names a file by the number 1 and its marker.
        return Sent{UploadFileBatch(file), file.Marker, true, 1};
    }
    return sendOverSocket(partText, batch, batchNumber, batchCount, whileWaiting);
}

// A batch without an answer, judged before the send goes on or sums up
// (JudgeLostBatch): GETRET tells whether the gateway took a batch it can
// name (a bulk batch, a number file); the balance judges one it cannot
// name, or when GETRET gets no answer (it must have moved by exactly the
// batch's cost, or not at all). Both go over connections of their own; the
// next batch logs in anew. Taken: the success reply; not taken: the bare
// error (nothing in doubt). Neither tells: empty, the user reads so, and
// the recovery files name the batch for a later look (GETRET; the balance
// noted before a batch it cannot name, once its record keeps it).
QString SmsSendEngine::judgeUnanswered(const WireBatch &batch, int batchNumber, const Sent &sent)
{
    if (TestYE2Mode)
        MsgBox::Show(QStringLiteral("现在可以打开网络(查询余额)"));
    TLostBatch lost;
    if (sent.named > 0)
        lost.Name = QString::number(sent.named) + QLatin1Char(',') + sent.marker;
    lost.BalanceBefore = qint64(StartBalance) - m_confirmedUnits;
    lost.Cost = ChargedUnits(batchMessages(batch.count), ChargeCoefficient);
    int balance = -1;
    QString last;
    // A send that sums up tells of a batch nothing can judge in its summary,
    // after one more look (finish).
    const bool quiet = m_records && !AutoSendMode;
    const TLostAnswer answer = JudgeLostBatch(lost, m_job.Window, quiet, &balance, &last);
    if (!last.isNull())
        logPlain(QStringLiteral("GETRET:") + last);
    if (balance != -1)
        log(QStringLiteral("已发送:") + QString::number(m_sentSoFar) + QStringLiteral(" 开始余额:") +
            QString::number(StartBalance) + QStringLiteral(" 现在余额:") + QString::number(balance) +
            QStringLiteral(" 差值:") + QString::number(qint64(StartBalance) - balance));
    if (answer == TLostAnswer::Taken)
        return QStringLiteral("#SENDSMS#SUC#<EOF>");
    if (answer == TLostAnswer::NotTaken)
        return GatewayMark::BareError;
    log(UnknownBatchText());
    m_taskInDoubt = m_task;
    if (m_taskNoted) {
        // The task's packet stays in doubt where it is, naming the task.
        m_taskNoted = false;
    } else if (sent.named > 0) {
        // The balance before it judges it when GETRET does not answer later.
        if (WriteUnconfirmedWireBatch(batch.list, sent.named, sent.marker, batch.count))
            NoteUnconfirmedBalance(lost.BalanceBefore, lost.Cost);
    } else {
        WriteUnconfirmedWireBatch(batch.list, batchNumber, QString(), batch.count);
        m_doubtBefore = lost.BalanceBefore;
        m_doubtCost = lost.Cost;
    }
    return QString();
}

// lastPart: the part is the send's last; its last batch ends the send.
// part: its place among the send's parts (in its journal).
void SmsSendEngine::sendPart(const QString &partText, PassReader &reader, const Pass &pass, bool lastPart,
                             int part, int &sentThisPart)
{
    const bool fixedLine = pass.fixedLine;
    static const QStringList successes{
        QStringLiteral("#SENDSMS#SUC#<EOF>"), QStringLiteral("#SENDSCHESMS#SUC#<EOF>"),
        QStringLiteral("#SENDTASK#SUC#<EOF>"), QStringLiteral("#SENDC#SUC#<EOF>")};

    // The batches: at most BatchSize numbers, and never more than the
    // send buffer holds. The part's start in the journal puts the journal
    // on the disk before anything of the send goes out.
    QList<int> plan;
    if (!planPart(partText, reader, pass, part, &plan)) {
        m_result = false;
        m_stop = true;
        return;
    }

    // A bulk send opens each part once.
    if (m_way == Way::Bulk && !openBulk(partText, fixedLine)) {
        m_result = false;
        m_stop = true;
        return;
    }
    const int batchCount = int(plan.size());
    WireBatch batch;
    WireBatch ahead; // the next batch, read while the gateway works on this one
    enum { NoneAhead, ReadAhead, ReadFailed } aheadState = NoneAhead;
    int first = 0;
    for (int b = 0; b < batchCount && !m_stop; first += plan.at(b), ++b) {
        bool read = true;
        if (aheadState == NoneAhead)
            read = reader.read(plan.at(b), &batch);
        else
            std::swap(batch, ahead);
        if (!read || aheadState == ReadFailed || batch.count != plan.at(b)) {
            MsgBox::Show(QStringLiteral("读表失败"));
            m_result = false;
            m_stop = true;
            break;
        }
        aheadState = NoneAhead;
        const int batchNumber = b + 1;

        // Nothing goes out that the disk may not record, or that the
        // journal does not hold first (each batch's line as it goes out:
        // prewrite).
        if (m_records && !SendRoomLeft()) {
            stopUnwritten(SendRecordsFile());
            break;
        }
        m_batchFirst = first;
        m_restOfSend = lastPart && b + 1 == batchCount;
        const auto readAhead = [&]() {
            if (b + 1 < batchCount)
                aheadState = reader.read(plan.at(b + 1), &ahead) ? ReadAhead : ReadFailed;
        };
        Sent sent = sendBatch(partText, batch, batchNumber, batchCount, fixedLine, readAhead);
        if (!m_writeError.isEmpty())
            break; // it did not go out
        // Stopped before its file went: nothing of it went out.
        if (sent.reply == UploadStopped) {
            if (m_records)
                JournalBatchRefused(first, plan.at(b));
            m_stop = true;
            break;
        }
        // No answer: the balance judges it where it can; an upload's, or
        // one the balance cannot judge, stays in doubt.
        bool inDoubt = false;
        if (sent.reply.isEmpty()) {
            if (sent.judgeable)
                sent.reply = judgeUnanswered(batch, batchNumber, sent);
            inDoubt = sent.reply.isEmpty();
            if (inDoubt)
                m_partInDoubt = m_sendInDoubt = batch.count;
        }
        const bool success = successes.contains(sent.reply);
        // A batch counted as sent is in the journal before anything else
        // happens; while it is not, its journal line keeps it in doubt.
        const bool journaled = !success || !m_records || JournalBatchConfirmed(first, plan.at(b));
        // A batch refused (or one the balance showed not charged) is in no
        // doubt either: its journal line says so.
        if (m_records && !success && !inDoubt)
            JournalBatchRefused(first, plan.at(b));
        // An answered batch (or one the balance judged) is in no doubt.
        if (!inDoubt && journaled)
            settled(success);
        if (!success) {
            m_result = false;
            m_stop = true;
            break;
        }

        const int size = batch.count;
        m_confirmedUnits += ChargedUnits(batchMessages(size), ChargeCoefficient);
        m_sentSoFar = qMin(m_messageCount, m_sentSoFar + size);
        sentThisPart += size;
        if (!journaled) {
            stopUnwritten(SendJournalFile());
            break;
        }

        // Progress; the user may stop here.
        if (!m_progress || m_progress->ShouldStop()) {
            m_stop = true;
            break;
        }
        m_progress->ProgressDone = m_sentSoFar;
        m_progress->ProgressTotal = m_messageCount;
        // After the send's last batch the window closes: nothing is left to
        // stop or to show.
        const bool lastBatch = b + 1 == batchCount;
        if (lastBatch && lastPart)
            break;
        if (!stepProgress(m_sentSoFar, !lastBatch)) {
            m_stop = true;
            break;
        }
    }
}

bool SmsSendEngine::stepProgress(int position, bool often)
{
    const QString text =
        QStringLiteral("短信发送进度: ") + QString::number(position) + QLatin1Char('/') + QString::number(m_messageCount);
    if (often && m_lastStep.elapsed() < ProgressStepMs) {
        m_progress->Note(position, text);
        return true;
    }
    m_lastStep.start();
    if (!AutoSendMode)
        m_progress->showView();
    return m_progress->Step(position, text);
}

// The record of a part: what it sent, the rest failed, under the part's
// key. A record that cannot be written leaves it, and the later parts, to
// the journal for the next start or send, and the send stops.
void SmsSendEngine::recordPart(const QString &partText, int part, int sentThisPart, bool keepSentRows)
{
    // The last batch's confirmation is on the disk before the record is
    // written (a record that fails leaves the journal to tell it).
    if (m_journal)
        JournalSync();
    // Without room on the disk the part stays in the journal (a record
    // written now would fail) for the next start or send.
    const bool room = !m_journal || SendRoomLeft();
    if (room && m_journal)
        JournalPartRecord(part);
    if (room && SaveSmsRecord(sentThisPart, false, partText, keepSentRows)) {
        m_recorded << LastSavedRecordId;
        // A batch GETRET cannot name, left in doubt: its rows stay apart,
        // for the balance noted before it to settle.
        if (m_doubtBefore >= 0)
            KeepSmsRowsInDoubt(LastSavedRecordId, CurrentSmsRecord.SmsPhoneId, sentThisPart, m_partInDoubt,
                               m_doubtBefore, m_doubtCost);
    } else {
        m_recordsPending = true;
        m_result = false;
        m_stop = true;
    }
}

void SmsSendEngine::finish()
{
    // The batch left in doubt, looked at once more before the summary
    // counts it: what GETRET or the balance can tell by now, the summary
    // says, and no box contradicts it afterwards.
    int inDoubt = 0;
    bool othersCorrected = false;
    if (m_sendInDoubt > 0 && m_records && !AutoSendMode && !m_recordsPending) {
        const TDoubtLook look = LookAgainAtOwnBatch(m_recorded, m_sendInDoubt);
        m_sentSoFar = qMin(m_messageCount, m_sentSoFar + look.Taken);
        inDoubt = look.InDoubt;
        othersCorrected = look.Others;
        // Everything went after all.
        if (m_sentSoFar == m_messageCount && m_writeError.isEmpty())
            m_result = true;
    }

    // Windows back, summary.
    if (m_records)
        RecordSender.RecipientFilter.clear();
    if (m_job.SendButton)
        Windows().SetWindowEnabled(m_job.SendButton, true);
    if (m_job.Window) {
        Windows().SetWindowEnabled(m_job.Window, true);
        if (m_windowWasVisible && !AutoSendMode)
            Windows().ShowWindow(m_job.Window);
    }
    Windows().FreeSendProgress();
    LastSentCount = m_sentSoFar;

    // When the disk stopped the send, the compose window keeps its text
    // and the numbers to which nothing went out, and the user reads one
    // instruction for them (a number that got some parts of a long text
    // is sent the rest from the failed records); what the disk did not
    // take is said plainly, also in an unattended send.
    const bool unsent = m_sentSoFar < m_messageCount;
    const bool disk = !m_writeError.isEmpty() || m_recordsPending;
    bool untouched = false;
    for (const WentOut &pass : std::as_const(m_wentOut))
        untouched = untouched || pass.touched < pass.recipients;
    const bool kept = disk && untouched && m_records && !AutoSendMode && keepUnsent();
    if (!kept && m_job.TakesOverStopped)
        ForgetStoppedRecords(m_job.Window);
    const QString trouble = SendTroubleText(m_writeError, m_recordsPending, unsent,
                                            kept ? TResendFrom::Window : TResendFrom::FailedRecords);
    // A task's numbers are not in the failed records: the task is where
    // the user acts.
    QString hint;
    if (m_task)
        hint = m_taskInDoubt
                   ? QStringLiteral("网关是否收到了最后一批无法确定：任务已保存，程序将在网关恢复应答后按余额核对，"
                                    "确认收到后把任务标为已完成。在此之前请不要重新提交这个任务，以免重复扣费。")
                   : QStringLiteral("任务已保存在“任务列表”中，未标为完成：没有提交成功的号码可以新建任务重新提交。");
    const QString summary =
        SendSummaryText(m_sentSoFar, m_messageCount, trouble, QStringLiteral("\n"), hint, inDoubt);
    if (kept && m_job.Stopped)
        m_job.Stopped();
    if (!AutoSendMode)
        MsgBox::Show(summary, AppTitle(), MsgBox::Ok, MsgBox::Information, m_job.Window);
    else if (!trouble.isEmpty())
        MsgBox::Show(trouble, AppTitle(), MsgBox::Ok, MsgBox::Warning, m_job.Window);
    if (othersCorrected)
        TellBatchCorrected();
    log(summary);
    m_log.reset();
    SummaryTaskName.clear();

    if (m_job.Finished && !kept)
        m_job.Finished(m_result);
    if (AutoSendMode) {
        AutoSendMode = false;
        if (m_job.Window)
            Windows().CloseWindow(m_job.Window);
    }
}

bool SmsSendEngine::keepUnsent()
{
    TSentRecipients sent;
    TSentRecipients kept;
    // The records an untouched number is failed in: every part of its pass.
    TStoppedRecords records;
    records.Records = m_recorded;
    records.JournalKey = m_recordsPending ? SendJournalKey() : QString();
    records.WireNumbers = true;
    for (const WentOut &pass : std::as_const(m_wentOut)) {
        if (!CollectSentRecipients(pass.filter, pass.touched, &sent) ||
            !CollectKeptRecipients(pass.filter, pass.touched, &kept))
            return false;
        records.Parts[pass.fixedLine ? 1 : 0] = pass.parts;
    }
    DropSentRecipients(std::move(sent), m_job.Window);
    if (m_job.TakesOverStopped)
        KeepStoppedRecords(m_job.Window, records, std::move(kept));
    return true;
}

bool SmsSendEngine::run()
{
    m_task = !TaskScheduleArgs.isEmpty();
    m_taskId = m_task ? qMax(0, m_job.TaskId) : 0;
    m_timed = !m_task && !ScheduleArgs.isEmpty();
    m_records = m_job.Origin == TSendOrigin::ComposeWindow;
    m_errorReply = m_task    ? QStringLiteral("#SENDTASK#ERR#<EOF>")
                   : m_timed ? QStringLiteral("#SENDSCHESMS#ERR#<EOF>")
                             : QStringLiteral("#SENDSMS#ERR#<EOF>");
    if (HttpMode)
        m_way = Way::Http;
    else if (BulkSendMode && !m_task)
        m_way = FileSendMode ? Way::File : Way::Bulk;
    else
        m_way = Way::Single;

    if (!prepare())
        return false;
    // A send that keeps records names each of its batches in its journal
    // before it goes out (a send that keeps none, tasks and timed sends
    // without the compose window, has no record to name). An earlier send's
    // batch still in doubt does not stop that (it may never be settled: the
    // newer batch's protection comes first); it is only noted here.
    TUnconfirmedBatch earlier;
    m_hasEarlier = m_records && ReadUnconfirmedBatch(&earlier);

    // The parts are sent records, whatever the record last held.
    if (m_records)
        CurrentSmsRecord.RecordState = 1;
    bool counted = false;
    const QList<Pass> passes = decidePasses(&counted);
    if (!counted) {
        MsgBox::Show(QStringLiteral("读表失败"));
        m_result = false;
        m_stop = true;
    }
    QList<QStringList> texts;
    for (const Pass &pass : passes)
        texts << SmsSendParts(m_job, pass.fixedLine);
    if (m_records && !m_stop)
        m_journal = beginJournal(passes, texts);
    int part = 0;
    for (int p = 0; p < passes.size(); ++p) {
        const Pass &pass = passes.at(p);
        PassReader reader(pass.filter, pass.kept ? &pass.numbers : nullptr, pass.spill.get());
        RecipientCount = m_recipients = pass.recipients;
        if (m_records)
            RecordSender.RecipientFilter = pass.filter;
        const QStringList &parts = texts.at(p);
        for (int i = 0; i < parts.size(); ++i, ++part) {
            // The first part's record replaces the one a resend of failed
            // rows comes from.
            const bool keepSentRows = p == 0 && i == 0;
            int sentThisPart = 0;
            m_partInDoubt = 0;
            m_doubtBefore = -1;
            if (!m_stop)
                sendPart(parts.at(i), reader, pass, p + 1 == passes.size() && i + 1 == parts.size(), part,
                         sentThisPart);
            if (i == 0)
                m_wentOut << WentOut{pass.filter, pass.fixedLine, pass.recipients, int(parts.size()),
                                     sentThisPart + m_partInDoubt};
            // Every part is recorded, a part the stop left out with nothing
            // sent; after a record that could not be written, none is tried:
            // the journal records them.
            if (m_records && !m_recordsPending)
                recordPart(parts.at(i), part, sentThisPart, keepSentRows);
        }
    }
    // Every part recorded: the journal goes.
    if (m_journal && !m_recordsPending)
        EndSendJournal();
    finish();
    return m_result;
}

} // namespace

bool SendBatches(int messageCount, bool noConfirm, const TSmsSendJob &job)
{
    SmsSendEngine engine(messageCount, noConfirm, job);
    return engine.run();
}
