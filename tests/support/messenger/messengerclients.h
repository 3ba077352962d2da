#pragma once
// Users of the messenger without windows, against the messenger peer on this
// machine: a session alone, or a session with its chat engine.
#include "messenger/engine/chatengine.h"
#include "messenger/engine/session.h"
#include "shownchats.h"
#include "waits.h"

#include <QTest>

#include <memory>

struct SessionClient {
    MessengerSettings settings;
    MessengerRoster roster;
    std::unique_ptr<TMessengerSession> session;

    SessionClient(quint16 port, const QString &user, const QString &password)
    {
        settings.userName = user;
        settings.password = password;
        settings.serverAddress = QStringLiteral("127.0.0.1");
        settings.serverPort = port;
        settings.dontAutoConnect = true;
        session = std::make_unique<TMessengerSession>(settings, roster);
    }
    SessionClient(const SessionClient &) = delete;
    SessionClient &operator=(const SessionClient &) = delete;

    // Connects and logs in, without waiting for the answer.
    void startLogin()
    {
        session->connection = ConnectionSettings::from(settings);
        session->ConnectAndLogin();
    }
    // Logs in; true once the session is logged in (the session gives up after 15 s).
    bool login()
    {
        startLogin();
        return QTest::qWaitFor([this] { return session->state() == TMessengerSession::LoggedIn; }, WaitLimitMs);
    }
};

// What the chat engine hands its windows is kept in `view`.
struct ChatClient : SessionClient {
    std::unique_ptr<TChatEngine> chat;
    ShownChats view;

    ChatClient(quint16 port, const QString &user, const QString &password) : SessionClient(port, user, password)
    {
        chat = std::make_unique<TChatEngine>(*session);
        chat->view = &view;
    }
};
