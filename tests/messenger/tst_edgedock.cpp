// The main window at the screen edge (docking, sliding out, coming back,
// undocking from the tray) and the outline that flies to the tray.
#include "appfiles.h"
#include "colleague.h"
#include "edgedock.h"
#include "messagebox.h"
#include "messenger/engine/messengerstore.h"
#include "quillcastwindow.h"
#include "windowplacement.h"

#include <QApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

// Tests the edge docking in two layers: CheckEdgeDock as a pure function over a table of screens,
// places and mouse positions, then a real TQuillcastX whose cursorPosition hook lets each test
// move the mouse without touching the system cursor. Every test shares the settings store in
// m_dir, so a place written by one test can be read by the next window that starts.
class TestEdgeDock : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Returns the thin widget that stays at the screen edge while the window is slid out. It
    // returns null until the window has created one, so callers check it before using it.
    static QWidget *strip(const TQuillcastX &window)
    {
        return window.findChild<QWidget *>(QStringLiteral("EdgeStrip"));
    }

    // Counts the tray outlines still alive by scanning the top-level widgets. Each bool comparison
    // adds 0 or 1, so a count of 0 means every animation has deleted its outline.
    static int outlines()
    {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += w->objectName() == QLatin1String("TrayAnimation");
        return n;
    }

private slots:
    void initTestCase()
    {
        // Adds the process id to the link scope so that two test processes running at once do not
        // share it.
        qputenv("PV_LINK_SCOPE", QByteArray::number(QCoreApplication::applicationPid()) + "-edgedock");
        // Points the application files and the store at the temporary directory, so no test reads
        // or overwrites a real user's settings.
        SetAppDir(m_dir.path());
        MessengerStore::setPath(m_dir.filePath(QStringLiteral("store.ini")));
        MsgBox::setRecording(true);
        // As the messenger places its windows.
        InstallWindowPlacement();
    }

    // Each row gives the screen, the window's top-left, the mouse, the minimized flag and the
    // current side (0 undocked, 1 top, 2 right, 3 left), then the expected top-left, side and
    // raise. The window is always 290 x 600.
    void dockTable_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QPoint>("mouse");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<int>("side");
        QTest::addColumn<QPoint>("newAt");
        QTest::addColumn<int>("newSide");
        QTest::addColumn<bool>("raise");
        // A 1024 x 768 screen and a 290 x 600 window: flush right is left 734.
        const QRect s(0, 0, 1024, 768);
        // A mouse far outside every screen, so no row's outcome depends on the pointer.
        const QPoint away(5000, 5000);
        QTest::newRow("inside the screen") << s << QPoint(100, 100) << away << false << 0 << QPoint(100, 100) << 0 << false;
        QTest::newRow("4 above the top stays") << s << QPoint(100, -4) << away << false << 0 << QPoint(100, -4) << 0 << false;
        // The threshold is 5 pixels past an edge, and 4 is not enough. Docking at the top leaves 2
        // pixels in view: -598 + 600 = 2.
        QTest::newRow("5 above the top docks, 2 left") << s << QPoint(100, -5) << away << false << 0 << QPoint(100, -598) << 1 << false;
        QTest::newRow("mouse over: not yet") << s << QPoint(100, -5) << QPoint(150, 50) << false << 0 << QPoint(100, -5) << 0 << false;
        QTest::newRow("minimized: not docked") << s << QPoint(100, -5) << away << true << 0 << QPoint(100, -5) << 0 << false;
        QTest::newRow("4 beyond the right stays") << s << QPoint(738, 100) << away << false << 0 << QPoint(738, 100) << 0 << false;
        // Flush right is 734, so 739 is 5 beyond it. The docked left edge of 1022 leaves 1024 -
        // 1022 = 2 pixels on screen.
        QTest::newRow("5 beyond the right docks") << s << QPoint(739, 100) << away << false << 0 << QPoint(1022, 100) << 2 << false;
        QTest::newRow("4 beyond the left stays") << s << QPoint(-4, 100) << away << false << 0 << QPoint(-4, 100) << 0 << false;
        QTest::newRow("5 beyond the left docks") << s << QPoint(-5, 100) << away << false << 0 << QPoint(-288, 100) << 3 << false;
        // Once docked, the next check pulls the window in from 2 visible pixels to 1.
        QTest::newRow("top: 2 then 1 pixel") << s << QPoint(100, -598) << away << false << 1 << QPoint(100, -599) << 1 << false;
        // With the mouse on the docked edge, the window comes fully into view at the flush
        // position, and raise asks for it to be brought to the front.
        QTest::newRow("top: mouse over the strip") << s << QPoint(100, -599) << QPoint(150, 0) << false << 1 << QPoint(100, 0) << 1 << true;
        QTest::newRow("top: stays while the mouse is over") << s << QPoint(100, 0) << QPoint(150, 50) << false << 1 << QPoint(100, 0) << 1
                                                  << true;
        QTest::newRow("top: mouse leaves") << s << QPoint(100, 0) << away << false << 1 << QPoint(100, -599) << 1 << false;
        // Undocking needs the same 5-pixel margin away from the flush position: 4 keeps the dock
        // and snaps back to -599, while 5 gives side 0.
        QTest::newRow("top: 4 down still docked") << s << QPoint(100, 4) << away << false << 1 << QPoint(100, -599) << 1 << false;
        QTest::newRow("top: 5 down undocks") << s << QPoint(100, 5) << away << false << 1 << QPoint(100, 5) << 0 << false;
        QTest::newRow("right: 1 pixel") << s << QPoint(1022, 100) << away << false << 2 << QPoint(1023, 100) << 2 << false;
        QTest::newRow("right: mouse over") << s << QPoint(1023, 100) << QPoint(1023, 300) << false << 2 << QPoint(734, 100) << 2 << true;
        // 730 is 4 left of the flush 734, which is still docked. 729 is 5 left of it and undocks
        // in the next row.
        QTest::newRow("right: 4 left of flush still docked") << s << QPoint(730, 100) << away << false << 2 << QPoint(1023, 100) << 2
                                                   << false;
        QTest::newRow("right: 5 left of flush undocks") << s << QPoint(729, 100) << away << false << 2 << QPoint(729, 100) << 0 << false;
        QTest::newRow("left: 1 pixel") << s << QPoint(-288, 100) << away << false << 3 << QPoint(-289, 100) << 3 << false;
        QTest::newRow("left: mouse over") << s << QPoint(-289, 100) << QPoint(0, 300) << false << 3 << QPoint(0, 100) << 3 << true;
        QTest::newRow("left: 5 right undocks") << s << QPoint(5, 100) << away << false << 3 << QPoint(5, 100) << 0 << false;
        // A second screen to the right of the first.
        const QRect second(1024, 0, 1280, 1024);
        // The edges come from the given screen rectangle. Its right edge is 1024 + 1280 = 2304, so
        // the flush left is 2014 and 2019 docks at 2302. Its left edge is 1024, so 1019 docks at
        // 1024 - 288 = 736.
        QTest::newRow("second screen: right docks") << second << QPoint(2019, 100) << away << false << 0 << QPoint(2302, 100) << 2 << false;
        QTest::newRow("second screen: left docks") << second << QPoint(1019, 100) << away << false << 0 << QPoint(736, 100) << 3 << false;
    }

    void dockTable()
    {
        QFETCH(QRect, screen);
        QFETCH(QPoint, at);
        QFETCH(QPoint, mouse);
        QFETCH(bool, minimized);
        QFETCH(int, side);
        // Only the position may change. The size check guards against docking that resizes the
        // window.
        const EdgeDockResult r = CheckEdgeDock(screen, QRect(at, QSize(290, 600)), mouse, minimized, side);
        QTEST(r.window.topLeft(), "newAt");
        QCOMPARE(r.window.size(), QSize(290, 600));
        QTEST(r.side, "newSide");
        QTEST(r.raise, "raise");
    }

    void windowDocksAndTrayUndocks()
    {
        TQuillcastX window;
        QPoint mouse(5000, 5000);
        // Replaces the real cursor with a variable the test sets, so that the mouse-over cases can
        // be driven step by step.
        window.cursorPosition = [&mouse] { return mouse; };
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, WaitLimitMs));
        // The hide timer polls every 100 ms from the moment the window is shown. The QTRY waits
        // below rely on it to move the window.
        QCOMPARE(window.Timer_hideMain->interval(), 100);
        QVERIFY(window.Timer_hideMain->isActive());
        const int height = window.frameGeometry().height();
        const int width = window.frameGeometry().width();
        // The user drags it past the top once it is on the screen (framed).
        QTest::qWait(20);
        // Moves the frame 10 pixels above the top, which is past the 5-pixel threshold.
        window.move(100, -10);
        // The timer docks it and slides it out to one pixel: the window is
        // out of sight and its strip stays at the edge (a window manager
        // would hold a window past the edge partly in view).
        QTRY_COMPARE(window.dockSide, int(DockTop));
        // Slid out to a single row: for a frame 600 high, the top is at -599.
        QTRY_COMPARE(window.frameGeometry().top(), -height + 1);
        QVERIFY(!window.isVisible());
        QVERIFY(strip(window) && strip(window)->isVisible());
        // The strip keeps the window's left and width and is 1 pixel high at the top of the
        // screen.
        QCOMPARE(strip(window)->geometry(), QRect(100, 0, width, 1));
        // A mouse on the strip brings the window back in view at top 0. Moving the mouse away
        // slides it out again.
        mouse = QPoint(150, 0);
        QTRY_COMPARE(window.frameGeometry().top(), 0);
        QVERIFY(window.isVisible());
        QVERIFY(!strip(window)->isVisible());
        mouse = QPoint(5000, 5000);
        QTRY_COMPARE(window.frameGeometry().top(), -height + 1);
        QTRY_VERIFY(!window.isVisible());
        // In the tray, then back by the tray's double click: undocked, in view.
        window.Timer_hideMain->stop();
        window.hide();
        // Restoring from the tray clears the dock and puts the window flush at the top, at (100,
        // 0), in view rather than slid out.
        window.TrayDoubleClick();
        QVERIFY(window.isVisible());
        QCOMPARE(window.dockSide, int(DockNone));
        QCOMPARE(window.frameGeometry().topLeft(), QPoint(100, 0));
        QVERIFY(!strip(window)->isVisible());
        // Restoring from the tray flew an outline out of the tray; it goes away.
        QTRY_COMPARE(outlines(), 0);
    }

    // The place saved at the last exit: docked at the top, the messenger
    // starts docked, out of sight, and comes out under the mouse; a place
    // saved on a larger screen comes into view.
    void savedPlace_data()
    {
        QTest::addColumn<QRect>("saved"); // Left, Top, Width, Height as stored
        QTest::addColumn<int>("side");
        // The saved Top for a top dock is -604 + 1 = -603, which leaves one row of the frame on
        // screen.
        const int frameHeight = 600 + 4; // the offscreen frame: 2 pixels all round
        QTest::newRow("docked at the top") << QRect(100, -frameHeight + 1, 290, 600) << int(DockTop);
        QTest::newRow("docked at the left") << QRect(-291, 100, 290, 600) << int(DockLeft);
        QTest::newRow("saved on a larger screen") << QRect(1700, 300, 290, 900) << int(DockNone);
        QTest::newRow("dragged half above the top") << QRect(100, -300, 290, 600) << int(DockNone);
    }
    void savedPlace()
    {
        QFETCH(QRect, saved);
        QFETCH(int, side);
        // The place is written before the window logs in, so that the window starts from it.
        MessengerStore place(QStringLiteral("FormStore"));
        place.write(QStringLiteral("Left"), QString::number(saved.left()));
        place.write(QStringLiteral("Top"), QString::number(saved.top()));
        place.write(QStringLiteral("Width"), QString::number(saved.width()));
        place.write(QStringLiteral("Height"), QString::number(saved.height()));
        MessengerPeerThread peer;
        TQuillcastX window;
        QPoint mouse(5000, 5000);
        window.cursorPosition = [&mouse] { return mouse; };
        QVERIFY(LogInWindow(window, peer));
        const QRect screen = window.screen()->availableGeometry();
        // The undocked cases wait 300 ms, three hide-timer periods, and expect no docking and a
        // frame inside the available geometry.
        if (side == DockNone) {
            // In view and not docked, however long it waits.
            QTest::qWait(300);
            QVERIFY(window.isVisible());
            QCOMPARE(window.dockSide, int(DockNone));
            QVERIFY2(screen.contains(window.frameGeometry()), "the window lies outside the screen");
            return;
        }
        QCOMPARE(window.dockSide, side);
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(strip(window)->isVisible());
        // The strip is thin in one direction only: its height for a top dock, its width for a left
        // dock.
        QVERIFY(strip(window)->geometry().width() <= 2 || strip(window)->geometry().height() <= 2);
        // Putting the mouse at the strip's centre must bring the window out, and wholly inside the
        // screen.
        mouse = strip(window)->geometry().center();
        QTRY_VERIFY(window.isVisible());
        QVERIFY2(screen.contains(window.frameGeometry()), "the window came out beyond the screen");
    }

    // Quit from its own menu while docked and out in view (the mouse on it):
    // the place saved is the docked one, and the next start docks it again.
    void quitWhileOutStaysDocked()
    {
        MessengerStore place(QStringLiteral("FormStore"));
        place.write(QStringLiteral("Left"), QStringLiteral("100"));
        place.write(QStringLiteral("Top"), QStringLiteral("100"));
        QPoint mouse(5000, 5000);
        int frameHeight = 0;
        {
            MessengerPeerThread peer;
            TQuillcastX window;
            window.cursorPosition = [&mouse] { return mouse; };
            QVERIFY(LogInWindow(window, peer));
            QTest::qWait(20);
            window.move(100, -10);
            QTRY_COMPARE(window.dockSide, int(DockTop));
            QTRY_VERIFY(!window.isVisible());
            mouse = QPoint(150, 0);
            QTRY_VERIFY(window.isVisible());
            QTRY_COMPARE(window.frameGeometry().top(), 0);
            frameHeight = window.frameGeometry().height();
            // The quit happens while the window is out at top 0. The test expects the saved Top to
            // be the slid-out value, -frameHeight + 1, and not 0.
            window.item(QStringLiteral("MExit"))->trigger();
            QVERIFY(!window.isVisible());
        }
        QCOMPARE(place.read(QStringLiteral("Left")), QStringLiteral("100"));
        QCOMPARE(place.read(QStringLiteral("Top")), QString::number(-frameHeight + 1));
        mouse = QPoint(5000, 5000);
        MessengerPeerThread peer;
        TQuillcastX window;
        window.cursorPosition = [&mouse] { return mouse; };
        // The second start reads that saved place and starts docked and out of sight, with only
        // the strip showing.
        QVERIFY(LogInWindow(window, peer));
        QCOMPARE(window.dockSide, int(DockTop));
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(strip(window)->isVisible());
    }

    void outlineFliesAndGoes()
    {
        QWidget window;
        window.setGeometry(100, 100, 200, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, WaitLimitMs));
        const QRect area = window.screen()->availableGeometry();
        // The tray rectangle is expected to sit in the bottom-right corner of the screen's
        // available area.
        const QRect tray = TrayRectangle(&window, nullptr);
        QCOMPARE(tray.bottomRight(), area.bottomRight());
        // Runs the flight both ways. The start geometry and the animation's end value swap between
        // the window's frame and the tray.
        for (const bool towardsWindow : {false, true}) {
            // A QPointer becomes null when the outline is deleted, so the QTRY_VERIFY below waits
            // for the outline to remove itself once its animation ends.
            QPointer<QWidget> outline = AnimateToTray(&window, towardsWindow, nullptr, 80);
            QVERIFY(outline);
            // It returns at once with the flight under way, from where it starts.
            QVERIFY(outline->isVisible());
            QVERIFY(outline->isWindow());
            auto *animation = outline->findChild<QPropertyAnimation *>();
            QVERIFY(animation);
            QCOMPARE(animation->state(), QAbstractAnimation::Running);
            QCOMPARE(outline->geometry(), towardsWindow ? tray : window.frameGeometry());
            QCOMPARE(animation->endValue().toRect(), towardsWindow ? window.frameGeometry() : tray);
            QTRY_VERIFY(!outline);
        }
        QCOMPARE(outlines(), 0);
        // A null window yields no outline at all.
        QVERIFY(!AnimateToTray(nullptr, false, nullptr));
    }
};

QTEST_MAIN(TestEdgeDock)
#include "tst_edgedock.moc"
