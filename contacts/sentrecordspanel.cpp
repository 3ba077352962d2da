/*
 * Holds the helpers shared by the record panels, plus the panel that lists the successful sent
 * batches of one message kind. RecordKindOfNode turns a tree node code into the kind's class
 * condition and column titles. RecipientSource finds a batch's recipient rows in the base child
 * table and in the monthly child table for its send time. Deletion copies rows to backup tables
 * inside one transaction, and resending refills tempMobileAll before it calls the sender hook. In
 * Tsendsuccess the upper grid lists batches, and a change of current row reloads the delivered
 * recipients into the lower grid and the text into the memo. Query, sort, delete and the footer
 * all reuse the stored filter in m_dateConditions and m_dateParams. NodeCode must be set before
 * FormShow.
 */
#include "sentrecordspanel.h"

#include "appglobals.h"
#include "datamodule.h"
#include "draftspanel.h"
#include "mainform.h"
#include "messagebox.h"
#include "querybuilder.h"
#include "recordopeners.h"
#include "rights.h"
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

// ---- Shared pieces ---------------------------------------------------------------------

const TRecordKind &RecordKindOfNode(int nodeCode)
{
    // Each kind carries its sender kind, a class condition in two spellings (a spaced one that is
    // appended to a where clause and a parenthesised one in the style of RecordListFilter), the
    // content column title and the number column title.
    static const TRecordKind sms = {SmsSenderKind, " and class is null ", "and(class is null)", u"短信内容", u"手机"};
    static const TRecordKind fax = {FaxSenderKind, " and class=2 ", "and(class=2)", u"传真文件", u"传真号码"};
    static const TRecordKind mail = {MailSenderKind, " and class=3 ", "and(class=3)", u"主题", u"邮件地址"};
    static const TRecordKind voice = {VoiceSenderKind, " and class=4 ", "and(class=4)", u"主题", u"手机"};
    static const TRecordKind mms = {MmsSenderKind, " and class=5 ", "and(class=5)", u"主题", u"手机"};
    // Each kind answers to two node codes, e.g. 62000 and 63000 both give fax; every other code,
    // 22 and 23 among them, falls back to SMS.
    switch (nodeCode) {
    case 62000: case 63000: return fax;
    case 72000: case 73000: return mail;
    case 82000: case 83000: return voice;
    case 92000: case 93000: return mms;
    default: return sms;
    }
}

// Delivered means a null or empty errorCode and the other state means any non-empty code; callers
// splice the text in after an "and".
QString RecipientCondition(TRecipientState state)
{
    return state == TRecipientState::Delivered ? QStringLiteral("(errorCode is null or errorCode='')")
                                               : QStringLiteral("(errorCode is not null and errorCode<>'')");
}

namespace {

// The lookup goes through sqlite_master with collate nocase, so a table whose name differs only in
// letter case also counts as existing.
bool tableExists(const QString &name)
{
    return QueryInteger(QStringLiteral("select count(*) from sqlite_master where type='table' and name=? collate nocase"),
                        {name}) > 0;
}

// Takes a QDateTime value as it is; otherwise it parses the trimmed text as "yyyy-MM-dd HH:mm:ss"
// and then as ISO. Null, empty or unparsable input gives an invalid QDateTime.
QDateTime sendMoment(const QVariant &sendTime)
{
    if (sendTime.metaType().id() == QMetaType::QDateTime)
        return sendTime.toDateTime();
    const QString text = sendTime.toString().trimmed();
    QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    return when;
}

// The monthly table of a send time when it exists; empty otherwise.
QString monthlyTable(const QVariant &sendTime)
{
    const QDateTime when = sendMoment(sendTime);
    if (!when.isValid())
        return QString();
    // The month has no leading zero: year Y, month 3 gives tSMSListsChildY3, and month 12 gives
    // tSMSListsChildY12.
    const QString name = QStringLiteral("tSMSListsChild%1%2").arg(when.date().year()).arg(when.date().month());
    return tableExists(name) ? name : QString();
}

// The backup inserts name these columns on both sides, so rows are copied by column name rather
// than position, and any column outside these lists is not copied.
const char ChildColumns[] = "smsPhoneId,smsId,contactId,contactName,phone,repotType,errorCode,preparefield1,"
                            "preparefield2,preparefield3,dSendTime,Company,Reply";
const char ListColumns[] = "SMSId,ServiceNo,ServiecNoExt,MobileListcount,MobilePhone,ContactName,SMSContent,Sendtime,"
                           "SMSType,FixedTime,[Read],ShowColor,Alterable,[Priority],[Save],[ISsuccess],PrepareField1,"
                           "PrepareField2,PrepareField3,SMSCount,SMSErrCount,EffectTime,[Class],sheng,shi,"
                           "MailContent,[Price],[Type]";
const char PageColumns[] = "SMSId,fcount,t1,t2,t3,t4,t5,pic1,pic2,pic3,pic4,pic5,mid1,mid2,mid3,mid4,mid5,"
                           "txt1,txt2,txt3,txt4,txt5";


} // namespace

// Returns text that is spliced into a from clause. With no monthly table, or a send time that does
// not parse, only the base child table is used; otherwise the union all makes both tables one
// derived table, so rows of a batch split across them all show.
QString RecipientSource(const QVariant &sendTime)
{
    const QString monthly = monthlyTable(sendTime);
    if (monthly.isEmpty())
        return QStringLiteral("tSMSListsChild");
    return QStringLiteral("(select * from tSMSListsChild union all select * from %1)").arg(monthly);
}

// Each batch's recipient rows (base and monthly), its tSMSLists row and, for MMS, its page row are
// copied to the *bak tables and then deleted, all in one transaction. Any failure rolls back
// everything, shows the error and returns false. An empty id list only creates the backup tables
// and commits.
bool DeleteBatchesWithBackup(const QList<int> &ids, bool mms)
{
    QSqlDatabase database = DataConnection();
    if (!database.transaction()) {
        MsgBox::Show(database.lastError().text(), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return false;
    }
    QSqlQuery query(database);
    QString failure;
    // Only the first error is kept; after that every later statement is skipped, so nothing runs
    // past a failed copy and the rollback below undoes the earlier work.
    auto run = [&](const QString &sql, const QVariantList &params = {}) {
        if (!failure.isEmpty())
            return;
        query.prepare(sql);
        for (const QVariant &value : params)
            query.addBindValue(value);
        if (!query.exec())
            failure = query.lastError().text();
    };

    // The backup tables take the live tables' columns.
    run(QStringLiteral("create table if not exists tSMSListsbak as select * from tSMSLists where 0"));
    run(QStringLiteral("create table if not exists tSMSListsChildbak as select * from tSMSListsChild where 0"));
    // The MMS page table is only backed up and emptied for MMS batches.
    if (mms)
        run(QStringLiteral("create table if not exists tSMScxListsbak as select * from tSMScxLists where 0"));

    const QString child = QString::fromLatin1(ChildColumns);
    const QString list = QString::fromLatin1(ListColumns);
    const QString pages = QString::fromLatin1(PageColumns);
    for (int id : ids) {
        // The batch's send time picks its monthly child table. An id missing from tSMSLists yields
        // an empty time, so only the base child table is used.
        const QVariant sendTime =
            QueryString(QStringLiteral("select Sendtime from tSMSLists where SMSId=?"), {id});
        QStringList childTables{QStringLiteral("tSMSListsChild")};
        const QString monthly = monthlyTable(sendTime);
        if (!monthly.isEmpty())
            childTables << monthly;
        for (const QString &table : childTables)
            run(QStringLiteral("insert into tSMSListsChildbak (%1) select %1 from %2 where smsId=?").arg(child, table),
                {id});
        // For each batch every copy runs before the deletes, and the tSMSLists row is removed
        // last.
        run(QStringLiteral("insert into tSMSListsbak (%1) select %1 from tSMSLists where SMSId=?").arg(list), {id});
        if (mms) {
            run(QStringLiteral("insert into tSMScxListsbak (%1) select %1 from tSMScxLists where SMSId=?").arg(pages),
                {id});
            run(QStringLiteral("delete from tSMScxLists where SMSId=?"), {id});
        }
        // The recipient rows go with their batch; their copy is in the backup.
        for (const QString &table : childTables)
            run(QStringLiteral("delete from %1 where smsId=?").arg(table), {id});
        run(QStringLiteral("delete from tSMSLists where SMSId=?"), {id});
    }
    // Finishing the statement first means no query is still active on the connection when commit
    // runs.
    query.finish();
    if (failure.isEmpty() && !database.commit())
        failure = database.lastError().text();
    // This one rollback covers both a failed statement and a failed commit.
    if (!failure.isEmpty()) {
        database.rollback();
        MsgBox::Show(failure, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return false;
    }
    return true;
}

// Rebuilds tempMobileAll from the batch's recipients in the given state, then passes the record to
// the opener hook for its kind. A kind outside the SMS..MMS range is treated as SMS, and the
// survey flag only applies to SMS.
void ResendToRecipients(const QSqlRecord &record, int kind, int draftSmsId, TRecipientState state, bool survey)
{
    if (kind < SmsSenderKind || kind > MmsSenderKind)
        kind = SmsSenderKind;
    const QString nothing = QStringLiteral("没有要重发或转发的") + SenderKindName(kind) + QStringLiteral("!");
    if (record.isEmpty()) {
        MsgBox::ShowMessage(nothing);
        return;
    }
    const int smsId = record.value(QStringLiteral("smsid")).toInt();
    // The table is emptied first so the opener sees only this batch's numbers.
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
    // Writes one row per distinct non-blank phone: min() picks a single name and id for duplicate
    // rows, iType is 1 for numbers that start with '0', and ordering by the lowest smsPhoneId
    // keeps the first-sent order. Rows 3 and 7 with the same phone become one row placed at
    // position 3.
    ExecSqlStatement(QStringLiteral("insert into tempMobileAll (phone,contactname,contactid,iType) "
                                    "select phone,min(contactname),min(contactid),"
                                    "case when substr(phone,1,1)='0' then 1 else 0 end from %1 "
                                    "where phone is not null and phone<>'' and smsId=? and %2 "
                                    "group by phone order by min(smsPhoneId)")
                         .arg(RecipientSource(record.value(QStringLiteral("Sendtime"))), RecipientCondition(state)),
                     false, {smsId});
    // A batch with no usable number in this state gets the same message as an empty record, and no
    // sender is opened.
    if (QueryInteger(QStringLiteral("select count(*) from tempMobileAll")) == 0) {
        MsgBox::ShowMessage(nothing);
        return;
    }

    RecordToOpen open;
    open.Kind = kind;
    open.Record = record;
    open.RecipientsFromRecord = true;
    open.DraftSmsId = draftSmsId;
    open.SurveySms = survey && kind == SmsSenderKind;
    if (kind == SmsSenderKind) {
        const QString text = record.value(QStringLiteral("SMSContentAll")).toString();
        // Uses the full text, because the list's SMSContent is cut to 255 characters. Unsigned is
        // set when signature mode is on and the text does not already end in "[" +
        // CompanySignature + "]"; with signature Co, "hi[Co]" gives false.
        open.Unsigned = SignatureMode && !text.endsWith(QStringLiteral("[") + CompanySignature + QStringLiteral("]"));
        open.SkipRecipientCheck = true;
    }
    const RecordOpenerHooks &hooks = RecordOpeners();
    const std::function<void(const RecordToOpen &)> *hook = nullptr;
    switch (kind) {
    case FaxSenderKind: hook = &hooks.openFax; break;
    case MailSenderKind: hook = &hooks.openMail; break;
    case VoiceSenderKind: hook = &hooks.openVoice; break;
    case MmsSenderKind: hook = &hooks.openMms; break;
    default: hook = &hooks.openSms; break;
    }
    // A hook that was never assigned makes the call do nothing.
    if (*hook)
        (*hook)(open);
}

// A function-local static gives one shared hooks object, created on first use, whose members other
// code assigns.
TRecordPanelHooks &RecordPanelHooks()
{
    static TRecordPanelHooks hooks;
    return hooks;
}

// ---- The panel -------------------------------------------------------------------------

namespace {

// SMSContent is cut to 255 characters for the grid while SMSContentAll keeps the full text.
// MobileListcount is recomputed as sent minus failed with nulls as 0, so SMSCount 10 and
// SMSErrCount 2 show 8.
const char SentColumns[] =
    "select tSMSLists.PrepareField1 as PrepareField1,tSMSLists.smsid as smsid,"
    "substr(tSMSLists.SMSContent,1,255) as SMSContent,tSMSLists.Sendtime as Sendtime,"
    "tSMSLists.FixedTime as FixedTime,tSMSLists.SMSContent as SMSContentAll,"
    "coalesce(tSMSLists.SMSCount,0)-coalesce(tSMSLists.SMSErrCount,0) as MobileListcount,"
    "tSMSLists.Priority as Priority,tSMSLists.PrepareField2 as PrepareField2,tSMSLists.MailContent as MailContent";
// Appended only for MMS together with an inner join on tSMScxLists, so MMS batches with no page
// row do not appear in the list.
const char MmsPageColumns[] = ",tSMScxLists.fcount as fcount,t1,t2,t3,t4,t5,pic1,pic2,pic3,pic4,pic5,"
                              "mid1,mid2,mid3,mid4,mid5,txt1,txt2,txt3,txt4,txt5";
const char SentRecordFilter[] = " and ISsuccess=1";

} // namespace

// Builds, top to bottom in Panel1's box layout: the date range and buttons, the batch grid, the
// yellow total footer, the count labels, and the recipient grid beside the read-only memo. It then
// wires the buttons, the grid signals and the shortcuts.
Tsendsuccess::Tsendsuccess(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("发送成功记录"))
{
    setObjectName(QStringLiteral("sendsuccess"));

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("从")));
    dtime3 = NewPeriodPicker("dtime3");
    top->addWidget(dtime3);
    top->addWidget(new QLabel(QStringLiteral("到")));
    dtime4 = NewPeriodPicker("dtime4");
    top->addWidget(dtime4);
    auto button = [&](QPushButton *&b, const char *name, const QString &text) {
        b = new QPushButton(text);
        b->setObjectName(QLatin1String(name));
        top->addWidget(b);
    };
    button(ButtonQuery, "ButtonQuery", QStringLiteral("查询"));
    button(Button2, "Button2", QStringLiteral("高级查询"));
    top->addStretch();
    button(Button10, "Button10", QStringLiteral("重发"));
    button(Button14, "Button14", QStringLiteral("转发"));
    button(Button1, "Button1", QStringLiteral("删除"));
    button(Button9, "Button9", QStringLiteral("导出"));
    static_cast<QBoxLayout *>(Panel1->layout())->addLayout(top);

    ADOQuery1 = new QSqlQueryModel(this);
    DBGrid3 = new QTableView;
    DBGrid3->setObjectName(QStringLiteral("DBGrid3"));
    DBGrid3->setModel(ADOQuery1);
    // Whole-row extended selection lets Button1 delete several batches at once.
    DBGrid3->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid3->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DBGrid3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Panel1->layout()->addWidget(DBGrid3);

    Footer = new QLabel;
    Footer->setObjectName(QStringLiteral("Footer"));
    Footer->setStyleSheet(QStringLiteral("background-color: yellow"));
    Panel1->layout()->addWidget(Footer);

    auto *counts = new QHBoxLayout;
    Label4 = new QLabel(QStringLiteral("发送成功记录条数为:0"));
    Label4->setObjectName(QStringLiteral("Label4"));
    counts->addWidget(Label4);
    counts->addSpacing(24);
    Label2 = new QLabel(QStringLiteral("接收者列表:0"));
    Label2->setObjectName(QStringLiteral("Label2"));
    counts->addWidget(Label2);
    counts->addSpacing(24);
    lblXS = new QLabel;
    lblXS->setObjectName(QStringLiteral("lblXS"));
    lblXS->hide();
    counts->addWidget(lblXS);
    counts->addStretch();
    static_cast<QBoxLayout *>(Panel1->layout())->addLayout(counts);

    auto *bottom = new QHBoxLayout;
    ADOTable1 = new QSqlQueryModel(this);
    DBGrid1 = new QTableView;
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(ADOTable1);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu1 = new QMenu(DBGrid1);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *findRows = PopupMenu1->addAction(QStringLiteral("查找"));
    findRows->setObjectName(QStringLiteral("N1"));
    QAction *exportRows = PopupMenu1->addAction(QStringLiteral("导出"));
    exportRows->setObjectName(QStringLiteral("N2"));
    bottom->addWidget(DBGrid1, 1);
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    bottom->addWidget(Memo1, 1);
    static_cast<QBoxLayout *>(Panel1->layout())->addLayout(bottom);

    connect(ButtonQuery, &QPushButton::clicked, this, &Tsendsuccess::ButtonQueryClick);
    connect(Button2, &QPushButton::clicked, this, &Tsendsuccess::Button2Click);
    connect(Button10, &QPushButton::clicked, this, &Tsendsuccess::Button10Click);
    connect(Button14, &QPushButton::clicked, this, &Tsendsuccess::Button14Click);
    connect(Button1, &QPushButton::clicked, this, &Tsendsuccess::Button1Click);
    // Export runs only with right 15 and an installed grid exporter; otherwise the click does
    // nothing.
    connect(Button9, &QPushButton::clicked, this, [this] {
        if (CheckRight(15) && DraftExports().exportGrid)
            DraftExports().exportGrid(DBGrid3);
    });
    connect(exportRows, &QAction::triggered, this, &Tsendsuccess::exportRecipients);
    connect(findRows, &QAction::triggered, this, &Tsendsuccess::N1Click);
    // F3 and both Copy shortcuts are widget shortcuts, so each fires only while its own grid has
    // focus, and the same Copy key copies batches in one grid and recipients in the other.
    auto *findNext = new QShortcut(QKeySequence(Qt::Key_F3), DBGrid1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(findNext, &QShortcut::activated, this, &Tsendsuccess::DBGrid1FindNext);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(pos)); });
    connect(DBGrid3, &QAbstractItemView::clicked, this, &Tsendsuccess::DBGridEh1CellClick);
    connect(DBGrid3->horizontalHeader(), &QHeaderView::sectionClicked, this, &Tsendsuccess::sortBy);
    // Moving the current batch row reloads its recipients and memo through afterScroll.
    connect(DBGrid3->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &Tsendsuccess::afterScroll);
    auto *copyRecords = new QShortcut(QKeySequence::Copy, DBGrid3, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copyRecords, &QShortcut::activated, this, [this] { GridToText(DBGrid3, false); });
    auto *copyRecipients = new QShortcut(QKeySequence::Copy, DBGrid1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copyRecipients, &QShortcut::activated, this, [this] { DBGridToText(DBGrid1, false); });
}

void Tsendsuccess::SetFromDate(const QDate &date) { SetPeriodDate(dtime3, date); }

void Tsendsuccess::SetToDate(const QDate &date) { SetPeriodDate(dtime4, date); }

// Resets the panel for the kind in NodeCode: it publishes the list kind, filter and class for
// other code, clears the date filter, and sorts by newest send time.
void Tsendsuccess::FormShow()
{
    const TRecordKind &k = RecordKindOfNode(NodeCode);
    RecordListKind = QStringLiteral("smssucess");
    RecordListFilter = QStringLiteral("(smstype=1)and(ISsuccess=1)");
    RecordListClass = QString::fromLatin1(k.listClass);
    // Clearing the lock lets the reload below refresh the recipient grid.
    ScrollLocked = 0;
    m_order = QStringLiteral("Sendtime desc");
    DBGrid3->horizontalHeader()->setSortIndicatorShown(false);
    openRecords(QString(), {});
    ShowRecordCounts();
    updateFooter();
}

// Stores the filter so that sort, delete and the footer reuse it. dateConditions must start with "
// and", and its placeholders are bound in the order of params. A failed query still goes to the
// model, so the grid ends up empty; the error is shown unless quiet is set.
bool Tsendsuccess::openRecords(const QString &dateConditions, const QVariantList &params, bool quiet)
{
    m_dateConditions = dateConditions;
    m_dateParams = params;
    const TRecordKind &k = RecordKindOfNode(NodeCode);
    QString sql = QString::fromLatin1(SentColumns);
    if (k.sender == MmsSenderKind)
        sql += QString::fromLatin1(MmsPageColumns) +
               QStringLiteral(" from tSMSLists join tSMScxLists on tSMSLists.smsid=tSMScxLists.smsid");
    else
        sql += QStringLiteral(" from tSMSLists");
    // Clause order is smstype, kind class, caller's filter, success flag, and then m_order, which
    // is spliced in as raw SQL.
    sql += QStringLiteral(" where smstype=1") + QString::fromLatin1(k.classCondition) + dateConditions +
           QString::fromLatin1(SentRecordFilter) + QStringLiteral(" order by ") + m_order;
    QSqlQuery query(DataConnection());
    query.prepare(sql);
    for (const QVariant &value : params)
        query.addBindValue(value);
    const bool opened = query.exec();
    if (!opened && !quiet)
        MsgBox::Show(query.lastError().text(), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
    ADOQuery1->setQuery(std::move(query));
    GridRowCount(DBGrid3);

    // Every column other than content, send time, fixed time and count is hidden, and the count is
    // shown for SMS only.
    const QSqlRecord rec = ADOQuery1->record();
    for (int c = 0; c < rec.count(); ++c) {
        const QString name = rec.fieldName(c).toLower();
        bool shown = true;
        if (name == QLatin1String("smscontent")) {
            ADOQuery1->setHeaderData(c, Qt::Horizontal, QString::fromUtf16(k.contentTitle));
            DBGrid3->setColumnWidth(c, 310);
        } else if (name == QLatin1String("sendtime"))
            ADOQuery1->setHeaderData(c, Qt::Horizontal, QStringLiteral("发送时间"));
        else if (name == QLatin1String("fixedtime"))
            ADOQuery1->setHeaderData(c, Qt::Horizontal, QStringLiteral("定时发送时间"));
        else if (name == QLatin1String("mobilelistcount")) {
            ADOQuery1->setHeaderData(c, Qt::Horizontal, QStringLiteral("发送条数"));
            shown = k.sender == SmsSenderKind;
        } else
            shown = false;
        DBGrid3->setColumnHidden(c, !shown);
    }
    // Column 2 is SMSContent, a visible column. NoUpdate makes it current without selecting it, so
    // no row is marked for deletion.
    if (ADOQuery1->rowCount() > 0)
        DBGrid3->selectionModel()->setCurrentIndex(ADOQuery1->index(0, 2), QItemSelectionModel::NoUpdate);
    // Called even when the list is empty, because then no row change fires and the recipient grid
    // and memo would otherwise keep the old batch.
    afterScroll();
    return opened;
}

// A static, replaceable runner for the find dialog; by default it runs the dialog modally with
// exec.
std::function<int(Tserchsmsselectform &)> &Tsendsuccess::FindDialogRunner()
{
    static std::function<int(Tserchsmsselectform &)> runner = [](Tserchsmsselectform &dialog) { return dialog.exec(); };
    return runner;
}

// Matches on column 0 (smsPhoneId) and moves to column 2 (the visible name column). If no row
// matches, the current row stays as it is.
void Tsendsuccess::showRecipient(int smsPhoneId)
{
    GridRowCount(DBGrid1);
    for (int row = 0; row < ADOTable1->rowCount(); ++row) {
        if (ADOTable1->record(row).value(0).toInt() == smsPhoneId) {
            DBGrid1->setCurrentIndex(ADOTable1->index(row, 2));
            DBGrid1->scrollTo(DBGrid1->currentIndex());
            return;
        }
    }
}

void Tsendsuccess::N1Click()
{
    // The find serves the sent and survey lists only.
    if (RecordListKind != QLatin1String("smssucess") && RecordListKind != QLatin1String("smsresearch"))
        return;
    const QSqlRecord rec = currentRecord();
    if (rec.isEmpty())
        return;
    // The field list holds the captions of the recipient grid's visible columns.
    QStringList captions;
    QHeaderView *header = DBGrid1->horizontalHeader();
    for (int position = 0; position < header->count(); ++position) {
        const int column = header->logicalIndex(position);
        if (header->isSectionHidden(column))
            continue;
        const QString caption = DBGrid1->model()->headerData(column, Qt::Horizontal).toString();
        // Survey lists leave out the "已读" caption.
        if (RecordListKind != QLatin1String("smsresearch") || caption != QStringLiteral("已读"))
            captions << caption;
    }
    // The dialog gets the shared Search state, which F3 later continues from; a FoundId above 0 is
    // a match.
    Tserchsmsselectform dialog(this, Search, rec.value(QStringLiteral("smsid")).toInt(), captions);
    FindDialogRunner()(dialog);
    if (dialog.FoundId > 0)
        showRecipient(dialog.FoundId);
}

void Tsendsuccess::DBGrid1FindNext()
{
    const QSqlRecord rec = currentRecord();
    // With no current batch the search gets batch id 0.
    const int id = FindNextRecipient(rec.isEmpty() ? 0 : rec.value(QStringLiteral("smsid")).toInt(), Search);
    if (id > 0)
        showRecipient(id);
}

QSqlRecord Tsendsuccess::currentRecord() const
{
    const QModelIndex current = DBGrid3->currentIndex();
    // Gives an empty record when the batch grid has no current row; callers test isEmpty before
    // reading fields.
    return current.isValid() ? ADOQuery1->record(current.row()) : QSqlRecord();
}

void Tsendsuccess::afterScroll()
{
    // Button1Click holds the lock while it deletes, so row changes during that time do not reload
    // recipients.
    if (ScrollLocked == 1)
        return;
    const QSqlRecord rec = currentRecord();
    const int smsId = rec.isEmpty() ? 0 : rec.value(QStringLiteral("smsid")).toInt();
    QSqlQuery query(DataConnection());
    // Columns by index: 0 smsPhoneId, 1 ContactID, 2 contactName, 3 phone, 4 dSendTime, 5
    // errorcode1, 6 smsid; the header and showRecipient calls rely on this order. With no batch,
    // id 0 and a null time search the base table only.
    query.prepare(QStringLiteral("select smsPhoneId,ContactID,contactName,phone,dSendTime,"
                                 "coalesce(errorcode,'') as errorcode1,smsid from %1 where smsid=? and %2 "
                                 "order by smsPhoneId")
                      .arg(RecipientSource(rec.value(QStringLiteral("Sendtime"))),
                           RecipientCondition(TRecipientState::Delivered)));
    query.addBindValue(smsId);
    query.exec();
    ADOTable1->setQuery(std::move(query));
    GridRowCount(DBGrid1);
    ADOTable1->setHeaderData(2, Qt::Horizontal, QStringLiteral("姓名"));
    ADOTable1->setHeaderData(3, Qt::Horizontal, QString::fromUtf16(RecordKindOfNode(NodeCode).numberTitle));
    ADOTable1->setHeaderData(4, Qt::Horizontal, QStringLiteral("发送成功时间"));
    // Only the name and number columns stay visible.
    for (int c = 0; c < ADOTable1->columnCount(); ++c)
        DBGrid1->setColumnHidden(c, c != 2 && c != 3);
    // Refreshes the count label and memo to match the new recipients.
    DBGridEh1CellClick();
}

void Tsendsuccess::DBGridEh1CellClick()
{
    lblXS->clear();
    lblXS->hide();
    const int recipients = GridRowCount(DBGrid1);
    Label2->setText(QStringLiteral("接收者列表:") + QString::number(recipients));
    const QSqlRecord rec = currentRecord();
    // The memo is cleared when the batch has no delivered recipient, even if it has text.
    if (recipients == 0 || rec.isEmpty()) {
        Memo1->clear();
        return;
    }
    const TRecordKind &k = RecordKindOfNode(NodeCode);
    QString text;
    // Voice batches show MailContent and fall back to PrepareField2; the other kinds show the
    // grid's SMSContent, which is capped at 255 characters.
    if (k.sender == VoiceSenderKind) {
        text = rec.value(QStringLiteral("MailContent")).toString();
        if (text.isEmpty())
            text = rec.value(QStringLiteral("PrepareField2")).toString();
    } else {
        text = rec.value(QStringLiteral("SMSContent")).toString();
    }
    Memo1->setPlainText(text);
    // Node 23 maps to the SMS kind; for it a non-empty PrepareField1 is shown in lblXS.
    if (NodeCode == 23) {
        const QString coefficient = rec.value(QStringLiteral("PrepareField1")).toString();
        if (!coefficient.isEmpty()) {
            lblXS->setText(QStringLiteral("扣费系数:") + coefficient);
            lblXS->show();
        }
    }
}

void Tsendsuccess::ShowRecordCounts()
{
    Label4->setText(QStringLiteral("发送成功记录条数为:") + QString::number(GridRowCount(DBGrid3)));
    Label2->setText(QStringLiteral("接收者列表:") + QString::number(GridRowCount(DBGrid1)));
}

// The footer exists only for SMS. It sums sent minus failed over the same class, filter and
// success conditions as the list: batches of 10−2 and 5−0 give 13. An empty result (null sum)
// shows 0.
void Tsendsuccess::updateFooter()
{
    const TRecordKind &k = RecordKindOfNode(NodeCode);
    if (k.sender != SmsSenderKind) {
        Footer->hide();
        return;
    }
    const QString sum = QueryString(
        QStringLiteral("select sum(coalesce(SMSCount,0)-coalesce(SMSErrCount,0)) from tSMSLists where smstype=1") +
            QString::fromLatin1(k.classCondition) + m_dateConditions + QString::fromLatin1(SentRecordFilter),
        m_dateParams);
    Footer->setText(QStringLiteral("合计  ") + (sum.isEmpty() ? QStringLiteral("0") : sum));
    Footer->show();
}

void Tsendsuccess::ButtonQueryClick()
{
    QString conditions;
    QVariantList params;
    // PeriodConditions fails when the start is after the end; in that case nothing is reloaded.
    if (!PeriodConditions(dtime3, dtime4, &conditions, &params)) {
        MsgBox::Show(QStringLiteral("前面时间应小于后面时间！"), QStringLiteral("警告"), MsgBox::Ok, MsgBox::Warning);
        return;
    }
    Memo1->clear();
    openRecords(conditions, params);
    updateFooter();
    ShowRecordCounts();
}

void Tsendsuccess::Button2Click()
{
    // An installed advanced-query hook takes over completely and the built-in dialog below is
    // skipped.
    if (RecordPanelHooks().openAdvancedQuery) {
        RecordPanelHooks().openAdvancedQuery(this);
        return;
    }
    RecordListKind = QStringLiteral("smssucess");
    // The fields follow the list: the captions of its visible columns.
    QStringList captions;
    for (int c = 0; c < ADOQuery1->columnCount(); ++c)
        if (!DBGrid3->isColumnHidden(c))
            captions << ADOQuery1->headerData(c, Qt::Horizontal).toString();
    SqlCondition condition;
    // The built-in dialog applies its condition quietly, so a bad condition gives an empty list
    // instead of an error box.
    RunRecordQuery(this, &condition, nullptr, captions,
                   [this](const SqlCondition &c) { return ApplyQueryCondition(c, true); });
}

// An empty condition reloads without a filter; otherwise the text is wrapped as " and (…)" with
// its values bound in order. Either way it replaces the date range stored by the last query.
bool Tsendsuccess::ApplyQueryCondition(const SqlCondition &condition, bool quiet)
{
    Memo1->clear();
    const bool opened =
        condition.isEmpty()
            ? openRecords(QString(), {}, quiet)
            : openRecords(QStringLiteral(" and (") + condition.text + QStringLiteral(")"), condition.values, quiet);
    updateFooter();
    ShowRecordCounts();
    return opened;
}

void Tsendsuccess::sortBy(int column)
{
    // An empty list is never re-sorted.
    if (ADOQuery1->rowCount() == 0)
        return;
    // An empty order from ToggleSortOrder means no change; otherwise the list reloads with the
    // current filter kept.
    const QString order = ToggleSortOrder(DBGrid3, ADOQuery1, column);
    if (order.isEmpty())
        return;
    m_order = order;
    openRecords(m_dateConditions, m_dateParams);
    ShowRecordCounts();
}

void Tsendsuccess::Button10Click()
{
    // Resends to the delivered recipients only; -1 is passed as the draft id.
    ResendToRecipients(currentRecord(), RecordKindOfNode(NodeCode).sender, -1, TRecipientState::Delivered);
}

void Tsendsuccess::Button14Click()
{
    ResendOrForward(false, true, currentRecord(), false, RecordKindOfNode(NodeCode).sender, true, std::nullopt);
}

// Exports the recipients with the same source and delivered condition as afterScroll; with no
// current batch it binds id 0.
void Tsendsuccess::exportRecipients()
{
    if (!CheckRight(15) || !DraftExports().exportQuery)
        return;
    const QSqlRecord rec = currentRecord();
    DraftExports().exportQuery(
        DBGrid1,
        QStringLiteral(" %1 where smsId=? and %2")
            .arg(RecipientSource(rec.value(QStringLiteral("Sendtime"))), RecipientCondition(TRecipientState::Delivered)),
        {rec.isEmpty() ? 0 : rec.value(QStringLiteral("smsid")).toInt()});
}

void Tsendsuccess::Button1Click()
{
    // The lock stops row changes from reloading recipients during the delete, and Release clears
    // it on every return path.
    ScrollLocked = 1;
    struct Release {
        Tsendsuccess *panel;
        ~Release() { panel->ScrollLocked = 0; }
    } release{this};

    if (!CheckRight(14))
        return;
    if (GridRowCount(DBGrid3) == 0) {
        MsgBox::Show(QStringLiteral("没有任何数据,不能进行删除!"), QStringLiteral("提示"));
        return;
    }
    // A set keeps each batch id once and in ascending order, whatever the selection order.
    std::set<int> ids;
    for (const QModelIndex &row : DBGrid3->selectionModel()->selectedRows())
        ids.insert(ADOQuery1->record(row.row()).value(QStringLiteral("smsid")).toInt());
    if (ids.empty()) {
        MsgBox::Show(QStringLiteral("没有选择数据,不能进行删除!"), QStringLiteral("提示"));
        return;
    }
    if (MsgBox::Show(QStringLiteral("已选中") + QString::number(ids.size()) + QStringLiteral("条,确定是否删除?"),
                     QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Question) != MsgBox::IdOk)
        return;
    // The list is reloaded whatever the delete returns; a failed delete has already shown its
    // error and rolled back.
    DeleteBatchesWithBackup(QList<int>(ids.begin(), ids.end()), RecordKindOfNode(NodeCode).sender == MmsSenderKind);
    // Unlocked before the reload so that openRecords' afterScroll refreshes the recipient grid.
    ScrollLocked = 0;
    openRecords(m_dateConditions, m_dateParams);
    ShowRecordCounts();
    updateFooter();
}
