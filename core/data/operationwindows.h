#pragma once
// What the engines need of the windows around a long operation. The engines
// have no windows of their own: they drive a progress window through
// ProgressView and the window the operation belongs to through
// OperationWindows, which the window side implements and installs at start
// (pravik/widgets/progresswindows.h, InstallProgressWindows). With nothing installed
// an operation runs without showing anything and is never stopped.
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>

class QWidget; // a window: the engines only hand it on

// A progress window as an operation drives it.
class ProgressView {
public:
    virtual ~ProgressView() = default;
    // The window itself, which guarded pointers watch.
    virtual QObject *viewObject() = 0;
    virtual void setCaption(const QString &caption) = 0;
    // The first label's text.
    virtual void setText(const QString &text) = 0;
    // The bar's range and value.
    virtual void setRange(int minimum, int maximum) = 0;
    virtual void setMaximum(int maximum) = 0;
    virtual void setValue(int value) = 0;
    virtual void showView() = 0;
    virtual void hideView() = 0;
    virtual void repaintView() = 0;
    virtual bool viewVisible() const = 0;
    // Sets the bar (kept inside its range), the first label when text is not
    // null, lets pending events run; true while the operation may go on.
    virtual bool Step(int position, const QString &text = QString()) = 0;
    // The position and text of a step the operation does not show now (it
    // moves the window at most every ProgressStepMs): the window shows them
    // as soon as a wait for the gateway begins (gatewaywait.h), unless a
    // Step came first. Cheap: nothing is drawn here.
    virtual void Note(int /*position*/, const QString & /*text*/) {}
    // Whether the running operation should stop now.
    virtual bool ShouldStop() const = 0;

    // The send window's stop button, the stop request and the send position
    // (the other progress windows keep them unused).
    bool ShowStopButton = false;
    bool StopRequested = false;
    int ProgressDone = 0;
    int ProgressTotal = 0;
};

// A long operation moves its progress window, and lets pending events run
// (its stop button among them), at most this often (milliseconds): a redraw
// a batch or a row would cost more than the work it shows.
constexpr int ProgressStepMs = 100;

// A progress "window" that shows nothing and never asks to stop: the one an
// operation drives while no window side is installed.
class HeadlessProgress : public QObject, public ProgressView {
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
    bool Step(int, const QString &) override { return true; }
    bool ShouldStop() const override { return false; }
};

// A guarded pointer to a progress window: null once the window is gone.
class ProgressPointer {
public:
    ProgressPointer() = default;
    ProgressPointer(ProgressView *view) : m_object(view ? view->viewObject() : nullptr), m_view(view) {}
    ProgressView *get() const { return m_object ? m_view : nullptr; }
    ProgressView *operator->() const { return get(); }
    operator ProgressView *() const { return get(); }

private:
    QPointer<QObject> m_object;
    ProgressView *m_view = nullptr;
};

// The window an operation belongs to, guarded: null once the window is gone.
// Window code sets it from its own pointer; the engines hand it on to
// message boxes and to OperationWindows.
class WindowRef {
public:
    WindowRef() = default;
    WindowRef(std::nullptr_t) {}
    template <class W>
    WindowRef(W *window) : m_object(window), m_window(window) {}
    QWidget *get() const { return m_object ? m_window : nullptr; }
    operator QWidget *() const { return get(); }

private:
    QPointer<QObject> m_object;
    QWidget *m_window = nullptr;
};

class OperationWindows {
public:
    virtual ~OperationWindows() = default;
    // The send progress window ("短信发送"), created when there is none (owned
    // by the compose window, else the task wizard, else no window).
    virtual ProgressView *EnsureSendProgress() = 0;
    // The same, a new one owned by owner.
    virtual ProgressView *EnsureSendProgressOf(QWidget *owner) = 0;
    // The send progress window that exists, or null.
    virtual ProgressView *SendProgress() = 0;
    // Ends the operation's use of it and deletes it.
    virtual void FreeSendProgress() = 0;
    // The general progress window ("进度"), created when there is none.
    virtual ProgressView *EnsurePoolProgress() = 0;
    virtual void HidePoolProgress() = 0;
    // The compose window while one lives (the owner of the send's messages).
    virtual QWidget *ComposeWindow() = 0;
    // The window an operation belongs to.
    virtual void SetWindowEnabled(QWidget *window, bool enabled) = 0;
    virtual bool WindowVisible(QWidget *window) = 0;
    virtual void ShowWindow(QWidget *window) = 0;
    // Hides and closes it.
    virtual void CloseWindow(QWidget *window) = 0;
    // Shows the main window again after an operation hid it.
    virtual void ShowMainWindow() = 0;
};

// The installed window side; a stand-in without windows when none is installed.
OperationWindows &Windows();
// Installs the window side (null: back to the stand-in). Not owned.
void InstallOperationWindows(OperationWindows *windows);

// Shows the general progress window at position of 1..maximum and draws it now.
void StepPoolProgress(int position, int maximum);
