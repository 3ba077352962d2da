#pragma once
// What the writers of the send records share beneath recordwriter.h and
// sendjournal.h: the record writer (recordwriter.cpp), the send journal
// (sendjournal.cpp) and the personalised records (personalrecords.cpp): the
// paths of the recovery and journal files, a savepoint around a whole save,
// bound statements, the insert of recipient rows, the removal of what a record
// replaces, the MMS frames row, and the key that ties stored records to the
// send journal they came from, so that no journal is stored twice (a program
// killed after it stored a journal's records and before the journal went).
// Other callers go through recordwriter.h and sendjournal.h.
//
// Main thread only.
#include "data/rawsqlite.h"
#include "send/recordwriter.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <sqlite3.h>

namespace RecordStore {

// A batch went unanswered since the last record the engine saved: the next
// saved send record is the one that holds it.
extern bool UnconfirmedBatchPending;

// The path of a recovery or journal file in the program folder.
QString SendFile(const QString &name);
// Writes a recovery file: GBK lines ending with CR LF, owner-only.
bool WriteLines(const QString &name, const QStringList &lines);
// The lines of a recovery file (GBK); none when it cannot be read.
QStringList ReadLines(const QString &name);

QVariant TextOrNull(const QString &text);
QVariant NullInt();
// Runs sql with the values bound in order; false on a database error.
bool Exec(QSqlDatabase db, const QString &sql, const QVariantList &params = {});

// The Class column of a record of a multimedia sender (0 for an SMS).
int RecordClassOf(const TRecordSender &sender);

// The id the next record gets at least (every record there is has a smaller
// one); 0 on a database error.
qint64 NextRecordId(QSqlDatabase db);

// The key of the send journal running now, once: the first send record
// saved after the journal began (after JournalPartRecord named the part, in
// a whole SMS send's journal) takes it (also when that save fails), so
// that no later record does; empty when no journal runs.
QString TakeJournalKey();
// Notes, inside the caller's transaction, that the records of the journal
// key are stored, the first of them with the id `first` (or later ones).
// True at once for an empty key; false on a database error.
bool StoreJournalKey(QSqlDatabase db, const QString &key, qint64 first);

// A transaction around the whole save: everything or nothing. It nests
// inside a transaction the caller may hold (as a savepoint); otherwise it is
// a transaction of its own, so that the pages the save writes need no
// savepoint's bookkeeping.
class SaveScope {
public:
    explicit SaveScope(QSqlDatabase db) : m_db(db)
    {
        sqlite3 *handle = m_db.isOpen() ? RawSqliteHandle(m_db) : nullptr;
        m_nested = handle && !sqlite3_get_autocommit(handle);
        QSqlQuery q(m_db);
        m_open = handle && q.exec(m_nested ? QStringLiteral("SAVEPOINT recordwriter") : QStringLiteral("BEGIN"));
    }
    ~SaveScope()
    {
        if (m_open && !m_done) {
            QSqlQuery q(m_db);
            if (m_nested) {
                q.exec(QStringLiteral("ROLLBACK TO recordwriter"));
                q.exec(QStringLiteral("RELEASE recordwriter"));
            } else {
                q.exec(QStringLiteral("ROLLBACK"));
            }
        }
    }
    SaveScope(const SaveScope &) = delete;
    SaveScope &operator=(const SaveScope &) = delete;
    bool open() const { return m_open; }
    bool commit()
    {
        QSqlQuery q(m_db);
        m_done = q.exec(m_nested ? QStringLiteral("RELEASE recordwriter") : QStringLiteral("COMMIT"));
        return m_done;
    }

private:
    QSqlDatabase m_db;
    bool m_nested = false;
    bool m_open = false;
    bool m_done = false;
};

// One recipient row as it goes into tSMSListsChild.
// Texts are kept as the UTF-8 bytes the database stores.
struct ChildRow {
    QByteArray phone;
    QByteArray contactName;
    qint64 contactId = 0;
    bool hasContactId = false;
    QByteArray errorCode; // empty = delivered
};

// The contact id of a recipient row of the staging table r as the record
// takes it (an integer, or a text of digits; any other value is Null): an
// expression over r.contactid.
extern const char RowContactId[];

// The contact the contact book holds for a number (the first contact whose
// ContactMobil1 it is), as a record names the one recipient of a received
// or prepared message: one statement prepared once.
class ContactLookup {
public:
    explicit ContactLookup(QSqlDatabase db);
    // The contact of row.phone into row (none: no id, an empty name). False
    // on a database error.
    bool find(ChildRow *row);

private:
    RawStatement m_find;
};

// The inserts of the recipient rows: one statement prepared once, straight on
// the driver's handle (the rows of a large send are many).
class ChildInserter {
public:
    explicit ChildInserter(QSqlDatabase db);
    bool ok() const { return m_insert.ok(); }
    // sendTime: UTF-8, empty for none; a failed row carries none.
    bool insert(qint64 smsId, const ChildRow &row, const QByteArray &sendTime);

private:
    RawStatement m_insert;
};

// Removes what a new record replaces, the earlier record smsId: a draft
// saved again, or a draft sent, replaces it wholly; a send with
// KeepSentRows (a resend of its failed rows) removes its failed rows and
// keeps it with its delivered ones (also those the monthly archive moved
// into the table of its send month), its counts then those of the rows it
// keeps, or removes it when no row is left. Its rows in doubt
// (InDoubtErrorCode) go only when the query `numbers` (one column, empty:
// every row) selects their number: the new record holds them. False on a
// database error.
bool ReplaceEarlierRecord(QSqlDatabase db, int smsId, bool draft, bool keepSentRows, const QString &numbers);
// The records ids give up their failed rows of the numbers that the query
// `numbers` selects (one column): a new record holds those numbers now. Each
// keeps its other rows, counted again, or goes when none is left. False on
// a database error.
bool TakeOverFailedRows(QSqlDatabase db, const QList<int> &ids, const QString &numbers);

// The frames row (tSMScxLists) of the MMS record id.
bool InsertMmsFrames(QSqlDatabase db, qint64 id, const std::array<TMmsFrame, 5> &frames);

} // namespace RecordStore
