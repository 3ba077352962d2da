#pragma once
// The task list "任务列表": the tasks and their occurrences (panel 5).
#include "embeddedpanel.h"

class Ttasklist : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit Ttasklist(QWidget *owner = nullptr);
};
