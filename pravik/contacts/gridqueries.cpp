/*
 * Builds the SQL statements of the contact grid and provides the paged table model that shows
 * them. VisibleColumns reads a view's visible columns, and Build turns them and a GridScope into a
 * GridStatement: a select list, a from/where part with its bound values, an order, and parallel
 * lists of field names, captions and source columns. ContactGridModel::open checks that statement
 * and splits it into a PagedQuery statement, then reads the first page. A background count is
 * taken only if m_generation has not changed since it was asked for. Edits and marks are written
 * straight to TableContacts and then patched into the cached row. The other functions load and
 * store column widths and a view's column order.
 */
#include "pravik/contacts/gridqueries.h"

#include "pravik/contacts/contactmodel.h"
#include "data/datamodule.h"
#include "data/settings.h"
#include "data/textroutines.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Wraps a name in square brackets so it can serve as an identifier even when it is not plain
// ASCII, such as the 序号 alias; the name itself is not checked here.
QString bracket(const QString &column)
{
    return QLatin1Char('[') + column + QLatin1Char(']');
}

// Qualifying with the table keeps names unambiguous once GrpConRelation is joined, since both
// tables have a ContactID.
QString qualified(const QString &column)
{
    return QStringLiteral("TableContacts.") + bracket(column);
}

// Binds positionally in list order, so params must follow the order of the "?" placeholders in
// sql. Returns false only when prepare fails.
bool prepareAndBind(QSqlQuery &query, const QString &sql, const QVariantList &params)
{
    if (!query.prepare(sql))
        return false;
    for (const QVariant &v : params)
        query.addBindValue(v);
    return true;
}

// The group scope as a condition on TableContacts.ContactID (a contact
// listed twice in the group is still one row).
QString memberCondition(const QString &table)
{
    // Takes one bound value, the group id.
    return table + QStringLiteral(".ContactID in (select ContactID from GrpConRelation where GroupID=?)");
}

// " where " and the conditions joined by "and"; nothing without conditions.
QString whereOf(const QStringList &conditions)
{
    return conditions.isEmpty() ? QString() : QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
}

} // namespace

QString GridStatement::text() const
{
    return QStringLiteral("select ") + selectList + fromWhere + QStringLiteral(" order by ") + order;
}

namespace GridQueries {

// Rows are read in colPosition order. Those whose visible flag cannot be read as a boolean, or is
// false, are skipped. Names are matched without regard to case against the real columns. If the
// select fails, the result is an empty list.
QList<GridColumn> VisibleColumns(int viewId)
{
    const QStringList real = ContactModel::TableColumns();
    QList<GridColumn> columns;
    QSqlQuery query(DataConnection());
    prepareAndBind(query,
                   QStringLiteral("select columnName,displayName,visible from tGridViewSetFields where GridViewid=? "
                                  "order by colPosition"),
                   {viewId});
    if (!query.exec())
        return columns;
    // The cap counts only the columns kept, so hidden or unknown rows do not use up any of the 70.
    while (query.next() && columns.size() < MaxViewColumns) {
        bool visible = false;
        if (!FieldToBoolean(query.value(2), &visible) || !visible)
            continue;
        const QString name = query.value(0).toString().trimmed();
        for (const QString &column : real) {
            if (column.compare(name, Qt::CaseInsensitive) == 0) {
                // Keeps the spelling TableContacts uses, so later SQL names the real column.
                columns << GridColumn{column, query.value(1).toString()};
                break;
            }
        }
    }
    return columns;
}

GridStatement Build(const QList<GridColumn> &columns, const GridScope &scope)
{
    GridStatement st;
    QStringList select;
    // Keeps four lists in step: the aliased select expression, the field name, the caption and the
    // source column. Index i in each refers to the same grid column.
    auto add = [&](const QString &expression, const QString &field, const QString &caption, const QString &column) {
        select << expression + QStringLiteral(" as ") + bracket(field);
        st.fields << field;
        st.captions << caption;
        st.columns << column;
    };
    // The fixed columns 0..2. 序号 and Contactid both alias ContactID; data() shows the row position
    // for 序号.
    add(qualified(QStringLiteral("selected")), QStringLiteral("selected"), QStringLiteral("选择"), QStringLiteral("selected"));
    add(qualified(QStringLiteral("ContactID")), QStringLiteral("序号"), QStringLiteral("序号"), QStringLiteral("ContactID"));
    add(qualified(QStringLiteral("ContactID")), QStringLiteral("Contactid"), QStringLiteral("Contactid"), QStringLiteral("ContactID"));
    // View columns start at FirstViewColumn (3).
    for (int i = 0; i < columns.size() && i < MaxViewColumns; ++i) {
        const GridColumn &c = columns.at(i);
        // A Remark column is cut only when it is not the first view column. For [ContactName,
        // Remark], column 4 becomes substr(...,1,255); for [Remark, ContactName], nothing is cut.
        // isReadOnly relies on remarkCut.
        const bool cut = i > 0 && c.column.compare(QLatin1String("Remark"), Qt::CaseInsensitive) == 0;
        st.remarkCut = st.remarkCut || cut;
        add(cut ? QStringLiteral("substr(%1,1,255)").arg(qualified(c.column)) : qualified(c.column), c.column, c.caption,
            c.column);
        ++st.viewColumns;
    }
    // With n view columns, bReadonly1..5 sit at columns 3+n..7+n.
    for (int n = 1; n <= LockColumns; ++n) {
        const QString lock = QStringLiteral("bReadonly") + QString::number(n);
        add(qualified(lock), lock, lock, lock);
    }
    st.selectList = select.join(QLatin1Char(','));

    // An empty checked name leaves the duplicate filter off.
    const QString dup = scope.dupFilterOn ? ContactModel::CheckedColumn(scope.dupColumn) : QString();
    // Any id other than AllContactsId limits the rows to that group's members.
    const bool group = scope.groupId != ContactModel::AllContactsId;
    // The conditions on the contacts besides the group, with their bound values.
    QStringList filters;
    // Within a group, duplicates are counted among members only, so a value repeated outside the
    // group does not qualify. The subquery's own "?" takes a group id, appended here.
    if (!dup.isEmpty() && group) {
        filters << QStringLiteral("%1 in (select c.%2 from TableContacts c where %3 group by c.%2 having count(c.%2)>1)")
                       .arg(qualified(dup), bracket(dup), memberCondition(QStringLiteral("c")));
        st.params << scope.groupId;
    } else if (!dup.isEmpty()) {
        filters << QStringLiteral("%1 in (select %2 from TableContacts group by %2 having count(%2)>1)")
                       .arg(qualified(dup), bracket(dup));
    }
    // Search applies only with non-empty text and a checked column. The pattern from
    // ContainsPattern is matched with backslash as the escape character.
    const QString search = scope.searchText.isEmpty() ? QString() : ContactModel::CheckedColumn(scope.searchColumn);
    if (!search.isEmpty()) {
        filters << qualified(search) + QStringLiteral(" like ? escape '\\'");
        st.params << ContainsPattern(scope.searchText);
    }
    if (group) {
        // A group's rows are read from its memberships in the order of the
        // index on (GroupID, ContactID), each joined to its contact, so that
        // a page costs its own rows however the members lie among the
        // contacts. A contact listed twice in the group shows once, on its
        // first listing.
        const QString rows = QStringLiteral(" from GrpConRelation join TableContacts on "
                                            "TableContacts.ContactID=GrpConRelation.ContactID");
        const QStringList member{QStringLiteral("GrpConRelation.GroupID=?")};
        const QString firstListing = QStringLiteral(
            "not exists (select 1 from GrpConRelation d where d.GroupID=GrpConRelation.GroupID and "
            "d.ContactID=GrpConRelation.ContactID and d.rowid<GrpConRelation.rowid)");
        // Prepended because "GrpConRelation.GroupID=?" is the first placeholder of the where
        // clause, ahead of the filters' values. With both filters on, params becomes [group,
        // group, pattern].
        st.params.prepend(scope.groupId);
        // Equal to the contact's id through the join, but ordering by the membership column
        // follows the membership index.
        st.key = QStringLiteral("GrpConRelation.[ContactID]");
        st.fromWhere = rows + whereOf(member + QStringList{firstListing} + filters);
        // Each contact counted once; without filters from the index alone
        // (no membership outlives its contact).
        st.countSelect = filters.isEmpty()
                             ? QStringLiteral("select count(distinct ContactID) from GrpConRelation where GroupID=?")
                             : QStringLiteral("select count(distinct GrpConRelation.ContactID)") + rows +
                                   whereOf(member + filters);
    } else {
        // Outside a group countSelect stays empty, so the model falls back to PagedQuery's own
        // count.
        st.key = qualified(QStringLiteral("ContactID"));
        st.fromWhere = QStringLiteral(" from TableContacts") + whereOf(filters);
    }
    // With the duplicate filter, rows sharing a value sit together, ordered by id within each
    // value.
    st.order = dup.isEmpty() ? st.key : qualified(dup) + QLatin1Char(',') + st.key;
    return st;
}

// An absent or blank setting gives an empty list. For example, "80, x,120" gives [80,-1,120].
QList<int> StoredWidths()
{
    const QString value = QueryString(QStringLiteral("select [value] from tParamSet where name=? and memo=?"),
                                      {QStringLiteral("ContactWidth"), QStringLiteral("SysSet")});
    QList<int> widths;
    if (value.trimmed().isEmpty())
        return widths;
    for (const QString &piece : value.split(QLatin1Char(','))) {
        bool ok = false;
        const int width = piece.trimmed().toInt(&ok);
        widths << (ok ? width : -1);
    }
    return widths;
}

// An empty list stores an empty string, which StoredWidths reads back as no widths.
bool SaveWidths(const QList<int> &widths)
{
    QStringList parts;
    for (int w : widths)
        parts << QString::number(w);
    return SetParam(QStringLiteral("ContactWidth"), parts.join(QLatin1Char(',')), QStringLiteral("SysSet"));
}

bool SaveColumnOrder(int viewId, const QStringList &columns)
{
    // Nothing named means nothing is written and false is returned.
    if (columns.isEmpty())
        return false;
    QSqlQuery query(DataConnection());
    prepareAndBind(query,
                   QStringLiteral("select rowid,columnName,colPosition,visible from tGridViewSetFields "
                                  "where GridViewid=? order by colPosition"),
                   {viewId});
    if (!query.exec())
        return false;
    // The visible rows that the grid shows, each taken once.
    QList<qlonglong> rowids;
    QStringList names;
    QList<QVariant> positions;
    while (query.next()) {
        bool visible = false;
        if (!FieldToBoolean(query.value(3), &visible) || !visible)
            continue;
        // rowids, names and positions are parallel lists over the visible rows.
        rowids << query.value(0).toLongLong();
        names << query.value(1).toString().trimmed();
        positions << query.value(2);
    }
    // Releases the select before the updates in the transaction.
    query.finish();
    QList<qlonglong> ordered;
    QList<QVariant> freed;
    // Each named column takes the first visible row of that name not yet taken. Names matching no
    // row are dropped.
    for (const QString &column : columns) {
        for (int i = 0; i < names.size(); ++i) {
            if (names.at(i).compare(column, Qt::CaseInsensitive) == 0 && !ordered.contains(rowids.at(i))) {
                ordered << rowids.at(i);
                freed << positions.at(i);
                break;
            }
        }
    }
    // Sorted numerically so that the i-th named row gets the i-th smallest freed position. For
    // example, A at 2, B at 5 and C at 7 with grid order [C,A,B] gives C→2, A→5, B→7.
    std::sort(freed.begin(), freed.end(), [](const QVariant &a, const QVariant &b) { return a.toInt() < b.toInt(); });
    ContactModel::Transaction transaction;
    bool ok = transaction.isOpen();
    // Stops at the first failed update, and commit is then not reached.
    for (int i = 0; ok && i < ordered.size(); ++i)
        ok = ContactModel::Exec(QStringLiteral("update tGridViewSetFields set colPosition=? where rowid=?"),
                                {freed.at(i), ordered.at(i)});
    return ok && transaction.commit();
}


// With several memberships and no order by, which group comes first is left to the database.
QString GroupNameOfContact(int contactId)
{
    return QueryString(QStringLiteral("select TableContactsGroup.GroupName from TableContactsGroup,GrpConRelation "
                                      "where TableContactsGroup.GroupID=GrpConRelation.GroupID and "
                                      "GrpConRelation.ContactID=? limit 1"),
                       {contactId});
}

} // namespace GridQueries

// ---- ContactGridModel ----

ContactGridModel::ContactGridModel(QObject *parent) : QSqlQueryModel(parent) {}

// A user sort gives its column plus the key ascending as tie-breaker. Otherwise the statement's
// order is split on commas, and a trailing " DESC" marks a descending term.
QList<PagedOrderTerm> ContactGridModel::orderList() const
{
    QList<PagedOrderTerm> terms;
    if (m_sortColumn >= 0 && m_sortState != Unsorted) {
        terms.append({qualified(m_statement.columns.at(m_sortColumn)), m_sortState == Descending});
        terms.append({m_statement.key, false});
        return terms;
    }
    for (const QString &term : m_statement.order.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString t = term.trimmed();
        const bool descending = t.endsWith(QLatin1String(" DESC"), Qt::CaseInsensitive);
        terms.append({descending ? t.chopped(5).trimmed() : t, descending});
    }
    return terms;
}

// Any statement change goes through here, so the generation bump drops counts asked for earlier.
bool ContactGridModel::readFirstPage()
{
    // The statement is paged by the database: the where clause is split off
    // so that a page can add the key of its neighbour.
    PagedQuery::Statement paged;
    paged.selectList = m_statement.selectList;
    // The first " where " is the statement's own, because Build's from part contains none and all
    // subqueries lie inside the where clause. 7 is the length of " where ".
    const qsizetype where = m_statement.fromWhere.indexOf(QLatin1String(" where "));
    paged.from = where < 0 ? m_statement.fromWhere : m_statement.fromWhere.left(where);
    paged.where = where < 0 ? QString() : m_statement.fromWhere.mid(where + 7);
    paged.params = m_statement.params;
    paged.order = orderList();
    ++m_generation;
    if (m_query.open(paged, false)) {
        m_rows = m_query.rowCount();
        // If the first page did not settle the count, the rest is counted in the background.
        if (!m_query.countKnown())
            countRows();
        return true;
    }
    m_error = m_query.lastError();
    m_rows = 0;
    return false;
}

// The captured generation lets the callback drop a count of an older statement or sort. It is also
// ignored when the count became known meanwhile.
void ContactGridModel::countRows()
{
    const int generation = m_generation;
    CountInBackground(countSelect(), m_query.statement().params, this, [this, generation](bool ok, int rows) {
        if (generation != m_generation || m_query.countKnown())
            return;
        if (ok)
            takeCount(rows);
        else
            settledRowCount(); // counted here instead
    });
}

QString ContactGridModel::countSelect() const
{
    return m_statement.countSelect.isEmpty() ? m_query.countSelect() : m_statement.countSelect;
}

// Growth is announced as inserted rows: with m_rows=128 and rows=300, rows 128..299 are inserted.
// A shrink resets the model. If the count is equal, no row signal is sent, but rowsCounted still
// is. setRowCount happens between begin and end so that views see a consistent count.
void ContactGridModel::takeCount(int rows)
{
    if (rows >= m_rows) {
        if (rows > m_rows)
            beginInsertRows(QModelIndex(), m_rows, rows - 1);
        const bool more = rows > m_rows;
        m_query.setRowCount(rows);
        m_rows = rows;
        if (more)
            endInsertRows();
    } else {
        beginResetModel();
        m_query.setRowCount(rows);
        m_rows = rows;
        endResetModel();
    }
    emit rowsCounted();
}

// Counts synchronously with the same count statement and bound values. On failure, the rows
// already shown are taken as the total.
int ContactGridModel::settledRowCount()
{
    if (m_query.countKnown() || !m_query.isOpen())
        return m_rows;
    ++m_generation; // the count on its way is not waited for
    QSqlQuery count(DataConnection());
    if (prepareAndBind(count, countSelect(), m_query.statement().params) && count.exec() && count.next())
        takeCount(count.value(0).toInt());
    else
        takeCount(m_rows);
    return m_rows;
}

bool ContactGridModel::open(const GridStatement &statement)
{
    // The sort stays on its field when the new statement still has it.
    const QString sortField = m_sortColumn >= 0 ? fieldName(m_sortColumn) : QString();
    m_statement = statement;
    m_query.clear();
    m_error.clear();
    m_sortColumn = -1;
    if (!sortField.isEmpty() && m_sortState != Unsorted) {
        const int column = fieldIndex(sortField);
        if (isSortable(column))
            m_sortColumn = column;
    }
    if (m_sortColumn < 0)
        m_sortState = Unsorted;

    // The "limit 0" run checks the statement and supplies the field list without reading rows. The
    // rows come from readFirstPage.
    QSqlQuery shape(DataConnection());
    const bool ok = statement.isValid() &&
                    prepareAndBind(shape, QStringLiteral("select ") + statement.selectList + statement.fromWhere +
                                              QStringLiteral(" limit 0"),
                                   statement.params) &&
                    shape.exec() && readFirstPage();
    if (!ok) {
        // readFirstPage's error takes precedence over the shape query's.
        if (m_error.isEmpty())
            m_error = shape.lastError().text();
        // clear() empties m_error, so it is saved and restored.
        const QString error = m_error;
        clear();
        m_error = error;
        return false;
    }
    // The base model keeps the field list (record()); the rows come by page.
    QSqlQueryModel::setQuery(std::move(shape));
    return true;
}

bool ContactGridModel::reload()
{
    // A copy is passed so that the argument is not the member open() reassigns.
    return open(GridStatement(m_statement));
}

void ContactGridModel::clear()
{
    ++m_generation;
    m_statement = GridStatement();
    m_rows = 0;
    m_query.clear();
    m_sortColumn = -1;
    m_sortState = Unsorted;
    m_error.clear();
    QSqlQueryModel::clear();
}

bool ContactGridModel::isSortable(int column) const
{
    // Only view columns qualify: with n=4 these are columns 3..6. Fixed and lock columns are
    // excluded.
    return column >= GridQueries::FirstViewColumn && column < GridQueries::FirstViewColumn + m_statement.viewColumns;
}

void ContactGridModel::setSort(int column, SortState state)
{
    // A reset, because every row's place changes with the order.
    beginResetModel();
    if (state == Unsorted || !isSortable(column)) {
        m_sortColumn = -1;
        m_sortState = Unsorted;
    } else {
        m_sortColumn = column;
        m_sortState = state;
    }
    m_query.setOrder(orderList());
    endResetModel();
}

// The same terms as the paging order in text form, so that rowOfContact and rowsSubquery number
// rows as the grid shows them.
QString ContactGridModel::orderTerms() const
{
    QStringList terms;
    for (const PagedOrderTerm &term : orderList())
        terms << term.expression + (term.descending ? QStringLiteral(" DESC") : QString());
    return terms.join(QLatin1Char(','));
}

int ContactGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int ContactGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_statement.fields.size());
}

bool ContactGridModel::canFetchMore(const QModelIndex &) const
{
    // Rows arrive through takeCount, not through the base model's fetching.
    return false;
}

void ContactGridModel::fetchMore(const QModelIndex &) {}

const QVector<QVariant> *ContactGridModel::rowValues(int row) const
{
    return row < m_rows ? m_query.row(row) : nullptr;
}

QVariant ContactGridModel::value(int row, int column) const
{
    const QVector<QVariant> *values = rowValues(row);
    return values && column >= 0 && column < values->size() ? values->at(column) : QVariant();
}

int ContactGridModel::contactIdAt(int row) const
{
    // Column 2 is the Contactid alias.
    return value(row, 2).toInt();
}

bool ContactGridModel::isMarked(int row) const
{
    bool marked = false;
    const QVariant v = value(row, 0);
    // A null mark counts as unmarked.
    return !v.isNull() && FieldToBoolean(v, &marked) && marked;
}

int ContactGridModel::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_statement.fields.size(); ++i) {
        if (m_statement.fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool ContactGridModel::isReadOnly(int column) const
{
    if (!isSortable(column))
        return true;
    // column > FirstViewColumn matches Build, where the first view column is never cut.
    if (m_statement.remarkCut && column > GridQueries::FirstViewColumn &&
        m_statement.columns.at(column).compare(QLatin1String("Remark"), Qt::CaseInsensitive) == 0)
        return true;
    return ContactModel::ColumnKind(m_statement.columns.at(column)) == ContactModel::FieldKind::YesNo;
}

QVariant ContactGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || index.column() >= columnCount())
        return QVariant();
    const int column = index.column();
    // The mark column answers only the check state and edit roles.
    if (column == 0) {
        if (role == Qt::CheckStateRole)
            return isMarked(index.row()) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole)
            return isMarked(index.row());
        return QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    // Shows the 1-based row position; the edit role gives the stored id.
    if (column == 1)
        return role == Qt::DisplayRole ? QVariant(index.row() + 1) : value(index.row(), 1);
    const QVariant v = value(index.row(), column);
    if (v.isNull() || role == Qt::EditRole)
        return v;
    switch (ContactModel::ColumnKind(m_statement.columns.value(column))) {
    // Numbers show rounded to whole numbers: 12.6 shows as "13".
    case ContactModel::FieldKind::Number: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok ? QVariant(QString::number(qRound64(d))) : v;
    }
    case ContactModel::FieldKind::YesNo: {
        bool b = false;
        return FieldToBoolean(v, &b) ? QVariant(b ? QStringLiteral("是") : QStringLiteral("否")) : v;
    }
    // A value with text after a valid yyyy-MM-dd prefix shows only its first 10 characters.
    case ContactModel::FieldKind::Date: {
        const QString text = v.toString();
        return text.size() > 10 && QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd")).isValid()
                   ? QVariant(text.left(10))
                   : v;
    }
    case ContactModel::FieldKind::Text:
        break;
    }
    return v;
}

QVariant ContactGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Vertical headers number rows from 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    return m_statement.captions.value(section);
}

Qt::ItemFlags ContactGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    else if (!isReadOnly(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool ContactGridModel::setMarked(int row, bool marked)
{
    const int id = contactIdAt(row);
    // The database is written first; the cache and views change only after it succeeds.
    if (id <= 0 || !ContactModel::Exec(QStringLiteral("update TableContacts set selected=? where ContactID=?"),
                                       {marked ? 1 : 0, id}))
        return false;
    m_query.patch(row, 0, marked ? 1 : 0);
    emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole, Qt::DisplayRole});
    emit markChanged();
    return true;
}

bool ContactGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= m_rows)
        return false;
    const int row = index.row();
    const int column = index.column();
    if (column == 0 && (role == Qt::CheckStateRole || role == Qt::EditRole)) {
        // A check state counts as marked only when equal to Qt::Checked.
        const bool marked = role == Qt::CheckStateRole ? value.toInt() == Qt::Checked : value.toBool();
        return setMarked(row, marked);
    }
    if (role != Qt::EditRole || isReadOnly(column))
        return false;
    const QString name = m_statement.columns.at(column);
    const QString text = value.toString().trimmed();
    QVariant stored;
    // An empty trimmed text leaves stored null, which clears the field.
    if (!text.isEmpty()) {
        switch (ContactModel::ColumnKind(name)) {
        case ContactModel::FieldKind::Number: {
            bool ok = false;
            const double d = text.toDouble(&ok);
            // A text that is not a number, such as "12a", is rejected without writing.
            if (!ok)
                return false;
            stored = d;
            break;
        }
        case ContactModel::FieldKind::Date: {
            // Only the first 10 characters are parsed, and the value is stored normalised as
            // yyyy-MM-dd.
            const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
            if (!date.isValid())
                return false;
            stored = date.toString(QStringLiteral("yyyy-MM-dd"));
            break;
        }
        default:
            // The untrimmed text is stored; trimming served only the empty check.
            stored = value.toString();
            break;
        }
    }
    const int id = contactIdAt(row);
    if (id <= 0)
        return false;
    bool ok = false;
    if (name.compare(QLatin1String("ContactName"), Qt::CaseInsensitive) == 0) {
        // The chooser's letter filter follows the name.
        ok = ContactModel::Exec(QStringLiteral("update TableContacts set ContactName=?,PYBM=? where ContactID=?"),
                                {stored, PinyinInitial(stored.toString()), id});
    } else {
        ok = ContactModel::Exec(QStringLiteral("update TableContacts set ") + bracket(name) +
                                    QStringLiteral("=? where ContactID=?"),
                                {stored, id});
    }
    if (!ok)
        return false;
    // The cached row is patched instead of re-read, so the row keeps its place until reload() even
    // if the edit changes its order or filter match.
    m_query.patch(row, column, stored);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

int ContactGridModel::rowOfContact(int contactId)
{
    if (!m_statement.isValid() || contactId <= 0)
        return -1;
    // Settles the count first, so that a row past the first page lies within rowCount().
    settledRowCount();
    QSqlQuery query(DataConnection());
    QVariantList params = m_statement.params;
    params << contactId;
    // The statement's params come first and contactId last, matching the placeholder order.
    // row_number is 1-based, hence the -1.
    if (prepareAndBind(query,
                       QStringLiteral("select n from (select TableContacts.ContactID as cid, row_number() over "
                                      "(order by ") +
                           orderTerms() + QStringLiteral(") as n") + m_statement.fromWhere +
                           QStringLiteral(") where cid=?"),
                       params) &&
        query.exec() && query.next())
        return query.value(0).toInt() - 1;
    return -1;
}

QString ContactGridModel::rowsSubquery(int first, int last, QVariantList *params) const
{
    *params = m_statement.params;
    *params << qMax(0, last - first + 1) << qMax(0, first);
    // For example, first=10 and last=19 give limit 10 offset 10; last<first gives limit 0, and a
    // negative first is treated as 0.
    return QStringLiteral("select cid from (select TableContacts.ContactID as cid") + m_statement.fromWhere +
           QStringLiteral(" order by ") + orderTerms() + QStringLiteral(" limit ? offset ?)");
}
