/*
 * Runs the receive loop. ReceiveSms makes one gateway exchange, ParseReceiveReply splits the reply
 * into a batch, and StoreReceivedBatch writes each message through SaveSmsRecord and advances the
 * progress; RunReceive repeats these steps. ReceiveTotal is set by the first batch of a run, and
 * ReceivedSoFar grows with every batch. RunReceive zeroes both before its loop and clears
 * ReceivedSoFar afterwards. CurrentSmsRecord, LastSavedRecordId and NewRecordIds carry each
 * message to and from the record writer, and SystemBusy guards the whole run.
 */
#include "receiveengine.h"

#include "appglobals.h"
#include "autoreply.h"
#include "gateway.h"
#include "httpgateway.h"
#include "messagebox.h"
#include "operationwindows.h"
#include "recordwriter.h"
#include "sendstate.h"
#include "settings.h"
#include "textroutines.h"

#include <QDateTime>
#include <QRegularExpression>

int ReceiveTotal = 0;
int ReceivedSoFar = 0;
bool AutoReceiveSilent = false;

namespace {

const QString Args = QStringLiteral("#args#");
const QString FieldSeparator = QStringLiteral("|||");
const QString Eof = QStringLiteral("<EOF>");
const QString NothingWaiting = QStringLiteral("#RECSMS#ERR#<EOF>");
// However large the announced total, a run never makes more requests.
constexpr int MaxRounds = 10000;

QString Now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

bool DecimalField(const QString &text, int *value)
{
    // Nine digits at most, so toInt cannot overflow. A minus sign passes this check, and
    // RunReceive rejects a negative total.
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]{1,9}$"));
    const QString t = text.trimmed();
    if (!decimal.match(t).hasMatch())
        return false;
    *value = t.toInt();
    return true;
}

// A message item as the gateway builds it: key, sender, text, time. Fields
// beyond four came from "|||" inside the text.
TReceivedMessage MessageFromItem(const QString &item)
{
    TReceivedMessage m;
    const QStringList f = item.split(FieldSeparator);
    m.SendTime = Now();
    m.ServiceNo = f.value(0);
    QString sender;
    // With four or more fields, the text is everything between the sender and the last field:
    // "k|||s|||a|||b|||t" gives text "a|||b" and time "t". With fewer fields, the send time stays
    // as now.
    if (f.size() >= 4) {
        sender = f.at(1);
        m.SMSContent = f.mid(2, f.size() - 3).join(FieldSeparator);
        m.SendTime = f.last();
    } else {
        m.Complete = false;
        sender = f.value(1);
        m.SMSContent = f.value(2);
    }
    // Only a sender that starts with "86" is cut to 20 characters; any other sender keeps its full
    // length.
    m.MobilePhone = sender.startsWith(QLatin1String("86")) ? sender.mid(2, 20) : sender;
    // A replacement character in the item marks bytes that could not be decoded.
    if (m.MobilePhone.trimmed().isEmpty() || item.contains(QChar(QChar::ReplacementCharacter)))
        m.Complete = false;
    return m;
}

bool StartsMessage(const QString &item)
{
    // Three separators mean four fields, the fewest a message item has.
    return item.count(FieldSeparator) >= 3;
}

void ShowProgress(int position, int maximum)
{
    if (ReceiveHooks().progress) {
        ReceiveHooks().progress(position, maximum);
        return;
    }
    ProgressView *form = Windows().EnsurePoolProgress();
    // The maximum is raised to at least 1, so a total of 0 still gives a valid range.
    form->setRange(1, qMax(1, maximum));
    form->showView();
    form->Step(position);
    form->repaintView();
}

void HideProgress()
{
    if (ReceiveHooks().progressDone) {
        ReceiveHooks().progressDone();
        return;
    }
    Windows().HidePoolProgress();
}

void Status(const QString &text)
{
    if (ReceiveHooks().showStatus)
        ReceiveHooks().showStatus(text);
}

} // namespace

TReceiveHooks &ReceiveHooks()
{
    static TReceiveHooks hooks;
    return hooks;
}

TReceiveBatch ParseReceiveReply(const QString &reply)
{
    TReceiveBatch batch;
    // Any other reply, including the nothing-waiting one, returns with every other field left at
    // its default.
    batch.Success = reply.left(12) == QLatin1String("#RECSMS#SUC#");
    if (!batch.Success)
        return batch;
    QString body = reply;
    if (body.endsWith(Eof))
        body.chop(Eof.size());
    // items[0] holds the "#RECSMS#SUC#" head, items[1] the total, items[2] the count, and the rest
    // the messages.
    const QStringList items = body.split(Args);
    batch.NumbersOk = items.size() >= 3 && DecimalField(items.at(1), &batch.Total) &&
                      DecimalField(items.at(2), &batch.Count);
    if (!batch.NumbersOk) {
        batch.Malformed = true;
        return batch;
    }
    if (batch.Count <= 0) {
        // With a count of zero or less, no message is read. A single empty item (a reply ending
        // "#args#<EOF>") is accepted; any other extra item marks the batch malformed.
        batch.Malformed = items.size() > 3 && !(items.size() == 4 && items.at(3).isEmpty());
        return batch;
    }
    QStringList rest = items.mid(3);
    if (rest.size() > batch.Count) {
        // Some text holds "#args#": join every piece that cannot start a
        // message back to the message before it.
        QStringList joined;
        // With count 1 and items "k|||s|||a" and "b|||t", the second piece has one separator, so
        // the two are joined and the text becomes "a#args#b".
        for (const QString &item : rest) {
            if (joined.isEmpty() || StartsMessage(item))
                joined << item;
            else
                joined.last() += Args + item;
        }
        batch.Malformed = true;
        if (joined.size() > batch.Count) {
            // A text forged whole messages; which ones cannot be told. Keep
            // everything as one message of the first sender, not answered.
            TReceivedMessage m = MessageFromItem(joined.first());
            const QString stretch = rest.join(Args);
            // second is the position of the second separator, and +3 steps over "|||". The kept
            // text therefore starts after the first sender and runs to the end of the stretch,
            // including the later keys and times.
            const qsizetype second = stretch.indexOf(FieldSeparator, stretch.indexOf(FieldSeparator) + 3);
            m.SMSContent = stretch.mid(second + 3);
            m.SendTime = Now();
            m.Complete = false;
            batch.Messages << m;
            return batch;
        }
        rest = joined;
    } else if (rest.size() < batch.Count) {
        batch.Malformed = true;
    }
    for (const QString &item : rest) {
        TReceivedMessage m = MessageFromItem(item);
        batch.Malformed = batch.Malformed || !m.Complete;
        batch.Messages << m;
    }
    return batch;
}

QString ReceiveSms(const QString &request)
{
    QString reply;
    if (HttpMode) {
        QString text;
        // In HTTP mode the request text is not used, and a failed call is read as nothing waiting.
        reply = HttpGateway::ReceiveSMS_(AccountSerial, AccountPassword, &text) ? text : NothingWaiting;
    } else {
        GatewayRequest(request, false, false, false, false, 0, nullptr, reply);
    }
    return reply;
}

int StoreReceivedBatch(const TReceiveBatch &batch, const QString &reply)
{
    if (batch.Malformed)
        WriteDailyLog(reply);
    // Only the first batch of a run sets the total, because RunReceive zeroes it. If the first
    // total is 0, a later batch may still set it.
    if (ReceiveTotal == 0)
        ReceiveTotal = batch.Total;
    int stored = 0;
    const bool sound = GetParam(QStringLiteral("bPlayMedia"), QStringLiteral("SysSet")) == QLatin1String("1");
    for (const TReceivedMessage &m : batch.Messages) {
        CurrentSmsRecord = TSMSLists();
        CurrentSmsRecord.ServiceNo = m.ServiceNo;
        CurrentSmsRecord.MobilePhone = m.MobilePhone;
        CurrentSmsRecord.SMSContent = m.SMSContent;
        CurrentSmsRecord.SendTime = m.SendTime;
        CurrentSmsRecord.RecordState = 2;
        CurrentSmsRecord.MobileCount = 1;
        CurrentSmsRecord.SmsId = -1;
        // A message that is stored but incomplete gets NewRecordIds put back to this text. That
        // drops whatever the save added, so no automatic reply is made to it.
        const QString before = NewRecordIds;
        SaveSmsRecord(1, true, QString(), false);
        // An unsaved message is not counted and plays no sound, but it still counts in
        // ReceivedSoFar.
        if (LastSavedRecordId <= 0)
            continue;
        ++stored;
        if (!m.Complete)
            NewRecordIds = before; // stored, but no automatic reply to it
        if (sound && ReceiveHooks().playSound) {
            QString file = GetParam(QStringLiteral("sPlayMediaFile"), QStringLiteral("SysSet")).trimmed();
            ReceiveHooks().playSound(file.isEmpty() ? QStringLiteral("notify.wav") : file);
        }
    }
    // Every parsed message counts, stored or not, so the progress follows what the gateway sent.
    ReceivedSoFar += int(batch.Messages.size());
    ShowProgress(ReceivedSoFar, ReceiveTotal);
    return stored;
}

TReceiveRun RunReceive()
{
    TReceiveRun run;
    // The silent flag is cleared even here, so a refused timer run does not silence the next
    // manual run.
    if (SystemBusy) {
        AutoReceiveSilent = false;
        return run;
    }
    SystemBusy = true;
    ReceiveTotal = 0;
    ReceivedSoFar = 0;
    const QString request = BuildGatewayCommand(QStringLiteral("RECSMS"), {AccountSerial});
    bool anySuccess = false;
    // rounds starts at 1 so the first reply can be fetched. After it, a total of 5 allows up to 6
    // requests.
    int rounds = 1;
    for (int round = 0; round < rounds && !request.isEmpty(); ++round) {
        const QString reply = ReceiveSms(request);
        ++run.Requests;
        const TReceiveBatch batch = ParseReceiveReply(reply);
        if (!batch.Success) {
            // The nothing-waiting notice is given only when this run has stored nothing. An error
            // after stored batches just ends the loop.
            if (reply == NothingWaiting && run.Stored == 0) {
                run.NothingWaiting = true;
                if (AutoReceiveSilent)
                    Status(QString());
                else
                    MsgBox::ShowMessage(QStringLiteral("没有要接收的短信!"));
            }
            break; // a time-out or another error ends the run; what is stored stays
        }
        anySuccess = true;
        if (!batch.NumbersOk || batch.Total < 0) {
            WriteDailyLog(reply);
            ++run.Malformed;
            break;
        }
        if (batch.Malformed)
            ++run.Malformed;
        // This is read before StoreReceivedBatch sets the total, so it is true only for the batch
        // that sets it.
        const bool first = ReceiveTotal == 0;
        run.Stored += StoreReceivedBatch(batch, reply);
        if (first)
            rounds = qMin(MaxRounds, ReceiveTotal + 1);
        if (batch.Messages.isEmpty())
            break; // announced more than it gives: no progress, no further request
        if (ReceivedSoFar >= ReceiveTotal) {
            run.Ended = true;
            break;
        }
    }
    // ReceiveTotal is kept after the run; only the arrived count is cleared.
    ReceivedSoFar = 0;
    HideProgress();
    if (run.Stored > 0 && ReceiveHooks().showReceivedRecords)
        ReceiveHooks().showReceivedRecords();
    // The automatic replies and the status text follow any success reply, even one that stored
    // nothing.
    if (anySuccess) {
        if (ReceiveHooks().autoReply)
            ReceiveHooks().autoReply();
        else
            AutoReplyEngine();
        if (ReceiveHooks().flashMainWindow)
            ReceiveHooks().flashMainWindow();
        Status(QStringLiteral("已接收到新的短信"));
    }
    SystemBusy = false;
    AutoReceiveSilent = false;
    return run;
}
