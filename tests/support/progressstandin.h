#pragma once
// The progress side of an engine's test without the main program's windows:
// views that show nothing, let pending events run at each step as the
// progress windows do, and stop the running operation once StopRequested is
// set (as the send window's stop button sets it). Installed while it lives.
#include "data/operationwindows.h"

#include <memory>

class ProgressStandIn : public OperationWindows {
public:
    ProgressStandIn();
    ~ProgressStandIn() override;
    ProgressStandIn(const ProgressStandIn &) = delete;
    ProgressStandIn &operator=(const ProgressStandIn &) = delete;

    ProgressView *EnsureSendProgress() override;
    ProgressView *EnsureSendProgressOf(QWidget *) override { return EnsureSendProgress(); }
    ProgressView *SendProgress() override;
    void FreeSendProgress() override;
    ProgressView *EnsurePoolProgress() override;
    void HidePoolProgress() override {}
    QWidget *ComposeWindow() override { return nullptr; }
    void SetWindowEnabled(QWidget *, bool) override {}
    bool WindowVisible(QWidget *) override { return false; }
    void ShowWindow(QWidget *) override {}
    void CloseWindow(QWidget *) override {}
    void ShowMainWindow() override {}

private:
    class View;
    std::unique_ptr<View> m_send;
    std::unique_ptr<View> m_pool;
};
