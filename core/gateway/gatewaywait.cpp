#include "gateway/gatewaywait.h"

#include "waitcursor.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// How long the window thread waits for work it handed to the gateway's
// thread before it lets its windows draw and answer: shorter than anybody
// sees, longer than a gateway nearby takes.
constexpr int QuickAnswerMs = 5;
// How long a wait goes before the busy cursor shows: an answer within it
// leaves the cursor alone, so that quick exchanges do not make it flicker.
constexpr auto BusyCursorAfter = std::chrono::milliseconds(400);
// How long either thread looks again and again, yielding, before it sleeps
// until woken: a send's exchanges follow each other closely, and a thread
// woken from sleep costs more than the exchange with a gateway nearby.
constexpr auto SpinTime = std::chrono::microseconds(200);
// That pays only while the machine has a core to spare, where a yield comes
// back at once. A yield that came back later than this gave the core away
// to other work for a time slice. One such yield now and then happens on
// an idle machine too (the kernel's own work); when the spins end so
// several times in a row, the machine is busy, and both threads sleep at
// once for a while, so that the spin costs a busy machine nothing.
constexpr auto LateYield = std::chrono::microseconds(500);
constexpr int LateSpinsOfABusyMachine = 3;
constexpr auto NoSpinOnABusyMachine = std::chrono::seconds(10);

// Until when the threads do not spin (steady_clock's ticks).
std::atomic<std::chrono::steady_clock::rep> noSpinUntil{0};
// Spins ended by a late yield since the last that was not.
std::atomic<int> lateSpinsInARow{0};

// Looks at ready() until it holds or SpinTime has passed, yielding between
// looks, unless yields have come back late.
template <class Ready> bool spinUntil(Ready ready)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point now = Clock::now();
    if (now.time_since_epoch().count() < noSpinUntil.load(std::memory_order_relaxed))
        return ready();
    const Clock::time_point end = now + SpinTime;
    bool yielded = false;
    bool isReady = false;
    while (!(isReady = ready()) && now < end) {
        std::this_thread::yield();
        const Clock::time_point back = Clock::now();
        if (back - now > LateYield) {
            if (lateSpinsInARow.fetch_add(1, std::memory_order_relaxed) + 1 >= LateSpinsOfABusyMachine) {
                lateSpinsInARow.store(0, std::memory_order_relaxed);
                noSpinUntil.store((back + NoSpinOnABusyMachine).time_since_epoch().count(),
                                  std::memory_order_relaxed);
            }
            return ready();
        }
        yielded = true;
        now = back;
    }
    // Its yields came back at once: a core to spare.
    if (yielded)
        lateSpinsInARow.store(0, std::memory_order_relaxed);
    return isReady;
}

// The thread the gateway's blocking work runs on, one piece after the other
// as they were asked for; started at the first exchange, ended with the
// application. It owns the sockets kept from one piece to the next.
class GatewayThread : public QThread {
public:
    GatewayThread() { setObjectName(QStringLiteral("gateway")); }

    void post(std::function<void()> work)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_work.push_back(std::move(work));
            ++m_posted;
        }
        // Woken once the lock is free: a thread woken under it would sleep
        // again on the lock.
        m_wake.notify_one();
    }
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
    }
    // Every piece posted so far has finished; what it did is seen by the
    // thread that asks (the one that posts).
    bool idle() const { return m_finished.load(std::memory_order_acquire) == m_posted.load(std::memory_order_relaxed); }

protected:
    void run() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (!m_work.empty()) {
                std::function<void()> work = std::move(m_work.front());
                m_work.pop_front();
                ++m_taken;
                lock.unlock();
                work();
                // What the sockets left for this thread's objects.
                QCoreApplication::sendPostedEvents();
                m_finished.store(m_taken.load(), std::memory_order_release);
                // The next piece of a send comes soon.
                spinUntil([this] { return m_posted.load() != m_taken.load(); });
                lock.lock();
                continue;
            }
            if (m_stop)
                break;
            m_wake.wait(lock);
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_stop = false;
    // Pieces of work posted and taken so far (looked at without the lock).
    std::atomic<quint64> m_posted{0};
    std::atomic<quint64> m_taken{0};
    std::atomic<quint64> m_finished{0};
};

// The thread that wakes the window thread's waits at their moments (the
// busy cursor's, a deadline): the window thread's own timers do not run
// while it waits, and the gateway's thread rings nothing while the exchange
// waited for blocks it. Started at the first wait that outlasts a glance,
// ended with the application.
//
// A wait sets its alarms as it begins and takes them back as it ends, most
// of them long before they are due; neither wakes this thread unless the
// alarm is sooner than the moment it sleeps until. It sleeps until the
// earliest alarm it knew of when it went to sleep, taken back or not, and
// then looks again, so that in a run of short waits (the exchanges of a
// send) it wakes once a moment at most, not once a wait.
class AlarmThread : public QThread {
public:
    using Clock = std::chrono::steady_clock;

    AlarmThread() { setObjectName(QStringLiteral("gateway alarms")); }

    // A wake of the window thread at `at`; cancel() takes it back.
    quint64 alarm(Clock::time_point at)
    {
        bool sooner = false;
        quint64 id = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            id = ++m_lastAlarm;
            m_alarms.emplace(at, id);
            sooner = at < m_sleepsUntil;
        }
        if (sooner)
            m_wake.notify_one();
        return id;
    }
    void cancel(quint64 id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_alarms.begin(); it != m_alarms.end(); ++it)
            if (it->second == id) {
                m_alarms.erase(it);
                break;
            }
    }
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
    }

protected:
    void run() override
    {
        // The lock is held but while the thread sleeps: m_sleepsUntil is
        // true whenever alarm() reads it.
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            const Clock::time_point now = Clock::now();
            bool due = false;
            while (!m_alarms.empty() && m_alarms.begin()->first <= now) {
                m_alarms.erase(m_alarms.begin());
                due = true;
            }
            if (due)
                WakeGatewayWait();
            if (m_alarms.empty()) {
                m_sleepsUntil = Clock::time_point::max();
                m_wake.wait(lock);
            } else {
                m_sleepsUntil = m_alarms.begin()->first;
                // A copy: alarm() changes the member meanwhile.
                const Clock::time_point until = m_sleepsUntil;
                m_wake.wait_until(lock, until);
            }
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, quint64> m_alarms;
    quint64 m_lastAlarm = 0;
    // When the thread wakes by itself next (max: only when woken).
    Clock::time_point m_sleepsUntil = Clock::time_point::max();
    bool m_stop = false;
};

template <class Thread> Thread *&runningThread()
{
    static Thread *thread = nullptr;
    return thread;
}

template <class Thread> void stopThread()
{
    Thread *&thread = runningThread<Thread>();
    if (!thread)
        return;
    thread->stop();
    thread->wait();
    delete thread;
    thread = nullptr;
}

template <class Thread> Thread *startedThread()
{
    Thread *&thread = runningThread<Thread>();
    if (!thread) {
        thread = new Thread;
        thread->start();
        // Ended before the application goes, with its event dispatcher.
        qAddPostRoutine(stopThread<Thread>);
    }
    return thread;
}

GatewayThread *gatewayThread() { return startedThread<GatewayThread>(); }
AlarmThread *alarmThread() { return startedThread<AlarmThread>(); }

// Written on the window thread; read from any.
std::atomic<int> &waitDepth()
{
    static std::atomic<int> depth{0};
    return depth;
}

bool onWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void WakeGatewayWait()
{
    if (const QCoreApplication *app = QCoreApplication::instance())
        if (QAbstractEventDispatcher *dispatcher = app->thread()->eventDispatcher())
            dispatcher->wakeUp();
}

bool GatewayWaiting()
{
    return waitDepth().load() > 0;
}

namespace {

std::function<void()> &waitBegins()
{
    static std::function<void()> hook;
    return hook;
}

// The user's input that came during a wait was set aside. While a window
// offers its stop (the busy cursor told the user that it takes the click)
// the windows take that input now, before the caller goes on, whatever
// ended the wait: a box the caller opens next (a time-out's "连接超时", a
// refused login) would block that window, and a click on 停止 given
// meanwhile would reach it blocked and be dropped. The operation behind
// such a window lets the user's input run between its steps anyway. Without
// an offered stop (the hourglass alone: nothing is taken) the input stays
// set aside until the caller looks at the events, so that a second click
// on a window's button cannot start a second exchange inside the caller's.
// Either way the window system's events are looked at again only after a
// wake: without one a click could wait for the next event from the X server
// while the next batch goes.
void handOverSetAsideInput(QEventLoop &loop)
{
    WakeGatewayWait();
    if (WaitCursor::StopIsOffered())
        loop.processEvents(QEventLoop::X11ExcludeTimers | QEventLoop::ExcludeSocketNotifiers);
}

} // namespace

void SetGatewayWaitBegins(std::function<void()> hook)
{
    waitBegins() = std::move(hook);
}

bool WaitForGateway(const std::function<bool()> &done, QDeadlineTimer deadline)
{
    if (done())
        return true;
    if (!onWindowThread())
        return false;
    // The alarm thread wakes the wait when the busy cursor is due and at the
    // deadline.
    using Clock = AlarmThread::Clock;
    const Clock::time_point busyAt = Clock::now() + BusyCursorAfter;
    const quint64 busyAlarm = alarmThread()->alarm(busyAt);
    quint64 alarm = 0;
    if (!deadline.isForever())
        alarm = alarmThread()->alarm(Clock::now() +
                                     std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime())));
    if (waitBegins())
        waitBegins()();
    ++waitDepth();
    std::optional<WaitCursor> busy;
    QEventLoop loop;
    const QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers |
                                                 QEventLoop::ExcludeSocketNotifiers | QEventLoop::WaitForMoreEvents;
    while (!done() && !deadline.hasExpired()) {
        if (!busy && Clock::now() >= busyAt)
            busy.emplace();
        loop.processEvents(flags);
    }
    --waitDepth();
    busy.reset();
    alarmThread()->cancel(busyAlarm);
    if (alarm)
        alarmThread()->cancel(alarm);
    handOverSetAsideInput(loop);
    return done();
}

void RunOnGatewayThread(const std::function<void()> &work)
{
    if (!onWindowThread()) {
        work();
        return;
    }
    // The caller waits until the work has finished, so the work is held by
    // reference. What tells that it has is shared: the gateway's thread
    // still signals through it after the caller may have seen it finished
    // and returned.
    struct Done {
        std::atomic<bool> finished{false};
        std::atomic<bool> looping{false}; // the window thread waits in its loop
        QSemaphore signal;
    };
    auto done = std::make_shared<Done>();
    gatewayThread()->post([&work, done] {
        work();
        done->finished.store(true);
        done->signal.release();
        if (done->looping.load())
            WakeGatewayWait();
    });
    // Most answers come at once: a glance that nobody sees before the loop.
    if (spinUntil([&done] { return done->finished.load(); }) || done->signal.tryAcquire(1, QuickAnswerMs))
        return;
    done->looping.store(true);
    WaitForGateway([&done] { return done->finished.load(); });
}

void PostToGatewayThread(std::function<void()> work)
{
    if (!onWindowThread()) {
        work();
        return;
    }
    gatewayThread()->post(std::move(work));
}

bool GatewayThreadIdle()
{
    if (!onWindowThread())
        return true;
    const GatewayThread *thread = runningThread<GatewayThread>();
    return !thread || thread->idle();
}
