/*
 * Reads and sets X window properties through Qt's own xcb connection. Every public function first
 * takes that connection and the widget's X window id, and gives nothing (or does nothing) when
 * either is missing. Atom names are interned once and cached, and 32-bit property lists are read
 * into a QList. OwnerAwayWatch runs a small state machine (away, coming, back) on its owner's
 * hide, show and expose events. It uses FrameWindow to tell a fresh frame from the old one,
 * KeepAboveProgram to switch the transient-for target, and ShowUnminimised to undo a minimise made
 * along with the owner.
 */
#include "windowmanager.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

using Reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

// Qt's connection to the X server; null off X.
xcb_connection_t *connection()
{
    // The native interface is asked for only on the xcb platform, so the offscreen test platform
    // gets null.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t *c)
{
    // The root of the first screen the server's setup lists.
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // Only atoms that interned are cached, so a name that failed is asked of the server again on
    // the next call.
    static QHash<QByteArray, xcb_atom_t> known;
    const QByteArray key(name);
    if (const auto it = known.constFind(key); it != known.constEnd())
        return *it;
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(key.size()), name), nullptr), &std::free);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (a != XCB_ATOM_NONE)
        known.insert(key, a);
    return a;
}

// A property of 32-bit values of an X window; empty when it has none.
QList<quint32> values(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    // The length is in 32-bit units, so at most 1024 values are read and any beyond them are
    // dropped.
    Reply reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr),
                &std::free);
    QList<quint32> list;
    // 8- or 16-bit data would be misread as 32-bit values, so any other format gives an empty
    // list.
    if (!reply || reply->format != 32)
        return list;
    const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, hence the division by 4.
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
        list.append(data[i]);
    return list;
}

// The X window of a widget's window, when it has one.
xcb_window_t idOf(const QWidget *window)
{
    // internalWinId is 0 before Qt made a native window, which every caller takes as no window.
    return window ? xcb_window_t(window->window()->internalWinId()) : 0;
}

std::optional<QMargins> extentsOf(xcb_connection_t *c, xcb_window_t window)
{
    // Anything but exactly four cardinals, including no property yet, counts as no frame.
    const QList<quint32> e = values(c, window, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    if (e.size() != 4)
        return std::nullopt;
    // Left, right, top, bottom.
    return QMargins(int(e.at(0)), int(e.at(2)), int(e.at(1)), int(e.at(3)));
}

bool supported(xcb_connection_t *c, const char *name)
{
    // Two atom lookups: the root's _NET_SUPPORTED list, and the requested name searched within it.
    return values(c, rootWindow(c), atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM).contains(atom(c, name));
}

} // namespace

namespace WindowManager {

std::optional<QMargins> FrameExtents(const QWidget *window)
{
    xcb_connection_t *c = connection();
    const xcb_window_t id = idOf(window);
    if (!c || !id)
        return std::nullopt;
    return extentsOf(c, id);
}

std::optional<QMargins> AskFrameExtents(const QWidget *window, int timeoutMs)
{
    xcb_connection_t *c = connection();
    const xcb_window_t id = idOf(window);
    if (!c || !id)
        return std::nullopt;
    // A frame already told needs no request.
    if (const auto told = extentsOf(c, id))
        return told;
    // Without advertised support no request is sent and nothing is waited for.
    if (!supported(c, "_NET_REQUEST_FRAME_EXTENTS"))
        return std::nullopt;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    // Sent to the root with the substructure masks so that the window manager receives it; the
    // data words stay zero.
    xcb_send_event(c, 0, rootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
    QElapsedTimer clock;
    clock.start();
    // The loop reads at least once even with a zero or negative timeout. It blocks the thread
    // without running the event loop; 100 ms means about 50 reads, 2 ms apart.
    do {
        if (const auto told = extentsOf(c, id))
            return told;
        QThread::msleep(2);
    } while (clock.elapsed() < timeoutMs);
    return std::nullopt;
}

bool PlacesFrame(const QWidget *window)
{
    xcb_connection_t *c = connection();
    const xcb_window_t id = idOf(window);
    if (!c || !id)
        return false;
    // WM_NORMAL_HINTS: the flags first, the gravity the 18th value.
    constexpr quint32 GravityGiven = 1 << 9;
    constexpr quint32 StaticGravity = 10;
    const QList<quint32> hints = values(c, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
    // Fewer than 18 values, or the gravity flag clear, means the window manager uses north-west
    // gravity.
    if (hints.size() < 18 || !(hints.at(0) & GravityGiven))
        return true; // the window manager's default: north-west
    // Any gravity given other than static counts as placing the frame.
    return hints.at(17) != StaticGravity;
}

std::optional<QRect> WorkArea(const QRect &screen)
{
    xcb_connection_t *c = connection();
    if (!c)
        return std::nullopt;
    const xcb_window_t root = rootWindow(c);
    // With no current desktop told, desktop 0 is used.
    const QList<quint32> desktop = values(c, root, atom(c, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    const QList<quint32> areas = values(c, root, atom(c, "_NET_WORKAREA"), XCB_ATOM_CARDINAL);
    // Each desktop has four values, x, y, width and height: desktop 2 starts at index 8 and needs
    // at least 12 values.
    const qsizetype at = 4 * qsizetype(desktop.isEmpty() ? 0 : desktop.first());
    if (areas.size() < at + 4)
        return std::nullopt;
    const QRect area(int(areas.at(at)), int(areas.at(at + 1)), int(areas.at(at + 2)), int(areas.at(at + 3)));
    // The work area spans all screens, so it is clipped to this one; no overlap gives none.
    const QRect inside = area.intersected(screen);
    if (inside.isEmpty())
        return std::nullopt;
    return inside;
}

quint32 FrameWindow(const QWidget *window)
{
    xcb_connection_t *c = connection();
    const xcb_window_t id = idOf(window);
    if (!c || !id)
        return 0;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr), &std::free);
    // A parent that is the root means no frame holds the window, which gives 0.
    return tree && tree->parent != tree->root ? tree->parent : 0;
}

void KeepAboveProgram(const QWidget *window, bool keep)
{
    xcb_connection_t *c = connection();
    const xcb_window_t id = idOf(window);
    if (!c || !id)
        return;
    const QWindow *parent = window->window()->windowHandle() ? window->window()->windowHandle()->transientParent()
                                                              : nullptr;
    // Transient for the root window: for the program's window group.
    const xcb_window_t above = keep ? rootWindow(c) : parent ? xcb_window_t(parent->winId()) : xcb_window_t(0);
    // Keep points at the root. Otherwise the property points at Qt's transient parent, or is
    // deleted when the window has none.
    if (above)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &above);
    else
        xcb_delete_property(c, id, XCB_ATOM_WM_TRANSIENT_FOR);
    // Flushed so the window manager sees the change now, not at Qt's next flush.
    xcb_flush(c);
}

void ShowUnminimised(QWidget *window)
{
    // The queued call may run after the widget is gone; the guard turns null then.
    QPointer<QWidget> guard(window);
    QMetaObject::invokeMethod(
        window,
        [guard] {
            QWidget *owner = guard && guard->parentWidget() ? guard->parentWidget()->window() : nullptr;
            // A window with no owner counts the same as one whose owner is hidden.
            if (guard && guard->isVisible() && guard->isMinimized() && (!owner || owner->isHidden())) {
                guard->setWindowState(guard->windowState() & ~Qt::WindowMinimized);
                guard->raise();
            }
        },
        Qt::QueuedConnection);
}

namespace {

// The watch of StayWhileOwnerAway: a child of the window, filtering its
// owner's events, its owner's native window's and its own.
class OwnerAwayWatch : public QObject {
public:
    // As a child of the window it is deleted with it; the object name is what StayWhileOwnerAway
    // looks for. The owner is filtered only as it is at construction.
    explicit OwnerAwayWatch(QWidget *window) : QObject(window), m_window(window)
    {
        setObjectName(QStringLiteral("pvOwnerAwayWatch"));
        window->installEventFilter(this);
        if (QWidget *o = owner())
            o->installEventFilter(this);
    }

protected:
    // It only observes: returning false lets every event through.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QWidget *o = owner();
        const QEvent::Type type = event->type();
        if (o && watched == o) {
            // A hide of the owner counts only while the window itself is shown.
            if (type == QEvent::Hide && m_window->isVisible())
                away(o);
            else if (type == QEvent::Show && m_away)
                coming(o, event->spontaneous());
        } else if (o && watched == o->windowHandle()) {
            // Only an exposure after the owner was shown again, and while it is exposed, can end
            // the away state.
            if (type == QEvent::Expose && m_coming && o->windowHandle()->isExposed())
                back(o);
        } else if (watched == m_window && type == QEvent::WindowStateChange && m_away && m_window->isMinimized()) {
            // The window manager minimised the window along with its owner while the owner was
            // away.
            ShowUnminimised(m_window);
        }
        return false;
    }

private:
    QWidget *owner() const
    {
        QWidget *parent = m_window->parentWidget();
        return parent ? parent->window() : nullptr;
    }

    // Minimised (a spontaneous hide), then maybe hidden into the tray.
    void away(QWidget *o)
    {
        if (!connection())
            return;
        // Only the first hide changes the transient target and filters the owner's native window;
        // later ones just reset the coming step.
        if (!m_away) {
            KeepAboveProgram(m_window, true);
            if (QWindow *handle = o->windowHandle())
                handle->installEventFilter(this);
        }
        m_away = true;
        m_coming = false;
        ShowUnminimised(m_window);
    }

    // The owner shown again: from minimised (spontaneous) in the frame it
    // had, from hidden in a new one the window manager makes as it takes it
    // on anew (the one it may still hold it in does not count).
    void coming(QWidget *o, bool fromMinimised)
    {
        m_coming = true;
        // From minimised the frame stays the same, so 0 lets any frame count; from hidden the
        // current frame is noted so that back waits for a different one.
        m_frame = fromMinimised ? 0 : FrameWindow(o);
    }

    // The owner on the screen again, in the frame it comes in: the window
    // is its own again.
    void back(QWidget *o)
    {
        // 0 also covers the owner not being framed yet.
        const quint32 frame = FrameWindow(o);
        if (!frame || frame == m_frame)
            return; // an exposure from before it went
        m_away = m_coming = false;
        // The transient tie is not changed for a hidden window.
        if (m_window->isVisible())
            KeepAboveProgram(m_window, false);
    }

    QWidget *m_window;
    bool m_away = false, m_coming = false;
    quint32 m_frame = 0;
};

} // namespace

void StayWhileOwnerAway(QWidget *window)
{
    // Looking among direct children by name keeps at most one watch per window, so a second call
    // adds nothing.
    if (!window->findChild<OwnerAwayWatch *>(QStringLiteral("pvOwnerAwayWatch"), Qt::FindDirectChildrenOnly))
        new OwnerAwayWatch(window);
}

} // namespace WindowManager
