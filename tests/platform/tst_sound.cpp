// The notification sound: the one player of the program, a missing file or
// device playing nothing, and the main window handing arriving messages' sound
// to it.
#include "testpaths.h"
#include "appfiles.h"
#include "shell/mainwindow.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "receive/receiveengine.h"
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

    void arrivingMessagesUseThePlayer()
    {
        ProgramFolder folder;
        auto form = quietMainWindow();
        QVERIFY(ReceiveHooks().playSound);
        ReceiveHooks().playSound(QStringLiteral("ring.wav"));
        QCOMPARE(Sound::LastFile(), folder.path("ring.wav"));
    }
};

QTEST_MAIN(TestSound)
#include "tst_sound.moc"
