#pragma once
// The contact list "联系人列表": the contacts of one group, or of all
// contacts (group 8), in the default grid view, with the actions on them:
// add, change, delete, search, marks, row order, clipboard, and the
// hand-overs to the senders. The main window embeds it as panel 4; the
// messenger's "opengroup" shows one modally.
//
// The grid (dbgrid1) reads its rows page by page through a ContactGridModel
// (pravik/contacts/gridqueries.h); the marks live in TableContacts.selected and are
// changed by set-based statements (pravik/contacts/rowmarking.h), after which the
// grid is read again with the statement of the group shown.
//
// What other windows use:
//   ShownGroupId, DupFilterOn, DupColumn    what the grid shows
//   EditMode, EditContactId, EditContactMobile   read by the contact window
//   getGroupfield / getfield / ReloadGrid   read the grid again
//   Label4 (rows), Label5 (marked), Timer1 (recount in 200 ms)
//   AddContact, ChangeContact               pressed by the main window and
//                                           the recipient chooser
//   SpeedButton1Click, HandOverToSender     the hand-overs (pravik/contacts/handover.h)
//   PostEdit                                commits an open grid editor
#include "widgets/embeddedpanel.h"
#include "pravik/contacts/gridqueries.h"

#include <QPointer>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QModelIndex;
class QPushButton;
class QTableView;
class QTimer;

class TContactListsForm : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit TContactListsForm(QWidget *owner = nullptr);
    ~TContactListsForm() override;

    // The group shown; 8 means all contacts. Set by the creator.
    int ShownGroupId = 8;
    // The duplicate filter: only contacts whose DupColumn value occurs more than once.
    bool DupFilterOn = false;
    QString DupColumn = QStringLiteral("ContactMobil1");
    // 1 while the contact window adds a contact, 2 while it changes one.
    int EditMode = 0;
    // The contact opened for change, and its number.
    int EditContactId = 0;
    QString EditContactMobile;
    // The last group statement.
    QString LastGridSql;
    // The row (1-based) of the first qualifying click since the last range
    // marking; 0 none. RangeMode is on only while "行间全选" runs.
    int RangeAnchorRow = 0;
    bool RangeMode = false;

    QLabel *Label1 = nullptr;   // "共有记录数:"
    QLabel *Label2 = nullptr;   // title: the group's name
    QLabel *Label3 = nullptr;   // "选择记录数:"
    QLabel *Label4 = nullptr;   // number of rows
    QLabel *Label5 = nullptr;   // number of marked contacts
    QPushButton *AddContact = nullptr;    // "增加联系人(&L)"
    QPushButton *SearchContact = nullptr; // "查询(&Q)"
    QPushButton *Button1 = nullptr;       // " 自定义联系人属性(&W) "
    QPushButton *PrintContact = nullptr;  // "自定义视图(&C)"
    QPushButton *SpeedButton1 = nullptr;  // "发送短信(&G)"
    QPushButton *SelectAll = nullptr;     // "全选"
    QPushButton *TurnOver = nullptr;      // "反选"
    QPushButton *ChangeContact = nullptr; // "显示/修改 (&E)"
    QPushButton *Button3 = nullptr;       // "删除(&D)"
    QPushButton *Button4 = nullptr;       // "过滤重复数据"
    QTableView *dbgrid1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QTimer *Timer1 = nullptr;             // 200 ms, one shot: recount the marks
    // The popup menu's items by object name.
    QAction *menuItem(const QString &name) const;

    ContactGridModel *GridModel() const { return m_model; }

    // ---- grid ----
    // Shows the members of ShownGroupId (all contacts for 8), or all
    // contacts, under a view. The caller sets Label4 where it needs it.
    void getGroupfield(int viewId);
    void getfield(int viewId);
    // Reads the grid again with the builder that fits the group shown and the
    // main window's view, and returns to the contact under the cursor.
    void ReloadGrid();
    // What the grid shows.
    GridScope Scope() const;
    // Rows of the grid; the current row (1-based, 0 none) and its contact.
    int RowCount() const;
    // Label4 := the grid's row count, or "…" until its count comes in.
    void ShowRowCount();
    int CurrentRow() const;
    int CurrentContactId() const;
    // Puts the cursor on the contact's row; false when it is not shown.
    bool LocateContact(int contactId);
    // Commits a cell being edited in the grid.
    void PostEdit();
    // Stores the column widths (ContactWidth).
    void SaveColumnWidths();

    // ---- actions ----
    // Creation: filter off on ContactMobil1, every mark cleared, empty grid.
    void FormCreate();
    void AddContactClick();
    void ChangeContactClick();
    void OpenContactClick();   // "打开联系人"
    void DeleteClick();        // "删除(&D)", "删除所选联系人"
    void SearchContactClick();
    // The marked contacts to the SMS window; to the fax (0), mail (1), MMS (2)
    // or voice (3) window.
    void SpeedButton1Click();
    void HandOverToSender(int kind);
    void NetPhoneClick();      // "网络电话"
    void CopyAllClick();       // "全部复制到粘贴板"
    void MoveUpClick();        // "上移"
    void MoveDownClick();      // "下移"
    void CancelFilterClick();  // "取消过滤"

    // ---- marks ----
    void CellClick(const QModelIndex &index);
    void SelectAllClick();
    void TurnOverClick();
    void UnmarkAllClick();     // "全不选"
    void MarkAboveClick();     // "行上全选"
    void MarkBelowClick();     // "行下全选"
    void UnmarkAboveClick();   // "行上全不选"
    void UnmarkBelowClick();   // "行下全不选"
    void MarkBetweenClick();   // "行间全选"
    void SelectUngroupedClick(); // "选择无组联系人"
    void Timer1Timer();

    // The recipient chooser's "显示/修改": edits the contact through the
    // embedded contact list, or through a temporary one that is never shown.
    static void EditFromChooser(int contactId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadGrid(int viewId, bool group);
    void layOutColumns(bool group);
    void markRows(bool up, bool marked);
    void moveRow(int step);
    void afterMarking(bool recount);
    void headerClicked(int section);
    void columnMoved(int logical, int oldVisual, int newVisual);
    bool gridIsOurs() const;
    QString gridMobile(int contactId) const;
    void buildMenu();

    ContactGridModel *m_model = nullptr;
    QPointer<QTableView> m_grid;
    int m_viewId = 0;
    bool m_movingSection = false;
};
