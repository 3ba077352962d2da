#pragma once
// Contact groups: the group table TableContactsGroup (GroupID, GroupName,
// ParentGroupID) and the memberships GrpConRelation (GroupID, ContactID).
//
// The contact root "联系人" (8) and the SMS branch (25) have no row of their
// own: groups right below them carry 8 or 25 as ParentGroupID. Every other
// ParentGroupID is the GroupID of the parent group.
//
// GroupTree works on the data module's connection and has no widgets; the
// main window's group commands and the group pickers call it.
#include <QList>
#include <QString>


constexpr int ContactRootGroupId = 8;
constexpr int SmsBranchGroupId = 25;

struct ContactGroup {
    int id = 0;
    QString name;
    QList<ContactGroup> children;
};

class GroupTree {
public:
    // The groups below parentId, each with its subgroups, in table order,
    // depth first. A loop in ParentGroupID never recurses twice into one id;
    // a group whose id is a root code (8, 25) is listed without children,
    // since its children by id are the root's.
    static QList<ContactGroup> Load(int parentId);

    // Creates a group; returns its id, or -1 (after "操作失败") when the insert failed.
    static int Add(const QString &name, int parentId);
    static bool Rename(int id, const QString &name);
    // The stored name; empty when there is no such group.
    static QString Name(int id);
    // The stored ParentGroupID; -1 when there is no such group.
    static int Parent(int id);

    // The group and its subgroups, the group first; root codes are not descended into.
    static QList<int> Subtree(int id);
    // True when id is root or lies below it.
    static bool InSubtree(int root, int id);

    // Deletes the group, its subgroups and their memberships in one
    // transaction; the contacts themselves stay.
    static bool Delete(int id);

    enum class MoveResult { Moved, IntoOwnSubtree, Failed };
    // Makes the group a child of newParent (a group id, or 8 for the top level).
    static MoveResult MoveUnder(int id, int newParent);

    // Two neighbouring groups (same parent) change places: they exchange
    // names, members and subgroups while their ids stay. One transaction.
    static bool Swap(int first, int second);

    // Moves the checked contacts (TableContacts.selected) of group `from`
    // into group `to` in one transaction; a contact already in `to` keeps
    // one membership there. From the contact root (8), of which nobody is a
    // member, nothing moves. Returns the number of memberships changed, -1 on failure.
    static int MoveCheckedContacts(int from, int to);
};
