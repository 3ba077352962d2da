/*
 * Shows the messenger roster in a QTreeWidget and keeps it in step with presence changes. Each
 * node is a RosterNode that stores its kind, id, picture index and plain name, and derives its
 * icon, text colour, tooltip and bold font only when the view asks for them. A colleague can
 * appear under several parents, so his nodes form a chain through nextSame, and m_contacts maps
 * his id to the newest one. BuildRoster holds the roster mutex and builds the roots outside the
 * view, chaining listed colleagues by list index before indexListedContacts joins them to
 * m_contacts. It then counts the nodes and adds all roots at once, while later refreshes move
 * colleagues between the two folders and rewrite the "(online/children)" texts.
 */
#include "rostertree.h"

#include "appfiles.h"
#include "messenger/engine/messengerstore.h"
#include "messenger/engine/session.h"

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>

namespace {

// Colours of the tree's pictures, by index (0x00BBGGRR values as the skins write them).
QIcon pictureIcon(int index)
{
    // Each index is painted once and then served from this function-wide cache for the rest of the
    // run.
    static QHash<int, QIcon> icons;
    if (icons.contains(index))
        return icons.value(index);
    // An index missing from this table is painted in the grey fallback given at the setBrush call
    // below.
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
    // Indices 2, 3 and 5, and every index of 15 or more, draw as rounded rectangles. These are the
    // group, folder and program-group pictures that newNode and GetListViewData2 assign. All other
    // indices, including the presence pictures, draw as circles.
    if (index == 2 || index == 3 || index == 5 || index >= 15)
        painter.drawRoundedRect(1, 3, 14, 10, 2, 2);
    else
        painter.drawEllipse(2, 2, 12, 12);
    // The painter is ended before the pixmap is wrapped in a QIcon, so the icon gets the finished
    // drawing.
    painter.end();
    icons.insert(index, QIcon(pixmap));
    return icons.value(index);
}

// A node of the roster: its kind, id, picture and name are plain fields; the
// picture, the text colour and the folders' bold font are derived from them
// when the view asks, so that a tree of thousands of colleagues stores little
// per node.
class RosterNode : public QTreeWidgetItem {
public:
    // This type number is what lets rosterNode() tell items made by newNode apart from any other
    // QTreeWidgetItem before it casts.
    static constexpr int Type = QTreeWidgetItem::UserType + 41;
    RosterNode(int k, qint32 i, const QString &text, MessengerRoster *r)
        : QTreeWidgetItem(Type), kind(k), id(i), name(text), roster(r)
    {
        setText(0, text);
    }
    int kind;
    qint32 id;
    // -1 means no picture: data() then returns no decoration.
    int picture = -1;
    QString name;
    // The colleague's next node (a colleague shows in several places).
    RosterNode *nextSame = nullptr;
    // The colleague's presence when the node was last refreshed is neither
    // "显示为脱机" nor "断开" (what the counts count).
    bool online = false;
    // Where a colleague's hint comes from (nickname and note, read when shown).
    MessengerRoster *roster;
    // During a build: the online colleagues added under the node.
    int onlineChildren = 0;

    // An unchanged index returns early, so the view is not told of a change. Otherwise
    // emitDataChanged makes the view ask data() again, because the icon is only made there.
    void setPicture(int index)
    {
        if (picture == index)
            return;
        picture = index;
        emitDataChanged();
    }

    // Only column 0 is computed. Other columns and roles fall through to what setText and the base
    // item store.
    QVariant data(int column, int role) const override
    {
        if (column == 0) {
            switch (role) {
            case Qt::DecorationRole:
                if (picture >= 0)
                    return pictureIcon(picture);
                break;
            case Qt::ForegroundRole:
                // A colleague with picture 6 (offline) or 10 is drawn grey, and every other
                // colleague black.
                if (kind == ContactNode)
                    return QBrush(picture == 6 || picture == 10 ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black));
                if (kind == FolderNode)
                    return QBrush(QColor(0x46, 0x4A, 0x93)); // 9652806 as 0x00BBGGRR
                break;
            case Qt::ToolTipRole:
                // The record is looked up on each hover. A colleague the roster no longer holds
                // gets no derived tooltip.
                if (kind == ContactNode && roster) {
                    if (const EmployeeRecord *e = roster->FindContactById(id))
                        return e->nickname + QLatin1Char('\n') + e->note();
                }
                break;
            case Qt::FontRole:
                if (kind == FolderNode) {
                    QFont bold;
                    bold.setBold(true);
                    return bold;
                }
                break;
            default: break;
            }
        }
        return QTreeWidgetItem::data(column, role);
    }
};

// A null or foreign item gives nullptr, and the static accessors below then fall back to their
// defaults (kind 0, id 0, picture -1, empty name).
RosterNode *rosterNode(QTreeWidgetItem *node)
{
    return node && node->type() == RosterNode::Type ? static_cast<RosterNode *>(node) : nullptr;
}

const RosterNode *rosterNode(const QTreeWidgetItem *node)
{
    return node && node->type() == RosterNode::Type ? static_cast<const RosterNode *>(node) : nullptr;
}

// Whether item is node or lies under it: a node is never moved under one of its own descendants.
bool withinNode(const QTreeWidgetItem *item, const QTreeWidgetItem *node)
{
    // Climbs from item through its parents. For example, if node holds a department D and item is
    // a grandchild of D, the climb meets D and returns true, so D is not placed under that
    // grandchild.
    for (const QTreeWidgetItem *p = item; p; p = p->parent())
        if (p == node)
            return true;
    return false;
}

} // namespace

RosterTree::RosterTree(QTreeWidget *t, MessengerRoster &r) : tree(t), roster(r)
{
    // Every row is one line of text beside a 16-pixel picture: the view
    // need not measure the rows above a node to find it.
    tree->setUniformRowHeights(true);
}

// 0 is none of the RosterNodeKind values, so a foreign or null item matches no kind test.
int RosterTree::kind(const QTreeWidgetItem *node)
{
    const RosterNode *n = rosterNode(node);
    return n ? n->kind : 0;
}

// Folders are also made with id 0, so 0 does not tell a folder from a foreign item.
qint32 RosterTree::nodeId(const QTreeWidgetItem *node)
{
    const RosterNode *n = rosterNode(node);
    return n ? n->id : 0;
}

int RosterTree::picture(const QTreeWidgetItem *node)
{
    const RosterNode *n = rosterNode(node);
    return n ? n->picture : -1;
}

// Offline presences give 6, and the seven known presences give their own index. Any other string
// gives 8, the same as Presence::BackSoon.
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

// Offline or Online shows the bare nickname. Any other presence p gives "nickname（p）" with
// full-width parentheses.
QString RosterTree::presenceText(const EmployeeRecord &e)
{
    if (Presence::IsOffline(e.presence) || e.presence == Presence::Online)
        return e.nickname;
    return e.nickname + QStringLiteral("（") + e.presence + QStringLiteral("）");
}

QString RosterTree::nodeName(const QTreeWidgetItem *node)
{
    const RosterNode *n = rosterNode(node);
    return n ? n->name : QString();
}

// The node is first appended at the end, then taken out and reinserted at index when index falls
// inside the range the condition allows. Otherwise it stays last.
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

// The refresh after addContact may move the node to the other folder when parent is a folder and
// the presence calls for it.
QTreeWidgetItem *RosterTree::AddContactNode(QTreeWidgetItem *parent, const EmployeeRecord &e, bool first)
{
    QTreeWidgetItem *node = addContact(parent, e, first);
    RefreshContactNode(node);
    return node;
}

void RosterTree::AddColleague(qint32 userId)
{
    const EmployeeRecord *e = employeeOf(userId);
    // Nothing happens for an unknown id, id 0, the own user, or a colleague who already has nodes,
    // so calling this twice adds nothing the second time.
    if (!e || userId == 0 || userId == ownId || !contactNodes(userId).isEmpty())
        return;
    const EmployeeRecord colleague = *e;
    // Views without folders leave both pointers null, and then no folder node is made.
    if (QTreeWidgetItem *folder = Presence::IsOffline(colleague.presence) ? OfflineFolder : OnlineFolder) {
        // Not through MoveContactSorted: the folder the user opened stays open.
        QTreeWidgetItem *node = addContact(folder, colleague, false);
        // The node is taken out and put back at the first child whose id is not smaller. For
        // children with ids 3, 7 and 9 and userId 8, the scan stops at index 2.
        folder->removeChild(node);
        int at = 0;
        while (at < folder->childCount() && nodeId(folder->child(at)) < userId)
            ++at;
        folder->insertChild(at, node);
    }
    // A MyContacts member shows only in the folders, as in a build. Anyone else is placed first
    // under his department when that department is in the tree.
    if (!MyContacts || colleague.departmentId != MyContactsId) {
        if (QTreeWidgetItem *department = groupNode(colleague.departmentId))
            addContact(department, colleague, true);
    }
    // Counts are recomputed over the whole tree, because the new node changes both a folder and a
    // department.
    UpdateGroupCounts();
}

void RosterTree::RemoveContactNode(QTreeWidgetItem *node)
{
    if (!node)
        return;
    // Out of the colleague's chain of nodes.
    const qint32 id = nodeId(node);
    // A node whose id has no chain is only deleted.
    if (auto it = m_contacts.find(id); it != m_contacts.end()) {
        RosterNode *n = rosterNode(node);
        // When the node is the head, the next node takes its place. The entry is erased once the
        // chain is empty, so contactNodes returns nothing and AddColleague can add the colleague
        // again.
        if (*it == node) {
            *it = n ? n->nextSame : nullptr;
            if (!*it)
                m_contacts.erase(it);
        } else if (n) {
            // Otherwise the node's predecessor is found along the chain and made to skip it.
            for (RosterNode *p = rosterNode(*it); p; p = p->nextSame) {
                if (p->nextSame == n) {
                    p->nextSame = n->nextSame;
                    break;
                }
            }
        }
    }
    delete node;
}

QTreeWidgetItem *RosterTree::groupNode(qint32 departmentId) const
{
    QTreeWidgetItem *found = nullptr;
    // Depth-first in tree order. The first match wins, and found stops both the recursion and the
    // loop over the roots.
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
    // Only direct children are read, so colleagues of nested departments are not included. A
    // duplicate id is kept once, at its first place.
    for (int i = 0; group && i < group->childCount(); ++i) {
        if (kind(group->child(i)) == ContactNode && !ids.contains(nodeId(group->child(i))))
            ids.append(nodeId(group->child(i)));
    }
    return ids;
}

QTreeWidgetItem *RosterTree::childOf(const QTreeWidgetItem *group, qint32 userId)
{
    // Only the first direct colleague child with this id is returned.
    for (int i = 0; group && i < group->childCount(); ++i) {
        if (kind(group->child(i)) == ContactNode && nodeId(group->child(i)) == userId)
            return group->child(i);
    }
    return nullptr;
}

void RosterTree::setPicture(QTreeWidgetItem *node, int pic)
{
    if (RosterNode *n = rosterNode(node))
        n->setPicture(pic);
}

// Folders get picture 5 and groups picture 2, while colleagues get theirs from the caller.
QTreeWidgetItem *RosterTree::newNode(QTreeWidgetItem *parent, const QString &text, int k, qint32 id, bool first)
{
    auto *node = new RosterNode(k, id, text, &roster);
    if (k == FolderNode)
        node->picture = 5;
    else if (k == GroupNode)
        node->picture = 2;
    // While building, every department and folder is recorded so that countBuilt can label it
    // without walking the tree.
    if (m_building && k != ContactNode)
        m_built.append(node);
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

RosterTree::ContactLook RosterTree::lookOf(const EmployeeRecord &e) const
{
    const bool offline = Presence::IsOffline(e.presence);
    // Offline gives picture 6 and online false. Otherwise the picture comes from presencePicture
    // and online is true.
    return {contactText(e), offline ? 6 : presencePicture(e.presence), !offline};
}

QTreeWidgetItem *RosterTree::addContact(QTreeWidgetItem *parent, const EmployeeRecord &e, bool first)
{
    const ContactLook look = lookOf(e);
    auto *node = static_cast<RosterNode *>(newNode(parent, look.text, ContactNode, e.userId, first));
    node->picture = look.picture;
    node->online = look.online;
    // The new node becomes the head of the chain, and operator[] creates the entry for a first
    // node.
    QTreeWidgetItem *&head = m_contacts[e.userId];
    node->nextSame = rosterNode(head);
    head = node;
    return node;
}

QTreeWidgetItem *RosterTree::addListedContact(QTreeWidgetItem *parent, qsizetype index, bool first)
{
    // index is a position in roster.employees, valid only while BuildRoster holds the mutex and
    // the list cannot change.
    const EmployeeRecord &e = roster.employees.at(index);
    ContactLook &look = m_looks[index];
    // A null text marks a look not made yet, so the two nodes a colleague can get in a build share
    // one lookOf call.
    if (look.text.isNull())
        look = lookOf(e);
    auto *node = static_cast<RosterNode *>(newNode(parent, look.text, ContactNode, e.userId, first));
    node->picture = look.picture;
    node->online = look.online;
    // Chained by list position in m_newest rather than m_contacts, so the hash is touched once per
    // colleague in indexListedContacts.
    node->nextSame = rosterNode(m_newest.at(index));
    m_newest[index] = node;
    // The parent's tally feeds countBuilt and counts only online colleagues.
    if (RosterNode *p = rosterNode(parent); p && look.online)
        ++p->onlineChildren;
    return node;
}

void RosterTree::indexListedContacts()
{
    // Each chain is attached in front of whatever m_contacts already holds for that id. For
    // example, list entries 4 and 9 both with id 12 leave entry 9's newest node as the head, with
    // entry 4's nodes after its tail. Nodes added by addContact during the same build also end up
    // after that tail.
    for (qsizetype i = 0; i < m_newest.size(); ++i) {
        RosterNode *newest = rosterNode(m_newest.at(i));
        if (!newest)
            continue;
        RosterNode *last = newest;
        while (last->nextSame)
            last = last->nextSame;
        // A second entry of the same id chains on.
        QTreeWidgetItem *&head = m_contacts[newest->id];
        last->nextSame = rosterNode(head);
        head = newest;
    }
    // Both lists are indexed by list position and mean nothing after the mutex is released, so
    // they are emptied here.
    m_newest.clear();
    m_looks.clear();
}

QString RosterTree::contactText(const EmployeeRecord &e) const
{
    QString text = Presence::IsOffline(e.presence) ? e.nickname : presenceText(e);
    // The number is appended only for own id 0, and the default of -1 does not trigger it.
    if (ownId == 0)
        text += QLatin1Char(' ') + QString::number(e.contactNumber);
    return text;
}

const EmployeeRecord *RosterTree::employeeOf(qint32 id)
{
    return roster.FindContactById(id);
}

void RosterTree::fillFolders()
{
    // Online colleagues in the "联机" folder, the others in "没有联机", each
    // folder ordered by user id as the moves between them keep it.
    const QList<EmployeeRecord> &employees = roster.employees;
    QList<qsizetype> sorted;
    sorted.reserve(employees.size());
    // Records with id 0 are left out of the folders.
    for (qsizetype i = 0; i < employees.size(); ++i) {
        if (employees.at(i).userId != 0)
            sorted.append(i);
    }
    // stable_sort keeps list order among equal ids, and each folder is filled in ascending id
    // order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](qsizetype a, qsizetype b) { return employees.at(a).userId < employees.at(b).userId; });
    for (const qsizetype i : std::as_const(sorted)) {
        // With noUpdateLVStates2 set, every colleague starts in the "没有联机" folder.
        const bool online = !Presence::IsOffline(employees.at(i).presence) && !noUpdateLVStates2;
        addListedContact(online ? OnlineFolder : OfflineFolder, i, false);
    }
}

QList<QTreeWidgetItem *> RosterTree::contactNodes(qint32 userId) const
{
    QList<QTreeWidgetItem *> nodes;
    // Walking from newest to oldest and prepending each node returns the nodes oldest first.
    for (RosterNode *n = rosterNode(m_contacts.value(userId)); n; n = n->nextSame)
        nodes.prepend(n);
    return nodes;
}

void RosterTree::Clear()
{
    // The special pointers are reset before tree->clear() deletes the items they pointed to.
    OnlineFolder = OfflineFolder = nullptr;
    MyContacts = nullptr;
    MyContactsId = 0;
    FirstProgramGroup = nullptr;
    m_contacts.clear();
    tree->clear();
}

void RosterTree::BuildRoster(int viewStyle, bool counts)
{
    // Updates stay off until the program groups are added at the end of the build.
    tree->setUpdatesEnabled(false);
    Clear();
    m_building = true;
    m_roots.clear();
    m_expand.clear();
    m_built.clear();
    // Held while indices into roster.employees live in m_looks and m_newest, and released before
    // GetListViewData2.
    QMutexLocker lock(&roster.mutex);
    m_contacts.reserve(roster.employees.size());
    m_looks = QList<ContactLook>(roster.employees.size());
    m_newest = QList<QTreeWidgetItem *>(roster.employees.size(), nullptr);
    if (viewStyle == 0) {
        tree->setRootIsDecorated(true);
        QHash<qint32, QTreeWidgetItem *> departmentNodes;
        for (const DepartmentRecord &d : roster.departments) {
            // Only the first department with this name becomes MyContacts. Being made first, it is
            // the first root.
            if (d.name == QStringLiteral("我的联系人") && !MyContacts) {
                MyContacts = newNode(nullptr, d.name, GroupNode, d.id);
                MyContactsId = d.id;
                departmentNodes.insert(d.id, MyContacts);
            }
        }
        for (const DepartmentRecord &d : roster.departments) {
            if (MyContacts && d.id == MyContactsId)
                continue;
            // Departments with a non-zero owner go under MyContacts and are dropped when there is
            // none. All others become roots.
            QTreeWidgetItem *parent = d.owner != 0 ? MyContacts : nullptr;
            if (d.owner != 0 && !MyContacts)
                continue;
            // A repeated department id keeps the node of its first record.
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
            // Links to a missing parent, to itself or to MyContacts are skipped.
            if (!node || !parent || parent == node || d.parentId == d.id || node == MyContacts)
                continue;
            // Skipped when the parent already lies under the node, which would otherwise close a
            // loop.
            if (withinNode(parent, node))
                continue;
            // Roots are still in m_roots and not in the tree, so a root leaves that list instead
            // of a parent.
            if (node->parent())
                node->parent()->removeChild(node);
            else
                m_roots.removeOne(node);
            parent->addChild(node);
        }
        // Walked from the last record with first set to true, so each department's colleagues end
        // in list order, ahead of its subdepartments. For records A then B, B is inserted at 0 and
        // then A goes before it.
        for (qsizetype i = roster.employees.size() - 1; i >= 0; --i) {
            const EmployeeRecord &e = roster.employees.at(i);
            // The own user and the MyContacts members are left out here, because the folders show
            // the latter.
            if (e.userId == 0 || e.userId == ownId || (MyContacts && e.departmentId == MyContactsId))
                continue;
            QTreeWidgetItem *department = departmentNodes.value(e.departmentId);
            if (!department)
                continue;
            addListedContact(department, i, true);
        }
        // Only departments without an owner are queued to open.
        for (const DepartmentRecord &d : roster.departments) {
            if (d.owner == 0 && departmentNodes.value(d.id))
                m_expand.append(departmentNodes.value(d.id));
        }
    } else if (viewStyle == 1) {
        tree->setRootIsDecorated(false);
        OnlineFolder = newNode(nullptr, QStringLiteral("联机"), FolderNode, 0);
        OfflineFolder = newNode(nullptr, QStringLiteral("没有联机"), FolderNode, 0);
        fillFolders();
        // Only the offline folder is queued. The online folder opens as the first root at the end
        // of the build.
        m_expand.append(OfflineFolder);
    } else {
        tree->setRootIsDecorated(false);
        // This view reads its folders from the store under userName plus "\Group". When that key
        // is missing, it is first seeded with a "本部门" folder holding the own department's
        // colleagues, keyed by user id.
        const QString groupKey = userName + QStringLiteral("\\Group");
        if (!MessengerStore(groupKey).exists()) {
            MessengerStore own(groupKey + QStringLiteral("\\本部门"));
            const EmployeeRecord *me = nullptr;
            // me ends as the first record whose id is ownId, or stays null.
            for (const EmployeeRecord &e : roster.employees)
                me = !me && e.userId == ownId ? &e : me;
            for (const EmployeeRecord &e : roster.employees) {
                if (me && e.departmentId == me->departmentId)
                    own.write(QString::number(e.userId), e.userName());
            }
        }
        // Each sub key becomes a root folder. Value names that do not parse as numbers, or that
        // match no record, add nothing.
        for (const QString &sub : MessengerStore(groupKey).subKeys()) {
            QTreeWidgetItem *folder = newNode(nullptr, sub, FolderNode, 0);
            for (const QString &name : MessengerStore(groupKey + QLatin1Char('\\') + sub).valueNames()) {
                bool ok = false;
                const qint32 id = name.toInt(&ok);
                for (const EmployeeRecord &e : roster.employees) {
                    if (ok && e.userId == id) {
                        // addContact writes m_contacts at once. indexListedContacts later chains
                        // any listed nodes in front of these.
                        addContact(folder, e, false);
                        break;
                    }
                }
            }
            m_expand.append(folder);
        }
    }
    indexListedContacts();
    m_building = false;
    // The first root is renamed in both its text and its stored name, so later count texts keep
    // the new name.
    if (!m_roots.isEmpty()) {
        QTreeWidgetItem *first = m_roots.constFirst();
        first->setText(0, QStringLiteral("公司员工"));
        if (RosterNode *n = rosterNode(first))
            n->name = QStringLiteral("公司员工");
    }
    // Counted while out of the view: no view updates per node.
    if (counts)
        countBuilt();
    m_built.clear();
    // All roots join the view in one call, and they must be in the tree before setExpanded takes
    // effect.
    tree->addTopLevelItems(m_roots);
    m_roots.clear();
    // Nodes open once they are in the tree.
    for (QTreeWidgetItem *node : std::as_const(m_expand))
        node->setExpanded(true);
    m_expand.clear();
    // The first root becomes current and is opened.
    if (QTreeWidgetItem *first = tree->topLevelItem(0)) {
        tree->setCurrentItem(first);
        first->setExpanded(true);
    }
    lock.unlock();
    GetListViewData2();
    tree->setUpdatesEnabled(true);
}

void RosterTree::GetListViewData2()
{
    // When loading fails, the program groups already in the tree stay as they are.
    if (!roster.LoadProgramGroups(AppDir()))
        return;
    // Walked backwards so that taking out a root does not shift the roots still to be visited.
    // Nested program groups go with the deleted roots.
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) {
        if (kind(tree->topLevelItem(i)) == ProgramGroupNode)
            delete tree->takeTopLevelItem(i);
    }
    QHash<qint32, QTreeWidgetItem *> nodes;
    FirstProgramGroup = nullptr;
    for (const ImGroupRecord &g : roster.programGroups) {
        // The build is over by now, so these roots go straight into the tree at the end.
        QTreeWidgetItem *node = newNode(nullptr, g.caption, ProgramGroupNode, g.groupId);
        if (!FirstProgramGroup)
            FirstProgramGroup = node;
        nodes.insert(g.groupId, node);
    }
    for (const ImGroupRecord &g : roster.programGroups) {
        QTreeWidgetItem *node = nodes.value(g.groupId);
        QTreeWidgetItem *parent = nodes.value(g.parentId);
        // A group without a known parent, or naming itself as parent, stays a root.
        if (!parent || parent == node)
            continue;
        // A parent lying under the node would make a loop, so that link is skipped.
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
        // Depth 0 gets picture 3, depth 1 gets 15 and anything deeper gets 16.
        setPicture(node, level == 0 ? 3 : level == 1 ? 15 : 16);
        for (int i = 0; i < node->childCount(); ++i)
            pictures(node->child(i), level + 1);
    };
    // The walk starts only from the groups left as roots, and reaches the rest through them.
    for (QTreeWidgetItem *node : nodes)
        if (!node->parent())
            pictures(node, 0);
}

void RosterTree::moveBetweenFolders(QTreeWidgetItem *node, bool online)
{
    QTreeWidgetItem *from = online ? OfflineFolder : OnlineFolder;
    QTreeWidgetItem *to = online ? OnlineFolder : OfflineFolder;
    // Only a node whose parent is the folder it should leave is moved. Department nodes and nodes
    // already in place are untouched.
    if (!from || !to || node->parent() != from)
        return;
    const bool wasExpanded = to->isExpanded();
    MoveContactSorted(node, to, nodeId(node));
    // Going offline, the offline folder is closed again if it was closed before.
    if (!online && !wasExpanded)
        to->setExpanded(false);
}

void RosterTree::RefreshContactNode(QTreeWidgetItem *node)
{
    // A colleague missing from the roster shows blank text with the offline picture.
    if (node)
        refreshNode(node, employeeOf(nodeId(node)));
}

void RosterTree::refreshNode(QTreeWidgetItem *node, const EmployeeRecord *e)
{
    RosterNode *n = rosterNode(node);
    if (!e) {
        node->setText(0, QString());
        setPicture(node, 6);
        if (n)
            n->online = false;
        return;
    }
    // Picture and text are set once, to their final values.
    const bool offline = Presence::IsOffline(e->presence);
    // With noUpdateLVStates2 set, nodes keep their folder and only the look changes.
    if (!noUpdateLVStates2)
        moveBetweenFolders(node, !offline);
    if (n)
        n->online = !offline;
    setPicture(node, offline ? 6 : presencePicture(e->presence));
    node->setText(0, contactText(*e));
}

void RosterTree::RefreshContactNodes(qint32 userId, bool updateCounts)
{
    const EmployeeRecord *e = employeeOf(userId);
    // Every node of the colleague gets the same record, looked up once.
    for (RosterNode *n = rosterNode(m_contacts.value(userId)); n; n = n->nextSame)
        refreshNode(n, e);
    if (updateCounts)
        UpdateGroupCounts();
}

void RosterTree::MoveContactSorted(QTreeWidgetItem *node, QTreeWidgetItem *parent, qint32 userId)
{
    if (!parent || !node)
        return;
    // Taken out, the node would hand the user's choice to its neighbour: the
    // menu's commands would then go to another colleague.
    const bool chosen = tree->currentItem() == node;
    // A node can be moved from a parent, from the top level, or from outside the tree.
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
        // Outside folders, group children are skipped and the node goes before the first colleague
        // with a greater id, or at the end.
        for (int i = 0; i < parent->childCount(); ++i) {
            const QTreeWidgetItem *child = parent->child(i);
            if (kind(child) == ContactNode && nodeId(child) > userId) {
                at = i;
                break;
            }
        }
    }
    parent->insertChild(at, node);
    // After each insertion, a parent that was open is closed.
    if (parent->childCount() > 0 && parent->isExpanded())
        parent->setExpanded(false);
    if (chosen)
        tree->setCurrentItem(node);
}

void RosterTree::UpdateGroupCounts()
{
    QList<QTreeWidgetItem *> roots;
    roots.reserve(tree->topLevelItemCount());
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        roots.append(tree->topLevelItem(i));
    countGroups(roots);
}

void RosterTree::countGroups(const QList<QTreeWidgetItem *> &roots)
{
    // Every node but the colleagues, with a stack instead of recursion.
    QList<QTreeWidgetItem *> pending(roots.crbegin(), roots.crend());
    while (!pending.isEmpty()) {
        QTreeWidgetItem *node = pending.takeLast();
        const int k = kind(node);
        // Departments other than MyContacts and the two folders get count texts. Program groups
        // and MyContacts are only walked through.
        const bool counted = (k == GroupNode && node != MyContacts) || node == OnlineFolder || node == OfflineFolder;
        int online = 0;
        for (int i = node->childCount() - 1; i >= 0; --i) {
            QTreeWidgetItem *child = node->child(i);
            if (const RosterNode *c = rosterNode(child); c && c->kind == ContactNode)
                online += connected && c->online ? 1 : 0;
            else
                pending.append(child);
        }
        // The total is the full child count, so for a department it includes subdepartments. Two
        // online of five children gives "name(2/5)".
        if (counted)
            setCountText(node, online);
    }
}

void RosterTree::countBuilt()
{
    // Every entry was made by newNode, so the cast cannot fail. The online numbers are the tallies
    // addListedContact made while the nodes were added.
    for (QTreeWidgetItem *node : std::as_const(m_built)) {
        const RosterNode *n = rosterNode(node);
        if ((n->kind == GroupNode && node != MyContacts) || node == OnlineFolder || node == OfflineFolder)
            setCountText(node, connected ? n->onlineChildren : 0);
    }
}

void RosterTree::setCountText(QTreeWidgetItem *node, int online)
{
    // The folders use fixed names and other nodes their stored name, so repeated counts replace
    // the old counts rather than add to them.
    const QString name = node == OnlineFolder    ? QStringLiteral("联机")
                         : node == OfflineFolder ? QStringLiteral("没有联机")
                                                 : nodeName(node);
    node->setText(0, name + QLatin1Char('(') + QString::number(online) + QLatin1Char('/') +
                         QString::number(node->childCount()) + QLatin1Char(')'));
}

void RosterTree::PlaceLinkedContacts()
{
    // Memberships are walked from last to first, with a copy of each record.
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
                // The new record is appended under the mutex and then looked up again, so e points
                // into the roster's list.
                roster.employees.append(found);
            }
            e = employeeOf(membership.userId);
            if (!e)
                continue;
        }
        // Every group node in the tree with the membership's department id, other than MyContacts,
        // gets the colleague.
        std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *node) {
            if (kind(node) == GroupNode && node != MyContacts && nodeId(node) == membership.departmentId) {
                // His own department shows him already (the own user is left out of his on purpose).
                if (e->departmentId == membership.departmentId || childOf(node, e->userId))
                    return;
                // He is added first with the offline picture and his bare nickname, refreshed
                // unless noUpdateLVStates2 is set, and then moved to his id place.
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
