#pragma once
#include "recordfind.h"

#include <functional>
// The sent records "发送成功记录" of one kind of message (panel 7), and the
// pieces that the failed records (failedrecordspanel.h) share with it: the
// kinds by tree node, the recipient rows of a batch, the deletion with backup
// and the resend to a batch's delivered or failed recipients.
#include "embeddedpanel.h"

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <functional>

class TDateField;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;
struct SqlCondition;

// ---- Shared by the sent and the failed records -------------------------------------------

// One kind of record list.
struct TRecordKind {
    int sender;                 // RecordKind of recordopeners.h: 0 SMS, 1 fax, 2 e-mail, 3 voice, 4 MMS
    const char *classCondition; // " and class is null ", " and class=2 ", ...
    const char *listClass;      // "and(class is null)", "and(class=2)", ...
    const char16_t *contentTitle;
    const char16_t *numberTitle;
};
// The kind of a sent node (23, 63000, 73000, 83000, 93000) or failed node
// (22, 62000, 72000, 82000, 92000); any other code is SMS.
const TRecordKind &RecordKindOfNode(int nodeCode);

// A recipient row is delivered when its errorCode is null or empty, failed
// when it holds a code. Both conditions are fixed texts over tSMSListsChild's columns.
enum class TRecipientState { Delivered, Failed };
QString RecipientCondition(TRecipientState state);

// The table the recipients of a batch sent at sendTime are read from:
// tSMSListsChild, together with the monthly table (tSMSListsChild + year +
// month, no leading zeros) of that month when the archive made one.
QString RecipientSource(const QVariant &sendTime);

// Deletes the batches ids (tSMSLists rows, their recipient rows and, for
// MMS, their pages) after copying them into tSMSListsbak, tSMSListsChildbak
// and tSMScxListsbak, which are made from the live tables when missing.
// One transaction: all or nothing. False (after a box with the database's
// text) when a statement failed.
bool DeleteBatchesWithBackup(const QList<int> &ids, bool mms);

// Stages the batch's recipients in the given state (one row per number) in
// tempMobileAll and opens record in the sender of kind; draftSmsId is the
// record the send replaces (-1 for a new record). With nothing to stage it
// shows "没有要重发或转发的" + kind name + "!" and opens nothing.
void ResendToRecipients(const QSqlRecord &record, int kind, int draftSmsId, TRecipientState state,
                        bool survey = false); // survey: the new batch is a survey again

// The windows the record panels open but do not own; each may stay empty.
struct TRecordPanelHooks {
    // "高级查询" of the sent records: the advanced query window, modal.
    std::function<void(QWidget *owner)> openAdvancedQuery;
};
TRecordPanelHooks &RecordPanelHooks();

// ---- The sent records ------------------------------------------------------------------

class Tsendsuccess : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit Tsendsuccess(QWidget *owner = nullptr);

    // The tree node shown: 23 SMS, 63000 fax, 73000 e-mail, 83000 voice, 93000 MMS.
    int NodeCode = 0;
    // Loads the records of the kind NodeCode names.
    void FormShow();
    // "发送成功记录条数为:" n and "接收者列表:" n.
    void ShowRecordCounts();

    // "查询": the batches between the dates (a blank date limits nothing).
    void ButtonQueryClick();
    // "高级查询": the hook when set, otherwise the advanced query window;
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
    // "查找" of the recipient grid and F3: find a recipient of the batch.
    void N1Click();
    void DBGrid1FindNext();
    RecipientSearch Search;
    // Runs the find dialog (exec by default; tests answer it).
    static std::function<int(Tserchsmsselectform &)> &FindDialogRunner();

    // The "从"/"到" pickers show a blank (no date) at their minimum.
    void SetFromDate(const QDate &date);
    void SetToDate(const QDate &date);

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
    QPlainTextEdit *Memo1 = nullptr;
    QMenu *PopupMenu1 = nullptr;      // of DBGrid1: "查找" (N1), "导出" (N2)
    QSqlQueryModel *ADOQuery1 = nullptr; // the batches
    QSqlQueryModel *ADOTable1 = nullptr; // the recipients
    // 1 while a deletion runs: the recipients do not follow the cursor.
    int ScrollLocked = 0;

private:
    bool openRecords(const QString &dateConditions, const QVariantList &params, bool quiet = false);
    void afterScroll();
    void updateFooter();
    void sortBy(int column);
    void exportRecipients();
    QSqlRecord currentRecord() const;
    void showRecipient(int smsPhoneId);

    QString m_dateConditions;
    QVariantList m_dateParams;
    QString m_order;
};
