#pragma once
// The statements of the contact grid and the model that shows them.
//
// A grid view (tGridViewSetFields) names the columns; the statement selects,
// in this order:
//   0 selected              caption "选择", the mark (a check box)
//   1 序号                  the contact id under that alias; shown as the row's position
//   2 Contactid             hidden
//   3 .. n+2                the view's visible columns in colPosition order,
//                           captioned with their displayName; Remark cut to
//                           255 characters unless it is the first of them
//   last five               bReadonly1..bReadonly5, hidden
// for the members of one group, or for all contacts, optionally only the
// contacts whose value in the duplicate column occurs more than once.
//
// View columns and the duplicate column are checked against the real columns
// of TableContacts; the group id goes in as a bound value.
#include "data/pagedquery.h"
#include "data/textroutines.h" // ContainsPattern

#include <QSqlQueryModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

struct GridColumn {
    QString column;  // as TableContacts spells it
    QString caption; // displayName
};

// What the grid shows: a group (8 = all contacts), the duplicate filter, and
// optionally only the contacts whose searchColumn contains searchText (taken
// literally: quotes, "%" and "_" are plain characters; letters match without
// regard to case). An empty or unknown searchColumn searches nothing.
struct GridScope {
    int groupId = 8;
    bool dupFilterOn = false;
    QString dupColumn = QStringLiteral("ContactMobil1");
    QString searchColumn;
    QString searchText;
};

// One statement, split so that the model can page it and find a contact's row.
struct GridStatement {
    QString selectList;   // what follows "select "
    QString fromWhere;    // " from ... where ..."
    QVariantList params;  // the bound values of fromWhere, in order
    QString order;        // the order terms (no "order by")
    QString key;          // the order's last term, the contact's id (no two rows share it)
    // The count of the rows, with the same bound values; empty for
    // "select count(*)" + fromWhere.
    QString countSelect;
    QStringList fields;   // result field names, in select order
    QStringList captions; // column captions, in select order
    QStringList columns;  // the TableContacts column of each field
    int viewColumns = 0;  // n
    bool remarkCut = false;
    bool isValid() const { return !fields.isEmpty(); }
    // The whole statement: "select " + selectList + fromWhere + " order by " + order.
    QString text() const;
};

namespace GridQueries {

constexpr int MaxViewColumns = 70;
constexpr int FirstViewColumn = 3;
constexpr int LockColumns = 5;

// The visible rows of a view in colPosition order, at most 70, skipping rows
// that name no column of TableContacts.
QList<GridColumn> VisibleColumns(int viewId);

// The statement for the columns and the scope. Without visible columns the
// statement lists the fixed columns only.
GridStatement Build(const QList<GridColumn> &columns, const GridScope &scope);

// The stored column widths (tParamSet ContactWidth, memo SysSet) by column
// index; entries that are not numbers are skipped as -1.
QList<int> StoredWidths();
// Replaces ContactWidth with the widths joined by ",".
bool SaveWidths(const QList<int> &widths);

// Stores a new order of a view's visible columns (names in grid order): the
// visible rows named take, in that order, the positions they held before, so
// the hidden rows and the rows not named keep theirs and no row is lost. The
// contact grid writes a column move back to the view shown this way.
bool SaveColumnOrder(int viewId, const QStringList &columns);


// The name of a group the contact belongs to (the first found); empty for a
// contact without group.
QString GroupNameOfContact(int contactId);

} // namespace GridQueries

// The contact grid's model. It keeps the query's field list (record()) as a
// query model does, but reads the rows page by page, each page from the key
// of a neighbouring one (PagedQuery), so only the rows the view shows are
// read. The first page shows without waiting for the row count: a statement
// of more rows than a page is counted on a thread of its own, the rest of the
// rows join when the count is in (rowsCounted()), and settledRowCount() waits
// for it where a command needs every row. Column 0 is a
// check box that writes `selected` at once; view columns other than yes/no
// ones, the cut Remark and the fixed columns can be edited and are written at
// once (an empty text stores null).
class ContactGridModel : public QSqlQueryModel {
    Q_OBJECT
public:
    explicit ContactGridModel(QObject *parent = nullptr);

    // Runs the statement (the sort is kept when its column is still there).
    // False, with lastError() set and no rows, when the statement fails.
    bool open(const GridStatement &statement);
    // Reads the same statement again (rows and count).
    bool reload();
    // No rows, no fields.
    void clear() override;
    const GridStatement &statement() const { return m_statement; }
    QString lastErrorText() const { return m_error; }

    // Sort by a column: 0 none, 1 ascending, 2 descending; ties by ContactID.
    enum SortState { Unsorted = 0, Ascending = 1, Descending = 2 };
    void setSort(int column, SortState state);
    int sortColumn() const { return m_sortColumn; }
    SortState sortState() const { return m_sortState; }
    bool isSortable(int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Whether every row is counted; rowCount() is the first page's until then.
    bool countKnown() const { return m_query.countKnown(); }
    // The count of every row, counted now when the count is still on its way.
    Q_INVOKABLE int settledRowCount();
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;

    // The field's column (without regard to case); -1 when absent.
    int fieldIndex(const QString &name) const;
    QString fieldName(int column) const { return m_statement.fields.value(column); }
    bool isReadOnly(int column) const;
    // The stored value of a field of a row (null outside the rows).
    QVariant value(int row, int column) const;
    int contactIdAt(int row) const;
    bool isMarked(int row) const;
    // The row (0-based) that shows the contact; -1 when it is not shown.
    int rowOfContact(int contactId);
    // A subquery (with its bound values) of the ContactIDs of rows first..last
    // (0-based, both included) in the order shown.
    QString rowsSubquery(int first, int last, QVariantList *params) const;
    // Writes the mark of a row and shows it.
    bool setMarked(int row, bool marked);

    static constexpr int PageSize = 128;

signals:
    // A mark was written through the model.
    void markChanged();
    // The count of the rows came in (the rows past the first page joined).
    void rowsCounted();

private:
    QString orderTerms() const;
    QString countSelect() const;
    QList<PagedOrderTerm> orderList() const;
    const QVector<QVariant> *rowValues(int row) const;
    bool readFirstPage();
    void countRows();
    void takeCount(int rows);

    GridStatement m_statement;
    int m_rows = 0;
    int m_sortColumn = -1;
    SortState m_sortState = Unsorted;
    int m_generation = 0; // a count of an older statement is not taken
    QString m_error;
    PagedQuery m_query{PageSize};
};
