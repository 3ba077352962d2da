#include "send/personalsend.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gbk.h"
#include "gateway/httpgateway.h"
#include "messagebox.h"
#include "send/lostanswer.h"
#include "send/personalrecords.h"
#include "data/operationwindows.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "send/sendjournal.h"
#include "send/sendstate.h"
#include "send/sendstop.h"
#include "data/textroutines.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

TPersonalSendList *SpecialSendList = nullptr;
int PersonalBatchSize = 7;
int PersonalSendNext = 0;
int PersonalSendDone = 0;
QString ResendRecordIds;

namespace {

const QString Word = QStringLiteral("SENDGXSMS");
const QString Success = QStringLiteral("#SENDGXSMS#SUC#<EOF>");
const QString Failure = QStringLiteral("#SENDGXSMS#ERR#<EOF>");
const QString Separator = QStringLiteral("|||");
// Sends of one batch in all while the gateway answers with an error.
constexpr int MaxSends = 4;

// Units the gateway charged for the batches of the running send that it
// carried out; a batch without an answer is judged against them.
qint64 ConfirmedUnits = 0;

qsizetype gbkSize(const QString &text)
{
    return ToGbk(text).size();
}

// Bytes of the command around its items.
qsizetype frameSize(int rowCount, const QString &timeField)
{
    return gbkSize(QStringLiteral("#SENDGXSMS#args#") + AccountSerial + QStringLiteral("#args#") +
                   QString::number(rowCount) + QStringLiteral("#args#") + QStringLiteral("#args#") + timeField +
                   QStringLiteral("<EOF>"));
}

// What the gateway charges for rows [first, first + count).
qint64 rowsCost(const QList<TPersonalRow> &rows, int first, int count)
{
    int messages = 0;
    for (int i = first; i < first + count && i < rows.size(); ++i)
        messages += PersonalMessages(rows.at(i).Text);
    return ChargedUnits(messages, ChargeCoefficient);
}

// Bytes a row adds to the items (with the separator before it unless first).
qsizetype rowSize(const TPersonalRow &row, bool first)
{
    return gbkSize(row.Phone) + Separator.size() + gbkSize(row.Text) + (first ? 0 : Separator.size());
}

// The refused rows among those that will be sent, one line each; empty when none.
QString refusedRowsText(const TPersonalSendList &list)
{
    QStringList lines;
    int refused = 0;
    for (int i = 0; i < list.Rows.size(); ++i) {
        const TPersonalRow &row = list.Rows.at(i);
        if (list.CheckBoxes && !row.Checked)
            continue;
        const QString problem = PersonalRowProblem(row, list.PerRowTime);
        if (problem.isEmpty())
            continue;
        if (++refused <= 10)
            lines << QStringLiteral("编号%1：%2").arg(row.Caption.isEmpty() ? QString::number(i + 1) : row.Caption,
                                                   problem);
    }
    if (refused == 0)
        return QString();
    if (refused > 10)
        lines << QStringLiteral("……");
    return QStringLiteral("以下%1条短信不能发送，将记为发送失败：\n").arg(refused) + lines.join(QLatin1Char('\n'));
}

// The rows a send the disk stopped kept send their failed records again:
// those their journal became are named once it is stored; a row whose
// record no longer holds it failed leaves the list (a box says how many).
// The records the rows name join ResendRecordIds. False when the records
// still wait in the journal ("操作失败" and why).
bool ResumeKeptRows(TPersonalSendList &list)
{
    QString reason;
    if (!StoppedRecordsStored(list.Window, &reason)) {
        MsgBox::Show(QStringLiteral("操作失败\n") + reason);
        return false;
    }
    const QList<int> stored = StoppedJournalRecords(list.Window);
    QList<int> ids = ParseRecordIds(ResendRecordIds);
    for (TPersonalRow &row : list.Rows) {
        if (row.JournalRow >= 0 && stored.value(row.JournalRow) > 0)
            row.RecordId = stored.value(row.JournalRow);
        row.JournalRow = -1;
        if (row.RecordId > 0 && !ids.contains(row.RecordId))
            ids << row.RecordId;
    }
    if (ids.isEmpty())
        return true;
    QStringList idTexts;
    for (const int id : std::as_const(ids))
        idTexts << QString::number(id);
    QSet<QString> failed;
    QSqlQuery q(DataModule1->ADOConnection1());
    if (!q.exec(QStringLiteral("select smsId, phone from tSMSListsChild where smsId in (") + idTexts.join(QLatin1Char(',')) +
                QStringLiteral(") and errorCode is not null and errorCode <> ''"))) {
        MsgBox::Show(QStringLiteral("读表失败"));
        return false;
    }
    while (q.next())
        failed.insert(q.value(0).toString() + QLatin1Char('|') + q.value(1).toString());
    const qsizetype before = list.Rows.size();
    list.Rows.removeIf([&failed](const TPersonalRow &row) {
        return row.RecordId > 0 && !failed.contains(QString::number(row.RecordId) + QLatin1Char('|') + row.Phone);
    });
    ResendRecordIds = idTexts.join(QLatin1Char(','));
    const int gone = int(before - list.Rows.size());
    if (gone > 0) {
        list.RowsChanged();
        MsgBox::Show(StoppedRowsGoneText(gone), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, list.Window);
    }
    return true;
}

// After a send the disk stopped: the rows that did not go out stay, each
// naming its failed record (the one just stored, or its row in the journal
// while the records wait there).
void KeepUnsentRows(TPersonalSendList &list, bool saved, const QList<int> &ids)
{
    for (int i = 0; i < list.Rows.size(); ++i) {
        TPersonalRow &row = list.Rows[i];
        if (row.Sent || row.InDoubt)
            continue;
        if (!saved)
            row.JournalRow = i;
        else if (ids.value(i) > 0)
            row.RecordId = ids.value(i);
    }
    if (saved) {
        ForgetStoppedRecords(list.Window);
    } else {
        TStoppedRecords records;
        records.JournalKey = SendJournalKey();
        KeepStoppedRecords(list.Window, records, {});
    }
    DropSentRows(list);
}

} // namespace

// ---- pieces of a batch ------------------------------------------------------------------

QString PersonalTimeField(const TPersonalRow &row, bool perRowTime, bool *ok)
{
    if (ok)
        *ok = true;
    if (perRowTime && !row.Time.trimmed().isEmpty()) {
        static const QRegularExpression shape(
            QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2})(?::\\d{2})?$"));
        const QRegularExpressionMatch m = shape.match(row.Time.trimmed());
        if (m.hasMatch()) {
            const QString stamp = m.captured(1) + m.captured(2) + m.captured(3) + m.captured(4) + m.captured(5);
            if (QDateTime::fromString(stamp, QStringLiteral("yyyyMMddHHmm")).isValid())
                return stamp + QStringLiteral("00");
        }
        if (ok)
            *ok = false;
        return QString();
    }
    const QString lead = QStringLiteral("#args#");
    return ScheduleArgs.startsWith(lead, Qt::CaseInsensitive) ? ScheduleArgs.mid(lead.size()) : ScheduleArgs;
}

QString PersonalRowProblem(const TPersonalRow &row, bool perRowTime)
{
    if (row.Phone.trimmed().isEmpty())
        return QStringLiteral("手机号码为空");
    if (row.Text.isEmpty())
        return QStringLiteral("短信内容为空");
    if (!IsSafeGatewayField(row.Phone) || !IsSafeGatewayField(row.Text))
        return QStringLiteral("含有“#args#”或“<EOF>”");
    // The gateway pairs numbers and texts by "|||": a "|" in a number, a
    // "|||" in a text or a text ending in "|" would move the pairs.
    if (row.Phone.contains(QLatin1Char('|')))
        return QStringLiteral("手机号码含有“|”");
    if (row.Text.contains(Separator))
        return QStringLiteral("短信内容含有分隔符“|||”");
    if (row.Text.endsWith(QLatin1Char('|')))
        return QStringLiteral("短信内容以“|”结尾");
    bool timeOk = true;
    const QString timeField = PersonalTimeField(row, perRowTime, &timeOk);
    if (!timeOk)
        return QStringLiteral("发送时间不对");
    if (frameSize(1, timeField) + rowSize(row, true) > SendBufferSize)
        return QStringLiteral("内容过长，超过%1字节").arg(SendBufferSize);
    return QString();
}

QString PersonalItems(const QList<TPersonalRow> &rows, int first, int count)
{
    QStringList items;
    for (int i = first; i < first + count && i < rows.size(); ++i)
        items << rows.at(i).Phone << rows.at(i).Text;
    return items.join(Separator);
}

QString PersonalBatchCommand(int rowCount, const QString &items, const QString &timeField)
{
    return BuildGatewayCommand(Word, {AccountSerial, QString::number(rowCount), items, timeField});
}

QList<int> ParseRecordIds(const QString &ids)
{
    QList<int> result;
    for (const QString &token : ids.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = token.trimmed().toInt(&ok);
        if (ok && id > 0 && !result.contains(id))
            result << id;
    }
    return result;
}

// ---- one batch ------------------------------------------------------------------------------

int PersonalBatchRows(int first)
{
    TPersonalSendList *list = SpecialSendList;
    if (!list || first < 0 || first >= list->Rows.size())
        return 0;
    const QList<TPersonalRow> &rows = list->Rows;
    if (!PersonalRowProblem(rows.at(first), list->PerRowTime).isEmpty())
        return 0;

    const QString timeField = PersonalTimeField(rows.at(first), list->PerRowTime);
    const int limit = qMax(1, PersonalBatchSize);
    int count = 0;
    qsizetype itemBytes = 0;
    for (int i = first; i < rows.size() && count < limit; ++i) {
        const TPersonalRow &row = rows.at(i);
        if (count > 0 && (!PersonalRowProblem(row, list->PerRowTime).isEmpty() ||
                          PersonalTimeField(row, list->PerRowTime) != timeField))
            break;
        const qsizetype bytes = rowSize(row, count == 0);
        if (count > 0 && frameSize(count + 1, timeField) + itemBytes + bytes > SendBufferSize)
            break;
        itemBytes += bytes;
        ++count;
    }
    return count;
}

void SendPersonalBatch(int first, int count, QString &reply, bool *inDoubt)
{
    reply.clear();
    if (inDoubt)
        *inDoubt = false;
    if (count <= 0)
        return;
    const QList<TPersonalRow> &rows = SpecialSendList->Rows;
    const QString timeField = PersonalTimeField(rows.at(first), SpecialSendList->PerRowTime);

    const QString items = PersonalItems(rows, first, count);
    const QString command = PersonalBatchCommand(count, items, timeField);
    if (command.isEmpty()) {
        // The account or the time field would change the command.
        MsgBox::Show(QStringLiteral("发送内容含有“#args#”或“<EOF>”，未发送"));
        return;
    }

    // A refused batch is sent again on the same connection at once (socket
    // mode). A batch without an answer is never sent again (the gateway may
    // have carried it out): the balance tells. It counts as sent when the
    // balance fell by what this send's batches cost so far, itself
    // included; otherwise it failed. A balance that cannot be read leaves
    // it in doubt.
    const qint64 cost = rowsCost(rows, first, count);
    if (HttpMode) {
        GatewayOutcome outcome = GatewayOutcome::NotSent;
        const bool accepted =
            HttpGateway::SendGXSMS(AccountSerial, AccountPassword, count, items, timeField, &outcome);
        reply = accepted ? Success : outcome == GatewayOutcome::Unknown ? QString() : Failure;
    } else {
        for (int send = 1; send <= MaxSends; ++send) {
            // No exchange log: the personalised batches carry the account
            // serial. A reply time-out closes the kept connection (its late
            // answer must not be read as this batch's reply): the next batch
            // logs in again on a new one.
            if (send == 1 && !GatewayKept()) {
                QString login;
                GatewayRequest(QString(), false, false, false, true, 0, nullptr, login);
            }
            GatewayRequest(command, true, false, true, false, 0, nullptr, reply);
            if (reply == Success || reply.isEmpty())
                break;
        }
    }
    if (reply.isEmpty()) {
        // The summary tells of a batch nothing can judge, after one more look.
        const TLostAnswer charged = JudgeLostBatch(TLostBatch{qint64(StartBalance) - ConfirmedUnits, cost, QString()},
                                                   SpecialSendList->Window, true);
        if (charged == TLostAnswer::Taken)
            reply = Success;
        if (inDoubt)
            *inDoubt = charged == TLostAnswer::CannotTell;
    }
    if (reply == Success)
        ConfirmedUnits += cost;
}

// ---- the send ---------------------------------------------------------------------------------

bool SendPersonalLoop()
{
    TPersonalSendList *list = SpecialSendList;
    if (!list || !ResumeKeptRows(*list))
        return false;
    int toSend = 0;
    for (const TPersonalRow &row : list->Rows)
        toSend += !list->CheckBoxes || row.Checked;
    if (toSend == 0)
        return false;

    if (!SilentSend && !ChargeCoefficientQuery())
        return false;
    // The question, or the progress window: the send waits no longer unseen.
    EndSendWait();
    if (!SilentSend) {
        const QString refused = refusedRowsText(*list);
        if (!refused.isEmpty())
            MsgBox::Show(refused, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, list->Window);
        QString question = QStringLiteral("确定是否发送?");
        if (ChargeCoefficient > 1.0)
            question += QStringLiteral("\n注：扣费系数为") + QString::number(ChargeCoefficient);
        if (MsgBox::Show(question, QStringLiteral("询问"), MsgBox::OkCancel, MsgBox::Question, list->Window) !=
            MsgBox::IdOk)
            return false;
    }

    // Failed records sent again that keep a row which does not go out.
    QSet<int> keptIds;
    if (list->CheckBoxes) {
        bool dropped = false;
        for (int i = int(list->Rows.size()) - 1; i >= 0; --i) {
            const TPersonalRow &row = list->Rows.at(i);
            if (row.Checked)
                continue;
            dropped = true;
            keptIds.insert(row.RecordId);
            list->Rows.removeAt(i);
        }
        if (dropped)
            list->RowsChanged();
    }
    for (TPersonalRow &row : list->Rows)
        row.Sent = row.InDoubt = false;
    ConfirmedUnits = 0;
    const int total = int(list->Rows.size());
    list->SendCount = total;

    // The failed records sent again that the new records may replace: named
    // by a row, none of their rows left out.
    QList<int> replaceable;
    for (int id : ParseRecordIds(ResendRecordIds)) {
        bool named = false;
        for (const TPersonalRow &row : std::as_const(list->Rows))
            named = named || row.RecordId == id;
        if (named && !keptIds.contains(id))
            replaceable << id;
    }

    // The rows go into the send journal before the first batch, and every
    // batch before it goes out, so that the records of what the gateway took
    // are never lost: a database that cannot take them now, or a send that
    // is killed, leaves the journal, which the next start or send records.
    // Every batch holds a row at least: that many lines are reserved.
    if (!BeginPersonalJournal(PersonalRecordRows(*list), replaceable) || !JournalReserve(total)) {
        EndSendJournal();
        MsgBox::Show(SendStoppedText(SendJournalFile()), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning,
                     list->Window);
        return false;
    }

    if (list->Window)
        Windows().SetWindowEnabled(list->Window, false);
    ProgressView *form = Windows().EnsureSendProgressOf(list->Window);
    form->ShowStopButton = true;
    form->StopRequested = false;
    form->setRange(0, total);
    form->setValue(0);
    form->setText(QStringLiteral("短信发送进度: 0/") + QString::number(total));
    form->showView();

    // The progress window moves (and the stop button is heard) every
    // ProgressStepMs, as in every send.
    QElapsedTimer lastStep;
    lastStep.start();
    QString stoppedBy; // the file the disk did not take before a batch
    TBatchInDoubt doubt; // the batch left in doubt, when one was
    while (PersonalSendNext < total) {
        if (ProgressView *progress = Windows().SendProgress(); progress && progress->ShouldStop())
            break;
        const int first = PersonalSendNext;
        const int count = PersonalBatchRows(first);
        if (count == 0) {
            ++PersonalSendNext; // refused: stays unsent
            continue;
        }
        // Nothing goes out that the disk may not record, or that the
        // journal does not hold first.
        if (!SendRoomLeft())
            stoppedBy = SendRecordsFile();
        else if (!JournalBatchOut(first, count))
            stoppedBy = SendJournalFile();
        if (!stoppedBy.isEmpty())
            break;
        QString reply;
        bool inDoubt = false;
        SendPersonalBatch(first, count, reply, &inDoubt);
        if (reply != Success) {
            // A batch in doubt keeps its rows apart until the balance settles
            // it; a refused one never reached the gateway.
            if (inDoubt) {
                for (int i = first; i < first + count; ++i)
                    list->Rows[i].InDoubt = true;
                doubt = TBatchInDoubt{{}, qint64(StartBalance) - ConfirmedUnits, rowsCost(list->Rows, first, count), {}, 0, false};
            } else {
                JournalBatchRefused(first, count);
            }
            break;
        }
        for (int i = first; i < first + count; ++i)
            list->Rows[i].Sent = true;
        PersonalSendNext += count;
        PersonalSendDone += count;
        // A batch the gateway took is in the journal before the next one goes.
        if (!JournalBatchConfirmed(first, count)) {
            stoppedBy = SendJournalFile();
            break;
        }
        if (PersonalSendNext >= total)
            break;
        ProgressView *progress = Windows().SendProgress();
        if (!progress)
            continue;
        const QString text = QStringLiteral("短信发送进度: ") + QString::number(PersonalSendDone) + QLatin1Char('/') +
                             QString::number(list->SendCount);
        // Between two redraws the step waits for the next wait for the gateway.
        if (lastStep.elapsed() < ProgressStepMs) {
            progress->Note(PersonalSendDone, text);
            continue;
        }
        lastStep.start();
        progress->showView();
        progress->Step(PersonalSendDone, text);
    }
    Windows().FreeSendProgress();

    // A failed record sent again is replaced by the new records once every
    // row that sends it went out (or may have). A record no row names stays.
    const QList<int> replaced = ReplacedRecords(PersonalRecordRows(*list), replaceable);

    // The last confirmation is on the disk before the records are written;
    // records the database does not take (or the disk has no room for) stay
    // in the journal.
    JournalSync();
    QList<int> ids;
    const bool saved = SendRoomLeft() && StorePersonalRecords(list, replaced, &ids);
    // The records of the batch in doubt are named for the balance to settle
    // (or, while they wait in the journal, by its recovery).
    for (int i = 0; saved && i < list->Rows.size(); ++i)
        if (list->Rows.at(i).InDoubt && ids.value(i) > 0)
            doubt.RecordIds << ids.value(i);
    if (!doubt.RecordIds.isEmpty())
        WriteBatchInDoubt(doubt);
    if (saved)
        EndSendJournal();
    ResendRecordIds.clear();
    // The batch left in doubt, looked at once more before the summary
    // counts it: what the balance can tell by now, the summary says.
    int inDoubt = 0;
    for (const TPersonalRow &row : std::as_const(list->Rows))
        inDoubt += row.InDoubt;
    bool othersCorrected = false;
    if (inDoubt > 0 && !doubt.RecordIds.isEmpty() && !SilentSend) {
        const TDoubtLook look = LookAgainAtOwnBatch(doubt.RecordIds, inDoubt);
        PersonalSendDone += look.Taken;
        inDoubt = look.InDoubt;
        othersCorrected = look.Others;
    }

    // What the disk did not take is said plainly, also in an unattended send,
    // with one instruction for the rows left; the list then keeps the rows
    // that did not go out (and only those).
    const QString trouble = SendTroubleText(stoppedBy, !saved, PersonalSendDone < list->SendCount,
                                            list->Window ? TResendFrom::Window : TResendFrom::FailedRecords);
    if (trouble.isEmpty()) {
        list->ClearList();
        ForgetStoppedRecords(list->Window);
    } else if (list->Window) {
        KeepUnsentRows(*list, saved, ids);
    } else {
        DropSentRows(*list);
    }

    QString summary = QStringLiteral("成功发送") + QString::number(PersonalSendDone) + QStringLiteral("条,失败") +
                      QString::number(list->SendCount - PersonalSendDone - inDoubt) + QStringLiteral("条");
    if (inDoubt > 0)
        summary += InDoubtCountText(inDoubt) + QStringLiteral("。\n") + InDoubtLineText();
    if (!SilentSend)
        MsgBox::Show(trouble.isEmpty() ? summary : summary + QStringLiteral("\n") + trouble);
    else if (!trouble.isEmpty())
        MsgBox::Show(trouble, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, list->Window);
    if (othersCorrected)
        TellBatchCorrected();
    if (list->Window) {
        Windows().SetWindowEnabled(list->Window, true);
        Windows().ShowWindow(list->Window);
    }
    return true;
}
