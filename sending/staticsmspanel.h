#pragma once
// The static SMS page "短信" (panel 2).
#include "embeddedpanel.h"

class TfrmSMS : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit TfrmSMS(QWidget *owner = nullptr);
};
