#pragma once
// Filling the personalised list (personalsend.h): a spreadsheet's rows merged
// into a text template, or the staged recipients' contact records merged into
// the compose window's text. Every merged text is cut into message parts, one
// list row per part, numbered on from the rows already in the list.
//
// Markers are "<%" + name + "%>". They are replaced in one pass over the
// template from left to right, so a cell or contact value that itself holds
// "<%...%>" is never merged again.
#include "send/personalsend.h"

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <functional>

class TSpreadsheetReader;

// ---- Message parts --------------------------------------------------------------------

// Appends the parts of text for phone as list rows: parts of PhsSmsLength
// characters for a number that starts with "0", else SmsLength; with a
// signature every part is followed by "[" + signature + "]" and the part
// size shrinks by that block's length. Returns the rows added.
int AppendPersonalParts(TPersonalSendList &list, const QString &phone, const QString &text,
                        const QString &signature = QString());

// ---- Spreadsheet import -----------------------------------------------------------------

// The template with every "<%" + headers[i] + "%>" replaced by cells[i] (the
// first column of that name); markers of other names stay as they are.
QString MergeSpreadsheetRow(const QString &templateText, const QStringList &headers, const QStringList &cells);

// The texts of the sheet's first row, up to its last cell. Empty (with
// *error set when the sheet cannot be read) when the first row is empty.
QStringList ReadHeaderRow(TSpreadsheetReader &reader, int sheet, QString *error = nullptr);

struct TSheetImport {
    int sheet = 0;
    int numberColumn = 0;       // index into headers
    QStringList headers;        // the first row, as ReadHeaderRow gives it
    QString templateText;
    QString signature;          // empty: no signature block
    int maxListRows = 200000;   // the list is never filled beyond this
};

struct TSheetImportResult {
    qint64 rowsRead = 0;        // data rows handed out by the reader
    qint64 rowsSkipped = 0;     // of them, rows whose number is no phone number
    int listRowsAdded = 0;
    bool stopped = false;       // the progress callback stopped it
    bool listFull = false;      // maxListRows reached: the rest was left out
    QString error;              // the reader's error (rows added before it stay)
};

// Called every 50 rows with the row number (from 1) and the total the sheet
// declares (-1 when unknown); false stops the import.
using SheetImportProgress = std::function<bool(qint64 row, qint64 total)>;

// Rows 2 to the last of the sheet: merged, checked with IsPhoneNumber (rows
// that fail are skipped) and appended in parts.
TSheetImportResult ImportSheetRows(TSpreadsheetReader &reader, const TSheetImport &import, TPersonalSendList &list,
                                   qint64 total = -1, const SheetImportProgress &progress = {});

// ---- Contact fields ---------------------------------------------------------------------

struct TMergeField {
    QString column;   // a column of TableContacts, spelled as the table has it
    QString display;  // the name written between "<%" and "%>"
};
// The merge fields of grid view 66 in their order; names that are no column
// of TableContacts are left out.
QList<TMergeField> ContactMergeFields();
// The contact's values of the fields (bound id); an empty record when there
// is no such contact.
QSqlRecord ContactForMerge(int contactId, const QList<TMergeField> &fields);
// Replaces every marker of text: a field's value from contact (empty when the
// contact is missing or the name is no field); "性别" gives "先生" for "男"
// and "女士" for anything else.
QString MergeContactFields(const QString &text, const QList<TMergeField> &fields, const QSqlRecord &contact);

// One merged text per row of tempMobileAll, appended in parts (signature as
// for AppendPersonalParts). Returns the rows added.
int AppendStagedRecipients(TPersonalSendList &list, const QString &text, const QString &signature);
