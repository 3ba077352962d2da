/*
 * Builds the inbox's two counting dialogs and the two functions that run them modally over Form1.
 * TSumRecieve counts the received messages per value of the chosen column through CountReceivedBy,
 * and each change of the current group row lists that group's messages in a ReadFlagModel through
 * ShowMessages. TJack_F maps two field choices to columns, runs ReminderSelect with them and the
 * chosen count, and lists the messages matching the first two values of the current result row;
 * its choices are kept per mode in temp.ini. Both windows empty their message grid with the clause
 * smsid equal to "-".
 */
#include "records/receivedstatswindows.h"

#include "appfiles.h"
#include "data/datamodule.h"
#include "records/inboxpanel.h"
#include "records/readflagmodel.h"
#include "widgets/mainform.h"
#include "messagebox.h"
#include "records/replyrules.h"
#include "data/rights.h"
#include "data/settings.h"
#include "widgets/modalwindows.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The caption both windows add for the message text, mapped to column smscontent.
const QString ContentChoice = QStringLiteral("短信内容");

// A read-only grid that selects whole rows; multi allows extended selection, which the message
// grids use so several rows can be deleted at once.
QTableView *MakeGrid(QWidget *parent, const QString &name, bool multi)
{
    auto *grid = new QTableView(parent);
    grid->setObjectName(name);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return grid;
}

// Lists the received messages the clauses accept in the message grid.
void ShowMessages(QSqlQueryModel *model, QTableView *grid, const QList<TValueClause> &clauses)
{
    // ReceivedMessagesSelect fills params in placeholder order, so they are bound positionally in
    // that order. When the statement fails, the model keeps its previous query and rows.
    QVariantList params;
    QSqlQuery q(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    q.prepare(ReceivedMessagesSelect(clauses, &params));
    for (const QVariant &p : params)
        q.addBindValue(p);
    if (!q.exec()) {
        MsgBox::Show(q.lastError().text(), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return;
    }
    model->setQuery(std::move(q));
    const QStringList captions = ReceivedMessagesCaptions();
    // Captions are applied by position; a column whose caption is empty is hidden.
    for (int c = 0; c < captions.size(); ++c) {
        model->setHeaderData(c, Qt::Horizontal, captions.at(c));
        grid->setColumnHidden(c, captions.at(c).isEmpty());
    }
}

// A value as the grids hold it: dates and times as "yyyy-MM-dd hh:mm:ss".
QString ShownValue(const QVariant &v)
{
    // Only QDateTime values are reformatted; anything else, a date held as text included, shows as
    // its toString.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return v.toString();
}

} // namespace

// ---- Statistics ------------------------------------------------------------------------

TSumRecieve::TSumRecieve(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SumRecieve"));
    setWindowTitle(QStringLiteral("统计"));
    resize(900, 560);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("按"), this));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setMinimumWidth(160);
    top->addWidget(ComboBox1);
    top->addWidget(new QLabel(QStringLiteral("汇总"), this));
    top->addStretch();
    layout->addLayout(top);

    auto *grids = new QHBoxLayout;
    // Two columns: the shown value, which keeps the raw value in UserRole for the message lookup,
    // and the count.
    Groups = new QStandardItemModel(0, 2, this);
    Groups->setHorizontalHeaderLabels({QStringLiteral("分组"), QStringLiteral("个数")});
    DBGrid1 = MakeGrid(this, QStringLiteral("DBGrid1"), false);
    DBGrid1->setModel(Groups);
    Messages = new ReadFlagModel(this);
    DBGrid2 = MakeGrid(this, QStringLiteral("DBGrid2"), true);
    DBGrid2->setModel(Messages);
    grids->addWidget(DBGrid1, 1);
    grids->addWidget(DBGrid2, 2);
    layout->addLayout(grids, 1);

    // GroupColumns is filled in step with ComboBox1, so an entry's index in the box is its
    // column's index; the content entry comes last.
    for (const TFieldChoice &f : GeneralViewFields()) {
        ComboBox1->addItem(f.displayName);
        GroupColumns << f.column;
    }
    ComboBox1->addItem(ContentChoice);
    GroupColumns << QStringLiteral("smscontent");
    // No choice at first, so nothing is counted until a saved choice is found or the user picks
    // one.
    ComboBox1->setCurrentIndex(-1);

    // activated fires only on a user's choice, not on setCurrentIndex, so the restore below calls
    // Group itself.
    connect(ComboBox1, &QComboBox::activated, this, [this] { Group(); });
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { ShowGroup(current.row()); });

    // The last choice is stored by caption under SumField in section ReceiveSum (written in done);
    // a caption no longer in the box gives -1 and leaves both grids empty.
    const int last = ComboBox1->findText(GetParam(QStringLiteral("SumField"), QStringLiteral("ReceiveSum")));
    if (last >= 0) {
        ComboBox1->setCurrentIndex(last);
        Group();
    }
}

bool TSumRecieve::Group()
{
    const int index = ComboBox1->currentIndex();
    // No choice (index -1) returns false without a message.
    if (index < 0 || index >= GroupColumns.size())
        return false;
    QList<TGroupCount> groups;
    QString error;
    if (!CountReceivedBy(GroupColumns.at(index), &groups, &error)) {
        MsgBox::Show(error, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return false;
    }
    // The old groups are cleared only after the count succeeded, so a failed count leaves both
    // grids as they were.
    Groups->removeRows(0, Groups->rowCount());
    for (const TGroupCount &g : groups) {
        auto *value = new QStandardItem(ShownValue(g.value));
        // The raw value is kept so the message filter compares against the stored value rather
        // than its formatted text.
        value->setData(g.value, Qt::UserRole);
        auto *count = new QStandardItem(QString::number(g.count));
        Groups->appendRow({value, count});
    }
    Groups->setHeaderData(0, Qt::Horizontal, ComboBox1->currentText());
    // When there are groups, making the first one current may already list its messages through
    // currentRowChanged; the explicit call also covers an empty result, where -1 clears the
    // message grid.
    if (Groups->rowCount() > 0)
        DBGrid1->setCurrentIndex(Groups->index(0, 0));
    ShowGroup(Groups->rowCount() > 0 ? 0 : -1);
    return true;
}

void TSumRecieve::ShowGroup(int row)
{
    const int index = ComboBox1->currentIndex();
    if (index < 0 || index >= GroupColumns.size())
        return;
    if (row < 0 || row >= Groups->rowCount()) {
        // No group: no message.
        ShowMessages(Messages, DBGrid2, {{QStringLiteral("smsid"), QVariant(QStringLiteral("-"))}});
        return;
    }
    // Filters the messages on the chosen column equal to the group's raw value from UserRole.
    ShowMessages(Messages, DBGrid2, {{GroupColumns.at(index), Groups->item(row, 0)->data(Qt::UserRole)}});
}

void TSumRecieve::done(int result)
{
    // The choice is saved by caption on every close, whatever closed the window; with nothing
    // chosen an empty caption is saved.
    SetParam(QStringLiteral("SumField"), ComboBox1->currentText(), QStringLiteral("ReceiveSum"));
    QDialog::done(result);
}

// ---- Repeat reminders -------------------------------------------------------------------

TJack_F::TJack_F(int mode, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Jack_F"));
    setWindowTitle(QStringLiteral("提醒"));
    resize(900, 600);
    // ReminderMode is appended to every temp.ini key, so each mode keeps its own choices; any mode
    // other than 2 behaves as mode 1.
    ReminderMode = mode == 2 ? QStringLiteral("2") : QString();

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    // Adds a labelled combo box to the top row and returns it.
    auto combo = [this, top](const QString &label, const QString &name) {
        top->addWidget(new QLabel(label, this));
        auto *c = new QComboBox(this);
        c->setObjectName(name);
        c->setMinimumWidth(120);
        top->addWidget(c);
        return c;
    };
    ComboBox1 = combo(QStringLiteral("同一个"), QStringLiteral("ComboBox1"));
    ComboBox2 = combo(QStringLiteral("对应多个"), QStringLiteral("ComboBox2"));
    ComboBox3 = combo(QStringLiteral("次数"), QStringLiteral("ComboBox3"));
    // The repeat count offers 1 to 3, with none chosen at first.
    ComboBox3->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    ComboBox3->setCurrentIndex(-1);
    CheckBox1 = new QCheckBox(QStringLiteral("排除单条"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    top->addWidget(CheckBox1);
    Button1 = new QPushButton(QStringLiteral("查找"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    top->addWidget(Button1);
    top->addStretch();
    layout->addLayout(top);

    Result = new QSqlQueryModel(this);
    DBGrid1 = MakeGrid(this, QStringLiteral("DBGrid1"), false);
    DBGrid1->setModel(Result);
    Messages = new ReadFlagModel(this);
    DBGrid2 = MakeGrid(this, QStringLiteral("DBGrid2"), true);
    DBGrid2->setModel(Messages);
    DBGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(DBGrid1, 1);
    layout->addWidget(DBGrid2, 1);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    DeleteItem = PopupMenu1->addAction(QStringLiteral("删除"));

    QStringList choices{ContentChoice};
    // Mode 2 offers content, card code and number; mode 1 offers content plus the general view's
    // fields and hides the exclusion box, which Search then ignores.
    if (mode == 2) {
        choices << QStringLiteral("卡号") << QStringLiteral("手机号");
    } else {
        for (const TFieldChoice &f : GeneralViewFields())
            choices << f.displayName;
        CheckBox1->hide();
    }
    // Both boxes offer the same choices; Search refuses the same choice in both.
    for (QComboBox *c : {ComboBox1, ComboBox2}) {
        c->addItems(choices);
        c->setCurrentIndex(-1);
    }

    // The columns follow the captions as they change, so FirstColumn and SecondColumn match the
    // boxes even before a search.
    connect(ComboBox1, &QComboBox::currentTextChanged, this, [this](const QString &t) { FirstColumn = ColumnOf(t); });
    connect(ComboBox2, &QComboBox::currentTextChanged, this, [this](const QString &t) { SecondColumn = ColumnOf(t); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        ExcludeSingle = on;
        FirstColumn = ColumnOf(ComboBox1->currentText());
        SecondColumn = ColumnOf(ComboBox2->currentText());
    });
    connect(Button1, &QPushButton::clicked, this, [this] { Search(); });
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { ShowResultRow(current.row()); });
    connect(DeleteItem, &QAction::triggered, this, &TJack_F::DeleteSelected);
    connect(DBGrid2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGrid2->viewport()->mapToGlobal(p)); });

    restore();
}

QString TJack_F::ColumnOf(const QString &choice) const
{
    // An empty choice gives an empty column, which ShowResultRow treats as having no result to
    // show.
    if (choice.isEmpty())
        return QString();
    if (choice == ContentChoice)
        return QStringLiteral("smscontent");
    // The card code and the number of mode 2 are columns of the set itself.
    if (ReminderMode == QLatin1String("2")) {
        if (choice == QStringLiteral("卡号"))
            return QStringLiteral("kh");
        if (choice == QStringLiteral("手机号"))
            return QStringLiteral("MobilePhone");
    }
    // Everything not caught above, the general view's captions among them, goes through
    // ColumnOfDisplayName.
    return ColumnOfDisplayName(choice);
}

QString TJack_F::iniPath() const
{
    // temp.ini is resolved in the application's directory.
    return ResolveFile(AppDir(), QStringLiteral("temp.ini"));
}

void TJack_F::restore()
{
    const QString path = iniPath(), section = QStringLiteral("temp");
    // Each key carries the mode suffix: "name1" in mode 1 becomes "name12" in mode 2.
    auto key = [this](const char *k) { return QString::fromLatin1(k) + ReminderMode; };
    // The choices are restored by their names; the columns are looked up
    // again rather than taken from the file.
    ComboBox1->setCurrentIndex(ComboBox1->findText(ReadIniValue(key("name1"), section, path)));
    ComboBox2->setCurrentIndex(ComboBox2->findText(ReadIniValue(key("name2"), section, path)));
    ComboBox3->setCurrentIndex(ComboBox3->findText(ReadIniValue(key("name3"), section, path)));
    if (ReminderMode == QLatin1String("2"))
        CheckBox1->setChecked(ReadIniValue(key("name4"), section, path) == QLatin1String("1"));
    FirstColumn = ColumnOf(ComboBox1->currentText());
    SecondColumn = ColumnOf(ComboBox2->currentText());
    // A search runs at once only when all three saved choices were found in their boxes.
    if (!FirstColumn.isEmpty() && !SecondColumn.isEmpty() && ComboBox3->currentIndex() >= 0)
        Search();
}

bool TJack_F::Search()
{
    const QString l1 = ComboBox1->currentText(), l2 = ComboBox2->currentText();
    // Equality is checked first, so two equal non-empty choices give the repeat message rather
    // than the incomplete one.
    if (!l1.isEmpty() && l1 == l2) {
        MsgBox::ShowMessage(QStringLiteral("条件不允许重复！"));
        return false;
    }
    if (l1.isEmpty() || l2.isEmpty() || ComboBox3->currentText().isEmpty()) {
        MsgBox::ShowMessage(QStringLiteral("条件选择不全！"));
        return false;
    }
    FirstColumn = ColumnOf(l1);
    SecondColumn = ColumnOf(l2);
    // excludeSingle counts only while the box is visible, so mode 1 never excludes single rows.
    TReminderSearch search{FirstColumn, SecondColumn, l1, l2, ComboBox3->currentText().toInt(),
                           !CheckBox1->isHidden() && CheckBox1->isChecked()};
    ExcludeSingle = search.excludeSingle;
    QVariantList params;
    QSqlQuery q(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    q.prepare(ReminderSelect(search, &params));
    for (const QVariant &p : params)
        q.addBindValue(p);
    if (!q.exec()) {
        MsgBox::Show(q.lastError().text(), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return false;
    }
    Result->setQuery(std::move(q));
    // Every result column gets a fixed width of 150.
    for (int c = 0; c < Result->columnCount(); ++c)
        DBGrid1->setColumnWidth(c, 150);

    const QString path = iniPath(), section = QStringLiteral("temp");
    auto key = [this](const char *k) { return QString::fromLatin1(k) + ReminderMode; };
    // The keys are written only after a successful search; the columns (tmp, tmp1) are stored
    // beside the captions, though restore reads back only the captions.
    WriteIniValue(key("tmp"), section, FirstColumn, path);
    WriteIniValue(key("name1"), section, l1, path);
    WriteIniValue(key("tmp1"), section, SecondColumn, path);
    WriteIniValue(key("name2"), section, l2, path);
    WriteIniValue(key("name3"), section, ComboBox3->currentText(), path);
    WriteIniValue(key("name4"), section, ExcludeSingle ? QStringLiteral("1") : QStringLiteral("0"), path);

    if (Result->rowCount() > 0)
        DBGrid1->setCurrentIndex(Result->index(0, 0));
    // As in Group, the explicit call also covers an empty result, where -1 clears the message
    // grid.
    ShowResultRow(Result->rowCount() > 0 ? 0 : -1);
    return true;
}

void TJack_F::ShowResultRow(int row)
{
    // Without a valid row, or with either column empty, the message grid is emptied.
    if (row < 0 || row >= Result->rowCount() || FirstColumn.isEmpty() || SecondColumn.isEmpty()) {
        ShowMessages(Messages, DBGrid2, {{QStringLiteral("smsid"), QVariant(QStringLiteral("-"))}});
        return;
    }
    const QSqlRecord r = Result->record(row);
    // The result row's first two values are taken as the values of FirstColumn and SecondColumn,
    // in that order; a message must match both.
    ShowMessages(Messages, DBGrid2, {{FirstColumn, r.value(0)}, {SecondColumn, r.value(1)}});
}

void TJack_F::DeleteSelected()
{
    // Without right 13 nothing is deleted and no message is shown here.
    if (!CheckRight(13))
        return;
    if (Messages->rowCount() == 0) {
        MsgBox::ShowMessage(QStringLiteral("没有任何数据,不能进行删除!"));
        return;
    }
    const QModelIndexList rows = DBGrid2->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        MsgBox::ShowMessage(QStringLiteral("请选择要删除的记录!"));
        return;
    }
    if (MsgBox::Show(QStringLiteral("已选中") + QString::number(rows.size()) + QStringLiteral("条,确定是否删除?"),
                     QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Question) != MsgBox::IdOk)
        return;
    // One placeholder per selected row, bound in selection order: three selected rows give "in
    // (?,?,?)".
    QStringList marks;
    QVariantList ids;
    for (const QModelIndex &i : rows) {
        marks << QStringLiteral("?");
        // smsid is read by name from each selected message record.
        ids << Messages->record(i.row()).value(QStringLiteral("smsid")).toInt();
    }
    ExecSqlStatement(QStringLiteral("delete from tSMSLists where smsid in (") + marks.join(QLatin1Char(',')) +
                         QStringLiteral(")"),
                     false, ids);
    // The inbox panel, when shown, reloads so it drops the deleted rows.
    if (Form1)
        if (auto *inbox = Form1->ShownPanel<Treceivedfom>())
            inbox->Reload();
    // Only the messages of the current result row are listed again; the result grid is not
    // searched again, so its rows stay as they were.
    ShowResultRow(DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().row() : -1);
}

void OpenReceivedStatistics()
{
    // The window lives on the stack and is destroyed when ExecModal returns.
    TSumRecieve window(Form1);
    ExecModal(window);
}

void OpenReceivedReminders(int mode)
{
    TJack_F window(mode, Form1);
    ExecModal(window);
}
