#include "waitcursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QList>

namespace {

// Waits are counted by the number of pauses they started under: a pause
// (a window the user must answer) silences the waits started before it, not
// those started while it lasts (a wait inside that window).
struct WaitState {
    QList<int> waitsAt; // by pause level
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
    bool waiting = false;
    for (qsizetype level = state.pauses; level < state.waitsAt.size() && !waiting; ++level)
        waiting = state.waitsAt.at(level) > 0;
    const bool wanted = waiting && qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (wanted == state.shown)
        return;
    state.shown = wanted;
    if (wanted)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else if (QCoreApplication::instance())
        QGuiApplication::restoreOverrideCursor();
}

} // namespace

WaitCursor::WaitCursor() : m_level(waitState().pauses)
{
    WaitState &state = waitState();
    if (state.waitsAt.size() <= m_level)
        state.waitsAt.resize(m_level + 1);
    ++state.waitsAt[m_level];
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
    --waitState().waitsAt[m_level];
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
