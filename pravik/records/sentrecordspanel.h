#pragma once
// The sent records "发送成功记录" of one kind of message (panel 7): the
// batches that reached at least one recipient, with their delivered
// recipients; queried by period or through the advanced query, resent,
// forwarded, deleted with backup, exported. The frame is TRecordPanel's.
#include "records/recordpanel.h"

class QLabel;
class QPushButton;
class QTableView;
struct SqlCondition;

class Tsendsuccess : public TRecordPanel {
    Q_OBJECT
public:
    explicit Tsendsuccess(QWidget *owner = nullptr);

    // NodeCode, the tree node shown: 23 SMS, 63000 fax, 73000 e-mail, 83000 voice, 93000 MMS.
    // Loads the records of the kind NodeCode names.
    void FormShow();
    // ShowRecordCounts: "发送成功记录条数为:" n and "接收者列表:" n.
    // ReadAgain: also the footer's total.
    void ReadAgain() override;

    // "查询": the batches between the dates (a blank date limits nothing).
    void ButtonQueryClick();
    // "高级查询": the advanced query window;
    // a condition it builds goes to ApplyQueryCondition.
    void Button2Click();
    // Re-reads the batches of the kind with the condition (on tSMSLists'
    // columns, values bound) in place of the period, with footer and counts.
    // False when the statement failed (quiet: without its own message).
    bool ApplyQueryCondition(const SqlCondition &condition, bool quiet = false);
    // "重发": the current batch to its delivered recipients, as a new record.
    void Button10Click();
    // "转发": the current batch's content only, as a new record.
    void Button14Click();
    // "删除": deletion with backup of the selected batches.
    void Button1Click();
    // The memo and the charge coefficient of the current batch.
    void DBGridEh1CellClick();
    // "查找" of the recipient grid and F3: find a recipient of the batch
    // (in Search).
    void N1Click();
    void DBGrid1FindNext() { findNext(); }

    // SetFromDate, SetToDate: the "从"/"到" pickers show a blank (no date) at their minimum.

    TDateField *dtime3 = nullptr;      // "从"
    TDateField *dtime4 = nullptr;      // "到"
    QPushButton *ButtonQuery = nullptr; // "查询"
    QPushButton *Button2 = nullptr;   // "高级查询"
    QPushButton *Button10 = nullptr;  // "重发"
    QPushButton *Button14 = nullptr;  // "转发"
    QPushButton *Button1 = nullptr;   // "删除"
    QPushButton *Button9 = nullptr;   // "导出"
    QTableView *DBGrid3 = nullptr;    // the batches (multi-select)
    QTableView *DBGrid1 = nullptr;    // the delivered recipients of the current batch
    QLabel *Label4 = nullptr;         // "发送成功记录条数为:" n
    QLabel *Label2 = nullptr;         // "接收者列表:" n
    QLabel *lblXS = nullptr;          // "扣费系数:" of an SMS batch
    QLabel *Footer = nullptr;         // "合计" and the messages sent (SMS only)
    // PopupMenu1, of DBGrid1: "查找" (N1), "导出" (N2); ADOQuery1: the batches.
    QSqlQueryModel *ADOTable1 = nullptr; // the recipients
    // 1 while a deletion runs: the recipients do not follow the cursor.
    int ScrollLocked = 0;

protected:
    // The recipients follow the current batch (unless ScrollLocked).
    void currentRecordChanged() override;
    void recordClicked() override { DBGridEh1CellClick(); }
    void readList(const QString &dateConditions, const QVariantList &params) override
    {
        openRecords(dateConditions, params);
    }
    QString recipientSource(QVariantList *params) const override;

private:
    bool openRecords(const QString &dateConditions, const QVariantList &params, bool quiet = false);
    void updateFooter();
};
