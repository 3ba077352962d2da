#pragma once
// The survey records "市场调查": survey SMS sent and their replies (panel 11).
// The batches that reached at least one recipient, their delivered recipients
// with company and answer, and the answers counted per answer. The frame is
// TRecordPanel's.
#include "records/recordpanel.h"

#include <QColor>
#include <QMap>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
struct SqlCondition;

class TSMSSearch : public TRecordPanel {
    Q_OBJECT
public:
    explicit TSMSSearch(QWidget *owner = nullptr);

    TDateField *dtime3 = nullptr;        // "从"
    TDateField *dtime4 = nullptr;        // "到"
    QPushButton *ButtonQuery = nullptr; // "查询"
    QPushButton *Button2 = nullptr;     // "高级查询"
    QPushButton *Button1 = nullptr;     // "发送调查内容"
    QPushButton *Button10 = nullptr;    // "重发"
    QPushButton *Button14 = nullptr;    // "转发"
    QPushButton *Button9 = nullptr;     // "导出"
    QTableView *DBGrid3 = nullptr;      // the survey sends
    QTableView *DBGrid1 = nullptr;      // the delivered recipients of the current send
    QLabel *FooterLabel = nullptr;      // "合计" and the messages sent
    QLabel *Label4 = nullptr;           // "发送成功记录条数为:" n
    QLabel *Label2 = nullptr;           // "接收者列表:" n
    QLabel *lblXS = nullptr;            // "扣费系数:" of the current send
    // Memo1: the text of the current send.
    QPlainTextEdit *Memo2 = nullptr;    // its answers counted
    // PopupMenu1, of DBGrid1: "查找", "导出"; ADOQuery1: the sends.
    QSqlQueryModel *ADOTable1 = nullptr; // the recipients

    // Shows the current record's text, recipient count and charge coefficient.
    void DBGridEh1CellClick();
    // Lists the current record's delivered recipients and counts their answers.
    void ADOQuery1AfterScroll();
    // ShowRecordCounts writes the row counts of the two grids; ReadAgain (a
    // send has stored records) reads the sends with the conditions and order
    // they were last read with, keeps the current send current with its
    // recipients and answers, and counts the footer's total again.
    // "查询": the sends of the period; false after its message when the end
    // lies before the start or the statement failed.
    bool ButtonQueryClick();
    // "高级查询": the advanced query window over the sends.
    void Button2Click();
    // Re-reads the sends with the condition (on tSMSLists' columns, values
    // bound) in place of the period. False when the statement failed.
    bool ApplyQueryCondition(const SqlCondition &condition, bool quiet = false);
    // "发送调查内容": a new survey in the SMS sender.
    void Button1Click();
    // "重发": the current survey to its delivered recipients, as a new survey.
    void Button10Click();
    // "转发": the current survey's text only, as a new survey.
    void Button14Click();
    // "查找" of the recipient grid and F3 (in Search).
    void N1Click() { openFind(); }
    void DBGrid1FindNext() { findNext(); }

    // The footer line of DBGrid3: a text per column and one colour.
    void SetFooter(int column, const QString &text);
    QString Footer(int column) const { return m_footers.value(column); }
    QColor FooterColor;

protected:
    void recordClicked() override { DBGridEh1CellClick(); }
    void currentRecordChanged() override;
    void sortRecords(int column) override;
    void readListAgain() override;
    QString recipientSource(QVariantList *params) const override;

private:
    bool openRecords(const QString &condition, const QVariantList &params, const QDate &from, const QDate &to,
                     bool quiet);
    // The last statement of the sends run again, in a new order when order
    // is given; false when it failed (the list is left as it was).
    bool readLastStatement(const QString &order = QString());
    QMap<int, QString> m_footers;
    // The period the footer's total counts (invalid dates: all sends).
    QDate m_footerFrom, m_footerTo;
};
