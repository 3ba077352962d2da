#pragma once
// The failed records "发送失败记录" of one kind of message (panel 6): the sent
// batches with failed recipients, resent whole to their failed recipients or
// one message at a time through the personalised send. The frame is
// TRecordPanel's.
#include "records/recordpanel.h"

#include <functional>

class QLabel;
class QPushButton;
class QTableView;
class TPersonalSendList;

// What the check of the send engine's last unconfirmed batch found.
enum class TRecoveryCheck {
    NoBatch,    // no batch is unconfirmed (no ErrMobileCount.txt)
    NoAnswer,   // the gateway did not answer: nothing may be sent now
    NotArrived, // the gateway does not report that batch as carried out (or its record is gone)
    Corrected,  // it arrived: its numbers now count as delivered in its record
};
// Asks the gateway (GETRET, or GetRet in HTTP mode) about the unconfirmed
// batch of the recovery files. When it arrived, its record loses n failed
// messages (not below 0), its listed numbers lose their error codes (in one
// transaction), the marks are set again (MarkSentSuccessful), the record
// leaves the failed list when no failed recipient is left, and
// ErrMobileCount.txt is deleted. Shows no message.
TRecoveryCheck CheckUnconfirmedBatch();

class TsendLIB : public TRecordPanel {
    Q_OBJECT
public:
    explicit TsendLIB(QWidget *owner = nullptr);

    // NodeCode, the tree node shown: 22 SMS, 62000 fax, 72000 e-mail, 82000 voice, 92000 MMS.
    // Loads the records of the kind NodeCode names.
    void FormShow();
    // "发送失败记录条数为:" n and "接收者列表:" n.
    void SetReecord() { ShowRecordCounts(); }

    // "查询": the batches between the dates (a blank date limits nothing).
    void Button7Click();
    // "重发": settles the unconfirmed batch, otherwise sends the current batch
    // again to its failed recipients, replacing its record.
    void Button5Click();
    // "个性重发": settles the unconfirmed batch as "重发" does, otherwise
    // the failed personalised messages, one row each.
    void Button2Click();
    // "转发": the current batch's content only, as a new record.
    void Button1Click();
    // "删除": deletion with backup of the selected batches.
    void Button3Click();
    // The memo of the current batch.
    void DBGrid1CellClick();

    // The rows "个性重发" loads, with ResendRecordIds set to their records;
    // the list is in per-row-time mode when only timed records qualify.
    // The load shows its progress ("进度": "导入进度: " records read / all);
    // closing that window stops it with the rows loaded so far.
    // Numbers a send left in doubt are loaded only as the user answers
    // AskResendInDoubt (recordbatches.h); false (nothing loaded) when the
    // user cancelled.
    bool LoadPersonalRows(TPersonalSendList &list);

    // SetFromDate, SetToDate: the "从"/"到" pickers.

    TDateField *starttime = nullptr;   // "从"
    TDateField *enddate = nullptr;     // "到"
    QPushButton *Button7 = nullptr;   // "查询"
    QPushButton *Button5 = nullptr;   // "重发"
    QPushButton *Button2 = nullptr;   // "个性重发"
    QPushButton *Button1 = nullptr;   // "转发"
    QPushButton *Button3 = nullptr;   // "删除"
    QPushButton *Button6 = nullptr;   // "导出"
    QTableView *DBGrid1 = nullptr;    // the batches (multi-select)
    QTableView *DBGrid2 = nullptr;    // the failed recipients of the current batch
    QLabel *lrecord = nullptr;        // "发送失败记录条数为:" n
    QLabel *Label2 = nullptr;         // "接收者列表:" n
    // PopupMenu1, of DBGrid2: "导出" (N2); ADOQuery1: the batches.
    QSqlQueryModel *ADOTable1 = nullptr; // the failed recipients

protected:
    void readList(const QString &dateConditions, const QVariantList &params) override;
    // The failed recipients follow the current batch.
    void currentRecordChanged() override;
    void recordClicked() override { DBGrid1CellClick(); }
    QString recipientSource(QVariantList *params) const override;

private:
    // The unconfirmed batch settled before a resend (CheckUnconfirmedBatch);
    // false when the resend stops there (the user has been told why).
    bool settledBeforeResend();
};
