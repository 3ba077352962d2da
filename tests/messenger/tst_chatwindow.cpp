// The chat window: opened from the roster of the messenger's main window,
// its controls shown, sending to a colleague logged in beside it and his
// answer waiting on the other side until opened, typing shown, the refusals
// (blank text, too fast, logged out) and the line of a logged-out window
// gone once logged in again, the colleagues out of reach while the
// session is down, texts shown as text, and finding the window of a
// conversation.
#include "appfiles.h"
#include "chatactions.h"
#include "chatwindow.h"
#include "colleague.h"
#include "inifile.h"
#include "messagebox.h"
#include "messengerpeer.h"
#include "messenger/engine/messengerstore.h"
#include "quillcastwindow.h"
#include "rostertree.h"
#include "suite/suitelinks.h"

#include <QAction>
#include <QSplitter>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QTest>

namespace {

QTreeWidgetItem *findNode(QTreeWidget *tree, const QString &prefix)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0).startsWith(prefix))
            return *it;
    }
    return nullptr;
}

// The conversation with 张伟, opened from his node's menu; none unless it is on screen.
TChatingForm *openWithZhang(TQuillcastX &window)
{
    window.TrevUserList->setCurrentItem(findNode(window.TrevUserList, QStringLiteral("张伟")));
    window.item(QStringLiteral("NR1"))->trigger();
    TChatingForm *chat = TChatingForm::FindChatWindow(ParticipantBlock::of({1001, 1002}), false, *window.chat);
    return chat && chat->isVisible() ? chat : nullptr;
}

} // namespace

class TestChatWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("PV_LINK_SCOPE", QByteArray::number(QCoreApplication::applicationPid()) + "-chatwindow");
        QVERIFY(m_dir.isValid());
        SetAppDir(m_dir.path());
        MessengerStore::setPath(m_dir.filePath(QStringLiteral("store.ini")));
        MsgBox::setRecording(true);
    }

    void chatFromTheRoster()
    {
        MessengerPeerThread peer;
        const quint16 port = peer.start();
        IniFile(AppFile(QStringLiteral("set.ini"))).WriteString(QStringLiteral("set"), QStringLiteral("ServerPort"),
                                                              QString::number(port));
        QProcessEnvironment environment;
        environment.insert(QString::fromLatin1(AccountPasswordVariable), QStringLiteral("demo"));
        TQuillcastX window;
        QVERIFY(window.ActiveFormCreate({QStringLiteral("DEMO"), PasswordInEnvironmentMarker()}, environment));
        window.show();
        QTRY_VERIFY(window.session->state() == TMessengerSession::LoggedIn);
        Colleague zhang(port);
        QTRY_VERIFY(zhang.session->state() == TMessengerSession::LoggedIn);
        QTRY_VERIFY(findNode(window.TrevUserList, QStringLiteral("张伟")));

        // The contact's menu item opens the conversation.
        window.TrevUserList->setCurrentItem(findNode(window.TrevUserList, QStringLiteral("张伟")));
        window.item(QStringLiteral("NR1"))->trigger();
        TChatingForm *chat = TChatingForm::FindChatWindow(ParticipantBlock::of({1002, 1001}), false, *window.chat);
        QVERIFY(chat);
        QVERIFY(QTest::qWaitForWindowExposed(chat, WaitLimitMs));
        QCOMPARE(chat->windowTitle(), QStringLiteral("张伟 - 对话"));
        for (const char *name : {"MsgContent", "MsgInput", "TVUserList", "InfoLabel", "ImgSend", "ImgClose", "ImgSendKey"}) {
            auto *w = chat->findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY2(w && w->isVisible(), name);
        }
        QCOMPARE(chat->TVUserList->headerItem()->text(0), QStringLiteral("当前对话（1）"));
        QCOMPARE(chat->InfoLabel->text(), QStringLiteral("您可以对话了!"));
        // The same conversation again: the same window; the main menu's item as well.
        window.item(QStringLiteral("MSendMsg"))->trigger();
        QCOMPARE(TChatingForm::openWindows().size(), 1);

        // The send's clock is the test's: the rate rule sees the user's pace,
        // not the machine's.
        qint64 now = 1000;
        chat->clock = [&now] { return now; };

        // Typing and sending with the button.
        QTest::keyClicks(chat->MsgInput, QStringLiteral("<b>"));
        chat->MsgInput->insertPlainText(QStringLiteral("你好</b> & 再见"));
        QTRY_VERIFY(!zhang.typing.isEmpty() && zhang.typing.first());
        QTest::mouseClick(chat->ImgSend, Qt::LeftButton);
        QTRY_COMPARE(zhang.texts, QStringList({QStringLiteral("<b>你好</b> & 再见")}));
        QVERIFY(chat->MsgInput->toPlainText().isEmpty());
        QVERIFY(chat->MsgContent->toPlainText().contains(QStringLiteral("<b>你好</b> & 再见")));
        QVERIFY(chat->MsgContent->toPlainText().contains(QStringLiteral("演示用户")));
        QTRY_COMPARE(window.chat->pendingCount(), 0);

        // Too fast: the warning, nothing sent; just as fast still too fast.
        now += chat->minSendGapMs - 1;
        chat->MsgInput->setPlainText(QStringLiteral("第二条"));
        chat->ImgSendClick();
        QCOMPARE(chat->InfoLabel->text(), QStringLiteral("对不起，您说话速度太快，坐下来，泡杯咖啡休息会吧"));
        QCOMPARE(chat->MsgInput->toPlainText(), QStringLiteral("第二条"));
        // Ctrl+Enter sends (the default key) once the pause is over.
        now += 1;
        QTest::keyClick(chat->MsgInput, Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(zhang.texts.size(), 2);
        // Blanks only are refused.
        MsgBox::clearRecorded();
        now += chat->minSendGapMs;
        chat->MsgInput->setPlainText(QStringLiteral("   \n "));
        chat->ImgSendClick();
        QCOMPARE(MsgBox::recorded().size(), 1);
        QCOMPARE(MsgBox::recorded().first().text, QStringLiteral("消息内容不能为空！"));
        QCOMPARE(zhang.texts.size(), 2);
        // Enter chosen as the send key is kept.
        chat->X2->trigger();
        QCOMPARE(MessengerStore(QStringLiteral("DEMO\\ChatingFormStore")).read(QStringLiteral("SendType")), QStringLiteral("Enter"));
        QVERIFY(!chat->X2->isEnabled() && chat->X1->isEnabled());

        // The colleague answers: the conversation waits, hidden, until the user opens it.
        chat->close();
        QTRY_VERIFY(TChatingForm::openWindows().isEmpty());
        TChatEngine::TypingState state;
        const ParticipantBlock block = ParticipantBlock::of({1002, 1001});
        QVERIFY(zhang.chat->SendMessage(block, QStringLiteral("收到 <script>"), ChatRecord()));
        QTRY_VERIFY(TChatingForm::FindChatWindow(block, false, *window.chat));
        chat = TChatingForm::FindChatWindow(block, false, *window.chat);
        QTRY_COMPARE(window.AlertQueue(), QList<TChatingForm *>{chat});
        QVERIFY(!chat->isVisible());
        window.TrayDoubleClick();
        QVERIFY(chat->isVisible());
        QTRY_VERIFY(chat->MsgContent->toPlainText().contains(QStringLiteral("收到 <script>")));
        QVERIFY(chat->MsgContent->toPlainText().contains(QStringLiteral("张伟")));
        zhang.chat->SendTyping(block, false, state);
        QTRY_COMPARE(chat->InfoLabel->text(), QStringLiteral("张伟 正在输入消息..."));
        zhang.chat->SendTyping(block, true, state);
        QTRY_COMPARE(chat->InfoLabel->text(), QStringLiteral("您可以对话了!"));

        // Logged out: nothing leaves.
        window.item(QStringLiteral("MDisconnect"))->trigger();
        chat->MsgInput->setPlainText(QStringLiteral("断开后"));
        chat->ImgSendClick();
        QCOMPARE(chat->InfoLabel->text(), QStringLiteral("网络已断开，不能发送"));
        // Logged in again: the line goes at once, and the text kept in the input goes out.
        QCOMPARE(window.LabelReconnect->text(), QStringLiteral("重新登录"));
        QTest::mouseClick(window.LabelReconnect, Qt::LeftButton);
        QTRY_VERIFY(window.session->state() == TMessengerSession::LoggedIn);
        QCOMPARE(chat->InfoLabel->text(), QStringLiteral("您可以对话了!"));
        QTest::mouseClick(chat->ImgSend, Qt::LeftButton);
        QTRY_COMPARE(zhang.texts.constLast(), QStringLiteral("断开后"));
        chat->close();
    }

    // An open conversation follows the colleague: his presence and his
    // nickname in the recipient list and the title, and the notice that he
    // may not get the messages while he is not online, or while the user's
    // own session is down.
    void colleagueChangesShowInOpenWindow()
    {
        MessengerPeerThread peer;
        TQuillcastX window;
        const std::unique_ptr<Colleague> zhang = LogInBesideColleague(window, peer);
        QVERIFY(zhang);
        TChatingForm *chat = openWithZhang(window);
        QVERIFY(chat);
        QCOMPARE(chat->TVUserList->topLevelItem(0)->text(0), QStringLiteral("张伟 (联机)"));
        QCOMPARE(chat->InfoLabel->text(), QStringLiteral("您可以对话了!"));

        const QString notice = QStringLiteral("因为没有联机，张伟 可能无法收到您的消息！您可以短信通知。");
        const struct {
            QString presence, line, info;
        } steps[] = {{QStringLiteral("显示为脱机"), QStringLiteral("张伟 (显示为脱机)"), notice},
                     {QStringLiteral("忙碌"), QStringLiteral("张伟 (忙碌)"), QStringLiteral("您可以对话了!")},
                     {QStringLiteral("显示为脱机"), QStringLiteral("张伟 (显示为脱机)"), notice},
                     {QStringLiteral("联机"), QStringLiteral("张伟 (联机)"), QStringLiteral("您可以对话了!")}};
        for (const auto &step : steps) {
            zhang->session->ChoosePresence(step.presence);
            QTRY_COMPARE(chat->TVUserList->topLevelItem(0)->text(0), step.line);
            QCOMPARE(chat->InfoLabel->text(), step.info);
        }
        // The server drops the user's session: the colleague is out of reach
        // whatever he was, until both are logged in again.
        peer.call([](MessengerPeer &p) { p.dropAll(); });
        QTRY_VERIFY(window.session->state() == TMessengerSession::LoggedOut);
        QCOMPARE(chat->TVUserList->topLevelItemCount(), 1);
        QCOMPARE(chat->TVUserList->topLevelItem(0)->text(0), QStringLiteral("张伟 (断开)"));
        QCOMPARE(chat->TVUserList->topLevelItem(0)->foreground(0).color(), QColor(0x80, 0x80, 0x80));
        QCOMPARE(chat->InfoLabel->text(), notice);
        QCOMPARE(chat->windowTitle(), QStringLiteral("张伟 - 对话"));
        zhang->startLogin();
        QTest::mouseClick(window.LabelReconnect, Qt::LeftButton);
        QTRY_VERIFY(window.session->state() == TMessengerSession::LoggedIn);
        QTRY_COMPARE(chat->TVUserList->topLevelItem(0)->text(0), QStringLiteral("张伟 (联机)"));
        QCOMPARE(chat->InfoLabel->text(), QStringLiteral("您可以对话了!"));
        // A new nickname: the list and the title take it.
        ProfileRecord profile;
        profile.userId = 1002;
        profile.nickname = QStringLiteral("张伟伟");
        QVERIFY(zhang->session->link.send(Code::ProfileChange, profile.encode()));
        QTRY_COMPARE(chat->windowTitle(), QStringLiteral("张伟伟 - 对话"));
        QCOMPARE(chat->TVUserList->topLevelItem(0)->text(0), QStringLiteral("张伟伟 (联机)"));
        chat->close();
    }

    // A login from the dialog that names another user: the conversations
    // open from the user before are his, and close (one with a text typed
    // and not sent only once the user agrees; keeping it keeps the user
    // logged out); the same user's login keeps them, each listing the others.
    void otherUsersConversationsClose_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("answer"); // to the question, when asked
        QTest::addColumn<bool>("closed");
        QTest::newRow("the same user") << "DEMO" << "demo" << "baogao" << 0 << false;
        QTest::newRow("another user, nothing typed") << "lina" << "ln" << "" << 0 << true;
        QTest::newRow("another user, a text typed, closed") << "lina" << "ln" << "baogao" << int(MsgBox::IdOk) << true;
        QTest::newRow("another user, a text typed, kept") << "lina" << "ln" << "baogao" << int(MsgBox::IdCancel) << false;
    }
    void otherUsersConversationsClose()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(bool, closed);
        MessengerPeerThread peer;
        TQuillcastX window;
        const std::unique_ptr<Colleague> zhang = LogInBesideColleague(window, peer);
        QVERIFY(zhang);
        QPointer<TChatingForm> chat = openWithZhang(window);
        QVERIFY(chat);
        QTest::keyClicks(chat->MsgInput, typed);
        window.item(QStringLiteral("MDisconnect"))->trigger();
        QCOMPARE(window.session->state(), TMessengerSession::LoggedOut);
        MsgBox::clearRecorded();
        if (answer)
            MsgBox::scriptAnswers({answer});
        LoginDialogAnswer login(user, password);
        window.item(QStringLiteral("MConnect"))->trigger();
        const QStringList asked = user != QStringLiteral("DEMO") && !typed.isEmpty()
                                      ? QStringList{QStringLiteral("有 1 个对话窗口中输入的内容还未发送，登录其他用户将关闭这些窗口，确定吗？")}
                                      : QStringList();
        QStringList texts;
        for (const MsgBox::Shown &box : MsgBox::recorded())
            texts << box.text;
        QCOMPARE(texts, asked);
        if (answer == MsgBox::IdCancel) {
            QVERIFY(chat && chat->isVisible());
            QCOMPARE(chat->MsgInput->toPlainText(), typed);
            QCOMPARE(window.session->state(), TMessengerSession::LoggedOut);
            QCOMPARE(window.settings.userName, QStringLiteral("DEMO"));
            chat->close();
            return;
        }
        QTRY_COMPARE(window.session->state(), TMessengerSession::LoggedIn);
        if (closed) {
            QTRY_VERIFY(!chat);
            QVERIFY(TChatingForm::openWindows().isEmpty());
            return;
        }
        QVERIFY(chat && chat->isVisible());
        QCOMPARE(chat->MsgInput->toPlainText(), typed);
        QCOMPARE(chat->TVUserList->topLevelItemCount(), 1);
        QTRY_COMPARE(chat->TVUserList->topLevelItem(0)->text(0), QStringLiteral("张伟 (联机)"));
        QCOMPARE(chat->windowTitle(), QStringLiteral("张伟 - 对话"));
        chat->close();
    }

    // The main window's file, audio and video commands open the colleague's
    // conversation and start there; on the own node they are refused.
    void contactCommandsOpenTheConversation()
    {
        MessengerPeerThread peer;
        TQuillcastX window;
        const std::unique_ptr<Colleague> zhang = LogInBesideColleague(window, peer);
        QVERIFY(zhang);
        QStringList asked;
        ChatActions().chooseFile = [&asked](QWidget *, const QString &title, const QString &) {
            asked << title;
            return QString();
        };
        QStringList calls;
        ChatActions().audioCall = [&calls](TChatingForm *w) { calls << QStringLiteral("audio ") + w->windowTitle(); };
        ChatActions().videoCall = [&calls](TChatingForm *w) { calls << QStringLiteral("video ") + w->windowTitle(); };
        const ParticipantBlock pair = ParticipantBlock::of({1001, 1002});
        for (const char *name : {"NR2", "MSendFile", "NR3", "MSendVoice", "NR4", "MSendVideo"}) {
            window.TrevUserList->setCurrentItem(findNode(window.TrevUserList, QStringLiteral("张伟")));
            window.item(QString::fromLatin1(name))->trigger();
            TChatingForm *chat = TChatingForm::FindChatWindow(pair, false, *window.chat);
            QVERIFY2(chat && chat->isVisible(), name);
            chat->close();
        }
        QCOMPARE(asked, QStringList(2, QStringLiteral("请选择要给 张伟 发送的文件")));
        QCOMPARE(calls, (QStringList{QStringLiteral("audio 张伟 - 对话"), QStringLiteral("audio 张伟 - 对话"),
                                     QStringLiteral("video 张伟 - 对话"), QStringLiteral("video 张伟 - 对话")}));
        // The own node: the refusals, and no window.
        QTreeWidgetItem *own = nullptr;
        for (QTreeWidgetItemIterator it(window.TrevUserList); *it && !own; ++it)
            if (RosterTree::kind(*it) == ContactNode && RosterTree::nodeId(*it) == 1001)
                own = *it;
        QVERIFY(own);
        MsgBox::clearRecorded();
        for (const char *name : {"NR2", "NR3", "NR4"}) {
            window.TrevUserList->setCurrentItem(own);
            window.item(QString::fromLatin1(name))->trigger();
        }
        QStringList texts;
        for (const MsgBox::Shown &m : MsgBox::recorded())
            texts << m.text;
        QCOMPARE(texts, (QStringList{QStringLiteral("不能给您自己发送文件！"), QStringLiteral("不能与您自己进行音频对话！"),
                                     QStringLiteral("不能与您自己进行视频对话！")}));
        QVERIFY(TChatingForm::openWindows().isEmpty());
    }

    // A double click on "公司员工" opens the room of the company's staff:
    // every colleague of that department and the user; all of them read it.
    void staffRoom()
    {
        MessengerPeerThread peer;
        peer.call([](MessengerPeer &p) {
            for (const auto &[id, user, nick] : {std::tuple{1201, "staff01", "职员甲"}, std::tuple{1202, "staff02", "职员乙"}}) {
                PeerAccount a;
                a.id = id;
                a.userName = QString::fromLatin1(user);
                a.password = QStringLiteral("pw");
                a.nickname = QString::fromUtf8(nick);
                a.departmentId = 1;
                p.accounts.append(a);
            }
        });
        TQuillcastX window;
        const quint16 port = LogInWindow(window, peer);
        QVERIFY(port);
        Colleague first(port, QStringLiteral("staff01"), QStringLiteral("pw"));
        Colleague second(port, QStringLiteral("staff02"), QStringLiteral("pw"));
        QTRY_VERIFY(first.session->state() == TMessengerSession::LoggedIn);
        QTRY_VERIFY(second.session->state() == TMessengerSession::LoggedIn);
        QTreeWidgetItem *staff = window.TrevUserList->topLevelItem(0);
        QCOMPARE(staff->text(0), QStringLiteral("公司员工"));
        window.TrevUserList->setCurrentItem(staff);
        const QRect at = window.TrevUserList->visualItemRect(staff);
        // A view takes a double click as the second press of a click.
        QTest::mouseClick(window.TrevUserList->viewport(), Qt::LeftButton, {}, at.center());
        QTest::mouseDClick(window.TrevUserList->viewport(), Qt::LeftButton, {}, at.center());
        TChatingForm *room = TChatingForm::FindChatWindow(ParticipantBlock::of({1001}, 1), false, *window.chat);
        QVERIFY(room && room->isVisible());
        QList<qint32> ids = room->Participants.ids;
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids, (QList<qint32>{1001, 1201, 1202}));
        QCOMPARE(room->windowTitle(), QStringLiteral("公司员工- 群"));
        room->MsgInput->setPlainText(QStringLiteral("全体注意"));
        QTest::mouseClick(room->ImgSend, Qt::LeftButton);
        QTRY_COMPARE(first.texts, QStringList{QStringLiteral("全体注意")});
        QTRY_COMPARE(second.texts, QStringList{QStringLiteral("全体注意")});
        room->close();
    }

    // The window keeps its place, size and splitter once the user resized it;
    // a window closed as it came keeps nothing.
    void geometryKeptAfterResize()
    {
        MessengerSettings settings;
        settings.userName = QStringLiteral("geo");
        MessengerRoster roster;
        TMessengerSession session(settings, roster);
        TChatEngine engine(session);
        const ParticipantBlock block = ParticipantBlock::of({1, 2});
        MessengerStore store(QStringLiteral("geo\\ChatingFormStore"));
        TChatingForm *w = TChatingForm::FindChatWindow(block, true, engine);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, WaitLimitMs));
        w->close();
        QVERIFY(store.read(QStringLiteral("Left")).isEmpty());
        QVERIFY(store.read(QStringLiteral("SpplitTop")).isEmpty());

        w = TChatingForm::FindChatWindow(block, true, engine);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, WaitLimitMs));
        w->resize(700, 560);
        QTRY_VERIFY(w->Resized);
        w->Splitter->setSizes({300, w->Splitter->sizes().value(0) + w->Splitter->sizes().value(1) - 300});
        const int split = w->Splitter->sizes().value(0);
        w->close();
        QCOMPARE(store.read(QStringLiteral("Width")), QStringLiteral("700"));
        QCOMPARE(store.read(QStringLiteral("Height")), QStringLiteral("560"));
        QCOMPARE(store.read(QStringLiteral("SpplitTop")), QString::number(split));
        QVERIFY(!store.read(QStringLiteral("Left")).isEmpty());

        w = TChatingForm::FindChatWindow(block, true, engine);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, WaitLimitMs));
        QCOMPARE(w->size(), QSize(700, 560));
        QCOMPARE(w->Splitter->sizes().value(0), split);
        w->close();
    }

    void findingWindows()
    {
        MessengerSettings settings;
        MessengerRoster roster;
        TMessengerSession session(settings, roster);
        TChatEngine engine(session);
        ParticipantBlock none;
        QVERIFY(!TChatingForm::FindChatWindow(none, true, engine));
        none.count = 162;
        QVERIFY(!TChatingForm::FindChatWindow(none, true, engine));
        TChatingForm *pair = TChatingForm::FindChatWindow(ParticipantBlock::of({1, 2}), true, engine);
        QVERIFY(pair && !pair->isVisible());
        QCOMPARE(TChatingForm::FindChatWindow(ParticipantBlock::of({2, 1}), true, engine), pair);
        QVERIFY(!TChatingForm::FindChatWindow(ParticipantBlock::of({1, 2, 3}), false, engine));
        TChatingForm *room = TChatingForm::FindChatWindow(ParticipantBlock::of({1, 2, 3}, 9), true, engine);
        QVERIFY(room != pair);
        QCOMPARE(TChatingForm::FindChatWindow(ParticipantBlock::of({4}, 9), false, engine), room);
        QCOMPARE(room->windowTitle(), QStringLiteral("公司员工- 群"));
        delete pair;
        delete room;
        QVERIFY(TChatingForm::openWindows().isEmpty());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestChatWindow)
#include "tst_chatwindow.moc"
