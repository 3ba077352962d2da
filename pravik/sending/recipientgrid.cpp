/*
 * Shows the staged recipients in tempMobileAll in a read-only table with row selection, and acts
 * on them. deleteChosen removes the chosen staged rows by rowid, editAsContact opens the contact
 * editor on the current row, and saveDraft fills CurrentSmsRecord from the caller's fields and
 * saves it through SaveSmsRecord. readRows must run before the other methods, because they read
 * columns 0, 1 and 3 of the model it opens. A file-wide counter tracks how many grids exist.
 */
#include "sending/recipientgrid.h"

#include "data/datamodule.h"
#include "data/pagedquery.h"
#include "messagebox.h"
#include "pravik/contacts/contactrecordwindow.h"
#include "send/recordwriter.h"
#include "send/sendstop.h"
#include "sending/staging.h"

#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {
// Each constructor raises this and each destructor lowers it; Existing() reports it.
int ExistingGrids = 0;
}

int TRecipientGrid::Existing() { return ExistingGrids; }

TRecipientGrid::~TRecipientGrid() { --ExistingGrids; }

TRecipientGrid::TRecipientGrid(QWidget *parent, const QString &name)
    : QTableView(parent), m_rows(new PagedTableModel(this))
{
    ++ExistingGrids;
    setObjectName(name);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    setModel(m_rows);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
}

void TRecipientGrid::readRows(const QString &numberTitle)
{
    PagedQuery::Statement staged;
    // The column order matters: deleteChosen reads rowid as column 3, and editAsContact reads
    // phone and name as columns 0 and 1. contactid and rowid are hidden below.
    staged.selectList = QStringLiteral("phone, contactname, contactid, rowid");
    staged.from = QStringLiteral(" from tempMobileAll");
    staged.where = StagedRowsLeft();
    staged.order = {{QStringLiteral("rowid"), false}};
    m_rows->open(staged);
    m_rows->setHeaderData(0, Qt::Horizontal, numberTitle);
    m_rows->setHeaderData(1, Qt::Horizontal, QStringLiteral("联系人"));
    setColumnHidden(2, true);
    setColumnHidden(3, true);
}

bool TRecipientGrid::deleteChosen(const QString &emptyText)
{
    QWidget *window = this->window();
    if (StagedCount() == 0) {
        MsgBox::Show(emptyText, MsgBox::Tip, MsgBox::Ok, MsgBox::Information, window);
        return false;
    }
    QList<int> chosen;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        chosen << index.row();
    // With no selected rows the current row is used; with no current index, row -1 is clamped by
    // qMax to row 0.
    if (chosen.isEmpty())
        chosen << qMax(0, currentIndex().row());
    if (MsgBox::Show(QStringLiteral("是否删除所选") + QString::number(chosen.size()) + QStringLiteral("条数据？"),
                     MsgBox::Tip, MsgBox::OkCancel, MsgBox::Question, window) != MsgBox::IdOk)
        return false;
    QSqlDatabase db = DataModule1->ADOConnection1();
    // One transaction covers every delete. After a failed exec, "ok &&" skips the remaining execs,
    // and the whole batch is rolled back.
    db.transaction();
    QSqlQuery del(db);
    del.prepare(QStringLiteral("delete from tempMobileAll where rowid = ?"));
    bool ok = true;
    for (int row : chosen) {
        del.bindValue(0, m_rows->index(row, 3).data());
        ok = ok && del.exec();
    }
    if (!(ok && db.commit())) {
        db.rollback();
        MsgBox::Show(QStringLiteral("操作失败"));
    }
    return true;
}

void TRecipientGrid::editAsContact()
{
    QWidget *window = this->window();
    if (StagedCount() == 0) {
        MsgBox::Show(QStringLiteral("没有要保存的手机号码!"), MsgBox::Tip, MsgBox::Ok, MsgBox::Information, window);
        return;
    }
    // Without a valid current index the first row is shown in the editor.
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    // Without a contact list the editor always adds a new contact.
    TContactinfoForm editor(window);
    editor.Edit3->setText(m_rows->index(row, 0).data().toString());
    editor.Edit1->setText(m_rows->index(row, 1).data().toString());
    editor.Run();
}

bool TRecipientGrid::saveDraft(const TDraftFields &fields)
{
    const int n = StagedCount();
    TSMSLists &rec = CurrentSmsRecord;
    rec.MobileCount = n;
    rec.ServiceNo.clear();
    rec.MobilePhone = fields.Phones;
    rec.ContactName = fields.Names;
    rec.SMSContent = fields.Content;
    rec.SendTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    rec.RecordState = 0;
    rec.Priority = fields.Priority;
    rec.SmsId = fields.ReplacedId;
    rec.SmsPhoneId = -1;
    // This is reset first so that a flag left over from an earlier save does not mark this one as
    // cancelled.
    RecordSender.SaveCancelled = false;
    // The grid is disabled for the whole save, so it takes no input until SaveSmsRecord returns.
    setEnabled(false);
    SaveSmsRecord(n, false, QString(), false);
    setEnabled(true);
    if (RecordSender.SaveCancelled) {
        MsgBox::Show(QStringLiteral("已取消保存到草箱!"), MsgBox::Tip, MsgBox::Ok, MsgBox::Information, window());
        return false;
    }
    // Success is judged only by LastSavedRecordId being positive after the save.
    return LastSavedRecordId > 0;
}

void TRecipientGrid::keyPressEvent(QKeyEvent *event)
{
    // Delete reaches the base view only when no onDeleteKey handler is set; every other key always
    // goes through.
    if (event->key() == Qt::Key_Delete && onDeleteKey) {
        onDeleteKey();
        return;
    }
    QTableView::keyPressEvent(event);
}
