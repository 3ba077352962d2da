#pragma once
// The static contacts page "联系人" that the main window shows at start (panel 1).
#include "embeddedpanel.h"

class TfrmPerson : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit TfrmPerson(QWidget *owner = nullptr);
};
