#pragma once
// A colleague logged in beside the window under test, with his session and
// chat engine only (no windows): what reaches him is kept.
#include "chatengine.h"
#include "session.h"

#include <memory>

struct Colleague {
    MessengerSettings settings;
    MessengerRoster roster;
    std::unique_ptr<TMessengerSession> session;
    std::unique_ptr<TChatEngine> chat;
    QStringList texts;
    QList<bool> typing;
    QList<QPair<quint8, QByteArray>> records; // other records from the server
    explicit Colleague(quint16 port, const QString &user = QStringLiteral("zhangwei"),
                       const QString &password = QStringLiteral("zw"))
    {
        settings.userName = user;
        settings.password = password;
        settings.serverAddress = QStringLiteral("127.0.0.1");
        settings.serverPort = port;
        settings.dontAutoConnect = true;
        session = std::make_unique<TMessengerSession>(settings, roster);
        chat = std::make_unique<TChatEngine>(*session);
        chat->hooks.showMessage = [this](const ChatRecord &r, const QString &) { texts.append(r.text()); };
        chat->hooks.showTyping = [this](const ParticipantBlock &, qint32, bool on) { typing.append(on); };
        QObject::connect(session.get(), &TMessengerSession::otherRecord,
                         [this](quint8 code, const QByteArray &record) { records.append({code, record}); });
        session->connection = ConnectionSettings::from(settings);
        session->ConnectAndLogin();
    }
};
