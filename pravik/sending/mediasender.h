#pragma once
// What the MMS, e-mail and voice, and fax senders share: the recipient list
// over tempMobileAll (the grid of recipientgrid.h, as in the compose window)
// with its delete menu, the top row of the typed-in numbers, the chooser and
// the service label, the bottom row's draft, timed-send and send buttons,
// what the window does as it shows, the draft fields, the draft save and the
// drafts node of the tree, and the provider's report page.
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

class QAction;
class QHBoxLayout;
class TypedWork;
class QLabel;
class QPushButton;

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

    QLabel *Label2 = nullptr;             // the service label (OEM.ini [Tilte] LinkCaption)
    QLabel *Label6 = nullptr;             // above the grid: the list and its count
    TRecipientGrid *DBGridEh1 = nullptr;
    PagedTableModel *ADOTable1 = nullptr; // tempMobileAll, the grid's rows
    QAction *D1 = nullptr;                // "删除(&D)"
    QPushButton *Button6 = nullptr;       // the typed-in numbers (addresses)
    QPushButton *Button4 = nullptr;       // the chooser
    QPushButton *ButtonSave = nullptr;    // "保存到草稿箱(&S)"
    QPushButton *Button8 = nullptr;       // "定时发送(&T)"
    QPushButton *Button1 = nullptr;       // "立即发送(&N)"

    // Rows of tempMobileAll.
    int RecipientRows() const;
    // Re-reads the list (to its last row) and shows the count.
    void RefreshRecipients();
    virtual void ShowRecipientCount() = 0;

    // "删除(&D)" of the grid and its Delete key: emptyText when the list is empty.
    void DeleteRecipients();

    // Sends now (time empty) or at the time the timed-send window chose.
    virtual void SendNow(const QString &time) = 0;
    // "立即发送(&N)": a send without a schedule.
    void Button1Click();
    // "定时发送(&T)": after the window's checks (TimedSendReady) the
    // timed-send window, which sends at the time chosen.
    void Button8Click();
    // "保存到草稿箱(&S)": after the window's checks, SaveDraft.
    virtual bool ButtonSaveClick() = 0;

    // The send: the engine with the window's job; the summary has been shown.
    TMediaResult RunSend(TMediaSendJob job);

    // What the user typed or chose for the message and has not sent
    // (typedwork.h: Esc and the close box ask before they lose it).
    TypedWork *Typed = nullptr;

protected:
    TMediaSenderForm(QWidget *parent, TSenderKind kind, int draftsNode);
    ~TMediaSenderForm() override;

    // The top row: Button6 (addText) takes typed-in numbers of kind, Button4
    // (chooseText) the chooser's column of the marked contacts, and the
    // service label; added to the window's layout by the subclass.
    QHBoxLayout *buildTopRow(const QString &addText, TypedInKind kind, const QString &chooseText,
                             const QString &column);
    // The list panel; added likewise.
    QWidget *buildRecipientPanel(const QString &columnTitle, bool withSaveContact);
    // The bottom row: leading on the left, ButtonSave, Button8 and Button1 on
    // the right, each wired to its click.
    QHBoxLayout *buildSendRow(const QList<QWidget *> &leading);
    // "浏览返回报告(&B)..." (Button2): the provider's report page (page = "faxreport", ...).
    QPushButton *ReportButton(const QString &page);
    // The message box texts of the list.
    QString EmptyDeleteText;
    // "添加新号码": the typed-in numbers of kind.
    void AddTypedNumbers(TypedInKind kind);
    // "选择...": the chooser; the marked contacts' column goes into the list.
    void ChooseRecipients(const QString &column);
    // After numbers were typed in (chosen false) or chosen: those this window
    // does not send leave the list. The default keeps them all.
    virtual void KeepTakenNumbers(bool chosen);
    // "保存为联系人(&S)...".
    void SaveAsContact();
    // The checks before the timed-send window; false after their box.
    virtual bool TimedSendReady() = 0;
    // The message's texts for Typed (subject, body, frames and their
    // times, files, the reply address).
    virtual QStringList TypedTexts() const = 0;
    // The field that takes the focus when the window shows (none: the focus stays).
    QWidget *FocusOnShow = nullptr;
    // As the window shows: the list read again, the focus to FocusOnShow.
    void showEvent(QShowEvent *event) override;

    // Fills RecordSender for the record writer (Kind, Window and the sender's own fields).
    virtual void fillRecordSender() = 0;
    // Saves a draft of content (the subject or document path) with the
    // priority text (TRecipientGrid::saveDraft): replaces DraftSmsId; on
    // success the drafts panel and the drafts node show the new count and the
    // window closes. False when the user stopped the save
    // ("已取消保存到草箱!") or it failed.
    bool SaveDraft(const QString &content, const QString &priority);
    // After a send or a save: the drafts panel on show and the drafts node.
    void RefreshDraftsNode();
    // Clears the drafts panel when the message came from it.
    void AfterSend(const TMediaResult &result);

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
