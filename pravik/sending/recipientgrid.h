#pragma once
// The recipient grid of the sender windows (the compose window and the MMS,
// e-mail and voice, and fax senders): the rows of tempMobileAll, each number
// with its contact (the contact id and the row id hidden), read page by page
// as the grid shows them, so that a list of a million numbers costs a page's
// work. The grid carries what the windows do with the list itself: the chosen
// rows deleted (the window's delete command and the Delete key) and the
// current row opened in the contact editor; after each the window reads the
// list again and shows its count. It also stores the list as the window's
// draft. Main thread.
#include <QTableView>

#include <functional>

class PagedTableModel;

// The fields of a sender window's draft record.
struct TDraftFields {
    QString Content;     // the text, the subject or the document's path
    QString Priority;    // "普通级", or the e-mail's priority
    QString Phones;      // the numbers as the record lists them (SMS), or empty
    QString Names;       // their contacts likewise
    int ReplacedId = -1; // the draft this one replaces (-1: a new one)
};

class TRecipientGrid : public QTableView {
    Q_OBJECT
public:
    // A grid of whole rows, several of which may be chosen, read only, its
    // actions as its context menu; name is its object name.
    TRecipientGrid(QWidget *parent, const QString &name);
    ~TRecipientGrid() override;
    // The grids that exist (one in each open sender window): while there is
    // one, the staging table holds a list the user is preparing.
    static int Existing();

    PagedTableModel *rows() const { return m_rows; }
    // Reads tempMobileAll anew (in the order the rows came), without the
    // numbers a send the disk stopped carried out (StagedRowsLeft,
    // send/sendstop.h); numberTitle heads the number column.
    void readRows(const QString &numberTitle);
    // Deletes the chosen rows (the current one when none is chosen) after the
    // question "是否删除所选n条数据？": emptyText when the list is empty, "操作失败"
    // when the database fails (then nothing is deleted). True when it went to
    // the database, so the window reads the list again.
    bool deleteChosen(const QString &emptyText);
    // The contact editor with the current row's number and contact (the first
    // row's when none is current); "没有要保存的手机号码!" when the list is empty.
    void editAsContact();
    // Stores the listed rows as a draft through the record writer
    // (CurrentSmsRecord from fields; RecordSender as the window filled it).
    // The grid is greyed and takes no input while the writer runs. When the
    // user stops the save from its progress window (RecordSender.SaveCancelled)
    // "已取消保存到草箱!" shows and nothing is kept; a failure the writer tells
    // itself. True when the draft was stored.
    bool saveDraft(const TDraftFields &fields);
    // What the Delete key does: the window's delete command.
    std::function<void()> onDeleteKey;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    PagedTableModel *m_rows;
};
