#pragma once
// The survey records "市场调查": survey SMS sent and their replies (panel 11).
#include "embeddedpanel.h"

#include <QColor>
#include <QMap>

class QTableView;

class TSMSSearch : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit TSMSSearch(QWidget *owner = nullptr);

    QTableView *DBGrid3 = nullptr; // the survey sends

    // Shows the current record's text and its replies.
    void DBGridEh1CellClick();
    void ADOQuery1AfterScroll();
    // Writes the row counts of the two grids.
    void ShowRecordCounts();

    // The footer line of DBGrid3: a text per column and one colour.
    void SetFooter(int column, const QString &text) { m_footers[column] = text; }
    QString Footer(int column) const { return m_footers.value(column); }
    QColor FooterColor;

private:
    QMap<int, QString> m_footers;
};
