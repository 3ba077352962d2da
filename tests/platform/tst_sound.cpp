// The notification sound: the one player of the program, a missing file or
// device playing nothing, and the task reminder window playing the settings'
// sound on it (arriving messages play theirs in the receive engine's test).
#include "testpaths.h"
#include "appfiles.h"
#include "programfolder.h"
#include "sending/taskreminders.h"
#include "soundplayer.h"

#include <QTest>

class TestSound : public QObject {
    Q_OBJECT
private slots:
    void playsFromTheProgramFolder()
    {
        ProgramFolder folder;
        // A missing file plays nothing.
        QVERIFY(!Sound::Play(QStringLiteral("notify.wav")));
        QCOMPARE(Sound::LastFile(), folder.path("notify.wav"));
        // The shipped sound plays where a device exists; twice in a row restarts it.
        QFile::copy(QStringLiteral(PV_SOURCE_DIR "/resources/files/notify.wav"), folder.path("notify.wav"));
        const bool device = Sound::DeviceAvailable();
        QCOMPARE(Sound::Play(QStringLiteral("notify.wav")), device);
        QCOMPARE(Sound::Play(QStringLiteral("notify.wav")), device);
        QTest::qWait(50);
    }

    // The reminder window plays the settings' sound as it opens (without
    // a main window: the reminder needs none), and none when it is off.
    void taskReminderPlaysTheSettingsSound_data()
    {
        QTest::addColumn<QString>("play");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("played");
        QTest::newRow("own file") << "1" << "bell.wav" << "bell.wav";
        QTest::newRow("default file") << "1" << "" << "notify.wav";
        QTest::newRow("off") << "0" << "bell.wav" << "";
    }
    void taskReminderPlaysTheSettingsSound()
    {
        QFETCH(QString, play);
        QFETCH(QString, file);
        QFETCH(QString, played);
        ProgramFolder folder;
        AddParamRows({"bPlayMedia|" + play + "|SysSet", "sPlayMediaFile|" + file + "|SysSet"});
        Sound::Play(QStringLiteral("before.wav"));
        TFormTaskMess reminder;
        QCOMPARE(Sound::LastFile(), folder.path(played.isEmpty() ? "before.wav" : played));
    }
};

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
