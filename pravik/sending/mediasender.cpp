#include "sending/mediasender.h"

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
#include "pravik/contacts/contactrecordwindow.h"

#include <QAction>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

using MsgBox::Tip;

int classOf(TSenderKind kind, bool voice)
{
    switch (kind) {
    case TSenderKind::Fax: return 2;
    case TSenderKind::MMS: return 5;
    default: return voice ? 4 : 3;
    }
}

// Deletes with the Delete key.
class DeleteKeyFilter : public QObject {
public:
    DeleteKeyFilter(QObject *parent, std::function<void()> onDelete) : QObject(parent), m_onDelete(std::move(onDelete)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
            m_onDelete();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onDelete;
};

} // namespace

QPushButton *SenderButton(QWidget *parent, const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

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
    setAttribute(Qt::WA_DeleteOnClose, false);
    ADOTable1 = new QSqlQueryModel(this);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setText(QStringLiteral("客户服务热线：请联系您的服务商"));
    const QString service =
        IniFile(AppFile(QStringLiteral("OEM.ini"))).ReadString(QStringLiteral("Tilte"), QStringLiteral("LinkCaption")).trimmed();
    if (!service.isEmpty())
        Label2->setText(service);
    EmptyDeleteText = QStringLiteral("没有要删除的号码!");
}

TMediaSenderForm::~TMediaSenderForm()
{
    if (RecordSender.Window.get() == this || RecordSender.Window.get() == nullptr)
        ResetRecordSender();
}

void TMediaSenderForm::done(int result)
{
    ResetRecordSender();
    QDialog::done(result);
}

QWidget *TMediaSenderForm::buildRecipientPanel(const QString &columnTitle, bool withSaveContact)
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelList"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    Label6 = new QLabel(panel);
    Label6->setObjectName(QStringLiteral("Label6"));
    DBGridEh1 = new QTableView(panel);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridEh1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DBGridEh1->setModel(ADOTable1);
    DBGridEh1->verticalHeader()->hide();
    DBGridEh1->horizontalHeader()->setStretchLastSection(true);
    DBGridEh1->setContextMenuPolicy(Qt::ActionsContextMenu);
    DBGridEh1->installEventFilter(new DeleteKeyFilter(DBGridEh1, [this] { DeleteRecipients(); }));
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
    setProperty("columnTitle", columnTitle);
    return panel;
}

int TMediaSenderForm::RecipientRows() const
{
    return StagedCount();
}

void TMediaSenderForm::RefreshRecipients()
{
    ADOTable1->setQuery(QStringLiteral("select phone, contactname, contactid, rowid from tempMobileAll order by rowid"),
                        DataModule1->ADOConnection1());
    while (ADOTable1->canFetchMore())
        ADOTable1->fetchMore();
    ADOTable1->setHeaderData(0, Qt::Horizontal, property("columnTitle").toString());
    ADOTable1->setHeaderData(1, Qt::Horizontal, QStringLiteral("联系人"));
    if (DBGridEh1) {
        DBGridEh1->setColumnHidden(2, true);
        DBGridEh1->setColumnHidden(3, true);
        if (ADOTable1->rowCount() > 0)
            DBGridEh1->selectionModel()->setCurrentIndex(ADOTable1->index(ADOTable1->rowCount() - 1, 0),
                                                         QItemSelectionModel::NoUpdate);
    }
    ShowRecipientCount();
}

void TMediaSenderForm::DeleteRecipients()
{
    if (RecipientRows() == 0) {
        MsgBox::Show(EmptyDeleteText, Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    QList<int> rows;
    for (const QModelIndex &index : DBGridEh1->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        rows << qMax(0, DBGridEh1->currentIndex().row());
    if (MsgBox::Show(QStringLiteral("是否删除所选") + QString::number(rows.size()) + QStringLiteral("条数据？"), Tip,
                     MsgBox::OkCancel, MsgBox::Question, this) != MsgBox::IdOk)
        return;
    QSqlDatabase db = DataModule1->ADOConnection1();
    db.transaction();
    QSqlQuery del(db);
    del.prepare(QStringLiteral("delete from tempMobileAll where rowid = ?"));
    bool ok = true;
    for (int row : rows) {
        del.bindValue(0, ADOTable1->index(row, 3).data());
        ok = ok && del.exec();
    }
    if (!(ok && db.commit())) {
        db.rollback();
        MsgBox::Show(QStringLiteral("操作失败"));
    }
    RefreshRecipients();
}

void TMediaSenderForm::AddTypedNumbers(TypedInKind kind)
{
    RunAddFaxNo(this, kind, DBGridEh1, [this] { RefreshRecipients(); });
    RefreshRecipients();
    show();
}

void TMediaSenderForm::ChooseRecipients(const QString &column)
{
    TselectFom::ChooseRecipients(this, {column});
    RefreshRecipients();
}

void TMediaSenderForm::SaveAsContact()
{
    if (RecipientRows() == 0) {
        MsgBox::Show(QStringLiteral("没有要保存的手机号码!"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    const int row = DBGridEh1->currentIndex().isValid() ? DBGridEh1->currentIndex().row() : 0;
    TContactinfoForm editor(this);
    editor.Edit3->setText(ADOTable1->index(row, 0).data().toString());
    editor.Edit1->setText(ADOTable1->index(row, 1).data().toString());
    editor.Run();
}

TMediaResult TMediaSenderForm::RunSend(TMediaSendJob job)
{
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
    // The numbers an earlier send the disk stopped carried out may have left
    // the list before this send, those of this one when the disk stopped it.
    RefreshRecipients();
    // A record that waits in the send journal is marked once it is written.
    const bool recorded = (result.Outcome == TMediaOutcome::Submitted ||
                           result.Outcome == TMediaOutcome::DiskStopped) &&
                          !result.RecordsPending;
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
    const int n = RecipientRows();
    fillRecordSender();
    TSMSLists &rec = CurrentSmsRecord;
    rec.MobileCount = n;
    rec.ServiceNo.clear();
    rec.MobilePhone.clear();
    rec.SMSContent = content;
    rec.SendTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    rec.RecordState = 0;
    rec.Priority = priority;
    rec.SmsId = DraftSmsId;
    rec.SmsPhoneId = -1;
    DraftPhoneId = -1;
    SaveCancelled = false;
    RecordSender.SaveCancelled = false;
    DBGridEh1->setEnabled(false);
    SaveSmsRecord(n, false, QString(), false);
    DBGridEh1->setEnabled(true);
    SaveCancelled = RecordSender.SaveCancelled;
    if (SaveCancelled) {
        MsgBox::Show(QStringLiteral("已取消保存到草箱!"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    if (LastSavedRecordId <= 0)
        return false; // the writer has told the user
    RefreshDraftsNode();
    if (Form1)
        Form1->show();
    accept();
    return true;
}

void TMediaSenderForm::RefreshDraftsNode()
{
    if (Form1)
        if (auto *drafts = Form1->ShownPanel<TsenddraftForm>())
            if (drafts->NodeCode == m_draftsNode)
                drafts->FormShow();
    RefreshDraftsCaption(m_draftsNode, classOf(m_kind, RecordSender.VoiceMode));
}

void TMediaSenderForm::OpenReportPage(const QString &page)
{
    const QUrl url = ProviderPages::ReportPage(page, AccountSerial, AccountPassword);
    if (url.isEmpty()) {
        MsgBox::Show(ProviderPages::NoSiteText(), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    OpenPageInBrowser(url);
}
