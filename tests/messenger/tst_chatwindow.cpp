// The chat window: opened from the roster of the messenger's main window,
// its controls shown, sending to a colleague logged in beside it and his
// answer waiting on the other side until opened, typing shown, the refusals
// (blank text, too fast, logged out), texts shown as text, and finding the
// window of a conversation.
#include "appfiles.h"
#include "chatwindow.h"
#include "colleague.h"
#include "inifile.h"
#include "messagebox.h"
#include "messengerpeer.h"
#include "messengerstore.h"
#include "quillcastwindow.h"
#include "rostertree.h"
#include "suitelinks.h"

#include <QAction>
#include <QLabel>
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
        QVERIFY(QTest::qWaitForWindowExposed(chat));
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

        // Too fast: the warning, nothing sent.
        chat->MsgInput->setPlainText(QStringLiteral("第二条"));
        chat->ImgSendClick();
        QCOMPARE(chat->InfoLabel->text(), QStringLiteral("对不起，您说话速度太快，坐下来，泡杯咖啡休息会吧"));
        QCOMPARE(chat->MsgInput->toPlainText(), QStringLiteral("第二条"));
        // Ctrl+Enter sends (the default key) once the pause is over.
        QTest::qWait(chat->minSendGapMs + 50);
        QTest::keyClick(chat->MsgInput, Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(zhang.texts.size(), 2);
        // Blanks only are refused.
        MsgBox::clearRecorded();
        QTest::qWait(chat->minSendGapMs + 50);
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
        QTest::qWait(chat->minSendGapMs + 50);
        chat->MsgInput->setPlainText(QStringLiteral("断开后"));
        chat->ImgSendClick();
        QCOMPARE(chat->InfoLabel->text(), QStringLiteral("网络已断开，不能发送"));
        chat->close();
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
