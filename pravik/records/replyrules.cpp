/*
 * A Qt dialog for auto-reply rules, plus three helper dialogs. A rule is a set of condition rows
 * in SelectTerm and a reply template in SelectSaveText, both keyed by name. Conditions are added
 * one at a time to an unnamed working set (name is null), and the grid always shows either that
 * set or an opened rule's rows. TSqlName_F and TCreateSel_F call back into TReceive_Send to save
 * under a name, open a rule or delete one. ConditionIds and OpenedRuleName carry which rows and
 * which rule are in hand from opening or saving through to SaveUnderName. TFormContent edits two
 * reply texts kept in tParamSet.
 */
#include "records/replyrules.h"

#include "appfiles.h"
#include "pravik/contacts/contactmodel.h"
#include "data/datamodule.h"
#include "messagebox.h"
#include "data/settings.h"
#include "widgets/modalwindows.h"
#include "widgets/gridrows.h"
#include "widgets/typedwork.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Indexed by ComboBox2's current index, in the same order as RuleOperatorCaptions. The last entry
// repeats " = " because the first-character operator compares left(column,1) rather than the
// column itself.
const QStringList Signs = {QStringLiteral(" > "), QStringLiteral(" < "),  QStringLiteral(" = "),
                           QStringLiteral(" like "), QStringLiteral(" <> "), QStringLiteral(" = ")};
// Index of the last caption and sign; AddCondition wraps the column in left(...,1) only for this
// index.
constexpr int FirstCharOperator = 5;

// The contact columns of the auto-reply engine's query besides the message
// text; a condition on any other column could not be run.
const QStringList RuleColumns = {
    QStringLiteral("ContactName"),  QStringLiteral("ContactMobil1"), QStringLiteral("CoName"),
    QStringLiteral("ContactID"),    QStringLiteral("HeadShip"),      QStringLiteral("Sex"),
    QStringLiteral("Birthday"),     QStringLiteral("SpecialDate"),   QStringLiteral("CoFax"),
    QStringLiteral("CoAddr"),       QStringLiteral("HoTel"),         QStringLiteral("HomeAddr"),
    QStringLiteral("Email"),        QStringLiteral("CoDept"),        QStringLiteral("province"),
    QStringLiteral("City"),         QStringLiteral("Trade"),         QStringLiteral("txtUserDef1"),
    QStringLiteral("txtUserDef2"),  QStringLiteral("txtUserDef3"),   QStringLiteral("dateUserDef1"),
    QStringLiteral("dateUserDef2"), QStringLiteral("dateUserDef3"),  QStringLiteral("numUserDef1"),
    QStringLiteral("numUserDef2"),  QStringLiteral("numUserDef3"),   QStringLiteral("boolUserDef1"),
    QStringLiteral("boolUserDef2"), QStringLiteral("boolUserDef3"),  QStringLiteral("ContactMobil2"),
};

// Fixed captions offered in ComboBox1 and ComboBox3, ahead of the active user-defined field names
// read in the constructor.
const QStringList ContactLabels = {
    QStringLiteral("姓名"),     QStringLiteral("手机或小灵通1"), QStringLiteral("手机或小灵通2"),
    QStringLiteral("性别"),     QStringLiteral("生日"),          QStringLiteral("特殊日期"),
    QStringLiteral("职务"),     QStringLiteral("公司传真"),      QStringLiteral("公司名称"),
    QStringLiteral("公司地址"), QStringLiteral("家庭住址"),      QStringLiteral("电子邮件"),
    QStringLiteral("部门"),     QStringLiteral("公司电话"),      QStringLiteral("家庭电话"),
    QStringLiteral("公司所在省"), QStringLiteral("市"),          QStringLiteral("行业"),
};

// First item of ComboBox1; choosing it makes AddCondition test SMSContent instead of looking up a
// contact column.
const QString MessageLabel = QStringLiteral("短信内容");

// Builds n comma-separated positional markers for an IN list, e.g. n=3 gives "?,?,?".
QString PlaceholderList(int n)
{
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// Turns a comma-joined id string back into bind values, skipping empty parts, so "4,,7" gives 4
// and 7; a part that is not a number becomes 0 through toInt.
QVariantList IdValues(const QString &ids)
{
    QVariantList list;
    for (const QString &id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list << id.toInt();
    return list;
}

// Binds params positionally in the order given, so their order must match the ? marks in sql. On
// failure the database error text is shown, and false lets callers stop or roll back.
bool Exec(const QString &sql, const QVariantList &params)
{
    QSqlQuery q(DataConnection());
    q.prepare(sql);
    for (const QVariant &p : params)
        q.addBindValue(p);
    if (q.exec())
        return true;
    MsgBox::Show(q.lastError().text(), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
    return false;
}

// Creates a push button owned by parent, gives it an object name and appends it to layout.
QPushButton *Button(QWidget *parent, QLayout *layout, const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    layout->addWidget(b);
    return b;
}

} // namespace


// Function-local static, so every caller shares one list; its order must stay aligned with Signs,
// because both are indexed by the same combo index.
const QStringList &RuleOperatorCaptions()
{
    static const QStringList captions = {QStringLiteral("大于"),   QStringLiteral("小于"),
                                         QStringLiteral("等于"),   QStringLiteral("包含"),
                                         QStringLiteral("不等于"), QStringLiteral("首字符等于")};
    return captions;
}

// ---- the rules window ----

TReceive_Send::TReceive_Send(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Receive_Send"));
    setWindowTitle(QStringLiteral("互动短信"));
    auto *layout = new QVBoxLayout(this);

    auto *group = new QGroupBox(QStringLiteral("定义条件"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto *define = new QHBoxLayout(group);
    define->addWidget(new QLabel(QStringLiteral("查询字段"), group));
    ComboBox1 = new QComboBox(group);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    define->addWidget(ComboBox1);
    define->addWidget(new QLabel(QStringLiteral("条件"), group));
    ComboBox2 = new QComboBox(group);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(RuleOperatorCaptions());
    // No operator is preselected; AddCondition rejects index -1, so the user has to pick one.
    ComboBox2->setCurrentIndex(-1);
    define->addWidget(ComboBox2);
    define->addWidget(new QLabel(QStringLiteral("查询内容"), group));
    Edit1 = new QLineEdit(group);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(40);
    define->addWidget(Edit1);
    layout->addWidget(group);

    ADOQuery1 = new QSqlQueryModel(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(ADOQuery1);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(DBGrid1, 1);

    auto *buttons = new QHBoxLayout;
    BtnAdd = Button(this, buttons, QStringLiteral("BtnAdd"), QStringLiteral("添加"));
    BtnDelete = Button(this, buttons, QStringLiteral("BtnDelete"), QStringLiteral("删除"));
    BtnDeleteAll = Button(this, buttons, QStringLiteral("BtnDeleteAll"), QStringLiteral("全部删除"));
    BtnSave = Button(this, buttons, QStringLiteral("BtnSave"), QStringLiteral("保存条件"));
    BtnOpen = Button(this, buttons, QStringLiteral("BtnOpen"), QStringLiteral("打开条件"));
    layout->addLayout(buttons);

    layout->addWidget(new QLabel(QStringLiteral("短信内容"), this));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    layout->addWidget(Memo1);
    // Cuts the text back to 300 characters. setPlainText fires textChanged again, but the second
    // pass finds exactly 300 characters and stops.
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        // At most 300 characters.
        const QString t = Memo1->toPlainText();
        if (t.size() > 300)
            Memo1->setPlainText(t.left(300));
    });
    auto *below = new QHBoxLayout;
    below->addWidget(new QLabel(QStringLiteral("插入字段"), this));
    ComboBox3 = new QComboBox(this);
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    below->addWidget(ComboBox3);
    BtnOther = Button(this, below, QStringLiteral("BtnOther"), QStringLiteral("其他内容设置"));
    layout->addLayout(below);

    ComboBox1->addItem(MessageLabel);
    QStringList labels = ContactLabels;
    QSqlQuery user(DataConnection());
    // Only showname (column 0) is used; each active user-defined field's display name is appended
    // after the fixed captions.
    if (user.exec(QStringLiteral("select showname,TableFieldName from DefineField where IsActive<>0")))
        while (user.next())
            labels << user.value(0).toString();
    ComboBox1->addItems(labels);
    ComboBox1->setCurrentIndex(-1);
    ComboBox3->addItems(labels);
    ComboBox3->setCurrentIndex(-1);

    connect(BtnAdd, &QPushButton::clicked, this, [this] { AddCondition(); });
    connect(BtnDelete, &QPushButton::clicked, this, &TReceive_Send::DeleteCondition);
    connect(BtnDeleteAll, &QPushButton::clicked, this, &TReceive_Send::DeleteAllConditions);
    connect(BtnSave, &QPushButton::clicked, this, &TReceive_Send::SaveConditions);
    connect(BtnOpen, &QPushButton::clicked, this, &TReceive_Send::OpenConditions);
    connect(BtnOther, &QPushButton::clicked, this, &TReceive_Send::OtherTexts);
    connect(ComboBox3, &QComboBox::activated, this, [this](int i) { InsertField(ComboBox3->itemText(i)); });
    // Remembers the ID of the row last clicked; Show resets it to -1, so DeleteCondition requires
    // a click after every refresh.
    connect(DBGrid1, &QTableView::clicked, this, [this](const QModelIndex &i) {
        ClickedConditionId = ADOQuery1->record(i.row()).value(QStringLiteral("ID")).toInt();
    });

    // A condition is stored as it is added, a template as the rule is
    // saved; Esc and the close box ask before what is typed and not yet
    // stored goes.
    m_typed = new TypedWork(this, [this] { return QStringList{Edit1->text(), Memo1->toPlainText()}; });

    // The window opens on the unsaved working set, not on any named rule.
    ShowWorkingSet();
}

// where is spliced into the SQL text as written, and params bind to its ? marks. On a failed query
// the grid, m_shownWhere and m_shownParams keep their previous contents.
void TReceive_Send::Show(const QString &where, const QVariantList &params)
{
    QSqlQuery q(DataConnection());
    q.prepare(QStringLiteral("select fields, term, [text], ID from SelectTerm where ") + where +
              QStringLiteral(" order by ID"));
    for (const QVariant &p : params)
        q.addBindValue(p);
    if (!q.exec()) {
        MsgBox::Show(q.lastError().text(), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
        return;
    }
    // Stored so DeleteCondition can redisplay the same filter, whether that is the working set or
    // an opened rule.
    m_shownWhere = where;
    m_shownParams = params;
    ADOQuery1->setQuery(std::move(q));
    // QSqlQueryModel's rowCount counts only fetched rows; the delete and save loops below read
    // rowCount to collect every ID.
    FetchAllRows(ADOQuery1);
    ADOQuery1->setHeaderData(0, Qt::Horizontal, QStringLiteral("查询字段"));
    ADOQuery1->setHeaderData(1, Qt::Horizontal, QStringLiteral("查询条件"));
    ADOQuery1->setHeaderData(2, Qt::Horizontal, QStringLiteral("查询内容"));
    // Column 3 is ID, needed by the record lookups but hidden from the user.
    DBGrid1->setColumnHidden(3, true);
    ClickedConditionId = -1;
}

void TReceive_Send::ShowWorkingSet()
{
    // Condition rows with no name are the working set not yet saved under any name.
    Show(QStringLiteral("name is null"), {});
}

void TReceive_Send::ShowRule(const QString &name)
{
    Show(QStringLiteral("name=?"), {name});
}

// Returns true only when a row was inserted. If the label maps to no checked column, nothing is
// inserted and no message is shown, though the grid still refreshes.
bool TReceive_Send::AddCondition()
{
    const QString label = ComboBox1->currentText();
    const int op = ComboBox2->currentIndex();
    const QString value = Edit1->text().trimmed();
    if (label.isEmpty() || op < 0 || value.isEmpty()) {
        MsgBox::ShowMessage(QStringLiteral("请选择查询条件！"));
        return false;
    }
    // "首字符等于" tests the column's first character.
    const auto tested = [op](const QString &column) {
        // For op 5 and column City this gives "left(City,1)"; for every other op the column is
        // passed through unchanged.
        return op == FirstCharOperator ? QStringLiteral("left(") + column + QStringLiteral(",1)") : column;
    };
    // The seven markers bind, in order, to fields (the caption), displayfields (the tested column
    // expression), term (operator caption), sign, term1 (opening quote), text (the value) and
    // term2 (closing quote); ConnectSign is always 'and'.
    const QString insert = QStringLiteral(
        "insert into SelectTerm (ConnectSign,fields,displayfields,term,sign,term1,[text],term2) "
        "values('and',?,?,?,?,?,?,?)");
    bool added = false;
    if (label == MessageLabel) {
        // Message conditions always quote the value, e.g. op 3 with value abc stores SMSContent, "
        // like ", "'", "abc", "'".
        if (!Exec(insert, {label, tested(QStringLiteral("SMSContent")), RuleOperatorCaptions().at(op), Signs.at(op),
                           QStringLiteral("'"), value, QStringLiteral("'")}))
            return false;
        added = true;
    } else {
        // Takes the first grid-view column bearing this display name, ordered by GridViewid then
        // colPosition, and lets ContactModel vet it before use.
        const QString viewColumn = QueryString(
            QStringLiteral("select ColumnName from tGridViewSetFields where DisplayName=? and ColumnName is not "
                           "null order by GridViewid, colPosition limit 1"),
            {label});
        const QString column = ContactModel::CheckedColumn(viewColumn);
        if (!column.isEmpty()) {
            // The comparison ignores case, so a column spelled in a different case still passes.
            if (!RuleColumns.contains(column, Qt::CaseInsensitive)) {
                MsgBox::ShowMessage(QStringLiteral("请更换查询条件!"));
                return false;
            }
            const ContactModel::FieldKind kind = ContactModel::ColumnKind(column);
            // Only text and date columns are quoted; for numUserDef1, op 0 and value 5 the row
            // stores numUserDef1, " > ", "", "5", "", leaving the number bare.
            const QString quote =
                kind == ContactModel::FieldKind::Text || kind == ContactModel::FieldKind::Date ? QStringLiteral("'") : QString();
            QSqlQuery q(DataConnection());
            q.prepare(insert);
            for (const QVariant &v : QVariantList{label, tested(column), RuleOperatorCaptions().at(op), Signs.at(op), quote,
                                                  value, quote})
                q.addBindValue(v);
            // Unlike Exec, a failure here shows the generic change-condition prompt rather than
            // the database error.
            if (!q.exec()) {
                MsgBox::ShowMessage(QStringLiteral("请更换查询条件!"));
                return false;
            }
            added = true;
        }
    }
    ShowWorkingSet();
    if (added)
        m_typed->Keep(0);
    return added;
}

// Needs a non-empty grid and a click since the last refresh; it then deletes the current row,
// falling back to the clicked ID when no current index is set.
void TReceive_Send::DeleteCondition()
{
    if (ADOQuery1->rowCount() == 0) {
        MsgBox::ShowMessage(QStringLiteral("查询条件已经为空！"));
        return;
    }
    if (ClickedConditionId < 0) {
        MsgBox::ShowMessage(QStringLiteral("请选择要删除的数据！"));
        return;
    }
    const QModelIndex current = DBGrid1->currentIndex();
    const int id = current.isValid() ? ADOQuery1->record(current.row()).value(QStringLiteral("ID")).toInt()
                                     : ClickedConditionId;
    Exec(QStringLiteral("delete from SelectTerm where ID=?"), {id});
    // The grid shows what it showed (the working set, or the opened rule's
    // rows), without the deleted row.
    Show(m_shownWhere, m_shownParams);
    QStringList ids;
    for (int r = 0; r < ADOQuery1->rowCount(); ++r)
        ids << ADOQuery1->record(r).value(QStringLiteral("ID")).toString();
    ConditionIds = ids.join(QLatin1Char(','));
}

// Deletes every row shown, by ID. With a rule open this removes that rule's rows; the grid then
// returns to the working set either way.
void TReceive_Send::DeleteAllConditions()
{
    const int rows = ADOQuery1->rowCount();
    if (rows == 0) {
        MsgBox::ShowMessage(QStringLiteral("查询条件已经为空！"));
        return;
    }
    QVariantList ids;
    for (int r = 0; r < rows; ++r)
        ids << ADOQuery1->record(r).value(QStringLiteral("ID")).toInt();
    // Binds the collected IDs to a marker list of the same length, e.g. three rows give "in
    // (?,?,?)".
    Exec(QStringLiteral("delete from SelectTerm where ID in (") + PlaceholderList(int(ids.size())) +
             QLatin1Char(')'),
         ids);
    ShowWorkingSet();
    // Clears the condition inputs so no half-built condition remains after the list is emptied.
    ComboBox1->setCurrentIndex(-1);
    ComboBox2->setCurrentIndex(-1);
    Edit1->clear();
}

// Always appends at the end of the template, not at the cursor, e.g. label X adds "[X]"; an empty
// label adds nothing.
void TReceive_Send::InsertField(const QString &label)
{
    if (label.isEmpty())
        return;
    Memo1->moveCursor(QTextCursor::End);
    Memo1->insertPlainText(QLatin1Char('[') + label + QLatin1Char(']'));
}

// With no rows and no template, the template prompt is shown. ConditionIds is collected before the
// name dialog runs, because SaveUnderName reads it.
void TReceive_Send::SaveConditions()
{
    const bool hasTemplate = !Memo1->toPlainText().trimmed().isEmpty();
    if (ADOQuery1->rowCount() == 0 || !hasTemplate) {
        MsgBox::ShowMessage(ADOQuery1->rowCount() == 0 && hasTemplate ? QStringLiteral("没有查询条件！")
                                                                       : QStringLiteral("请输入短信内容！"));
        return;
    }
    QStringList ids;
    for (int r = 0; r < ADOQuery1->rowCount(); ++r)
        ids << ADOQuery1->record(r).value(QStringLiteral("ID")).toString();
    ConditionIds = ids.join(QLatin1Char(','));
    TSqlName_F names(this);
    ExecModal(names);
}

// Called from the name dialog's OK; returns true only when everything was written, and the dialog
// stays open otherwise. Single quotes are stripped before trimming, so " a'b " becomes "ab".
bool TReceive_Send::SaveUnderName(const QString &enteredName)
{
    const QString n = QString(enteredName).remove(QLatin1Char('\'')).trimmed();
    const QString o = OpenedRuleName.trimmed();
    if (n.isEmpty())
        return false; // an empty name would make a rule that nothing can open
    const QString templ = Memo1->toPlainText();
    // count tells whether a rule named n already exists and so chooses between renaming into a new
    // name and overwriting an existing one.
    const int count = QueryInteger(QStringLiteral("select count(name) from SelectTerm where name=?"), {n});
    QSqlDatabase db = DataConnection();
    if (count > 0 && MsgBox::Show(QStringLiteral("已经存在，是否覆盖原有名称？"), QStringLiteral("询问"),
                                  MsgBox::OkCancel, MsgBox::Question) != MsgBox::IdOk)
        return false;
    // Every write from here to the template insert is committed together or rolled back on the
    // first failure.
    db.transaction();
    bool ok = true;
    if (count == 0) {
        // The working set and an opened rule's rows take the new name.
        ok = Exec(QStringLiteral("update SelectTerm set name=? where name is null or name=?"), {n, o}) &&
             Exec(QStringLiteral("delete from SelectSaveText where name=?"), {o});
    } else {
        // Overwriting: the rows collected in ConditionIds are renamed to n. When no rule is open,
        // n's old rows are deleted first, so the working set replaces them; when one is open, n's
        // existing rows remain alongside the renamed ones.
        const QVariantList ids = IdValues(ConditionIds);
        if (o.isEmpty())
            ok = Exec(QStringLiteral("delete from SelectTerm where name=?"), {n});
        if (ok && !ids.isEmpty())
            ok = Exec(QStringLiteral("update SelectTerm set name=? where ID in (") + PlaceholderList(int(ids.size())) +
                          QLatin1Char(')'),
                      QVariantList{n} + ids);
        // Clears templates under both names, so exactly one template row for n exists after the
        // insert.
        ok = ok && Exec(QStringLiteral("delete from SelectSaveText where name=? or name=?"), {n, o});
    }
    ok = ok && Exec(QStringLiteral("insert into SelectSaveText([name],[text]) values(?,?)"), {n, templ});
    if (!ok) {
        db.rollback();
        return false;
    }
    db.commit();
    // After a save, the window returns to an empty template over the working set, with no rule
    // open.
    ShowWorkingSet();
    Memo1->clear();
    OpenedRuleName.clear();
    return true;
}

// Modal; the chooser's OK calls OpenRule and its delete calls DeleteRule.
void TReceive_Send::OpenConditions()
{
    TCreateSel_F chooser(this);
    ExecModal(chooser);
}

// Shows the rule's rows and records their IDs in ConditionIds for a later overwrite, then loads
// its template and remembers the name in temp.ini and OpenedRuleName. SaveUnderName uses
// OpenedRuleName as the old name o.
void TReceive_Send::OpenRule(const QString &name)
{
    ShowRule(name);
    QStringList ids;
    for (int r = 0; r < ADOQuery1->rowCount(); ++r)
        ids << ADOQuery1->record(r).value(QStringLiteral("ID")).toString();
    ConditionIds = ids.join(QLatin1Char(','));
    Memo1->setPlainText(QueryString(QStringLiteral("select [text] from SelectSaveText where name=?"), {name}));
    m_typed->Keep(1);
    WriteIniValue(QStringLiteral("SelectName"), QStringLiteral("temp"), name,
                  ResolveFile(AppDir(), QStringLiteral("temp.ini")));
    OpenedRuleName = name;
}

// Returns false when no name is given or the user declines; otherwise the rows and template are
// deleted and true lets the chooser reload. If the deleted rule is the open one, the window falls
// back to the working set.
bool TReceive_Send::DeleteRule(const QString &name)
{
    if (name.isEmpty()) {
        MsgBox::ShowMessage(QStringLiteral("请选择要删除的条件！"));
        return false;
    }
    if (MsgBox::Show(QStringLiteral("是否删除此条件？"), QStringLiteral("询问"), MsgBox::OkCancel,
                     MsgBox::Question) != MsgBox::IdOk)
        return false;
    Exec(QStringLiteral("delete from SelectTerm where name=?"), {name});
    Exec(QStringLiteral("delete from SelectSaveText where name=?"), {name});
    if (name == OpenedRuleName) {
        ShowWorkingSet();
        Memo1->clear();
        OpenedRuleName.clear();
    }
    return true;
}

void TReceive_Send::OtherTexts()
{
    TFormContent content(this);
    ExecModal(content);
}

// ---- the name dialog ----

TSqlName_F::TSqlName_F(TReceive_Send *rules) : QDialog(rules)
{
    setObjectName(QStringLiteral("SqlName_F"));
    setWindowTitle(QStringLiteral("查询名称"));
    // The name beside its caption, the field as wide as a name of its 20
    // characters: the window opens wide enough for that and its own caption.
    auto *layout = new QVBoxLayout(this);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("条件名称"), this));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->lineEdit()->setMaxLength(20);
    ComboBox1->setMinimumContentsLength(20);
    QSqlQuery q(DataConnection());
    if (q.exec(QStringLiteral("select distinct name from SelectTerm where name is not null order by name")))
        while (q.next())
            ComboBox1->addItem(q.value(0).toString());
    // Preset with the opened rule's name, so saving an opened rule defaults to overwriting it.
    ComboBox1->setEditText(rules->OpenedRuleName);
    nameRow->addWidget(ComboBox1, 1);
    layout->addLayout(nameRow);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    BtnOk = new QPushButton(QStringLiteral("确定"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    buttonRow->addWidget(BtnOk);
    layout->addLayout(buttonRow);
    // The dialog closes only when the save succeeded; an empty name, a declined overwrite or a
    // failed write keeps it open.
    connect(BtnOk, &QPushButton::clicked, this, [this, rules] {
        if (rules->SaveUnderName(ComboBox1->currentText()))
            accept();
    });
}

// ---- the rule chooser ----

TCreateSel_F::TCreateSel_F(TReceive_Send *rules) : QDialog(rules)
{
    setObjectName(QStringLiteral("CreateSel_F"));
    setWindowTitle(QStringLiteral("查询条件"));
    auto *layout = new QVBoxLayout(this);
    ADOQuery1 = new QSqlQueryModel(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(ADOQuery1);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(DBGrid1, 1);
    auto *buttons = new QHBoxLayout;
    BtnDelete = Button(this, buttons, QStringLiteral("BtnDelete"), QStringLiteral("删除"));
    BtnOk = Button(this, buttons, QStringLiteral("BtnOk"), QStringLiteral("确定"));
    BtnCancel = Button(this, buttons, QStringLiteral("BtnCancel"), QStringLiteral("取消"));
    layout->addLayout(buttons);
    Reload();
    // With no rule listed, CurrentName is empty and OpenRule runs with an empty name.
    connect(BtnOk, &QPushButton::clicked, this, [this, rules] {
        rules->OpenRule(CurrentName());
        accept();
    });
    connect(BtnDelete, &QPushButton::clicked, this, [this, rules] {
        if (rules->DeleteRule(CurrentName()))
            Reload();
    });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Rerun after each confirmed delete so the list drops the removed name; selection resets to the
// first row.
void TCreateSel_F::Reload()
{
    ADOQuery1->setQuery(QStringLiteral("select distinct name from SelectTerm where name is not null order by name"),
                        DataConnection());
    FetchAllRows(ADOQuery1);
    ADOQuery1->setHeaderData(0, Qt::Horizontal, QStringLiteral("名称"));
    if (ADOQuery1->rowCount() > 0)
        DBGrid1->setCurrentIndex(ADOQuery1->index(0, 0));
}

// Reads column 0, the only column, of the current row, or returns an empty name when there is
// none.
QString TCreateSel_F::CurrentName() const
{
    const QModelIndex i = DBGrid1->currentIndex();
    return i.isValid() ? ADOQuery1->record(i.row()).value(0).toString() : QString();
}

// ---- the card-number texts ----

TFormContent::TFormContent(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormContent"));
    setWindowTitle(QStringLiteral("短信内容设置"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("卡号不存在时的回复内容"), this));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    layout->addWidget(Memo1);
    layout->addWidget(new QLabel(QStringLiteral("密码不够时的回复内容"), this));
    Memo2 = new QPlainTextEdit(this);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    layout->addWidget(Memo2);
    auto *buttons = new QHBoxLayout;
    auto *ok = Button(this, buttons, QStringLiteral("BtnOk"), QStringLiteral("确定"));
    auto *cancel = Button(this, buttons, QStringLiteral("BtnCancel"), QStringLiteral("取消"));
    layout->addLayout(buttons);
    const QString sql = QStringLiteral("select value from tParamSet where name=? and memo='SysSet' limit 1");
    Memo1->setPlainText(QueryString(sql, {QStringLiteral("KahaoBuCunZai")}));
    Memo2->setPlainText(QueryString(sql, {QStringLiteral("MiMaoBuGou")}));
    // Not stored in a member; the object is given this dialog as parent and guards the two texts
    // as they were loaded.
    new TypedWork(this, [this] { return QStringList{Memo1->toPlainText(), Memo2->toPlainText()}; });
    connect(ok, &QPushButton::clicked, this, [this] {
        Save();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Each text is cut to 300 characters, matching the template limit, and replaced by deleting its
// row and then inserting a new one.
void TFormContent::Save()
{
    const QList<QPair<QString, QString>> texts = {{QStringLiteral("KahaoBuCunZai"), Memo1->toPlainText().left(300)},
                                                  {QStringLiteral("MiMaoBuGou"), Memo2->toPlainText().left(300)}};
    for (const auto &t : texts) {
        // The old text stays when it cannot be removed.
        if (ExecSqlStatement(QStringLiteral("delete from tParamSet where name=?"), false, {t.first}))
            ExecSqlStatement(QStringLiteral("insert into tParamSet ([name],[value],[memo]) values(?,?,'SysSet')"),
                             false, {t.first, t.second});
    }
}
