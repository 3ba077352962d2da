#pragma once
// What tests read back of what the code left: the rows a statement gives on
// the program folder's database, the cells of a workbook written, and the
// texts of the message boxes the recorder kept (programfolder.h turns the
// recording on). Main thread only.
#include <QList>
#include <QStringList>

// The statement's rows, each row's fields joined by the separator; a failing
// statement gives the one row "error: " and the statement (and is logged).
QStringList rows(const QString &sql, QChar separator = QLatin1Char(':'));
// The first field of each row, as numbers.
QList<int> ids(const QString &sql);
// Every tParamSet row of a name as "value|memo", in the order they were added.
QStringList paramRows(const QString &name);
// The other servers stored (OtherServer<n>) as "n=value", in number order.
QStringList otherServerValues();

// Every staged recipient (tempMobileAll) as "phone|name|id|iType", in the
// order they were staged.
QStringList stagedRows();

// The cells of a workbook's (.xlsx) first sheet, row by row, each at its
// column letter's place; the name of that sheet.
QList<QStringList> readSheet(const QString &path);
QString sheetName(const QString &path);

// The texts of the message boxes recorded so far, in order.
QStringList recordedTexts();
// The same, and the record starts again empty.
QStringList takeRecordedTexts();
