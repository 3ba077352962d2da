/*
 * Reads and writes phrase groups (SMTemplateGrp, a tree linked through SMTEMPPARID) and phrases
 * (SMTemplateCont, each filed under a group through SMTMPGRPID) over the data connection, and
 * shows them in a modal dialog. The dialog's tree has two roots whose ids are root codes, with the
 * stored groups loaded recursively beneath each. Choosing a node fills the grid through
 * showPhrases, and clicking a row copies its text into the phrase box. "选择" then either hands that
 * text to the caller's PhraseChosen callback or opens the send window with it. m_building is set
 * while the code itself builds or edits tree items, so the tree's change signals neither reload
 * the grid nor start a rename. ShowPhraseLibrary creates, runs and deletes the dialog.
 */
#include "sending/phraselibrary.h"

#include "data/datamodule.h"
#include "delphiformat.h"
#include "messagebox.h"
#include "widgets/modalwindows.h"
#include "sending/composewindow.h"
#include "widgets/typedwork.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

// A QPointer, so it reads null again once ShowPhraseLibrary deletes the dialog.
QPointer<TSmcontFom> SmcontFom;

namespace {

const QString ReadFailed = QStringLiteral("读表失败");
const QString StatementFailed = QStringLiteral("操作失败");
const QString CommonRootText = QStringLiteral("常用短语");
const QString CustomRootText = QStringLiteral("自定义分组");
// The stored name of a group node, to which a refused rename returns.
constexpr int NameRole = Qt::UserRole + 1;

// Binds the parameters positionally, in list order, to the statement's ? marks. Returns false if
// either prepare or exec fails, and leaves the error on the query; the callers show their own
// message.
bool run(QSqlQuery &query, const QString &sql, const QVariantList &params)
{
    if (!query.prepare(sql))
        return false;
    for (const QVariant &v : params)
        query.addBindValue(v);
    return query.exec();
}

// Expects the statement to yield id, text and creation time, in that order. A failed read shows
// ReadFailed once and returns an empty list, so to its callers it looks like an empty group.
QList<PhraseRow> readPhrases(const QString &sql, const QVariantList &params)
{
    QList<PhraseRow> rows;
    QSqlQuery query(DataConnection());
    if (!run(query, sql, params)) {
        MsgBox::Show(ReadFailed);
        return rows;
    }
    while (query.next())
        rows.append({query.value(0).toInt(), query.value(1).toString(), FieldToString(query.value(2))});
    return rows;
}

// Depth first: reads all direct children of parentId in id order, then recurses into each one.
// seen is shared by the whole walk, so a group reached a second time is skipped, whether through a
// cycle in SMTEMPPARID or a duplicate link. This also bounds the recursion. A read error drops
// only that level's groups.
QList<PhraseGroup> loadGroups(int parentId, QSet<int> &seen)
{
    QList<PhraseGroup> groups;
    QSqlQuery query(DataConnection());
    if (!run(query, QStringLiteral("select SMTEMPID, SMTEMPNAME from SMTemplateGrp where SMTEMPPARID=? order by SMTEMPID"),
             {parentId})) {
        MsgBox::Show(ReadFailed);
        return groups;
    }
    while (query.next()) {
        const int id = query.value(0).toInt();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        groups.append({id, query.value(1).toString(), {}});
    }
    for (PhraseGroup &g : groups) {
        // A group whose id is a root code would list the root's groups again.
        if (!PhraseLibrary::IsRoot(g.id) && g.id != 0)
            g.children = loadGroups(g.id, seen);
    }
    return groups;
}

// Appends the ids in pre-order, each parent before its children; for example, group 5 with child 7
// appends 5, 7.
void collectSubtree(const QList<PhraseGroup> &groups, QVariantList &ids)
{
    for (const PhraseGroup &g : groups) {
        ids << g.id;
        collectSubtree(g.children, ids);
    }
}

// For example, n = 3 gives "?,?,?". DeleteGroup always passes at least one.
QString placeholders(int n)
{
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

} // namespace

// ---- the tables ---------------------------------------------------------------------------

QList<PhraseGroup> PhraseLibrary::Groups(int parentId)
{
    // A fresh seen set for each call, so every call walks the subtree from scratch.
    QSet<int> seen;
    return loadGroups(parentId, seen);
}

// The name is trimmed, and a blank name returns -1 without touching the table. On success, returns
// the new row's id as reported by the driver through lastInsertId.
int PhraseLibrary::AddGroup(const QString &name, int parentId)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return -1;
    QSqlQuery query(DataConnection());
    if (!run(query, QStringLiteral("insert into SMTemplateGrp (SMTEMPNAME,SMTEMPPARID) values (?,?)"), {trimmed, parentId})) {
        MsgBox::Show(StatementFailed);
        return -1;
    }
    return query.lastInsertId().toInt();
}

// Roots and blank names are refused without a message. Returns true only when the update reports a
// changed row, so an unknown id also gives false.
bool PhraseLibrary::RenameGroup(int id, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (IsRoot(id) || trimmed.isEmpty())
        return false;
    QSqlQuery query(DataConnection());
    if (!run(query, QStringLiteral("update SMTemplateGrp set SMTEMPNAME=? where SMTEMPID=?"), {trimmed, id})) {
        MsgBox::Show(StatementFailed);
        return false;
    }
    return query.numRowsAffected() > 0;
}

// Collects the group and its whole subtree, then deletes in one transaction: first the phrases
// filed under any of those groups, then the groups themselves. For example, deleting 5 with child
// 7 binds (5,7) to "in (?,?)" in both statements. If the transaction can't start, nothing is
// deleted and false is returned.
bool PhraseLibrary::DeleteGroup(int id)
{
    if (IsRoot(id))
        return false;
    QVariantList ids{id};
    collectSubtree(Groups(id), ids);
    const QString in = placeholders(int(ids.size()));

    QSqlDatabase database = DataConnection();
    if (!database.transaction())
        return false;
    QSqlQuery query(database);
    bool ok = run(query, QStringLiteral("delete from SMTemplateCont where SMTMPGRPID in (%1)").arg(in), ids);
    ok = ok && run(query, QStringLiteral("delete from SMTemplateGrp where SMTEMPID in (%1)").arg(in), ids);
    // The query was reused, so this count belongs to the group delete; an id already gone from the
    // table rolls back the phrase delete as well.
    ok = ok && query.numRowsAffected() > 0;
    if (ok && database.commit())
        return true;
    database.rollback();
    return false;
}

// substr cuts the text to PhraseShownLength characters. The grid's text column, and so the text a
// row click copies into the phrase box, holds at most that much of the stored phrase.
QList<PhraseRow> PhraseLibrary::Phrases(int groupId)
{
    return readPhrases(QStringLiteral("select SMTMPID, substr(SMTMPCONT,1,%1), CREATETIME from SMTemplateCont "
                                      "where SMTMPGRPID=? order by SMTMPID")
                           .arg(PhraseShownLength),
                       {groupId});
}

// Matches the full stored text exactly, but still shows it cut to PhraseShownLength.
QList<PhraseRow> PhraseLibrary::PhrasesWithText(const QString &text)
{
    return readPhrases(QStringLiteral("select SMTMPID, substr(SMTMPCONT,1,%1), CREATETIME from SMTemplateCont "
                                      "where SMTMPCONT=? order by SMTMPID")
                           .arg(PhraseShownLength),
                       {text});
}

// Exact matches on the full text; Button2Click uses the count to warn of a duplicate before
// saving.
int PhraseLibrary::CountWithText(const QString &text)
{
    return QueryInteger(QStringLiteral("select count(*) from SMTemplateCont where SMTMPCONT=?"), {text});
}

// The creation time is stored as text built by FormatDateTime. Returns the new id, or -1 after
// showing StatementFailed.
int PhraseLibrary::AddPhrase(int groupId, const QString &text, const QDateTime &created)
{
    QSqlQuery query(DataConnection());
    if (!run(query, QStringLiteral("insert into SMTemplateCont (SMTMPGRPID,SMTMPCONT,CREATETIME) values (?,?,?)"),
             {groupId, text, FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), created)})) {
        MsgBox::Show(StatementFailed);
        return -1;
    }
    return query.lastInsertId().toInt();
}

bool PhraseLibrary::DeletePhrase(int id)
{
    return ExecSqlStatement(QStringLiteral("delete from SMTemplateCont where SMTMPID=?"), false, {id});
}

// ---- putting a phrase into a text box -----------------------------------------------------

void PutPhrase(QPlainTextEdit *edit, const QString &phrase, PhraseInsert how)
{
    // A null edit is ignored. ReplaceText replaces the whole content; any other mode inserts at
    // the edit's cursor.
    if (!edit)
        return;
    if (how == PhraseInsert::ReplaceText)
        edit->setPlainText(phrase);
    else
        edit->insertPlainText(phrase);
}

void PutPhrase(QTextEdit *edit, const QString &phrase, PhraseInsert how)
{
    if (!edit)
        return;
    if (how == PhraseInsert::ReplaceText)
        edit->setPlainText(phrase);
    else
        edit->insertPlainText(phrase);
}

std::function<void(const QString &)> PhraseTarget(QPlainTextEdit *edit, PhraseInsert how)
{
    // The callback keeps only a QPointer, so once the edit is destroyed a later call passes null
    // to PutPhrase and does nothing.
    QPointer<QPlainTextEdit> guarded(edit);
    return [guarded, how](const QString &phrase) { PutPhrase(guarded.data(), phrase, how); };
}

std::function<void(const QString &)> PhraseTarget(QTextEdit *edit, PhraseInsert how)
{
    QPointer<QTextEdit> guarded(edit);
    return [guarded, how](const QString &phrase) { PutPhrase(guarded.data(), phrase, how); };
}

// ---- the window ---------------------------------------------------------------------------

TSmcontFom::TSmcontFom(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SmcontFom"));
    setWindowTitle(QStringLiteral("短语库"));

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderLabel(QStringLiteral("短语荟萃"));
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setMinimumWidth(180);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Button1 = new QPushButton(QStringLiteral("自定义名称"), this);
    Button1->setObjectName(QStringLiteral("Button1"));

    // Column 0 holds the hidden id, which Button3Click reads. Column 1 holds the text that row
    // clicks copy, and column 2 the creation time.
    GridModel = new QStandardItemModel(0, 3, this);
    GridModel->setHorizontalHeaderLabels({QStringLiteral("SMTMPID"), QStringLiteral("短语内容"), QStringLiteral("创建时间")});
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(GridModel);
    DBGrid1->setColumnHidden(0, true);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    DBGrid1->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    DBGrid1->setSortingEnabled(true); // a title click sorts, alternating the order
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // The filter turns Enter in the phrase box into a save.
    Memo1->installEventFilter(this);
    Button2 = new QPushButton(QStringLiteral("保存(&S)"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3 = new QPushButton(QStringLiteral("删除(&D)"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button4 = new QPushButton(QStringLiteral("选择(&O)"), this);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button5 = new QPushButton(QStringLiteral("退出(&E)"), this);
    Button5->setObjectName(QStringLiteral("Button5"));
    // With autoDefault off, Enter in Edit1 or Memo1 never presses a button by default. Edit1's
    // Enter is wired to Button1Click, and Memo1's goes through eventFilter.
    for (QPushButton *b : {Button1, Button2, Button3, Button4, Button5})
        b->setAutoDefault(false);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = PopupMenu1->addAction(QStringLiteral("删除"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu1->addAction(QStringLiteral("重命名"));
    N2->setObjectName(QStringLiteral("N2"));

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(Edit1, 1);
    nameRow->addWidget(Button1);
    auto *gridBox = new QGroupBox(QStringLiteral("短语列表"), this);
    gridBox->setObjectName(QStringLiteral("GroupBox1"));
    auto *gridLayout = new QVBoxLayout(gridBox);
    gridLayout->addWidget(DBGrid1, 1);
    gridLayout->addWidget(Label1);
    auto *phraseBox = new QGroupBox(QStringLiteral("短语内容"), this);
    phraseBox->setObjectName(QStringLiteral("GroupBox2"));
    auto *phraseLayout = new QHBoxLayout(phraseBox);
    phraseLayout->addWidget(Memo1, 1);
    auto *phraseButtons = new QVBoxLayout;
    phraseButtons->addWidget(Button2);
    phraseButtons->addWidget(Button3);
    phraseButtons->addStretch(1);
    phraseLayout->addLayout(phraseButtons);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(Button4);
    bottom->addWidget(Button5);
    auto *right = new QVBoxLayout;
    right->addLayout(nameRow);
    right->addWidget(gridBox, 3);
    right->addWidget(phraseBox, 2);
    right->addLayout(bottom);
    auto *main = new QHBoxLayout(this);
    main->addWidget(TreeView1);
    main->addLayout(right, 1);
    resize(640, 440);

    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { TreeView1Change(current); });
    // The node under the cursor becomes current before the menu opens, because N1 and N2 act on
    // the current item. A right click on empty space shows no menu.
    connect(TreeView1, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (QTreeWidgetItem *node = TreeView1->itemAt(pos)) {
            TreeView1->setCurrentItem(node);
            PopupMenu1->popup(TreeView1->viewport()->mapToGlobal(pos));
        }
    });
    // itemChanged fires for the code's own setData and setText calls too; treeItemChanged skips
    // those through m_building.
    connect(TreeView1, &QTreeWidget::itemChanged, this, &TSmcontFom::treeItemChanged);
    connect(DBGrid1, &QTableView::clicked, this, &TSmcontFom::DBGrid1CellClick);
    connect(Edit1, &QLineEdit::returnPressed, this, &TSmcontFom::Button1Click);
    connect(Button1, &QPushButton::clicked, this, &TSmcontFom::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TSmcontFom::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TSmcontFom::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TSmcontFom::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TSmcontFom::Button5Click);
    connect(N1, &QAction::triggered, this, &TSmcontFom::N1Click);
    connect(N2, &QAction::triggered, this, &TSmcontFom::N2Click);

    // A phrase taken from the list, or the text a caller files, is no typing.
    m_typed = new TypedWork(this, [this] { return QStringList{Memo1->toPlainText(), Edit1->text()}; });
    // Fills the tree and the grid before the dialog is shown.
    FormShow();
}

void TSmcontFom::SetPhraseText(const QString &text)
{
    // The text is trimmed before it goes into the phrase box.
    Memo1->setPlainText(text.trimmed());
}

int TSmcontFom::NodeId(const QTreeWidgetItem *node)
{
    // -1 for no node. Otherwise the id in UserRole: a root code for the two roots, a group id for
    // any other node.
    return node ? node->data(0, Qt::UserRole).toInt() : -1;
}

QTreeWidgetItem *TSmcontFom::FindGroupNode(int id) const
{
    // Breadth first from the two roots, which can match too. Returns the first node with that id,
    // or nullptr.
    QList<QTreeWidgetItem *> pending{CommonRoot, CustomRoot};
    while (!pending.isEmpty()) {
        QTreeWidgetItem *node = pending.takeFirst();
        if (!node)
            continue;
        if (NodeId(node) == id)
            return node;
        for (int i = 0; i < node->childCount(); ++i)
            pending << node->child(i);
    }
    return nullptr;
}

// Each group node keeps its id in UserRole and its stored name in NameRole. It is made editable so
// N2 can start an inline edit; the roots are never made editable.
void TSmcontFom::addGroupNodes(QTreeWidgetItem *parent, const QList<PhraseGroup> &groups)
{
    for (const PhraseGroup &g : groups) {
        auto *node = new QTreeWidgetItem(parent, {g.name});
        node->setData(0, Qt::UserRole, g.id);
        node->setData(0, NameRole, g.name);
        node->setFlags(node->flags() | Qt::ItemIsEditable);
        addGroupNodes(node, g.children);
    }
}

void TSmcontFom::FormShow()
{
    // The guard keeps clear() and the inserts from listing phrases for each passing current item.
    // Only the final setCurrentItem lists them.
    m_building = true;
    TreeView1->clear();
    CommonRoot = new QTreeWidgetItem(TreeView1, {CommonRootText});
    CommonRoot->setData(0, Qt::UserRole, CommonPhraseRoot);
    addGroupNodes(CommonRoot, PhraseLibrary::Groups(CommonPhraseRoot));
    CustomRoot = new QTreeWidgetItem(TreeView1, {CustomRootText});
    CustomRoot->setData(0, Qt::UserRole, CustomPhraseRoot);
    addGroupNodes(CustomRoot, PhraseLibrary::Groups(CustomPhraseRoot));
    CommonRoot->setExpanded(true);
    CustomRoot->setExpanded(true);
    m_building = false;
    TreeView1->setCurrentItem(CommonRoot); // lists its phrases
}

void TSmcontFom::showPhrases(const QList<PhraseRow> &rows)
{
    // Sorting is off while the rows are appended so each row lands in order. Turning it back on
    // sorts once by the header's current indicator.
    DBGrid1->setSortingEnabled(false);
    GridModel->removeRows(0, GridModel->rowCount());
    for (const PhraseRow &row : rows) {
        auto *id = new QStandardItem;
        // The id is stored as a number, so sorting on it puts 10 after 9.
        id->setData(row.id, Qt::DisplayRole);
        GridModel->appendRow({id, new QStandardItem(row.text), new QStandardItem(row.createTime)});
    }
    DBGrid1->setSortingEnabled(true);
    Label1->setText(QStringLiteral("当前共有条数：") + QString::number(rows.size()));
}

void TSmcontFom::TreeView1Change(QTreeWidgetItem *node)
{
    // Skips the current-item changes caused while the tree is being built.
    if (m_building)
        return;
    if (!node) {
        showPhrases({});
        return;
    }
    // A root lists the phrases whose text is its caption; a group its own phrases.
    const int id = NodeId(node);
    showPhrases(PhraseLibrary::IsRoot(id) ? PhraseLibrary::PhrasesWithText(node->text(0)) : PhraseLibrary::Phrases(id));
}

void TSmcontFom::reloadPhrases()
{
    // Lists the current node again after a save or a delete.
    TreeView1Change(TreeView1->currentItem());
}

void TSmcontFom::DBGrid1CellClick(const QModelIndex &index)
{
    // A click in any column copies the row's text column. Keep(0) names index 0, the phrase box's
    // place in the list given to TypedWork.
    if (index.isValid()) {
        Memo1->setPlainText(GridModel->index(index.row(), 1).data().toString());
        m_typed->Keep(0);
    }
}

void TSmcontFom::Button1Click()
{
    // Any node with a caption passes this check. The new group, however, always goes under
    // CustomRoot.
    if (!TreeView1->currentItem() || TreeView1->currentItem()->text(0).isEmpty()) {
        MsgBox::Show(QStringLiteral("请选择要填的分组!"));
        return;
    }
    const QString name = Edit1->text().trimmed();
    if (name.isEmpty()) {
        MsgBox::Show(QStringLiteral("请添加自定义名称!"));
        return;
    }
    const int id = PhraseLibrary::AddGroup(name, CustomPhraseRoot);
    if (id < 0)
        return;
    // The node is built under m_building so its setData and setFlags calls don't reach
    // treeItemChanged as a rename.
    m_building = true;
    auto *node = new QTreeWidgetItem(CustomRoot, {name});
    node->setData(0, Qt::UserRole, id);
    node->setData(0, NameRole, name);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    CustomRoot->setExpanded(true);
    m_building = false;
    Edit1->clear();
}

void TSmcontFom::Button2Click()
{
    QTreeWidgetItem *node = TreeView1->currentItem();
    const int groupId = NodeId(node);
    // A phrase must be filed in a group; a root, or no current node (NodeId -1), is refused.
    if (!node || PhraseLibrary::IsRoot(groupId)) {
        MsgBox::Show(QStringLiteral("请选择要填的分组!"));
        return;
    }
    const QString text = Memo1->toPlainText().trimmed();
    if (text.isEmpty()) {
        MsgBox::Show(QStringLiteral("请添写短语内容!"));
        return;
    }
    // Duplicates are counted across all groups by exact trimmed text. The user may still save one
    // after confirming.
    if (PhraseLibrary::CountWithText(text) != 0
        && MsgBox::Show(QStringLiteral("已经有相同的短语了,是否保存?"), QStringLiteral("提示"), MsgBox::OkCancel,
                        MsgBox::Question, this) != MsgBox::IdOk)
        return;
    // Clock, when set, supplies the creation time instead of the current time. A failed insert
    // keeps the text in the box.
    if (PhraseLibrary::AddPhrase(groupId, text, Clock ? Clock() : QDateTime::currentDateTime()) < 0)
        return;
    Memo1->clear();
    reloadPhrases();
}

void TSmcontFom::Button3Click()
{
    // The row is taken before the reload, which rebuilds the model. The view sorts the model
    // itself, so view rows and model rows are the same.
    const QModelIndex current = DBGrid1->currentIndex();
    if (GridModel->rowCount() == 0)
        return;
    // With no current row, the first row is the one deleted once the user confirms.
    const int row = current.isValid() ? current.row() : 0;
    if (MsgBox::Show(QStringLiteral("是否删除当前短语?"), QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Information,
                     this) != MsgBox::IdOk)
        return;
    PhraseLibrary::DeletePhrase(GridModel->index(row, 0).data().toInt());
    reloadPhrases();
    const int rows = GridModel->rowCount();
    if (rows == 0) {
        Memo1->clear();
        return;
    }
    // Selects the row now at the same position, or the last row. For example, deleting index 4 of
    // 5 rows leaves 4 rows and selects index 3.
    const int next = qMin(row, rows - 1);
    DBGrid1->setCurrentIndex(GridModel->index(next, 1));
    Memo1->setPlainText(GridModel->index(next, 1).data().toString());
    m_typed->Keep(0);
}

void TSmcontFom::Button4Click()
{
    const QString text = Memo1->toPlainText();
    if (text.trimmed().isEmpty()) {
        MsgBox::Show(QStringLiteral("请选择短语内容！"));
        return;
    }
    // accept() hides the dialog first. The callback or the send window then runs while the
    // dialog's exec has not yet returned.
    accept();
    if (PhraseChosen) {
        PhraseChosen(text);
        return;
    }
    // Without a callback, tempMobileAll is emptied and a send window is opened modally with the
    // untrimmed text. It is deleted when it closes.
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
    auto *form = new TSendSMSForm(nullptr, -1);
    form->Memo1->setPlainText(text);
    ExecModal(*form);
    delete form;
}

void TSmcontFom::Button5Click()
{
    reject();
}

void TSmcontFom::N1Click()
{
    QTreeWidgetItem *node = TreeView1->currentItem();
    if (!node)
        return;
    const int id = NodeId(node);
    // Roots can never be deleted. Other groups go with their whole subtree, as in DeleteGroup.
    if (PhraseLibrary::IsRoot(id)) {
        MsgBox::Show(QStringLiteral("不能删除默认组!"));
        return;
    }
    if (MsgBox::Show(QStringLiteral("是否删除?"), QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Question, this)
        != MsgBox::IdOk)
        return;
    if (!PhraseLibrary::DeleteGroup(id))
        return;
    // Deleting the item also removes its child items, matching the subtree removed from the
    // tables.
    delete node; // the tree moves to a neighbour, which lists its phrases
    reloadPhrases();
}

void TSmcontFom::N2Click()
{
    QTreeWidgetItem *node = TreeView1->currentItem();
    if (!node || PhraseLibrary::IsRoot(NodeId(node)))
        return;
    // Committing the edit reaches treeItemChanged and then RenameGroupNode.
    TreeView1->editItem(node, 0);
}

// On success, the trimmed name becomes the stored NameRole. On a blank name or a refused rename,
// the caption goes back to the stored name. For example, "A" edited to " B " shows "B", and "A"
// edited to spaces shows the message and then "A" again.
bool TSmcontFom::RenameGroupNode(QTreeWidgetItem *node, const QString &name)
{
    const int id = NodeId(node);
    if (!node || PhraseLibrary::IsRoot(id))
        return false;
    const QString trimmed = name.trimmed();
    bool renamed = false;
    if (trimmed.isEmpty())
        MsgBox::Show(QStringLiteral("请添加自定义名称!"));
    else
        renamed = PhraseLibrary::RenameGroup(id, trimmed);
    // The guard stops this setText from raising another itemChanged that would rename again.
    m_building = true;
    if (renamed)
        node->setData(0, NameRole, trimmed);
    node->setText(0, node->data(0, NameRole).toString());
    m_building = false;
    return renamed;
}

void TSmcontFom::treeItemChanged(QTreeWidgetItem *node, int column)
{
    // Only edits to the caption column count as a rename.
    if (m_building || column != 0)
        return;
    RenameGroupNode(node, node->text(0));
}

bool TSmcontFom::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the phrase box saves it.
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            Button2Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- opening the window -------------------------------------------------------------------

int ShowPhraseLibrary(QWidget *parent, const QString &fileText, std::function<void(const QString &)> chosen)
{
    // SmcontFom points at the dialog while it runs. Blank fileText leaves the phrase box empty.
    auto *window = new TSmcontFom(parent);
    SmcontFom = window;
    if (!fileText.trimmed().isEmpty())
        window->SetPhraseText(fileText);
    // The callback is stored before exec, because Button4Click calls it from inside the modal
    // loop.
    window->PhraseChosen = std::move(chosen);
    // The result is ExecModal's. Deleting the window afterwards also clears SmcontFom.
    const int result = ExecModal(*window);
    delete window;
    return result;
}
