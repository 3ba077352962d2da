/*
 * Stands in for the program's operation windows in tests and is installed as them while it lives.
 * Its send and pool progress views show nothing, run pending events at each step, and report a
 * stop once StopRequested is set.
 */
#include "progressstandin.h"

#include <QCoreApplication>

class ProgressStandIn::View : public HeadlessProgress {
public:
    bool Step(int, const QString &) override
    {
        QCoreApplication::processEvents();
        return !ShouldStop();
    }
    bool ShouldStop() const override { return StopRequested; }
};

ProgressStandIn::ProgressStandIn() : m_pool(std::make_unique<View>())
{
    InstallOperationWindows(this);
}

ProgressStandIn::~ProgressStandIn()
{
    InstallOperationWindows(nullptr);
}

// The send view is created on first use and dropped by FreeSendProgress; until then SendProgress
// returns null.
ProgressView *ProgressStandIn::EnsureSendProgress()
{
    if (!m_send)
        m_send = std::make_unique<View>();
    return m_send.get();
}

ProgressView *ProgressStandIn::SendProgress()
{
    return m_send.get();
}

void ProgressStandIn::FreeSendProgress()
{
    m_send.reset();
}

ProgressView *ProgressStandIn::EnsurePoolProgress()
{
    return m_pool.get();
}
