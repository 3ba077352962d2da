#include "xwatch.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

template <class T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

constexpr qint64 GiveUpMs = 10000;   // a ping unanswered this long makes way for the next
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
    QList<QString> cursors;
    Pings pings;
    quint32 stamp = 0;        // of the ping waiting for its answer (0: none)
    qint64 sentAt = -1;
    qint64 stalledMs = 0;     // how long the machine held the watch or the window thread up since
    pid_t windowThread = 0;   // the thread that made the watch, whose windows it pings

    xcb_atom_t atom(const char *name)
    {
        XReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
        return reply ? reply->atom : XCB_ATOM_NONE;
    }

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

    QString cursorName()
    {
        XReply<xcb_xfixes_get_cursor_image_and_name_reply_t> reply(
            xcb_xfixes_get_cursor_image_and_name_reply(c, xcb_xfixes_get_cursor_image_and_name(c), nullptr),
            &std::free);
        if (!reply)
            return QString();
        const int length = xcb_xfixes_get_cursor_image_and_name_name_length(reply.get());
        if (length <= 0)
            return QStringLiteral("?");
        return QString::fromLatin1(xcb_xfixes_get_cursor_image_and_name_name(reply.get()), length);
    }

    // Whether the X server shows the target's area as the program draws it.
    bool shown(const Target &target)
    {
        ++targetsSeen;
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

    void click(const Target &target)
    {
        const QPoint middle = target.area.center();
        XReply<xcb_translate_coordinates_reply_t> onRoot(
            xcb_translate_coordinates_reply(c,
                                            xcb_translate_coordinates(c, xcb_window_t(target.window), root,
                                                                      int16_t(middle.x()), int16_t(middle.y())),
                                            nullptr),
            &std::free);
        if (!onRoot)
            return;
        const QPoint at(onRoot->dst_x, onRoot->dst_y);
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(at.x()), int16_t(at.y()), 0);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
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
            const QString cursor = cursorName();
            Target clickAt;
            {
                QMutexLocker lock(&mutex);
                if (!cursor.isEmpty() && (cursors.isEmpty() || cursors.constLast() != cursor))
                    cursors.append(cursor);
                const qint64 now = clock.elapsed();
                const bool asking = window && (!during || during());
                if (stamp != 0 && !asking) {
                    --pings.sent; // what came after the wait is not the wait's
                    stamp = 0;
                }
                if (stamp != 0)
                    stalledMs += late;
                if (stamp != 0 && now - sentAt >= GiveUpMs) {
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
            if (clickAt.window && shown(clickAt)) {
                click(clickAt);
                // The X server has taken the click once it answers after it.
                XReply<xcb_get_input_focus_reply_t> synced(
                    xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
                owner->m_clickedAt.store(SteadyMs());
                QMutexLocker lock(&mutex);
                clickReady = nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(SampleMs));
        }
    }

    XWatch *owner = nullptr;
    // What the click met (failure texts).
    int targetsSeen = 0;
    int bestMatch = -1;
};

XWatch::XWatch() : d(std::make_unique<Private>())
{
    d->owner = this;
    d->windowThread = gettid();
    int number = 0;
    d->c = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(d->c))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d->c));
    for (int i = 0; i < number && it.rem; ++i)
        xcb_screen_next(&it);
    d->root = it.data->root;
    d->protocols = d->atom("WM_PROTOCOLS");
    d->pingAtom = d->atom("_NET_WM_PING");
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
    return QStringLiteral("the target was named %1 times; the X server showed it drawn to %2 % at best")
        .arg(d->targetsSeen)
        .arg(d->bestMatch);
}

QList<QString> XWatch::cursors() const
{
    QMutexLocker lock(&d->mutex);
    return d->cursors;
}

QString XWatch::Pings::text() const
{
    return QStringLiteral("%1 pings, %2 unanswered, the slowest answered in %3 ms (%4 ms of it the program's)")
        .arg(sent)
        .arg(unanswered)
        .arg(slowestMs)
        .arg(slowestOwnMs);
}
