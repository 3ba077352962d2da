// The main window as the chat and call engines' view: what they tell of a
// conversation goes to its chat window, opened where a message or an
// invitation arrives, else only when it is open. And the conversations of
// the user before, closed as another user logs in.
#include "quillcastwindow.h"

#include "avsetwizard.h"
#include "chatwindow.h"
#include "messagebox.h"

#include <QPointer>
#include <QTextEdit>

void TQuillcastX::showMessage(const ChatRecord &record, const QString &senderName)
{
    if (TChatingForm *w = OpenChat(record.block, false))
        w->AppendMessage(record, senderName, false);
}

void TQuillcastX::showTyping(const ParticipantBlock &block, qint32 sender, bool typing)
{
    if (TChatingForm *w = TChatingForm::FindChatWindow(block, false, *chat))
        w->ShowTyping(typing, sender);
}

void TQuillcastX::showUndelivered(const ChatRecord &record, const QString &line)
{
    if (TChatingForm *w = OpenChat(record.block, false))
        w->AppendMessage(record, line, false);
}

void TQuillcastX::writeHistory(const ChatRecord &copy)
{
    if (TChatingForm *w = TChatingForm::FindChatWindow(copy.block, false, *chat))
        w->WriteHistory(copy);
}

CallView *TQuillcastX::callWindow(const ParticipantBlock &block)
{
    return OpenChat(block, false);
}

bool TQuillcastX::runCallSetup()
{
    return RunAvSetWizard(this);
}

bool TQuillcastX::CloseOtherUsersChats(const QString &userName)
{
    QList<QPointer<TChatingForm>> others;
    int typed = 0;
    for (TChatingForm *w : TChatingForm::openWindows()) {
        if (&w->engine() != chat.get() || w->UserName == userName)
            continue;
        others.append(w);
        if (!w->MsgInput->toPlainText().trimmed().isEmpty())
            ++typed;
    }
    if (typed > 0 &&
        MsgBox::Show(QStringLiteral("有 %1 个对话窗口中输入的内容还未发送，登录其他用户将关闭这些窗口，确定吗？").arg(typed),
                     QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Question, this) != MsgBox::IdOk)
        return false;
    for (const QPointer<TChatingForm> &w : std::as_const(others)) {
        if (w)
            w->close();
    }
    return true;
}
