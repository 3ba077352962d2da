/*
 * The marked contacts of the shown group are handed to a sender. HandOverMarkedContacts counts the
 * marks and prepares the progress window. StageMarkedForSender opens a transaction, empties the
 * staging table and streams rows from the union query built by openMarkedRows into
 * StageRecipientRows. Afterwards the sender window opens, or the SMS text is sent unattended when
 * AutoSendMode is set. The main window is disabled while staging, and AutoSendMode is turned off
 * whenever there is nothing to send.
 */
#include "pravik/contacts/handover.h"

#include "pravik/contacts/contactmodel.h"
#include "core/contacts/contactservices.h"
#include "data/datamodule.h"
#include "widgets/mainform.h"
#include "messagebox.h"
#include "widgets/progresswindows.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTreeWidget>


namespace {

// What an MMS can go to: 11 digits beginning "13", "15" or "18".
bool isMmsNumber(const QString &phone)
{
    // For example "13812345678" passes. "1381234567x" fails the digit test, and "12812345678"
    // fails the prefix test.
    if (phone.size() != 11)
        return false;
    for (const QChar c : phone) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return phone.startsWith(QLatin1String("13")) || phone.startsWith(QLatin1String("15")) ||
           phone.startsWith(QLatin1String("18"));
}

// The address columns of a sender, as TableContacts spells them.
QStringList senderColumns(SenderKind kind)
{
    // SMS takes all recipient phone columns; MMS and voice both read only the first mobile column.
    switch (kind) {
    case SenderKind::Sms: return RecipientPhoneColumns();
    case SenderKind::Mail: return {ContactColumnName(QStringLiteral("Email"))};
    case SenderKind::Fax: return {ContactColumnName(QStringLiteral("CoFax"))};
    case SenderKind::Mms:
    case SenderKind::Voice: return {ContactColumnName(QStringLiteral("ContactMobil1"))};
    }
    // This is reached only for a value outside the enum. No columns means openMarkedRows yields an
    // empty source.
    return {};
}

// The (number, name, id) rows of the marked contacts from each column,
// numbers in ascending order, read one at a time by `next`; a row the sender
// cannot use is left out. False when the query cannot run.
bool openMarkedRows(SenderKind kind, int shownGroupId, QSqlQuery &query, StagedRowSource *next)
{
    QStringList selects;
    QVariantList params;
    // Each column gets its own select, and MarkedContactsCondition appends its parameters as each
    // select is built. The bind list therefore matches the "?" marks in order: two columns with a
    // group shown bind that group id twice.
    for (const QString &column : senderColumns(kind)) {
        // Empty column names are skipped; if all are empty, no query runs.
        if (column.isEmpty())
            continue;
        const QString field = QLatin1Char('[') + column + QLatin1Char(']');
        selects << QStringLiteral("select ") + field + QStringLiteral(" as phone, ContactName, ContactID from TableContacts where ") +
                       MarkedContactsCondition(shownGroupId, &params) + QStringLiteral(" and ") + field +
                       QStringLiteral(" is not null");
    }
    // With no usable column the source yields nothing but counts as success, so staging still
    // empties the table and stages zero rows.
    if (selects.isEmpty()) {
        *next = [](StagedRecipient *) { return false; };
        return true;
    }
    // The rows are read once, front to back, by the closure below.
    query.setForwardOnly(true);
    // "union all" keeps a number found in two columns as two rows here; ordering by phone puts
    // equal numbers next to each other for the staging step.
    bool ok = query.prepare(QStringLiteral("select phone, ContactName, ContactID from (") +
                            selects.join(QStringLiteral(" union all ")) + QStringLiteral(") order by phone"));
    for (const QVariant &value : params)
        query.addBindValue(value);
    // A failed prepare is only reported after the values are bound; either failure returns false,
    // leaving next unset.
    if (!ok || !query.exec())
        return false;
    *next = [kind, &query](StagedRecipient *row) {
        while (query.next()) {
            // The MMS and fax filters test the cleaned number, not the raw field.
            const QString phone = CleanStagedNumber(FieldToString(query.value(0)));
            if (kind == SenderKind::Mms && !isMmsNumber(phone))
                continue;
            if (kind == SenderKind::Fax && phone.startsWith(QLatin1String("00")))
                continue;
            // The mail and fax senders never read iType: their lists leave it empty.
            *row = {phone, FieldToString(query.value(1)), query.value(2).toLongLong(),
                    kind != SenderKind::Mail && kind != SenderKind::Fax};
            return true;
        }
        return false;
    };
    return true;
}

void letEventsRun()
{
    // This lets the progress window repaint while the staging runs on the same thread.
    QCoreApplication::processEvents();
}

} // namespace

QString MarkedContactsCondition(int shownGroupId, QVariantList *params)
{
    // For all contacts no group filter and no parameter are added. Otherwise exactly one value is
    // appended for the single "?".
    if (shownGroupId == ContactModel::AllContactsId)
        return QStringLiteral("selected<>0");
    params->append(shownGroupId);
    return QStringLiteral("selected<>0 and ContactID in (select ContactID from GrpConRelation where GroupID=?)");
}

int CountMarkedContacts(int shownGroupId)
{
    QVariantList params;
    return QueryInteger(QStringLiteral("select count(*) from TableContacts where ") +
                            MarkedContactsCondition(shownGroupId, &params),
                        params);
}

int StageMarkedForSender(SenderKind kind, int shownGroupId, const StagingProgress &progress)
{
    // The transaction is opened before ClearStaging, so the emptying and the staging commit
    // together.
    ContactModel::Transaction transaction;
    if (!transaction.isOpen()) {
        MsgBox::Show(QStringLiteral("操作失败"));
        return -1;
    }
    // A ClearStaging failure returns -1 without a message of its own here.
    if (!ClearStaging())
        return -1;
    // The rows go from the contact table to the staging one at a time.
    QSqlQuery query(DataConnection());
    StagedRowSource rows;
    if (!openMarkedRows(kind, shownGroupId, query, &rows)) {
        MsgBox::Show(QStringLiteral("操作失败"));
        return -1;
    }
    // A negative count from StageRecipientRows returns -1 before the commit, with no message of
    // its own here.
    const int staged = StageRecipientRows(rows, progress);
    if (staged < 0)
        return -1;
    if (!transaction.commit()) {
        MsgBox::Show(QStringLiteral("操作失败"));
        return -1;
    }
    return staged;
}

HandOverResult HandOverMarkedContacts(SenderKind kind, QWidget *owner, int shownGroupId)
{
    HandOverResult result;
    // Unattended sending applies only to SMS; for any other sender AutoSendMode is neither read
    // nor changed.
    const bool autoSend = kind == SenderKind::Sms && AutoSendMode;
    result.marked = CountMarkedContacts(shownGroupId);
    // With no marks, auto mode is turned off silently; an interactive run shows the prompt. Either
    // way no progress window appears.
    if (result.marked == 0) {
        if (autoSend)
            AutoSendMode = false;
        else
            MsgBox::Show(QStringLiteral("您没有选择数据，无法进行操作"));
        return result;
    }

    // The range starts at the mark count; the staging callback replaces it with its own total as
    // rows go in.
    TnewprocessForm *progress = EnsureNewProcessForm();
    progress->setWindowTitle(QStringLiteral("导入进度"));
    progress->OperationTag = QStringLiteral("dbgridtolistview");
    progress->ProgressBar1->setRange(0, result.marked);
    progress->ProgressBar1->setValue(0);
    progress->Label1->hide();
    progress->Label2->setText(QStringLiteral("请稍候..."));
    progress->Label2->show();
    // The main tree's current node is remembered before the main window is disabled.
    if (Form1 && Form1->TreeView1)
        Form1->SelectedTreeNode = Form1->TreeView1->currentItem();
    // An unattended send never shows the progress window, though it is still updated.
    if (!autoSend)
        progress->show();
    letEventsRun();
    if (Form1)
        Form1->setEnabled(false);

    result.staged = StageMarkedForSender(kind, shownGroupId, [&](int done, int total) {
        progress->ProgressBar1->setRange(0, total);
        progress->ProgressBar1->setValue(done);
        letEventsRun();
        return true;
    });
    if (result.staged >= 0) {
        const int rows = StagedCount();
        result.countText = QStringLiteral("共") + QString::number(rows) + QStringLiteral("条不重复记录");
        progress->Label1->setText(result.countText);
        progress->Label1->show();
        // The bar ends full whatever the count: 5 rows give range 0..4 at 4, and 0 or 1 row gives
        // 0..1 at 1.
        const int end = rows >= 2 ? rows - 1 : 1;
        progress->ProgressBar1->setRange(0, end);
        progress->ProgressBar1->setValue(end);
        letEventsRun();
    }

    // This cleanup runs after success and failure alike. The window is then recreated, so the old
    // progress pointer is not used past this point.
    progress->hide();
    if (Form1)
        Form1->setEnabled(true);
    progress->ProgressBar1->setValue(0);
    RecreateNewProcessForm();

    // Failed staging returns with opened false and no sender.
    if (result.staged < 0)
        return result;
    // An unattended run that staged nothing, for instance because every number was filtered out,
    // turns auto mode off and sends nothing.
    if (autoSend && result.staged == 0) {
        AutoSendMode = false;
        return result;
    }
    if (autoSend)
        SendSmsUnattended(owner, AutoSendContent);
    else
        OpenSender(kind, owner);
    result.opened = true;
    // The messenger's "opengroup" list is a window of its own: it comes back to the front.
    if (ExternalCommandActive && owner && owner->isWindow()) {
        owner->show();
        owner->raise();
        owner->activateWindow();
    }
    return result;
}
