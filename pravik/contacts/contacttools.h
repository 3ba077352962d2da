#pragma once
// The contact book's tools as plain code (no widgets): the duplicate filter
// and the number clean-up of the contact list, copying and moving marked
// contacts between groups, the export of whole groups, the grid views and
// the user fields, the columns of the second and third mobile numbers and
// the caption of the special date.
//
// Every tool works on the group shown (8 = all contacts) and is set-based
// SQL; each change of more than one statement runs in one transaction, so a
// failure leaves the tables as they were. Column names are checked against
// TableContacts; values go in as bound parameters.
#include "data/gridexport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace ContactTools {

// ---- duplicates and numbers ----

struct ColumnChoice {
    QString column;
    QString caption;
};
// The columns the duplicate filter offers: the rows of view 66 in position
// order whose column names contain none of "date", "birthday", "remark", "bool".
QList<ColumnChoice> DuplicateColumns();

// Marks the duplicates of column in the scope: for each value that occurs
// more than once, every contact but the one with the lowest ContactID. The
// others of the scope, and the contacts whose value is empty, are left
// unmarked; marks outside the scope stay. False on an unknown column or failure.
bool MarkDuplicates(int groupId, const QString &column);

// Marks the contacts of the scope whose ContactMobil1 is not valid, after
// clearing the scope's marks. kind 1: neither a mobile number (11 characters
// starting "13", "15" or "18") nor a PHS number ("0" and 11 or 12
// characters); 2: not a mobile number; 3: not a PHS number. Also marked: a
// number that is not a 64-bit integer. A contact without number is never marked.
bool MarkInvalidNumbers(int groupId, int kind);

struct PrefixFixes {
    bool ok = false;
    qint64 removed86 = 0; // "+86" taken off a 14-character number
    qint64 added0 = 0;    // "0" put before a number of digits beginning "10" or above "1"
    qint64 removed0 = 0;  // "0" taken off a 12-character "013", "015" or "018" number
};
// The three prefix corrections over the scope, in that order, in one transaction.
PrefixFixes FixNumberPrefixes(int groupId);

// The number without "-", "(" and ")".
QString StripNumberPunctuation(const QString &number);
// Called after each row (1-based) of the scope with the rows and the numbers fixed so far.
using RowProgress = std::function<void(qint64 row, qint64 total, qint64 fixed)>;
// Removes "-", "(" and ")" from the numbers of the scope, row by row, in one
// transaction; returns the numbers changed, -1 on failure (nothing changed).
qint64 StripPunctuationInScope(int groupId, const RowProgress &progress = {});

// ---- groups ----

// The marked contacts of the scope join each target group (8, the contact
// root, takes none) unless they are members already. One transaction.
bool CopyMarkedToGroups(int shownGroup, const QList<int> &targets);
// As the copy; then the marked contacts leave the group shown unless it is
// one of the targets (nothing leaves the contact root), and every mark is
// cleared. One transaction.
bool MoveMarkedToGroups(int shownGroup, const QList<int> &targets);

struct ExportColumn {
    QString column;  // TableContacts column
    QString caption; // title in the first row
};
// One sheet "sheet1": the captions, then the members of each group in the
// order given (a contact in two groups is written twice).
GridExport::Result ExportGroups(const QString &path, const QList<int> &groups, const QList<ExportColumn> &columns);

// ---- grid views ----

struct ViewRow {
    QString column;
    QString caption;
    bool visible = false;
    int position = 0;
};
// The rows of a view in colPosition order, at most 70.
QList<ViewRow> LoadView(int viewId);
// tParamSet "defaultview" as a number; 66 when missing.
int DefaultViewId();
// Why the shown captions cannot be saved ("显示字段不能为空!", ...); empty when they can.
QString CheckShownFields(const QStringList &shownCaptions);
// Rewrites the view: the shown rows at positions 1..n, visible, then the
// hidden rows at 1..m, hidden; the stored column widths are dropped. One transaction.
bool SaveView(int viewId, const QList<ViewRow> &shown, const QList<ViewRow> &hidden);

// ---- user fields ----

// The characters a user field's name may not hold, and the keys the grid swallows.
bool IsValidShowName(const QString &name);
bool IsSwallowedKey(QChar c);
// Takes every user field out of every view, then appends each active one
// (DefineField in table order) at the end of every view of tGridViewSet,
// visible, under its ShowName. One transaction.
bool ApplyUserFieldsToViews();

// ---- second and third mobile numbers, special date ----

// The captions of the user text columns of view 66 (position order), then "".
QStringList ExtraMobileChoices();
// tParamSet sTel1 / sTel2 (memo SysSet).
QString ExtraMobileSetting(const QString &name);
bool SaveExtraMobileColumns(const QString &second, const QString &third);
// The caption of SpecialDate in view 66.
bool RenameSpecialDate(const QString &caption);

} // namespace ContactTools
