/*
 * Constructs the "联系人" panel and names it frmPerson.
 */
#include "staticcontactspanel.h"

TfrmPerson::TfrmPerson(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("联系人"))
{
    setObjectName(QStringLiteral("frmPerson"));
}
