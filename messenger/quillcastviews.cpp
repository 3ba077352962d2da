// The main window as the chat and call engines' view: what they tell of a
// conversation goes to its chat window, opened where a message or an
// invitation arrives, else only when it is open.
#include "quillcastwindow.h"

#include "avsetwizard.h"
#include "chatwindow.h"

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
