/*
 * Builds the received-messages panel: one grid row per recipient row of each received message
 * (SMSType 2), joined to a per-number contact summary. Open is the only reader of the list. It
 * stores the where clause and its parameters, so MarkRead, DeleteSelected, SortOn and Reload read
 * exactly the same list again. Query, ApplyQueryCondition and the same-phone count build that
 * clause and reset any column sort. MarkRead and DeleteSelected change the database, re-open the
 * list, and put the user's selection, current row or scroll position back by smsPhoneId. After
 * each such change, the received node in the navigation tree shows the unread count again.
 */
#include "records/inboxpanel.h"


#include "data/datamodule.h"
#include "records/draftspanel.h"
#include "pravik/contacts/gridqueries.h"
#include "widgets/mainform.h"
#include "messagebox.h"
#include "widgets/navigationtree.h"
#include "records/querybuilder.h"
#include "records/readflagmodel.h"
#include "records/receivedstatswindows.h"
#include "sending/senderopeners.h"
#include "records/replyrules.h"
#include "data/rights.h"
#include "data/textroutines.h"
#include "widgets/gridrows.h"
#include "widgets/widgettext.h"
#include "widgets/modalwindows.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

namespace {

// The received messages, one row per recipient row, with the contact summary
// of the named contacts that hold the sender's number.
const QString ReceivedSet = QStringLiteral(
    "(select tSMSLists.[read] as [read], tSMSListsChild.smsid as smsid, tSMSLists.MobilePhone as MobilePhone, "
    "substr(tSMSLists.SMSContent,1,255) as SMSContent, tSMSLists.Sendtime as Sendtime, "
    "tSMSLists.SMSContent as SMSContentAll, tSMSListsChild.smsPhoneId as smsPhoneId, "
    "tSMSLists.MobilePhone as phone from tSMSListsChild "
    "join tSMSLists on tSMSLists.smsid=tSMSListsChild.smsid where tSMSLists.SMSType=2) a");
// Gives one row per mobile number among contacts with a non-empty name. max() picks one value when
// several contacts share a number, so the left join adds at most one match per received row.
const QString ContactSummary = QStringLiteral(
    "(select ContactMobil1, max(ContactID) as ContactID, max(CoName) as coname, max(ContactName) as ContactName "
    "from TableContacts where ContactName<>'' group by ContactMobil1) v");
// The list's fields in grid order, with their captions; an empty caption hides the column.
const QList<QPair<QString, QString>> Fields = {
    {QStringLiteral("a.[read] as [read]"), QStringLiteral("已读")},
    {QStringLiteral("a.smsid as smsid"), QString()},
    {QStringLiteral("v.ContactName as contactName"), QStringLiteral("姓名")},
    {QStringLiteral("a.MobilePhone as MobilePhone"), QStringLiteral("联系电话")},
    {QStringLiteral("a.SMSContent as SMSContent"), QStringLiteral("短信内容")},
    {QStringLiteral("v.coname as coname"), QStringLiteral("公司名称")},
    {QStringLiteral("a.Sendtime as Sendtime"), QStringLiteral("发送时间")},
    {QStringLiteral("a.MobilePhone as phone"), QString()},
    {QStringLiteral("a.SMSContentAll as SMSContentAll"), QString()},
    {QStringLiteral("a.smsPhoneId as smsPhoneId"), QString()},
    {QStringLiteral("v.ContactID as contactId"), QString()},
};
// Index of the SMSContent entry in Fields (0-based); Open stretches this column.
enum { ContentColumn = 4 };

// The alias after the last space is what ORDER BY uses, for example "a.Sendtime as Sendtime" gives
// "Sendtime". A column outside Fields yields an empty name.
QString FieldName(int column)
{
    const QString f = Fields.value(column).first;
    return f.mid(f.lastIndexOf(QLatin1Char(' ')) + 1);
}

// A period field: empty, a date, or (exact) a date and time. False for a text
// that is no date.
bool ReadDate(const QLineEdit *edit, bool exact, QDateTime *value)
{
    // An empty field is accepted as "no limit" and yields an invalid QDateTime.
    const QString t = edit->text().trimmed();
    if (t.isEmpty()) {
        *value = QDateTime();
        return true;
    }
    // Tries a date with a time first; single-digit fields are accepted by the M, d, h, m and s
    // formats.
    QDateTime dt = QDateTime::fromString(t, QStringLiteral("yyyy-M-d h:m:s"));
    // Falls back to a date alone, taken at midnight.
    if (!dt.isValid())
        dt = QDateTime(QDate::fromString(t, QStringLiteral("yyyy-M-d")), QTime(0, 0));
    if (!dt.isValid())
        return false;
    // Outside exact mode any typed time is dropped, so a start bound covers its whole day.
    if (!exact)
        dt.setTime(QTime(0, 0));
    *value = dt;
    return true;
}

QPushButton *AddButton(QWidget *parent, QLayout *layout, const QString &name, const QString &text)
{
    // The button is added to the given layout in call order, which sets its position in the row.
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    layout->addWidget(b);
    return b;
}

} // namespace

Treceivedfom::Treceivedfom(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("已接收数据"))
{
    setObjectName(QStringLiteral("receivedfom"));
    // The grid's model, which Open fills with the query.
    ADOQuery1 = new ReadFlagModel(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("从"), Panel1));
    starttime = new QLineEdit(Panel1);
    starttime->setObjectName(QStringLiteral("starttime"));
    top->addWidget(starttime);
    top->addWidget(new QLabel(QStringLiteral("到"), Panel1));
    enddate = new QLineEdit(Panel1);
    enddate->setObjectName(QStringLiteral("enddate"));
    top->addWidget(enddate);
    QueryButton = AddButton(Panel1, top, QStringLiteral("btnQuery"), QStringLiteral("查询"));
    AdvancedButton = AddButton(Panel1, top, QStringLiteral("btnAdvancedQuery"), QStringLiteral("高级查询"));
    StatisticsButton = AddButton(Panel1, top, QStringLiteral("btnStatistics"), QStringLiteral("统计..."));
    top->addWidget(new QLabel(QStringLiteral("接收记录条数为:"), Panel1));
    lrecord = new QLabel(QStringLiteral("0"), Panel1);
    lrecord->setObjectName(QStringLiteral("lrecord"));
    top->addWidget(lrecord);
    top->addStretch();

    DBGrid1 = new QTableView(Panel1);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(ADOQuery1);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // Filtered for Ctrl+C in eventFilter.
    DBGrid1->installEventFilter(this);

    auto *bottom = new QHBoxLayout;
    ForwardButton = AddButton(Panel1, bottom, QStringLiteral("btnForward"), QStringLiteral("转发"));
    ReplyButton = AddButton(Panel1, bottom, QStringLiteral("btnReply"), QStringLiteral("回复"));
    ExportButton = AddButton(Panel1, bottom, QStringLiteral("btnExport"), QStringLiteral("导出"));
    DeleteButton = AddButton(Panel1, bottom, QStringLiteral("btnDelete"), QStringLiteral("删除"));
    RulesButton = AddButton(Panel1, bottom, QStringLiteral("btnRules"), QStringLiteral("互动短信"));
    Remind1Button = AddButton(Panel1, bottom, QStringLiteral("btnRemind1"), QStringLiteral("提醒1"));
    Remind2Button = AddButton(Panel1, bottom, QStringLiteral("btnRemind2"), QStringLiteral("提醒2"));
    SelectAllButton = AddButton(Panel1, bottom, QStringLiteral("btnSelectAll"), QStringLiteral("全选"));
    InvertButton = AddButton(Panel1, bottom, QStringLiteral("btnInvert"), QStringLiteral("反选"));
    SelectAllButton->hide(); // on the form, never shown
    InvertButton->hide();
    bottom->addStretch();

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    SamePhoneItem = PopupMenu1->addAction(QStringLiteral("指定相同手机次数"));
    ExactTime = PopupMenu1->addAction(QStringLiteral("精确时间查询"));
    ExactTime->setCheckable(true);
    connect(ExactTime, &QAction::toggled, this, &Treceivedfom::SetExactTime);
    // Called once at start so both fields show the date-only placeholder before any toggle.
    SetExactTime(false);

    // Relies on the base panel giving Panel1 a vertical layout.
    auto *layout = static_cast<QVBoxLayout *>(Panel1->layout());
    layout->addLayout(top);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(bottom);

    connect(QueryButton, &QPushButton::clicked, this, [this] { Query(); });
    connect(ReplyButton, &QPushButton::clicked, this, &Treceivedfom::Reply);
    connect(ForwardButton, &QPushButton::clicked, this, &Treceivedfom::Forward);
    connect(ExportButton, &QPushButton::clicked, this, &Treceivedfom::Export);
    connect(DeleteButton, &QPushButton::clicked, this, &Treceivedfom::DeleteSelected);
    connect(SamePhoneItem, &QAction::triggered, this, &Treceivedfom::AskSamePhoneCount);
    // The reply rules window is opened modal with no parent, and it is destroyed when it closes.
    connect(RulesButton, &QPushButton::clicked, this, [] {
        TReceive_Send rules(nullptr);
        ExecModal(rules);
    });
    connect(StatisticsButton, &QPushButton::clicked, this, [] { OpenReceivedStatistics(); });
    connect(AdvancedButton, &QPushButton::clicked, this, [this] { AdvancedQuery(); });
    connect(Remind1Button, &QPushButton::clicked, this, [] { OpenReceivedReminders(1); });
    connect(Remind2Button, &QPushButton::clicked, this, [] { OpenReceivedReminders(2); });
    // A click on any cell marks that row's message read.
    connect(DBGrid1, &QTableView::clicked, this, [this](const QModelIndex &i) { MarkRead(i.row()); });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &Treceivedfom::SortOn);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(p)); });

    RecordListKind = QStringLiteral("receive");
    // The first read has no condition, so it lists every received message.
    Open(QString(), {});
}

bool Treceivedfom::Open(const QString &where, const QVariantList &params, bool quiet)
{
    // Stored before the query runs, so every re-open repeats this condition with these values.
    m_where = where;
    m_params = params;
    QStringList select;
    for (const auto &f : Fields)
        select << f.first;
    // By default the newest messages come first, with ties by recipient row descending. A chosen
    // column sorts by its alias, with smsPhoneId ascending as the tiebreak.
    QString order = QStringLiteral(" order by Sendtime desc, a.smsPhoneId desc");
    if (m_sortColumn >= 0)
        order = QStringLiteral(" order by ") + FieldName(m_sortColumn) +
                (m_sortDescending ? QStringLiteral(" desc") : QStringLiteral(" asc")) +
                QStringLiteral(", a.smsPhoneId");
    // Without the data module, the default connection is used.
    QSqlQuery q(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    q.prepare(QStringLiteral("select ") + select.join(QStringLiteral(", ")) + QStringLiteral(" from ") +
              ReceivedSet + QStringLiteral(" left join ") + ContactSummary +
              QStringLiteral(" on v.ContactMobil1=a.MobilePhone where 1=1") + where + order);
    // Values are bound in the order of the ? marks in where.
    for (const QVariant &p : params)
        q.addBindValue(p);
    // On failure the model keeps its previous query; quiet suppresses the error box.
    if (!q.exec()) {
        if (!quiet)
            MsgBox::Show(q.lastError().text(), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return false;
    }
    ADOQuery1->setQuery(std::move(q));
    // Captions are set after setQuery, and each column with an empty caption is hidden.
    for (int c = 0; c < Fields.size(); ++c) {
        ADOQuery1->setHeaderData(c, Qt::Horizontal, Fields.at(c).second);
        DBGrid1->setColumnHidden(c, Fields.at(c).second.isEmpty());
    }
    // The message text takes the width the other columns leave.
    DBGrid1->horizontalHeader()->setSectionResizeMode(ContentColumn, QHeaderView::Stretch);
    // The count label shows the grid's row count after each read.
    lrecord->setText(QString::number(GridRowCount(DBGrid1)));
    return true;
}

void Treceivedfom::SetExactTime(bool on)
{
    const QString dateFormat = QStringLiteral("yyyy-MM-dd");
    const QString timeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    // Rewrites both fields to suit the mode: switching off keeps only the date, and switching on
    // gives a date-only start 00:00:00 and a date-only end 23:59:59.
    for (QLineEdit *field : {starttime, enddate}) {
        field->setPlaceholderText(on ? QStringLiteral("yyyy-mm-dd hh:mm:ss") : QStringLiteral("yyyy-mm-dd"));
        QDateTime value;
        if (!ReadDate(field, true, &value) || !value.isValid())
            continue; // empty or not a date: left for the query to refuse
        // A ':' marks a text that already holds a time, which switching on leaves as it is.
        const bool hasTime = field->text().trimmed().contains(QLatin1Char(':'));
        if (!on)
            field->setText(value.date().toString(dateFormat));
        else if (!hasTime)
            field->setText(QDateTime(value.date(), field == enddate ? QTime(23, 59, 59) : QTime(0, 0)).toString(timeFormat));
    }
}

bool Treceivedfom::Query()
{
    const bool exact = ExactTime->isChecked();
    QDateTime start, end;
    if (!ReadDate(starttime, exact, &start) || !ReadDate(enddate, exact, &end)) {
        MsgBox::ShowMessage(QStringLiteral("日期无效，请重新输入!"));
        return false;
    }
    // Both bounds must be set for the order check; one side alone is always accepted.
    if (start.isValid() && end.isValid() && end < start) {
        MsgBox::ShowMessage(QStringLiteral("前面时间应小于后面时间！"));
        return false;
    }
    // In plain mode the end is moved to the last second of its day, so messages on the end date
    // are included.
    if (!exact && end.isValid())
        end.setTime(QTime(23, 59, 59));
    QString bounds;
    QVariantList boundParams;
    // Bounds are bound as "yyyy-MM-dd hh:mm:ss" text and compared with Sendtime.
    if (start.isValid()) {
        bounds += QStringLiteral(" and a.Sendtime>=?");
        boundParams << start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    if (end.isValid()) {
        bounds += QStringLiteral(" and a.Sendtime<=?");
        boundParams << end.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    QString where;
    QVariantList params;
    // The subquery counts each number's received rows within the same bounds, so the bound values
    // go in twice. With both dates and a count of 3, the params are start, end, 3, start, end.
    if (SamePhoneCount > 0) {
        where = QStringLiteral(" and a.MobilePhone in (select a.MobilePhone from ") + ReceivedSet +
                QStringLiteral(" where 1=1") + bounds +
                QStringLiteral(" group by a.MobilePhone having count(a.MobilePhone)=?)");
        params << boundParams << SamePhoneCount;
    }
    where += bounds;
    params << boundParams;
    // A new condition drops any column sort, so the default order applies.
    m_sortColumn = -1;
    Open(where, params);
    return true;
}

bool Treceivedfom::AdvancedQuery()
{
    RecordListKind = QStringLiteral("receive");
    SqlCondition condition;
    // The advanced query window applies each condition through ApplyQueryCondition in quiet mode,
    // so a failing condition shows no error box here.
    return RunRecordQuery(this, &condition, nullptr, {},
                          [this](const SqlCondition &c) { return ApplyQueryCondition(c, true); });
}

bool Treceivedfom::ApplyQueryCondition(const SqlCondition &condition, bool quiet)
{
    // The condition's columns (smscontent, Sendtime, phone, ContactName,
    // coname) are those of the received set and of the contact summary.
    const QString accepted = condition.isEmpty() ? QStringLiteral("1=1") : condition.text;
    QString where;
    QVariantList params;
    if (SamePhoneCount > 0) {
        where = QStringLiteral(" and a.MobilePhone in (select a.MobilePhone from ") + ReceivedSet +
                QStringLiteral(" left join ") + ContactSummary +
                QStringLiteral(" on v.ContactMobil1=a.MobilePhone where (") + accepted +
                QStringLiteral(") group by a.MobilePhone having count(a.MobilePhone)=?)");
        // As in Query, the condition's values are bound once for the subquery and once for the
        // outer clause, with the count between them.
        params << condition.values << SamePhoneCount;
    }
    where += QStringLiteral(" and (") + accepted + QStringLiteral(")");
    params << condition.values;
    m_sortColumn = -1;
    return Open(where, params, quiet);
}

void Treceivedfom::SetReceivedCaption(const QString &caption)
{
    // The caption is set only when the main form and its received node exist.
    if (Form1 && Form1->ReceivedNode)
        Form1->ReceivedNode->setText(0, caption);
}

void Treceivedfom::MarkRead(int row)
{
    // An empty list shows the caption without a count and marks nothing.
    if (ADOQuery1->rowCount() == 0) {
        SetReceivedCaption(QStringLiteral("已接收记录"));
        return;
    }
    if (row < 0 || row >= ADOQuery1->rowCount())
        return;
    // Only an unread row causes an update and a re-read; a read row just refreshes the caption.
    if (ADOQuery1->record(row).value(QStringLiteral("read")).toInt() == 0) {
        const QVariant id = ADOQuery1->record(row).value(QStringLiteral("smsid"));
        const QModelIndex current = DBGrid1->currentIndex();
        // Without a current cell, column 2 (the contact name) is used.
        const int column = current.isValid() ? current.column() : 2;
        // The rows chosen (a Ctrl or Shift click among them) and the current
        // one, by their recipient row, which stays theirs in the list read again.
        const auto key = [this](int r) { return ADOQuery1->record(r).value(QStringLiteral("smsPhoneId")).toLongLong(); };
        QSet<qlonglong> chosen;
        for (const QModelIndex &i : DBGrid1->selectionModel()->selectedRows())
            chosen.insert(key(i.row()));
        const qlonglong currentKey = current.isValid() ? key(current.row()) : key(row);
        // The flag is set on the message by smsid, so every recipient row of that message becomes
        // read.
        ExecSqlStatement(QStringLiteral("update tSMSLists set [read]=1 where SMSid=?"), false, {id});
        // Painting is held off while the list is re-read and the selection rebuilt, so the jump to
        // the top never shows.
        DBGrid1->setUpdatesEnabled(false);
        Open(m_where, m_params);
        QItemSelection selection;
        int again = -1;
        int found = 0;
        for (int r = 0; r < ADOQuery1->rowCount(); ++r) {
            const qlonglong k = key(r);
            if (chosen.contains(k)) {
                selection.select(ADOQuery1->index(r, 0), ADOQuery1->index(r, ADOQuery1->columnCount() - 1));
                ++found;
            }
            if (k == currentKey)
                again = r;
            // Rows not read yet are fetched only while chosen ones are missing.
            if (r == ADOQuery1->rowCount() - 1 && (found < chosen.size() || again < 0) && ADOQuery1->canFetchMore())
                ADOQuery1->fetchMore();
        }
        // If the current row is not found, the same row index is used, clamped to the last row.
        if (again < 0)
            again = qMin(row, ADOQuery1->rowCount() - 1);
        DBGrid1->selectionModel()->setCurrentIndex(ADOQuery1->index(again, column), QItemSelectionModel::NoUpdate);
        DBGrid1->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        DBGrid1->setUpdatesEnabled(true);
    }
    SetReceivedCaption(CountCaption(QStringLiteral("已接收记录"), UnreadCount(2)));
}

void Treceivedfom::DeleteSelected()
{
    // Deletion needs right 13.
    if (!CheckRight(13))
        return;
    if (GridRowCount(DBGrid1) == 0) {
        MsgBox::ShowMessage(QStringLiteral("没有任何数据,不能进行删除!"));
        return;
    }
    QList<int> rows;
    for (const QModelIndex &i : DBGrid1->selectionModel()->selectedRows())
        rows << i.row();
    if (rows.isEmpty()) {
        MsgBox::ShowMessage(QStringLiteral("请选择要删除的记录!"));
        return;
    }
    // Sorted so RowKeyAfter can search from the last and first selected rows.
    std::sort(rows.begin(), rows.end());
    if (MsgBox::Show(QStringLiteral("已选中") + QString::number(rows.size()) + QStringLiteral("条,确定是否删除?"),
                     QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Question) != MsgBox::IdOk)
        return;
    QStringList marks;
    QVariantList ids;
    for (int r : rows) {
        marks << QStringLiteral("?");
        // Several selected rows of one message give the same smsid more than once, which the IN
        // list tolerates.
        ids << ADOQuery1->record(r).value(QStringLiteral("smsid")).toInt();
    }
    // The user's place stays: the list where it was scrolled to, and the row
    // after the deleted ones (before them at the end) as the current row.
    const QVariant next = RowKeyAfter(rows, ids);
    const int scroll = DBGrid1->verticalScrollBar()->value();
    const int column = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().column() : 2;
    // Only the messages go; their recipient rows stay and drop out of every list.
    ExecSqlStatement(QStringLiteral("delete from tSMSLists where smsid in (") + marks.join(QLatin1Char(',')) +
                         QStringLiteral(")"),
                     false, ids);
    DBGrid1->setUpdatesEnabled(false);
    Open(m_where, m_params);
    // The scroll position is restored before the current row is set, so setting the row only
    // scrolls when that row is out of view.
    GridRestoreScroll(DBGrid1, scroll);
    // The next row is looked up by its smsPhoneId column in the re-read list.
    const int row = next.isValid() ? GridFindRow(DBGrid1, ADOQuery1->record().indexOf(QStringLiteral("smsPhoneId")), next)
                                   : -1;
    if (row >= 0)
        DBGrid1->setCurrentIndex(ADOQuery1->index(row, column));
    DBGrid1->setUpdatesEnabled(true);
    SetReceivedCaption(CountCaption(QStringLiteral("已接收记录"), UnreadCount(2)));
}

QVariant Treceivedfom::RowKeyAfter(const QList<int> &rows, const QVariantList &deletedIds)
{
    // A row is kept when its message is not among the deleted ones, since other recipient rows of
    // a deleted message also drop out.
    const auto kept = [&](int r) {
        return !deletedIds.contains(ADOQuery1->record(r).value(QStringLiteral("smsid")).toInt());
    };
    // Searches forward from the last selected row, fetching more rows when needed. With rows 3 and
    // 4 selected, and row 5 from the same message as row 4, the result is row 6's smsPhoneId.
    for (int r = rows.last() + 1;; ++r) {
        if (r >= ADOQuery1->rowCount() && ADOQuery1->canFetchMore())
            ADOQuery1->fetchMore();
        if (r >= ADOQuery1->rowCount())
            break;
        if (kept(r))
            return ADOQuery1->record(r).value(QStringLiteral("smsPhoneId"));
    }
    // If no row follows, it searches backward from the first selected row. An invalid result means
    // no row is kept.
    for (int r = rows.first() - 1; r >= 0; --r) {
        if (kept(r))
            return ADOQuery1->record(r).value(QStringLiteral("smsPhoneId"));
    }
    return QVariant();
}

void Treceivedfom::Reload()
{
    Open(m_where, m_params);
    SetReceivedCaption(CountCaption(QStringLiteral("已接收记录"), UnreadCount(2)));
}

void Treceivedfom::Reply()
{
    const QModelIndex current = DBGrid1->currentIndex();
    const QSqlRecord record = current.isValid() ? ADOQuery1->record(current.row()) : QSqlRecord();
    // Reply opens a new SMS with the message's recipients; without a current row the record is
    // empty.
    ResendOrForward(record, SmsSenderKind, {.WithRecipients = true, .AsNew = true, .NoPhoneId = true});
}

void Treceivedfom::Forward()
{
    const QModelIndex current = DBGrid1->currentIndex();
    const QSqlRecord record = current.isValid() ? ADOQuery1->record(current.row()) : QSqlRecord();
    // Forward opens only the content as a new SMS, without recipients.
    ResendOrForward(record, SmsSenderKind, {.AsNew = true, .NoPhoneId = true});
}

void Treceivedfom::Export()
{
    // Export needs right 15 and goes through the main window's Excel export.
    if (!CheckRight(15))
        return;
    if (TForm1 *main = MainWindow())
        main->ExportGridToExcel(DBGrid1, 0);
}

void Treceivedfom::AskSamePhoneCount()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("FormInputNum"));
    dialog.setWindowTitle(QStringLiteral("输入"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("指定相同手机次数："), &dialog));
    auto *edit = new QSpinBox(&dialog); // the edit and its up-down control in one
    edit->setObjectName(QStringLiteral("Edit1"));
    // 0 turns the filter off, since Query and ApplyQueryCondition use it only when it is above 0.
    edit->setRange(0, 1000);
    edit->setValue(SamePhoneCount);
    layout->addWidget(edit);
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    const int result = ExecModal(dialog);
    if (result == QDialog::Accepted && !edit->text().trimmed().isEmpty())
        SamePhoneCount = edit->value();
}

void Treceivedfom::SortOn(int column)
{
    // Ignored on an empty list or an unknown column.
    if (ADOQuery1->rowCount() == 0 || column < 0 || column >= Fields.size())
        return;
    // A new column starts descending, and the same column toggles: the first click on Sendtime
    // sorts newest first, and the second sorts oldest first.
    m_sortDescending = m_sortColumn != column || !m_sortDescending;
    m_sortColumn = column;
    Open(m_where, m_params);
}

bool Treceivedfom::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Ctrl+C copies the grid as text and is consumed; other keys go to the base filter.
        if ((key->modifiers() & Qt::ControlModifier) && key->key() == Qt::Key_C) {
            GridToText(DBGrid1, false);
            return true;
        }
    }
    return TEmbeddedPanelForm::eventFilter(watched, event);
}
