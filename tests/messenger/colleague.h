#pragma once
// A colleague logged in beside the window under test, with his session and
// chat engine only (no windows): what reaches him is kept. The window under
// test logged in as the main program starts it, and its login dialog
// answered as the user does.
#include "appfiles.h"
#include "messengerclients.h"
#include "messengerdialogs.h"
#include "inifile.h"
#include "messengerpeer.h"
#include "quillcastwindow.h"
#include "messenger/engine/messengerstore.h"
#include "messenger/engine/session.h"
#include "suite/suitelinks.h"
#include "waits.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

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

// Answers the next login dialog as the user does: types the user name over
// the one it shows and the password, ticks "保存密码" and clicks "登录"; the
// store as it was at that click goes into *before (when given). A dialog the
// clicks do not close is cancelled once the tests' wait limit has passed.
class LoginDialogAnswer : public QObject {
public:
    LoginDialogAnswer(const QString &user, const QString &password, QByteArray *before = nullptr)
    {
        connect(&m_poll, &QTimer::timeout, this, [this, user, password, before] {
            auto *dialog = qobject_cast<TLoginForm *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            m_poll.stop();
            QTest::keyClick(dialog->EDUserName, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(dialog->EDUserName, user);
            QTest::keyClicks(dialog->EDPassword, password);
            QTest::mouseClick(dialog->CBSavePass, Qt::LeftButton, {}, QPoint(8, dialog->CBSavePass->height() / 2));
            if (before) {
                QFile store(MessengerStore::path());
                *before = store.open(QIODevice::ReadOnly) ? store.readAll() : QByteArray();
            }
            QTimer::singleShot(WaitLimitMs, dialog, &QDialog::reject);
            QTest::mouseClick(dialog->BTOK, Qt::LeftButton);
        });
        m_poll.start(10);
    }

private:
    QTimer m_poll;
};
