#pragma once
// The SQLite interface's handle of a connection, for the loops over many rows
// (one statement prepared once, no value copies); null for another driver.
#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;
sqlite3 *RawSqliteHandle(const QSqlDatabase &db);

// A statement prepared once on the SQLite interface, finalized when it goes.
class RawStatement {
public:
    RawStatement(sqlite3 *db, const char *sql);
    ~RawStatement();
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;

    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt *get() const { return m_stmt; }

    // Binds the bytes without a copy: they must live until the next step. A
    // null array binds "" (not null).
    void bindText(int index, const QByteArray &bytes);
    // A temporary would be gone before the step reads it.
    void bindText(int index, QByteArray &&bytes) = delete;
    void bindInt(int index, qint64 value);
    void bindNull(int index);
    // One step; true for a row. reset() ends the statement (and the read
    // transaction it may hold).
    bool next();
    void reset();
    // Runs a statement that returns no rows and resets it; true when it ran.
    bool run();
    // The rowid of the last row its connection inserted.
    qint64 lastInsertId() const;

    // Columns of the current row.
    qint64 integer(int column) const;
    QString text(int column) const;
    // The text's UTF-8 bytes, valid until the next step.
    const char *bytes(int column, int *size) const;
    bool isNull(int column) const;

    // True when the last step ended with the statement done (no error).
    bool done() const { return m_last == 101; }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_last = 0;
};
