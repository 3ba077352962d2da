// A program that links platform and core alone (as the messenger, the prize
// draw and the updater do) opens the suite's database, reads and writes its
// settings and packed files, and runs an engine's progress without windows.
#include "appfiles.h"
#include "data/datamodule.h"
#include "messagebox.h"
#include "data/operationwindows.h"
#include "data/packedfile.h"
#include "data/settings.h"
#include "data/textroutines.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// Runs without any GUI application and checks that core code alone works: creating the database
// and storing parameters, a packed file round trip, reading ini values, the send progress's life
// cycle, and splitting and checking text. initTestCase points the program folder at a temporary
// directory, so every later AppFile path lands there, and it must run before the other tests.
class TestCoreOnly : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Fails when the instance is a QGuiApplication, which shows that QTEST_GUILESS_MAIN gave a
        // plain core application.
        QVERIFY(!qobject_cast<QCoreApplication *>(QCoreApplication::instance())->inherits("QGuiApplication"));
        QVERIFY(m_dir.isValid());
        MsgBox::setRecording(true);
        SetAppDir(m_dir.path());
    }

    void databaseAndSettings()
    {
        TDataModule1 module;
        // The global points at a module on the stack; it is cleared at the end so nothing later
        // finds it after the module is destroyed.
        DataModule1 = &module;
        QVERIFY(module.DataModuleCreate());
        QVERIFY(QFile::exists(AppFile(QStringLiteral("pravik.db"))));
        QVERIFY(SetParam(QStringLiteral("defaultview"), QStringLiteral("70"), QStringLiteral("grid view")));
        QCOMPARE(GetParam(QStringLiteral("defaultview"), QStringLiteral("grid view")), QStringLiteral("70"));
        QSqlQuery query(module.ADOConnection1());
        QVERIFY(query.exec(QStringLiteral("select count(*) from tParamSet where name='defaultview'")));
        QVERIFY(query.next());
        // A single SetParam leaves exactly one row for the name.
        QCOMPARE(query.value(0).toInt(), 1);
        DataModule1 = nullptr;
    }

    void packedFileAndIni()
    {
        const QString packed = AppFile(QStringLiteral("Option.vq"));
        // 22 bytes repeated 20 times, 440 in all, which must come back byte for byte.
        const QByteArray text = QByteArray("[Setting]\r\nOEMType=2\r\n").repeated(20);
        QVERIFY(WritePackedFile(packed, text));
        QByteArray back;
        QVERIFY(ReadPackedFile(packed, &back));
        QCOMPARE(back, text);

        const QString ini = AppFile(QStringLiteral("Update.ini"));
        WriteIniValue(QStringLiteral("Version"), QStringLiteral("Update"), QStringLiteral("3"), ini);
        // Section and key differ in case from the write, yet the value is found.
        QCOMPARE(ReadIniValue(QStringLiteral("version"), QStringLiteral("UPDATE"), ini), QStringLiteral("3"));
    }

    void progressWithoutWindows()
    {
        ProgressPointer progress = Windows().EnsureSendProgress();
        QVERIFY(progress);
        progress->setRange(0, 10);
        QVERIFY(progress->Step(5, QStringLiteral("短信发送进度: 5/10")));
        QVERIFY(!progress->ShouldStop());
        QVERIFY(Windows().SendProgress() == progress.get());
        Windows().FreeSendProgress();
        // The pointer held here goes null when the progress is freed, so it tracks the object's
        // deletion.
        QVERIFY(!progress);
        QVERIFY(!Windows().SendProgress());
    }

    void textRoutines()
    {
        QStringList parts;
        // 75 copies of one Chinese character are expected to split into two parts.
        SplitSmsParts(QString(75, QChar(0x77ed)), parts);
        QCOMPARE(parts.size(), 2);
        QVERIFY(IsPhoneNumber(QStringLiteral("13812345678")));
    }

private:
    // Kept for the object's lifetime, so the folder lasts through every test.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestCoreOnly)
#include "tst_coreonly.moc"
