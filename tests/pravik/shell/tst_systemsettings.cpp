// The system settings window: its checks, the stored keys, and the gateway
// services it asks for against the peer.
#include "gateway/accountoperations.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gateway/httpgateway.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "messagebox.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "data/settings.h"
#include "shell/systemsettings.h"
#include "shell/mainwindow.h"
#include "widgets/modalwindows.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTest>
#include <functional>

using Fault = GatewayPeer::Fault;
using Edit = std::function<void(TFormSysSet &)>;
// Registers the two types so they can serve as test data columns.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Fault)

namespace {
// Reads one stored key of the SysSet group.
QString Key(const char *name) { return GetParam(QLatin1String(name), "SysSet"); }
}

class TestSystemSettings : public QObject {
    Q_OBJECT

    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<TForm1> main;
    // The main window's auto-receive timer, set running with a mark interval:
    // re-armed once it stopped or took another interval.
    void markTimer() { main->AutoReceiveTimer->start(1234567); }
    bool timerRearmed() const
    {
        return !main->AutoReceiveTimer->isActive() || main->AutoReceiveTimer->interval() != 1234567;
    }

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        // The main window first: its start binds the transport from the settings.
        main = quietMainWindow();
        markTimer();
        UseGatewayPeer(peer);
        HttpGateway::UnInit();
        MsgBox::clearRecorded();
    }
    void cleanup()
    {
        // The main window is destroyed before the gateway is closed. HttpMode is reset so that the
        // next test starts on the default transport.
        ModalStandIn::clear();
        main.reset();
        GatewayClose();
        HttpGateway::UnInit();
        HttpMode = false;
        folder.reset();
    }

    void refusedInput_data();
    void refusedInput();
    void services_data();
    void services();
    void roundTrip();
    void soundFileChooser();
    void failedStoreKeepsEverything();
    void autoReceiveTimer();
    void upDownFields_data();
    void upDownFields();
    void emptiedIntervalRefused();
};

// Each check refuses with its message; nothing is stored and nothing sent.
void TestSystemSettings::refusedInput_data()
{
    // Each Edit changes the form before "确定". An empty message means the input is accepted. 70
    // wide characters pass and 71 are refused. For the 7-digit "1380000" the message names it as
    // the second number.
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("message"); // empty: accepted

    QTest::newRow("second number short") << Edit([](TFormSysSet &f) {
        f.CheckApplyTransmit->setChecked(true);
        f.Edit3->setPlainText("13800000001\n1380000\n13900000002");
    }) << QString("手机号不正确！第2个1380000");
    QTest::newRow("reply 70 wide characters") << Edit([](TFormSysSet &f) { f.edit2->setText(QString(70, QChar(0x4E2D))); })
                                              << QString();
    QTest::newRow("reply 71 wide characters") << Edit([](TFormSysSet &f) { f.edit2->setText(QString(71, QChar(0x4E2D))); })
                                              << QString("回复内容的长度不能大于70个字!");
    QTest::newRow("auto receive empty interval") << Edit([](TFormSysSet &f) {
        f.CheckAutoReceive->setChecked(true);
        f.Edit1->selectAll();
        QTest::keyClick(f.Edit1, Qt::Key_Backspace);
        QCOMPARE(f.Edit1->text(), QString());
    }) << QString("自动接收时间不能小于1分钟!");
    QTest::newRow("auto receive zero") << Edit([](TFormSysSet &f) {
        f.CheckAutoReceive->setChecked(true);
        f.Edit1->setText("0");
    }) << QString("自动接收时间不能小于1分钟!");
    QTest::newRow("missing sound file") << Edit([](TFormSysSet &f) { f.EditFileName->setText("/nonexistent/ring.wav"); })
                                        << QString("文件不存在!");
}

void TestSystemSettings::refusedInput()
{
    QFETCH(Edit, edit);
    QFETCH(QString, message);
    TFormSysSet form;
    edit(form);
    // Button1Click returns true only when the input is accepted. bPlayMedia is written on every
    // store, so whether it is empty shows whether anything was stored.
    QCOMPARE(form.Button1Click(), message.isEmpty());
    QCOMPARE(folder->takeMessages(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(Key("bPlayMedia").isEmpty(), !message.isEmpty());
    QCOMPARE(timerRearmed(), message.isEmpty());
    // No row sends a request, not even the accepted reply text, since CheckAutoReply stays
    // unticked there.
    QVERIFY(peer.transcript().isEmpty());
}

// Service switches: what is sent for each change, what is stored after the
// gateway's answer, and whether the window closes.
void TestSystemSettings::services_data()
{
    // Refused words (WordErr, Err) keep the earlier stored value and show the "refused" notice.
    // Silent or Cut answers leave the key unstored and show the "in doubt" notice. Over HTTP,
    // SETMO is stored as ticked but never sent, and unticking it sends nothing.
    QTest::addColumn<QStringList>("stored");    // "key|value" rows before opening
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<bool>("http");
    QTest::addColumn<Fault>("fault");           // on the one word sent
    QTest::addColumn<QStringList>("requests");  // raw requests after LOGIN
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");         // the key stored afterwards
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("notice");        // how the last box begins when the window stays

    const Edit none = [](TFormSysSet &) {};
    const Edit untickTransmit = [](TFormSysSet &f) { f.CheckApplyTransmit->setChecked(false); };
    const Edit tickTransmit = [](TFormSysSet &f) {
        f.CheckApplyTransmit->setChecked(true);
        f.Edit3->setPlainText("13800000001\n13900000002\n");
    };
    const Edit tickReply = [](TFormSysSet &f) {
        f.CheckAutoReply->setChecked(true);
        f.edit2->setText("已收到");
    };
    const Edit newReplyText = [](TFormSysSet &f) { f.edit2->setText("新的回复"); };
    const Edit tickSetmo = [](TFormSysSet &f) {
        f.CheckAutoSETMO->setChecked(true);
        f.Memo1->setPlainText("欢迎");
    };
    const Edit untickSetmo = [](TFormSysSet &f) { f.CheckAutoSETMO->setChecked(false); };
    const QStringList transmitOn{"ApplyTransmit|1", "ApplyTransmitMobile|13800000001"};
    const QStringList replyOn{"AutoReply|1", "AutoReplyContent|旧的回复"};
    const QString refused = "网关没有接受以下设置，它们未保存";
    const QString inDoubt = "以下设置已发给网关，但没有收到完整的应答，可能已经生效";

    QTest::newRow("no change") << (transmitOn + replyOn + QStringList{"AutoSETMO|1"}) << none << false << Fault::None
                               << QStringList() << "ApplyTransmit" << "1" << true << "";
    QTest::newRow("untick forwarding") << transmitOn << untickTransmit << false << Fault::None
                                       << QStringList{"#CANCELTRANS#args#DEMO<EOF>"} << "ApplyTransmit" << "0" << true << "";
    QTest::newRow("tick forwarding") << QStringList() << tickTransmit << false << Fault::None
                                     << QStringList{"#REGTRANS#args#DEMO#args#13800000001,13900000002<EOF>"}
                                     << "ApplyTransmit" << "1" << true << "";
    QTest::newRow("forwarding refused") << QStringList{"ApplyTransmit|0"} << tickTransmit << false << Fault::WordErr
                                        << QStringList{"#REGTRANS#args#DEMO#args#13800000001,13900000002<EOF>"}
                                        << "ApplyTransmit" << "0" << false << refused;
    QTest::newRow("reply unanswered") << QStringList() << tickReply << false << Fault::Silent
                                      << QStringList{"#REGREPLY#args#DEMO#args#已收到<EOF>"} << "AutoReply" << ""
                                      << false << inDoubt;
    QTest::newRow("reply text changed") << replyOn << newReplyText << false << Fault::None
                                        << QStringList{"#REGREPLY#args#DEMO#args#新的回复<EOF>"} << "AutoReplyContent"
                                        << "新的回复" << true << "";
    QTest::newRow("untick reply over http") << replyOn << Edit([](TFormSysSet &f) { f.CheckAutoReply->setChecked(false); })
                                            << true << Fault::None << QStringList{"#CANCELREPLY#args#DEMO<EOF>"}
                                            << "AutoReply" << "0" << true << "";
    QTest::newRow("tick upstream") << QStringList() << tickSetmo << false << Fault::None
                                   << QStringList{"#SETMO#args#DEMO#args#欢迎<EOF>"} << "AutoSETMOContent" << "欢迎" << true << "";
    QTest::newRow("upstream refused") << QStringList() << tickSetmo << false << Fault::Err
                                      << QStringList{"#SETMO#args#DEMO#args#欢迎<EOF>"} << "AutoSETMO" << "" << false << refused;
    QTest::newRow("untick upstream sends nothing") << QStringList{"AutoSETMO|1"} << untickSetmo << false << Fault::None
                                                   << QStringList() << "AutoSETMO" << "0" << true << "";
    QTest::newRow("upstream over http not sent") << QStringList() << tickSetmo << true << Fault::None << QStringList()
                                                 << "AutoSETMO" << "1" << true << "";
    QTest::newRow("forwarding answer cut") << QStringList() << tickTransmit << false << Fault::Cut
                                           << QStringList{"#REGTRANS#args#DEMO#args#13800000001,13900000002<EOF>"}
                                           << "ApplyTransmit" << "" << false << inDoubt;
    QTest::newRow("reply answer cut over http") << QStringList() << tickReply << true << Fault::Cut
                                                << QStringList{"#REGREPLY#args#DEMO#args#已收到<EOF>"} << "AutoReply"
                                                << "" << false << inDoubt;
}

void TestSystemSettings::services()
{
    QFETCH(QStringList, stored);
    QFETCH(Edit, edit);
    QFETCH(bool, http);
    QFETCH(Fault, fault);
    QFETCH(QStringList, requests);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, closed);
    QFETCH(QString, notice);
    QStringList rows;
    for (const QString &row : stored)
        rows << row + "|SysSet";
    AddParamRows(rows);
    if (http) {
        HttpMode = true;
        HttpGateway::InitPass(QString(), QString());
        HttpGateway::Init("1", QString(), "0");
    }
    // The fault is set on all five service words, so it hits whichever one the edit sends.
    for (const char *word : {"REGTRANS", "CANCELTRANS", "REGREPLY", "CANCELREPLY", "SETMO"})
        if (fault != Fault::None)
            peer.setFault(word, fault);
    if (fault == Fault::Silent)
        ReplyTimeout = 1; // the silence is waited out

    {
        TFormSysSet form;
        edit(form);
        QCOMPARE(form.Button1Click(), closed);
        QCOMPARE(form.result(), closed ? int(QDialog::Accepted) : 0);
        const QStringList messages = folder->takeMessages();
        if (!closed)
            QVERIFY2(messages.last().startsWith(notice), qPrintable(messages.last()));
    }
    QStringList sent;
    // LOGIN is left out; every other request is rebuilt into its raw command text for comparison.
    for (const GatewayPeer::Request &r : peer.transcript())
        if (r.word != "LOGIN")
            sent << BuildGatewayCommand(r.word, r.fields);
    QCOMPARE(sent, requests);
    QCOMPARE(Key(key.toLatin1().constData()), value);

    // Opening again without a change asks nothing more.
    peer.clearFaults();
    peer.clearTranscript();
    TFormSysSet again;
    QVERIFY(again.Button1Click());
    QVERIFY(peer.transcript().isEmpty());
}

// Texts with quotes and line breaks come back as they were stored.
void TestSystemSettings::roundTrip()
{
    // An empty file is enough: it only has to exist for the sound-file check.
    QFile sound(folder->path("ring.wav"));
    QVERIFY(sound.open(QIODevice::WriteOnly));
    sound.close();
    {
        TFormSysSet form;
        form.CheckAutoReceive->setChecked(true);
        form.Edit1->setText("5");
        form.CheckPlayMedia->setChecked(true);
        form.EditFileName->setText(sound.fileName());
        form.CheckBirthday->setChecked(true);
        form.EditDay->setText("7");
        form.CheckNoAutoBakup->setChecked(true);
        form.EditSplashText->setText("O'Neil's \"shop\"");
        form.CheckLongSMS->setChecked(true);
        form.Edit3->setPlainText("13800000001\n13900000002");
        QVERIFY(form.Button1Click());
    }
    QCOMPARE(Key("SplashText"), QString("O'Neil's \"shop\""));
    TFormSysSet form;
    QVERIFY(form.CheckAutoReceive->isChecked());
    QCOMPARE(form.Edit1->text(), QString("5"));
    QVERIFY(form.CheckPlayMedia->isChecked());
    QCOMPARE(form.EditFileName->text(), sound.fileName());
    QVERIFY(form.CheckBirthday->isChecked() && form.CheckNoAutoBakup->isChecked() && form.CheckLongSMS->isChecked());
    QCOMPARE(form.EditDay->text(), QString("7"));
    QCOMPARE(form.EditSplashText->text(), QString("O'Neil's \"shop\""));
    QCOMPARE(form.Edit3->toPlainText(), QString("13800000001\n13900000002"));
    // Edit3's numbers are stored and loaded again even though forwarding itself stays unticked.
    QVERIFY(!form.CheckApplyTransmit->isChecked());
}

// "..." chooses the sound file in an open dialog: the file goes into the
// field with the caret at its end; a dialog closed without one keeps the field.
void TestSystemSettings::soundFileChooser()
{
    folder->write("ring.wav", "RIFF");
    TFormSysSet form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, WaitLimitMs));
    form.EditFileName->setText("old.wav");
    QStringList filters;
    ModalStandIn::answer<QFileDialog>([&](QFileDialog &dialog) {
        filters = dialog.nameFilters();
        dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        return dialog.result();
    });
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QCOMPARE(filters, (QStringList{"*.mp3,*.wav,*.avi,*.mdi,*.wma (*.mp3 *.wav *.avi *.mdi *.wma)", "*.* (*)"}));
    QCOMPARE(form.EditFileName->text(), QString("old.wav"));

    ModalStandIn::answer<QFileDialog>([&](QFileDialog &dialog) {
        dialog.findChild<QLineEdit *>("fileNameEdit")->setText(folder->path("ring.wav"));
        dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Open)->click();
        return dialog.result();
    });
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QCOMPARE(form.EditFileName->text(), folder->path("ring.wav"));
    QCOMPARE(form.EditFileName->cursorPosition(), int(form.EditFileName->text().size()));
}

// A write that fails stores none of the keys and asks the gateway nothing.
void TestSystemSettings::failedStoreKeepsEverything()
{
    AddParamRows({"bPlayMedia|0|SysSet"});
    // The trigger aborts only the SplashText insert. Because the whole store then fails,
    // bPlayMedia keeps "0", AutoReceive is never written, and no gateway request is made for the
    // ticked reply. The timer is not re-armed and the dialog result stays 0.
    QVERIFY(execAll({"CREATE TRIGGER refuse_splash BEFORE INSERT ON tParamSet WHEN NEW.name='SplashText' "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"}));
    TFormSysSet form;
    form.CheckPlayMedia->setChecked(true);
    form.CheckAutoReply->setChecked(true);
    form.edit2->setText("hi");
    QVERIFY(!form.Button1Click());
    QCOMPARE(folder->takeMessages(), QStringList{"操作失败"});
    QCOMPARE(Key("bPlayMedia"), QString("0"));
    QVERIFY(Key("AutoReceive").isEmpty());
    QVERIFY(peer.transcript().isEmpty());
    QVERIFY(!timerRearmed());
    QCOMPARE(form.result(), 0);
}

void TestSystemSettings::autoReceiveTimer()
{
    struct Case {
        const char *on;
        const char *minutes;
        int interval; // 0: stopped
    };
    // Each case gives the on flag, the stored minutes and the expected interval in ms. "3" minutes
    // gives 3 × 60000 = 180000. An off flag or empty minutes stops the timer. "5000" is capped at
    // 1000 minutes, or 60,000,000 ms.
    const Case cases[] = {{"1", "3", 180000}, {"0", "3", 0}, {"1", "", 0}, {"1", "5000", 1000 * 60000}};
    for (const Case &c : cases) {
        QVERIFY(execAll({"delete from tParamSet"}));
        AddParamRows({QString("AutoReceive|%1|SysSet").arg(c.on), QString("AutoReceiveMIn|%1|SysSet").arg(c.minutes)});
        QTimer timer;
        // Running it first shows that the stopped cases are stopped by ArmAutoReceiveTimer itself.
        timer.start(10);
        ArmAutoReceiveTimer(&timer);
        QCOMPARE(timer.isActive(), c.interval != 0);
        if (c.interval)
            QCOMPARE(timer.interval(), c.interval);
    }
}

// The interval and the days: one control each, its arrows within the
// up-down's range; typed digits above the top become the top on leaving.
void TestSystemSettings::upDownFields_data()
{
    QTest::addColumn<QString>("field");  // "Edit1" (AutoReceiveMIn) or "EditDay" (sBirthday)
    QTest::addColumn<QString>("stored"); // the key's value before opening; "" = missing
    QTest::addColumn<QString>("typed");  // typed over the whole field; "" = nothing
    QTest::addColumn<int>("steps");      // arrow presses: up when positive, down when negative
    QTest::addColumn<QString>("shown");  // once the field is left

    // Edit1 with no stored value shows 1, and a down arrow leaves it at 1. From 4, five down
    // presses stop at 2. Typed 1500 becomes 1000 on leaving. Typed 0 and an emptied field both
    // show 0. EditDay clamps typed 45 to 30, arrows stay within 1..30, and letters are dropped, so
    // "1a2" shows 12.
    QTest::newRow("interval missing: one") << "Edit1" << "" << "" << 0 << "1";
    QTest::newRow("interval: down from one stays") << "Edit1" << "" << "" << -1 << "1";
    QTest::newRow("interval: up from one") << "Edit1" << "" << "" << 1 << "2";
    QTest::newRow("interval: down stops at two") << "Edit1" << "4" << "" << -5 << "2";
    QTest::newRow("interval: up stops at 1000") << "Edit1" << "998" << "" << 5 << "1000";
    QTest::newRow("interval: typed above the top") << "Edit1" << "" << "1500" << 0 << "1000";
    QTest::newRow("interval: typed zero stays") << "Edit1" << "5" << "0" << 0 << "0";
    QTest::newRow("interval: emptied reads zero") << "Edit1" << "5" << "\b" << 0 << "0";
    QTest::newRow("days: stored") << "EditDay" << "7" << "" << 0 << "7";
    QTest::newRow("days: typed 45") << "EditDay" << "" << "45" << 0 << "30";
    QTest::newRow("days: down stops at one") << "EditDay" << "2" << "" << -3 << "1";
    QTest::newRow("days: up stops at 30") << "EditDay" << "29" << "" << 3 << "30";
    QTest::newRow("days: letters refused") << "EditDay" << "" << "1a2" << 0 << "12";
}

void TestSystemSettings::upDownFields()
{
    QFETCH(QString, field);
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(int, steps);
    QFETCH(QString, shown);
    if (!stored.isEmpty())
        AddParamRows({(field == "Edit1" ? "AutoReceiveMIn|" : "sBirthday|") + stored + "|SysSet"});
    TFormSysSet form;
    // One control per setting: no separate up-down beside the number.
    QCOMPARE(form.findChildren<QAbstractSpinBox *>().size(), 2);
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form, WaitLimitMs));
    TUpDownEdit *edit = form.findChild<TUpDownEdit *>(field);
    QVERIFY(edit && edit->isVisible());
    edit->setFocus();
    if (!typed.isEmpty()) {
        edit->selectAll();
        // The "\b" row types a backspace over the selected text, emptying the field.
        QTest::keyClicks(edit, typed);
    }
    for (int i = 0; i < qAbs(steps); ++i)
        QTest::keyClick(edit, steps > 0 ? Qt::Key_Up : Qt::Key_Down);
    // Moving focus to another field is what "leaving" means for the clamping rules in the data.
    form.edit2->setFocus();
    QCOMPARE(edit->text(), shown);
    // The inner line edit must show the same text as the control.
    QCOMPARE(edit->findChild<QLineEdit *>()->text(), shown);
}

// With automatic receive ticked, an interval the user empties and leaves by
// clicking "确定" is refused; nothing is stored and the window stays.
void TestSystemSettings::emptiedIntervalRefused()
{
    AddParamRows({"AutoReceive|1|SysSet", "AutoReceiveMIn|5|SysSet"});
    TFormSysSet form;
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form, WaitLimitMs));
    QVERIFY(form.CheckAutoReceive->isChecked());
    form.Edit1->setFocus();
    form.Edit1->selectAll();
    QTest::keyClick(form.Edit1, Qt::Key_Backspace);
    // Clicking the real button with the mouse also moves focus away from the emptied field before
    // the check runs.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(folder->takeMessages(), QStringList{"自动接收时间不能小于1分钟!"});
    QVERIFY(form.isVisible());
    // The stored interval keeps 5, and bPlayMedia stays missing, showing that nothing at all was
    // stored.
    QCOMPARE(Key("AutoReceiveMIn"), QString("5"));
    QVERIFY(Key("bPlayMedia").isEmpty());
    QVERIFY(!timerRearmed());
}

QTEST_MAIN(TestSystemSettings)
#include "tst_systemsettings.moc"
