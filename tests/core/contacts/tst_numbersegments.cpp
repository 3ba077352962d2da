// The number segment generator: the digit rules as a table, range and prefix
// generation, and the file it writes.
#include "messagebox.h"
#include "core/contacts/numberarea.h"
#include "core/contacts/numbersegments.h"
#include "programfolder.h"

#include <QTest>

// Checks the generator that turns number templates into phone numbers and filters their last four
// digits by rules. A TSegmentTests value carries the rules: pattern flags indexed by a name's
// position in SegmentPatternNames(), plus exclusion and required-digit slots. PassesSegmentTests
// judges one four-digit ending against those rules, while GeneratePrefixes and GenerateRange build
// whole numbers and apply the same rules. Most counts here come from expanding one template whose
// last four places are '*', which gives 10,000 endings to filter. WriteSegmentFile then writes a
// list to SegmentFileName() in the program folder.
class TestNumberSegments : public QObject {
    Q_OBJECT

    static TSegmentTests pattern(const QString &name)
    {
        // Starts from default rules, under which all 10,000 endings pass (see digitRules), so only
        // the named pattern narrows the result.
        TSegmentTests t;
        // The flag is found by the name's position in SegmentPatternNames(), so each name in the
        // data table must be spelled exactly as that list has it.
        t.Rules.Patterns[size_t(SegmentPatternNames().indexOf(name))] = true;
        return t;
    }
    static int countEndings(const TSegmentTests &t)
    {
        // The template has four '*' places, so it expands to 10,000 numbers; the result is how
        // many of them the rules keep.
        return int(GeneratePrefixes({"1390592****"}, t).size());
    }

private slots:
    // Each pattern: some endings it keeps and leaves, and how many of the
    // 10,000 endings pass it alone.
    void patterns_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("count");
        QTest::newRow("AABB") << "AABB" << QStringList{"0011", "8899"} << QStringList{"9900", "1111", "1133"} << 9;
        QTest::newRow("?AAA") << "?AAA" << QStringList{"5222", "2222"} << QStringList{"2223"} << 100;
        QTest::newRow("??AA") << "??AA" << QStringList{"1233"} << QStringList{"1234"} << 1000;
        QTest::newRow("AAAA") << "AAAA" << QStringList{"7777"} << QStringList{"7778"} << 10;
        QTest::newRow("ABCD") << "ABCD" << QStringList{"1234", "6789"} << QStringList{"7890", "1235"} << 7;
        QTest::newRow("?ABC") << "?ABC" << QStringList{"9123"} << QStringList{"9890"} << 80;
        QTest::newRow("?AAB") << "?AAB" << QStringList{"1223"} << QStringList{"1990"} << 90;
        QTest::newRow("AAAB") << "AAAB" << QStringList{"1112"} << QStringList{"9990"} << 9;
        QTest::newRow("AAA?") << "AAA?" << QStringList{"3335"} << QStringList{"3353"} << 100;
        QTest::newRow("BAAA") << "BAAA" << QStringList{"4333"} << QStringList{"0999", "3444"} << 9;
        // AARR also keeps 5555, so the two pairs may be equal; 10 choices for each pair give 100.
        QTest::newRow("AARR") << "AARR" << QStringList{"1133", "5555"} << QStringList{"1213"} << 100;
        QTest::newRow("?AA?") << "?AA?" << QStringList{"1221"} << QStringList{"1212"} << 1000;
    }
    // Checks each example ending through PassesSegmentTests, naming any failing ending in the
    // message, then checks the full count through GeneratePrefixes, so the single-ending check and
    // the generator must agree.
    void patterns()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, left);
        QFETCH(int, count);
        const TSegmentTests t = pattern(name);
        for (const QString &e : kept)
            QVERIFY2(PassesSegmentTests(t, e), qPrintable(e));
        for (const QString &e : left)
            QVERIFY2(!PassesSegmentTests(t, e), qPrintable(e));
        QCOMPARE(countEndings(t), count);
    }

    // Exclusions, required digits (written together, with commas or blanks)
    // and two patterns at once.
    void digitRules()
    {
        // With no rule set nothing is filtered, and all 10,000 endings pass.
        TSegmentTests t;
        QCOMPARE(countEndings(t), 10000);
        t.Exclude[0] = true;
        t.ExcludeDigit[0] = "4";
        // One excluded digit removes a tenth: 10,000 becomes 9,000.
        QCOMPARE(countEndings(t), 9000);
        t.Exclude[3] = true;
        t.ExcludeDigit[3] = "0";
        // A second exclusion again removes a tenth, 9,000 × 0.9 = 8,100, which holds only if the
        // two slots act on different digit positions.
        QCOMPARE(countEndings(t), 8100);
        // Each of these endings holds one of the excluded digits, 0 or 4, so each fails.
        QVERIFY(!PassesSegmentTests(t, "0123"));
        QVERIFY(!PassesSegmentTests(t, "1234"));

        TSegmentTests r;
        r.Rules.Required[0] = true;
        r.Rules.RequiredDigits[0] = "8";
        // A required digit keeps one ending in ten: 1,000.
        QCOMPARE(countEndings(r), 1000);
        // Comma-separated, blank-separated and run-together lists must all parse to the same two
        // digits, which doubles the count to 2,000.
        for (const QString &digits : {QString("6,8"), QString("6 8"), QString("68")}) {
            r.Rules.RequiredDigits[0] = digits;
            QCOMPARE(countEndings(r), 2000);
            // 0006 passes and 0007 fails, so the required slot checks the position where these two
            // endings differ, their last digit.
            QVERIFY(PassesSegmentTests(r, "0006"));
            QVERIFY(!PassesSegmentTests(r, "0007"));
        }

        TSegmentTests two = pattern("AAAA");
        two.Rules.Patterns[size_t(SegmentPatternNames().indexOf("ABCD"))] = true;
        // 17 is 10 + 7: an ending passes if it matches either pattern, and no ending matches both.
        QCOMPARE(countEndings(two), 17);
    }

    void range_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("field");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<int>("count");
        // Ten numbers from the start, taking every third one: offsets 0, 3, 6 and 9, so 4 numbers.
        QTest::newRow("step 3 over 10") << "13900000000" << "10" << "3" << "" << 0
                                        << QStringList{"13900000000", "13900000003", "13900000006", "13900000009"}
                                        << 4;
        QTest::newRow("ten thousand") << "13900000000" << "10000" << "1" << "" << 0 << QStringList{"13900000000"}
                                      << 10000;
        // A blank start counts as empty; field is the input the error points at, which these rows
        // use as 0 for start, 1 for length and 2 for step.
        QTest::newRow("empty start") << " " << "10" << "1" << "起始号码不能为空" << 0 << QStringList{} << 0;
        QTest::newRow("short start") << "1390000000" << "10" << "1" << "起始号码长度应为11位" << 0 << QStringList{}
                                     << 0;
        QTest::newRow("empty length") << "13900000000" << "" << "1" << "生成数量不能为空" << 1 << QStringList{} << 0;
        QTest::newRow("empty step") << "13900000000" << "10" << "" << "生成步长不能为空" << 2 << QStringList{} << 0;
        QTest::newRow("step 0") << "13900000000" << "10" << "0" << "生成步长应大于0" << 2 << QStringList{} << 0;
        // A length beyond the stated cap of 1,000,000 is refused, even one too large for a 32-bit
        // integer.
        QTest::newRow("too many") << "13900000000" << "999999999999999" << "1"
                                  << "生成数量过大，一次最多生成1000000个号码" << 1 << QStringList{} << 0;
        // A length of 0 is no error: the call succeeds and gives no numbers.
        QTest::newRow("nothing") << "13900000000" << "0" << "1" << "" << 0 << QStringList{} << 0;
    }
    void range()
    {
        QFETCH(QString, start);
        QFETCH(QString, length);
        QFETCH(QString, step);
        QFETCH(QString, error);
        QFETCH(int, field);
        QFETCH(QStringList, first);
        QFETCH(int, count);
        QStringList numbers;
        QString shown;
        // -1 is no field index, so an error reported without setting the focus would fail the
        // comparison below.
        int focus = -1;
        // The return value must be true exactly when no error text is expected.
        QCOMPARE(GenerateRange(start, length, step, TSegmentTests(), &numbers, &shown, &focus), error.isEmpty());
        QCOMPARE(shown, error);
        if (!error.isEmpty())
            QCOMPARE(focus, field);
        QCOMPARE(numbers.size(), count);
        // mid compares only as many leading numbers as the row lists; for an error row both lists
        // are empty.
        QCOMPARE(numbers.mid(0, first.size()), first);
    }

    // The exclusion applies to the 8th to 11th digits in range mode; two
    // prefixes give the first one's numbers first; the file is "phone" plus CR LF lines.
    void filesAndPrefixes()
    {
        ProgramFolder folder;
        QVERIFY(folder.ok());
        TSegmentTests t;
        t.Exclude[0] = true;
        t.ExcludeDigit[0] = "4";
        QStringList numbers;
        QString error;
        int field = 0;
        // Range mode over 13900000000 to 13900009999 keeps 9,000 numbers with one excluded digit,
        // the same count digitRules gets for the four-digit endings.
        QVERIFY(GenerateRange("13900000000", "10000", "1", t, &numbers, &error, &field));
        QCOMPARE(numbers.size(), 9000);
        const QStringList both = GeneratePrefixes({"1390592****", "1300100****"}, TSegmentTests());
        QCOMPARE(both.size(), 20000);
        // Each template gives its 10,000 numbers in turn and in ascending order, so index 10,000
        // is the second template's first number.
        QCOMPARE(both.first(), QStringLiteral("13905920000"));
        QCOMPARE(both.at(10000), QStringLiteral("13001000000"));
        QVERIFY(WriteSegmentFile({"13900000000", "13900000001"}));
        QCOMPARE(folder.read(SegmentFileName()), QByteArray("phone\r\n13900000000\r\n13900000001\r\n"));
        // An empty list still writes the header line, replacing the earlier file.
        QVERIFY(WriteSegmentFile({}));
        QCOMPARE(folder.read(SegmentFileName()), QByteArray("phone\r\n"));
    }
};

QTEST_MAIN(TestNumberSegments)
#include "tst_numbersegments.moc"
