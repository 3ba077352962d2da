#pragma once
// What the MMS, e-mail and voice, and fax senders share: the recipient list
// over tempMobileAll (the grid of recipientgrid.h, as in the compose window)
// with its delete menu, the typed-in numbers and the chooser, the service
// label, the draft fields, the draft save and the drafts node of the tree,
// and the provider's report page.
//
// The send itself is the multimedia send engine's (core/send/multimediasend.h).
#include "data/pagedquery.h"
#include "send/multimediasend.h"
#include "send/recordwriter.h"
#include "sending/recipientgrid.h"
#include "sending/typednumbers.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QMenu;
class QPushButton;
class QAction;

class TMediaSenderForm : public QDialog {
    Q_OBJECT
public:
    // The record this message replaces (-1: a new one), the single recipient
    // row sent again (-1: none), opened from the drafts box, and the writer's
    // note that the user stopped a draft save.
    int DraftSmsId = -1;
    int DraftPhoneId = -1;
    bool FromDraft = false;
    bool SaveCancelled = false;

    QLabel *Label2 = nullptr;      // the service label (OEM.ini [Tilte] LinkCaption)
    QLabel *Label6 = nullptr;      // above the grid: the list and its count
    TRecipientGrid *DBGridEh1 = nullptr;
    PagedTableModel *ADOTable1 = nullptr; // tempMobileAll, the grid's rows
    QMenu *GridMenu = nullptr;
    QAction *D1 = nullptr;         // "删除(&D)"

    // Rows of tempMobileAll.
    int RecipientRows() const;
    // Re-reads the list (to its last row) and shows the count.
    void RefreshRecipients();
    virtual void ShowRecipientCount() = 0;

    // "删除(&D)" of the grid and its Delete key: emptyText when the list is empty.
    void DeleteRecipients();

    // The runner of the chooser; tests replace it.

    // The send: the engine with the window's job; the summary has been shown.
    TMediaResult RunSend(TMediaSendJob job);

protected:
    TMediaSenderForm(QWidget *parent, TSenderKind kind, int draftsNode);
    ~TMediaSenderForm() override;

    // The top panel with the service label and the two recipient buttons,
    // and the list panel; added to the window's layout by the subclass.
    QWidget *buildRecipientPanel(const QString &columnTitle, bool withSaveContact);
    // The message box texts of the list.
    QString EmptyDeleteText;
    // "添加新号码": the typed-in numbers of kind.
    void AddTypedNumbers(TypedInKind kind);
    // "选择...": the chooser; the marked contacts' column goes into the list.
    void ChooseRecipients(const QString &column);
    // "保存为联系人(&S)...".
    void SaveAsContact();

    // Fills RecordSender for the record writer (Kind, Window and the sender's own fields).
    virtual void fillRecordSender() = 0;
    // Saves a draft of content (the subject or document path) with the
    // priority text: replaces DraftSmsId; on success the drafts panel and the
    // drafts node show the new count and the window closes. False when the
    // user stopped the save ("已取消保存到草箱!") or it failed.
    bool SaveDraft(const QString &content, const QString &priority);
    // After a send or a save: the drafts panel on show and the drafts node.
    void RefreshDraftsNode();
    // Clears the drafts panel when the message came from it.
    void AfterSend(const TMediaResult &result);
    // "浏览返回报告(&B)...": the provider's report page (page = "faxreport", ...).
    void OpenReportPage(const QString &page);

    void done(int result) override;

private:
    TSenderKind m_kind;
    int m_draftsNode;
};

// A button of a sender window: text, object name name.
QPushButton *SenderButton(QWidget *parent, const QString &name, const QString &text);

// The drafts of a class ("select count(*) from tSMSLists where smstype=0 and class=" n)
// shown on the first tree node with data node: "草稿箱(n)", or "草稿箱" for none.
void RefreshDraftsCaption(int node, int recordClass);
