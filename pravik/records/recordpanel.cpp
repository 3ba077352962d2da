/*
 * Builds the shared frame of the record panels and runs the work the panels have in common: the
 * period row, the record grid over ADOQuery1, the count labels, and the recipient grid beside
 * Memo1 with its context menu. The builders create the members that later calls depend on, so
 * their order matters. addPeriodFields creates m_top before any button, addRecordGrid creates
 * ADOQuery1 and m_records, and addRecipientRow creates PopupMenu1 before the find and export
 * actions. The last read's conditions, values and order are kept so that sorting and ReadAgain can
 * repeat that read. Deletion runs right 14, then confirmDeletion's questions, then
 * DeleteBatchesWithBackup.
 */
#include "records/recordpanel.h"

#include "data/datamodule.h"
#include "widgets/gridrows.h"
#include "sending/senderopeners.h"
#include "data/rights.h"
#include "widgets/widgettext.h"
#include "widgets/modalwindows.h"
#include "shell/mainwindow.h"

#include <QAction>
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
#include <QVBoxLayout>

#include <set>

// Written by startList on every show of a list and read from these globals by the record search,
// so they hold whichever panel started its list last.
QString RecordListKind;
QString RecordListFilter;
QString RecordListClass;

namespace {

// The pages an MMS record brings along.
const char MmsPageFields[] = ",tSMScxLists.fcount as fcount,t1,t2,t3,t4,t5,pic1,pic2,pic3,pic4,pic5,"
                             "mid1,mid2,mid3,mid4,mid5,txt1,txt2,txt3,txt4,txt5";

// Assumes Panel1 already carries a box layout; the static_cast does not check it.
QBoxLayout *panelLayout(QWidget *panel) { return static_cast<QBoxLayout *>(panel->layout()); }

// A read-only grid over model that selects whole rows.
QTableView *newRowGrid(const char *name, QAbstractItemModel *model)
{
    auto *grid = new QTableView;
    grid->setObjectName(QLatin1String(name));
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return grid;
}

} // namespace

TRecordPanel::TRecordPanel(QWidget *owner, const QString &caption) : TEmbeddedPanelForm(owner, caption) {}

// ---- The frame -------------------------------------------------------------------------

void TRecordPanel::addPeriodFields(TDateField *&from, const char *fromName, TDateField *&to, const char *toName)
{
    // Every later addButton and addButtonGap adds to this row, so the period fields must be built
    // first.
    m_top = new QHBoxLayout;
    panelLayout(Panel1)->addLayout(m_top);
    m_top->addWidget(new QLabel(QStringLiteral("从")));
    from = m_from = NewPeriodPicker(fromName);
    m_top->addWidget(from);
    m_top->addWidget(new QLabel(QStringLiteral("到")));
    to = m_to = NewPeriodPicker(toName);
    m_top->addWidget(to);
}

void TRecordPanel::SetFromDate(const QDate &date) { SetPeriodDate(m_from, date); }

void TRecordPanel::SetToDate(const QDate &date) { SetPeriodDate(m_to, date); }

QPushButton *TRecordPanel::addButton(const char *name, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    m_top->addWidget(button);
    return button;
}

void TRecordPanel::addButtonGap() { m_top->addStretch(); }

QPushButton *TRecordPanel::addExportButton(const char *name)
{
    QPushButton *button = addButton(name, QStringLiteral("导出"));
    connect(button, &QPushButton::clicked, this, [this] {
        // The right is checked on each click, not when the button is built, and the export is
        // skipped when there is no main window.
        if (CheckRight(15))
            if (TForm1 *main = MainWindow())
                main->ExportGridToExcel(m_records, 0);
    });
    return button;
}

void TRecordPanel::addRecordGrid(QTableView *&grid, const char *name, int stretch, bool copyKey)
{
    // The record model is created here, so nothing that touches ADOQuery1 (sorting, counts,
    // currentRecord) may run before this builder.
    ADOQuery1 = new QSqlQueryModel(this);
    m_records = newRowGrid(name, ADOQuery1);
    m_records->setSelectionMode(QAbstractItemView::ExtendedSelection);
    panelLayout(Panel1)->addWidget(m_records, stretch);

    connect(m_records, &QAbstractItemView::clicked, this, [this] { recordClicked(); });
    connect(m_records->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { sortRecords(c); });
    // The model is reset on every read; the selection model stays.
    connect(m_records->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { currentRecordChanged(); });
    if (copyKey) {
        // WidgetShortcut limits Ctrl+C to the focused grid, so the record grid and the recipient
        // grid each copy their own rows.
        auto *copy = new QShortcut(QKeySequence::Copy, m_records, nullptr, nullptr, Qt::WidgetShortcut);
        connect(copy, &QShortcut::activated, this, [this] { GridToText(m_records, false); });
    }
    grid = m_records;
}

QLabel *TRecordPanel::addFooter()
{
    auto *footer = new QLabel;
    footer->setObjectName(QStringLiteral("Footer"));
    panelLayout(Panel1)->addWidget(footer);
    return footer;
}

void TRecordPanel::addCountRow(QLabel *&records, const char *recordsName, const QString &caption,
                               QLabel *&recipients, const char *recipientsName, QLabel **charge, bool captionsApart)
{
    auto *counts = new QHBoxLayout;
    // With captionsApart the caption gets a label of its own and count.caption stays empty, so the
    // number label shows the bare number. Otherwise the label starts as caption + "0", and
    // TCount::show later writes caption + n in its place.
    const auto addCount = [&](TCount &count, QLabel *&label, const char *name, const QString &countCaption) {
        if (captionsApart)
            counts->addWidget(new QLabel(countCaption));
        count.caption = captionsApart ? QString() : countCaption;
        label = count.label = new QLabel(count.caption + QStringLiteral("0"));
        label->setObjectName(QLatin1String(name));
        counts->addWidget(label);
    };
    addCount(m_recordCount, records, recordsName, caption);
    counts->addSpacing(24);
    addCount(m_recipientCount, recipients, recipientsName, QStringLiteral("接收者列表:"));
    // m_charge exists only when a charge pointer is passed; showCharge uses it without a check, so
    // a panel that calls showCharge must ask for the charge label here.
    if (charge) {
        counts->addSpacing(24);
        *charge = m_charge = new QLabel;
        m_charge->setObjectName(QStringLiteral("lblXS"));
        m_charge->hide();
        counts->addWidget(m_charge);
    }
    counts->addStretch();
    panelLayout(Panel1)->addLayout(counts);
}

void TRecordPanel::addRecipientRow(QTableView *&grid, const char *name, QSqlQueryModel *&model, int gridStretch,
                                   int rowStretch)
{
    auto *bottom = new QHBoxLayout;
    model = m_recipientModel = new QSqlQueryModel(this);
    m_recipients = newRowGrid(name, m_recipientModel);
    m_recipients->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is created with the recipient grid, so addFindAction and addRecipientExport must be
    // called after this builder.
    PopupMenu1 = new QMenu(m_recipients);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    bottom->addWidget(m_recipients, gridStretch);
    m_memos = new QVBoxLayout;
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    m_memos->addWidget(Memo1);
    bottom->addLayout(m_memos, 1);
    panelLayout(Panel1)->addLayout(bottom, rowStretch);

    connect(m_recipients, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(m_recipients->viewport()->mapToGlobal(pos)); });
    auto *copy = new QShortcut(QKeySequence::Copy, m_recipients, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, [this] { DBGridToText(m_recipients, false); });
    grid = m_recipients;
}

QAction *TRecordPanel::addFindAction(const char *name)
{
    QAction *find = PopupMenu1->addAction(QStringLiteral("查找"));
    find->setObjectName(QLatin1String(name));
    // F3 repeats the last search held in Search without opening the dialog again.
    auto *findNextKey = new QShortcut(QKeySequence(Qt::Key_F3), m_recipients, nullptr, nullptr, Qt::WidgetShortcut);
    connect(findNextKey, &QShortcut::activated, this, &TRecordPanel::findNext);
    return find;
}

void TRecordPanel::addRecipientExport(const char *name)
{
    QAction *exportRows = PopupMenu1->addAction(QStringLiteral("导出"));
    exportRows->setObjectName(QLatin1String(name));
    connect(exportRows, &QAction::triggered, this, &TRecordPanel::exportRecipients);
}

// ---- What the frame does ---------------------------------------------------------------

void TRecordPanel::sortRecords(int column)
{
    // Stops on an empty list, or when takeOrder finds no field for the column; in both cases
    // m_order and the shown rows stay as they are.
    if (ADOQuery1->rowCount() == 0 || !takeOrder(column))
        return;
    // Passes the members themselves, so the override reads with exactly the conditions and values
    // of the last read under the new order.
    readList(m_dateConditions, m_dateParams);
    ShowRecordCounts();
}

void TRecordPanel::readList(const QString &conditions, const QVariantList &params)
{
    // Here the conditions are only stored, so that sortRecords and readListAgain can replay them
    // later.
    m_dateConditions = conditions;
    m_dateParams = params;
}

void TRecordPanel::exportRecipients()
{
    TForm1 *main = MainWindow();
    // The right is checked before the source statement is built, so a refused export runs no
    // query.
    if (!CheckRight(15) || !main)
        return;
    QVariantList params;
    // The panel's override supplies the text that follows "from" and fills params with the values
    // to bind.
    const QString from = recipientSource(&params);
    main->ExportQueryToExcel(m_recipients, from, params);
}

void TRecordPanel::TCount::show(int n) const { label->setText(caption + QString::number(n)); }

void TRecordPanel::ShowRecordCounts()
{
    m_recordCount.show(GridRowCount(m_records));
    m_recipientCount.show(GridRowCount(m_recipients));
}

void TRecordPanel::ReadAgain()
{
    // The id is taken before the read, because resetting the model drops the current index;
    // currentId gives 0 when no record is current, so nothing is sought then.
    const int current = currentId();
    readListAgain();
    // The record may lie past the rows the grid has read.
    if (current > 0)
        GridGoToRow(m_records, ADOQuery1->record().indexOf(QStringLiteral("smsid")), current,
                    m_records->currentIndex().column());
    ShowRecordCounts();
}

// ---- The list --------------------------------------------------------------------------

void TRecordPanel::startList(const QString &kind, const QString &filter, const QString &order)
{
    RecordListKind = kind;
    RecordListFilter = filter;
    // The class text comes from the kind of NodeCode, so NodeCode must be set before startList.
    RecordListClass = QString::fromLatin1(Kind().listClass);
    resetOrder(order);
}

void TRecordPanel::resetOrder(const QString &order)
{
    m_order = order;
    // A new first order hides the sort mark of an earlier click on a column title.
    m_records->horizontalHeader()->setSortIndicatorShown(false);
}

bool TRecordPanel::takeOrder(int column)
{
    const QString order = ToggleSortOrder(m_records, ADOQuery1, column);
    // An empty order means the column has no field to sort by, and m_order keeps its old text.
    if (order.isEmpty())
        return false;
    m_order = order;
    return true;
}

bool TRecordPanel::readPeriod(QString *conditions, QVariantList *params, const QString &caption,
                              MsgBox::Icon icon) const
{
    QString period;
    QVariantList values;
    if (!PeriodConditions(m_from, m_to, &period, &values)) {
        MsgBox::Show(QStringLiteral("前面时间应小于后面时间！"), caption, MsgBox::Ok, icon);
        return false;
    }
    // Either output may be null when a caller needs only the check or only part of the result.
    if (conditions)
        *conditions = period;
    if (params)
        *params = values;
    return true;
}

bool TRecordPanel::queryPeriod()
{
    QString conditions;
    QVariantList params;
    const bool taken = readPeriod(&conditions, &params);
    if (taken) {
        // The memo is cleared only when the period is accepted; a refused period leaves the list
        // and the memo as they were.
        Memo1->clear();
        readList(conditions, params);
    }
    return taken;
}

QString TRecordPanel::recordSelect(const char *columns, int smsType, const QString &conditions,
                                   bool keepPageless) const
{
    const TRecordKind &k = Kind();
    QString sql = QString::fromLatin1(columns);
    // A left join keeps MMS drafts that have no pages yet; a plain join lists only records that
    // have them.
    if (k.sender == MmsSenderKind)
        sql += QString::fromLatin1(MmsPageFields) +
               (keepPageless
                    ? QStringLiteral(" from tSMSLists left join tSMScxLists on tSMSLists.smsid=tSMScxLists.smsid")
                    : QStringLiteral(" from tSMSLists join tSMScxLists on tSMSLists.smsid=tSMScxLists.smsid"));
    else
        sql += QStringLiteral(" from tSMSLists");
    // Example: an SMS kind with smsType 0 and conditions " and sendtime>=?" gives "… from
    // tSMSLists where smstype=0 and class is null  and sendtime>=? order by " followed by m_order.
    // m_order goes into the text as it is, while values are bound in order by readRecords.
    return sql + QStringLiteral(" where smstype=") + QString::number(smsType) + QString::fromLatin1(k.classCondition) +
           conditions + QStringLiteral(" order by ") + m_order;
}

bool TRecordPanel::readRecords(const QString &sql, const QVariantList &params, bool quiet,
                               const QString &failureText, bool keepOnFailure)
{
    QSqlQuery query(DataConnection());
    query.prepare(sql);
    for (const QVariant &value : params)
        query.addBindValue(value);
    const bool opened = query.exec();
    if (!opened && !quiet) {
        if (failureText.isEmpty())
            MsgBox::Show(query.lastError().text(), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        else
            MsgBox::Show(failureText);
    }
    // Without keepOnFailure the failed query still replaces the model, which leaves the grid empty
    // instead of showing stale rows.
    if (!opened && keepOnFailure)
        return false;
    // The query is moved into the model, which then owns its result.
    ADOQuery1->setQuery(std::move(query));
    return opened;
}

void TRecordPanel::titleRecordColumns(const QList<TRecordColumn> &columns)
{
    const QSqlRecord rec = ADOQuery1->record();
    // Field names are lowered before they are compared, so TRecordColumn::field must be lower
    // case. A field missing from the list is hidden, and a listed one with shown false gets its
    // title and stays hidden.
    for (int c = 0; c < rec.count(); ++c) {
        const QString name = rec.fieldName(c).toLower();
        bool shown = false;
        for (const TRecordColumn &column : columns) {
            if (name != QLatin1String(column.field))
                continue;
            ADOQuery1->setHeaderData(c, Qt::Horizontal, column.title);
            if (column.width > 0)
                m_records->setColumnWidth(c, column.width);
            shown = column.shown;
            break;
        }
        m_records->setColumnHidden(c, !shown);
    }
}

void TRecordPanel::goToFirstRecord(bool select)
{
    if (ADOQuery1->rowCount() == 0)
        return;
    // The current cell is placed in the SMSContent column, so the record grid shows the content of
    // the first row as current.
    const QModelIndex first = ADOQuery1->index(0, ADOQuery1->record().indexOf(QStringLiteral("SMSContent")));
    if (select)
        m_records->setCurrentIndex(first);
    else
        m_records->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
}

QStringList TRecordPanel::recordCaptions() const
{
    QStringList captions;
    for (int c = 0; c < ADOQuery1->columnCount(); ++c)
        if (!m_records->isColumnHidden(c))
            captions << ADOQuery1->headerData(c, Qt::Horizontal).toString();
    return captions;
}

QSqlRecord TRecordPanel::currentRecord() const
{
    const QModelIndex current = m_records->currentIndex();
    // The row check guards an index that outlives a model reset with fewer rows; the result is
    // then an empty record.
    return current.isValid() && current.row() < ADOQuery1->rowCount() ? ADOQuery1->record(current.row())
                                                                         : QSqlRecord();
}

int TRecordPanel::currentId() const
{
    const QSqlRecord rec = currentRecord();
    return rec.isEmpty() ? 0 : rec.value(QStringLiteral("smsid")).toInt();
}

void TRecordPanel::readRecipients(const QString &sql, const QVariantList &params)
{
    QSqlQuery query(DataConnection());
    query.prepare(sql);
    for (const QVariant &value : params)
        query.addBindValue(value);
    // The outcome of exec is not checked here: a failed statement leaves the grid without rows and
    // shows no message.
    query.exec();
    m_recipientModel->setQuery(std::move(query));
}

void TRecordPanel::titleRecipientColumns(const QStringList &titles)
{
    for (int c = 0; c < m_recipientModel->columnCount(); ++c) {
        // QStringList::value gives an empty title past the end of the list, so every column beyond
        // the given titles is hidden.
        const QString title = titles.value(c);
        if (!title.isEmpty())
            m_recipientModel->setHeaderData(c, Qt::Horizontal, title);
        m_recipients->setColumnHidden(c, title.isEmpty());
    }
}

int TRecordPanel::showRecipientCount()
{
    const int recipients = GridRowCount(m_recipients);
    m_recipientCount.show(recipients);
    return recipients;
}

QString TRecordPanel::recordText(const QSqlRecord &record, const QString &content) const
{
    if (Kind().sender != VoiceSenderKind)
        return record.value(content).toString();
    const QString body = record.value(QStringLiteral("MailContent")).toString();
    return body.isEmpty() ? record.value(QStringLiteral("PrepareField2")).toString() : body;
}

void TRecordPanel::showCharge(const QSqlRecord &record)
{
    // Cleared and hidden first, so a record without a coefficient does not keep the label of the
    // record shown before it.
    m_charge->clear();
    m_charge->hide();
    const QString coefficient = record.value(QStringLiteral("PrepareField1")).toString();
    if (!coefficient.isEmpty()) {
        m_charge->setText(QStringLiteral("扣费系数:") + coefficient);
        m_charge->show();
    }
}

QString TRecordPanel::batchRecipients(TRecipientState state, QVariantList *params) const
{
    const QSqlRecord rec = currentRecord();
    *params = {rec.isEmpty() ? 0 : rec.value(QStringLiteral("smsid")).toInt()};
    // Example: for a current batch the result is " <RecipientSource of its Sendtime> where smsId=?
    // and <RecipientCondition of state>", with params holding that batch's smsid.
    return QStringLiteral(" %1 where smsId=? and %2")
        .arg(RecipientSource(rec.value(QStringLiteral("Sendtime"))), RecipientCondition(state));
}

// ---- The batches of the sent and failed records ----------------------------------------

QList<TRecordColumn> TRecordPanel::batchColumns() const
{
    const TRecordKind &k = Kind();
    return {{"smscontent", QString::fromUtf16(k.contentTitle), 310},
            {"sendtime", QStringLiteral("发送时间")},
            {"fixedtime", QStringLiteral("定时发送时间")},
            {"mobilelistcount", QStringLiteral("发送条数"), 0, k.sender == SmsSenderKind}};
}

void TRecordPanel::readBatchRecipients(TRecipientState state, const char *errorColumn, const QString &timeTitle)
{
    const QSqlRecord rec = currentRecord();
    // The column order matters elsewhere: showRecipient seeks smsPhoneId in column 0 and lands on
    // contactName in column 2, and column 4, dSendTime, is the one titled timeTitle.
    readRecipients(QStringLiteral("select smsPhoneId,ContactID,contactName,phone,dSendTime,%1 as errorcode1,"
                                  "smsid from %2 where smsid=? and %3 order by smsPhoneId")
                       .arg(QLatin1String(errorColumn), RecipientSource(rec.value(QStringLiteral("Sendtime"))),
                            RecipientCondition(state)),
                   {currentId()});
    // Only the name and the number get titles, so smsPhoneId, ContactID, dSendTime, errorcode1 and
    // smsid are hidden.
    titleRecipientColumns({QString(), QString(), QStringLiteral("姓名"), QString::fromUtf16(Kind().numberTitle)});
    // Set after the hiding, so the send time carries a title for exports while it stays hidden in
    // the grid.
    m_recipientModel->setHeaderData(4, Qt::Horizontal, timeTitle);
}

bool TRecordPanel::showBatchText()
{
    const int recipients = showRecipientCount();
    const QSqlRecord rec = currentRecord();
    // Either no recipients or no current record clears the memo, so the memo never shows the text
    // of a batch whose recipient list is empty.
    if (recipients == 0 || rec.isEmpty()) {
        Memo1->clear();
        return false;
    }
    Memo1->setPlainText(recordText(rec, QStringLiteral("SMSContent")));
    return true;
}

// ---- Find in the recipients ------------------------------------------------------------

void TRecordPanel::openFind()
{
    const QSqlRecord rec = currentRecord();
    if (rec.isEmpty())
        return;
    // The field list holds the captions of the recipient grid's visible columns.
    QStringList captions;
    QHeaderView *header = m_recipients->horizontalHeader();
    // Walks the header by visual position, so the field list follows the order the columns are
    // shown in, not the model's order.
    for (int position = 0; position < header->count(); ++position) {
        const int column = header->logicalIndex(position);
        if (header->isSectionHidden(column))
            continue;
        const QString caption = m_recipientModel->headerData(column, Qt::Horizontal).toString();
        // For the "smsresearch" list the "已读" column is left out of the searchable fields.
        if (RecordListKind != QLatin1String("smsresearch") || caption != QStringLiteral("已读"))
            captions << caption;
    }
    Tserchsmsselectform dialog(this, Search, rec.value(QStringLiteral("smsid")).toInt(), captions);
    ExecModal(dialog);
    if (dialog.FoundId > 0)
        showRecipient(dialog.FoundId);
}

void TRecordPanel::findNext()
{
    // Continues the search held in Search from the current record; an id of 0 or less means no
    // further match, and nothing moves.
    const int id = FindNextRecipient(currentId(), Search);
    if (id > 0)
        showRecipient(id);
}

void TRecordPanel::showRecipient(int smsPhoneId)
{
    // The row may lie past the rows the grid has read.
    GridGoToRow(m_recipients, 0, smsPhoneId, 2);
}

// ---- Deletion --------------------------------------------------------------------------

QList<int> TRecordPanel::confirmDeletion(bool emptyCheck)
{
    if (emptyCheck && GridRowCount(m_records) == 0) {
        MsgBox::Show(QStringLiteral("没有任何数据,不能进行删除!"), QStringLiteral("提示"));
        return {};
    }
    // The set removes duplicate smsids, for instance a batch listed on several rows, and sorts
    // them, so the count in the question is the number of distinct batches.
    std::set<int> ids;
    for (const QModelIndex &row : m_records->selectionModel()->selectedRows())
        ids.insert(ADOQuery1->record(row.row()).value(QStringLiteral("smsid")).toInt());
    if (ids.empty()) {
        MsgBox::Show(QStringLiteral("没有选择数据,不能进行删除!"), QStringLiteral("提示"));
        return {};
    }
    // Only IdOk goes on; Cancel or closing the box returns an empty list, which the caller treats
    // as "nothing tried".
    if (MsgBox::Show(QStringLiteral("已选中") + QString::number(ids.size()) + QStringLiteral("条,确定是否删除?"),
                     QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Question) != MsgBox::IdOk)
        return {};
    return QList<int>(ids.begin(), ids.end());
}

bool TRecordPanel::deleteSelectedWithBackup(bool emptyCheck)
{
    if (!CheckRight(14))
        return false;
    const QList<int> ids = confirmDeletion(emptyCheck);
    if (ids.isEmpty())
        return false;
    // The result of the deletion is not passed on: true here means a deletion was attempted, and a
    // failure has already shown its own box.
    DeleteBatchesWithBackup(ids, Kind().sender == MmsSenderKind);
    return true;
}
