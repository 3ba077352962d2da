#pragma once
// The SQLite interface's handle of a connection, for the loops over many rows
// (one statement prepared once, no value copies); null for another driver.
#include <QSqlDatabase>

struct sqlite3;
sqlite3 *RawSqliteHandle(const QSqlDatabase &db);
