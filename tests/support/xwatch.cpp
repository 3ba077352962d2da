#include "xwatch.h"

#include "waits.h"
#include "windowstacking.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

template <class T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

constexpr int SampleMs = 20;

// What the kernel tells of a thread of this process: how long it has waited
// for a processor in all (ns), and whether it waits for the disk now (a
// page of the program read back in, say).
struct ThreadHeld {
    qint64 runQueueNs = 0;
    bool onDisk = false;
};

ThreadHeld threadHeld(pid_t tid)
{
    ThreadHeld held;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(tid));
    if (FILE *f = std::fopen(path, "r")) {
        long long onCpu = 0, waiting = 0;
        if (std::fscanf(f, "%lld %lld", &onCpu, &waiting) == 2)
            held.runQueueNs = waiting;
        std::fclose(f);
    }
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(tid));
    if (FILE *f = std::fopen(path, "r")) {
        char line[512];
        const size_t n = std::fread(line, 1, sizeof line - 1, f);
        line[n] = 0;
        // pid (name) state ...
        if (const char *close = std::strrchr(line, ')'); close && close[1] == ' ')
            held.onDisk = close[2] == 'D';
        std::fclose(f);
    }
    return held;
}

} // namespace

struct XWatch::Private {
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t protocols = 0;
    xcb_atom_t pingAtom = 0;

    std::thread thread;
    std::atomic<bool> running{false};
    QElapsedTimer clock;

    mutable QMutex mutex; // guards what follows
    unsigned long window = 0;
    int intervalMs = 200;
    std::function<bool()> during;
    std::function<Target()> clickReady;
    QList<Cursor> cursors;
    Pings pings;
    quint32 stamp = 0;        // of the ping waiting for its answer (0: none)
    qint64 sentAt = -1;
    qint64 stalledMs = 0;     // how long the machine held the watch or the window thread up since
    pid_t windowThread = 0;   // the thread that made the watch, whose windows it pings

    void sendPing(quint32 number)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(window);
        event.type = protocols;
        event.data.data32[0] = pingAtom;
        event.data.data32[1] = number;
        event.data.data32[2] = xcb_window_t(window);
        xcb_send_event(c, 0, xcb_window_t(window), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(c);
    }

    // The cursor shown now (an empty name: unknown).
    Cursor cursorNow()
    {
        XReply<xcb_xfixes_get_cursor_image_and_name_reply_t> reply(
            xcb_xfixes_get_cursor_image_and_name_reply(c, xcb_xfixes_get_cursor_image_and_name(c), nullptr),
            &std::free);
        if (!reply)
            return Cursor();
        Cursor cursor;
        cursor.centred = reply->xhot >= reply->width / 4 && reply->yhot >= reply->height / 4;
        const int length = xcb_xfixes_get_cursor_image_and_name_name_length(reply.get());
        cursor.name = length <= 0 ? QStringLiteral("?")
                                  : QString::fromLatin1(xcb_xfixes_get_cursor_image_and_name_name(reply.get()), length);
        return cursor;
    }

    // Whether the X server has the target's window at the target's size and
    // shows the target's area as the program draws it.
    bool shown(const Target &target)
    {
        ++targetsSeen;
        XReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(target.window)), nullptr), &std::free);
        if (!geometry || QSize(geometry->width, geometry->height) != target.size)
            return false;
        ++targetsAtSize;
        const QRect &r = target.area;
        XReply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(target.window), int16_t(r.x()),
                                              int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()), ~0u),
                                nullptr),
            &std::free);
        const QImage drawn = target.drawn.convertToFormat(QImage::Format_RGB32);
        if (!image || drawn.size() != r.size() ||
            xcb_get_image_data_length(image.get()) < r.width() * r.height() * 4)
            return false;
        const auto *pixels = reinterpret_cast<const quint32 *>(xcb_get_image_data(image.get()));
        qint64 same = 0;
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                same += (pixels[y * r.width() + x] & 0xffffff) == (drawn.pixel(x, y) & 0xffffff);
        const int percent = int(same * 100 / qMax<qint64>(1, qint64(r.width()) * r.height()));
        bestMatch = qMax(bestMatch, percent);
        return percent >= 95;
    }

    void takeEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                QMutexLocker lock(&mutex);
                if (message->type == protocols && message->data.data32[0] == pingAtom && stamp != 0 &&
                    message->data.data32[1] == stamp) {
                    const qint64 waited = clock.elapsed() - sentAt;
                    pings.slowestMs = qMax(pings.slowestMs, waited);
                    pings.slowestOwnMs = qMax(pings.slowestOwnMs, waited - stalledMs);
                    stamp = 0;
                }
            }
            std::free(event);
        }
    }

    void run()
    {
        quint32 next = 1;
        qint64 lastPing = -1;
        qint64 lastLook = clock.elapsed();
        ThreadHeld lastHeld = threadHeld(windowThread);
        while (running.load()) {
            // A machine too busy to run this thread on time holds the
            // program up as well, and so does one that keeps the window
            // thread waiting for a processor or for the disk: that time is
            // the machine's (the larger of the two, as they overlap).
            const qint64 look = clock.elapsed();
            const ThreadHeld held = threadHeld(windowThread);
            const qint64 windowHeld = (held.runQueueNs - lastHeld.runQueueNs) / 1000000 +
                                      (held.onDisk && lastHeld.onDisk ? look - lastLook : 0);
            const qint64 late = qMax(qMax<qint64>(0, look - lastLook - SampleMs - 5), windowHeld);
            lastLook = look;
            lastHeld = held;
            takeEvents();
            const Cursor cursor = cursorNow();
            std::function<bool()> askWhile;
            bool pinging = false;
            {
                QMutexLocker lock(&mutex);
                if (!cursor.name.isEmpty() && (cursors.isEmpty() || !(cursors.constLast() == cursor)))
                    cursors.append(cursor);
                askWhile = during;
                pinging = window != 0;
            }
            // Outside the lock: it may look at what the watch saw.
            const bool asking = pinging && (!askWhile || askWhile());
            Target clickAt;
            {
                QMutexLocker lock(&mutex);
                const qint64 now = clock.elapsed();
                if (stamp != 0 && !asking) {
                    --pings.sent; // what came after the wait is not the wait's
                    stamp = 0;
                }
                if (stamp != 0)
                    stalledMs += late;
                if (stamp != 0 && now - sentAt >= XWatch::WindowManagerPingMs) {
                    ++pings.unanswered;
                    stamp = 0;
                }
                if (asking && stamp == 0 && (lastPing < 0 || now - lastPing >= intervalMs)) {
                    stamp = next++;
                    sentAt = lastPing = now;
                    stalledMs = 0;
                    ++pings.sent;
                    sendPing(stamp);
                }
                if (clickReady)
                    clickAt = clickReady();
            }
            if (clickAt.window && click(clickAt)) {
                owner->m_clickedAt.store(SteadyMs());
                QMutexLocker lock(&mutex);
                clickReady = nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(SampleMs));
        }
    }

    // The click on the target if the X server shows it, looked at and given
    // while the server serves this connection alone; true once the server
    // has given the click on (the button is up again).
    bool click(const Target &target)
    {
        xcb_grab_server(c);
        const bool given =
            shown(target) && WindowStacking::ClickAt(c, root, quint32(target.window), target.area.center());
        xcb_ungrab_server(c);
        xcb_flush(c);
        if (!given)
            return false;
        // Up once the release has been given on: at once, or once a window
        // manager that grabbed the press has let it go on.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            XReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr),
                                                      &std::free);
            if (!pointer || !(pointer->mask & XCB_BUTTON_MASK_1))
                return true;
            if (waited.elapsed() > WaitLimitMs) {
                releaseHeld = true;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    XWatch *owner = nullptr;
    // What the click met (failure texts).
    int targetsSeen = 0;
    int targetsAtSize = 0;
    int bestMatch = -1;
    bool releaseHeld = false;
};

XWatch::XWatch() : d(std::make_unique<Private>())
{
    d->owner = this;
    d->windowThread = gettid();
    d->c = WindowStacking::Connect(&d->root);
    if (!d->root)
        return;
    d->protocols = WindowStacking::Atom(d->c, "WM_PROTOCOLS");
    d->pingAtom = WindowStacking::Atom(d->c, "_NET_WM_PING");
    // The program answers a ping on the root window, to those who listen
    // there for changes of its structure (Qt's answer carries that mask).
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(d->c, d->root, XCB_CW_EVENT_MASK, &mask);
    XReply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(d->c, xcb_xfixes_query_version(d->c, 4, 0), nullptr), &std::free);
    xcb_flush(d->c);
    d->clock.start();
    d->running = true;
    d->thread = std::thread([this] { d->run(); });
}

XWatch::~XWatch()
{
    stop();
    if (d->c)
        xcb_disconnect(d->c);
}

qint64 XWatch::SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool XWatch::ok() const
{
    return d->c && !xcb_connection_has_error(d->c) && d->root;
}

void XWatch::ping(unsigned long window, std::function<bool()> during, int intervalMs)
{
    QMutexLocker lock(&d->mutex);
    d->window = window;
    d->intervalMs = intervalMs;
    d->during = std::move(during);
}

void XWatch::clickWhen(std::function<Target()> ready)
{
    QMutexLocker lock(&d->mutex);
    d->clickReady = std::move(ready);
}

XWatch::Pings XWatch::stop()
{
    if (d->running.load()) {
        d->running = false;
        d->thread.join();
        // A ping still waiting counts for as long as it waited.
        if (d->stamp != 0 && (!d->during || d->during())) {
            const qint64 waited = d->clock.elapsed() - d->sentAt;
            d->pings.slowestMs = qMax(d->pings.slowestMs, waited);
            d->pings.slowestOwnMs = qMax(d->pings.slowestOwnMs, waited - d->stalledMs);
        }
        d->stamp = 0;
        d->window = 0;
    }
    QMutexLocker lock(&d->mutex);
    return d->pings;
}

QString XWatch::clickText() const
{
    QMutexLocker lock(&d->mutex);
    return QStringLiteral("the target was named %1 times, %2 of them at the window's size on the X server, which "
                          "showed it drawn to %3 % at best%4")
        .arg(d->targetsSeen)
        .arg(d->targetsAtSize)
        .arg(d->bestMatch)
        .arg(d->releaseHeld ? QStringLiteral("; the click's release was held past the wait limit") : QString());
}

QList<XWatch::Cursor> XWatch::cursors() const
{
    QMutexLocker lock(&d->mutex);
    return d->cursors;
}

QString XWatch::Cursor::text() const
{
    return centred ? name + QLatin1Char('+') : name;
}

QString XWatch::cursorsText() const
{
    QStringList names;
    for (const Cursor &cursor : cursors())
        names.append(cursor.text());
    return names.join(QLatin1Char(' '));
}

QString XWatch::Pings::text() const
{
    return QStringLiteral("%1 pings, %2 unanswered, the slowest answered in %3 ms (%4 ms of it the program's)")
        .arg(sent)
        .arg(unanswered)
        .arg(slowestMs)
        .arg(slowestOwnMs);
}
