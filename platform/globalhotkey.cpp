/*
 * Turns one key and its modifiers, given as a virtual-key code and the Alt/Control/Shift flags,
 * into a system-wide grab and reports each press through the backend's pressed callback.
 * GlobalHotKey picks a backend once, in its constructor: the installed factory if there is one,
 * otherwise an X11 backend when the application runs on xcb, otherwise one whose grab always
 * fails. The X11 backend resolves the virtual key to a keysym and then to every keycode that types
 * it. It grabs each keycode on the root window with every lock combination and installs itself as
 * a native event filter to catch the presses. The free functions translate between virtual keys,
 * Qt keys and keysyms through the NamedKeys table and fixed ranges.
 */
#include "globalhotkey.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QList>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {

struct KeyName {
    int virtualKey;
    int qtKey;
    quint32 keysym;
};

// The named keys; letters, digits and function keys are ranges (below).
const KeyName NamedKeys[] = {
    {0x08, Qt::Key_Backspace, XK_BackSpace},
    {0x09, Qt::Key_Tab, XK_Tab},
    {0x0D, Qt::Key_Return, XK_Return},
    {0x13, Qt::Key_Pause, XK_Pause},
    {0x1B, Qt::Key_Escape, XK_Escape},
    {0x20, Qt::Key_Space, XK_space},
    {0x21, Qt::Key_PageUp, XK_Prior},
    {0x22, Qt::Key_PageDown, XK_Next},
    {0x23, Qt::Key_End, XK_End},
    {0x24, Qt::Key_Home, XK_Home},
    {0x25, Qt::Key_Left, XK_Left},
    {0x26, Qt::Key_Up, XK_Up},
    {0x27, Qt::Key_Right, XK_Right},
    {0x28, Qt::Key_Down, XK_Down},
    {0x2C, Qt::Key_Print, XK_Print},
    {0x2D, Qt::Key_Insert, XK_Insert},
    {0x2E, Qt::Key_Delete, XK_Delete},
    {0x6A, 0, XK_KP_Multiply},
    {0x6B, 0, XK_KP_Add},
    {0x6D, 0, XK_KP_Subtract},
    {0x6E, 0, XK_KP_Decimal},
    {0x6F, 0, XK_KP_Divide},
    {0x90, Qt::Key_NumLock, XK_Num_Lock},
    {0x91, Qt::Key_ScrollLock, XK_Scroll_Lock},
    {0xBA, Qt::Key_Semicolon, XK_semicolon},
    {0xBB, Qt::Key_Equal, XK_equal},
    {0xBC, Qt::Key_Comma, XK_comma},
    {0xBD, Qt::Key_Minus, XK_minus},
    {0xBE, Qt::Key_Period, XK_period},
    {0xBF, Qt::Key_Slash, XK_slash},
    {0xC0, Qt::Key_QuoteLeft, XK_grave},
    {0xDB, Qt::Key_BracketLeft, XK_bracketleft},
    {0xDC, Qt::Key_Backslash, XK_backslash},
    {0xDD, Qt::Key_BracketRight, XK_bracketright},
    {0xDE, Qt::Key_Apostrophe, XK_apostrophe},
};

// What Shift makes of a key on the usual layout: a shortcut typed with
// Shift reports the shifted character, the key is the same.
const QPair<int, int> ShiftedKeys[] = {
    {Qt::Key_ParenRight, 0x30}, {Qt::Key_Exclam, 0x31},     {Qt::Key_At, 0x32},         {Qt::Key_NumberSign, 0x33},
    {Qt::Key_Dollar, 0x34},     {Qt::Key_Percent, 0x35},    {Qt::Key_AsciiCircum, 0x36}, {Qt::Key_Ampersand, 0x37},
    {Qt::Key_Asterisk, 0x38},   {Qt::Key_ParenLeft, 0x39},  {Qt::Key_Colon, 0xBA},      {Qt::Key_Plus, 0xBB},
    {Qt::Key_Less, 0xBC},       {Qt::Key_Underscore, 0xBD}, {Qt::Key_Greater, 0xBE},    {Qt::Key_Question, 0xBF},
    {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BraceLeft, 0xDB},  {Qt::Key_Bar, 0xDC},        {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_QuoteDbl, 0xDE},   {Qt::Key_Enter, 0x0D},      {Qt::Key_Backtab, 0x09},
};

// Grabs on the root window of the X display that the application shows its
// windows on; presses arrive there as core key events.
class XcbHotKeyBackend : public GlobalHotKeyBackend, public QAbstractNativeEventFilter {
public:
    XcbHotKeyBackend(xcb_connection_t *connection) : m_connection(connection)
    {
        // The backend only ever grabs on the root window of the first screen the connection setup
        // lists.
        m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    ~XcbHotKeyBackend() override { release(); }

    bool grab(int modifiers, int virtualKey) override
    {
        // Releasing first drops any earlier grab, so a failed grab leaves nothing grabbed and no
        // filter installed.
        release();
        const quint32 keysym = KeysymFromVirtualKey(virtualKey);
        if (!keysym)
            return false;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        if (!symbols)
            return false;
        m_codes = keycodes(symbols, keysym);
        // lockVariants reads m_numLock, so it must be set before the grab loop below and is kept
        // for ungrabAll.
        m_numLock = modifierOf(symbols, XK_Num_Lock);
        xcb_key_symbols_free(symbols);
        if (m_codes.isEmpty())
            return false;
        m_modifiers = (modifiers & GlobalHotKey::Alt ? XCB_MOD_MASK_1 : 0) |
                      (modifiers & GlobalHotKey::Control ? XCB_MOD_MASK_CONTROL : 0) |
                      (modifiers & GlobalHotKey::Shift ? XCB_MOD_MASK_SHIFT : 0);
        // The key also counts with Num Lock or Caps Lock on.
        QList<xcb_void_cookie_t> cookies;
        // One grab per keycode and lock combination: one keycode with Num Lock mapped to a
        // modifier makes four grabs.
        for (xcb_keycode_t code : std::as_const(m_codes)) {
            for (quint16 extra : lockVariants()) {
                cookies.append(xcb_grab_key_checked(m_connection, 0, m_root, quint16(m_modifiers | extra), code,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
        }
        // The checked requests are all sent first and then checked; each check waits for the
        // server's answer, and an error on any one of them counts as a refusal.
        bool refused = false;
        for (const xcb_void_cookie_t &cookie : std::as_const(cookies)) {
            if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
                refused = true;
                std::free(error);
            }
        }
        if (refused) {
            // Another program holds the key.
            ungrabAll();
            m_codes.clear();
            return false;
        }
        // The filter is installed only after every grab succeeded; m_filtering tells release
        // whether there is one to remove.
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filtering = true;
        return true;
    }

    void release() override
    {
        // release also runs from the destructor, which may come after the application object is
        // gone.
        if (m_filtering && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        m_filtering = false;
        if (!m_codes.isEmpty())
            ungrabAll();
        m_codes.clear();
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        // The top bit of response_type marks an event sent by another client; masking it lets such
        // presses match as well.
        if ((event->response_type & 0x7F) != XCB_KEY_PRESS)
            return false;
        auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
        // Lock bits are dropped so Caps Lock or Num Lock do not matter. MOD_MASK_4 is kept, and
        // since grab never puts it into m_modifiers, a press with that modifier also held never
        // matches.
        const quint16 held = key->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
        if (key->event != m_root || !m_codes.contains(key->detail) || held != m_modifiers)
            return false;
        // The callback may be empty when no GlobalHotKey has set it.
        if (pressed)
            pressed();
        // Returning true consumes the press so Qt does not deliver it further.
        return true;
    }

private:
    QList<quint16> lockVariants() const
    {
        // The base modifiers are grabbed with no lock, Caps Lock, and, when Num Lock is mapped to
        // a modifier, Num Lock alone and both locks.
        QList<quint16> variants = {0, XCB_MOD_MASK_LOCK};
        if (m_numLock)
            variants += {m_numLock, quint16(m_numLock | XCB_MOD_MASK_LOCK)};
        return variants;
    }

    void ungrabAll()
    {
        for (xcb_keycode_t code : std::as_const(m_codes)) {
            for (quint16 extra : lockVariants())
                xcb_ungrab_key(m_connection, code, m_root, quint16(m_modifiers | extra));
        }
        // One round trip: the server has let the key go when this returns,
        // so another program may take it at once.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    static QList<xcb_keycode_t> keycodes(xcb_key_symbols_t *symbols, quint32 keysym)
    {
        QList<xcb_keycode_t> codes;
        // The returned array is allocated by the call and ends at XCB_NO_SYMBOL. Several keycodes
        // can type the same keysym, and all of them are collected.
        if (xcb_keycode_t *found = xcb_key_symbols_get_keycode(symbols, keysym)) {
            for (xcb_keycode_t *c = found; *c != XCB_NO_SYMBOL; ++c)
                codes.append(*c);
            std::free(found);
        }
        return codes;
    }

    // The modifier bit that a lock key such as Num Lock sets (0 when none).
    quint16 modifierOf(xcb_key_symbols_t *symbols, quint32 keysym) const
    {
        const QList<xcb_keycode_t> codes = keycodes(symbols, keysym);
        quint16 mask = 0;
        xcb_get_modifier_mapping_reply_t *map =
            xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
        if (!map)
            return 0;
        const xcb_keycode_t *mapped = xcb_get_modifier_mapping_keycodes(map);
        // The map has eight rows, one per modifier bit in order, each keycodes_per_modifier slots
        // wide. A Num Lock keycode found in row 4 gives 1 << 4, the MOD_MASK_2 bit.
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < map->keycodes_per_modifier; ++i) {
                const xcb_keycode_t code = mapped[modifier * map->keycodes_per_modifier + i];
                // A slot holding 0 is unused.
                if (code != 0 && codes.contains(code))
                    mask |= quint16(1u << modifier);
            }
        }
        std::free(map);
        return mask;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    QList<xcb_keycode_t> m_codes;
    quint16 m_modifiers = 0;
    quint16 m_numLock = 0;
    bool m_filtering = false;
};

// A display that cannot grab keys.
class NoHotKeyBackend : public GlobalHotKeyBackend {
public:
    bool grab(int, int) override { return false; }
    void release() override {}
};

// Function-local static, so the factory exists before any GlobalHotKey needs it and an empty one
// means none is installed.
GlobalHotKey::BackendFactory &backendFactory()
{
    static GlobalHotKey::BackendFactory factory;
    return factory;
}

// An installed factory wins over the display; without xcb or a connection the result is the
// backend whose grab always fails.
std::unique_ptr<GlobalHotKeyBackend> displayBackend()
{
    if (backendFactory())
        return backendFactory()();
    if (qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection())
            return std::make_unique<XcbHotKeyBackend>(x11->connection());
    }
    return std::make_unique<NoHotKeyBackend>();
}

} // namespace

GlobalHotKey::GlobalHotKey(QObject *parent) : QObject(parent), m_backend(displayBackend())
{
    // Presses come from inside the display's event handling: the handlers
    // run after it.
    m_backend->pressed = [this] { QMetaObject::invokeMethod(this, &GlobalHotKey::pressed, Qt::QueuedConnection); };
}

GlobalHotKey::~GlobalHotKey()
{
    Unregister();
}

bool GlobalHotKey::Register(int modifiers, int virtualKey)
{
    Unregister();
    // grab releases any earlier key itself, but Unregister above has already cleared the stored
    // modifiers and key.
    m_registered = m_backend->grab(modifiers, virtualKey);
    if (m_registered) {
        m_modifiers = modifiers;
        m_key = virtualKey;
    }
    return m_registered;
}

void GlobalHotKey::Unregister()
{
    // The backend is released only when a key is held; the fields are cleared in every case.
    if (m_registered)
        m_backend->release();
    m_registered = false;
    m_modifiers = 0;
    m_key = 0;
}

void GlobalHotKey::setBackendFactory(BackendFactory factory)
{
    backendFactory() = std::move(factory);
}

// Letters and digits share their codes. Function keys are offsets from 0x70, so Key_F3 gives 0x72.
// NamedKeys entries with qtKey 0 are skipped, and shifted characters fall back to their unshifted
// key: Key_Exclam gives 0x31, the code of Key_1.
int VirtualKeyFromQtKey(int qtKey)
{
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey; // the same codes
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 0x70 + (qtKey - Qt::Key_F1);
    for (const KeyName &k : NamedKeys) {
        if (k.qtKey && k.qtKey == qtKey)
            return k.virtualKey;
    }
    for (const auto &[shifted, virtualKey] : ShiftedKeys) {
        if (shifted == qtKey)
            return virtualKey;
    }
    return 0;
}

// 0x60 to 0x69 come back as the digits 0 to 9, so a keypad digit does not survive a round trip
// through VirtualKeyFromQtKey. Named keys whose qtKey is 0 give 0.
int QtKeyFromVirtualKey(int virtualKey)
{
    if ((virtualKey >= 0x41 && virtualKey <= 0x5A) || (virtualKey >= 0x30 && virtualKey <= 0x39))
        return virtualKey;
    if (virtualKey >= 0x70 && virtualKey <= 0x87)
        return Qt::Key_F1 + (virtualKey - 0x70);
    if (virtualKey >= 0x60 && virtualKey <= 0x69) // the keypad's digits
        return Qt::Key_0 + (virtualKey - 0x60);
    for (const KeyName &k : NamedKeys) {
        if (k.virtualKey == virtualKey)
            return k.qtKey;
    }
    return 0;
}

quint32 KeysymFromVirtualKey(int virtualKey)
{
    // Letters map to the lowercase keysyms: 0x43 gives XK_a + 2, which is XK_c.
    if (virtualKey >= 0x41 && virtualKey <= 0x5A)
        return XK_a + quint32(virtualKey - 0x41);
    if (virtualKey >= 0x30 && virtualKey <= 0x39)
        return XK_0 + quint32(virtualKey - 0x30);
    if (virtualKey >= 0x70 && virtualKey <= 0x87)
        return XK_F1 + quint32(virtualKey - 0x70);
    if (virtualKey >= 0x60 && virtualKey <= 0x69)
        return XK_KP_0 + quint32(virtualKey - 0x60);
    for (const KeyName &k : NamedKeys) {
        if (k.virtualKey == virtualKey)
            return k.keysym;
    }
    return 0;
}
