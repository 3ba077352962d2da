#pragma once
// The send state of the main program: what the senders hand the send entry,
// what the engine reports back, and the "sending" flag that keeps one send,
// receive or upload at a time. Main thread only.
#include <QString>

// A timed send: "#args#" + yyyyMMddhhmm + "00", and its time as text; empty for a send now.
extern QString ScheduleArgs;
extern QString ScheduleTime;
// A task send: the schedule fields of the task ("#args#"-joined) and its date count.
extern QString TaskScheduleArgs;
extern int TaskDateCount;
// Counts of the last send.
extern int RecipientCount;
extern int LastSentCount;
// Text appended to the summary a send shows.
extern QString SummaryTaskName;
// The summary text of the last multimedia send.
extern QString SendSummary;
// What the last send or receive ended with (0 = nothing yet).
extern int SendStateCode;
// Set while any send, receive or upload runs; timers wait while it is set.
extern bool SystemBusy;

// An unattended send of a date greeting, and its text: no question, no
// progress window, no summary.
extern bool AutoSendMode;
extern QString AutoSendContent;

// Clears the schedule fields (the senders' send-now buttons do).
void ClearScheduleFields();
