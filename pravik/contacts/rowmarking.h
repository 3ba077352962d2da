#pragma once
// Marks of the contact list: TableContacts.selected, set and cleared by
// set-based statements. The recipient chooser's mark iSselect is never
// touched here.
//
// Group-wide actions work on the group shown (8 = all contacts) and, while
// the duplicate filter is on, only on its duplicate set (the contacts whose
// value in the duplicate column occurs more than once in that scope).
#include "pravik/contacts/gridqueries.h"

#include <QString>
#include <QVariantList>

namespace RowMarking {

// "全选": marks every contact of the scope.
bool MarkAll(const GridScope &scope);
// "反选": inverts the mark of every contact of the scope.
bool InvertAll(const GridScope &scope);
// "全不选": clears every mark of the table.
bool ClearAll();
// "选择无组联系人": clears every mark, then marks the contacts without group.
bool MarkUngrouped();
// Sets or clears the marks of the contacts a subquery of ContactIDs returns.
bool SetMarks(const QString &idSubquery, const QVariantList &params, bool marked);
// Inverts one contact's mark.
bool InvertMark(int contactId);
// The marked contacts of the whole table; 0 with ok false when the count failed.
int CountMarked(bool *ok = nullptr);

// The rows (1-based, both included) that "行上全选"/"行上全不选" (up = true)
// and "行下全选"/"行下全不选" act on from the current row; an empty range
// (first > last) on row 1 and on the last row respectively.
struct RowRange {
    int first = 1;
    int last = 0;
    bool isEmpty() const { return first > last; }
};
RowRange RangeFrom(int currentRow, int rowCount, bool up);
// "行间全选": the rows between the anchor (row 1 when none is set) and the
// current row, both included; empty when they are the same row.
RowRange RangeBetween(int anchorRow, int currentRow);

} // namespace RowMarking
