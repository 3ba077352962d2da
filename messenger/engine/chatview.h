#pragma once
// The chat windows as the chat engine sees them: the engine has no windows of
// its own and hands what arrives for a conversation to ChatView, which the
// messenger's main window implements (it finds or opens the conversation's
// chat window). Main thread only.
#include "messenger/engine/chatrecords.h"

class QString;

class ChatView {
public:
    virtual ~ChatView() = default;
    // A message to show in the conversation's window (opened when none is).
    virtual void showMessage(const ChatRecord &record, const QString &senderName) = 0;
    // The other side typing; only an open window shows it.
    virtual void showTyping(const ParticipantBlock &block, qint32 sender, bool typing) = 0;
    // A copy the recipient never confirmed (two-party conversations), under line.
    virtual void showUndelivered(const ChatRecord &record, const QString &line) = 0;
    // A sent copy for the sender's history (the open window writes it): every
    // copy of a conversation between listed users, the first copy of a group
    // room's message.
    virtual void writeHistory(const ChatRecord &copy) = 0;
};
