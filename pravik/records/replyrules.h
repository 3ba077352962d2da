#pragma once
// The interactive reply rules window "互动短信" and its dialogs.
//
// A rule is the SelectTerm rows of one name and the SelectSaveText row of
// that name (the reply template); rows with no name are the working set,
// kept from one run to the next. The window stores only rows that the
// auto-reply engine can run: the column is a plain column name that the
// engine's query offers, the operator one of > < = like <>, the joining word
// "and", the quotes an apostrophe or nothing. Values, names and templates go
// to SQL as bound values only.
#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class TypedWork;


// The operator captions, in list order, and their SQL operators.
const QStringList &RuleOperatorCaptions(); // "大于", "小于", "等于", "包含", "不等于", "首字符等于"

class TReceive_Send : public QDialog {
    Q_OBJECT
public:
    explicit TReceive_Send(QWidget *parent = nullptr);

    QComboBox *ComboBox1 = nullptr;     // "查询字段"
    QComboBox *ComboBox2 = nullptr;     // "条件"
    QLineEdit *Edit1 = nullptr;         // "查询内容"
    QTableView *DBGrid1 = nullptr;      // the conditions shown
    QSqlQueryModel *ADOQuery1 = nullptr;
    QPushButton *BtnAdd = nullptr, *BtnDelete = nullptr, *BtnDeleteAll = nullptr, *BtnSave = nullptr,
                *BtnOpen = nullptr, *BtnOther = nullptr;
    QPlainTextEdit *Memo1 = nullptr;    // "短信内容": the reply template
    QComboBox *ComboBox3 = nullptr;     // "插入字段"

    QString OpenedRuleName;   // the rule opened with "打开条件"
    QString ConditionIds;     // the ids of the rows shown, joined by ","
    int ClickedConditionId = -1;

    // "添加": false (after its message, or silently for a field no grid view
    // knows) when no row was stored.
    bool AddCondition();
    void DeleteCondition();    // "删除"
    void DeleteAllConditions(); // "全部删除"
    void InsertField(const QString &label); // "插入字段"
    void SaveConditions();     // "保存条件": checks, then the name dialog
    void OpenConditions();     // "打开条件": the rule chooser
    void OtherTexts();         // "其他内容设置"

    // The name dialog's "确定": false when the window must stay open.
    bool SaveUnderName(const QString &enteredName);
    // The chooser's "确定" and "删除".
    void OpenRule(const QString &name);
    bool DeleteRule(const QString &name);

    void ShowWorkingSet();
    void ShowRule(const QString &name);

private:
    void Show(const QString &where, const QVariantList &params);
    // The condition value and the template typed and not stored.
    TypedWork *m_typed = nullptr;
    // What the grid shows: the working set or an opened rule.
    QString m_shownWhere = QStringLiteral("name is null");
    QVariantList m_shownParams;
};

// "查询名称": the rule name, an editable list of the saved names.
class TSqlName_F : public QDialog {
    Q_OBJECT
public:
    explicit TSqlName_F(TReceive_Send *rules);
    QComboBox *ComboBox1 = nullptr; // "条件名称"
    QPushButton *BtnOk = nullptr;   // "确定"
};

// "查询条件": the saved rules.
class TCreateSel_F : public QDialog {
    Q_OBJECT
public:
    explicit TCreateSel_F(TReceive_Send *rules);
    QTableView *DBGrid1 = nullptr; // "名称"
    QSqlQueryModel *ADOQuery1 = nullptr;
    QPushButton *BtnDelete = nullptr, *BtnOk = nullptr, *BtnCancel = nullptr;
    QString CurrentName() const;
    void Reload();
};

// "短信内容设置": the two reply texts of the card-number mode; "取消" closes
// as it says, Esc and the close box ask before typed texts are lost.
class TFormContent : public QDialog {
    Q_OBJECT
public:
    explicit TFormContent(QWidget *parent = nullptr);
    QPlainTextEdit *Memo1 = nullptr; // "卡号不存在时的回复内容" (KahaoBuCunZai)
    QPlainTextEdit *Memo2 = nullptr; // "密码不够时的回复内容" (MiMaoBuGou)
    void Save(); // "确定"
};
