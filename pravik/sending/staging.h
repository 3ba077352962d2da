#pragma once
// The recipient staging table tempMobileAll (phone, contactname, contactid,
// iType): every recipient chooser fills it and every sender reads it.
//
// Rules that every writer here keeps:
//  - A number is first cleaned of white space (spaces, tabs, line breaks,
//    the ideographic space U+3000). Every other character stays: the table
//    also holds the e-mail sender's addresses and the fax sender's numbers,
//    and the compose window's filters drop the rows that are not valid.
//  - A number that is empty after cleaning is not staged.
//  - One row per number: a number already in the table is not inserted
//    again; among the rows staged by one call, one row per distinct number
//    goes in, with the largest contact name and the largest contact id
//    given for that number (each taken on its own).
//  - iType is 1 when the number's first character is "0", else 0; the
//    lists of the fax, MMS, mail and voice senders leave it empty (typed
//    false), as those senders never read it.
//  - A typed number without a contact gets the name "" and the id 0.
//
// Duplicates are found by the database, so that a list of any length takes
// no more memory than a few of its rows. Without a progress watcher each row
// goes straight into tempMobileAll through one prepared statement that
// inserts a number the table does not hold yet (its index on the number
// finds it); a number met again in the same call updates the row the call
// made. With a watcher the rows are merged first in a table of the
// connection's temporary database (a unique index on the number), so that
// the count of new rows is known, and the new ones then move into
// tempMobileAll a progress step at a time, in the order they first
// appeared. Either way the call runs inside one savepoint (within the
// caller's transaction when one is open on the connection).
//
// The staging calls return the number of rows inserted, or -1 after the box
// "操作失败" when the database failed (nothing of that call is kept then).
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QWidget;

struct StagedRecipient {
    QString phone;
    QString name;
    qint64 contactId = 0;
    bool typed = true; // iType from the number; false leaves it empty
};

// Called every StagingProgressStep inserted rows with the rows inserted so
// far and the number of new rows; returning false stops the call, which keeps
// the rows inserted until then.
using StagingProgress = std::function<bool(int done, int total)>;
constexpr int StagingProgressStep = 1000;

// The number as it is staged: white space removed.
QString CleanStagedNumber(const QString &phone);
// iType of a (cleaned) number: 1 when it starts with "0", else 0.
int StagedNumberType(const QString &phone);

// Gives the rows of a call one at a time: fills *row and returns true, or
// returns false after the last one.
using StagedRowSource = std::function<bool(StagedRecipient *row)>;

int StageRecipientRows(const StagedRowSource &next, const StagingProgress &progress = {});
int StageRecipients(const QList<StagedRecipient> &rows, const StagingProgress &progress = {});
int StageNumber(const QString &phone, const QString &name = QString(), qint64 contactId = 0);
// Typed or imported numbers without contacts.
int StageNumbers(const QStringList &phones, const StagingProgress &progress = {});
// The numbers of a staging file (see StagingFileNumbers), read a line at a
// time as they go in, staged as StageNumbers stages them. The file must be
// ok(). When a read fails (file.failed() afterwards) nothing of the file is
// kept and -1 comes back without a box: the caller, who knows the file,
// tells the user.
class StagingFileNumbers;
int StageFileNumbers(StagingFileNumbers &file, const StagingProgress &progress = {});
// tempMobileAll := the rows that stage() stages (one of the calls above);
// without withType their iType is left empty. One unit: when stage() gives
// -1 or the database fails, the table is left as it was and false comes
// back (a database failure of its own shows "操作失败").
bool ReplaceStagedRows(const std::function<int()> &stage, bool withType = true);
// The rows of a select whose columns are the number, then optionally the
// contact name and the contact id; values go in as bound "?" parameters.
int StageQueryRows(const QString &select, const QVariantList &params = {}, const StagingProgress &progress = {},
                   bool typed = true);

// The columns of TableContacts as the database declares them.
struct ContactTableColumn {
    QString name;
    QString type; // declared type, upper case ("TEXT", "INTEGER", "DATETIME", ...)
};
QList<ContactTableColumn> ContactTableColumns();
// The TableContacts column of that name (any case) as the table spells it;
// empty when there is no such column.
QString ContactColumnName(const QString &name);

// The phone columns of a hand-over: "ContactMobil1", then the columns whose
// display name (tGridViewSetFields) the settings sTel1 and sTel2 (memo
// SysSet) hold. A setting that is empty, names no display name, or leads to
// no TableContacts column is skipped; a column is listed once.
QStringList RecipientPhoneColumns();

// Stages the column of every contact marked in the chooser (iSselect), with
// the contact's name and id, numbers in ascending order. An unknown column
// stages nothing (0).
int StageMarkedContacts(const QString &column, const StagingProgress &progress = {});

// A sender window is open with the list the user prepares in tempMobileAll
// (the compose window, or a window that lists the table's rows): whoever
// would stage a list of his own in its place (a task's recipients) waits
// until it is closed.
bool SenderHoldsStaging();

// "delete from tempMobileAll": a fresh send starts with it (a drop a
// stopped send left waiting for the old list is forgotten, send/sendstop.h).
bool ClearStaging();
// The rows of tempMobileAll the sender windows list and count: without the
// numbers a send the disk stopped carried out, which leave the table once
// the database takes it (StagedRowsLeft, send/sendstop.h). " where " and
// that condition, after condition (over tempMobileAll's columns) when given.
QString StagedRowsWhere(const QString &condition = QString());
// The rows listed (StagedRowsWhere).
int StagedCount();
// Rows listed with iType 1 (numbers that start with "0").
int StagedFixedLineCount();

// The numbers a send the disk stopped carried out leave tempMobileAll before
// window sends or saves its list (send/sendstop.h); before a send (forSend)
// so do the numbers it kept that are no longer failed in that send's
// records (a box says how many), and the send takes over those records
// (ResumeStoppedSend). refresh shows the list anew when rows went. False
// after "操作失败" and why while the database does not take it (or those
// records still wait in the send journal).
bool SettleStagedAfterStop(QWidget *window, const std::function<void()> &refresh, bool forSend = false);
