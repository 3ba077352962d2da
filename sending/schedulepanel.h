#pragma once
// The schedule "日程表": the task occurrences in a calendar (panel 3).
#include "embeddedpanel.h"

class Tdaytablefom : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit Tdaytablefom(QWidget *owner = nullptr);
};
