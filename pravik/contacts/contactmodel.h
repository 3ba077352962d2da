#pragma once
// The contact book's tables as plain code (no widgets):
//
//   TableContacts      one row per contact; `selected` is the contact list's
//                      mark, `iSselect` the recipient chooser's; the two are
//                      independent marks over the whole table.
//   GrpConRelation     memberships (GroupID, ContactID), one row per pair;
//                      the contact root 8 never has one.
//   DefineField        the catalogue of user fields (fieldid 1..19 come with
//                      the database, 20..47 with the extension below).
//   tGridViewSet(Fields) the grid views; view 66 lists every contact column
//                      with its caption and is never rewritten by the list.
//   temptable          scratch table for numbering `irow`.
//
// Column names that reach SQL from views, settings or the user are checked
// against the table's real columns first (CheckedColumn); values always go
// in as bound parameters.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace ContactModel {

constexpr int AllContactsId = 8;   // the contact root "联系人"
constexpr int GeneralViewId = 66;  // the view that lists every contact column

enum class FieldKind { Text, Number, Date, YesNo };

struct UserField {
    int fieldId = 0;
    QString column;      // the TableContacts column
    FieldKind kind = FieldKind::Text;
    QString kindName;    // DefineField.DataType: "文本", "数字", "日期" or "是/否"
    QString defaultName; // DefineField.ShowName of a new catalogue row
};

// The 28 extension fields in the order the extension adds them:
// txtUserDef11..20 (fieldid 20..29), numUserDef4..8 (30..34),
// dateUserDef4..11 (35..42), boolUserDef4..8 (43..47).
const QList<UserField> &ExtensionFields();

// The columns of TableContacts as the database has them now, in table order.
QStringList TableColumns();
// The column spelled as the table spells it; empty when TableContacts has no
// such column (names compare without regard to case, as the programs expect).
QString CheckedColumn(const QString &name);
// How the programs treat a column, from its name: yes/no for the marks, the
// reminder locks and boolUserDef*, dates for Birthday, SpecialDate and
// dateUserDef*, numbers for numUserDef* and irow, text otherwise.
FieldKind ColumnKind(const QString &column);

// tParamSet "HaveNewField" (memo UpdateSet) is "1": the extension ran.
bool HaveNewFieldSetting();
// The one-time user-field extension: adds the 28 columns and their inactive
// catalogue rows and stores HaveNewField = "1", all in one transaction, then
// sets the main window's HaveNewField flag. Any failure (a column that
// already exists, ...) rolls everything back without a message and returns
// false; the extension may then be run again. Once the setting says it ran,
// it does nothing and returns true.
bool ExtendUserFields();

struct ContactColumn {
    QString column;
    QString caption;
};
// The rows of view 66 in colPosition order (hidden ones too), limited to
// real columns of TableContacts: every contact column the programs show,
// with its caption.
QList<ContactColumn> GeneralViewColumns();

// Adds the contact to the group unless the pair is stored already; the
// contact root 8 takes no memberships. False when refused or on failure.
bool AddToGroup(int contactId, int groupId);

// The marked contacts (selected) the contact list's delete acts on: on the
// all-contacts view (8) every marked contact; on a group its marked members.
int MarkedInScope(int groupId, bool *ok = nullptr);
// The same contacts as a statement "select ContactID from ..." (no bound values).
QString MarkedScopeSelect(int groupId);

struct DeleteResult {
    bool ok = false;
    int deleted = 0;          // contacts removed from TableContacts
    int leftGroup = 0;        // contacts that only left the group shown
};
// The contact list's delete, in one transaction.
// All contacts (8): the marked contacts and their memberships go.
// A group: its marked members that belong to no other group are deleted
// (with their membership); its marked members that are in other groups only
// leave this group. Marked contacts outside the group are never touched.
DeleteResult DeleteMarked(int groupId);

// Two contacts change places completely: every column except ContactID is
// exchanged and every reference to either id (TablesReferringToContacts)
// follows its contact, in one transaction, so each contact stays whole with
// its memberships, sent records and tasks under the other's id.
bool SwapContacts(int first, int second);
// The tables other than TableContacts with a ContactID column.
QStringList TablesReferringToContacts();

// Renumbers TableContacts.irow through temptable: the contacts of scope in
// the given order get 1..n, the remaining contacts follow in ContactID order;
// then the rows with neither irow, ContactMobil1 nor ContactName are removed.
bool RenumberRows(const QList<int> &scope);

// A statement with bound values on the data module's connection inside the
// caller's transaction; false (no message) on failure.
bool Exec(const QString &sql, const QVariantList &params = {}, int *rowsAffected = nullptr);

// A nested transaction on the shared connection (SQLite savepoint): rolled
// back when it goes out of scope without commit().
class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    bool isOpen() const { return m_open; }
    bool commit();

private:
    QString m_name;
    bool m_open = false;
    bool m_done = false;
};

} // namespace ContactModel
