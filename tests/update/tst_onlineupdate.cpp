// The updater's steps against a real HTTP server (lighttpd, and Python's
// http.server as a server that ignores Range): version query, file list,
// resumable downloads, installation with backups and roll-back, database
// scripts and the restart of a stand-in main program.
#include "updatesite.h"

#include "appfiles.h"
#include "data/datamodule.h"
#include "gbk.h"
#include "inifile.h"
#include "messagebox.h"
#include "update/engine/onlineupdate.h"
#include "data/settings.h"
#include "gateway/noticepage.h"
#include "gateway/providerpages.h"
#include "testpaths.h"
#include "suite/updatepackages.h"
#include "windowlink.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString Serial = QStringLiteral("12345678901");
const QDateTime Listed(QDate(2026, 12, 1), QTime(10, 0, 0));
const QDateTime Old(QDate(2020, 1, 1), QTime(8, 0, 0));

QByteArray RandomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

QByteArray Reply(const QString &verNo, const QString &path)
{
    return ToGbk(QStringLiteral("[%1]\r\nVerNo=%2\r\nPath=%3\r\nUpdate=@n2\r\nBuff=70\r\n"
                                "[public]\r\n@n2=第一行\\n第二行\r\n[ALL]\r\nNoSaveLog=1\r\n")
                     .arg(Serial, verNo, path));
}

QByteArray List(const QStringList &names, const QString &time = QStringLiteral("2026-12-01 10:00:00"))
{
    QByteArray text;
    for (const QString &name : names)
        text += ToGbk(QStringLiteral("[%1]\r\ndatetime=%2\r\n").arg(name, time));
    return text;
}

bool WaitForFile(const QString &path, int ms = WaitLimitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// An update session whose main program has no windows open.
std::unique_ptr<OnlineUpdate> Session(const QStringList &arguments, QStringList *started = nullptr)
{
    auto u = std::make_unique<OnlineUpdate>(UpdateCommandLine::Parse(arguments));
    u->hooks.windowExists = [](const QString &) { return false; };
    if (started) {
        u->hooks.startProgram = [started](const QString &program) {
            started->append(program);
            return true;
        };
    }
    return u;
}

// A download of version 2.0 cut short: update/ holds the first 1,000 bytes
// of data.bin and the length its first answer gave.
void LeavePart(const UpdaterFolder &folder, const QByteArray &data)
{
    folder.write(QStringLiteral("update/data.bin"), data.left(1000));
    KeepPartLength(folder.path(), QStringLiteral("data.bin"), data.size());
    WriteIniValue(QStringLiteral("DownLoadVerNo"), QStringLiteral("Set"), QStringLiteral("2.0"), UpdateIniPath());
}

// Python's http.server: no Range support, every GET is answered 200 with the whole file.
class PlainHttpServer : public PythonServer {
public:
    explicit PlainHttpServer(const QString &root)
        : PythonServer({QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("0"), QStringLiteral("--bind"),
                        QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), root})
    {
    }
};

// The ways a server can answer the rest of a file wrongly, and one it may.
enum class RangeLie {
    FromAnotherByte,
    NoContentRange,
    StopsShort,
    HeadSaysWhole,
    HeadGivesPartLength,
    PartForWholeRequest,
    IgnoresRange
};

// How a server answers a file whose length it keeps to itself, or changes.
enum class LengthCase {
    CutWithoutLength,     // 200 without a length, closed after 5,000 bytes; honest ranges
    NoLengthNoRanges,     // 200 without a length to every GET, the whole file
    NoLengthWithRanges,   // 200 without a length, the whole file; honest ranges
    ResumeAnotherTotal,   // 200 with the length, cut; the resume names another length
    ResumeSameTotal,      // 200 with the length, cut; the resume is honest
    PartWithoutRecord     // update/ holds a part of other bytes, with no length kept beside it
};

} // namespace

class TestOnlineUpdate : public QObject {
    Q_OBJECT
private slots:
    void commandLine();
    void resolveVersion_data();
    void resolveVersion();
    void decide_data();
    void decide();
    void progressLabel();
    void closingWaitsAwake();
    void fullUpdate();
    void resumeAfterCut();
    void serverIgnoringRange();
    void lyingRanges_data();
    void lyingRanges();
    void encodedRestKeepsThePart();
    void lengthConfirmed_data();
    void lengthConfirmed();
    void oversizedReplies_data();
    void oversizedReplies();
    void linkOutsideFolder();
    void hostileFileList_data();
    void hostileFileList();
    void failingDatabaseScript();
    void copyFailureRollsBack();
    void damagedPackedFile();
    void failedQueryKeepsOptionFile();
    void throughProxy();
    void demonstrationSite();
};

void TestOnlineUpdate::commandLine()
{
    const QString longTitle = QString(120, QLatin1Char('x'));
    const UpdateCommandLine c = UpdateCommandLine::Parse(
        {QStringLiteral("cTitle2=") + longTitle, QStringLiteral("bAlwaysUpdate"), QStringLiteral("bShowExe=pravik"),
         QStringLiteral("bNoShowMessage"), QStringLiteral("cTitle1=登录")});
    QVERIFY(c.hasArguments);
    QVERIFY(!c.showMessages);
    QVERIFY(c.alwaysUpdate);
    QCOMPARE(c.title1, QStringLiteral("登录"));
    QCOMPARE(c.title2, QString(100, QLatin1Char('x')));
    QCOMPARE(c.showExe, QStringLiteral("pravik"));
    const UpdateCommandLine none = UpdateCommandLine::Parse({});
    QVERIFY(!none.hasArguments && none.showMessages && !none.alwaysUpdate);
    // Whole arguments only for the two flags.
    QVERIFY(UpdateCommandLine::Parse({QStringLiteral("bNoShowMessageX")}).showMessages);
}

void TestOnlineUpdate::resolveVersion_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QStringList>("expected"); // VerNo, Path, notes

    const QString all = QStringLiteral(
        "[12345678901]\r\nVerNo=3.1\r\nPath=own/\r\nUpdate=own notes\r\n"
        "[12345678010]\r\nVerNo=3.2\r\nPath=twin/\r\nUpdate=@n1\r\n"
        "[567]\r\nVerNo=3.3\r\nPath=agent/\r\nUpdate=a\\nb\r\n"
        "[???]\r\nVerNo=3.4\r\nPath=short/\r\n"
        "[ver]\r\nVerNo=3.0\r\nPath=ignored/\r\nUpdate=default\r\n"
        "[public]\r\n@n1=公共说明\r\n");
    const QString crlf = QStringLiteral("\r\n");
    QTest::newRow("own section") << all << "12345678901" << QStringList{"3.1", "own/", crlf + "own notes"};
    QTest::newRow("010 twin, notes from public")
        << all << "12345678999" << QStringList{"3.2", "twin/", crlf + "公共说明"};
    QTest::newRow("agent code, \\n made a line break")
        << all << "99995678777" << QStringList{"3.3", "agent/", crlf + "a" + crlf + "b"};
    QTest::newRow("a 7-character serial uses ???") << all << "1234567" << QStringList{"3.4", "short/", ""};
    QTest::newRow("default version keeps the path read before")
        << all << "99990008777" << QStringList{"3.0", "", crlf + "default"};
    QTest::newRow("serial with 010 skips the twin")
        << QStringLiteral("[12345678010]\r\nVerNo=9\r\n[ver]\r\nVerNo=1\r\n") << "12345678010"
        << QStringList{"9", "", ""};
    QTest::newRow("nothing") << QStringLiteral("<html>error</html>") << "12345678901" << QStringList{"", "", ""};
}

void TestOnlineUpdate::resolveVersion()
{
    QFETCH(QString, reply);
    QFETCH(QString, serial);
    QFETCH(QStringList, expected);
    const VersionChoice v = ResolveVersion(ToGbk(reply), serial);
    QCOMPARE((QStringList{v.verNo, v.path, v.notes}), expected);
}

void TestOnlineUpdate::decide_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("always");
    QTest::addColumn<int>("decision");

    const int failed = int(UpdateDecision::NetworkFailed), newest = int(UpdateDecision::AlreadyNewest),
              accept = int(UpdateDecision::Accept), none = int(UpdateDecision::NoUpdate);
    QTest::newRow("no answer") << "1.0" << "" << false << failed;
    QTest::newRow("same, as numbers") << "1.50" << "1.5" << false << newest;
    QTest::newRow("newer") << "1.9" << "2.0" << false << accept;
    QTest::newRow("1.10 is older than 1.9") << "1.9" << "1.10" << false << none;
    QTest::newRow("nothing installed") << "" << "2.0" << false << none;
    QTest::newRow("always, same version") << "2.0" << "2.0" << true << accept;
    QTest::newRow("always, nothing installed") << "" << "2.0" << true << accept;
}

void TestOnlineUpdate::decide()
{
    QFETCH(QString, installed);
    QFETCH(QString, offered);
    QFETCH(bool, always);
    QFETCH(int, decision);
    QCOMPARE(int(DecideUpdate(installed, offered, always)), decision);
}

void TestOnlineUpdate::progressLabel()
{
    // Below 1 KB sizes and speeds are given in bytes, where KB would show nothing.
    QCOMPARE(ProgressLabel(500, 500, 0), QStringLiteral("共 500 字节，已下载 500 字节   500 字节/秒"));
    QCOMPARE(ProgressLabel(5000, 0, 1), QStringLiteral("共 4 KB，已下载 0 字节   0 字节/秒"));
    QCOMPARE(ProgressLabel(2048000, 1024000, 2), QStringLiteral("共 2,000 KB，已下载 1,000 KB   500 KB/秒"));
    QCOMPARE(ProgressLabel(1048576, 1536, 1), QStringLiteral("共 1,024 KB，已下载 1 KB   1.5 KB/秒"));
    // No length given: no total. A resumed file: the whole file, the speed of what came now.
    QCOMPARE(ProgressLabel(-1, 5120, 1), QStringLiteral("已下载 5 KB   5 KB/秒"));
    QCOMPARE(ProgressLabel(200000, 200000, 1, 4999), QStringLiteral("共 195 KB，已下载 195 KB   190.4 KB/秒"));
}

// Version query, file list, downloads, installation, script hand-over and restart.
// The main program asked to close first asks its user (the backup question)
// while the updater waits: the updater goes on handling its events (its
// window paints), and the answer comes as soon as the question is answered.
void TestOnlineUpdate::closingWaitsAwake()
{
    const QString title = QStringLiteral("主程序-%1").arg(QCoreApplication::applicationPid());
    WindowLinkServer mainWindow;
    QVERIFY(mainWindow.listen(title));
    bool closed = false;
    int ticks = 0;
    mainWindow.onClose = [&closed, &ticks] {
        // The user answers once the updater's window has painted a few
        // times meanwhile.
        closed = QTest::qWaitFor([&ticks] { return ticks >= 5; }, WaitLimitMs);
    };
    OnlineUpdate u(UpdateCommandLine::Parse({}));
    QTimer paint;
    QObject::connect(&paint, &QTimer::timeout, [&ticks] { ++ticks; });
    paint.start(20);
    // The answer, not the request's time-out.
    QVERIFY(u.hooks.closeWindow(title));
    QVERIFY2(closed, qPrintable(QStringLiteral("%1 paints while the question waited").arg(ticks)));
}

void TestOnlineUpdate::fullUpdate()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    UpdateSite site;
    const QByteArray newMain = StandInProgram("new");
    site.write(QStringLiteral("update.aspx"), Reply(QStringLiteral("2.0"), QStringLiteral("v2/")));
    site.write(QStringLiteral("list.aspx"), ToGbk(QStringLiteral("<html><BODY class=\"n\">通知一||'通知二'</body></html>")));
    site.write(QStringLiteral("v2/sms.htm"),
               List({QStringLiteral("pravik.zip"), QStringLiteral("update2008_sql.txt"), QStringLiteral("help.chm"),
                     QStringLiteral("fix_sql.txt"), QStringLiteral("doc/readme.txt")}));
    site.write(QStringLiteral("v2/pravik.zip"), CompressStream(newMain));
    site.write(QStringLiteral("v2/update2008_sql.txt"), "create table upgraded(x)\r\ngo\r\n");
    site.write(QStringLiteral("v2/fix_sql.txt"), "create table fixed(x)\r\ngo\r\n");
    site.write(QStringLiteral("v2/help.chm"), "new help");
    site.write(QStringLiteral("v2/doc/readme.txt"), "read me");
    QVERIFY(site.start());

    QVERIFY(execAll({QStringLiteral("insert into Account (RegSerial, passwd) values ('%1', 'pw')").arg(Serial)}));
    PointAt(site.base(), QStringLiteral("1.0"));
    folder.write(QStringLiteral("pravik"), StandInProgram("old"));
    QFile::setPermissions(folder.path(QStringLiteral("pravik")), QFile::permissions(folder.path(QStringLiteral("pravik")))
                                                                     | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    SetTime(folder.path(QStringLiteral("pravik")), Old);
    folder.write(QStringLiteral("help.chm"), "old help");
    SetTime(folder.path(QStringLiteral("help.chm")), Old);

    auto u = Session({QStringLiteral("bShowExe=pravik")});
    u->StartUp();
    QCOMPARE(u->accountSerial, Serial);
    QCOMPARE(u->softId, QStringLiteral("http127001%1").arg(site.port));
    // The notice comes in beside the start: the body's content, its "||" line breaks.
    QTRY_VERIFY_WITH_TIMEOUT(!u->noticePending(), WaitLimitMs);
    QCOMPARE(QueryString(QStringLiteral("select cont from tPlacard where type='1'")),
             QStringLiteral("通知一\r\n'通知二'"));

    QVERIFY(u->CheckForUpdate());
    const QList<MsgBox::Shown> shown = MsgBox::recorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, QStringLiteral("系统发现最新版本2.0,旧版本为1.0,确认升级吗？\r\n第一行\r\n第二行"));
    QCOMPARE(shown[0].caption, QStringLiteral("Linqora - 询问"));
    folder.takeMessages();
    QByteArray option;
    QVERIFY(ReadPackedFile(folder.path(QStringLiteral("option.vq")), &option));
    QCOMPARE(option, Reply(QStringLiteral("2.0"), QStringLiteral("v2/")));
    QCOMPARE(folder.read(QStringLiteral("smsini.htm")), option);

    QVERIFY(u->DownloadStep());
    QCOMPARE(u->nextCaption(), QStringLiteral("完成升级"));
    QVERIFY(QFileInfo::exists(folder.path(QStringLiteral("update/pravik.zip"))));

    QStringList restarted;
    QCOMPARE(int(u->Install()), int(OnlineUpdate::InstallResult::Installed));
    QCOMPARE(folder.takeMessages(), QStringList());
    // The program: unpacked, stamped with its listed time, still runnable; the old one backed up.
    QCOMPARE(folder.read(QStringLiteral("pravik")), newMain);
    QCOMPARE(QFileInfo(folder.path(QStringLiteral("pravik"))).lastModified(), Listed);
    QVERIFY(QFileInfo(folder.path(QStringLiteral("pravik"))).isExecutable());
    QCOMPARE(folder.read(QStringLiteral("backup/pravik.bak")), StandInProgram("old"));
    QCOMPARE(folder.read(QStringLiteral("help.chm")), QByteArray("new help"));
    QCOMPARE(folder.read(QStringLiteral("backup/help.chm.bak")), QByteArray("old help"));
    QCOMPARE(folder.read(QStringLiteral("doc/readme.txt")), QByteArray("read me"));
    // Scripts: the update script handed on, neither copied nor backed up; the other one unused.
    QCOMPARE(folder.read(QStringLiteral("DB.upt")), QByteArray("create table upgraded(x)\r\ngo\r\n"));
    QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("update2008_sql.txt"))));
    QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("fix_sql.txt"))));
    QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("backup/update2008_sql.txt.bak"))));
    QCOMPARE(GetParam(QStringLiteral("DBVer"), QStringLiteral("UpdateSet")), QStringLiteral("2.0"));
    for (const char *name : {"pravik", "pravik.zip", "help.chm", "fix_sql.txt", "update2008_sql.txt", "doc/readme.txt"})
        QVERIFY2(!QFileInfo::exists(folder.path(QStringLiteral("update/") + QLatin1String(name))), name);
    QCOMPARE(ReadIniValue(QStringLiteral("VerNo"), QStringLiteral("Set"), UpdateIniPath()), QStringLiteral("2.0"));
    QCOMPARE(ReadIniValue(QStringLiteral("DownLoadVerNo"), QStringLiteral("Set"), UpdateIniPath()), QString());
    // The new main program was started.
    QVERIFY(WaitForFile(folder.path(QStringLiteral("restarted.txt"))));
    QCOMPARE(folder.read(QStringLiteral("restarted.txt")), QByteArray("new\n"));

    // The script runs once, whichever program comes to it: the main program here.
    QVERIFY(!DatabaseScriptPending(QStringLiteral("2.0"), UpdaterScriptKey()));
    QVERIFY(DatabaseScriptPending(QStringLiteral("2.0")));
    QVERIFY(RunDatabaseScript(QStringLiteral("2.0")));
    QVERIFY(QueryInteger(QStringLiteral("select count(*) from sqlite_master where name='upgraded'")) == 1);
    QVERIFY(!DatabaseScriptPending(QStringLiteral("2.0")));
    // A later version without a script of its own: the old script is not run again by either.
    QVERIFY(!DatabaseScriptPending(QStringLiteral("2.1")));
    QVERIFY(!DatabaseScriptPending(QStringLiteral("2.1"), UpdaterScriptKey()));

    // The next start finds the installation current.
    auto again = Session({});
    again->StartUp();
    QVERIFY(!again->CheckForUpdate());
    QCOMPARE(folder.takeMessages(), QStringList{QStringLiteral("当前版本2.0已是最新版本！")});
    QTRY_VERIFY_WITH_TIMEOUT(!again->noticePending(), WaitLimitMs);
    QCOMPARE(QueryInteger(QStringLiteral("select count(*) from tPlacard where type='1'")), 1);
}

// A download cut in the middle goes on from where it stopped, in this run or the next.
void TestOnlineUpdate::resumeAfterCut()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    UpdateSite site;
    const QByteArray big = RandomBytes(3 * 1024 * 1024);
    site.write(QStringLiteral("update.aspx"), Reply(QStringLiteral("2.0"), QString()));
    site.write(QStringLiteral("sms.htm"), List({QStringLiteral("big.dat")}));
    site.write(QStringLiteral("big.dat"), big);
    // A slow server first, so that the cut comes in the middle of the file.
    QVERIFY(site.start(QStringLiteral("connection.kbytes-per-second = 512\n")));
    QVERIFY(execAll({QStringLiteral("insert into Account (RegSerial) values ('%1')").arg(Serial)}));
    PointAt(site.base(), QStringLiteral("1.0"));

    auto u = Session({QStringLiteral("bAlwaysUpdate")});
    u->StartUp();
    QVERIFY(u->CheckForUpdate());
    const auto work = u->http().work;
    u->http().work = [&](qint64 received) {
        work(received);
        if (received > 100000) // within the big file, not the list
            u->requestAbort();
    };
    QVERIFY(!u->DownloadStep());
    QCOMPARE(u->nextCaption(), QStringLiteral("继续下载"));
    QCOMPARE(ReadIniValue(QStringLiteral("DownLoadVerNo"), QStringLiteral("Set"), UpdateIniPath()),
             QStringLiteral("2.0"));
    const qint64 part = QFileInfo(folder.path(QStringLiteral("update/big.dat"))).size();
    QVERIFY2(part > 0 && part < big.size(), qPrintable(QString::number(part)));

    // The next run asks for the rest only.
    QVERIFY(site.start());
    PointAt(site.base(), QStringLiteral("1.0"));
    auto next = Session({QStringLiteral("bAlwaysUpdate")});
    next->StartUp();
    QVERIFY(next->CheckForUpdate());
    // Each answer's start: the whole file's length and the byte it starts at.
    QList<QPair<qint64, qint64>> begins;
    const auto begin = next->http().workBegin;
    next->http().workBegin = [&](qint64 total, qint64 from) {
        begin(total, from);
        begins.append({total, from});
    };
    QVERIFY(next->DownloadStep());
    QCOMPARE(folder.read(QStringLiteral("update/big.dat")), big);
    QCOMPARE(next->http().headCount, 1);
    QVERIFY(!begins.isEmpty());
    QCOMPARE(begins.last(), qMakePair(qint64(big.size()), part - 1));
    QCOMPARE(QFileInfo(folder.path(QStringLiteral("update/big.dat"))).lastModified(), Listed);

    // Complete already: the HEAD and a GET of the last byte, whose answer
    // confirms the length, fetch nothing more.
    const int gets = next->http().getCount;
    begins.clear();
    QVERIFY(next->DownloadStep());
    QCOMPARE(next->http().getCount, gets + 2); // the file list and the last byte
    QCOMPARE(begins.last(), qMakePair(qint64(big.size()), qint64(big.size() - 1)));
    QCOMPARE(folder.read(QStringLiteral("update/big.dat")), big);

    // A part left by another version is fetched from the start.
    folder.write(QStringLiteral("update/big.dat"), big.left(1000));
    WriteIniValue(QStringLiteral("DownLoadVerNo"), QStringLiteral("Set"), QStringLiteral("1.5"), UpdateIniPath());
    auto other = Session({QStringLiteral("bAlwaysUpdate")});
    other->StartUp();
    QVERIFY(other->CheckForUpdate());
    begins.clear();
    const auto otherBegin = other->http().workBegin;
    other->http().workBegin = [&](qint64 total, qint64 from) {
        otherBegin(total, from);
        begins.append({total, from});
    };
    QVERIFY(other->DownloadStep());
    QCOMPARE(other->http().headCount, 0);
    QCOMPARE(begins.last(), qMakePair(qint64(big.size()), qint64(0)));
    QCOMPARE(folder.read(QStringLiteral("update/big.dat")), big);
}

// A server that answers a range with the whole file: the file is written afresh, never spliced.
void TestOnlineUpdate::serverIgnoringRange()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    UpdateSite site;
    const QByteArray data = RandomBytes(200000);
    site.write(QStringLiteral("update.aspx"), Reply(QStringLiteral("2.0"), QString()));
    site.write(QStringLiteral("sms.htm"), List({QStringLiteral("data.bin")}));
    site.write(QStringLiteral("data.bin"), data);
    PlainHttpServer server(site.docRoot());
    QVERIFY2(server.started, qPrintable(server.failure));
    QVERIFY(execAll({QStringLiteral("insert into Account (RegSerial) values ('%1')").arg(Serial)}));
    PointAt(QStringLiteral("http://127.0.0.1:%1").arg(server.port), QStringLiteral("1.0"));
    // A part of the same version whose bytes differ from the server's.
    folder.write(QStringLiteral("update/data.bin"), QByteArray(5000, 'x'));
    KeepPartLength(folder.path(), QStringLiteral("data.bin"), data.size());
    WriteIniValue(QStringLiteral("DownLoadVerNo"), QStringLiteral("Set"), QStringLiteral("2.0"), UpdateIniPath());

    auto u = Session({QStringLiteral("bAlwaysUpdate")});
    u->StartUp();
    QVERIFY(u->CheckForUpdate());
    QVERIFY(u->DownloadStep());
    QCOMPARE(u->http().headCount, 1);
    QCOMPARE(folder.read(QStringLiteral("update/data.bin")), data);
}

void TestOnlineUpdate::lyingRanges_data()
{
    QTest::addColumn<int>("lie");
    QTest::addColumn<bool>("partial");    // update/ holds the file's first 1,000 bytes
    QTest::addColumn<bool>("listedSize"); // the list gives the file's length
    QTest::addColumn<bool>("installs");
    QTest::newRow("206 from another byte") << int(RangeLie::FromAnotherByte) << true << false << false;
    QTest::newRow("206 without Content-Range") << int(RangeLie::NoContentRange) << true << false << false;
    QTest::newRow("206 stopping short of the end") << int(RangeLie::StopsShort) << true << false << false;
    QTest::newRow("HEAD calls the part whole") << int(RangeLie::HeadSaysWhole) << true << true << false;
    QTest::newRow("HEAD calls the part whole, list without size") << int(RangeLie::HeadSaysWhole) << true << false
                                                                  << false;
    QTest::newRow("HEAD answers 200 with the part's length")
        << int(RangeLie::HeadGivesPartLength) << true << false << false;
    QTest::newRow("206 to a request for the whole file") << int(RangeLie::PartForWholeRequest) << false << false << false;
    QTest::newRow("200 to the range: the whole file") << int(RangeLie::IgnoresRange) << true << true << true;
}

// A resumed download is checked against the range asked for and the list:
// what a lying server sends never becomes the file, nor is it installed.
void TestOnlineUpdate::lyingRanges()
{
    QFETCH(int, lie);
    QFETCH(bool, partial);
    QFETCH(bool, listedSize);
    QFETCH(bool, installs);
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    const QByteArray data = RandomBytes(200000);
    const QByteArray list = "[data.bin]\r\ndatetime=2026-12-01 10:00:00\r\n" +
                            (listedSize ? QByteArray("size=200000\r\n") : QByteArray());
    ScriptedHttpServer server([&](const QByteArray &method, const QByteArray &path, const QByteArray &range) {
        if (path == "/update.aspx")
            return Whole(Reply(QStringLiteral("2.0"), QString()));
        if (path == "/sms.htm")
            return Whole(list);
        if (path != "/data.bin")
            return HttpAnswer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0", {}};
        const qint64 from = range.startsWith("bytes=") ? range.mid(6).split('-').value(0).toLongLong() : 0;
        const HttpAnswer honest =
            range.isEmpty() ? Whole(data) : Part(data.mid(from), "bytes " + QByteArray::number(from) + "-199999/200000");
        switch (RangeLie(lie)) {
        case RangeLie::FromAnotherByte:
            return method == "HEAD" ? honest : Part(data.left(1000), "bytes 0-999/200000");
        case RangeLie::NoContentRange:
            return method == "HEAD" ? honest : Part(data.mid(from), QByteArray());
        case RangeLie::StopsShort:
            return method == "HEAD" ? honest : Part(data.mid(from, 1001), "bytes 999-1999/200000");
        case RangeLie::HeadSaysWhole:
            return method == "HEAD" ? Part(data.mid(999, 1), "bytes 999-999/1000") : honest;
        case RangeLie::HeadGivesPartLength:
            return method == "HEAD" ? Whole(data.left(1000)) : honest;
        case RangeLie::PartForWholeRequest:
            return Part(data.left(1000), "bytes 0-999/200000");
        case RangeLie::IgnoresRange:
            return Whole(data);
        }
        return honest;
    });
    QVERIFY(execAll({QStringLiteral("insert into Account (RegSerial) values ('%1')").arg(Serial)}));
    PointAt(server.base(), QStringLiteral("1.0"));
    if (partial)
        LeavePart(folder, data);

    QStringList started;
    auto u = Session({QStringLiteral("bAlwaysUpdate"), QStringLiteral("bShowExe=pravik")}, &started);
    u->StartUp();
    QVERIFY(u->CheckForUpdate());
    QCOMPARE(u->DownloadStep(), installs);
    if (!installs) {
        QCOMPARE(u->nextCaption(), QStringLiteral("继续下载"));
        // The bad part is gone: the next try asks for the whole file.
        QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("update/data.bin"))));
        QCOMPARE(int(u->Install()), int(OnlineUpdate::InstallResult::NotReady));
        QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("data.bin"))));
        QCOMPARE(ReadIniValue(QStringLiteral("VerNo"), QStringLiteral("Set"), UpdateIniPath()), QStringLiteral("1.0"));
        return;
    }
    QCOMPARE(int(u->Install()), int(OnlineUpdate::InstallResult::Installed));
    QCOMPARE(folder.read(QStringLiteral("data.bin")), data);
    QCOMPARE(ReadIniValue(QStringLiteral("VerNo"), QStringLiteral("Set"), UpdateIniPath()), QStringLiteral("2.0"));
}

// The rest of a part answered compressed, although asked for identity: the
// file fails with the reason, and the part keeps its own bytes, so the
// next answer in identity completes the file that was begun.
void TestOnlineUpdate::encodedRestKeepsThePart()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    const QByteArray data = RandomBytes(200000);
    bool compress = true;
    ScriptedHttpServer server([&](const QByteArray &method, const QByteArray &path, const QByteArray &range) {
        if (path == "/update.aspx")
            return Whole(Reply(QStringLiteral("2.0"), QString()));
        if (path == "/sms.htm")
            return Whole(List({QStringLiteral("data.bin")}));
        if (path != "/data.bin" || !range.startsWith("bytes="))
            return HttpAnswer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0", {}};
        const qint64 from = range.mid(6).split('-').value(0).toLongLong();
        const QByteArray contentRange = "bytes " + QByteArray::number(from) + "-199999/200000";
        if (compress && method == "GET")
            return GzipEncoded("HTTP/1.1 206 Partial Content", data.mid(from), "\r\nContent-Range: " + contentRange);
        return Part(data.mid(from), contentRange);
    });
    QVERIFY(execAll({QStringLiteral("insert into Account (RegSerial) values ('%1')").arg(Serial)}));
    PointAt(server.base(), QStringLiteral("1.0"));
    LeavePart(folder, data);

    QStringList started;
    auto u = Session({QStringLiteral("bAlwaysUpdate"), QStringLiteral("bShowExe=pravik")}, &started);
    u->StartUp();
    QVERIFY(u->CheckForUpdate());
    QString rowReason;
    connect(u.get(), &OnlineUpdate::rowChanged, this,
            [&rowReason](int, int, const QString &, const QString &, const QString &why) { rowReason = why; });
    QVERIFY(!u->DownloadStep());
    QCOMPARE(rowReason, QStringLiteral("服务器发来的是 gzip 编码的数据，不是文件本身，未保存"));
    QCOMPARE(folder.read(QStringLiteral("update/data.bin")), data.left(1000));
    QCOMPARE(int(u->Install()), int(OnlineUpdate::InstallResult::NotReady));
    QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("data.bin"))));

    compress = false;
    QVERIFY(u->DownloadStep());
    QCOMPARE(u->http().headCount, 2);
    QCOMPARE(folder.read(QStringLiteral("update/data.bin")), data);
    QCOMPARE(int(u->Install()), int(OnlineUpdate::InstallResult::Installed));
    QCOMPARE(folder.read(QStringLiteral("data.bin")), data);
    QCOMPARE(ReadIniValue(QStringLiteral("VerNo"), QStringLiteral("Set"), UpdateIniPath()), QStringLiteral("2.0"));
    QCOMPARE(started, QStringList{QStringLiteral("pravik")});
}

void TestOnlineUpdate::lengthConfirmed_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<bool>("cutFirst"); // a first try ends with the cut, a second one follows
    QTest::addColumn<QString>("reason"); // why the file fails; empty: it is installed
    QTest::newRow("no length, closed early") << int(LengthCase::CutWithoutLength) << false
                                             << "文件不完整：收到 5000 字节，服务器上为 200000 字节";
    QTest::newRow("no length, no ranges") << int(LengthCase::NoLengthNoRanges) << false
                                          << "服务器未告知文件长度，无法确认 200000 字节是否完整";
    QTest::newRow("no length, confirmed by a range") << int(LengthCase::NoLengthWithRanges) << false << "";
    QTest::newRow("resume naming another length")
        << int(LengthCase::ResumeAnotherTotal) << true
        << "文件长度已变：原为 200000 字节，现为 100000 字节，需重新下载";
    QTest::newRow("resume naming the same length") << int(LengthCase::ResumeSameTotal) << true << "";
    QTest::newRow("part left without its length") << int(LengthCase::PartWithoutRecord) << false << "";
}

// A file counts as whole only when an answer confirmed its length, and a
// resume is checked against the length the first answer gave: otherwise the
// file's row fails with the reason, and nothing is installed.
void TestOnlineUpdate::lengthConfirmed()
{
    QFETCH(int, server);
    QFETCH(bool, cutFirst);
    QFETCH(QString, reason);
    const LengthCase how = LengthCase(server);
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    const QByteArray data = RandomBytes(200000);
    int fileGets = 0;
    ScriptedHttpServer site([&](const QByteArray &method, const QByteArray &path, const QByteArray &range) {
        if (path == "/update.aspx")
            return Whole(Reply(QStringLiteral("2.0"), QString()));
        if (path == "/sms.htm")
            return Whole(List({QStringLiteral("data.bin")}));
        if (path != "/data.bin")
            return HttpAnswer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0", {}};
        if (method == "GET")
            ++fileGets;
        const qint64 from = range.startsWith("bytes=") ? range.mid(6).split('-').value(0).toLongLong() : -1;
        const bool first = method == "GET" && fileGets == 1;
        switch (how) {
        case LengthCase::CutWithoutLength:
            if (from < 0)
                return HttpAnswer{"HTTP/1.1 200 OK", data.left(5000)};
            break;
        case LengthCase::NoLengthNoRanges:
            return HttpAnswer{"HTTP/1.1 200 OK", data};
        case LengthCase::NoLengthWithRanges:
            if (from < 0)
                return HttpAnswer{"HTTP/1.1 200 OK", data};
            break;
        case LengthCase::ResumeAnotherTotal:
            if (first)
                return HttpAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 200000", data.left(5000)};
            if (from >= 0)
                return Part(data.mid(from, 100000 - from), "bytes " + QByteArray::number(from) + "-99999/100000");
            break;
        case LengthCase::ResumeSameTotal:
            if (first)
                return HttpAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 200000", data.left(5000)};
            break;
        case LengthCase::PartWithoutRecord:
            break;
        }
        return from < 0 ? Whole(data) : Part(data.mid(from), "bytes " + QByteArray::number(from) + "-199999/200000");
    });
    QVERIFY(execAll({QStringLiteral("insert into Account (RegSerial) values ('%1')").arg(Serial)}));
    PointAt(site.base(), QStringLiteral("1.0"));
    if (how == LengthCase::PartWithoutRecord) {
        folder.write(QStringLiteral("update/data.bin"), QByteArray(5000, 'x'));
        WriteIniValue(QStringLiteral("DownLoadVerNo"), QStringLiteral("Set"), QStringLiteral("2.0"), UpdateIniPath());
    }

    QStringList started;
    auto u = Session({QStringLiteral("bAlwaysUpdate"), QStringLiteral("bShowExe=pravik")}, &started);
    u->StartUp();
    QVERIFY(u->CheckForUpdate());
    if (cutFirst) {
        QVERIFY(!u->DownloadStep());
        QCOMPARE(QFileInfo(folder.path(QStringLiteral("update/data.bin"))).size(), qint64(5000));
    }
    QStringList labels;
    QString rowReason;
    int picture = -1;
    connect(u.get(), &OnlineUpdate::progressChanged, this, [&labels](const QString &label) { labels << label; });
    connect(u.get(), &OnlineUpdate::rowChanged, this,
            [&](int, int shown, const QString &, const QString &, const QString &why) {
                picture = shown;
                rowReason = why;
            });
    const bool whole = u->DownloadStep(); // the user's "继续下载" after a cut
    QCOMPARE(u->http().headCount, cutFirst ? 1 : 0);
    if (reason.isEmpty()) {
        QVERIFY(whole);
        QCOMPARE(picture, 1);
        QCOMPARE(int(u->Install()), int(OnlineUpdate::InstallResult::Installed));
        QCOMPARE(folder.read(QStringLiteral("data.bin")), data);
        QCOMPARE(ReadIniValue(QStringLiteral("VerNo"), QStringLiteral("Set"), UpdateIniPath()), QStringLiteral("2.0"));
        // A resumed file's label counts the whole file, and all of it once in.
        if (cutFirst)
            QVERIFY2(labels.last().startsWith(QStringLiteral("共 195 KB，已下载 195 KB   ")),
                     qPrintable(labels.join(QLatin1Char('\n'))));
        return;
    }
    QVERIFY(!whole);
    QCOMPARE(picture, 2);
    QCOMPARE(rowReason, reason);
    QCOMPARE(labels.last(), QStringLiteral("data.bin下载失败：") + reason);
    QCOMPARE(u->nextCaption(), QStringLiteral("继续下载"));
    // What no answer confirmed is not kept: the next try fetches the file whole.
    QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("update/data.bin"))));
    QCOMPARE(int(u->Install()), int(OnlineUpdate::InstallResult::NotReady));
    QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("data.bin"))));
    QCOMPARE(ReadIniValue(QStringLiteral("VerNo"), QStringLiteral("Set"), UpdateIniPath()), QStringLiteral("1.0"));
    QVERIFY(started.isEmpty());
}

void TestOnlineUpdate::oversizedReplies_data()
{
    QTest::addColumn<QByteArray>("path");   // the answer that never ends
    QTest::addColumn<QByteArray>("length"); // the length it announces; empty: none
    QTest::addColumn<QString>("message");
    const QString noVersion = QStringLiteral("网络连接失败，无法完成升级！");
    const QString noList = QStringLiteral("取得升级信息出错！");
    QTest::newRow("version reply without an end") << QByteArray("/update.aspx") << QByteArray() << noVersion;
    QTest::newRow("version reply of 300 MB") << QByteArray("/update.aspx") << QByteArray("314572800") << noVersion;
    QTest::newRow("file list without an end") << QByteArray("/sms.htm") << QByteArray() << noList;
    QTest::newRow("file list of 300 MB") << QByteArray("/sms.htm") << QByteArray("314572800") << noList;
}

// The version reply and the file list are read up to 1 MiB: a server sending
// more is cut off at once and the step fails with its message.
void TestOnlineUpdate::oversizedReplies()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, length);
    QFETCH(QString, message);
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    ScriptedHttpServer server([&](const QByteArray &, const QByteArray &asked, const QByteArray &) {
        if (asked == path) {
            HttpAnswer endless{"HTTP/1.1 200 OK", "[", true};
            if (!length.isEmpty())
                endless.head += "\r\nContent-Length: " + length;
            return endless;
        }
        if (asked == "/update.aspx")
            return Whole(Reply(QStringLiteral("2.0"), QString()));
        if (asked == "/sms.htm")
            return Whole(List({QStringLiteral("f.txt")}));
        return HttpAnswer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0", {}};
    });
    QVERIFY(execAll({QStringLiteral("insert into Account (RegSerial) values ('%1')").arg(Serial)}));
    PointAt(server.base(), QStringLiteral("1.0"));

    auto u = Session({QStringLiteral("bAlwaysUpdate")});
    u->StartUp();
    if (path == "/update.aspx") {
        QVERIFY(!u->CheckForUpdate());
    } else {
        QVERIFY(u->CheckForUpdate());
        QVERIFY(!u->DownloadStep());
        QVERIFY(u->fileList.isEmpty());
    }
    QCOMPARE(folder.takeMessages(), QStringList{message});
    QVERIFY2(server.sent < 16 << 20, qPrintable(QString::number(server.sent)));
}

// A symbolic link that would take a file out of the program folder: the user
// is told so once, nothing is replaced, and the main program is left for the
// window to start once it is gone.
void TestOnlineUpdate::linkOutsideFolder()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    QTemporaryDir outside;
    UpdateSite site;
    site.write(QStringLiteral("update.aspx"), Reply(QStringLiteral("2.0"), QString()));
    site.write(QStringLiteral("sms.htm"), List({QStringLiteral("a.txt"), QStringLiteral("doc/x.txt")},
                                          QStringLiteral("2099-01-01 00:00:00")));
    site.write(QStringLiteral("a.txt"), "new a");
    site.write(QStringLiteral("doc/x.txt"), "new x");
    QVERIFY(site.start());
    QVERIFY(execAll({QStringLiteral("insert into Account (RegSerial) values ('%1')").arg(Serial)}));
    PointAt(site.base(), QStringLiteral("1.0"));
    folder.write(QStringLiteral("a.txt"), "old a");
    QVERIFY(QFile::link(outside.path(), folder.path(QStringLiteral("doc"))));

    QStringList started;
    auto u = Session({QStringLiteral("bAlwaysUpdate"), QStringLiteral("bShowExe=pravik")}, &started);
    u->StartUp();
    QVERIFY(u->CheckForUpdate());
    QVERIFY(u->DownloadStep());
    QCOMPARE(int(u->Install()), int(OnlineUpdate::InstallResult::OutsideFolder));
    QCOMPARE(folder.takeMessages(),
             QStringList{QStringLiteral("doc/x.txt经符号链接指向程序文件夹以外，不能安装！\r\n"
                                        "升级已撤销，请检查程序文件夹中的符号链接。")});
    QCOMPARE(folder.read(QStringLiteral("a.txt")), QByteArray("old a"));
    QVERIFY(!QFileInfo::exists(outside.filePath(QStringLiteral("x.txt"))));
    QCOMPARE(ReadIniValue(QStringLiteral("VerNo"), QStringLiteral("Set"), UpdateIniPath()), QStringLiteral("1.0"));
    QVERIFY(started.isEmpty()); // the window starts it once it is gone
}

void TestOnlineUpdate::hostileFileList_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent folder") << "../evil.txt";
    QTest::newRow("parent folder inside") << "doc/../../evil.txt";
    QTest::newRow("absolute") << "/tmp/evil.txt";
    QTest::newRow("drive letter") << "C:\\evil.txt";
    QTest::newRow("the updater's ini") << "Update.ini";
    QTest::newRow("the updater's ini, packed, other case") << "update.INI.zip";
    QTest::newRow("the download folder") << "update\\update.ini";
    QTest::newRow("the backup folder") << "backup/pravik.bak";
    QTest::newRow("the database") << "pravik.db";
    QTest::newRow("the test script") << "test.sql";
    QTest::newRow("the database script") << "DB.upt";
}

// A list naming a file outside the program folder or one the updater keeps is refused whole.
void TestOnlineUpdate::hostileFileList()
{
    QFETCH(QString, name);
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    UpdateSite site;
    site.write(QStringLiteral("update.aspx"), Reply(QStringLiteral("2.0"), QString()));
    site.write(QStringLiteral("sms.htm"), List({QStringLiteral("good.txt"), name}));
    site.write(QStringLiteral("good.txt"), "good");
    QVERIFY(site.start());
    QVERIFY(execAll({QStringLiteral("insert into Account (RegSerial) values ('%1')").arg(Serial)}));
    PointAt(site.base(), QStringLiteral("1.0"));

    auto u = Session({QStringLiteral("bAlwaysUpdate")});
    u->StartUp();
    QVERIFY(u->CheckForUpdate());
    QVERIFY(!u->DownloadStep());
    QCOMPARE(folder.takeMessages(), QStringList{QStringLiteral("取得升级信息出错！")});
    QVERIFY(u->fileList.isEmpty());
    QCOMPARE(u->http().getCount, 2); // the version query and the list, no file
    QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("update/good.txt"))));
    QCOMPARE(int(u->Install()), int(OnlineUpdate::InstallResult::NotReady));
}

// A script batch that fails is logged and skipped; the script is recorded
// all the same and does not run again at the next start.
void TestOnlineUpdate::failingDatabaseScript()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    UpdateSite site;
    site.write(QStringLiteral("update.aspx"), Reply(QStringLiteral("1.0"), QString()));
    QVERIFY(site.start());
    QVERIFY(execAll({QStringLiteral("insert into Account (RegSerial) values ('%1')").arg(Serial)}));
    PointAt(site.base(), QStringLiteral("1.0"));
    AddParamRows({QStringLiteral("DBVer|0.9|UpdateSet")});
    folder.write(QStringLiteral("DB.upt"), "create table ok1(x)\r\ngo\r\ninsert into nosuch values(1)\r\ngo\r\n"
                                           "insert into ok1 values(1)\r\ngo\r\n");

    for (int start = 0; start < 2; ++start) {
        auto u = Session({QStringLiteral("bNoShowMessage")});
        u->StartUp();
        QVERIFY(!u->CheckForUpdate());
        QCOMPARE(QueryInteger(QStringLiteral("select count(*) from ok1")), 1);
        QCOMPARE(folder.read(QStringLiteral("updateErrLog.txt")),
                 QByteArray("insert into nosuch values(1)\r\n\r\n\r\nno such table: nosuch\r\n\r\n"));
        QCOMPARE(GetParam(QStringLiteral("DBVer"), QStringLiteral("UpdateSet")), QStringLiteral("1.0"));
        QCOMPARE(folder.takeMessages(), QStringList());
    }
    // The main program does not run it either.
    QVERIFY(!DatabaseScriptPending(QStringLiteral("1.0")));
}

// A file that cannot be replaced: after Cancel the installed program is as it was.
void TestOnlineUpdate::copyFailureRollsBack()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    UpdateSite site;
    site.write(QStringLiteral("update.aspx"), Reply(QStringLiteral("2.0"), QString()));
    site.write(QStringLiteral("sms.htm"), List({QStringLiteral("a.txt"), QStringLiteral("new.txt"), QStringLiteral("b.txt")},
                                          QStringLiteral("2099-01-01 00:00:00")));
    site.write(QStringLiteral("a.txt"), "new a");
    site.write(QStringLiteral("new.txt"), "new file");
    site.write(QStringLiteral("b.txt"), "new b");
    QVERIFY(site.start());
    QVERIFY(execAll({QStringLiteral("insert into Account (RegSerial) values ('%1')").arg(Serial)}));
    PointAt(site.base(), QStringLiteral("1.0"));
    folder.write(QStringLiteral("a.txt"), "old a");
    SetTime(folder.path(QStringLiteral("a.txt")), Old);
    // b.txt cannot be replaced: a folder with a file in it has its name.
    folder.write(QStringLiteral("b.txt/inside"), "x");

    QStringList started;
    auto u = Session({QStringLiteral("bAlwaysUpdate"), QStringLiteral("bShowExe=pravik")}, &started);
    u->StartUp();
    QVERIFY(u->CheckForUpdate());
    QVERIFY(u->DownloadStep());
    MsgBox::scriptAnswers({MsgBox::IdOk, MsgBox::IdCancel}); // try again, then give up
    QCOMPARE(int(u->Install()), int(OnlineUpdate::InstallResult::Cancelled));
    QCOMPARE(folder.takeMessages(),
             (QStringList{QStringLiteral("b.txt正在使用，请退出应用程序再重试！"),
                          QStringLiteral("b.txt正在使用，请退出应用程序再重试！")}));
    QCOMPARE(folder.read(QStringLiteral("a.txt")), QByteArray("old a"));
    QCOMPARE(QFileInfo(folder.path(QStringLiteral("a.txt"))).lastModified(), Old);
    QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("new.txt"))));
    QCOMPARE(folder.read(QStringLiteral("update/a.txt")), QByteArray("new a"));
    QCOMPARE(ReadIniValue(QStringLiteral("VerNo"), QStringLiteral("Set"), UpdateIniPath()), QStringLiteral("1.0"));
    // The main program comes back once the updater's window is gone (the window starts it).
    QVERIFY(started.isEmpty());
    QVERIFY(u->RestartMainProgram());
    QCOMPARE(started, QStringList{QStringLiteral("pravik")});
}

// A packed file that does not expand: deleted, reported, and fetched again.
void TestOnlineUpdate::damagedPackedFile()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    UpdateSite site;
    site.write(QStringLiteral("update.aspx"), Reply(QStringLiteral("2.0"), QString()));
    site.write(QStringLiteral("sms.htm"), List({QStringLiteral("tool.zip")}));
    site.write(QStringLiteral("tool.zip"), "not a packed file at all");
    QVERIFY(site.start());
    QVERIFY(execAll({QStringLiteral("insert into Account (RegSerial) values ('%1')").arg(Serial)}));
    PointAt(site.base(), QStringLiteral("1.0"));

    QStringList started;
    auto u = Session({QStringLiteral("bAlwaysUpdate")}, &started);
    u->StartUp();
    QVERIFY(u->CheckForUpdate());
    QVERIFY(u->DownloadStep());
    const int gets = u->http().getCount;
    QCOMPARE(int(u->Install()), int(OnlineUpdate::InstallResult::UnpackFailed));
    QCOMPARE(folder.takeMessages(), QStringList{QStringLiteral("文件tool.zip解压出错，现在开始重新升级！")});
    QCOMPARE(u->http().getCount, gets + 2); // the list and the archive again
    QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("tool"))));
    QCOMPARE(ReadIniValue(QStringLiteral("VerNo"), QStringLiteral("Set"), UpdateIniPath()), QStringLiteral("1.0"));
    QVERIFY(started.isEmpty());
}

// No answer: the message, and the option file the program has stays.
void TestOnlineUpdate::failedQueryKeepsOptionFile()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    PointAt(QStringLiteral("http://127.0.0.1:%1").arg(FreeLoopbackPort()), QStringLiteral("1.0"));
    QVERIFY(WritePackedFile(folder.path(QStringLiteral("Option.vq")), "[ALL]\r\nNoSaveLog=1\r\n"));
    const QByteArray before = folder.read(QStringLiteral("Option.vq"));

    auto u = Session({});
    u->StartUp();
    QVERIFY(!u->hasAccount);
    QVERIFY(!u->CheckForUpdate());
    QCOMPARE(folder.takeMessages(), QStringList{QStringLiteral("网络连接失败，无法完成升级！")});
    QCOMPARE(folder.read(QStringLiteral("Option.vq")), before);

    auto quiet = Session({QStringLiteral("bNoShowMessage")});
    quiet->StartUp();
    QVERIFY(!quiet->CheckForUpdate());
    QCOMPARE(folder.takeMessages(), QStringList());
}

// The proxy of the network settings, with its user and password (tinyproxy with Basic authentication).
void TestOnlineUpdate::throughProxy()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    UpdateSite site;
    site.write(QStringLiteral("update.aspx"), Reply(QStringLiteral("2.0"), QString()));
    site.write(QStringLiteral("sms.htm"), List({QStringLiteral("f.txt")}));
    site.write(QStringLiteral("f.txt"), "through the proxy");
    QVERIFY(site.start());
    HttpProxy proxy(QStringLiteral("alice"), QStringLiteral("s3cret"));
    QVERIFY(proxy.running);
    QVERIFY(execAll({QStringLiteral("insert into Account (RegSerial) values ('%1')").arg(Serial)}));
    PointAt(site.base(), QStringLiteral("1.0"));
    AddParamRows({QStringLiteral("networkset|proxy|proxy"), QStringLiteral("proxy|127.0.0.1|server"),
                  QStringLiteral("proxy|%1|httpport").arg(proxy.port), QStringLiteral("proxy|alice|username"),
                  QStringLiteral("proxy|s3cret|userpsd"), QStringLiteral("proxy|SOCKS 5|SockType")});

    auto u = Session({QStringLiteral("bAlwaysUpdate")});
    u->StartUp();
    QVERIFY(u->CheckForUpdate());
    QCOMPARE(u->newVersion, QStringLiteral("2.0"));
    QVERIFY(u->DownloadStep());
    QCOMPARE(folder.read(QStringLiteral("update/f.txt")), QByteArray("through the proxy"));
    QVERIFY2(proxy.log().contains(QStringLiteral("update.aspx")), qPrintable(proxy.log()));
}

void TestOnlineUpdate::demonstrationSite()
{
    // The provider's stand-in that scripts/run starts, and the folder it points at it.
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    const QString script = QStringLiteral(PV_SOURCE_DIR "/tests/peers/providersite.py");
    const PythonServer site({script, QStringLiteral("0")});
    QVERIFY2(site.started, qPrintable(site.failure));
    const quint16 port = site.port;
    QVERIFY(QProcess::execute(QStringLiteral(PV_PYTHON), {script, QStringLiteral("--point"), folder.path(), QString::number(port)}) == 0);
    QVERIFY(execAll({QStringLiteral("insert into Account (RegSerial, passwd) values ('DEMO', 'demo')")}));

    // 在线升级: nothing newer.
    auto check = Session({});
    check->StartUp();
    // Its notice, kept for the main program's notice pane as the site wrote it (in UTF-8).
    QTRY_VERIFY_WITH_TIMEOUT(!check->noticePending(), WaitLimitMs);
    bool found = false;
    QCOMPARE(NoticeCache::Cached(&found), QStringLiteral("<p id='notice'>公告：这是本机的演示站点，没有新的公告。</p>"));
    QVERIFY(!check->CheckForUpdate());
    QCOMPARE(folder.takeMessages(), QStringList{QStringLiteral("当前版本1.0已是最新版本！")});
    // 功能升级: the demonstration file is fetched, checked and installed.
    QStringList started;
    auto feature = Session({QStringLiteral("bAlwaysUpdate"), QStringLiteral("bShowExe=pravik")}, &started);
    feature->StartUp();
    QVERIFY(feature->CheckForUpdate());
    QVERIFY(feature->DownloadStep());
    QCOMPARE(int(feature->Install()), int(OnlineUpdate::InstallResult::Installed));
    QVERIFY(FromGbk(folder.read(QStringLiteral("UpdateDemo.txt"))).startsWith(QStringLiteral("这是在线升级的演示文件")));
    QCOMPARE(started, QStringList{QStringLiteral("pravik")});
    QCOMPARE(ReadIniValue(QStringLiteral("VerNo"), QStringLiteral("Set"), UpdateIniPath()), QStringLiteral("1.0"));
    QCOMPARE(folder.takeMessages(), QStringList());
}

QTEST_MAIN(TestOnlineUpdate)
#include "tst_onlineupdate.moc"
