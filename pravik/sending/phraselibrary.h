#pragma once
// The phrase library "短语库": reusable message texts (phrases) kept in groups.
//
// Tables: SMTemplateGrp (SMTEMPID, SMTEMPPARID, SMTEMPNAME) holds the groups,
// SMTemplateCont (SMTMPID, SMTMPGRPID, SMTMPCONT, CREATETIME) the phrases.
// SMTEMPPARID 2 puts a group under "常用短语" (the groups the database ships
// with), 3 under "自定义分组" (the user's groups), 0 marks a top-level
// category of the legacy template window; any other value is the SMTEMPID of
// the parent group.
//
// Groups are addressed by their id everywhere (tree nodes carry it), so two
// groups of one name, or a name holding "'", never touch each other's rows.
//
// PhraseLibrary works on the data module's connection and has no widgets;
// TSmcontFom is the window over it.
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TypedWork;

constexpr int CommonPhraseRoot = 2; // "常用短语"
constexpr int CustomPhraseRoot = 3; // "自定义分组"
// Characters of a phrase that the list shows and "选择(&O)" hands on.
constexpr int PhraseShownLength = 300;

struct PhraseGroup {
    int id = 0;
    QString name;
    QList<PhraseGroup> children;
};

struct PhraseRow {
    int id = 0;
    QString text;       // cut to PhraseShownLength characters
    QString createTime; // as stored: "yyyy-mm-dd hh:mm:ss"
};

class PhraseLibrary {
public:
    static bool IsRoot(int id) { return id == CommonPhraseRoot || id == CustomPhraseRoot; }

    // The groups below parentId with their subgroups, in id order, depth
    // first. A loop in SMTEMPPARID is never followed twice.
    static QList<PhraseGroup> Groups(int parentId);
    // Creates a group named by the trimmed name; returns its id, or -1 for an
    // empty name or (after "操作失败") a failed insert.
    static int AddGroup(const QString &name, int parentId = CustomPhraseRoot);
    // Renames a group (trimmed name); false for a root, an empty name or a failure.
    static bool RenameGroup(int id, const QString &name);
    // Deletes the group, its subgroups and all their phrases in one
    // transaction; the roots are refused. False when nothing was deleted.
    static bool DeleteGroup(int id);

    // The phrases of one group, oldest first.
    static QList<PhraseRow> Phrases(int groupId);
    // The phrases whose whole text is text (what a root node lists).
    static QList<PhraseRow> PhrasesWithText(const QString &text);
    // How many phrases of any group have exactly this text.
    static int CountWithText(const QString &text);
    // Stores a phrase; returns its id, or -1 (after "操作失败").
    static int AddPhrase(int groupId, const QString &text, const QDateTime &created);
    static bool DeletePhrase(int id);
};

// How a chosen phrase goes into a text box.
enum class PhraseInsert {
    ReplaceText, // the phrase becomes the box's whole text
    AtCursor,    // the phrase goes in at the cursor, over the selection
};
void PutPhrase(QPlainTextEdit *edit, const QString &phrase, PhraseInsert how);
void PutPhrase(QTextEdit *edit, const QString &phrase, PhraseInsert how);
// A target for TSmcontFom::PhraseChosen that writes into edit while it lives.
std::function<void(const QString &)> PhraseTarget(QPlainTextEdit *edit, PhraseInsert how);
std::function<void(const QString &)> PhraseTarget(QTextEdit *edit, PhraseInsert how);

// The window "短语库". Esc and the close box ask before a phrase or a group
// name typed and not stored is lost; "退出(&E)" closes as it says.
class TSmcontFom : public QDialog {
    Q_OBJECT
public:
    explicit TSmcontFom(QWidget *parent = nullptr);

    QTreeWidget *TreeView1 = nullptr;     // "短语荟萃"
    QTreeWidgetItem *CommonRoot = nullptr; // "常用短语", node data 2
    QTreeWidgetItem *CustomRoot = nullptr; // "自定义分组", node data 3
    QLineEdit *Edit1 = nullptr;           // the name of a new group
    QPushButton *Button1 = nullptr;       // "自定义名称"
    QTableView *DBGrid1 = nullptr;        // "短语列表": hidden SMTMPID, "短语内容", "创建时间"
    QStandardItemModel *GridModel = nullptr;
    QLabel *Label1 = nullptr;             // "当前共有条数：" + n
    QPlainTextEdit *Memo1 = nullptr;      // the phrase box "短语内容"
    QPushButton *Button2 = nullptr;       // "保存(&S)"
    QPushButton *Button3 = nullptr;       // "删除(&D)"
    QPushButton *Button4 = nullptr;       // "选择(&O)"
    QPushButton *Button5 = nullptr;       // "退出(&E)"
    QMenu *PopupMenu1 = nullptr;          // the tree's pop-up menu
    QAction *N1 = nullptr;                // "删除"
    QAction *N2 = nullptr;                // "重命名"

    // Where "选择(&O)" puts the phrase: set by an open compose window. When
    // empty, "选择(&O)" empties tempMobileAll and opens a new compose window
    // with the phrase, modally.
    std::function<void(const QString &)> PhraseChosen;
    // The moment a saved phrase records; the system clock unless a test sets it.
    std::function<QDateTime()> Clock;

    // A caller that files a text puts it here (trimmed) before showing the window.
    void SetPhraseText(const QString &text);

    // The group id a node carries (2 and 3 for the roots); -1 for none.
    static int NodeId(const QTreeWidgetItem *node);
    // The group node carrying id, or null.
    QTreeWidgetItem *FindGroupNode(int id) const;

    // Builds the tree and selects "常用短语".
    void FormShow();
    // Lists the phrases of the node and updates the count.
    void TreeView1Change(QTreeWidgetItem *node);
    // Copies the row's text into the phrase box.
    void DBGrid1CellClick(const QModelIndex &index);
    void Button1Click(); // new group under "自定义分组"
    void Button2Click(); // save the phrase box into the selected group
    void Button3Click(); // delete the current phrase
    void Button4Click(); // choose
    void Button5Click(); // exit
    void N1Click();      // delete the selected group
    void N2Click();      // start renaming the selected group in the tree
    // Renames the group of node; an empty name is refused and the old one kept.
    bool RenameGroupNode(QTreeWidgetItem *node, const QString &name);

private:
    void addGroupNodes(QTreeWidgetItem *parent, const QList<PhraseGroup> &groups);
    void showPhrases(const QList<PhraseRow> &rows);
    void reloadPhrases();
    void treeItemChanged(QTreeWidgetItem *node, int column);
    bool eventFilter(QObject *watched, QEvent *event) override;

    bool m_building = false;
    // The phrase box and the new group's name, typed and not stored.
    TypedWork *m_typed = nullptr;
};

// The window while it is open.
extern QPointer<TSmcontFom> SmcontFom;


// Opens the phrase library modally and frees it. fileText (trimmed) goes into
// the phrase box ("加入短语库(&I)"); chosen receives the phrase "选择(&O)"
// hands over (the compose window's chosen box); without it a new compose
// window opens. Returns the dialog's result.
int ShowPhraseLibrary(QWidget *parent, const QString &fileText = QString(),
                      std::function<void(const QString &)> chosen = {});
