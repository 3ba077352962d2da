#pragma once
// A chat view that keeps what the chat engine hands its windows, for tests
// of the engine without windows.
#include "messenger/engine/chatview.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct ShownChats : ChatView {
    QList<QPair<QString, QString>> messages; // sender's name, text
    QStringList texts;                       // the messages' texts alone
    QList<bool> typing;
    QStringList undelivered; // the lines above the copies never confirmed
    QList<ChatRecord> history;
    void showMessage(const ChatRecord &record, const QString &senderName) override
    {
        messages.append({senderName, record.text()});
        texts.append(record.text());
    }
    void showTyping(const ParticipantBlock &, qint32, bool on) override { typing.append(on); }
    void showUndelivered(const ChatRecord &, const QString &line) override { undelivered.append(line); }
    void writeHistory(const ChatRecord &copy) override { history.append(copy); }
};
