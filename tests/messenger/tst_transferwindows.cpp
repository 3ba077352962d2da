// The file transfers as the windows show them, between two logged-in
// sessions through our messenger server: the capture form and the JPEG it
// sends, an offer in a chat window accepted by its link and the save
// dialog, closing a window with an offer open, a resume into a folder too
// small for what arrived before, and the boxes the engine's notices and
// questions become.
#include "appfiles.h"
#include "chatwindow.h"
#include "messagebox.h"
#include "messengerfixture.h"
#include "messenger/engine/transfercache.h"
#include "screencapture.h"
#include "smalldisk.h"
#include "transferclients.h"
#include "transferwindows.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

namespace {

// DEMO sends, 张伟 receives: his transfers show in his chat windows, each
// shown as its first offer comes.
struct ShownToReceiver {
    TransferClient a, b;
    TransferWindows windows;
    explicit ShownToReceiver(quint16 port)
        : a(port, QStringLiteral("DEMO"), QStringLiteral("demo")), b(port, QStringLiteral("zhangwei"), QStringLiteral("zw")),
          windows(*b.files, [engine = b.chat.get()](const ParticipantBlock &block, bool create) {
              TChatingForm *w = TChatingForm::FindChatWindow(block, create, *engine);
              if (w && create)
                  w->show();
              return w;
          })
    {
    }
};

// Answers the next save dialog as the user does: notes its title and the
// folder it opened in, takes the file's name in folder (when one is given)
// and presses Return.
class SaveDialogAnswer {
public:
    QString title, openedIn;
    SaveDialogAnswer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            m_timer.stop();
            title = dialog->windowTitle();
            openedIn = dialog->directory().absolutePath();
            if (!m_folder.isEmpty())
                dialog->selectFile(QDir(m_folder).filePath(QFileInfo(dialog->selectedFiles().value(0)).fileName()));
            QTest::keyClick(dialog, Qt::Key_Return);
        });
    }
    void expect(const QString &folder = QString())
    {
        m_folder = folder;
        m_timer.start(10);
    }

private:
    QTimer m_timer;
    QString m_folder;
};

} // namespace

class TestTransferWindows : public QObject, protected MessengerPeerFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(startMessengerPeer());
    }

    // The capture form over a grabbed screen: its controls, the selection
    // steps, and the region arriving on the other side as a JPEG.
    void screenCapture()
    {
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = false; });
        TransferClient a(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferClient b(m_port, QStringLiteral("zhangwei"), QStringLiteral("zw"));
        QVERIFY(a.login());
        QVERIFY(b.login());
        QTRY_COMPARE(a.roster.FindContactById(1002)->presence, QStringLiteral("联机"));
        QImage screen(400, 300, QImage::Format_RGB32);
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x)
                screen.setPixel(x, y, qRgb(x % 256, y % 256, 128));
        }
        QPointer<TCopyScreenForm> form = new TCopyScreenForm(screen, *a.files, ParticipantBlock::of({1001, 1002}));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form, WaitLimitMs));
        QCOMPARE(TCopyScreenForm::current(), form.data());
        for (const char *name : {"ImgScreen", "PnlInfo", "LblRGB", "LblActionInfo", "LblCancelInfo", "Label1"}) {
            QWidget *w = form->findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(w && w->isVisible(), name);
        }
        QCOMPARE(form->PnlInfo->geometry(), QRect(8, 8, 249, 99));
        // Space before a selection does nothing (and is consumed).
        QTest::keyClick(form, Qt::Key_Space);
        QCOMPARE(form->SelectState, 0);
        // Dragged from bottom-right to top-left, then cancelled by a right click.
        QTest::mousePress(form->ImgScreen, Qt::LeftButton, {}, QPoint(250, 200));
        QCOMPARE(form->LblActionInfo->text(), QStringLiteral("松开鼠标左键以确定最终截取范围"));
        QTest::mouseMove(form->ImgScreen, QPoint(100, 150));
        QTest::mouseRelease(form->ImgScreen, Qt::LeftButton, {}, QPoint(100, 150));
        QCOMPARE(form->SelectState, 2);
        QCOMPARE(form->LblRGB->text(), QStringLiteral("当前像素RGB值（100、150、128）"));
        QCOMPARE(form->LblActionInfo->text(), QStringLiteral("按空格/回车/双击左键发送当前选区的图像"));
        QTest::mouseClick(form->ImgScreen, Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(form->SelectState, 0);
        QCOMPARE(form->LblActionInfo->text(), QStringLiteral("按住鼠标左键不放选择截取范围"));
        QCOMPARE(form->LblCancelInfo->text(), QStringLiteral("按鼠标右键退出"));
        // A click without a drag selects nothing to send.
        form->MouseDown(Qt::LeftButton, 50, 50);
        form->MouseUp();
        QTest::keyClick(form, Qt::Key_Return);
        QVERIFY(form && form->isVisible());
        QCOMPARE(a.files->count(), 0);
        form->CancelStep();
        // Dragged from bottom-right to top-left near the edge, then moved:
        // a move past the left edge is not made on that axis.
        form->MouseDown(Qt::LeftButton, 50, 50);
        form->MouseMoveAt(5, 5);
        form->MouseUp();
        form->MouseDown(Qt::LeftButton, 20, 20);
        form->MouseMoveAt(12, 25);
        form->MouseUp();
        QCOMPARE(QList<int>({std::min(form->SelLeft, form->SelRight), std::min(form->SelTop, form->SelBottom),
                             std::max(form->SelLeft, form->SelRight), std::max(form->SelTop, form->SelBottom)}),
                 QList<int>({5, 10, 50, 55}));
        QTest::keyClick(form, Qt::Key_Return);
        QTRY_VERIFY(!form);
        QCOMPARE(a.files->count(), 1);
        const QString sent = a.files->transfers().constFirst()->FilePath;
        QVERIFY(sent.startsWith(a.files->ScreensFolder + QStringLiteral("/1001/SC")) && sent.endsWith(QStringLiteral(".JPG")));
        const QString id = a.files->transfers().constFirst()->TransferId;
        QTRY_COMPARE(b.ended.value(id), QStringLiteral("complete"));
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
        const QString received = b.files->ScreensFolder + QStringLiteral("/1001/R") + QFileInfo(sent).fileName();
        const QByteArray bytes = ReadTestFile(received);
        QVERIFY(bytes.startsWith("\xFF\xD8\xFF"));
        QImage picture;
        QVERIFY(picture.loadFromData(bytes, "JPG"));
        QCOMPARE(picture.size(), QSize(45, 45));
        QCOMPARE(picture.pixelColor(0, 0).red(), 5); // the corner of the selection, ordered
        // A right click without a selection closes the form.
        form = new TCopyScreenForm(screen, *a.files, ParticipantBlock::of({1001, 1002}));
        form->show();
        QTest::mouseClick(form->ImgScreen, Qt::RightButton, {}, QPoint(10, 10));
        QTRY_VERIFY(!form);
    }

    // A chat window shows the offer as a block, its links accept it, the
    // finished transfer leaves its notice; the capture entry point grabs
    // what the platform gives or says why it cannot.
    void chatWindowShowsTransfers()
    {
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = false; });
        ShownToReceiver users(m_port);
        TransferClient &a = users.a, &b = users.b;
        QVERIFY(a.login());
        QVERIFY(b.login());
        const QString path = WriteTestFile(a.dir.filePath(QStringLiteral("清单.txt")), QByteArray(3000, 'x'));
        const QString id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QCOMPARE(b.offer(), id);
        TChatingForm *w = TChatingForm::FindChatWindow(ParticipantBlock::of({1002, 1001}), false, *b.chat);
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w, WaitLimitMs));
        for (QWidget *c : {static_cast<QWidget *>(w->MsgContent), static_cast<QWidget *>(w->MsgInput)})
            QVERIFY(c->isVisible());
        QVERIFY(w->MsgContent->toPlainText().contains(QStringLiteral("演示用户 要给您发送文件：清单.txt（2 K）")));
        QVERIFY(w->MsgContent->toPlainText().contains(QStringLiteral("等待您的回应...")));
        QVERIFY(w->MsgContent->toHtml().contains(QStringLiteral("TFAccept_") + id));
        // Accepting asks where to save it: the dialog starts at the download
        // folder's file of that name, which the user takes.
        SaveDialogAnswer saveDialog;
        saveDialog.expect();
        QVERIFY(HandleTransferLink(w, QUrl(QStringLiteral("TFAccept_") + id)));
        QCOMPARE(saveDialog.title, QStringLiteral("保存文件"));
        QTRY_COMPARE(b.ended.value(id), QStringLiteral("complete"));
        QCOMPARE(ReadTestFile(b.dir.filePath(QStringLiteral("Download/清单.txt"))), QByteArray(3000, 'x'));
        // The sender refuses the same file again until it has learnt of the completion.
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
        QVERIFY(w->MsgContent->toPlainText().contains(QStringLiteral("文件接受完毕")));
        QVERIFY(w->MsgContent->toPlainText().contains(QStringLiteral("您成功的从 演示用户 处接收了")));
        QVERIFY(!HandleTransferLink(w, QUrl(QStringLiteral("http://example.com/"))));

        MsgBox::clearRecorded();
        w->StartScreenCapture();
        if (TCopyScreenForm *form = TCopyScreenForm::current()) {
            QVERIFY(!form->screenImage().isNull());
            form->close();
        } else {
            QCOMPARE(MsgBox::recorded().constLast().text, QStringLiteral("无法截取屏幕：当前的显示环境没有提供屏幕图像。"));
        }
        // Closing the window with an offer still open asks first: Cancel
        // keeps the window and the offer, OK declines it.
        const QString second = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QVERIFY(!second.isEmpty());
        QCOMPARE(b.offer(), second);
        MsgBox::clearRecorded();
        MsgBox::scriptAnswers({MsgBox::IdCancel});
        QTest::mouseClick(w->ImgClose, Qt::LeftButton);
        QCOMPARE(MsgBox::recorded().size(), 1);
        QCOMPARE(MsgBox::recorded().constLast().text, QStringLiteral("有 1 个任务在本窗口还未结束，确定要关闭吗！"));
        QCOMPARE(MsgBox::recorded().constLast().caption, QStringLiteral("提示"));
        QVERIFY(w->isVisible());
        QVERIFY(b.files->FindTransfer(second));
        QPointer<TChatingForm> closing(w);
        MsgBox::scriptAnswers({MsgBox::IdOk});
        QTest::mouseClick(w->ImgClose, Qt::LeftButton);
        QTRY_VERIFY(!closing);
        QVERIFY(!b.files->FindTransfer(second));
        QTRY_COMPARE(a.ended.value(second), QStringLiteral("decline"));
        // Nothing left open: the next window closes without a question.
        w = TChatingForm::FindChatWindow(ParticipantBlock::of({1002, 1001}), true, *b.chat);
        w->show();
        MsgBox::clearRecorded();
        closing = w;
        QTest::mouseClick(w->ImgClose, Qt::LeftButton);
        QTRY_VERIFY(!closing);
        QVERIFY(MsgBox::recorded().isEmpty());
    }

    // What arrived of a file before (10 of its 40 chunks, beside the
    // download folder's target) is resumed with "是" into a folder whose
    // disk cannot hold it: it stays where it was, the user is told so, and
    // the offer stays open; accepted again into the folder it is in, only
    // the rest of the file comes.
    void resumeIntoFolderTooSmall()
    {
        SmallTmpfs small(8 << 10);
        if (!small.mounted)
            QSKIP(qPrintable(small.why));
        // Through the server alone, each chunk once: none is sent again meanwhile.
        m_peer.call([&](MessengerPeer &p) { p.dropUdp = true; });
        ShownToReceiver users(m_port);
        TransferClient &a = users.a, &b = users.b;
        a.files->PeerPunch = b.files->PeerPunch = false;
        a.files->PassGapMs = 10000;
        QVERIFY(a.login());
        QVERIFY(b.login());
        const QByteArray data = RandomBytes(40 * 1280 - 100, 51);
        const QString path = WriteTestFile(a.dir.filePath(QStringLiteral("report.pdf")), data);
        const QString key = TransferFileKey(QStringLiteral("report.pdf"), data.size());
        const QString download = b.filePath(QStringLiteral("Download"));
        const QString part = WriteTestFile(QDir(download).filePath(PartFileName(key)), data.left(10 * 1280));
        const QString note = QDir(b.files->CacheFolder).filePath(key);
        QVERIFY(QDir().mkpath(b.files->CacheFolder));
        QVERIFY(WriteReceiveNote(note, part, QByteArray(10, '1') + QByteArray(30, '0')) > 0);
        const QByteArray noteBytes = ReadTestFile(note);
        const QString tooSmall = small.filePath(QStringLiteral("Elsewhere"));
        QVERIFY(QDir().mkpath(tooSmall));

        const QString id = a.files->StartTransfer(ParticipantBlock::of({1001, 1002}), 1002, path);
        QCOMPARE(b.offer(), id);
        TChatingForm *w = TChatingForm::FindChatWindow(ParticipantBlock::of({1002, 1001}), false, *b.chat);
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w, WaitLimitMs));
        SaveDialogAnswer saveDialog;
        const auto accept = [&](const QString &folder) {
            saveDialog.expect(folder);
            MsgBox::clearRecorded();
            MsgBox::scriptAnswers({MsgBox::IdYes});
            return HandleTransferLink(w, QUrl(QStringLiteral("TFAccept_") + id));
        };
        QVERIFY(accept(tooSmall));
        QStringList texts;
        for (const MsgBox::Shown &m : MsgBox::recorded())
            texts << m.text;
        QCOMPARE(texts, (QStringList{QStringLiteral("此文件在上次传输时被中断，是否使用断点续传方式接收？"),
                                     QStringLiteral("所选文件夹的磁盘空间不足，放不下此文件上次已接收的部分。已接收的部分仍然"
                                                    "保留，请另选文件夹接收（可选原来的文件夹 ") +
                                         QDir::toNativeSeparators(download) + QStringLiteral("）。")}));
        QVERIFY(ReadTestFile(part) == data.left(10 * 1280));
        QCOMPARE(ReadTestFile(note), noteBytes);
        QCOMPARE(QDir(tooSmall).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(b.files->FindTransfer(id) && !b.files->FindTransfer(id)->Started);
        QVERIFY(w->MsgContent->toHtml().contains(QStringLiteral("TFAccept_") + id));

        // Asked for another folder, the user gets the save dialog in another
        // one: neither the folder too small nor the download folder it first
        // opened in. (Here he goes back to the folder the box names.)
        QCOMPARE(QFileInfo(saveDialog.openedIn), QFileInfo(download));
        QVERIFY(accept(download));
        QVERIFY(!saveDialog.openedIn.isEmpty() && QFileInfo(saveDialog.openedIn).isDir());
        for (const QString &folder : {tooSmall, download})
            QVERIFY2(QFileInfo(saveDialog.openedIn) != QFileInfo(folder), qPrintable(saveDialog.openedIn));
        QTRY_COMPARE(b.ended.value(id), QStringLiteral("complete"));
        QTRY_COMPARE(a.ended.value(id), QStringLiteral("complete"));
        QVERIFY(ReadTestFile(QDir(download).filePath(QStringLiteral("report.pdf"))) == data);
        QVERIFY2(b.files->chunksReceived >= 30 && b.files->chunksReceived < 40, qPrintable(QString::number(b.files->chunksReceived)));
        QCOMPARE(QDir(download).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.pdf")});
        w->close();
    }

    void transferBoxes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("buttons");
        const QString question = QStringLiteral("此文件在上次传输时被中断，是否使用断点续传方式接收？");
        QTest::newRow("notice") << QStringLiteral("notice") << int(MsgBox::IdOk) << QStringLiteral("提示")
                                << QStringLiteral("网络已断开，不能发送") << int(MsgBox::Ok);
        QTest::newRow("error") << QStringLiteral("error") << int(MsgBox::IdOk) << QStringLiteral("错误")
                               << QStringLiteral("无法创建缓存文件：/tmp/x") << int(MsgBox::Ok);
        QTest::newRow("resumed") << QStringLiteral("resume") << int(MsgBox::IdYes) << QStringLiteral("询问") << question
                                 << int(MsgBox::YesNo);
        QTest::newRow("received anew") << QStringLiteral("resume") << int(MsgBox::IdNo) << QStringLiteral("询问") << question
                                       << int(MsgBox::YesNo);
    }

    // What the engine tells the chat windows' side shows as a box of its
    // own: a notice, an error, and the resume question, whose answer goes back.
    void transferBoxes()
    {
        QFETCH(QString, kind);
        QFETCH(int, answer);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(int, buttons);
        TransferClient c(m_port, QStringLiteral("DEMO"), QStringLiteral("demo"));
        TransferWindows windows(*c.files, [](const ParticipantBlock &, bool) { return nullptr; });
        QCOMPARE(c.files->view, static_cast<TransferView *>(&windows));
        MsgBox::clearRecorded();
        MsgBox::scriptAnswers({answer});
        bool resumed = false;
        if (kind == QStringLiteral("notice"))
            windows.transferNotice(text);
        else if (kind == QStringLiteral("error"))
            windows.transferError(text);
        else
            resumed = windows.askResumeTransfer(TTransmitFile());
        QCOMPARE(MsgBox::recorded().size(), 1);
        QCOMPARE(MsgBox::recorded().constFirst().caption, caption);
        QCOMPARE(MsgBox::recorded().constFirst().text, text);
        QCOMPARE(int(MsgBox::recorded().constFirst().buttons), buttons);
        QCOMPARE(resumed, answer == MsgBox::IdYes);
    }
};

QTEST_MAIN(TestTransferWindows)
#include "tst_transferwindows.moc"
