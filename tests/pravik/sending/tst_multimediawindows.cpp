// The MMS, e-mail and voice, and fax senders and the voice recorder as the
// user has them: their controls shown, the frames of an MMS, the file gates,
// a send from each window to the gateway peer, drafts saved and opened again,
// the busy cursor of a send's start (the SMS window's too) and the
// recorder's WAV file on a machine without audio devices.
#include "appfiles.h"
#include "boxclick.h"
#include "sending/composewindow.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "sending/faxsender.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "gbk.h"
#include "sending/mailsender.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "sending/mmssender.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "readback.h"
#include "sending/senderopeners.h"
#include "send/recordwriter.h"
#include "send/sendjournal.h"
#include "send/sendstate.h"
#include "sending/staging.h"
#include "smalldisk.h"
#include "stopclick.h"
#include "userclick.h"
#include "sending/voicerecorder.h"
#include "widgets/modalwindows.h"
#include "widgets/progresswindows.h"
#include "widgets/typedwork.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTimer>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>

namespace {

QStringList Unseen(const QWidget *window, const QStringList &controls)
{
    QStringList unseen;
    for (const QString &name : controls) {
        const QList<QWidget *> found = window->findChildren<QWidget *>(name);
        if (!std::any_of(found.begin(), found.end(), [](QWidget *w) { return w->isVisible(); }))
            unseen << name + (found.isEmpty() ? " (missing)" : " (hidden)");
    }
    return unseen;
}

} // namespace

using Maker = std::function<QWidget *()>;
Q_DECLARE_METATYPE(Maker)

class TestMultimediaWindows : public QObject {
    Q_OBJECT

    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;

    void useGateway()
    {
        UseGatewayPeer(peer);
        BatchSize = 70;
        ScheduleArgs.clear();
        AddParamRows({"port|80|network"});
    }

    // The sender of kind ("mms", "mail", "voice", "fax") shown with a
    // message for 100 staged recipients (*list), sent in batches of ten;
    // *send its "立即发送(&N)".
    TMediaSenderForm *showSender(const QString &kind, QStringList *list, QPushButton **send)
    {
        for (int i = 0; i < 100; ++i)
            *list << (kind == "mail" ? QStringLiteral("u%1@x.cn").arg(i)
                                     : QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')));
        StageNumbers(*list);
        TMediaSenderForm *form = nullptr;
        // The message is the user's, written once the window shows.
        std::function<void()> write;
        if (kind == "mms") {
            auto *mms = new TSendSMS2Form;
            write = [mms] {
                mms->Edit1->setText("周末");
                mms->Frames[0].Text->setPlainText("你好");
            };
            *send = mms->Button1;
            form = mms;
        } else if (kind == "fax") {
            folder->write("R.DOC", QByteArray(10, 'd'));
            auto *fax = new TSendFax;
            write = [this, fax] { fax->ChooseDocument(folder->path("R.DOC")); };
            *send = fax->Button1;
            form = fax;
        } else {
            auto *mail = new TSendMail(nullptr, kind == "voice" ? 1 : 0);
            mail->CheckBox1->setChecked(true);
            write = [mail] {
                mail->Edit1->setText("通知");
                mail->Memo1->setPlainText("明天开会");
            };
            *send = mail->Button1;
            form = mail;
        }
        form->RefreshRecipients();
        form->show();
        write();
        BatchSize = 10;
        return QTest::qWaitForWindowExposed(form, WaitLimitMs) ? form : nullptr;
    }
    // Deletes a sender (its destructor is not public).
    struct Closer {
        void operator()(TMediaSenderForm *form) const { delete static_cast<QDialog *>(form); }
    };
    // The accepted numbers of every message the peer received, in order.
    QStringList mediaNumbers() const
    {
        QStringList sent;
        for (const GatewayPeer::MediaMessage &m : peer.mediaMessages())
            for (const QStringList &batch : m.batches)
                sent << batch;
        return sent;
    }

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder.reset();
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        useGateway();
        MsgBox::clearRecorded();
    }
    void cleanup()
    {
        GatewayClose();
        ModalStandIn::clear();
    }

    void controlsShown_data();
    void controlsShown();
    void mmsFrames();
    void mmsFileGates();
    void mmsSendFromWindow();
    void mmsSendOnAFullDisk_data();
    void mmsSendOnAFullDisk();
    void mmsDraftSavedAndReopened();
    void draftStoppedThenSaved_data();
    void draftStoppedThenSaved();
    void stopButtonStopsTheBatches_data();
    void stopButtonStopsTheBatches();
    void stoppedSendPressedAgain_data();
    void stoppedSendPressedAgain();
    void mailGatesAndSend();
    void busyCursorWhileTheGatewayChecks_data();
    void busyCursorWhileTheGatewayChecks();
    void voiceTextAndFile();
    void replyAddressKept();
    void faxDocumentAndDraft();
    void recorderWithoutDevices();
    void wavHeaderAndNames();
    void reachedFromTheProgram();
};

void TestMultimediaWindows::controlsShown_data()
{
    QTest::addColumn<Maker>("make");
    QTest::addColumn<QStringList>("controls");
    QTest::newRow("MMS") << Maker([] { return new TSendSMS2Form; })
                         << QStringList{"Button6", "Button4", "Label2", "Label6", "DBGridEh1", "Label26", "Edit1",
                                        "Label25", "Button5", "Button7", "PageControl1", "TabSheet1", "Edit2",
                                        "ListView1", "Image2", "ListView2", "Memo1", "WebBrowser1", "Memo5",
                                        "ButtonSave", "Button8", "Button1"};
    QTest::newRow("e-mail") << Maker([] { return new TSendMail(nullptr, 0); })
                            << QStringList{"Button6", "Button4", "Label2", "Label6", "DBGridEh1", "Label7", "Edit1",
                                           "Label5", "ListView1", "Button3", "Label3", "Memo1", "LabelContent",
                                           "ComboBoxMailtype", "LabelPriority", "ComboBoxPriority", "Label4",
                                           "EditMail", "Button2", "Button5", "ButtonSave", "Button8", "Button1"};
    QTest::newRow("voice") << Maker([] { return new TSendMail(nullptr, 1); })
                           << QStringList{"Button6", "Button4", "Label2", "Label6", "DBGridEh1", "Label7", "Edit1",
                                          "Label5", "ListView1", "Button3", "Label3", "Memo1", "Label8",
                                          "LabelContent", "CheckBox1", "Button7", "BtStart", "Button2", "Button5",
                                          "ButtonSave", "Button1"};
    QTest::newRow("fax") << Maker([] { return new TSendFax; })
                         << QStringList{"Button6", "Button4", "Label2", "Label6", "DBGridEh1", "EditFile", "Button3",
                                        "LabelHint", "Button2", "ButtonSave", "Button8", "Button1"};
    QTest::newRow("recorder") << Maker([] { return new TfrmRecord; })
                              << QStringList{"Label2", "Edit2", "Label1", "Edit1", "BtStart", "Play", "BtStop",
                                             "btnClose"};
    QTest::newRow("letter") << Maker([] { return new TFormYY; }) << QStringList{"Memo1"};
}

void TestMultimediaWindows::controlsShown()
{
    QFETCH(Maker, make);
    QFETCH(QStringList, controls);
    std::unique_ptr<QWidget> window(make());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), WaitLimitMs));
    const QStringList unseen = Unseen(window.get(), controls);
    QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(", ")));
}

void TestMultimediaWindows::mmsFrames()
{
    TSendSMS2Form form;
    form.show();
    // Deleting the only frame is refused; a sixth cannot be added.
    form.Button7Click();
    QCOMPARE(takeRecordedTexts(), QStringList{"不能删除第1桢"});
    for (int i = 0; i < 4; ++i)
        form.Button5Click();
    QCOMPARE(form.VisibleFrames(), 5);
    QCOMPARE(takeRecordedTexts(), QStringList());
    form.Button5Click();
    QCOMPARE(takeRecordedTexts(), QStringList{"最多添加5桢"});
    QCOMPARE(form.PageControl1->tabText(4), QString("第5桢"));

    // Deleting the second frame moves its page to the end; the others close up.
    form.PageControl1->setCurrentIndex(1);
    form.Button7Click();
    QCOMPARE(form.VisibleFrames(), 4);
    QCOMPARE(form.PageControl1->widget(4)->objectName(), QString("TabSheet2"));
    QVERIFY(!form.PageControl1->isTabVisible(4));
    QCOMPARE(form.PageControl1->widget(1)->objectName(), QString("TabSheet3"));
    QCOMPARE(form.PageControl1->tabText(1), QString("第2桢"));

    // The text is cut to 300 characters; the subject to 8.
    form.PageControl1->setCurrentIndex(0);
    form.Frames[0].Text->setPlainText(QString(301, QChar(0x4e2d)));
    QCOMPARE(form.Frames[0].Text->toPlainText().size(), 300);
    QCOMPARE(takeRecordedTexts(), QStringList{"最多只能输入300字"});
    QCOMPARE(form.Memo5->toPlainText().size(), 300);
    form.Edit1->setText("一二三四五六七八九");
    QCOMPARE(form.Edit1->text(), QString("一二三四五六七八"));
}

void TestMultimediaWindows::mmsFileGates()
{
    TSendSMS2Form form;
    folder->write("ok.jpg", QByteArray(51200, 'x'));
    folder->write("big.jpg", QByteArray(51201, 'x'));
    folder->write("UP.JPG", QByteArray(10, 'x'));
    folder->write("s.MID", QByteArray(10, 'x'));
    folder->write("p.png", QByteArray(10, 'x'));
    QVERIFY(form.AddPicture(folder->path("ok.jpg")));
    QVERIFY(!form.AddPicture(folder->path("big.jpg")));
    QCOMPARE(takeRecordedTexts(), QStringList{"附件的大小不能大于50K"});
    QVERIFY(form.AddPicture(folder->path("UP.JPG")));
    QVERIFY(!form.AddPicture(folder->path("p.png")));
    QCOMPARE(takeRecordedTexts(), QStringList{"请选择扩展名为jpg或gif的图片文件"});
    // A sound's extension in upper case is taken as a picture's is.
    QVERIFY(form.AddSound(folder->path("s.MID")));
    QVERIFY(!form.AddSound(folder->path("ok.jpg")));
    QCOMPARE(takeRecordedTexts(), QStringList{"请选择扩展名为mid或amr的语音文件"});
    // One picture per frame: the last one chosen.
    QCOMPARE(form.Frames[0].Pictures->count(), 1);
    QCOMPARE(form.Frames[0].Pictures->item(0)->text(), QString("UP.JPG"));
}

void TestMultimediaWindows::mmsSendFromWindow()
{
    StageNumbers({"13900000001", "13900000002"});
    folder->write("pic.jpg", QByteArray(2000, 'p'));
    folder->write("s.amr", QByteArray(10, 's'));
    TSendSMS2Form form;
    form.show();
    form.Edit1->setText("周末");
    // Three frames; the second is deleted, so the third goes as frame 2.
    form.Frames[0].Duration->setText("5");
    form.Frames[0].Text->setPlainText("你好");
    form.Button5Click();
    form.Button5Click();
    form.PageControl1->setCurrentIndex(2);
    form.Frames[2].Duration->setText("7");
    QVERIFY(form.AddPicture(folder->path("pic.jpg")));
    QVERIFY(form.AddSound(folder->path("s.amr")));
    form.PageControl1->setCurrentIndex(1);
    form.Button7Click();
    QCOMPARE(form.VisibleFrames(), 2);

    form.Button1Click();
    const QList<GatewayPeer::MediaMessage> messages = peer.mediaMessages();
    QCOMPARE(messages.size(), 1);
    const GatewayPeer::MediaMessage &m = messages.first();
    // serial, subject, frames, total, schedule, the display time of each frame by position.
    const int total = 4 + 4 + 2000 + 10;
    QCOMPARE(m.announce, QStringList({"DEMO", "周末", "2", QString::number(total), "", "5", "7", "0", "0", "0"}));
    QStringList names;
    for (const auto &f : m.files)
        names << f.name;
    QCOMPARE(names, QStringList({"11.txt", "22.jpg", "23.amr"}));
    QCOMPARE(m.files.at(1).blockSizes, QList<int>({900, 900, 200}));
    QCOMPARE(m.files.at(0).data, ToGbk("你好\r\n"));
    QVERIFY(m.closed);
    QCOMPARE(takeRecordedTexts().last(), QString("成功发送2条。"));
    // The record: class 5, its frames, the subject cleared in the window.
    QCOMPARE(QueryInteger("select count(*) from tSMSLists where smstype=1 and class=5"), 1);
    QCOMPARE(QueryInteger("select fcount from tSMScxLists"), 2);
    QCOMPARE(QueryString("select pic2 from tSMScxLists"), folder->path("pic.jpg"));
    QCOMPARE(QueryInteger("select t2 from tSMScxLists"), 7);
    QVERIFY(form.Edit1->text().isEmpty());
    QVERIFY(form.isEnabled());
}

// The disk is full before the send (nothing goes out, "操作失败" and why:
// the window keeps its message) or fills while the gateway takes the last
// batch (the record waits, the user is told; the send went out whole, so
// the window ends as after any send, its subject emptied).
void TestMultimediaWindows::mmsSendOnAFullDisk_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<QString>("shown");
    QTest::newRow("full before the send") << true << "操作失败\n";
    QTest::newRow("full during the batch") << false << "成功发送2条。\n";
}

void TestMultimediaWindows::mmsSendOnAFullDisk()
{
    QFETCH(bool, before);
    QFETCH(QString, shown);
    StageNumbers({"13900000001", "13900000002"});
    SmallDisk disk(SmallDisk::Room, 2 << 20);
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    TSendSMS2Form form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, WaitLimitMs));
    form.Edit1->setText("周末");
    form.Frames[0].Text->setPlainText("你好");
    if (before)
        disk.fill();
    peer.setFault("SENDMMS3", GatewayPeer::Fault::Late, 300, 1);
    {
        WhenReceived full(peer, "SENDMMS3", 1, [&] { disk.fill(); });
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    }
    peer.clearFaults();
    const QStringList boxes = takeRecordedTexts();
    QVERIFY2(!boxes.isEmpty() && boxes.last().startsWith(shown), qPrintable(boxes.join('|')));
    QCOMPARE(boxes.last().contains("发送记录暂未保存"), !before);
    QCOMPARE(peer.words().contains("SENDMMS1"), !before);
    QCOMPARE(form.Edit1->text(), before ? QString("周末") : QString());
    QVERIFY(form.isEnabled());
    QCOMPARE(QueryInteger("select count(*) from tSMSLists"), 0);
}

// "停止(&S)" clicked while a sender's recipients go out, the sender disabled
// by the send: no batch goes after the next one; the gateway took each
// number once, the record holds exactly those as sent and the others as
// failed; the message is closed and the window is back with its list.
void TestMultimediaWindows::stopButtonStopsTheBatches_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("recordClass");
    QTest::newRow("MMS") << "mms" << "SENDMMS3" << 5;
    QTest::newRow("e-mail") << "mail" << "SENDMAIL4" << 3;
    QTest::newRow("voice") << "voice" << "SENDYUYIN3" << 4;
    QTest::newRow("fax") << "fax" << "SENDFAX3" << 2;
}

void TestMultimediaWindows::stopButtonStopsTheBatches()
{
    QFETCH(QString, kind);
    QFETCH(QString, word);
    QFETCH(int, recordClass);
    QStringList list;
    QPushButton *send = nullptr;
    std::unique_ptr<TMediaSenderForm, Closer> form(showSender(kind, &list, &send));
    QVERIFY(form);
    QVERIFY(form->Typed->Pending());
    peer.setFault(word, GatewayPeer::Fault::Late, 100);
    takeRecordedTexts();
    StopClickWhenReceived stop(peer, word, 3);
    ClickAsUser(send);
    QVERIFY(stop.clicked());
    QVERIFY(stop.ownerDisabledAtClick());
    QVERIFY(stop.shownAfterClick());

    const QStringList sent = mediaNumbers();
    QVERIFY2(sent.size() >= 30 && sent.size() <= (stop.receivedAtClick() + 1) * 10,
             qPrintable(QString::number(sent.size())));
    QCOMPARE(sent, list.mid(0, sent.size()));
    QVERIFY(peer.mediaMessages().value(0).closed);
    QCOMPARE(QueryInteger("select count(*) from tSMSLists where smstype=1 and class=?", {recordClass}), 1);
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where ifnull(errorCode,'')=''"), int(sent.size()));
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where errorCode='0'"), 100 - int(sent.size()));
    QCOMPARE(takeRecordedTexts().last(), QStringLiteral("成功发送%1条,失败%2条。\r\n您可以到“发送失败记录”中重发！")
                                 .arg(sent.size())
                                 .arg(100 - sent.size()));
    QVERIFY(!SendSMSProcessForm);
    QVERIFY(form->isEnabled());
    QCOMPARE(StagedCount(), 100);
    // The message went: closing the window loses nothing unsent.
    QVERIFY(!form->Typed->Pending());
}

// The disk stops a sender's send part-way (the send journal goes away, or
// the disk fills): the send stops before the next batch, and the window
// keeps its message and, as soon as the box closes, lists and counts only
// the numbers that did not go out, with the charge for them, also while the
// full disk keeps the others in the table; the box gives one instruction.
// Pressed again once there is room, it sends those: the gateway takes each
// number once, and the failed records offer none of them again.
void TestMultimediaWindows::stoppedSendPressedAgain_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("diskFills");
    QTest::addColumn<QString>("chargeLabel"); // the label that names the charge, if any
    QTest::addColumn<QString>("charge");
    const struct {
        const char *name, *kind, *word, *label, *charge;
    } kinds[] = {{"MMS", "mms", "SENDMMS3", "Label26", "本次按210条扣费"},
                 {"e-mail", "mail", "SENDMAIL4", "Label7", "本次按7条扣费"},
                 {"voice", "voice", "SENDYUYIN3", "", ""},
                 {"fax", "fax", "SENDFAX3", "", ""}};
    for (const auto &k : kinds)
        for (const bool fills : {false, true})
            QTest::addRow("%s, %s", k.name, fills ? "disk fills" : "journal lost")
                << k.kind << k.word << fills << k.label << k.charge;
}

void TestMultimediaWindows::stoppedSendPressedAgain()
{
    QFETCH(QString, kind);
    QFETCH(QString, word);
    QFETCH(bool, diskFills);
    QFETCH(QString, chargeLabel);
    QFETCH(QString, charge);
    std::unique_ptr<SmallDisk> disk;
    if (diskFills) {
        disk = std::make_unique<SmallDisk>(SmallDisk::Room, 2 << 20);
        if (!disk->ok())
            QSKIP(qPrintable(disk->why()));
    }
    QStringList list;
    QPushButton *send = nullptr;
    std::unique_ptr<TMediaSenderForm, Closer> form(showSender(kind, &list, &send));
    QVERIFY(form);
    peer.setFault(word, GatewayPeer::Fault::Late, 300, 1, 2);
    takeRecordedTexts();
    {
        WhenReceived fault(peer, word, 3, [&] {
            if (diskFills)
                disk->fill();
            else
                QFile::remove(AppFile(SendJournalFile()));
        });
        ClickAsUser(send);
    }
    QCOMPARE(mediaNumbers(), list.mid(0, 30));
    const QString shown = takeRecordedTexts().last();
    QVERIFY2(shown.startsWith("成功发送30条,失败70条。\n发送已停止：") &&
                 shown.endsWith("点击“立即发送”即可发送其余号码（已发送的号码不会再发）。"),
             qPrintable(shown));
    // The table keeps every number until the disk takes the change.
    QCOMPARE(StagedPhones(), diskFills ? list : list.mid(30));
    QVERIFY2(form->Label6->text().endsWith("共70条记录"), qPrintable(form->Label6->text()));
    QCOMPARE(form->ADOTable1->rowCount(), 70);
    QCOMPARE(form->ADOTable1->index(0, 0).data().toString(), list.at(30));
    if (!chargeLabel.isEmpty()) {
        const auto *label = form->findChild<QLabel *>(chargeLabel);
        QVERIFY(label);
        QVERIFY2(label->text().endsWith(charge), qPrintable(label->text()));
    }

    if (disk)
        disk->release();
    peer.clearFaults();
    ClickAsUser(send);
    QCOMPARE(mediaNumbers(), list);
    QCOMPARE(takeRecordedTexts().last(), QStringLiteral("成功发送70条。"));
    QCOMPARE(StagedPhones(), list.mid(30));
    // The stopped send's record gives up its failed rows to the second one.
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where ifnull(errorCode,'')=''"), 100);
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where errorCode='0'"), 0);
}

void TestMultimediaWindows::mmsDraftSavedAndReopened()
{
    StageNumbers({"13900000001"});
    folder->write("pic.gif", QByteArray(30, 'g'));
    {
        TSendSMS2Form form;
        form.Edit1->setText("草稿");
        form.Frames[0].Text->setPlainText("第一桢");
        form.Button5Click();
        QVERIFY(form.AddPicture(folder->path("pic.gif")));
        form.Frames[1].Duration->setText("3");
        QVERIFY(form.ButtonSaveClick());
    }
    QCOMPARE(QueryInteger("select count(*) from tSMSLists where smstype=0 and class=5"), 1);
    const int id = QueryInteger("select smsid from tSMSLists");

    // Opened again from the drafts box: the frames come back; saved again, it replaces itself.
    QSqlQuery q(DataModule1->ADOConnection1());
    QVERIFY(q.exec("select tSMSLists.smsid as smsID, SMSContent as SMSContentAll, fcount,t1,t2,t3,t4,t5,pic1,pic2,"
                   "pic3,pic4,pic5,mid1,mid2,mid3,mid4,mid5,txt1,txt2,txt3,txt4,txt5 from tSMSLists left join "
                   "tSMScxLists on tSMSLists.smsid=tSMScxLists.smsid"));
    QVERIFY(q.next());
    const QSqlRecord record = q.record();
    auto form = std::make_unique<TSendSMS2Form>();
    form->DraftSmsId = id;
    std::array<TMmsFrame, 5> frames;
    for (int p = 0; p < 5; ++p) {
        const QString n = QString::number(p + 1);
        frames[size_t(p)] = TMmsFrame{p < record.value("fcount").toInt(), record.value("pic" + n).toString(),
                                      record.value("mid" + n).toString(), record.value("txt" + n).toString(),
                                      record.value("t" + n).toString()};
    }
    form->Edit1->setText(record.value("SMSContentAll").toString());
    form->LoadFrames(frames);
    QCOMPARE(form->VisibleFrames(), 2);
    QCOMPARE(form->Frames[0].Text->toPlainText(), QString("第一桢"));
    QCOMPARE(form->Frames[1].Pictures->item(0)->text(), QString("pic.gif"));
    QCOMPARE(form->Frames[1].Duration->text(), QString("3"));
    QVERIFY(form->ButtonSaveClick());
    QCOMPARE(QueryInteger("select count(*) from tSMSLists where smstype=0 and class=5"), 1);
    QCOMPARE(QueryInteger("select count(*) from tSMScxLists"), 1);
}

// The draft save the senders share with the compose window. A save the user
// stops from its progress window keeps nothing and leaves the window open;
// saved again, the draft holds the list and the sender's own fields, not
// the names of the SMS draft saved before it.
void TestMultimediaWindows::draftStoppedThenSaved_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("recordClass");
    QTest::newRow("MMS") << "mms" << 5;
    QTest::newRow("e-mail") << "mail" << 3;
    QTest::newRow("voice") << "voice" << 4;
    QTest::newRow("fax") << "fax" << 2;
}

void TestMultimediaWindows::draftStoppedThenSaved()
{
    QFETCH(QString, kind);
    QFETCH(int, recordClass);
    {
        StageRecipients({{"13900000001", "张三", 1}});
        TSendSMSForm sms;
        sms.Memo1->setPlainText("短信草稿");
        QVERIFY(sms.ButtonDraftClick());
        ClearStaging();
    }
    QStringList list;
    QPushButton *send = nullptr;
    std::unique_ptr<TMediaSenderForm, Closer> form(showSender(kind, &list, &send));
    QVERIFY(form);
    const QString draft = QStringLiteral(" from tSMSLists where smstype=0 and class=%1").arg(recordClass);

    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&closer] {
        if (SendSMSProcessForm && SendSMSProcessForm->isVisible()) {
            SendSMSProcessForm->close();
            closer.stop();
        }
    });
    closer.start(0);
    ClickAsUser(form->ButtonSave);
    QVERIFY(!closer.isActive());
    QCOMPARE(takeRecordedTexts(), QStringList{"已取消保存到草箱!"});
    QVERIFY(form->SaveCancelled);
    QVERIFY(form->isVisible());
    QCOMPARE(QueryInteger("select count(*)" + draft), 0);

    ClickAsUser(form->ButtonSave);
    QCOMPARE(takeRecordedTexts(), QStringList());
    QVERIFY(!form->SaveCancelled);
    QVERIFY(!form->isVisible());
    QCOMPARE(rows("select MobileListcount, ifnull(MobilePhone, ''), ifnull(ContactName, '')" + draft),
             QStringList{"100::"});
}

// "立即发送(&N)" on a slow link, of the SMS window and of the value-added
// senders (the same start): the busy cursor shows while the send waits for
// the gateway's balance, gives way to the usual one when a box asks the
// question or says why the send cannot start, and stays away while the
// send goes on after the question.
void TestMultimediaWindows::busyCursorWhileTheGatewayChecks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("balanceReply"); // empty: the peer's own
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("sentWord"); // the first request after the question (empty: none goes)
    const int cancel = QDialogButtonBox::Cancel;
    const int ok = QDialogButtonBox::Ok;
    const QString refused = QStringLiteral("#GETBAL#ERR#<EOF>");
    QTest::newRow("SMS: question cancelled") << "sms" << "" << "确定是否发送?" << cancel << "";
    QTest::newRow("SMS: question, sent") << "sms" << "" << "确定是否发送?" << ok << "SENDSMS";
    QTest::newRow("SMS: balance refused") << "sms" << refused << "查询余额失败，不能发送！" << ok << "";
    QTest::newRow("MMS: question, sent") << "mms" << "" << "确定是否发送?" << ok << "SENDMMS1";
    QTest::newRow("fax: balance refused") << "fax" << refused << "查询余额失败，不能发送！" << ok << "";
}

void TestMultimediaWindows::busyCursorWhileTheGatewayChecks()
{
    QFETCH(QString, kind);
    QFETCH(QString, balanceReply);
    QFETCH(QString, box);
    QFETCH(int, button);
    QFETCH(QString, sentWord);
    QStringList list;
    QPushButton *send = nullptr;
    std::unique_ptr<TMediaSenderForm, Closer> media;
    std::unique_ptr<TSendSMSForm> sms;
    if (kind == "sms") {
        StageNumbers({"13900000001", "13900000002"});
        CompanySignature = "Shop";
        sms = std::make_unique<TSendSMSForm>();
        sms->Edit1->setText("Shop");
        sms->Memo1->setPlainText("hello");
        sms->show();
        QVERIFY(QTest::qWaitForWindowExposed(sms.get(), WaitLimitMs));
        sms->SetStatus();
        send = sms->Button8;
    } else {
        media.reset(showSender(kind, &list, &send));
        QVERIFY(media);
    }
    if (!balanceReply.isEmpty())
        peer.setReply("GETBAL", balanceReply);
    // The main thread waits for these answers while the cursor is looked at.
    peer.setFault("GETBAL", GatewayPeer::Fault::Late, 1000, 1);
    if (!sentWord.isEmpty())
        peer.setFault(sentWord, GatewayPeer::Fault::Late, 1000, 1);
    const auto cursorNow = [] {
        const QCursor *cursor = QGuiApplication::overrideCursor();
        return cursor ? int(cursor->shape()) : int(Qt::ArrowCursor);
    };
    std::atomic<int> atBalance{-1};
    std::atomic<int> atSend{-1};
    AnsweredBox answered;
    {
        WhenReceived balance(peer, "GETBAL", 1, [&] { atBalance = cursorNow(); });
        WhenReceived sent(peer, sentWord.isEmpty() ? QStringLiteral("-") : sentWord, 1, [&] { atSend = cursorNow(); });
        ClickNextBox(QDialogButtonBox::StandardButton(button), &answered);
        ClickAsUser(send);
    }
    QCOMPARE(atBalance.load(), int(Qt::WaitCursor));
    QCOMPARE(answered.text, box);
    QVERIFY(!answered.overrideCursor);
    QCOMPARE(atSend.load(), sentWord.isEmpty() ? -1 : int(Qt::ArrowCursor));
    QVERIFY(!QGuiApplication::overrideCursor());
    if (sentWord.isEmpty())
        QVERIFY(!peer.words().contains("SENDSMS") && !peer.words().contains("SENDMMS1") &&
                !peer.words().contains("SENDFAX1"));
}

void TestMultimediaWindows::mailGatesAndSend()
{
    TSendMail form(nullptr, 0);
    folder->write("x.EXE", "MZ");
    folder->write("max.bin", QByteArray(2097152, 'a'));
    folder->write("over.bin", QByteArray(2097153, 'a'));
    QVERIFY(!form.ChooseFile(folder->path("x.EXE")));
    QCOMPARE(takeRecordedTexts(), QStringList{"不能选择扩展名为exe,com,bat,vbs的附件"});
    QVERIFY(!form.ChooseFile(folder->path("over.bin")));
    QCOMPARE(takeRecordedTexts(), QStringList{"附件的大小不能大于2M"});
    QVERIFY(form.ChooseFile(folder->path("max.bin")));

    // The charge label.
    StageNumbers({"a@x.cn", "b@x.cn"});
    form.RefreshRecipients();
    QVERIFY(form.Label7->text().endsWith("本次按1条扣费"));
    QCOMPARE(TSendMail::MailCost(31), 4);

    // A mail with a 2 MB attachment reaches the gateway, body first.
    form.Edit1->setText("通知");
    form.Memo1->setPlainText("正文");
    form.ComboBoxPriority->setCurrentIndex(1);
    form.Button1Click();
    const GatewayPeer::MediaMessage m = peer.mediaMessages().value(0);
    QCOMPARE(m.announce, QStringList({"DEMO", "", "", "", "", "1", "0", "通知", "max.bin", "2097152", ""}));
    QCOMPARE(m.files.size(), 2);
    QCOMPARE(m.files.at(0).word, QString("SENDMAIL2"));
    QCOMPARE(m.files.at(0).data, ToGbk("正文\r\n"));
    QCOMPARE(m.files.at(1).word, QString("SENDMAIL3"));
    QCOMPARE(m.files.at(1).blocks, 2331);
    QCOMPARE(m.files.at(1).data.size(), 2097152);
    QVERIFY(m.closed);
    QCOMPARE(QueryInteger("select count(*) from tSMSLists where smstype=1 and class=3"), 1);
    QCOMPARE(QueryString("select PrepareField2 from tSMSLists"), folder->path("max.bin"));
    QCOMPARE(QueryString("select MailContent from tSMSLists"), QString("正文"));
}

void TestMultimediaWindows::voiceTextAndFile()
{
    TSendMail form(nullptr, 1);
    form.show();
    // 201 bytes are cut to whole characters within 200.
    form.Memo1->setPlainText("a" + QString(100, QChar(0x4e2d)));
    QCOMPARE(ToGbk(form.Memo1->toPlainText()).size(), 199);
    QCOMPARE(takeRecordedTexts(), QStringList{"最多只能输入200字节"});

    // The letter must be agreed to; then a text goes inline as kind 2.
    StageNumbers({"13900000001", "13900000002"});
    form.RefreshRecipients();
    form.Edit1->setText("提醒");
    form.Memo1->setPlainText("明天开会");
    takeRecordedTexts();
    form.Button1Click();
    QCOMPARE(takeRecordedTexts(), QStringList{"请先同意语音短信信息安全责任书"});
    form.CheckBox1->setChecked(true);
    form.Button1Click();
    GatewayPeer::MediaMessage m = peer.mediaMessages().value(0);
    QCOMPARE(m.announce, QStringList({"DEMO", "明天开会", "提醒", "2", "0", ""}));
    QVERIFY(m.files.isEmpty());
    QCOMPARE(QueryInteger("select count(*) from tSMSLists where class=4"), 1);

    // A WAV: refused while a text is typed, then kind 3 with its blocks.
    QByteArray wav = WavHeader(1, 16, 8000, 1000) + QByteArray(1000, '\1');
    folder->write("sound1.wav", wav);
    folder->write("big.wav", QByteArray(512001, '\0'));
    form.Memo1->clear();
    QVERIFY(!form.ChooseFile(folder->path("big.wav")));
    QCOMPARE(takeRecordedTexts().last(), QString("附件的大小不能大于500K"));
    QVERIFY(form.ChooseFile(folder->path("sound1.wav")));
    // Typing while a WAV is listed is refused.
    form.Memo1->setFocus();
    QTest::keyClick(form.Memo1, Qt::Key_A);
    QVERIFY(form.Memo1->toPlainText().isEmpty());
    QCOMPARE(takeRecordedTexts(), QStringList{"您已选择语音，不能再输入文本"});
    form.Edit1->setText("录音");
    form.Button1Click();
    m = peer.mediaMessages().value(1);
    QCOMPARE(m.announce, QStringList({"DEMO", "", "录音", "3", QString::number(wav.size()), ""}));
    QCOMPARE(m.files.value(0).data, wav);
    QCOMPARE(m.files.value(0).word, QString("SENDYUYIN2"));

    // The recorder's file is taken through the same gate.
    // (No microphone here: the recorder is closed as if it had recorded that file.)
    ModalStandIn::answer<TfrmRecord>([&](TfrmRecord &recorder) {
        recorder.Edit2->setText(folder->path(QString()));
        recorder.Edit1->setText("big.wav");
        recorder.Recorded = true;
        QTest::mouseClick(recorder.btnClose, Qt::LeftButton);
        return recorder.result();
    });
    QTest::mouseClick(form.BtStart, Qt::LeftButton);
    QCOMPARE(takeRecordedTexts().last(), QString("附件的大小不能大于500K"));
    ModalStandIn::clear();
}

void TestMultimediaWindows::replyAddressKept()
{
    {
        TSendMail form(nullptr, 0);
        form.EditMail->setText("o'brien@x.cn");
        form.EditMailExit();
    }
    TSendMail again(nullptr, 0);
    QCOMPARE(again.EditMail->text(), QString("o'brien@x.cn"));
}

void TestMultimediaWindows::faxDocumentAndDraft()
{
    TSendFax form;
    QVERIFY(!form.ChooseDocument("/tmp/a.docx"));
    QCOMPARE(takeRecordedTexts(), QStringList{"系统不支持该文件格式！"});
    folder->write("REPORT.DOC", QByteArray(1801, 'd'));
    QVERIFY(form.ChooseDocument(folder->path("REPORT.DOC")));

    // Another server: refused before any gateway request.
    StageNumbers({"010-88880000", "02188880000", "075588880000"});
    form.RefreshRecipients();
    ExecSqlStatement("update tParamSet set value='11000' where name='port'");
    peer.clearTranscript();
    form.Button1Click();
    QCOMPARE(takeRecordedTexts(), QStringList{"只有服务器2支持该功能，请在“设置-》网络设置”中选择“服务器2”"});
    QVERIFY(peer.transcript().isEmpty());
    ExecSqlStatement("update tParamSet set value='80' where name='port'");

    // Sent: three blocks, the last of one byte; the record of class 2 with the path.
    form.Button1Click();
    const GatewayPeer::MediaMessage m = peer.mediaMessages().value(0);
    QCOMPARE(m.announce, QStringList({"DEMO", "REPORT.DOC", "1801", ""}));
    QCOMPARE(m.files.value(0).blockSizes, QList<int>({900, 900, 1}));
    QCOMPARE(m.batches.value(0).size(), 3);
    QCOMPARE(QueryString("select SMSContent from tSMSLists where class=2"), folder->path("REPORT.DOC"));
    QVERIFY(form.EditFile->text().isEmpty());

    // A draft, saved again from its own record, replaces itself.
    TSendFax first;
    first.ChooseDocument(folder->path("REPORT.DOC"));
    QVERIFY(first.ButtonSaveClick());
    const int id = QueryInteger("select smsid from tSMSLists where smstype=0 and class=2");
    QVERIFY(id > 0);
    TSendFax second;
    second.DraftSmsId = id;
    second.ChooseDocument(folder->path("REPORT.DOC"));
    QVERIFY(second.ButtonSaveClick());
    QCOMPARE(QueryInteger("select count(*) from tSMSLists where smstype=0 and class=2"), 1);
}

void TestMultimediaWindows::recorderWithoutDevices()
{
    // Two recordings present: the next takes number 3; a listed file of the
    // program folder is taken again.
    folder->write("sound1.wav", WavHeader(1, 16, 8000));
    folder->write("sound2.wav", WavHeader(1, 16, 8000));
    {
        TfrmRecord recorder;
        QCOMPARE(recorder.Edit1->text(), QString("sound3.wav"));
    }
    {
        TfrmRecord recorder(nullptr, folder->path("sound2.wav"));
        QCOMPARE(recorder.Edit1->text(), QString("sound2.wav"));
        TfrmRecord other(nullptr, "/tmp/elsewhere.wav");
        QCOMPARE(other.Edit1->text(), QString("sound3.wav"));
    }
    if (HasAudioInput())
        QSKIP("this machine has a microphone");
    TfrmRecord recorder;
    recorder.show();
    QVERIFY(recorder.LabelDevice->isVisible());
    QVERIFY(recorder.LabelDevice->text().contains("没有找到录音设备"));
    // "开始录制(&R)" is offered; pressing it says the device cannot be opened,
    // records nothing, and the window still closes.
    QVERIFY(recorder.BtStart->isEnabled());
    QTest::mouseClick(recorder.BtStart, Qt::LeftButton);
    QCOMPARE(takeRecordedTexts(), QStringList{"媒体设备初始化失败！"});
    QVERIFY(!recorder.Recorded);
    QVERIFY(recorder.btnClose->isEnabled());
    recorder.close();
    QVERIFY(!recorder.isVisible());
}

void TestMultimediaWindows::wavHeaderAndNames()
{
    QVERIFY(CreateWav(1, 16, folder->path("h.wav"), 8000));
    const QByteArray h = folder->read("h.wav");
    const QByteArray expected = QByteArray("RIFF") + QByteArray("\x24\0\0\0", 4) + "WAVE" + "fmt " +
                                QByteArray("\x10\0\0\0", 4) + QByteArray("\x01\0", 2) + QByteArray("\x01\0", 2) +
                                QByteArray("\x40\x1f\0\0", 4) + QByteArray("\x80\x3e\0\0", 4) +
                                QByteArray("\x02\0", 2) + QByteArray("\x10\0", 2) + "data" + QByteArray(4, '\0');
    QCOMPARE(h.size(), 44);
    QCOMPARE(h, expected);
    folder->write("sound2.wav", h);
    QCOMPARE(NewRecordingName(folder->path()), QString("sound1.wav"));
}

// The main window's send commands open the senders (server 2 chosen); a fax
// draft opened again from its record comes back with its document.
void TestMultimediaWindows::reachedFromTheProgram()
{
    QVERIFY(ExecSqlStatement("insert into Account (RegSerial, passwd, sSign) values ('DEMO', 'demo', '')"));
    auto form = quietMainWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), WaitLimitMs));
    ServerHost = "127.0.0.1";
    ServerPort = QString::number(peer.port());

    QStringList opened;
    QString document;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            return;
        opened << QString::fromLatin1(w->metaObject()->className()) + ":" + w->windowTitle();
        if (auto *fax = qobject_cast<TSendFax *>(w))
            document = fax->EditFile->text();
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
    });
    closer.start();
    for (const char *name : {"MenuSendMms", "MenuSendMail", "MenuSendVoice", "MenuSendFax"}) {
        QAction *a = form->action(QString::fromLatin1(name));
        QVERIFY2(a, name);
        a->trigger();
        QTest::qWait(30);
    }
    QCOMPARE(opened, QStringList({"TSendSMS2Form:群发彩信", "TSendMail:群发邮件", "TSendMail:语音群发", "TSendFax:群发传真"}));

    // A fax draft opened again.
    StageNumbers({"01088880000"});
    {
        TSendFax fax;
        fax.EditFile->setText("/srv/docs/a.doc");
        QVERIFY(fax.ButtonSaveClick());
    }
    opened.clear();
    QSqlQuery q(DataModule1->ADOConnection1());
    QVERIFY(q.exec("select smsid as smsID, SMSContent as SMSContentAll from tSMSLists where class=2"));
    QVERIFY(q.next());
    ResendOrForward(q.record(), FaxSenderKind, {.WithRecipients = true, .RecipientsOfSmsId = q.value(0).toInt()});
    QCOMPARE(opened, QStringList({"TSendFax:群发传真"}));
    QCOMPARE(document, QString("/srv/docs/a.doc"));
}

QTEST_MAIN(TestMultimediaWindows)
#include "tst_multimediawindows.moc"
