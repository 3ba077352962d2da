/*
 * Wraps SQLite's C interface: RawSqliteHandle takes the sqlite3 pointer out of a Qt connection's
 * driver, and RawStatement owns one prepared statement that binds values, steps and reads columns.
 * Values are bound, then next() is called until it returns false (or run() once), then reset()
 * before binding again.
 */
#include "data/rawsqlite.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

// Lets the header compare with 101 without including sqlite3.h.
static_assert(SQLITE_DONE == 101, "RawStatement::done compares with SQLITE_DONE");

sqlite3 *RawSqliteHandle(const QSqlDatabase &db)
{
    // The type name check makes sure the variant holds a sqlite3 pointer before it is cast.
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(handle.data());
    return nullptr;
}

RawStatement::RawStatement(sqlite3 *db, const char *sql)
{
    // A failed prepare leaves m_stmt null, and sqlite3_finalize does nothing for null, so the
    // destructor's call does nothing either.
    if (!db || sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

RawStatement::~RawStatement()
{
    sqlite3_finalize(m_stmt);
}

void RawStatement::bindText(int index, const QByteArray &bytes)
{
    // SQLITE_STATIC makes SQLite read the caller's bytes in place, hence the lifetime rule; a null
    // array binds "" with length 0.
    sqlite3_bind_text(m_stmt, index, bytes.isNull() ? "" : bytes.constData(), int(bytes.size()), SQLITE_STATIC);
}

void RawStatement::bindInt(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void RawStatement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

bool RawStatement::next()
{
    m_last = sqlite3_step(m_stmt);
    return m_last == SQLITE_ROW;
}

void RawStatement::reset()
{
    sqlite3_reset(m_stmt);
}

bool RawStatement::run()
{
    m_last = sqlite3_step(m_stmt);
    // The reset ends the statement at once, so it holds nothing between runs.
    sqlite3_reset(m_stmt);
    return m_last == SQLITE_DONE;
}

qint64 RawStatement::lastInsertId() const
{
    // 0 when the statement never prepared.
    return m_stmt ? sqlite3_last_insert_rowid(sqlite3_db_handle(m_stmt)) : 0;
}

qint64 RawStatement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

const char *RawStatement::bytes(int column, int *size) const
{
    // sqlite3_column_text comes before sqlite3_column_bytes so the size is that of the UTF-8 text;
    // a null column gives a null pointer and size 0.
    const char *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    *size = sqlite3_column_bytes(m_stmt, column);
    return data;
}

QString RawStatement::text(int column) const
{
    int size = 0;
    const char *data = bytes(column, &size);
    // A null column gives an empty string.
    return QString::fromUtf8(data, size);
}

bool RawStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}
