// The draw engine over a program folder of draw files, with a seeded
// generator and a recorded gateway.
#include "appfiles.h"
#include "data/appglobals.h"
#include "award/engine/drawengine.h"
#include "award/engine/drawfiles.h"
#include "gbk.h"
#include "inifile.h"
#include "messagebox.h"
#include "programfolder.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct LevelSpec {
    int total;
    int perRound;
    QString sms;
};

// Levels 1..n of awardname.ini, named 一等奖 .. with prize 奖品n.
void writeLevels(const QList<LevelSpec> &levels)
{
    QFile::remove(Draw::LevelIni());
    IniFile ini(Draw::LevelIni());
    for (int n = 1; n <= levels.size(); ++n) {
        const LevelSpec &l = levels.at(n - 1);
        const QString s = Draw::LevelSection(n);
        ini.WriteString(s, "bursary", Draw::LevelNumeral(n) + "等奖");
        ini.WriteString(s, "awardname", "奖品" + QString::number(n));
        ini.WriteString(s, "smscontent", Draw::EncodeIniText(l.sms));
        ini.WriteString(s, "awardcount", QString::number(l.total));
        ini.WriteString(s, "meiluncount", QString::number(l.perRound));
    }
}

QStringList numbers(int count, int from = 0)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString::number(13800000000LL + from + i);
    return list;
}

// Presses until the event is finished (or nothing changes any more); the number of presses.
int runToEnd(DrawEngine &engine, int limit = 200)
{
    int presses = 0;
    while (engine.state() != DrawEngine::State::Finished && presses < limit) {
        const auto before = engine.state();
        engine.Press();
        ++presses;
        if (before == DrawEngine::State::Ready && engine.state() == DrawEngine::State::Ready)
            break;
    }
    return presses;
}

// The winners listed under each level label of the result list.
QMap<QString, QStringList> winnersByLevel(const QStringList &results)
{
    QMap<QString, QStringList> byLevel;
    QString current;
    for (const QString &line : results) {
        if (line.contains(':'))
            current = line;
        else
            byLevel[current] << line;
    }
    return byLevel;
}

} // namespace

Q_DECLARE_METATYPE(LevelSpec)

class TestDrawEngine : public QObject {
    Q_OBJECT
private slots:
    void levelScenarios_data();
    void levelScenarios();
    void startRefusesBadSettings_data();
    void startRefusesBadSettings();
    void redAndBlackLists();
    void firstWinnerIsTheNumberShown();
    void roundSmsCarriesFullNumbers();
    void roundSmsWithoutDatabase();
    void longRoundsAreSplitAcrossCommands();
    void resultFileAndMaskedScreen();
    void supplementaryRounds();
    void savingAndClosingRules();
    void seededDrawsRepeat();
    void drawsAreFair();
};

void TestDrawEngine::levelScenarios_data()
{
    QTest::addColumn<QList<LevelSpec>>("levels");
    QTest::addColumn<int>("participants");
    QTest::addColumn<QList<int>>("winners"); // per level, level 1 first
    QTest::addColumn<int>("presses");

    // Rounds of the per-round count and a last round of what is left: each
    // level draws exactly its total.
    QTest::newRow("5 by 2") << QList<LevelSpec>{{5, 2, {}}} << 10 << QList<int>{5} << 6;
    QTest::newRow("1 by 3") << QList<LevelSpec>{{1, 3, {}}} << 10 << QList<int>{1} << 2;
    QTest::newRow("three levels") << QList<LevelSpec>{{1, 1, {}}, {2, 2, {}}, {3, 1, {}}} << 6
                                  << QList<int>{1, 2, 3} << 10;
    // A level without winners is passed over.
    QTest::newRow("empty level") << QList<LevelSpec>{{2, 1, {}}, {0, 1, {}}} << 5 << QList<int>{2, 0} << 4;
    QTest::newRow("pool exactly used") << QList<LevelSpec>{{2, 2, {}}, {3, 3, {}}} << 5 << QList<int>{2, 3} << 4;
}

void TestDrawEngine::levelScenarios()
{
    QFETCH(QList<LevelSpec>, levels);
    QFETCH(int, participants);
    QFETCH(QList<int>, winners);
    QFETCH(int, presses);

    ProgramFolder folder;
    writeLevels(levels);
    Draw::WriteLines(Draw::MobileFile(), numbers(participants));
    QRandomGenerator random(7);
    DrawEngine engine;
    engine.setRandom(&random);

    QCOMPARE(runToEnd(engine), presses);
    QCOMPARE(engine.state(), DrawEngine::State::Finished);
    QCOMPARE(folder.takeMessages(), QStringList{"抽奖完毕"});

    const auto byLevel = winnersByLevel(engine.Results());
    int sum = 0;
    for (int n = 1; n <= levels.size(); ++n) {
        const QString label = Draw::LevelNumeral(n) + "等奖:奖品" + QString::number(n);
        QCOMPARE(byLevel.value(label).size(), winners.at(n - 1));
        QCOMPARE(engine.Results().contains(label), winners.at(n - 1) > 0);
        sum += winners.at(n - 1);
    }
    // Every winner once, all from the participants.
    const QStringList all = engine.Winners();
    QCOMPARE(all.size(), sum);
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), sum);
    for (const QString &w : all)
        QVERIFY(numbers(participants).contains(w));
    // Levels run from the last to the first.
    if (levels.size() == 3)
        QVERIFY(engine.Results().first().startsWith("三等奖"));

    // A press in the finished state only says so again.
    engine.Press();
    QCOMPARE(folder.takeMessages(), QStringList{"抽奖完毕"});
    QCOMPARE(engine.Winners().size(), sum);
}

void TestDrawEngine::startRefusesBadSettings_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("no numbers") << "nomobile" << QStringList{"请先设置抽奖号码"};
    QTest::newRow("no levels") << "noini" << QStringList{"请先进行抽奖设置"};
    QTest::newRow("nothing") << "none" << QStringList{"请先设置抽奖号码", "请先进行抽奖设置"};
    QTest::newRow("empty ini") << "emptyini" << QStringList{"请先进行抽奖设置"};
    QTest::newRow("too many winners") << "many"
                                      << QStringList{"错误的奖项设置：奖项总人数(6)大于实际抽奖人数(5)。"};
    QTest::newRow("blacklist shrinks the pool") << "black"
                                                << QStringList{"错误的奖项设置：奖项总人数(4)大于实际抽奖人数(3)。"};
    QTest::newRow("round of 0") << "zero" << QStringList{"错误的奖项设置：第1项每轮抽奖人数(0)应为大于0的整数。"};
    QTest::newRow("total not a number") << "word" << QStringList{"错误的奖项设置：一等奖:奖品1,x"};
}

void TestDrawEngine::startRefusesBadSettings()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, messages);
    ProgramFolder folder;
    if (setup != "nomobile" && setup != "none")
        Draw::WriteLines(Draw::MobileFile(), numbers(5));
    if (setup == "emptyini")
        folder.write("awardname.ini", "; nothing\r\n");
    else if (setup == "many")
        writeLevels({{3, 1, {}}, {3, 1, {}}});
    else if (setup == "black") {
        writeLevels({{4, 1, {}}});
        Draw::WriteLines(Draw::BlackFile(), numbers(2));
    } else if (setup == "zero")
        writeLevels({{2, 0, {}}});
    else if (setup == "word") {
        writeLevels({{2, 1, {}}});
        IniFile(Draw::LevelIni()).WriteString(Draw::LevelSection(1), "awardcount", "x");
    } else if (setup == "nomobile")
        writeLevels({{1, 1, {}}});

    DrawEngine engine;
    engine.Press();
    QCOMPARE(folder.takeMessages(), messages);
    QCOMPARE(engine.StateCaption(), QString("开始"));
    QVERIFY(!engine.Timer1()->isActive());
    if (setup == "emptyini")
        QVERIFY(!QFile::exists(Draw::LevelIni()));
}

void TestDrawEngine::redAndBlackLists()
{
    ProgramFolder folder;
    QStringList list = numbers(6);
    const QString redBlack = list.at(0), redMissing = "13900000000", black = list.at(1);
    list << black; // a blacklisted number twice
    list << list.at(2) << " " + list.at(3) + " " << "" << "abc"; // duplicates, blanks, junk
    Draw::WriteLines(Draw::MobileFile(), list);
    Draw::WriteLines(Draw::BlackFile(), {redBlack, black});
    // Level 2: red number also blacklisted, then one not taking part, then
    // one more red number; level 1: three red numbers for a round of two.
    Draw::WriteLines(Draw::RedFile(), {redBlack + ",2", redMissing + ",2", list.at(2) + ",1", list.at(3) + ",1",
                                       list.at(4) + ",1"});
    writeLevels({{2, 2, {}}, {2, 2, {}}});

    QRandomGenerator random(11);
    DrawEngine engine;
    engine.setRandom(&random);
    // The pool: each number once, less red and blacklisted numbers.
    engine.Press();
    QCOMPARE(engine.Pool().size(), 1);
    QCOMPARE(engine.Pool().first(), list.at(5));
    runToEnd(engine);
    const auto byLevel = winnersByLevel(engine.Results());
    // A blacklisted red number wins through its slot; a red number that does
    // not take part leaves its place to an ordinary draw.
    QCOMPARE(byLevel.value("二等奖:奖品2"), (QStringList{redBlack, list.at(5)}));
    // The first two red numbers of the level win; the third never does.
    QCOMPARE(byLevel.value("一等奖:奖品1"), (QStringList{list.at(2), list.at(3)}));
    QVERIFY(!engine.Winners().contains(black));
    QVERIFY(!engine.Winners().contains(list.at(4)));
}

void TestDrawEngine::firstWinnerIsTheNumberShown()
{
    ProgramFolder folder;
    Draw::WriteLines(Draw::MobileFile(), numbers(50));
    writeLevels({{3, 1, {}}});
    Draw::SetSwitch(Draw::NoShowX(), true);
    QRandomGenerator random(3);
    DrawEngine engine;
    engine.setRandom(&random);
    QCOMPARE(engine.StateCaption(), QString("开始"));
    QCOMPARE(engine.ButtonPicture(), QString("kaishi.bmp"));

    engine.Press();
    QVERIFY(engine.Timer1()->isActive());
    QCOMPARE(engine.StateCaption(), QString("停止"));
    QCOMPARE(engine.ButtonPicture(), QString("stop.bmp"));
    for (int i = 0; i < 5; ++i)
        engine.Tick();
    const QString shown = engine.ShownNumber();
    QCOMPARE(engine.FlickerText(), shown);
    engine.Press();
    QCOMPARE(engine.Winners(), QStringList{shown});
    QCOMPARE(engine.FlickerText(), shown);
    QCOMPARE(engine.StateCaption(), QString("继续"));
    QCOMPARE(engine.ButtonPicture(), QString("jixu.bmp"));
    QVERIFY(!engine.Timer1()->isActive());

    // A press straight after "继续", before any flicker step: the round still
    // stops on a number of the pool, never on the last winner.
    engine.Press();
    engine.Press();
    QCOMPARE(engine.Winners().size(), 2);
    QVERIFY(engine.Winners().at(1) != shown);
    QVERIFY(folder.takeMessages().isEmpty());
    engine.Press();
    engine.Press();
    QCOMPARE(engine.state(), DrawEngine::State::Finished);
    QCOMPARE(folder.takeMessages(), QStringList{"抽奖完毕"});
    // Finished, the button shows the picture of "停止", not that of "继续".
    QCOMPARE(engine.StateCaption(), QString("停止"));
    QCOMPARE(engine.ButtonPicture(), QString("stop.bmp"));
}

void TestDrawEngine::roundSmsCarriesFullNumbers()
{
    ProgramFolder folder;
    AccountSerial = "DEMO";
    Draw::WriteLines(Draw::MobileFile(), numbers(10));
    writeLevels({{2, 2, "恭喜中奖\r\n请到前台领奖"}, {1, 1, {}}});
    QStringList commands;
    QString reply = "#SENDSMS#SUC#<EOF>";
    DrawEngine engine;
    QRandomGenerator random(5);
    engine.setRandom(&random);
    engine.setHooks({[&](const QString &c) { commands << c; return reply; }, {}});

    // Level 2 has no text: no SMS.
    engine.Press();
    engine.Press();
    QVERIFY(commands.isEmpty());
    QVERIFY(folder.takeMessages().isEmpty());
    // Level 1: one command for the round, full numbers although the screen masks them.
    engine.Press();
    engine.Press();
    const QStringList round = engine.Winners().mid(1);
    QCOMPARE(commands, QStringList{"#SendSMS#args#DEMO#args#" + round.join(',') + "#args#恭喜中奖\r\n请到前台领奖<EOF>"});
    QVERIFY(engine.LeftList().contains("XXXX"));
    QCOMPARE(folder.takeMessages(), (QStringList{"发送短信成功", "抽奖完毕"}));

    // Any other reply is a failure; NoSend sends nothing.
    for (const QString &bad : {QString(""), QString("#SENDSMS#ERR#<EOF>"), QString("#SENDSMS#SUC#")}) {
        reply = bad;
        QVERIFY(engine.ArmSupplement(1).isEmpty());
        engine.Press();
        engine.Press();
        QCOMPARE(folder.takeMessages(), (QStringList{"发送短信失败", "抽奖完毕"}));
    }
    commands.clear();
    Draw::SetSwitch(Draw::NoSend(), true);
    QVERIFY(engine.ArmSupplement(2).isEmpty());
    engine.Press();
    engine.Press();
    QVERIFY(commands.isEmpty());
    QCOMPARE(folder.takeMessages(), QStringList{"抽奖完毕"});
}

void TestDrawEngine::roundSmsWithoutDatabase()
{
    // A program folder without the suite's database: no gateway settings, no
    // account. The round's SMS fails with its one message, at once.
    QTemporaryDir dir;
    SetAppDir(dir.path());
    MsgBox::setRecording(true);
    MsgBox::clearRecorded();
    AccountSerial = "DEMO";
    Draw::WriteLines(Draw::MobileFile(), numbers(5));
    writeLevels({{1, 1, "恭喜中奖"}});
    DrawEngine engine;
    engine.Press();
    engine.Press();
    QCOMPARE(engine.Winners().size(), 1);
    QStringList texts;
    for (const MsgBox::Shown &shown : MsgBox::recorded())
        texts << shown.text;
    QCOMPARE(texts, (QStringList{"发送短信失败", "抽奖完毕"}));
    MsgBox::clearRecorded();
}

void TestDrawEngine::longRoundsAreSplitAcrossCommands()
{
    const QStringList many = numbers(400);
    const QStringList commands = DrawSmsCommands("DEMO", many, "恭喜");
    QVERIFY(commands.size() > 1);
    QStringList sent;
    for (const QString &c : commands) {
        QVERIFY(ToGbk(c).size() <= 2047);
        QVERIFY(c.startsWith("#SendSMS#args#DEMO#args#") && c.endsWith("#args#恭喜<EOF>"));
        sent << c.section("#args#", 2, 2).split(',');
    }
    QCOMPARE(sent, many);
    // Texts that would change the command, or leave no room for a number, go nowhere.
    QVERIFY(DrawSmsCommands("DEMO", many, "a<EOF>b").isEmpty());
    QVERIFY(DrawSmsCommands("DEMO", many, QString(1100, QChar(0x5956))).isEmpty());
    QVERIFY(DrawSmsCommands("DEMO", {}, "x").isEmpty());
}

void TestDrawEngine::resultFileAndMaskedScreen()
{
    ProgramFolder folder;
    Draw::WriteLines(Draw::MobileFile(), {"13812345678", "13812345679", "13912345670"});
    writeLevels({{2, 2, {}}});
    IniFile(Draw::LevelIni()).WriteString(Draw::LevelSection(1), "awardname", "电视,冰箱");
    DrawEngine engine;
    QRandomGenerator random(1);
    engine.setRandom(&random);
    engine.Press();
    // A comma in the prize name changes nothing.
    QCOMPARE(engine.LevelText(), QString("一等奖:电视,冰箱"));
    QVERIFY(engine.FlickerText().contains("XXXX"));
    engine.Press();
    const QStringList w = engine.Winners();
    QCOMPARE(engine.Results(), (QStringList{"一等奖:电视,冰箱"} + w));
    QCOMPARE(folder.read("curMobile.txt"), ToGbk(engine.Results().join("\r\n") + "\r\n\r\n"));
    QCOMPARE(engine.LeftList(), "一等奖:电视,冰箱\n" + Draw::MaskNumber(w.at(0), false) + "\n" +
                                    Draw::MaskNumber(w.at(1), false));
    QVERIFY(engine.LeftListVisible());

    // Stacked display: the flicker label shows the round's winners, the left list is hidden.
    ProgramFolder second;
    Draw::WriteLines(Draw::MobileFile(), numbers(10));
    writeLevels({{3, 3, {}}});
    Draw::SetSwitch(Draw::IsNoLeft(), true);
    DrawEngine stacked;
    stacked.setRandom(&random);
    stacked.Press();
    QCOMPARE(stacked.FlickerText().split('\n').size(), 3);
    stacked.Press();
    QVERIFY(!stacked.LeftListVisible());
    QStringList shown;
    for (const QString &n : stacked.Winners())
        shown << Draw::MaskNumber(n, false);
    QCOMPARE(stacked.FlickerText(), shown.join('\n'));
}

void TestDrawEngine::supplementaryRounds()
{
    ProgramFolder folder;
    AccountSerial = "DEMO";
    Draw::WriteLines(Draw::MobileFile(), numbers(12));
    // Five levels, 1 winner each except level 3 with 2 in rounds of 1.
    writeLevels({{1, 1, "一"}, {1, 1, "二"}, {2, 1, "三"}, {1, 1, {}}, {1, 1, {}}});
    QStringList commands;
    DrawEngine engine;
    QRandomGenerator random(9);
    engine.setRandom(&random);
    engine.setHooks({[&](const QString &c) { commands << c; return QString("#SENDSMS#SUC#<EOF>"); }, {}});
    QString why;
    QVERIFY(!engine.CanSupplement(&why));
    QCOMPARE(why, QString("您还没进行抽奖,不能进行补充抽奖"));
    engine.Press();
    QVERIFY(!engine.CanSupplement(&why));
    QCOMPARE(why, QString("抽奖正在进行,不能进行补充抽奖"));
    // Levels 5 and 4, then the first round of level 3.
    for (int i = 0; i < 5; ++i)
        engine.Press();
    QCOMPARE(engine.LevelNumber(), 3);
    QCOMPARE(engine.Winners().size(), 3);
    QCOMPARE(engine.Pool().size(), 9);
    // Still to come: 1 of level 3, 1 of level 2, 1 of level 1 = 3; the pool keeps them.
    QCOMPARE(engine.ArmSupplement(7), QString("剩余的手机号数少于抽取个数，请重新输入"));
    QVERIFY(!engine.SupplementArmed());
    QCOMPARE(engine.ArmSupplement(6), QString());
    QCOMPARE(engine.StateCaption(), QString("继续"));
    commands.clear();
    engine.Press();
    engine.Press();
    QCOMPARE(engine.Winners().size(), 9);
    const QStringList extra = engine.Winners().mid(3);
    // One SMS for all the extra winners, with the level's text; "(补充)" only in the results.
    QCOMPARE(commands, QStringList{"#SendSMS#args#DEMO#args#" + extra.join(',') + "#args#三<EOF>"});
    QCOMPARE(engine.Results().mid(engine.Results().size() - 6).first(), extra.first() + "(补充)");
    QVERIFY(!engine.SupplementArmed());
    QCOMPARE(engine.StateCaption(), QString("继续"));
    QCOMPARE(engine.LevelNumber(), 3);
    // The event goes on to its end with every level drawn in full.
    runToEnd(engine);
    QCOMPARE(engine.Winners().size(), 12);
    QVERIFY(engine.Pool().isEmpty());
    folder.takeMessages();
    // After the end a supplementary round needs numbers left.
    QCOMPARE(engine.ArmSupplement(1), QString("剩余的手机号数少于抽取个数，请重新输入"));
}

void TestDrawEngine::savingAndClosingRules()
{
    ProgramFolder folder;
    Draw::WriteLines(Draw::MobileFile(), numbers(5));
    writeLevels({{2, 1, {}}});
    DrawEngine engine;
    QString why;
    QVERIFY(!engine.CanSave(&why));
    QCOMPARE(why, QString("您还没进行抽奖"));
    QVERIFY(!engine.HasUnsavedResults());
    engine.Press();
    QVERIFY(!engine.CanSave(&why));
    QCOMPARE(why, QString("抽奖正在进行，请完成后再保存"));
    QVERIFY(!engine.HasUnsavedResults()); // a level label alone is no result
    engine.Press();
    QVERIFY(engine.CanSave(&why));
    QVERIFY(engine.HasUnsavedResults());
    engine.MarkSaved();
    QVERIFY(!engine.HasUnsavedResults());
    engine.Press();
    engine.Press();
    QVERIFY(engine.HasUnsavedResults());
    QVERIFY(engine.CanSave(&why));
    // In full screen "抽奖完毕" is not shown.
    QCOMPARE(engine.state(), DrawEngine::State::Finished);
    folder.takeMessages();
    engine.setFullScreen(true);
    engine.Press();
    QVERIFY(folder.takeMessages().isEmpty());
}

void TestDrawEngine::seededDrawsRepeat()
{
    ProgramFolder folder;
    Draw::WriteLines(Draw::MobileFile(), numbers(100));
    writeLevels({{3, 1, {}}, {5, 2, {}}});
    QStringList first;
    for (int run = 0; run < 2; ++run) {
        QRandomGenerator random(2024);
        DrawEngine engine;
        engine.setRandom(&random);
        runToEnd(engine);
        if (run == 0)
            first = engine.Winners();
        else
            QCOMPARE(engine.Winners(), first);
    }
    QCOMPARE(first.size(), 8);
}

void TestDrawEngine::drawsAreFair()
{
    // Each of 10 numbers should win a 3-winner draw 3/10 of the time, the
    // first winner (the number shown) included. Chi-square with 9 degrees of
    // freedom over the wins of each number, against the 0.1% critical value.
    // Every draw rewrites its result file: the folder is kept in memory
    // where the system has such a place.
    ProgramFolder folder;
    const QString memory = "/dev/shm";
    const auto fast = QFileInfo(memory).isWritable() ? std::make_unique<QTemporaryDir>(memory + "/tst_drawengine-XXXXXX")
                                                     : std::make_unique<QTemporaryDir>();
    QVERIFY(fast->isValid());
    SetAppDir(fast->path());
    const QStringList list = numbers(10);
    Draw::WriteLines(Draw::MobileFile(), list);
    writeLevels({{3, 2, {}}});
    QRandomGenerator random(12345);
    QMap<QString, int> wins;
    QMap<QString, int> firstWins;
    const int draws = 2000;
    for (int d = 0; d < draws; ++d) {
        DrawEngine engine;
        engine.setRandom(&random);
        engine.Press();
        for (int t = 0; t < d % 4; ++t)
            engine.Tick();
        runToEnd(engine);
        for (const QString &w : engine.Winners())
            ++wins[w];
        ++firstWins[engine.Winners().first()];
    }
    folder.takeMessages();
    const auto chiSquare = [&](const QMap<QString, int> &counts, double expected) {
        double chi = 0;
        for (const QString &n : list) {
            const double diff = counts.value(n) - expected;
            chi += diff * diff / expected;
        }
        return chi;
    };
    const double critical = 27.877;
    QVERIFY2(chiSquare(wins, draws * 3.0 / 10) < critical, qPrintable(QString::number(chiSquare(wins, draws * 0.3))));
    QVERIFY(chiSquare(firstWins, draws / 10.0) < critical);
}

QTEST_MAIN(TestDrawEngine)
#include "tst_drawengine.moc"
