#include "failedrecordspanel.h"

TsendLIB::TsendLIB(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("发送失败记录"))
{
    setObjectName(QStringLiteral("sendLIB"));
}

void TsendLIB::FormShow() {}
