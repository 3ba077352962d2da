#pragma once
// "数据导入窗口": the three-page contact import wizard. Page 1 chooses the
// source (a file: .xls, .xlsx, .csv, or .txt/.htm/.html of which only mobile
// numbers are taken; or a table of another database), page 2 maps the
// source's columns onto contact columns and may name a group column, page 3
// ticks the groups the contacts join. "完成" runs the import engine
// (core/contacts/contactimport.h) with the shared progress window "导入进度".
//
// The choices can be kept in set.ini [pool] ("保存导入设置") for the next
// import; the database connection is kept without its password.
//
// TDataLinkDialog stands in for the system's data-link dialog: it builds the
// connection to a SQLite database file or a PostgreSQL server.
#include <QDialog>

#include "core/contacts/contactimport.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class TCheckTreeview;

class TDataLinkDialog : public QDialog {
    Q_OBJECT
public:
    explicit TDataLinkDialog(const TSourceConnection &connection, QWidget *parent = nullptr);
    TSourceConnection Connection() const;

    QComboBox *ComboDriver = nullptr;   // "SQLite 数据库文件", "PostgreSQL 服务器"
    QLineEdit *EditDatabase = nullptr;
    QPushButton *ButtonBrowse = nullptr;
    QLineEdit *EditHost = nullptr;
    QSpinBox *EditPort = nullptr;
    QLineEdit *EditUser = nullptr;
    QLineEdit *EditPassword = nullptr;
    QPushButton *ButtonOK = nullptr;
    QPushButton *ButtonCancel = nullptr;

private:
    void driverChanged();
};

class TpoolForm : public QDialog {
    Q_OBJECT
public:
    // The file dialog of the wizard; tests replace it.
    struct Hooks {
        // The open-file dialog of "浏览"; an empty text when cancelled.
        std::function<QString(QWidget *owner, const QString &filter)> chooseFile;
    };
    static Hooks &hooks();

    // selectedGroupId: the main window's SelectedNodeId, ticked on page 3.
    explicit TpoolForm(QWidget *parent = nullptr, int selectedGroupId = 0);
    ~TpoolForm() override;

    // ---- window state ----
    int WizardStep = 0;
    bool NumbersOnly = false;
    QString SourceFolder, SourceFileName;
    QString ViewColumnList;
    bool MappingRestored = false;
    bool GroupTreeBuilt = false;
    int GroupNodeCount = 0;
    int SelectedGroupId = 0;
    TSourceConnection SourceConnection;   // the database source (password in memory only)
    QString SourceConnectionName;         // its QSqlDatabase connection

    // ---- controls ----
    QStackedWidget *PageControl1 = nullptr;
    // page 1 "文件信息"
    QRadioButton *RadioButton1 = nullptr; // "文件"
    QRadioButton *RadioButton2 = nullptr; // "数据库"
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button4 = nullptr;       // "浏览"
    QComboBox *ComboBox32 = nullptr;      // sheet names
    QCheckBox *CheckBox1 = nullptr;       // "数字转换成文本"
    QComboBox *ComboBox40 = nullptr;      // table names
    QLabel *LabelWait = nullptr;          // "正在处理，请稍等..."
    // page 2 "导入的字段"
    QComboBox *ComboBox41 = nullptr;      // the group column
    QScrollArea *ScrollBox1 = nullptr;
    QList<QComboBox *> ExtraCombos;
    QList<QLabel *> ExtraLabels;
    // page 3
    TCheckTreeview *Treeview1 = nullptr;
    // buttons
    QPushButton *Button1 = nullptr;       // "上一步"
    QPushButton *Button2 = nullptr;       // "下一步"
    QPushButton *Button3 = nullptr;       // "完成"
    QPushButton *Button5 = nullptr;       // "保存导入设置" / "删除导入设置"

    // The mapping combo of a contact column (any case); null when none.
    QComboBox *MappingCombo(const QString &column) const;
    QLabel *MappingLabel(const QString &column) const;

    // ---- handlers ----
    void RadioButton1Click();
    void RadioButton2Click();
    void ListSourceTables();
    void Button4Click();
    // Takes a chosen file as "浏览" does.
    void ChooseSourceFile(const QString &path);
    void Button2Click();
    void Button1Click();
    void Button3Click();
    void Button5Click();

    // The import job of the window's state.
    TImportJob Job() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    QWidget *buildPage1();
    QWidget *buildPage2();
    QWidget *buildPage3();
    void layoutStandardRows();
    void layoutUserFields();
    bool preparePage2();
    void buildGroupTree();
    void setButtons(bool back, bool next, bool finish);
    void restoreMapping();
    QString iniPath() const;
    QString readPool(const QString &key) const;
    void writePool(const QString &key, const QString &value) const;
    // The combos with their set.ini keys f1.. in key order (f26.. only with the extension).
    QList<QPair<QString, QComboBox *>> savedCombos() const;

    struct Row {
        QString column;
        QLabel *label = nullptr;
        QComboBox *combo = nullptr;
    };
    QList<Row> m_rows;          // every mapping row, standard ones first
    QWidget *m_rowsBox = nullptr;
    bool m_haveNewField = false;
};
