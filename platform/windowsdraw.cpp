#include "windowsdraw.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>

namespace {

// How long one call lets the events run at most: the work goes on after.
constexpr int EventsMs = 20;

} // namespace

void LetWindowsDraw()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    const bool gui = qobject_cast<const QGuiApplication *>(app);
    // The window system has done what the program asked (a window hidden or
    // gone): what that uncovered comes back as events to draw.
    if (gui)
        QGuiApplication::sync();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers |
                                        QEventLoop::ExcludeSocketNotifiers,
                                    EventsMs);
    // What the windows drew reaches the screen before the work goes on.
    if (gui)
        QGuiApplication::sync();
}
