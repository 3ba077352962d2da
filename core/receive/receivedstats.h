#pragma once
// Counting over the received SMS: the statistics "统计" (grouping by one
// field) and the repeat reminders "提醒" (values of one field that recur,
// with a second field). Both work on one record set: the received messages
// left-joined on the sender's number with a summary of the named contacts
// that hold it. Column names reach SQL only bracket-quoted; values from the
// messages (texts any sender controls) reach it only as bound values.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

// The received messages with their sender's contact summary, as a subquery
// text to put after "from". Its columns: read, smsid, smsPhoneId, MobilePhone,
// phone, ContactMobil1 and ContactMobil2 (all the sender's number),
// smscontent (first 255 characters), SMSContentAll, Sendtime, kh (the card
// code), the summary's ContactID, coname, ContactName, HeadShip, Sex,
// Birthday, SpecialDate, CoFax, CoAddr, HoTel, HomeAddr, Email, CoDept,
// province, City, Trade, txtUserDef1-3, dateUserDef1-3, numUserDef1-3,
// boolUserDef1-3, Remark (first 255 characters) and CoTel.
QString ReceivedContactSet();

// A column name as SQL sees it: in brackets, any "]" dropped.
QString QuotedColumn(const QString &column);

// One choice of a field list: its shown name and the set's column it stands for.
struct TFieldChoice {
    QString displayName;
    QString column;
};
// The visible columns of the general view 66 in their order.
QList<TFieldChoice> GeneralViewFields();
// The column a display name stands for in any grid view (empty when none).
QString ColumnOfDisplayName(const QString &displayName);

// The card code of a received text: the 20 characters after a leading "E",
// else empty.
QString CardCode(const QString &text);

// ---- Statistics ------------------------------------------------------------------------

struct TGroupCount {
    QVariant value; // null for the messages without a value
    int count = 0;
};
// The received messages counted per value of column. False (error set to
// the database's text) when the set has no such column.
bool CountReceivedBy(const QString &column, QList<TGroupCount> *groups, QString *error);

// ---- Messages of a group -------------------------------------------------------------------

// One "column is value" clause: a null value (or an empty one that is not a
// text) matches the messages without a value.
struct TValueClause {
    QString column;
    QVariant value;
};
// The select of the message grid of the statistics and reminders: the columns
// "已读", "姓名", "联系电话", "短信内容", "公司名称", "发送时间" followed by the
// hidden smsid, MobilePhone, SMSContentAll, smsPhoneId, contactId, kh;
// restricted by the clauses (their values appended to params).
QString ReceivedMessagesSelect(const QList<TValueClause> &clauses, QVariantList *params);
// The captions of that select's columns; empty ones are hidden.
QStringList ReceivedMessagesCaptions();

// ---- Repeat reminders ---------------------------------------------------------------------

struct TReminderSearch {
    QString firstColumn, secondColumn; // X and Y
    QString firstName, secondName;     // their shown names, the result's titles
    int minimumCount = 0;              // N
    bool excludeSingle = false;        // "排除单条": pairs of X and Y
};
// The result select: per value of X occurring at least N times its greatest
// Y and count; with excludeSingle per pair of X and Y occurring at least N
// times among those values of X. The third column is "次数".
QString ReminderSelect(const TReminderSearch &search, QVariantList *params);
