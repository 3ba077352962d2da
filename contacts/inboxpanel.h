#pragma once
// The inbox "已接收数据": the received SMS (panel 8).
#include "embeddedpanel.h"

class QLabel;
class QSqlQueryModel;
class QTableView;

class Treceivedfom : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit Treceivedfom(QWidget *owner = nullptr);

    QSqlQueryModel *ADOQuery1 = nullptr; // the received messages
    QTableView *DBGrid1 = nullptr;       // their grid
    QLabel *lrecord = nullptr;           // the grid's row count
};
