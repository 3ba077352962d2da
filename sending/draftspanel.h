#pragma once
// The drafts box "草稿箱" of one kind of message (panel 10).
#include "embeddedpanel.h"

class TsenddraftForm : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit TsenddraftForm(QWidget *owner = nullptr);

    // The tree node shown: 21 SMS, 61000 fax, 71000 e-mail, 81000 voice, 91000 MMS.
    int NodeCode = 0;
    // Loads the drafts of the kind NodeCode names.
    void FormShow();
    // Shows the number of drafts and of the selected draft's recipients.
    void ShowRecordCounts();
};
