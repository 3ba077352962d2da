#pragma once
// The group choosers "选择组":
//   Tselectgroupform   copies or moves the contact list's marked contacts into
//                      the ticked groups ("copytogroup", "movetogroup"), or
//                      exports the members of the ticked groups to a workbook
//                      ("outdatacontact", the main window's "导出").
//   Tselectgroupform2  returns the ids of the ticked groups as one
//                      comma-joined text ("getGroupID", the batch date search).
#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;
class QTreeWidgetItem;
class TCheckTreeview;
class TContactListsForm;

class Tselectgroupform : public QDialog {
    Q_OBJECT
public:
    // mode: "copytogroup", "movetogroup" or "outdatacontact"; list: the contact
    // list whose marks, reload and columns the dialog uses (may be null when exporting).
    Tselectgroupform(const QString &mode, TContactListsForm *list, QWidget *parent = nullptr);

    QString ChooserMode;
    TContactListsForm *ContactList = nullptr;
    // The main tree's group when the dialog was made (8 = all contacts).
    int SelectedGroupId = 8;

    QLabel *Label1 = nullptr;
    TCheckTreeview *Treeview1 = nullptr;
    QPushButton *Button1 = nullptr; // 确定
    QPushButton *Button2 = nullptr; // 取消
    QCheckBox *CheckBox1 = nullptr; // 兼容Office2007

    // The ticked groups other than the root, in tree order.
    QList<int> TickedGroups() const;
    void Button1Click();
    // Writes the ticked groups to a workbook; false when nothing was written.
    bool ExportGroupsToExcel();

    // "复制到组" / "移动到组" of the contact list: counts its marks, then runs the dialog.
    static void OpenForList(TContactListsForm *list, bool move);
};

class Tselectgroupform2 : public QDialog {
    Q_OBJECT
public:
    explicit Tselectgroupform2(QWidget *parent = nullptr);

    QString ChooserMode = QStringLiteral("getGroupID");
    // On entry the caller's list, on exit the result ("3,12"; "" when nothing is ticked).
    QString ChosenGroupIds;

    TCheckTreeview *Treeview1 = nullptr;
    QPushButton *Button1 = nullptr; // 确定
    QPushButton *Button2 = nullptr; // 取消

    void Button1Click();

    // Shows the dialog modally over ids; true (ids replaced) when confirmed.
    static bool Choose(QWidget *owner, QString &ids);

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_loaded = false;
};
