#include "rostertree.h"

#include "appfiles.h"
#include "messengerstore.h"
#include "session.h"

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>

namespace {

constexpr int KindRole = Qt::UserRole;
constexpr int IdRole = Qt::UserRole + 1;
constexpr int PictureRole = Qt::UserRole + 2;
constexpr int NameRole = Qt::UserRole + 3;

// Colours of the tree's pictures, by index (0x00BBGGRR values as the skins write them).
QIcon pictureIcon(int index)
{
    static QHash<int, QIcon> icons;
    if (icons.contains(index))
        return icons.value(index);
    static const QHash<int, QColor> colours = {
        {2, QColor(0xE0, 0xB0, 0x40)}, {3, QColor(0xF0, 0xC8, 0x60)}, {5, QColor(0x46, 0x4A, 0x93)},
        {6, QColor(0xA0, 0xA0, 0xA0)}, {7, QColor(0x30, 0xB0, 0x30)}, {8, QColor(0xE0, 0xC0, 0x20)},
        {9, QColor(0xD0, 0x30, 0x30)}, {10, QColor(0x80, 0x80, 0x80)}, {11, QColor(0xE0, 0x90, 0x20)},
        {12, QColor(0xC0, 0x40, 0xC0)}, {13, QColor(0x20, 0xA0, 0xC0)}, {14, QColor(0x40, 0x60, 0xE0)},
        {15, QColor(0x60, 0x90, 0x60)}, {16, QColor(0x90, 0x90, 0x60)}};
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colours.value(index, QColor(0x70, 0x70, 0x70)));
    painter.setPen(Qt::NoPen);
    if (index == 2 || index == 3 || index == 5 || index >= 15)
        painter.drawRoundedRect(1, 3, 14, 10, 2, 2);
    else
        painter.drawEllipse(2, 2, 12, 12);
    painter.end();
    icons.insert(index, QIcon(pixmap));
    return icons.value(index);
}

// Whether item is node or lies under it: a node is never moved under one of its own descendants.
bool withinNode(const QTreeWidgetItem *item, const QTreeWidgetItem *node)
{
    for (const QTreeWidgetItem *p = item; p; p = p->parent())
        if (p == node)
            return true;
    return false;
}

} // namespace

RosterTree::RosterTree(QTreeWidget *t, MessengerRoster &r) : tree(t), roster(r) {}

int RosterTree::kind(const QTreeWidgetItem *node)
{
    return node ? node->data(0, KindRole).toInt() : 0;
}

qint32 RosterTree::nodeId(const QTreeWidgetItem *node)
{
    return node ? node->data(0, IdRole).toInt() : 0;
}

int RosterTree::picture(const QTreeWidgetItem *node)
{
    return node ? node->data(0, PictureRole).toInt() : -1;
}

int RosterTree::presencePicture(const QString &p)
{
    if (Presence::IsOffline(p))
        return 6;
    static const QHash<QString, int> pictures = {{Presence::Online, 7},    {Presence::BackSoon, 8},
                                                 {Presence::Busy, 9},      {Presence::Away, 11},
                                                 {Presence::OnPhone, 12},  {Presence::AtLunch, 13},
                                                 {Presence::InMeeting, 14}};
    return pictures.value(p, 8);
}

QString RosterTree::presenceText(const EmployeeRecord &e)
{
    if (Presence::IsOffline(e.presence) || e.presence == Presence::Online)
        return e.nickname;
    return e.nickname + QStringLiteral("（") + e.presence + QStringLiteral("）");
}

QString RosterTree::nodeName(const QTreeWidgetItem *node)
{
    return node ? node->data(0, NameRole).toString() : QString();
}

QTreeWidgetItem *RosterTree::AddGroupNode(QTreeWidgetItem *parent, const DepartmentRecord &d, int index)
{
    QTreeWidgetItem *node = newNode(parent, d.name, GroupNode, d.id);
    if (parent) {
        if (index >= 0 && index < parent->childCount() - 1)
            parent->insertChild(index, parent->takeChild(parent->indexOfChild(node)));
    } else if (index >= 0 && index < tree->topLevelItemCount() - 1) {
        tree->insertTopLevelItem(index, tree->takeTopLevelItem(tree->indexOfTopLevelItem(node)));
    }
    return node;
}

QTreeWidgetItem *RosterTree::AddContactNode(QTreeWidgetItem *parent, const EmployeeRecord &e, bool first)
{
    indexEmployees();
    QTreeWidgetItem *node = addContact(parent, e, first);
    RefreshContactNode(node);
    return node;
}

void RosterTree::RemoveContactNode(QTreeWidgetItem *node)
{
    if (!node)
        return;
    m_contacts[nodeId(node)].removeAll(node);
    delete node;
}

QTreeWidgetItem *RosterTree::groupNode(qint32 departmentId) const
{
    QTreeWidgetItem *found = nullptr;
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *node) {
        if (found)
            return;
        if (kind(node) == GroupNode && nodeId(node) == departmentId) {
            found = node;
            return;
        }
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount() && !found; ++i)
        walk(tree->topLevelItem(i));
    return found;
}

QList<qint32> RosterTree::memberIds(const QTreeWidgetItem *group)
{
    QList<qint32> ids;
    for (int i = 0; group && i < group->childCount(); ++i) {
        if (kind(group->child(i)) == ContactNode && !ids.contains(nodeId(group->child(i))))
            ids.append(nodeId(group->child(i)));
    }
    return ids;
}

QTreeWidgetItem *RosterTree::childOf(const QTreeWidgetItem *group, qint32 userId)
{
    for (int i = 0; group && i < group->childCount(); ++i) {
        if (kind(group->child(i)) == ContactNode && nodeId(group->child(i)) == userId)
            return group->child(i);
    }
    return nullptr;
}

void RosterTree::setPicture(QTreeWidgetItem *node, int pic)
{
    node->setData(0, PictureRole, pic);
    node->setIcon(0, pictureIcon(pic));
    if (kind(node) == ContactNode)
        node->setForeground(0, QBrush(pic == 6 || pic == 10 ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black)));
}

QTreeWidgetItem *RosterTree::newNode(QTreeWidgetItem *parent, const QString &text, int k, qint32 id, bool first)
{
    auto *node = new QTreeWidgetItem;
    node->setText(0, text);
    node->setData(0, KindRole, k);
    node->setData(0, IdRole, id);
    node->setData(0, NameRole, text);
    if (k == FolderNode) {
        setPicture(node, 5);
        QFont bold = node->font(0);
        bold.setBold(true);
        node->setFont(0, bold);
        node->setForeground(0, QBrush(QColor(0x46, 0x4A, 0x93))); // 9652806 as 0x00BBGGRR
    } else if (k == GroupNode) {
        setPicture(node, 2);
    }
    if (parent) {
        if (first)
            parent->insertChild(0, node);
        else
            parent->addChild(node);
    } else if (m_building) {
        // Roots join the tree when the build is done: no view updates per node.
        if (first)
            m_roots.prepend(node);
        else
            m_roots.append(node);
    } else if (first) {
        tree->insertTopLevelItem(0, node);
    } else {
        tree->addTopLevelItem(node);
    }
    return node;
}

QTreeWidgetItem *RosterTree::addContact(QTreeWidgetItem *parent, const EmployeeRecord &e, bool first)
{
    QTreeWidgetItem *node = newNode(parent, e.nickname, ContactNode, e.userId, first);
    m_contacts[e.userId].append(node);
    return node;
}

const EmployeeRecord *RosterTree::employeeOf(qint32 id)
{
    const int at = m_index.value(id, -1);
    if (at >= 0 && at < roster.employees.size() && roster.employees.at(at).userId == id)
        return &roster.employees.at(at);
    return roster.FindContactById(id);
}

void RosterTree::indexEmployees()
{
    m_index.clear();
    m_index.reserve(roster.employees.size());
    for (int i = 0; i < roster.employees.size(); ++i) {
        if (!m_index.contains(roster.employees.at(i).userId))
            m_index.insert(roster.employees.at(i).userId, i);
    }
}

void RosterTree::fillFolders()
{
    // Online colleagues in the "联机" folder, the others in "没有联机", each
    // folder ordered by user id as the moves between them keep it.
    QList<const EmployeeRecord *> sorted;
    for (const EmployeeRecord &e : roster.employees) {
        if (e.userId != 0)
            sorted.append(&e);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const EmployeeRecord *a, const EmployeeRecord *b) { return a->userId < b->userId; });
    for (const EmployeeRecord *e : sorted) {
        const bool online = !Presence::IsOffline(e->presence) && !noUpdateLVStates2;
        RefreshContactNode(addContact(online ? OnlineFolder : OfflineFolder, *e, false));
    }
}

QList<QTreeWidgetItem *> RosterTree::contactNodes(qint32 userId) const
{
    return m_contacts.value(userId);
}

void RosterTree::BuildRoster(int viewStyle)
{
    OnlineFolder = OfflineFolder = nullptr;
    MyContacts = nullptr;
    MyContactsId = 0;
    FirstProgramGroup = nullptr;
    m_contacts.clear();
    indexEmployees();
    tree->setUpdatesEnabled(false);
    tree->clear();
    m_building = true;
    m_roots.clear();
    m_expand.clear();
    QMutexLocker lock(&roster.mutex);
    if (viewStyle == 0) {
        tree->setRootIsDecorated(true);
        QHash<qint32, QTreeWidgetItem *> departmentNodes;
        for (const DepartmentRecord &d : roster.departments) {
            if (d.name == QStringLiteral("我的联系人") && !MyContacts) {
                MyContacts = newNode(nullptr, d.name, GroupNode, d.id);
                MyContactsId = d.id;
                departmentNodes.insert(d.id, MyContacts);
            }
        }
        for (const DepartmentRecord &d : roster.departments) {
            if (MyContacts && d.id == MyContactsId)
                continue;
            QTreeWidgetItem *parent = d.owner != 0 ? MyContacts : nullptr;
            if (d.owner != 0 && !MyContacts)
                continue;
            if (!departmentNodes.contains(d.id))
                departmentNodes.insert(d.id, newNode(parent, d.name, GroupNode, d.id));
        }
        if (MyContacts) {
            OnlineFolder = newNode(MyContacts, QStringLiteral("联机"), FolderNode, 0);
            OfflineFolder = newNode(MyContacts, QStringLiteral("没有联机"), FolderNode, 0);
            fillFolders();
        }
        // Nesting: a department under its parent department.
        for (const DepartmentRecord &d : roster.departments) {
            QTreeWidgetItem *node = departmentNodes.value(d.id);
            QTreeWidgetItem *parent = departmentNodes.value(d.parentId);
            if (!node || !parent || parent == node || d.parentId == d.id || node == MyContacts)
                continue;
            if (withinNode(parent, node))
                continue;
            if (node->parent())
                node->parent()->removeChild(node);
            else
                m_roots.removeOne(node);
            parent->addChild(node);
        }
        for (qsizetype i = roster.employees.size() - 1; i >= 0; --i) {
            const EmployeeRecord &e = roster.employees.at(i);
            if (e.userId == 0 || e.userId == ownId || (MyContacts && e.departmentId == MyContactsId))
                continue;
            QTreeWidgetItem *department = departmentNodes.value(e.departmentId);
            if (!department)
                continue;
            RefreshContactNode(addContact(department, e, true));
        }
        for (const DepartmentRecord &d : roster.departments) {
            if (d.owner == 0 && departmentNodes.value(d.id))
                m_expand.append(departmentNodes.value(d.id));
        }
    } else if (viewStyle == 1) {
        tree->setRootIsDecorated(false);
        OnlineFolder = newNode(nullptr, QStringLiteral("联机"), FolderNode, 0);
        OfflineFolder = newNode(nullptr, QStringLiteral("没有联机"), FolderNode, 0);
        fillFolders();
        m_expand.append(OfflineFolder);
    } else {
        tree->setRootIsDecorated(false);
        const QString groupKey = userName + QStringLiteral("\\Group");
        if (!MessengerStore(groupKey).exists()) {
            MessengerStore own(groupKey + QStringLiteral("\\本部门"));
            const EmployeeRecord *me = nullptr;
            for (const EmployeeRecord &e : roster.employees)
                me = !me && e.userId == ownId ? &e : me;
            for (const EmployeeRecord &e : roster.employees) {
                if (me && e.departmentId == me->departmentId)
                    own.write(QString::number(e.userId), e.userName);
            }
        }
        for (const QString &sub : MessengerStore(groupKey).subKeys()) {
            QTreeWidgetItem *folder = newNode(nullptr, sub, FolderNode, 0);
            for (const QString &name : MessengerStore(groupKey + QLatin1Char('\\') + sub).valueNames()) {
                bool ok = false;
                const qint32 id = name.toInt(&ok);
                for (const EmployeeRecord &e : roster.employees) {
                    if (ok && e.userId == id) {
                        RefreshContactNode(addContact(folder, e, false));
                        break;
                    }
                }
            }
            m_expand.append(folder);
        }
    }
    m_building = false;
    tree->addTopLevelItems(m_roots);
    m_roots.clear();
    // Nodes open once they are in the tree.
    for (QTreeWidgetItem *node : std::as_const(m_expand))
        node->setExpanded(true);
    m_expand.clear();
    if (QTreeWidgetItem *first = tree->topLevelItem(0)) {
        tree->setCurrentItem(first);
        first->setExpanded(true);
        first->setText(0, QStringLiteral("公司员工"));
        first->setData(0, NameRole, QStringLiteral("公司员工"));
    }
    lock.unlock();
    GetListViewData2();
    tree->setUpdatesEnabled(true);
}

void RosterTree::GetListViewData2()
{
    if (!roster.LoadProgramGroups(AppDir()))
        return;
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) {
        if (kind(tree->topLevelItem(i)) == ProgramGroupNode)
            delete tree->takeTopLevelItem(i);
    }
    QHash<qint32, QTreeWidgetItem *> nodes;
    FirstProgramGroup = nullptr;
    for (const ImGroupRecord &g : roster.programGroups) {
        QTreeWidgetItem *node = newNode(nullptr, g.caption, ProgramGroupNode, g.groupId);
        if (!FirstProgramGroup)
            FirstProgramGroup = node;
        nodes.insert(g.groupId, node);
    }
    for (const ImGroupRecord &g : roster.programGroups) {
        QTreeWidgetItem *node = nodes.value(g.groupId);
        QTreeWidgetItem *parent = nodes.value(g.parentId);
        if (!parent || parent == node)
            continue;
        if (withinNode(parent, node))
            continue;
        if (node->parent())
            node->parent()->removeChild(node);
        else
            tree->takeTopLevelItem(tree->indexOfTopLevelItem(node));
        parent->addChild(node);
        parent->setExpanded(true);
    }
    std::function<void(QTreeWidgetItem *, int)> pictures = [&](QTreeWidgetItem *node, int level) {
        setPicture(node, level == 0 ? 3 : level == 1 ? 15 : 16);
        for (int i = 0; i < node->childCount(); ++i)
            pictures(node->child(i), level + 1);
    };
    for (QTreeWidgetItem *node : nodes)
        if (!node->parent())
            pictures(node, 0);
}

void RosterTree::moveBetweenFolders(QTreeWidgetItem *node, bool online)
{
    QTreeWidgetItem *from = online ? OfflineFolder : OnlineFolder;
    QTreeWidgetItem *to = online ? OnlineFolder : OfflineFolder;
    if (!from || !to || node->parent() != from)
        return;
    const bool wasExpanded = to->isExpanded();
    MoveContactSorted(node, to, nodeId(node));
    if (!online && !wasExpanded)
        to->setExpanded(false);
}

void RosterTree::RefreshContactNode(QTreeWidgetItem *node)
{
    if (!node)
        return;
    const EmployeeRecord *e = employeeOf(nodeId(node));
    node->setText(0, QString());
    setPicture(node, 6);
    if (!e)
        return;
    if (Presence::IsOffline(e->presence)) {
        node->setText(0, e->nickname);
        if (!noUpdateLVStates2)
            moveBetweenFolders(node, false);
    } else {
        if (!noUpdateLVStates2)
            moveBetweenFolders(node, true);
        setPicture(node, presencePicture(e->presence));
        node->setText(0, presenceText(*e));
    }
    if (ownId == 0)
        node->setText(0, node->text(0) + QLatin1Char(' ') + QString::number(e->contactNumber));
    node->setToolTip(0, e->nickname + QLatin1Char('\n') + e->note);
}

void RosterTree::RefreshContactNodes(qint32 userId, bool updateCounts)
{
    for (QTreeWidgetItem *node : m_contacts.value(userId))
        RefreshContactNode(node);
    if (updateCounts)
        UpdateGroupCounts();
}

void RosterTree::MoveContactSorted(QTreeWidgetItem *node, QTreeWidgetItem *parent, qint32 userId)
{
    if (!parent || !node)
        return;
    if (QTreeWidgetItem *old = node->parent())
        old->removeChild(node);
    else if (tree->indexOfTopLevelItem(node) >= 0)
        tree->takeTopLevelItem(tree->indexOfTopLevelItem(node));
    int at = parent->childCount();
    if (kind(parent) == FolderNode) {
        // A folder holds colleagues only, ordered by id: the first greater id by halving.
        int low = 0, high = parent->childCount();
        while (low < high) {
            const int mid = (low + high) / 2;
            if (nodeId(parent->child(mid)) > userId)
                high = mid;
            else
                low = mid + 1;
        }
        at = low;
    } else {
        for (int i = 0; i < parent->childCount(); ++i) {
            const QTreeWidgetItem *child = parent->child(i);
            if (kind(child) == ContactNode && nodeId(child) > userId) {
                at = i;
                break;
            }
        }
    }
    parent->insertChild(at, node);
    if (parent->childCount() > 0 && parent->isExpanded())
        parent->setExpanded(false);
}

void RosterTree::UpdateGroupCounts()
{
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *node) {
        const int k = kind(node);
        if ((k == GroupNode && node != MyContacts) || node == OnlineFolder || node == OfflineFolder) {
            int online = 0;
            for (int i = 0; i < node->childCount(); ++i) {
                const QTreeWidgetItem *child = node->child(i);
                if (kind(child) != ContactNode)
                    continue;
                const EmployeeRecord *e = employeeOf(nodeId(child));
                if (connected && e && !Presence::IsOffline(e->presence))
                    ++online;
            }
            const QString name = node == OnlineFolder    ? QStringLiteral("联机")
                                 : node == OfflineFolder ? QStringLiteral("没有联机")
                                                         : node->data(0, NameRole).toString();
            node->setText(0, name + QLatin1Char('(') + QString::number(online) + QLatin1Char('/') +
                                 QString::number(node->childCount()) + QLatin1Char(')'));
        }
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i));
}

void RosterTree::PlaceLinkedContacts()
{
    for (qsizetype m = roster.memberships.size() - 1; m >= 0; --m) {
        const MembershipRecord membership = roster.memberships.at(m);
        const EmployeeRecord *e = employeeOf(membership.userId);
        if (!e) {
            // A member from outside the download: the server is asked once.
            EmployeeRecord found;
            if (!lookupContact || !lookupContact(membership.userId, &found))
                continue;
            {
                QMutexLocker lock(&roster.mutex);
                roster.employees.append(found);
            }
            indexEmployees();
            e = employeeOf(membership.userId);
            if (!e)
                continue;
        }
        std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *node) {
            if (kind(node) == GroupNode && node != MyContacts && nodeId(node) == membership.departmentId) {
                QTreeWidgetItem *contact = addContact(node, *e, true);
                setPicture(contact, 6);
                contact->setText(0, e->nickname);
                if (!noUpdateLVStates2)
                    RefreshContactNode(contact);
                MoveContactSorted(contact, node, e->userId);
                return;
            }
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            walk(tree->topLevelItem(i));
    }
}
