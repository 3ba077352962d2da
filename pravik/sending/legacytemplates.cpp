/*
 * Keeps SMS message templates in a category tree backed by two tables: SMTemplateGrp holds the
 * categories, each pointing at its parent through SMTEMPPARID (0 at the top), and SMTemplateCont
 * holds the templates, tied to a category through SMTMPGRPID. TForm7 loads the tree on its first
 * show. Selecting a category loads its templates into the list, and selecting a template copies
 * its text into Memo1, where it can be added, changed or handed to TForm5 for sending. TForm11
 * only asks for a name and calls back into its owner's AddGroup. The m_renaming flag is raised
 * whenever nodes are built in code, so the tree's itemChanged handler writes to the database only
 * for edits the user makes.
 */
#include "sending/legacytemplates.h"

#include "data/datamodule.h"
#include "sending/legacysender.h"
#include "messagebox.h"
#include "widgets/modalwindows.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// Runs a statement; a failure shows the data layer's message and returns false.
bool Run(QSqlQuery &query, const QString &sql, const QVariantList &values = {})
{
    // Values bind by position to the ? marks in order, so the list must match the statement's
    // placeholders one to one; each call prepares anew, which lets one query object run several
    // statements in turn.
    query.prepare(sql);
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (query.exec())
        return true;
    MsgBox::Show(query.lastError().text(), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
    return false;
}

// The id is kept in column 0 under Qt::UserRole; a null node yields 0, the value stored as
// SMTEMPPARID for top-level categories.
int NodeId(const QTreeWidgetItem *node)
{
    return node ? node->data(0, Qt::UserRole).toInt() : 0;
}

} // namespace

TForm7::TForm7(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("短信模板"));
    resize(620, 440);

    auto *bar = new QMenuBar(this);
    QMenu *file = bar->addMenu(QStringLiteral("文件"));
    N1 = file->addAction(QStringLiteral("退出"));
    N1->setObjectName(QStringLiteral("N1"));
    QMenu *tools = bar->addMenu(QStringLiteral("工具"));
    N3 = tools->addAction(QStringLiteral("添加总分类"));
    N3->setObjectName(QStringLiteral("N3"));
    N4 = tools->addAction(QStringLiteral("添加子分类"));
    N4->setObjectName(QStringLiteral("N4"));
    N5 = tools->addAction(QStringLiteral("删除"));
    N5->setObjectName(QStringLiteral("N5"));
    N6 = tools->addAction(QStringLiteral("重命名"));
    N6->setObjectName(QStringLiteral("N6"));
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (QAction *a : {N3, N4, N5, N6})
        ToolBar1->addAction(a);

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    // Renaming starts from the edit key, a click on an already selected node, or N6; the committed
    // text reaches the itemChanged handler below.
    TreeView1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setHeaderLabels({QStringLiteral("内容"), QStringLiteral("创建时间")});
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->header()->resizeSection(0, 260);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));

    // The pointer is taken by reference, so the member field itself receives the new button.
    auto button = [this](QPushButton *&b, const char *name, const QString &text) {
        b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
    };
    button(Button1, "Button1", QStringLiteral("增加"));
    button(Button2, "Button2", QStringLiteral("删除"));
    button(Button3, "Button3", QStringLiteral("修改"));
    button(Button4, "Button4", QStringLiteral("退出"));
    button(Button5, "Button5", QStringLiteral("发送"));

    auto *right = new QVBoxLayout;
    right->addWidget(ListView1, 2);
    right->addWidget(Memo1, 1);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {Button1, Button2, Button3, Button4, Button5})
        buttons->addWidget(b);
    right->addLayout(buttons);
    auto *body = new QHBoxLayout;
    body->addWidget(TreeView1, 1);
    body->addLayout(right, 2);
    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(bar);
    layout->addWidget(ToolBar1);
    layout->addLayout(body);

    connect(N1, &QAction::triggered, this, &QDialog::reject);
    connect(N3, &QAction::triggered, this, &TForm7::N3Click);
    connect(N4, &QAction::triggered, this, &TForm7::N4Click);
    connect(N5, &QAction::triggered, this, &TForm7::N5Click);
    connect(N6, &QAction::triggered, this, &TForm7::N6Click);
    connect(Button1, &QPushButton::clicked, this, &TForm7::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm7::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm7::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button5, &QPushButton::clicked, this, &TForm7::Button5Click);
    // currentItemChanged passes the new item first and the previous one is dropped, so every
    // change of category reloads the list.
    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *node) { TreeView1Change(node); });
    // A null item, as when the list is cleared, leaves Memo1 alone; TreeView1Change clears it
    // itself.
    connect(ListView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            Memo1->setPlainText(item->text(0));
    });
    // setData, setFlags and setText on an item already in the tree also emit itemChanged, so code
    // that builds nodes raises m_renaming first, and only a user's inline edit reaches this
    // update.
    connect(TreeView1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *node, int) {
        if (m_renaming)
            return;
        QSqlQuery query(DataConnection());
        Run(query, QStringLiteral("update SMTemplateGrp set SMTEMPNAME=? where  SMTEMPID=?"),
            {node->text(0), NodeId(node)});
    });
}

void TForm7::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Filling waits for the first show rather than the constructor; m_filled keeps later shows
    // from rebuilding the tree and losing the selection.
    if (!m_filled) {
        m_filled = true;
        FillTree();
    }
}

void TForm7::FillTree()
{
    // Held up across clear and the whole recursive build, so none of the new nodes' setData or
    // setFlags calls write back to SMTemplateGrp.
    m_renaming = true;
    TreeView1->clear();
    QSqlQuery query(DataConnection());
    if (Run(query, QStringLiteral("select SMTEMPID,SMTEMPNAME from SMTemplateGrp where SMTEMPPARID=0"))) {
        while (query.next()) {
            auto *node = new QTreeWidgetItem(TreeView1, {query.value(1).toString()});
            node->setData(0, Qt::UserRole, query.value(0).toInt());
            node->setFlags(node->flags() | Qt::ItemIsEditable);
            InitializeGroup(query.value(0).toInt(), node);
        }
    }
    // Lowered before selecting: setCurrentItem fires currentItemChanged, which loads the first
    // category's templates through TreeView1Change.
    m_renaming = false;
    if (TreeView1->topLevelItemCount() > 0)
        TreeView1->setCurrentItem(TreeView1->topLevelItem(0));
}

void TForm7::InitializeGroup(int parentId, QTreeWidgetItem *node)
{
    // A category that names itself or an ancestor as parent is not followed again.
    for (const QTreeWidgetItem *up = node->parent(); up; up = up->parent())
        if (NodeId(up) == parentId)
            return;
    // For rows where 7's parent is 5 and 5's parent is 7, the call for 5 under node 7 finds 5
    // among the ancestors and returns before reaching this query.
    QSqlQuery query(DataConnection());
    if (!Run(query, QStringLiteral("select SMTEMPID,SMTEMPNAME from SMTemplateGrp where SMTEMPPARID=?"), {parentId}))
        return;
    // Saved and restored rather than cleared, because FillTree and outer recursive calls already
    // hold it up and need it raised after this call returns.
    const bool renaming = m_renaming;
    m_renaming = true;
    while (query.next()) {
        const int id = query.value(0).toInt();
        // Keeps a row that names itself as parent from being shown again under its own node.
        if (id == parentId)
            continue;
        auto *child = new QTreeWidgetItem(node, {query.value(1).toString()});
        child->setData(0, Qt::UserRole, id);
        child->setFlags(child->flags() | Qt::ItemIsEditable);
        InitializeGroup(id, child);
    }
    m_renaming = renaming;
}

void TForm7::AddGroup(const QString &name, bool topLevel)
{
    QTreeWidgetItem *selected = TreeView1->currentItem();
    // A sub-category needs a selected parent; a top-level one is stored with SMTEMPPARID 0.
    if (!topLevel && !selected)
        return;
    QSqlQuery query(DataConnection());
    if (!Run(query, QStringLiteral("insert into SMTemplateGrp (SMTEMPPARID,SMTEMPNAME) values (?,?)"),
             {topLevel ? 0 : NodeId(selected), name}))
        return;
    // The node carries the id the database assigned, read back through lastInsertId; the new node
    // is not selected, so the template list stays on the current category.
    const int id = query.lastInsertId().toInt();
    // Raised only around setData and setFlags, which would otherwise send the name straight back
    // through the itemChanged handler.
    m_renaming = true;
    auto *node = topLevel ? new QTreeWidgetItem(TreeView1, {name}) : new QTreeWidgetItem(selected, {name});
    node->setData(0, Qt::UserRole, id);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    m_renaming = false;
}

void TForm7::DelGroup(int id)
{
    QList<int> ids{id};
    // Every category below, breadth first; a loop is never followed twice.
    for (int i = 0; i < ids.size(); ++i) {
        QSqlQuery query(DataConnection());
        // A failed lookup returns before any delete runs, so no part of the subtree is removed.
        if (!Run(query, QStringLiteral("select SMTEMPID from SMTemplateGrp where SMTEMPPARID=?"), {ids.at(i)}))
            return;
        // contains keeps each id once: with 5 below 2 and 2 below 5, deleting 2 collects [2, 5]
        // and stops.
        while (query.next())
            if (!ids.contains(query.value(0).toInt()))
                ids << query.value(0).toInt();
    }
    QSqlDatabase db = DataConnection();
    db.transaction();
    QSqlQuery query(db);
    // Deleted from the last id found back to the given one, children before parents, inside one
    // transaction; a failed delete rolls the whole set back.
    for (int i = int(ids.size()) - 1; i >= 0; --i) {
        if (!Run(query, QStringLiteral("delete from SMTemplateGrp where SMTEMPID=?"), {ids.at(i)})) {
            db.rollback();
            return;
        }
    }
    db.commit();
}

void TForm7::TreeView1Change(QTreeWidgetItem *node)
{
    // Both views are cleared first, so a null node, as when the tree is cleared, leaves them
    // empty.
    Memo1->clear();
    ListView1->clear();
    if (!node)
        return;
    QSqlQuery query(DataConnection());
    if (!Run(query, QStringLiteral("select SMTMPID,SMTMPCONT,CREATETIME from SMTemplateCont where SMTMPGRPID=?"),
             {NodeId(node)}))
        return;
    while (query.next()) {
        // CREATETIME goes through FieldToString, as in Button1Click, so loaded and newly added
        // rows show it alike.
        auto *item = new QTreeWidgetItem(ListView1, {query.value(1).toString(), FieldToString(query.value(2))});
        item->setData(0, Qt::UserRole, query.value(0).toInt());
    }
    // Selecting the first template copies its text into Memo1 through the list's
    // currentItemChanged handler.
    if (ListView1->topLevelItemCount() > 0)
        ListView1->setCurrentItem(ListView1->topLevelItem(0));
}

void TForm7::N3Click()
{
    TForm11 dialog(this);
    // With 1, TForm11's 确定 adds a top-level category; the dialog calls AddGroup itself, so nothing
    // remains to do here after it closes.
    dialog.SetRootAttr(1);
    ExecModal(dialog);
}

void TForm7::N4Click()
{
    // Checked here and again in AddGroup, which also refuses a sub-category without a selected
    // parent.
    if (!TreeView1->currentItem())
        return;
    TForm11 dialog(this);
    dialog.SetRootAttr(0);
    ExecModal(dialog);
}

void TForm7::N5Click()
{
    QTreeWidgetItem *node = TreeView1->currentItem();
    if (!node)
        return;
    // The rows go first; deleting the item then also deletes its child items from the view.
    DelGroup(NodeId(node));
    delete node;
}

void TForm7::N6Click()
{
    // The committed name is saved by the tree's itemChanged handler.
    if (QTreeWidgetItem *node = TreeView1->currentItem())
        TreeView1->editItem(node, 0);
}

void TForm7::Button1Click()
{
    QTreeWidgetItem *node = TreeView1->currentItem();
    if (!node)
        return;
    // An empty Memo1 is stored as an empty template.
    const QString text = Memo1->toPlainText();
    QSqlQuery query(DataConnection());
    if (!Run(query, QStringLiteral("insert into SMTemplateCont (SMTMPGRPID,SMTMPCONT,CREATETIME) values (?,?,Now())"),
             {NodeId(node), text}))
        return;
    // CREATETIME comes from the database's Now(), so it is read back by id to show the stored
    // value; if that read fails the row shows an empty time.
    const int id = query.lastInsertId().toInt();
    QString time;
    if (Run(query, QStringLiteral("select CREATETIME from SMTemplateCont where SMTMPID=?"), {id}) && query.next())
        time = FieldToString(query.value(0));
    auto *item = new QTreeWidgetItem(ListView1, {text, time});
    item->setData(0, Qt::UserRole, id);
}

void TForm7::Button2Click()
{
    QTreeWidgetItem *item = ListView1->currentItem();
    if (!item)
        return;
    QSqlQuery query(DataConnection());
    // The item leaves the list only once its row is gone.
    if (!Run(query, QStringLiteral("delete from SMTemplateCont where SMTMPID=?"), {item->data(0, Qt::UserRole)}))
        return;
    delete item;
}

void TForm7::Button3Click()
{
    QTreeWidgetItem *item = ListView1->currentItem();
    if (!item)
        return;
    const QString text = Memo1->toPlainText();
    QSqlQuery query(DataConnection());
    if (!Run(query, QStringLiteral("update SMTemplateCont set SMTMPCONT=? where SMTMPID=?"),
             {text, item->data(0, Qt::UserRole)}))
        return;
    // Only the content column changes; the creation time stays as loaded.
    item->setText(0, text);
}

void TForm7::Button5Click()
{
    // Parented to this window and freed as soon as the modal run ends.
    auto *sender = new TForm5(this);
    sender->SetSMSContent(Memo1->toPlainText());
    ExecModal(*sender);
    delete sender;
}

TForm11::TForm11(TForm7 *owner) : QDialog(owner), m_owner(owner)
{
    setObjectName(QStringLiteral("Form11"));
    setWindowTitle(QStringLiteral("短信模板分组"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("分组名称"), this));
    row->addWidget(Edit1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &TForm11::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm11::Button1Click()
{
    // m_root is 1 unless SetRootAttr changed it; the dialog closes as accepted whatever AddGroup
    // did, and the name is passed on as typed, empty included.
    m_owner->AddGroup(Edit1->text(), m_root == 1);
    accept();
}
