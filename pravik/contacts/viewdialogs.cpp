/*
 * Builds the contact list's two settings dialogs. The first splits the view's columns between a
 * shown list and a hidden list and saves their order. It loads rows with ContactTools::LoadView
 * into Rows, and each list entry keeps its column under ColumnRole; the buttons and drags only
 * move entries. Saving rebuilds rows from both lists, checks the shown captions and writes them
 * with SaveView. The second edits the DefineField table in a grid that writes each cell at once,
 * with the active flag shown as a check box and forbidden keys swallowed. Each dialog reloads the
 * contact list through reloadList after a successful save and is opened modally by OpenForList.
 */
#include "pravik/contacts/viewdialogs.h"
#include "widgets/widgettext.h"

#include "pravik/contacts/contactlistpanel.h"
#include "pravik/contacts/contactmodel.h"
#include "core/contacts/contactservices.h"
#include "data/datamodule.h"
#include "widgets/mainform.h"
#include "messagebox.h"
#include "widgets/modalwindows.h"

#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

using MsgBox::Tip;
// The caption of the one column BitBtn3Click refuses to move to the hidden list.
const QString MobileCaption = QStringLiteral("手机或小灵通1");
// The role under which entry() stores a row's column; Button2Click reads it back and falls back to
// ColumnOfDisplayName when it is empty.
constexpr int ColumnRole = Qt::UserRole + 1;

QListWidgetItem *entry(const ContactTools::ViewRow &row)
{
    auto *item = new QListWidgetItem(row.caption);
    // The entry keeps its own column, so two rows with one caption stay two columns.
    item->setData(ColumnRole, row.column);
    return item;
}

// Reads the list again the way the main tree shows it, for the main window's view.
void reloadList(TContactListsForm *list)
{
    // A null list reloads nothing, so the dialogs also work without a contact list.
    if (!list)
        return;
    // The main form's selected node is updated only when Form1 and its tree exist; otherwise it is
    // left as it was.
    if (Form1 && Form1->TreeView1)
        Form1->SelectedTreeNode = Form1->TreeView1->currentItem();
    list->ReloadGrid();
    // Label4 shows the row count after the reload.
    list->Label4->setText(QString::number(list->RowCount()));
}

// The shown list: drags move entries within it only.
class TShownList : public QListWidget {
public:
    explicit TShownList(QWidget *parent) : QListWidget(parent)
    {
        // InternalMove lets ListBox1's entries be reordered by dragging.
        setDragDropMode(QAbstractItemView::InternalMove);
        setDefaultDropAction(Qt::MoveAction);
    }

protected:
    void dropEvent(QDropEvent *event) override
    {
        // Drops from any other widget, such as ListBox2, are ignored, so entries cross between the
        // lists only through the arrow buttons.
        if (event->source() != this) {
            event->ignore();
            return;
        }
        QListWidget::dropEvent(event);
    }
};

// DefineField as the grid shows it: "选择" as a check box, "类型" read-only,
// "显示名称" refused when it holds a forbidden character.
class TDefineFieldModel : public QSqlTableModel {
public:
    using QSqlTableModel::QSqlTableModel;
    // Each index is looked up by field name on every call; fieldIndex gives -1 when the table
    // lacks the field, and no valid index has column -1.
    int activeColumn() const { return fieldIndex(QStringLiteral("isactive")); }
    int typeColumn() const { return fieldIndex(QStringLiteral("DataType")); }
    int nameColumn() const { return fieldIndex(QStringLiteral("ShowName")); }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QSqlTableModel::flags(index);
        // ItemIsUserCheckable lets the view toggle the flag through CheckStateRole, which setData
        // turns into 1 or 0.
        if (index.column() == activeColumn())
            return f | Qt::ItemIsUserCheckable; // the grid's delegate gives it no text editor
        if (index.column() == typeColumn())
            return f & ~Qt::ItemIsEditable;
        return f;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (index.column() == activeColumn()) {
            bool on = false;
            FieldToBoolean(QSqlTableModel::data(index, Qt::EditRole), &on);
            // The check state comes from the stored value, and the display text is blanked so that
            // only the box shows in the cell.
            if (role == Qt::CheckStateRole)
                return on ? Qt::Checked : Qt::Unchecked;
            if (role == Qt::DisplayRole)
                return QVariant();
        }
        return QSqlTableModel::data(index, role);
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // A ticked box stores 1 and an unticked box stores 0, written as the edit value.
        if (index.column() == activeColumn() && role == Qt::CheckStateRole)
            return QSqlTableModel::setData(index, value.toInt() == Qt::Checked ? 1 : 0, Qt::EditRole);
        // An invalid name shows the message and returns false, so the model never takes the new
        // text.
        if (index.column() == nameColumn() && role == Qt::EditRole &&
            !ContactTools::IsValidShowName(value.toString())) {
            MsgBox::Show(QStringLiteral("显示名称不能有[](),'-符号"));
            return false; // the former name stays
        }
        return QSqlTableModel::setData(index, value, role);
    }
};

// A forbidden character typed into a cell is swallowed. Text put in whole
// (pasted, dropped) goes in as it is: the name's check refuses it, with its
// message, as the row is written.
class TDefineFieldDelegate : public QStyledItemDelegate {
public:
    TDefineFieldDelegate(int checkColumn, QObject *parent) : QStyledItemDelegate(parent), m_checkColumn(checkColumn) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // With no editor, the check column changes only through its check box.
        if (index.column() == m_checkColumn)
            return nullptr; // the check box is ticked, not typed
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

protected:
    // The view puts the delegate's filter on every editor it opens.
    bool eventFilter(QObject *editor, QEvent *event) override
    {
        // Only keys with a single character of text typed into a line editor are tested; a key
        // that IsSwallowedKey accepts is consumed here and never reaches the editor.
        if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit *>(editor)) {
            const QString typed = static_cast<QKeyEvent *>(event)->text();
            if (typed.size() == 1 && ContactTools::IsSwallowedKey(typed.front()))
                return true;
        }
        return QStyledItemDelegate::eventFilter(editor, event);
    }

private:
    // The model's active column, which gets no editor; -1 until the constructor sets it.
    int m_checkColumn = -1;
};

} // namespace

// ---- TViewManageForm ----

TViewManageForm::TViewManageForm(TContactListsForm *list, QWidget *parent) : QDialog(parent), ContactList(list)
{
    setObjectName(QStringLiteral("ViewManageForm"));
    setWindowTitle(QStringLiteral("自定义视图"));
    // ListBox1 is a TShownList, so drags reorder it but never take entries from ListBox2.
    ListBox1 = Named(static_cast<QListWidget *>(new TShownList(this)), "ListBox1");
    ListBox2 = Named(new QListWidget(this), "ListBox2");
    BitBtn3 = Named(new QPushButton(QStringLiteral(">"), this), "BitBtn3");
    BitBtn4 = Named(new QPushButton(QStringLiteral("<"), this), "BitBtn4");
    BitBtn5 = Named(new QPushButton(QStringLiteral(">>"), this), "BitBtn5");
    BitBtn6 = Named(new QPushButton(QStringLiteral("<<"), this), "BitBtn6");
    Button4 = Named(new QPushButton(QStringLiteral("上移"), this), "Button4");
    Button5 = Named(new QPushButton(QStringLiteral("下移"), this), "Button5");
    Button2 = Named(new QPushButton(QStringLiteral("保存"), this), "Button2");
    BitBtn8 = Named(new QPushButton(QStringLiteral("取消"), this), "BitBtn8");

    auto *moves = new QVBoxLayout;
    moves->addStretch(1);
    for (QPushButton *b : {BitBtn3, BitBtn4, BitBtn5, BitBtn6})
        moves->addWidget(b);
    moves->addStretch(1);
    auto *grid = new QGridLayout;
    grid->addWidget(Named(new QLabel(QStringLiteral("显示字段"), this), "Label1"), 0, 0);
    grid->addWidget(Named(new QLabel(QStringLiteral("隐藏字段"), this), "Label2"), 0, 2);
    grid->addWidget(ListBox1, 1, 0);
    grid->addLayout(moves, 1, 1);
    grid->addWidget(ListBox2, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button4);
    buttons->addWidget(Button5);
    buttons->addStretch(1);
    buttons->addWidget(Button2);
    buttons->addWidget(BitBtn8);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(buttons);
    resize(420, 420);

    connect(BitBtn3, &QPushButton::clicked, this, &TViewManageForm::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TViewManageForm::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TViewManageForm::BitBtn5Click);
    connect(BitBtn6, &QPushButton::clicked, this, &TViewManageForm::BitBtn6Click);
    connect(Button4, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
    connect(Button5, &QPushButton::clicked, this, [this] { MoveSelected(1); });
    connect(Button2, &QPushButton::clicked, this, &TViewManageForm::Button2Click);
    connect(BitBtn8, &QPushButton::clicked, this, &QDialog::reject);

    // Both lists are filled at construction from the view that ContactViewId returns.
    Load(ContactViewId());
}

void TViewManageForm::Load(int viewId)
{
    // Both lists are cleared first, so Load can run again without duplicating entries.
    ListBox1->clear();
    ListBox2->clear();
    Rows = ContactTools::LoadView(viewId);
    for (const ContactTools::ViewRow &row : Rows) {
        // Hidden rows go to ListBox2. Visible rows go to ListBox1, except "编号", which appears in
        // neither list and so is not among the rows Button2Click passes to SaveView.
        if (!row.visible)
            ListBox2->addItem(entry(row));
        else if (row.caption != QStringLiteral("编号"))
            ListBox1->addItem(entry(row));
    }
}

QString TViewManageForm::ColumnOfDisplayName(const QString &caption) const
{
    // This is a linear search in which the first match wins, so duplicate captions resolve to the
    // column of the first such row.
    for (const ContactTools::ViewRow &row : Rows)
        if (row.caption == caption)
            return row.column;
    return QString();
}

void TViewManageForm::BitBtn3Click()
{
    QListWidgetItem *item = ListBox1->currentItem();
    // The current item can exist without being selected, so both are checked before anything
    // moves.
    if (!item || !item->isSelected()) {
        MsgBox::Show(QStringLiteral("请选择要移动的字段!"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    if (item->text() == MobileCaption) {
        MsgBox::Show(QStringLiteral("该字段不能隐藏,！"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    // takeItem removes the entry without deleting it; ListBox2 appends it at the end with its
    // ColumnRole data intact.
    ListBox2->addItem(ListBox1->takeItem(ListBox1->row(item)));
}

void TViewManageForm::BitBtn4Click()
{
    QListWidgetItem *item = ListBox2->currentItem();
    if (!item || !item->isSelected()) {
        MsgBox::Show(QStringLiteral("请选择要移动的字段!"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    ListBox1->addItem(ListBox2->takeItem(ListBox2->row(item)));
}

void TViewManageForm::BitBtn5Click()
{
    // Each pass takes index 0, so the entries arrive at the end of ListBox2 in their old order.
    while (ListBox1->count() > 0)
        ListBox2->addItem(ListBox1->takeItem(0));
}

void TViewManageForm::BitBtn6Click()
{
    while (ListBox2->count() > 0)
        ListBox1->addItem(ListBox2->takeItem(0));
}

// A step of -1 moves the entry up and +1 moves it down; for example, row 0 with step -1 gives
// target -1, and nothing happens.
void TViewManageForm::MoveSelected(int step)
{
    QListWidgetItem *item = ListBox1->currentItem();
    if (!item || !item->isSelected()) {
        MsgBox::Show(QStringLiteral("请选择要移动的字段!"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    const int row = ListBox1->row(item);
    const int target = row + step;
    if (target < 0 || target >= ListBox1->count())
        return;
    // Taking the item and then inserting it moves the same object, so setCurrentItem keeps it
    // selected for repeated clicks.
    ListBox1->insertItem(target, ListBox1->takeItem(row));
    ListBox1->setCurrentItem(item);
}

bool TViewManageForm::Button2Click()
{
    QStringList shownCaptions;
    QList<ContactTools::ViewRow> shown, hidden;
    auto collect = [this](QListWidget *box, QList<ContactTools::ViewRow> &rows) {
        for (int i = 0; i < box->count(); ++i) {
            const QListWidgetItem *item = box->item(i);
            QString column = item->data(ColumnRole).toString();
            if (column.isEmpty())
                column = ColumnOfDisplayName(item->text());
            // The flag and number fields are left false and 0; the split between shown and hidden
            // reaches SaveView as two separate lists.
            rows << ContactTools::ViewRow{column, item->text(), false, 0};
        }
    };
    collect(ListBox1, shown);
    collect(ListBox2, hidden);
    for (const ContactTools::ViewRow &row : shown)
        shownCaptions << row.caption;
    // A non-empty refusal text means the shown captions are not accepted; it is shown, and nothing
    // is saved.
    const QString refusal = ContactTools::CheckShownFields(shownCaptions);
    if (!refusal.isEmpty()) {
        MsgBox::Show(refusal, Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    // The shown and hidden rows are written under DefaultViewId; on failure the dialog stays open
    // with its lists unchanged.
    if (!ContactTools::SaveView(ContactTools::DefaultViewId(), shown, hidden)) {
        MsgBox::Show(QStringLiteral("操作失败"));
        return false;
    }
    // The list is reloaded before the message and accept, so the panel already shows the new view
    // when the dialog closes.
    reloadList(ContactList);
    MsgBox::Show(QStringLiteral("保存成功"), Tip, MsgBox::Ok, MsgBox::Information, this);
    accept();
    return true;
}

void TViewManageForm::OpenForList(TContactListsForm *list)
{
    // The dialog lives on the stack, parented to the list's Panel1 when there is a list, and is
    // destroyed when ExecModal returns.
    TViewManageForm dialog(list, list ? list->Panel1 : nullptr);
    ExecModal(dialog);
}

// ---- TdefineFieldFrom ----

TdefineFieldFrom::TdefineFieldFrom(TContactListsForm *list, QWidget *parent) : QDialog(parent), ContactList(list)
{
    setObjectName(QStringLiteral("defineFieldFrom"));
    setWindowTitle(QStringLiteral("自定义联系人属性 "));
    // The connection comes from DataModule1 when it exists; otherwise it is a default-constructed
    // QSqlDatabase.
    auto *model = new TDefineFieldModel(this, DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    ADOTable1 = model;
    ADOTable1->setObjectName(QStringLiteral("ADOTable1"));
    ADOTable1->setTable(QStringLiteral("DefineField"));
    // OnFieldChange writes each accepted cell change to the database at once, so 取消 only closes
    // and undoes nothing.
    ADOTable1->setEditStrategy(QSqlTableModel::OnFieldChange);
    ADOTable1->select();
    ADOTable1->setHeaderData(model->activeColumn(), Qt::Horizontal, QStringLiteral("选择"));
    ADOTable1->setHeaderData(model->typeColumn(), Qt::Horizontal, QStringLiteral("类型"));
    ADOTable1->setHeaderData(model->nameColumn(), Qt::Horizontal, QStringLiteral("显示名称"));

    DBGridEh1 = Named(new QTableView(this), "DBGridEh1");
    DBGridEh1->setModel(ADOTable1);
    DBGridEh1->setItemDelegate(new TDefineFieldDelegate(model->activeColumn(), DBGridEh1));
    DBGridEh1->verticalHeader()->hide();
    const QSqlRecord record = ADOTable1->record();
    // Every column except 选择, 类型 and 显示名称 is hidden.
    for (int c = 0; c < record.count(); ++c)
        DBGridEh1->setColumnHidden(c, c != model->activeColumn() && c != model->typeColumn() && c != model->nameColumn());
    // 选择, 类型, 显示名称 from the left.
    QHeaderView *header = DBGridEh1->horizontalHeader();
    // Each move looks up the column's current visual index, so the earlier moves do not spoil the
    // later ones.
    header->moveSection(header->visualIndex(model->activeColumn()), 0);
    header->moveSection(header->visualIndex(model->typeColumn()), 1);
    header->moveSection(header->visualIndex(model->nameColumn()), 2);
    DBGridEh1->setColumnWidth(model->activeColumn(), 50);
    DBGridEh1->setColumnWidth(model->typeColumn(), 82);
    DBGridEh1->setColumnWidth(model->nameColumn(), 104);

    Label1 = Named(new QLabel(QStringLiteral("增加字段"), this), "Label1");
    Label1->setStyleSheet(QStringLiteral("color: red"));
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->installEventFilter(this);
    // The label shows only while HaveNewFieldSetting reports false.
    Label1->setVisible(!ContactModel::HaveNewFieldSetting());
    Button3 = Named(new QPushButton(QStringLiteral("确定"), this), "Button3");
    Button1 = Named(new QPushButton(QStringLiteral("取消"), this), "Button1");

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Label1);
    buttons->addStretch(1);
    buttons->addWidget(Button3);
    buttons->addWidget(Button1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DBGridEh1, 1);
    layout->addLayout(buttons);
    resize(320, 480);

    connect(Button3, &QPushButton::clicked, this, &TdefineFieldFrom::Button3Click);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
}

bool TdefineFieldFrom::eventFilter(QObject *watched, QEvent *event)
{
    // QLabel has no click signal, so the mouse release is turned into Label1Click here and
    // consumed.
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) {
        Label1Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TdefineFieldFrom::Label1Click()
{
    if (!ContactModel::ExtendUserFields()) {
        // Rolled back; the label stays for another try.
        MsgBox::Show(QStringLiteral("操作失败"));
        return;
    }
    // The table is selected again so that the grid shows the result of the extension.
    ADOTable1->select();
    Label1->hide();
    MsgBox::Show(QStringLiteral("增加备用字段成功"), Tip, MsgBox::Ok, MsgBox::Information, this);
}

void TdefineFieldFrom::Button3Click()
{
    // A cell still being edited is written first.
    DBGridEh1->setCurrentIndex(QModelIndex());
    // On failure the dialog stays open, and cell edits already written to DefineField remain.
    if (!ContactTools::ApplyUserFieldsToViews()) {
        MsgBox::Show(QStringLiteral("操作失败"));
        return;
    }
    reloadList(ContactList);
    accept();
}

void TdefineFieldFrom::OpenForList(TContactListsForm *list)
{
    // This is the same modal pattern as TViewManageForm::OpenForList.
    TdefineFieldFrom dialog(list, list ? list->Panel1 : nullptr);
    ExecModal(dialog);
}
