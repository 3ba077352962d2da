#pragma once
// What tests read back of what the code left: the rows a statement gives on
// the program folder's database, and the texts of the message boxes the
// recorder kept (programfolder.h turns the recording on). Main thread only.
#include <QList>
#include <QStringList>

// The statement's rows, each row's fields joined by ':' (a failing statement
// is logged and gives no rows).
QStringList rows(const QString &sql);
// The first field of each row, as numbers.
QList<int> ids(const QString &sql);

// Every staged recipient (tempMobileAll) as "phone|name|id|iType", in the
// order they were staged.
QStringList stagedRows();

// The texts of the message boxes recorded so far, in order.
QStringList recordedTexts();
// The same, and the record starts again empty.
QStringList takeRecordedTexts();
