// Text, number and message-part routines, text files, the daily log and the
// sort with progress.
#include "appfiles.h"
#include "data/appglobals.h"
#include "gbk.h"
#include "data/textroutines.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// Repeated to build all-Chinese texts whose QString size equals their character count, so
// QString(71, Han) is 71 characters and 71 QChars.
const QChar Han(0x77ED); // "短", two GBK bytes
// Its QString size is 2 but the message routines count it as one character, which lets the split
// and truncate rows check that the pair is never broken apart.
const QString Emoji = QStringLiteral("\U0001F600"); // outside GBK, a surrogate pair

// Returns the marker "<missing>" instead of an empty array when the file cannot be opened, so a
// file that was never created cannot match empty expected bytes and shows plainly in a failed
// QCOMPARE.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The value of an environment variable; a null array when it is not set.
QByteArray SavedVariable(const char *name)
{
    // RestoreVariable takes a null array to mean "unset", so the unset case must come back null
    // here.
    return qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray();
}

// Puts an environment variable back as SavedVariable found it: a null value removes it, and any
// other value is set again.
void RestoreVariable(const char *name, const QByteArray &value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

// Qt Test runs each private slot as a test function, feeding a slot with the rows of the *_data
// slot of the same name; init and cleanup wrap every run to reset the globals the tests change
// (SmsLength, TraceLogOn, the app dir and the proxy variables).
class TestTextRoutines : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void charCount_data();
    void charCount();
    void splitByLength_data();
    void splitByLength();
    void smsAndPhsPartsFollowTheirLengths();
    void splitString_data();
    void splitString();
    void truncateChars_data();
    void truncateChars();

    void isPhoneNumber_data();
    void isPhoneNumber();
    void pinyinInitial_data();
    void pinyinInitial();

    void textFiles();
    void dailyLogStampAndName();
    void dailyLogAppendsGbkLines();
    void dailyLogHeld();

    void sortMatchesByteOrder();
    void sortStop_data();
    void sortStop();
    void sortShortLists();

    void systemProxy_data();
    void systemProxy();

private:
    // Value of http_proxy before the test, kept because systemProxy overwrites it; a null array
    // means it was unset.
    QByteArray savedProxyLower_;
    QByteArray savedProxyUpper_;
};

// Runs before each test function, and before each of its data rows, so every run starts from the
// same globals.
void TestTextRoutines::init()
{
    // 70 is the part length the splitByLength rows and the first case of
    // smsAndPhsPartsFollowTheirLengths expect; that test changes it to 10.
    SmsLength = 70;
    TraceLogOn = false;
    savedProxyLower_ = SavedVariable("http_proxy");
    savedProxyUpper_ = SavedVariable("HTTP_PROXY");
}

// Runs after every test function, so a changed SmsLength, an enabled trace log or a set app dir
// does not reach the next test.
void TestTextRoutines::cleanup()
{
    SmsLength = 70;
    TraceLogOn = false;
    // An empty app dir undoes the daily-log tests' SetAppDir calls, whose temporary directories
    // have been removed by now.
    SetAppDir(QString());
    RestoreVariable("http_proxy", savedProxyLower_);
    RestoreVariable("HTTP_PROXY", savedProxyUpper_);
}

// ---- Characters and message parts -----------------------------------------

void TestTextRoutines::charCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    // Marks rows whose text GBK can encode; only those get the byte-rule cross-check below.
    QTest::addColumn<bool>("inGbk");

    QTest::newRow("empty") << QString() << 0 << true;
    QTest::newRow("ascii") << QStringLiteral("abc 123") << 7 << true;
    QTest::newRow("chinese") << QStringLiteral("短信群发") << 4 << true;
    QTest::newRow("mixed") << QStringLiteral("a短b信，c") << 6 << true;
    QTest::newRow("GBK extension and euro") << QStringLiteral("丂€") << 2 << true;
    // Two QChars but one character; GBK cannot encode it, so the row skips the byte check.
    QTest::newRow("emoji counts one") << QStringLiteral("a") + Emoji + QStringLiteral("b") << 3 << false;
}

void TestTextRoutines::charCount()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QFETCH(bool, inGbk);
    QCOMPARE(SmsCharCount(text), expected);
    if (inGbk) {
        // The GBK byte rule: a lead byte takes its trail byte along.
        const QByteArray bytes = ToGbk(text);
        // Counts characters again from the GBK bytes: "a短b" is a, a lead and trail byte, then b,
        // so three steps.
        int byByteRule = 0;
        for (qsizetype i = 0; i < bytes.size(); ++byByteRule)
            i += IsGbkLeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size() ? 2 : 1;
        QCOMPARE(byByteRule, expected);
    }
}

void TestTextRoutines::splitByLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("partChars");

    QTest::newRow("71 chinese") << QString(71, Han) << 70 << QList<int>{70, 1};
    QTest::newRow("140 ascii") << QString(140, QLatin1Char('a')) << 70 << QList<int>{70, 70};
    QTest::newRow("exactly 70") << QString(70, Han) << 70 << QList<int>{70};
    // Each "a短" is two characters, so 40 repeats are 80: one part of 70, then 10.
    QTest::newRow("mixed") << QStringLiteral("a短").repeated(40) << 70 << QList<int>{70, 10};
    // 120 digits at 56 per part: 56 + 56 = 112, leaving 8.
    QTest::newRow("phs size 56") << QString(120, QLatin1Char('9')) << 56 << QList<int>{56, 56, 8};
    // A size of 66 leaves room for a signature: 100 characters become 66 and 34.
    QTest::newRow("less a signature") << QString(100, Han) << 70 - 4 << QList<int>{66, 34};
    // At size 2 two emoji fill the first part and the third goes whole to the second, never half a
    // pair.
    QTest::newRow("emoji never split") << Emoji.repeated(3) << 2 << QList<int>{2, 1};
    QTest::newRow("empty") << QString() << 70 << QList<int>{};
    QTest::newRow("size 0 adds nothing") << QStringLiteral("abc") << 0 << QList<int>{};
    QTest::newRow("negative size adds nothing") << QStringLiteral("abc") << -5 << QList<int>{};
}

void TestTextRoutines::splitByLength()
{
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(QList<int>, partChars);

    // The list starts with one entry so the test can see that SplitByLength appends after it
    // rather than replacing it.
    QStringList parts{QStringLiteral("kept")};
    SplitByLength(text, parts, size);

    QCOMPARE(parts.takeFirst(), QStringLiteral("kept"));
    QList<int> counts;
    for (const QString &part : parts)
        counts.append(SmsCharCount(part));
    QCOMPARE(counts, partChars);
    // With a size of 0 or less nothing is added, so the join would be empty and cannot equal the
    // text.
    if (size > 0)
        QCOMPARE(parts.join(QString()), text);
}

void TestTextRoutines::smsAndPhsPartsFollowTheirLengths()
{
    QStringList parts;
    // SplitSmsParts splits by the global SmsLength, 70 here, while SplitPhsParts below splits by
    // PhsSmsLength.
    SplitSmsParts(QString(71, Han), parts);
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(0).size(), 70);

    parts.clear();
    SplitPhsParts(QString(57, Han), parts);
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(0).size(), PhsSmsLength);

    parts.clear();
    SmsLength = 10;
    // SmsLength is read at call time: 25 characters at 10 per part give 10, 10 and 5.
    SplitSmsParts(QString(25, QLatin1Char('x')), parts);
    QCOMPARE(parts.size(), 3);
}

void TestTextRoutines::splitString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("expected");

    // Empty text yields no pieces at all, while a lone separator yields two empty ones.
    QTest::newRow("empty text") << QString() << "," << QStringList{};
    QTest::newRow("no separator") << "a" << "," << QStringList{"a"};
    QTest::newRow("three pieces") << "a,b,c" << "," << QStringList{"a", "b", "c"};
    QTest::newRow("doubled") << "a,,b" << "," << QStringList{"a", "", "b"};
    QTest::newRow("leading") << ",a" << "," << QStringList{"", "a"};
    QTest::newRow("trailing") << "a," << "," << QStringList{"a", ""};
    QTest::newRow("separator only") << "," << "," << QStringList{"", ""};
    QTest::newRow("word separator") << "a#args#b#args#" << "#args#" << QStringList{"a", "b", ""};
    // The search resumes after each separator it finds: "aa" matches at 0, leaving "a", and the
    // overlap at 1 is not matched.
    QTest::newRow("overlapping separator") << "aaa" << "aa" << QStringList{"", "a"};
    QTest::newRow("case-sensitive") << "aXbxc" << "x" << QStringList{"aXb", "c"};
    // An empty separator never splits; the whole text comes back as one piece.
    QTest::newRow("empty separator") << "ab" << "" << QStringList{"ab"};
}

void TestTextRoutines::splitString()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(QStringList, expected);
    QCOMPARE(SplitString(text, separator), expected);
}

void TestTextRoutines::truncateChars_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");

    QTest::newRow("shorter than n") << "短信" << 5 << "短信";
    QTest::newRow("cut chinese") << "短信息" << 2 << "短信";
    QTest::newRow("cut mixed") << "a短b信" << 3 << "a短b";
    // The limit counts characters, so n = 1 keeps both QChars of the emoji rather than half the
    // pair.
    QTest::newRow("emoji kept whole") << Emoji + "a" << 1 << Emoji;
    QTest::newRow("zero") << "abc" << 0 << "";
    QTest::newRow("negative") << "abc" << -1 << "";
    QTest::newRow("empty") << "" << 3 << "";
}

void TestTextRoutines::truncateChars()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(TruncateChars(text, n), expected);
}

// ---- Numbers and names ------------------------------------------------------

void TestTextRoutines::isPhoneNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    // Eleven-digit mobiles are accepted with the 139, 150 and 186 prefixes, while 149 and 177 are
    // refused.
    QTest::newRow("139 mobile") << "13912345678" << true;
    QTest::newRow("150 mobile") << "15012345678" << true;
    QTest::newRow("186 mobile") << "18612345678" << true;
    QTest::newRow("149 not accepted") << "14912345678" << false;
    QTest::newRow("177 not accepted") << "17712345678" << false;
    // Numbers that start with 0 are accepted at 11 or 12 digits, but not at 10.
    QTest::newRow("11 digits from 0") << "01012345678" << true;
    QTest::newRow("12 digits from 010") << "010123456789" << true;
    QTest::newRow("10 digits from 0") << "0101234567" << false;
    QTest::newRow("12 digits from 1") << "139123456789" << false;
    QTest::newRow("10 digits and a letter") << "1391234567a" << false;
    QTest::newRow("10 digits mobile") << "1391234567" << false;
    QTest::newRow("leading blank") << " 1391234567" << false;
    // Only ASCII digits count; full-width digits are refused.
    QTest::newRow("full-width digits") << "１３９１２３４５６７８" << false;
    QTest::newRow("empty") << "" << false;
}

void TestTextRoutines::isPhoneNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(IsPhoneNumber(text), expected);
}

void TestTextRoutines::pinyinInitial_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Characters named by their GBK code.
    QTest::newRow("45217 first A") << "啊" << "A";
    // Row names give each character's GBK code in decimal; pairs such as 45252/45253 and
    // 53640/53641 sit on either side of a letter border.
    QTest::newRow("45252 last A") << "澳" << "A";
    QTest::newRow("45253 first B") << "芭" << "B";
    QTest::newRow("54725 Z with more text") << "张三" << "Z";
    QTest::newRow("55289 last Z") << "座" << "Z";
    QTest::newRow("55457 after the table") << "亍" << " ";
    QTest::newRow("53640 last X") << "褕" << "X";
    // Codes 53641 through 53688 belong to no letter and give a blank.
    QTest::newRow("53641 gap start") << "褖" << " ";
    QTest::newRow("53688 gap end") << "迅" << " ";
    QTest::newRow("53689 first Y") << "压" << "Y";
    QTest::newRow("GBK extension") << "丂" << " ";
    QTest::newRow("lower-case letter") << "abc" << "a";
    QTest::newRow("upper-case letter") << "Zoe" << "Z";
    // ASCII characters from 'A' through 'z' come back as they are, "[" and "`" included, while "@"
    // and "{" just outside that range give a blank.
    QTest::newRow("bracket between Z and a") << "[x" << "[";
    QTest::newRow("backquote") << "`" << "`";
    QTest::newRow("brace after z") << "{" << " ";
    QTest::newRow("at sign before A") << "@" << " ";
    QTest::newRow("digit") << "8" << " ";
    QTest::newRow("emoji") << Emoji << " ";
    // Empty text gives an empty string, not a blank.
    QTest::newRow("empty") << "" << "";
}

void TestTextRoutines::pinyinInitial()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PinyinInitial(text), expected);
}

// ---- Text files and logs -------------------------------------------------------

void TestTextRoutines::textFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    const QString single = dir.filePath(QStringLiteral("single.txt"));
    WriteTextFile(QStringLiteral("旧的内容"), single);
    // The second write replaces the first text instead of appending, and the file holds GBK bytes
    // ending in CR LF.
    WriteTextFile(QStringLiteral("新"), single);
    QCOMPARE(ReadFile(single), ToGbk(QStringLiteral("新\r\n")));

    const QString lines = dir.filePath(QStringLiteral("lines.txt"));
    AppendTextLine(QStringLiteral("a"), lines);
    AppendTextLine(QStringLiteral("短信"), lines);
    QCOMPARE(ReadFile(lines), ToGbk(QStringLiteral("a\r\n短信\r\n")));

    const QString trace = dir.filePath(QStringLiteral("log.txt"));
    AppendLog(QStringLiteral("off"), trace);
    // With TraceLogOn false, AppendLog does not even create the file.
    QVERIFY(!QFileInfo::exists(trace));
    TraceLogOn = true;
    AppendLog(QStringLiteral("on"), trace);
    // Trace lines end in CR LF as well.
    QCOMPARE(ReadFile(trace), QByteArray("on\r\n"));

    // Unwritable places are ignored.
    WriteTextFile(QStringLiteral("x"), dir.filePath(QStringLiteral("missing/x.txt")));
    AppendTextLine(QStringLiteral("x"), dir.filePath(QStringLiteral("missing/x.txt")));
    // Neither call creates the missing folder; both fail without an error.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
}

void TestTextRoutines::dailyLogStampAndName()
{
    QTemporaryDir dir;
    SetAppDir(dir.path());
    // Month 03 and minute 07 differ, so a month/minute mix-up shows.
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    // The stamp is yyyy-MM-dd HH:mm:ss, then a bar, then the text unchanged.
    QCOMPARE(DailyLogLine(QStringLiteral("#SENDSMS#args#"), when), QStringLiteral("2024-03-05 14:07:09|#SENDSMS#args#"));
    const QFileInfo file(DailyLogFileName(when));
    QCOMPARE(file.fileName(), QStringLiteral("2024-03-05.txt"));
    // Both paths are made absolute, since the daily file must sit directly in the app dir set
    // above.
    QCOMPARE(file.absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
}

void TestTextRoutines::dailyLogAppendsGbkLines()
{
    QTemporaryDir dir;
    SetAppDir(dir.path());
    // One minute later is 00:00:01 on the next day, so the third line must go to a new file.
    const QDateTime when(QDate(2024, 3, 5), QTime(23, 59, 1));

    WriteDailyLog(QStringLiteral("余额:100"), when);
    WriteDailyLog(QStringLiteral("second"), when.addSecs(30));
    WriteDailyLog(QStringLiteral("next day"), when.addSecs(60));

    QCOMPARE(ReadFile(DailyLogFileName(when)),
             ToGbk(QStringLiteral("2024-03-05 23:59:01|余额:100\r\n2024-03-05 23:59:31|second\r\n")));
    QCOMPARE(ReadFile(DailyLogFileName(when.addSecs(60))), QByteArray("2024-03-06 00:00:01|next day\r\n"));
    // Neither the group nor others may read the daily log.
    QVERIFY(!(QFile::permissions(DailyLogFileName(when)) & (QFileDevice::ReadOther | QFileDevice::ReadGroup)));

    // A log that cannot be written is dropped quietly.
    SetAppDir(dir.filePath(QStringLiteral("no/such/folder")));
    WriteDailyLog(QStringLiteral("lost"), when);
    // The missing folders are not created for the dropped line.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("no"))));
}

// While a hold lives (a send), every line goes to the file it opened, also
// one of another day, and nested holds keep that one file; afterwards each
// line goes to its day's file again.
void TestTextRoutines::dailyLogHeld()
{
    QTemporaryDir dir;
    SetAppDir(dir.path());
    // The hold is taken now, so its file is named from the current clock, not from the stamps of
    // the lines written under it.
    const QString held = DailyLogFileName(QDateTime::currentDateTime());
    const QDateTime other(QDate(2024, 3, 6), QTime(0, 0, 1));
    {
        DailyLogHold hold;
        WriteDailyLog(QStringLiteral("first"), other);
        {
            DailyLogHold inner;
            // Bytes passed to AppendDailyLogBytes are written as given, with no stamp, as the
            // expected content shows.
            AppendDailyLogBytes("plain\r\n", other);
        }
        WriteDailyLog(QStringLiteral("after the inner hold"), other);
        // While held, no file is created for the lines' own day.
        QVERIFY(!QFileInfo::exists(DailyLogFileName(other)));
    }
    WriteDailyLog(QStringLiteral("released"), other);

    QCOMPARE(ReadFile(held), QByteArray("2024-03-06 00:00:01|first\r\nplain\r\n"
                                        "2024-03-06 00:00:01|after the inner hold\r\n"));
    QCOMPARE(ReadFile(DailyLogFileName(other)), QByteArray("2024-03-06 00:00:01|released\r\n"));
    QVERIFY(!(QFile::permissions(held) & (QFileDevice::ReadOther | QFileDevice::ReadGroup)));
}

// ---- Sorting with progress ---------------------------------------------------

namespace {

// Phone numbers of mixed lengths with repeats, and a few names whose GBK bytes
// are above 0x7F (they sort after every digit when bytes are unsigned).
QStringList RandomNumbers(int count)
{
    // A fixed seed gives the same list on every run, so a failing order can be reproduced.
    QRandomGenerator random(20240305);
    const QStringList names{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("a"), QStringLiteral("Z")};
    QStringList list;
    for (int i = 0; i < count; ++i) {
        // Index 0 and every 97th index hold a name, other multiples of 13 hold a number below
        // 1000, and the rest hold 11-digit numbers beginning 13.
        if (i % 97 == 0)
            list.append(names.at(random.bounded(int(names.size()))));
        else if (i % 13 == 0)
            list.append(QString::number(random.bounded(1000)));
        else
            list.append(QStringLiteral("13") + QString::number(random.bounded(100000000, 999999999)));
    }
    return list;
}

} // namespace

void TestTextRoutines::sortMatchesByteOrder()
{
    QStringList list = RandomNumbers(20000);
    std::vector<QByteArray> expected;
    for (const QString &item : list)
        expected.push_back(ToGbk(item));
    // std::sort on the GBK byte arrays gives the byte order the routine must reproduce.
    std::sort(expected.begin(), expected.end());

    QList<int> passes;
    // The callback gets the pass and the list size and returns whether to go on; it answers true
    // only when the size is the full 20000.
    QVERIFY(SortWithProgress(list, [&](int pass, int count) {
        passes.append(pass);
        return count == 20000;
    }));

    QCOMPARE(list.size(), 20000);
    for (int i = 0; i < 20000; ++i)
        QCOMPARE(ToGbk(list.at(i)), expected[i]);
    // Passes 0 .. 19998, consulted at every 500th.
    QCOMPARE(passes.size(), 40);
    QCOMPARE(passes.first(), 0);
    QCOMPARE(passes.at(1), 500);
    QCOMPARE(passes.last(), 19500);
    // The text shows pass + 1, so pass 19500 reads 19501/20000.
    QCOMPARE(SortProgressText(passes.last(), 20000), QStringLiteral("排序进度:19501/20000"));
    QCOMPARE(SortProgressCaption(), QStringLiteral("系统正在过滤重复手机..."));
}

void TestTextRoutines::sortStop_data()
{
    QTest::addColumn<int>("stopAt");
    QTest::newRow("at the first call") << 0;
    QTest::newRow("at pass 500") << 500;
}

void TestTextRoutines::sortStop()
{
    QFETCH(int, stopAt);
    const QStringList original = RandomNumbers(2000);
    QStringList list = original;
    int calls = 0;
    // A false answer stops the sort, and SortWithProgress then returns false.
    QVERIFY(!SortWithProgress(list, [&](int pass, int) {
        ++calls;
        return pass < stopAt;
    }));
    // The callback is asked at passes 0, 500 and so on; stopAt 500 stops at the second call, 500 /
    // 500 + 1 = 2.
    QCOMPARE(calls, stopAt / 500 + 1);
    // A stopped sort leaves the list exactly as it was, not half sorted.
    QCOMPARE(list, original);
}

void TestTextRoutines::sortShortLists()
{
    int calls = 0;
    const SortProgress count = [&](int, int) {
        ++calls;
        return true;
    };
    QStringList empty;
    QVERIFY(SortWithProgress(empty, count));
    QStringList one{QStringLiteral("b")};
    QVERIFY(SortWithProgress(one, count));
    // Lists of zero or one item return true without asking the callback.
    QCOMPARE(calls, 0);

    QStringList two{QStringLiteral("b"), QStringLiteral("a")};
    QVERIFY(SortWithProgress(two, count));
    QCOMPARE(two, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Two items take one pass, which is asked about once, at pass 0.
    QCOMPARE(calls, 1);

    QStringList noCallback{QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("2")};
    // The callback may be left out; the order is by bytes, so "10" comes before "2".
    QVERIFY(SortWithProgress(noCallback));
    QCOMPARE(noCallback, (QStringList{QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("2")}));
}

// ---- Grid copies -------------------------------------------------------------

// ---- System ----------------------------------------------------------------

void TestTextRoutines::systemProxy_data()
{
    QTest::addColumn<QByteArray>("lower");
    QTest::addColumn<QByteArray>("upper");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none") << QByteArray() << QByteArray() << "";
    QTest::newRow("url") << QByteArray("http://proxy.example:3128/") << QByteArray() << "proxy.example:3128";
    QTest::newRow("host and port") << QByteArray("10.1.2.3:8080") << QByteArray() << "10.1.2.3:8080";
    // Credentials in the URL are left out; only the host and port are kept.
    QTest::newRow("credentials left out") << QByteArray("http://user:secret@gw:8000") << QByteArray() << "gw:8000";
    QTest::newRow("no port") << QByteArray("proxyhost") << QByteArray() << "proxyhost";
    // An IPv6 host keeps its brackets, so the port stays separable.
    QTest::newRow("ipv6") << QByteArray("http://[::1]:3128") << QByteArray() << "[::1]:3128";
    QTest::newRow("upper-case variable") << QByteArray() << QByteArray("http://upper:81") << "upper:81";
    // When both variables are set, the lower-case one wins.
    QTest::newRow("lower-case first") << QByteArray("http://lower:1") << QByteArray("http://upper:2") << "lower:1";
}

void TestTextRoutines::systemProxy()
{
    QFETCH(QByteArray, lower);
    QFETCH(QByteArray, upper);
    QFETCH(QString, expected);
    // Both variables are overwritten on every row; init saved their earlier values and cleanup
    // puts them back.
    qputenv("http_proxy", lower);
    qputenv("HTTP_PROXY", upper);
    QCOMPARE(GetSystemProxy(), expected);
}

// Creates the application object and runs the slots in declaration order.
QTEST_MAIN(TestTextRoutines)
#include "tst_textroutines.moc"
