/*
 * Talks to the X server over a connection of its own, apart from Qt's, to read what the window
 * manager made of the program's windows and to act as a user, a panel or a tray would. Display
 * opens that connection once, on first use, together with an unmapped probe window. Sync asks the
 * window manager for the probe's frame extents and waits for the answer, a sign that the manager
 * has caught up with what it was sent before, so most actions here end with Sync. Mark does the
 * same for the program's own event queue. Watch samples the stacking list on a thread of its own.
 */
#include "windowstacking.h"

#include "ownxserver.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// A connection of the test's own to the display.
struct Display {
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    xcb_window_t probe = 0; // never mapped: the window manager's answers to Sync land on it

    // If Connect fails, root stays 0 and no probe is made, so ok() is false; c may still be set,
    // and the destructor disconnects it either way.
    Display()
    {
        c = WindowStacking::Connect(&root);
        if (!root)
            return;
        probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(c);
    }
    ~Display()
    {
        if (c)
            xcb_disconnect(c);
    }
    bool ok() const { return c && !xcb_connection_has_error(c) && root; }
};

Display &display()
{
    // Made on first use and kept until exit; the main thread and any Watch thread share this one
    // connection.
    static Display d;
    return d;
}

xcb_atom_t atom(const char *name)
{
    return WindowStacking::Atom(display().c, name);
}

// A property of 32-bit values (windows, cardinals) of window.
QList<quint32> values(xcb_window_t window, const char *property, xcb_atom_t type)
{
    xcb_connection_t *c = display().c;
    // The length is counted in 32-bit units, so up to 4096 values are read. A property of another
    // type comes back with no value, which gives an empty list.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(property), type, 0, 4096), nullptr), &std::free);
    QList<quint32> list;
    // A missing property comes back with format 0 and so also gives an empty list.
    if (!reply || reply->format != 32)
        return list;
    const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, so dividing by four gives the count of 32-bit values.
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
        list.append(data[i]);
    return list;
}

QList<quint32> stacking()
{
    // _NET_CLIENT_LIST_STACKING lists managed windows from the bottom up, so a larger index means
    // higher in the stack.
    return values(display().root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
}

xcb_window_t idOf(const QWidget *window)
{
    // window() gives the top-level; internalWinId is 0 while no native window exists, so a window
    // never shown, like a null one, maps to 0.
    return window ? xcb_window_t(window->window()->internalWinId()) : 0;
}

// A message to the window manager about window, as the root window's clients send them.
void sendToWindowManager(xcb_window_t window, const char *type, std::initializer_list<quint32> data)
{
    // EWMH has clients send such requests to the root window with both substructure masks; the
    // data list fills data32 from the start, and the remaining values stay zero.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(type);
    int i = 0;
    for (quint32 v : data)
        event.data.data32[i++] = v;
    xcb_send_event(display().c, 0, display().root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(display().c);
}

// The root position of a point of a window's client area (null when the
// window is gone).
std::optional<QPoint> onRoot(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, QPoint at)
{
    // The reply is null when the window no longer exists, which the callers treat as having no
    // place.
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, root, int16_t(at.x()), int16_t(at.y())), nullptr),
        &std::free);
    if (!reply)
        return std::nullopt;
    return QPoint(reply->dst_x, reply->dst_y);
}
QPoint onRoot(xcb_window_t window, QPoint at)
{
    // A window that is gone gives the origin rather than an error.
    return onRoot(display().c, display().root, window, at).value_or(QPoint());
}
QPoint onRoot(const QWidget *window, QPoint at)
{
    return onRoot(idOf(window), at);
}

// The window's client area on the root window.
QRect clientRect(xcb_window_t window)
{
    xcb_connection_t *c = display().c;
    // The geometry's position is relative to the parent, which is the frame once the manager
    // reparents, so only its size is used and the position comes from translating the client's
    // corner.
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    if (!geometry)
        return QRect();
    // A window that went between the two requests has no place either.
    const std::optional<QPoint> at = onRoot(c, display().root, window, QPoint(0, 0));
    return at ? QRect(*at, QSize(geometry->width, geometry->height)) : QRect();
}
QRect clientRect(const QWidget *window)
{
    return clientRect(idOf(window));
}

// The window with the frame the window manager drew round it.
QRect frameRect(xcb_window_t window)
{
    // _NET_FRAME_EXTENTS is left, right, top, bottom. Example: extents 2,2,24,2 around a client at
    // 100,100 sized 200x150 give a frame at 98,76 sized 204x176.
    const QList<quint32> frame = values(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    const QRect inside = clientRect(window);
    if (frame.size() != 4)
        return inside;
    return inside.adjusted(-int(frame.at(0)), -int(frame.at(2)), int(frame.at(1)), int(frame.at(3)));
}
QRect frameRect(const QWidget *window)
{
    return frameRect(idOf(window));
}

// The window the X server gives the keyboard to (none, or the root, when no
// window has it).
xcb_window_t keyboardWindow()
{
    xcb_connection_t *c = display().c;
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
    // No reply gives XCB_NONE.
    return reply ? reply->focus : xcb_window_t(XCB_NONE);
}

// The title a window shows (_NET_WM_NAME); empty when it has none.
QString titleOf(xcb_window_t id)
{
    xcb_connection_t *c = display().c;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 8)
        return QString();
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

// The program's name of a window: its title and object name; another
// program's window by its title; else its id.
QString nameOf(xcb_window_t id)
{
    // The program's own top-levels are matched first by id; for id 0 the result is "0x0".
    for (const QWidget *w : QApplication::topLevelWidgets())
        if (idOf(w) == id)
            return w->windowTitle() + QLatin1Char('/') + w->objectName();
    const QString title = id ? titleOf(id) : QString();
    return title.isEmpty() ? QStringLiteral("0x") + QString::number(id, 16) : title;
}

// Moves the pointer to the root position, then presses and releases button 1 wherever the pointer
// now is; XTest input goes through the server as a user's would.
void clickOnRoot(xcb_connection_t *c, xcb_window_t root, QPoint at)
{
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(at.x()), int16_t(at.y()), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

void clickOnRoot(QPoint at)
{
    clickOnRoot(display().c, display().root, at);
}

} // namespace

// Polls every 20 ms for the property a running window manager sets on the root, then waits for
// Sync with the same timeout, so the whole wait can reach about twice timeoutMs.
bool WindowManagerReady(int timeoutMs)
{
    if (!display().ok())
        return false;
    QElapsedTimer clock;
    clock.start();
    while (values(display().root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).isEmpty()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return WindowStacking::Sync(timeoutMs);
}

namespace WindowStacking {

// Deleting the probe's extents first keeps an answer left from an earlier Sync from passing for
// this one. asked starts at minus AskAgainMs, so the first pass sends at once; with a 2000 ms
// timeout, requests go out at about 0, 500, 1000 and 1500 ms, and polling runs every 5 ms.
bool Sync(int timeoutMs)
{
    if (!display().ok())
        return false;
    xcb_connection_t *c = display().c;
    xcb_delete_property(c, display().probe, atom("_NET_FRAME_EXTENTS"));
    xcb_flush(c);
    // Asked again now and then: a window manager that is still starting up
    // may drop a request it got before it listened for them.
    constexpr qint64 AskAgainMs = 500;
    QElapsedTimer clock;
    clock.start();
    qint64 asked = -AskAgainMs;
    while (values(display().probe, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).isEmpty()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        if (clock.elapsed() - asked >= AskAgainMs) {
            asked = clock.elapsed();
            sendToWindowManager(display().probe, "_NET_REQUEST_FRAME_EXTENTS", {});
        }
        QThread::msleep(5);
    }
    return true;
}

// Sees the test's own message come to the program (and keeps it from Qt).
struct Mark::Private : QAbstractNativeEventFilter {
    xcb_window_t window = 0;
    xcb_atom_t type = XCB_ATOM_NONE;
    quint32 wanted = 0;
    std::atomic<bool> seen{false};
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // Masking 0x80 clears the flag the server sets on events sent by a client, so the sent
        // mark still matches.
        if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(event);
        // Only this mark's own number counts; returning true keeps the message from Qt.
        if (m->type != type || m->data.data32[0] != wanted)
            return false;
        seen = true;
        return true;
    }
};

Mark::Mark(const QWidget *window) : d(std::make_unique<Private>())
{
    // A process-wide counter gives each Mark its own number, so a late message of an earlier mark
    // cannot satisfy a newer one.
    static std::atomic<quint32> made{0};
    d->window = idOf(window);
    d->type = atom("_PV_TEST_MARK");
    d->wanted = ++made;
    // The filter is installed for the mark's whole life and removed in its destructor, so a Mark
    // must be destroyed while qApp still exists.
    qApp->installNativeEventFilter(d.get());
}

Mark::~Mark()
{
    qApp->removeNativeEventFilter(d.get());
}

void Mark::Send()
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = d->window;
    event.type = d->type;
    event.data.data32[0] = d->wanted;
    // With an empty event mask the server delivers the event to the client that created the
    // window, the program's own connection, queued behind whatever reached it earlier.
    xcb_send_event(display().c, 0, d->window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(display().c);
}

bool Mark::Seen() const
{
    return d->seen.load();
}

// Titles are fetched on first use and cached; an empty title counts as unknown and is asked again
// each time.
QString Look::title(qsizetype i)
{
    QString &known = m_titles[i];
    if (known.isEmpty())
        known = titleOf(m_ids.at(i));
    return known;
}

// Frames are not cached: each call asks the server again.
QRect Look::frame(qsizetype i) const
{
    return frameRect(m_ids.at(i));
}

// Titles come in stacking order, from the bottom up.
QString Look::text()
{
    QStringList names;
    for (qsizetype i = 0; i < size(); ++i)
        names << title(i);
    return names.join(QStringLiteral(", "));
}

struct Watch::Private {
    QString title;
    std::function<QString(Look &, qsizetype)> wrong;
    std::atomic<bool> stop{false};
    std::atomic<int> looks{0}, wrongLooks{0};
    mutable std::mutex mutex;
    QString firstWrong;
    std::thread thread;

    // Samples without sleeping until stopped. A look where no window carries the title is skipped
    // and not counted; at is the lowest such window. wrong runs on this thread, not on the main
    // thread.
    void run()
    {
        while (!stop) {
            Look look;
            look.m_ids = stacking();
            look.m_titles.resize(look.m_ids.size());
            qsizetype at = -1;
            for (qsizetype i = 0; i < look.size() && at < 0; ++i) {
                if (look.title(i) == title)
                    at = i;
            }
            if (at < 0)
                continue;
            ++looks;
            const QString what = wrong(look, at);
            // The post-increment makes only the first wrong look, which sees zero, store its text.
            if (what.isEmpty() || wrongLooks++ > 0)
                continue;
            std::lock_guard<std::mutex> lock(mutex);
            firstWrong = what;
        }
    }
};

// The thread starts only when the display is usable; otherwise Looks and Wrong stay 0. The
// destructor joins the thread before d, which the thread uses, is destroyed.
Watch::Watch(const QString &title, std::function<QString(Look &look, qsizetype at)> wrong)
    : d(std::make_unique<Private>())
{
    d->title = title;
    d->wrong = std::move(wrong);
    if (display().ok())
        d->thread = std::thread([this] { d->run(); });
}

Watch::~Watch()
{
    Stop();
}

// May be called more than once: after the join the thread is no longer joinable.
void Watch::Stop()
{
    d->stop = true;
    if (d->thread.joinable())
        d->thread.join();
}

int Watch::Looks() const
{
    return d->looks;
}

int Watch::Wrong() const
{
    return d->wrongLooks;
}

// The lock guards firstWrong only; the counts are read atomically.
QString Watch::Text() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return QStringLiteral("%1 of %2 looks wrong; the first: %3").arg(Wrong()).arg(Looks()).arg(d->firstWrong);
}

// Fails at once for a window without a native id. Pumps events in 20 ms slices until Qt has read
// the mark, then waits for Sync with a fresh timeout, so the whole wait can reach about twice
// timeoutMs.
bool Settle(const QWidget *window, int timeoutMs)
{
    if (!display().ok() || !idOf(window))
        return false;
    Mark mark(window);
    mark.Send();
    QElapsedTimer clock;
    clock.start();
    while (!mark.Seen() && clock.elapsed() <= timeoutMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!mark.Seen())
            QThread::msleep(2);
    }
    return mark.Seen() && Sync(timeoutMs);
}

// Succeeds once every window is in the stacking list and the server's client size equals the size
// Qt gave it; fails as soon as any window is deleted or the time runs out. The do-while lets the
// program's events run at least once before the first check.
bool Listed(std::initializer_list<const QWidget *> windows, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // A window may go while the program's events run.
    QList<QPointer<const QWidget>> watched;
    for (const QWidget *w : windows)
        watched << w;
    // Listed, and as large as the program made it (its last resize done).
    const auto settled = [&watched] {
        const QList<quint32> list = stacking();
        for (const QPointer<const QWidget> &w : watched) {
            if (!w || !idOf(w) || !list.contains(idOf(w)) || clientRect(w).size() != w->window()->size())
                return false;
        }
        return true;
    };
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (clock.elapsed() > timeoutMs || watched.contains(nullptr))
            return false;
        QThread::msleep(5);
    } while (!settled());
    return Sync(timeoutMs);
}

// Tries points 8 px inside each corner of window's client area, in the order top-left, top-right,
// bottom-left, bottom-right, and returns the first one outside other's frame, in client
// coordinates. Example: a 300x200 window tries (8,8), (292,8), (8,192), (292,192); if all are
// covered the result is (0,0).
QPoint PointOutside(const QWidget *window, const QWidget *other)
{
    const QRect inside = clientRect(window);
    const QRect covered = frameRect(other);
    const int m = 8;
    for (const QPoint &at : {QPoint(m, m), QPoint(inside.width() - m, m), QPoint(m, inside.height() - m),
                             QPoint(inside.width() - m, inside.height() - m)})
        if (!covered.contains(inside.topLeft() + at))
            return at;
    return QPoint();
}

bool Above(const QWidget *upper, const QWidget *lower)
{
    const QList<quint32> list = stacking();
    const qsizetype up = list.indexOf(idOf(upper)), low = list.indexOf(idOf(lower));
    // The list runs bottom first, so a higher index is higher in the stack; a window missing from
    // the list makes the answer false.
    return up >= 0 && low >= 0 && up > low;
}

QRect Frame(const QWidget *window)
{
    return frameRect(window);
}

QRect Client(const QWidget *window)
{
    return clientRect(window);
}

// Reads every plane (mask ~0u) from the root window; an empty area or a short reply gives a null
// image.
QImage Screen(const QRect &area)
{
    xcb_connection_t *c = display().c;
    if (!display().ok() || area.isEmpty())
        return QImage();
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, display().root, int16_t(area.x()),
                                          int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), ~0u),
                            nullptr),
        &std::free);
    // 32 bits a pixel at the server's depth 24.
    if (!reply || xcb_get_image_data_length(reply.get()) < area.width() * area.height() * 4)
        return QImage();
    const QImage shared(xcb_get_image_data(reply.get()), area.width(), area.height(), area.width() * 4,
                        QImage::Format_RGB32);
    // copy() is needed because shared points into the reply, which is freed when the function
    // returns.
    return shared.copy();
}

// _NET_WORKAREA holds x, y, width and height for each desktop in turn. Example: desktop 1 uses
// values 4 to 7; a list too short for the current desktop gives an empty rectangle.
QRect WorkArea()
{
    const QList<quint32> desktop = values(display().root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL);
    const QList<quint32> areas = values(display().root, "_NET_WORKAREA", XCB_ATOM_CARDINAL);
    const qsizetype at = 4 * (desktop.isEmpty() ? 0 : qsizetype(desktop.first()));
    if (areas.size() < at + 4)
        return QRect();
    return QRect(int(areas.at(at)), int(areas.at(at + 1)), int(areas.at(at + 2)), int(areas.at(at + 3)));
}

// Creates a dock window across the bottom of the screen and reserves its height there for the full
// width, 0 to width minus 1. It then waits up to WaitLimitMs for the work area to shrink by
// exactly height, for example 40 px off a 768-pixel screen with the window at y 728, and ends with
// Sync.
BottomPanel::BottomPanel(int height) : m_height(height)
{
    xcb_connection_t *c = display().c;
    if (!display().ok())
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int width = screen->width_in_pixels, bottom = screen->height_in_pixels;
    const QRect before = WorkArea();
    m_window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, display().root, 0, int16_t(bottom - height), uint16_t(width),
                      uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    // Left, right, top, bottom, then the start and end of each along its edge.
    const quint32 strut[12] = {0, 0, 0, quint32(height), 0, 0, 0, 0, 0, 0, 0, quint32(width - 1)};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32,
                        12, strut);
    xcb_map_window(c, m_window);
    xcb_flush(c);
    QElapsedTimer clock;
    clock.start();
    while (!(m_ok = WorkArea().height() == before.height() - height) && clock.elapsed() <= WaitLimitMs)
        QThread::msleep(5);
    m_ok = m_ok && Sync();
}

BottomPanel::~BottomPanel()
{
    // m_window stays 0 when the display was not usable, and then there is nothing to destroy.
    if (!m_window)
        return;
    xcb_destroy_window(display().c, m_window);
    xcb_flush(display().c);
    Sync();
}

// Checks that Qt has seen the reservation too. bottom() is the last row, inclusive: on a 768-pixel
// screen the geometry's bottom is 767, so a 40 px panel is expected to leave 727.
bool BottomPanel::Reserved(int timeoutMs) const
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return m_ok && QTest::qWaitFor(
                       [&] { return screen->availableGeometry().bottom() == screen->geometry().bottom() - m_height; },
                       timeoutMs);
}

// Takes the tray selection of screen 0 with an unmapped window and announces it with MANAGER on
// the root, as the system tray spec has a new tray do. m_ok is true only when the server confirms
// this window as owner.
SystemTray::SystemTray()
{
    xcb_connection_t *c = display().c;
    if (!display().ok())
        return;
    const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
    m_window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, display().root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, m_window, selection, XCB_CURRENT_TIME);
    // A tray that comes announces itself to the clients (MANAGER).
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = display().root;
    event.type = atom("MANAGER");
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = selection;
    event.data.data32[2] = m_window;
    xcb_send_event(c, 0, display().root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&event));
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
    m_ok = owner && owner->owner == m_window;
}

SystemTray::~SystemTray()
{
    if (!m_window)
        return;
    xcb_destroy_window(display().c, m_window);
    xcb_flush(display().c);
}

bool Viewable(const QWidget *window)
{
    xcb_connection_t *c = display().c;
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, idOf(window)), nullptr), &std::free);
    // VIEWABLE requires the window and all its ancestors to be mapped.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Asks the window manager for the iconic state with the ICCCM request a client uses for itself.
void Minimise(const QWidget *window)
{
    constexpr quint32 IconicState = 3;
    sendToWindowManager(idOf(window), "WM_CHANGE_STATE", {IconicState});
    Sync();
}

// Sends WM_DELETE_WINDOW straight to the window, the message a window manager sends when the close
// box is clicked.
void CloseBox(const QWidget *window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = idOf(window);
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(display().c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(display().c);
    Sync();
}

bool HasKeyboard(const QWidget *window)
{
    const xcb_window_t id = idOf(window);
    return id && keyboardWindow() == id;
}

// A top extent larger than the bottom one is taken to be a title bar. Example: extents 2,2,24,2
// give true, while all zeros or no extents give false.
bool HasTitleBar(const QWidget *window)
{
    const QList<quint32> frame = values(idOf(window), "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    return frame.size() == 4 && frame.at(2) > frame.at(3);
}

// A window counts only if it is in the client list, is not transient for another window and is not
// marked to skip the task bar.
bool InTaskBar(const QWidget *window)
{
    const xcb_window_t id = idOf(window);
    return values(display().root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW).contains(id) &&
           values(id, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW).isEmpty() &&
           !values(id, "_NET_WM_STATE", XCB_ATOM_ATOM).contains(atom("_NET_WM_STATE_SKIP_TASKBAR"));
}

// Lists names from the bottom of the stack up, followed by the window that holds the keyboard.
QString Text()
{
    QStringList names;
    for (quint32 id : stacking())
        names.append(nameOf(id));
    return QStringLiteral("stacking from the bottom: ") + names.join(QStringLiteral(", ")) +
           QStringLiteral("; keyboard: ") + nameOf(keyboardWindow());
}

QStringList ListedTitles()
{
    QStringList titles;
    for (quint32 id : stacking())
        titles.append(titleOf(id));
    return titles;
}

// Focus held by a window that is not in the stacking list, such as the root, gives false.
bool TitleHasKeyboard(const QString &title)
{
    const xcb_window_t focus = keyboardWindow();
    for (quint32 id : stacking())
        if (id == focus)
            return titleOf(id) == title;
    return false;
}

// Every listed window carrying the title is activated, from the bottom up; source 2 tells the
// manager the request comes from a pager, as EWMH defines it.
void ActivateTitled(const QString &title)
{
    for (quint32 id : stacking())
        if (titleOf(id) == title)
            sendToWindowManager(id, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0});
    Sync();
}

// at is in the window's client coordinates.
void Click(const QWidget *window, QPoint at)
{
    clickOnRoot(onRoot(window, at));
    Sync();
}

void PointAt(const QWidget *window, QPoint at)
{
    const QPoint onScreen = onRoot(window, at);
    xcb_connection_t *c = display().c;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, display().root, int16_t(onScreen.x()),
                        int16_t(onScreen.y()), 0);
    xcb_flush(c);
    Sync();
}

void ClickTitleBar(const QWidget *window)
{
    const QList<quint32> frame = values(idOf(window), "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    // Clicks halfway up the top frame extent above the client's top edge, for example 12 px above
    // it when the extent is 24; 20 px is assumed when the window has no extents.
    const int top = frame.size() == 4 ? int(frame.at(2)) : 20;
    clickOnRoot(onRoot(window, QPoint(window->width() / 2, 0)) - QPoint(0, top / 2));
    Sync();
}

void Activate(const QWidget *window)
{
    sendToWindowManager(idOf(window), "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0});
    Sync();
}

// Uses the first keycode that maps to keysym; a keysym with no key types nothing, though Sync
// still runs. The symbol table is made and freed on each call.
void TypeKey(quint32 keysym)
{
    xcb_connection_t *c = display().c;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    if (code) {
        xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
    }
    Sync();
}

// A configure request as a client sends it: the window manager decides whether the window is
// raised.
void RequestRaise(const QWidget *window)
{
    const quint32 above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(display().c, idOf(window), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(display().c);
    Sync();
}

// A null name takes the display from the environment; number is the default screen, whose root is
// returned. On a connection error root stays 0 and the connection is still returned, so the caller
// must disconnect it.
xcb_connection_t *Connect(quint32 *root)
{
    *root = 0;
    int number = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(c))
        return c;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number && it.rem; ++i)
        xcb_screen_next(&it);
    *root = it.data->root;
    return c;
}

quint32 Atom(xcb_connection_t *c, const char *name)
{
    // Passing 0 for only_if_exists makes the server create the atom if it does not exist yet.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// Works on the caller's connection and returns false, clicking nothing, when the window is gone.
bool ClickAt(xcb_connection_t *c, quint32 root, quint32 window, QPoint at)
{
    const std::optional<QPoint> onScreen = onRoot(c, root, window, at);
    if (onScreen)
        clickOnRoot(c, root, *onScreen);
    return onScreen.has_value();
}

} // namespace WindowStacking
