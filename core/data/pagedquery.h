#pragma once
// A statement read page by page, sorted by the database, for grids over large
// tables (the contact book holds up to a million rows).
//
// The rows are never all in memory: the row count comes from a count of the
// statement (or, opened without it, is a page's rows until the caller sets
// the count it made elsewhere, e.g. with CountInBackground), and a page
// is read when a row of it is asked for. Pages are read
// by key: the order's values of a neighbouring page's edge row (the last term
// of the order must be unique, e.g. the contact id) start the read, so that
// scrolling costs one page's work per page and not the rows before it. A page
// far from every read page starts from the nearer end of the statement (the
// last page is read backwards from the end). At most MaxPages pages are kept;
// the one farthest from the page asked for goes first.
//
// Values reach SQL only as bound parameters; the statement's text (columns,
// conditions) is the caller's.
#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include <functional>

struct PagedOrderTerm {
    QString expression;  // as it stands in "order by"
    bool descending = false;
};

class PagedQuery {
public:
    struct Statement {
        QString selectList;            // what follows "select "
        QString from;                  // " from ..." without the where clause
        QString where;                 // the condition (no "where"); empty for every row
        QVariantList params;           // bound values of where, in order
        QList<PagedOrderTerm> order;   // its last term tells every row apart
    };
    using Row = QVector<QVariant>;

    static constexpr int DefaultPageSize = 128;
    static constexpr int MaxPages = 64;

    explicit PagedQuery(int pageSize = DefaultPageSize) : m_pageSize(pageSize) {}

    // Reads the field names and the row count; false (no rows, lastError()
    // set) when the statement fails. Without count, one statement reads the
    // first page and one row more instead: no more rows than a page are all
    // the rows (countKnown()), else rowCount() is a page's rows until
    // setRowCount() or recount().
    bool open(const Statement &statement, bool count = true);
    bool countKnown() const { return m_countKnown; }
    // The count made elsewhere; the pages read stay.
    void setRowCount(int rows);
    // "select count(*) ..." of the statement, whose bound values are statement().params.
    QString countSelect() const;
    // No statement, no rows.
    void clear();
    // A new order for the same rows (the pages are read again).
    void setOrder(const QList<PagedOrderTerm> &order);
    // Forgets the pages read (the rows changed in the database); recount
    // also reads the row count again.
    void forgetPages() const;
    bool recount();

    bool isOpen() const { return m_open; }
    const Statement &statement() const { return m_statement; }
    const QStringList &fieldNames() const { return m_fields; }
    // The field's index (without regard to case); -1 when absent.
    int fieldIndex(const QString &name) const;
    int rowCount() const { return m_rows; }
    QString lastError() const { return m_error; }

    // The row's values in select order; null outside the rows or when the
    // read fails.
    const Row *row(int row) const;
    QVariant value(int row, int field) const;
    // Changes a field of a row that is read already (after the caller wrote
    // it to the database); rows not read yet come from the database anyway.
    void patch(int row, int field, const QVariant &value);

    // "a DESC,b": the order terms as they go after "order by".
    QString orderBy() const;
    // The where clause (" where ..." or empty) of the statement.
    QString whereClause() const;
    // A statement of `what` for rows first..last (0-based, both included) in
    // the order shown, with its bound values.
    QString rangeSelect(const QString &what, int first, int last, QVariantList *params) const;

private:
    bool readPage(int page) const;
    // ",term,term": the order's terms, selected after the fields as each row's key.
    QString keyList() const;
    // " order by ..." (reversed when asked), or nothing without an order.
    QString orderClause(bool reversed) const;
    // The rows of a statement (fields, then key); fields gets the field names.
    // False, with m_error set, when it fails.
    bool fetch(const QString &sql, const QVariantList &params, QVector<Row> *rows, QStringList *fields = nullptr) const;

    Statement m_statement;
    QStringList m_fields;
    int m_pageSize;
    int m_rows = 0;
    bool m_open = false;
    bool m_countKnown = true;
    mutable QString m_error;
    mutable QHash<int, QVector<Row>> m_pages;
};

// Counts the rows of "select count(*) ..." with its bound values on a
// connection of its own (read-only, to the program's database file) on one
// of the threads kept for counts, so that the main thread, which calls it,
// goes on meanwhile. done(ok, rows) runs on the main thread, unless context
// is gone by then.
void CountInBackground(const QString &countSelect, const QVariantList &params, QObject *context,
                       std::function<void(bool ok, int rows)> done);

// A read-only grid model over a PagedQuery: one column per field, the
// fields' values as they are stored; header captions can be set.
class PagedTableModel : public QAbstractTableModel {
public:
    explicit PagedTableModel(QObject *parent = nullptr, int pageSize = PagedQuery::DefaultPageSize)
        : QAbstractTableModel(parent), m_query(pageSize)
    {
    }

    // Shows the statement's rows (none when it fails).
    bool open(const PagedQuery::Statement &statement);
    void clear();
    const PagedQuery &query() const { return m_query; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;

private:
    PagedQuery m_query;
    QHash<int, QVariant> m_captions;
};
