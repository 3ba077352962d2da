/*
 * Turns rows of the advanced query window (a field caption, an operator caption, a value and an
 * and/or connector) into SQL condition text with ? placeholders and a matching list of bound
 * values, and builds that window. A window is built either for a record list kind or, with a
 * chooser, as "contact"; its field combo decides which value editor shows, and 添加 checks each row
 * with CheckRow before listing it. On 查询, BuildRecordCondition or BuildContactCondition turns the
 * rows into a condition. Record conditions keep the message's own tests apart from the
 * recipient-row tests, which RunRecordQuery either merges with CombinedSentCondition or hands back
 * separately. RunPanelQuery sets the shared RecordListKind, which RunRecordQuery reads when it
 * builds the window.
 */
#include "records/querybuilder.h"

#include "records/recordpanel.h" // RecordListKind
#include "messagebox.h"
#include "sending/staging.h"     // ContactColumnName
#include "data/textroutines.h"

#include <QComboBox>
#include <QDate>
#include "widgets/datefield.h"
#include "widgets/modalwindows.h"
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace QueryBuilder {

namespace {

// Rows store these captions, and the code compares them: append joins a row with "or" only when
// its connector equals Or, and yes/no rows count as 1 only when their value equals Yes.
const QString And = QStringLiteral("并且");
const QString Or = QStringLiteral("或者");
const QString Contains = QStringLiteral("包含");
const QString Yes = QStringLiteral("是");

// Operator caption -> SQL operator; "包含" is "like".
QString sqlOperator(const QString &caption)
{
    // A caption not in this table gives an empty string, which CheckRow reports as no operator
    // chosen.
    static const QHash<QString, QString> ops{
        {QStringLiteral("大于"), QStringLiteral(">")},        {QStringLiteral("小于"), QStringLiteral("<")},
        {QStringLiteral("等于"), QStringLiteral("=")},        {QStringLiteral("包含"), QStringLiteral("like")},
        {QStringLiteral("不等于"), QStringLiteral("<>")},     {QStringLiteral("大于或等于"), QStringLiteral(">=")},
        {QStringLiteral("小于或等于"), QStringLiteral("<=")},
    };
    return ops.value(caption);
}

// The pattern from ContainsPattern is matched with a backslash as the escape character.
const QString LikeEscape = QStringLiteral(" like ? escape '\\'");

// Only the yyyy-MM-dd form parses, after trimming; any other form gives an invalid date, which
// CheckRow refuses.
QDate parseDate(const QString &text) { return QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd")); }

// A whole number is tried first, so "12" binds as the integer 12, while "1.5" falls back to a
// double; when neither parses, *out is left as it was and false is returned.
bool parseNumber(const QString &text, QVariant *out)
{
    bool ok = false;
    const QString t = text.trimmed();
    const qlonglong whole = t.toLongLong(&ok);
    if (ok) {
        *out = whole;
        return true;
    }
    const double real = t.toDouble(&ok);
    if (ok)
        *out = real;
    return ok;
}

// A text condition: column op ?, or column like ? for "包含".
void textCondition(const QString &column, const QString &op, const QString &value, SqlCondition *c)
{
    // The operator is joined without spaces, so 联系电话 不等于 x gives "(phone<>?)" with x bound.
    if (op == QLatin1String("like")) {
        c->text = QLatin1Char('(') + column + LikeEscape + QLatin1Char(')');
        c->values = {ContainsPattern(value)};
    } else {
        c->text = QLatin1Char('(') + column + op + QStringLiteral("?)");
        c->values = {value};
    }
}

// A day condition on a stored time ("yyyy-MM-dd hh:mm:ss"): the day runs from
// its 00:00:00 up to (not including) the next day's 00:00:00, so that both
// ends of the day belong to it. "包含" means that day, as "等于".
void dayCondition(const QString &column, const QString &op, const QDate &day, SqlCondition *c)
{
    const QString from = day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    const QString next = day.addDays(1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    const QString ge = column + QStringLiteral(">=?");
    const QString lt = column + QStringLiteral("<?");
    // Each operator is turned into bounds on the day. For example, on Sendtime, ">" binds the next
    // day's 00:00:00 to ">=", so it keeps only rows after the whole day. "<" binds the day's own
    // 00:00:00 to "<". "<>" keeps rows outside the day, and "=" or "like" keep rows inside it.
    if (op == QLatin1String(">=")) {
        c->text = QLatin1Char('(') + ge + QLatin1Char(')');
        c->values = {from};
    } else if (op == QLatin1String("<=")) {
        c->text = QLatin1Char('(') + lt + QLatin1Char(')');
        c->values = {next};
    } else if (op == QLatin1String(">")) {
        c->text = QLatin1Char('(') + ge + QLatin1Char(')');
        c->values = {next};
    } else if (op == QLatin1String("<")) {
        c->text = QLatin1Char('(') + lt + QLatin1Char(')');
        c->values = {from};
    } else if (op == QLatin1String("<>")) {
        c->text = QStringLiteral("((") + lt + QStringLiteral(")or(") + ge + QStringLiteral("))");
        c->values = {from, next};
    } else {
        c->text = QStringLiteral("((") + ge + QStringLiteral(")and(") + lt + QStringLiteral("))");
        c->values = {from, next};
    }
}

// Empty conditions are skipped. A connector other than Or, including the first row's empty one,
// joins with "and", and the first condition in a group gets no connector at all. Parts are joined
// without extra brackets, so SQL's rule that "and" binds tighter than "or" applies: a or b and c
// means a or (b and c).
void append(SqlCondition *group, const QString &connector, const SqlCondition &c)
{
    if (c.isEmpty())
        return;
    if (!group->isEmpty())
        group->text += connector == Or ? QStringLiteral("or") : QStringLiteral("and");
    group->text += c.text;
    group->values += c.values;
}

// Returns the first field with that caption, as a pointer into fields, so it stays valid only
// while that list lives.
const Field *findField(const QList<Field> &fields, const QString &caption)
{
    for (const Field &f : fields) {
        if (f.caption == caption)
            return &f;
    }
    return nullptr;
}

// The kind a record list's caption has.
QString recordKind(const QString &caption)
{
    // The two time captions get the date kind "d" and 发送条数 gets the number kind "n". Every other
    // caption gets an empty kind and is matched as text.
    if (caption == QStringLiteral("发送时间") || caption == QStringLiteral("定时发送时间"))
        return QStringLiteral("d");
    if (caption == QStringLiteral("发送条数"))
        return QStringLiteral("n");
    return QString();
}

} // namespace

// The operator combo shows these in this order, and each has an entry in sqlOperator.
const QStringList &OperatorCaptions()
{
    static const QStringList captions{QStringLiteral("大于"), QStringLiteral("小于"),   QStringLiteral("等于"),
                                      QStringLiteral("包含"), QStringLiteral("不等于"), QStringLiteral("大于或等于"),
                                      QStringLiteral("小于或等于")};
    return captions;
}

// Every field a record list of that kind may offer: the content column of
// each message kind (fax and mail lists name theirs "传真文件" and "主题").
QList<Field> AllRecordFields(const QString &kind)
{
    // On the sent and research lists, 主题 and 传真文件 are inserted right after 短信内容 as text fields.
    // BuildRecordCondition maps them to smscontent and PrepareField2.
    QList<Field> fields = RecordFields(kind);
    if (kind == QLatin1String("smssucess") || kind == QLatin1String("smsresearch")) {
        fields.insert(1, {QStringLiteral("主题"), QString(), QString()});
        fields.insert(2, {QStringLiteral("传真文件"), QString(), QString()});
    }
    return fields;
}

// Unknown kinds give an empty list. Columns are left empty here because BuildRecordCondition
// chooses each column from the caption.
QList<Field> RecordFields(const QString &kind)
{
    QStringList captions;
    if (kind == QLatin1String("smssucess"))
        captions = {"短信内容", "发送时间", "定时发送时间", "发送条数", "联系电话", "姓名", "公司名称"};
    else if (kind == QLatin1String("smsresearch"))
        captions = {"短信内容", "发送时间", "定时发送时间", "发送条数"};
    else if (kind == QLatin1String("draft"))
        captions = {"短信内容", "主题", "传真文件", "发送时间", "发送条数"};
    else if (kind == QLatin1String("receive"))
        captions = {"短信内容", "发送时间", "联系电话", "姓名", "公司名称"};
    QList<Field> fields;
    for (const QString &caption : std::as_const(captions))
        fields.append({caption, QString(), recordKind(caption)});
    return fields;
}

// Chooser fields for which ContactColumnName gives no column are dropped, so they cannot be
// queried.
QList<Field> ContactFields(const QList<ChooserField> &chooserFields)
{
    QList<Field> fields;
    for (const ChooserField &f : chooserFields) {
        const QString column = ContactColumnName(f.column);
        if (!column.isEmpty())
            fields.append({f.caption, column, f.kind});
    }
    return fields;
}

// Checks run in order (field, operator, field known, value not blank, then the value against the
// field's kind), and the first failure's message is returned; an empty string means the row is
// accepted. A yes/no value must be exactly 是 or 否.
QString CheckRow(const Row &row, const QList<Field> &fields)
{
    if (row.field.isEmpty())
        return QStringLiteral("请选择查询字段");
    if (sqlOperator(row.op).isEmpty())
        return QStringLiteral("请选择查询条件");
    const Field *field = findField(fields, row.field);
    if (!field)
        return QStringLiteral("查询字段不存在");
    if (row.value.trimmed().isEmpty())
        return QStringLiteral("请定义条件");
    if (field->kind == QLatin1String("n")) {
        QVariant number;
        if (!parseNumber(row.value, &number))
            return QStringLiteral("查询内容必须是数字");
    } else if (field->kind == QLatin1String("d")) {
        if (!parseDate(row.value).isValid())
            return QStringLiteral("查询内容必须是日期(年-月-日)");
    } else if (field->kind == QLatin1String("b")) {
        if (row.value != Yes && row.value != QStringLiteral("否"))
            return QStringLiteral("请定义条件");
    }
    return QString();
}

// The first refused row stops the build with its message, and *out is left untouched. Accepted
// rows are split between the record group and, on the sent list only, the recipients group.
bool BuildRecordCondition(const QString &kind, const QList<Row> &rows, RecordCondition *out, QString *error)
{
    const QList<Field> fields = AllRecordFields(kind);
    RecordCondition result;
    for (const Row &row : rows) {
        const QString message = CheckRow(row, fields);
        if (!message.isEmpty()) {
            if (error)
                *error = message;
            return false;
        }
        const QString op = sqlOperator(row.op);
        const QString &f = row.field;
        SqlCondition c;
        bool recipient = false;
        if (f == QStringLiteral("短信内容") || f == QStringLiteral("主题")) {
            textCondition(QStringLiteral("smscontent"), op, row.value, &c);
        } else if (f == QStringLiteral("传真文件")) {
            textCondition(QStringLiteral("PrepareField2"), op, row.value, &c);
        } else if (f == QStringLiteral("发送时间")) {
            dayCondition(QStringLiteral("Sendtime"), op, parseDate(row.value), &c);
        } else if (f == QStringLiteral("定时发送时间")) {
            dayCondition(QStringLiteral("FixedTime"), op, parseDate(row.value), &c);
        } else if (f == QStringLiteral("发送条数")) {
            // The parse result needs no check here because CheckRow already accepted the value as
            // a number. "包含" on a count becomes "="; for example, 发送条数 大于 5 on the sent list gives
            // "((SMSCount-SMSErrCount)>?)" with 5 bound.
            QVariant number;
            parseNumber(row.value, &number);
            const QString column = kind == QLatin1String("draft") ? QStringLiteral("MobileListcount")
                                                                  : QStringLiteral("(SMSCount-SMSErrCount)");
            c.text = QLatin1Char('(') + column + (op == QLatin1String("like") ? QStringLiteral("=") : op) +
                     QStringLiteral("?)");
            c.values = {number};
        } else {
            // 联系电话, 姓名, 公司名称: on the sent list they look at the
            // recipient rows, which keep the company as Company.
            recipient = kind == QLatin1String("smssucess");
            QString column = f == QStringLiteral("联系电话") ? QStringLiteral("phone")
                             : f == QStringLiteral("姓名")   ? QStringLiteral("ContactName")
                                                            : QStringLiteral("coname");
            // Recipient rows keep the company as Company, not coname.
            if (recipient && column == QLatin1String("coname"))
                column = QStringLiteral("Company");
            textCondition(column, op, row.value, &c);
        }
        // A row's connector joins it to the previous row of the same group, not to the row listed
        // just before it in the window.
        append(recipient ? &result.recipients : &result.record, row.connector, c);
    }
    *out = result;
    return true;
}

// The record part is wrapped in brackets. The recipient part becomes a subquery over recipient
// rows whose errorcode is empty or null, and the two parts are joined with "and". Values are
// appended in the same order as their placeholders. When both parts are empty, "1=1" keeps a WHERE
// clause valid.
SqlCondition CombinedSentCondition(const RecordCondition &condition)
{
    SqlCondition c;
    if (!condition.record.isEmpty()) {
        c.text = QLatin1Char('(') + condition.record.text + QLatin1Char(')');
        c.values = condition.record.values;
    }
    if (!condition.recipients.isEmpty()) {
        if (!c.isEmpty())
            c.text += QStringLiteral("and");
        c.text += QStringLiteral("(tSMSLists.smsId in(select smsid from tSMSListsChild where "
                                 "((tSMSListsChild.errorcode='')or(tSMSListsChild.errorcode is null)) and (") +
                  condition.recipients.text + QStringLiteral(")))");
        c.values += condition.recipients.values;
    }
    if (c.isEmpty())
        c.text = QStringLiteral("1=1");
    return c;
}

bool BuildContactCondition(const QList<Row> &rows, const QList<Field> &fields, SqlCondition *out, QString *error)
{
    SqlCondition result;
    for (const Row &row : rows) {
        const QString message = CheckRow(row, fields);
        if (!message.isEmpty()) {
            if (error)
                *error = message;
            return false;
        }
        const Field *field = findField(fields, row.field);
        const QString op = sqlOperator(row.op);
        SqlCondition c;
        // Date fields compare date(column) with yyyy-MM-dd text. Number fields use "包含" as a text
        // match on the cast column and bind a parsed number for the other operators. Any other
        // kind is matched as text.
        if (field->kind == QLatin1String("b")) {
            // Yes/no columns hold 1 or 0; an empty one counts as "否".
            c.text = QStringLiteral("(coalesce(") + field->column + QStringLiteral(",0)") +
                     (op == QLatin1String("like") ? QStringLiteral("=") : op) + QStringLiteral("?)");
            c.values = {row.value == Yes ? 1 : 0};
        } else if (field->kind == QLatin1String("d")) {
            const QDate day = parseDate(row.value);
            c.text = QStringLiteral("(date(") + field->column + QStringLiteral(")") +
                     (op == QLatin1String("like") ? QStringLiteral("=") : op) + QStringLiteral("?)");
            c.values = {day.toString(QStringLiteral("yyyy-MM-dd"))};
        } else if (field->kind == QLatin1String("n")) {
            if (op == QLatin1String("like")) {
                c.text = QStringLiteral("(cast(") + field->column + QStringLiteral(" as text)") + LikeEscape +
                         QLatin1Char(')');
                c.values = {ContainsPattern(row.value.trimmed())};
            } else {
                QVariant number;
                parseNumber(row.value, &number);
                c.text = QLatin1Char('(') + field->column + op + QStringLiteral("?)");
                c.values = {number};
            }
        } else {
            textCondition(field->column, op, row.value, &c);
        }
        append(&result, row.connector, c);
    }
    *out = result;
    return true;
}

} // namespace QueryBuilder

// ---- the window ----

using namespace QueryBuilder;

Tsendhisselectform::Tsendhisselectform(const QString &kind, const QStringList &captions, QWidget *parent)
    : QDialog(parent), Kind(kind), m_captions(captions)
{
    build();
}

// Without a parent, the chooser becomes the parent. The kind is always "contact", so 查询 builds a
// contact condition for this chooser.
Tsendhisselectform::Tsendhisselectform(TselectFom *chooser, QWidget *parent)
    : QDialog(parent ? parent : chooser), Kind(QStringLiteral("contact")), m_chooser(chooser)
{
    build();
}

// Returns ExecModal's result, and callers read HasResult and Result for the outcome.
int Tsendhisselectform::runModal() { return ExecModal(*this); }

void Tsendhisselectform::build()
{
    setObjectName(QStringLiteral("sendhisselectform"));
    setWindowTitle(QStringLiteral("高级查询"));

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("查询字段 ")), 0, 0);
    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("条件")), 1, 0);
    ComboBox2 = new QComboBox;
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(OperatorCaptions());
    grid->addWidget(ComboBox2, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("查询内容")), 2, 0);
    auto *values = new QHBoxLayout;
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Text values are limited to 40 characters.
    Edit1->setMaxLength(40);
    // The three value editors share one layout cell, and showEditor keeps just one of them
    // visible.
    cxDateEdit1 = new TDateField;
    cxDateEdit1->setObjectName(QStringLiteral("cxDateEdit1"));
    ComboBox3 = new QComboBox;
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    ComboBox3->addItems({Yes, QStringLiteral("否")});
    ComboBox3->setCurrentIndex(0);
    values->addWidget(Edit1);
    values->addWidget(cxDateEdit1);
    values->addWidget(ComboBox3);
    grid->addLayout(values, 2, 1);
    RadioButton1 = new QRadioButton(QStringLiteral("并关系"));
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("或关系"));
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    auto *connectors = new QHBoxLayout;
    connectors->addWidget(RadioButton1);
    connectors->addWidget(RadioButton2);
    grid->addLayout(connectors, 3, 1);

    ListView1 = new QTreeWidget;
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setHeaderLabels({QStringLiteral("关系"), QStringLiteral("查询字段"), QStringLiteral("条件"),
                                QStringLiteral("查询内容")});

    // Buttons are made non-auto-default, so none becomes the dialog's default button by taking
    // focus.
    auto button = [this](const char *name, const QString &text, void (Tsendhisselectform::*slot)()) {
        auto *b = new QPushButton(text);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    Button3 = button("Button3", QStringLiteral("查询"), &Tsendhisselectform::Button3Click);
    Button4 = button("Button4", QStringLiteral("添加"), &Tsendhisselectform::Button4Click);
    Button5 = button("Button5", QStringLiteral("删除"), &Tsendhisselectform::Button5Click);
    Button1 = button("Button1", QStringLiteral("全部删除"), &Tsendhisselectform::Button1Click);
    // 退出 rejects, which leaves HasResult false.
    Button2 = button("Button2", QStringLiteral("退出"), &Tsendhisselectform::reject);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {Button3, Button4, Button5, Button1, Button2})
        buttons->addWidget(b);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(ListView1);
    layout->addLayout(buttons);

    // The fields are filled before the change signal is connected, and ComboBox1Change is then
    // called once so the first field's editor shows.
    fillFields();
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    ComboBox1Change();
}

void Tsendhisselectform::fillFields()
{
    if (Kind == QLatin1String("contact")) {
        // A contact window without a chooser gets no fields.
        m_fields = m_chooser ? ContactFields(m_chooser->AdvancedSearchFields()) : QList<Field>();
    } else {
        // The captions of the list's visible columns (the content column
        // named by the list's message kind), then on the sent list the
        // recipients' fields.
        const bool sent = Kind == QLatin1String("smssucess");
        const auto recipientField = [](const QString &caption) {
            return caption == QStringLiteral("联系电话") || caption == QStringLiteral("姓名") ||
                   caption == QStringLiteral("公司名称");
        };
        // With no captions, the list's own fields are all offered. Otherwise only the captions
        // given are kept from the wider set, and on the sent list the recipient fields are kept
        // even when they are not visible columns.
        const QList<Field> all = m_captions.isEmpty() ? RecordFields(Kind) : AllRecordFields(Kind);
        for (const Field &f : all) {
            if (m_captions.isEmpty() || m_captions.contains(f.caption) || (sent && recipientField(f.caption)))
                m_fields.append(f);
        }
    }
    // Blocks the combo's signals while items are added, so ComboBox1Change does not run partway
    // through the fill.
    const QSignalBlocker block(ComboBox1);
    for (const Field &f : std::as_const(m_fields))
        ComboBox1->addItem(f.caption);
}

void Tsendhisselectform::showEditor(Editor editor)
{
    m_editor = editor;
    Edit1->setVisible(editor == Editor::Text);
    cxDateEdit1->setVisible(editor == Editor::Date);
    ComboBox3->setVisible(editor == Editor::YesNo);
}

void Tsendhisselectform::ComboBox1Change()
{
    const int i = ComboBox1->currentIndex();
    // An empty combo gives index -1, and then the text editor is shown.
    const QString kind = i >= 0 && i < m_fields.size() ? m_fields.at(i).kind : QString();
    if (kind == QLatin1String("d"))
        showEditor(Editor::Date);
    else if (kind == QLatin1String("b"))
        showEditor(Editor::YesNo);
    else
        showEditor(Editor::Text);
}

QString Tsendhisselectform::CurrentValue() const
{
    switch (m_editor) {
    case Editor::YesNo:
        return ComboBox3->currentText();
    case Editor::Date:
        // A blank date gives an empty value, which CheckRow refuses. Otherwise the value is
        // written in the same yyyy-MM-dd form that parseDate reads.
        return cxDateEdit1->isBlank() ? QString() : cxDateEdit1->date().toString(QStringLiteral("yyyy-MM-dd"));
    case Editor::Text:
        break;
    }
    return Edit1->text().trimmed();
}

Row Tsendhisselectform::currentRow() const
{
    Row row;
    // The first row gets no connector, and later rows take the radio button's state at the moment
    // they are added.
    if (!m_rows.isEmpty())
        row.connector = RadioButton1->isChecked() ? And : Or;
    row.field = ComboBox1->currentText();
    row.op = ComboBox2->currentText();
    row.value = CurrentValue();
    return row;
}

void Tsendhisselectform::appendRow(const Row &row)
{
    // m_rows and the tree's items are kept in the same order, and Button5Click relies on row i of
    // one being item i of the other.
    m_rows.append(row);
    auto *item = new QTreeWidgetItem(ListView1, {row.connector, row.field, row.op, row.value});
    Q_UNUSED(item);
}

void Tsendhisselectform::Button4Click()
{
    const Row row = currentRow();
    const QString message = CheckRow(row, m_fields);
    if (!message.isEmpty()) {
        MsgBox::Show(message, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    appendRow(row);
}

void Tsendhisselectform::Button5Click()
{
    // Going backwards means each removal leaves the lower indexes still in line between the tree
    // and m_rows.
    for (int i = ListView1->topLevelItemCount() - 1; i >= 0; --i) {
        if (ListView1->topLevelItem(i)->isSelected()) {
            delete ListView1->takeTopLevelItem(i);
            m_rows.removeAt(i);
        }
    }
    // The new first row loses its connector in both the list and the tree, since append ignores a
    // leading connector anyway.
    if (!m_rows.isEmpty()) {
        m_rows.first().connector.clear();
        ListView1->topLevelItem(0)->setText(0, QString());
    }
}

void Tsendhisselectform::Button1Click()
{
    ListView1->clear();
    m_rows.clear();
}

void Tsendhisselectform::Button3Click()
{
    const bool contact = Kind == QLatin1String("contact");
    QList<Row> rows = m_rows;
    auto refuse = [this](const QString &text) {
        MsgBox::Show(text, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
    };
    // Record lists use the condition still being edited when no row was added. Its value check
    // refuses an empty value with its own message before CheckRow would.
    if (rows.isEmpty()) {
        // Without rows the condition being edited is the query.
        if (contact)
            return refuse(QStringLiteral("请先添加条件"));
        if (ComboBox1->currentText().isEmpty())
            return refuse(QStringLiteral("请选择查询字段"));
        if (ComboBox2->currentText().isEmpty())
            return refuse(QStringLiteral("请选择查询条件"));
        if (CurrentValue().isEmpty())
            return refuse(QStringLiteral("请选择查询内容"));
        rows.append(currentRow());
    }
    QString error;
    if (contact) {
        SqlCondition condition;
        if (!BuildContactCondition(rows, m_fields, &condition, &error))
            return refuse(error);
        // The chooser runs the query itself, using the condition it was given.
        if (m_chooser) {
            m_chooser->ExternalCondition = condition;
            m_chooser->Button1Click();
        }
    } else {
        if (!BuildRecordCondition(Kind, rows, &Result, &error))
            return refuse(error);
        // A failed Apply keeps the window open with a message. HasResult is set only once a
        // condition was built and, when Apply is set, it succeeded.
        if (Apply && !Apply(Result))
            return refuse(QStringLiteral("查询出错，请检查查询条件"));
        HasResult = true;
    }
    accept();
}

bool RunRecordQuery(QWidget *parent, SqlCondition *out, SqlCondition *recipients, const QStringList &captions,
                    const std::function<bool(const SqlCondition &)> &apply)
{
    Tsendhisselectform window(RecordListKind, captions, parent);
    // On the sent list with no recipients output, the two groups are merged into one condition.
    // Otherwise each group is handed back on its own, with "1=1" in place of an empty one.
    const auto convert = [&window, out, recipients](const RecordCondition &result) {
        const auto orAll = [](SqlCondition c) {
            if (c.isEmpty())
                c.text = QStringLiteral("1=1");
            return c;
        };
        if (window.Kind == QLatin1String("smssucess") && !recipients) {
            *out = CombinedSentCondition(result);
        } else {
            *out = orAll(result.record);
            if (recipients)
                *recipients = orAll(result.recipients);
        }
    };
    if (apply) {
        // Apply captures locals by reference, and it is used only inside runModal while they still
        // exist; convert writes *out before apply reads it.
        window.Apply = [&](const RecordCondition &result) {
            convert(result);
            return apply(*out);
        };
    }
    window.runModal();
    if (!window.HasResult)
        return false;
    // Converts the final Result again, so *out holds the accepted condition after the window has
    // closed.
    convert(window.Result);
    return true;
}

void RunPanelQuery(QWidget *panel, const QString &kind, const QStringList &captions,
                   const std::function<bool(const SqlCondition &)> &apply)
{
    // RecordListKind must be set before RunRecordQuery builds the window from it. The condition is
    // discarded here, so the query takes effect only through apply.
    RecordListKind = kind;
    SqlCondition condition;
    RunRecordQuery(panel, &condition, nullptr, captions, apply);
}
