/*
 * Implements GroupTree's reads and edits of TableContactsGroup and GrpConRelation on the data
 * module's connection, each statement prepared with bound values through run. Changes made of
 * several statements (Delete, Swap, MoveCheckedContacts) go through Atomic, a savepoint that is
 * rolled back unless its release succeeds, so a failure partway leaves both tables as they were.
 * The tree walks (loadBelow, Subtree, InSubtree) keep a set of visited ids, so a loop in
 * ParentGroupID ends, and they do not descend into the root codes 8 and 25. A failed statement
 * shows "操作失败" ("读表失败" when loading) and yields -1, false or Failed.
 */
#include "core/contacts/grouptree.h"

#include "data/datamodule.h"
#include "messagebox.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString GroupStatementFailed = QStringLiteral("操作失败");

// Binds params positionally in their order; false when either prepare or exec fails.
bool run(QSqlQuery &query, const QString &sql, const QVariantList &params = {})
{
    if (!query.prepare(sql))
        return false;
    for (const QVariant &v : params)
        query.addBindValue(v);
    return query.exec();
}

// A savepoint around several statements: everything or nothing. It nests
// inside a transaction the caller may hold.
class Atomic {
public:
    // The savepoint is opened only on an open connection; otherwise m_open stays false, and
    // callers test open() before running any statement.
    Atomic() : m_db(DataConnection())
    {
        QSqlQuery q(m_db);
        m_open = m_db.isOpen() && q.exec(QStringLiteral("SAVEPOINT grouptree"));
    }
    // ROLLBACK TO undoes the work but leaves the savepoint in place, so it is then released as
    // well.
    ~Atomic()
    {
        if (m_open && !m_done) {
            QSqlQuery q(m_db);
            q.exec(QStringLiteral("ROLLBACK TO grouptree"));
            q.exec(QStringLiteral("RELEASE grouptree"));
        }
    }
    bool open() const { return m_open; }
    // m_done is set only by a successful RELEASE; after a failed one, the destructor still rolls
    // back.
    bool commit()
    {
        QSqlQuery q(m_db);
        m_done = q.exec(QStringLiteral("RELEASE grouptree"));
        return m_done;
    }

private:
    QSqlDatabase m_db;
    bool m_open = false;
    bool m_done = false;
};

bool isRootCode(int id)
{
    return id == ContactRootGroupId || id == SmsBranchGroupId;
}

// Reads one level, then recurses; the query lives in its own block, so it is gone before the
// recursion opens queries of its own. A group whose id is already in expanded is listed, but gets
// no children.
QList<ContactGroup> loadBelow(int parentId, QSet<int> &expanded)
{
    QList<ContactGroup> groups;
    {
        QSqlQuery query(DataConnection());
        if (!run(query, QStringLiteral("select GroupID,GroupName from TableContactsGroup where ParentGroupID=?"),
                 {parentId})) {
            // A failed read yields an empty list for this level only, so the tree just lacks that
            // branch.
            MsgBox::Show(QStringLiteral("读表失败"));
            return groups;
        }
        while (query.next()) {
            ContactGroup group;
            group.id = query.value(0).toInt();
            group.name = FieldToString(query.value(1));
            groups << group;
        }
    }
    for (ContactGroup &group : groups) {
        if (expanded.contains(group.id))
            continue;
        expanded.insert(group.id);
        group.children = loadBelow(group.id, expanded);
    }
    return groups;
}

// For n=3 gives "?,?,?": one mark per id of an in-list.
QString placeholders(int n)
{
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

} // namespace

// ---- GroupTree ----

QList<ContactGroup> GroupTree::Load(int parentId)
{
    // Seeding the root codes keeps groups with id 8 or 25 childless; seeding parentId stops a loop
    // back to it from recursing again.
    QSet<int> expanded = {ContactRootGroupId, SmsBranchGroupId, parentId};
    return loadBelow(parentId, expanded);
}

int GroupTree::Add(const QString &name, int parentId)
{
    QSqlQuery query(DataConnection());
    if (!run(query, QStringLiteral("insert into TableContactsGroup (GroupName,ParentGroupID) values (?,?)"),
             {name, parentId})) {
        MsgBox::Show(GroupStatementFailed);
        return -1;
    }
    return query.lastInsertId().toInt();
}

bool GroupTree::Rename(int id, const QString &name)
{
    QSqlQuery query(DataConnection());
    if (!run(query, QStringLiteral("update TableContactsGroup set GroupName=? where groupid=?"), {name, id})) {
        MsgBox::Show(GroupStatementFailed);
        return false;
    }
    return true;
}

QString GroupTree::Name(int id)
{
    return QueryString(QStringLiteral("select groupname From tableContactsGroup where Groupid=?"), {id});
}

int GroupTree::Parent(int id)
{
    QSqlQuery query(DataConnection());
    if (run(query, QStringLiteral("select ParentGroupID from TableContactsGroup where GroupID=?"), {id}) &&
        query.next())
        return query.value(0).toInt();
    return -1;
}

QList<int> GroupTree::Subtree(int id)
{
    QList<int> ids = {id};
    QSet<int> seen = {id};
    // Breadth first: ids grows while it is walked, and each entry is queried once. A root code is
    // listed but not descended into, so Subtree(8) is just {8}; a failed query skips that group's
    // children.
    for (int i = 0; i < ids.size(); ++i) {
        if (isRootCode(ids[i]))
            continue;
        QSqlQuery query(DataConnection());
        if (!run(query, QStringLiteral("select GroupID from TableContactsGroup where ParentGroupID=?"), {ids[i]}))
            continue;
        while (query.next()) {
            const int child = query.value(0).toInt();
            if (!seen.contains(child)) {
                seen.insert(child);
                ids << child;
            }
        }
    }
    return ids;
}

bool GroupTree::InSubtree(int root, int id)
{
    QSet<int> seen;
    // Walks up the parent chain: true on reaching root, false at a missing group (Parent gives
    // -1), at a root code, or at an id seen before. Example: root 8, id 12 with parent 8 gives
    // true on the second step.
    for (int at = id; !seen.contains(at); at = Parent(at)) {
        if (at == root)
            return true;
        if (at < 0 || isRootCode(at))
            return false;
        seen.insert(at);
    }
    return false;
}

bool GroupTree::Delete(int id)
{
    const QList<int> ids = Subtree(id);
    QVariantList params;
    for (int g : ids)
        params << g;
    // Subtree always holds at least id, so the in-list is never empty.
    const QString in = QStringLiteral(" in (") + placeholders(int(ids.size())) + QStringLiteral(")");
    Atomic atomic;
    QSqlQuery query(DataConnection());
    // Memberships go first, then the groups; && stops at the first failure, and Atomic's
    // destructor undoes what ran.
    const bool ok = atomic.open() &&
                    run(query, QStringLiteral("delete from GrpConRelation where GroupID") + in, params) &&
                    run(query, QStringLiteral("delete from TableContactsGroup where GroupID") + in, params) &&
                    atomic.commit();
    if (!ok)
        MsgBox::Show(GroupStatementFailed);
    return ok;
}

GroupTree::MoveResult GroupTree::MoveUnder(int id, int newParent)
{
    // Refused when newParent is id itself or lies below it, since that would detach the branch
    // into a loop.
    if (InSubtree(id, newParent))
        return MoveResult::IntoOwnSubtree;
    QSqlQuery query(DataConnection());
    if (!run(query, QStringLiteral("update TableContactsGroup set ParentGroupID=? where groupid=?"), {newParent, id})) {
        MsgBox::Show(GroupStatementFailed);
        return MoveResult::Failed;
    }
    return MoveResult::Moved;
}

bool GroupTree::Swap(int first, int second)
{
    // Only siblings whose parent exists (not -1) swap.
    const int parent = Parent(first);
    if (first == second || parent < 0 || parent != Parent(second))
        return false;
    const QString firstName = Name(first);
    const QString secondName = Name(second);
    const QVariantList pair = {first, second};
    Atomic atomic;
    QSqlQuery query(DataConnection());
    // Each case expression maps first to second and the other id of the in-list to first, so one
    // statement exchanges memberships, and the next one exchanges children, without a temporary
    // id. Example first=3, second=5: rows of 3 become 5, rows of 5 become 3.
    const bool ok =
        atomic.open() &&
        run(query, QStringLiteral("update TableContactsGroup set GroupName=? where GroupID=?"), {secondName, first}) &&
        run(query, QStringLiteral("update TableContactsGroup set GroupName=? where GroupID=?"), {firstName, second}) &&
        run(query,
            QStringLiteral("update GrpConRelation set GroupID=case GroupID when ? then ? else ? end "
                           "where GroupID in (?,?)"),
            {first, second, first, first, second}) &&
        run(query,
            QStringLiteral("update TableContactsGroup set ParentGroupID=case ParentGroupID when ? then ? else ? end "
                           "where ParentGroupID in (?,?)"),
            {first, second, first, first, second}) &&
        atomic.commit();
    if (!ok)
        MsgBox::Show(GroupStatementFailed);
    return ok;
}

int GroupTree::MoveCheckedContacts(int from, int to)
{
    if (from == to)
        return 0;
    const QString checked = QStringLiteral("(select ContactID from TableContacts where selected<>0)");
    Atomic atomic;
    QSqlQuery query(DataConnection());
    bool ok = atomic.open();
    int changed = 0;
    // The whole contact book is no group: nobody is a member of it, so a drop
    // from there moves nothing (copying into a group is the context menu's).
    if (ok && from != ContactRootGroupId) {
        // A contact already in the target keeps its one membership there.
        ok = run(query,
                 QStringLiteral("delete from GrpConRelation where GroupID=? and ContactID in ") + checked +
                     QStringLiteral(" and ContactID in (select ContactID from GrpConRelation where GroupID=?)"),
                 {from, to});
        // Duplicates deleted here count as changed memberships, together with the rows moved next.
        changed = ok ? query.numRowsAffected() : 0;
        ok = ok && run(query,
                       QStringLiteral("update GrpConRelation set GroupID=? where GroupID=? and ContactID in ") + checked,
                       {to, from});
        changed += ok ? query.numRowsAffected() : 0;
    }
    // From the root nothing ran: the savepoint is just released and 0 is returned.
    ok = ok && atomic.commit();
    if (!ok) {
        MsgBox::Show(GroupStatementFailed);
        return -1;
    }
    return changed;
}
