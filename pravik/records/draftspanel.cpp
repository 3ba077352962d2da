/*
 * Lists the drafts (smstype 0) of the panel's record kind, with the current draft's recipients
 * below and its whole text in a memo, built from TRecordPanel's row, grid and query helpers.
 * readList runs the draft query, makes the first row current and reads that draft's recipients.
 * showRecipientsOf keeps the draft's id for recipientSource, which the recipient export uses.
 * Resend and forward pass the current record to ResendOrForward. Deletion removes drafts with
 * their recipients and pages in one transaction, then rereads the list, the counts and the
 * navigation caption.
 */
#include "records/draftspanel.h"

#include "data/datamodule.h"
#include "widgets/gridrows.h"
#include "widgets/mainform.h"
#include "messagebox.h"
#include "widgets/navigationtree.h"
#include "sending/senderopeners.h"
#include "data/rights.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QTreeWidgetItemIterator>

namespace {

// The first 255 characters are what the grid shows; the whole text stays in SMSContentAll.
const char DraftColumns[] =
    "select tSMSLists.smsid as smsid,substr(tSMSLists.SMSContent,1,255) as SMSContent,tSMSLists.Sendtime as Sendtime,"
    "tSMSLists.SMSContent as SMSContentAll,tSMSLists.SMSCount as SMSCount,tSMSLists.Priority as Priority,"
    "tSMSLists.PrepareField1 as PrepareField1,tSMSLists.PrepareField2 as PrepareField2,"
    "tSMSLists.MailContent as MailContent";

// The content column's tool tip: the draft's whole text, where the column
// shows its beginning.
class DraftTextTipDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Shows as the tool tip the text of the column named by the model's pvWholeTextColumn
    // property, in the same row, and consumes the event. Other events, a missing model or a
    // negative column get the default handling.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        const QAbstractItemModel *model = index.model();
        const int whole = model ? model->property("pvWholeTextColumn").toInt() : -1;
        if (event->type() != QEvent::ToolTip || whole < 0)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QToolTip::showText(event->globalPos(), model->index(index.row(), whole).data().toString(), view);
        return true;
    }
};

} // namespace

// The sender kind of the record kind returned by Kind().
int TsenddraftForm::SenderKind() const { return Kind().sender; }

// Builds the period row, the action buttons, the draft grid with clickable headers, the count row
// and the recipient grid. Double-clicking a draft and 重发 both run the resend path.
TsenddraftForm::TsenddraftForm(QWidget *owner) : TRecordPanel(owner, QStringLiteral("草稿箱"))
{
    setObjectName(QStringLiteral("senddraftForm"));
    // The initial order; ButtonQueryClick restores it through resetOrder.
    m_order = QStringLiteral("SendTime desc");

    ButtonQuery = addPeriodRow(DateFrom, "DateTimePicker1", DateTo, "DateTimePicker2", "ButtonQuery",
                               &TsenddraftForm::ButtonQueryClick);
    addButtonGap();
    Button14 = addButton("Button14", QStringLiteral("转发"), &TsenddraftForm::Button14Click);
    ButtonResend = addButton("ButtonResend", QStringLiteral("重发"), &TsenddraftForm::DBGrid3DblClick);
    ButtonExport = addExportButton("ButtonExport");
    Button1 = addButton("Button1", QStringLiteral("删除"), &TsenddraftForm::Button1Click);

    addRecordGrid(DBGrid3, "DBGrid3", 0, false);
    DBGrid3->horizontalHeader()->setSectionsClickable(true);
    connect(DBGrid3, &QAbstractItemView::doubleClicked, this, &TsenddraftForm::DBGrid3DblClick);
    addCountRow(RecordCountLabel, "RecordCountLabel", QStringLiteral("记录条数为:"), RecipientCountLabel,
                "RecipientCountLabel", nullptr, true);
    addRecipientRow(DBGrid1, "DBGrid1", ADOQuery2);
    // Recipient cells are selected one at a time rather than by row.
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    RecipientMenu = PopupMenu1;
    addRecipientExport("N1");
}

// Starts the list for drafts and loads it with no date conditions, then empties both date pickers.
void TsenddraftForm::FormShow()
{
    startList(QStringLiteral("draft"), QStringLiteral("(smstype=0)"), QStringLiteral("SendTime desc"));
    readList(QString(), {});
    DateFrom->setDate(QDate());
    DateTo->setDate(QDate());
}

// Reloads as on showing, then clears the memo and updates the counts.
void TsenddraftForm::Refresh()
{
    FormShow();
    Memo1->clear();
    ShowRecordCounts();
}

// The base readList runs first. Then the drafts are read, the columns titled, the content column
// stretched and given the tool-tip delegate, the first row made current and its recipients shown.
void TsenddraftForm::readList(const QString &dateConditions, const QVariantList &params)
{
    TRecordPanel::readList(dateConditions, params);
    const TRecordKind &k = Kind();
    // MMS drafts bring their pages; a draft without pages is still listed.
    readRecords(recordSelect(DraftColumns, 0, dateConditions, true), params, false, QStringLiteral("读表失败"));
    titleRecordColumns({{"smscontent", QString::fromUtf16(k.contentTitle)},
                        {"sendtime", QStringLiteral("发送时间")},
                        {"smscount", QStringLiteral("发送条数"), 0, k.sender == SmsSenderKind}});
    // The text takes the width the other columns leave, and shows whole as a tool tip.
    const int content = ADOQuery1->record().indexOf(QStringLiteral("SMSContent"));
    // Skipped when the content column is missing. If SMSContentAll is missing, the property is -1
    // and the delegate falls back to the default tip.
    if (content >= 0) {
        ADOQuery1->setProperty("pvWholeTextColumn", ADOQuery1->record().indexOf(QStringLiteral("SMSContentAll")));
        DBGrid3->horizontalHeader()->setSectionResizeMode(content, QHeaderView::Stretch);
        // This runs on every query and sort, so the delegate is installed only when the column
        // lacks one, rather than adding a new one each time.
        if (!dynamic_cast<DraftTextTipDelegate *>(DBGrid3->itemDelegateForColumn(content)))
            DBGrid3->setItemDelegateForColumn(content, new DraftTextTipDelegate(DBGrid3));
    }
    goToFirstRecord(true);
    showRecipientsOf(currentId());
}

// Remembers smsId so that recipientSource exports the same recipients the grid shows.
void TsenddraftForm::showRecipientsOf(int smsId)
{
    m_recipientsOf = smsId;
    readRecipients(QStringLiteral("select contactName,phone,smsPhoneId,smsId,contactId from tSMSListsChild "
                                  "where smsId=? order by smsPhoneId"),
                   {smsId});
    titleRecipientColumns({QStringLiteral("姓名"), QString::fromUtf16(Kind().numberTitle)});
}

// Puts the current draft's whole text in the memo; nothing happens when there is no current
// record.
void TsenddraftForm::DBGrid3CellClick()
{
    const QSqlRecord rec = currentRecord();
    if (rec.isEmpty())
        return;
    Memo1->setPlainText(recordText(rec, QStringLiteral("SMSContentAll")));
    ShowRecordCounts();
}

// A period that readPeriod rejects stops here. Otherwise the memo and counts are cleared, the
// order is reset to newest first and the list is reread with the new conditions.
void TsenddraftForm::ButtonQueryClick()
{
    QString conditions;
    QVariantList params;
    if (!readPeriod(&conditions, &params, QStringLiteral("提示"), MsgBox::Information))
        return;
    Memo1->clear();
    RecordCountLabel->setText(QStringLiteral("0"));
    RecipientCountLabel->setText(QStringLiteral("0"));
    resetOrder(QStringLiteral("SendTime desc"));
    readList(conditions, params);
    ShowRecordCounts();
}

// takeOrder decides whether the clicked column changes the order. When it does, the list is reread
// with the stored date conditions, so sorting keeps the filter.
void TsenddraftForm::sortRecords(int column)
{
    if (!takeOrder(column))
        return;
    readList(m_dateConditions, m_dateParams);
    ShowRecordCounts();
}

// Resend (double-click or 重发) opens the draft with its recipients, not as new. Forward (转发) opens
// it as new, without recipients.
void TsenddraftForm::openInSender(bool withRecipients, bool asNew)
{
    ResendOrForward(currentRecord(), Kind().sender,
                    {.WithRecipients = withRecipients, .AsNew = asNew, .RecipientsOfSmsId = currentId()});
}

void TsenddraftForm::DBGrid3DblClick() { openInSender(true, false); }

void TsenddraftForm::Button14Click() { openInSender(false, true); }

QString TsenddraftForm::recipientSource(QVariantList *params) const
{
    *params = {m_recipientsOf};
    return QStringLiteral(" tSMSListsChild where smsId=?");
}

void TsenddraftForm::Button1Click()
{
    // 1.
    if (!RequireAdministrator())
        return;
    // 2. and 3.: the list, the selection and the question.
    const QList<int> ids = confirmDeletion(true);
    if (ids.isEmpty())
        return;
    // A draft goes with its recipients and pages, all drafts or none.
    Memo1->clear();
    QSqlDatabase db = DataModule1->ADOConnection1();
    // ok turns false at the first failed begin or statement, after which the loops run nothing
    // more.
    bool ok = db.transaction();
    QSqlQuery query(db);
    static const char *const statements[] = {
        "delete from tSMSListsChild where smsId=?",
        "delete from tSMScxLists where smsid=?",
        "delete from tSMSLists where smsid=? and smstype=0",
    };
    for (int id : ids) {
        for (const char *sql : statements) {
            if (!ok)
                break;
            query.prepare(QLatin1String(sql));
            query.addBindValue(id);
            ok = query.exec();
        }
    }
    // Releases the last statement before commit.
    query.finish();
    if (ok)
        ok = db.commit();
    if (!ok) {
        db.rollback();
        MsgBox::Show(QStringLiteral("操作失败"));
    }
    // 4.
    readList(m_dateConditions, m_dateParams);
    // Counts come from the reread grids, so they reflect the drafts that remain.
    const int left = GridRowCount(DBGrid3);
    RecordCountLabel->setText(QString::number(left));
    // DraftCount receives the kind's class condition, trimmed and without its first four
    // characters.
    refreshNodeCaption(DraftCount(QString::fromLatin1(Kind().classCondition).trimmed().mid(4)));
    RecipientCountLabel->setText(QString::number(GridRowCount(DBGrid1)));
}

// Renames every view node that carries this kind's code. Does nothing without the main form or its
// tree.
void TsenddraftForm::refreshNodeCaption(int count)
{
    if (!Form1 || !Form1->TreeView1)
        return;
    const QString caption = CountCaption(QStringLiteral("草稿箱"), count);
    // The SMS drafts hang under the fixed node; each other kind's under its own code.
    const int code = Kind().sender == SmsSenderKind ? NodeCode::SmsDrafts : NodeCode;
    for (QTreeWidgetItemIterator it(Form1->TreeView1); *it; ++it) {
        if (NodeKindOf(*it) == NodeKind::View && NodeData(*it) == code)
            (*it)->setText(0, caption);
    }
}
