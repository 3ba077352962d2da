/*
 * Returns the sqlite3 pointer held in a Qt driver's handle, or null when the driver is missing or
 * not SQLite.
 */
#include "rawsqlite.h"

#include <QSqlDriver>
#include <QVariant>

sqlite3 *RawSqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(handle.data());
    return nullptr;
}
