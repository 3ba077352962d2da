#pragma once
// The charge-on-behalf records "代扣费记录" (panel 9).
#include "embeddedpanel.h"

class QLabel;
class QTableView;

class TsendFee_ : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit TsendFee_(QWidget *owner = nullptr);

    QTableView *DBGrid1 = nullptr; // the records
    QLabel *lrecord = nullptr;     // the grid's row count
};
