/*
 * Runs the survey records panel: survey SMS batches in DBGrid3 and, for the current batch, its
 * recipients and replies in DBGrid1, with the batch text and a reply summary beside them. Startup,
 * the period query and the advanced query all load batches through openRecords. It binds the
 * values, sets the captions that decide which columns stay visible, then refreshes the recipients
 * through ADOQuery1AfterScroll and the labels through ShowRecordCounts. Moving the current row of
 * DBGrid3 repeats that refresh, and sorting re-runs the loaded statement with a new order clause.
 * Sending, resending and forwarding hand the current record to the shared sender helpers.
 */
#include "surveyrecordspanel.h"

#include "appglobals.h"
#include "datamodule.h"
#include "draftspanel.h"
#include "messagebox.h"
#include "querybuilder.h"
#include "recordopeners.h"
#include "recipientchooser.h"
#include "rights.h"
#include "sentrecordspanel.h"
#include "surveyrecords.h"
#include "widgettext.h"

#include <QAction>
#include "datefield.h"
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

namespace {

const QString DefaultOrder = QStringLiteral(" order by SendTime desc");

// Builds a read-only grid that selects whole rows; multi allows extended (Ctrl/Shift) selection,
// otherwise one row at a time.
QTableView *NewGrid(const char *name, QSqlQueryModel *model, bool multi)
{
    auto *grid = new QTableView;
    grid->setObjectName(QLatin1String(name));
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return grid;
}

} // namespace

TSMSSearch::TSMSSearch(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("市场调查"))
{
    setObjectName(QStringLiteral("SMSSearch"));
    // Assumes the panel's layout is a QVBoxLayout; every section below is stacked into it from top
    // to bottom.
    auto *layout = static_cast<QVBoxLayout *>(Panel1->layout());

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("从")));
    dtime3 = NewPeriodPicker("dtime3");
    top->addWidget(dtime3);
    top->addWidget(new QLabel(QStringLiteral("到")));
    dtime4 = NewPeriodPicker("dtime4");
    top->addWidget(dtime4);
    // Captures top by reference, so each button lands in the top row in the order of the calls
    // below, with the stretch splitting query from send buttons.
    auto button = [&](QPushButton *&b, const char *name, const QString &text) {
        b = new QPushButton(text);
        b->setObjectName(QLatin1String(name));
        top->addWidget(b);
    };
    button(ButtonQuery, "ButtonQuery", QStringLiteral("查询"));
    button(Button2, "Button2", QStringLiteral("高级查询"));
    top->addStretch();
    button(Button1, "Button1", QStringLiteral("发送调查内容"));
    button(Button10, "Button10", QStringLiteral("重发"));
    button(Button14, "Button14", QStringLiteral("转发"));
    button(Button9, "Button9", QStringLiteral("导出"));
    layout->addLayout(top);

    ADOQuery1 = new QSqlQueryModel(this);
    DBGrid3 = NewGrid("DBGrid3", ADOQuery1, true);
    layout->addWidget(DBGrid3, 1);
    FooterLabel = new QLabel;
    FooterLabel->setObjectName(QStringLiteral("Footer"));
    layout->addWidget(FooterLabel);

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
    layout->addLayout(counts);

    auto *bottom = new QHBoxLayout;
    ADOTable1 = new QSqlQueryModel(this);
    DBGrid1 = NewGrid("DBGrid1", ADOTable1, false);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu1 = new QMenu(DBGrid1);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *findRows = PopupMenu1->addAction(QStringLiteral("查找"));
    findRows->setObjectName(QStringLiteral("N1"));
    QAction *exportRows = PopupMenu1->addAction(QStringLiteral("导出"));
    exportRows->setObjectName(QStringLiteral("N2"));
    bottom->addWidget(DBGrid1, 2);
    auto *memos = new QVBoxLayout;
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    memos->addWidget(Memo1, 2);
    Memo2 = new QPlainTextEdit(QStringLiteral("总条数: 不回复的条数：回复Y的条数,回复N的条数："));
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    memos->addWidget(Memo2, 1);
    bottom->addLayout(memos, 1);
    layout->addLayout(bottom, 1);

    connect(ButtonQuery, &QPushButton::clicked, this, [this] { ButtonQueryClick(); });
    connect(Button2, &QPushButton::clicked, this, &TSMSSearch::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TSMSSearch::Button1Click);
    connect(Button10, &QPushButton::clicked, this, &TSMSSearch::Button10Click);
    connect(Button14, &QPushButton::clicked, this, &TSMSSearch::Button14Click);
    // Export of the batch grid needs right 15 and an installed exportGrid hook; without either the
    // click does nothing.
    connect(Button9, &QPushButton::clicked, this, [this] {
        if (CheckRight(15) && DraftExports().exportGrid)
            DraftExports().exportGrid(DBGrid3);
    });
    connect(findRows, &QAction::triggered, this, &TSMSSearch::N1Click);
    connect(exportRows, &QAction::triggered, this, &TSMSSearch::exportRecipients);
    // WidgetShortcut keeps F3 (find next) active only while the recipient grid has focus.
    auto *findNext = new QShortcut(QKeySequence(Qt::Key_F3), DBGrid1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(findNext, &QShortcut::activated, this, &TSMSSearch::DBGrid1FindNext);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(pos)); });
    connect(DBGrid3, &QAbstractItemView::clicked, this, &TSMSSearch::DBGridEh1CellClick);
    connect(DBGrid3->horizontalHeader(), &QHeaderView::sectionClicked, this, &TSMSSearch::sortBy);
    // Each change of the current batch re-reads its recipients and rewrites both counts.
    connect(DBGrid3->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        ADOQuery1AfterScroll();
        ShowRecordCounts();
    });
    // Copy on each grid goes through a different helper: GridToText for the batches, DBGridToText
    // for the recipients.
    auto *copyRecords = new QShortcut(QKeySequence::Copy, DBGrid3, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copyRecords, &QShortcut::activated, this, [this] { GridToText(DBGrid3, false); });
    auto *copyRecipients = new QShortcut(QKeySequence::Copy, DBGrid1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copyRecipients, &QShortcut::activated, this, [this] { DBGridToText(DBGrid1, false); });

    // The list kind is set before the first load, which reads all batches with no condition and no
    // period.
    RecordListKind = QStringLiteral("smsresearch");
    openRecords(QString(), {}, QDate(), QDate(), false);
}

// conditionParams is copied because SurveyRecordsSelect receives the copy by pointer, so the
// values bound below are whatever that call leaves in it, in positional order.
bool TSMSSearch::openRecords(const QString &condition, const QVariantList &conditionParams, const QDate &from,
                             const QDate &to, bool quiet)
{
    QVariantList params = conditionParams;
    QSqlQuery q(DataConnection());
    q.prepare(SurveyRecordsSelect(from, to, &params, condition));
    for (const QVariant &p : params)
        q.addBindValue(p);
    if (!q.exec()) {
        // quiet suppresses the error box (the advanced query passes true); the model keeps its
        // previous rows on failure.
        if (!quiet)
            MsgBox::Show(q.lastError().text(), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return false;
    }
    ADOQuery1->setQuery(std::move(q));
    GridRowCount(DBGrid3);
    // A column stays visible only when it has a caption here: 2, 3 and 6; every column past the
    // list gets an empty caption from value() and is hidden too.
    const QStringList captions = {QString(), QString(), QStringLiteral("短信内容"), QStringLiteral("发送时间"),
                                  QString(), QString(), QStringLiteral("发送条数")};
    for (int c = 0; c < ADOQuery1->columnCount(); ++c) {
        ADOQuery1->setHeaderData(c, Qt::Horizontal, captions.value(c));
        DBGrid3->setColumnHidden(c, captions.value(c).isEmpty());
    }
    DBGrid3->setColumnWidth(2, 310);
    // With no rows nothing is selected, so currentRecord is empty and the refresh below loads the
    // recipients of smsid 0.
    if (ADOQuery1->rowCount() > 0)
        DBGrid3->setCurrentIndex(ADOQuery1->index(0, 2));
    ADOQuery1AfterScroll();
    ShowRecordCounts();
    return true;
}

QSqlRecord TSMSSearch::currentRecord() const
{
    const QModelIndex current = DBGrid3->currentIndex();
    // Gives an empty record when nothing is current or the current row lies beyond the loaded
    // rows.
    return current.isValid() && current.row() < ADOQuery1->rowCount() ? ADOQuery1->record(current.row())
                                                                         : QSqlRecord();
}

void TSMSSearch::DBGridEh1CellClick()
{
    const QSqlRecord rec = currentRecord();
    const int recipients = GridRowCount(DBGrid1);
    Label2->setText(QStringLiteral("接收者列表:") + QString::number(recipients));
    // The batch text is shown only when the batch has at least one recipient row; otherwise Memo1
    // is emptied.
    Memo1->setPlainText(recipients == 0 || rec.isEmpty() ? QString()
                                                          : rec.value(QStringLiteral("SMSContentAll")).toString());
    lblXS->clear();
    lblXS->hide();
    // An empty record yields an empty coefficient, so lblXS stays hidden; it shows only when
    // PrepareField1 holds text.
    const QString coefficient = rec.value(QStringLiteral("PrepareField1")).toString();
    if (!coefficient.isEmpty()) {
        lblXS->setText(QStringLiteral("扣费系数:") + coefficient);
        lblXS->show();
    }
}

void TSMSSearch::ADOQuery1AfterScroll()
{
    const QSqlRecord rec = currentRecord();
    // smsid 0 stands for no current batch and is still bound, so the recipient grid is re-queried
    // in that case too.
    const int smsId = rec.isEmpty() ? 0 : rec.value(QStringLiteral("smsid")).toInt();
    QSqlQuery q(DataConnection());
    q.prepare(SurveyRecipientsSelect());
    q.addBindValue(smsId);
    q.exec();
    ADOTable1->setQuery(std::move(q));
    GridRowCount(DBGrid1);
    // Visible recipient columns are 2 姓名, 3 手机, 7 单位 and 8 回复内容; the rest are hidden by their
    // empty caption.
    const QStringList captions = {QString(),           QString(), QStringLiteral("姓名"),
                                  QStringLiteral("手机"), QString(), QString(),
                                  QString(),           QStringLiteral("单位"), QStringLiteral("回复内容")};
    for (int c = 0; c < ADOTable1->columnCount(); ++c) {
        ADOTable1->setHeaderData(c, Qt::Horizontal, captions.value(c));
        DBGrid1->setColumnHidden(c, captions.value(c).isEmpty());
    }
    // Without a batch only the reply summary is reset; Memo1 and the coefficient label keep their
    // earlier contents.
    if (smsId == 0) {
        Memo2->setPlainText(QStringLiteral("没回复的0条"));
        return;
    }
    DBGridEh1CellClick();
    Memo2->setPlainText(SurveyReplySummary(smsId));
}

void TSMSSearch::ShowRecordCounts()
{
    Label4->setText(QStringLiteral("发送成功记录条数为:") + QString::number(GridRowCount(DBGrid3)));
    Label2->setText(QStringLiteral("接收者列表:") + QString::number(GridRowCount(DBGrid1)));
}

void TSMSSearch::SetFooter(int column, const QString &text)
{
    m_footers[column] = text;
    // The label always shows the texts of columns 2 and 6 joined by four spaces, whichever column
    // was set; the colour applies only once FooterColor is valid and then stays.
    FooterLabel->setText(m_footers.value(2) + QStringLiteral("    ") + m_footers.value(6));
    if (FooterColor.isValid())
        FooterLabel->setStyleSheet(QStringLiteral("background-color: ") + FooterColor.name());
}

bool TSMSSearch::ButtonQueryClick()
{
    // A blank picker becomes an invalid date, which limits nothing on that side.
    const QDate from = IsBlankPeriod(dtime3) ? QDate() : dtime3->date();
    const QDate to = IsBlankPeriod(dtime4) ? QDate() : dtime4->date();
    // The order check applies only when both ends are set; for example 2 March to 1 March warns
    // and loads nothing.
    if (from.isValid() && to.isValid() && to < from) {
        MsgBox::Show(QStringLiteral("前面时间应小于后面时间！"), QStringLiteral("警告"), MsgBox::Ok, MsgBox::Warning);
        return false;
    }
    Memo1->clear();
    if (!openRecords(QString(), {}, from, to, false))
        return false;
    // The footer is written only for a limited period; a query with both pickers blank leaves
    // whatever footer was shown before.
    if (from.isValid() || to.isValid()) {
        FooterColor = QColor(Qt::yellow);
        SetFooter(2, QStringLiteral("合计"));
        SetFooter(6, SurveyMessageTotal(from, to));
    }
    return true;
}

void TSMSSearch::Button2Click()
{
    // An installed hook replaces the built-in window entirely.
    if (RecordPanelHooks().openAdvancedQuery) {
        RecordPanelHooks().openAdvancedQuery(this);
        return;
    }
    RecordListKind = QStringLiteral("smsresearch");
    // The query window is offered the captions of the visible columns only, in column order.
    QStringList captions;
    for (int c = 0; c < ADOQuery1->columnCount(); ++c)
        if (!DBGrid3->isColumnHidden(c))
            captions << ADOQuery1->headerData(c, Qt::Horizontal).toString();
    SqlCondition condition;
    RunRecordQuery(this, &condition, nullptr, captions,
                   [this](const SqlCondition &c) { return ApplyQueryCondition(c, true); });
}

bool TSMSSearch::ApplyQueryCondition(const SqlCondition &condition, bool quiet)
{
    Memo1->clear();
    // The condition replaces the period: the dates are never applied here, and an empty condition
    // reloads every batch.
    return condition.isEmpty() ? openRecords(QString(), {}, QDate(), QDate(), quiet)
                               : openRecords(condition.text, condition.values, QDate(), QDate(), quiet);
}

void TSMSSearch::Button1Click()
{
    // Clears the staged recipients first so the new survey starts without leftovers; DraftSmsId -1
    // opens it as a new record.
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
    RecordToOpen open;
    open.Kind = SmsSenderKind;
    open.DraftSmsId = -1;
    open.SurveySms = true;
    if (RecordOpeners().openSms)
        RecordOpeners().openSms(open);
    // Brings this panel's window back to the front after the sender was opened, even when no
    // openSms hook is installed.
    if (window())
        window()->activateWindow();
}

void TSMSSearch::Button10Click()
{
    // Stages the current batch's delivered recipients and opens a new record that is again a
    // survey.
    ResendToRecipients(currentRecord(), SmsSenderKind, -1, TRecipientState::Delivered, true);
}

void TSMSSearch::Button14Click()
{
    ResendOrForward(false, true, currentRecord(), true, SmsSenderKind, true, std::nullopt);
}

std::function<int(Tserchsmsselectform &)> &TSMSSearch::FindDialogRunner()
{
    // One runner shared by every instance; since it is returned by reference, assigning to it
    // changes how all later finds run the dialog.
    static std::function<int(Tserchsmsselectform &)> runner = [](Tserchsmsselectform &dialog) { return dialog.exec(); };
    return runner;
}

void TSMSSearch::N1Click()
{
    const QSqlRecord rec = currentRecord();
    if (rec.isEmpty())
        return;
    // The dialog is given the shared Search state, the batch id and the captions of the four
    // searchable recipient columns.
    Tserchsmsselectform dialog(this, Search, rec.value(QStringLiteral("smsid")).toInt(),
                               {QStringLiteral("姓名"), QStringLiteral("手机"), QStringLiteral("单位"),
                                QStringLiteral("回复内容")});
    FindDialogRunner()(dialog);
    // The dialog's return value is ignored; only a positive FoundId moves the cursor, onto the row
    // whose column 0 equals it (the last such row if several match).
    if (dialog.FoundId > 0)
        for (int row = 0; row < ADOTable1->rowCount(); ++row)
            if (ADOTable1->record(row).value(0).toInt() == dialog.FoundId)
                DBGrid1->setCurrentIndex(ADOTable1->index(row, 2));
}

void TSMSSearch::DBGrid1FindNext()
{
    const QSqlRecord rec = currentRecord();
    // Continues the previous search from Search; with no batch it searches smsid 0.
    const int id = FindNextRecipient(rec.isEmpty() ? 0 : rec.value(QStringLiteral("smsid")).toInt(), Search);
    if (id > 0)
        for (int row = 0; row < ADOTable1->rowCount(); ++row)
            if (ADOTable1->record(row).value(0).toInt() == id)
                DBGrid1->setCurrentIndex(ADOTable1->index(row, 2));
}

void TSMSSearch::exportRecipients()
{
    if (!CheckRight(15) || !DraftExports().exportQuery)
        return;
    const QSqlRecord rec = currentRecord();
    // The export reads the delivered recipients of the current batch (errorcode null or empty),
    // not the rows as filtered or sorted in DBGrid1.
    DraftExports().exportQuery(
        DBGrid1, QStringLiteral(" tSMSListsChild where smsId=? and (errorcode is null or errorcode='')"),
        {rec.isEmpty() ? 0 : rec.value(QStringLiteral("smsid")).toInt()});
}

void TSMSSearch::sortBy(int column)
{
    // Without rows, or when ToggleSortOrder yields no order, the current order is kept.
    if (ADOQuery1->rowCount() == 0)
        return;
    const QString order = ToggleSortOrder(DBGrid3, ADOQuery1, column);
    if (order.isEmpty())
        return;
    // The loaded rows, sorted anew: the same statement in another order.
    QSqlQuery q(DataConnection());
    QString sql = ADOQuery1->query().lastQuery();
    // Everything from the last " order by " onward is swapped, so "... order by SendTime desc"
    // becomes "... order by " followed by the new order, with the earlier where clause unchanged.
    sql.replace(sql.lastIndexOf(QStringLiteral(" order by ")), sql.size(), QStringLiteral(" order by ") + order);
    q.prepare(sql);
    // The values bound to the loaded statement are bound again in the same order, so the period or
    // condition still applies.
    const QVariantList bound = ADOQuery1->query().boundValues();
    for (const QVariant &v : bound)
        q.addBindValue(v);
    // A failed re-sort leaves the grid as it was, without a message.
    if (q.exec()) {
        ADOQuery1->setQuery(std::move(q));
        GridRowCount(DBGrid3);
        ADOQuery1AfterScroll();
        ShowRecordCounts();
    }
}
