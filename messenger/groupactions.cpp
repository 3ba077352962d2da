/*
 * Carries out the group and contact commands of a logged-in user and applies the group records the
 * server sends. Each menu command first checks the login and the selected tree node, then sends an
 * encoded record on session.link; lookups, invitations, group creation by name and contact details
 * instead use a second connection through SendWithOtherSock, which returns a reply of a fixed
 * size. Incoming records reach handleRecord, which dispatches them by code to the on* handlers.
 * These change the roster lists under roster.mutex, add tree nodes and refresh the counts.
 * Questions, pickers and windows go through hooks; a command that needs an unset hook just
 * returns.
 */
#include "groupactions.h"

#include "messagebox.h"
#include "messenger/engine/session.h"

#include <QTreeWidget>

namespace {
// Captions for the message boxes and balloons below.
const QString Info = QStringLiteral("提示");
const QString Error = QStringLiteral("错误");
const QString Ask = QStringLiteral("询问");
const QString System = QStringLiteral("系统信息");
// The name of the built-in contacts folder; NNewGroupClick refuses it as a new group name.
const QString MyContactsName = QStringLiteral("我的联系人");
} // namespace

// The object has no QObject parent, and session and tree are held as references, so both must
// outlive it.
TGroupActions::TGroupActions(TMessengerSession &s, RosterTree &t, QWidget *owner)
    : QObject(nullptr), session(s), tree(t), m_owner(owner)
{
}

// Both conditions must hold: a session still in the LoggedIn state whose connection has dropped
// gives false.
bool TGroupActions::loggedIn() const
{
    return session.state() == TMessengerSession::LoggedIn && session.isConnected();
}

// Emits the session's balloon signal, always with the info icon and the value 3000, so whatever is
// connected to that signal shows the note.
void TGroupActions::balloon(const QString &title, const QString &text)
{
    emit session.balloon(title, text, TMessengerSession::InfoIcon, 3000);
}

// A selected contact stands for its parent. The result is null unless that node is itself a group.
QTreeWidgetItem *TGroupActions::selectedGroup() const
{
    QTreeWidgetItem *node = tree.tree->currentItem();
    if (RosterTree::kind(node) == ContactNode)
        node = node->parent();
    return RosterTree::kind(node) == GroupNode ? node : nullptr;
}

// The record is found by the node's id and is null for a null node or an unknown id. The pointer
// points into roster.departments, so it must not be kept across an append to that list, which can
// reallocate it.
DepartmentRecord *TGroupActions::groupOf(const QTreeWidgetItem *node) const
{
    return node ? tree.roster.FindGroupById(RosterTree::nodeId(node)) : nullptr;
}

// Passes a null record, an ownerless group (owner 0) or a group the user owns. For example, owner
// 5 with own id 7 shows the "owner only" box and returns false.
bool TGroupActions::ownsOrFree(const DepartmentRecord *d)
{
    if (d && d->owner != 0 && d->owner != session.ownId()) {
        MsgBox::Show(QStringLiteral("只能群主才能操作"), Info, MsgBox::Ok, MsgBox::Information, m_owner);
        return false;
    }
    return true;
}

// The roster is tried first. Otherwise a lookup goes out on a second connection with an expected
// reply of 477 bytes. Being disconnected or a reply that does not decode gives null, and callers
// then skip that member.
const EmployeeRecord *TGroupActions::findOrLookUp(qint32 userId)
{
    if (const EmployeeRecord *e = tree.roster.FindContactById(userId))
        return e;
    EmployeeRecord found;
    // A second connection that cannot be opened gives nothing: the member is skipped.
    if (!session.isConnected() ||
        !DecodeContactLookup(SendWithOtherSock(session.connection, EncodeContactLookup(userId), 477), &found))
        return nullptr;
    {
        QMutexLocker lock(&tree.roster.mutex);
        tree.roster.employees.append(found);
    }
    // Searched again so that the pointer refers to the list entry and not to the local found.
    // Callers copy the record before the tree or roster changes further.
    return tree.roster.FindContactById(userId);
}

// Groups with an owner go under MyContacts, placed before the online folder when that folder is a
// direct child of it, and at index -1 otherwise. Ownerless groups, and every group when MyContacts
// is missing, go to the top level before the first program group. Duplicates are not checked here;
// each caller checks FindGroupById first.
QTreeWidgetItem *TGroupActions::placeGroup(const DepartmentRecord &d)
{
    QTreeWidgetItem *node = nullptr;
    if (d.owner != 0 && tree.MyContacts) {
        const int online = tree.OnlineFolder && tree.OnlineFolder->parent() == tree.MyContacts
                               ? tree.MyContacts->indexOfChild(tree.OnlineFolder)
                               : -1;
        node = tree.AddGroupNode(tree.MyContacts, d, online);
    } else {
        const int first = tree.FirstProgramGroup ? tree.tree->indexOfTopLevelItem(tree.FirstProgramGroup) : -1;
        node = tree.AddGroupNode(nullptr, d, first);
    }
    {
        QMutexLocker lock(&tree.roster.mutex);
        tree.roster.departments.append(d);
    }
    return node;
}

// The name may have up to 30 characters and is trimmed. The reserved name is refused before the
// empty check, so an empty name returns without a box.
void TGroupActions::NNewGroupClick(bool withOwner)
{
    if (!loggedIn() || !hooks.inputText)
        return;
    QString name;
    if (!hooks.inputText(QStringLiteral("输入"), QStringLiteral("请输入您要新建的群名称："), 30, &name))
        return;
    name = name.trimmed();
    if (name == MyContactsName) {
        MsgBox::Show(QStringLiteral("不能使用该名称"), Info, MsgBox::Ok, MsgBox::Information, m_owner);
        return;
    }
    if (name.isEmpty())
        return;
    bool exists = false;
    // Compares the names of all non-contact nodes, so folders count as well as groups. The exists
    // test in the loops stops the search at the first match.
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *node) {
        if (RosterTree::kind(node) != ContactNode && RosterTree::nodeName(node) == name)
            exists = true;
        for (int i = 0; i < node->childCount() && !exists; ++i)
            walk(node->child(i));
    };
    for (int i = 0; i < tree.tree->topLevelItemCount() && !exists; ++i)
        walk(tree.tree->topLevelItem(i));
    if (exists) {
        MsgBox::Show(withOwner ? QStringLiteral("指定的群已存在！") : QStringLiteral("指定的群组已存在！"), Info, MsgBox::Ok,
                     MsgBox::Information, m_owner);
        return;
    }
    // The third value is the owner: the own id for a 群, 0 for a 组. An owner of 0 is what marks a
    // group as ownerless everywhere else. The tree is not changed here; group nodes are added in
    // onNewNode.
    GroupCreateRecord r{session.ownId(), name, withOwner ? session.ownId() : 0};
    if (!session.link.send(GroupCode::CreateGroup, r.encode()))
        MsgBox::Show(withOwner ? QStringLiteral("增加群失败！") : QStringLiteral("增加组失败！"), Error, MsgBox::Ok,
                     MsgBox::Critical, m_owner);
}

// A record whose department id the roster already holds is ignored. Otherwise the group is placed,
// the counts are refreshed and the new node is selected.
void TGroupActions::onNewNode(const QByteArray &record)
{
    const NewNodeRecord r = NewNodeRecord::decode(record);
    if (tree.roster.FindGroupById(r.department.id))
        return; // a node the tree already holds
    QTreeWidgetItem *node = placeGroup(r.department);
    tree.UpdateGroupCounts();
    tree.tree->setCurrentItem(node);
}

// The checks run in this order: a group is selected, its id is below ReservedGroupIds, it has no
// children, the user confirms, and the user owns it or it is ownerless. The ownership box can
// therefore appear after the user has confirmed.
void TGroupActions::NDelGroupClick()
{
    if (!loggedIn())
        return;
    QTreeWidgetItem *node = selectedGroup();
    if (!node)
        return;
    const qint32 id = RosterTree::nodeId(node);
    if (id >= ReservedGroupIds) {
        MsgBox::Show(QStringLiteral("不能删除该组"), Info, MsgBox::Ok, MsgBox::Information, m_owner);
        return;
    }
    if (node->childCount() > 0) {
        MsgBox::Show(QStringLiteral("删除分组前请先清空里面的联系人"), Info, MsgBox::Ok, MsgBox::Information, m_owner);
        return;
    }
    if (MsgBox::Show(QStringLiteral("确定删除该群组吗？"), Ask, MsgBox::OkCancel, MsgBox::Question, m_owner) != MsgBox::IdOk)
        return;
    if (!ownsOrFree(groupOf(node)))
        return;
    if (!session.link.send(GroupCode::DeleteGroup, GroupPairRecord{id, session.ownId()}.encode())) {
        MsgBox::Show(QStringLiteral("删除群组失败！"), Error, MsgBox::Ok, MsgBox::Critical, m_owner);
        return;
    }
    // The node and its records are removed only after a successful send. Deleting the item also
    // takes it out of the tree widget.
    delete node;
    // The lock is held to the end of the function. The loop runs backwards so that removeAt does
    // not skip the entry after a removed one, and every record with the id goes.
    QMutexLocker lock(&tree.roster.mutex);
    for (qsizetype i = tree.roster.departments.size() - 1; i >= 0; --i) {
        if (tree.roster.departments.at(i).id == id)
            tree.roster.departments.removeAt(i);
    }
}

// Acts only on a contact whose direct parent is a group.
void TGroupActions::NRemoveFromGroupClick()
{
    if (!loggedIn())
        return;
    QTreeWidgetItem *contact = tree.tree->currentItem();
    if (RosterTree::kind(contact) != ContactNode || RosterTree::kind(contact->parent()) != GroupNode)
        return;
    QTreeWidgetItem *group = contact->parent();
    const DepartmentRecord *d = groupOf(group);
    if (!ownsOrFree(d))
        return;
    const qint32 member = RosterTree::nodeId(contact);
    // The user may leave only as the last member. For example, a group of the user and two others
    // gives three member ids, so the user is refused.
    if (member == session.ownId() && RosterTree::memberIds(group).size() > 1) {
        MsgBox::Show(QStringLiteral("请先删除其他联系人"), Info, MsgBox::Ok, MsgBox::Information, m_owner);
        return;
    }
    if (MsgBox::Show(QStringLiteral("确定删除该联系人吗？"), Ask, MsgBox::OkCancel, MsgBox::Question, m_owner) != MsgBox::IdOk)
        return;
    const qint32 groupId = RosterTree::nodeId(group);
    if (!session.link.send(GroupCode::RemoveMember, GroupPairRecord{groupId, member}.encode())) {
        MsgBox::Show(QStringLiteral("删除联系人失败！"), Error, MsgBox::Ok, MsgBox::Critical, m_owner);
        return;
    }
    tree.RemoveContactNode(contact);
    // A contact of a group without owner leaves the employee list too, unless
    // the tree still shows him elsewhere (a colleague of a department stays).
    if ((!d || d->owner == 0) && tree.contactNodes(member).isEmpty() && member != session.ownId()) {
        QMutexLocker lock(&tree.roster.mutex);
        for (qsizetype i = tree.roster.employees.size() - 1; i >= 0; --i) {
            if (tree.roster.employees.at(i).userId == member)
                tree.roster.employees.removeAt(i);
        }
    }
    // Counts are refreshed in every case that reaches this point, whether or not the employee
    // record was removed.
    tree.UpdateGroupCounts();
}

// blockB starts as the group's current member ids and grows into the whole conversation; blockA
// collects only the newly added ids.
void TGroupActions::NAddGroupMemberClick()
{
    if (!loggedIn())
        return;
    QTreeWidgetItem *group = selectedGroup();
    if (!group)
        return;
    const DepartmentRecord *d = groupOf(group);
    if (!ownsOrFree(d))
        return;
    const qint32 own = session.ownId();
    QList<qint32> blockB = RosterTree::memberIds(group);
    const bool ownAbsent = !blockB.contains(own);
    QList<qint32> picked, blockA;
    if (!hooks.pickContacts || !hooks.pickContacts(&picked))
        return;
    // When the user is not yet a member, one place is kept back for the user, who is added below.
    // For example, with the user present, room is MaxGroupMembers + 1. A pick that would go past
    // it shows the limit box and stops the loop, while the picks taken before it are kept.
    const int room = ownAbsent ? MaxGroupMembers : MaxGroupMembers + 1;
    for (qint32 id : std::as_const(picked)) {
        // Ids already in blockB are skipped, including duplicates among the picks, because each
        // accepted id is appended to blockB.
        if (blockB.contains(id))
            continue;
        if (blockB.size() >= room) {
            MsgBox::Show(QStringLiteral("多人对话环境的最大收件人数不得超过 ") + QString::number(MaxGroupMembers) +
                             QStringLiteral(" 个"),
                         Info, MsgBox::Ok, MsgBox::Information, m_owner);
            break;
        }
        blockA.append(id);
        blockB.append(id);
    }
    if (blockA.isEmpty())
        return;
    const qint32 groupId = RosterTree::nodeId(group);
    MemberRecord r;
    r.department = d ? *d : DepartmentRecord();
    // For a group with an owner, the user joins both blocks, and one record goes to every
    // participant in turn with addressee changed. For an ownerless group, one record is addressed
    // to the user only. Send results are not checked, and nothing here changes the tree.
    if (d && d->owner != 0) {
        if (ownAbsent) {
            blockA.append(own);
            blockB.append(own);
        }
        r.added = ParticipantBlock::of(blockA);
        r.conversation = ParticipantBlock::of(blockB, groupId);
        for (qint32 member : std::as_const(blockB)) {
            r.addressee = member;
            session.link.send(GroupCode::MembersAdded, r.encode());
        }
    } else {
        r.added = ParticipantBlock::of(blockA);
        r.conversation = ParticipantBlock::of(blockB, groupId);
        r.addressee = own;
        session.link.send(GroupCode::MembersAdded, r.encode());
    }
}

// A group id of 0 skips the tree entirely, but membersJoined is still called with the
// conversation.
void TGroupActions::onMembersAdded(const QByteArray &record)
{
    const MemberRecord r = MemberRecord::decode(record);
    const qint32 groupId = r.conversation.groupId;
    if (groupId != 0) {
        for (qint32 id : r.added.ids) {
            // Members that cannot be found or looked up are skipped, and the record is copied
            // because the lookups can change the list.
            const EmployeeRecord *e = findOrLookUp(id);
            if (!e)
                continue;
            const EmployeeRecord member = *e;
            // The node is looked up on every pass, so a group placed for the first member is
            // reused for the rest. For an ownerless group with neither node nor record, only a
            // balloon is shown and no contact nodes are added.
            QTreeWidgetItem *group = tree.groupNode(groupId);
            if (!group && !tree.roster.FindGroupById(groupId)) {
                if (r.department.owner != 0) {
                    DepartmentRecord d = r.department;
                    d.id = groupId;
                    group = placeGroup(d);
                    balloon(System, QStringLiteral("您已被加入群 ") + d.name);
                } else {
                    balloon(System, QStringLiteral("您已被加为好友"));
                }
            }
            // childOf keeps a member from appearing twice under one group.
            if (group && !RosterTree::childOf(group, member.userId))
                tree.AddContactNode(group, member, true);
        }
        tree.UpdateGroupCounts();
    }
    if (hooks.membersJoined)
        hooks.membersJoined(r.conversation, r.added.ids);
}

// A result of 0 means the account does not exist. Otherwise the employee is added to the roster
// even when the group node is missing; the tree is then left as it is.
void TGroupActions::onContactAdded(const QByteArray &record)
{
    const ContactAddedRecord r = ContactAddedRecord::decode(record);
    if (r.result == 0) {
        MsgBox::Show(QStringLiteral("联系人帐号不存在！"), Error, MsgBox::Ok, MsgBox::Critical, m_owner);
        return;
    }
    QTreeWidgetItem *group = tree.groupNode(r.departmentId);
    if (!tree.roster.FindContactById(r.employee.userId)) {
        QMutexLocker lock(&tree.roster.mutex);
        tree.roster.employees.append(r.employee);
    }
    if (!group)
        return;
    QTreeWidgetItem *node = RosterTree::childOf(group, r.employee.userId);
    if (!node)
        node = tree.AddContactNode(group, r.employee, true);
    tree.UpdateGroupCounts();
    tree.tree->setCurrentItem(node);
}

// With no group selected, the first reserved group (id at least ReservedGroupIds) in depth-first
// order is made current. That selection is what N12Click then reads.
void TGroupActions::Label1Click()
{
    if (!loggedIn())
        return;
    if (!selectedGroup()) {
        // The first reserved group, when no department is selected.
        QTreeWidgetItem *reserved = nullptr;
        std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *node) {
            if (!reserved && RosterTree::kind(node) == GroupNode && RosterTree::nodeId(node) >= ReservedGroupIds)
                reserved = node;
            for (int i = 0; i < node->childCount() && !reserved; ++i)
                walk(node->child(i));
        };
        for (int i = 0; i < tree.tree->topLevelItemCount() && !reserved; ++i)
            walk(tree.tree->topLevelItem(i));
        if (!reserved) {
            MsgBox::Show(QStringLiteral("请先选择一个组"), Info, MsgBox::Ok, MsgBox::Information, m_owner);
            return;
        }
        tree.tree->setCurrentItem(reserved);
    }
    N12Click();
}

// The account is trimmed and cut to 60 characters. The user's own account and accounts already in
// the roster are refused before anything is sent.
void TGroupActions::N12Click()
{
    if (!loggedIn() || !hooks.inputText)
        return;
    QTreeWidgetItem *group = selectedGroup();
    if (!group)
        return;
    const DepartmentRecord *d = groupOf(group);
    if (!ownsOrFree(d))
        return;
    QString user;
    if (!hooks.inputText(QStringLiteral("输入"), QStringLiteral("请输入要添加的联系人帐号(需要双方管理员握手)："), 30, &user))
        return;
    user = user.trimmed().left(60);
    if (user.isEmpty())
        return;
    if (user == session.settings.userName) {
        MsgBox::Show(QStringLiteral("不能加入自己"), Error, MsgBox::Ok, MsgBox::Critical, m_owner);
        return;
    }
    if (tree.roster.FindContactByName(user)) {
        MsgBox::Show(QStringLiteral("已经存在该帐号!"), Info, MsgBox::Ok, MsgBox::Information, m_owner);
        return;
    }
    const EmployeeRecord *own = session.OwnRecord();
    ContactRequestRecord r;
    r.contactUser = user;
    r.requesterNickname = own ? own->nickname : QString();
    r.requesterUser = session.settings.userName;
    r.requesterId = session.ownId();
    r.groupId = RosterTree::nodeId(group);
    // groupFlag carries the owner id, 0 for an ownerless group. RequestLineText and TFormRequest
    // test it to tell a group invitation from a friend request.
    r.groupFlag = d ? d->owner : 0;
    r.state = '1';
    // The request, with state '1', goes out on a second connection. Any reply that is not exactly
    // 177 bytes counts as a connection failure.
    const QByteArray reply = SendWithOtherSock(session.connection, Frame(GroupCode::Request, r.encode()), 177);
    if (reply.size() != 177) {
        MsgBox::Show(QStringLiteral("连接服务器失败，请稍后再试！"), Error, MsgBox::Ok, MsgBox::Critical, m_owner);
        return;
    }
    // A zero in byte 170 of the reply means the account does not exist.
    if (reply.at(1 + 169) == 0) {
        MsgBox::Show(QStringLiteral("不存在该帐号!"), Info, MsgBox::Ok, MsgBox::Information, m_owner);
        return;
    }
    balloon(Info, QStringLiteral("已向 ") + user + QStringLiteral(" 发出邀请，等待对方同意"));
}

// Every queued request goes through here, so requestsChanged fires once per addition.
void TGroupActions::queueRequest(const ContactRequestRecord &r)
{
    pendingRequests.append(r);
    if (hooks.requestsChanged)
        hooks.requestsChanged();
}

// A refusal (state '3') only shows a balloon. Every other state is queued for the user.
void TGroupActions::onRequest(const QByteArray &record)
{
    const ContactRequestRecord r = ContactRequestRecord::decode(record);
    if (r.state == '3') {
        balloon(Info, r.contactNickname + QStringLiteral(" 拒绝了您的邀请"));
        return;
    }
    queueRequest(r);
}

// The lookup record is built first but is sent only on agreement (state '2'). Its operation '0' is
// the only one onLookup accepts. A state of '4' is queued, and other states are ignored.
void TGroupActions::onAnswer(const QByteArray &record)
{
    const ContactRequestRecord r = ContactRequestRecord::decode(record);
    ContactLookupRecord added;
    added.operation = '0';
    added.answeringUser = r.contactUser;
    added.id = r.groupId;
    added.requesterUser = r.requesterUser;
    added.groupFlag = r.groupFlag;
    const DepartmentRecord *group = tree.roster.FindGroupById(r.groupId);
    if (r.state == '2') {
        // The group's name appears only when the roster knows the group; otherwise the text speaks
        // of a friend.
        balloon(System, group ? r.contactNickname + QStringLiteral(" 同意加入群 ") + group->name
                              : r.contactNickname + QStringLiteral(" 同意加为好友"));
        session.link.send(GroupCode::Lookup, added.encode());
    } else if (r.state == '3') {
        balloon(System, group ? r.contactNickname + QStringLiteral(" 拒绝加入群 ") + group->name
                              : r.contactNickname + QStringLiteral(" 拒绝加为好友"));
    } else if (r.state == '4') {
        queueRequest(r);
    }
}

// Ignores other operations, user ids of -1 or 0, a missing group node, and a contact the group
// already shows.
void TGroupActions::onLookup(const QByteArray &record)
{
    const ContactLookupRecord r = ContactLookupRecord::decode(record);
    if (r.operation != '0' || r.employee.userId == -1 || r.employee.userId == 0)
        return;
    QTreeWidgetItem *group = tree.groupNode(r.id);
    if (!group || RosterTree::childOf(group, r.employee.userId))
        return;
    AddBranchUserToDB(r.id, r.employee.userId);
    if (!tree.roster.FindContactById(r.employee.userId)) {
        QMutexLocker lock(&tree.roster.mutex);
        tree.roster.employees.append(r.employee);
    }
    tree.AddContactNode(group, r.employee, true);
    tree.UpdateGroupCounts();
    balloon(Info, QStringLiteral("您已加上好友 ") + r.employee.nickname);
}

void TGroupActions::AddBranchUserToDB(qint32 departmentId, qint32 userId)
{
    // Write errors are ignored: the tree shows the contact for this session.
    session.link.send(GroupCode::StoreMember, MemberRecord::storeMember(departmentId, userId).encode());
}

// Returns without a box when the user can be neither found nor looked up. The group is found by id
// when that is nonzero and by name otherwise.
void TGroupActions::AddUserToTree(qint32 departmentId, qint32 userId, const DepartmentRecord *department,
                                  const QString &groupName)
{
    const EmployeeRecord *found = findOrLookUp(userId);
    if (!found)
        return;
    const EmployeeRecord user = *found;
    DepartmentRecord *d = departmentId != 0 ? tree.roster.FindGroupById(departmentId)
                                            : tree.roster.FindGroupByName(groupName);
    QTreeWidgetItem *group = d ? tree.groupNode(d->id) : nullptr;
    if (!d) {
        DepartmentRecord made;
        bool have = false;
        if (department) {
            made = *department;
            have = true;
        } else {
            // Without a given department, an ownerless group named groupName is created on a
            // second connection with an 89-byte reply.
            GroupCreateRecord create{session.ownId(), groupName, 0};
            const QByteArray reply =
                SendWithOtherSock(session.connection, Frame(GroupCode::CreateGroup, create.encode()), 89);
            // Success is the result's low byte; the department follows at byte 5.
            if (reply.size() == 89 && reply.at(1) != 0) {
                made = DepartmentRecord::decode(reply.mid(5, DepartmentRecord::Size));
                have = true;
            }
        }
        if (!have) {
            MsgBox::Show(QStringLiteral("增加组失败！"), Error, MsgBox::Ok, MsgBox::Critical, m_owner);
            return;
        }
        group = placeGroup(made);
        balloon(System, user.nickname + QStringLiteral(" 已加入组 ") + made.name);
        // The department is looked up again because placeGroup appended it to the roster.
        d = tree.roster.FindGroupById(made.id);
    }
    // When the department is known but has no node, group stays null and only the counts are
    // refreshed.
    if (group && !RosterTree::childOf(group, user.userId)) {
        AddBranchUserToDB(RosterTree::nodeId(group), user.userId);
        tree.AddContactNode(group, user, true);
    }
    tree.UpdateGroupCounts();
}

// The record is taken by value, so setting the state leaves the caller's copy unchanged.
void TGroupActions::AnswerRequest(ContactRequestRecord record, bool agree)
{
    record.state = agree ? '2' : '3';
    // Not retried: a failed write leaves the requester without an answer.
    session.link.send(GroupCode::Answer, record.encode());
}

// Needs a selected contact. The reply must be exactly ContactDetails::Size bytes before it is
// decoded and passed to showDetails.
void TGroupActions::B1Click()
{
    QTreeWidgetItem *contact = tree.tree->currentItem();
    if (!loggedIn() || RosterTree::kind(contact) != ContactNode)
        return;
    const QByteArray reply =
        SendWithOtherSock(session.connection, ContactDetails::request(RosterTree::nodeId(contact)), ContactDetails::Size);
    if (reply.size() != ContactDetails::Size) {
        MsgBox::Show(QStringLiteral("连接服务器失败，请稍后再试！"), Error, MsgBox::Ok, MsgBox::Critical, m_owner);
        return;
    }
    if (hooks.showDetails)
        hooks.showDetails(ContactDetails::decode(reply));
}

// Codes without a case here are ignored.
void TGroupActions::handleRecord(quint8 code, const QByteArray &record)
{
    switch (code) {
    case GroupCode::MembersAdded: onMembersAdded(record); break;
    case GroupCode::NewNode: onNewNode(record); break;
    case GroupCode::ContactAdded: onContactAdded(record); break;
    case GroupCode::Lookup: onLookup(record); break;
    case GroupCode::Request: onRequest(record); break;
    case GroupCode::Answer: onAnswer(record); break;
    default: break;
    }
}
