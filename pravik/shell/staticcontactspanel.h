#pragma once
// The static contacts page "联系人" that the main window shows at start (panel 1).
#include "widgets/embeddedpanel.h"

class QSqlQueryModel;
class QTableView;

class TfrmPerson : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit TfrmPerson(QWidget *owner = nullptr);

    QTableView *DBGrid1 = nullptr;
    QSqlQueryModel *Query = nullptr; // not opened by the page
    // The statement of the page's query.
    static QString QueryText();
};
