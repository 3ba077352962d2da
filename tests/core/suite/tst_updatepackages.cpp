// Update packages, the package loop at start, the database script DB.upt and
// the option file Option.vq.
#include "appfiles.h"
#include "data/datamodule.h"
#include "gbk.h"
#include "data/packedfile.h"
#include "programfolder.h"
#include "smalldisk.h"
#include "data/settings.h"
#include "suite/updatepackages.h"
#include "updatepackagefiles.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

#include <zlib.h>

namespace {

QByteArray Deflate(const QByteArray &plain)
{
    uLongf size = compressBound(uLong(plain.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(plain.constData()),
              uLong(plain.size()), Z_DEFAULT_COMPRESSION);
    out.truncate(qsizetype(size));
    return out;
}

const QByteArray GoodHead("\x03vqf\x01", 5);

// A package from its parts: head (length byte, magic, version), index text, members.
QByteArray RawPackage(const QByteArray &index, const QByteArray &body, const QByteArray &head = GoodHead)
{
    QByteArray length(4, '\0');
    qToLittleEndian<qint32>(qint32(index.size()), length.data());
    return head + length + index + body;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every entry below dir (links not followed) as "path" for folders and links,
// "path|content" (GBK decoded) for files, sorted.
QStringList Listing(const QString &dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(dir).relativeFilePath(path);
        if (info.isFile() && !info.isSymLink()) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            entries << relative + QLatin1Char('|') + FromGbk(f.readAll());
        } else {
            entries << relative;
        }
    }
    entries.sort();
    return entries;
}

QStringList Tables()
{
    QStringList names;
    QSqlQuery q(DataModule1->ADOConnection1());
    q.exec(QStringLiteral("select name from sqlite_master where type='table' and name like 't_'"));
    while (q.next())
        names << q.value(0).toString();
    names.sort();
    return names;
}

} // namespace

class TestUpdatePackages : public QObject {
    Q_OBJECT

private slots:
    void extract_data();
    void extract();
    void refusesNamesLeavingTheFolder_data();
    void refusesNamesLeavingTheFolder();
    void refusesFilesTheProgramHolds_data();
    void refusesFilesTheProgramHolds();
    void damagedPackageChangesNothing_data();
    void damagedPackageChangesNothing();
    void extractMember();
    void packageLoop_data();
    void packageLoop();
    void packageWithoutRoomTriedAgain();
    void databaseScriptPending_data();
    void databaseScriptPending();
    void databaseScript_data();
    void databaseScript();
    void scriptStoppedHalfWay();
    void scriptRunBeforeWithoutRecord_data();
    void scriptRunBeforeWithoutRecord();
    void optionKeys_data();
    void optionKeys();
};

void TestUpdatePackages::extract_data()
{
    // Each row writes a package file (unless the column is empty), runs ExtractPackage against an
    // app folder seeded with "before", and compares the numeric result, the applied flag and the
    // full listing of the app folder afterwards.
    QTest::addColumn<QByteArray>("package"); // empty: no package file
    QTest::addColumn<QStringList>("before"); // files in the destination, "name|content"
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QStringList>("after");

    // An index line is "name|compressed size" ended by CRLF, and the size must equal the exact
    // byte count of that member's zlib stream in the body.
    const QByteArray index = "a.txt|" + QByteArray::number(Deflate("alpha").size()) + "\r\n";
    const QByteArray body = Deflate("alpha");
    // A missing file and a file too short for the five-byte head both give 0 with nothing applied.
    // This separates them from "no members", which also gives 0 but counts as applied.
    QTest::newRow("missing") << QByteArray() << QStringList() << 0 << false << QStringList();
    QTest::newRow("4 bytes") << QByteArray("\x03vqf", 4) << QStringList() << 0 << false << QStringList();
    // A wrong magic or a length byte other than 3 gives -1. A wrong version gives -2, and when
    // both are wrong the -2 is what is reported.
    QTest::newRow("bad magic") << RawPackage(index, body, QByteArray("\x03vqx\x01", 5)) << QStringList() << -1
                               << false << QStringList();
    QTest::newRow("length byte not 3") << RawPackage(index, body, QByteArray("\x04vqf\x01", 5)) << QStringList()
                                       << -1 << false << QStringList();
    QTest::newRow("version 2") << RawPackage(index, body, QByteArray("\x03vqf\x02", 5)) << QStringList() << -2
                               << false << QStringList();
    QTest::newRow("bad magic and version: -2 wins")
        << RawPackage(index, body, QByteArray("\x07xyz\x00", 5)) << QStringList() << -2 << false << QStringList();
    QTest::newRow("no members") << RawPackage(QByteArray(), QByteArray()) << QStringList() << 0 << true
                                << QStringList();
    // Backslashes in member names become folders, created as needed. The result counts the members
    // written, three here, and GBK text comes back unchanged through ToGbk and FromGbk.
    QTest::newRow("member in a subfolder")
        << UpdatePackageBytes({"a.txt|alpha", "sub\\file.txt|文件内容", "sub\\deeper\\b.txt|beta"}) << QStringList() << 3 << true
        << QStringList{"a.txt|alpha", "sub", "sub/deeper", "sub/deeper/b.txt|beta", "sub/file.txt|文件内容"};
    // "oem.ini" matches the existing "OEM.ini" regardless of case; the file keeps its name on disk
    // and only its content is replaced.
    QTest::newRow("replaces files, any case of the name")
        << UpdatePackageBytes({"oem.ini|new", "SUB\\x.txt|new x"}) << QStringList{"OEM.ini|old", "sub/x.txt|old x"} << 2 << true
        << QStringList{"OEM.ini|new", "sub", "sub/x.txt|new x"};
    // "sub\..\b.txt" resolves to b.txt inside the folder, so it is accepted, and no "sub" folder
    // is left behind.
    QTest::newRow("\"..\" that stays inside") << UpdatePackageBytes({"sub\\..\\b.txt|beta"}) << QStringList() << 1 << true
                                              << QStringList{"b.txt|beta"};
    // 100000 characters, so a member larger than any single small buffer must come out whole.
    QTest::newRow("large member") << UpdatePackageBytes({"big.txt|" + QString(100000, QLatin1Char('x'))}) << QStringList() << 1
                                  << true << QStringList{"big.txt|" + QString(100000, QLatin1Char('x'))};
}

void TestUpdatePackages::extract()
{
    QFETCH(QByteArray, package);
    QFETCH(QStringList, before);
    QFETCH(int, result);
    QFETCH(bool, applied);
    QFETCH(QStringList, after);

    QTemporaryDir base;
    const QString app = base.path() + "/app";
    QDir().mkpath(app);
    // "before" entries are "name|content". The content is stored GBK-encoded so that Listing's
    // FromGbk gives back the same text.
    for (const QString &file : before)
        WriteFile(app + "/" + file.section('|', 0, 0), ToGbk(file.section('|', 1)));
    // The package sits beside the app folder, not inside it, so it never appears in the listing of
    // the app folder.
    const QString packageFile = base.path() + "/z1.zzz";
    if (!package.isEmpty())
        WriteFile(packageFile, package);

    // The folder is passed with a trailing slash here and without one in other tests, so both
    // forms are exercised.
    const PackageReport report = ExtractPackage(app + "/", packageFile);
    QCOMPARE(report.result, result);
    QCOMPARE(report.applied, applied);
    QCOMPARE(Listing(app), after);
}

void TestUpdatePackages::refusesNamesLeavingTheFolder_data()
{
    QTest::addColumn<QString>("name");
    // @ in a name is replaced by the base folder's absolute path. Link targets are relative to the
    // base folder, and "dangling" points to a folder that is never created.
    QTest::addColumn<QString>("link"); // "name>target" below the test's base folder

    QTest::newRow("..\\evil") << "..\\evil" << "";
    QTest::newRow("../outside/x") << "../outside/x" << "";
    QTest::newRow("sub/../../x") << "sub/../../x" << "";
    QTest::newRow("absolute") << "@outside/x" << ""; // @ = the base folder's absolute path
    QTest::newRow("drive letter") << "C:\\x" << "";
    QTest::newRow("network path") << "\\\\server\\share\\x" << "";
    QTest::newRow("folder, no file name") << "sub\\" << "";
    QTest::newRow("through a link to outside") << "link\\x.txt" << "app/link>outside";
    QTest::newRow("through a link into a new folder") << "link\\new\\x.txt" << "app/link>outside";
    QTest::newRow("through a dangling link") << "dangling\\x.txt" << "app/dangling>outside/missing";
}

void TestUpdatePackages::refusesNamesLeavingTheFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, link);

    QTemporaryDir base;
    QDir().mkpath(base.path() + "/app");
    QDir().mkpath(base.path() + "/outside");
    if (!link.isEmpty())
        QVERIFY(QFile::link(base.path() + "/" + link.section('>', 1), base.path() + "/" + link.section('>', 0, 0)));
    name.replace('@', base.path() + "/");
    // The snapshot covers the whole base folder, both app and outside, so a write through a link
    // to outside would show up under outside/.
    const QStringList listing = Listing(base.path());
    QTemporaryDir downloads;
    // A harmless member comes first, so the check also proves that an unsafe member refuses the
    // entire package before anything is written.
    WriteFile(downloads.path() + "/z1.zzz", UpdatePackageBytes({"good.txt|kept out too", name + "|evil"}));

    // PackExtract returns only the code and is compared against PackUnsafeMember. The app path has
    // no trailing slash here.
    QCOMPARE(PackExtract(base.path() + "/app", downloads.path() + "/z1.zzz"), int(PackUnsafeMember));
    QCOMPARE(Listing(base.path()), listing);
}

void TestUpdatePackages::refusesFilesTheProgramHolds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    // The rows that must be refused are the held names in any case, the SQLite journal and WAL
    // companions, and a ".." path that resolves back onto pravik.db.
    for (const char *name : {"pravik.db", "PRAVIK.DB", "pravik.db-journal", "pravik.db-wal", "regedit.ini",
                             "update.ini", "Update.ini", "Database.ini", "sub\\..\\pravik.db"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    // Protection applies only to the top-level names, so a same-named database in a subfolder and
    // any other .ini file are accepted.
    QTest::newRow("a database in a subfolder") << "backup\\pravik.db" << false;
    QTest::newRow("another ini file") << "Other.ini" << false;
}

// A member named like the database or a settings file the program holds
// refuses the whole package; the files stay as they were.
void TestUpdatePackages::refusesFilesTheProgramHolds()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    QTemporaryDir base;
    WriteFile(base.path() + "/pravik.db", "database");
    WriteFile(base.path() + "/regedit.ini", "account");
    WriteFile(base.path() + "/Update.ini", "marks");
    WriteFile(base.path() + "/Database.ini", "password");
    const QStringList listing = Listing(base.path());
    QTemporaryDir downloads;
    WriteFile(downloads.path() + "/z1.zzz", UpdatePackageBytes({"good.txt|new", name + "|replaced"}));

    const PackageReport report = ExtractPackage(base.path(), downloads.path() + "/z1.zzz");
    // An accepted package writes both members, giving result 2. The listing is only compared when
    // the package is refused, since otherwise good.txt and the named file change on disk.
    QCOMPARE(report.result, refused ? int(PackProtectedMember) : 2);
    if (refused)
        QCOMPARE(Listing(base.path()), listing);
}

void TestUpdatePackages::damagedPackageChangesNothing_data()
{
    QTest::addColumn<QByteArray>("package");

    // Every row starts with a valid good.txt member. "good.txt" must still read "old" afterwards,
    // which shows that even members before the damage are not written.
    const QByteArray good = Deflate("first member");
    const QByteArray second = Deflate(QByteArray(5000, 'y') + "tail");
    const QByteArray goodLine = "good.txt|" + QByteArray::number(good.size()) + "\r\n";
    const QByteArray whole = UpdatePackageBytes({"good.txt|first member", "sub\\second.txt|" + QString(5000, 'y') + "tail"});
    // Cutting off the last five bytes leaves the final member's stream short of its declared size.
    QTest::newRow("truncated package") << whole.left(whole.size() - 5);
    QTest::newRow("size runs past the end")
        << RawPackage(goodLine + "b.txt|" + QByteArray::number(second.size() + 1) + "\r\n", good + second);
    QTest::newRow("member in a new folder is not zlib")
        << RawPackage(goodLine + "new\\b.txt|9\r\n", good + "not zlib!");
    QTest::newRow("member stream cut within its size")
        << RawPackage(goodLine + "b.txt|" + QByteArray::number(second.size() - 3) + "\r\n",
                      good + second.left(second.size() - 3));
    QTest::newRow("index line without bar") << RawPackage(goodLine + "b.txt\r\n", good + second);
    QTest::newRow("size 0") << RawPackage(goodLine + "b.txt|0\r\n", good + second);
    QTest::newRow("size not a number") << RawPackage(goodLine + "b.txt|12a\r\n", good + second);
    // An empty line sits between two entries, and the last entry has no line end.
    QTest::newRow("empty index line") << RawPackage(goodLine + "\r\nb.txt|" + QByteArray::number(second.size()),
                                                    good + second);
    // Sizes near 10^15 on thousands of lines: their sum would overflow.
    QByteArray huge = goodLine;
    // Each of the 20000 lines claims 999999999999999 bytes; together they come to about 2*10^19,
    // beyond the range of a signed 64-bit sum.
    for (int i = 0; i < 20000; ++i)
        huge += "h" + QByteArray::number(i) + ".txt|999999999999999\r\n";
    QTest::newRow("sizes whose sum overflows") << RawPackage(huge, good + second);
    QTest::newRow("one size near 10^15") << RawPackage(goodLine + "b.txt|999999999999999\r\n", good + second);
    QByteArray negative = RawPackage(goodLine, good);
    // Offset 5 is the four-byte index length that follows the five-byte head, so this overwrites
    // it with -5.
    qToLittleEndian<qint32>(-5, negative.data() + 5);
    QTest::newRow("negative index length") << negative;
    QByteArray tooLong = RawPackage(goodLine, good);
    // 100000 is far larger than the whole package, so the index cannot be read.
    qToLittleEndian<qint32>(100000, tooLong.data() + 5);
    QTest::newRow("index length past the end") << tooLong;
}

void TestUpdatePackages::damagedPackageChangesNothing()
{
    QFETCH(QByteArray, package);
    QTemporaryDir base;
    QDir().mkpath(base.path() + "/app");
    WriteFile(base.path() + "/app/good.txt", "old");
    WriteFile(base.path() + "/z1.zzz", package);

    const PackageReport report = ExtractPackage(base.path() + "/app", base.path() + "/z1.zzz");
    // Every damaged shape gives PackDamaged, not applied, with a non-empty problem text.
    QCOMPARE(report.result, int(PackDamaged));
    QVERIFY(!report.applied);
    QVERIFY(!report.problem.isEmpty());
    QCOMPARE(Listing(base.path() + "/app"), QStringList{"good.txt|old"}); // no temporary file, no new folder
}

void TestUpdatePackages::extractMember()
{
    QTemporaryDir base;
    const QString path = base.path() + "/a/b/file.txt";
    // ExtractMember returns the unpacked byte count (8 for "contents") and creates the missing
    // folders a and a/b on the way.
    QCOMPARE(ExtractMember(path, Deflate("contents")), qint64(8));
    QCOMPARE(Listing(base.path()), (QStringList{"a", "a/b", "a/b/file.txt|contents"}));

    // A stream cut to six bytes gives -1, and the existing file.txt keeps "contents", as the
    // listing below confirms.
    QCOMPARE(ExtractMember(path, Deflate("replaced").left(6)), qint64(-1));
    // Data that is not zlib at all gives -1, and the folder c it would have needed is not left
    // behind.
    QCOMPARE(ExtractMember(base.path() + "/c/x.txt", "garbage"), qint64(-1));
    QCOMPARE(Listing(base.path()), (QStringList{"a", "a/b", "a/b/file.txt|contents"}));

    // A replaced program stays executable; a new file is readable by everyone.
    const QString program = base.path() + "/a/program";
    WriteFile(program, "old");
    // The execute bits are added to the current permissions so the replaced file has a known
    // executable mode to compare against.
    const QFile::Permissions executable = QFile::permissions(program) | QFile::ExeOwner | QFile::ExeUser;
    QVERIFY(QFile::setPermissions(program, executable));
    // "new program" is 11 bytes. The mode checked on the next line must survive the replacement
    // unchanged.
    QCOMPARE(ExtractMember(program, Deflate("new program")), qint64(11));
    QCOMPARE(QFile::permissions(program), executable);
    // file.txt was created new by the first call, so its mode shows the default for new files:
    // readable by others, not executable.
    QVERIFY(QFile::permissions(path) & QFile::ReadOther);
    QVERIFY(!(QFile::permissions(path) & QFile::ExeOwner));
}

void TestUpdatePackages::packageLoop_data()
{
    // Packages and scripts are named by their kind: good, bad (truncated), unsafe (leaves the
    // folder), protected (replaces update.ini), version2, magic, short (4 bytes), or text (a
    // script body).
    QTest::addColumn<QStringList>("files");    // "name=good|bad|unsafe|protected|version2|magic|short|text"
    QTest::addColumn<QStringList>("ini");      // update.ini lines "section|key|value" before
    QTest::addColumn<QStringList>("unpacked"); // member files present afterwards
    QTest::addColumn<QStringList>("started");  // scripts handed over, in order
    QTest::addColumn<QStringList>("marks");    // update.ini [updatefiles] afterwards: "z1.zzz=1", "z2.zzz=refused"
    QTest::addColumn<QStringList>("messages");

    // Package numbers are tried from z1 upward. With z1 absent nothing is installed, started or
    // marked, even though z2 and install2.bat exist.
    QTest::newRow("z1 missing, z2 present: nothing")
        << QStringList{"z2.zzz=good", "install2.bat=text"} << QStringList() << QStringList() << QStringList()
        << QStringList() << QStringList();
    QTest::newRow("z1 done, z2 not: only z2")
        << QStringList{"z1.zzz=good", "z2.zzz=good", "install1.bat=text", "install2.bat=text"}
        << QStringList{"updatefiles|z1.zzz|1"} << QStringList{"file2.txt"} << QStringList{"install2.bat"}
        << QStringList{"z1.zzz=1", "z2.zzz=1"} << QStringList();
    // z3 is absent, so z4 and install4.bat are never reached. Only install2.bat exists among the
    // scripts for z1 and z2.
    QTest::newRow("install script only where one exists")
        << QStringList{"z1.zzz=good", "z2.zzz=good", "install2.bat=text", "z4.zzz=good", "install4.bat=text"}
        << QStringList() << QStringList{"file1.txt", "file2.txt"} << QStringList{"install2.bat"}
        << QStringList{"z1.zzz=1", "z2.zzz=1"} << QStringList();
    // Upper-case file names are found. The mark key is still the lower-case "z1.zzz", while the
    // script is handed over under its own upper-case name.
    QTest::newRow("names in any case") << QStringList{"Z1.ZZZ=good", "INSTALL1.BAT=text"} << QStringList()
                                       << QStringList{"file1.txt"} << QStringList{"INSTALL1.BAT"}
                                       << QStringList{"z1.zzz=1"} << QStringList();
    // A package that can never apply is refused once, with its reason, and
    // not tried again; its install script is not run; the next one installs.
    QTest::newRow("z1 leaving the folder, z2 good")
        << QStringList{"z1.zzz=unsafe", "z2.zzz=good", "install1.bat=text", "install2.bat=text"} << QStringList()
        << QStringList{"file2.txt"} << QStringList{"install2.bat"} << QStringList{"z1.zzz=refused", "z2.zzz=1"}
        << QStringList{QStringLiteral("升级包z1.zzz含有程序文件夹以外的文件，未能安装")};
    QTest::newRow("damaged z1, z2 good")
        << QStringList{"z1.zzz=bad", "z2.zzz=good", "install1.bat=text", "install2.bat=text"} << QStringList()
        << QStringList{"file2.txt"} << QStringList{"install2.bat"} << QStringList{"z1.zzz=refused", "z2.zzz=1"}
        << QStringList{QStringLiteral("升级包z1.zzz已损坏，未能安装")};
    // A protected package shows its own message, and no install script is expected because none
    // was written for it.
    QTest::newRow("z1 replacing the settings, z2 good")
        << QStringList{"z1.zzz=protected", "z2.zzz=good"} << QStringList() << QStringList{"file2.txt"}
        << QStringList() << QStringList{"z1.zzz=refused", "z2.zzz=1"}
        << QStringList{QStringLiteral("升级包z1.zzz含有不能替换的数据库或设置文件，未能安装")};
    QTest::newRow("damaged z2 after a good z1")
        << QStringList{"z1.zzz=good", "z2.zzz=bad", "install1.bat=text", "install2.bat=text"} << QStringList()
        << QStringList{"file1.txt"} << QStringList{"install1.bat"} << QStringList{"z1.zzz=1", "z2.zzz=refused"}
        << QStringList{QStringLiteral("升级包z2.zzz已损坏，未能安装")};
    // A "refused" mark left in update.ini from an earlier start makes the loop skip z1 without a
    // message, while z2 still installs.
    QTest::newRow("refused at an earlier start: not tried again")
        << QStringList{"z1.zzz=unsafe", "z2.zzz=good"} << QStringList{"updatefiles|z1.zzz|refused"}
        << QStringList{"file2.txt"} << QStringList() << QStringList{"z1.zzz=refused", "z2.zzz=1"} << QStringList();
    // Not a package of ours: skipped for good, quietly; the next one installs.
    QTest::newRow("wrong version skipped")
        << QStringList{"z1.zzz=version2", "install1.bat=text", "z2.zzz=good"} << QStringList()
        << QStringList{"file2.txt"} << QStringList() << QStringList{"z1.zzz=refused", "z2.zzz=1"} << QStringList();
    QTest::newRow("wrong magic skipped")
        << QStringList{"z1.zzz=magic", "z2.zzz=good"} << QStringList() << QStringList{"file2.txt"} << QStringList()
        << QStringList{"z1.zzz=refused", "z2.zzz=1"} << QStringList();
    QTest::newRow("4 bytes skipped")
        << QStringList{"z1.zzz=short", "z2.zzz=good"} << QStringList() << QStringList{"file2.txt"} << QStringList()
        << QStringList{"z1.zzz=refused", "z2.zzz=1"} << QStringList();
    // installocx.bat is handed over when [Set] Isinstallocx is not 1. No row covers what sets that
    // key, so the second run's silence is the only check that it runs once.
    QTest::newRow("installocx once") << QStringList{"installocx.bat=text"} << QStringList() << QStringList()
                                     << QStringList{"installocx.bat"} << QStringList() << QStringList();
    QTest::newRow("installocx already installed")
        << QStringList{"installocx.bat=text"} << QStringList{"Set|Isinstallocx|1"} << QStringList() << QStringList()
        << QStringList() << QStringList();
    // installocx.bat comes after install1.bat in the order of handing over.
    QTest::newRow("installocx after the packages")
        << QStringList{"z1.zzz=good", "install1.bat=text", "installocx.bat=text"} << QStringList()
        << QStringList{"file1.txt"} << QStringList{"install1.bat", "installocx.bat"} << QStringList{"z1.zzz=1"}
        << QStringList();
}

namespace {

// update.ini [updatefiles] for z1.zzz to z4.zzz, as "z1.zzz=1".
QStringList PackageMarks()
{
    // Reads the [updatefiles] values for z1.zzz through z4.zzz from update.ini, leaving out keys
    // with an empty value. Example: z1 refused and z2 done gives {"z1.zzz=refused", "z2.zzz=1"}.
    QStringList marks;
    for (int n = 1; n <= 4; ++n) {
        const QString key = QString("z%1.zzz").arg(n);
        const QString mark = ReadIniValue(key, "updatefiles", UpdateIniPath());
        if (!mark.isEmpty())
            marks << key + "=" + mark;
    }
    return marks;
}

} // namespace

// The packages at start, started twice: each package is tried until it is
// in place or refused for good, and a refused one holds none of the others back.
void TestUpdatePackages::packageLoop()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, ini);
    QFETCH(QStringList, unpacked);
    QFETCH(QStringList, started);
    QFETCH(QStringList, marks);
    QFETCH(QStringList, messages);

    ProgramFolder folder;
    QVERIFY(folder.ok());
    for (const QString &file : files) {
        const QString name = file.section('=', 0, 0);
        const QString kind = file.section('=', 1);
        // n is the text between the first character and the first dot, so "Z1.ZZZ" gives "1". It
        // is used only by the package kinds, never by scripts.
        const QString n = name.mid(1, name.indexOf('.') - 1);
        // Scripts ("text") and any kind not matched below get this two-line batch body.
        QByteArray bytes = "echo\r\n";
        if (kind == "good")
            bytes = UpdatePackageBytes({"file" + n + ".txt|package " + n});
        else if (kind == "bad")
            bytes = UpdatePackageBytes({"file" + n + ".txt|package " + n}).chopped(4);
        else if (kind == "version2")
            bytes = RawPackage("file1.txt|" + QByteArray::number(Deflate("x").size()) + "\r\n", Deflate("x"),
                               QByteArray("\x03vqf\x02", 5));
        else if (kind == "magic")
            bytes = RawPackage("file1.txt|" + QByteArray::number(Deflate("x").size()) + "\r\n", Deflate("x"),
                               QByteArray("\x03vqg\x01", 5));
        else if (kind == "short")
            bytes = QByteArray("\x03vqf", 4);
        else if (kind == "unsafe")
            bytes = UpdatePackageBytes({"file" + n + ".txt|x", "..\\evil.txt|x"});
        else if (kind == "protected")
            bytes = UpdatePackageBytes({"file" + n + ".txt|x", "update.ini|[updatefiles]"});
        // The file is written in the program folder under the row's exact name, case included.
        folder.write(name, bytes);
    }
    for (const QString &line : ini)
        WriteIniValue(line.section('|', 1, 1), line.section('|', 0, 0), line.section('|', 2), UpdateIniPath());

    QStringList handed;
    // The script is not run. The lambda records only its file name and checks that it was handed
    // over from the program folder itself.
    const auto start = [&](const QString &script) {
        QCOMPARE(QFileInfo(script).absolutePath(), QDir(folder.path()).absolutePath());
        handed << QFileInfo(script).fileName();
    };
    RunUpdatePackages(start);

    QCOMPARE(handed, started);
    QCOMPARE(folder.takeMessages(), messages);
    // The same checks run after both starts: which fileN.txt exist with the content "package N",
    // the marks, and that nothing escaped to evil.txt.
    const auto installed = [&] {
        for (int n = 1; n <= 4; ++n) {
            const QString file = QString("file%1.txt").arg(n);
            QCOMPARE(QFileInfo::exists(folder.path(file)), unpacked.contains(file));
            if (unpacked.contains(file))
                QCOMPARE(folder.read(file), "package " + QByteArray::number(n));
        }
        QCOMPARE(PackageMarks(), marks);
        QVERIFY(!QFileInfo::exists(QDir::cleanPath(folder.path() + "../evil.txt")));
    };
    installed();

    // The next start hands nothing over again and shows no box again.
    handed.clear();
    // The second start with unchanged files must hand over no scripts and show no messages, while
    // the files and marks stay as they were.
    RunUpdatePackages(start);
    QCOMPARE(handed, QStringList());
    QCOMPARE(folder.takeMessages(), QStringList());
    installed();
}

// A package that could not be written for want of room holds the later ones
// not back, and goes in at the next start once there is room, leaving the
// newer files of the later packages as they are.
void TestUpdatePackages::packageWithoutRoomTriedAgain()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    QVERIFY(QDir().mkpath(folder.path("data")));
    QString why;
    // The data folder becomes a 64 KiB tmpfs, so writing large.txt fails for lack of room. Where
    // mounting is not possible, the test is skipped.
    if (!MountTmpfs(folder.path("data"), 64 * 1024, &why))
        QSKIP(qPrintable("no small disk here: " + why));
    // The scope guard unmounts on every exit, including early returns from a failing QCOMPARE.
    const auto unmount = qScopeGuard([&] { UnmountTmpfs(folder.path("data")); });
    // z1 brings a file for the full disk and a file z2 brings again, newer.
    QString large;
    // Built from ASCII digits and letters until it reaches at least 300*1024 characters, several
    // times the 64 KiB disk. Its UTF-8 form later compares byte for byte.
    for (int i = 0; large.size() < 300 * 1024; ++i)
        large += QString::number(i * 7919 % 104729, 36);
    folder.write("z1.zzz", UpdatePackageBytes({"data\\large.txt|" + large, "shared.txt|from z1", "file1.txt|package 1"}));
    folder.write("z2.zzz", UpdatePackageBytes({"shared.txt|from z2", "file2.txt|package 2"}));
    folder.write("install1.bat", "echo\r\n");
    folder.write("install2.bat", "echo\r\n");
    QStringList handed;
    const auto start = [&](const QString &script) { handed << QFileInfo(script).fileName(); };

    RunUpdatePackages(start);
    // A failed write gives a message saying the package will be tried again at the next start. It
    // is different from the damaged and refused messages.
    QCOMPARE(folder.takeMessages(), QStringList{QStringLiteral("升级包z1.zzz写入文件失败，未能安装，下次启动时再试")});
    // z1 is neither refused nor marked, so install1.bat is not started, but z2 behind it installs
    // and its script runs.
    QCOMPARE(handed, QStringList{"install2.bat"});
    QCOMPARE(folder.read("shared.txt"), QByteArray("from z2"));
    QCOMPARE(folder.read("file2.txt"), QByteArray("package 2"));
    // None of z1's members are left on disk, even file1.txt, which sits on the roomy part of the
    // folder. A failed package leaves no partial result.
    QVERIFY(!QFileInfo::exists(folder.path("file1.txt")));
    QVERIFY(!QFileInfo::exists(folder.path("data/large.txt")));
    // Only z2 is marked. An unmarked z1 is what makes the next start try it again.
    QCOMPARE(PackageMarks(), QStringList{"z2.zzz=1"});

    // Still no room: tried and told again, nothing else changes.
    handed.clear();
    RunUpdatePackages(start);
    QCOMPARE(folder.takeMessages(), QStringList{QStringLiteral("升级包z1.zzz写入文件失败，未能安装，下次启动时再试")});
    QCOMPARE(handed, QStringList());
    QCOMPARE(PackageMarks(), QStringList{"z2.zzz=1"});

    // Room made: z1 goes in, but for the file z2 put in place after it.
    QVERIFY(ResizeTmpfs(folder.path("data"), 4 * 1024 * 1024));
    handed.clear();
    RunUpdatePackages(start);
    QCOMPARE(folder.takeMessages(), QStringList());
    QCOMPARE(handed, QStringList{"install1.bat"});
    QCOMPARE(folder.read("data/large.txt"), large.toUtf8());
    QCOMPARE(folder.read("file1.txt"), QByteArray("package 1"));
    // z1 is applied after z2, yet shared.txt keeps z2's content, so z1 does not overwrite a file
    // that a later package put in place.
    QCOMPARE(folder.read("shared.txt"), QByteArray("from z2"));
    QCOMPARE(PackageMarks(), (QStringList{"z1.zzz=1", "z2.zzz=1"}));

    handed.clear();
    // With both packages marked, a fourth start does nothing.
    RunUpdatePackages(start);
    QCOMPARE(folder.takeMessages(), QStringList());
    QCOMPARE(handed, QStringList());
}

void TestUpdatePackages::databaseScriptPending_data()
{
    QTest::addColumn<bool>("script");
    // recorded is the DBVer2 value in the UpdateSet parameters, with "-" meaning no such row.
    // verNo is written to update.ini [Set] VerNo.
    QTest::addColumn<QString>("recorded"); // DBVer2; "-" none
    QTest::addColumn<QString>("verNo");
    QTest::addColumn<bool>("pending");

    // A script is pending only when it exists and DBVer2 is either missing or differs from VerNo.
    // Example: 7.0 recorded against 7.1 installed gives pending.
    QTest::newRow("no DB.upt") << false << "7.0" << "7.1" << false;
    QTest::newRow("same version") << true << "7.1" << "7.1" << false;
    QTest::newRow("other version") << true << "7.0" << "7.1" << true;
    QTest::newRow("never run") << true << "-" << "7.1" << true;
}

void TestUpdatePackages::databaseScriptPending()
{
    QFETCH(bool, script);
    QFETCH(QString, recorded);
    QFETCH(QString, verNo);
    QFETCH(bool, pending);

    ProgramFolder folder;
    QVERIFY(folder.ok());
    // Written as "db.UPT", so the script's name is matched in any case.
    if (script)
        folder.write("db.UPT", "create table t1(x)\r\ngo\r\n");
    if (recorded != "-")
        AddParamRows({"DBVer2|" + recorded + "|UpdateSet"});
    WriteIniValue("VerNo", "Set", verNo, UpdateIniPath());

    QCOMPARE(DatabaseScriptPending(InstalledVersion()), pending);
}

void TestUpdatePackages::databaseScript_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("tables"); // tables t1..t9 afterwards
    QTest::addColumn<QString>("log");

    // A batch ends at a line that is "go" in any case. Each batch's statements run before the next
    // batch starts.
    QTest::newRow("go, GO and Go end batches")
        << "create table t1(x)\r\ngo\r\ncreate table t2(x)\r\nGO\r\ncreate table t3(x)\r\nGo\r\n"
        << QStringList{"t1", "t2", "t3"} << "";
    // " go" with a leading space is not a separator, so it stays in the batch and causes the
    // error. A log entry is the batch text, two empty lines, the error text, then one empty line.
    QTest::newRow("\" go\" belongs to the batch")
        << "create table t1(x)\r\n go\r\ngo\r\n" << QStringList()
        << "create table t1(x)\r\n go\r\n\r\n\r\nunknown table option: go\r\n\r\n";
    // Text after the last separator is never run, so t2 is not created.
    QTest::newRow("lines after the last go are not run")
        << "create table t1(x)\r\ngo\r\ncreate table t2(x)\r\n" << QStringList{"t1"} << "";
    // A failing batch is logged and the script carries on, so t3 exists after the failure in the
    // middle.
    QTest::newRow("failing batch logged, the next one runs")
        << "create table t1(x)\r\ngo\r\ninsert into nosuch values(1)\r\ngo\r\ncreate table t3(x)\r\ngo\r\n"
        << QStringList{"t1", "t3"} << "insert into nosuch values(1)\r\n\r\n\r\nno such table: nosuch\r\n\r\n";
    QTest::newRow("several statements in one batch")
        << "create table t1(x);\r\ninsert into t1 values(1);\r\ncreate table t2(x);\r\ngo\r\n"
        << QStringList{"t1", "t2"} << "";
    // The batch is undone as a whole: t1 is absent even though its statement came before the
    // failing insert.
    QTest::newRow("a failing statement undoes its whole batch")
        << "create table t1(x);\r\ninsert into nosuch values(1);\r\ncreate table t2(x);\r\ngo\r\n" << QStringList()
        << "create table t1(x);\r\ninsert into nosuch values(1);\r\ncreate table t2(x);\r\n\r\n\r\n"
           "no such table: nosuch\r\n\r\n";
    // LF line ends work as separators too, and a final "GO" at the very end of the file with no
    // line end still closes its batch.
    QTest::newRow("LF line ends, last go without line end")
        << "create table t1(x)\ngo\ncreate table t2(x)\nGO" << QStringList{"t1", "t2"} << "";
    QTest::newRow("GBK text") << "create table t1(x);\r\ninsert into t1 values('中文');\r\ngo\r\n"
                              << QStringList{"t1"} << "";
    QTest::newRow("GBK text in the log") << "insert into nosuch values('中文')\r\ngo\r\n" << QStringList()
                                         << "insert into nosuch values('中文')\r\n\r\n\r\nno such table: nosuch\r\n\r\n";
    // Batches with no text run nothing and log nothing.
    QTest::newRow("empty batches") << "go\r\n\r\ngo\r\n" << QStringList() << "";
}

void TestUpdatePackages::databaseScript()
{
    QFETCH(QString, script);
    QFETCH(QStringList, tables);
    QFETCH(QString, log);

    ProgramFolder folder;
    QVERIFY(folder.ok());
    folder.write("DB.upt", ToGbk(script));
    // The log holds text from an earlier run. The comparison below shows that this run's log
    // replaces it rather than adding to it.
    folder.write("updateErrLog.txt", "from the last run\r\n");
    // DBVer2 7.0 against VerNo 7.1 makes the script pending.
    AddParamRows({"DBVer2|7.0|UpdateSet"});
    WriteIniValue("VerNo", "Set", "7.1", UpdateIniPath());

    const QString verNo = InstalledVersion();
    QVERIFY(DatabaseScriptPending(verNo));
    // Recorded whatever batches failed: the script never runs again.
    QVERIFY(RunDatabaseScript(verNo));

    QCOMPARE(Tables(), tables);
    QCOMPARE(folder.read("updateErrLog.txt"), ToGbk(log));
    // After the run, DBVer2 holds the installed version, which is what stops it being pending
    // again.
    QCOMPARE(GetParam("DBVer2", "UpdateSet"), QStringLiteral("7.1"));
    QVERIFY(!DatabaseScriptPending(verNo));
    // Failed batches go only to the log and produce no message box.
    QCOMPARE(folder.takeMessages(), QStringList());
    if (QTest::currentDataTag() == QLatin1String("GBK text"))
        QCOMPARE(QueryString("select x from t1"), QStringLiteral("中文"));
}

// A script stopped half-way (the program killed) goes on after the last
// batch it noted at the next start: no batch runs twice, none is left out.
void TestUpdatePackages::scriptStoppedHalfWay()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    // Three batches. The second always fails on the missing table, and batches one and three each
    // insert a distinct value into t.
    folder.write("DB.upt", "insert into t values(1)\r\ngo\r\ninsert into nosuch values(2)\r\ngo\r\n"
                           "insert into t values(3)\r\ngo\r\n");
    QVERIFY(ExecSqlStatement("create table t(x)"));
    WriteIniValue("VerNo", "Set", "7.1", UpdateIniPath());
    // Killed after its second batch had failed: the first applied and noted with it.
    ScriptProgress progress;
    // Progress is tied to the script's digest, so a changed DB.upt would not match a stale note.
    progress.digest = FileDigest(folder.path("DB.upt"));
    QVERIFY(ExecSqlStatement("insert into t values(1)"));
    // Runs the statements that progress.Sql(2) gives, split on ';', to note that two batches are
    // done, as a stop after batch 2 would have left it.
    for (const QString &statement : QString::fromUtf8(progress.Sql(2)).split(';'))
        QVERIFY(ExecSqlStatement(statement));
    // Restores the log as it stood at the stop, holding batch 2's failure.
    folder.write("updateErrLog.txt", "insert into nosuch values(2)\r\n\r\n\r\nno such table: nosuch\r\n\r\n");

    QVERIFY(DatabaseScriptPending(InstalledVersion()));
    QVERIFY(RunDatabaseScript(InstalledVersion()));
    // "1,3": batch 1 did not run again (there is no second 1), batch 2 was skipped, and batch 3
    // ran once.
    QCOMPARE(QueryString("select group_concat(x) from (select x from t order by x)"), QStringLiteral("1,3"));
    // Every batch is noted as it runs, for a stop during this run.
    QCOMPARE(GetParam("DBScriptProgress", "UpdateSet"), progress.digest + ":3");
    // Batch 2 was not run again, so the log still holds only its entry from before the stop.
    QCOMPARE(folder.read("updateErrLog.txt"),
             QByteArray("insert into nosuch values(2)\r\n\r\n\r\nno such table: nosuch\r\n\r\n"));
    QVERIFY(!DatabaseScriptPending(InstalledVersion()));
}

// A folder where an earlier version ran a script with a failing batch at
// every start without recording it: the next start records it and does not
// run it again, when the error log shows it ran; otherwise it runs once more.
void TestUpdatePackages::scriptRunBeforeWithoutRecord_data()
{
    QTest::addColumn<QByteArray>("log");
    // logAge -60 makes the log a minute newer than the script, and 60 makes it a minute older. The
    // table starts with two rows from two earlier runs.
    QTest::addColumn<int>("logAge"); // seconds the log is older than the script (negative: newer)
    QTest::addColumn<int>("rows");   // afterwards; the script inserts one row a run

    const QByteArray logged = "insert into nosuch values(1)\r\n\r\n\r\nno such table: nosuch\r\n\r\n";
    // A newer log holding this script's failing batch counts as proof that the script ran, so no
    // third row is added.
    QTest::newRow("the log holds its failing batch") << logged << -60 << 2;
    // A log older than the script cannot come from it, so the script runs once more and gives 3
    // rows.
    QTest::newRow("log older than the script") << logged << 60 << 3;
    QTest::newRow("log of another script") << QByteArray("insert into other values(1)\r\n\r\n\r\nx\r\n\r\n")
                                           << -60 << 3;
    QTest::newRow("empty log") << QByteArray() << -60 << 3;
}

void TestUpdatePackages::scriptRunBeforeWithoutRecord()
{
    QFETCH(QByteArray, log);
    QFETCH(int, logAge);
    QFETCH(int, rows);
    ProgramFolder folder;
    QVERIFY(folder.ok());
    folder.write("DB.upt", "insert into t values(1)\r\ngo\r\ninsert into nosuch values(1)\r\ngo\r\n");
    // Two runs of the earlier version.
    QVERIFY(ExecSqlStatement("create table t(x)"));
    // These two rows are what two earlier runs of batch 1 left behind.
    QVERIFY(ExecSqlStatement("insert into t values(1)") && ExecSqlStatement("insert into t values(1)"));
    folder.write("updateErrLog.txt", log);
    // The script is dated an hour back so that the log can be dated on either side of it without
    // lying in the future.
    const QDateTime scriptTime = QDateTime::currentDateTime().addSecs(-3600);
    QFile script(folder.path("DB.upt"));
    // setFileTime needs an open file, hence ReadWrite. Opening for ReadWrite does not truncate, so
    // the content stays.
    QVERIFY(script.open(QIODevice::ReadWrite));
    QVERIFY(script.setFileTime(scriptTime, QFileDevice::FileModificationTime));
    QFile errors(folder.path("updateErrLog.txt"));
    QVERIFY(errors.open(QIODevice::ReadWrite));
    // The log time is scriptTime minus logAge. Example: logAge -60 gives scriptTime plus 60 s.
    QVERIFY(errors.setFileTime(scriptTime.addSecs(-logAge), QFileDevice::FileModificationTime));
    WriteIniValue("VerNo", "Set", "7.1", UpdateIniPath());

    QVERIFY(DatabaseScriptPending(InstalledVersion()));
    QVERIFY(RunDatabaseScript(InstalledVersion()));
    QCOMPARE(QueryInteger("select count(*) from t"), rows);
    QVERIFY(!DatabaseScriptPending(InstalledVersion()));
    // After the run, the script counts as done under UpdaterScriptKey() as well as under the
    // default key.
    QVERIFY(!DatabaseScriptPending(InstalledVersion(), UpdaterScriptKey()));
}

void TestUpdatePackages::optionKeys_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QStringList>("keys"); // Buff, bDis, NoSaveLog

    // The section is chosen by serial. [S1] holds Buff and bDis, [s2] holds only Buff, and [all]
    // holds NoSaveLog for every serial.
    const QByteArray text = ToGbk("[S1]\r\nBuff=200\r\nbDis=1\r\n[s2]\r\nBuff=50\r\n[all]\r\nNoSaveLog=1\r\n");
    const QByteArray packed = CompressStream(text);
    QByteArray overstated = packed;
    // The packed form starts with the plain length as a little-endian 64-bit number. Stating 10
    // bytes more than the real text must make the file unreadable.
    qToLittleEndian<qint64>(text.size() + 10, overstated.data());

    QTest::newRow("Option.vq") << "Option.vq" << packed << "S1" << true << QStringList{"200", "1", "1"};
    // The file name is matched in any case.
    QTest::newRow("option.vq, as the updater writes it")
        << "option.vq" << packed << "S1" << true << QStringList{"200", "1", "1"};
    // Serial S2 finds the "[s2]" section, so section names match regardless of case. NoSaveLog
    // still comes from [all].
    QTest::newRow("section of another serial") << "Option.vq" << packed << "S2" << true
                                                << QStringList{"50", "", "1"};
    QTest::newRow("serial without a section") << "Option.vq" << packed << "S3" << true
                                              << QStringList{"", "", "1"};
    QTest::newRow("stored length too large") << "Option.vq" << overstated << "S1" << false
                                             << QStringList{"", "", ""};
    // Plain, unpacked text is not accepted, and neither is a missing file. Both give present false
    // with all keys empty.
    QTest::newRow("not packed") << "Option.vq" << text << "S1" << false << QStringList{"", "", ""};
    QTest::newRow("missing") << "" << QByteArray() << "S1" << false << QStringList{"", "", ""};
}

void TestUpdatePackages::optionKeys()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, serial);
    QFETCH(bool, present);
    QFETCH(QStringList, keys);

    ProgramFolder folder;
    // The "missing" row has no file name, so nothing is written.
    if (!fileName.isEmpty())
        folder.write(fileName, bytes);
    const QStringList before = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);

    const OptionKeys read = ReadOptionKeys(serial);
    QCOMPARE(read.present, present);
    QCOMPARE((QStringList{read.buff, read.bDis, read.noSaveLog}), keys);
    // Reading must not leave an unpacked copy of the options, or any other file, in the folder.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), before); // no plain copy on disk
}

// Generates main() with a QCoreApplication, so the tests run without a GUI.
QTEST_GUILESS_MAIN(TestUpdatePackages)
#include "tst_updatepackages.moc"
