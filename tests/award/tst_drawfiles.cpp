// The draw's files and the rules of its settings dialogs; participants from
// received SMS in a fixture database.
#include "award/engine/drawfiles.h"
#include "award/engine/drawparticipants.h"
#include "gbk.h"
#include "inifile.h"
#include "programfolder.h"

#include <QTest>

// Each private slot is one QtTest case. A slot ending in _data supplies rows that QFETCH and QTEST
// read by column name in the slot of the same name without the suffix.
class TestDrawFiles : public QObject {
    Q_OBJECT
private slots:
    void levelLabels_data();
    void levelLabels();
    void multiLineSmsSurvives();
    void maskingAndSwitches_data();
    void maskingAndSwitches();
    void fontStyles();
    void savingLevels();
    void rules();
    void redLines_data();
    void redLines();
    void distinctNumbers();
    void receivedSenders();
};

// Each row writes a bursary, an awardname and possibly an awardcount into section 第1项, then gives
// the expected label, total and ok flag. Blanks inside both names are dropped, so "一 等 奖" with "电
// 视" gives "一等奖:电视". An all-blank pair gives an empty label. A prize alone keeps its colon (":x"),
// and a comma in the prize stays. With no awardcount key the total is 0 and ok is false.
void TestDrawFiles::levelLabels_data()
{
    QTest::addColumn<QString>("bursary");
    QTest::addColumn<QString>("awardname");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("ok");
    QTest::newRow("blanks removed") << "一 等 奖" << "电 视" << "1" << "一等奖:电视" << 1 << true;
    QTest::newRow("both blank") << " " << "" << "3" << "" << 3 << true;
    QTest::newRow("prize only") << " " << "x" << "2" << ":x" << 2 << true;
    QTest::newRow("comma in the prize") << "一等奖" << "电视,冰箱" << "2" << "一等奖:电视,冰箱" << 2 << true;
    QTest::newRow("total missing") << "一等奖" << "电视" << "" << "一等奖:电视" << 0 << false;
}

void TestDrawFiles::levelLabels()
{
    QFETCH(QString, bursary);
    QFETCH(QString, awardname);
    QFETCH(QString, total);
    ProgramFolder folder;
    IniFile ini(Draw::LevelIni());
    ini.WriteString("第1项", "bursary", bursary);
    ini.WriteString("第1项", "awardname", awardname);
    // The total is written only when the row gives one, so the "total missing" row reads a section
    // that has no awardcount key at all.
    if (!total.isEmpty())
        ini.WriteString("第1项", "awardcount", total);
    const Draw::LevelLabel label = Draw::ReadLevelLabel(1);
    QTEST(label.label, "label");
    QTEST(label.total, "count");
    QTEST(label.ok, "ok");
}

void TestDrawFiles::multiLineSmsSurvives()
{
    ProgramFolder folder;
    // The text has CRLF breaks, a backslash, and lines shaped like an ini section header and key.
    // Saving and reading it back must return exactly this string.
    const QString sms = "恭喜您中奖\r\n请带身份证\\到前台\r\n[第2项]\r\nawardcount=0";
    QList<Draw::LevelText> levels{{"一等奖", "电视", sms}, {"二等奖", "冰箱", ""}};
    // Both switch arguments are false. An empty message means the save was accepted.
    QVERIFY(Draw::SaveLevels(levels, false, false).message.isEmpty());
    QCOMPARE(Draw::ReadLevelText(1).smscontent, sms);
    // The text's lines stay inside their key: no stray section or key.
    QCOMPARE(IniFile(Draw::LevelIni()).ReadSections(), (QStringList{"第1项", "第2项"}));
    // Level 2 keeps its default total of "2", so the "awardcount=0" inside level 1's text did not
    // become a key of level 2.
    QCOMPARE(Draw::ReadAwardCount(2), QString("2"));
    // A literal backslash followed by "n" survives encoding and decoding. User text that contains
    // that sequence is not turned into a real line break.
    QCOMPARE(Draw::DecodeIniText(Draw::EncodeIniText("a\\nb")), QString("a\\nb"));
}

void TestDrawFiles::maskingAndSwitches_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("setValue");
    QTest::addColumn<QString>("shown");
    // An empty "set" value and "0" both leave the switch off, so the number is masked as first
    // three digits, "XXXX", then last four digits. Only "1" shows it in full.
    QTest::newRow("masked") << "13812345678" << "" << "138XXXX5678";
    QTest::newRow("zero is off") << "13812345678" << "0" << "138XXXX5678";
    QTest::newRow("shown in full") << "13812345678" << "1" << "13812345678";
    // With five digits the kept parts overlap: "123" + "XXXX" + "2345" gives "123XXXX2345".
    QTest::newRow("short overlaps") << "12345" << "" << "123XXXX2345";
}

void TestDrawFiles::maskingAndSwitches()
{
    QFETCH(QString, number);
    QFETCH(QString, setValue);
    ProgramFolder folder;
    // The switch is written straight into its ini section, bypassing SetSwitch. This shows the raw
    // stored value is what SwitchOn reads.
    IniFile(Draw::SwitchIni()).WriteString("NoShowX", "set", setValue);
    // The second argument of MaskNumber is whether the number is shown whole. It is true only when
    // NoShowX is on.
    QTEST(Draw::MaskNumber(number, Draw::SwitchOn(Draw::NoShowX())), "shown");
    // SetSwitch stores "1" under the switch's own section and key "set". Setting it false
    // afterwards makes SwitchOn report off again.
    Draw::SetSwitch(Draw::IsPop(), true);
    QCOMPARE(IniFile(Draw::SwitchIni()).ReadString("IsPop", "set"), QString("1"));
    Draw::SetSwitch(Draw::IsPop(), false);
    QVERIFY(!Draw::SwitchOn(Draw::IsPop()));
}

void TestDrawFiles::fontStyles()
{
    // The style text is a bracketed, comma-separated list of fs names. Names that are absent are
    // false, and "[]" means no style at all.
    const Draw::FontStyles some = Draw::ParseStyleText("[fsItalic,fsUnderline]");
    QVERIFY(!some.bold && some.italic && some.underline && !some.strikeOut);
    const Draw::FontStyles none = Draw::ParseStyleText("[]");
    QVERIFY(!none.bold && !none.italic && !none.underline && !none.strikeOut);
    // The aggregate order is bold, italic, underline, strikeOut. {true, true, false, true}
    // therefore writes the three set names in that order and leaves out fsUnderline.
    QCOMPARE(Draw::StyleText({true, true, false, true}), QString("[fsBold,fsItalic,fsStrikeOut]"));
    QCOMPARE(Draw::StyleText({}), QString("[]"));
}

void TestDrawFiles::savingLevels()
{
    ProgramFolder folder;
    // Builds the eight level slots of the dialog. A named level gets the prize "奖品", and a blank
    // name gets no prize. The list is padded with empty entries up to eight.
    const auto levels = [](const QStringList &names) {
        QList<Draw::LevelText> list;
        for (const QString &n : names)
            list.append({n, n.isEmpty() ? QString() : "奖品", {}});
        while (list.size() < 8)
            list.append(Draw::LevelText{});
        return list;
    };
    // Level 1 must be named.
    Draw::SaveProblem p = Draw::SaveLevels(levels({}), true, false);
    QCOMPARE(p.message, QString("第1项不能为空"));
    QVERIFY(Draw::SwitchOn(Draw::NoSend())); // the switches are written first
    // A gap stops the save after level 1.
    p = Draw::SaveLevels(levels({"一等奖", "", "三等奖"}), false, false);
    QCOMPARE(p.message, QString("第2项不能为空,请顺序添加各个奖项"));
    QCOMPARE(p.level, 2);
    QCOMPARE(IniFile(Draw::LevelIni()).ReadSections(), QStringList{"第1项"});
    // Levels 1-5 then 1-3: sections 4-8 are erased; first saves get the defaults.
    QVERIFY(Draw::SaveLevels(levels({"a", "b", "c", "d", "e"}), false, true).message.isEmpty());
    QCOMPARE(Draw::LevelSectionCount(), 5);
    QCOMPARE(Draw::ReadAwardCount(4), QString("4"));
    QCOMPARE(Draw::ReadPerRound(4), QString("2"));
    QVERIFY(Draw::SwitchOn(Draw::NoShowX()));
    // Stands in for the rules dialog changing level 2's total to 9. The next save, with only three
    // levels, must not reset it.
    IniFile(Draw::LevelIni()).WriteString("第2项", "awardcount", "9");
    QVERIFY(Draw::SaveLevels(levels({"a", "b", "c"}), false, false).message.isEmpty());
    QCOMPARE(Draw::LevelSectionCount(), 3);
    // A later save keeps what the rules dialog set.
    QCOMPARE(Draw::ReadAwardCount(2), QString("9"));
    // Every default total is a whole number of default rounds, for example level 4: 4 % 2 == 0.
    for (int n = 1; n <= 8; ++n)
        QVERIFY(Draw::DefaultAwardCount(n) % Draw::DefaultPerRound(n) == 0);
}

void TestDrawFiles::rules()
{
    ProgramFolder folder;
    // Rounds are the total divided by the per-round count, rounded up: 7/2 gives 4, 6/2 gives 3,
    // 1/3 gives 1. A per-round count of zero or a non-number, or an empty total, gives no text.
    QCOMPARE(Draw::RoundsText("7", "2"), QString("共抽4轮"));
    QCOMPARE(Draw::RoundsText("6", "2"), QString("共抽3轮"));
    QCOMPARE(Draw::RoundsText("1", "3"), QString("共抽1轮"));
    QCOMPARE(Draw::RoundsText("5", "0"), QString());
    QCOMPARE(Draw::RoundsText("5", "x"), QString());
    QCOMPARE(Draw::RoundsText("", "1"), QString());

    // Only levels 1 and 3 are named, so level 2 has no section when the rules are saved.
    IniFile ini(Draw::LevelIni());
    ini.WriteString("第1项", "bursary", "一等奖");
    ini.WriteString("第3项", "bursary", "三等奖");
    QStringList skipped;
    // Level 2's entry is skipped with its own note in skipped and is not written, so no 第2项
    // section is created. Level 3's empty per-round count becomes the returned problem. Level 1 is
    // still saved with total 2.
    Draw::SaveProblem p = Draw::SaveRules({"2", "5", "3"}, {"1", "5", ""}, &skipped);
    QCOMPARE(p.message, QString("请设置三等奖及每轮抽奖人数"));
    QCOMPARE(skipped, QStringList{"请先设置第二个奖项，然后再设置规则"});
    QCOMPARE(Draw::ReadAwardCount(1), QString("2"));
    QVERIFY(!ini.SectionExists("第2项"));
    // A round of 0 or a negative total is refused.
    p = Draw::SaveRules({"2", "", "3"}, {"1", "", "0"});
    QCOMPARE(p.message, QString("第3项的人数应为整数，每轮至少抽1人"));
    p = Draw::SaveRules({"-1"}, {"1"});
    QCOMPARE(p.level, 1);
    // Total 7 with 2 per round for level 3 is accepted, and the per-round count is stored.
    QVERIFY(Draw::SaveRules({"2", "", "7"}, {"1", "", "2"}).message.isEmpty());
    QCOMPARE(Draw::ReadPerRound(3), QString("2"));

    // The expected 3 is the four participant lines less the one blacklist line. "9" itself is not
    // one of the participants.
    Draw::WriteLines(Draw::MobileFile(), {"1", "2", "3", "4"});
    Draw::WriteLines(Draw::BlackFile(), {"9"});
    QCOMPARE(Draw::RulesParticipantCount(), 3);
}

void TestDrawFiles::redLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("caret");
    // line is the index of the reported bad line, or -1 when every line passes, and caret is the
    // column given for it. "x,12" passes, so only the level after the comma must be a number.
    QTest::newRow("good") << QStringList{"13888888888,1", "x,12"} << -1 << 0;
    // The caret sits just after the number part: column 11 for an 11-digit number, which is the
    // end of the line when there is no comma and the comma itself otherwise.
    QTest::newRow("no comma") << QStringList{"13888888888,1", "13888888888"} << 1 << 11;
    QTest::newRow("letter level") << QStringList{"13888888888,a", "13888888888,2"} << 0 << 11;
    QTest::newRow("last first") << QStringList{"1", "2,"} << 1 << 1;
}

void TestDrawFiles::redLines()
{
    QFETCH(QStringList, lines);
    const Draw::RedLineProblem problem = Draw::CheckRedLines(lines);
    QTEST(problem.line, "line");
    // The caret is only meaningful when a line was reported.
    if (problem.line >= 0)
        QTEST(problem.caret, "caret");
    ProgramFolder folder;
    // ReadRedList drops lines whose level is not a number or that lack a comma. It trims blanks
    // around the number, so "13800000002 , 1" gives number "13800000002" at level 1.
    Draw::WriteLines(Draw::RedFile(), {"13800000001,2", "13800000002 , 1", "13800000003,x", "13800000004"});
    const QList<Draw::RedEntry> red = Draw::ReadRedList();
    QCOMPARE(red.size(), 2);
    QCOMPARE(red.at(1).number, QString("13800000002"));
    QCOMPARE(red.at(1).level, 1);
    // A line counts only if it equals a whole participant entry. "13" is a prefix of both entries
    // and is still refused.
    QVERIFY(Draw::IsParticipantLine("138", {"137", "138"}));
    QVERIFY(!Draw::IsParticipantLine("13", {"137", "138"}));
}

void TestDrawFiles::distinctNumbers()
{
    ProgramFolder folder;
    // Entries are trimmed, empty ones dropped, and duplicates removed keeping first-seen order.
    // Leading zeros stay, as in "0755123".
    QCOMPARE(Draw::DistinctNumbers({"0755123", "138", "", "0755123", " 138 ", "139"}),
             (QStringList{"0755123", "138", "139"}));
    // The saved file holds the distinct numbers, each ended by CRLF.
    QVERIFY(Draw::SaveParticipants({"138", "", "138", "0139"}));
    QCOMPARE(folder.read("mobile.txt"), QByteArray("138\r\n0139\r\n"));
    // An empty list still succeeds and leaves mobile.txt present but empty.
    QVERIFY(Draw::SaveParticipants({}));
    QVERIFY(QFile::exists(Draw::MobileFile()));
    QCOMPARE(folder.read("mobile.txt"), QByteArray());
}

void TestDrawFiles::receivedSenders()
{
    ProgramFolder folder;
    // Received messages (type 2) and one sent message (type 1), each with its child row.
    const QList<QPair<QString, QString>> rows{
        {"13800000001", "2026-05-01 09:59:59"}, // before the window
        {"13800000002", "2026-05-01 10:00:00"}, // first second of the window
        {"13800000003", "2026-05-01 11:00:00"},
        {"13800000003", "2026-05-01 11:05:00"},
        {"13800000003", "2026-05-01 11:30:10"},
        {"13800000004", "2026-05-01 12:30:45"}, // inside the end minute
        {"13800000005", "2026-05-01 12:31:00"}, // after the window
    };
    // Each message's id is shared by its tSMSLists row and its tSMSListsChild row.
    int id = 0;
    for (const auto &row : rows) {
        ++id;
        QVERIFY(execAll({QString("insert into tSMSLists (SMSId, MobilePhone, SMSContent, Sendtime, SMSType) "
                                 "values (%1, '%2', 'A', '%3', 2)")
                             .arg(id)
                             .arg(row.first, row.second),
                         QString("insert into tSMSListsChild (smsId, phone) values (%1, '%2')").arg(id).arg(row.first)}));
    }
    // Id 99 falls inside the window but is type 1, so it must not be listed. The two contacts
    // share 13800000003.
    QVERIFY(execAll({"insert into tSMSLists (SMSId, MobilePhone, Sendtime, SMSType) values (99, '13900000000', "
                     "'2026-05-01 11:00:00', 1)",
                     "insert into tSMSListsChild (smsId, phone) values (99, '13900000000')",
                     // Two contacts sharing a number do not repeat its messages.
                     "insert into TableContacts (ContactName, ContactMobil1) values ('甲', '13800000003')",
                     "insert into TableContacts (ContactName, ContactMobil1) values ('乙', '13800000003')"}));
    // The window starts at 10:00:00 inclusive. Its end minute 12:30 is inclusive to its last
    // second, so 12:30:45 is listed and 12:31:00 is not.
    const QDateTime from(QDate(2026, 5, 1), QTime(10, 0));
    const QDateTime to(QDate(2026, 5, 1), QTime(12, 30));
    bool ok = false;
    // The newest message comes first, with one entry per message. 13800000003 therefore appears
    // three times and is not multiplied by its two contacts.
    QCOMPARE(Draw::ReceivedSenders(from, to, &ok),
             (QStringList{"13800000004", "13800000003", "13800000003", "13800000003", "13800000002"}));
    QVERIFY(ok);

    // Appended after what mobile.txt holds, duplicates included.
    Draw::WriteLines(Draw::MobileFile(), {"13700000000"});
    // One existing line plus the five senders in the window gives 6 lines, with the repeats kept.
    QVERIFY(Draw::AppendReceivedSenders(from, to));
    QCOMPARE(Draw::ReadLines(Draw::MobileFile()).size(), 6);
    // A window that matches nothing rewrites the file with its old lines.
    QVERIFY(Draw::AppendReceivedSenders(from.addYears(-1), to.addYears(-1)));
    QCOMPARE(Draw::ReadLines(Draw::MobileFile()).size(), 6);
}

QTEST_MAIN(TestDrawFiles)
#include "tst_drawfiles.moc"
