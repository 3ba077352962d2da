/*
 * Holds the process-wide OperationWindows: the installed window side, or a headless one whose
 * progress views show nothing and never ask to stop. StepPoolProgress drives the general progress
 * window through whichever of the two is current.
 */
#include "data/operationwindows.h"

namespace {

// Creates the send progress on demand and deletes it in FreeSendProgress; the pool progress is a
// member that lives as long as this object.
class HeadlessWindows : public OperationWindows {
public:
    ProgressView *EnsureSendProgress() override
    {
        if (!m_send)
            m_send = new HeadlessProgress;
        return m_send;
    }
    // The owner is ignored, and the single send progress is returned.
    ProgressView *EnsureSendProgressOf(QWidget *) override { return EnsureSendProgress(); }
    ProgressView *SendProgress() override { return m_send; }
    void FreeSendProgress() override
    {
        delete m_send;
        m_send = nullptr;
    }
    ProgressView *EnsurePoolProgress() override { return &m_pool; }
    void HidePoolProgress() override {}
    QWidget *ComposeWindow() override { return nullptr; }
    void SetWindowEnabled(QWidget *, bool) override {}
    bool WindowVisible(QWidget *) override { return false; }
    void ShowWindow(QWidget *) override {}
    void CloseWindow(QWidget *) override {}
    void ShowMainWindow() override {}

private:
    HeadlessProgress *m_send = nullptr;
    HeadlessProgress m_pool;
};

// Not owned; null selects the headless windows.
OperationWindows *Installed = nullptr;

} // namespace

OperationWindows &Windows()
{
    // Created on first use and kept for the life of the program.
    static HeadlessWindows headless;
    return Installed ? *Installed : headless;
}

void InstallOperationWindows(OperationWindows *windows)
{
    Installed = windows;
}

void StepPoolProgress(int position, int maximum)
{
    ProgressView *form = Windows().EnsurePoolProgress();
    // qMax keeps the range from being empty: a maximum of 0 gives 1..1.
    form->setRange(1, qMax(1, maximum));
    form->showView();
    form->Step(position);
    form->repaintView();
}
