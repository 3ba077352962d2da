// Starting with the session: the autostart entry's place, its Exec quoting
// and the write, read and delete round trip.
#include "autostart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// initTestCase points XDG_CONFIG_HOME at a temporary folder, so every entry this test writes or
// deletes lives there and not in the user's own configuration.
class TestAutostart : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    }

    void entryPath()
    {
        // Non-ASCII names pass unchanged. In "../x y" the two dots, the slash and the space each
        // become '_', giving "___x_y".
        QCOMPARE(Autostart::EntryPath(QStringLiteral("Tavrel科技")), m_dir.path() + QStringLiteral("/autostart/Tavrel科技.desktop"));
        // Nothing in a name leads out of the folder.
        QCOMPARE(Autostart::EntryPath(QStringLiteral("../x y")), m_dir.path() + QStringLiteral("/autostart/___x_y.desktop"));
        // A relative XDG_CONFIG_HOME is ignored, as the base directory rules say.
        qputenv("XDG_CONFIG_HOME", "relative/dir");
        QCOMPARE(Autostart::EntryPath(QStringLiteral("a")), QDir::homePath() + QStringLiteral("/.config/autostart/a.desktop"));
        // Restores the temporary folder for the tests that follow.
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    }

    void execQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        // The Exec value is the whole program path in double quotes.
        QTest::newRow("plain") << QStringLiteral("/opt/suite/client") << QStringLiteral("\"/opt/suite/client\"");
        QTest::newRow("space") << QStringLiteral("/opt/my suite/client") << QStringLiteral("\"/opt/my suite/client\"");
        // '%' is doubled, so "100%" becomes "100%%".
        QTest::newRow("percent") << QStringLiteral("/opt/100%/client") << QStringLiteral("\"/opt/100%%/client\"");
        // In the resulting value, each of '$', '"' and '`' gets two backslashes in front of it.
        QTest::newRow("dollar quote backtick") << QStringLiteral("/o/$a\"b`c") << QStringLiteral("\"/o/\\\\$a\\\\\"b\\\\`c\"");
        // A single backslash in the path becomes four backslashes in the value.
        QTest::newRow("backslash") << QStringLiteral("/o/a\\b") << QStringLiteral("\"/o/a\\\\\\\\b\"");
        QTest::newRow("chinese") << QStringLiteral("/opt/科技/client") << QStringLiteral("\"/opt/科技/client\"");
    }

    void execQuoting()
    {
        QFETCH(QString, program);
        QTEST(Autostart::ExecValue(program), "exec");
        // ProgramOfExec must invert ExecValue exactly for every row.
        QCOMPARE(Autostart::ProgramOfExec(Autostart::ExecValue(program)), program);
    }

    void readsOtherWriters()
    {
        // An unquoted Exec yields the text before the first space, dropping the arguments. An
        // opening quote with no closing quote yields an empty string.
        QCOMPARE(Autostart::ProgramOfExec(QStringLiteral("/usr/bin/client --tray")), QStringLiteral("/usr/bin/client"));
        QCOMPARE(Autostart::ProgramOfExec(QStringLiteral("\"/usr/bin/client")), QString());
    }

    void roundTrip()
    {
        const QString name = QStringLiteral("Tavrel科技");
        const QString program = QStringLiteral("/opt/my suite/client");
        // IsRegistered is true only when the entry exists and its Exec names this same program.
        QVERIFY(!Autostart::IsRegistered(name, program));
        QVERIFY(Autostart::Register(name, program));
        QVERIFY(Autostart::IsRegistered(name, program));
        QVERIFY(!Autostart::IsRegistered(name, QStringLiteral("/opt/other/client")));
        QFile file(Autostart::EntryPath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        file.close();
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(text.contains(QStringLiteral("\nType=Application\n")));
        QVERIFY(text.contains(QStringLiteral("\nName=Tavrel科技\n")));
        QVERIFY(text.contains(QStringLiteral("\nExec=\"/opt/my suite/client\"\n")));
        QVERIFY(Autostart::Unregister(name));
        QVERIFY(!QFile::exists(Autostart::EntryPath(name)));
        QVERIFY(!Autostart::IsRegistered(name, program));
        // Unregister still returns true when the entry is already gone.
        QVERIFY(Autostart::Unregister(name));
    }
};

QTEST_MAIN(TestAutostart)
#include "tst_autostart.moc"
