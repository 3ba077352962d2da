#pragma once
// A system-wide hot key: one key with its modifiers that reaches this program
// whichever window has the focus. Keys are named by their Windows virtual-key
// codes and the registration flags (Alt 1, Ctrl 2, Shift 4), as the
// programs' settings store them.
//
// Under X11 the key is grabbed on the root window; on other displays
// (offscreen, Wayland) registering reports failure.
#include <QObject>

#include <functional>
#include <memory>

// What takes the key from the display. Tests install their own to simulate
// presses and registration results without a display.
class GlobalHotKeyBackend {
public:
    virtual ~GlobalHotKeyBackend() = default;
    // Takes the key system-wide; false when the display refused it (taken
    // by another program, a key it cannot type, no display that can grab).
    virtual bool grab(int modifiers, int virtualKey) = 0;
    virtual void release() = 0;
    // Set by the hot key: runs on every press of the grabbed key.
    std::function<void()> pressed;
};

class GlobalHotKey : public QObject {
    Q_OBJECT
public:
    enum Modifier { Alt = 1, Control = 2, Shift = 4 };

    explicit GlobalHotKey(QObject *parent = nullptr);
    ~GlobalHotKey() override;

    // Registers the key; a key registered before is released first. True
    // when the display took it.
    bool Register(int modifiers, int virtualKey);
    void Unregister();
    bool isRegistered() const { return m_registered; }
    int modifiers() const { return m_modifiers; }
    int virtualKey() const { return m_key; }

    // Makes the backend of every hot key created afterwards; an empty
    // factory restores the display's own.
    using BackendFactory = std::function<std::unique_ptr<GlobalHotKeyBackend>()>;
    static void setBackendFactory(BackendFactory factory);

signals:
    void pressed();

private:
    std::unique_ptr<GlobalHotKeyBackend> m_backend;
    bool m_registered = false;
    int m_modifiers = 0;
    int m_key = 0;
};

// Windows virtual-key codes and Qt's keys: letters, digits, function keys,
// the keypad and the usual named and punctuation keys. 0 when there is none.
int VirtualKeyFromQtKey(int qtKey);
int QtKeyFromVirtualKey(int virtualKey);
// The X keysym that types the virtual key (0 when unknown).
quint32 KeysymFromVirtualKey(int virtualKey);
