#pragma once
// The frame that the record panels share (the sent, failed and survey records
// and the drafts box). A panel derives from TRecordPanel and builds its frame
// from the base's pieces, top to bottom: the period row ("从", "到" and the
// buttons), the record grid, the counts, and the recipient grid beside the
// memo with its menu; every control takes the object name the panel gives it.
// The base wires what the panels share (the export of the records and of the
// recipients with right 15, Ctrl+C in both grids, the find in the recipients
// with F3, the click, the column titles and the current row of the record
// grid) and keeps the state of the list (the conditions it was read with and
// its order), so that a panel adds only its own statements, buttons and texts.
// Deletion asks the same questions in every panel; the sent and failed
// records delete with the backup of recordbatches.h. GUI thread only; the
// grids read the program's database connection.
#include "widgets/embeddedpanel.h"
#include "records/recordbatches.h"
#include "records/recordfind.h"

#include "messagebox.h"

#include <QAction>
#include <QList>
#include <QPushButton>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QHBoxLayout;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSqlQueryModel;
class QTableView;
class QVBoxLayout;

// What the record search reads of the record list on show: its kind
// ("draft"), its filter ("(smstype=0)") and its class text ("and(class=2)").
extern QString RecordListKind;
extern QString RecordListFilter;
extern QString RecordListClass;

// A column of the record grid: its field (lower case), its title, a width
// (0 keeps the grid's), and whether it shows.
struct TRecordColumn {
    const char *field;
    QString title;
    int width = 0;
    bool shown = true;
};

class TRecordPanel : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    TRecordPanel(QWidget *owner, const QString &caption);

    // The tree node shown; its kind (RecordKindOfNode) picks the records.
    int NodeCode = 0;
    const TRecordKind &Kind() const { return RecordKindOfNode(NodeCode); }

    QSqlQueryModel *ADOQuery1 = nullptr; // the records
    QPlainTextEdit *Memo1 = nullptr;     // the text of the current record
    QMenu *PopupMenu1 = nullptr;         // of the recipient grid
    RecipientSearch Search;              // what "查找" and F3 found in the recipients

    // The number of records and of the current record's recipients.
    void ShowRecordCounts();
    // Reads the records again as they were last read (conditions, order), so
    // that records written meanwhile show; the current record stays current
    // while it is listed, with its recipients; then the counts.
    virtual void ReadAgain();

    // The "从"/"到" fields show a blank (no date) for an invalid date.
    void SetFromDate(const QDate &date);
    void SetToDate(const QDate &date);

protected:
    // ---- The frame, built by the panel's constructor from top to bottom ----

    // The period row: "从" from, "到" to and the button "查询"; the buttons follow.
    template <class Panel, class R>
    QPushButton *addPeriodRow(TDateField *&from, const char *fromName, TDateField *&to, const char *toName,
                              const char *queryName, R (Panel::*query)())
    {
        addPeriodFields(from, fromName, to, toName);
        return addButton(queryName, QStringLiteral("查询"), query);
    }
    // A button of the period row that runs click.
    template <class Panel, class R>
    QPushButton *addButton(const char *name, const QString &text, R (Panel::*click)())
    {
        QPushButton *button = addButton(name, text);
        connect(button, &QPushButton::clicked, static_cast<Panel *>(this), click);
        return button;
    }
    // The gap between the query buttons and the others.
    void addButtonGap();
    // "导出" of the period row: the record grid's rows as shown (right 15).
    QPushButton *addExportButton(const char *name);
    // The record grid over ADOQuery1: rows, several at a time, read-only.
    // copyKey: Ctrl+C copies the selected rows.
    void addRecordGrid(QTableView *&grid, const char *name, int stretch = 0, bool copyKey = true);
    // The line under the record grid ("Footer").
    QLabel *addFooter();
    // The counts: caption and the number of records, "接收者列表:" and the
    // number of recipients, and with charge the hidden charge coefficient
    // ("lblXS"). captionsApart: each caption is a label of its own before a
    // label that holds the number alone.
    void addCountRow(QLabel *&records, const char *recordsName, const QString &caption, QLabel *&recipients,
                     const char *recipientsName, QLabel **charge = nullptr, bool captionsApart = false);
    // The recipient grid over model (rows, read-only, PopupMenu1 on a right
    // click, Ctrl+C copies from the current row on) beside Memo1
    // (read-only), at the head of memoColumn().
    void addRecipientRow(QTableView *&grid, const char *name, QSqlQueryModel *&model, int gridStretch = 1,
                         int rowStretch = 0);
    QVBoxLayout *memoColumn() const { return m_memos; }
    // The recipient menu's "查找" that runs find (and F3 in the recipient
    // grid: the next match), and its "导出": the rows of recipientSource (right 15).
    template <class Panel> void addFindAction(const char *name, void (Panel::*find)())
    {
        connect(addFindAction(name), &QAction::triggered, static_cast<Panel *>(this), find);
    }
    void addRecipientExport(const char *name);

    // ---- What the panel does in its frame ----

    // A click in the record grid, a click on one of its column titles (by
    // default: a new order, the records read again with the conditions they
    // were last read with; nothing on an empty list), a new current record.
    virtual void recordClicked() {}
    virtual void sortRecords(int column);
    virtual void currentRecordChanged() {}
    // Reads the records with conditions (after the kind's own, values bound),
    // keeping them in m_dateConditions and m_dateParams.
    virtual void readList(const QString &conditions, const QVariantList &params);
    // Reads the records again as they were last read (ReadAgain's read; by
    // default readList with the kept conditions).
    virtual void readListAgain() { readList(m_dateConditions, m_dateParams); }
    // The source of the recipient export (what follows "from"), with its values.
    virtual QString recipientSource(QVariantList *params) const = 0;

    // ---- The list ----

    // On show: the list's kind, filter and class for the record search, and
    // the first order (no sort mark).
    void startList(const QString &kind, const QString &filter, const QString &order);
    void resetOrder(const QString &order);
    // A new order from a click on a column title; false when the column has no field.
    bool takeOrder(int column);
    // The period's send-time conditions (values bound); false after "前面时间
    // 应小于后面时间！" (caption, icon) when the end lies before the start.
    bool readPeriod(QString *conditions, QVariantList *params, const QString &caption = QStringLiteral("警告"),
                    MsgBox::Icon icon = MsgBox::Warning) const;
    // "查询": the records of the period (readPeriod, then Memo1 cleared and
    // readList); false when the period was refused.
    bool queryPeriod();
    // The record statement of the kind: columns, for MMS the pages (joined,
    // or left joined to keep drafts without pages), "where smstype=" smsType,
    // the class condition, conditions and the order.
    QString recordSelect(const char *columns, int smsType, const QString &conditions, bool keepPageless = false) const;
    // Reads the records: the statement with its values into ADOQuery1. A
    // failure shows failureText (the database's own text, captioned "错误",
    // when empty) unless quiet, and leaves the list empty, or as it was with
    // keepOnFailure.
    bool readRecords(const QString &sql, const QVariantList &params, bool quiet = false,
                     const QString &failureText = QString(), bool keepOnFailure = false);
    // Titles the record columns by field and hides the others.
    void titleRecordColumns(const QList<TRecordColumn> &columns);
    // Makes the first record current, at its content column; select: the row is selected too.
    void goToFirstRecord(bool select);
    // The titles of the record grid's visible columns.
    QStringList recordCaptions() const;
    // The current record (empty without one) and its smsid (0 without one).
    QSqlRecord currentRecord() const;
    int currentId() const;
    // Reads the recipients: the statement with its values.
    void readRecipients(const QString &sql, const QVariantList &params);
    // Titles the recipient columns in order; a column without a title is hidden.
    void titleRecipientColumns(const QStringList &titles);
    // Writes "接收者列表:" and the number of recipients; that number.
    int showRecipientCount();
    // The recipients of the current record in the given state (its monthly
    // table too), as a source for the recipient export.
    QString batchRecipients(TRecipientState state, QVariantList *params) const;
    // The text of a record for the memo: for voice its body (MailContent,
    // else PrepareField2), otherwise the field content.
    QString recordText(const QSqlRecord &record, const QString &content) const;
    // The charge coefficient of a record (PrepareField1), hidden when it has none.
    void showCharge(const QSqlRecord &record);

    // ---- The batches of the sent and failed records ----

    // The columns of a batch list: the content (titled by the kind, 310
    // wide), "发送时间", "定时发送时间" and, for SMS, "发送条数".
    QList<TRecordColumn> batchColumns() const;
    // Reads the recipients of the current batch in state (from its monthly
    // table too), with errorColumn as errorcode1: "姓名" and the number
    // shown, the send time (timeTitle) hidden.
    void readBatchRecipients(TRecipientState state, const char *errorColumn, const QString &timeTitle);
    // Writes the recipient count, and in Memo1 the current batch's text
    // (recordText of SMSContent); false, with Memo1 cleared, when it has no
    // recipients.
    bool showBatchText();

    // "查找" and F3 over the current record's recipients.
    void openFind();
    void findNext();

    // The selected records' ids after the questions of a deletion: "没有任何
    // 数据,不能进行删除!" for an empty list (with emptyCheck), "没有选择数据,
    // 不能进行删除!", then "已选中" n "条,确定是否删除?"; empty when one stops it.
    QList<int> confirmDeletion(bool emptyCheck);
    // The deletion with backup of the selected records (right 14, then the
    // questions); false when nothing was tried. A failure of the deletion
    // itself has shown the database's text.
    bool deleteSelectedWithBackup(bool emptyCheck);

    // The conditions and values the records were last read with, and their order.
    QString m_dateConditions;
    QVariantList m_dateParams;
    QString m_order;

private:
    void addPeriodFields(TDateField *&from, const char *fromName, TDateField *&to, const char *toName);
    QPushButton *addButton(const char *name, const QString &text);
    QAction *addFindAction(const char *name);
    void showRecipient(int smsPhoneId);
    void exportRecipients();

    // A count: its label, and the caption the label shows before the number.
    struct TCount {
        QLabel *label = nullptr;
        QString caption;
        void show(int n) const;
    };

    QHBoxLayout *m_top = nullptr;                    // the period row
    TDateField *m_from = nullptr, *m_to = nullptr;   // its dates
    QTableView *m_records = nullptr, *m_recipients = nullptr;
    QSqlQueryModel *m_recipientModel = nullptr;
    QVBoxLayout *m_memos = nullptr;                  // Memo1 and what the panel puts under it
    TCount m_recordCount, m_recipientCount;
    QLabel *m_charge = nullptr;                      // the charge coefficient
};
