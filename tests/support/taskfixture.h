#pragma once
// What the task tests share: the clock's "now", recipients staged, tasks
// stored directly (for the list, the calendar and the timer) and read back,
// and the SENDTASK commands the gateway peer received.
#include "gatewaypeer.h"
#include "send/tasks.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QVariantList>

namespace taskfixture {

// "Now" of every test: a Wednesday morning.
inline const QDateTime Now(QDate(2030, 1, 2), QTime(8, 0));

// Stages recipients named "客户" and id after their last two digits.
void stage(const QStringList &phones);

// The rows of a statement, each as its values.
QList<QVariantList> rows(const QString &sql);
int scalar(const QString &sql);

QList<GatewayPeer::Request> sendTasks(const GatewayPeer &peer);

// A stored task made directly, with its recipients staged for it and the
// staging table left empty.
int storeTask(const QString &name, int type, const TaskSchedule &schedule, bool desktop = false, int lead = 5,
              const QStringList &recipients = {}, const QString &text = QString());

TaskSchedule once(const QDate &date, const QTime &time);
TaskSchedule daily(const QDate &from, const QDate &to, const QTime &time, int step = 1);

} // namespace taskfixture
