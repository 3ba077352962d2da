#pragma once
// The records of a personalised send: every row of the list becomes one
// tSMSLists record (SMSType 1, one recipient) with one tSMSListsChild row,
// delivered when the row was sent, failed ("0") when not. The texts are
// stored without "|"; SMSCount (and SMSErrCount of a failed row) counts the
// messages the row's text takes. FixedTime: the row's own time when the rows
// carry one, else the list's ScheduleTime, else Null. A row that was not sent and that sends a failed record
// again (ResendRecordIds) gets no new record: that record stays the failed one.
//
// All records of one save are written in one transaction with bound values,
// each child row under the id its own record got; afterwards the list is
// emptied (TPersonalSendList::ClearList).
//
// Main thread only.
class TPersonalSendList;

// Stores the rows of list (the registered SpecialSendList when null) and
// empties it. False when the database refused: nothing is stored, "操作失败"
// is shown, and the list is emptied all the same (its rows have been sent).
bool SavePersonalRecords(TPersonalSendList *list = nullptr);
