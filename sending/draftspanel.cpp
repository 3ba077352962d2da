/*
 * Builds the drafts panel: date pickers and buttons on top, the drafts grid and its counts, and
 * below them the current draft's recipients beside a read-only view of its text. One class serves
 * five kinds of draft. kind() picks the Kind row whose node matches NodeCode and falls back to
 * SMS; that row supplies the class condition, the column titles and the sender kind. openDrafts
 * runs the list query with the stored date conditions and m_order, and showRecipientsOf fills the
 * lower grid for one draft. Both run again after a query, a sort or a delete.
 */
#include "draftspanel.h"

#include "datamodule.h"
#include "mainform.h"
#include "messagebox.h"
#include "navigationtree.h"
#include "recordopeners.h"
#include "rights.h"

#include "datefield.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTreeWidgetItemIterator>

#include <set>

// FormShow sets these to the kind, filter and class condition of the drafts now listed.
QString RecordListKind;
QString RecordListFilter;
QString RecordListClass;

// A single hooks object serves the whole program; the export actions test each hook and do nothing
// while it is unset.
DraftExportHooks &DraftExports()
{
    static DraftExportHooks hooks;
    return hooks;
}

// One row per kind of draft: its navigation node, the sender kind passed on when a draft is
// reopened, the SQL fragment for the list query, the fragment stored in RecordListClass, the
// titles of the content and recipient columns, and whether the send count shows.
struct TsenddraftForm::Kind {
    int node;
    int sender;
    const char *classCondition;
    const char *listClass;
    const char16_t *contentTitle;
    const char16_t *recipientTitle;
    bool countShown;
};

namespace {

// The first 255 characters are what the grid shows; the whole text stays in SMSContentAll.
const char DraftColumns[] =
    "select tSMSLists.smsid as smsid,substr(tSMSLists.SMSContent,1,255) as SMSContent,tSMSLists.Sendtime as Sendtime,"
    "tSMSLists.SMSContent as SMSContentAll,tSMSLists.SMSCount as SMSCount,tSMSLists.Priority as Priority,"
    "tSMSLists.PrepareField1 as PrepareField1,tSMSLists.PrepareField2 as PrepareField2,"
    "tSMSLists.MailContent as MailContent";
// MMS drafts bring their pages; a draft without pages is still listed.
const char MmsColumns[] =
    ",tSMScxLists.fcount as fcount,t1,t2,t3,t4,t5,pic1,pic2,pic3,pic4,pic5,mid1,mid2,mid3,mid4,mid5,"
    "txt1,txt2,txt3,txt4,txt5";


} // namespace

const TsenddraftForm::Kind &TsenddraftForm::kind() const
{
    // Only these four node values have their own rows; any other value of NodeCode gets the SMS
    // row, which is the only one that shows the send count.
    static const Kind kinds[] = {
        {61000, FaxSenderKind, " and class=2 ", "and(class=2)", u"传真文件", u"传真号码", false},
        {71000, MailSenderKind, " and class=3 ", "and(class=3)", u"主题", u"邮件地址", false},
        {81000, VoiceSenderKind, " and class=4 ", "and(class=4)", u"主题", u"手机", false},
        {91000, MmsSenderKind, " and class=5 ", "and(class=5)", u"主题", u"手机", false},
    };
    static const Kind sms = {NodeCode::SmsDrafts, SmsSenderKind, " and class is null ", "and(class is null)",
                             u"短信内容", u"手机", true};
    for (const Kind &k : kinds) {
        if (k.node == NodeCode)
            return k;
    }
    return sms;
}

int TsenddraftForm::SenderKind() const { return kind().sender; }

TsenddraftForm::TsenddraftForm(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("草稿箱"))
{
    setObjectName(QStringLiteral("senddraftForm"));

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("从")));
    DateFrom = NewPeriodPicker("DateTimePicker1");
    top->addWidget(DateFrom);
    top->addWidget(new QLabel(QStringLiteral("到")));
    DateTo = NewPeriodPicker("DateTimePicker2");
    top->addWidget(DateTo);
    auto button = [&](QPushButton *&b, const char *name, const QString &text) {
        b = new QPushButton(text);
        b->setObjectName(QLatin1String(name));
        top->addWidget(b);
    };
    button(ButtonQuery, "ButtonQuery", QStringLiteral("查询"));
    top->addStretch();
    button(Button14, "Button14", QStringLiteral("转发"));
    button(ButtonResend, "ButtonResend", QStringLiteral("重发"));
    button(ButtonExport, "ButtonExport", QStringLiteral("导出"));
    button(Button1, "Button1", QStringLiteral("删除"));
    // Panel1's layout is cast to QBoxLayout so that sub-layouts can be added; the top row, the
    // drafts grid, the counts and the bottom pair go in that order.
    static_cast<QBoxLayout *>(Panel1->layout())->addLayout(top);

    ADOQuery1 = new QSqlQueryModel(this);
    DBGrid3 = new QTableView;
    DBGrid3->setObjectName(QStringLiteral("DBGrid3"));
    DBGrid3->setModel(ADOQuery1);
    // Whole rows are selected, several at once, so Button1Click can delete every selected draft.
    DBGrid3->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid3->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DBGrid3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid3->horizontalHeader()->setSectionsClickable(true);
    Panel1->layout()->addWidget(DBGrid3);

    auto *counts = new QHBoxLayout;
    counts->addWidget(new QLabel(QStringLiteral("记录条数为:")));
    RecordCountLabel = new QLabel(QStringLiteral("0"));
    RecordCountLabel->setObjectName(QStringLiteral("RecordCountLabel"));
    counts->addWidget(RecordCountLabel);
    counts->addSpacing(24);
    counts->addWidget(new QLabel(QStringLiteral("接收者列表:")));
    RecipientCountLabel = new QLabel(QStringLiteral("0"));
    RecipientCountLabel->setObjectName(QStringLiteral("RecipientCountLabel"));
    counts->addWidget(RecipientCountLabel);
    counts->addStretch();
    static_cast<QBoxLayout *>(Panel1->layout())->addLayout(counts);

    auto *bottom = new QHBoxLayout;
    ADOQuery2 = new QSqlQueryModel(this);
    DBGrid1 = new QTableView;
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(ADOQuery2);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With a custom policy, the view only signals a right click; the handler below pops
    // RecipientMenu at that point, mapped from the viewport to the screen.
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    RecipientMenu = new QMenu(DBGrid1);
    RecipientMenu->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *exportRows = RecipientMenu->addAction(QStringLiteral("导出"));
    exportRows->setObjectName(QStringLiteral("N1"));
    bottom->addWidget(DBGrid1, 1);
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    bottom->addWidget(Memo1, 1);
    static_cast<QBoxLayout *>(Panel1->layout())->addLayout(bottom);

    connect(ButtonQuery, &QPushButton::clicked, this, &TsenddraftForm::ButtonQueryClick);
    connect(Button14, &QPushButton::clicked, this, &TsenddraftForm::Button14Click);
    // 重发 and a double click on a draft both run DBGrid3DblClick.
    connect(ButtonResend, &QPushButton::clicked, this, &TsenddraftForm::DBGrid3DblClick);
    connect(Button1, &QPushButton::clicked, this, &TsenddraftForm::Button1Click);
    // The export runs only if CheckRight(15) passes and exportGrid is set.
    connect(ButtonExport, &QPushButton::clicked, this, [this] {
        if (CheckRight(15) && DraftExports().exportGrid)
            DraftExports().exportGrid(DBGrid3);
    });
    connect(exportRows, &QAction::triggered, this, &TsenddraftForm::exportRecipients);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { RecipientMenu->popup(DBGrid1->viewport()->mapToGlobal(pos)); });
    connect(DBGrid3, &QAbstractItemView::doubleClicked, this, &TsenddraftForm::DBGrid3DblClick);
    connect(DBGrid3, &QAbstractItemView::clicked, this, &TsenddraftForm::DBGrid3CellClick);
    connect(DBGrid3->horizontalHeader(), &QHeaderView::sectionClicked, this, &TsenddraftForm::sortBy);
    // The model is reset on every query; the selection model stays.
    connect(DBGrid3->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { showRecipientsOf(currentDraftId()); });
}

void TsenddraftForm::SetFromDate(const QDate &date) { SetPeriodDate(DateFrom, date); }

void TsenddraftForm::SetToDate(const QDate &date) { SetPeriodDate(DateTo, date); }

// Each show resets the order to newest first, hides the sort arrow, and loads every draft of this
// kind with no date condition; both pickers are then set to a null QDate.
void TsenddraftForm::FormShow()
{
    const Kind &k = kind();
    RecordListKind = QStringLiteral("draft");
    RecordListFilter = QStringLiteral("(smstype=0)");
    RecordListClass = QString::fromLatin1(k.listClass);
    m_order = QStringLiteral("SendTime desc");
    DBGrid3->horizontalHeader()->setSortIndicatorShown(false);
    openDrafts(QString(), {});
    DateFrom->setDate(QDate());
    DateTo->setDate(QDate());
}

// The date conditions and values are stored first so that sortBy and Button1Click can rerun the
// same query. The SQL is built from the columns, plus the MMS page columns and a left join for the
// MMS kind, then smstype=0, the kind's class fragment, the date fragment and m_order. Values are
// bound by position, so the '?' marks in dateConditions must match params one for one.
void TsenddraftForm::openDrafts(const QString &dateConditions, const QVariantList &params)
{
    m_dateConditions = dateConditions;
    m_dateParams = params;
    const Kind &k = kind();
    QString sql = QString::fromLatin1(DraftColumns);
    if (k.sender == MmsSenderKind)
        sql += QString::fromLatin1(MmsColumns) +
               QStringLiteral(" from tSMSLists left join tSMScxLists on tSMSLists.smsid=tSMScxLists.smsid");
    else
        sql += QStringLiteral(" from tSMSLists");
    sql += QStringLiteral(" where smstype=0") + QString::fromLatin1(k.classCondition) + dateConditions +
           QStringLiteral(" order by ") + m_order;
    QSqlQuery query(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    query.prepare(sql);
    for (const QVariant &value : params)
        query.addBindValue(value);
    // A failed exec shows an error, but the query is still handed to the model and the grid is
    // refreshed.
    if (!query.exec())
        MsgBox::Show(QStringLiteral("读表失败"));
    ADOQuery1->setQuery(std::move(query));
    GridRowCount(DBGrid3);
    adjustColumns();
    // Column 1 is used because column 0, smsid, is hidden by adjustColumns. With no rows no index
    // is set, so currentDraftId gives 0 and the recipients are queried for smsId 0.
    if (ADOQuery1->rowCount() > 0)
        DBGrid3->setCurrentIndex(ADOQuery1->index(0, 1));
    showRecipientsOf(currentDraftId());
}

// Columns are matched by field name, not by position, ignoring case: SMSContent, Sendtime and
// SMSCount get titles, SMSCount shows only for a kind with countShown, and every other field
// (smsid, SMSContentAll, the MMS page fields) is hidden.
void TsenddraftForm::adjustColumns()
{
    const Kind &k = kind();
    const QSqlRecord rec = ADOQuery1->record();
    for (int c = 0; c < rec.count(); ++c) {
        const QString name = rec.fieldName(c);
        bool shown = true;
        if (name.compare(QLatin1String("SMSContent"), Qt::CaseInsensitive) == 0)
            ADOQuery1->setHeaderData(c, Qt::Horizontal, QString::fromUtf16(k.contentTitle));
        else if (name.compare(QLatin1String("Sendtime"), Qt::CaseInsensitive) == 0)
            ADOQuery1->setHeaderData(c, Qt::Horizontal, QStringLiteral("发送时间"));
        else if (name.compare(QLatin1String("SMSCount"), Qt::CaseInsensitive) == 0) {
            ADOQuery1->setHeaderData(c, Qt::Horizontal, QStringLiteral("发送条数"));
            shown = k.countShown;
        } else
            shown = false;
        DBGrid3->setColumnHidden(c, !shown);
    }
}

// The id is read from the record's smsid field, which the view hides; 0 means no current row.
int TsenddraftForm::currentDraftId() const
{
    const QModelIndex current = DBGrid3->currentIndex();
    if (!current.isValid())
        return 0;
    return ADOQuery1->record(current.row()).value(QStringLiteral("smsid")).toInt();
}

// The id is kept in m_recipientsOf so that exportRecipients exports the list on screen. Titles are
// set by column number, following the select list's order; columns from 2 on stay in the model but
// are hidden.
void TsenddraftForm::showRecipientsOf(int smsId)
{
    m_recipientsOf = smsId;
    QSqlQuery query(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    query.prepare(QStringLiteral("select contactName,phone,smsPhoneId,smsId,contactId from tSMSListsChild "
                                 "where smsId=? order by smsPhoneId"));
    query.addBindValue(smsId);
    query.exec();
    ADOQuery2->setQuery(std::move(query));
    GridRowCount(DBGrid1);
    ADOQuery2->setHeaderData(0, Qt::Horizontal, QStringLiteral("姓名"));
    ADOQuery2->setHeaderData(1, Qt::Horizontal, QString::fromUtf16(kind().recipientTitle));
    for (int c = 2; c < ADOQuery2->columnCount(); ++c)
        DBGrid1->setColumnHidden(c, true);
}

void TsenddraftForm::ShowRecordCounts()
{
    RecordCountLabel->setText(QString::number(GridRowCount(DBGrid3)));
    RecipientCountLabel->setText(QString::number(GridRowCount(DBGrid1)));
}

// The memo shows the whole text rather than the grid's 255-character cut: a voice draft takes
// MailContent, or PrepareField2 when that is empty; every other kind takes SMSContentAll.
void TsenddraftForm::DBGrid3CellClick()
{
    const QModelIndex current = DBGrid3->currentIndex();
    if (!current.isValid())
        return;
    const QSqlRecord rec = ADOQuery1->record(current.row());
    QString text;
    if (kind().sender == VoiceSenderKind) {
        text = rec.value(QStringLiteral("MailContent")).toString();
        if (text.isEmpty())
            text = rec.value(QStringLiteral("PrepareField2")).toString();
    } else {
        text = rec.value(QStringLiteral("SMSContentAll")).toString();
    }
    Memo1->setPlainText(text);
    ShowRecordCounts();
}

void TsenddraftForm::ButtonQueryClick()
{
    QString conditions;
    QVariantList params;
    // PeriodConditions fills the SQL fragment and its values from the pickers. When it returns
    // false nothing is cleared or queried, and the grids keep what they showed.
    if (!PeriodConditions(DateFrom, DateTo, &conditions, &params)) {
        MsgBox::Show(QStringLiteral("前面时间应小于后面时间！"), QStringLiteral("提示"), MsgBox::Ok,
                     MsgBox::Information);
        return;
    }
    // The memo and counts are cleared first, and a new query drops any column sort and returns to
    // newest first.
    Memo1->clear();
    RecordCountLabel->setText(QStringLiteral("0"));
    RecipientCountLabel->setText(QStringLiteral("0"));
    m_order = QStringLiteral("SendTime desc");
    DBGrid3->horizontalHeader()->setSortIndicatorShown(false);
    openDrafts(conditions, params);
    ShowRecordCounts();
}

void TsenddraftForm::sortBy(int column)
{
    // ToggleSortOrder gives the ORDER BY text for the clicked column, or an empty string to leave
    // the list as it is; the rerun keeps the stored date range, so sorting never loses the filter.
    const QString order = ToggleSortOrder(DBGrid3, ADOQuery1, column);
    if (order.isEmpty())
        return;
    m_order = order;
    openDrafts(m_dateConditions, m_dateParams);
    ShowRecordCounts();
}

// The current record, or an empty QSqlRecord when no row is current, goes to ResendOrForward with
// the kind's sender and the draft id.
void TsenddraftForm::openInSender(bool withRecipients, bool asNew)
{
    const QModelIndex current = DBGrid3->currentIndex();
    const QSqlRecord record = current.isValid() ? ADOQuery1->record(current.row()) : QSqlRecord();
    ResendOrForward(withRecipients, asNew, record, false, kind().sender, false, currentDraftId());
}

// Resend: withRecipients true, asNew false.
void TsenddraftForm::DBGrid3DblClick() { openInSender(true, false); }

// Forward: withRecipients false, asNew true.
void TsenddraftForm::Button14Click() { openInSender(false, true); }

void TsenddraftForm::exportRecipients()
{
    // The FROM part has one '?', bound to m_recipientsOf, the draft whose recipients DBGrid1
    // shows.
    if (!CheckRight(15) || !DraftExports().exportQuery)
        return;
    DraftExports().exportQuery(DBGrid1, QStringLiteral(" tSMSListsChild where smsId=?"), {m_recipientsOf});
}

void TsenddraftForm::Button1Click()
{
    // 1.
    if (!RequireAdministrator())
        return;
    // 2.
    if (GridRowCount(DBGrid3) == 0) {
        MsgBox::Show(QStringLiteral("没有任何数据,不能进行删除!"), QStringLiteral("提示"));
        return;
    }
    // The set drops repeated ids and orders them, so each draft is deleted once, in ascending id
    // order.
    std::set<int> ids;
    for (const QModelIndex &row : DBGrid3->selectionModel()->selectedRows())
        ids.insert(ADOQuery1->record(row.row()).value(QStringLiteral("smsid")).toInt());
    if (ids.empty()) {
        MsgBox::Show(QStringLiteral("没有选择数据,不能进行删除!"), QStringLiteral("提示"));
        return;
    }
    // 3. A draft goes with its recipients and pages, all drafts or none.
    if (MsgBox::Show(QStringLiteral("已选中") + QString::number(ids.size()) + QStringLiteral("条,确定是否删除?"),
                     QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Question) != MsgBox::IdOk)
        return;
    Memo1->clear();
    QSqlDatabase db = DataModule1->ADOConnection1();
    // ok carries the whole run: if the transaction cannot start or any statement fails, every
    // later statement is skipped and nothing is committed. For each draft, its recipients and MMS
    // pages go before the draft row itself, and only a draft with smstype=0 is removed.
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
    // finish releases the last statement's results before the commit.
    query.finish();
    if (ok)
        ok = db.commit();
    // A failed commit is rolled back as well; the list is reloaded whether or not the delete went
    // through.
    if (!ok) {
        db.rollback();
        MsgBox::Show(QStringLiteral("操作失败"));
    }
    // 4.
    openDrafts(m_dateConditions, m_dateParams);
    const int left = GridRowCount(DBGrid3);
    RecordCountLabel->setText(QString::number(left));
    // The SMS fragment " and class is null " is trimmed to "and class is null", and mid(4) drops
    // "and ", so DraftCount gets "class is null"; other kinds give, for example, "class=2".
    refreshNodeCaption(DraftCount(QString::fromLatin1(kind().classCondition).trimmed().mid(4)));
    RecipientCountLabel->setText(QString::number(GridRowCount(DBGrid1)));
}

// Without the main form or its tree there is nothing to update. Otherwise each tree node of view
// kind whose data equals this kind's node gets the new count in its caption.
void TsenddraftForm::refreshNodeCaption(int count)
{
    if (!Form1 || !Form1->TreeView1)
        return;
    const QString caption = CountCaption(QStringLiteral("草稿箱"), count);
    const int code = kind().node;
    for (QTreeWidgetItemIterator it(Form1->TreeView1); *it; ++it) {
        if (NodeKindOf(*it) == NodeKind::View && NodeData(*it) == code)
            (*it)->setText(0, caption);
    }
}
