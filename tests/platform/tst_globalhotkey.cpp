// The global hot key: the virtual-key tables, registering and pressing
// through a backend without a display, the refusal where nothing can grab
// (offscreen), and a real grab on an X server of its own (Xvfb) pressed
// through the XTEST extension.
#include "fakehotkey.h"
#include "globalhotkey.h"
#include "ownxserver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace {

// The X side of the real grab: runs in a child process whose application
// shows on the test's own X server.
class XKeyboard {
public:
    XKeyboard() : c(xcb_connect(nullptr, nullptr))
    {
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        symbols = xcb_key_symbols_alloc(c);
    }
    ~XKeyboard()
    {
        xcb_key_symbols_free(symbols);
        xcb_disconnect(c);
    }
    xcb_keycode_t code(xcb_keysym_t keysym)
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    }
    void key(xcb_keysym_t keysym, bool down)
    {
        xcb_test_fake_input(c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    // Types keysym with the modifiers held, then lets everything go.
    void type(QList<xcb_keysym_t> held, xcb_keysym_t keysym)
    {
        for (xcb_keysym_t m : held)
            key(m, true);
        key(keysym, true);
        key(keysym, false);
        for (auto m = held.rbegin(); m != held.rend(); ++m)
            key(*m, false);
        sync();
    }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    xcb_connection_t *c;
    xcb_window_t root = 0;
    xcb_key_symbols_t *symbols = nullptr;
};

// Waits until the count reaches wanted; true when it is exactly that.
bool waitFor(const int &count, int wanted)
{
    const QDeadlineTimer deadline(WaitLimitMs);
    while (count < wanted && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return count == wanted;
}

int underX(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    UNDER_X_EXPECT(QGuiApplication::platformName() == QLatin1String("xcb"), 2);
    XKeyboard other;
    // A key that another client holds is refused.
    xcb_grab_key(other.c, 0, other.root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, other.code(XK_y), XCB_GRAB_MODE_ASYNC,
                 XCB_GRAB_MODE_ASYNC);
    other.sync();
    GlobalHotKey taken;
    UNDER_X_EXPECT(!taken.Register(GlobalHotKey::Control | GlobalHotKey::Alt, 'Y'), 3);

    GlobalHotKey hotKey;
    int presses = 0;
    QObject::connect(&hotKey, &GlobalHotKey::pressed, [&presses] { ++presses; });
    UNDER_X_EXPECT(hotKey.Register(GlobalHotKey::Control | GlobalHotKey::Alt, 'Z'), 4);
    // A second hot key marks where the keys typed before it have all come
    // through: the display hands this program its events in order.
    GlobalHotKey mark;
    int marks = 0;
    QObject::connect(&mark, &GlobalHotKey::pressed, [&marks] { ++marks; });
    UNDER_X_EXPECT(mark.Register(GlobalHotKey::Control | GlobalHotKey::Alt, 'M'), 10);
    other.type({XK_Control_L, XK_Alt_L}, XK_z);
    UNDER_X_EXPECT(waitFor(presses, 1), 5);
    // Caps Lock on: still the hot key.
    other.type({}, XK_Caps_Lock);
    other.type({XK_Control_L, XK_Alt_L}, XK_z);
    UNDER_X_EXPECT(waitFor(presses, 2), 6);
    other.type({}, XK_Caps_Lock);
    // Other modifiers or none: not the hot key.
    other.type({XK_Control_L}, XK_z);
    other.type({}, XK_z);
    other.type({XK_Control_L, XK_Alt_L, XK_Shift_L}, XK_z);
    other.type({XK_Control_L, XK_Alt_L}, XK_m);
    UNDER_X_EXPECT(waitFor(marks, 1) && presses == 2, 7);
    // Released: the key is free again, for another client too.
    hotKey.Unregister();
    other.type({XK_Control_L, XK_Alt_L}, XK_z);
    other.type({XK_Control_L, XK_Alt_L}, XK_m);
    UNDER_X_EXPECT(waitFor(marks, 2) && presses == 2, 8);
    xcb_void_cookie_t grab = xcb_grab_key_checked(other.c, 0, other.root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                                  other.code(XK_z), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t *error = xcb_request_check(other.c, grab);
    UNDER_X_EXPECT(!error, 9);
    return 0;
}

} // namespace

class TestGlobalHotKey : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { FakeHotKeyBackend::uninstall(); }

    void keyTables_data()
    {
        QTest::addColumn<int>("virtualKey");
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<uint>("keysym");
        QTest::newRow("A") << 0x41 << int(Qt::Key_A) << uint(XK_a);
        QTest::newRow("Z") << 0x5A << int(Qt::Key_Z) << uint(XK_z);
        QTest::newRow("0") << 0x30 << int(Qt::Key_0) << uint(XK_0);
        QTest::newRow("9") << 0x39 << int(Qt::Key_9) << uint(XK_9);
        QTest::newRow("F1") << 0x70 << int(Qt::Key_F1) << uint(XK_F1);
        QTest::newRow("F12") << 0x7B << int(Qt::Key_F12) << uint(XK_F12);
        QTest::newRow("F24") << 0x87 << int(Qt::Key_F24) << uint(XK_F24);
        QTest::newRow("space") << 0x20 << int(Qt::Key_Space) << uint(XK_space);
        QTest::newRow("home") << 0x24 << int(Qt::Key_Home) << uint(XK_Home);
        QTest::newRow("page down") << 0x22 << int(Qt::Key_PageDown) << uint(XK_Next);
        QTest::newRow("delete") << 0x2E << int(Qt::Key_Delete) << uint(XK_Delete);
        QTest::newRow("escape") << 0x1B << int(Qt::Key_Escape) << uint(XK_Escape);
        QTest::newRow("comma") << 0xBC << int(Qt::Key_Comma) << uint(XK_comma);
        QTest::newRow("backquote") << 0xC0 << int(Qt::Key_QuoteLeft) << uint(XK_grave);
        QTest::newRow("keypad 5") << 0x65 << int(Qt::Key_5) << uint(XK_KP_5);
    }
    void keyTables()
    {
        QFETCH(int, virtualKey);
        QFETCH(int, qtKey);
        QFETCH(uint, keysym);
        QCOMPARE(KeysymFromVirtualKey(virtualKey), keysym);
        QCOMPARE(QtKeyFromVirtualKey(virtualKey), qtKey);
        if (virtualKey < 0x60 || virtualKey > 0x69) // Qt has no keypad digit of its own
            QCOMPARE(VirtualKeyFromQtKey(qtKey), virtualKey);
    }

    void unknownAndShiftedKeys()
    {
        QCOMPARE(KeysymFromVirtualKey(0xFF), 0u);
        QCOMPARE(QtKeyFromVirtualKey(0x07), 0);
        QCOMPARE(VirtualKeyFromQtKey(Qt::Key_MediaPlay), 0);
        // Shift+1 reports "!", Shift+; reports ":": the key is the same.
        QCOMPARE(VirtualKeyFromQtKey(Qt::Key_Exclam), 0x31);
        QCOMPARE(VirtualKeyFromQtKey(Qt::Key_Colon), 0xBA);
    }

    void registerAndPress()
    {
        FakeHotKeyBackend::install();
        GlobalHotKey hotKey;
        FakeHotKeyBackend *fake = FakeHotKeyBackend::latest();
        QVERIFY(fake);
        QSignalSpy pressed(&hotKey, &GlobalHotKey::pressed);
        QVERIFY(hotKey.Register(GlobalHotKey::Control | GlobalHotKey::Alt, 'Z'));
        QVERIFY(hotKey.isRegistered());
        QCOMPARE(fake->grabs, (QList<QPair<int, int>>{{3, 0x5A}}));
        fake->press();
        QCOMPARE(pressed.size(), 0); // delivered after the display's event
        QTRY_COMPARE(pressed.size(), 1);
        // A new key replaces the old one.
        QVERIFY(hotKey.Register(GlobalHotKey::Alt, 0x70));
        QCOMPARE(fake->releases, 1);
        QCOMPARE(hotKey.modifiers(), 1);
        QCOMPARE(hotKey.virtualKey(), 0x70);
        // Released: no more presses.
        hotKey.Unregister();
        QCOMPARE(fake->releases, 2);
        fake->press();
        QTest::qWait(20);
        QCOMPARE(pressed.size(), 1);
        // Refused by the display.
        fake->results = {false};
        QVERIFY(!hotKey.Register(GlobalHotKey::Control, 'Q'));
        QVERIFY(!hotKey.isRegistered());
    }

    void nothingGrabsOffscreen()
    {
        GlobalHotKey hotKey;
        QVERIFY(!hotKey.Register(GlobalHotKey::Control | GlobalHotKey::Alt, 'Z'));
        QVERIFY(!hotKey.isRegistered());
        hotKey.Unregister();
    }

    void realGrabUnderX() { VERIFY_UNDER_X(QSize(640, 480)); }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], UnderXArgument) == 0)
        return underX(argc, argv);
    QApplication app(argc, argv);
    TestGlobalHotKey test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_globalhotkey.moc"
