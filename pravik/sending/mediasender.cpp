/*
 * Implements the part shared by the multimedia sender dialogs. The constructor reads the service
 * label from OEM.ini and ties Typed to the subclass's TypedTexts. The build helpers create the top
 * row, the recipient panel and the send row, wiring each button to a virtual that the subclass
 * supplies. The grid shows tempMobileAll, and each way of changing it (typed numbers, the chooser,
 * delete) ends in RefreshRecipients, which re-reads it and calls the subclass's
 * ShowRecipientCount. A send goes from Button1Click or Button8Click to SendNow, whose job passes
 * through RunSend: the global RecordSender is filled before the engine runs, and AfterSend
 * refreshes the list and the drafts afterwards.
 */
#include "sending/mediasender.h"
#include "widgets/typedwork.h"

#include "appfiles.h"
#include "browserpage.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "records/draftspanel.h"
#include "inifile.h"
#include "widgets/mainform.h"
#include "messagebox.h"
#include "widgets/navigationtree.h"
#include "gateway/providerpages.h"
#include "sending/recipientchooser.h"
#include "send/sendstate.h"
#include "sending/staging.h"
#include "sending/timedsend.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

using MsgBox::Tip;

// Maps a sender kind to the record class counted in tSMSLists: fax 2, MMS 5, and any other kind 4
// when voice is set, otherwise 3.
int classOf(TSenderKind kind, bool voice)
{
    switch (kind) {
    case TSenderKind::Fax: return 2;
    case TSenderKind::MMS: return 5;
    default: return voice ? 4 : 3;
    }
}

} // namespace

QPushButton *SenderButton(QWidget *parent, const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// Counts the drafts (smstype 0) of recordClass and retitles only the first tree item whose node
// data equals node. Nothing happens when the main form or its tree is missing. Example: three
// drafts give "草稿箱(3)", and none gives the bare caption.
void RefreshDraftsCaption(int node, int recordClass)
{
    if (!Form1 || !Form1->TreeView1)
        return;
    const int n = QueryInteger(QStringLiteral("select count(*) from tSMSLists where smstype=0 and class=?"), {recordClass});
    QTreeWidgetItemIterator it(Form1->TreeView1);
    for (; *it; ++it) {
        if (NodeData(*it) == node) {
            (*it)->setText(0, n > 0 ? QStringLiteral("草稿箱(%1)").arg(n) : QStringLiteral("草稿箱"));
            return;
        }
    }
}

TMediaSenderForm::TMediaSenderForm(QWidget *parent, TSenderKind kind, int draftsNode)
    : QDialog(parent), m_kind(kind), m_draftsNode(draftsNode)
{
    // With delete-on-close off, closing only hides the dialog, so the object survives a close and
    // can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setText(QStringLiteral("客户服务热线：请联系您的服务商"));
    // The OEM.ini caption replaces the default text only when it is non-empty after trimming.
    const QString service =
        IniFile(AppFile(QStringLiteral("OEM.ini"))).ReadString(QStringLiteral("Tilte"), QStringLiteral("LinkCaption")).trimmed();
    if (!service.isEmpty())
        Label2->setText(service);
    EmptyDeleteText = QStringLiteral("没有要删除的号码!");
    // The lambda defers the virtual TypedTexts call until TypedWork invokes it, instead of making
    // it during base construction.
    Typed = new TypedWork(this, [this] { return TypedTexts(); });
}

TMediaSenderForm::~TMediaSenderForm()
{
    // RecordSender is reset only when it points at this window or at no window, so a record that
    // another sender filled is left alone.
    if (RecordSender.Window.get() == this || RecordSender.Window.get() == nullptr)
        ResetRecordSender();
}

void TMediaSenderForm::done(int result)
{
    // Accept and reject both end here, so every close clears RecordSender before the dialog result
    // is set.
    ResetRecordSender();
    QDialog::done(result);
}

QHBoxLayout *TMediaSenderForm::buildTopRow(const QString &addText, TypedInKind kind, const QString &chooseText,
                                           const QString &column)
{
    Button6 = SenderButton(this, QStringLiteral("Button6"), addText);
    Button4 = SenderButton(this, QStringLiteral("Button4"), chooseText);
    // Both buttons follow the add with KeepTakenNumbers, so a subclass can drop numbers it cannot
    // send. The flag tells it whether they were typed (false) or chosen (true).
    connect(Button6, &QPushButton::clicked, this, [this, kind] {
        AddTypedNumbers(kind);
        KeepTakenNumbers(false);
    });
    connect(Button4, &QPushButton::clicked, this, [this, column] {
        ChooseRecipients(column);
        KeepTakenNumbers(true);
    });
    auto *top = new QHBoxLayout;
    top->addWidget(Button6);
    top->addWidget(Button4);
    top->addStretch();
    top->addWidget(Label2);
    return top;
}

QHBoxLayout *TMediaSenderForm::buildSendRow(const QList<QWidget *> &leading)
{
    ButtonSave = SenderButton(this, QStringLiteral("ButtonSave"), QStringLiteral("保存到草稿箱(&S)"));
    Button8 = SenderButton(this, QStringLiteral("Button8"), QStringLiteral("定时发送(&T)"));
    Button1 = SenderButton(this, QStringLiteral("Button1"), QStringLiteral("立即发送(&N)"));
    connect(ButtonSave, &QPushButton::clicked, this, [this] { ButtonSaveClick(); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    auto *bottom = new QHBoxLayout;
    for (QWidget *widget : leading)
        bottom->addWidget(widget);
    bottom->addStretch();
    bottom->addWidget(ButtonSave);
    bottom->addWidget(Button8);
    bottom->addWidget(Button1);
    return bottom;
}

QPushButton *TMediaSenderForm::ReportButton(const QString &page)
{
    auto *button = SenderButton(this, QStringLiteral("Button2"), QStringLiteral("浏览返回报告(&B)..."));
    // The page is fixed when the button is built, while the account serial and password are read
    // at click time. An empty URL means no provider site is known, so the user gets a notice
    // instead of a browser.
    connect(button, &QPushButton::clicked, this, [this, page] {
        const QUrl url = ProviderPages::ReportPage(page, AccountSerial, AccountPassword);
        if (url.isEmpty()) {
            MsgBox::Show(ProviderPages::NoSiteText(), Tip, MsgBox::Ok, MsgBox::Information, this);
            return;
        }
        OpenPageInBrowser(url);
    });
    return button;
}

void TMediaSenderForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Re-reading on each show keeps the list and its count current after changes made while the
    // dialog was hidden.
    RefreshRecipients();
    if (FocusOnShow)
        FocusOnShow->setFocus();
}

QWidget *TMediaSenderForm::buildRecipientPanel(const QString &columnTitle, bool withSaveContact)
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelList"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    Label6 = new QLabel(panel);
    Label6->setObjectName(QStringLiteral("Label6"));
    DBGridEh1 = new TRecipientGrid(panel, QStringLiteral("DBGridEh1"));
    ADOTable1 = DBGridEh1->rows();
    // The Delete key and the D1 menu action share DeleteRecipients.
    DBGridEh1->onDeleteKey = [this] { DeleteRecipients(); };
    D1 = new QAction(QStringLiteral("删除(&D)"), DBGridEh1);
    D1->setObjectName(QStringLiteral("D1"));
    connect(D1, &QAction::triggered, this, [this] { DeleteRecipients(); });
    DBGridEh1->addAction(D1);
    if (withSaveContact) {
        auto *n1 = new QAction(QStringLiteral("保存为联系人(&S)..."), DBGridEh1);
        n1->setObjectName(QStringLiteral("N1"));
        connect(n1, &QAction::triggered, this, [this] { SaveAsContact(); });
        DBGridEh1->addAction(n1);
    }
    layout->addWidget(Label6);
    layout->addWidget(DBGridEh1);
    // The column title is kept as a dynamic property because RefreshRecipients re-reads the grid
    // with it on each refresh.
    setProperty("columnTitle", columnTitle);
    return panel;
}

int TMediaSenderForm::RecipientRows() const
{
    // The count comes from StagedCount, not from the rowCount of ADOTable1.
    return StagedCount();
}

void TMediaSenderForm::RefreshRecipients()
{
    DBGridEh1->readRows(property("columnTitle").toString());
    // The current index moves to the last row without touching the selection; an empty list sets
    // none.
    if (ADOTable1->rowCount() > 0)
        DBGridEh1->selectionModel()->setCurrentIndex(ADOTable1->index(ADOTable1->rowCount() - 1, 0),
                                                     QItemSelectionModel::NoUpdate);
    ShowRecipientCount();
}

void TMediaSenderForm::DeleteRecipients()
{
    // The list is re-read only when deleteChosen reports true.
    if (DBGridEh1->deleteChosen(EmptyDeleteText))
        RefreshRecipients();
}

void TMediaSenderForm::AddTypedNumbers(TypedInKind kind)
{
    // The callback refreshes the list while numbers come in, the refresh after the call covers the
    // end, and show() makes sure the dialog is visible once RunAddFaxNo returns.
    RunAddFaxNo(this, kind, DBGridEh1, [this] { RefreshRecipients(); });
    RefreshRecipients();
    show();
}

void TMediaSenderForm::ChooseRecipients(const QString &column)
{
    TselectFom::ChooseRecipients(this, {column});
    RefreshRecipients();
}

void TMediaSenderForm::KeepTakenNumbers(bool) {}

void TMediaSenderForm::SaveAsContact()
{
    DBGridEh1->editAsContact();
}

void TMediaSenderForm::Button1Click()
{
    // Clearing ScheduleArgs keeps a send-now from carrying a schedule left over from an earlier
    // timed send.
    ScheduleArgs.clear();
    SendNow(QString());
}

void TMediaSenderForm::Button8Click()
{
    if (!TimedSendReady())
        return;
    // RecipientCount is set before the timed-send window opens, and the chosen time comes back
    // through the callback into SendNow.
    RecipientCount = RecipientRows();
    RunTimedSend(this, TimedSendOpener::MultimediaSender, [this](const TimedSchedule &s) { SendNow(s.time); });
}

TMediaResult TMediaSenderForm::RunSend(TMediaSendJob job)
{
    // fillRecordSender runs before SendMultimedia, so the record writer sees this message's
    // fields. The draft ids and the window travel in the job.
    fillRecordSender();
    job.DraftSmsId = DraftSmsId;
    job.DraftPhoneId = DraftPhoneId;
    job.Window = this;
    const TMediaResult result = SendMultimedia(job);
    AfterSend(result);
    return result;
}

void TMediaSenderForm::AfterSend(const TMediaResult &result)
{
    // The message went: what the window holds of it is no longer unsent.
    if (result.Outcome == TMediaOutcome::Submitted || result.Outcome == TMediaOutcome::DiskStopped)
        Typed->Keep();
    // The numbers an earlier send the disk stopped carried out may have left
    // the list before this send, those of this one when the disk stopped it.
    RefreshRecipients();
    // A record that waits in the send journal is marked once it is written.
    const bool recorded = (result.Outcome == TMediaOutcome::Submitted ||
                           result.Outcome == TMediaOutcome::DiskStopped) &&
                          !result.RecordsPending;
    // Without a written record, the drafts views and the success mark stay as they were.
    if (!recorded)
        return;
    if (FromDraft)
        RefreshDraftsNode();
    MarkSentSuccessful();
}

bool TMediaSenderForm::SaveDraft(const QString &content, const QString &priority)
{
    if (!SettleStagedAfterStop(this, [this] { RefreshRecipients(); }))
        return false;
    fillRecordSender();
    DraftPhoneId = -1;
    const bool saved = DBGridEh1->saveDraft({content, priority, QString(), QString(), DraftSmsId});
    // The writer's cancel flag is copied whether or not the save succeeded, so callers can tell a
    // user stop from a failure.
    SaveCancelled = RecordSender.SaveCancelled;
    if (!saved)
        return false;
    RefreshDraftsNode();
    accept();
    return true;
}

void TMediaSenderForm::RefreshDraftsNode()
{
    // The drafts panel reloads only when it is the panel on show and belongs to this window's
    // drafts node; the tree caption is updated in every case.
    if (Form1)
        if (auto *drafts = Form1->ShownPanel<TsenddraftForm>())
            if (drafts->NodeCode == m_draftsNode)
                drafts->Refresh();
    // The class depends on RecordSender.VoiceMode, which is the value that the last
    // fillRecordSender left in it.
    RefreshDraftsCaption(m_draftsNode, classOf(m_kind, RecordSender.VoiceMode));
}

