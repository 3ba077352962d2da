#pragma once
// The sent records "发送成功记录" of one kind of message (panel 7).
#include "embeddedpanel.h"

class Tsendsuccess : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit Tsendsuccess(QWidget *owner = nullptr);

    // The tree node shown: 23 SMS, 63000 fax, 73000 e-mail, 83000 voice, 93000 MMS.
    int NodeCode = 0;
    // Loads the records of the kind NodeCode names.
    void FormShow();
};
