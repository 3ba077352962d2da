/*
 * Implements the failed-records panel and the recovery check it runs before a resend.
 * CheckUnconfirmedBatch asks the gateway, over HTTP or the socket protocol, which batch last
 * arrived. When that batch matches the stored unconfirmed batch, it removes the batch's failure
 * marks in one database transaction. The panel pairs a records grid (DBGrid1 over ADOQuery1) with
 * a recipients grid (DBGrid2 over ADOTable1): openRecords loads the records, afterScroll loads the
 * failed recipients of the current record, and DBGrid1CellClick shows that record's text. The date
 * conditions and the sort order are kept so that sorting can repeat the same query.
 */
#include "failedrecordspanel.h"

#include "appglobals.h"
#include "datamodule.h"
#include "draftspanel.h"
#include "gateway.h"
#include "httpgateway.h"
#include "messagebox.h"
#include "personalsend.h"
#include "recordopeners.h"
#include "recordwriter.h"
#include "rights.h"
#include "sendentry.h"
#include "sentrecordspanel.h"
#include "textroutines.h"
#include "widgettext.h"

#include "datefield.h"
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>

#include <set>

namespace {


// Reads a stored time that the driver may return either as a QDateTime or as text. Text is tried
// first as "yyyy-MM-dd HH:mm:ss" and then as ISO 8601; a value that neither format parses gives an
// invalid QDateTime.
QDateTime storedMoment(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString().trimmed();
    QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    return when;
}

// The record columns used by every record kind. SMSContent and MobilePhone are cut to 255
// characters for the grid, while SMSContentAll keeps the whole text for personal resends.
// SMSErrCount is read as MobileListcount, with null taken as 0.
const char FailedColumns[] =
    "select tSMSLists.smsid as smsid,substr(tSMSLists.SMSContent,1,255) as SMSContent,"
    "tSMSLists.Sendtime as Sendtime,tSMSLists.FixedTime as FixedTime,tSMSLists.SMSContent as SMSContentAll,"
    "coalesce(tSMSLists.SMSErrCount,0) as MobileListcount,tSMSLists.Priority as Priority,"
    "tSMSLists.PrepareField1 as PrepareField1,tSMSLists.PrepareField2 as PrepareField2,"
    "tSMSLists.MailContent as MailContent,substr(tSMSLists.MobilePhone,1,255) as MobilePhone";
// Extra columns from the MMS page table; they are appended only for MmsSenderKind nodes, together
// with the join on smsid.
const char MmsPageColumns[] = ",tSMScxLists.fcount as fcount,t1,t2,t3,t4,t5,pic1,pic2,pic3,pic4,pic5,"
                              "mid1,mid2,mid3,mid4,mid5,txt1,txt2,txt3,txt4,txt5";
// Appended to every record query, so only records still marked Alterable='1' are listed as failed.
const char FailedRecordFilter[] = " and Alterable='1'";

} // namespace

// ---- The unconfirmed batch -------------------------------------------------------------

TRecoveryCheck CheckUnconfirmedBatch()
{
    // Without a stored batch there is nothing to correct, and the caller goes on with its resend.
    TUnconfirmedBatch batch;
    if (!ReadUnconfirmedBatch(&batch))
        return TRecoveryCheck::NoBatch;

    QString arrived;
    // In HTTP mode the answer must start with "True". Up to 20 characters starting at index 5 are
    // then taken as the identification of the batch that arrived.
    if (HttpMode) {
        QString text;
        if (!HttpGateway::GetRet(AccountSerial, AccountPassword, &text))
            return TRecoveryCheck::NoAnswer;
        if (!text.startsWith(QLatin1String("True")))
            return TRecoveryCheck::NotArrived;
        arrived = text.mid(5).left(20);
    } else {
        // An empty command means it could not be built, and that is reported as no answer, the
        // same as a silent gateway.
        const QString command = BuildGatewayCommand(QStringLiteral("GETRET"), {AccountSerial});
        if (command.isEmpty())
            return TRecoveryCheck::NoAnswer;
        QString reply;
        // A reply that does not come in time leaves reply empty (never the login's reply).
        GatewayRequest(command, false, true, false, false, 0, nullptr, reply);
        if (reply.isEmpty())
            return TRecoveryCheck::NoAnswer;
        arrived = RecoveredBatchId(reply);
    }
    // A correction happens only when the arrived id equals the stored identification and the
    // stored record id is positive and names exactly one existing record; in every other case the
    // failure marks stay as they are.
    if (arrived.isEmpty() || arrived != batch.Identification || batch.RecordId <= 0)
        return TRecoveryCheck::NotArrived;
    if (QueryInteger(QStringLiteral("select count(*) from tSMSLists where SMSId=?"), {batch.RecordId}) != 1)
        return TRecoveryCheck::NotArrived;

    // All the corrections run in one transaction. ok turns false at a failed begin or at the first
    // failed statement, and run then skips the rest, so either every update commits or the
    // rollback below undoes them.
    QSqlDatabase database = DataConnection();
    bool ok = database.transaction();
    QSqlQuery query(database);
    auto run = [&](const QString &sql, const QVariantList &params) {
        if (!ok)
            return;
        query.prepare(sql);
        for (const QVariant &value : params)
            query.addBindValue(value);
        ok = query.exec();
    };
    // The batch's message count is taken off the record's error count, never going below 0. For
    // example, an error count of 3 and a batch of 5 messages give max(0, 3-5) = 0; a negative
    // message count subtracts nothing.
    run(QStringLiteral("update tSMSLists set SMSErrCount=max(0,coalesce(SMSErrCount,0)-?) where SMSId=?"),
        {qMax(0, batch.MessageCount), batch.RecordId});
    const QStringList numbers = batch.Numbers.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Numbers are cleared in groups of up to 1000 placeholders, so each statement binds at most
    // 1001 values. For example, 2500 numbers run as groups of 1000, 1000 and 500.
    for (qsizetype first = 0; first < numbers.size(); first += 1000) {
        const QStringList group = numbers.mid(first, 1000);
        QVariantList params{batch.RecordId};
        for (const QString &number : group)
            params << number;
        run(QStringLiteral("update tSMSListsChild set errorCode=null where smsId=? and phone in (%1)")
                .arg(QStringList(group.size(), QStringLiteral("?")).join(QLatin1Char(','))),
            params);
    }
    // A record without failed recipients is no failed record any more.
    run(QStringLiteral("update tSMSLists set Alterable=null where SMSId=? and not exists "
                       "(select 1 from tSMSListsChild where smsId=? and ") +
            RecipientCondition(TRecipientState::Failed) + QStringLiteral(")"),
        {batch.RecordId, batch.RecordId});
    // The statement is finished first so that it is no longer active when the transaction commits.
    query.finish();
    if (ok)
        ok = database.commit();
    // A failed update or commit rolls everything back and reports NotArrived, so the caller
    // resends as if the batch were unknown.
    if (!ok) {
        database.rollback();
        return TRecoveryCheck::NotArrived;
    }
    // The stored batch is cleared only after a committed correction; a failed correction leaves it
    // stored for the next check.
    MarkSentSuccessful();
    ClearUnconfirmedBatch();
    return TRecoveryCheck::Corrected;
}

TFailedRecordsHooks &FailedRecordsHooks()
{
    // One hook set shared by the whole program and built on first use; Button2Click hands the
    // personal list to showSpecialSend when that hook is set.
    static TFailedRecordsHooks hooks;
    return hooks;
}

// ---- The panel -------------------------------------------------------------------------

TsendLIB::TsendLIB(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("发送失败记录"))
{
    setObjectName(QStringLiteral("sendLIB"));

    // The top row holds the date range pickers and the query button, then, after a stretch, the
    // action buttons.
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("从")));
    starttime = NewPeriodPicker("starttime");
    top->addWidget(starttime);
    top->addWidget(new QLabel(QStringLiteral("到")));
    enddate = NewPeriodPicker("enddate");
    top->addWidget(enddate);
    // The lambda creates each button, names it, adds it to the top row and stores it in the member
    // passed by reference.
    auto button = [&](QPushButton *&b, const char *name, const QString &text) {
        b = new QPushButton(text);
        b->setObjectName(QLatin1String(name));
        top->addWidget(b);
    };
    button(Button7, "Button7", QStringLiteral("查询"));
    top->addStretch();
    button(Button5, "Button5", QStringLiteral("重发"));
    button(Button2, "Button2", QStringLiteral("个性重发"));
    button(Button1, "Button1", QStringLiteral("转发"));
    button(Button3, "Button3", QStringLiteral("删除"));
    button(Button6, "Button6", QStringLiteral("导出"));
    static_cast<QBoxLayout *>(Panel1->layout())->addLayout(top);

    // ADOQuery1 feeds the records grid. Whole rows are selected and several rows may be selected,
    // which Button3Click needs to delete more than one record.
    ADOQuery1 = new QSqlQueryModel(this);
    DBGrid1 = new QTableView;
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(ADOQuery1);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Panel1->layout()->addWidget(DBGrid1);

    auto *counts = new QHBoxLayout;
    lrecord = new QLabel(QStringLiteral("发送失败记录条数为:0"));
    lrecord->setObjectName(QStringLiteral("lrecord"));
    counts->addWidget(lrecord);
    counts->addSpacing(24);
    Label2 = new QLabel(QStringLiteral("接收者列表:0"));
    Label2->setObjectName(QStringLiteral("Label2"));
    counts->addWidget(Label2);
    counts->addStretch();
    static_cast<QBoxLayout *>(Panel1->layout())->addLayout(counts);

    auto *bottom = new QHBoxLayout;
    // ADOTable1 holds the failed recipients of the current record; they are shown beside Memo1,
    // which holds the record's text.
    ADOTable1 = new QSqlQueryModel(this);
    DBGrid2 = new QTableView;
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setModel(ADOTable1);
    DBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu1 = new QMenu(DBGrid2);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *exportRows = PopupMenu1->addAction(QStringLiteral("导出"));
    exportRows->setObjectName(QStringLiteral("N2"));
    bottom->addWidget(DBGrid2, 1);
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    bottom->addWidget(Memo1, 1);
    static_cast<QBoxLayout *>(Panel1->layout())->addLayout(bottom);

    connect(Button7, &QPushButton::clicked, this, &TsendLIB::Button7Click);
    connect(Button5, &QPushButton::clicked, this, &TsendLIB::Button5Click);
    connect(Button2, &QPushButton::clicked, this, &TsendLIB::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TsendLIB::Button1Click);
    connect(Button3, &QPushButton::clicked, this, &TsendLIB::Button3Click);
    // Exporting the records grid needs right 15 and an installed exportGrid hook; without either,
    // the button does nothing.
    connect(Button6, &QPushButton::clicked, this, [this] {
        if (CheckRight(15) && DraftExports().exportGrid)
            DraftExports().exportGrid(DBGrid1);
    });
    connect(exportRows, &QAction::triggered, this, &TsendLIB::exportRecipients);
    connect(DBGrid2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(DBGrid2->viewport()->mapToGlobal(pos)); });
    connect(DBGrid1, &QAbstractItemView::clicked, this, &TsendLIB::DBGrid1CellClick);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TsendLIB::sortBy);
    // Moving the current row reloads the recipients, so the lower grid follows the record in
    // focus.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TsendLIB::afterScroll);
    // Each copy shortcut works only in its own grid, so Copy takes the rows of whichever grid has
    // focus.
    auto *copyRecords = new QShortcut(QKeySequence::Copy, DBGrid1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copyRecords, &QShortcut::activated, this, [this] { GridToText(DBGrid1, false); });
    auto *copyRecipients = new QShortcut(QKeySequence::Copy, DBGrid2, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copyRecipients, &QShortcut::activated, this, [this] { DBGridToText(DBGrid2, false); });
}

void TsendLIB::SetFromDate(const QDate &date) { SetPeriodDate(starttime, date); }

void TsendLIB::SetToDate(const QDate &date) { SetPeriodDate(enddate, date); }

void TsendLIB::FormShow()
{
    // Each showing resets the list settings, orders by newest send time first, hides the sort
    // indicator and opens the records with no date limit.
    const TRecordKind &k = RecordKindOfNode(NodeCode);
    RecordListKind = QStringLiteral("smslost");
    RecordListFilter = QStringLiteral("(smstype=1)and(Alterable='1')");
    RecordListClass = QString::fromLatin1(k.listClass);
    m_order = QStringLiteral("Sendtime desc");
    DBGrid1->horizontalHeader()->setSortIndicatorShown(false);
    openRecords(QString(), {});
    SetReecord();
}

void TsendLIB::openRecords(const QString &dateConditions, const QVariantList &params)
{
    // The date conditions and their parameters are remembered so that sortBy can repeat the same
    // query with a new order.
    m_dateConditions = dateConditions;
    m_dateParams = params;
    const TRecordKind &k = RecordKindOfNode(NodeCode);
    QString sql = QString::fromLatin1(FailedColumns);
    // MMS records are joined to their page table on smsid; other kinds read tSMSLists alone.
    if (k.sender == MmsSenderKind)
        sql += QString::fromLatin1(MmsPageColumns) +
               QStringLiteral(" from tSMSLists join tSMScxLists on tSMSLists.smsid=tSMScxLists.smsid");
    else
        sql += QStringLiteral(" from tSMSLists");
    // The filters are chained in this order: smstype=1, the node kind's class condition,
    // Alterable='1', then the caller's date conditions, whose placeholders are bound from params
    // in the same order.
    sql += QStringLiteral(" where smstype=1") + QString::fromLatin1(k.classCondition) +
           QString::fromLatin1(FailedRecordFilter) + dateConditions + QStringLiteral(" order by ") + m_order;
    QSqlQuery query(DataConnection());
    query.prepare(sql);
    for (const QVariant &value : params)
        query.addBindValue(value);
    // A failed query is reported, and the model still receives it.
    if (!query.exec())
        MsgBox::Show(query.lastError().text(), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
    ADOQuery1->setQuery(std::move(query));
    GridRowCount(DBGrid1);

    // Columns are labelled by field name. Only the content, the two times, the phone and, for SMS
    // senders only, the message count stay visible; every other column is hidden.
    const QSqlRecord rec = ADOQuery1->record();
    for (int c = 0; c < rec.count(); ++c) {
        const QString name = rec.fieldName(c).toLower();
        bool shown = true;
        if (name == QLatin1String("smscontent")) {
            ADOQuery1->setHeaderData(c, Qt::Horizontal, QString::fromUtf16(k.contentTitle));
            DBGrid1->setColumnWidth(c, 310);
        } else if (name == QLatin1String("sendtime"))
            ADOQuery1->setHeaderData(c, Qt::Horizontal, QStringLiteral("发送时间"));
        else if (name == QLatin1String("fixedtime"))
            ADOQuery1->setHeaderData(c, Qt::Horizontal, QStringLiteral("定时发送时间"));
        else if (name == QLatin1String("mobilelistcount")) {
            ADOQuery1->setHeaderData(c, Qt::Horizontal, QStringLiteral("发送条数"));
            shown = k.sender == SmsSenderKind;
        } else if (name == QLatin1String("mobilephone")) {
            ADOQuery1->setHeaderData(c, Qt::Horizontal, QStringLiteral("手机号"));
            DBGrid1->setColumnWidth(c, 99);
        } else
            shown = false;
        DBGrid1->setColumnHidden(c, !shown);
    }
    // Row 0 becomes current without being selected. afterScroll is then called directly, so the
    // recipients reload even when the current row does not change or the list is empty.
    if (ADOQuery1->rowCount() > 0)
        DBGrid1->selectionModel()->setCurrentIndex(ADOQuery1->index(0, 1), QItemSelectionModel::NoUpdate);
    afterScroll();
}

QSqlRecord TsendLIB::currentRecord() const
{
    const QModelIndex current = DBGrid1->currentIndex();
    // An invalid current index gives an empty record, which the callers treat as having no record.
    return current.isValid() ? ADOQuery1->record(current.row()) : QSqlRecord();
}

void TsendLIB::afterScroll()
{
    const QSqlRecord rec = currentRecord();
    // With no current record, smsid 0 is bound.
    const int smsId = rec.isEmpty() ? 0 : rec.value(QStringLiteral("smsid")).toInt();
    QSqlQuery query(DataConnection());
    // RecipientSource is given the record's send time to choose the recipient source, and
    // RecipientCondition keeps only the failed recipients.
    query.prepare(QStringLiteral("select smsPhoneId,ContactID,contactName,phone,dSendTime,errorcode as errorcode1,"
                                 "smsid from %1 where smsid=? and %2 order by smsPhoneId")
                      .arg(RecipientSource(rec.value(QStringLiteral("Sendtime"))),
                           RecipientCondition(TRecipientState::Failed)));
    query.addBindValue(smsId);
    query.exec();
    ADOTable1->setQuery(std::move(query));
    GridRowCount(DBGrid2);
    // Headers are set by position to match the select: column 2 is contactName, 3 is phone and 4
    // is dSendTime. Only the name and the number stay visible.
    ADOTable1->setHeaderData(2, Qt::Horizontal, QStringLiteral("姓名"));
    ADOTable1->setHeaderData(3, Qt::Horizontal, QString::fromUtf16(RecordKindOfNode(NodeCode).numberTitle));
    ADOTable1->setHeaderData(4, Qt::Horizontal, QStringLiteral("发送时间"));
    for (int c = 0; c < ADOTable1->columnCount(); ++c)
        DBGrid2->setColumnHidden(c, c != 2 && c != 3);
    // Updates the recipient count and the text pane for the new current record.
    DBGrid1CellClick();
}

void TsendLIB::DBGrid1CellClick()
{
    const int recipients = GridRowCount(DBGrid2);
    Label2->setText(QStringLiteral("接收者列表:") + QString::number(recipients));
    const QSqlRecord rec = currentRecord();
    // With no recipients or no current record, the text pane is emptied.
    if (recipients == 0 || rec.isEmpty()) {
        Memo1->clear();
        return;
    }
    QString text;
    // Voice records show MailContent, or PrepareField2 when MailContent is empty; other kinds show
    // the 255-character SMSContent.
    if (RecordKindOfNode(NodeCode).sender == VoiceSenderKind) {
        text = rec.value(QStringLiteral("MailContent")).toString();
        if (text.isEmpty())
            text = rec.value(QStringLiteral("PrepareField2")).toString();
    } else {
        text = rec.value(QStringLiteral("SMSContent")).toString();
    }
    Memo1->setPlainText(text);
}

void TsendLIB::SetReecord()
{
    // Both labels take their numbers from GridRowCount of their own grids.
    lrecord->setText(QStringLiteral("发送失败记录条数为:") + QString::number(GridRowCount(DBGrid1)));
    Label2->setText(QStringLiteral("接收者列表:") + QString::number(GridRowCount(DBGrid2)));
}

void TsendLIB::Button7Click()
{
    QString conditions;
    QVariantList params;
    // PeriodConditions fails when the start comes after the end; a warning is then shown and the
    // grids keep their rows.
    if (!PeriodConditions(starttime, enddate, &conditions, &params)) {
        MsgBox::Show(QStringLiteral("前面时间应小于后面时间！"), QStringLiteral("警告"), MsgBox::Ok, MsgBox::Warning);
        return;
    }
    Memo1->clear();
    openRecords(conditions, params);
    SetReecord();
}

void TsendLIB::sortBy(int column)
{
    // Nothing happens on an empty grid, or when ToggleSortOrder returns no order. Otherwise the
    // new order replaces m_order and the records reload under the remembered date conditions.
    if (ADOQuery1->rowCount() == 0)
        return;
    const QString order = ToggleSortOrder(DBGrid1, ADOQuery1, column);
    if (order.isEmpty())
        return;
    m_order = order;
    openRecords(m_dateConditions, m_dateParams);
    SetReecord();
}

void TsendLIB::Button5Click()
{
    // Before a resend, a batch that the gateway confirms as arrived is corrected first; the list
    // is then refreshed and the user is asked to resend again, because the failed recipients may
    // have changed. No answer stops here; no batch, or a batch not yet arrived, goes on to the
    // resend.
    switch (CheckUnconfirmedBatch()) {
    case TRecoveryCheck::NoAnswer:
        MsgBox::Show(QStringLiteral("网络连接失败，请稍候重发"));
        return;
    case TRecoveryCheck::Corrected:
        Button7Click();
        MsgBox::Show(QStringLiteral("已刷新记录,请重新重发"));
        return;
    case TRecoveryCheck::NoBatch:
    case TRecoveryCheck::NotArrived:
        break;
    }
    const QSqlRecord rec = currentRecord();
    // With no current record, the resend gets id -1 and an empty record.
    const int smsId = rec.isEmpty() ? -1 : rec.value(QStringLiteral("smsid")).toInt();
    ResendToRecipients(rec, RecordKindOfNode(NodeCode).sender, smsId, TRecipientState::Failed);
    // The records are queried again afterwards, so the list shows their state after the resend.
    Button7Click();
}

void TsendLIB::LoadPersonalRows(TPersonalSendList &list)
{
    // The rows are built from every record in the grid, not only the selected ones.
    list.Rows.clear();
    ResendRecordIds.clear();
    GridRowCount(DBGrid1);
    const int count = ADOQuery1->rowCount();

    // Failed personalised messages were stored one message per record; only
    // the numbers that really failed are sent again.
    struct Candidate {
        QSqlRecord record;
        QStringList phones;
        bool timed = false;
    };
    QList<Candidate> candidates;
    bool untimed = false;
    bool timed = false;
    for (int i = 0; i < count; ++i) {
        Candidate c;
        c.record = ADOQuery1->record(i);
        // Records whose error count is above 1 are skipped.
        if (c.record.value(QStringLiteral("MobileListcount")).toInt() > 1)
            continue;
        QSqlQuery phones(DataConnection());
        // Each failed number is taken once, in the order of its first recipient row, and null or
        // empty numbers are left out. A record with no such number is skipped.
        phones.prepare(QStringLiteral("select phone from %1 where smsId=? and phone is not null and phone<>'' and %2 "
                                      "group by phone order by min(smsPhoneId)")
                           .arg(RecipientSource(c.record.value(QStringLiteral("Sendtime"))),
                                RecipientCondition(TRecipientState::Failed)));
        phones.addBindValue(c.record.value(QStringLiteral("smsid")).toInt());
        if (!phones.exec())
            continue;
        while (phones.next())
            c.phones << phones.value(0).toString();
        if (c.phones.isEmpty())
            continue;
        // A record counts as timed when FixedTime holds any non-blank text.
        c.timed = !c.record.value(QStringLiteral("FixedTime")).toString().trimmed().isEmpty();
        (c.timed ? timed : untimed) = true;
        candidates << c;
    }
    // The list is timed only when every candidate is timed; a single untimed record makes it
    // untimed, and the timed records are then left out. For example, two timed records and one
    // untimed record give an untimed list of that one record.
    const bool timedMode = !untimed && timed;
    list.PerRowTime = timedMode;
    list.CheckBoxes = timedMode;

    QStringList ids;
    const QDateTime now = QDateTime::currentDateTime();
    for (const Candidate &c : std::as_const(candidates)) {
        if (c.timed != timedMode)
            continue;
        const int smsId = c.record.value(QStringLiteral("smsid")).toInt();
        const QString text = c.record.value(QStringLiteral("SMSContentAll")).toString();
        const QDateTime fixed = storedMoment(c.record.value(QStringLiteral("FixedTime")));
        for (const QString &phone : c.phones) {
            QStringList parts;
            // Numbers that start with 0 are split by SplitPhsParts, all others by SplitSmsParts.
            // Each part becomes its own row, numbered from 1 across the whole list.
            if (phone.startsWith(QLatin1Char('0')))
                SplitPhsParts(text, parts);
            else
                SplitSmsParts(text, parts);
            for (const QString &part : std::as_const(parts)) {
                TPersonalRow row;
                row.Caption = QString::number(list.Rows.size() + 1);
                row.Phone = phone;
                row.Text = part;
                row.RecordId = smsId;
                // In timed mode each row shows its fixed time to the minute and starts checked
                // only when that time is still in the future.
                if (timedMode) {
                    row.Time = fixed.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
                    row.Checked = fixed > now;
                }
                list.Rows << row;
            }
        }
        // Every record that reached this point adds its id to ResendRecordIds, joined with commas.
        ids << QString::number(smsId);
    }
    list.SendCount = int(list.Rows.size());
    ResendRecordIds = ids.join(QLatin1Char(','));
}

void TsendLIB::Button2Click()
{
    // Panel1 is disabled while the rows are read, and enabled again before the list is sent or
    // shown.
    Panel1->setEnabled(false);
    TPersonalSendList list;
    list.Window = Panel1;
    LoadPersonalRows(list);
    Panel1->setEnabled(true);

    // With a showSpecialSend hook the list is handed to it; without one, the rows are sent at once
    // through SendEntry.
    if (FailedRecordsHooks().showSpecialSend) {
        FailedRecordsHooks().showSpecialSend(list);
    } else if (!list.Rows.isEmpty()) {
        // No window: the rows go out at once; the send asks before it sends.
        const int batchSize = PersonalBatchSize;
        // The shared batch size and list pointer are set only for this send and restored after it,
        // because the list is local and goes away on return. Timed lists send one row per batch,
        // other lists seven.
        PersonalBatchSize = list.PerRowTime ? 1 : 7;
        TPersonalSendList *previous = SpecialSendList;
        SpecialSendList = &list;
        PersonalSendNext = 0;
        PersonalSendDone = 0;
        TSmsSendJob job;
        job.Origin = TSendOrigin::PersonalList;
        job.Window = Panel1;
        SendEntry(int(list.Rows.size()), job);
        SpecialSendList = previous;
        PersonalBatchSize = batchSize;
    } else {
        MsgBox::ShowMessage(QStringLiteral("没有要重发或转发的短信!"));
    }
    // A send that did not start (or a window closed without sending) keeps every record.
    ResendRecordIds.clear();
    // Requeries the records so the list reflects whatever the send changed.
    Button7Click();
}

void TsendLIB::Button1Click()
{
    // Forwards the current record using the node's sender kind.
    ResendOrForward(false, true, currentRecord(), false, RecordKindOfNode(NodeCode).sender, true, std::nullopt);
}

void TsendLIB::exportRecipients()
{
    // Needs right 15 and an exportQuery hook. The export receives the failed-recipient source and
    // condition, with the current record's smsid bound, or 0 when there is none.
    if (!CheckRight(15) || !DraftExports().exportQuery)
        return;
    const QSqlRecord rec = currentRecord();
    DraftExports().exportQuery(
        DBGrid1,
        QStringLiteral(" %1 where smsId=? and %2")
            .arg(RecipientSource(rec.value(QStringLiteral("Sendtime"))), RecipientCondition(TRecipientState::Failed)),
        {rec.isEmpty() ? 0 : rec.value(QStringLiteral("smsid")).toInt()});
}

void TsendLIB::Button3Click()
{
    // Deleting needs right 14; without it nothing happens.
    if (!CheckRight(14))
        return;
    // A set collects the selected ids, so each record is counted once in the prompt and deleted
    // once.
    std::set<int> ids;
    for (const QModelIndex &row : DBGrid1->selectionModel()->selectedRows())
        ids.insert(ADOQuery1->record(row.row()).value(QStringLiteral("smsid")).toInt());
    if (ids.empty()) {
        MsgBox::Show(QStringLiteral("没有选择数据,不能进行删除!"), QStringLiteral("提示"));
        return;
    }
    if (MsgBox::Show(QStringLiteral("已选中") + QString::number(ids.size()) + QStringLiteral("条,确定是否删除?"),
                     QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Question) != MsgBox::IdOk)
        return;
    // The ids go to DeleteBatchesWithBackup with a flag that tells whether the node's sender is
    // MmsSenderKind; the list is requeried afterwards.
    DeleteBatchesWithBackup(QList<int>(ids.begin(), ids.end()), RecordKindOfNode(NodeCode).sender == MmsSenderKind);
    Button7Click();
}
