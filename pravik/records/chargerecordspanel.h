#pragma once
// The charge-on-behalf records "代扣费记录" (panel 9): the upstream messages
// that customers sent to pay, with their price, filtered by period and a
// search text, totalled by one or two fields; fetch, reply, delete, export
// and the rules window "代扣费设置".
//
// Period bounds and the search text reach SQL as bound values; the search and
// grouping fields are chosen from a fixed list of columns.
#include "widgets/embeddedpanel.h"

#include <QDialog>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSqlQueryModel;
class QTableView;

class TsendFee_ : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit TsendFee_(QWidget *owner = nullptr);

    QSqlQueryModel *ADOQuery1 = nullptr; // the records
    QSqlQueryModel *ADOQuery2 = nullptr; // the statistics
    QTableView *DBGrid1 = nullptr;       // the records
    QTableView *DBGrid2 = nullptr;       // the statistics, in the list's place
    QLabel *lrecord = nullptr;           // the count shown
    QLineEdit *starttime = nullptr, *enddate = nullptr;
    QComboBox *cbSearchField = nullptr;  // "查询字段"
    QLineEdit *edSearch = nullptr;
    QCheckBox *cbStatistics = nullptr;   // "统计"
    QComboBox *cbGroup1 = nullptr, *cbGroup2 = nullptr;
    QPushButton *btnQuery = nullptr, *btnStatistics = nullptr, *btnReceive = nullptr, *btnDelete = nullptr,
                *btnSettings = nullptr, *btnReply = nullptr, *btnExport = nullptr, *btnSelectAll = nullptr,
                *btnInvert = nullptr;
    QMenu *PopupMenu1 = nullptr;

    // The column a search or grouping caption stands for; empty for none.
    static QString ColumnOfField(const QString &caption);

    bool Query();        // "查询"
    bool Statistics();   // "统计"
    void Receive();      // "接收信息"
    void Reply();        // "回复"
    void DeleteSelected(); // "删除"
    void Export();       // "导出"
    void OpenRules();    // "设置"
    void SelectAll();
    void InvertSelection();
    void MarkRead(int row);
    void SortOn(int column);
    // Reopens the list with the filter shown.
    bool Requery();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The period (bound) and search filter; false after the period message.
    bool Filter(QString *where, QVariantList *params);
    bool Open(const QString &where, const QVariantList &params);
    void ShowList(bool list);
    QString m_where;
    QVariantList m_params;
    int m_sortColumn = -1;
    bool m_sortDescending = false;
};

// "代扣费设置": the rules of feeset, read-only, replaced from the gateway.
class TFeesetform : public QDialog {
    Q_OBJECT
public:
    explicit TFeesetform(QWidget *parent = nullptr);
    QSqlQueryModel *ADOQuery1 = nullptr;
    QTableView *DBGrid1 = nullptr;
    QPushButton *btnGetParams = nullptr; // "获取参数(&G)"
    QPushButton *btnClose = nullptr;     // "关闭(&E)"
    void Reload();
    void GetParams();
};
