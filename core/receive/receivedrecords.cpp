/*
 * Stores received messages through the raw SQLite handle of a Qt connection inside one savepoint.
 * store runs the prepared record insert once per message and collects each rowid, then fills the
 * sender rows for the whole id range with one statement. A failure rolls the savepoint back and
 * empties the ids.
 */
#include "receive/receivedrecords.h"

#include "data/rawsqlite.h"
#include "send/recordwriter.h"

#include <sqlite3.h>

namespace {

// The bound parameters are key, sender, text, time and part count. The recipient count 1, type 2,
// save flag 1 and error count 0 are fixed.
const char InsertRecord[] =
    "INSERT INTO tSMSLists (ServiceNo, MobileListcount, MobilePhone, SMSContent, Sendtime, SMSType, Save, SMSCount, "
    "SMSErrCount) VALUES (?1, 1, ?2, ?3, ?4, 2, 1, ?5, 0)";

// The sender row of each record: delivered at the record's time, named by
// the sender's first contact.
const char InsertSenderRows[] =
    "INSERT INTO tSMSListsChild (smsId, contactId, contactName, phone, errorCode, dSendTime) "
    "SELECT l.SMSId, c.ContactID, coalesce(CAST(c.ContactName AS TEXT), ''), coalesce(l.MobilePhone, ''), '', "
    "l.Sendtime FROM tSMSLists AS l LEFT JOIN TableContacts AS c ON c.ContactID = "
    "(SELECT t.ContactID FROM TableContacts AS t WHERE t.ContactMobil1 = l.MobilePhone ORDER BY t.ContactID LIMIT 1) "
    "WHERE l.SMSId BETWEEN ?1 AND ?2 ORDER BY l.SMSId";

// A text as the record writer binds it: a null text is NULL.
struct BoundText {
    QByteArray bytes;
    bool null = false;
    // Only the time passes emptyIsNull, so an empty time is stored as NULL while an empty key,
    // sender or text is stored as ''.
    explicit BoundText(const QString &text, bool emptyIsNull = false)
        : bytes(text.toUtf8()), null(text.isNull() || (emptyIsNull && text.isEmpty()))
    {
    }
    void bind(RawStatement &statement, int index) const
    {
        if (null)
            statement.bindNull(index);
        else
            statement.bindText(index, bytes);
    }
};

} // namespace

struct ReceivedRecordWriter::Impl {
    sqlite3 *db;
    RawStatement record;
    RawStatement senderRows;

    explicit Impl(sqlite3 *handle) : db(handle), record(handle, InsertRecord), senderRows(handle, InsertSenderRows) {}
    // False when the handle is missing or either statement failed to prepare; store then returns
    // false before it opens the savepoint.
    bool ok() const { return db && record.ok() && senderRows.ok(); }
    bool exec(const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    bool insert(const TReceivedMessage &m)
    {
        const BoundText key(m.ServiceNo);
        const BoundText sender(m.MobilePhone);
        const BoundText text(m.SMSContent);
        const BoundText time(m.SendTime, true);
        key.bind(record, 1);
        sender.bind(record, 2);
        text.bind(record, 3);
        time.bind(record, 4);
        // At least 1, even when the part count of the text comes out as 0.
        record.bindInt(5, qMax(1, SmsPartCount(m.SMSContent, false)));
        return record.run();
    }
};

ReceivedRecordWriter::ReceivedRecordWriter(QSqlDatabase db) : d(std::make_unique<Impl>(RawSqliteHandle(db))) {}

ReceivedRecordWriter::~ReceivedRecordWriter() = default;

bool ReceivedRecordWriter::store(const QList<TReceivedMessage> &messages, QList<qint64> *ids)
{
    ids->clear();
    // An empty batch succeeds without touching the database and leaves ids empty.
    if (messages.isEmpty())
        return true;
    if (!d->ok() || !d->exec("SAVEPOINT receivedrecords"))
        return false;
    bool ok = true;
    for (const TReceivedMessage &m : messages) {
        ok = d->insert(m);
        if (!ok)
            break;
        ids->append(sqlite3_last_insert_rowid(d->db));
    }
    if (ok) {
        // ids are appended in insert order. With three messages given rowids 41, 42 and 43, the
        // sender rows are inserted for 41 through 43.
        d->senderRows.bindInt(1, ids->first());
        d->senderRows.bindInt(2, ids->last());
        ok = d->senderRows.run() && d->exec("RELEASE receivedrecords");
    }
    if (!ok) {
        // A failed commit may have ended the transaction already.
        if (!sqlite3_get_autocommit(d->db)) {
            d->exec("ROLLBACK TO receivedrecords");
            d->exec("RELEASE receivedrecords");
        }
        ids->clear();
    }
    return ok;
}
