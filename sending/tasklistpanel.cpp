/*
 * Constructs the "任务列表" panel and names it tasklist.
 */
#include "tasklistpanel.h"

Ttasklist::Ttasklist(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("任务列表"))
{
    setObjectName(QStringLiteral("tasklist"));
}
