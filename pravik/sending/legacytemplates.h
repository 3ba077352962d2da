#pragma once
// The older template window "短信模板": message templates kept in a tree of
// categories (SMTemplateGrp with SMTEMPPARID 0 at the top, any depth below)
// over the phrase library's tables, and handed to the legacy sender "发送".
#include <QDialog>

#include <functional>

class QAction;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(QWidget *parent = nullptr);

    QTreeWidget *TreeView1 = nullptr;  // categories; a node's data is its SMTEMPID
    QTreeWidget *ListView1 = nullptr;  // "内容", "创建时间"; an item's data is its SMTMPID
    QPlainTextEdit *Memo1 = nullptr;
    QAction *N1 = nullptr;             // "文件" > "退出"
    QAction *N3 = nullptr;             // "添加总分类"
    QAction *N4 = nullptr;             // "添加子分类"
    QAction *N5 = nullptr;             // "删除"
    QAction *N6 = nullptr;             // "重命名"
    QToolBar *ToolBar1 = nullptr;
    QPushButton *Button1 = nullptr;    // "增加"
    QPushButton *Button2 = nullptr;    // "删除"
    QPushButton *Button3 = nullptr;    // "修改"
    QPushButton *Button4 = nullptr;    // "退出"
    QPushButton *Button5 = nullptr;    // "发送"

    // Stores a category (the name as typed) at the top or below the
    // selected node, and adds its node.
    void AddGroup(const QString &name, bool topLevel);
    // Adds the sub-categories of parentId below node, recursively.
    void InitializeGroup(int parentId, QTreeWidgetItem *node);
    // Deletes the category and every category below it; their templates stay.
    void DelGroup(int id);

    void FillTree();
    void TreeView1Change(QTreeWidgetItem *node);
    void N3Click();
    void N4Click();
    void N5Click();
    void N6Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    // "发送": the legacy sender with the text of Memo1, modal.
    void Button5Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_filled = false;
    bool m_renaming = false;
};

// "短信模板分组": the name of a new category.
class TForm11 : public QDialog {
    Q_OBJECT
public:
    TForm11(TForm7 *owner);
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr; // "确定"
    QPushButton *Button2 = nullptr; // "取消"
    // 1: "确定" creates a top-level category; 0: a sub-category of the selected node.
    void SetRootAttr(int flag) { m_root = flag; }
    void Button1Click();

private:
    TForm7 *m_owner;
    int m_root = 1;
};
