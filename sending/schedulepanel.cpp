/*
 * Constructs the "日程表" panel and names it daytablefom.
 */
#include "schedulepanel.h"

Tdaytablefom::Tdaytablefom(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("日程表"))
{
    setObjectName(QStringLiteral("daytablefom"));
}
