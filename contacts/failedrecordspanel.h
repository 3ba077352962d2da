#pragma once
// The failed records "发送失败记录" of one kind of message (panel 6).
#include "embeddedpanel.h"

class TsendLIB : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit TsendLIB(QWidget *owner = nullptr);

    // The tree node shown: 22 SMS, 62000 fax, 72000 e-mail, 82000 voice, 92000 MMS.
    int NodeCode = 0;
    // Loads the records of the kind NodeCode names.
    void FormShow();
};
