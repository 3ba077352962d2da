#pragma once
// The drafts box "草稿箱" of one kind of message (panel 10). The frame is
// TRecordPanel's; RecordListKind is declared with it.
#include "records/recordpanel.h"

#include <QString>
#include <QVariantList>

class QLabel;
class QMenu;
class QPushButton;
class QSqlQueryModel;
class QTableView;

class TsenddraftForm : public TRecordPanel {
    Q_OBJECT
public:
    explicit TsenddraftForm(QWidget *owner = nullptr);

    // NodeCode, the tree node shown: 21 SMS, 61000 fax, 71000 e-mail, 81000 voice, 91000 MMS.
    // Loads the drafts of the kind NodeCode names.
    void FormShow();
    // ShowRecordCounts shows the number of drafts and of the selected draft's recipients.
    // After a sender saved or sent a draft: the drafts read again as on
    // showing, with their counts; the text shown before goes with the draft
    // it belonged to.
    void Refresh();

    // The sender kind of the drafts (0 SMS, 1 fax, 2 e-mail, 3 voice, 4 MMS).
    int SenderKind() const;

    // "查询": the drafts between the dates (a blank date limits nothing).
    void ButtonQueryClick();
    // "重发": opens the selected draft with its recipients, replacing it when saved.
    void DBGrid3DblClick();
    // "转发": opens the selected draft's content for other recipients.
    void Button14Click();
    // "删除": deletes the selected drafts.
    void Button1Click();
    // Shows the full text of the current draft in the memo.
    void DBGrid3CellClick();

    // SetFromDate, SetToDate: the "从"/"到" pickers show a blank (no date) at their minimum.

    QTableView *DBGrid3 = nullptr;     // the drafts (multi-select)
    QTableView *DBGrid1 = nullptr;     // the selected draft's recipients
    // Memo1: the full text.
    QLabel *RecordCountLabel = nullptr;    // behind "记录条数为:"
    QLabel *RecipientCountLabel = nullptr; // behind "接收者列表:"
    TDateField *DateFrom = nullptr;     // "从"
    TDateField *DateTo = nullptr;       // "到"
    QPushButton *ButtonQuery = nullptr;  // "查询"
    QPushButton *Button14 = nullptr;     // "转发"
    QPushButton *ButtonResend = nullptr; // "重发"
    QPushButton *ButtonExport = nullptr; // "导出"
    QPushButton *Button1 = nullptr;      // "删除"
    QMenu *RecipientMenu = nullptr;      // "导出" of the recipient grid (PopupMenu1)
    // ADOQuery1: the drafts.
    QSqlQueryModel *ADOQuery2 = nullptr; // the recipients

protected:
    void readList(const QString &dateConditions, const QVariantList &params) override;
    void recordClicked() override { DBGrid3CellClick(); }
    void currentRecordChanged() override { showRecipientsOf(currentId()); }
    // A click on a column title sorts also an empty list.
    void sortRecords(int column) override;
    QString recipientSource(QVariantList *params) const override;

private:
    void showRecipientsOf(int smsId);
    void openInSender(bool withRecipients, bool asNew);
    void refreshNodeCaption(int count);

    int m_recipientsOf = 0;
};
