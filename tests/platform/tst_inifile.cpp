// The ini module, the case-insensitive file resolver and GBK conversion.
#include "appfiles.h"
#include "gbk.h"
#include "inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns an empty array for a file that cannot be opened, so a comparison fails on content
// instead of stopping the test.
QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates any missing parent folders first. A failed QVERIFY here returns only from this helper.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Turns the UTF-8 source literals into QString.
QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void gbk_data();
    void gbk();

    void read_data();
    void read();
    void readInteger_data();
    void readInteger();
    void missingFileReadsDefaultsAndCreatesNothing();
    void emptyPathTouchesNothing();

    void writeKeepsOtherLinesAndOrder();
    void writeCreatesFileAndFolder();
    void valuesRoundTripAsGbk_data();
    void valuesRoundTripAsGbk();
    void unwritableNamesAreRefused();
    void writeToText();

    void sectionsAndKeys();
    void deleteKeyAndEraseSection();

    void resolveFile_data();
    void resolveFile();
    void appDirAndAppFile();

private:
    // A fresh folder is made in init and deleted in cleanup, so each test starts in an empty
    // directory. missingFileReadsDefaultsAndCreatesNothing relies on that.
    QTemporaryDir *m_dir = nullptr;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestIniFile::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
}

void TestIniFile::cleanup()
{
    delete m_dir;
    m_dir = nullptr;
    // appDirAndAppFile changes the application folder, so cleanup restores the default.
    SetAppDir(QString());
}

// --- GBK -------------------------------------------------------------------

void TestIniFile::gbk_data()
{
    QTest::addColumn<QString>("text");    // ToGbk(text) == bytes; null: decoding only
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("decoded"); // FromGbk(bytes)

    QTest::newRow("ascii") << U("abc=1") << QByteArray("abc=1") << U("abc=1");
    QTest::newRow("chinese") << U("程序") << QByteArray::fromHex("b3ccd0f2") << U("程序");
    QTest::newRow("mixed") << U("服务器:127.0.0.1")
                           << QByteArray::fromHex("b7fecef1c6f7") + ":127.0.0.1"
                           << U("服务器:127.0.0.1");
    // Characters outside GBK become one "?" each.
    QTest::newRow("emoji") << U("a😀b") << QByteArray("a?b") << U("a?b");
    // A Thai character lies outside GBK and becomes one '?'.
    QTest::newRow("thai") << U("x\u0E01") << QByteArray("x?") << U("x?");
    // A character cut in half at the end, and a lead byte followed by a blank.
    QTest::newRow("dangling lead byte") << QString() << QByteArray("a\xb3") << U("a\uFFFD");
    QTest::newRow("broken pair") << QString() << QByteArray("\xb3 b") << U("\uFFFD b");
}

void TestIniFile::gbk()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, decoded);
    if (!text.isNull())
        QCOMPARE(ToGbk(text), bytes);
    QCOMPARE(FromGbk(bytes), decoded);
}

// --- reading ---------------------------------------------------------------

void TestIniFile::read_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // "<default>" when the key is absent

    // The GBK bytes of a Chinese key, placed raw into the file text below.
    const QByteArray server = ToGbk(U("服务器"));
    // Section and key names are matched without regard to case.
    QTest::newRow("case-insensitive names") << QByteArray("[SET]\r\nverno=3.1\r\n") << "Set" << "VerNo" << "3.1";
    QTest::newRow("LF lines") << QByteArray("[a]\nx=1\ny=2\n") << "a" << "y" << "2";
    QTest::newRow("no final line end") << QByteArray("[a]\r\nx=1") << "a" << "x" << "1";
    // Spaces and tabs are trimmed around the brackets, the names and the value. Blanks inside the
    // value, like the two between v and w, are kept.
    QTest::newRow("blanks around names and value")
        << QByteArray("  [ a ]  \r\n  x \t=  v  w \t\r\n") << "a" << "x" << "v  w";
    // U+3000 does not count as a blank and survives the trimming.
    QTest::newRow("ideographic space stays") << ToGbk(U("[a]\r\nx=\u3000v\u3000\r\n")) << "a" << "x" << U("\u3000v\u3000");
    QTest::newRow("first duplicate key wins") << QByteArray("[a]\r\nx=1\r\nX=2\r\n") << "a" << "x" << "1";
    // Only the first [a] is searched, so an x under the later [A] is not found.
    QTest::newRow("first duplicate section wins") << QByteArray("[a]\r\ny=1\r\n[b]\r\n[A]\r\nx=2\r\n") << "a" << "x" << "<default>";
    QTest::newRow("key of another section") << QByteArray("[a]\r\n[b]\r\nx=1\r\n") << "a" << "x" << "<default>";
    // A key above the first section header belongs to no section.
    QTest::newRow("key before any section") << QByteArray("x=1\r\n[a]\r\n") << "a" << "x" << "<default>";
    QTest::newRow("comment is no key") << QByteArray("[a]\r\n;x=1\r\n") << "a" << ";x" << "<default>";
    QTest::newRow("GBK key") << QByteArray("[Net]\r\n" + server + "=10.0.0.1\r\n") << "net" << U("服务器") << "10.0.0.1";
    QTest::newRow("GBK section and value") << ToGbk(U("[设置]\r\n名称=程序\r\n")) << U("设置") << U("名称") << U("程序");
    QTest::newRow("backslashes and percent") << QByteArray("[a]\r\nSkin=C:\\Skins\\%20a.skn\r\n") << "a" << "skin" << "C:\\Skins\\%20a.skn";
    // The line splits at the first '=', so later '=' signs stay in the value.
    QTest::newRow("equals sign in value") << QByteArray("[a]\r\nurl=http://h/?a=1&b=2\r\n") << "a" << "url" << "http://h/?a=1&b=2";
    QTest::newRow("quotes kept") << QByteArray("[a]\r\nx=\"q\"\r\n") << "a" << "x" << "\"q\"";
    QTest::newRow("empty value") << QByteArray("[a]\r\nx=\r\n") << "a" << "x" << "";
    QTest::newRow("missing section") << QByteArray("[a]\r\nx=1\r\n") << "b" << "x" << "<default>";
    QTest::newRow("empty text") << QByteArray() << "a" << "x" << "<default>";
}

void TestIniFile::read()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    // Every row is checked three ways: ReadString on the file, ValueExists, and ReadFromText on
    // the raw bytes.
    const QString file = path("t.ini");
    WriteBytes(file, text);
    QCOMPARE(IniFile(file).ReadString(section, key, "<default>"), expected);
    // ValueExists is true exactly when a value is found, even an empty one as in the "empty value"
    // row.
    QCOMPARE(IniFile(file).ValueExists(section, key), expected != "<default>");
    QCOMPARE(IniFile::ReadFromText(text, section, key, "<default>"), expected);
}

void TestIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");

    // Decimal, negative, "0x" and "$" hexadecimal forms are accepted. Trailing text, an empty
    // value, or a value outside int range returns the default 77.
    QTest::newRow("decimal") << QByteArray("12") << 12;
    QTest::newRow("negative") << QByteArray("-3") << -3;
    QTest::newRow("hex 0x") << QByteArray("0x1A") << 26;
    QTest::newRow("hex $") << QByteArray("$10") << 16;
    QTest::newRow("trailing text") << QByteArray("12abc") << 77;
    QTest::newRow("empty") << QByteArray("") << 77;
    QTest::newRow("out of range") << QByteArray("99999999999") << 77;
}

void TestIniFile::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    const QString file = path("t.ini");
    WriteBytes(file, "[Set]\r\nSize=" + value + "\r\n");
    QCOMPARE(IniFile(file).ReadInteger("set", "size", 77), expected);
}

// On a missing file, reads give defaults and DeleteKey and EraseSection still return true. Neither
// the file nor the "sub" folder is created.
void TestIniFile::missingFileReadsDefaultsAndCreatesNothing()
{
    IniFile ini(path("sub/Update.ini"));
    QCOMPARE(ini.ReadString("Set", "VerNo", "d"), QString("d"));
    QCOMPARE(ini.ReadInteger("Set", "Size", 5), 5);
    QVERIFY(ini.ReadSections().isEmpty());
    QVERIFY(ini.ReadSection("Set").isEmpty());
    QVERIFY(!ini.ValueExists("Set", "VerNo"));
    QVERIFY(!ini.SectionExists("Set"));
    QVERIFY(ini.DeleteKey("Set", "VerNo"));
    QVERIFY(ini.EraseSection("Set"));
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

// The current directory is switched to the temporary folder, so a file created under an empty
// relative path would show up there.
void TestIniFile::emptyPathTouchesNothing()
{
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    IniFile ini{QString()};
    QCOMPARE(ini.ReadString("Set", "VerNo", "d"), QString("d"));
    QVERIFY(!ini.WriteString("Set", "VerNo", "1"));
    QVERIFY(!ini.DeleteKey("Set", "VerNo"));
    QVERIFY(!ini.EraseSection("Set"));
    const bool untouched = QDir(m_dir->path()).isEmpty();
    // The directory is restored before the check, so a failure does not leave the process in the
    // deleted folder.
    QDir::setCurrent(before);
    QVERIFY(untouched);
}

// --- writing ---------------------------------------------------------------

void TestIniFile::writeKeepsOtherLinesAndOrder()
{
    const QString file = path("Update.ini");
    // The input mixes LF and CRLF. After any write, every line comes back with CRLF.
    WriteBytes(file,
               "; installed by setup\n"
               "[Set]\n"
               "VerNo=1.0\n"
               "loose line\n"
               "Size=50\n"
               "\n"
               "[toim]\r\n"
               "OnCalling=1\r\n");
    IniFile ini(file);
    QVERIFY(ini.WriteString("SET", "verno", "2.0"));   // changed in place, file's spelling kept
    QVERIFY(ini.WriteString("set", "TestYE", "1"));    // new key: end of section, before the blank line
    QVERIFY(ini.WriteString("updatefiles", "z1.zzz", "1")); // new section at the end
    // Writing an empty value keeps the key, leaving "OnCalling=".
    QVERIFY(ini.WriteString("toim", "OnCalling", ""));
    // A blank line is added before the new [updatefiles] section, because the file did not end
    // with one.
    QCOMPARE(ReadBytes(file),
             QByteArray("; installed by setup\r\n"
                        "[Set]\r\n"
                        "VerNo=2.0\r\n"
                        "loose line\r\n"
                        "Size=50\r\n"
                        "TestYE=1\r\n"
                        "\r\n"
                        "[toim]\r\n"
                        "OnCalling=\r\n"
                        "\r\n"
                        "[updatefiles]\r\n"
                        "z1.zzz=1\r\n"));
}

void TestIniFile::writeCreatesFileAndFolder()
{
    const QString file = path("new/folder/Set.ini");
    // The first write creates the folders, the file and the section. The second write appends its
    // key after VerNo.
    QVERIFY(IniFile(file).WriteString("Set", "VerNo", "1"));
    QVERIFY(IniFile(file).WriteString("Set", "Size", "20"));
    QCOMPARE(ReadBytes(file), QByteArray("[Set]\r\nVerNo=1\r\nSize=20\r\n"));
}

void TestIniFile::valuesRoundTripAsGbk_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // Backslashes, '%' and '[' ']' ';' '=' inside values are stored verbatim, with no escaping.
    QTest::newRow("chinese key and value") << U("服务器") << U("程序");
    QTest::newRow("windows path") << "IMSkinFile" << "C:\\Program Files\\skins\\a.skn";
    QTest::newRow("percent") << "Text" << "100%25 %s %%";
    QTest::newRow("brackets and semicolon") << "Line" << "[x];y=z";
    QTest::newRow("empty") << "Empty" << "";
}

void TestIniFile::valuesRoundTripAsGbk()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString file = path("r.ini");
    QVERIFY(IniFile(file).WriteString(U("网络"), key, value));
    QCOMPARE(IniFile(file).ReadString(U("网络"), key, "<default>"), value);
    // The file holds exactly the GBK bytes of the section, the key and the value, with CRLF line
    // ends.
    QCOMPARE(ReadBytes(file), ToGbk(U("[网络]\r\n") + key + "=" + value + "\r\n"));
}

void TestIniFile::unwritableNamesAreRefused()
{
    const QString file = path("u.ini");
    WriteBytes(file, "[a]\r\nx=1\r\n");
    IniFile ini(file);
    // Refused are a key containing '=', a bracketed key, a key starting with ';', a section
    // containing ']', an empty section or key, and a value with a line break. Each returns false
    // and the file is left byte for byte unchanged.
    QVERIFY(!ini.WriteString("a", "k=v", "1"));
    QVERIFY(!ini.WriteString("a", "[k]", "1"));
    QVERIFY(!ini.WriteString("a", ";k", "1"));
    QVERIFY(!ini.WriteString("a]", "k", "1"));
    QVERIFY(!ini.WriteString("", "k", "1"));
    QVERIFY(!ini.WriteString("a", "", "1"));
    QVERIFY(!ini.WriteString("a", "x", "two\r\nlines"));
    QCOMPARE(ReadBytes(file), QByteArray("[a]\r\nx=1\r\n"));
}

void TestIniFile::writeToText()
{
    // On empty text, the section and the key are created, and the value is written with no
    // escaping.
    const QByteArray created = IniFile::WriteToText(QByteArray(), "regedit", "regeditPWD", "p\\w%d");
    QCOMPARE(created, QByteArray("[regedit]\r\nregeditPWD=p\\w%d\r\n"));

    const QByteArray text("[regedit]\nregeditKEY=123\nregeditPWD=old\n");
    // The section and the key are matched case-insensitively and keep the file's spelling. The
    // value is stored as GBK, and LF lines come back as CRLF.
    const QByteArray changed = IniFile::WriteToText(text, "REGEDIT", "regeditpwd", U("新"));
    QCOMPARE(changed, "[regedit]\r\nregeditKEY=123\r\nregeditPWD=" + ToGbk(U("新")) + "\r\n");
    QCOMPARE(IniFile::ReadFromText(changed, "regedit", "regeditKEY"), QString("123"));
}

// --- sections and keys -----------------------------------------------------

void TestIniFile::sectionsAndKeys()
{
    const QString file = path("s.ini");
    WriteBytes(file,
               "[Tilte]\r\nShortName=a\r\nSoftName=b\r\nshortname=c\r\n"
               "[Empty]\r\n; only a comment\r\n"
               "[About]\r\n1=x\r\nWEB=\r\n"
               "[tilte]\r\nLater=1\r\n");
    IniFile ini(file);
    // Each section name is listed once, in its first spelling. The later [tilte] adds nothing.
    QCOMPARE(ini.ReadSections(), QStringList({"Tilte", "Empty", "About"}));
    // Keys come only from the first [Tilte], and the duplicate "shortname" is listed once under
    // its first spelling. "Later", which sits in the repeated section, is not listed.
    QCOMPARE(ini.ReadSection("TILTE"), QStringList({"ShortName", "SoftName"}));
    QCOMPARE(ini.ReadSection("About"), QStringList({"1", "WEB"}));
    QVERIFY(ini.ReadSection("Missing").isEmpty());
    QVERIFY(ini.SectionExists("about"));
    QVERIFY(!ini.SectionExists("Empty")); // a section without keys does not count
    QVERIFY(ini.ValueExists("About", "web"));
    QVERIFY(!ini.ValueExists("About", "2"));
}

void TestIniFile::deleteKeyAndEraseSection()
{
    const QString file = path("d.ini");
    WriteBytes(file,
               "; head\r\n"
               "[Set]\r\nVerNo=1\r\nSize=2\r\nverno=3\r\n"
               "[toim]\r\n; note\r\nOnCalling=1\r\n"
               "[SET]\r\nVERNO=4\r\nKeep=1\r\n");
    IniFile ini(file);
    // Every spelling of the key is removed from every section of that name: VerNo, verno and
    // VERNO. Comments and other keys stay.
    QVERIFY(ini.DeleteKey("set", "VERNO"));
    QVERIFY(!ini.ValueExists("Set", "VerNo"));
    QCOMPARE(ReadBytes(file),
             QByteArray("; head\r\n"
                        "[Set]\r\nSize=2\r\n"
                        "[toim]\r\n; note\r\nOnCalling=1\r\n"
                        "[SET]\r\nKeep=1\r\n"));
    // Deleting a key that is absent still returns true.
    QVERIFY(ini.DeleteKey("Set", "NotThere"));

    // EraseSection removes each section of that name, from its header through the line before the
    // next header, comments included. Only the leading comment remains.
    QVERIFY(ini.EraseSection("TOIM"));
    QVERIFY(ini.EraseSection("set"));
    QCOMPARE(ReadBytes(file), QByteArray("; head\r\n"));
}

// --- file names --------------------------------------------------------------

void TestIniFile::resolveFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // relative to the folder

    // Each path part is matched against existing entries regardless of case, and the existing
    // spelling is returned. A part with no match keeps the spelling given.
    QTest::newRow("exact") << "update.ini" << "update.ini";
    QTest::newRow("other case") << "Update.ini" << "update.ini";
    QTest::newRow("new file keeps spelling") << "New.ini" << "New.ini";
    QTest::newRow("subfolder of other case") << "Skins/A.SKN" << "skins/a.skn";
    // Backslashes become '/', and a leading one is dropped.
    QTest::newRow("backslashes") << "SKINS\\a.Skn" << "skins/a.skn";
    QTest::newRow("leading backslash") << "\\Option.VQ" << "option.vq";
    QTest::newRow("deeper folders") << "data/sub/X.TXT" << "Data/Sub/x.txt";
    QTest::newRow("new file in existing folder") << "skins/B.skn" << "skins/B.skn";
    // Once a folder is missing, the rest of the name is kept exactly as given.
    QTest::newRow("after a missing folder") << "NoDir/UPDATE.INI" << "NoDir/UPDATE.INI";
    // When two entries differ only in case, an exact match is preferred.
    QTest::newRow("exact match preferred") << "Same.txt" << "Same.txt";
    QTest::newRow("exact match preferred 2") << "same.txt" << "same.txt";
}

void TestIniFile::resolveFile()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // Every row sees the same set of files.
    for (const char *file : {"update.ini", "option.vq", "skins/a.skn", "Data/Sub/x.txt", "Same.txt", "same.txt"})
        WriteBytes(path(file), "x");
    QCOMPARE(ResolveFile(m_dir->path(), name), m_dir->path() + "/" + expected);
    // A trailing slash on the folder gives the same result.
    QCOMPARE(ResolveFile(m_dir->path() + "/", name), m_dir->path() + "/" + expected);
}

void TestIniFile::appDirAndAppFile()
{
    // AppDir always ends in '/' and defaults to the application's folder.
    QCOMPARE(AppDir(), QCoreApplication::applicationDirPath() + "/");
    SetAppDir(m_dir->path());
    QCOMPARE(AppDir(), m_dir->path() + "/");

    // The updater's "Update.ini" and the main program's "update.ini" are one file.
    QVERIFY(IniFile(AppFile("Update.ini")).WriteString("Set", "VerNo", "7"));
    QCOMPARE(IniFile(AppFile("update.ini")).ReadString("set", "verno"), QString("7"));
    QVERIFY(IniFile(AppFile("UPDATE.INI")).WriteString("toim", "OnCalling", "1"));
    // Only the first spelling, "Update.ini", was created. The later names all resolved to it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"Update.ini"});

    SetAppDir(QString());
    // An empty path brings back the default folder.
    QCOMPARE(AppDir(), QCoreApplication::applicationDirPath() + "/");
}

QTEST_MAIN(TestIniFile)
#include "tst_inifile.moc"
