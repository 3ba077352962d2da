#include "progressstandin.h"

#include <QCoreApplication>

class ProgressStandIn::View : public QObject, public ProgressView {
public:
    QObject *viewObject() override { return this; }
    void setCaption(const QString &) override {}
    void setText(const QString &) override {}
    void setRange(int, int) override {}
    void setMaximum(int) override {}
    void setValue(int) override {}
    void showView() override {}
    void hideView() override {}
    void repaintView() override {}
    bool viewVisible() const override { return false; }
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
