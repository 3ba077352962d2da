#include "waitcursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace {

struct WaitState {
    int waits = 0;
    int pauses = 0;
    bool shown = false; // our override cursor is on the application's stack
};

WaitState &waitState()
{
    static WaitState state;
    return state;
}

// The cursor as the waits and pauses ask for it.
void applyWaitCursor()
{
    WaitState &state = waitState();
    const bool wanted = state.waits > 0 && state.pauses == 0 &&
                        qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (wanted == state.shown)
        return;
    state.shown = wanted;
    if (wanted)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else if (QCoreApplication::instance())
        QGuiApplication::restoreOverrideCursor();
}

} // namespace

WaitCursor::WaitCursor()
{
    ++waitState().waits;
    applyWaitCursor();
}

WaitCursor::~WaitCursor()
{
    end();
}

void WaitCursor::end()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    --waitState().waits;
    applyWaitCursor();
}

WaitCursor::Pause::Pause()
{
    ++waitState().pauses;
    applyWaitCursor();
}

WaitCursor::Pause::~Pause()
{
    --waitState().pauses;
    applyWaitCursor();
}
