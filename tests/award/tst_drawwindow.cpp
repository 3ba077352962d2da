// The draw window and its dialogs, shown offscreen: their named controls, the
// menu, a draw whose winner SMS reach the gateway peer, and the appearance
// and result files.
#include "appfiles.h"
#include "data/appglobals.h"
#include "drawdialogs.h"
#include "award/engine/drawfiles.h"
#include "deadcontrols.h"
#include "drawwindow.h"
#include "gbk.h"
#include "gatewaypeer.h"
#include "inifile.h"
#include "localservers.h"
#include "menucommands.h"
#include "messagebox.h"
#include "ownxserver.h"
#include "programfolder.h"
#include "testpaths.h"
#include "windowfit.h"
#include "windowplacement.h"
#include "windowstacking.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QTest>

namespace {

// Shows the window and waits up to WaitLimitMs for it to be exposed. Each named child must then
// exist and be visible relative to the window, and failures name the window's objectName and the
// missing or hidden control.
void expectShown(QWidget *window, const QStringList &names)
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window, WaitLimitMs));
    for (const QString &name : names) {
        QWidget *w = window->findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(window->objectName() + ": no " + name));
        QVERIFY2(w->isVisibleTo(window), qPrintable(window->objectName() + ": hidden " + name));
    }
}

// Whether the font dialog's sample text shows in the colour.
bool SampleShows(QWidget *dialog, const QColor &colour)
{
    // Finds the sample line edit by the object name Qt gives it inside QFontDialog. A dialog
    // without one never matches.
    auto *sample = dialog->findChild<QLineEdit *>("qt_fontDialog_sampleEdit");
    if (!sample)
        return false;
    // Renders the edit and scans every pixel for an exact RGB match. Antialiased text passes as
    // long as at least one pixel is drawn in the pure colour.
    const QImage image = sample->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
    return false;
}

QStringList numbered(const QString &prefix, int count)
{
    // numbered("EditBursary", 3) gives EditBursary1 to EditBursary3. A count of 0 gives an empty
    // list.
    QStringList names;
    for (int n = 1; n <= count; ++n)
        names << prefix + QString::number(n);
    return names;
}

// Whether the button shows the picture of the program folder's file.
bool ShowsPicture(const QAbstractButton *button, const QString &file)
{
    // The button's icon and the program folder's file are rendered at the same icon size and
    // compared as images. A null rendering never matches, so a button without an icon fails even
    // if the file is missing too.
    const QSize size = button->iconSize();
    const QImage shown = button->icon().pixmap(size).toImage();
    return !shown.isNull() && shown == QIcon(AppFile(file)).pixmap(size).toImage();
}

// Mobile numbers 13900000001 and on.
QStringList mobiles(int count)
{
    QStringList numbers;
    for (int i = 1; i <= count; ++i)
        numbers << QString("139%1").arg(i, 8, 10, QChar('0'));
    return numbers;
}

// The draw's gateway is the peer (listed server 1), the account DEMO.
bool useGatewayPeer(const GatewayPeer &peer)
{
    ResetGatewayState();
    AddParamRows({"port2|1|network3", QString("OtherServer1|test,127.0.0.1,%1|network2").arg(peer.port())});
    return execAll({"insert into Account (RegSerial, passwd) values ('DEMO', 'demo')"});
}

void writeLevel(int n, int total, int perRound, const QString &sms)
{
    // Writes all five keys of level n's section. The bursary is the level's numeral plus "等奖",
    // which the checks later expect as "一等奖" or "二等奖"; meiluncount holds the per-round count.
    IniFile ini(Draw::LevelIni());
    const QString s = Draw::LevelSection(n);
    ini.WriteString(s, "bursary", Draw::LevelNumeral(n) + "等奖");
    ini.WriteString(s, "awardname", "奖品");
    ini.WriteString(s, "smscontent", sms);
    ini.WriteString(s, "awardcount", QString::number(total));
    ini.WriteString(s, "meiluncount", QString::number(perRound));
}

// The text each label last painted while shown: what the screen shows.
class PaintedTexts : public QObject {
public:
    // Filters every given label. Because the text is recorded at each paint event, it is what was
    // last drawn, even if text() has since changed.
    explicit PaintedTexts(const QList<QLabel *> &labels)
    {
        for (QLabel *label : labels)
            label->installEventFilter(this);
    }
    // Gives an empty string for a label that was never painted or was hidden since its last paint.
    QString of(const QLabel *label) const { return m_texts.value(label); }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // A hide drops the entry, so a hidden label no longer counts as showing its old text.
        // Returning false lets the label still paint and hide normally.
        if (event->type() == QEvent::Paint)
            m_texts.insert(object, static_cast<QLabel *>(object)->text());
        else if (event->type() == QEvent::Hide)
            m_texts.remove(object);
        return false;
    }

private:
    QHash<const QObject *, QString> m_texts;
};

// A look at the windows as each message box comes, dropped when it goes.
struct BoxLook {
    // Installs the callback for each recorded message box. The destructor clears it, so the lambda
    // and its captured locals are not called after the scope ends.
    explicit BoxLook(std::function<void(const MsgBox::Shown &)> look) { MsgBox::onRecorded(std::move(look)); }
    ~BoxLook() { MsgBox::onRecorded(nullptr); }
};

// Dialogs run through the window are recorded, not shown.
struct RecordedDialogs {
    RecordedDialogs()
    {
        // The whole set of choosers is copied first. Any of them replaced later in the scope, such
        // as openFile, saveFile or font, is put back by the destructor.
        saved = Tarardmainform::Dialogs();
        // Every dialog the window execs is logged by object name and title. Without onExec it is
        // rejected without being shown.
        Tarardmainform::Dialogs().exec = [this](QDialog *d) {
            opened << d->objectName();
            titles << d->windowTitle();
            return onExec ? onExec(d) : int(QDialog::Rejected);
        };
    }
    ~RecordedDialogs() { Tarardmainform::Dialogs() = saved; }
    Tarardmainform::Choosers saved;
    QStringList opened, titles;
    std::function<int(QDialog *)> onExec;
};

} // namespace

class TestDrawWindow : public QObject {
    Q_OBJECT
private slots:
    // Windows land where the program puts them.
    void initTestCase() { InstallWindowPlacement(); }
    void windowsShowTheirControls();
    void captionFontColour();
    void menuOpensEveryDialog();
    void drawSendsWinnerSmsToTheGateway();
    void winnersShowBeforeTheirSms_data();
    void winnersShowBeforeTheirSms();
    void dialogsWriteTheFiles();
    void keyFilters();
    void resultsAndAppearance();
    void skinChoice_data();
    void skinChoice();
    void everyWindowFitsUnderEachSkin_data();
    void everyWindowFitsUnderEachSkin();
    void levelBoxHoldsItsLevel_data();
    void levelBoxHoldsItsLevel();
    void captionsKeepClearOfTheButton_data();
    void captionsKeepClearOfTheButton();
    void leftListKeepsItsWidth_data();
    void leftListKeepsItsWidth();
    void resultViewerCentresItsLines();
};

void TestDrawWindow::windowsShowTheirControls()
{
    ProgramFolder folder;
    Tarardmainform window;
    // Image1, Label1, Label2 and SpeedButton2 must be visible once the window is exposed.
    expectShown(&window, {"Image1", "Label1", "Label2", "SpeedButton2"});
    QCOMPARE(window.windowTitle(), QString("抽奖"));
    // It opens in the middle of the desktop.
    QTRY_COMPARE(window.frameGeometry().center(), window.screen()->availableGeometry().center());
    // Label3 (the left result list) and Label4 (the red winner's label) stay hidden until a draw
    // shows them.
    QVERIFY(!window.findChild<QWidget *>("Label3")->isVisible());
    QVERIFY(!window.findChild<QWidget *>("Label4")->isVisible());
    QStringList menus;
    for (QAction *a : window.menuBar()->actions())
        menus << a->text();
    QCOMPARE(menus, (QStringList{"系统设置", "数据采集", "抽奖设置", "保存抽奖结果", "补充抽奖"}));

    Tsetarardform levels;
    expectShown(&levels, QStringList{"Button1", "Button2", "Button3", "CheckBox1", "CheckBox2"} +
                             numbered("EditBursary", 8) + numbered("EditAwardName", 8) + numbered("MemoSms", 8));
    Tcrampruleform rules;
    expectShown(&rules, QStringList{"Button1", "Button2", "LabelParticipants", "LabelWinners"} +
                            numbered("EditTotal", 8) + numbered("EditPerRound", 8) + numbered("LabelRounds", 8));
    Tredawardperform red;
    expectShown(&red, {"Memo1", "Edit1", "ComboBox1", "Button1", "Button2", "Button3"});
    // The argument picks the viewer, with its two check boxes, or the popup. In the popup
    // CheckBox1 exists but is hidden.
    TfrmBrow viewer(true);
    expectShown(&viewer, {"Memo1", "CheckBox1", "CheckBox2"});
    TfrmBrow popup(false);
    expectShown(&popup, {"Memo1"});
    QVERIFY(!popup.findChild<QWidget *>("CheckBox1")->isVisibleTo(&popup));
    // The supplement dialog works on the window's draw engine.
    Trewnewawardfrom supplement(window.Engine());
    expectShown(&supplement, {"Edit1", "Button1", "Button2"});
    Tgetinfoform editor;
    expectShown(&editor, {"Memo1", "Label2", "Button1", "Button2", "Button3", "Button4", "Button5"});
    TgetClientinfoForm received;
    expectShown(&received, {"DateFrom", "TimeFrom", "DateTo", "TimeTo", "Button1", "Button2"});
    TBlackpersonform black;
    expectShown(&black, {"Memo1", "Edit1", "Button1", "Button2", "Button3"});
}

void TestDrawWindow::menuOpensEveryDialog()
{
    ProgramFolder folder;
    // The recorder is built before the window, so each dialog the menu opens goes through it and
    // is rejected.
    RecordedDialogs dialogs;
    Tarardmainform window;
    window.show();
    for (const char *name : {"MenuClientInfo", "MenuFilter", "MenuLevels", "MenuRules", "MenuRedList", "MenuBlackList",
                             "MenuBrowseResults"})
        window.action(name)->trigger();
    // Titles come in trigger order, one per command.
    QCOMPARE(dialogs.titles,
             (QStringList{"获取客户端数据", "信息筛选", "抽奖设定", "抽奖规则", "红名单设置", "黑名单设置", "浏览抽奖结果"}));
    // The received-SMS dialog hands over to the number list editor.
    dialogs.opened.clear();
    // Only the received-SMS dialog is accepted. Its acceptance is what makes the window go on to
    // open the number list editor.
    dialogs.onExec = [](QDialog *d) { return d->objectName() == "getClientinfoForm" ? int(QDialog::Accepted) : 0; };
    window.action("MenuClientInfo")->trigger();
    QCOMPARE(dialogs.opened, (QStringList{"getClientinfoForm", "getinfoform"}));

    // Commands that cannot run yet say why.
    folder.takeMessages();
    window.action("MenuSaveResults")->trigger();
    window.action("MenuSupplement")->trigger();
    QCOMPARE(folder.takeMessages(), (QStringList{"您还没进行抽奖", "您还没进行抽奖,不能进行补充抽奖"}));

    // Backgrounds: a supplied picture is loaded and remembered; a missing one says so.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(folder.path("choujiang.jpg"), "JPG"));
    window.action("MenuBackground1")->trigger();
    QCOMPARE(IniFile(Draw::AppearanceIni()).ReadString("backimage", "imagepath"), folder.path("choujiang.jpg"));
    // choujiang2.jpg does not exist. The message names it and the stored path stays the earlier
    // one.
    window.action("MenuBackground2")->trigger();
    QVERIFY(folder.takeMessages().value(0).contains("choujiang2.jpg"));
    QCOMPARE(IniFile(Draw::AppearanceIni()).ReadString("backimage", "imagepath"), folder.path("choujiang.jpg"));

    // With IsPop each round's winners pop up, masked, titled with the level.
    Draw::WriteLines(Draw::MobileFile(), {"13800000001", "13800000002"});
    writeLevel(1, 2, 2, "");
    Draw::SetSwitch(Draw::IsPop(), true);
    QStringList popupLines;
    dialogs.titles.clear();
    dialogs.onExec = [&](QDialog *d) {
        popupLines = d->findChild<QPlainTextEdit *>("Memo1")->toPlainText().split('\n');
        return 0;
    };
    window.Engine().Press();
    window.Engine().Press();
    // With IsPop on, the round's winners pop up once, titled with the level's label. Both lines
    // are in the popup, and the first is masked with "XXXX".
    QCOMPARE(dialogs.titles, QStringList{"抽奖结果----一等奖:奖品"});
    QCOMPARE(popupLines.size(), 2);
    QVERIFY(popupLines.at(0).contains("XXXX"));
    folder.takeMessages();

    // Full screen hides the menu; Esc brings it back.
    window.action("MenuFullScreen")->trigger();
    QVERIFY(window.menuBar()->isHidden());
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!window.menuBar()->isHidden());
    QVERIFY(!window.action("MenuFullScreen")->isChecked());
}

void TestDrawWindow::drawSendsWinnerSmsToTheGateway()
{
    ProgramFolder folder;
    GatewayPeer peer;
    // The peer is started and set as the gateway before the window is built.
    QVERIFY(peer.start());
    QVERIFY(useGatewayPeer(peer));
    // Four participants. Level 1 draws two winners in one round and has an SMS text; level 2 draws
    // one and has none.
    Draw::WriteLines(Draw::MobileFile(), {"13800000001", "13800000002", "13800000003", "13800000004"});
    writeLevel(1, 2, 2, "恭喜您获得一等奖");
    writeLevel(2, 1, 1, "");
    // The button pictures are copied from the source tree into the program folder, so ShowsPicture
    // has the files to compare with.
    for (const char *picture : {"kaishi.bmp", "stop.bmp", "jixu.bmp"})
        QVERIFY(QFile::copy(PV_SOURCE_DIR "/resources/files/" + QString(picture), folder.path() + "/" + picture));

    Tarardmainform window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitLimitMs));
    QCOMPARE(window.AccountSerialText(), QString("DEMO"));
    auto *button = window.findChild<QToolButton *>("SpeedButton2");
    auto *state = window.findChild<QToolButton *>("SpeedButton1");
    // Before the first press: the caption and the picture of "开始".
    QCOMPARE(button->text(), QString("开始"));
    QVERIFY(ShowsPicture(button, "kaishi.bmp"));
    // The first press starts level 2, not level 1: the level label reads "二等奖:奖品" and the flicker
    // label runs masked numbers.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(state->text(), QString("停止"));
    QCOMPARE(button->text(), QString("停止"));
    QVERIFY(ShowsPicture(button, "stop.bmp"));
    QCOMPARE(window.findChild<QLabel *>("Label2")->text(), QString("二等奖:奖品"));
    QVERIFY(window.findChild<QLabel *>("Label1")->text().contains("XXXX"));
    // Stopping shows "继续" and the left result list.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(state->text(), QString("继续"));
    QCOMPARE(button->text(), QString("继续"));
    QVERIFY(ShowsPicture(button, "jixu.bmp"));
    QVERIFY(window.findChild<QLabel *>("Label3")->isVisible());
    // Continue then stop draws level 1's round. Only that round has SMS text, so one success box
    // comes before the end box.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(folder.takeMessages(), (QStringList{"发送短信成功", "抽奖完毕"}));
    // Finished: the caption and the picture of "停止".
    QCOMPARE(button->text(), QString("停止"));
    QVERIFY(ShowsPicture(button, "stop.bmp"));

    // Winners holds level 2's single winner first, so the rest are level 1's two winners.
    const QStringList round = window.Engine().Winners().mid(1);
    QCOMPARE(round.size(), 2);
    GatewayPeer::Request sms;
    for (const GatewayPeer::Request &r : peer.transcript()) {
        if (r.word == "SENDSMS")
            sms = r;
    }
    // The peer saw one login and one send, none for level 2, whose text is empty.
    QCOMPARE(peer.words(), (QStringList{"LOGIN", "SENDSMS"}));
    // The fields are the account, the winners joined by commas, and the level's text.
    QCOMPARE(sms.fields, (QStringList{"DEMO", round.join(','), "恭喜您获得一等奖"}));
    QVERIFY(sms.loggedIn);
    QVERIFY(sms.raw.startsWith("#SendSMS#args#"));
    // The expected balance is 10000 - 2, one for each of the two recipients.
    QCOMPARE(peer.balance(), 10000 - 2);

    // A refused login sends nothing and the SMS is reported as failed.
    peer.setReply("LOGIN", "#LOGIN#ERR#<EOF>");
    peer.clearTranscript();
    QVERIFY(window.Engine().ArmSupplement(1).isEmpty());
    // Start and stop the supplementary round. The failed login, the failed send and the end are
    // told in that order, and nothing but LOGIN reached the peer.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(folder.takeMessages(), (QStringList{"登陆失败", "发送短信失败", "抽奖完毕"}));
    QCOMPARE(peer.words(), QStringList{"LOGIN"});
    // Clears the gateway settings so they do not carry over into later cases.
    ResetGatewayState();
}

// A round's winners are on the screen (painted) when the box that tells
// their SMS went out comes: a red winner in the red winner's label, the
// others in the left result list, or stacked in the flicker label.
void TestDrawWindow::winnersShowBeforeTheirSms_data()
{
    // perRound is both the level's total and its per-round count. red puts the extra number on the
    // red list for level 1, stacked turns IsNoLeft on, and supplement is the supplementary count
    // (0 for none).
    QTest::addColumn<int>("perRound");
    QTest::addColumn<bool>("red");
    QTest::addColumn<bool>("stacked");
    QTest::addColumn<int>("supplement");
    QTest::newRow("red winner") << 1 << true << false << 0;
    QTest::newRow("round of three") << 3 << false << false << 0;
    QTest::newRow("stacked round of three") << 3 << false << true << 0;
    QTest::newRow("supplementary round of two") << 1 << false << false << 2;
}

void TestDrawWindow::winnersShowBeforeTheirSms()
{
    QFETCH(int, perRound);
    QFETCH(bool, red);
    QFETCH(bool, stacked);
    QFETCH(int, supplement);
    ProgramFolder folder;
    GatewayPeer peer;
    QVERIFY(peer.start());
    QVERIFY(useGatewayPeer(peer));
    const QString redNumber = "13800008000";
    // Fifty numbered participants plus the red number, which is on the red list only in the red
    // row.
    Draw::WriteLines(Draw::MobileFile(), mobiles(50) << redNumber);
    if (red)
        Draw::WriteLines(Draw::RedFile(), {redNumber + ",1"});
    Draw::SetSwitch(Draw::IsNoLeft(), stacked);
    writeLevel(1, perRound, perRound, "恭喜您中奖");

    RecordedDialogs dialogs;
    // The recorder stands in for the user of the supplement dialog: it types the count, presses
    // Button1 and returns the dialog's own result.
    dialogs.onExec = [&](QDialog *d) {
        QTest::keyClicks(d->findChild<QLineEdit *>("Edit1"), QString::number(supplement));
        QTest::mouseClick(d->findChild<QPushButton *>("Button1"), Qt::LeftButton);
        return d->result();
    };
    Tarardmainform window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitLimitMs));
    auto *flicker = window.findChild<QLabel *>("Label1");
    auto *list = window.findChild<QLabel *>("Label3");
    auto *redLabel = window.findChild<QLabel *>("Label4");
    const PaintedTexts painted({flicker, list, redLabel});
    QStringList told; // each SMS box's winners as the screen showed them
    // before indexes the first winner not yet checked. Each success box takes every winner after
    // it as its round's winners.
    qsizetype before = 0;
    const BoxLook look([&](const MsgBox::Shown &box) {
        // Only success boxes are checked; other boxes are passed over.
        if (box.text != "发送短信成功")
            return;
        const QStringList round = window.Engine().Winners().mid(before);
        before += round.size();
        for (const QString &winner : round) {
            const QString shown = Draw::MaskNumber(winner, false);
            // A red winner must be the painted text of the red label while the flicker label is
            // hidden. Otherwise the masked number must be one painted line of the flicker label
            // when stacked, or of the left list when not.
            const bool onScreen = red && winner == redNumber ? painted.of(redLabel) == shown && !flicker->isVisible()
                                  : stacked         ? painted.of(flicker).split('\n').contains(shown)
                                                    : painted.of(list).split('\n').contains(shown);
            told << (onScreen ? "shown" : "not shown: " + shown);
        }
    });
    auto *button = window.findChild<QToolButton *>("SpeedButton2");
    QTest::mouseClick(button, Qt::LeftButton);
    // Waiting until a masked number is painted makes the stop press land while numbers are
    // running.
    QTRY_VERIFY(painted.of(flicker).contains("XXXX"));
    QTest::mouseClick(button, Qt::LeftButton);
    // The menu command opens the recorded supplement dialog, which onExec fills. The next two
    // presses run and stop the supplementary round.
    if (supplement) {
        window.action("MenuSupplement")->trigger();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(painted.of(flicker).contains("XXXX"));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // One "shown" per winner: perRound from the level plus the supplementary count.
    QCOMPARE(told, QStringList(perRound + supplement, "shown"));
    if (red)
        QCOMPARE(window.Engine().Winners(), QStringList{redNumber});
    // One send per round: the level's round, plus the supplementary round if there is one.
    QCOMPARE(peer.words().count("SENDSMS"), supplement ? 2 : 1);
    ResetGatewayState();
}

void TestDrawWindow::dialogsWriteTheFiles()
{
    ProgramFolder folder;
    Tsetarardform levels;
    levels.findChild<QLineEdit *>("EditBursary1")->setText("一等奖");
    levels.findChild<QLineEdit *>("EditAwardName1")->setText("电视");
    levels.findChild<QPlainTextEdit *>("MemoSms1")->setPlainText("恭喜\n中奖");
    levels.findChild<QLineEdit *>("EditBursary3")->setText("三等奖");
    // Level 3 is named while level 2 is blank. The save is refused, and clearing level 3 lets the
    // next press save and accept.
    levels.findChild<QPushButton *>("Button1")->click();
    QCOMPARE(folder.takeMessages(), QStringList{"第2项不能为空,请顺序添加各个奖项"});
    levels.findChild<QLineEdit *>("EditBursary3")->clear();
    levels.findChild<QPushButton *>("Button1")->click();
    QCOMPARE(levels.result(), int(QDialog::Accepted));
    // A newline typed in the SMS box is stored as CRLF.
    QCOMPARE(Draw::ReadLevelText(1).smscontent, QString("恭喜\r\n中奖"));

    Draw::WriteLines(Draw::MobileFile(), {"13800000001", "13800000002"});
    Tcrampruleform rules;
    QCOMPARE(rules.RoundsLabel(1), QString("共抽1轮"));
    QCOMPARE(rules.Summary(), QString("共有2个人参与抽奖1个人中奖"));
    // Button1 saves the total typed for level 1.
    rules.findChild<QLineEdit *>("EditTotal1")->setText("2");
    rules.findChild<QPushButton *>("Button1")->click();
    QCOMPARE(Draw::ReadAwardCount(1), QString("2"));

    Tredawardperform red;
    red.findChild<QLineEdit *>("Edit1")->setText("13900000000");
    // A number that is not a participant is refused before the level is checked. A participant
    // with no level chosen is refused next.
    red.findChild<QPushButton *>("Button3")->click();
    QCOMPARE(folder.takeMessages(), QStringList{"参加抽奖的手机号没有此号码，请重新输入"});
    red.findChild<QLineEdit *>("Edit1")->setText("13800000002");
    red.findChild<QPushButton *>("Button3")->click();
    QCOMPARE(folder.takeMessages(), QStringList{"中奖等级不能为空"});
    // Index 0 of the level box is level 1, so the added line reads "13800000002,1".
    red.findChild<QComboBox *>("ComboBox1")->setCurrentIndex(0);
    red.findChild<QPushButton *>("Button3")->click();
    QCOMPARE(red.List()->toPlainText(), QString("13800000002,1"));
    red.List()->appendPlainText("13800000001");
    // The appended line has no level. Saving refuses it and moves the cursor to block 1, the bad
    // line.
    red.findChild<QPushButton *>("Button1")->click();
    QCOMPARE(folder.takeMessages(), QStringList{"输入格式有误，数据格式如:13888888888,1"});
    QCOMPARE(red.List()->textCursor().blockNumber(), 1);
    // A blank line is dropped on save, and each kept line ends with CRLF.
    red.List()->setPlainText("13800000002,1\n\n13800000001,1");
    red.findChild<QPushButton *>("Button1")->click();
    QCOMPARE(folder.read("redperson.txt"), QByteArray("13800000002,1\r\n13800000001,1\r\n"));

    TBlackpersonform black;
    // Button3 with an empty number is refused. Button1 with a number leaves it as the only line of
    // blackperson.txt.
    black.findChild<QPushButton *>("Button3")->click();
    QCOMPARE(folder.takeMessages(), QStringList{"手机号码不能为空"});
    black.findChild<QLineEdit *>("Edit1")->setText("13800000009");
    black.findChild<QPushButton *>("Button1")->click();
    QCOMPARE(folder.read("blackperson.txt"), QByteArray("13800000009\r\n"));

    Tgetinfoform editor;
    // The count comes from mobile.txt's two lines.
    QCOMPARE(editor.CountText(), QString("共2条数据"));
    editor.List()->setPlainText("138\n\n138\n0139");
    // Button2 removes blanks and repeats in the list itself, keeping first-seen order.
    editor.findChild<QPushButton *>("Button2")->click();
    QCOMPARE(editor.List()->toPlainText(), QString("138\n0139"));
    editor.List()->appendPlainText("138");
    // Button3 saves the list without the appended repeat.
    editor.findChild<QPushButton *>("Button3")->click();
    QCOMPARE(folder.read("mobile.txt"), QByteArray("138\r\n0139\r\n"));
    // After Button4, Button2 finds nothing to work on and asks for numbers first.
    editor.findChild<QPushButton *>("Button4")->click();
    editor.findChild<QPushButton *>("Button2")->click();
    QCOMPARE(folder.takeMessages(), QStringList{"请先录入手机号码"});
    // "导入文本" appends the lines of a text file.
    RecordedDialogs dialogs;
    folder.write("list.txt", "13900000001\r\n13900000002\r\n");
    Tarardmainform::Dialogs().openFile = [&](QWidget *, const QString &, const QString &) {
        return folder.path("list.txt");
    };
    editor.List()->setPlainText("138");
    // Import appends the file's CRLF lines after the text already in the list.
    editor.findChild<QPushButton *>("Button1")->click();
    QCOMPARE(editor.List()->toPlainText(), QString("138\n13900000001\n13900000002"));

    // The received-SMS dialog appends the senders of its window to mobile.txt.
    QVERIFY(execAll({"insert into tSMSLists (SMSId, MobilePhone, Sendtime, SMSType) values (1, '13600000001', "
                     "'2026-05-01 10:30:00', 2)",
                     "insert into tSMSListsChild (smsId, phone) values (1, '13600000001')"}));
    // The one received message at 10:30 falls in the 10:00 to 11:00 window. Accepting appends its
    // sender after the existing "138".
    Draw::WriteLines(Draw::MobileFile(), {"138"});
    TgetClientinfoForm received;
    received.setWindow(QDateTime(QDate(2026, 5, 1), QTime(10, 0)), QDateTime(QDate(2026, 5, 1), QTime(11, 0)));
    received.findChild<QPushButton *>("Button1")->click();
    QCOMPARE(received.result(), int(QDialog::Accepted));
    QCOMPARE(Draw::ReadLines(Draw::MobileFile()), (QStringList{"138", "13600000001"}));
}

void TestDrawWindow::keyFilters()
{
    ProgramFolder folder;
    Tgetinfoform editor;
    editor.show();
    editor.List()->clear();
    // Only digits reach the number list, so "13a8-x0" becomes "1380".
    QTest::keyClicks(editor.List(), "13a8-x0");
    QCOMPARE(editor.List()->toPlainText(), QString("1380"));

    Tcrampruleform rules;
    rules.show();
    auto *total = rules.findChild<QLineEdit *>("EditTotal1");
    total->clear();
    // The letter is refused with one message and the digits around it stay.
    QTest::keyClicks(total, "1a2");
    QCOMPARE(total->text(), QString("12"));
    QCOMPARE(folder.takeMessages(), QStringList{"请输入数字"});

    // Three participants and one winner drawn, so two numbers remain for a supplement.
    Draw::WriteLines(Draw::MobileFile(), {"1", "2", "3"});
    writeLevel(1, 1, 1, "");
    Tarardmainform window;
    window.Engine().Press();
    window.Engine().Press();
    folder.takeMessages();
    Trewnewawardfrom supplement(window.Engine());
    supplement.show();
    auto *count = supplement.findChild<QLineEdit *>("Edit1");
    // Both "0" and "x" are refused, each with the 1-to-9 message, leaving "2".
    QTest::keyClicks(count, "0x2");
    QCOMPARE(count->text(), QString("2"));
    QCOMPARE(folder.takeMessages(),
             (QStringList{"请输入1到9的数字，来表示抽取个数", "请输入1到9的数字，来表示抽取个数"}));
    // Three is more than the two numbers left and is refused. An empty count is refused next.
    count->setText("3");
    supplement.findChild<QPushButton *>("Button1")->click();
    QCOMPARE(folder.takeMessages(), QStringList{"剩余的手机号数少于抽取个数，请重新输入"});
    count->clear();
    supplement.findChild<QPushButton *>("Button1")->click();
    QCOMPARE(folder.takeMessages(), QStringList{"奖项等级不能为空，请输入"});
    count->setText("2");
    supplement.findChild<QPushButton *>("Button1")->click();
    QCOMPARE(supplement.result(), int(QDialog::Accepted));
    // An accepted count arms the supplement on the window's engine.
    QVERIFY(window.Engine().SupplementArmed());
}

void TestDrawWindow::resultsAndAppearance()
{
    ProgramFolder folder;
    RecordedDialogs dialogs;
    const QString resultFile = folder.path("result.txt");
    Tarardmainform::Dialogs().saveFile = [&](QWidget *, const QString &, const QString &, const QString &name) {
        // The check runs in its own lambda so that a failing QVERIFY returns from that lambda and
        // not from the chooser, which must return a path.
        [&] { QVERIFY(name.endsWith("抽奖.txt")); }();
        return resultFile;
    };
    // The font chooser reports OK with bold, italic, 30 points and colour 0x112233.
    Tarardmainform::Dialogs().font = [](QWidget *, QFont *font, QColor *color) {
        font->setBold(true);
        font->setItalic(true);
        font->setPointSize(30);
        *color = QColor(0x11, 0x22, 0x33);
        return true;
    };
    Draw::WriteLines(Draw::MobileFile(), {"13800000001", "13800000002", "13800000003"});
    // Level 1 draws two winners, one per round, so each pair of presses is one round.
    writeLevel(1, 2, 1, "");
    {
        Tarardmainform window;
        window.show();
        window.action("MenuCaptionFont")->trigger();
        window.Engine().Press();
        window.Engine().Press();
        folder.takeMessages();
        window.action("MenuSaveResults")->trigger();
        QCOMPARE(folder.takeMessages(), QStringList{"保存成功"});
        // The file holds the engine's result text encoded as GBK.
        QCOMPARE(folder.read("result.txt"), ToGbk(window.Engine().ResultText()));
        // Closing with the results saved asks nothing; a new round makes them unsaved.
        window.Engine().Press();
        window.Engine().Press();
        folder.takeMessages();
        // The close question is answered Yes in advance. The file is removed first, so its three
        // lines must come from the save made while closing.
        MsgBox::scriptAnswers({MsgBox::IdYes});
        QFile::remove(resultFile);
        window.close();
        QCOMPARE(MsgBox::recorded().value(0).text, QString("抽奖结果没有保存，是否保存"));
        QCOMPARE(MsgBox::recorded().value(0).caption, QString("询问"));
        QCOMPARE(Draw::ReadLines(resultFile).size(), 3);
        folder.takeMessages();
    }
    const IniFile ini(Draw::AppearanceIni());
    QCOMPARE(ini.ReadString("fontset", "style"), QString("[fsBold,fsItalic]"));
    // The colour is stored with red in the low byte: 0x112233 is stored as 0x332211, and red
    // #ff0000 as 0x0000ff.
    QCOMPARE(ini.ReadString("fontset", "color"), QString::number(0x332211));
    // The next start comes back with the font.
    Tarardmainform again;
    const QFont font = again.findChild<QLabel *>("Label1")->font();
    QVERIFY(font.bold() && font.italic() && !font.underline());
    QCOMPARE(font.pointSize(), 30);
    QCOMPARE(again.findChild<QLabel *>("Label3")->font().pointSize(), 30);
}

void TestDrawWindow::captionFontColour()
{
    ProgramFolder folder;
    RecordedDialogs dialogs;
    int step = 0;
    // step counts the openings of the caption font dialog. Every other dialog except Qt's colour
    // dialog is rejected.
    dialogs.onExec = [&](QDialog *d) {
        if (d->objectName() == "CaptionFontDialog") {
            expectShown(d, {"FontDialog1", "ColorBox", "OtherColor", "Buttons"});
            auto *colours = d->findChild<QComboBox *>("ColorBox");
            if (step++ == 0) {
                // The caption starts white; the user picks red from the list.
                [&] { QCOMPARE(colours->currentText(), QString("白色")); }();
                colours->setFocus();
                // Home then nine Down presses move from the first entry to the tenth, which must
                // be red.
                QTest::keyClick(colours, Qt::Key_Home);
                for (int i = 0; i < 9; ++i)
                    QTest::keyClick(colours, Qt::Key_Down);
                [&] { QCOMPARE(colours->currentText(), QString("红色")); }();
                // The sample text follows the colour.
                [&] { QVERIFY(SampleShows(d, Qt::red)); }();
            } else {
                // At the next start the list shows the stored red; any other colour comes from Qt's colour dialog.
                [&] { QCOMPARE(colours->currentText(), QString("红色")); }();
                // OtherColor opens a QColorDialog through the recorder. Its branch below picks
                // 0x112233, and the list then shows the custom entry.
                QTest::mouseClick(d->findChild<QPushButton *>("OtherColor"), Qt::LeftButton);
                [&] { QCOMPARE(colours->currentText(), QString("自定义")); }();
                [&] { QVERIFY(SampleShows(d, QColor(0x11, 0x22, 0x33))); }();
            }
            QTest::mouseClick(d->findChild<QDialogButtonBox *>("Buttons")->button(QDialogButtonBox::Ok), Qt::LeftButton);
            return d->result();
        }
        // The colour dialog gets its colour and is accepted without being shown.
        if (auto *colour = qobject_cast<QColorDialog *>(d)) {
            colour->setCurrentColor(QColor(0x11, 0x22, 0x33));
            colour->accept();
            return colour->result();
        }
        return int(QDialog::Rejected);
    };
    {
        Tarardmainform window;
        window.show();
        window.action("MenuCaptionFont")->trigger();
        // The choice shows as the label's style sheet colour.
        QVERIFY(window.findChild<QLabel *>("Label1")->styleSheet().contains("#ff0000"));
    }
    // Red is stored with red in the low byte, as 0x0000ff.
    QCOMPARE(IniFile(Draw::AppearanceIni()).ReadString("fontset", "color"), QString::number(0x0000ff));
    Tarardmainform again;
    again.show();
    // A new window applies the stored colour to both Label1 and Label3.
    QVERIFY(again.findChild<QLabel *>("Label1")->styleSheet().contains("#ff0000"));
    QVERIFY(again.findChild<QLabel *>("Label3")->styleSheet().contains("#ff0000"));
    again.action("MenuCaptionFont")->trigger();
    // Two openings in all: one per window.
    QCOMPARE(step, 2);
    QCOMPARE(IniFile(Draw::AppearanceIni()).ReadString("fontset", "color"), QString::number(0x332211));
    QVERIFY(again.findChild<QLabel *>("Label1")->styleSheet().contains("#112233"));
    QCOMPARE(dialogs.opened.count("CaptionFontDialog"), 2);
}

// Under each skin the main program can choose (and the draw's own default),
// on a 1024 x 768 screen with a panel along its bottom under the window
// manager: the draw window, every dialog its menu opens and the file dialogs
// it opens can be shrunk into the screen's available area and show inside it,
// each button readable.
void TestDrawWindow::everyWindowFitsUnderEachSkin_data()
{
    WINDOW_MANAGER_ROWS();
    QTest::addColumn<QString>("curSkin");
    QTest::addColumn<QString>("file");
    // "0" turns skins off and an empty choice leaves the draw's own default. Each other row pairs
    // a choice with its skin file; two rows share choice "4" with different files.
    QTest::newRow("none") << "0" << "";
    QTest::newRow("the draw's own") << "" << "";
    for (const auto &[choice, file] : {std::pair{"1", "red1.skn"}, {"22", "green.skn"}, {"2", "purple.skn"},
                                       {"3", "tan.skn"}, {"5", "skin0000.skn"}, {"6", "redxy.skn"},
                                       {"4", "skins/blue.skn"}, {"4", "skins/silver.skn"}})
        QTest::newRow(file) << QString::fromLatin1(choice) << QString::fromLatin1(file);
}

void TestDrawWindow::everyWindowFitsUnderEachSkin()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    QFETCH(QString, curSkin);
    QFETCH(QString, file);
    // A 40-pixel panel along the bottom must be reserved before anything is shown.
    WindowStacking::BottomPanel panel(40);
    QVERIFY(panel.Reserved());
    ProgramFolder folder;
    CopyShippedSkins(folder.path());
    // The choice and its skin file go in only when a choice is given, so the empty row has no
    // CurSkin row.
    if (!curSkin.isEmpty())
        AddParamRows({"CurSkin|" + curSkin + "|SkinSet", "Skin" + curSkin + "|" + file + "|SkinSet"});

    FitWatch fit;
    RecordedDialogs dialogs;
    // Each dialog is shown, checked against the screen and rejected.
    dialogs.onExec = [&fit](QDialog *d) {
        d->show();
        fit.CheckShown();
        return int(QDialog::Rejected);
    };
    // The file dialogs are checked as they open, then cancelled.
    WalkWatch files;
    files.onModal = [&fit](QWidget *) { fit.CheckShown(); };
    {
        Tarardmainform window;
        window.show();
        // The application style sheet is empty only when skins are off.
        QCOMPARE(qApp->styleSheet().isEmpty(), curSkin == "0");
        fit.CheckShown();
        // Every menu command except full screen opens its dialog through the recorder.
        for (QAction *a : CommandsOf(window.menuBar()->actions()))
            if (a->objectName() != "MenuFullScreen")
                a->trigger();
        // The results' save dialog, as saving them after a draw opens it.
        QVERIFY(Tarardmainform::Dialogs()
                    .saveFile(&window, "保存抽奖结果", "txt文件 (*.txt)", "20240101抽奖.txt")
                    .isEmpty());
        QVERIFY(files.modals.contains("QFileDialog"));
        Trewnewawardfrom supplement(window.Engine());
        TfrmBrow popup(false);
        // The supplement dialog and the winners popup are not reached from the menu before a draw,
        // so they are run through the same check directly.
        for (QDialog *d : std::initializer_list<QDialog *>{&supplement, &popup})
            dialogs.onExec(d);
    }
    qInfo().noquote() << QTest::currentDataTag() << fit.checked << "windows; widest:" << fit.widest
                      << "; tallest:" << fit.tallest;
    // The style sheet is cleared before the checks below, because a failing QVERIFY would return
    // before reaching a later reset.
    qApp->setStyleSheet(QString());
    QVERIFY2(fit.AllFit(), "windows that do not fit, each in a warning above");
    // At least ten windows must have been checked.
    QVERIFY(fit.checked >= 10);
}

void TestDrawWindow::skinChoice_data()
{
    QTest::addColumn<QString>("curSkin");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("file");
    // Choice 22 uses the Skin22 row added in every case. "0" and a choice with no Skin row ("7")
    // leave skins off. No choice at all uses red1.skn.
    QTest::newRow("numbered") << "22" << true << "skins/s22.skn";
    QTest::newRow("off") << "0" << false << "";
    QTest::newRow("default") << "" << true << "red1.skn";
    QTest::newRow("unknown") << "7" << false << "";
}

void TestDrawWindow::skinChoice()
{
    QFETCH(QString, curSkin);
    ProgramFolder folder;
    if (!curSkin.isEmpty())
        AddParamRows({"CurSkin|" + curSkin + "|SkinSet"});
    AddParamRows({"Skin22|skins/s22.skn|SkinSet"});
    Tarardmainform window;
    window.show();
    QTEST(window.SkinActive(), "active");
    QFETCH(QString, file);
    // The file is checked only where a skin is active.
    if (!file.isEmpty())
        QVERIFY(window.SkinFile().endsWith(file));
    qApp->setStyleSheet(QString());
}

// The red list's level box shows a level in full beside its arrow, with
// the program's own skin too (whose border and padding take their room).
void TestDrawWindow::levelBoxHoldsItsLevel_data()
{
    QTest::addColumn<QString>("curSkin");
    QTest::newRow("default skin") << "";
    QTest::newRow("numbered skin") << "1";
    QTest::newRow("no skin") << "0";
}

void TestDrawWindow::levelBoxHoldsItsLevel()
{
    QFETCH(QString, curSkin);
    ProgramFolder folder;
    // Skin 1 is blue.skn. The empty choice uses red1.skn, and both files are copied from the
    // source tree.
    for (const char *skin : {"red1.skn", "blue.skn"})
        QVERIFY(QFile::copy(QString(PV_SOURCE_DIR "/resources/files/") + skin, folder.path(skin)));
    if (!curSkin.isEmpty())
        AddParamRows({"CurSkin|" + curSkin + "|SkinSet"});
    AddParamRows({"Skin1|blue.skn|SkinSet"});
    RecordedDialogs dialogs;
    int room = 0, needed = 0;
    dialogs.onExec = [&](QDialog *d) {
        expectShown(d, {"ComboBox1"});
        auto *box = d->findChild<QComboBox *>("ComboBox1");
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.subControls = QStyle::SC_All;
        // The room is the width the style gives the box's edit field once border, padding and
        // arrow are taken out.
        room = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
        // The widest level and a digit's room on either side.
        for (int i = 0; i < box->count(); ++i)
            needed = qMax(needed, box->fontMetrics().horizontalAdvance(box->itemText(i)));
        // needed is the widest level text plus one digit's width on each side.
        needed += 2 * box->fontMetrics().horizontalAdvance(QLatin1Char('0'));
        return int(QDialog::Rejected);
    };
    Tarardmainform window;
    window.show();
    // The skin is active unless the choice is "0".
    QCOMPARE(window.SkinActive(), curSkin != "0");
    window.action("MenuRedList")->trigger();
    QCOMPARE(dialogs.opened, QStringList{"redawardperform"});
    QVERIFY2(room >= needed, qPrintable(QString("%1 px for %2").arg(room).arg(needed)));
    qApp->setStyleSheet(QString());
}

// The captions (the level, the numbers running, a red winner) never reach
// under the draw button nor past the window's right edge: one that would is
// drawn smaller, whole; one too long for the window even at the least size
// is cut short with "…" at the edge and keeps its whole text in its tool tip.
void TestDrawWindow::captionsKeepClearOfTheButton_data()
{
    // An empty bursary keeps writeLevel's "一等奖". A cut caption must end in "…", be a prefix of the
    // whole caption, carry the whole caption as its tool tip, and be drawn at 16 pixels.
    QTest::addColumn<QString>("bursary");   // the level's name; empty: "一等奖"
    QTest::addColumn<QString>("prize");
    QTest::addColumn<int>("perRound");
    QTest::addColumn<int>("captionPoints"); // 0: the program's own caption font
    QTest::addColumn<bool>("smaller");      // the level is drawn smaller
    QTest::addColumn<bool>("cut");          // the level is cut short at the edge
    QTest::newRow("short level") << "" << "" << 1 << 0 << false << false;
    QTest::newRow("long level") << "" << "大屏幕液晶电视机" << 1 << 0 << true << false;
    QTest::newRow("stacked round in a large caption font") << "" << "" << 6 << 48 << false << false;
    QTest::newRow("level wider than the window") << "三等奖特别纪念奖" << "价值五千元的豪华家庭影院套装" << 1 << 0 << true
                                                 << false;
    QTest::newRow("level too wide at the least size")
        << "" << "价值五千元的豪华家庭影院套装一套另加三年上门保修服务以及全年免费送货上门与终身免费升级" << 1 << 0 << true
        << true;
}

void TestDrawWindow::captionsKeepClearOfTheButton()
{
    QFETCH(QString, bursary);
    QFETCH(QString, prize);
    QFETCH(int, perRound);
    QFETCH(int, captionPoints);
    QFETCH(bool, cut);
    ProgramFolder folder;
    Draw::WriteLines(Draw::MobileFile(), mobiles(20));
    writeLevel(1, perRound, perRound, "");
    // The prize replaces writeLevel's "奖品" and may be empty, which gives a caption ending in ":".
    IniFile(Draw::LevelIni()).WriteString(Draw::LevelSection(1), "awardname", prize);
    if (!bursary.isEmpty())
        IniFile(Draw::LevelIni()).WriteString(Draw::LevelSection(1), "bursary", bursary);
    // Rounds of more than one are stacked in the flicker label.
    Draw::SetSwitch(Draw::IsNoLeft(), perRound > 1);
    if (captionPoints)
        IniFile(Draw::AppearanceIni()).WriteString("fontset", "size", QString::number(captionPoints));
    Tarardmainform window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitLimitMs));
    auto *button = window.findChild<QToolButton *>("SpeedButton2");
    auto *level = window.findChild<QLabel *>("Label2");
    // The captions that reach under the button or past the window's right edge.
    const auto outOfPlace = [&] {
        QStringList reaching;
        for (const char *name : {"Label1", "Label2", "Label4"}) {
            const QLabel *label = window.findChild<QLabel *>(name);
            if (!label->isVisible())
                continue;
            if (label->geometry().intersects(button->geometry()))
                reaching << QString(name) + " under the button";
            if (label->geometry().right() >= window.centralWidget()->width())
                reaching << QString(name) + " past the edge";
        }
        return reaching;
    };
    // The first press shows the level caption and starts the numbers running.
    QTest::mouseClick(button, Qt::LeftButton);
    const QString caption = (bursary.isEmpty() ? QString("一等奖") : bursary) + ":" + prize;
    if (cut) {
        QVERIFY2(level->text().endsWith(QChar(0x2026)), qPrintable(level->text()));
        QVERIFY(caption.startsWith(level->text().chopped(1)));
        QCOMPARE(level->toolTip(), caption);
        QCOMPARE(QFontInfo(level->font()).pixelSize(), 16);
    } else {
        QCOMPARE(level->text(), caption);
    }
    QCOMPARE(outOfPlace(), QStringList());
    // A caption drawn below 56 pixels counts as drawn smaller.
    QTEST(QFontInfo(level->font()).pixelSize() < 56, "smaller");
    QVERIFY(QFontInfo(level->font()).pixelSize() >= 16);
    // The flicker label holds one line per winner of the round.
    QCOMPARE(window.findChild<QLabel *>("Label1")->text().count('\n'), perRound - 1);
    // Stopping draws exactly the round's winners, and the captions must still be in place.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(window.Engine().Winners().size(), perRound);
    QCOMPARE(outOfPlace(), QStringList());
    folder.takeMessages();
}

// The left result list keeps its width: a line longer than that (a long
// level label) is cut short after its last whole character with "…", never
// at the label's edge through a character; the whole list is in its tool tip.
void TestDrawWindow::leftListKeepsItsWidth_data()
{
    QTest::addColumn<QString>("prize");
    QTest::addColumn<int>("captionPoints"); // 0: the program's own caption font
    QTest::addColumn<bool>("cut");
    QTest::newRow("short level") << "奖品" << 0 << false;
    QTest::newRow("long level") << "价值五千元的豪华家庭影院套装一套" << 0 << true;
    QTest::newRow("long level in letters and digits") << "HomeTheatreSet7.1WithA4KPlayer" << 0 << true;
    QTest::newRow("level long in a large caption font") << "液晶电视机一台" << 26 << true;
}

void TestDrawWindow::leftListKeepsItsWidth()
{
    QFETCH(QString, prize);
    QFETCH(int, captionPoints);
    QFETCH(bool, cut);
    ProgramFolder folder;
    Draw::WriteLines(Draw::MobileFile(), mobiles(20));
    // Two winners, one per round, so the list holds the level line and two numbers.
    writeLevel(1, 2, 1, "");
    IniFile(Draw::LevelIni()).WriteString(Draw::LevelSection(1), "awardname", prize);
    if (captionPoints)
        IniFile(Draw::AppearanceIni()).WriteString("fontset", "size", QString::number(captionPoints));
    Tarardmainform window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitLimitMs));
    auto *list = window.findChild<QLabel *>("Label3");
    const PaintedTexts painted({list});
    auto *button = window.findChild<QToolButton *>("SpeedButton2");
    // Four presses: start and stop the first round, continue and stop the second.
    for (int press = 0; press < 4; ++press) // the level, then two rounds of one winner
        QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(window.Engine().Winners().size(), 2);
    // The list's text is checked as painted, once there is any.
    QTRY_VERIFY(!painted.of(list).isEmpty());

    const QStringList whole = window.Engine().LeftList().split('\n');
    QCOMPARE(whole.first(), "一等奖:" + prize);
    const QStringList shown = painted.of(list).split('\n');
    QCOMPARE(shown.size(), whole.size());
    const QFontMetrics metrics(list->font());
    // Every painted line must fit the list's contents width. A line that differs from the whole
    // line must be a prefix of it ended by "…".
    for (int i = 0; i < shown.size(); ++i) {
        const QString what = QString("%1 shown as %2").arg(whole.at(i), shown.at(i));
        QVERIFY2(metrics.horizontalAdvance(shown.at(i)) <= list->contentsRect().width(), qPrintable(what));
        if (shown.at(i) != whole.at(i))
            QVERIFY2(shown.at(i).endsWith(QChar(0x2026)) && whole.at(i).startsWith(shown.at(i).chopped(1)),
                     qPrintable(what));
    }
    // Only the level line may be cut, the numbers never. The tool tip holds the whole list only
    // when a line was cut, and is empty otherwise.
    QCOMPARE(shown.first() != whole.first(), cut);
    QCOMPARE(shown.mid(1), whole.mid(1)); // the winners' numbers fit
    QCOMPARE(list->toolTip(), cut ? window.Engine().LeftList() : QString());
    folder.takeMessages();
}

// The result viewer centres each line in its view.
void TestDrawWindow::resultViewerCentresItsLines()
{
    ProgramFolder folder;
    TfrmBrow viewer(true);
    viewer.setLines({"13800000001", "1", "13800000002"});
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer, WaitLimitMs));
    auto *memo = viewer.findChild<QPlainTextEdit *>("Memo1");
    QWidget *view = memo->viewport();
    const QImage image = view->grab().toImage();
    // The pixel at (1, 1) is taken as the view's background colour.
    const QRgb paper = image.pixel(1, 1);
    QTextCursor line(memo->document());
    // Only the first two lines are measured: the long number and the one-character "1".
    for (int n = 0; n < 2; ++n, line.movePosition(QTextCursor::NextBlock)) {
        // The columns the line's text is drawn in.
        const QRect row = memo->cursorRect(line);
        int left = image.width();
        int right = -1;
        for (int y = qMax(0, row.top()); y <= qMin(image.height() - 1, row.bottom()); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != paper) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
            }
        }
        // Some pixel of the line must have been drawn.
        QVERIFY2(right >= left, qPrintable(line.block().text()));
        const int leftRoom = left;
        const int rightRoom = image.width() - 1 - right;
        // The room left and right of the text may differ by at most 8 pixels.
        QVERIFY2(qAbs(leftRoom - rightRoom) <= 8,
                 qPrintable(QStringLiteral("%1: %2 left, %3 right").arg(line.block().text()).arg(leftRoom).arg(rightRoom)));
    }
}

QTEST_MAIN(TestDrawWindow)
#include "tst_drawwindow.moc"
