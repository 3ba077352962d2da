/*
 * Reads a statement's rows a page at a time into a hash of pages keyed by page number, each row
 * holding the selected fields followed by the order terms' values as its key. open() either counts
 * the rows or reads the first page plus one row. row() reads a missing page on demand through
 * readPage(). readPage() picks the cheapest start: an offset from the statement's start, a
 * reversed read from its end once the count is known, or a continuation from a neighbouring page's
 * edge row through afterKey(). CountInBackground runs a count on a pooled thread with its own
 * connection and posts the result to the main thread, and PagedTableModel shows the query to
 * views, wrapping open and clear in model resets.
 */
#include "data/pagedquery.h"

#include "data/datamodule.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThreadPool>

#include <algorithm>
#include <limits>

namespace {

// Binds the values by position in list order, so params must follow the order of the ? marks in
// sql; false only when prepare fails.
bool prepareAndBind(QSqlQuery &query, const QString &sql, const QVariantList &params)
{
    if (!query.prepare(sql))
        return false;
    for (const QVariant &v : params)
        query.addBindValue(v);
    return true;
}

// A term gets " DESC" when its flag differs from reversed: terms {name ascending, id descending}
// reversed give "name DESC,id".
QString orderText(const QList<PagedOrderTerm> &order, bool reversed)
{
    QStringList terms;
    for (const PagedOrderTerm &term : order)
        terms << term.expression + ((term.descending != reversed) ? QStringLiteral(" DESC") : QString());
    return terms.join(QLatin1Char(','));
}

// The rows that come after the row whose order values are keys, in the
// order (reversed when asked): SQLite puts nulls first in ascending order.
QString afterKey(const QList<PagedOrderTerm> &order, bool reversed, const QVariantList &keys, QVariantList *params)
{
    // Builds one alternative per term: the rows equal on every earlier term and strictly after on
    // this one. With nulls first in ascending order, after a null in descending order nothing
    // comes, so that alternative is dropped. Example for order (name, id) ascending with keys
    // ("Li", 7): "name>=? and ((name>?) or (name=? and id>?))" with params "Li","Li","Li",7.
    // params must come in empty, since the bound's value is prepended before all of them.
    QStringList alternatives;
    QString equalSoFar;
    QVariantList equalParams;
    for (int i = 0; i < order.size(); ++i) {
        const QString &t = order.at(i).expression;
        const bool descending = order.at(i).descending != reversed;
        const QVariant &v = keys.at(i);
        QString after;
        QVariantList afterParams;
        if (v.isNull()) {
            after = descending ? QString() : QStringLiteral("%1 is not null").arg(t);
        } else {
            after = descending ? QStringLiteral("(%1<? or %1 is null)").arg(t) : QStringLiteral("%1>?").arg(t);
            afterParams << v;
        }
        if (!after.isEmpty()) {
            alternatives << QLatin1Char('(') + equalSoFar + after + QLatin1Char(')');
            *params << equalParams << afterParams;
        }
        if (v.isNull()) {
            equalSoFar += QStringLiteral("%1 is null and ").arg(t);
        } else {
            equalSoFar += QStringLiteral("%1=? and ").arg(t);
            equalParams << v;
        }
    }
    // Every alternative dropped means no row follows the key; "0" is a false condition, so the
    // read returns no rows.
    if (alternatives.isEmpty())
        return QStringLiteral("0");
    // The first term's bound lets the database start inside its index.
    const QVariant &first = keys.at(0);
    const bool firstDescending = order.at(0).descending != reversed;
    QString bound;
    // Only an ascending first term with a non-null key gets the bound; every alternative already
    // implies it, so it narrows nothing.
    if (!first.isNull() && !firstDescending) {
        bound = QStringLiteral("%1>=? and ").arg(order.at(0).expression);
        params->prepend(first);
    }
    return bound + QLatin1Char('(') + alternatives.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

} // namespace

// With count, a "limit 0" statement gives the field names alone (no key columns), then recount()
// makes the count; either failure leaves the query closed with lastError() kept.
bool PagedQuery::open(const Statement &statement, bool count)
{
    clear();
    m_statement = statement;
    m_error.clear();
    if (!count) {
        // One statement reads the fields, the first page and one row more,
        // which only tells that the rows are still to be counted: no more
        // rows than a page are all the rows.
        QVariantList params = statement.params;
        // Asking for one row past a page tells whether more exist: with pageSize 128, 129 rows
        // back means rowCount() stays 128 and countKnown() is false.
        params << m_pageSize + 1;
        QVector<Row> rows;
        // fetch() leaves the trailing key columns out of m_fields, so the field names match what
        // callers see.
        if (!fetch(QStringLiteral("select ") + statement.selectList + keyList() + statement.from + whereClause() +
                       orderClause(false) + QStringLiteral(" limit ?"),
                   params, &rows, &m_fields)) {
            const QString error = m_error;
            clear();
            m_error = error;
            return false;
        }
        m_open = true;
        m_countKnown = rows.size() <= m_pageSize;
        if (!m_countKnown)
            rows.resize(m_pageSize);
        m_rows = int(rows.size());
        // No rows stores no page; m_rows is 0, so row() never asks for one.
        if (!rows.isEmpty())
            m_pages.insert(0, rows);
        return true;
    }
    QSqlQuery shape(DataConnection());
    if (!prepareAndBind(shape, QStringLiteral("select ") + statement.selectList + statement.from + whereClause() +
                                   QStringLiteral(" limit 0"),
                        statement.params) ||
        !shape.exec()) {
        m_error = shape.lastError().text();
        m_statement = Statement();
        return false;
    }
    const QSqlRecord record = shape.record();
    for (int i = 0; i < record.count(); ++i)
        m_fields << record.fieldName(i);
    m_open = true;
    if (!recount()) {
        const QString error = m_error;
        clear();
        m_error = error;
        return false;
    }
    return true;
}

// A negative count becomes 0. A page goes when its first row is at or past the new end: with
// pageSize 128 and 200 rows, page 1 (first row 128) stays and page 2 (first row 256) goes. row()
// never goes past m_rows, so a kept page's surplus rows are never shown.
void PagedQuery::setRowCount(int rows)
{
    m_rows = std::max(0, rows);
    m_countKnown = true;
    // Rows past the new end are no rows.
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (qint64(it.key()) * m_pageSize >= m_rows)
            it = m_pages.erase(it);
        else
            ++it;
    }
}

// No order and no limit; its ? marks are only the where clause's, so statement().params bind as
// they stand.
QString PagedQuery::countSelect() const
{
    return QStringLiteral("select count(*)") + m_statement.from + whereClause();
}

// A count of zero is a known count, hence m_countKnown true; m_error is left as it is.
void PagedQuery::clear()
{
    m_statement = Statement();
    m_fields.clear();
    m_rows = 0;
    m_open = false;
    m_countKnown = true;
    m_pages.clear();
}

// Fields and row count stay; the pages go because their positions and keys belong to the old
// order.
void PagedQuery::setOrder(const QList<PagedOrderTerm> &order)
{
    m_statement.order = order;
    m_pages.clear();
}

void PagedQuery::forgetPages() const
{
    m_pages.clear();
}

// The pages go even when the count fails; on failure rowCount() is 0 and countKnown() keeps its
// value.
bool PagedQuery::recount()
{
    m_pages.clear();
    if (!m_open) {
        m_rows = 0;
        return false;
    }
    QSqlQuery count(DataConnection());
    if (prepareAndBind(count, countSelect(), m_statement.params) && count.exec() && count.next()) {
        m_rows = count.value(0).toInt();
        m_countKnown = true;
        return true;
    }
    m_error = count.lastError().text();
    m_rows = 0;
    return false;
}

// Linear scan; the first name that matches wins.
int PagedQuery::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString PagedQuery::orderBy() const
{
    return orderText(m_statement.order, false);
}

// The condition is wrapped in parentheses so an "or" in it cannot mix with the key condition
// readPage() joins with "and". A blank condition means every row.
QString PagedQuery::whereClause() const
{
    return m_statement.where.trimmed().isEmpty() ? QString()
                                                 : QStringLiteral(" where (") + m_statement.where + QLatin1Char(')');
}

// Count before offset, as the SQL asks: first 10, last 19 give limit 10 offset 10; last before
// first gives limit 0.
QString PagedQuery::rangeSelect(const QString &what, int first, int last, QVariantList *params) const
{
    *params = m_statement.params;
    *params << std::max(0, last - first + 1) << std::max(0, first);
    return QStringLiteral("select ") + what + m_statement.from + whereClause() + QStringLiteral(" order by ") +
           orderBy() + QStringLiteral(" limit ? offset ?");
}

// page = row / m_pageSize, index = row % m_pageSize: with pageSize 128, row 300 is index 44 of
// page 2. Null also when the page came back shorter than expected, e.g. rows deleted since the
// count.
const PagedQuery::Row *PagedQuery::row(int row) const
{
    if (!m_open || row < 0 || row >= m_rows)
        return nullptr;
    const int page = row / m_pageSize;
    auto found = m_pages.constFind(page);
    if (found == m_pages.constEnd()) {
        if (!readPage(page))
            return nullptr;
        found = m_pages.constFind(page);
    }
    const int at = row % m_pageSize;
    return at < found->size() ? &found->at(at) : nullptr;
}

QVariant PagedQuery::value(int row, int field) const
{
    const Row *values = this->row(row);
    return values && field >= 0 && field < values->size() ? values->at(field) : QVariant();
}

// Touches only pages already held; it never reads one.
void PagedQuery::patch(int row, int field, const QVariant &value)
{
    auto page = m_pages.find(row / m_pageSize);
    if (page == m_pages.end() || row % m_pageSize >= page->size())
        return;
    Row &values = (*page)[row % m_pageSize];
    if (field >= 0 && field < values.size())
        values[field] = value;
}

// Each term gets a leading comma, so the list appends straight after selectList.
QString PagedQuery::keyList() const
{
    QString keys;
    for (const PagedOrderTerm &term : m_statement.order)
        keys += QLatin1Char(',') + term.expression;
    return keys;
}

QString PagedQuery::orderClause(bool reversed) const
{
    return m_statement.order.isEmpty() ? QString() : QStringLiteral(" order by ") + orderText(m_statement.order, reversed);
}

bool PagedQuery::fetch(const QString &sql, const QVariantList &params, QVector<Row> *rows, QStringList *fields) const
{
    QSqlQuery query(DataConnection());
    // Forward-only because the rows are read once, in order.
    query.setForwardOnly(true);
    if (!prepareAndBind(query, sql, params) || !query.exec()) {
        m_error = query.lastError().text();
        return false;
    }
    // Each row: the fields, then the values of the order's terms (its key).
    const int width = query.record().count();
    if (fields) {
        const QSqlRecord record = query.record();
        fields->clear();
        // The last order.size() columns are the key, so they are left out of the names.
        for (int i = 0; i < width - int(m_statement.order.size()); ++i)
            *fields << record.fieldName(i);
    }
    while (query.next()) {
        Row values(width);
        for (int i = 0; i < width; ++i)
            values[i] = query.value(i);
        *rows << values;
    }
    return true;
}

bool PagedQuery::readPage(int page) const
{
    const int first = page * m_pageSize;
    // The last page may be short: 300 rows, page 2 gives first 256, size 44; a page at or past the
    // end reads nothing.
    const int size = std::min(m_pageSize, m_rows - first);
    if (size <= 0)
        return false;
    const int keyCount = int(m_statement.order.size());
    const int fields = int(m_fields.size());

    // Where to start: the statement's start or end, or the edge of a page
    // read already; the fewest rows skipped wins.
    struct Start {
        qint64 skip = 0;
        bool reversed = false;
        int anchor = -1; // page whose edge row gives the key
    } best{first, false, -1};
    // The rows after this page; a reversed read skips these. With 300 rows and page 1 (first 128),
    // fromEnd is 44, fewer than 128, so the page is read backwards from the end.
    const qint64 fromEnd = qint64(m_rows) - (first + size);
    // The end is known only once the rows are counted.
    if (keyCount > 0 && m_countKnown && fromEnd < best.skip)
        best = {fromEnd, true, -1};
    // Without order terms there are no keys to start from and no order to reverse, so only the
    // plain offset is used.
    if (keyCount > 0) {
        for (auto it = m_pages.constBegin(); it != m_pages.constEnd(); ++it) {
            const int other = it.key();
            if (it->isEmpty() || other == page)
                continue;
            // From an earlier page, the rows between its end and this page's start; from a later
            // one, the rows between this page's end and its start. For page 5 both page 3 and page
            // 7 give 128.
            const qint64 skip = other < page ? qint64(page - other - 1) * m_pageSize
                                             : qint64(other) * m_pageSize - (first + size);
            // Strict comparison: on a tie the statement's start, then its end, then the first page
            // found keeps the place.
            if (skip >= 0 && skip < best.skip)
                best = {skip, other > page, other};
        }
    }

    QVariantList params = m_statement.params;
    QString where = whereClause();
    if (best.anchor >= 0) {
        const QVector<Row> &anchor = m_pages.value(best.anchor);
        // Reading forward from an earlier page starts after its last row; reading backwards from a
        // later page starts before its first row. The key values sit after the fields.
        const Row &edge = best.reversed ? anchor.first() : anchor.last();
        QVariantList keys;
        for (int i = 0; i < keyCount; ++i)
            keys << edge.value(fields + i);
        QVariantList keyParams;
        const QString key = afterKey(m_statement.order, best.reversed, keys, &keyParams);
        params << keyParams;
        where = where.isEmpty() ? QStringLiteral(" where ") + key : where + QStringLiteral(" and ") + key;
    }
    // Parameters follow the ? marks: the statement's, the key's, then limit and offset.
    params << size << best.skip;
    QVector<Row> rows;
    if (!fetch(QStringLiteral("select ") + m_statement.selectList + keyList() + m_statement.from + where +
                   orderClause(best.reversed) + QStringLiteral(" limit ? offset ?"),
               params, &rows))
        return false;
    // A reversed read comes back last row first; flipping it gives the page in the shown order.
    if (best.reversed)
        std::reverse(rows.begin(), rows.end());

    // The page asked for is not held yet, so it is never the one removed; on equal distance the
    // first page found goes.
    if (m_pages.size() >= MaxPages) {
        // The page farthest from this one goes.
        int farthest = -1;
        int distance = -1;
        for (auto it = m_pages.constBegin(); it != m_pages.constEnd(); ++it) {
            if (std::abs(it.key() - page) > distance) {
                distance = std::abs(it.key() - page);
                farthest = it.key();
            }
        }
        m_pages.remove(farthest);
    }
    m_pages.insert(page, rows);
    return true;
}

// ---- counting on a thread of its own ----

namespace {

// The threads the counts run on. They stay for the next count: starting a
// thread for each count (its stack and memory mapped while the window draws
// its first page) held the window's thread up for as long again as the
// drawing took. The application waits for the counts still running as it
// ends, so that no count outlives the database driver, and ends the threads.
QThreadPool *CountThreads = nullptr;

// Registered as a post routine, so it runs as the application object goes; deleting the pool waits
// for the counts still running.
void endCounts()
{
    delete CountThreads; // waits for the counts on their way
    CountThreads = nullptr;
}

QThreadPool &countThreads()
{
    // Made on the first count only, so the post routine is added once; an expiry timeout of -1
    // keeps idle threads for good.
    if (!CountThreads) {
        CountThreads = new QThreadPool;
        CountThreads->setExpiryTimeout(-1);
        qAddPostRoutine(endCounts);
    }
    return *CountThreads;
}

} // namespace

// The path is read on the calling thread. Each count gets its own connection name from the atomic
// serial, because a Qt connection is looked up by name and belongs to the thread that made it.
void CountInBackground(const QString &countSelect, const QVariantList &params, QObject *context,
                       std::function<void(bool ok, int rows)> done)
{
    const QString path = DataConnection().databaseName();
    static QAtomicInt serial;
    const QString name = QStringLiteral("pravik-count-") + QString::number(serial.fetchAndAddRelaxed(1));
    QPointer<QObject> guard(context);
    countThreads().start([path, name, countSelect, params, guard, done] {
        bool ok = false;
        int rows = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            // Waits up to 5000 ms while the file is locked, and opens it read-only.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery count(db);
                if (prepareAndBind(count, countSelect, params) && count.exec() && count.next()) {
                    rows = count.value(0).toInt();
                    ok = true;
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        // Queued on the application object, the callback runs on the main thread's event loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, ok, rows] {
                // Checked on the main thread, where context is destroyed, so a context gone since
                // the count started gets no call.
                if (guard)
                    done(ok, rows);
            },
            Qt::QueuedConnection);
    });
}

// ---- PagedTableModel ----

bool PagedTableModel::open(const PagedQuery::Statement &statement)
{
    // The reset around the query's open makes views drop the rows and columns they knew.
    beginResetModel();
    const bool ok = m_query.open(statement);
    endResetModel();
    return ok;
}

void PagedTableModel::clear()
{
    beginResetModel();
    m_query.clear();
    endResetModel();
}

// A flat table: a valid parent has no children.
int PagedTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_query.rowCount();
}

int PagedTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_query.fieldNames().size());
}

// Only the display and edit roles carry values, as the query returns them.
QVariant PagedTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return m_query.value(index.row(), index.column());
}

QVariant PagedTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        // A caption from setHeaderData() wins over the field name; a section past the fields gives
        // an empty value.
        const auto caption = m_captions.constFind(section);
        if (caption != m_captions.constEnd())
            return *caption;
        return m_query.fieldNames().value(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool PagedTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0)
        return false;
    // Captions stay across open() and clear().
    m_captions.insert(section, value);
    emit headerDataChanged(orientation, section, section);
    return true;
}
