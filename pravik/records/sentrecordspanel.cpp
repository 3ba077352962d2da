/*
 * Shows the sent batches of one message kind with the recipients of the current batch, and
 * everything is built on TRecordPanel's helpers. FormShow sets the list kind, base condition and
 * order through startList, then opens the records. Every later read (period query, advanced query,
 * deletion) goes through openRecords, which appends the success filter and then moves to the first
 * batch so the recipient grid follows it. The footer total is recounted after each read from the
 * same conditions and bound values the list used. ScrollLocked is shared between the deletion and
 * currentRecordChanged and stops recipient reads while rows are being removed.
 */
#include "records/sentrecordspanel.h"

#include "data/datamodule.h"
#include "records/querybuilder.h"
#include "sending/senderopeners.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>

namespace {

// The select list of the batch grid. SMSContent is cut to its first 255 characters for the grid,
// while SMSContentAll carries the whole text. MobileListcount counts nulls as 0, so a batch with
// SMSCount 10 and SMSErrCount 3 shows 7.
const char SentColumns[] =
    "select tSMSLists.PrepareField1 as PrepareField1,tSMSLists.smsid as smsid,"
    "substr(tSMSLists.SMSContent,1,255) as SMSContent,tSMSLists.Sendtime as Sendtime,"
    "tSMSLists.FixedTime as FixedTime,tSMSLists.SMSContent as SMSContentAll,"
    "coalesce(tSMSLists.SMSCount,0)-coalesce(tSMSLists.SMSErrCount,0) as MobileListcount,"
    "tSMSLists.Priority as Priority,tSMSLists.PrepareField2 as PrepareField2,tSMSLists.MailContent as MailContent";
// Appended after the date conditions on every read and in the footer sum, so both see only
// successful batches; it starts with " and", so it relies on a where clause already built in front
// of it.
const char SentRecordFilter[] = " and ISsuccess=1";

} // namespace

Tsendsuccess::Tsendsuccess(QWidget *owner) : TRecordPanel(owner, QStringLiteral("发送成功记录"))
{
    setObjectName(QStringLiteral("sendsuccess"));

    // The period row creates both date fields and the query button, and wires the button to
    // ButtonQueryClick.
    ButtonQuery = addPeriodRow(dtime3, "dtime3", dtime4, "dtime4", "ButtonQuery", &Tsendsuccess::ButtonQueryClick);
    Button2 = addButton("Button2", QStringLiteral("高级查询"), &Tsendsuccess::Button2Click);
    addButtonGap();
    Button10 = addButton("Button10", QStringLiteral("重发"), &Tsendsuccess::Button10Click);
    Button14 = addButton("Button14", QStringLiteral("转发"), &Tsendsuccess::Button14Click);
    Button1 = addButton("Button1", QStringLiteral("删除"), &Tsendsuccess::Button1Click);
    Button9 = addExportButton("Button9");

    addRecordGrid(DBGrid3, "DBGrid3");
    Footer = addFooter();
    Footer->setStyleSheet(QStringLiteral("background-color: yellow"));
    addCountRow(Label4, "Label4", QStringLiteral("发送成功记录条数为:"), Label2, "Label2", &lblXS);
    addRecipientRow(DBGrid1, "DBGrid1", ADOTable1);
    addFindAction("N1", &Tsendsuccess::N1Click);
    addRecipientExport("N2");
}

void Tsendsuccess::FormShow()
{
    // Unlocked before the first read so the recipients follow the cursor from the start.
    ScrollLocked = 0;
    startList(QStringLiteral("smssucess"), QStringLiteral("(smstype=1)and(ISsuccess=1)"),
              QStringLiteral("Sendtime desc"));
    // An empty condition with no values reads every batch of the kind.
    openRecords(QString(), {});
    ShowRecordCounts();
    updateFooter();
}

bool Tsendsuccess::openRecords(const QString &dateConditions, const QVariantList &params, bool quiet)
{
    // The qualified call is non-virtual; calling readList unqualified would reach this class's
    // override, which calls openRecords again.
    TRecordPanel::readList(dateConditions, params);
    const bool opened =
        readRecords(recordSelect(SentColumns, 1, dateConditions + QString::fromLatin1(SentRecordFilter)), params, quiet);
    titleRecordColumns(batchColumns());
    goToFirstRecord(false);
    // Called explicitly so the recipient grid and charge match the first batch even when the
    // cursor did not move.
    currentRecordChanged();
    return opened;
}

void Tsendsuccess::ReadAgain()
{
    TRecordPanel::ReadAgain();
    // The footer is recounted because the reread rows can change the total.
    updateFooter();
}

void Tsendsuccess::N1Click()
{
    // The find serves the sent and survey lists only.
    if (RecordListKind != QLatin1String("smssucess") && RecordListKind != QLatin1String("smsresearch"))
        return;
    openFind();
}

void Tsendsuccess::currentRecordChanged()
{
    // While a deletion runs, the batches under the cursor may be going away, so no recipients are
    // read.
    if (ScrollLocked == 1)
        return;
    readBatchRecipients(TRecipientState::Delivered, "coalesce(errorcode,'')", QStringLiteral("发送成功时间"));
    DBGridEh1CellClick();
}

void Tsendsuccess::DBGridEh1CellClick()
{
    // The charge is cleared first, and a record's charge is shown only when showBatchText succeeds
    // and NodeCode is 23.
    showCharge(QSqlRecord());
    if (showBatchText() && NodeCode == 23)
        showCharge(currentRecord());
}

void Tsendsuccess::updateFooter()
{
    const TRecordKind &k = Kind();
    // The total is kept only for the SMS sender kind; for any other kind the footer is hidden.
    if (k.sender != SmsSenderKind) {
        Footer->hide();
        return;
    }
    // Sums the same rows the list shows: smstype=1, the kind's class condition, the remembered
    // date conditions with their bound values, and the success filter. With no matching rows the
    // sum comes back empty, and the footer shows 0.
    const QString sum = QueryString(
        QStringLiteral("select sum(coalesce(SMSCount,0)-coalesce(SMSErrCount,0)) from tSMSLists where smstype=1") +
            QString::fromLatin1(k.classCondition) + m_dateConditions + QString::fromLatin1(SentRecordFilter),
        m_dateParams);
    Footer->setText(QStringLiteral("合计  ") + (sum.isEmpty() ? QStringLiteral("0") : sum));
    Footer->show();
}

void Tsendsuccess::ButtonQueryClick()
{
    // When queryPeriod refuses the dates, the footer and counts are left as they were.
    if (!queryPeriod())
        return;
    updateFooter();
    ShowRecordCounts();
}

void Tsendsuccess::Button2Click()
{
    RunPanelQuery(this, QStringLiteral("smssucess"), recordCaptions(),
                  [this](const SqlCondition &c) { return ApplyQueryCondition(c, true); });
}

bool Tsendsuccess::ApplyQueryCondition(const SqlCondition &condition, bool quiet)
{
    Memo1->clear();
    // A non-empty condition is wrapped as " and (...)" so an "or" inside it cannot escape the
    // filters around it; for example "a=? or b=?" becomes " and (a=? or b=?)".
    const bool opened =
        condition.isEmpty()
            ? openRecords(QString(), {}, quiet)
            : openRecords(QStringLiteral(" and (") + condition.text + QStringLiteral(")"), condition.values, quiet);
    updateFooter();
    ShowRecordCounts();
    return opened;
}

void Tsendsuccess::Button10Click()
{
    ResendToRecipients(currentRecord(), Kind().sender, -1, TRecipientState::Delivered);
}

void Tsendsuccess::Button14Click()
{
    // The designated initialisers need C++20.
    ResendOrForward(currentRecord(), Kind().sender, {.AsNew = true, .NoPhoneId = true});
}

QString Tsendsuccess::recipientSource(QVariantList *params) const
{
    // Export and find on the recipient grid use the same delivered recipients as the grid.
    return batchRecipients(TRecipientState::Delivered, params);
}

void Tsendsuccess::Button1Click()
{
    // The lock is set before the deletion, and the local Release object sets it back to 0 on every
    // way out, including the early return when the deletion does not go ahead.
    ScrollLocked = 1;
    struct Release {
        Tsendsuccess *panel;
        ~Release() { panel->ScrollLocked = 0; }
    } release{this};

    if (!deleteSelectedWithBackup(true))
        return;
    // Unlocked before reopening so that openRecords' currentRecordChanged reads the recipients of
    // the new first batch; Release writing 0 again at scope end changes nothing.
    ScrollLocked = 0;
    openRecords(m_dateConditions, m_dateParams);
    ShowRecordCounts();
    updateFooter();
}
