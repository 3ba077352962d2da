#pragma once
// A colleague logged in beside the window under test, with his session and
// chat engine only (no windows): what reaches him is kept. And the window
// under test logged in as the main program starts it.
#include "appfiles.h"
#include "messengerclients.h"
#include "inifile.h"
#include "messengerpeer.h"
#include "quillcastwindow.h"
#include "messenger/engine/session.h"
#include "suite/suitelinks.h"
#include "waits.h"

#include <QTest>

#include <memory>

// Starts the peer, points set.ini at it and logs the window in as DEMO
// (the password in the environment); the peer's port, or 0 when the login
// did not complete (within the tests' wait limit).
inline quint16 LogInWindow(TQuillcastX &window, MessengerPeerThread &peer)
{
    const quint16 port = peer.start();
    IniFile(AppFile(QStringLiteral("set.ini"))).WriteString(QStringLiteral("set"), QStringLiteral("ServerPort"),
                                                          QString::number(port));
    QProcessEnvironment environment;
    environment.insert(QString::fromLatin1(AccountPasswordVariable), QStringLiteral("demo"));
    if (!window.ActiveFormCreate({QStringLiteral("DEMO"), PasswordInEnvironmentMarker()}, environment))
        return 0;
    window.show();
    return QTest::qWaitFor([&window] { return window.session->state() == TMessengerSession::LoggedIn; }, WaitLimitMs)
               ? port
               : 0;
}

struct Colleague : ChatClient {
    QStringList &texts = view.texts;
    QList<bool> &typing = view.typing;
    QList<QPair<quint8, QByteArray>> records; // other records from the server
    explicit Colleague(quint16 port, const QString &user = QStringLiteral("zhangwei"),
                       const QString &password = QStringLiteral("zw"))
        : ChatClient(port, user, password)
    {
        QObject::connect(session.get(), &TMessengerSession::otherRecord,
                         [this](quint8 code, const QByteArray &record) { records.append({code, record}); });
        startLogin();
    }
};

// The window logged in as DEMO (LogInWindow) with 张伟 logged in beside it;
// none unless both sessions are up and the window's roster shows him
// (within the tests' wait limit).
inline std::unique_ptr<Colleague> LogInBesideColleague(TQuillcastX &window, MessengerPeerThread &peer)
{
    const quint16 port = LogInWindow(window, peer);
    if (!port)
        return nullptr;
    auto zhang = std::make_unique<Colleague>(port);
    const bool shown = QTest::qWaitFor(
        [&] {
            return zhang->session->state() == TMessengerSession::LoggedIn &&
                   !window.rosterTree->contactNodes(1002).isEmpty();
        },
        WaitLimitMs);
    return shown ? std::move(zhang) : nullptr;
}
