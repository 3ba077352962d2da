#pragma once
// The inbox "已接收数据": the received SMS (panel 8).
//
// One row per recipient row of a received message (SMSType 2), with the
// sender's contact name and company from the named contacts that hold the
// number. Period bounds, the same-number count and the sort column reach SQL
// as bound values or checked names only.
#include "widgets/embeddedpanel.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSqlQueryModel;
class QTableView;
struct SqlCondition;

class Treceivedfom : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit Treceivedfom(QWidget *owner = nullptr);

    QSqlQueryModel *ADOQuery1 = nullptr; // the received messages
    QTableView *DBGrid1 = nullptr;       // their grid
    QLabel *lrecord = nullptr;           // the grid's row count
    QLineEdit *starttime = nullptr;      // "从": empty = no lower bound
    QLineEdit *enddate = nullptr;        // "到": empty = no upper bound
    QAction *ExactTime = nullptr;        // "精确时间查询"
    QAction *SamePhoneItem = nullptr;    // "指定相同手机次数"
    QPushButton *QueryButton = nullptr, *AdvancedButton = nullptr, *StatisticsButton = nullptr,
                *ForwardButton = nullptr, *ReplyButton = nullptr, *ExportButton = nullptr,
                *DeleteButton = nullptr, *RulesButton = nullptr, *Remind1Button = nullptr,
                *Remind2Button = nullptr, *SelectAllButton = nullptr, *InvertButton = nullptr;
    QMenu *PopupMenu1 = nullptr;

    // Only numbers written exactly this often in the period are listed (0 = all).
    int SamePhoneCount = 0;

    // "精确时间查询" on: both date fields take a date and a time (a date alone
    // gets the day's first or last second); off: a date only (times are cut).
    void SetExactTime(bool on);
    // "查询": the filtered list; false (after its message) when the period or
    // a date is refused, or the statement failed.
    bool Query();
    // "高级查询": the advanced query window, then
    // ApplyQueryCondition with the condition it built. False when it built none.
    bool AdvancedQuery();
    // Lists every received message the condition (on the list's columns,
    // values bound) accepts, in place of the period; with SamePhoneCount above
    // 0 only the numbers that exactly that many of those messages came from.
    // False when the statement failed (quiet: without its own message).
    bool ApplyQueryCondition(const SqlCondition &condition, bool quiet = false);
    // Marks the row read (row click) and updates the received node's caption.
    void MarkRead(int row);
    // "删除" over the selected rows.
    void DeleteSelected();
    // "回复" (the sender's number as recipient) and "转发" (no recipient).
    void Reply();
    void Forward();
    // "导出": right 15, then the main window's grid export.
    void Export();
    // "指定相同手机次数".
    void AskSamePhoneCount();
    // Sorts the loaded rows on a column: descending first, then alternating.
    void SortOn(int column);
    // Reads the list shown again (after messages were deleted elsewhere) and
    // updates the received node's caption.
    void Reload();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool Open(const QString &where, const QVariantList &params, bool quiet = false);
    void SetReceivedCaption(const QString &caption);
    // The recipient row (smsPhoneId) of the first row after rows (sorted)
    // whose message is not one of deletedIds; else of the last such row
    // before them; null when every row goes.
    QVariant RowKeyAfter(const QList<int> &rows, const QVariantList &deletedIds);
    QString m_where;         // the filter of the list shown
    QVariantList m_params;   // its bound values
    int m_sortColumn = -1;
    bool m_sortDescending = false;
};
