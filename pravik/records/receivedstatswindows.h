#pragma once
// The inbox's counting windows: "统计" (TSumRecieve) groups the received SMS
// by one field; "提醒" (TJack_F) finds the values of one field that recur,
// with a second field, in two modes. Both list the messages behind the row
// chosen; the reminders can delete them.
#include "receive/receivedstats.h"

#include <QDialog>
#include <QList>

class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;
class QSqlQueryModel;
class QStandardItemModel;
class QTableView;

class TSumRecieve : public QDialog {
    Q_OBJECT
public:
    explicit TSumRecieve(QWidget *parent = nullptr);

    QComboBox *ComboBox1 = nullptr;   // "按" field "汇总"
    QTableView *DBGrid1 = nullptr;    // the groups: sGroup, iCount
    QTableView *DBGrid2 = nullptr;    // the messages of the current group
    QStandardItemModel *Groups = nullptr;
    QSqlQueryModel *Messages = nullptr;
    // The column each entry of ComboBox1 stands for ("smscontent" for "短信内容").
    QStringList GroupColumns;

    // Groups by the chosen field; false (after the database's text) when the
    // set has no such column: the grids keep what they showed.
    bool Group();
    // Lists the messages of group row.
    void ShowGroup(int row);

protected:
    void done(int result) override;
};

class TJack_F : public QDialog {
    Q_OBJECT
public:
    // mode 1: the contact fields of the general view; 2: card code and number.
    explicit TJack_F(int mode, QWidget *parent = nullptr);

    QString ReminderMode;         // "" for mode 1, "2" for mode 2
    QString FirstColumn, SecondColumn;
    bool ExcludeSingle = false;

    QComboBox *ComboBox1 = nullptr; // "同一个"
    QComboBox *ComboBox2 = nullptr; // "对应多个"
    QComboBox *ComboBox3 = nullptr; // "次数"
    QCheckBox *CheckBox1 = nullptr; // "排除单条" (mode 2)
    QPushButton *Button1 = nullptr; // "查找"
    QTableView *DBGrid1 = nullptr;  // the result
    QTableView *DBGrid2 = nullptr;  // the messages of the result row
    QMenu *PopupMenu1 = nullptr;    // of DBGrid2: "删除"
    QAction *DeleteItem = nullptr;
    QSqlQueryModel *Result = nullptr;
    QSqlQueryModel *Messages = nullptr;

    // The column a field choice stands for.
    QString ColumnOf(const QString &choice) const;
    // "查找": false after its message when the choices are incomplete or
    // equal or the statement failed.
    bool Search();
    // Lists the messages of result row.
    void ShowResultRow(int row);
    // "删除" over the selected messages (right 13).
    void DeleteSelected();

private:
    void restore();
    QString iniPath() const;
};

// Opens the windows modally (through the inbox's dialog runner).
void OpenReceivedStatistics();
void OpenReceivedReminders(int mode);
