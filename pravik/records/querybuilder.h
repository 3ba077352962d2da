#pragma once
// The advanced search "高级查询" (Tsendhisselectform): a list of conditions,
// each a field, an operator and a value joined by "and" or "or", turned into
// a where-condition for the list that opened the window. RecordListKind tells
// which list that is: "smssucess" (sent records), "smsresearch" (survey
// records), "receive" (inbox), "draft" (drafts) or "contact" (the recipient
// chooser's contact search).
//
// Conditions are SqlCondition: text with "?" placeholders and the values in
// order. Field names never come from the user: a record list's captions map
// to fixed columns, a contact field's column is checked against TableContacts.
// Numbers and dates are checked before a condition is taken.
//
// Controls (object names):
//   ComboBox1    field box ("查询字段 ")
//   ComboBox2    operator box ("条件")
//   Edit1        "查询内容" as text (at most 40 characters)
//   cxDateEdit1  "查询内容" as a date (blank = no date)
//   ComboBox3    "查询内容" as yes/no: "是" / "否"
//   RadioButton1 "并关系" (preselected), RadioButton2 "或关系"
//   ListView1    the conditions: "关系", "查询字段", "条件", "查询内容"
//   Button3 "查询", Button4 "添加", Button5 "删除", Button1 "全部删除",
//   Button2 "退出"
#include "sending/recipientchooser.h" // SqlCondition, ChooserField

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class TDateField;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace QueryBuilder {

// A field the window offers: caption, column and kind ("n" number, "d" date,
// "b" yes/no, "" text). Record lists leave the column empty (the caption
// decides).
struct Field {
    QString caption;
    QString column;
    QString kind;
};

// A row of the condition list.
struct Row {
    QString connector; // "" for the first row, "并且" (and) or "或者" (or)
    QString field;     // field caption
    QString op;        // operator caption
    QString value;     // as shown; dates "yyyy-MM-dd"
};

// "大于", "小于", "等于", "包含", "不等于", "大于或等于", "小于或等于".
const QStringList &OperatorCaptions();

// The fields a record list offers, in box order; empty for an unknown kind.
//   smssucess:   短信内容 发送时间 定时发送时间 发送条数 联系电话 姓名 公司名称
//   smsresearch: 短信内容 发送时间 定时发送时间 发送条数
//   draft:       短信内容 主题 传真文件 发送时间 发送条数
//   receive:     短信内容 发送时间 联系电话 姓名 公司名称
QList<Field> RecordFields(const QString &kind);
// RecordFields with the content captions of the fax and mail lists
// ("主题", "传真文件") on the sent and survey lists: what a condition may name.
QList<Field> AllRecordFields(const QString &kind);
// The chooser's fields whose column TableContacts has (spelled as the table
// spells it); other fields are left out.
QList<Field> ContactFields(const QList<ChooserField> &chooserFields);

// Checks one row against the offered fields: the message to show, empty when
// the row may be taken. Messages: "请选择查询字段", "请选择查询条件",
// "请定义条件" (no value), "查询字段不存在" (a field not offered),
// "查询内容必须是数字", "查询内容必须是日期(年-月-日)".
QString CheckRow(const Row &row, const QList<Field> &fields);

// The condition of a record list. `record` holds the conditions on the
// record's own columns, `recipients` (sent records only) those on the
// recipient rows (联系电话, 姓名, 公司名称). An empty group stays empty.
struct RecordCondition {
    SqlCondition record;
    SqlCondition recipients;
};
// False with the message in *error when a row is refused.
bool BuildRecordCondition(const QString &kind, const QList<Row> &rows, RecordCondition *out,
                          QString *error = nullptr);
// The sent records' two groups as one condition on tSMSLists: the record
// group, and "tSMSLists.smsId in (select smsid from tSMSListsChild where
// delivered and (recipient group))" when that group is not empty; "1=1" when
// both are empty.
SqlCondition CombinedSentCondition(const RecordCondition &condition);

// The contact search condition: the rows' fragments joined in row order.
bool BuildContactCondition(const QList<Row> &rows, const QList<Field> &fields, SqlCondition *out,
                           QString *error = nullptr);

} // namespace QueryBuilder

class Tsendhisselectform : public QDialog {
    Q_OBJECT
public:
    // Record lists: fields from RecordFields(kind), limited to `captions`
    // when given. Contact mode: the chooser's fields (ContactFields).
    Tsendhisselectform(const QString &kind, const QStringList &captions = {}, QWidget *parent = nullptr);
    Tsendhisselectform(TselectFom *chooser, QWidget *parent = nullptr);

    // Runs the window modally.
    int runModal();

    // ---- controls ----
    QComboBox *ComboBox1 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QLineEdit *Edit1 = nullptr;
    TDateField *cxDateEdit1 = nullptr;
    QComboBox *ComboBox3 = nullptr;
    QRadioButton *RadioButton1 = nullptr; // "并关系"
    QRadioButton *RadioButton2 = nullptr; // "或关系"
    QTreeWidget *ListView1 = nullptr;
    QPushButton *Button3 = nullptr; // "查询"
    QPushButton *Button4 = nullptr; // "添加"
    QPushButton *Button5 = nullptr; // "删除"
    QPushButton *Button1 = nullptr; // "全部删除"
    QPushButton *Button2 = nullptr; // "退出"

    // ---- handlers ----
    void ComboBox1Change();
    void Button4Click(); // "添加"
    void Button5Click(); // "删除" the selected rows
    void Button1Click(); // "全部删除"
    void Button3Click(); // "查询"

    // ---- state ----
    QString Kind; // RecordListKind when the window was made
    QList<QueryBuilder::Row> Rows() const { return m_rows; }
    QList<QueryBuilder::Field> Fields() const { return m_fields; }
    // After "查询" on a record list: the condition built.
    QueryBuilder::RecordCondition Result;
    bool HasResult = false;
    // Runs the query of a record list with the condition built; false when
    // it failed: "查询出错，请检查查询条件" and the window stays open.
    std::function<bool(const QueryBuilder::RecordCondition &)> Apply;

    enum class Editor { Text, Date, YesNo };
    Editor CurrentEditor() const { return m_editor; }
    // The value of the editor shown (trimmed text, "是"/"否", date text or "").
    QString CurrentValue() const;

private:
    void build();
    void fillFields();
    void showEditor(Editor editor);
    void appendRow(const QueryBuilder::Row &row);
    QueryBuilder::Row currentRow() const;

    QPointer<TselectFom> m_chooser;
    QStringList m_captions;
    QList<QueryBuilder::Field> m_fields;
    QList<QueryBuilder::Row> m_rows;
    Editor m_editor = Editor::Text;
};

// Record panels: the advanced search for the list named by RecordListKind,
// offering `captions` (their grid's visible captions; empty = all the list
// has). True when "查询" built a condition: *out gets the condition on the
// list's rows. For "smssucess", when `recipients` is given it gets the
// recipient group ("1=1" when empty) and *out the record group ("1=1" when
// empty); without it *out is CombinedSentCondition. Other lists: *out is the
// record group, "1=1" when empty.
// With `apply`, the window runs the query itself through it (with *out as
// described) and stays open while it fails.
bool RunRecordQuery(QWidget *parent, SqlCondition *out, SqlCondition *recipients = nullptr,
                    const QStringList &captions = {}, const std::function<bool(const SqlCondition &)> &apply = {});

// "高级查询" of a record panel: the window over the list kind (RecordListKind is set to it), offering captions (the
// record grid's visible ones). A condition it builds goes to apply, quietly;
// the window stays open while apply fails.
void RunPanelQuery(QWidget *panel, const QString &kind, const QStringList &captions,
                   const std::function<bool(const SqlCondition &)> &apply);
