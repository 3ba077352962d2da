/*
 * A modal contact chooser: a checkable group tree, a search area, pinyin letter buttons and a grid
 * over tablecontacts, where a contact counts as chosen while its iSselect column is nonzero. Each
 * tree change, search or letter records the filter in LastCondition and reopens the grid through
 * openContacts, which keeps the filter in m_shownCondition for reopen. Marks are written to the
 * database as soon as they change, and the rows already read are patched to match. The constructor
 * clears old marks and builds the columns; FormShow then loads the field box and the tree. "确定"
 * sets Accepted, and ChooseRecipients or a new compose window then stages the marked contacts
 * through HandOverMarkedContacts.
 */
#include "sending/recipientchooser.h"

#include "widgets/checktreeview.h"
#include "data/datamodule.h"
#include "core/contacts/grouptree.h"
#include "widgets/mainform.h"
#include "widgets/gridrows.h"
#include "data/pagedquery.h"
#include "messagebox.h"
#include "widgets/progresswindows.h"
#include "data/rights.h"
#include "sending/staging.h"
#include "data/textroutines.h"
#include "widgets/modalwindows.h"
#include "sending/composewindow.h"
#include "pravik/contacts/contactlistpanel.h"
#include "records/querybuilder.h"
#include "shell/mainwindow.h"
#include "records/recordpanel.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

// Set by the constructor; QPointer turns null once the chooser is freed.
QPointer<TselectFom> selectFom;

namespace {

// Caption of field-box entry 0, which searches every text column at once.
const QString AllEntry = QStringLiteral("全选");
// Caption of both the iRow grid column and field-box entry 1, the number range search.
const QString NumberEntry = QStringLiteral("编号");
const QString NoData = QStringLiteral("没有任何数据!");
// Fixed grid column indices; buildGridColumns always puts mark, number and position first, so view
// columns start at FirstViewColumn.
constexpr int MarkColumn = 0;
constexpr int NumberColumn = 1;
constexpr int PositionColumn = 2;
constexpr int FirstViewColumn = 3;
// Grid view used when neither the main form nor tParamSet's "defaultview" gives a positive id.
constexpr int DefaultViewId = 66;
// A new chooser shows only this many contacts, the lowest ContactIDs, until a group, search or
// letter replaces the filter.
constexpr int OpenRowLimit = 10000;

// The field-box kind of a contact column: "b" yes/no, "d" date, "n" number, "" text.
QString columnKind(const ContactTableColumn &column)
{
    // The name test comes first, so a column named like "boolXxx" is yes/no whatever its declared
    // type.
    const QString name = column.name.toLower();
    if (name.startsWith(QLatin1String("bool")) || name.startsWith(QLatin1String("breadonly")) ||
        name == QLatin1String("isselect") || name == QLatin1String("selected") || name == QLatin1String("ispool"))
        return QStringLiteral("b");
    const QString &type = column.type;
    // The declared type is matched in capitals and DATE/TIME is tested before the numbers:
    // "DATETIME" gives "d", "INTEGER" gives "n", "VARCHAR(20)" gives "".
    if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME")))
        return QStringLiteral("d");
    for (const char *numeric : {"INT", "REAL", "FLOA", "DOUB", "NUM", "DEC", "CURR"}) {
        if (type.contains(QLatin1String(numeric)))
            return QStringLiteral("n");
    }
    return QString();
}

// A bound number from a typed text; invalid when the text is not a number.
QVariant typedNumber(const QString &text)
{
    bool ok = false;
    // Integers are tried first so "12" binds as a whole number; "1.5" falls through to double; ""
    // and "abc" give an invalid QVariant.
    const qlonglong whole = text.toLongLong(&ok);
    if (ok)
        return whole;
    const double real = text.toDouble(&ok);
    return ok ? QVariant(real) : QVariant();
}

// Numbers the contacts of the select (of ContactID, with its bound values)
// 1, 2, ... in its order and every other contact after them in ContactID
// order, in one transaction, by statements over the table.
bool renumberContacts(const QString &firstSelect = QString(), const QVariantList &params = {})
{
    QSqlDatabase db = DataConnection();
    if (!db.isOpen())
        return false;
    // A savepoint rather than a transaction, so the renumbering also nests inside a transaction
    // the connection already has open.
    QSqlQuery control(db);
    if (!control.exec(QStringLiteral("savepoint renumber")))
        return false;
    QSqlQuery query(db);
    // n is INTEGER PRIMARY KEY and the table is emptied first, so ids get n = 1, 2, 3 ... in the
    // order they are inserted.
    bool ok = query.exec(QStringLiteral("create temp table if not exists ChooserOrder "
                                        "(n INTEGER PRIMARY KEY, id INTEGER UNIQUE)")) &&
              query.exec(QStringLiteral("delete from temp.ChooserOrder"));
    if (ok && !firstSelect.isEmpty()) {
        // "insert or ignore" with the UNIQUE id column drops ids the select repeats; the values
        // are bound in the order given.
        ok = query.prepare(QStringLiteral("insert or ignore into temp.ChooserOrder (id) ") + firstSelect);
        for (const QVariant &value : params)
            query.addBindValue(value);
        ok = ok && query.exec();
    }
    // The second insert ignores ids already placed, so the remaining contacts follow the selected
    // ones: a select giving 7, 3 yields 7→1, 3→2, then 1→3, 2→4, 4→5 and so on.
    ok = ok &&
         query.exec(QStringLiteral("insert or ignore into temp.ChooserOrder (id) select ContactID from tablecontacts "
                                   "order by ContactID")) &&
         query.exec(QStringLiteral("update tablecontacts set irow=o.n from temp.ChooserOrder o "
                                   "where o.id=tablecontacts.ContactID")) &&
         query.exec(QStringLiteral("delete from temp.ChooserOrder"));
    // The query's statement is finished before the savepoint is released.
    query.finish();
    if (!ok)
        control.exec(QStringLiteral("rollback to renumber"));
    control.exec(QStringLiteral("release renumber"));
    return ok;
}

// The first contacts a new chooser shows and that select all and invert act
// on before anything else was shown.
SqlCondition firstContacts()
{
    // No bound values; the limit is written into the text.
    return {QStringLiteral("ContactID in (select ContactID from tablecontacts order by ContactID limit %1)")
                .arg(OpenRowLimit),
            {}};
}

int runChooser(TselectFom *chooser)
{
    return ExecModal(*chooser);
}

} // namespace

// ---- the contact grid's model ------------------------------------------------------------

namespace {
// One grid column; its index in GridModel::columns is its grid column.
struct ChooserColumn {
    // data() shows row + 1 for such a column, and sort() ignores it.
    QString field; // empty: the row position
    QString caption;
};
} // namespace

// The contact query's rows, read page by page and sorted by the database
// (the contact book may hold a million rows), with the mark column writing
// through to the database at once.
class TselectFom::GridModel : public QAbstractTableModel {
public:
    explicit GridModel(QObject *parent) : QAbstractTableModel(parent) {}

    // Set by buildGridColumns before open; open maps each entry to a query field.
    QList<ChooserColumn> columns;
    // Called after each single mark change that setMarked stores; the chooser uses it to restart
    // Timer1.
    std::function<void()> markToggled;

    // The contacts that meet the condition (all when it is empty), in the
    // order of the given column.
    bool open(const SqlCondition &condition, int sortColumn, Qt::SortOrder order)
    {
        // The whole view resets, since the row set and the field positions may both change.
        beginResetModel();
        PagedQuery::Statement statement;
        // Every field is read, so field() can fetch any column by name, not only the shown ones.
        statement.selectList = QStringLiteral("*");
        statement.from = QStringLiteral(" from tablecontacts");
        statement.where = condition.text.trimmed();
        statement.params = condition.values;
        statement.order = orderOf(sortColumn, order);
        const bool ok = m_query.open(statement);
        // Field positions are looked up once per open so data() and marked() need no search by
        // name.
        m_contactId = m_query.fieldIndex(QStringLiteral("ContactID"));
        m_mark = m_query.fieldIndex(QStringLiteral("iSselect"));
        m_columnFields.clear();
        for (const ChooserColumn &column : columns)
            m_columnFields << (column.field.isEmpty() ? -1 : m_query.fieldIndex(column.field));
        endResetModel();
        return ok;
    }

    void clear()
    {
        beginResetModel();
        m_query.clear();
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_query.rowCount();
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(columns.size());
    }

    // Looks the field up by name on every call.
    QVariant field(int row, const QString &name) const { return m_query.value(row, m_query.fieldIndex(name)); }
    qint64 contactId(int row) const { return m_query.value(row, m_contactId).toLongLong(); }
    bool marked(int row) const { return m_query.value(row, m_mark).toInt() != 0; }
    // The shown rows that carry a mark (counted by the database).
    int markedCount() const
    {
        // Counted by the database with the open statement's own where and bound values, so rows
        // not yet read count too: a where of "Groupid=4" becomes "(Groupid=4) and iSselect<>0".
        if (!m_query.isOpen())
            return 0;
        const PagedQuery::Statement &s = m_query.statement();
        const QString where = s.where.isEmpty() ? QString() : QLatin1Char('(') + s.where + QStringLiteral(") and ");
        return QueryInteger(QStringLiteral("select count(*) from tablecontacts where ") + where +
                                QStringLiteral("iSselect<>0"),
                            s.params);
    }
    // The ContactIDs of rows first..last in the order shown, as a statement.
    QString rowsSelect(int first, int last, QVariantList *params) const
    {
        // Appends the statement's bound values to params, for the caller to bind after its own.
        return m_query.rangeSelect(QStringLiteral("ContactID"), first, last, params);
    }
    QString orderBy() const { return m_query.orderBy(); }
    const PagedQuery::Statement &statement() const { return m_query.statement(); }

    bool setMarked(int row, bool on)
    {
        // The database is written first; the row in memory changes only when the update succeeded,
        // so the grid never shows a mark that was not stored.
        if (row < 0 || row >= rowCount())
            return false;
        if (!ExecSqlStatement(QStringLiteral("update tablecontacts set iSselect=? where ContactID=?"), false,
                              {on ? 1 : 0, contactId(row)}))
            return false;
        setMarksInMemory(row, row, on);
        if (markToggled)
            markToggled();
        return true;
    }

    // The rows' marks after an update the chooser ran itself: the rows read
    // already change, the others come from the database when shown.
    void setMarksInMemory(int first, int last, bool on)
    {
        // Clamped to the rows present: first -2, last 500 over 100 rows patches rows 0 to 99; with
        // no iSselect field nothing changes.
        first = std::max(first, 0);
        last = std::min(last, rowCount() - 1);
        if (m_mark < 0 || first > last)
            return;
        for (int row = first; row <= last; ++row)
            m_query.patch(row, m_mark, on ? 1 : 0);
        // Only the check state of the mark column changes, so the view repaints just those cells.
        emit dataChanged(index(first, MarkColumn), index(last, MarkColumn), {Qt::CheckStateRole});
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return QVariant();
        const int row = index.row();
        // The mark column has no text, only a check state from iSselect.
        if (index.column() == MarkColumn)
            return role == Qt::CheckStateRole ? QVariant(marked(row) ? Qt::Checked : Qt::Unchecked) : QVariant();
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QVariant();
        const ChooserColumn &column = columns.at(index.column());
        if (column.field.isEmpty())
            return row + 1;
        // A grid column beyond m_columnFields reads field -1.
        return FieldToString(m_query.value(row, m_columnFields.value(index.column(), -1)));
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns.size())
            return columns.at(section).caption;
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Only the mark column is checkable, and no cell is editable, so a click on the box
        // reaches setData and nothing else writes.
        if (index.column() == MarkColumn)
            f |= Qt::ItemIsUserCheckable;
        return f;
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!index.isValid() || index.column() != MarkColumn || role != Qt::CheckStateRole)
            return false;
        // A checkbox click arrives here and goes through setMarked, so it is stored at once.
        return setMarked(index.row(), value.toInt() == Qt::Checked);
    }

    void sort(int column, Qt::SortOrder order) override
    {
        // The position column and a closed query are not sorted; the mark column sorts by
        // iSselect.
        if (!m_query.isOpen() || column < 0 || column >= columns.size() || columns.at(column).field.isEmpty())
            return;
        beginResetModel();
        // The database re-sorts; rows read before are dropped with the reset.
        m_query.setOrder(orderOf(column, order));
        endResetModel();
    }

private:
    // The column's field, then the contact id to tell equal values apart.
    // The grid's fields are columns of TableContacts (buildGridColumns takes
    // them from the table itself).
    QList<PagedOrderTerm> orderOf(int column, Qt::SortOrder order) const
    {
        // Example: column [Name] descending gives "[Name] desc, ContactID asc"; ContactID keeps
        // the order stable among equal names.
        const bool descending = order == Qt::DescendingOrder;
        QList<PagedOrderTerm> terms;
        const QString name = column == MarkColumn ? QStringLiteral("iSselect") : columns.value(column).field;
        // The name is bracket-quoted; a ContactID column adds no term of its own.
        if (!name.isEmpty() && name.compare(QLatin1String("ContactID"), Qt::CaseInsensitive) != 0)
            terms.append({QLatin1Char('[') + name + QLatin1Char(']'), descending});
        // ContactID descends only when it is the sole term, so sorting by ContactID still follows
        // the chosen direction.
        terms.append({QStringLiteral("ContactID"), terms.isEmpty() && descending});
        return terms;
    }

    PagedQuery m_query;
    // Filled by open, one entry per grid column.
    QList<int> m_columnFields; // the query field of each grid column, -1 none
    int m_contactId = -1;
    int m_mark = -1;
};

// ---- the window -------------------------------------------------------------------------

TselectFom::TselectFom(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("selectFom"));
    setWindowTitle(QStringLiteral("查询"));
    // The global pointer is set before any child widget is made.
    selectFom = this;

    // Group tree and its menu.
    TreeView1 = new TCheckTreeview(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    QAction *checkAll = PopupMenu2->addAction(QStringLiteral("全选子组"));
    checkAll->setObjectName(QStringLiteral("SelectSubgroups"));
    QAction *uncheckAll = PopupMenu2->addAction(QStringLiteral("全不选子组"));
    uncheckAll->setObjectName(QStringLiteral("UnselectSubgroups"));
    connect(checkAll, &QAction::triggered, this, [this] { SelectSubgroupsClick(true); });
    connect(uncheckAll, &QAction::triggered, this, [this] { SelectSubgroupsClick(false); });
    // A right click makes the node under the mouse current, so the subgroup commands act on it.
    connect(TreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (QTreeWidgetItem *node = TreeView1->itemAt(pos))
            TreeView1->setCurrentItem(node);
        PopupMenu2->popup(TreeView1->viewport()->mapToGlobal(pos));
    });
    // itemChanged also fires while the tree is loaded or bulk-checked; m_treeBusy holds the
    // re-query back until the caller runs it once.
    connect(TreeView1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *, int) {
        if (!m_treeBusy)
            TreeView1MouseDown();
    });

    // Search area.
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    Label1 = new QLabel(QStringLiteral("查询内容"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label2 = new QLabel(QStringLiteral("到"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    CheckBox1 = new QCheckBox(QStringLiteral("多个号码以逗号隔开"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    DateTimePicker1 = new QDateEdit(this);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    CheckBox2 = new QCheckBox(QStringLiteral("忽略年份"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    // Index 0 ("是") means yes; buildSearch reads it that way.
    ComboBox2->addItems({QStringLiteral("是"), QStringLiteral("否")});
    RadioButton1 = new QRadioButton(QStringLiteral("模糊查询"), this);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("精确查询"), this);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));

    // autoDefault is off so Enter in a search box does not press the focused or last-used button.
    auto button = [this](const char *name, const QString &caption, void (TselectFom::*handler)()) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    Button1 = button("Button1", QStringLiteral("查找"), &TselectFom::Button1Click);
    Button2 = button("Button2", QStringLiteral("确定"), &TselectFom::Button2Click);
    Button3 = button("Button3", QStringLiteral("全选"), &TselectFom::Button3Click);
    Button4 = button("Button4", QStringLiteral("反选"), &TselectFom::Button4Click);
    Button5 = button("Button5", QStringLiteral("删除"), &TselectFom::Button5Click);
    Button6 = button("Button6", QStringLiteral("高级查询"), &TselectFom::Button6Click);
    Button7 = button("Button7", QStringLiteral("编号重排"), &TselectFom::Button7Click);
    Button8 = button("Button8", QStringLiteral("生成拼音码"), &TselectFom::Button8Click);

    auto *search = new QGridLayout;
    search->addWidget(ComboBox1, 0, 0);
    search->addWidget(Label1, 0, 1);
    search->addWidget(Edit1, 0, 2);
    search->addWidget(DateTimePicker1, 0, 3);
    search->addWidget(ComboBox2, 0, 4);
    search->addWidget(Label2, 0, 5);
    search->addWidget(Edit2, 0, 6);
    search->addWidget(Button1, 0, 7);
    search->addWidget(RadioButton1, 1, 0);
    search->addWidget(RadioButton2, 1, 1);
    search->addWidget(CheckBox1, 1, 2);
    search->addWidget(CheckBox2, 1, 3);
    search->addWidget(Button6, 1, 7);

    auto *letters = new QHBoxLayout;
    // The buttons filter by the PYBM prefix in LetterClick; I, U and V get none.
    for (char c = 'A'; c <= 'Z'; ++c) {
        if (c == 'I' || c == 'U' || c == 'V')
            continue;
        const QString letter(QLatin1Char{c});
        auto *b = new QPushButton(letter, this);
        b->setObjectName(QStringLiteral("Letter") + letter);
        b->setAutoDefault(false);
        b->setMaximumWidth(28);
        // Under a skin (which cannot change while this modal window is
        // open) the letters keep room for their text however wide the sides
        // the skin gives buttons; without one they keep the plain look.
        if (!qApp->styleSheet().isEmpty())
            b->setStyleSheet(QStringLiteral("padding-left: 2px; padding-right: 2px;"));
        connect(b, &QPushButton::clicked, this, [this, letter] { LetterClick(letter); });
        letters->addWidget(b);
    }
    letters->addStretch(1);

    // Contact grid and its menu.
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    DBGrid1->verticalHeader()->hide();
    m_model = new GridModel(this);
    // Timer1 is single-shot, so a burst of clicks restarts it and the marked count is queried
    // once, 80 ms after the last one.
    m_model->markToggled = [this] { Timer1->start(); };
    connect(DBGrid1, &QAbstractItemView::clicked, this, &TselectFom::DBGrid1CellClick);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { EditContactClick(); });
    // Header clicks go to DBGrid1TitleClick, which keeps its own direction per column.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TselectFom::DBGrid1TitleClick);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](const char *name, const QString &caption, void (TselectFom::*handler)()) {
        QAction *a = PopupMenu1->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
    };
    item("SelectAbove", QStringLiteral("行上全选"), &TselectFom::SelectAboveClick);
    item("SelectBelow", QStringLiteral("行下全选"), &TselectFom::SelectBelowClick);
    item("UnselectAbove", QStringLiteral("行上全不选"), &TselectFom::UnselectAboveClick);
    item("UnselectBelow", QStringLiteral("行下全不选"), &TselectFom::UnselectBelowClick);
    item("SelectBetween", QStringLiteral("行间全选"), &TselectFom::SelectBetweenClick);
    item("UnselectAll", QStringLiteral("全不选"), &TselectFom::UnselectAllClick);
    PopupMenu1->addSeparator();
    item("EditContact", QStringLiteral("显示/修改"), &TselectFom::EditContactClick);
    QAction *pinyin = PopupMenu1->addAction(QStringLiteral("生成拼音码"));
    pinyin->setObjectName(QStringLiteral("MakePinyin"));
    // Unlike Button8, the menu command first asks for a grid with rows.
    connect(pinyin, &QAction::triggered, this, [this] {
        if (gridHasRows())
            Button8Click();
    });
    item("Export", QStringLiteral("导出"), &TselectFom::ExportClick);
    // A right click moves the current row, which the row-range commands start from.
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex at = DBGrid1->indexAt(pos);
        if (at.isValid())
            DBGrid1->setCurrentIndex(at);
        PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(pos));
    });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(80);
    connect(Timer1, &QTimer::timeout, this, &TselectFom::Timer1Timer);

    LabelRowCount = new QLabel(QStringLiteral("0"), this);
    LabelRowCount->setObjectName(QStringLiteral("LabelRowCount"));
    LabelSelectedCount = new QLabel(QStringLiteral("0"), this);
    LabelSelectedCount->setObjectName(QStringLiteral("LabelSelectedCount"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    auto *counts = new QHBoxLayout;
    counts->addWidget(new QLabel(QStringLiteral("记录数:"), this));
    counts->addWidget(LabelRowCount);
    counts->addWidget(new QLabel(QStringLiteral("已选择:"), this));
    counts->addWidget(LabelSelectedCount);
    counts->addStretch(1);
    // These buttons sit after the counts in this order.
    for (QPushButton *b : {Button3, Button4, Button7, Button8, Button5, Button2})
        counts->addWidget(b);

    auto *right = new QVBoxLayout;
    right->addLayout(search);
    right->addLayout(letters);
    right->addWidget(DBGrid1, 1);
    right->addLayout(counts);
    auto *body = new QHBoxLayout;
    body->addWidget(TreeView1, 1);
    body->addLayout(right, 4);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(StatusBar1);
    resize(960, 620);

    // Creation: today in the date picker, contacts without a number get one,
    // no contact is marked, the grid follows the contact view.
    DateTimePicker1->setDate(QDate::currentDate());
    ChunkSize = 1000;
    bool ok = false;
    // Numbers are assigned only when some contact lacks one; a failed query skips renumbering.
    const QString unnumbered =
        QueryString(QStringLiteral("select ContactID from tablecontacts where irow is null limit 1"), {}, &ok);
    if (ok && !unnumbered.isEmpty())
        renumberContacts();
    // Marks left by an earlier chooser are cleared, so the count starts at 0.
    clearMarks();
    // Columns are set before the model reaches the view, and widths after, since setColumnWidth
    // needs the model's columns.
    buildGridColumns();
    DBGrid1->setModel(m_model);
    DBGrid1->setColumnHidden(PositionColumn, true);
    DBGrid1->setColumnWidth(MarkColumn, 44);
    DBGrid1->setColumnWidth(NumberColumn, 60);
    DBGrid1->setColumnWidth(PositionColumn, 60);
    // Stored widths run after the fixed ones and so override them.
    applyColumnWidths();
    openContacts(firstContacts());
}

TselectFom::~TselectFom() = default;

void TselectFom::buildGridColumns()
{
    // Fixed columns; view fields that repeat iSselect or iRow are skipped below.
    QList<ChooserColumn> columns{{QStringLiteral("iSselect"), QStringLiteral("选择")},
                              {QStringLiteral("iRow"), NumberEntry},
                              {QString(), QStringLiteral("序号")}};
    int viewId = Form1 ? Form1->CurrentViewId : 0;
    if (viewId <= 0) {
        bool ok = false;
        // A view id that is not a positive number, such as "abc", falls back to DefaultViewId.
        viewId = QueryString(QStringLiteral("select value from tParamSet where name=?"), {QStringLiteral("defaultview")})
                     .trimmed()
                     .toInt(&ok);
        if (!ok || viewId <= 0)
            viewId = DefaultViewId;
    }
    const QList<ContactTableColumn> table = ContactTableColumns();
    QSqlQuery query(DataConnection());
    query.prepare(QStringLiteral(
        "select visible,columnname,displayName from tGridViewSetFields where gridviewid=? order by colposition"));
    query.addBindValue(viewId);
    if (query.exec()) {
        while (query.next()) {
            // Columns the view hides are left out entirely.
            if (query.value(0).toInt() == 0)
                continue;
            const QString wanted = query.value(1).toString();
            const auto found = std::find_if(table.begin(), table.end(), [&](const ContactTableColumn &c) {
                return c.name.compare(wanted, Qt::CaseInsensitive) == 0;
            });
            // A view column missing from TableContacts is dropped; a kept one takes the table's
            // spelling of its name.
            if (found == table.end())
                continue;
            // Each field appears at most once, however often the view lists it.
            const bool taken = std::any_of(columns.begin(), columns.end(), [&](const ChooserColumn &c) {
                return c.field.compare(found->name, Qt::CaseInsensitive) == 0;
            });
            if (!taken)
                columns.append({found->name, query.value(2).toString()});
        }
    }
    m_model->columns = columns;
}

void TselectFom::applyColumnWidths()
{
    const QString widths = QueryString(QStringLiteral("select value from tParamSet where name=? and memo='SysSet'"),
                                       {QStringLiteral("ContactWidth")});
    // Entry i sets grid column i: "44,60,,120" sets columns 0, 1 and 3, skips the empty entry and
    // ignores entries past the last column.
    const QStringList list = widths.split(QLatin1Char(','));
    for (int i = 0; i < list.size() && i < m_model->columnCount(); ++i) {
        bool ok = false;
        const int width = list.at(i).trimmed().toInt(&ok);
        if (ok && width > 0)
            DBGrid1->setColumnWidth(i, width);
    }
}

void TselectFom::fillFieldBox()
{
    // m_fields is kept index for index with ComboBox1, so an index picks its ChooserField.
    m_fields.clear();
    m_fields.append({AllEntry, QString(), QString()});
    m_fields.append({NumberEntry, QStringLiteral("iRow"), QStringLiteral("n")});
    const QList<ContactTableColumn> table = ContactTableColumns();
    for (int i = FirstViewColumn; i < m_model->columns.size(); ++i) {
        const ChooserColumn &column = m_model->columns.at(i);
        // View columns hidden in the grid get no entry.
        if (DBGrid1->isColumnHidden(i))
            continue;
        QString kind;
        for (const ContactTableColumn &c : table) {
            if (c.name.compare(column.field, Qt::CaseInsensitive) == 0)
                kind = columnKind(c);
        }
        m_fields.append({column.caption, column.field, kind});
    }
    // Refilling the box fires no ComboBox1Change; FormShow calls it once afterwards.
    const QSignalBlocker block(ComboBox1);
    ComboBox1->clear();
    for (const ChooserField &f : m_fields)
        ComboBox1->addItem(f.caption);
    ComboBox1->setCurrentIndex(0);
}

void TselectFom::showEvent(QShowEvent *event)
{
    // FormShow runs on the first show only.
    if (!m_shown)
        FormShow();
    QDialog::showEvent(event);
}

void TselectFom::FormShow()
{
    if (m_shown)
        return;
    m_shown = true;
    fillFieldBox();
    // UniqueConnection keeps a repeated call from adding a second connection.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TselectFom::ComboBox1Change, Qt::UniqueConnection);
    ComboBox1Change();

    // Check changes while the tree loads don't re-query; the grid keeps the first contacts until
    // the user changes the tree.
    m_treeBusy = true;
    QTreeWidgetItem *root = TreeView1->LoadGroups();
    TreeView1->SetChecked(root, true);
    TreeView1->setCurrentItem(root);
    root->setExpanded(true);
    const int current = Form1 ? Form1->CurrentNodeData : 0;
    // Besides the root, every node carrying the main form's current group id is checked as well.
    if (current != ContactRootGroupId) {
        for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
            if ((*it) != root && (*it)->data(0, Qt::UserRole).toInt() == current)
                TreeView1->SetChecked(*it, true);
        }
    }
    m_treeBusy = false;
    SelFind();
}

// ---- group tree ----

void TselectFom::TreeView1MouseDown()
{
    // The root or no check shows all contacts; otherwise the checked groups' ids are ORed: groups
    // 4 and 9 give "Groupid=4 or Groupid=9".
    LastAction = 2;
    LabelSelectedCount->setText(QStringLiteral("0"));
    QString condition;
    QStringList parts;
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
        if (!TreeView1->IsChecked(*it))
            continue;
        // A checked root means all contacts, however the other nodes are checked.
        if (!(*it)->parent()) {
            condition = QStringLiteral("1=1");
            break;
        }
        // Ids go in as integers, so the text holds only digits.
        parts << QStringLiteral("Groupid=") + QString::number((*it)->data(0, Qt::UserRole).toInt());
    }
    if (condition.isEmpty())
        condition = parts.join(QStringLiteral(" or "));
    // An unchanged group filter keeps the grid and its marks; the all-contacts case always
    // reloads.
    if (condition == GroupCondition && condition != QLatin1String("1=1"))
        return;
    GroupCondition = condition;
    // Marks go whenever the group filter changes.
    clearMarks();
    if (condition.isEmpty() || condition == QLatin1String("1=1")) {
        // All contacts are shown, and select all and invert work on them all.
        openContacts(SqlCondition());
        LastCondition = {QStringLiteral("1=1"), {}};
    } else {
        // One row per contact, however many of the checked groups hold it.
        LastCondition = {QStringLiteral("ContactID in (select ContactID from GrpConRelation where (") + condition +
                             QStringLiteral("))"),
                         {}};
        openContacts(LastCondition);
    }
    SelFind();
}

// The whole subtree is checked under m_treeBusy, then one query runs for the result.
void TselectFom::SelectSubgroupsClick(bool checked)
{
    m_treeBusy = true;
    TreeView1->SetCheckedAll(TreeView1->currentItem(), checked);
    m_treeBusy = false;
    TreeView1MouseDown();
}

// ---- field box and search ----

QString TselectFom::currentKind() const
{
    // An index outside m_fields gives an empty kind, the text search.
    return m_fields.value(ComboBox1->currentIndex()).kind;
}

void TselectFom::ComboBox1Change()
{
    const int entry = ComboBox1->currentIndex();
    // Entry 1 is the number range, shown as "从" … "到".
    const bool number = entry == 1;
    Label1->setText(number ? QStringLiteral("从") : QStringLiteral("查询内容"));
    Label2->setVisible(number);
    Edit2->setVisible(number);
    CountSelected();
    const QString kind = currentKind();
    const bool text = kind.isEmpty() || kind == QLatin1String("n");
    Edit1->setVisible(text);
    // The comma list is offered only for real columns of text or numbers, not entries 0 and 1.
    CheckBox1->setVisible(text && entry > 1);
    DateTimePicker1->setVisible(kind == QLatin1String("d"));
    CheckBox2->setVisible(kind == QLatin1String("d"));
    ComboBox2->setVisible(kind == QLatin1String("b"));
    // The yes/no box restarts at "是" each time such a column is chosen.
    if (kind == QLatin1String("b"))
        ComboBox2->setCurrentIndex(0);
    // Entry 0, or no entry, searches ContactName.
    SearchField = entry <= 0 ? QStringLiteral("ContactName") : m_fields.value(entry).column;
}

bool BuildContactSearch(const ContactSearch &search, SqlCondition &where)
{
    where.clear();
    const QString text = search.text.trimmed();
    const QString field = QLatin1Char('[') + search.column + QLatin1Char(']');
    // Appends one test with its bound value; fuzzy wraps the value as "%text%", exact binds it as
    // typed.
    auto match = [&](const QString &column, const QString &value) {
        where.text += column + (search.fuzzy ? QStringLiteral(" like ?") : QStringLiteral(" = ?"));
        where.values << (search.fuzzy ? QLatin1Char('%') + value + QLatin1Char('%') : value);
    };

    switch (search.entry) {
    case ContactSearch::AnyText: {
        // An empty text over all columns matches every contact.
        if (text.isEmpty()) {
            where.text = QStringLiteral("1=1");
            return true;
        }
        QStringList parts;
        for (const ContactTableColumn &c : ContactTableColumns()) {
            // Each text column adds its test, which is cut back off where.text into parts while
            // its value stays in where.values, so values and "?" keep one order: columns Name and
            // Memo with "li" give "([Name] like ? or [Memo] like ?)" and "%li%" twice.
            if (columnKind(c).isEmpty()) {
                const qsizetype before = where.text.size();
                match(QLatin1Char('[') + c.name + QLatin1Char(']'), text);
                parts << where.text.mid(before);
                where.text.truncate(before);
            }
        }
        where.text = QLatin1Char('(') + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
        return true;
    }
    case ContactSearch::NumberRange: {
        // A bound that is not a number finds nothing.
        const QString fromText = text, toText = search.text2.trimmed();
        const QVariant from = typedNumber(fromText), to = typedNumber(toText);
        // Examples: "5" and "" give iRow >= 5; "" and "9" give iRow <= 9; "a" and "9" give 0=1;
        // both empty give 1=1.
        if ((!fromText.isEmpty() && !from.isValid()) || (!toText.isEmpty() && !to.isValid()))
            where.text = QStringLiteral("0=1");
        else if (from.isValid() && to.isValid())
            where = {QStringLiteral("iRow between ? and ?"), {from, to}};
        else if (to.isValid())
            where = {QStringLiteral("iRow <= ?"), {to}};
        else if (from.isValid())
            where = {QStringLiteral("iRow >= ?"), {from}};
        else
            where.text = QStringLiteral("1=1");
        return true;
    }
    case ContactSearch::Column:
        break;
    }
    if (search.kind == QLatin1String("d")) {
        // Only month and day are compared, so a stored value matches in any year.
        if (search.ignoreYear)
            where = {QStringLiteral("strftime('%m-%d',") + field + QStringLiteral(")=?"),
                     {search.date.toString(QStringLiteral("MM-dd"))}};
        else
            where = {QStringLiteral("date(") + field + QStringLiteral(")=?"),
                     {search.date.toString(QStringLiteral("yyyy-MM-dd"))}};
        return true;
    }
    if (search.kind == QLatin1String("b")) {
        where.text = QStringLiteral("coalesce(") + field + (search.yes ? QStringLiteral(",0)<>0") : QStringLiteral(",0)=0"));
        return true;
    }
    // An empty text on a text or number column is the one case that returns false.
    if (text.isEmpty())
        return false;
    if (search.commaList) {
        // Several exact values, separated by "," or "，".
        QStringList placeholders;
        // Splits on ASCII or full-width commas and drops blank pieces: "138, ,139，" gives "in
        // (?,?)" with 138 and 139; all blank gives 0=1. The list is always exact.
        const QStringList pieces = text.split(QRegularExpression(QStringLiteral("[,，]")));
        for (const QString &piece : pieces) {
            if (piece.trimmed().isEmpty())
                continue;
            placeholders << QStringLiteral("?");
            where.values << piece.trimmed();
        }
        where.text = placeholders.isEmpty() ? QStringLiteral("0=1")
                                            : field + QStringLiteral(" in (") + placeholders.join(QLatin1Char(',')) +
                                                  QLatin1Char(')');
        return true;
    }
    match(field, text);
    return true;
}

bool TselectFom::buildSearch(SqlCondition &where)
{
    ContactSearch search;
    const int entry = ComboBox1->currentIndex();
    search.entry = entry <= 0 ? ContactSearch::AnyText
                              : (entry == 1 ? ContactSearch::NumberRange : ContactSearch::Column);
    search.column = SearchField;
    search.kind = currentKind();
    search.text = Edit1->text();
    search.text2 = Edit2->text();
    search.fuzzy = RadioButton1->isChecked();
    search.commaList = CheckBox1->isChecked();
    search.date = DateTimePicker1->date();
    search.ignoreYear = CheckBox2->isChecked();
    search.yes = ComboBox2->currentIndex() == 0;
    // Only a missing search text fails; every other case yields a condition.
    if (BuildContactSearch(search, where))
        return true;
    MsgBox::Show(QStringLiteral("请填写查询内容!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
    return false;
}

void TselectFom::Button1Click()
{
    SqlCondition where;
    // A condition handed in through ExternalCondition is used once, in place of the search boxes,
    // then cleared.
    if (!ExternalCondition.isEmpty()) {
        where = ExternalCondition;
        ExternalCondition.clear();
    } else if (!buildSearch(where)) {
        return;
    }
    LastAction = 1;
    LabelRowCount->setText(QStringLiteral("0"));
    LabelSelectedCount->setText(QStringLiteral("0"));
    clearMarks();
    SqlCondition condition = where;
    // A group filter narrows the search to contacts of the checked groups.
    if (!GroupCondition.isEmpty() && GroupCondition != QLatin1String("1=1"))
        condition.text = QLatin1Char('(') + where.text +
                         QStringLiteral(") and ContactID in (select ContactID from GrpConRelation where (") +
                         GroupCondition + QStringLiteral("))");
    // LastCondition becomes the combined filter, so select all and invert act on the rows this
    // search shows.
    LastCondition = condition;
    // A statement that fails leaves the grid empty, without a message.
    openContacts(condition);
    SelFind();
}

// ---- marking ----

void TselectFom::clearMarks()
{
    // Only marked rows are written.
    ExecSqlStatement(QStringLiteral("update tablecontacts set iSselect=0 where iSselect<>0"));
}

int TselectFom::CountSelected()
{
    // Counts marks across the whole table, not only the rows shown.
    const int n = QueryInteger(QStringLiteral("select count(*) as checkedi from tablecontacts where iSselect<>0"));
    LabelSelectedCount->setText(QString::number(n));
    return n;
}

void TselectFom::SelectNO()
{
    CountSelected();
}

void TselectFom::Timer1Timer()
{
    Timer1->stop();
    CountSelected();
}

void TselectFom::DBGrid1CellClick(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // RangeAnchor is 1-based, with 0 for none: the first click after a reset records the anchor
    // that "行间全选" uses.
    if (RangeAnchor == 0)
        RangeAnchor = index.row() + 1;
    // In the mark column the grid toggles the box itself.
    if (index.column() != MarkColumn)
        m_model->setMarked(index.row(), !m_model->marked(index.row()));
}

void TselectFom::DBGrid1TitleClick(int column)
{
    // Each column keeps its own direction, and its first click sorts descending, the next
    // ascending.
    const bool descending = !m_sortDescending.value(column, false);
    m_sortDescending[column] = descending;
    m_model->sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    DBGrid1->horizontalHeader()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TselectFom::Button3Click()
{
    // Before any filter is chosen, the first contacts the grid opened with are marked.
    const SqlCondition condition = LastCondition.isEmpty() ? firstContacts() : LastCondition;
    ExecSqlStatement(QStringLiteral("update tablecontacts set iSselect=1 where ") + condition.text, false,
                     condition.values);
    // The grid is reread to pick up marks written by the update.
    reopen();
    LabelSelectedCount->setText(QString::number(m_model->rowCount()));
}

void TselectFom::Button4Click()
{
    const SqlCondition condition = LastCondition.isEmpty() ? firstContacts() : LastCondition;
    // Null counts as unmarked, so it turns to 1.
    ExecSqlStatement(QStringLiteral("update tablecontacts set iSselect=case when coalesce(iSselect,0)<>0 then 0 else 1 "
                                    "end where ") +
                         condition.text,
                     false, condition.values);
    reopen();
    // The count comes from the database over the shown filter.
    LabelSelectedCount->setText(QString::number(m_model->markedCount()));
}

bool TselectFom::gridHasRows()
{
    if (m_model->rowCount() > 0)
        return true;
    MsgBox::Show(NoData, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
    return false;
}

// Marks rows first to last (inclusive, in shown order) with one update, then recounts.
void TselectFom::markRows(int first, int last, bool mark)
{
    StatusBar1->showMessage(QStringLiteral("正在处理,请稍等..."));
    // One statement over the rows' ids in the order shown: the ids are
    // chosen before any mark changes, so a grid sorted by the mark keeps
    // the range the user picked.
    QVariantList range;
    const QString rows = m_model->rowsSelect(first, last, &range);
    // The mark is bound first, then the range's values, matching the order of "?" in the
    // statement.
    QVariantList values{mark ? 1 : 0};
    values << range;
    if (ExecSqlStatement(QStringLiteral("update tablecontacts set iSselect=? where ContactID in (") + rows +
                             QLatin1Char(')'),
                         false, values))
        m_model->setMarksInMemory(first, last, mark);
    StatusBar1->showMessage(QStringLiteral("处理完毕"));
    SelectNO();
}

static int currentRow(QTableView *grid)
{
    const QModelIndex current = grid->currentIndex();
    // With no current row, commands start from row 0.
    return current.isValid() ? current.row() : 0;
}

void TselectFom::SelectAboveClick()
{
    if (!gridHasRows())
        return;
    const int row = currentRow(DBGrid1);
    // Marks rows 0 to the current row inclusive; on row 0 nothing happens.
    if (row > 0)
        markRows(0, row, true);
}

void TselectFom::SelectBelowClick()
{
    if (!gridHasRows())
        return;
    const int row = currentRow(DBGrid1);
    // Marks the current row to the last; on the last row nothing happens.
    if (row < m_model->rowCount() - 1)
        markRows(row, m_model->rowCount() - 1, true);
}

void TselectFom::UnselectAboveClick()
{
    if (gridHasRows())
        markRows(0, currentRow(DBGrid1), false);
}

void TselectFom::UnselectBelowClick()
{
    if (gridHasRows())
        markRows(currentRow(DBGrid1), m_model->rowCount() - 1, false);
}

void TselectFom::SelectBetweenClick()
{
    if (!gridHasRows())
        return;
    RangeMode = true;
    if (RangeAnchor > 0) {
        // The anchor is clamped to the rows shown and made 0-based: anchor 3 with current row 7
        // marks rows 2 to 7; either order works.
        const int anchor = std::min(RangeAnchor, m_model->rowCount()) - 1;
        const int row = currentRow(DBGrid1);
        markRows(std::min(anchor, row), std::max(anchor, row), true);
    }
    // Whether or not an anchor existed, it is reset so the next click sets a new one.
    RangeAnchor = 0;
    RangeMode = false;
}

void TselectFom::UnselectAllClick()
{
    if (!gridHasRows())
        return;
    StatusBar1->showMessage(QStringLiteral("正在处理,请稍等..."));
    // Clears every marked contact in the table, shown or not.
    if (ExecSqlStatement(QStringLiteral("update tablecontacts set iSselect=0 where iSselect<>0")))
        m_model->setMarksInMemory(0, m_model->rowCount() - 1, false);
    StatusBar1->showMessage(QStringLiteral("处理完毕"));
    SelectNO();
}

void TselectFom::EditContactClick()
{
    if (!gridHasRows())
        return;
    const int row = currentRow(DBGrid1);
    EditContactId = int(m_model->contactId(row));
    TContactListsForm::EditFromChooser(EditContactId);
    // The grid is reread for the edit and keeps the current row when it still exists.
    reopen(true);
}

void TselectFom::ExportClick()
{
    if (!gridHasRows() || !CheckRight(4))
        return;
    // Nothing is exported without the main window.
    if (TForm1 *main = MainWindow())
        main->ExportGridToExcel(DBGrid1, 0);
}

void TselectFom::LetterClick(const QString &letter)
{
    clearMarks();
    LabelSelectedCount->setText(QStringLiteral("0"));
    // Filters by pinyin prefix ("B" gives "B%") and replaces any group or search filter.
    LastCondition = {QStringLiteral("PYBM like ?"), {letter + QLatin1Char('%')}};
    openContacts(LastCondition);
    SelFind();
}

// ---- commands ----

void TselectFom::Button5Click()
{
    if (!CheckRight(2))
        return;
    // The prompt counts every marked contact in the table.
    const int n = CountSelected();
    if (MsgBox::Show(QStringLiteral("是否删除所选") + QString::number(n) + QStringLiteral("条数据？"),
                     QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Question, this) != MsgBox::IdOk)
        return;
    // The marked contacts leave the contact book; their group memberships go
    // with them, in the same statement (the database's trigger
    // tr_TableContacts_memberships, which a database made before it gains at
    // opening).
    ExecSqlStatement(QStringLiteral("delete from tablecontacts where iSselect<>0"));
    reopen();
    SelFind();
    CountSelected();
}

void TselectFom::Button6Click()
{
    // The query window in contact mode.
    RecordListKind = QStringLiteral("contact");
    // The query window runs modally on the stack and is gone when this returns.
    Tsendhisselectform window(this);
    window.runModal();
}

void TselectFom::Button7Click()
{
    Renumbered = true;
    // After renumbering, the position column is shown instead of the number column.
    DBGrid1->setColumnHidden(NumberColumn, true);
    DBGrid1->setColumnHidden(PositionColumn, false);
    QVariantList params;
    // The shown rows, in their shown order, become 1, 2, 3 ...; every other contact follows in
    // ContactID order.
    const QString shown = m_model->rowsSelect(0, m_model->rowCount() - 1, &params);
    if (!renumberContacts(shown, params))
        MsgBox::Show(QStringLiteral("操作失败"));
    reopen();
}

void TselectFom::Button8Click()
{
    QList<QPair<qint64, QString>> initials;
    {
        QSqlQuery query(DataConnection());
        query.setForwardOnly(true);
        if (query.exec(QStringLiteral(
                "select ContactID, ContactName from tablecontacts where PYBM is null and ContactName is not null"))) {
            while (query.next()) {
                const QString name = query.value(1).toString().trimmed();
                if (name.isEmpty())
                    continue;
                // Only the name's first character is used; a character without an initial stores "
                // ", which is not null, so the row is not picked again; blank names stay null.
                const QString initial = PinyinInitial(name.left(1));
                initials.append({query.value(0).toLongLong(), initial.isEmpty() ? QStringLiteral(" ") : initial});
            }
        }
    }
    QSqlDatabase db = DataConnection();
    // The updates share a transaction only when one could begin here; otherwise each update stands
    // on its own.
    const bool own = db.transaction();
    bool ok = true;
    for (const auto &[id, initial] : initials) {
        ok = ExecSqlStatement(QStringLiteral("update tablecontacts set PYBM=? where ContactID=?"), false, {initial, id});
        if (!ok)
            break;
    }
    if (own) {
        if (ok)
            ok = db.commit();
        if (!ok)
            db.rollback();
    }
    // Success is announced; a failure shows nothing.
    if (ok)
        MsgBox::Show(QStringLiteral("操作完成！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
}

void TselectFom::Button2Click()
{
    if (CountSelected() == 0) {
        MsgBox::Show(QStringLiteral("请选择要发送的手机号码!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information,
                     this);
        return;
    }
    // No count is queried after the window closes.
    Timer1->stop();
    bool senderOpen = !SenderWindow.isNull();
    if (!senderOpen)
        senderOpen = TSendSMSProcessForm::ComposeWindow || TSendSMSProcessForm::TaskWizard;
    // Read by ChooseRecipients after the modal run.
    Accepted = true;
    if (!senderOpen) {
        // No sender to receive the contacts: a new compose window does.
        const QStringList columns = RecipientPhoneColumns();
        // Not owned by the chooser, which is freed before its opener shows the window.
        auto *compose = new TSendSMSForm(nullptr, -1);
        compose->ComposeMode = ComposeModeForSend;
        ComposeWindow = compose;
        if (ComposeWindow)
            ComposeWindow->setEnabled(false);
        // The compose window is disabled while the marked contacts are staged.
        HandOverMarkedContacts(columns);
        m_model->clear();
        if (ComposeWindow)
            ComposeWindow->setEnabled(true);
    }
    // The chooser closes in both cases.
    accept();
}

// ---- hand-over ----

int TselectFom::HandOverMarkedContacts(const QStringList &columns)
{
    // A fresh progress window for this hand-over; it is freed again at the end.
    FreePoolProcessForm();
    QPointer<TPoolProcessForm> progress = EnsurePoolProcessForm();
    progress->setWindowTitle(QStringLiteral("进度"));
    progress->Label1->setText(QStringLiteral("请稍候..."));
    progress->ProgressBar1->setRange(0, 100);
    progress->ProgressBar1->setValue(0);
    progress->show();

    int staged = 0;
    const int count = int(columns.size());
    for (int i = 0; i < count; ++i) {
        // A QPointer, so a progress window closed meanwhile stops the loop instead of being used.
        if (!progress || progress->ShouldStop())
            break;
        const int n = StageMarkedContacts(columns.at(i), [&](int done, int total) {
            // Overall percent over all columns: with 2 columns, column 1 at 50 of 100 gives (100 +
            // 50) / 2 = 75; false from Step stops the staging.
            return progress && progress->Step((i * 100 + done * 100 / std::max(total, 1)) / count);
        });
        // A negative result adds nothing to the total.
        staged += std::max(n, 0);
        if (!progress || !progress->Step((i + 1) * 100 / count))
            break;
    }
    if (progress)
        progress->ProgressBar1->setValue(100);
    FreePoolProcessForm();
    return staged;
}

int TselectFom::ChooseRecipients(QWidget *sender, const QStringList &columns)
{
    auto *chooser = new TselectFom(sender);
    chooser->SenderWindow = sender;
    runChooser(chooser);
    // -1 means the chooser was not accepted and nothing was staged.
    int staged = -1;
    if (chooser->Accepted) {
        if (sender)
            sender->setEnabled(false);
        // The sender is disabled while staging; no columns given means the recipient phone
        // columns.
        staged = HandOverMarkedContacts(columns.isEmpty() ? RecipientPhoneColumns() : columns);
        if (sender)
            sender->setEnabled(true);
    }
    // The chooser is freed here, after its modal run and the hand-over.
    delete chooser;
    return staged;
}

QWidget *TselectFom::ChooseForNewSend(QWidget *owner)
{
    // Staging is emptied before the chooser opens, so a new send starts without recipients.
    ClearStaging();
    auto *chooser = new TselectFom(owner);
    chooser->Button2->setText(QStringLiteral("发送短信"));
    runChooser(chooser);
    // The compose window made by "发送短信", or null when none was made or it was already freed.
    QPointer<QWidget> compose = chooser->ComposeWindow;
    delete chooser;
    return compose;
}

// ---- grid ----

bool TselectFom::openContacts(const SqlCondition &condition)
{
    // Kept for reopen, which rereads the same rows after marks or contacts change.
    m_shownCondition = condition;
    // The grid keeps the contacts in the order of their numbers.
    const bool opened = m_model->open(condition, NumberColumn, Qt::AscendingOrder);
    FitRowNumberColumn(DBGrid1, PositionColumn, m_model->rowCount());
    return opened;
}

void TselectFom::reopen(bool keepRow)
{
    const QModelIndex current = DBGrid1->currentIndex();
    openContacts(m_shownCondition);
    // The old row is restored only if the reread grid still has it.
    if (keepRow && current.isValid() && current.row() < m_model->rowCount())
        DBGrid1->setCurrentIndex(m_model->index(current.row(), current.column()));
}

void TselectFom::SelFind()
{
    LabelRowCount->setText(QString::number(m_model->rowCount()));
}

QList<qint64> TselectFom::ShownContactIds() const
{
    QList<qint64> ids;
    // Asks for every row's id, so on a large grid it reads the whole result.
    for (int row = 0; row < m_model->rowCount(); ++row)
        ids << m_model->contactId(row);
    return ids;
}

int TselectFom::ShownRowCount() const
{
    return m_model->rowCount();
}
