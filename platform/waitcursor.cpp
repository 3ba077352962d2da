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
    QList<int> stopOffersAt; // by pause level: a box over the window hides its stop
    // Our override cursor on the application's stack (ArrowCursor: none).
    Qt::CursorShape shown = Qt::ArrowCursor;
};

WaitState &waitState()
{
    static WaitState state;
    return state;
}

// Whether any count from the level of the pauses on is above zero: a wait
// or an offered stop no window the user must answer silences.
bool heardAbovePauses(const QList<int> &countsAt)
{
    for (qsizetype level = waitState().pauses; level < countsAt.size(); ++level)
        if (countsAt.at(level) > 0)
            return true;
    return false;
}

// The cursor as the waits, pauses and offered stops ask for it.
void applyWaitCursor()
{
    WaitState &state = waitState();
    const bool waiting = heardAbovePauses(state.waitsAt);
    const bool stopOffered = heardAbovePauses(state.stopOffersAt);
    Qt::CursorShape wanted = Qt::ArrowCursor;
    if (waiting && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        wanted = stopOffered ? Qt::BusyCursor : Qt::WaitCursor;
    if (wanted == state.shown)
        return;
    if (wanted == Qt::ArrowCursor) {
        if (QCoreApplication::instance())
            QGuiApplication::restoreOverrideCursor();
    } else if (state.shown == Qt::ArrowCursor) {
        QGuiApplication::setOverrideCursor(QCursor(wanted));
    } else {
        QGuiApplication::changeOverrideCursor(QCursor(wanted));
    }
    state.shown = wanted;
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

WaitCursor::StopOffered::StopOffered() : m_level(waitState().pauses)
{
    WaitState &state = waitState();
    if (state.stopOffersAt.size() <= m_level)
        state.stopOffersAt.resize(m_level + 1);
    ++state.stopOffersAt[m_level];
    applyWaitCursor();
}

WaitCursor::StopOffered::~StopOffered()
{
    --waitState().stopOffersAt[m_level];
    applyWaitCursor();
}

bool WaitCursor::StopIsOffered()
{
    return heardAbovePauses(waitState().stopOffersAt);
}
