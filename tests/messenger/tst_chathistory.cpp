// What the chat display and the history make of messages: hostile text shown
// as text, faces as pictures and back to their codes, the history files
// (both sides of a conversation, names that would break the XML, text the
// code page cannot hold, a file cut short), a history that cannot be written
// reported to the user, the history viewer with its controls, find, print and
// delete, where it opens on the screen, the history read while the server is
// out of reach (only with the password the user's last accepted login
// checked), and the links of the display.
#include "appfiles.h"
#include "messenger/engine/chatfaces.h"
#include "messenger/engine/chathistory.h"
#include "chatpage.h"
#include "chatwindow.h"
#include "colleague.h"
#include "facepictures.h"
#include "historywindow.h"
#include "inifile.h"
#include "localservers.h"
#include "messengerdialogs.h"
#include "messagebox.h"
#include "ownerfilewatch.h"
#include "ownxserver.h"
#include "messengerpeer.h"
#include "messenger/engine/messengerstore.h"
#include "quillcastwindow.h"
#include "rostertree.h"
#include "messenger/engine/session.h"
#include "suite/suitelinks.h"
#include "windowplacement.h"
#include "windowstacking.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QScreen>
#include <QPointer>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace {

// The chat windows of an engine, as the main window reaches them for the
// messages and the history.
struct WindowChats : ChatView {
    TChatEngine *chat = nullptr;
    void showMessage(const ChatRecord &r, const QString &name) override
    {
        if (TChatingForm *w = TChatingForm::FindChatWindow(r.block, true, *chat))
            w->AppendMessage(r, name, false);
    }
    void showTyping(const ParticipantBlock &, qint32, bool) override {}
    void showUndelivered(const ChatRecord &, const QString &) override {}
    void writeHistory(const ChatRecord &copy) override
    {
        if (TChatingForm *w = TChatingForm::FindChatWindow(copy.block, false, *chat))
            w->WriteHistory(copy);
    }
};

// A colleague logged in with a chat window wired as the main window wires it.
struct Side {
    MessengerSettings settings;
    MessengerRoster roster;
    WindowChats windows;
    std::unique_ptr<TMessengerSession> session;
    std::unique_ptr<TChatEngine> chat;
    Side(quint16 port, const QString &user, const QString &password, const QString &history)
        : settings(PeerUserSettings(port, user, password))
    {
        settings.historyFolder = history;
        session = std::make_unique<TMessengerSession>(settings, roster);
        chat = std::make_unique<TChatEngine>(*session);
        windows.chat = chat.get();
        chat->view = &windows;
        session->connection = ConnectionSettings::from(settings);
        session->ConnectAndLogin();
    }
    TChatingForm *window(const ParticipantBlock &block) { return TChatingForm::FindChatWindow(block, true, *chat); }
};

ChatRecord received(qint32 sender, qint32 own, const QString &text)
{
    ChatRecord r;
    r.sender = sender;
    r.recipient = own;
    r.sendTime = Wire::DayCount(QDateTime(QDate(2026, 3, 1), QTime(9, 30, 5)));
    r.fontName = QStringLiteral("宋体");
    r.block = ParticipantBlock::of({sender, own});
    r.setText(text);
    return r;
}

// True when the file is well-formed XML once its GB2312 bytes are read.
bool wellFormed(const QString &path, QString *why)
{
    QString error;
    ChatHistory::Read(path, &error);
    *why = error;
    return error.isEmpty();
}

QTreeWidgetItem *findNode(QTreeWidget *tree, const QString &prefix)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0).startsWith(prefix))
            return *it;
    }
    return nullptr;
}

QWidget *visibleChild(QWidget *parent, const char *name)
{
    auto *w = parent->findChild<QWidget *>(QString::fromLatin1(name));
    return w && w->isVisible() ? w : nullptr;
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestChatHistory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("PV_LINK_SCOPE", QByteArray::number(QCoreApplication::applicationPid()) + "-chathistory");
        QVERIFY(m_dir.isValid());
        SetAppDir(m_dir.path());
        MessengerStore::setPath(m_dir.filePath(QStringLiteral("store.ini")));
        MsgBox::setRecording(true);
        ChatPage::opener() = [this](const QUrl &url) { m_opened.append(url); };
    }

    void textToHtml_data()
    {
        const QString face = [](int n) {
            return QStringLiteral("<img src=\"") + FacePictureFile(n) + QStringLiteral("\" align=\"absMiddle\" hspace=\"1\" >");
        }(1);
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::newRow("markup") << "<b>x</b>" << "&lt;b&gt;x&lt;/b&gt;";
        QTest::newRow("script") << "<script>alert('x')</script>" << "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;";
        QTest::newRow("attribute") << "\"><img src=x onerror=1>&amp;" << "&quot;&gt;&lt;img&nbsp;src=x&nbsp;onerror=1&gt;&amp;amp;";
        QTest::newRow("blanks and breaks") << "a  b\r\nc\nd" << "a&nbsp;&nbsp;b&nbsp;<br>c&nbsp;<br>d";
        QTest::newRow("face") << "hi:)" << "hi" + face;
        QTest::newRow("crying, not sad") << ":'(" << QStringLiteral("<img src=\"") + FacePictureFile(11) + "\" align=\"absMiddle\" hspace=\"1\" >";
        QTest::newRow("codes are case-sensitive") << "(l)" << "(l)";
        // A blank before ")" is no wink: the escaped blank's ";" is not the face's.
        QTest::newRow("no face from an escape") << "a )<)" << "a&nbsp;)&lt;)";
        QTest::newRow("link up to the blank") << "see http://a.cn/x?y=1&z=2 now"
                                              << "see&nbsp;<a href=\"http://a.cn/x?y=1&amp;z=2\" target=\"_blank\"><font "
                                                 "color=\"#0000ff\">http://a.cn/x?y=1&amp;z=2</font></a>&nbsp;now";
        // An address with a quote is no address: it stays text, escaped.
        QTest::newRow("quote in an address") << "http://a.cn/\"onmouseover=\"x" << "http://a.cn/&quot;onmouseover=&quot;x";
        QTest::newRow("no script link") << "javascript:alert(1)" << "javascript:alert(1)";
        QTest::newRow("no link without a host") << "http:// x" << "http://&nbsp;x";
    }

    void textToHtml()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QCOMPARE(TextToHtml(text), html);
    }

    void messageBlock()
    {
        ChatRecord r = received(1002, 1001, QStringLiteral("<i>"));
        r.colour = 0x0000FF;
        r.fontSize = 12;
        r.bold = r.underline = r.strikeOut = true;
        r.fontName = QStringLiteral("x;color:red\"");
        const QString html = MessageBlockHtml(r, QStringLiteral("张\"<三>"), true);
        QVERIFY(html.contains(QStringLiteral("<a href=\"SenderName_1002\" title=\"张&quot;&lt;三&gt;\">张&quot;&lt;三&gt;</a> "
                                             "2026-03-01 09:30:05 ：")));
        QVERIFY(html.contains(QStringLiteral("font-family:xcolorred;color:#FF0000;font-size:12pt;font-weight:bold;"
                                             "text-decoration: underline  line-through \">&lt;i&gt; </DIV>")));
        // The system user's name is no link.
        r.sender = 0;
        QVERIFY(MessageBlockHtml(r, QStringLiteral("系统"), false).contains(QStringLiteral("系统 2026-03-01 09:30:05 ：</DIV>")));
    }

    void faces()
    {
        QCOMPARE(ChatFaces().size(), 70);
        for (const ChatFace &f : ChatFaces()) {
            QCOMPARE(FaceCodeAt(f.code, 0), f.number);
            QCOMPARE(FaceImage(f.number).size(), QSize(19, 19));
        }
        QCOMPARE(FaceByNumber(70)->name, QStringLiteral("向日葵"));
        QVERIFY(!FaceByNumber(71));
        QCOMPARE(FacesGrid().size(), QSize(302, 212));
        QCOMPARE(FaceGridX(11), 6);
        QCOMPARE(FaceGridY(11), 36);

        // Every code typed into the input becomes a picture, and the text sent carries the codes again.
        QTextEdit input;
        QString all;
        for (const ChatFace &f : ChatFaces())
            all += f.code + QLatin1Char(' ');
        input.setPlainText(QStringLiteral("开头 ") + all + QStringLiteral("\n末尾 (l)"));
        QVERIFY(ReplaceTypedFaceCodes(input.document()));
        QCOMPARE(input.toPlainText().count(QChar::ObjectReplacementCharacter), 70);
        QCOMPARE(TextWithFaceCodes(input.document()), QStringLiteral("开头 ") + all + QStringLiteral("\n末尾 (l)"));
        // A face from the picker goes in at the cursor, not at the end.
        input.setPlainText(QStringLiteral("ab"));
        QTextCursor cursor = input.textCursor();
        cursor.setPosition(1);
        InsertFace(cursor, 67);
        QCOMPARE(TextWithFaceCodes(input.document()), QStringLiteral("a(L)b"));
        QVERIFY(!ReplaceTypedFaceCodes(input.document()));
    }

    void historyFile()
    {
        const QString folder = m_dir.filePath(QStringLiteral("files"));
        ChatHistory::Names names{folder, 1001, QStringLiteral("演示\"&<用户>"), QStringLiteral("张伟"), QString()};
        // Received: the sender's file, named after him, first created with both ids.
        ChatRecord in = received(1002, 1001, QStringLiteral("你好 <b>&amp; \"引号\" 😀 ]]> \x01"));
        QCOMPARE(ChatHistory::Write(in, names), QString());
        const QString path = folder + QStringLiteral("/1001/1002.xml");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        f.close();
        QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n"
                                 "<?xml-stylesheet type='text/xsl' href='../History.xsl'?>\r\n"
                                 "<Log FirstSessionID=\"1001\" LastSessionID=\"1002\">\r\n<Message Date=\"2026-03-01\" "
                                 "Time=\"09:30:05\" DateTime=\"2026-03-01T09:30:053Z\" SessionID=\"1002\">"));
        QVERIFY(bytes.endsWith("</Message>\r\n</Log>\r\n"));
        QVERIFY(bytes.contains("\xc4\xe3\xba\xc3")); // 你好 in GB2312
        // Sent: the own name first, the recipient's name second; the same file.
        ChatRecord out = received(1001, 1002, QStringLiteral("收到"));
        QCOMPARE(ChatHistory::Write(out, names), QString());
        QString why;
        QVERIFY2(wellFormed(path, &why), qPrintable(why));
        const QList<HistoryMessage> entries = ChatHistory::Read(path);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).fromName, QStringLiteral("张伟"));
        QCOMPARE(entries.at(0).toName, names.ownName);
        // The wire's code page has no emoji; the control character is no XML.
        QCOMPARE(entries.at(0).text, QStringLiteral("你好 <b>&amp; \"引号\" ? ]]> ?"));
        QCOMPARE(entries.at(0).time, QDateTime(QDate(2026, 3, 1), QTime(9, 30, 5)));
        QCOMPARE(entries.at(1).fromName, names.ownName);
        QCOMPARE(entries.at(1).toName, QStringLiteral("张伟"));
        QCOMPARE(entries.at(1).senderId, 1001);
        QVERIFY(entries.at(1).style.startsWith(QStringLiteral("font-family:宋体;color:#000000;font-size:9pt")));

        // What GB2312 cannot hold is kept as character references.
        HistoryMessage wide;
        wide.text = QStringLiteral("镕😀");
        wide.fromName = QStringLiteral("朱镕");
        const QString widePath = folder + QStringLiteral("/wide.xml");
        QCOMPARE(ChatHistory::Append(widePath, 1, 2, wide), QString());
        QFile wf(widePath);
        QVERIFY(wf.open(QIODevice::ReadOnly));
        const QByteArray wideBytes = wf.readAll();
        QVERIFY(wideBytes.contains("&#x9555;&#x1f600;"));
        QVERIFY(wideBytes.contains("\xd6\xec&#x9555;")); // 朱 in GB2312, then the reference
        QCOMPARE(ChatHistory::Read(widePath).value(0).text, wide.text);
        QCOMPARE(ChatHistory::Read(widePath).value(0).fromName, wide.fromName);

        // A group room: "qun" + group id, the group's name as the addressee.
        ChatRecord room = received(1001, 1003, QStringLiteral("大家好"));
        room.block = ParticipantBlock::of({1001, 1002, 1003}, 7);
        names.groupName = QStringLiteral("销售群");
        QCOMPARE(ChatHistory::Write(room, names), QString());
        QCOMPARE(ChatHistory::Read(folder + QStringLiteral("/1001/qun7.xml")).value(0).toName, QStringLiteral("销售群"));

        // A file cut short in the middle of an entry (a crash) goes on after its last whole entry.
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.resize(f.size() - 30);
        f.close();
        QCOMPARE(ChatHistory::Write(received(1002, 1001, QStringLiteral("之后")), names), QString());
        QVERIFY2(wellFormed(path, &why), qPrintable(why));
        QCOMPARE(ChatHistory::Read(path).size(), 2);
        QCOMPARE(ChatHistory::Read(path).last().text, QStringLiteral("之后"));

        // What is no history file is left alone and reported.
        QFile other(folder + QStringLiteral("/1001/1005.xml"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("not a log");
        other.close();
        QVERIFY(ChatHistory::Write(received(1005, 1001, QStringLiteral("x")), names).contains(QStringLiteral("文件不是聊天记录")));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("not a log"));
    }

    // The messenger's settings (saved passwords among them) are the user's
    // alone from the file's creation; a file that others could read is
    // replaced by one they cannot.
    void storeOwnerOnlyFromCreation()
    {
        const QString folder = m_dir.filePath(QStringLiteral("store-watch"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/im.ini");
        MessengerStore::setPath(path);
        const auto back = qScopeGuard([this] { MessengerStore::setPath(m_dir.filePath(QStringLiteral("store.ini"))); });
        OwnerFileWatch watch(folder);
        QVERIFY(watch.ok());
        MessengerStore(QStringLiteral("Login")).write(QStringLiteral("Password"), QStringLiteral("秘密"));
        MessengerStore(QStringLiteral("Login\\Servers")).create();
        QVERIFY(OwnerFileWatch::isOwnerOnly(path));
        QVERIFY2(watch.changed().filter(QStringLiteral("im.ini")).isEmpty(), qPrintable(watch.changed().join(',')));

        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther | QFileDevice::ReadGroup));
        MessengerStore(QStringLiteral("Login")).write(QStringLiteral("Password"), QStringLiteral("新的"));
        QVERIFY(OwnerFileWatch::isOwnerOnly(path));
        QCOMPARE(MessengerStore(QStringLiteral("Login")).read(QStringLiteral("Password")), QStringLiteral("新的"));
        QVERIFY(MessengerStore(QStringLiteral("Login\\Servers")).exists());
    }

    // History files stay open between writes: one removed meanwhile (the
    // viewer's delete) starts anew, owner-only; a long one is indexed whole
    // across the blocks it is read in.
    void historyKeptOpen()
    {
        const QString path = m_dir.filePath(QStringLiteral("open/1001/1002.xml"));
        HistoryMessage m;
        m.fromName = QStringLiteral("张伟");
        m.text = QStringLiteral("一");
        QCOMPARE(ChatHistory::Append(path, 1001, 1002, m), QString());
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::WriteOther |
                                                  QFileDevice::WriteGroup),
                 QFileDevice::Permissions());
        QVERIFY(QFile::remove(path));
        m.text = QStringLiteral("二");
        QCOMPARE(ChatHistory::Append(path, 1001, 1002, m), QString());
        QString why;
        QVERIFY2(wellFormed(path, &why), qPrintable(why));
        QCOMPARE(ChatHistory::Read(path).size(), 1);
        QCOMPARE(ChatHistory::Read(path).at(0).text, QStringLiteral("二"));

        m.text = QString(400, QChar(0x4E2D));
        for (int i = 0; i < 3000; ++i)
            QCOMPARE(ChatHistory::Append(path, 1001, 1002, m), QString());
        QVERIFY(QFileInfo(path).size() > 2 * (1 << 20));
        ChatHistory::Index index;
        QVERIFY(index.open(path));
        QCOMPARE(index.count(), 3001);
        QCOMPARE(index.messages(3000, 3001).value(0).text, m.text);
        QVERIFY2(wellFormed(path, &why), qPrintable(why));
    }

    // A history that cannot be written is reported once, and again after it worked in between.
    void writeFailureReported()
    {
        MessengerSettings settings;
        settings.userName = QStringLiteral("DEMO");
        // The history folder is a file: nothing can be written below it.
        settings.historyFolder = m_dir.filePath(QStringLiteral("blocked"));
        QFile blocker(settings.historyFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        MessengerRoster roster;
        TMessengerSession session(settings, roster);
        TChatEngine engine(session);
        TChatingForm *w = TChatingForm::FindChatWindow(ParticipantBlock::of({engine.ownId(), 1002}), true, engine);
        MsgBox::clearRecorded();
        w->AppendMessage(received(1002, engine.ownId(), QStringLiteral("一")), QStringLiteral("张伟"), false);
        w->AppendMessage(received(1002, engine.ownId(), QStringLiteral("二")), QStringLiteral("张伟"), false);
        QCOMPARE(MsgBox::recorded().size(), 1);
        QCOMPARE(MsgBox::recorded().first().caption, QStringLiteral("错误"));
        QVERIFY(MsgBox::recorded().first().text.startsWith(QStringLiteral("聊天记录写入失败：")));
        QVERIFY(w->InfoLabel->text().startsWith(QStringLiteral("聊天记录写入失败：")));
        // Both messages are on the display all the same.
        QVERIFY(w->MsgContent->toPlainText().contains(QStringLiteral("一")));
        QVERIFY(w->MsgContent->toPlainText().contains(QStringLiteral("二")));
        // Once writing works again, the next failure is reported again.
        QVERIFY(blocker.remove());
        QVERIFY(w->WriteHistory(received(1002, engine.ownId(), QStringLiteral("三"))));
        QVERIFY(QDir(settings.historyFolder).removeRecursively());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!w->WriteHistory(received(1002, engine.ownId(), QStringLiteral("四"))));
        QCOMPARE(MsgBox::recorded().size(), 2);
        delete w;
    }

    // Two colleagues chat; each side's history holds both sides, and each side's viewer shows them.
    void bothSidesWrittenAndViewed()
    {
        MessengerPeerThread peer;
        const quint16 port = peer.start();
        Side demo(port, QStringLiteral("DEMO"), QStringLiteral("demo"), m_dir.filePath(QStringLiteral("demo")));
        Side zhang(port, QStringLiteral("zhangwei"), QStringLiteral("zw"), m_dir.filePath(QStringLiteral("zhang")));
        QTRY_VERIFY(demo.session->state() == TMessengerSession::LoggedIn);
        QTRY_VERIFY(zhang.session->state() == TMessengerSession::LoggedIn);
        const ParticipantBlock block = ParticipantBlock::of({1001, 1002});
        TChatingForm *mine = demo.window(block);
        mine->show();
        mine->MsgInput->setPlainText(QStringLiteral("问 <b>:) & 你好"));
        mine->ImgSendClick();
        QTRY_VERIFY(TChatingForm::FindChatWindow(block, false, *zhang.chat));
        QVERIFY(zhang.chat->SendMessage(block, QStringLiteral("答 (L)"), ChatRecord()));
        QTRY_VERIFY(mine->MsgContent->toPlainText().contains(QStringLiteral("答")));
        TChatingForm *his = TChatingForm::FindChatWindow(block, false, *zhang.chat);
        QVERIFY(his->MsgContent->toPlainText().contains(QStringLiteral("问 <b>")));
        // The face travelled as its code and is a picture on the display.
        QVERIFY(his->MsgContent->toHtml().contains(FacePictureFile(1)));

        // The sender's copy is written as the copy goes out; the answer as it arrives.
        QList<HistoryMessage> demoLog = ChatHistory::Read(m_dir.filePath(QStringLiteral("demo/1001/1002.xml")));
        QCOMPARE(demoLog.size(), 2);
        QCOMPARE(demoLog.at(0).text, QStringLiteral("问 <b>:) & 你好"));
        QCOMPARE(demoLog.at(0).fromName, QStringLiteral("演示用户"));
        QCOMPARE(demoLog.at(1).text, QStringLiteral("答 (L)"));
        QCOMPARE(demoLog.at(1).fromName, QStringLiteral("张伟"));
        // His side: only what reached him and what he sent (his own window was not the sender).
        const QList<HistoryMessage> zhangLog = ChatHistory::Read(m_dir.filePath(QStringLiteral("zhang/1002/1001.xml")));
        QCOMPARE(zhangLog.size(), 2);
        QCOMPARE(zhangLog.at(0).text, QStringLiteral("问 <b>:) & 你好"));
        QCOMPARE(zhangLog.at(1).fromName, QStringLiteral("张伟"));

        // The history button opens the viewer with its controls.
        QTest::mouseClick(mine->ImgHistory, Qt::LeftButton);
        QPointer<THistoryForm> viewer = THistoryForm::current();
        QVERIFY(viewer);
        QVERIFY(QTest::qWaitForWindowExposed(viewer, WaitLimitMs));
        QCOMPARE(viewer->windowTitle(), QStringLiteral("张伟 的历史记录"));
        for (const char *name : {"TBCopy", "TBFind", "TBPrint", "TBDel", "WebBrowser"})
            QVERIFY2(visibleChild(viewer, name), name);
        QCOMPARE(viewer->messageCount(), 2);
        const QString page = viewer->WebBrowser->toPlainText();
        QVERIFY(page.contains(QStringLiteral("演示用户 2026")));
        QVERIFY(page.contains(QStringLiteral("问 <b>")));
        QVERIFY(page.contains(QStringLiteral("答")));
        QVERIFY(viewer->WebBrowser->toHtml().contains(FacePictureFile(67)));
        // His side too.
        QTest::mouseClick(his->ImgHistory, Qt::LeftButton);
        QVERIFY(!viewer); // one viewer at a time
        viewer = THistoryForm::current();
        QCOMPARE(viewer->filePath(), m_dir.filePath(QStringLiteral("zhang/1002/1001.xml")));
        QVERIFY(viewer->WebBrowser->toPlainText().contains(QStringLiteral("演示用户")));

        // Copy: the selection goes to the clipboard.
        viewer->WebBrowser->selectAll();
        QVERIFY(viewer->TBCopy->isEnabled());
        // Find: the dialog finds text, and says when there is none.
        QTest::mouseClick(viewer->TBFind, Qt::LeftButton);
        auto *find = viewer->findChild<THistoryFindDialog *>();
        QVERIFY(find && find->isVisible());
        QVERIFY(visibleChild(find, "EditFind") && visibleChild(find, "BtnFindNext"));
        find->EditFind->setText(QStringLiteral("答"));
        QVERIFY(find->FindNext());
        QCOMPARE(viewer->WebBrowser->textCursor().selectedText(), QStringLiteral("答"));
        MsgBox::clearRecorded();
        find->EditFind->setText(QStringLiteral("没有的话"));
        QVERIFY(!find->FindNext());
        QCOMPARE(MsgBox::recorded().size(), 1);
        // Print: to a file here.
        const QString pdf = m_dir.filePath(QStringLiteral("history.pdf"));
        THistoryForm::printDialog() = [pdf](QPrinter &printer, QWidget *) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        };
        QTest::mouseClick(viewer->TBPrint, Qt::LeftButton);
        QVERIFY(QFileInfo(pdf).size() > 1000);

        // Delete: asked first; Cancel keeps it, OK deletes it and closes the viewer.
        MsgBox::clearRecorded();
        MsgBox::scriptAnswers({MsgBox::IdCancel});
        QTest::mouseClick(viewer->TBDel, Qt::LeftButton);
        QCOMPARE(MsgBox::recorded().first().text, QStringLiteral("确定要删除与 演示用户 的对话历史记录吗？"));
        QCOMPARE(MsgBox::recorded().first().caption, QStringLiteral("确认删除"));
        QVERIFY(QFile::exists(viewer->filePath()));
        MsgBox::clearRecorded();
        QTest::mouseClick(viewer->TBDel, Qt::LeftButton);
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("历史记录已被删除！"));
        QTRY_VERIFY(!THistoryForm::current());
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("zhang/1002/1001.xml"))));
        // Without a history the viewer refuses and shows nothing.
        MsgBox::clearRecorded();
        QTest::mouseClick(his->ImgHistory, Qt::LeftButton);
        QVERIFY(!THistoryForm::current());
        QCOMPARE(MsgBox::recorded().size(), 1);
        QCOMPARE(MsgBox::recorded().first().text, QStringLiteral("没有找到任何与 演示用户 有关的对话历史记录！"));
        delete mine;
        delete his;
    }

    // The server drops the session: a conversation's history is read as the
    // user's all the same, by the history button and Alt+G, and a group
    // room's too; no folder is made for a user not known.
    void historyWhileServerDown()
    {
        MessengerPeerThread peer;
        const quint16 port = peer.start();
        const QString folder = m_dir.filePath(QStringLiteral("down"));
        Side demo(port, QStringLiteral("DEMO"), QStringLiteral("demo"), folder);
        Side zhang(port, QStringLiteral("zhangwei"), QStringLiteral("zw"), m_dir.filePath(QStringLiteral("downZhang")));
        QTRY_VERIFY(demo.session->state() == TMessengerSession::LoggedIn);
        QTRY_VERIFY(zhang.session->state() == TMessengerSession::LoggedIn);
        const ParticipantBlock pair = ParticipantBlock::of({1001, 1002});
        const ParticipantBlock room = ParticipantBlock::of({1001, 1002, 1003}, 7);
        TChatingForm *mine = demo.window(pair);
        TChatingForm *ours = demo.window(room);
        mine->show();
        ours->show();
        QVERIFY(zhang.chat->SendMessage(pair, QStringLiteral("下班前交报表"), ChatRecord()));
        QVERIFY(zhang.chat->SendMessage(room, QStringLiteral("周会改到三点"), ChatRecord()));
        QTRY_VERIFY(mine->MsgContent->toPlainText().contains(QStringLiteral("下班前交报表")));
        QTRY_VERIFY(ours->MsgContent->toPlainText().contains(QStringLiteral("周会改到三点")));

        peer.call([](MessengerPeer &p) { p.dropAll(); });
        QTRY_VERIFY(demo.session->state() == TMessengerSession::LoggedOut);
        MsgBox::clearRecorded();
        QTest::mouseClick(mine->ImgHistory, Qt::LeftButton);
        QVERIFY2(THistoryForm::current(), qPrintable(MsgBox::recorded().value(0).text));
        QCOMPARE(THistoryForm::current()->windowTitle(), QStringLiteral("张伟 的历史记录"));
        QVERIFY(THistoryForm::current()->WebBrowser->toPlainText().contains(QStringLiteral("下班前交报表")));
        THistoryForm::current()->close();
        mine->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mine, WaitLimitMs));
        QTest::keyClick(mine->windowHandle(), Qt::Key_G, Qt::AltModifier);
        QVERIFY2(THistoryForm::current(), qPrintable(MsgBox::recorded().value(0).text));
        QCOMPARE(THistoryForm::current()->filePath(), QDir(folder).filePath(QStringLiteral("1001/1002.xml")));
        QTest::mouseClick(ours->ImgHistory, Qt::LeftButton);
        QVERIFY2(THistoryForm::current(), qPrintable(MsgBox::recorded().value(0).text));
        QCOMPARE(THistoryForm::current()->filePath(), QDir(folder).filePath(QStringLiteral("1001/qun7.xml")));
        QVERIFY(THistoryForm::current()->WebBrowser->toPlainText().contains(QStringLiteral("周会改到三点")));
        QCOMPARE(MsgBox::recorded().size(), 0);
        THistoryForm::current()->close();
        // No user known: no history, and no folder made for one.
        QVERIFY(!THistoryForm::Open(folder, -1, 1002, QStringLiteral("张伟"), 0));
        QCOMPARE(MsgBox::recorded().value(0).text, QStringLiteral("没有找到任何与 张伟 有关的对话历史记录！"));
        QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("1001")});
        delete mine;
        delete ours;
    }

    // The main window's "聊天记录" items open the selected colleague's history.
    void fromTheMainWindow()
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
        QTRY_VERIFY(findNode(window.TrevUserList, QStringLiteral("李娜")));
        ChatHistory::Names names{HistoryFolderOf(window.settings), 1001, QStringLiteral("演示用户"), QStringLiteral("李娜"), QString()};
        QCOMPARE(ChatHistory::Write(received(1003, 1001, QStringLiteral("下午见")), names), QString());
        window.TrevUserList->setCurrentItem(findNode(window.TrevUserList, QStringLiteral("李娜")));
        window.item(QStringLiteral("NR5"))->trigger();
        QVERIFY(THistoryForm::current());
        QCOMPARE(THistoryForm::current()->windowTitle(), QStringLiteral("李娜 的历史记录"));
        QVERIFY(THistoryForm::current()->WebBrowser->toPlainText().contains(QStringLiteral("下午见")));
        QPointer<THistoryForm> first = THistoryForm::current();
        window.item(QStringLiteral("MShowHistory"))->trigger();
        QVERIFY(!first && THistoryForm::current()); // the open one closed first
        // Oneself has no conversation.
        MsgBox::clearRecorded();
        QTreeWidgetItem *own = nullptr;
        for (QTreeWidgetItemIterator it(window.TrevUserList); *it && !own; ++it)
            own = RosterTree::kind(*it) == ContactNode && RosterTree::nodeId(*it) == 1001 ? *it : nullptr;
        QVERIFY(own);
        window.TrevUserList->setCurrentItem(own);
        window.item(QStringLiteral("NR5"))->trigger();
        QCOMPARE(MsgBox::recorded().value(0).text, QStringLiteral("不存在与您自己的对话记录！"));
        THistoryForm::current()->close();
    }

    // The main window's "聊天记录" reads the user's history while the server
    // is out of reach: after it dropped the session, and in a run that
    // started without reaching it (the user as the roster cached at the
    // last logout has him).
    void fromTheMainWindowServerDown()
    {
        const auto showsHistory = [](TQuillcastX &window) {
            window.TrevUserList->setCurrentItem(findNode(window.TrevUserList, QStringLiteral("李娜")));
            window.item(QStringLiteral("NR5"))->trigger();
            THistoryForm *viewer = THistoryForm::current();
            const bool shown = viewer && viewer->windowTitle() == QStringLiteral("李娜 的历史记录") &&
                               viewer->WebBrowser->toPlainText().contains(QStringLiteral("明早九点开会"));
            if (viewer)
                viewer->close();
            return shown;
        };
        {
            MessengerPeerThread peer;
            TQuillcastX window;
            QVERIFY(LogInWindow(window, peer));
            QTRY_VERIFY(findNode(window.TrevUserList, QStringLiteral("李娜")));
            ChatHistory::Names names{HistoryFolderOf(window.settings), 1001, QStringLiteral("演示用户"),
                                     QStringLiteral("李娜"), QString()};
            QCOMPARE(ChatHistory::Write(received(1003, 1001, QStringLiteral("明早九点开会")), names), QString());
            peer.call([](MessengerPeer &p) { p.dropAll(); });
            QTRY_VERIFY(window.session->state() == TMessengerSession::LoggedOut);
            MsgBox::clearRecorded();
            QVERIFY(window.item(QStringLiteral("MShowHistory"))->isEnabled());
            QVERIFY2(showsHistory(window), qPrintable(MsgBox::recorded().value(0).text));
        }
        IniFile(AppFile(QStringLiteral("set.ini"))).WriteString(QStringLiteral("set"), QStringLiteral("ServerPort"),
                                                              QString::number(FreeLoopbackPort()));
        QProcessEnvironment environment;
        environment.insert(QString::fromLatin1(AccountPasswordVariable), QStringLiteral("demo"));
        TQuillcastX window;
        QVERIFY(window.ActiveFormCreate({QStringLiteral("DEMO"), PasswordInEnvironmentMarker()}, environment));
        window.show();
        QTRY_VERIFY(findNode(window.TrevUserList, QStringLiteral("李娜")));
        QCOMPARE(window.session->state(), TMessengerSession::LoggedOut);
        MsgBox::clearRecorded();
        QVERIFY2(showsHistory(window), qPrintable(MsgBox::recorded().value(0).text));
        QVERIFY(!QDir(HistoryFolderOf(window.settings)).exists(QStringLiteral("-1")));
    }

    // A login from the dialog while the server is out of reach opens the
    // user's history only with the password his last accepted login here
    // kept a check of: a wrong password, another user's name, a user who
    // never logged in here, and a password the server refused show "未登录",
    // no one's history, make no history folder and save nothing of the
    // dialog (the remembered name and password, "保存密码"); the right one
    // shows the user out of reach.
    void loginDialogChecksThePassword_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<bool>("shown");
        QTest::newRow("right password") << "DEMO" << "demo" << "李娜" << false << true;
        QTest::newRow("wrong password") << "DEMO" << "wrongpw" << "李娜" << false << false;
        QTest::newRow("another user's name") << "zhangwei" << "wrongpw" << "李娜" << false << false;
        QTest::newRow("never logged in here") << "lina" << "ln" << "张伟" << false << false;
        QTest::newRow("refused by the server") << "DEMO" << "wrongpw" << "李娜" << true << false;
    }
    void loginDialogChecksThePassword()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, contact);
        QFETCH(bool, serverUp);
        QFETCH(bool, shown);
        auto peer = std::make_unique<MessengerPeerThread>();
        TQuillcastX window;
        const quint16 port = LogInWindow(window, *peer);
        QVERIFY(port);
        {
            SessionClient zhang(port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
            QVERIFY(zhang.login());
        }
        // DEMO's and 张伟's conversations with 李娜.
        const QString history = HistoryFolderOf(window.settings);
        for (qint32 own : {1001, 1002}) {
            ChatHistory::Names names{history, own, QString::number(own), QStringLiteral("李娜"), QString()};
            QCOMPARE(ChatHistory::Write(received(1003, own, QStringLiteral("给%1的话").arg(own)), names), QString());
        }
        QTRY_VERIFY(findNode(window.TrevUserList, contact));
        if (serverUp) {
            window.item(QStringLiteral("MDisconnect"))->trigger();
        } else {
            peer.reset();
            QTRY_VERIFY(window.session->state() == TMessengerSession::LoggedOut);
        }
        const QStringList folders = QDir(history).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QByteArray before;
        LoginDialogAnswer answer(user, password, &before);
        window.lastBalloonTitle.clear();
        window.item(QStringLiteral("MConnect"))->trigger();
        QVERIFY(!before.isEmpty());
        if (serverUp)
            QTRY_COMPARE(window.lastBalloonTitle, QStringLiteral("登录失败"));
        QCOMPARE(window.session->state(), TMessengerSession::LoggedOut);

        MsgBox::clearRecorded();
        window.TrevUserList->setCurrentItem(findNode(window.TrevUserList, contact));
        window.item(QStringLiteral("NR5"))->trigger();
        QPointer<THistoryForm> viewer = THistoryForm::current();
        const auto closeViewer = qScopeGuard([&viewer] {
            if (viewer)
                viewer->close();
        });
        if (shown) {
            // The user is known, out of reach.
            QCOMPARE(window.LabelState->text(), QStringLiteral("演示用户（断开）"));
            QCOMPARE(window.LabelReconnect->text(), QStringLiteral("重新登录"));
            QVERIFY2(viewer, qPrintable(MsgBox::recorded().value(0).text));
            QVERIFY(viewer->WebBrowser->toPlainText().contains(QStringLiteral("给1001的话")));
            QCOMPARE(MessengerStore(QStringLiteral("Login")).read(QStringLiteral("UserName")), user);
            QCOMPARE(MessengerStore(QStringLiteral("Login")).read(QStringLiteral("SavePass")), QStringLiteral("1"));
            return;
        }
        QVERIFY2(!viewer, qPrintable(viewer ? viewer->windowTitle() : QString()));
        QCOMPARE(window.LabelState->text(), QStringLiteral("未登录"));
        QVERIFY(!window.item(QStringLiteral("NR5"))->isEnabled());
        QCOMPARE(QDir(history).entryList(QDir::Dirs | QDir::NoDotAndDotDot), folders);
        QVERIFY(FileBytes(MessengerStore::path()) == before);
    }

    // Under the window manager users run, on a 1024 x 768 screen: the viewer
    // a chat window's 历史记录 opens lies over that window and wholly inside
    // the screen's available area, title bar included, from a window in the
    // middle or at any edge or corner of the screen.
    void viewerOnTheScreen_data()
    {
        WINDOW_MANAGER_ROWS();
        // Where the chat window's frame is moved to, across and down: -1
        // against the left or top edge, 0 in the middle, 1 against the
        // right or bottom edge.
        QTest::addColumn<int>("across");
        QTest::addColumn<int>("down");
        QTest::newRow("in the middle") << 0 << 0;
        QTest::newRow("at the top") << 0 << -1;
        QTest::newRow("at the bottom") << 0 << 1;
        QTest::newRow("at the left") << -1 << 0;
        QTest::newRow("at the right") << 1 << 0;
        QTest::newRow("at the top left corner") << -1 << -1;
        QTest::newRow("at the top right corner") << 1 << -1;
        QTest::newRow("at the bottom left corner") << -1 << 1;
        QTest::newRow("at the bottom right corner") << 1 << 1;
    }
    void viewerOnTheScreen()
    {
        RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
        QFETCH(int, across);
        QFETCH(int, down);
        InstallWindowPlacement();
        MessengerPeerThread peer;
        const QString folder = m_dir.filePath(QStringLiteral("placed"));
        Side demo(peer.start(), QStringLiteral("DEMO"), QStringLiteral("demo"), folder);
        QTRY_VERIFY(demo.session->state() == TMessengerSession::LoggedIn);
        ChatHistory::Names names{folder, 1001, QStringLiteral("演示用户"), QStringLiteral("张伟"), QString()};
        QCOMPARE(ChatHistory::Write(received(1002, 1001, QStringLiteral("下班前交报表")), names), QString());
        std::unique_ptr<TChatingForm> chat(demo.window(ParticipantBlock::of({1001, 1002})));
        chat->show();
        QVERIFY(WindowStacking::Listed({chat.get()}));
        // Where the user dragged it once it was framed (at an edge: its
        // frame against that edge of the screen). The frames are read from
        // the X server: what Qt keeps of a frame may be one taken while the
        // window manager was still building it.
        const auto frame = [](const QWidget *w) { return WindowStacking::Frame(w); };
        // Qt places a window's frame once it knows the frame.
        QTRY_VERIFY(WindowStacking::HasTitleBar(chat.get()) && chat->frameGeometry() != chat->geometry());
        const QRect area = chat->screen()->availableGeometry();
        const QSize chatSize = frame(chat.get()).size();
        const auto edge = [](int side, int start, int room, int size) {
            return side < 0 ? start : side > 0 ? start + room - size : start + (room - size) / 2;
        };
        const QPoint at(edge(across, area.left(), area.width(), chatSize.width()),
                        edge(down, area.top(), area.height(), chatSize.height()));
        chat->move(at);
        QTRY_COMPARE(frame(chat.get()).topLeft(), at);
        QVERIFY(WindowStacking::Sync());
        QCOMPARE(frame(chat.get()).topLeft(), at);
        QVERIFY(area.contains(frame(chat.get())));

        // Wholly inside in every look at the X server from the moment the
        // window manager lists it.
        WindowStacking::Watch watch(QStringLiteral("张伟 的历史记录"), [area](WindowStacking::Look &look, qsizetype at) {
            const QRect f = look.frame(at);
            return area.contains(f) ? QString()
                                    : QStringLiteral("%1,%2 %3x%4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
        });
        QTest::mouseClick(chat->ImgHistory, Qt::LeftButton);
        QPointer<THistoryForm> viewer = THistoryForm::current();
        QVERIFY(viewer);
        QVERIFY(WindowStacking::Listed({viewer}));
        QVERIFY(WindowStacking::HasTitleBar(viewer));
        const auto place = [&] {
            const auto text = [](const QRect &r) {
                return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            };
            return text(frame(viewer)) + QStringLiteral(" (inside ") + text(viewer->geometry()) +
                   QStringLiteral(", screen area ") + text(area) + QStringLiteral(", chat window ") +
                   text(frame(chat.get())) + QLatin1Char(')');
        };
        QTRY_VERIFY2(area.contains(frame(viewer)), qPrintable(place()));
        // Over the chat window, across its middle as far as the screen allows
        // (reckoned with the frame the viewer has by then: its extents may
        // come after it was first listed).
        const auto acrossTheMiddle = [&] {
            QRect over(QPoint(), frame(viewer).size());
            over.moveCenter(frame(chat.get()).center());
            return std::abs(frame(viewer).center().x() - FitFrameToArea(over, area).center().x()) <= 2;
        };
        QTRY_VERIFY2(acrossTheMiddle(), qPrintable(place()));
        QVERIFY2(frame(viewer).intersects(frame(chat.get())), qPrintable(place()));
        QVERIFY2(area.contains(frame(viewer)), qPrintable(place()));
        // The watch's thread may not have had its turn yet on a busy machine:
        // at least one look at the window before it stops.
        QTRY_VERIFY(watch.Looks() > 0);
        watch.Stop();
        QVERIFY2(watch.Wrong() == 0, qPrintable(watch.Text()));
        viewer->close();
    }

    void deleteFailureKeepsViewer()
    {
        const QString folder = m_dir.filePath(QStringLiteral("del"));
        ChatHistory::Names names{folder, 1001, QStringLiteral("我"), QStringLiteral("李娜"), QString()};
        QCOMPARE(ChatHistory::Write(received(1003, 1001, QStringLiteral("x")), names), QString());
        THistoryForm *viewer = THistoryForm::Open(folder, 1001, 1003, QStringLiteral("李娜"), 0);
        QVERIFY(viewer);
        // Something that cannot be deleted now stands where the file was.
        QVERIFY(QFile::remove(viewer->filePath()));
        QVERIFY(QDir().mkpath(viewer->filePath() + QStringLiteral("/inside")));
        MsgBox::clearRecorded();
        QTest::mouseClick(viewer->TBDel, Qt::LeftButton);
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("未能删除历史记录！"));
        QCOMPARE(MsgBox::recorded().last().caption, QStringLiteral("错误"));
        QVERIFY(THistoryForm::current() == viewer && viewer->isVisible());
        viewer->close();
        QTRY_VERIFY(!THistoryForm::current());
    }

    // A long history shows its latest 500 messages; find goes to the page of what it finds.
    void longHistoryInPages()
    {
        const QString folder = m_dir.filePath(QStringLiteral("long"));
        ChatHistory::Names names{folder, 1001, QStringLiteral("我"), QStringLiteral("张伟"), QString()};
        for (int i = 0; i < 1200; ++i)
            QCOMPARE(ChatHistory::Write(received(1002, 1001, QStringLiteral("第%1条").arg(i)), names), QString());
        THistoryForm *viewer = THistoryForm::Open(folder, 1001, 1002, QStringLiteral("张伟"), 0);
        QVERIFY(viewer);
        QCOMPARE(viewer->messageCount(), 1200);
        QCOMPARE(viewer->pageCount(), 3);
        QCOMPARE(viewer->page(), 2);
        QVERIFY(viewer->TBPrev->isVisible() && viewer->TBPrev->isEnabled() && !viewer->TBNext->isEnabled());
        QCOMPARE(viewer->LabelPage->text(), QStringLiteral("第 3/3 页"));
        QString page = viewer->WebBrowser->toPlainText();
        QVERIFY(page.contains(QStringLiteral("第1199条")) && page.contains(QStringLiteral("第700条")));
        QVERIFY(!page.contains(QStringLiteral("第699条")));
        QTest::mouseClick(viewer->TBPrev, Qt::LeftButton);
        QTest::mouseClick(viewer->TBPrev, Qt::LeftButton);
        QCOMPARE(viewer->page(), 0);
        page = viewer->WebBrowser->toPlainText();
        QVERIFY(page.contains(QStringLiteral("第0条")) && page.contains(QStringLiteral("第199条")));
        QVERIFY(!page.contains(QStringLiteral("第200条")));
        // Find from the first page reaches the last, and wraps around.
        QVERIFY(viewer->FindText(QStringLiteral("第1150条")));
        QCOMPARE(viewer->page(), 2);
        QCOMPARE(viewer->WebBrowser->textCursor().selectedText(), QStringLiteral("第1150条"));
        QVERIFY(viewer->FindText(QStringLiteral("第5条")));
        QCOMPARE(viewer->page(), 0);
        QVERIFY(!viewer->FindText(QStringLiteral("第1200条")));
        viewer->close();
        QTRY_VERIFY(!THistoryForm::current());
    }

    void pageLinksAndElements()
    {
        QTextBrowser display;
        auto *page = new ChatPage(&display);
        QCOMPARE(ChatPage::of(&display), page);
        // Transfer and call code mark what changes later and update it in place.
        page->AppendHtml(QStringLiteral("<b>文件</b>") + ChatPage::Element(QStringLiteral("Percent_t1"), QStringLiteral("等待对方回应...")));
        page->AppendHtml(QStringLiteral("下一条"));
        display.append(QStringLiteral("别处写上的"));
        QVERIFY(page->SetElement(QStringLiteral("Percent_t1"), QStringLiteral("已完成")));
        QVERIFY(page->AppendToElement(QStringLiteral("Percent_t1"), QStringLiteral("（已结束）")));
        QCOMPARE(page->ElementHtml(QStringLiteral("Percent_t1")), QStringLiteral("已完成（已结束）"));
        QVERIFY(display.toPlainText().contains(QStringLiteral("文件已完成（已结束）")));
        QVERIFY(display.toPlainText().contains(QStringLiteral("下一条")));
        // What other code put on the page stays.
        QVERIFY(display.toPlainText().endsWith(QStringLiteral("别处写上的")));
        QCOMPARE(display.toPlainText().count(QStringLiteral("已完成")), 1);
        QVERIFY(!page->SetElement(QStringLiteral("nothing"), QString()));

        // Action links reach their handler with the whole id after the first "_".
        QString got;
        ChatPage::SetLinkHandler(QStringLiteral("TFAccept"), [&got](QWidget *, const QString &id) { got = id; });
        page->HandleLink(QUrl(QStringLiteral("about:blankTFAccept_1001_1002_key_77")));
        QCOMPARE(got, QStringLiteral("1001_1002_key_77"));
        // Web pages open in the browser on a click; local files only when this program linked them.
        m_opened.clear();
        page->HandleLink(QUrl(QStringLiteral("http://example.com/a")));
        page->HandleLink(QUrl(QStringLiteral("javascript:alert(1)")));
        page->HandleLink(QUrl(QStringLiteral("about:blankFile://_/etc/passwd")));
        page->HandleLink(QUrl(QStringLiteral("file:///etc/passwd")));
        QCOMPARE(m_opened, QList<QUrl>({QUrl(QStringLiteral("http://example.com/a"))}));
        const QString file = m_dir.filePath(QStringLiteral("收到 的文件.txt"));
        const QString href = page->LocalFileLink(file);
        QVERIFY(href.startsWith(QStringLiteral("about:blankFile://_")));
        page->HandleLink(QUrl(href));
        QCOMPARE(m_opened.last(), QUrl::fromLocalFile(file));
        // A message with a link is shown with it; clicking the link is what opens it.
        ChatRecord r = received(1002, 1001, QStringLiteral("看 http://example.com/b 吧"));
        page->AppendHtml(MessageBlockHtml(r, QStringLiteral("张伟"), true));
        QCOMPARE(m_opened.size(), 2);
        QVERIFY(display.toHtml().contains(QStringLiteral("href=\"http://example.com/b\"")));
    }

private:
    QTemporaryDir m_dir;
    QList<QUrl> m_opened;
};

QTEST_MAIN(TestChatHistory)
#include "tst_chathistory.moc"
