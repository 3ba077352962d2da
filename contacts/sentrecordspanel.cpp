#include "sentrecordspanel.h"

Tsendsuccess::Tsendsuccess(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("发送成功记录"))
{
    setObjectName(QStringLiteral("sendsuccess"));
}

void Tsendsuccess::FormShow() {}
