#include "gateway/gatewaywait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <climits>
#include <memory>

namespace {

// The thread the gateway's blocking work runs on; started at the first
// exchange, ended with the application.
class GatewayThread : public QThread {
public:
    GatewayThread()
    {
        setObjectName(QStringLiteral("gateway"));
        m_owner = new QObject;
        m_owner->moveToThread(this);
    }
    QObject *owner() const { return m_owner; }

protected:
    void run() override
    {
        exec();
        // The sockets kept for later go here, on the thread they belong to.
        delete m_owner;
        m_owner = nullptr;
    }

private:
    QObject *m_owner = nullptr;
};

GatewayThread *&runningThread()
{
    static GatewayThread *thread = nullptr;
    return thread;
}

void stopGatewayThread()
{
    GatewayThread *&thread = runningThread();
    if (!thread)
        return;
    thread->quit();
    thread->wait();
    delete thread;
    thread = nullptr;
}

GatewayThread *gatewayThread()
{
    GatewayThread *&thread = runningThread();
    if (!thread) {
        thread = new GatewayThread;
        thread->start();
        // Ended before the application goes, with its event dispatcher.
        qAddPostRoutine(stopGatewayThread);
    }
    return thread;
}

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

bool WaitForGateway(const std::function<bool()> &done, QDeadlineTimer deadline)
{
    if (done())
        return true;
    if (!onWindowThread())
        return false;
    // The deadline wakes the wait from the gateway's thread: the window
    // thread's own timers do not run meanwhile. A precise timer, again and
    // again until the wait ends, so that no early wake leaves it asleep.
    std::shared_ptr<QTimer> alarm;
    if (!deadline.isForever()) {
        alarm = std::shared_ptr<QTimer>(new QTimer, [](QTimer *timer) { timer->deleteLater(); });
        alarm->setTimerType(Qt::PreciseTimer);
        alarm->moveToThread(gatewayThread());
        QObject::connect(alarm.get(), &QTimer::timeout, alarm.get(), [] { WakeGatewayWait(); });
        const int ms = int(qBound(qint64(0), deadline.remainingTime(), qint64(INT_MAX - 1))) + 1;
        QMetaObject::invokeMethod(alarm.get(), [timer = alarm.get(), ms] { timer->start(ms); }, Qt::QueuedConnection);
    }
    ++waitDepth();
    QEventLoop loop;
    const QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers |
                                                 QEventLoop::ExcludeSocketNotifiers | QEventLoop::WaitForMoreEvents;
    while (!done() && !deadline.hasExpired())
        loop.processEvents(flags);
    --waitDepth();
    if (alarm)
        QMetaObject::invokeMethod(alarm.get(), [timer = alarm.get()] { timer->stop(); }, Qt::QueuedConnection);
    return done();
}

void RunOnGatewayThread(const std::function<void()> &work)
{
    if (!onWindowThread()) {
        work();
        return;
    }
    // The work finishes by itself (every wait inside it has its time-out);
    // the flag outlives this frame in case the work outlives it.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        gatewayThread()->owner(),
        [&work, finished] {
            work();
            finished->store(true);
            WakeGatewayWait();
        },
        Qt::QueuedConnection);
    WaitForGateway([&finished] { return finished->load(); });
}

QObject *GatewayThreadOwner()
{
    GatewayThread *thread = runningThread();
    return thread && QThread::currentThread() == thread ? thread->owner() : nullptr;
}
