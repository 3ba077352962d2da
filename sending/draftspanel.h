#pragma once
// The drafts box "草稿箱" of one kind of message (panel 10).
#include "embeddedpanel.h"

#include <QString>
#include <QVariantList>

#include <functional>

class TDateField;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;

// What the record search reads of the record list on show: its kind
// ("draft"), its filter ("(smstype=0)") and its class text ("and(class=2)").
extern QString RecordListKind;
extern QString RecordListFilter;
extern QString RecordListClass;

// The exports of the main window, set by it: the grid's rows as shown, and
// the rows of "select <the grid's visible fields> from " + from (with its
// bound values) under the grid's column titles.
struct DraftExportHooks {
    std::function<void(QTableView *grid)> exportGrid;
    std::function<void(QTableView *grid, const QString &from, const QVariantList &params)> exportQuery;
};
DraftExportHooks &DraftExports();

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

    // The "从"/"到" pickers show a blank (no date) at their minimum.
    void SetFromDate(const QDate &date);
    void SetToDate(const QDate &date);

    QTableView *DBGrid3 = nullptr;     // the drafts (multi-select)
    QTableView *DBGrid1 = nullptr;     // the selected draft's recipients
    QPlainTextEdit *Memo1 = nullptr;   // the full text
    QLabel *RecordCountLabel = nullptr;    // behind "记录条数为:"
    QLabel *RecipientCountLabel = nullptr; // behind "接收者列表:"
    TDateField *DateFrom = nullptr;     // "从"
    TDateField *DateTo = nullptr;       // "到"
    QPushButton *ButtonQuery = nullptr;  // "查询"
    QPushButton *Button14 = nullptr;     // "转发"
    QPushButton *ButtonResend = nullptr; // "重发"
    QPushButton *ButtonExport = nullptr; // "导出"
    QPushButton *Button1 = nullptr;      // "删除"
    QMenu *RecipientMenu = nullptr;      // "导出" of the recipient grid
    QSqlQueryModel *ADOQuery1 = nullptr; // the drafts
    QSqlQueryModel *ADOQuery2 = nullptr; // the recipients

private:
    struct Kind;
    const Kind &kind() const;
    void openDrafts(const QString &dateConditions, const QVariantList &params);
    void showRecipientsOf(int smsId);
    int currentDraftId() const;
    void adjustColumns();
    void sortBy(int column);
    void exportRecipients();
    void openInSender(bool withRecipients, bool asNew);
    void refreshNodeCaption(int count);

    QString m_dateConditions;
    QVariantList m_dateParams;
    QString m_order = QStringLiteral("SendTime desc");
    int m_recipientsOf = 0;
};
