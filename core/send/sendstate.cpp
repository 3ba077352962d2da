/*
 * Defines the shared send state declared in sendstate.h, all starting empty or zero;
 * ClearScheduleFields resets only the four schedule fields.
 */
#include "send/sendstate.h"

QString ScheduleArgs;
QString ScheduleTime;
QString TaskScheduleArgs;
int TaskDateCount = 0;
int RecipientCount = 0;
int LastSentCount = 0;
QString SummaryTaskName;
QString SendSummary;
int SendStateCode = 0;
bool SystemBusy = false;
bool AutoSendMode = false;
QString AutoSendContent;

void ClearScheduleFields()
{
    ScheduleArgs.clear();
    ScheduleTime.clear();
    TaskScheduleArgs.clear();
    TaskDateCount = 0;
}
