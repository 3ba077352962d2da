/*
 * Builds the failed-records panel: the sent batches with failed recipients (smstype 1, Alterable
 * '1'), with the current batch's failed recipients and full text shown beside them. Both resend
 * paths first reconcile the last unconfirmed batch with the gateway through CheckUnconfirmedBatch.
 * A corrected batch re-reads the list and stops the resend. "重发" hands the whole current record to
 * ResendToRecipients. "个性重发" expands each qualifying record into one row per phone and text part,
 * and records their ids in ResendRecordIds for the personalised send window. Each action that
 * changes data ends in Button7Click, which queries the list again with the current dates.
 */
#include "records/failedrecordspanel.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gateway/httpgateway.h"
#include "messagebox.h"
#include "send/personalsend.h"
#include "sending/senderopeners.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "data/textroutines.h"
#include "sending/specialsendwindow.h"
#include "widgets/gridrows.h"
#include "widgets/progresswindows.h"

#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>

#include <memory>

namespace {

// SMSContent is cut to 255 characters for the grid, while SMSContentAll keeps the full text for
// sending. MobileListcount carries SMSErrCount, or 0 when it is null, and LoadPersonalRows skips
// records where it is above 1.
const char FailedColumns[] =
    "select tSMSLists.smsid as smsid,substr(tSMSLists.SMSContent,1,255) as SMSContent,"
    "tSMSLists.Sendtime as Sendtime,tSMSLists.FixedTime as FixedTime,tSMSLists.SMSContent as SMSContentAll,"
    "coalesce(tSMSLists.SMSErrCount,0) as MobileListcount,tSMSLists.Priority as Priority,"
    "tSMSLists.PrepareField1 as PrepareField1,tSMSLists.PrepareField2 as PrepareField2,"
    "tSMSLists.MailContent as MailContent,substr(tSMSLists.MobilePhone,1,255) as MobilePhone";
// Starts with " and" so it can follow the select's own condition; readList appends the date
// conditions directly after it.
const char FailedRecordFilter[] = " and Alterable='1'";

} // namespace

// ---- The unconfirmed batch -------------------------------------------------------------

TRecoveryCheck CheckUnconfirmedBatch()
{
    // Maps each TBatchCheck outcome one to one onto the TRecoveryCheck of the same name.
    switch (ReconcileUnconfirmedBatch(true)) {
    case TBatchCheck::NoBatch: return TRecoveryCheck::NoBatch;
    case TBatchCheck::NoAnswer: return TRecoveryCheck::NoAnswer;
    case TBatchCheck::NotArrived: return TRecoveryCheck::NotArrived;
    case TBatchCheck::Corrected: return TRecoveryCheck::Corrected;
    }
    // Reached only for a value outside the four cases; it is treated as NotArrived, which lets the
    // resend go on.
    return TRecoveryCheck::NotArrived;
}

// ---- The panel -------------------------------------------------------------------------

TsendLIB::TsendLIB(QWidget *owner) : TRecordPanel(owner, QStringLiteral("发送失败记录"))
{
    setObjectName(QStringLiteral("sendLIB"));

    // The period row's button is Button7, so a query from it and every later refresh go through
    // Button7Click.
    Button7 = addPeriodRow(starttime, "starttime", enddate, "enddate", "Button7", &TsendLIB::Button7Click);
    addButtonGap();
    Button5 = addButton("Button5", QStringLiteral("重发"), &TsendLIB::Button5Click);
    Button2 = addButton("Button2", QStringLiteral("个性重发"), &TsendLIB::Button2Click);
    Button1 = addButton("Button1", QStringLiteral("转发"), &TsendLIB::Button1Click);
    Button3 = addButton("Button3", QStringLiteral("删除"), &TsendLIB::Button3Click);
    Button6 = addExportButton("Button6");

    addRecordGrid(DBGrid1, "DBGrid1");
    addCountRow(lrecord, "lrecord", QStringLiteral("发送失败记录条数为:"), Label2, "Label2");
    addRecipientRow(DBGrid2, "DBGrid2", ADOTable1);
    addRecipientExport("N2");
}

void TsendLIB::FormShow()
{
    // The base condition and order are stored before the first read: newest send time first,
    // failed SMS batches only.
    startList(QStringLiteral("smslost"), QStringLiteral("(smstype=1)and(Alterable='1')"),
              QStringLiteral("Sendtime desc"));
    // An empty condition with no parameters reads every batch the base condition allows.
    readList(QString(), {});
    SetReecord();
}

void TsendLIB::readList(const QString &dateConditions, const QVariantList &params)
{
    // The base part runs first; the batch select then uses FailedColumns with the date conditions
    // appended after FailedRecordFilter.
    TRecordPanel::readList(dateConditions, params);
    readRecords(recordSelect(FailedColumns, 1, QString::fromLatin1(FailedRecordFilter) + dateConditions), params);
    titleRecordColumns(batchColumns() << TRecordColumn{"mobilephone", QStringLiteral("手机号"), 99});
    // currentRecordChanged is called explicitly after moving to the first record, so the recipient
    // grid and memo always match the freshly read list.
    goToFirstRecord(false);
    currentRecordChanged();
}

void TsendLIB::currentRecordChanged()
{
    // Reads the current batch's recipients in the Failed state, showing their error code and a
    // "发送时间" column.
    readBatchRecipients(TRecipientState::Failed, "errorcode", QStringLiteral("发送时间"));
    DBGrid1CellClick();
}

void TsendLIB::DBGrid1CellClick() { showBatchText(); }

void TsendLIB::Button7Click()
{
    // The counts are shown again only when queryPeriod accepted the dates and read the list.
    if (queryPeriod())
        SetReecord();
}

bool TsendLIB::settledBeforeResend()
{
    switch (CheckUnconfirmedBatch()) {
    case TRecoveryCheck::NoAnswer:
        MsgBox::Show(QStringLiteral("网络连接失败，请稍候重发"));
        return false;
    case TRecoveryCheck::Corrected:
        // The list is re-read before the message, so the corrected batch's delivered numbers are
        // already gone when the user tries again.
        Button7Click();
        MsgBox::Show(QStringLiteral("已刷新记录,请重新重发"));
        return false;
    case TRecoveryCheck::NoBatch:
    // With no unconfirmed batch, or one the gateway does not report as carried out, the resend
    // proceeds unchanged.
    case TRecoveryCheck::NotArrived:
        break;
    }
    return true;
}

void TsendLIB::Button5Click()
{
    if (!settledBeforeResend())
        return;
    const QSqlRecord rec = currentRecord();
    // -1 stands for "no current record" and is passed on with the empty record.
    const int smsId = rec.isEmpty() ? -1 : rec.value(QStringLiteral("smsid")).toInt();
    ResendToRecipients(rec, Kind().sender, smsId, TRecipientState::Failed);
    // Re-queries so the record that replaced the resent one is shown.
    Button7Click();
}

bool TsendLIB::LoadPersonalRows(TPersonalSendList &list)
{
    // Both outputs are cleared first, so a load that stops early or is cancelled leaves nothing
    // from an earlier load.
    list.Rows.clear();
    ResendRecordIds.clear();
    // Every record of the list, also those the grid has not scrolled to,
    // taken as they are now: the list may be read again while the load lets
    // events run (a timed send's end re-reads it).
    const int count = FetchAllRows(DBGrid1);
    QList<QSqlRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i)
        records << ADOQuery1->record(i);
    // The load shows its progress; closing the window stops it, and the
    // messages loaded so far are the ones offered.
    auto progress = std::make_unique<TSendSMSProcessForm>(Panel1);
    progress->setWindowTitle(QStringLiteral("进度"));
    progress->ProgressBar1->setRange(0, count);
    const QString total = QString::number(count);
    progress->show();

    // Failed personalised messages were stored one message per record; only
    // the numbers that really failed are sent again.
    struct Candidate {
        QSqlRecord record;
        QStringList phones;
        QStringList inDoubt; // of phones: those a send left in doubt
        bool timed = false;
    };
    QList<Candidate> candidates;
    bool untimed = false;
    bool timed = false;
    for (int i = 0; i < count; ++i) {
        // Steps the progress every 50 records (0, 50, 100, …); a false return, meaning the window
        // was closed, ends the loop and keeps the candidates gathered so far.
        if (i % 50 == 0 &&
            !progress->Step(i, QStringLiteral("导入进度: ") + QString::number(i) + QLatin1Char('/') + total))
            break;
        Candidate c;
        c.record = records.at(i);
        if (c.record.value(QStringLiteral("MobileListcount")).toInt() > 1)
            continue;
        QSqlQuery phones(DataConnection());
        // One row per distinct phone in first-recipient order. The second column is 1 when any of
        // that phone's rows carries the in-doubt error code.
        phones.prepare(QStringLiteral("select phone, max(errorCode=?) from %1 where smsId=? and phone is not null and "
                                      "phone<>'' and %2 group by phone order by min(smsPhoneId)")
                           .arg(RecipientSource(c.record.value(QStringLiteral("Sendtime"))),
                                RecipientCondition(TRecipientState::Failed)));
        phones.addBindValue(InDoubtErrorCode());
        phones.addBindValue(c.record.value(QStringLiteral("smsid")).toInt());
        // A record whose recipient query fails is skipped without a message.
        if (!phones.exec())
            continue;
        while (phones.next()) {
            c.phones << phones.value(0).toString();
            if (phones.value(1).toBool())
                c.inDoubt << c.phones.last();
        }
        if (c.phones.isEmpty())
            continue;
        // A record counts as timed when its FixedTime is not blank.
        c.timed = !c.record.value(QStringLiteral("FixedTime")).toString().trimmed().isEmpty();
        (c.timed ? timed : untimed) = true;
        candidates << c;
    }
    progress.reset();
    // Timed mode applies only when at least one candidate is timed and none is untimed. For
    // example, 3 untimed and 2 timed candidates give untimed mode, and the 2 timed ones are
    // skipped below.
    const bool timedMode = !untimed && timed;
    list.PerRowTime = timedMode;
    list.CheckBoxes = timedMode;

    // Numbers a send left in doubt may have been taken and charged: they go
    // again only when the user says so.
    int inDoubt = 0;
    // Only candidates matching the chosen mode are counted, because the others are never loaded.
    for (const Candidate &c : std::as_const(candidates))
        inDoubt += c.timed == timedMode ? int(c.inDoubt.size()) : 0;
    if (inDoubt > 0) {
        switch (AskResendInDoubt(inDoubt)) {
        case TInDoubtChoice::All: break;
        case TInDoubtChoice::OthersOnly:
            for (Candidate &c : candidates)
                c.phones.removeIf([&c](const QString &phone) { return c.inDoubt.contains(phone); });
            break;
        case TInDoubtChoice::Nothing: return false;
        }
    }

    QStringList ids;
    const QDateTime now = QDateTime::currentDateTime();
    for (const Candidate &c : std::as_const(candidates)) {
        if (c.timed != timedMode || c.phones.isEmpty())
            continue;
        const int smsId = c.record.value(QStringLiteral("smsid")).toInt();
        const QString text = c.record.value(QStringLiteral("SMSContentAll")).toString();
        const QDateTime fixed = StoredSendTime(c.record.value(QStringLiteral("FixedTime")));
        for (const QString &phone : c.phones) {
            QStringList parts;
            // Numbers starting with '0' are split with SplitPhsParts, others with SplitSmsParts.
            // Each part becomes its own row, so 2 phones and a 3-part text give 6 rows.
            if (phone.startsWith(QLatin1Char('0')))
                SplitPhsParts(text, parts);
            else
                SplitSmsParts(text, parts);
            for (const QString &part : std::as_const(parts)) {
                TPersonalRow row;
                // Caption is a 1-based running number over all rows of all records.
                row.Caption = QString::number(list.Rows.size() + 1);
                row.Phone = phone;
                row.Text = part;
                row.RecordId = smsId;
                if (timedMode) {
                    row.Time = fixed.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
                    // A timed row is pre-checked only when its stored time is still in the future.
                    row.Checked = fixed > now;
                }
                list.Rows << row;
            }
        }
        // Each record's id is listed once, however many rows it produced.
        ids << QString::number(smsId);
    }
    list.SendCount = int(list.Rows.size());
    ResendRecordIds = ids.join(QLatin1Char(','));
    return true;
}

void TsendLIB::Button2Click()
{
    // A batch in doubt is settled first, as for "重发".
    if (!settledBeforeResend())
        return;
    // The panel stays disabled while the load lets events run, so the list cannot be acted on
    // mid-load.
    Panel1->setEnabled(false);
    TPersonalSendList list;
    list.Window = Panel1;
    const bool loaded = LoadPersonalRows(list);
    Panel1->setEnabled(true);
    if (!loaded)
        return;

    // The personalised-send window, modal, with the rows to send again.
    ShowSpecialSendWithRows(list, Form1);
    // A send that did not start (or a window closed without sending) keeps every record.
    ResendRecordIds.clear();
    // Re-reads the list so records replaced by the send drop out.
    Button7Click();
}

void TsendLIB::Button1Click()
{
    // Forwarding sends nothing, so no unconfirmed batch is settled first.
    ResendOrForward(currentRecord(), Kind().sender, {.AsNew = true, .NoPhoneId = true});
}

QString TsendLIB::recipientSource(QVariantList *params) const
{
    // The base panel's recipient queries use the current batch's failed recipients, with their
    // bound values added to params.
    return batchRecipients(TRecipientState::Failed, params);
}

void TsendLIB::Button3Click()
{
    // Deletes with backup; the list is re-read only when the deletion went ahead.
    if (deleteSelectedWithBackup(false))
        Button7Click();
}
