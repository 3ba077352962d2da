#pragma once
// The roster in a tree view: departments and groups, the colleagues with
// their presence, the "联机" and "没有联机" folders and the main program's
// groups, in the three views (departments, online-offline, own groups).
#include "messenger/engine/messengerroster.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

// The node's kind (the tree node's state index).
enum RosterNodeKind { FolderNode = -1, GroupNode = 1, ContactNode = 2, ProgramGroupNode = 3 };

class RosterTree {
public:
    RosterTree(QTreeWidget *tree, MessengerRoster &roster);

    QTreeWidget *tree;
    MessengerRoster &roster;
    qint32 ownId = -1;
    QString ownUserName;
    QString userName;          // the session's, for the Group registry key
    bool noUpdateLVStates2 = false;
    bool connected = false;
    // Asks the server for a colleague the roster does not hold (the second
    // connection); none while offline.
    std::function<bool(qint32 userId, EmployeeRecord *employee)> lookupContact;

    // Special nodes.
    QTreeWidgetItem *MyContacts = nullptr;
    qint32 MyContactsId = 0;
    QTreeWidgetItem *OnlineFolder = nullptr;
    QTreeWidgetItem *OfflineFolder = nullptr;
    QTreeWidgetItem *FirstProgramGroup = nullptr;

    // Empties the tree and forgets its special and colleague nodes.
    void Clear();
    // view 0 departments, 1 online-offline, 2 own groups; with counts the
    // nodes take their counts (UpdateGroupCounts) before they join the view.
    void BuildRoster(int viewStyle, bool counts = false);
    void GetListViewData2();
    void PlaceLinkedContacts();
    void RefreshContactNode(QTreeWidgetItem *node);
    void RefreshContactNodes(qint32 userId, bool updateCounts);
    void MoveContactSorted(QTreeWidgetItem *node, QTreeWidgetItem *parent, qint32 userId);
    void UpdateGroupCounts();

    // The nodes of a colleague.
    QList<QTreeWidgetItem *> contactNodes(qint32 userId) const;

    static int kind(const QTreeWidgetItem *node);
    static qint32 nodeId(const QTreeWidgetItem *node);
    static int picture(const QTreeWidgetItem *node);
    // Picture index and text of a colleague's node.
    static int presencePicture(const QString &presence);
    // The node's name without the counts the tree adds to it.
    static QString nodeName(const QTreeWidgetItem *node);

    // Nodes the group operations add and remove: a group under parent (a
    // root when none) at index (the end when -1); a colleague as the first or
    // last child of parent; a colleague's node taken out of the tree.
    QTreeWidgetItem *AddGroupNode(QTreeWidgetItem *parent, const DepartmentRecord &d, int index = -1);
    QTreeWidgetItem *AddContactNode(QTreeWidgetItem *parent, const EmployeeRecord &e, bool first);
    // A colleague who joined the roster after it was built, placed as a
    // build places him: in the folder of his presence (in id order) and in
    // his department; the counts follow.
    void AddColleague(qint32 userId);
    void RemoveContactNode(QTreeWidgetItem *node);
    // The group's node (none when not in the tree) and its colleague children.
    QTreeWidgetItem *groupNode(qint32 departmentId) const;
    static QList<qint32> memberIds(const QTreeWidgetItem *group);
    static QTreeWidgetItem *childOf(const QTreeWidgetItem *group, qint32 userId);
    static QString presenceText(const EmployeeRecord &e);
    // A colleague's node text: presenceText, with his number for the own id 0.
    QString contactText(const EmployeeRecord &e) const;

    // The colleague of an id (the first of the list).
    const EmployeeRecord *employeeOf(qint32 id);

private:
    // Text, picture and presence of a colleague's node as a refresh would leave them.
    struct ContactLook {
        QString text;
        int picture = 6;
        bool online = false;
    };
    ContactLook lookOf(const EmployeeRecord &e) const;
    void fillFolders();
    QTreeWidgetItem *newNode(QTreeWidgetItem *parent, const QString &text, int kind, qint32 id, bool first = false);
    QTreeWidgetItem *addContact(QTreeWidgetItem *parent, const EmployeeRecord &e, bool first);
    // A build gives every colleague of the list up to two nodes with the
    // same look: the look is made once, his nodes chain by his place in the
    // list, and each chain joins the index once when the build is done.
    QTreeWidgetItem *addListedContact(QTreeWidgetItem *parent, qsizetype index, bool first);
    void indexListedContacts();
    QList<ContactLook> m_looks;
    QList<QTreeWidgetItem *> m_newest;
    // The departments and folders a build made.
    QList<QTreeWidgetItem *> m_built;
    void setPicture(QTreeWidgetItem *node, int picture);
    // RefreshContactNode with the colleague's record at hand.
    void refreshNode(QTreeWidgetItem *node, const EmployeeRecord *e);
    void moveBetweenFolders(QTreeWidgetItem *node, bool online);
    // UpdateGroupCounts for the nodes under roots.
    void countGroups(const QList<QTreeWidgetItem *> &roots);
    // The same for the nodes of a build, from what the build tallied.
    void countBuilt();
    // Name and counts as the text of a counted node.
    void setCountText(QTreeWidgetItem *node, int online);
    // Each colleague's newest node; his nodes chain from there.
    QHash<qint32, QTreeWidgetItem *> m_contacts;
    bool m_building = false;
    QList<QTreeWidgetItem *> m_roots;
    QList<QTreeWidgetItem *> m_expand;
};
