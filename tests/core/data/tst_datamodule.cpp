// The data module, its SQL routines and the settings store.
#include "appfiles.h"
#include "data/databasemaintenance.h"
#include "data/datamodule.h"
#include "inifile.h"
#include "messagebox.h"
#include "data/packedfile.h"
#include "programfolder.h"
#include "data/settings.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// Checks the database layer: opening the program's SQLite file, the query and statement routines
// and how they report failures, and the tParamSet settings kept through SetParam and GetParam. It
// also covers ini files, the packed account file and database backups. Most tests start from a
// ProgramFolder, after which the database file exists at its path and the global DataModule1 can
// be used. takeMessages() is called between steps so that each comparison counts only what one
// call reported.
class TestDataModule : public QObject {
    Q_OBJECT

private slots:
    void newFolderGetsDatabase();
    void unusableDatabaseIsReportedOnce_data();
    void unusableDatabaseIsReportedOnce();
    void queryRoutines_data();
    void queryRoutines();
    void statementFailureMessage_data();
    void statementFailureMessage();
    void markSentSuccessful_data();
    void markSentSuccessful();
    void setParamReplacesEveryRow();
    void setParamKeepsOldRowWhenInsertFails();
    void getParamMatchesMemo();
    void outsideTextIsBound();
    void iniValues();
    void accountFileRoundTrip();
    void accountFromTableWhenNoFile();
    void damagedAccountFileGivesEmptyAccount();
    void backupReplacesOldCopyOnlyWhenComplete();
};

// A fresh folder has the database, no leftover .new file beside it, the seeded defaultview
// setting, and no messages.
void TestDataModule::newFolderGetsDatabase()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    QVERIFY(QFile::exists(folder.path("pravik.db")));
    QVERIFY(!QFile::exists(folder.path("pravik.db.new")));
    // It holds the account and proxy passwords: readable by its owner only.
    QCOMPARE(QFile::permissions(folder.path("pravik.db")),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    QCOMPARE(QueryInteger("select count(*) from tParamSet where name='defaultview'"), 1);
    QVERIFY(folder.takeMessages().isEmpty());
}

void TestDataModule::unusableDatabaseIsReportedOnce_data()
{
    QTest::addColumn<QByteArray>("contents");
    // Both rows hand the module an existing file it must refuse: one holding text, one of zero
    // bytes.
    QTest::newRow("not a database") << QByteArray("this is no database file at all, just some text....");
    QTest::newRow("0 bytes") << QByteArray();
}

void TestDataModule::unusableDatabaseIsReportedOnce()
{
    QFETCH(QByteArray, contents);
    // Records shown messages so that MsgBox::recorded() can count them.
    MsgBox::setRecording(true);
    QTemporaryDir dir;
    // The program folder is pointed at an empty temporary directory, and the file is written and
    // closed in its own block before the module opens it.
    SetAppDir(dir.path());
    {
        QFile f(dir.path() + "/pravik.db");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
    TDataModule1 module;
    // The global points at this stack object only while it lives, so it is cleared at the end.
    DataModule1 = &module;
    // Opening fails and exactly one message is shown, starting with the open-failure text.
    QVERIFY(!module.DataModuleCreate());
    QCOMPARE(MsgBox::recorded().size(), 1);
    QVERIFY(MsgBox::recorded().first().text.startsWith(QStringLiteral("数据库打开失败")));
    // The user's file is left as it was, and later reads fail with their own message.
    QFile f(dir.path() + "/pravik.db");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), contents);
    MsgBox::clearRecorded();
    // With the database unusable, a query returns an empty string and reports its own read-failure
    // message rather than repeating the open one.
    QCOMPARE(QueryString("select 1"), QString());
    QCOMPARE(MsgBox::recorded().size(), 1);
    QCOMPARE(MsgBox::recorded().first().text, QStringLiteral("读表失败"));
    DataModule1 = nullptr;
}

// Each row runs through all three routines; messages is the count each routine alone must report.
void TestDataModule::queryRoutines_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("asString");
    QTest::addColumn<int>("asInteger");
    QTest::addColumn<bool>("asBoolean");
    QTest::addColumn<int>("messages"); // per routine

    QTest::newRow("no row") << "select value from tParamSet where name='none'" << "" << 0 << false << 0;
    // Only the first column counts: a null there reads as empty, 0 and false even though a value
    // follows it.
    QTest::newRow("null first field") << "select null, 5" << "" << 0 << false << 0;
    QTest::newRow("integer") << "select 42" << "42" << 42 << true << 0;
    QTest::newRow("zero") << "select 0" << "0" << 0 << false << 0;
    // 2.5 reads as 3 through QueryInteger, so the value is rounded, not cut.
    QTest::newRow("real") << "select 2.5" << "2.5" << 3 << true << 0;
    // Text that holds a number converts the same way a number does.
    QTest::newRow("text number") << "select '17'" << "17" << 17 << true << 0;
    // Bad SQL and a missing table return the empty defaults and show one read-failure message per
    // call.
    QTest::newRow("syntax error") << "selec 1" << "" << 0 << false << 1;
    QTest::newRow("missing table") << "select a from NoSuchTable" << "" << 0 << false << 1;
}

void TestDataModule::queryRoutines()
{
    QFETCH(QString, sql);
    QFETCH(QString, asString);
    QFETCH(int, asInteger);
    QFETCH(bool, asBoolean);
    QFETCH(int, messages);
    ProgramFolder folder;

    // Draining the messages after each call keeps each comparison to one routine's messages.
    QCOMPARE(QueryString(sql), asString);
    QCOMPARE(folder.takeMessages().size(), messages);
    QCOMPARE(QueryInteger(sql), asInteger);
    QCOMPARE(folder.takeMessages().size(), messages);
    QCOMPARE(QueryBoolean(sql), asBoolean);
    const QStringList shown = folder.takeMessages();
    QCOMPARE(shown.size(), messages);
    if (messages)
        QCOMPARE(shown.first(), QStringLiteral("读表失败"));
}

void TestDataModule::statementFailureMessage_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("runs") << "delete from tParamSet where name='x'" << false << true << QStringList();
    // Silent mode hides the message but still returns false.
    QTest::newRow("syntax error, silent") << "delet from tParamSet" << true << false << QStringList();
    QTest::newRow("syntax error, not silent") << "delet from tParamSet" << false << false
                                              << QStringList{QStringLiteral("操作失败")};
}

void TestDataModule::statementFailureMessage()
{
    QFETCH(QString, sql);
    QFETCH(bool, silent);
    QFETCH(bool, result);
    QFETCH(QStringList, messages);
    ProgramFolder folder;
    QCOMPARE(ExecSqlStatement(sql, silent), result);
    QCOMPARE(folder.takeMessages(), messages);
}

void TestDataModule::markSentSuccessful_data()
{
    QTest::addColumn<bool>("olderDatabase");
    QTest::newRow("new database") << false;
    // Made before the failed rows had an index of their own.
    QTest::newRow("older database") << true;
}

void TestDataModule::markSentSuccessful()
{
    QFETCH(bool, olderDatabase);
    ProgramFolder folder;
    // Dropping the index gives the schema of an older database, so the marking must work without
    // it.
    if (olderDatabase)
        QVERIFY(ExecSqlStatement("drop index ix_tSMSListsChild_failed"));
    // Records 1..5 with recipients whose error codes are: delivered (null),
    // delivered (''), not sent ('0'), failed ('E1'); record 5 has none.
    const QList<QPair<int, QVariant>> children = {
        {1, QVariant()}, {2, QString("")}, {3, QString("0")}, {4, QString("E1")}, {4, QVariant()},
    };
    // Every record starts as not successful with a null Alterable; the children are then added to
    // records 1 to 4.
    for (int id = 1; id <= 5; ++id)
        QVERIFY(ExecSqlStatement("insert into tSMSLists (SMSId, SMSType, ISsuccess, Alterable) values (?, 1, 0, NULL)",
                                 false, {id}));
    for (const auto &child : children)
        QVERIFY(ExecSqlStatement("insert into tSMSListsChild (smsId, phone, errorCode) values (?, '13900000000', ?)",
                                 false, {child.first, child.second}));

    MarkSentSuccessful();
    QVERIFY(folder.takeMessages().isEmpty());

    // The table sets these rules: a record becomes successful when one of its rows has a null or
    // empty code (records 1, 2 and 4), and Alterable becomes '1' when one of its rows has a
    // non-empty code (records 3 and 4). Record 5, with no rows, keeps its starting values.
    struct Expected { int id; int success; QString alterable; };
    const Expected expected[] = {
        {1, 1, ""}, {2, 1, ""}, {3, 0, "1"}, {4, 1, "1"}, {5, 0, ""},
    };
    for (const Expected &e : expected) {
        QCOMPARE(QueryInteger("select ISsuccess from tSMSLists where SMSId=?", {e.id}), e.success);
        QCOMPARE(QueryString("select Alterable from tSMSLists where SMSId=?", {e.id}), e.alterable);
    }

    // Opened again, the database has the index, and a record's failed rows
    // are looked up by it, not by a walk over all of its rows.
    QVERIFY(DataModule1->DataModuleCreate());
    // Opening again must create the missing index, which the older-database row relies on.
    QSqlQuery plan(DataModule1->ADOConnection1());
    QVERIFY(plan.exec("explain query plan select 1 from tSMSListsChild c where c.smsId = 4 and c.errorCode <> ''"));
    QVERIFY(plan.next());
    // Column 3 of SQLite's query plan output is the detail text, which names the index used.
    QVERIFY2(plan.value(3).toString().contains("ix_tSMSListsChild_failed"), qPrintable(plan.value(3).toString()));
}

void TestDataModule::setParamReplacesEveryRow()
{
    ProgramFolder folder;
    // Three rows share the name, two with memo SysSet and one with Other.
    for (const char *memo : {"SysSet", "Other", "SysSet"})
        QVERIFY(ExecSqlStatement("insert into tParamSet (name, value, memo) values ('Key1', 'old', ?)", false,
                                 {QString::fromLatin1(memo)}));
    QVERIFY(SetParam("Key1", "new", "SysSet"));
    // Only one row of that name is left, so the Other row was removed as well, and that row holds
    // the new value.
    QCOMPARE(QueryInteger("select count(*) from tParamSet where name='Key1'"), 1);
    QCOMPARE(GetParam("Key1", "SysSet"), QStringLiteral("new"));
}

void TestDataModule::setParamKeepsOldRowWhenInsertFails()
{
    ProgramFolder folder;
    QVERIFY(SetParam("Key2", "kept", "SysSet"));
    // An insert that fails (here: the table refuses new rows) must not lose the old value.
    QVERIFY(ExecSqlStatement("create trigger refuse before insert on tParamSet begin select raise(abort, 'no'); end"));
    QVERIFY(!SetParam("Key2", "lost?", "SysSet"));
    QCOMPARE(folder.takeMessages(), QStringList{QStringLiteral("操作失败")});
    // The earlier value is still there, so the failed call does not leave the old row deleted.
    QCOMPARE(GetParam("Key2", "SysSet"), QStringLiteral("kept"));
}

void TestDataModule::getParamMatchesMemo()
{
    ProgramFolder folder;
    QVERIFY(SetParam("bBirthday", "1", "SysSet"));
    QCOMPARE(GetParam("bBirthday", "SysSet"), QStringLiteral("1"));
    // The memo is part of the lookup: the same name under another memo finds nothing.
    QCOMPARE(GetParam("bBirthday", "UpdateSet"), QString());
    QVERIFY(folder.takeMessages().isEmpty());
}

void TestDataModule::outsideTextIsBound()
{
    ProgramFolder folder;
    const QString tricky = QStringLiteral("it's '; drop table tParamSet; --");
    QVERIFY(SetParam("SplashText", tricky, "SysSet"));
    QCOMPARE(GetParam("SplashText", "SysSet"), tricky);
    // Used as a name, the text matches nothing, and the table still answers afterwards.
    QCOMPARE(GetParam(tricky, "SysSet"), QString());
    QVERIFY(folder.takeMessages().isEmpty());
}

void TestDataModule::iniValues()
{
    ProgramFolder folder;
    // An empty path or a missing file reads as empty, and writing to an empty path creates no
    // file.
    QCOMPARE(ReadIniValue("VerNo", "Set", QString()), QString());
    QCOMPARE(ReadIniValue("VerNo", "Set", UpdateIniPath()), QString());
    QVERIFY(!QFile::exists(folder.path("Update.ini")));
    WriteIniValue("VerNo", "Set", "3.1", QString());
    QVERIFY(!QFile::exists(folder.path("Update.ini")));

    // The updater writes the file in lower case: both spellings are one file.
    folder.write("update.ini", "[set]\r\nverno=2.0\r\n");
    // Keys and sections match regardless of case: VerNo under Set reads verno under [set].
    QCOMPARE(ReadIniValue("VerNo", "Set", UpdateIniPath()), QStringLiteral("2.0"));
    WriteIniValue("IsUpdateSkin6", "Set", "1", UpdateIniPath());
    // Writing through UpdateIniPath() goes into the existing lower-case file instead of creating
    // Update.ini.
    QVERIFY(!QFile::exists(folder.path("Update.ini")));
    QCOMPARE(ReadIniValue("isupdateskin6", "SET", folder.path("update.ini")), QStringLiteral("1"));

    // ReadOemSetting must turn these raw bytes into the expected text.
    folder.write("OEM.ini", "[Tilte]\r\nShortName=" + QByteArray::fromHex("b6ccd0c5") + "\r\n");
    QCOMPARE(ReadOemSetting("ShortName", "Tilte"), QStringLiteral("短信"));
}

void TestDataModule::accountFileRoundTrip()
{
    ProgramFolder folder;
    // The packed account file is written directly, then read back through the account routines.
    QVERIFY(WritePackedFile(folder.path("regedit.ini"), "[regedit]\r\nregeditKEY=SN-001\r\nregeditPWD=old\r\n"));
    GatewayAccount account;
    QVERIFY(ReadAccountFile(&account));
    QCOMPARE(account.serial, QStringLiteral("SN-001"));
    QCOMPARE(account.password, QStringLiteral("old"));

    // Changing the password keeps the serial and leaves the file readable by its owner only.
    QVERIFY(WriteAccountPassword(QStringLiteral("新密码1")));
    QCOMPARE(QFile::permissions(folder.path("regedit.ini")),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    QVERIFY(ReadAccountFile(&account));
    QCOMPARE(account.serial, QStringLiteral("SN-001"));
    QCOMPARE(account.password, QStringLiteral("新密码1"));
    // The file stays packed and no plain copy is left behind.
    QByteArray plain;
    // The file on disk still decompresses, holds no key name as plain text, and leaves no
    // regedit2.ini beside it.
    QVERIFY(DecompressStream(folder.read("regedit.ini"), &plain));
    QVERIFY(!folder.read("regedit.ini").contains("regeditPWD"));
    QVERIFY(!QFile::exists(folder.path("regedit2.ini")));
}

void TestDataModule::accountFromTableWhenNoFile()
{
    ProgramFolder folder;
    // With only a table row and no file, writing a password fails and creates no file.
    QVERIFY(ExecSqlStatement("insert into Account (RegSerial, passwd, sSign) values ('SN-9', 'pw', '公司')"));
    QVERIFY(!WriteAccountPassword("other"));
    QVERIFY(!QFile::exists(folder.path("regedit.ini")));
    bool fromFile = true;
    // LoadAccount falls back to the Account table and clears fromFile to report that.
    const GatewayAccount account = LoadAccount(&fromFile);
    QVERIFY(!fromFile);
    QCOMPARE(account.serial, QStringLiteral("SN-9"));
    QCOMPARE(account.password, QStringLiteral("pw"));
}

void TestDataModule::damagedAccountFileGivesEmptyAccount()
{
    ProgramFolder folder;
    // A file that is present but does not unpack.
    folder.write("regedit.ini", QByteArray("\x40\x00\x00\x00\x00\x00\x00\x00garbage", 15));
    GatewayAccount account{"x", "y"};
    // A failed read clears both fields rather than keeping the caller's values.
    QVERIFY(!ReadAccountFile(&account));
    QVERIFY(account.serial.isEmpty() && account.password.isEmpty());
    QVERIFY(!WriteAccountPassword("new"));
    // Writing refuses a file it cannot read, and the bytes after the first eight are left
    // untouched.
    QCOMPARE(folder.read("regedit.ini").mid(8), QByteArray("garbage"));
}

void TestDataModule::backupReplacesOldCopyOnlyWhenComplete()
{
    ProgramFolder folder;
    QVERIFY(folder.ok());
    const QString target = folder.path("backups/my.db");
    QVERIFY(QDir().mkpath(folder.path("backups")));
    // An earlier backup sits at the target before each attempt.
    folder.write("backups/my.db", "the previous backup");

    // A copy that fails (here: its partial file cannot be written) keeps the previous backup.
    QString error;
    // A directory with the partial file's name makes that file impossible to create, so the copy
    // fails.
    QVERIFY(QDir().mkpath(target + ".part/blocked"));
    QVERIFY(!DbMaintenance::BackupDatabase(DataModule1, target, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QDir(target + ".part").removeRecursively());
    QCOMPARE(folder.read("backups/my.db"), QByteArray("the previous backup"));
    // Hidden is included so that a leftover partial file would be seen; only the old backup may
    // remain.
    QCOMPARE(QDir(folder.path("backups")).entryList(QDir::Files | QDir::Hidden), QStringList{"my.db"});

    // A complete copy replaces it and is a database holding the same rows.
    QVERIFY(ExecSqlStatement("insert into tParamSet ([name],[value],[memo]) values('probe','1','x')"));
    // The probe row inserted just before shows that the copy was taken from the current database.
    QVERIFY2(DbMaintenance::BackupDatabase(DataModule1, target, &error), qPrintable(error));
    QCOMPARE(QDir(folder.path("backups")).entryList(QDir::Files | QDir::Hidden), QStringList{"my.db"});
    {
        // The checking connection lives only inside this block, because Qt warns that a connection
        // is still in use if removeDatabase runs while a QSqlDatabase or QSqlQuery on it still
        // exists.
        QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", "backupcheck");
        copy.setDatabaseName(target);
        QVERIFY(copy.open());
        QSqlQuery q(copy);
        QVERIFY(q.exec("select value from tParamSet where name='probe'") && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("1"));
    }
    QSqlDatabase::removeDatabase("backupcheck");
}

QTEST_MAIN(TestDataModule)
#include "tst_datamodule.moc"
