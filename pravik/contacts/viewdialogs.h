#pragma once
// The contact list's "自定义视图(&C)" (TViewManageForm: which columns the grid
// shows, in which order) and " 自定义联系人属性(&W) " (TdefineFieldFrom: which
// spare contact columns are in use, under which name).
#include "pravik/contacts/contacttools.h"

#include <QDialog>
#include <QList>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSqlTableModel;
class QTableView;
class TContactListsForm;

class TViewManageForm : public QDialog {
    Q_OBJECT
public:
    explicit TViewManageForm(TContactListsForm *list, QWidget *parent = nullptr);

    TContactListsForm *ContactList = nullptr;
    QListWidget *ListBox1 = nullptr; // 显示字段 (entries can be dragged within it)
    QListWidget *ListBox2 = nullptr; // 隐藏字段
    QPushButton *BitBtn3 = nullptr;  // >
    QPushButton *BitBtn4 = nullptr;  // <
    QPushButton *BitBtn5 = nullptr;  // >>
    QPushButton *BitBtn6 = nullptr;  // <<
    QPushButton *Button4 = nullptr;  // 上移
    QPushButton *Button5 = nullptr;  // 下移
    QPushButton *Button2 = nullptr;  // 保存
    QPushButton *BitBtn8 = nullptr;  // 取消

    // The rows of the view as loaded.
    QList<ContactTools::ViewRow> Rows;
    // The column of the first loaded row shown under caption; empty when none.
    QString ColumnOfDisplayName(const QString &caption) const;

    void Load(int viewId);
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();
    void BitBtn6Click();
    void MoveSelected(int step);
    // True when saved (the dialog then closes).
    bool Button2Click();

    // "自定义视图(&C)" of the contact list.
    static void OpenForList(TContactListsForm *list);

private:
    bool m_loaded = false;
};

class TdefineFieldFrom : public QDialog {
    Q_OBJECT
public:
    explicit TdefineFieldFrom(TContactListsForm *list, QWidget *parent = nullptr);

    TContactListsForm *ContactList = nullptr;
    QSqlTableModel *ADOTable1 = nullptr; // DefineField, edited in place
    QTableView *DBGridEh1 = nullptr;
    QLabel *Label1 = nullptr;            // 增加字段 (until the extension ran)
    QPushButton *Button3 = nullptr;      // 确定
    QPushButton *Button1 = nullptr;      // 取消

    void Label1Click();
    void Button3Click();

    // " 自定义联系人属性(&W) " of the contact list.
    static void OpenForList(TContactListsForm *list);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
