#pragma once
// The recipient chooser "查询" (TselectFom, held in selectFom): a window over
// the contact book in which the user marks contacts (TableContacts.iSselect)
// by group, by search, by the pinyin initial of the name or by row ranges,
// and which hands the marked contacts' numbers to the staging table
// tempMobileAll for the sender that opened it.
//
// Every value the user types reaches the database as a bound parameter:
// conditions are kept as SqlCondition (text with "?" placeholders and the
// values in order). Column names come only from TableContacts itself.
//
// Controls (object names):
//   TreeView1        group tree with check boxes; root "联系人" (8)
//   PopupMenu2       its menu: "全选子组", "全不选子组"
//   DBGrid1          contact grid: column 0 "选择" (the mark), 1 "编号"
//                    (iRow), 2 "序号" (row position, shown after
//                    "编号重排"), then the columns of the contact view
//   PopupMenu1       its menu: "行上全选", "行下全选", "行上全不选",
//                    "行下全不选", "行间全选", "全不选", "显示/修改",
//                    "生成拼音码", "导出"
//   ComboBox1        field box ("全选", "编号", the view's columns)
//   Label1, Edit1    "查询内容" (or "从" for "编号") and the search text
//   Label2, Edit2    "到" and the upper bound, shown only for "编号"
//   CheckBox1        "多个号码以逗号隔开"
//   DateTimePicker1, CheckBox2 ("忽略年份")   date entries
//   ComboBox2        "是" / "否" for yes/no entries
//   RadioButton1 "模糊查询", RadioButton2 "精确查询"
//   Button1 "查找", Button2 "确定", Button3 "全选", Button4 "反选",
//   Button5 "删除", Button6 "高级查询", Button7 "编号重排", Button8 "生成拼音码"
//   LetterA ... LetterZ   "A" to "Z" without I, U and V
//   LabelRowCount, LabelSelectedCount   shown rows and marked contacts
//   StatusBar1, Timer1 (80 ms, one shot after a click on the grid)
#include <QDate>
#include "widgets/checktreeview.h"
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTableView;
class QTimer;
class TCheckTreeview;

// A where-condition with "?" placeholders and its values in order.
struct SqlCondition {
    QString text;
    QVariantList values;
    bool isEmpty() const { return text.trimmed().isEmpty(); }
    void clear()
    {
        text.clear();
        values.clear();
    }
};

// An entry of the field box: caption, column and kind ("n" number, "d" date,
// "b" yes/no, "" text).
struct ChooserField {
    QString caption;
    QString column;
    QString kind;
};

// What a search of the chooser looks for.
struct ContactSearch {
    enum Entry { AnyText, NumberRange, Column };
    Entry entry = AnyText;  // "全选": any text column; "编号": iRow from text to text2; else column
    QString column;
    QString kind;           // of column: "n", "d", "b" or "" (text)
    QString text, text2;
    bool fuzzy = true;      // "模糊查询" (like '%text%'), else "精确查询" (= text)
    bool commaList = false; // "多个号码以逗号隔开": exact values separated by "," or "，"
    QDate date;             // date columns: that day,
    bool ignoreYear = false; // or that month and day of any year
    bool yes = true;        // yes/no columns: "是" or "否"
};

// The where-condition of a search (values bound). False when the search
// needs a text and has none.
bool BuildContactSearch(const ContactSearch &search, SqlCondition &where);

class TselectFom : public QDialog {
    Q_OBJECT
public:
    explicit TselectFom(QWidget *parent = nullptr);
    ~TselectFom() override;

    // ---- state ----
    // "1=1" when the root is checked, else "Groupid=" + id joined by " or "
    // for the checked groups; empty when nothing is checked.
    QString GroupCondition;
    // The condition of the rows shown (select all, invert).
    SqlCondition LastCondition;
    // Handed in by the advanced search ("?" placeholders, its values in
    // order, like every condition here); used once by the next search, which
    // still adds the checked groups.
    SqlCondition ExternalCondition;
    QString SearchField;
    int LastAction = 0;         // 0 none yet, 1 rows from a search, 2 from the group tree
    bool Accepted = false;      // "确定" pressed
    int RangeAnchor = 0;        // row number (from 1) of the first clicked row, 0 none
    bool RangeMode = false;     // set while "行间全选" runs
    bool Renumbered = false;    // "编号重排" ran
    int ChunkSize = 1000;       // kept for callers: a row-range command runs as one statement over its rows
    int EditContactId = 0;      // contact handed to the contact editor
    int ComposeModeForSend = 0; // compose mode of the compose window the chooser creates
    // The window that opened the chooser to receive the recipients (a
    // sender); null when the chooser runs its own hand-over.
    QPointer<QWidget> SenderWindow;
    // The compose window the chooser's own hand-over created.
    QPointer<QWidget> ComposeWindow;

    // ---- controls ----
    TCheckTreeview *TreeView1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QTableView *DBGrid1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QDateEdit *DateTimePicker1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QRadioButton *RadioButton1 = nullptr;
    QRadioButton *RadioButton2 = nullptr;
    QPushButton *Button1 = nullptr; // "查找"
    QPushButton *Button2 = nullptr; // "确定" (callers may caption it "发送短信")
    QPushButton *Button3 = nullptr; // "全选"
    QPushButton *Button4 = nullptr; // "反选"
    QPushButton *Button5 = nullptr; // "删除"
    QPushButton *Button6 = nullptr; // "高级查询"
    QPushButton *Button7 = nullptr; // "编号重排"
    QPushButton *Button8 = nullptr; // "生成拼音码"
    QLabel *LabelRowCount = nullptr;
    QLabel *LabelSelectedCount = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QTimer *Timer1 = nullptr;

    // ---- opening and hand-over ----
    // A sender chooses recipients: the chooser runs modally over sender;
    // when "确定" was pressed the sender is disabled while the marked
    // contacts' columns (RecipientPhoneColumns() when empty) are staged.
    // Returns the rows staged, -1 when the chooser was closed otherwise.
    static int ChooseRecipients(QWidget *sender, const QStringList &columns = {});
    // The contact list's "查询(&Q)": empties tempMobileAll, runs the chooser
    // with "确定" captioned "发送短信" and returns the compose window that
    // its own hand-over created (null when none); the caller shows and frees it.
    static QWidget *ChooseForNewSend(QWidget *owner);
    // Stages the marked contacts' columns with the general progress window
    // "进度" ("请稍候...", 0 to 100); hiding that window stops the copy at the
    // next check. Returns the rows staged.
    static int HandOverMarkedContacts(const QStringList &columns);

    // ---- handlers ----
    void FormShow();
    void TreeView1MouseDown();          // the checked groups changed
    void SelectSubgroupsClick(bool checked);
    void ComboBox1Change();
    void Button1Click();                // "查找"
    void Button2Click();                // "确定"
    void Button3Click();                // "全选"
    void Button4Click();                // "反选"
    void Button5Click();                // "删除"
    void Button6Click();                // "高级查询"
    void Button7Click();                // "编号重排"
    void Button8Click();                // "生成拼音码"
    void LetterClick(const QString &letter);
    void DBGrid1CellClick(const QModelIndex &index);
    void DBGrid1TitleClick(int column);
    void Timer1Timer();
    // Row-range items of PopupMenu1 on the current row.
    void SelectAboveClick();
    void SelectBelowClick();
    void UnselectAboveClick();
    void UnselectBelowClick();
    void SelectBetweenClick();
    void UnselectAllClick();
    void EditContactClick();
    void ExportClick();

    // The marked contacts (database count), written into LabelSelectedCount.
    int CountSelected();
    void SelectNO();
    // The shown rows, written into LabelRowCount.
    void SelFind();

    // The field box's entries; the advanced search takes them from "编号" on.
    QList<ChooserField> Fields() const { return m_fields; }
    QList<ChooserField> AdvancedSearchFields() const { return m_fields.mid(1); }
    // What the grid shows, in row order (reads every shown row: for tests).
    QList<qint64> ShownContactIds() const;
    int ShownRowCount() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildGridColumns();
    void applyColumnWidths();
    void fillFieldBox();
    bool openContacts(const SqlCondition &condition);
    void reopen(bool keepRow = false);
    void clearMarks();
    bool buildSearch(SqlCondition &where);
    void markRows(int first, int last, bool mark);
    bool gridHasRows();
    QString currentKind() const;

    class GridModel;
    GridModel *m_model = nullptr;
    QList<ChooserField> m_fields;
    SqlCondition m_shownCondition;
    bool m_shown = false;
    bool m_treeBusy = false;
    QHash<int, bool> m_sortDescending;
};

// The chooser while it is open.
extern QPointer<TselectFom> selectFom;
