/*
 * Lists the charge records, which are messages of type 3 joined to their recipient rows, with a
 * contact name looked up by phone number. The user can filter, total, reply to, delete and export
 * them. Filter turns the period and search boxes into a where fragment and a list of bound values.
 * Open runs the list query with them and keeps both in m_where and m_params, so Requery, sorting,
 * marking read and deletion reload the same filter. Statistics runs a grouped query into the
 * second model and shows its grid in the list's place through ShowList. TFeesetform is a modal
 * window over the feeset table that reloads after fetching rules.
 */
#include "records/chargerecordspanel.h"

#include "data/appglobals.h"
#include "receive/chargeonbehalf.h"
#include "sending/composewindow.h"
#include "data/datamodule.h"
#include "records/draftspanel.h"
#include "records/readflagmodel.h"
#include "widgets/mainform.h"
#include "messagebox.h"
#include "widgets/navigationtree.h"
#include "widgets/gridrows.h"
#include "data/rights.h"
#include "sending/staging.h"
#include "data/textroutines.h"
#include "widgets/widgettext.h"
#include "widgets/modalwindows.h"
#include "shell/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

namespace {

// The charge records, one row per recipient row.
const QString ChargeSet = QStringLiteral(
    "(select tSMSLists.[read] as [read], tSMSListsChild.smsid as smsid, tSMSLists.MobilePhone as MobilePhone, "
    "substr(tSMSLists.SMSContent,1,255) as SMSContent, tSMSLists.Sendtime as Sendtime, "
    "tSMSLists.SMSContent as SMSContentAll, tSMSListsChild.smsPhoneId as smsPhoneId, "
    "tSMSLists.MobilePhone as phone, tSMSLists.ServiceNo as KeyID, tSMSLists.ServiecNoExt as linkid, "
    "tSMSLists.sheng as sheng, tSMSLists.shi as shi, tSMSLists.Price as price from tSMSListsChild "
    "join tSMSLists on tSMSLists.smsid=tSMSListsChild.smsid where tSMSLists.SMSType=3) a");
// One row per mobile number among contacts with a non-empty name. The max aggregates collapse
// contacts sharing a number, so the left join adds at most one row per charge row.
const QString ContactSummary = QStringLiteral(
    "(select ContactMobil1, max(ContactID) as ContactID, max(CoName) as coname, max(ContactName) as ContactName "
    "from TableContacts where ContactName<>'' group by ContactMobil1) v");
// Both the list and the statistics use this, so they count the same rows. A number with no named
// contact keeps its row, with null contact columns.
const QString FromClause = QStringLiteral(" from ") + ChargeSet + QStringLiteral(" left join ") + ContactSummary +
                           QStringLiteral(" on v.ContactMobil1=a.MobilePhone");

// The selected columns in grid order, with their captions; Open hides each column whose caption is
// empty. The alias after the last space is what FieldName hands to order by. An index here must
// match the model's column, since SortOn receives header section numbers.
const QList<QPair<QString, QString>> Fields = {
    {QStringLiteral("a.[read] as [read]"), QStringLiteral("已读")},
    {QStringLiteral("a.smsid as smsid"), QString()},
    {QStringLiteral("v.ContactName as contactName"), QStringLiteral("姓名")},
    {QStringLiteral("a.MobilePhone as MobilePhone"), QStringLiteral("手机号码")},
    {QStringLiteral("a.SMSContent as SMSContent"), QStringLiteral("短信内容")},
    {QStringLiteral("v.coname as coname"), QString()},
    {QStringLiteral("a.Sendtime as Sendtime"), QStringLiteral("回复时间")},
    {QStringLiteral("a.sheng as sheng"), QStringLiteral("省")},
    {QStringLiteral("a.shi as shi"), QStringLiteral("市")},
    {QStringLiteral("a.price as price"), QStringLiteral("金额")},
    {QStringLiteral("a.KeyID as KeyID"), QStringLiteral("唯一编号")},
    {QStringLiteral("a.linkid as linkid"), QStringLiteral("识别号码")},
    {QStringLiteral("a.phone as phone"), QString()},
    {QStringLiteral("a.SMSContentAll as SMSContentAll"), QString()},
    {QStringLiteral("a.smsPhoneId as smsPhoneId"), QString()},
    {QStringLiteral("v.ContactID as contactId"), QString()},
};
// The captions offered for searching and grouping. Each one needs a case in ColumnOfField, which
// turns a caption into its column.
const QStringList FieldCaptions = {QStringLiteral("省"), QStringLiteral("市"), QStringLiteral("手机号码"),
                                   QStringLiteral("短信内容"), QStringLiteral("姓名")};

// Takes the alias after the last space, e.g. "a.Sendtime as Sendtime" gives "Sendtime". An index
// out of range yields an empty pair and so an empty name; SortOn checks the range before calling.
QString FieldName(int column)
{
    const QString f = Fields.value(column).first;
    return f.mid(f.lastIndexOf(QLatin1Char(' ')) + 1);
}

// An empty box is not an error: the date stays null and true is returned, so that bound is left
// out. Otherwise only the text before the first space is parsed as year-month-day, with one-digit
// month and day accepted. False means it did not parse.
bool ReadDay(const QLineEdit *edit, QDate *day)
{
    const QString t = edit->text().trimmed();
    *day = QDate();
    if (t.isEmpty())
        return true;
    *day = QDate::fromString(t.section(QLatin1Char(' '), 0, 0), QStringLiteral("yyyy-M-d"));
    return day->isValid();
}

// Creates a named button on the panel and appends it to the given row layout.
QPushButton *AddButton(QWidget *parent, QLayout *layout, const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    layout->addWidget(b);
    return b;
}

// Sets the charge node's caption to the given count. It does nothing when the main form or its
// node is absent.
void SetChargeCaption(int count)
{
    if (Form1 && Form1->ChargeNode)
        Form1->ChargeNode->setText(0, QStringLiteral("代扣费记录(") + QString::number(count) + QStringLiteral(")"));
}

} // namespace

// Maps a caption of FieldCaptions to a qualified column of the from clause, so only these fixed
// strings reach the SQL text. An unknown or empty caption gives an empty string; this includes the
// blank first entry of cbGroup2.
QString TsendFee_::ColumnOfField(const QString &caption)
{
    if (caption == QStringLiteral("省"))
        return QStringLiteral("a.sheng");
    if (caption == QStringLiteral("市"))
        return QStringLiteral("a.shi");
    if (caption == QStringLiteral("手机号码"))
        return QStringLiteral("a.MobilePhone");
    if (caption == QStringLiteral("短信内容"))
        return QStringLiteral("a.SMSContent");
    if (caption == QStringLiteral("姓名"))
        return QStringLiteral("v.ContactName");
    return QString();
}

// Builds the filter row, the statistics row, both grids and the button row into Panel1 and wires
// them. It ends by loading every record in the default order.
TsendFee_::TsendFee_(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("代扣费记录"))
{
    setObjectName(QStringLiteral("sendFee_"));
    ADOQuery1 = new ReadFlagModel(this, Qt::black); // read rows in black
    ADOQuery2 = new QSqlQueryModel(this);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("时间段 从"), Panel1));
    starttime = new QLineEdit(Panel1);
    starttime->setObjectName(QStringLiteral("starttime"));
    starttime->setPlaceholderText(QStringLiteral("yyyy-mm-dd"));
    top->addWidget(starttime);
    top->addWidget(new QLabel(QStringLiteral("到"), Panel1));
    enddate = new QLineEdit(Panel1);
    enddate->setObjectName(QStringLiteral("enddate"));
    enddate->setPlaceholderText(QStringLiteral("yyyy-mm-dd"));
    top->addWidget(enddate);
    top->addWidget(new QLabel(QStringLiteral("查询字段"), Panel1));
    cbSearchField = new QComboBox(Panel1);
    cbSearchField->setObjectName(QStringLiteral("cbSearchField"));
    cbSearchField->addItems(FieldCaptions);
    top->addWidget(cbSearchField);
    edSearch = new QLineEdit(Panel1);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    top->addWidget(edSearch);
    btnQuery = AddButton(Panel1, top, QStringLiteral("btnQuery"), QStringLiteral("查询"));
    top->addStretch();

    auto *stats = new QHBoxLayout;
    cbStatistics = new QCheckBox(QStringLiteral("统计"), Panel1);
    cbStatistics->setObjectName(QStringLiteral("cbStatistics"));
    stats->addWidget(cbStatistics);
    auto *by = new QLabel(QStringLiteral("按"), Panel1);
    stats->addWidget(by);
    cbGroup1 = new QComboBox(Panel1);
    cbGroup1->setObjectName(QStringLiteral("cbGroup1"));
    cbGroup1->addItems(FieldCaptions);
    stats->addWidget(cbGroup1);
    cbGroup2 = new QComboBox(Panel1);
    cbGroup2->setObjectName(QStringLiteral("cbGroup2"));
    cbGroup2->addItem(QString());
    cbGroup2->addItems(FieldCaptions);
    stats->addWidget(cbGroup2);
    btnStatistics = AddButton(Panel1, stats, QStringLiteral("btnStatistics"), QStringLiteral("统计"));
    stats->addWidget(new QLabel(QStringLiteral("记录条数为:"), Panel1));
    lrecord = new QLabel(QStringLiteral("0"), Panel1);
    lrecord->setObjectName(QStringLiteral("lrecord"));
    stats->addWidget(lrecord);
    stats->addStretch();
    // The grouping controls start disabled; the lambda below enables them only while the
    // statistics box is checked.
    for (QWidget *w : std::initializer_list<QWidget *>{by, cbGroup1, cbGroup2, btnStatistics})
        w->setEnabled(false);
    connect(cbStatistics, &QCheckBox::toggled, this, [=](bool on) {
        for (QWidget *w : std::initializer_list<QWidget *>{by, cbGroup1, cbGroup2, btnStatistics})
            w->setEnabled(on);
    });

    DBGrid1 = new QTableView(Panel1);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(ADOQuery1);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::MultiSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The statistics grid starts hidden and takes the list's place only after Statistics runs. Its
    // event filter adds Ctrl+C copying.
    DBGrid2 = new QTableView(Panel1);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setModel(ADOQuery2);
    DBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid2->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid2->installEventFilter(this);
    DBGrid2->hide();

    auto *bottom = new QHBoxLayout;
    btnReceive = AddButton(Panel1, bottom, QStringLiteral("btnReceive"), QStringLiteral("接收信息"));
    btnDelete = AddButton(Panel1, bottom, QStringLiteral("btnDelete"), QStringLiteral("删除"));
    btnSettings = AddButton(Panel1, bottom, QStringLiteral("btnSettings"), QStringLiteral("设置"));
    btnReply = AddButton(Panel1, bottom, QStringLiteral("btnReply"), QStringLiteral("回复"));
    btnExport = AddButton(Panel1, bottom, QStringLiteral("btnExport"), QStringLiteral("导出"));
    btnSelectAll = AddButton(Panel1, bottom, QStringLiteral("btnSelectAll"), QStringLiteral("全选"));
    btnInvert = AddButton(Panel1, bottom, QStringLiteral("btnInvert"), QStringLiteral("反选"));
    bottom->addStretch();

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *replyItem = PopupMenu1->addAction(QStringLiteral("回复"));

    // Assumes Panel1's layout is a QVBoxLayout; the static_cast does not check this.
    auto *layout = static_cast<QVBoxLayout *>(Panel1->layout());
    layout->addLayout(top);
    layout->addLayout(stats);
    layout->addWidget(DBGrid1, 1);
    layout->addWidget(DBGrid2, 1);
    layout->addLayout(bottom);

    connect(btnQuery, &QPushButton::clicked, this, [this] { Query(); });
    connect(btnStatistics, &QPushButton::clicked, this, [this] { Statistics(); });
    connect(btnReceive, &QPushButton::clicked, this, &TsendFee_::Receive);
    connect(btnDelete, &QPushButton::clicked, this, &TsendFee_::DeleteSelected);
    connect(btnSettings, &QPushButton::clicked, this, &TsendFee_::OpenRules);
    connect(btnReply, &QPushButton::clicked, this, &TsendFee_::Reply);
    connect(replyItem, &QAction::triggered, this, &TsendFee_::Reply);
    connect(btnExport, &QPushButton::clicked, this, &TsendFee_::Export);
    connect(btnSelectAll, &QPushButton::clicked, this, &TsendFee_::SelectAll);
    connect(btnInvert, &QPushButton::clicked, this, &TsendFee_::InvertSelection);
    // A click marks that row read, which may reload the list.
    connect(DBGrid1, &QTableView::clicked, this, [this](const QModelIndex &i) { MarkRead(i.row()); });
    // A header click sorts by that section's column through SortOn.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TsendFee_::SortOn);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(p)); });

    // An empty where fragment with no values loads all charge records, newest first.
    Open(QString(), {});
}

// Appends " and ..." terms to where and values to params, in placeholder order, after validating
// the dates. On false, neither output has been cleared and the caller must not query.
bool TsendFee_::Filter(QString *where, QVariantList *params)
{
    QDate start, end;
    if (!ReadDay(starttime, &start) || !ReadDay(enddate, &end)) {
        MsgBox::ShowMessage(QStringLiteral("日期无效，请重新输入!"));
        return false;
    }
    // This check runs only when both bounds are set; either bound may be left open.
    if (start.isValid() && end.isValid() && end < start) {
        MsgBox::ShowMessage(QStringLiteral("前面时间应小于后面时间！"));
        return false;
    }
    where->clear();
    params->clear();
    // The start bound begins at midnight and the end bound at the day's last second, so a period
    // whose start and end are the same day still covers that whole day.
    if (start.isValid()) {
        *where += QStringLiteral(" and a.Sendtime>=?");
        *params << start.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    }
    if (end.isValid()) {
        *where += QStringLiteral(" and a.Sendtime<=?");
        *params << end.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
    }
    // SearchFilter: the text is bound, so an apostrophe searches for itself.
    const QString text = edSearch->text().trimmed();
    const QString column = ColumnOfField(cbSearchField->currentText());
    // Searching needs both a text and a known column. The escape clause makes backslash the escape
    // character, so the text's own wildcards match literally: typing 50%_ binds %50\%\_%.
    if (!text.isEmpty() && !column.isEmpty()) {
        *where += QStringLiteral(" and ") + column + QStringLiteral(" like ? escape '\\'");
        // Backslashes are doubled first; doing it after the other replacements would also double
        // the backslashes those replacements add.
        QString pattern = text;
        pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('%'), QStringLiteral("\\%"))
            .replace(QLatin1Char('_'), QStringLiteral("\\_"));
        *params << QStringLiteral("%") + pattern + QStringLiteral("%");
    }
    return true;
}

// Runs the list query. Only when it succeeds does it remember where and params and swap the query
// into ADOQuery1. On failure it shows the error and keeps the previous rows, filter and count.
bool TsendFee_::Open(const QString &where, const QVariantList &params)
{
    QStringList select;
    for (const auto &f : Fields)
        select << f.first;
    // Default order: newest first, then by recipient row id.
    QString order = QStringLiteral(" order by a.Sendtime desc, a.smsPhoneId desc");
    // A clicked column sorts by its alias, with smsPhoneId breaking ties so equal values keep a
    // fixed order.
    if (m_sortColumn >= 0)
        order = QStringLiteral(" order by ") + FieldName(m_sortColumn) +
                (m_sortDescending ? QStringLiteral(" desc") : QStringLiteral(" asc")) +
                QStringLiteral(", a.smsPhoneId");
    // Without DataModule1 the query gets a default-constructed QSqlDatabase, which is invalid, so
    // exec fails.
    QSqlQuery q(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    q.prepare(QStringLiteral("select ") + select.join(QStringLiteral(", ")) + FromClause +
              QStringLiteral(" where 1=1") + where + order);
    // Values are bound by position, in the order Filter appended them.
    for (const QVariant &p : params)
        q.addBindValue(p);
    if (!q.exec()) {
        MsgBox::Show(q.lastError().text(), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return false;
    }
    m_where = where;
    m_params = params;
    ADOQuery1->setQuery(std::move(q));
    // Called before rowCount is read for the label, because QSqlQueryModel otherwise fetches rows
    // lazily and its count can fall short.
    FetchAllRows(ADOQuery1);
    // Captions are set again after each setQuery. Columns with no caption, such as the ids, the
    // whole text and the phone copy, are hidden.
    for (int c = 0; c < Fields.size(); ++c) {
        ADOQuery1->setHeaderData(c, Qt::Horizontal, Fields.at(c).second);
        DBGrid1->setColumnHidden(c, Fields.at(c).second.isEmpty());
    }
    lrecord->setText(QString::number(ADOQuery1->rowCount()));
    return true;
}

// true shows the list and false the statistics. Reply and both selection buttons act on the list
// only, so they are enabled with it.
void TsendFee_::ShowList(bool list)
{
    DBGrid1->setVisible(list);
    DBGrid2->setVisible(!list);
    btnReply->setEnabled(list);
    btnSelectAll->setEnabled(list);
    btnInvert->setEnabled(list);
}

// Reopens with the last filter that succeeded and the current sort.
bool TsendFee_::Requery() { return Open(m_where, m_params); }

bool TsendFee_::Query()
{
    QString where;
    QVariantList params;
    if (!Filter(&where, &params))
        return false;
    // A new query drops any header sort and returns to newest first.
    m_sortColumn = -1;
    if (!Open(where, params))
        return false;
    ShowList(true);
    return true;
}

// Groups the filtered records by one or two captions, counting rows and summing price into
// ADOQuery2. The list model and its saved filter are left unchanged.
bool TsendFee_::Statistics()
{
    QString where;
    QVariantList params;
    if (!Filter(&where, &params))
        return false;
    const QString first = cbGroup1->currentText(), second = cbGroup2->currentText();
    // Two equal captions are refused. The blank entry of cbGroup2 never equals cbGroup1, whose
    // list has no blank, so grouping by one field passes.
    if (first == second) {
        MsgBox::ShowMessage(QStringLiteral("汇总字段不能相同！"));
        return false;
    }
    // An empty c2 means grouping by c1 alone. c1 is empty only for a caption missing from
    // ColumnOfField, and then no query runs.
    const QString c1 = ColumnOfField(first), c2 = ColumnOfField(second);
    if (c1.isEmpty())
        return false;
    // Each group column is named after its caption. For example, picking 省 and 市 gives the columns
    // [省], [市], 条数 and 金额, grouped and ordered by a.sheng,a.shi.
    QString select = c1 + QStringLiteral(" as [") + first + QStringLiteral("]");
    QString group = c1;
    if (!c2.isEmpty()) {
        select += QStringLiteral(",") + c2 + QStringLiteral(" as [") + second + QStringLiteral("]");
        group += QStringLiteral(",") + c2;
    }
    QSqlQuery q(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    q.prepare(QStringLiteral("select ") + select + QStringLiteral(",count(*) as 条数,sum(a.price) as 金额") +
              FromClause + QStringLiteral(" where 1=1") + where + QStringLiteral(" group by ") + group +
              QStringLiteral(" order by ") + group);
    for (const QVariant &p : params)
        q.addBindValue(p);
    if (!q.exec()) {
        MsgBox::Show(q.lastError().text(), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return false;
    }
    ADOQuery2->setQuery(std::move(q));
    FetchAllRows(ADOQuery2);
    // Widens at most the first four columns; grouping by one field yields only three.
    for (int c = 0; c < qMin(4, ADOQuery2->columnCount()); ++c)
        DBGrid2->setColumnWidth(c, 100);
    ShowList(false);
    // The count label now shows the number of groups, not the number of records.
    lrecord->setText(QString::number(ADOQuery2->rowCount()));
    return true;
}

// Fetches charge records with the finished hook wrapped so it also refreshes the charge node's
// unread caption. It then restores the hooks and reloads the list.
void TsendFee_::Receive()
{
    TChargeHooks saved = ChargeHooks();
    // The wrapper captures the saved hooks by value and runs the saved hook before updating the
    // caption.
    ChargeHooks().finished = [saved] {
        if (saved.finished)
            saved.finished();
        // FinishChargeReceive: the node's caption with the unread records.
        if (Form1 && Form1->ChargeNode)
            Form1->ChargeNode->setText(0, CountCaption(QStringLiteral("代扣费记录"), UnreadCount(3)));
    };
    RunChargeReceive();
    // Restored as soon as RunChargeReceive returns, so the wrapper stays out of fetches started
    // elsewhere later.
    ChargeHooks() = saved;
    Requery();
}

// Gathers the phone numbers of the selected rows into tempMobileAll and opens the compose window
// on them modally.
void TsendFee_::Reply()
{
    const QModelIndexList rows = DBGrid1->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        MsgBox::ShowMessage(QStringLiteral("请选择要发送的号码"));
        return;
    }
    // Each number once, in the order of the list.
    QList<int> order;
    for (const QModelIndex &i : rows)
        order << i.row();
    // selectedRows follows selection order, so rows are sorted top to bottom before numbers are
    // read. A number appearing on several rows is kept at its first row, and blank numbers are
    // skipped.
    std::sort(order.begin(), order.end());
    QStringList numbers;
    QSet<QString> seen;
    for (int r : order) {
        const QString phone = ADOQuery1->record(r).value(QStringLiteral("phone")).toString().trimmed();
        if (!phone.isEmpty() && !seen.contains(phone)) {
            seen.insert(phone);
            numbers << phone;
        }
    }
    // The staging table is emptied first, so only this selection reaches the compose window.
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
    StageNumbers(numbers);
    TSendSMSForm form(this, -1);
    form.SetStatus();
    ExecModal(form);
}

// Deletes the messages behind the selected rows after checks and a confirmation, then reloads the
// list and the charge node's caption.
void TsendFee_::DeleteSelected()
{
    // Any non-zero IsOperator is refused.
    if (IsOperator != 0) {
        MsgBox::ShowMessage(QStringLiteral("只有系统管理员才能进行此操作！"));
        return;
    }
    if (ADOQuery1->rowCount() == 0) {
        MsgBox::ShowMessage(QStringLiteral("没有任何数据,不能进行删除!"));
        return;
    }
    const QModelIndexList selected = DBGrid1->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        MsgBox::ShowMessage(QStringLiteral("请选择要删除的记录!"));
        return;
    }
    // The count in the question is of selected rows. Several rows can share one message, so more
    // rows than that may disappear.
    if (MsgBox::Show(QStringLiteral("已选中") + QString::number(selected.size()) + QStringLiteral("条,确定是否删除?"),
                     QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Question) != MsgBox::IdOk)
        return;
    QStringList marks;
    QVariantList ids;
    // One placeholder per selected row; a message selected through several recipient rows simply
    // repeats its id in the in list.
    for (const QModelIndex &i : selected) {
        marks << QStringLiteral("?");
        ids << ADOQuery1->record(i.row()).value(QStringLiteral("smsid")).toInt();
    }
    // Only tSMSLists rows of type 3 are deleted. Their tSMSListsChild rows then have no parent to
    // join, so they drop out of the list as well.
    ExecSqlStatement(QStringLiteral("delete from tSMSLists where SMSType=3 and smsid in (") +
                         marks.join(QLatin1Char(',')) + QStringLiteral(")"),
                     false, ids);
    Requery();
    // The caption takes the row count of the reloaded, filtered list.
    SetChargeCaption(ADOQuery1->rowCount());
}

// Requires right 15. Exports whichever grid is showing, so the statistics are exported while they
// are on screen.
void TsendFee_::Export()
{
    if (!CheckRight(15))
        return;
    QTableView *grid = DBGrid2->isVisible() ? DBGrid2 : DBGrid1;
    if (TForm1 *main = MainWindow())
        main->ExportGridToExcel(grid, 0);
}

void TsendFee_::OpenRules()
{
    TFeesetform form(this);
    ExecModal(form);
}

void TsendFee_::SelectAll() { DBGrid1->selectAll(); }

// Toggles every row of the model: selected rows become unselected and the rest become selected.
void TsendFee_::InvertSelection()
{
    QItemSelectionModel *s = DBGrid1->selectionModel();
    for (int r = 0; r < ADOQuery1->rowCount(); ++r)
        s->select(ADOQuery1->index(r, 0), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

// Marks an unread row's message read and reloads the list. The received node's caption is
// refreshed on every in-range click, whether the row was read or not.
void TsendFee_::MarkRead(int row)
{
    if (row < 0 || row >= ADOQuery1->rowCount())
        return;
    if (ADOQuery1->record(row).value(QStringLiteral("read")).toInt() == 0) {
        const QVariant id = ADOQuery1->record(row).value(QStringLiteral("smsid"));
        ExecSqlStatement(QStringLiteral("update tSMSLists set [read]=1 where SMSid=?"), false, {id});
        // setQuery resets the model and clears the selection, so the selected row numbers are
        // saved before the reload and reselected afterwards.
        const QModelIndexList selected = DBGrid1->selectionModel()->selectedRows();
        QSet<int> keep;
        for (const QModelIndex &i : selected)
            keep << i.row();
        Requery();
        for (int r : keep)
            DBGrid1->selectionModel()->select(ADOQuery1->index(r, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    if (Form1 && Form1->ReceivedNode)
        Form1->ReceivedNode->setText(0, CountCaption(QStringLiteral("已接收记录"), UnreadCount(2)));
}

// Ignored on an empty list or for a section outside Fields.
void TsendFee_::SortOn(int column)
{
    if (ADOQuery1->rowCount() == 0 || column < 0 || column >= Fields.size())
        return;
    // A new column starts descending and the same column flips direction. Starting from -1,
    // clicking section 6 gives desc, clicking it again gives asc, and again desc.
    m_sortDescending = m_sortColumn != column || !m_sortDescending;
    m_sortColumn = column;
    Requery();
}

// Ctrl+C on the statistics grid copies it through GridToText and consumes the key. Other keys and
// other widgets go to the base filter.
bool TsendFee_::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGrid2 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->modifiers() & Qt::ControlModifier) && key->key() == Qt::Key_C) {
            GridToText(DBGrid2, false);
            return true;
        }
    }
    return TEmbeddedPanelForm::eventFilter(watched, event);
}

// Builds a read-only grid over feeset with a fetch button and a close button that rejects the
// dialog, then loads the table at once.
TFeesetform::TFeesetform(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Feesetform"));
    setWindowTitle(QStringLiteral("代扣费设置"));
    ADOQuery1 = new QSqlQueryModel(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(ADOQuery1);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    btnGetParams = new QPushButton(QStringLiteral("获取参数(&G)"), this);
    btnGetParams->setObjectName(QStringLiteral("btnGetParams"));
    btnClose = new QPushButton(QStringLiteral("关闭(&E)"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnGetParams);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    resize(640, 360);
    connect(btnGetParams, &QPushButton::clicked, this, &TFeesetform::GetParams);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    Reload();
}

void TFeesetform::Reload()
{
    QSqlQuery q(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    // Type values other than 0 and 1 pass through unchanged.
    q.exec(QStringLiteral("select ID, NetType, ReplyNum, Command, case Type when 0 then '单条' when 1 then '包月' "
                          "else Type end, price, LimitPirce from feeset order by ID"));
    ADOQuery1->setQuery(std::move(q));
    const QStringList captions = {QString(), QStringLiteral("网关类型"), QStringLiteral("回复号码"),
                                  QStringLiteral("扣费命令"), QStringLiteral("扣费类型"), QStringLiteral("扣费金额"),
                                  QStringLiteral("最高扣费")};
    // Captions are assigned by position and must follow the select list. The first, for ID, stays
    // blank, and that column is hidden below.
    for (int c = 0; c < captions.size(); ++c)
        ADOQuery1->setHeaderData(c, Qt::Horizontal, captions.at(c));
    DBGrid1->setColumnHidden(0, true);
}

void TFeesetform::GetParams()
{
    // When the fetch fails, the grid keeps its old rows and no message is shown here.
    if (!FetchFeeRules())
        return;
    // Also when the gateway holds no rules for the account: the table is empty now.
    Reload();
    MsgBox::Show(QStringLiteral("获取成功"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
}
