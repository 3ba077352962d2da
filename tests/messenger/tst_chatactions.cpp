// The chat window's actions against the messenger server peer: the bars'
// named controls shown, inviting (the limit, nobody new, code 17 to every
// earlier participant and the window on the other side taking the new
// members), the two-party target rules, the device checks, the history,
// person-menu and capture refusals, the font kept, the hooks that later
// features set, the SMS hand-over to the main program, and conversations
// that wait in the message list while their window is not on screen.
#include "appfiles.h"
#include "chatactions.h"
#include "messenger/engine/chatrecords.h"
#include "messenger/engine/messengergroups.h"
#include "chatwindow.h"
#include "colourwindows.h"
#include "groupwindows.h"
#include "colleague.h"
#include "fakehotkey.h"
#include "fakemainlink.h"
#include "gbk.h"
#include "inifile.h"
#include "messagebox.h"
#include "messengerfixture.h"
#include "messengerpeer.h"
#include "messenger/engine/messengerstore.h"
#include "quillcastwindow.h"
#include "screencapture.h"
#include "suite/suitelinks.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QTest>

namespace {
// Contact ids shared by every test; Own is the signed-in account's id, which the person menu
// refuses as "yourself", and Zhang is the id the Colleague client logs in as.
const qint32 Own = 1001, Zhang = 1002, Lina = 1003, Wang = 1004;

// Returns the texts of all message boxes recorded since the last clear, then clears them, so each
// check sees only the boxes raised after the previous call.
QStringList shownTexts()
{
    QStringList texts;
    for (const MsgBox::Shown &s : MsgBox::recorded())
        texts.append(s.text);
    MsgBox::clearRecorded();
    return texts;
}

// Expected text for a call button whose hook is null.
const QString NotAvailable = QStringLiteral("此功能在本版本中尚未提供。");
} // namespace

// Qt Test runs these slots in declaration order and they share one login, one main window and one
// Colleague client; hotKeyFetchesWaitingConversations destroys the form's session state, so it has
// to stay last.
class TestChatActions : public QObject, protected MessengerPeerFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Set before any window or link exists, so the links this process opens get a scope of
        // their own, keyed by its pid.
        qputenv("PV_LINK_SCOPE", QByteArray::number(QCoreApplication::applicationPid()) + "-chatactions");
        QVERIFY(startMessengerPeer());
        // The port of the peer just started is written before the main window is built, so its
        // login goes to that peer.
        IniFile(AppFile(QStringLiteral("set.ini"))).WriteString(QStringLiteral("set"), QStringLiteral("ServerPort"),
                                                              QString::number(m_port));
        // The password travels in this environment under AccountPasswordVariable, and the argument
        // list carries only PasswordInEnvironmentMarker in its place.
        QProcessEnvironment environment;
        environment.insert(QString::fromLatin1(AccountPasswordVariable), QStringLiteral("demo"));
        // The hot key is on: Ctrl+Alt+Z.
        IniFile set(AppFile(QStringLiteral("set.ini")));
        // hotKeyFetchesWaitingConversations expects the grab {3, 0x5A}; 0x5A is the 90 written for
        // HotKey2GetMess.
        set.WriteString(QStringLiteral("set"), QStringLiteral("getMessWithKey"), QStringLiteral("1"));
        set.WriteString(QStringLiteral("set"), QStringLiteral("HotKey1GetMess"), QStringLiteral("3"));
        set.WriteString(QStringLiteral("set"), QStringLiteral("HotKey2GetMess"), QStringLiteral("90"));
        // Installed before TQuillcastX is constructed, so the window's hot key registers on the
        // fake, and latest() right after construction returns that instance.
        FakeHotKeyBackend::install();
        m_window = std::make_unique<TQuillcastX>();
        m_hotKey = FakeHotKeyBackend::latest();
        QVERIFY(m_window->ActiveFormCreate({QStringLiteral("DEMO"), PasswordInEnvironmentMarker()}, environment));
        m_window->show();
        // Login is asynchronous, so the state is polled rather than read once.
        QTRY_VERIFY(m_window->session->state() == TMessengerSession::LoggedIn);
        m_zhang = std::make_unique<Colleague>(m_port);
        QTRY_VERIFY(m_zhang->session->state() == TMessengerSession::LoggedIn);
        // Later tests count Zhang as an online recipient, so his presence must have reached the
        // roster before any test runs.
        QTRY_COMPARE(m_window->roster.FindContactById(Zhang)->presence, QStringLiteral("联机"));
        // Snapshot of the hooks taken before any test replaces them; cleanup writes it back so no
        // lambda capturing a finished test's locals by reference stays installed.
        m_hooks = ChatActions();
    }

    void cleanup()
    {
        // The open windows are taken as a list first and then deleted, so the next test starts
        // with no chat window and an empty waiting queue.
        const QList<TChatingForm *> windows = TChatingForm::openWindows();
        qDeleteAll(windows);
        ChatActions() = m_hooks;
        MsgBox::clearRecorded();
    }

    // The fake backend is removed and the colleague logged out before the main window goes.
    void cleanupTestCase()
    {
        FakeHotKeyBackend::uninstall();
        m_zhang.reset();
        m_window.reset();
    }

    void barsShown()
    {
        // A two-party window with Zhang; every name below must exist as a child widget and be
        // visible.
        TChatingForm *chat = open({Own, Zhang});
        for (const char *name : {"TopBar", "ImgAddNew", "ImgSendFile", "ImgVoice", "ImgVideo", "ImgHistory", "ImgSendSms",
                                 "ImgNetPhone", "ImgNetDisk", "InputBar", "ImgFont", "ImgFace", "ImgBack", "ImgColor",
                                 "ImgCapture", "ImgArrow", "ImgHistoryBottom", "ImgSmsNotice", "RecipientPane", "TVUserList",
                                 "fcImageBtn3", "fcImageBtn4", "fcImageBtn1", "ImgSend", "ImgClose", "MsgInput", "MsgContent"}) {
            auto *w = chat->findChild<QWidget *>(QString::fromLatin1(name));
            // QVERIFY2 reports the object name that was missing or hidden.
            QVERIFY2(w && w->isVisible(), name);
        }
        // These two controls stay hidden in a two-party window.
        QVERIFY(!chat->fcImageBtn2->isVisible() && !chat->ImgGroupMsg->isVisible());
        QCOMPARE(chat->ImgFace->toolTip(), QStringLiteral("插入表情符号"));
        // The arrow hides and shows the recipients.
        chat->ImgArrow->click();
        QVERIFY(!chat->RecipientPane->isVisible());
        chat->ImgArrow->click();
        QVERIFY(chat->RecipientPane->isVisible());
        // Ctrl+A on the window selects the display.
        chat->MsgContent->setPlainText(QStringLiteral("第一行"));
        // Focus is moved off the display before Ctrl+A, so the select-all has to be handled by the
        // window, not by the display widget.
        chat->ImgSend->setFocus();
        QTest::keyClick(chat->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(chat->MsgContent->textCursor().selectedText(), QStringLiteral("第一行"));
        // The window's Alt keys.
        QTest::keyClick(chat->windowHandle(), Qt::Key_H, Qt::AltModifier);
        QCOMPARE(shownTexts(), QStringList({QStringLiteral("没有找到任何与 张伟 有关的对话历史记录！")}));
        // The capture button's menu.
        QCOMPARE(chat->PopCapture->actions().size(), 2);
        QCOMPARE(chat->PopCapture->actions().at(1)->text(), QStringLiteral("先最小化当前聊天窗口，再截取屏幕"));
        // A window of system messages has no actions.
        TChatingForm *system = open({Own, -1});
        QVERIFY(system->SystemMode);
        QVERIFY(!system->ImgAddNew->isEnabled() && !system->ImgSendFile->isEnabled() && !system->RecipientPane->isVisible());
    }

    void inviting()
    {
        TChatingForm *chat = open({Own, Zhang});
        QList<qint32> pick;
        // The hook returns whatever pick holds at the moment of the click, because pick is
        // captured by reference.
        ChatActions().chooseRecipients = [&pick](TChatingForm *) { return pick; };
        // Nobody new: nothing sent.
        pick = {Zhang, Own};
        chat->ImgAddNew->click();
        QCOMPARE(chat->Participants.ids, QList<qint32>({Own, Zhang}));
        QCOMPARE(relayed(17), 0);
        // Two new ones: one record to the earlier participant other than oneself.
        m_zhang->records.clear();
        pick = {Zhang, Lina, Wang};
        chat->ImgAddNew->click();
        // New ids are appended after the existing ones in pick order; Zhang, already present, is
        // skipped.
        QCOMPARE(chat->Participants.ids, QList<qint32>({Own, Zhang, Lina, Wang}));
        QCOMPARE(chat->Participants.count, 4);
        // The tree lists everyone but Own, so four participants give three rows and a header count
        // of 3.
        QCOMPARE(chat->TVUserList->topLevelItemCount(), 3);
        QCOMPARE(chat->TVUserList->headerItem()->text(0), QStringLiteral("当前对话（3）"));
        // One record: Zhang is the only earlier participant besides Own.
        QTRY_COMPARE(relayed(17), 1);
        QTRY_COMPARE(m_zhang->records.size(), 1);
        QCOMPARE(m_zhang->records.first().first, quint8(17));
        // The record names the conversation as it was before the invite (Own, Zhang, group 0) and
        // carries only the two ids added.
        const MemberRecord sent = MemberRecord::decode(m_zhang->records.first().second);
        QCOMPARE(sent.addressee, Zhang);
        QCOMPARE(sent.added.ids, QList<qint32>({Lina, Wang}));
        QCOMPARE(sent.conversation.ids, QList<qint32>({Own, Zhang}));
        QCOMPARE(sent.conversation.groupId, 0);
        QVERIFY(chat->ImgHistoryBottom->isVisible());
        // The bottom invite also hides the bottom history button.
        pick = {1005};
        chat->fcImageBtn2->click();
        QVERIFY(!chat->ImgHistoryBottom->isVisible());
        QTRY_COMPARE(relayed(17), 4);

        // A full window takes nobody.
        QList<qint32> many{Own};
        // Own plus 160 others makes 161 participants, already past the 160-recipient limit the
        // refusal names.
        for (qint32 i = 0; i < 160; ++i)
            many.append(50000 + i);
        TChatingForm *full = open(many);
        pick = {Zhang};
        full->ImgAddNew->click();
        QCOMPARE(MsgBox::recorded().size(), 1);
        QCOMPARE(MsgBox::recorded().first().text, QStringLiteral("多人对话环境的最大收件人数不得超过 160 个"));
        MsgBox::clearRecorded();
        // The invite is refused before anything changes: the count stays 161.
        QCOMPARE(full->Participants.ids.size(), 161);
        // Waits briefly so that a record sent late would still show up in the count, which must
        // stay at 4.
        QTest::qWait(100);
        QCOMPARE(relayed(17), 4);
    }

    void membersJoinAnOpenWindow()
    {
        TChatingForm *chat = open({Own, Zhang});
        // Zhang's side sends the code-17 record addressed to Own; the conversation is listed as
        // {Zhang, Own}, the reverse of the window's order, and the record still reaches that
        // window.
        MemberRecord record;
        record.addressee = Own;
        record.added = ParticipantBlock::of({Lina});
        record.conversation = ParticipantBlock::of({Zhang, Own});
        QVERIFY(m_zhang->session->link.send(17, record.encode()));
        // Lina is appended, and the tree shows Zhang and Lina but not Own.
        QTRY_COMPARE(chat->Participants.ids, QList<qint32>({Own, Zhang, Lina}));
        QCOMPARE(chat->TVUserList->topLevelItemCount(), 2);
    }

    void handOverToTheMainProgram()
    {
        const QString content = AppFile(QStringLiteral("smsContent.txt"));
        {
            // The fake main link lives only in this block, so the second half, which replaces the
            // hook, runs without it.
            FakeMainLink main;
            TChatingForm *chat = open({Own, Zhang, Lina});
            // A text an earlier hand-over left behind does not come with "发送短信".
            QFile stale(content);
            QVERIFY(stale.open(QIODevice::WriteOnly) && stale.write(ToGbk(QStringLiteral("STALE-AAA"))) > 0);
            stale.close();
            chat->ImgSendSms->click();
            // takeBlocks returns and clears the blocks received; the SMS text handed over is
            // empty, not the stale content.
            QCOMPARE(main.takeBlocks(), QList<QStringList>({{QStringLiteral("1"), QString()}}));
            QCOMPARE(std::exchange(main.smsTexts, {}), QStringList{QString()});
            chat->ImgNetPhone->click();
            QCOMPARE(main.takeBlocks(), QList<QStringList>({{QStringLiteral("8")}}));
            // The notice: the input's text in smsContent.txt, the offline recipients' mobiles in the block.
            chat->MsgInput->setPlainText(QStringLiteral("下午三点开会"));
            chat->ImgSmsNotice->click();
            QCOMPARE(main.takeBlocks(), QList<QStringList>({{QStringLiteral("1"), QStringLiteral("13800000003")}}));
            QCOMPARE(std::exchange(main.smsTexts, {}), QStringList{QStringLiteral("下午三点开会")});
            // After the hand-over the content file is gone and no message box was raised.
            QVERIFY(!QFile::exists(content));
            QVERIFY(shownTexts().isEmpty());
        }
        // A notice the main program did not take leaves no text for the next hand-over.
        const auto kept = ChatActions().sendToMainProgram;
        const auto restore = qScopeGuard([kept] { ChatActions().sendToMainProgram = kept; });
        QStringList handed;
        // This hook only records the block, so the main program never takes the notice.
        ChatActions().sendToMainProgram = [&handed](const QString &block) { handed.append(block); };
        TChatingForm *chat = open({Own, Zhang, Lina});
        chat->MsgInput->setPlainText(QStringLiteral("STALE-BBB"));
        chat->ImgSmsNotice->click();
        QCOMPARE(handed.size(), 1);
        // Even so, the content file written for the notice does not remain.
        QVERIFY(!QFile::exists(content));
    }

    void twoPartyTargets()
    {
        // Each started transfer is recorded as (window, path, recipient id).
        QList<std::tuple<TChatingForm *, QString, qint32>> started;
        TChatingForm *room = open({Own, Zhang, Lina});
        // No selection among two recipients.
        room->ImgSendFile->click();
        QCOMPARE(shownTexts(), QStringList({QStringLiteral("请先在 当前对话列表 中选择收件人！")}));
        // A selection: the chosen file goes to him, in the two-party window with him (shown).
        selectRecipient(room, Lina);
        QString asked;
        ChatActions().chooseFile = [&asked](QWidget *, const QString &title, const QString &) {
            asked = title;
            return QStringLiteral("/tmp/报价单.xls");
        };
        ChatActions().startTransfer = [&started](TChatingForm *w, const QString &path, qint32 id, const QString &) {
            started.append({w, path, id});
        };
        room->ImgSendFile->click();
        // The lookup finds the two-party window with Lina that the click opened; it must also be
        // on screen.
        TChatingForm *withLina = TChatingForm::FindChatWindow(ParticipantBlock::of({Own, Lina}), false, *m_window->chat);
        QVERIFY(withLina && withLina->isVisible());
        QCOMPARE(asked, QStringLiteral("请选择要给 李娜 发送的文件"));
        // The transfer runs in that two-party window, not in the room, with Lina's id and the path
        // the chooser returned.
        QCOMPARE(started, (QList<std::tuple<TChatingForm *, QString, qint32>>{{withLina, QStringLiteral("/tmp/报价单.xls"), Lina}}));
        // Three files dropped on a two-party window: the first one goes.
        started.clear();
        TChatingForm *withZhang = open({Own, Zhang});
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt")),
                      QUrl::fromLocalFile(QStringLiteral("/tmp/c.txt"))});
        // The drag-enter must be accepted before the drop is sent to the same viewport.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(withZhang->MsgInput->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(withZhang->MsgInput->viewport(), &drop);
        // Of the three URLs dropped, only the first becomes a transfer, in the window itself and
        // to Zhang; polled because the start may come later.
        QTRY_COMPARE(started.size(), 1);
        QCOMPARE(std::get<1>(started.first()), QStringLiteral("/tmp/a.txt"));
        QCOMPARE(std::get<0>(started.first()), withZhang);
        QCOMPARE(std::get<2>(started.first()), Zhang);
    }

    void callHandOver()
    {
        TChatingForm *chat = open({Own, Zhang});
        // With both hooks null, each call button only shows the not-available text.
        ChatActions().audioCall = ChatActions().videoCall = nullptr;
        chat->ImgVoice->click();
        chat->ImgVideo->click();
        QCOMPARE(shownTexts(), QStringList({NotAvailable, NotAvailable}));
        QList<TChatingForm *> audio, video;
        ChatActions().audioCall = [&audio](TChatingForm *w) { audio.append(w); };
        ChatActions().videoCall = [&video](TChatingForm *w) { video.append(w); };
        // fcImageBtn4 and the camera icon each reach one of the call hooks, as the two
        // single-entry lists checked below show.
        chat->fcImageBtn4->click();
        // The camera icon appears only after the contact is marked as having video and the
        // participants are refreshed.
        m_window->roster.FindContactById(Zhang)->hasVideo = true;
        chat->RefreshParticipants(true);
        QVERIFY(chat->ImgHasCamera->isVisible());
        chat->ImgHasCamera->click();
        QCOMPARE(audio, QList<TChatingForm *>({chat}));
        QCOMPARE(video, QList<TChatingForm *>({chat}));
        // Among several recipients a call needs a selection, and goes on in the two-party window.
        TChatingForm *room = open({Own, Zhang, Lina});
        // With two recipients and none selected, both call buttons refuse, each with its own text.
        room->ImgVoice->click();
        room->ImgVideo->click();
        QCOMPARE(shownTexts(), QStringList({QStringLiteral("请先在“当前对话列表”中选择您要邀请的开始进行音频对话的人！"),
                                            QStringLiteral("请先在“当前对话列表”中选择您要邀请的开始进行视频对话的人！")}));
        selectRecipient(room, Lina);
        room->ImgVideo->click();
        // After Lina is selected, the video call goes to the two-party window with her, which
        // becomes the last entry in video.
        QVERIFY(video.last()->Participants.sameConversation(ParticipantBlock::of({Own, Lina})));
        // An open call keeps the window a two-party one.
        pickNobody();
        bool openVideo = false;
        ChatActions().callOpen = [&openVideo](const TChatingForm *, bool isVideo) { return isVideo == openVideo; };
        chat->ImgAddNew->click();
        openVideo = true;
        chat->ImgAddNew->click();
        QCOMPARE(shownTexts(), QStringList({QStringLiteral("当前窗口已打开音频对话任务，不能进入多人模式！"),
                                            QStringLiteral("当前窗口已打开视频对话任务，不能进入多人模式！")}));
    }

    void history()
    {
        TChatingForm *chat = open({Own, Zhang});
        chat->ImgHistory->click();
        chat->ImgHistoryBottom->click();
        const QString none = QStringLiteral("没有找到任何与 张伟 有关的对话历史记录！");
        QCOMPARE(shownTexts(), QStringList({none, none}));
        // A group window, group id 9; its no-history text names the group rather than a person.
        TChatingForm *group = TChatingForm::FindChatWindow(ParticipantBlock::of({Own, Zhang, Wang}, 9), true, *m_window->chat);
        group->ImgHistoryClick();
        QCOMPARE(shownTexts(), QStringList({QStringLiteral("没有找到任何与 公司员工- 群 有关的对话历史记录！")}));
    }

    void personMenu()
    {
        TChatingForm *chat = open({Own, Zhang, Lina});
        // Indexes 0 to 3 on Own give the four refusals in order: chat, file, audio, video.
        for (int i = 0; i < 4; ++i)
            chat->PersonMenuAction(Own, i);
        QCOMPARE(shownTexts(), QStringList({QStringLiteral("不能与您自己对话！"), QStringLiteral("不能给您自己发送文件！"),
                                            QStringLiteral("不能与您自己进行音频对话！"),
                                            QStringLiteral("不能与您自己进行视频对话！")}));
        QCOMPARE(chat->PopupMenuWebPerson->actions().size(), 4);
        TChatingForm *opened = nullptr;
        ChatActions().conversationOpened = [&opened](TChatingForm *w) { opened = w; };
        // Index 0 on Lina opens the two-party window with her and reports it through
        // conversationOpened; sameConversation ignores the order of the ids.
        chat->PersonMenuAction(Lina, 0);
        QVERIFY(opened && opened->isVisible());
        QVERIFY(opened->Participants.sameConversation(ParticipantBlock::of({Lina, Own})));
        // A double click on a recipient does the same.
        opened = nullptr;
        // The double click acts on the row selected here, Zhang's.
        QTreeWidgetItem *zhang = selectRecipient(chat, Zhang);
        emit chat->TVUserList->itemDoubleClicked(zhang, 0);
        QVERIFY(opened && opened->Participants.sameConversation(ParticipantBlock::of({Own, Zhang})));
        // The file item runs the file action in the two-party window.
        QList<qint32> targets;
        ChatActions().chooseFile = [](QWidget *, const QString &, const QString &) { return QStringLiteral("/tmp/x"); };
        ChatActions().startTransfer = [&targets](TChatingForm *, const QString &, qint32 id, const QString &) { targets.append(id); };
        // Index 1 runs the file action for Lina through the same chooser and transfer hooks.
        chat->PersonMenuAction(Lina, 1);
        QCOMPARE(targets, QList<qint32>({Lina}));
    }

    void fontColourAndCapture()
    {
        TChatingForm *chat = open({Own, Zhang});
        ChatActions().chooseFont = [](QWidget *, QFont &font, QColor &colour) {
            font.setPointSize(30); // the dialog's sizes end at 18
            font.setBold(true);
            font.setStrikeOut(true);
            colour = QColor(0x10, 0x20, 0x30);
            return true;
        };
        // The chosen size 30 is stored as 18; italic was not set and is stored as "0".
        chat->ImgFont->click();
        // The store path begins with the account name used to log in.
        MessengerStore store(QStringLiteral("DEMO\\Font"));
        QCOMPARE(store.read(QStringLiteral("Size")), QStringLiteral("18"));
        QCOMPARE(store.read(QStringLiteral("fsBold")), QStringLiteral("1"));
        QCOMPARE(store.read(QStringLiteral("fsItalic")), QStringLiteral("0"));
        QCOMPARE(store.read(QStringLiteral("fsStrikeOut")), QStringLiteral("1"));
        // The colour is stored with red in the low byte: 0x10 + 0x20·256 + 0x30·65536 = 0x302010.
        QCOMPARE(store.read(QStringLiteral("Color")), QString::number(0x302010));
        QVERIFY(chat->MsgInput->font().bold());
        // The net disk page is the main window's; the colour picker opens above its button.
        QVERIFY(ChatActions().openNetDisk);
        int pages = 0;
        ChatActions().openNetDisk = [&pages](TChatingForm *) { ++pages; };
        chat->ImgNetDisk->click();
        QCOMPARE(pages, 1);
        chat->ImgColor->click();
        QVERIFY(TSelColorForm::current() && TSelColorForm::current()->isVisible());
        // Closed so the picker does not stay open into later steps.
        TSelColorForm::current()->close();

        // Capture, the window hidden first: the capture window takes the screen; the chat window comes back after it.
        chat->captureDelayMs = 10;
        chat->PopCapture->actions().at(1)->trigger();
        QVERIFY(!chat->isVisible());
        QTRY_VERIFY(TCopyScreenForm::current());
        QVERIFY(!chat->isVisible());
        // Closing the capture window brings the chat window back.
        TCopyScreenForm::current()->close();
        QVERIFY(chat->isVisible());
    }

    // Messages for conversations without a window on screen wait in the
    // message list, one line per conversation, until the user opens them.
    void waitingConversations()
    {
        // The blink timer is found by object name and must be idle before any message arrives.
        auto *blink = m_window->findChild<QTimer *>(QStringLiteral("AlertBlink"));
        QVERIFY(blink && !blink->isActive());
        const ParticipantBlock pair = ParticipantBlock::of({Zhang, Own});
        const ParticipantBlock three = ParticipantBlock::of({Zhang, Own, Lina});
        QVERIFY(m_zhang->chat->SendMessage(pair, QStringLiteral("第一条"), ChatRecord()));
        // The incoming message creates a window for the pair but leaves it hidden; polled because
        // delivery is asynchronous.
        QTRY_VERIFY(TChatingForm::FindChatWindow(pair, false, *m_window->chat));
        TChatingForm *w = TChatingForm::FindChatWindow(pair, false, *m_window->chat);
        QTRY_COMPARE(w->UnreadCount, 1);
        // Not opened by itself: queued, announced, the tray blinking; without a
        // tray (offscreen) the list opens by itself.
        QVERIFY(!w->isVisible() && w->Announced);
        QCOMPARE(m_window->AlertQueue(), QList<TChatingForm *>{w});
        QVERIFY(blink->isActive());
        QTRY_VERIFY(m_window->messageList && m_window->messageList->isVisible());
        // The list widget is assumed to be a TFormMess, as the cast requires.
        auto *list = static_cast<TFormMess *>(m_window->messageList.data());
        QVERIFY(list->Label1->isVisible() && list->bsSkinListBox1->isVisible());
        // A second message for the same conversation: still one line, counting two.
        QVERIFY(m_zhang->chat->SendMessage(pair, QStringLiteral("第二条"), ChatRecord()));
        QTRY_COMPARE(w->UnreadCount, 2);
        QCOMPARE(list->bsSkinListBox1->count(), 1);
        // One line per conversation: the second message only raises the count to (2).
        QCOMPARE(list->bsSkinListBox1->item(0)->text(), QStringLiteral("张伟 ") + QString(20, QLatin1Char(' ')) + QStringLiteral("(2)"));
        QVERIFY(m_zhang->chat->SendMessage(three, QStringLiteral("三人"), ChatRecord()));
        // A three-party conversation waits as a second window, queued after the first.
        QTRY_COMPARE(m_window->AlertQueue().size(), 2);
        TChatingForm *w3 = m_window->AlertQueue().at(1);
        QVERIFY(w3->Participants.sameConversation(three) && !w3->isVisible());
        QCOMPARE(list->Label1->text(), QStringLiteral("全部显示(2)"));
        QCOMPARE(list->bsSkinListBox1->count(), 2);
        // The name padded to 25 bytes, then the unread count.
        QCOMPARE(list->bsSkinListBox1->item(0)->text(), QStringLiteral("张伟 ") + QString(20, QLatin1Char(' ')) + QStringLiteral("(2)"));
        // Padding is counted in GBK bytes: "张伟 李娜 " is four two-byte characters plus two spaces,
        // 10 bytes, so 15 spaces bring it to 25; "张伟 " is 5 bytes plus 20.
        QCOMPARE(list->bsSkinListBox1->item(1)->text(), QStringLiteral("张伟 李娜 ") + QString(15, QLatin1Char(' ')) + QStringLiteral("(1)"));

        // A click on the line shows the window with both messages and takes the line away.
        list->LineClick(0);
        QVERIFY(w->isVisible());
        QCOMPARE(w->UnreadCount, 0);
        QVERIFY(w->MsgContent->toPlainText().contains(QStringLiteral("第一条")));
        QVERIFY(w->MsgContent->toPlainText().contains(QStringLiteral("第二条")));
        QCOMPARE(m_window->AlertQueue(), QList<TChatingForm *>{w3});
        QCOMPARE(list->bsSkinListBox1->count(), 1);
        QCOMPARE(list->Label1->text(), QStringLiteral("全部显示(1)"));
        QVERIFY(blink->isActive());
        // A window on screen is not queued again.
        QVERIFY(m_zhang->chat->SendMessage(pair, QStringLiteral("第三条"), ChatRecord()));
        QTRY_VERIFY(w->MsgContent->toPlainText().contains(QStringLiteral("第三条")));
        QCOMPARE(m_window->AlertQueue().size(), 1);
        // The tray's double click takes the last one; the blinking stops and the list goes.
        m_window->TrayDoubleClick();
        QVERIFY(w3->isVisible() && w3->MsgContent->toPlainText().contains(QStringLiteral("三人")));
        QVERIFY(m_window->AlertQueue().isEmpty());
        QVERIFY(!blink->isActive() && !list->isVisible());
        QVERIFY(!m_window->ShowMessageList());

        // Opened from the roster or the person menu, a waiting window leaves the list.
        delete w;
        delete w3;
        QVERIFY(m_zhang->chat->SendMessage(pair, QStringLiteral("第四条"), ChatRecord()));
        QTRY_COMPARE(m_window->AlertQueue().size(), 1);
        TChatingForm *waiting = m_window->AlertQueue().first();
        // Opening the pair returns the waiting window itself, not a new one, and takes it off the
        // queue.
        QCOMPARE(open({Own, Zhang}), waiting);
        QVERIFY(waiting->isVisible() && m_window->AlertQueue().isEmpty() && !blink->isActive());
        delete waiting;
        QVERIFY(m_zhang->chat->SendMessage(pair, QStringLiteral("第五条"), ChatRecord()));
        QTRY_COMPARE(m_window->AlertQueue().size(), 1);
        QVERIFY(m_zhang->chat->SendMessage(three, QStringLiteral("五"), ChatRecord()));
        QTRY_COMPARE(m_window->AlertQueue().size(), 2);
        waiting = m_window->AlertQueue().first();
        TChatingForm *room = m_window->AlertQueue().at(1);
        // The person menu of another window opens the waiting pair window and dequeues it, leaving
        // the room queued.
        open({Own, Wang})->PersonMenuAction(Zhang, 0);
        QVERIFY(waiting->isVisible() && waiting->MsgContent->toPlainText().contains(QStringLiteral("第五条")));
        QCOMPARE(m_window->AlertQueue(), QList<TChatingForm *>{room});
        // "全部显示" shows every waiting window.
        static_cast<TFormMess *>(m_window->ShowMessageList())->Label1Click();
        QVERIFY(room->isVisible() && m_window->AlertQueue().isEmpty() && !blink->isActive());

        // The line of a larger conversation names four others at most; a long name is cut.
        TChatingForm *six = TChatingForm::FindChatWindow(ParticipantBlock::of({Own, Zhang, Lina, Wang, 1005, 1006}), true,
                                                         *m_window->chat);
        // Five others, but only four names are listed: four two-byte names with a space each make
        // 20 bytes, plus 5 spaces.
        QCOMPARE(six->WaitingConversationText(), QStringLiteral("张伟 李娜 王芳 刘洋      (0)"));
        TChatingForm *strangers = TChatingForm::FindChatWindow(ParticipantBlock::of({Own, 123456, 234567}), true,
                                                               *m_window->chat);
        // Ids not in the roster appear as numbers; the name part is cut to "123456 23..." (12
        // bytes), and 13 spaces bring it to 25.
        QCOMPARE(strangers->WaitingConversationText(), QStringLiteral("123456 23...") + QString(13, QLatin1Char(' ')) + QStringLiteral("(0)"));
    }

    // The hot key registered at start takes the waiting conversations one by
    // one, first come first; with none left the tray stops blinking.
    void hotKeyFetchesWaitingConversations()
    {
        QVERIFY(m_hotKey);
        // The single grab made at start uses the modifier and key written to set.ini in
        // initTestCase.
        QCOMPARE(m_hotKey->grabs, (QList<QPair<int, int>>{{3, 0x5A}}));
        QVERIFY(m_window->hotKey->isRegistered());
        auto *blink = m_window->findChild<QTimer *>(QStringLiteral("AlertBlink"));
        const ParticipantBlock pair = ParticipantBlock::of({Zhang, Own});
        const ParticipantBlock three = ParticipantBlock::of({Zhang, Own, Lina});
        QVERIFY(m_zhang->chat->SendMessage(pair, QStringLiteral("热键一"), ChatRecord()));
        QTRY_COMPARE(m_window->AlertQueue().size(), 1);
        QVERIFY(m_zhang->chat->SendMessage(three, QStringLiteral("热键二"), ChatRecord()));
        QTRY_COMPARE(m_window->AlertQueue().size(), 2);
        TChatingForm *first = m_window->AlertQueue().at(0);
        TChatingForm *second = m_window->AlertQueue().at(1);
        QVERIFY(!first->isVisible() && !second->isVisible() && blink->isActive());
        QTRY_VERIFY(m_window->messageList && m_window->messageList->isVisible());

        // Each press shows the oldest waiting window; the list hides, but the blinking goes on
        // while the second window still waits.
        m_hotKey->press();
        QTRY_VERIFY(first->isVisible());
        QVERIFY(first->MsgContent->toPlainText().contains(QStringLiteral("热键一")));
        QCOMPARE(m_window->AlertQueue(), QList<TChatingForm *>{second});
        QVERIFY(blink->isActive() && !m_window->messageList->isVisible());
        m_hotKey->press();
        QTRY_VERIFY(second->isVisible());
        QVERIFY(second->MsgContent->toPlainText().contains(QStringLiteral("热键二")));
        QVERIFY(m_window->AlertQueue().isEmpty() && !blink->isActive());
        // Nothing waits: a press brings nothing up, not even the main window.
        m_window->hide();
        m_hotKey->press();
        QTest::qWait(30);
        QVERIFY(!m_window->isVisible());
        m_window->show();

        // Released at exit.
        const int releases = m_hotKey->releases;
        // ActiveFormDestroy releases the grab exactly once; cleanupTestCase then deletes the
        // window.
        m_window->ActiveFormDestroy();
        QCOMPARE(m_hotKey->releases, releases + 1);
        QVERIFY(!m_window->hotKey->isRegistered());
    }

private:
    TChatingForm *open(const QList<qint32> &ids)
    {
        // Returns null untouched when OpenChat gives no window; otherwise sets minSendGapMs to 0
        // on the window before returning it.
        TChatingForm *w = m_window->OpenChat(ParticipantBlock::of(ids), true);
        if (w)
            w->minSendGapMs = 0;
        return w;
    }

    QTreeWidgetItem *selectRecipient(TChatingForm *chat, qint32 id)
    {
        // Rows keep the contact id in Qt::UserRole; making a row current is what the actions read
        // as the selection; null if the id is not listed.
        for (int i = 0; i < chat->TVUserList->topLevelItemCount(); ++i) {
            QTreeWidgetItem *node = chat->TVUserList->topLevelItem(i);
            if (node->data(0, Qt::UserRole).toInt() == id) {
                chat->TVUserList->setCurrentItem(node);
                return node;
            }
        }
        return nullptr;
    }

    void pickNobody()
    {
        // Chooser hook that returns an empty list.
        ChatActions().chooseRecipients = [](TChatingForm *) { return QList<qint32>(); };
    }

    int relayed(quint8 code)
    {
        int n = 0;
        // Reads the peer's count through m_peer.call; the count is never reset, so inviting's
        // expected 1 and 4 include everything relayed earlier in the run.
        m_peer.call([&n, code](MessengerPeer &peer) { n = peer.relayed.value(code); });
        return n;
    }

    std::unique_ptr<TQuillcastX> m_window;
    std::unique_ptr<Colleague> m_zhang;
    // Hook values captured at startup and restored after every test.
    ChatActionHooks m_hooks;
    // Points at the fake backend's instance; the test does not own it.
    FakeHotKeyBackend *m_hotKey = nullptr;
};

QTEST_MAIN(TestChatActions)
#include "tst_chatactions.moc"
