#include "draftspanel.h"

TsenddraftForm::TsenddraftForm(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("草稿箱"))
{
    setObjectName(QStringLiteral("senddraftForm"));
}

void TsenddraftForm::FormShow() {}

void TsenddraftForm::ShowRecordCounts() {}
