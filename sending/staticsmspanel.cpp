/*
 * Constructs the "短信" panel and names it frmSMS.
 */
#include "staticsmspanel.h"

TfrmSMS::TfrmSMS(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("短信"))
{
    setObjectName(QStringLiteral("frmSMS"));
}
