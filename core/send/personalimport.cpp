/*
 * Builds personalised send lists. It fills the "<%name%>" markers of a message from a spreadsheet
 * row or from a contact's columns, splits the result into SMS-sized parts and adds one list row
 * per part, each with the signature appended. ImportSheetRows streams a sheet through the reader,
 * skipping the header row and cells that are not phone numbers, and stops when the list bound is
 * reached or when progress asks it to. AppendStagedRecipients walks tempMobileAll and merges each
 * contact's fields, which are chosen by the grid view settings.
 */
#include "send/personalimport.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "data/spreadsheetreader.h"
#include "data/textroutines.h"

#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlQuery>

namespace {

QSqlDatabase Connection()
{
    // Uses DataModule1's connection when the module exists; otherwise it looks the connection up
    // by its registered name.
    return DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase::database(TDataModule1::connectionName());
}

// Replaces each "<%name%>" of text, left to right, by what value gives for
// name; a marker for which value gives a null string stays as it is.
QString ReplaceMarkers(const QString &text, const std::function<QString(const QString &name)> &value)
{
    static const QString open = QStringLiteral("<%");
    static const QString close = QStringLiteral("%>");
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    for (;;) {
        const qsizetype start = text.indexOf(open, pos);
        if (start < 0)
            break;
        // The search for the closing marker starts after the opener, so "<%>" is not a marker,
        // while "<%%>" is one with an empty name.
        const qsizetype end = text.indexOf(close, start + open.size());
        // An unclosed "<%" ends the scan, and the final append copies the rest of the text, the
        // opener included, unchanged.
        if (end < 0)
            break;
        out += QStringView(text).mid(pos, start - pos);
        const QString name = text.mid(start + open.size(), end - start - open.size());
        const QString replacement = value(name);
        // A null replacement keeps the marker and an empty one removes it, so callers choose
        // between the two deliberately.
        if (replacement.isNull())
            out += QStringView(text).mid(start, end + close.size() - start);
        else
            out += replacement;
        // Scanning resumes after the closing marker, so the text of a replacement is never scanned
        // for markers again.
        pos = end + close.size();
    }
    out += QStringView(text).mid(pos);
    return out;
}

} // namespace

int AppendPersonalParts(TPersonalSendList &list, const QString &phone, const QString &text, const QString &signature)
{
    // Numbers starting with 0 are treated as fixed lines and get the PhsSmsLength limit.
    const bool fixedLine = phone.startsWith(QLatin1Char('0'));
    int size = fixedLine ? PhsSmsLength : SmsLength;
    QString block;
    if (!signature.isEmpty()) {
        block = QLatin1Char('[') + signature + QLatin1Char(']');
        // Every part carries the bracketed signature, so its counted length comes out of each
        // part's room. For example, a limit of 70 less a 6-character block leaves 64 for the text.
        size -= SmsCharCount(block);
    }
    QStringList parts;
    SplitByLength(text, parts, size);
    for (const QString &part : std::as_const(parts)) {
        TPersonalRow row;
        // Captions keep counting on from the rows already in the list.
        row.Caption = QString::number(list.Rows.size() + 1);
        row.Phone = phone;
        row.Text = part + block;
        list.Rows << row;
    }
    return int(parts.size());
}

QString MergeSpreadsheetRow(const QString &templateText, const QStringList &headers, const QStringList &cells)
{
    return ReplaceMarkers(templateText, [&](const QString &name) {
        const qsizetype column = headers.indexOf(name);
        if (column < 0)
            return QString();
        const QString cell = cells.value(column);
        // A known header with a missing cell gives an empty string, which removes the marker; an
        // unknown name gives null and the marker stays.
        return cell.isNull() ? QString(QLatin1String("")) : cell;
    });
}

QStringList ReadHeaderRow(TSpreadsheetReader &reader, int sheet, QString *error)
{
    QStringList headers;
    // The callback returns false at once, so only row 0 is read, and headers stay empty for a
    // sheet with no rows.
    const bool ok = reader.readRows(sheet, [&](qint64 row, const QStringList &cells) {
        if (row == 0)
            headers = cells;
        return false;
    });
    if (!ok && error)
        *error = reader.errorString();
    return headers;
}

TSheetImportResult ImportSheetRows(TSpreadsheetReader &reader, const TSheetImport &import, TPersonalSendList &list,
                                   qint64 total, const SheetImportProgress &progress)
{
    TSheetImportResult result;
    const int startRows = int(list.Rows.size());
    const bool ok = reader.readRows(import.sheet, [&](qint64 row, const QStringList &cells) {
        if (row == 0)
            return true;
        // Progress is asked on every 50th row; when it declines, that row is neither counted nor
        // merged.
        if (progress && row % 50 == 0 && !progress(row + 1, total)) {
            result.stopped = true;
            return false;
        }
        ++result.rowsRead;
        const QString phone = cells.value(import.numberColumn).trimmed();
        if (!IsPhoneNumber(phone)) {
            ++result.rowsSkipped;
            return true;
        }
        if (list.Rows.size() >= import.maxListRows) {
            result.listFull = true;
            return false;
        }
        AppendPersonalParts(list, phone, MergeSpreadsheetRow(import.templateText, import.headers, cells),
                            import.signature);
        return true;
    });
    if (!ok)
        result.error = reader.errorString();
    if (list.Rows.size() > import.maxListRows) {
        // The last row's parts went beyond the bound: they stay, the rest was left out.
        result.listFull = true;
    }
    // This counts list rows, that is parts, not spreadsheet rows.
    result.listRowsAdded = int(list.Rows.size()) - startRows;
    return result;
}

QList<TMergeField> ContactMergeFields()
{
    QList<TMergeField> fields;
    QSqlDatabase db = Connection();
    const QSqlRecord table = db.record(QStringLiteral("TableContacts"));
    QSqlQuery query(db);
    // Fields follow ColPosition of grid view 66. Only columns that exist in TableContacts, matched
    // case-insensitively, are kept, under the table's own spelling. A failed query gives no
    // fields.
    if (!query.exec(QStringLiteral(
            "select ColumnName,DisplayName from tGridViewSetFields where GridViewID=66 order by ColPosition ")))
        return fields;
    while (query.next()) {
        const QString column = query.value(0).toString().trimmed();
        for (int i = 0; i < table.count(); ++i) {
            if (table.fieldName(i).compare(column, Qt::CaseInsensitive) == 0) {
                fields << TMergeField{table.fieldName(i), query.value(1).toString()};
                break;
            }
        }
    }
    return fields;
}

QSqlRecord ContactForMerge(int contactId, const QList<TMergeField> &fields)
{
    if (fields.isEmpty())
        return {};
    QStringList columns;
    for (const TMergeField &field : fields)
        columns << QLatin1Char('"') + field.column + QLatin1Char('"');
    QSqlQuery query(Connection());
    query.prepare(QStringLiteral("select ") + columns.join(QLatin1Char(',')) +
                  QStringLiteral(" from tableContacts where ContactID=?"));
    query.addBindValue(contactId);
    if (!query.exec() || !query.next())
        return {};
    return query.record();
}

QString MergeContactFields(const QString &text, const QList<TMergeField> &fields, const QSqlRecord &contact)
{
    return ReplaceMarkers(text, [&](const QString &name) {
        QString value = QLatin1String("");
        // With no contact record, every marker is removed, 性别 included.
        if (contact.isEmpty())
            return value;
        for (int i = 0; i < fields.size(); ++i) {
            if (fields.at(i).display != name)
                continue;
            if (i < contact.count())
                value = FieldToString(contact.value(i));
            break;
        }
        // 性别 becomes 先生 only for 男; any other value, empty included, gives 女士.
        if (name == QStringLiteral("性别"))
            return value == QStringLiteral("男") ? QStringLiteral("先生") : QStringLiteral("女士");
        // Names that match no field give an empty string, so unlike the spreadsheet merge every
        // complete marker is removed.
        return value.isNull() ? QString(QLatin1String("")) : value;
    });
}

int AppendStagedRecipients(TPersonalSendList &list, const QString &text, const QString &signature)
{
    // The fields are read once; each recipient then costs one contact query.
    const QList<TMergeField> fields = ContactMergeFields();
    QSqlQuery query(Connection());
    if (!query.exec(QStringLiteral("select phone, contactid from tempMobileAll")))
        return 0;
    int added = 0;
    while (query.next()) {
        const QString phone = query.value(0).toString();
        bool ok = false;
        int contactId = query.value(1).toInt(&ok);
        // A contactid that is not an integer is looked up as 0.
        if (!ok)
            contactId = 0;
        const QSqlRecord contact = ContactForMerge(contactId, fields);
        // The count is of parts added, not recipients; a failed tempMobileAll query adds nothing
        // and returns 0.
        added += AppendPersonalParts(list, phone, MergeContactFields(text, fields, contact), signature);
    }
    return added;
}
